// Chroma intra predictors (DC, horizontal, vertical, plane) of 8 x 8 (4:2:0) and 8 x 16 (4:2:2)
// blocks.
#include "macroblock/macroblock.h"
#include "reconstruction/intra_prediction.h"

// Corner sub-blocks and the right column below the first row average both edges; the rest of the top
// row prefers the samples above, the rest of the left column the samples to the left. Each edge's
// group sums are taken once for the whole block.
void IntraChromaDcValues(const AvcuIntraEdge& edge, bool chroma422, uint32_t bit_depth, uint16_t dc[8]) {
    const bool top = edge.availability & kAvcuNeighbourTop;
    const bool left = edge.availability & kAvcuNeighbourLeft;
    // dc is laid out as dc[2 * row + column] in units of 4 x 4 sub-blocks, so 4:2:0 fills four
    // entries and 4:2:2 all eight. With 4:2:0 the entries 4 to 7 stay unwritten and must not be
    // read.
    const int groups = chroma422 ? 4 : 2;
    const int top0 = edge.top[0] + edge.top[1] + edge.top[2] + edge.top[3];
    const int top1 = edge.top[4] + edge.top[5] + edge.top[6] + edge.top[7];
    auto left_sum = [&](int row) {
        return edge.left[4 * row] + edge.left[4 * row + 1] + edge.left[4 * row + 2] + edge.left[4 * row + 3];
    };
    if (top && left) {
        const int left0 = left_sum(0);
        // Eight samples are summed, hence the 4 for rounding and the shift by 3: sums of 400 and
        // 480 give 884 >> 3 = 110.
        dc[0] = static_cast<uint16_t>((top0 + left0 + 4) >> 3);
        dc[1] = static_cast<uint16_t>((top1 + 2) >> 2);
        for (int row = 1; row < groups; ++row) {
            const int sum_left = left_sum(row);
            dc[2 * row] = static_cast<uint16_t>((sum_left + 2) >> 2);
            dc[2 * row + 1] = static_cast<uint16_t>((top1 + sum_left + 4) >> 3);
        }
    } else if (top) {
        // Every sub-block takes the samples above its own column.
        for (int row = 0; row < groups; ++row) {
            dc[2 * row] = static_cast<uint16_t>((top0 + 2) >> 2);
            dc[2 * row + 1] = static_cast<uint16_t>((top1 + 2) >> 2);
        }
    } else if (left) {
        // Without samples above, both columns of a row take the mean of the four samples to their
        // left.
        for (int row = 0; row < groups; ++row) dc[2 * row] = dc[2 * row + 1] = static_cast<uint16_t>((left_sum(row) + 2) >> 2);
    } else {
        // With no neighbour at all the block gets mid-grey: 128 at 8 bits, 512 at 10 bits.
        for (int i = 0; i < 2 * groups; ++i) dc[i] = static_cast<uint16_t>(1u << (bit_depth - 1));
    }
}

// Fits a plane through the edge; b and c are slopes in 1/32 of a sample step. If the samples above
// rise by 8 per column from a corner of 92, h is 480 and b is (34 * 480 + 32) >> 6 = 255, just
// under 8 * 32. No availability flag is tested here, so the result is only as good as the edge and
// corner passed in.
IntraChromaPlane IntraChromaPlaneOf(const AvcuIntraEdge& edge, bool chroma422) {
    const int rows = chroma422 ? 16 : 8;
    // p[x, -1] and p[-1, y] with p[-1, -1] at index -1.
    auto top = [&](int x) { return x < 0 ? static_cast<int>(edge.corner) : static_cast<int>(edge.top[x]); };
    auto left = [&](int y) { return y < 0 ? static_cast<int>(edge.corner) : static_cast<int>(edge.left[y]); };
    const int y_offset = chroma422 ? 4 : 0;
    int h = 0;
    int v = 0;
    for (int i = 0; i < 4; ++i) h += (i + 1) * (top(4 + i) - top(2 - i));
    // The sample pairs lie symmetrically around the middle of the edge. The last pair reaches
    // index -1, the corner, in both formats: 2 - 3 for 4:2:0 and 6 - 7 for 4:2:2.
    for (int i = 0; i < 4 + y_offset; ++i) v += (i + 1) * (left(4 + y_offset + i) - left(2 + y_offset - i));
    IntraChromaPlane plane;
    plane.a = 16 * (left(rows - 1) + top(7));
    plane.b = (34 * h + 32) >> 6;
    // The factor makes up for the number of pairs. A slope of one gives v = 60 over 8 rows and 408
    // over 16, and 60 * 34 / 64 and 408 * 5 / 64 both come to about 32.
    plane.c = ((chroma422 ? 5 : 34) * v + 32) >> 6;
    plane.y_centre = 3 + y_offset;
    return plane;
}

