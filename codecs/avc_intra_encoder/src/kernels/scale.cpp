// Horizontal down-scaling of the class 50 full-width pictures: the band planning, padding and the
// plain row form; the members of the kernel table run the vector rows.
#include <algorithm>
#include <cstring>

#include "bands.h"
#include "conversion_stages.h"
#include "scale_kernels.h"

namespace kelvar {

// Each phase sums to 2048, the divisor of the final shift by 11, so a flat row of 500 stays 500.
// Phase 2 is phase 1 mirrored; a change to one must be made to the other to keep the filter
// symmetrical.
const int16_t kDownCoef[3][21] = {
    {1, 2, -10, 12, 13, -61, 74, 30, -268, 529, 1404, 529, -268, 30, 74, -61, 13, 12, -10, 2, 1},
    {0, 3, -6, -1, 26, -46, 8, 111, -228, 123, 1282, 957, -157, -102, 120, -43, -15, 24, -9, -1, 2},
    {2, -1, -9, 24, -15, -43, 120, -102, -157, 957, 1282, 123, -228, 111, 8, -46, 26, -1, -6, 3, 0},
};
// With tap 10 as centre, the phases centre on inputs 0, 1 and 3 of a group, the nearest to the
// ideal positions 0, 4/3 and 8/3.
const int kDownOffset[3] = {-10, -9, -7};

void ScaleRowC(const uint16_t* input, int inputs, uint16_t* output, int outputs) {
    for (int j = 0; j < outputs; ++j) {
        const int m = j / 3, p = j % 3;
        int32_t sum = 0;
        for (int i = 0; i < 21; ++i) {
            // Clamping repeats the end samples. Output 4 (m 1, p 1) starts at 4 - 9 = -5, so its
            // first five taps fall before the row and read input 0.
            const int x = std::clamp(4 * m + kDownOffset[p] + i, 0, inputs - 1);
            sum += kDownCoef[p][i] * input[x];
        }
        // The 16-bit saturation matches the packing step of the vector row; the clip to 10 bits
        // follows it in both.
        const int32_t v = std::clamp<int32_t>((sum + 1024) >> 11, INT16_MIN, INT16_MAX);
        output[j] = static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 1023));
    }
}

namespace {

// Both bounds are inclusive. The source row must lie outside them, since memcpy does not allow
// overlap.
void CopyRows(uint16_t* plane, int width, int from, int firstTo, int lastTo) {
    for (int row = firstTo; row <= lastTo; ++row) {
        std::memcpy(plane + static_cast<size_t>(row) * width, plane + static_cast<size_t>(from) * width,
                    static_cast<size_t>(width) * sizeof(uint16_t));
    }
}

void ScaleRows(const uint16_t* in, int inWidth, uint16_t* out, int outWidth, BandRange range, ScaleRowFn row) {
    for (int r = range.first; r < range.first + range.count; ++r) {
        row(in + static_cast<size_t>(r) * inWidth, inWidth, out + static_cast<size_t>(r) * outWidth, outWidth);
    }
}

// The scaled picture fills the buffer's start and the full-width input follows it: for 1088 lines,
// 1440 x 1088 luma plus two 720 x 544 chroma planes make 2350080 samples. Each band can thus write
// its rows without touching input still to be read.
void ScaleLuma(EncSlice* slice, int band, int bands, ScaleRowFn row) {
    const bool tall = slice->height == 1088;
    const int rows = tall ? 1080 : 720, inWidth = tall ? 1920 : 1280, outWidth = tall ? 1440 : 960;
    uint16_t* picture = slice->picture;
    ScaleRows(picture + (tall ? 2350080 : 1036800), inWidth, picture, outWidth, BandOf(rows, band, bands), row);
    // Only 1080 rows have input; the last band repeats row 1079 down to 1087, after its own
    // scaling because the copy needs the finished row.
    if (tall && band == bands - 1) CopyRows(picture, outWidth, 1079, 1080, 1087);
}

void ScaleChroma(EncSlice* slice, int band, int bands, ScaleRowFn row) {
    const bool tall = slice->height == 1088;
    const int rows = tall ? 540 : 360, inWidth = tall ? 960 : 640, outWidth = tall ? 720 : 480;
    uint16_t* picture = slice->picture;
    // This is the offset ScaleLuma reads from, so the area holds either luma or chroma: chroma may
    // be loaded only once the luma bands are done.
    const uint16_t* inCb = picture + (tall ? 2350080 : 1036800);
    const uint16_t* inCr = inCb + static_cast<size_t>(inWidth) * rows;
    uint16_t* outCb = picture + (tall ? 1566720 : 691200);
    uint16_t* outCr = picture + (tall ? 1958400 : 864000);
    const BandRange range = BandOf(rows, band, bands);
    ScaleRows(inCb, inWidth, outCb, outWidth, range, row);
    ScaleRows(inCr, inWidth, outCr, outWidth, range, row);
    if (tall && band == bands - 1) {
        CopyRows(outCb, outWidth, 539, 540, 543);
        CopyRows(outCr, outWidth, 539, 540, 543);
    }
}

}  // namespace

void HFilterY_C(EncSlice* s, int32_t k, int32_t n) { ScaleLuma(s, k, n, ScaleRowC); }
void HFilterC_C(EncSlice* s, int32_t k, int32_t n) { ScaleChroma(s, k, n, ScaleRowC); }

}  // namespace kelvar

using namespace kelvar;

extern "C" {
// The vector members differ from the plain ones only in the row function passed, so banding and
// padding are the same in each build.
void HFilterY_SSE2(EncSlice* s, int32_t k, int32_t n) { ScaleLuma(s, k, n, ScaleRowSse2); }
void HFilterC_SSE2(EncSlice* s, int32_t k, int32_t n) { ScaleChroma(s, k, n, ScaleRowSse2); }
void HFilterY_SSSE3(EncSlice* s, int32_t k, int32_t n) { ScaleLuma(s, k, n, ScaleRowSsse3); }
void HFilterC_SSSE3(EncSlice* s, int32_t k, int32_t n) { ScaleChroma(s, k, n, ScaleRowSsse3); }
}
