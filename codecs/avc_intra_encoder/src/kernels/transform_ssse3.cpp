// SSSE3 members of the transform and quantisation kernels (pabsw, pabsd); the coding pass's luma
// forward transform and quantisation are one fused kernel that also reports an all-zero block.
#include <tmmintrin.h>

#include "kernels/transform_body.h"
#include "kernels/vector_ops.h"

void pass1_sub8x8_dct_SSSE3(int16_t* levels, const uint8_t* source, const uint8_t* prediction) {
    Pass1SubDct8x8(levels, source, prediction);
}
void pass1_quant_8x8_SSSE3(int16_t* levels, int32_t per, const int32_t* factors, const int32_t* offsets) {
    Pass1Quant<Ssse3Ops>(levels, 4 * 64, 64, per + 14, factors, offsets);
}
void pass1_sub4x4_dct_and_quant_SSSE3(int16_t* levels, const uint8_t* source, const uint8_t* prediction, int16_t* dc,
                                      int32_t per, const int32_t* factors, const int32_t* offsets, int32_t is422) {
    Pass1SubDctQuant4x4<Ssse3Ops>(levels, source, prediction, dc, per, factors, offsets, is422);
}
void pass1_DCTransAndQuant420_SSSE3(int16_t* dc, int32_t per, int32_t factor, int32_t offset) {
    Pass1Dc420<Ssse3Ops>(dc, per, factor, offset);
}
void pass1_DCTransAndQuant422_SSSE3(int16_t* dc, int32_t per, int32_t factor, int32_t offset) {
    Pass1Dc422<Ssse3Ops>(dc, per, factor, offset);
}

uint8_t pass2_sub_dct_quant_and_dequant_8x8_SSSE3(int32_t* coefficients, const uint16_t* source,
                                                  const uint16_t* prediction, int16_t* levels, int32_t per,
                                                  const int32_t* matrix, const int32_t* offsets) {
    SubDct8x8(coefficients, source, prediction);
    QuantDequant8x8<Ssse3Ops>(coefficients, levels, per, matrix, offsets);
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < 64; k += 8) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + k)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF ? 1 : 0;
}
void pass2_add8x8_idct_SSSE3(uint16_t* block, const int32_t* coefficients) { AddIdct8x8(block, coefficients); }

void pass2_sub4x4_dct_SSSE3(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction, int32_t* dc,
                            int32_t is422) {
    Pass2SubDct4x4(coefficients, source, prediction, dc, is422);
}
void pass2_quant_and_dequant_4x4_SSSE3(int32_t* coefficients, int16_t* levels, int32_t per, const int32_t* matrix,
                                       const int32_t* offsets, int32_t is422) {
    QuantDequant<Ssse3Ops>(coefficients, levels, is422 ? 256 : 128, 16, per, per + 15, 4, matrix, matrix + 16, offsets);
}
void pass2_DCTransAndQuant420_SSSE3(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant,
                                    int32_t offset) {
    Pass2Dc420<Ssse3Ops>(dc, levels, per, factor, dequant, offset);
}
void pass2_DCTransAndQuant422_SSSE3(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant,
                                    int32_t offset) {
    Pass2Dc422<Ssse3Ops>(dc, levels, per, factor, dequant, offset);
}
void pass2_add4x4_idct_SSSE3(uint16_t* area, const int32_t* coefficients, const int32_t* dcDequantised,
                             int32_t is422) {
    Pass2AddIdct4x4(area, coefficients, dcDequantised, is422);
}
