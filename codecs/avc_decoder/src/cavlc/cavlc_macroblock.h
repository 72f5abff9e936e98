// The CAVLC macroblock layer of I slices: mb_type, prediction modes, coded_block_pattern,
// mb_qp_delta and the residual blocks (luma 4x4, 8x8 and Intra_16x16 DC/AC; chroma DC and AC in
// 4:2:0 and 4:2:2), scaled and inverse-transformed into the macroblock record as the CABAC path
// leaves it, so that reconstruction is shared.
#pragma once

#include <cstdint>

struct AvcuBitReader;
struct AvcuCavlcContext;
struct AvcuMacroblock;
struct AvcuPictureStore;
struct AvcuSliceHeader;

// Slice data of a CAVLC slice: I slices run the macroblock decoders below through the shared slice
// loop; P and B slices are refused (kAvcuCodeUnsupported).
int32_t DecodeIntraSliceDataCavlc(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture);

// Macroblock decoders: 0 on success; kAvcuCodeSliceRanOn for data that cannot be a macroblock
// (mb_type above 25, intra_chroma_pred_mode above 3, coded_block_pattern codeNum above 47,
// mb_qp_delta out of range, a block's code or TotalCoeff out of range, reads past the slice data);
// kAvcuCodeUnsupported for chroma formats other than 4:2:0 and 4:2:2.
int32_t DecodeIntraMacroblockCavlc_420(AvcuCavlcContext* ctx, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                       AvcuMacroblock* mb);
int32_t DecodeIntraMacroblockCavlc_422(AvcuCavlcContext* ctx, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                       AvcuMacroblock* mb);
int32_t DecodeIntraMacroblockCavlcMbaff_420(AvcuCavlcContext* ctx, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                            AvcuMacroblock* mb);
int32_t DecodeIntraMacroblockCavlcMbaff_422(AvcuCavlcContext* ctx, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                            AvcuMacroblock* mb);

// prev/rem intra modes (I_NxN) and intra_chroma_pred_mode (chroma_format_idc != 0). 0, or
// kAvcuCodeSliceRanOn for a chroma mode above 3.
int32_t DecodeIntraPredModesCavlc(AvcuCavlcContext* ctx, bool constrained_intra_pred_flag, uint8_t chroma_format_idc,
                                  AvcuMacroblock* mb);
int32_t DecodeIntraPredModesCavlcMbaff(AvcuCavlcContext* ctx, bool constrained_intra_pred_flag,
                                       uint8_t chroma_format_idc, AvcuMacroblock* mb);

// Residual decoders (0, or kAvcuCodeSliceRanOn for a damaged block). qP is QP'Y; level_scale_row
// the Intra Y row for qP % 6 (LevelScale8x8: 64 column-major entries; LevelScale4x4: 16 raster).
int32_t DecodeLumaResidual8x8Cavlc(AvcuCavlcContext* ctx, int8_t qP, const int16_t* level_scale_row, AvcuMacroblock* mb);
int32_t DecodeLumaResidual8x8CavlcMbaff(AvcuCavlcContext* ctx, int8_t qP, const int16_t* level_scale_row,
                                        AvcuMacroblock* mb);
int32_t DecodeLumaResidual4x4Cavlc(AvcuCavlcContext* ctx, int8_t qP, const int16_t* level_scale_row, AvcuMacroblock* mb,
                                   bool mbaff);
int32_t DecodeLumaResidual16x16Cavlc(AvcuCavlcContext* ctx, int8_t qP, const int16_t* level_scale_row,
                                     AvcuMacroblock* mb, bool mbaff);
// qp_c: QP'c of Cb and Cr; level_scale_4x4: the Intra LevelScale4x4 lists (Y, Cb, Cr, 96 entries each).
int32_t DecodeChromaResidualCavlc_420(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2],
                                      const int16_t* level_scale_4x4);
int32_t DecodeChromaResidualCavlc_422(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2],
                                      const int16_t* level_scale_4x4);
int32_t DecodeChromaResidualCavlcMbaff_420(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2],
                                           const int16_t* level_scale_4x4);
int32_t DecodeChromaResidualCavlcMbaff_422(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2],
                                           const int16_t* level_scale_4x4);

// Table 9-4, the intra column for ChromaArrayType 1 and 2: codeNum -> coded_block_pattern.
extern const uint8_t CodedBlockPatternTableIntra[48];
