// The CABAC element decoders below mb_type: intra prediction modes, coded_block_pattern,
// mb_qp_delta, the residual blocks and PCM samples, and the macroblock handlers that run them in
// macroblock_layer order.
#pragma once

#include <cstdint>

struct AvcuBitReader;
struct AvcuCabacEngine;
struct AvcuMacroblock;
struct AvcuSliceContext;

uint32_t DecodePrevIntraPredModeFlagCabac(AvcuSliceContext* context);
uint32_t DecodeRemIntraPredModeCabac(AvcuSliceContext* context);
uint32_t DecodeIntraChromaPredModeCabac(AvcuSliceContext* context, const AvcuMacroblock* mb);
void DecodeIntraPredModesCabac(AvcuSliceContext* context, int constrained_intra_pred_flag, int chroma_present,
                               AvcuMacroblock* mb);
void DecodeIntraPredModesCabacMbaff(AvcuSliceContext* context, int constrained_intra_pred_flag, int chroma_present,
                                    AvcuMacroblock* mb);

uint32_t DecodeCodedBlockPatternLumaCabac(AvcuSliceContext* context, const AvcuMacroblock* mb);
uint32_t DecodeCodedBlockPatternLumaCabacMbaff(AvcuSliceContext* context, const AvcuMacroblock* mb);
// 0, 1 or 3 (3 stands for the standard's 2: DC and AC).
uint32_t DecodeCodedBlockPatternChromaCabac(AvcuSliceContext* context, const AvcuMacroblock* mb);
// The unary part is bounded by the largest |mb_qp_delta| a stream may carry at this bit depth;
// running past it sets *damaged and returns 0.
int32_t DecodeMbQpDeltaCabac(AvcuSliceContext* context, int32_t last_mb_qp_delta, int32_t* damaged);

// Absolute level (coeff_abs_level_minus1 + 1). The Exp-Golomb suffix is bounded: more than 16
// leading one bins set *damaged.
int32_t DecodeCoeffAbsLevel(AvcuCabacEngine* engine, uint8_t* contexts, int32_t numDecodAbsLevelGt1,
                            int32_t numDecodAbsLevelEq1, int32_t is_chroma_dc, int32_t* damaged);

// I_PCM: alignment bits, then the samples into luma_residual / chroma_residual; restarts the engine
// when `engine` is not null.
void DecodePcmSamples_420(AvcuBitReader* reader, AvcuCabacEngine* engine, int luma_bits, int chroma_bits, AvcuMacroblock* mb);
void DecodePcmSamples_422(AvcuBitReader* reader, AvcuCabacEngine* engine, int luma_bits, int chroma_bits, AvcuMacroblock* mb);

// Macroblock handlers of the slice loops (0 success; kAvcuCodeUnsupported for macroblocks the decoder
// refuses; kAvcuCodeSliceRanOn for data that cannot be a slice).
int32_t DecodeIMacroblockCabac_420(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta, AvcuMacroblock* mb);
int32_t DecodeIMacroblockCabac_422(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta, AvcuMacroblock* mb);
int32_t DecodeIMacroblockCabacMbaff_420(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                        AvcuMacroblock* mb);
int32_t DecodeIMacroblockCabacMbaff_422(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                        AvcuMacroblock* mb);
int32_t DecodePMacroblockCabac_420(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                   int ref_idx_l0_present, AvcuMacroblock* mb);
int32_t DecodePMacroblockCabac_422(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                   int ref_idx_l0_present, AvcuMacroblock* mb);
int32_t DecodeBMacroblockCabac_420(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                   int ref_idx_l0_present, int ref_idx_l1_present, AvcuMacroblock* mb);
int32_t DecodeBMacroblockCabac_422(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                   int ref_idx_l0_present, int ref_idx_l1_present, AvcuMacroblock* mb);
