// The vector transforms and quantisation shared by the SSE2 and SSSE3 builds, which differ only in
// the lane absolute values (`Ops::Abs16`, `Ops::Abs32`: pabsw/pabsd or their sign-mask forms). The
// coding pass works in four 32-bit lanes, the analysis pass's 8x8 transform in eight 16-bit lanes:
// the column pass on row vectors, a transpose, the row pass on the transposed vectors, which leaves
// one vector per horizontal frequency, as the coefficient layout stores them. Local to each
// including file.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "kernels/transform_kernels.h"
#include "kernels/transpose.h"

namespace {


struct Lanes32 {
    static __m128i Add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    template <int n>
    static __m128i Sra(__m128i a) { return _mm_srai_epi32(a, n); }
};
struct Lanes16 {
    static __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
    template <int n>
    static __m128i Sra(__m128i a) { return _mm_srai_epi16(a, n); }
};

// The forward one-dimensional transform across eight vectors, lane by lane.
template <class L>
void Forward8(__m128i* x) {
    const __m128i a0 = L::Add(x[0], x[7]), a1 = L::Add(x[1], x[6]), a2 = L::Add(x[2], x[5]), a3 = L::Add(x[3], x[4]);
    const __m128i a4 = L::Sub(x[0], x[7]), a5 = L::Sub(x[1], x[6]), a6 = L::Sub(x[2], x[5]), a7 = L::Sub(x[3], x[4]);
    const __m128i b0 = L::Add(a0, a3), b1 = L::Add(a1, a2), b2 = L::Sub(a0, a3), b3 = L::Sub(a1, a2);
    const __m128i b4 = L::Add(L::Add(a5, a6), L::Add(L::template Sra<1>(a4), a4));
    const __m128i b5 = L::Sub(L::Sub(a4, a7), L::Add(L::template Sra<1>(a6), a6));
    const __m128i b6 = L::Sub(L::Add(a4, a7), L::Add(L::template Sra<1>(a5), a5));
    const __m128i b7 = L::Add(L::Sub(a5, a6), L::Add(L::template Sra<1>(a7), a7));
    x[0] = L::Add(b0, b1);
    x[4] = L::Sub(b0, b1);
    x[2] = L::Add(b2, L::template Sra<1>(b3));
    x[6] = L::Sub(L::template Sra<1>(b2), b3);
    x[1] = L::Add(b4, L::template Sra<2>(b7));
    x[3] = L::Add(b5, L::template Sra<2>(b6));
    x[5] = L::Sub(b6, L::template Sra<2>(b5));
    x[7] = L::Sub(L::template Sra<2>(b4), b7);
}

// The forward and inverse 4x4 core transforms across four vectors, lane by lane (32-bit).
void Forward4(__m128i* x) {
    const __m128i s03 = _mm_add_epi32(x[0], x[3]), d03 = _mm_sub_epi32(x[0], x[3]);
    const __m128i s12 = _mm_add_epi32(x[1], x[2]), d12 = _mm_sub_epi32(x[1], x[2]);
    x[0] = _mm_add_epi32(s03, s12);
    x[1] = _mm_add_epi32(_mm_add_epi32(d03, d03), d12);
    x[2] = _mm_sub_epi32(s03, s12);
    x[3] = _mm_sub_epi32(d03, _mm_add_epi32(d12, d12));
}

void Inverse4(__m128i* d) {
    const __m128i e0 = _mm_add_epi32(d[0], d[2]), e1 = _mm_sub_epi32(d[0], d[2]);
    const __m128i e2 = _mm_sub_epi32(_mm_srai_epi32(d[1], 1), d[3]), e3 = _mm_add_epi32(d[1], _mm_srai_epi32(d[3], 1));
    d[0] = _mm_add_epi32(e0, e3);
    d[1] = _mm_add_epi32(e1, e2);
    d[2] = _mm_sub_epi32(e1, e2);
    d[3] = _mm_sub_epi32(e0, e3);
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


// Dequantisation of 32-bit levels: (l·D) << (per - bias) or (l·D + 2^(bias - 1 - per)) >> (bias - per).
inline __m128i DequantiseProduct(__m128i product, int32_t per, int32_t bias) {
    if (per >= bias) return _mm_sll_epi32(product, _mm_cvtsi32_si128(per - bias));
    return _mm_sra_epi32(_mm_add_epi32(product, _mm_set1_epi32(1 << (bias - 1 - per))), _mm_cvtsi32_si128(bias - per));
}
inline __m128i Dequantise(__m128i level, __m128i factor, int32_t per, int32_t bias) {
    return DequantiseProduct(MulLo32(level, factor), per, bias);
}

// Signed levels of 32-bit coefficients: (|c|·q + o) >> shift, at most 32767, with the sign of c.
template <class Ops>
inline __m128i Quantise32(__m128i c, __m128i q, __m128i o, __m128i shift) {
    const __m128i limit = _mm_set1_epi32(32767);
    const __m128i sign = _mm_srai_epi32(c, 31);
    __m128i l = ScaledMagnitude(Ops::Abs32(c), q, o, shift);
    const __m128i over = _mm_cmpgt_epi32(l, limit);
    l = _mm_or_si128(_mm_andnot_si128(over, l), _mm_and_si128(over, limit));
    return _mm_sub_epi32(_mm_xor_si128(l, sign), sign);
}

// Quantisation and dequantisation of `count` coefficients (a multiple of 8) with one row of
// factors, offsets and dequantisation factors per `period` entries, eight coefficients at a time in
// 16 x 16 -> 32-bit multiplies: |c| (at most 65535, as 10-bit residuals give) is split into its
// half, at most 32767, and its lowest bit, so |c|·Q = 2·(|c| >> 1)·Q + (|c| & 1)·Q; with Q below
// 32768 and the offset, the sum stays below 2^32 and is shifted unsigned. Dequantisation factors
// are below 32768, so l·D is one signed 16 x 16 -> 32-bit product.
template <class Ops>
void QuantDequant(int32_t* coefficients, int16_t* levels, int count, int period, int32_t per, int32_t quantShift,
                  int32_t bias, const int32_t* factors, const int32_t* dequant, const int32_t* offsets) {
    const __m128i shift = _mm_cvtsi32_si128(quantShift), zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
    for (int k = 0; k < count; k += 8) {
        const int row = k % period;
        auto load = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i c0 = load(coefficients + k), c1 = load(coefficients + k + 4);
        const __m128i a0 = Ops::Abs32(c0), a1 = Ops::Abs32(c1);
        const __m128i half = _mm_packs_epi32(_mm_srli_epi32(a0, 1), _mm_srli_epi32(a1, 1));
        const __m128i lowBit = _mm_packs_epi32(_mm_and_si128(a0, one), _mm_and_si128(a1, one));
        const __m128i q = _mm_packs_epi32(load(factors + row), load(factors + row + 4));
        const __m128i productLow = _mm_mullo_epi16(half, q), productHigh = _mm_mulhi_epu16(half, q);
        const __m128i odd = _mm_and_si128(q, _mm_sub_epi16(zero, lowBit));  // Q where |c| is odd
        __m128i sum0 = _mm_unpacklo_epi16(productLow, productHigh), sum1 = _mm_unpackhi_epi16(productLow, productHigh);
        sum0 = _mm_add_epi32(_mm_add_epi32(sum0, sum0), _mm_add_epi32(_mm_unpacklo_epi16(odd, zero), load(offsets + row)));
        sum1 = _mm_add_epi32(_mm_add_epi32(sum1, sum1), _mm_add_epi32(_mm_unpackhi_epi16(odd, zero), load(offsets + row + 4)));
        // Shifts of 15 and more leave at most 17 bits; the signed pack stops them at 32767.
        const __m128i magnitude = _mm_packs_epi32(_mm_srl_epi32(sum0, shift), _mm_srl_epi32(sum1, shift));
        const __m128i sign = _mm_packs_epi32(_mm_srai_epi32(c0, 31), _mm_srai_epi32(c1, 31));
        const __m128i level = _mm_sub_epi16(_mm_xor_si128(magnitude, sign), sign);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + k), level);
        const __m128i d = _mm_packs_epi32(load(dequant + row), load(dequant + row + 4));
        const __m128i dLow = _mm_mullo_epi16(level, d), dHigh = _mm_mulhi_epi16(level, d);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + k),
                         DequantiseProduct(_mm_unpacklo_epi16(dLow, dHigh), per, bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + k + 4),
                         DequantiseProduct(_mm_unpackhi_epi16(dLow, dHigh), per, bias));
    }
}

