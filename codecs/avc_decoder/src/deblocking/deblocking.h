// The in-loop deblocking filter: edge decisions, boundary strengths and thresholds per macroblock;
// the samples are filtered by the edge filters of platform/ipp.
#pragma once

#include <cstdint>
#include <vector>

struct AvcuDecoderKernels;
struct AvcuMacroblock;
struct AvcuPictureStore;
struct AvcuSliceHeader;
struct AvcuSeqParamSet;

// alpha, beta and the tC0 row (by bS; bS 4 takes none) of one plane's edge, scaled to the bit depth.
struct DeblockThresholds {
    uint16_t alpha;
    uint16_t beta;
    uint16_t tc0[5];
};

// The thresholds of every mean QP under one slice's offsets and bit depths, so that an edge looks
// them up instead of deriving them. Mean QPs below kLowestQp (possible only at bit depths over 8)
// meet the offsets at index 0, as kLowestQp does.
struct DeblockThresholdTable {
    static constexpr int kLowestQp = -13;
    static constexpr int kSpan = 51 - kLowestQp + 1;
    bool valid;
    int8_t offset_a;
    int8_t offset_b;
    uint8_t bit_depth_luma_minus8;
    uint8_t bit_depth_chroma_minus8;
    DeblockThresholds luma[kSpan];
    DeblockThresholds chroma[kSpan];
};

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
    // Thresholds for these settings; null, or made for other settings: derived per edge.
    const DeblockThresholdTable* thresholds;
};

// Fills `table` for the offsets and bit depths of `params` (left invalid for offsets outside
// -12 .. 12, which the table does not cover).
void MakeThresholdTable(const DeblockParams& params, DeblockThresholdTable* table);

inline constexpr uint32_t kDeblockNullPointer = 10;

// Sets the sequence-level fields from `sps` and the picture structure.
void LoadSequenceParams(const AvcuSeqParamSet* sps, uint32_t structure, DeblockParams* params);

// Filters every macroblock of the picture in address order, from the first one a row pass has not
// filtered (picture->filtered_mbs). Returns 0.
uint32_t DeblockMacroblockRun(AvcuPictureStore* picture, AvcuSliceHeader* slice);

// The same run in steps, for a picture filtered row by row behind its reconstruction: each step
// takes the macroblocks from where the last one stopped, in address order, once their records and
// samples (and those of the row below, which intra prediction reads unfiltered) are in place.
struct DeblockRun {
    DeblockParams params;
    DeblockThresholdTable thresholds;
    std::vector<int32_t> slice_of_mb;
    uint32_t count;  // macroblocks of the picture; 0 when it is not filtered
    bool slice_loaded;  // params hold the settings of a slice's first macroblock
};
// False when the picture cannot be filtered (nothing to do). `first_slice_only`: every step will
// stay inside the slice that starts the picture, so its records are not read for slice numbers
// (those after the slice may still be stale).
bool StartDeblockRun(AvcuPictureStore* picture, AvcuSliceHeader* slice, DeblockRun* run, bool first_slice_only = false);
// A step that starts inside a slice takes that slice's settings from its first macroblock.
void DeblockRunMacroblocks(AvcuPictureStore* picture, DeblockRun* run, uint32_t first, uint32_t end);

// One macroblock (all its edges, vertical then horizontal). 10 when a pointer is null, else 0.
uint32_t DeblockMacroblock_422(AvcuPictureStore* picture, const DeblockParams* params, AvcuMacroblock* macroblock);
uint32_t DeblockMacroblock_420(AvcuPictureStore* picture, const DeblockParams* params, AvcuMacroblock* macroblock);

void FilterMacroblockEdges_422(bool filterLeftMbEdge, bool filterTopMbEdge, AvcuPictureStore* picture,
                               const DeblockParams* params, AvcuMacroblock* macroblock);
void FilterMacroblockEdges_420(bool filterLeftMbEdge, bool filterTopMbEdge, AvcuPictureStore* picture,
                               const DeblockParams* params, AvcuMacroblock* macroblock);

// Planes of a picture held outside the decoder's stores: Y, Cb, Cr start pointers and strides in
// samples (a field: its first line and doubled strides).
struct DeblockPlanes {
    uint16_t* plane[3];
    int32_t stride[3];
};

// The same edge work on bare planes. The records lie in address order in one array, so that the
// left and upper neighbours are found by position.
void FilterMacroblockEdges_422(bool filterLeftMbEdge, bool filterTopMbEdge, const DeblockPlanes* planes,
                               const DeblockParams* params, AvcuMacroblock* macroblock);
void FilterMacroblockEdges_420(bool filterLeftMbEdge, bool filterTopMbEdge, const DeblockPlanes* planes,
                               const DeblockParams* params, AvcuMacroblock* macroblock);

// What the edge work reads of one macroblock, for callers that keep their own records: one
// reference picture per list for the whole macroblock (any identity that tells pictures apart,
// fields by parity included), vectors by luma4x4BlkIdx (null: none).
struct DeblockRecordFacts {
    uint16_t mb_addr;
    uint8_t structure;  // 0 top field, 1 bottom field, 2 frame
    uint32_t mb_type;   // the decoder's type codes
    bool transform_8x8;
    uint16_t coded_mask_luma;  // bit n: luma 4x4 block n has coefficients
    int8_t qp_y;
    int8_t qp_cb;
    int8_t qp_cr;
    uint8_t pred_flag[2][4];
    uint8_t ref_pic_id[2];
    const int16_t (*mv[2])[2];
};

// Fills the fields of `record` that the edge work reads.
void SetDeblockRecord(const DeblockRecordFacts& facts, AvcuMacroblock* record);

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
