// Element round trips through the test encoder for the intra side of the CABAC macroblock layer:
// I_PCM samples with the engine restart, intra prediction modes, the luma coded block pattern and
// the luma coded_block_flag with MBAFF left pairs of the other frame/field kind. The contexts under
// test start from skewed states of alternating MPS, so that a bin read through the wrong context
// comes back wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cabac/mb_elements.h"
#include "cabac/residual_cabac.h"
#include "cabac_round_trip.h"
#include "macroblock/macroblock.h"

namespace {

class IntraElementRoundTrip : public avc_test::CabacRoundTrip {
protected:
    IntraElementRoundTrip() {
        std::memset(records_, 0, sizeof(records_));
        mb_ = &records_[4];
        mb_->residual = &residual_;
    }
    void Skew(int first, int count) {
        for (int i = 0; i < count; ++i) initial_.slot[first + i] = static_cast<uint8_t>(((40 + 5 * i) << 1) | (i & 1));
    }
    // Left pair records_[0] (top) and records_[1] (bottom), of kind `left_frame`; upper records_[2];
    // the current macroblock records_[4] at address `address` (odd: bottom) of kind `frame`.
    void Pair(bool frame, uint16_t address, bool left_frame, bool top) {
        records_[0].mb_structure = left_frame ? 2 : 0;
        records_[1].mb_structure = left_frame ? 2 : 1;
        records_[2].mb_structure = 2;
        mb_->mb_structure = frame ? 2 : static_cast<uint8_t>(address & 1);
        mb_->mb_addr = address;
        // What the pair adjustment leaves in mb_a: the left pair's top record, except for a bottom
        // macroblock beside a pair of its own kind, which sees the left bottom record.
        const bool same_kind = frame == left_frame;
        mb_->mb_a = (address & 1) && same_kind ? &records_[1] : &records_[0];
        mb_->mb_b = top ? &records_[2] : nullptr;
        mb_->neighbour_flags = kAvcuNeighbourLeft | (top ? kAvcuNeighbourTop : 0u);
    }
    AvcuMacroblock records_[5];
    AvcuMacroblock* mb_;
    AvcuResidual residual_{};
};

TEST_F(IntraElementRoundTrip, PcmSamplesRestartTheEngine) {
    struct Case {
        const char* name;
        bool chroma422;
        uint8_t offset;  // QpBdOffsetY = QpBdOffsetC
        int chroma_samples;
    };
    for (const Case& c : {Case{"8-bit 4:2:0", false, 0, 64}, Case{"10-bit 4:2:2", true, 12, 128}}) {
        SCOPED_TRACE(c.name);
        const int bits = 8 + c.offset / 6;
        params_.QpBdOffsetY = params_.QpBdOffsetC = c.offset;
        params_.chroma_format_idc = c.chroma422 ? 2 : 1;
        params_.chroma_qp_index_offset = -3;
        params_.second_chroma_qp_index_offset = 2;
        Start();
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxMbType), 1);  // not I_NxN (no neighbours)
        encoder_->EncodeTerminate(1);                                       // I_PCM
        bits_.AlignWithZeros();
        std::vector<uint32_t> samples;
        for (int i = 0; i < 256 + 2 * c.chroma_samples; ++i) samples.push_back(static_cast<uint32_t>((i * 37 + 11) % (1 << bits)));
        for (uint32_t sample : samples) bits_.U(sample, bits);
        encoder_->Restart();
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCbpLuma), 1);  // a bin after the samples
        AvcuSliceContext* context = Read();
        mb_->neighbour_flags = 0;
        mb_->mb_structure = 2;
        int8_t qp_prime_y = static_cast<int8_t>(30 + c.offset);
        int8_t last_delta = 5;
        const int32_t result = c.chroma422 ? DecodeIMacroblockCabac_422(context, &qp_prime_y, &last_delta, mb_)
                                           : DecodeIMacroblockCabac_420(context, &qp_prime_y, &last_delta, mb_);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(mb_->mb_type, 95u);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(static_cast<uint32_t>(mb_->residual->luma[i]), samples[static_cast<size_t>(i)]) << i;
        for (int component = 0; component < 2; ++component) {
            for (int i = 0; i < c.chroma_samples; ++i) {
                ASSERT_EQ(static_cast<uint32_t>(mb_->residual->Chroma(component)[i]),
                          samples[static_cast<size_t>(256 + component * c.chroma_samples + i)]);
            }
        }
        EXPECT_EQ(mb_->QPY, 0);
        EXPECT_EQ(mb_->QPc_cb, c.offset ? -3 : 0) << "qPI -3: held at 0 in 8 bits, kept in 10";
        EXPECT_EQ(mb_->QPc_cr, 2);
        EXPECT_EQ(qp_prime_y, 30 + c.offset) << "the next macroblock predicts from the QP before";
        EXPECT_EQ(last_delta, 0);
        EXPECT_EQ(DecodeDecisionCabac(&context->engine, &context->engine.contexts.slot[kAvcuCtxCbpLuma], &reader_), 1u);
        EXPECT_TRUE(Ended());
    }
}

