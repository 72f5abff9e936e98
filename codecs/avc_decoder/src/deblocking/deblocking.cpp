// The per-picture run and the per-macroblock edge work of the deblocking filter.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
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
    // Points at the macroblock's top-left sample. Both steps count samples, not bytes, since they
    // are added to uint16_t pointers.
    uint16_t* luma;
    int32_t luma_step;
    // Cb, then Cr. Locate leaves both null when HasChroma is false, so chroma work has to test
    // that before using them.
    uint16_t* chroma[2];
    int32_t chroma_step[2];
};

using Thresholds = DeblockThresholds;

// Averages the two QPs rounding up, adds each filter offset, and clamps to the 52 entries of the
// tables. With QPs 30 and 33 the mean is (30 + 33 + 1) >> 1 = 32, and an offset A of 6 selects
// entry 38 for alpha and tC0. The tables hold 8-bit values, so 10-bit samples shift them left by
// 2.
void DeriveThresholds(int qp_p, int qp_q, const DeblockParams& params, int bit_depth_minus8, Thresholds* t) {
    const int qp_av = (qp_p + qp_q + 1) >> 1;
    const int index_a = std::clamp(qp_av + params.FilterOffsetA, 0, 51);
    const int index_b = std::clamp(qp_av + params.FilterOffsetB, 0, 51);
    t->alpha = static_cast<uint16_t>(kIppDeblockAlpha[index_a] << bit_depth_minus8);
    t->beta = static_cast<uint16_t>(kIppDeblockBeta[index_b] << bit_depth_minus8);
    const uint8_t* row = kIppDeblockTc0[index_a];
    for (int bs = 0; bs < 4; ++bs) t->tc0[bs] = static_cast<uint16_t>(row[bs] << bit_depth_minus8);
    // Strength 4 uses no tC0, but Tc0Row indexes this array by bS without testing for 4, so the
    // slot has to exist and hold a defined value.
    t->tc0[4] = 0;
}

// Plane 0 is Cb and anything else Cr, matching the order of MbPlanes::chroma.
int ChromaQp(const AvcuMacroblock* mb, int plane) { return plane == 0 ? mb->QPc_cb : mb->QPc_cr; }

// 4:2:2 chroma keeps the full luma height of 16 rows, while 4:2:0 halves it. The width is 8
// samples in both, which is why Locate uses a fixed 8 per column.
int ChromaRowsPerMb(const DeblockParams& params) { return params.chroma_format_idc == 2 ? 16 : 8; }

bool HasChroma(const DeblockParams& params) {
    return params.chroma_format_idc == 1 || params.chroma_format_idc == 2;
}

// Turns a macroblock address into sample pointers. In interlaced frames addresses run down a pair
// before moving right: with a width of 10, address 25 is the lower macroblock of pair 12, in
// column 2 of pair row 1. As a frame macroblock it starts at luma row 32 + 16 = 48 and steps one
// line. As a field macroblock it starts at row 32 + 1 = 33 and steps two.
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
    // The widening cast comes before the multiplication, so row times stride is not computed in 32
    // bits.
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

// Decides whether an edge may be filtered when filtering stops at slice borders. With a slice map,
// the records' positions in the picture's array index it, so both pointers must come from that
// array. Without one, the availability bit stored in the record decides, and `other` is not looked
// at.
bool SameSlice(const DeblockParams& params, const AvcuMacroblock* records, const AvcuMacroblock* mb,
               const AvcuMacroblock* other, uint32_t availability_bit) {
    if (params.slice_of_mb == nullptr) return (mb->neighbour_flags & availability_bit) != 0;
    return params.slice_of_mb[mb - records] == params.slice_of_mb[other - records];
}

// The thresholds of one edge for luma, Cb and Cr: they depend only on the two macroblocks' QPs,
// so all internal edges of a macroblock share one set. They point into the slice's table, or into
// `own` where they are derived.
struct EdgeThresholds {
    const Thresholds* luma = nullptr;
    const Thresholds* chroma[2] = {nullptr, nullptr};
    // The pointers above may refer to this array, so a copy of the struct would still point into
    // the original. Pass it by address.
    Thresholds own[3];
};

