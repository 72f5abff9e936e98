// AVX2 luma and chroma edge filters, sixteen lines per vector. A luma edge is filtered whole in one
// pass (the SSE2 form takes two halves): a vertical edge's rows 0-7 sit in the low 128-bit lane and
// rows 8-15 in the high one, so the in-lane unpacks of an 8x8 transpose turn both halves at once.
// Chroma edges, which read p1 .. q1 and change only p0 and q0, never touch the samples of the edge
// 4 samples on: two of them share a vector, one per 128-bit lane, each lane with its own alpha, beta,
// bS and tC0. The bS < 4 and the bS 4 filter are computed when some segment of the edge takes them
// and chosen per lane; for samples of at most 10 bits every intermediate sum fits a signed 16-bit
// lane (as in the SSE2 form), deeper samples go to the plain forms. Same results as the plain forms.
//
// Reads and writes stay inside what the plain forms touch, except that samples of the block itself
// and the p3 column of a luma edge are read and rewritten unchanged: the vertical luma edges go over
// columns 0 .. 15 of every row once any of them is filtered (and -4 .. -1 with edge 0), a vertical
// chroma edge pair over columns 0 .. 7 (and -2, -1 with edge 0). Samples across an edge that is not
// filtered are never touched: above a picture's first row or left of its first column lie another
// plane's samples or the other field's lines, which another task may be writing.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "ipp/ipp_deblock.h"

