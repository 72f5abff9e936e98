// The handlers that carry a NAL unit from the input to reconstructed samples: reading and parsing
// (under the decoder lock, strictly in stream order), slice data and reconstruction (without it).
#include <atomic>
#include <utility>

#include "api/decoder_context.h"
#include "deblocking/deblocking.h"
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
            task->order_key = picture->decode_index;
            task->kind = kAvcuTaskCompletePicture;
            return kAvcuResultNextStep;
        }
        return kAvcuResultRecordFree;
    }
    if (picture->output_key < decoder->output_position && type == 1 && task->nal.nal_ref_idc == 0) {
        // A non-reference picture the output has passed (after a forward seek, or at a place another
        // picture took): never decoded. One that completed before was written or counted then (a
        // unit of it after its buffer ended).
        if (!picture->skipped) {
            if (!picture->decoded) CountPassedPicture(decoder, picture);
            if (picture->holds != 0) picture->holds--;
            picture->skipped = 1;
        }
        return kAvcuResultRecordFree;
    }
    // A slice that starts where another slice of the picture starts (a repeated slice) is refused
    // here, and the picture completes from the others. One that starts inside another slice's
    // macroblocks costs the picture: whether that slice's data has got there yet depends on the
    // workers and on how the stream was split into buffers, and the picture must not.
    slice.claim_tag = ++picture->slice_tags;
    switch (ClaimSliceStart(picture, static_cast<uint16_t>(slice.first_mb_addr), slice.claim_tag)) {
    case SliceStartClaim::kClaimed:
        break;
    case SliceStartClaim::kRepeatedStart:
        ReportRefusedSlice(decoder);
        return kAvcuResultRecordFree;
    case SliceStartClaim::kReached:
        return kAvcuCodeSliceOverlap;
    }
    task->order_key = picture->decode_index;
    task->kind = SliceKind(slice.pps->entropy_coding_mode_flag, slice.slice_type);
    return kAvcuResultNextStep;
}

// A stage the decoder has no routine for yet: refuse the stream until the caller resets.
int32_t NoDecodingPath(AvcuDecoder* decoder) {
    decoder->halted = 1;
    return kAvcuCodeUnsupported;
}

// Row-wise reconstruction: a frame slice (not MBAFF) of the decoder as built is reconstructed one
// macroblock row at a time, so that it can wait for rows of references still in progress; a frame of
// one slice also filters each row behind it and publishes its final rows to the pictures after it.
bool RowWiseSlice(const AvcuDecoder* decoder, const AvcuSliceHeader& slice) {
    const AvcuPictureStore* picture = slice.picture;
    return decoder->services == AvcuDefaultServices() && picture != nullptr && picture->structure == kAvcuFrame &&
           !slice.MbaffFrameFlag && slice.sps != nullptr && slice.sps->PicWidthInMbs > 0 && slice.first_mb != nullptr &&
           picture->macroblocks != nullptr;
}

bool WholePictureSlice(const AvcuSliceHeader& slice) {
    const AvcuPictureStore* picture = slice.picture;
    const uint32_t width = static_cast<uint32_t>(slice.sps->PicWidthInMbs);
    return slice.first_mb_addr == 0 && slice.mb_count == picture->mb_count && picture->mb_count <= picture->allocated_mbs &&
           picture->mb_count % width == 0;
}

// The references of the slice whose rows are still in progress. Lock held.
void CollectRowReferences(const AvcuSliceHeader& slice, AvcuRowReferences* references) {
    references->count = 0;
    const bool b_slice = slice.slice_type == 1;
    for (int list = 0; list < (b_slice ? 2 : 1); ++list) {
        AvcuPictureStore* const* entries = list ? slice.RefPicList1 : slice.RefPicList0;
        const int last = list ? slice.num_ref_idx_l1_active_minus1 : slice.num_ref_idx_l0_active_minus1;
        for (int i = 0; i <= last && i < kAvcuRefListEntries; ++i) {
            AvcuPictureStore* store = entries[i];
            if (store == nullptr || !store->row_mode || store->decoded) continue;
            bool listed = false;
            for (uint32_t j = 0; j < references->count && !listed; ++j) listed = references->stores[j] == store;
            if (!listed) references->stores[references->count++] = store;
        }
    }
}

struct RowPlan {
    bool producer;  // publishes its rows (a picture of one slice, reconstructed after parsing)
    bool filter;    // deblocks them
};