// A table is usable only for the offsets and bit depths it was built from. A mismatch makes
// ThresholdsBetween derive values edge by edge, and makes LoadSliceParams rebuild the table.
bool TableServes(const DeblockParams& params) {
    const DeblockThresholdTable* table = params.thresholds;
    return table != nullptr && table->valid && table->offset_a == params.FilterOffsetA &&
           table->offset_b == params.FilterOffsetB && table->bit_depth_luma_minus8 == params.bit_depth_luma_minus8 &&
           table->bit_depth_chroma_minus8 == params.bit_depth_chroma_minus8;
}

// The table entry of the mean of two QPs; a record's QP above 51 (never parsed so) stays inside
// the table.
int TableIndex(int qp_p, int qp_q) {
    // The rounding has to match DeriveThresholds, or table and derived thresholds would differ for
    // the same edge. QPs 27 and 30 give 58 >> 1 = 29. The lower clamp also catches QPs below the
    // table's first entry, as the result is used as an array index.
    const int mean = (qp_p + qp_q + 1) >> 1;
    return std::clamp(mean, DeblockThresholdTable::kLowestQp, 51) - DeblockThresholdTable::kLowestQp;
}

// Passing the same macroblock as both sides gives the thresholds of its internal edges, since the
// mean of two equal QPs is that QP. On the table path Cb and Cr point at the same entry when their
// mean QPs agree, which FilterDirection uses to skip work. On the derived path the chroma pointers
// are not set when there is no chroma.
void ThresholdsBetween(const AvcuMacroblock* p_mb, const AvcuMacroblock* q_mb, const DeblockParams& params,
                       bool table, EdgeThresholds* t) {
    if (table) {
        const DeblockThresholdTable& entries = *params.thresholds;
        t->luma = &entries.luma[TableIndex(p_mb->QPY, q_mb->QPY)];
        t->chroma[0] = &entries.chroma[TableIndex(p_mb->QPc_cb, q_mb->QPc_cb)];
        t->chroma[1] = &entries.chroma[TableIndex(p_mb->QPc_cr, q_mb->QPc_cr)];
        return;
    }
    DeriveThresholds(p_mb->QPY, q_mb->QPY, params, params.bit_depth_luma_minus8, &t->own[0]);
    t->luma = &t->own[0];
    if (!HasChroma(params)) return;
    for (int c = 0; c < 2; ++c) {
        DeriveThresholds(ChromaQp(p_mb, c), ChromaQp(q_mb, c), params, params.bit_depth_chroma_minus8,
                         &t->own[1 + c]);
        t->chroma[c] = &t->own[1 + c];
    }
}

// tC0 of an edge's four segments, one 16-bit value each, from its bS row.
uint64_t Tc0Row(const Thresholds& t, uint32_t bs_row) {
    // A row with four equal strengths needs one lookup, and the multiplication copies it into all
    // lanes: bS row 0x02020202 with tc0[2] = 5 gives 0x0005000500050005. Otherwise each byte is
    // looked up by itself, with segment 0 in the lowest 16 bits. Strengths must not exceed 4, the
    // last index of tc0.
    const uint32_t first = bs_row & 0xff;
    if (bs_row == first * 0x01010101u) return t.tc0[first] * 0x0001000100010001ull;
    return t.tc0[first] | static_cast<uint64_t>(t.tc0[(bs_row >> 8) & 0xff]) << 16 |
           static_cast<uint64_t>(t.tc0[(bs_row >> 16) & 0xff]) << 32 | static_cast<uint64_t>(t.tc0[bs_row >> 24]) << 48;
}

