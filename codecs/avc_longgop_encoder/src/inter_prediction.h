// Prediction of one macroblock and separation of its residual: partition list marks, the luma and
// chroma sample generators of every inter kind, the dispatchers of P and B slices, intra chroma
// with separation, and the entry points to the decoder's luma intra predictors.
//
// In-place convention: the macroblock's block in the working picture holds the source samples on
// entry; separation writes residual = source - prediction into the slice's residual buffers and
// leaves the prediction in the block.
#pragma once

#include <cstdint>

#include "ipp/ipp_interp.h"
#include "longg_records.h"

struct LumaPredContext {
    LongGSlice* slice;
    MbAnalysis* mb;
    InterpolationRequest16u interp;  // luma generators read src_step only
    int32_t pos_x;                   // the macroblock's first luma sample in the plane
    int32_t pos_y;
    int32_t stride;
    uint16_t* block;
};

struct ChromaPredContext {
    LongGSlice* slice;
    MbAnalysis* mb;
    InterpolationRequest16u interp;  // slice coding fills src_step, frame size and bit depth
    int32_t pos_x;                   // in chroma samples
    int32_t pos_y;
    int32_t stride_cb;
    int32_t stride_cr;
    uint16_t* block_cb;
    uint16_t* block_cr;
};

// Partition marks: set pred_flag of the quarters named (top-left, top-right, bottom-left, bottom-right).
void MotionVectorGenerationFor16x16(int32_t list, MbAnalysis* mb);
void MotionVectorGenerationFor16x8_top(int32_t list, MbAnalysis* mb);
void MotionVectorGenerationFor16x8_bottom(int32_t list, MbAnalysis* mb);
void MotionVectorGenerationFor16x8_top_Bi(int32_t list, int32_t other_list, MbAnalysis* mb);
void MotionVectorGenerationFor16x8_bottom_Bi(int32_t list, int32_t other_list, MbAnalysis* mb);
void MotionVectorGenerationFor8x16_left(int32_t list, MbAnalysis* mb);
void MotionVectorGenerationFor8x16_right(int32_t list, MbAnalysis* mb);

// Separation members: (residual, prediction[, second prediction], block stride, block).
#define LONGG_SEPARATE_ONE(name) void name(int16_t* residual, const uint16_t* prediction, int32_t stride, uint16_t* block);
#define LONGG_SEPARATE_TWO(name)                                                                              \
    void name(int16_t* residual, const uint16_t* prediction, const uint16_t* second_prediction, int32_t stride, \
              uint16_t* block);
#define LONGG_SEPARATION_MEMBERS(ONE, TWO)     \
    ONE(SeparateLumaSamples_LX_16x16_10bit)    \
    TWO(SeparateLumaSamples_Bi_16x16_10bit)    \
    TWO(SeparateLumaSamples_LX_Bi_16x8_10bit)  \
    TWO(SeparateLumaSamples_Bi_LX_16x8_10bit)  \
    TWO(SeparateLumaSamples_LX_Bi_8x16_10bit)  \
    TWO(SeparateLumaSamples_Bi_LX_8x16_10bit)  \
    ONE(SeparateChromaSamples_LX_8x8_8bit)     \
    ONE(SeparateChromaSamples_LX_8x4_8bit)     \
    TWO(SeparateChromaSamples_Bi_8x8_8bit)     \
    TWO(SeparateChromaSamples_Bi_8x4_8bit)     \
    TWO(SeparateChromaSamples_LX_Bi_8x8_8bit)  \
    TWO(SeparateChromaSamples_Bi_LX_8x8_8bit)  \
    ONE(SeparateChromaSamples_LX_8x8_10bit)    \
    TWO(SeparateChromaSamples_Bi_8x16_10bit)   \
    TWO(SeparateChromaSamples_Bi_8x8_10bit)    \
    TWO(SeparateChromaSamples_LX_Bi_8x16_10bit) \
    TWO(SeparateChromaSamples_Bi_LX_8x16_10bit)
