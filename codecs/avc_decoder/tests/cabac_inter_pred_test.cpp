// ref_idx and mvd of CABAC inter macroblocks through the test encoder: values, the context each
// neighbour state selects (skipped, intra, I_PCM, direct and unavailable neighbours, partitions that
// do not use the list, MBAFF left pairs of the other kind), the partition walks of the P and B
// drivers and the bounds on damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/decoder_context.h"
#include "cabac/inter_pred_cabac.h"
#include "cabac/mb_elements.h"
#include "cabac_round_trip.h"
#include "macroblock/macroblock.h"

namespace {

using avc_test::CabacEncoder;

// ref_idx: unary, bin 0 at 54 + increment, bin 1 at 58, later bins at 59.
void EncodeRefIdx(CabacEncoder& encoder, int increment, uint32_t value) {
    for (uint32_t bin = 0; bin <= value; ++bin) {
        const int slot = bin == 0 ? kAvcuCtxRefIdx + increment : kAvcuCtxRefIdx + (bin == 1 ? 4 : 5);
        encoder.EncodeDecision(static_cast<size_t>(slot), bin < value ? 1u : 0u);
    }
}

// mvd: truncated unary prefix (cMax 9), Exp-Golomb suffix of order 3, sign, as 9.3.2.3 builds it.
void EncodeMvd(CabacEncoder& encoder, int component, int increment, int32_t value) {
    avc_test::EncodeMvd(encoder, component ? kAvcuCtxMvdY : kAvcuCtxMvdX, increment, value);
}

class InterPredRoundTrip : public avc_test::CabacRoundTrip {
protected:
    InterPredRoundTrip() {
        params_.num_ref_idx_l0_active_minus1 = 15;
        params_.num_ref_idx_l1_active_minus1 = 15;
        std::memset(records_, 0, sizeof(records_));
        for (AvcuMacroblock& record : records_) record.mb_structure = 2;
        mb_ = &records_[4];
        mb_->mb_addr = 4;
    }
    // Left pair at records_[0..1], upper neighbour records_[2], current records_[4].
    void Neighbours(bool left, bool top) {
        mb_->mb_a = left ? &records_[0] : nullptr;
        mb_->mb_b = top ? &records_[2] : nullptr;
        mb_->neighbour_flags = (left ? kAvcuNeighbourLeft : 0u) | (top ? kAvcuNeighbourTop : 0u);
    }
    // Which of the `count` slots from `first` the decoding moved away from their initial states.
    std::vector<int> Moved(int first, int count) const {
        std::vector<int> moved;
        for (int i = 0; i < count; ++i) {
            if (context_.engine.contexts.slot[first + i] != initial_.slot[first + i]) moved.push_back(i);
        }
        return moved;
    }
    AvcuMacroblock records_[5];
    AvcuMacroblock* mb_;
};

TEST_F(InterPredRoundTrip, MvdValuesIncludingSuffixAndSign) {
    for (int32_t value : {0, 1, -1, 8, -8, 9, -9, 16, 17, 100, -2000, 16384, 32767, -32768}) {
        SCOPED_TRACE(value);
        Start();
        EncodeMvd(*encoder_, 0, 0, value);
        EncodeMvd(*encoder_, 1, 0, -value);
        AvcuSliceContext* context = Read();
        Neighbours(false, false);
        mb_->mb_type = 20;
        int32_t damaged = 0;
        EXPECT_EQ(DecodeMvdCabac(context, mb_, 0, 0, 0, &damaged), value);
        EXPECT_EQ(DecodeMvdCabac(context, mb_, 1, 0, 0, &damaged), value == -32768 ? 0 : -value);
        EXPECT_EQ(damaged, value == -32768 ? 1 : 0) << "+32768 does not fit the 16-bit entry";
        if (value != -32768) {
            EXPECT_TRUE(Ended());
        }
    }
}

TEST_F(InterPredRoundTrip, DamagedMvdAndRefIdxStopAtTheirBounds) {
    Neighbours(false, false);
    mb_->mb_type = 20;
    // Nine prefix ones, then a suffix of ones longer than any 16-bit difference needs.
    Start();
    for (int bin = 0; bin < 9; ++bin) encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxMvdX + (bin == 0 ? 0 : (bin < 4 ? bin + 2 : 6))), 1);
    for (int bin = 0; bin < 40; ++bin) encoder_->EncodeBypass(1);
    int32_t damaged = 0;
    EXPECT_EQ(DecodeMvdCabac(Read(), mb_, 0, 0, 0, &damaged), 0);
    EXPECT_EQ(damaged, 1);
    // ref_idx above num_ref_idx_active_minus1 (2 here; 5 for a field macroblock of an MBAFF frame).
    struct RefCase {
        uint32_t value;
        uint8_t mbaff;
        uint8_t structure;
        int damaged;
    };
    for (const RefCase& c : {RefCase{2, 0, 2, 0}, RefCase{3, 0, 2, 1}, RefCase{5, 1, 0, 0}, RefCase{6, 1, 1, 1}, RefCase{3, 1, 2, 1}}) {
        SCOPED_TRACE(testing::Message() << c.value << " mbaff " << int{c.mbaff} << " structure " << int{c.structure});
        params_.num_ref_idx_l0_active_minus1 = 2;
        params_.MbaffFrameFlag = c.mbaff;
        mb_->mb_structure = c.structure;
        Start();
        EncodeRefIdx(*encoder_, 0, c.value);
        damaged = 0;
        const uint32_t got = DecodeRefIdxCabac(Read(), mb_, 0, 0, &damaged);
        EXPECT_EQ(damaged, c.damaged);
        EXPECT_EQ(got, c.damaged ? 0u : c.value);
    }
}

