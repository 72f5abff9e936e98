// Transform and quantisation: the analysis pass's kernels on 8-bit copies (levels only) and the
// coding pass's on 10-bit samples (levels, dequantisation, reconstruction as a decoder does it).
// Plain forms (`_C`), the reference of the SSE2 and SSSE3 members.
//
// Coefficient layout: luma entry 8u + v, chroma entry 4u + v (u horizontal, v vertical frequency).
// Coding pass: luma source blocks have a pitch of 16 samples, prediction/reconstruction blocks 32;
// chroma areas 8, Cb rows (8 or 16) then Cr rows. Analysis pass: the macroblock's luma source has a
// pitch of 32 bytes, its prediction 16; chroma as in the coding pass, in bytes. Chroma block b of a
// component covers rows 4(b / 2).., columns 4(b % 2)..; the Cb blocks come first.
// No member reads or writes outside the areas named here; none needs aligned addresses.
#pragma once

#include <cstdint>

// Analysis pass. Residuals are -255..255; the 8x8 transform stays within 16 bits (at most about
// 19500 in magnitude), the 4x4 within 9180, a 4:2:2 chroma DC sum within 32640.
// The four luma 8x8 blocks of a macroblock in block order (raster of 8x8 blocks), 4 x 64 values.
void pass1_sub8x8_dct_C(int16_t* levels, const uint8_t* source, const uint8_t* prediction);
// In place over the four blocks: (|c|·Q + (O >> 2)) >> (per + 14), sign of c, at most 32767.
// `factors` (Q < 32768) and `offsets` hold 64 entries each.
void pass1_quant_8x8_C(int16_t* levels, int32_t per, const int32_t* factors, const int32_t* offsets);
// All chroma blocks (8 or 16): levels (|c|·Q + (O >> 2)) >> (per + 13) of every entry, and each
// block's unquantised DC into `dc`. `factors` and `offsets` hold 16 entries.
void pass1_sub4x4_dct_and_quant_C(int16_t* levels, const uint8_t* source, const uint8_t* prediction, int16_t* dc,
                                  int32_t per, const int32_t* factors, const int32_t* offsets, int32_t is422);
// DC transform of both components, replaced in place by the levels (|f|·Q + (O >> 1)) >> (per + 14).
void pass1_DCTransAndQuant420_C(int16_t* dc, int32_t per, int32_t factor, int32_t offset);
void pass1_DCTransAndQuant422_C(int16_t* dc, int32_t per, int32_t factor, int32_t offset);

// The exact forward 8x8 transform of source - prediction; 10-bit residuals give exact 32-bit results.
void pass2_sub8x8_dct_C(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction);
// Levels (|c|·Q + O) >> (per + 16), at most 32767 in magnitude; coefficients become dequantised.
// `matrix`: 64 quantisation then 64 dequantisation factors.
void pass2_quant_and_dequant_8x8_C(int32_t* coefficients, int16_t* levels, int32_t per, const int32_t* matrix,
                                   const int32_t* offsets);
// Both steps; answers nonzero exactly when all 64 levels are zero.
uint8_t pass2_sub_dct_quant_and_dequant_8x8_C(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction,
                                              int16_t* levels, int32_t per, const int32_t* matrix,
                                              const int32_t* offsets);
// `block` holds the prediction on entry and the reconstruction (0..1023) on return.
void pass2_add8x8_idct_C(uint16_t* block, const int32_t* coefficients);

// All chroma blocks (8 or 16, 16 entries each) and each block's DC into `dc`.
void pass2_sub4x4_dct_C(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction, int32_t* dc,
                        int32_t is422);
void pass2_quant_and_dequant_4x4_C(int32_t* coefficients, int16_t* levels, int32_t per, const int32_t* matrix,
                                   const int32_t* offsets, int32_t is422);
// DC transform and quantisation of both components; `dc` receives the dequantised DC values.
// `offset` is twice the offset table's entry. Dequantisation is computed in 32 bits, as the vector
// members do; it cannot overflow for levels that 10-bit residuals produce.
void pass2_DCTransAndQuant420_C(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant,
                                int32_t offset);
void pass2_DCTransAndQuant422_C(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant,
                                int32_t offset);
