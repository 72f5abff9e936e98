// Scans, context runs and scaling tables of the residual decoders.
#include "cabac/residual_tables.h"

#include "cabac/cabac_contexts.h"
#include "syntax/parameter_sets.h"

// Holds the constant scans, context increments and norm factors that residual decoding looks up,
// and turns them into per-slice data. BuildLevelScale multiplies the norm factors by a picture
// parameter set's scaling lists, so a decoder needs one look-up per coefficient instead of a
// product. The two select functions copy no tables: they set pointers to the frame or field
// variants. Scans and level scales share one position convention per block size, raster for 4x4
// and column-major for 8x8, so a change of order in one must be made in the other.
const uint8_t kAvcuScan4x4ZigZag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
const uint8_t kAvcuScan4x4Field[16] = {0, 4, 1, 8, 12, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
// Column-major, so scan index 1 gives 8, which is row 0 of column 1, and scan index 2 gives 1,
// which is row 1 of column 0.
const uint8_t kAvcuScan8x8ZigZag[64] = {
    0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40,
    33, 26, 19, 12, 5, 6, 13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
    28, 21, 14, 7, 15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
    23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};
const uint8_t kAvcuScan8x8Field[64] = {
    0, 1, 2, 8, 9, 3, 4, 10, 16, 11, 5, 6, 7, 12, 17, 24,
    18, 13, 14, 15, 19, 25, 32, 26, 20, 21, 22, 23, 27, 33, 40, 34,
    28, 29, 30, 31, 35, 41, 48, 42, 36, 37, 38, 39, 43, 49, 50, 44,
    45, 46, 47, 51, 56, 57, 52, 53, 54, 55, 58, 59, 60, 61, 62, 63,
};
// Indexed by scan index, not by position: 64 entries share the increments 0 to 14, and each
// variant is only right together with the scan of the same kind.
const uint8_t kAvcuSigCtxInc8x8Frame[64] = {
    0, 1, 2, 3, 4, 5, 5, 4, 4, 3, 3, 4, 4, 4, 5, 5,
    4, 4, 4, 4, 3, 3, 6, 7, 7, 7, 8, 9, 10, 9, 8, 7,
    7, 6, 11, 12, 13, 11, 6, 7, 8, 9, 14, 10, 9, 8, 6, 11,
    12, 13, 11, 6, 9, 14, 10, 9, 11, 12, 13, 11, 14, 10, 12, 0,
};
const uint8_t kAvcuSigCtxInc8x8Field[64] = {
    0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 7, 7, 8, 4, 5,
    6, 9, 10, 10, 8, 11, 12, 11, 9, 9, 10, 10, 8, 11, 12, 11,
    9, 9, 10, 10, 8, 11, 12, 11, 9, 9, 10, 10, 8, 13, 13, 9,
    9, 10, 10, 8, 13, 13, 9, 9, 10, 10, 14, 14, 14, 14, 14, 0,
};
// Frame and field blocks share this one table, so SelectCabacResidualTables has no pointer for it;
// only the context run it is added to differs.
const uint8_t kAvcuLastCtxInc8x8[64] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8,
};
// Each row has three distinct values: one where row and column are both even, one where both are
// odd and one for the rest. In row 0 these are 10, 16 and 13.
const uint8_t kAvcuNormAdjust4x4[6][16] = {
    {10, 13, 10, 13, 13, 16, 13, 16, 10, 13, 10, 13, 13, 16, 13, 16},
    {11, 14, 11, 14, 14, 18, 14, 18, 11, 14, 11, 14, 14, 18, 14, 18},
    {13, 16, 13, 16, 16, 20, 16, 20, 13, 16, 13, 16, 16, 20, 16, 20},
    {14, 18, 14, 18, 18, 23, 18, 23, 14, 18, 14, 18, 18, 23, 18, 23},
    {16, 20, 16, 20, 20, 25, 20, 25, 16, 20, 16, 20, 20, 25, 20, 25},
    {18, 23, 18, 23, 23, 29, 23, 29, 18, 23, 18, 23, 23, 29, 23, 29},
};
// Each 8x8 matrix equals its own transpose, so reading it in raster or column-major order gives
// the same factors.
const uint8_t kAvcuNormAdjust8x8[6][64] = {
    {
        20, 19, 25, 19, 20, 19, 25, 19, 19, 18, 24, 18, 19, 18, 24, 18,
        25, 24, 32, 24, 25, 24, 32, 24, 19, 18, 24, 18, 19, 18, 24, 18,
        20, 19, 25, 19, 20, 19, 25, 19, 19, 18, 24, 18, 19, 18, 24, 18,
        25, 24, 32, 24, 25, 24, 32, 24, 19, 18, 24, 18, 19, 18, 24, 18,
    },
    {
        22, 21, 28, 21, 22, 21, 28, 21, 21, 19, 26, 19, 21, 19, 26, 19,
        28, 26, 35, 26, 28, 26, 35, 26, 21, 19, 26, 19, 21, 19, 26, 19,
        22, 21, 28, 21, 22, 21, 28, 21, 21, 19, 26, 19, 21, 19, 26, 19,
        28, 26, 35, 26, 28, 26, 35, 26, 21, 19, 26, 19, 21, 19, 26, 19,
    },
    {
        26, 24, 33, 24, 26, 24, 33, 24, 24, 23, 31, 23, 24, 23, 31, 23,
        33, 31, 42, 31, 33, 31, 42, 31, 24, 23, 31, 23, 24, 23, 31, 23,
        26, 24, 33, 24, 26, 24, 33, 24, 24, 23, 31, 23, 24, 23, 31, 23,
        33, 31, 42, 31, 33, 31, 42, 31, 24, 23, 31, 23, 24, 23, 31, 23,
    },
    {
        28, 26, 35, 26, 28, 26, 35, 26, 26, 25, 33, 25, 26, 25, 33, 25,
        35, 33, 45, 33, 35, 33, 45, 33, 26, 25, 33, 25, 26, 25, 33, 25,
        28, 26, 35, 26, 28, 26, 35, 26, 26, 25, 33, 25, 26, 25, 33, 25,
        35, 33, 45, 33, 35, 33, 45, 33, 26, 25, 33, 25, 26, 25, 33, 25,
    },
    {
        32, 30, 40, 30, 32, 30, 40, 30, 30, 28, 38, 28, 30, 28, 38, 28,
        40, 38, 51, 38, 40, 38, 51, 38, 30, 28, 38, 28, 30, 28, 38, 28,
        32, 30, 40, 30, 32, 30, 40, 30, 30, 28, 38, 28, 30, 28, 38, 28,
        40, 38, 51, 38, 40, 38, 51, 38, 30, 28, 38, 28, 30, 28, 38, 28,
    },
    {
        36, 34, 46, 34, 36, 34, 46, 34, 34, 32, 43, 32, 34, 32, 43, 32,
        46, 43, 58, 43, 46, 43, 58, 43, 34, 32, 43, 32, 34, 32, 43, 32,
        36, 34, 46, 34, 36, 34, 46, 34, 34, 32, 43, 32, 34, 32, 43, 32,
        46, 43, 58, 43, 46, 43, 58, 43, 34, 32, 43, 32, 34, 32, 43, 32,
    },
};

