// NAL dispatch and the slice header: parameter sets by version, the picture's place in the chains,
// reference lists, marking, QP and deblocking parameters, and the picture's frame buffer.
#include "syntax/slice_header.h"

#include <cstring>

#include "api/decoder_context.h"
#include "macroblock/macroblock.h"
#include "syntax/parameter_sets.h"
#include "syntax/reference_lists.h"
#include "syntax/sei.h"
#include "syntax/timing_order.h"
#include "syntax/syntax_reader.h"

namespace {

constexpr uint32_t kMaxFirstMb = 32766;

enum : int32_t {
    kSliceP = 0,
    kSliceB = 1,
    kSliceI = 2,
};

bool IsInter(int32_t slice_type) { return slice_type == kSliceP || slice_type == kSliceB; }

// A sequence set must ask for the size, chroma format and sample depth the decoder was opened for:
// larger pictures would run past the frame buffers and macroblock records, and smaller ones would
// be written out inside the frame buffer's earlier picture at the size the caller was promised.
bool FitsDecoder(const AvcuDecoder* decoder, const AvcuPictureStore* picture, const AvcuSeqParamSet* sps) {
    const AvcuFrameBuffer& frame = decoder->frame_buffers[0];
    const uint64_t mbs = static_cast<uint64_t>(sps->PicWidthInMbs) * sps->FrameHeightInMbs;
    return 16ull * static_cast<uint64_t>(sps->PicWidthInMbs) == frame.width[0] &&
           16ull * sps->FrameHeightInMbs == frame.height[0] && mbs <= picture->allocated_mbs &&
           sps->chroma_format_idc == decoder->chroma_format_idc &&
           8u + sps->bit_depth_luma_minus8 == decoder->bit_depth_luma &&
           sps->bit_depth_chroma_minus8 == sps->bit_depth_luma_minus8 && !sps->separate_colour_plane_flag &&
           !sps->qpprime_y_zero_transform_bypass_flag;
}

// Tools outside the decoder's set (AVCU_TOOL_* bits): such slices are refused rather than decoded
// into wrong pictures.
uint32_t RefusedTools(const AvcuSliceHeader* slice) {
    const AvcuPicParamSet* pps = slice->pps;
    if (!IsInter(slice->slice_type)) return 0;
    uint32_t tools = 0;
    if (!pps->entropy_coding_mode_flag) tools |= AVCU_TOOL_CAVLC_INTER;
    if (slice->MbaffFrameFlag) tools |= AVCU_TOOL_MBAFF_INTER;
    if (slice->slice_type == kSliceP && pps->weighted_pred_flag) tools |= AVCU_TOOL_WEIGHTED_PREDICTION;
    if (slice->slice_type == kSliceB && pps->weighted_bipred_idc != 0) tools |= AVCU_TOOL_WEIGHTED_PREDICTION;
    if (slice->slice_type == kSliceB && !slice->direct_spatial_mv_pred_flag) tools |= AVCU_TOOL_TEMPORAL_DIRECT;
    // B lists follow display order, which only picture timing with output delays gives, or the
    // picture order count of frame streams.
    // A picture that lost its timing is refused as damaged, not for a tool.
    if (slice->slice_type == kSliceB && !slice->picture->has_pic_timing && !slice->picture->timing_lost) {
        tools |= slice->picture->timing_without_delays ? AVCU_TOOL_B_WITHOUT_DELAYS : AVCU_TOOL_B_WITHOUT_TIMING;
    }
    return tools;
}

uint32_t StructureOf(const AvcuSliceHeader* slice) {
    if (!slice->field_pic_flag) return kAvcuFrame;
    return slice->bottom_field_flag ? kAvcuBottomField : kAvcuTopField;
}

uint32_t PicSizeInMbs(const AvcuSliceHeader* slice) {
    return static_cast<uint32_t>(slice->sps->PicWidthInMbs) * (slice->sps->FrameHeightInMbs / (1u + slice->field_pic_flag));
}

template <typename Change>
void ForEachListedPicture(AvcuSliceHeader* slice, Change change) {
    for (int i = 0; i <= slice->num_ref_idx_l0_active_minus1 && i < kAvcuRefListEntries; ++i) {
        if (slice->RefPicList0[i] != nullptr) change(slice->RefPicList0[i]);
    }
    if (slice->slice_type != kSliceB) return;
    for (int i = 0; i <= slice->num_ref_idx_l1_active_minus1 && i < kAvcuRefListEntries; ++i) {
        if (slice->RefPicList1[i] != nullptr) change(slice->RefPicList1[i]);
    }
}

// frame_num to delta_pic_order_cnt: the fields that, with the PPS id and the unit's header, tell
// which picture a slice belongs to.
void ReadIdentityFields(AvcuSyntaxReader& reader, const AvcuSeqParamSet* sps, const AvcuPicParamSet* pps, bool idr,
                        AvcuPictureIdentity* id) {
    id->idr = idr ? 1 : 0;
    id->frame_num = reader.U(sps->log2_max_frame_num);
    if (!sps->frame_mbs_only_flag) {
        id->field_pic_flag = reader.Flag();
        if (id->field_pic_flag) id->bottom_field_flag = reader.Flag();
    }
    if (idr) id->idr_pic_id = static_cast<uint16_t>(reader.Ue(65535));
    if (sps->pic_order_cnt_type == 0) {
        id->pic_order_cnt_lsb = reader.U(sps->log2_max_pic_order_cnt_lsb_minus4 + 4u);
        if (pps->bottom_field_pic_order_in_frame_present_flag && !id->field_pic_flag) {
            id->delta_pic_order_cnt_bottom = reader.Se(-INT32_MAX, INT32_MAX);
        }
    } else if (sps->pic_order_cnt_type == 1 && !sps->delta_pic_order_always_zero_flag) {
        id->delta_pic_order_cnt[0] = reader.Se(-INT32_MAX, INT32_MAX);
        if (pps->bottom_field_pic_order_in_frame_present_flag && !id->field_pic_flag) {
            id->delta_pic_order_cnt[1] = reader.Se(-INT32_MAX, INT32_MAX);
        }
    }
}

// Raises the hold of every picture the slice's lists name.
void TakeReferenceHolds(AvcuSliceHeader* slice) {
    ForEachListedPicture(slice, [](AvcuPictureStore* p) { p->reference_users++; });
    slice->holds_references = 1;
}

// A free frame buffer, one that has its planes already if there is one.
AvcuFrameBuffer* FreeFrameBuffer(AvcuDecoder* decoder) {
    AvcuFrameBuffer* unallocated = nullptr;
    for (uint32_t i = 0; i < decoder->frame_buffer_count; ++i) {
        AvcuFrameBuffer* frame = &decoder->frame_buffers[i];
        if (frame->users != 0) continue;
        if (frame->block != nullptr) return frame;
        if (unallocated == nullptr) unallocated = frame;
    }
    return unallocated != nullptr && BindFramePlanes(decoder, unallocated) ? unallocated : nullptr;
}

// Whether a new picture can be decoded from the references the decoder holds. A frame_num that
// skips the one after the last reference picture's means a reference picture was lost (or left
// out); the pictures after it would predict from the wrong ones, so they are left out until an IDR
// picture or a recovery point starts a clean run.
bool CanFollowReferences(AvcuDecoder* decoder, const AvcuSliceHeader* slice, bool idr) {
    const AvcuPictureStore* picture = slice->picture;
    if (idr) {
        decoder->awaiting_recovery = 0;
        decoder->recovered_at_point = 0;
        return true;
    }
    const uint32_t previous = decoder->prev_ref_frame_num;
    const uint32_t next = (previous + 1) % static_cast<uint32_t>(slice->sps->MaxFrameNum);
    bool gap = decoder->have_prev_ref_frame_num && !slice->sps->gaps_in_frame_num_value_allowed_flag &&
               slice->frame_num != previous && slice->frame_num != next;
    // Only the second field of a reference field pair repeats the last reference picture's frame_num:
    // a frame, or a field after a reference frame, that does follows a lost IDR picture (or lost
    // pictures all round the frame_num range), and would predict from the pictures before it.
    if (decoder->have_prev_ref_frame_num && slice->frame_num == previous &&
        (!slice->field_pic_flag || decoder->prev_ref_was_frame)) {
        gap = true;
    }
    // A recovery point is taken at an I picture only: one whose message came without its picture
    // (the slices lost) would otherwise pass to the next picture, which predicts from the lost one,
    // and a P picture of gradual refresh shows pictures predicted from before it until the refresh
    // is through.
    if (picture->recovery_point && slice->slice_type == kSliceI) {
        if (decoder->awaiting_recovery || gap) {
            // Pictures shown before the recovery point may predict from pictures before it.
            decoder->recovered_at_point = 1;
            decoder->recovery_key = picture->output_key;
            decoder->recovery_poc = picture->poc;
            decoder->recovery_poc_set = picture->poc_set;
        }
        decoder->awaiting_recovery = 0;
        return true;
    }
    if (gap) decoder->awaiting_recovery = 1;
    if (decoder->recovered_at_point) {
        // An unshown picture's key is no place: its order count says whether it is shown before.
        const bool before = picture->unshown ? !decoder->recovery_poc_set || picture->poc < decoder->recovery_poc
                                             : static_cast<int32_t>(picture->output_key - decoder->recovery_key) < 0;
        if (before) return false;
    }
    return !decoder->awaiting_recovery;
}

// The picture set up last at or before `from` in decoding order, if it is a first field still
// waiting for its second: pictures that never got a frame buffer (left out, or refused at their
// first slice) are passed over, as they hold no field.
AvcuPictureStore* OpenFirstField(AvcuPictureStore* from) {
    int walked = 0;
    for (AvcuPictureStore* p = from; p != nullptr && walked < 4096; p = p->older, ++walked) {
        if (!p->first_slice_done || p->frame_buffer == nullptr) continue;
        const bool open = p->structure == kAvcuTopField && p->frame_buffer->users == 1 && !p->unpaired;
        return open ? p : nullptr;
    }
    return nullptr;
}

// Whether a picture whose first slice is `slice` is the second field of `first`.
bool SecondFieldOf(const AvcuPictureStore* first, const AvcuSliceHeader* slice, bool idr) {
    return slice->field_pic_flag && slice->bottom_field_flag && slice->frame_num == first->frame_num &&
           (!idr || first->nal_unit_type == 5);
}

// PicOrderCntMsb of a picture whose lsb comes after a reference picture's prev_lsb and prev_msb.
int32_t NextPocMsb(int32_t prev_msb, int32_t prev_lsb, int32_t lsb, int32_t max_lsb) {
    if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) return prev_msb + max_lsb;
    if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) return prev_msb - max_lsb;
    return prev_msb;
}