bool AnyStrength(const uint8_t bs[4]) { return (bs[0] | bs[1] | bs[2] | bs[3]) != 0; }
// The left edge of a macroblock whose left pair is of the other kind (frame against field) in an
// interlaced frame: each line has its own neighbour macroblock, so each line gets its own bS and
// thresholds.
void FilterMixedLeftEdge(const MbPlanes& planes, const DeblockParams& params, const AvcuMacroblock* mb,
                         const AvcuMacroblock* left_top) {
    const bool field_mb = IsFieldMb(mb);
    const int bottom = mb->mb_addr & 1;
    // The left macroblock and its luma row for luma row y of this macroblock.
    auto neighbour = [&](int y, int* p_row) {
        // Row y counted in lines of the whole pair. A field macroblock faces a frame pair, so its
        // rows are interleaved: row 10 of the lower one is pair row 21, which is row 5 of the
        // lower left macroblock. A frame macroblock faces a field pair, where the parity picks the
        // macroblock: row 3 of the lower one is pair row 19, which is row 9 of the lower left
        // macroblock.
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
        // With these flags the result is 4 if either side is intra, 2 if either block has
        // coefficients, and 1 otherwise. The mixed case returns before vectors are compared, so
        // the final argument has no influence here.
        const uint8_t bs = SegmentStrength(mb, BlockIndex(0, y >> 2), p_mb, BlockIndex(3, p_row >> 2), true, true,
                                           true, 4);
        Thresholds t;
        DeriveThresholds(p_mb->QPY, mb->QPY, params, params.bit_depth_luma_minus8, &t);
        // The step of 1 goes across the edge, along the row. The call filters a single line
        // because the next line may have another neighbour, strength and QP.
        FilterDeblockingLumaLine_16u(planes.luma + y * planes.luma_step, 1, bs, t.alpha, t.beta,
                                     bs < 4 ? t.tc0[bs] : 0, luma_depth);
    }
    if (!HasChroma(params)) return;
    const uint32_t chroma_depth = 8u + params.bit_depth_chroma_minus8;
    const int chroma_rows = ChromaRowsPerMb(params);
    for (int yc = 0; yc < chroma_rows; ++yc) {
        // The luma row whose left neighbour holds this chroma row's left samples.
        int y = yc;
        // Eight chroma rows have to be mapped onto sixteen luma rows. A field macroblock simply
        // doubles the row. A frame macroblock must keep the parity, as that selects the left field
        // macroblock: chroma row 5 becomes luma row 2 * 4 + 1 = 9, hence the lower left macroblock
        // at its luma row 4. Doubling to 10 would pick the upper one. With sixteen chroma rows the
        // two counts already agree.
        if (chroma_rows == 8) y = field_mb ? 2 * yc : (yc >> 1) * 4 + (yc & 1);
        int p_row = 0;
        const AvcuMacroblock* p_mb = neighbour(y, &p_row);
        const uint8_t bs = SegmentStrength(mb, BlockIndex(0, y >> 2), p_mb, BlockIndex(3, p_row >> 2), true, true,
                                           true, 4);
        for (int c = 0; c < 2; ++c) {
            Thresholds t;
            DeriveThresholds(ChromaQp(p_mb, c), ChromaQp(mb, c), params, params.bit_depth_chroma_minus8, &t);
            FilterDeblockingChromaLine_16u(planes.chroma[c] + yc * planes.chroma_step[c], 1, bs, t.alpha, t.beta,
                                           bs < 4 ? t.tc0[bs] : 0, chroma_depth);
        }
    }
}

using EdgeFilter = int (*)(const EdgeFilterRecord*);

// The two directions of one chroma format, chosen together so that a caller cannot mix formats.
struct ChromaFilters {
    EdgeFilter vertical;
    EdgeFilter horizontal;
};

ChromaFilters ChromaFiltersOf(const AvcuDecoderKernels* kernels, bool chroma422) {
    if (chroma422) return {kernels->deblock_chroma422_vertical, kernels->deblock_chroma422_horizontal};
    return {kernels->deblock_chroma_vertical, kernels->deblock_chroma_horizontal};
}

