// Intra predictors on hand-made planes: the documented edge cases, the flat fallback for modes whose
// neighbours are missing, and that no predictor reads outside what its availability bits allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "macroblock/macroblock.h"
#include "reconstruction/intra_prediction.h"

namespace {

constexpr uint32_t kAll = kAvcuNeighbourTop | kAvcuNeighbourLeft | kAvcuNeighbourTopLeft | kAvcuNeighbourTopRight;

// A plane of `width` x `height` 16-bit samples with a block at (bx, by).
struct Plane {
    Plane(int w, int h, uint16_t fill = 0) : width(w), height(h), samples(static_cast<size_t>(w) * h, fill) {}
    uint16_t& At(int x, int y) { return samples[static_cast<size_t>(y) * width + x]; }
    uint16_t* Ptr(int x, int y) { return &At(x, y); }
    int width;
    int height;
    std::vector<uint16_t> samples;
};

void ExpectFlat(Plane& plane, int x0, int y0, int w, int h, uint16_t value) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) ASSERT_EQ(plane.At(x, y), value) << "at (" << x << ", " << y << ")";
    }
}

TEST(IntraPredictors, DcWithoutNeighboursIsHalfRange) {
    for (uint32_t depth : {8u, 10u}) {
        const uint16_t half = static_cast<uint16_t>(1u << (depth - 1));
        Plane plane(32, 32, 77);
        IntraPredictorTable4x4[2](depth, 0, plane.Ptr(4, 4), plane.width);
        ExpectFlat(plane, 4, 4, 4, 4, half);
        IntraPredictorTable8x8[2](depth, 0, plane.Ptr(8, 8), plane.width);
        ExpectFlat(plane, 8, 8, 8, 8, half);
        IntraPredictorTable16x16[2](depth, 0, plane.Ptr(16, 16), plane.width);
        ExpectFlat(plane, 16, 16, 16, 16, half);
        IntraChromaPredictorTable420[0](depth, 0, plane.Ptr(8, 8), plane.width);
        ExpectFlat(plane, 8, 8, 8, 8, half);
        IntraChromaPredictorTable422[0](depth, 0, plane.Ptr(8, 8), plane.width);
        ExpectFlat(plane, 8, 8, 8, 16, half);
    }
}

// Every mode of every table at the very start of a plane whose samples before it do not exist: with
// no neighbours available nothing outside the block is read (the sanitizer sees a heap read before
// the allocation) and the block is flat at half range.
TEST(IntraPredictors, ModesWithoutNeighboursNeverReadOutsideThePlane) {
    struct Table {
        const AvcuIntraPredictor* predictors;
        int count;
        int w;
        int h;
    };
    const Table tables[] = {
        {IntraPredictorTable4x4, 9, 4, 4},     {IntraPredictorTable8x8, 9, 8, 8},
        {IntraPredictorTable16x16, 4, 16, 16}, {IntraChromaPredictorTable420, 4, 8, 8},
        {IntraChromaPredictorTable422, 4, 8, 16},
    };
    for (uint32_t depth : {8u, 10u}) {
        for (const Table& table : tables) {
            for (int mode = 0; mode < table.count; ++mode) {
                SCOPED_TRACE(testing::Message() << "depth " << depth << ", " << table.w << "x" << table.h << " mode " << mode);
                auto block = std::make_unique<uint16_t[]>(static_cast<size_t>(table.w) * table.h);
                table.predictors[mode](depth, 0, block.get(), table.w);
                for (int i = 0; i < table.w * table.h; ++i) ASSERT_EQ(block[i], 1u << (depth - 1)) << "sample " << i;
            }
        }
    }
}

