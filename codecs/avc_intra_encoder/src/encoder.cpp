// Open and close, the worker pool with its stages, the frame encoding with its QP retry loop, and
// the small queries of the library interface.
#include <atomic>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "analysis_pass.h"
#include "enc_records.h"
#include "failure_countdown.h"
#include "kernels/conversion_stages.h"

namespace kelvar {
namespace {

// Runs an intra encoder whose caller thread drives a pool of workers one stage at a time. Open
// builds every record, starts the workers and waits until each has claimed a slice record. Encode
// fills the shared pool fields under the mutex, and RunStage then publishes a stage and sleeps
// until all workers have checked out. Picture conversion is split into one band per worker, while
// analysis and coding are split into ten slices handed out in turn. Close sets quit, joins the
// workers and only then frees the records they use.
FailureCountdown gThreadStarts;

using Lock = std::unique_lock<std::mutex>;

// The thread objects are built by hand in a raw block with a 16-byte stride, the same stride Open
// uses to size it. Whoever constructs a slot must also join it and call its destructor, as
// Shutdown does.
std::thread* ThreadSlot(EncPool& pool, int index) {
    return reinterpret_cast<std::thread*>(static_cast<uint8_t*>(pool.threads) + 16 * index);
}

// One work item of the current stage; answers false when a watched slice missed its share.
bool RunItem(EncSlice* slice, uint8_t stage, int item, int bands, int fullWidth, int sliceNumber) {
    // For the conversion stages the item is a band number out of bands. For pass 1 and pass 2 the
    // kernels get sliceNumber instead, which Worker has already looked up. Only the watched pass 2
    // turns a kernel result into an answer; plain pass 2 drops it, because the frame is judged
    // afterwards by terminateFrame.
    EncKernels& k = slice->kernels;
    switch (stage) {
    case kStageConvert: k.converter(slice, item, bands, fullWidth); break;
    case kStageScaleLuma: k.hfilterY(slice, item, bands); break;
    case kStageScaleChroma: k.hfilterC(slice, item, bands); break;
    case kStageRestore420: k.dub420(slice, item, bands, fullWidth); break;
    case kStageFilter420: k.pic420(slice, item, bands, fullWidth); break;
    case kStagePass1Again: k.pass1Slice(slice, sliceNumber); break;
    case kStagePass1:
        k.detect(slice, sliceNumber);
        k.pass1Slice(slice, sliceNumber);
        break;
    case kStageWatchedPass2:
        k.detect(slice, sliceNumber);
        return k.pass2Slice(slice, sliceNumber) == 0;
    case kStagePass2: k.pass2Slice(slice, sliceNumber); break;
    default: break;
    }
    return true;
}

// The mutex is held everywhere except around RunItem, so nextItem, abort and remaining need no
// atomics. A worker keeps the same slice record for its whole life.
void Worker(EncPool* pool) {
    Lock lock(pool->mutex);
    EncSlice* slice = pool->slices[pool->nextSlot++];
    --pool->remaining;
    // Open waits for every worker, or after a failed start for those that started.
    pool->done.notify_all();
    // Read under the same lock as the check-in, so a stage published later has a different
    // generation and cannot be missed. The comparison also stops a worker from running one stage
    // twice or reacting to a spurious wake-up.
    uint64_t seen = pool->generation;
    for (;;) {
        pool->start.wait(lock, [&] { return pool->generation != seen || pool->quit; });
        if (pool->quit) return;
        seen = pool->generation;
        slice->picture = pool->picture;
        slice->source = pool->source;
        slice->qp = pool->qp;
        slice->frameNumber = pool->frameNumber;
        slice->kernels.converter = pool->converter;
        const uint8_t stage = pool->stage;
        const int bands = pool->threadCount;
        const int fullWidth = pool->fullWidth;
        for (;;) {
            const int item = pool->nextItem++;
            // lastItem is inclusive, and each worker leaves by drawing a number past it. With 4
            // workers and lastItem 9, nextItem ends at 14. After an abort no new slices are drawn,
            // but those already running finish.
            if (item > pool->lastItem || (stage == kStageWatchedPass2 && pool->abort)) break;
            // This relies on the order of the stage constants: the slice stages must be numbered
            // from kStagePass1Again upwards and the band stages below it.
            const int sliceNumber = stage >= kStagePass1Again ? pool->sliceOrder[item] : item;
            lock.unlock();
            const bool fits = RunItem(slice, stage, item, bands, fullWidth, sliceNumber);
            lock.lock();
            if (!fits) {
                pool->abort = 1;
                break;
            }
        }
        // Every worker checks out, even one that found no item left. RunStage waits for all of
        // them, so the next stage cannot reset the counters under a late worker.
        if (--pool->remaining == 0) pool->done.notify_one();
    }
}

// The caller must hold the lock and have set lastItem. The wait gives the mutex up, which is what
// lets the workers in.
void RunStage(EncPool& pool, Lock& lock, uint8_t stage) {
    pool.remaining = pool.threadCount;
    pool.nextItem = 0;
    pool.stage = stage;
    ++pool.generation;
    pool.start.notify_all();
    pool.done.wait(lock, [&] { return pool.remaining == 0; });
}

// Also serves a half-built encoder, whose slice entries may still be null. The workers must have
// ended first, since the destructor takes the mutex and conditions with it. The destructor is
// called by hand because Open used placement new.
void ReleaseRecords(AVCIntraEncoder* encoder) {
    for (EncSlice* slice : encoder->pool.slices) ReleaseASlice(slice);
    Release(encoder->pool.threads);
    Release(encoder->frame);
    encoder->~AVCIntraEncoder();
    Release(encoder);
}

// Ends the first `started` workers (the caller holds `lock`) and frees everything.
void Shutdown(AVCIntraEncoder* encoder, Lock& lock, int started) {
    EncPool& pool = encoder->pool;
    pool.quit = 1;
    pool.start.notify_all();
    // Workers need the mutex to wake and see quit, so joining while holding it would deadlock. It
    // also leaves the caller's Lock owning nothing, so its destructor will not touch the mutex
    // freed below.
    lock.unlock();
    for (int i = 0; i < started; ++i) {
        ThreadSlot(pool, i)->join();
        ThreadSlot(pool, i)->~thread();
    }
    ReleaseRecords(encoder);
}

bool Aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// Result 8 cases, checked before anything is written.
bool Refused(const AVCIntraEncoder* encoder, const void* source, const void* output, int32_t inputKind,
             const EncSeiData* sei, bool withSei) {
    // inputKind indexes the five converters, hence the range 0 to 4.
    if (!encoder || !source || !output || inputKind < 0 || inputKind > 4) return true;
    if (inputKind == AVCINTRA_INPUT_R4FL && encoder->info.is420) return true;
    if (!Aligned(output) || (inputKind != AVCINTRA_INPUT_V210 && !Aligned(source))) return true;
    if (withSei) {
        if (!sei || sei->vanc_length < 0 || (sei->vanc_length > 0 && !sei->vanc_data)) return true;
        if (sei->vanc_length + 1 > VancRoom(encoder->info.height)) return true;
    }
    return false;
}

void ConvertPicture(AVCIntraEncoder* encoder, Lock& lock) {
    EncPool& pool = encoder->pool;
    // One band per worker: with 4 threads the items are 0 to 3.
    pool.lastItem = static_cast<uint8_t>(encoder->threadCount - 1);
    RunStage(pool, lock, kStageConvert);
    if (!encoder->info.is420) return;
    if (pool.fullWidth) RunStage(pool, lock, kStageScaleLuma);
    RunStage(pool, lock, kStageRestore420);
    bool restored = true;
    // A single zero flag is enough to run the filter stage over all bands: flags 1, 1, 0, 1 give
    // restored = false.
    for (int band = 0; band < encoder->threadCount; ++band) restored = restored && encoder->frame->bandFlags[band] != 0;
    if (!restored) RunStage(pool, lock, kStageFilter420);
    if (pool.fullWidth) RunStage(pool, lock, kStageScaleChroma);
}

int32_t Encode(AVCIntraEncoder* encoder, const void* source, void* output, uint64_t frameNumber, int32_t inputKind,
               int32_t fullWidth, const EncSeiData* sei, bool withSei) {
    if (Refused(encoder, source, output, inputKind, sei, withSei)) return AVCINTRA_REFUSED;
    EncPool& pool = encoder->pool;
    EncFrame* frame = encoder->frame;
    Lock lock(pool.mutex);
    auto* out = static_cast<uint8_t*>(output);

    pool.picture = frame->picture;
    pool.sliceOrder = frame->sliceOrder;
    pool.source = static_cast<const uint8_t*>(source);
    pool.frameNumber = frameNumber;
    pool.converter = pool.converters[inputKind];
    pool.fullWidth = fullWidth ? 1 : 0;
    if (withSei) {
        output_aud_and_sei_specified(frame, out, inputKind, frameNumber, sei);
    } else {
        output_aud_and_sei(frame, out, inputKind, frameNumber);
    }
    ConvertPicture(encoder, lock);
    // Ten slices, 0 to 9, whatever the thread count. The value holds for all the remaining stages
    // of the frame.
    pool.lastItem = 9;

    bool analysed, stepDownAllowed, raised = false, retried = false;
    int32_t result;
    auto codeFrame = [&] {
        frame->frameQp = static_cast<int8_t>(pool.qp);
        RunStage(pool, lock, kStagePass2);
        // The last argument is 1 only while the QP has not been raised, stepped down or chosen by
        // analysis in this frame.
        return pool.terminateFrame(frame, out, stepDownAllowed && !raised ? 1 : 0);
    };
    if (frameNumber == 0) {
        RunStage(pool, lock, kStagePass1);
        pool.qp = pool.initialQp(frame);
        analysed = true;
        stepDownAllowed = false;
        result = codeFrame();
    } else {
        // Later frames skip the analysis and begin with the QP the previous frame ended on.
        pool.qp = frame->frameQp;
        pool.abort = 0;
        RunStage(pool, lock, kStageWatchedPass2);
        analysed = false;
        stepDownAllowed = true;
        // An abort leaves slices uncoded, so terminateFrame is not called. The value 5 is bit 1
        // (raise the QP) plus bit 4 (analyse again).
        result = pool.abort ? 5 : pool.terminateFrame(frame, out, 1);
    }
    while (result != 0) {
        retried = true;
        // At most one new analysis per frame. It picks a fresh QP, so the single steps up or down
        // are skipped in that round. For example, 5 after an abort leads to pass 1 and initialQp,
        // and a following 1 then adds one to that QP.
        const bool reanalyse = (result & 4) != 0 && !analysed;
        if (result & 1) {
            // 51 is the highest QP, so there is no coarser step left and the result goes back to
            // the caller.
            if (pool.qp == 51) {
                update_enc_id_pack(out);
                return result;
            }
            raised = true;
            if (!reanalyse) ++pool.qp;
        } else if (result & 2) {
            if (!reanalyse) {
                --pool.qp;
                stepDownAllowed = false;
            }
        } else {
            return result;  // no frame-fit result: nothing to retry on
        }
        if (reanalyse) {
            // Pass 1 finds its slices through this table too, so it is put back to the order
            // AllocateAFrame starts with.
            for (uint8_t s = 0; s < 10; ++s) frame->sliceOrder[s] = s;
            RunStage(pool, lock, kStagePass1Again);
            pool.qp = pool.initialQp(frame);
            stepDownAllowed = false;
            analysed = true;
        }
        result = codeFrame();
    }
    frame->frameQp = static_cast<int8_t>(pool.qp);
    if (retried) encoder->lastError = frame->errorCode;
    return 0;
}

}  // namespace

// A count of 0 fails the next start and a negative count turns the hook off. The counter is shared
// by all encoders in the process.
void FailThreadStartAfter(int count) { gThreadStarts.Set(count); }

}  // namespace kelvar

