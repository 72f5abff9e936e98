#include "sc_mxf_file_trelkit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <boost/make_shared.hpp>

#include "drusk/vesk_string.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "mxf_file_parser_trelkit.h"

namespace {

constexpr size_t kKeyLength = 16;
constexpr int kNotSupported = 6;

}  // namespace

CScMXFFileTrelkit::CScMXFFileTrelkit(CScString path, ILornComponentFactory* factory, Vesk::IStorageCallback*,
                                     float scale)
    : m_FilePath(path) {
    m_ComponentFactory = factory;
    CreateLocks();
    m_IndexReadyEvent = std::make_unique<AutoResetEvent>();
    m_DecodeEvent = std::make_unique<AutoResetEvent>();
    m_ReadEvent = std::make_unique<AutoResetEvent>();

    // Everything the threads may read is in place before they start.
    if (const uint32_t divisor = ScaleDivisorFor(scale)) {
        m_ScaleDivisor = divisor;
    }
    m_DecoderControl = orvane_halden_mp4stp_decoder::publicBasicCtrl;
    m_DecoderControl.SetWord(0, 16);
    m_DecoderControl.SetWord(8, 16);
    m_DecoderControl.SetWord(12, 2);
    m_DecoderControl.SetWord(16, 4);
    m_DecoderControl.SetWord(36, m_ScaleDivisor);
    m_DecoderControl.bytes[58] = 1;
    StartThreads();
}

CScMXFFileTrelkit::~CScMXFFileTrelkit() {
    StopThreads();
    m_IndexReadyEvent.reset();
    m_DecodeEvent.reset();
    m_ReadEvent.reset();
    ClearQueues();
    if (m_Decoder.IsInitialized()) {
        m_Decoder.Terminate();
    }
    ClearTrackList();
    for (int* descriptor : {&m_hFile, &m_hAudioFile}) {
        if (*descriptor != -1) {
            close(*descriptor);
            *descriptor = -1;
        }
    }
    m_AudioBuffers.clear();
    m_AudioReadLock.Reset();
    m_FrameLock.Reset();
    m_ReadWorkLock.Reset();
    m_DecodeWorkLock.Reset();
    m_DeliveryLock.Reset();
    m_RequestLock.Reset();
    m_StorageCallback.Reset();
    m_ComponentFactory.Reset();
    m_AudioTryLock.Reset();
    m_ReadQueueLock.Reset();
    m_DecodeQueueLock.Reset();
}

int32_t CScMXFFileTrelkit::Parse() {
    const auto parser = boost::make_shared<CMXFFileParserTrelkit>();
    parser->m_IndexReadyEvent = m_IndexReadyEvent.get();
    int result;
    try {
        result = parser->ParseTrelkit(this);
    } catch (const char*) {
        // The header walk's own refusals: a missing essence container, an unknown container.
        result = kNotSupported;
    }
    if (result != 0) {
        return result;
    }
    m_IndexReadyEvent->Wait();
    for (const auto& track : m_TrackList) {
        if (track->TrackType == TrackInfo::kSound) {
            m_AudioBuffers.push_back(std::make_unique<DECODED_AUDIO_BUFFER_SET>());
        }
    }
    return 0;
}

void CScMXFFileTrelkit::CreateLocks() {
    LornPtr<ILornLock>* const locks[] = {std::addressof(m_DecodeQueueLock), std::addressof(m_ReadQueueLock),
                                         std::addressof(m_RequestLock),     std::addressof(m_DeliveryLock),
                                         std::addressof(m_DecodeWorkLock),  std::addressof(m_ReadWorkLock),
                                         std::addressof(m_FrameLock),       std::addressof(m_AudioReadLock)};
    for (LornPtr<ILornLock>* lock : locks) {
        lorncheck(m_ComponentFactory->CreateInstance(LornCompID_CriticalSection, nullptr, IID_ILornLock,
                                                     lock->OutArg()));
    }
    lorncheck(m_ComponentFactory->CreateInstance(LornCompID_CriticalSection, nullptr, IID_ILornTryLock,
                                                 m_AudioTryLock.OutArg()));
}

void CScMXFFileTrelkit::StartThreads() {
    try {
        m_DecodeThread = std::thread(&CScMXFFileTrelkit::DecodeThread, this);
        m_ReadThread = std::thread(&CScMXFFileTrelkit::ReadThread, this);
    } catch (...) {
        StopThreads();  // a thread that did start must not outlive the half-built engine
        throw;
    }
}

void CScMXFFileTrelkit::StopThreads() {
    m_StopDecodeThread = true;
    if (m_DecodeEvent) {
        m_DecodeEvent->Set();
    }
    m_StopReadThread = true;
    if (m_ReadEvent) {
        m_ReadEvent->Set();
    }
    for (std::thread* thread : {&m_DecodeThread, &m_ReadThread}) {
        if (thread->joinable()) {
            thread->join();
        }
    }
}

// Requests reach the queues through the request operations; until one is queued a wake-up
// only checks for the stop.
void CScMXFFileTrelkit::DecodeThread() {
    for (;;) {
        m_DecodeEvent->Wait();
        if (m_StopDecodeThread) {
            return;
        }
    }
}

void CScMXFFileTrelkit::ReadThread() {
    for (;;) {
        m_ReadEvent->Wait();
        if (m_StopReadThread) {
            return;
        }
    }
}

