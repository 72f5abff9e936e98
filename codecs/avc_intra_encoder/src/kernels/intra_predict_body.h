// The vector intra predictors shared by the SSE2 and SSSE3 builds, which differ only in how two
// neighbouring vectors of the reference line are joined (`Ops::Align`: palignr, or byte shifts
// and OR) and how eight lanes are reversed (`Ops::Reverse`: pshufb, or word shuffles).
//
// Luma: the 33-entry reference line sits in five vectors of eight 16-bit lanes (the fifth holds
// only entry 32). The diagonal modes compute the 3-tap and 2-tap sequences over the line once and
// build every row by joining two vectors of a sequence at the row's offset; each row is one store
// of eight 16-bit samples (coding pass) or eight bytes packed with unsigned saturation (analysis
// pass). The line must repeat its end entries (5 to 7 equal, 32 equal to 31), as the filtering
// lays it out. Chroma: one broadcast, copy or 32-bit plane sum per row; the same instructions in
// both builds. Local to each including file.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "kernels/intra_predict_kernels.h"

namespace {

// Coding-pass rows: eight 16-bit samples, rows 32 samples apart.
struct Rows16 {
    using Sample = uint16_t;
    static constexpr int kMid = 512;
    static void Store(uint16_t* block, int y, __m128i row) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 32 * y), row);
    }
};

// Analysis-pass rows: eight bytes, rows 16 bytes apart.
struct Rows8 {
    using Sample = uint8_t;
    static constexpr int kMid = 128;
    static void Store(uint8_t* block, int y, __m128i row) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(block + 16 * y), _mm_packus_epi16(row, row));
    }
};

inline __m128i Tap3(__m128i a, __m128i b, __m128i c) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, c), _mm_add_epi16(_mm_add_epi16(b, b), _mm_set1_epi16(2))), 2);
}

