// The picture-store pool and the parameter-set lists it hands to the parsers.
#include "api/picture_store.h"

#include <atomic>
#include <cstring>

#include "api/decoder_context.h"
#include "cpu/cpu.h"
#include "macroblock/macroblock.h"
#include "macroblock/prediction_context.h"
#include "syntax/parameter_sets.h"

namespace {

// Marks a claim made by a slice's start when it was routed, rather than by its data.
constexpr uint32_t kSliceStartMark = 0x80000000u;

void NumberMacroblocks(AvcuMacroblock* records, uint32_t count) {
    cpu_fast_memset(records, 0, sizeof(AvcuMacroblock) * count);
    for (uint32_t i = 0; i < count; ++i) records[i].mb_addr = static_cast<uint16_t>(i);
}

void Unlink(AvcuPictureStore* store) {
    if (store->older != nullptr) store->older->newer = store->newer;
    if (store->newer != nullptr) store->newer->older = store->older;
    if (store->prev_in_output != nullptr) store->prev_in_output->next_in_output = store->next_in_output;
    if (store->next_in_output != nullptr) store->next_in_output->prev_in_output = store->prev_in_output;
    store->older = store->newer = store->prev_in_output = store->next_in_output = nullptr;
}

bool Passed(const AvcuDecoder* decoder, uint32_t key) {
    return static_cast<int32_t>(decoder->output_position - key) > 0;
}

// Whether a task record still works on the store: a slice of it, its completion or output, or the
// output of its field partner, which releases the partner's hold too.
bool ReferredByTask(const AvcuDecoder* decoder, const AvcuPictureStore* store) {
    const AvcuTaskQueue* queue = decoder->task_queue;
    if (queue == nullptr || queue->tasks == nullptr) return false;
    for (uint32_t i = 0; i < queue->task_count; ++i) {
        const AvcuTask& task = queue->tasks[i];
        // Records that read input or wait for it carry no parsed slice.
        if (task.kind == kAvcuTaskFreeRecord || task.kind == kAvcuTaskInitRecord || task.kind == kAvcuTaskReadNalUnit ||
            task.kind == kAvcuTaskContinueNalUnit || task.kind == kAvcuTaskRetryNalUnit) {
            continue;
        }
        const AvcuPictureStore* picture = task.slice.picture;
        if (picture == nullptr) continue;
        if (picture == store || (picture->structure != kAvcuFrame &&
                                 (picture->next_in_output == store || picture->prev_in_output == store))) {
            return true;
        }
    }
    return false;
}

bool MayRecycle(const AvcuDecoder* decoder, const AvcuPictureStore* store) {
    if ((store->reference_marking & 1) == 0 || store->unused_key >= decoder->output_position ||
        store->reference_users != 0 || store->holds != 0 || store == decoder->newest_picture) {
        return false;
    }
    // A picture the output passed gave up its hold when one of its slices was dropped, while others
    // may still be parsed or reconstructed by other workers: they write into the store and count
    // their macroblocks off it, so it must not become another picture's before they end.
    return !store->skipped || !ReferredByTask(decoder, store);
}

// A picture that is never output keeps the hold its output would have released: one that failed
// or whose slices were all refused, which the output position passes over. Its store comes back once
// the position is past it, it is no reference a later picture may use, and no task works on it.
bool Abandoned(const AvcuDecoder* decoder, const AvcuPictureStore* store) {
    if (store == decoder->newest_picture || store->reference_users != 0) return false;
    if (store->left_out) return !ReferredByTask(decoder, store);
    if (store->reference_marking == kAvcuReference) return false;
    if (store->reference_marking == kAvcuReferenceMarkedUnused && !Passed(decoder, store->unused_key)) return false;
    return Passed(decoder, store->output_key) && !ReferredByTask(decoder, store);
}

template <typename T>
void FreeChains(T* head, bool keep_head) {
    if (head == nullptr) return;
    T* id = head;
    while (id != nullptr) {
        T* next_id = id->next_id;
        T* version = id;
        while (version != nullptr) {
            T* next_version = version->next_version;
            if (version != head) cpu_aligned_free(version);
            version = next_version;
        }
        id = next_id;
    }
    if (keep_head) {
        std::memset(head, 0, sizeof(T));
    } else {
        cpu_aligned_free(head);
    }
}

}  // namespace

