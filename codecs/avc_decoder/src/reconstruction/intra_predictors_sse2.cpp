// SSE2 forms of the 8x8 luma and the chroma intra predictions: a row of eight samples per vector.
// Each directional mode is a set of two- and three-tap averages along the block's edge line; they
// are computed once into a short array, and each row of the block is that array read at the row's
// offset. Averages of samples of up to 14 bits stay below 65536 in unsigned lanes. The 8x8
// reference filter and DC run in lanes; the chroma DC values and the plane ramp's coefficients are
// the plain forms' own.
#include <emmintrin.h>

#include <cstdint>

#include "macroblock/macroblock.h"
#include "reconstruction/intra_prediction.h"

namespace {

__m128i Load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
void Store(uint16_t* p, __m128i a, __m128i b) {
    Store(p, a);
    Store(p + 8, b);
}

// (a + 2b + c + 2) >> 2 and (a + b + 1) >> 1 per lane.
__m128i Average3(__m128i a, __m128i b, __m128i c) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, c), _mm_add_epi16(_mm_slli_epi16(b, 1), _mm_set1_epi16(2))), 2);
}
__m128i Average3At(const uint16_t* p) { return Average3(Load(p), Load(p + 1), Load(p + 2)); }
__m128i Average2At(const uint16_t* p) { return _mm_avg_epu16(Load(p), Load(p + 1)); }

__m128i Reverse(__m128i v) {
    v = _mm_shuffle_epi32(v, 0x1B);
    v = _mm_shufflelo_epi16(v, 0xB1);
    return _mm_shufflehi_epi16(v, 0xB1);
}

void FillRows(uint16_t* dst, int32_t row_step, int rows, __m128i row) {
    for (int y = 0; y < rows; ++y) Store(dst + y * row_step, row);
}

// Lanes shifted up by one sample with `first` in lane 0, and down by one with `last` in lane 7.
__m128i ShiftUp(__m128i v, int first) { return _mm_insert_epi16(_mm_slli_si128(v, 2), first, 0); }
__m128i ShiftDown(__m128i v, int last) { return _mm_insert_epi16(_mm_srli_si128(v, 2), last, 7); }

// The Intra_8x8 reference samples after the filter (FilterIntraEdge8x8): p[0 .. 15, -1], p[-1, 0 .. 7]
// and p[-1, -1].
struct FilteredEdge8x8 {
    __m128i top0, top1, left;
    uint16_t corner;
};

FilteredEdge8x8 FilterEdge(const AvcuIntraEdge& in) {
    const bool top = in.availability & kAvcuNeighbourTop;
    const bool left = in.availability & kAvcuNeighbourLeft;
    const bool corner = in.availability & kAvcuNeighbourTopLeft;
    const int q = in.corner;
    FilteredEdge8x8 out;
    out.top0 = Load(in.top);
    out.top1 = Load(in.top + 8);
    out.left = Load(in.left);
    out.corner = in.corner;
    if (top) {
        // An end without its outer neighbour counts its own sample twice: (3a + b + 2) >> 2.
        const __m128i before = ShiftUp(out.top0, corner ? q : in.top[0]);
        const __m128i middle_up = _mm_or_si128(_mm_slli_si128(out.top1, 2), _mm_srli_si128(out.top0, 14));
        const __m128i middle_down = _mm_or_si128(_mm_srli_si128(out.top0, 2), _mm_slli_si128(out.top1, 14));
        const __m128i after = ShiftDown(out.top1, in.top[15]);
        const __m128i top0 = Average3(before, out.top0, middle_down);
        out.top1 = Average3(middle_up, out.top1, after);
        out.top0 = top0;
    }
    if (corner) {
        if (top && left) {
            out.corner = static_cast<uint16_t>((in.top[0] + 2 * q + in.left[0] + 2) >> 2);
        } else if (top) {
            out.corner = static_cast<uint16_t>((3 * q + in.top[0] + 2) >> 2);
        } else if (left) {
            out.corner = static_cast<uint16_t>((3 * q + in.left[0] + 2) >> 2);
        }
    }
    if (left) {
        out.left = Average3(ShiftUp(out.left, corner ? q : in.left[0]), out.left, ShiftDown(out.left, in.left[7]));
    }
    return out;
}

