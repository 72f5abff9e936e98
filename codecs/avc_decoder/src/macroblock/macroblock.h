// The record through which one macroblock travels from entropy decoding to reconstruction and
// deblocking. Each picture store owns PicSizeInMbs of them, indexed by macroblock address.
#pragma once

#include <cstdint>

#include "macroblock/residual_pool.h"

struct AvcuSeqParamSet;

// Availability bits of neighbour_flags.
enum : uint32_t {
    kAvcuNeighbourTop = 0x01,
    kAvcuNeighbourLeft = 0x02,
    kAvcuNeighbourTopLeft = 0x20,
    kAvcuNeighbourTopRight = 0x40,
};

struct alignas(16) AvcuMacroblock {
    AvcuMacroblock* mb_a;
    AvcuMacroblock* mb_b;
    AvcuMacroblock* mb_c;
    AvcuMacroblock* mb_d;
    uint32_t neighbour_flags;
    uint16_t mb_addr;
    uint8_t mb_structure;  // 0 top field, 1 bottom field, 2 frame macroblock
    uint32_t mb_type;
    uint8_t transform_size_8x8_flag;
    uint8_t intra_pred_mode[16];
    uint8_t intra_chroma_pred_mode;
    uint8_t CodedBlockPatternLuma;
    uint8_t CodedBlockPatternChroma;
    uint16_t coded_mask_luma;
    uint8_t coded_flags_dc;
    uint32_t coded_mask_chroma_ac;
    int16_t mvd_l0[16][2];
    int16_t mvd_l1[16][2];
    int16_t total_coeff_luma[16];
    int16_t total_coeff_chroma[2][8];
    int8_t ref_idx_l0[4];
    int8_t ref_idx_l1[4];
    uint8_t pred_flag_l0[4];
    uint8_t pred_flag_l1[4];
    int16_t mv_l0[16][2];
    int16_t mv_l1[16][2];
    uint8_t ref_pic_id_l0[16];
    uint8_t ref_pic_id_l1[16];
    AvcuResidual* residual;  // the slice's block while it is parsed and reconstructed; null: none
    int32_t sub_mb_type[4];
    int8_t QPY;
    int8_t QPc_cb;
    int8_t QPc_cr;
    uint8_t slice_first;
    uint32_t slice_type;
    AvcuSeqParamSet* seq_params;
    uint8_t disable_deblocking_filter_idc;
    int8_t FilterOffsetA;
    int8_t FilterOffsetB;
    uint8_t colocated_kind;
    AvcuMacroblock* colocated_mb;
};

// The intra macroblock types (I_NxN, Intra_16x16, I_PCM) carry bit 0x40 without bit 0x20; skipped
// macroblocks carry bit 0x80.
inline bool IsIntraMacroblock(const AvcuMacroblock* mb) { return (mb->mb_type & 0x60u) == 0x40u; }
inline const AvcuResidual* ResidualOf(const AvcuMacroblock* mb) {
    return mb->residual != nullptr ? mb->residual : &kAvcuZeroResidual;
}
inline bool IsSkippedMacroblock(const AvcuMacroblock* mb) { return (mb->mb_type & 0x80u) != 0; }
