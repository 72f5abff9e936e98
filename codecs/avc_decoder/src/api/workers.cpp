// Worker threads: take the most urgent task, run its handler, file it by the result.
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "api/decoder_context.h"

void LockDecoder(AvcuDecoder* decoder) { pthread_mutex_lock(&decoder->lock); }

void UnlockDecoder(AvcuDecoder* decoder) { pthread_mutex_unlock(&decoder->lock); }

struct timespec DeadlineAfterMs(uint32_t milliseconds) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nanos = static_cast<uint64_t>(now.tv_nsec) + static_cast<uint64_t>(milliseconds % 1000) * 1000000u;
    now.tv_sec += static_cast<time_t>(milliseconds / 1000 + nanos / 1000000000u);
    now.tv_nsec = static_cast<long>(nanos % 1000000000u);
    return now;
}

bool WaitUntil(AvcuDecoder* decoder, pthread_cond_t* condition, const struct timespec& deadline) {
    return pthread_cond_timedwait(condition, &decoder->lock, &deadline) != ETIMEDOUT;
}

uint32_t PauseWaitMs(uint32_t timeout_ms) {
    const int32_t signed_timeout = static_cast<int32_t>(timeout_ms);
    return signed_timeout > 2000 ? timeout_ms : 2000u;
}

uint32_t PauseWorkers(AvcuDecoder* decoder, uint32_t timeout_ms) {
    decoder->paused = 1;
    pthread_cond_broadcast(&decoder->work_available);
    const struct timespec deadline = DeadlineAfterMs(timeout_ms);
    // Wait for the workers themselves, not for the flag: a worker that was running a task when the
    // flag went up must have filed it before the queues may be touched.
    while (decoder->idle_workers != decoder->live_workers) {
        if (!WaitUntil(decoder, &decoder->all_idle, deadline) &&
            decoder->idle_workers != decoder->live_workers) {
            return AVCU_ERR_TIMEOUT;
        }
    }
    return 0;
}

bool SettleLoneWorker(AvcuDecoder* decoder, const struct timespec& deadline) {
    if (decoder->live_workers != 1) return true;
    // A worker that runs out of tasks, or has the next picture ready to write, goes idle by itself
    // and stays so until the caller wakes it.
    while (decoder->idle_workers != decoder->live_workers) {
        if (!WaitUntil(decoder, &decoder->all_idle, deadline) && decoder->idle_workers != decoder->live_workers) {
            return false;
        }
    }
    return true;
}

void SignalCaller(uint32_t bits, AvcuDecoder* decoder) {
    decoder->message_flags |= bits;
    decoder->caller_signalled = 1;
    pthread_cond_signal(&decoder->caller_wake);
}

uint32_t PublicErrorCode(uint32_t internal_code) {
    switch (internal_code) {
    case kAvcuCodeNoSps:
        return AVCU_ERR_NO_SPS;
    case kAvcuCodeNoPps:
        return AVCU_ERR_NO_PPS;
    case kAvcuCodeSeiMalformed:
    case kAvcuCodeSeiUnsupported:
        return AVCU_ERR_SEI;
    default:
        return AVCU_ERR_STREAM;
    }
}

namespace {

// Two pictures of a damaged stream may take one place in output order (one without picture timing
// among pictures with it): the one decoded first has it, written or passed with it. Whether a
// picture decoded before `picture` holds `key` (only one still being decoded, when `undecoded_only`).
bool EarlierPictureAtPlace(const AvcuDecoder* decoder, const AvcuPictureStore* picture, uint32_t key,
                           bool undecoded_only) {
    if (picture == nullptr) return false;
    for (uint32_t i = 0; i < decoder->picture_store_count; ++i) {
        const AvcuPictureStore* store = &decoder->picture_stores[i];
        if (store == picture || !store->first_slice_done || store->failed || store->skipped || store->left_out ||
            store->unshown) {
            continue;
        }
        if (undecoded_only && store->decoded) continue;
        if (store->output_key == key && store->decode_index < picture->decode_index) return true;
    }
    return false;
}

}  // namespace

