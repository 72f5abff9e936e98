// Macroblock analysis and motion search: ffmpeg's testsrc2 against copies shifted by known offsets
// (crop of a padded picture), picture edges, the reach of the P field search, the B list
// decisions, equal costs, the analysis table and the SSE2 block cost against its plain form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "encoder_test_support.h"
#include "motion_estimation.h"

namespace {

// The picture is 8 by 6 macroblocks, so the tests that use it size their record arrays at 48 and
// index them as 8 * row + column.
constexpr int kW = 128, kH = 96;

// testsrc2's luma as 10-bit samples, moved so that shifted(x, y) = original(x + dx, y + dy).
std::vector<uint16_t> Testsrc(int dx, int dy) {
    // The source gets a 64-sample border on each side and the crop starts at 64 + dx, 64 + dy, so
    // offsets from -64 to 64 keep the crop inside the padded picture. Samples that come from the
    // border are padding, so macroblocks there have no true match in the unshifted picture.
    const std::string vf = "pad=iw+128:ih+128:64:64,crop=" + std::to_string(kW) + ":" + std::to_string(kH) + ":" +
                           std::to_string(64 + dx) + ":" + std::to_string(64 + dy);
    const auto raw = longg_test::FfmpegRaw("-f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) +
                                           ":rate=1 -frames:v 1 -vf " + vf + " -pix_fmt gray10le");
    std::vector<uint16_t> plane(kW * kH);
    // EXPECT is used since a fatal ASSERT cannot stand in a function that returns a value.
    // Execution goes on after a short read, so the copy below is bounded by the smaller size and
    // the rest of the plane stays zero.
    EXPECT_EQ(raw.size(), plane.size() * 2);
    std::memcpy(plane.data(), raw.data(), std::min(raw.size(), plane.size() * 2));
    return plane;
}

// Cost of one 16x16 block, where `at` is the index of its top left sample and the vector is in
// whole samples. Both sides are shifted before the difference is taken, not after, since rounding
// would otherwise differ from the search. Nothing is bounds checked: the caller has to make sure
// that block plus vector lies inside the reference.
int Sad(const std::vector<uint16_t>& src, const std::vector<uint16_t>& ref, int stride, int at, int vx, int vy, int shift) {
    int sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) sum += std::abs((src[at + y * stride + x] >> shift) - (ref[at + (y + vy) * stride + x + vx] >> shift));
    }
    return sum;
}

// Gives the cost below which the search may stop early: a quarter of the block's summed deviation
// from its own mean. With half the shifted samples at 10 and half at 20 the sum is 3840, the mean
// 3840 >> 8 = 15, the deviation 256 * 5 = 1280 and the result 320. A flat block gives 0, which no
// cost can be below.
int Threshold(const std::vector<uint16_t>& src, int stride, int at, int shift) {
    int sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) sum += src[at + y * stride + x] >> shift;
    }
    const int mean = sum >> 8;
    int deviation = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) deviation += std::abs((src[at + y * stride + x] >> shift) - mean);
    }
    return deviation / 4;
}

MeRegion Frame(const std::vector<uint16_t>& src, int width, int height) {
    return {src.data(), width, height, 0, height, 2};
}

