// SSSE3 form of the 8x8 luma intra prediction: the SSE2 form's arithmetic, with every shifted view
// of the edge line made in registers by palignr (and the left column reversed or broadcast by
// pshufb) instead of stored and read back at an offset, which stalled store forwarding. Averages
// of samples of up to 14 bits stay below 65536 in unsigned lanes. Only the availability bits are
// taken from macroblock.h; none of its inline functions is used here.
#include <tmmintrin.h>

#include <cstdint>

#include "macroblock/macroblock.h"
#include "reconstruction/intra_prediction.h"

namespace {

__m128i Load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
__m128i Splat(int value) { return _mm_set1_epi16(static_cast<int16_t>(value)); }

// (a + 2b + c + 2) >> 2 and (a + b + 1) >> 1 per lane.
__m128i Average3(__m128i a, __m128i b, __m128i c) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, c), _mm_add_epi16(_mm_slli_epi16(b, 1), _mm_set1_epi16(2))), 2);
}
__m128i Average2(__m128i a, __m128i b) { return _mm_avg_epu16(a, b); }

// Lanes i .. i + 7 of the sixteen lanes lo, hi.
template <int I>
__m128i Window(__m128i lo, __m128i hi) {
    if constexpr (I == 0) {
        return lo;
    } else if constexpr (I == 8) {
        return hi;
    } else {
        return _mm_alignr_epi8(hi, lo, 2 * I);
    }
}

// Rows y = 0 .. 7 of the block: Window<start + step * y> of (lo, hi).
template <int Start, int Step, int Y = 0>
void StoreWindows(uint16_t* dst, int32_t row_step, __m128i lo, __m128i hi) {
    if constexpr (Y < 8) {
        Store(dst + Y * row_step, Window<Start + Step * Y>(lo, hi));
        StoreWindows<Start, Step, Y + 1>(dst, row_step, lo, hi);
    }
}

// Even rows from (lo0, hi0), odd rows from (lo1, hi1), both advancing by one lane every two rows.
template <int Y = 0>
void StoreAlternating(uint16_t* dst, int32_t row_step, __m128i lo0, __m128i hi0, __m128i lo1, __m128i hi1) {
    if constexpr (Y < 8) {
        Store(dst + Y * row_step, (Y & 1) ? Window<Y / 2>(lo1, hi1) : Window<Y / 2>(lo0, hi0));
        StoreAlternating<Y + 1>(dst, row_step, lo0, hi0, lo1, hi1);
    }
}

// Vertical right below the first two rows: row y is row y - 2 moved one lane up, f[9 - y] (lane
// 8 - y of f1_8) entering at lane 0.
template <int Y = 2>
void StoreVerticalRight(uint16_t* dst, int32_t row_step, __m128i even, __m128i odd, __m128i f1_8) {
    if constexpr (Y < 8) {
        __m128i& row = (Y & 1) ? odd : even;
        row = _mm_alignr_epi8(row, _mm_slli_si128(f1_8, 2 * (Y - 1)), 14);
        Store(dst + Y * row_step, row);
        StoreVerticalRight<Y + 1>(dst, row_step, even, odd, f1_8);
    }
}

int SumLanes(__m128i v) {
    __m128i sums = _mm_madd_epi16(v, _mm_set1_epi16(1));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
    return _mm_cvtsi128_si32(sums);
}

}  // namespace

