/*
 * Reads the macroblock-level type elements of a slice from its CABAC engine. Short elements decode
 * each bin directly on the engine, while mb_type and the 8x8 transform flag run on a local cursor
 * loaded from it. Each call advances the same engine and adapts its contexts, so calls must follow
 * bitstream order.
 */
#include "cabac/mb_type_elements.h"

#include "cabac/mb_header_cursor.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"

namespace {

// Bit 7 of mb_type marks a skipped macroblock; a null neighbour adds 0, just like a skipped one.
uint32_t NotSkipped(const AvcuMacroblock* neighbour) { return neighbour != nullptr && (neighbour->mb_type & 0x80u) == 0 ? 1u : 0u; }

// mb_structure 2 is a frame macroblock; other values count as field.
uint32_t FieldPair(const AvcuMacroblock* neighbour) { return neighbour != nullptr && neighbour->mb_structure != 2 ? 1u : 0u; }

}  // namespace

uint32_t DecodeMbSkipFlagCabac(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    AvcuCabacEngine* engine = &context->engine;
    const uint32_t increment = NotSkipped(mb->mb_a) + NotSkipped(mb->mb_b);
    return DecodeDecisionInline(engine, &engine->contexts.slot[kAvcuCtxMbSkipFlag + increment], engine->reader);
}

uint32_t DecodeMbFieldDecodingFlagCabac(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    AvcuCabacEngine* engine = &context->engine;
    const uint32_t increment = FieldPair(mb->mb_a) + FieldPair(mb->mb_b);
    return DecodeDecisionInline(engine, &engine->contexts.slot[kAvcuCtxMbFieldDecodingFlag + increment], engine->reader);
}

namespace {

[[gnu::always_inline]] inline uint32_t Bin(AvcuSliceContext* context, int slot) {
    AvcuCabacEngine* engine = &context->engine;
    return DecodeDecisionInline(engine, &engine->contexts.slot[slot], engine->reader);
}

}  // namespace

uint32_t DecodeMbTypeCabac_I(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    AvcuCabacCursor cursor(&context->engine);
    const uint32_t code = avcu_cabac::MbTypeI(cursor, context->engine.contexts.slot, mb);
    // The cursor's progress must go back to the engine, or the next element would resume from the
    // old position.
    cursor.StoreTo(&context->engine);
    return code;
}

uint32_t DecodeMbTypeCabac_P(AvcuSliceContext* context) {
    AvcuCabacCursor cursor(&context->engine);
    const uint32_t code = avcu_cabac::MbTypeP(cursor, context->engine.contexts.slot);
    cursor.StoreTo(&context->engine);
    return code;
}

uint32_t DecodeMbTypeCabac_B(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    AvcuCabacCursor cursor(&context->engine);
    const uint32_t code = avcu_cabac::MbTypeB(cursor, context->engine.contexts.slot, mb);
    cursor.StoreTo(&context->engine);
    return code;
}

uint32_t DecodeSubMbTypeCabac_P(AvcuSliceContext* context) {
    // Biased so that base + 21 is the first sub_mb_type slot.
    const int base = kAvcuCtxSubMbType - 21;
    if (Bin(context, base + 21)) return 9;
    // Bins 0, 0 give 42 = 32 + 8 + 2: shape 1, list 0, two partitions.
    if (Bin(context, base + 22) == 0) return 42;
    return Bin(context, base + 23) ? 74u : 108u;
}

uint32_t DecodeSubMbTypeCabac_B(AvcuSliceContext* context) {
    const int base = kAvcuCtxSubMbType - 36;
    if (Bin(context, base + 36) == 0) return 228;
    // A second bin of 0 skips context 38: the list bin uses 39 and picks list 0 (9) or list 1
    // (17).
    if (Bin(context, base + 37) == 0) return Bin(context, base + 39) ? 17u : 9u;
    const uint32_t b2 = Bin(context, base + 38);
    if (b2) {
        if (Bin(context, base + 39)) return Bin(context, base + 39) ? 124u : 116u;
        // Separate statements fix the bin order, since each read changes the engine and context
        // 39.
        const uint32_t b4 = Bin(context, base + 39);
        const uint32_t b5 = Bin(context, base + 39);
        static const uint8_t kCodes[4] = {82, 58, 90, 108};
        return kCodes[2 * b4 + b5];
    }
    const uint32_t b3 = Bin(context, base + 39);
    const uint32_t b4 = Bin(context, base + 39);
    static const uint8_t kCodes[4] = {25, 42, 74, 50};
    // The earlier bin is the high bit: b3 = 1, b4 = 0 selects entry 2, code 74.
    return kCodes[2 * b3 + b4];
}

uint32_t DecodeTransformSize8x8FlagCabac(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    AvcuCabacCursor cursor(&context->engine);
    const uint32_t flag = avcu_cabac::TransformSize8x8Flag(cursor, context->engine.contexts.slot, mb);
    cursor.StoreTo(&context->engine);
    return flag;
}