// Reconstructs a frame slice (not MBAFF) row by row. A row is filtered once the row below it is in
// place, as intra prediction reads it unfiltered; a producer publishes the rows that are final.
// Runs with the lock released, on the worker that made it.
class RowRun {
public:
    // `parsing`: the slice is still being parsed, so records past its parsed rows are stale.
    RowRun(AvcuSliceHeader& slice, AvcuSliceReconstructor reconstruct, const RowPlan& plan,
           const AvcuRowReferences& references, bool parsing)
        : slice_(slice),
          picture_(slice.picture),
          reconstruct_(reconstruct),
          plan_(plan),
          references_(references),
          width_(static_cast<uint32_t>(slice.sps->PicWidthInMbs)),
          limit_(slice.picture->mb_count < slice.picture->allocated_mbs ? slice.picture->mb_count : slice.picture->allocated_mbs),
          first_(static_cast<uint16_t>(slice.first_mb_addr)),
          done_(first_),
          filtered_end_(0),
          parsing_(parsing),
          part_(slice) {
        for (uint32_t i = 0; i < references_.count; ++i) {
            if (slice.slice_type == 1 && references_.stores[i] == slice.RefPicList1[0]) colocated_ = references_.stores[i];
        }
        // The rows filtered while the slice is parsed all lie inside it: it starts the picture.
        filter_ = plan.filter && StartDeblockRun(picture_, &slice, &run_, parsing);
        SetThreadRowReferences(&references_);
    }

    // Reconstructs the slice's macroblocks before `end`; 3 while every row went well.
    int32_t Advance(uint32_t end) {
        end = end < limit_ ? end : limit_;
        while (done_ < end && result_ == kAvcuResultNextStep) {
            const uint32_t row = done_ / width_;
            const uint32_t stop = (row + 1) * width_ < end ? (row + 1) * width_ : end;
            // Direct prediction reads the motion of the co-located macroblocks.
            if (colocated_ != nullptr) AwaitRows(colocated_, static_cast<int32_t>(row + 1));
            part_.first_mb_addr = static_cast<int16_t>(done_);
            part_.first_mb = slice_.first_mb + (done_ - first_);
            part_.mb_count = static_cast<uint16_t>(stop - done_);
            result_ = reconstruct_(picture_, &part_);
            // Only the slice's own first macroblock starts a slice for the filter.
            if (done_ != first_) part_.first_mb->slice_first = 0;
            done_ = stop;
            if (result_ != kAvcuResultNextStep) break;
            // A slice parsed before (not here) no longer needs the residual of the rows done.
            if (!parsing_) ReleaseResidualsBefore(&slice_, done_);
            if (plan_.producer && !filter_) {
                PublishRows(picture_, static_cast<int32_t>(row + 1), false);
            } else if (filter_ && row > 0 && stop == (row + 1) * width_) {
                // Intra prediction of this whole row has read the row above unfiltered: only now may
                // that row be filtered, which also changes the bottom lines of the row above it,
                // final from here on.
                DeblockRunMacroblocks(picture_, &run_, filtered_end_, row * width_);
                filtered_end_ = row * width_;
                if (plan_.producer) PublishRows(picture_, static_cast<int32_t>(row - 1), false);
            }
        }
        return result_;
    }

    // After the slice's last macroblock (`end`), or its failure (`result`). A slice that makes the
    // whole picture filters its last row; one that turned out to be the first of several leaves the
    // rows it filtered to the picture's filter pass, which goes on from there.
    int32_t Finish(int32_t result, uint32_t end, bool whole) {
        if (result_ == kAvcuResultNextStep) result_ = result;
        end = end < limit_ ? end : limit_;
        SetThreadRowReferences(nullptr);
        // Samples read from a reference that stopped early are not its own: the slice fails with it.
        for (uint32_t i = 0; i < references_.count; ++i) {
            if (!AwaitRows(references_.stores[i], references_.stores[i]->rows_total) && result_ == kAvcuResultNextStep) {
                result_ = kAvcuCodeNoReference;
            }
        }
        const bool ok = result_ == kAvcuResultNextStep;
        if (plan_.producer || whole) {
            if (ok && filter_) DeblockRunMacroblocks(picture_, &run_, filtered_end_, end);
            picture_->filtered_rows = 1;
        } else if (ok && filter_) {
            picture_->filtered_mbs = filtered_end_;
        }
        if (plan_.producer) PublishRows(picture_, static_cast<int32_t>(end / width_), !ok);
        return result_;
    }

private:
    AvcuSliceHeader& slice_;
    AvcuPictureStore* picture_;
    AvcuSliceReconstructor reconstruct_;
    RowPlan plan_;
    const AvcuRowReferences& references_;
    AvcuPictureStore* colocated_ = nullptr;
    uint32_t width_;
    uint32_t limit_;
    uint32_t first_;
    uint32_t done_;          // macroblocks before this one are reconstructed
    uint32_t filtered_end_;  // and before this one filtered
    int32_t result_ = kAvcuResultNextStep;
    bool parsing_;
    bool filter_;
    DeblockRun run_;
    AvcuSliceHeader part_;
};

