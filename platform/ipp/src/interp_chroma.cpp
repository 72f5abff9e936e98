// Chroma block interpolation: the standard's bilinear eighth-sample weights, Cb and Cr in one call.
#include <cstdint>

#include "interp_common.h"
#include "ipp/ipp_interp.h"

namespace {

// Checks a request, splits each motion vector into a whole-sample origin and an eighth-sample
// fraction, then runs the same plane filter for Cb and Cr. Positions are clamped before any sample
// is read, so blocks may lie partly or wholly outside the plane. The vector forms hand over
// requests they refuse, so error codes and depths of 11 to 14 bits are settled here.
constexpr int kMaxWidth = 8;
constexpr int kMaxHeight = 16;

void InterpolatePlane(const InterpolationRequest16u& r, const uint16_t* src, uint16_t* dst, int64_t x0, int64_t y0,
                      int fx, int fy) {
    // Clamped column and row positions of the block's reference window, one extra each way.
    int32_t cols[kMaxWidth + 1];
    const uint16_t* rows[kMaxHeight + 1];
    // The extra column is read even when fx is 0, with weight zero, so it needs the clamp too.
    for (int x = 0; x <= r.block_width; ++x) cols[x] = ipp_interp::Clamp(x0 + x, r.frame_width);
    for (int y = 0; y <= r.block_height; ++y) {
        rows[y] = src + static_cast<int64_t>(ipp_interp::Clamp(y0 + y, r.frame_height)) * r.src_step;
    }
    // The weights sum to 64: fx 2, fy 4 gives 24, 8, 24, 8. The rounded result therefore cannot
    // exceed the largest input and needs no clip.
    const int wa = (8 - fx) * (8 - fy);
    const int wb = fx * (8 - fy);
    const int wc = (8 - fx) * fy;
    const int wd = fx * fy;
    for (int y = 0; y < r.block_height; ++y, dst += r.dst_step) {
        const uint16_t* top = rows[y];
        const uint16_t* bottom = rows[y + 1];
        for (int x = 0; x < r.block_width; ++x) {
            const int a = top[cols[x]];
            const int b = top[cols[x + 1]];
            const int c = bottom[cols[x]];
            const int d = bottom[cols[x + 1]];
            dst[x] = static_cast<uint16_t>((wa * a + wb * b + wc * c + wd * d + 32) >> 6);
        }
    }
}

}  // namespace

int ippiInterpolateChromaBlock_H264_16u_P2R(const InterpolationRequest16u* request) {
    if (request == nullptr || request->src[0] == nullptr || request->src[1] == nullptr || request->dst[0] == nullptr ||
        request->dst[1] == nullptr) {
        return kIppInterpNullPointer;
    }
    const InterpolationRequest16u& r = *request;
    // These limits keep cols and rows within their arrays, and Clamp needs a positive size.
    if (!ipp_interp::ValidChromaWidth(r.block_width) || !ipp_interp::ValidChromaHeight(r.block_height) ||
        r.frame_width <= 0 || r.frame_height <= 0) {
        return kIppInterpBadSize;
    }
    if (r.bit_depth < 8 || r.bit_depth > 14) return kIppInterpBadBitDepth;
    // Mask and arithmetic shift agree for negative vectors: -3 gives whole -1 and fraction 5, that
    // is -3/8.
    const int fx = r.mv_x & 7;
    const int fy = r.mv_y & 7;
    const int64_t x0 = static_cast<int64_t>(r.block_x) + (r.mv_x >> 3);
    const int64_t y0 = static_cast<int64_t>(r.block_y) + (r.mv_y >> 3);
    InterpolatePlane(r, r.src[0], r.dst[0], x0, y0, fx, fy);
    InterpolatePlane(r, r.src[1], r.dst[1], x0, y0, fx, fy);
    return kIppInterpOk;
}
