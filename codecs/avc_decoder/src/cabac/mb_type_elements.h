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

// mb_type in the decoder's own type code: I_NxN 64, I_16x16 65-88 (64 + the standard's I mb_type),
// I_PCM 95; P adds 3 (P_8x8), 20-22; B adds 107 (B_Direct_16x16) and the other B codes.
uint32_t DecodeMbTypeCabac_I(AvcuSliceContext* context, const AvcuMacroblock* mb);
uint32_t DecodeMbTypeCabac_P(AvcuSliceContext* context);
uint32_t DecodeMbTypeCabac_B(AvcuSliceContext* context, const AvcuMacroblock* mb);
// sub_mb_type codes: bits 0-2 partitions, bit 3 list 0, bit 4 list 1, bits 5-6 shape, bit 7 direct.
uint32_t DecodeSubMbTypeCabac_P(AvcuSliceContext* context);
uint32_t DecodeSubMbTypeCabac_B(AvcuSliceContext* context);
// transform_size_8x8_flag (ctxIdx 399-401): ctxIdxInc counts the neighbours using the 8x8 transform.
uint32_t DecodeTransformSize8x8FlagCabac(AvcuSliceContext* context, const AvcuMacroblock* mb);
