// Residual kernels: the plain build of the vector-shaped steps and the named kernels over the SSE2
// build. Forward transforms and quantiser rounding are the encoder's own; dequantisation, inverse
// transforms and scans repeat what a decoder does, bit for bit.
#include "transform_quant.h"

#include <algorithm>
#include <cstring>

// Quotient and remainder of a QP by 6, for 0 to 87: index 51 gives 8 here and 3 in QP_MOD_6. The
// kernels take the quotient as qp_div6, where it only changes shifts, and the remainder selects
// the factor record.
const uint8_t QP_DIV_6[88] = {
    0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  2,  3,  3,  3,  3,  3,  3,  4,  4,  4,  4,  4,  4,
    5,  5,  5,  5,  5,  5,  6,  6,  6,  6,  6,  6,  7,  7,  7,  7,  7,  7,  8,  8,  8,  8,  8,  8,  9,  9,  9,  9,  9,  9,
    10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 13, 14, 14, 14, 14};
const uint8_t QP_MOD_6[88] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5,
                              0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5,
                              0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3};

// Raster index (4 v + u) -> scan position.
const uint8_t AVCU_SNGL_SCAN4x4_T[16] = {0, 1, 5, 6, 2, 4, 7, 12, 3, 8, 11, 13, 9, 10, 14, 15};
// The field scan favours vertical frequencies: raster index 4 (v = 1, u = 0) is coded at position
// 1 and index 1 (v = 0, u = 1) at position 2, the reverse of the table above.
const uint8_t AVCU_FIELD_SCAN4x4_T[16] = {0, 2, 8, 12, 1, 5, 9, 13, 3, 6, 10, 14, 4, 7, 11, 15};
// Raster index (8 v + u) -> scan position.
const uint8_t AVCU_SNGL_SCAN8x8_T[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};
const uint8_t AVCU_FIELD_SCAN8x8_T[64] = {
    0,  3,  8,  15, 22, 30, 38, 52, 1,  4,  14, 21, 29, 37, 45, 53, 2,  7,  16, 23, 31, 39, 46, 58, 5,  9,  20, 28, 36, 44, 51, 59,
    6,  13, 24, 32, 40, 47, 54, 60, 10, 17, 25, 33, 41, 48, 55, 61, 11, 18, 26, 34, 42, 49, 56, 62, 12, 19, 27, 35, 43, 50, 57, 63};
const uint8_t enc_scan_chroma420[4] = {0, 1, 2, 3};
// Eight DC values, two wide and four high. The scan goes down before it goes right: index 2, the
// left value of the second row, has position 1, and index 1 has position 2.
const uint8_t enc_scan_chroma422[8] = {0, 2, 1, 5, 3, 6, 4, 7};

// Weights in 1/256 units, falling towards high frequencies; CalcMbSad8x8 shifts them out with >>
// 8. The table is not quite symmetric ([5][7] is 113, [7][5] is 112), so the [u][v] order matters.
const int16_t avcu_weight_cost_coeff8x8[8][8] = {
    {255, 226, 214, 194, 185, 170, 157, 128}, {226, 214, 214, 194, 185, 170, 157, 128},
    {214, 214, 194, 185, 185, 170, 157, 128}, {194, 194, 185, 185, 177, 170, 157, 120},
    {185, 185, 185, 177, 170, 163, 157, 120}, {170, 170, 170, 170, 163, 157, 120, 113},
    {157, 157, 157, 157, 157, 120, 113, 106}, {128, 128, 128, 120, 120, 112, 106, 97}};

