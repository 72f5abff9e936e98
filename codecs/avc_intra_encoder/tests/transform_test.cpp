// Transform and quantisation: the forward transform's worked example, and dequantisation with
// reconstruction against the decoder's scaling and inverse transforms for every QP and every
// class's quantisation tables (which also pins their orientation to the announced scaling lists);
// the analysis pass's kernels against the coding pass's at four times the amplitude; the rounding
// offset tables and the chroma QP mapping (against the decoder's).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "cabac/coefficient_scaling.h"
#include "cabac/inverse_transforms.h"
#include "cabac/residual_cabac.h"
#include "cabac/residual_tables.h"
#include "enc_records.h"
#include "format_table.h"
#include "kernels/quant_offsets.h"
#include "kernels/transform_kernels.h"
#include "macroblock/slice_context.h"
#include "syntax/parameter_sets.h"

namespace {

// The residual is +1023 in rows 0 to 3 and -1023 in rows 4 to 7, so it varies only down the
// columns and just the odd vertical frequencies survive. Each column gives 7928 for the first of
// them (1023 x 7.75, cut by integer shifts), and eight columns give 63424.
TEST(KelvarTransform, ForwardExampleAndColumnOnlyResidual) {
    std::vector<uint16_t> source(16 * 8), prediction(32 * 8);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            prediction[32 * i + j] = i < 4 ? 0 : 1023;
            source[16 * i + j] = i < 4 ? 1023 : 0;
        }
    }
    int32_t c[64];
    pass2_sub8x8_dct_C(c, source.data(), prediction.data());
    const int32_t expected[8] = {0, 63424, 0, -22512, 0, 14328, 0, -10232};
    for (int k = 0; k < 64; ++k) EXPECT_EQ(c[k], k < 8 ? expected[k] : 0) << k;

    std::mt19937 rng(3);
    // Each column now holds one value, from 7 to 707, so nothing changes downwards and each entry
    // with v above 0 must vanish. This pins the layout 8 * u + v with u horizontal: a transposed
    // kernel would put the energy in entries 1 to 7 and leave c[8] at zero.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) source[16 * i + j] = static_cast<uint16_t>(100 * j + 7), prediction[32 * i + j] = 0;
    pass2_sub8x8_dct_C(c, source.data(), prediction.data());
    for (int u = 0; u < 8; ++u)
        for (int v = 1; v < 8; ++v) EXPECT_EQ(c[8 * u + v], 0) << u << "," << v;
    EXPECT_NE(c[8], 0);

    // All-zero residual: no levels, the fused kernel says so, reconstruction = prediction.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) source[16 * i + j] = prediction[32 * i + j] = static_cast<uint16_t>(rng() % 1024);
    EncInfo info{};
    ASSERT_TRUE(kelvar::FillEncInfo(33, &info));
    int32_t offsets[64];
    std::fill(offsets, offsets + 64, 7 << 12);
    int16_t levels[64];
    // A non-zero return means that no level survived. c must hold zeros afterwards too, as the
    // inverse transform then runs on it and has to leave the prediction as it was.
    EXPECT_NE(pass2_sub_dct_quant_and_dequant_8x8_C(c, source.data(), prediction.data(), levels, 0, &info.lumaQuant[0][0][0],
                                                    offsets), 0);
    EXPECT_TRUE(std::all_of(levels, levels + 64, [](int16_t l) { return l == 0; }));
    const std::vector<uint16_t> before = prediction;
    pass2_add8x8_idct_C(prediction.data(), c);
    EXPECT_EQ(prediction, before);
    // Flipping bit 9 moves one 10-bit sample by 512 and keeps it within 0 to 1023. That is far
    // above the quantiser's step at per 0, so levels appear and the kernel must now return zero.
    source[16 * 3 + 5] ^= 0x200;
    EXPECT_EQ(pass2_sub_dct_quant_and_dequant_8x8_C(c, source.data(), prediction.data(), levels, 0, &info.lumaQuant[0][0][0],
                                                    offsets), 0);
}