template <class Ops>
void QuantDequant8x8(int32_t* coefficients, int16_t* levels, int32_t per, const int32_t* matrix,
                     const int32_t* offsets) {
    QuantDequant<Ops>(coefficients, levels, 64, 64, per, per + 16, 6, matrix, matrix + 64, offsets);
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
        Forward8<Lanes32>(column);  // vertical frequencies, lanes = columns
        for (int i = 0; i < 8; ++i) rows[i][h] = column[i];
    }
    __m128i byColumn[8][2];
    Transpose8(rows, byColumn);  // byColumn[u][g]: lanes v
    for (int g = 0; g < 2; ++g) {
        __m128i line[8];
        for (int u = 0; u < 8; ++u) line[u] = byColumn[u][g];
        Forward8<Lanes32>(line);  // horizontal frequencies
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


inline __m128i LoadBytes8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Analysis pass, 8x8: residuals of 8-bit samples never leave 16 bits, in either pass.
inline void Pass1SubDct8x8(int16_t* levels, const uint8_t* source, const uint8_t* prediction) {
    for (int b = 0; b < 4; ++b) {
        const int y0 = 8 * (b / 2), x0 = 8 * (b % 2);
        __m128i r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = _mm_sub_epi16(LoadBytes8(source + 32 * (y0 + i) + x0), LoadBytes8(prediction + 16 * (y0 + i) + x0));
        Forward8<Lanes16>(r);  // lanes = columns, vectors = vertical frequencies
        Transpose8x8Words(r);
        Forward8<Lanes16>(r);  // vectors = horizontal frequencies, lanes = vertical
        for (int u = 0; u < 8; ++u) _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + 64 * b + 8 * u), r[u]);
    }
}