using namespace kelvar;

extern "C" {

AVCIntraEncoder* AVCIntraOpenEncoderLib(int32_t typeCode, int32_t threadCount) {
    if (threadCount < 1) return nullptr;
    // A frame has ten slices, so an eleventh worker would find nothing to code.
    if (threadCount > 10) threadCount = 10;
    void* block = Allocate(kContextBytes);
    if (!block) return nullptr;
    std::memset(block, 0, kContextBytes);
    auto* encoder = new (block) AVCIntraEncoder{};
    if (!FillEncInfo(typeCode, &encoder->info)) {
        ReleaseRecords(encoder);
        return nullptr;
    }
    encoder->frame = AllocateAFrame(&encoder->info);
    encoder->versionMajor = 3;
    encoder->versionMinor = 2;
    encoder->threadCount = threadCount;
    EncPool& pool = encoder->pool;
    pool.threads = Allocate(16 * static_cast<size_t>(threadCount));
    if (!encoder->frame || !pool.threads) {
        ReleaseRecords(encoder);
        return nullptr;
    }
    // Set before any thread exists, because each worker counts it down when it checks in.
    pool.remaining = static_cast<uint8_t>(threadCount);
    pool.threadCount = static_cast<uint8_t>(threadCount);
    pool.converters[0] = YUY2ToYUV_SSE2;
    pool.converters[1] = UYVYToYUV_SSE2;
    pool.converters[2] = UYVY_V210ToYUV_SSE2;
    pool.converters[3] = YUY2_8bitToYUV_SSE2;
    pool.converters[4] = r4flToYUV_SSE2;
    pool.initialQp = pass1_calc_intial_qp;
    pool.terminateFrame = pass2_terminate_frame;
    for (int i = 0; i < threadCount; ++i) {
        pool.slices[i] = AllocateASlice(encoder->frame, &encoder->info);
        if (!pool.slices[i]) {
            ReleaseRecords(encoder);
            return nullptr;
        }
    }
    // Held while the threads start, so they check in only once this thread waits.
    Lock lock(pool.mutex);
    for (int i = 0; i < threadCount; ++i) {
        bool started = gThreadStarts.Take();
        if (started) {
            try {
                new (ThreadSlot(pool, i)) std::thread(Worker, &pool);
            } catch (const std::system_error&) {
                started = false;
            }
        }
        if (!started) {
            // Workers that started count themselves in before they see quit.
            pool.done.wait(lock, [&] { return pool.nextSlot == i; });
            // Slot i never received a thread object, so only slots 0 to i - 1 are joined and
            // destroyed.
            Shutdown(encoder, lock, i);
            return nullptr;
        }
    }
    // A worker keeps the mutex from its check-in until it waits for a stage, so at zero all of
    // them are ready for the first RunStage.
    pool.done.wait(lock, [&] { return pool.remaining == 0; });
    return encoder;
}

int32_t AVCIntraEncodeAFrameLib(AVCIntraEncoder* encoder, const void* source, void* output, uint64_t frameNumber,
                                int32_t inputKind, int32_t fullWidth) {
    return Encode(encoder, source, output, frameNumber, inputKind, fullWidth, nullptr, false);
}

int32_t AVCIntraEncodeAFrame_SEILib(AVCIntraEncoder* encoder, const void* source, void* output, uint64_t frameNumber,
                                    int32_t inputKind, int32_t fullWidth, const EncSeiData* sei) {
    return Encode(encoder, source, output, frameNumber, inputKind, fullWidth, sei, true);
}

// The handle is dead after a 0 result, and no other call on it may still be running.
int32_t AVCIntraCloseEncoderLib(AVCIntraEncoder* encoder) {
    if (!encoder) return 1;
    Lock lock(encoder->pool.mutex);
    Shutdown(encoder, lock, encoder->threadCount);
    return 0;
}

int32_t AVCIntraGetStreamSizeLib(AVCIntraEncoder* encoder, int32_t* size) {
    if (!encoder || !size) return 1;
    *size = encoder->info.frameSize;
    return 0;
}

int32_t AVCIntraGetEncoderVersionLib(AVCIntraEncoder* encoder, int32_t* major, int32_t* minor) {
    if (!encoder || !major || !minor) return 1;
    *major = encoder->versionMajor;
    *minor = encoder->versionMinor;
    return 0;
}

int32_t AVCIntraGetEncoderLocalVersionLib(AVCIntraEncoder* encoder, char* text) {
    if (!encoder || !text) return 1;
    // Copies eight characters and the terminator, so text needs room for 9 bytes.
    std::memcpy(text, "20121211", 9);
    return 0;
}

int32_t AVCIntraGetEncoderErrorCodeLib(AVCIntraEncoder* encoder) {
    if (!encoder) return 4;
    // Encode writes lastError under this mutex.
    std::lock_guard<std::mutex> lock(encoder->pool.mutex);
    switch (encoder->lastError) {
    case 0: return 0;
    case 2: return 7;
    case 3: return 12;
    default: return 13;
    }
}

}  // extern "C"
