// The standard's luma and chroma edge filters and the block-edge walks built on them.
#include <cstdlib>

#include "ipp/ipp_deblock.h"

namespace {

// Smooths the samples on both sides of block edges in place, one line of samples at a time. The
// exported block functions differ only in the direction, edge count, spacing and length they hand
// to a shared walk. That walk checks the record, picks thresholds and strength for each segment,
// and passes every line with a nonzero strength to the line filter. The two line entry points at
// the end skip the walk and its record, and do their own argument checks.
inline int Clip3(int low, int high, int value) { return value < low ? low : (value > high ? high : value); }

// Reads p0..p3 and q0..q3 (chroma uses only up to p1/q1) and returns false when the line is not
// to be filtered.
struct Line {
    uint16_t* q0;
    int32_t across;
    // p counts away from the edge, starting at the sample just before q0: with across 1, p(2) is
    // q0[-3].
    uint16_t& p(int i) const { return q0[-(i + 1) * across]; }
    uint16_t& q(int i) const { return q0[i * across]; }
};

void FilterLine(uint16_t* q0_ptr, int32_t across, uint32_t bs, int alpha, int beta, int tc0, uint32_t bit_depth,
                bool chroma) {
    if (bs == 0) return;
    const Line line{q0_ptr, across};
    // Copied before any write, because p() and q() return references and every formula below needs
    // the unfiltered values.
    const int p0 = line.p(0), p1 = line.p(1), q0 = line.q(0), q1 = line.q(1);
    // The comparisons are strict, so an alpha or beta of 0 leaves the line unchanged.
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
    const int max_sample = (1 << bit_depth) - 1;
    if (chroma) {
        if (bs < 4) {
            const int tc = tc0 + 1;
            // With p1 = 58, p0 = 60, q0 = 70, q1 = 72 the raw step is (40 - 14 + 4) >> 3 = 3; tc0
            // = 1 limits it to 2, giving p0 = 62 and q0 = 68.
            const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
            line.p(0) = static_cast<uint16_t>(Clip3(0, max_sample, p0 + delta));
            line.q(0) = static_cast<uint16_t>(Clip3(0, max_sample, q0 - delta));
        } else {
            // The weights add up to 4, so the result stays within the sample range without a clip.
            line.p(0) = static_cast<uint16_t>((2 * p1 + p0 + q1 + 2) >> 2);
            line.q(0) = static_cast<uint16_t>((2 * q1 + q0 + p1 + 2) >> 2);
        }
        return;
    }
    const int p2 = line.p(2), q2 = line.q(2);
    const bool ap = std::abs(p2 - p0) < beta;
    const bool aq = std::abs(q2 - q0) < beta;
    if (bs < 4) {
        // Each side that is smooth out to its third sample widens the limit by one, so tc lies
        // between tc0 and tc0 + 2.
        const int tc = tc0 + (ap ? 1 : 0) + (aq ? 1 : 0);
        const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
        line.p(0) = static_cast<uint16_t>(Clip3(0, max_sample, p0 + delta));
        line.q(0) = static_cast<uint16_t>(Clip3(0, max_sample, q0 - delta));
        // tc0 bounds this step, not tc, so p1 stays put when tc0 is 0.
        if (ap) line.p(1) = static_cast<uint16_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1));
        if (aq) line.q(1) = static_cast<uint16_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1));
        return;
    }
    const int p3 = line.p(3), q3 = line.q(3);
    // An alpha of 40 demands a gap below 12 for the long filter; otherwise only p0 and q0 change.
    const bool strong = std::abs(p0 - q0) < ((alpha >> 2) + 2);
    if (ap && strong) {
        line.p(0) = static_cast<uint16_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        line.p(1) = static_cast<uint16_t>((p2 + p1 + p0 + q0 + 2) >> 2);
        line.p(2) = static_cast<uint16_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        line.p(0) = static_cast<uint16_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (aq && strong) {
        line.q(0) = static_cast<uint16_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        line.q(1) = static_cast<uint16_t>((p0 + q0 + q1 + q2 + 2) >> 2);
        line.q(2) = static_cast<uint16_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        line.q(0) = static_cast<uint16_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

int CheckRecord(const EdgeFilterRecord* record) {
    if (record == nullptr || record->samples == nullptr) return kIppDeblockNullPointer;
    if (record->bit_depth < 8 || record->bit_depth > 14) return kIppDeblockBadBitDepth;
    return kIppDeblockOk;
}

// Filters `edges` edges of a block. Edge c lies `edge_spacing` lines (horizontal edges) or samples
// (vertical edges) after the previous one, is `length` lines long, takes its bS from luma edge
// bs_edge_step * c, and each of its four segments covers length / 4 lines.
int FilterEdges(const EdgeFilterRecord* record, bool vertical, bool chroma, int edges, int edge_spacing,
                int length, int bs_edge_step) {
    const int status = CheckRecord(record);
    if (status != kIppDeblockOk) return status;
    const int32_t step = record->step;
    const int32_t across = vertical ? 1 : step;  // from p to q
    const int32_t along = vertical ? step : 1;   // along the edge
    const int segment_length = length / 4;
    // Edges must go in ascending order: luma edges lie 4 samples apart, so p3 of one edge is the
    // q0 the previous edge may have rewritten.
    for (int c = 0; c < edges; ++c) {
        // Entry 0 serves the block's outer edge, entry 1 all the inner ones.
        const int alpha = record->alpha[c == 0 ? 0 : 1];
        const int beta = record->beta[c == 0 ? 0 : 1];
        if (alpha == 0) continue;
        uint16_t* edge_start = record->samples + c * edge_spacing * across;
        for (int k = 0; k < 4; ++k) {
            // bS is indexed by luma edge but tc0 by the edge being filtered: with bs_edge_step 2,
            // c = 1 and k = 3 this reads bs[11] and tc0[7].
            const uint32_t bs = record->bs[4 * bs_edge_step * c + k];
            if (bs == 0) continue;
            const int tc0 = record->tc0[4 * c + k];
            for (int n = 0; n < segment_length; ++n) {
                FilterLine(edge_start + (k * segment_length + n) * along, across, bs, alpha, beta, tc0,
                           record->bit_depth, chroma);
            }
        }
    }
    return kIppDeblockOk;
}

}  // namespace

int ippiFilterDeblockingLumaVerEdge_H264_16u_C1IR(const EdgeFilterRecord* record) {
    return FilterEdges(record, true, false, 4, 4, 16, 1);
}

int ippiFilterDeblockingLumaHorEdge_H264_16u_C1IR(const EdgeFilterRecord* record) {
    return FilterEdges(record, false, false, 4, 4, 16, 1);
}

int ippiFilterDeblockingChromaVerEdge_H264_16u_C1IR(const EdgeFilterRecord* record) {
    return FilterEdges(record, true, true, 2, 4, 8, 2);
}

int ippiFilterDeblockingChromaHorEdge_H264_16u_C1IR(const EdgeFilterRecord* record) {
    return FilterEdges(record, false, true, 2, 4, 8, 2);
}

int ippiFilterDeblockingChroma422VerEdge_H264_16u_C1IR(const EdgeFilterRecord* record) {
    return FilterEdges(record, true, true, 2, 4, 16, 2);
}

// Four edges at rows 0, 4, 8 and 12, each with its own row of bS and two columns per segment.
int ippiFilterDeblockingChroma422HorEdge_H264_16u_C1IR(const EdgeFilterRecord* record) {
    return FilterEdges(record, false, true, 4, 4, 8, 1);
}

// Bad arguments return silently, as there is no status to report them.
void FilterDeblockingLumaLine_16u(uint16_t* q0, int32_t across, uint32_t bs, uint32_t alpha, uint32_t beta,
                                  uint32_t tc0, uint32_t bit_depth) {
    if (q0 == nullptr || bit_depth < 8 || bit_depth > 14) return;
    FilterLine(q0, across, bs, static_cast<int>(alpha), static_cast<int>(beta), static_cast<int>(tc0), bit_depth,
               false);
}

void FilterDeblockingChromaLine_16u(uint16_t* q0, int32_t across, uint32_t bs, uint32_t alpha, uint32_t beta,
                                    uint32_t tc0, uint32_t bit_depth) {
    if (q0 == nullptr || bit_depth < 8 || bit_depth > 14) return;
    FilterLine(q0, across, bs, static_cast<int>(alpha), static_cast<int>(beta), static_cast<int>(tc0), bit_depth,
               true);
}
