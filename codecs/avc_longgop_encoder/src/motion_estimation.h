// Macroblock analysis (transform size and partition hint from the source) and the whole-sample
// P and B searches over a fixed candidate list with an early stop.
#pragma once

#include <cstdint>

#include "longg_records.h"

// A band of macroblock rows handed to the search (and, one macroblock, to the analysis).
struct MeRegion {
    const uint16_t* source;  // column 0 of the region's first macroblock row (field: that parity's row)
    int32_t width;           // luma samples per row; the analysis reads the row stride here
    int32_t height;          // picture height in frame rows
    int32_t first_row;       // frame row of the first macroblock row, parity not counted
    int32_t rows;            // frame rows covered
    int32_t me_shift;        // 2 for 10-bit material, 0 for 8-bit
};

// Candidate offsets (x samples, y lines of the searched picture); entry 1 stands for the predictor.
extern const int8_t search_area_diamond[38][2];

void evaluate_mb_partition(const MeRegion* block, MbAnalysis* mb);
// Each reference comes with the picture it lies in, which the macroblocks record per list.
void motion_estimation_p_picture(const MeRegion* region, const uint16_t* reference, RefPicture reference_picture,
                                 MbAnalysis* mbs, int32_t field, int32_t ref_index, int32_t* cost_sum);
void motion_estimation_b_picture(const MeRegion* region, const uint16_t* reference_l0, RefPicture picture_l0,
                                 const uint16_t* reference_l1, RefPicture picture_l1, MbAnalysis* mbs, int32_t field);

namespace longg {
// One build of the block cost: SAD of a 16x16 block of pre-shifted source bytes against the
// reference block at `ref` (row step `stride`) shifted right by `shift` (results under 2^8 per sample).
struct MotionKernels {
    const char* build;
    int32_t (*sad16x16)(const uint8_t* source, const uint16_t* ref, int32_t stride, int32_t shift);
};
extern const MotionKernels kMotionKernelsC;
extern const MotionKernels kMotionKernelsSse2;
}  // namespace longg