// Lock released. Reconstructs the slice row by row; 3 when every row is in place.
int32_t ReconstructRows(AvcuSliceHeader& slice, AvcuSliceReconstructor reconstruct, const RowPlan& plan,
                        const AvcuRowReferences& references) {
    RowRun rows(slice, reconstruct, plan, references, false);
    const uint32_t end = static_cast<uint32_t>(static_cast<uint16_t>(slice.first_mb_addr)) + slice.mb_count;
    return rows.Finish(rows.Advance(end), end, plan.producer);
}

// Counts a reconstructed slice's macroblocks off its picture: true when they were the last ones.
bool CountOffMacroblocks(AvcuPictureStore* picture, uint32_t count) {
    pthread_mutex_lock(&picture->lock);
    picture->mbs_remaining -= count;
    const bool complete = picture->mbs_remaining == 0;
    pthread_mutex_unlock(&picture->lock);
    return complete;
}

// Where a reconstructed slice's task goes next. Lock held.
int32_t AfterReconstruction(AvcuTask* task, int32_t result, bool complete) {
    ReleaseSliceReferences(&task->slice);
    if (result != kAvcuResultNextStep) return result;
    if (complete) {
        task->kind = kAvcuTaskCompletePicture;
        return kAvcuResultNextStep;
    }
    return kAvcuResultRecordFree;
}

// Reconstructs the slice and counts its macroblocks off the picture; the slice that brings the
// count to zero completes the picture.
int32_t Reconstruct(AvcuDecoder* decoder, AvcuTask* task, AvcuSliceReconstructor reconstruct) {
    if (reconstruct == nullptr) return NoDecodingPath(decoder);
    AvcuSliceHeader& slice = task->slice;
    AvcuPictureStore* picture = slice.picture;
    const bool rows = RowWiseSlice(decoder, slice);
    RowPlan plan{false, false};
    AvcuRowReferences references;
    references.count = 0;
    if (rows) {
        CollectRowReferences(slice, &references);
        plan.producer = WholePictureSlice(slice) && !picture->skipped;
        if (plan.producer) {
            plan.filter = PictureWantsDeblocking(decoder, picture);
            picture->rows_total = static_cast<int32_t>(picture->mb_count / static_cast<uint32_t>(slice.sps->PicWidthInMbs));
            picture->row_mode = 1;
            // Later pictures may start on its rows now.
            decoder->progress_count++;
            if (decoder->task_queue->deferred_heap.count != 0) {
                ReleaseDeferredTasks(decoder->task_queue);
                if (decoder->idle_workers != 0 && !decoder->paused) pthread_cond_broadcast(&decoder->work_available);
            }
        }
    }
    UnlockDecoder(decoder);
    const int32_t result = rows ? ReconstructRows(slice, reconstruct, plan, references) : reconstruct(picture, &slice);
    ReleaseResiduals(&slice);
    const bool complete = result == kAvcuResultNextStep && CountOffMacroblocks(picture, slice.mb_count);
    LockDecoder(decoder);
    return AfterReconstruction(task, result, complete);
}

enum class References { kReady, kPending, kFailed };

// `rows`: the slice is reconstructed row by row, so a reference whose rows are in progress will do.
References CheckReferences(AvcuPictureStore* const* list, int last, bool rows) {
    References state = References::kReady;
    for (int i = 0; i <= last && i < kAvcuRefListEntries; ++i) {
        const AvcuPictureStore* reference = list[i];
        if (reference == nullptr) continue;
        const bool aborted = std::atomic_ref<uint8_t>(const_cast<uint8_t&>(reference->rows_aborted)).load(std::memory_order_acquire) != 0;
        if (reference->failed || aborted) return References::kFailed;
        if (!reference->decoded && !(rows && reference->row_mode)) state = References::kPending;
    }
    return state;
}