namespace longg {
namespace {

// One forward 8-point pass over v[0], v[s], ... v[7s].
template <typename T>
void Forward8(T* v, int s) {
    // The pass works in place, so all eight inputs are read before the first store.
    const int32_t x0 = v[0], x1 = v[s], x2 = v[2 * s], x3 = v[3 * s];
    const int32_t x4 = v[4 * s], x5 = v[5 * s], x6 = v[6 * s], x7 = v[7 * s];
    const int32_t a0 = x0 + x7, a1 = x1 + x6, a2 = x2 + x5, a3 = x3 + x4;
    const int32_t b0 = x0 - x7, b1 = x1 - x6, b2 = x2 - x5, b3 = x3 - x4;
    const int32_t c0 = a0 + a3, c1 = a1 + a2, c2 = a0 - a3, c3 = a1 - a2;
    // Even outputs come from the sums a, odd ones from the differences b. A flat input of 1 gives
    // c0 = c1 = 4, so v[0] = 8 and the other outputs are 0.
    const int32_t d0 = b1 + b2 + (b0 + (b0 >> 1));
    const int32_t d1 = b0 - b3 - (b2 + (b2 >> 1));
    const int32_t d2 = b0 + b3 - (b1 + (b1 >> 1));
    const int32_t d3 = b1 - b2 + (b3 + (b3 >> 1));
    // Sums are formed in 32 bits and narrowed only on storing. With T = int16_t this agrees with
    // the 16-bit lanes of the SSE2 build as long as no sum leaves 16 bits.
    v[0] = static_cast<T>(c0 + c1);
    v[4 * s] = static_cast<T>(c0 - c1);
    v[2 * s] = static_cast<T>(c2 + (c3 >> 1));
    v[6 * s] = static_cast<T>((c2 >> 1) - c3);
    v[s] = static_cast<T>(d0 + (d3 >> 2));
    v[3 * s] = static_cast<T>(d1 + (d2 >> 2));
    v[5 * s] = static_cast<T>(d2 - (d1 >> 2));
    v[7 * s] = static_cast<T>((d0 >> 2) - d3);
}

void Fdct8x8C(const int16_t* residual, int32_t stride, int32_t* out) {
    int16_t t[64];
    for (int y = 0; y < 8; ++y) std::memcpy(t + 8 * y, residual + y * stride, 8 * sizeof(int16_t));
    for (int x = 0; x < 8; ++x) Forward8(t + x, 8);  // columns, 16 bits
    // Widening has to come before the row pass, since that pass can outgrow 16 bits: a flat
    // residual of 1023 is 8184 after the columns and 65472 after the rows.
    for (int i = 0; i < 64; ++i) out[i] = t[i];
    for (int v = 0; v < 8; ++v) Forward8(out + 8 * v, 1);  // rows, 32 bits
}

void QuantiseC(const int32_t* coeffs, int16_t* levels, int32_t count, int32_t qbits, const int32_t* mf,
               const int32_t* offsets) {
    for (int i = 0; i < count; ++i) {
        const int32_t w = coeffs[i];
        // The magnitude is quantised and the sign put back afterwards, so positive and negative
        // coefficients round alike; shifting a negative product would round it away from zero.
        // With w = -100, MF 13107, offset 10922 and qbits 15, 1321622 >> 15 = 40 and the level is
        // -40. The product is 64 bits wide because |w| x MF can pass 32 bits.
        const int64_t magnitude = ((static_cast<int64_t>(w < 0 ? -w : w) * (mf[i] & 0xFFFF)) + offsets[i]) >> qbits;
        const int64_t level = w < 0 ? -magnitude : magnitude;
        // Saturation rather than wrapping keeps the sign of an oversized level and matches the
        // saturating pack of the SSE2 build.
        levels[i] = static_cast<int16_t>(std::clamp<int64_t>(level, -32768, 32767));
    }
}

int32_t Saturate32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Y = Cf X Cf^T of a 4x4 block at `x` (row step `stride`), raster out.
void Forward4x4(const int16_t* x, int32_t stride, int32_t* out) {
    // Holds the column pass, four values per vertical frequency, for the row pass to finish. The
    // integer transform is not normalised: a flat residual of 1 gives out[0] = 16, and the scale
    // is left to the quantiser factors.
    int32_t t[16];
    for (int c = 0; c < 4; ++c) {  // columns: vertical frequencies
        const int32_t x0 = x[c], x1 = x[stride + c], x2 = x[2 * stride + c], x3 = x[3 * stride + c];
        const int32_t s03 = x0 + x3, s12 = x1 + x2, d03 = x0 - x3, d12 = x1 - x2;
        t[c] = s03 + s12;
        t[4 + c] = 2 * d03 + d12;
        t[8 + c] = s03 - s12;
        t[12 + c] = d03 - 2 * d12;
    }
    for (int v = 0; v < 4; ++v) {
        const int32_t* r = t + 4 * v;
        const int32_t s03 = r[0] + r[3], s12 = r[1] + r[2], d03 = r[0] - r[3], d12 = r[1] - r[2];
        out[4 * v] = s03 + s12;
        out[4 * v + 1] = 2 * d03 + d12;
        out[4 * v + 2] = s03 - s12;
        out[4 * v + 3] = d03 - 2 * d12;
    }
}

// The standard's inverse passes (4 and 8 points) over v[0], v[s], ...
void Inverse4(int32_t* v, int s) {
    // All four inputs are consumed into e0 to e3 before v is written, which is what lets the pass
    // run in place. The halvings drop low bits, so they must stay exactly where they are to match
    // a decoder.
    const int32_t e0 = v[0] + v[2 * s], e1 = v[0] - v[2 * s];
    const int32_t e2 = (v[s] >> 1) - v[3 * s], e3 = v[s] + (v[3 * s] >> 1);
    v[0] = e0 + e3;
    v[s] = e1 + e2;
    v[2 * s] = e1 - e2;
    v[3 * s] = e0 - e3;
}

void Inverse8(int32_t* v, int s) {
    // The even inputs build f0, f2, f4 and f6, the odd ones f1, f3, f5 and f7. The final step adds
    // and subtracts pairs, so mirrored outputs such as v[0] and v[7s] share f0 and f7.
    const int32_t d0 = v[0], d1 = v[s], d2 = v[2 * s], d3 = v[3 * s];
    const int32_t d4 = v[4 * s], d5 = v[5 * s], d6 = v[6 * s], d7 = v[7 * s];
    const int32_t e0 = d0 + d4, e2 = d0 - d4, e4 = (d2 >> 1) - d6, e6 = d2 + (d6 >> 1);
    const int32_t e1 = -d3 + d5 - d7 - (d7 >> 1);
    const int32_t e3 = d1 + d7 - d3 - (d3 >> 1);
    const int32_t e5 = -d1 + d7 + d5 + (d5 >> 1);
    const int32_t e7 = d3 + d5 + d1 + (d1 >> 1);
    const int32_t f0 = e0 + e6, f2 = e2 + e4, f4 = e2 - e4, f6 = e0 - e6;
    const int32_t f1 = e1 + (e7 >> 2), f3 = e3 + (e5 >> 2), f5 = (e3 >> 2) - e5, f7 = e7 - (e1 >> 2);
    v[0] = f0 + f7;
    v[s] = f2 + f5;
    v[2 * s] = f4 + f3;
    v[3 * s] = f6 + f1;
    v[4 * s] = f6 - f1;
    v[5 * s] = f4 - f3;
    v[6 * s] = f2 - f5;
    v[7 * s] = f0 - f7;
}

uint16_t AddClipped(uint16_t prediction, int32_t value, int32_t maximum) {
    // Adding 32 before the shift by 6 rounds to nearest while removing the gain of 64 left by the
    // two inverse passes. A prediction of 250 with value 640 gives 250 + 10 = 260, stored as 255
    // when maximum is 255.
    const int32_t r = static_cast<int32_t>(prediction) + ((value + 32) >> 6);
    return static_cast<uint16_t>(r < 0 ? 0 : (r > maximum ? maximum : r));
}

// Inverse 4x4 of raster coefficients added to the 4x4 area at `dst`.
void AddInverse4x4(uint16_t* dst, const int32_t* coeffs, int32_t stride, int32_t maximum) {
    int32_t v[16];
    // The passes work in place, so they run on a copy and leave the caller's coefficients intact.
    std::memcpy(v, coeffs, sizeof(v));
    // Rows go before columns, as in the standard. Because the halvings truncate, the other order
    // could give samples that differ from a decoder's.
    for (int row = 0; row < 4; ++row) Inverse4(v + 4 * row, 1);
    for (int column = 0; column < 4; ++column) Inverse4(v + column, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) dst[y * stride + x] = AddClipped(dst[y * stride + x], v[4 * y + x], maximum);
    }
}

// Sample offsets of a luma block inside the macroblock: bits 0 and 2 of the index give x, bits 1
// and 3 give y. Block 6 is at x = 8, y = 4.
int BlockX(int block) { return 8 * ((block >> 2) & 1) + 4 * (block & 1); }
int BlockY(int block) { return 8 * (block >> 3) + 4 * ((block >> 1) & 1); }

// Entries below first are left as they are. Chroma passes 1, because its DC values are dequantised
// separately and written to entry 0 later.
void Dequantise4x4Block(const int16_t* levels, int32_t* coeffs, const int32_t* scale, int32_t qp_div6, int first) {
    for (int i = first; i < 16; ++i) coeffs[i] = Dequantise4x4(levels[i], scale[i] & 0xFFFF, qp_div6);
}

bool AllZero(const int16_t* levels, int count) {
    for (int i = 0; i < count; ++i) {
        if (levels[i]) return false;
    }
    return true;
}

int32_t QuantDequant8x8(const TransformKernels& k, int32_t* coeffs, int16_t* levels, int32_t qp_div6,
                        const AvcuQuantRecord* quant, const int32_t* offsets) {
    // coeffs is input and output: the quantiser must read the transform values before the next
    // loop replaces them with dequantised ones. The shift starts at 16 here, against 15 for 4x4
    // blocks.
    k.quantise(coeffs, levels, 64, 16 + qp_div6, quant->forward, offsets);
    for (int i = 0; i < 64; ++i) coeffs[i] = Dequantise8x8(levels[i], quant->inverse[i] & 0xFFFF, qp_div6);
    return AllZero(levels, 64) ? 1 : 0;
}

// Gives the outputs of a block without levels directly. Both arrays are cleared, so no values from
// an earlier block remain for the scan or the inverse transform, and the result 1 has the same
// meaning as in QuantDequant8x8.
int32_t ZeroBlock8x8(int32_t* coeffs, int16_t* levels) {
    std::memset(coeffs, 0, 64 * sizeof(int32_t));
    std::memset(levels, 0, 64 * sizeof(int16_t));
    return 1;
}

void FillRecord(ResidualBlock* record, int32_t category, int32_t max_count, const int16_t* levels, const uint8_t* scan,
                int first, int count) {
    record->category = category;
    record->max_count = max_count;
    record->nonzero = 0;
    // The whole array is cleared, so positions past count and past max_count read as 0 for short
    // blocks.
    std::memset(record->levels, 0, sizeof(record->levels));
    for (int i = 0; i < count; ++i) {
        // Drops positions before first and moves the rest down. With first = 1 the DC entry is
        // neither stored nor counted, and scan position 5 lands in levels[4].
        if (scan[i] < first) continue;
        record->levels[scan[i] - first] = levels[i];
        if (levels[i]) ++record->nonzero;
    }
}

// The chroma DC transform of a two-wide array (2x2, or 2 wide by 4 high); its matrices are
// symmetric, so the inverse is the same transform.
void ChromaDcHadamard(const int32_t* in, int32_t* out, bool is422) {
    // Row sums and differences, kept apart from out for the second pass. Applied twice, the
    // transform multiplies by 4 for the 2x2 array and by 8 for the 2 by 4 one. For 4:2:0 only four
    // entries of in are read and four of out written.
    int32_t t[8];
    for (int r = 0; r < (is422 ? 4 : 2); ++r) {
        t[2 * r] = in[2 * r] + in[2 * r + 1];
        t[2 * r + 1] = in[2 * r] - in[2 * r + 1];
    }
    if (!is422) {
        out[0] = t[0] + t[2];
        out[1] = t[1] + t[3];
        out[2] = t[0] - t[2];
        out[3] = t[1] - t[3];
        return;
    }
    for (int col = 0; col < 2; ++col) {
        const int32_t a = t[col], b = t[2 + col], c = t[4 + col], d = t[6 + col];
        out[col] = a + b + c + d;
        out[2 + col] = a + b - c - d;
        out[4 + col] = a - b - c + d;
        out[6 + col] = a - b + c - d;
    }
}

}  // namespace