namespace {

__m128i Load128(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store128(uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
__m256i Load(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
void Store(uint16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
__m256i LoadPair(const uint16_t* low, const uint16_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(low)), Load128(high), 1);
}
void StorePair(uint16_t* low, uint16_t* high, __m256i v) {
    Store128(low, _mm256_castsi256_si128(v));
    Store128(high, _mm256_extracti128_si256(v, 1));
}

__m256i AbsDiff(__m256i a, __m256i b) { return _mm256_or_si256(_mm256_subs_epu16(a, b), _mm256_subs_epu16(b, a)); }
__m256i Select(__m256i mask, __m256i yes, __m256i no) { return _mm256_blendv_epi8(no, yes, mask); }
__m256i Clamp(__m256i v, __m256i low, __m256i high) { return _mm256_max_epi16(_mm256_min_epi16(v, high), low); }

// The filter's decision for each lane: bS not 0, |p0 - q0| < alpha, |p1 - p0| < beta, |q1 - q0| < beta.
__m256i FilterMask(__m256i p1, __m256i p0, __m256i q0, __m256i q1, __m256i bs, __m256i alpha, __m256i beta) {
    __m256i filter = _mm256_cmpgt_epi16(alpha, AbsDiff(p0, q0));
    filter = _mm256_and_si256(filter, _mm256_cmpgt_epi16(beta, AbsDiff(p1, p0)));
    filter = _mm256_and_si256(filter, _mm256_cmpgt_epi16(beta, AbsDiff(q1, q0)));
    return _mm256_andnot_si256(_mm256_cmpeq_epi16(bs, _mm256_setzero_si256()), filter);
}

// Which filters an edge's lanes need: only bS < 4 (every internal edge, most macroblock edges),
// only bS 4, or both; a filter no lane needs is not computed.
enum class LumaFilters { kWeak, kStrong, kBoth };

// Lines p3 .. q3 of sixteen lines across one luma edge: s[0] = p3 ... s[3] = p0, s[4] = q0 ... s[7] = q3.
// `bs` and `tc0` hold each lane's segment values.
template <LumaFilters filters>
[[gnu::always_inline]] inline void FilterLumaLanes(__m256i* s, __m256i bs, __m256i tc0, int alpha, int beta, __m256i max) {
    const __m256i p3 = s[0], p2 = s[1], p1 = s[2], p0 = s[3], q0 = s[4], q1 = s[5], q2 = s[6], q3 = s[7];
    const __m256i alpha_lanes = _mm256_set1_epi16(static_cast<int16_t>(alpha));
    const __m256i beta_lanes = _mm256_set1_epi16(static_cast<int16_t>(beta));
    const __m256i filter = FilterMask(p1, p0, q0, q1, bs, alpha_lanes, beta_lanes);
    if (_mm256_testz_si256(filter, filter)) return;
    const __m256i ap = _mm256_cmpgt_epi16(beta_lanes, AbsDiff(p2, p0));
    const __m256i aq = _mm256_cmpgt_epi16(beta_lanes, AbsDiff(q2, q0));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i two = _mm256_set1_epi16(2);
    const __m256i four = _mm256_set1_epi16(4);

    // bS < 4.
    __m256i weak_p0 = p0, weak_q0 = q0, weak_p1 = p1, weak_q1 = q1;
    if constexpr (filters != LumaFilters::kStrong) {
        const __m256i tc = _mm256_sub_epi16(_mm256_sub_epi16(tc0, ap), aq);  // masks are -1
        __m256i delta = _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2), _mm256_sub_epi16(p1, q1));
        delta = Clamp(_mm256_srai_epi16(_mm256_add_epi16(delta, four), 3), _mm256_sub_epi16(zero, tc), tc);
        weak_p0 = Clamp(_mm256_add_epi16(p0, delta), zero, max);
        weak_q0 = Clamp(_mm256_sub_epi16(q0, delta), zero, max);
        const __m256i mean = _mm256_avg_epu16(p0, q0);
        const __m256i minus_tc0 = _mm256_sub_epi16(zero, tc0);
        const __m256i p1_step =
            _mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(p2, mean), _mm256_slli_epi16(p1, 1)), 1);
        const __m256i q1_step =
            _mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(q2, mean), _mm256_slli_epi16(q1, 1)), 1);
        weak_p1 = Select(ap, _mm256_add_epi16(p1, Clamp(p1_step, minus_tc0, tc0)), p1);
        weak_q1 = Select(aq, _mm256_add_epi16(q1, Clamp(q1_step, minus_tc0, tc0)), q1);
    }
    if constexpr (filters == LumaFilters::kWeak) {
        s[2] = Select(filter, weak_p1, p1);
        s[3] = Select(filter, weak_p0, p0);
        s[4] = Select(filter, weak_q0, q0);
        s[5] = Select(filter, weak_q1, q1);
        return;
    }

    // bS 4.
    const __m256i gap = AbsDiff(p0, q0);
    const __m256i small_gap = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>((alpha >> 2) + 2)), gap);
    const __m256i strong_p = _mm256_and_si256(ap, small_gap);
    const __m256i strong_q = _mm256_and_si256(aq, small_gap);
    const __m256i centre = _mm256_add_epi16(p0, q0);
    const __m256i p_sum = _mm256_add_epi16(_mm256_add_epi16(p2, p1), centre);
    const __m256i q_sum = _mm256_add_epi16(_mm256_add_epi16(q2, q1), centre);
    const __m256i strong_p0 = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(p_sum, _mm256_add_epi16(p1, centre)), _mm256_add_epi16(q1, four)), 3);
    const __m256i strong_p1 = _mm256_srli_epi16(_mm256_add_epi16(p_sum, two), 2);
    const __m256i strong_p2 = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(p_sum, _mm256_slli_epi16(_mm256_add_epi16(p3, p2), 1)), four), 3);
    const __m256i strong_q0 = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(q_sum, _mm256_add_epi16(q1, centre)), _mm256_add_epi16(p1, four)), 3);
    const __m256i strong_q1 = _mm256_srli_epi16(_mm256_add_epi16(q_sum, two), 2);
    const __m256i strong_q2 = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(q_sum, _mm256_slli_epi16(_mm256_add_epi16(q3, q2), 1)), four), 3);
    const __m256i soft_p0 = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(p1, 1), p0), _mm256_add_epi16(q1, two)), 2);
    const __m256i soft_q0 = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q1, 1), q0), _mm256_add_epi16(p1, two)), 2);

    // Lanes of each filter; with one filter only, every filtered lane is its.
    __m256i weak = zero, strong = filter;
    if constexpr (filters == LumaFilters::kBoth) {
        const __m256i strong_bs = _mm256_cmpgt_epi16(bs, _mm256_set1_epi16(3));
        weak = _mm256_andnot_si256(strong_bs, filter);
        strong = _mm256_and_si256(strong_bs, filter);
    }
    const __m256i strong_p_lanes = _mm256_and_si256(strong, strong_p);
    const __m256i strong_q_lanes = _mm256_and_si256(strong, strong_q);
    s[1] = Select(strong_p_lanes, strong_p2, p2);
    s[2] = Select(strong_p_lanes, strong_p1, Select(weak, weak_p1, p1));
    s[3] = Select(strong, Select(strong_p, strong_p0, soft_p0), Select(weak, weak_p0, p0));
    s[4] = Select(strong, Select(strong_q, strong_q0, soft_q0), Select(weak, weak_q0, q0));
    s[5] = Select(strong_q_lanes, strong_q1, Select(weak, weak_q1, q1));
    s[6] = Select(strong_q_lanes, strong_q2, q2);
}

