// Combine kernels: prediction (single or rounded average), residual, one clip.
#include "inter/combine_kernels.h"

namespace {

// Works on int, so a negative or too large sum is still intact when tested; narrowing first would
// wrap it. With max 255, 260 gives 255 and -3 gives 0.
inline uint16_t Clip(int v, int max) { return static_cast<uint16_t>(v < 0 ? 0 : (v > max ? max : v)); }

// Residual index of luma sample (x, y).
inline int LumaResidualIndex(int x, int y, bool raster) {
    if (raster) return 16 * y + x;
    // q is the 8x8 quadrant (64 values) and b the 4x4 block inside it (16 values). Sample (13, 6)
    // has q = 1 and b = 3, so its index is 64 + 48 + 8 + 1 = 121.
    const int q = 2 * (y >> 3) + (x >> 3);
    const int b = 2 * ((y & 7) >> 2) + ((x & 7) >> 2);
    return 64 * q + 16 * b + 4 * (y & 3) + (x & 3);
}

// Chroma blocks run two across and then down, without the quadrant level of luma. Sample (5, 6)
// lies in block 3 and has index 48 + 8 + 1 = 57.
inline int ChromaResidualIndex(int x, int y) { return 16 * (2 * (y >> 2) + (x >> 2)) + 4 * (y & 3) + (x & 3); }

// Index into the second prediction of a bi-predicted luma sample, or -1 when the sample is single-list.
inline int LumaSecondIndex(AvcuCombinePattern pattern, int shape, int x, int y) {
    switch (pattern) {
        case AvcuCombinePattern::kSingle: return -1;
        case AvcuCombinePattern::kBi: return 16 * y + x;
        case AvcuCombinePattern::kSingleBi:
            // The second prediction holds just the bi-predicted half, so coordinates are rebased
            // to that half. For shape 1, sample (3, 10) reads 16 * 2 + 3 = 35.
            if (shape == 1) return y >= 8 ? 16 * (y - 8) + x : -1;
            // An 8x16 half is packed 8 samples per row: (10, 2) reads 16 + 2 = 18.
            return x >= 8 ? 8 * y + (x - 8) : -1;
        case AvcuCombinePattern::kBiSingle:
            if (shape == 1) return y < 8 ? 16 * y + x : -1;
            return x < 8 ? 8 * y + x : -1;
    }
    // Reached only for a value outside the enumerators, which is then treated as single-list.
    return -1;
}

// Takes no shape, because the mixed patterns mean left and right halves here. The packed half is 4
// wide: with kSingleBi, (6, 3) reads 12 + 2 = 14.
inline int ChromaSecondIndex(AvcuCombinePattern pattern, int x, int y) {
    switch (pattern) {
        case AvcuCombinePattern::kSingle: return -1;
        case AvcuCombinePattern::kBi: return 8 * y + x;
        case AvcuCombinePattern::kSingleBi: return x >= 4 ? 4 * y + (x - 4) : -1;
        case AvcuCombinePattern::kBiSingle: return x < 4 ? 4 * y + x : -1;
    }
    return -1;
}

}  // namespace

// Reference form for luma, one sample at a time. pred0 must cover all 256 samples whatever the
// pattern, while pred1 is read only where the pattern bi-predicts, so it may be null for kSingle.
int32_t CombineLumaSamplesMax(AvcuCombinePattern pattern, int shape, const int16_t* residual, const uint16_t* pred0,
                              const uint16_t* pred1, uint8_t transform_8x8, int32_t step, uint16_t* dst, int max) {
    const bool raster = transform_8x8 != 0;
    // step counts 16-bit samples, not bytes, since it is added to a uint16_t pointer.
    for (int y = 0; y < 16; ++y, dst += step) {
        for (int x = 0; x < 16; ++x) {
            int p = pred0[16 * y + x];
            const int k = LumaSecondIndex(pattern, shape, x, y);
            // The added 1 rounds halves up: 100 and 103 give 204 >> 1 = 102.
            if (k >= 0) p = (p + pred1[k] + 1) >> 1;
            // The residual is added after averaging. Adding it to either prediction first would
            // halve it, and clipping before the sum would change results near the limits.
            dst[x] = Clip(p + residual[LumaResidualIndex(x, y, raster)], max);
        }
    }
    return 0;
}

// The same steps for one 8-wide chroma plane. Exactly 8 * rows residual values are read, so a
// caller doing a half passes the half's row count and advances the pointers itself.
int32_t CombineChromaSamplesMax(AvcuCombinePattern pattern, int rows, const int16_t* residual, const uint16_t* pred0,
                                const uint16_t* pred1, int32_t step, uint16_t* dst, int max) {
    for (int y = 0; y < rows; ++y, dst += step) {
        for (int x = 0; x < 8; ++x) {
            int p = pred0[8 * y + x];
            const int k = ChromaSecondIndex(pattern, x, y);
            if (k >= 0) p = (p + pred1[k] + 1) >> 1;
            // Chroma has no transform flag, so the residual is taken in 4x4-block order in every
            // case.
            dst[x] = Clip(p + residual[ChromaResidualIndex(x, y)], max);
        }
    }
    return 0;
}

