// Inverse transforms of the residual decoders: scaled coefficients in, 16-bit residual samples out,
// rounded by (x + 32) >> 6 and saturated. 4x4 blocks are raster; 8x8 blocks arrive column-major.
#pragma once

#include <cstdint>

void InverseTransform4x4(const int32_t* coeffs, int16_t* out);
// Four consecutive 4x4 blocks (64 coefficients in, 64 samples out).
void InverseTransform4x4Quad(const int32_t* coeffs, int16_t* out);
// `out` is the top-left sample of an 8x8 area in a 16-sample-wide array.
void InverseTransform8x8(const int32_t* coeffs, int16_t* out);

// SSE2 forms (inverse_transforms_sse2.cpp): the same results for every input whose intermediates fit
// 32 bits (residual decoders scale 16-bit levels, so they do); where a plain form's 32-bit sums would
// overflow the vector forms wrap. Loads and stores are unaligned; nothing past the block is read.
void InverseTransform4x4Sse2(const int32_t* coeffs, int16_t* out);
void InverseTransform4x4QuadSse2(const int32_t* coeffs, int16_t* out);
void InverseTransform8x8Sse2(const int32_t* coeffs, int16_t* out);

// AVX2 forms (inverse_transforms_avx2.cpp), the same results as the SSE2 forms for every input.
// The single 4x4 block has none: one block fills only half a 256-bit vector.
void InverseTransform4x4QuadAvx2(const int32_t* coeffs, int16_t* out);
void InverseTransform8x8Avx2(const int32_t* coeffs, int16_t* out);
