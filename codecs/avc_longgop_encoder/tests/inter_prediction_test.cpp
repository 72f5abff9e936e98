// Prediction and separation of one macroblock: every inter kind's luma and chroma (both formats)
// against a per-sample model of partitions, lists, whole-sample luma copies and the chroma
// interpolation with edge clamping; the 4:2:0 field offsets; list marks; P kinds equal to B kinds;
// the separation members' areas and rounding with the SSE2 row against its plain form; dispatch of
// intra, I_PCM and unknown kinds; the intra entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "inter_prediction.h"

namespace {

// A code is 20 + 16 * k0 + 4 * k1 + shape, as FactsOf undoes it. The undivided shape appears only
// with equal uses (20, 40, 60), while both split shapes appear with all nine pairs of uses, which
// gives 21 codes.
constexpr int kCodes[] = {20, 21, 22, 25, 26, 29, 30, 37, 38, 40, 41, 42, 45, 46, 53, 54, 57, 58, 60, 61, 62};

// k holds what each partition predicts from: 0 is list 0, 1 is list 1, 2 is the average of both.
// Shape 0 is one 16x16 partition, 1 is top and bottom halves, 2 is left and right halves.
struct KindFacts {
    int k[2];
    int shape;
};
// For 54 the difference is 34: 34 / 16 = 2, (34 / 4) % 4 = 0 and 34 % 4 = 2, so the left half is
// bi-predicted and the right half uses list 0.
KindFacts FactsOf(int code) { return {{(code - 20) / 16, ((code - 20) / 4) % 4}, (code - 20) % 4}; }

// The picture: a working picture and two references per list, luma 64 x 48, chroma by format.
struct Scene {
    // Selects more than the chroma height: a 4:2:2 scene has 10-bit samples and a 4:2:0 scene
    // 8-bit ones, and the chroma depth passed to the dispatch follows it.
    bool is422;
    // With the macroblock at (16, 16) and vectors of at most 16 whole samples, luma reads stay in
    // columns and rows 0 to 47. A height of 48 is therefore the least that lets luma go without
    // clamping.
    int lw = 64, lh = 48, cw = 32, ch;
    std::vector<uint16_t> work[3];
    std::vector<uint16_t> refs[4][3];  // list 0 entries 0, 1, list 1 entries 0, 1
    // These point into refs, and slice points at these and at residual. A copied Scene would still
    // refer to the original's storage, so pass it by reference.
    LongGRefPlanes planes[4];
    LongGSlice slice{};
    MbAnalysis mb{};
    // Raster order with no padding: RunAndCheck reads luma at 16 entries a row and chroma at 8. It
    // starts as zeros, so entries a 4:2:0 run leaves alone still compare equal between two scenes.
    alignas(16) int16_t residual[3][256] = {};

    // Draws from rng in a fixed order, working planes first and then the references. Two engines
    // with the same seed therefore build identical scenes, on which the P against B comparison
    // depends.
    Scene(bool chroma422, std::mt19937& rng, int structure) : is422(chroma422), ch(chroma422 ? 48 : 24) {
        std::uniform_int_distribution<int> sample(0, chroma422 ? 1023 : 255);
        auto fill = [&](std::vector<uint16_t>& v, size_t n) {
            v.resize(n);
            for (auto& s : v) s = static_cast<uint16_t>(sample(rng));
        };
        fill(work[0], lw * lh);
        fill(work[1], cw * ch);
        fill(work[2], cw * ch);
        for (int r = 0; r < 4; ++r) {
            fill(refs[r][0], lw * lh);
            fill(refs[r][1], cw * ch);
            fill(refs[r][2], cw * ch);
            // Entry 0 of each list gets parity 0 (top) and entry 1 parity 1 (bottom), so random
            // indices in a field picture reach both same-parity and opposite-parity references.
            planes[r] = {{refs[r][0].data(), refs[r][1].data(), refs[r][2].data()}, static_cast<uint8_t>(r & 1)};
        }
        slice.ref_list0[0] = &planes[0];
        slice.ref_list0[1] = &planes[1];
        slice.ref_list1[0] = &planes[2];
        slice.ref_list1[1] = &planes[3];
        // 0 is a top field, 1 a bottom field and 2 a frame. Only the two field values can give a
        // 4:2:0 chroma offset.
        slice.picture_structure = static_cast<uint8_t>(structure);
        slice.residual_luma = residual[0];
        slice.residual_cb = residual[1];
        slice.residual_cr = residual[2];
    }

