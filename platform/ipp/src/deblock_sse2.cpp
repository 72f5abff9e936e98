// SSE2 luma and chroma edge filters: eight lines of an edge per vector (a horizontal edge's columns
// as they lie, a vertical edge's rows through a transpose), the bS < 4 and the bS 4 filter computed
// when some lane takes them and chosen per lane. For samples of at most 10 bits every intermediate
// sum fits a signed 16-bit lane; deeper samples go to the plain forms. Same results as the plain
// forms.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "ipp/ipp_deblock.h"

namespace {

__m128i Load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

__m128i AbsDiff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); }
__m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
__m128i Clamp(__m128i v, __m128i low, __m128i high) { return _mm_max_epi16(_mm_min_epi16(v, high), low); }

// Which filters an edge half's lanes need: only bS < 4 (every internal edge, most macroblock
// edges), only bS 4, or both; a filter no lane needs is not computed.
enum class LumaFilters { kWeak, kStrong, kBoth };

// The filters two bS bytes need (at least one is not 0). A bS (0 .. 4) is 4 exactly when its bit
// 2 is set.
LumaFilters FiltersOf(uint32_t bs_pair) {
    if ((bs_pair & 0x0404u) == 0) return LumaFilters::kWeak;
    if ((bs_pair & 0x0303u) == 0) return LumaFilters::kStrong;
    return LumaFilters::kBoth;
}

