#include "cabac/mb_type_elements.h"

#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"

namespace {

uint32_t NotSkipped(const AvcuMacroblock* neighbour) { return neighbour != nullptr && (neighbour->mb_type & 0x80u) == 0 ? 1u : 0u; }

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

// The I_16x16 / I_PCM part shared by all slice types once the prefix has chosen intra: `prefix` is
// the slot of the I_NxN bin, then luma, chroma (twice) and prediction-mode slots.
uint32_t IntraSuffix(AvcuSliceContext* context, int nxn, int luma, int chroma1, int chroma2, int mode1, int mode2) {
    if (Bin(context, nxn) == 0) return 64;
    if (DecodeTerminateCabac(&context->engine, context->engine.reader)) return 95;
    const uint32_t luma_bit = Bin(context, luma);
    uint32_t chroma = Bin(context, chroma1);
    if (chroma) chroma += Bin(context, chroma2);
    const uint32_t high = Bin(context, mode1);
    const uint32_t low = Bin(context, mode2);
    return 65 + 12 * luma_bit + 4 * chroma + 2 * high + low;
}

uint32_t NotINxN(const AvcuMacroblock* mb, const AvcuMacroblock* neighbour, uint32_t available_bit) {
    return (mb->neighbour_flags & available_bit) != 0 && neighbour != nullptr && neighbour->mb_type != 64 ? 1u : 0u;
}

}  // namespace

uint32_t DecodeMbTypeCabac_I(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    const int base = kAvcuCtxMbType - 3;  // slot of ctxIdx 0 of the I-slice region
    const uint32_t increment = NotINxN(mb, mb->mb_a, kAvcuNeighbourLeft) + NotINxN(mb, mb->mb_b, kAvcuNeighbourTop);
    if (Bin(context, base + 3 + static_cast<int>(increment)) == 0) return 64;
    if (DecodeTerminateCabac(&context->engine, context->engine.reader)) return 95;
    const uint32_t luma_bit = Bin(context, base + 6);
    uint32_t chroma = Bin(context, base + 7);
    if (chroma) chroma += Bin(context, base + 8);
    const uint32_t high = Bin(context, base + 9);
    const uint32_t low = Bin(context, base + 10);
    return 65 + 12 * luma_bit + 4 * chroma + 2 * high + low;
}

uint32_t DecodeMbTypeCabac_P(AvcuSliceContext* context) {
    const int base = kAvcuCtxMbType - 14;
    if (Bin(context, base + 14) == 1) return IntraSuffix(context, base + 17, base + 18, base + 19, base + 19, base + 20, base + 20);
    const uint32_t b1 = Bin(context, base + 15);
    const uint32_t b2 = Bin(context, base + (b1 ? 17 : 16));
    if (b1 == 0) return b2 ? 3u : 20u;
    return b2 ? 21u : 22u;
}

uint32_t DecodeMbTypeCabac_B(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    const int base = kAvcuCtxMbType - 27;
    AvcuCabacEngine* engine = &context->engine;
    auto counts = [&](const AvcuMacroblock* n, uint32_t bit) -> uint32_t {
        return (mb->neighbour_flags & bit) != 0 && n != nullptr && (n->mb_type & 0x80u) == 0 && n->mb_type != 107 ? 1u : 0u;
    };
    const uint32_t increment = counts(mb->mb_a, kAvcuNeighbourLeft) + counts(mb->mb_b, kAvcuNeighbourTop);
    if (DecodeDecisionCabac(engine, &engine->contexts.slot[base + 27 + static_cast<int>(increment)], engine->reader) == 0) return 107;
    if (DecodeDecisionCabac(engine, &engine->contexts.slot[base + 30], engine->reader) == 0) {
        return Bin(context, base + 32) ? 40u : 20u;
    }
    uint32_t n = Bin(context, base + 31) << 3;
    n |= Bin(context, base + 32) << 2;
    n |= Bin(context, base + 32) << 1;
    n |= Bin(context, base + 32);
    static const uint8_t kDirect[16] = {60, 21, 22, 41, 42, 25, 26, 37, 0, 0, 0, 0, 0, 0, 38, 3};
    static const uint8_t kSixth[5] = {29, 45, 53, 57, 61};
    if (n == 13) return IntraSuffix(context, base + 32, base + 33, base + 34, base + 34, base + 35, base + 35);
    if (n >= 8 && n <= 12) return kSixth[n - 8] + Bin(context, base + 32);
    return kDirect[n];
}

uint32_t DecodeSubMbTypeCabac_P(AvcuSliceContext* context) {
    const int base = kAvcuCtxSubMbType - 21;
    if (Bin(context, base + 21)) return 9;
    if (Bin(context, base + 22) == 0) return 42;
    return Bin(context, base + 23) ? 74u : 108u;
}

uint32_t DecodeSubMbTypeCabac_B(AvcuSliceContext* context) {
    const int base = kAvcuCtxSubMbType - 36;
    if (Bin(context, base + 36) == 0) return 228;
    if (Bin(context, base + 37) == 0) return Bin(context, base + 39) ? 17u : 9u;
    const uint32_t b2 = Bin(context, base + 38);
    if (b2) {
        if (Bin(context, base + 39)) return Bin(context, base + 39) ? 124u : 116u;
        const uint32_t b4 = Bin(context, base + 39);
        const uint32_t b5 = Bin(context, base + 39);
        static const uint8_t kCodes[4] = {82, 58, 90, 108};
        return kCodes[2 * b4 + b5];
    }
    const uint32_t b3 = Bin(context, base + 39);
    const uint32_t b4 = Bin(context, base + 39);
    static const uint8_t kCodes[4] = {25, 42, 74, 50};
    return kCodes[2 * b3 + b4];
}

uint32_t DecodeTransformSize8x8FlagCabac(AvcuSliceContext* context, const AvcuMacroblock* mb) {
    auto flag = [&](const AvcuMacroblock* n, uint32_t bit) -> uint32_t {
        return (mb->neighbour_flags & bit) != 0 && n != nullptr ? n->transform_size_8x8_flag : 0u;
    };
    const uint32_t increment = flag(mb->mb_a, kAvcuNeighbourLeft) + flag(mb->mb_b, kAvcuNeighbourTop);
    return Bin(context, kAvcuCtxTransformSize8x8Flag + static_cast<int>(increment));
}
