// Residual kernels of the long-GOP encoder: forward transforms, quantisation with dequantisation,
// the scan into coefficient records with the inverse transforms added to the picture, and the
// macroblock activity class of adaptive quantisation.
//
// Coefficient layout: raster within a block, 4 x v + u (4x4) or 8 x v + u (8x8), v the vertical
// frequency, as the quantisation tables hold their factors. Luma 4x4 blocks of a macroblock go in
// luma4x4BlkIdx order, 16 entries each; chroma blocks of a component in raster order (two wide),
// 16 entries each, entry 0 carrying the component's DC level / dequantised DC value.
// Residuals, sources and predictions are 16-bit samples with a row step in samples.
#pragma once

#include <cstdint>

// One coefficient block in scan order, as the residual syntax codes it.
struct ResidualBlock {
    int32_t category;   // 2 luma 4x4, 3 chroma DC, 4 chroma AC, 5 luma 8x8
    int32_t max_count;  // 16, 4 or 8, 15, 64
    int32_t nonzero;    // non-zero levels
    int32_t levels[64];
};

// The factors of one QP' modulo 6: forward multipliers MF and LevelScale (low 16 bits used).
struct AvcuQuantRecord {
    const int32_t* forward;
    const int32_t* inverse;
};

extern const uint8_t QP_DIV_6[88];
extern const uint8_t QP_MOD_6[88];
// Scan position of each coefficient (indexed in the kernels' raster order).
extern const uint8_t AVCU_SNGL_SCAN4x4_T[16];
extern const uint8_t AVCU_FIELD_SCAN4x4_T[16];
extern const uint8_t AVCU_SNGL_SCAN8x8_T[64];
extern const uint8_t AVCU_FIELD_SCAN8x8_T[64];
// Scan position of each chroma DC value (raster of the two-wide DC array).
extern const uint8_t enc_scan_chroma420[4];
extern const uint8_t enc_scan_chroma422[8];
// Activity weights, [u][v].
extern const int16_t avcu_weight_cost_coeff8x8[8][8];

namespace longg {

// One build of the vector-shaped steps (plain: the reference; SSE2: what the named kernels run).
struct TransformKernels {
    const char* build;
    // Exact forward 8x8 transform of the 8x8 residual at `residual` (columns in 16 bits, rows in 32).
    void (*fdct8x8)(const int16_t* residual, int32_t stride, int32_t* out);
    // level = sign(w) (|w| MF + offset) >> qbits saturated to 16 bits, over `count` (a multiple of 8)
    // coefficients. Needs MF < 2^16, |w| < 2^17, offsets 0..2^30.
    void (*quantise)(const int32_t* coeffs, int16_t* levels, int32_t count, int32_t qbits, const int32_t* mf,
                     const int32_t* offsets);
};

extern const TransformKernels kTransformKernelsC;
extern const TransformKernels kTransformKernelsSse2;

// The activity class over one build.
int32_t CalcMbSad8x8(const TransformKernels& kernels, const int16_t* differences, int32_t* cost_out);

// Dequantisation of one level (4x4 and chroma AC rule, 8x8 rule).
int32_t Dequantise4x4(int32_t level, int32_t scale, int32_t qp_div6);
int32_t Dequantise8x8(int32_t level, int32_t scale, int32_t qp_div6);

}  // namespace longg

// The 16 luma 4x4 blocks of a 16x16 residual (row step 16).
void avcu_dct_quant_and_dequant_luma4x4(int32_t* coeffs, const int16_t* residual, int16_t* levels, int32_t qp_div6,
                                        const AvcuQuantRecord* quant, const int32_t* offsets);
// Block `block` (luma4x4BlkIdx) of source - prediction, both at the macroblock's first sample;
// writes the block's 16 entries of coeffs and levels.
void avcu_sub_dct_quant_and_dequant_luma4x4(int32_t* coeffs, const uint16_t* source, const uint16_t* prediction,
                                            int16_t* levels, int32_t qp_div6, const AvcuQuantRecord* quant,
                                            const int32_t* offsets, int32_t stride, int32_t block);
// One 8x8 block; 1 when every level is 0 (an all-zero residual skips the transform).
int32_t avcu_dct_quant_and_dequant_8x8(int32_t* coeffs, const int16_t* residual, int16_t* levels, int32_t qp_div6,
                                       const AvcuQuantRecord* quant, const int32_t* offsets, int32_t stride);
int32_t avcu_sub_dct_quant_and_dequant_8x8(int32_t* coeffs, const uint16_t* source, const uint16_t* prediction,
                                           int16_t* levels, int32_t qp_div6, const AvcuQuantRecord* quant,
                                           const int32_t* offsets, int32_t stride);
// The 4 (4:2:0) or 8 (4:2:2) blocks of one component (8 wide residual, row step 8) with their DC.
// quant_dc is the record of QP'c (4:2:0) or QP'c + 3 (4:2:2) modulo 6; dc_offset the DC's offset.
void avcu_dct_quant_and_dequant_chroma4x4(int32_t* coeffs, const int16_t* residual, int16_t* levels,
                                          int32_t qp_div6_ac, int32_t qp_div6_dc, const AvcuQuantRecord* quant_ac,
                                          const AvcuQuantRecord* quant_dc, const int32_t* offsets, int32_t dc_offset,
                                          int32_t is422);
// Fills the 16 records, adds the inverse transforms to the prediction at `picture` and returns the
// luma coded_block_pattern; sets bit luma4x4BlkIdx of *nonzero_set for each block with a level.
int32_t avcu_scan_luma4x4_and_add4x4_idct(const int32_t* coeffs, const int16_t* levels, ResidualBlock* records,
                                          uint16_t* picture, int32_t field, int32_t stride, int32_t bit_depth,
                                          uint32_t* nonzero_set);
// One component: records[0] the DC record, records[1..] the AC records. *cbp_chroma is raised to 1
// (a DC level) or 2 (an AC level), so the two components' calls combine.
void avcu_scan_chroma4x4_and_add4x4_idct(const int32_t* coeffs, const int16_t* levels, ResidualBlock* records,
                                         uint16_t* picture, int32_t field, int32_t stride, uint8_t* cbp_chroma,
                                         int32_t is422);
void avcu_add4x4_idct(uint16_t* picture, const int32_t* coeffs, int32_t stride, int32_t block, int32_t bit_depth);
void avcu_add8x8_idct(uint16_t* picture, const int32_t* coeffs, int32_t stride, int32_t bit_depth);
// 16x16 differences (row step 16): the activity class 0..95, the weighted total into *cost_out.
int32_t avcu_calc_mb_sad_8x8(const int16_t* differences, int32_t* cost_out);
