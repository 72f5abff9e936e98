// Block interpolation against a sample-by-sample statement of the standard's luma and chroma
// equations: random planes and vectors, every fractional position, vectors far outside the plane,
// field planes, and clipping at 8 and 10 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "ipp/ipp_interp.h"

namespace {

// Rows are step samples apart, which may exceed width; samples beyond width are padding and not
// part of the picture.
struct Plane {
    int width;
    int height;
    int step;
    std::vector<uint16_t> samples;
    // Any coordinate is accepted: in a plane 48 wide, x -3 reads column 0 and x 50 reads column
    // 47.
    int At(int x, int y) const {  // with the standard's coordinate clamping
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return samples[static_cast<size_t>(y) * step + x];
    }
};

// With extremes set, samples are only 0 or the maximum, which drives the six-tap filter furthest
// out of range.
Plane RandomPlane(std::mt19937& rng, int width, int height, int bit_depth, bool extremes) {
    // Leaves 8 padding columns per row. They are filled with random samples too, so code that
    // reads past the width instead of repeating the last column gives different results.
    Plane p{width, height, width + 8, {}};
    p.samples.resize(static_cast<size_t>(p.step) * height);
    const int max = (1 << bit_depth) - 1;
    std::uniform_int_distribution<int> any(0, max);
    std::uniform_int_distribution<int> coin(0, 1);
    for (auto& s : p.samples) s = static_cast<uint16_t>(extremes ? coin(rng) * max : any(rng));
    return p;
}

// Luma sample of the standard at integer position (xi, yi), fraction (xf, yf).
int ReferenceLuma(const Plane& p, int xi, int yi, int xf, int yf, int bit_depth) {
    const int max = (1 << bit_depth) - 1;
    auto clip1 = [max](int v) { return std::clamp(v, 0, max); };
    // Each filter tap is clamped on its own, so a filter straddling the border mixes real and
    // repeated samples.
    auto g = [&](int dx, int dy) { return p.At(xi + dx, yi + dy); };
    // The weights add up to 32, so one pass is normalised by a shift of 5 and two passes by a
    // shift of 10.
    auto tap = [](int e, int f, int gg, int h, int i, int j) { return e - 5 * f + 20 * gg + 20 * h - 5 * i + j; };
    // b1 / h1 for the half positions right of and below the sample at offset (dx, dy).
    auto b1 = [&](int dx, int dy) {
        return tap(g(dx - 2, dy), g(dx - 1, dy), g(dx, dy), g(dx + 1, dy), g(dx + 2, dy), g(dx + 3, dy));
    };
    auto h1 = [&](int dx, int dy) {
        return tap(g(dx, dy - 2), g(dx, dy - 1), g(dx, dy), g(dx, dy + 1), g(dx, dy + 2), g(dx, dy + 3));
    };
    // G is the sample at the integer position, H its right neighbour and M the one below.
    const int G = g(0, 0);
    const int H = g(1, 0);
    const int M = g(0, 1);
    const int b = clip1((b1(0, 0) + 16) >> 5);
    const int h = clip1((h1(0, 0) + 16) >> 5);
    // The same half positions one step further on: m is h moved a column right, s is b moved a row
    // down.
    const int m = clip1((h1(1, 0) + 16) >> 5);
    const int s = clip1((b1(0, 1) + 16) >> 5);
    // j from the vertical intermediates; the standard gives the same value from the horizontal ones.
    const int j1 = tap(h1(-2, 0), h1(-1, 0), h1(0, 0), h1(1, 0), h1(2, 0), h1(3, 0));
    // Both orders work on the unrounded, unclipped intermediates; rounding after the first pass
    // would break the equality.
    const int j1_other = tap(b1(0, -2), b1(0, -1), b1(0, 0), b1(0, 1), b1(0, 2), b1(0, 3));
    EXPECT_EQ(j1, j1_other);
    const int j = clip1((j1 + 512) >> 10);
    auto avg = [](int x, int y) { return (x + y + 1) >> 1; };
    // Quarter positions are rounded averages of two neighbouring values: xf 1, yf 0 averages G and
    // b, while xf 3, yf 3 averages m and s.
    const int table[4][4] = {
        // [yf][xf]
        {G, avg(G, b), b, avg(H, b)},
        {avg(G, h), avg(b, h), avg(b, j), avg(b, m)},
        {h, avg(h, j), j, avg(j, m)},
        {avg(M, h), avg(h, s), avg(j, s), avg(m, s)},
    };
    return table[yf][xf];
}

// The four weights add up to 64. With xf 7 and yf 0 they are 8 for a, 56 for b and 0 for c and d.
int ReferenceChroma(const Plane& p, int xi, int yi, int xf, int yf) {
    const int a = p.At(xi, yi), b = p.At(xi + 1, yi), c = p.At(xi, yi + 1), d = p.At(xi + 1, yi + 1);
    return ((8 - xf) * (8 - yf) * a + xf * (8 - yf) * b + (8 - xf) * yf * c + xf * yf * d + 32) >> 6;
}

// Floor division and modulo for negative vectors.
int FloorDiv(int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

// A block at (bx, by), w x h, moved by (mvx, mvy) in the plane's fractional units.
struct BlockCase {
    // The vector counts quarter samples for luma and eighths for chroma; the position and size are
    // in whole samples.
    int bx, by, w, h, mvx, mvy;
};
using LumaCase = BlockCase;
using ChromaCase = BlockCase;

// A request for block `c` of a plane of `width` x `height` samples; sources and destinations are
// the caller's.
InterpolationRequest16u Request(const BlockCase& c, int width, int height, int src_step, int dst_step, int bit_depth) {
    // The pointers stay null here, so callers must set src and dst before the request can succeed.
    InterpolationRequest16u r{};
    r.src_step = src_step;
    r.dst_step = dst_step;
    r.frame_width = width;
    r.frame_height = height;
    r.block_width = c.w;
    r.block_height = c.h;
    r.block_x = c.bx;
    r.block_y = c.by;
    r.mv_x = c.mvx;
    r.mv_y = c.mvy;
    r.bit_depth = static_cast<uint32_t>(bit_depth);
    return r;
}

// Runs one luma request over `plane` (rows `row_step` apart, origin `origin`) and compares.
void CheckLuma(const Plane& view, const uint16_t* origin, int row_step, const LumaCase& c, int bit_depth) {
    // The buffer is larger than the biggest block, 16x16, and its filler lies above any 10-bit
    // sample, so a write outside the block shows up.
    std::vector<uint16_t> dst(static_cast<size_t>(24) * 17, 0xBEEF);
    // The size comes from the view but the row distance from the caller, so the tested function
    // can read a field inside a frame while the reference reads a separate copy.
    InterpolationRequest16u r = Request(c, view.width, view.height, row_step, 24, bit_depth);
    r.src[0] = origin;
    r.dst[0] = dst.data();
    ASSERT_EQ(ippiInterpolateLumaBlock_H264_16u_P1R(&r), kIppInterpOk);
    const int xi = c.bx + FloorDiv(c.mvx, 4);
    const int yi = c.by + FloorDiv(c.mvy, 4);
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 24; ++x) {
            const uint16_t got = dst[static_cast<size_t>(y) * 24 + x];
            if (x >= c.w || y >= c.h) {
                ASSERT_EQ(got, 0xBEEF) << "wrote outside the block at " << x << "," << y;
                continue;
            }
            // The mask yields a non-negative fraction for negative vectors as well, in step with
            // the floor division above.
            ASSERT_EQ(got, ReferenceLuma(view, xi + x, yi + y, c.mvx & 3, c.mvy & 3, bit_depth))
                << "block " << c.w << "x" << c.h << " at " << c.bx << "," << c.by << " mv " << c.mvx << ","
                << c.mvy << " sample " << x << "," << y;
        }
    }
}

