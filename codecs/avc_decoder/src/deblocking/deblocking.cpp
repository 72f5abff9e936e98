// The per-picture run and the per-macroblock edge work of the deblocking filter.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "api/picture_store.h"
#include "deblocking/deblocking_internal.h"
#include "ipp/ipp_deblock.h"
#include "macroblock/decoder_kernels.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

using deblock::BlockIndex;
using deblock::IsFieldMb;
using deblock::SegmentStrength;

namespace {

// Where one macroblock's samples lie, in the addressing its own filtering uses (field macroblocks
// of interlaced frames step two lines).
struct MbPlanes {
    uint16_t* luma;
    int32_t luma_step;
    uint16_t* chroma[2];
    int32_t chroma_step[2];
};

// alpha, beta and the tC0 row (by bS; bS 4 takes none) of one plane's edge, scaled to the bit depth.
struct Thresholds {
    uint16_t alpha;
    uint16_t beta;
    uint16_t tc0[5];
    uint16_t Tc0(int bs) const { return tc0[bs]; }
};

void DeriveThresholds(int qp_p, int qp_q, const DeblockParams& params, int bit_depth_minus8, Thresholds* t) {
    const int qp_av = (qp_p + qp_q + 1) >> 1;
    const int index_a = std::clamp(qp_av + params.FilterOffsetA, 0, 51);
    const int index_b = std::clamp(qp_av + params.FilterOffsetB, 0, 51);
    t->alpha = static_cast<uint16_t>(kIppDeblockAlpha[index_a] << bit_depth_minus8);
    t->beta = static_cast<uint16_t>(kIppDeblockBeta[index_b] << bit_depth_minus8);
    const uint8_t* row = kIppDeblockTc0[index_a];
    for (int bs = 0; bs < 4; ++bs) t->tc0[bs] = static_cast<uint16_t>(row[bs] << bit_depth_minus8);
    t->tc0[4] = 0;
}

int ChromaQp(const AvcuMacroblock* mb, int plane) { return plane == 0 ? mb->QPc_cb : mb->QPc_cr; }

int ChromaRowsPerMb(const DeblockParams& params) { return params.chroma_format_idc == 2 ? 16 : 8; }

bool HasChroma(const DeblockParams& params) {
    return params.chroma_format_idc == 1 || params.chroma_format_idc == 2;
}

MbPlanes Locate(const DeblockPlanes& picture, const DeblockParams& params, int32_t addr, bool field_mb) {
    const int32_t w = params.PicWidthInMbs;
    const int chroma_rows = ChromaRowsPerMb(params);
    int32_t column, luma_row, chroma_row, line_factor = 1;
    if (!params.MbaffFrameFlag) {
        column = addr % w;
        luma_row = 16 * (addr / w);
        chroma_row = chroma_rows * (addr / w);
    } else {
        const int32_t pair = addr >> 1;
        const int32_t bottom = addr & 1;
        column = pair % w;
        if (field_mb) {
            luma_row = 32 * (pair / w) + bottom;
            chroma_row = 2 * chroma_rows * (pair / w) + bottom;
            line_factor = 2;
        } else {
            luma_row = 32 * (pair / w) + 16 * bottom;
            chroma_row = 2 * chroma_rows * (pair / w) + chroma_rows * bottom;
        }
    }
    MbPlanes planes{};
    planes.luma = picture.plane[0] + static_cast<std::ptrdiff_t>(luma_row) * picture.stride[0] + 16 * column;
    planes.luma_step = picture.stride[0] * line_factor;
    if (HasChroma(params)) {
        for (int c = 0; c < 2; ++c) {
            planes.chroma[c] = picture.plane[1 + c] +
                               static_cast<std::ptrdiff_t>(chroma_row) * picture.stride[1 + c] + 8 * column;
            planes.chroma_step[c] = picture.stride[1 + c] * line_factor;
        }
    }
    return planes;
}

bool SameSlice(const DeblockParams& params, const AvcuMacroblock* records, const AvcuMacroblock* mb,
               const AvcuMacroblock* other, uint32_t availability_bit) {
    if (params.slice_of_mb == nullptr) return (mb->neighbour_flags & availability_bit) != 0;
    return params.slice_of_mb[mb - records] == params.slice_of_mb[other - records];
}

// The three records of one direction: luma, Cb, Cr.
struct DirectionRecords {
    EdgeFilterRecord luma;
    EdgeFilterRecord chroma[2];
};

DirectionRecords StartRecords(const MbPlanes& planes, const DeblockParams& params) {
    DirectionRecords records{};
    records.luma.samples = planes.luma;
    records.luma.step = planes.luma_step;
    records.luma.bit_depth = 8u + params.bit_depth_luma_minus8;
    for (int c = 0; c < 2; ++c) {
        records.chroma[c].samples = planes.chroma[c];
        records.chroma[c].step = planes.chroma_step[c];
        records.chroma[c].bit_depth = 8u + params.bit_depth_chroma_minus8;
    }
    return records;
}

// The thresholds of one edge for luma, Cb and Cr: they depend only on the two macroblocks' QPs,
// so all internal edges of a macroblock share one set.
struct EdgeThresholds {
    Thresholds luma;
    Thresholds chroma[2];
};

void ThresholdsBetween(const AvcuMacroblock* p_mb, const AvcuMacroblock* q_mb, const DeblockParams& params,
                       EdgeThresholds* t) {
    DeriveThresholds(p_mb->QPY, q_mb->QPY, params, params.bit_depth_luma_minus8, &t->luma);
    if (!HasChroma(params)) return;
    // The thresholds follow from the mean QP and the bit depth alone; planes that share both
    // (Cb and Cr with one QP offset, chroma below QP 30 with luma) share them.
    const int luma_sum = p_mb->QPY + q_mb->QPY;
    const bool same_depth = params.bit_depth_chroma_minus8 == params.bit_depth_luma_minus8;
    for (int c = 0; c < 2; ++c) {
        const int sum = ChromaQp(p_mb, c) + ChromaQp(q_mb, c);
        if (c == 1 && sum == ChromaQp(p_mb, 0) + ChromaQp(q_mb, 0)) {
            t->chroma[1] = t->chroma[0];
        } else if (same_depth && sum == luma_sum) {
            t->chroma[c] = t->luma;
        } else {
            DeriveThresholds(ChromaQp(p_mb, c), ChromaQp(q_mb, c), params, params.bit_depth_chroma_minus8,
                             &t->chroma[c]);
        }
    }
}

// tC0 of an edge's four segments, one 16-bit value each.
uint64_t Tc0Row(const Thresholds& t, const uint8_t bs[4], bool uniform) {
    if (uniform) return t.tc0[bs[0]] * 0x0001000100010001ull;
    return t.tc0[bs[0]] | static_cast<uint64_t>(t.tc0[bs[1]]) << 16 | static_cast<uint64_t>(t.tc0[bs[2]]) << 32 |
           static_cast<uint64_t>(t.tc0[bs[3]]) << 48;
}

// Puts one luma edge's bS and thresholds into the records. luma_edge: the luma samples of the edge
// are filtered; chroma_edge: index of the chroma edge it drives, or -1.
void SetEdge(DirectionRecords* records, const DeblockParams& params, int edge, const uint8_t bs[4],
             const EdgeThresholds& t, bool luma_edge, int chroma_edge) {
    const int slot = edge == 0 ? 0 : 1;
    uint32_t bs_row;
    std::memcpy(&bs_row, bs, sizeof bs_row);
    const bool uniform = bs_row == bs[0] * 0x01010101u;
    if (luma_edge) {
        records->luma.alpha[slot] = t.luma.alpha;
        records->luma.beta[slot] = t.luma.beta;
        std::memcpy(records->luma.bs + 4 * edge, &bs_row, sizeof bs_row);
        const uint64_t tc0 = Tc0Row(t.luma, bs, uniform);
        std::memcpy(records->luma.tc0 + 4 * edge, &tc0, sizeof tc0);
    }
    if (chroma_edge < 0 || !HasChroma(params)) return;
    const int chroma_slot = chroma_edge == 0 ? 0 : 1;
    for (int c = 0; c < 2; ++c) {
        EdgeFilterRecord& record = records->chroma[c];
        record.alpha[chroma_slot] = t.chroma[c].alpha;
        record.beta[chroma_slot] = t.chroma[c].beta;
        std::memcpy(record.bs + 4 * edge, &bs_row, sizeof bs_row);
        const uint64_t tc0 = Tc0Row(t.chroma[c], bs, uniform);
        std::memcpy(record.tc0 + 4 * chroma_edge, &tc0, sizeof tc0);
    }
}

bool AnyStrength(const uint8_t bs[4]) { return (bs[0] | bs[1] | bs[2] | bs[3]) != 0; }

// Internal edge `edge` (1 to 3) of an inter macroblock without luma coefficients whose two sides
// lie in one motion partition: every bS there is 0, so it is skipped without deriving them. P_Skip
// and 16x16 types have one partition; 16x8 types split only at horizontal edge 2, 8x16 types only
// at vertical edge 2. Direct and 8x8 types may move per quadrant and are always derived.
bool InnerEdgeMotionless(const AvcuMacroblock* mb, int edge, bool vertical) {
    constexpr uint32_t kPSkip = 147;
    if (edge == 0 || IsIntraMacroblock(mb) || mb->coded_mask_luma != 0) return false;
    if (mb->mb_type == kPSkip) return true;
    switch (mb->mb_type & 3u) {
    case 0:
        return true;
    case 1:
        return vertical || edge != 2;
    case 2:
        return !vertical || edge != 2;
    default:
        return false;
    }
}

// The left edge of a macroblock whose left pair is of the other kind (frame against field) in an
// interlaced frame: each line has its own neighbour macroblock, so each line gets its own bS and
// thresholds.
void FilterMixedLeftEdge(const MbPlanes& planes, const DeblockParams& params, const AvcuMacroblock* mb,
                         const AvcuMacroblock* left_top) {
    const bool field_mb = IsFieldMb(mb);
    const int bottom = mb->mb_addr & 1;
    // The left macroblock and its luma row for luma row y of this macroblock.
    auto neighbour = [&](int y, int* p_row) {
        const int pair_row = field_mb ? 2 * y + bottom : 16 * bottom + y;
        if (field_mb) {
            *p_row = pair_row % 16;
            return left_top + (pair_row >= 16 ? 1 : 0);
        }
        *p_row = pair_row >> 1;
        return left_top + (pair_row & 1);
    };
    const uint32_t luma_depth = 8u + params.bit_depth_luma_minus8;
    for (int y = 0; y < 16; ++y) {
        int p_row = 0;
        const AvcuMacroblock* p_mb = neighbour(y, &p_row);
        const uint8_t bs = SegmentStrength(mb, BlockIndex(0, y >> 2), p_mb, BlockIndex(3, p_row >> 2), true, true,
                                           true, 4);
        Thresholds t;
        DeriveThresholds(p_mb->QPY, mb->QPY, params, params.bit_depth_luma_minus8, &t);
        FilterDeblockingLumaLine_16u(planes.luma + y * planes.luma_step, 1, bs, t.alpha, t.beta,
                                     bs < 4 ? t.Tc0(bs) : 0, luma_depth);
    }
    if (!HasChroma(params)) return;
    const uint32_t chroma_depth = 8u + params.bit_depth_chroma_minus8;
    const int chroma_rows = ChromaRowsPerMb(params);
    for (int yc = 0; yc < chroma_rows; ++yc) {
        // The luma row whose left neighbour holds this chroma row's left samples.
        int y = yc;
        if (chroma_rows == 8) y = field_mb ? 2 * yc : (yc >> 1) * 4 + (yc & 1);
        int p_row = 0;
        const AvcuMacroblock* p_mb = neighbour(y, &p_row);
        const uint8_t bs = SegmentStrength(mb, BlockIndex(0, y >> 2), p_mb, BlockIndex(3, p_row >> 2), true, true,
                                           true, 4);
        for (int c = 0; c < 2; ++c) {
            Thresholds t;
            DeriveThresholds(ChromaQp(p_mb, c), ChromaQp(mb, c), params, params.bit_depth_chroma_minus8, &t);
            FilterDeblockingChromaLine_16u(planes.chroma[c] + yc * planes.chroma_step[c], 1, bs, t.alpha, t.beta,
                                           bs < 4 ? t.Tc0(bs) : 0, chroma_depth);
        }
    }
}

using EdgeFilter = int (*)(const EdgeFilterRecord*);

struct ChromaFilters {
    EdgeFilter vertical;
    EdgeFilter horizontal;
};

ChromaFilters ChromaFiltersOf(const AvcuDecoderKernels* kernels, bool chroma422) {
    if (chroma422) return {kernels->deblock_chroma422_vertical, kernels->deblock_chroma422_horizontal};
    return {kernels->deblock_chroma_vertical, kernels->deblock_chroma_horizontal};
}

// Runs the edge filters over the records; `any_chroma`: some chroma edge was set.
void FilterRecords(const DirectionRecords& records, bool vertical, const DeblockParams& params, bool filters422,
                   bool any_chroma) {
    const AvcuDecoderKernels* kernels = KernelsOrPlain(params.kernels);
    (vertical ? kernels->deblock_luma_vertical : kernels->deblock_luma_horizontal)(&records.luma);
    if (!any_chroma || !HasChroma(params)) return;
    const ChromaFilters chroma = ChromaFiltersOf(kernels, filters422);
    for (int c = 0; c < 2; ++c) (vertical ? chroma.vertical : chroma.horizontal)(&records.chroma[c]);
}

// The top edge of a frame macroblock below a field pair: filtered once per field, the top field
// lines against the upper field macroblock and the bottom field lines against the lower one.
void FilterTopEdgeAgainstFieldPair(const DeblockPlanes& picture, const DeblockParams& params, AvcuMacroblock* mb,
                                   AvcuMacroblock* above_top, bool filters422) {
    const MbPlanes planes = Locate(picture, params, mb->mb_addr, false);
    for (int field = 0; field < 2; ++field) {
        MbPlanes field_planes = planes;
        field_planes.luma += field * planes.luma_step;
        field_planes.luma_step *= 2;
        if (HasChroma(params)) {
            for (int c = 0; c < 2; ++c) {
                field_planes.chroma[c] += field * planes.chroma_step[c];
                field_planes.chroma_step[c] *= 2;
            }
        }
        const AvcuMacroblock* p_mb = above_top + field;
        uint8_t bs[4];
        for (int k = 0; k < 4; ++k) {
            bs[k] = SegmentStrength(mb, BlockIndex(k, 0), p_mb, BlockIndex(k, 3), true, false, true, 4);
        }
        DirectionRecords records = StartRecords(field_planes, params);
        if (!AnyStrength(bs)) continue;
        EdgeThresholds t;
        ThresholdsBetween(p_mb, mb, params, &t);
        SetEdge(&records, params, 0, bs, t, true, 0);
        FilterRecords(records, false, params, filters422, true);
    }
}

void FilterMacroblockEdges(bool filterLeftMbEdge, bool filterTopMbEdge, const DeblockPlanes& picture,
                           const DeblockParams& params, AvcuMacroblock* mb, bool filters422) {
    const int32_t addr = mb->mb_addr;
    const bool field_mb = IsFieldMb(mb);
    const bool chroma422 = params.chroma_format_idc == 2;
    const bool transform8x8 = mb->transform_size_8x8_flag != 0;
    const int mv_threshold = field_mb ? 2 : 4;
    AvcuMacroblock* left = nullptr;
    AvcuMacroblock* above = nullptr;
    FindNeighbourMacroblocks(addr, field_mb, mb, &left, &above, params.PicWidthInMbs, params.MbaffFrameFlag != 0);
    const MbPlanes planes = Locate(picture, params, addr, field_mb);

    // Interlaced frames: macroblock edges between a frame and a field macroblock.
    AvcuMacroblock* left_top = nullptr;
    AvcuMacroblock* above_top = nullptr;
    if (params.MbaffFrameFlag) {
        const int32_t pair = addr >> 1;
        AvcuMacroblock* pair_top = mb - (addr & 1);
        if (pair % params.PicWidthInMbs != 0) left_top = pair_top - 2;
        if (pair >= params.PicWidthInMbs) above_top = pair_top - 2 * params.PicWidthInMbs;
    }
    const bool mixed_left = left_top != nullptr && IsFieldMb(left_top) != field_mb;
    const bool top_per_field = above_top != nullptr && !field_mb && (addr & 1) == 0 && IsFieldMb(above_top);

    // Thresholds of the internal edges, derived when the first of them has a bS; a macroblock edge
    // between equal QPs shares them.
    EdgeThresholds inner, outer;
    bool inner_known = false;
    const auto inner_thresholds = [&]() -> const EdgeThresholds& {
        if (!inner_known) {
            ThresholdsBetween(mb, mb, params, &inner);
            inner_known = true;
        }
        return inner;
    };
    const auto edge0_thresholds = [&](const AvcuMacroblock* p_mb) -> const EdgeThresholds& {
        if (p_mb->QPY == mb->QPY && p_mb->QPc_cb == mb->QPc_cb && p_mb->QPc_cr == mb->QPc_cr) {
            return inner_thresholds();
        }
        ThresholdsBetween(p_mb, mb, params, &outer);
        return outer;
    };

    // Vertical edges.
    {
        if (filterLeftMbEdge && mixed_left) FilterMixedLeftEdge(planes, params, mb, left_top);
        DirectionRecords records = StartRecords(planes, params);
        bool any = false, any_chroma = false;
        for (int edge = 0; edge < 4; ++edge) {
            if (edge == 0 && (!filterLeftMbEdge || mixed_left || left == nullptr)) continue;
            const bool luma_edge = (edge & 1) == 0 || !transform8x8;
            const int chroma_edge = (edge & 1) == 0 ? edge / 2 : -1;
            if (!luma_edge && chroma_edge < 0) continue;
            if (InnerEdgeMotionless(mb, edge, true)) continue;
            uint8_t bs[4];
            if (edge == 0) {
                DeriveBoundaryStrengthsVertical(bs, 0, mv_threshold, &params, mb, left, false);
            } else {
                deblock::InnerEdgeStrengths(mb, edge, true, mv_threshold, bs);
            }
            if (!AnyStrength(bs)) continue;
            SetEdge(&records, params, edge, bs, edge == 0 ? edge0_thresholds(left) : inner_thresholds(), luma_edge,
                    chroma_edge);
            any = true;
            any_chroma |= chroma_edge >= 0;
        }
        if (any) FilterRecords(records, true, params, filters422, any_chroma);
    }

    // Horizontal edges.
    {
        if (filterTopMbEdge && top_per_field) FilterTopEdgeAgainstFieldPair(picture, params, mb, above_top, filters422);
        DirectionRecords records = StartRecords(planes, params);
        bool any = false, any_chroma = false;
        for (int edge = 0; edge < 4; ++edge) {
            if (edge == 0 && (!filterTopMbEdge || top_per_field || above == nullptr)) continue;
            const bool luma_edge = (edge & 1) == 0 || !transform8x8;
            const int chroma_edge = chroma422 ? edge : ((edge & 1) == 0 ? edge / 2 : -1);
            if (!luma_edge && chroma_edge < 0) continue;
            if (InnerEdgeMotionless(mb, edge, false)) continue;
            uint8_t bs[4];
            if (edge == 0) {
                DeriveBoundaryStrengthsHorizontal(bs, 0, mv_threshold, params.structure, &params, mb, above,
                                                  IsFieldMb(above) != field_mb);
            } else {
                deblock::InnerEdgeStrengths(mb, edge, false, mv_threshold, bs);
            }
            if (!AnyStrength(bs)) continue;
            SetEdge(&records, params, edge, bs, edge == 0 ? edge0_thresholds(above) : inner_thresholds(), luma_edge,
                    chroma_edge);
            any = true;
            any_chroma |= chroma_edge >= 0;
        }
        if (any) FilterRecords(records, false, params, filters422, any_chroma);
    }
}

uint32_t DeblockMacroblock(AvcuPictureStore* picture, const DeblockParams* params, AvcuMacroblock* mb,
                           bool chroma422) {
    if (picture == nullptr || params == nullptr || mb == nullptr || picture->macroblocks == nullptr ||
        picture->planes[0] == nullptr || params->PicWidthInMbs <= 0) {
        return kDeblockNullPointer;
    }
    const uint8_t idc = params->disable_deblocking_filter_idc;
    if (idc == 1) return 0;
    const int32_t w = params->PicWidthInMbs;
    const int32_t addr = mb->mb_addr;
    const bool mbaff = params->MbaffFrameFlag != 0;
    const bool field_mb = IsFieldMb(mb);
    AvcuMacroblock* records = picture->macroblocks;

    bool filter_left = (mbaff ? (addr >> 1) % w : addr % w) != 0;
    bool filter_top = mbaff ? ((addr >> 1) >= w || ((addr & 1) != 0 && !field_mb)) : addr >= w;
    if (idc == 2) {
        AvcuMacroblock* left = nullptr;
        AvcuMacroblock* above = nullptr;
        FindNeighbourMacroblocks(addr, field_mb, mb, &left, &above, w, mbaff);
        if (filter_left && left != nullptr) filter_left = SameSlice(*params, records, mb, left, kAvcuNeighbourLeft);
        if (filter_top && above != nullptr) filter_top = SameSlice(*params, records, mb, above, kAvcuNeighbourTop);
    }
    if (chroma422) {
        FilterMacroblockEdges_422(filter_left, filter_top, picture, params, mb);
    } else {
        FilterMacroblockEdges_420(filter_left, filter_top, picture, params, mb);
    }
    return 0;
}

}  // namespace

