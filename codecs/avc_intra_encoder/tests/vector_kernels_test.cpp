// Every vector build of the transform, quantisation and intra prediction kernels against the plain
// forms, checkasm-style: each member runs beside its plain form on copies of the same buffers
// (full-range random input, worst-case patterns, every slot, per and chroma format, unaligned
// addresses) and the whole buffers must come back equal, so a write outside the block shows as a
// changed guard value. Seeds are fixed per member; VESK_TEST_SEED replaces the base seed, and every
// failure names the seed. The plain forms themselves are pinned to the decoder in transform_test.cpp
// and intra_predict_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "enc_records.h"
#include "kernels/kernel_builds.h"
#include "kernels/quant_offsets.h"

namespace {

// Samples in the 16-bit picture buffers are at most 1023, so a stray sample can never equal
// 0x9999. Buffers of int16_t hold it as -26215.
constexpr uint16_t kGuard16 = 0x9999;
constexpr uint8_t kGuard8 = 0x99;

// Base 0 lets the variable be decimal, octal or 0x hex. Unset or empty gives the default, and text
// that is no number gives seed 0.
uint32_t BaseSeed() {
    const char* text = std::getenv("VESK_TEST_SEED");
    return text != nullptr && *text != '\0' ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : 0x5EED60u;
}

// Mixing in the hash of the name gives each member a stream of its own, so extra draws in one test
// leave the others' inputs alone. The seed handed back is the mixed one, not the base. As
// std::hash differs between standard libraries, the same base can give other inputs elsewhere.
std::mt19937 GeneratorFor(const std::string& member, uint32_t* seed) {
    *seed = BaseSeed() ^ static_cast<uint32_t>(std::hash<std::string>()(member));
    return std::mt19937(*seed);
}

// Entry 0 is the plain build, the reference, so the search starts at 1. A build qualifies only if
// all its required feature bits are in the processor's word, as one missing bit could mean an
// illegal instruction. The pointers refer to the table itself, which must outlive the tests.
std::vector<const KelvarKernelBuild*> VectorBuildsThisProcessorRuns() {
    int count = 0;
    const KelvarKernelBuild* builds = KelvarKernelBuilds(&count);
    const unsigned word = cpu_feature_word();
    std::vector<const KelvarKernelBuild*> usable;
    for (int i = 1; i < count; ++i) {
        if ((builds[i].required & word) == builds[i].required) usable.push_back(&builds[i]);
    }
    return usable;
}

const KelvarKernelBuild& Plain() {
    int count = 0;
    return KelvarKernelBuilds(&count)[0];
}

// One class's quantisation tables per chroma format: class 50 1080i (4:2:0), class 100 1080i (4:2:2).
const EncInfo& Info(bool is422) {
    // Filled once on first use and not changed afterwards, so the references handed out stay valid
    // for the whole run.
    static const std::vector<EncInfo> infos = [] {
        std::vector<EncInfo> i(2);
        kelvar::FillEncInfo(1, &i[0]);
        kelvar::FillEncInfo(33, &i[1]);
        return i;
    }();
    return infos[is422 ? 1 : 0];
}

// Each test runs once per usable build and sets build_ beside plain_. A test must call Rng first,
// since that stores the seed which Where prints; until then seed_ is 0.
class VectorKernels : public testing::TestWithParam<const KelvarKernelBuild*> {
protected:
    const KelvarKernelBuild& plain_ = Plain();
    const KelvarKernelBuild& build_ = *GetParam();

    std::mt19937 Rng(const char* member) { return GeneratorFor(std::string(build_.name) + "." + member, &seed_); }
    std::string Where(const std::string& what) const {
        return std::string(build_.name) + " " + what + " (seed " + std::to_string(seed_) + ")";
    }