int InitPictureStore(int32_t mb_count, AvcuPictureStore* store) {
    if (!PreparePictureStore(mb_count, store)) return 0;
    if (EnsureMacroblockRecords(store)) {
        NumberRecords(store);
        return 1;
    }
    pthread_cond_destroy(&store->rows_ready);
    pthread_mutex_destroy(&store->lock);
    return 0;
}

int PreparePictureStore(int32_t mb_count, AvcuPictureStore* store) {
    if (store == nullptr) return 0;
    std::memset(store, 0, sizeof(*store));
    const int16_t count = static_cast<int16_t>(mb_count);
    if (count <= 0 || pthread_mutex_init(&store->lock, nullptr) != 0) return 0;
    if (pthread_cond_init(&store->rows_ready, nullptr) != 0) {
        pthread_mutex_destroy(&store->lock);
        return 0;
    }
    store->wanted_mbs = static_cast<uint32_t>(count);
    return 1;
}

bool EnsureMacroblockRecords(AvcuPictureStore* store) {
    if (store->macroblocks != nullptr) return true;
    const size_t count = store->wanted_mbs;
    if (count == 0) return false;
    // Zero memory fresh from the system: only the pages a picture writes ever cost memory.
    auto* records = static_cast<AvcuMacroblock*>(cpu_large_zalloc(sizeof(AvcuMacroblock) * count));
    auto* claims = static_cast<uint32_t*>(cpu_aligned_zalloc(sizeof(uint32_t) * count, 16));
    if (records == nullptr || claims == nullptr) {
        cpu_large_free(records, sizeof(AvcuMacroblock) * count);
        cpu_aligned_free(claims);
        return false;
    }
    store->records_numbered = 0;
    store->macroblocks = records;
    store->mb_claims = claims;
    store->allocated_mbs = static_cast<uint32_t>(count);
    store->slice_tags = 0;
    return true;
}

void NumberRecords(AvcuPictureStore* store) {
    if (store == nullptr || store->macroblocks == nullptr) return;
    std::atomic_ref<uint8_t> numbered(store->records_numbered);
    if (numbered.load(std::memory_order_acquire) != 0) return;
    // Slices of one picture may start together: the first numbers, the others wait for it.
    pthread_mutex_lock(&store->lock);
    if (numbered.load(std::memory_order_relaxed) == 0) {
        for (uint32_t i = 0; i < store->allocated_mbs; ++i) store->macroblocks[i].mb_addr = static_cast<uint16_t>(i);
        numbered.store(1, std::memory_order_release);
    }
    pthread_mutex_unlock(&store->lock);
}

int ResetPictureStore(AvcuPictureStore* store) {
    if (store == nullptr) return 0;
    AvcuMacroblock* records = store->macroblocks;
    uint32_t* claims = store->mb_claims;
    const uint32_t allocated = store->allocated_mbs;
    const uint32_t wanted = store->wanted_mbs;
    const uint32_t used = store->mb_count < allocated ? store->mb_count : allocated;
    const uint8_t numbered = store->records_numbered;
    pthread_cond_destroy(&store->rows_ready);
    pthread_mutex_destroy(&store->lock);
    std::memset(store, 0, sizeof(*store));
    store->macroblocks = records;
    store->mb_claims = claims;
    store->allocated_mbs = allocated;
    store->wanted_mbs = wanted;
    store->records_numbered = numbered;
    if (records != nullptr) NumberMacroblocks(records, used);
    ClearMacroblockClaims(store);
    if (pthread_mutex_init(&store->lock, nullptr) != 0) return 0;
    if (pthread_cond_init(&store->rows_ready, nullptr) != 0) {
        pthread_mutex_destroy(&store->lock);
        return 0;
    }
    return records != nullptr || wanted != 0 ? 1 : 0;
}

void FreePictureStore(AvcuPictureStore* store) {
    if (store == nullptr || (store->macroblocks == nullptr && store->wanted_mbs == 0)) return;
    cpu_large_free(store->macroblocks, sizeof(AvcuMacroblock) * store->allocated_mbs);
    cpu_aligned_free(store->mb_claims);
    store->macroblocks = nullptr;
    store->mb_claims = nullptr;
    pthread_cond_destroy(&store->rows_ready);
    pthread_mutex_destroy(&store->lock);
}

