// CABAC residual of one macroblock: luma (4x4, 8x8 and Intra_16x16 DC/AC blocks) and chroma
// (DC and AC, 4:2:0 and 4:2:2), each block scaled and inverse-transformed into the record.
#pragma once

#include <cstdint>

struct AvcuMacroblock;
struct AvcuSliceContext;

// level_scale_block: the 16 LevelScale4x4 entries (raster) / 64 LevelScale8x8 entries (column-major)
// of the luma list for qP % 6. *damaged is set when a level's Exp-Golomb suffix runs past its bound.
void DecodeLumaResidual4x4Cabac(AvcuSliceContext* context, int32_t qp, const int16_t* level_scale_block,
                                AvcuMacroblock* mb, int32_t* damaged);
void DecodeLumaResidual8x8Cabac(AvcuSliceContext* context, int32_t qp, const int16_t* level_scale_block,
                                AvcuMacroblock* mb, int32_t* damaged);
// Intra_16x16: the DC block (Intra Y list row qP % 6 entry 0, luma DC transform) and, when
// CodedBlockPatternLuma is 15, the sixteen AC blocks. The luma DC coded_block_flag is kept in
// bit 2 of coded_flags_dc.
void DecodeLumaResidual16x16Cabac(AvcuSliceContext* context, int32_t qp, const int16_t* level_scale_block,
                                  AvcuMacroblock* mb, int32_t* damaged);
// qp_c: QP'c of Cb and Cr. level_scale_4x4: the LevelScale4x4 part (Intra or Inter) whose Y, Cb, Cr
// lists follow each other (96 entries each).
void DecodeChromaResidualCabac(AvcuSliceContext* context, const int32_t qp_c[2], const int16_t* level_scale_4x4,
                               bool chroma422, bool mbaff, AvcuMacroblock* mb, int32_t* damaged);

// The luma DC transform of Intra_16x16 and the chroma DC transforms, on raster arrays.
void InverseLumaDcTransform(const int32_t c[16], int32_t f[16]);
void InverseChromaDc420Transform(const int32_t c[4], int32_t f[4]);
void InverseChromaDc422Transform(const int32_t c[8], int32_t f[8]);
// One component's chroma DC: raster levels `c` (4, or 8 for 4:2:2) transformed and DC-scaled into
// coeffs[16 * k], with `list` the component's LevelScale4x4 list (rows of 16 by qP % 6).
void ScaleChromaDc(const int32_t c[8], bool chroma422, const int16_t* list, int32_t qp, int32_t* coeffs);
