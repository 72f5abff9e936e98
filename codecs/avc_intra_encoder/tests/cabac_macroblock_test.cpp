// The CABAC macroblock writer's fallback edge: a macroblock whose residual is estimated at exactly
// 3532 bits stays coded, one at 3533 becomes I_PCM, adds 15 bins and leaves the coder as it was
// before the macroblock (but for the I_PCM layer); the estimate's fraction carries on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "bitstream/cabac_macroblock.h"
#include "coding_pass_bench.h"
#include "cpu/cpu.h"
#include "mb_setup.h"
#include "neighbour_samples.h"
#include "slice_coder.h"

namespace {

using kelvar_test::Content;
using kelvar_test::PassBench;

// The state a macroblock's writing touches, to run it and put everything back.
struct Snapshot {
    explicit Snapshot(EncSlice* s)
        : slice(s), engine(*s->engine), record(*Record(s)), bins(*s->bin_counter), delta(s->mb_qp_delta),
          previousDelta(s->prev_qp_delta), remainder(s->cost_remainder), previousQp(s->prev_qp) {
        std::memcpy(cache, s->block_cache, 80);
    }
    void Restore() const {
        *slice->engine = engine;
        *Record(slice) = record;
        *slice->bin_counter = bins;
        slice->mb_qp_delta = delta;
        slice->prev_qp_delta = previousDelta;
        slice->cost_remainder = remainder;
        slice->prev_qp = previousQp;
        std::memcpy(slice->block_cache, cache, 80);
    }
    static MacroblockInfo* Record(EncSlice* s) { return reinterpret_cast<MacroblockInfo*>(s->mbInfo) + s->mb_addr; }
    EncSlice* slice;
    BinCoder engine;
    MacroblockInfo record;
    int32_t bins, delta, previousDelta, remainder, previousQp;
    int8_t cache[80];
};

// The residual estimate (whole bits, fraction) of the current levels.
BinCost Estimate(EncSlice* s) {
    const Snapshot before(s);
    BinCost tally{0, 0, 0};
    pass2_writeMBLayer_CABAC(s, 0, &tally);
    before.Restore();
    return tally;
}

int32_t Bits(const BinCost& c) { return c.whole + c.fraction / 512; }

TEST(KelvarCabacMacroblock, EstimateEdgeAndFallback) {
    PassBench bench(8, 1, cpu_feature_word());
    bench.Draw([](int32_t, int32_t) { return Content::kGradient; }, 1);
    bench.Plan(2, 0, [](int32_t) { return 0; });
    EncSlice* s = bench.slices[0];
    s->qp = 20;
    pass2_init_slice(s, 0, 0);
    pass2_set_MB_parameters_NOMBAFF(s, 0, 0, 0, 3);
    pass2_start_macroblock_qp(s);
    pass2_GetOrigAndNeighbour(s);
    LoadNeighbour_NoMBAFF(s);
    s->kernels.pass2_encode_one_macroblock(s, 20);

    // Luma levels in a fixed random order; more of them cost more. Near the count where the
    // estimate passes the edge, the magnitude of the last one moves it a bin at a time.
    std::mt19937 rng(3);
    std::vector<int> order(256);
    for (int i = 0; i < 256; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int16_t> values(256);
    for (int16_t& v : values) v = static_cast<int16_t>((rng() % 2 ? 1 : -1) * (20 + rng() % 200));
    auto setLevels = [&](int count, int lastMagnitude) {
        std::memset(&s->levels, 0, sizeof(s->levels));
        for (int i = 0; i < count; ++i) s->levels.luma_levels[order[i]] = values[i];
        s->levels.luma_levels[order[count - 1]] = static_cast<int16_t>(lastMagnitude);
    };
    int crossing = 1;
    for (; crossing <= 256; ++crossing) {
        setLevels(crossing, values[crossing - 1]);
        if (Bits(Estimate(s)) >= 3532) break;
    }
    ASSERT_LE(crossing, 256);
    // Each level moves the estimate by several bits: try the levels not yet placed, at a few
    // magnitudes, as the last one until the estimate lands on the edge.
    BinCost cost{};
    bool found = false;
    for (int count = crossing; count >= crossing - 1 && !found; --count) {
        for (int j = count - 1; j < 256 && !found; ++j) {
            std::swap(order[count - 1], order[j]);
            for (int m : {1, 2, 3, 5, 9, 17, 40, 100}) {
                setLevels(count, m);
                cost = Estimate(s);
                found = Bits(cost) == 3532;
                if (found) break;
            }
            if (!found) std::swap(order[count - 1], order[j]);
        }
    }
    ASSERT_TRUE(found) << "no macroblock at the edge";

    // Exactly at the edge: coded.
    const Snapshot before(s);
    pass2_write_one_macroblock_CABAC(s, 0);
    EXPECT_EQ(Snapshot::Record(s)->mb_type, kMbTypeINxN);
    EXPECT_EQ(s->cost_remainder, cost.fraction % 512);
    EXPECT_GT(*s->bin_counter, 15);

    // A remainder carried in from earlier macroblocks lifts it to 3533: I_PCM, 15 bins, and the
    // coder's contexts as they were before the macroblock.
    before.Restore();
    s->cost_remainder = 512 - cost.fraction % 512;
    pass2_write_one_macroblock_CABAC(s, 0);
    const MacroblockInfo& pcm = *Snapshot::Record(s);
    EXPECT_EQ(pcm.mb_type, kMbTypeIPcm);
    EXPECT_EQ(*s->bin_counter, before.bins + 15);
    EXPECT_EQ(pcm.cbp, 0);
    EXPECT_EQ(pcm.qp, before.previousQp);
    EXPECT_EQ(std::vector<int8_t>(pcm.pass2_modes, pcm.pass2_modes + 4), std::vector<int8_t>(4, 2));
    EXPECT_EQ(std::vector<int8_t>(pcm.block_counts, pcm.block_counts + 14), std::vector<int8_t>(14, 1));
    EXPECT_EQ(s->cost_remainder, 0);
    // Only the mb_type contexts moved (its prefix bin); every other context is as before.
    int moved = 0;
    for (int ctx = 0; ctx < 1024; ++ctx)
        moved += std::memcmp(s->engine->contexts[ctx], before.engine.contexts[ctx], 2) != 0;
    EXPECT_LE(moved, 1);
    // The coder restarted after the samples: its next output bit is suppressed again.
    EXPECT_EQ(s->engine->first_bit, 1);
    EXPECT_EQ(s->engine->range, 510u);
    EXPECT_EQ(s->engine->free_bits % 8, 0);  // the samples end on a byte boundary
}

}  // namespace
