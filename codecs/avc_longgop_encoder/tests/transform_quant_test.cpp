// Residual kernels: what the quantiser and dequantiser leave in the picture equals what the AVC
// decoder rebuilds from the same levels (its own scaling, inverse transforms and scans) for 4x4, 8x8
// and both chroma formats over the whole QP' range; the scan tables against the decoder's; low-QP
// round trips close to the source; the SSE2 steps against their plain forms; quantiser truncation
// and saturation; the activity class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "cabac/coefficient_scaling.h"
#include "cabac/inverse_transforms.h"
#include "cabac/residual_cabac.h"
#include "cabac/residual_tables.h"
#include "kernels/transform_quant.h"
#include "quant_factors.h"

namespace {

using longg::kTransformKernelsC;
using longg::kTransformKernelsSse2;

// Forward and inverse factors of one QP' % 6, raster, with scaling-matrix weights (16: flat).
struct Tables4x4 {
    // Holds one remainder only; the quotient QP' / 6 travels separately as a call argument. QP'
    // 29, for instance, uses tables built for remainder 5 and a quotient of 4.
    int32_t forward[16];
    int32_t inverse[16];
};
struct Tables8x8 {
    int32_t forward[64];
    int32_t inverse[64];
};

// With `flat` set no weight is drawn, so the generator does not advance; otherwise it advances by
// one draw per coefficient in raster order. Changing either alters all later random data of the
// calling test.
Tables4x4 Make4x4(int mod6, std::mt19937& rng, bool flat) {
    Tables4x4 t{};
    std::uniform_int_distribution<int> weight(4, 255);
    for (int v = 0; v < 4; ++v) {
        for (int u = 0; u < 4; ++u) {
            const int c = kelvar::Class4x4(v, u);
            const int w = flat ? 16 : weight(rng);
            // The same weight divides the forward factor and multiplies the inverse one, so their
            // product stays about constant: w = 32 halves the first and doubles the second. The
            // multiplication comes before the integer division to keep precision, and the lower
            // bound of 4 limits the forward factor to four times its table value.
            t.forward[4 * v + u] = kelvar::kForward4x4[mod6][c] * 16 / w;
            t.inverse[4 * v + u] = kelvar::kNorm4x4[mod6][c] * w;
        }
    }
    return t;
}

Tables8x8 Make8x8(int mod6, std::mt19937& rng, bool flat) {
    Tables8x8 t{};
    std::uniform_int_distribution<int> weight(4, 255);
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            const int c = kelvar::Class8x8(v, u);
            const int w = flat ? 16 : weight(rng);
            t.forward[8 * v + u] = kelvar::kForward8x8[mod6][c] * 16 / w;
            // The weight must be the one used for the forward factor just above; two separate
            // draws would scale coefficients up by a different amount than they were scaled down.
            t.inverse[8 * v + u] = kelvar::kNorm8x8[mod6][c] * w;
        }
    }
    return t;
}

// The sum of prediction and residual arrives as an int, so it can lie below 0 or above the
// maximum; narrowing to 16 bits before the clamp would wrap negative sums to large samples.
uint16_t Clip(int v, int maximum) { return static_cast<uint16_t>(std::clamp(v, 0, maximum)); }

// The decoder's reconstruction of one 4x4 block of raster levels (AC from `first`; entry 0 given).
void DecoderAdd4x4(uint16_t* dst, int stride, const int16_t* levels, const int32_t* inverse, int qp, int maximum,
                   int first, int32_t dc) {
    int32_t c[16] = {};
    const avcu_scaling::Scaling s = avcu_scaling::Scaling4x4(qp);
    for (int i = first; i < 16; ++i) c[i] = avcu_scaling::Scale(levels[i], inverse[i], s);
    // A chroma DC has already been through its own transform and scaling, so it goes in as given,
    // without a second Scale. With `first` 0 the `dc` argument is ignored and entry 0 is scaled
    // like the others.
    if (first) c[0] = dc;
    int16_t r[16];
    InverseTransform4x4(c, r);
    for (int y = 0; y < 4; ++y) {
        // The residual is added in place, so `dst` must hold the prediction on entry and each
        // block may be added only once.
        for (int x = 0; x < 4; ++x) dst[y * stride + x] = Clip(dst[y * stride + x] + r[4 * y + x], maximum);
    }
}

