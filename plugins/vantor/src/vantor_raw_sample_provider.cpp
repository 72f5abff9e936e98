/*
 * Serves one raw clip by reading facts from an engine and repacking its developed picture planes
 * for the host. NewEngine builds the engine with the current working scale, and the fact getters
 * then read the engine's fields, or answer a fallback while there is none. A prefetch queues
 * picture requests on the engine; DeliverPicture later receives the planes and interleaves them
 * straight into the host's buffer. Buffer sizes come from track 0's display size and
 * m_WorkingImageScale, so a scale change alters the sizes reported and reserved from then on.
 */
#include "vantor_raw_sample_provider.h"

#include <algorithm>
#include <cstring>

#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"

namespace Vesk::Impl {

namespace {

// Splits the planes buffer into equal parts and gives the 6-byte output pixel (3 samples of 2
// bytes). The literal 6 and the offsets 2 and 4 in Interleave's loop depend on it, so they have to
// change together.
constexpr int32_t kSampleCount = 3;  // samples a pixel: one of each plane

// The scales the raw engine develops at.
bool Developable(float scale) { return scale == 1.0f || scale == 0.5f || scale == 0.25f || scale == 0.125f; }

// Only the byte array is cleared, so the flag set by UMID's own constructor survives and decides
// byte 12. That keeps the byte in step with the kind of UMID returned. The label fills bytes 0 to
// 9; the rest, byte 12 apart, stays zero.
UMID EmptyUMID() {
    UMID umid;
    const bool extended = umid.extended;
    std::memset(umid.bytes, 0, sizeof umid.bytes);
    const uint8_t label[10] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01};
    std::memcpy(umid.bytes, label, sizeof label);
    umid.bytes[12] = extended ? 0x33 : 0x13;
    return umid;
}

}  // namespace

int32_t VantorRawSampleProvider::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<VantorRawSampleProvider>(host, outer, iid, out);
}

VantorRawSampleProvider::~VantorRawSampleProvider() = default;

// Engine() casts m_Engine to the raw engine without a check, which holds because this is the type
// made here. The scale is passed in so that one chosen before the engine existed still applies.
// The sinks capture nothing, so they hold no pointer to this provider.
std::unique_ptr<CScClipEngineBase> VantorRawSampleProvider::NewEngine(const CScString& path) {
    auto engine = std::make_unique<vantor::CScMXFFileTrelkit>(path, m_ComponentFactory.get(), m_StorageCallback,
                                                              m_WorkingImageScale);
    // The message is an argument to "%s" and not the format itself, so a percent sign in it, from
    // a path for instance, is printed as it stands.
    engine->m_RefusalSink = [](const std::string& message) { g_logger.Write(kLornLogError, "%s", message.c_str()); };
    engine->m_DeliverySink = [](const std::string& message) { g_logger.Write(kLornLogError, "%s", message.c_str()); };
    return engine;
}

// Clip facts

uint32_t VantorRawSampleProvider::GetVidFormat() const { return m_Engine ? Engine()->m_Vid_Format.load() : 0; }

// An engine alone is not enough here, as the parse must also have succeeded. The getters below
// test only for the engine, so their values say nothing about whether the parse went well.
bool VantorRawSampleProvider::IsFileSupported() const {
    return m_Engine && m_ParseResult == 0 && Engine()->m_EssenceContainerKind == 4;
}

std::array<uint8_t, 16> VantorRawSampleProvider::GetEssenceCoding() const {
    std::array<uint8_t, 16> coding{};
    if (m_Engine) std::memcpy(coding.data(), Engine()->m_PictureEssenceCoding.bytes, coding.size());
    return coding;
}

std::pair<uint32_t, uint32_t> VantorRawSampleProvider::GetAspectRatio() const {
    if (!m_Engine) return {0, 0};
    return {Engine()->m_AspectRatio[0], Engine()->m_AspectRatio[1]};
}

// Height comes before width here and in the two getters below, while GetWorkingImageSize takes
// width first. Both are uint32_t, so swapped arguments would compile. Callers should set the outs
// beforehand, since they stay untouched without an engine.
void VantorRawSampleProvider::GetDisplayValues(uint32_t& height, uint32_t& width, int64_t& xOffset,
                                               int64_t& yOffset) const {
    if (!m_Engine) return;
    const vantor::CScMXFFileTrelkit& engine = *Engine();
    height = engine.m_DisplayHeight, width = engine.m_DisplayWidth;
    xOffset = engine.m_DisplayXOffset, yOffset = engine.m_DisplayYOffset;
}

void VantorRawSampleProvider::GetSampledValues(uint32_t& height, uint32_t& width, int64_t& xOffset,
                                               int64_t& yOffset) const {
    if (!m_Engine) return;
    const vantor::CScMXFFileTrelkit& engine = *Engine();
    height = engine.m_SampledHeight, width = engine.m_SampledWidth;
    xOffset = engine.m_SampledXOffset, yOffset = engine.m_SampledYOffset;
}