// Sum of the eight 16-bit lanes (each below 32768).
int SumLanes(__m128i v) {
    __m128i sums = _mm_madd_epi16(v, _mm_set1_epi16(1));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
    return _mm_cvtsi128_si32(sums);
}

// IntraDcValue of the filtered 8x8 edges.
uint16_t DcValue(const FilteredEdge8x8& edge, uint32_t availability, uint32_t bit_depth) {
    const bool top = availability & kAvcuNeighbourTop;
    const bool left = availability & kAvcuNeighbourLeft;
    if (top && left) return static_cast<uint16_t>((SumLanes(edge.top0) + SumLanes(edge.left) + 8) >> 4);
    if (left) return static_cast<uint16_t>((SumLanes(edge.left) + 4) >> 3);
    if (top) return static_cast<uint16_t>((SumLanes(edge.top0) + 4) >> 3);
    return static_cast<uint16_t>(1u << (bit_depth - 1));
}

}  // namespace

void PredictIntra8x8FromEdgeSse2(uint32_t mode, uint32_t bit_depth, const AvcuIntraEdge& raw, uint16_t* dst,
                                 int32_t row_step) {
    const FilteredEdge8x8 filtered = FilterEdge(raw);
    switch (mode) {
    case 0:
        FillRows(dst, row_step, 8, filtered.top0);
        return;
    case 1: {
        alignas(16) uint16_t l[8];
        Store(l, filtered.left);
        for (int y = 0; y < 8; ++y) Store(dst + y * row_step, _mm_set1_epi16(static_cast<int16_t>(l[y])));
        return;
    }
    case 2:
        FillRows(dst, row_step, 8, _mm_set1_epi16(static_cast<int16_t>(DcValue(filtered, raw.availability, bit_depth))));
        return;
    default:
        break;
    }
    // The edge line: p[-1, 7] .. p[-1, 0] at e[0 .. 7], p[-1, -1] at e[8], p[0 .. 15, -1] at e[9 .. 24],
    // p[15, -1] repeated after it.
    alignas(16) uint16_t e[40];
    const __m128i left = filtered.left;
    Store(e, Reverse(left));
    e[8] = filtered.corner;
    Store(e + 9, filtered.top0, filtered.top1);
    Store(e + 25, _mm_set1_epi16(static_cast<int16_t>(_mm_extract_epi16(filtered.top1, 7))));
    const uint16_t* top = e + 9;
    const uint16_t last_left = static_cast<uint16_t>(_mm_extract_epi16(left, 7));
    // Three-tap averages centred on e[i], at f[i] for i = 1 .. 16.
    alignas(16) uint16_t f[24];
    alignas(16) uint16_t line[32];
    switch (mode) {
    case 3:  // diagonal down left: row y is (t[x + y], t[x + y + 1], t[x + y + 2]) averaged
        Store(line, Average3At(top), Average3At(top + 8));
        for (int y = 0; y < 8; ++y) Store(dst + y * row_step, Load(line + y));
        return;
    case 7:  // vertical left: even rows two-tap, odd rows three-tap, advancing every second row
        Store(line, Average2At(top), Average2At(top + 8));
        Store(line + 16, Average3At(top), Average3At(top + 8));
        for (int y = 0; y < 8; ++y) Store(dst + y * row_step, Load(line + ((y & 1) ? 16 : 0) + (y >> 1)));
        return;
    case 8: {  // horizontal up: two- and three-tap averages of the left column interleaved
        alignas(16) uint16_t l[24];
        Store(l, left);
        Store(l + 8, _mm_set1_epi16(static_cast<int16_t>(last_left)), _mm_set1_epi16(static_cast<int16_t>(last_left)));
        const __m128i two = Average2At(l);
        const __m128i three = Average3At(l);
        Store(line, _mm_unpacklo_epi16(two, three), _mm_unpackhi_epi16(two, three));
        Store(line + 16, _mm_set1_epi16(static_cast<int16_t>(last_left)));
        for (int y = 0; y < 8; ++y) Store(dst + y * row_step, Load(line + 2 * y));
        return;
    }
    default:
        break;
    }
    Store(f + 1, Average3At(e), Average3At(e + 8));
    switch (mode) {
    case 4:  // diagonal down right: row y is f[8 - y ..]
        for (int y = 0; y < 8; ++y) Store(dst + y * row_step, Load(f + 8 - y));
        return;
    case 5: {  // vertical right: rows 0 and 1 from the top, each later row the one two above moved right
        __m128i rows[2] = {_mm_avg_epu16(Load(e + 8), Load(e + 9)), Load(f + 8)};
        Store(dst, rows[0]);
        Store(dst + row_step, rows[1]);
        for (int y = 2; y < 8; ++y) {
            __m128i& row = rows[y & 1];
            row = _mm_insert_epi16(_mm_slli_si128(row, 2), f[9 - y], 0);
            Store(dst + y * row_step, row);
        }
        return;
    }
    default: {  // horizontal down: two-tap averages of the left column interleaved with f, then f
        const __m128i two = Average2At(e);
        const __m128i three = Load(f + 1);
        Store(line, _mm_unpacklo_epi16(two, three), _mm_unpackhi_epi16(two, three));
        Store(line + 16, Load(f + 9));
        for (int y = 0; y < 8; ++y) Store(dst + y * row_step, Load(line + 14 - 2 * y));
        return;
    }
    }
}