// Fills all 1344 entries: two 8x8 lists of 6 x 64, then six 4x4 lists of 6 x 16. level_scale must
// have room for them all.
void BuildLevelScale(const AvcuPicParamSet* pps, int16_t* level_scale) {
    for (int list = 0; list < 2; ++list) {
        int16_t* table = level_scale + (list == 0 ? kAvcuLevelScale8x8Intra : kAvcuLevelScale8x8Inter);
        for (int m = 0; m < 6; ++m) {
            for (int p = 0; p < 64; ++p) {
                // Both factors are read at raster position p and only the target is transposed: p
                // = 10 (row 1, column 2) goes to 8 * 2 + 1 = 17, where the 8x8 scans expect it.
                const int column_major = 8 * (p % 8) + p / 8;
                // The largest factor, 58, times a scaling entry of 255 is 14790, which still fits
                // 16 bits.
                table[64 * m + column_major] = static_cast<int16_t>(kAvcuNormAdjust8x8[m][p] * pps->ScalingList8x8[list][p]);
            }
        }
    }
    for (int list = 0; list < 6; ++list) {
        // The six lists run on without a gap: list 3 starts at 768 + 96 * 3 = 1056, which is
        // kAvcuLevelScale4x4Inter.
        int16_t* table = level_scale + kAvcuLevelScale4x4Intra + 96 * list;
        for (int m = 0; m < 6; ++m) {
            for (int p = 0; p < 16; ++p) {
                table[16 * m + p] = static_cast<int16_t>(kAvcuNormAdjust4x4[m][p] * pps->ScalingList4x4[list][p]);
            }
        }
    }
}

void SelectResidualTables(bool field, AvcuResidualTables* tables) {
    tables->scan8x8 = field ? kAvcuScan8x8Field : kAvcuScan8x8ZigZag;
    tables->scan4x4 = field ? kAvcuScan4x4Field : kAvcuScan4x4ZigZag;
}

// Scans, increments and context runs must change together, since a field scan read with frame
// contexts would decode different bins.
void SelectCabacResidualTables(bool field, AvcuCabacContexts* contexts, AvcuCabacResidualTables* tables) {
    tables->scan8x8 = field ? kAvcuScan8x8Field : kAvcuScan8x8ZigZag;
    tables->sig_ctx_inc8x8 = field ? kAvcuSigCtxInc8x8Field : kAvcuSigCtxInc8x8Frame;
    tables->scan4x4 = field ? kAvcuScan4x4Field : kAvcuScan4x4ZigZag;
    // The run pointers refer to the caller's context states themselves, so they stay valid only as
    // long as that storage does.
    uint8_t* slot = contexts->slot;
    tables->sig_ctx8x8 = slot + (field ? kAvcuCtxFieldSignificant8x8 : kAvcuCtxFrameSignificant8x8);
    tables->last_ctx8x8 = slot + (field ? kAvcuCtxFieldLast8x8 : kAvcuCtxFrameLast8x8);
    tables->sig_ctx4x4 = slot + (field ? kAvcuCtxFieldSignificant : kAvcuCtxFrameSignificant);
    tables->last_ctx4x4 = slot + (field ? kAvcuCtxFieldLast : kAvcuCtxFrameLast);
}