TEST(IntraPredictors, MissingAboveRightRepeatsTheLastSampleAbove) {
    // 4x4 diagonal down left with top row 10, 20, 30, 40: pred[3, 3] = (40 + 3 * 40 + 2) >> 2.
    Plane plane(16, 16, 500);
    const uint16_t top[4] = {10, 20, 30, 40};
    for (int x = 0; x < 4; ++x) plane.At(4 + x, 3) = top[x];
    IntraPredictorTable4x4[3](8, kAvcuNeighbourTop | kAvcuNeighbourLeft, plane.Ptr(4, 4), plane.width);
    EXPECT_EQ(plane.At(7, 7), 40);
    EXPECT_EQ(plane.At(4, 4), (10 + 2 * 20 + 30 + 2) >> 2);
    // 8x8: without the above-right bit the block equals one whose above-right row is p[7, -1].
    for (int mode : {3, 7}) {
        Plane a(32, 32, 0);
        Plane b(32, 32, 0);
        for (int x = 0; x < 8; ++x) a.At(8 + x, 7) = b.At(8 + x, 7) = static_cast<uint16_t>(13 * x + 5);
        for (int x = 8; x < 16; ++x) {
            a.At(8 + x, 7) = 999;  // must not be read
            b.At(8 + x, 7) = b.At(15, 7);
        }
        IntraPredictorTable8x8[mode](8, kAvcuNeighbourTop, a.Ptr(8, 8), a.width);
        IntraPredictorTable8x8[mode](8, kAvcuNeighbourTop | kAvcuNeighbourTopRight, b.Ptr(8, 8), b.width);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) ASSERT_EQ(a.At(8 + x, 8 + y), b.At(8 + x, 8 + y)) << "mode " << mode;
        }
    }
}

TEST(IntraPredictors, EightByEightReferenceFilter) {
    Plane plane(32, 32, 0);
    // Constant top row, no corner, no above-right: vertical keeps the row.
    for (int x = 0; x < 16; ++x) plane.At(8 + x, 7) = 300;
    IntraPredictorTable8x8[0](10, kAvcuNeighbourTop, plane.Ptr(8, 8), plane.width);
    ExpectFlat(plane, 8, 8, 8, 8, 300);
    // Corner clear: p'[0, -1] = (3 p[0, -1] + p[1, -1] + 2) >> 2 and p'[-1, 0] likewise.
    Plane ramp(32, 32, 0);
    for (int x = -1; x < 16; ++x) ramp.At(8 + x, 7) = static_cast<uint16_t>(100 + 8 * x);
    for (int y = 0; y < 8; ++y) ramp.At(7, 8 + y) = static_cast<uint16_t>(60 + 4 * y);
    IntraPredictorTable8x8[0](8, kAvcuNeighbourTop | kAvcuNeighbourTopRight, ramp.Ptr(8, 8), ramp.width);
    EXPECT_EQ(ramp.At(8, 8), (3 * 100 + 108 + 2) >> 2);
    EXPECT_EQ(ramp.At(9, 15), (100 + 2 * 108 + 116 + 2) >> 2);
    IntraPredictorTable8x8[1](8, kAvcuNeighbourLeft, ramp.Ptr(8, 8), ramp.width);
    EXPECT_EQ(ramp.At(8, 8), (3 * 60 + 64 + 2) >> 2);
    EXPECT_EQ(ramp.At(15, 15), (84 + 3 * 88 + 2) >> 2);
    // Corner set: p'[0, -1] = (p[-1, -1] + 2 p[0, -1] + p[1, -1] + 2) >> 2.
    IntraPredictorTable8x8[0](8, kAll, ramp.Ptr(8, 8), ramp.width);
    EXPECT_EQ(ramp.At(8, 8), (92 + 2 * 100 + 108 + 2) >> 2);
}

TEST(IntraPredictors, Chroma422DcPerSubBlock) {
    Plane plane(32, 40, 0);
    for (int y = 0; y < 16; ++y) plane.At(7, 8 + y) = static_cast<uint16_t>(10 * y);
    IntraChromaPredictorTable422[0](8, kAvcuNeighbourLeft, plane.Ptr(8, 8), plane.width);
    EXPECT_EQ(plane.At(12, 20), (120 + 130 + 140 + 150 + 2) >> 2);  // sub-block (4, 12)
    EXPECT_EQ(plane.At(12, 8), (0 + 10 + 20 + 30 + 2) >> 2);        // sub-block (4, 0)
    Plane above(32, 40, 0);
    for (int x = 0; x < 8; ++x) above.At(8 + x, 7) = static_cast<uint16_t>(20 * x);
    IntraChromaPredictorTable422[0](8, kAvcuNeighbourTop, above.Ptr(8, 8), above.width);
    EXPECT_EQ(above.At(8, 16), (0 + 20 + 40 + 60 + 2) >> 2);  // sub-block (0, 8)
    EXPECT_EQ(above.At(12, 16), (80 + 100 + 120 + 140 + 2) >> 2);  // (4, 8): the one edge there is
    // Both edges: (0, 0) and (4, 4) average eight samples, (4, 0) the row above, (0, 4) the left column.
    Plane both(32, 40, 0);
    for (int x = 0; x < 8; ++x) both.At(8 + x, 7) = 100;
    for (int y = 0; y < 16; ++y) both.At(7, 8 + y) = 20;
    IntraChromaPredictorTable420[0](8, kAll, both.Ptr(8, 8), both.width);
    EXPECT_EQ(both.At(8, 8), 60);
    EXPECT_EQ(both.At(12, 8), 100);
    EXPECT_EQ(both.At(8, 12), 20);
    EXPECT_EQ(both.At(12, 12), 60);
}