void PredictIntraChromaFromEdgeSse2(uint32_t mode, bool chroma422, uint32_t bit_depth, const AvcuIntraEdge& edge,
                                    uint16_t* dst, int32_t row_step) {
    const int rows = chroma422 ? 16 : 8;
    switch (mode) {
    case 0: {
        uint16_t dc[8];
        IntraChromaDcValues(edge, chroma422, bit_depth, dc);
        for (int y0 = 0; y0 < rows; y0 += 4) {
            const __m128i row = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(dc[y0 >> 1])),
                                                   _mm_set1_epi16(static_cast<int16_t>(dc[(y0 >> 1) + 1])));
            FillRows(dst + y0 * row_step, row_step, 4, row);
        }
        return;
    }
    case 1:
        for (int y = 0; y < rows; ++y) Store(dst + y * row_step, _mm_set1_epi16(static_cast<int16_t>(edge.left[y])));
        return;
    case 2:
        FillRows(dst, row_step, rows, Load(edge.top));
        return;
    default: {
        // 32-bit lanes: a + b (x - 3) for x = 0 .. 3 and 4 .. 7, c added per row; the pack saturates
        // only values the clip takes to 0 or max anyway.
        const IntraChromaPlane p = IntraChromaPlaneOf(edge, chroma422);
        const __m128i max = _mm_set1_epi16(static_cast<int16_t>((1u << bit_depth) - 1));
        const __m128i base = _mm_set1_epi32(p.a + 16 - p.c * p.y_centre);
        __m128i low = _mm_add_epi32(base, _mm_setr_epi32(-3 * p.b, -2 * p.b, -p.b, 0));
        __m128i high = _mm_add_epi32(base, _mm_setr_epi32(p.b, 2 * p.b, 3 * p.b, 4 * p.b));
        const __m128i c = _mm_set1_epi32(p.c);
        for (int y = 0; y < rows; ++y) {
            const __m128i row = _mm_packs_epi32(_mm_srai_epi32(low, 5), _mm_srai_epi32(high, 5));
            Store(dst + y * row_step, _mm_max_epi16(_mm_min_epi16(row, max), _mm_setzero_si128()));
            low = _mm_add_epi32(low, c);
            high = _mm_add_epi32(high, c);
        }
        return;
    }
    }
}
