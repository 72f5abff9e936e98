// The analysis pass's decisions and counts: the frame/field test of a pair at its strict edge, the
// mode search's rules with scripted costs, the sample-QP rotation of the four estimation loops, the
// CAVLC record count against the bits the coding pass's writer spends on the same record, and the
// starting QP from statistics laid out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "analysis_pass.h"
#include "bitstream/cavlc_writers.h"
#include "coding_pass_bench.h"
#include "cpu/cpu.h"
#include "kernels/analysis_kernels.h"

namespace {

using kelvar_test::PassBench;

// Rows of a 16x32 pair at (0, 0): even rows `even`, odd rows `odd` in the first `combed` columns
// of each half, `even` elsewhere (10-bit values; the test reduces them to 6 bits).
void DrawPair(PassBench& bench, int even, int odd, int combedLeft, int combedRight, int bottomOnly) {
    const size_t w = static_cast<size_t>(bench.info.width);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool combed = (x < 8 ? x < combedLeft : x - 8 < combedRight) && (!bottomOnly || y >= 16);
            bench.frame->picture[y * w + x] = static_cast<uint16_t>(combed && (y & 1) ? odd : even);
        }
}

TEST(KelvarAnalysisPass, FieldPairsOnlyWhenTheFrameActivityExceedsTheFieldsByMoreThan48) {
    PassBench bench(33, 1, cpu_feature_word());
    EncSlice* s = bench.slices[0];
    struct Case {
        const char* name;
        int combedLeft, combedRight, bottomOnly, field;
    };
    // A combed column (6-bit rows alternating 10 and 11) adds 8 to the frame activity, none to the field's.
    const Case cases[] = {
        {"still", 0, 0, 0, 0},
        {"six combed columns: 48, a tie, stays frame", 6, 0, 0, 0},
        {"seven combed columns on the left", 7, 0, 0, 1},
        {"seven combed columns on the right", 0, 7, 0, 1},
        {"six on each side never add up", 6, 6, 0, 0},
        {"the bottom macroblock alone", 7, 0, 1, 1},
    };
    for (const Case& c : cases) {
        DrawPair(bench, 10 << 4, 11 << 4, c.combedLeft, c.combedRight, c.bottomOnly);
        EXPECT_EQ(decide_mbaff_for_one_mbpair(s, 0, 0), c.field) << c.name;
    }
}

// Scripted costs by slot, so the search's rules show.
int32_t gLumaCosts[12];
template <int kSlot>
int32_t ScriptedLuma(const int16_t*, const LumaEdge6bit*) {
    return gLumaCosts[kSlot];
}
uint32_t gChromaCosts[7];
template <int kSlot>
uint32_t ScriptedChroma(const int16_t*, const uint8_t*, const uint8_t*) {
    return gChromaCosts[kSlot];
}