// The two classes whose luma weights are not symmetric: rows u, each listing v = 0..7.
TEST(KelvarTransform, DerivedMatricesFollowTheWeightTables) {
    struct Case {
        kelvar::QuantGroup group;
        int weights[64];
    };
    const Case cases[] = {
        {kelvar::QuantGroup::C50_1080I,
         {16, 18, 19, 21, 24, 24, 27, 30, 18, 19, 21, 24, 27, 27, 30, 33, 19, 21, 24, 27, 30, 30, 33, 33, 21, 24, 27, 30,
          33, 33, 78, 78, 27, 30, 30, 33, 78, 78, 78, 81, 33, 33, 78, 78, 81, 81, 81, 84, 81, 81, 84, 84, 84, 84, 87, 87,
          87, 87, 90, 90, 90, 93, 93, 96}},
        {kelvar::QuantGroup::C100_1080I,
         {16, 18, 18, 19, 20, 22, 22, 22, 19, 19, 20, 20, 22, 23, 23, 23, 20, 22, 23, 23, 24, 24, 24, 24, 23, 24, 24, 26,
          26, 26, 26, 26, 24, 26, 26, 32, 32, 32, 32, 36, 26, 32, 32, 36, 36, 36, 42, 42, 32, 36, 36, 42, 59, 59, 59, 59,
          42, 42, 63, 63, 63, 68, 68, 72}},
    };
    int count = 0;
    const kelvar::FormatRow* rows = kelvar::FormatRows(&count);
    for (const Case& c : cases) {
        const kelvar::FormatRow* row = std::find_if(rows, rows + count, [&](const kelvar::FormatRow& r) { return r.group == c.group; });
        ASSERT_NE(row, rows + count);
        EncInfo info{};
        ASSERT_TRUE(kelvar::FillEncInfo(row->typeCode, &info));
        // Plane 1 of each m is the dequantiser, weight times normAdjust; plane 0 holds the forward
        // factors, which divide by the weight instead. The products are checked in full here, the
        // quotients at a few entries below.
        for (int m = 0; m < 6; ++m) {
            for (int k = 0; k < 64; ++k) {
                // normAdjust8x8 is symmetric, so its raster table serves entry k directly.
                EXPECT_EQ(info.lumaQuant[m][1][k], kAvcuNormAdjust8x8[m][k] * c.weights[k]) << "m " << m << " entry " << k;
            }
        }
        // Entries 4 and 32 mirror each other and share the base factor, so only the weight
        // separates them: in the first case 209712 / 24 = 8738 against 209712 / 27 = 7767 after
        // truncation. Swapping u and v would exchange the two.
        EXPECT_EQ(info.lumaQuant[0][0][4], 13107 * 16 / c.weights[4]);  // (0, 4): class 0
        EXPECT_EQ(info.lumaQuant[0][0][32], 13107 * 16 / c.weights[32]);
        EXPECT_EQ(info.lumaQuant[3][0][1], 8931 * 16 / c.weights[1]);  // (0, 1): class 3
    }
}

// One format row per quantisation group.
std::vector<int32_t> OneTypePerGroup() {
    int count = 0;
    const kelvar::FormatRow* rows = kelvar::FormatRows(&count);
    std::vector<int32_t> types;
    std::vector<kelvar::QuantGroup> seen;
    for (int i = 0; i < count; ++i) {
        // The first row met for a group stands for it, so the result follows the order of the
        // format table.
        if (std::find(seen.begin(), seen.end(), rows[i].group) != seen.end()) continue;
        seen.push_back(rows[i].group);
        types.push_back(rows[i].typeCode);
    }
    return types;
}

// LevelScale as the decoder forms it from a transmitted list: weight x normAdjust, raster positions.
std::vector<int32_t> LevelScale(const uint8_t* list, int size, int m) {
    std::vector<int32_t> scale(size * size);
    // The list is in transmission order, so the zigzag table turns k into a raster position before
    // weight and normAdjust are multiplied; pairing them by k alone would mix coefficients. m is
    // the QP index modulo 6.
    const uint8_t* zigzag = size == 8 ? kAvcuZigZag8x8 : kAvcuZigZag4x4;
    for (int k = 0; k < size * size; ++k) {
        const int raster = zigzag[k];
        scale[raster] = list[k] * (size == 8 ? kAvcuNormAdjust8x8[m][raster] : kAvcuNormAdjust4x4[m][raster]);
    }
    return scale;
}