void PassFailedPictures(AvcuDecoder* decoder) {
    uint32_t waiting = 0;
    for (uint32_t i = 0; i < decoder->picture_store_count; ++i) {
        AvcuPictureStore* store = &decoder->picture_stores[i];
        if (!store->failed || store->unshown || store->output_key < decoder->output_position) continue;
        if (EarlierPictureAtPlace(decoder, store, store->output_key, false)) continue;
        // Without field output a field pair shares one place, at the top field's key.
        const bool pair_field = !decoder->field_output && store->structure != kAvcuFrame;
        const uint32_t place = pair_field && store->structure == kAvcuBottomField ? store->output_key - 1 : store->output_key;
        if (place != decoder->output_position) {
            waiting++;
            continue;
        }
        decoder->output_position += OutputStep(decoder, store);
        if (decoder->next_output_picture != nullptr &&
            (decoder->next_output_picture == store ||
             (pair_field && decoder->next_output_picture == store->prev_in_output))) {
            AvcuPictureStore* next = decoder->next_output_picture->next_in_output;
            if (pair_field && next != nullptr && next->structure == kAvcuBottomField) next = next->next_in_output;
            decoder->next_output_picture = next;
        }
        // Its hold stays: a slice of it may still be queued. The store is reclaimed once the output
        // is far enough past it.
        decoder->waiting_for_store = 0;
        decoder->progress_count++;
        i = static_cast<uint32_t>(-1);  // the pictures after it may have failed too
        waiting = 0;
    }
    decoder->failed_pictures = waiting;
}

