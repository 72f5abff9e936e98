// The CAVLC macroblock layer: hand-written macroblocks (range violations, QP rules, I_PCM, the 8x8
// interleaving, nC from the neighbours, 4:2:2 chroma DC), and streams of the outside encoder parsed
// slice by slice and compared with ffmpeg's per-macroblock debug output.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <mutex>
#include <sstream>
#include <vector>

#include "api/decoder_context.h"
#include "avc_test_writer.h"
#include "cabac/inverse_transforms.h"
#include "cabac/residual_tables.h"
#include "cavlc/cavlc_macroblock.h"
#include "decode_session.h"
#include "ipp/ipp_cavlc.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"
#include "parse_harness.h"
#include "syntax/bit_reader.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"
#include "ffmpeg_grids.h"
#include "vesk_test/support.h"
#include "x264_streams.h"

namespace {

using avc_test::BitWriter;
using avc_test::Bytes;

// ---- Hand-written macroblocks ------------------------------------------------------------------

void Token(BitWriter& bits, int nC, int total_coeff, int trailing_ones) {
    // Picks the table as the parser should: nC 0-1 gives table 0, 2-3 table 1, 4-7 table 2 and 8
    // or more table 3, so nC 11 writes from table 3. The negative values are the chroma DC tables,
    // -1 for 4:2:0 and -2 for 4:2:2.
    const int table = nC == -1 ? 4 : (nC == -2 ? 5 : (nC < 2 ? 0 : (nC < 4 ? 1 : (nC < 8 ? 2 : 3))));
    // A table ends at an entry of length 0, so a pair it lacks falls out of the loop to the
    // failure below.
    for (const IppCavlcCode* entry = ippCavlcCoeffTokenTables[table]; entry->length != 0; ++entry) {
        // An entry's value packs both counts: TotalCoeff 3 with three trailing ones is 3 * 4 + 3 =
        // 15.
        if (entry->value == total_coeff * 4 + trailing_ones) {
            bits.U(entry->code, entry->length);
            return;
        }
    }
    // The failure is not fatal and no bits have been written, so what the caller writes next would
    // be read in the token's place.
    ADD_FAILURE() << "no coeff_token " << total_coeff << "/" << trailing_ones;
}

// Records: [0] left neighbour, [1] top neighbour, [2] the macroblock decoded.
class CavlcLayer : public ::testing::Test {
protected:
    CavlcLayer() : records_(3) {
        // The zeroed parameters leave both QpBdOffset fields at 0, which means 8-bit video until a
        // test sets them.
        std::memset(&params_, 0, sizeof(params_));
        params_.chroma_format_idc = 1;
        // With this flag set, an I_NxN macroblock carries transform_size_8x8_flag. The
        // hand-written I_NxN heads write that bit for this reason; clearing the flag would shift
        // what follows by one bit.
        params_.transform_8x8_mode_flag = 1;
        const AvcuSeqParamSet sps = avc_test::BasicSps(2, 2);
        const AvcuPicParamSet pps = avc_test::BasicPps(sps);
        BuildLevelScale(&pps, level_scale_);
        // The tables point into the fixture's own array, so level_scale_ has to live as long as
        // tables_ is used.
        tables_.level_scale = level_scale_;
        SelectResidualTables(false, &tables_);
        // Zeroed records have neighbour_flags 0: although mb_a and mb_b are set below, neither
        // neighbour counts as available until a test sets the flags.
        std::memset(records_.data(), 0, records_.size() * sizeof(AvcuMacroblock));
        // These are pointers into the vector, so records_ must not grow or be reassigned after
        // this.
        Current().mb_a = &records_[0];
        Current().mb_b = &records_[1];
        Current().mb_structure = 2;
        Current().residual = &residual_;
        records_[0].mb_structure = 2;
        records_[1].mb_structure = 2;
    }
    AvcuMacroblock& Current() { return records_[2]; }

