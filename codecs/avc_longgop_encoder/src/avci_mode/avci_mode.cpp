// The AVC-Intra mode's open, busy-flag worker pool, per-frame flow with its QP retries, and close.
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "analysis_pass.h"
#include "avci_mode/avci_mode.h"
#include "kernels/conversion_stages.h"
#include "picture_tasks.h"

namespace longg {
namespace {

using Lock = std::unique_lock<std::mutex>;

// The thread array is raw memory; slots are built with placement new and have to be destroyed by
// hand.
std::thread* ThreadSlot(AvciPool& pool, int index) { return static_cast<std::thread*>(pool.threads) + index; }

// One item of a stage; false when a watched slice missed its share.
bool RunItem(EncSlice* slice, uint8_t stage, int k, int bands, int fullWidth) {
    // `k` is a band number in the conversion, scaling and 4:2:0 stages and a slice number in the
    // coding passes. Just the watched pass 2 can answer false.
    EncKernels& kernels = slice->kernels;
    switch (stage) {
    case kStageConvert: slice->kernels.converter(slice, k, bands, fullWidth); break;
    // The scaling members come from the slice's kernel table, filled for the processor-feature word.
    case kStageScaleLuma: kernels.hfilterY(slice, k, bands); break;
    case kStageScaleChroma: kernels.hfilterC(slice, k, bands); break;
    case kStageRestore420: kernels.dub420(slice, k, bands, fullWidth); break;
    case kStageFilter420: kernels.pic420(slice, k, bands, fullWidth); break;
    case kStagePass1Again: kernels.pass1Slice(slice, k); break;
    case kStagePass1:
        kernels.detect(slice, k);
        kernels.pass1Slice(slice, k);
        break;
    case kStageWatchedPass2:
        kernels.detect(slice, k);
        return kernels.pass2Slice(slice, k) == 0;
    case kStagePass2: kernels.pass2Slice(slice, k); break;
    default: break;
    }
    return true;
}

// Call with the pool mutex held, as the workers change these flags under it.
bool AnyBusy(const AvciPool& pool) {
    for (int i = 0; i < pool.thread_count; ++i) {
        if (pool.busy[i]) return true;
    }
    return false;
}

// Runs one stage on all workers and returns when the last has finished. The caller holds the
// mutex, which the wait gives up so that the workers can take items.
void RunStage(AvciPool& pool, Lock& lock, uint8_t stage) {
    pool.next_item = 0;
    // Set here rather than by the workers: otherwise the wait below could find nobody busy before
    // a single worker had woken, and return with the stage not yet run.
    std::memset(pool.busy, 1, sizeof pool.busy);
    pool.stage = stage;
    // The changed number is what tells a waiting worker that there is a new stage, as opposed to a
    // spurious wake-up.
    ++pool.generation;
    pool.start.notify_all();
    pool.done.wait(lock, [&] { return !AnyBusy(pool); });
}

void ConvertPicture(AvciMode* mode, Lock& lock) {
    AvciPool& pool = mode->pool;
    // One band per worker during conversion: four workers take items 0 to 3.
    pool.last_item = static_cast<uint8_t>(pool.thread_count - 1);
    RunStage(pool, lock, kStageConvert);
    if (mode->info.is420) {
        // For 4:2:0 formats luma is scaled before the restore step and chroma after it; both are
        // skipped when the source is already at the coded width.
        if (pool.full_width) RunStage(pool, lock, kStageScaleLuma);
        RunStage(pool, lock, kStageRestore420);
        bool restored = true;
        // The restore counts only if it succeeded in every band; a single failure sends the whole
        // picture through the filter instead.
        for (int band = 0; band < pool.thread_count; ++band) restored = restored && mode->frame.frame->bandFlags[band] != 0;
        if (!restored) RunStage(pool, lock, kStageFilter420);
        if (pool.full_width) RunStage(pool, lock, kStageScaleChroma);
    }
    // Back to items 0 to 9, the ten slices, for the coding stages that follow.
    pool.last_item = 9;
}

// Workers that started are told to quit and joined; then every record goes.
void ReleaseMode(AvciMode* mode, int started) {
    // Takes the pool mutex itself, so the caller must not hold it.
    AvciPool& pool = mode->pool;
    {
        Lock lock(pool.mutex);
        pool.quit = 1;
        pool.start.notify_all();
    }
    // Joined outside the lock, because a worker needs the mutex to wake up and leave. `started`
    // limits this to slots in which a thread was really built.
    for (int i = 0; i < started; ++i) {
        ThreadSlot(pool, i)->join();
        ThreadSlot(pool, i)->~thread();
    }
    for (EncSlice* slice : pool.slices) kelvar::ReleaseASlice(slice);
    kelvar::Release(mode->frame.frame);
    Release(mode->frame.spare);
    Release(pool.threads);
    mode->~AvciMode();
    Release(mode);
}

// The retry flow after a first attempt that did not fit (result r at `qp`); answers 0 or the
// frame-fit result of an overflow at QP 51, and the QP the next frame starts from.
int32_t Retry(AvciMode* mode, Lock& lock, uint8_t* destination, int32_t r, int32_t qp, bool pass1Run, int32_t retries,
              uint64_t n) {
    AvciPool& pool = mode->pool;
    EncFrame* frame = mode->frame.frame;
    const int32_t lead = n == 0 ? kAvciParameterSetBytes : 0;
    uint8_t* target = destination;
    // Remembered for the case where a lower QP is tried and fails.
    const int32_t firstQp = qp;
    bool overflowSeen = false, qpAtMaximum = false, keepQp = true;
    int32_t raises = 0, copies = 0, result = 0;
    for (;;) {
        // Pass 1 is repeated at most once per frame, and never in frame 0, which has already run
        // it.
        const bool redo = (r & 4) != 0 && !pass1Run;
        if (r & 1) {
            // The QP cannot go higher, so the frame-fit result is passed on to the caller.
            if (qp == 51) {
                qpAtMaximum = true;
                result = r;
                break;
            }
            overflowSeen = true;
            if (copies > 0) {
                // The caller's buffer still holds the last unit that fitted.
                keepQp = false;
                break;
            }
            if (!redo) {
                ++qp;
                ++raises;
            }
        } else {
            // Once an overflow has been seen the QP is not lowered again, which keeps the loop
            // from swinging between two values.
            if (retries == 0 || overflowSeen) break;
            if (!redo) {
                // Example: QP 30 fills 85 percent, so QP 29 is tried in the spare buffer. If it
                // fits it replaces the unit; if it overflows, the QP 30 unit and QP 30 itself are
                // kept.
                --qp;
                ++copies;
                --retries;
                const int32_t header = lead + (frame->height == 1088 ? 9216 : 5210);
                // The coding pass rewrites just the slices, so the spare unit needs the header
                // that was written at the start of the frame.
                std::memcpy(mode->frame.spare, destination, static_cast<size_t>(header));
                target = mode->frame.spare;
            }
        }
        if (redo) {
            RunStage(pool, lock, kStagePass1Again);
            qp = pass1_calc_intial_qp(frame);
            pass1Run = true;
            // A newly estimated QP gets no attempt at a lower one; from here it can only be
            // raised.
            retries = 0;
        }
        // Workers take their QP from the pool when a stage starts, so it has to be set before
        // RunStage.
        pool.qp = static_cast<int8_t>(qp);
        frame->frameQp = static_cast<int8_t>(qp);
        RunStage(pool, lock, kStagePass2);
        r = mode->frame_fit(frame, target, qp, retries > 0 && !overflowSeen ? 1 : 0, n);
        if (r == 0) {
            if (target != destination) std::memcpy(destination, target, static_cast<size_t>(lead + frame->frameSize));
            break;
        }
    }
    // A fall-back keeps the QP of the unit in the caller's buffer, the first attempt's.
    frame->frameQp = static_cast<int8_t>(keepQp ? qp : firstQp);
    // Must follow the copy from the spare buffer, which would overwrite the report.
    update_enc_id_pack(destination, pass1Run, raises, copies, qpAtMaximum, n);
    return result;
}

}  // namespace

void avci_workers_main_enc(AvciPool* pool) {
    Lock lock(pool->mutex);
    // Taken under the mutex, so each worker gets its own index, slice and busy flag.
    const int index = pool->next_slot++;
    EncSlice* slice = pool->slices[index];
    if (--pool->to_start == 0) pool->done.notify_all();
    // Read under the same lock as the registration above, so a stage started afterwards always
    // differs from it.
    uint64_t seen = pool->generation;
    for (;;) {
        pool->start.wait(lock, [&] { return pool->generation != seen || pool->quit; });
        if (pool->quit) return;
        seen = pool->generation;
        pool->busy[index] = 1;
        // The frame's settings are copied into the worker's own slice under the lock, so the
        // kernels can run without it.
        slice->picture = pool->picture;
        slice->source = pool->source;
        slice->qp = pool->qp;
        slice->frameNumber = pool->frame_number;
        slice->kernels.converter = pool->converter;
        const uint8_t stage = pool->stage;
        const int bands = pool->thread_count;
        const int fullWidth = pool->full_width;
        for (;;) {
            // Items are handed out one at a time under the lock, so a slow slice does not hold up
            // the others and none is coded twice.
            const int k = pool->next_item++;
            if (k > pool->last_item || (stage == kStageWatchedPass2 && pool->abort)) break;
            // Unlocked for the actual work; without this the workers would run one after another.
            lock.unlock();
            const bool fits = RunItem(slice, stage, k, bands, fullWidth);
            lock.lock();
            if (!fits) {
                // Stops further slices from being handed out; those already in progress are
                // finished.
                pool->abort = 1;
                break;
            }
        }
        // The flag is cleared just once no item is left for this worker, and the last one to do so
        // wakes RunStage.
        pool->busy[index] = 0;
        if (!AnyBusy(*pool)) pool->done.notify_all();
    }
}

int32_t OpenAvciMode(AvcuEncoder* encoder, uint32_t code) {
    void* block = Allocate(sizeof(AvciMode));
    if (!block) return AVCU_ENC_ERR_RESOURCES;
    std::memset(block, 0, sizeof(AvciMode));
    auto* mode = new (block) AvciMode{};
    // Every failure below clears this again after the release, so that CloseAvciMode does not free
    // the mode twice.
    encoder->avci = mode;
    if (!FillAvciInfo(code, &mode->info)) {
        ReleaseMode(mode, 0);
        encoder->avci = nullptr;
        return AVCU_ENC_ERR_FORMAT;
    }
    const EncInfo& info = mode->info;
    for (EncTimecode* tc : {&mode->ltc, &mode->vitc}) {
        AvciTimecodeRate(code, &tc->rate_code, &tc->picture_base);
        // Drop-frame flag in the frames byte, matching the counting of rate code 3.
        if (tc->rate_code == 3) tc->flag_bytes[0] |= 0x40;
    }
    encoder->geometry.width = info.width;
    encoder->geometry.coded_height = info.height;
    encoder->geometry.slices_per_picture = 10;
    encoder->geometry.mbs_per_picture = info.mbsPerFrame;
    const int threads = encoder->thread_count;
    AvciPool& pool = mode->pool;
    mode->frame_fit = pass2_terminate_frame;
    mode->frame.frame = AllocateAFrame(&info);
    // Room for the parameter sets as well, because Retry copies the leading bytes together with
    // the unit.
    mode->frame.spare = static_cast<uint8_t*>(Allocate(static_cast<size_t>(info.frameSize) + kAvciParameterSetBytes));
    pool.threads = Allocate(sizeof(std::thread) * static_cast<size_t>(threads));
    bool ready = mode->frame.frame && mode->frame.spare && pool.threads;
    for (int i = 0; ready && i < threads; ++i) {
        // Slices are built on the frame, so it has to exist first; the first failure ends the
        // loop.
        pool.slices[i] = AllocateASlice(mode->frame.frame, &info);
        ready = pool.slices[i] != nullptr;
    }
    if (!ready) {
        ReleaseMode(mode, 0);
        encoder->avci = nullptr;
        return AVCU_ENC_ERR_RESOURCES;
    }
    pool.thread_count = static_cast<uint8_t>(threads);
    pool.to_start = threads;
    std::memset(pool.busy, 1, sizeof pool.busy);
    // Indexed by the low byte of source_format.
    pool.converters[AVCU_SOURCE_V210] = UYVY_V210ToYUV_SSE2;
    pool.converters[AVCU_SOURCE_YV16] = YV16ToYUV_SSE2;
    Lock lock(pool.mutex);
    for (int i = 0; i < threads; ++i) {
        try {
            new (ThreadSlot(pool, i)) std::thread(avci_workers_main_enc, &pool);
        } catch (const std::system_error&) {
            pool.done.wait(lock, [&] { return pool.next_slot == i; });
            lock.unlock();
            ReleaseMode(mode, i);
            encoder->avci = nullptr;
            return AVCU_ENC_ERR_RESOURCES;
        }
    }
    // Waits until every worker has registered. One that arrived after the first stage had begun
    // would take its generation as already seen and sleep through it, and RunStage would wait for
    // its busy flag without end.
    pool.done.wait(lock, [&] { return pool.to_start == 0; });
    return AVCU_ENC_OK;
}

int32_t EncodeAvciFrame(AvcuEncoder* encoder, const AvcuEncInput* in, AvcuEncOutput* out) {
    AvciMode* mode = encoder->avci;
    AvciPool& pool = mode->pool;
    EncFrame* frame = mode->frame.frame;
    out->stream_size = 0;
    out->display_order = 0;
    out->stream_ordern = 0;
    out->first_picture_gop = 0;
    // A flush has nothing to deliver, since each frame is finished within its own call; the zeroed
    // output says so.
    if (!in->p_source) return AVCU_ENC_OK;
    const uint64_t n = pool.frame_number++;
    out->stream_size = static_cast<uint32_t>(mode->info.frameSize);
    // Cleared for each frame so that update_aqc_avci counts this picture alone.
    std::memset(mode->frame.histograms, 0, sizeof mode->frame.histograms);
    std::memset(mode->frame.activity, 0, sizeof mode->frame.activity);
    uint8_t ltc[4], vitc[4];
    // Read before the counters advance, so the first picture after a set timecode carries exactly
    // that timecode.
    Calc_TimeCode(&mode->ltc, ltc);
    Calc_TimeCode(&mode->vitc, vitc);
    ++mode->ltc.picture_count;
    ++mode->vitc.picture_count;
    out->display_order = out->stream_ordern = static_cast<uint32_t>(n);
    out->first_picture_gop = 2;

    Lock lock(pool.mutex);
    pool.picture = frame->picture;
    pool.source = static_cast<const uint8_t*>(in->p_source);
    // The low byte must be 0 or 1 here, the two entries that OpenAvciMode fills.
    pool.converter = pool.converters[in->source_format & 0xFF];
    pool.full_width = (in->source_format & 0x100) == 0 ? 1 : 0;
    uint8_t* destination = out->p_destination;
    uint8_t* header = destination;
    if (n == 0) {
        set_sps_pps(&mode->info, destination);
        out->stream_size += kAvciParameterSetBytes;
        header += kAvciParameterSetBytes;
    }
    // Written before coding, because the frame fit adds just the slices and Retry copies this area
    // to the spare unit.
    WriteAvciHeader(frame, header, n, ltc, vitc);
    pool.abort = 0;
    ConvertPicture(mode, lock);

    int32_t qp, r, retries;
    const bool pass1Run = n == 0;
    if (n == 0) {
        // The first frame has no earlier QP to start from, so pass 1 estimates one. It gets no
        // attempt at a lower QP, which means an underfilled unit is accepted.
        RunStage(pool, lock, kStagePass1);
        qp = pass1_calc_intial_qp(frame);
        retries = 0;
        pool.qp = static_cast<int8_t>(qp);
        frame->frameQp = static_cast<int8_t>(qp);
        RunStage(pool, lock, kStagePass2);
        r = mode->frame_fit(frame, destination, qp, 0, n);
    } else {
        // Later frames start from the QP the previous frame ended with and allow one attempt at a
        // lower one.
        qp = frame->frameQp;
        retries = 1;
        pool.qp = static_cast<int8_t>(qp);
        pool.abort = 0;
        RunStage(pool, lock, kStageWatchedPass2);
        // After an abort some slices may be uncoded, so the fit is not computed; 5 reports an
        // overflow that calls for pass 1 again.
        r = pool.abort ? 5 : mode->frame_fit(frame, destination, qp, 1, n);
        pool.abort = 0;
    }
    int32_t result = AVCU_ENC_OK;
    if (r == 0) {
        frame->frameQp = static_cast<int8_t>(qp);
    } else {
        result = Retry(mode, lock, destination, r, qp, pass1Run, retries, n);
    }
    update_aqc_avci(&mode->frame);
    return result;
}

void CloseAvciMode(AvcuEncoder* encoder) {
    // A null mode is skipped, so closing twice or after a failed open does nothing.
    if (encoder->avci) ReleaseMode(encoder->avci, encoder->avci->pool.thread_count);
    encoder->avci = nullptr;
}

}  // namespace longg