// Sum of the eight 16-bit lanes (values up to 8 x 1023).
inline int SumLanes(__m128i v) {
    __m128i s = _mm_madd_epi16(v, _mm_set1_epi16(1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

template <class Ops, class Out>
struct LumaVector {
    using T = typename Out::Sample;

    struct Line {
        __m128i v[5];
        explicit Line(const uint16_t* e) {
            for (int j = 0; j < 4; ++j) v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 8 * j));
            v[4] = _mm_cvtsi32_si128(e[32]);
        }
        // Entries k..k+7.
        template <int k>
        __m128i Window() const {
            if constexpr (k % 8 == 0) {
                return v[k / 8];
            } else {
                return Ops::template Align<k % 8>(v[k / 8 + 1], v[k / 8]);
            }
        }
        // 3-tap values centred on entries k..k+7; 2-tap values of entries k and k + 1, for k..k+7.
        template <int k>
        __m128i Tap3At() const {
            return Tap3(Window<k - 1>(), Window<k>(), Window<k + 1>());
        }
        template <int k>
        __m128i Tap2At() const {
            return _mm_avg_epu16(Window<k>(), Window<k + 1>());
        }
    };

    template <int n>
    static __m128i Join(__m128i hi, __m128i lo) {
        if constexpr (n == 0) {
            return lo;
        } else {
            return Ops::template Align<n>(hi, lo);
        }
    }

    static void Fill(T* b, __m128i row) {
        for (int y = 0; y < 8; ++y) Out::Store(b, y, row);
    }

    static void V(T* b, const uint16_t* e) { Fill(b, Line(e).v[2]); }
    static void H(T* b, const uint16_t* e) {
        for (int y = 0; y < 8; ++y) Out::Store(b, y, _mm_set1_epi16(static_cast<int16_t>(e[14 - y])));
    }
    static void Dc(T* b, const uint16_t* e) {
        const Line l(e);
        Fill(b, _mm_set1_epi16(static_cast<int16_t>((SumLanes(l.v[2]) + SumLanes(l.template Window<7>()) + 8) >> 4)));
    }
    static void DcTop(T* b, const uint16_t* e) {
        Fill(b, _mm_set1_epi16(static_cast<int16_t>((SumLanes(Line(e).v[2]) + 4) >> 3)));
    }
    static void DcLeft(T* b, const uint16_t* e) {
        Fill(b, _mm_set1_epi16(static_cast<int16_t>((SumLanes(Line(e).template Window<7>()) + 4) >> 3)));
    }
    static void DcMid(T* b, const uint16_t*) { Fill(b, _mm_set1_epi16(Out::kMid)); }

    // Row y: 3-tap values 17 + y .. 24 + y (the last one meets the repeated entry 32).
    static void Ddl(T* b, const uint16_t* e) {
        const Line l(e);
        const __m128i a = l.template Tap3At<17>(), c = l.template Tap3At<25>();
        Out::Store(b, 0, a);
        Out::Store(b, 1, Join<1>(c, a));
        Out::Store(b, 2, Join<2>(c, a));
        Out::Store(b, 3, Join<3>(c, a));
        Out::Store(b, 4, Join<4>(c, a));
        Out::Store(b, 5, Join<5>(c, a));
        Out::Store(b, 6, Join<6>(c, a));
        Out::Store(b, 7, Join<7>(c, a));
    }

    // Sample [x, y] is the 3-tap value at entry 15 + x - y.
    static void Ddr(T* b, const uint16_t* e) {
        const Line l(e);
        const __m128i a = l.template Tap3At<8>(), c = l.template Tap3At<16>();
        Out::Store(b, 0, Join<7>(c, a));
        Out::Store(b, 1, Join<6>(c, a));
        Out::Store(b, 2, Join<5>(c, a));
        Out::Store(b, 3, Join<4>(c, a));
        Out::Store(b, 4, Join<3>(c, a));
        Out::Store(b, 5, Join<2>(c, a));
        Out::Store(b, 6, Join<1>(c, a));
        Out::Store(b, 7, a);
    }

    // Rows 0 and 1 are the 2-tap and 3-tap values from entry 15; every later row is the row two
    // above moved one sample right, with the next 3-tap value of the left column (entries 14, 13,
    // ..., 9) entering at its start.
    static void Vr(T* b, const uint16_t* e) {
        const Line l(e);
        const __m128i left = l.template Tap3At<8>();
        __m128i r[8];
        r[0] = l.template Tap2At<15>();
        r[1] = l.template Tap3At<15>();
        r[2] = Join<7>(r[0], _mm_slli_si128(left, 2));
        r[3] = Join<7>(r[1], _mm_slli_si128(left, 4));
        r[4] = Join<7>(r[2], _mm_slli_si128(left, 6));
        r[5] = Join<7>(r[3], _mm_slli_si128(left, 8));
        r[6] = Join<7>(r[4], _mm_slli_si128(left, 10));
        r[7] = Join<7>(r[5], _mm_slli_si128(left, 12));
        for (int y = 0; y < 8; ++y) Out::Store(b, y, r[y]);
    }

    // The sequence (2-tap 7, 3-tap 8, 2-tap 8, 3-tap 9, ..., 2-tap 14, 3-tap 15, 3-tap 16, ...);
    // row y starts at its element 14 - 2y.
    static void Hd(T* b, const uint16_t* e) {
        const Line l(e);
        const __m128i two = l.template Tap2At<7>(), three = l.template Tap3At<8>();
        const __m128i s0 = _mm_unpacklo_epi16(two, three), s1 = _mm_unpackhi_epi16(two, three);
        const __m128i s2 = l.template Tap3At<16>();
        Out::Store(b, 0, Join<6>(s2, s1));
        Out::Store(b, 1, Join<4>(s2, s1));
        Out::Store(b, 2, Join<2>(s2, s1));
        Out::Store(b, 3, s1);
        Out::Store(b, 4, Join<6>(s1, s0));
        Out::Store(b, 5, Join<4>(s1, s0));
        Out::Store(b, 6, Join<2>(s1, s0));
        Out::Store(b, 7, s0);
    }

    // Even rows 2-tap values from entry 16 + y / 2, odd rows 3-tap values from 17 + y / 2.
    static void Vl(T* b, const uint16_t* e) {
        const Line l(e);
        const __m128i a2 = l.template Tap2At<16>(), c2 = l.template Tap2At<24>();
        const __m128i a3 = l.template Tap3At<17>(), c3 = l.template Tap3At<25>();
        Out::Store(b, 0, a2);
        Out::Store(b, 1, a3);
        Out::Store(b, 2, Join<1>(c2, a2));
        Out::Store(b, 3, Join<1>(c3, a3));
        Out::Store(b, 4, Join<2>(c2, a2));
        Out::Store(b, 5, Join<2>(c3, a3));
        Out::Store(b, 6, Join<3>(c2, a2));
        Out::Store(b, 7, Join<3>(c3, a3));
    }

    // The sequence (2-tap 13, 3-tap 13, 2-tap 12, 3-tap 12, ..., 2-tap 6, 3-tap 6) and then entry 7
    // repeated; with entries 5 to 7 equal its values from position 13 on are the standard's end
    // cases. Row y starts at position 2y.
    static void Hu(T* b, const uint16_t* e) {
        const Line l(e);
        const __m128i two = Ops::Reverse(l.template Tap2At<6>()), three = Ops::Reverse(l.template Tap3At<6>());
        const __m128i s0 = _mm_unpacklo_epi16(two, three), s1 = _mm_unpackhi_epi16(two, three);
        const __m128i s2 = _mm_set1_epi16(static_cast<int16_t>(e[7]));
        Out::Store(b, 0, s0);
        Out::Store(b, 1, Join<2>(s1, s0));
        Out::Store(b, 2, Join<4>(s1, s0));
        Out::Store(b, 3, Join<6>(s1, s0));
        Out::Store(b, 4, s1);
        Out::Store(b, 5, Join<2>(s2, s1));
        Out::Store(b, 6, Join<4>(s2, s1));
        Out::Store(b, 7, Join<6>(s2, s1));
    }
};

// The reference filtering of the coding pass's luma entry, eight lanes at a time: the row above,
// the top-right row and the left column each in one vector.
template <class Ops>
void FilterLumaEdgeVector(const uint16_t* block, int32_t flags, uint16_t* edge) {
    const uint16_t* above = block - 32;
    const int corner = above[-1];
    __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above));
    __m128i topRight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 8));
    if ((flags & kLumaAbove) && !(flags & kLumaTopRight)) topRight = _mm_set1_epi16(static_cast<int16_t>(above[7]));
    const uint16_t* l = block - 1;
    const __m128i left = _mm_setr_epi16(static_cast<int16_t>(l[0]), static_cast<int16_t>(l[32]), static_cast<int16_t>(l[64]),
                                         static_cast<int16_t>(l[96]), static_cast<int16_t>(l[128]),
                                         static_cast<int16_t>(l[160]), static_cast<int16_t>(l[192]),
                                         static_cast<int16_t>(l[224]));
    const bool noCorner = !(flags & kLumaTopLeft);
    // The sample before the first one of each line: the corner, or the first sample itself where
    // the line is present and the corner is not.
    const int beforeTop = (flags & kLumaAbove) && noCorner ? above[0] : corner;
    const int beforeLeft = (flags & kLumaLeft) && noCorner ? block[-1] : corner;
    const __m128i lastTop = _mm_set1_epi16(static_cast<int16_t>(_mm_extract_epi16(topRight, 7)));
    const __m128i lastLeft = _mm_set1_epi16(static_cast<int16_t>(block[32 * 7 - 1]));
    const __m128i filteredTop = Tap3(_mm_insert_epi16(_mm_slli_si128(top, 2), beforeTop, 0), top,
                                     Ops::template Align<1>(topRight, top));
    const __m128i filteredTopRight = Tap3(Ops::template Align<7>(topRight, top), topRight,
                                          Ops::template Align<1>(lastTop, topRight));
    const __m128i filteredLeft = Tap3(_mm_insert_epi16(_mm_slli_si128(left, 2), beforeLeft, 0), left,
                                      Ops::template Align<1>(lastLeft, left));
    // Entries 7..14 hold p'[-1,7..0]; 5 and 6 repeat p'[-1,7].
    _mm_storeu_si128(reinterpret_cast<__m128i*>(edge + 7), Ops::Reverse(filteredLeft));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(edge + 16), filteredTop);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(edge + 24), filteredTopRight);
    for (int k = 0; k < 5; ++k) edge[k] = 0;
    edge[5] = edge[6] = edge[7];
    edge[15] = static_cast<uint16_t>((above[0] + 2 * corner + block[-1] + 2) >> 2);
    edge[32] = edge[31];
}

