// The two-register horizontal add of 32-bit lanes for processors without SSSE3:
// (a0 + a1, a2 + a3, b0 + b1, b2 + b3), each sum wrapping modulo 2^32, as phaddd does.
#pragma once

#include <emmintrin.h>

namespace {

inline __m128i PHADDD_SSE2(__m128i a, __m128i b) {
    const __m128i evens = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odds = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(evens, odds);
}

}  // namespace