// The filters the four bS bytes of an edge need (at least one is not 0).
LumaFilters FiltersOf(const uint8_t* bs) {
    uint32_t bytes;
    std::memcpy(&bytes, bs, sizeof bytes);
    // A byte is 4 exactly when its bit 2 is set (bS is 0 .. 4).
    const uint32_t strong = bytes & 0x04040404u;
    if (strong == 0) return LumaFilters::kWeak;
    // Every segment with a bS 4 and none between 1 and 3: the weak filter is not needed.
    if ((bytes & 0x03030303u) == 0) return LumaFilters::kStrong;
    return LumaFilters::kBoth;
}

// Lines p1 .. q1 across chroma edges: s[0] = p1, s[1] = p0, s[2] = q0, s[3] = q1; only p0 and q0
// change. alpha and beta per lane.
[[gnu::always_inline]] inline void FilterChromaLanes(__m256i* s, __m256i bs, __m256i tc0, __m256i alpha, __m256i beta, __m256i max) {
    const __m256i p1 = s[0], p0 = s[1], q0 = s[2], q1 = s[3];
    const __m256i filter = FilterMask(p1, p0, q0, q1, bs, alpha, beta);
    if (_mm256_testz_si256(filter, filter)) return;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i two = _mm256_set1_epi16(2);
    // bS < 4: tC = tC0 + 1.
    const __m256i tc = _mm256_add_epi16(tc0, _mm256_set1_epi16(1));
    __m256i delta = _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2), _mm256_sub_epi16(p1, q1));
    delta = Clamp(_mm256_srai_epi16(_mm256_add_epi16(delta, _mm256_set1_epi16(4)), 3), _mm256_sub_epi16(zero, tc), tc);
    const __m256i weak_p0 = Clamp(_mm256_add_epi16(p0, delta), zero, max);
    const __m256i weak_q0 = Clamp(_mm256_sub_epi16(q0, delta), zero, max);
    // bS 4: (2 p1 + p0 + q1 + 2) >> 2 and its mirror.
    const __m256i strong_p0 = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(p1, 1), p0), _mm256_add_epi16(q1, two)), 2);
    const __m256i strong_q0 = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q1, 1), q0), _mm256_add_epi16(p1, two)), 2);
    const __m256i strong_bs = _mm256_cmpgt_epi16(bs, _mm256_set1_epi16(3));
    s[1] = Select(filter, Select(strong_bs, strong_p0, weak_p0), p0);
    s[2] = Select(filter, Select(strong_bs, strong_q0, weak_q0), q0);
}