TEST(MotionEstimation, ShiftedTestsrcFindsTheShift) {
    const std::vector<uint16_t> ref = Testsrc(0, 0);
    struct Case {
        // `candidate` tells whether the search tries this shift at all. For (3, 5) it does not, so
        // that case only checks that the vector is never reported.
        int dx, dy;
        bool candidate;
    } cases[] = {{2, 0, true}, {-4, 4, true}, {8, -8, true}, {0, 16, true}, {-16, 0, true}, {3, 5, false}};
    for (const Case& c : cases) {
        const std::vector<uint16_t> src = Testsrc(c.dx, c.dy);
        std::vector<MbAnalysis> mbs(48);
        const MeRegion region = Frame(src, kW, kH);
        // Starting from -1 makes a search that never writes its cost fail the check at the end of
        // the loop.
        int32_t cost = -1;
        motion_estimation_p_picture(&region, ref.data(), {1, 0}, mbs.data(), 0, 0, &cost);
        int exact = 0, checked = 0;
        for (int r = 0; r < 6; ++r) {
            for (int col = 0; col < 8; ++col) {
                const MbAnalysis& mb = mbs[8 * r + col];
                // Vectors are stored in quarter samples, so a shift of 2 columns is recorded as 8.
                // The search works in whole samples, hence no remainder is expected.
                const int vx = mb.mv[0][0][0] / 4, vy = mb.mv[0][0][1] / 4;
                ASSERT_EQ(mb.mv[0][0][0] % 4, 0);
                // The search picks one vector per macroblock but the record has one for each 4x4
                // block, so all sixteen must be filled alike. The four bytes compared are the two
                // 16-bit components.
                for (int b = 1; b < 16; ++b) ASSERT_EQ(0, std::memcmp(mb.mv[0][b], mb.mv[0][0], 4));
                // Never outside the picture.
                ASSERT_GE(16 * col + vx, 0);
                ASSERT_LE(16 * col + vx, kW - 16);
                ASSERT_GE(16 * r + vy, 0);
                ASSERT_LE(16 * r + vy, kH - 16);
                // Kind 20 is list 0 prediction of the whole macroblock, 21 splits it into upper
                // and lower halves and 22 into left and right halves, so the hint 0, 1 or 2 is
                // simply added.
                EXPECT_EQ(mb.mb_kind, 20u + mb.partition_hint);
                EXPECT_EQ(0, std::memcmp(mb.ref_idx[0], "\0\0\0\0", 4));
                // Macroblocks whose shifted source came from inside the original and whose shift is
                // reachable: the shift, or an earlier stop below the threshold, or an equal copy.
                const bool inside = 16 * col + c.dx >= 0 && 16 * col + c.dx <= kW - 16 && 16 * r + c.dy >= 0 &&
                                    16 * r + c.dy <= kH - 16;
                // The checks above hold for every macroblock, while the ones below need a true
                // match to exist and to be among the tried vectors.
                if (!inside || !c.candidate) continue;
                ++checked;
                const int at = 16 * r * kW + 16 * col;
                const bool shift = vx == c.dx && vy == c.dy;
                exact += shift;
                if (!shift) {
                    const int got = Sad(src, ref, kW, at, vx, vy, 4);
                    // A different vector is right in two cases only: its cost was already below
                    // the threshold, so the search could stop before it came to the shift, or it
                    // is a perfect match itself, as happens in the repeating or flat parts of the
                    // test picture.
                    EXPECT_TRUE(got < Threshold(src, kW, at, 4) || got == 0)
                        << c.dx << "," << c.dy << " mb " << col << "," << r << " got " << vx << "," << vy;
                }
            }
        }
        if (c.candidate) {
            // Early stops are allowed one by one, but without this count a search that stopped
            // early everywhere would pass.
            EXPECT_GT(exact, checked / 2) << c.dx << "," << c.dy;
        }
        if (!c.candidate) {
            // 12 and 20 are (3, 5) in quarter samples.
            for (const MbAnalysis& mb : mbs) EXPECT_FALSE(mb.mv[0][0][0] == 12 && mb.mv[0][0][1] == 20);
        }
        EXPECT_GT(cost, 0) << c.dx << "," << c.dy;
    }
}

