// Plain forms of the transform and quantisation kernels.
#include <algorithm>
#include <cstdlib>

#include "kernels/transform_kernels.h"

namespace {

// One forward 8x8 pass over x[0..7] (stride `step`), in place.
template <typename T>
void Forward8(T* x, int step) {
    // All eight inputs are folded into sums and differences before the first write, which is what
    // makes the in-place update possible. The sums feed the even outputs, the differences the odd
    // ones.
    const T a0 = x[0] + x[7 * step], a1 = x[step] + x[6 * step], a2 = x[2 * step] + x[5 * step],
            a3 = x[3 * step] + x[4 * step];
    const T a4 = x[0] - x[7 * step], a5 = x[step] - x[6 * step], a6 = x[2 * step] - x[5 * step],
            a7 = x[3 * step] - x[4 * step];
    const T b0 = a0 + a3, b1 = a1 + a2, b2 = a0 - a3, b3 = a1 - a2;
    const T b4 = a5 + a6 + (a4 >> 1) + a4;
    const T b5 = a4 - a7 - ((a6 >> 1) + a6);
    const T b6 = a4 + a7 - ((a5 >> 1) + a5);
    const T b7 = a5 - a6 + (a7 >> 1) + a7;
    // There is no normalisation: eight equal inputs r give x[0] = 8r and zeros elsewhere, so a
    // flat 8x8 residual r ends as a DC of 64r after both passes.
    x[0] = b0 + b1;
    x[4 * step] = b0 - b1;
    x[2 * step] = b2 + (b3 >> 1);
    x[6 * step] = (b2 >> 1) - b3;
    x[step] = b4 + (b7 >> 2);
    x[3 * step] = b5 + (b6 >> 2);
    x[5 * step] = b6 - (b5 >> 2);
    x[7 * step] = (b4 >> 2) - b7;
}

// One inverse 8x8 pass, in place.
void Inverse8(int32_t* d, int step) {
    const int32_t d0 = d[0], d1 = d[step], d2 = d[2 * step], d3 = d[3 * step], d4 = d[4 * step], d5 = d[5 * step],
                  d6 = d[6 * step], d7 = d[7 * step];
    // The even inputs form e0, e2, e4, e6 and the odd ones e1, e3, e5, e7. The right shifts round
    // towards minus infinity, so they can't be regrouped or replaced by divisions without changing
    // results.
    const int32_t e0 = d0 + d4, e1 = -d3 + d5 - d7 - (d7 >> 1), e2 = d0 - d4, e3 = d1 + d7 - d3 - (d3 >> 1);
    const int32_t e4 = (d2 >> 1) - d6, e5 = -d1 + d7 + d5 + (d5 >> 1), e6 = d2 + (d6 >> 1), e7 = d3 + d5 + d1 + (d1 >> 1);
    const int32_t f0 = e0 + e6, f1 = e1 + (e7 >> 2), f2 = e2 + e4, f3 = e3 + (e5 >> 2), f4 = e2 - e4,
                  f5 = (e3 >> 2) - e5, f6 = e0 - e6, f7 = e7 - (e1 >> 2);
    // With only d[0] = 64 every output is 64; after both passes the caller's (64 + 32) >> 6 adds 1
    // to each sample.
    d[0] = f0 + f7;
    d[step] = f2 + f5;
    d[2 * step] = f4 + f3;
    d[3 * step] = f6 + f1;
    d[4 * step] = f6 - f1;
    d[5 * step] = f4 - f3;
    d[6 * step] = f2 - f5;
    d[7 * step] = f0 - f7;
}

void Forward4(int32_t* x, int step) {
    const int32_t s03 = x[0] + x[3 * step], d03 = x[0] - x[3 * step], s12 = x[step] + x[2 * step],
                  d12 = x[step] - x[2 * step];
    // The rows of this transform are (1, 1, 1, 1), (2, 1, -1, -2), (1, -1, -1, 1) and (1, -2, 2,
    // -1); a flat 4x4 residual r therefore gives a DC of 16r after both passes.
    x[0] = s03 + s12;
    x[step] = 2 * d03 + d12;
    x[2 * step] = s03 - s12;
    x[3 * step] = d03 - 2 * d12;
}

void Inverse4(int32_t* d, int step) {
    const int32_t e0 = d[0] + d[2 * step], e1 = d[0] - d[2 * step], e2 = (d[step] >> 1) - d[3 * step],
                  e3 = d[step] + (d[3 * step] >> 1);
    d[0] = e0 + e3;
    d[step] = e1 + e2;
    d[2 * step] = e1 - e2;
    d[3 * step] = e0 - e3;
}

inline int16_t Quantise(int32_t c, int32_t factor, int32_t offset, int32_t shift) {
    // Rounding works on the magnitude so that c and -c get opposite levels; shifting a negative
    // value would round the other way. For c = -100, factor 13107, offset 21845 and shift 16,
    // 1332545 >> 16 is 20 and the level is -20; without the offset it would be -19. The product is
    // 64-bit because it can exceed 32 bits.
    const int64_t magnitude = (static_cast<int64_t>(std::abs(c)) * factor + offset) >> shift;
    const int32_t level = static_cast<int32_t>(std::min<int64_t>(magnitude, 32767));
    return static_cast<int16_t>(c < 0 ? -level : level);
}

// (l·D) << (per - bias) or (l·D + 2^(bias - 1 - per)) >> (bias - per), in 32 bits as the vector
// members compute it (no overflow for class factors and levels of 10-bit residuals).
inline int32_t Dequantise(int32_t level, int32_t factor, int32_t per, int32_t bias) {
    const uint32_t product = static_cast<uint32_t>(level) * static_cast<uint32_t>(factor);
    // This branch also keeps the shift counts below from going negative.
    if (per >= bias) return static_cast<int32_t>(product << (per - bias));
    // The cast back to signed comes before the right shift, so negative products keep their sign.
    // With level 3, factor 160, per 4 and bias 6, (480 + 2) >> 2 gives 120.
    return static_cast<int32_t>(product + (1u << (bias - 1 - per))) >> (bias - per);
}


inline uint16_t Clip10(int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 1023)); }