// Blocks are numbered by 8x8 quadrant first, then by 4x4 block inside it. Block 6 lies at x = 8, y
// = 4 and block 13 at x = 12, y = 8.
int BlockX(int b) { return 8 * ((b >> 2) & 1) + 4 * (b & 1); }
int BlockY(int b) { return 8 * (b >> 3) + 4 * ((b >> 1) & 1); }

// Levels of a record back in raster order through the decoder's scan (scan index -> raster).
void ExpectRecordMatches(const ResidualBlock& record, const int16_t* levels, const uint8_t* decoder_scan, int first,
                         int count) {
    int nonzero = 0;
    // `count` is the end of the scan range, not the number of levels. An AC record starts at its
    // own entry 0 with scan index 1, so 1 to 16 compares 15 levels and leaves the DC out.
    for (int i = first; i < count; ++i) {
        EXPECT_EQ(record.levels[i - first], levels[decoder_scan[i]]) << "scan index " << i;
        nonzero += levels[decoder_scan[i]] != 0;
    }
    EXPECT_EQ(record.nonzero, nonzero);
}

TEST(TransformQuant, ScanTablesAreTheDecodersScans) {
    // The two tables map in opposite directions: scan index to raster here, raster to scan index
    // in the decoder. Composing them must give back each index, which also rules out duplicates in
    // the encoder's table.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(AVCU_SNGL_SCAN4x4_T[kAvcuScan4x4ZigZag[i]], i);
        EXPECT_EQ(AVCU_FIELD_SCAN4x4_T[kAvcuScan4x4Field[i]], i);
    }
    for (int i = 0; i < 64; ++i) {
        // The decoder's 8x8 positions are column-major (8 x column + row).
        const int zz = kAvcuScan8x8ZigZag[i], fd = kAvcuScan8x8Field[i];
        // The encoder's entry is 8 x row + column, so the remainder is the column and the quotient
        // the row. Raster 10 is row 1, column 2, which the decoder stores at 8 x 2 + 1 = 17.
        EXPECT_EQ(AVCU_SNGL_SCAN8x8_T[8 * (zz % 8) + zz / 8], i);
        EXPECT_EQ(AVCU_FIELD_SCAN8x8_T[8 * (fd % 8) + fd / 8], i);
    }
    for (int qp = 0; qp < 88; ++qp) {
        EXPECT_EQ(QP_DIV_6[qp], qp / 6);
        EXPECT_EQ(QP_MOD_6[qp], qp % 6);
    }
}