bool ClaimMacroblock(AvcuPictureStore* store, uint32_t mb_addr, uint32_t tag) {
    if (tag == 0 || store->mb_claims == nullptr || mb_addr >= store->allocated_mbs) return true;
    std::atomic_ref<uint32_t> claim(store->mb_claims[mb_addr]);
    uint32_t expected = 0;
    if (claim.compare_exchange_strong(expected, tag, std::memory_order_acq_rel)) return true;
    return (expected & ~kSliceStartMark) == tag;
}

SliceStartClaim ClaimSliceStart(AvcuPictureStore* store, uint32_t mb_addr, uint32_t tag) {
    if (tag == 0 || store->mb_claims == nullptr || mb_addr >= store->allocated_mbs) return SliceStartClaim::kClaimed;
    std::atomic_ref<uint32_t> claim(store->mb_claims[mb_addr]);
    uint32_t expected = 0;
    if (claim.compare_exchange_strong(expected, tag | kSliceStartMark, std::memory_order_acq_rel)) {
        return SliceStartClaim::kClaimed;
    }
    return (expected & kSliceStartMark) != 0 ? SliceStartClaim::kRepeatedStart : SliceStartClaim::kReached;
}

void ClearMacroblockClaims(AvcuPictureStore* store) {
    if (store->mb_claims != nullptr) std::memset(store->mb_claims, 0, sizeof(uint32_t) * store->allocated_mbs);
    store->slice_tags = 0;
}

int32_t AcquirePictureStore(AvcuDecoder* decoder) {
    // A store comes back only when nothing will read it again: never while a picture still to be
    // decoded may predict from it, and never before its output. Stores already used come first, so
    // that a stream touches only as many records as its pictures in flight need; with none free
    // the unit waits.
    AvcuPictureStore* taken = nullptr;
    for (uint32_t i = 0; i < decoder->picture_store_count && taken == nullptr; ++i) {
        AvcuPictureStore* store = &decoder->picture_stores[i];
        if (store->ever_taken && MayRecycle(decoder, store)) taken = store;
    }
    for (uint32_t i = 0; i < decoder->picture_store_count && taken == nullptr; ++i) {
        if (!decoder->picture_stores[i].ever_taken) taken = &decoder->picture_stores[i];
    }
    for (uint32_t i = 0; i < decoder->picture_store_count && taken == nullptr; ++i) {
        AvcuPictureStore* store = &decoder->picture_stores[i];
        if (store->ever_taken && Abandoned(decoder, store)) taken = store;
    }
    if (taken == nullptr || !EnsureMacroblockRecords(taken)) {
        decoder->picture = nullptr;
        return kAvcuResultWaitStore;
    }
    if (taken->frame_buffer != nullptr && taken->frame_buffer->users != 0) taken->frame_buffer->users--;
    taken->frame_buffer = nullptr;
    taken->ever_taken = 1;
    Unlink(taken);
    AvcuPictureStore* newest = decoder->newest_picture;
    taken->decode_index = decoder->pictures_started;
    taken->decode_key = taken->output_key = taken->display_key = 2 * decoder->pictures_started;
    taken->decoded = 0;
    taken->has_pic_timing = 0;
    taken->skipped = 0;
    taken->failed = 0;
    taken->first_slice_done = 0;
    taken->parse_started = 0;
    taken->mbs_remaining = 0;
    taken->identity.set = 0;
    // Not a reference until a slice of the new picture says so.
    taken->reference_marking = 0;
    taken->unused_key = taken->unused_decode_index = 0;
    taken->user_data.bytes[0] = 0;
    // What the previous picture's SEI left must not pass for this picture's.
    taken->source_pack[0] = taken->source_pack[1] = taken->source_pack[2] = 0;
    taken->cpb_removal_delay = 0;
    taken->dpb_output_delay = 0;
    taken->pic_struct = 0;
    taken->recovery_point = 0;
    taken->keys_from_delays = 0;
    taken->timing_without_delays = 0;
    taken->timing_lost = 0;
    taken->left_out = 0;
    taken->unpaired = 0;
    taken->lost_reference = 0;
    taken->unshown = 0;
    taken->poc_set = 0;
    taken->period_start = 0;
    taken->timing_damaged = 0;
    taken->timing_forced = 0;
    taken->timing_key = 0;
    taken->order_settled = 0;
    taken->written = 0;
    taken->place_unsure = 0;
    taken->counted_lost = 0;
    taken->settles_with = 0;
    // No reader of its rows is left (it is no reference any more, and no task works on it).
    taken->row_mode = 0;
    taken->rows_aborted = 0;
    taken->filtered_rows = 0;
    taken->filtered_mbs = 0;
    taken->rows_total = 0;
    taken->rows_final = 0;
    taken->active_sps = newest != nullptr ? newest->active_sps : nullptr;
    taken->older = newest;
    if (newest != nullptr) newest->newer = taken;
    decoder->newest_picture = taken;
    taken->user_value = decoder->buffer_user_value;
    taken->holds = 1;  // the picture's pending output
    decoder->pictures_started++;
    decoder->picture = taken;
    return 0;
}