// Chroma, one component of H rows of eight samples.
template <int H>
struct ChromaVector {
    static void Fill4x4(uint16_t* d, int yo, int leftValue, int rightValue) {
        const __m128i row = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(leftValue)),
                                               _mm_set1_epi16(static_cast<int16_t>(rightValue)));
        for (int y = 0; y < 4; ++y) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * (yo + y)), row);
    }

    // Sums of four neighbours: lanes 0 and 2 of the result hold entries 0..3 and 4..7.
    static __m128i Quads(__m128i v) {
        const __m128i pairs = _mm_madd_epi16(v, _mm_set1_epi16(1));
        return _mm_add_epi32(pairs, _mm_srli_epi64(pairs, 32));
    }

    template <int Slot>
    static void Dc(uint16_t* d, const uint16_t* e) {
        const __m128i top = Quads(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e)));
        const int st0 = _mm_cvtsi128_si32(top), st4 = _mm_cvtsi128_si32(_mm_srli_si128(top, 8));
        for (int yo = 0; yo < H; yo += 8) {
            const __m128i left = Quads(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 8 + yo)));
            for (int half = 0; half < 2; ++half) {
                const int y = yo + 4 * half;
                const int sl = _mm_cvtsi128_si32(half ? _mm_srli_si128(left, 8) : left);
                int lv, rv;
                if constexpr (Slot == 0) {
                    lv = y == 0 ? (st0 + sl + 4) >> 3 : (sl + 2) >> 2;
                    rv = y == 0 ? (st4 + 2) >> 2 : (st4 + sl + 4) >> 3;
                } else if constexpr (Slot == 4) {
                    lv = (st0 + 2) >> 2;
                    rv = (st4 + 2) >> 2;
                } else if constexpr (Slot == 5) {
                    lv = rv = (sl + 2) >> 2;
                } else {
                    lv = rv = 512;
                }
                Fill4x4(d, y, lv, rv);
            }
        }
    }

    static void Horizontal(uint16_t* d, const uint16_t* e) {
        for (int y = 0; y < H; ++y)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * y), _mm_set1_epi16(static_cast<int16_t>(e[8 + y])));
    }

    static void Vertical(uint16_t* d, const uint16_t* e) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e));
        for (int y = 0; y < H; ++y) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * y), row);
    }

    // First row's sums in 32-bit lanes, c added per row, >> 5, signed pack, 0..1023.
    static void Plane(uint16_t* d, const uint16_t* e) {
        constexpr int yCF = H == 16 ? 4 : 0;
        const ChromaPlane plane = ChromaPlaneOf(e, H);
        const int b = plane.b, c = plane.c;
        const int start = plane.a - 3 * b - (3 + yCF) * c + 16;
        __m128i lo = _mm_add_epi32(_mm_set1_epi32(start), _mm_set_epi32(3 * b, 2 * b, b, 0));
        __m128i hi = _mm_add_epi32(lo, _mm_set1_epi32(4 * b));
        const __m128i step = _mm_set1_epi32(c), zero = _mm_setzero_si128(), max = _mm_set1_epi16(1023);
        for (int y = 0; y < H; ++y) {
            const __m128i row = _mm_packs_epi32(_mm_srai_epi32(lo, 5), _mm_srai_epi32(hi, 5));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * y), _mm_min_epi16(_mm_max_epi16(row, zero), max));
            lo = _mm_add_epi32(lo, step);
            hi = _mm_add_epi32(hi, step);
        }
    }

    template <int Slot>
    static void Component(uint16_t* d, const uint16_t* e) {
        if constexpr (Slot == 1) {
            Horizontal(d, e);
        } else if constexpr (Slot == 2) {
            Vertical(d, e);
        } else if constexpr (Slot == 3) {
            Plane(d, e);
        } else {
            Dc<Slot>(d, e);
        }
    }

    template <int Slot>
    static void Predict(uint16_t* destination, const uint16_t* edgeCb, const uint16_t* edgeCr) {
        Component<Slot>(destination, edgeCb);
        Component<Slot>(destination + 8 * H, edgeCr);
    }
};

}  // namespace
