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
