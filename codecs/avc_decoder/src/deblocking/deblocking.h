// The in-loop deblocking filter: edge decisions, boundary strengths and thresholds per macroblock;
// the samples are filtered by the edge filters of platform/ipp.
#pragma once

#include <cstdint>

struct AvcuDecoderKernels;
struct AvcuMacroblock;
struct AvcuPictureStore;
struct AvcuSliceHeader;
struct AvcuSeqParamSet;

// The parameters of the slice being filtered, refreshed at each slice's first macroblock.
struct DeblockParams {
    uint32_t slice_type;
    uint8_t disable_deblocking_filter_idc;
    int8_t FilterOffsetA;
    int8_t FilterOffsetB;
    uint8_t chroma_format_idc;
    uint8_t bit_depth_luma_minus8;
    uint8_t bit_depth_chroma_minus8;
    int32_t PicWidthInMbs;
    uint32_t structure;
    uint8_t MbaffFrameFlag;
    uint8_t direct_8x8_inference_flag;
    // Slice number of every macroblock address, counted by the run; null: the macroblocks'
    // availability bits decide whether a neighbour lies in the same slice.
    const int32_t* slice_of_mb;
    const AvcuDecoderKernels* kernels;  // the luma edge filters; null: the plain forms
};

inline constexpr uint32_t kDeblockNullPointer = 10;

// Sets the sequence-level fields from `sps` and the picture structure.
void LoadSequenceParams(const AvcuSeqParamSet* sps, uint32_t structure, DeblockParams* params);

// Filters every macroblock of the picture in address order. Returns 0.
uint32_t DeblockMacroblockRun(AvcuPictureStore* picture, AvcuSliceHeader* slice);

// One macroblock (all its edges, vertical then horizontal). 10 when a pointer is null, else 0.
uint32_t DeblockMacroblock_422(AvcuPictureStore* picture, const DeblockParams* params, AvcuMacroblock* macroblock);
uint32_t DeblockMacroblock_420(AvcuPictureStore* picture, const DeblockParams* params, AvcuMacroblock* macroblock);

void FilterMacroblockEdges_422(bool filterLeftMbEdge, bool filterTopMbEdge, AvcuPictureStore* picture,
                               const DeblockParams* params, AvcuMacroblock* macroblock);
void FilterMacroblockEdges_420(bool filterLeftMbEdge, bool filterTopMbEdge, AvcuPictureStore* picture,
                               const DeblockParams* params, AvcuMacroblock* macroblock);

// The left and upper neighbours used for thresholds and bS, found by position among the picture's
// records (`macroblock` is the record of mbAddr); null where there is none.
void FindNeighbourMacroblocks(int32_t mbAddr, bool isFieldMacroblock, AvcuMacroblock* macroblock,
                              AvcuMacroblock** left, AvcuMacroblock** above, int32_t PicWidthInMbs,
                              bool MbaffFrameFlag);

// bS of the four segments of the luma edge at x (vertical) or y (horizontal) = 0, 4, 8, 12 of
// `macroblock`; `other` is the macroblock across edge 0 (ignored for internal edges). `mixed` marks
// a macroblock edge between a frame and a field macroblock.
void DeriveBoundaryStrengthsVertical(uint8_t bS[4], int32_t x, int32_t mvThreshold, const DeblockParams* params,
                                     const AvcuMacroblock* macroblock, const AvcuMacroblock* other, bool mixed);
void DeriveBoundaryStrengthsHorizontal(uint8_t bS[4], int32_t y, int32_t mvThreshold, uint32_t structure,
                                       const DeblockParams* params, const AvcuMacroblock* macroblock,
                                       const AvcuMacroblock* other, bool mixed);