    // Gives each quarter its own index and each of the 16 blocks its own vector, rather than one
    // value per partition. A prediction that reads the wrong quarter or block then usually differs
    // from the model.
    void RandomMotion(std::mt19937& rng, int code) {
        std::uniform_int_distribution<int> whole(-16, 16), index(0, 1);
        mb.mb_kind = static_cast<uint32_t>(code);
        for (int l = 0; l < 2; ++l) {
            for (int q = 0; q < 4; ++q) mb.ref_idx[l][q] = static_cast<int8_t>(index(rng));
            for (int b = 0; b < 16; ++b) {
                // Vectors are in quarter samples, so multiples of 4 from -64 to 64 are whole luma
                // samples. ModelLuma has no sub-sample filter and holds only for such vectors. In
                // chroma they can still land on half samples.
                mb.mv[l][b][0] = static_cast<int16_t>(4 * whole(rng));
                mb.mv[l][b][1] = static_cast<int16_t>(4 * whole(rng));
            }
        }
        // Cleared so that marks found after a call were set by that call.
        std::memset(mb.pred_flag, 0, sizeof(mb.pred_flag));
    }

    LumaPredContext Luma() {
        LumaPredContext c{};
        c.slice = &slice;
        c.mb = &mb;
        c.interp.src_step = lw;
        c.pos_x = 16;
        c.pos_y = 16;
        c.stride = lw;
        // The block is both input and output: it holds the source samples before a call and the
        // prediction after it. A second call on the same context would take the prediction as its
        // source.
        c.block = work[0].data() + 16 * lw + 16;
        return c;
    }
    // Luma row 16 is chroma row 16 in 4:2:2, which keeps full vertical resolution, and row 8 in
    // 4:2:0.
    int ChromaY() const { return is422 ? 16 : 8; }
    ChromaPredContext Chroma() {
        ChromaPredContext c{};
        c.slice = &slice;
        c.mb = &mb;
        c.interp.src_step = cw;
        // The chroma context carries the plane size because chroma positions can leave the plane
        // and must be clamped. The luma context leaves these fields at zero.
        c.interp.frame_width = cw;
        c.interp.frame_height = ch;
        c.interp.bit_depth = is422 ? 10 : 8;
        c.pos_x = 8;
        c.pos_y = ChromaY();
        c.stride_cb = c.stride_cr = cw;
        c.block_cb = work[1].data() + ChromaY() * cw + 8;
        c.block_cr = work[2].data() + ChromaY() * cw + 8;
        return c;
    }
};

// Partition p of sample (x, y) of a shape, with its quarter and vector block.
void PartitionOf(int shape, int x, int y, int* p, int* quarter, int* block) {
    *p = shape == 1 ? y >= 8 : (shape == 2 ? x >= 8 : 0);
    *quarter = *p ? (shape == 1 ? 2 : 1) : 0;
    *block = *p ? (shape == 1 ? 8 : 4) : 0;
}

// Must match the constructor, which puts list 1 entry 0 in planes[2] and refs[2].
int RefSlot(int list, int index) { return 2 * list + index; }

// The model's luma prediction of sample (x, y) of the macroblock at (16, 16).
uint16_t ModelLuma(const Scene& s, int x, int y) {
    const KindFacts f = FactsOf(static_cast<int>(s.mb.mb_kind));
    int p, quarter, block;
    PartitionOf(f.shape, x, y, &p, &quarter, &block);
    auto of = [&](int list) -> int {
        const auto& plane = s.refs[RefSlot(list, s.mb.ref_idx[list][quarter])][0];
        const int16_t* mv = s.mb.mv[list][block];
        // No clamping is needed here: vertical vector -64 takes sample row 0 to 16 - 16 = 0, and
        // +64 takes row 15 to 31 + 16 = 47, the last row of the plane.
        return plane[(16 + y + (mv[1] >> 2)) * s.lw + 16 + x + (mv[0] >> 2)];
    };
    const int k = f.k[p];
    // The average rounds halves up, so 3 and 4 give 4.
    return static_cast<uint16_t>(k == 2 ? (of(0) + of(1) + 1) >> 1 : of(k));
}

// The model's chroma prediction of sample (x, y) of one component: the standard's eighth-sample
// interpolation with reference positions clamped into the plane, and the 4:2:0 field offset.
uint16_t ModelChroma(const Scene& s, int component, int x, int y) {
    const KindFacts f = FactsOf(static_cast<int>(s.mb.mb_kind));
    const int rows = s.is422 ? 16 : 8;
    int p, quarter, block;
    // Partitions are defined in luma units, so the chroma position is scaled first. Column 4
    // becomes luma column 8 and starts the right half; the lower half starts at row 8 in 4:2:2 and
    // row 4 in 4:2:0.
    PartitionOf(f.shape, 2 * x, y * 16 / rows, &p, &quarter, &block);
    auto of = [&](int list) -> int {
        const int slot = RefSlot(list, s.mb.ref_idx[list][quarter]);
        const auto& plane = s.refs[slot][component];
        const int16_t* mv = s.mb.mv[list][block];
        // Everything below works in eighths of a chroma sample. A quarter luma step is already an
        // eighth where chroma is halved, but 4:2:2 is not halved vertically, so the value is
        // doubled: 12 becomes 24 eighths, or 3 rows.
        int vy = s.is422 ? 2 * mv[1] : mv[1];
        // Parity 0 with structure 1 is a bottom field reading a top field. The next line is the
        // opposite case, and equal parities or a frame leave the vector as it is.
        if (!s.is422 && s.planes[slot].ref_parity == 0 && s.slice.picture_structure == 1) vy += 2;
        if (!s.is422 && s.planes[slot].ref_parity == 1 && s.slice.picture_structure == 0) vy -= 2;
        const int vx = mv[0];
        // The shift rounds down and the mask stays non-negative, so the two parts always add up to
        // the vector: -12 gives -2 whole samples and 4 eighths.
        const int xi = 8 + x + (vx >> 3), yi = s.ChromaY() + y + (vy >> 3), xf = vx & 7, yf = vy & 7;
        auto at = [&](int cx, int cy) -> int {
            // Each of the four taps is clamped separately. In 4:2:0 a vector of -64 with the -2
            // offset is -66, or -9 rows and 6 eighths, so from row 8 the upper tap falls on row -1
            // and reads row 0.
            return plane[std::clamp(cy, 0, s.ch - 1) * s.cw + std::clamp(cx, 0, s.cw - 1)];
        };
        // The four weights sum to 64, hence + 32 and >> 6. For xf = 4 and yf = 2 they are 24, 24,
        // 8 and 8.
        return ((8 - xf) * (8 - yf) * at(xi, yi) + xf * (8 - yf) * at(xi + 1, yi) + (8 - xf) * yf * at(xi, yi + 1) +
                xf * yf * at(xi + 1, yi + 1) + 32) >> 6;
    };
    const int k = f.k[p];
    // Each list is rounded to a whole sample before the two are averaged, so the rounding happens
    // twice. Averaging the unrounded sums could differ by one.
    return static_cast<uint16_t>(k == 2 ? (of(0) + of(1) + 1) >> 1 : of(k));
}

// Runs the luma and chroma dispatch of a B (or P) slice and checks the block, the residual and
// the marks against the model.
void RunAndCheck(Scene& s, bool p_slice) {
    // Taken before the dispatch, which overwrites the block. Both the residual check and the
    // untouched-area check need the original samples.
    const std::vector<uint16_t> source[3] = {s.work[0], s.work[1], s.work[2]};
    // Luma is dispatched with depth 10 for both formats; only the chroma depth follows the scene.
    LumaPredContext luma = s.Luma();
    ChromaPredContext chroma = s.Chroma();
    (p_slice ? CreateInterPredictionPAndSeparateLuma : CreateInterPredictionBAndSeparateLuma)(10, &s.mb, &luma);
    (p_slice ? CreateInterPredictionPAndSeparateChroma : CreateInterPredictionBAndSeparateChroma)(s.is422 ? 10 : 8,
                                                                                                   &chroma);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int at = (16 + y) * s.lw + 16 + x;
            const uint16_t want = ModelLuma(s, x, y);
            // A failed ASSERT leaves this function only. The calling test goes on to its next
            // scene, so one run can report several kinds.
            ASSERT_EQ(s.work[0][at], want) << "kind " << s.mb.mb_kind << " luma " << x << "," << y;
            ASSERT_EQ(s.residual[0][16 * y + x], source[0][at] - want);
        }
    }
    const int rows = s.is422 ? 16 : 8;
    for (int c = 1; c < 3; ++c) {
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int at = (s.ChromaY() + y) * s.cw + 8 + x;
                const uint16_t want = ModelChroma(s, c, x, y);
                ASSERT_EQ(s.work[c][at], want) << "kind " << s.mb.mb_kind << " plane " << c << " at " << x << "," << y;
                ASSERT_EQ(s.residual[c][8 * y + x], source[c][at] - want);
            }
        }
    }
    // Nothing outside the macroblock changed.
    for (int c = 0; c < 3; ++c) {
        // The macroblock's rectangle in each plane. Every sample outside it is compared with the
        // saved source, which shows a row written too wide or a row too many.
        const int w = c ? s.cw : s.lw, x0 = c ? 8 : 16, y0 = c ? s.ChromaY() : 16, bw = c ? 8 : 16, bh = c ? rows : 16;
        for (size_t i = 0; i < source[c].size(); ++i) {
            const int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
            if (x >= x0 && x < x0 + bw && y >= y0 && y < y0 + bh) continue;
            ASSERT_EQ(s.work[c][i], source[c][i]);
        }
    }
}

