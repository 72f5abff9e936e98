// The analysis pass's kernels: the plain forms against oracles built elsewhere (the luma costs
// against the transform of the 8-bit predictors' output on the 6-bit line, the chroma costs against
// the transform of the coding pass's predictors, the chroma predictors against the coding pass's),
// the cases worked out by hand (levels, line ends, plane estimates), and every SSE2 and SSSE3
// member against its plain form on random and extreme input with guard bytes around the outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "cpu/cpu.h"
#include "enc_records.h"
#include "kernels/analysis_kernels.h"
#include "kernels/analysis_shared.h"
#include "kernels/fetch_kernels.h"
#include "kernels/intra_predict_kernels.h"
#include "kernels/kernel_builds.h"

namespace {

const int kWalsh8[8][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},     {1, 1, 1, 1, -1, -1, -1, -1}, {1, 1, -1, -1, -1, -1, 1, 1},
    {1, 1, -1, -1, 1, 1, -1, -1}, {1, -1, -1, 1, 1, -1, -1, 1}, {1, -1, -1, 1, -1, 1, 1, -1},
    {1, -1, 1, -1, -1, 1, -1, 1}, {1, -1, 1, -1, 1, -1, 1, -1},
};
const int kWalsh4[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};

const AnalysisKernels& Plain() { return kAnalysisKernels_C; }

std::vector<const AnalysisKernels*> VectorSets() {
    std::vector<const AnalysisKernels*> sets{&kAnalysisKernels_SSE2};
    if (cpu_feature_word() & CPU_FEATURE_SSSE3) sets.push_back(&kAnalysisKernels_SSSE3);
    return sets;
}

std::unique_ptr<EncSlice> NewSlice() { return std::make_unique<EncSlice>(); }

// Random bytes, now and then all at an extreme.
void FillArea(uint8_t* area, size_t n, std::mt19937& rng, int round) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t v = static_cast<uint8_t>(rng());
        area[i] = round % 7 == 1 ? 255 : round % 7 == 2 ? 0 : round % 7 == 3 ? (v & 1) * 255 : v;
    }
}

TEST(KelvarAnalysisKernels, LumaTransformAndLevels) {
    alignas(16) uint8_t source[32 * 16];
    alignas(16) int16_t c[4 * 64];
    int32_t texture = -1, spread = -1;
    // Flat: no AC energy, DC 64 times the 6-bit value.
    std::memset(source, 201, sizeof(source));
    Plain().luma8x8hadamard_orig(source, &texture, &spread, c);
    EXPECT_EQ(texture, 0);
    EXPECT_EQ(spread, 0);
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(c[64 * b], 64 * (201 >> 2));
        for (int k = 1; k < 64; ++k) ASSERT_EQ(c[64 * b + k], 0);
    }
    // Columns alternating 252 and 0: all energy in one coefficient (horizontal sequency 7, vertical
    // 0: 8 rows of 4 x 63), so one quadrant holds 2016: spread class (2016 + 126) >> 9 limited to 3;
    // one large coefficient keeps the texture class 0.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) source[32 * y + x] = (x & 1) ? 0 : 252;
    Plain().luma8x8hadamard_orig(source, &texture, &spread, c);
    EXPECT_EQ(c[8 * 7], 2016);
    EXPECT_EQ(texture, 0);
    EXPECT_EQ(spread, 3);
    // Random noise over the whole range: most AC coefficients are large in every block.
    std::mt19937 rng(64);
    for (uint8_t& v : source) v = static_cast<uint8_t>(rng());
    Plain().luma8x8hadamard_orig(source, &texture, &spread, c);
    EXPECT_EQ(texture, 3);
    // The minimum over the blocks: one flat block brings the texture level to 0.
    for (int y = 0; y < 8; ++y) std::memset(source + 32 * y, 100, 8);
    Plain().luma8x8hadamard_orig(source, &texture, &spread, c);
    EXPECT_EQ(texture, 0);
    // Every entry is the direct double sum.
    for (int b = 0; b < 4; ++b)
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v) {
                int sum = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        sum += (source[32 * (8 * (b / 2) + y) + 8 * (b % 2) + x] >> 2) * kWalsh8[u][x] * kWalsh8[v][y];
                ASSERT_EQ(c[64 * b + 8 * u + v], sum) << "block " << b << " u " << u << " v " << v;
            }
}

