/*
 * Reads reference indices and motion vector differences of inter macroblocks through the slice's
 * CABAC engine, and fills the matching entries of the macroblock record. Each reading path builds
 * a cursor on the engine, lets an avcu_cabac routine parse with the engine's context slots, and
 * stores the cursor back before returning. The P and B drivers check mb_type and then share one
 * partition walk, while the single-element functions return the value and leave the record alone.
 * The Store functions parse nothing and only spread a given value over the blocks of a partition.
 */
#include "cabac/inter_pred_cabac.h"

#include <cstring>

#include "cabac/cabac_engine.h"
#include "cabac/mb_header_cursor.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"

namespace {

int8_t* RefIdx(AvcuMacroblock* mb, int list) { return list ? mb->ref_idx_l1 : mb->ref_idx_l0; }
// Returns a pointer into the record itself, indexed [block][component], so writes through it need
// no copy back.
int16_t (*Mvd(AvcuMacroblock* mb, int list))[2] { return list ? mb->mvd_l1 : mb->mvd_l0; }

void DecodePartitions(AvcuSliceContext* context, const int present[2], int lists, AvcuMacroblock* mb, int32_t* damaged) {
    AvcuCabacCursor cursor(&context->engine);
    avcu_cabac::InterPartitions(cursor, context->engine.contexts.slot, *context->params, present, lists,
                                context->params->MbaffFrameFlag != 0, mb, damaged);
    // Hands the cursor's progress to the engine; without this the next cursor would start again
    // from the state before these partitions.
    cursor.StoreTo(&context->engine);
}

}  // namespace

bool PartitionUsesList(const AvcuMacroblock* n, int quadrant, int list) { return avcu_cabac::UsesList(n, quadrant, list); }

uint32_t DecodeRefIdxCabac(AvcuSliceContext* context, const AvcuMacroblock* mb, int list, int block8x8, int32_t* damaged) {
    const AvcuMbParams& params = *context->params;
    const bool mbaff = params.MbaffFrameFlag != 0;
    AvcuCabacCursor cursor(&context->engine);
    const uint32_t value = avcu_cabac::RefIdx(cursor, context->engine.contexts.slot,
                                              avcu_cabac::RefIdxIncrement(mb, list, block8x8, mbaff),
                                              avcu_cabac::LargestRefIdx(params, mb, list, mbaff), damaged);
    cursor.StoreTo(&context->engine);
    return value;
}

uint32_t DecodeRefIdxIfPresentCabac(AvcuSliceContext* context, int present, int list, int block8x8, const AvcuMacroblock* mb,
                                    int32_t* damaged) {
    return present ? DecodeRefIdxCabac(context, mb, list, block8x8, damaged) : 0;
}

int32_t DecodeMvdCabac(AvcuSliceContext* context, const AvcuMacroblock* mb, int component, int block4x4, int list,
                       int32_t* damaged) {
    const bool mbaff = context->params->MbaffFrameFlag != 0;
    int32_t sum[2];
    // Fills the sums for both components, though one call uses only the one it decodes.
    avcu_cabac::MvdNeighbourSums(mb, block4x4, list, mbaff, sum);
    AvcuCabacCursor cursor(&context->engine);
    // The component selects the context group and the neighbour sum together, so the two must stay
    // in step.
    const int32_t value = avcu_cabac::Mvd(cursor, context->engine.contexts.slot + (component ? kAvcuCtxMvdY : kAvcuCtxMvdX),
                                          sum[component], damaged);
    cursor.StoreTo(&context->engine);
    return value;
}

int32_t DecodeInterPredCabac_P(AvcuSliceContext* context, int ref_idx_l0_present, AvcuMacroblock* mb, int32_t* damaged) {
    // Tested before a cursor exists, so a rejected type leaves both the engine and the record as
    // they were.
    if (mb->mb_type < 20 || mb->mb_type > 22) return kAvcuInterPredNotHandled;
    const int present[2] = {ref_idx_l0_present, 0};
    DecodePartitions(context, present, 1, mb, damaged);
    return 0;
}

int32_t DecodeInterPredCabac_B(AvcuSliceContext* context, int ref_idx_l0_present, int ref_idx_l1_present,
                               AvcuMacroblock* mb, int32_t* damaged) {
    if (!avcu_cabac::IsBTwoPartitionType(mb->mb_type)) return kAvcuInterPredNotHandled;
    const int present[2] = {ref_idx_l0_present, ref_idx_l1_present};
    DecodePartitions(context, present, 2, mb, damaged);
    return 0;
}

void StoreRefIdx16x16(int list, int value, AvcuMacroblock* mb) {
    // The entries are single bytes, so a value of -1 fills all four and reads back as -1.
    std::memset(RefIdx(mb, list), static_cast<int8_t>(value), 4);
}

void StoreMvd16x16(int list, int horizontal, int vertical, AvcuMacroblock* mb) {
    StoreMvd16x8(list, horizontal, vertical, 0, mb);
    StoreMvd16x8(list, horizontal, vertical, 8, mb);
}

void StoreMvd16x8(int list, int horizontal, int vertical, int first, AvcuMacroblock* mb) {
    int16_t (*mvd)[2] = Mvd(mb, list);
    // Blocks are numbered by 8x8 quadrant, so eight consecutive entries make the upper or lower
    // half: first = 8 fills 8 to 15.
    for (int block = first; block < first + 8; ++block) {
        mvd[block][0] = static_cast<int16_t>(horizontal);
        mvd[block][1] = static_cast<int16_t>(vertical);
    }
}

void StoreMvd8x16(int list, int horizontal, int vertical, int first, AvcuMacroblock* mb) {
    int16_t (*mvd)[2] = Mvd(mb, list);
    for (int block = first; block < first + 4; ++block) {
        // Each half is split between two quadrants eight entries apart: first = 4 fills 4 to 7 and
        // 12 to 15, the right half.
        mvd[block][0] = mvd[block + 8][0] = static_cast<int16_t>(horizontal);
        mvd[block][1] = mvd[block + 8][1] = static_cast<int16_t>(vertical);
    }
}