TEST(InterPrediction, EveryKindInBothFormatsMatchesThePartitionModel) {
    std::mt19937 rng(140);
    // Frame, top field, bottom field. With two formats, 21 codes and three rounds this makes 378
    // scenes, all drawn from one engine so their contents differ.
    for (int structure : {2, 0, 1}) {
        for (bool is422 : {true, false}) {
            for (int code : kCodes) {
                for (int round = 0; round < 3; ++round) {
                    // A fresh scene each round, since the previous run left its prediction in the
                    // working picture.
                    Scene s(is422, rng, structure);
                    s.RandomMotion(rng, code);
                    RunAndCheck(s, false);
                }
            }
        }
    }
}

// The residual is raster whichever transform the macroblock uses, mixed 8x16 and 16x8 kinds included.
TEST(InterPrediction, ResidualIsRasterForBothTransformSizes) {
    std::mt19937 rng(141);
    for (int transform_8x8 : {0, 1}) {
        for (int code : {30, 54, 26, 61, 29}) {
            Scene s(true, rng, 2);
            s.RandomMotion(rng, code);
            // Set after RandomMotion, which leaves this field alone. Scenes elsewhere keep the
            // zero from mb{}.
            s.mb.transform_8x8 = static_cast<uint8_t>(transform_8x8);
            RunAndCheck(s, false);
        }
    }
}

