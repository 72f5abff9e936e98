// Decoders of the macroblock-level type elements of CABAC slices. Each takes the slice context
// (which begins with the engine and its contexts) and reaches neighbours A and B through the
// current record.
#pragma once

#include <cstdint>

struct AvcuMacroblock;
struct AvcuSliceContext;

// mb_skip_flag (P: ctxIdx 11-13, B: 24-26): ctxIdxInc counts the available neighbours that are not
// skipped.
uint32_t DecodeMbSkipFlagCabac(AvcuSliceContext* context, const AvcuMacroblock* mb);
// mb_field_decoding_flag (ctxIdx 70-72), for the top macroblock of a pair while its neighbours are
// still the pair-level records: ctxIdxInc counts the available neighbouring field pairs.
uint32_t DecodeMbFieldDecodingFlagCabac(AvcuSliceContext* context, const AvcuMacroblock* mb);