// Every picture's order count (type 0), whatever its keys come from: a reference frame that lost its
// picture timing in a stream timed by HRD delays is placed among the other references by it. Counts
// begin at each IDR picture, or where the stream was entered (as the pictures without delays do).
void TrackPictureOrderCount(AvcuDecoder* decoder, AvcuSliceHeader* slice, bool idr, uint8_t nal_ref_idc) {
    const AvcuSeqParamSet* sps = slice->sps;
    if (sps->pic_order_cnt_type != 0) return;
    const int32_t max_lsb = sps->MaxPicOrderCntLsb;
    const int32_t lsb = slice->pic_order_cnt_lsb;
    if (idr || !decoder->order_anchored) {
        decoder->order_prev_msb = idr ? 0 : max_lsb / 2;
        decoder->order_prev_lsb = idr ? 0 : lsb;
        decoder->order_epoch++;
        decoder->order_anchored = 1;
    }
    const int32_t msb = NextPocMsb(decoder->order_prev_msb, decoder->order_prev_lsb, lsb, max_lsb);
    if (nal_ref_idc != 0) {
        decoder->order_prev_msb = msb;
        decoder->order_prev_lsb = lsb;
    }
    // A field's count is its own (TopFieldOrderCnt or BottomFieldOrderCnt); a frame's the lower of
    // its two.
    const int64_t top = static_cast<int64_t>(msb) + lsb;
    const int64_t bottom = slice->field_pic_flag ? top : top + slice->delta_pic_order_cnt_bottom;
    const int64_t poc = top < bottom ? top : bottom;
    if (poc < -0x7FFFFFFF || poc > 0x7FFFFFFF) return;
    AvcuPictureStore* picture = slice->picture;
    picture->poc = static_cast<int32_t>(poc);
    picture->poc_epoch = decoder->order_epoch;
    picture->poc_set = 1;
}

uint32_t DecodeKeyAfter(const AvcuPictureStore* older, bool bottom, uint32_t frame_num);

// A buffering period whose first picture was lost whole: the delays of the period after it count
// from that picture's removal, which is not known. One that begins at a picture whose removal comes
// before that of a timed picture before it is moved, with the base of its delays, to just after the
// picture before it, and past every place given so far (the pictures of a period are shown after
// those of the periods before it, its leading pictures included, none before its first picture's
// removal).
void RebaseLostPeriodStart(AvcuDecoder* decoder, AvcuPictureStore* picture) {
    const AvcuPictureStore* older = picture->older;
    bool behind = false;
    int walked = 0;
    for (const AvcuPictureStore* p = older; p != nullptr && walked < 64; p = p->older, ++walked) {
        if (p->keys_from_delays && static_cast<int32_t>(picture->decode_key - p->decode_key) < 0) behind = true;
    }
    if (!behind) return;
    const AvcuPictureIdentity& id = picture->identity;
    uint32_t key = DecodeKeyAfter(older, id.set && id.field_pic_flag && id.bottom_field_flag, id.frame_num);
    const uint32_t shown_until = decoder->highest_output_key + decoder->highest_output_places;
    if (decoder->keys_given && static_cast<int32_t>(key - shown_until) < 0) {
        uint32_t shift = shown_until - key;
        if (older->structure != kAvcuFrame && (shift & 1) != 0) shift++;  // fields keep their parity
        key += shift;
    }
    picture->decode_key = key;
    picture->display_key = key + picture->dpb_output_delay;
    picture->output_key = decoder->decode_order_output ? picture->decode_key : picture->display_key;
    decoder->decode_key_base = key;
}

