// The reconstruction side names the decoder's shared records, their fields and a few routines its
// own way, and the long-GOP encoder names the intra predictor tables its own way. This is the one
// place where those names meet the decoder's: reconstruction code includes it and writes
// `recon::mbTypeCode(mb)` where the parsing side writes `mb->mb_type`.
#pragma once

#include <cstdint>

#include "api/decoder_context.h"
#include "api/picture_store.h"
#include "avcu/avcu_intra_predictors.h"
#include "macroblock/macroblock.h"
#include "macroblock/prediction_context.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

using MacroblockRecord = AvcuMacroblock;
using PictureBuffer = AvcuPictureStore;
using SliceRecord = AvcuSliceHeader;
using PredictionContext = AvcuPredictionContext;
using InterpolationBlock = AvcuInterpolationRequest;

namespace recon {

// MacroblockRecord. Per-list fields take the list (0 or 1).
inline uint16_t& mbAddr(MacroblockRecord* mb) { return mb->mb_addr; }
// Accessors returning a reference can be assigned through: recon::mbTypeCode(mb) = value changes
// the shared record itself, which the parsing side sees too.
inline uint32_t& mbTypeCode(MacroblockRecord* mb) { return mb->mb_type; }
// Holds three values, not two: 2 marks a frame macroblock, so rule that out before using the value
// as a parity.
inline uint8_t& fieldParity(MacroblockRecord* mb) { return mb->mb_structure; }
// A reference to the link itself, so assigning to it relinks the record. The bits behind
// availability are stored apart and do not follow such a change.
inline MacroblockRecord*& neighbourA(MacroblockRecord* mb) { return mb->mb_a; }
inline MacroblockRecord*& neighbourB(MacroblockRecord* mb) { return mb->mb_b; }
inline MacroblockRecord*& neighbourC(MacroblockRecord* mb) { return mb->mb_c; }
inline MacroblockRecord*& neighbourD(MacroblockRecord* mb) { return mb->mb_d; }
inline uint32_t& availability(MacroblockRecord* mb) { return mb->neighbour_flags; }
inline uint8_t& transformSize8x8Flag(MacroblockRecord* mb) { return mb->transform_size_8x8_flag; }
inline uint8_t* intraPredModes(MacroblockRecord* mb) { return mb->intra_pred_mode; }
inline uint8_t& intraChromaPredMode(MacroblockRecord* mb) { return mb->intra_chroma_pred_mode; }
// Any non-zero list selects list 1. There are four entries, one per 8x8 quadrant, against sixteen
// for the vectors.
inline int8_t* refIdx(MacroblockRecord* mb, int list) { return list ? mb->ref_idx_l1 : mb->ref_idx_l0; }
inline uint8_t* predFlag(MacroblockRecord* mb, int list) { return list ? mb->pred_flag_l1 : mb->pred_flag_l0; }
// Returns a pointer to rows of two int16_t, so callers index it as mvd(mb,
// list)[block][component], with block from 0 to 15.
inline int16_t (*mvd(MacroblockRecord* mb, int list))[2] { return list ? mb->mvd_l1 : mb->mvd_l0; }
inline int16_t (*mv(MacroblockRecord* mb, int list))[2] { return list ? mb->mv_l1 : mb->mv_l0; }
inline uint8_t* refPicId(MacroblockRecord* mb, int list) { return list ? mb->ref_pic_id_l1 : mb->ref_pic_id_l0; }
// Goes through ResidualOf, so a record whose residual is null yields the luma of
// kAvcuZeroResidual. That block is shared between records, hence the read-only pointer.
inline const int16_t* lumaResidual(const MacroblockRecord* mb) { return ResidualOf(mb)->luma; }
inline const int16_t* chromaResidual(const MacroblockRecord* mb, int component) { return ResidualOf(mb)->Chroma(component); }
inline uint8_t& cbpLuma(MacroblockRecord* mb) { return mb->CodedBlockPatternLuma; }
// Not the coded block pattern: this is the 16-bit coded_mask_luma, while cbpLuma gives
// CodedBlockPatternLuma.
inline uint16_t& codedBlockMask(MacroblockRecord* mb) { return mb->coded_mask_luma; }
inline int8_t& qpY(MacroblockRecord* mb) { return mb->QPY; }
// Component 0 is Cb; any other value gives Cr.
inline int8_t& qpC(MacroblockRecord* mb, int component) { return component ? mb->QPc_cr : mb->QPc_cb; }
inline uint8_t& sliceStart(MacroblockRecord* mb) { return mb->slice_first; }
inline uint32_t& sliceType(MacroblockRecord* mb) { return mb->slice_type; }
inline AvcuSeqParamSet*& sequenceParameters(MacroblockRecord* mb) { return mb->seq_params; }
inline uint8_t& disableDeblockingFilterIdc(MacroblockRecord* mb) { return mb->disable_deblocking_filter_idc; }
inline int8_t& filterOffsetA(MacroblockRecord* mb) { return mb->FilterOffsetA; }
inline int8_t& filterOffsetB(MacroblockRecord* mb) { return mb->FilterOffsetB; }
inline MacroblockRecord*& colocated(MacroblockRecord* mb) { return mb->colocated_mb; }
inline uint8_t& directShape(MacroblockRecord* mb) { return mb->colocated_kind; }

// PictureBuffer. Planes 0 Y, 1 Cb, 2 Cr; bufferId is what reference identities compare (the low
// byte of the picture's decode_index: counted, so no two references share it as timing keys may).
inline uint16_t*& planeY(PictureBuffer* picture) { return picture->planes[0]; }
inline uint16_t*& planeCb(PictureBuffer* picture) { return picture->planes[1]; }
inline uint16_t*& planeCr(PictureBuffer* picture) { return picture->planes[2]; }
inline int32_t& strideY(PictureBuffer* picture) { return picture->plane_stride[0]; }
inline int32_t& strideCb(PictureBuffer* picture) { return picture->plane_stride[1]; }
inline int32_t& strideCr(PictureBuffer* picture) { return picture->plane_stride[2]; }
// Returned by value, so it cannot be assigned through. Only the low byte is kept: indices 44 and
// 300 both give 44, so ids tell pictures apart only while their indices lie less than 256 apart.
inline uint8_t bufferId(const PictureBuffer* picture) { return static_cast<uint8_t>(picture->decode_index); }
inline uint32_t& structure(PictureBuffer* picture) { return picture->structure; }
inline MacroblockRecord*& mbRecords(PictureBuffer* picture) { return picture->macroblocks; }
inline uint32_t& mbCount(PictureBuffer* picture) { return picture->mb_count; }

// SliceRecord.
inline PictureBuffer** refPicList0(SliceRecord* slice) { return slice->RefPicList0; }
// Hands out the slice's list itself, not a copy, so storing an entry changes it for every later
// user of the slice.
inline PictureBuffer** refPicList1(SliceRecord* slice) { return slice->RefPicList1; }

// PredictionContext and its InterpolationBlock.
inline MacroblockRecord*& macroblock(PredictionContext* context) { return context->mb; }
// The block is a member of the context, so values set for one request remain until overwritten.
// The block accessors below take its address, as in blockX(&interpolation(context)).
inline InterpolationBlock& interpolation(PredictionContext* context) { return context->interp; }
inline int32_t& originX(PredictionContext* context) { return context->mb_x; }
inline int32_t& originY(PredictionContext* context) { return context->mb_y; }
inline int32_t* outputStep(PredictionContext* context) { return context->dst_stride; }
// Points at the context's two destination pointers: assign to output(context)[0] to move a plane's
// target.
inline uint16_t** output(PredictionContext* context) { return context->dst; }
// The two entries can be repointed, but the samples behind them are read-only; destinationPlane
// gives writable ones.
inline const uint16_t** sourcePlane(InterpolationBlock* block) { return block->src; }
inline int32_t& sourceStep(InterpolationBlock* block) { return block->src_step; }
inline uint16_t** destinationPlane(InterpolationBlock* block) { return block->dst; }
inline int32_t& destinationStep(InterpolationBlock* block) { return block->dst_step; }
inline int32_t& frameWidth(InterpolationBlock* block) { return block->frame_width; }
inline int32_t& frameHeight(InterpolationBlock* block) { return block->frame_height; }
inline int32_t& blockWidth(InterpolationBlock* block) { return block->block_width; }
inline int32_t& blockHeight(InterpolationBlock* block) { return block->block_height; }
inline int32_t& blockX(InterpolationBlock* block) { return block->block_x; }
inline int32_t& blockY(InterpolationBlock* block) { return block->block_y; }
// Held in 32 bits, while the records store vector components as int16_t, so a component taken from
// mv() widens without loss.
inline int32_t& vectorX(InterpolationBlock* block) { return block->mv_x; }
inline int32_t& vectorY(InterpolationBlock* block) { return block->mv_y; }
inline uint32_t& bitDepth(InterpolationBlock* block) { return block->bit_depth; }

}  // namespace recon

// Routines: the task that completes a picture (deblocking it and scheduling its output).
inline constexpr AvcuTaskHandler FinishPictureTask = CompletePicture;

// The intra predictor tables under the names the long-GOP encoder predicts its blocks by.
inline constexpr const AvcuIntraPredictor (&IntraPredLuma4x4)[12] = IntraPredictorTable4x4;
// A reference to the whole array keeps the length 12 in the type and copies nothing; a table of
// another length would not compile here.
inline constexpr const AvcuIntraPredictor (&IntraPredLuma8x8)[12] = IntraPredictorTable8x8;
inline constexpr const AvcuChromaPredictor (&IntraPredChroma420)[4] = IntraChromaPredictorTable420;
// Has the element type and length of the 4:2:0 table, so code can pick a table by chroma format
// and index either one the same way.
inline constexpr const AvcuChromaPredictor (&IntraPredChroma422)[4] = IntraChromaPredictorTable422;