void LoadSequenceParams(const AvcuSeqParamSet* sps, uint32_t structure, DeblockParams* params) {
    params->chroma_format_idc = sps->chroma_format_idc;
    params->bit_depth_luma_minus8 = sps->bit_depth_luma_minus8;
    params->bit_depth_chroma_minus8 = sps->bit_depth_chroma_minus8;
    params->PicWidthInMbs = sps->PicWidthInMbs;
    params->structure = structure;
    params->MbaffFrameFlag = sps->mb_adaptive_frame_field_flag && structure == kAvcuFrame ? 1 : 0;
    params->direct_8x8_inference_flag = sps->direct_8x8_inference_flag;
}

namespace {
DeblockPlanes PlanesOf(const AvcuPictureStore* picture) {
    return DeblockPlanes{{picture->planes[0], picture->planes[1], picture->planes[2]},
                         {picture->plane_stride[0], picture->plane_stride[1], picture->plane_stride[2]}};
}
}  // namespace

void FilterMacroblockEdges_422(bool filterLeftMbEdge, bool filterTopMbEdge, AvcuPictureStore* picture,
                               const DeblockParams* params, AvcuMacroblock* macroblock) {
    FilterMacroblockEdges(filterLeftMbEdge, filterTopMbEdge, PlanesOf(picture), *params, macroblock, true);
}