// Lines p3 .. q3 of eight lines across an edge: s[0] = p3 ... s[3] = p0, s[4] = q0 ... s[7] = q3.
// `bs` and `tc0` hold each lane's segment values.
template <LumaFilters filters>
void FilterLanes(__m128i* s, __m128i bs, __m128i tc0, int alpha, int beta, __m128i max) {
    const __m128i p3 = s[0], p2 = s[1], p1 = s[2], p0 = s[3], q0 = s[4], q1 = s[5], q2 = s[6], q3 = s[7];
    const __m128i alpha_lanes = _mm_set1_epi16(static_cast<int16_t>(alpha));
    const __m128i beta_lanes = _mm_set1_epi16(static_cast<int16_t>(beta));
    const __m128i gap = AbsDiff(p0, q0);
    __m128i filter = _mm_cmplt_epi16(gap, alpha_lanes);
    filter = _mm_and_si128(filter, _mm_cmplt_epi16(AbsDiff(p1, p0), beta_lanes));
    filter = _mm_and_si128(filter, _mm_cmplt_epi16(AbsDiff(q1, q0), beta_lanes));
    filter = _mm_andnot_si128(_mm_cmpeq_epi16(bs, _mm_setzero_si128()), filter);
    if (_mm_movemask_epi8(filter) == 0) return;
    const __m128i ap = _mm_cmplt_epi16(AbsDiff(p2, p0), beta_lanes);
    const __m128i aq = _mm_cmplt_epi16(AbsDiff(q2, q0), beta_lanes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    const __m128i four = _mm_set1_epi16(4);

    // bS < 4.
    __m128i weak_p0 = p0, weak_q0 = q0, weak_p1 = p1, weak_q1 = q1;
    if constexpr (filters != LumaFilters::kStrong) {
        const __m128i tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);  // masks are -1
        const __m128i minus_tc = _mm_sub_epi16(zero, tc);
        __m128i delta = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
        delta = Clamp(_mm_srai_epi16(_mm_add_epi16(delta, four), 3), minus_tc, tc);
        weak_p0 = Clamp(_mm_add_epi16(p0, delta), zero, max);
        weak_q0 = Clamp(_mm_sub_epi16(q0, delta), zero, max);
        const __m128i mean = _mm_avg_epu16(p0, q0);
        const __m128i minus_tc0 = _mm_sub_epi16(zero, tc0);
        const __m128i p1_step = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(p2, mean), _mm_slli_epi16(p1, 1)), 1);
        const __m128i q1_step = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(q2, mean), _mm_slli_epi16(q1, 1)), 1);
        weak_p1 = Select(ap, _mm_add_epi16(p1, Clamp(p1_step, minus_tc0, tc0)), p1);
        weak_q1 = Select(aq, _mm_add_epi16(q1, Clamp(q1_step, minus_tc0, tc0)), q1);
    }
    if constexpr (filters == LumaFilters::kWeak) {
        s[2] = Select(filter, weak_p1, p1);
        s[3] = Select(filter, weak_p0, p0);
        s[4] = Select(filter, weak_q0, q0);
        s[5] = Select(filter, weak_q1, q1);
        return;
    }

    // bS 4.
    const __m128i small_gap = _mm_cmplt_epi16(gap, _mm_set1_epi16(static_cast<int16_t>((alpha >> 2) + 2)));
    const __m128i strong_p = _mm_and_si128(ap, small_gap);
    const __m128i strong_q = _mm_and_si128(aq, small_gap);
    const __m128i centre = _mm_add_epi16(p0, q0);  // p0 + q0
    // (p2 + 2 p1 + 2 p0 + 2 q0 + q1 + 4) >> 3, (p2 + p1 + p0 + q0 + 2) >> 2, (2 p3 + 3 p2 + p1 + p0 + q0 + 4) >> 3
    const __m128i p_sum = _mm_add_epi16(_mm_add_epi16(p2, p1), centre);
    const __m128i q_sum = _mm_add_epi16(_mm_add_epi16(q2, q1), centre);
    const __m128i strong_p0 = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(p_sum, _mm_add_epi16(p1, centre)), _mm_add_epi16(q1, four)), 3);
    const __m128i strong_p1 = _mm_srli_epi16(_mm_add_epi16(p_sum, two), 2);
    const __m128i strong_p2 = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(p_sum, _mm_slli_epi16(_mm_add_epi16(p3, p2), 1)), four), 3);
    const __m128i strong_q0 = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(q_sum, _mm_add_epi16(q1, centre)), _mm_add_epi16(p1, four)), 3);
    const __m128i strong_q1 = _mm_srli_epi16(_mm_add_epi16(q_sum, two), 2);
    const __m128i strong_q2 = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(q_sum, _mm_slli_epi16(_mm_add_epi16(q3, q2), 1)), four), 3);
    // (2 p1 + p0 + q1 + 2) >> 2
    const __m128i soft_p0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, two)), 2);
    const __m128i soft_q0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), _mm_add_epi16(p1, two)), 2);
    const __m128i bs4_p0 = Select(strong_p, strong_p0, soft_p0);
    const __m128i bs4_p1 = Select(strong_p, strong_p1, p1);
    const __m128i bs4_p2 = Select(strong_p, strong_p2, p2);
    const __m128i bs4_q0 = Select(strong_q, strong_q0, soft_q0);
    const __m128i bs4_q1 = Select(strong_q, strong_q1, q1);
    const __m128i bs4_q2 = Select(strong_q, strong_q2, q2);

    // Lanes of each filter; with one filter only, every filtered lane is its.
    __m128i weak = zero, strong = filter;
    if constexpr (filters == LumaFilters::kBoth) {
        const __m128i strong_bs = _mm_cmpgt_epi16(bs, _mm_set1_epi16(3));
        weak = _mm_andnot_si128(strong_bs, filter);
        strong = _mm_and_si128(strong_bs, filter);
    }
    const auto pick = [&](__m128i original, __m128i weak_value, __m128i strong_value) {
        return Select(strong, strong_value, Select(weak, weak_value, original));
    };
    s[1] = pick(p2, p2, bs4_p2);
    s[2] = pick(p1, weak_p1, bs4_p1);
    s[3] = pick(p0, weak_p0, bs4_p0);
    s[4] = pick(q0, weak_q0, bs4_q0);
    s[5] = pick(q1, weak_q1, bs4_q1);
    s[6] = pick(q2, q2, bs4_q2);
}