    // Decodes the macroblock in `bits` (trailing bits appended); *exact: every bit before the stop bit used.
    int32_t Decode(BitWriter bits, bool chroma422 = false, bool* exact = nullptr) {
        // The writer was passed by value, so the stop bit goes into a copy and the caller's writer
        // stays as it was.
        bits.TrailingBits();
        const Bytes bytes = bits.bytes();
        // The words are kept in a member because the reader is set up on their address and is used
        // after this line.
        words_ = avc_test::PayloadWords(bytes);
        InitBitReader(words_.data(), static_cast<uint32_t>(bytes.size()), &reader_);
        AvcuCavlcContext context{&reader_, &params_, &tables_, nullptr, nullptr};
        // The argument alone picks the 4:2:2 decoder. A 4:2:2 test has to set
        // params_.chroma_format_idc to 2 as well, or the two disagree.
        const int32_t result = chroma422 ? DecodeIntraMacroblockCavlc_422(&context, &qp_prime_y_, &last_mb_qp_delta_, &Current())
                                         : DecodeIntraMacroblockCavlc_420(&context, &qp_prime_y_, &last_mb_qp_delta_, &Current());
        // The order matters: MoreRbspData must find nothing before the stop bit, and only then is
        // that bit read and checked to be 1. A failed decode gives false without touching the
        // reader.
        if (exact != nullptr) *exact = result == 0 && !MoreRbspData(&reader_) && ReadBit(&reader_) == 1;
        return result;
    }