// Random noise moved by 64 columns: only the P field search with ref_index 0 reaches it.
TEST(MotionEstimation, ReachOf64OnlyInPFieldSearchesWithIndex0) {
    // 12 macroblocks per row and 4 frame rows. Noise has no structure, so a block matches at its
    // true offset and practically nowhere else.
    constexpr int w = 192, h = 64;
    std::mt19937 rng(120);
    std::uniform_int_distribution<int> sample(0, 1023);
    std::vector<uint16_t> ref(w * h), src(w * h);
    for (auto& s : ref) s = static_cast<uint16_t>(sample(rng));
    for (int y = 0; y < h; ++y) {
        // The last 64 columns would read past the row and are set to 0. The macroblock checked
        // below covers columns 16 to 31, which come from columns 80 to 95 of the reference, well
        // inside.
        for (int x = 0; x < w; ++x) src[y * w + x] = x + 64 < w ? ref[y * w + x + 64] : 0;
    }
    struct Case {
        int field, ref_index;
        bool reaches;
    } cases[] = {{1, 0, true}, {1, 1, false}, {0, 0, false}};
    for (const Case& c : cases) {
        std::vector<MbAnalysis> mbs(48);  // 4 frame rows, or 2 field rows, of 12
        const MeRegion region{src.data(), w, h, 0, h, 2};
        int32_t cost = 0;
        motion_estimation_p_picture(&region, ref.data(), {1, 0}, mbs.data(), c.field, c.ref_index, &cost);
        const MbAnalysis& mb = mbs[1];  // column 16: 16 + 64 is inside
        // 64 columns are 256 in quarter samples. The two negative cases change one input each, the
        // picture type or the reference index, so each condition for the long reach is tested by
        // itself.
        EXPECT_EQ(mb.mv[0][0][0] == 256 && mb.mv[0][0][1] == 0, c.reaches) << c.field << " " << c.ref_index;
        EXPECT_EQ(mb.ref_idx[0][3], c.ref_index);
    }
}

TEST(MotionEstimation, BDecisions) {
    constexpr int w = 64, h = 48;
    std::mt19937 rng(121);
    // Doubling values of 0 to 127 gives even samples up to 254, so the shift by 1 in the B search
    // loses nothing and a planted match costs exactly 0.
    std::uniform_int_distribution<int> even(0, 127);
    std::vector<uint16_t> a(w * h), b(w * h), moved(w * h), avg(w * h);
    for (auto& s : a) s = static_cast<uint16_t>(2 * even(rng));
    for (auto& s : b) s = static_cast<uint16_t>(2 * even(rng));
    for (int i = 0; i < w * h; ++i) {
        // Column x takes the value of column x + 2 in b, so the matching list 1 vector is (2, 0).
        // The last two columns of each row have no source and become 0.
        moved[i] = (i % w) + 2 < w ? b[i + 2] : 0;
        // Halves, averages with rounding up and doubles again. For samples 10 and 16 this is (5 +
        // 8 + 1) >> 1 = 7, stored as 14, which the search shifts back to 7 and so meets its own
        // average exactly.
        avg[i] = static_cast<uint16_t>(((a[i] / 2 + b[i] / 2 + 1) >> 1) * 2);  // exact in the shifted domain
    }
    struct Case {
        const std::vector<uint16_t>* src;
        const std::vector<uint16_t>* l0;
        const std::vector<uint16_t>* l1;
        uint32_t kind;
        int8_t r0, r1;
    } cases[] = {
        {&a, &a, &b, 20, 0, -1},      // L0 stops at once
        {&moved, &a, &b, 40, -1, 0},  // L1 stops at (2, 0)
        {&avg, &a, &b, 60, 0, 0},     // neither stops; the average costs nothing
    };
    for (const Case& c : cases) {
        std::vector<MbAnalysis> mbs(12);
        const MeRegion region{c.src->data(), w, h, 0, h, 0};
        motion_estimation_b_picture(&region, c.l0->data(), {1, 0}, c.l1->data(), {2, 0}, mbs.data(), 0);
        // Record 5 is column 1, row 1 of the 4 by 3 macroblocks. It lies inside the picture, so
        // neither the zeroed columns nor the picture edge affects it.
        const MbAnalysis& mb = mbs[5];
        EXPECT_EQ(mb.mb_kind, c.kind);
        EXPECT_EQ(mb.ref_idx[0][0], c.r0);
        EXPECT_EQ(mb.ref_idx[1][0], c.r1);
        if (c.kind == 40) {
            // Two columns are 8 in quarter samples. Reading block 7 and not block 0 also shows
            // that the vector was spread over the macroblock.
            EXPECT_EQ(mb.mv[1][7][0], 8);
        }
    }
}

