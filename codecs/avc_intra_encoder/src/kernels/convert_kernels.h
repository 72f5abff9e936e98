// Input converters: caller pictures (YUY2 and UYVY in 8 and 10 bits, v210, r4fl) into planes of
// 10-bit samples in 16-bit words. The row runs below work on plain pointers; convert.cpp plans the
// bands and the padding around them and holds the plain forms, convert_sse2.cpp the vector forms.
//
// Packed runs (YUY2, UYVY) convert `pixels` pixels of rows that follow each other without a gap
// (a multiple of 16 pixels). The SSE2 10-bit and YUY2 8-bit runs load aligned 16-byte units, so their
// source must be 16-byte aligned; the UYVY 8-bit run loads unaligned. Destinations are 16-byte aligned.
// The v210 and r4fl runs convert one row of `pixels` pixels (even); v210 reads whole 16-byte groups
// and r4fl at most the row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvar {

using ConvertRowRun = void (*)(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);

void Yuy2Run10C(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);
void UyvyRun10C(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);
void Yuy2Run8C(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);
void UyvyRun8C(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);
void V210RowC(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);
void R4flRowC(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);

void Yuy2Run10Sse2(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);
void UyvyRun10Sse2(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);
void Yuy2Run8Sse2(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);
void UyvyRun8Sse2(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);
void V210RowSse2(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);
void R4flRowSse2(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);

// Planes of one conversion into the picture area: source width, rows, sample offsets and which
// padding the last band does (the 4:2:0 flag and full-width flag as the encode call has them).
struct Geometry {
    int width;
    int rows;
    size_t y;
    size_t cb;
    size_t cr;
    bool padLuma;
    bool padChroma;
};
Geometry GeometryFor(int codedHeight, bool is420, bool fullWidth);
// Rows 1080..1087 take row 1079 in the planes the geometry pads.
void Pad(const Geometry& g, uint16_t* picture);

// Planar 8-bit runs: each of `pixels` bytes x becomes (x << 2) clipped to 4..1019 (Yv16Row) or x
// clipped to 1..254 (Yv16Row8Bit). The SSE2 forms load and store 16-sample units (unaligned) and
// write the tail one by one.
void Yv16RowC(const uint8_t* source, uint16_t* destination, size_t pixels);
void Yv16RowSse2(const uint8_t* source, uint16_t* destination, size_t pixels);
void Yv16Row8BitC(const uint8_t* source, uint16_t* destination, size_t pixels);
void Yv16Row8BitSse2(const uint8_t* source, uint16_t* destination, size_t pixels);

// The 31 taps (sum 1024) that halve the r4fl chroma, centred on tap 15.
extern const int16_t kFilter444To422[31];

// The r4fl sample rule: value x 1020 + 0.5 in single precision, truncated to 32 bits the way the
// processor's truncating conversion does (out of range and NaN give INT32_MIN), saturated to 16 bits.
int16_t R4flSample(float value);

}  // namespace kelvar
