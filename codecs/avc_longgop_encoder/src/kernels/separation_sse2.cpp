// SSE2 separation row: pavgw is (a + b + 1) >> 1 on unsigned 16-bit lanes, the default
// bi-prediction average; four or eight samples per step.
#include <emmintrin.h>

#include "inter_prediction.h"

namespace longg {
namespace {

// On entry block holds the source samples and on return it holds the prediction, while residual
// gets source minus prediction. A null b means prediction from a alone. n must be a multiple of 4,
// because the tail loop writes whole groups of four: n = 6 would touch eight samples.
void RowSse2(int16_t* residual, const uint16_t* a, const uint16_t* b, uint16_t* block, int32_t n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        if (b) p = _mm_avg_epu16(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        // The source has to be loaded before the store below overwrites the same samples with the
        // prediction.
        const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(residual + i), _mm_sub_epi16(source, p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), p);
    }
    // Runs at most once for a valid n: n = 12 takes one step of eight and one of four.
    for (; i < n; i += 4) {
        __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i));
        if (b) p = _mm_avg_epu16(p, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i)));
        const __m128i source = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(residual + i), _mm_sub_epi16(source, p));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(block + i), p);
    }
}

}  // namespace

const SeparationRow kSeparationRowSse2 = {"SSE2", RowSse2};

}  // namespace longg
