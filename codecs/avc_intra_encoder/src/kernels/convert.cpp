// Input conversion: band planning, padding, the plain row runs (the references of the vector
// forms) and the converter members that the converter table holds.
#include <cmath>
#include <cstring>
#include <vector>

#include "bands.h"
#include "convert_kernels.h"
#include "conversion_stages.h"
#include "enc_records.h"

namespace kelvar {

// The taps mirror around tap 15 (486) and sum to 1024, so the later shift by 10 leaves flat chroma
// unchanged. The extern declaration in convert_kernels.h has to be seen first, because a
// namespace-scope const would otherwise be local to this translation unit.
const int16_t kFilter444To422[31] = {-1,  5,   4,  -9,  -8,  11, 15, -16, -29, 20, 51,  -23, -100, 26, 323, 486,
                                     323, 26, -100, -23, 51, 20, -29, -16, 15,  11, -8, -9,  4,    5,  -1};

namespace {

// width is both the row length and the stride in samples, so this fits only planes without row
// padding.
void CopyRowDown(uint16_t* plane, int width, int fromRow, int toRow) {
    std::memcpy(plane + static_cast<size_t>(toRow) * width, plane + static_cast<size_t>(fromRow) * width,
                static_cast<size_t>(width) * sizeof(uint16_t));
}

}  // namespace

// Offsets count samples, not bytes. The 4:2:0 cases still convert to 4:2:2, placed past width x
// height x 3/2 of the narrow raster: 1440 x 1088 x 3/2 = 2350080. There cr follows cb by 720 x
// 1080 = 777600 samples, which leaves no room for rows 1080..1087; padding cb would overwrite the
// start of cr, hence padChroma is false. Full width packs luma just as tightly and pads nothing. A
// coded height other than 1088 is taken as 720 rows.
Geometry GeometryFor(int codedHeight, bool is420, bool fullWidth) {
    if (codedHeight == 1088) {
        if (!is420) return {1920, 1080, 0, 2088960, 3133440, true, true};
        if (fullWidth) return {1920, 1080, 2350080, 4423680, 5460480, false, false};
        return {1440, 1080, 0, 2350080, 3127680, true, false};
    }
    if (!is420) return {1280, 720, 0, 921600, 1382400, false, false};
    if (fullWidth) return {1280, 720, 1036800, 1958400, 2419200, false, false};
    return {960, 720, 0, 1036800, 1382400, false, false};
}

// Rows 1080..1087 take row 1079 (luma; and both chroma planes of the 4:2:2 layouts).
void Pad(const Geometry& g, uint16_t* picture) {
    for (int row = 1080; row < 1088; ++row) {
        if (g.padLuma) CopyRowDown(picture + g.y, g.width, 1079, row);
        if (g.padChroma) {
            CopyRowDown(picture + g.cb, g.width / 2, 1079, row);
            CopyRowDown(picture + g.cr, g.width / 2, 1079, row);
        }
    }
}

namespace {

// 4..1019: the coded range of every converted sample.
inline uint16_t Clip10(int v) { return static_cast<uint16_t>(std::clamp(v, 4, 1019)); }

// Rounds up to whole groups: 1280 pixels give (1280 + 47) / 48 = 27 groups, 3456 bytes; 1920 give
// exactly 40, 5120 bytes.
size_t V210RowBytes(int width) { return static_cast<size_t>((width + 47) / 48) * 128; }

enum class SourceForm { Packed10, Packed8, V210, R4fl };

size_t SourceRowBytes(SourceForm form, int width) {
    switch (form) {
    case SourceForm::Packed10: return 4 * static_cast<size_t>(width);
    case SourceForm::Packed8: return 2 * static_cast<size_t>(width);
    case SourceForm::V210: return V210RowBytes(width);
    case SourceForm::R4fl: return 16 * static_cast<size_t>(width);
    }
    return 0;
}

void ConvertBand(EncSlice* slice, int band, int bands, bool fullWidth, SourceForm form, ConvertRowRun run) {
    // r4fl always fills the 4:2:2 layout of its raster.
    const bool is420 = form != SourceForm::R4fl && slice->is420;
    const Geometry g = GeometryFor(slice->height, is420, is420 && fullWidth);
    const BandRange range = BandOf(g.rows, band, bands);
    // The row size follows the layout's width, so a 4:2:0 slice without full width must bring a
    // source already 1440 or 960 pixels wide.
    const size_t rowBytes = SourceRowBytes(form, g.width);
    const size_t w = static_cast<size_t>(g.width);
    const uint8_t* src = slice->source + rowBytes * range.first;
    uint16_t* y = slice->picture + g.y + w * range.first;
    // Chroma advances by half a row of samples for every luma row, since the planes are still
    // 4:2:2 at this stage.
    uint16_t* cb = slice->picture + g.cb + w / 2 * range.first;
    uint16_t* cr = slice->picture + g.cr + w / 2 * range.first;
    // Packed rows follow each other without gaps in source and planes, so a band is one long run.
    // v210 rows can end in unused bytes, and the r4fl filter repeats the ends of each row, so
    // joining those rows would mix neighbours; they go one by one.
    if (form == SourceForm::Packed10 || form == SourceForm::Packed8) {
        run(src, y, cb, cr, w * range.count);
    } else {
        for (int r = 0; r < range.count; ++r) {
            run(src + rowBytes * r, y + w * r, cb + w / 2 * r, cr + w / 2 * r, w);
        }
    }
    // Padding comes after the rows of the last band are converted, because it copies row 1079,
    // which must already be in the planes.
    if (band == bands - 1 && slice->height == 1088) Pad(g, slice->picture);
}

inline uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Packed 4:2:2: per pixel pair four components at the given positions (in units of `bytes`).
template <int kBytes, int kY0, int kCb, int kY1, int kCr>
void PackedRun(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels) {
    for (size_t pair = 0; pair < pixels / 2; ++pair) {
        const uint8_t* p = source + pair * 4 * kBytes;
        auto component = [&](int index) {
            // 10-bit words are taken as signed 16-bit values; bytes are scaled by 4.
            return kBytes == 2 ? static_cast<int>(static_cast<int16_t>(Word(p + 2 * index))) : 4 * p[index];
        };
        // Clipping takes care of both extremes: the word 0xFFFF reads as -1 and becomes 4, the
        // byte 255 becomes 1020 and then 1019.
        y[2 * pair] = Clip10(component(kY0));
        y[2 * pair + 1] = Clip10(component(kY1));
        cb[pair] = Clip10(component(kCb));
        cr[pair] = Clip10(component(kCr));
    }
}

}  // namespace

void Yuy2Run10C(const uint8_t* s, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t n) { PackedRun<2, 0, 1, 2, 3>(s, y, cb, cr, n); }
// The positions are given in the order Y0, Cb, Y1, Cr. UYVY stores Cb Y0 Cr Y1, hence 1, 0, 3, 2.
void UyvyRun10C(const uint8_t* s, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t n) { PackedRun<2, 1, 0, 3, 2>(s, y, cb, cr, n); }
void Yuy2Run8C(const uint8_t* s, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t n) { PackedRun<1, 0, 1, 2, 3>(s, y, cb, cr, n); }
void UyvyRun8C(const uint8_t* s, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t n) { PackedRun<1, 1, 0, 3, 2>(s, y, cb, cr, n); }

// v210 components follow each other in UYVY order, three to a little-endian 32-bit word.
void V210RowC(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels) {
    // Component 4, the Cb of the second pair, is in word 4 / 3 = 1 at bit 10 x (4 % 3) = 10.
    auto component = [source](size_t index) {
        const uint8_t* w = source + 4 * (index / 3);
        // The top byte is widened to unsigned before its shift, so that a set bit 7 does not land
        // in the sign bit of an int.
        const uint32_t word = w[0] | (w[1] << 8) | (w[2] << 16) | (static_cast<uint32_t>(w[3]) << 24);
        return static_cast<int>((word >> (10 * (index % 3))) & 0x3FF);
    };
    for (size_t pair = 0; pair < pixels / 2; ++pair) {
        cb[pair] = Clip10(component(4 * pair));
        y[2 * pair] = Clip10(component(4 * pair + 1));
        cr[pair] = Clip10(component(4 * pair + 2));
        y[2 * pair + 1] = Clip10(component(4 * pair + 3));
    }
}

int16_t R4flSample(float value) {
    const float scaled = value * 1020.0f + 0.5f;
    int32_t truncated = INT32_MIN;
    // Casting a float outside the int32 range is undefined in C++, so NaN, infinities and large
    // values keep INT32_MIN, which saturates to -32768 below. The cast truncates towards zero: 0.5
    // gives 510.5 and then 510.
    if (!std::isnan(scaled) && scaled > -2147483648.0f && scaled < 2147483648.0f) truncated = static_cast<int32_t>(scaled);
    return static_cast<int16_t>(std::clamp<int32_t>(truncated, INT16_MIN, INT16_MAX));
}

// Luma: sample + 64 (16-bit, wrapping), clipped. Chroma: the 31-tap decimation, row ends repeated;
// sums stay within 32 bits (|sample| <= 32768, sum of |taps| = 1748).
void R4flRowC(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels) {
    auto value = [source](size_t pixel, int channel) {
        float v;
        std::memcpy(&v, source + 16 * pixel + 4 * channel, sizeof v);
        return R4flSample(v);
    };
    const long last = static_cast<long>(pixels) - 1;
    for (size_t x = 0; x < pixels; ++x) {
        // The sum wraps at 16 bits as the vector form's addition does, so both give the same
        // result even for saturated samples. An input of 0.0 gives 64; 1.0 gives 1084, clipped to
        // 1019.
        y[x] = Clip10(static_cast<int16_t>(static_cast<uint16_t>(value(x, 1)) + 64));
    }
    // A sample is used by many overlapping filter windows, so the row is decoded once per channel.
    std::vector<int16_t> samples(pixels);
    for (int channel = 2; channel <= 3; ++channel) {
        for (size_t x = 0; x < pixels; ++x) samples[x] = value(x, channel);
        uint16_t* out = channel == 2 ? cb : cr;
        for (size_t j = 0; j < pixels / 2; ++j) {
            int32_t sum = 0;
            for (int t = 0; t < 31; ++t) {
                // The position is computed in signed arithmetic because it goes below zero at the
                // left end: for j = 0 it runs from -15 to 15, and taps 0..15 all read pixel 0.
                const long x = std::clamp<long>(static_cast<long>(2 * j) - 15 + t, 0, last);
                sum += kFilter444To422[t] * samples[static_cast<size_t>(x)];
            }
            // Adding 512 rounds to nearest: flat chroma of 512 gives (512 x 1024 + 512) >> 10 =
            // 512. Unlike luma, chroma gets no offset.
            const int32_t shifted = std::clamp<int32_t>((sum + 512) >> 10, INT16_MIN, INT16_MAX);
            out[j] = Clip10(shifted);
        }
    }
}

// Plain forms of the converters, built for the checks and in no table.
void YUY2ToYUV_C(EncSlice* s, int32_t k, int32_t n, int32_t f) { ConvertBand(s, k, n, f, SourceForm::Packed10, Yuy2Run10C); }
// The int flag f becomes a bool in the call, so any nonzero value selects full width.
void UYVYToYUV_C(EncSlice* s, int32_t k, int32_t n, int32_t f) { ConvertBand(s, k, n, f, SourceForm::Packed10, UyvyRun10C); }
void UYVY_V210ToYUV_C(EncSlice* s, int32_t k, int32_t n, int32_t f) { ConvertBand(s, k, n, f, SourceForm::V210, V210RowC); }
void YUY2_8bitToYUV_C(EncSlice* s, int32_t k, int32_t n, int32_t f) { ConvertBand(s, k, n, f, SourceForm::Packed8, Yuy2Run8C); }
void UYVY_8bitToYUV_C(EncSlice* s, int32_t k, int32_t n, int32_t f) { ConvertBand(s, k, n, f, SourceForm::Packed8, UyvyRun8C); }
void r4flToYUV_C(EncSlice* s, int32_t k, int32_t n, int32_t f) { ConvertBand(s, k, n, f, SourceForm::R4fl, R4flRowC); }

}  // namespace kelvar