namespace {

// Whether a picture being decoded will still be output before `key`: the output must not jump past
// it to a later picture that happened to complete first (the chain that names the next picture is
// not linked yet while that picture's first slice is still unparsed).
bool PictureStillDue(const AvcuDecoder* decoder, uint32_t key) {
    for (uint32_t i = 0; i < decoder->picture_store_count; ++i) {
        const AvcuPictureStore* store = &decoder->picture_stores[i];
        if (!store->first_slice_done || store->decoded || store->failed || store->skipped || store->unshown) continue;
        if (store->output_key >= decoder->output_position && store->output_key < key) return true;
    }
    return false;
}

// Whether more units of the picture (or of its field partner, shown with it) may still come from
// the caller's buffer: the parser has not moved on to another picture and the buffer is not read to
// its end. Such a picture is not written yet, even when every macroblock is in place: a later unit of
// it in the same buffer may still fail it. With no record left to read a unit, nothing more comes.
bool MoreUnitsMayCome(const AvcuDecoder* decoder, const AvcuPictureStore* picture) {
    const AvcuPictureStore* parsed = decoder->picture;
    if (parsed == nullptr || picture == nullptr) return false;
    const bool shown_with = !decoder->field_output &&
                            ((picture->structure == kAvcuTopField && picture->next_in_output == parsed) ||
                             (picture->structure == kAvcuBottomField && picture->prev_in_output == parsed));
    if (picture != parsed && !shown_with) return false;
    // The caller's buffer is read to its end: a caller that hands over whole pictures gets each
    // picture from the call that brought it, so the wait ends there.
    if (decoder->input_left == 0 && !decoder->in_unit) return false;
    return decoder->task_queue->free_heap.count != 0;
}

// Whether a unit is still to be read or parsed: the caller's buffer is not read to its end, the
// stream has not ended, or a record holds a unit cut at a buffer end or waiting for a store.
bool UnitsToParse(const AvcuDecoder* decoder) {
    if (!decoder->end_of_stream || decoder->input_left != 0) return true;
    const AvcuTaskHeap& free_heap = decoder->task_queue->free_heap;
    for (uint32_t i = 0; i < free_heap.count; ++i) {
        const uint32_t kind = free_heap.items[i]->kind;
        if (kind == kAvcuTaskContinueNalUnit || kind == kAvcuTaskRetryNalUnit) return true;
    }
    return false;
}

// Whether a picture may be written: one whose place is unsure (`place_unsure`) waits until a later
// picture settles it, or none can come to (the stream is parsed to its end, or every store or
// record waits for output, which only writing frees).
bool PlaceSettled(AvcuDecoder* decoder, AvcuPictureStore* picture) {
    if (picture == nullptr || !picture->place_unsure || picture->order_settled || decoder->decode_order_output) {
        return true;
    }
    const AvcuTaskQueue* queue = decoder->task_queue;
    const bool records_wait = queue->order_heap.count + queue->deferred_heap.count == queue->task_count;
    // Stores all held: another while there is one, so that the pictures that settle this one can come.
    if (decoder->waiting_for_store && !records_wait && UnitsToParse(decoder) && GrowPicturePool(decoder)) {
        decoder->waiting_for_store = 0;
        decoder->progress_count++;
        return false;
    }
    if (UnitsToParse(decoder) && !decoder->waiting_for_store && !records_wait) return false;
    picture->place_unsure = 0;
    return true;
}

// The output step that may run next, if any, once a caller waits for it (only once the start of
// output is settled, one writer at a time); `jump`: the position moves on to its key first.
AvcuTask* DueOutput(const AvcuTaskQueue* queue, AvcuDecoder* decoder, bool* jump) {
    *jump = false;
    if (queue->order_heap.count == 0 || decoder->output_writers != 0 || decoder->leading_window) return nullptr;
    AvcuTask* next = queue->order_heap.items[0];
    if (next->kind == kAvcuTaskOutputPicture && !PlaceSettled(decoder, next->slice.picture)) return nullptr;
    // An earlier picture at the place still being decoded has it, whichever completes first: the
    // later one waits, and is then passed over.
    if (MoreUnitsMayCome(decoder, next->slice.picture) ||
        EarlierPictureAtPlace(decoder, next->slice.picture, next->order_key, true)) {
        return nullptr;  // written once the buffer is read past it, or passed over
    }
    if (next->order_key <= decoder->output_position) return next;
    if (next->slice.picture != nullptr && !next->slice.picture->has_pic_timing &&
        (decoder->next_output_picture == nullptr || next->order_key == decoder->next_output_picture->output_key) &&
        !PictureStillDue(decoder, next->order_key)) {
        *jump = true;
        return next;
    }
    return nullptr;
}

}  // namespace

AvcuTask* TakeNextTask(AvcuTaskQueue* queue, AvcuDecoder* decoder) {
    if (decoder->failed_pictures != 0) PassFailedPictures(decoder);
    if (!decoder->caller_signalled) {
        AvcuTask* found = nullptr;
        // Pictures are written only into the buffer of a caller that is waiting.
        bool jump = false;
        if (decoder->caller_inside && decoder->output_data != nullptr && DueOutput(queue, decoder, &jump) != nullptr) {
            if (jump) decoder->output_position = queue->order_heap.items[0]->order_key;
            found = PopTask(&queue->order_heap);
        }
        if (decoder->input_left == 0 && queue->ready_heap.count == 0 &&
            (decoder->message_flags & avcuMsgEmptyStreamBuffer) == 0 && !decoder->end_of_stream) {
            SignalCaller(avcuMsgEmptyStreamBuffer, decoder);
        }
        if (found != nullptr) return found;
    }
    if (queue->free_heap.count != 0 && !decoder->waiting_for_store) {
        const uint32_t kind = queue->free_heap.items[0]->kind;
        const bool input = (decoder->message_flags & avcuMsgEmptyStreamBuffer) == 0 &&
                           (kind == kAvcuTaskRetryNalUnit || decoder->input_left != 0);
        // The stream ended inside a unit (its end came with a call of its own): the unit ends there,
        // as it would have with the end on the buffer that held it.
        const bool last_unit = kind == kAvcuTaskContinueNalUnit && decoder->end_of_stream && decoder->input_left == 0;
        if (input || last_unit) return PopTask(&queue->free_heap);
    }
    if (queue->ready_heap.count != 0) return PopTask(&queue->ready_heap);
    return nullptr;
}

