/*
 * Answers questions about a clip's tracks, reads its frames and element keys, and lends out
 * decoded pictures. A picture sample is looked up as a frame record, its bytes are read into that
 * record, and once it is decoded the buffer is handed out and later released, both under the frame
 * lock. The file is opened on first use, and reads name their own offset, so no file position is
 * shared. The length readers throw 6 on failure, while the other calls report it in their result.
 */
#include "sc_clip_engine_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "drusk/vesk_string.h"
#include "frame/key_problem.h"

namespace {

constexpr size_t kKeyLength = 16;
constexpr int kNotSupported = 6;

}  // namespace

// -1 marks a descriptor that was never opened. Closing one also gives up the shared lock taken on
// it.
CScClipEngineBase::~CScClipEngineBase() {
    for (int* descriptor : {&m_hFile, &m_hAudioFile}) {
        if (*descriptor != -1) {
            close(*descriptor);
        }
    }
}

TrackInfo* CScClipEngineBase::GetTrack(uint32_t index) const {
    return index < m_TrackList.size() ? m_TrackList[index].get() : nullptr;
}

uint16_t CScClipEngineBase::GetTrackType(uint32_t index) const {
    const TrackInfo* track = GetTrack(index);
    return track != nullptr ? track->TrackType : 0;
}

uint32_t CScClipEngineBase::GetAudioChannelsOnTrack(uint32_t index) const {
    // Track 0 is reported as having no channels, whatever its audio format holds.
    if (index == 0 || index >= m_TrackList.size()) {
        return 0;
    }
    return m_TrackList[index]->AudioFormat.Channels;
}

uint64_t CScClipEngineBase::GetNumberOfSamples(uint32_t index) const {
    const TrackInfo* track = GetTrack(index);
    if (track == nullptr) {
        return 0;
    }
    return track->TrackType == TrackInfo::kPicture ? track->VideoFormat.SampleCount
                                                   : track->AudioFormat.AudioSampleCount;
}

// Samples count from 0: of 7 samples, 6 is valid and 7 is not.
bool CScClipEngineBase::IsValidSample(uint32_t index, uint64_t sample) const {
    return GetTrack(index) != nullptr && sample < GetNumberOfSamples(index);
}

TrackVideoFormat* CScClipEngineBase::GetVideoFormat(uint32_t index) const {
    TrackInfo* track = GetTrack(index);
    return track != nullptr && track->TrackType == TrackInfo::kPicture ? &track->VideoFormat : nullptr;
}

TrackAudioFormat* CScClipEngineBase::GetAudioFormat(uint32_t index) const {
    TrackInfo* track = GetTrack(index);
    return track != nullptr && track->TrackType == TrackInfo::kSound ? &track->AudioFormat : nullptr;
}

// The mutex covers both the test and the open, so two threads asking at once cannot each open the
// file and lose a descriptor. A failed open leaves -1 in place, and the next call tries again.
int CScClipEngineBase::OpenShared(int* descriptor) {
    std::lock_guard<std::mutex> guard(m_FileLock);
    if (*descriptor == -1 && !m_FilePath.IsEmpty()) {
        VeskString path = VeskStringUtils::CreateWCharVeskString(m_FilePath, -1);
        path.ConvertTo(kLornUTF8);
        const int opened = open(path.GetUTF8String(), O_RDONLY | O_CLOEXEC);
        if (opened != -1) {
            // Readers share the file; a writer holding it exclusively keeps us out.
            int locked;
            do {
                // Without LOCK_NB this waits for an exclusive holder to let go; a signal that
                // interrupts the wait only restarts it.
                locked = flock(opened, LOCK_SH);
            } while (locked == -1 && errno == EINTR);
            if (locked == 0) {
                *descriptor = opened;
            } else {
                close(opened);
            }
        }
    }
    return *descriptor;
}

int CScClipEngineBase::GetFileHandle() { return OpenShared(&m_hFile); }

// Opened separately from the main descriptor, so it holds a lock of its own; two shared locks on
// one file do not block each other.
int CScClipEngineBase::GetAudioFileHandle() { return OpenShared(&m_hAudioFile); }

