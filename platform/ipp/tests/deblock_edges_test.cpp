// The edge filters against a line-by-line statement of the standard's filter equations, on random
// blocks that straddle the thresholds, at several bit depths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "ipp/ipp_deblock.h"

namespace {

// ---- Reference: the standard's equations for one line of samples p3..p0 | q0..q3. ----

int Clip(int low, int high, int v) { return std::min(high, std::max(low, v)); }

// Filters one line in place. Results are gathered in np and nq, so each equation reads the
// unfiltered samples, and p and q are replaced together at the end.
void ReferenceLine(int p[4], int q[4], int bs, int alpha, int beta, int tc0, int bit_depth, bool chroma_style) {
    // The comparisons are strict, so an alpha or beta of 0 never passes, even on a perfectly flat
    // line.
    const bool filter = bs > 0 && std::abs(p[0] - q[0]) < alpha && std::abs(p[1] - p[0]) < beta &&
                        std::abs(q[1] - q[0]) < beta;
    if (!filter) return;
    // In luma, a side whose difference is below beta counts as flat and gets more of its samples
    // filtered, independently of the other side.
    const int ap = std::abs(p[2] - p[0]);
    const int aq = std::abs(q[2] - q[0]);
    int np[3] = {p[0], p[1], p[2]};
    int nq[3] = {q[0], q[1], q[2]};
    if (bs < 4) {
        // Luma widens the limit by one for each flat side: tc0 1 with both sides flat gives 3.
        // Chroma adds a fixed 1 instead.
        int tc = chroma_style ? tc0 + 1 : tc0 + (ap < beta) + (aq < beta);
        // With every p at 100 and every q at 103 this is (12 - 3 + 4) >> 3 = 1, so p0 becomes 101
        // and q0 becomes 102.
        int delta = Clip(-tc, tc, ((((q[0] - p[0]) << 2) + (p[1] - q[1]) + 4) >> 3));
        np[0] = Clip(0, (1 << bit_depth) - 1, p[0] + delta);
        nq[0] = Clip(0, (1 << bit_depth) - 1, q[0] - delta);
        // The change to p1 is limited by tc0 itself, not tc, so a tc0 of 0 leaves p1 alone even
        // when p0 moves.
        if (!chroma_style && ap < beta) np[1] = p[1] + Clip(-tc0, tc0, (p[2] + ((p[0] + q[0] + 1) >> 1) - (p[1] << 1)) >> 1);
        if (!chroma_style && aq < beta) nq[1] = q[1] + Clip(-tc0, tc0, (q[2] + ((p[0] + q[0] + 1) >> 1) - (q[1] << 1)) >> 1);
    } else {
        // The long smoothing needs a step that is small against alpha: alpha 40 gives a limit of
        // 12, so a step of 3 qualifies.
        const bool small_gap = std::abs(p[0] - q[0]) < ((alpha >> 2) + 2);
        if (!chroma_style && ap < beta && small_gap) {
            // The weights add up to 8. Flat halves of 100 and 103 give 813 >> 3 = 101.
            np[0] = (p[2] + 2 * p[1] + 2 * p[0] + 2 * q[0] + q[1] + 4) >> 3;
            np[1] = (p[2] + p[1] + p[0] + q[0] + 2) >> 2;
            np[2] = (2 * p[3] + 3 * p[2] + p[1] + p[0] + q[0] + 4) >> 3;
        } else {
            // Chroma, a side that is not flat and a wide step all end here: only p0 changes, while
            // p1 and p2 keep their initial copies.
            np[0] = (2 * p[1] + p[0] + q[1] + 2) >> 2;
        }
        if (!chroma_style && aq < beta && small_gap) {
            nq[0] = (p[1] + 2 * p[0] + 2 * q[0] + 2 * q[1] + q[2] + 4) >> 3;
            nq[1] = (p[0] + q[0] + q[1] + q[2] + 2) >> 2;
            nq[2] = (2 * q[3] + 3 * q[2] + q[1] + q[0] + p[0] + 4) >> 3;
        } else {
            nq[0] = (2 * q[1] + q[0] + p[1] + 2) >> 2;
        }
    }
    // Stops at 3 because p3 and q3 are only read by the equations.
    for (int i = 0; i < 3; ++i) {
        p[i] = np[i];
        q[i] = nq[i];
    }
}

// A plane with a 4-sample margin above and to the left of the block, so the p samples of edge 0
// exist. Samples are addressed relative to the block's first sample.
struct Plane {
    // Both include the margins, 4 samples on each side, so width is also the distance between
    // rows.
    int width, height;
    std::vector<uint16_t> samples;
    Plane(int w, int h) : width(w + 8), height(h + 8), samples(static_cast<size_t>((w + 8) * (h + 8))) {}
    // Skips four rows and four columns: a 16x16 block has width 24, so its first sample is at
    // index 100.
    uint16_t* origin() { return samples.data() + 4 * width + 4; }
    // Coordinates down to -4 are valid and land in the margin; there is no bounds check.
    uint16_t& at(int x, int y) { return origin()[y * width + x]; }
};

// Block geometry of each filter: edges, the luma edge whose bS each edge reads, lines per segment.
struct Shape {
    const char* name;
    int (*filter)(const EdgeFilterRecord*);
    // True when the edge runs from top to bottom, so that p lies to its left and q to its right.
    bool vertical;
    bool chroma;
    int width, height;
    int edges;
    // With step 2, chroma edge 1 reads the strengths of luma edge 2, which start at bs[8].
    int bs_edge_step;  // luma edge = step * edge
};

const Shape kShapes[] = {
    {"LumaVer", ippiFilterDeblockingLumaVerEdge_H264_16u_C1IR, true, false, 16, 16, 4, 1},
    {"LumaHor", ippiFilterDeblockingLumaHorEdge_H264_16u_C1IR, false, false, 16, 16, 4, 1},
    {"ChromaVer", ippiFilterDeblockingChromaVerEdge_H264_16u_C1IR, true, true, 8, 8, 2, 2},
    {"ChromaHor", ippiFilterDeblockingChromaHorEdge_H264_16u_C1IR, false, true, 8, 8, 2, 2},
    {"Chroma422Ver", ippiFilterDeblockingChroma422VerEdge_H264_16u_C1IR, true, true, 8, 16, 2, 2},
    {"Chroma422Hor", ippiFilterDeblockingChroma422HorEdge_H264_16u_C1IR, false, true, 8, 16, 4, 1},
};

// The reference over a whole block: edges in order, each line of an edge on its own.
void ReferenceBlock(const Shape& shape, const EdgeFilterRecord& record, Plane& plane) {
    const int length = shape.vertical ? shape.height : shape.width;
    // The order matters: the p samples of edge 1 are the q samples of edge 0, already filtered.
    for (int c = 0; c < shape.edges; ++c) {
        // Entry 0 holds the thresholds of the block's outer edge, entry 1 those shared by the
        // inner edges.
        const int alpha = record.alpha[c ? 1 : 0], beta = record.beta[c ? 1 : 0];
        for (int n = 0; n < length; ++n) {
            const int segment = n * 4 / length;
            // Strengths are indexed by luma edge but tc0 by the filter's own edge, so with step 2
            // edge 1 pairs bs[8..11] with tc0[4..7].
            const int bs = record.bs[4 * shape.bs_edge_step * c + segment];
            const int tc0 = record.tc0[4 * c + segment];
            int p[4], q[4];
            for (int i = 0; i < 4; ++i) {
                p[i] = shape.vertical ? plane.at(4 * c - 1 - i, n) : plane.at(n, 4 * c - 1 - i);
                q[i] = shape.vertical ? plane.at(4 * c + i, n) : plane.at(n, 4 * c + i);
            }
            ReferenceLine(p, q, bs, alpha, beta, tc0, static_cast<int>(record.bit_depth), shape.chroma);
            for (int i = 0; i < 4; ++i) {
                (shape.vertical ? plane.at(4 * c - 1 - i, n) : plane.at(n, 4 * c - 1 - i)) = static_cast<uint16_t>(p[i]);
                (shape.vertical ? plane.at(4 * c + i, n) : plane.at(n, 4 * c + i)) = static_cast<uint16_t>(q[i]);
            }
        }
    }
}

// Smooth content with small noise and occasional steps, so the thresholds split the lines.
void FillPlane(Plane& plane, std::mt19937& rng, int bit_depth, int noise, bool near_limits) {
    const int max_sample = (1 << bit_depth) - 1;
    std::uniform_int_distribution<int> base_dist(0, max_sample);
    std::uniform_int_distribution<int> noise_dist(-noise, noise);
    std::uniform_int_distribution<int> step_dist(0, 7);
    // Near the limits the base sits 2 away from 0 or from the maximum, so noise and filtering run
    // into the clip.
    int base = near_limits ? (step_dist(rng) < 4 ? 2 : max_sample - 2) : base_dist(rng);
    for (int y = 0; y < plane.height; ++y) {
        for (int x = 0; x < plane.width; ++x) {
            // About one sample in eight gets a further offset of up to four times the noise, which
            // makes some lines fail the thresholds.
            int v = base + noise_dist(rng) + (step_dist(rng) == 0 ? noise_dist(rng) * 4 : 0);
            plane.samples[static_cast<size_t>(y * plane.width + x)] = static_cast<uint16_t>(Clip(0, max_sample, v));
        }
    }
}

// Fills everything but the sample pointer and the step, which the caller must set.
void FillRecord(EdgeFilterRecord& record, std::mt19937& rng, int bit_depth) {
    // Starts at 16 because the alpha table is still 0 at index 15, which would switch the filter
    // off.
    std::uniform_int_distribution<int> index_dist(16, 51);
    std::uniform_int_distribution<int> bs_dist(0, 4);
    // The tables are in 8-bit units; at 10 bits their values are multiplied by 4.
    const int scale = 1 << (bit_depth - 8);
    for (int e = 0; e < 2; ++e) {
        const int index_a = index_dist(rng), index_b = index_dist(rng);
        record.alpha[e] = static_cast<uint16_t>(kIppDeblockAlpha[index_a] * scale);
        record.beta[e] = static_cast<uint16_t>(kIppDeblockBeta[index_b] * scale);
    }
    for (int i = 0; i < 16; ++i) {
        record.bs[i] = static_cast<uint8_t>(bs_dist(rng));
        // Strength 4 borrows the column of strength 3; the reference ignores tc0 at that strength.
        record.tc0[i] = static_cast<uint16_t>(kIppDeblockTc0[index_dist(rng)][std::min<int>(record.bs[i], 3)] * scale);
    }
    record.bit_depth = static_cast<uint32_t>(bit_depth);
}

TEST(DeblockEdges, MatchTheEquationsOnRandomBlocks) {
    std::mt19937 rng(1234);
    for (const Shape& shape : kShapes) {
        for (int bit_depth : {8, 10, 12}) {
            int changed_blocks = 0;
            for (int trial = 0; trial < 300; ++trial) {
                Plane plane(shape.width, shape.height);
                // Gives amplitudes 3, 6 and 9 at 8 bits, and four times those at 10 bits.
                const int noise = (trial % 3 + 1) * (1 << (bit_depth - 8)) * 3;
                FillPlane(plane, rng, bit_depth, noise, trial % 5 == 0);
                EdgeFilterRecord record{};
                FillRecord(record, rng, bit_depth);
                record.samples = plane.origin();
                record.step = plane.width;
                // A deep copy taken before filtering, so the reference and the tested function
                // start from the same samples.
                Plane expected = plane;
                ReferenceBlock(shape, record, expected);
                const std::vector<uint16_t> before = plane.samples;
                ASSERT_EQ(shape.filter(&record), kIppDeblockOk);
                // Compares the margins too, so a stray write around the block also fails.
                ASSERT_EQ(plane.samples, expected.samples) << shape.name << " depth " << bit_depth << " trial " << trial;
                changed_blocks += plane.samples != before;
            }
            // The content must exercise the filter, not just pass through it.
            EXPECT_GT(changed_blocks, 150) << shape.name << " depth " << bit_depth;
        }
    }
}

TEST(DeblockEdges, ZeroStrengthOrZeroAlphaLeavesSamples) {
    std::mt19937 rng(99);
    for (const Shape& shape : kShapes) {
        Plane plane(shape.width, shape.height);
        FillPlane(plane, rng, 8, 2, false);
        EdgeFilterRecord record{};
        FillRecord(record, rng, 8);
        record.samples = plane.origin();
        record.step = plane.width;
        const std::vector<uint16_t> before = plane.samples;
        EdgeFilterRecord no_bs = record;
        for (uint8_t& bs : no_bs.bs) bs = 0;
        EXPECT_EQ(shape.filter(&no_bs), kIppDeblockOk);
        EXPECT_EQ(plane.samples, before) << shape.name;
        // Copied from the full record, so the random strengths are back and only alpha can stop
        // the filter.
        EdgeFilterRecord no_alpha = record;
        no_alpha.alpha[0] = no_alpha.alpha[1] = 0;
        EXPECT_EQ(shape.filter(&no_alpha), kIppDeblockOk);
        EXPECT_EQ(plane.samples, before) << shape.name;
    }
}

// A step of 3 between flat halves (alpha 40, beta 10); values worked out by hand from the
// equations. Arrays are p0, p1, p2 and q0, q1, q2.
TEST(DeblockEdges, KnownLumaValues) {
    struct Case {
        uint32_t bs, tc0;
        uint16_t p[3], q[3];
    } cases[] = {
        {1, 1, {101, 101, 100}, {102, 102, 103}},  // tC 3, delta 1, p1 +1, q1 -1
        {1, 0, {101, 100, 100}, {102, 103, 103}},  // tC0 0: p1/q1 stay
        {4, 0, {101, 101, 100}, {102, 102, 103}},  // strong filter on both sides
    };
    for (const Case& c : cases) {
        uint16_t line[8] = {100, 100, 100, 100, 103, 103, 103, 103};
        // The pointer addresses q0, with the p samples at negative offsets from it.
        FilterDeblockingLumaLine_16u(line + 4, 1, c.bs, 40, 10, c.tc0, 8);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(line[3 - i], c.p[i]) << "bS " << c.bs << " p" << i;
            EXPECT_EQ(line[4 + i], c.q[i]) << "bS " << c.bs << " q" << i;
        }
    }
}