// A flat picture: threshold 0, all costs equal, the earliest candidate, (0, 0), wins everywhere.
TEST(MotionEstimation, EqualCostsKeepTheEarliestCandidate) {
    std::vector<uint16_t> flat(64 * 48, 400);
    std::vector<MbAnalysis> mbs(12);
    const MeRegion region{flat.data(), 64, 48, 0, 48, 2};
    int32_t cost = -1;
    motion_estimation_p_picture(&region, flat.data(), {1, 0}, mbs.data(), 0, 0, &cost);
    // The OR of the two components is 0 only if both are 0.
    for (const MbAnalysis& mb : mbs) EXPECT_EQ(mb.mv[0][15][0] | mb.mv[0][15][1], 0);
    EXPECT_EQ(cost, 0);
    // A region of zero lines has no macroblocks to search, yet the cost must still be written: it
    // is set to -1 beforehand and has to come back as 0.
    const MeRegion empty{flat.data(), 64, 48, 0, 0, 2};
    cost = -1;
    motion_estimation_p_picture(&empty, flat.data(), {1, 0}, mbs.data(), 0, 0, &cost);
    EXPECT_EQ(cost, 0);
}

TEST(MotionEstimation, TransformSizeAndPartitionHint) {
    struct Case {
        int q[4];  // flat quarter values TL, TR, BL, BR (0: a 0..300 ramp in TL instead when -1)
        int t8, hint;
    } cases[] = {
        {{0, 0, 0, 0}, 1, 0},       {{-1, 0, 0, 0}, 0, 1},     {{0, 257, 0, 0}, 1, 1},
        {{0, 150, 300, 150}, 1, 2}, {{0, 257, 0, 257}, 1, 0},  {{0, 0, 0, 256}, 1, 0},
    };
    for (const Case& c : cases) {
        // The block is 16 samples wide in rows of 32, so a partition check that took the width for
        // the stride would read the unused right half.
        std::vector<uint16_t> block(16 * 32, 0);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const int q = 2 * (y / 8) + x / 8;
                // Position 8 * y + x runs from 0 to 63 in the top left quarter, so the ramp goes
                // from 0 to 300. It is the only quarter content here with detail inside an 8x8
                // block, and the only case that expects transform_8x8 to be 0.
                block[y * 32 + x] = static_cast<uint16_t>(c.q[q] < 0 ? (y * 8 + x) * 300 / 63 : c.q[q]);
            }
        }
        MbAnalysis mb{};
        // Only the sample pointer and the width, used as the stride, are filled in. The partition
        // decision works on the block at the pointer and gets no picture size or line range.
        const MeRegion region{block.data(), 32, 0, 0, 0, 0};
        evaluate_mb_partition(&region, &mb);
        EXPECT_EQ(mb.transform_8x8, c.t8) << c.q[0] << " " << c.q[1] << " " << c.q[2] << " " << c.q[3];
        EXPECT_EQ(mb.partition_hint, c.hint) << c.q[0] << " " << c.q[1] << " " << c.q[2] << " " << c.q[3];
    }
}