// The classes of one block from coefficients set by hand: the low bit is cleared on the signed
// value (so -1 counts 2, +1 counts 0, -19 counts 20, +19 counts 18) and the DC entry counts 0.
TEST(KelvarAnalysisKernels, BlockClassesFromTheCoefficients) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> entries;  // index 8u + v, value
        int fill;                                  // every other AC entry, before `entries`
        int texture, spread;
    };
    const Case cases[] = {
        {"a DC of any size counts nothing", {{0, 4032}}, 0, 0, 0},
        {"48 AC entries of -19 are large", {}, -19, 3, 0},
        {"+19 is small", {}, 19, 0, 0},
        {"-1 counts 2: 63 of them, quadrant sums 30/32/32/32", {}, -1, 0, 0},
        // One quadrant (u < 4, v >= 4) 386 above the others: (386 + 126) >> 9 = 1; 385 gives 0.
        {"quadrants apart by 386", {{4, 386}}, 0, 0, 1},
        {"quadrants apart by 385 (odd: the low bit goes)", {{4, 385}}, 0, 0, 0},
        {"quadrants apart by 384 + 2", {{4, 384}, {5, 2}}, 0, 0, 1},
        {"spread limited to 3", {{63, 4000}}, 0, 0, 3},
    };
    for (const Case& c : cases) {
        int16_t block[64];
        for (int k = 0; k < 64; ++k) block[k] = static_cast<int16_t>(k == 0 ? 0 : c.fill);
        for (const auto& [index, value] : c.entries) block[index] = static_cast<int16_t>(value);
        int texture = -1, spread = -1;
        kelvar_analysis::BlockClasses(block, &texture, &spread);
        EXPECT_EQ(texture, c.texture) << c.name;
        EXPECT_EQ(spread, c.spread) << c.name;
    }
}

TEST(KelvarAnalysisKernels, ChromaTransformAndLevels) {
    struct LevelCase {
        int cb, cr, is422, level;
    };
    const LevelCase cases[] = {
        {149, 144, 0, 0}, {150, 128, 0, 1}, {128, 150, 0, 1}, {175, 175, 1, 3},
        {162, 128, 1, 1}, {163, 128, 1, 2}, {128, 165, 0, 3}, {128, 155, 1, 2},
    };
    alignas(16) uint8_t source[2 * 16 * 8];
    alignas(16) int16_t c[256 + 16];
    for (const LevelCase& l : cases) {
        SCOPED_TRACE(testing::Message() << "Cb " << l.cb << " Cr " << l.cr << " 4:2:2 " << l.is422);
        const int rows = l.is422 ? 16 : 8;
        std::memset(source, l.cb, 8 * rows);
        std::memset(source + 8 * rows, l.cr, 8 * rows);
        std::fill(std::begin(c), std::end(c), int16_t{0x5555});
        EXPECT_EQ(Plain().chroma4x4hadmard(source, c, l.is422), l.level);
        EXPECT_EQ(c[0], 8 * l.cb);
        EXPECT_EQ(c[4], 8 * l.cb);
        EXPECT_EQ(c[8 * rows], 8 * l.cr);
        // Only the groups of the format are written.
        if (!l.is422) { EXPECT_EQ(c[128], 0x5555); }
    }
    // Every entry is half the direct double sum.
    std::mt19937 rng(4);
    for (uint8_t& v : source) v = static_cast<uint8_t>(rng());
    Plain().chroma4x4hadmard(source, c, 1);
    for (int g = 0; g < 8; ++g)
        for (int k = 0; k < 4; ++k)
            for (int q = 0; q < 2; ++q)
                for (int j = 0; j < 4; ++j) {
                    int sum = 0;
                    for (int y = 0; y < 4; ++y)
                        for (int x = 0; x < 4; ++x) sum += source[32 * g + 8 * y + 4 * q + x] * kWalsh4[k][y] * kWalsh4[j][x];
                    ASSERT_EQ(c[32 * g + 8 * k + 4 * q + j], sum >> 1);
                }
}