TEST(InterPrediction, PKindsEqualBKinds) {
    for (int code : {20, 21, 22}) {
        for (bool is422 : {true, false}) {
            // Separate engines with equal seeds: sharing one would give p and q different pictures
            // and vectors.
            std::mt19937 a(code), b(code);
            Scene p(is422, a, 2), q(is422, b, 2);
            p.RandomMotion(a, code);
            q.RandomMotion(b, code);
            // Both runs are also checked against the model, so the two paths cannot pass by being
            // wrong in the same way.
            RunAndCheck(p, true);
            RunAndCheck(q, false);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(p.work[c], q.work[c]);
            EXPECT_EQ(0, std::memcmp(p.residual, q.residual, sizeof(p.residual)));
            EXPECT_EQ(0, std::memcmp(p.mb.pred_flag, q.mb.pred_flag, sizeof(p.mb.pred_flag)));
        }
    }
}

// Fixed cases the model cannot hide: a (-8, 12) vector copies luma from (-2, 3) and gives 4:2:2
// chroma (-1, 3) whole samples; 4:2:0 field offsets; the bottom field's last row with +2.
TEST(InterPrediction, VectorsAndFieldOffsets) {
    std::mt19937 rng(3);
    Scene s(true, rng, 2);
    s.RandomMotion(rng, 20);
    // Index 0 everywhere makes refs[0] the one reference, so the expected values can be written
    // without the model.
    std::memset(s.mb.ref_idx, 0, sizeof(s.mb.ref_idx));
    for (auto& v : s.mb.mv[0]) {
        v[0] = -8;
        v[1] = 12;
    }
    LumaPredContext luma = s.Luma();
    ChromaPredContext chroma = s.Chroma();
    CreateInterPredictionBAndSeparateLuma(10, &s.mb, &luma);
    CreateInterPredictionBAndSeparateChroma(10, &chroma);
    for (int y = 0; y < 16; ++y) {
        // Row 19 is 16 + 3 and column 14 is 16 - 2.
        for (int x = 0; x < 16; ++x) ASSERT_EQ(s.work[0][(16 + y) * 64 + 16 + x], s.refs[0][0][(19 + y) * 64 + 14 + x]);
    }
    for (int y = 0; y < 16; ++y) {
        // Horizontally -8 eighths is one sample, giving column 7. Vertically 12 doubles to 24
        // eighths, giving row 16 + 3 = 19.
        for (int x = 0; x < 8; ++x) ASSERT_EQ(s.work[1][(16 + y) * 32 + 8 + x], s.refs[0][1][(19 + y) * 32 + 7 + x]);
    }
    // 4:2:0: a zero vector of a bottom field referring to a top field is +2 eighths; top from bottom
    // -2; frames none. In the field's last macroblock row the last row equals the reference's.
    struct Case {
        int structure, parity, offset;
    } cases[] = {{1, 0, 2}, {0, 1, -2}, {2, 0, 0}, {2, 1, 0}, {0, 0, 0}, {1, 1, 0}};
    for (const Case& c : cases) {
        Scene f(false, rng, c.structure);
        f.RandomMotion(rng, 20);
        std::memset(f.mb.ref_idx, 0, sizeof(f.mb.ref_idx));
        std::memset(f.mb.mv, 0, sizeof(f.mb.mv));
        // Overrides the parity the constructor chose. The slice points at planes[0], so the change
        // reaches the dispatch.
        f.planes[0].ref_parity = static_cast<uint8_t>(c.parity);
        ChromaPredContext fc = f.Chroma();
        // The position drives the reference fetch and clamping while the block pointers say where
        // to write, so all three must move to row 16 together.
        fc.pos_y = 16;  // the plane's last macroblock row: chroma rows 16 to 23 of 24
        fc.block_cb = f.work[1].data() + 16 * 32 + 8;
        fc.block_cr = f.work[2].data() + 16 * 32 + 8;
        // Chroma runs here without a luma call before it, so its prediction must not rely on marks
        // left by luma.
        CreateInterPredictionBAndSeparateChroma(8, &fc);
        const auto& ref = f.refs[0][1];
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int r = 16 + y, below = std::min(r + 1, 23), above = std::max(r - 1, 0);
                int want = ref[r * 32 + 8 + x];
                // Two eighths down weighs this row 8 * 6 = 48 and the next 8 * 2 = 16. On row 23
                // the next row is clamped to 23 itself, so the result is the reference sample
                // unchanged.
                if (c.offset > 0) want = (48 * ref[r * 32 + 8 + x] + 16 * ref[below * 32 + 8 + x] + 32) >> 6;
                // -2 eighths: the row above at 2/8, this row at 6/8.
                if (c.offset < 0) want = (16 * ref[above * 32 + 8 + x] + 48 * ref[r * 32 + 8 + x] + 32) >> 6;
                ASSERT_EQ(f.work[1][r * 32 + 8 + x], want) << c.structure << " " << c.parity << " row " << y;
            }
        }
        if (c.offset > 0) {
            for (int x = 0; x < 8; ++x) EXPECT_EQ(f.work[1][23 * 32 + 8 + x], ref[23 * 32 + 8 + x]);
        }
    }
}