// Random residuals through the encoder's 16 luma blocks; the picture the scan step leaves equals the
// decoder's reconstruction from the same levels, and the records hold the levels in scan order.
TEST(TransformQuant, Luma4x4ReconstructionEqualsTheDecoders) {
    std::mt19937 rng(63);
    int clipped = 0, coded = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int bit_depth = trial % 2 ? 10 : 8;
        const int maximum = (1 << bit_depth) - 1;
        // QP' includes the bit-depth offset of 6 per extra bit, so 10-bit video reaches 51 + 12 =
        // 63.
        const int qp = std::uniform_int_distribution<int>(0, bit_depth == 10 ? 63 : 51)(rng);
        // Every third trial is flat while depth alternates every second one, so both depths meet
        // flat and weighted tables.
        const Tables4x4 t = Make4x4(qp % 6, rng, trial % 3 == 0);
        const AvcuQuantRecord q{t.forward, t.inverse};
        const int spread = std::uniform_int_distribution<int>(1, maximum)(rng);
        std::uniform_int_distribution<int> sample(0, maximum), diff(-spread, spread);
        int16_t residual[256];
        // The 16x16 block starts at sample 20 of 320, leaving 20 samples before it and 44 after.
        // The whole vector is compared later, so a write outside the block is caught as well.
        std::vector<uint16_t> picture(16 * 20), expected;
        // The samples are drawn independently of the residual, so many sums leave the sample range
        // and the clipping in both reconstructions is exercised.
        for (auto& p : picture) p = static_cast<uint16_t>(sample(rng));
        for (auto& r : residual) r = static_cast<int16_t>(diff(rng));
        expected = picture;
        alignas(16) int32_t coeffs[256];
        alignas(16) int16_t levels[256];
        const int32_t offsets[16] = {};
        // This call must come first: it fills `levels` for the records and `coeffs` for the
        // inverse transform, and the scan step below consumes both. Only QP' / 6 is passed, since
        // the remainder is already in the tables.
        avcu_dct_quant_and_dequant_luma4x4(coeffs, residual, levels, qp / 6, &q, offsets);
        ResidualBlock records[16];
        uint32_t nonzero_set = 0;
        const int field = trial % 4 == 1;
        const int32_t pattern = avcu_scan_luma4x4_and_add4x4_idct(coeffs, levels, records, picture.data() + 20, field,
                                                                  16, bit_depth, &nonzero_set);
        int expected_pattern = 0;
        uint32_t expected_set = 0;
        for (int b = 0; b < 16; ++b) {
            const int16_t* l = levels + 16 * b;
            // The expected picture is rebuilt from the levels, never from `coeffs`, so an error in
            // the encoder's own dequantisation shows up as a picture difference.
            DecoderAdd4x4(expected.data() + 20 + BlockY(b) * 16 + BlockX(b), 16, l, t.inverse, qp, maximum, 0, 0);
            ExpectRecordMatches(records[b], l, field ? kAvcuScan4x4Field : kAvcuScan4x4ZigZag, 0, 16);
            EXPECT_EQ(records[b].category, 2);
            EXPECT_EQ(records[b].max_count, 16);
            if (records[b].nonzero) {
                // The pattern has one bit per 8x8 quadrant, the set one bit per 4x4 block: levels
                // in block 6 set bit 1 of the pattern and bit 6 of the set.
                expected_pattern |= 1 << (b >> 2);
                expected_set |= 1u << b;
            }
        }
        ASSERT_EQ(picture, expected) << "trial " << trial << " qp " << qp;
        EXPECT_EQ(pattern, expected_pattern);
        EXPECT_EQ(nonzero_set, expected_set);
        coded += pattern != 0;
        for (size_t i = 20; i < 20 + 256; ++i) clipped += picture[i] == 0 || picture[i] == maximum;
    }
    // Without this the test could pass on trials whose levels are all zero, where the picture
    // never changes.
    EXPECT_GT(coded, 100);
    EXPECT_GT(clipped, 1000);  // both ends of the range were reached
}

