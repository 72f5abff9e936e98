// The vector analysis kernels shared by the SSE2 and SSSE3 builds, which differ in the lane
// absolute values (`Ops::Abs16`). Walsh transforms run in eight 16-bit lanes: butterflies in
// natural order across vectors, then the outputs taken in sequency order. Local to each
// including file; kernels/analysis_members.h names the members.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "kernels/analysis_kernels.h"
#include "kernels/analysis_shared.h"
#include "kernels/intra_predict_kernels.h"
#include "kernels/transpose.h"

namespace {

using namespace kelvar_analysis;

// Natural-order butterfly output that holds each sequency.
constexpr int kSequency[8] = {0, 4, 6, 2, 3, 7, 5, 1};

// Reads exactly eight bytes, with no alignment needed, and zeroes the upper half.
inline __m128i Load64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline __m128i Widen8(const uint8_t* p) { return _mm_unpacklo_epi8(Load64(p), _mm_setzero_si128()); }

// Eight-point Walsh transform across eight vectors, lane by lane; x[s] becomes sequency s.
inline void Walsh8(__m128i* x) {
    // The butterflies run on a copy, because the final reordering reads outputs from places that
    // writing in order to x would already have overwritten.
    __m128i n[8];
    for (int i = 0; i < 8; ++i) n[i] = x[i];
    for (int d = 4; d >= 1; d >>= 1) {
        for (int i = 0; i < 8; ++i) {
            // Visits each pair once, from its lower index: for d = 4 the pairs are 0-4, 1-5, 2-6
            // and 3-7, for d = 2 they are 0-2, 1-3, 4-6 and 5-7.
            if (i & d) continue;
            const __m128i a = n[i], b = n[i + d];
            n[i] = _mm_add_epi16(a, b);
            n[i + d] = _mm_sub_epi16(a, b);
        }
    }
    // Natural output 6 negates inputs 2 to 5, which makes two sign changes, so it belongs at x[2].
    for (int s = 0; s < 8; ++s) x[s] = n[kSequency[s]];
}


// Rows of an 8x8 block (vector y, lane x) to coefficients (vector u, lane v).
inline void Walsh8x8(__m128i* rows) {
    // Walsh8 only combines across vectors, so the transpose between the two calls is what turns
    // the second into the horizontal pass. It also leaves the result in the 8 * u + v order of the
    // plain form.
    Walsh8(rows);  // vertical: vector v, lane x
    Transpose8x8Words(rows);
    Walsh8(rows);  // horizontal: vector u, lane v
}

// Adds eight signed lanes without 16-bit overflow: the multiply-add by one pairs neighbours into
// 32 bits, and the two shuffles fold the four sums into the lowest lane. A lane above 32767 would
// count as negative.
inline int32_t SumLanes16(__m128i v) {
    __m128i s = _mm_madd_epi16(v, _mm_set1_epi16(1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

// `Ops` supplies the absolute value of 16-bit lanes; everything else is common to the builds, and
// the integer results are meant to match the plain kernels.
template <class Ops>
struct Analysis {
    static void LumaHadamard(const uint8_t* source, int32_t* textureLevel, int32_t* spreadLevel, int16_t* coefficients) {
        int texture = 3, spread = 0;
        // There is only a greater-than compare, so the limit of 20 is written as more than 19.
        const __m128i clearLow = _mm_set1_epi16(static_cast<int16_t>(0xFFFE)), nineteen = _mm_set1_epi16(19);
        const __m128i notDc = _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1);
        for (int b = 0; b < 4; ++b) {
            const uint8_t* origin = source + 32 * 8 * (b / 2) + 8 * (b % 2);
            __m128i c[8];
            for (int y = 0; y < 8; ++y) c[y] = _mm_srli_epi16(Widen8(origin + 32 * y), 2);
            Walsh8x8(c);
            __m128i large = _mm_setzero_si128(), lowU = _mm_setzero_si128(), highU = _mm_setzero_si128();
            for (int u = 0; u < 8; ++u) {
                // Stored before masking, so the caller receives the full coefficients with their
                // DC and low bits; only the statistics below drop them.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + 64 * b + 8 * u), c[u]);
                __m128i m = Ops::Abs16(_mm_and_si128(c[u], clearLow));
                // The DC entry is lane 0 of the first vector alone, hence the test on u.
                if (u == 0) m = _mm_and_si128(m, notDc);
                // A true compare is -1 in its lane, so subtracting it counts upward.
                large = _mm_sub_epi16(large, _mm_cmpgt_epi16(m, nineteen));
                // Without DC a magnitude is at most 63 * 32 = 2016, so four of them stay within
                // 8064 and the 16-bit lanes cannot overflow.
                if (u < 4) {
                    lowU = _mm_add_epi16(lowU, m);
                } else {
                    highU = _mm_add_epi16(highU, m);
                }
            }
            // The same classes as in BlockClasses are worked out inline here and below;
            // thresholds, rounding and cap have to change in both places together.
            texture = std::min(texture, SumLanes16(large) >> 4);
            // Quadrant sums in 32 bits: lanes v 0..3 and 4..7 of each half of u.
            const __m128i low = _mm_madd_epi16(lowU, _mm_set1_epi16(1)), high = _mm_madd_epi16(highU, _mm_set1_epi16(1));
            alignas(16) int32_t l[4], h[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(l), low);
            _mm_store_si128(reinterpret_cast<__m128i*>(h), high);
            // The multiply-add has already joined lanes 0-1, 2-3, 4-5 and 6-7, so two neighbouring
            // sums make one half of v.
            const int q[4] = {l[0] + l[1], l[2] + l[3], h[0] + h[1], h[2] + h[3]};
            const int largest = std::max(std::max(q[0], q[1]), std::max(q[2], q[3]));
            const int smallest = std::min(std::min(q[0], q[1]), std::min(q[2], q[3]));
            spread = std::max(spread, std::min((largest - smallest + 126) >> 9, 3));
        }
        *textureLevel = texture;
        *spreadLevel = spread;
    }

    static int32_t ChromaHadamard(const uint8_t* source, int16_t* coefficients, int32_t is422) {
        const int groups = is422 ? 8 : 4;
        // Signs for the second term of the horizontal step: added for sequencies 0 and 1,
        // subtracted for 2 and 3, in both blocks of the vector.
        const __m128i sign = _mm_setr_epi16(1, 1, -1, -1, 1, 1, -1, -1);
        int largest[2] = {0, 0};
        for (int g = 0; g < groups; ++g) {
            const uint8_t* rows = source + 32 * g;
            const __m128i r0 = Widen8(rows), r1 = Widen8(rows + 8), r2 = Widen8(rows + 16), r3 = Widen8(rows + 24);
            const __m128i s03 = _mm_add_epi16(r0, r3), d03 = _mm_sub_epi16(r0, r3);
            const __m128i s12 = _mm_add_epi16(r1, r2), d12 = _mm_sub_epi16(r1, r2);
            // Sums and differences of the outer and inner rows give the four vertical functions
            // directly in sequency order: for k = 1, d03 + d12 is r0 + r1 - r2 - r3. No
            // permutation is needed afterwards.
            const __m128i vertical[4] = {_mm_add_epi16(s03, s12), _mm_add_epi16(d03, d12), _mm_sub_epi16(s03, s12),
                                         _mm_sub_epi16(d03, d12)};
            for (int k = 0; k < 4; ++k) {
                const __m128i v = vertical[k];
                // Reverses the four lanes within each half, so one add and one subtract pair
                // samples 0 with 3 and 1 with 2 for both blocks at once.
                const __m128i reversed = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
                const __m128i sum = _mm_add_epi16(v, reversed), diff = _mm_sub_epi16(v, reversed);
                const __m128i lo = _mm_unpacklo_epi16(sum, diff), hi = _mm_unpackhi_epi16(sum, diff);
                // `first` repeats the outer sum and difference, `second` the inner ones. With the
                // signs applied, the lanes become outer sum + inner sum, outer difference + inner
                // difference, then the same two with a minus, matching the rows of kWalsh4.
                const __m128i first = _mm_unpacklo_epi64(_mm_shuffle_epi32(lo, 0x00), _mm_shuffle_epi32(hi, 0x00));
                const __m128i second = _mm_unpacklo_epi64(_mm_shuffle_epi32(lo, 0x55), _mm_shuffle_epi32(hi, 0x55));
                const __m128i out = _mm_srai_epi16(_mm_add_epi16(first, _mm_mullo_epi16(second, sign)), 1);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + 32 * g + 8 * k), out);
                // The vertical sequency 0 vector holds both DC values, in lanes 0 and 4.
                if (k == 0) {
                    int& top = largest[g >= groups / 2];
                    // The extract zero-extends its lane, so the cast restores the signed value.
                    top = std::max(top, static_cast<int>(static_cast<int16_t>(_mm_extract_epi16(out, 0))));
                    top = std::max(top, static_cast<int>(static_cast<int16_t>(_mm_extract_epi16(out, 4))));
                }
            }
        }
        return ChromaLevelOf(largest[0], largest[1]);
    }

    // The filter is a template argument, so each build can supply its own while the line is
    // gathered by the same code.
    template <LineFilter Filter>
    static void LumaEdge8bit(const EncSlice* slice, int32_t block, uint16_t* edge, int32_t availability) {
        alignas(16) uint16_t filtered[40];
        FilteredLine<Filter>(slice, block, 0, availability, filtered);
        // Writes entries 5 to 32 only, as the plain form leaves the first five alone.
        for (int k = 5; k < 33; ++k) edge[k] = filtered[k];
    }

    template <LineFilter Filter>
    static void LumaEdge6(const EncSlice* slice, int32_t block, LumaEdge6bit* out, int32_t availability) {
        alignas(16) uint16_t filtered[40];
        FilteredLine<Filter>(slice, block, 2, availability, filtered);
        // The line with two repeats at each end: line[i] = E[i - 2], E[k] = filtered[7 + k].
        alignas(16) int16_t line[40];
        // Repeating the ends in memory replaces the clamping of each index. The last load starts
        // at line[26] and ends at line[33], so 40 entries leave room.
        for (int i = 0; i < 40; ++i) line[i] = static_cast<int16_t>(filtered[7 + std::min(std::max(i - 2, 0), 24)]);
        auto at = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i)); };
        // T3[k] and T2[k] for k = -1..24 at bytes 0..25: from line[k + 1], line[k + 2], line[k + 3].
        const __m128i two = _mm_set1_epi16(2), one = _mm_set1_epi16(1);
        __m128i t3[2], t2[2];
        for (int h = 0; h < 2; ++h) {
            __m128i a3[2], a2[2];
            for (int part = 0; part < 2; ++part) {
                // Byte 9 stands for k = 8 and reads line[9], line[10] and line[11], which are
                // E[7], E[8] and E[9].
                const int k0 = 16 * h + 8 * part;  // byte index = k + 1
                const __m128i left = at(k0), mid = at(k0 + 1), right = at(k0 + 2);
                a3[part] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(left, right), _mm_add_epi16(_mm_add_epi16(mid, mid), two)), 2);
                a2[part] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(mid, right), one), 1);
            }
            // Packing cannot saturate, since averages of 6-bit samples stay within 63.
            t3[h] = _mm_packus_epi16(a3[0], a3[1]);
            t2[h] = _mm_packus_epi16(a2[0], a2[1]);
        }
        // The second vector covers bytes 16 to 31, of which 16 to 25 are defined. Zeroing the
        // other six gives the same bytes as the plain form.
        const __m128i keep = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0);
        t3[1] = _mm_and_si128(t3[1], keep);
        t2[1] = _mm_and_si128(t2[1], keep);
        // These are aligned stores, so the record's three arrays must lie on 16-byte boundaries,
        // and t3 and t2 need 32 bytes each.
        _mm_store_si128(reinterpret_cast<__m128i*>(out->t3), t3[0]);
        _mm_store_si128(reinterpret_cast<__m128i*>(out->t3 + 16), t3[1]);
        _mm_store_si128(reinterpret_cast<__m128i*>(out->t2), t2[0]);
        _mm_store_si128(reinterpret_cast<__m128i*>(out->t2 + 16), t2[1]);
        // E[0..7], then E[9..16].
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2));
        // Starts at line[11], which is E[9], stepping over E[8].
        const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 11));
        _mm_store_si128(reinterpret_cast<__m128i*>(out->edge), _mm_packus_epi16(left, top));
    }

    template <int kSlot>
    static int32_t LumaCost(const int16_t* source, const LumaEdge6bit* edge) {
        __m128i rows[8];
        // The slot is a compile-time constant, so each instance keeps one branch.
        if (kSlot == 2 || kSlot >= 9) {
            // The DC slots predict one value.
            const __m128i value = _mm_set1_epi16(static_cast<int16_t>(Predict6bit<kSlot>(edge, 0, 0)));
            for (__m128i& row : rows) row = value;
        } else {
            for (int y = 0; y < 8; ++y) {
                alignas(16) int16_t row[8];
                for (int x = 0; x < 8; ++x) row[x] = static_cast<int16_t>(Predict6bit<kSlot>(edge, x, y));
                rows[y] = _mm_load_si128(reinterpret_cast<const __m128i*>(row));
            }
        }
        // After this, rows[u] lines up with the eight source coefficients from 8 * u on, so the
        // difference needs no reordering.
        Walsh8x8(rows);
        const __m128i clearLow = _mm_set1_epi16(static_cast<int16_t>(0xFFFE));
        __m128i lanes = _mm_setzero_si128();
        for (int u = 0; u < 8; ++u) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 8 * u));
            // The low bit is cleared on the signed difference before the magnitude, as in the
            // plain cost: 3 counts as 2 and -3 as 4. Swapping the two steps would change the
            // costs.
            lanes = _mm_add_epi16(lanes, Ops::Abs16(_mm_and_si128(_mm_sub_epi16(s, rows[u]), clearLow)));
        }
        return SumLanes16(lanes);
    }

    template <int kRows, int kSlot>
    static uint32_t ChromaCost(const int16_t* coefficients, const uint8_t* edgeCb, const uint8_t* edgeCr) {
        alignas(16) int16_t p[2 * 8 * 16];
        ChromaPredictionTransform<kRows, kSlot>(p, edgeCb, edgeCr);
        __m128i sum = _mm_setzero_si128();
        // The lanes are widened to 32 bits after every eight vectors, so a 16-bit lane gathers at
        // most eight magnitudes. Eight rows per component make two such rounds, sixteen make four.
        for (int i = 0; i < 2 * kRows; i += 8) {
            __m128i lanes = _mm_setzero_si128();
            for (int k = i; k < i + 8 && k < 2 * kRows; ++k) {
                const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * k));
                const __m128i q = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 8 * k));
                lanes = _mm_add_epi16(lanes, Ops::Abs16(_mm_sub_epi16(s, q)));
            }
            sum = _mm_add_epi32(sum, _mm_madd_epi16(lanes, _mm_set1_epi16(1)));
        }
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
    }

    // One component: 8 rows of 8 bytes per vector pair.
    template <int kRows, int kSlot>
    static void ChromaComponent(uint8_t* out, const uint8_t* e) {
        if (kSlot == 3) {
            const ChromaPlane8 pl = ChromaPlane8Of(e, kRows);
            const __m128i xs = _mm_setr_epi16(-3, -2, -1, 0, 1, 2, 3, 4);
            // Value of row 0 before the shift, with the rounding 16 included. Later rows differ
            // only by c, so one addition per row replaces the multiplication by y.
            const __m128i row0 = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(pl.a + 16 - pl.c * (3 + pl.yCF))),
                                               _mm_mullo_epi16(xs, _mm_set1_epi16(static_cast<int16_t>(pl.b))));
            const __m128i step = _mm_set1_epi16(static_cast<int16_t>(pl.c));
            __m128i value = row0;
            for (int y = 0; y < kRows; y += 2) {
                const __m128i next = _mm_add_epi16(value, step);
                // The shift comes first and the unsigned pack then clamps to 0..255, as the plain
                // form does: -40 becomes -2 and is stored as 0.
                const __m128i bytes = _mm_packus_epi16(_mm_srai_epi16(value, 5), _mm_srai_epi16(next, 5));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * y), bytes);
                // `next` is already one row ahead, so a single further step completes the advance
                // of two.
                value = _mm_add_epi16(next, step);
            }
            return;
        }
        for (int y = 0; y < kRows; ++y) {
            __m128i row;
            if (kSlot == 1) {
                row = _mm_set1_epi8(static_cast<char>(e[8 + y]));
            } else if (kSlot == 2) {
                row = Load64(e);
            } else {
                // Both DC values of a row come from the 4x4 blocks that start at x = 0 and x = 4.
                // Interleaving 32-bit units puts four bytes of each into the low half, which is
                // all the store below writes.
                const int yO = y & ~3;
                row = _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(ChromaDcValue(kSlot, e, 0, yO))),
                                         _mm_set1_epi8(static_cast<char>(ChromaDcValue(kSlot, e, 4, yO))));
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * y), row);
        }
    }

    template <int kRows, int kSlot>
    static void ChromaPredict(uint8_t* prediction, const uint8_t* edgeCb, const uint8_t* edgeCr) {
        ChromaComponent<kRows, kSlot>(prediction, edgeCb);
        // The second component follows directly, 64 bytes on for eight rows and 128 for sixteen.
        ChromaComponent<kRows, kSlot>(prediction + 8 * kRows, edgeCr);
    }
};

}  // namespace