// 8x8 transposes of the two 128-bit lanes at once.
[[gnu::always_inline]] inline void Transpose8x8Lanes(__m256i* a) {
    const __m256i t0 = _mm256_unpacklo_epi16(a[0], a[1]), t1 = _mm256_unpackhi_epi16(a[0], a[1]);
    const __m256i t2 = _mm256_unpacklo_epi16(a[2], a[3]), t3 = _mm256_unpackhi_epi16(a[2], a[3]);
    const __m256i t4 = _mm256_unpacklo_epi16(a[4], a[5]), t5 = _mm256_unpackhi_epi16(a[4], a[5]);
    const __m256i t6 = _mm256_unpacklo_epi16(a[6], a[7]), t7 = _mm256_unpackhi_epi16(a[6], a[7]);
    const __m256i u0 = _mm256_unpacklo_epi32(t0, t2), u1 = _mm256_unpackhi_epi32(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi32(t1, t3), u3 = _mm256_unpackhi_epi32(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi32(t4, t6), u5 = _mm256_unpackhi_epi32(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi32(t5, t7), u7 = _mm256_unpackhi_epi32(t5, t7);
    a[0] = _mm256_unpacklo_epi64(u0, u4);
    a[1] = _mm256_unpackhi_epi64(u0, u4);
    a[2] = _mm256_unpacklo_epi64(u1, u5);
    a[3] = _mm256_unpackhi_epi64(u1, u5);
    a[4] = _mm256_unpacklo_epi64(u2, u6);
    a[5] = _mm256_unpackhi_epi64(u2, u6);
    a[6] = _mm256_unpacklo_epi64(u3, u7);
    a[7] = _mm256_unpackhi_epi64(u3, u7);
}

// Four segment values (bS bytes or tC0 words) widened to 16-bit lanes, each repeated `repeat`
// (2 or 4) times: lanes 0 .. 4 * repeat - 1.
__m128i SegmentsOfBytes(const uint8_t* values) {
    uint32_t bytes;
    std::memcpy(&bytes, values, sizeof bytes);
    return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(bytes)));
}
__m128i SegmentsOfWords(const uint16_t* values) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)); }
// [v0 v0 v1 v1 v2 v2 v3 v3]: segments of two lanes.
__m128i Pairs(__m128i v) { return _mm_unpacklo_epi16(v, v); }
// Segments of four lanes over sixteen lanes.
__m256i Quads(__m128i v) {
    const __m128i pairs = Pairs(v);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi32(pairs, pairs)),
                                   _mm_unpackhi_epi32(pairs, pairs), 1);
}
__m256i Halves(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

bool AnyBs(const uint8_t* bs) {
    uint32_t bytes;
    std::memcpy(&bytes, bs, sizeof bytes);
    return bytes != 0;
}

// Whether edge `edge` of a chroma record, with its four bS bytes at `bs`, is filtered at all.
bool Filtered(const EdgeFilterRecord* record, const uint8_t* bs, int edge) {
    return record->alpha[edge == 0 ? 0 : 1] != 0 && AnyBs(bs);
}

// Four samples from each of two rows: `first`'s in the low half, `second`'s in the high one.
__m128i LoadQuadPair(const uint16_t* first, const uint16_t* second) {
    int64_t a, b;
    std::memcpy(&a, first, sizeof a);
    std::memcpy(&b, second, sizeof b);
    return _mm_insert_epi64(_mm_cvtsi64_si128(a), b, 1);
}
void StoreQuadPair(uint16_t* first, uint16_t* second, __m128i v) {
    const int64_t a = _mm_cvtsi128_si64(v), b = _mm_extract_epi64(v, 1);
    std::memcpy(first, &a, sizeof a);
    std::memcpy(second, &b, sizeof b);
}

// The lanes' bS and tC0 of luma edge `edge`.
__m256i LumaBs(const EdgeFilterRecord* record, int edge) { return Quads(SegmentsOfBytes(record->bs + 4 * edge)); }
__m256i LumaTc0(const EdgeFilterRecord* record, int edge) { return Quads(SegmentsOfWords(record->tc0 + 4 * edge)); }

// One edge of sixteen lines held in s[0] = p3 .. s[7] = q3, with the filters its bS bytes need.
[[gnu::always_inline]] inline void FilterLumaLines(__m256i* s, const EdgeFilterRecord* record, int edge, __m256i max) {
    const int alpha = record->alpha[edge == 0 ? 0 : 1];
    const int beta = record->beta[edge == 0 ? 0 : 1];
    const __m256i bs = LumaBs(record, edge);
    const __m256i tc0 = LumaTc0(record, edge);
    switch (FiltersOf(record->bs + 4 * edge)) {
    case LumaFilters::kWeak:
        FilterLumaLanes<LumaFilters::kWeak>(s, bs, tc0, alpha, beta, max);
        break;
    case LumaFilters::kStrong:
        FilterLumaLanes<LumaFilters::kStrong>(s, bs, tc0, alpha, beta, max);
        break;
    case LumaFilters::kBoth:
        FilterLumaLanes<LumaFilters::kBoth>(s, bs, tc0, alpha, beta, max);
        break;
    }
}

// The edges (bit e) of a luma record with some bS and a non-zero alpha.
uint32_t LumaEdgesToFilter(const EdgeFilterRecord* record) {
    uint32_t edges = 0;
    for (int e = 0; e < 4; ++e) {
        if (record->alpha[e == 0 ? 0 : 1] != 0 && AnyBs(record->bs + 4 * e)) edges |= 1u << e;
    }
    return edges;
}

// The vertical edges of a luma macroblock, all from one set of column vectors: the sixteen rows are
// read once and transposed in two 8-column tiles (and columns -4 .. -1 when edge 0 is filtered),
// every edge is filtered on the columns in turn, and the rows are written back once. Rows go to
// memory whole (32 bytes) and columns -4 .. -1 as 8 bytes, so that the horizontal pass's row loads
// and the next macroblock's loads of this one's last columns each find one store holding all they
// read: a load that straddles stores still in flight waits for them to reach the cache.
int FilterLumaVertical(const EdgeFilterRecord* record) {
    const uint32_t edges = LumaEdgesToFilter(record);
    if (edges == 0) return kIppDeblockOk;
    const int32_t step = record->step;
    uint16_t* const samples = record->samples;
    const __m256i max = _mm256_set1_epi16(static_cast<int16_t>((1 << record->bit_depth) - 1));
    // Column x (-4 .. 15) at col[x + 4]: rows 0-7 in the low lane, 8-15 in the high one.
    __m256i col[20];
    __m256i rows[16];
    for (int i = 0; i < 16; ++i) rows[i] = Load(samples + i * step);
    // Tile t: columns 8t .. 8t + 7 of rows i and i + 8, then its columns.
    const bool tile0 = (edges & 7) != 0, tile1 = (edges & 12) != 0;
    if (tile0) {
        for (int i = 0; i < 8; ++i) col[4 + i] = _mm256_permute2x128_si256(rows[i], rows[i + 8], 0x20);
        Transpose8x8Lanes(col + 4);
    }
    if (tile1) {
        for (int i = 0; i < 8; ++i) col[12 + i] = _mm256_permute2x128_si256(rows[i], rows[i + 8], 0x31);
        Transpose8x8Lanes(col + 12);
    }
    if ((edges & 1) != 0) {
        // Columns -4 .. -1, two rows to a lane: v[k] holds rows 2k, 2k + 1 and 2k + 8, 2k + 9.
        __m256i v[4];
        for (int k = 0; k < 4; ++k) {
            const uint16_t* low = samples - 4 + 2 * k * step;
            const uint16_t* high = low + 8 * step;
            v[k] = Halves(LoadQuadPair(low, low + step), LoadQuadPair(high, high + step));
        }
        const __m256i a = _mm256_unpacklo_epi16(v[0], v[1]), b = _mm256_unpackhi_epi16(v[0], v[1]);
        const __m256i c = _mm256_unpacklo_epi16(v[2], v[3]), d = _mm256_unpackhi_epi16(v[2], v[3]);
        const __m256i ab0 = _mm256_unpacklo_epi16(a, b), ab1 = _mm256_unpackhi_epi16(a, b);
        const __m256i cd0 = _mm256_unpacklo_epi16(c, d), cd1 = _mm256_unpackhi_epi16(c, d);
        col[0] = _mm256_unpacklo_epi64(ab0, cd0);
        col[1] = _mm256_unpackhi_epi64(ab0, cd0);
        col[2] = _mm256_unpacklo_epi64(ab1, cd1);
        col[3] = _mm256_unpackhi_epi64(ab1, cd1);
    }
    for (int e = 0; e < 4; ++e) {
        if (((edges >> e) & 1) != 0) FilterLumaLines(col + 4 * e, record, e, max);
    }
    if ((edges & 1) != 0) {
        const __m256i e0 = _mm256_unpacklo_epi16(col[0], col[1]), f0 = _mm256_unpackhi_epi16(col[0], col[1]);
        const __m256i g0 = _mm256_unpacklo_epi16(col[2], col[3]), h0 = _mm256_unpackhi_epi16(col[2], col[3]);
        const __m256i v[4] = {_mm256_unpacklo_epi32(e0, g0), _mm256_unpackhi_epi32(e0, g0),
                              _mm256_unpacklo_epi32(f0, h0), _mm256_unpackhi_epi32(f0, h0)};
        for (int k = 0; k < 4; ++k) {
            uint16_t* low = samples - 4 + 2 * k * step;
            uint16_t* high = low + 8 * step;
            StoreQuadPair(low, low + step, _mm256_castsi256_si128(v[k]));
            StoreQuadPair(high, high + step, _mm256_extracti128_si256(v[k], 1));
        }
    }
    if (tile0) Transpose8x8Lanes(col + 4);
    if (tile1) Transpose8x8Lanes(col + 12);
    for (int i = 0; i < 8; ++i) {
        const __m256i t0 = tile0 ? col[4 + i] : _mm256_permute2x128_si256(rows[i], rows[i + 8], 0x20);
        const __m256i t1 = tile1 ? col[12 + i] : _mm256_permute2x128_si256(rows[i], rows[i + 8], 0x31);
        Store(samples + i * step, _mm256_permute2x128_si256(t0, t1, 0x20));
        Store(samples + (i + 8) * step, _mm256_permute2x128_si256(t0, t1, 0x31));
    }
    return kIppDeblockOk;
}

// The horizontal edges of a luma macroblock, edge by edge, each whole.
int FilterLumaHorizontal(const EdgeFilterRecord* record) {
    const uint32_t edges = LumaEdgesToFilter(record);
    const int32_t step = record->step;
    const __m256i max = _mm256_set1_epi16(static_cast<int16_t>((1 << record->bit_depth) - 1));
    for (int e = 0; e < 4; ++e) {
        if (((edges >> e) & 1) == 0) continue;
        uint16_t* q0 = record->samples + 4 * e * step;
        __m256i s[8];
        for (int i = 0; i < 8; ++i) s[i] = Load(q0 + (i - 4) * step);
        FilterLumaLines(s, record, e, max);
        for (int i = 1; i < 7; ++i) Store(q0 + (i - 4) * step, s[i]);
    }
    return kIppDeblockOk;
}

// Edge pair thresholds: the low lane takes edge `low`'s, the high lane edge `high`'s (0: the
// macroblock edge's, else the internal edges').
__m256i EdgeLanes(const uint16_t* values, int low, int high) {
    return Halves(_mm_set1_epi16(static_cast<int16_t>(values[low == 0 ? 0 : 1])),
                  _mm_set1_epi16(static_cast<int16_t>(values[high == 0 ? 0 : 1])));
}

// Two vertical chroma edges (columns 0 and 4 of the block) over eight rows from `first_row`:
// `bs_low`/`tc0_low` and `bs_high`/`tc0_high` are the lanes of each edge, row by row. Without
// `outer` (edge 0 not filtered, its bS lanes 0) columns -2 and -1 are neither read nor written.
void FilterChromaVerticalPair(const EdgeFilterRecord* record, int first_row, bool outer, __m128i bs_low,
                              __m128i tc0_low, __m128i bs_high, __m128i tc0_high, __m256i max) {
    const int32_t step = record->step;
    uint16_t* first = record->samples + first_row * step;
    // Rows of columns -2 .. 5, transposed: columns -2 .. 1 (edge 0's p1 .. q1) in the low lanes
    // and 2 .. 5 (edge 1's) in the high lanes. They are read as columns 0 .. 7 moved up two lanes,
    // with columns -2 and -1 (zeros without `outer`) put in below: a read of columns -2 .. 5 whole
    // would straddle two stores of the previous block's filtering and wait for both to reach the
    // cache.
    __m128i rows[8];
    __m128i whole[8];
    for (int i = 0; i < 8; ++i) {
        whole[i] = Load128(first + i * step);
        rows[i] = _mm_slli_si128(whole[i], 4);
        if (outer) {
            int32_t left;
            std::memcpy(&left, first + i * step - 2, sizeof left);
            rows[i] = _mm_insert_epi32(rows[i], left, 0);
        }
    }
    const __m128i t0 = _mm_unpacklo_epi16(rows[0], rows[1]), t1 = _mm_unpackhi_epi16(rows[0], rows[1]);
    const __m128i t2 = _mm_unpacklo_epi16(rows[2], rows[3]), t3 = _mm_unpackhi_epi16(rows[2], rows[3]);
    const __m128i t4 = _mm_unpacklo_epi16(rows[4], rows[5]), t5 = _mm_unpackhi_epi16(rows[4], rows[5]);
    const __m128i t6 = _mm_unpacklo_epi16(rows[6], rows[7]), t7 = _mm_unpackhi_epi16(rows[6], rows[7]);
    const __m256i t02 = Halves(t0, t1), t22 = Halves(t2, t3), t44 = Halves(t4, t5), t66 = Halves(t6, t7);
    const __m256i u0 = _mm256_unpacklo_epi32(t02, t22), u1 = _mm256_unpackhi_epi32(t02, t22);
    const __m256i u2 = _mm256_unpacklo_epi32(t44, t66), u3 = _mm256_unpackhi_epi32(t44, t66);
    __m256i s[4] = {_mm256_unpacklo_epi64(u0, u2), _mm256_unpackhi_epi64(u0, u2), _mm256_unpacklo_epi64(u1, u3),
                    _mm256_unpackhi_epi64(u1, u3)};
    FilterChromaLanes(s, Halves(bs_low, bs_high), Halves(tc0_low, tc0_high),
                      EdgeLanes(record->alpha, 0, 1), EdgeLanes(record->beta, 0, 1), max);
    // Back to rows: each 128-bit lane's s[0..3] columns become rows' four samples.
    const __m256i v0 = _mm256_unpacklo_epi16(s[0], s[1]), v1 = _mm256_unpackhi_epi16(s[0], s[1]);
    const __m256i v2 = _mm256_unpacklo_epi16(s[2], s[3]), v3 = _mm256_unpackhi_epi16(s[2], s[3]);
    const __m256i w0 = _mm256_unpacklo_epi32(v0, v2), w1 = _mm256_unpackhi_epi32(v0, v2);
    const __m256i w2 = _mm256_unpacklo_epi32(v1, v3), w3 = _mm256_unpackhi_epi32(v1, v3);
    // w0: rows 0, 1 (edge 0 low lane, edge 1 high lane), w1: rows 2, 3, w2: rows 4, 5, w3: rows 6, 7.
    const __m256i w[4] = {w0, w1, w2, w3};
    for (int i = 0; i < 4; ++i) {
        const __m128i edge0 = _mm256_castsi256_si128(w[i]);
        const __m128i edge1 = _mm256_extracti128_si256(w[i], 1);
        const __m128i halves[2] = {_mm_unpacklo_epi64(edge0, edge1), _mm_unpackhi_epi64(edge0, edge1)};
        for (int j = 0; j < 2; ++j) {
            uint16_t* row = first + (2 * i + j) * step;
            // Columns 0 .. 5 back in place, 6 and 7 as they were; -2 and -1 on their own.
            Store128(row, _mm_blend_epi16(_mm_srli_si128(halves[j], 4), whole[2 * i + j], 0xC0));
            if (outer) {
                const int32_t left = _mm_cvtsi128_si32(halves[j]);
                std::memcpy(row - 2, &left, sizeof left);
            }
        }
    }
}

// Two horizontal chroma edges at rows `low` and `high` (4 apart or more), eight samples each.
void FilterChromaHorizontalPair(const EdgeFilterRecord* record, int low_edge, int high_edge, __m256i bs,
                                __m256i tc0, __m256i max) {
    const int32_t step = record->step;
    uint16_t* low = record->samples + 4 * low_edge * step;
    uint16_t* high = record->samples + 4 * high_edge * step;
    __m256i s[4];
    for (int i = 0; i < 4; ++i) s[i] = LoadPair(low + (i - 2) * step, high + (i - 2) * step);
    FilterChromaLanes(s, bs, tc0, EdgeLanes(record->alpha, low_edge, high_edge),
                      EdgeLanes(record->beta, low_edge, high_edge), max);
    StorePair(low - step, high - step, s[1]);
    StorePair(low, high, s[2]);
}

// 4:2:0 and 4:2:2 vertical edges: two edges (columns 0 and 4), `length` rows, bS of luma edges 0 and 2.
int FilterChromaVertical(const EdgeFilterRecord* record, int length) {
    const __m256i max = _mm256_set1_epi16(static_cast<int16_t>((1 << record->bit_depth) - 1));
    const uint8_t* bs0 = record->bs;
    const uint8_t* bs1 = record->bs + 8;
    const bool outer = Filtered(record, bs0, 0), inner = Filtered(record, bs1, 1);
    if (!outer && !inner) return kIppDeblockOk;
    const __m128i bs_low = outer ? SegmentsOfBytes(bs0) : _mm_setzero_si128(), bs_high = SegmentsOfBytes(bs1);
    const __m128i tc0_low = SegmentsOfWords(record->tc0), tc0_high = SegmentsOfWords(record->tc0 + 4);
    if (length == 8) {
        // Segments of two rows.
        FilterChromaVerticalPair(record, 0, outer, Pairs(bs_low), Pairs(tc0_low), Pairs(bs_high), Pairs(tc0_high), max);
        return kIppDeblockOk;
    }
    // Segments of four rows: segments 0, 1 over rows 0-7, segments 2, 3 over rows 8-15.
    const __m128i bs_low_pairs = Pairs(bs_low), bs_high_pairs = Pairs(bs_high);
    const __m128i tc0_low_pairs = Pairs(tc0_low), tc0_high_pairs = Pairs(tc0_high);
    FilterChromaVerticalPair(record, 0, outer, _mm_unpacklo_epi32(bs_low_pairs, bs_low_pairs),
                             _mm_unpacklo_epi32(tc0_low_pairs, tc0_low_pairs),
                             _mm_unpacklo_epi32(bs_high_pairs, bs_high_pairs),
                             _mm_unpacklo_epi32(tc0_high_pairs, tc0_high_pairs), max);
    FilterChromaVerticalPair(record, 8, outer, _mm_unpackhi_epi32(bs_low_pairs, bs_low_pairs),
                             _mm_unpackhi_epi32(tc0_low_pairs, tc0_low_pairs),
                             _mm_unpackhi_epi32(bs_high_pairs, bs_high_pairs),
                             _mm_unpackhi_epi32(tc0_high_pairs, tc0_high_pairs), max);
    return kIppDeblockOk;
}

// Horizontal edges: `edges` (2 or 4) edges 4 rows apart, eight samples in segments of two; edge c
// takes the bS of luma edge bs_edge_step x c. An edge that is not filtered is not touched: the other
// edge of its pair then takes both lanes (written twice, the same values).
int FilterChromaHorizontal(const EdgeFilterRecord* record, int edges, int bs_edge_step) {
    const __m256i max = _mm256_set1_epi16(static_cast<int16_t>((1 << record->bit_depth) - 1));
    for (int c = 0; c < edges; c += 2) {
        const bool low_filtered = Filtered(record, record->bs + 4 * bs_edge_step * c, c);
        const bool high_filtered = Filtered(record, record->bs + 4 * bs_edge_step * (c + 1), c + 1);
        if (!low_filtered && !high_filtered) continue;
        const int low = low_filtered ? c : c + 1, high = high_filtered ? c + 1 : c;
        const __m256i bs = Halves(Pairs(SegmentsOfBytes(record->bs + 4 * bs_edge_step * low)),
                                  Pairs(SegmentsOfBytes(record->bs + 4 * bs_edge_step * high)));
        const __m256i tc0 =
            Halves(Pairs(SegmentsOfWords(record->tc0 + 4 * low)), Pairs(SegmentsOfWords(record->tc0 + 4 * high)));
        FilterChromaHorizontalPair(record, low, high, bs, tc0, max);
    }
    return kIppDeblockOk;
}

bool Served(const EdgeFilterRecord* record) {
    return record != nullptr && record->samples != nullptr && record->bit_depth >= 8 && record->bit_depth <= 10;
}

}  // namespace