// Prediction modes of the left-edge blocks of an I_NxN macroblock beside a left pair. Every upper
// block has mode 8 and every prev_intra4x4_pred_mode_flag is 1, so a left-edge block takes the
// smaller of its left neighbour's mode and the block above it: a chain that shows which left
// block each row was given. Left blocks not expected to be used hold 0.
TEST_F(IntraElementRoundTrip, IntraModesBesideMbaffLeftPairs) {
    struct Mode {
        int record;  // 0 left top, 1 left bottom
        int block;
        uint8_t mode;
    };
    struct Case {
        const char* name;
        bool frame;
        uint16_t address;
        bool left_frame;
        std::vector<Mode> left;
        uint8_t expected[4];  // blocks 0, 2, 8, 10
    };
    const std::vector<Case> cases = {
        {"same kind (frame)", true, 4, true, {{0, 5, 7}, {0, 7, 6}, {0, 13, 5}, {0, 15, 4}}, {7, 6, 5, 4}},
        {"frame top beside field pair", true, 4, false, {{0, 5, 7}, {0, 7, 5}}, {7, 7, 5, 5}},
        {"frame bottom beside field pair", true, 5, false, {{0, 13, 6}, {0, 15, 3}}, {6, 6, 3, 3}},
        {"field top beside frame pair", false, 4, true, {{0, 5, 7}, {0, 13, 6}, {1, 5, 4}, {1, 13, 1}}, {7, 6, 4, 1}},
        {"field bottom beside frame pair", false, 5, true, {{0, 5, 7}, {0, 13, 6}, {1, 5, 4}, {1, 13, 1}}, {7, 6, 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(records_, 0, sizeof(records_));
        Pair(c.frame, c.address, c.left_frame, true);
        records_[0].mb_type = records_[1].mb_type = records_[2].mb_type = 64;
        std::memset(records_[2].intra_pred_mode, 8, 16);
        for (const Mode& m : c.left) records_[m.record].intra_pred_mode[m.block] = m.mode;
        mb_->mb_type = 64;
        Start();
        for (int block = 0; block < 16; ++block) encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxPrevIntraPredModeFlag), 1);
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxIntraChromaPredMode), 0);
        DecodeIntraPredModesCabacMbaff(Read(), 0, 1, mb_);
        EXPECT_TRUE(Ended());
        const int blocks[4] = {0, 2, 8, 10};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(mb_->intra_pred_mode[blocks[i]], c.expected[i]) << "block " << blocks[i];
    }
}

// rem_intra4x4_pred_mode skips the predicted mode; the 8x8 path writes each mode over its quadrant.
TEST_F(IntraElementRoundTrip, IntraModeRemaindersAndEightByEight) {
    Pair(true, 4, true, true);
    records_[0].mb_type = 147;  // skipped left: mode 2 without constrained intra
    records_[2].mb_type = 64;
    std::memset(records_[2].intra_pred_mode, 5, 16);
    mb_->mb_type = 64;
    mb_->transform_size_8x8_flag = 1;
    Start();
    // Quadrant 0: predicted min(2, 5) = 2; rem 2 -> mode 2 is skipped -> 3.
    encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxPrevIntraPredModeFlag), 0);
    for (int bit = 0; bit < 3; ++bit) encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxRemIntraPredMode), (2 >> bit) & 1);
    // Quadrant 1: predicted min(3, 5) = 3; rem 1 -> 1.
    encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxPrevIntraPredModeFlag), 0);
    for (int bit = 0; bit < 3; ++bit) encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxRemIntraPredMode), (1 >> bit) & 1);
    // Quadrants 2 and 3 take their predictions: min(2, 3) = 2, min(2, 1) = 1.
    encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxPrevIntraPredModeFlag), 1);
    encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxPrevIntraPredModeFlag), 1);
    encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxIntraChromaPredMode), 1);
    encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxIntraChromaPredMode + 3), 1);
    encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxIntraChromaPredMode + 3), 0);
    DecodeIntraPredModesCabac(Read(), 0, 1, mb_);
    EXPECT_TRUE(Ended());
    const uint8_t expected[4] = {3, 1, 2, 1};
    for (int block = 0; block < 16; ++block) EXPECT_EQ(mb_->intra_pred_mode[block], expected[block / 4]) << block;
    EXPECT_EQ(mb_->intra_chroma_pred_mode, 2);
}

