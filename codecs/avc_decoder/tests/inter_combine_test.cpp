// The combine kernels against a plain statement of prediction + residual + clip: every named luma
// and chroma kernel on random and extreme blocks, both residual orders, and the destination outside
// the block left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "inter/combine_kernels.h"

namespace {

// Counted in samples. Columns 16 to 39 of a row are left over as a guard area that shows writes
// past the right edge of a block.
constexpr int kStep = 40;  // destination row step, wider than any block

// Inputs and output of one kernel call. dst has 17 rows, one more than the tallest block, so a
// write below the block is seen as well. A row of 40 two-byte samples is 80 bytes, a multiple of
// 16, so the start of a row keeps the alignment of the array.
struct Blocks {
    alignas(16) int16_t residual[256];
    alignas(16) uint16_t pred0[256];
    alignas(16) uint16_t pred1[256];
    alignas(16) uint16_t dst[kStep * 17];
};

// Fills the whole of Blocks, so the caller may pass it uninitialised. With extremes, predictions
// are either 0 or max and residuals reach twice max either way, which drives sums past both clip
// limits; for max 1023 that is 2046, still within int16_t. Otherwise residuals stay within 60, so
// many sums are not clipped.
void Fill(std::mt19937& rng, int max, bool extremes, Blocks* b) {
    std::uniform_int_distribution<int> sample(0, max);
    std::uniform_int_distribution<int> residual(extremes ? -2 * max : -60, extremes ? 2 * max : 60);
    std::uniform_int_distribution<int> coin(0, 1);
    for (int i = 0; i < 256; ++i) {
        b->residual[i] = static_cast<int16_t>(residual(rng));
        b->pred0[i] = static_cast<uint16_t>(extremes ? coin(rng) * max : sample(rng));
        b->pred1[i] = static_cast<uint16_t>(extremes ? coin(rng) * max : sample(rng));
    }
    // 0xBEEF is above both 255 and 1023, so no correctly clipped sample can be mistaken for an
    // untouched one.
    std::fill(std::begin(b->dst), std::end(b->dst), 0xBEEF);
}

// Where a sample's second prediction is (-1: single-list), by the layouts of the kernels.
using SecondIndex = std::function<int(int x, int y)>;

// The average is rounded before the residual is added, and the clip comes last. For 100 and 101
// with residual -3: (100 + 101 + 1) >> 1 = 101, then 98. Samples are not negative, so -1 is free
// to mean that there is no second prediction.
int Expected(int p0, int p1_or_minus, int r, int max) {
    const int p = p1_or_minus < 0 ? p0 : (p0 + p1_or_minus + 1) >> 1;
    return std::clamp(p + r, 0, max);
}

// One luma kernel behind a common signature: run hides whether the kernel takes a second
// prediction, and second tells the test where in pred1 a sample is found.
struct LumaKernel {
    const char* name;
    int max;
    std::function<int32_t(const Blocks&, uint8_t flag, uint16_t* dst)> run;
    SecondIndex second;
};

// Pairs six partition patterns with their pred1 layouts, once for the 8-bit and once for the
// 10-bit kernels.
std::vector<LumaKernel> LumaKernels() {
    std::vector<LumaKernel> kernels;
    // The order of arguments matters. The five kernels with two predictions are called with the
    // same arguments, so swapping two of them would still compile but check them against the wrong
    // layout.
    auto add = [&kernels](int max, auto single, auto bi16, auto lxbi168, auto bilx168, auto lxbi816,
                          auto bilx816) {
        kernels.push_back({"LX_16x16", max,
                           [single](const Blocks& b, uint8_t f, uint16_t* d) { return single(b.residual, b.pred0, f, kStep, d); },
                           [](int, int) { return -1; }});
        kernels.push_back({"Bi_16x16", max,
                           [bi16](const Blocks& b, uint8_t f, uint16_t* d) {
                               return bi16(b.residual, b.pred0, b.pred1, f, kStep, d);
                           },
                           [](int x, int y) { return 16 * y + x; }});
        // Only the lower half has a second prediction, and pred1 holds it packed from index 0:
        // sample (3, 9) is at 16 * (9 - 8) + 3 = 19.
        kernels.push_back({"LX_Bi_16x8", max,
                           [lxbi168](const Blocks& b, uint8_t f, uint16_t* d) {
                               return lxbi168(b.residual, b.pred0, b.pred1, f, kStep, d);
                           },
                           [](int x, int y) { return y >= 8 ? 16 * (y - 8) + x : -1; }});
        kernels.push_back({"Bi_LX_16x8", max,
                           [bilx168](const Blocks& b, uint8_t f, uint16_t* d) {
                               return bilx168(b.residual, b.pred0, b.pred1, f, kStep, d);
                           },
                           [](int x, int y) { return y < 8 ? 16 * y + x : -1; }});
        // For the half-width partitions the rows of pred1 are 8 samples apart, not 16: sample (10,
        // 2) is at 8 * 2 + (10 - 8) = 18.
        kernels.push_back({"LX_Bi_8x16", max,
                           [lxbi816](const Blocks& b, uint8_t f, uint16_t* d) {
                               return lxbi816(b.residual, b.pred0, b.pred1, f, kStep, d);
                           },
                           [](int x, int y) { return x >= 8 ? 8 * y + (x - 8) : -1; }});
        kernels.push_back({"Bi_LX_8x16", max,
                           [bilx816](const Blocks& b, uint8_t f, uint16_t* d) {
                               return bilx816(b.residual, b.pred0, b.pred1, f, kStep, d);
                           },
                           [](int x, int y) { return x < 8 ? 8 * y + x : -1; }});
    };
    add(255, CombineLumaSamples_LX_16x16_8bit, CombineLumaSamples_Bi_16x16_8bit,
        CombineLumaSamples_LX_Bi_16x8_8bit, CombineLumaSamples_Bi_LX_16x8_8bit, CombineLumaSamples_LX_Bi_8x16_8bit,
        CombineLumaSamples_Bi_LX_8x16_8bit);
    add(1023, CombineLumaSamples_LX_16x16_10bit, CombineLumaSamples_Bi_16x16_10bit,
        CombineLumaSamples_LX_Bi_16x8_10bit, CombineLumaSamples_Bi_LX_16x8_10bit, CombineLumaSamples_LX_Bi_8x16_10bit,
        CombineLumaSamples_Bi_LX_8x16_10bit);
    return kernels;
}

int LumaResidualIndex(int x, int y, bool raster) {
    // The raster order is plain rows of 16 samples.
    if (raster) return 16 * y + x;
    // Otherwise the 4x4 blocks follow each other in decoding order with 16 samples each: 8x8
    // quadrant, then 4x4 block in it, then row and column. Sample (9, 6) is in quadrant 1, block
    // 2, row 2, column 1: 64 + 32 + 8 + 1 = 105.
    return 64 * (2 * (y / 8) + x / 8) + 16 * (2 * ((y % 8) / 4) + (x % 8) / 4) + 4 * (y % 4) + x % 4;
}

// Runs the kernels of the table over the residual orders and both kinds of fill, and compares the
// full destination, guard area included. The fixed seed makes a failure repeatable.
TEST(CombineLumaSamples, EveryKernelMatchesThePlainStatement) {
    std::mt19937 rng(11);
    for (const LumaKernel& k : LumaKernels()) {
        // 0 selects the block order and other values the raster order. 7 checks that a nonzero
        // flag other than 1 is accepted.
        for (uint8_t flag : {0, 1, 7}) {
            for (bool extremes : {false, true}) {
                Blocks b;
                Fill(rng, k.max, extremes, &b);
                ASSERT_EQ(k.run(b, flag, b.dst), 0);
                for (int y = 0; y < 17; ++y) {
                    for (int x = 0; x < kStep; ++x) {
                        const int got = b.dst[y * kStep + x];
                        // Outside the 16x16 block the fill pattern must have survived.
                        if (x >= 16 || y >= 16) {
                            ASSERT_EQ(got, 0xBEEF) << k.name << " wrote outside at " << x << "," << y;
                            continue;
                        }
                        const int second = k.second(x, y);
                        // pred0 covers the full 16x16 block in every pattern; only the layout of
                        // pred1 varies.
                        const int want = Expected(b.pred0[16 * y + x], second < 0 ? -1 : b.pred1[second],
                                                  b.residual[LumaResidualIndex(x, y, flag != 0)], k.max);
                        ASSERT_EQ(got, want) << k.name << " max " << k.max << " flag " << int(flag) << " at " << x << ","
                                             << y;
                    }
                }
            }
        }
    }
}

TEST(CombineLumaSamples, RoundingAndClipEdges) {
    struct Case {
        int p0, p1, r, max, want;
    };
    // Worked by hand: 255 and 254 average to 255 after rounding; 250 + 10 = 260 is kept at 10
    // bits, where 8 bits would clip it; 1020 + 10 = 1030 clips to 1023; 5 - 9 = -4 clips to 0.
    const Case cases[] = {{0, 1, 0, 255, 1},    {100, 101, 0, 255, 101}, {255, 254, 0, 255, 255},
                          {255, 255, 1, 255, 255}, {250, 250, 10, 1023, 260}, {1020, 1020, 10, 1023, 1023},
                          {5, 5, -9, 255, 0}};
    for (const Case& c : cases) {
        Blocks b{};
        // Uniform blocks make the result independent of the residual order and of the position, so
        // checking one sample inside the block is enough.
        std::fill(std::begin(b.pred0), std::end(b.pred0), c.p0);
        std::fill(std::begin(b.pred1), std::end(b.pred1), c.p1);
        std::fill(std::begin(b.residual), std::end(b.residual), c.r);
        if (c.max == 255) {
            CombineLumaSamples_Bi_16x16_8bit(b.residual, b.pred0, b.pred1, 0, kStep, b.dst);
        } else {
            CombineLumaSamples_Bi_16x16_10bit(b.residual, b.pred0, b.pred1, 0, kStep, b.dst);
        }
        EXPECT_EQ(b.dst[5 * kStep + 9], c.want) << c.p0 << "+" << c.p1 << " r " << c.r;
    }
}

// The names give the luma partition, while rows is the height of the chroma block, which is 8
// samples wide. For 16x16 the 8-bit kernels cover 8 rows, the 4:2:0 height, and the 10-bit ones 16
// rows, the 4:2:2 height.
struct ChromaKernel {
    const char* name;
    int max;
    int rows;
    std::function<int32_t(const Blocks&, uint16_t* dst)> run;
    SecondIndex second;
};

std::vector<ChromaKernel> ChromaKernels() {
    // The two adapters bring the kernels to one signature. Chroma kernels take no residual order
    // flag.
    auto single = [](auto f) {
        return [f](const Blocks& b, uint16_t* d) { return f(b.residual, b.pred0, kStep, d); };
    };
    auto bi = [](auto f) {
        return [f](const Blocks& b, uint16_t* d) { return f(b.residual, b.pred0, b.pred1, kStep, d); };
    };
    const SecondIndex none = [](int, int) { return -1; };
    const SecondIndex full = [](int x, int y) { return 8 * y + x; };
    // Half-width chroma partitions are packed in rows of 4: sample (6, 3) of the right half is at
    // 4 * 3 + (6 - 4) = 14.
    const SecondIndex right = [](int x, int y) { return x >= 4 ? 4 * y + (x - 4) : -1; };
    const SecondIndex left = [](int x, int y) { return x < 4 ? 4 * y + x : -1; };
    return {
        {"LX_16x16_8bit", 255, 8, single(CombineChromaSamples_LX_16x16_8bit), none},
        {"LX_16x8_8bit", 255, 4, single(CombineChromaSamples_LX_16x8_8bit), none},
        {"Bi_16x16_8bit", 255, 8, bi(CombineChromaSamples_Bi_16x16_8bit), full},
        {"Bi_16x8_8bit", 255, 4, bi(CombineChromaSamples_Bi_16x8_8bit), full},
        {"LX_Bi_8x16_8bit", 255, 8, bi(CombineChromaSamples_LX_Bi_8x16_8bit), right},
        {"Bi_LX_8x16_8bit", 255, 8, bi(CombineChromaSamples_Bi_LX_8x16_8bit), left},
        {"LX_16x8_10bit", 1023, 8, single(CombineChromaSamples_LX_16x8_10bit), none},
        {"Bi_16x16_10bit", 1023, 16, bi(CombineChromaSamples_Bi_16x16_10bit), full},
        {"Bi_16x8_10bit", 1023, 8, bi(CombineChromaSamples_Bi_16x8_10bit), full},
        {"LX_Bi_8x16_10bit", 1023, 16, bi(CombineChromaSamples_LX_Bi_8x16_10bit), right},
        {"Bi_LX_8x16_10bit", 1023, 16, bi(CombineChromaSamples_Bi_LX_8x16_10bit), left},
    };
}

// The chroma counterpart of the luma test: same fills and same guard check, but with a block of 8
// columns and k.rows rows.
TEST(CombineChromaSamples, EveryKernelMatchesThePlainStatement) {
    std::mt19937 rng(12);
    for (const ChromaKernel& k : ChromaKernels()) {
        for (bool extremes : {false, true}) {
            Blocks b;
            Fill(rng, k.max, extremes, &b);
            ASSERT_EQ(k.run(b, b.dst), 0);
            for (int y = 0; y < 17; ++y) {
                for (int x = 0; x < kStep; ++x) {
                    const int got = b.dst[y * kStep + x];
                    if (x >= 8 || y >= k.rows) {
                        ASSERT_EQ(got, 0xBEEF) << k.name << " wrote outside at " << x << "," << y;
                        continue;
                    }
                    const int second = k.second(x, y);
                    // Chroma residuals are in 4x4 blocks, two across. Sample (5, 6) is in block 2
                    // * 1 + 1 = 3, row 2, column 1: 48 + 8 + 1 = 57.
                    const int r = b.residual[16 * (2 * (y / 4) + x / 4) + 4 * (y % 4) + x % 4];
                    ASSERT_EQ(got, Expected(b.pred0[8 * y + x], second < 0 ? -1 : b.pred1[second], r, k.max))
                        << k.name << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(CombineSamples, ClipValueOfAnyBitDepth) {
    // Nine-bit samples clip at 511 (the 10-bit kernels would let 512 .. 1023 through).
    Blocks b{};
    // 500 + 40 = 540 is above the nine-bit maximum and below the ten-bit one, so the result shows
    // which limit was applied.
    std::fill(std::begin(b.pred0), std::end(b.pred0), 500);
    std::fill(std::begin(b.residual), std::end(b.residual), 40);
    CombineLumaSamplesMax(AvcuCombinePattern::kSingle, 0, b.residual, b.pred0, b.pred1, 0, kStep, b.dst, 511);
    EXPECT_EQ(b.dst[0], 511);
    // Writes over the luma result in the same buffer. With the limit at 1023 the sum of 540 passes
    // unclipped.
    CombineChromaSamplesMax(AvcuCombinePattern::kSingle, 8, b.residual, b.pred0, b.pred1, kStep, b.dst, 1023);
    EXPECT_EQ(b.dst[0], 540);
}

}  // namespace
