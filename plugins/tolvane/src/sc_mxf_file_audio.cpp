// The clip engines' sound delivery: sample ranges of one audio track copied from the file into
// the track's rotating delivery slots on the caller's thread, through the block cache when the
// file's edit units are of one size, else element by element.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/lorntrylock.h"
#include "lorn/lorn_types.h"
#include "sc_clip_engine_base.h"

namespace {

// Fills a caller's sample range in steps that depend on each other: the first sample is turned
// into an element index, the track's slot set is made large enough, then element after element is
// copied until the byte count is met. The first delivery settles, for the engine's lifetime,
// whether reads go through the four-block cache or straight to the file. A try-lock admits one
// delivery at a time, the set lock keeps set-up and clean-up away from the slots, and the read
// lock covers the descriptor and cache. The parse step must have filled the track list, and the
// slot sets must exist, before a delivery can succeed.
constexpr uint64_t kDefaultSlotLength = 262144;
// Extra bytes on top of a large request, so that a somewhat longer one later still fits without
// new buffers.
constexpr uint64_t kRegrowHeadroom = 102400;

// Whole bytes read with positioned reads; false when the file ended first or a read failed.
bool ReadWhole(int descriptor, uint8_t* destination, uint64_t position, uint64_t length) {
    // pread may return fewer bytes than asked, so the rest is requested from where it stopped. On
    // false the destination may already hold part of the data; the caller has to overwrite it.
    while (length > 0) {
        const ssize_t got = pread(descriptor, destination, length, static_cast<off_t>(position));
        if (got <= 0) {
            return false;
        }
        destination += got;
        position += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace

// Nothing is checked here: blockSize must not exceed kMaxBlockSize, the size of each slot's
// buffer, or Read would write past it. MakeBlockReader turns down larger blocks beforehand.
CScFileReader::CScFileReader(uint64_t baseOffset, uint64_t stride, uint64_t blockSize, uint64_t blockCount)
    : m_BaseOffset(baseOffset), m_Stride(stride), m_BlockSize(blockSize), m_BlockCount(blockCount) {}

// The range must lie whole inside one slot; one that straddles two cached blocks is not found. A
// BlockLength of 0 marks a slot that is unused or whose last read failed.
const CScFileReader::Slot* CScFileReader::Holding(uint64_t position, uint64_t length) const {
    for (const Slot& slot : m_Slots) {
        if (slot.BlockLength > 0 && position >= slot.BlockOffset &&
            position + length <= slot.BlockOffset + slot.BlockLength) {
            return &slot;
        }
    }
    return nullptr;
}

// Takes no lock, though it changes the slots and the descriptor is shared state; the delivery
// calls it under m_AudioReadLock.
int CScFileReader::Read(uint8_t* destination, uint64_t position, uint64_t length) {
    const Slot* holding = Holding(position, length);
    if (holding == nullptr) {
        if (position < m_BaseOffset || m_Stride == 0) {
            return 1;
        }
        // Rounds down to the start of the block: with base 1000 and stride 500, position 1720 is
        // 720 past the base, 220 into its block, so reading starts at 1500.
        uint64_t start = position - (position - m_BaseOffset) % m_Stride;
        // At most four blocks go into four slots, so the read-ahead cannot overwrite the block
        // asked for, which is read first.
        for (int blocks = 0; blocks < 4; ++blocks, start += m_Stride) {
            Slot& slot = m_Slots[m_NextSlot];
            m_NextSlot = (m_NextSlot + 1) % 4;
            if (!slot.Data) {
                slot.Data = std::make_unique<uint8_t[]>(kMaxBlockSize);
            }
            slot.BlockOffset = start;
            // Emptied before the read, so a failed or short read cannot leave the old length
            // vouching for overwritten bytes.
            slot.BlockLength = 0;
            ++m_BlocksRead;
            const ssize_t got = pread(m_File, slot.Data.get(), m_BlockSize, static_cast<off_t>(start));
            if (got != static_cast<ssize_t>(m_BlockSize)) {
                // Read-ahead past a cut file is no failure of this call; the block asked for is.
                if (blocks == 0) {
                    return 1;
                }
                break;
            }
            slot.BlockLength = m_BlockSize;
            // Stops after the last block: with 10 blocks, index 9 gives 9 + 1 >= 10.
            if ((start - m_BaseOffset) / m_Stride + 1 >= m_BlockCount) {
                break;
            }
        }
        holding = Holding(position, length);
        // Still not held when the range runs past the block's sound part, for instance into the
        // gap between blockSize and stride.
        if (holding == nullptr) {
            return 1;
        }
    }
    std::memcpy(destination, holding->Data.get() + (position - holding->BlockOffset), length);
    return 0;
}

// Readies all three slots at once and starts again at slot 0. Buffers that are big enough are kept
// and zeroed; smaller ones are replaced, which ends the life of pointers handed out from them.
void CScClipEngineBase::SetupAudioBuffers(uint32_t index, uint64_t length) {
    if (index >= m_AudioBuffers.size()) {
        return;
    }
    DECODED_AUDIO_BUFFER_SET& set = *m_AudioBuffers[index];
    for (auto& slot : set.Slots) {
        if (!slot.Buffer || slot.Capacity < length) {
            slot.Buffer = std::make_unique<uint8_t[]>(length);
            slot.Capacity = length;
        }
        std::memset(slot.Buffer.get(), 0, length);
        slot.DataSize = 0;
        slot.Count = -1;
        slot.FirstSample = -1;
        slot.Track = -1;
    }
    set.CurrentSlot = 0;
}

// Frees the buffers but keeps the set itself, so the next delivery finds a slot without a buffer
// and sets the track up again.
void CScClipEngineBase::ClearupAudioBuffers(uint32_t index) {
    if (index >= m_AudioBuffers.size()) {
        return;
    }
    DECODED_AUDIO_BUFFER_SET& set = *m_AudioBuffers[index];
    for (auto& slot : set.Slots) {
        slot.Buffer.reset();
        slot.Capacity = 0;
        slot.DataSize = 0;
        slot.Count = -1;
        slot.FirstSample = -1;
        slot.Track = -1;
    }
    set.CurrentSlot = 0;
}

// For callers that do not hold the set lock; the delivery already holds it and so calls
// SetupAudioBuffers directly.
void CScClipEngineBase::SetupAudioBuffer(uint32_t index, uint64_t length) {
    CScHeldLock sets(m_AudioBufferLock.get());
    SetupAudioBuffers(index, length);
}

void CScClipEngineBase::ClearupAudioBuffer(uint32_t index) {
    CScHeldLock sets(m_AudioBufferLock.get());
    ClearupAudioBuffers(index);
}

// Needs the finished track list and appends without clearing, so a second call would add a second
// group of sets. No sample memory is allocated yet.
void CScClipEngineBase::CreateAudioBufferSets() {
    CScHeldLock sets(m_AudioBufferLock.get());
    for (const auto& track : m_TrackList) {
        if (track->TrackType == TrackInfo::kSound) {
            m_AudioBuffers.push_back(std::make_unique<DECODED_AUDIO_BUFFER_SET>());
        }
    }
}

// Relies on elements being in ascending FirstSample order: the guess is moved back until it is not
// past the sample, then a forward scan finds the holder or stops at the first element beyond it.
int64_t CScClipEngineBase::FindAudioElement(uint32_t track, uint64_t sample) const {
    const TrackInfo* info = GetTrack(track);
    if (info == nullptr || info->TrackType != TrackInfo::kSound || info->SampleMap.empty()) {
        return -1;
    }
    const auto& elements = info->SampleMap;
    const int64_t last = static_cast<int64_t>(elements.size()) - 1;
    // Samples per picture frame; without a picture rate the scan starts at the first element.
    double perFrame = 0.0;
    if (const TrackVideoFormat* video = GetVideoFormat(0); video != nullptr && video->EditRateNumerator != 0) {
        perFrame = static_cast<double>(info->AudioFormat.SamplingRate) /
                   (static_cast<double>(video->EditRateNumerator) / static_cast<double>(video->EditRateDenominator));
    }
    int64_t at = 0;
    if (perFrame > 0.0 && std::isfinite(perFrame)) {
        // Starts two elements early, as units need not all hold the same number of samples. At
        // 48000 Hz and 25 pictures per second perFrame is 1920; sample 10000 gives 5, so the scan
        // starts at element 3 and finds element 5, samples 9600 to 11519. Capping at the last
        // index comes before the cast, so a huge sample cannot overflow it.
        const double quotient = std::floor(static_cast<double>(sample) / perFrame);
        at = quotient < 2.0 ? 0 : static_cast<int64_t>(std::min(quotient - 2.0, static_cast<double>(last)));
        while (at > 0 && elements[at]->FirstSample > sample) {
            // Each step goes back at least two elements or to 0, so the loop ends.
            const double back = std::floor(static_cast<double>(elements[at]->FirstSample - sample) / perFrame) + 2.0;
            at = back >= static_cast<double>(at) ? 0 : at - static_cast<int64_t>(back);
        }
    }
    for (; at <= last; ++at) {
        const SAMPLEINFO& element = *elements[at];
        if (element.FirstSample <= sample && sample < element.FirstSample + element.SampleCount) {
            return at;
        }
        if (element.FirstSample > sample) {
            break;
        }
    }
    return -1;
}

namespace {

// The block cache fits a clip whose every sound element lies inside the block of its edit unit:
// a picture track, at least two units, and units of one size.
std::unique_ptr<CScFileReader> MakeBlockReader(const CScClipEngineBase& engine) {
    const TrackInfo* picture = engine.GetTrack(0);
    const TrackInfo* first = engine.GetTrack(1);
    if (picture == nullptr || picture->TrackType != TrackInfo::kPicture || first == nullptr ||
        first->TrackType != TrackInfo::kSound || first->SampleMap.size() < 2) {
        return nullptr;
    }
    const FRAMEINFO* frame1 = picture->FrameMaps.GetFrame(1);
    const uint64_t base = first->SampleMap[0]->Offset;
    const uint64_t next = first->SampleMap[1]->Offset;
    if (frame1 == nullptr || next <= base || frame1->Offset <= base) {
        return nullptr;
    }
    // Taken from the first two units only; the loop below proves that the other elements follow
    // it.
    const uint64_t stride = next - base;
    const uint64_t blockSize = frame1->Offset - base;
    const uint64_t blockCount = first->SampleMap.size();
    if (blockSize > CScFileReader::kMaxBlockSize || blockSize > stride) {
        return nullptr;
    }
    for (uint32_t t = 1; t < engine.GetNumberOfTracks(); ++t) {
        const TrackInfo* track = engine.GetTrack(t);
        if (track->TrackType != TrackInfo::kSound) {
            continue;
        }
        for (size_t i = 0; i < track->SampleMap.size(); ++i) {
            const SAMPLEINFO& element = *track->SampleMap[i];
            // Element i must lie in block i and end within its sound part. With base 1000, stride
            // 500 and blockSize 200, element 3 at 2600 with 80 bytes fits (1600 / 500 = 3, 100 +
            // 80 <= 200); with 120 bytes it would not, and the cache is given up for the whole
            // clip.
            if (element.Offset < base || (element.Offset - base) / stride != i ||
                (element.Offset - base) % stride + element.Size > blockSize || i >= blockCount) {
                return nullptr;
            }
        }
    }
    return std::make_unique<CScFileReader>(base, stride, blockSize, blockCount);
}

}  // namespace

int32_t CScClipEngineBase::GetAudioDecodedBuffer(uint8_t** out, uint64_t* size, uint32_t track, uint64_t first,
                                                 uint64_t count, const AudioCopy& copy) {
    // Held until the function returns, so `copy` also runs inside the delivery and a concurrent
    // call gets kAudioBusy instead of waiting.
    LornTryLock delivery(m_AudioTryLock.get());
    if (!delivery.TryLock()) {
        return kAudioBusy;
    }
    const TrackInfo* info = GetTrack(track);
    // From the slot set's check to the end of the copy: no set-up or clean-up meanwhile.
    CScHeldLock sets(m_AudioBufferLock.get());
    if (track == 0 || info == nullptr || info->TrackType != TrackInfo::kSound || track > m_AudioBuffers.size()) {
        return LORN_E_INVALIDARG;
    }
    const int64_t start = FindAudioElement(track, first);
    if (start < 0) {
        return LORN_E_INVALIDARG;
    }
    // The flag is separate from the pointer because null is a valid outcome; without it each
    // delivery would walk all elements again.
    if (!m_AudioReaderChosen) {
        m_AudioReader = MakeBlockReader(*this);
        m_AudioReaderChosen = true;
    }
    const uint64_t bytesPerSample = info->AudioFormat.BlockAlign;
    // A count whose bytes, with the regrowth headroom, do not fit in 64 bits would wrap to a small
    // slot that the copy then overruns.
    if (bytesPerSample != 0 && count > (UINT64_MAX - kRegrowHeadroom) / bytesPerSample) {
        return LORN_E_INVALIDARG;
    }
    const uint64_t needed = bytesPerSample * count;
    // Bytes of the first element that precede the range: sample 10000 in an element starting at
    // 9600, with a BlockAlign of 6, skips 400 * 6 = 2400.
    uint64_t skip = bytesPerSample * (first - info->SampleMap[start]->FirstSample);

    DECODED_AUDIO_BUFFER_SET& set = *m_AudioBuffers[track - 1];
    uint32_t slotIndex = set.CurrentSlot;
    // No buffer means a first delivery or one after a clean-up. A need of 300000 bytes gets
    // 402400, a small one the default length.
    if (!set.Slots[slotIndex].Buffer) {
        SetupAudioBuffers(track - 1, needed > kDefaultSlotLength ? needed + kRegrowHeadroom : kDefaultSlotLength);
        slotIndex = 0;
    } else if (needed > set.Slots[slotIndex].Capacity) {
        ClearupAudioBuffers(track - 1);
        SetupAudioBuffers(track - 1, needed + kRegrowHeadroom);
    }
    auto& slot = set.Slots[slotIndex];

    // Copies stop at the bytes asked for; a range running past the track's end leaves zeros.
    bool failed = false;
    uint64_t written = 0;
    const auto& elements = info->SampleMap;
    for (size_t i = static_cast<size_t>(start); i < elements.size() && written < needed; ++i) {
        const SAMPLEINFO& element = *elements[i];
        // Keeps the unsigned subtraction below from wrapping when the element holds fewer bytes
        // than its sample count implies.
        if (skip > element.Size) {
            skip = element.Size;
        }
        // Continuing that example, 2000 samples need 12000 bytes: an element of 11520 gives 11520
        // - 2400 = 9120, and the next one the remaining 2880.
        const uint64_t length = std::min(element.Size - skip, needed - written);
        const uint64_t position = element.Offset + skip;
        // The key is checked before the sound is read, so an element that fails the check
        // contributes zeros, not its bytes.
        bool read = SoundElementKeyed(track, i);
        if (read) {
            CScHeldLock reading(m_AudioReadLock.get());
            const int descriptor = GetAudioFileHandle();
            if (m_AudioReader) {
                m_AudioReader->SetFileHandle(descriptor);
                read = descriptor != -1 && m_AudioReader->Read(slot.Buffer.get() + written, position, length) == 0;
            } else {
                read = descriptor != -1 && ReadWhole(descriptor, slot.Buffer.get() + written, position, length);
            }
        }
        // A failed element does not end the delivery: its stretch is zeroed, since the slot may
        // hold older sound or part of a read, and later elements keep their places.
        if (!read) {
            std::memset(slot.Buffer.get() + written, 0, length);
            failed = true;
        }
        written += length;
        skip = 0;
    }
    std::memset(slot.Buffer.get() + written, 0, needed - written);

    slot.DataSize = needed;
    slot.Track = static_cast<int32_t>(track);
    slot.FirstSample = static_cast<int64_t>(first);
    slot.Count = static_cast<int64_t>(count);
    // Filled in even after a failed element, so the caller can still use the range with its zeroed
    // stretches.
    if (out != nullptr) {
        *out = slot.Buffer.get();
    }
    if (size != nullptr) {
        *size = slot.DataSize;
    }
    set.CurrentSlot = (set.CurrentSlot + 1) % 3;
    // `copy` is not called for a delivery with a failed element; the caller then has only the
    // slot's address and size.
    if (failed) {
        return LORN_E_FAIL;
    }
    return copy ? copy(slot.Buffer.get(), slot.DataSize) : 0;
}