int32_t Dequantise4x4(int32_t level, int32_t scale, int32_t qp_div6) {
    const int64_t product = static_cast<int64_t>(level) * scale;
    // Each step of qp_div6 doubles the result; 4 is the point where no shift is left. Level 3 with
    // scale 160 gives 960 at qp_div6 = 5, and (480 + 8) >> 4 = 30 at 0. Multiplying by a power of
    // two instead of shifting left keeps negative levels well defined.
    if (qp_div6 >= 4) return Saturate32(product * (int64_t{1} << (qp_div6 - 4)));
    return Saturate32((product + (int64_t{1} << (3 - qp_div6))) >> (4 - qp_div6));
}

int32_t Dequantise8x8(int32_t level, int32_t scale, int32_t qp_div6) {
    const int64_t product = static_cast<int64_t>(level) * scale;
    // Same scheme as the 4x4 rule, but the shift vanishes at 6. Level 3 with scale 320 at qp_div6
    // = 2 gives (960 + 8) >> 4 = 60.
    if (qp_div6 >= 6) return Saturate32(product * (int64_t{1} << (qp_div6 - 6)));
    return Saturate32((product + (int64_t{1} << (5 - qp_div6))) >> (6 - qp_div6));
}

int32_t CalcMbSad8x8(const TransformKernels& kernels, const int16_t* differences, int32_t* cost_out) {
    int32_t total = 0;
    for (int q = 0; q < 4; ++q) {
        int32_t y[64];
        // Bit 1 of q selects the lower half and bit 0 the right half of the 16-wide area, so q = 3
        // starts at sample 136.
        kernels.fdct8x8(differences + 8 * 16 * (q >> 1) + 8 * (q & 1), 16, y);
        int32_t sum = 0;
        for (int v = 0; v < 8; ++v) {
            // y is stored by v then u while the weights are indexed by u then v. The DC term is
            // included, so a flat difference also counts as activity.
            for (int u = 0; u < 8; ++u) sum += (y[8 * v + u] < 0 ? -y[8 * v + u] : y[8 * v + u]) * avcu_weight_cost_coeff8x8[u][v];
        }
        // Each quadrant is rounded by itself before it is added. Differences of 1 everywhere give
        // y[0] = 64 and 64 x 255 = 16320, hence 64 per quadrant, 256 in total and class 2.
        total += (sum + 128) >> 8;
    }
    *cost_out = total;
    // The class grows by one for each 128 of the total and stops at 95, reached at 12160. The
    // total handed out through cost_out is not capped.
    return std::min(total >> 7, 95);
}

