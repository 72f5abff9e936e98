// The transform, quantisation and intra prediction members of each build, gathered: the plain
// forms ("c"), the SSE2 set and the SSSE3 set. A slice context's kernel table takes its members
// from one vector build, chosen by the processor-feature word, never mixed; the plain build serves
// the checks and the benchmark only. A null member is one the build does not have (the SSSE3 set
// fuses the coding pass's luma transform and quantisation; the SSE2 set keeps them apart).
#pragma once

#include <cstdint>

#include "kernels/analysis_kernels.h"
#include "kernels/intra_predict_kernels.h"
#include "kernels/scan_kernels.h"
#include "kernels/transform_kernels.h"

struct KelvarKernelBuild {
    const char* name;
    unsigned int required;  // processor-feature bits (CPU_FEATURE_*)

    void (*pass1_sub8x8_dct)(int16_t*, const uint8_t*, const uint8_t*);
    void (*pass1_quant_8x8)(int16_t*, int32_t, const int32_t*, const int32_t*);
    void (*pass1_sub4x4_dct_and_quant)(int16_t*, const uint8_t*, const uint8_t*, int16_t*, int32_t, const int32_t*,
                                       const int32_t*, int32_t);
    void (*pass1_DCTransAndQuant420)(int16_t*, int32_t, int32_t, int32_t);
    void (*pass1_DCTransAndQuant422)(int16_t*, int32_t, int32_t, int32_t);

    void (*pass2_sub8x8_dct)(int32_t*, const uint16_t*, const uint16_t*);
    void (*pass2_quant_and_dequant_8x8)(int32_t*, int16_t*, int32_t, const int32_t*, const int32_t*);
    uint8_t (*pass2_sub_dct_quant_and_dequant_8x8)(int32_t*, const uint16_t*, const uint16_t*, int16_t*, int32_t,
                                                   const int32_t*, const int32_t*);
    void (*pass2_add8x8_idct)(uint16_t*, const int32_t*);
    void (*pass2_sub4x4_dct)(int32_t*, const uint16_t*, const uint16_t*, int32_t*, int32_t);
    void (*pass2_quant_and_dequant_4x4)(int32_t*, int16_t*, int32_t, const int32_t*, const int32_t*, int32_t);
    void (*pass2_DCTransAndQuant420)(int32_t*, int16_t*, int32_t, int32_t, int32_t, int32_t);
    void (*pass2_DCTransAndQuant422)(int32_t*, int16_t*, int32_t, int32_t, int32_t, int32_t);
    void (*pass2_add4x4_idct)(uint16_t*, const int32_t*, const int32_t*, int32_t);

    void (*filter_luma_edge)(const uint16_t*, int32_t, uint16_t*);
    void (*pass2_intrapred_luma8x8)(EncSlice*, uint16_t*, int32_t, int32_t);  // null in the plain build
    LumaPredictFn pass2_predict_8x8[12];
    LumaPredict8bitFn pass1_predict_8x8_8bit[12];
    ChromaPredictFn pass2_predict_c420[7];
    ChromaPredictFn pass2_predict_c422[7];
    // Scans (null in the plain build, whose forms take the levels themselves).
    ScanKernels scans;
    // The analysis pass's transforms, reference lines, mode costs and 8-bit chroma predictors.
    const AnalysisKernels* analysis;
};

// Plain, SSE2, SSSE3, in that order.
const KelvarKernelBuild* KelvarKernelBuilds(int* count);
// The vector build a slice context takes for a processor-feature word: SSSE3 when it has the bit.
const KelvarKernelBuild& KelvarKernelBuildFor(unsigned int featureWord);