// `area` holds the chroma prediction on entry and the reconstruction on return; entry 0 of each
// block is taken from `dcDequantised`.
void pass2_add4x4_idct_C(uint16_t* area, const int32_t* coefficients, const int32_t* dcDequantised, int32_t is422);

// SSE2 and SSSE3 members: the same results as the plain forms for every input the kernels receive:
// factors and dequantisation factors below 32768, offsets non-negative and below 2^30, coding-pass
// coefficient magnitudes up to 65535 (chroma DC sums up to 131071), as 10-bit residuals give.
void pass1_sub8x8_dct_SSE2(int16_t* levels, const uint8_t* source, const uint8_t* prediction);
void pass1_quant_8x8_SSE2(int16_t* levels, int32_t per, const int32_t* factors, const int32_t* offsets);
void pass1_sub4x4_dct_and_quant_SSE2(int16_t* levels, const uint8_t* source, const uint8_t* prediction, int16_t* dc,
                                     int32_t per, const int32_t* factors, const int32_t* offsets, int32_t is422);
void pass1_DCTransAndQuant420_SSE2(int16_t* dc, int32_t per, int32_t factor, int32_t offset);
void pass1_DCTransAndQuant422_SSE2(int16_t* dc, int32_t per, int32_t factor, int32_t offset);
void pass1_sub8x8_dct_SSSE3(int16_t* levels, const uint8_t* source, const uint8_t* prediction);
void pass1_quant_8x8_SSSE3(int16_t* levels, int32_t per, const int32_t* factors, const int32_t* offsets);
void pass1_sub4x4_dct_and_quant_SSSE3(int16_t* levels, const uint8_t* source, const uint8_t* prediction, int16_t* dc,
                                      int32_t per, const int32_t* factors, const int32_t* offsets, int32_t is422);
void pass1_DCTransAndQuant420_SSSE3(int16_t* dc, int32_t per, int32_t factor, int32_t offset);
void pass1_DCTransAndQuant422_SSSE3(int16_t* dc, int32_t per, int32_t factor, int32_t offset);

void pass2_sub4x4_dct_SSE2(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction, int32_t* dc,
                           int32_t is422);
void pass2_quant_and_dequant_4x4_SSE2(int32_t* coefficients, int16_t* levels, int32_t per, const int32_t* matrix,
                                      const int32_t* offsets, int32_t is422);
void pass2_DCTransAndQuant420_SSE2(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant,
                                   int32_t offset);
void pass2_DCTransAndQuant422_SSE2(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant,
                                   int32_t offset);
void pass2_add4x4_idct_SSE2(uint16_t* area, const int32_t* coefficients, const int32_t* dcDequantised, int32_t is422);
void pass2_sub4x4_dct_SSSE3(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction, int32_t* dc,
                            int32_t is422);
void pass2_quant_and_dequant_4x4_SSSE3(int32_t* coefficients, int16_t* levels, int32_t per, const int32_t* matrix,
                                       const int32_t* offsets, int32_t is422);
void pass2_DCTransAndQuant420_SSSE3(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant,
                                    int32_t offset);
void pass2_DCTransAndQuant422_SSSE3(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant,
                                    int32_t offset);
void pass2_add4x4_idct_SSSE3(uint16_t* area, const int32_t* coefficients, const int32_t* dcDequantised,
                             int32_t is422);

void pass2_sub8x8_dct_SSE2(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction);
void pass2_add8x8_idct_SSE2(uint16_t* block, const int32_t* coefficients);
void pass2_quant_and_dequant_8x8_SSE2(int32_t* coefficients, int16_t* levels, int32_t per, const int32_t* matrix,
                                      const int32_t* offsets);
// SSSE3 members: the fused kernel answers nonzero exactly when all 64 levels are zero.
uint8_t pass2_sub_dct_quant_and_dequant_8x8_SSSE3(int32_t* coefficients, const uint16_t* source,
                                                  const uint16_t* prediction, int16_t* levels, int32_t per,
                                                  const int32_t* matrix, const int32_t* offsets);
void pass2_add8x8_idct_SSSE3(uint16_t* block, const int32_t* coefficients);
