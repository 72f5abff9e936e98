// Intra prediction: the coding pass's at 10-bit depth, luma 8x8 (reference filtering, then one of
// twelve predictor slots) and chroma (seven slots per chroma format, both components per call);
// the analysis pass's luma 8x8 predictors at 8-bit precision. Plain forms (`C`), the reference of
// the SSE2 and SSSE3 members; each build's members are gathered in kernels/kernel_builds.h.
#pragma once

#include <cstdint>

// Filtered reference line of one luma 8x8 block, bottom-left to top-right: entries 5-7 p'[-1,7],
// 8-14 p'[-1,6..0], 15 p'[-1,-1], 16-31 p'[0..15,-1], 32 p'[15,-1] again. Values are 0..1023 in
// the coding pass, 0..255 in the analysis pass; the vector predictors rely on the repeated ends.
constexpr int kLumaEdgeEntries = 33;

// Availability flags of an 8x8 block.
enum LumaBlockFlags : int32_t {
    kLumaAbove = 1,
    kLumaLeft = 2,
    kLumaTopLeft = 4,
    kLumaTopRight = 8,
};

// Predictor slots 0-8 are the standard's modes; 9 DC from the row above only, 10 from the left
// column only, 11 neither (mid-grey).
// Coding pass: the block in rows of 32 samples. Analysis pass: bytes in rows of 16, slot 11 gives
// 128, values stored with saturation to 0..255 (which never changes a value from a valid line).
using LumaPredictFn = void (*)(uint16_t* block, const uint16_t* edge);
using LumaPredict8bitFn = void (*)(uint8_t* block, const uint16_t* edge);
extern const LumaPredictFn kPass2Predict8x8C[12];
extern const LumaPredict8bitFn kPass1Predict8x8_8bitC[12];

// `block` addresses the block's top-left sample in an area of 32-sample rows holding the neighbours
// (row above from one sample before the block to 15 after its first column, one sample before each
// row). Overwrites the block with the prediction of `mode` (0-8), which the flags must allow.
void pass2_intrapred_luma8x8_C(uint16_t* block, int32_t mode, int32_t flags);
// The reference filtering alone (the entry's steps before the predictor); the vector members
// fill entries 5 to 32 alike and entries 0 to 4 with zero.
void FilterLumaEdge8x8(const uint16_t* block, int32_t flags, uint16_t* edge);
void FilterLumaEdge8x8_SSE2(const uint16_t* block, int32_t flags, uint16_t* edge);
void FilterLumaEdge8x8_SSSE3(const uint16_t* block, int32_t flags, uint16_t* edge);

// The slot of a luma mode under the availability flags: the mode, or for DC (2) the slot of the
// neighbours present (2 both, 9 above only, 10 left only, 11 neither).
int32_t LumaPredictSlot(int32_t mode, int32_t flags);

// The entries of each build: the context's `pass2_predict_8x8` table supplies the predictor.
struct EncSlice;
void pass2_intrapred_luma8x8_SSE2(EncSlice* slice, uint16_t* block, int32_t mode, int32_t flags);
void pass2_intrapred_luma8x8_SSSE3(EncSlice* slice, uint16_t* block, int32_t mode, int32_t flags);

// The named vector members, in slot order (tables in kernels/kernel_builds.h).
#define KELVAR_LUMA_PREDICTORS(X, SET)                                                                          \
    X(v, SET) X(h, SET) X(dc, SET) X(ddl, SET) X(ddr, SET) X(vr, SET) X(hd, SET) X(vl, SET) X(hu, SET) X(dc_top, SET) \
        X(dc_left, SET) X(dc_512, SET)
#define KELVAR_DECLARE_LUMA(mode, SET)                                               \
    void pass2_predict_8x8_##mode##_##SET(uint16_t* block, const uint16_t* edge); \
    void pass1_predict_8x8_##mode##_8bit_##SET(uint8_t* block, const uint16_t* edge);
KELVAR_LUMA_PREDICTORS(KELVAR_DECLARE_LUMA, SSE2)
KELVAR_LUMA_PREDICTORS(KELVAR_DECLARE_LUMA, SSSE3)

// Chroma edge: entry -1 p[-1,-1], 0-7 the row above, 8.. the left column (8 or 16 samples).
// Destination: rows of 8 samples, the Cb block then the Cr block (8 or 16 rows each).
// Slots: 0 DC, 1 horizontal, 2 vertical, 3 plane, 4 DC from the row above, 5 from the left, 6 mid-grey.
using ChromaPredictFn = void (*)(uint16_t* destination, const uint16_t* edgeCb, const uint16_t* edgeCr);
extern const ChromaPredictFn kPass2PredictC420C[7];
extern const ChromaPredictFn kPass2PredictC422C[7];

// The plane mode's a, b and c of one component with `rows` rows (8 or 16); the sample at (x, y) is
// (a + b (x - 3) + c (y - 3 - yCF) + 16) >> 5 clipped to 0..1023, yCF 4 for 16 rows, else 0.
struct ChromaPlane {
    int32_t a, b, c;
};
ChromaPlane ChromaPlaneOf(const uint16_t* edge, int rows);

#define KELVAR_CHROMA_PREDICTORS(X, FORMAT, SET) \
    X(FORMAT, dc, SET) X(FORMAT, h, SET) X(FORMAT, v, SET) X(FORMAT, p, SET) X(FORMAT, dc_top, SET) X(FORMAT, dc_left, SET) \
        X(FORMAT, dc_512, SET)
#define KELVAR_DECLARE_CHROMA(format, mode, SET) \
    void pass2_predict_##format##_##mode##_##SET(uint16_t* destination, const uint16_t* edgeCb, const uint16_t* edgeCr);
KELVAR_CHROMA_PREDICTORS(KELVAR_DECLARE_CHROMA, c420, SSE2)
KELVAR_CHROMA_PREDICTORS(KELVAR_DECLARE_CHROMA, c422, SSE2)
KELVAR_CHROMA_PREDICTORS(KELVAR_DECLARE_CHROMA, c420, SSSE3)
KELVAR_CHROMA_PREDICTORS(KELVAR_DECLARE_CHROMA, c422, SSSE3)
