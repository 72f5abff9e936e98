// Luma intra predictors: the nine Intra_4x4 and Intra_8x8 modes (8x8 with its reference-sample
// filter) and the four Intra_16x16 modes. Planes hold 16-bit samples at every bit depth.
#include <cstring>

#include "macroblock/macroblock.h"
#include "reconstruction/intra_prediction.h"

namespace {

// Halves round up: 3 and 4 give 4.
inline uint16_t Average2(int a, int b) { return static_cast<uint16_t>((a + b + 1) >> 1); }
// The middle sample counts twice: 10, 20, 40 give (10 + 40 + 40 + 2) >> 2 = 23.
inline uint16_t Average3(int a, int b, int c) { return static_cast<uint16_t>((a + 2 * b + c + 2) >> 2); }

inline uint16_t Clip(int value, int max) {
    return static_cast<uint16_t>(value < 0 ? 0 : (value > max ? max : value));
}

void Fill(uint16_t* dst, int32_t row_step, int width, int height, uint16_t value) {
    for (int y = 0; y < height; ++y, dst += row_step) {
        for (int x = 0; x < width; ++x) dst[x] = value;
    }
}

// The directional modes 3 to 8 of an N x N block (N = 4 or 8) from its (for 8x8: filtered) edges.
// e[] lines the samples up: p[-1, y] at e[N - 1 - y], p[-1, -1] at e[N], p[x, -1] at e[N + 1 + x].
// The mode is a template argument so that each mode's loop is compiled on its own.
template <int N, uint32_t Mode>
void PredictDirectional(const AvcuIntraEdge& edge, uint16_t* dst, int32_t row_step) {
    constexpr uint32_t mode = Mode;
    // Holds N samples to the left, the corner and 2N samples above, as one line running from the
    // bottom left, round the corner, to the top right. For N = 4 that is 13 entries with the
    // corner at e[4].
    int e[3 * N + 1];
    for (int y = 0; y < N; ++y) e[N - 1 - y] = edge.left[y];
    e[N] = edge.corner;
    for (int x = 0; x < 2 * N; ++x) e[N + 1 + x] = edge.top[x];
    // Index -1 means e[N], the corner, in both top and left, so the formulas below can run up to
    // the corner without a special case.
    auto top = [&](int x) { return e[N + 1 + x]; };   // p[x, -1], x >= -1
    auto left = [&](int y) { return e[N - 1 - y]; };  // p[-1, y], y >= -1
    for (int y = 0; y < N; ++y, dst += row_step) {
        for (int x = 0; x < N; ++x) {
            uint16_t value = 0;
            switch (mode) {
            case 3:  // diagonal down left
                // The bottom right sample would need top(2N), which does not exist, so the last
                // sample above stands in for it and gets weight 3. Every other position reaches
                // top(2N - 1) at most.
                value = (x == N - 1 && y == N - 1) ? static_cast<uint16_t>((top(2 * N - 2) + 3 * top(2 * N - 1) + 2) >> 2)
                                                   : Average3(top(x + y), top(x + y + 1), top(x + y + 2));
                break;
            case 4:  // diagonal down right
                // The value depends only on x - y, so each diagonal is constant. The indices run
                // from 0 to 2N, crossing from the left edge over the corner to the samples above;
                // the samples above and to the right are not used.
                value = Average3(e[N + x - y - 1], e[N + x - y], e[N + x - y + 1]);
                break;
            case 5: {  // vertical right
                // z tells where the prediction direction meets the edge. Even values fall between
                // two samples above, odd ones on a sample, -1 on the corner and lower ones on the
                // left edge. For x = 2, y = 2, z is 2 and the result averages top(0) and top(1);
                // for x = 0, y = 3, z is -3 and left(2), left(1), left(0) are used.
                const int z = 2 * x - y;
                if (z >= 0 && (z & 1) == 0) {
                    value = Average2(top(x - (y >> 1) - 1), top(x - (y >> 1)));
                } else if (z >= 0) {
                    value = Average3(top(x - (y >> 1) - 2), top(x - (y >> 1) - 1), top(x - (y >> 1)));
                } else if (z == -1) {
                    value = Average3(left(0), left(-1), top(0));
                } else {
                    value = Average3(left(y - 2 * x - 1), left(y - 2 * x - 2), left(y - 2 * x - 3));
                }
                break;
            }
            case 6: {  // horizontal down
                // Mirror image of mode 5 with x and y, and top and left, exchanged. For x = 3, y =
                // 0, z is -3 and the value comes from top(2), top(1) and top(0).
                const int z = 2 * y - x;
                if (z >= 0 && (z & 1) == 0) {
                    value = Average2(left(y - (x >> 1) - 1), left(y - (x >> 1)));
                } else if (z >= 0) {
                    value = Average3(left(y - (x >> 1) - 2), left(y - (x >> 1) - 1), left(y - (x >> 1)));
                } else if (z == -1) {
                    value = Average3(left(0), left(-1), top(0));
                } else {
                    value = Average3(top(x - 2 * y - 1), top(x - 2 * y - 2), top(x - 2 * y - 3));
                }
                break;
            }
            case 7:  // vertical left
                // The pattern moves one sample to the right every two rows: even rows average two
                // samples, odd rows filter three. For x = 3, y = 3 these are top(4), top(5) and
                // top(6), so this mode does read above and to the right.
                value = (y & 1) == 0 ? Average2(top(x + (y >> 1)), top(x + (y >> 1) + 1))
                                     : Average3(top(x + (y >> 1)), top(x + (y >> 1) + 1), top(x + (y >> 1) + 2));
                break;
            default: {  // 8, horizontal up
                // z grows along the left edge downwards, and z >> 1 equals y + (x >> 1), the first
                // sample used. Nothing is known below left(N - 1), so past `last` the bottom
                // sample is repeated, and at `last` it gets weight 3. For N = 4, `last` is 5; x =
                // 1, y = 2 hits it and mixes left(2) with left(3).
                const int z = x + 2 * y;
                const int last = 2 * N - 3;
                if (z > last) {
                    value = static_cast<uint16_t>(left(N - 1));
                } else if (z == last) {
                    value = static_cast<uint16_t>((left(N - 2) + 3 * left(N - 1) + 2) >> 2);
                } else if ((z & 1) == 0) {
                    value = Average2(left(y + (x >> 1)), left(y + (x >> 1) + 1));
                } else {
                    value = Average3(left(y + (x >> 1)), left(y + (x >> 1) + 1), left(y + (x >> 1) + 2));
                }
                break;
            }
            }
            dst[x] = value;
        }
    }
}

}  // namespace

