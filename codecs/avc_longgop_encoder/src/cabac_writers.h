// The CABAC writers of the macroblock syntax elements: each turns a decided macroblock (its
// MbAnalysis) into bins on the slice's engine, with the context increments taken from the
// neighbouring records. MBAFF is never used: the CABAC neighbours are the left and above records.
#pragma once

#include <cstdint>

#include "cabac_engine.h"
#include "kernels/transform_quant.h"
#include "longg_records.h"

constexpr uint32_t kMbINxN = 64;
constexpr uint32_t kMbIPcm = 95;
constexpr uint32_t kMbBDirect16x16 = 107;
constexpr uint32_t kMbP8x8Ref0 = 35;

inline bool MbIsSkipped(uint32_t kind) { return (kind & 0x80u) != 0; }
inline bool MbIsIntra(uint32_t kind) { return !MbIsSkipped(kind) && (kind & 0x60u) == 0x40u; }

// mb_type of a kind in a slice type (0 P, 1 B, 2 I); 255 when it has none.
uint32_t AvcuMbType2Value(int32_t slice_type, uint32_t kind);
uint32_t AvcuSubMbType2Value(int32_t slice_type, uint32_t sub_kind);

// Luma 4x4 block index <-> position (samples) in the macroblock.
inline int32_t LumaBlockX(int32_t b) { return 8 * ((b >> 2) & 1) + 4 * (b & 1); }
inline int32_t LumaBlockY(int32_t b) { return 8 * (b >> 3) + 4 * ((b >> 1) & 1); }
inline int32_t LumaBlockAt(int32_t x, int32_t y) { return 8 * (y >> 3) + 4 * (x >> 3) + 2 * ((y & 7) >> 2) + ((x & 7) >> 2); }

// The 4x4 block next to (x + xN, y + yN) of a luma (max_w 16) or chroma (max_w 8) block; null and
// block 0 when it lies outside the available neighbours.
void Get4x4Neighbouring(const MbAnalysis* mb, int32_t xN, int32_t yN, int32_t block, int32_t max_w, int32_t max_h,
                        const MbAnalysis** out_mb, int32_t* out_block);

// Every writer returns nothing; an unsupported kind sets the bit buffer's status to 1.
void WriteMBSkipFlag_CABAC(CabacEngine* e, int32_t slice_type, const MbAnalysis* mb);
void WriteMBType_CABAC(CabacEngine* e, int32_t slice_type, const MbAnalysis* mb);
void WriteMBTransformSizeFlag_CABAC(CabacEngine* e, const MbAnalysis* mb);
void WriteIntraNxNPredMode_CABAC(CabacEngine* e, const MbAnalysis* mb);
void WriteMBIntraChromaPredMode_CABAC(CabacEngine* e, const MbAnalysis* mb);
void WriteMBRefIdx_CABAC(CabacEngine* e, const MbAnalysis* mb, int32_t block, int32_t list, int32_t ref_idx);
// Computes the vector prediction of the partition at `block`, stores mvd in its 4x4 blocks and codes it.
void WriteMBMvd_CABAC(CabacEngine* e, MbAnalysis* mb, int32_t partition_width, int32_t partition_height, int32_t list,
                      int32_t block);
void WriteMBQPDelta_CABAC(CabacEngine* e, const MbAnalysis* previous, int32_t mb_qp_delta);
void WriteMBCBPLuma_CABAC(CabacEngine* e, const MbAnalysis* mb);
void WriteMBCBPChroma_CABAC(CabacEngine* e, const MbAnalysis* mb);
// component 0 Y, 1 Cb, 2 Cr; block: the luma 4x4 index (8x8: its first), the chroma AC block, or
// -1 for a chroma DC block. chroma_format 1 or 2.
void WriteMBResidualBlock_CABAC(CabacEngine* e, int32_t chroma_format, MbAnalysis* mb, int32_t component,
                                int32_t block, const ResidualBlock* record);
void WriteMB_endSliceFlag_CABAC(CabacEngine* e, int32_t last);