// One block of the sub form equals the same block of the residual form.
TEST(TransformQuant, SubtractingFormEqualsTheResidualForm) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(0, 1023);
    std::vector<uint16_t> source(32 * 16), prediction(32 * 16);
    for (auto& s : source) s = static_cast<uint16_t>(sample(rng));
    for (auto& p : prediction) p = static_cast<uint16_t>(sample(rng));
    int16_t residual[256];
    for (int y = 0; y < 16; ++y) {
        // The residual is packed at 16 per row while source and prediction keep a stride of 32, so
        // a form that confuses the two strides gives different coefficients.
        for (int x = 0; x < 16; ++x) residual[16 * y + x] = static_cast<int16_t>(source[32 * y + x] - prediction[32 * y + x]);
    }
    const Tables4x4 t4 = Make4x4(2, rng, false);
    const Tables8x8 t8 = Make8x8(2, rng, false);
    const AvcuQuantRecord q4{t4.forward, t4.inverse}, q8{t8.forward, t8.inverse};
    const int32_t offsets[64] = {};
    int32_t whole[256], one[256];
    int16_t whole_levels[256], one_levels[256];
    avcu_dct_quant_and_dequant_luma4x4(whole, residual, whole_levels, 1, &q4, offsets);
    for (int b = 0; b < 16; ++b) {
        // This form takes the macroblock's origin and finds block `b` itself, writing to that
        // block's slot in the output. The other slots of `one` are not compared in this pass.
        avcu_sub_dct_quant_and_dequant_luma4x4(one, source.data(), prediction.data(), one_levels, 1, &q4, offsets, 32, b);
        // The sizes are in bytes: 16 coefficients of 4 bytes here, 16 levels of 2 bytes below.
        EXPECT_EQ(0, std::memcmp(whole + 16 * b, one + 16 * b, 64)) << b;
        EXPECT_EQ(0, std::memcmp(whole_levels + 16 * b, one_levels + 16 * b, 32)) << b;
    }
    for (int q = 0; q < 4; ++q) {
        // Unlike the 4x4 form, the 8x8 calls need pointers already moved to the quadrant. For q =
        // 3 that is row 8, column 8: offset 136 in the residual and 264 in the source.
        const int at = 8 * (q >> 1), x = 8 * (q & 1);
        int32_t a[64], b[64];
        int16_t la[64], lb[64];
        const int32_t za = avcu_dct_quant_and_dequant_8x8(a, residual + 16 * at + x, la, 1, &q8, offsets, 16);
        const int32_t zb = avcu_sub_dct_quant_and_dequant_8x8(b, source.data() + 32 * at + x,
                                                              prediction.data() + 32 * at + x, lb, 1, &q8, offsets, 32);
        EXPECT_EQ(za, zb);
        EXPECT_EQ(0, std::memcmp(a, b, sizeof(a)));
        EXPECT_EQ(0, std::memcmp(la, lb, sizeof(la)));
    }
}

TEST(TransformQuant, Luma8x8ReconstructionEqualsTheDecoders) {
    std::mt19937 rng(8);
    int zero_blocks = 0, coded = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int bit_depth = trial % 2 ? 10 : 8;
        const int maximum = (1 << bit_depth) - 1;
        const int qp = std::uniform_int_distribution<int>(0, bit_depth == 10 ? 63 : 51)(rng);
        const Tables8x8 t = Make8x8(qp % 6, rng, trial % 3 == 0);
        const AvcuQuantRecord q{t.forward, t.inverse};
        // Every tenth trial has a zero residual, which guarantees 40 all-zero blocks in 400 trials
        // whatever the generator yields.
        const int spread = trial % 10 == 9 ? 0 : std::uniform_int_distribution<int>(1, maximum)(rng);
        std::uniform_int_distribution<int> sample(0, maximum), diff(-spread, spread);
        int16_t residual[64];
        for (auto& r : residual) r = static_cast<int16_t>(diff(rng));
        // The block fills the left 8 of 16 columns; the right half must come through unchanged, as
        // the comparison covers the full array.
        uint16_t picture[8 * 16];
        for (auto& p : picture) p = static_cast<uint16_t>(sample(rng));
        uint16_t expected[8 * 16];
        std::memcpy(expected, picture, sizeof(picture));
        int32_t coeffs[64];
        int16_t levels[64];
        std::memset(levels, 0x55, sizeof(levels));  // an all-zero answer must clear them
        const int32_t offsets[64] = {};
        const int32_t all_zero = avcu_dct_quant_and_dequant_8x8(coeffs, residual, levels, qp / 6, &q, offsets, 8);
        EXPECT_EQ(all_zero, std::all_of(levels, levels + 64, [](int16_t l) { return l == 0; }) ? 1 : 0);
        zero_blocks += spread == 0;
        if (spread == 0) {
            EXPECT_EQ(all_zero, 1);
        }
        // The inverse also runs when `all_zero` is 1, and `coeffs` was not initialised here, so
        // the quantiser has to write zeros for an empty block or the picture would change.
        avcu_add8x8_idct(picture, coeffs, 16, bit_depth);
        // The decoder: column-major levels and factors, its scaling and inverse transform.
        int32_t c[64];
        // The decoder's 8x8 transform writes rows 16 apart, hence the wider array; columns 8 to 15
        // are not read.
        int16_t r[8 * 16];
        const avcu_scaling::Scaling s = avcu_scaling::Scaling8x8(qp);
        for (int v = 0; v < 8; ++v) {
            // Swapping u and v turns raster levels into the decoder's column-major order: raster
            // entry 1 goes to c[8]. The factor keeps the level's raster index, so each level still
            // meets its own weight.
            for (int u = 0; u < 8; ++u) c[8 * u + v] = avcu_scaling::Scale(levels[8 * v + u], t.inverse[8 * v + u], s);
        }
        InverseTransform8x8(c, r);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) expected[16 * y + x] = Clip(expected[16 * y + x] + r[16 * y + x], maximum);
        }
        ASSERT_EQ(0, std::memcmp(picture, expected, sizeof(picture))) << "trial " << trial << " qp " << qp;
        coded += !all_zero;
    }
    EXPECT_GT(zero_blocks, 10);
    EXPECT_GT(coded, 150);
}