void VantorRawSampleProvider::GetStoredValues(uint32_t& height, uint32_t& width) const {
    if (!m_Engine) return;
    height = Engine()->m_StoredHeight, width = Engine()->m_StoredWidth;
}

int64_t VantorRawSampleProvider::GetFrameLayout() const { return m_Engine ? Engine()->m_FrameLayoutCode : -1; }

std::array<uint8_t, 16> VantorRawSampleProvider::GetGammaCoding() const {
    std::array<uint8_t, 16> gamma{};
    if (m_Engine) std::memcpy(gamma.data(), Engine()->m_CaptureGammaUID, gamma.size());
    return gamma;
}

vantor::CAMERA_METADATA VantorRawSampleProvider::GetAllCameraMetadata(uint64_t frame) const {
    return m_Engine ? Engine()->GetAllCameraMetadata(frame) : vantor::CAMERA_METADATA{};
}

// The fallback has all bits set, so a caller can tell a missing engine from an engine that reports
// 0 bits.
uint32_t VantorRawSampleProvider::GetQuantBits() const {
    return m_Engine ? Engine()->m_AudioQuantizationBits : 0xFFFFFFFFu;
}

UMID VantorRawSampleProvider::GetMaterialPackageUMID() const {
    return m_Engine ? Engine()->m_MaterialPackageUMID : EmptyUMID();
}

UMID VantorRawSampleProvider::GetSourcePackageUMID() const {
    return m_Engine ? Engine()->m_SourcePackageUMID : EmptyUMID();
}

bool VantorRawSampleProvider::IsDropFrame() const { return m_Engine && Engine()->m_IsDropFrame; }

int64_t VantorRawSampleProvider::GetStartFrameTC() const {
    return m_Engine ? int64_t(Engine()->m_StartTimecode) : -1;
}

bool VantorRawSampleProvider::IsVideoTrack(uint32_t track) const {
    return m_Engine && m_Engine->GetTrackType(track) == TrackInfo::kPicture;
}

bool VantorRawSampleProvider::IsAudioTrack(uint32_t track) const {
    return m_Engine && m_Engine->GetTrackType(track) == TrackInfo::kSound;
}

void VantorRawSampleProvider::GetVideoLineMap(std::vector<int32_t>& out) const {
    if (m_Engine) Engine()->getVideoLineMap(out);
}

// Pictures

uint64_t VantorRawSampleProvider::InterleavedBytes() const {
    const TrackVideoFormat* video = m_Engine->GetVideoFormat(0);
    if (video == nullptr) return 0;
    const float scale = m_WorkingImageScale;
    // Scaling both sides multiplies the area by the square of the scale. A 4096 by 2160 picture at
    // 0.5 has 4096 * 540 = 2211840 pixels; at 2 bytes a sample and three samples a pixel that
    // makes 13271040 bytes. The fraction is dropped only at the end.
    const float bytes = float(Engine()->GetBytesPerPixel()) *
                        (float(video->DisplayWidth) * (scale * (float(video->DisplayHeight) * scale))) * 3.0f;
    return static_cast<uint64_t>(bytes);
}

// The destination must hold InterleavedBytes() bytes, because that many are written even when the
// planes are shorter. An engine must exist, as the size is read from it.
void VantorRawSampleProvider::ConvertRGBBuffer(char** destination, const char* planes, uint64_t planesSize) const {
    Interleave(*destination, planes, planesSize, InterleavedBytes());
}

void VantorRawSampleProvider::Interleave(char* destination, const char* planes, uint64_t planesSize,
                                         uint64_t bytes) {
    // With 24 bytes of planes, each plane has 8 bytes, or 4 samples. If the destination is 30
    // bytes it has room for 5 pixels, so 4 are copied and the last 6 bytes are cleared.
    const uint64_t plane = planesSize / kSampleCount;
    // Whole pixels, and no sample past the end of a plane, whatever the planes were developed at.
    const uint64_t pixels = std::min(bytes / (2 * kSampleCount), plane / 2);
    auto* out = reinterpret_cast<uint8_t*>(destination);
    const auto* red = reinterpret_cast<const uint8_t*>(planes);
    const uint8_t* green = red + plane;
    const uint8_t* blue = green + plane;
    for (uint64_t k = 0; k < pixels; ++k, out += 6) {
        std::memcpy(out, red + 2 * k, 2);
        std::memcpy(out + 2, green + 2 * k, 2);
        std::memcpy(out + 4, blue + 2 * k, 2);
    }
    // What the planes could not fill is black rather than whatever the buffer held.
    std::memset(out, 0, bytes - pixels * 2 * kSampleCount);
}

int32_t VantorRawSampleProvider::PictureSampleSize(uint64_t* out) const {
    const TrackVideoFormat* video = m_Engine->GetVideoFormat(0);
    if (video == nullptr) return LORN_E_FAIL;
    const float scale = m_WorkingImageScale;
    // The pixel count is cut to a whole number before the byte factors are applied, whereas
    // InterleavedBytes cuts the final product.
    const auto s = static_cast<uint32_t>(float(video->DisplayWidth) * (scale * float(video->DisplayHeight) * scale));
    *out = uint32_t(Engine()->GetBytesPerPixel() * s * 3u);
    return LORN_OK;
}