const TransformKernels kTransformKernelsC = {"plain", Fdct8x8C, QuantiseC};

}  // namespace longg

using longg::kTransformKernelsSse2;

void avcu_sub_dct_quant_and_dequant_luma4x4(int32_t* coeffs, const uint16_t* source, const uint16_t* prediction,
                                            int16_t* levels, int32_t qp_div6, const AvcuQuantRecord* quant,
                                            const int32_t* offsets, int32_t stride, int32_t block) {
    // Source and prediction share one stride, so one offset serves both: block 6 at stride 16
    // starts at 72.
    const int32_t at = longg::BlockY(block) * stride + longg::BlockX(block);
    int16_t residual[16];
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) residual[4 * y + x] = static_cast<int16_t>(source[at + y * stride + x] - prediction[at + y * stride + x]);
    }
    int32_t* c = coeffs + 16 * block;
    int16_t* l = levels + 16 * block;
    longg::Forward4x4(residual, 4, c);
    // The block's coefficients stay in c throughout: transform, quantise, then overwrite with
    // dequantised values. Swapping the last two steps would quantise the wrong data.
    kTransformKernelsSse2.quantise(c, l, 16, 15 + qp_div6, quant->forward, offsets);
    longg::Dequantise4x4Block(l, c, quant->inverse, qp_div6, 0);
}

