// AVX run kernel of context initialisation: VEX-encoded 128-bit integer operations with the
// 32-bit lane multiply, minimum and maximum and byte-to-lane sign extension.
#include <immintrin.h>

#include "cabac/cabac_init_kernels.h"

namespace {

// Four slots from four (m, n) pairs, as 32-bit lanes.
__m128i FourStates(const int8_t* mn, __m128i qp) {
    // m0 m1 m2 m3 n0 n1 n2 n3 from m0 n0 m1 n1 ...
    const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pairs = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mn)), split);
    const __m128i m = _mm_cvtepi8_epi32(pairs);
    const __m128i n = _mm_cvtepi8_epi32(_mm_srli_si128(pairs, 4));
    __m128i pre = _mm_add_epi32(_mm_srai_epi32(_mm_mullo_epi32(m, qp), 4), n);
    pre = _mm_min_epi32(_mm_max_epi32(pre, _mm_set1_epi32(1)), _mm_set1_epi32(126));
    const __m128i twice = _mm_add_epi32(pre, pre);
    const __m128i mps_one = _mm_cmpgt_epi32(pre, _mm_set1_epi32(63));
    return _mm_blendv_epi8(_mm_sub_epi32(_mm_set1_epi32(126), twice), _mm_sub_epi32(twice, _mm_set1_epi32(127)), mps_one);
}

}  // namespace

void CabacInitRunAvx(int32_t qp, const int8_t* mn, uint32_t count, uint8_t* dest) {
    const __m128i qp_lanes = _mm_set1_epi32(qp);
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i low = _mm_packs_epi32(FourStates(mn + 2 * i, qp_lanes), FourStates(mn + 2 * (i + 4), qp_lanes));
        const __m128i high = _mm_packs_epi32(FourStates(mn + 2 * (i + 8), qp_lanes), FourStates(mn + 2 * (i + 12), qp_lanes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_packus_epi16(low, high));
    }
    for (; i < count; ++i) {
        int pre = ((mn[2 * i] * qp) >> 4) + mn[2 * i + 1];
        pre = pre < 1 ? 1 : (pre > 126 ? 126 : pre);
        dest[i] = static_cast<uint8_t>(pre <= 63 ? 126 - 2 * pre : 2 * pre - 127);
    }
}