TEST(KelvarTransform, LumaReconstructionEqualsTheDecoders) {
    const std::vector<int32_t> types = OneTypePerGroup();
    ASSERT_EQ(types.size(), 6u);
    std::mt19937 rng(23101);
    for (int32_t type : types) {
        EncInfo info{};
        ASSERT_TRUE(kelvar::FillEncInfo(type, &info));
        const uint8_t* list = kelvar::LumaScalingList(kelvar::FindFormatRow(type)->group);
        // Negative QPs are moved up by 12 so that division and remainder work on 0 to 63. For q =
        // 26 the index is 38, giving per 6 and m 2; q = 51 gives per 10 and m 3.
        for (int q = -12; q <= 51; ++q) {
            const int qp = q + 12, per = qp / 6, m = qp % 6;
            const std::vector<int32_t> scale = LevelScale(list, 8, m);
            const int32_t* matrix = &info.lumaQuant[m][0][0];
            int32_t offsets[64];
            // Rounding only decides which level is chosen, so equality with the decoder must hold
            // whatever the offsets are. Random digits 4 to 7 at bit 12 + per keep the form of the
            // real tables, and the largest, 7 << 22, still fits in 32 bits.
            for (int k = 0; k < 64; ++k) offsets[k] = static_cast<int32_t>((4 + rng() % 4) << (12 + per));
            for (int round = 0; round < 6; ++round) {
                std::vector<uint16_t> source(16 * 8), prediction(32 * 8);
                const int spread = round < 3 ? 1024 : 64;  // full-range and small residuals
                for (int i = 0; i < 8; ++i) {
                    for (int j = 0; j < 8; ++j) {
                        prediction[32 * i + j] = static_cast<uint16_t>(rng() % 1024);
                        // The random part is cast to int before spread is taken off, as the
                        // generator is unsigned and a negative residual would wrap. It lies in
                        // -spread to spread - 1, for example -64 to 63, and the clamp keeps the
                        // source a 10-bit sample.
                        const int s = prediction[32 * i + j] + static_cast<int>(rng() % (2 * spread)) - spread;
                        source[16 * i + j] = static_cast<uint16_t>(std::clamp(s, 0, 1023));
                    }
                }
                int32_t c[64];
                int16_t levels[64];
                pass2_sub8x8_dct_C(c, source.data(), prediction.data());
                // c is both input and output: it enters with the transform's coefficients and
                // leaves with the dequantised ones, while levels gets the quantised values. matrix
                // covers both planes of this m, 64 forward factors followed by 64 dequantisers.
                pass2_quant_and_dequant_8x8_C(c, levels, per, matrix, offsets);
                // The decoder: entry 8u + v is its column-major position (column u, row v).
                int32_t scaled[64];
                for (int u = 0; u < 8; ++u) {
                    for (int v = 0; v < 8; ++v) {
                        // scale is raster, so its index is 8 * v + u where the encoder's is 8 * u
                        // + v: entry 1 (u 0, v 1) takes scale[8]. Comparing here, before the
                        // inverse transform, tells a dequantiser mismatch from one in the inverse.
                        scaled[8 * u + v] = avcu_scaling::Scale(levels[8 * u + v], scale[8 * v + u], avcu_scaling::Scaling8x8(qp));
                        ASSERT_EQ(scaled[8 * u + v], c[8 * u + v]) << "type " << type << " q " << q << " entry " << 8 * u + v;
                    }
                }
                int16_t residual[16 * 8];
                InverseTransform8x8(scaled, residual);
                // The inverse transform adds to its buffer in place, so it gets a copy, and
                // prediction stays intact for the decoder's side of the comparison.
                std::vector<uint16_t> reconstruction = prediction;
                pass2_add8x8_idct_C(reconstruction.data(), c);
                for (int i = 0; i < 8; ++i)
                    for (int j = 0; j < 8; ++j)
                        ASSERT_EQ(reconstruction[32 * i + j], std::clamp(prediction[32 * i + j] + residual[16 * i + j], 0, 1023))
                            << "type " << type << " q " << q << " at " << i << "," << j;
            }
        }
    }
}

