// SSE2 intra residual addition: eight samples per vector where the block is eight wide (two 4x4
// blocks side by side), four where it is one 4x4 block. paddsw adds the residual; the prediction
// is never negative, so its saturation only replaces sums above 32767, which the clip takes to max
// anyway; pminsw and pmaxsw clip to 0 .. max.
#include <emmintrin.h>

#include <cstdint>

#include "reconstruction/intra_prediction.h"

namespace {

__m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
__m128i Load4(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }

__m128i Clip(__m128i prediction, __m128i residual, __m128i max) {
    return _mm_max_epi16(_mm_min_epi16(_mm_adds_epi16(prediction, residual), max), _mm_setzero_si128());
}

// Row r of the 4x4 block at `residual` and of the block after it (16 values on), into eight samples.
void AddTwoBlockRow(const int16_t* residual, int r, __m128i max, uint16_t* dst) {
    const __m128i values = _mm_unpacklo_epi64(Load4(residual + 4 * r), Load4(residual + 16 + 4 * r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), Clip(Load(dst), values, max));
}

// An 8-wide, 4-row band made of the 4x4 blocks at `residual` and 16 values on.
void AddTwoBlocks(const int16_t* residual, __m128i max, uint16_t* dst, int32_t row_step) {
    for (int r = 0; r < 4; ++r) AddTwoBlockRow(residual, r, max, dst + r * row_step);
}

}  // namespace

void AddIntraResidualSse2(AvcuIntraResidualShape shape, const int16_t* residual, int max, uint16_t* dst,
                          int32_t row_step) {
    const __m128i max_lanes = _mm_set1_epi16(static_cast<int16_t>(max));
    switch (shape) {
    case AvcuIntraResidualShape::k4x4:
        for (int r = 0; r < 4; ++r) {
            uint16_t* row = dst + r * row_step;
            const __m128i sum = Clip(Load4(row), Load4(residual + 4 * r), max_lanes);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row), sum);
        }
        return;
    case AvcuIntraResidualShape::k8x8:
        for (int r = 0; r < 8; ++r) {
            uint16_t* row = dst + r * row_step;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row), Clip(Load(row), Load(residual + 16 * r), max_lanes));
        }
        return;
    case AvcuIntraResidualShape::k16x16:
        // luma4x4BlkIdx order: each 8x8 quadrant holds blocks 4q .. 4q + 3, two across and two down.
        for (int q = 0; q < 4; ++q) {
            uint16_t* quadrant = dst + 8 * (q >> 1) * row_step + 8 * (q & 1);
            AddTwoBlocks(residual + 64 * q, max_lanes, quadrant, row_step);
            AddTwoBlocks(residual + 64 * q + 32, max_lanes, quadrant + 4 * row_step, row_step);
        }
        return;
    case AvcuIntraResidualShape::kChroma8x8:
    case AvcuIntraResidualShape::kChroma8x16: {
        const int bands = shape == AvcuIntraResidualShape::kChroma8x16 ? 4 : 2;
        for (int b = 0; b < bands; ++b) AddTwoBlocks(residual + 32 * b, max_lanes, dst + 4 * b * row_step, row_step);
        return;
    }
    }
}