int32_t VantorRawSampleProvider::PrefetchSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t) {
    return Guarded([&]() -> int32_t {
        if (!m_Engine) return kNoEngine;
        // The track is checked first because the range check below looks up that track's sample
        // count and type.
        if (track >= m_Engine->GetNumberOfTracks()) return LORN_E_INVALIDARG;
        if (const int32_t refused = CheckProvidedRange(track, first)) return refused;
        if (m_Engine->GetTrackType(track) == TrackInfo::kSound) return LORN_OK;  // read at delivery
        // This comes after the sound return, so only pictures are held to one frame a call; a
        // sound range may be longer.
        if (count > 1) return LORN_E_BOUNDS;
        Engine()->Request_Push_Back(track, first, count, false);
        // The wanted frame is queued before the one after it. In a clip of 100 frames, a call for
        // 98 queues 98 and 99, while a call for 99 queues 99 alone, so the read-ahead never passes
        // the end.
        if (first + 1 < m_Engine->GetNumberOfSamples(track)) Engine()->Request_Push_Back(track, first + 1, 1, true);
        return LORN_OK;
    });
}

// Only the start of the range is tested. A picture past the end goes through NoSuchPicture with
// its frame number, and other tracks get the plain code.
int32_t VantorRawSampleProvider::CheckProvidedRange(uint32_t track, uint64_t first) const {
    if (first < m_Engine->GetNumberOfSamples(track)) return LORN_OK;
    return m_Engine->GetTrackType(track) == TrackInfo::kPicture ? NoSuchPicture(first, LORN_E_INVALIDARG)
                                                                : LORN_E_INVALIDARG;
}

int32_t VantorRawSampleProvider::DeliverPicture(IAVBuffer* buffer, const uint8_t* planes, uint64_t planesSize) {
    // The size is taken once: a scale changed meanwhile must not write past what was reserved.
    const uint64_t size = InterleavedBytes();
    // The host is told the bytes it was given, not the planes' size.
    return FillHostBuffer(buffer, size, size, kPictureAlignment, [&](uint8_t* data) {
        Interleave(reinterpret_cast<char*>(data), reinterpret_cast<const char*>(planes), planesSize, size);
    });
}

int32_t VantorRawSampleProvider::GetImageFormat(uint32_t track, uint32_t index, _PixelFormat* pixelFormat,
                                                _ChromaSubSampling* chroma, _ComponentType* componentType,
                                                _ComponentRangeType* range, _ColorSpace* colorSpace,
                                                _TemporalFieldOrder* fieldOrder, _FrameBufferLayout* layout,
                                                _BufferLineOrientation* orientation, lornUID* formatId) {
    // Track and index are judged before the engine, so a wrong track gets its own code even with
    // no clip open. One format is offered, at index 0, and a null out among those set here is
    // skipped.
    if (track != 0) return kScWrongTrack;
    if (index != 0) return LORN_E_BOUNDS;
    if (!m_Engine) return LORN_E_FAIL;
    if (pixelFormat) *pixelFormat = kPixelFormat_RGB;
    if (chroma) *chroma = kChromaSubSampling_444;
    if (range) *range = kComponentRange_Video;
    if (colorSpace) *colorSpace = kColorSpace_2;
    if (fieldOrder) *fieldOrder = kFieldOrder_Progressive;
    CommonImageFormat(componentType, layout, orientation, formatId);
    return LORN_OK;
}

int32_t VantorRawSampleProvider::SetWorkingImageScale(uint32_t track, float scale) {
    if (track != 0) return kScWrongTrack;
    // Exact comparison works because the four scales are powers of two, which a float holds
    // exactly. A refused scale leaves the previous one in force.
    if (!Developable(scale)) return LORN_E_FAIL;
    m_WorkingImageScale = scale;
    // The scale is stored first and needs no engine; a later NewEngine picks it up, and an
    // existing engine is told at once.
    if (m_Engine) m_Engine->SetWorkingScaleFactor(scale);
    return LORN_OK;
}

// Each side is scaled separately and its fraction dropped: 2160 lines at 0.125 give 270, and 1084
// lines give 135 from 135.5.
int32_t VantorRawSampleProvider::GetWorkingImageSize(uint32_t track, uint32_t* width, uint32_t* height) {
    if (track != 0) return kScWrongTrack;
    if (width == nullptr || height == nullptr) return LORN_E_INVALIDARG;
    const TrackVideoFormat* video = GetVideoFormat(0);
    if (video == nullptr) return LORN_E_FAIL;
    *width = static_cast<uint32_t>(float(video->DisplayWidth) * m_WorkingImageScale);
    *height = static_cast<uint32_t>(float(video->DisplayHeight) * m_WorkingImageScale);
    return LORN_OK;
}

}  // namespace Vesk::Impl