    AvcuMbParams params_;
    alignas(16) int16_t level_scale_[kAvcuLevelScaleEntries];
    AvcuResidualTables tables_;
    std::vector<AvcuMacroblock> records_;
    AvcuResidual residual_{};
    std::vector<uint32_t> words_;
    AvcuBitReader reader_;
    // QP'Y of the previous macroblock, read and updated by each decode as it would be along a
    // slice. It includes the bit depth offset: at 10 bits, QPY 0 is stored as 12.
    int8_t qp_prime_y_ = 26;
    // Starts nonzero, so a macroblock that must reset the last delta to 0 shows whether it did.
    int8_t last_mb_qp_delta_ = 5;
};

// I_NxN with the 4x4 transform and all sixteen modes predicted, chroma mode 0.
void INxNHead(BitWriter& bits, bool transform8x8 = false) {
    // mb_type 0 is I_NxN. The head stops after the chroma mode, so the caller goes on with
    // coded_block_pattern and, if that is not 0, mb_qp_delta.
    bits.Ue(0);
    bits.Flag(transform8x8);
    // One prev_intra_pred_mode flag a block: four blocks with the 8x8 transform, sixteen with the
    // 4x4. A flag of 1 takes the predicted mode, so no rem_intra_pred_mode follows.
    for (int i = 0; i < (transform8x8 ? 4 : 16); ++i) bits.Flag(true);
    bits.Ue(0);
}

TEST_F(CavlcLayer, RangeViolationsFailTheMacroblock) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*write)(BitWriter&);
    };
    const Case cases[] = {
        {"mb_type 26", [](BitWriter& b) { b.Ue(26); }},
        {"chroma mode 4", [](BitWriter& b) {
             b.Ue(0);
             b.Flag(false);
             // The I_NxN head is spelled out here because INxNHead would already have written a
             // valid chroma mode.
             for (int i = 0; i < 16; ++i) b.Flag(true);
             b.Ue(4);
         }},
        {"coded_block_pattern 48", [](BitWriter& b) {
             INxNHead(b);
             b.Ue(48);
         }},
        {"mb_qp_delta 26", [](BitWriter& b) {
             // mb_type 1 is Intra_16x16 with empty patterns. It carries mb_qp_delta whatever the
             // pattern, so the delta is reached without any coefficients.
             b.Ue(1);
             b.Ue(0);
             b.Se(26);
         }},
        {"mb_qp_delta -27", [](BitWriter& b) {
             b.Ue(1);
             b.Ue(0);
             b.Se(-27);
         }},
        {"TotalCoeff 16 in an Intra_16x16 AC block", [](BitWriter& b) {
             b.Ue(13);  // Intra_16x16, luma pattern 15
             b.Ue(0);
             b.Se(0);
             Token(b, 0, 0, 0);  // DC
             // The token itself exists in the table, but an AC block holds 15 coefficients because
             // the DC is coded apart. The limit has to come from the block, not from the code.
             Token(b, 0, 16, 0);
         }},
        {"data ends inside a block", [](BitWriter& b) {
             INxNHead(b);
             b.Ue(29);  // luma pattern 1
             b.Se(0);
             // The bits up to here number 34; the stop bit and five zeros fill them to 40. The
             // signs would take 100, leaving 000, and the total_zeros codes for three coefficients
             // that begin so need at least five bits.
             Token(b, 0, 3, 3);  // three trailing ones whose signs and total_zeros are missing
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter bits;
        c.write(bits);
        // All the cases must give this one code, whether a value is out of range or the data run
        // out.
        EXPECT_EQ(Decode(bits), kAvcuCodeSliceRanOn);
    }
}

TEST_F(CavlcLayer, QuantisationParametersAndPatterns) {
    struct Case {
        const char* name;
        uint8_t offset_y;
        int8_t qp_prime_y;
        uint32_t mb_type_code_num;  // 0: I_NxN with pattern 0 (codeNum 3)
        int32_t delta;              // written for Intra_16x16
        int8_t qpy;
        int8_t qp_prime_after;
        int8_t last_delta;
        int8_t qpc;
    };
    // QPY is (previous + delta + 52 + 2 * offset) % (52 + offset) - offset. At 10 bits, QP'Y 63 is
    // QPY 51, and 51 + 1 + 52 + 24 = 128 gives 128 % 64 - 12 = -12, stored as QP'Y 0. Chroma
    // follows luma below 30, also when negative; at 30 the chroma table gives 29.
    const Case cases[] = {
        {"I_NxN without residual keeps the QP", 0, 30, 0, 0, 30, 30, 0, 29},
        {"Intra_16x16 reads mb_qp_delta with empty patterns", 0, 30, 1, -3, 27, 27, -3, 27},
        {"wrap 51 + 1 -> 0", 0, 51, 1, 1, 0, 0, 1, 0},
        {"10-bit wrap 51 + 1 -> -12", 12, 63, 1, 1, -12, 0, 1, -12},
        {"10-bit chroma below 0 kept", 12, 12, 1, -5, -5, 7, -5, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params_.QpBdOffsetY = c.offset_y;
        params_.QpBdOffsetC = c.offset_y;
        qp_prime_y_ = c.qp_prime_y;
        // A stale delta. I_NxN with pattern 0 reads no mb_qp_delta, yet has to leave 0 here and
        // not 9.
        last_mb_qp_delta_ = 9;
        std::memset(Current().residual->luma, 0x55, sizeof(Current().residual->luma));
        // The flag belongs with the fill above: it marks the rows as holding samples. Nothing is
        // coded in these macroblocks, so the check at the end of the loop finds zeros only if the
        // old rows were cleared.
        Current().residual->written |= kAvcuWrittenLuma;  // a previous macroblock's rows
        // A stale count, which must also go: later macroblocks take their nC from these entries.
        Current().total_coeff_luma[3] = 7;
        BitWriter bits;
        // The I_NxN branch writes no delta, as the syntax has none for an empty pattern.
        if (c.mb_type_code_num == 0) {
            INxNHead(bits);
            bits.Ue(3);  // coded_block_pattern 0
        } else {
            bits.Ue(c.mb_type_code_num);
            bits.Ue(0);
            bits.Se(c.delta);
            Token(bits, 0, 0, 0);  // the Intra16x16DCLevel block, always present
        }
        bool exact = false;
        ASSERT_EQ(Decode(bits, false, &exact), 0);
        EXPECT_TRUE(exact);
        const AvcuMacroblock& mb = Current();
        // An intra type is recorded as 64 plus its codeNum: 64 for I_NxN, 65 for mb_type 1.
        EXPECT_EQ(mb.mb_type, 64 + c.mb_type_code_num);
        EXPECT_EQ(mb.QPY, c.qpy);
        EXPECT_EQ(qp_prime_y_, c.qp_prime_after);
        EXPECT_EQ(last_mb_qp_delta_, c.last_delta);
        EXPECT_EQ(mb.QPc_cb, c.qpc);
        EXPECT_EQ(mb.CodedBlockPatternLuma, 0);
        EXPECT_EQ(mb.CodedBlockPatternChroma, 0);
        EXPECT_EQ(mb.total_coeff_luma[3], 0);
        for (int16_t sample : mb.residual->luma) ASSERT_EQ(sample, 0);
    }
}

TEST_F(CavlcLayer, PcmMacroblockKeepsThePredictedQp) {
    // An offset of 12 is 6 * (10 - 8), so the raw samples below are 10 bits wide.
    params_.QpBdOffsetY = 12;
    params_.QpBdOffsetC = 12;
    qp_prime_y_ = 40;
    BitWriter bits;
    bits.Ue(25);
    // mb_type 25 takes nine bits, so seven zero bits follow before the samples, which begin on a
    // byte boundary.
    bits.AlignWithZeros();
    // The pattern wraps within ten bits: sample 28 is 1036 & 1023 = 12. Many values exceed 255, so
    // samples cut to eight bits would not match.
    for (int i = 0; i < 256; ++i) bits.U(static_cast<uint32_t>((i * 37) & 1023), 10);
    // 4:2:0 chroma is 64 Cb samples and then 64 Cr samples in one run; the Cr check below
    // therefore starts at i = 64, with the value 709.
    for (int i = 0; i < 128; ++i) bits.U(static_cast<uint32_t>((i * 11 + 5) & 1023), 10);
    bool exact = false;
    ASSERT_EQ(Decode(bits, false, &exact), 0);
    EXPECT_TRUE(exact);
    const AvcuMacroblock& mb = Current();
    // I_PCM does not follow the 64 + codeNum rule, which would give 89. The neighbour test below
    // uses the same 95.
    EXPECT_EQ(mb.mb_type, 95u);
    EXPECT_EQ(mb.QPY, 0);
    EXPECT_EQ(mb.QPc_cb, 0);
    // Two QPs part here: the record holds QPY 0, while the predictor for the next macroblock stays
    // at 40, since I_PCM carries no delta.
    EXPECT_EQ(qp_prime_y_, 40);
    EXPECT_EQ(last_mb_qp_delta_, 0);
    EXPECT_EQ(mb.transform_size_8x8_flag, 0);
    // Mode 2 is DC, the value neighbouring blocks use in predicting their own modes from a
    // macroblock that is not I_NxN.
    for (uint8_t mode : mb.intra_pred_mode) EXPECT_EQ(mode, 2);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(mb.residual->luma[i], (i * 37) & 1023);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(mb.residual->Chroma(1)[i], ((i + 64) * 11 + 5) & 1023);
}

TEST_F(CavlcLayer, EightByEightBlocksInterleaveTheirFourParts) {
    // 8x8 block 0 coded; of its four 4x4 parts only j = 1 has a level, 5 at scan index 2, which is
    // coefficient 4 * 2 + 1 = 9 of the 8x8 scan.
    BitWriter bits;
    INxNHead(bits, true);
    bits.Ue(29);  // luma pattern 1, no chroma
    bits.Se(0);
    Token(bits, 0, 0, 0);  // j = 0 (nC 0: nothing around)
    Token(bits, 0, 1, 0);  // j = 1 (nC 0: block 0 on the left)
    // With fewer than three trailing ones the first level cannot be 1 or -1, so its code is raised
    // by 2. The even code 8 then stands for the positive level (8 + 2) >> 1 = 5.
    bits.U(1, 7);          // level_prefix 6: levelCode 6 + 2 -> level 5
    // Two zeros before the single level put it at scan index 2 of its part.
    bits.U(2, 3);          // total_zeros 2 for TotalCoeff 1: "010"
    Token(bits, 0, 0, 0);  // j = 2 (nC 0: block 0 above)
    Token(bits, 1, 0, 0);  // j = 3 (nC (0 + 1 + 1) >> 1 = 1)
    bool exact = false;
    ASSERT_EQ(Decode(bits, false, &exact), 0);
    EXPECT_TRUE(exact);
    const AvcuMacroblock& mb = Current();
    EXPECT_EQ(mb.transform_size_8x8_flag, 1);
    // Each 4x4 part keeps its own count even though the transform is 8x8; the counts are not
    // summed over the block.
    const int16_t counts[16] = {0, 1, 0, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mb.total_coeff_luma[i], counts[i]) << i;
    // The expected residual: that one coefficient scaled (qP 26: (c * LS + 2) >> 2) and transformed.
    const int p = kAvcuScan8x8ZigZag[9];
    alignas(16) int32_t coeffs[64] = {};
    // The scale table holds 64 entries for each qP % 6, so qP 26 starts 2 * 64 = 128 entries in.
    // Rounding and shift come from qP / 6 = 4: add 1 << (5 - 4), then shift right by 6 - 4.
    coeffs[p] = (5 * level_scale_[kAvcuLevelScale8x8Intra + 64 * (26 % 6) + p] + 2) >> 2;
    alignas(16) int16_t expected[256] = {};
    InverseTransform8x8(coeffs, expected);
    // Guards the comparison itself: if the expected block were all zeros, a decoder that dropped
    // the coefficient would pass.
    bool nonzero = false;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(mb.residual->luma[i], expected[i]) << "sample " << i;
        nonzero = nonzero || expected[i] != 0;
    }
    EXPECT_TRUE(nonzero);
}

TEST_F(CavlcLayer, NeighbourCountsChooseTheTables) {
    // Luma pattern 1 with the 4x4 transform: blocks 0-3 coded, all empty. Their nC decide which
    // code "no coefficients" is: "1" for nC < 2, "0000 11" for nC >= 8, "11" for 2-3.
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t left_type;
        // Blocks 5 and 7 are the upper two of the left macroblock's right column, so they border
        // blocks 0 and 2 of the current one.
        int16_t left_count;  // entries 5 and 7 of the left record
        int nC[4];
    };
    // With both neighbours nC is (left + top + 1) >> 1, with one it is that count, with none 0. In
    // the last case block 0 has (5 + 16 + 1) >> 1 = 11, block 1 (0 + 16 + 1) >> 1 = 8 and block 2
    // (5 + 0 + 1) >> 1 = 3. In the first, block 2 has (16 + 0 + 1) >> 1 = 8.
    const Case cases[] = {
        {"I_PCM on the left counts 16", kAvcuNeighbourLeft, 95, 0, {16, 0, 8, 0}},
        {"a skipped left counts 0", kAvcuNeighbourLeft, 147, 9, {0, 0, 0, 0}},
        {"only the left: its count", kAvcuNeighbourLeft, 64, 3, {3, 0, 2, 0}},
        {"top I_PCM and left counts", kAvcuNeighbourLeft | kAvcuNeighbourTop, 64, 5, {11, 8, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Current().neighbour_flags = c.flags;
        records_[0].mb_type = c.left_type;
        records_[0].total_coeff_luma[5] = c.left_count;
        records_[0].total_coeff_luma[7] = c.left_count;
        // The top record is I_PCM in all the cases, but counts only where the flags name it; the
        // other cases would change their nC if the decoder used it regardless.
        records_[1].mb_type = 95;
        BitWriter bits;
        INxNHead(bits);
        bits.Ue(29);
        bits.Se(0);
        for (int nC : c.nC) Token(bits, nC, 0, 0);
        bool exact = false;
        ASSERT_EQ(Decode(bits, false, &exact), 0);
        EXPECT_TRUE(exact) << "a wrong nC reads another table";
    }
}

TEST_F(CavlcLayer, ChromaDcOnly422SpreadsTheDcAndLeavesCountsZero) {
    params_.chroma_format_idc = 2;
    // Stale counts. No AC block is coded here, so they must all become 0, and the DC level must
    // not be counted in them.
    std::memset(Current().total_coeff_chroma, 0x11, sizeof(Current().total_coeff_chroma));
    BitWriter bits;
    INxNHead(bits);
    bits.Ue(16);  // coded_block_pattern 16: chroma DC only
    // The pattern is not 0, so mb_qp_delta is present even though no luma is coded.
    bits.Se(0);
    Token(bits, -2, 1, 1);  // Cb: one trailing one
    bits.U(0, 1);           // +1
    bits.U(1, 1);           // total_zeros 0
    Token(bits, -2, 0, 0);  // Cr: nothing
    bool exact = false;
    ASSERT_EQ(Decode(bits, true, &exact), 0);
    EXPECT_TRUE(exact);
    const AvcuMacroblock& mb = Current();
    EXPECT_EQ(mb.CodedBlockPatternChroma, 1);
    // c(0, 0) = 1 makes every f entry 1; QP'c 26 + 3 = 29 takes the rounding branch.
    const int32_t ls = level_scale_[kAvcuLevelScale4x4Intra + 96 + 16 * (29 % 6)];
    const int32_t dc = (ls + 2) >> 2;
    // A block with nothing but a DC transforms to one value, (dc + 32) >> 6, in all its samples.
    // With flat scaling ls would be 18 * 16 = 288, giving dc 72 and sample 1.
    const int16_t sample = static_cast<int16_t>((dc + 32) >> 6);
    // A 4:2:2 component is 8x16, hence 128 samples.
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(mb.residual->Chroma(0)[i], sample) << i;
        ASSERT_EQ(mb.residual->Chroma(1)[i], 0) << i;
    }
    for (const auto& component : mb.total_coeff_chroma) {
        for (int16_t count : component) EXPECT_EQ(count, 0);
    }
}

TEST(CavlcSlices, InterSlicesAreRefusedUntouched) {
    // Slice types 0 and 1 are P and B.
    for (int32_t type : {0, 1}) {
        AvcuSliceHeader slice{};
        slice.slice_type = type;
        slice.mb_count = 77;
        AvcuBitReader bits{};
        // The picture is null, so the refusal has to come before anything looks at it. The 77
        // shows that the slice header was left alone as well.
        EXPECT_EQ(DecodeIntraSliceDataCavlc(&bits, &slice, nullptr), kAvcuCodeUnsupported);
        EXPECT_EQ(slice.mb_count, 77);
    }
}

// ---- Streams of the outside encoder -----------------------------------------------------------

struct MacroblockSeen {
    uint32_t mb_type;
    int qp;  // QP'Y: what ffmpeg prints
};

struct SliceSeen {
    int32_t result;
    bool exact;  // ended at its last macroblock with only rbsp_trailing_bits left
};

// Guards the two containers below, which the slice callback fills while the decoder runs and the
// test reads afterwards.
std::mutex g_seen_lock;
// Ordered by decode index, so walking the map gives the pictures in the order in which their grids
// are matched.
std::map<uint32_t, std::map<uint32_t, MacroblockSeen>> g_macroblocks;  // decode index -> address
std::vector<SliceSeen> g_slices;

// After the last macroblock: the stop bit, zeros to the byte boundary, and nothing else.
bool UsedItsBytes(AvcuBitReader copy) {
    // The reader is a copy, so looking ahead here does not move the decoder's own position.
    if (copy.end_of_data || ReadBit(&copy) != 1) return false;
    while (!BitReaderAligned(&copy)) {
        if (ReadBit(&copy) != 0) return false;
    }
    // (31 - bit_pos) / 8 is the number of whole bytes used in the current word, for example 2 at
    // bit_pos 15; the data are used up when it equals bytes_left. Zero bytes before that point are
    // accepted, any other value is not.
    while (copy.bytes_left != 0 && static_cast<uint32_t>((31 - copy.bit_pos) / 8) != copy.bytes_left && !copy.end_of_data) {
        if (ReadBits(&copy, 8) != 0) return false;
    }
    return true;
}

int32_t RecordingCavlcSlice(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    // The real decoder runs outside the lock, so slices can still be decoded side by side.
    const int32_t result = DecodeIntraSliceDataCavlc(bits, slice, picture);
    std::lock_guard<std::mutex> lock(g_seen_lock);
    // A failed slice is recorded as not exact without reading on from wherever it stopped.
    g_slices.push_back({result, result == kAvcuResultNextStep && UsedItsBytes(*bits)});
    if (result == kAvcuResultNextStep) {
        // Macroblocks are recorded only after success, when mb_count is taken as the number of
        // records starting at first_mb.
        for (uint32_t i = 0; i < slice->mb_count; ++i) {
            const AvcuMacroblock& mb = slice->first_mb[i];
            // The offset turns QPY into QP'Y: QPY -4 at 10 bits is recorded as 8. Slices of one
            // picture share its decode index and so gather in one inner map.
            g_macroblocks[picture->decode_index][mb.mb_addr] = {mb.mb_type, mb.QPY + slice->QpBdOffsetY};
        }
    }
    return result;
}

struct IntraCase {
    const char* name;
    avc_test::X264Stream stream;
    uint8_t chroma_format_idc;
    uint8_t bit_depth_minus8;
    bool mbaff;
};

constexpr const char* k422 = "--profile high422 --input-csp i422 --output-csp i422";
constexpr const char* k10 = "--input-depth 10 --output-depth 10";

TEST(CavlcStreams, IntraSlicesEndAtTheirLastMacroblockAndMatchFfmpeg) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string c422 = std::string("--no-cabac --keyint 1 ") + k422;
    const std::string c422_10 = c422 + " " + k10 + " --crf 18";
    const std::string c420_10 = std::string("--no-cabac --keyint 1 ") + k10 + " --qp 8";
    const std::string c422_8 = c422 + " --qp 12";
    const IntraCase cases[] = {
        {"cavlc420", {"64x64", 25, 3, "yuv420p", "--no-cabac --keyint 1 --qp 20"}, 1, 0, false},
        {"cavlc420_i8x8", {"64x64", 25, 2, "yuv420p", "--no-cabac --keyint 1 --partitions i8x8 --crf 20"}, 1, 0, false},
        {"cavlc420_lowqp", {"64x64", 25, 2, "yuv420p", "--no-cabac --keyint 1 --qp 1"}, 1, 0, false},
        {"cavlc420_highqp", {"64x64", 25, 2, "yuv420p", "--no-cabac --keyint 1 --qp 45"}, 1, 0, false},
        {"cavlc422_10", {"64x64", 25, 2, "yuv422p10le", c422_10.c_str()}, 2, 2, false},
        {"cavlc420_10", {"64x64", 25, 2, "yuv420p10le", c420_10.c_str()}, 1, 2, false},
        {"cavlc422", {"64x64", 25, 2, "yuv422p", c422_8.c_str()}, 2, 0, false},
        {"cavlc_mbaff", {"64x64", 25, 3, "yuv420p", "--no-cabac --keyint 1 --tff --crf 20"}, 1, 0, true},
        {"cavlc_mbaff_i8x8", {"64x64", 25, 2, "yuv420p", "--no-cabac --keyint 1 --tff --partitions i8x8 --crf 16"}, 1, 0, true},
        {"cavlc_slices", {"64x64", 25, 2, "yuv420p", "--no-cabac --keyint 1 --slices 4 --crf 24"}, 1, 0, false},
        {"cavlc_cqm", {"64x64", 25, 2, "yuv420p", "--no-cabac --keyint 1 --cqm jvt --crf 20"}, 1, 0, false},
    };
    for (const IntraCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        const std::string path = avc_test::MakeX264Stream(vesk_test::ScratchDir(), c.name, c.stream, &log);
        // Only the 10-bit cases may be passed over, recognised by "_10" in their name; a new
        // 10-bit case needs it too. An empty path in another case is a failure.
        if (path.empty() && std::string(c.name).find("_10") != std::string::npos) {
            GTEST_LOG_(INFO) << "no 10-bit encoder here: " << log;
            continue;
        }
        ASSERT_FALSE(path.empty()) << log;
        {
            // The records are global, so each case has to start from empty ones, or pictures of
            // the last stream would be compared with this one's grids.
            std::lock_guard<std::mutex> lock(g_seen_lock);
            g_macroblocks.clear();
            g_slices.clear();
        }
        avc_test::StageOptions options;
        options.counted_slices = false;
        AvcuDecoderServices services = avc_test::StageServices(options);
        // Replaces just the CAVLC slice step with the recording wrapper, which still calls the
        // real decoder.
        services.decode_slice_cavlc = RecordingCavlcSlice;
        avc_test::ExpectOutsideStreamDecodes(path, services, c.chroma_format_idc, c.bit_depth_minus8, c.mbaff);
        const auto grids = avc_test::FfmpegGrids(path, 4);
        // Taken only after the decode has returned: the callback locks the same mutex, so holding
        // it during the decode would block.
        std::lock_guard<std::mutex> lock(g_seen_lock);
        // Without this check a stream that never reached the CAVLC decoder would pass the loop
        // below.
        ASSERT_FALSE(g_slices.empty());
        for (const SliceSeen& s : g_slices) {
            EXPECT_EQ(s.result, kAvcuResultNextStep);
            EXPECT_TRUE(s.exact) << "result " << s.result;
        }
        // ffmpeg decodes the first frames twice (stream probing, then decoding): the last grids count.
        ASSERT_GE(grids.size(), g_macroblocks.size());
        // Skips the grids of the probing pass: with 5 grids and 2 recorded pictures, comparison
        // starts at grid 3. The assertion above keeps this unsigned subtraction from wrapping.
        size_t picture = grids.size() - g_macroblocks.size();
        int compared = 0;
        for (const auto& [decode_index, macroblocks] : g_macroblocks) {
            // 64x64 is 4 by 4 macroblocks, so a picture missing a slice is caught here.
            ASSERT_EQ(macroblocks.size(), 16u) << "picture " << decode_index;
            const auto& grid = grids[picture++];
            ASSERT_EQ(grid.size(), 16u);
            for (const auto& [address, seen] : macroblocks) {
                // With MBAFF, addresses run down each macroblock pair: address 1 lies below
                // address 0, which is cell 4 of a grid four wide, not cell 1.
                const avc_test::GridCell& cell = grid[avc_test::GridCellIndex(address, 4, c.mbaff)];
                EXPECT_EQ(seen.qp, cell.qp) << "picture " << decode_index << " mb " << address;
                EXPECT_EQ(avc_test::TypeClass(seen.mb_type), cell.type) << "picture " << decode_index << " mb " << address;
                ++compared;
            }
        }
        EXPECT_GT(compared, 0);
    }
}