int32_t FinishTask(int32_t result, AvcuTask* task, uint32_t output_position, AvcuTaskQueue* queue) {
    switch (result) {
    case kAvcuResultDone:
    case kAvcuResultRecordFree:
        FileFree(queue, task);
        return 0;
    case kAvcuResultInputUsedUp:
    case kAvcuResultWaitStore:
        PushTask(&queue->free_heap, task);
        return 0;
    case kAvcuResultFailed:
    case kAvcuResultFailedGoOn:
        FileFree(queue, task);
        return result;
    case kAvcuResultNextStep:
        PushTask(&queue->ready_heap, task);
        return 0;
    case kAvcuResultOutputDue:
        task->kind = kAvcuTaskOutputPicture;
        if (task->order_key == output_position || queue->order_heap.count < queue->task_count / 2) {
            PushTask(&queue->order_heap, task);
        } else {
            PushTask(&queue->deferred_heap, task);
        }
        return 0;
    case kAvcuResultOutputWritten:
        task->kind = kAvcuTaskFinishOutput;
        PushTask(&queue->order_heap, task);
        return 0;
    case kAvcuResultWaitReferences:
        PushTask(&queue->deferred_heap, task);
        return 0;
    default:
        // Not a filing result: the record goes back to the pool rather than being lost.
        FileFree(queue, task);
        return kAvcuCodeUnsupported;
    }
}