int ChromaRows(int32_t is422) { return is422 ? 16 : 8; }

// Residual of chroma block b (component-major) of an area with 8-sample rows, then its forward
// 4x4 transform, entry 4u + v.
template <typename Sample>
void ChromaBlockDct(int32_t* out, const Sample* source, const Sample* prediction, int b, int32_t is422) {
    const int perComponent = is422 ? 8 : 4;
    const int component = b / perComponent, local = b % perComponent;
    // In 4:2:2, block 11 is local block 3 of the second component: row 16 + 4 = 20, column 4.
    const int row0 = component * ChromaRows(is422) + 4 * (local / 2), col0 = 4 * (local % 2);
    int32_t r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = static_cast<int32_t>(source[8 * (row0 + i) + col0 + j]) - prediction[8 * (row0 + i) + col0 + j];
    for (int j = 0; j < 4; ++j) Forward4(&r[0][j], 4);
    for (int v = 0; v < 4; ++v) Forward4(&r[v][0], 1);
    // r is indexed [vertical][horizontal] and out takes the horizontal frequency first, so this
    // copy transposes.
    for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 4; ++v) out[4 * u + v] = r[v][u];
}

// The 2x2 chroma DC transform of c0..c3 (block order); also its own inverse.
void Dc2x2(const int32_t* c, int32_t* f) {
    // Applying this twice gives 4 times the input, not the input; the quantisation and
    // dequantisation shifts absorb that gain.
    f[0] = c[0] + c[1] + c[2] + c[3];
    f[1] = c[0] - c[1] + c[2] - c[3];
    f[2] = c[0] + c[1] - c[2] - c[3];
    f[3] = c[0] - c[1] - c[2] + c[3];
}

// The 2x4 chroma DC transform f[2v + h] = sum H4[v][r] H2[h][col] c[2r + col]; H4 and H2 are
// symmetric, so it is also its own inverse c = H4^T f H2.
void Dc2x4(const int32_t* c, int32_t* f) {
    // The rows are ordered by number of sign changes, 0 to 3, so v is a vertical frequency. A
    // round trip through this transform has a gain of 8.
    static constexpr int kH4[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    static constexpr int kH2[2][2] = {{1, 1}, {1, -1}};
    for (int v = 0; v < 4; ++v) {
        for (int h = 0; h < 2; ++h) {
            int32_t sum = 0;
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 2; ++col) sum += kH4[v][r] * kH2[h][col] * c[2 * r + col];
            f[2 * v + h] = sum;
        }
    }
}

}  // namespace

void pass1_sub8x8_dct_C(int16_t* levels, const uint8_t* source, const uint8_t* prediction) {
    for (int b = 0; b < 4; ++b) {
        const int y0 = 8 * (b / 2), x0 = 8 * (b % 2);
        int32_t r[8][8];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
                r[i][j] = static_cast<int32_t>(source[32 * (y0 + i) + x0 + j]) - prediction[16 * (y0 + i) + x0 + j];
        for (int j = 0; j < 8; ++j) Forward8(&r[0][j], 8);
        for (int v = 0; v < 8; ++v) Forward8(&r[v][0], 1);
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v) levels[64 * b + 8 * u + v] = static_cast<int16_t>(r[v][u]);
    }
}

