// Block interpolation of the H.264 standard on 16-bit samples: luma (six-tap half samples, bilinear
// quarter samples) and chroma (eighth-sample bilinear weights, both chroma planes in one call).
//
// Every reference sample position outside the plane takes the value of the nearest sample inside
// it, whatever the vector, so reference planes need no border. For a field, pass the field's first
// row as the plane, twice the frame's row step and the field's height.
#pragma once

#include <cstdint>

// One request. Luma uses entry 0 of `src` and `dst`; chroma entry 0 for Cb and 1 for Cr.
struct InterpolationRequest16u {
    const uint16_t* src[2];
    int32_t src_step;      // row step of the reference planes, in samples
    uint16_t* dst[2];
    int32_t dst_step;      // row step of the prediction blocks, in samples
    int32_t frame_width;   // size of the reference planes, in samples
    int32_t frame_height;
    int32_t block_width;
    int32_t block_height;
    int32_t block_x;       // the block's top-left sample in the current picture's plane
    int32_t block_y;
    int32_t mv_x;          // luma: quarter samples; chroma: eighth samples
    int32_t mv_y;
    uint32_t bit_depth;    // luma results are clipped to 0 .. (1 << bit_depth) - 1
};

inline constexpr int kIppInterpOk = 0;
inline constexpr int kIppInterpNullPointer = -8;
inline constexpr int kIppInterpBadSize = -6;       // block size not served, or an empty plane
inline constexpr int kIppInterpBadBitDepth = -9;   // outside 8 .. 14

// Luma blocks of 4, 8 or 16 samples in either direction.
int ippiInterpolateLumaBlock_H264_16u_P1R(const InterpolationRequest16u* request);
// Cb and Cr blocks of 2, 4 or 8 samples across and 2, 4, 8 or 16 down.
int ippiInterpolateChromaBlock_H264_16u_P2R(const InterpolationRequest16u* request);

// SSE2 forms of the two (x86-64 builds): the same results, eight samples per vector for samples of
// up to 10 bits; deeper samples and refused requests go to the forms above.
int ippiInterpolateLumaBlock_H264_16u_P1R_Sse2(const InterpolationRequest16u* request);
int ippiInterpolateChromaBlock_H264_16u_P2R_Sse2(const InterpolationRequest16u* request);
// AVX2 forms: the same results, sixteen luma samples per vector for 16-wide blocks and both chroma
// planes in one vector, for samples of up to 10 bits; deeper samples and refused requests go to the
// plain forms. They read in place what the SSE2 forms read.
int ippiInterpolateLumaBlock_H264_16u_P1R_Avx2(const InterpolationRequest16u* request);
int ippiInterpolateChromaBlock_H264_16u_P2R_Avx2(const InterpolationRequest16u* request);