void PublishRows(AvcuPictureStore* store, int32_t rows, bool aborted) {
    if (aborted) {
        std::atomic_ref<uint8_t>(store->rows_aborted).store(1, std::memory_order_seq_cst);
        rows = store->rows_total;
    }
    // Sequentially consistent on both sides: either the waiter sees the rows, or this sees the waiter.
    std::atomic_ref<int32_t>(store->rows_final).store(rows, std::memory_order_seq_cst);
    if (std::atomic_ref<int32_t>(store->row_waiters).load(std::memory_order_seq_cst) == 0) return;
    pthread_mutex_lock(&store->lock);
    pthread_cond_broadcast(&store->rows_ready);
    pthread_mutex_unlock(&store->lock);
}

bool AwaitRows(AvcuPictureStore* store, int32_t rows) {
    std::atomic_ref<int32_t> final_rows(store->rows_final);
    if (final_rows.load(std::memory_order_acquire) < rows) {
        std::atomic_ref<int32_t> waiters(store->row_waiters);
        pthread_mutex_lock(&store->lock);
        waiters.fetch_add(1, std::memory_order_seq_cst);
        while (final_rows.load(std::memory_order_seq_cst) < rows) pthread_cond_wait(&store->rows_ready, &store->lock);
        waiters.fetch_sub(1, std::memory_order_seq_cst);
        pthread_mutex_unlock(&store->lock);
    }
    return std::atomic_ref<uint8_t>(store->rows_aborted).load(std::memory_order_acquire) == 0;
}

namespace {

thread_local const AvcuRowReferences* t_row_references = nullptr;

}  // namespace

int32_t ReferenceRowsNeeded(const AvcuInterpolationRequest* request, int planes, int32_t rows_total) {
    const int32_t height = request->frame_height;
    if (height <= 0 || rows_total <= 0 || height % rows_total != 0) return rows_total;
    // The last line the block reads: 6-tap luma filters reach 3 lines below the block, bilinear
    // chroma 1 (vectors in quarter luma and eighth chroma samples). Reads past the bottom are
    // clamped to the last line.
    int32_t line = request->block_y + request->block_height - 1 +
                   (planes == 1 ? (request->mv_y >> 2) + 3 : (request->mv_y >> 3) + 1);
    line = line < 0 ? 0 : (line >= height ? height - 1 : line);
    return line / (height / rows_total) + 1;
}

void SetThreadRowReferences(const AvcuRowReferences* references) { t_row_references = references; }

void AwaitReferenceRows(const AvcuInterpolationRequest* request, int planes) {
    const AvcuRowReferences* references = t_row_references;
    if (references == nullptr) return;
    const uint16_t* source = request->src[0];
    for (uint32_t i = 0; i < references->count; ++i) {
        AvcuPictureStore* store = references->stores[i];
        if (store->planes[planes == 1 ? 0 : 1] != source) continue;
        AwaitRows(store, ReferenceRowsNeeded(request, planes, store->rows_total));
        return;
    }
}

void ResetParameterSetLists(AvcuSeqParamSet* sps_list, AvcuPicParamSet* pps_list) {
    FreeChains(sps_list, true);
    FreeChains(pps_list, true);
}

void FreeParameterSetLists(AvcuSeqParamSet* sps_list, AvcuPicParamSet* pps_list) {
    FreeChains(sps_list, false);
    FreeChains(pps_list, false);
}