// Reads the BER length after a 16-byte key. A first byte below 0x80 is the length itself;
// otherwise its low 7 bits count the big-endian bytes that follow, so 83 00 9D 00 gives 40192.
uint64_t CScClipEngineBase::GetRealDataLength(const uint8_t* bytes, size_t available) {
    if (available <= kKeyLength) {
        throw kNotSupported;
    }
    const uint8_t first = bytes[kKeyLength];
    if (first < 0x80) {
        return first;
    }
    const size_t count = first & 0x7F;  // 0 for the indefinite form, read as an empty value
    // More than 8 bytes would overflow the 64-bit result. The second test keeps the loop inside
    // the buffer: 0x83 needs 20 bytes available.
    if (count > 8 || available < kKeyLength + 1 + count) {
        throw kNotSupported;
    }
    uint64_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        length = length << 8 | bytes[kKeyLength + 1 + i];
    }
    return length;
}

uint64_t CScClipEngineBase::GetAudioFrameSize(uint64_t offset, uint64_t* headerLength) {
    // Room for the key, the first length byte and the longest length accepted. Near the end of the
    // file fewer bytes may arrive, and GetRealDataLength decides whether they are enough.
    uint8_t bytes[kKeyLength + 1 + 8];
    const ssize_t got = pread(GetFileHandle(), bytes, sizeof bytes, static_cast<off_t>(offset));
    if (got <= 0) {
        throw kNotSupported;
    }
    const uint64_t length = GetRealDataLength(bytes, static_cast<size_t>(got));
    // First byte 0x83 gives a header of 20 bytes, 0x87 one of 24, and the short form 17. The call
    // above has already made sure that this byte was read.
    if (headerLength != nullptr) *headerLength = kKeyLength + 1 + (bytes[kKeyLength] < 0x80 ? 0 : bytes[kKeyLength] & 0x7F);
    return length;
}


std::string CScClipEngineBase::PathText() const {
    VeskString path = VeskStringUtils::CreateWCharVeskString(m_FilePath, -1);
    path.ConvertTo(kLornUTF8);
    return path.GetUTF8String();
}

FRAMEINFO* CScClipEngineBase::RequestFrame(uint32_t track, uint64_t sample) const {
    const TrackInfo* info = GetTrack(track);
    return info != nullptr && info->TrackType == TrackInfo::kPicture ? info->FrameMaps.GetFrame(sample) : nullptr;
}

// A set ReadBuffer means the whole frame was read, so repeated calls cost nothing. No frame lock
// is taken here; the caller must keep two threads off the same frame.
bool CScClipEngineBase::ReadFrame(FRAMEINFO& frame) {
    if (frame.ReadBuffer) {
        return true;
    }
    const int descriptor = GetFileHandle();
    // The size comes from the index: a frame the file cannot hold is not read, and nothing is
    // sized from it (an edit unit byte count of gigabytes in a small file).
    struct stat info {};
    // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. In a file of 10000 bytes, offset 8192 leaves 1808, so a frame of 40192 is
    // refused.
    if (descriptor == -1 || fstat(descriptor, &info) != 0 || frame.Offset > uint64_t(info.st_size) ||
        frame.Size > uint64_t(info.st_size) - frame.Offset) {
        return false;
    }
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(frame.Size);
    const ssize_t got = descriptor == -1 ? -1 : pread(descriptor, buffer.get(), frame.Size, off_t(frame.Offset));
    // A short read drops the buffer and leaves the record unread, so a later call can try again.
    if (got != ssize_t(frame.Size)) {
        return false;
    }
    frame.ReadBuffer = std::move(buffer);
    frame.ReadSize = frame.Size;
    frame.ReadOffset = frame.Offset;
    frame.ReadDone = true;
    return true;
}

bool CScClipEngineBase::ReadKey(uint64_t offset, std::array<uint8_t, 16>* key) {
    const int descriptor = GetFileHandle();
    return descriptor != -1 && pread(descriptor, key->data(), key->size(), off_t(offset)) == ssize_t(key->size());
}

std::string CScClipEngineBase::ElementKeyProblem(const TrackInfo& track, uint64_t offset) {
    if (!track.ElementKeyKnown) return std::string();
    return KeyProblem(track.ElementKey, track.TrackType == TrackInfo::kPicture ? "picture" : "sound", offset);
}