// Eight 16-bit levels (|c|·q + rounding) >> shift with the sign of c (0 taken as positive):
// 16 x 16 -> 32-bit products of |c| <= 32768 and q < 32768; `rounding` as two vectors of four.
template <class Ops>
inline __m128i Quantise16(__m128i c, __m128i q, __m128i roundingLo, __m128i roundingHi, __m128i shift) {
    const __m128i magnitude = Ops::Abs16(c);
    const __m128i low = _mm_mullo_epi16(magnitude, q), high = _mm_mulhi_epu16(magnitude, q);
    const __m128i lo = _mm_srl_epi32(_mm_add_epi32(_mm_unpacklo_epi16(low, high), roundingLo), shift);
    const __m128i hi = _mm_srl_epi32(_mm_add_epi32(_mm_unpackhi_epi16(low, high), roundingHi), shift);
    const __m128i sign = _mm_srai_epi16(c, 15);
    return _mm_sub_epi16(_mm_xor_si128(_mm_packs_epi32(lo, hi), sign), sign);
}

inline __m128i PackFactors(const int32_t* factors) {
    return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(factors)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(factors + 4)));
}

inline __m128i Rounding(const int32_t* offsets, int scale) {
    return _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets)), scale);
}

// `count` levels in place, factors and offsets repeating every `period` entries.
template <class Ops>
void Pass1Quant(int16_t* levels, int count, int period, int32_t quantShift, const int32_t* factors,
                const int32_t* offsets) {
    const __m128i shift = _mm_cvtsi32_si128(quantShift);
    for (int k = 0; k < count; k += 8) {
        const int row = k % period;
        __m128i* at = reinterpret_cast<__m128i*>(levels + k);
        _mm_storeu_si128(at, Quantise16<Ops>(_mm_loadu_si128(at), PackFactors(factors + row), Rounding(offsets + row, 2),
                                             Rounding(offsets + row + 4, 2), shift));
    }
}

// The 4x4 transform of one chroma block from rows of four samples widened to 32 bits: vectors by
// horizontal frequency u, lanes v.
inline void Dct4x4(__m128i* r) {
    Forward4(r);
    Transpose4(r[0], r[1], r[2], r[3]);
    Forward4(r);
}

inline __m128i LoadWords4(const uint16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline __m128i LoadBytes4(const uint8_t* p) {
    int32_t v;
    __builtin_memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
}

// First sample of chroma block b in an area of 8-sample rows.
inline int ChromaBlockStart(int b, int32_t is422) {
    const int perComponent = is422 ? 8 : 4, component = b / perComponent, local = b % perComponent;
    return 8 * (component * (is422 ? 16 : 8) + 4 * (local / 2)) + 4 * (local % 2);
}

inline void Pass2SubDct4x4(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction, int32_t* dc,
                           int32_t is422) {
    for (int b = 0; b < (is422 ? 16 : 8); ++b) {
        const int at = ChromaBlockStart(b, is422);
        __m128i r[4];
        for (int i = 0; i < 4; ++i) r[i] = _mm_sub_epi32(LoadWords4(source + at + 8 * i), LoadWords4(prediction + at + 8 * i));
        Dct4x4(r);
        for (int u = 0; u < 4; ++u) _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + 16 * b + 4 * u), r[u]);
        dc[b] = _mm_cvtsi128_si32(r[0]);
    }
}