TEST(DeblockEdges, ClipsToTheBitDepth) {
    // tC large enough to push q0 below zero and p0 above the maximum without the clip.
    for (int bit_depth : {8, 10}) {
        const uint16_t top = static_cast<uint16_t>((1 << bit_depth) - 1);
        uint16_t line[8] = {0, 0, 2, 2, top, top, top, top};
        // Exceeds any sample difference (512 at 8 bits), so the thresholds pass and tc does not
        // limit the change.
        const uint32_t big = 1u << (bit_depth + 1);
        FilterDeblockingChromaLine_16u(line + 4, 1, 2, big, big, big, static_cast<uint32_t>(bit_depth));
        for (uint16_t v : line) EXPECT_LE(v, top);
        // An untouched line would pass the range check above, so both edge samples must be seen to
        // move.
        EXPECT_GT(line[3], 2);
        EXPECT_LT(line[4], top);
    }
}

TEST(DeblockEdges, RefusesBadRecords) {
    uint16_t samples[64] = {};
    EdgeFilterRecord record{};
    record.samples = samples;
    record.step = 8;
    record.bit_depth = 8;
    // Each copy spoils one field, which ties the returned code to that field.
    for (const Shape& shape : kShapes) {
        EXPECT_EQ(shape.filter(nullptr), kIppDeblockNullPointer);
        EdgeFilterRecord no_samples = record;
        no_samples.samples = nullptr;
        EXPECT_EQ(shape.filter(&no_samples), kIppDeblockNullPointer);
        EdgeFilterRecord deep = record;
        deep.bit_depth = 16;
        EXPECT_EQ(shape.filter(&deep), kIppDeblockBadBitDepth);
    }
}

TEST(DeblockTables, ScaleAndShape) {
    EXPECT_EQ(kIppDeblockAlpha[15], 0);
    EXPECT_EQ(kIppDeblockAlpha[16], 4);
    // The entry is 255, so at 10 bits the scaled threshold no longer fits in a byte.
    EXPECT_EQ(kIppDeblockAlpha[50] * 4, 1020);
    EXPECT_EQ(kIppDeblockBeta[51], 18);
    for (int i = 0; i < 52; ++i) {
        EXPECT_EQ(kIppDeblockTc0[i][0], 0);
        // Column 4 repeats column 3, so a strength of 4 is a valid index.
        EXPECT_EQ(kIppDeblockTc0[i][4], kIppDeblockTc0[i][3]);
        EXPECT_LE(kIppDeblockTc0[i][1], kIppDeblockTc0[i][2]);
        EXPECT_LE(kIppDeblockTc0[i][2], kIppDeblockTc0[i][3]);
        if (i > 0) {
            EXPECT_GE(kIppDeblockAlpha[i], kIppDeblockAlpha[i - 1]);
        }
    }
    EXPECT_EQ(kIppDeblockTc0[51][3], 25);
}

}  // namespace