void avcu_dct_quant_and_dequant_luma4x4(int32_t* coeffs, const int16_t* residual, int16_t* levels, int32_t qp_div6,
                                        const AvcuQuantRecord* quant, const int32_t* offsets) {
    for (int b = 0; b < 16; ++b) {
        int32_t* c = coeffs + 16 * b;
        // Blocks are spread over the 16-wide residual but follow one another in coeffs and levels:
        // block 6 reads from sample 72 and writes from entry 96.
        longg::Forward4x4(residual + 16 * longg::BlockY(b) + longg::BlockX(b), 16, c);
        kTransformKernelsSse2.quantise(c, levels + 16 * b, 16, 15 + qp_div6, quant->forward, offsets);
        longg::Dequantise4x4Block(levels + 16 * b, c, quant->inverse, qp_div6, 0);
    }
}

int32_t avcu_dct_quant_and_dequant_8x8(int32_t* coeffs, const int16_t* residual, int16_t* levels, int32_t qp_div6,
                                       const AvcuQuantRecord* quant, const int32_t* offsets, int32_t stride) {
    bool zero = true;
    // Stops after the first row that holds a non-zero sample, so a busy block costs little here.
    for (int y = 0; y < 8 && zero; ++y) {
        for (int x = 0; x < 8; ++x) zero = zero && residual[y * stride + x] == 0;
    }
    if (zero) return longg::ZeroBlock8x8(coeffs, levels);
    // The transform overwrites coeffs, which QuantDequant8x8 then reads and replaces with
    // dequantised values. The result can still be 1 for a non-zero residual, when every
    // coefficient quantises to 0.
    kTransformKernelsSse2.fdct8x8(residual, stride, coeffs);
    return longg::QuantDequant8x8(kTransformKernelsSse2, coeffs, levels, qp_div6, quant, offsets);
}

