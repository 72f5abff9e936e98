// The few operations in which the SSE2 and SSSE3 builds of the transform and prediction kernels
// differ: lane absolute values, joining two vectors at a 16-bit lane offset, reversing eight
// 16-bit lanes. The SSE2 forms give the SSSE3 instructions' results for every input. Included only
// by the kernels' SSE2 and SSSE3 files; the SSSE3 set needs -mssse3.
#pragma once

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

namespace {

struct Sse2Ops {
    // pabsw / pabsd: (x ^ m) - m with the sign mask m; the most negative value stays itself.
    static __m128i Abs16(__m128i a) {
        const __m128i sign = _mm_srai_epi16(a, 15);
        return _mm_sub_epi16(_mm_xor_si128(a, sign), sign);
    }
    static __m128i Abs32(__m128i a) {
        const __m128i sign = _mm_srai_epi32(a, 31);
        return _mm_sub_epi32(_mm_xor_si128(a, sign), sign);
    }
    // palignr by n 16-bit lanes (0 < n < 8): lanes n..7 of lo, then lanes 0..n-1 of hi.
    template <int n>
    static __m128i Align(__m128i hi, __m128i lo) {
        return _mm_or_si128(_mm_srli_si128(lo, 2 * n), _mm_slli_si128(hi, 16 - 2 * n));
    }
    static __m128i Reverse(__m128i v) {
        const __m128i halves = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
        return _mm_shuffle_epi32(halves, _MM_SHUFFLE(1, 0, 3, 2));
    }
};

#if defined(__SSSE3__)
struct Ssse3Ops {
    static __m128i Abs16(__m128i a) { return _mm_abs_epi16(a); }
    static __m128i Abs32(__m128i a) { return _mm_abs_epi32(a); }
    template <int n>
    static __m128i Align(__m128i hi, __m128i lo) {
        return _mm_alignr_epi8(hi, lo, 2 * n);
    }
    static __m128i Reverse(__m128i v) {
        return _mm_shuffle_epi8(v, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
    }
};
#endif

}  // namespace
