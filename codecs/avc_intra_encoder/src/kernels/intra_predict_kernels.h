// Intra prediction of the coding pass at 10-bit depth: luma 8x8 (reference filtering, then one of
// twelve predictor slots) and chroma (seven slots per chroma format, both components per call).
// Plain forms.
#pragma once

#include <cstdint>

// Filtered reference line of one luma 8x8 block, bottom-left to top-right: entries 5-7 p'[-1,7],
// 8-14 p'[-1,6..0], 15 p'[-1,-1], 16-31 p'[0..15,-1], 32 p'[15,-1] again.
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
using LumaPredictFn = void (*)(uint16_t* block, const uint16_t* edge);
extern const LumaPredictFn kPass2Predict8x8C[12];

// `block` addresses the block's top-left sample in an area of 32-sample rows holding the neighbours
// (row above from one sample before the block to 15 after its first column, one sample before each
// row). Overwrites the block with the prediction of `mode` (0-8), which the flags must allow.
void pass2_intrapred_luma8x8_C(uint16_t* block, int32_t mode, int32_t flags);
// The reference filtering alone (the entry's steps before the predictor).
void FilterLumaEdge8x8(const uint16_t* block, int32_t flags, uint16_t* edge);

// Chroma edge: entry -1 p[-1,-1], 0-7 the row above, 8.. the left column (8 or 16 samples).
// Destination: rows of 8 samples, the Cb block then the Cr block (8 or 16 rows each).
// Slots: 0 DC, 1 horizontal, 2 vertical, 3 plane, 4 DC from the row above, 5 from the left, 6 mid-grey.
using ChromaPredictFn = void (*)(uint16_t* destination, const uint16_t* edgeCb, const uint16_t* edgeCr);
extern const ChromaPredictFn kPass2PredictC420C[7];
extern const ChromaPredictFn kPass2PredictC422C[7];