int32_t avcu_sub_dct_quant_and_dequant_8x8(int32_t* coeffs, const uint16_t* source, const uint16_t* prediction,
                                           int16_t* levels, int32_t qp_div6, const AvcuQuantRecord* quant,
                                           const int32_t* offsets, int32_t stride) {
    int16_t residual[64];
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) residual[8 * y + x] = static_cast<int16_t>(source[y * stride + x] - prediction[y * stride + x]);
    }
    // The differences were packed into rows of 8, so the step passed on is 8 and not the picture's
    // stride.
    return avcu_dct_quant_and_dequant_8x8(coeffs, residual, levels, qp_div6, quant, offsets, 8);
}

void avcu_dct_quant_and_dequant_chroma4x4(int32_t* coeffs, const int16_t* residual, int16_t* levels,
                                          int32_t qp_div6_ac, int32_t qp_div6_dc, const AvcuQuantRecord* quant_ac,
                                          const AvcuQuantRecord* quant_dc, const int32_t* offsets, int32_t dc_offset,
                                          int32_t is422) {
    const int blocks = is422 ? 8 : 4;
    int32_t dc[8];
    for (int b = 0; b < blocks; ++b) {
        int32_t* c = coeffs + 16 * b;
        // Blocks are in raster order, two per row, unlike the luma index order: b = 5 is the right
        // block of the third row and starts at sample 8 x 4 x 2 + 4 = 68.
        longg::Forward4x4(residual + 8 * 4 * (b >> 1) + 4 * (b & 1), 8, c);
        dc[b] = c[0];
        // The quantiser handles all 16 entries, so it also writes a level for position 0 by the AC
        // rule. That level is temporary; the DC loop below replaces it.
        longg::kTransformKernelsSse2.quantise(c, levels + 16 * b, 16, 15 + qp_div6_ac, quant_ac->forward, offsets);
        // Starting at 1 leaves the raw transform DC in c[0]; it becomes a dequantised value only
        // in the last step of the function.
        longg::Dequantise4x4Block(levels + 16 * b, c, quant_ac->inverse, qp_div6_ac, 1);
    }
    // DC: Hadamard of the two-wide array (rows of 2), quantised with MF and offset of position 0.
    int32_t f[8];
    longg::ChromaDcHadamard(dc, f, is422);
    const int32_t mf = quant_dc->forward[0] & 0xFFFF;
    int16_t dc_levels[8] = {};
    for (int k = 0; k < blocks; ++k) {
        const int32_t w = f[k];
        // Same sign and rounding scheme as the AC quantiser, with one more bit of shift and a
        // single factor and offset for all the DC values.
        const int64_t m = ((static_cast<int64_t>(w < 0 ? -w : w) * mf) + dc_offset) >> (16 + qp_div6_dc);
        dc_levels[k] = static_cast<int16_t>(std::clamp<int64_t>(w < 0 ? -m : m, -32768, 32767));
        levels[16 * k] = dc_levels[k];
    }
    // Dequantised DC: the same (symmetric) Hadamard, then the format's DC scaling.
    int32_t c[8];
    // Widens the levels for the transform. For 4:2:0 the last four are 0 from the initialiser and
    // are not used.
    const int32_t dc_in[8] = {dc_levels[0], dc_levels[1], dc_levels[2], dc_levels[3],
                              dc_levels[4], dc_levels[5], dc_levels[6], dc_levels[7]};
    longg::ChromaDcHadamard(dc_in, c, is422);
    if (is422) {
        const int64_t scale = quant_dc->inverse[0] & 0xFFFF;
        for (int k = 0; k < 8; ++k) {
            const int64_t p = c[k] * scale;
            // Rounded scaling with the shift vanishing at 6, as in the 8x8 rule: a transformed
            // value of 10 with scale 160 at qp_div6_dc = 2 gives (1600 + 8) >> 4 = 100.
            coeffs[16 * k] = longg::Saturate32(qp_div6_dc >= 6 ? p * (int64_t{1} << (qp_div6_dc - 6))
                                                                : (p + (int64_t{1} << (5 - qp_div6_dc))) >> (6 - qp_div6_dc));
        }
    } else {
        const int64_t scale = quant_dc->inverse[0] & 0xFFFF;
        // The 4:2:0 rule scales up first and then drops 5 bits without rounding: 1 x 176 at
        // qp_div6_dc = 0 gives 176 >> 5 = 5. Adding a rounding term would break the match with a
        // decoder.
        for (int k = 0; k < 4; ++k) coeffs[16 * k] = longg::Saturate32(((c[k] * scale) * (int64_t{1} << qp_div6_dc)) >> 5);
    }
}