void PredictIntra8x8FromEdgeSsse3(uint32_t mode, uint32_t bit_depth, const AvcuIntraEdge& in, uint16_t* dst,
                                  int32_t row_step) {
    // The reference filter (FilterIntraEdge8x8): an end without its outer neighbour counts its own
    // sample twice.
    const bool has_top = in.availability & kAvcuNeighbourTop;
    const bool has_left = in.availability & kAvcuNeighbourLeft;
    const bool has_corner = in.availability & kAvcuNeighbourTopLeft;
    const int q = in.corner;
    __m128i top0 = Load(in.top);
    __m128i top1 = Load(in.top + 8);
    __m128i left = Load(in.left);
    int corner = q;
    if (has_top) {
        const __m128i before = _mm_alignr_epi8(top0, Splat(has_corner ? q : in.top[0]), 14);
        const __m128i after = _mm_alignr_epi8(Splat(in.top[15]), top1, 2);
        const __m128i filtered0 = Average3(before, top0, _mm_alignr_epi8(top1, top0, 2));
        top1 = Average3(_mm_alignr_epi8(top1, top0, 14), top1, after);
        top0 = filtered0;
    }
    if (has_corner) {
        if (has_top && has_left) {
            corner = (in.top[0] + 2 * q + in.left[0] + 2) >> 2;
        } else if (has_top) {
            corner = (3 * q + in.top[0] + 2) >> 2;
        } else if (has_left) {
            corner = (3 * q + in.left[0] + 2) >> 2;
        }
    }
    if (has_left) {
        const __m128i before = _mm_alignr_epi8(left, Splat(has_corner ? q : in.left[0]), 14);
        left = Average3(before, left, _mm_alignr_epi8(Splat(in.left[7]), left, 2));
    }

    switch (mode) {
    case 0:
        for (int y = 0; y < 8; ++y) Store(dst + y * row_step, top0);
        return;
    case 1: {
        // Lane pair y of the left column in every lane.
        __m128i pick = _mm_set1_epi16(0x0100);
        for (int y = 0; y < 8; ++y) {
            Store(dst + y * row_step, _mm_shuffle_epi8(left, pick));
            pick = _mm_add_epi8(pick, _mm_set1_epi8(2));
        }
        return;
    }
    case 2: {
        int value = 1 << (bit_depth - 1);
        if (has_top && has_left) {
            value = (SumLanes(top0) + SumLanes(left) + 8) >> 4;
        } else if (has_left) {
            value = (SumLanes(left) + 4) >> 3;
        } else if (has_top) {
            value = (SumLanes(top0) + 4) >> 3;
        }
        for (int y = 0; y < 8; ++y) Store(dst + y * row_step, Splat(value));
        return;
    }
    case 3:
    case 7: {
        // The row above with p[15, -1] repeated past it: two- and three-tap averages starting at
        // each sample.
        const __m128i last = _mm_shuffle_epi8(top1, _mm_set1_epi16(0x0F0E));
        const __m128i next0 = _mm_alignr_epi8(top1, top0, 2);
        const __m128i next1 = _mm_alignr_epi8(last, top1, 2);
        const __m128i three0 = Average3(top0, next0, _mm_alignr_epi8(top1, top0, 4));
        const __m128i three1 = Average3(top1, next1, _mm_alignr_epi8(last, top1, 4));
        if (mode == 3) {  // diagonal down left: row y starts at average y
            StoreWindows<0, 1>(dst, row_step, three0, three1);
        } else {  // vertical left: even rows two-tap, odd rows three-tap, one further every second row
            StoreAlternating(dst, row_step, Average2(top0, next0), Average2(top1, next1), three0, three1);
        }
        return;
    }
    case 8: {
        // Horizontal up: two- and three-tap averages down the left column (p[-1, 7] repeated past
        // it), interleaved; row y starts at pair y.
        const __m128i last = Splat(_mm_extract_epi16(left, 7));
        const __m128i next = _mm_alignr_epi8(last, left, 2);
        const __m128i two = Average2(left, next);
        const __m128i three = Average3(left, next, _mm_alignr_epi8(last, left, 4));
        const __m128i line0 = _mm_unpacklo_epi16(two, three);
        const __m128i line1 = _mm_unpackhi_epi16(two, three);
        // The last pairs, (p[-1, 6] + 3 p[-1, 7] + 2) >> 2 and p[-1, 7], come out of the averages over
        // the repeated sample; the lanes after the line are p[-1, 7].
        Store(dst, line0);
        Store(dst + row_step, Window<2>(line0, line1));
        Store(dst + 2 * row_step, Window<4>(line0, line1));
        Store(dst + 3 * row_step, Window<6>(line0, line1));
        Store(dst + 4 * row_step, line1);
        Store(dst + 5 * row_step, Window<2>(line1, last));
        Store(dst + 6 * row_step, Window<4>(line1, last));
        Store(dst + 7 * row_step, Window<6>(line1, last));
        return;
    }
    default:
        break;
    }
    // The edge line e: p[-1, 7] .. p[-1, 0] (e0), p[-1, -1] then p[0 .. 6, -1] (e1), p[7 .. 14, -1]
    // (e2), and f, the three-tap averages centred on e[1 .. 16] (f1_8, f9_16).
    const __m128i e0 = _mm_shuffle_epi8(left, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
    const __m128i e1 = _mm_alignr_epi8(top0, Splat(corner), 14);
    const __m128i e2 = _mm_alignr_epi8(top1, top0, 14);
    const __m128i f1_8 = Average3(e0, _mm_alignr_epi8(e1, e0, 2), _mm_alignr_epi8(e1, e0, 4));
    const __m128i f9_16 = Average3(e1, _mm_alignr_epi8(e2, e1, 2), _mm_alignr_epi8(e2, e1, 4));
    switch (mode) {
    case 4:  // diagonal down right: row y is f[8 - y ..]
        Store(dst, Window<7>(f1_8, f9_16));
        Store(dst + row_step, Window<6>(f1_8, f9_16));
        Store(dst + 2 * row_step, Window<5>(f1_8, f9_16));
        Store(dst + 3 * row_step, Window<4>(f1_8, f9_16));
        Store(dst + 4 * row_step, Window<3>(f1_8, f9_16));
        Store(dst + 5 * row_step, Window<2>(f1_8, f9_16));
        Store(dst + 6 * row_step, Window<1>(f1_8, f9_16));
        Store(dst + 7 * row_step, f1_8);
        return;
    case 5: {  // vertical right: rows 0 and 1 from the top, each later row the one two above moved right
        const __m128i row0 = Average2(e1, _mm_alignr_epi8(e2, e1, 2));
        const __m128i row1 = Window<7>(f1_8, f9_16);
        Store(dst, row0);
        Store(dst + row_step, row1);
        StoreVerticalRight(dst, row_step, row0, row1, f1_8);
        return;
    }
    default: {  // horizontal down: two-tap averages of the left column interleaved with f, then f
        const __m128i two = Average2(e0, _mm_alignr_epi8(e1, e0, 2));
        const __m128i line0 = _mm_unpacklo_epi16(two, f1_8);
        const __m128i line1 = _mm_unpackhi_epi16(two, f1_8);
        // Row y starts at line[14 - 2y]; line[16 ..] is f9_16.
        Store(dst, Window<6>(line1, f9_16));
        Store(dst + row_step, Window<4>(line1, f9_16));
        Store(dst + 2 * row_step, Window<2>(line1, f9_16));
        Store(dst + 3 * row_step, line1);
        Store(dst + 4 * row_step, Window<6>(line0, line1));
        Store(dst + 5 * row_step, Window<4>(line0, line1));
        Store(dst + 6 * row_step, Window<2>(line0, line1));
        Store(dst + 7 * row_step, line0);
        return;
    }
    }
}