// Luma prefix of coded_block_pattern: the left 8x8 block chosen across pairs of the other kind.
// Bins 1 0 1 1 (pattern 13) are written with the increments the left neighbours must give.
TEST_F(IntraElementRoundTrip, LumaPatternBesideMbaffLeftPairs) {
    struct Case {
        const char* name;
        bool frame;
        uint16_t address;
        bool left_frame;
        uint32_t left_type[2];
        uint8_t left_pattern[2];
        uint32_t terms[2];  // condTermFlagA of blocks 0 and 2
    };
    const std::vector<Case> cases = {
        {"unavailable-like: both coded", true, 4, true, {64, 64}, {15, 15}, {0, 0}},
        {"same kind", true, 4, true, {64, 64}, {0b0010, 15}, {0, 1}},
        {"frame top beside field pair: bit 1 twice", true, 4, false, {64, 64}, {0b1000, 15}, {1, 1}},
        {"frame bottom beside field pair: bit 3 twice", true, 5, false, {64, 64}, {0b0010, 0}, {1, 1}},
        {"field beside frame pair: top then bottom record", false, 4, true, {64, 64}, {0b0010, 0b1000}, {0, 1}},
        {"I_PCM left counts 0, skipped left 1", false, 4, true, {95, 147}, {0, 0}, {0, 1}},
    };
    Skew(kAvcuCtxCbpLuma, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(records_, 0, sizeof(records_));
        Pair(c.frame, c.address, c.left_frame, false);
        for (int r = 0; r < 2; ++r) {
            records_[r].mb_type = c.left_type[r];
            records_[r].CodedBlockPatternLuma = c.left_pattern[r];
        }
        mb_->mb_type = 64;
        Start();
        // No upper neighbour: condTermFlagB is 0 for blocks 0 and 1, and from blocks 0 and 1 below.
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCbpLuma + c.terms[0]), 1);  // block 0
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCbpLuma + 0), 0);           // block 1: left coded
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCbpLuma + c.terms[1]), 1);  // block 2: above coded
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCbpLuma + 0 + 2), 1);       // block 3: left coded, above not
        EXPECT_EQ(DecodeCodedBlockPatternLumaCabacMbaff(Read(), mb_), 13u);
        EXPECT_TRUE(Ended());
    }
}

// coded_block_flag of the left-edge luma blocks 8 and 10 (only quadrant 2 coded, no flag set) with
// the left block the MBAFF rules pick; an inner block's flag comes from the current macroblock.
TEST_F(IntraElementRoundTrip, LumaCodedBlockFlagsBesideMbaffLeftPairs) {
    struct Case {
        const char* name;
        bool frame;
        uint16_t address;
        bool left_frame;
        uint32_t left_type[2];
        uint16_t left_mask[2];
        uint32_t terms[2];  // condTermFlagA of blocks 8 and 10
    };
    const std::vector<Case> cases = {
        {"same kind", true, 4, true, {64, 64}, {1u << 13, 0}, {1, 0}},
        {"frame top beside field pair: block 7", true, 4, false, {64, 64}, {1u << 7, 0xFFFF}, {1, 1}},
        {"frame top beside field pair: not blocks 13, 15", true, 4, false, {64, 64}, {(1u << 13) | (1u << 15), 0}, {0, 0}},
        {"frame bottom beside field pair: block 15", true, 5, false, {64, 64}, {1u << 15, 0}, {1, 1}},
        {"field top beside frame pair: bottom record's 5 and 13", false, 4, true, {64, 64}, {0xFFFF, 1u << 5}, {1, 0}},
        {"I_PCM chosen: 1; skipped chosen: 0", false, 4, true, {147, 95}, {0xFFFF, 0}, {1, 1}},
    };
    Skew(kAvcuCtxCodedBlockFlag + 8, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(records_, 0, sizeof(records_));
        Pair(c.frame, c.address, c.left_frame, false);
        params_.MbaffFrameFlag = 1;
        for (int r = 0; r < 2; ++r) {
            records_[r].mb_type = c.left_type[r];
            records_[r].CodedBlockPatternLuma = 15;
            records_[r].coded_mask_luma = c.left_mask[r];
        }
        mb_->mb_type = 64;
        mb_->CodedBlockPatternLuma = 4;
        Start();
        // Blocks 8, 9, 10, 11; the blocks above them (2, 3 of quadrant 0) hold nothing.
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCodedBlockFlag + 8 + c.terms[0]), 0);
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCodedBlockFlag + 8), 0);
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCodedBlockFlag + 8 + c.terms[1]), 0);
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCodedBlockFlag + 8), 0);
        int32_t damaged = 0;
        DecodeLumaResidual4x4Cabac(Read(), 20, level_scale_, mb_, &damaged);
        EXPECT_TRUE(Ended());
        EXPECT_EQ(mb_->coded_mask_luma, 0u);
    }
}

}  // namespace