TEST(InterPrediction, ListMarksPerKind) {
    struct Case {
        int code;
        // One mark per 8x8 quarter in the order top left, top right, bottom left, bottom right.
        // Kind 38 predicts its left half from list 1 and its right half from list 0, hence {0, 1,
        // 0, 1} for list 0.
        uint8_t l0[4], l1[4];
    } cases[] = {
        {21, {1, 1, 1, 1}, {0, 0, 0, 0}}, {40, {0, 0, 0, 0}, {1, 1, 1, 1}}, {60, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {62, {1, 1, 1, 1}, {1, 1, 1, 1}}, {29, {1, 1, 1, 1}, {0, 0, 1, 1}}, {38, {0, 1, 0, 1}, {1, 0, 1, 0}},
        {25, {1, 1, 0, 0}, {0, 0, 1, 1}}, {58, {1, 0, 1, 0}, {1, 1, 1, 1}},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        Scene s(true, rng, 2);
        s.RandomMotion(rng, c.code);
        LumaPredContext luma = s.Luma();
        // The luma call alone must set the marks; no chroma call follows.
        CreateInterPredictionBAndSeparateLuma(10, &s.mb, &luma);
        EXPECT_EQ(0, std::memcmp(s.mb.pred_flag[0], c.l0, 4)) << c.code;
        EXPECT_EQ(0, std::memcmp(s.mb.pred_flag[1], c.l1, 4)) << c.code;
    }
}

TEST(InterPrediction, SeparationRowsAverageUpAndEqualThePlainForm) {
    struct Case {
        // The last two cases need a 17-bit sum: 65535 + 65535 + 1 is 131071, which halves to
        // 65535, and 65535 + 0 + 1 halves to 32768.
        uint16_t a, b, p;
    } cases[] = {{3, 4, 4}, {3, 3, 3}, {1023, 1022, 1023}, {0, 1, 1}, {65535, 65535, 65535}, {65535, 0, 32768}};
    for (const auto* build : {&longg::kSeparationRowC, &longg::kSeparationRowSse2}) {
        for (const Case& c : cases) {
            uint16_t a[8], b[8], block[8];
            int16_t residual[8];
            std::fill_n(a, 8, c.a);
            std::fill_n(b, 8, c.b);
            std::fill_n(block, 8, 700);
            build->row(residual, a, b, block, 8);
            EXPECT_EQ(block[7], c.p) << build->build;
            // The residual wraps to 16 bits: 700 - 65535 is -64835, which is stored as 701.
            EXPECT_EQ(residual[0], static_cast<int16_t>(700 - c.p)) << build->build;
        }
    }
    std::mt19937 rng(6);
    std::uniform_int_distribution<int> any(0, 65535);
    for (int trial = 0; trial < 500; ++trial) {
        // Row lengths of 4, 8, 12 and 16 samples.
        const int n = 4 * (1 + trial % 4);
        uint16_t a[16], b[16], x[16], y[16];
        int16_t rx[16], ry[16];
        for (int i = 0; i < 16; ++i) {
            a[i] = static_cast<uint16_t>(any(rng));
            b[i] = static_cast<uint16_t>(any(rng));
            x[i] = y[i] = static_cast<uint16_t>(any(rng));
        }
        const bool bi = trial % 2;
        // A null second row means single prediction, where the first row is used without
        // averaging.
        longg::kSeparationRowC.row(rx, a, bi ? b : nullptr, x, n);
        longg::kSeparationRowSse2.row(ry, a, bi ? b : nullptr, y, n);
        // Only n samples are compared, because rx and ry hold no defined values past the row.
        ASSERT_EQ(0, std::memcmp(x, y, 2 * n));
        ASSERT_EQ(0, std::memcmp(rx, ry, 2 * n));
    }
}

// Every member: which samples are averaged, from where, and residual + prediction = source.
TEST(InterPrediction, SeparationMembersCoverTheirAreas) {
    using One = void (*)(int16_t*, const uint16_t*, int32_t, uint16_t*);
    using Two = void (*)(int16_t*, const uint16_t*, const uint16_t*, int32_t, uint16_t*);
    // The first prediction covers the whole area at the member's full width. The second is packed
    // and covers just the bi-predicted part, starting at its own index 0.
    struct Member {
        const char* name;
        One one;
        Two two;
        int width, rows;
        // Half-open ranges inside the area; all zeros means no sample is averaged.
        int bi_x0, bi_x1, bi_y0, bi_y1;  // bi-predicted part
        int second_width;                 // row width of the second prediction
    } members[] = {
        {"L16", SeparateLumaSamples_LX_16x16_10bit, nullptr, 16, 16, 0, 0, 0, 0, 0},
        {"B16", nullptr, SeparateLumaSamples_Bi_16x16_10bit, 16, 16, 0, 16, 0, 16, 16},
        {"LB16x8", nullptr, SeparateLumaSamples_LX_Bi_16x8_10bit, 16, 16, 0, 16, 8, 16, 16},
        {"BL16x8", nullptr, SeparateLumaSamples_Bi_LX_16x8_10bit, 16, 16, 0, 16, 0, 8, 16},
        {"LB8x16", nullptr, SeparateLumaSamples_LX_Bi_8x16_10bit, 16, 16, 8, 16, 0, 16, 8},
        {"BL8x16", nullptr, SeparateLumaSamples_Bi_LX_8x16_10bit, 16, 16, 0, 8, 0, 16, 8},
        {"L8x8", SeparateChromaSamples_LX_8x8_8bit, nullptr, 8, 8, 0, 0, 0, 0, 0},
        {"L8x4", SeparateChromaSamples_LX_8x4_8bit, nullptr, 8, 4, 0, 0, 0, 0, 0},
        {"B8x8", nullptr, SeparateChromaSamples_Bi_8x8_8bit, 8, 8, 0, 8, 0, 8, 8},
        {"B8x4", nullptr, SeparateChromaSamples_Bi_8x4_8bit, 8, 4, 0, 8, 0, 4, 8},
        {"LB8x8", nullptr, SeparateChromaSamples_LX_Bi_8x8_8bit, 8, 8, 4, 8, 0, 8, 4},
        {"BL8x8", nullptr, SeparateChromaSamples_Bi_LX_8x8_8bit, 8, 8, 0, 4, 0, 8, 4},
        {"L8x8/10", SeparateChromaSamples_LX_8x8_10bit, nullptr, 8, 8, 0, 0, 0, 0, 0},
        {"B8x16/10", nullptr, SeparateChromaSamples_Bi_8x16_10bit, 8, 16, 0, 8, 0, 16, 8},
        {"B8x8/10", nullptr, SeparateChromaSamples_Bi_8x8_10bit, 8, 8, 0, 8, 0, 8, 8},
        {"LB8x16/10", nullptr, SeparateChromaSamples_LX_Bi_8x16_10bit, 8, 16, 4, 8, 0, 16, 4},
        {"BL8x16/10", nullptr, SeparateChromaSamples_Bi_LX_8x16_10bit, 8, 16, 0, 4, 0, 16, 4},
    };
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(0, 1023);
    for (const Member& m : members) {
        constexpr int kStride = 40;
        std::vector<uint16_t> picture(kStride * 20), a(256), b(256);
        for (auto& v : picture) v = static_cast<uint16_t>(sample(rng));
        for (auto& v : a) v = static_cast<uint16_t>(sample(rng));
        for (auto& v : b) v = static_cast<uint16_t>(sample(rng));
        const std::vector<uint16_t> source = picture;
        alignas(16) int16_t residual[256];
        // Outside the -1023 to 1023 that these samples can produce, so an entry left unwritten or
        // written past the area stands out.
        std::fill_n(residual, 256, int16_t{-7777});
        // Starting at row 1, column 3 leaves picture samples on every side of the largest area, so
        // a write past any edge is noticed.
        uint16_t* block = picture.data() + kStride + 3;
        if (m.one) m.one(residual, a.data(), kStride, block);
        if (m.two) m.two(residual, a.data(), b.data(), kStride, block);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < kStride; ++x) {
                const int bx = x - 3, by = y - 1;
                const bool inside = bx >= 0 && bx < m.width && by >= 0 && by < m.rows;
                if (!inside) {
                    ASSERT_EQ(picture[y * kStride + x], source[y * kStride + x]) << m.name;
                    continue;
                }
                int p = a[by * m.width + bx];
                if (bx >= m.bi_x0 && bx < m.bi_x1 && by >= m.bi_y0 && by < m.bi_y1) {
                    // For LB8x16 at column 10, row 3, the first prediction is a[3 * 16 + 10] =
                    // a[58] and the second is b[3 * 8 + 10 - 8] = b[26].
                    p = (p + b[(by - m.bi_y0) * m.second_width + bx - m.bi_x0] + 1) >> 1;
                }
                ASSERT_EQ(picture[y * kStride + x], p) << m.name << " " << bx << "," << by;
                ASSERT_EQ(residual[by * m.width + bx] + p, source[y * kStride + x]) << m.name;
            }
        }
        // A 16x16 area fills all 256 entries, leaving none after it to inspect.
        if (m.width * m.rows < 256) {
            EXPECT_EQ(residual[m.width * m.rows], -7777) << m.name;  // nothing past the area
        }
    }
}

