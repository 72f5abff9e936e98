#include "cabac/inter_pred_cabac.h"

#include <cstring>

#include "cabac/cabac_engine.h"
#include "cabac/neighbour_blocks.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"

using avcu_cabac::Available;
using avcu_cabac::FindLeft;
using avcu_cabac::LeftLumaBlock;
using avcu_cabac::LeftNeighbour;
using avcu_cabac::NeighbourBlock;
using avcu_cabac::TopLumaBlock;

namespace {

enum : uint32_t {
    kBDirect16x16 = 107,
};

[[gnu::always_inline]] inline uint32_t Bin(AvcuSliceContext* context, uint32_t slot) {
    AvcuCabacEngine* engine = &context->engine;
    return DecodeDecisionInline(engine, &engine->contexts.slot[slot], engine->reader);
}

uint32_t Bypass(AvcuSliceContext* context) { return DecodeBypassCabac(&context->engine, context->engine.reader); }

bool IsFrameMacroblock(const AvcuMacroblock* mb) { return mb->mb_structure == 2; }

int8_t* RefIdx(AvcuMacroblock* mb, int list) { return list ? mb->ref_idx_l1 : mb->ref_idx_l0; }
int16_t (*Mvd(AvcuMacroblock* mb, int list))[2] { return list ? mb->mvd_l1 : mb->mvd_l0; }

// condTermFlagN of ref_idx: the neighbour's partition uses the list with an index above 0 (above 1
// when a frame macroblock looks at a field macroblock, whose indices count fields).
uint32_t RefIdxTerm(const AvcuMacroblock* mb, const AvcuMacroblock* n, int quadrant, int list, bool mbaff) {
    if (n == nullptr || !PartitionUsesList(n, quadrant, list)) return 0;
    const int8_t ref = list ? n->ref_idx_l1[quadrant] : n->ref_idx_l0[quadrant];
    const int threshold = mbaff && IsFrameMacroblock(mb) && !IsFrameMacroblock(n) ? 1 : 0;
    return ref > threshold ? 1u : 0u;
}

// absMvdCompN: 0 unless the neighbour block's partition uses the list; vertical components are
// brought to the current macroblock's frame/field scale.
int32_t AbsMvdTerm(const AvcuMacroblock* mb, NeighbourBlock n, int component, int list, bool mbaff) {
    if (n.record == nullptr || !PartitionUsesList(n.record, n.block >> 2, list)) return 0;
    const int16_t value = (list ? n.record->mvd_l1 : n.record->mvd_l0)[n.block][component];
    int32_t magnitude = value < 0 ? -static_cast<int32_t>(value) : value;
    if (component == 1 && mbaff) {
        const bool current_frame = IsFrameMacroblock(mb);
        const bool neighbour_frame = IsFrameMacroblock(n.record);
        if (current_frame && !neighbour_frame) {
            magnitude *= 2;
        } else if (!current_frame && neighbour_frame) {
            magnitude /= 2;
        }
    }
    return magnitude;
}

// The 8x8 quadrants a partition covers, and its top-left quadrant.
struct Partition {
    int quadrants[4];
    int count;
    int first;
};

Partition PartitionOf(int shape, int index) {
    if (shape == 0) return {{0, 1, 2, 3}, 4, 0};
    if (shape == 1) return index == 0 ? Partition{{0, 1}, 2, 0} : Partition{{2, 3}, 2, 2};
    return index == 0 ? Partition{{0, 2}, 2, 0} : Partition{{1, 3}, 2, 1};
}

void StoreMvdOfPartition(int shape, int list, int horizontal, int vertical, const Partition& partition,
                         AvcuMacroblock* mb) {
    if (shape == 0) {
        StoreMvd16x16(list, horizontal, vertical, mb);
    } else if (shape == 1) {
        StoreMvd16x8(list, horizontal, vertical, 4 * partition.first, mb);
    } else {
        StoreMvd8x16(list, horizontal, vertical, 4 * partition.first, mb);
    }
}

// mb_pred in syntax order over one or two partitions: all ref_idx_l0, all ref_idx_l1, all mvd_l0,
// all mvd_l1. `lists` is 1 in P slices.
void DecodePartitions(AvcuSliceContext* context, const int present[2], int lists, AvcuMacroblock* mb, int32_t* damaged) {
    const uint32_t code = mb->mb_type;
    const int shape = static_cast<int>(code & 3u);
    const int count = shape == 0 ? 1 : 2;
    auto uses = [code](int index, int list) { return ((code >> ((index == 0 ? 4 : 2) + list)) & 1u) != 0; };
    for (int list = 0; list < lists; ++list) {
        for (int index = 0; index < count; ++index) {
            if (uses(index, list)) continue;
            const Partition partition = PartitionOf(shape, index);
            for (int q = 0; q < partition.count; ++q) RefIdx(mb, list)[partition.quadrants[q]] = -1;
            StoreMvdOfPartition(shape, list, -1, -1, partition, mb);
        }
    }
    for (int list = 0; list < lists; ++list) {
        for (int index = 0; index < count; ++index) {
            if (!uses(index, list)) continue;
            const Partition partition = PartitionOf(shape, index);
            const uint32_t ref = DecodeRefIdxIfPresentCabac(context, present[list], list, partition.first, mb, damaged);
            if (*damaged) return;
            for (int q = 0; q < partition.count; ++q) RefIdx(mb, list)[partition.quadrants[q]] = static_cast<int8_t>(ref);
        }
    }
    for (int list = 0; list < lists; ++list) {
        for (int index = 0; index < count; ++index) {
            if (!uses(index, list)) continue;
            const Partition partition = PartitionOf(shape, index);
            const int32_t horizontal = DecodeMvdCabac(context, mb, 0, 4 * partition.first, list, damaged);
            const int32_t vertical = DecodeMvdCabac(context, mb, 1, 4 * partition.first, list, damaged);
            if (*damaged) return;
            StoreMvdOfPartition(shape, list, horizontal, vertical, partition, mb);
        }
    }
}

bool IsBTwoPartitionType(uint32_t code) {
    switch (code) {
        case 20: case 21: case 22: case 25: case 26: case 29: case 30: case 37: case 38: case 40: case 41:
        case 42: case 45: case 46: case 53: case 54: case 57: case 58: case 60: case 61: case 62:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool PartitionUsesList(const AvcuMacroblock* n, int quadrant, int list) {
    const uint32_t code = n->mb_type;
    if ((code & 0x80u) != 0 || (code & 0x60u) == 0x40u || code == kBDirect16x16) return false;
    if ((code & 0xDCu) != 0) {
        const uint32_t shape = code & 3u;
        const bool second = (shape == 1 && quadrant >= 2) || (shape == 2 && (quadrant & 1) != 0);
        return ((code >> ((second ? 2 : 4) + list)) & 1u) != 0;
    }
    return ((static_cast<uint32_t>(n->sub_mb_type[quadrant]) >> (3 + list)) & 1u) != 0;
}

uint32_t DecodeRefIdxCabac(AvcuSliceContext* context, const AvcuMacroblock* mb, int list, int block8x8, int32_t* damaged) {
    const AvcuMbParams& params = *context->params;
    const bool mbaff = params.MbaffFrameFlag != 0;
    uint32_t term_a;
    if (block8x8 & 1) {
        term_a = RefIdxTerm(mb, mb, block8x8 ^ 1, list, mbaff);
    } else {
        const LeftNeighbour left = FindLeft(mb, 2 * (block8x8 >> 1), 4, mbaff);
        term_a = RefIdxTerm(mb, left.record, 2 * (left.row >> 1) + 1, list, mbaff);
    }
    const uint32_t term_b = block8x8 >= 2 ? RefIdxTerm(mb, mb, block8x8 - 2, list, mbaff)
                                          : RefIdxTerm(mb, Available(mb, mb->mb_b, kAvcuNeighbourTop), block8x8 + 2, list, mbaff);
    uint32_t largest = list ? params.num_ref_idx_l1_active_minus1 : params.num_ref_idx_l0_active_minus1;
    if (mbaff && !IsFrameMacroblock(mb)) largest = 2 * largest + 1;
    uint32_t slot = kAvcuCtxRefIdx + term_a + 2 * term_b;
    uint32_t value = 0;
    while (Bin(context, slot)) {
        if (++value > largest) {
            *damaged = 1;
            return 0;
        }
        slot = kAvcuCtxRefIdx + (value == 1 ? 4 : 5);
    }
    return value;
}

uint32_t DecodeRefIdxIfPresentCabac(AvcuSliceContext* context, int present, int list, int block8x8, const AvcuMacroblock* mb,
                                    int32_t* damaged) {
    return present ? DecodeRefIdxCabac(context, mb, list, block8x8, damaged) : 0;
}

int32_t DecodeMvdCabac(AvcuSliceContext* context, const AvcuMacroblock* mb, int component, int block4x4, int list,
                       int32_t* damaged) {
    const bool mbaff = context->params->MbaffFrameFlag != 0;
    const int32_t sum = AbsMvdTerm(mb, LeftLumaBlock(mb, block4x4, mbaff), component, list, mbaff) +
                        AbsMvdTerm(mb, TopLumaBlock(mb, block4x4), component, list, mbaff);
    const uint32_t base = component ? kAvcuCtxMvdY : kAvcuCtxMvdX;
    if (!Bin(context, base + (sum < 3 ? 0 : (sum > 32 ? 2 : 1)))) return 0;
    int32_t magnitude = 1;
    while (magnitude < 9 && Bin(context, base + static_cast<uint32_t>(magnitude < 4 ? magnitude + 2 : 6))) ++magnitude;
    if (magnitude == 9) {
        // Exp-Golomb suffix of order 3. No 16-bit difference needs k beyond 14.
        int k = 3;
        while (Bypass(context)) {
            magnitude += 1 << k;
            if (++k > 14) {
                *damaged = 1;
                return 0;
            }
        }
        while (k-- > 0) magnitude += static_cast<int32_t>(Bypass(context)) << k;
    }
    const int32_t value = Bypass(context) ? -magnitude : magnitude;
    if (value > 32767 || value < -32768) {
        *damaged = 1;
        return 0;
    }
    return value;
}

int32_t DecodeInterPredCabac_P(AvcuSliceContext* context, int ref_idx_l0_present, AvcuMacroblock* mb, int32_t* damaged) {
    if (mb->mb_type < 20 || mb->mb_type > 22) return kAvcuInterPredNotHandled;
    const int present[2] = {ref_idx_l0_present, 0};
    DecodePartitions(context, present, 1, mb, damaged);
    return 0;
}

int32_t DecodeInterPredCabac_B(AvcuSliceContext* context, int ref_idx_l0_present, int ref_idx_l1_present,
                               AvcuMacroblock* mb, int32_t* damaged) {
    if (!IsBTwoPartitionType(mb->mb_type)) return kAvcuInterPredNotHandled;
    const int present[2] = {ref_idx_l0_present, ref_idx_l1_present};
    DecodePartitions(context, present, 2, mb, damaged);
    return 0;
}

void StoreRefIdx16x16(int list, int value, AvcuMacroblock* mb) {
    std::memset(RefIdx(mb, list), static_cast<int8_t>(value), 4);
}

void StoreMvd16x16(int list, int horizontal, int vertical, AvcuMacroblock* mb) {
    StoreMvd16x8(list, horizontal, vertical, 0, mb);
    StoreMvd16x8(list, horizontal, vertical, 8, mb);
}

void StoreMvd16x8(int list, int horizontal, int vertical, int first, AvcuMacroblock* mb) {
    int16_t (*mvd)[2] = Mvd(mb, list);
    for (int block = first; block < first + 8; ++block) {
        mvd[block][0] = static_cast<int16_t>(horizontal);
        mvd[block][1] = static_cast<int16_t>(vertical);
    }
}

void StoreMvd8x16(int list, int horizontal, int vertical, int first, AvcuMacroblock* mb) {
    int16_t (*mvd)[2] = Mvd(mb, list);
    for (int block = first; block < first + 4; ++block) {
        mvd[block][0] = mvd[block + 8][0] = static_cast<int16_t>(horizontal);
        mvd[block][1] = mvd[block + 8][1] = static_cast<int16_t>(vertical);
    }
}
