#include "cabac/mb_elements.h"

#include <cstring>

#include "api/decoder_context.h"
#include "cabac/cabac_engine.h"
#include "cabac/intra_mode_prediction.h"
#include "cabac/inverse_transforms.h"
#include "cabac/mb_type_elements.h"
#include "cabac/neighbour_blocks.h"
#include "cabac/residual_tables.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"
#include "syntax/bit_reader.h"

using avcu_cabac::Available;
using avcu_cabac::FindLeft;
using avcu_cabac::LeftNeighbour;
using avcu_cabac::LumaBlock;
using avcu_cabac::LumaColumn;
using avcu_cabac::LumaRow;

namespace {

enum : uint32_t {
    kINxN = 64,
    kIPcm = 95,
};

[[gnu::always_inline]] inline uint32_t Bin(AvcuSliceContext* context, int slot) {
    AvcuCabacEngine* engine = &context->engine;
    return DecodeDecisionInline(engine, &engine->contexts.slot[slot], engine->reader);
}


}  // namespace

// ---- Intra prediction modes --------------------------------------------------------------------

uint32_t DecodePrevIntraPredModeFlagCabac(AvcuSliceContext* context) { return Bin(context, kAvcuCtxPrevIntraPredModeFlag); }

uint32_t DecodeRemIntraPredModeCabac(AvcuSliceContext* context) {
    uint32_t value = Bin(context, kAvcuCtxRemIntraPredMode);
    value |= Bin(context, kAvcuCtxRemIntraPredMode) << 1;
    value |= Bin(context, kAvcuCtxRemIntraPredMode) << 2;
    return value;
}

uint32_t DecodeIntraChromaPredModeCabac(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    auto term = [&](const AvcuMacroblock* n) -> int {
        return n != nullptr && IsIntraMacroblock(n) && n->mb_type != kIPcm && n->intra_chroma_pred_mode != 0 ? 1 : 0;
    };
    const int increment = term(Available(mb, mb->mb_a, kAvcuNeighbourLeft)) + term(Available(mb, mb->mb_b, kAvcuNeighbourTop));
    if (Bin(context, kAvcuCtxIntraChromaPredMode + increment) == 0) return 0;
    if (Bin(context, kAvcuCtxIntraChromaPredMode + 3) == 0) return 1;
    return Bin(context, kAvcuCtxIntraChromaPredMode + 3) ? 3u : 2u;
}

namespace {

void DecodeIntraModes(AvcuSliceContext* context, int constrained, int chroma_present, bool mbaff, AvcuMacroblock* mb) {
    if (mb->mb_type == kINxN) {
        // Up to 64 bins: on one cursor, whose registers stay out of memory between them.
        AvcuCabacEngine* engine = &context->engine;
        uint8_t* prev_flag = &engine->contexts.slot[kAvcuCtxPrevIntraPredModeFlag];
        uint8_t* rem_mode = &engine->contexts.slot[kAvcuCtxRemIntraPredMode];
        AvcuCabacCursor cursor(engine);
        avcu_cabac::DecodeLumaIntraModes(mb, constrained != 0, mbaff, [&cursor, prev_flag, rem_mode](uint8_t predicted) __attribute__((always_inline)) {
            if (cursor.DecisionBranching(prev_flag)) return predicted;
            uint32_t rem = cursor.Decision(rem_mode);
            rem |= cursor.Decision(rem_mode) << 1;
            rem |= cursor.Decision(rem_mode) << 2;
            return static_cast<uint8_t>(rem < predicted ? rem : rem + 1);
        });
        cursor.StoreTo(engine);
    }
    if (chroma_present) mb->intra_chroma_pred_mode = static_cast<uint8_t>(DecodeIntraChromaPredModeCabac(context, mb));
}

}  // namespace

