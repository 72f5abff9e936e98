// What the Tolvane and the raw sample providers share: the component mechanics, the sample
// mapping of the clip's tracks and sound elements, the sound format and delivery, set-up,
// cancels and clean-up, all over the clip engine made for the file. Each provider adds its
// engine, its picture format and its picture delivery.
#pragma once

#include <functional>
#include <memory>

#include "drusk/vesk_string.h"
#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"
#include "sc_clip_engine_base.h"

namespace Vesk::Impl {

// A picture-provider call for a track other than the picture track.
inline constexpr int32_t kScWrongTrack = static_cast<int32_t>(0x8AEA008Cu);

class CScSampleProviderBase : public ISampleProvider,
                              public IUncompressedImageProvider,
                              public IUncompressedAudioProvider,
                              public ISampleMapping,
                              public CLornUnknown {
public:
    // Most operations answer this while the provider has no engine.
    static constexpr int32_t kNoEngine = 1;
    static constexpr uint32_t kPictureAlignment = 512;

    explicit CScSampleProviderBase(ILornUnknown* outer) : CLornUnknown(outer) {}
    // Cancels every range and deletes the engine.
    ~CScSampleProviderBase() override;

    LORN_DELEGATING_UNKNOWN
    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // The container's calls. The first path makes and parses the engine; a later one is kept
    // but changes nothing.
    void SetFilePath(const VeskString& path);
    TrackVideoFormat* GetVideoFormat(uint32_t track) const;
    // The engine's parse answer (0 parsed; -1 before any path) and what the parse found wrong
    // with the file, in words (CScClipEngineBase::m_ParseProblem).
    int32_t ParseResult() const { return m_ParseResult; }
    std::string ParseProblem() const { return m_Engine ? m_Engine->m_ParseProblem : std::string(); }
    std::string ParseNote() const { return m_Engine ? m_Engine->m_ParseNote : std::string(); }
    uint64_t HeaderMetadataAt() const { return m_Engine ? m_Engine->m_HeaderMetadataAt : 0; }
    // Why a file whose parse failed is not served, in words: what the parse found, else what
    // keeps the file from being read ("No such file or directory"), else that its layout is not
    // read. Empty when the parse succeeded, or when it already recorded its refusal.
    std::string RefusalCause() const;
    TrackAudioFormat* GetAudioFormat(uint32_t track) const;
    float WorkingImageScale() const { return m_WorkingImageScale; }
    uint32_t WorkingImageQuality() const { return m_WorkingImageQuality; }

    // ISampleProvider
    int32_t Setup(uint32_t track) override;
    int32_t ProvideSampleRange(IAVBuffer* buffer, uint32_t track) override;
    int32_t CancelSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t flags) override;
    int32_t CancelAllRanges() override;
    int32_t Cleanup(uint32_t track) override;

    // IUncompressedImageProvider
    int32_t GetNumberOfImageFormats(uint32_t track, uint32_t* out) override;
    int32_t GetImageFormatAttribute(uint32_t track, uint32_t index, lornUID attributeId, ILornValue** out) override;
    int32_t SetWorkingImageFormat(uint32_t track, uint32_t index) override;
    int32_t SetWorkingImageQuality(uint32_t track, uint32_t quality) override;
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

protected:
    // Makes the engine for m_FilePath at the working scale and parses it, once.
    void MakeEngine();
    // 0 for an engine that parsed its file; else LORN_E_FAIL, after one record naming the file and
    // why it cannot be read: the header's facts alone would count samples nothing delivers.
    int32_t RefuseUnparsed();
    // `result`, after a record naming the file, the picture asked for past the last one and how
    // many pictures the clip has.
    int32_t NoSuchPicture(uint64_t sample, int32_t result) const;
    // A new engine of the provider's build over `path` (not yet parsed).
    virtual std::unique_ptr<CScClipEngineBase> NewEngine(const CScString& path) = 0;
    // The answer to a delivery of `first` on `track` before anything is read; 0 to go on.
    virtual int32_t CheckProvidedRange(uint32_t track, uint64_t first) const;
    // Fills the host buffer from the decoded picture of a frame (`size` bytes), which goes back
    // to the engine afterwards.
    virtual int32_t DeliverPicture(IAVBuffer* buffer, const uint8_t* decoded, uint64_t size) = 0;
    // The picture track's sample size at the working scale; the engine exists.
    virtual int32_t PictureSampleSize(uint64_t* out) const = 0;
    int32_t ProvidePicture(IAVBuffer* buffer, uint64_t first, uint64_t count);
    int32_t ProvideAudio(IAVBuffer* buffer, uint32_t track, uint64_t first, uint64_t count);
    // Reserves `size` bytes with `alignment` in the host buffer object, has `write` fill them and
    // records `reported` bytes as delivered.
    static int32_t FillHostBuffer(IAVBuffer* buffer, uint64_t size, uint64_t reported, uint32_t alignment,
                                  const std::function<void(uint8_t*)>& write);
    // The same copying `size` bytes from `bytes`.
    static int32_t FillHostBuffer(IAVBuffer* buffer, const uint8_t* bytes, uint64_t size, uint64_t reported,
                                  uint32_t alignment);
    // Fills the image format's fields that both builds answer alike (component type, frame
    // layout, line orientation, format identifier); each field only when asked.
    static void CommonImageFormat(_ComponentType* componentType, _FrameBufferLayout* layout,
                                  _BufferLineOrientation* orientation, lornUID* formatId);

    VeskString m_FilePath;
    uint32_t m_WorkingImageQuality = 100;
    float m_WorkingImageScale = 1.0f;
    uint32_t m_WorkingImageFormat = 0;
    uint32_t m_WorkingAudioFormat = 0;
    LornPtr<ILornComponentFactory> m_ComponentFactory;
    std::unique_ptr<CScClipEngineBase> m_Engine;
    int32_t m_ParseResult = -1;  // the engine's parse answer; -1 before
    bool m_RefusalLogged = false;
    IStorageCallback* m_StorageCallback = nullptr;  // not owned, not used for reading

private:
    // RefusalCause's words, whether or not the parse recorded them already.
    std::string ParseCause() const;
    // The audio element holding `sample` of `track`; null when none does.
    const SAMPLEINFO* AudioElement(uint32_t track, uint64_t sample) const;
    // The mapping answer of an audio sample from its element: `answer(element, samples before
    // it in the element, bytes per sample)`; 0 for the picture track. Checks engine, track and
    // sample first.
    template <class Answer>
    int32_t ElementAnswer(uint32_t track, uint64_t sample, uint64_t* out, Answer answer) const;
};

}  // namespace Vesk::Impl
