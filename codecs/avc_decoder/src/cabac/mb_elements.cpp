/*
 * Decodes single macroblock elements for callers that do not hold a cursor of their own. Most
 * functions open a cursor on the slice's engine, run the shared inline decoder and store the
 * cursor back; the intra mode flag and remainder work on the engine directly. Engine position and
 * context slots change with each call, so calls must follow the syntax order of the stream.
 */
#include "cabac/mb_elements.h"

#include <cstring>

#include "api/decoder_context.h"
#include "cabac/cabac_engine.h"
#include "cabac/inverse_transforms.h"
#include "cabac/mb_header_cursor.h"
#include "cabac/mb_type_elements.h"
#include "cabac/residual_tables.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"
#include "syntax/bit_reader.h"

namespace {

enum : uint32_t {
    kINxN = 64,
};

// Works on the engine's own state, so it must not run while a cursor with unstored progress is
// open on that engine.
[[gnu::always_inline]] inline uint32_t Bin(AvcuSliceContext* context, int slot) {
    AvcuCabacEngine* engine = &context->engine;
    return DecodeDecisionInline(engine, &engine->contexts.slot[slot], engine->reader);
}

}  // namespace

// ---- Intra prediction modes --------------------------------------------------------------------

uint32_t DecodePrevIntraPredModeFlagCabac(AvcuSliceContext* context) { return Bin(context, kAvcuCtxPrevIntraPredModeFlag); }

// Three bins on one context, lowest bit first: 1, 1, 0 gives 3. The result is the raw remainder;
// stepping over the predicted mode, as ReadIntraMode does, is left to the caller.
uint32_t DecodeRemIntraPredModeCabac(AvcuSliceContext* context) {
    uint32_t value = Bin(context, kAvcuCtxRemIntraPredMode);
    value |= Bin(context, kAvcuCtxRemIntraPredMode) << 1;
    value |= Bin(context, kAvcuCtxRemIntraPredMode) << 2;
    return value;
}

uint32_t DecodeIntraChromaPredModeCabac(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    AvcuCabacCursor cursor(&context->engine);
    const uint32_t mode = avcu_cabac::IntraChromaPredMode(cursor, context->engine.contexts.slot, mb);
    cursor.StoreTo(&context->engine);
    return mode;
}

namespace {

// mb_type must already be set, since only I_NxN carries luma modes. With chroma_present 0 the
// chroma mode field is left untouched.
void DecodeIntraModes(AvcuSliceContext* context, int constrained, int chroma_present, bool mbaff, AvcuMacroblock* mb) {
    AvcuCabacCursor cursor(&context->engine);
    uint8_t* slots = context->engine.contexts.slot;
    if (mb->mb_type == kINxN) avcu_cabac::LumaIntraModes(cursor, slots, constrained != 0, mbaff, mb);
    if (chroma_present) mb->intra_chroma_pred_mode = static_cast<uint8_t>(avcu_cabac::IntraChromaPredMode(cursor, slots, mb));
    cursor.StoreTo(&context->engine);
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

uint32_t DecodeCodedBlockPatternLumaCabac(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    AvcuCabacCursor cursor(&context->engine);
    const uint32_t pattern = avcu_cabac::CodedBlockPatternLuma(cursor, context->engine.contexts.slot, mb, false);
    cursor.StoreTo(&context->engine);
    return pattern;
}

// With MBAFF the left neighbour is looked up separately for the upper and lower half, as the two
// may lie in different macroblocks.
uint32_t DecodeCodedBlockPatternLumaCabacMbaff(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    AvcuCabacCursor cursor(&context->engine);
    const uint32_t pattern = avcu_cabac::CodedBlockPatternLuma(cursor, context->engine.contexts.slot, mb, true);
    cursor.StoreTo(&context->engine);
    return pattern;
}

// Needs no MBAFF variant: the contexts use the whole-macroblock patterns of mb_a and mb_b.
uint32_t DecodeCodedBlockPatternChromaCabac(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    AvcuCabacCursor cursor(&context->engine);
    const uint32_t pattern = avcu_cabac::CodedBlockPatternChroma(cursor, context->engine.contexts.slot, mb);
    cursor.StoreTo(&context->engine);
    return pattern;
}

// last_mb_qp_delta only matters as zero or non-zero. *damaged is set but never cleared here, so
// the caller must zero it first. Unary counts map to alternating signs: 3 gives +2, 4 gives -2.
int32_t DecodeMbQpDeltaCabac(AvcuSliceContext* context, int32_t last_mb_qp_delta, int32_t* damaged) {
    AvcuCabacCursor cursor(&context->engine);
    const int32_t delta = avcu_cabac::MbQpDelta(cursor, context->engine.contexts.slot, last_mb_qp_delta,
                                                avcu_cabac::MbQpDeltaLimit(*context->params), damaged);
    cursor.StoreTo(&context->engine);
    return delta;
}