// Smooths the edge of an 8 x 8 block with 1-2-1 weights. Every formula reads `in` and writes
// `out`, because filtering in place would feed already smoothed samples into their neighbours.
// Sides that are not available keep the values they came with.
AvcuIntraEdge FilterIntraEdge8x8(const AvcuIntraEdge& in) {
    AvcuIntraEdge out = in;
    const bool top = in.availability & kAvcuNeighbourTop;
    const bool left = in.availability & kAvcuNeighbourLeft;
    const bool corner = in.availability & kAvcuNeighbourTopLeft;
    const int q = in.corner;
    if (top) {
        // Without a corner its weight goes to the first sample: 100 and 104 give (300 + 104 + 2)
        // >> 2 = 101.
        out.top[0] = corner ? Average3(q, in.top[0], in.top[1]) : static_cast<uint16_t>((3 * in.top[0] + in.top[1] + 2) >> 2);
        for (int x = 1; x < 15; ++x) out.top[x] = Average3(in.top[x - 1], in.top[x], in.top[x + 1]);
        // There is no sample after the sixteenth, so the last one counts three times.
        out.top[15] = static_cast<uint16_t>((in.top[14] + 3 * in.top[15] + 2) >> 2);
    }
    // The corner is smoothed from whichever adjoining sides exist; with neither of them it stays
    // as it is.
    if (corner) {
        if (top && left) {
            out.corner = Average3(in.top[0], q, in.left[0]);
        } else if (top) {
            out.corner = static_cast<uint16_t>((3 * q + in.top[0] + 2) >> 2);
        } else if (left) {
            out.corner = static_cast<uint16_t>((3 * q + in.left[0] + 2) >> 2);
        }
    }
    if (left) {
        out.left[0] = corner ? Average3(q, in.left[0], in.left[1]) : static_cast<uint16_t>((3 * in.left[0] + in.left[1] + 2) >> 2);
        for (int y = 1; y < 7; ++y) out.left[y] = Average3(in.left[y - 1], in.left[y], in.left[y + 1]);
        // Only eight left samples belong to the block. Entries 8 to 15 remain unfiltered copies,
        // which no 8 x 8 mode reads.
        out.left[7] = static_cast<uint16_t>((in.left[6] + 3 * in.left[7] + 2) >> 2);
    }
    return out;
}

