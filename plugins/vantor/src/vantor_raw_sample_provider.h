// VantorRawSampleProvider: the component the host reads one Vantor raw clip file through, and
// through which the raw container learns the clip's facts. The Tolvane provider's mapping, sound
// and set-up over the raw engine; pictures are developed into three 16-bit planes and handed to
// the host interleaved as 16-bit RGB, with the next frame asked for ahead.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "raw_engine.h"
#include "sc_sample_provider_base.h"
#include "trelkit/klv/types.h"

namespace Vesk::Impl {

class VantorRawSampleProvider final : public CScSampleProviderBase {
public:
    explicit VantorRawSampleProvider(ILornUnknown* outer) : CScSampleProviderBase(outer) {}
    ~VantorRawSampleProvider() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    vantor::CScMXFFileTrelkit* Engine() const { return static_cast<vantor::CScMXFFileTrelkit*>(m_Engine.get()); }

    // The clip's facts, for the raw container. Without an engine: 0, false, zero bytes, the outs
    // left unchanged, -1, 0xFFFFFFFF or an empty UMID, as each says.
    uint32_t GetVidFormat() const;                      // 0 without an engine
    // The parse answered 0 and the picture essence is raw frame-wrapped.
    bool IsFileSupported() const;
    std::array<uint8_t, 16> GetEssenceCoding() const;   // label byte order
    std::pair<uint32_t, uint32_t> GetAspectRatio() const;
    void GetDisplayValues(uint32_t& height, uint32_t& width, int64_t& xOffset, int64_t& yOffset) const;
    void GetSampledValues(uint32_t& height, uint32_t& width, int64_t& xOffset, int64_t& yOffset) const;
    void GetStoredValues(uint32_t& height, uint32_t& width) const;
    int64_t GetFrameLayout() const;                     // -1 without an engine
    std::array<uint8_t, 16> GetGammaCoding() const;     // identifier byte order
    vantor::CAMERA_METADATA GetAllCameraMetadata(uint64_t frame) const;
    uint32_t GetQuantBits() const;                      // 0xFFFFFFFF without an engine
    // Without an engine: the basic UMID label with zero material number (extended when the
    // kit's default UMID is).
    UMID GetMaterialPackageUMID() const;
    UMID GetSourcePackageUMID() const;
    bool IsDropFrame() const;
    int64_t GetStartFrameTC() const;                    // in frames; -1 without an engine
    bool IsVideoTrack(uint32_t track) const;
    bool IsAudioTrack(uint32_t track) const;
    void GetVideoLineMap(std::vector<int32_t>& out) const;  // unchanged without an engine

    // Interleaves the three developed planes (`planesSize` bytes in all) into 16-bit RGB pixels
    // of the working size at `destination`, never reading past a plane.
    void ConvertRGBBuffer(char** destination, const char* planes, uint64_t planesSize) const;

    // ISampleProvider
    int32_t PrefetchSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t flags) override;

    // IUncompressedImageProvider
    int32_t GetImageFormat(uint32_t track, uint32_t index, _PixelFormat* pixelFormat, _ChromaSubSampling* chroma,
                           _ComponentType* componentType, _ComponentRangeType* range, _ColorSpace* colorSpace,
                           _TemporalFieldOrder* fieldOrder, _FrameBufferLayout* layout,
                           _BufferLineOrientation* orientation, lornUID* formatId) override;
    // Scales the raw engine develops at: 1, 0.5, 0.25, 0.125; any other 0x80000008.
    int32_t SetWorkingImageScale(uint32_t track, float scale) override;
    int32_t GetWorkingImageSize(uint32_t track, uint32_t* width, uint32_t* height) override;

private:
    std::unique_ptr<CScClipEngineBase> NewEngine(const CScString& path) override;
    int32_t CheckProvidedRange(uint32_t track, uint64_t first) const override;
    int32_t DeliverPicture(IAVBuffer* buffer, const uint8_t* planes, uint64_t planesSize) override;
    int32_t PictureSampleSize(uint64_t* out) const override;
    // Bytes of the interleaved picture at the working scale, as the host buffer is reserved.
    uint64_t InterleavedBytes() const;
    // The interleave into `bytes` bytes at `destination`.
    static void Interleave(char* destination, const char* planes, uint64_t planesSize, uint64_t bytes);
};

}  // namespace Vesk::Impl
