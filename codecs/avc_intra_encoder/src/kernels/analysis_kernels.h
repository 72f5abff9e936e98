// The analysis pass's kernels: Walsh-Hadamard transforms of the source with the activity levels
// that set a macroblock's QP offset, the filtered reference lines of an 8x8 luma block (8-bit for
// the predictors, 6-bit with its pre-filtered runs for the cost kernels), the twelve 6-bit luma
// mode costs, and per chroma format the seven chroma mode costs and 8-bit chroma predictors.
// Plain forms (`_C`), the reference of the SSE2 and SSSE3 members; each build's members are
// gathered in kernels/kernel_builds.h.
//
// Walsh functions are in sequency order and unnormalised. Luma coefficients: four blocks of 64 in
// block order, entry 8u + v for horizontal sequency u, vertical v (the encoder's coefficient
// layout). Chroma coefficients: per group of four rows (Cb groups, then Cr), four rows of eight
// values, row k the vertical sequency, entries 0..3 the left 4x4 block's horizontal sequencies,
// 4..7 the right block's; every value halved (arithmetic shift).
#pragma once

#include <cstdint>

struct EncSlice;

// The 6-bit reference line of an 8x8 block with its runs T3 (three-tap) and T2 (two-tap): edge
// bytes 0..7 E[0..7] (left column bottom to top), 8..15 E[9..16] (p'[0..7,-1]); t3[k + 1] = T3[k]
// and t2[k + 1] = T2[k] for k = -1..24; t3/t2 bytes 26..31 are zero.
struct alignas(16) LumaEdge6bit {
    uint8_t edge[16];
    uint8_t t3[32];
    uint8_t t2[32];
};
static_assert(sizeof(LumaEdge6bit) == 80, "three 16-byte aligned fields");

// Source: macroblock row 0 of the 8-bit luma copy (rows of 32 bytes). Levels 0..3 each.
using LumaHadamardFn = void (*)(const uint8_t* source, int32_t* textureLevel, int32_t* spreadLevel,
                                int16_t* coefficients);
// Source: the 8-bit chroma copy (Cb rows then Cr rows of 8). Answers the chroma level 0..3; only
// the groups of the format (4 or 8) are written.
using ChromaHadamardFn = int32_t (*)(const uint8_t* source, int16_t* coefficients, int32_t is422);
// The reference lines of 8x8 block 0..3 of the slice's current macroblock under its availability
// byte. The 8-bit line is a LumaEdge (entries 5..32 written, 0..4 left alone).
using LumaEdge8bitFn = void (*)(const EncSlice* slice, int32_t block, uint16_t* edge, int32_t availability);
using LumaEdge6bitFn = void (*)(const EncSlice* slice, int32_t block, LumaEdge6bit* edge, int32_t availability);
// Cost of one luma slot: the block's 64 source coefficients against the slot's 6-bit prediction.
using LumaCost6bitFn = int32_t (*)(const int16_t* sourceCoefficients, const LumaEdge6bit* edge);
// Chroma edges: entry -1 the top-left, 0..7 the row above, 8.. the left column (8 or 16 bytes).
// Cost of one chroma slot for Cb and Cr together; prediction of both components (rows of 8 bytes).
using ChromaCostFn = uint32_t (*)(const int16_t* coefficients, const uint8_t* edgeCb, const uint8_t* edgeCr);
using ChromaPredict8bitFn = void (*)(uint8_t* prediction, const uint8_t* edgeCb, const uint8_t* edgeCr);

// The analysis members of one build, as a kernel table holds them.
struct AnalysisKernels {
    LumaHadamardFn luma8x8hadamard_orig;
    ChromaHadamardFn chroma4x4hadmard;
    LumaEdge8bitFn pass1_getLumaEdge8bit;
    LumaEdge6bitFn pass1_getLumaEdge6bit;
    LumaCost6bitFn pass1_predict_8x8_6bit[12];
    ChromaCostFn pass1_hadamard_c420[7];
    ChromaCostFn pass1_hadamard_c422[7];
    ChromaPredict8bitFn pass1_pred_c420[7];
    ChromaPredict8bitFn pass1_pred_c422[7];
};

extern const AnalysisKernels kAnalysisKernels_C;
extern const AnalysisKernels kAnalysisKernels_SSE2;
extern const AnalysisKernels kAnalysisKernels_SSSE3;

// The QP offset of a macroblock by 16 x texture level + 4 x spread level + chroma level.
extern const int8_t QOffsetTab[64];
