// Completing pictures, writing them in output order, and the reset and seek entry points.
#include <cstring>

#include "api/decoder_context.h"
#include "api/output_formats.h"
#include "syntax/parameter_sets.h"

namespace {

void DropHold(AvcuPictureStore* store) {
    if (store != nullptr && store->holds != 0) store->holds--;
}

// Once written a picture's place is final; one placed by delays is kept for judging later ones.
void MarkWritten(AvcuDecoder* decoder, AvcuPictureStore* store) {
    if (store == nullptr || store->written) return;
    store->written = 1;
    decoder->wrote_any = 1;
    if (!store->poc_set || !store->keys_from_delays) return;
    AvcuWrittenPicture& kept = decoder->written[decoder->written_next++ % kAvcuMostWritten];
    kept.poc = store->poc;
    kept.poc_epoch = store->poc_epoch;
    kept.key = store->display_key;
    kept.places = static_cast<uint8_t>(FramePlaces(store));  // as shown: once if placed by its count
    kept.structure = static_cast<uint8_t>(store->structure);
    kept.forced = store->timing_forced;
    kept.guessed = store->timing_damaged;
    kept.set = 1;
}

void AddHold(AvcuPictureStore* store) {
    if (store != nullptr && store->holds != 0xFF) store->holds++;
}

// The stores an output shows: the picture, and without field output its field partner.
void ForEachShownStore(const AvcuDecoder* decoder, AvcuPictureStore* picture, void (*action)(AvcuPictureStore*)) {
    action(picture);
    if (decoder->field_output) return;
    if (picture->structure == kAvcuTopField) action(picture->next_in_output);
    if (picture->structure == kAvcuBottomField) action(picture->prev_in_output);
}

void MarkShownWritten(AvcuDecoder* decoder, AvcuPictureStore* picture) {
    MarkWritten(decoder, picture);
    if (decoder->field_output) return;
    if (picture->structure == kAvcuTopField) MarkWritten(decoder, picture->next_in_output);
    if (picture->structure == kAvcuBottomField) MarkWritten(decoder, picture->prev_in_output);
}

// A picture may fail after it completed (a later unit of it failed): it is passed over, not shown.
bool ShowsFailedStore(const AvcuDecoder* decoder, const AvcuPictureStore* picture) {
    if (picture->failed) return true;
    if (decoder->field_output) return false;
    const AvcuPictureStore* partner = picture->structure == kAvcuTopField      ? picture->next_in_output
                                      : picture->structure == kAvcuBottomField ? picture->prev_in_output
                                                                               : nullptr;
    return partner != nullptr && partner->failed;
}

uint32_t FieldMode(const AvcuDecoder* decoder, const AvcuPictureStore* picture) {
    if (picture->structure == kAvcuFrame || !decoder->field_output) return 0;
    return picture->structure == kAvcuTopField ? 1 : 2;
}

int32_t OutputBookkeeping(AvcuDecoder* decoder, AvcuTask* task, AvcuPictureStore* picture) {
    AvcuFrameBuffer* frame = picture->frame_buffer;
    const bool bottom = picture->structure == kAvcuBottomField;
    const bool shown = !picture->skipped && !ShowsFailedStore(decoder, picture);
    int32_t result;
    bool advance = true;
    if (shown && frame != nullptr && frame->output_countdown > 2) {
        // Frame doubling or tripling: the same picture is due again, at the next position when the
        // output delays left that place to it, else at this one, whose next place is the next
        // picture's.
        frame->output_countdown = static_cast<uint8_t>(frame->output_countdown - 2);
        advance = !frame->repeat_in_place;
        if (advance) picture->output_key = decoder->output_position + 2;
        task->order_key = picture->output_key;
        result = kAvcuResultOutputDue;
    } else {
        result = kAvcuResultRecordFree;
        AvcuPictureStore* shown = bottom && picture->prev_in_output != nullptr ? picture->prev_in_output : picture;
        if (decoder->next_output_picture == nullptr || decoder->next_output_picture == shown) {
            if (picture->structure == kAvcuTopField) {
                decoder->next_output_picture =
                    picture->next_in_output != nullptr ? picture->next_in_output->next_in_output : nullptr;
            } else {
                decoder->next_output_picture = picture->next_in_output;
            }
        }
    }
    if (shown) {
        MarkShownWritten(decoder, picture);
        const AvcuPictureStore* source = bottom && picture->prev_in_output != nullptr ? picture->prev_in_output : picture;
        if (decoder->output_user_data != nullptr) {
            if (source->user_data.bytes[0] != 0) {
                std::memcpy(decoder->output_user_data, &source->user_data, sizeof(AvcuUserData));
            } else {
                decoder->output_user_data->bytes[0] = 0;
            }
        }
        decoder->output_user_value = source->user_value;
        decoder->output_field = static_cast<uint8_t>(FieldMode(decoder, picture));
    }
    // Holds go once, with the picture's last output, so repeated outputs cannot free a store early.
    if (result == kAvcuResultRecordFree) ForEachShownStore(decoder, picture, DropHold);
    decoder->waiting_for_store = 0;
    // A repeat moves on by its frame's two places; the last output by the rest of what it holds.
    if (advance) decoder->output_position += result == kAvcuResultOutputDue ? 2 : OutputStep(decoder, picture);
    decoder->progress_count++;
    if (shown) {
        uint32_t bits = avcuMsgPictureReady;
        if (decoder->reoutput_count > 0) {
            decoder->reoutput_count--;
            if (decoder->reoutput_count > 0) bits |= avcuMsgMoreReoutput;
        }
        SignalCaller(bits, decoder);
    }
    return result;
}

}  // namespace

