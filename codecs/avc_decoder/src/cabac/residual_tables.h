// What the residual decoders of a slice read besides the bits: the coefficient scans (frame or
// field), the significance-map context runs of CABAC (frame or field) and the slice's level_scale
// table. The slice loops build them at the start of a slice and re-point them per macroblock pair
// in MBAFF frames.
#pragma once

#include <cstdint>

struct AvcuCabacContexts;
struct AvcuPicParamSet;

// Scan index -> position: 4x4 raster (4 * row + column), 8x8 column-major (8 * column + row).
extern const uint8_t kAvcuScan4x4ZigZag[16];
extern const uint8_t kAvcuScan4x4Field[16];
extern const uint8_t kAvcuScan8x8ZigZag[64];
extern const uint8_t kAvcuScan8x8Field[64];
// ctxIdxInc of significant_coeff_flag for 8x8 blocks by scan index, frame-coded and field-coded
// columns (the last entry, scan index 63, is never used); and of last_significant_coeff_flag.
extern const uint8_t kAvcuSigCtxInc8x8Frame[64];
extern const uint8_t kAvcuSigCtxInc8x8Field[64];
extern const uint8_t kAvcuLastCtxInc8x8[64];
// normAdjust4x4 and normAdjust8x8 by qP % 6, raster positions.
extern const uint8_t kAvcuNormAdjust4x4[6][16];
extern const uint8_t kAvcuNormAdjust8x8[6][64];

// level_scale: LevelScale8x8 Intra Y then Inter Y ([qP % 6][64], column-major positions), then
// LevelScale4x4 of Intra Y, Cb, Cr and Inter Y, Cb, Cr ([qP % 6][16], raster positions).
inline constexpr int kAvcuLevelScaleEntries = 1344;
inline constexpr int kAvcuLevelScale8x8Intra = 0;
inline constexpr int kAvcuLevelScale8x8Inter = 384;
inline constexpr int kAvcuLevelScale4x4Intra = 768;
inline constexpr int kAvcuLevelScale4x4Inter = 1056;
// From the picture parameter set's final scaling lists (raster order).
void BuildLevelScale(const AvcuPicParamSet* pps, int16_t* level_scale);

// CAVLC slices.
struct AvcuResidualTables {
    const uint8_t* scan8x8;
    const uint8_t* scan4x4;
    const int16_t* level_scale;
};

// CABAC slices.
struct AvcuCabacResidualTables {
    const uint8_t* scan8x8;
    const uint8_t* sig_ctx_inc8x8;
    const uint8_t* scan4x4;
    uint8_t* sig_ctx8x8;   // significant_coeff_flag, ctxBlockCat 5
    uint8_t* last_ctx8x8;  // last_significant_coeff_flag, ctxBlockCat 5
    uint8_t* sig_ctx4x4;   // significant_coeff_flag, ctxBlockCat 0-4
    uint8_t* last_ctx4x4;  // last_significant_coeff_flag, ctxBlockCat 0-4
    const int16_t* level_scale;
};

// Frame set (field 0) or field set (field 1); level_scale is left as it is.
void SelectResidualTables(bool field, AvcuResidualTables* tables);
void SelectCabacResidualTables(bool field, AvcuCabacContexts* contexts, AvcuCabacResidualTables* tables);