// Plane prediction: a ramp that leaves the sample range is clipped, and 4:2:2 centres on row 7 with
// c = (5 V + 32) >> 6.
TEST(IntraPredictors, PlaneClipsAndUsesTheChromaFormatsConstants) {
    for (uint32_t depth : {8u, 10u}) {
        const int max = static_cast<int>((1u << depth) - 1);
        Plane plane(40, 40, 0);
        // A step from 0 to the maximum in the middle of both edges.
        for (int x = -1; x < 16; ++x) plane.At(8 + x, 7) = static_cast<uint16_t>(x < 8 ? 0 : max);
        for (int y = 0; y < 16; ++y) plane.At(7, 8 + y) = static_cast<uint16_t>(y < 8 ? 0 : max);
        IntraPredictorTable16x16[3](depth, kAll, plane.Ptr(8, 8), plane.width);
        EXPECT_EQ(plane.At(8, 8), 0) << depth;
        EXPECT_EQ(plane.At(23, 23), max) << depth;
    }
    // A vertical ramp in the left column only: V from p[-1, 8..15] against p[-1, 6..0].
    Plane chroma(40, 40, 0);
    for (int x = -1; x < 8; ++x) chroma.At(8 + x, 7) = 100;
    for (int y = 0; y < 16; ++y) chroma.At(7, 8 + y) = static_cast<uint16_t>(100 + 4 * y);
    IntraChromaPredictorTable422[3](8, kAll, chroma.Ptr(8, 8), chroma.width);
    int v = 0;
    for (int i = 0; i < 8; ++i) v += (i + 1) * ((100 + 4 * (8 + i)) - (6 - i >= 0 ? 100 + 4 * (6 - i) : 100));
    const int c = (5 * v + 32) >> 6;
    const int a = 16 * ((100 + 4 * 15) + 100);
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(chroma.At(8, 8 + y), std::clamp((a + c * (y - 7) + 16) >> 5, 0, 255)) << y;
    }
}

TEST(IntraPredictors, BlockAvailabilityInsideTheMacroblock) {
    // Above-right of 4x4 blocks below the first row: set for 2, 6, 8, 9, 10, 12, 14 only.
    for (int i = 0; i < 16; ++i) {
        const bool inside = i == 2 || i == 6 || i == 8 || i == 9 || i == 10 || i == 12 || i == 14;
        const bool first_row = i == 0 || i == 1 || i == 4 || i == 5;
        if (first_row) continue;
        EXPECT_EQ((IntraBlockAvailability4x4(kAll, i) & kAvcuNeighbourTopRight) != 0, inside) << i;
    }
    // Edges of the macroblock follow its own bits.
    EXPECT_EQ(IntraBlockAvailability4x4(kAvcuNeighbourLeft, 0), kAvcuNeighbourLeft);
    EXPECT_EQ(IntraBlockAvailability4x4(kAvcuNeighbourTop, 5), kAvcuNeighbourTop | kAvcuNeighbourLeft | kAvcuNeighbourTopLeft);
    EXPECT_EQ(IntraBlockAvailability4x4(kAvcuNeighbourTop | kAvcuNeighbourTopRight, 5), kAll);
    EXPECT_EQ(IntraBlockAvailability4x4(kAvcuNeighbourTop, 2),
              kAvcuNeighbourTop | kAvcuNeighbourTopRight);
    EXPECT_EQ(IntraBlockAvailability8x8(0, 3), kAvcuNeighbourTop | kAvcuNeighbourLeft | kAvcuNeighbourTopLeft);
    EXPECT_EQ(IntraBlockAvailability8x8(kAvcuNeighbourTop, 0), kAvcuNeighbourTop | kAvcuNeighbourTopRight);
    EXPECT_EQ(IntraBlockAvailability8x8(kAvcuNeighbourLeft, 2),
              kAvcuNeighbourTop | kAvcuNeighbourLeft | kAvcuNeighbourTopLeft | kAvcuNeighbourTopRight);
}

}  // namespace