using namespace kelvar;

extern "C" {
void YUY2ToYUV_SSE2(EncSlice* s, int32_t k, int32_t n, int32_t f) { ConvertBand(s, k, n, f, SourceForm::Packed10, Yuy2Run10Sse2); }
void UYVYToYUV_SSE2(EncSlice* s, int32_t k, int32_t n, int32_t f) { ConvertBand(s, k, n, f, SourceForm::Packed10, UyvyRun10Sse2); }
// V210RowSse2 expects a last block of 48 or 32 pixels. The four possible widths keep to that:
// 1920, 1440 and 960 are multiples of 48, and 1280 leaves 32.
void UYVY_V210ToYUV_SSE2(EncSlice* s, int32_t k, int32_t n, int32_t f) { ConvertBand(s, k, n, f, SourceForm::V210, V210RowSse2); }
void YUY2_8bitToYUV_SSE2(EncSlice* s, int32_t k, int32_t n, int32_t f) { ConvertBand(s, k, n, f, SourceForm::Packed8, Yuy2Run8Sse2); }
void UYVY_8bitToYUV_SSE2(EncSlice* s, int32_t k, int32_t n, int32_t f) { ConvertBand(s, k, n, f, SourceForm::Packed8, UyvyRun8Sse2); }
// R4flRowSse2 has a fixed row buffer for 1920 pixels and works in steps of four; the widths used
// here, 1920 and 1280, fit both.
void r4flToYUV_SSE2(EncSlice* s, int32_t k, int32_t n, int32_t f) { ConvertBand(s, k, n, f, SourceForm::R4fl, R4flRowSse2); }
}