int ippiFilterDeblockingLumaVerEdge_H264_16u_C1IR_Avx2(const EdgeFilterRecord* record) {
    if (!Served(record)) return ippiFilterDeblockingLumaVerEdge_H264_16u_C1IR(record);
    return FilterLumaVertical(record);
}

int ippiFilterDeblockingLumaHorEdge_H264_16u_C1IR_Avx2(const EdgeFilterRecord* record) {
    if (!Served(record)) return ippiFilterDeblockingLumaHorEdge_H264_16u_C1IR(record);
    return FilterLumaHorizontal(record);
}

int ippiFilterDeblockingChromaVerEdge_H264_16u_C1IR_Avx2(const EdgeFilterRecord* record) {
    if (!Served(record)) return ippiFilterDeblockingChromaVerEdge_H264_16u_C1IR(record);
    return FilterChromaVertical(record, 8);
}

int ippiFilterDeblockingChromaHorEdge_H264_16u_C1IR_Avx2(const EdgeFilterRecord* record) {
    if (!Served(record)) return ippiFilterDeblockingChromaHorEdge_H264_16u_C1IR(record);
    return FilterChromaHorizontal(record, 2, 2);
}

int ippiFilterDeblockingChroma422VerEdge_H264_16u_C1IR_Avx2(const EdgeFilterRecord* record) {
    if (!Served(record)) return ippiFilterDeblockingChroma422VerEdge_H264_16u_C1IR(record);
    return FilterChromaVertical(record, 16);
}

int ippiFilterDeblockingChroma422HorEdge_H264_16u_C1IR_Avx2(const EdgeFilterRecord* record) {
    if (!Served(record)) return ippiFilterDeblockingChroma422HorEdge_H264_16u_C1IR(record);
    return FilterChromaHorizontal(record, 4, 1);
}
