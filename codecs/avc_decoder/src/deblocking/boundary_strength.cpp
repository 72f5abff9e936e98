// Boundary strengths of luma edge segments and the neighbours across macroblock edges.
#include <cstdlib>
#include <cstring>

#include "api/picture_store.h"
#include "deblocking/deblocking_internal.h"
#include "macroblock/macroblock.h"

namespace deblock {

namespace {

// The pictures one block predicts from, as (count, first, second) with -1 for an unused list.
struct BlockMotion {
    int count;
    int ref[2];
    const int16_t* mv[2];
};

BlockMotion MotionOf(const AvcuMacroblock* mb, int block) {
    BlockMotion motion{0, {-1, -1}, {nullptr, nullptr}};
    const int quadrant = block >> 2;
    if (mb->pred_flag_l0[quadrant]) {
        motion.ref[0] = mb->ref_pic_id_l0[block];
        motion.mv[0] = mb->mv_l0[block];
        ++motion.count;
    }
    if (mb->pred_flag_l1[quadrant]) {
        motion.ref[1] = mb->ref_pic_id_l1[block];
        motion.mv[1] = mb->mv_l1[block];
        ++motion.count;
    }
    return motion;
}

// True when the two blocks use the same lists with the same pictures and equal vectors: their
// motion does not differ, whatever the rest of the comparison would find. Cheap first test.
bool SameMotion(const AvcuMacroblock* q_mb, int q_block, const AvcuMacroblock* p_mb, int p_block) {
    const bool l0 = q_mb->pred_flag_l0[q_block >> 2] != 0;
    const bool l1 = q_mb->pred_flag_l1[q_block >> 2] != 0;
    if (l0 != (p_mb->pred_flag_l0[p_block >> 2] != 0) || l1 != (p_mb->pred_flag_l1[p_block >> 2] != 0)) return false;
    const auto vector = [](const int16_t* mv) {
        uint32_t v;
        std::memcpy(&v, mv, sizeof v);
        return v;
    };
    if (l0 && (q_mb->ref_pic_id_l0[q_block] != p_mb->ref_pic_id_l0[p_block] ||
               vector(q_mb->mv_l0[q_block]) != vector(p_mb->mv_l0[p_block]))) {
        return false;
    }
    if (l1 && (q_mb->ref_pic_id_l1[q_block] != p_mb->ref_pic_id_l1[p_block] ||
               vector(q_mb->mv_l1[q_block]) != vector(p_mb->mv_l1[p_block]))) {
        return false;
    }
    return true;
}

bool VectorsApart(const int16_t* a, const int16_t* b, int mv_threshold) {
    return std::abs(a[0] - b[0]) >= 4 || std::abs(a[1] - b[1]) >= mv_threshold;
}

// True when the two blocks differ in reference pictures, in the number of vectors or in a vector.
bool MotionDiffers(const AvcuMacroblock* q_mb, int q_block, const AvcuMacroblock* p_mb, int p_block,
                   int mv_threshold) {
    const BlockMotion q = MotionOf(q_mb, q_block);
    const BlockMotion p = MotionOf(p_mb, p_block);
    if (q.count != p.count) return true;
    if (q.count == 0) return false;
    if (q.count == 1) {
        const int qi = q.ref[0] >= 0 ? 0 : 1;
        const int pi = p.ref[0] >= 0 ? 0 : 1;
        return q.ref[qi] != p.ref[pi] || VectorsApart(q.mv[qi], p.mv[pi], mv_threshold);
    }
    const bool same_set = (q.ref[0] == p.ref[0] && q.ref[1] == p.ref[1]) ||
                          (q.ref[0] == p.ref[1] && q.ref[1] == p.ref[0]);
    if (!same_set) return true;
    const bool straight_apart = VectorsApart(q.mv[0], p.mv[0], mv_threshold) ||
                                VectorsApart(q.mv[1], p.mv[1], mv_threshold);
    const bool cross_apart = VectorsApart(q.mv[0], p.mv[1], mv_threshold) ||
                             VectorsApart(q.mv[1], p.mv[0], mv_threshold);
    if (q.ref[0] != q.ref[1]) return q.ref[0] == p.ref[0] ? straight_apart : cross_apart;
    return straight_apart && cross_apart;
}

// Where each 4x4 block of a byte of coded_mask_luma (blocks 8 * half to 8 * half + 7) lies: bit
// 4 * y + x (by rows) in the low half of an entry, bit 4 * x + y (by columns) in the high half.
struct LineMaskTable {
    uint32_t masks[2][256];
    constexpr LineMaskTable() : masks() {
        for (int half = 0; half < 2; ++half) {
            for (int bits = 0; bits < 256; ++bits) {
                uint32_t mask = 0;
                for (int i = 0; i < 8; ++i) {
                    if (((bits >> i) & 1) == 0) continue;
                    const int block = 8 * half + i;
                    const int x = (block & 1) | ((block >> 1) & 2);
                    const int y = ((block >> 1) & 1) | ((block >> 2) & 2);
                    mask |= 1u << (4 * y + x) | 1u << (16 + 4 * x + y);
                }
                masks[half][bits] = mask;
            }
        }
    }
};
constexpr LineMaskTable kLineMasks;

// The blocks with coefficients by lines of the direction (columns for vertical edges, rows for
// horizontal ones): bit 4 * line + segment.
uint32_t CodedLines(const AvcuMacroblock* mb, bool vertical) {
    const uint32_t coded = mb->coded_mask_luma;
    const uint32_t both = kLineMasks.masks[0][coded & 255] | kLineMasks.masks[1][(coded >> 8) & 255];
    return vertical ? both >> 16 : both & 0xffff;
}

// A bS row (one byte per segment, segment 0 first in memory) with 1 in the segments of `bits`.
constexpr uint32_t kSegmentOnes[16] = {
    0x00000000, 0x00000001, 0x00000100, 0x00000101, 0x00010000, 0x00010001, 0x00010100, 0x00010101,
    0x01000000, 0x01000001, 0x01000100, 0x01000101, 0x01010000, 0x01010001, 0x01010100, 0x01010101,
};

// The motion partitions of an inter macroblock: 0 one (16x16 types, P_Skip), 1 two above each
// other (16x8), 2 two side by side (8x16), 3 quadrants or finer (8x8 types, direct, skip in B).
int PartitionShape(const AvcuMacroblock* mb) {
    constexpr uint32_t kPSkip = 147;
    return mb->mb_type == kPSkip ? 0 : static_cast<int>(mb->mb_type & 3u);
}

// Segments of a line of the direction at which the motion may change from the segment before:
// none after the first when one partition spans the line, the middle one when the line crosses
// two, every one when quadrants may be split.
uint32_t MotionBreaks(int shape, bool vertical) {
    if (shape == 0) return 1;
    if (shape == 3) return 15;
    return (shape == 1) == vertical ? 5 : 1;
}

// Internal edges (bit e) between two partitions: only there may the motion differ.
uint32_t MovingInnerEdges(int shape, bool vertical) {
    if (shape == 0) return 0;
    if (shape == 3) return 14;
    return (shape == 1) == vertical ? 0 : 4;
}

constexpr int LineBlock(bool vertical, int line, int segment) {
    return vertical ? 8 * (segment >> 1) + 4 * (line >> 1) + 2 * (segment & 1) + (line & 1)
                    : 8 * (line >> 1) + 4 * (segment >> 1) + 2 * (line & 1) + (segment & 1);
}

// Segments (bit k) whose motion differs across the edge between line q_line of q_mb and line
// p_line of p_mb, among those not in `coded`; a segment inside the same pair of partitions as the
// one before takes its answer.
uint32_t MovingSegments(const AvcuMacroblock* q_mb, int q_line, const AvcuMacroblock* p_mb, int p_line,
                        bool vertical, uint32_t coded, uint32_t breaks, int mv_threshold) {
    uint32_t moving = 0;
    bool known = false, differs = false;
    for (int k = 0; k < 4; ++k) {
        if ((breaks >> k) & 1) known = false;
        if ((coded >> k) & 1) continue;
        if (!known) {
            const int q_block = LineBlock(vertical, q_line, k);
            const int p_block = LineBlock(vertical, p_line, k);
            differs = !SameMotion(q_mb, q_block, p_mb, p_block) &&
                      MotionDiffers(q_mb, q_block, p_mb, p_block, mv_threshold);
            known = true;
        }
        moving |= static_cast<uint32_t>(differs) << k;
    }
    return moving;
}

}  // namespace

uint32_t DirectionStrengths(const AvcuMacroblock* mb, const AvcuMacroblock* p_mb, bool vertical, bool mixed,
                            bool strong, int mv_threshold, uint32_t edges, uint32_t rows[4]) {
    rows[0] = rows[1] = rows[2] = rows[3] = 0;
    if (p_mb == nullptr) edges &= ~1u;
    const bool intra = IsIntraMacroblock(mb);
    const uint32_t lines = intra ? 0 : CodedLines(mb, vertical);
    const int shape = intra ? 0 : PartitionShape(mb);
    if ((edges & 1) != 0) {
        if (intra || IsIntraMacroblock(p_mb)) {
            rows[0] = (strong ? 4 : 3) * 0x01010101u;
        } else {
            const uint32_t coded = (lines | CodedLines(p_mb, vertical) >> 12) & 15;
            const uint32_t moving =
                mixed ? ~coded & 15
                      : MovingSegments(mb, 0, p_mb, 3, vertical, coded,
                                       MotionBreaks(shape, vertical) | MotionBreaks(PartitionShape(p_mb), vertical),
                                       mv_threshold);
            rows[0] = 2 * kSegmentOnes[coded] | kSegmentOnes[moving];
        }
    }
    const uint32_t moving_edges = intra ? 0 : MovingInnerEdges(shape, vertical);
    const uint32_t breaks = MotionBreaks(shape, vertical);
    for (int e = 1; e < 4; ++e) {
        if (((edges >> e) & 1) == 0) continue;
        if (intra) {
            rows[e] = 0x03030303u;
            continue;
        }
        const uint32_t coded = ((lines >> 4 * e) | (lines >> (4 * e - 4))) & 15;
        const uint32_t moving = ((moving_edges >> e) & 1) != 0 && coded != 15
                                    ? MovingSegments(mb, e, mb, e - 1, vertical, coded, breaks, mv_threshold)
                                    : 0;
        rows[e] = 2 * kSegmentOnes[coded] | kSegmentOnes[moving];
    }
    uint32_t any = 0;
    for (int e = 0; e < 4; ++e) any |= static_cast<uint32_t>(rows[e] != 0) << e;
    return any;
}

uint8_t SegmentStrength(const AvcuMacroblock* q_mb, int q_block, const AvcuMacroblock* p_mb, int p_block,
                        bool mb_edge, bool vertical, bool mixed, int mv_threshold) {
    if (IsIntraMacroblock(q_mb) || IsIntraMacroblock(p_mb)) {
        // Horizontal macroblock edges are strong only between two frame macroblocks.
        if (mb_edge && (vertical || (!IsFieldMb(q_mb) && !IsFieldMb(p_mb)))) return 4;
        return 3;
    }
    if (((q_mb->coded_mask_luma >> q_block) & 1) || ((p_mb->coded_mask_luma >> p_block) & 1)) return 2;
    if (mixed) return 1;
    if (SameMotion(q_mb, q_block, p_mb, p_block)) return 0;
    return MotionDiffers(q_mb, q_block, p_mb, p_block, mv_threshold) ? 1 : 0;
}

}  // namespace deblock

