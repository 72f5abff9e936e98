// SSE2 combine kernels: eight samples per vector. pavgw is the rounded average (a + b + 1) >> 1 of
// the plain form; paddsw adds the residual, and since the prediction is never negative its
// saturation only ever replaces sums above 32767, which the clip takes to max anyway; pminsw and
// pmaxsw clip to 0 .. max. A single-list half takes its own prediction as the second one, whose
// average with itself is itself.
#include <emmintrin.h>

#include <cstdint>

#include "inter/combine_kernels.h"

namespace {

__m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
__m128i Load4(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }

// Eight residual values of 4x4-block order: four of block `a` and four of the next block, both at
// row offset `row_offset`.
__m128i TwoBlockRows(const int16_t* a, int row_offset) {
    return _mm_unpacklo_epi64(Load4(a + row_offset), Load4(a + 16 + row_offset));
}

void Finish(__m128i prediction, __m128i residual, __m128i max, uint16_t* dst) {
    const __m128i sum = _mm_adds_epi16(prediction, residual);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_max_epi16(_mm_min_epi16(sum, max), _mm_setzero_si128()));
}

// Second prediction of luma row y, half h (columns 8h .. 8h+7), or null when the half is single-list.
const uint16_t* LumaSecond(AvcuCombinePattern pattern, int shape, const uint16_t* pred1, int y, int h) {
    switch (pattern) {
    case AvcuCombinePattern::kSingle:
        return nullptr;
    case AvcuCombinePattern::kBi:
        return pred1 + 16 * y + 8 * h;
    case AvcuCombinePattern::kSingleBi:
        if (shape == 1) return y >= 8 ? pred1 + 16 * (y - 8) + 8 * h : nullptr;
        return h == 1 ? pred1 + 8 * y : nullptr;
    case AvcuCombinePattern::kBiSingle:
        if (shape == 1) return y < 8 ? pred1 + 16 * y + 8 * h : nullptr;
        return h == 0 ? pred1 + 8 * y : nullptr;
    }
    return nullptr;
}

}  // namespace

int32_t CombineLumaSamplesMaxSse2(AvcuCombinePattern pattern, int shape, const int16_t* residual,
                                  const uint16_t* pred0, const uint16_t* pred1, uint8_t transform_8x8, int32_t step,
                                  uint16_t* dst, int max) {
    const __m128i max_lanes = _mm_set1_epi16(static_cast<int16_t>(max));
    for (int y = 0; y < 16; ++y, dst += step) {
        for (int h = 0; h < 2; ++h) {
            __m128i prediction = Load(pred0 + 16 * y + 8 * h);
            if (const uint16_t* second = LumaSecond(pattern, shape, pred1, y, h)) {
                prediction = _mm_avg_epu16(prediction, Load(second));
            }
            __m128i r;
            if (transform_8x8 != 0) {
                r = Load(residual + 16 * y + 8 * h);
            } else {
                // Quadrant 2 (y / 8) + h, blocks 2 ((y % 8) / 4) and the one after it.
                const int quadrant = 2 * (y >> 3) + h;
                r = TwoBlockRows(residual + 64 * quadrant + 32 * ((y & 7) >> 2), 4 * (y & 3));
            }
            Finish(prediction, r, max_lanes, dst + 8 * h);
        }
    }
    return 0;
}

int32_t CombineChromaSamplesMaxSse2(AvcuCombinePattern pattern, int rows, const int16_t* residual,
                                    const uint16_t* pred0, const uint16_t* pred1, int32_t step, uint16_t* dst,
                                    int max) {
    const __m128i max_lanes = _mm_set1_epi16(static_cast<int16_t>(max));
    for (int y = 0; y < rows; ++y, dst += step) {
        __m128i prediction = Load(pred0 + 8 * y);
        switch (pattern) {
        case AvcuCombinePattern::kSingle:
            break;
        case AvcuCombinePattern::kBi:
            prediction = _mm_avg_epu16(prediction, Load(pred1 + 8 * y));
            break;
        case AvcuCombinePattern::kSingleBi:
            // Columns 4-7 from the 4-wide second prediction, columns 0-3 averaged with themselves.
            prediction = _mm_avg_epu16(prediction, _mm_unpacklo_epi64(prediction, Load4(pred1 + 4 * y)));
            break;
        case AvcuCombinePattern::kBiSingle:
            prediction = _mm_avg_epu16(
                prediction, _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(prediction), _mm_castsi128_pd(Load4(pred1 + 4 * y)))));
            break;
        }
        Finish(prediction, TwoBlockRows(residual + 32 * (y >> 2), 4 * (y & 3)), max_lanes, dst);
    }
    return 0;
}
