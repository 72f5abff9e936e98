// The per-slice tables the loops hand to the residual decoders: scans, the CABAC context runs and
// level_scale, against the standard's definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "avc_test_writer.h"
#include "cabac/cabac_contexts.h"
#include "cabac/residual_tables.h"
#include "macroblock/record_names.h"

namespace {

// Proves a permutation by counting: `size` entries, each below `size` and none repeated, must hit
// every position once. The range test comes first because it also keeps the index inside `seen`,
// whose 64 places make 64 the largest size allowed.
bool IsPermutation(const uint8_t* table, int size) {
    std::array<int, 64> seen{};
    for (int i = 0; i < size; ++i) {
        if (table[i] >= size || seen[table[i]]++) return false;
    }
    return true;
}

TEST(ResidualTables, ScansVisitEveryPositionInTheStandardsOrder) {
    EXPECT_TRUE(IsPermutation(kAvcuScan4x4ZigZag, 16));
    EXPECT_TRUE(IsPermutation(kAvcuScan4x4Field, 16));
    EXPECT_TRUE(IsPermutation(kAvcuScan8x8ZigZag, 64));
    EXPECT_TRUE(IsPermutation(kAvcuScan8x8Field, 64));
    // The 8x8 zig-zag walks the anti-diagonals, alternating direction, stored column-major.
    int index = 0;
    for (int d = 0; d < 15; ++d) {
        for (int k = 0; k <= d; ++k) {
            // Odd diagonals run downwards from row 0, even ones upwards from column 0. Diagonal 1
            // gives row 0, column 1 (stored as 8) and then row 1, column 0 (stored as 1); diagonal
            // 2 gives 2, 9, 16.
            const int row = d % 2 ? k : d - k;
            const int column = d - row;
            // From diagonal 8 on, the ends lie outside the block. They are skipped without
            // advancing `index`, so it counts only the 64 real positions.
            if (row > 7 || column > 7) continue;
            EXPECT_EQ(kAvcuScan8x8ZigZag[index++], 8 * column + row) << "scan index " << index - 1;
        }
    }
    // Column-major too: 0, 1, 2 go down column 0, then 8, 9 are the top of column 1. The 4x4
    // tables are row-major instead, so the 4 expected below is row 1, column 0.
    const uint8_t field_start[10] = {0, 1, 2, 8, 9, 3, 4, 10, 16, 11};
    EXPECT_TRUE(std::equal(field_start, field_start + 10, kAvcuScan8x8Field));
    // The field scans run down the columns first: rows before columns.
    EXPECT_EQ(kAvcuScan4x4Field[1], 4);
    EXPECT_EQ(kAvcuScan8x8Field[63], 63);
    EXPECT_EQ(kAvcuLastCtxInc8x8[0], 0);
    // 62 is the last index with an increment: the 64th coefficient has no flag of its own, as it
    // is inferred when the scan gets that far.
    EXPECT_EQ(kAvcuLastCtxInc8x8[62], 8);
    EXPECT_EQ(*std::max_element(kAvcuSigCtxInc8x8Frame, kAvcuSigCtxInc8x8Frame + 63), 14);
    EXPECT_EQ(*std::max_element(kAvcuSigCtxInc8x8Field, kAvcuSigCtxInc8x8Field + 63), 14);
}

TEST(ResidualTables, FrameAndFieldSetsPointAtTheirContextRuns) {
    AvcuCabacContexts contexts;
    AvcuCabacResidualTables tables{};
    for (bool field : {false, true}) {
        // `tables` is not cleared between the passes, so a pointer the field pass failed to set
        // would still hold the frame value and fail.
        SelectCabacResidualTables(field, &contexts, &tables);
        // The runs lie end to end: 15 increments (0 to 14) take 44 to 59 and 190 to 205, then 9 (0
        // to 8) take 59 to 68 and 205 to 214.
        EXPECT_EQ(tables.sig_ctx8x8 - contexts.slot, field ? 44 : 190);
        EXPECT_EQ(tables.last_ctx8x8 - contexts.slot, field ? 59 : 205);
        EXPECT_EQ(tables.sig_ctx4x4 - contexts.slot, field ? 68 : 214);
        EXPECT_EQ(tables.last_ctx4x4 - contexts.slot, field ? 129 : 275);
        EXPECT_EQ(tables.scan4x4, field ? kAvcuScan4x4Field : kAvcuScan4x4ZigZag);
        EXPECT_EQ(tables.scan8x8, field ? kAvcuScan8x8Field : kAvcuScan8x8ZigZag);
        EXPECT_EQ(tables.sig_ctx_inc8x8, field ? kAvcuSigCtxInc8x8Field : kAvcuSigCtxInc8x8Frame);
    }
}

// normAdjust of 8.5.9 by the position classes of the standard.
int NormAdjust4x4(int m, int i, int j) {
    static const int v[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
    if (i % 2 == 0 && j % 2 == 0) return v[m][0];
    if (i % 2 == 1 && j % 2 == 1) return v[m][1];
    return v[m][2];
}

int NormAdjust8x8(int m, int i, int j) {
    static const int v[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                                {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
    if (i % 4 == 0 && j % 4 == 0) return v[m][0];
    if (i % 2 == 1 && j % 2 == 1) return v[m][1];
    if (i % 4 == 2 && j % 4 == 2) return v[m][2];
    if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return v[m][3];
    if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return v[m][4];
    // What is left is one index at 2 modulo 4 and the other odd, such as row 2, column 1: 24 for m
    // = 0.
    return v[m][5];
}

TEST(ResidualTables, LevelScaleFromTheFinalScalingLists) {
    AvcuSeqParamSet sps = avc_test::BasicSps(2, 2);
    AvcuPicParamSet pps = avc_test::BasicPps(sps);
    // An asymmetric custom matrix in every list, so that transposed positions differ.
    for (int list = 0; list < 6; ++list) {
        for (int p = 0; p < 16; ++p) pps.ScalingList4x4[list][p] = static_cast<uint8_t>(4 + list * 7 + p * 3);
    }
    for (int list = 0; list < 2; ++list) {
        // The largest value is 6 + 11 + 126 + 35 = 178, which fits the byte; times the largest
        // factor, 58, it is 10324, which fits the table's int16_t.
        for (int p = 0; p < 64; ++p) pps.ScalingList8x8[list][p] = static_cast<uint8_t>(6 + list * 11 + p * 2 + (p % 8) * 5);
    }
    // Every expected product is positive, so an entry left unwritten keeps its -1 and fails.
    std::vector<int16_t> table(kAvcuLevelScaleEntries, -1);
    BuildLevelScale(&pps, table.data());
    for (int m = 0; m < 6; ++m) {
        for (int list = 0; list < 2; ++list) {
            const int base = list == 0 ? kAvcuLevelScale8x8Intra : kAvcuLevelScale8x8Inter;
            for (int row = 0; row < 8; ++row) {
                for (int column = 0; column < 8; ++column) {
                    const int expected = NormAdjust8x8(m, row, column) * pps.ScalingList8x8[list][8 * row + column];
                    // The list is row-major but the table column-major, like the 8x8 scans. For m
                    // = 0, list 0, row 0, column 1, the entry at base + 8 is 19 * 13 = 247; a
                    // transposed read would take 22 from the list and give 418.
                    ASSERT_EQ(table[base + 64 * m + 8 * column + row], expected) << m << " " << list << " " << row << "," << column;
                }
            }
        }
        for (int list = 0; list < 6; ++list) {
            for (int p = 0; p < 16; ++p) {
                const int expected = NormAdjust4x4(m, p / 4, p % 4) * pps.ScalingList4x4[list][p];
                // Here list and table share the row-major position. Each list takes 96 entries, 16
                // for each of six m: list 4, m = 2, p = 5 is entry 421 from the intra base and
                // holds 20 * 47 = 940.
                ASSERT_EQ(table[kAvcuLevelScale4x4Intra + 96 * list + 16 * m + p], expected) << m << " " << list << " " << p;
            }
        }
    }
    // The loop above reaches lists 3 to 5 from the intra base, which is right only while the inter
    // lists follow directly, at 288.
    EXPECT_EQ(kAvcuLevelScale4x4Intra + 3 * 96, kAvcuLevelScale4x4Inter);
    EXPECT_EQ(kAvcuLevelScale4x4Inter + 3 * 96, kAvcuLevelScaleEntries);
}

// The reconstruction side's names reach the same fields.
TEST(RecordNames, ReconstructionNamesAliasTheDecodersFields) {
    AvcuMacroblock mb{};
    recon::mbTypeCode(&mb) = 227;
    recon::fieldParity(&mb) = 1;
    recon::refIdx(&mb, 1)[2] = 5;
    recon::mv(&mb, 0)[15][1] = -7;
    recon::mvd(&mb, 1)[3][0] = 9;
    recon::qpC(&mb, 1) = 33;
    recon::directShape(&mb) = 2;
    // Lowest and highest of 16 bits: a narrower field, or a signed 16-bit one, would not compare
    // equal to 0x8001.
    recon::codedBlockMask(&mb) = 0x8001;
    recon::sliceStart(&mb) = 1;
    EXPECT_EQ(mb.mb_type, 227u);
    EXPECT_EQ(mb.mb_structure, 1);
    EXPECT_EQ(mb.ref_idx_l1[2], 5);
    EXPECT_EQ(mb.mv_l0[15][1], -7);
    EXPECT_EQ(mb.mvd_l1[3][0], 9);
    EXPECT_EQ(mb.QPc_cr, 33);
    EXPECT_EQ(mb.colocated_kind, 2);
    EXPECT_EQ(mb.coded_mask_luma, 0x8001);
    EXPECT_EQ(mb.slice_first, 1);
    AvcuPictureStore picture{};
    picture.decode_index = 0x1234;
    recon::strideCb(&picture) = 96;
    EXPECT_EQ(picture.plane_stride[1], 96);
    // The id keeps only the low byte of 0x1234, so different decode indices can share an id.
    EXPECT_EQ(recon::bufferId(&picture), 0x34);
    EXPECT_EQ(FinishPictureTask, &CompletePicture);
    // Addresses are compared, not contents: both names must be one table, and a copy with equal
    // entries would fail.
    EXPECT_EQ(&IntraPredLuma4x4, &IntraPredictorTable4x4);
    EXPECT_EQ(&IntraPredLuma8x8, &IntraPredictorTable8x8);
    EXPECT_EQ(&IntraPredChroma420, &IntraChromaPredictorTable420);
    EXPECT_EQ(&IntraPredChroma422, &IntraChromaPredictorTable422);
}

}  // namespace