TEST(LumaInterpolation, EveryFractionAndSizeOnRandomPlanes) {
    std::mt19937 rng(1234);
    for (int bit_depth : {8, 10}) {
        for (bool extremes : {false, true}) {
            const Plane plane = RandomPlane(rng, 48, 32, bit_depth, extremes);
            std::uniform_int_distribution<int> pos(0, 40);
            std::uniform_int_distribution<int> whole(-6, 6);
            // The low two bits are the horizontal fraction and the high two the vertical one: 6
            // means xf 2 and yf 1.
            for (int frac = 0; frac < 16; ++frac) {
                for (auto [w, h] : {std::pair{16, 16}, {16, 8}, {8, 16}, {8, 8}, {4, 4}}) {
                    // Positions are rounded down to multiples of 4, up to 40 across and 20 down,
                    // so a 16x16 block can reach past the right and bottom borders even before the
                    // vector moves it.
                    const LumaCase c{pos(rng) & ~3, pos(rng) % 24 & ~3, w, h, whole(rng) * 4 + (frac & 3),
                                     whole(rng) * 4 + (frac >> 2)};
                    CheckLuma(plane, plane.samples.data(), plane.step, c, bit_depth);
                }
            }
        }
    }
}

TEST(LumaInterpolation, VectorsFarOutsideThePlaneReplicateItsEdges) {
    std::mt19937 rng(77);
    const Plane plane = RandomPlane(rng, 32, 32, 8, false);
    // This is 2000 whole samples in quarter units, far beyond a plane 32 wide, so every column or
    // row read is a repeated border sample.
    const int far = 4 * 2000;
    const LumaCase cases[] = {
        {0, 0, 16, 16, -far - 1, -3},       {16, 16, 16, 16, far + 2, far + 3}, {0, 16, 16, 8, -far, far + 1},
        {16, 0, 8, 16, 3, -far - 2},        {0, 0, 16, 16, -9, -10},            {16, 16, 16, 16, 7, 5},
        {0, 0, 16, 16, -32767, 32767},      {16, 16, 16, 16, 32767, -32768},
    };
    for (const LumaCase& c : cases) CheckLuma(plane, plane.samples.data(), plane.step, c, 8);
    // Past int16 range too: the request carries 32-bit vectors.
    CheckLuma(plane, plane.samples.data(), plane.step, {0, 0, 16, 16, 1 << 30, -(1 << 30) + 1}, 8);
}