using deblock::BlockIndex;
using deblock::SegmentStrength;

void DeriveBoundaryStrengthsVertical(uint8_t bS[4], int32_t x, int32_t mvThreshold, const DeblockParams*,
                                     const AvcuMacroblock* macroblock, const AvcuMacroblock* other, bool mixed) {
    const int edge = x >> 2;
    const AvcuMacroblock* p_mb = edge == 0 ? other : macroblock;
    const int p_column = edge == 0 ? 3 : edge - 1;
    for (int k = 0; k < 4; ++k) {
        bS[k] = SegmentStrength(macroblock, BlockIndex(edge, k), p_mb, BlockIndex(p_column, k), edge == 0, true,
                                edge == 0 && mixed, mvThreshold);
    }
}

void DeriveBoundaryStrengthsHorizontal(uint8_t bS[4], int32_t y, int32_t mvThreshold, uint32_t structure,
                                       const DeblockParams*, const AvcuMacroblock* macroblock,
                                       const AvcuMacroblock* other, bool mixed) {
    const int edge = y >> 2;
    const AvcuMacroblock* p_mb = edge == 0 ? other : macroblock;
    const int p_row = edge == 0 ? 3 : edge - 1;
    for (int k = 0; k < 4; ++k) {
        uint8_t strength = SegmentStrength(macroblock, BlockIndex(k, edge), p_mb, BlockIndex(k, p_row), edge == 0,
                                           false, edge == 0 && mixed, mvThreshold);
        // Field pictures: every macroblock is a field macroblock.
        if (strength == 4 && structure != kAvcuFrame) strength = 3;
        bS[k] = strength;
    }
}