// Both lists of a B slice, list 0 of a P slice.
References CheckSliceReferences(const AvcuSliceHeader& slice, bool b_slice, bool rows) {
    const References list0 = CheckReferences(slice.RefPicList0, slice.num_ref_idx_l0_active_minus1, rows);
    if (!b_slice || list0 == References::kFailed) return list0;
    const References list1 = CheckReferences(slice.RefPicList1, slice.num_ref_idx_l1_active_minus1, rows);
    return list1 != References::kReady ? list1 : list0;
}

int32_t RunInterReconstruction(AvcuDecoder* decoder, AvcuTask* task, bool b_slice, AvcuSliceReconstructor reconstruct) {
    const AvcuSliceHeader& slice = task->slice;
    const References state = CheckSliceReferences(slice, b_slice, RowWiseSlice(decoder, slice));
    // A reference that will never be complete: the slice cannot be reconstructed either.
    if (state == References::kFailed) return kAvcuCodeNoReference;
    if (state == References::kPending) {
        AvcuPictureStore* picture = slice.picture;
        if (picture->output_key < decoder->output_position && picture->nal_ref_idc == 0) {
            // Passed while it waited: dropped as it would have been had it been parsed later.
            if (!picture->skipped) {
                CountPassedPicture(decoder, picture);
                if (picture->holds != 0) picture->holds--;
                picture->skipped = 1;
            }
            return kAvcuResultRecordFree;
        }
        return kAvcuResultWaitReferences;
    }
    return Reconstruct(decoder, task, reconstruct);
}

// With one worker nothing runs beside a slice, so the first slice of a picture whose references are
// all complete is reconstructed row by row as it is parsed: each row's residual blocks and records
// are still in cache when they are read, and the slice holds about a row of residual blocks instead
// of a picture's. Null when the slice is only parsed. Lock held.
AvcuSliceReconstructor FusedReconstructor(const AvcuDecoder* decoder, const AvcuSliceHeader& slice, uint32_t next_kind) {
    if (decoder->live_workers != 1 || slice.first_mb_addr != 0 || !RowWiseSlice(decoder, slice) || slice.picture->skipped) {
        return nullptr;
    }
    const AvcuDecoderServices* services = decoder->services;
    switch (next_kind) {
    case kAvcuTaskIntraReconstruction:
        return services->reconstruct_intra_slice;
    case kAvcuTaskPReconstruction:
        return CheckSliceReferences(slice, false, false) == References::kReady ? services->reconstruct_p_slice : nullptr;
    case kAvcuTaskBReconstruction:
        return CheckSliceReferences(slice, true, false) == References::kReady ? services->reconstruct_b_slice : nullptr;
    default:
        return nullptr;
    }
}

struct RowHook : AvcuRowHook {
    RowRun* rows;
    AvcuSliceHeader* slice;
};

int32_t ReconstructParsedRows(AvcuRowHook* hook, uint32_t parsed_end) {
    RowHook* self = static_cast<RowHook*>(hook);
    const int32_t result = self->rows->Advance(parsed_end);
    if (result != kAvcuResultNextStep) return result;
    RecycleResiduals(self->slice);
    return 0;
}

// RunSliceData and Reconstruct in one: the slice loop hands each row it parsed to the row run.
int32_t ParseAndReconstruct(AvcuDecoder* decoder, AvcuTask* task, AvcuSliceDataDecoder loop,
                            AvcuSliceReconstructor reconstruct) {
    AvcuSliceHeader& slice = task->slice;
    AvcuPictureStore* picture = slice.picture;
    const RowPlan plan{false, PictureWantsDeblocking(decoder, picture)};
    AvcuRowReferences references;
    references.count = 0;  // all complete
    UnlockDecoder(decoder);
    NumberRecords(picture);
    RowRun rows(slice, reconstruct, plan, references, true);
    RowHook hook;
    hook.rows_parsed = ReconstructParsedRows;
    hook.rows = &rows;
    hook.slice = &slice;
    slice.row_hook = &hook;
    int32_t result = loop(&slice.bits, &slice, picture);
    slice.row_hook = nullptr;
    const uint32_t end = static_cast<uint32_t>(static_cast<uint16_t>(slice.first_mb_addr)) + slice.mb_count;
    if (result == kAvcuResultNextStep) result = rows.Advance(end);
    result = rows.Finish(result, end, result == kAvcuResultNextStep && WholePictureSlice(slice));
    ReleaseResiduals(&slice);
    const bool complete = result == kAvcuResultNextStep && slice.mb_count != 0 && CountOffMacroblocks(picture, slice.mb_count);
    LockDecoder(decoder);
    if (result == kAvcuCodeNoMacroblockDecoder) return NoDecodingPath(decoder);
    return AfterReconstruction(task, result, complete);
}

