// Vector chains of the 4:2:0 conversion, eight columns per vector, shared by the SSE2 and SSSE3
// builds, which differ in the absolute value and sign steps (`Ops`: pabsw/psignw or their SSE2
// stand-ins). Local to each including file (anonymous namespace). The previous row of each column
// stays in a register, so every source row is loaded once per chain.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "chroma420_kernels.h"

namespace {

template <class Ops>
struct ChainVector {
    static __m128i Load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static __m128i Centred(const uint16_t* p) { return _mm_sub_epi16(Load(p), _mm_set1_epi16(512)); }

    // sign(j) x (((|j| x m) >> 10) + 2) >> 2; |j| <= 5632 so (|j| x m) >> 10 fits 16 bits.
    static __m128i Divide(__m128i j, __m128i m) {
        const __m128i a = Ops::Abs(j);
        const __m128i q = _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(a, m), 6), _mm_srli_epi16(_mm_mullo_epi16(a, m), 10));
        return Ops::Sign(_mm_srli_epi16(_mm_add_epi16(q, _mm_set1_epi16(2)), 2), j);
    }
    static __m128i Lim(__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-512)), _mm_set1_epi16(511)); }
    static __m128i Weighted(__m128i a, int wa, __m128i b, int wb) {
        return _mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(static_cast<int16_t>(wa))),
                             _mm_mullo_epi16(b, _mm_set1_epi16(static_cast<int16_t>(wb))));
    }
    static bool Within2(__m128i a, __m128i b) {
        const __m128i off = _mm_cmpgt_epi16(Ops::Abs(_mm_sub_epi16(a, b)), _mm_set1_epi16(2));
        return _mm_movemask_epi8(off) == 0;
    }

    static bool Restore(const uint16_t* y, size_t stride, int n, uint16_t* out, size_t outStride, int columns,
                        kelvar::ChainKind kind) {
        const kelvar::ChainWeights w = kelvar::WeightsOf(kind);
        const __m128i m = _mm_set1_epi16(static_cast<int16_t>(w.multiplier));
        for (int c = 0; c < columns; c += 8) {
            Store(out + c, Load(y + c));
            __m128i prev = Centred(y + c);
            for (int k = 1; k < n / 2; ++k) {
                const __m128i odd = Centred(y + (2 * k - 1) * stride + c);
                const __m128i even = Centred(y + 2 * k * stride + c);
                if (!Within2(odd, Lim(Divide(Weighted(prev, w.predictPrev, even, w.predictEven), m)))) return false;
                prev = Lim(Divide(Weighted(even, 8, prev, -w.restorePrev), m));
                Store(out + k * outStride + c, _mm_add_epi16(prev, _mm_set1_epi16(512)));
            }
            const __m128i last = Centred(y + (n - 1) * stride + c);
            if (!Within2(last, Lim(Divide(Weighted(prev, w.predictPrev, last, w.predictEven), m)))) return false;
        }
        return true;
    }

    // sign(s) x ((|s| + 7) >> 4), + 512, clipped to 0..1023; |s| <= 16 x 512.
    static void Filter(const uint16_t* y, size_t stride, int n, uint16_t* out, size_t outStride, int columns,
                       kelvar::ChainKind kind) {
        const kelvar::ChainWeights w = kelvar::WeightsOf(kind);
        for (int c = 0; c < columns; c += 8) {
            __m128i before = Centred(y + c);  // row 2k - 1, row 0 for k = 0
            for (int k = 0; k < n / 2; ++k) {
                const __m128i r0 = Centred(y + 2 * k * stride + c);
                const __m128i r1 = Centred(y + (2 * k + 1) * stride + c);
                const __m128i r2 = Centred(y + (k + 1 < n / 2 ? 2 * k + 2 : n - 1) * stride + c);
                const __m128i s = _mm_add_epi16(Weighted(before, w.taps[0], r0, w.taps[1]), Weighted(r1, w.taps[2], r2, w.taps[3]));
                const __m128i a = _mm_srli_epi16(_mm_add_epi16(Ops::Abs(s), _mm_set1_epi16(7)), 4);
                __m128i v = _mm_add_epi16(Ops::Sign(a, s), _mm_set1_epi16(512));
                v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(1023));
                Store(out + k * outStride + c, v);
                before = r1;
            }
        }
    }
};

}  // namespace