TEST(LumaInterpolation, FieldOfAFrameUsesItsOwnRowsAndHeight) {
    std::mt19937 rng(5);
    const Plane frame = RandomPlane(rng, 32, 32, 10, false);
    for (int parity = 0; parity < 2; ++parity) {
        // A compact copy of one field for the reference; it has 16 rows, so clamping stops at the
        // field's last row and not the frame's.
        Plane field{32, 16, 32, {}};
        for (int y = 0; y < 16; ++y) {
            // Field row y is frame row 2y + parity.
            const auto* row = frame.samples.data() + static_cast<size_t>(2 * y + parity) * frame.step;
            field.samples.insert(field.samples.end(), row, row + 32);
        }
        for (int frac = 0; frac < 16; ++frac) {
            // The tested function gets the frame's own memory, starting at the parity row with a
            // doubled step. The vector moves the block 5 rows up, above the top border.
            CheckLuma(field, frame.samples.data() + parity * frame.step, 2 * frame.step,
                      {16, 0, 16, 16, 4 * 3 + (frac & 3), -4 * 5 + (frac >> 2)}, 10);
            // Moves the lower block 6 rows down to row 14, so most of it lies below the field's
            // last row, 15.
            CheckLuma(field, frame.samples.data() + parity * frame.step, 2 * frame.step,
                      {0, 8, 16, 8, -4 + (frac & 3), 4 * 6 + (frac >> 2)}, 10);
        }
    }
}