void DecodeIntraPredModesCabac(AvcuSliceContext* context, int constrained_intra_pred_flag, int chroma_present,
                               AvcuMacroblock* mb) {
    DecodeIntraModes(context, constrained_intra_pred_flag, chroma_present, false, mb);
}

void DecodeIntraPredModesCabacMbaff(AvcuSliceContext* context, int constrained_intra_pred_flag, int chroma_present,
                                    AvcuMacroblock* mb) {
    DecodeIntraModes(context, constrained_intra_pred_flag, chroma_present, true, mb);
}

// ---- coded_block_pattern and mb_qp_delta -------------------------------------------------------

namespace {

// condTermFlagN of a luma prefix bin for an 8x8 block of neighbour n (null: unavailable).
uint32_t LumaPatternTerm(const AvcuMacroblock* n, int quadrant) {
    if (n == nullptr || n->mb_type == kIPcm) return 0;
    if (IsSkippedMacroblock(n)) return 1;
    return ((n->CodedBlockPatternLuma >> quadrant) & 1u) ^ 1u;
}

uint32_t DecodeLumaPattern(AvcuSliceContext* context, const AvcuMacroblock* mb, bool mbaff) {
    const AvcuMacroblock* b = Available(mb, mb->mb_b, kAvcuNeighbourTop);
    uint32_t pattern = 0;
    for (int k = 0; k < 4; ++k) {
        uint32_t term_a;
        if (k & 1) {
            term_a = ((pattern >> (k - 1)) & 1u) ^ 1u;
        } else {
            const LeftNeighbour left = FindLeft(mb, 2 * (k >> 1), 4, mbaff);
            term_a = LumaPatternTerm(left.record, LumaBlock(3, left.row) >> 2);
        }
        const uint32_t term_b = k >= 2 ? ((pattern >> (k - 2)) & 1u) ^ 1u : LumaPatternTerm(b, k + 2);
        pattern |= Bin(context, kAvcuCtxCbpLuma + static_cast<int>(term_a + 2 * term_b)) << k;
    }
    return pattern;
}

}  // namespace

uint32_t DecodeCodedBlockPatternLumaCabac(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    return DecodeLumaPattern(context, mb, false);
}

uint32_t DecodeCodedBlockPatternLumaCabacMbaff(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    return DecodeLumaPattern(context, mb, true);
}

uint32_t DecodeCodedBlockPatternChromaCabac(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    const AvcuMacroblock* a = Available(mb, mb->mb_a, kAvcuNeighbourLeft);
    const AvcuMacroblock* b = Available(mb, mb->mb_b, kAvcuNeighbourTop);
    auto term = [](const AvcuMacroblock* n, uint32_t need) -> int {
        if (n == nullptr || IsSkippedMacroblock(n)) return 0;
        return n->mb_type == kIPcm || (n->CodedBlockPatternChroma & need) == need ? 1 : 0;
    };
    if (Bin(context, kAvcuCtxCbpChroma + term(a, 1) + 2 * term(b, 1)) == 0) return 0;
    return Bin(context, kAvcuCtxCbpChroma + 4 + term(a, 3) + 2 * term(b, 3)) ? 3u : 1u;
}

int32_t DecodeMbQpDeltaCabac(AvcuSliceContext* context, int32_t last_mb_qp_delta, int32_t* damaged) {
    if (Bin(context, kAvcuCtxMbQpDelta + (last_mb_qp_delta != 0 ? 1 : 0)) == 0) return 0;
    // |mb_qp_delta| <= 26 + QpBdOffsetY / 2, so k = 2 |delta| stays within this bound.
    const int32_t limit = 2 * (26 + context->params->QpBdOffsetY / 2);
    int32_t k = 1;
    int slot = kAvcuCtxMbQpDelta + 2;
    while (Bin(context, slot)) {
        slot = kAvcuCtxMbQpDelta + 3;
        if (++k > limit) {
            *damaged = 1;
            return 0;
        }
    }
    return (k & 1) ? (k + 1) / 2 : -(k / 2);
}