// Chroma of both formats: the DC (4:2:2 at QP'c + 3) and AC paths against the decoder's chroma DC
// scaling, and the records with the chroma pattern. 4:2:2 clips at 1023, 4:2:0 at 255.
TEST(TransformQuant, ChromaReconstructionEqualsTheDecoders) {
    std::mt19937 rng(9);
    int patterns[3] = {};
    for (int trial = 0; trial < 600; ++trial) {
        const bool is422 = trial % 2;
        const int maximum = is422 ? 1023 : 255;
        const int blocks = is422 ? 8 : 4;
        // The 4:2:2 limit is 60, not 63, because the DC runs 3 higher and must itself stay within
        // 63.
        const int qp = std::uniform_int_distribution<int>(0, is422 ? 60 : 51)(rng);
        const int qp_dc = is422 ? qp + 3 : qp;
        // One inverse list per QP' % 6, as the decoder reads it (rows of 16).
        std::vector<int16_t> list(96);
        Tables4x4 rows[6];
        // All six remainders are built because AC and DC can need different rows. At QP' 4 in
        // 4:2:2, AC uses row 4 with quotient 0, while DC at 7 uses row 1 with quotient 1.
        for (int m = 0; m < 6; ++m) {
            rows[m] = Make4x4(m, rng, trial % 3 == 0);
            for (int i = 0; i < 16; ++i) list[16 * m + i] = static_cast<int16_t>(rows[m].inverse[i]);
        }
        const AvcuQuantRecord ac{rows[qp % 6].forward, rows[qp % 6].inverse};
        const AvcuQuantRecord dc{rows[qp_dc % 6].forward, rows[qp_dc % 6].inverse};
        const int spread = std::uniform_int_distribution<int>(0, maximum)(rng);
        std::uniform_int_distribution<int> sample(0, maximum), diff(-spread, spread);
        const int bias = std::uniform_int_distribution<int>(-spread / 2, spread / 2)(rng);  // a DC to code
        int16_t residual[128];
        // Dividing the noise by 8 but not the bias makes blocks with a DC level and no AC levels
        // common enough to reach chroma pattern 1. The count is 64 samples for 4:2:0 and 128 for
        // 4:2:2.
        for (int i = 0; i < 8 * 2 * blocks; ++i) residual[i] = static_cast<int16_t>(std::clamp(diff(rng) / 8 + bias, -maximum, maximum));
        // Sized for 4:2:2 in both formats, so in 4:2:0 the lower eight rows must stay untouched.
        std::vector<uint16_t> picture(8 * 16);
        for (auto& p : picture) p = static_cast<uint16_t>(sample(rng));
        std::vector<uint16_t> expected = picture;
        int32_t coeffs[128];
        int16_t levels[128];
        const int32_t offsets[16] = {};
        avcu_dct_quant_and_dequant_chroma4x4(coeffs, residual, levels, qp / 6, qp_dc / 6, &ac, &dc, offsets, 0, is422);
        ResidualBlock records[9];
        uint8_t cbp = 0;
        const int field = trial % 5 == 0;
        avcu_scan_chroma4x4_and_add4x4_idct(coeffs, levels, records, picture.data(), field, 8, &cbp, is422);
        int32_t c[8] = {}, dcoeffs[128] = {};
        // Each block's DC level sits in entry 0 of its 16 levels, in raster block order with two
        // blocks per row.
        for (int k = 0; k < blocks; ++k) c[k] = levels[16 * k];
        // It receives `qp` even for 4:2:2, not `qp_dc`, together with the full list, and leaves
        // each block's scaled DC at entry 16 x b.
        ScaleChromaDc(c, is422, list.data(), qp, dcoeffs);
        bool any_ac = false;
        for (int b = 0; b < blocks; ++b) {
            DecoderAdd4x4(expected.data() + 4 * (b >> 1) * 8 + 4 * (b & 1), 8, levels + 16 * b, rows[qp % 6].inverse, qp,
                          maximum, 1, dcoeffs[16 * b]);
            ExpectRecordMatches(records[1 + b], levels + 16 * b, field ? kAvcuScan4x4Field : kAvcuScan4x4ZigZag, 1, 16);
            for (int i = 1; i < 16; ++i) any_ac = any_ac || levels[16 * b + i];
        }
        ASSERT_EQ(picture, expected) << "trial " << trial << " qp " << qp;
        // DC record in the standard's chroma DC order: 4:2:0 raster, 4:2:2 c0 c2 / c1 c5 / c3 c6 / c4 c7.
        static const int kDc422[8] = {0, 2, 1, 4, 6, 3, 5, 7};  // scan index -> raster
        int dc_nonzero = 0;
        for (int i = 0; i < blocks; ++i) {
            // The record is in scan order while `c` is raster: in 4:2:2 record entry 5 comes from
            // c[3], the right block of the second row.
            EXPECT_EQ(records[0].levels[i], c[is422 ? kDc422[i] : i]);
            dc_nonzero += c[i] != 0;
        }
        EXPECT_EQ(records[0].nonzero, dc_nonzero);
        EXPECT_EQ(records[0].max_count, blocks);
        // Any AC level gives 2 whether or not there is a DC level; 1 means DC levels alone.
        const int want = any_ac ? 2 : (dc_nonzero ? 1 : 0);
        EXPECT_EQ(cbp, want);
        ++patterns[want];
    }
    EXPECT_GT(patterns[0], 10);
    EXPECT_GT(patterns[1], 10);
    EXPECT_GT(patterns[2], 10);
}