// Mean of the available edges; n must equal 1 << log2n. Both sums are always formed, but a side
// without its flag does not enter the result.
uint16_t IntraDcValue(const AvcuIntraEdge& edge, int n, int log2n, uint32_t bit_depth) {
    const bool top = edge.availability & kAvcuNeighbourTop;
    const bool left = edge.availability & kAvcuNeighbourLeft;
    int sum_top = 0;
    int sum_left = 0;
    for (int i = 0; i < n; ++i) {
        sum_top += edge.top[i];
        sum_left += edge.left[i];
    }
    // 2n samples are averaged, so the rounding term is n: for n = 4, sums of 40 and 48 give (88 +
    // 4) >> 3 = 11.
    if (top && left) return static_cast<uint16_t>((sum_top + sum_left + n) >> (log2n + 1));
    if (left) return static_cast<uint16_t>((sum_left + (n >> 1)) >> log2n);
    if (top) return static_cast<uint16_t>((sum_top + (n >> 1)) >> log2n);
    // Half of the sample range when there is nothing to average, such as 128 at 8 bits.
    return static_cast<uint16_t>(1u << (bit_depth - 1));
}

namespace {

// Shared by the 4 x 4 and 8 x 8 blocks. The edge is used exactly as given, so for 8 x 8 it must
// already be filtered. Mode 8 and any larger value end in horizontal up.
template <int N>
void PredictSquare(uint32_t mode, uint32_t bit_depth, const AvcuIntraEdge& edge, uint16_t* dst, int32_t row_step) {
    switch (mode) {
    case 0:
        // The length is in bytes, whereas row_step counts samples.
        for (int y = 0; y < N; ++y) std::memcpy(dst + y * row_step, edge.top, N * sizeof(uint16_t));
        break;
    case 1:
        // Fill is called with a height of 1 because each row repeats a different left sample.
        for (int y = 0; y < N; ++y) Fill(dst + y * row_step, row_step, N, 1, edge.left[y]);
        break;
    case 2:
        Fill(dst, row_step, N, N, IntraDcValue(edge, N, N == 4 ? 2 : 3, bit_depth));
        break;
    case 3:
        PredictDirectional<N, 3>(edge, dst, row_step);
        break;
    case 4:
        PredictDirectional<N, 4>(edge, dst, row_step);
        break;
    case 5:
        PredictDirectional<N, 5>(edge, dst, row_step);
        break;
    case 6:
        PredictDirectional<N, 6>(edge, dst, row_step);
        break;
    case 7:
        PredictDirectional<N, 7>(edge, dst, row_step);
        break;
    default:
        PredictDirectional<N, 8>(edge, dst, row_step);
        break;
    }
}

template <uint32_t Mode>
void Predict4x4(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step) {
    // The edge starts uninitialised; gathering sets the flags, the corner and all 16 entries of
    // both sides, so prediction never reads a stale value.
    AvcuIntraEdge edge;
    GatherIntraEdge4x4(bit_depth, availability, block, row_step, &edge);
    PredictIntra4x4FromEdge(Mode, bit_depth, edge, block, row_step);
}

template <uint32_t Mode>
void Predict8x8(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step) {
    AvcuIntraEdge edge;
    GatherIntraEdge8x8(bit_depth, availability, block, row_step, &edge);
    // The gathered edge is passed on raw, since PredictIntra8x8FromEdge applies the reference
    // filter itself.
    PredictIntra8x8FromEdge(Mode, bit_depth, edge, block, row_step);
}

template <uint32_t Mode>
void Predict16x16(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step) {
    AvcuIntraEdge edge;
    // The row above, the column to the left and the corner must already hold their final samples,
    // as they are read straight from the plane around the block.
    GatherIntraEdge16x16(bit_depth, availability, block, row_step, &edge);
    PredictIntra16x16FromEdge(Mode, bit_depth, edge, block, row_step);
}

}  // namespace