// Removal times never go back, and display order is that of picture order counts. A timed picture
// after one that lost its timing whose keys break either against the last timed picture before
// that one counts from a buffering period lost with that timing: that picture is its base. (The
// untimed picture's own keys are only guessed, so they are not compared with.)
void RebaseAfterLostPeriod(AvcuDecoder* decoder, AvcuPictureStore* picture) {
    const AvcuPictureStore* untimed = picture->older;
    if (!picture->keys_from_delays || untimed == nullptr) return;
    if (!untimed->timing_lost) {
        if (picture->period_start) RebaseLostPeriodStart(decoder, picture);
        return;
    }
    const AvcuPictureStore* timed = untimed->older;
    for (int walked = 0; timed != nullptr && !timed->keys_from_delays && walked < 64; ++walked) timed = timed->older;
    if (timed == nullptr || !timed->keys_from_delays) return;
    bool broken = static_cast<int32_t>(picture->decode_key - timed->decode_key) < 0;
    if (picture->poc_set && timed->poc_set && picture->poc_epoch == timed->poc_epoch && picture->poc != timed->poc) {
        const int32_t shown_after = static_cast<int32_t>(picture->display_key - timed->display_key);
        broken = broken || shown_after == 0 || (shown_after > 0) != (picture->poc > timed->poc);
    }
    if (!broken) return;
    decoder->decode_key_base = untimed->decode_key;
    picture->decode_key = picture->cpb_removal_delay + decoder->decode_key_base;
    picture->display_key = picture->decode_key + picture->dpb_output_delay;
    picture->output_key = decoder->decode_order_output ? picture->decode_key : picture->display_key;
    if (picture->period_start) decoder->decode_key_base = picture->decode_key;
}

// In a stream whose I pictures at recovery points begin buffering periods, one that comes timed but
// without its buffering period lost that message alone (a unit of its own): the delays of the
// pictures after it count from its removal, which its own delay gives.
void BeginLostPeriodAtRecoveryPoint(AvcuDecoder* decoder, AvcuPictureStore* picture, const AvcuSliceHeader* slice,
                                    bool idr) {
    if (idr || slice->slice_type != kSliceI || !picture->recovery_point || !picture->keys_from_delays ||
        decoder->decode_order_output) {
        return;
    }
    if (picture->period_start) {
        decoder->periods_at_recovery = 1;
        return;
    }
    if (!decoder->periods_at_recovery) return;
    decoder->decode_key_base = picture->decode_key;
    picture->period_start = 1;
}

// A stream whose pictures carry no HRD output delays (frames, picture order count type 0) is put in
// display order by picture order count: the picture gets the keys the delays would have given, its
// place counted from the last IDR picture's decode key and pushed back by the pictures that may be
// reordered ahead of it, so that output runs, and bumps, as it does for streams with the delays.
void OrderByPictureOrderCount(AvcuDecoder* decoder, AvcuSliceHeader* slice, bool idr, uint8_t nal_ref_idc) {
    AvcuPictureStore* picture = slice->picture;
    const AvcuSeqParamSet* sps = slice->sps;
    if (picture->has_pic_timing || sps->pic_order_cnt_type != 0 || !sps->frame_mbs_only_flag) return;
    // An IDR picture that lost its timing in a stream timed by HRD delays keeps the places its
    // predecessors give it: counts are on another scale than the delays of the pictures after it.
    if (idr && (sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag)) return;
    const uint32_t reorder = sps->bitstream_restriction_flag ? sps->max_num_reorder_frames : decoder->dpb_size;
    if (idr) {
        decoder->prev_poc_msb = 0;
        decoder->prev_poc_lsb = 0;
        // Places count from the IDR picture's decode key, kept above every earlier picture's place
        // (one lost just before it would bring them down among those).
        decoder->poc_key_base = decoder->decode_key_base;
        if (decoder->keys_given &&
            static_cast<int32_t>(decoder->poc_key_base + 2 * reorder - decoder->highest_output_key) <= 0) {
            decoder->poc_key_base = decoder->highest_output_key + 2 - 2 * reorder;
        }
    } else if (!decoder->poc_anchored) {
        // The first picture since open or reset, not an IDR picture (the stream was entered at an I
        // picture): its count is its lsb, whatever half of the range the lsb is in, raised by half
        // the range. Counted from 0, an lsb in the upper half would give a negative count, and the
        // pictures after it no order; without the raise, so would its leading pictures whose lsb
        // wraps below its own (lsb 62 before an I picture's 2 of 64).
        decoder->prev_poc_msb = sps->MaxPicOrderCntLsb / 2;
        decoder->prev_poc_lsb = slice->pic_order_cnt_lsb;
    }
    decoder->poc_anchored = 1;
    const int32_t max_lsb = sps->MaxPicOrderCntLsb;
    const int32_t lsb = slice->pic_order_cnt_lsb;
    const int32_t prev_lsb = decoder->prev_poc_lsb;
    const int32_t msb = NextPocMsb(decoder->prev_poc_msb, prev_lsb, lsb, max_lsb);
    if (nal_ref_idc != 0) {
        decoder->prev_poc_msb = msb;
        decoder->prev_poc_lsb = lsb;
    }
    const int64_t top = static_cast<int64_t>(msb) + lsb;
    const int64_t bottom = top + slice->delta_pic_order_cnt_bottom;
    const int64_t poc = top < bottom ? top : bottom;
    // Counts grow without end in a stream of I pictures after one IDR picture; keys follow them as far
    // as the output compares keys (half the 32-bit range), hundreds of days of pictures.
    if (poc < 0 || poc > 0x3FFFFFFF) return;  // outside what keys can follow: left in decoding order
    picture->display_key = decoder->poc_key_base + static_cast<uint32_t>(poc) + 2 * reorder;
    picture->output_key = decoder->decode_order_output ? picture->decode_key : picture->display_key;
    picture->has_pic_timing = 1;
}

