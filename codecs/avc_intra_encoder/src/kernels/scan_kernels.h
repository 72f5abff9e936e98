// Coefficient scans: the quantised levels of a macroblock put in coding order and summarised for
// the entropy writers. The analysis pass's forms cap trailing_ones at 3 (its length estimate looks
// them up so); the coding pass's forms leave the count as it is and the writers cap it.
//
// Blocks are stored column by column (entry 8x + y of an 8x8 block, 4x + y of a 4x4 block); the
// scan tables list those entry numbers in coding order. `field` selects the field scans and is
// nonzero only for a field macroblock of an MBAFF slice.
#pragma once

#include <cstdint>

#include "bitstream/bitstream.h"

struct EncSlice;

// One 4x4 coefficient list; only the first total_coeff entries of `level` and `run` are written.
struct CavlcList {
    int16_t level[16];
    int16_t total_zeros;
    int16_t trailing_ones;
    int16_t total_coeff;
    int16_t run[16];
};
// One 4:2:2 chroma DC list.
struct CavlcDcList {
    int16_t level[8];
    int16_t total_zeros;
    int16_t trailing_ones;
    int16_t total_coeff;
    int16_t run[8];
};
// One 8x8 block for CABAC; the last run holds ~count unless all 64 coefficients are nonzero.
using CabacRunLevel8x8 = LumaCoefficients;

// The levels of the current macroblock, filled by the quantisers and read by the scans.
struct MacroblockLevels {
    alignas(16) int16_t luma_levels[4 * 64];        // 8x8 blocks 0..3
    alignas(16) int16_t chroma_ac_levels[16 * 16];  // 4:2:2: Cb blocks 0..7, Cr 0..7 (4:2:0: 4 + 4)
    alignas(16) int16_t chroma_dc_levels[2 * 8];    // Cb then Cr; 4:2:2 row by row (2 wide, 4 high)
    uint8_t zero_block_flags[4];                    // nonzero: that 8x8 block's levels are all zero
};

extern const uint8_t SNGL_SCAN8x8_T[64];
extern const uint8_t FIELD_SCAN8x8_T[64];
extern const uint8_t SNGL_SCAN_T[16];
extern const uint8_t FIELD_SCAN_T[16];

// Luma: bit b of the answer is set when 8x8 block b has a nonzero level (the luma part of
// coded_block_pattern). CAVLC: list n of block b is record 4b + n, the coefficients at scan
// positions n, n + 4, ..., n + 60; an empty block's records are left alone. CABAC: record b;
// its last run is -1 for an empty block, whose other entries are left alone.
using ScanLumaCavlcFn = int32_t (*)(const EncSlice* slice, CavlcList* lists, int32_t field);
using ScanLumaCabacFn = int32_t (*)(const EncSlice* slice, CabacRunLevel8x8* blocks, int32_t field);
using Pass1ScanLumaCabacFn = int32_t (*)(const int16_t* lumaLevels, CabacRunLevel8x8* blocks, int32_t field);
// 4:2:2 chroma: the two DC lists (always summarised) and the 16 AC lists over scan positions 1..15
// (an AC block without a nonzero level gets total_coeff and trailing_ones 0 only). Answers 0 (no
// level), 1 (DC levels only) or 2 (AC levels): the chroma part of coded_block_pattern.
using ScanUv422Fn = int32_t (*)(const EncSlice* slice, CavlcList* ac, CavlcDcList* dc, int32_t field);

// The scan members of one build, as a kernel table holds them.
struct ScanKernels {
    ScanLumaCavlcFn pass1_scan_luma8x8intra_CAVLC;
    ScanLumaCavlcFn pass2_scan_luma8x8intra_CAVLC;
    Pass1ScanLumaCabacFn pass1_scan_luma8x8intra_CABAC;
    ScanLumaCabacFn pass2_scan_luma8x8intra_CABAC;
    ScanUv422Fn pass1_scan_uv422;
    ScanUv422Fn pass2_scan_uv422;
};

// Plain forms (the reference of the vector members) on the levels themselves.
int32_t ScanLumaCavlc_C(const MacroblockLevels* levels, CavlcList* lists, int32_t field, int32_t capOnes);
int32_t ScanLumaCabac_C(const int16_t* lumaLevels, CabacRunLevel8x8* blocks, int32_t field);
int32_t ScanUv422_C(const MacroblockLevels* levels, CavlcList* ac, CavlcDcList* dc, int32_t field, int32_t capOnes);

#define KELVAR_DECLARE_SCANS(SET)                                                                                   \
    int32_t pass1_scan_luma8x8intra_CAVLC_##SET(const EncSlice* slice, CavlcList* lists, int32_t field);           \
    int32_t pass2_scan_luma8x8intra_CAVLC_##SET(const EncSlice* slice, CavlcList* lists, int32_t field);           \
    int32_t pass1_scan_luma8x8intra_CABAC_##SET(const int16_t* lumaLevels, CabacRunLevel8x8* blocks, int32_t field); \
    int32_t pass2_scan_luma8x8intra_CABAC_##SET(const EncSlice* slice, CabacRunLevel8x8* blocks, int32_t field);   \
    int32_t pass1_scan_uv422_##SET(const EncSlice* slice, CavlcList* ac, CavlcDcList* dc, int32_t field);          \
    int32_t pass2_scan_uv422_##SET(const EncSlice* slice, CavlcList* ac, CavlcDcList* dc, int32_t field);
KELVAR_DECLARE_SCANS(SSE2)
KELVAR_DECLARE_SCANS(SSSE3)
#undef KELVAR_DECLARE_SCANS