// The named kernels: one row per kernel, its pattern, shape or rows, and clip value.
#define AVCU_LUMA_SINGLE(name, max)                                                                              \
    int32_t name(const int16_t* r, const uint16_t* p, uint8_t f, int32_t s, uint16_t* d) {                       \
        return CombineLumaSamplesMax(AvcuCombinePattern::kSingle, 0, r, p, nullptr, f, s, d, max);               \
    }
// The pattern argument is pasted after the enum's name, so rows give the bare enumerator.
#define AVCU_LUMA_BI(name, pattern, shape, max)                                                                  \
    int32_t name(const int16_t* r, const uint16_t* p0, const uint16_t* p1, uint8_t f, int32_t s, uint16_t* d) {  \
        return CombineLumaSamplesMax(AvcuCombinePattern::pattern, shape, r, p0, p1, f, s, d, max);               \
    }
// The null second prediction is fine because kSingle yields index -1 for each sample.
#define AVCU_CHROMA_SINGLE(name, rows, max)                                                                      \
    int32_t name(const int16_t* r, const uint16_t* p, int32_t s, uint16_t* d) {                                  \
        return CombineChromaSamplesMax(AvcuCombinePattern::kSingle, rows, r, p, nullptr, s, d, max);             \
    }
#define AVCU_CHROMA_BI(name, pattern, rows, max)                                                                 \
    int32_t name(const int16_t* r, const uint16_t* p0, const uint16_t* p1, int32_t s, uint16_t* d) {             \
        return CombineChromaSamplesMax(AvcuCombinePattern::pattern, rows, r, p0, p1, s, d, max);                 \
    }

// Sizes in the names are luma sizes. The chroma rows show it: 16x8 means 4 rows in the _8bit set,
// which is 4:2:0, and 8 rows in the _10bit set, which is 4:2:2 and keeps the full luma height.
AVCU_LUMA_SINGLE(CombineLumaSamples_LX_16x16_8bit, 255)
AVCU_LUMA_BI(CombineLumaSamples_Bi_16x16_8bit, kBi, 0, 255)
AVCU_LUMA_BI(CombineLumaSamples_LX_Bi_16x8_8bit, kSingleBi, 1, 255)
AVCU_LUMA_BI(CombineLumaSamples_Bi_LX_16x8_8bit, kBiSingle, 1, 255)
AVCU_LUMA_BI(CombineLumaSamples_LX_Bi_8x16_8bit, kSingleBi, 2, 255)
AVCU_LUMA_BI(CombineLumaSamples_Bi_LX_8x16_8bit, kBiSingle, 2, 255)
AVCU_LUMA_SINGLE(CombineLumaSamples_LX_16x16_10bit, 1023)
AVCU_LUMA_BI(CombineLumaSamples_Bi_16x16_10bit, kBi, 0, 1023)
AVCU_LUMA_BI(CombineLumaSamples_LX_Bi_16x8_10bit, kSingleBi, 1, 1023)
AVCU_LUMA_BI(CombineLumaSamples_Bi_LX_16x8_10bit, kBiSingle, 1, 1023)
AVCU_LUMA_BI(CombineLumaSamples_LX_Bi_8x16_10bit, kSingleBi, 2, 1023)
AVCU_LUMA_BI(CombineLumaSamples_Bi_LX_8x16_10bit, kBiSingle, 2, 1023)

AVCU_CHROMA_SINGLE(CombineChromaSamples_LX_16x16_8bit, 8, 255)
AVCU_CHROMA_SINGLE(CombineChromaSamples_LX_16x8_8bit, 4, 255)
AVCU_CHROMA_BI(CombineChromaSamples_Bi_16x16_8bit, kBi, 8, 255)
AVCU_CHROMA_BI(CombineChromaSamples_Bi_16x8_8bit, kBi, 4, 255)
AVCU_CHROMA_BI(CombineChromaSamples_LX_Bi_8x16_8bit, kSingleBi, 8, 255)
AVCU_CHROMA_BI(CombineChromaSamples_Bi_LX_8x16_8bit, kBiSingle, 8, 255)
AVCU_CHROMA_SINGLE(CombineChromaSamples_LX_16x8_10bit, 8, 1023)
AVCU_CHROMA_BI(CombineChromaSamples_Bi_16x16_10bit, kBi, 16, 1023)
AVCU_CHROMA_BI(CombineChromaSamples_Bi_16x8_10bit, kBi, 8, 1023)
AVCU_CHROMA_BI(CombineChromaSamples_LX_Bi_8x16_10bit, kSingleBi, 16, 1023)
AVCU_CHROMA_BI(CombineChromaSamples_Bi_LX_8x16_10bit, kBiSingle, 16, 1023)

#undef AVCU_LUMA_SINGLE
#undef AVCU_LUMA_BI
#undef AVCU_CHROMA_SINGLE
#undef AVCU_CHROMA_BI