// Neighbour states and the ref_idx context they select. Left pair records_[0] (top) and
// records_[1] (bottom), upper records_[2].
TEST_F(InterPredRoundTrip, RefIdxIncrementFollowsTheNeighbours) {
    struct Case {
        const char* name;
        bool left, top;
        uint32_t left_type, top_type;
        int8_t left_ref, top_ref;  // into every quadrant of list `list`
        int list;
        int block;              // 8x8 block of the current partition
        uint32_t current_type;  // partitions of the current macroblock (its inner neighbours)
        int8_t current_ref;     // current quadrants already decoded
        int increment;
    };
    const Case cases[] = {
        {"no neighbours", false, false, 20, 20, 3, 3, 0, 0, 20, 0, 0},
        {"left and top above 0", true, true, 20, 20, 1, 2, 0, 0, 20, 0, 3},
        {"index 0 counts 0", true, true, 20, 20, 0, 0, 0, 0, 20, 0, 0},
        {"skipped left, intra top", true, true, 147, 64, 2, 2, 0, 0, 20, 0, 0},
        {"I_PCM left, I_16x16 top", true, true, 95, 70, 2, 2, 0, 0, 20, 0, 0},
        {"B_Direct_16x16 and B_Skip", true, true, 107, 227, 2, 2, 0, 0, 20, 0, 0},
        {"left uses only list 1", true, false, 40, 20, 2, 0, 0, 0, 20, 0, 0},
        {"left uses list 1 (index 1)", true, false, 40, 20, 1, 0, 1, 0, 40, 0, 1},
        // B_L0_L1_16x8 left: quadrant 1 (upper) list 0, quadrant 3 (lower) list 1.
        {"16x8 left, upper partition, list 0", true, false, 25, 20, 2, 0, 0, 0, 21, 0, 1},
        {"16x8 left, lower partition, list 0", true, false, 25, 20, 2, 0, 0, 2, 21, 0, 0},
        {"16x8 left, lower partition, list 1", true, false, 25, 20, 2, 0, 1, 2, 41, 0, 1},
        // Inner neighbours: block 1's left is block 0 of the current 8x16; block 2's top is block 0.
        {"inner left of an 8x16", false, false, 20, 20, 0, 0, 0, 1, 22, 1, 1},
        {"inner top of a 16x8", false, false, 20, 20, 0, 0, 0, 2, 21, 1, 2},
        {"inner top unused by list 1", false, false, 20, 20, 0, 0, 1, 2, 25, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(records_, 0, 4 * sizeof(AvcuMacroblock));
        for (int r = 0; r < 4; ++r) records_[r].mb_structure = 2;
        Neighbours(c.left, c.top);
        records_[0].mb_type = c.left_type;
        records_[2].mb_type = c.top_type;
        std::memset(c.list ? records_[0].ref_idx_l1 : records_[0].ref_idx_l0, c.left_ref, 4);
        std::memset(c.list ? records_[2].ref_idx_l1 : records_[2].ref_idx_l0, c.top_ref, 4);
        mb_->mb_type = c.current_type;
        std::memset(mb_->ref_idx_l0, c.current_ref, 4);
        std::memset(mb_->ref_idx_l1, c.current_ref, 4);
        Start();
        EncodeRefIdx(*encoder_, c.increment, 2);
        int32_t damaged = 0;
        EXPECT_EQ(DecodeRefIdxCabac(Read(), mb_, c.list, c.block, &damaged), 2u);
        EXPECT_TRUE(Ended());
        EXPECT_EQ(Moved(kAvcuCtxRefIdx, 4), std::vector<int>{c.increment});
    }
}

// MBAFF: the left pair of the other kind, and a frame macroblock counting a field neighbour's
// index 1 as 0 (field indices count twice as many pictures).
TEST_F(InterPredRoundTrip, RefIdxAcrossMbaffLeftPairs) {
    struct Case {
        const char* name;
        uint8_t current_structure;
        uint16_t current_addr;
        uint8_t left_structure;
        int8_t left_top_ref[4];
        int8_t left_bottom_ref[4];
        int block;
        int increment;
    };
    const Case cases[] = {
        {"frame beside field: index 1 counts 0", 2, 4, 0, {1, 1, 1, 1}, {1, 1, 1, 1}, 0, 0},
        {"frame beside field: index 2 counts", 2, 4, 0, {2, 2, 2, 2}, {0, 0, 0, 0}, 0, 1},
        {"field beside frame: index 1 counts", 0, 4, 2, {0, 1, 0, 0}, {0, 0, 0, 0}, 0, 1},
        // A top field macroblock's block 2 lies beside the bottom frame macroblock's upper half.
        {"field beside frame, lower half: bottom record", 0, 4, 2, {0, 0, 0, 5}, {0, 3, 0, 0}, 2, 1},
        {"field beside frame, lower half: not the top record", 0, 4, 2, {0, 0, 0, 5}, {0, 0, 0, 0}, 2, 0},
        // A bottom frame macroblock beside a field pair: rows 16-31 are the lower half of the top field.
        {"bottom frame beside field pair", 2, 5, 1, {0, 0, 0, 4}, {0, 0, 0, 0}, 0, 1},
    };
    params_.MbaffFrameFlag = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(records_, 0, 4 * sizeof(AvcuMacroblock));
        records_[0].mb_structure = c.left_structure == 2 ? 2 : 0;
        records_[1].mb_structure = c.left_structure == 2 ? 2 : 1;
        records_[0].mb_type = records_[1].mb_type = 20;
        std::memcpy(records_[0].ref_idx_l0, c.left_top_ref, 4);
        std::memcpy(records_[1].ref_idx_l0, c.left_bottom_ref, 4);
        Neighbours(true, false);
        mb_->mb_structure = c.current_structure;
        mb_->mb_addr = c.current_addr;
        mb_->mb_type = 20;
        Start();
        EncodeRefIdx(*encoder_, c.increment, 1);
        int32_t damaged = 0;
        EXPECT_EQ(DecodeRefIdxCabac(Read(), mb_, 0, c.block, &damaged), 1u);
        EXPECT_TRUE(Ended());
        EXPECT_EQ(Moved(kAvcuCtxRefIdx, 4), std::vector<int>{c.increment});
    }
}