void pass1_quant_8x8_C(int16_t* levels, int32_t per, const int32_t* factors, const int32_t* offsets) {
    // All four blocks share one 64-entry table. Quartering the offset fits a shift two bits
    // shorter than the coding pass's per + 16: at per 0, 21845 of 65536 becomes 5461 of 16384,
    // still a third of a step.
    for (int k = 0; k < 4 * 64; ++k)
        levels[k] = Quantise(levels[k], factors[k % 64], offsets[k % 64] >> 2, per + 14);
}

void pass1_sub4x4_dct_and_quant_C(int16_t* levels, const uint8_t* source, const uint8_t* prediction, int16_t* dc,
                                  int32_t per, const int32_t* factors, const int32_t* offsets, int32_t is422) {
    for (int b = 0; b < (is422 ? 16 : 8); ++b) {
        int32_t c[16];
        ChromaBlockDct(c, source, prediction, b, is422);
        // The DC is saved unquantised for the separate DC transform, which must run after this.
        // Entry 0 of the block is still quantised below, but the AC emptiness test skips it.
        dc[b] = static_cast<int16_t>(c[0]);
        for (int k = 0; k < 16; ++k) levels[16 * b + k] = Quantise(c[k], factors[k], offsets[k] >> 2, per + 13);
    }
}

void pass1_DCTransAndQuant420_C(int16_t* dc, int32_t per, int32_t factor, int32_t offset) {
    for (int component = 0; component < 2; ++component) {
        int32_t c[4], f[4];
        for (int k = 0; k < 4; ++k) c[k] = dc[4 * component + k];
        Dc2x2(c, f);
        // The dc array is input and output: coefficients are replaced by levels. Halving the
        // offset suits one scaled for a shift of per + 15, since the shift here is per + 14.
        for (int k = 0; k < 4; ++k) dc[4 * component + k] = Quantise(f[k], factor, offset >> 1, per + 14);
    }
}

void pass1_DCTransAndQuant422_C(int16_t* dc, int32_t per, int32_t factor, int32_t offset) {
    for (int component = 0; component < 2; ++component) {
        int32_t c[8], f[8];
        // Each component occupies eight consecutive entries here, against four in the 4:2:0 form,
        // matching the block numbering that filled dc.
        for (int k = 0; k < 8; ++k) c[k] = dc[8 * component + k];
        Dc2x4(c, f);
        for (int k = 0; k < 8; ++k) dc[8 * component + k] = Quantise(f[k], factor, offset >> 1, per + 14);
    }
}

void pass2_sub8x8_dct_C(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction) {
    int32_t r[8][8];  // [row][column]
    // Here the source has 16 samples per row and the prediction 32, the reverse of the analysis
    // pass.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) r[i][j] = static_cast<int32_t>(source[16 * i + j]) - prediction[32 * i + j];
    for (int j = 0; j < 8; ++j) Forward8(&r[0][j], 8);  // columns: vertical frequencies
    for (int v = 0; v < 8; ++v) Forward8(&r[v][0], 1);  // rows: horizontal frequencies
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) coefficients[8 * u + v] = r[v][u];
}

void pass2_quant_and_dequant_8x8_C(int32_t* coefficients, int16_t* levels, int32_t per, const int32_t* matrix,
                                   const int32_t* offsets) {
    for (int k = 0; k < 64; ++k) {
        // The first 64 entries of matrix are quantisation factors, the next 64 dequantisation
        // factors. The level must be taken first, because the next line overwrites the coefficient
        // with the value rebuilt from the stored, clamped level.
        levels[k] = Quantise(coefficients[k], matrix[k], offsets[k], per + 16);
        coefficients[k] = Dequantise(levels[k], matrix[64 + k], per, 6);
    }
}

uint8_t pass2_sub_dct_quant_and_dequant_8x8_C(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction,
                                              int16_t* levels, int32_t per, const int32_t* matrix,
                                              const int32_t* offsets) {
    pass2_sub8x8_dct_C(coefficients, source, prediction);
    pass2_quant_and_dequant_8x8_C(coefficients, levels, per, matrix, offsets);
    // The answer has the same sense as MacroblockLevels::zero_block_flags: 1 means that no level
    // survived.
    return std::all_of(levels, levels + 64, [](int16_t l) { return l == 0; }) ? 1 : 0;
}

void pass2_add8x8_idct_C(uint16_t* block, const int32_t* coefficients) {
    int32_t d[8][8];  // [row = vertical][column = horizontal]
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) d[v][u] = coefficients[8 * u + v];
    // Rows go before columns as in AddIdct8x8; the truncating shifts inside the passes make the
    // order matter for exact results.
    for (int i = 0; i < 8; ++i) Inverse8(&d[i][0], 1);
    for (int j = 0; j < 8; ++j) Inverse8(&d[0][j], 8);
    // On entry block holds the prediction, and the residual is added onto it. The + 32 rounds the
    // division by 64 that removes the transform gain.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) block[32 * i + j] = Clip10(block[32 * i + j] + ((d[i][j] + 32) >> 6));
}