namespace {

// GatherIntraEdge with the shape as constants, so that the copies and fills are straight-line code.
// Samples are read into locals before `edge` is written, since the compiler cannot rule out that
// the two overlap.
template <int Width, int TopCount, int LeftCount>
void GatherEdge(uint32_t bit_depth, uint32_t availability, const uint16_t* block, int32_t row_step,
                AvcuIntraEdge* edge) {
    // Stands in for neighbours that are not available, so the edge is fully defined whatever the
    // flags say.
    const uint16_t half = static_cast<uint16_t>(1u << (bit_depth - 1));
    edge->availability = availability;
    // Forming the pointer is separate from using it: it is read only under the top or top-left
    // flag.
    const uint16_t* above = block - row_step;
    if (availability & kAvcuNeighbourTop) {
        const uint16_t last_above = above[Width - 1];
        std::memcpy(edge->top, above, Width * sizeof(uint16_t));
        if constexpr (Width < TopCount) {
            if (availability & kAvcuNeighbourTopRight) {
                std::memcpy(edge->top + Width, above + Width, (TopCount - Width) * sizeof(uint16_t));
            } else {
                // When the samples above and to the right are missing, the last one directly above
                // is repeated: a 4 x 4 block gets above[3] in top[4] to top[7].
                for (int x = Width; x < TopCount; ++x) edge->top[x] = last_above;
            }
        }
        // Pads the rest of the array with the last sample; for chroma, top[8] to top[15] repeat
        // top[7].
        if constexpr (TopCount < 16) {
            const uint16_t last = edge->top[TopCount - 1];
            for (int x = TopCount; x < 16; ++x) edge->top[x] = last;
        }
    } else {
        for (int x = 0; x < 16; ++x) edge->top[x] = half;
    }
    if (availability & kAvcuNeighbourLeft) {
        // Built in registers and stored as two whole vectors: sample-by-sample stores read back as
        // one vector (here and by the predictors) cannot be forwarded and stall the load.
        using Lanes = uint16_t __attribute__((vector_size(16)));
        const uint16_t* column = block - 1;
        // The row is clamped to the last one of the block, so a 4 x 4 block reads row 3 for at(4)
        // to at(15) and never touches the plane below its own neighbours.
        const auto at = [&](int y) { return column[(y < LeftCount ? y : LeftCount - 1) * row_step]; };
        const Lanes low = {at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7)};
        const Lanes high = {at(8), at(9), at(10), at(11), at(12), at(13), at(14), at(15)};
        // Each vector carries eight 16-bit samples, so the two copies fill left[0] to left[15].
        std::memcpy(edge->left, &low, sizeof(low));
        std::memcpy(edge->left + 8, &high, sizeof(high));
    } else {
        for (int y = 0; y < 16; ++y) edge->left[y] = half;
    }
    // The corner has its own flag, as it can be missing while the sides are present, and the other
    // way round.
    edge->corner = (availability & kAvcuNeighbourTopLeft) ? above[-1] : half;
}

}  // namespace

// Takes the shape at run time and yields the same edge as GatherEdge does for equal sizes.
// top_count and left_count must lie between 1 and 16, because the padding repeats entry count - 1
// and stops at 16.
void GatherIntraEdge(uint32_t bit_depth, uint32_t availability, const uint16_t* block, int32_t row_step,
                     int width, int top_count, int left_count, AvcuIntraEdge* edge) {
    const uint16_t half = static_cast<uint16_t>(1u << (bit_depth - 1));
    edge->availability = availability;
    const uint16_t* above = block - row_step;
    if (availability & kAvcuNeighbourTop) {
        for (int x = 0; x < width; ++x) edge->top[x] = above[x];
        if (width < top_count) {
            if (availability & kAvcuNeighbourTopRight) {
                for (int x = width; x < top_count; ++x) edge->top[x] = above[x];
            } else {
                // Repeats the last sample directly above, as a missing top-right block must not be
                // read.
                for (int x = width; x < top_count; ++x) edge->top[x] = above[width - 1];
            }
        }
    } else {
        for (int x = 0; x < top_count; ++x) edge->top[x] = half;
    }
    for (int x = top_count; x < 16; ++x) edge->top[x] = edge->top[top_count - 1];
    if (availability & kAvcuNeighbourLeft) {
        const uint16_t* column = block - 1;
        for (int y = 0; y < left_count; ++y, column += row_step) edge->left[y] = *column;
    } else {
        for (int y = 0; y < left_count; ++y) edge->left[y] = half;
    }
    // The padding runs after either branch, so it repeats the last real sample or the mid-grey
    // value alike.
    for (int y = left_count; y < 16; ++y) edge->left[y] = edge->left[left_count - 1];
    edge->corner = (availability & kAvcuNeighbourTopLeft) ? above[-1] : half;
}

