// The picture tasks of the work steps (analysis, motion estimation, slice coding, deblocking), the
// scene-cut test, and the access-unit assembly with its SEI, timecodes and QP step.
#pragma once

#include <cstdint>

#include "longg_records.h"

struct DeblockPlanes;

struct SlicePlanes;

namespace longg {
// 0 frame, 1 top field, 2 bottom field.
enum Part : int { kFrame = 0, kTop = 1, kBottom = 2 };
// The three planes of a slot: for a field its first line and doubled strides.
SlicePlanes PlanesOf(const LongGEncInfo* info, int slot, int part);
// True when a slice of the picture met an overflow or an unsupported kind.
bool SliceFailed(const LongGEncInfo* info, int32_t slices);
// The QP step of a coded picture from its field or frame sizes (f 0 for frames).
void AdaptPictureQp(LongGEncInfo* info, int32_t e, int32_t f);
// Deblocks the coded macroblocks of `count` slices of one frame or field in place (slices with
// filtering disabled stay as they are); `records` holds one decoder record per macroblock.
void DeblockingFilter_enc(const LongGSeqInfo* seq, const DeblockPlanes* planes, const LongGSlice* slices, int32_t count,
                          AvcuMacroblock* records);
}  // namespace longg

extern "C" {
void task_intra_pred_frame(LongGEncInfo* info, int32_t item, int32_t threads);
void task_intra_pred_top_field(LongGEncInfo* info, int32_t item, int32_t threads);
void task_intra_pred_bottom_field(LongGEncInfo* info, int32_t item, int32_t threads);
void task_motion_estimation_frame(LongGEncInfo* info, int32_t item, int32_t threads);
void task_motion_estimation_top_field(LongGEncInfo* info, int32_t item, int32_t threads);
void task_motion_estimation_bottom_field(LongGEncInfo* info, int32_t item, int32_t threads);
void task_encode_slice_frame(LongGEncInfo* info, int32_t item, int32_t threads);
void task_encode_slice_top_field(LongGEncInfo* info, int32_t item, int32_t threads);
void task_encode_slice_bottom_field(LongGEncInfo* info, int32_t item, int32_t threads);
void task_deblocking_filter_frame(LongGEncInfo* info, int32_t item, int32_t threads);
void task_deblocking_filter_top_field(LongGEncInfo* info, int32_t item, int32_t threads);
void task_deblocking_filter_bottom_field(LongGEncInfo* info, int32_t item, int32_t threads);
void task_detect_scene_change(LongGEncInfo* info, int32_t item, int32_t threads);
void task_combine_stream(LongGEncInfo* info, int32_t item, int32_t threads);
// type 1 first field or frame of an I picture, 0 another first field or frame, 2 a second field.
int32_t output_sei(LongGEncInfo* info, uint8_t* destination, int32_t type);
// 0, or 1 for a rate code outside the table (the bytes then hold only the flag bits).
int32_t Calc_TimeCode(const EncTimecode* timecode, uint8_t bytes[4]);
}