TEST_F(InterPredRoundTrip, MvdIncrementFollowsTheNeighbourSum) {
    struct Case {
        const char* name;
        bool left, top;
        uint32_t left_type, top_type;
        int16_t left_mvd, top_mvd;  // the component under test, in every block of list 0
        int component;
        uint8_t mbaff, current_structure, left_structure;
        int increment;
    };
    const Case cases[] = {
        {"unavailable", false, false, 20, 20, 40, 40, 0, 0, 2, 2, 0},
        {"-3 and +30: sum 33", true, true, 20, 20, -3, 30, 0, 0, 2, 2, 2},
        {"sum 32", true, true, 20, 20, -2, 30, 0, 0, 2, 2, 1},
        {"sum 3", true, true, 20, 20, 1, 2, 0, 0, 2, 2, 1},
        {"sum 2", true, true, 20, 20, 1, 1, 0, 0, 2, 2, 0},
        {"skipped and intra neighbours count 0", true, true, 147, 64, 40, 40, 1, 0, 2, 2, 0},
        {"I_PCM and direct neighbours count 0", true, true, 95, 107, 40, 40, 0, 0, 2, 2, 0},
        {"list 1 only neighbours count 0 for list 0", true, true, 40, 40, 40, 40, 0, 0, 2, 2, 0},
        {"vertical: frame sees field doubled", true, false, 20, 20, 2, 0, 1, 1, 2, 0, 1},
        {"horizontal: no scaling", true, false, 20, 20, 2, 0, 0, 1, 2, 0, 0},
        {"vertical: field sees frame halved", true, false, 20, 20, 5, 0, 1, 1, 0, 2, 0},
        {"vertical: same kind, no scaling", true, false, 20, 20, 5, 0, 1, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(records_, 0, 4 * sizeof(AvcuMacroblock));
        params_.MbaffFrameFlag = c.mbaff;
        records_[0].mb_structure = c.left_structure;
        records_[1].mb_structure = c.left_structure == 2 ? 2 : 1;
        records_[2].mb_structure = 2;
        records_[0].mb_type = c.left_type;
        records_[2].mb_type = c.top_type;
        for (int b = 0; b < 16; ++b) {
            records_[0].mvd_l0[b][c.component] = c.left_mvd;
            records_[2].mvd_l0[b][c.component] = c.top_mvd;
        }
        Neighbours(c.left, c.top);
        mb_->mb_structure = c.current_structure;
        mb_->mb_addr = 4;
        mb_->mb_type = 20;
        Start();
        EncodeMvd(*encoder_, c.component, c.increment, -5);
        int32_t damaged = 0;
        EXPECT_EQ(DecodeMvdCabac(Read(), mb_, c.component, 0, 0, &damaged), -5);
        EXPECT_TRUE(Ended());
        EXPECT_EQ(Moved(c.component ? kAvcuCtxMvdY : kAvcuCtxMvdX, 3), std::vector<int>{c.increment});
    }
}

// The MBAFF left-block choice for a 4x4 block: a bottom frame macroblock's block 8 lies beside
// rows 24-27 of the pair, row 12 of the top field macroblock (its block 15).
TEST_F(InterPredRoundTrip, MvdLeftBlockOfAFieldPair) {
    params_.MbaffFrameFlag = 1;
    records_[0].mb_structure = 0;
    records_[1].mb_structure = 1;
    records_[0].mb_type = records_[1].mb_type = 20;
    records_[0].mvd_l0[15][0] = 40;
    Neighbours(true, false);
    mb_->mb_addr = 5;
    mb_->mb_structure = 2;
    mb_->mb_type = 21;
    for (int block : {8, 0}) {
        SCOPED_TRACE(block);
        const int increment = block == 8 ? 2 : 0;
        Start();
        EncodeMvd(*encoder_, 0, increment, 3);
        int32_t damaged = 0;
        EXPECT_EQ(DecodeMvdCabac(Read(), mb_, 0, block, 0, &damaged), 3);
        EXPECT_TRUE(Ended());
        EXPECT_EQ(Moved(kAvcuCtxMvdX, 3), std::vector<int>{increment});
    }
}

// The drivers: syntax order, stores, and the contexts that inner neighbours select.
TEST_F(InterPredRoundTrip, DriversWalkThePartitionsInSyntaxOrder) {
    struct Element {
        char kind;  // 'r' ref_idx, 'x' / 'y' mvd components
        int increment;
        int32_t value;
    };
    struct Case {
        const char* name;
        char slice;
        uint32_t type;
        int present0, present1;
        std::vector<Element> elements;
        int8_t ref_l0[4], ref_l1[4];
        int16_t mvd_l0[2][2], mvd_l1[2][2];  // first and second partition
    };
    const Case cases[] = {
        {"P 16x16 without ref_idx", 'P', 20, 0, 0, {{'x', 0, 7}, {'y', 0, -2}}, {0, 0, 0, 0}, {}, {{7, -2}, {7, -2}}, {}},
        {"P 16x8", 'P', 21, 1, 0,
         // Second ref_idx: block 0 above it holds 1 -> increment 2. Second mvd: block 2 above it
         // holds (40, 1) -> horizontal increment 2, vertical 0.
         {{'r', 0, 1}, {'r', 2, 0}, {'x', 0, 40}, {'y', 0, 1}, {'x', 2, -3}, {'y', 0, 0}},
         {1, 1, 0, 0}, {}, {{40, 1}, {-3, 0}}, {}},
        {"P 8x16", 'P', 22, 1, 0,
         {{'r', 0, 2}, {'r', 1, 3}, {'x', 0, 0}, {'y', 0, 12}, {'x', 0, 5}, {'y', 1, 9}},
         {2, 3, 2, 3}, {}, {{0, 12}, {5, 9}}, {}},
        {"B_L0_L1_16x8", 'B', 25, 1, 1,
         // The list-1 elements of the second partition see nothing above: the first uses list 0.
         {{'r', 0, 1}, {'r', 0, 2}, {'x', 0, 5}, {'y', 0, -7}, {'x', 0, 33}, {'y', 0, 0}},
         {1, 1, -1, -1}, {-1, -1, 2, 2}, {{5, -7}, {-1, -1}}, {{-1, -1}, {33, 0}}},
        {"B_Bi_Bi_8x16", 'B', 62, 1, 1,
         {{'r', 0, 0}, {'r', 0, 1}, {'r', 0, 1}, {'r', 1, 0}, {'x', 0, 4}, {'y', 0, 0}, {'x', 1, 1}, {'y', 0, 0},
          {'x', 0, -1}, {'y', 0, 1}, {'x', 0, 2}, {'y', 0, 0}},
         {0, 1, 0, 1}, {1, 0, 1, 0}, {{4, 0}, {1, 0}}, {{-1, 1}, {2, 0}}},
        {"B_L1_16x16, list 1 absent", 'B', 40, 1, 0, {{'x', 0, -9}, {'y', 0, 17}}, {-1, -1, -1, -1}, {0, 0, 0, 0},
         {{-1, -1}, {-1, -1}}, {{-9, 17}, {-9, 17}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(records_, 0, sizeof(records_));
        mb_->mb_structure = 2;
        mb_->mb_addr = 4;
        Neighbours(false, false);
        mb_->mb_type = c.type;
        Start();
        for (const Element& e : c.elements) {
            if (e.kind == 'r') {
                EncodeRefIdx(*encoder_, e.increment, static_cast<uint32_t>(e.value));
            } else {
                EncodeMvd(*encoder_, e.kind == 'y', e.increment, e.value);
            }
        }
        AvcuSliceContext* context = Read();
        int32_t damaged = 0;
        const int32_t result = c.slice == 'P' ? DecodeInterPredCabac_P(context, c.present0, mb_, &damaged)
                                              : DecodeInterPredCabac_B(context, c.present0, c.present1, mb_, &damaged);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(damaged, 0);
        EXPECT_TRUE(Ended());
        EXPECT_EQ(0, std::memcmp(mb_->ref_idx_l0, c.ref_l0, 4));
        if (c.slice == 'B') {
            EXPECT_EQ(0, std::memcmp(mb_->ref_idx_l1, c.ref_l1, 4));
        }
        const int shape = static_cast<int>(c.type & 3u);
        for (int b = 0; b < 16; ++b) {
            const int partition = shape == 1 ? (b >= 8) : (shape == 2 ? ((b >> 2) & 1) : 0);
            EXPECT_EQ(mb_->mvd_l0[b][0], c.mvd_l0[partition][0]) << "block " << b;
            EXPECT_EQ(mb_->mvd_l0[b][1], c.mvd_l0[partition][1]) << "block " << b;
            if (c.slice == 'B') {
                EXPECT_EQ(mb_->mvd_l1[b][0], c.mvd_l1[partition][0]) << "block " << b;
                EXPECT_EQ(mb_->mvd_l1[b][1], c.mvd_l1[partition][1]) << "block " << b;
            }
        }
    }
}

TEST_F(InterPredRoundTrip, DriversLeaveOtherTypesAlone) {
    Neighbours(false, false);
    for (uint32_t type : {3u, 64u, 95u, 107u, 147u, 25u}) {
        mb_->mb_type = type;
        std::memset(mb_->ref_idx_l0, 7, 4);
        Start();
        int32_t damaged = 0;
        EXPECT_EQ(DecodeInterPredCabac_P(Read(), 1, mb_, &damaged), kAvcuInterPredNotHandled) << type;
        EXPECT_EQ(mb_->ref_idx_l0[0], 7);
    }
    for (uint32_t type : {3u, 64u, 88u, 107u, 227u, 24u, 44u}) {
        mb_->mb_type = type;
        Start();
        int32_t damaged = 0;
        EXPECT_EQ(DecodeInterPredCabac_B(Read(), 1, 1, mb_, &damaged), kAvcuInterPredNotHandled) << type;
        EXPECT_TRUE(Ended()) << "nothing read";
    }
}

TEST(PartitionUsesList, ReadsTheCoveringPartitionOrTheSubMacroblockType) {
    AvcuMacroblock n{};
    struct Case {
        uint32_t type;
        int32_t sub[4];
        int quadrant, list;
        bool uses;
    };
    const Case cases[] = {
        {20, {}, 3, 0, true},   {20, {}, 3, 1, false}, {60, {}, 2, 1, true},  {25, {}, 1, 0, true},
        {25, {}, 1, 1, false},  {25, {}, 2, 1, true},  {38, {}, 0, 1, true},  {38, {}, 1, 0, true},
        {38, {}, 3, 1, false},  {107, {}, 0, 0, false}, {227, {}, 0, 1, false}, {147, {}, 0, 0, false},
        {64, {}, 0, 0, false},  {95, {}, 0, 0, false},
        {3, {9, 17, 25, 228}, 0, 0, true}, {3, {9, 17, 25, 228}, 1, 0, false}, {3, {9, 17, 25, 228}, 1, 1, true},
        {3, {9, 17, 25, 228}, 2, 0, true}, {3, {9, 17, 25, 228}, 3, 0, false}, {3, {9, 17, 25, 228}, 3, 1, false},
    };
    for (const Case& c : cases) {
        n.mb_type = c.type;
        std::memcpy(n.sub_mb_type, c.sub, sizeof(c.sub));
        EXPECT_EQ(PartitionUsesList(&n, c.quadrant, c.list), c.uses) << c.type << " quadrant " << c.quadrant << " list " << c.list;
    }
}

// Whole B and P macroblocks through the handlers: B_Direct_16x16 reads transform_size_8x8_flag
// after its coded block pattern only where direct prediction works on 8x8 blocks; P_8x8 is refused.
TEST_F(InterPredRoundTrip, HandlersReadTheTransformFlagOnlyWhereAllowed) {
    for (int inference : {0, 1}) {
        SCOPED_TRACE(inference);
        params_.transform_8x8_mode_flag = 1;
        params_.direct_8x8_inference_flag = static_cast<uint8_t>(inference);
        for (int i = 0; i < 4; ++i) initial_.slot[kAvcuCtxTransformSize8x8Flag + i] = static_cast<uint8_t>((50 << 1) | 1);
        Neighbours(false, false);
        Start();
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxMbType), 0);  // B_Direct_16x16
        // Luma pattern 1 (no neighbours: blocks 0-2 at increment 0, block 3 sees two uncoded blocks).
        for (const auto& [increment, bin] : std::vector<std::pair<int, int>>{{0, 1}, {0, 0}, {0, 0}, {3, 0}}) {
            encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCbpLuma + increment), static_cast<uint32_t>(bin));
        }
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCbpChroma), 0);
        if (inference) encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxTransformSize8x8Flag), 0);
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxMbQpDelta), 0);
        for (int block = 0; block < 4; ++block) encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxCodedBlockFlag + 8), 0);
        AvcuSliceContext* context = Read();
        int8_t qp_prime_y = 26;
        int8_t last_delta = 0;
        std::memset(mb_->ref_idx_l0, 5, 4);
        ASSERT_EQ(DecodeBMacroblockCabac_420(context, &qp_prime_y, &last_delta, 1, 1, mb_), 0);
        EXPECT_TRUE(Ended());
        EXPECT_EQ(mb_->mb_type, 107u);
        EXPECT_EQ(mb_->CodedBlockPatternLuma, 1);
        EXPECT_EQ(mb_->transform_size_8x8_flag, 0);
        for (int q = 0; q < 4; ++q) EXPECT_EQ(mb_->ref_idx_l0[q], 0);
        EXPECT_EQ(mb_->QPY, 26);
    }
    // P_8x8: refused with the unsupported-stream code.
    Start();
    for (const auto& [slot, bin] : std::vector<std::pair<int, int>>{{14, 0}, {15, 0}, {16, 1}}) {
        encoder_->EncodeDecision(static_cast<size_t>(kAvcuCtxMbType + slot - 14), static_cast<uint32_t>(bin));
    }
    int8_t qp_prime_y = 26;
    int8_t last_delta = 0;
    EXPECT_EQ(DecodePMacroblockCabac_420(Read(), &qp_prime_y, &last_delta, 1, mb_), kAvcuCodeUnsupported);
    EXPECT_EQ(mb_->mb_type, 3u);
}

}  // namespace