void Transpose8x8(__m128i* a) {
    const __m128i t0 = _mm_unpacklo_epi16(a[0], a[1]), t1 = _mm_unpackhi_epi16(a[0], a[1]);
    const __m128i t2 = _mm_unpacklo_epi16(a[2], a[3]), t3 = _mm_unpackhi_epi16(a[2], a[3]);
    const __m128i t4 = _mm_unpacklo_epi16(a[4], a[5]), t5 = _mm_unpackhi_epi16(a[4], a[5]);
    const __m128i t6 = _mm_unpacklo_epi16(a[6], a[7]), t7 = _mm_unpackhi_epi16(a[6], a[7]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
    const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
    a[0] = _mm_unpacklo_epi64(u0, u4);
    a[1] = _mm_unpackhi_epi64(u0, u4);
    a[2] = _mm_unpacklo_epi64(u1, u5);
    a[3] = _mm_unpackhi_epi64(u1, u5);
    a[4] = _mm_unpacklo_epi64(u2, u6);
    a[5] = _mm_unpackhi_epi64(u2, u6);
    a[6] = _mm_unpacklo_epi64(u3, u7);
    a[7] = _mm_unpackhi_epi64(u3, u7);
}

// The four edges of a luma macroblock in one direction, edge by edge, each in two halves of two
// segments.
int FilterLumaEdges(const EdgeFilterRecord* record, bool vertical) {
    const int32_t step = record->step;
    const __m128i max = _mm_set1_epi16(static_cast<int16_t>((1 << record->bit_depth) - 1));
    for (int c = 0; c < 4; ++c) {
        const int alpha = record->alpha[c == 0 ? 0 : 1];
        const int beta = record->beta[c == 0 ? 0 : 1];
        if (alpha == 0) continue;
        for (int half = 0; half < 2; ++half) {
            const int k = 4 * c + 2 * half;
            if ((record->bs[k] | record->bs[k + 1]) == 0) continue;
            const __m128i bs = _mm_unpacklo_epi64(_mm_set1_epi16(record->bs[k]), _mm_set1_epi16(record->bs[k + 1]));
            const __m128i tc0 = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(record->tc0[k])),
                                                   _mm_set1_epi16(static_cast<int16_t>(record->tc0[k + 1])));
            const LumaFilters filters = FiltersOf(record->bs[k] | static_cast<uint32_t>(record->bs[k + 1]) << 8);
            const auto filter_lanes = filters == LumaFilters::kWeak     ? FilterLanes<LumaFilters::kWeak>
                                      : filters == LumaFilters::kStrong ? FilterLanes<LumaFilters::kStrong>
                                                                        : FilterLanes<LumaFilters::kBoth>;
            __m128i s[8];
            if (vertical) {
                uint16_t* first = record->samples + 8 * half * step + 4 * c - 4;
                for (int i = 0; i < 8; ++i) s[i] = Load(first + i * step);
                Transpose8x8(s);
                filter_lanes(s, bs, tc0, alpha, beta, max);
                Transpose8x8(s);
                for (int i = 0; i < 8; ++i) Store(first + i * step, s[i]);
            } else {
                uint16_t* q0 = record->samples + 4 * c * step + 8 * half;
                for (int i = 0; i < 8; ++i) s[i] = Load(q0 + (i - 4) * step);
                filter_lanes(s, bs, tc0, alpha, beta, max);
                for (int i = 1; i < 7; ++i) Store(q0 + (i - 4) * step, s[i]);
            }
        }
    }
    return kIppDeblockOk;
}

