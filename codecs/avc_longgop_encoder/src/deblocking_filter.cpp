// The in-loop filter step: after the slices of a frame or field are coded, the reconstructed
// picture is deblocked in place with the AVC decoder's edge filters, so that later pictures
// predict from what decoders hold.
#include <cstring>

#include "cpu/cpu.h"
#include "deblocking/deblocking.h"
#include "macroblock/decoder_kernels.h"
#include "macroblock/macroblock.h"
#include "picture_tasks.h"
#include "slice_coder.h"

namespace longg {
namespace {

// The decoder's view of one coded macroblock. References are told apart by store slot and field
// parity: the two lists, or the two fields of a frame, may name one picture or two.
void LoadRecord(const MbAnalysis& mb, AvcuMacroblock* record) {
    DeblockRecordFacts facts{};
    facts.mb_addr = static_cast<uint16_t>(mb.mb_address);
    facts.structure = mb.structure;
    facts.mb_type = mb.mb_kind;
    facts.transform_8x8 = mb.transform_8x8 != 0;
    facts.coded_mask_luma = mb.nonzero_set;
    facts.qp_y = mb.qp[0];
    facts.qp_cb = mb.qp[1];
    facts.qp_cr = mb.qp[2];
    for (int list = 0; list < 2; ++list) {
        const RefPicture& r = mb.ref_picture[list];
        for (int q = 0; q < 4; ++q) facts.pred_flag[list][q] = r.slot == kNoRefSlot ? 0 : mb.pred_flag[list][q];
        facts.ref_pic_id[list] = r.slot == kNoRefSlot ? 0xFF : static_cast<uint8_t>(2 * r.slot + r.parity);
        facts.mv[list] = mb.mv[list];
    }
    SetDeblockRecord(facts, record);
}

// Looked up at each step rather than once per process, so the feature mask in force applies.
const AvcuDecoderKernels* EdgeKernels() { return DecoderKernelsFor(cpu_feature_word()); }

void Deblock(LongGEncInfo* info, int part) {
    if (info->coded_slot < 0) return;
    const SlicePlanes slot = PlanesOf(info, info->coded_slot, part);
    DeblockPlanes planes;
    for (int k = 0; k < 3; ++k) {
        planes.plane[k] = slot.plane[k];
        planes.stride[k] = slot.stride[k];
    }
    DeblockingFilter_enc(&info->seq, &planes, info->slices, info->geometry->slices_per_picture, info->deblock_records);
}

}  // namespace

void DeblockingFilter_enc(const LongGSeqInfo* seq, const DeblockPlanes* planes, const LongGSlice* slices, int32_t count,
                          AvcuMacroblock* records) {
    if (count <= 0) return;
    // Every coded macroblock first: the first row of a slice filters against the slice above,
    // also when that slice itself is left unfiltered.
    for (int32_t s = 0; s < count; ++s) {
        const LongGSlice& slice = slices[s];
        for (int32_t i = slice.first_mb; i < slice.first_mb + slice.mb_count; ++i) LoadRecord(slice.mbs[i], &records[i]);
    }
    DeblockParams params{};
    params.slice_type = static_cast<uint32_t>(slices[0].slice_type);
    params.structure = slices[0].picture_structure;
    params.chroma_format_idc = seq->chroma_format_idc;
    params.bit_depth_luma_minus8 = seq->bit_depth_luma_minus8;
    params.bit_depth_chroma_minus8 = seq->bit_depth_chroma_minus8;
    params.PicWidthInMbs = seq->mb_width;
    params.MbaffFrameFlag = 0;
    params.direct_8x8_inference_flag = 1;
    params.kernels = EdgeKernels();
    const int32_t w = seq->mb_width;
    const bool chroma422 = seq->chroma_format_idc == 2;
    for (int32_t s = 0; s < count; ++s) {
        const LongGSlice& slice = slices[s];
        if (slice.disable_deblocking == 1 || slice.mb_count <= 0) continue;
        params.disable_deblocking_filter_idc = slice.disable_deblocking;
        params.FilterOffsetA = slice.filter_offset_a;
        params.FilterOffsetB = slice.filter_offset_b;
        for (int32_t i = slice.first_mb; i < slice.first_mb + slice.mb_count; ++i) {
            const bool left = i % w != 0, top = i >= w;
            if (chroma422) {
                FilterMacroblockEdges_422(left, top, planes, &params, &records[i]);
            } else {
                FilterMacroblockEdges_420(left, top, planes, &params, &records[i]);
            }
        }
    }
}

}  // namespace longg

extern "C" {
void task_deblocking_filter_frame(LongGEncInfo* info, int32_t, int32_t) { longg::Deblock(info, longg::kFrame); }
void task_deblocking_filter_top_field(LongGEncInfo* info, int32_t, int32_t) { longg::Deblock(info, longg::kTop); }
void task_deblocking_filter_bottom_field(LongGEncInfo* info, int32_t, int32_t) { longg::Deblock(info, longg::kBottom); }
}
