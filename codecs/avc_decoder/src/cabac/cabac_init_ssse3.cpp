// SSSE3 run kernel of context initialisation. SSSE3 has no 32-bit lane multiply, minimum or
// maximum: the multiply is built from two unsigned 32x32->64 multiplies and shuffles, the clip
// from compares and masks; byte shuffles spread the packed (m, n) bytes over the lanes.
#include <tmmintrin.h>

#include "cabac/cabac_init_kernels.h"

namespace {

// The low 32 bits of each lane product (equal for signed and unsigned operands).
__m128i MulLo32(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

__m128i Select(__m128i mask, __m128i if_set, __m128i if_clear) {
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

// Four slots from four (m, n) pairs: the state bytes in the low byte of each lane.
__m128i FourStates(const int8_t* mn, __m128i qp) {
    // Each m (even bytes) and n (odd bytes) goes to the top byte of a lane; the arithmetic shift
    // sign-extends it.
    const __m128i m_to_lanes = _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 2, -1, -1, -1, 4, -1, -1, -1, 6);
    const __m128i n_to_lanes = _mm_setr_epi8(-1, -1, -1, 1, -1, -1, -1, 3, -1, -1, -1, 5, -1, -1, -1, 7);
    const __m128i pairs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mn));
    const __m128i m = _mm_srai_epi32(_mm_shuffle_epi8(pairs, m_to_lanes), 24);
    const __m128i n = _mm_srai_epi32(_mm_shuffle_epi8(pairs, n_to_lanes), 24);
    __m128i pre = _mm_add_epi32(_mm_srai_epi32(MulLo32(m, qp), 4), n);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i top = _mm_set1_epi32(126);
    pre = Select(_mm_cmplt_epi32(pre, one), one, pre);
    pre = Select(_mm_cmpgt_epi32(pre, top), top, pre);
    const __m128i twice = _mm_add_epi32(pre, pre);
    const __m128i mps_one = _mm_cmpgt_epi32(pre, _mm_set1_epi32(63));
    return Select(mps_one, _mm_sub_epi32(twice, _mm_set1_epi32(127)), _mm_sub_epi32(top, twice));
}

}  // namespace

void CabacInitRunSsse3(int32_t qp, const int8_t* mn, uint32_t count, uint8_t* dest) {
    const __m128i qp_lanes = _mm_set1_epi32(qp);
    // Gathers the low byte of each lane into the vector's first four bytes.
    const __m128i low_bytes = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i bytes = _mm_setzero_si128();
        for (int k = 3; k >= 0; --k) {
            const __m128i states = _mm_shuffle_epi8(FourStates(mn + 2 * (i + 4 * k), qp_lanes), low_bytes);
            bytes = _mm_or_si128(_mm_slli_si128(bytes, 4), states);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), bytes);
    }
    for (; i < count; ++i) {
        int pre = ((mn[2 * i] * qp) >> 4) + mn[2 * i + 1];
        pre = pre < 1 ? 1 : (pre > 126 ? 126 : pre);
        dest[i] = static_cast<uint8_t>(pre <= 63 ? 126 - 2 * pre : 2 * pre - 127);
    }
}