// Damaged slices: truncated or with flipped bits, decoded through the whole decoder (reconstruction
// and loop filter included); every call returns, within a watchdog's bound.
TEST(CavlcStreams, DamagedSlicesEndInBoundedTime) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    std::string log;
    const std::string path = avc_test::MakeX264Stream(vesk_test::ScratchDir(), "damage",
                                                      {"64x64", 25, 2, "yuv420p", "--no-cabac --keyint 1 --qp 6"}, &log);
    ASSERT_FALSE(path.empty()) << log;
    const Bytes clean = vesk_test::ReadFileBytes(path);
    const size_t idr = avc_test::FirstIdrHeader(clean);
    // A NAL header follows a start code, so a real position cannot be 0.
    ASSERT_GT(idr, 0u);
    // The positions are all counted from the IDR slice's header, not from the start of the file.
    const std::vector<Bytes> variants =
        avc_test::DamagedCopies(clean, {idr + 12, idr + 41, idr + 150, idr + 603}, idr + 8, 12, 3, 5);
    for (size_t v = 0; v < variants.size(); ++v) {
        SCOPED_TRACE(v);
        // Bounded by progress: a stuck decoder times out three calls in a row and the session ends
        // without the end of the stream.
        AvcuStreamInfo info = avc_test::StreamInfoFor(4, 4);
        info.thread_count = 2;
        info.timeout_ms = 30000;
        // The default services run the whole decoder, unlike the staged services of the test
        // above.
        avc_test::DecodeSession session(info, *AvcuDefaultServices());
        // Only reaching the end of the stream is checked. Pictures from damaged data are not
        // compared, so this says nothing about their content.
        EXPECT_TRUE(session.Run(variants[v]).ended);
    }
}

}  // namespace