TEST(LumaInterpolation, HalfSamplesClipAtTheBitDepth) {
    // A step edge overshoots with the six-tap filter: 0 0 max max gives values above max and
    // below 0 beside the edge, which must clip to the range of the bit depth.
    for (int bit_depth : {8, 10}) {
        const int max = (1 << bit_depth) - 1;
        Plane plane{16, 16, 16, std::vector<uint16_t>(256, 0)};
        for (int y = 0; y < 16; ++y) {
            // Draws a checkerboard of 2x2 squares. Halfway between two maximum samples the filter
            // gives 40/32 of the maximum, 319 at 8 bits; between two zeros it goes negative.
            for (int x = 0; x < 16; ++x) plane.samples[y * 16 + x] = static_cast<uint16_t>(((x / 2 + y / 2) & 1) * max);
        }
        std::vector<uint16_t> dst(256);
        // Starts at 1 because fraction 0 copies samples without filtering.
        for (int frac = 1; frac < 16; ++frac) {
            CheckLuma(plane, plane.samples.data(), 16, {0, 0, 16, 16, frac & 3, frac >> 2}, bit_depth);
        }
        // Vector 2, 2 is the centre half position, which passes through the filter in both
        // directions.
        InterpolationRequest16u r{{plane.samples.data(), nullptr}, 16, {dst.data(), nullptr}, 16, 16, 16, 16, 16, 0, 0,
                                  2, 2, static_cast<uint32_t>(bit_depth)};
        ASSERT_EQ(ippiInterpolateLumaBlock_H264_16u_P1R(&r), kIppInterpOk);
        // Both limits must appear in the output, which shows that the clipped values were reached.
        EXPECT_EQ(*std::max_element(dst.begin(), dst.end()), max);
        EXPECT_EQ(*std::min_element(dst.begin(), dst.end()), 0);
    }
}

// Both planes travel in one request that takes its size and step from cb, so cr must have the same
// layout.
void CheckChroma(const Plane& cb, const Plane& cr, const ChromaCase& c, int bit_depth) {
    std::vector<uint16_t> dst[2] = {std::vector<uint16_t>(12 * 17, 0xBEEF), std::vector<uint16_t>(12 * 17, 0xBEEF)};
    InterpolationRequest16u r = Request(c, cb.width, cb.height, cb.step, 12, bit_depth);
    r.src[0] = cb.samples.data();
    r.src[1] = cr.samples.data();
    r.dst[0] = dst[0].data();
    r.dst[1] = dst[1].data();
    ASSERT_EQ(ippiInterpolateChromaBlock_H264_16u_P2R(&r), kIppInterpOk);
    const int xi = c.bx + FloorDiv(c.mvx, 8);
    const int yi = c.by + FloorDiv(c.mvy, 8);
    for (int plane = 0; plane < 2; ++plane) {
        // Each output is compared with its own source, so exchanged planes would fail.
        const Plane& ref = plane ? cr : cb;
        for (int y = 0; y < 17; ++y) {
            for (int x = 0; x < 12; ++x) {
                const uint16_t got = dst[plane][static_cast<size_t>(y) * 12 + x];
                if (x >= c.w || y >= c.h) {
                    ASSERT_EQ(got, 0xBEEF);
                    continue;
                }
                ASSERT_EQ(got, ReferenceChroma(ref, xi + x, yi + y, c.mvx & 7, c.mvy & 7))
                    << "plane " << plane << " mv " << c.mvx << "," << c.mvy << " sample " << x << "," << y;
            }
        }
    }
}

