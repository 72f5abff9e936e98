// Work area handed to every inter prediction routine; built on the stack by the slice routine.
#pragma once

#include <cstdint>

struct AvcuMacroblock;
struct AvcuSliceHeader;

// Block interpolation request: two source planes (Cb and Cr for chroma), destinations, sizes,
// position and vector.
struct AvcuInterpolationRequest {
    const uint16_t* src[2];
    int32_t src_step;
    uint16_t* dst[2];
    int32_t dst_step;
    int32_t frame_width;
    int32_t frame_height;
    int32_t block_width;
    int32_t block_height;
    int32_t block_x;
    int32_t block_y;
    int32_t mv_x;
    int32_t mv_y;
    uint32_t bit_depth;
};

// One form for both passes: the luma pass uses entry 0 of dst_stride and dst, the chroma pass
// entries 0 (Cb) and 1 (Cr) and clip_max.
struct AvcuDecoderKernels;

struct AvcuPredictionContext {
    AvcuSliceHeader* slice;
    AvcuMacroblock* mb;
    AvcuInterpolationRequest interp;
    int32_t mb_x;
    int32_t mb_y;
    int32_t dst_stride[2];
    uint16_t* dst[2];
    alignas(16) int32_t clip_max[4];
    const AvcuDecoderKernels* kernels;  // the slice's; null: the plain forms
};
