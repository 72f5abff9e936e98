// The planar 8-bit 4:2:2 input converter: each byte x becomes (x << 2) clipped to 4..1019, rows
// banded and destinations and padding as the other converters have them for the same picture
// layout; and the runs that widen bytes (also the long-GOP encoder's 8-bit luma run, x clipped to
// 1..254). The SSE2 runs stand in for a shift and two clamps per sample: they widen 16 bytes to two
// vectors of eight 16-bit samples (punpck with zero), shift and clamp with pmaxsw / pminsw.
#include <emmintrin.h>

#include <algorithm>

#include "bands.h"
#include "conversion_stages.h"
#include "convert_kernels.h"

namespace kelvar {
namespace {

// Bytes 0..255 give at most 1020 before the clip; 16 bits hold every step.
template <int kShift, int kLow, int kHigh>
inline uint16_t Widened(uint8_t x) {
    return static_cast<uint16_t>(std::clamp(x << kShift, kLow, kHigh));
}

template <int kShift, int kLow, int kHigh>
void WidenC(const uint8_t* source, uint16_t* destination, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) destination[i] = Widened<kShift, kLow, kHigh>(source[i]);
}

template <int kShift, int kLow, int kHigh>
void WidenSse2(const uint8_t* source, uint16_t* destination, size_t pixels) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(kLow);
    const __m128i high = _mm_set1_epi16(kHigh);
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i a = _mm_slli_epi16(_mm_unpacklo_epi8(bytes, zero), kShift);
        const __m128i b = _mm_slli_epi16(_mm_unpackhi_epi8(bytes, zero), kShift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_min_epi16(_mm_max_epi16(a, low), high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i + 8), _mm_min_epi16(_mm_max_epi16(b, low), high));
    }
    for (; i < pixels; ++i) destination[i] = Widened<kShift, kLow, kHigh>(source[i]);
}

void ConvertPlanarBand(EncSlice* slice, int band, int bands, bool fullWidth, void (*run)(const uint8_t*, uint16_t*, size_t)) {
    const Geometry g = GeometryFor(slice->height, slice->is420 != 0, slice->is420 && fullWidth);
    const BandRange range = BandOf(g.rows, band, bands);
    const size_t w = static_cast<size_t>(g.width);
    const size_t rows = static_cast<size_t>(g.rows);
    const uint8_t* y = slice->source;
    const uint8_t* cb = y + w * rows;
    const uint8_t* cr = cb + w / 2 * rows;
    const size_t first = static_cast<size_t>(range.first);
    const size_t count = static_cast<size_t>(range.count);
    // Rows follow each other without padding in source and destination: one run per plane.
    run(y + w * first, slice->picture + g.y + w * first, w * count);
    run(cb + w / 2 * first, slice->picture + g.cb + w / 2 * first, w / 2 * count);
    run(cr + w / 2 * first, slice->picture + g.cr + w / 2 * first, w / 2 * count);
    if (band == bands - 1 && slice->height == 1088) Pad(g, slice->picture);
}

}  // namespace

void Yv16RowC(const uint8_t* s, uint16_t* d, size_t n) { WidenC<2, 4, 1019>(s, d, n); }
void Yv16RowSse2(const uint8_t* s, uint16_t* d, size_t n) { WidenSse2<2, 4, 1019>(s, d, n); }
void Yv16Row8BitC(const uint8_t* s, uint16_t* d, size_t n) { WidenC<0, 1, 254>(s, d, n); }
void Yv16Row8BitSse2(const uint8_t* s, uint16_t* d, size_t n) { WidenSse2<0, 1, 254>(s, d, n); }

void YV16ToYUV_C(EncSlice* s, int32_t k, int32_t n, int32_t f) { ConvertPlanarBand(s, k, n, f != 0, Yv16RowC); }

}  // namespace kelvar

extern "C" void YV16ToYUV_SSE2(EncSlice* s, int32_t k, int32_t n, int32_t f) {
    kelvar::ConvertPlanarBand(s, k, n, f != 0, kelvar::Yv16RowSse2);
}
