// What the slice loops hand to the macroblock decoders: the slice constants, the CABAC slice context
// (engine, contexts, tables) or the CAVLC context, and the decoder chosen per slice.
#pragma once

#include <cstdint>

#include "cabac/cabac_engine.h"
#include "cabac/residual_tables.h"

struct AvcuDecoderKernels;
struct AvcuMacroblock;

// Slice constants of the macroblock decoders, filled once per slice. The CAVLC and CABAC I loops
// fill the fields up to second_chroma_qp_index_offset and MbaffFrameFlag; the P and B loops all.
struct AvcuMbParams {
    uint8_t transform_8x8_mode_flag;
    uint8_t constrained_intra_pred_flag;
    uint8_t chroma_format_idc;
    uint8_t QpBdOffsetY;
    uint8_t QpBdOffsetC;
    int8_t chroma_qp_index_offset;
    int8_t second_chroma_qp_index_offset;
    uint8_t direct_8x8_inference_flag;
    uint8_t num_ref_idx_l0_active_minus1;
    uint8_t num_ref_idx_l1_active_minus1;
    uint8_t MbaffFrameFlag;
};
static_assert(sizeof(AvcuMbParams) == 11, "eleven bytes of slice constants");

// The record every CABAC element decoder receives: it begins with the engine and its contexts.
struct AvcuSliceContext {
    AvcuCabacEngine engine;
    const AvcuMbParams* params;
    AvcuCabacResidualTables* tables;
    const AvcuDecoderKernels* kernels;  // the slice's; null: the plain forms
};

// The CAVLC residual decoders' scaling factors of the last qP, kept for the slice (the LevelScale
// lists do not change inside it): most macroblocks reuse them.
struct AvcuCavlcScaleCache {
    // In the order the parser meets coefficients: [16 j + k] for coefficient k of the 4x4 block j
    // of an 8x8 block; [k] for AC coefficient k + 1 of a chroma block.
    struct Order8x8 {
        const int16_t* level_scale;  // the list they were made from; null: nothing yet
        const uint8_t* scan;
        int32_t qp;
        int32_t multiplier[64];
        uint8_t position[64];
    };
    struct OrderChromaAc {
        const int16_t* level_scale;
        const uint8_t* scan;
        int32_t qp;
        int32_t multiplier[16];
        uint8_t position[16];
    };
    Order8x8 luma_8x8[2];           // one per scan (frame and field macroblocks of MBAFF)
    OrderChromaAc chroma_ac[2][2];  // [component][scan]
};

struct AvcuCavlcContext {
    AvcuBitReader* bits;
    const AvcuMbParams* params;
    AvcuResidualTables* tables;
    const AvcuDecoderKernels* kernels;  // the slice's; null: the plain forms
    AvcuCavlcScaleCache* scale_cache;   // the slice's; null: worked out for each macroblock
};

// Macroblock decoders. qp_prime_y (QP'Y of the previous macroblock) and last_mb_qp_delta are the
// loop's running values. 0 is success; any other result ends the slice with that result, the
// macroblock not counted (an internal code above 10: a tool the decoder refuses, say).
using AvcuCavlcMacroblockDecoder = int32_t (*)(AvcuCavlcContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                               AvcuMacroblock* mb);
using AvcuCabacIMacroblockDecoder = int32_t (*)(AvcuSliceContext* context, int8_t* qp_prime_y,
                                                int8_t* last_mb_qp_delta, AvcuMacroblock* mb);
using AvcuCabacPMacroblockDecoder = int32_t (*)(AvcuSliceContext* context, int8_t* qp_prime_y,
                                                int8_t* last_mb_qp_delta, int ref_idx_l0_present, AvcuMacroblock* mb);
using AvcuCabacBMacroblockDecoder = int32_t (*)(AvcuSliceContext* context, int8_t* qp_prime_y,
                                                int8_t* last_mb_qp_delta, int ref_idx_l0_present,
                                                int ref_idx_l1_present, AvcuMacroblock* mb);

// The decoders a loop chooses from, indexed [MbaffFrameFlag][chroma_format_idc == 2] (P and B:
// [chroma_format_idc == 2]). A null entry: the decoder has no path for such slices yet, and the
// loop refuses them before touching any record.
struct AvcuMacroblockDecoders {
    AvcuCavlcMacroblockDecoder cavlc[2][2];    // DecodeIntraMacroblockCavlc[Mbaff]_420 / _422
    AvcuCabacIMacroblockDecoder cabac_i[2][2];  // DecodeIMacroblockCabac[Mbaff]_420 / _422
    AvcuCabacPMacroblockDecoder cabac_p[2];     // DecodePMacroblockCabac_420 / _422
    AvcuCabacBMacroblockDecoder cabac_b[2];     // DecodeBMacroblockCabac_420 / _422
};

// The decoders as built (src/api/task_table.cpp).
const AvcuMacroblockDecoders* AvcuBuiltMacroblockDecoders();

// Chroma QP of a luma QP (8.5.8): qPI = Clip3(-QpBdOffsetC, 51, QPY + offset); QPc = qPI when
// negative, else Table 8-15.
extern const uint8_t ChromaQpTable[52];
int8_t ChromaQp(int32_t QPY, int32_t qp_index_offset, int32_t QpBdOffsetC);