template <class Ops>
void Pass1SubDctQuant4x4(int16_t* levels, const uint8_t* source, const uint8_t* prediction, int16_t* dc, int32_t per,
                         const int32_t* factors, const int32_t* offsets, int32_t is422) {
    const __m128i shift = _mm_cvtsi32_si128(per + 13);
    const __m128i q0 = PackFactors(factors), q1 = PackFactors(factors + 8);
    const __m128i o0 = Rounding(offsets, 2), o1 = Rounding(offsets + 4, 2), o2 = Rounding(offsets + 8, 2),
                  o3 = Rounding(offsets + 12, 2);
    for (int b = 0; b < (is422 ? 16 : 8); ++b) {
        const int at = ChromaBlockStart(b, is422);
        __m128i r[4];
        for (int i = 0; i < 4; ++i) r[i] = _mm_sub_epi32(LoadBytes4(source + at + 8 * i), LoadBytes4(prediction + at + 8 * i));
        Dct4x4(r);
        dc[b] = static_cast<int16_t>(_mm_cvtsi128_si32(r[0]));
        const __m128i c0 = _mm_packs_epi32(r[0], r[1]), c1 = _mm_packs_epi32(r[2], r[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + 16 * b), Quantise16<Ops>(c0, q0, o0, o1, shift));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + 16 * b + 8), Quantise16<Ops>(c1, q1, o2, o3, shift));
    }
}

inline void Pass2AddIdct4x4(uint16_t* area, const int32_t* coefficients, const int32_t* dcDequantised, int32_t is422) {
    const __m128i round = _mm_set1_epi32(32), zero = _mm_setzero_si128(), max = _mm_set1_epi16(1023);
    for (int b = 0; b < (is422 ? 16 : 8); ++b) {
        __m128i d[4];
        for (int u = 0; u < 4; ++u) d[u] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * b + 4 * u));
        // Entry 0 from the DC path.
        d[0] = _mm_or_si128(_mm_and_si128(d[0], _mm_set_epi32(-1, -1, -1, 0)), _mm_cvtsi32_si128(dcDequantised[b]));
        Inverse4(d);  // rows (lanes) over u: vectors by column x
        Transpose4(d[0], d[1], d[2], d[3]);
        Inverse4(d);  // columns: vectors by row y, lanes x
        uint16_t* out = area + ChromaBlockStart(b, is422);
        for (int y = 0; y < 4; ++y) {
            const __m128i p = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + 8 * y)), zero);
            const __m128i sum = _mm_add_epi32(p, _mm_srai_epi32(_mm_add_epi32(d[y], round), 6));
            const __m128i clipped = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(sum, sum), zero), max);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * y), clipped);
        }
    }
}

// Chroma DC transforms in 32-bit lanes. Pair(c) = (c0 + c1, c0 - c1, c2 + c3, c2 - c3).
inline __m128i Pair(__m128i c) {
    const __m128i m = _mm_set_epi32(-1, 0, -1, 0);
    const __m128i first = _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 2, 0, 0)), second = _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 3, 1, 1));
    return _mm_add_epi32(first, _mm_sub_epi32(_mm_xor_si128(second, m), m));
}

// 2x2 DC transform of one component (block order) in four lanes; its own inverse.
inline __m128i Dc2x2(__m128i c) {
    const __m128i s = Pair(c), m = _mm_set_epi32(-1, -1, 0, 0);
    const __m128i swapped = _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm_add_epi32(swapped, _mm_sub_epi32(_mm_xor_si128(s, m), m));  // s0 + s2, s1 + s3, s0 - s2, s1 - s3
}

