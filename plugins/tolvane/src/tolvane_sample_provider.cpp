/*
 * Answers the host's questions about one clip file and copies its decoded pictures into host
 * buffers, with the reading left to a CScMXFFileTrelkit engine. NewEngine makes that engine, which
 * is why Engine() may cast the base pointer down to it. The working image scale is shared state:
 * SetWorkingImageScale stores it and passes it to a live engine, and the size calculations here
 * read it. Picture calls accept track 0 alone, and the simple getters answer false, 0 or an empty
 * record while there is no engine.
 */
#include "tolvane_sample_provider.h"

#include <algorithm>

#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"

namespace Vesk::Impl {

int32_t TolvaneSampleProvider::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TolvaneSampleProvider>(host, outer, iid, out);
}

std::unique_ptr<CScClipEngineBase> TolvaneSampleProvider::NewEngine(const CScString& path) {
    // The engine starts with the current scale, so a scale set before the engine existed still
    // takes effect.
    auto engine =
        std::make_unique<CScMXFFileTrelkit>(path, m_ComponentFactory.get(), m_StorageCallback, m_WorkingImageScale);
    // The message goes in as an argument of "%s", so a percent sign in it, from a file name for
    // instance, is not read as a format.
    engine->m_RefusalSink = [](const std::string& message) { g_logger.Write(kLornLogError, "%s", message.c_str()); };
    engine->m_DeliverySink = [](const std::string& message) { g_logger.Write(kLornLogError, "%s", message.c_str()); };
    return engine;
}

bool TolvaneSampleProvider::IsFileSupported() const { return m_Engine && Engine()->m_IsStudioProfile; }
bool TolvaneSampleProvider::IsProgressive() const { return m_Engine && m_Engine->m_FrameLayout == 1; }
bool TolvaneSampleProvider::IsVidFormat444RGB() const { return m_Engine && Engine()->m_PictureKind == 2; }
int32_t TolvaneSampleProvider::GetVideoBitRate() const { return m_Engine ? m_Engine->m_BitRate : 0; }

// A track without an audio format counts as not muted; otherwise the answer is the format's
// NonAudio value, passed on unchanged.
uint32_t TolvaneSampleProvider::IsAudioTrackMute(uint32_t track) const {
    const TrackAudioFormat* format = GetAudioFormat(track);
    return format != nullptr ? format->NonAudio : 0;
}

CAMERA_METADATA TolvaneSampleProvider::GetAllCameraMetadata(uint64_t frame) const {
    return m_Engine ? Engine()->GetAllCameraMetadata(frame) : CAMERA_METADATA{};
}

int32_t TolvaneSampleProvider::PrefetchSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t) {
    return Guarded([&]() -> int32_t {
        if (!m_Engine) return kNoEngine;
        if (track >= m_Engine->GetNumberOfTracks()) return LORN_E_INVALIDARG;
        if (m_Engine->GetTrackType(track) == TrackInfo::kSound) return LORN_OK;  // read at delivery
        // Tracks other than sound take one sample per request. A count of 0 passes this test and
        // reaches the engine as it is.
        if (count > 1) return LORN_E_BOUNDS;
        Engine()->Request_Push_Back(track, first, count);
        return LORN_OK;
    });
}

int32_t TolvaneSampleProvider::DeliverPicture(IAVBuffer* buffer, const uint8_t* decoded, uint64_t decodedSize) {
    const TrackVideoFormat* video = m_Engine->GetVideoFormat(0);
    if (video == nullptr) return LORN_E_FAIL;
    const float scale = m_WorkingImageScale;
    // Scale applies to both width and height, hence the square. For 1920 by 1080 at scale 0.5 and
    // 4 bytes a pixel this gives 1920 * 1080 * 0.25 * 4 = 2,073,600 bytes; other picture kinds
    // take 6 bytes a pixel.
    const float bytes = float(video->StoredWidth) * float(video->DisplayHeight) * scale * scale *
                        (Engine()->m_PictureKind == 1 ? 4.0f : 6.0f);
    // Never past the decoded picture; the host is told what was copied.
    const uint64_t size = std::min<uint64_t>(static_cast<uint64_t>(bytes), decodedSize);
    return FillHostBuffer(buffer, decoded, size, size, kPictureAlignment);
}

