// The handlers that carry a NAL unit from the input to reconstructed samples: reading and parsing
// (under the decoder lock, strictly in stream order), slice data and reconstruction (without it).
#include "api/decoder_context.h"
#include "syntax/nal_unit.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace {

// An error for the caller that costs neither the worker nor the picture.
void ReportRefusedSlice(AvcuDecoder* decoder) {
    decoder->internal_error = kAvcuCodeSliceOverlap;
    SignalCaller(avcuMsgError, decoder);
}

int32_t WaitForStore(AvcuDecoder* decoder, AvcuTask* task) {
    decoder->waiting_for_store = 1;
    task->kind = kAvcuTaskRetryNalUnit;
    return kAvcuResultWaitStore;
}

// Steps 3 to 6 of reading: parse the unit and say where the task goes next.
int32_t DecodeAndRoute(AvcuDecoder* decoder, AvcuTask* task) {
    const int32_t unit_type = task->nal.nal_unit_type;
    if ((unit_type == 1 || unit_type == 5) && DelimitPicture(decoder, &task->nal) != 0) return WaitForStore(decoder, task);
    const int32_t parsed = DecodeNalUnit(decoder, &task->nal, &task->slice);
    if (parsed != 0) return parsed;
    const int32_t type = task->nal.nal_unit_type;
    if (type != 1 && type != 5) return kAvcuResultRecordFree;  // SEI and parameter sets are done

    AvcuSliceHeader& slice = task->slice;
    AvcuPictureStore* picture = slice.picture;
    picture->nal_ref_idc = task->nal.nal_ref_idc;
    picture->nal_unit_type = static_cast<uint32_t>(type);
    if (decoder->skip_b_slices && slice.slice_type == 1 && type == 1) {
        // The picture's first B slice completes it without decoding; its other slices are dropped.
        if (!picture->skipped) {
            picture->skipped = 1;
            task->order_key = picture->decode_key;
            task->kind = kAvcuTaskCompletePicture;
            return kAvcuResultNextStep;
        }
        return kAvcuResultRecordFree;
    }
    if (picture->output_key < decoder->output_position && type == 1 && task->nal.nal_ref_idc == 0) {
        // A non-reference picture the output has passed (after a forward seek): never decoded.
        if (!picture->skipped) {
            if (picture->holds != 0) picture->holds--;
            picture->skipped = 1;
        }
        return kAvcuResultRecordFree;
    }
    // A slice that starts where another slice of the picture starts, or inside one that has reached
    // its start already, is refused here, in stream order; the picture completes from the others.
    slice.claim_tag = ++picture->slice_tags;
    if (!ClaimMacroblock(picture, static_cast<uint16_t>(slice.first_mb_addr), slice.claim_tag)) {
        ReportRefusedSlice(decoder);
        return kAvcuResultRecordFree;
    }
    task->order_key = picture->decode_key;
    task->kind = SliceKind(slice.pps->entropy_coding_mode_flag, slice.slice_type);
    return kAvcuResultNextStep;
}

// A stage the decoder has no routine for yet: refuse the stream until the caller resets.
int32_t NoDecodingPath(AvcuDecoder* decoder) {
    decoder->halted = 1;
    return kAvcuCodeUnsupported;
}

// Runs the slice loop. A slice that ran into another slice of its picture is refused with an error,
// but what it parsed before is its own and is reconstructed, so the picture can still complete.
int32_t RunSliceData(AvcuDecoder* decoder, AvcuTask* task, AvcuSliceDataDecoder loop, uint32_t next_kind,
                     uint32_t next_kind_mbaff) {
    if (loop == nullptr) return NoDecodingPath(decoder);
    AvcuSliceHeader& slice = task->slice;
    UnlockDecoder(decoder);
    int32_t result = loop(&slice.bits, &slice, slice.picture);
    LockDecoder(decoder);
    if (result == kAvcuCodeNoMacroblockDecoder) return NoDecodingPath(decoder);
    if (result == kAvcuCodeSliceOverlap) {
        ReportRefusedSlice(decoder);
        if (slice.mb_count == 0) return kAvcuResultRecordFree;
        result = kAvcuResultNextStep;
    }
    if (result == kAvcuResultNextStep) task->kind = slice.MbaffFrameFlag ? next_kind_mbaff : next_kind;
    return result;
}

// Reconstructs the slice and counts its macroblocks off the picture; the slice that brings the
// count to zero completes the picture.
int32_t Reconstruct(AvcuDecoder* decoder, AvcuTask* task, AvcuSliceReconstructor reconstruct) {
    if (reconstruct == nullptr) return NoDecodingPath(decoder);
    AvcuSliceHeader& slice = task->slice;
    AvcuPictureStore* picture = slice.picture;
    UnlockDecoder(decoder);
    const int32_t result = reconstruct(picture, &slice);
    ReleaseResiduals(&slice);
    bool complete = false;
    if (result == kAvcuResultNextStep) {
        pthread_mutex_lock(&picture->lock);
        picture->mbs_remaining -= slice.mb_count;
        complete = picture->mbs_remaining == 0;
        pthread_mutex_unlock(&picture->lock);
    }
    LockDecoder(decoder);
    ReleaseSliceReferences(&slice);
    if (result != kAvcuResultNextStep) return result;
    if (complete) {
        task->kind = kAvcuTaskCompletePicture;
        return kAvcuResultNextStep;
    }
    return kAvcuResultRecordFree;
}