void GatherIntraEdge4x4(uint32_t bit_depth, uint32_t availability, const uint16_t* block, int32_t row_step,
                        AvcuIntraEdge* edge) {
    // Four samples above plus four to the right, which modes 3 and 7 need.
    GatherEdge<4, 8, 4>(bit_depth, availability, block, row_step, edge);
}

void GatherIntraEdge8x8(uint32_t bit_depth, uint32_t availability, const uint16_t* block, int32_t row_step,
                        AvcuIntraEdge* edge) {
    // The eight samples above and to the right also serve the reference filter, which runs over
    // all 16 entries.
    GatherEdge<8, 16, 8>(bit_depth, availability, block, row_step, edge);
}

void GatherIntraEdge16x16(uint32_t bit_depth, uint32_t availability, const uint16_t* block, int32_t row_step,
                          AvcuIntraEdge* edge) {
    // Width and top count are equal, so the top-right flag has no effect: no 16 x 16 mode looks
    // past the block's own width.
    GatherEdge<16, 16, 16>(bit_depth, availability, block, row_step, edge);
}

void GatherIntraEdgeChroma(bool chroma422, uint32_t bit_depth, uint32_t availability, const uint16_t* block,
                           int32_t row_step, AvcuIntraEdge* edge) {
    // Only the height differs: 4:2:2 blocks have 16 left samples, 4:2:0 blocks 8. Chroma modes use
    // nothing above and to the right, hence the top count of 8.
    if (chroma422) {
        GatherEdge<8, 8, 16>(bit_depth, availability, block, row_step, edge);
    } else {
        GatherEdge<8, 8, 8>(bit_depth, availability, block, row_step, edge);
    }
}

void PredictIntra4x4FromEdge(uint32_t mode, uint32_t bit_depth, const AvcuIntraEdge& edge, uint16_t* dst,
                             int32_t row_step) {
    PredictSquare<4>(mode, bit_depth, edge, dst, row_step);
}

void PredictIntra8x8FromEdge(uint32_t mode, uint32_t bit_depth, const AvcuIntraEdge& edge, uint16_t* dst,
                             int32_t row_step) {
    // The filter runs for every mode, including DC and vertical. Callers must hand in the
    // unfiltered edge, or it would be smoothed twice. The filtered copy is a temporary that lives
    // until PredictSquare returns.
    PredictSquare<8>(mode, bit_depth, FilterIntraEdge8x8(edge), dst, row_step);
}

// Mode 0 is vertical, 1 horizontal, 2 DC, and any other value is treated as plane. The plane mode
// uses both sides and the corner without testing their flags.
void PredictIntra16x16FromEdge(uint32_t mode, uint32_t bit_depth, const AvcuIntraEdge& edge, uint16_t* dst,
                               int32_t row_step) {
    switch (mode) {
    case 0:
        for (int y = 0; y < 16; ++y) std::memcpy(dst + y * row_step, edge.top, 16 * sizeof(uint16_t));
        return;
    case 1:
        for (int y = 0; y < 16; ++y) Fill(dst + y * row_step, row_step, 16, 1, edge.left[y]);
        return;
    case 2:
        Fill(dst, row_step, 16, 16, IntraDcValue(edge, 16, 4, bit_depth));
        return;
    default: {
        const int max = static_cast<int>((1u << bit_depth) - 1);
        int h = 0;
        int v = 0;
        // Weighs eight sample pairs placed symmetrically around index 7, the outer ones most. With
        // samples above rising by 4 per column, corner included, h is 4 * 408 = 1632.
        for (int i = 0; i < 8; ++i) {
            const int before = 6 - i;  // p[6 - i, -1] is the corner when i = 7
            h += (i + 1) * (edge.top[8 + i] - (before >= 0 ? edge.top[before] : edge.corner));
            v += (i + 1) * (edge.left[8 + i] - (before >= 0 ? edge.left[before] : edge.corner));
        }
        // The two far ends of the edge set the level at x = 7, y = 7, scaled by 32: two ends of
        // 100 give 3200, and (3200 + 16) >> 5 is 100 again.
        const int a = 16 * (edge.left[15] + edge.top[15]);
        // Slopes are in 1/32 of a sample: h = 1632 gives (8160 + 32) >> 6 = 128, which is 4 per
        // column after the shift by 5.
        const int b = (5 * h + 32) >> 6;
        const int c = (5 * v + 32) >> 6;
        for (int y = 0; y < 16; ++y, dst += row_step) {
            // The extrapolated plane may leave the sample range, so a negative value becomes 0 and
            // one that is too large becomes max.
            for (int x = 0; x < 16; ++x) dst[x] = Clip((a + b * (x - 7) + c * (y - 7) + 16) >> 5, max);
        }
        return;
    }
    }
}