// One plane's record of a direction. Its edges (bit e, in luma edge numbers) take the bS rows, edge
// 0 the `outer` thresholds and the others the `inner` ones; the tC0 rows go by the plane's own
// edges (luma edge e is edge e >> tc0_shift). Every field a filter may read is written, so the
// record needs no clearing, and each with a store as wide as the filters' load of it (a wider
// load from narrower stores would wait for them to retire).
inline void FillRecord(EdgeFilterRecord* record, uint16_t* samples, int32_t step, uint32_t bit_depth,
                       const uint32_t rows[4], uint32_t edges, const Thresholds* outer, const Thresholds* inner,
                       int tc0_shift) {
    record->samples = samples;
    record->step = step;
    record->bit_depth = bit_depth;
    // The edge test comes before the dereference because `outer` or `inner` may be null when the
    // set holds no edge that uses it.
    record->alpha[0] = (edges & 1) != 0 ? outer->alpha : 0;
    record->beta[0] = (edges & 1) != 0 ? outer->beta : 0;
    record->alpha[1] = (edges & 14) != 0 ? inner->alpha : 0;
    record->beta[1] = (edges & 14) != 0 ? inner->beta : 0;
    for (int e = 0; e < 4; ++e) {
        // A row can be nonzero and still not belong to this plane. With 8x8 transforms, for
        // example, luma edge 1 may have strengths computed only for 4:2:2 chroma. Zeroing the row
        // here keeps the plane's filter off that edge.
        const uint32_t row = ((edges >> e) & 1) != 0 ? rows[e] : 0;
        // The row's low byte is segment 0, so on a little-endian target this copy puts the
        // strengths in memory in segment order.
        std::memcpy(record->bs + 4 * e, &row, sizeof row);
        // Edges between the plane's own (odd luma edges when they are two apart) have no tC0 row.
        if ((e & ((1 << tc0_shift) - 1)) != 0) continue;
        // With a shift of 1, luma edge 2 fills tC0 row 1; with a shift of 0 it fills row 2. The
        // row test also avoids following a null threshold pointer for an edge outside the set.
        const uint64_t tc0 = row != 0 ? Tc0Row(e == 0 ? *outer : *inner, row) : 0;
        std::memcpy(record->tc0 + 4 * (e >> tc0_shift), &tc0, sizeof tc0);
    }
}

// Runs the edge filters of one direction over its bS rows. luma_edges: the edges (bit e) with some
// bS whose luma samples are filtered; chroma_edges: those that drive a chroma edge. Edge 0 takes
// the `outer` thresholds, the others the `inner` ones.
void FilterDirection(const MbPlanes& planes, const DeblockParams& params, bool vertical, bool filters422,
                     const uint32_t rows[4], uint32_t luma_edges, uint32_t chroma_edges,
                     const EdgeThresholds* outer, const EdgeThresholds* inner) {
    // One record on the stack serves luma, Cb and Cr in turn, so each filter has to run before the
    // record is filled again.
    const AvcuDecoderKernels* kernels = KernelsOrPlain(params.kernels);
    EdgeFilterRecord record;
    if (luma_edges != 0) {
        FillRecord(&record, planes.luma, planes.luma_step, 8u + params.bit_depth_luma_minus8, rows, luma_edges,
                   outer->luma, inner->luma, 0);
        (vertical ? kernels->deblock_luma_vertical : kernels->deblock_luma_horizontal)(&record);
    }
    if (chroma_edges == 0 || !HasChroma(params)) return;
    // Horizontal 4:2:2 chroma has an edge per luma edge; otherwise chroma edge c lies at luma edge 2c.
    const int tc0_shift = !vertical && filters422 ? 0 : 1;
    const EdgeFilter filter = vertical ? ChromaFiltersOf(kernels, filters422).vertical
                                       : ChromaFiltersOf(kernels, filters422).horizontal;
    const uint32_t depth = 8u + params.bit_depth_chroma_minus8;
    FillRecord(&record, planes.chroma[0], planes.chroma_step[0], depth, rows, chroma_edges, outer->chroma[0],
               inner->chroma[0], tc0_shift);
    filter(&record);
    // Cb and Cr mostly share their QPs, and then the whole record but the samples.
    if (((chroma_edges & 1) == 0 || outer->chroma[0] == outer->chroma[1]) &&
        ((chroma_edges & 14) == 0 || inner->chroma[0] == inner->chroma[1])) {
        // Only table thresholds can compare equal here, since derived ones for Cb and Cr sit in
        // separate slots of `own`. The strengths come from luma and are common to both planes, so
        // the samples and their step are all that has to change.
        record.samples = planes.chroma[1];
        record.step = planes.chroma_step[1];
    } else {
        FillRecord(&record, planes.chroma[1], planes.chroma_step[1], depth, rows, chroma_edges, outer->chroma[1],
                   inner->chroma[1], tc0_shift);
    }
    filter(&record);
}