// Lines p1 .. q1 of eight chroma lines across an edge: s[0] = p1, s[1] = p0, s[2] = q0, s[3] = q1;
// only p0 and q0 change.
void FilterChromaLanes(__m128i* s, __m128i bs, __m128i tc0, int alpha, int beta, __m128i max) {
    const __m128i p1 = s[0], p0 = s[1], q0 = s[2], q1 = s[3];
    const __m128i beta_lanes = _mm_set1_epi16(static_cast<int16_t>(beta));
    __m128i filter = _mm_cmplt_epi16(AbsDiff(p0, q0), _mm_set1_epi16(static_cast<int16_t>(alpha)));
    filter = _mm_and_si128(filter, _mm_cmplt_epi16(AbsDiff(p1, p0), beta_lanes));
    filter = _mm_and_si128(filter, _mm_cmplt_epi16(AbsDiff(q1, q0), beta_lanes));
    filter = _mm_andnot_si128(_mm_cmpeq_epi16(bs, _mm_setzero_si128()), filter);
    if (_mm_movemask_epi8(filter) == 0) return;
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    // bS < 4: tC = tC0 + 1.
    const __m128i tc = _mm_add_epi16(tc0, _mm_set1_epi16(1));
    __m128i delta = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
    delta = Clamp(_mm_srai_epi16(_mm_add_epi16(delta, _mm_set1_epi16(4)), 3), _mm_sub_epi16(zero, tc), tc);
    const __m128i weak_p0 = Clamp(_mm_add_epi16(p0, delta), zero, max);
    const __m128i weak_q0 = Clamp(_mm_sub_epi16(q0, delta), zero, max);
    // bS 4: (2 p1 + p0 + q1 + 2) >> 2 and its mirror.
    const __m128i strong_p0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, two)), 2);
    const __m128i strong_q0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), _mm_add_epi16(p1, two)), 2);
    const __m128i strong_bs = _mm_cmpgt_epi16(bs, _mm_set1_epi16(3));
    s[1] = Select(filter, Select(strong_bs, strong_p0, weak_p0), p0);
    s[2] = Select(filter, Select(strong_bs, strong_q0, weak_q0), q0);
}

// The chroma edges of one block in one direction, eight lines at a time: `edges` edges 4 samples
// (vertical) or 4 lines (horizontal) apart, each `length` (8 or 16) lines long in segments of
// length / 4, taking the bS of luma edge bs_edge_step x c (the layout of the plain forms).
int FilterChromaEdges(const EdgeFilterRecord* record, bool vertical, int edges, int length, int bs_edge_step) {
    const int32_t step = record->step;
    const __m128i max = _mm_set1_epi16(static_cast<int16_t>((1 << record->bit_depth) - 1));
    const int segment_length = length / 4;
    for (int c = 0; c < edges; ++c) {
        const int alpha = record->alpha[c == 0 ? 0 : 1];
        const int beta = record->beta[c == 0 ? 0 : 1];
        if (alpha == 0) continue;
        const uint8_t* bs_row = record->bs + 4 * bs_edge_step * c;
        if ((bs_row[0] | bs_row[1] | bs_row[2] | bs_row[3]) == 0) continue;
        // The four segments' bS and tC0 as 16-bit lanes, each repeated over its lines.
        uint32_t bs_bytes;
        std::memcpy(&bs_bytes, bs_row, sizeof(bs_bytes));
        const __m128i bs_segments = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bs_bytes)), _mm_setzero_si128());
        const __m128i tc0_segments = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(record->tc0 + 4 * c));
        const __m128i bs_pairs = _mm_unpacklo_epi16(bs_segments, bs_segments);
        const __m128i tc0_pairs = _mm_unpacklo_epi16(tc0_segments, tc0_segments);
        for (int first = 0; first < length; first += 8) {
            __m128i bs = bs_pairs;
            __m128i tc0 = tc0_pairs;
            if (segment_length == 4) {
                bs = first == 0 ? _mm_unpacklo_epi32(bs, bs) : _mm_unpackhi_epi32(bs, bs);
                tc0 = first == 0 ? _mm_unpacklo_epi32(tc0, tc0) : _mm_unpackhi_epi32(tc0, tc0);
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(bs, _mm_setzero_si128())) == 0xFFFF) continue;
            __m128i s[4];
            if (vertical) {
                // Rows of p1 p0 q0 q1, four samples each, turned into four vectors of eight lines.
                uint16_t* p1 = record->samples + first * step + 4 * c - 2;
                __m128i rows[8];
                for (int i = 0; i < 8; ++i) rows[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + i * step));
                const __m128i t0 = _mm_unpacklo_epi16(rows[0], rows[1]), t1 = _mm_unpacklo_epi16(rows[2], rows[3]);
                const __m128i t2 = _mm_unpacklo_epi16(rows[4], rows[5]), t3 = _mm_unpacklo_epi16(rows[6], rows[7]);
                const __m128i u0 = _mm_unpacklo_epi32(t0, t1), u1 = _mm_unpackhi_epi32(t0, t1);
                const __m128i u2 = _mm_unpacklo_epi32(t2, t3), u3 = _mm_unpackhi_epi32(t2, t3);
                s[0] = _mm_unpacklo_epi64(u0, u2);
                s[1] = _mm_unpackhi_epi64(u0, u2);
                s[2] = _mm_unpacklo_epi64(u1, u3);
                s[3] = _mm_unpackhi_epi64(u1, u3);
                FilterChromaLanes(s, bs, tc0, alpha, beta, max);
                // Back to rows: interleave p0 and q0 pairs; p1 and q1 are unchanged, so only the
                // middle two samples of each row are written.
                alignas(16) uint16_t pairs[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(pairs), _mm_unpacklo_epi16(s[1], s[2]));
                _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 8), _mm_unpackhi_epi16(s[1], s[2]));
                for (int i = 0; i < 8; ++i) std::memcpy(p1 + i * step + 1, pairs + 2 * i, 2 * sizeof(uint16_t));
            } else {
                uint16_t* q0 = record->samples + 4 * c * step + first;
                for (int i = 0; i < 4; ++i) s[i] = Load(q0 + (i - 2) * step);
                FilterChromaLanes(s, bs, tc0, alpha, beta, max);
                Store(q0 - step, s[1]);
                Store(q0, s[2]);
            }
        }
    }
    return kIppDeblockOk;
}

