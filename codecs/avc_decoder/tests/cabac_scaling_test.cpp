// Scaling and inverse transforms of CABAC residual blocks against the standard's formulas written
// out here: levels coded with the test encoder go through the decoder's residual routines, and
// the residual must equal the plain reference (scaling of 8.5.12.1, transforms of 8.5.12.2 and
// 8.5.13 in 64 bits, then (x + 32) >> 6 held to 16 bits). QP 0, the largest QP of 8 and 10 bits,
// both sides of the rounding branches, flat, weighted and the default matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "cabac/inverse_transforms.h"
#include "cabac/residual_cabac.h"
#include "cabac/residual_tables.h"
#include "cabac_round_trip.h"
#include "macroblock/macroblock.h"
#include "syntax/parameter_sets.h"

namespace {

using avc_test::CabacEncoder;

// Rows are qP % 6. Columns are position classes in the order Norm4x4 tests them: both coordinates
// even, both odd, mixed.
constexpr int kNorm4x4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// Rows are qP % 6, columns the six position classes in the order of the tests in Norm8x8.
constexpr int kNorm8x8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                                {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
// Maps a scan index to the raster position 4 * row + column: index 2 gives 4, which is row 1,
// column 0.
constexpr int kZigZag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

int Norm4x4(int m, int row, int column) {
    if (row % 2 == 0 && column % 2 == 0) return kNorm4x4[m][0];
    if (row % 2 == 1 && column % 2 == 1) return kNorm4x4[m][1];
    return kNorm4x4[m][2];
}

// The tests leave one class for the final return: one coordinate is 2 modulo 4 and the other is
// odd. Row 2, column 1 with m = 0 therefore gives 24.
int Norm8x8(int m, int row, int column) {
    if (row % 4 == 0 && column % 4 == 0) return kNorm8x8[m][0];
    if (row % 2 == 1 && column % 2 == 1) return kNorm8x8[m][1];
    if (row % 4 == 2 && column % 4 == 2) return kNorm8x8[m][2];
    if ((row % 4 == 0 && column % 2 == 1) || (row % 2 == 1 && column % 4 == 0)) return kNorm8x8[m][3];
    if ((row % 4 == 0 && column % 4 == 2) || (row % 4 == 2 && column % 4 == 0)) return kNorm8x8[m][4];
    return kNorm8x8[m][5];
}

int16_t Clip16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767)); }

// Conforming scaled coefficients stay far inside +-2^20; the decoder holds damaged ones there so
// that its 32-bit transform sums cannot overflow.
int64_t HoldCoefficient(int64_t value) { return std::clamp<int64_t>(value, -(int64_t{1} << 20), int64_t{1} << 20); }

// level x scale shifted by qP / 6 - `bits` (4 for 4x4 blocks, 6 for 8x8): left, or right with
// rounding while qP is below 6 x bits.
int64_t ScaledCoefficient(int64_t product, int qp, int bits) {
    // With bits = 4, qP 23 gives shift -1, so 1 is added before a right shift by 1; qP 24 gives 0
    // and must take the left branch, because the rounding term would otherwise shift by -1. At qP
    // 0 a level of 37 with scale 160 becomes (5920 + 8) >> 4 = 370. The hold comes after the
    // shift.
    const int shift = qp / 6 - bits;
    return HoldCoefficient(shift >= 0 ? product << shift : (product + (int64_t{1} << (-shift - 1))) >> -shift);
}