// Parsing runs ahead of reconstruction, and each picture parsed ahead holds a residual block per
// coded macroblock (about its own size in samples) until it is reconstructed. A picture starts to
// parse only while fewer than one frame per worker and one more before it have started and are not
// done (a field counts half): at 4 workers and 1080 lines the residual pool reached seven frames'
// worth (40 MB) without the limit, and a limit of one frame per worker cost a tenth of the speed.
// Only pictures before it count, so the earliest picture waiting can always start and those it
// predicts from never wait for it. Lock held.
bool ParseAheadFull(const AvcuDecoder* decoder, const AvcuPictureStore* picture) {
    if (decoder->live_workers <= 1 || picture->parse_started) return false;
    const uint32_t limit = 2u * (decoder->live_workers + 1u);  // in fields
    uint32_t ahead = 0;
    for (uint32_t i = 0; i < decoder->picture_store_count; ++i) {
        const AvcuPictureStore* store = &decoder->picture_stores[i];
        if (store->parse_started && !store->decoded && !store->failed && !store->skipped && !store->left_out &&
            store->decode_index < picture->decode_index) {
            ahead += store->structure == kAvcuFrame ? 2u : 1u;
        }
    }
    return ahead >= limit;
}

// Runs the slice loop. A slice that ran into another slice of its picture fails, and its picture
// with it: slices of a picture never share a macroblock, so one of the two is damaged, and which
// of them got to the macroblocks first depends on the workers and on how the input was split.
int32_t RunSliceData(AvcuDecoder* decoder, AvcuTask* task, AvcuSliceDataDecoder loop, uint32_t next_kind,
                     uint32_t next_kind_mbaff) {
    if (loop == nullptr) return NoDecodingPath(decoder);
    AvcuSliceHeader& slice = task->slice;
    if (ParseAheadFull(decoder, slice.picture)) return kAvcuResultWaitReferences;
    slice.picture->parse_started = 1;
    if (const AvcuSliceReconstructor reconstruct = FusedReconstructor(decoder, slice, next_kind)) {
        return ParseAndReconstruct(decoder, task, loop, reconstruct);
    }
    UnlockDecoder(decoder);
    NumberRecords(slice.picture);
    int32_t result = loop(&slice.bits, &slice, slice.picture);
    LockDecoder(decoder);
    if (result == kAvcuCodeNoMacroblockDecoder) return NoDecodingPath(decoder);
    if (result == kAvcuResultNextStep) task->kind = slice.MbaffFrameFlag ? next_kind_mbaff : next_kind;
    return result;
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

// A record about to read a new unit takes the largest payload buffer an idle record holds, when
// larger than its own: large units then go round a few large buffers instead of every record that
// ever met one growing its own, whose pages each cost a first write. Lock held.
void TakeLargestIdlePayload(AvcuDecoder* decoder, AvcuTask* task) {
    if (decoder->in_unit || !task->owns_payload || task->nal.payload_capacity == 0) return;
    const AvcuTaskHeap& idle = decoder->task_queue->free_heap;
    AvcuTask* largest = nullptr;
    uint32_t capacity = task->nal.payload_capacity;
    for (uint32_t i = 0; i < idle.count; ++i) {
        AvcuTask* other = idle.items[i];
        if (other->owns_payload && other->nal.payload_capacity > capacity) {
            largest = other;
            capacity = other->nal.payload_capacity;
        }
    }
    if (largest == nullptr) return;
    std::swap(task->nal.payload, largest->nal.payload);
    std::swap(task->nal.payload_capacity, largest->nal.payload_capacity);
}

int32_t ReadNalUnit(AvcuDecoder* decoder, AvcuTask* task) {
    task->slice.refused_tools = 0;  // nothing of a slice the record held before
    TakeLargestIdlePayload(decoder, task);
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