bool Served(const EdgeFilterRecord* record) {
    return record != nullptr && record->samples != nullptr && record->bit_depth >= 8 && record->bit_depth <= 10;
}

}  // namespace

int ippiFilterDeblockingLumaVerEdge_H264_16u_C1IR_Sse2(const EdgeFilterRecord* record) {
    if (!Served(record)) return ippiFilterDeblockingLumaVerEdge_H264_16u_C1IR(record);
    return FilterLumaEdges(record, true);
}

int ippiFilterDeblockingLumaHorEdge_H264_16u_C1IR_Sse2(const EdgeFilterRecord* record) {
    if (!Served(record)) return ippiFilterDeblockingLumaHorEdge_H264_16u_C1IR(record);
    return FilterLumaEdges(record, false);
}

int ippiFilterDeblockingChromaVerEdge_H264_16u_C1IR_Sse2(const EdgeFilterRecord* record) {
    if (!Served(record)) return ippiFilterDeblockingChromaVerEdge_H264_16u_C1IR(record);
    return FilterChromaEdges(record, true, 2, 8, 2);
}

int ippiFilterDeblockingChromaHorEdge_H264_16u_C1IR_Sse2(const EdgeFilterRecord* record) {
    if (!Served(record)) return ippiFilterDeblockingChromaHorEdge_H264_16u_C1IR(record);
    return FilterChromaEdges(record, false, 2, 8, 2);
}

int ippiFilterDeblockingChroma422VerEdge_H264_16u_C1IR_Sse2(const EdgeFilterRecord* record) {
    if (!Served(record)) return ippiFilterDeblockingChroma422VerEdge_H264_16u_C1IR(record);
    return FilterChromaEdges(record, true, 2, 16, 2);
}

int ippiFilterDeblockingChroma422HorEdge_H264_16u_C1IR_Sse2(const EdgeFilterRecord* record) {
    if (!Served(record)) return ippiFilterDeblockingChroma422HorEdge_H264_16u_C1IR(record);
    return FilterChromaEdges(record, false, 4, 8, 1);
}