TEST(InterPrediction, DispatchOfIntraPcmAndUnknownKinds) {
    std::mt19937 rng(8);
    for (bool is422 : {true, false}) {
        const int depth = is422 ? 10 : 8;
        Scene s(is422, rng, 2);
        s.RandomMotion(rng, 95);
        const std::vector<uint16_t> before[3] = {s.work[0], s.work[1], s.work[2]};
        LumaPredContext luma = s.Luma();
        ChromaPredContext chroma = s.Chroma();
        CreateInterPredictionPAndSeparateLuma(10, &s.mb, &luma);  // I_PCM: nothing
        EXPECT_EQ(s.work[0], before[0]);
        // None of these is in kCodes. 23 would decode to shape 3, which the partition model does
        // not have.
        for (uint32_t kind : {147u, 227u, 107u, 23u}) {
            // The contexts hold a pointer to mb, so a new kind takes effect without rebuilding
            // them.
            s.mb.mb_kind = kind;
            CreateInterPredictionBAndSeparateLuma(10, &s.mb, &luma);
            CreateInterPredictionBAndSeparateChroma(depth, &chroma);
            CreateInterPredictionPAndSeparateChroma(depth, &chroma);
        }
        s.mb.mb_kind = 40;  // an L1 kind is not a P kind
        CreateInterPredictionPAndSeparateLuma(10, &s.mb, &luma);
        CreateInterPredictionPAndSeparateChroma(depth, &chroma);
        s.mb.mb_kind = 70;  // intra; a depth of 9 selects no family
        CreateInterPredictionBAndSeparateChroma(9, &chroma);
        // One comparison covers all the calls above, since each of them must leave the planes as
        // they were.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(s.work[c], before[c]);
        // Intra chroma DC with no neighbours: 1 << (depth - 1), residual the source less it.
        s.mb.intra_chroma_mode = 0;
        // The kind is still 70 from above, so with a valid depth the same dispatch now reaches
        // intra prediction.
        s.mb.neighbour_flags = 0;
        CreateInterPredictionPAndSeparateChroma(depth, &chroma);
        const int rows = is422 ? 16 : 8;
        for (int c = 1; c < 3; ++c) {
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const int at = (s.ChromaY() + y) * s.cw + 8 + x;
                    // 512 at depth 10 and 128 at depth 8.
                    ASSERT_EQ(s.work[c][at], 1 << (depth - 1));
                    ASSERT_EQ(s.residual[c][8 * y + x], before[c][at] - (1 << (depth - 1)));
                }
            }
        }
        // The plane entry of I slices: vertical prediction copies the row above.
        s.mb.intra_chroma_mode = 2;
        // Flag 1 makes the row above available, which vertical prediction needs.
        s.mb.neighbour_flags = 1;
        uint16_t* block = s.work[1].data() + s.ChromaY() * s.cw + 8;
        // Handles a single plane and takes block, stride and residual directly instead of a
        // context. The block still holds the DC value, so finding the row above in it proves the
        // copy.
        CreateIntraPredictionAndSeparateChroma(depth, &s.mb, block, s.cw, s.residual[1]);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < 8; ++x) ASSERT_EQ(block[y * s.cw + x], block[-s.cw + x]);
        }
    }
    // Luma entry points: DC without neighbours, vertical copies the row above.
    std::vector<uint16_t> plane(32 * 32, 77);
    // Mode 2 with no neighbour flags yields mid-grey, 1 << 9 = 512, although the surrounding
    // samples are 77.
    PredictIntra_4x4_H264_t(2, 10, 0, 32, plane.data() + 4 * 32 + 4);
    EXPECT_EQ(plane[5 * 32 + 5], 512);
    std::fill_n(plane.data() + 7 * 32 + 8, 8, uint16_t{300});  // a flat row survives the 8x8 edge filter
    PredictIntra_8x8_H264_t(0, 10, 1, 32, plane.data() + 8 * 32 + 8);
    // Columns 8 and 15 are the ends, where the filter could pull in samples outside the flat row.
    // The corner is 512 from the 4x4 call and would give (512 + 600 + 300 + 2) >> 2 = 353; the 77
    // to the right would give 244.
    EXPECT_EQ(plane[15 * 32 + 8], 300);
    EXPECT_EQ(plane[15 * 32 + 15], 300);
}

}  // namespace