// 8.5.12.2 and 8.5.13 on raster blocks of n x n, then (x + 32) >> 6.
void ReferenceTransform(int n, const std::vector<int64_t>& d, std::vector<int16_t>* out) {
    // One-dimensional pass over n values. It reads `in` and writes `r` without working in place,
    // so the two must not overlap.
    auto one = [n](const int64_t* in, int64_t* r) {
        if (n == 4) {
            const int64_t e0 = in[0] + in[2], e1 = in[0] - in[2], e2 = (in[1] >> 1) - in[3], e3 = in[1] + (in[3] >> 1);
            r[0] = e0 + e3, r[1] = e1 + e2, r[2] = e1 - e2, r[3] = e0 - e3;
            return;
        }
        // The e terms combine inputs and the f terms combine e terms; the outputs then pair up as
        // sum and difference, r[k] with r[7 - k]. The >> 1 and >> 2 drop low bits, so regrouping
        // these expressions can change the result.
        const int64_t e0 = in[0] + in[4], e1 = -in[3] + in[5] - in[7] - (in[7] >> 1), e2 = in[0] - in[4];
        const int64_t e3 = in[1] + in[7] - in[3] - (in[3] >> 1), e4 = (in[2] >> 1) - in[6];
        const int64_t e5 = -in[1] + in[7] + in[5] + (in[5] >> 1), e6 = in[2] + (in[6] >> 1);
        const int64_t e7 = in[3] + in[5] + in[1] + (in[1] >> 1);
        const int64_t f0 = e0 + e6, f1 = e1 + (e7 >> 2), f2 = e2 + e4, f3 = e3 + (e5 >> 2), f4 = e2 - e4;
        const int64_t f5 = (e3 >> 2) - e5, f6 = e0 - e6, f7 = e7 - (e1 >> 2);
        r[0] = f0 + f7, r[1] = f2 + f5, r[2] = f4 + f3, r[3] = f6 + f1;
        r[4] = f6 - f1, r[5] = f4 - f3, r[6] = f2 - f5, r[7] = f0 - f7;
    };
    // Rows are transformed first and columns second. Because the shifts inside each pass truncate,
    // swapping the passes could change low bits and break the exact comparison.
    std::vector<int64_t> rows(static_cast<size_t>(n * n)), result(static_cast<size_t>(n * n));
    for (int i = 0; i < n; ++i) one(&d[static_cast<size_t>(n * i)], &rows[static_cast<size_t>(n * i)]);
    for (int j = 0; j < n; ++j) {
        int64_t column[8], r[8];
        for (int i = 0; i < n; ++i) column[i] = rows[static_cast<size_t>(n * i + j)];
        one(column, r);
        for (int i = 0; i < n; ++i) result[static_cast<size_t>(n * i + j)] = r[i];
    }
    out->resize(static_cast<size_t>(n * n));
    // Rounding happens once, after both passes, and the clip follows the shift, so a sum beyond 16
    // bits saturates instead of wrapping.
    for (size_t i = 0; i < result.size(); ++i) (*out)[i] = Clip16((result[i] + 32) >> 6);
}

// coeff_abs_level_minus1 and the sign of one level, with the running counts of 9.3.3.1.3.
void EncodeLevel(CabacEncoder& encoder, int abs_base, int max_gt1, int32_t level, int* gt1, int* eq1) {
    // The level must not be zero: the subtraction would give -1 and turn into a huge unsigned
    // value. EncodeBlock skips zero levels for this reason.
    const uint32_t minus1 = static_cast<uint32_t>(std::abs(level) - 1);
    // The first bin uses context 0 once a magnitude above 1 has been coded in the block. Until
    // then it uses 1 plus the number of ones so far, capped at 4.
    const int first = *gt1 != 0 ? 0 : std::min(4, 1 + *eq1);
    encoder.EncodeDecision(static_cast<size_t>(abs_base + first), minus1 > 0);
    if (minus1 > 0) {
        const size_t rest = static_cast<size_t>(abs_base + 5 + std::min(max_gt1, *gt1));
        // Unary prefix with bin 0 already written. For minus1 = 3, bins 1 and 2 are 1 and bin 3 is
        // the closing 0. From minus1 = 14 on, bins 1 to 13 are all 1 with no closing 0, which
        // tells the decoder that a suffix follows.
        for (uint32_t bin = 1; bin < 14 && bin <= minus1; ++bin) encoder.EncodeDecision(rest, bin < minus1 ? 1u : 0u);
        // The suffix carries what the 14 prefix ones do not: level 900 has minus1 = 899, so 885 is
        // written.
        if (minus1 >= 14) encoder.EncodeExpGolombBypass(minus1 - 14, 0);
    }
    encoder.EncodeBypass(level < 0 ? 1u : 0u);
    // The counts change only after the level is written, so they select contexts for the next
    // level and not for this one.
    if (minus1 == 0) {
        ++*eq1;
    } else {
        ++*gt1;
    }
}

