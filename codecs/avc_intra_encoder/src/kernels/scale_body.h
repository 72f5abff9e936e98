// The vector row of the 3/4 down-scaling, shared by the SSE2 and SSSE3 builds, which differ only in
// the horizontal add (`HAdd`). Local to each including file (anonymous namespace), so each build
// keeps its own copy. Per group of four inputs: three phases of 21 taps (padded to 24) as three
// pmaddwd per phase over the row copied with its ends repeated (10 samples before, 14 after).
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "scale_kernels.h"

namespace {

constexpr int kLead = 10;   // samples repeated before the row (largest -d_p)
constexpr int kTrail = 14;  // after it: 4m + d_2 + 23 reaches 3 past the last group's end + 10

template <__m128i (*HAdd)(__m128i, __m128i)>
void ScaleRowVector(const uint16_t* input, int inputs, uint16_t* output, int outputs) {
    alignas(16) int16_t taps[3][24] = {};
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < 21; ++i) taps[p][i] = kelvar::kDownCoef[p][i];
    }
    // Inputs are at most 1920 samples of 10 bits: int16 holds them.
    alignas(16) int16_t padded[kLead + 1920 + kTrail + 8];
    for (int i = 0; i < kLead; ++i) padded[i] = static_cast<int16_t>(input[0]);
    for (int i = 0; i < inputs; ++i) padded[kLead + i] = static_cast<int16_t>(input[i]);
    for (int i = 0; i < kTrail + 8; ++i) padded[kLead + inputs + i] = static_cast<int16_t>(input[inputs - 1]);

    const __m128i round = _mm_set1_epi32(1024);
    const __m128i lo = _mm_setzero_si128(), hi = _mm_set1_epi16(1023);
    const int groups = outputs / 3;
    for (int m = 0; m < groups; ++m) {
        __m128i phase[3];
        for (int p = 0; p < 3; ++p) {
            const int16_t* x = padded + kLead + 4 * m + kelvar::kDownOffset[p];
            __m128i acc = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(taps[p])));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 8)),
                                                    _mm_load_si128(reinterpret_cast<const __m128i*>(taps[p] + 8))));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 16)),
                                                    _mm_load_si128(reinterpret_cast<const __m128i*>(taps[p] + 16))));
            phase[p] = acc;
        }
        // (S0, S1, S2, 0)
        __m128i sums = HAdd(HAdd(phase[0], phase[1]), HAdd(phase[2], _mm_setzero_si128()));
        sums = _mm_srai_epi32(_mm_add_epi32(sums, round), 11);
        __m128i packed = _mm_packs_epi32(sums, sums);
        packed = _mm_min_epi16(_mm_max_epi16(packed, lo), hi);
        if (m + 1 < groups) {
            // Writes a fourth sample that the next group overwrites.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(output + 3 * m), packed);
        } else {
            alignas(16) uint16_t last[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(last), packed);
            output[3 * m] = last[0];
            output[3 * m + 1] = last[1];
            output[3 * m + 2] = last[2];
        }
    }
}

}  // namespace
