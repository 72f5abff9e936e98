// Slice coding: the slice header, the macroblock loop with its neighbour links and QPs, and the
// macroblock layers of I, P and B slices with their residual steps and reconstruction.
#pragma once

#include <cstdint>

#include "longg_records.h"

// The current picture's planes (16-bit samples; fields: the field's first row and doubled strides).
struct SlicePlanes {
    uint16_t* plane[3];
    int32_t stride[3];
};

// The slice's reference planes for the prediction step: row step of the reference planes and
// their size in samples (luma) as the interpolation reads them.
struct SliceRefGeometry {
    int32_t luma_stride;
    int32_t chroma_stride;
    int32_t width;
    int32_t height;  // rows of the referenced frame or field
};

int32_t enc_ue_v(uint32_t value, SliceBitBuffer* bits);
void WriteBits(SliceBitBuffer* bits, uint32_t value, int32_t length);
// Writes the header, aligned with 1 bits; sets the slice's byte total to its length.
void GenerateSliceHeader(LongGSlice* slice);

// Each writes the header and the slice data into the slice's bit buffer (status 2 on overflow, 1
// for an unsupported kind). byte_total ends as header plus CABAC bytes.
void EncodeSliceDataForISliceCabac(const SlicePlanes* planes, LongGSlice* slice);
void EncodeSliceDataForPSliceCabac(const SlicePlanes* planes, const SliceRefGeometry* refs, LongGSlice* slice);
void EncodeSliceDataForBSliceCabac(const SlicePlanes* planes, const SliceRefGeometry* refs, LongGSlice* slice);

// Chroma QP (Table 8-15) of qPi.
int32_t ChromaQp(int32_t qpi);