// Significance map and levels of a block whose levels are given by scan index.
void EncodeBlock(CabacEncoder& encoder, int sig_base, int last_base, const uint8_t* sig_inc, const uint8_t* last_inc,
                 int abs_base, const std::vector<int32_t>& levels) {
    const int max = static_cast<int>(levels.size());
    // Finds the last nonzero level by searching down from the end. The block must hold at least
    // one, or the search would run below index 0.
    int last = max - 1;
    while (levels[static_cast<size_t>(last)] == 0) --last;
    // The final position gets no flags. If the loop ends without a last flag of 1, the decoder
    // infers that this position is significant: a 64-level block with just levels[63] set is
    // written as 63 zero significance flags and no last flag.
    for (int i = 0; i < max - 1; ++i) {
        const bool significant = levels[static_cast<size_t>(i)] != 0;
        encoder.EncodeDecision(static_cast<size_t>(sig_base + sig_inc[i]), significant);
        if (!significant) continue;
        encoder.EncodeDecision(static_cast<size_t>(last_base + last_inc[i]), i == last);
        if (i == last) break;
    }
    int gt1 = 0, eq1 = 0;
    // Levels go out from the highest scan index down, the order in which the decoder reads them.
    // The running counts, and so the contexts, depend on this order.
    for (int i = last; i >= 0; --i) {
        if (levels[static_cast<size_t>(i)] != 0) EncodeLevel(encoder, abs_base, 4, levels[static_cast<size_t>(i)], &gt1, &eq1);
    }
}

// A level list shorter than the block is padded with zeros by the tests.
struct ScalingCase {
    const char* name;
    int qp;             // QP'Y
    int matrix;         // Matrix
    std::vector<int32_t> levels;  // by scan index; empty: random
};