void pass2_sub4x4_dct_C(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction, int32_t* dc,
                        int32_t is422) {
    for (int b = 0; b < (is422 ? 16 : 8); ++b) {
        ChromaBlockDct(coefficients + 16 * b, source, prediction, b, is422);
        // This copy has to be taken before pass2_quant_and_dequant_4x4_C, which overwrites every
        // coefficient, entry 0 included.
        dc[b] = coefficients[16 * b];
    }
}

void pass2_quant_and_dequant_4x4_C(int32_t* coefficients, int16_t* levels, int32_t per, const int32_t* matrix,
                                   const int32_t* offsets, int32_t is422) {
    const int blocks = is422 ? 16 : 8;
    for (int b = 0; b < blocks; ++b) {
        for (int k = 0; k < 16; ++k) {
            int32_t& c = coefficients[16 * b + k];
            int16_t& l = levels[16 * b + k];
            // Entry 0 goes through the AC path as well, but its dequantised value is not used:
            // pass2_add4x4_idct_C replaces it with the one from the DC path.
            l = Quantise(c, matrix[k], offsets[k], per + 15);
            c = Dequantise(l, matrix[16 + k], per, 4);
        }
    }
}

void pass2_DCTransAndQuant420_C(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant,
                                int32_t offset) {
    // The cap takes effect for per above 15 and keeps the shift the same as in Pass2Dc420.
    const int32_t shift = std::min(per + 16, 31);
    for (int component = 0; component < 2; ++component) {
        int32_t* c = dc + 4 * component;
        int32_t f[4], l[4], x[4];
        Dc2x2(c, f);
        // l keeps the clamped level in 32 bits for the inverse transform, so the reconstruction
        // starts from exactly what is stored in levels.
        for (int k = 0; k < 4; ++k) l[k] = levels[4 * component + k] = Quantise(f[k], factor, offset, shift);
        Dc2x2(l, x);
        // Unsigned arithmetic lets the product and left shift wrap without undefined behaviour;
        // the signed >> 5 then drops the fraction without rounding. At per 0, x = 4 and dequant =
        // 160 give 640 >> 5 = 20. dc now holds the values that the inverse 4x4 step takes as
        // dcDequantised.
        for (int k = 0; k < 4; ++k)
            c[k] = static_cast<int32_t>((static_cast<uint32_t>(x[k]) * static_cast<uint32_t>(dequant)) << per) >> 5;
    }
}

void pass2_DCTransAndQuant422_C(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant,
                                int32_t offset) {
    const int32_t shift = std::min(per + 16, 31);
    for (int component = 0; component < 2; ++component) {
        int32_t* c = dc + 8 * component;
        int32_t f[8], l[8], x[8];
        Dc2x4(c, f);
        for (int k = 0; k < 8; ++k) l[k] = levels[8 * component + k] = Quantise(f[k], factor, offset, shift);
        Dc2x4(l, x);
        // Unlike the 4:2:0 form this rounds, and it shifts by one bit more: x = 4 and dequant =
        // 160 at per 0 give (640 + 32) >> 6 = 10. The 2x4 round trip has twice the gain of the 2x2
        // one.
        for (int k = 0; k < 8; ++k) c[k] = Dequantise(x[k], dequant, per, 6);
    }
}

void pass2_add4x4_idct_C(uint16_t* area, const int32_t* coefficients, const int32_t* dcDequantised, int32_t is422) {
    const int perComponent = is422 ? 8 : 4;
    for (int b = 0; b < 2 * perComponent; ++b) {
        const int component = b / perComponent, local = b % perComponent;
        const int row0 = component * ChromaRows(is422) + 4 * (local / 2), col0 = 4 * (local % 2);
        int32_t d[4][4];
        for (int u = 0; u < 4; ++u)
            for (int v = 0; v < 4; ++v) d[v][u] = coefficients[16 * b + 4 * u + v];
        // The DC comes from the separate DC path and must be in place before the first pass
        // spreads it over the block.
        d[0][0] = dcDequantised[b];
        for (int i = 0; i < 4; ++i) Inverse4(&d[i][0], 1);
        for (int j = 0; j < 4; ++j) Inverse4(&d[0][j], 4);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                // The area holds the prediction on entry and the 10-bit reconstruction afterwards,
                // so a second call would add the residual again.
                uint16_t& s = area[8 * (row0 + i) + col0 + j];
                s = Clip10(s + ((d[i][j] + 32) >> 6));
            }
        }
    }
}