// First slice of a picture: macroblock counts, frame buffer and plane views.
int32_t SetUpPicture(AvcuDecoder* decoder, AvcuSliceHeader* slice) {
    AvcuPictureStore* picture = slice->picture;
    const uint32_t structure = StructureOf(slice);
    AvcuFrameBuffer* frame;
    if (structure == kAvcuBottomField) {
        // The second field of a pair shares its top field's frame buffer. Bottom fields coded first
        // (or alone) have nothing to share and are not decoded.
        AvcuPictureStore* top = picture->prev_in_output;
        if (top == nullptr || top->structure != kAvcuTopField || top->frame_buffer == nullptr ||
            top->frame_buffer->users != 1 || top->frame_num != picture->frame_num || top->unpaired) {
            return kAvcuCodeUnsupported;
        }
        frame = top->frame_buffer;
        frame->users++;
    } else {
        frame = FreeFrameBuffer(decoder);
        if (frame == nullptr) return kAvcuCodeNoFrameBuffer;
        frame->users = 1;
        frame->output_countdown = 2;
        frame->output_ready = 0;
    }
    picture->frame_buffer = frame;
    ClearMacroblockClaims(picture);
    picture->mb_count = PicSizeInMbs(slice);
    picture->mbs_remaining = static_cast<int32_t>(picture->mb_count);
    for (int p = 0; p < 3; ++p) {
        const uint32_t stride = frame->width[p];
        if (structure == kAvcuFrame) {
            picture->planes[p] = frame->plane[p];
            picture->plane_stride[p] = static_cast<int32_t>(stride);
            picture->plane_height[p] = frame->height[p];
        } else {
            picture->planes[p] = frame->plane[p] + (structure == kAvcuBottomField ? stride : 0);
            picture->plane_stride[p] = static_cast<int32_t>(2 * stride);
            picture->plane_height[p] = frame->height[p] / 2;
        }
    }
    if (slice->sps->pic_struct_present_flag) {
        // Frame doubling and tripling show the frame two or three times; reserved values once.
        frame->output_countdown = RepeatCountdown(picture);
        frame->repeat_in_place = picture->keys_from_delays ? 0 : 1;
    }
    picture->first_slice_type = slice->slice_type;
    return 0;
}

// The decode key of a picture that directly follows `older`, in places of fields: the second field
// of older's frame comes one place after it; anything else begins a new frame after the places
// older's frame holds (two, or as its pic_struct times it with HRD keys), one place more for a
// bottom field whose top field is missing. So field pairs keep one parity of places, which output
// moves over two at a time, even when a field is missing.
uint32_t DecodeKeyAfter(const AvcuPictureStore* older, bool bottom, uint32_t frame_num) {
    if (older->structure == kAvcuTopField && bottom && older->frame_num == frame_num) return older->decode_key + 1;
    const uint32_t frame_start = older->decode_key - (older->structure == kAvcuBottomField ? 1 : 0);
    const uint32_t places = older->structure == kAvcuFrame ? FramePlaces(older) : 2;
    return frame_start + places + (bottom ? 1 : 0);
}

// A picture without picture timing in a stream placed by HRD delays lost its SEI: keys of decoding
// order, or of its picture order count, are on another scale than its neighbours' and would send the
// output past the rest of the stream, or give B pictures lists in the wrong order. A second field
// right after its timed first field takes the place after it; any other such picture has no known
// place, its keys following its predecessor's. A reference frame is still decoded, unshown, for the
// pictures that predict from it (B lists place it by its picture order count); anything else is
// refused.
void PlaceUntimedPicture(AvcuDecoder* decoder, AvcuSliceHeader* slice, bool idr, uint8_t nal_ref_idc) {
    AvcuPictureStore* picture = slice->picture;
    const AvcuPictureStore* older = picture->older;
    const AvcuSeqParamSet* sps = slice->sps;
    if (idr || picture->keys_from_delays || older == nullptr || !decoder->keys_by_delays ||
        !(sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag)) {
        return;
    }
    const bool bottom = slice->field_pic_flag && slice->bottom_field_flag;
    if (bottom && older->structure == kAvcuTopField && older->frame_num == slice->frame_num && older->keys_from_delays) {
        picture->decode_key = older->decode_key + 1;
        picture->display_key = older->display_key + 1;
        picture->has_pic_timing = 1;
        picture->keys_from_delays = 1;
    } else {
        picture->decode_key = DecodeKeyAfter(older, bottom, slice->frame_num);
        picture->display_key = picture->decode_key;
        picture->timing_lost = 1;
        picture->pic_struct = 0;
        if (picture->poc_set) {
            // Its count places it among the pictures of its IDR period, shown once
            // (CheckTimingAgainstCounts).
            picture->has_pic_timing = 1;
            picture->keys_from_delays = 1;
        } else if (nal_ref_idc != 0 && !slice->field_pic_flag && decoder->output_started) {
            picture->has_pic_timing = 0;
            picture->unshown = 1;
        } else {
            picture->has_pic_timing = 0;
            picture->lost_reference = 1;
        }
    }
    picture->output_key = decoder->decode_order_output ? picture->decode_key : picture->display_key;
}

// A field's removal delay keeps the parity of places its frame has: one of the other parity is the
// timing of another field, whose unit came without its slice and this field's own timing was lost (a
// cut in the stream). A second field right after its first takes the place after it; any other such
// field is placed by its count, or left out without one, rather than written at another's.
void CheckFieldParity(AvcuDecoder* decoder, AvcuSliceHeader* slice, bool idr) {
    AvcuPictureStore* picture = slice->picture;
    const AvcuPictureStore* older = picture->older;
    const uint32_t structure = StructureOf(slice);
    if (idr || structure == kAvcuFrame || !picture->keys_from_delays || picture->timing_lost || older == nullptr) return;
    const uint32_t follows = DecodeKeyAfter(older, structure == kAvcuBottomField, slice->frame_num);
    if (((picture->decode_key - follows) & 1) == 0) return;
    const bool second = older->structure == kAvcuTopField && structure == kAvcuBottomField &&
                        older->frame_num == slice->frame_num && older->keys_from_delays;
    picture->decode_key = second ? older->decode_key + 1 : follows;
    picture->display_key = second ? older->display_key + 1 : follows;
    picture->output_key = decoder->decode_order_output ? picture->decode_key : picture->display_key;
    if (second) return;
    picture->pic_struct = 0;
    if (picture->poc_set) {
        picture->timing_lost = 1;
    } else {
        picture->lost_reference = 1;
    }
}

// With output in decoding order each picture takes the places after its predecessor's, whatever
// its timing says (removal delays may give two pictures one place); repeats come in place.
void PlaceInDecodingOrder(AvcuDecoder* decoder, AvcuSliceHeader* slice) {
    AvcuPictureStore* picture = slice->picture;
    const AvcuPictureStore* older = picture->older;
    if (!decoder->decode_order_output || older == nullptr) return;
    const uint32_t key = DecodeKeyAfter(older, slice->field_pic_flag && slice->bottom_field_flag, slice->frame_num);
    picture->decode_key = picture->display_key = picture->output_key = key;
}