namespace {

template <uint32_t Mode, bool Chroma422>
void PredictChroma(uint32_t bit_depth, uint32_t availability, uint16_t* dst, int32_t row_step) {
    // dst is both the target and the anchor for the neighbours: the edge is read from the row
    // above it and the column before it, so those samples must be final before this runs.
    AvcuIntraEdge edge;
    GatherIntraEdgeChroma(Chroma422, bit_depth, availability, dst, row_step, &edge);
    PredictIntraChromaFromEdge(Mode, Chroma422, bit_depth, edge, dst, row_step);
}

}  // namespace

// Chroma numbers its modes differently from luma: 0 is DC, 1 horizontal, 2 vertical, and any other
// value is taken as plane. row_step counts samples, not bytes.
void PredictIntraChromaFromEdge(uint32_t mode, bool chroma422, uint32_t bit_depth, const AvcuIntraEdge& edge,
                                uint16_t* dst, int32_t row_step) {
    const int rows = chroma422 ? 16 : 8;
    switch (mode) {
    case 0: {
        uint16_t dc[8];
        IntraChromaDcValues(edge, chroma422, bit_depth, dc);
        for (int y = 0; y < rows; ++y) {
            // For x = 5, y = 9 the index is 2 * 2 + 1 = 5, the right sub-block of the third row.
            for (int x = 0; x < 8; ++x) dst[y * row_step + x] = dc[2 * (y >> 2) + (x >> 2)];
        }
        return;
    }
    case 1:
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < 8; ++x) dst[y * row_step + x] = edge.left[y];
        }
        return;
    case 2:
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < 8; ++x) dst[y * row_step + x] = edge.top[x];
        }
        return;
    default: {
        const int max = static_cast<int>((1u << bit_depth) - 1);
        const IntraChromaPlane p = IntraChromaPlaneOf(edge, chroma422);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Adding 16 before the shift by 5 rounds to the nearest sample. The plane can
                // overshoot the edge samples on either side, so the result is clipped to the bit
                // depth.
                const int value = (p.a + p.b * (x - 3) + p.c * (y - p.y_centre) + 16) >> 5;
                dst[y * row_step + x] = static_cast<uint16_t>(value < 0 ? 0 : (value > max ? max : value));
            }
        }
        return;
    }
    }
}

void PredictIntraChroma420Dc(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { PredictChroma<0, false>(d, a, b, s); }
void PredictIntraChroma420Horizontal(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { PredictChroma<1, false>(d, a, b, s); }
void PredictIntraChroma420Vertical(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { PredictChroma<2, false>(d, a, b, s); }
void PredictIntraChroma420Plane(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { PredictChroma<3, false>(d, a, b, s); }
void PredictIntraChroma422Dc(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { PredictChroma<0, true>(d, a, b, s); }
void PredictIntraChroma422Horizontal(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { PredictChroma<1, true>(d, a, b, s); }
void PredictIntraChroma422Vertical(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { PredictChroma<2, true>(d, a, b, s); }
void PredictIntraChroma422Plane(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { PredictChroma<3, true>(d, a, b, s); }

// Entries stand in the order of the mode numbers that PredictIntraChromaFromEdge switches on, so
// the order must not change.
const AvcuChromaPredictor IntraChromaPredictorTable420[4] = {
    PredictIntraChroma420Dc,
    PredictIntraChroma420Horizontal,
    PredictIntraChroma420Vertical,
    PredictIntraChroma420Plane,
};

const AvcuChromaPredictor IntraChromaPredictorTable422[4] = {
    PredictIntraChroma422Dc,
    PredictIntraChroma422Horizontal,
    PredictIntraChroma422Vertical,
    PredictIntraChroma422Plane,
};