TEST(ChromaInterpolation, EveryEighthAndSizeOnRandomPlanes) {
    std::mt19937 rng(99);
    for (int bit_depth : {8, 10}) {
        const Plane cb = RandomPlane(rng, 24, 32, bit_depth, false);
        // Only cr uses extreme values, which also makes the two planes easy to tell apart.
        const Plane cr = RandomPlane(rng, 24, 32, bit_depth, true);
        std::uniform_int_distribution<int> whole(-4, 4);
        // The low three bits are the horizontal fraction and the high three the vertical one: 13
        // means xf 5 and yf 1.
        for (int frac = 0; frac < 64; ++frac) {
            for (auto [w, h] : {std::pair{8, 16}, {8, 8}, {8, 4}, {4, 16}, {4, 8}, {2, 2}}) {
                // From (8, 8), a move of up to 4 samples keeps even the 8x16 block and its extra
                // row and column inside the plane, so clamping plays no part here.
                CheckChroma(cb, cr, {8, 8, w, h, whole(rng) * 8 + (frac & 7), whole(rng) * 8 + (frac >> 3)}, bit_depth);
            }
        }
    }
}

TEST(ChromaInterpolation, VectorsFarOutsideAndNegativeFractions) {
    std::mt19937 rng(3);
    const Plane cb = RandomPlane(rng, 16, 8, 8, false);
    const Plane cr = RandomPlane(rng, 16, 8, 8, false);
    const ChromaCase cases[] = {
        {0, 0, 8, 8, -8000 - 3, -1},  // -1: integer -1, fraction 7
        {8, 0, 8, 8, 8000 + 5, 8000 + 7},
        {0, 0, 8, 4, -32768, 32767},
        {8, 4, 4, 8, 3, -2},
        {0, 0, 8, 8, 1 << 30, -(1 << 30)},
    };
    // The first case has x vector -8003, which is -1001 whole samples and fraction 5.
    for (const ChromaCase& c : cases) CheckChroma(cb, cr, c, 8);
}

TEST(Interpolation, RefusesMissingPointersAndUnservedSizes) {
    uint16_t src[64] = {};
    uint16_t dst[256] = {};
    // A valid luma request: the 16x16 block is larger than the 8x8 source, which clamping allows,
    // and it exactly fills dst.
    InterpolationRequest16u r{{src, src}, 8, {dst, dst}, 16, 8, 8, 16, 16, 0, 0, 0, 0, 8};
    EXPECT_EQ(ippiInterpolateLumaBlock_H264_16u_P1R(nullptr), kIppInterpNullPointer);
    EXPECT_EQ(ippiInterpolateChromaBlock_H264_16u_P2R(nullptr), kIppInterpNullPointer);
    InterpolationRequest16u bad = r;
    bad.src[0] = nullptr;
    EXPECT_EQ(ippiInterpolateLumaBlock_H264_16u_P1R(&bad), kIppInterpNullPointer);
    bad = r;
    // The width of 16 is also too large for chroma, so this expects the pointer check to come
    // before the size check.
    bad.dst[1] = nullptr;
    EXPECT_EQ(ippiInterpolateChromaBlock_H264_16u_P2R(&bad), kIppInterpNullPointer);
    bad = r;
    bad.block_width = 12;
    EXPECT_EQ(ippiInterpolateLumaBlock_H264_16u_P1R(&bad), kIppInterpBadSize);
    bad = r;
    bad.block_width = 16;  // chroma blocks are at most 8 wide
    EXPECT_EQ(ippiInterpolateChromaBlock_H264_16u_P2R(&bad), kIppInterpBadSize);
    bad = r;
    // A plane without rows has no border sample to repeat.
    bad.frame_height = 0;
    EXPECT_EQ(ippiInterpolateLumaBlock_H264_16u_P1R(&bad), kIppInterpBadSize);
    bad = r;
    bad.bit_depth = 16;
    EXPECT_EQ(ippiInterpolateLumaBlock_H264_16u_P1R(&bad), kIppInterpBadBitDepth);
    // The unchanged request succeeds, so the luma refusals above come from the one field each copy
    // altered.
    EXPECT_EQ(ippiInterpolateLumaBlock_H264_16u_P1R(&r), kIppInterpOk);
}

}  // namespace
