// AVX2 inverse transforms: eight 32-bit lanes per vector. The 8x8 block runs its row pass over
// whole stored columns (one per vector), one 8x8 transpose, then the column pass; the 4x4 quad
// runs two blocks at once, one in each 128-bit half, with the SSE2 form's steps (the unpacks work
// per half). Rounding and saturation as the SSE2 forms: (x + 32) >> 6, then packssdw.
#include <immintrin.h>

#include <cstdint>

#include "cabac/inverse_transforms.h"

namespace {

#define AVCU_INLINE [[gnu::always_inline]] inline

AVCU_INLINE __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
AVCU_INLINE __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
AVCU_INLINE __m256i Half(__m256i a) { return _mm256_srai_epi32(a, 1); }
AVCU_INLINE __m256i Quarter(__m256i a) { return _mm256_srai_epi32(a, 2); }

// Per 128-bit half: the 4x4 transpose of a, b, c, d.
AVCU_INLINE void Transpose4(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
    const __m256i ab_lo = _mm256_unpacklo_epi32(a, b);
    const __m256i ab_hi = _mm256_unpackhi_epi32(a, b);
    const __m256i cd_lo = _mm256_unpacklo_epi32(c, d);
    const __m256i cd_hi = _mm256_unpackhi_epi32(c, d);
    a = _mm256_unpacklo_epi64(ab_lo, cd_lo);
    b = _mm256_unpackhi_epi64(ab_lo, cd_lo);
    c = _mm256_unpacklo_epi64(ab_hi, cd_hi);
    d = _mm256_unpackhi_epi64(ab_hi, cd_hi);
}

AVCU_INLINE void Pass4(__m256i v[4]) {
    const __m256i e0 = Add(v[0], v[2]);
    const __m256i e1 = Sub(v[0], v[2]);
    const __m256i e2 = Sub(Half(v[1]), v[3]);
    const __m256i e3 = Add(v[1], Half(v[3]));
    v[0] = Add(e0, e3);
    v[1] = Add(e1, e2);
    v[2] = Sub(e1, e2);
    v[3] = Sub(e0, e3);
}

AVCU_INLINE void Pass8(__m256i v[8]) {
    const __m256i d0 = v[0], d1 = v[1], d2 = v[2], d3 = v[3], d4 = v[4], d5 = v[5], d6 = v[6], d7 = v[7];
    const __m256i e0 = Add(d0, d4);
    const __m256i e1 = Sub(Sub(Sub(d5, d3), d7), Half(d7));
    const __m256i e2 = Sub(d0, d4);
    const __m256i e3 = Sub(Sub(Add(d1, d7), d3), Half(d3));
    const __m256i e4 = Sub(Half(d2), d6);
    const __m256i e5 = Add(Add(Sub(d7, d1), d5), Half(d5));
    const __m256i e6 = Add(d2, Half(d6));
    const __m256i e7 = Add(Add(Add(d3, d5), d1), Half(d1));
    const __m256i f0 = Add(e0, e6);
    const __m256i f1 = Add(e1, Quarter(e7));
    const __m256i f2 = Add(e2, e4);
    const __m256i f3 = Add(e3, Quarter(e5));
    const __m256i f4 = Sub(e2, e4);
    const __m256i f5 = Sub(Quarter(e3), e5);
    const __m256i f6 = Sub(e0, e6);
    const __m256i f7 = Sub(e7, Quarter(e1));
    v[0] = Add(f0, f7);
    v[1] = Add(f2, f5);
    v[2] = Add(f4, f3);
    v[3] = Add(f6, f1);
    v[4] = Sub(f6, f1);
    v[5] = Sub(f4, f3);
    v[6] = Sub(f2, f5);
    v[7] = Sub(f0, f7);
}

// Per 128-bit half: (a + 32) >> 6 in the low four 16-bit lanes, (b + 32) >> 6 in the high four.
AVCU_INLINE __m256i RoundPack(__m256i a, __m256i b) {
    const __m256i bias = _mm256_set1_epi32(32);
    return _mm256_packs_epi32(_mm256_srai_epi32(Add(a, bias), 6), _mm256_srai_epi32(Add(b, bias), 6));
}

AVCU_INLINE __m256i Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
AVCU_INLINE __m128i Load128(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

void InverseTransform4x4QuadAvx2(const int32_t* coeffs, int16_t* out) {
    for (int pair = 0; pair < 2; ++pair, coeffs += 32, out += 32) {
        // Row i of the first block in the low half, of the second block in the high half.
        __m256i v[4];
        for (int i = 0; i < 4; ++i) v[i] = _mm256_set_m128i(Load128(coeffs + 16 + 4 * i), Load128(coeffs + 4 * i));
        Transpose4(v[0], v[1], v[2], v[3]);
        Pass4(v);
        Transpose4(v[0], v[1], v[2], v[3]);
        Pass4(v);
        const __m256i rows01 = RoundPack(v[0], v[1]);  // first block rows 0-1 | second block rows 0-1
        const __m256i rows23 = RoundPack(v[2], v[3]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(rows01, rows23, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_permute2x128_si256(rows01, rows23, 0x31));
    }
}

void InverseTransform8x8Avx2(const int32_t* coeffs, int16_t* out) {
    // Stored column c holds element c of every row: the row pass runs across the eight vectors.
    // Loaded one by one: a loop filling the array was made into a block copy through the stack.
    __m256i v[8] = {Load(coeffs),      Load(coeffs + 8),  Load(coeffs + 16), Load(coeffs + 24),
                    Load(coeffs + 32), Load(coeffs + 40), Load(coeffs + 48), Load(coeffs + 56)};
    Pass8(v);
    // Transpose: vector r becomes row r.
    const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(v[0], v[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(v[2], v[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(v[4], v[5]);
    const __m256i t5 = _mm256_unpackhi_epi32(v[4], v[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(v[6], v[7]);
    const __m256i t7 = _mm256_unpackhi_epi32(v[6], v[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
    const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
    const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
    const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
    const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
    v[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    v[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    v[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    v[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    v[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    v[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    v[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    v[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
    Pass8(v);
    for (int r = 0; r < 8; r += 2) {
        // Rows r and r + 1 interleaved by half; the permute puts row r in the low half.
        const __m256i packed = _mm256_permute4x64_epi64(RoundPack(v[r], v[r + 1]), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * r), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (r + 1)), _mm256_extracti128_si256(packed, 1));
    }
}