uint32_t OutputStep(const AvcuDecoder* decoder, const AvcuPictureStore* picture) {
    if (picture->structure != kAvcuFrame) return decoder->field_output ? 1 : 2;
    // Doubled and tripled frames hold their even places one output each; a frame shown over three
    // fields holds the third place as well, which no picture takes.
    return FramePlaces(picture) == 3 ? 3 : 2;
}

bool PictureWantsDeblocking(const AvcuDecoder* decoder, const AvcuPictureStore* picture) {
    return (decoder->output_position <= picture->output_key || picture->nal_ref_idc != 0) && !decoder->no_deblocking &&
           decoder->services->deblock_picture != nullptr;
}

int32_t CompletePicture(AvcuDecoder* decoder, AvcuTask* task) {
    AvcuPictureStore* picture = task->slice.picture;
    if (picture == nullptr) return kAvcuCodeUnsupported;
    ReleaseSliceReferences(&task->slice);
    // A picture reconstructed row by row was filtered (or left unfiltered) behind its rows.
    if (!picture->skipped && !picture->filtered_rows && PictureWantsDeblocking(decoder, picture)) {
        UnlockDecoder(decoder);
        decoder->services->deblock_picture(picture, &task->slice);
        LockDecoder(decoder);
    }
    picture->decoded = 1;
    decoder->progress_count++;

    int32_t result = kAvcuResultRecordFree;
    uint32_t key = picture->output_key;
    bool scheduled = false;
    if (picture->failed) {
        // Counted lost (a first field whose second never came, say): the output passes its place.
    } else if (picture->unshown) {
        // Decoded only for the pictures that predict from it; it holds no place, so nothing waits
        // for its output.
        DropHold(picture);
    } else if (decoder->field_output || picture->structure == kAvcuFrame) {
        scheduled = true;
    } else if (picture->structure == kAvcuTopField) {
        const AvcuPictureStore* partner = picture->next_in_output;
        scheduled = partner != nullptr && partner->decoded && partner->output_key == picture->output_key + 1;
    } else {
        const AvcuPictureStore* partner = picture->prev_in_output;
        scheduled = partner != nullptr && partner->decoded && partner->output_key == picture->output_key - 1;
        key = picture->output_key - 1;
    }
    if (scheduled) {
        task->order_key = key;
        result = kAvcuResultOutputDue;
        AvcuFrameBuffer* frame = picture->frame_buffer;
        if (frame != nullptr && !(decoder->field_output && picture->structure == kAvcuTopField)) {
            frame->output_ready = 1;
            frame->output_key = key;
        }
    }
    if (decoder->task_queue->deferred_heap.count != 0 &&
        (picture->reference_marking == kAvcuReference || picture->reference_marking == kAvcuReferenceMarkedUnused)) {
        ReleaseDeferredTasks(decoder->task_queue);
    }
    return result;
}