// The standard's default lists (Default_4x4_Intra, Default_8x8_Inter) in zig-zag order.
constexpr uint8_t kDefault4x4Intra[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
constexpr uint8_t kDefault8x8Inter[64] = {9,  13, 13, 15, 15, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21,
                                          21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 24, 24, 24, 24,
                                          24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27,
                                          27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// The case tables write these values as plain numbers, so renumbering them would silently change
// which matrix a case uses.
enum Matrix { kWeighted = 0, kFlat = 1, kDefault = 2 };

// Adds the scaling matrices to the round trip. Both sides start from pps_: the decoder through the
// level_scale_ table built from it, the reference by reading the lists directly.
class ScalingRoundTrip : public avc_test::CabacRoundTrip {
protected:
    // Weighted entries grow with row plus column and with the list number, so a wrong position or
    // list tends to show up as a mismatch. In 4x4 list 0, position 5 (row 1, column 1) gets 6 + 3
    // * 2 = 12.
    void Matrices(int matrix) {
        std::memset(&pps_, 0, sizeof(pps_));
        for (int list = 0; list < 6; ++list) {
            for (int p = 0; p < 16; ++p) pps_.ScalingList4x4[list][p] = static_cast<uint8_t>(matrix == kFlat ? 16 : 6 + 3 * (p / 4 + p % 4) + list);
        }
        for (int list = 0; list < 2; ++list) {
            for (int p = 0; p < 64; ++p) pps_.ScalingList8x8[list][p] = static_cast<uint8_t>(matrix == kFlat ? 16 : 6 + 2 * (p / 8 + p % 8) + list);
        }
        // The default case starts from the weighted lists and replaces just the two that the
        // reference reads: 4x4 list 0 and 8x8 list 1.
        if (matrix == kDefault) {
            for (int j = 0; j < 16; ++j) pps_.ScalingList4x4[0][kZigZag4x4[j]] = kDefault4x4Intra[j];
            for (int j = 0; j < 64; ++j) {
                // The scan table holds column-major positions while the lists are raster, hence
                // the transposition: value 8 means row 0, column 1, and lands at raster index 1.
                const int column_major = kAvcuScan8x8ZigZag[j];
                pps_.ScalingList8x8[1][8 * (column_major % 8) + column_major / 8] = kDefault8x8Inter[j];
            }
        }
        // Must follow the list setup, since the table is derived from the finished lists.
        BuildLevelScale(&pps_, level_scale_);
    }
    AvcuPicParamSet pps_;
};

// About one level in four is nonzero, with magnitude 1 to 300; 15 and above also exercise the
// Exp-Golomb suffix. The last level is forced to 2, so the block is never empty and its
// significance map runs to the end.
std::vector<int32_t> RandomLevels(std::mt19937* random, int count) {
    std::vector<int32_t> levels(static_cast<size_t>(count), 0);
    std::uniform_int_distribution<int> pick(0, 3), magnitude(1, 300), coin(0, 1);
    for (int32_t& level : levels) {
        if (pick(*random) == 0) level = magnitude(*random) * (coin(*random) ? -1 : 1);
    }
    levels[static_cast<size_t>(count - 1)] = 2;
    return levels;
}

// One intra 4x4 block (block 0 of a macroblock with only quadrant 0 coded; blocks 1-3 uncoded).
TEST_F(ScalingRoundTrip, Luma4x4BlocksMatchTheFormulas) {
    // The fixed seed makes a run repeatable. The generator is shared by the cases, so each random
    // case depends on the draws of those before it.
    std::mt19937 random(11);
    const std::vector<ScalingCase> cases = {
        {"qP 0, flat", 0, 1, {37, -5}},       {"qP 0, weighted", 0, 0, {}},       {"qP 23: last rounding", 23, 0, {}},
        {"qP 24: first shift", 24, 0, {}},    {"qP 51", 51, 1, {900, 0, -3}},     {"qP 63 (10 bits)", 63, 0, {}},
        {"qP 63, saturating", 63, 1, {3000, -3000, 3000}}, {"qP 5, weighted", 5, 0, {}},
        {"qP 17, default matrix", 17, 2, {}},  {"qP 40, default matrix", 40, 2, {}},
        {"qP 12, 10-bit levels beyond 16 bits", 12, 1, {40000, 0, -33000, 1}},
    };
    for (const ScalingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Matrices(c.matrix);
        std::vector<int32_t> levels = c.levels.empty() ? RandomLevels(&random, 16) : c.levels;
        levels.resize(16, 0);
        // Start, encoding, Read, decoding and Ended must run in this order: Read closes the code
        // with a terminate bin, which Ended then consumes.
        Start();
        // coded_block_flag of block 0 (intra, no neighbours: both terms 1), then blocks 1-3 not coded.
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCodedBlockFlag + 8 + 3), 1);
        // For 4x4 blocks the context increment of both flags is the scan index itself.
        static const uint8_t kIdentity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        EncodeBlock(*encoder_, kAvcuCtxFrameSignificant + 29, kAvcuCtxFrameLast + 29, kIdentity, kIdentity,
                    kAvcuCtxCoeffAbsLevel + 20, levels);
        // Increments of blocks 1, 2 and 3. Blocks 1 and 2 each have coded block 0 on one side and
        // an unavailable neighbour on the other, which counts as 1 in intra, giving 3. Block 3
        // lies between the uncoded blocks 1 and 2, giving 0.
        for (int increment : {3, 3, 0}) encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCodedBlockFlag + 8 + increment), 0);
        AvcuSliceContext* context = Read();
        AvcuMacroblock mb{};
        AvcuResidual residual{};
        mb.residual = &residual;
        mb.mb_type = 64;
        mb.mb_structure = 2;
        mb.CodedBlockPatternLuma = 1;
        params_.QpBdOffsetY = 12;
        int32_t damaged = 0;
        // The table has 16 entries for each qP % 6, and qP / 6 acts as a shift: qP 51 selects the
        // entries from 48 on and shifts left by 8 - 4 = 4.
        DecodeLumaResidual4x4Cabac(context, c.qp, level_scale_ + kAvcuLevelScale4x4Intra + 16 * (c.qp % 6), &mb, &damaged);
        EXPECT_EQ(damaged, 0);
        EXPECT_TRUE(Ended());
        EXPECT_EQ(mb.coded_mask_luma, 1u);
        std::vector<int64_t> d(16, 0);
        for (int j = 0; j < 16; ++j) {
            const int position = kZigZag4x4[j];
            const int row = position / 4, column = position % 4;
            const int64_t scale = int64_t{pps_.ScalingList4x4[0][position]} * Norm4x4(c.qp % 6, row, column);
            const int64_t level = levels[static_cast<size_t>(j)];
            // The hold matters for the 10-bit case: at qP 12, level 40000 with scale 160 gives
            // 6400000, shifted right by 2 to 1600000, and is held at 1048576.
            d[static_cast<size_t>(position)] = ScaledCoefficient(level * scale, c.qp, 4);
        }
        std::vector<int16_t> want;
        ReferenceTransform(4, d, &want);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(mb.residual->luma[i], want[static_cast<size_t>(i)]) << "sample " << i;
        // Here each 4x4 block takes 16 consecutive samples, so everything after block 0 must still
        // be zero.
        for (int i = 16; i < 256; ++i) ASSERT_EQ(mb.residual->luma[i], 0) << "sample " << i;
    }
}

