// The sample side of the Zorven bundle: the container of one MXF file, its clip set, its sample
// mapping and the mapping's own POSIX file access.
#pragma once

#include <memory>
#include <vector>

#include "aaf/AAF.h"
#include "clip_set.h"
#include "drusk/vesk_string.h"
#include "frame/aaf_smart_pointer.h"

namespace MXF {
class MXImporter;
struct ClipTrack;
}  // namespace MXF
namespace Timeline {
struct MTSampleRun;
}  // namespace Timeline

namespace Vesk::Impl {

// Results of the sample side beyond the framework's codes.
inline constexpr int32_t kStorageFailed = static_cast<int32_t>(0x80000006u);
inline constexpr int32_t kPathAlreadySet = static_cast<int32_t>(0xA0000066u);
inline constexpr int32_t kCannotOpenFile = static_cast<int32_t>(0xA0000068u);
// A unit whose element does not begin with its own key: the import's failure code.
inline constexpr int32_t kDamagedUnit = static_cast<int32_t>(0x80000008u);

class SampleCamMovContainer final : public IMediaContainer3, public CLornUnknown {
public:
    explicit SampleCamMovContainer(ILornUnknown* outer);
    ~SampleCamMovContainer() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t IsContainerSupported() override { return 1; }
    int32_t IsAAFSupported() override { return 1; }
    int32_t GetMasterClips(ILornString*, IClips**) override { return LORN_E_FAIL; }
    int32_t GetAAFMasterClips(IAAFClips** out) override;
    int32_t SetFilePath(ILornString* path) override;
    int32_t GetSampleMapping(ISampleMapping** out) override;
    int32_t SetAttributeCallback(IAttributeCallback*) override { return LORN_E_FAIL; }
    int32_t GetCapabilities(uint32_t* out) override;
    uint32_t GetFileExtensionCount() override { return 1; }
    int32_t GetFileExtension(uint32_t index, ILornString** extension, ILornString** shortName,
                             ILornString** description) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

private:
    LornPtr<ILornComponentFactory> m_Factory;
    VeskString m_FilePath;  // UTF-16
    bool m_PathSet = false;
    std::unique_ptr<MXF::MXImporter> m_Importer;
    IAAFSmartPointer<IAAFFile> m_AAFFile;
};

class SampleCamClips final : public IClips, public CLornUnknown {
public:
    explicit SampleCamClips(ILornUnknown* outer) : CLornUnknown(outer), m_AAFClips(this) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
    static SampleCamClips* FromInterface(ILornUnknown* face) { return ClipSetFromInterface<SampleCamClips>(face); }

    LORN_DELEGATING_UNKNOWN
    uint32_t Count() override { return 1; }
    int32_t GetMetadata(uint32_t, UTIL::ILornXmlParser**) override { return LORN_E_FAIL; }
    int32_t GetAAFMetadata(uint32_t index, IAAFFile** out);

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    void SetAAFFile(IAAFFile* file) { m_AAFFile = file; }

private:
    AAFClipsPart<SampleCamClips> m_AAFClips;
    IAAFSmartPointer<IAAFFile> m_AAFFile;
};

class SampleCamSampleMapping final : public ISampleMapping, public CLornUnknown {
public:
    explicit SampleCamSampleMapping(ILornUnknown* outer);
    ~SampleCamSampleMapping() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    uint32_t GetNumberOfTracks() override;
    int32_t GetNumberOfChannels(uint32_t track, uint32_t* out) override;
    int32_t GetNumberOfSamples(uint32_t track, uint64_t* out) override;
    int32_t GetSampleStride(uint32_t, uint64_t*) override { return LORN_E_FAIL; }
    int32_t GetSampleSize(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetSamplePosition(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetSampleTemporalOffset(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetSampleProperties(uint32_t track, uint64_t sample, uint64_t* properties, uint32_t* flags) override;
    int32_t GetSampleDependency(uint32_t, uint64_t, uint32_t, uint64_t*) override { return LORN_E_FAIL; }
    int32_t GetNumberOfEncodedUnits(uint32_t track, uint64_t* out) override { return GetNumberOfSamples(track, out); }
    int32_t GetEncodedUnitStride(uint32_t track, uint64_t* out) override { return GetSampleStride(track, out); }
    int32_t GetEncodedUnitPosition(uint32_t track, uint64_t unit, uint64_t* out) override {
        return GetSamplePosition(track, unit, out);
    }
    int32_t GetEncodedUnitSizeInBytes(uint32_t track, uint64_t unit, uint64_t* out) override {
        return GetSampleSize(track, unit, out);
    }
    int32_t GetEncodedUnitSizeInSamples(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t GetEncodedUnitFirstSample(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t GetEncodedUnitContainingSample(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetNumberOfContiguousSamples(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetNumberOfContiguousBytes(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetNumberOfContiguousEncodedUnits(uint32_t track, uint64_t unit, uint64_t* out) override {
        return GetNumberOfContiguousSamples(track, unit, out);
    }
    int32_t RegisterSampleRangeHint(uint32_t, uint64_t, uint64_t, uint32_t*) override { return LORN_OK; }
    int32_t UnregisterSampleRangeHint(uint32_t) override { return LORN_OK; }
    int32_t SetStorageCallback(IStorageCallback* callback) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // Prepares the mapping for one file: its storage callback and its imported index.
    // 0; 0xA0000068 when the file cannot be opened, 0x80000008 when it cannot be imported.
    int32_t OpenFile(const VeskString& path);

private:
    // Runs `answer(entry)` for a track-taking query after the common checks.
    template <class Answer>
    int32_t ForTrack(uint32_t track, const void* out, Answer answer);

    // 0 when the run holding `sample` of the track begins with its element's key (each run is
    // read once); kDamagedUnit, with a record naming the file, unit and byte, when not.
    int32_t CheckElementKey(uint32_t track, uint64_t sample);

    VeskString m_FilePath;
    LornPtr<IStorageCallback> m_Storage;
    std::unique_ptr<MXF::MXImporter> m_Importer;
    std::vector<const ::Timeline::MTSampleRun*> m_KeyedRuns;  // per track, the last run found keyed
};

class SampleCamStorageCallback final : public IStorageCallback, public CLornUnknown {
public:
    explicit SampleCamStorageCallback(const VeskString& path);
    ~SampleCamStorageCallback() override;

    LORN_DELEGATING_UNKNOWN
    int32_t GetLength(uint64_t* out) override;
    int32_t Read(uint64_t offset, uint8_t* buffer, uint32_t size) override;

private:
    void Open();

    VeskString m_Path;
    int m_Descriptor = -1;  // not open
    uint64_t m_Length = 0;  // 0 until known
};

// Where sample `s` of one entry lies, by the sample runs of its media.
struct SampleSpan {
    uint64_t size = 0, position = 0, contiguousSamples = 0, contiguousBytes = 0;
};
SampleSpan LocateSample(const MXF::ClipTrack& entry, uint64_t sample);
// The same within the run that holds the sample.
SampleSpan SpanInRun(int64_t runPosition, uint32_t runBytes, uint32_t runSamples, int64_t firstSample,
                     uint64_t sample);

}  // namespace Vesk::Impl