void avcu_add4x4_idct(uint16_t* picture, const int32_t* coeffs, int32_t stride, int32_t block, int32_t bit_depth) {
    // picture points at the macroblock's first sample and must already hold the prediction, which
    // is replaced by the reconstruction. The clip limit is the largest sample value, 1023 for 10
    // bits.
    longg::AddInverse4x4(picture + longg::BlockY(block) * stride + longg::BlockX(block), coeffs + 16 * block, stride,
                         (1 << bit_depth) - 1);
}

void avcu_add8x8_idct(uint16_t* picture, const int32_t* coeffs, int32_t stride, int32_t bit_depth) {
    int32_t v[64];
    std::memcpy(v, coeffs, sizeof(v));
    // Rows first, then columns on the copy, for the same truncation reason as in the 4x4 case.
    for (int row = 0; row < 8; ++row) longg::Inverse8(v + 8 * row, 1);
    for (int column = 0; column < 8; ++column) longg::Inverse8(v + column, 8);
    const int32_t maximum = (1 << bit_depth) - 1;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) picture[y * stride + x] = longg::AddClipped(picture[y * stride + x], v[8 * y + x], maximum);
    }
}

int32_t avcu_scan_luma4x4_and_add4x4_idct(const int32_t* coeffs, const int16_t* levels, ResidualBlock* records,
                                          uint16_t* picture, int32_t field, int32_t stride, int32_t bit_depth,
                                          uint32_t* nonzero_set) {
    const uint8_t* scan = field ? AVCU_FIELD_SCAN4x4_T : AVCU_SNGL_SCAN4x4_T;
    int32_t pattern = 0;
    for (int b = 0; b < 16; ++b) {
        // Records keep the block index order, and each takes its 16 levels from the raster layout
        // into scan order.
        longg::FillRecord(&records[b], 2, 16, levels + 16 * b, scan, 0, 16);
        if (records[b].nonzero) {
            // One pattern bit covers four consecutive blocks, which form one 8x8 quadrant: block 6
            // sets bit 1 here and bit 6 of nonzero_set. The latter is only ever ORed into, so the
            // caller must initialise it.
            pattern |= 1 << (b >> 2);
            *nonzero_set |= 1u << b;
        }
    }
    // Blocks without levels need no test: their dequantised coefficients are 0, and (0 + 32) >> 6
    // adds nothing to the prediction.
    for (int b = 0; b < 16; ++b) avcu_add4x4_idct(picture, coeffs, stride, b, bit_depth);
    return pattern;
}