void FilterMacroblockEdges_420(bool filterLeftMbEdge, bool filterTopMbEdge, AvcuPictureStore* picture,
                               const DeblockParams* params, AvcuMacroblock* macroblock) {
    FilterMacroblockEdges(filterLeftMbEdge, filterTopMbEdge, PlanesOf(picture), *params, macroblock, false);
}

void FilterMacroblockEdges_422(bool filterLeftMbEdge, bool filterTopMbEdge, const DeblockPlanes* planes,
                               const DeblockParams* params, AvcuMacroblock* macroblock) {
    FilterMacroblockEdges(filterLeftMbEdge, filterTopMbEdge, *planes, *params, macroblock, true);
}

void FilterMacroblockEdges_420(bool filterLeftMbEdge, bool filterTopMbEdge, const DeblockPlanes* planes,
                               const DeblockParams* params, AvcuMacroblock* macroblock) {
    FilterMacroblockEdges(filterLeftMbEdge, filterTopMbEdge, *planes, *params, macroblock, false);
}

void SetDeblockRecord(const DeblockRecordFacts& facts, AvcuMacroblock* record) {
    record->mb_addr = facts.mb_addr;
    record->mb_structure = facts.structure;
    record->mb_type = facts.mb_type;
    record->transform_size_8x8_flag = facts.transform_8x8 ? 1 : 0;
    record->coded_mask_luma = facts.coded_mask_luma;
    record->QPY = facts.qp_y;
    record->QPc_cb = facts.qp_cb;
    record->QPc_cr = facts.qp_cr;
    for (int q = 0; q < 4; ++q) {
        record->pred_flag_l0[q] = facts.pred_flag[0][q];
        record->pred_flag_l1[q] = facts.pred_flag[1][q];
    }
    std::memset(record->ref_pic_id_l0, facts.ref_pic_id[0], sizeof(record->ref_pic_id_l0));
    std::memset(record->ref_pic_id_l1, facts.ref_pic_id[1], sizeof(record->ref_pic_id_l1));
    if (facts.mv[0] != nullptr) std::memcpy(record->mv_l0, facts.mv[0], sizeof(record->mv_l0));
    if (facts.mv[1] != nullptr) std::memcpy(record->mv_l1, facts.mv[1], sizeof(record->mv_l1));
}