TrackInfo* CScMXFFileTrelkit::GetTrack(uint32_t index) const {
    return index < m_TrackList.size() ? m_TrackList[index].get() : nullptr;
}

uint16_t CScMXFFileTrelkit::GetTrackType(uint32_t index) const {
    const TrackInfo* track = GetTrack(index);
    return track != nullptr ? track->TrackType : 0;
}

uint32_t CScMXFFileTrelkit::GetAudioChannelsOnTrack(uint32_t index) const {
    if (index == 0 || index >= m_TrackList.size()) {
        return 0;
    }
    return m_TrackList[index]->AudioFormat.Channels;
}

uint64_t CScMXFFileTrelkit::GetNumberOfSamples(uint32_t index) const {
    const TrackInfo* track = GetTrack(index);
    if (track == nullptr) {
        return 0;
    }
    return track->TrackType == TrackInfo::kPicture ? track->VideoFormat.SampleCount
                                                   : track->AudioFormat.AudioSampleCount;
}

bool CScMXFFileTrelkit::IsValidSample(uint32_t index, uint64_t sample) const {
    return GetTrack(index) != nullptr && sample < GetNumberOfSamples(index);
}

TrackVideoFormat* CScMXFFileTrelkit::GetVideoFormat(uint32_t index) const {
    TrackInfo* track = GetTrack(index);
    return track != nullptr && track->TrackType == TrackInfo::kPicture ? &track->VideoFormat : nullptr;
}

TrackAudioFormat* CScMXFFileTrelkit::GetAudioFormat(uint32_t index) const {
    TrackInfo* track = GetTrack(index);
    return track != nullptr && track->TrackType == TrackInfo::kSound ? &track->AudioFormat : nullptr;
}

int CScMXFFileTrelkit::OpenShared(int* descriptor) {
    if (*descriptor == -1 && !m_FilePath.IsEmpty()) {
        VeskString path = VeskStringUtils::CreateWCharVeskString(m_FilePath, -1);
        path.ConvertTo(kLornUTF8);
        const int opened = open(path.GetUTF8String(), O_RDONLY | O_CLOEXEC);
        if (opened != -1) {
            // Readers share the file; a writer holding it exclusively keeps us out.
            int locked;
            do {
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

int CScMXFFileTrelkit::GetFileHandle() { return OpenShared(&m_hFile); }

int CScMXFFileTrelkit::GetAudioFileHandle() { return OpenShared(&m_hAudioFile); }

void CScMXFFileTrelkit::SetStorageCallback(Vesk::IStorageCallback*) {}

FRAMEINFO* CScMXFFileTrelkit::PictureFrame(uint64_t frame) const {
    return m_TrackList.empty() ? nullptr : m_TrackList[0]->FrameMaps.GetFrame(frame);
}

void CScMXFFileTrelkit::SetCameraMetadata(uint64_t frame, const CAMERA_METADATA& values) {
    if (FRAMEINFO* info = PictureFrame(frame)) {
        static_cast<CameraValues&>(*info) = values;
        info->HasCameraMetadata = true;
    }
}

void CScMXFFileTrelkit::SetUserDefinedMetadata(uint64_t frame, const CAMERA_METADATA& values) {
    if (FRAMEINFO* info = PictureFrame(frame)) {
        static_cast<UserDefinedValues&>(*info) = values;
        info->HasCameraMetadata = true;
    }
}

CAMERA_METADATA CScMXFFileTrelkit::GetAllCameraMetadata(uint64_t frame) const {
    CAMERA_METADATA values;
    if (const FRAMEINFO* info = PictureFrame(frame)) {
        static_cast<CameraValues&>(values) = *info;
        static_cast<UserDefinedValues&>(values) = *info;
        values.Valid = info->HasCameraMetadata;
    }
    return values;
}

uint64_t CScMXFFileTrelkit::GetRealDataLength(const uint8_t* bytes, size_t available) {
    if (available <= kKeyLength) {
        throw kNotSupported;
    }
    const uint8_t first = bytes[kKeyLength];
    if (first < 0x80) {
        return first;
    }
    const size_t count = first & 0x7F;  // 0 for the indefinite form, read as an empty value
    if (count > 8 || available < kKeyLength + 1 + count) {
        throw kNotSupported;
    }
    uint64_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        length = length << 8 | bytes[kKeyLength + 1 + i];
    }
    return length;
}

uint64_t CScMXFFileTrelkit::GetAudioFrameSize(uint64_t offset) {
    uint8_t bytes[kKeyLength + 1 + 8];
    const ssize_t got = pread(GetFileHandle(), bytes, sizeof bytes, static_cast<off_t>(offset));
    if (got <= 0) {
        throw kNotSupported;
    }
    return GetRealDataLength(bytes, static_cast<size_t>(got));
}

void CScMXFFileTrelkit::ClearTrackList() { m_TrackList.clear(); }

void CScMXFFileTrelkit::ClearQueues() {
    m_ReadQueue.clear();
    m_DecodeQueue.clear();
}

uint32_t CScMXFFileTrelkit::ScaleDivisorFor(float scale) {
    if (scale == 1.0f) return 1;
    if (scale == 0.5f) return 2;
    if (scale == 0.25f) return 4;
    if (scale == 0.125f) return 8;
    if (scale == 0.0625f) return 16;
    return 0;
}