LONGG_SEPARATION_MEMBERS(LONGG_SEPARATE_ONE, LONGG_SEPARATE_TWO)
#undef LONGG_SEPARATE_ONE
#undef LONGG_SEPARATE_TWO

namespace longg {
// One build of the separation row: over n samples (a multiple of 4), p = a, or (a + b + 1) >> 1
// where b is given; residual = block - p; block = p.
struct SeparationRow {
    const char* build;
    void (*row)(int16_t* residual, const uint16_t* a, const uint16_t* b, uint16_t* block, int32_t n);
};
extern const SeparationRow kSeparationRowC;
extern const SeparationRow kSeparationRowSse2;
}  // namespace longg

// The inter kinds with generators (code, name stem); P kinds 20 to 22 are also B kinds.
#define LONGG_B_KINDS(X)  \
    X(20, L0_16x16)       \
    X(21, L0_L0_16x8)     \
    X(22, L0_L0_8x16)     \
    X(25, L0_L1_16x8)     \
    X(26, L0_L1_8x16)     \
    X(29, L0_Bi_16x8)     \
    X(30, L0_Bi_8x16)     \
    X(37, L1_L0_16x8)     \
    X(38, L1_L0_8x16)     \
    X(40, L1_16x16)       \
    X(41, L1_L1_16x8)     \
    X(42, L1_L1_8x16)     \
    X(45, L1_Bi_16x8)     \
    X(46, L1_Bi_8x16)     \
    X(53, Bi_L0_16x8)     \
    X(54, Bi_L0_8x16)     \
    X(57, Bi_L1_16x8)     \
    X(58, Bi_L1_8x16)     \
    X(60, Bi_16x16)       \
    X(61, Bi_Bi_16x8)     \
    X(62, Bi_Bi_8x16)
#define LONGG_P_KINDS(X) \
    X(20, L0_16x16)      \
    X(21, L0_L0_16x8)    \
    X(22, L0_L0_8x16)

#define LONGG_DECLARE_GENERATORS(slice, code, stem)                                              \
    void EncodeInterPredictionSamples_##slice##_##stem##_10bit(LumaPredContext* ctx);             \
    void EncodeInterPredictionSamplesChroma_##slice##_##stem##_422_16u(ChromaPredContext* ctx);   \
    void EncodeInterPredictionSamplesChroma_##slice##_##stem##_420_16u(ChromaPredContext* ctx);
#define LONGG_DECLARE_B(code, stem) LONGG_DECLARE_GENERATORS(B, code, stem)
#define LONGG_DECLARE_P(code, stem) LONGG_DECLARE_GENERATORS(P, code, stem)
LONGG_B_KINDS(LONGG_DECLARE_B)
LONGG_P_KINDS(LONGG_DECLARE_P)
#undef LONGG_DECLARE_B
#undef LONGG_DECLARE_P
#undef LONGG_DECLARE_GENERATORS

// Dispatchers by mb_kind (luma bit depth unused; chroma: 10 the 4:2:2 family, 8 the 4:2:0 one).
void CreateInterPredictionPAndSeparateLuma(uint32_t bit_depth, MbAnalysis* mb, LumaPredContext* ctx);
void CreateInterPredictionBAndSeparateLuma(uint32_t bit_depth, MbAnalysis* mb, LumaPredContext* ctx);
void CreateInterPredictionPAndSeparateChroma(uint32_t chroma_bit_depth, ChromaPredContext* ctx);
void CreateInterPredictionBAndSeparateChroma(uint32_t chroma_bit_depth, ChromaPredContext* ctx);
// One chroma plane of an intra macroblock: 8 selects 4:2:0 (8 rows), any other depth 4:2:2 (16).
void CreateIntraPredictionAndSeparateChroma(uint32_t chroma_bit_depth, const MbAnalysis* mb, uint16_t* block,
                                            int32_t stride, int16_t* residual);
void PredictIntra_8x8_H264_t(uint32_t mode, uint32_t bit_depth, uint32_t flags, int32_t stride, uint16_t* block);
void PredictIntra_4x4_H264_t(uint32_t mode, uint32_t bit_depth, uint32_t flags, int32_t stride, uint16_t* block);