namespace {

bool IsSliceKind(uint32_t kind) { return kind >= kAvcuTaskCabacISlice && kind < kAvcuTaskKinds; }

// Without field output the two fields of a frame are one picture: a field whose partner was already
// counted lost (it failed, was left out or was dropped unshown, maybe first on another worker) is not
// counted again.
bool CountedWithPartner(const AvcuDecoder* decoder, const AvcuPictureStore* picture) {
    if (decoder->field_output || picture->structure == kAvcuFrame) return false;
    const bool bottom = picture->structure == kAvcuBottomField;
    const AvcuPictureStore* partner = bottom ? picture->older : picture->newer;
    return partner != nullptr && partner->structure == (bottom ? kAvcuTopField : kAvcuBottomField) &&
           partner->frame_num == picture->frame_num && (partner->counted_lost || partner->skipped);
}

// The place in output order a picture takes: without field output a field pair shares one, at the
// top field's key.
uint32_t PlaceOf(const AvcuDecoder* decoder, const AvcuPictureStore* picture) {
    const bool pair_bottom = !decoder->field_output && picture->structure == kAvcuBottomField;
    return pair_bottom ? picture->output_key - 1 : picture->output_key;
}

// Whether a picture comes before the place of the I picture (not IDR) where output began: one of its
// leading pictures.
bool IsLeadingAtStart(const AvcuDecoder* decoder, const AvcuPictureStore* picture) {
    return decoder->output_started && decoder->started_at_i && picture->nal_unit_type != 5 &&
           static_cast<int32_t>(PlaceOf(decoder, picture) - decoder->output_start_key) < 0;
}

// A fatal result: the error goes to the caller, the picture the task worked on fails, the record
// returns to the pool and the worker lives on.
void FailTask(AvcuDecoder* decoder, AvcuTask* task, int32_t code) {
    const uint32_t previous_error = decoder->internal_error;
    decoder->internal_error = static_cast<uint32_t>(code);
    // The tools behind a refusal, for the caller to name (a parsed slice says which).
    if (code == kAvcuCodeUnsupported && (task->nal.nal_unit_type == 1 || task->nal.nal_unit_type == 5)) {
        decoder->refused_tools |= task->slice.refused_tools;
    }
    AvcuPictureStore* parsed = decoder->picture;
    if (code == kAvcuCodeUnsupported && parsed != nullptr && parsed->lost_reference &&
        (task->kind == kAvcuTaskReadNalUnit || task->kind == kAvcuTaskRetryNalUnit ||
         task->kind == kAvcuTaskContinueNalUnit)) {
        // Left out without a place in output order: its timing may count from a lost buffering
        // period, so the output does not wait for it; the gap it leaves is passed over like any other.
        AvcuPictureStore* picture = parsed;
        if (!picture->left_out) {
            picture->left_out = 1;
            if (picture->holds != 0) picture->holds--;
            CountLostPicture(decoder, picture, false);
            decoder->progress_count++;
        }
        FileFree(decoder->task_queue, task);
        SignalCaller(avcuMsgError, decoder);
        return;
    }
    AvcuPictureStore* picture = IsSliceKind(task->kind) ? task->slice.picture : nullptr;
    // A slice refused while parsing costs its picture, which is then passed over like one whose
    // slice data failed; the pictures around it are still decoded.
    const bool slice_unit = task->nal.nal_unit_type == 1 || task->nal.nal_unit_type == 5;
    if (picture == nullptr && slice_unit &&
        (task->kind == kAvcuTaskReadNalUnit || task->kind == kAvcuTaskRetryNalUnit ||
         task->kind == kAvcuTaskContinueNalUnit)) {
        picture = decoder->picture;
    }
    // A leading picture of the I picture decoding began at predicts from pictures before it, which
    // never came: lost as such, not as damage.
    const bool leading = code == kAvcuCodeNoReference && picture != nullptr && IsLeadingAtStart(decoder, picture);
    if (picture != nullptr && !picture->failed) {
        // It never completes: the output must not wait for it, and slices deferred for want of it
        // must be looked at again, or they wait for ever. One dropped unshown was counted then; one
        // the output has passed since it completed was written (its buffer ended before this unit
        // came) or counted as dropped.
        picture->failed = 1;
        decoder->failed_pictures++;
        const bool passed_complete =
            picture->decoded && static_cast<int32_t>(decoder->output_position - PlaceOf(decoder, picture)) > 0;
        if ((code == kAvcuCodeNoPps || code == kAvcuCodeNoSps) && slice_unit && !picture->counted_lost) {
            // Counted once parameter sets can tell whether it is a field.
            KeepUnparsedPicture(decoder, &task->nal);
            picture->counted_lost = 1;
        }
        if (!picture->skipped && !passed_complete) CountLostPicture(decoder, picture, leading);
        decoder->progress_count++;
    }
    FileFree(decoder->task_queue, task);
    if (leading) {
        decoder->internal_error = previous_error;  // no error of the stream for the caller
        return;
    }
    SignalCaller(avcuMsgError, decoder);
}

}  // namespace

void CountLostPicture(AvcuDecoder* decoder, AvcuPictureStore* picture, bool leading) {
    if (picture->counted_lost || picture->written) return;
    picture->counted_lost = 1;
    if (CountedWithPartner(decoder, picture)) return;
    decoder->lost_pictures++;
    if (leading) decoder->leading_lost++;
}

void CountPassedPicture(AvcuDecoder* decoder, AvcuPictureStore* picture) {
    // Two pictures of a damaged stream at one place: the later one is dropped once the output has
    // shown or passed the earlier, which depends on when it was parsed. Unshown, it is lost, as it
    // would be had it failed.
    if (picture->failed || picture->left_out || picture->unshown) return;  // counted then, if lost
    const uint32_t place = PlaceOf(decoder, picture);
    // Below the start of output are the leading pictures of the I picture output began at, which
    // came in the stream but predict from pictures before it: lost. Places from the start up to the
    // quiet key were passed on purpose.
    const bool passed_on_purpose = place < decoder->quiet_key && place >= decoder->output_start_key;
    if (passed_on_purpose) return;
    CountLostPicture(decoder, picture, IsLeadingAtStart(decoder, picture));
}

void QuietPassedPlaces(AvcuDecoder* decoder) {
    if (static_cast<int32_t>(decoder->output_position - decoder->quiet_key) > 0) decoder->quiet_key = decoder->output_position;
}

