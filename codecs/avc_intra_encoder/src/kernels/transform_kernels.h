// Transform and quantisation of the coding pass: luma 8x8 and chroma 4x4 forward transforms,
// quantisation to levels, dequantisation and reconstruction as a decoder does it. Plain forms.
//
// Coefficient layout: luma entry 8u + v, chroma entry 4u + v (u horizontal, v vertical frequency).
// Luma source blocks have a pitch of 16 samples, prediction/reconstruction blocks 32; chroma areas
// 8, Cb rows (8 or 16) then Cr rows. Chroma block b of a component covers rows 4(b / 2).., columns 4(b % 2)..
#pragma once

#include <cstdint>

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
// `offset` is twice the offset table's entry.
void pass2_DCTransAndQuant420_C(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant,
                                int32_t offset);
void pass2_DCTransAndQuant422_C(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant,
                                int32_t offset);
// `area` holds the chroma prediction on entry and the reconstruction on return; entry 0 of each
// block is taken from `dcDequantised`.
void pass2_add4x4_idct_C(uint16_t* area, const int32_t* coefficients, const int32_t* dcDequantised, int32_t is422);

// SSE2 members: the same results as the plain forms for every input the plain forms accept.
void pass2_sub8x8_dct_SSE2(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction);
void pass2_add8x8_idct_SSE2(uint16_t* block, const int32_t* coefficients);
void pass2_quant_and_dequant_8x8_SSE2(int32_t* coefficients, int16_t* levels, int32_t per, const int32_t* matrix,
                                      const int32_t* offsets);
// SSSE3 members: the fused kernel answers nonzero exactly when all 64 levels are zero.
uint8_t pass2_sub_dct_quant_and_dequant_8x8_SSSE3(int32_t* coefficients, const uint16_t* source,
                                                  const uint16_t* prediction, int16_t* levels, int32_t per,
                                                  const int32_t* matrix, const int32_t* offsets);
void pass2_add8x8_idct_SSSE3(uint16_t* block, const int32_t* coefficients);
