// Essence-format classifiers: AVC-Intra classes both ways and the studio profile-and-level value.
#include <gtest/gtest.h>

#include "trelkit/nrt/essence_format.h"

namespace {

// Each row is taken from class to bit rate and back. The classifier must return the class that the
// computed rate came from, so the two functions have to agree on every row.
TEST(NrtEssenceFormat, EveryIntraBitRateClassifiesBackToItsClass) {
    struct Row {
        uint8_t avcIntraClass;
        bool progressive;
        PictureSize size;
        MXFRational rate;
        // Bits of one frame at the rate rounded up to whole frames: 1785856 at 30000/1001 means
        // 1785856 * 30 = 53575680 bits per second.
        uint32_t bitsPerFrame;
    };
    const Row rows[] = {
        {50, false, {1440, 540}, {30000, 1001}, 1785856},  {50, false, {1440, 540}, {25, 1}, 2170880},
        {50, true, {1440, 1080}, {30000, 1001}, 1785856},  {50, true, {1440, 1080}, {24000, 1001}, 1785856},
        {50, true, {1440, 1080}, {25, 1}, 2170880},        {50, true, {960, 720}, {60000, 1001}, 888832},
        {50, true, {960, 720}, {50, 1}, 1081344},          {100, false, {1920, 540}, {30000, 1001}, 3702784},
        {100, false, {1920, 540}, {25, 1}, 4472832},       {100, true, {1920, 1080}, {30000, 1001}, 3702784},
        {100, true, {1920, 1080}, {24000, 1001}, 3702784}, {100, true, {1920, 1080}, {60000, 1001}, 3702784},
        {100, true, {1920, 1080}, {25, 1}, 4472832},       {100, true, {1920, 1080}, {50, 1}, 4472832},
        {100, true, {1280, 720}, {60000, 1001}, 1847296},  {100, true, {1280, 720}, {50, 1}, 2232320},
        {200, false, {1920, 540}, {30000, 1001}, 7544832}, {200, false, {1920, 540}, {25, 1}, 9076736},
        {200, true, {1920, 1080}, {30000, 1001}, 7544832}, {200, true, {1920, 1080}, {24000, 1001}, 7544832},
        {200, true, {1920, 1080}, {60000, 1001}, 7544832}, {200, true, {1920, 1080}, {25, 1}, 9076736},
        {200, true, {1920, 1080}, {50, 1}, 9076736},       {200, true, {1280, 720}, {60000, 1001}, 3768320},
        {200, true, {1280, 720}, {50, 1}, 4534272},
    };
    for (const Row& row : rows) {
        // The class is a uint8_t, which a stream would print as a character, so it is cast to int.
        SCOPED_TRACE(testing::Message() << int(row.avcIntraClass) << " " << row.size.first << "x" << row.size.second
                                        << " " << row.rate.numerator << "/" << row.rate.denominator);
        // Integer division rounded up: (30000 + 1000) / 1001 is 30 and (24000 + 1000) / 1001 is
        // 24, while 25/1 stays 25.
        const uint32_t fps = uint32_t((row.rate.numerator + row.rate.denominator - 1) / row.rate.denominator);
        const uint32_t bitRate = computeAVCIntraBitRate(row.avcIntraClass, row.progressive, row.size, row.rate);
        EXPECT_EQ(bitRate, row.bitsPerFrame * fps);
        EXPECT_EQ(classifyMPEGHDBitRate(row.rate, bitRate, row.size, row.progressive), row.avcIntraClass);
        // The other scan, another class or a rate outside the table gives nothing.
        EXPECT_EQ(computeAVCIntraBitRate(row.avcIntraClass, !row.progressive, row.size, row.rate), 0u);
        // One above a class, such as 51, 101 or 201, is no class, so nothing is rounded to the
        // nearest one.
        EXPECT_EQ(computeAVCIntraBitRate(uint8_t(row.avcIntraClass + 1), row.progressive, row.size, row.rate), 0u);
        // Eight bits more in each frame, a single byte, is already enough to lose the class: the
        // match is exact, and 0 means no class.
        EXPECT_EQ(classifyMPEGHDBitRate(row.rate, bitRate + 8 * fps, row.size, row.progressive), 0);
    }
    // 48000/2002 is 24000/1001.
    EXPECT_EQ(computeAVCIntraBitRate(100, true, {1920, 1080}, {48000, 2002}), 24 * 3702784u);
    // Any rate of the family classifies, only the table's rates compute.
    EXPECT_EQ(classifyMPEGHDBitRate({30, 1}, 30 * 3702784u, {1920, 1080}, true), 100);
    EXPECT_EQ(computeAVCIntraBitRate(100, true, {1920, 1080}, {30, 1}), 0u);
    EXPECT_EQ(computeAVCIntraBitRate(100, true, {1920, 1080}, {30000, 1001}), 30 * 3702784u);
    // A 0/0 rate gives 0 from both functions instead of a division by zero.
    EXPECT_EQ(computeAVCIntraBitRate(100, true, {1920, 1080}, {0, 0}), 0u);
    EXPECT_EQ(classifyMPEGHDBitRate({0, 0}, 30 * 3702784u, {1920, 1080}, true), 0);
    // 462848 * 8 is 3702784, the class 100 frame of the table, so the frame size would fit and
    // only the rate of 120, or the negative one in the next check, is refused.
    EXPECT_EQ(classifyMPEGHDBitRate({120, 1}, 120 * 462848u * 8, {1920, 1080}, true), 0);
    EXPECT_EQ(classifyMPEGHDBitRate({-24, 1}, 24 * 462848u * 8, {1920, 1080}, true), 0);
}

// The function's result is a one-byte code, with 0 when no code fits the picture, depth, rate and
// bit rate together. Exceeding one limit moves a case on to a higher code.
TEST(NrtEssenceFormat, StudioProfileAndLevel) {
    struct Case {
        PictureSize size;
        bool progressive;
        // The pair divides the chroma width and height. With {1, 1} all three planes are full
        // size: 1920 * 1080 * 3 = 6220800 samples.
        Subsampling subsampling;
        uint32_t depth;
        MXFRational rate;
        uint32_t bitRate;
        uint8_t expected;
    };
    // The last six rows each change one input of the second row, which gives 226, so the 0 they
    // expect can only come from that input: subsampling, rate, bit rate, zero depth, zero width or
    // depth 13.
    const Case cases[] = {
        {{1920, 1080}, true, {2, 1}, 10, {24, 1}, 720000000, 227},  // bit rate above 226's limit
        {{1920, 1080}, true, {2, 1}, 10, {24, 1}, 600000000, 226},
        {{1920, 1080}, true, {2, 1}, 12, {24, 1}, 600000000, 227},  // depth above 226's limit
        {{1920, 1080}, true, {1, 1}, 10, {24, 1}, 600000000, 227},  // 6220800 samples
        {{1920, 1080}, true, {1, 1}, 12, {60, 1}, 900000000, 228},  // sample rate 373248000
        {{2048, 2160}, true, {2, 1}, 12, {50, 1}, 1800000000, 235},
        {{3840, 2160}, true, {2, 1}, 10, {60000, 1001}, 1800000000, 236},
        {{4096, 2160}, true, {1, 1}, 12, {60, 1}, 3600000000u, 236},  // every limit met exactly
        {{8192, 2176}, true, {1, 1}, 12, {24, 1}, 600000000, 0},  // 53477376 samples
        {{1920, 540}, false, {2, 1}, 10, {30000, 1001}, 450000000, 226},
        {{1920, 1080}, true, {2, 2}, 10, {24, 1}, 600000000, 0},
        {{1920, 1080}, true, {2, 1}, 10, {48, 1}, 600000000, 0},
        {{1920, 1080}, true, {2, 1}, 10, {24, 1}, 0, 0},
        {{1920, 1080}, true, {2, 1}, 0, {24, 1}, 600000000, 0},
        {{0, 1080}, true, {2, 1}, 10, {24, 1}, 600000000, 0},
        {{1920, 1080}, true, {2, 1}, 13, {24, 1}, 600000000, 0},
    };
    // Both sides are cast to int so that a mismatch prints numbers rather than characters.
    for (const Case& c : cases)
        EXPECT_EQ(int(estimateEditUnitSize(c.size, c.progressive, c.subsampling, c.depth, c.rate, c.bitRate)),
                  int(c.expected))
            << c.size.first << "x" << c.size.second << " depth " << c.depth << " " << c.bitRate;
}

}  // namespace