namespace {

void WakeOneIdleWorker(AvcuDecoder* decoder) {
    if (decoder->idle_workers != 0 && !decoder->paused) pthread_cond_signal(&decoder->work_available);
}

// The lowest output place a picture still holds: the next output, or a failed picture that the
// output must pass over. False when there is none.
bool LowestPendingKey(const AvcuDecoder* decoder, uint32_t* key) {
    const AvcuTaskQueue* queue = decoder->task_queue;
    bool found = false;
    if (queue->order_heap.count != 0) {
        *key = queue->order_heap.items[0]->order_key;
        found = true;
    }
    for (uint32_t i = 0; i < decoder->picture_store_count; ++i) {
        const AvcuPictureStore* store = &decoder->picture_stores[i];
        if (!store->failed || store->unshown || store->output_key < decoder->output_position) continue;
        const bool pair_field = !decoder->field_output && store->structure != kAvcuFrame;
        const uint32_t place = pair_field && store->structure == kAvcuBottomField ? store->output_key - 1 : store->output_key;
        if (!found || place < *key) {
            *key = place;
            found = true;
        }
    }
    return found;
}

// Whether a slice of the picture is still queued or waiting.
bool SliceWorkPending(const AvcuDecoder* decoder, const AvcuPictureStore* picture) {
    const AvcuTaskQueue* queue = decoder->task_queue;
    for (uint32_t i = 0; i < queue->task_count; ++i) {
        const AvcuTask& task = queue->tasks[i];
        if (IsSliceKind(task.kind) && task.slice.picture == picture) return true;
    }
    return false;
}

// Pictures that lack slices (lost or damaged units) never count their macroblocks down to zero and
// so never complete; once none of their slices is left to run, and no more can come, they fail, so
// that the output and the pictures that predict from them do not wait for them. True when one did.
bool FailIncompletePictures(AvcuDecoder* decoder, bool stream_drained) {
    bool any = false;
    for (uint32_t i = 0; i < decoder->picture_store_count; ++i) {
        AvcuPictureStore* store = &decoder->picture_stores[i];
        if (!store->first_slice_done || store->decoded || store->failed || store->skipped || store->left_out) continue;
        // The picture being parsed may still get slices, until the stream ends.
        if (store == decoder->picture && !stream_drained) continue;
        if (SliceWorkPending(decoder, store)) continue;
        store->failed = 1;
        decoder->failed_pictures++;
        CountLostPicture(decoder, store, false);
        decoder->progress_count++;
        any = true;
    }
    return any;
}

// No task could be taken. Returns true when the worker should look again at once, false when it
// should go idle.
bool HandleNoTask(AvcuDecoder* decoder) {
    AvcuTaskQueue* queue = decoder->task_queue;
    if (queue->deferred_heap.count != 0 && decoder->progress_count != decoder->deferred_release_mark) {
        decoder->deferred_release_mark = decoder->progress_count;
        ReleaseDeferredTasks(queue);
        return true;
    }
    const bool others_asleep = decoder->idle_workers + 1 == decoder->live_workers;
    // Output waits at a key that nothing will produce (a failed or missing picture): move the output
    // position on to the next picture that is waiting.
    const bool all_records_wait =
        queue->order_heap.count + queue->deferred_heap.count == queue->task_count;
    const bool stream_drained = decoder->end_of_stream && decoder->input_left == 0 &&
                                queue->ready_heap.count == 0 && others_asleep;
    // Every store is held and nothing runs that could free one: only output can, so the lowest
    // pending picture goes out even if a picture before it was lost (bumping).
    const bool stores_full = decoder->waiting_for_store && queue->ready_heap.count == 0 && others_asleep;
    if (others_asleep && queue->ready_heap.count == 0 &&
        (queue->deferred_heap.count != 0 || stream_drained || stores_full) &&
        FailIncompletePictures(decoder, stream_drained)) {
        return true;
    }
    if (stream_drained && LoseOpenFieldAtEnd(decoder)) return true;
    // The stream holds more pictures than the pool was sized for: another store, while there is
    // one, rather than output passing over pictures still to be decoded.
    if (stores_full && GrowPicturePool(decoder)) {
        decoder->waiting_for_store = 0;
        decoder->progress_count++;
        return true;
    }
    if (decoder->end_of_stream && decoder->input_left == 0 && queue->deferred_heap.count == 0 &&
        queue->ready_heap.count == 0 && queue->order_heap.count == 0) {
        if (others_asleep) SignalCaller(avcuMsgEndOfStream, decoder);
        return false;
    }
    // Nothing more can come to move the start back (the stream ended, or the records or stores are
    // all taken, which only output frees): the start is settled as it stands.
    if (decoder->leading_window && (all_records_wait || stream_drained || decoder->waiting_for_store)) {
        decoder->leading_window = 0;
        decoder->progress_count++;
        return true;
    }
    if (!decoder->caller_signalled && decoder->caller_inside && decoder->output_writers == 0 &&
        (all_records_wait || stream_drained || stores_full)) {
        uint32_t key = 0;
        if (LowestPendingKey(decoder, &key) && key != decoder->output_position) {
            // Places passed without a picture are of pictures that are not in the stream (removed or
            // cut off): nothing to count. Pictures in the stream that are not shown were counted as
            // they were refused, failed or dropped.
            decoder->output_position = key;
            decoder->progress_count++;
            return true;
        }
    }
    return false;
}

}  // namespace