// The top edge of a frame macroblock below a field pair: filtered once per field, the top field
// lines against the upper field macroblock and the bottom field lines against the lower one.
void FilterTopEdgeAgainstFieldPair(const DeblockPlanes& picture, const DeblockParams& params, AvcuMacroblock* mb,
                                   AvcuMacroblock* above_top, bool filters422) {
    // Located as a frame macroblock, then split by line parity: field 0 starts at the first line
    // and field 1 one line lower, both stepping two lines. The p side reached upwards with that
    // step is then made of lines of the same field in the pair above.
    const MbPlanes planes = Locate(picture, params, mb->mb_addr, false);
    const bool table = TableServes(params);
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
            // Intra gives 3 here rather than 4, because a horizontal edge is strong only between
            // two frame macroblocks and the upper one is a field macroblock. Otherwise the result
            // is 2 with coefficients and 1 without, as the edge is mixed.
            bs[k] = SegmentStrength(mb, BlockIndex(k, 0), p_mb, BlockIndex(k, 3), true, false, true, 4);
        }
        if (!AnyStrength(bs)) continue;
        uint32_t rows[4] = {0, 0, 0, 0};
        std::memcpy(&rows[0], bs, sizeof bs);
        EdgeThresholds t;
        ThresholdsBetween(p_mb, mb, params, table, &t);
        // Only edge 0 is in the sets, so passing the same thresholds as the inner ones is merely a
        // filler and they are not read.
        FilterDirection(field_planes, params, false, filters422, rows, 1, 1, &t, &t);
    }
}

