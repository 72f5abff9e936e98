// Vector prediction over random neighbour states against a restatement of the standard's rules in
// 4x4-block coordinates: neighbour blocks found by position (left, above, above-right, above-left of
// the partition), availability by macroblock presence and decoding order, then the replacement,
// directional, single-match and median rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "api/picture_store.h"
#include "inter/motion_vectors.h"
#include "macroblock/macroblock.h"
#include "syntax/slice_header.h"

namespace {

// Holds int, wider than the 16-bit vectors in the records, so prediction plus difference is
// compared without being cut.
struct Vec {
    int x, y;
    bool operator==(const Vec&) const = default;
};

// available and ref are separate because the rules use them differently. An intra neighbour is
// available with ref -1: it keeps C from being replaced by D, yet it never matches a reference
// index and enters the median as a zero vector.
struct Cand {
    bool available;  // the block exists and is decoded (macroblock-level availability)
    int ref;         // -1 when not usable
    Vec mv;
};

// Turns a 4x4 position into the decoding-order index used by the macroblock records. (3, 2) is in
// quadrant 3, upper right block: 4 * 3 + 0 + 1 = 13.
int BlockIndex(int bx, int by) { return 4 * (2 * (by / 2) + bx / 2) + 2 * (by % 2) + bx % 2; }

// Neighbourhood of the current macroblock: A left, B above, C above-right, D above-left.
struct Scene {
    AvcuMacroblock* cur;
    // Null means that the neighbour is missing. These are the pointers stored in the current
    // macroblock, so the reference and the code under test see the same neighbourhood.
    AvcuMacroblock *a, *b, *c, *d;
    // Blocks of the current macroblock decoded before the partition being predicted.
    bool decoded[16];
};

Cand BlockOf(const AvcuMacroblock* mb, int block, int list, bool available) {
    if (!available || mb == nullptr) return {false, -1, {0, 0}};
    // Flags and reference indices are kept per 8x8 quadrant, vectors per 4x4 block; four
    // consecutive block indices form a quadrant.
    const int quadrant = block / 4;
    // Of the types used here, 64 has these bits at 0x40 and counts as intra, while 20 and 21 do
    // not.
    const bool intra = (mb->mb_type & 0x60) == 0x40;
    const bool flagged = (list == 0 ? mb->pred_flag_l0[quadrant] : mb->pred_flag_l1[quadrant]) == 1;
    // The stored reference index is ignored in this case. The random records hold valid-looking
    // indices even where the flag is clear, so reading one without checking the flag would show as
    // a mismatch.
    if (intra || !flagged) return {true, -1, {0, 0}};
    Cand cand;
    cand.available = true;
    cand.ref = list == 0 ? mb->ref_idx_l0[quadrant] : mb->ref_idx_l1[quadrant];
    cand.mv.x = list == 0 ? mb->mv_l0[block][0] : mb->mv_l1[block][0];
    cand.mv.y = list == 0 ? mb->mv_l0[block][1] : mb->mv_l1[block][1];
    return cand;
}

// The block at 4x4 position (x, y) relative to the current macroblock.
Cand Locate(const Scene& s, int x, int y, int list) {
    // The row above belongs to D, B or C depending on x, and it is their bottom row that touches
    // the current macroblock. x = 4 is the leftmost column of C, block BlockIndex(0, 3) = 10.
    if (y < 0) {
        if (x < 0) return BlockOf(s.d, BlockIndex(3, 3), list, s.d != nullptr);
        if (x < 4) return BlockOf(s.b, BlockIndex(x, 3), list, s.b != nullptr);
        return BlockOf(s.c, BlockIndex(x - 4, 3), list, s.c != nullptr);
    }
    if (x < 0) return BlockOf(s.a, BlockIndex(3, y), list, s.a != nullptr);
    if (x >= 4) return {false, -1, {0, 0}};  // right of the macroblock: not decoded yet
    // Inside the macroblock a block counts only once its partition has been decoded, which the
    // test records in decoded.
    const int block = BlockIndex(x, y);
    return BlockOf(s.cur, block, list, s.decoded[block]);
}

// The smaller of a and b, or the lesser of their larger one and c, whichever is greater. For 1000,
// -3, 2: max(-3, min(1000, 2)) = 2.
int Median3(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Partition (x, y, w, h) in 4x4 units; kind 0 plain, 1 16x8 upper, 2 16x8 lower, 3 8x16 left,
// 4 8x16 right.
Vec ReferencePrediction(const Scene& s, int x, int y, int w, int kind, int list, int ref) {
    // The neighbours touch the partition's top left corner, and C lies just past its top right
    // one. For the lower 16x8 part C would be at (4, 1), which is never available, so the block at
    // (-1, 1) takes its place.
    Cand a = Locate(s, x - 1, y, list);
    Cand b = Locate(s, x, y - 1, list);
    Cand c = Locate(s, x + w, y - 1, list);
    if (!c.available) c = Locate(s, x - 1, y - 1, list);
    // With only A present, its data stands in for B and C too, so the directional, single-match
    // and median rules below all end at A's vector. This must follow the replacement of C.
    if (!b.available && !c.available && a.available) b = c = a;
    // A directional rule applies only if the preferred neighbour uses the same reference index;
    // otherwise the partition goes on to the general rules.
    if (kind == 1 && b.ref == ref) return b.mv;
    if (kind == 2 && a.ref == ref) return a.mv;
    if (kind == 3 && a.ref == ref) return a.mv;
    if (kind == 4 && c.ref == ref) return c.mv;
    // Exactly one match takes that neighbour's vector. With none, two or three matches the
    // component-wise median is used, where unusable neighbours count as zero.
    const int matches = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
    if (matches == 1) return a.ref == ref ? a.mv : (b.ref == ref ? b.mv : c.mv);
    return {Median3(a.mv.x, b.mv.x, c.mv.x), Median3(a.mv.y, b.mv.y, c.mv.y)};
}

class MotionVectorTest : public ::testing::Test {
protected:
    // The fixed seed repeats the same trials in every run, so the trial number in a failure
    // message is enough to find the case again.
    std::mt19937 rng_{2024};
    AvcuMacroblock records_[5];  // current, A, B, C, D

    int Rand(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    // About one record in six is intra. Reference indices stay within 0 to 2 and vectors mostly
    // within 3, so matches, ties and zero vectors come up often; about a fifth of the list 0
    // components are scaled by 1000 to give the median large values.
    void RandomNeighbour(AvcuMacroblock* mb) {
        std::memset(mb, 0, sizeof(*mb));
        mb->mb_type = Rand(0, 5) == 0 ? 64u : 20u;
        for (int q = 0; q < 4; ++q) {
            mb->pred_flag_l0[q] = static_cast<uint8_t>(Rand(0, 3) != 0);
            mb->pred_flag_l1[q] = static_cast<uint8_t>(Rand(0, 1));
            mb->ref_idx_l0[q] = static_cast<int8_t>(Rand(0, 2));
            mb->ref_idx_l1[q] = static_cast<int8_t>(Rand(0, 2));
        }
        for (int k = 0; k < 16; ++k) {
            for (int c = 0; c < 2; ++c) {
                mb->mv_l0[k][c] = static_cast<int16_t>(Rand(-3, 3) * (Rand(0, 4) == 0 ? 1000 : 1));
                mb->mv_l1[k][c] = static_cast<int16_t>(Rand(-3, 3));
            }
        }
    }

    // A fresh current macroblock with random neighbours (each missing now and then).
    Scene NewScene() {
        for (auto& r : records_) RandomNeighbour(&r);
        AvcuMacroblock* cur = &records_[0];
        // Clears what the code under test has to write, so the random values set just before
        // cannot pass for results.
        std::memset(cur->pred_flag_l0, 0, 4);
        std::memset(cur->pred_flag_l1, 0, 4);
        std::memset(cur->mv_l0, 0, sizeof(cur->mv_l0));
        std::memset(cur->mv_l1, 0, sizeof(cur->mv_l1));
        for (int k = 0; k < 16; ++k) {
            for (int c = 0; c < 2; ++c) {
                cur->mvd_l0[k][c] = static_cast<int16_t>(Rand(-20, 20));
                cur->mvd_l1[k][c] = static_cast<int16_t>(Rand(-20, 20));
            }
        }
        for (int q = 0; q < 4; ++q) {
            cur->ref_idx_l0[q] = static_cast<int8_t>(Rand(0, 2));
            cur->ref_idx_l1[q] = static_cast<int8_t>(Rand(0, 2));
        }
        cur->mb_type = 20;
        // The pointers are set in the record first and copied into the Scene after the corrections
        // below, so the two cannot disagree about a missing neighbour.
        cur->mb_a = Rand(0, 4) ? &records_[1] : nullptr;
        cur->mb_b = Rand(0, 4) ? &records_[2] : nullptr;
        cur->mb_c = Rand(0, 3) ? &records_[3] : nullptr;
        cur->mb_d = Rand(0, 4) ? &records_[4] : nullptr;
        // In raster order within one slice, C needs B, and D needs A and B.
        if (cur->mb_b == nullptr) cur->mb_c = nullptr;
        if (cur->mb_a == nullptr || cur->mb_b == nullptr) cur->mb_d = nullptr;
        // The empty braces mark all 16 blocks of the current macroblock as not yet decoded.
        Scene s{cur, cur->mb_a, cur->mb_b, cur->mb_c, cur->mb_d, {}};
        return s;
    }
};

// The two functions of a split, to be called in decoding order with the list as first argument,
// together with the geometry ReferencePrediction needs.
struct PartitionCase {
    const char* name;
    void (*first)(int, AvcuMacroblock*);
    void (*second)(int, AvcuMacroblock*);
    int geometry[2][4];  // x, y, w, kind of each partition
    // The two 8x8 quadrants each partition covers. The first block of the first one carries the
    // partition's vector difference.
    int quadrants[2][2];
};

TEST_F(MotionVectorTest, PartitionsMatchTheStandardsRulesOnRandomNeighbourhoods) {
    const PartitionCase cases[] = {
        {"16x8", DecodeMotionVectorFor16x8_top, DecodeMotionVectorFor16x8_bottom, {{0, 0, 4, 1}, {0, 2, 4, 2}},
         {{0, 1}, {2, 3}}},
        {"8x16", DecodeMotionVectorFor8x16_left, DecodeMotionVectorFor8x16_right, {{0, 0, 2, 3}, {2, 0, 2, 4}},
         {{0, 2}, {1, 3}}},
    };
    for (const PartitionCase& pc : cases) {
        for (int trial = 0; trial < 3000; ++trial) {
            Scene s = NewScene();
            // The lists are drawn independently, so the second partition may find the first one
            // decoded but without a vector in its own list.
            const int first_list = Rand(0, 1);
            const int second_list = Rand(0, 1);
            const bool first_used = Rand(0, 4) != 0;  // B_L1_L0 and the like leave a list to one partition
            AvcuMacroblock* cur = s.cur;
            Vec expected[2];
            int8_t* first_ref = first_list ? cur->ref_idx_l1 : cur->ref_idx_l0;
            const int ref0 = first_ref[pc.quadrants[0][0]];
            // Reference indices are stored per quadrant, so the partition's single index has to be
            // copied to its second quadrant.
            first_ref[pc.quadrants[0][1]] = static_cast<int8_t>(ref0);
            if (first_used) {
                const auto& g = pc.geometry[0];
                expected[0] = ReferencePrediction(s, g[0], g[1], g[2], g[3], first_list, ref0);
                pc.first(first_list, cur);
                for (int q : pc.quadrants[0]) {
                    // Makes the first partition visible to Locate, since the second one may use it
                    // as neighbour A or B.
                    for (int k = 0; k < 4; ++k) s.decoded[4 * q + k] = true;
                }
            }
            int8_t* second_ref = second_list ? cur->ref_idx_l1 : cur->ref_idx_l0;
            const int ref1 = second_ref[pc.quadrants[1][0]];
            second_ref[pc.quadrants[1][1]] = static_cast<int8_t>(ref1);
            const auto& g = pc.geometry[1];
            // Must be computed after the first partition was decoded and before the second one is:
            // it reads the first one's flags and vectors from the current macroblock.
            expected[1] = ReferencePrediction(s, g[0], g[1], g[2], g[3], second_list, ref1);
            pc.second(second_list, cur);
            for (int part = first_used ? 0 : 1; part < 2; ++part) {
                const int list = part ? second_list : first_list;
                const int16_t(*mv)[2] = list ? cur->mv_l1 : cur->mv_l0;
                const int16_t(*mvd)[2] = list ? cur->mvd_l1 : cur->mvd_l0;
                // A partition has one vector difference, read from its first block: block 8 for
                // the lower 16x8 part and block 4 for the right 8x16 part.
                const int mvd_block = 4 * pc.quadrants[part][0];
                const uint8_t* flags = list ? cur->pred_flag_l1 : cur->pred_flag_l0;
                // The same vector must be written to all eight 4x4 blocks of the partition, and
                // the list's flag set in both quadrants.
                for (int q : pc.quadrants[part]) {
                    ASSERT_EQ(flags[q], 1);
                    for (int k = 0; k < 4; ++k) {
                        const Vec got{mv[4 * q + k][0], mv[4 * q + k][1]};
                        const Vec want{expected[part].x + mvd[mvd_block][0], expected[part].y + mvd[mvd_block][1]};
                        ASSERT_EQ(got, want) << pc.name << " trial " << trial << " partition " << part << " list "
                                             << list << " block " << 4 * q + k;
                    }
                }
            }
        }
    }
}

// Checks the prediction alone and then the decoded vectors. The prediction is made once for the
// macroblock, and each of the 16 blocks adds the difference stored at its own index.
TEST_F(MotionVectorTest, SixteenBySixteenAddsEachBlocksOwnDifference) {
    for (int trial = 0; trial < 3000; ++trial) {
        Scene s = NewScene();
        const int list = Rand(0, 1);
        AvcuMacroblock* cur = s.cur;
        int8_t* ref = list ? cur->ref_idx_l1 : cur->ref_idx_l0;
        // Gives the four quadrants the same index, as a 16x16 partition has only one.
        for (int q = 1; q < 4; ++q) ref[q] = ref[0];
        const Vec p = ReferencePrediction(s, 0, 0, 4, 0, list, ref[0]);
        const AvcuMotionVector predicted = PredictMotionVectorFor16x16(list, cur);
        EXPECT_EQ((Vec{predicted.x, predicted.y}), p);
        DecodeMotionVectorFor16x16(list, cur);
        const int16_t(*mv)[2] = list ? cur->mv_l1 : cur->mv_l0;
        const int16_t(*mvd)[2] = list ? cur->mvd_l1 : cur->mvd_l0;
        for (int b = 0; b < 16; ++b) {
            ASSERT_EQ((Vec{mv[b][0], mv[b][1]}), (Vec{p.x + mvd[b][0], p.y + mvd[b][1]})) << "trial " << trial << " block " << b;
        }
    }
}

TEST_F(MotionVectorTest, PSkipIsZeroAtEdgesAndBesideStillNeighbours) {
    for (int trial = 0; trial < 3000; ++trial) {
        Scene s = NewScene();
        AvcuMacroblock* cur = s.cur;
        std::memset(cur->ref_idx_l0, 0, 4);
        // Block 5 is A's upper right block, the one beside the current macroblock's top row, and
        // belongs to quadrant 1. Its list 0 flag is left as drawn, so the neighbour may still be
        // unusable.
        if (Rand(0, 3) == 0 && s.a != nullptr) {  // a still neighbour now and then
            s.a->mv_l0[5][0] = s.a->mv_l0[5][1] = 0;
            s.a->ref_idx_l0[1] = 0;
        }
        const Cand a = Locate(s, -1, 0, 0);
        const Cand b = Locate(s, 0, -1, 0);
        Vec want{0, 0};
        // One neighbour with index 0 and a zero vector is enough. An intra or unflagged one has
        // ref -1 and does not count, although its vector reads as zero.
        const bool still = (a.ref == 0 && a.mv == Vec{0, 0}) || (b.ref == 0 && b.mv == Vec{0, 0});
        if (s.a != nullptr && s.b != nullptr && !still) want = ReferencePrediction(s, 0, 0, 4, 0, 0, 0);
        // Plants a stale list 1 flag, which the P skip derivation has to clear because such a
        // macroblock predicts from list 0 only.
        cur->pred_flag_l1[2] = 1;
        DecodeMotionVectorForPSkip(cur);
        for (int q = 0; q < 4; ++q) {
            ASSERT_EQ(cur->pred_flag_l0[q], 1);
            ASSERT_EQ(cur->pred_flag_l1[q], 0);
        }
        for (int k = 0; k < 16; ++k) ASSERT_EQ((Vec{cur->mv_l0[k][0], cur->mv_l0[k][1]}), want) << "trial " << trial;
    }
}

TEST(MotionVectorEdges, FirstMacroblockOfASliceTakesTheDifferences) {
    // Zero initialisation leaves the neighbour pointers null and the reference indices 0, so the
    // upper partition is predicted as zero and its vector equals its difference.
    AvcuMacroblock mb{};
    mb.mb_type = 21;
    mb.mvd_l0[0][0] = 7;
    mb.mvd_l0[0][1] = -3;
    mb.mvd_l0[8][0] = -5;
    mb.mvd_l0[8][1] = 2;
    // The upper partition has to be decoded first, as the lower one is predicted from it.
    DecodeMotionVectorFor16x8_top(0, &mb);
    DecodeMotionVectorFor16x8_bottom(0, &mb);
    EXPECT_EQ(mb.mv_l0[7][0], 7);
    EXPECT_EQ(mb.mv_l0[7][1], -3);
    // The lower partition's B is the upper one (block 2), its only usable neighbour: single match.
    EXPECT_EQ(mb.mv_l0[15][0], 7 - 5);
    EXPECT_EQ(mb.mv_l0[15][1], -3 + 2);
}

// Spatial direct: reference indices by MinPositive over A, B, C; per quadrant the co-located corner
// block decides whether a reference index 0 list gets a zero vector.
class SpatialDirectTest : public MotionVectorTest {
protected:
    // The store has room for four macroblocks, which limits the addresses the test may use. The
    // first picture of list 1 is the co-located picture of direct prediction.
    void SetUp() override {
        ASSERT_EQ(InitPictureStore(4, &col_picture_), 1);
        slice_.RefPicList1[0] = &col_picture_;
    }
    void TearDown() override { FreePictureStore(&col_picture_); }
    AvcuPictureStore col_picture_{};
    AvcuSliceHeader slice_{};
};

// Picks the smaller index when both are valid, and the valid one otherwise: (2, 0) gives 0, (-1,
// 2) gives 2, and (-1, -1) stays -1.
int MinPositive(int x, int y) { return x >= 0 && y >= 0 ? std::min(x, y) : std::max(x, y); }

TEST_F(SpatialDirectTest, MatchesTheRulesOnRandomNeighbourhoodsAndCoLocatedBlocks) {
    for (int trial = 0; trial < 3000; ++trial) {
        Scene s = NewScene();
        AvcuMacroblock* cur = s.cur;
        // Stays within the four macroblocks of the store, since the address also selects the
        // co-located record.
        cur->mb_addr = static_cast<uint16_t>(Rand(0, 3));
        AvcuMacroblock* col = &col_picture_.macroblocks[cur->mb_addr];
        RandomNeighbour(col);
        if (Rand(0, 3) == 0) {  // a still co-located block now and then
            const int q = Rand(0, 3);
            col->pred_flag_l0[q] = 1;
            col->ref_idx_l0[q] = 0;
            // 5 * q gives blocks 0, 5, 10 and 15, the outer corners of the macroblock, one for
            // each quadrant. Components of -1 to 1 still count as not moving.
            col->mv_l0[5 * q][0] = static_cast<int16_t>(Rand(-1, 1));
            col->mv_l0[5 * q][1] = static_cast<int16_t>(Rand(-1, 1));
        }
        int ref[2];
        Vec pred[2];
        // Index and vector are derived once per list for the whole macroblock, with the 16x16
        // neighbours. Only the zero-vector decision below is made per quadrant.
        for (int list = 0; list < 2; ++list) {
            const Cand a = Locate(s, -1, 0, list);
            const Cand b = Locate(s, 0, -1, list);
            Cand c = Locate(s, 4, -1, list);
            if (!c.available) c = Locate(s, -1, -1, list);
            ref[list] = MinPositive(a.ref, MinPositive(b.ref, c.ref));
            pred[list] = ref[list] >= 0 ? ReferencePrediction(s, 0, 0, 4, 0, list, ref[list]) : Vec{0, 0};
        }
        // When no neighbour gives an index in either list, both lists are used with index 0 and
        // zero vectors.
        const bool zero = ref[0] < 0 && ref[1] < 0;
        ASSERT_EQ(DeriveSpatialDirectMotion(cur, &slice_), col);
        for (int q = 0; q < 4; ++q) {
            const int corner = 5 * q;
            bool col_zero = false;
            // An intra co-located block, or one with neither flag set, never forces a zero vector.
            // List 1 of the block is looked at only if list 0 is unused.
            if ((col->mb_type & 0x60) != 0x40 && (col->pred_flag_l0[q] || col->pred_flag_l1[q])) {
                const int l = col->pred_flag_l0[q] ? 0 : 1;
                const int16_t* v = (l ? col->mv_l1[corner] : col->mv_l0[corner]);
                col_zero = (l ? col->ref_idx_l1[q] : col->ref_idx_l0[q]) == 0 && std::abs(v[0]) <= 1 && std::abs(v[1]) <= 1;
            }
            for (int list = 0; list < 2; ++list) {
                const int8_t* r = list ? cur->ref_idx_l1 : cur->ref_idx_l0;
                const uint8_t* f = list ? cur->pred_flag_l1 : cur->pred_flag_l0;
                // A list without a valid index is stored with index 0, so its cleared flag, and
                // not the index, marks it as unused.
                ASSERT_EQ(r[q], zero ? 0 : std::max(ref[list], 0)) << "trial " << trial;
                ASSERT_EQ(f[q], zero || ref[list] >= 0 ? 1 : 0) << "trial " << trial;
                // A still co-located block affects only a list whose index is 0. With index 1 or 2
                // the predicted vector is kept.
                const bool zero_mv = zero || ref[list] < 0 || (ref[list] == 0 && col_zero);
                const Vec want = zero_mv ? Vec{0, 0} : pred[list];
                for (int k = 0; k < 4; ++k) {
                    const int16_t* v = (list ? cur->mv_l1[4 * q + k] : cur->mv_l0[4 * q + k]);
                    ASSERT_EQ((Vec{v[0], v[1]}), want) << "trial " << trial << " quadrant " << q << " list " << list;
                }
            }
        }
    }
}

}  // namespace