// Macroblocks name the stored picture (slot, field parity) of each list they use: the block that the
// named picture and the vector give is the prediction that matched, also when the match lies in the
// field of the other parity or in the coded picture's own frame, and when both lists name one picture.
TEST(MotionEstimation, MacroblocksRecordTheReferencedPicture) {
    constexpr int w = 64, h = 64, slots = 4;
    constexpr RefPicture none{kNoRefSlot, 0};
    struct Case {
        const char* what;
        int field;
        RefPicture coded;
        RefPicture l0, l1;  // l1 none: a P search
        int ref_index;
        // The planted match: what the coded picture is made from. It is kept apart from the lists,
        // so a case can place the match in either list or in both.
        RefPicture like[2];  // the coded picture copies like[0], or averages both
        uint32_t kind;
    } cases[] = {
        {"B top field, L0 match in a bottom field", 1, {0, 0}, {2, 1}, {3, 0}, 0, {{2, 1}, none}, 20},
        {"B top field, L1 match in a bottom field", 1, {0, 0}, {3, 0}, {2, 1}, 0, {{2, 1}, none}, 40},
        {"B top field, bi from both parities", 1, {0, 0}, {2, 1}, {3, 0}, 0, {{2, 1}, {3, 0}}, 60},
        {"B bottom field, bi from two slots", 1, {0, 1}, {3, 1}, {1, 1}, 0, {{3, 1}, {1, 1}}, 60},
        {"P bottom field from its own frame's top field", 1, {1, 1}, {1, 0}, none, 1, {{1, 0}, none}, 20},
        {"P top field", 1, {1, 0}, {3, 0}, none, 0, {{3, 0}, none}, 20},
        {"P frame", 0, {1, 0}, {2, 0}, none, 0, {{2, 0}, none}, 20},
        {"B frame, both lists one picture", 0, {0, 0}, {2, 0}, {2, 0}, 0, {{2, 0}, none}, 20},
        {"B frame, L1 match", 0, {0, 0}, {3, 0}, {2, 0}, 0, {{2, 0}, none}, 40},
    };
    std::mt19937 rng(123);
    std::uniform_int_distribution<int> even(0, 127);
    for (const Case& c : cases) {
        std::vector<uint16_t> store(slots * w * h);
        // The whole store is noise, including the slots and parities a case does not use, so a
        // record that names the wrong picture gives a visible mismatch.
        for (auto& v : store) v = static_cast<uint16_t>(2 * even(rng));  // 8-bit, averages exact after >> 1
        // A field is every second line of its frame: the stride doubles and the number of lines
        // halves.
        const int stride = c.field ? 2 * w : w, lines = c.field ? h / 2 : h;
        // First sample of a stored picture; parity 1 starts one line down. Slot 2, parity 1 begins
        // at 2 * 4096 + 64 = 8256.
        auto at = [&](RefPicture p) { return store.data() + p.slot * w * h + p.parity * w; };
        // The coded picture lies in the same store and is overwritten line by line. When it copies
        // the other field of its own frame the two use different lines, so the source stays
        // intact.
        uint16_t* coded = at(c.coded);
        for (int y = 0; y < lines; ++y) {
            for (int x = 0; x < w; ++x) {
                const int a = at(c.like[0])[y * stride + x];
                coded[y * stride + x] = static_cast<uint16_t>(
                    c.like[1].slot == kNoRefSlot ? a : ((a / 2 + at(c.like[1])[y * stride + x] / 2 + 1) >> 1) * 2);
            }
        }
        const bool p_search = c.l1.slot == kNoRefSlot;
        std::vector<MbAnalysis> mbs(16);
        const MeRegion region{coded, w, h, 0, h, 0};
        if (p_search) {
            int32_t cost = 0;
            motion_estimation_p_picture(&region, at(c.l0), c.l0, mbs.data(), c.field, c.ref_index, &cost);
        } else {
            motion_estimation_b_picture(&region, at(c.l0), c.l0, at(c.l1), c.l1, mbs.data(), c.field);
        }
        // Must equal the shift each search uses on these samples, otherwise the prediction rebuilt
        // below would round differently from the one that was chosen.
        const int shift = p_search ? 2 : 1;
        // 16 macroblocks for a frame and 8 for a field, in rows of 4. For fields the second half
        // of the records is not looked at.
        for (int m = 0; m < w / 16 * lines / 16; ++m) {
            const MbAnalysis& mb = mbs[m];
            SCOPED_TRACE(std::string(c.what) + ", macroblock " + std::to_string(m));
            EXPECT_EQ(mb.mb_kind, c.kind);
            // What the record names, fetched from the store.
            const uint16_t* named[2] = {};
            for (int list = 0; list < (p_search ? 1 : 2); ++list) {
                const RefPicture r = mb.ref_picture[list];
                // A list that is not used has a negative reference index, and its picture must
                // then be marked as no slot.
                if (mb.ref_idx[list][0] < 0) {
                    EXPECT_EQ(r.slot, kNoRefSlot) << "list " << list;
                    continue;
                }
                EXPECT_EQ(mb.ref_idx[list][0], p_search ? c.ref_index : 0);
                // Fatal, because the slot is about to be turned into an address in the store.
                ASSERT_LT(r.slot, slots) << "list " << list;
                // A frame search may only name parity 0, a field search 0 or 1.
                ASSERT_LE(r.parity, c.field) << "list " << list;
                // Macroblock position plus vector, from the named picture's first line. In fields
                // the vertical vector counts field lines, which is why it is multiplied by the
                // doubled stride.
                named[list] = at(r) + (16 * (m / 4) + mb.mv[list][0][1] / 4) * stride + 16 * (m % 4) + mb.mv[list][0][0] / 4;
            }
            ASSERT_TRUE(named[0] || named[1]);
            int mismatch = 0;
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const int i = y * stride + x;
                    // Samples are never negative, so -1 can mark a list that is not used. With one
                    // list its sample is the prediction, with two it is their average rounded up,
                    // as when the picture was planted.
                    const int a = named[0] ? named[0][i] >> shift : -1, b = named[1] ? named[1][i] >> shift : -1;
                    const int pred = a < 0 ? b : b < 0 ? a : (a + b + 1) >> 1;
                    mismatch += std::abs(pred - (coded[(16 * (m / 4)) * stride + 16 * (m % 4) + i] >> shift));
                }
            }
            EXPECT_EQ(mismatch, 0);
        }
    }
}

