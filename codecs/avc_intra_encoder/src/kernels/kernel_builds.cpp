// The three builds of the transform, quantisation and intra prediction members.
#include "kernels/kernel_builds.h"

#include "cpu/cpu.h"

namespace {

// The comma after each name turns the predictor list into initialisers, so a table's index follows
// the list's order: with SSE2, slot 0 becomes pass2_predict_8x8_v_SSE2 and slot 9
// pass2_predict_8x8_dc_top_SSE2.
#define KELVAR_LUMA_SLOT(mode, SET) pass2_predict_8x8_##mode##_##SET,
#define KELVAR_LUMA_8BIT_SLOT(mode, SET) pass1_predict_8x8_##mode##_8bit_##SET,
// The format is pasted into the name, so one list fills both chroma tables: slot 3 for c422 and
// SSE2 is pass2_predict_c422_p_SSE2.
#define KELVAR_CHROMA_SLOT(format, mode, SET) pass2_predict_##format##_##mode##_##SET,

// Entries are matched by position and must keep the field order of KelvarKernelBuild. The compiler
// does not catch every swap, since the 4:2:0 and 4:2:2 members of a pass share a signature. For
// the coding pass's luma 8x8, the SSSE3 build offers only the fused transform and quantisation,
// the SSE2 build only the two separate steps and the plain build both, so test a member for null
// before calling it. The plain predictors are read from arrays whose values are not constants
// here, so static initialisers elsewhere must not rely on this table.
const KelvarKernelBuild kBuilds[3] = {
    {"c",
     0,
     pass1_sub8x8_dct_C,
     pass1_quant_8x8_C,
     pass1_sub4x4_dct_and_quant_C,
     pass1_DCTransAndQuant420_C,
     pass1_DCTransAndQuant422_C,
     pass2_sub8x8_dct_C,
     pass2_quant_and_dequant_8x8_C,
     pass2_sub_dct_quant_and_dequant_8x8_C,
     pass2_add8x8_idct_C,
     pass2_sub4x4_dct_C,
     pass2_quant_and_dequant_4x4_C,
     pass2_DCTransAndQuant420_C,
     pass2_DCTransAndQuant422_C,
     pass2_add4x4_idct_C,
     FilterLumaEdge8x8,
     nullptr,
     {kPass2Predict8x8C[0], kPass2Predict8x8C[1], kPass2Predict8x8C[2], kPass2Predict8x8C[3], kPass2Predict8x8C[4],
      kPass2Predict8x8C[5], kPass2Predict8x8C[6], kPass2Predict8x8C[7], kPass2Predict8x8C[8], kPass2Predict8x8C[9],
      kPass2Predict8x8C[10], kPass2Predict8x8C[11]},
     {kPass1Predict8x8_8bitC[0], kPass1Predict8x8_8bitC[1], kPass1Predict8x8_8bitC[2], kPass1Predict8x8_8bitC[3],
      kPass1Predict8x8_8bitC[4], kPass1Predict8x8_8bitC[5], kPass1Predict8x8_8bitC[6], kPass1Predict8x8_8bitC[7],
      kPass1Predict8x8_8bitC[8], kPass1Predict8x8_8bitC[9], kPass1Predict8x8_8bitC[10], kPass1Predict8x8_8bitC[11]},
     {kPass2PredictC420C[0], kPass2PredictC420C[1], kPass2PredictC420C[2], kPass2PredictC420C[3], kPass2PredictC420C[4],
      kPass2PredictC420C[5], kPass2PredictC420C[6]},
     {kPass2PredictC422C[0], kPass2PredictC422C[1], kPass2PredictC422C[2], kPass2PredictC422C[3], kPass2PredictC422C[4],
      kPass2PredictC422C[5], kPass2PredictC422C[6]},
     {},
     &kAnalysisKernels_C},
    {"sse2",
     CPU_FEATURE_SSE2,
     pass1_sub8x8_dct_SSE2,
     pass1_quant_8x8_SSE2,
     pass1_sub4x4_dct_and_quant_SSE2,
     pass1_DCTransAndQuant420_SSE2,
     pass1_DCTransAndQuant422_SSE2,
     pass2_sub8x8_dct_SSE2,
     pass2_quant_and_dequant_8x8_SSE2,
     nullptr,
     pass2_add8x8_idct_SSE2,
     pass2_sub4x4_dct_SSE2,
     pass2_quant_and_dequant_4x4_SSE2,
     pass2_DCTransAndQuant420_SSE2,
     pass2_DCTransAndQuant422_SSE2,
     pass2_add4x4_idct_SSE2,
     FilterLumaEdge8x8_SSE2,
     pass2_intrapred_luma8x8_SSE2,
     {KELVAR_LUMA_PREDICTORS(KELVAR_LUMA_SLOT, SSE2)},
     {KELVAR_LUMA_PREDICTORS(KELVAR_LUMA_8BIT_SLOT, SSE2)},
     {KELVAR_CHROMA_PREDICTORS(KELVAR_CHROMA_SLOT, c420, SSE2)},
     {KELVAR_CHROMA_PREDICTORS(KELVAR_CHROMA_SLOT, c422, SSE2)},
     {pass1_scan_luma8x8intra_CAVLC_SSE2, pass2_scan_luma8x8intra_CAVLC_SSE2, pass1_scan_luma8x8intra_CABAC_SSE2,
      pass2_scan_luma8x8intra_CABAC_SSE2, pass1_scan_uv422_SSE2, pass2_scan_uv422_SSE2},
     &kAnalysisKernels_SSE2},
    {"ssse3",
     CPU_FEATURE_SSE2 | CPU_FEATURE_SSSE3,
     pass1_sub8x8_dct_SSSE3,
     pass1_quant_8x8_SSSE3,
     pass1_sub4x4_dct_and_quant_SSSE3,
     pass1_DCTransAndQuant420_SSSE3,
     pass1_DCTransAndQuant422_SSSE3,
     nullptr,
     nullptr,
     pass2_sub_dct_quant_and_dequant_8x8_SSSE3,
     pass2_add8x8_idct_SSSE3,
     pass2_sub4x4_dct_SSSE3,
     pass2_quant_and_dequant_4x4_SSSE3,
     pass2_DCTransAndQuant420_SSSE3,
     pass2_DCTransAndQuant422_SSSE3,
     pass2_add4x4_idct_SSSE3,
     FilterLumaEdge8x8_SSSE3,
     pass2_intrapred_luma8x8_SSSE3,
     {KELVAR_LUMA_PREDICTORS(KELVAR_LUMA_SLOT, SSSE3)},
     {KELVAR_LUMA_PREDICTORS(KELVAR_LUMA_8BIT_SLOT, SSSE3)},
     {KELVAR_CHROMA_PREDICTORS(KELVAR_CHROMA_SLOT, c420, SSSE3)},
     {KELVAR_CHROMA_PREDICTORS(KELVAR_CHROMA_SLOT, c422, SSSE3)},
     {pass1_scan_luma8x8intra_CAVLC_SSSE3, pass2_scan_luma8x8intra_CAVLC_SSSE3, pass1_scan_luma8x8intra_CABAC_SSSE3,
      pass2_scan_luma8x8intra_CABAC_SSSE3, pass1_scan_uv422_SSSE3, pass2_scan_uv422_SSSE3},
     &kAnalysisKernels_SSSE3},
};

}  // namespace

// The count is written unconditionally, so the pointer must be valid. The returned array is
// static: it lasts for the whole run and is not the caller's to free.
const KelvarKernelBuild* KelvarKernelBuilds(int* count) {
    *count = 3;
    return kBuilds;
}

// Only the SSSE3 bit is tested and `required` is not consulted. A word of 0 therefore still gives
// the SSE2 build, and the caller must know that the processor has SSE2. The indices 1 and 2 depend
// on the order of kBuilds.
const KelvarKernelBuild& KelvarKernelBuildFor(unsigned int featureWord) {
    return (featureWord & CPU_FEATURE_SSSE3) != 0 ? kBuilds[2] : kBuilds[1];
}