// The entry points below bind one mode each to the common predictor signature, so that they fit
// the tables at the end. The arguments are bit depth, availability flags, block and row step in
// samples.
void PredictIntra4x4Vertical(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict4x4<0>(d, a, b, s); }
void PredictIntra4x4Horizontal(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict4x4<1>(d, a, b, s); }
void PredictIntra4x4Dc(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict4x4<2>(d, a, b, s); }
void PredictIntra4x4DiagonalDownLeft(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict4x4<3>(d, a, b, s); }
void PredictIntra4x4DiagonalDownRight(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict4x4<4>(d, a, b, s); }
void PredictIntra4x4VerticalRight(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict4x4<5>(d, a, b, s); }
void PredictIntra4x4HorizontalDown(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict4x4<6>(d, a, b, s); }
void PredictIntra4x4VerticalLeft(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict4x4<7>(d, a, b, s); }
void PredictIntra4x4HorizontalUp(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict4x4<8>(d, a, b, s); }

void PredictIntra8x8Vertical(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict8x8<0>(d, a, b, s); }
void PredictIntra8x8Horizontal(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict8x8<1>(d, a, b, s); }
void PredictIntra8x8Dc(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict8x8<2>(d, a, b, s); }
void PredictIntra8x8DiagonalDownLeft(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict8x8<3>(d, a, b, s); }
void PredictIntra8x8DiagonalDownRight(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict8x8<4>(d, a, b, s); }
void PredictIntra8x8VerticalRight(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict8x8<5>(d, a, b, s); }
void PredictIntra8x8HorizontalDown(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict8x8<6>(d, a, b, s); }
void PredictIntra8x8VerticalLeft(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict8x8<7>(d, a, b, s); }
void PredictIntra8x8HorizontalUp(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict8x8<8>(d, a, b, s); }

void PredictIntra16x16Vertical(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict16x16<0>(d, a, b, s); }
void PredictIntra16x16Horizontal(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict16x16<1>(d, a, b, s); }
void PredictIntra16x16Dc(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict16x16<2>(d, a, b, s); }
void PredictIntra16x16Plane(uint32_t d, uint32_t a, uint16_t* b, int32_t s) { Predict16x16<3>(d, a, b, s); }

// Indexed by the mode number used in PredictSquare. Only 0 to 8 are callable; the last three
// entries are null, so an index must be checked or known to be below 9 before the call.
const AvcuIntraPredictor IntraPredictorTable4x4[12] = {
    PredictIntra4x4Vertical,       PredictIntra4x4Horizontal,        PredictIntra4x4Dc,
    PredictIntra4x4DiagonalDownLeft, PredictIntra4x4DiagonalDownRight, PredictIntra4x4VerticalRight,
    PredictIntra4x4HorizontalDown, PredictIntra4x4VerticalLeft,      PredictIntra4x4HorizontalUp,
    nullptr,                       nullptr,                          nullptr,
};

// Same order and same null entries as the 4 x 4 table, so one mode number serves both.
const AvcuIntraPredictor IntraPredictorTable8x8[12] = {
    PredictIntra8x8Vertical,       PredictIntra8x8Horizontal,        PredictIntra8x8Dc,
    PredictIntra8x8DiagonalDownLeft, PredictIntra8x8DiagonalDownRight, PredictIntra8x8VerticalRight,
    PredictIntra8x8HorizontalDown, PredictIntra8x8VerticalLeft,      PredictIntra8x8HorizontalUp,
    nullptr,                       nullptr,                          nullptr,
};

// Has no spare entries: an index above 3 reads past the end. The order follows the switch in
// PredictIntra16x16FromEdge and not that of the chroma tables, where DC comes first.
const AvcuIntraPredictor IntraPredictorTable16x16[4] = {
    PredictIntra16x16Vertical,
    PredictIntra16x16Horizontal,
    PredictIntra16x16Dc,
    PredictIntra16x16Plane,
};