int32_t OutputPicture(AvcuDecoder* decoder, AvcuTask* task) {
    AvcuPictureStore* picture = task->slice.picture;
    if (picture == nullptr) return kAvcuCodeUnsupported;
    if (decoder->output_position > picture->output_key) {
        // The position has passed it: dropped unwritten.
        if (!picture->skipped && !ShowsFailedStore(decoder, picture)) CountPassedPicture(decoder, picture);
        decoder->waiting_for_store = 0;
        pthread_cond_signal(&decoder->caller_wake);
        ForEachShownStore(decoder, picture, DropHold);
        return kAvcuResultRecordFree;
    }
    if (!picture->skipped && !ShowsFailedStore(decoder, picture) && picture->frame_buffer != nullptr) {
        const uint32_t mode = FieldMode(decoder, picture);
        AvcuOutputTarget target;
        target.data = decoder->output_data;
        target.kernels = decoder->kernels;
        for (int p = 0; p < 3; ++p) {
            target.width[p] = decoder->output_width[p];
            target.height[p] = decoder->output_height[p];
        }
        const AvcuFrameBuffer* source = picture->frame_buffer;
        AvcuFrameBuffer* conversion = decoder->conversion_frame;
        const bool widen = picture->source_pack[0] == 0xFF && (picture->source_pack[1] & 0xE0) == 0;
        decoder->output_writers++;
        // From here its place is final (see CheckTimingAgainstCounts).
        MarkShownWritten(decoder, picture);
        UnlockDecoder(decoder);
        if (conversion != nullptr) {
            // 4:2:0 into a 4:2:2 format: chroma is brought to 4:2:2 first, widened by 4/3 on request.
            if (widen) {
                UpscaleFrameForOutput(source, mode, 1, conversion);
            } else {
                ConvertFrameForOutput(source, mode, conversion);
            }
            source = conversion;
        }
        decoder->write_picture(source, mode, &target);
        LockDecoder(decoder);
        decoder->output_writers--;
        pthread_cond_signal(&decoder->caller_wake);
        // Reported with the next call when the caller has already gone.
        if (!decoder->caller_inside) return kAvcuResultOutputWritten;
    }
    return OutputBookkeeping(decoder, task, picture);
}

int32_t FinishOutput(AvcuDecoder* decoder, AvcuTask* task) {
    AvcuPictureStore* picture = task->slice.picture;
    if (picture == nullptr) return kAvcuCodeUnsupported;
    return OutputBookkeeping(decoder, task, picture);
}

