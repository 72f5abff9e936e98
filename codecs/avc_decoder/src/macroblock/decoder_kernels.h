// The decoder's kernel table: inverse transforms, block interpolation, combine kernels, the luma
// and chroma edge filters, the 8x8 luma and chroma intra predictors, the intra residual addition
// and the 8-bit output packer, one build per instruction-set level, chosen once when a decoder
// opens and reached through the slice's pointer. Each build holds the members it has and the plain forms for the
// rest; all builds give the same results.
#pragma once

#include <cstdint>

#include "inter/combine_kernels.h"
#include "ipp/ipp_deblock.h"
#include "ipp/ipp_interp.h"
#include "reconstruction/intra_prediction.h"

struct AvcuDecoderKernels {
    const char* name;
    unsigned int required;  // CPU_FEATURE_* bits the build needs
    void (*inverse_4x4)(const int32_t* coeffs, int16_t* out);
    void (*inverse_4x4_quad)(const int32_t* coeffs, int16_t* out);
    void (*inverse_8x8)(const int32_t* coeffs, int16_t* out);
    int (*interpolate_luma)(const InterpolationRequest16u* request);
    int (*interpolate_chroma)(const InterpolationRequest16u* request);
    int32_t (*combine_luma)(AvcuCombinePattern pattern, int shape, const int16_t* residual, const uint16_t* pred0,
                            const uint16_t* pred1, uint8_t transform_8x8, int32_t step, uint16_t* dst, int max);
    int32_t (*combine_chroma)(AvcuCombinePattern pattern, int rows, const int16_t* residual, const uint16_t* pred0,
                              const uint16_t* pred1, int32_t step, uint16_t* dst, int max);
    int (*deblock_luma_vertical)(const EdgeFilterRecord* record);
    int (*deblock_luma_horizontal)(const EdgeFilterRecord* record);
    int (*deblock_chroma_vertical)(const EdgeFilterRecord* record);
    int (*deblock_chroma_horizontal)(const EdgeFilterRecord* record);
    int (*deblock_chroma422_vertical)(const EdgeFilterRecord* record);
    int (*deblock_chroma422_horizontal)(const EdgeFilterRecord* record);
    void (*predict_intra_8x8)(uint32_t mode, uint32_t bit_depth, const AvcuIntraEdge& edge, uint16_t* dst,
                              int32_t row_step);
    void (*predict_intra_chroma)(uint32_t mode, bool chroma422, uint32_t bit_depth, const AvcuIntraEdge& edge,
                                 uint16_t* dst, int32_t row_step);
    void (*pack_samples_8)(const uint16_t* in, uint8_t* out, uint32_t count);
    void (*add_intra_residual)(AvcuIntraResidualShape shape, const int16_t* residual, int max, uint16_t* dst,
                               int32_t row_step);
};

// The highest build whose required bits are all in `feature_word`.
const AvcuDecoderKernels* DecoderKernelsFor(unsigned int feature_word);
// The plain build; also what a context without a chosen table uses.
const AvcuDecoderKernels* PlainDecoderKernels();
// Every compiled build, plain first, in ascending order of level.
const AvcuDecoderKernels* const* DecoderKernelBuilds(int* count);
// `kernels`, or the plain build when it is null.
inline const AvcuDecoderKernels* KernelsOrPlain(const AvcuDecoderKernels* kernels) {
    return kernels != nullptr ? kernels : PlainDecoderKernels();
}
