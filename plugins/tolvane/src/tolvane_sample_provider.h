// TolvaneSampleProvider: the component the host reads one Tolvane clip file through. It maps the
// file's tracks and samples, offers one picture and one sound format, and delivers decoded
// frames and PCM into host buffers, all through one clip engine made for the file.
#pragma once

#include <memory>

#include "drusk/vesk_string.h"
#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"
#include "sc_mxf_file_trelkit.h"

namespace Vesk::Impl {

inline constexpr int32_t kTolvaneWrongTrack = static_cast<int32_t>(0x8AEA008Cu);

class TolvaneSampleProvider final : public ISampleProvider,
                                    public IUncompressedImageProvider,
                                    public IUncompressedAudioProvider,
                                    public ISampleMapping,
                                    public CLornUnknown {
public:
    explicit TolvaneSampleProvider(ILornUnknown* outer) : CLornUnknown(outer) {}
    ~TolvaneSampleProvider() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // The container's calls. The first path makes and parses the engine; a later one is kept
    // but changes nothing.
    void SetFilePath(const VeskString& path);
    bool IsFileSupported() const;
    bool IsProgressive() const;
    bool IsVidFormat444RGB() const;
    int32_t GetVideoBitRate() const;
    TrackVideoFormat* GetVideoFormat(uint32_t track) const;
    TrackAudioFormat* GetAudioFormat(uint32_t track) const;
    uint32_t IsAudioTrackMute(uint32_t track) const;
    CAMERA_METADATA GetAllCameraMetadata(uint64_t frame) const;
    CScMXFFileTrelkit* Engine() const { return m_Engine.get(); }
    float WorkingImageScale() const { return m_WorkingImageScale; }
    uint32_t WorkingImageQuality() const { return m_WorkingImageQuality; }

    // ISampleProvider
    int32_t Setup(uint32_t track) override;
    int32_t PrefetchSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t flags) override;
    int32_t ProvideSampleRange(IAVBuffer* buffer, uint32_t track) override;
    int32_t CancelSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t flags) override;
    int32_t CancelAllRanges() override;
    int32_t Cleanup(uint32_t track) override;

    // IUncompressedImageProvider
    int32_t GetNumberOfImageFormats(uint32_t track, uint32_t* out) override;
    int32_t GetImageFormat(uint32_t track, uint32_t index, _PixelFormat* pixelFormat, _ChromaSubSampling* chroma,
                           _ComponentType* componentType, _ComponentRangeType* range, _ColorSpace* colorSpace,
                           _TemporalFieldOrder* fieldOrder, _FrameBufferLayout* layout,
                           _BufferLineOrientation* orientation, lornUID* formatId) override;
    int32_t GetImageFormatAttribute(uint32_t track, uint32_t index, lornUID attributeId, ILornValue** out) override;
    int32_t SetWorkingImageFormat(uint32_t track, uint32_t index) override;
    int32_t SetWorkingImageQuality(uint32_t track, uint32_t quality) override;
    int32_t SetWorkingImageScale(uint32_t track, float scale) override;
    int32_t GetWorkingImageSize(uint32_t track, uint32_t* width, uint32_t* height) override;
    int32_t GetWorkingImageBufferRequirements(uint32_t track, uint16_t* alignment, uint64_t* size) override;

    // IUncompressedAudioProvider
    int32_t GetNumberOfAudioFormats(uint32_t track, uint32_t* out) override;
    int32_t GetAudioFormat(uint32_t track, uint32_t index, _AudioSampleFormat* format, uint16_t* first,
                           uint16_t* second) override;
    int32_t GetAudioFormatAttribute(uint32_t track, uint32_t index, lornUID attributeId, ILornValue** out) override;
    int32_t SetWorkingAudioFormat(uint32_t track, uint32_t index) override;

    // ISampleMapping
    uint32_t GetNumberOfTracks() override;
    int32_t GetNumberOfChannels(uint32_t track, uint32_t* out) override;
    int32_t GetNumberOfSamples(uint32_t track, uint64_t* out) override;
    int32_t GetSampleStride(uint32_t track, uint64_t* out) override;
    int32_t GetSampleSize(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetSamplePosition(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetSampleTemporalOffset(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetSampleProperties(uint32_t track, uint64_t sample, uint64_t* properties, uint32_t* flags) override;
    int32_t GetSampleDependency(uint32_t track, uint64_t sample, uint32_t kind, uint64_t* out) override;
    int32_t GetNumberOfEncodedUnits(uint32_t track, uint64_t* out) override;
    int32_t GetEncodedUnitStride(uint32_t track, uint64_t* out) override;
    int32_t GetEncodedUnitPosition(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t GetEncodedUnitSizeInBytes(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t GetEncodedUnitSizeInSamples(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t GetEncodedUnitFirstSample(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t GetEncodedUnitContainingSample(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetNumberOfContiguousSamples(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetNumberOfContiguousBytes(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetNumberOfContiguousEncodedUnits(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t RegisterSampleRangeHint(uint32_t track, uint64_t first, uint64_t count, uint32_t* hintId) override;
    int32_t UnregisterSampleRangeHint(uint32_t hintId) override;
    int32_t SetStorageCallback(IStorageCallback* callback) override;

private:
    void MakeEngine();
    // The audio element holding `sample` of `track`; null when none does.
    const SAMPLEINFO* AudioElement(uint32_t track, uint64_t sample) const;
    // The mapping answer of an audio sample from its element: `answer(element, samples before
    // it in the element, bytes per sample)`; 0 for the picture track. Checks engine, track and
    // sample first.
    template <class Answer>
    int32_t ElementAnswer(uint32_t track, uint64_t sample, uint64_t* out, Answer answer) const;
    int32_t PictureSampleSize(uint64_t* out) const;
    int32_t ProvidePicture(IAVBuffer* buffer, uint64_t first, uint64_t count);
    int32_t ProvideAudio(IAVBuffer* buffer, uint32_t track, uint64_t first, uint64_t count);

    VeskString m_FilePath;
    uint32_t m_WorkingImageQuality = 100;
    float m_WorkingImageScale = 1.0f;
    uint32_t m_WorkingImageFormat = 0;
    uint32_t m_WorkingAudioFormat = 0;
    LornPtr<ILornComponentFactory> m_ComponentFactory;
    std::unique_ptr<CScMXFFileTrelkit> m_Engine;
    IStorageCallback* m_StorageCallback = nullptr;  // not owned, not used for reading
};

}  // namespace Vesk::Impl
