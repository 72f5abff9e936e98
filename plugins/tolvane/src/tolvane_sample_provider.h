// TolvaneSampleProvider: the component the host reads one Tolvane clip file through. It maps the
// file's tracks and samples, offers one picture and one sound format, and delivers decoded
// frames and PCM into host buffers, all through one clip engine made for the file.
#pragma once

#include <memory>

#include "sc_mxf_file_trelkit.h"
#include "sc_sample_provider_base.h"

namespace Vesk::Impl {

inline constexpr int32_t kTolvaneWrongTrack = kScWrongTrack;

class TolvaneSampleProvider final : public CScSampleProviderBase {
public:
    explicit TolvaneSampleProvider(ILornUnknown* outer) : CScSampleProviderBase(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    // The container's calls.
    bool IsFileSupported() const;
    bool IsProgressive() const;
    bool IsVidFormat444RGB() const;
    int32_t GetVideoBitRate() const;
    uint32_t IsAudioTrackMute(uint32_t track) const;
    CAMERA_METADATA GetAllCameraMetadata(uint64_t frame) const;
    CScMXFFileTrelkit* Engine() const { return static_cast<CScMXFFileTrelkit*>(m_Engine.get()); }

    // ISampleProvider
    int32_t PrefetchSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t flags) override;

    // IUncompressedImageProvider
    int32_t GetImageFormat(uint32_t track, uint32_t index, _PixelFormat* pixelFormat, _ChromaSubSampling* chroma,
                           _ComponentType* componentType, _ComponentRangeType* range, _ColorSpace* colorSpace,
                           _TemporalFieldOrder* fieldOrder, _FrameBufferLayout* layout,
                           _BufferLineOrientation* orientation, lornUID* formatId) override;
    int32_t SetWorkingImageScale(uint32_t track, float scale) override;
    int32_t GetWorkingImageSize(uint32_t track, uint32_t* width, uint32_t* height) override;

private:
    std::unique_ptr<CScClipEngineBase> NewEngine(const CScString& path) override;
    int32_t DeliverPicture(IAVBuffer* buffer, const uint8_t* decoded, uint64_t decodedSize) override;
    int32_t PictureSampleSize(uint64_t* out) const override;
};

}  // namespace Vesk::Impl