extern "C" uint32_t avcuResetDecoder(AvcuDecoder* decoder) {
    if (decoder == nullptr) return AVCU_ERR_NULL;
    LockDecoder(decoder);
    if (!SettleLoneWorker(decoder, DeadlineAfterMs(decoder->timeout_ms)) ||
        PauseWorkers(decoder, PauseWaitMs(decoder->timeout_ms)) != 0) {
        UnlockDecoder(decoder);
        return AVCU_ERR_TIMEOUT;
    }
    AvcuTaskQueue* queue = decoder->task_queue;
    decoder->message_flags = 0;
    decoder->quit = 0;
    decoder->caller_signalled = 1;
    decoder->waiting_for_store = 0;
    decoder->halted = 0;
    EmptyHeaps(queue);
    for (uint32_t i = 0; i < queue->task_count; ++i) FileFree(queue, &queue->tasks[i]);
    for (uint32_t i = 0; i < decoder->picture_store_count; ++i) ResetPictureStore(&decoder->picture_stores[i]);
    decoder->picture = nullptr;
    decoder->newest_picture = nullptr;
    decoder->next_output_picture = nullptr;
    decoder->input = nullptr;
    decoder->output_data = nullptr;
    decoder->output_field = 0;
    decoder->internal_error = 0;
    decoder->zero_run = 0;
    decoder->in_unit = 0;
    decoder->discarding_unit = 0;
    decoder->unit_prevention_bytes = 0;
    decoder->discarded_unit_bytes = 0;
    decoder->oversized_unit_bytes = 0;
    decoder->oversized_units = 0;
    decoder->word_fill = 0;
    decoder->input_left = 0;
    decoder->pictures_started = 0;
    decoder->output_position = 0;
    decoder->first_output_key = 0;
    decoder->prev_nal_unit_type = 0;
    decoder->prev_nal_ref_idc = 0;
    decoder->decode_key_base = 0;
    decoder->end_of_stream = 0;
    decoder->output_started = 0;
    decoder->leading_window = 0;
    decoder->pending_skip = 0;
    decoder->reoutput_count = 0;
    decoder->failed_pictures = 0;
    decoder->lost_pictures = 0;
    decoder->leading_lost = 0;
    decoder->unparsed_count = 0;
    std::memset(decoder->written, 0, sizeof decoder->written);
    decoder->wrote_any = 0;
    decoder->started_at_i = 0;
    decoder->awaiting_recovery = 0;
    decoder->have_prev_ref_frame_num = 0;
    decoder->prev_ref_was_frame = 0;
    decoder->quiet_key = 0;
    decoder->highest_output_key = 0;
    decoder->highest_output_places = 0;
    decoder->keys_given = 0;
    decoder->prev_poc_msb = 0;
    decoder->prev_poc_lsb = 0;
    decoder->poc_key_base = 0;
    decoder->poc_anchored = 0;
    decoder->order_anchored = 0;
    decoder->recovery_poc_set = 0;
    decoder->keys_by_delays = 0;
    decoder->damaged_timing = 0;
    decoder->frame_count_step = 0;
    decoder->field_count_step = 0;
    decoder->frame_step_held = 0;
    decoder->field_step_held = 0;
    decoder->rate_keys = 0;
    decoder->rate_counts = 0;
    decoder->rate_structure = 0;
    decoder->idr_output_delay = 0;
    decoder->periods_at_recovery = 0;
    decoder->recovered_at_point = 0;
    decoder->recovery_key = 0;
    decoder->prev_ref_frame_num = 0;
    decoder->refused_tools = 0;
    decoder->timing_restart = 1;
    ResetParameterSetLists(decoder->sps_list, decoder->pps_list);
    for (uint32_t i = 0; i < decoder->frame_buffer_count; ++i) {
        AvcuFrameBuffer* frame = &decoder->frame_buffers[i];
        frame->users = 0;
        frame->output_ready = 0;
        frame->output_key = 0;
        frame->output_countdown = 0;
    }
    AcquirePictureStore(decoder);
    decoder->picture_awaits_buffer = 1;
    decoder->error_code = 0;
    UnlockDecoder(decoder);
    return 0;
}

namespace {

// Drops ready tasks of non-reference pictures that the output position has passed.
void DropPassedTasks(AvcuDecoder* decoder) {
    AvcuTaskQueue* queue = decoder->task_queue;
    while (AvcuTask* task = PopTask(&queue->ready_heap)) {
        AvcuPictureStore* picture = task->slice.picture;
        if (picture != nullptr && picture->output_key < decoder->output_position && picture->nal_unit_type == 1 &&
            picture->nal_ref_idc == 0) {
            if (!picture->skipped) {
                picture->skipped = 1;
                DropHold(picture);
            }
            FileFree(queue, task);
        } else {
            PushTask(&queue->holding_heap, task);
        }
    }
    while (AvcuTask* task = PopTask(&queue->holding_heap)) PushTask(&queue->ready_heap, task);
}

AvcuPictureStore* FindDecodedPicture(AvcuDecoder* decoder, uint32_t key) {
    for (uint32_t i = 0; i < decoder->picture_store_count; ++i) {
        AvcuPictureStore* store = &decoder->picture_stores[i];
        if (store->output_key == key && store->decoded && !store->failed && !store->unshown) return store;
    }
    return nullptr;
}

uint32_t Finish(AvcuDecoder* decoder, uint32_t result) {
    decoder->caller_signalled = 1;  // nothing is written until the next avcuDecodeStream
    UnlockDecoder(decoder);
    return result;
}

}  // namespace