// 2x4 DC transform of one component, c[2r + col] in two vectors -> f[2v + h] in two; its own inverse.
inline void Dc2x4(__m128i& lo, __m128i& hi) {
    const __m128i g01 = Pair(lo), g23 = Pair(hi);  // (g[r][0], g[r][1]) for r = 0, 1 and 2, 3
    const __m128i m = _mm_set_epi32(-1, -1, 0, 0);
    const __m128i s01 = _mm_add_epi32(g01, _mm_shuffle_epi32(g01, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i d01 = _mm_sub_epi32(g01, _mm_shuffle_epi32(g01, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i s23 = _mm_add_epi32(g23, _mm_shuffle_epi32(g23, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i d23 = _mm_sub_epi32(g23, _mm_shuffle_epi32(g23, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i p = _mm_unpacklo_epi64(s01, d01), q = _mm_unpacklo_epi64(s23, d23);  // lanes h of s, then of d
    const __m128i qSigned = _mm_sub_epi32(_mm_xor_si128(q, m), m);
    const __m128i even = _mm_add_epi32(p, qSigned);  // f0, f1, f4, f5
    const __m128i odd = _mm_sub_epi32(p, qSigned);   // f2, f3, f6, f7
    lo = _mm_unpacklo_epi64(even, odd);
    hi = _mm_unpackhi_epi64(even, odd);
}

inline __m128i Load4(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i LoadWordsSigned4(const int16_t* p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

template <class Ops>
void Pass2Dc420(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant, int32_t offset) {
    const __m128i shift = _mm_cvtsi32_si128(per + 16 < 31 ? per + 16 : 31);
    const __m128i q = _mm_set1_epi32(factor), o = _mm_set1_epi32(offset), d = _mm_set1_epi32(dequant);
    const __m128i l0 = Quantise32<Ops>(Dc2x2(Load4(dc)), q, o, shift);
    const __m128i l1 = Quantise32<Ops>(Dc2x2(Load4(dc + 4)), q, o, shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(levels), _mm_packs_epi32(l0, l1));
    const __m128i perShift = _mm_cvtsi32_si128(per);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dc), _mm_srai_epi32(_mm_sll_epi32(MulLo32(Dc2x2(l0), d), perShift), 5));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dc + 4), _mm_srai_epi32(_mm_sll_epi32(MulLo32(Dc2x2(l1), d), perShift), 5));
}

template <class Ops>
void Pass2Dc422(int32_t* dc, int16_t* levels, int32_t per, int32_t factor, int32_t dequant, int32_t offset) {
    const __m128i shift = _mm_cvtsi32_si128(per + 16 < 31 ? per + 16 : 31);
    const __m128i q = _mm_set1_epi32(factor), o = _mm_set1_epi32(offset), d = _mm_set1_epi32(dequant);
    for (int component = 0; component < 2; ++component) {
        int32_t* c = dc + 8 * component;
        __m128i lo = Load4(c), hi = Load4(c + 4);
        Dc2x4(lo, hi);
        lo = Quantise32<Ops>(lo, q, o, shift);
        hi = Quantise32<Ops>(hi, q, o, shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + 8 * component), _mm_packs_epi32(lo, hi));
        Dc2x4(lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c), Dequantise(lo, d, per, 6));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 4), Dequantise(hi, d, per, 6));
    }
}

template <class Ops>
void Pass1Dc420(int16_t* dc, int32_t per, int32_t factor, int32_t offset) {
    const __m128i shift = _mm_cvtsi32_si128(per + 14);
    const __m128i q = _mm_set1_epi32(factor), o = _mm_set1_epi32(offset >> 1);
    const __m128i l0 = Quantise32<Ops>(Dc2x2(LoadWordsSigned4(dc)), q, o, shift);
    const __m128i l1 = Quantise32<Ops>(Dc2x2(LoadWordsSigned4(dc + 4)), q, o, shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dc), _mm_packs_epi32(l0, l1));
}

template <class Ops>
void Pass1Dc422(int16_t* dc, int32_t per, int32_t factor, int32_t offset) {
    const __m128i shift = _mm_cvtsi32_si128(per + 14);
    const __m128i q = _mm_set1_epi32(factor), o = _mm_set1_epi32(offset >> 1);
    for (int component = 0; component < 2; ++component) {
        int16_t* c = dc + 8 * component;
        __m128i lo = LoadWordsSigned4(c), hi = LoadWordsSigned4(c + 4);
        Dc2x4(lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c),
                         _mm_packs_epi32(Quantise32<Ops>(lo, q, o, shift), Quantise32<Ops>(hi, q, o, shift)));
    }
}

}  // namespace