// Filters all vertical edges, then all horizontal ones, in place. The order matters because the
// second pass reads samples the first has changed. A flag set at the picture border does no harm:
// the neighbour lookup yields null there and DirectionStrengths drops edge 0.
void FilterMacroblockEdges(bool filterLeftMbEdge, bool filterTopMbEdge, const DeblockPlanes& picture,
                           const DeblockParams& params, AvcuMacroblock* mb, bool filters422) {
    const int32_t addr = mb->mb_addr;
    const bool field_mb = IsFieldMb(mb);
    // Lines of a field lie two frame lines apart, so a vertical difference of 2 quarter samples in
    // a field spans as much as 4 in a frame.
    const int mv_threshold = field_mb ? 2 : 4;
    AvcuMacroblock* left = nullptr;
    AvcuMacroblock* above = nullptr;
    FindNeighbourMacroblocks(addr, field_mb, mb, &left, &above, params.PicWidthInMbs, params.MbaffFrameFlag != 0);

    // Interlaced frames: macroblock edges between a frame and a field macroblock.
    AvcuMacroblock* left_top = nullptr;
    AvcuMacroblock* above_top = nullptr;
    if (params.MbaffFrameFlag) {
        const int32_t pair = addr >> 1;
        // Records of a pair are adjacent, the left pair starts two records earlier, and the pair
        // above starts two picture widths earlier.
        AvcuMacroblock* pair_top = mb - (addr & 1);
        if (pair % params.PicWidthInMbs != 0) left_top = pair_top - 2;
        if (pair >= params.PicWidthInMbs) above_top = pair_top - 2 * params.PicWidthInMbs;
    }
    const bool mixed_left = left_top != nullptr && IsFieldMb(left_top) != field_mb;
    // Only the upper frame macroblock of a pair can border the pair above. The lower one has its
    // own pair's upper macroblock above it.
    const bool top_per_field = above_top != nullptr && !field_mb && (addr & 1) == 0 && IsFieldMb(above_top);
    // An edge handled by one of the special functions is given no neighbour here, so that the
    // general path does not filter it a second time.
    const AvcuMacroblock* left_edge = filterLeftMbEdge && !mixed_left ? left : nullptr;
    const AvcuMacroblock* top_edge = filterTopMbEdge && !top_per_field ? above : nullptr;

    // Luma edges inside 8x8 transform blocks are not filtered; chroma edges lie at luma edges 0
    // and 2, and at every luma edge of horizontal 4:2:2 chroma.
    const uint32_t luma_set = mb->transform_size_8x8_flag != 0 ? 5u : 15u;
    const uint32_t chroma_set = !HasChroma(params) ? 0u : 5u;
    const uint32_t chroma_set_horizontal = HasChroma(params) && params.chroma_format_idc == 2 ? 15u : chroma_set;

    const bool table = TableServes(params);
    EdgeThresholds inner, outer;
    bool inner_known = false;
    // The inner set is computed at most once and serves both directions. The outer set is
    // overwritten for each direction, since the left and upper neighbours may have different QPs.
    // Neither is filled unless an edge needs it.
    const auto thresholds = [&](uint32_t edges, const AvcuMacroblock* p_mb) {
        if ((edges & 14) != 0 && !inner_known) {
            ThresholdsBetween(mb, mb, params, table, &inner);
            inner_known = true;
        }
        if ((edges & 1) != 0) ThresholdsBetween(p_mb, mb, params, table, &outer);
    };

    // Vertical edges.
    const MbPlanes planes = Locate(picture, params, addr, field_mb);
    // Runs ahead of the internal vertical edges because edges are filtered from left to right,
    // each seeing the samples left by the one before.
    if (filterLeftMbEdge && mixed_left) FilterMixedLeftEdge(planes, params, mb, left_top);
    uint32_t rows[4];
    // Strengths are asked for every edge that luma or chroma needs, and each plane masks out its
    // own below. `mixed` is false because a mixed left edge has already been taken out. `strong`
    // is true because intra gives 4 on a vertical macroblock edge in frame and field alike.
    uint32_t edges = deblock::DirectionStrengths(mb, left_edge, true, false, true, mv_threshold, luma_set | chroma_set, rows);
    if (edges != 0) {
        thresholds(edges, left_edge);
        FilterDirection(planes, params, true, filters422, rows, edges & luma_set, edges & chroma_set, &outer, &inner);
    }

    // Horizontal edges.
    if (filterTopMbEdge && top_per_field) FilterTopEdgeAgainstFieldPair(picture, params, mb, above_top, filters422);
    // In interlaced frames this remains for a field macroblock below a frame pair. The opposite
    // combination has just been filtered per field, with top_edge left null.
    const bool mixed_top = top_edge != nullptr && IsFieldMb(top_edge) != field_mb;
    // Field macroblocks and field pictures limit the top edge of intra macroblocks to strength 3.
    const bool strong_top =
        top_edge != nullptr && !field_mb && !IsFieldMb(top_edge) && params.structure == kAvcuFrame;
    edges = deblock::DirectionStrengths(mb, top_edge, false, mixed_top, strong_top, mv_threshold,
                                        luma_set | chroma_set_horizontal, rows);
    if (edges != 0) {
        thresholds(edges, top_edge);
        FilterDirection(planes, params, false, filters422, rows, edges & luma_set, edges & chroma_set_horizontal,
                        &outer, &inner);
    }
}
// Settles which outer edges may be filtered, then hands over to the format's edge function.
// `chroma422` chooses the kernels while the plane geometry follows params, so the two must agree.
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
    // In the first pair row a lower frame macroblock still has a top edge, against the upper one
    // of its pair. A lower field macroblock has none, since its lines interleave with the upper
    // one's. With a width of 10, address 1 therefore filters its top edge only when it is a frame
    // macroblock.
    bool filter_top = mbaff ? ((addr >> 1) >= w || ((addr & 1) != 0 && !field_mb)) : addr >= w;
    // Value 2 keeps filtering within the slice: an outer edge is dropped when the neighbour
    // belongs to another slice. Value 0 comes past this point with only the picture border
    // applied.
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
    // The sequence flag only allows frame/field pairs. A field picture of the same sequence uses
    // plain addressing, so the flag must be cleared for it.
    params->MbaffFrameFlag = sps->mb_adaptive_frame_field_flag && structure == kAvcuFrame ? 1 : 0;
    params->direct_8x8_inference_flag = sps->direct_8x8_inference_flag;
}