// At QP' 0 with flat tables the round trip stays within a few codes of the source: the forward
// transforms, multipliers and scans agree with the decoder's inverse side.
TEST(TransformQuant, LowQpRoundTripsStayCloseToTheSource) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> sample(0, 1023);
    const Tables4x4 t4 = Make4x4(0, rng, true);
    const Tables8x8 t8 = Make8x8(0, rng, true);
    const AvcuQuantRecord q4{t4.forward, t4.inverse}, q8{t8.forward, t8.inverse};
    const int32_t offsets[64] = {};
    int worst4 = 0, worst8 = 0;
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<uint16_t> source(256), base(256, 512);
        for (auto& s : source) s = static_cast<uint16_t>(sample(rng));
        int16_t residual[256];
        // Predicting from mid-grey 512 keeps the differences between -512 and 511.
        for (int i = 0; i < 256; ++i) residual[i] = static_cast<int16_t>(source[i] - 512);
        int32_t coeffs[256];
        int16_t levels[256];
        ResidualBlock records[16];
        uint32_t set = 0;
        std::vector<uint16_t> rec4 = base;
        avcu_dct_quant_and_dequant_luma4x4(coeffs, residual, levels, 0, &q4, offsets);
        // The 4x4 picture must be finished before the 8x8 loop, which reuses `coeffs` and `levels`
        // and overwrites their first 64 entries.
        avcu_scan_luma4x4_and_add4x4_idct(coeffs, levels, records, rec4.data(), 0, 16, 10, &set);
        std::vector<uint16_t> rec8 = base;
        for (int q = 0; q < 4; ++q) {
            const int at = 16 * 8 * (q >> 1) + 8 * (q & 1);
            avcu_dct_quant_and_dequant_8x8(coeffs, residual + at, levels, 0, &q8, offsets, 16);
            avcu_add8x8_idct(rec8.data() + at, coeffs, 16, 10);
        }
        for (int i = 0; i < 256; ++i) {
            worst4 = std::max(worst4, std::abs(rec4[i] - source[i]));
            worst8 = std::max(worst8, std::abs(rec8[i] - source[i]));
        }
    }
    // Exact equality cannot be asked for: with zero offsets the quantiser truncates, so a small
    // loss remains even at QP' 0.
    EXPECT_LE(worst4, 3);
    EXPECT_LE(worst8, 3);
}

