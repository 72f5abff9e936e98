/*
 * Turns scaled coefficient blocks into residual samples with plain integer arithmetic. Each
 * transform works on a local 32-bit copy, running a one-dimensional pass in place over the rows
 * and then the columns before it rounds and saturates. The stride argument lets one pass function
 * serve both directions.
 */
#include "cabac/inverse_transforms.h"

namespace {

int16_t Saturate(int32_t value) {
    return static_cast<int16_t>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

// One 4-point pass over v[0], v[s], v[2s], v[3s].
void Pass4(int32_t* v, int s) {
    const int32_t e0 = v[0] + v[2 * s];
    const int32_t e1 = v[0] - v[2 * s];
    // The shift rounds down, so -3 gives -2; a division by 2 would give -1 and change the output.
    const int32_t e2 = (v[s] >> 1) - v[3 * s];
    const int32_t e3 = v[s] + (v[3 * s] >> 1);
    v[0] = e0 + e3;
    v[s] = e1 + e2;
    v[2 * s] = e1 - e2;
    v[3 * s] = e0 - e3;
}

// One 8-point pass over v[0], v[s], ... v[7s].
void Pass8(int32_t* v, int s) {
    // Even inputs feed the even e and f terms, odd inputs the odd ones; outputs k and 7 - k are
    // then the sum and difference of the same pair.
    const int32_t d0 = v[0], d1 = v[s], d2 = v[2 * s], d3 = v[3 * s];
    const int32_t d4 = v[4 * s], d5 = v[5 * s], d6 = v[6 * s], d7 = v[7 * s];
    const int32_t e0 = d0 + d4;
    const int32_t e1 = -d3 + d5 - d7 - (d7 >> 1);
    const int32_t e2 = d0 - d4;
    const int32_t e3 = d1 + d7 - d3 - (d3 >> 1);
    const int32_t e4 = (d2 >> 1) - d6;
    const int32_t e5 = -d1 + d7 + d5 + (d5 >> 1);
    const int32_t e6 = d2 + (d6 >> 1);
    const int32_t e7 = d3 + d5 + d1 + (d1 >> 1);
    const int32_t f0 = e0 + e6;
    const int32_t f1 = e1 + (e7 >> 2);
    const int32_t f2 = e2 + e4;
    const int32_t f3 = e3 + (e5 >> 2);
    const int32_t f4 = e2 - e4;
    const int32_t f5 = (e3 >> 2) - e5;
    const int32_t f6 = e0 - e6;
    const int32_t f7 = e7 - (e1 >> 2);
    v[0] = f0 + f7;
    v[s] = f2 + f5;
    v[2 * s] = f4 + f3;
    v[3 * s] = f6 + f1;
    v[4 * s] = f6 - f1;
    v[5 * s] = f4 - f3;
    v[6 * s] = f2 - f5;
    v[7 * s] = f0 - f7;
}

}  // namespace

void InverseTransform4x4(const int32_t* coeffs, int16_t* out) {
    int32_t v[16];
    for (int i = 0; i < 16; ++i) v[i] = coeffs[i];
    // Rows go first because the halving shifts round, so swapping the passes could change low
    // bits. A lone coeffs[0] of 64 spreads to all 16 entries, each giving (64 + 32) >> 6 = 1.
    for (int row = 0; row < 4; ++row) Pass4(v + 4 * row, 1);
    for (int column = 0; column < 4; ++column) Pass4(v + column, 4);
    for (int i = 0; i < 16; ++i) out[i] = Saturate((v[i] + 32) >> 6);
}

void InverseTransform4x4Quad(const int32_t* coeffs, int16_t* out) {
    for (int block = 0; block < 4; ++block) InverseTransform4x4(coeffs + 16 * block, out + 16 * block);
}

void InverseTransform8x8(const int32_t* coeffs, int16_t* out) {
    // v is raster: v[8 * row + column] = coeffs[8 * column + row].
    int32_t v[64];
    for (int row = 0; row < 8; ++row) {
        // For example, coeffs[1] lands in v[8], which is row 1, column 0.
        for (int column = 0; column < 8; ++column) v[8 * row + column] = coeffs[8 * column + row];
    }
    for (int row = 0; row < 8; ++row) Pass8(v + 8 * row, 1);
    for (int column = 0; column < 8; ++column) Pass8(v + column, 8);
    for (int row = 0; row < 8; ++row) {
        // Rows start 16 samples apart, and the eight samples after each written row stay
        // untouched.
        for (int column = 0; column < 8; ++column) out[16 * row + column] = Saturate((v[8 * row + column] + 32) >> 6);
    }
}
