// SSE2 inverse transforms: four 32-bit lanes per vector, the one-dimensional passes lane-parallel
// over a block's rows or columns, two transposes (4x4) or one (8x8, whose input is stored
// column-major so that the first pass needs none), then (x + 32) >> 6 packed with signed saturation
// (packssdw stands in for the plain form's clamp).
#include <emmintrin.h>

#include <cstdint>

#include "cabac/inverse_transforms.h"

namespace {

#define AVCU_INLINE [[gnu::always_inline]] inline

AVCU_INLINE void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i ab_lo = _mm_unpacklo_epi32(a, b);
    const __m128i ab_hi = _mm_unpackhi_epi32(a, b);
    const __m128i cd_lo = _mm_unpacklo_epi32(c, d);
    const __m128i cd_hi = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab_lo, cd_lo);
    b = _mm_unpackhi_epi64(ab_lo, cd_lo);
    c = _mm_unpacklo_epi64(ab_hi, cd_hi);
    d = _mm_unpackhi_epi64(ab_hi, cd_hi);
}

// The 4-point pass on v[0..3], lane by lane.
AVCU_INLINE void Pass4(__m128i v[4]) {
    const __m128i e0 = _mm_add_epi32(v[0], v[2]);
    const __m128i e1 = _mm_sub_epi32(v[0], v[2]);
    const __m128i e2 = _mm_sub_epi32(_mm_srai_epi32(v[1], 1), v[3]);
    const __m128i e3 = _mm_add_epi32(v[1], _mm_srai_epi32(v[3], 1));
    v[0] = _mm_add_epi32(e0, e3);
    v[1] = _mm_add_epi32(e1, e2);
    v[2] = _mm_sub_epi32(e1, e2);
    v[3] = _mm_sub_epi32(e0, e3);
}

// The 8-point pass on v[0..7], lane by lane.
AVCU_INLINE void Pass8(__m128i v[8]) {
    const __m128i d0 = v[0], d1 = v[1], d2 = v[2], d3 = v[3], d4 = v[4], d5 = v[5], d6 = v[6], d7 = v[7];
    const __m128i e0 = _mm_add_epi32(d0, d4);
    const __m128i e1 = _mm_sub_epi32(_mm_sub_epi32(_mm_sub_epi32(d5, d3), d7), _mm_srai_epi32(d7, 1));
    const __m128i e2 = _mm_sub_epi32(d0, d4);
    const __m128i e3 = _mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(d1, d7), d3), _mm_srai_epi32(d3, 1));
    const __m128i e4 = _mm_sub_epi32(_mm_srai_epi32(d2, 1), d6);
    const __m128i e5 = _mm_add_epi32(_mm_add_epi32(_mm_sub_epi32(d7, d1), d5), _mm_srai_epi32(d5, 1));
    const __m128i e6 = _mm_add_epi32(d2, _mm_srai_epi32(d6, 1));
    const __m128i e7 = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(d3, d5), d1), _mm_srai_epi32(d1, 1));
    const __m128i f0 = _mm_add_epi32(e0, e6);
    const __m128i f1 = _mm_add_epi32(e1, _mm_srai_epi32(e7, 2));
    const __m128i f2 = _mm_add_epi32(e2, e4);
    const __m128i f3 = _mm_add_epi32(e3, _mm_srai_epi32(e5, 2));
    const __m128i f4 = _mm_sub_epi32(e2, e4);
    const __m128i f5 = _mm_sub_epi32(_mm_srai_epi32(e3, 2), e5);
    const __m128i f6 = _mm_sub_epi32(e0, e6);
    const __m128i f7 = _mm_sub_epi32(e7, _mm_srai_epi32(e1, 2));
    v[0] = _mm_add_epi32(f0, f7);
    v[1] = _mm_add_epi32(f2, f5);
    v[2] = _mm_add_epi32(f4, f3);
    v[3] = _mm_add_epi32(f6, f1);
    v[4] = _mm_sub_epi32(f6, f1);
    v[5] = _mm_sub_epi32(f4, f3);
    v[6] = _mm_sub_epi32(f2, f5);
    v[7] = _mm_sub_epi32(f0, f7);
}

// (a + 32) >> 6 and (b + 32) >> 6, saturated to 16 bits: a in the low four lanes.
AVCU_INLINE __m128i RoundPack(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi32(32);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a, bias), 6), _mm_srai_epi32(_mm_add_epi32(b, bias), 6));
}

AVCU_INLINE __m128i Load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

AVCU_INLINE void Inverse4x4(const int32_t* coeffs, int16_t* out) {
    // Rows in, transposed so that vector k holds element k of every row: the row pass.
    __m128i v[4] = {Load(coeffs), Load(coeffs + 4), Load(coeffs + 8), Load(coeffs + 12)};
    Transpose4(v[0], v[1], v[2], v[3]);
    Pass4(v);
    // Back to rows: vector r holds row r, and the column pass runs across the vectors.
    Transpose4(v[0], v[1], v[2], v[3]);
    Pass4(v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), RoundPack(v[0], v[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), RoundPack(v[2], v[3]));
}

}  // namespace

void InverseTransform4x4Sse2(const int32_t* coeffs, int16_t* out) { Inverse4x4(coeffs, out); }

void InverseTransform4x4QuadSse2(const int32_t* coeffs, int16_t* out) {
    for (int block = 0; block < 4; ++block) Inverse4x4(coeffs + 16 * block, out + 16 * block);
}

void InverseTransform8x8Sse2(const int32_t* coeffs, int16_t* out) {
    // Stored column c (coeffs + 8c) holds element c of every row: top[c] rows 0-3, bottom[c] rows 4-7.
    __m128i top[8];
    __m128i bottom[8];
    for (int c = 0; c < 8; ++c) {
        top[c] = Load(coeffs + 8 * c);
        bottom[c] = Load(coeffs + 8 * c + 4);
    }
    Pass8(top);
    Pass8(bottom);
    // Transpose: left[r] = row r, columns 0-3; right[r] = row r, columns 4-7.
    __m128i left[8];
    __m128i right[8];
    for (int r = 0; r < 4; ++r) {
        left[r] = top[r];
        right[r] = top[4 + r];
        left[4 + r] = bottom[r];
        right[4 + r] = bottom[4 + r];
    }
    Transpose4(left[0], left[1], left[2], left[3]);
    Transpose4(left[4], left[5], left[6], left[7]);
    Transpose4(right[0], right[1], right[2], right[3]);
    Transpose4(right[4], right[5], right[6], right[7]);
    Pass8(left);
    Pass8(right);
    for (int r = 0; r < 8; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * r), RoundPack(left[r], right[r]));
}