// The level is (|w| x MF + offset) >> qbits with the sign put back afterwards. For w = -2 the
// magnitude 65534 gives 1 and so -1; shifting the negative product directly would give -2. With MF
// 0x1FFFF cut to 65535, w = 1000 gives 1999, where the full value would give 3999.
TEST(TransformQuant, QuantiserTruncatesAndSaturates) {
    struct Case {
        int32_t w, mf, offset, qbits;
        int16_t level;
    } cases[] = {
        {1, 32767, 0, 15, 0},            // just below 2^15: 0, no rounding
        {-1, 32767, 0, 15, 0},
        {2, 32767, 0, 15, 1},
        {-2, 32767, 0, 15, -1},
        {1, 32767, 1, 15, 1},            // an offset carries it over
        {131071, 65535, 0, 15, 32767},   // saturated
        {-131071, 65535, 0, 15, -32768},
        {131071, 65535, 0, 30, 7},
        {1000, 0x1FFFF, 0, 15, 1999},    // only the low 16 bits of MF count
    };
    for (const longg::TransformKernels* k : {&kTransformKernelsC, &kTransformKernelsSse2}) {
        for (const Case& c : cases) {
            // Only entry 0 carries the case; the remaining seven are zero and fill up the count of
            // 8 passed to the kernel.
            int32_t w[8] = {c.w}, mf[8] = {c.mf}, off[8] = {c.offset};
            int16_t level[8];
            k->quantise(w, level, 8, c.qbits, mf, off);
            EXPECT_EQ(level[0], c.level) << k->build << " w " << c.w << " mf " << c.mf;
        }
    }
    // Dequantisation: QP'/6 of 4 (4x4) and 6 (8x8) shift left without rounding; below, rounded.
    EXPECT_EQ(longg::Dequantise4x4(3, 20, 4), 60);
    // One step below the limit the product is halved with 1 added first: (63 + 1) >> 1 = 32.
    EXPECT_EQ(longg::Dequantise4x4(3, 21, 3), 32);
    EXPECT_EQ(longg::Dequantise8x8(3, 20, 6), 60);
    // Halves round upwards rather than away from zero: (-63 + 1) >> 1 = -31, not -32.
    EXPECT_EQ(longg::Dequantise8x8(-3, 21, 5), -31);
}

