// The vector luma 8x8 transforms and quantisation shared by the SSE2 and SSSE3 builds, which differ
// only in the lane absolute value (`Abs`). Four 32-bit lanes per vector: the column pass on row
// vectors, a transpose, the row pass on the transposed vectors. Local to each including file.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "kernels/transform_kernels.h"

namespace {


// The forward one-dimensional transform across eight vectors, lane by lane.
void Forward8(__m128i* x) {
    const __m128i a0 = _mm_add_epi32(x[0], x[7]), a1 = _mm_add_epi32(x[1], x[6]), a2 = _mm_add_epi32(x[2], x[5]),
                  a3 = _mm_add_epi32(x[3], x[4]);
    const __m128i a4 = _mm_sub_epi32(x[0], x[7]), a5 = _mm_sub_epi32(x[1], x[6]), a6 = _mm_sub_epi32(x[2], x[5]),
                  a7 = _mm_sub_epi32(x[3], x[4]);
    const __m128i b0 = _mm_add_epi32(a0, a3), b1 = _mm_add_epi32(a1, a2), b2 = _mm_sub_epi32(a0, a3),
                  b3 = _mm_sub_epi32(a1, a2);
    const __m128i b4 = _mm_add_epi32(_mm_add_epi32(a5, a6), _mm_add_epi32(_mm_srai_epi32(a4, 1), a4));
    const __m128i b5 = _mm_sub_epi32(_mm_sub_epi32(a4, a7), _mm_add_epi32(_mm_srai_epi32(a6, 1), a6));
    const __m128i b6 = _mm_sub_epi32(_mm_add_epi32(a4, a7), _mm_add_epi32(_mm_srai_epi32(a5, 1), a5));
    const __m128i b7 = _mm_add_epi32(_mm_sub_epi32(a5, a6), _mm_add_epi32(_mm_srai_epi32(a7, 1), a7));
    x[0] = _mm_add_epi32(b0, b1);
    x[4] = _mm_sub_epi32(b0, b1);
    x[2] = _mm_add_epi32(b2, _mm_srai_epi32(b3, 1));
    x[6] = _mm_sub_epi32(_mm_srai_epi32(b2, 1), b3);
    x[1] = _mm_add_epi32(b4, _mm_srai_epi32(b7, 2));
    x[3] = _mm_add_epi32(b5, _mm_srai_epi32(b6, 2));
    x[5] = _mm_sub_epi32(b6, _mm_srai_epi32(b5, 2));
    x[7] = _mm_sub_epi32(_mm_srai_epi32(b4, 2), b7);
}

void Inverse8(__m128i* d) {
    const __m128i e0 = _mm_add_epi32(d[0], d[4]), e2 = _mm_sub_epi32(d[0], d[4]);
    const __m128i e1 = _mm_sub_epi32(_mm_sub_epi32(d[5], d[3]), _mm_add_epi32(d[7], _mm_srai_epi32(d[7], 1)));
    const __m128i e3 = _mm_sub_epi32(_mm_add_epi32(d[1], d[7]), _mm_add_epi32(d[3], _mm_srai_epi32(d[3], 1)));
    const __m128i e4 = _mm_sub_epi32(_mm_srai_epi32(d[2], 1), d[6]);
    const __m128i e5 = _mm_add_epi32(_mm_sub_epi32(d[7], d[1]), _mm_add_epi32(d[5], _mm_srai_epi32(d[5], 1)));
    const __m128i e6 = _mm_add_epi32(d[2], _mm_srai_epi32(d[6], 1));
    const __m128i e7 = _mm_add_epi32(_mm_add_epi32(d[3], d[5]), _mm_add_epi32(d[1], _mm_srai_epi32(d[1], 1)));
    const __m128i f0 = _mm_add_epi32(e0, e6), f1 = _mm_add_epi32(e1, _mm_srai_epi32(e7, 2)), f2 = _mm_add_epi32(e2, e4),
                  f3 = _mm_add_epi32(e3, _mm_srai_epi32(e5, 2)), f4 = _mm_sub_epi32(e2, e4),
                  f5 = _mm_sub_epi32(_mm_srai_epi32(e3, 2), e5), f6 = _mm_sub_epi32(e0, e6),
                  f7 = _mm_sub_epi32(e7, _mm_srai_epi32(e1, 2));
    d[0] = _mm_add_epi32(f0, f7);
    d[1] = _mm_add_epi32(f2, f5);
    d[2] = _mm_add_epi32(f4, f3);
    d[3] = _mm_add_epi32(f6, f1);
    d[4] = _mm_sub_epi32(f6, f1);
    d[5] = _mm_sub_epi32(f4, f3);
    d[6] = _mm_sub_epi32(f2, f5);
    d[7] = _mm_sub_epi32(f0, f7);
}

inline void Transpose4(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    r0 = _mm_unpacklo_epi64(t0, t1);
    r1 = _mm_unpackhi_epi64(t0, t1);
    r2 = _mm_unpacklo_epi64(t2, t3);
    r3 = _mm_unpackhi_epi64(t2, t3);
}

// in[i][h] = lanes 4h..4h+3 of line i; out[j][g] = lanes 4g..4g+3 of line j of the transpose.
void Transpose8(const __m128i in[8][2], __m128i out[8][2]) {
    for (int g = 0; g < 2; ++g) {
        for (int h = 0; h < 2; ++h) {
            __m128i r0 = in[4 * g][h], r1 = in[4 * g + 1][h], r2 = in[4 * g + 2][h], r3 = in[4 * g + 3][h];
            Transpose4(r0, r1, r2, r3);
            out[4 * h][g] = r0;
            out[4 * h + 1][g] = r1;
            out[4 * h + 2][g] = r2;
            out[4 * h + 3][g] = r3;
        }
    }
}

// Low 32 bits of the lane products (SSE2 has no 32-bit multiply-low).
inline __m128i MulLo32(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// (|c| * q + o) >> shift per lane, from 64-bit products; |c| * q + o stays below 2^32 for the
// coefficients of 10-bit residuals, and the result below 2^16.
inline __m128i ScaledMagnitude(__m128i magnitude, __m128i q, __m128i o, __m128i shift) {
    const __m128i low32 = _mm_set_epi32(0, -1, 0, -1);
    const __m128i even = _mm_srl_epi64(_mm_add_epi64(_mm_mul_epu32(magnitude, q), _mm_and_si128(o, low32)), shift);
    const __m128i odd = _mm_srl_epi64(
        _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(magnitude, 32), _mm_srli_epi64(q, 32)), _mm_srli_epi64(o, 32)), shift);
    return _mm_or_si128(_mm_and_si128(even, low32), _mm_slli_epi64(odd, 32));
}


