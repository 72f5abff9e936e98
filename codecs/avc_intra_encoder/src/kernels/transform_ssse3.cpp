// SSSE3 members of the luma 8x8 transforms: the fused forward transform and quantisation, and the
// inverse transform.
#include <tmmintrin.h>

#include "kernels/transform_body.h"

namespace {

inline __m128i AbsSsse3(__m128i a) { return _mm_abs_epi32(a); }

}  // namespace

uint8_t pass2_sub_dct_quant_and_dequant_8x8_SSSE3(int32_t* coefficients, const uint16_t* source,
                                                  const uint16_t* prediction, int16_t* levels, int32_t per,
                                                  const int32_t* matrix, const int32_t* offsets) {
    SubDct8x8(coefficients, source, prediction);
    QuantDequant8x8<AbsSsse3>(coefficients, levels, per, matrix, offsets);
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < 64; k += 8) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + k)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF ? 1 : 0;
}

void pass2_add8x8_idct_SSSE3(uint16_t* block, const int32_t* coefficients) { AddIdct8x8(block, coefficients); }