// The 6-bit line from the slice's copy as the coding pass's filter (pinned to the decoder) gives it.
void ReferenceLine(const EncSlice* slice, int block, int flags, int shift, uint16_t* filtered) {
    std::vector<uint16_t> area(10 * 32, 0);
    const uint8_t* copy = Pass1SrcLuma(const_cast<EncSlice*>(slice));
    const uint8_t* origin = copy + 1 + 32 * (1 + 8 * (block / 2)) + 8 * (block % 2);
    for (int y = -1; y < 8; ++y)
        for (int x = -1; x < 16; ++x)
            if (y == -1 || x == -1) area[33 + 32 * y + x] = static_cast<uint16_t>(origin[32 * y + x] >> shift);
    FilterLumaEdge8x8(area.data() + 33, flags, filtered);
}

TEST(KelvarAnalysisKernels, ReferenceLinesAndTheirEnds) {
    std::mt19937 rng(6);
    auto slice = NewSlice();
    for (int round = 0; round < 200; ++round) {
        FillArea(slice->pass1_luma_area, sizeof(slice->pass1_luma_area), rng, round);
        const int block = round % 4, flags = static_cast<int>(rng() % 16);
        uint16_t edge[kLumaEdgeEntries];
        std::fill(std::begin(edge), std::end(edge), uint16_t{0x7777});
        Plain().pass1_getLumaEdge8bit(slice.get(), block, edge, flags);
        uint16_t want[kLumaEdgeEntries];
        ReferenceLine(slice.get(), block, flags, 0, want);
        for (int k = 0; k < 5; ++k) ASSERT_EQ(edge[k], 0x7777) << "entries 0..4 stay";
        for (int k = 5; k < kLumaEdgeEntries; ++k) ASSERT_EQ(edge[k], want[k]) << "entry " << k;
        ASSERT_EQ(edge[5], edge[7]);
        ASSERT_EQ(edge[32], edge[31]);
        if ((flags & 1) && !(flags & 8)) {
            // No samples above right: p[8..15,-1] repeat p[7,-1], so p'[15,-1] is p[7,-1].
            const uint8_t* origin = Pass1SrcLuma(slice.get()) + 1 + 32 * (1 + 8 * (block / 2)) + 8 * (block % 2);
            ASSERT_EQ(edge[31], origin[7 - 32]);
        }

        LumaEdge6bit line;
        Plain().pass1_getLumaEdge6bit(slice.get(), block, &line, flags);
        ReferenceLine(slice.get(), block, flags, 2, want);
        auto E = [&](int k) { return static_cast<int>(want[7 + std::clamp(k, 0, 24)]); };
        for (int k = 0; k < 8; ++k) ASSERT_EQ(line.edge[k], E(k));
        for (int k = 0; k < 8; ++k) ASSERT_EQ(line.edge[8 + k], E(9 + k));
        ASSERT_EQ(line.t3[0], E(0));
        ASSERT_EQ(line.t2[0], E(0));
        ASSERT_EQ(line.t3[25], (E(23) + 3 * E(24) + 2) >> 2);
        ASSERT_EQ(line.t2[25], E(24));
        for (int k = 0; k <= 23; ++k) {
            ASSERT_EQ(line.t3[k + 1], (E(k - 1) + 2 * E(k) + E(k + 1) + 2) >> 2) << "T3 " << k;
            ASSERT_EQ(line.t2[k + 1], (E(k) + E(k + 1) + 1) >> 1) << "T2 " << k;
        }
    }
}

