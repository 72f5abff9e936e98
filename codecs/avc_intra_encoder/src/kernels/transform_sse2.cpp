// SSE2 members of the luma 8x8 transforms and quantisation.
#include "kernels/transform_body.h"

namespace {

inline __m128i AbsSse2(__m128i a) {
    const __m128i sign = _mm_srai_epi32(a, 31);
    return _mm_sub_epi32(_mm_xor_si128(a, sign), sign);
}

}  // namespace

void pass2_sub8x8_dct_SSE2(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction) {
    SubDct8x8(coefficients, source, prediction);
}

void pass2_quant_and_dequant_8x8_SSE2(int32_t* coefficients, int16_t* levels, int32_t per, const int32_t* matrix,
                                      const int32_t* offsets) {
    QuantDequant8x8<AbsSse2>(coefficients, levels, per, matrix, offsets);
}

void pass2_add8x8_idct_SSE2(uint16_t* block, const int32_t* coefficients) { AddIdct8x8(block, coefficients); }
