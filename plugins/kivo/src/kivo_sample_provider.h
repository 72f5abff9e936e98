// The component the host reads Kivo essence through ("KivoSampleMappering"). For a one-file clip
// it serves decoded pictures itself (own mode); for a MOV or MP4 proxy it forwards every
// operation to the host QuickTime container's mapping, halving picture numbers and doubling
// counts when the proxy runs at half the clip's rate (forwarding mode).
#pragma once

#include "drusk/vesk_string.h"
#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"
#include "kivo_op1b_layout.h"
#include "kivo_sample_reader.h"
#include "lorn/lorn_console.h"

namespace Vesk::Impl {

// The positive answer of a delivery whose frame is not decoded yet.
inline constexpr int32_t kKivoFrameNotReady = 0x0AEA0065;
// The value has its top bit set and does not fit an int32_t, hence the cast. As a signed number it
// is negative, so a `>= 0` test takes it for a failure, whereas kKivoFrameNotReady passes that
// test.
inline constexpr int32_t kKivoCancelAgain = static_cast<int32_t>(0x8AEA0097u);
inline constexpr int32_t kKivoWrongTrack = static_cast<int32_t>(0x8AEA008Cu);

// One object answers for both modes. The four interfaces share the inner pointers, the loaded
// layout and the reader, so a change to how a mode is chosen has to be checked in the mapping,
// provider, image and audio methods alike.
class KivoSampleProvider final : public ISampleMapping,
                                 public ISampleProvider2,
                                 public IUncompressedImageProvider,
                                 public IUncompressedAudioProvider,
                                 public CLornUnknown {
public:
    explicit KivoSampleProvider(ILornUnknown* outer) : CLornUnknown(outer) {}
    ~KivoSampleProvider() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // The container's calls: the file, and the host QuickTime container's mapping for a proxy
    // (null for a one-file clip).
    int32_t SetFilePath(const VeskString& path, ISampleMapping* mapping);
    // Stores the flag and no more. Inner() reads it at each call, so a change counts from the next
    // picture number converted and does not reach numbers already handed to the proxy; set it
    // before samples are asked for.
    void SetFrameDoubling(bool doubling) { m_FrameDoubling = doubling; }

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
    // KivoSampleReader::FillBatch does not take the place of a picture from here: it reads offset
    // and size from Vardo's index. A change to this method therefore does not move the reader's
    // own reads.
    int32_t GetEncodedUnitPosition(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t GetEncodedUnitSizeInBytes(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t GetEncodedUnitSizeInSamples(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t GetEncodedUnitFirstSample(uint32_t track, uint64_t unit, uint64_t* out) override;
    // KivoSampleReader calls this on the mapping it was set up with, both from the thread that
    // requests a picture and from its reader thread. An object passed there has to bear such calls
    // at the same time as the host's.
    int32_t GetEncodedUnitContainingSample(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetNumberOfContiguousSamples(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetNumberOfContiguousBytes(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetNumberOfContiguousEncodedUnits(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t RegisterSampleRangeHint(uint32_t track, uint64_t first, uint64_t count, uint32_t* hintId) override;
    int32_t UnregisterSampleRangeHint(uint32_t hintId) override;
    int32_t SetStorageCallback(IStorageCallback* callback) override;

    // ISampleProvider2
    int32_t Setup(uint32_t track) override;
    int32_t PrefetchSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t flags) override;
    int32_t ProvideSampleRange(IAVBuffer* buffer, uint32_t track) override;
    int32_t CancelSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t flags) override;
    int32_t CancelAllRanges() override;
    int32_t Cleanup(uint32_t track) override;
    int32_t SetupWithFlags(uint32_t track, uint64_t flags) override;
    int32_t SetSampleProviderParameter(lornUID parameterId, ILornValue* value) override;
    int32_t PrefetchSampleRangeWithPlayRate(uint32_t track, uint64_t first, uint64_t count, uint32_t flags,
                                            float rate) override;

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

    int32_t LoadMXF();
    // The loaded layout (tests reach the partition lists through it).
    KivoOp1BLayout& Layout() { return m_Layout; }
    KivoSampleReader& Reader() { return m_Reader; }

private:
    // The mode is not stored anywhere else: a set m_InnerMapping is what makes the object forward.
    bool Forwarding() const { return static_cast<bool>(m_InnerMapping); }
    // Track 0's sample number as the half-rate proxy numbers it.
    uint64_t Inner(uint32_t track, uint64_t sample) const {
        // With doubling on, clip pictures 6 and 7 both become proxy picture 3. Other tracks keep
        // their numbers, as does track 0 when the flag is off. The mode is not tested here, so the
        // result has a meaning only while forwarding.
        return m_FrameDoubling && track == 0 ? sample >> 1 : sample;
    }
    // The audio entry holding `sample` of `track`, and the sample's place in it.
    const KivoPartitionEntry& AudioEntry(uint32_t track, uint64_t sample, uint64_t& within);
    uint64_t AudioDuration();
    const KivoPartitionEntry& VideoEntry(uint64_t unit);

    VeskString m_Path;
    bool m_FrameDoubling = false;
    KivoOp1BLayout m_Layout;
    LornPtr<ILornComponentFactory> m_Factory;
    LornPtr<ILornConsole> m_Console;
    LornPtr<ISampleMapping> m_InnerMapping;
    // This pointer and the next two are separate from m_InnerMapping because each gives the
    // methods of another interface. Forwarding() does not look at them, so a true answer there
    // does not say that these are set.
    LornPtr<ISampleProvider> m_InnerProvider;
    LornPtr<IUncompressedImageProvider> m_InnerImage;
    LornPtr<IUncompressedAudioProvider> m_InnerAudio;
    // Declared last so that it is destroyed first: its destructor runs Cleanup(), which joins the
    // reader and decoder threads while the layout and the interfaces above still exist. A member
    // those threads use must stay above this one.
    KivoSampleReader m_Reader;
};

}  // namespace Vesk::Impl