    uint32_t seed_ = 0;
};

// Samples for a residual: random, alternating extremes, one side at the maximum, or equal.
// The two buffers may differ in size (pitches); both are filled to their own length.
template <typename T>
void FillPair(std::mt19937& rng, int pattern, T max, std::vector<T>& source, std::vector<T>& prediction) {
    // Both buffers are stretched to the longer length so that each index draws source and
    // prediction together, then cut back. The pairing is by index and not by picture position, so
    // complementary or equal samples line up within a block only if both buffers have the same
    // pitch.
    const size_t sourceSize = source.size(), predictionSize = prediction.size();
    source.resize(std::max(sourceSize, predictionSize));
    prediction.resize(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        T s = static_cast<T>(rng() % (max + 1)), p = static_cast<T>(rng() % (max + 1));
        if (pattern == 1) s = (rng() & 1) ? max : 0, p = static_cast<T>(max - s);
        if (pattern == 2) s = max, p = 0;
        if (pattern == 3) s = 0, p = max;
        if (pattern == 4) s = p;
        source[i] = s;
        prediction[i] = p;
    }
    source.resize(sourceSize);
    prediction.resize(predictionSize);
}

TEST_P(VectorKernels, AnalysisLumaTransformAndQuantisation) {
    std::mt19937 rng = Rng("pass1_luma");
    for (int round = 0; round < 600; ++round) {
        const int offset = round % 3;  // unaligned sources
        std::vector<uint8_t> source(32 * 16 + 3), prediction(16 * 16 + 3);
        FillPair<uint8_t>(rng, round % 5, 255, source, prediction);
        // One guard lies before the 256 levels and seven behind them. Starting at element 1 also
        // keeps the output address from being 16-byte aligned.
        std::vector<int16_t> a(4 * 64 + 8, static_cast<int16_t>(kGuard16)), b = a;
        plain_.pass1_sub8x8_dct(a.data() + 1, source.data() + offset, prediction.data() + offset);
        build_.pass1_sub8x8_dct(b.data() + 1, source.data() + offset, prediction.data() + offset);
        ASSERT_EQ(a, b) << Where("pass1_sub8x8_dct round " + std::to_string(round));

        const bool is422 = round & 1;
        const int per = round % 11, m = static_cast<int>(rng() % 6);
        const int32_t* factors = &Info(is422).lumaQuant[m][0][0];
        const int32_t* offsets = (round & 2 ? Y_LevelOffset_i : Y_LevelOffset_p)[per];
        if (round % 7 == 0) {
            // k runs from 1 to 256, which replaces the levels and spares the guards. -32768 is set
            // by hand because its magnitude does not fit in int16_t, an edge case for a vector
            // absolute value.
            for (size_t k = 1; k < a.size() - 7; ++k) a[k] = b[k] = static_cast<int16_t>(rng());  // any 16-bit value
            a[1] = b[1] = -32768;
        }
        plain_.pass1_quant_8x8(a.data() + 1, per, factors, offsets);
        build_.pass1_quant_8x8(b.data() + 1, per, factors, offsets);
        ASSERT_EQ(a, b) << Where("pass1_quant_8x8 per " + std::to_string(per));
    }
}

TEST_P(VectorKernels, AnalysisChromaTransformAndQuantisation) {
    std::mt19937 rng = Rng("pass1_chroma");
    for (int round = 0; round < 600; ++round) {
        const bool is422 = round & 1;
        // per stops at 9 here, not 10 as for luma, because the chroma offset tables have ten rows.
        const int rows = is422 ? 32 : 16, blocks = is422 ? 16 : 8, per = round % 10, m = static_cast<int>(rng() % 6);
        std::vector<uint8_t> source(8 * rows + 1), prediction(8 * rows + 1);
        FillPair<uint8_t>(rng, round % 5, 255, source, prediction);
        const int32_t* factors = &Info(is422).chromaQuant[m][0][0];
        const int32_t* offsets = C_LevelOffset_p[per];
        std::vector<int16_t> la(16 * blocks + 4, static_cast<int16_t>(kGuard16)), lb = la, da(blocks + 4, 7), db = da;
        plain_.pass1_sub4x4_dct_and_quant(la.data(), source.data() + 1, prediction.data() + 1, da.data(), per, factors,
                                          offsets, is422);
        build_.pass1_sub4x4_dct_and_quant(lb.data(), source.data() + 1, prediction.data() + 1, db.data(), per, factors,
                                          offsets, is422);
        ASSERT_EQ(la, lb) << Where("pass1_sub4x4_dct_and_quant levels, per " + std::to_string(per));
        ASSERT_EQ(da, db) << Where("pass1_sub4x4_dct_and_quant DC");

        // DC levels, at per + 1 for the 4:2:2 DC as the coder picks it; extremes of 16 x 255 as well.
        if (round % 4 == 0)
            for (int b = 0; b < blocks; ++b) da[b] = db[b] = static_cast<int16_t>((rng() & 1) ? 4080 : -4080);
        // At per 9 the 4:2:2 step would ask for row 10, so the index is held at 9, the last row.
        const int dcPer = std::min(per + (is422 ? 1 : 0), 9);
        const int32_t factor = Info(is422).chromaQuant[m][0][0], offset = C_LevelOffset_p[dcPer][0];
        (is422 ? plain_.pass1_DCTransAndQuant422 : plain_.pass1_DCTransAndQuant420)(da.data(), dcPer, factor, offset);
        (is422 ? build_.pass1_DCTransAndQuant422 : build_.pass1_DCTransAndQuant420)(db.data(), dcPer, factor, offset);
        ASSERT_EQ(da, db) << Where(std::string("pass1_DCTransAndQuant") + (is422 ? "422" : "420"));
    }
}

TEST_P(VectorKernels, CodingChromaTransformQuantisationAndReconstruction) {
    std::mt19937 rng = Rng("pass2_chroma");
    for (int round = 0; round < 800; ++round) {
        const bool is422 = round & 1;
        const int rows = is422 ? 32 : 16, blocks = is422 ? 16 : 8;
        std::vector<uint16_t> source(8 * rows + 1), prediction(8 * rows + 1);
        FillPair<uint16_t>(rng, round % 5, 1023, source, prediction);
        std::vector<int32_t> ca(16 * blocks + 4, kGuard16), cb = ca, da(blocks + 4, kGuard16), db = da;
        plain_.pass2_sub4x4_dct(ca.data(), source.data() + 1, prediction.data() + 1, da.data(), is422);
        build_.pass2_sub4x4_dct(cb.data(), source.data() + 1, prediction.data() + 1, db.data(), is422);
        ASSERT_EQ(ca, cb) << Where("pass2_sub4x4_dct round " + std::to_string(round));
        ASSERT_EQ(da, db) << Where("pass2_sub4x4_dct DC");

        // Table index QPc + 12 for QPc -12..39 and the DC's own (QPc + 15 for 4:2:2), class tables
        // and offsets.
        const bool saturate = round % 10 == 9;
        // An index of at most 51 gives per 8, and the 4:2:2 DC, three steps up, at most 54 / 6 =
        // 9, the last row of chroma offsets. Saturating rounds take index 0, where quantisation is
        // finest and levels are largest.
        const int qp = saturate ? 0 : static_cast<int>(rng() % 52), per = qp / 6, m = qp % 6;
        const int dcQp = qp + (is422 ? 3 : 0), dcPer = dcQp / 6, dcM = dcQp % 6;
        const int32_t* matrix = &Info(is422).chromaQuant[m][0][0];
        const int32_t* acOffsets = C_LevelOffset_p[per];
        // Every tenth round: coefficients as large as +-1023 residuals give, with factors and offsets
        // that drive the levels past 32767, where they stop.
        int32_t saturating[32], bigOffsets[16];
        // Laid out like a real chroma table: 16 forward factors, then 16 dequantisers.
        for (int k = 0; k < 16; ++k) saturating[k] = 32767, saturating[16 + k] = 16, bigOffsets[k] = 1 << 28;
        if (saturate) {
            matrix = saturating, acOffsets = bigOffsets;
            // 36828 is 36 x 1023, the largest 4x4 coefficient a 10-bit residual can give, with
            // weights adding up to 6 in each direction. 36828 x 32767 + 2^28 = 1475178532 stays
            // below 2^31. Only the blocks' own entries are set, so the guards keep their value.
            for (size_t k = 0; k < 16 * static_cast<size_t>(blocks); ++k) ca[k] = cb[k] = (rng() & 1) ? 36828 : -36828;
        }
        std::vector<int16_t> la(16 * blocks + 4, static_cast<int16_t>(kGuard16)), lb = la, dla(20, 3), dlb = dla;
        plain_.pass2_quant_and_dequant_4x4(ca.data(), la.data(), per, matrix, acOffsets, is422);
        build_.pass2_quant_and_dequant_4x4(cb.data(), lb.data(), per, matrix, acOffsets, is422);
        if (saturate) {
            // Confirms that the limit is really reached; otherwise two equal sets of smaller
            // levels would pass just as well.
            EXPECT_TRUE(std::count(la.begin(), la.end(), 32767) + std::count(la.begin(), la.end(), -32767) > 0);
        }
        ASSERT_EQ(la, lb) << Where("pass2_quant_and_dequant_4x4 levels, QP index " + std::to_string(qp));
        ASSERT_EQ(ca, cb) << Where("pass2_quant_and_dequant_4x4 dequantised");

        // In 4:2:2 the DC's m differs from the AC's, so factor and dequantiser come from another
        // row of the table. The offset is doubled, as the DC kernels of this pass expect.
        const int32_t factor = saturate ? 32767 : Info(is422).chromaQuant[dcM][0][0];
        const int32_t dequant = saturate ? 16 : Info(is422).chromaQuant[dcM][1][0];
        const int32_t offset = saturate ? 1 << 30 : 2 * C_LevelOffset_p[dcPer][0];
        (is422 ? plain_.pass2_DCTransAndQuant422 : plain_.pass2_DCTransAndQuant420)(da.data(), dla.data(), dcPer, factor,
                                                                                  dequant, offset);
        (is422 ? build_.pass2_DCTransAndQuant422 : build_.pass2_DCTransAndQuant420)(db.data(), dlb.data(), dcPer, factor,
                                                                                  dequant, offset);
        ASSERT_EQ(dla, dlb) << Where("pass2_DCTransAndQuant levels, DC QP index " + std::to_string(dcQp));
        ASSERT_EQ(da, db) << Where("pass2_DCTransAndQuant dequantised");

        // The samples start at element 1, with one guard before them and eight behind. Unless
        // replaced below, ca and da hold the dequantised values that the quantisers left in place,
        // so this stage continues from the earlier ones.
        std::vector<uint16_t> ra(8 * rows + 9, kGuard16);
        std::copy(prediction.begin(), prediction.end() - 1, ra.begin() + 1);
        std::vector<uint16_t> rb = ra;
        if (round % 6 == 0) {  // large dequantised values, clipping at both ends
            for (size_t k = 0; k < 16 * static_cast<size_t>(blocks); ++k)
                ca[k] = cb[k] = static_cast<int32_t>(rng() % (1 << 21)) - (1 << 20);
        }
        plain_.pass2_add4x4_idct(ra.data() + 1, ca.data(), da.data(), is422);
        build_.pass2_add4x4_idct(rb.data() + 1, cb.data(), db.data(), is422);
        ASSERT_EQ(ra, rb) << Where("pass2_add4x4_idct");
    }
}

// A valid reference line: entries 5-7 equal, 32 equal to 31; random, extreme or flat.
std::vector<uint16_t> RandomLine(std::mt19937& rng, int round, int max) {
    std::vector<uint16_t> e(kLumaEdgeEntries, 0);
    // Entries 0 to 4 stay zero. The ties between entries are set after the loop, because each
    // entry is drawn on its own.
    for (int k = 5; k < kLumaEdgeEntries; ++k) {
        e[k] = static_cast<uint16_t>(round % 5 == 0 ? (rng() & 1) * max : rng() % (max + 1));
        if (round % 5 == 1) e[k] = static_cast<uint16_t>(max);
    }
    e[5] = e[6] = e[7];
    e[32] = e[31];
    return e;
}

TEST_P(VectorKernels, LumaPredictorsInEverySlot) {
    std::mt19937 rng = Rng("luma_predictors");
    for (int round = 0; round < 300; ++round) {
        for (int slot = 0; slot < 12; ++slot) {
            const std::vector<uint16_t> line10 = RandomLine(rng, round, 1023);
            // With pitch 32, ten rows and the block at row 1, column 1, guards surround it on all
            // four sides, so a store wider than eight samples or a ninth row shows up. The 8-bit
            // buffer below does the same with pitch 16, hence its 17.
            std::vector<uint16_t> a(32 * 10, kGuard16), b = a;
            plain_.pass2_predict_8x8[slot](a.data() + 33, line10.data());
            build_.pass2_predict_8x8[slot](b.data() + 33, line10.data());
            ASSERT_EQ(a, b) << Where("pass2 slot " + std::to_string(slot) + " round " + std::to_string(round));

            // The 8-bit predictors also read a 16-bit reference line, only with values up to 255.
            const std::vector<uint16_t> line8 = RandomLine(rng, round, 255);
            std::vector<uint8_t> c(16 * 10, kGuard8), d = c;
            plain_.pass1_predict_8x8_8bit[slot](c.data() + 17, line8.data());
            build_.pass1_predict_8x8_8bit[slot](d.data() + 17, line8.data());
            ASSERT_EQ(c, d) << Where("pass1 8-bit slot " + std::to_string(slot) + " round " + std::to_string(round));
        }
    }
}

// The entry: filtering and slot choice for every permitted (mode, flags) pair, through a slice
// context whose table this build filled.
TEST_P(VectorKernels, LumaEntryFiltersAndPicksTheSlot) {
    std::mt19937 rng = Rng("luma_entry");
    EncSlice slice{};
    // The feature word is cut down to what this build requires, so the table gets this build's
    // functions even if the processor could run a later one. The next check confirms it for one
    // slot.
    kelvar::FillKernelTable(&slice, 1, build_.required | CPU_FEATURE_GENERIC);
    ASSERT_EQ(slice.kernels.pass2_predict_8x8[5], build_.pass2_predict_8x8[5]);
    int compared = 0;
    for (int round = 0; round < 60; ++round) {
        for (int flags = 0; flags < 16; ++flags) {
            std::vector<uint16_t> area(32 * 9 + 8);
            for (auto& s : area) s = static_cast<uint16_t>(round % 6 == 0 ? (rng() & 1) * 1023 : rng() % 1024);
            uint16_t ea[kLumaEdgeEntries], eb[kLumaEdgeEntries];
            plain_.filter_luma_edge(area.data() + 33, flags, ea);
            build_.filter_luma_edge(area.data() + 33, flags, eb);
            // The plain filter's entries 0 to 4 are set to zero because the array starts
            // uninitialised. The build's are left as they are, so it must write zeros there
            // itself.
            std::fill(ea, ea + 5, 0);
            ASSERT_EQ(std::vector<uint16_t>(ea, ea + kLumaEdgeEntries), std::vector<uint16_t>(eb, eb + kLumaEdgeEntries))
                << Where("filter, flags " + std::to_string(flags));
            for (int mode = 0; mode < 9; ++mode) {
                // Modes 0, 3 and 7 need the row above, 1 and 8 the left column, 4 to 6 both and
                // the corner, and mode 2 nothing. Over 16 flag words that makes 3 x 8 + 2 x 8 + 3
                // x 2 + 16 = 62 pairs.
                const bool above = flags & kLumaAbove, left = flags & kLumaLeft, corner = flags & kLumaTopLeft;
                if ((mode == 0 || mode == 3 || mode == 7) && !above) continue;
                if ((mode == 1 || mode == 8) && !left) continue;
                if (mode >= 4 && mode <= 6 && !(above && left && corner)) continue;
                std::vector<uint16_t> a = area, b = area;
                pass2_intrapred_luma8x8_C(a.data() + 33, mode, flags);
                // The build's entry finds its predictor through the slice's kernel table, while
                // the plain entry needs no slice. Each works on its own copy of area, which holds
                // the neighbours as well as the block.
                build_.pass2_intrapred_luma8x8(&slice, b.data() + 33, mode, flags);
                ASSERT_EQ(a, b) << Where("entry mode " + std::to_string(mode) + " flags " + std::to_string(flags));
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 60 * 62);  // 16 flag words, 62 permitted (mode, flags) pairs
}

TEST_P(VectorKernels, ChromaPredictorsInEverySlotAndFormat) {
    std::mt19937 rng = Rng("chroma_predictors");
    for (int round = 0; round < 300; ++round) {
        for (bool is422 : {false, true}) {
            const int h = is422 ? 16 : 8;
            for (int slot = 0; slot < 7; ++slot) {
                // One array serves both edges, starting at elements 1 and 33, so neither is
                // aligned for vector loads.
                std::vector<uint16_t> edges(64);
                for (auto& s : edges) {
                    s = static_cast<uint16_t>(round % 5 == 0 ? (rng() & 1) * 1023 : rng() % 1024);
                    if (round % 5 == 1) s = 1023;
                }
                // Eight guards lie on each side of the 16 * h predicted samples, which are 128 for
                // 4:2:0 and 256 for 4:2:2.
                std::vector<uint16_t> a(16 * h + 16, kGuard16), b = a;
                const ChromaPredictFn* p = is422 ? plain_.pass2_predict_c422 : plain_.pass2_predict_c420;
                const ChromaPredictFn* v = is422 ? build_.pass2_predict_c422 : build_.pass2_predict_c420;
                p[slot](a.data() + 8, edges.data() + 1, edges.data() + 33);
                v[slot](b.data() + 8, edges.data() + 1, edges.data() + 33);
                ASSERT_EQ(a, b) << Where(std::string(is422 ? "4:2:2" : "4:2:0") + " slot " + std::to_string(slot));
            }
        }
    }
}

// GoogleTest wants these names unique and made of letters, digits and underscores, so the names in
// the build table have to keep to that.
std::string BuildName(const testing::TestParamInfo<const KelvarKernelBuild*>& info) { return info.param->name; }

// The list of builds is made when tests are registered, so a build this processor cannot run has
// no test at all instead of a skipped one.
INSTANTIATE_TEST_SUITE_P(Builds, VectorKernels, testing::ValuesIn(VectorBuildsThisProcessorRuns()), BuildName);

}  // namespace
