#include "pemmit_sample_mapping.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "aaf/AAF.h"
#include "frame/lorn_bundle.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "pemmit_build.h"
#include "pemmit_clip_values.h"
#include "pemmit_component.h"
#include "pemmit_mxf_header.h"

namespace {

const char kSource[] = "PemmitSampleMapping";
constexpr int32_t kStorageFailed = static_cast<int32_t>(0x80000006u);

}  // namespace

namespace Vesk {

PEMMITSampleMapping_StorageCallback::PEMMITSampleMapping_StorageCallback(const VeskString& path) : m_Path(path) {}

PEMMITSampleMapping_StorageCallback::~PEMMITSampleMapping_StorageCallback() {
    if (m_File >= 0 && close(m_File) != 0) {
        g_logger.Write(kLornLogError, "PEMMITSampleMapping error. CloseHandle failed. errno = 0x%d, %s(%d)", errno,
                       kSource, __LINE__);
    }
}

int32_t PEMMITSampleMapping_StorageCallback::Open() {
    if (m_File >= 0) {
        return LORN_OK;
    }
    if (m_OpenTried) {
        return kStorageFailed;
    }
    m_OpenTried = true;
    VeskString path(m_Path);
    const char* utf8 = path.ConvertTo(kLornUTF8) >= 0 ? path.GetUTF8String() : nullptr;
    m_File = utf8 == nullptr ? -1 : open(utf8, O_RDONLY | O_CLOEXEC);
    if (m_File < 0) {
        g_logger.Write(kLornLogError, "PEMMITSampleMapping error. CreateFileW failed. errno = 0x%d, %s(%d)", errno,
                       kSource, __LINE__);
        return kStorageFailed;
    }
    return LORN_OK;
}

int32_t PEMMITSampleMapping_StorageCallback::GetLength(uint64_t* length) {
    if (length == nullptr) {
        return LORN_E_POINTER;
    }
    if (Open() != LORN_OK) {
        return kStorageFailed;
    }
    const off_t end = lseek(m_File, 0, SEEK_END);
    if (end < 0) {
        g_logger.Write(kLornLogError,
                       "PEMMITSampleMapping error. GetFileInformationByHandle failed. errno = 0x%d, %s(%d)", errno,
                       kSource, __LINE__);
        return kStorageFailed;
    }
    *length = static_cast<uint64_t>(end);
    return LORN_OK;
}

int32_t PEMMITSampleMapping_StorageCallback::Read(uint64_t offset, uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) {
        return LORN_E_POINTER;
    }
    if (Open() != LORN_OK) {
        return kStorageFailed;
    }
    if (lseek(m_File, static_cast<off_t>(offset), SEEK_SET) < 0) {
        g_logger.Write(kLornLogError, "PEMMITSampleMapping error. SetFilePointerEx failed. errno = %d, %s(%d)", errno,
                       kSource, __LINE__);
        return kStorageFailed;
    }
    // A short read is a success: the caller's buffer keeps its zeros past the end.
    uint32_t done = 0;
    while (done < size) {
        const ssize_t got = read(m_File, buffer + done, size - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            g_logger.Write(kLornLogError, "PEMMITSampleMapping error. ReadFile failed. errno = 0x%x, %s(%d)", errno,
                           kSource, __LINE__);
            return kStorageFailed;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<uint32_t>(got);
    }
    return LORN_OK;
}

}  // namespace Vesk

