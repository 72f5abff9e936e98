// Bin costs: the cost tables against the range arithmetic run on the decoder's tables, costs against
// the bits the coder really writes, the level and mb_qp_delta coders decoded back by the decoder's
// engine, and pass 1's estimate equal to pass 2's.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bitstream/bitstream.h"
#include "cabac/cabac_engine.h"
#include "syntax/bit_reader.h"

namespace {

// Doubles the range until it is at least 256 and returns how many doublings that took, which is
// the number of whole bits the bin cost. The range must not be zero, or the loop never ends. For
// example 100 becomes 400 after 2 shifts.
int Normalise(uint32_t* range) {
    int shifts = 0;
    while (*range < 256) *range <<= 1, ++shifts;
    return shifts;
}

// One bin on the decoder's tables: packed state (s << 1 | mps), range in and out.
uint32_t DecoderStep(uint32_t range, uint32_t bin, uint8_t* packed) {
    // The table has four columns per state, picked by bits 6 and 7 of the range. This holds only
    // for a range already normalised to 256..510, so callers run Normalise between steps; the
    // range returned here is not yet normalised.
    const uint32_t lps = RangeTabLps[((*packed >> 1) << 2) | ((range >> 6) & 3)];
    // Compare against the MPS before the state moves on, because the next line may flip it.
    const bool mps = bin == (*packed & 1u);
    *packed = mps ? NextStateMps[*packed] : NextStateLps[*packed];
    return mps ? range - lps : lps;
}

TEST(KelvarBinCosts, TablesFollowFromTheirDefinitions) {
    // Costs are in 1/512 bit relative to a range of 510, so 510 itself costs 0 and 256 costs 509,
    // just under one bit.
    for (int r = 256; r <= 510; ++r) EXPECT_EQ(mTbl[r - 256], std::lround(512.0 * std::log2(510.0 / r))) << r;
    EXPECT_EQ(mTbl[254], 0);
    // Indexes from 255 up stand for ranges above 510, which the coder does not reach; they must
    // read as zero.
    for (int k = 255; k < 262; ++k) EXPECT_EQ(mTbl[k], 0);
    for (uint32_t bin = 0; bin < 2; ++bin) {
        for (uint32_t mps = 0; mps < 2; ++mps) {
            for (uint32_t s = 0; s < 63; ++s) {
                uint8_t packed = static_cast<uint8_t>(s << 1 | mps);
                // Each entry assumes the bin starts at range 510. The whole cost is then shifts +
                // mTbl[range - 256] / 512, which equals log2(510 / range) for the range before
                // normalising.
                uint32_t range = DecoderStep(510, bin, &packed);
                const int shifts = Normalise(&range);
                // Four blocks of 63 states, with the bin varying faster than the MPS: bin 1, MPS
                // 0, state 20 is row 83.
                const uint16_t* e = table3_encode_symbols[bin * 63 + mps * 126 + s];
                EXPECT_EQ(e[0], shifts);
                EXPECT_EQ(e[1], mTbl[range - 256]);
                EXPECT_EQ(e[2], packed >> 1);
                EXPECT_EQ(e[3], packed & 1);
            }
            for (uint32_t s = 0; s < 63; ++s) {
                uint8_t packed = static_cast<uint8_t>(s << 1 | mps);
                uint32_t range = 510;
                int shifts = 0;
                // Row s * 13 + k holds the range and the accumulated shifts after k + 1 ones in a
                // single context, starting from 510. With MPS 1 the ones only push the state
                // upwards. With MPS 0 they are LPS bins that can flip the MPS on the way, so that
                // table also records the state and MPS reached.
                for (int k = 0; k < 13; ++k) {
                    range = DecoderStep(range, 1, &packed);
                    shifts += Normalise(&range);
                    if (mps) {
                        ASSERT_EQ(table_encode_symbols[s * 13 + k][0], range);
                        ASSERT_EQ(table_encode_symbols[s * 13 + k][1], shifts);
                    } else {
                        const uint16_t* e = table2_encode_symbols[s * 13 + k];
                        ASSERT_EQ(e[0], range) << s << " " << k;
                        ASSERT_EQ(e[1], shifts);
                        ASSERT_EQ(e[2], packed >> 1);
                        ASSERT_EQ(e[3], packed & 1);
                    }
                }
            }
        }
    }
}

// A bin coder writing into its own 1 MiB buffer. The coder is set up on the vector's raw pointer,
// so data must not be resized while it is in use.
struct Coder {
    Coder() : data(1 << 20, 0) {
        BitBuffer w{0, 0, 0, data.data()};
        InitCABACBitstream(&c, &w);
        InitEngine(&c);
    }
    // Closes the stream and returns its length in bytes. The terminating bin goes first, then the
    // arithmetic coder is finished and the remaining bits are flushed; the count is read only
    // after that. The tests read the terminating bin back as 1.
    int32_t Finish() {
        pass2_biari_encode_symbol_final1(&c);
        pass2_arienco_done_encoding(&c);
        flush(&c);
        return c.byte_count;
    }
    std::vector<uint8_t> data;
    BinCoder c{};
};

TEST(KelvarBinCosts, LevelSixteenAndCostsAgainstWrittenBits) {
    // Level 16: after the first bin, the 13-bin run, mTbl of its range, the suffix of 1 (3 bits).
    for (uint8_t mps = 0; mps < 2; ++mps) {
        uint8_t context[2] = {20, mps};
        BinCoder estimator{};
        estimator.shadow_range = 510;
        BinCost cost{};
        // Value 14 is 13 ones in the context plus an Exp-Golomb suffix of 1, coded 1 0 0, hence 3
        // extra bits and 16 bins.
        pass1_unary_exp_golomb_level_encode(&estimator, 14, context, &cost);
        const uint16_t range = mps ? table_encode_symbols[20 * 13 + 12][0] : table2_encode_symbols[20 * 13 + 12][0];
        const uint16_t shifts = mps ? table_encode_symbols[20 * 13 + 12][1] : table2_encode_symbols[20 * 13 + 12][1];
        EXPECT_EQ(cost.whole, shifts + 3);
        EXPECT_EQ(cost.fraction, mTbl[range - 256]);
        EXPECT_EQ(cost.bins, 16);
        // The range is carried exactly through the run, charged once as a fraction, then reset to
        // 510 for the next symbol.
        EXPECT_EQ(estimator.shadow_range, 510u);
    }

    // Long random walks: the estimate stays close to the bits written, and pass 1 equals pass 2.
    std::mt19937 rng(22106);
    for (int round = 0; round < 20; ++round) {
        Coder coder;
        BinCoder estimator{};
        estimator.shadow_range = 510;
        std::vector<uint8_t> coded(2 * 16), estimated;
        for (int i = 0; i < 16; ++i) coded[2 * i] = static_cast<uint8_t>(rng() % 63), coded[2 * i + 1] = rng() & 1;
        estimated = coded;
        // Coding changes the states, so the decoder needs this copy of the starting ones.
        const std::vector<uint8_t> initial = coded;
        BinCost pass2{}, pass1{};
        std::vector<std::pair<int, uint32_t>> events;  // (context, level value) or (-1, bin)
        for (int i = 0; i < 4000; ++i) {
            const int ctx = static_cast<int>(rng() % 16);
            if (rng() % 4 == 0) {
                // One value in five is drawn from 0..39 so that some reach 13 and need a suffix;
                // the others stay within 0..3.
                const uint32_t value = rng() % 5 == 0 ? rng() % 40 : rng() % 4;
                pass2_unary_exp_golomb_level_encode(&coder.c, value, &coded[2 * ctx], &pass2);
                pass1_unary_exp_golomb_level_encode(&estimator, value, &estimated[2 * ctx], &pass1);
                events.emplace_back(ctx, value);
            } else {
                const uint32_t bin = static_cast<int>(rng() % 100) < 20 + 3 * ctx ? 1u : 0u;
                pass2_biari_encode_symbol_with_estimation(&coder.c, bin, &coded[2 * ctx], &pass2);
                pass1_biari_encode_symbol_with_estimation(bin, &estimated[2 * ctx], &pass1);
                // Stored as -1 - ctx so that context 0 becomes -1 and cannot be confused with a
                // level event; the same expression recovers the context.
                events.emplace_back(-1 - ctx, bin);
            }
        }
        EXPECT_EQ(pass1.whole, pass2.whole);
        EXPECT_EQ(pass1.fraction, pass2.fraction);
        EXPECT_EQ(pass1.bins, pass2.bins);
        EXPECT_EQ(coded, estimated);
        const double estimate = pass2.whole + pass2.fraction / 512.0;
        const int32_t bytes = coder.Finish();
        // The estimate assumes range 510 before each symbol while the real range varies, and the
        // bytes include termination and padding, so 2 percent plus 24 bits is allowed.
        EXPECT_NEAR(estimate, 8.0 * bytes, 0.02 * estimate + 24) << round;

        // The coded bins decode back: decisions, level prefixes in one context, Exp-Golomb suffixes.
        std::vector<uint32_t> words((bytes + 3) / 4 + 1, 0);
        // Packs bytes into words with the first byte on top: byte 5 lands in word 1, shifted by
        // 16.
        for (int32_t i = 0; i < bytes; ++i) words[i / 4] |= static_cast<uint32_t>(coder.data[i]) << (24 - 8 * (i % 4));
        AvcuBitReader reader;
        InitBitReader(words.data(), static_cast<uint32_t>(bytes), &reader);
        AvcuCabacEngine d{};
        InitCabacDecodingEngine(&reader, &d);
        std::vector<uint8_t> states(16);
        for (int i = 0; i < 16; ++i) states[i] = static_cast<uint8_t>(initial[2 * i] << 1 | initial[2 * i + 1]);
        for (size_t i = 0; i < events.size(); ++i) {
            const auto [ctx, value] = events[i];
            if (ctx < 0) {
                ASSERT_EQ(DecodeDecisionCabac(&d, &states[-1 - ctx], &reader), value) << round << " event " << i;
                continue;
            }
            // A prefix below 13 ends with a zero bin, but 13 ones end without one, so the loop
            // must stop at 13 before reading another decision.
            uint32_t ones = 0;
            while (ones < 13 && DecodeDecisionCabac(&d, &states[ctx], &reader)) ++ones;
            uint32_t decoded = ones;
            if (ones == 13) {
                uint32_t suffix = 0;
                // Each leading one adds 1 << k and widens the tail. Value 17 has suffix 4, read as
                // 1 1 0 0 1: 1 + 2 from the ones, then 01 from the two tail bits.
                int k = 0;
                while (DecodeBypassCabac(&d, &reader)) suffix += 1u << k++;
                while (k-- > 0) suffix += DecodeBypassCabac(&d, &reader) << k;
                decoded += suffix;
            }
            ASSERT_EQ(decoded, value) << round << " event " << i;
        }
        // Reading the terminating bin correctly shows the decoder is still in step after all the
        // events.
        EXPECT_EQ(DecodeTerminateCabac(&d, &reader), 1u);
    }
}

TEST(KelvarBinCosts, DquantBinsAndContextInitialisation) {
    struct Case {
        int32_t delta, previous, answer;
        std::vector<uint32_t> bins;
        std::vector<int> contexts;
    };
    // The delta is mapped to a count of ones closed by a zero: 0 gives none, -1 gives two, 2 gives
    // three. The answer is the number of bins. The first bin uses context 60, or 61 when the
    // previous delta is nonzero, the second 62 and later ones 63.
    const Case cases[] = {
        {0, 0, 1, {0}, {60}},
        {0, 1, 1, {0}, {61}},
        {-1, 0, 3, {1, 1, 0}, {60, 62, 63}},
        {2, 1, 4, {1, 1, 1, 0}, {61, 62, 63, 63}},
    };
    for (const Case& c : cases) {
        Coder coder;
        // With m at 0 the QP has no effect: n of 41 gives state 22 and n of 63 gives state 0, both
        // with MPS 0.
        const int m[4] = {0, 0, 0, 0}, n[4] = {41, 63, 63, 63};
        for (int k = 0; k < 4; ++k) pass2_biari_init_context(coder.c.contexts[60 + k], m[k], n[k], 30);
        uint8_t packed[4];
        // Taken before the write below, which adapts the coder's contexts.
        for (int k = 0; k < 4; ++k) packed[k] = static_cast<uint8_t>(coder.c.contexts[60 + k][0] << 1 | coder.c.contexts[60 + k][1]);
        EXPECT_EQ(pass2_writeDquant_CABAC(&coder.c, c.delta, c.previous), c.answer);
        const int32_t bytes = coder.Finish();
        std::vector<uint32_t> words((bytes + 3) / 4 + 1, 0);
        for (int32_t i = 0; i < bytes; ++i) words[i / 4] |= static_cast<uint32_t>(coder.data[i]) << (24 - 8 * (i % 4));
        AvcuBitReader reader;
        InitBitReader(words.data(), static_cast<uint32_t>(bytes), &reader);
        AvcuCabacEngine d{};
        InitCabacDecodingEngine(&reader, &d);
        for (size_t k = 0; k < c.bins.size(); ++k)
            EXPECT_EQ(DecodeDecisionCabac(&d, &packed[c.contexts[k] - 60], &reader), c.bins[k]) << c.delta << " bin " << k;
        EXPECT_EQ(DecodeTerminateCabac(&d, &reader), 1u);
    }
    // The slice QP is clipped to 0..51: a 10-bit slice at QP -5 starts from the QP 0 states.
    for (int m : {-28, -6, 0, 13, 41}) {
        // Without the QP clip, m -28 and n 41 at QP -5 would give 8 + 41 = 49 instead of 41, and
        // so a different state.
        for (int n : {-10, 0, 41, 64, 126}) {
            uint8_t low[2], zero[2], high[2], top[2];
            pass2_biari_init_context(low, m, n, -5);
            pass2_biari_init_context(zero, m, n, 0);
            pass2_biari_init_context(high, m, n, 60);
            pass2_biari_init_context(top, m, n, 51);
            EXPECT_EQ(low[0], zero[0]);
            EXPECT_EQ(low[1], zero[1]);
            EXPECT_EQ(high[0], top[0]);
            EXPECT_EQ(high[1], top[1]);
        }
    }
    // A preCtxState up to 63 gives state 63 - preCtxState with MPS 0; a larger one gives
    // preCtxState - 64 with MPS 1.
    uint8_t pair[2];
    pass2_biari_init_context(pair, 0, 41, 26);  // preCtxState 41: state 22, MPS 0
    EXPECT_EQ(pair[0], 22);
    EXPECT_EQ(pair[1], 0);
    pass2_biari_init_context(pair, 20, 100, 40);  // 50 + 100 clipped to 126: state 62, MPS 1
    EXPECT_EQ(pair[0], 62);
    EXPECT_EQ(pair[1], 1);
}

}  // namespace
