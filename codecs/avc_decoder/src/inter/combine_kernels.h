// Final prediction, residual and clip for one inter macroblock: the luma kernels take 16x16
// prediction blocks (row step 16) and the macroblock's 256 residual values; the chroma kernels one
// plane's 8-wide block and its residual in 4x4-block order. A bi-predicted sample is the rounded
// average of its two predictions; the residual is added to the prediction exactly and the sum
// clipped to 0 .. max once. Every kernel returns 0.
//
// The named forms clip to 255 (_8bit) or 1023 (_10bit); the ...Max forms take the clip value, so
// that samples of any bit depth clip to their own range.
#pragma once

#include <cstdint>

// Partition patterns of a macroblock: which samples are bi-predicted, and where the second
// prediction keeps them (see the kernels below).
enum class AvcuCombinePattern : uint8_t {
    kSingle,    // all samples from the first prediction
    kBi,        // all samples bi-predicted, second prediction the same shape as the first
    kSingleBi,  // top half (16x8) or left half (8x16) single-list, the other half bi-predicted
    kBiSingle,  // the reverse
};

// Luma. `shape` 1: 16x8 halves (second prediction 16 x 8, step 16), 2: 8x16 halves (8 x 16,
// step 8); ignored for kSingle and kBi. transform_8x8 nonzero: residual in raster order, else in
// 4x4-block order.
int32_t CombineLumaSamplesMax(AvcuCombinePattern pattern, int shape, const int16_t* residual, const uint16_t* pred0,
                              const uint16_t* pred1, uint8_t transform_8x8, int32_t step, uint16_t* dst, int max);

// Chroma, one plane of `rows` rows (4, 8 or 16). kSingleBi / kBiSingle take 8x16-shape halves:
// columns 0-3 and 4-7, second prediction 4 per row. For 16x8 halves call kSingle and kBi on each
// half with the residual advanced by 2 blocks per 4 rows.
int32_t CombineChromaSamplesMax(AvcuCombinePattern pattern, int rows, const int16_t* residual, const uint16_t* pred0,
                                const uint16_t* pred1, int32_t step, uint16_t* dst, int max);

// SSE2 forms of the two above (combine_kernels_sse2.cpp), for a clip value up to 32767: equal
// results for every input. Loads and stores are unaligned; nothing outside the blocks is touched.
int32_t CombineLumaSamplesMaxSse2(AvcuCombinePattern pattern, int shape, const int16_t* residual,
                                  const uint16_t* pred0, const uint16_t* pred1, uint8_t transform_8x8, int32_t step,
                                  uint16_t* dst, int max);
int32_t CombineChromaSamplesMaxSse2(AvcuCombinePattern pattern, int rows, const int16_t* residual,
                                    const uint16_t* pred0, const uint16_t* pred1, int32_t step, uint16_t* dst, int max);

// AVX2 forms of the two (combine_kernels_avx2.cpp), under the same terms as the SSE2 forms.
int32_t CombineLumaSamplesMaxAvx2(AvcuCombinePattern pattern, int shape, const int16_t* residual,
                                  const uint16_t* pred0, const uint16_t* pred1, uint8_t transform_8x8, int32_t step,
                                  uint16_t* dst, int max);
int32_t CombineChromaSamplesMaxAvx2(AvcuCombinePattern pattern, int rows, const int16_t* residual,
                                    const uint16_t* pred0, const uint16_t* pred1, int32_t step, uint16_t* dst, int max);

// The named kernels' shapes. Luma `flag` is transform_8x8 as above.
using CombineLumaSingleKernel = int32_t(const int16_t* residual, const uint16_t* pred, uint8_t flag, int32_t step,
                                        uint16_t* dst);
using CombineLumaBiKernel = int32_t(const int16_t* residual, const uint16_t* pred0, const uint16_t* pred1,
                                    uint8_t flag, int32_t step, uint16_t* dst);
using CombineChromaSingleKernel = int32_t(const int16_t* residual, const uint16_t* pred, int32_t step, uint16_t* dst);
using CombineChromaBiKernel = int32_t(const int16_t* residual, const uint16_t* pred0, const uint16_t* pred1,
                                      int32_t step, uint16_t* dst);

CombineLumaSingleKernel CombineLumaSamples_LX_16x16_8bit, CombineLumaSamples_LX_16x16_10bit;
CombineLumaBiKernel CombineLumaSamples_Bi_16x16_8bit, CombineLumaSamples_LX_Bi_16x8_8bit,
    CombineLumaSamples_Bi_LX_16x8_8bit, CombineLumaSamples_LX_Bi_8x16_8bit, CombineLumaSamples_Bi_LX_8x16_8bit;
CombineLumaBiKernel CombineLumaSamples_Bi_16x16_10bit, CombineLumaSamples_LX_Bi_16x8_10bit,
    CombineLumaSamples_Bi_LX_16x8_10bit, CombineLumaSamples_LX_Bi_8x16_10bit, CombineLumaSamples_Bi_LX_8x16_10bit;

// 4:2:0 chroma (clip 255).
CombineChromaSingleKernel CombineChromaSamples_LX_16x16_8bit, CombineChromaSamples_LX_16x8_8bit;
CombineChromaBiKernel CombineChromaSamples_Bi_16x16_8bit, CombineChromaSamples_Bi_16x8_8bit,
    CombineChromaSamples_LX_Bi_8x16_8bit, CombineChromaSamples_Bi_LX_8x16_8bit;
// 4:2:2 chroma (clip 1023).
CombineChromaSingleKernel CombineChromaSamples_LX_16x8_10bit;
CombineChromaBiKernel CombineChromaSamples_Bi_16x16_10bit, CombineChromaSamples_Bi_16x8_10bit,
    CombineChromaSamples_LX_Bi_8x16_10bit, CombineChromaSamples_Bi_LX_8x16_10bit;