namespace Vesk::Impl {

namespace {

const uint8_t kEssenceContainers[][16] = {
    {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x02, 0x01, 0x02},  // DV25 525
    {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x02, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x02},  // video
    {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x02, 0x02, 0x02},  // DV25 625
};
const uint8_t kSoundContainer[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                     0x0d, 0x01, 0x03, 0x01, 0x02, 0x06, 0x04, 0x00};

// Frees a parsed record however its scope is left.
template <class Record, void (*Free)(Record*)>
struct Owned {
    Record* record = nullptr;
    ~Owned() { Free(record); }
};

// Reads `size` bytes at `offset` into a zeroed buffer; a failed read is written and thrown.
void ReadAt(IStorageCallback* callback, uint64_t offset, uint8_t* buffer, uint32_t size, int line) {
    std::memset(buffer, 0, size);
    const int32_t result = callback->Read(offset, buffer, size);
    if (result < 0) {
        g_logger.Write(kLornLogError, "File read error. LORNRESULT = 0x%x, %s(%d)", static_cast<unsigned>(result),
                       kSource, line);
        throw static_cast<int>(result);
    }
}

uint64_t FileLength(IStorageCallback* callback) {
    uint64_t length = 0;
    const int32_t result = callback->GetLength(&length);
    if (result < 0) {
        g_logger.Write(kLornLogError, "File GetLength error. LORNRESULT = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), kSource, __LINE__);
        throw static_cast<int>(result);
    }
    return length;
}

// The file offset `base` + `offset`, when it and the `size` bytes from it lie inside the file: a
// sample the file cannot hold is not found.
bool PlaceInFile(IStorageCallback* callback, uint64_t base, uint64_t offset, uint64_t size, uint64_t& position) {
    const uint64_t length = FileLength(callback);
    return !__builtin_add_overflow(base, offset, &position) && position <= length && size <= length - position;
}

// Sound sample `sample` of `size` bytes from `essenceStart` on, placed as above.
bool PlaceSoundSample(IStorageCallback* callback, uint64_t essenceStart, uint64_t sample, uint64_t size,
                      uint64_t& position) {
    uint64_t offset = 0;
    return !__builtin_mul_overflow(sample, size, &offset) && PlaceInFile(callback, essenceStart, offset, size, position);
}

uint32_t BigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

}  // namespace

void CalculateAudioSampleLength(uint64_t length, const aafRational_t& editRate, uint64_t& samples) {
    if (!AudioSamplesOfFrames(length, editRate.numerator, samples)) {
        g_logger.Write(kLornLogError, "Unexpected video rate. %s(%d)", kSource, __LINE__);
        ReportFailure(LORN_E_UNEXPECTED, __LINE__, kSource);
    }
}

bool readPartition(IStorageCallback* callback, uint64_t offset, NLEMXFPartition** partition) {
    uint8_t buffer[124];
    ReadAt(callback, offset, buffer, sizeof buffer, __LINE__);
    const NLEMXF_ReturnCode code = ParseNLEMXFPartition(buffer, sizeof buffer, partition, ThisBuild().partitionLengths);
    if (!Succeeded(code)) {
        g_logger.Write(kLornLogError, "PemmitSampleMapping::readPartition: ParseNLEMXFPartition failed: %d", code);
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    return true;
}

PemmitSampleMapping::~PemmitSampleMapping() {
    for (NLEMXF_IndexTable* table : m_Segments) {
        FreeNLEMXFIndexTable(table);
    }
}

int32_t PemmitSampleMapping::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<PemmitSampleMapping>(host, outer, iid, out);
}

int32_t PemmitSampleMapping::InitializeInstance(ILornUnknown* host) {
    return ReportFailure(KeepHostFactory(host, m_Factory), __LINE__, kSource);
}

int32_t PemmitSampleMapping::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (IsEqualUID(iid, IID_ISampleMapping)) {
        *out = static_cast<ISampleMapping*>(this);
        AddRef();
        return LORN_OK;
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

void PemmitSampleMapping::Initialize() {
    if (!m_NeedsInit) {
        return;
    }
    m_NeedsInit = false;  // a failed initialisation is not retried
    if (!m_Callback) {
        auto* own = new (std::nothrow) PEMMITSampleMapping_StorageCallback(m_Path);
        m_Callback = own;
        if (!m_Callback) {
            g_logger.Write(kLornLogError, "Failed to init PEMMITSampleMapping_StorageCallback, %s(%d)", kSource,
                           __LINE__);
            return;
        }
    }
    const int32_t result = Guarded([&] {
        m_Cause = "its header metadata cannot be read";
        InitializeFromHeaderMetadata();
        m_Cause = "it starts with no partition pack";
        Owned<NLEMXFPartition, FreeNLEMXFPartition> header;
        readPartition(m_Callback.get(), 0, &header.record);
        m_FooterOffset = header.record->footerPartition;
        m_HeaderDataOffset = header.record->headerByteCount + 124;
        // The first segment's 3-byte BER length, its 0x83 prefix masked off.
        const uint64_t fileLength = FileLength(m_Callback.get());
        const auto cut = [&](uint64_t end) {
            m_Cut = true;
            m_Cause = "it ends at byte " + std::to_string(fileLength) +
                      ", before the end of its footer partition and index at byte " + std::to_string(end) +
                      " (a cut copy?)";
            return static_cast<int32_t>(LORN_E_FAIL);
        };
        if (fileLength < 144 || m_FooterOffset > fileLength - 144) {
            return cut(m_FooterOffset + 144);
        }
        m_Cause = "its footer partition holds no index table";
        uint8_t bytes[4];
        ReadAt(m_Callback.get(), m_FooterOffset + 140, bytes, sizeof bytes, __LINE__);
        const uint32_t length = BigEndian32(bytes) & 0x7CFFFFFFu;
        m_SegmentSize = length + 20;
        m_EntriesPerSegment = length >= 97 ? (length - 97) / 11 : 0;  // a length below the fixed items holds none
        const uint8_t* label =
            header.record->essenceContainerCount > 0 ? header.record->essenceContainers[0].bytes : nullptr;
        bool known = false;
        if (label != nullptr) {
            for (const auto& video : kEssenceContainers) {
                known = known || std::memcmp(label, video, 16) == 0;
            }
            if (!known && std::memcmp(label, kSoundContainer, 16) == 0) {
                known = true;
                m_IsVideo = false;
            }
        }
        if (!known) {
            m_Cause = "its essence container is not one of a Pemmit picture or sound file";
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        if (m_EditUnitCount == 0) {
            m_Cause = "its header metadata gives it no edit units";
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        // A picture file's index has an entry per edit unit: its segments end the file.
        if (m_IsVideo && m_EntriesPerSegment != 0) {
            const uint64_t segments = (m_EditUnitCount + m_EntriesPerSegment - 1) / m_EntriesPerSegment;
            const uint64_t tail = m_EditUnitCount % m_EntriesPerSegment;
            const uint64_t end = m_FooterOffset + 124 + (segments - 1) * m_SegmentSize +
                                 (tail != 0 ? tail * 11 + 117 : m_SegmentSize);
            if (end > fileLength) {
                return cut(end);
            }
        }
        m_Cause = "its index table cannot be read";
        getSample(0);
        m_Cause.clear();
        return static_cast<int32_t>(LORN_OK);
    });
    ReportFailure(result, __LINE__, kSource);
    if (result < 0) {
        // No sample of a file the mapping cannot read is answered as success, not even a count of 0.
        m_InitFailure = result;
        VeskString path(m_Path);
        path.ConvertTo(kLornUTF8);
        g_logger.Write(kLornLogError, "PemmitSampleMapping: %s cannot be read: %s",
                       path.GetUTF8String() == nullptr ? "" : path.GetUTF8String(), m_Cause.c_str());
    }
}

void PemmitSampleMapping::InitializeFromHeaderMetadata() {
    VeskString path(m_Path);
    lorncheck(path.ConvertTo(kLornUTF8));
    MXFHeaderFile mxf;
    lorncheck(OpenMXFHeader(path.GetUTF8String() == nullptr ? "" : path.GetUTF8String(), kSource, mxf));
    // What the header metadata gives before a failing step is kept.
    const int32_t result = Guarded([&] {
        LornPtr<IAAFIdentification> identification;
        if (mxf.header->GetIdentificationAt(0, &identification) < 0) {
            return static_cast<int32_t>(LORN_OK);
        }
        aafSearchCrit_t criterion{};
        criterion.searchTag = kAAFByMobKind;
        criterion.tags.mobKind = kAAFFileMob;
        LornPtr<IEnumAAFMobs> mobs;
        lorncheck(mxf.header->GetMobs(&criterion, &mobs));
        LornPtr<IAAFMob> mob;
        lorncheck(mobs->NextOne(&mob));
        LornPtr<IAAFMobSlot> slot;
        lorncheck(mob->GetSlotAt(0, &slot));
        LornPtr<IAAFSegment> segment;
        lorncheck(slot->GetSegment(&segment));
        LornPtr<IAAFSequence> sequence;
        lorncheck(segment->QueryInterface(IID_IAAFSequence, sequence.OutArg()));
        LornPtr<IAAFComponent> component;
        lorncheck(sequence->GetComponentAt(0, &component));
        aafLength_t length = 0;
        lorncheck(component->GetLength(&length));
        m_EditUnitCount = length < 0 ? 0 : static_cast<uint64_t>(length);
        LornPtr<IAAFTimelineMobSlot> timeline;
        lorncheck(slot->QueryInterface(IID_IAAFTimelineMobSlot, timeline.OutArg()));
        lorncheck(timeline->GetEditRate(&m_EditRate));
        LornPtr<IAAFSourceMob> source;
        lorncheck(mob->QueryInterface(IID_IAAFSourceMob, source.OutArg()));
        LornPtr<IAAFEssenceDescriptor> descriptor;
        lorncheck(source->GetEssenceDescriptor(&descriptor));
        LornPtr<IAAFSoundDescriptor> sound;
        if (descriptor->QueryInterface(IID_IAAFSoundDescriptor, sound.OutArg()) >= 0 && sound) {
            lorncheck(sound->GetQuantizationBits(&m_BitsPerSample));
            lorncheck(sound->GetChannelCount(&m_ChannelCount));
            CalculateAudioSampleLength(m_EditUnitCount, m_EditRate, m_AudioSampleCount);
        }
        return static_cast<int32_t>(LORN_OK);
    });
    if (result != 0) {
        g_logger.Write(kLornLogError, "PemmitSampleMapping::initUsingRawStorage error. AAFResult = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), kSource, __LINE__);
    }
}

const NLEMXF_IndexEntry* PemmitSampleMapping::getSample(uint64_t n) {
    Initialize();
    if (n >= Count()) {
        return nullptr;
    }
    const uint64_t fileLength = FileLength(m_Callback.get());
    if (m_EntriesPerSegment == 0) {
        return nullptr;
    }
    const uint64_t segments = (m_EditUnitCount + m_EntriesPerSegment - 1) / m_EntriesPerSegment;
    if (!m_SegmentsMade) {
        // No slot for a segment the file cannot hold.
        const uint64_t first = m_FooterOffset + 124;
        const uint64_t room = fileLength > first ? (fileLength - first + m_SegmentSize - 1) / m_SegmentSize : 0;
        m_Segments.assign(static_cast<size_t>(std::min(segments, room)), nullptr);
        m_SegmentsMade = true;
    }
    const uint64_t s = n / m_EntriesPerSegment;
    if (s >= segments) {
        return nullptr;
    }
    const uint64_t offset = m_FooterOffset + 124 + s * m_SegmentSize;
    const uint64_t tail = m_EditUnitCount % m_EntriesPerSegment;
    const uint64_t size = s + 1 == segments && tail != 0 ? tail * 11 + 117 : m_SegmentSize;
    if (s >= m_Segments.size() || offset + size > fileLength) {
        g_logger.Write(kLornLogError, "Index segment %llu ends past the end of the file, %s(%d)",
                       static_cast<unsigned long long>(s), kSource, __LINE__);
        return nullptr;
    }
    if (m_Segments[s] == nullptr) {
        std::vector<uint8_t> buffer(static_cast<size_t>(size));
        ReadAt(m_Callback.get(), offset, buffer.data(), static_cast<uint32_t>(size), __LINE__);
        Owned<NLEMXF_IndexTable, FreeNLEMXFIndexTable> parsed;
        const NLEMXF_ReturnCode code = ParseNLEMXFIndexTable(buffer.data(), buffer.size(), &parsed.record);
        if (!Succeeded(code)) {
            g_logger.Write(kLornLogError, "PemmitSampleMapping::getSample: ParseNLEMXFPartition failed: %d", code);
            throw static_cast<int>(LORN_E_UNEXPECTED);
        }
        m_Segments[s] = std::exchange(parsed.record, nullptr);
    }
    const NLEMXF_IndexTable* table = m_Segments[s];
    const int64_t index = static_cast<int64_t>(n) - table->indexStartPosition;
    if (index < 0 || static_cast<uint64_t>(index) >= table->indexEntryCount) {
        return nullptr;
    }
    return &table->indexEntries[index];
}

uint32_t PemmitSampleMapping::GetNumberOfTracks() { return 1; }

int32_t PemmitSampleMapping::GetNumberOfChannels(uint32_t, uint32_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        *out = m_IsVideo ? 1 : m_ChannelCount;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetNumberOfSamples(uint32_t, uint64_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        *out = Count();
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetSamplePosition(uint32_t, uint64_t sample, uint64_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        if (sample >= Count()) {
            return static_cast<int32_t>(LORN_E_BOUNDS);
        }
        uint64_t position = 0;
        if (!m_IsVideo) {
            if (!PlaceSoundSample(m_Callback.get(), EssenceStart(), sample, SoundSampleSize(), position)) {
                return static_cast<int32_t>(LORN_E_FAIL);
            }
            *out = position;
            return static_cast<int32_t>(LORN_OK);
        }
        const NLEMXF_IndexEntry* entry = getSample(sample);
        if (entry == nullptr || !PlaceInFile(m_Callback.get(), EssenceStart(), entry->streamOffset, 0, position)) {
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        *out = position;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetSampleSize(uint32_t, uint64_t sample, uint64_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        if (sample >= Count()) {
            return static_cast<int32_t>(LORN_E_BOUNDS);
        }
        uint64_t position = 0;
        if (!m_IsVideo) {
            if (!PlaceSoundSample(m_Callback.get(), EssenceStart(), sample, SoundSampleSize(), position)) {
                return static_cast<int32_t>(LORN_E_FAIL);
            }
            *out = SoundSampleSize();
            return static_cast<int32_t>(LORN_OK);
        }
        const NLEMXF_IndexEntry* entry = getSample(sample);
        if (entry == nullptr || !PlaceInFile(m_Callback.get(), EssenceStart(), entry->streamOffset, 0, position)) {
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        // The last sample runs to the footer, counted from the essence start positions use.
        uint64_t end = m_FooterOffset;
        uint64_t start = position;
        if (sample + 1 < Count()) {
            const NLEMXF_IndexEntry* next = getSample(sample + 1);
            if (next == nullptr) {
                return static_cast<int32_t>(LORN_E_FAIL);
            }
            end = next->streamOffset;
            start = entry->streamOffset;
        }
        // Offsets that run backwards, or a sample running past the file's end, describe no sample.
        if (end < start || !PlaceInFile(m_Callback.get(), position, 0, end - start, position)) {
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        *out = end - start;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetSampleTemporalOffset(uint32_t track, uint64_t sample, uint64_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        if (sample >= Count()) {
            g_logger.Write(kLornLogError,
                           "GetSampleTemporalOffset _isvideo=%d ,_isvideo=%d,sample = 0x%x, "
                           "_videoSampleNumber=0x%x,%s(%d)",
                           m_IsVideo, m_IsVideo, static_cast<unsigned>(sample), static_cast<unsigned>(m_EditUnitCount),
                           kSource, __LINE__);
            return static_cast<int32_t>(LORN_E_BOUNDS);
        }
        if (track != 0) {
            return static_cast<int32_t>(LORN_OK);
        }
        const NLEMXF_IndexEntry* entry = getSample(sample);
        if (entry == nullptr) {
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        *out = static_cast<uint64_t>(static_cast<int64_t>(entry->temporalOffset));
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetSampleProperties(uint32_t track, uint64_t sample, uint64_t* properties,
                                                 uint32_t* extra) {
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        if (sample >= Count()) {
            return static_cast<int32_t>(LORN_E_BOUNDS);
        }
        if (properties == nullptr) {
            return static_cast<int32_t>(LORN_E_INVALIDARG);
        }
        if (extra != nullptr) {
            *extra = 0;
        }
        if (track != 0) {
            *properties = 2;
            return static_cast<int32_t>(LORN_OK);
        }
        const NLEMXF_IndexEntry* entry = getSample(sample);
        if (entry == nullptr) {
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        uint64_t value = 1;
        switch (entry->flags & 0x30) {
            case 0x00:
                value |= 0x400;
                break;
            case 0x20:
                value |= 0x800;
                if (extra != nullptr) {
                    *extra = 2;
                }
                break;
            default:
                value |= 0x1000;
                if (extra != nullptr) {
                    *extra = 2;
                }
                break;
        }
        *properties = value;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetNumberOfContiguousSamples(uint32_t, uint64_t sample, uint64_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        if (sample >= Count()) {
            return static_cast<int32_t>(LORN_E_BOUNDS);
        }
        *out = Count() - sample;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetNumberOfContiguousBytes(uint32_t track, uint64_t sample, uint64_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        if (m_IsVideo) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        if (sample >= m_AudioSampleCount) {
            return static_cast<int32_t>(LORN_E_BOUNDS);
        }
        uint64_t samples = 0;
        uint64_t size = 0;
        uint64_t position = 0;
        lorncheck(GetNumberOfContiguousSamples(track, sample, &samples));
        lorncheck(GetSampleSize(track, sample, &size));
        lorncheck(GetSamplePosition(track, sample, &position));
        // A header counting more edit units than the file holds must not send a reader past its end:
        // only the whole samples the file holds from here on are contiguous.
        const uint64_t held = size == 0 ? 0 : (FileLength(m_Callback.get()) - position) / size;
        *out = std::min(samples, held) * size;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetEncodedUnitSizeInBytes(uint32_t track, uint64_t unit, uint64_t* out) {
    return GetSampleSize(track, unit, out);
}

int32_t PemmitSampleMapping::SetStorageCallback(IStorageCallback* callback) {
    if (callback == nullptr) {
        return LORN_E_POINTER;
    }
    if (m_Callback) {
        g_logger.Write(kLornLogError, "PemmitSampleMapping::SetStorageCallback.  Replacing existing callback. %s(%d)",
                       kSource, __LINE__);
    }
    m_Callback = callback;
    return LORN_OK;
}

int32_t PemmitSampleMapping::GetSampleStride(uint32_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetSampleDependency(uint32_t, uint64_t, uint32_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetNumberOfEncodedUnits(uint32_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetEncodedUnitStride(uint32_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetEncodedUnitPosition(uint32_t, uint64_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetEncodedUnitSizeInSamples(uint32_t, uint64_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetEncodedUnitFirstSample(uint32_t, uint64_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetEncodedUnitContainingSample(uint32_t, uint64_t, uint64_t*) {
    return LORN_E_NOTIMPL;
}
int32_t PemmitSampleMapping::GetNumberOfContiguousEncodedUnits(uint32_t, uint64_t, uint64_t*) {
    return LORN_E_NOTIMPL;
}
int32_t PemmitSampleMapping::RegisterSampleRangeHint(uint32_t, uint64_t, uint64_t, uint32_t*) {
    return LORN_E_NOTIMPL;
}
int32_t PemmitSampleMapping::UnregisterSampleRangeHint(uint32_t) { return LORN_E_NOTIMPL; }

}  // namespace Vesk::Impl
