// SSE2 forms of the 8x8 luma and the chroma intra predictions: a row of eight samples per vector.
// Each directional mode is a set of two- and three-tap averages along the block's edge line; they
// are computed once into a short array, and each row of the block is that array read at the row's
// offset. Averages of samples of up to 14 bits stay below 65536 in unsigned lanes. The reference
// filter, the DC values and the plane ramp's coefficients are the plain forms' own.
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

}  // namespace

void PredictIntra8x8FromEdgeSse2(uint32_t mode, uint32_t bit_depth, const AvcuIntraEdge& raw, uint16_t* dst,
                                 int32_t row_step) {
    const AvcuIntraEdge edge = FilterIntraEdge8x8(raw);
    // The edge line: p[-1, 7] .. p[-1, 0] at e[0 .. 7], p[-1, -1] at e[8], p[0 .. 15, -1] at e[9 .. 24],
    // p[15, -1] repeated after it.
    alignas(16) uint16_t e[40];
    const __m128i left = Load(edge.left);
    Store(e, Reverse(left));
    e[8] = edge.corner;
    Store(e + 9, Load(edge.top), Load(edge.top + 8));
    Store(e + 25, _mm_set1_epi16(static_cast<int16_t>(edge.top[15])));
    const uint16_t* top = e + 9;
    // Three-tap averages centred on e[i], at f[i] for i = 1 .. 16.
    alignas(16) uint16_t f[24];
    alignas(16) uint16_t line[32];
    switch (mode) {
    case 0:
        FillRows(dst, row_step, 8, Load(top));
        return;
    case 1:
        for (int y = 0; y < 8; ++y) Store(dst + y * row_step, _mm_set1_epi16(static_cast<int16_t>(edge.left[y])));
        return;
    case 2:
        FillRows(dst, row_step, 8, _mm_set1_epi16(static_cast<int16_t>(IntraDcValue(edge, 8, 3, bit_depth))));
        return;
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
        Store(l + 8, _mm_set1_epi16(static_cast<int16_t>(edge.left[7])), _mm_set1_epi16(static_cast<int16_t>(edge.left[7])));
        const __m128i two = Average2At(l);
        const __m128i three = Average3At(l);
        Store(line, _mm_unpacklo_epi16(two, three), _mm_unpackhi_epi16(two, three));
        Store(line + 16, _mm_set1_epi16(static_cast<int16_t>(edge.left[7])));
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
    case 0:
        for (int y0 = 0; y0 < rows; y0 += 4) {
            const __m128i row = _mm_unpacklo_epi64(
                _mm_set1_epi16(static_cast<int16_t>(IntraChromaDc(edge, 0, y0, bit_depth))),
                _mm_set1_epi16(static_cast<int16_t>(IntraChromaDc(edge, 4, y0, bit_depth))));
            FillRows(dst + y0 * row_step, row_step, 4, row);
        }
        return;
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