TEST(KelvarAnalysisPass, ModeSearchKeepsTheFirstOfEqualCostsAndStopsAtZero) {
    PassBench bench(40, 1, cpu_feature_word());
    EncSlice* s = bench.slices[0];
    const LumaCost6bitFn luma[12] = {ScriptedLuma<0>, ScriptedLuma<1>, ScriptedLuma<2>,  ScriptedLuma<3>,
                                     ScriptedLuma<4>, ScriptedLuma<5>, ScriptedLuma<6>,  ScriptedLuma<7>,
                                     ScriptedLuma<8>, ScriptedLuma<9>, ScriptedLuma<10>, ScriptedLuma<11>};
    const ChromaCostFn chroma[7] = {ScriptedChroma<0>, ScriptedChroma<1>, ScriptedChroma<2>, ScriptedChroma<3>,
                                    ScriptedChroma<4>, ScriptedChroma<5>, ScriptedChroma<6>};
    std::copy(luma, luma + 12, s->kernels.pass1_predict_8x8_6bit);
    std::copy(chroma, chroma + 7, s->kernels.pass1_hadamard_c);
    struct Case {
        const char* name;
        std::vector<uint8_t> slots;
        std::vector<int> costs;  // by position in the list
        int luma, chroma;        // stored modes
    };
    const Case cases[] = {
        {"strict minimum", {0, 1, 2, 3}, {9, 4, 7, 5}, 1, 1},
        {"equal costs: the first stays", {3, 1, 2}, {6, 6, 6}, 3, 3},
        {"a zero ends the search", {2, 1, 0}, {5, 0, 0}, 1, 1},
        {"neighbour-limited DC forms are stored as DC", {9, 0, 10}, {1, 3, 2}, 2, -1},
        {"empty list", {}, {}, 2, 0},
        {"chroma DC forms 4..6 are stored as 0", {5, 1}, {2, 3}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench.Fetch(s, 0);
        std::fill(std::begin(gLumaCosts), std::end(gLumaCosts), 1 << 20);
        std::fill(std::begin(gChromaCosts), std::end(gChromaCosts), 1u << 20);
        for (size_t i = 0; i < c.slots.size(); ++i) {
            if (c.luma >= 0) gLumaCosts[c.slots[i]] = c.costs[i];
            if (c.chroma >= 0 && c.slots[i] < 7) gChromaCosts[c.slots[i]] = static_cast<uint32_t>(c.costs[i]);
        }
        for (int b = 0; b < 4; ++b) {
            s->luma_mode_count[b] = static_cast<uint8_t>(c.slots.size());
            std::copy(c.slots.begin(), c.slots.end(), s->luma_mode_list[b]);
        }
        s->chroma_mode_count = static_cast<uint8_t>(c.chroma >= 0 ? c.slots.size() : 0);
        if (c.chroma >= 0) std::copy(c.slots.begin(), c.slots.end(), s->chroma_mode_list);
        pass1_ModeDetection(s);
        const MacroblockInfo& mb = *bench.Info(0);
        if (c.luma >= 0) {
            for (int b = 0; b < 4; ++b) {
                EXPECT_EQ(mb.pass1_modes[b], c.luma) << "block " << b;
                EXPECT_EQ(mb.pass2_modes[b], c.luma);
            }
        }
        if (c.chroma >= 0) {
            EXPECT_EQ(mb.pass1_chroma_mode, c.chroma);
            EXPECT_EQ(mb.chroma_mode, c.chroma);
        }
    }
    // Offsets stay within -6..6.
    EXPECT_EQ(*std::min_element(QOffsetTab, QOffsetTab + 64), -6);
    EXPECT_EQ(*std::max_element(QOffsetTab, QOffsetTab + 64), 6);
}

// The QP each macroblock of an estimated slice is transformed at.
std::mutex gQpMutex;
std::map<int32_t, int32_t> gQpOf;
void RecordQp(EncSlice* s, int32_t qp) {
    std::lock_guard<std::mutex> lock(gQpMutex);
    gQpOf[s->mb_addr] = qp;
    std::memset(&s->levels, 0, sizeof(s->levels));
}

TEST(KelvarAnalysisPass, SampleQpsRotateAlongTheSlices) {
    struct Case {
        int32_t type;
        std::vector<std::pair<int32_t, int32_t>> addressQp;  // address, sample QP
    };
    const Case cases[] = {
        // 1088-line CAVLC: addresses 24..35 start one entry later than 0..11.
        {35, {{0, -12}, {11, 51}, {12, -12}, {24, -6}, {35, -12}, {47, -12}, {48, 0}}},
        // 720-line CAVLC: three entries later every 24 addresses.
        {40, {{0, -12}, {23, 51}, {24, 5}}},
        // 1088-line and 720-line CABAC: one and two entries later every 18.
        {3, {{0, -12}, {8, 51}, {18, -3}, {9, -12}}},
        {8, {{18, 4}, {36, 18}}},
        // MBAFF: one QP per pair, k = a/2 + a/48 (CAVLC) or a/2 + a/36 (CABAC).
        {33, {{0, -12}, {1, -12}, {2, -6}, {48, -6}, {49, -6}, {50, 0}}},
        {1, {{0, -12}, {1, -12}, {36, -3}, {38, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        PassBench bench(c.type, 1, cpu_feature_word());
        EncSlice* s = bench.slices[0];
        bench.Draw([](int32_t, int32_t) { return kelvar_test::Content::kGrey; }, 1);
        s->kernels.detect(s, 0);
        s->kernels.pass1_encode_one_macroblock = RecordQp;
        gQpOf.clear();
        s->kernels.pass1Slice(s, 0);
        for (const auto& [address, qp] : c.addressQp) EXPECT_EQ(gQpOf.at(address), qp) << "address " << address;
        // Nothing coded: zero bits; CABAC macroblocks still count 7 + 18 bins each.
        const auto* bits = reinterpret_cast<const int32_t*>(bench.frame->workArea);
        const auto* bins = reinterpret_cast<const int32_t*>(bench.frame->cabacWorkArea);
        EXPECT_EQ(bits[0] + bits[1], 0);
        EXPECT_EQ(bins[0] + bins[1], bench.info.is420 ? 25 * bench.info.mbsPerFrame / 10 : 0);
        std::memset(bench.frame->workArea, 0, sizeof(bench.frame->workArea));
        std::memset(bench.frame->cabacWorkArea, 0, sizeof(bench.frame->cabacWorkArea));
    }
}

// The count of a record equals what the coding pass's writer spends on it when the neighbours'
// counts equal the block's own (or both are missing).
TEST(KelvarAnalysisPass, CavlcRecordCountsEqualTheWrittenBits) {
    PassBench bench(40, 1, cpu_feature_word());
    EncSlice* s = bench.slices[0];
    std::vector<uint8_t> buffer(4096);
    std::mt19937 rng(209);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // A block with up to 16 levels, large ones now and then.
        int16_t block[16] = {};
        const int count = static_cast<int>(rng() % 17), scale = round % 5 == 0 ? 40000 : round % 5 == 1 ? 3 : 300;
        for (int i = 0; i < count; ++i) {
            const int v = 1 + static_cast<int>(rng() % std::min(scale, 32767));
            block[rng() % 16] = static_cast<int16_t>(rng() & 1 ? v : -v);
        }
        CavlcList list{};
        int zeros = 0, allZeros = 0, ones = 0;
        for (int i = 0; i < 16; ++i) {
            if (block[i] == 0) {
                ++zeros;
                continue;
            }
            list.level[list.total_coeff] = block[i];
            list.run[list.total_coeff] = static_cast<int16_t>(zeros);
            ++list.total_coeff;
            allZeros += zeros;
            zeros = 0;
            ones = std::abs(block[i]) == 1 ? ones + 1 : 0;
        }
        list.total_zeros = static_cast<int16_t>(allZeros);
        list.trailing_ones = static_cast<int16_t>(std::min(ones, 3));
        const bool isolated = round % 3 == 0;
        std::memset(s->block_cache, 0, sizeof(s->block_cache));
        const int8_t neighbour = static_cast<int8_t>(isolated ? -1 : list.total_coeff);
        s->block_cache[8 - 1] = s->block_cache[8 - 8] = neighbour;
        const int32_t estimate = pass1_writeLUMACoeff4x4_CAVLC(s->block_cache, 0, 0, &list);
        BitBuffer w{};
        w.buffer = buffer.data();
        s->writer = &w;
        pass2_writeLUMACoeff4x4_CAVLC(s, 0, 0, &list);
        ASSERT_EQ(estimate, 8 * w.byte_count + w.bit_count) << "TC " << list.total_coeff << " T1 " << list.trailing_ones;
    }
    s->writer = &s->bit_buffer;
    // The first level's two forms (suffixLength 0 or 1) and the full-block rule of total_zeros.
    CavlcList l{};
    l.total_coeff = 11;
    l.trailing_ones = 0;
    for (int i = 0; i < 11; ++i) l.level[i] = 5;
    l.level[10] = 2;
    int8_t cache[80];
    std::memset(cache, 0, sizeof(cache));
    const int eleven = pass1_writeLUMACoeff4x4_CAVLC(cache, 0, 0, &l);
    l.level[10] = -2;
    EXPECT_EQ(pass1_writeLUMACoeff4x4_CAVLC(cache, 0, 0, &l), eleven) << "suffixLength 1: the sign costs no length";
    l.total_coeff = 10;
    l.level[9] = 2;
    const int tenPositive = pass1_writeLUMACoeff4x4_CAVLC(cache, 0, 0, &l);
    l.level[9] = -2;
    EXPECT_EQ(pass1_writeLUMACoeff4x4_CAVLC(cache, 0, 0, &l), tenPositive + 1);
    // CAVLC macroblocks are capped: above 4710 bits they count as an I_PCM macroblock.
    EXPECT_EQ(coeff_token_and_tranlingones_lentab[3][2][16], 8);
}

// Statistics laid out by hand: bits per sample QP in slice 0's row, bands even unless a case says.
struct QpCase {
    const char* name;
    int32_t type;
    std::vector<int> bits;       // per sample QP, before the header allowance
    std::vector<int> bins;       // CABAC
    int concentratedBand;        // -1: none
    bool tailLight;              // the last two bands nearly empty
    int expected;
};

int32_t RunQp(PassBench& bench, const QpCase& c) {
    auto* bits = reinterpret_cast<int32_t*>(bench.frame->workArea);
    auto* bins = reinterpret_cast<int32_t*>(bench.frame->cabacWorkArea);
    for (int j = 0; j < 20; ++j) {
        bits[j] = j == c.concentratedBand ? 4000000 : (c.tailLight && j >= 18 ? 0 : 100000);
    }
    for (size_t k = 0; k < c.bits.size(); ++k) bits[20 + k] = c.bits[k];
    for (size_t k = 0; k < c.bins.size(); ++k) bins[20 + k] = c.bins[k];
    return pass1_calc_intial_qp(bench.frame);
}

TEST(KelvarAnalysisPass, StartingQpFromTheStatistics) {
    // Class 100 1080p: target 462844 x 760 / 1200 = 293134 bits per sample QP; allowance 13600.
    // Class 50 720p: target 111014 x 760 / 900 = 93745; bin budget 151476, allowance 80 x 15 = 1200.
    const std::vector<int> falling = {2000000, 1500000, 1100000, 800000, 600000, 450000,
                                      330000,  240000,  170000,  120000, 80000,  50000};  // -12 .. 51
    const std::vector<QpCase> cases = {
        // Bits that never fall count as unreliable: QP 0 plus 3.
        {"all below the target: QP 0, then 3", 35, std::vector<int>(12, 1000), {}, -1, false, 3},
        {"even the top exceeds: 51", 35, std::vector<int>(12, 900000), {}, -1, false, 51},
        // Smoothed, the bits cross the target between sample QPs 20 and 26.
        {"falling steadily: the interpolated crossing", 35, falling, {}, -1, false, 24},
        {"one band holding a third: +3", 35, falling, {}, 3, false, 27},
        {"the last two bands empty: +3", 35, falling, {}, -1, true, 27},
        {"a low QP with sound statistics follows the replacement table (6 -> 8)",
         35,
         {2000000, 900000, 400000, 280000, 200000, 150000, 110000, 80000, 60000, 45000, 35000, 25000},
         {},
         -1,
         false,
         8},
        {"CABAC: bits alone", 8, {400000, 300000, 200000, 120000, 80000, 50000, 30000, 20000, 10000}, {}, -1, false, 17},
        {"CABAC: the bins reach their budget later",
         8,
         {400000, 300000, 200000, 120000, 80000, 50000, 30000, 20000, 10000},
         {900000, 800000, 600000, 400000, 300000, 200000, 140000, 100000, 50000},
         -1,
         false,
         31},
    };
    for (const QpCase& c : cases) {
        SCOPED_TRACE(c.name);
        PassBench bench(c.type, 1, cpu_feature_word());
        EXPECT_EQ(RunQp(bench, c), c.expected);
        // The statistics are consumed.
        const auto* bits = reinterpret_cast<const int32_t*>(bench.frame->workArea);
        const auto* bins = reinterpret_cast<const int32_t*>(bench.frame->cabacWorkArea);
        EXPECT_TRUE(std::all_of(bits, bits + kPass1StatEntries, [](int32_t v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(bins, bins + kPass1StatEntries, [](int32_t v) { return v == 0; }));
    }
}

}  // namespace