std::string CScClipEngineBase::KeyProblem(const std::array<uint8_t, 16>& expected, const char* kind, uint64_t offset) {
    std::array<uint8_t, 16> key{};
    const size_t held = HeldAt(offset, key.data(), key.size());
    // A key cut off by the end of the file is a problem even if the bytes present match.
    if (held == key.size() && key == expected) return std::string();
    return Vesk::KeyProblemAt(key.data(), held, std::string(kind) + " element", offset, FileSize());
}

size_t CScClipEngineBase::HeldAt(uint64_t offset, uint8_t* bytes, size_t count) {
    const int descriptor = GetFileHandle();
    if (descriptor == -1) return 0;
    size_t got = 0;
    while (got < count) {
        // pread may return less than asked, so the loop goes on until the count is met. End of
        // file or an error ends it, and the caller gets the smaller count.
        const ssize_t n = pread(descriptor, bytes + got, count - got, off_t(offset + got));
        if (n <= 0) break;
        got += size_t(n);
    }
    return got;
}

// 0 stands both for an empty file and for one that cannot be opened.
uint64_t CScClipEngineBase::FileSize() {
    struct stat info {};
    const int descriptor = GetFileHandle();
    return descriptor != -1 && fstat(descriptor, &info) == 0 ? uint64_t(info.st_size) : 0;
}

bool CScClipEngineBase::SoundElementKeyed(uint32_t track, size_t index) {
    const TrackInfo* info = GetTrack(track);
    // With no element record there is no key to hold against it, so the answer is true.
    if (info == nullptr || index >= info->SampleMap.size()) return true;
    SAMPLEINFO& element = *info->SampleMap[index];
    // Only success is remembered: a passed element is not read again, while a failed one is read
    // and reported on each call.
    if (element.Keyed) return true;
    const std::string problem = ElementKeyProblem(*info, element.KeyOffset);
    if (!problem.empty()) {
        if (m_DeliverySink) {
            m_DeliverySink("OstrelSampleMapping: " + PathText() + ": edit unit " + std::to_string(index) +
                           " of sound track " + std::to_string(track) + " is not delivered: " + problem);
        }
        return false;
    }
    element.Keyed = true;
    return true;
}

// An empty answer can also mean that there is no such frame or that its decoding is not done. The
// byte is set whenever the frame exists, failed or not.
std::string CScClipEngineBase::FrameFailure(uint32_t track, uint64_t sample, uint64_t* byte) const {
    FRAMEINFO* frame = RequestFrame(track, sample);
    if (frame == nullptr) return std::string();
    CScHeldLock frameLock(m_FrameLock.get());
    if (byte != nullptr) *byte = frame->Offset;
    return frame->DecodeDone ? frame->Failure : std::string();
}

int32_t CScClipEngineBase::GetDecodedBuffer(uint8_t** out, uint64_t* size, uint32_t track, uint64_t sample,
                                            uint64_t) {
    FRAMEINFO* frame = RequestFrame(track, sample);
    // The delivery lock is taken before the frame lock; code that needs both must keep this order
    // or risk a deadlock.
    CScHeldLock delivery(m_DeliveryLock.get());
    if (frame == nullptr) {
        return kNoSuchFrame;
    }
    CScHeldLock frameLock(m_FrameLock.get());
    if (!frame->DecodedBuffer || !frame->DecodeDone) {
        return kNotReady;
    }
    if (!frame->Failure.empty()) {
        return kFrameNotDelivered;
    }
    *out = frame->DecodedBuffer.get();
    *size = frame->DecodedSize;
    // The frame still owns the buffer. Each successful call needs one ReleaseDecodeBuffer, or the
    // count never returns to 0.
    ++frame->HandedOut;
    return 0;
}

void CScClipEngineBase::ReleaseDecodeBuffer(uint32_t track, uint64_t sample) {
    FRAMEINFO* frame = RequestFrame(track, sample);
    if (frame == nullptr) {
        return;
    }
    CScHeldLock frameLock(m_FrameLock.get());
    // Retired buffers go only with the last loan: after two deliveries the first release leaves 1
    // and keeps them, the second reaches 0 and frees them.
    if (frame->HandedOut > 0 && --frame->HandedOut == 0) {
        frame->RetiredBuffers.clear();
    }
    // RefCount is a separate count, lowered only once a finished decoded buffer exists; a release
    // before that leaves it unchanged.
    if (frame->DecodedBuffer && frame->DecodeDone && --frame->RefCount <= 0) {
        frame->DropDecoded();
    }
}