enum class References { kReady, kPending, kFailed };

References CheckReferences(AvcuPictureStore* const* list, int last) {
    References state = References::kReady;
    for (int i = 0; i <= last && i < kAvcuRefListEntries; ++i) {
        const AvcuPictureStore* reference = list[i];
        if (reference == nullptr) continue;
        if (reference->failed) return References::kFailed;
        if (!reference->decoded) state = References::kPending;
    }
    return state;
}

int32_t RunInterReconstruction(AvcuDecoder* decoder, AvcuTask* task, bool b_slice, AvcuSliceReconstructor reconstruct) {
    const AvcuSliceHeader& slice = task->slice;
    References state = CheckReferences(slice.RefPicList0, slice.num_ref_idx_l0_active_minus1);
    if (b_slice && state != References::kFailed) {
        const References list1 = CheckReferences(slice.RefPicList1, slice.num_ref_idx_l1_active_minus1);
        if (list1 != References::kReady) state = list1;
    }
    // A reference that will never be complete: the slice cannot be reconstructed either.
    if (state == References::kFailed) return kAvcuCodeNoReference;
    if (state == References::kPending) {
        const AvcuPictureStore* picture = slice.picture;
        if (picture->output_key < decoder->output_position && picture->nal_ref_idc == 0) return kAvcuResultRecordFree;
        return kAvcuResultWaitReferences;
    }
    return Reconstruct(decoder, task, reconstruct);
}

}  // namespace

uint32_t SliceKind(uint8_t entropy_coding_mode_flag, int32_t slice_type) {
    if (!entropy_coding_mode_flag) return slice_type == 2 ? kAvcuTaskCavlcISlice : kAvcuTaskNoDecodingPath;
    switch (slice_type) {
    case 0:
        return kAvcuTaskCabacPSlice;
    case 1:
        return kAvcuTaskCabacBSlice;
    case 2:
        return kAvcuTaskCabacISlice;
    default:
        return kAvcuTaskNoDecodingPath;
    }
}

int32_t ReadNalUnit(AvcuDecoder* decoder, AvcuTask* task) {
    task->slice.refused_tools = 0;  // nothing of a slice the record held before
    const int32_t extracted = ExtractNalUnit(decoder, &task->nal);
    if (extracted == kAvcuNalTooLarge) return kAvcuCodeUnsupported;
    if (extracted != kAvcuNalReady) {
        // A unit cut by the end of the buffer stays in this record, which continues it first.
        task->kind = extracted == kAvcuNalNeedsInput ? kAvcuTaskContinueNalUnit : kAvcuTaskReadNalUnit;
        return kAvcuResultInputUsedUp;
    }
    // A store refused when the unit before began this picture may be free by now: the output can
    // have moved on while this unit waited for input, and nothing else would wake a waiting reader.
    return RetryNalUnit(decoder, task);
}

int32_t RetryNalUnit(AvcuDecoder* decoder, AvcuTask* task) {
    if (decoder->picture == nullptr && AcquirePictureStore(decoder) != 0) return WaitForStore(decoder, task);
    return DecodeAndRoute(decoder, task);
}

int32_t RunCabacISliceTask(AvcuDecoder* decoder, AvcuTask* task) {
    return RunSliceData(decoder, task, decoder->services->decode_i_slice_cabac, kAvcuTaskIntraReconstruction,
                        kAvcuTaskIntraReconstructionMbaff);
}

int32_t RunCavlcSliceTask(AvcuDecoder* decoder, AvcuTask* task) {
    return RunSliceData(decoder, task, decoder->services->decode_slice_cavlc, kAvcuTaskIntraReconstruction,
                        kAvcuTaskIntraReconstructionMbaff);
}

int32_t RunCabacPSliceTask(AvcuDecoder* decoder, AvcuTask* task) {
    return RunSliceData(decoder, task, decoder->services->decode_p_slice_cabac, kAvcuTaskPReconstruction,
                        kAvcuTaskPReconstructionMbaff);
}

int32_t RunCabacBSliceTask(AvcuDecoder* decoder, AvcuTask* task) {
    return RunSliceData(decoder, task, decoder->services->decode_b_slice_cabac, kAvcuTaskBReconstruction,
                        kAvcuTaskBReconstructionMbaff);
}

int32_t RunIntraReconstructionTask(AvcuDecoder* decoder, AvcuTask* task) {
    const AvcuDecoderServices* services = decoder->services;
    return Reconstruct(decoder, task,
                       task->slice.MbaffFrameFlag ? services->reconstruct_intra_slice_mbaff : services->reconstruct_intra_slice);
}

int32_t RunPReconstructionTask(AvcuDecoder* decoder, AvcuTask* task) {
    return RunInterReconstruction(decoder, task, false, decoder->services->reconstruct_p_slice);
}

int32_t RunBReconstructionTask(AvcuDecoder* decoder, AvcuTask* task) {
    return RunInterReconstruction(decoder, task, true, decoder->services->reconstruct_b_slice);
}