TEST(MotionEstimation, Sse2CostEqualsThePlainForm) {
    std::mt19937 rng(122);
    for (int trial = 0; trial < 1000; ++trial) {
        const int shift = 1 + trial % 4;
        // At shifts 1 and 3 the largest shifted sample is 127, at 2 and 4 it is 63. The greatest
        // possible cost is 256 * 127 = 32512, which still fits a signed 16-bit sum.
        const int top = shift >= 3 ? 1023 : 255;  // what each format leaves below a byte
        std::uniform_int_distribution<int> sample(0, top);
        uint8_t source[256];
        // Rows of 24 with blocks of 16 show that the stride is used, while the source is a packed
        // block of 256 bytes that is already shifted.
        std::vector<uint16_t> ref(16 * 24);
        // Every third trial sets a zero source against the largest reference value, which random
        // samples would hardly reach, to test the sums at their maximum.
        for (auto& s : source) s = static_cast<uint8_t>(trial % 3 == 0 ? 0 : sample(rng) >> shift);
        for (auto& r : ref) r = static_cast<uint16_t>(trial % 3 == 0 ? top : sample(rng));
        ASSERT_EQ(longg::kMotionKernelsC.sad16x16(source, ref.data(), 24, shift),
                  longg::kMotionKernelsSse2.sad16x16(source, ref.data(), 24, shift));
    }
}

}  // namespace