uint32_t DeblockMacroblock_422(AvcuPictureStore* picture, const DeblockParams* params, AvcuMacroblock* macroblock) {
    return DeblockMacroblock(picture, params, macroblock, true);
}

uint32_t DeblockMacroblock_420(AvcuPictureStore* picture, const DeblockParams* params, AvcuMacroblock* macroblock) {
    return DeblockMacroblock(picture, params, macroblock, false);
}

bool StartDeblockRun(AvcuPictureStore* picture, AvcuSliceHeader* slice, DeblockRun* run, bool first_slice_only) {
    run->count = 0;
    run->slice_loaded = false;
    if (picture == nullptr || picture->macroblocks == nullptr || picture->planes[0] == nullptr) return false;
    const uint32_t count = std::min(picture->mb_count, picture->allocated_mbs);
    AvcuMacroblock* records = picture->macroblocks;

    DeblockParams& params = run->params;
    params = DeblockParams{};
    const AvcuSeqParamSet* sps = slice != nullptr && slice->sps != nullptr ? slice->sps : picture->active_sps;
    if (slice != nullptr) {
        params.kernels = slice->kernels;
        params.slice_type = slice->slice_type;
        params.disable_deblocking_filter_idc = slice->disable_deblocking_filter_idc;
        params.FilterOffsetA = static_cast<int8_t>(slice->FilterOffsetA);
        params.FilterOffsetB = static_cast<int8_t>(slice->FilterOffsetB);
    }
    if (sps == nullptr) return false;
    LoadSequenceParams(sps, picture->structure, &params);
    if (params.PicWidthInMbs <= 0 || (params.MbaffFrameFlag && (count & 1) != 0)) return false;

    run->slice_of_mb.assign(count, 0);
    int32_t slice_number = 0;
    for (uint32_t i = first_slice_only ? count : 0; i < count; ++i) {
        if (i > 0 && records[i].slice_first) ++slice_number;
        run->slice_of_mb[i] = slice_number;
    }
    params.slice_of_mb = run->slice_of_mb.data();
    run->count = count;
    return true;
}

