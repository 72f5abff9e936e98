// AVX2 combine kernels: a luma row (sixteen samples) or two chroma rows per vector. The arithmetic
// is the SSE2 form's: pavgw is the rounded average (a + b + 1) >> 1, paddsw adds the residual (the
// prediction is never negative, so saturation only replaces sums above 32767, which the clip takes
// to max anyway), pminsw and pmaxsw clip to 0 .. max; a single-list half takes its own prediction
// as the second one, whose average with itself is itself.
//
// Residuals in 4x4-block order are turned into rows four at a time: the four blocks across a luma
// group of four rows are loaded whole (rows 0-3 of each as four 64-bit parts), and 64-bit unpacks
// and lane permutes put each row's four parts side by side. A chroma vector holds rows y and y + 2
// of a group (one per 128-bit lane), which is how the unpacks leave them.
#include <immintrin.h>

#include <cstdint>

#include "inter/combine_kernels.h"

namespace {

__m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
__m128i Load64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
__m256i Load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
__m256i Pair(__m128i low, __m128i high) { return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1); }

__m256i Finish(__m256i prediction, __m256i residual, __m256i max) {
    const __m256i sum = _mm256_adds_epi16(prediction, residual);
    return _mm256_max_epi16(_mm256_min_epi16(sum, max), _mm256_setzero_si256());
}

// Luma row y of the prediction: the first prediction, averaged where the pattern bi-predicts.
__m256i LumaPrediction(AvcuCombinePattern pattern, int shape, const uint16_t* pred0, const uint16_t* pred1, int y) {
    const __m256i first = Load256(pred0 + 16 * y);
    switch (pattern) {
    case AvcuCombinePattern::kSingle:
        return first;
    case AvcuCombinePattern::kBi:
        return _mm256_avg_epu16(first, Load256(pred1 + 16 * y));
    case AvcuCombinePattern::kSingleBi:
        if (shape == 1) return y >= 8 ? _mm256_avg_epu16(first, Load256(pred1 + 16 * (y - 8))) : first;
        return _mm256_avg_epu16(first, _mm256_inserti128_si256(first, Load128(pred1 + 8 * y), 1));
    case AvcuCombinePattern::kBiSingle:
        if (shape == 1) return y < 8 ? _mm256_avg_epu16(first, Load256(pred1 + 16 * y)) : first;
        return _mm256_avg_epu16(first, _mm256_inserti128_si256(first, Load128(pred1 + 8 * y), 0));
    }
    return first;
}

}  // namespace

int32_t CombineLumaSamplesMaxAvx2(AvcuCombinePattern pattern, int shape, const int16_t* residual,
                                  const uint16_t* pred0, const uint16_t* pred1, uint8_t transform_8x8, int32_t step,
                                  uint16_t* dst, int max) {
    const __m256i max_lanes = _mm256_set1_epi16(static_cast<int16_t>(max));
    const auto store = [&](int y, __m256i residual_row) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + static_cast<intptr_t>(y) * step),
                            Finish(LumaPrediction(pattern, shape, pred0, pred1, y), residual_row, max_lanes));
    };
    if (transform_8x8 != 0) {
        for (int y = 0; y < 16; ++y) store(y, Load256(residual + 16 * y));
        return 0;
    }
    for (int group = 0; group < 4; ++group) {
        // Blocks across the group: columns 0-3 and 4-7 in quadrant 2 (group / 2), 8-11 and 12-15
        // in the quadrant after it.
        const int16_t* base = residual + 128 * (group >> 1) + 32 * (group & 1);
        const __m256i a = Load256(base), b = Load256(base + 16), c = Load256(base + 64), d = Load256(base + 80);
        const __m256i ab_even = _mm256_unpacklo_epi64(a, b), cd_even = _mm256_unpacklo_epi64(c, d);  // rows 0 | 2
        const __m256i ab_odd = _mm256_unpackhi_epi64(a, b), cd_odd = _mm256_unpackhi_epi64(c, d);    // rows 1 | 3
        const int y = 4 * group;
        store(y, _mm256_permute2x128_si256(ab_even, cd_even, 0x20));
        store(y + 1, _mm256_permute2x128_si256(ab_odd, cd_odd, 0x20));
        store(y + 2, _mm256_permute2x128_si256(ab_even, cd_even, 0x31));
        store(y + 3, _mm256_permute2x128_si256(ab_odd, cd_odd, 0x31));
    }
    return 0;
}

int32_t CombineChromaSamplesMaxAvx2(AvcuCombinePattern pattern, int rows, const int16_t* residual,
                                    const uint16_t* pred0, const uint16_t* pred1, int32_t step, uint16_t* dst,
                                    int max) {
    const __m256i max_lanes = _mm256_set1_epi16(static_cast<int16_t>(max));
    // Rows y (low lane) and y + 2 (high lane).
    const auto prediction = [&](int y) {
        const __m256i first = Pair(Load128(pred0 + 8 * y), Load128(pred0 + 8 * (y + 2)));
        switch (pattern) {
        case AvcuCombinePattern::kSingle:
            return first;
        case AvcuCombinePattern::kBi:
            return _mm256_avg_epu16(first, Pair(Load128(pred1 + 8 * y), Load128(pred1 + 8 * (y + 2))));
        case AvcuCombinePattern::kSingleBi: {
            // Columns 4-7 from the 4-wide second prediction, columns 0-3 averaged with themselves.
            const __m256i second = Pair(Load64(pred1 + 4 * y), Load64(pred1 + 4 * (y + 2)));
            return _mm256_avg_epu16(first, _mm256_unpacklo_epi64(first, second));
        }
        case AvcuCombinePattern::kBiSingle: {
            const __m256i second = Pair(Load64(pred1 + 4 * y), Load64(pred1 + 4 * (y + 2)));
            return _mm256_avg_epu16(first, _mm256_blend_epi32(first, second, 0x33));
        }
        }
        return first;
    };
    const auto store = [&](int y, __m256i samples) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<intptr_t>(y) * step),
                         _mm256_castsi256_si128(samples));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<intptr_t>(y + 2) * step),
                         _mm256_extracti128_si256(samples, 1));
    };
    for (int y = 0; y < rows; y += 4) {
        // The left and right blocks of the group, rows 0-3 each.
        const __m256i left = Load256(residual + 8 * y), right = Load256(residual + 8 * y + 16);
        store(y, Finish(prediction(y), _mm256_unpacklo_epi64(left, right), max_lanes));
        store(y + 1, Finish(prediction(y + 1), _mm256_unpackhi_epi64(left, right), max_lanes));
    }
    return 0;
}