void* RunWorker(void* argument) {
    AvcuDecoder* decoder = static_cast<AvcuDecoder*>(argument);
    AvcuTaskQueue* queue = decoder->task_queue;
    LockDecoder(decoder);
    bool go_idle = false;
    while (!decoder->quit) {
        if (go_idle || decoder->paused) {
            decoder->idle_workers++;
            if (decoder->idle_workers == decoder->live_workers) {
                decoder->paused = 1;
                pthread_cond_signal(&decoder->caller_wake);
                pthread_cond_broadcast(&decoder->all_idle);
            }
            pthread_cond_wait(&decoder->work_available, &decoder->lock);
            decoder->idle_workers--;
            go_idle = false;
            if (decoder->paused && !decoder->quit) {
                UnlockDecoder(decoder);
                usleep(5000);
                LockDecoder(decoder);
            }
            continue;
        }
        // A lone worker goes on while the caller is away, up to the next picture to write: the caller
        // then finds the same state whenever it comes back (see SettleLoneWorker), and the worker
        // decodes no further ahead than output needs.
        bool jump = false;
        if (decoder->live_workers == 1 && decoder->caller_signalled && DueOutput(queue, decoder, &jump) != nullptr) {
            go_idle = true;
            continue;
        }
        AvcuTask* task = decoder->halted ? nullptr : TakeNextTask(queue, decoder);
        if (task == nullptr) {
            // A halted decoder reports nothing more, the end of the stream included.
            go_idle = decoder->halted || !HandleNoTask(decoder);
            continue;
        }
        AvcuTaskHandler handler =
            task->kind < kAvcuTaskKinds ? decoder->services->task_table[task->kind] : nullptr;
        if (handler == nullptr) {
            // A kind without a decoding path: refuse the stream until the caller resets.
            decoder->halted = 1;
            FailTask(decoder, task, kAvcuCodeUnsupported);
            continue;
        }
        const int32_t result = handler(decoder, task);
        if (result < 0 || result > kAvcuResultLastFiled) {
            FailTask(decoder, task, result < 0 ? kAvcuCodeUnsupported : result);
            continue;
        }
        if (result == kAvcuResultHandled) continue;
        const int32_t error = FinishTask(result, task, decoder->output_position, queue);
        if (error != 0) {
            decoder->internal_error = static_cast<uint32_t>(error);
            SignalCaller(avcuMsgError, decoder);
        }
        WakeOneIdleWorker(decoder);
    }
    UnlockDecoder(decoder);
    return nullptr;
}
