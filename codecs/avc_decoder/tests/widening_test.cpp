// The 4/3 widening and the 4:2:0 to 4:2:2 chroma conversion of pictures that ask for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "api/output_formats.h"

namespace {

TEST(Widening, ConstantRowsStayConstantAtEveryLevel) {
    for (uint16_t level : {0, 4, 64, 511, 512, 513, 940, 1023}) {
        for (bool chroma : {false, true}) {
            const std::vector<uint16_t> row(1440, level);
            std::vector<uint16_t> wide(1920, 0xFFFF);
            WidenRow(row.data(), 1440, wide.data(), 1920, chroma);
            for (uint16_t v : wide) ASSERT_EQ(v, level) << "level " << level << " chroma " << chroma;
        }
    }
}

TEST(Widening, OutputSitsAtThreeQuartersOfItsIndex) {
    // A ramp of 4 per source sample: output n lies at source position 0.75 n, value 3 n.
    std::vector<uint16_t> ramp(240);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint16_t>(4 * i);
    std::vector<uint16_t> wide(320);
    WidenRow(ramp.data(), 240, wide.data(), 320, false);
    for (uint32_t n = 12; n < 300; ++n) {
        EXPECT_LE(std::abs(static_cast<int>(wide[n]) - static_cast<int>(3 * n)), 1) << n;
    }
    // Left of the row the first sample repeats.
    EXPECT_EQ(wide[0], 0);
}

TEST(Widening, PhasesMatchTheTable) {
    // A single sample of 1000 on a zero row shows each phase's taps around it.
    std::vector<uint16_t> row(64, 0);
    row[30] = 1000;
    std::vector<uint16_t> wide(84);
    WidenRow(row.data(), 64, wide.data(), 84, false);
    // Output 40 = 4 x 10 + 0 sits on source 30 with tap 1870: (1000 x 1870 + 1024) >> 11 = 913.
    EXPECT_EQ(wide[40], 913);
    // Output 41 (phase 1) weighs source 30 by 705: 344.
    EXPECT_EQ(wide[41], 344);
    // Negative sums clamp to 0: output 42 (phase 2) weighs source 30 by -357.
    EXPECT_EQ(wide[42], 0);
    // Output 42 sits between sources 31 and 32, weighing each by 1276: 623.
    row[30] = 0;
    row[31] = 1000;
    WidenRow(row.data(), 64, wide.data(), 84, false);
    EXPECT_EQ(wide[42], 623);
    // Output 43 (phase 3) sits at source 32.25, weighing source 32 by 1710: 835.
    row[31] = 0;
    row[32] = 1000;
    WidenRow(row.data(), 64, wide.data(), 84, false);
    EXPECT_EQ(wide[43], 835);
}

TEST(Widening, ChromaRoundsSymmetricallyAboutMidLevel) {
    // Values just above and below 512 move away from it by the same amount.
    std::vector<uint16_t> row(48, 512);
    row[20] = 612;
    std::vector<uint16_t> up(64);
    WidenRow(row.data(), 48, up.data(), 64, true);
    row[20] = 412;
    std::vector<uint16_t> down(64);
    WidenRow(row.data(), 48, down.data(), 64, true);
    for (size_t n = 0; n < up.size(); ++n) EXPECT_EQ(up[n] - 512, 512 - down[n]) << n;
}

TEST(ChromaFields, TopFieldRowsFollowTheWeights) {
    // 270 field rows (parity 0 of 540 rows) to the 540 rows of the 4:2:2 field (1080 frame rows).
    const uint32_t columns = 2;
    std::vector<uint16_t> source(540 * columns, 0xFFFF);
    for (uint32_t j = 0; j < 270; ++j) {
        source[(2 * j) * columns] = static_cast<uint16_t>(100 + 2 * j);
        source[(2 * j) * columns + 1] = 512;
    }
    std::vector<uint16_t> target(1080 * columns, 0);
    InterpolateChromaField(source.data(), columns, 540, target.data(), columns, 1080, columns, 0);
    auto a = [&](uint32_t j) { return 100 + 2 * static_cast<int>(j); };
    auto d = [&](uint32_t i) { return static_cast<int>(target[(2 * i) * columns]); };
    EXPECT_EQ(d(0), a(0));
    EXPECT_EQ(d(1), (5 * a(0) + 3 * a(1) + 3) / 8);  // sums below 4096 round with +3
    EXPECT_EQ(d(2), (1 * a(0) + 7 * a(1) + 3) / 8);
    EXPECT_EQ(d(3), (5 * a(1) + 3 * a(2) + 3) / 8);
    EXPECT_EQ(d(538), (a(268) + 7 * a(269) + 3) / 8);
    EXPECT_EQ(d(539), a(269));
    for (uint32_t i = 0; i < 540; ++i) {
        EXPECT_EQ(target[(2 * i) * columns + 1], 512);
        EXPECT_EQ(target[(2 * i + 1) * columns], 0) << "bottom-field rows untouched";
    }
}

TEST(ChromaFields, BottomFieldUsesItsOwnRowsAndWeights) {
    std::vector<uint16_t> source = {0, 800, 0, 880, 0, 960};  // one column; bottom rows 1, 3, 5
    std::vector<uint16_t> target(12, 7);
    InterpolateChromaField(source.data(), 1, 6, target.data(), 1, 12, 1, 1);
    // Rows sums above 4096 round with +4.
    EXPECT_EQ(target[1], 800);
    EXPECT_EQ(target[3], (7 * 800 + 880 + 4) / 8);
    EXPECT_EQ(target[5], (3 * 800 + 5 * 880 + 4) / 8);
    EXPECT_EQ(target[7], (7 * 880 + 960 + 4) / 8);
    EXPECT_EQ(target[11], 960);
    for (int i = 0; i < 12; i += 2) EXPECT_EQ(target[i], 7);
}

struct Frame {
    Frame(uint32_t w, uint32_t h, uint32_t cw, uint32_t ch) {
        const uint32_t widths[3] = {w, cw, cw};
        const uint32_t heights[3] = {h, ch, ch};
        for (int p = 0; p < 3; ++p) {
            storage[p].assign(static_cast<size_t>(widths[p]) * heights[p], 0);
            buffer.plane[p] = storage[p].data();
            buffer.width[p] = widths[p];
            buffer.height[p] = heights[p];
        }
    }
    std::vector<uint16_t> storage[3];
    AvcuFrameBuffer buffer{};
};

TEST(Upscale, AnamorphicFrameBecomesFullWidth422) {
    Frame source(1440, 8, 720, 4);
    for (int p = 0; p < 3; ++p) std::fill(source.storage[p].begin(), source.storage[p].end(), 200 + 100 * p);
    Frame target(1920, 8, 960, 8);
    EXPECT_EQ(UpscaleFrameForOutput(&source.buffer, 0, 1, &target.buffer), 0u);
    for (int p = 0; p < 3; ++p) {
        for (uint16_t v : target.storage[p]) ASSERT_EQ(v, 200 + 100 * p) << "plane " << p;
    }
}

TEST(Upscale, FieldModeFillsOnlyThatFieldsRows) {
    Frame source(48, 8, 24, 4);
    for (size_t i = 0; i < source.storage[0].size(); ++i) source.storage[0][i] = static_cast<uint16_t>((i / 48) * 10);
    for (int p = 1; p < 3; ++p) {
        for (size_t i = 0; i < source.storage[p].size(); ++i) source.storage[p][i] = static_cast<uint16_t>(500 + (i / 24));
    }
    Frame target(64, 8, 32, 8);
    for (int p = 0; p < 3; ++p) std::fill(target.storage[p].begin(), target.storage[p].end(), 9);
    EXPECT_EQ(UpscaleFrameForOutput(&source.buffer, 2, 1, &target.buffer), 0u);
    for (uint32_t row = 0; row < 8; ++row) {
        const uint16_t luma = target.storage[0][row * 64 + 10];
        if (row % 2 == 1) {
            EXPECT_EQ(luma, row * 10) << row;
        } else {
            EXPECT_EQ(luma, 9) << row;
        }
    }
    // Bottom-field chroma rows 1, 3 of the source (values 501, 503) spread over target rows 1, 3, 5, 7.
    EXPECT_EQ(target.storage[1][1 * 32], 501);
    EXPECT_EQ(target.storage[1][3 * 32], (7 * 501 + 503 + 3) / 8);
    EXPECT_EQ(target.storage[1][7 * 32], 503);
    EXPECT_EQ(target.storage[1][0], 9);
}

TEST(Upscale, ConversionWithoutWideningCopiesLumaAndInterpolatesChroma) {
    Frame source(32, 4, 16, 2);
    for (size_t i = 0; i < source.storage[0].size(); ++i) source.storage[0][i] = static_cast<uint16_t>(i);
    std::fill(source.storage[1].begin(), source.storage[1].end(), 300);
    std::fill(source.storage[2].begin(), source.storage[2].end(), 700);
    Frame target(32, 4, 16, 4);
    EXPECT_EQ(ConvertFrameForOutput(&source.buffer, 0, &target.buffer), 0u);
    EXPECT_EQ(target.storage[0], source.storage[0]);
    for (uint16_t v : target.storage[1]) EXPECT_EQ(v, 300);
    for (uint16_t v : target.storage[2]) EXPECT_EQ(v, 700);
}

}  // namespace