int32_t TolvaneSampleProvider::GetImageFormat(uint32_t track, uint32_t index, _PixelFormat* pixelFormat,
                                              _ChromaSubSampling* chroma, _ComponentType* componentType,
                                              _ComponentRangeType* range, _ColorSpace* colorSpace,
                                              _TemporalFieldOrder* fieldOrder, _FrameBufferLayout* layout,
                                              _BufferLineOrientation* orientation, lornUID* formatId) {
    if (track != 0) return kTolvaneWrongTrack;
    if (index != 0) return LORN_E_BOUNDS;
    if (!m_Engine) return LORN_E_FAIL;
    // Picture kind 1 is described as YCbCr 4:2:2 and any other kind as RGB 4:4:4. Each output
    // tested below may be null when the host does not want it.
    const bool ycbcr = Engine()->m_PictureKind == 1;
    if (pixelFormat) *pixelFormat = ycbcr ? kPixelFormat_YCbCr : kPixelFormat_RGB;
    if (chroma) *chroma = ycbcr ? kChromaSubSampling_422 : kChromaSubSampling_444;
    if (range) *range = kComponentRange_Full;
    if (colorSpace) *colorSpace = ycbcr ? kColorSpace_8 : kColorSpace_2;
    if (fieldOrder) *fieldOrder = m_Engine->m_FrameLayout == 1 ? kFieldOrder_Progressive : kFieldOrder_Interlaced;
    CommonImageFormat(componentType, layout, orientation, formatId);
    return LORN_OK;
}

int32_t TolvaneSampleProvider::SetWorkingImageScale(uint32_t track, float scale) {
    if (track != 0) return kTolvaneWrongTrack;
    // A divisor of 0 marks a scale the engine cannot decode at. It is refused before anything is
    // stored, so the previous scale stays in force.
    if (CScMXFFileTrelkit::ScaleDivisorFor(scale) == 0) return LORN_E_FAIL;
    m_WorkingImageScale = scale;
    if (m_Engine) {
        m_Engine->SetWorkingScaleFactor(scale);
    }
    return LORN_OK;
}

int32_t TolvaneSampleProvider::GetWorkingImageSize(uint32_t track, uint32_t* width, uint32_t* height) {
    if (track != 0) return kTolvaneWrongTrack;
    if (width == nullptr || height == nullptr) return LORN_E_INVALIDARG;
    const TrackVideoFormat* video = GetVideoFormat(0);
    if (video == nullptr) return LORN_E_FAIL;
    *width = static_cast<uint32_t>(float(video->DisplayWidth) * m_WorkingImageScale);
    *height = static_cast<uint32_t>(float(video->DisplayHeight) * m_WorkingImageScale);
    // With a layout other than 1 the height reported is that of one field: 1080 lines at scale 0.5
    // become 540, then 270.
    if (m_Engine->m_FrameLayout != 1) {
        *height >>= 1;
    }
    return LORN_OK;
}

int32_t TolvaneSampleProvider::PictureSampleSize(uint64_t* out) const {
    const TrackVideoFormat* video = m_Engine->GetVideoFormat(0);
    if (video == nullptr) return LORN_E_FAIL;
    const float scale = m_WorkingImageScale;
    // Despite its name, this holds the scaled number of pixels, cut to a whole number before the
    // bytes are counted: 1920 by 1080 at 0.5 gives 518,400. The engine must exist when this is
    // called, as it is used without a test.
    const auto rows = static_cast<uint32_t>(float(video->StoredWidth) * (scale * float(video->DisplayHeight) * scale));
    *out = uint64_t(rows) * (Engine()->m_PictureKind == 1 ? 4 : 6);
    return LORN_OK;
}

}  // namespace Vesk::Impl