// An IDR picture's keys continue from its predecessor in decoding order. Its cpb_removal_delay
// counts from the previous buffering period, not from the predecessor, so it is not added: encoders
// that keep counting across IDR pictures would otherwise open a gap in the output keys, which stalls
// output at every IDR and makes forward seeks across it fall short.
void RebaseIdrKeys(AvcuDecoder* decoder, AvcuPictureStore* picture) {
    const AvcuPictureStore* older = picture->older;
    // An IDR picture of a stream timed by HRD delays that lost its picture timing: the delays of the
    // pictures after it count from its removal, so it is the base of its buffering period (whether
    // that message came or not), and it is shown right after the pictures before it.
    const AvcuSeqParamSet* sps = picture->active_sps;
    const bool timing_lost = !picture->has_pic_timing && sps != nullptr &&
                             (sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag);
    if (timing_lost) decoder->timing_restart = 0;
    // An output delay longer than the picture buffer can hold a picture is damaged: the picture is
    // shown as it is removed, unless the pictures after it place it (CheckTimingAgainstCounts).
    const uint32_t output_delay = OutputDelayPossible(decoder, picture->dpb_output_delay) ? picture->dpb_output_delay : 0;
    if (older == nullptr) {
        if (timing_lost) decoder->decode_key_base = picture->decode_key;
        if (picture->keys_from_delays && output_delay != picture->dpb_output_delay) {
            picture->display_key = picture->decode_key;
            picture->output_key = picture->display_key;
        }
        return;
    }
    const AvcuPictureIdentity& id = picture->identity;
    const bool fields = older->structure != kAvcuFrame;
    const uint32_t follows = DecodeKeyAfter(older, id.set && id.field_pic_flag && id.bottom_field_flag, id.frame_num);
    // Where the places of the pictures given keys so far end, repeats included.
    const uint32_t shown_until = decoder->highest_output_key + decoder->highest_output_places;
    picture->decode_key = follows;
    picture->display_key = picture->decode_key + output_delay;
    // Every picture before an IDR picture is shown before it. A picture lost just before it would
    // bring its keys down among theirs: they move up past the places of the highest key given so
    // far, by an even number of places in a field stream so that its frames keep their parity.
    if (decoder->keys_given && !decoder->decode_order_output && (picture->has_pic_timing || timing_lost) &&
        static_cast<int32_t>(picture->display_key - shown_until) < 0) {
        uint32_t shift = shown_until - picture->display_key;
        if (fields && (shift & 1) != 0) shift++;
        picture->decode_key += shift;
        picture->display_key += shift;
    }
    picture->output_key = decoder->decode_order_output ? picture->decode_key : picture->display_key;
    decoder->decode_key_base = picture->decode_key;
}

// Output begins with the first picture decoded after open or reset. Pictures before it in output
// order are not shown when it is a non-IDR I picture (they may refer to pictures before it); an IDR
// picture's leading pictures refer to it and later pictures only, so they are shown: the start key
// stays open to them (see MoveStartBack).
void StartOutput(AvcuDecoder* decoder, AvcuPictureStore* picture, bool idr, bool hrd) {
    decoder->start_skip = 0;
    if (decoder->pending_skip != 0) {
        const uint32_t step = decoder->field_output && picture->structure != kAvcuFrame ? 1 : 2;
        uint32_t repeat = 1;
        if (!decoder->sps_list->pic_struct_present_flag && picture->pic_struct >= 7) repeat = picture->pic_struct - 5u;
        decoder->start_skip = step * repeat * decoder->pending_skip;
        decoder->pending_skip = 0;
    }
    StartOutputAt(decoder, picture);
    decoder->output_started = 1;
    decoder->started_at_i = idr ? 0 : 1;
    // An IDR picture that lost its timing in a stream timed by delays has keys of decoding order:
    // where it is shown among its leading pictures only the pictures after it tell.
    decoder->leading_window =
        idr && (picture->decode_key < picture->output_key || (hrd && !picture->keys_from_delays)) ? 1 : 0;
}

// A picture parsed while the start is open: one shown before the start moves the start back to it.
// Pictures decode no earlier than they are shown, so once one decodes at or after the start key no
// later picture can come before it and the start is settled. Another IDR picture settles it too.
void MoveStartBack(AvcuDecoder* decoder, AvcuPictureStore* picture, bool idr) {
    if (!idr && picture->output_key < decoder->output_start_key) StartOutputAt(decoder, picture);
    if (idr || picture->decode_key >= decoder->output_start_key) decoder->leading_window = 0;
}

void SliceBookkeeping(AvcuDecoder* decoder, const AvcuNalUnit* nal, AvcuSliceHeader* slice, bool first_of_picture) {
    AvcuPictureStore* picture = slice->picture;
    const bool idr = nal->nal_unit_type == 5;
    if (idr || nal->nal_ref_idc != 0) {
        picture->reference_marking = kAvcuReference;
    } else {
        picture->reference_marking = kAvcuNonReference;
        picture->unused_key = picture->output_key;
        picture->unused_decode_index = picture->decode_index;
    }
    if (first_of_picture && !picture->unshown &&
        (!decoder->keys_given || static_cast<int32_t>(picture->output_key - decoder->highest_output_key) > 0)) {
        decoder->highest_output_key = picture->output_key;
        decoder->highest_output_places = picture->structure == kAvcuFrame ? FramePlaces(picture) : 1;
        decoder->keys_given = 1;
    }
    if (first_of_picture && (idr || nal->nal_ref_idc != 0)) {
        decoder->prev_ref_frame_num = slice->frame_num;
        decoder->prev_ref_was_frame = slice->field_pic_flag ? 0 : 1;
        decoder->have_prev_ref_frame_num = 1;
    }
    if (first_of_picture) {
        if (!decoder->output_started) {
            const AvcuSeqParamSet* sps = slice->sps;
            StartOutput(decoder, picture, idr, sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag);
        } else if ((decoder->leading_window || (!decoder->wrote_any && !decoder->started_at_i)) && !picture->unshown) {
            MoveStartBack(decoder, picture, idr);
        }
    }
    if (idr) CutIdrPicture(picture);
}