namespace {

void LoadSliceParams(const AvcuPictureStore* picture, const AvcuMacroblock* first, DeblockRun* run) {
    DeblockParams& params = run->params;
    params.slice_type = first->slice_type;
    params.disable_deblocking_filter_idc = first->disable_deblocking_filter_idc;
    params.FilterOffsetA = first->FilterOffsetA;
    params.FilterOffsetB = first->FilterOffsetB;
    if (first->seq_params != nullptr) LoadSequenceParams(first->seq_params, picture->structure, &params);
    params.slice_of_mb = run->slice_of_mb.data();
    run->slice_loaded = true;
}

}  // namespace

void DeblockRunMacroblocks(AvcuPictureStore* picture, DeblockRun* run, uint32_t first, uint32_t end) {
    AvcuMacroblock* records = picture->macroblocks;
    DeblockParams& params = run->params;
    end = std::min(end, run->count);
    if (first < end && !run->slice_loaded && !records[first].slice_first) {
        for (uint32_t i = first; i-- > 0;) {
            if (records[i].slice_first) {
                LoadSliceParams(picture, &records[i], run);
                break;
            }
        }
    }
    for (uint32_t i = first; i < end; ++i) {
        AvcuMacroblock* mb = &records[i];
        if (mb->slice_first) LoadSliceParams(picture, mb, run);
        if (params.disable_deblocking_filter_idc == 1) continue;
        if (params.chroma_format_idc == 2) {
            DeblockMacroblock_422(picture, &params, mb);
        } else {
            DeblockMacroblock_420(picture, &params, mb);
        }
    }
}

uint32_t DeblockMacroblockRun(AvcuPictureStore* picture, AvcuSliceHeader* slice) {
    DeblockRun run;
    if (StartDeblockRun(picture, slice, &run)) {
        DeblockRunMacroblocks(picture, &run, std::min(picture->filtered_mbs, run.count), run.count);
    }
    return 0;
}