// Each luma cost: the sum of |S - H| with the low bit cleared, H the transform of the slot's
// prediction by the 8-bit predictors from the 6-bit line (slot 11: 32).
TEST(KelvarAnalysisKernels, LumaCostsAgainstTheTransformOfThePrediction) {
    std::mt19937 rng(108);
    auto slice = NewSlice();
    for (int round = 0; round < 60; ++round) {
        FillArea(slice->pass1_luma_area, sizeof(slice->pass1_luma_area), rng, round);
        const int block = round % 4, flags = static_cast<int>(rng() % 16);
        LumaEdge6bit line;
        Plain().pass1_getLumaEdge6bit(slice.get(), block, &line, flags);
        uint16_t filtered[kLumaEdgeEntries];
        ReferenceLine(slice.get(), block, flags, 2, filtered);
        // The source coefficients of a real 6-bit block, so no lane sum leaves 16 bits.
        alignas(16) uint8_t block8[32 * 16];
        FillArea(block8, sizeof(block8), rng, round + 3);
        alignas(16) int16_t all[4 * 64];
        int32_t texture = 0, spread = 0;
        Plain().luma8x8hadamard_orig(block8, &texture, &spread, all);
        const int16_t* s = all;
        for (int slot = 0; slot < 12; ++slot) {
            uint8_t p[16 * 8];
            kPass1Predict8x8_8bitC[slot](p, filtered);
            int64_t want = 0;
            int16_t same[64];
            for (int u = 0; u < 8; ++u) {
                for (int v = 0; v < 8; ++v) {
                    int h = 0;
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x) h += (slot == 11 ? 32 : p[16 * y + x]) * kWalsh8[u][x] * kWalsh8[v][y];
                    same[8 * u + v] = static_cast<int16_t>(h);
                    const int16_t d = static_cast<int16_t>(static_cast<int16_t>(s[8 * u + v] - h) & ~1);
                    want += std::abs(static_cast<int>(d));
                }
            }
            EXPECT_EQ(Plain().pass1_predict_8x8_6bit[slot](s, &line), want) << "slot " << slot << " round " << round;
            // The transform of the prediction itself costs nothing.
            EXPECT_EQ(Plain().pass1_predict_8x8_6bit[slot](same, &line), 0) << "slot " << slot;
            // Odd differences: +1 costs 0, -1 costs 2.
            same[9] = static_cast<int16_t>(same[9] + 1);
            EXPECT_EQ(Plain().pass1_predict_8x8_6bit[slot](same, &line), 0);
            same[9] = static_cast<int16_t>(same[9] - 2);
            EXPECT_EQ(Plain().pass1_predict_8x8_6bit[slot](same, &line), 2);
        }
    }
}

// Chroma edges of the plain predictors' oracle: 16-bit copies for the coding pass's predictors.
struct ChromaEdges {
    alignas(16) uint8_t area[2][32];
    uint16_t wide[2][1 + 8 + 16];
    const uint8_t* Edge(int c) const { return area[c] + 8; }
    void Widen() {
        for (int c = 0; c < 2; ++c)
            for (int k = -1; k < 24; ++k) wide[c][k + 1] = area[c][8 + k];
    }
};

TEST(KelvarAnalysisKernels, ChromaPredictorsAndCostsAgainstTheCodingPass) {
    std::mt19937 rng(109);
    for (int round = 0; round < 80; ++round) {
        const bool is422 = round % 2 == 1;
        const int rows = is422 ? 16 : 8;
        ChromaEdges e;
        FillArea(&e.area[0][0], sizeof(e.area), rng, round / 2);
        e.Widen();
        alignas(16) uint8_t source[256];
        FillArea(source, sizeof(source), rng, round);
        alignas(16) int16_t s[256];
        Plain().chroma4x4hadmard(source, s, is422 ? 1 : 0);
        for (int slot = 0; slot < 7; ++slot) {
            SCOPED_TRACE(testing::Message() << "slot " << slot << " 4:2:2 " << is422 << " round " << round);
            uint16_t wide[256];
            (is422 ? kPass2PredictC422C : kPass2PredictC420C)[slot](wide, e.wide[0] + 1, e.wide[1] + 1);
            alignas(16) uint8_t p[256 + 16];
            std::memset(p, 0x99, sizeof(p));
            (is422 ? Plain().pass1_pred_c422 : Plain().pass1_pred_c420)[slot](p, e.Edge(0), e.Edge(1));
            for (int i = 0; i < 16 * rows; ++i) ASSERT_EQ(p[i], std::min<int>(slot == 6 ? 128 : wide[i], 255)) << i;
            ASSERT_EQ(p[16 * rows], 0x99);
            if (slot == 3) continue;  // the plane cost uses its estimate
            // Half the transform of the predicted block against the source's.
            uint32_t want = 0;
            for (int g = 0; g < 2 * rows / 4; ++g)
                for (int k = 0; k < 4; ++k)
                    for (int q = 0; q < 2; ++q)
                        for (int j = 0; j < 4; ++j) {
                            int t = 0;
                            for (int y = 0; y < 4; ++y)
                                for (int x = 0; x < 4; ++x) t += p[32 * g + 8 * y + 4 * q + x] * kWalsh4[k][y] * kWalsh4[j][x];
                            want += static_cast<uint32_t>(std::abs(s[32 * g + 8 * k + 4 * q + j] - t / 2));
                        }
            EXPECT_EQ((is422 ? Plain().pass1_hadamard_c422 : Plain().pass1_hadamard_c420)[slot](s, e.Edge(0), e.Edge(1)), want);
        }
    }
}