void FindNeighbourMacroblocks(int32_t mbAddr, bool isFieldMacroblock, AvcuMacroblock* macroblock,
                              AvcuMacroblock** left, AvcuMacroblock** above, int32_t PicWidthInMbs,
                              bool MbaffFrameFlag) {
    const int32_t w = PicWidthInMbs;
    *left = nullptr;
    *above = nullptr;
    if (w <= 0) return;
    if (!MbaffFrameFlag) {
        if (mbAddr % w != 0) *left = macroblock - 1;
        if (mbAddr >= w) *above = macroblock - w;
        return;
    }
    const int32_t pair = mbAddr >> 1;
    const bool bottom = (mbAddr & 1) != 0;
    AvcuMacroblock* pair_top = macroblock - (bottom ? 1 : 0);
    AvcuMacroblock* left_top = pair % w != 0 ? pair_top - 2 : nullptr;
    AvcuMacroblock* above_top = pair >= w ? pair_top - 2 * w : nullptr;
    if (!bottom) {
        *left = left_top;
        if (above_top != nullptr) {
            *above = (!isFieldMacroblock || !deblock::IsFieldMb(above_top)) ? above_top + 1 : above_top;
        }
        return;
    }
    if (left_top != nullptr) {
        const bool left_field = deblock::IsFieldMb(left_top);
        if (isFieldMacroblock) {
            *left = left_field ? left_top + 1 : left_top;
        } else {
            *left = left_field ? left_top : left_top + 1;
        }
    }
    if (isFieldMacroblock) {
        if (above_top != nullptr) *above = above_top + 1;
    } else {
        *above = pair_top;
    }
}