void avcu_scan_chroma4x4_and_add4x4_idct(const int32_t* coeffs, const int16_t* levels, ResidualBlock* records,
                                         uint16_t* picture, int32_t field, int32_t stride, uint8_t* cbp_chroma,
                                         int32_t is422) {
    const int blocks = is422 ? 8 : 4;
    const uint8_t* scan = field ? AVCU_FIELD_SCAN4x4_T : AVCU_SNGL_SCAN4x4_T;
    const uint8_t* dc_scan = is422 ? enc_scan_chroma422 : enc_scan_chroma420;
    int16_t dc[8];
    // The DC levels sit in entry 0 of each block and are gathered into one array for their own
    // record and scan.
    for (int k = 0; k < blocks; ++k) dc[k] = levels[16 * k];
    longg::FillRecord(&records[0], 3, blocks, dc, dc_scan, 0, blocks);
    uint8_t cbp = records[0].nonzero ? 1 : 0;
    for (int b = 0; b < blocks; ++b) {
        // Skips the DC entry, so a block with only a DC level has nonzero = 0 and does not raise
        // the pattern to 2.
        longg::FillRecord(&records[1 + b], 4, 15, levels + 16 * b, scan, 1, 16);
        if (records[1 + b].nonzero) cbp = 2;
    }
    *cbp_chroma = std::max(*cbp_chroma, cbp);
    // The sample range follows the chroma format: 10 bits for 4:2:2 and 8 bits for 4:2:0. A caller
    // with another pairing would get wrong clipping.
    const int32_t maximum = is422 ? 1023 : 255;
    // Runs for every block whatever cbp is, since a block without AC levels can still carry a
    // dequantised DC value.
    for (int b = 0; b < blocks; ++b) {
        longg::AddInverse4x4(picture + 4 * (b >> 1) * stride + 4 * (b & 1), coeffs + 16 * b, stride, maximum);
    }
}

int32_t avcu_calc_mb_sad_8x8(const int16_t* differences, int32_t* cost_out) {
    return longg::CalcMbSad8x8(kTransformKernelsSse2, differences, cost_out);
}
