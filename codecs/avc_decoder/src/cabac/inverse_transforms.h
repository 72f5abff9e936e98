// Inverse transforms of the residual decoders: scaled coefficients in, 16-bit residual samples out,
// rounded by (x + 32) >> 6 and saturated. 4x4 blocks are raster; 8x8 blocks arrive column-major.
#pragma once

#include <cstdint>

void InverseTransform4x4(const int32_t* coeffs, int16_t* out);
// Four consecutive 4x4 blocks (64 coefficients in, 64 samples out).
void InverseTransform4x4Quad(const int32_t* coeffs, int16_t* out);
// `out` is the top-left sample of an 8x8 area in a 16-sample-wide array.
void InverseTransform8x8(const int32_t* coeffs, int16_t* out);
