// SSE2 runs of the long-GOP conversion (the byte runs are the AVC-Intra encoder's). The shift run
// stands in for psrlw, its scalar tail covering lengths that are not a multiple of 8; the 4:2:0
// filters compute eight columns per vector in 16 bits (|K| <= 16 x 512 fits), with the halves-
// towards-zero rounding done on the magnitude and the sign put back (pxor / psubw with the psraw
// sign mask); they take column counts that are multiples of 8.
#include <emmintrin.h>

#include <algorithm>

#include "input_conversion.h"
#include "kernels/convert_kernels.h"

namespace longg {
namespace {

void To8BitSse2(uint16_t* samples, size_t pixels) {
    size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        auto* p = reinterpret_cast<__m128i*>(samples + i);
        _mm_storeu_si128(p, _mm_srli_epi16(_mm_loadu_si128(p), 2));
    }
    for (; i < pixels; ++i) samples[i] = static_cast<uint16_t>(samples[i] >> 2);
}

inline __m128i Load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Four rows, weights w0..w3, samples centred by 512.
inline __m128i Sum4(__m128i a, __m128i b, __m128i c, __m128i d, int w0, int w1, int w2, int w3) {
    const __m128i centre = _mm_set1_epi16(512);
    auto term = [&](__m128i v, int w) { return _mm_mullo_epi16(_mm_sub_epi16(v, centre), _mm_set1_epi16(static_cast<short>(w))); };
    return _mm_add_epi16(_mm_add_epi16(term(a, w0), term(b, w1)), _mm_add_epi16(term(c, w2), term(d, w3)));
}

inline __m128i Finish(__m128i k) {
    const __m128i sign = _mm_srai_epi16(k, 15);
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(k, sign), sign);
    const __m128i rounded = _mm_srli_epi16(_mm_add_epi16(magnitude, _mm_set1_epi16(7)), 4);
    const __m128i r = _mm_sub_epi16(_mm_xor_si128(rounded, sign), sign);
    const __m128i v = _mm_srai_epi16(_mm_add_epi16(r, _mm_set1_epi16(512)), 2);
    return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(1023));
}

inline void Store(uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

void Filter1080Sse2(const uint16_t* in, uint16_t* out, int width, int first, int count) {
    const size_t w = static_cast<size_t>(width);
    for (int x = first; x < first + count; x += 8) {
        for (int field = 0; field < 2; ++field) {
            auto row = [&](int i) { return Load(in + (2 * std::clamp(i, 0, 539) + field) * w + x); };
            for (int k = 0; k < 270; ++k) {
                const __m128i a = row(2 * k - 1), b = row(2 * k), c = row(2 * k + 1), d = row(2 * k + 2);
                const __m128i sum = field == 0 ? Sum4(a, b, c, d, 3, 7, 5, 1) : Sum4(a, b, c, d, 1, 5, 7, 3);
                Store(out + (2 * k + field) * w + x, Finish(sum));
            }
        }
        const __m128i last = Load(out + 539 * w + x);
        for (int r = 540; r < 544; ++r) Store(out + r * w + x, last);
    }
}

void Filter720Sse2(const uint16_t* in, uint16_t* out, int width, int first, int count) {
    const size_t w = static_cast<size_t>(width);
    for (int x = first; x < first + count; x += 8) {
        auto row = [&](int i) { return Load(in + std::clamp(i, 0, 719) * w + x); };
        for (int i = 0; i < 360; ++i) {
            Store(out + i * w + x, Finish(Sum4(row(2 * i - 1), row(2 * i), row(2 * i + 1), row(2 * i + 2), 2, 6, 6, 2)));
        }
    }
}

}  // namespace

const ConvertRuns kConvertRunsSse2 = {"sse2",        kelvar::V210RowSse2, kelvar::Yv16RowSse2, kelvar::Yv16Row8BitSse2,
                                      To8BitSse2,    Filter1080Sse2,      Filter720Sse2};

}  // namespace longg