TEST(KelvarAnalysisKernels, ChromaPlaneEstimatesAndFlatCosts) {
    alignas(16) int16_t zero[256] = {};
    ChromaEdges e;
    // Row above 0 0 0 0 255 255 255 0, corner and left column 0: b = 813, DC estimates 304 and 511.
    std::memset(e.area, 0, sizeof(e.area));
    for (int c = 0; c < 2; ++c)
        for (int x = 4; x < 7; ++x) e.area[c][8 + x] = 255;
    // Per component: two left blocks 304 + 204 + 102, two right blocks 511 + 204 + 102.
    EXPECT_EQ(Plain().pass1_hadamard_c420[3](zero, e.Edge(0), e.Edge(1)), 2u * (2 * 610 + 2 * 817));
    alignas(16) uint8_t p[256];
    Plain().pass1_pred_c420[3](p, e.Edge(0), e.Edge(1));
    const uint8_t row[8] = {0, 0, 0, 0, 25, 51, 76, 102};
    for (int y = 0; y < 16; ++y) EXPECT_EQ(std::memcmp(p + 8 * y, row, 8), 0) << "row " << y;
    // Row above and left column 0 0 0 0 255 255 255 255: a = 8160, b = c = 1355; DC 1027 then
    // three blocks limited to 2047; entries -339 and -170 twice each.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 8; ++k) e.area[c][8 + k] = e.area[c][16 + k] = k < 4 ? 0 : 255;
    EXPECT_EQ(Plain().pass1_hadamard_c420[3](zero, e.Edge(0), e.Edge(1)), 2u * (1027 + 3 * 2047 + 4 * (2 * 339 + 2 * 170)));
    // Everything equal to v: only the plane (4 a block) and the mid-grey slot (|8v - 1024|) cost.
    for (int is422 = 0; is422 < 2; ++is422) {
        const int rows = is422 ? 16 : 8, blocks = 2 * rows / 2;
        for (int v : {0, 77, 128, 255}) {
            std::memset(e.area, v, sizeof(e.area));
            alignas(16) uint8_t source[256];
            std::memset(source, v, sizeof(source));
            alignas(16) int16_t s[256];
            Plain().chroma4x4hadmard(source, s, is422);
            const ChromaCostFn* cost = is422 ? Plain().pass1_hadamard_c422 : Plain().pass1_hadamard_c420;
            for (int slot : {0, 1, 2, 4, 5}) EXPECT_EQ(cost[slot](s, e.Edge(0), e.Edge(1)), 0u) << slot;
            EXPECT_EQ(cost[3](s, e.Edge(0), e.Edge(1)), 4u * blocks);
            EXPECT_EQ(cost[6](s, e.Edge(0), e.Edge(1)), static_cast<uint32_t>(std::abs(8 * v - 1024) * blocks));
        }
    }
}