// For each group and chroma QP the encoder's whole path runs first, then the decoder's functions
// rebuild the same blocks from levels and dcLevels. Within a block the dequantised DC, the
// dequantised AC and the samples are compared in that order, so the first failure points at the
// stage.
TEST(KelvarTransform, ChromaReconstructionEqualsTheDecoders) {
    std::mt19937 rng(23102);
    for (int32_t type : OneTypePerGroup()) {
        EncInfo info{};
        ASSERT_TRUE(kelvar::FillEncInfo(type, &info));
        const int32_t is422 = info.is420 ? 0 : 1;
        // Both components share one buffer eight samples wide, the second below the first: 4:2:2
        // has 2 x 8 blocks in 32 rows, 4:2:0 has 2 x 4 blocks in 16 rows.
        const int blocks = is422 ? 16 : 8, rows = is422 ? 32 : 16;
        const uint8_t* list = kelvar::ChromaScalingList(kelvar::FindFormatRow(type)->group);
        // The decoder's LevelScale4x4 rows (16 per qP % 6) of one component.
        std::vector<int16_t> levelScale(96);
        for (int m = 0; m < 6; ++m) {
            const std::vector<int32_t> s = LevelScale(list, 4, m);
            // Narrowing to 16 bits loses nothing: a list entry is at most 255 and normAdjust4x4 at
            // most 29, so the product never passes 7395.
            for (int k = 0; k < 16; ++k) levelScale[16 * m + k] = static_cast<int16_t>(s[k]);
        }
        for (int qpc = -12; qpc <= 51; ++qpc) {
            const int qp = qpc + 12, per = qp / 6, m = qp % 6;
            // The 4:2:2 DC is quantised three QP steps higher and needs its own per and m. At QPc
            // 0 the index is 12 (per 2, m 0) and the DC's is 15 (per 2, m 3); at QPc 51 the DC
            // reaches index 66, per 11.
            const int dcQp = qp + (is422 ? 3 : 0), dcPer = dcQp / 6, dcM = dcQp % 6;
            const int32_t* matrix = &info.chromaQuant[m][0][0];
            int32_t offsets[16];
            for (int k = 0; k < 16; ++k) offsets[k] = static_cast<int32_t>((4 + rng() % 4) << (11 + per));
            // Doubling puts the DC's digit at bit 12 + dcPer, one above the AC's 11 + per; the
            // coding pass's DC kernels take the offset in this doubled form.
            const int32_t dcOffset = 2 * static_cast<int32_t>((4 + rng() % 4) << (11 + dcPer));
            std::vector<uint16_t> source(8 * rows), prediction(8 * rows);
            for (size_t i = 0; i < source.size(); ++i) {
                prediction[i] = static_cast<uint16_t>(rng() % 1024);
                source[i] = static_cast<uint16_t>(std::clamp(prediction[i] + static_cast<int>(rng() % 601) - 300, 0, 1023));
            }
            std::vector<int32_t> c(16 * blocks), dc(blocks);
            std::vector<int16_t> levels(16 * blocks), dcLevels(blocks);
            pass2_sub4x4_dct_C(c.data(), source.data(), prediction.data(), dc.data(), is422);
            pass2_quant_and_dequant_4x4_C(c.data(), levels.data(), per, matrix, offsets, is422);
            // All DC values share the factor and dequantiser of position (0, 0), taken from the
            // DC's own m and not from the AC's.
            const int32_t factor = info.chromaQuant[dcM][0][0], dequant = info.chromaQuant[dcM][1][0];
            (is422 ? pass2_DCTransAndQuant422_C : pass2_DCTransAndQuant420_C)(dc.data(), dcLevels.data(), dcPer, factor,
                                                                            dequant, dcOffset);
            std::vector<uint16_t> reconstruction = prediction;
            // dc holds dequantised values by now, because the DC kernel works in place, so the
            // inverse transform has to come after it.
            pass2_add4x4_idct_C(reconstruction.data(), c.data(), dc.data(), is422);

            const int perComponent = blocks / 2;
            for (int component = 0; component < 2; ++component) {
                int32_t dcRaster[8] = {};
                for (int k = 0; k < perComponent; ++k) dcRaster[k] = dcLevels[perComponent * component + k];
                std::vector<int32_t> coeffs(16 * perComponent, 0);
                // The decoder's function receives the plain qp and the format flag, not dcQp, so
                // the three steps for 4:2:2 are left to it. Its results land at entry 0 of each
                // block's 16 coefficients.
                ScaleChromaDc(dcRaster, is422 != 0, levelScale.data(), qp, coeffs.data());
                for (int b = 0; b < perComponent; ++b) {
                    const int block = perComponent * component + b;
                    ASSERT_EQ(coeffs[16 * b], dc[block]) << "type " << type << " QPc " << qpc << " block " << block;
                    int32_t scaled[16];
                    scaled[0] = coeffs[16 * b];
                    for (int u = 0; u < 4; ++u) {
                        for (int v = 0; v < 4; ++v) {
                            // The DC was already filled in from its own path, so the level stored
                            // at this place in the AC array must not replace it.
                            if (u == 0 && v == 0) continue;
                            // Decoder blocks are raster: row v, column u.
                            scaled[4 * v + u] = avcu_scaling::Scale(levels[16 * block + 4 * u + v], levelScale[16 * m + 4 * v + u],
                                                                    avcu_scaling::Scaling4x4(qp));
                            ASSERT_EQ(scaled[4 * v + u], c[16 * block + 4 * u + v]) << "QPc " << qpc;
                        }
                    }
                    int16_t residual[16];
                    InverseTransform4x4(scaled, residual);
                    // Blocks run two per row within a component. In 4:2:2, component 1 and b = 5
                    // give row0 = 16 + 8 = 24 and col0 = 4, so the block starts at sample 8 * 24 +
                    // 4 = 196.
                    const int row0 = component * (rows / 2) + 4 * (b / 2), col0 = 4 * (b % 2);
                    for (int i = 0; i < 4; ++i) {
                        for (int j = 0; j < 4; ++j) {
                            const int at = 8 * (row0 + i) + col0 + j;
                            ASSERT_EQ(reconstruction[at], std::clamp(prediction[at] + residual[4 * i + j], 0, 1023))
                                << "type " << type << " QPc " << qpc << " block " << block;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

namespace {

TEST(KelvarTransform, VectorMembersEqualThePlainForms) {
    // The SSE2 and SSSE3 functions are called directly, not through a table chosen for the
    // processor, so the test has to stop here if SSSE3 is missing; going on would end in an
    // illegal instruction.
    ASSERT_TRUE(__builtin_cpu_supports("ssse3"));
    std::mt19937 rng(231021);
    int allZero = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint16_t> source(16 * 8), prediction(32 * 8);
        const int pattern = round % 4;  // random, +-1023 extremes, flat, one hot sample
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 8; ++j) {
                uint16_t s = static_cast<uint16_t>(rng() % 1024), p = static_cast<uint16_t>(rng() % 1024);
                // The comma puts both assignments under the if, and p is the complement of s, so
                // each residual is +1023 or -1023. Pattern 3 starts from a zero residual and has
                // one sample raised by 511 after the loop, little enough to vanish at high QPs.
                if (pattern == 1) s = (rng() & 1) ? 1023 : 0, p = 1023 - s;
                if (pattern == 2) s = 1023, p = 0;
                if (pattern == 3) s = p = 512;
                source[16 * i + j] = s;
                prediction[32 * i + j] = p;
            }
        }
        if (pattern == 3) source[16 * (rng() % 8) + rng() % 8] = 1023;
        int32_t plain[64], vector[64];
        pass2_sub8x8_dct_C(plain, source.data(), prediction.data());
        pass2_sub8x8_dct_SSE2(vector, source.data(), prediction.data());
        ASSERT_EQ(std::vector<int32_t>(plain, plain + 64), std::vector<int32_t>(vector, vector + 64)) << round;

        // Inverse on dequantised-size coefficients, small and large, with clipping at both ends.
        int32_t coefficients[64];
        // The largest range, up to 1048576 either way, pushes samples far past both clip limits;
        // the smallest, up to 64, leaves the final rounding to decide the outcome.
        const int32_t limit = round % 3 == 0 ? (1 << 20) : (round % 3 == 1 ? 4096 : 64);
        for (int32_t& c : coefficients) c = static_cast<int32_t>(rng() % (2 * limit + 1)) - limit;
        std::vector<uint16_t> a = prediction, b = prediction, c = prediction;
        pass2_add8x8_idct_C(a.data(), coefficients);
        pass2_add8x8_idct_SSE2(b.data(), coefficients);
        pass2_add8x8_idct_SSSE3(c.data(), coefficients);
        ASSERT_EQ(a, b) << round;
        ASSERT_EQ(a, c) << round;

        // Quantisation at every per with the class tables; the DC of a +-1023 residual and large
        // offsets drive levels toward 32767.
        EncInfo info{};
        ASSERT_TRUE(kelvar::FillEncInfo(round % 2 ? 1 : 33, &info));
        const int qp = static_cast<int>(rng() % 64), per = qp / 6, m = qp % 6;
        int32_t offsets[64];
        for (int32_t& o : offsets) o = static_cast<int32_t>((4 + rng() % 4) << (12 + per));
        int32_t qa[64], qb[64];
        for (int k = 0; k < 64; ++k) qa[k] = qb[k] = plain[k];
        // 65472 is 64 x 1023, the DC of a block whose residual is at its maximum everywhere. It
        // does not fit in 16 bits, so a vector form that narrowed its coefficients before
        // multiplying would fail here.
        if (round % 5 == 0) qa[0] = qb[0] = (rng() & 1) ? 65472 : -65472;
        int16_t la[64], lb[64];
        pass2_quant_and_dequant_8x8_C(qa, la, per, &info.lumaQuant[m][0][0], offsets);
        pass2_quant_and_dequant_8x8_SSE2(qb, lb, per, &info.lumaQuant[m][0][0], offsets);
        ASSERT_EQ(std::vector<int16_t>(la, la + 64), std::vector<int16_t>(lb, lb + 64)) << round << " qp " << qp;
        ASSERT_EQ(std::vector<int32_t>(qa, qa + 64), std::vector<int32_t>(qb, qb + 64)) << round << " qp " << qp;

        // The fused SSSE3 kernel against the plain fused form, all-zero answer included.
        int32_t fa[64], fb[64];
        int16_t za[64], zb[64];
        const uint8_t zeroA = pass2_sub_dct_quant_and_dequant_8x8_C(fa, source.data(), prediction.data(), za, per,
                                                                   &info.lumaQuant[m][0][0], offsets);
        const uint8_t zeroB = pass2_sub_dct_quant_and_dequant_8x8_SSSE3(fb, source.data(), prediction.data(), zb, per,
                                                                       &info.lumaQuant[m][0][0], offsets);
        // The builds need only agree on zero or non-zero, so the return values are compared as
        // truth values, while levels and coefficients must match exactly.
        ASSERT_EQ(zeroA != 0, zeroB != 0) << round;
        ASSERT_EQ(std::vector<int16_t>(za, za + 64), std::vector<int16_t>(zb, zb + 64)) << round;
        ASSERT_EQ(std::vector<int32_t>(fa, fa + 64), std::vector<int32_t>(fb, fb + 64)) << round;
        allZero += zeroA != 0;
    }
    EXPECT_GT(allZero, 0);  // small residuals at high QPs quantise to nothing
    // A factor and offset that push the level past 32767: it stops there, with the sign of c.
    int32_t matrix[128], offsets[64], ca[64], cb[64];
    // Positive and negative inputs alternate. Product and offset add up to 65000 x 32767 + 2^30 =
    // 3203596824, which passes the signed 32-bit limit but still fits an unsigned word, so the
    // arithmetic is tried beyond the sign bit too.
    for (int k = 0; k < 64; ++k) matrix[k] = 32767, matrix[64 + k] = 16, offsets[k] = 1 << 30, ca[k] = cb[k] = k % 2 ? 65000 : -65000;
    int16_t la[64], lb[64];
    pass2_quant_and_dequant_8x8_C(ca, la, 0, matrix, offsets);
    pass2_quant_and_dequant_8x8_SSE2(cb, lb, 0, matrix, offsets);
    // The stop is symmetric: the lower end is -32767, not -32768, the lowest value the type could
    // hold.
    EXPECT_EQ(la[1], 32767);
    EXPECT_EQ(la[0], -32767);
    EXPECT_EQ(std::vector<int16_t>(la, la + 64), std::vector<int16_t>(lb, lb + 64));
    EXPECT_EQ(std::vector<int32_t>(ca, ca + 64), std::vector<int32_t>(cb, cb + 64));
}

}  // namespace

namespace {

// The analysis pass works on samples >> 2: its transforms are exact in 16 bits, and its shifts and
// offsets are the coding pass's scaled by the same factor of four, so a coefficient c quantises as
// the coding pass quantises 4c (offsets are multiples of four).
TEST(KelvarTransform, AnalysisPassIsTheCodingPassAtAQuarterOfTheAmplitude) {
    std::mt19937 rng(231011);
    for (int round = 0; round < 400; ++round) {
        // Luma: the +-255 pattern of the worked example, then random 8-bit blocks.
        std::vector<uint8_t> source(32 * 16), prediction(16 * 16);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool top = (y % 8) < 4;
                source[32 * y + x] = static_cast<uint8_t>(round == 0 ? (top ? 255 : 0) : rng() % 256);
                prediction[16 * y + x] = static_cast<uint8_t>(round == 0 ? (top ? 0 : 255) : rng() % 256);
            }
        }
        int16_t levels[4 * 64];
        pass1_sub8x8_dct_C(levels, source.data(), prediction.data());
        EncInfo info{};
        ASSERT_TRUE(kelvar::FillEncInfo(round % 2 ? 1 : 33, &info));
        const int qp = static_cast<int>(rng() % 64), per = qp / 6, m = qp % 6;
        const int32_t* luma = &info.lumaQuant[m][0][0];
        // Both tables have a row for each per from 0 to 10, the most that an index of 63 gives.
        // The table changes every two rounds and the type every round, so each type meets both
        // tables.
        const int32_t* offsets = (round % 4 < 2 ? Y_LevelOffset_p : Y_LevelOffset_i)[per];
        int16_t analysis[4 * 64];
        // The quantiser overwrites its input, and the unquantised coefficients are still needed
        // below to check the transform, so it works on a copy.
        std::copy(levels, levels + 256, analysis);
        pass1_quant_8x8_C(analysis, per, luma, offsets);
        for (int b = 0; b < 4; ++b) {
            std::vector<uint16_t> s10(16 * 8), p10(32 * 8);
            for (int i = 0; i < 8; ++i) {
                for (int j = 0; j < 8; ++j) {
                    // Block b sits at column b % 2 and row b / 2 of the 16x16 area. Its samples
                    // are copied unscaled to the coding kernel's pitches, so the two transforms
                    // can be compared directly.
                    s10[16 * i + j] = source[32 * (8 * (b / 2) + i) + 8 * (b % 2) + j];
                    p10[32 * i + j] = prediction[16 * (8 * (b / 2) + i) + 8 * (b % 2) + j];
                }
            }
            int32_t exact[64], four[64];
            int16_t coding[64];
            pass2_sub8x8_dct_C(exact, s10.data(), p10.data());
            for (int k = 0; k < 64; ++k) {
                ASSERT_EQ(levels[64 * b + k], exact[k]) << "round " << round << " block " << b << " entry " << k;
                // The factor of four goes on the coefficients and not on the samples, because the
                // transform's shifts truncate: 255 x 62 is 15810, yet the worked example yields
                // 15808. Scaled samples could round differently.
                four[k] = 4 * exact[k];
            }
            pass2_quant_and_dequant_8x8_C(four, coding, per, luma, offsets);
            for (int k = 0; k < 64; ++k) ASSERT_EQ(analysis[64 * b + k], coding[k]) << "round " << round << " entry " << k;
        }
        if (round == 0) {
            EXPECT_EQ(levels[1], 15808);  // the worked example at 8 bits, within 16 bits
        }

        // Chroma blocks and the DC path of both formats.
        const bool is422 = round % 2 == 0;
        const int blocks = is422 ? 16 : 8, rows = is422 ? 32 : 16;
        std::vector<uint8_t> cs(8 * rows), cp(8 * rows);
        for (size_t i = 0; i < cs.size(); ++i) cs[i] = static_cast<uint8_t>(rng() % 256), cp[i] = static_cast<uint8_t>(rng() % 256);
        // The chroma offset tables have ten rows. An index of at most 51 keeps the AC at per 8 or
        // below and the 4:2:2 DC, three steps up, at 54 / 6 = 9, the last row.
        const int cqp = static_cast<int>(rng() % 52), cper = cqp / 6, cm = cqp % 6;
        const int32_t* chroma = &info.chromaQuant[cm][0][0];
        std::vector<int16_t> cl(16 * blocks), dc(blocks);
        pass1_sub4x4_dct_and_quant_C(cl.data(), cs.data(), cp.data(), dc.data(), cper, chroma, C_LevelOffset_p[cper], is422);
        std::vector<uint16_t> cs10(cs.begin(), cs.end()), cp10(cp.begin(), cp.end());
        std::vector<int32_t> cc(16 * blocks), dc10(blocks);
        pass2_sub4x4_dct_C(cc.data(), cs10.data(), cp10.data(), dc10.data(), is422);
        // dc must be compared while it still holds transform output; the analysis DC kernel
        // further down replaces it with levels.
        for (int b = 0; b < blocks; ++b) ASSERT_EQ(dc[b], dc10[b]) << "round " << round;
        for (int32_t& c : cc) c *= 4;
        std::vector<int16_t> cl10(16 * blocks);
        pass2_quant_and_dequant_4x4_C(cc.data(), cl10.data(), cper, chroma, C_LevelOffset_p[cper], is422);
        ASSERT_EQ(cl, cl10) << "round " << round;

        const int dcPer = (cqp + (is422 ? 3 : 0)) / 6;
        const int32_t factor = chroma[0], offset = C_LevelOffset_p[dcPer][0];
        std::vector<int32_t> dc4(blocks);
        // The scaled copy has to be taken before dc is quantised in place. The analysis kernel is
        // then given the table's offset as it stands, the coding kernel twice that.
        for (int b = 0; b < blocks; ++b) dc4[b] = 4 * dc[b];
        std::vector<int16_t> dcLevels(blocks);
        (is422 ? pass1_DCTransAndQuant422_C : pass1_DCTransAndQuant420_C)(dc.data(), dcPer, factor, offset);
        (is422 ? pass2_DCTransAndQuant422_C : pass2_DCTransAndQuant420_C)(dc4.data(), dcLevels.data(), dcPer, factor, 16,
                                                                        2 * offset);
        ASSERT_EQ(dc, dcLevels) << "round " << round;
    }
}

TEST(KelvarTransform, RoundingOffsetTables) {
    // Every value is a digit 4..7 at its scale; the DC digit is 7 in every luma row.
    for (int per = 0; per < 11; ++per) {
        for (int k = 0; k < 64; ++k) {
            for (const auto* table : {&Y_LevelOffset_p, &Y_LevelOffset_i}) {
                // A zero remainder shows that no bits lie below the digit, and the shift then
                // exposes the digit itself: 24576 at per 0 is 6 << 12, digit 6.
                const int32_t v = (*table)[per][k];
                ASSERT_EQ(v % (1 << (12 + per)), 0);
                ASSERT_GE(v >> (12 + per), 4);
                ASSERT_LE(v >> (12 + per), 7);
            }
        }
        EXPECT_EQ(Y_LevelOffset_p[per][0], 7 << (12 + per));
        EXPECT_EQ(Y_LevelOffset_i[per][0], 7 << (12 + per));
    }
    // In row 8 the digit sits at bit 12 + 8 = 20. Entries 1 and 8, each one step from the DC,
    // carry the same digit.
    EXPECT_EQ(Y_LevelOffset_p[8][0], 7 << 20);
    EXPECT_EQ(Y_LevelOffset_p[8][1], 6 << 20);
    EXPECT_EQ(Y_LevelOffset_p[8][8], 6 << 20);
    // Frame pictures by u + v: per 0 keeps 7 up to a sum of 7; per 10 reaches 4 at a sum of 11.
    EXPECT_EQ(Y_LevelOffset_p[0][8 * 3 + 4], 7 << 12);
    EXPECT_EQ(Y_LevelOffset_p[0][8 * 4 + 4], 6 << 12);
    EXPECT_EQ(Y_LevelOffset_p[0][63], 6 << 12);
    EXPECT_EQ(Y_LevelOffset_p[10][8 * 5 + 6], 4 << 22);
    EXPECT_EQ(Y_LevelOffset_p[10][8 * 5 + 5], 5 << 22);
    // MBAFF rows as listed: per 0 group 3 ends in 6 6, per 10 group 7 is 5 then 4s.
    EXPECT_EQ(Y_LevelOffset_i[0][8 * 3 + 5], 7 << 12);
    EXPECT_EQ(Y_LevelOffset_i[0][8 * 3 + 6], 6 << 12);
    EXPECT_EQ(Y_LevelOffset_i[10][8 * 7], 5 << 22);
    EXPECT_EQ(Y_LevelOffset_i[10][8 * 7 + 1], 4 << 22);
    EXPECT_EQ(Y_LevelOffset_i[7][63], 4 << 19);
    // Chroma: per 9 holds 4 at entries 11, 14 and 15; per 0 is 7 up to a sum of 3, then 6.
    for (int k : {11, 14, 15}) EXPECT_EQ(C_LevelOffset_p[9][k], 4 << 20) << k;
    // Entry 10 has u + v = 4, one less than entries 11 and 14, so its digit is still 5. Chroma
    // digits start at bit 11, one below luma's.
    EXPECT_EQ(C_LevelOffset_p[9][10], 5 << 20);
    EXPECT_EQ(C_LevelOffset_p[0][4 * 1 + 2], 7 << 11);
    EXPECT_EQ(C_LevelOffset_p[0][4 * 2 + 2], 6 << 11);
    // The two chroma tables hold equal values but must stay separate objects, since the slice
    // check below tells them apart by address.
    for (int per = 0; per < 10; ++per)
        for (int k = 0; k < 16; ++k) EXPECT_EQ(C_LevelOffset_i[per][k], C_LevelOffset_p[per][k]);

    // Slice records point at the pair of their picture structure.
    for (int32_t type : {33, 8}) {
        EncInfo info{};
        ASSERT_TRUE(kelvar::FillEncInfo(type, &info));
        EncFrame* frame = AllocateAFrame(&info);
        EncSlice* slice = AllocateASlice(frame, &info);
        EXPECT_EQ(slice->lumaLevelOffset, info.interlaced ? &Y_LevelOffset_i[0][0] : &Y_LevelOffset_p[0][0]) << type;
        EXPECT_EQ(slice->chromaLevelOffset, info.interlaced ? &C_LevelOffset_i[0][0] : &C_LevelOffset_p[0][0]) << type;
        // The slice was allocated from the frame, so it is released first.
        kelvar::ReleaseASlice(slice);
        kelvar::Release(frame);
    }
}

TEST(KelvarTransform, ChromaQpEqualsTheDecoders) {
    for (int qpi = 0; qpi < 52; ++qpi) EXPECT_EQ(QP_SCALE_CR[qpi], ChromaQpTable[qpi]) << qpi;
    // The four entries past 51 cover sums such as 51 + 4 = 55 and repeat 39, the value at which
    // the mapping ends.
    for (int qpi = 52; qpi < 56; ++qpi) EXPECT_EQ(QP_SCALE_CR[qpi], 39) << qpi;
    for (int32_t offset : {3, 4}) {
        // The 12 is the QP offset of 10-bit video, which the decoder's function takes as an
        // argument. Sums below zero pass through unmapped, so -12 + 4 stays -8.
        for (int q = -12; q <= 51; ++q) EXPECT_EQ(ChromaQpOf(q, offset), ChromaQp(q, offset, 12)) << q << " + " << offset;
    }
    EXPECT_EQ(ChromaQpOf(-12, 4), -8);
    EXPECT_EQ(ChromaQpOf(51, 4), 39);
}

}  // namespace