int32_t ParseSlice(AvcuDecoder* decoder, AvcuNalUnit* nal, AvcuSliceHeader* slice, bool* first_of_picture) {
    AvcuPictureStore* picture = decoder->picture;
    std::memset(slice, 0, sizeof(*slice));
    slice->kernels = decoder->kernels;
    slice->residual_pool = &decoder->residual_pool;
    slice->picture = picture;
    InitBitReader(reinterpret_cast<const uint32_t*>(nal->payload), nal->payload_size, &slice->bits);
    AvcuSyntaxReader reader{&slice->bits};
    const bool idr = nal->nal_unit_type == 5;

    slice->first_mb_in_slice = static_cast<int16_t>(reader.Ue(kMaxFirstMb));
    slice->slice_type = static_cast<int32_t>(reader.Ue(9) % 5);
    slice->pic_parameter_set_id = static_cast<uint8_t>(reader.Ue(255));
    if (!reader.Ok()) return kAvcuCodeSliceHeaderValue;
    if (slice->slice_type > kSliceI) return kAvcuCodeUnsupported;  // SP and SI
    if (idr && slice->slice_type != kSliceI) return kAvcuCodeSliceHeaderValue;

    AvcuPicParamSet* pps = FindPicParamSet(decoder->pps_list, slice->pic_parameter_set_id, picture->decode_index);
    if (pps == nullptr || !pps->valid) return kAvcuCodeNoPps;
    if (pps->sps == nullptr) return kAvcuCodeNoSps;
    if (pps->num_slice_groups_minus1 != 0 || pps->redundant_pic_cnt_present_flag) return kAvcuCodeUnsupported;
    const AvcuSeqParamSet* sps = pps->sps;
    slice->pps = pps;
    slice->sps = pps->sps;
    if (decoder->unparsed_count != 0) CountUnparsedPictures(decoder, picture->decode_index);

    AvcuPictureIdentity id{};
    ReadIdentityFields(reader, sps, pps, idr, &id);
    slice->frame_num = id.frame_num;
    slice->field_pic_flag = id.field_pic_flag;
    slice->bottom_field_flag = id.bottom_field_flag;
    slice->CurrPicNum = slice->field_pic_flag ? static_cast<int32_t>(2 * slice->frame_num + 1)
                                              : static_cast<int32_t>(slice->frame_num);
    slice->idr_pic_id = id.idr_pic_id;
    slice->pic_order_cnt_lsb = static_cast<uint16_t>(id.pic_order_cnt_lsb);
    slice->delta_pic_order_cnt_bottom = id.delta_pic_order_cnt_bottom;
    slice->delta_pic_order_cnt[0] = id.delta_pic_order_cnt[0];
    slice->delta_pic_order_cnt[1] = id.delta_pic_order_cnt[1];
    if (slice->slice_type == kSliceB) slice->direct_spatial_mv_pred_flag = reader.Flag();
    const uint32_t max_ref_idx = slice->field_pic_flag ? 31 : 15;
    if (IsInter(slice->slice_type)) {
        slice->num_ref_idx_l0_active_minus1 = pps->num_ref_idx_l0_default_active_minus1;
        slice->num_ref_idx_l1_active_minus1 = pps->num_ref_idx_l1_default_active_minus1;
        if (reader.Flag()) {  // num_ref_idx_active_override_flag
            slice->num_ref_idx_l0_active_minus1 = static_cast<uint8_t>(reader.Ue(max_ref_idx));
            if (slice->slice_type == kSliceB) slice->num_ref_idx_l1_active_minus1 = static_cast<uint8_t>(reader.Ue(max_ref_idx));
        }
        if (slice->num_ref_idx_l0_active_minus1 > max_ref_idx || slice->num_ref_idx_l1_active_minus1 > max_ref_idx) {
            return kAvcuCodeSliceHeaderValue;
        }
    }
    if (!reader.Ok()) return kAvcuCodeSliceHeaderValue;
    slice->MbaffFrameFlag = sps->mb_adaptive_frame_field_flag && !slice->field_pic_flag ? 1 : 0;
    const uint32_t pic_size = PicSizeInMbs(slice);
    const uint32_t first_mb_addr = static_cast<uint32_t>(slice->first_mb_in_slice) * (1u + slice->MbaffFrameFlag);
    if (first_mb_addr >= pic_size) return kAvcuCodeSliceHeaderValue;
    if (!picture->first_slice_done) {
        TrackPictureOrderCount(decoder, slice, idr, nal->nal_ref_idc);
        if (!idr) RebaseAfterLostPeriod(decoder, picture);
        BeginLostPeriodAtRecoveryPoint(decoder, picture, slice, idr);
        OrderByPictureOrderCount(decoder, slice, idr, nal->nal_ref_idc);
        PlaceUntimedPicture(decoder, slice, idr, nal->nal_ref_idc);
        CheckFieldParity(decoder, slice, idr);
        // A picture refused for its tools or its sequence is never shown: its delays neither place
        // nor outvote the others.
        picture->nal_unit_type = static_cast<uint32_t>(nal->nal_unit_type);
        if (RefusedTools(slice) == 0 && FitsDecoder(decoder, picture, sps) && !picture->lost_reference) {
            CheckTimingAgainstCounts(decoder, slice->picture, StructureOf(slice), slice->frame_num);
        }
        PlaceInDecodingOrder(decoder, slice);
    }
    slice->refused_tools = RefusedTools(slice);
    // A sequence of another size or format is refused like a tool, once its pictures have their
    // places in output order, so that the output passes over them rather than over their neighbours.
    // The sequence alone is named then, as its other tools do not matter.
    const bool fits = FitsDecoder(decoder, picture, sps);
    if (!fits) slice->refused_tools = sps->qpprime_y_zero_transform_bypass_flag ? AVCU_TOOL_LOSSLESS : 0;
    bool unsupported = slice->refused_tools != 0 || !fits;

    *first_of_picture = !picture->first_slice_done;
    if (*first_of_picture) {
        // Set for pictures left out too: the output passes them, and the next IDR picture's keys
        // continue from them, by the places they take.
        picture->structure = StructureOf(slice);
        picture->frame_num = slice->frame_num;
        if (AvcuPictureStore* first = OpenFirstField(picture->older); first != nullptr && !SecondFieldOf(first, slice, idr)) {
            LoseUnpairedField(decoder, first);
        }
        if (!CanFollowReferences(decoder, slice, idr)) {
            // Refused like a slice with a tool left out (the rest of the header is still read), but
            // without a place in output order: its decode key follows its predecessor's, so the next
            // IDR picture's keys continue past the pictures left out.
            picture->lost_reference = 1;
            picture->unshown = 0;
            if (picture->timing_damaged) {
                picture->timing_damaged = 0;  // not shown, so not shown out of place either
                if (decoder->damaged_timing != 0) decoder->damaged_timing--;
            }
            const AvcuPictureStore* older = picture->older;
            if (older != nullptr) {
                picture->decode_key = DecodeKeyAfter(older, picture->structure == kAvcuBottomField, slice->frame_num);
                picture->display_key = picture->output_key = picture->decode_key;
            }
        }
    }
    if (picture->lost_reference) unsupported = true;
    if (*first_of_picture) {
        if (!unsupported) {
            InsertInOutputOrder(picture, idr);
            picture->first_slice_done = 1;
            if (picture->unshown) CountLostPicture(decoder, picture, false);
        }
    } else if (picture->structure != StructureOf(slice) || picture->frame_num != slice->frame_num ||
               picture->mb_count != pic_size) {
        return kAvcuCodeSliceHeaderValue;  // slices of one picture disagree
    } else if (picture->frame_buffer == nullptr) {
        return kAvcuCodeNoFrameBuffer;  // the picture's first slice failed
    }

    bool apply = !unsupported;
    if (IsInter(slice->slice_type)) {
        if (apply && BuildInitialReferenceLists(slice) < 0) unsupported = true;
        apply = !unsupported;
        for (int list = 0; list < (slice->slice_type == kSliceB ? 2 : 1); ++list) {
            const int32_t result = ModifyRefPicList(&slice->bits, list, slice, picture, apply);
            if (result == kAvcuCodeUnsupported) {
                unsupported = true;
            } else if (result != 0) {
                return result;
            }
        }
    }
    if ((pps->weighted_pred_flag && slice->slice_type == kSliceP) ||
        (pps->weighted_bipred_idc == 1 && slice->slice_type == kSliceB)) {
        for (int list = 0; list < (slice->slice_type == kSliceB ? 2 : 1); ++list) {
            const uint32_t count = list == 0 ? slice->num_ref_idx_l0_active_minus1 : slice->num_ref_idx_l1_active_minus1;
            if (ParsePredWeightTable(list, count, sps->chroma_format_idc, &slice->bits, &slice->weights) != 0) {
                return kAvcuCodeSliceHeaderValue;
            }
        }
    }
    if (nal->nal_ref_idc != 0) {
        const int32_t result = DecRefPicMarking(&slice->bits, idr, slice, !unsupported);
        if (result == kAvcuCodeUnsupported) {
            unsupported = true;
        } else if (result != 0) {
            return result;
        }
    }
    if (pps->entropy_coding_mode_flag && slice->slice_type != kSliceI) slice->cabac_init_idc = static_cast<uint8_t>(reader.Ue(2));
    slice->QpBdOffsetY = static_cast<uint8_t>(6 * sps->bit_depth_luma_minus8);
    slice->QpBdOffsetC = static_cast<uint8_t>(6 * sps->bit_depth_chroma_minus8);
    const int32_t qp_base = 26 + pps->pic_init_qp_minus26;
    const int32_t qp_delta = reader.Se(-slice->QpBdOffsetY - qp_base, 51 - qp_base);
    slice->slice_qp_delta = static_cast<int8_t>(qp_delta);
    slice->SliceQPY = static_cast<int8_t>(qp_base + qp_delta);
    if (pps->deblocking_filter_control_present_flag) {
        slice->disable_deblocking_filter_idc = static_cast<uint8_t>(reader.Ue(2));
        if (slice->disable_deblocking_filter_idc != 1) {
            slice->FilterOffsetA = static_cast<int8_t>(2 * reader.Se(-6, 6));
            slice->FilterOffsetB = static_cast<int8_t>(2 * reader.Se(-6, 6));
        }
    }
    if (!reader.Ok()) return kAvcuCodeSliceHeaderValue;
    if (unsupported) return kAvcuCodeUnsupported;

    slice->first_mb_addr = static_cast<int16_t>(first_mb_addr);
    slice->first_mb = picture->macroblocks + first_mb_addr;
    if (IsInter(slice->slice_type)) {
        // A slice without any reference picture (decoding started after the pictures it needs)
        // cannot be decoded.
        if (slice->RefPicList0[0] == nullptr || (slice->slice_type == kSliceB && slice->RefPicList1[0] == nullptr)) {
            return kAvcuCodeNoReference;
        }
    }
    if (*first_of_picture) {
        const int32_t result = SetUpPicture(decoder, slice);
        if (result != 0) return result;
    }
    if (IsInter(slice->slice_type)) TakeReferenceHolds(slice);
    return 0;
}

}  // namespace