// Every vector member against its plain form on the same input; outputs with guard bytes.
TEST(KelvarAnalysisKernels, VectorMembersEqualThePlainForms) {
    std::mt19937 rng(0xA11);
    auto slice = NewSlice();
    for (const AnalysisKernels* set : VectorSets()) {
        const AnalysisKernels& v = *set;
        SCOPED_TRACE(set == &kAnalysisKernels_SSE2 ? "SSE2" : "SSSE3");
        for (int round = 0; round < 300; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            alignas(16) uint8_t source[32 * 16 + 32];
            FillArea(source, sizeof(source), rng, round);
            alignas(16) int16_t a[4 * 64 + 8], b[4 * 64 + 8];
            std::fill(std::begin(a), std::end(a), int16_t{0x1234});
            std::fill(std::begin(b), std::end(b), int16_t{0x1234});
            int32_t ta = 0, sa = 0, tb = 1, sb = 1;
            Plain().luma8x8hadamard_orig(source, &ta, &sa, a);
            v.luma8x8hadamard_orig(source, &tb, &sb, b);
            ASSERT_TRUE(std::equal(std::begin(a), std::end(a), std::begin(b))) << "luma transform";
            ASSERT_EQ(ta, tb);
            ASSERT_EQ(sa, sb);

            const int is422 = round % 2;
            alignas(16) int16_t ca[256 + 8], cb[256 + 8];
            std::fill(std::begin(ca), std::end(ca), int16_t{0x1234});
            std::fill(std::begin(cb), std::end(cb), int16_t{0x1234});
            ASSERT_EQ(Plain().chroma4x4hadmard(source, ca, is422), v.chroma4x4hadmard(source, cb, is422));
            ASSERT_TRUE(std::equal(std::begin(ca), std::end(ca), std::begin(cb))) << "chroma transform";

            FillArea(slice->pass1_luma_area, sizeof(slice->pass1_luma_area), rng, round + 1);
            const int block = static_cast<int>(rng() % 4), flags = static_cast<int>(rng() % 16);
            uint16_t ea[kLumaEdgeEntries], eb[kLumaEdgeEntries];
            std::fill(std::begin(ea), std::end(ea), uint16_t{0x4444});
            std::fill(std::begin(eb), std::end(eb), uint16_t{0x4444});
            Plain().pass1_getLumaEdge8bit(slice.get(), block, ea, flags);
            v.pass1_getLumaEdge8bit(slice.get(), block, eb, flags);
            ASSERT_TRUE(std::equal(std::begin(ea), std::end(ea), std::begin(eb))) << "8-bit line";
            LumaEdge6bit la, lb;
            std::memset(&la, 0x55, sizeof(la));
            std::memset(&lb, 0x66, sizeof(lb));
            Plain().pass1_getLumaEdge6bit(slice.get(), block, &la, flags);
            v.pass1_getLumaEdge6bit(slice.get(), block, &lb, flags);
            ASSERT_EQ(std::memcmp(&la, &lb, sizeof(la)), 0) << "6-bit line";
            for (int slot = 0; slot < 12; ++slot)
                ASSERT_EQ(Plain().pass1_predict_8x8_6bit[slot](a + 64 * (round % 4), &la),
                          v.pass1_predict_8x8_6bit[slot](a + 64 * (round % 4), &la))
                    << "luma cost slot " << slot;

            ChromaEdges e;
            FillArea(&e.area[0][0], sizeof(e.area), rng, round + 2);
            for (int slot = 0; slot < 7; ++slot) {
                const ChromaCostFn plainCost = is422 ? Plain().pass1_hadamard_c422[slot] : Plain().pass1_hadamard_c420[slot];
                const ChromaCostFn vectorCost = is422 ? v.pass1_hadamard_c422[slot] : v.pass1_hadamard_c420[slot];
                ASSERT_EQ(plainCost(ca, e.Edge(0), e.Edge(1)), vectorCost(ca, e.Edge(0), e.Edge(1))) << "chroma cost " << slot;
                alignas(16) uint8_t pa[256 + 16], pb[256 + 16];
                std::memset(pa, 0x99, sizeof(pa));
                std::memset(pb, 0x99, sizeof(pb));
                (is422 ? Plain().pass1_pred_c422 : Plain().pass1_pred_c420)[slot](pa, e.Edge(0), e.Edge(1));
                (is422 ? v.pass1_pred_c422 : v.pass1_pred_c420)[slot](pb, e.Edge(0), e.Edge(1));
                ASSERT_EQ(std::memcmp(pa, pb, sizeof(pa)), 0) << "chroma predictor " << slot;
            }
        }
    }
}

}  // namespace