void MakeThresholdTable(const DeblockParams& params, DeblockThresholdTable* table) {
    table->offset_a = params.FilterOffsetA;
    table->offset_b = params.FilterOffsetB;
    table->bit_depth_luma_minus8 = params.bit_depth_luma_minus8;
    table->bit_depth_chroma_minus8 = params.bit_depth_chroma_minus8;
    // Twelve is the largest offset magnitude the H.264 syntax can produce. Beyond it the table is
    // marked invalid, TableServes refuses it, and thresholds are derived for each edge.
    table->valid = std::abs(params.FilterOffsetA) <= 12 && std::abs(params.FilterOffsetB) <= 12;
    if (!table->valid) return;
    for (int i = 0; i < DeblockThresholdTable::kSpan; ++i) {
        const int qp = DeblockThresholdTable::kLowestQp + i;
        // Passing the same QP twice makes the mean equal to it, for negative values too: (-5 - 5 +
        // 1) >> 1 is -5.
        DeriveThresholds(qp, qp, params, params.bit_depth_luma_minus8, &table->luma[i]);
        DeriveThresholds(qp, qp, params, params.bit_depth_chroma_minus8, &table->chroma[i]);
    }
}

namespace {
// Copies pointers and strides only, so filtering through the result changes the picture's own
// samples.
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

// Does the same work on planes supplied by the caller. The pointers are followed without a test,
// and the macroblock must sit in its picture's record array, because neighbours are found by
// offsets from it.
void FilterMacroblockEdges_422(bool filterLeftMbEdge, bool filterTopMbEdge, const DeblockPlanes* planes,
                               const DeblockParams* params, AvcuMacroblock* macroblock) {
    FilterMacroblockEdges(filterLeftMbEdge, filterTopMbEdge, *planes, *params, macroblock, true);
}

void FilterMacroblockEdges_420(bool filterLeftMbEdge, bool filterTopMbEdge, const DeblockPlanes* planes,
                               const DeblockParams* params, AvcuMacroblock* macroblock) {
    FilterMacroblockEdges(filterLeftMbEdge, filterTopMbEdge, *planes, *params, macroblock, false);
}

// Fills in what strength and threshold derivation read from a record. Slice fields such as
// slice_first, the filter offsets and seq_params are not touched, nor is neighbour_flags, so they
// must be set separately.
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
    // One picture id per list covers the whole macroblock. memset repeats a single byte, so the id
    // has to fit in one; -1 fills the array with -1.
    std::memset(record->ref_pic_id_l0, facts.ref_pic_id[0], sizeof(record->ref_pic_id_l0));
    std::memset(record->ref_pic_id_l1, facts.ref_pic_id[1], sizeof(record->ref_pic_id_l1));
    // A null source leaves the record's earlier vectors in place. They are read only where the
    // list's prediction flag is set, so a list without vectors needs its flags at 0.
    if (facts.mv[0] != nullptr) std::memcpy(record->mv_l0, facts.mv[0], sizeof(record->mv_l0));
    if (facts.mv[1] != nullptr) std::memcpy(record->mv_l1, facts.mv[1], sizeof(record->mv_l1));
}

uint32_t DeblockMacroblock_422(AvcuPictureStore* picture, const DeblockParams* params, AvcuMacroblock* macroblock) {
    return DeblockMacroblock(picture, params, macroblock, true);
}

uint32_t DeblockMacroblock_420(AvcuPictureStore* picture, const DeblockParams* params, AvcuMacroblock* macroblock) {
    return DeblockMacroblock(picture, params, macroblock, false);
}