void StartOutputAt(AvcuDecoder* decoder, AvcuPictureStore* picture) {
    decoder->output_start_key = picture->output_key;
    decoder->output_position = picture->output_key + decoder->start_skip;
    decoder->first_output_key = decoder->output_position;
    decoder->quiet_key = decoder->output_position;  // pictures before the start are not shown
    decoder->next_output_picture = picture;
}

void ReleaseSliceReferences(AvcuSliceHeader* slice) {
    if (!slice->holds_references) return;
    slice->holds_references = 0;
    ForEachListedPicture(slice, [](AvcuPictureStore* p) {
        if (p->reference_users != 0) p->reference_users--;
    });
}

int32_t ParsePredWeightTable(int list, uint32_t num_ref_idx_active_minus1, uint32_t chroma_format_idc,
                             AvcuBitReader* bits, AvcuPredWeightTable* weights) {
    AvcuSyntaxReader reader{bits};
    if (list == 0) {
        weights->luma_log2_weight_denom = static_cast<uint8_t>(reader.Ue(7));
        if (chroma_format_idc != 0) weights->chroma_log2_weight_denom = static_cast<uint8_t>(reader.Ue(7));
    }
    const uint32_t entries = num_ref_idx_active_minus1 < 32 ? num_ref_idx_active_minus1 + 1 : 32;
    for (uint32_t i = 0; i < entries && reader.Ok(); ++i) {
        weights->luma_weight[list][i] = static_cast<int8_t>(1 << weights->luma_log2_weight_denom);
        weights->luma_offset[list][i] = 0;
        if (reader.Flag()) {
            weights->luma_weight[list][i] = static_cast<int8_t>(reader.Se(-128, 127));
            weights->luma_offset[list][i] = static_cast<int8_t>(reader.Se(-128, 127));
        }
        if (chroma_format_idc == 0) continue;
        const uint8_t chroma_flag = reader.Flag();
        for (int c = 0; c < 2; ++c) {
            weights->chroma_weight[list][i][c] = static_cast<int8_t>(1 << weights->chroma_log2_weight_denom);
            weights->chroma_offset[list][i][c] = 0;
            if (chroma_flag) {
                weights->chroma_weight[list][i][c] = static_cast<int8_t>(reader.Se(-128, 127));
                weights->chroma_offset[list][i][c] = static_cast<int8_t>(reader.Se(-128, 127));
            }
        }
    }
    return reader.Ok() ? 0 : kAvcuCodeSliceHeaderValue;
}