extern "C" uint32_t avcuSeekStream(AvcuDecoder* decoder, int32_t count) {
    if (decoder == nullptr) return AVCU_ERR_NULL;
    if (count == 0) return 0;
    if (decoder->skip_b_slices) return AVCU_ERR_SKIPPING_B;
    LockDecoder(decoder);
    if (!SettleLoneWorker(decoder, DeadlineAfterMs(decoder->timeout_ms))) {
        UnlockDecoder(decoder);
        return AVCU_ERR_TIMEOUT;
    }
    decoder->reoutput_count = 0;
    if (!decoder->sps_list->valid) {
        decoder->pending_skip = count > 0 ? static_cast<uint32_t>(count) : 0;
        UnlockDecoder(decoder);
        return 0;
    }
    decoder->leading_window = 0;  // a seek moves from the start as it stands
    decoder->wrote_any = 1;
    const AvcuPictureStore* newest = decoder->newest_picture;
    int64_t step = 2;
    if (decoder->field_output && newest != nullptr && newest->structure != kAvcuFrame) step = 1;
    if (!decoder->sps_list->pic_struct_present_flag) {
        const uint32_t pic_struct = newest != nullptr ? newest->pic_struct : 0;
        step *= pic_struct < 7 ? 1 : pic_struct - 5;
    }
    uint32_t wanted;
    const int64_t move = static_cast<int64_t>(count) * step;
    if (count > 0) {
        decoder->output_position += static_cast<uint32_t>(move);
        QuietPassedPlaces(decoder);
        wanted = static_cast<uint32_t>(count);
    } else {
        const uint32_t distance = decoder->output_position - decoder->first_output_key;
        if (static_cast<int64_t>(distance) > -move) {
            decoder->output_position += static_cast<uint32_t>(move);
            wanted = static_cast<uint32_t>(-static_cast<int64_t>(count));
        } else {
            wanted = static_cast<uint32_t>(distance / step);
            decoder->output_position = decoder->first_output_key;
        }
    }
    decoder->progress_count++;
    if (PauseWorkers(decoder, PauseWaitMs(decoder->timeout_ms)) != 0) return Finish(decoder, AVCU_ERR_TIMEOUT);
    // A seek back puts failed pictures the output had passed ahead of it again, which the count of
    // failed pictures still to pass no longer holds: counted anew, and those at the position passed
    // at once, or the output would wait for them for ever.
    PassFailedPictures(decoder);
    AvcuTaskQueue* queue = decoder->task_queue;
    ReleaseDeferredTasks(queue);
    DropPassedTasks(decoder);
    if (count > 0) return Finish(decoder, 0);

    if (queue->order_heap.count != 0 && queue->order_heap.items[0]->order_key == decoder->output_position) {
        return Finish(decoder, 0);
    }
    // Records that hold a NAL unit (cut at a buffer end, or waiting for a store) are set aside: only
    // empty records may carry pictures to output again.
    while (AvcuTask* task = PopTask(&queue->free_heap)) PushTask(&queue->holding_heap, task);
    uint32_t empty_records = 0;
    for (uint32_t i = 0; i < queue->holding_heap.count; ++i) {
        if (queue->holding_heap.items[i]->kind == kAvcuTaskReadNalUnit) empty_records++;
    }
    uint32_t result = AVCU_SEEK_REQUEUED;
    if (wanted == 0) {
        result = 0;  // already at the first picture that can be shown again
    } else if (empty_records < wanted) {
        result = AVCU_SEEK_NOT_STORED;
    } else {
        for (uint32_t i = 0; i < wanted; ++i) {
            const uint32_t key = decoder->output_position + static_cast<uint32_t>(i * step);
            AvcuPictureStore* store = FindDecodedPicture(decoder, key);
            if (store == nullptr) {
                result = AVCU_SEEK_NOT_STORED;
                break;
            }
            AvcuTask* record = nullptr;
            for (uint32_t j = 0; j < queue->holding_heap.count; ++j) {
                if (queue->holding_heap.items[j]->kind == kAvcuTaskReadNalUnit) {
                    record = queue->holding_heap.items[j];
                    queue->holding_heap.items[j] = queue->holding_heap.items[queue->holding_heap.count - 1];
                    queue->holding_heap.count--;
                    break;
                }
            }
            record->kind = kAvcuTaskOutputPicture;
            record->order_key = key;
            record->slice.picture = store;
            PushTask(&queue->order_heap, record);
            decoder->reoutput_count++;
            // The store must stay until it has been written again.
            ForEachShownStore(decoder, store, AddHold);
        }
    }
    // The holding heap was used as a plain list above; refile in heap order.
    const uint32_t held = queue->holding_heap.count;
    AvcuTask* rest[256];
    for (uint32_t i = 0; i < held; ++i) rest[i] = queue->holding_heap.items[i];
    queue->holding_heap.count = 0;
    for (uint32_t i = 0; i < held; ++i) PushTask(&queue->free_heap, rest[i]);
    return Finish(decoder, result);
}