TEST(TransformQuant, Sse2StepsEqualThePlainForms) {
    std::mt19937 rng(12);
    for (int trial = 0; trial < 2000; ++trial) {
        int16_t residual[8 * 24];
        const int kind = trial % 4;
        std::uniform_int_distribution<int> diff(-1023, 1023), sign(0, 1);
        for (auto& r : residual) {
            // Apart from random values, the inputs are full-scale: random signs, all 1023 or all
            // -1023, which drive the transform's intermediate sums to large magnitudes.
            r = static_cast<int16_t>(kind == 0 ? diff(rng) : kind == 1 ? (sign(rng) ? 1023 : -1023) : kind == 2 ? 1023 : -1023);
        }
        int32_t a[64], b[64];
        kTransformKernelsC.fdct8x8(residual, 24, a);
        kTransformKernelsSse2.fdct8x8(residual, 24, b);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << trial;
        int32_t w[64], mf[64], off[64];
        // At these limits the product plus offset is about 9.7 x 10^9, beyond 32 bits, so a kernel
        // that keeps only a 32-bit sum would differ from the plain form.
        std::uniform_int_distribution<int32_t> wd(-131071, 131071), md(0, 65535), od(0, 1 << 30);
        for (int i = 0; i < 64; ++i) {
            w[i] = kind == 1 ? (sign(rng) ? 131071 : -131071) : wd(rng);
            mf[i] = kind == 1 ? 65535 : md(rng);
            off[i] = kind == 2 ? 0 : od(rng);
        }
        // Shifts run from 15 to 30. As `kind` also follows the trial number, each kind meets four
        // of them: kind 1 gets 16, 20, 24 and 28.
        const int qbits = 15 + trial % 16;
        int16_t la[64], lb[64];
        kTransformKernelsC.quantise(w, la, 64, qbits, mf, off);
        kTransformKernelsSse2.quantise(w, lb, 64, qbits, mf, off);
        ASSERT_EQ(0, std::memcmp(la, lb, sizeof(la))) << trial;
        int16_t differences[256];
        // For the other kinds the whole macroblock takes one value, 1023 or -1023, the flat
        // full-scale case.
        for (auto& d : differences) d = static_cast<int16_t>(kind == 0 ? diff(rng) : residual[0]);
        int32_t ca = 0, cb = 0;
        ASSERT_EQ(longg::CalcMbSad8x8(kTransformKernelsC, differences, &ca),
                  longg::CalcMbSad8x8(kTransformKernelsSse2, differences, &cb));
        ASSERT_EQ(ca, cb);
    }
}

// A flat difference c gives each quadrant only its DC, 64 c, weighted 255.
TEST(TransformQuant, ActivityClassOfFlatDifferences) {
    for (int c : {0, 1, -1, 5, 47, 48, -48, 200, 1023}) {
        int16_t differences[256];
        std::fill(differences, differences + 256, static_cast<int16_t>(c));
        const int32_t quadrant = (64 * std::abs(c) * 255 + 128) >> 8;
        // Starting at -1 makes a total that was never written fail even for c = 0, where the right
        // answer is 0.
        int32_t total = -1;
        const int32_t cls = avcu_calc_mb_sad_8x8(differences, &total);
        EXPECT_EQ(total, 4 * quadrant) << c;
        // Worked for c = 5: a quadrant gives 81728 >> 8 = 319, the total is 1276 and the class
        // 1276 >> 7 = 9. For c = 48 the total 12240 reaches 95 without the cap.
        EXPECT_EQ(cls, std::min(4 * quadrant >> 7, 95)) << c;
    }
    // The class saturates at 95: a total of 12288 and above.
    int16_t differences[256];
    // A difference of 49 totals 12496, which would be class 97 and is held at 95. The 47 used
    // below totals 11984, class 93, so the two values lie on either side of the limit.
    std::fill(differences, differences + 256, static_cast<int16_t>(49));
    int32_t total = 0;
    EXPECT_EQ(avcu_calc_mb_sad_8x8(differences, &total), 95);
    EXPECT_GE(total, 12288);
    std::fill(differences, differences + 256, static_cast<int16_t>(47));
    EXPECT_LT(avcu_calc_mb_sad_8x8(differences, &total), 95);
}

}  // namespace