namespace {

// The fields of a slice header up to delta_pic_order_cnt that say which picture it belongs to;
// false when the header cannot be read that far (parsing refuses it later).
bool ReadPictureIdentity(const AvcuDecoder* decoder, const AvcuNalUnit* nal, AvcuPictureIdentity* id) {
    if (nal->payload_size == 0) return false;
    AvcuBitReader bits;
    InitBitReader(reinterpret_cast<const uint32_t*>(nal->payload), nal->payload_size, &bits);
    AvcuSyntaxReader reader{&bits};
    reader.Ue(kMaxFirstMb);  // first_mb_in_slice
    reader.Ue(9);            // slice_type
    const uint32_t pps_id = reader.Ue(255);
    if (!reader.Ok()) return false;
    const AvcuPicParamSet* pps = FindPicParamSet(decoder->pps_list, static_cast<uint8_t>(pps_id), decoder->picture->decode_index);
    if (pps == nullptr || !pps->valid || pps->sps == nullptr) return false;
    *id = AvcuPictureIdentity{};
    id->set = 1;
    id->pic_parameter_set_id = static_cast<uint8_t>(pps_id);
    id->nal_ref_idc = nal->nal_ref_idc;
    ReadIdentityFields(reader, pps->sps, pps, nal->nal_unit_type == 5, id);
    return reader.Ok();
}

// The rules for the first slice of a new primary picture: any of these fields differs from the
// current picture's first slice.
bool SamePicture(const AvcuPictureIdentity& a, const AvcuPictureIdentity& b) {
    return a.frame_num == b.frame_num && a.pic_parameter_set_id == b.pic_parameter_set_id &&
           a.field_pic_flag == b.field_pic_flag && a.bottom_field_flag == b.bottom_field_flag &&
           (a.nal_ref_idc == 0) == (b.nal_ref_idc == 0) && a.idr == b.idr && (!a.idr || a.idr_pic_id == b.idr_pic_id) &&
           a.pic_order_cnt_lsb == b.pic_order_cnt_lsb && a.delta_pic_order_cnt_bottom == b.delta_pic_order_cnt_bottom &&
           a.delta_pic_order_cnt[0] == b.delta_pic_order_cnt[0] && a.delta_pic_order_cnt[1] == b.delta_pic_order_cnt[1];
}

}  // namespace

int32_t DelimitPicture(AvcuDecoder* decoder, const AvcuNalUnit* nal) {
    AvcuPictureStore* picture = decoder->picture;
    if (picture == nullptr) return kAvcuResultWaitStore;
    AvcuPictureIdentity id;
    if (!ReadPictureIdentity(decoder, nal, &id)) return 0;
    if (picture->identity.set && !SamePicture(picture->identity, id)) {
        if (AcquirePictureStore(decoder) != 0) return kAvcuResultWaitStore;
        picture = decoder->picture;
    }
    if (!picture->identity.set) picture->identity = id;
    return 0;
}

int32_t ParseSliceHeader(AvcuDecoder* decoder, AvcuNalUnit* nal, AvcuSliceHeader* slice) {
    bool first_of_picture = false;
    return ParseSlice(decoder, nal, slice, &first_of_picture);
}

int32_t DecodeNalUnit(AvcuDecoder* decoder, AvcuNalUnit* nal, AvcuSliceHeader* slice) {
    if (decoder->picture == nullptr) return kAvcuCodeNoFrameBuffer;
    const int32_t type = nal->nal_unit_type;
    switch (type) {
    case 1:
    case 5: {
        if (nal->payload_size == 0) return kAvcuCodeSliceHeaderValue;
        if (type == 5) RebaseIdrKeys(decoder, decoder->picture);
        bool first_of_picture = false;
        const int32_t result = ParseSlice(decoder, nal, slice, &first_of_picture);
        if (result == 0) SliceBookkeeping(decoder, nal, slice, first_of_picture);
        return result;
    }
    case 6:
        if (nal->payload_size == 0) return kAvcuCodeSeiMalformed;
        return ParseSeiMessages(nal, decoder);
    case 7:
    case 8: {
        if (nal->payload_size == 0) return kAvcuCodeParameterSetData;
        const int32_t result =
            type == 7 ? ParseSeqParamSet(nal, decoder->picture, decoder->sps_list)
                      : ParsePicParamSet(nal, decoder->picture, decoder->sps_list, decoder->pps_list);
        ReleaseUnusedParameterSets(decoder);
        return result;
    }
    default:
        return kAvcuCodeUnsupported;
    }
}

void LoseUnpairedField(AvcuDecoder* decoder, AvcuPictureStore* field) {
    field->unpaired = 1;
    decoder->progress_count++;
    if (decoder->field_output) {
        // The field is shown alone; the missing one is not in the stream, so nothing is lost, and its
        // place is passed over.
    } else if (!field->failed && !field->skipped) {
        // Its frame is one picture, counted once (a field that failed or was dropped unshown
        // already was counted).
        field->failed = 1;
        decoder->failed_pictures++;
        CountLostPicture(decoder, field, false);
    }
    // The pictures after it would predict from a reference list without the missing field.
    if (field->nal_ref_idc != 0) decoder->awaiting_recovery = 1;
}

void KeepUnparsedPicture(AvcuDecoder* decoder, const AvcuNalUnit* nal) {
    if (decoder->unparsed_count == kAvcuMostUnparsed) CountUnparsedPictures(decoder, decoder->pictures_started);
    AvcuUnparsedPicture& kept = decoder->unparsed[decoder->unparsed_count++];
    kept.bytes = nal->payload_size < sizeof kept.words ? nal->payload_size : static_cast<uint32_t>(sizeof kept.words);
    std::memset(kept.words, 0, sizeof kept.words);
    std::memcpy(kept.words, nal->payload, (kept.bytes + 3) & ~3u);
    kept.idr = nal->nal_unit_type == 5 ? 1 : 0;
}

void CountUnparsedPictures(AvcuDecoder* decoder, uint32_t decode_index) {
    uint32_t pictures = 0;
    bool field_open = false;  // the last one counted is a first field its second may follow
    AvcuPictureIdentity open{};
    for (uint32_t i = 0; i < decoder->unparsed_count; ++i) {
        const AvcuUnparsedPicture& kept = decoder->unparsed[i];
        AvcuBitReader bits;
        InitBitReader(kept.words, kept.bytes, &bits);
        AvcuSyntaxReader reader{&bits};
        reader.Ue(kMaxFirstMb);
        reader.Ue(9);
        const uint32_t pps_id = reader.Ue(255);
        const AvcuPicParamSet* pps = reader.Ok() ? FindPicParamSet(decoder->pps_list, pps_id, decode_index) : nullptr;
        const bool readable = pps != nullptr && pps->valid && pps->sps != nullptr;
        AvcuPictureIdentity id{};
        if (readable) ReadIdentityFields(reader, pps->sps, pps, kept.idr != 0, &id);
        if (!readable || !reader.Ok()) {
            pictures++;
            field_open = false;
            continue;
        }
        if (field_open && id.field_pic_flag && id.frame_num == open.frame_num &&
            id.bottom_field_flag != open.bottom_field_flag) {
            field_open = false;  // the second field of the frame counted
            continue;
        }
        pictures++;
        field_open = !decoder->field_output && id.field_pic_flag;
        open = id;
    }
    decoder->lost_pictures += pictures;
    decoder->unparsed_count = 0;
}

bool LoseOpenFieldAtEnd(AvcuDecoder* decoder) {
    AvcuPictureStore* first = OpenFirstField(decoder->newest_picture);
    if (first == nullptr) return false;
    if (decoder->field_output) {
        // Shown alone; its second field would have come after the end of the stream (a cut file),
        // so it is not a field lost.
        first->unpaired = 1;
        decoder->progress_count++;
        return true;
    }
    LoseUnpairedField(decoder, first);
    return true;
}