namespace {

// A 1080-line picture searched by four workers on disjoint bands of macroblock rows, as frames and
// as fields, gives the records and cost sum of one call over the whole picture.
TEST(MotionEstimation, BandsOnSeveralWorkersEqualOneCallAt1080Lines) {
    constexpr int w = 1920, h = 1088;
    const auto load = [&](int dx, int dy) {
        const auto raw = longg_test::FfmpegRaw("-f lavfi -i testsrc2=size=1920x1080:rate=1 -frames:v 1 -vf pad=iw+128:1088+128:64:64,crop=1920:1088:" +
                                               std::to_string(64 + dx) + ":" + std::to_string(64 + dy) + " -pix_fmt gray10le");
        std::vector<uint16_t> plane(w * h);
        EXPECT_EQ(raw.size(), plane.size() * 2);
        std::memcpy(plane.data(), raw.data(), std::min(raw.size(), plane.size() * 2));
        return plane;
    };
    // The source is the reference moved down by 8 lines, so the vector to find is (0, -8) in
    // frames and (0, -4) in fields, where 8 frame lines are 4 lines of the same parity.
    const std::vector<uint16_t> ref = load(0, 0), src = load(0, -8);
    for (int field : {0, 1}) {
        // A row of field macroblocks spans 32 frame lines, so there are 68 rows for a frame and 34
        // for each field, of 120 macroblocks.
        const int d = field ? 32 : 16, mb_rows = h / d, per_row = w / 16;
        for (int parity = 0; parity <= field; ++parity) {
            const uint16_t* s0 = src.data() + parity * w;
            const uint16_t* r0 = ref.data() + parity * w;
            std::vector<MbAnalysis> whole(mb_rows * per_row), bands(mb_rows * per_row);
            const MeRegion all{s0, w, h, 0, h, 2};
            int32_t whole_cost = 0;
            motion_estimation_p_picture(&all, r0, {1, 0}, whole.data(), field, 0, &whole_cost);
            int32_t costs[4] = {};
            std::vector<std::thread> workers;
            for (int k = 0; k < 4; ++k) {
                // Multiplying before dividing makes neighbouring bands meet without gap or overlap
                // even when the rows do not divide evenly: 34 field rows split at 0, 8, 17, 25 and
                // 34.
                const int first = mb_rows * k / 4, last = mb_rows * (k + 1) / 4;
                // k, first and last are copied because they change or end before the thread may
                // run. Everything else is captured by reference and has to live until the join.
                workers.emplace_back([&, k, first, last] {
                    // Offset of the band's first line, the same for source and reference. The
                    // second field band starts at row 8, so at 8 * 16 * 2 * 1920 = 491520 samples.
                    const ptrdiff_t at = static_cast<ptrdiff_t>(first) * 16 * (field ? 2 : 1) * w;
                    // The band passes the full picture size along with its own position, since
                    // vectors may leave the band as long as they stay in the picture. Clipping
                    // them at the band edge would make the records differ from the single call.
                    const MeRegion band{s0 + at, w, h, first * d, (last - first) * d, 2};
                    // Each worker writes its own range of records and its own cost entry, so no
                    // lock is needed.
                    motion_estimation_p_picture(&band, r0 + at, {1, 0}, bands.data() + first * per_row, field, 0, &costs[k]);
                });
            }
            for (auto& t : workers) t.join();
            EXPECT_EQ(costs[0] + costs[1] + costs[2] + costs[3], whole_cost);
            EXPECT_EQ(0, std::memcmp(whole.data(), bands.data(), whole.size() * sizeof(MbAnalysis)));
            // Every macroblock has the move, or stopped below its threshold, or found an equal copy.
            const int stride = field ? 2 * w : w, move = field ? -4 : -8;
            int found = 0;
            // Row 0 is left out: a vector of 8 lines upwards would leave the picture there.
            for (int r = 1; r < mb_rows; ++r) {
                for (int col = 0; col < per_row; ++col) {
                    const MbAnalysis& mb = whole[r * per_row + col];
                    const int vx = mb.mv[0][0][0] / 4, vy = mb.mv[0][0][1] / 4;
                    if (vx == 0 && vy == move) {
                        ++found;
                        continue;
                    }
                    const int at = parity * w + r * 16 * stride + 16 * col;
                    const int got = Sad(src, ref, stride, at, vx, vy, 4);
                    ASSERT_TRUE(got < Threshold(src, stride, at, 4) || got == 0) << field << " mb " << col << "," << r;
                }
            }
            // Keeps the loop above from passing on early stops and equal copies alone.
            EXPECT_GT(found, 100);
        }
    }
}

}  // namespace