template <__m128i (*Abs)(__m128i)>
void QuantDequant8x8(int32_t* coefficients, int16_t* levels, int32_t per, const int32_t* matrix,
                     const int32_t* offsets) {
    const __m128i shift = _mm_cvtsi32_si128(per + 16);
    const __m128i limit = _mm_set1_epi32(32767);
    for (int k = 0; k < 64; k += 8) {
        __m128i signed_levels[2];
        for (int half = 0; half < 2; ++half) {
            const int at = k + 4 * half;
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + at));
            const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(matrix + at));
            const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + at));
            const __m128i sign = _mm_srai_epi32(c, 31);
            __m128i l = ScaledMagnitude(Abs(c), q, o, shift);
            const __m128i over = _mm_cmpgt_epi32(l, limit);
            l = _mm_or_si128(_mm_andnot_si128(over, l), _mm_and_si128(over, limit));
            l = _mm_sub_epi32(_mm_xor_si128(l, sign), sign);
            signed_levels[half] = l;
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(matrix + 64 + at));
            __m128i product = MulLo32(l, d);
            if (per >= 6) {
                product = _mm_sll_epi32(product, _mm_cvtsi32_si128(per - 6));
            } else {
                product = _mm_sra_epi32(_mm_add_epi32(product, _mm_set1_epi32(1 << (5 - per))), _mm_cvtsi32_si128(6 - per));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + at), product);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + k), _mm_packs_epi32(signed_levels[0], signed_levels[1]));
    }
}

inline void SubDct8x8(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction) {
    const __m128i zero = _mm_setzero_si128();
    __m128i rows[8][2];
    for (int i = 0; i < 8; ++i) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * i));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prediction + 32 * i));
        rows[i][0] = _mm_sub_epi32(_mm_unpacklo_epi16(s, zero), _mm_unpacklo_epi16(p, zero));
        rows[i][1] = _mm_sub_epi32(_mm_unpackhi_epi16(s, zero), _mm_unpackhi_epi16(p, zero));
    }
    for (int h = 0; h < 2; ++h) {
        __m128i column[8];
        for (int i = 0; i < 8; ++i) column[i] = rows[i][h];
        Forward8(column);  // vertical frequencies, lanes = columns
        for (int i = 0; i < 8; ++i) rows[i][h] = column[i];
    }
    __m128i byColumn[8][2];
    Transpose8(rows, byColumn);  // byColumn[u][g]: lanes v
    for (int g = 0; g < 2; ++g) {
        __m128i line[8];
        for (int u = 0; u < 8; ++u) line[u] = byColumn[u][g];
        Forward8(line);  // horizontal frequencies
        for (int u = 0; u < 8; ++u) _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + 8 * u + 4 * g), line[u]);
    }
}

inline void AddIdct8x8(uint16_t* block, const int32_t* coefficients) {
    __m128i byFrequency[8][2];  // [u][g]: lanes v (rows)
    for (int u = 0; u < 8; ++u)
        for (int g = 0; g < 2; ++g)
            byFrequency[u][g] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * u + 4 * g));
    // Rows first: the transform over u, lane by lane (lanes are rows).
    for (int g = 0; g < 2; ++g) {
        __m128i line[8];
        for (int u = 0; u < 8; ++u) line[u] = byFrequency[u][g];
        Inverse8(line);
        for (int x = 0; x < 8; ++x) byFrequency[x][g] = line[x];
    }
    __m128i rows[8][2];
    Transpose8(byFrequency, rows);  // rows[v][h]: lanes x
    for (int h = 0; h < 2; ++h) {
        __m128i line[8];
        for (int v = 0; v < 8; ++v) line[v] = rows[v][h];
        Inverse8(line);
        for (int y = 0; y < 8; ++y) rows[y][h] = line[y];
    }
    const __m128i round = _mm_set1_epi32(32), zero = _mm_setzero_si128(), max = _mm_set1_epi16(1023);
    for (int y = 0; y < 8; ++y) {
        uint16_t* out = block + 32 * y;
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        const __m128i lo = _mm_add_epi32(_mm_unpacklo_epi16(p, zero), _mm_srai_epi32(_mm_add_epi32(rows[y][0], round), 6));
        const __m128i hi = _mm_add_epi32(_mm_unpackhi_epi16(p, zero), _mm_srai_epi32(_mm_add_epi32(rows[y][1], round), 6));
        // Signed saturation to 16 bits, then 0..1023.
        const __m128i packed = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), zero), max);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
    }
}

}  // namespace