// Prepares a run over a picture: parameters, slice map and threshold table. The count stays 0
// until everything has succeeded, so after a failure DeblockRunMacroblocks has nothing to filter.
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
        // The kernels come only from the slice header given here. LoadSliceParams does not replace
        // them, so they hold for the whole run.
        params.kernels = slice->kernels;
        params.slice_type = slice->slice_type;
        params.disable_deblocking_filter_idc = slice->disable_deblocking_filter_idc;
        params.FilterOffsetA = static_cast<int8_t>(slice->FilterOffsetA);
        params.FilterOffsetB = static_cast<int8_t>(slice->FilterOffsetB);
    }
    if (sps == nullptr) return false;
    LoadSequenceParams(sps, picture->structure, &params);
    // Interlaced frames are addressed in pairs, so an odd count would leave a macroblock without
    // its partner.
    if (params.PicWidthInMbs <= 0 || (params.MbaffFrameFlag && (count & 1) != 0)) return false;

    run->slice_of_mb.assign(count, 0);
    int32_t slice_number = 0;
    // Numbers the slices in address order: starts at records 0, 40 and 90 give 0 for records 0 to
    // 39, 1 for 40 to 89 and 2 from there on. Record 0 is number 0 whether or not it is marked.
    // With first_slice_only the loop is empty and the whole map stays 0.
    for (uint32_t i = first_slice_only ? count : 0; i < count; ++i) {
        if (i > 0 && records[i].slice_first) ++slice_number;
        run->slice_of_mb[i] = slice_number;
    }
    // Points into the run's own vector, so the vector must not be resized while these parameters
    // are in use. The same bond holds for the threshold table below.
    params.slice_of_mb = run->slice_of_mb.data();
    MakeThresholdTable(params, &run->thresholds);
    params.thresholds = &run->thresholds;
    run->count = count;
    return true;
}

namespace {

// Switches the run to the slice that starts at `first`, whose record carries the filter settings.
// Without seq_params there, the sequence values already loaded stay in force.
void LoadSliceParams(const AvcuPictureStore* picture, const AvcuMacroblock* first, DeblockRun* run) {
    DeblockParams& params = run->params;
    params.slice_type = first->slice_type;
    params.disable_deblocking_filter_idc = first->disable_deblocking_filter_idc;
    params.FilterOffsetA = first->FilterOffsetA;
    params.FilterOffsetB = first->FilterOffsetB;
    if (first->seq_params != nullptr) LoadSequenceParams(first->seq_params, picture->structure, &params);
    params.slice_of_mb = run->slice_of_mb.data();
    params.thresholds = &run->thresholds;
    // Consecutive slices with equal offsets and bit depths keep the table, so it is rebuilt only
    // on a change.
    if (!TableServes(params)) MakeThresholdTable(params, &run->thresholds);
    run->slice_loaded = true;
}

}  // namespace

// Filters records first to end - 1 in address order, so each macroblock meets left and upper
// neighbours that have already had their turn. A picture can be done in several calls with the
// same run, given in ascending order, because the loaded slice settings carry over from one call
// to the next.
void DeblockRunMacroblocks(AvcuPictureStore* picture, DeblockRun* run, uint32_t first, uint32_t end) {
    AvcuMacroblock* records = picture->macroblocks;
    DeblockParams& params = run->params;
    params.thresholds = &run->thresholds;
    end = std::min(end, run->count);
    // A run may begin in the middle of a slice, whose settings are in its first record. The search
    // back is done only while no slice has been loaded.
    if (first < end && !run->slice_loaded && !records[first].slice_first) {
        // The test precedes the decrement, so the unsigned index reaches 0 without wrapping: from
        // 3 it visits 2, 1 and 0. If no start is found, the settings from StartDeblockRun remain.
        for (uint32_t i = first; i-- > 0;) {
            if (records[i].slice_first) {
                LoadSliceParams(picture, &records[i], run);
                break;
            }
        }
    }
    for (uint32_t i = first; i < end; ++i) {
        AvcuMacroblock* mb = &records[i];
        // Loaded before the check for disabled filtering, so that a slice with filtering on can
        // follow one with it off.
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
        // Starts after the macroblocks already filtered, since a second pass would alter their
        // samples again. The minimum keeps the start within the run.
        DeblockRunMacroblocks(picture, &run, std::min(picture->filtered_mbs, run.count), run.count);
    }
    return 0;
}