// One inter 8x8 quadrant (quadrant 3: the residual lands in the lower right of the 16x16 area).
TEST_F(ScalingRoundTrip, Luma8x8BlocksMatchTheFormulas) {
    std::mt19937 random(5);
    const std::vector<ScalingCase> cases = {
        {"qP 0, flat", 0, 1, {37, -5, 0, 9}}, {"qP 0, weighted", 0, 0, {}},  {"qP 35: last rounding", 35, 0, {}},
        {"qP 36: first shift", 36, 0, {}},    {"qP 51", 51, 1, {}},          {"qP 63 (10 bits)", 63, 0, {}},
        {"only the last coefficient", 20, 0, {}}, {"qP 29, default matrix", 29, 2, {}}, {"qP 44, default matrix", 44, 2, {}},
    };
    for (const ScalingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Matrices(c.matrix);
        std::vector<int32_t> levels = c.levels.empty() ? RandomLevels(&random, 64) : c.levels;
        levels.resize(64, 0);
        // The random levels are drawn before being replaced, so this case still advances the
        // generator for the later ones.
        if (std::string(c.name) == "only the last coefficient") {
            std::fill(levels.begin(), levels.end(), 0);
            levels[63] = -17;
        }
        Start();
        // Unlike the 4x4 test, no coded_block_flag comes first: the bins start with the
        // significance map, as the pattern bit alone marks this block as coded.
        EncodeBlock(*encoder_, kAvcuCtxFrameSignificant8x8, kAvcuCtxFrameLast8x8, kAvcuSigCtxInc8x8Frame, kAvcuLastCtxInc8x8,
                    kAvcuCtxCoeffAbsLevel8x8, levels);
        AvcuSliceContext* context = Read();
        AvcuMacroblock mb{};
        AvcuResidual residual{};
        mb.residual = &residual;
        mb.mb_type = 20;
        mb.mb_structure = 2;
        mb.transform_size_8x8_flag = 1;
        mb.CodedBlockPatternLuma = 8;
        int32_t damaged = 0;
        DecodeLumaResidual8x8Cabac(context, c.qp, level_scale_ + kAvcuLevelScale8x8Inter + 64 * (c.qp % 6), &mb, &damaged);
        EXPECT_EQ(damaged, 0);
        EXPECT_TRUE(Ended());
        // Bits 12 to 15 stand for the four 4x4 blocks that the 8x8 block of quadrant 3 covers.
        EXPECT_EQ(mb.coded_mask_luma, 0xF000u);
        std::vector<int64_t> d(64, 0);
        for (int j = 0; j < 64; ++j) {
            const int column_major = kAvcuScan8x8ZigZag[j];
            // Turns the column-major scan position into row and column, so that d is raster like
            // the reference transform expects.
            const int row = column_major % 8, column = column_major / 8;
            const int64_t scale = int64_t{pps_.ScalingList8x8[1][8 * row + column]} * Norm8x8(c.qp % 6, row, column);
            const int64_t level = levels[static_cast<size_t>(j)];
            d[static_cast<size_t>(8 * row + column)] = ScaledCoefficient(level * scale, c.qp, 6);
        }
        std::vector<int16_t> want;
        ReferenceTransform(8, d, &want);
        for (int row = 0; row < 16; ++row) {
            for (int column = 0; column < 16; ++column) {
                // With an 8x8 transform the area is a 16-wide raster, so the block occupies rows
                // and columns 8 to 15 and the other samples must be zero.
                const int16_t expected = row >= 8 && column >= 8 ? want[static_cast<size_t>(8 * (row - 8) + column - 8)] : 0;
                ASSERT_EQ(mb.residual->luma[16 * row + column], expected) << "row " << row << " column " << column;
            }
        }
    }
}

// The plain 8x8 transform on random and saturating coefficient blocks (column-major input).
TEST(InverseTransform8x8, MatchesTheReferenceOnRandomAndSaturatingBlocks) {
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        // The second half of the rounds uses the full range to which scaled coefficients are held,
        // so sums can pass 16 bits and reach the clip.
        const int32_t range = round < 150 ? 4096 : (1 << 20);
        std::uniform_int_distribution<int32_t> value(-range, range);
        alignas(16) int32_t coeffs[64];
        std::vector<int64_t> d(64);
        for (int p = 0; p < 64; ++p) {
            coeffs[p] = value(random);
            // Transposes for the reference: coeffs[1] is row 1, column 0, which is d[8].
            d[static_cast<size_t>(8 * (p % 8) + p / 8)] = coeffs[p];
        }
        alignas(16) int16_t area[256] = {};
        // The output starts at row 8, column 0 of a 16-wide area, so the check below also depends
        // on the routine stepping 16 samples per row.
        InverseTransform8x8(coeffs, area + 8 * 16);
        std::vector<int16_t> want;
        ReferenceTransform(8, d, &want);
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                ASSERT_EQ(area[16 * (8 + row) + column], want[static_cast<size_t>(8 * row + column)]) << "round " << round;
            }
        }
    }
}

}  // namespace
