// The decoder's entry points: stream facts, open, decode and close.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "api/decoder_context.h"
#include "api/output_formats.h"
#include "cpu/cpu.h"
#include "macroblock/decoder_kernels.h"
#include "macroblock/macroblock.h"
#include "syntax/parameter_sets.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The task count is held in 8 bits: 9 x 28 = 252 records is the most it can count.
constexpr uint32_t kMaxThreads = 28;
// CheckStream refuses anything larger before open does its own sums in 32 bits, so values such as
// 16 * width_mbs (at most 16 * 32767 = 524272) and 16 * picture_mbs stay well inside their type.
constexpr uint32_t kMaxPictureMbs = 32767;
// Limits how long open waits for its workers to finish the start-up tasks and go idle. It does not
// depend on the caller's timeout_ms, which applies to later calls.
constexpr uint32_t kOpenSettleMs = 5000;

// Returns null for a count of zero as well as for a failed allocation. No constructor runs: the
// type must be valid when all its bytes are zero, and the failure paths of open rely on those
// zeros to tell what has not been set up yet. Release with cpu_aligned_free.
template <typename T>
T* AllocZeroed(size_t count) {
    const size_t bytes = sizeof(T) * count;
    if (bytes == 0) return nullptr;
    void* memory = cpu_aligned_alloc(bytes, 16);
    if (memory != nullptr) cpu_fast_memset(memory, 0, bytes);
    return static_cast<T*>(memory);
}

// Sets sync_ready only when all three conditions and the mutex exist. On failure it undoes its own
// work and leaves the flag clear, so that close neither locks nor destroys anything here.
bool InitSync(AvcuDecoder* decoder) {
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) != 0) return false;
    // Timed waits on these conditions follow the monotonic clock, so a change of the wall clock
    // neither shortens nor stretches them. Deadlines passed to them must be taken from the same
    // clock.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_t* conditions[] = {&decoder->all_idle, &decoder->work_available, &decoder->caller_wake};
    int made = 0;
    bool ok = true;
    for (pthread_cond_t* condition : conditions) {
        if (pthread_cond_init(condition, &attributes) != 0) {
            ok = false;
            break;
        }
        ++made;
    }
    pthread_condattr_destroy(&attributes);
    // The mutex comes last, so the failure path below only ever has conditions to undo.
    if (ok && pthread_mutex_init(&decoder->lock, nullptr) != 0) ok = false;
    if (!ok) {
        // Only the first made conditions were initialised; destroying one that was not is
        // undefined. If the second init fails, made is 1 and just all_idle is destroyed.
        for (int i = 0; i < made; ++i) pthread_cond_destroy(conditions[i]);
        return false;
    }
    decoder->sync_ready = 1;
    return true;
}

// Does nothing when InitSync did not succeed or this has already run. Call it only after the
// workers are joined, since a worker may still be using the lock or waiting on a condition.
void DestroySync(AvcuDecoder* decoder) {
    if (!decoder->sync_ready) return;
    pthread_mutex_destroy(&decoder->lock);
    pthread_cond_destroy(&decoder->all_idle);
    pthread_cond_destroy(&decoder->work_available);
    pthread_cond_destroy(&decoder->caller_wake);
    decoder->sync_ready = 0;
}

// Sizes the planes; the samples come with AllocateFramePlanes when the buffer is first bound.
void SizeFrameBuffer(AvcuFrameBuffer* frame, const uint32_t width[3], const uint32_t height[3]) {
    for (int p = 0; p < 3; ++p) {
        frame->plane[p] = nullptr;
        frame->width[p] = width[p];
        frame->height[p] = height[p];
    }
    frame->block = nullptr;
    frame->owns_block = 0;
    frame->users = 0;
    frame->output_ready = 0;
    frame->output_key = 0;
    frame->output_countdown = 0;
}

// Gives the frame a block of its own at once, unlike the pool's frames, which BindFramePlanes
// places in a shared slab on first use.
bool AllocateFrameBuffer(AvcuFrameBuffer* frame, const uint32_t width[3], const uint32_t height[3]) {
    SizeFrameBuffer(frame, width, height);
    return AllocateFramePlanes(frame);
}

// The size is worked out from the plane dimensions on both allocation and release, so width and
// height must not change while a block is held. A 1920x1088 4:2:0 frame has 2088960 + 2 * 522240 =
// 3133440 samples, which is 6266880 bytes.
size_t FramePlaneBytes(const AvcuFrameBuffer* frame) {
    size_t samples = 0;
    for (int p = 0; p < 3; ++p) samples += static_cast<size_t>(frame->width[p]) * frame->height[p];
    return samples * sizeof(uint16_t);
}

// Releases memory only if the frame owns its block. A frame bound into a slab just drops its
// pointers, and the slab goes later in FreeFrameSlabs. A frame that was never bound passes through
// unchanged.
void FreeFrameBuffer(AvcuFrameBuffer* frame) {
    if (frame->owns_block) cpu_large_free(frame->block, FramePlaneBytes(frame));
    frame->block = nullptr;
    frame->owns_block = 0;
    for (int p = 0; p < 3; ++p) frame->plane[p] = nullptr;
}

// Lays the three planes back to back without padding, so a plane's row step equals its width.
// Offsets count samples, not bytes: for 1920x1088 4:2:0 the second plane starts at 2088960 and the
// third at 2611200.
void PointPlanes(AvcuFrameBuffer* frame, uint16_t* block) {
    frame->block = block;
    size_t offset = 0;
    for (int p = 0; p < 3; ++p) {
        frame->plane[p] = block + offset;
        offset += static_cast<size_t>(frame->width[p]) * frame->height[p];
    }
}

// The distance from one frame's planes to the next in a slab. Sanitizer builds leave a poisoned gap
// after each frame, so that a plane overrun is caught there as at the end of a block of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kSlabGap = 64;
#else
constexpr size_t kSlabGap = 0;
#endif
// Rounds up to a multiple of 64 so that each frame in a slab keeps the same alignment: 100 bytes
// become 128. A macroblock takes 768 bytes in 4:2:0 and 1024 in 4:2:2, both multiples of 64, so
// frames of whole macroblocks are not enlarged by the rounding.
size_t SlabStride(size_t plane_bytes) { return ((plane_bytes + 63) & ~size_t{63}) + kSlabGap; }

// Frames bound into a slab point into this memory, so they must be out of use by now. Slabs are
// allocated on first use, hence entries that are still null are skipped.
void FreeFrameSlabs(AvcuDecoder* decoder) {
    if (decoder->frame_slabs == nullptr) return;
    for (uint32_t i = 0; i < decoder->frame_slab_count; ++i) {
        if (decoder->frame_slabs[i] == nullptr) continue;
#if defined(__SANITIZE_ADDRESS__)
        // The gaps poisoned by BindFramePlanes are opened again first; otherwise the next user of
        // the same memory would be reported for touching them.
        ASAN_UNPOISON_MEMORY_REGION(decoder->frame_slabs[i], decoder->frame_slab_bytes);
#endif
        cpu_large_free(decoder->frame_slabs[i], decoder->frame_slab_bytes);
    }
    cpu_aligned_free(decoder->frame_slabs);
    decoder->frame_slabs = nullptr;
    decoder->frame_slab_count = 0;
}

// Each heap has room for every task record, so one heap can hold them all, as ready_heap does
// during open and close, and a heap never has to grow.
bool AllocateHeap(AvcuTaskHeap* heap, uint32_t task_count) {
    heap->count = 0;
    heap->items = AllocZeroed<AvcuTask*>(task_count);
    return heap->items != nullptr;
}

// Lets open and close handle the five heaps in a loop. The index must be 0 to 4 and is not
// checked.
AvcuTaskHeap* Heaps(AvcuTaskQueue* queue, int index) {
    AvcuTaskHeap* heaps[] = {&queue->ready_heap, &queue->order_heap, &queue->free_heap, &queue->deferred_heap,
                             &queue->holding_heap};
    return heaps[index];
}

// Refusals of open: what no writer can write, before anything is allocated.
uint32_t CheckStream(const AvcuStreamInfo* params) {
    // Only 4:2:0 (1) and 4:2:2 (2) pass. The plane sizes and the chroma height in open are worked
    // out on that assumption.
    if (params->chroma_format_idc != 1 && params->chroma_format_idc != 2) return AVCU_ERR_OUTPUT_FORMAT;
    if (ChooseWriter(params->output_fourcc, params->bit_depth_luma_minus8, params->chroma_format_idc) ==
        nullptr) {
        return AVCU_ERR_OUTPUT_FORMAT;
    }
    // Widened before the 1 is added, so that a field at its largest value does not wrap round to a
    // width of zero.
    const uint64_t width_mbs = static_cast<uint64_t>(params->pic_width_in_mbs_minus1) + 1;
    // Without frame_mbs_only_flag a map unit covers two macroblock rows. An interlaced 1920x1088
    // stream has a minus1 value of 33, giving 2 * 34 = 68 rows and 120 * 68 = 8160 macroblocks.
    const uint64_t height_mbs =
        (2 - (params->frame_mbs_only_flag ? 1 : 0)) * (static_cast<uint64_t>(params->pic_height_in_map_units_minus1) + 1);
    if (width_mbs * height_mbs > kMaxPictureMbs) return AVCU_ERR_OUTPUT_FORMAT;
    return 0;
}

// A task may have failed between two calls, after its error bit was cleared at the start of the
// next one; the stored code still reports it, so the failure is never lost. Lock held.
void ReportPendingError(AvcuDecoder* decoder) {
    if (decoder->internal_error == 0) return;
    decoder->error_code = PublicErrorCode(decoder->internal_error);
    // Clearing the stored code makes the failure appear in one report only; later calls do not
    // repeat it.
    decoder->internal_error = 0;
    decoder->message_flags |= avcuMsgError;
}

// Undoes a partly finished open through the normal close. locked tells whether the caller holds
// the lock: it has to be given up first, because close takes it itself and then joins workers that
// need it to finish.
uint32_t FailOpen(AvcuDecoder* decoder, bool locked, uint32_t code) {
    if (locked) UnlockDecoder(decoder);
    avcuCloseDecoder(decoder);
    return code;
}

}  // namespace

// Safe to repeat: a frame that already has a block is left as it is. On failure the frame stays
// unbound and the call can be made again.
bool AllocateFramePlanes(AvcuFrameBuffer* frame) {
    if (frame->block != nullptr) return true;
    // Pages cost memory only once a picture writes them.
    uint16_t* block = static_cast<uint16_t*>(cpu_large_zalloc(FramePlaneBytes(frame)));
    if (block == nullptr) return false;
    PointPlanes(frame, block);
    frame->owns_block = 1;
    return true;
}

// Finds a pool frame's memory from its position in frame_buffers, so the frame must be an element
// of that array; conversion_frame is not. If a slab held 4 frames, frame 6 would be the third one
// in slab 1. The slab is allocated when the first of its frames is bound.
bool BindFramePlanes(AvcuDecoder* decoder, AvcuFrameBuffer* frame) {
    if (frame->block != nullptr) return true;
    const size_t index = static_cast<size_t>(frame - decoder->frame_buffers);
    const size_t slab = index / kAvcuFramesPerSlab;
    const size_t plane_bytes = FramePlaneBytes(frame);
    // Must match the stride open used for frame_slab_bytes. It does because open gives all pool
    // frames the same plane sizes.
    const size_t stride = SlabStride(plane_bytes);
    if (decoder->frame_slabs[slab] == nullptr) {
        // Pages cost memory only once a picture writes them.
        void* memory = cpu_large_zalloc(decoder->frame_slab_bytes);
        if (memory == nullptr) return false;
#if defined(__SANITIZE_ADDRESS__)
        for (uint32_t i = 0; i < kAvcuFramesPerSlab; ++i) {
            // Covers everything from the end of one frame's samples to the start of the next: the
            // rounding as well as the gap.
            ASAN_POISON_MEMORY_REGION(static_cast<uint8_t*>(memory) + i * stride + plane_bytes, stride - plane_bytes);
        }
#endif
        decoder->frame_slabs[slab] = memory;
    }
    auto* block = static_cast<uint8_t*>(decoder->frame_slabs[slab]) + (index % kAvcuFramesPerSlab) * stride;
    PointPlanes(frame, reinterpret_cast<uint16_t*>(block));
    // The memory belongs to the slab, so FreeFrameBuffer must not release it.
    frame->owns_block = 0;
    return true;
}

uint32_t PictureStoreCount(uint32_t dpb_size, bool frame_mbs_only, uint32_t threads) {
    // The decoded picture buffer's pictures, the pictures the workers have in flight and slack: with
    // several workers, the picture being parsed, one being written out and one for a picture whose
    // slices failed. A picture takes a worker twice (parsing, then reconstruction once its
    // references are complete), so one picture in flight per two workers keeps them fed; the slack
    // lets parsing run ahead (at 1080 lines 4 workers are about a fifth slower with one store of
    // slack). One worker parses and reconstructs a picture at a time, but needs two stores of slack:
    // a reference marked unused stays until the picture that marked it is output, which in a B
    // pyramid comes after the B pictures decoded meanwhile (with one, an x264 pyramid at 1080 lines
    // and a four-frame picture buffer lost B pictures). Each store is about 10 MB of planes and records.
    const uint32_t pictures_per_frame = frame_mbs_only ? 1 : 2;
    // Four workers give (4 + 1) / 2 = 2 pictures in flight and a slack of 3, so a progressive
    // stream with dpb_size 4 gets 4 + 1 * 5 = 9 stores. One worker gives 1 + 2, so 7. For streams
    // that may hold fields the extra part is doubled, as dpb_size already is.
    const uint32_t in_flight = (threads + 1) / 2;
    const uint32_t slack = threads == 1 ? 2 : 3;
    return dpb_size + pictures_per_frame * (in_flight + slack);
}

// Uses the largest dpb_size that open can produce, 16 for progressive and 32 otherwise, so the
// result is not below the starting pool. With four workers it is 16 + 5 + 4 = 25 stores for
// progressive streams and 32 + 10 + 8 = 50 for others.
uint32_t PictureStoreCapacity(bool frame_mbs_only, uint32_t threads) {
    // A marked-unused reference waits for the output of the picture that marked it, so an open GOP
    // with a deep pyramid can hold more than its picture buffer and slack; the pool grows into this
    // rather than output passing over pictures still to be decoded. Stores cost memory only once used.
    return PictureStoreCount(frame_mbs_only ? 16 : 32, frame_mbs_only, threads) + (frame_mbs_only ? 4 : 8);
}

// Only raises the counts. Open has already sized the frame buffers and prepared the stores up to
// the capacity, so nothing is allocated or moved here and pointers into both arrays stay valid.
// The two counts are kept equal. False means the capacity is reached.
bool GrowPicturePool(AvcuDecoder* decoder) {
    if (decoder->picture_store_count >= decoder->picture_store_capacity) return false;
    decoder->picture_store_count++;
    decoder->frame_buffer_count = decoder->picture_store_count;
    return true;
}

// Gives the level's limit on the decoded picture buffer in macroblocks. level_idc is ten times the
// level number, with 9 for level 1b. Zero means the level has no entry; the caller must handle it
// before dividing the limit up.
uint32_t MaxDpbMbsForLevel(uint32_t level_idc) {
    switch (level_idc) {
    case 9:
    case 10:
        return 396;
    case 11:
        return 900;
    case 12:
    case 13:
    case 20:
        return 2376;
    case 21:
        return 4752;
    case 22:
    case 30:
        return 8100;
    case 31:
        return 18000;
    case 32:
        return 20480;
    case 40:
    case 41:
        return 32768;
    case 42:
        return 34816;
    case 50:
        return 110400;
    case 51:
    case 52:
        return 184320;
    default:
        return 0;
    }
}

// Writes the timing and cropping fields only when the set carries them, so info must be cleared
// beforehand, as avcuGetStreamInfo does. Width and height are the cropped size, while the
// macroblock counts keep the coded size.
void FillStreamInfo(const AvcuSeqParamSet* sps, AvcuStreamInfo* info) {
    const uint32_t frame_mbs_only = sps->frame_mbs_only_flag ? 1 : 0;
    uint32_t width = 16 * (sps->pic_width_in_mbs_minus1 + 1);
    // A map unit is 16 lines in a progressive stream and 32 otherwise: 16 * 68 and 32 * 34 both
    // give 1088.
    uint32_t height = (32 - 16 * frame_mbs_only) * (sps->pic_height_in_map_units_minus1 + 1);
    if (sps->frame_cropping_flag) {
        uint32_t sub_width = 1;
        uint32_t sub_height = 1;
        if (sps->chroma_format_idc == 1) {
            sub_width = 2;
            sub_height = 2;
        } else if (sps->chroma_format_idc == 2) {
            sub_width = 2;
        }
        // Vertical crop offsets count chroma rows, and pairs of them when fields are possible. In
        // 4:2:0 the unit is 2 lines for progressive streams, so a bottom offset of 4 turns 1088
        // into 1080; otherwise the unit is 4 and an offset of 2 does the same.
        const uint8_t crop_unit_y = static_cast<uint8_t>((2 - frame_mbs_only) * sub_height);
        width -= sub_width * (sps->frame_crop_left_offset + sps->frame_crop_right_offset);
        height -= crop_unit_y * (sps->frame_crop_top_offset + sps->frame_crop_bottom_offset);
    }
    info->width = static_cast<uint16_t>(width);
    info->height = static_cast<uint16_t>(height);
    info->level_idc = sps->level_idc;
    info->profile_idc = sps->profile_idc;
    info->chroma_format_idc = sps->chroma_format_idc;
    info->pic_width_in_mbs_minus1 = sps->pic_width_in_mbs_minus1;
    info->pic_height_in_map_units_minus1 = sps->pic_height_in_map_units_minus1;
    info->frame_mbs_only_flag = sps->frame_mbs_only_flag;
    info->mb_adaptive_frame_field_flag = sps->mb_adaptive_frame_field_flag;
    info->bit_depth_luma_minus8 = sps->bit_depth_luma_minus8;
    info->bit_depth_chroma_minus8 = sps->bit_depth_chroma_minus8;
    // When either flag is missing the timing fields keep the zeros of the cleared structure.
    if (sps->vui_parameters_present_flag && sps->timing_info_present_flag) {
        info->num_units_in_tick = sps->num_units_in_tick;
        info->time_scale = sps->time_scale;
        info->fixed_frame_rate_flag = sps->fixed_frame_rate_flag;
    }
    if (sps->frame_cropping_flag) {
        // These are copied in crop units as they stand in the stream, not converted to samples.
        info->frame_crop_left_offset = sps->frame_crop_left_offset;
        info->frame_crop_right_offset = sps->frame_crop_right_offset;
        info->frame_crop_top_offset = sps->frame_crop_top_offset;
        info->frame_crop_bottom_offset = sps->frame_crop_bottom_offset;
    }
}

extern "C" uint32_t GetOnlineProcessorCount(void) {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it cannot tell, which becomes one processor.
    return count > 0 ? static_cast<uint32_t>(count) : 1u;
}

// Reads the stream's facts without a decoder. info is cleared before the stream is looked at, so
// every failure after the null check leaves it all zero rather than half filled.
extern "C" uint32_t avcuGetStreamInfo(const AvcuStreamBuffer* buffer, AvcuStreamInfo* info) {
    if (buffer == nullptr || info == nullptr) return AVCU_ERR_NULL;
    std::memset(info, 0, sizeof(*info));
    const AvcuDecoderServices* services = AvcuDefaultServices();
    if (services->read_stream_sps == nullptr || buffer->data == nullptr || buffer->size == 0) {
        return AVCU_ERR_NO_SPS;
    }
    AvcuSeqParamSet* sps = AllocZeroed<AvcuSeqParamSet>(1);
    if (sps == nullptr) return AVCU_ERR_RESOURCES;
    // A set that cannot be parsed gives no facts: the stream is refused as having no usable SPS.
    const uint32_t result = services->read_stream_sps(buffer->data, buffer->size, sps);
    if (result == 0) FillStreamInfo(sps, info);
    cpu_aligned_free(sps);
    return result;
}

// Opens in stages: refuse what cannot be written, size the pools, start the workers, then let them
// set up the task records and wait for that. Once the decoder exists, each failure goes through
// FailOpen, and *out is set only at the end. The services are kept by pointer, so they must
// outlive the decoder.
uint32_t OpenDecoderWithServices(const AvcuStreamInfo* params, const AvcuDecoderServices* services,
                                 AvcuDecoder** out) {
    if (out == nullptr) return AVCU_ERR_NULL;
    *out = nullptr;
    if (params == nullptr || services == nullptr || services->create_thread == nullptr) return AVCU_ERR_NULL;
    if (const uint32_t refused = CheckStream(params)) return refused;

    // Zero asks for one worker per online processor. The clamp applies to both sources, so a
    // machine with 64 processors gets 28 workers.
    uint32_t threads = params->thread_count != 0 ? params->thread_count : GetOnlineProcessorCount();
    threads = std::clamp<uint32_t>(threads, 1, kMaxThreads);

    AvcuDecoder* decoder = AllocZeroed<AvcuDecoder>(1);
    if (decoder == nullptr) return AVCU_ERR_RESOURCES;
    decoder->self = decoder;
    decoder->kernels = DecoderKernelsFor(cpu_feature_word());
    decoder->services = services;
    decoder->thread_count = threads;
    // Close reads the heaps through this pointer without a check, so it has to be set before the
    // first FailOpen.
    decoder->task_queue = &decoder->task_queue_storage;
    decoder->bit_depth_luma = static_cast<uint8_t>(8 + params->bit_depth_luma_minus8);
    decoder->chroma_format_idc = params->chroma_format_idc;

    const uint32_t width_mbs = params->pic_width_in_mbs_minus1 + 1;
    const uint32_t frame_height_mbs = (2 - (params->frame_mbs_only_flag ? 1 : 0)) * (params->pic_height_in_map_units_minus1 + 1);
    const uint32_t picture_mbs = width_mbs * frame_height_mbs;
    uint32_t max_dpb_mbs = MaxDpbMbsForLevel(params->level_idc);
    // A level without an entry gets the largest picture-order slack rather than none: with no slack
    // a picture could be recycled before it is output.
    if (max_dpb_mbs == 0) max_dpb_mbs = 16 * picture_mbs;
    // Level 4.0 allows 32768 macroblocks, and 32768 / 8160 gives 4 frames at 1920x1088. A small
    // picture is held to 16 frames. Streams that may hold fields count each frame as two pictures,
    // so the same level gives 8.
    decoder->dpb_size = static_cast<uint8_t>((2 - (params->frame_mbs_only_flag ? 1 : 0)) *
                                             std::min<uint32_t>(16, max_dpb_mbs / picture_mbs));
    decoder->whole_nal_units = (params->flags & AVCU_FLAG_WHOLE_NAL_UNITS) ? 1 : 0;
    decoder->decode_order_output = (params->flags & AVCU_FLAG_DECODE_ORDER_OUTPUT) ? 1 : 0;
    decoder->field_output = (params->flags & AVCU_FLAG_FIELD_OUTPUT) ? 1 : 0;
    decoder->skip_b_slices = (params->flags & AVCU_FLAG_SKIP_B_SLICES) ? 1 : 0;
    decoder->no_deblocking = (params->flags & AVCU_FLAG_NO_DEBLOCKING) ? 1 : 0;
    decoder->timing_restart = 1;

    OutputPlaneSizes(params->output_fourcc, params->chroma_format_idc, params->width, params->height,
                     decoder->output_width, decoder->output_height);
    decoder->write_picture =
        ChooseWriter(params->output_fourcc, params->bit_depth_luma_minus8, params->chroma_format_idc);

    // v210 carries 4:2:2, so a 4:2:0 picture needs a frame between the pool and the writer. It has
    // the output's plane sizes, not the coded ones, and gets its memory at once.
    if (params->chroma_format_idc == 1 && params->output_fourcc == AVCU_FOURCC_V210) {
        decoder->conversion_frame = AllocZeroed<AvcuFrameBuffer>(1);
        if (decoder->conversion_frame == nullptr ||
            !AllocateFrameBuffer(decoder->conversion_frame, decoder->output_width, decoder->output_height)) {
            return FailOpen(decoder, false, AVCU_ERR_RESOURCES);
        }
    }

    const bool frame_mbs_only = params->frame_mbs_only_flag != 0;
    const uint32_t pool_size = PictureStoreCount(decoder->dpb_size, frame_mbs_only, threads);
    // The arrays are made at full capacity although only pool_size entries are in use at first.
    // Growing later is then a change of counts, and pointers to stores and frames stay valid.
    const uint32_t capacity = std::max(pool_size, PictureStoreCapacity(frame_mbs_only, threads));
    decoder->frame_buffers = AllocZeroed<AvcuFrameBuffer>(capacity);
    decoder->picture_stores = AllocZeroed<AvcuPictureStore>(capacity);
    decoder->sps_list = AllocZeroed<AvcuSeqParamSet>(1);
    decoder->pps_list = AllocZeroed<AvcuPicParamSet>(1);
    if (decoder->frame_buffers == nullptr || decoder->picture_stores == nullptr || decoder->sps_list == nullptr ||
        decoder->pps_list == nullptr) {
        return FailOpen(decoder, false, AVCU_ERR_RESOURCES);
    }

    // Stores and frame buffers get their memory when first used (AcquirePictureStore, SetUpPicture).
    const uint32_t frame_width = 16 * width_mbs;
    const uint32_t frame_height = 16 * frame_height_mbs;
    // Both accepted chroma formats halve the width; only 4:2:0 halves the height too. All sizes
    // cover whole macroblocks, before cropping.
    const uint32_t chroma_height = params->chroma_format_idc == 2 ? frame_height : frame_height / 2;
    const uint32_t widths[3] = {frame_width, frame_width / 2, frame_width / 2};
    const uint32_t heights[3] = {frame_height, chroma_height, chroma_height};
    // Runs to the capacity, not to pool_size, because GrowPicturePool brings entries into use
    // without sizing them.
    for (uint32_t i = 0; i < capacity; ++i) SizeFrameBuffer(&decoder->frame_buffers[i], widths, heights);
    decoder->frame_buffer_count = pool_size;
    // Rounds up so that a last, partly used slab is counted: with 8 frames to a slab, 25 frames
    // would need (25 + 7) / 8 = 4.
    decoder->frame_slab_count = (capacity + kAvcuFramesPerSlab - 1) / kAvcuFramesPerSlab;
    // Frame 0 stands for all of them, as they have the same size. The sizing loop above must have
    // run first.
    decoder->frame_slab_bytes = kAvcuFramesPerSlab * SlabStride(FramePlaneBytes(&decoder->frame_buffers[0]));
    decoder->frame_slabs = AllocZeroed<void*>(decoder->frame_slab_count);
    if (decoder->frame_slabs == nullptr) return FailOpen(decoder, false, AVCU_ERR_RESOURCES);
    for (uint32_t i = 0; i < capacity; ++i) {
        if (!PreparePictureStore(static_cast<int32_t>(picture_mbs), &decoder->picture_stores[i])) {
            // Close releases the stores below this count, so it must cover only those that were
            // prepared. picture_store_count is still zero here and is set after the loop for the
            // same reason.
            decoder->picture_store_capacity = i;
            return FailOpen(decoder, false, AVCU_ERR_RESOURCES);
        }
        decoder->picture_store_capacity = i + 1;
    }
    decoder->picture_store_count = pool_size;
    AcquirePictureStore(decoder);
    // The first picture is acquired before any input exists. This marks it to receive the user
    // value of the first buffer that avcuDecodeStream takes.
    decoder->picture_awaits_buffer = 1;

    AvcuTaskQueue* queue = decoder->task_queue;
    // Nine records per worker, but at least 54: up to 6 workers get 54, 7 get 63 and 28 get 252,
    // which still fits the 8-bit count.
    const uint32_t task_count = std::max<uint32_t>(54, 9 * threads);
    queue->tasks = AllocZeroed<AvcuTask>(task_count);
    if (queue->tasks == nullptr) return FailOpen(decoder, false, AVCU_ERR_RESOURCES);
    queue->task_count = static_cast<uint8_t>(task_count);
    for (int h = 0; h < 5; ++h) {
        if (!AllocateHeap(Heaps(queue, h), task_count)) return FailOpen(decoder, false, AVCU_ERR_RESOURCES);
    }

    // Zero from the caller becomes the largest 32-bit value, about 49.7 days, which in practice
    // means waiting without a limit.
    decoder->timeout_ms = params->timeout_ms != 0 ? params->timeout_ms : 0xFFFFFFFFu;
    if (!InitSync(decoder) || !InitResidualPool(&decoder->residual_pool)) return FailOpen(decoder, false, AVCU_ERR_RESOURCES);
    // Held while the queue is filled and the threads are started, so a worker that takes the lock
    // finds the tasks and worker counts complete. From here on failures must pass locked as true.
    LockDecoder(decoder);

    decoder->threads = AllocZeroed<pthread_t>(threads);
    decoder->thread_started = AllocZeroed<uint8_t>(threads);
    if (decoder->threads == nullptr || decoder->thread_started == nullptr) {
        return FailOpen(decoder, true, AVCU_ERR_RESOURCES);
    }
    // Each record is queued once for initialisation by the workers. Whether it worked is checked
    // through owns_payload after they have settled.
    for (uint32_t i = 0; i < task_count; ++i) {
        AvcuTask* task = &queue->tasks[i];
        task->kind = kAvcuTaskInitRecord;
        task->order_key = 0;
        PushTask(&queue->ready_heap, task);
    }
    // Starts from the full number and is lowered for each thread that could not be created, so
    // that the waits compare idle_workers with the threads that really exist.
    decoder->live_workers = static_cast<uint8_t>(threads);
    bool all_started = true;
    for (uint32_t i = 0; i < threads; ++i) {
        if (services->create_thread(&decoder->threads[i], RunWorker, decoder) == 0) {
            decoder->thread_started[i] = 1;
        } else {
            decoder->live_workers--;
            all_started = false;
        }
    }
    // A pool short of a worker is refused at once: no point waiting for threads that do not exist.
    if (!all_started) return FailOpen(decoder, true, AVCU_ERR_RESOURCES);

    const struct timespec deadline = DeadlineAfterMs(kOpenSettleMs);
    // Both halves are needed: the heap can be empty while a worker is still busy with the last
    // task, and all workers can be idle before they have picked up what is queued.
    while (decoder->idle_workers != decoder->live_workers || queue->ready_heap.count != 0) {
        if (!WaitUntil(decoder, &decoder->all_idle, deadline)) {
            // The wait may run out just as the last worker goes idle, so the condition is tested
            // once more before open gives up.
            if (decoder->idle_workers == decoder->live_workers && queue->ready_heap.count == 0) break;
            return FailOpen(decoder, true, AVCU_ERR_RESOURCES);
        }
    }
    // A failed initialisation shows either as a stored error or as a record without a payload, and
    // one such record is enough to refuse the open.
    bool records_ready = decoder->internal_error == 0;
    for (uint32_t i = 0; i < task_count && records_ready; ++i) records_ready = queue->tasks[i].owns_payload != 0;
    if (!records_ready) return FailOpen(decoder, true, AVCU_ERR_RESOURCES);

    // The records start their normal life here: each is taken out of whatever heap it was in and
    // filed as free.
    EmptyHeaps(queue);
    for (uint32_t i = 0; i < task_count; ++i) FileFree(queue, &queue->tasks[i]);
    decoder->message_flags = 0;
    decoder->internal_error = 0;
    decoder->caller_signalled = 1;  // nothing is written before the first avcuDecodeStream
    UnlockDecoder(decoder);
    *out = decoder;
    return 0;
}

extern "C" uint32_t avcuOpenDecoder(const AvcuStreamInfo* params, AvcuDecoder** decoder) {
    return OpenDecoderWithServices(params, AvcuDefaultServices(), decoder);
}

// avcuDecodeStream clears this code when it starts on a call with valid arguments, so read it
// before decoding further.
extern "C" uint32_t avcuGetErrorCode(const AvcuDecoder* decoder) {
    return decoder != nullptr ? decoder->error_code : static_cast<uint32_t>(AVCU_ERR_NULL);
}

// The cast is needed only because taking the lock changes the decoder. The wait for the worker
// ends after timeout_ms and its result is ignored, so after a time-out the value is simply the one
// reached so far.
extern "C" uint32_t avcuGetRefusedTools(const AvcuDecoder* decoder) {
    if (decoder == nullptr) return 0;
    LockDecoder(const_cast<AvcuDecoder*>(decoder));
    SettleLoneWorker(const_cast<AvcuDecoder*>(decoder), DeadlineAfterMs(decoder->timeout_ms));
    const uint32_t tools = decoder->refused_tools;
    UnlockDecoder(const_cast<AvcuDecoder*>(decoder));
    return tools;
}

// The count and the size are read under one lock, so they belong to the same moment. last_bytes
// may be null.
extern "C" uint32_t avcuGetOversizedUnits(const AvcuDecoder* decoder, uint64_t* last_bytes) {
    if (decoder == nullptr) return 0;
    LockDecoder(const_cast<AvcuDecoder*>(decoder));
    SettleLoneWorker(const_cast<AvcuDecoder*>(decoder), DeadlineAfterMs(decoder->timeout_ms));
    const uint32_t units = decoder->oversized_units;
    if (last_bytes != nullptr) *last_bytes = decoder->oversized_unit_bytes;
    UnlockDecoder(const_cast<AvcuDecoder*>(decoder));
    return units;
}

// Reads the value as it stands, without first waiting for the worker to settle as the counters
// around it do.
extern "C" uint32_t avcuGetOutputField(const AvcuDecoder* decoder) {
    if (decoder == nullptr) return 0;
    LockDecoder(const_cast<AvcuDecoder*>(decoder));
    const uint32_t field = decoder->output_field;
    UnlockDecoder(const_cast<AvcuDecoder*>(decoder));
    return field;
}

extern "C" uint32_t avcuGetLostPictures(const AvcuDecoder* decoder) {
    if (decoder == nullptr) return 0;
    LockDecoder(const_cast<AvcuDecoder*>(decoder));
    SettleLoneWorker(const_cast<AvcuDecoder*>(decoder), DeadlineAfterMs(decoder->timeout_ms));
    // Pictures still waiting in unparsed_count are passed to the count first, so that the total
    // read below takes them into account.
    if (decoder->unparsed_count != 0) {
        CountUnparsedPictures(const_cast<AvcuDecoder*>(decoder), decoder->pictures_started);
    }
    const uint32_t lost = decoder->lost_pictures;
    UnlockDecoder(const_cast<AvcuDecoder*>(decoder));
    return lost;
}

extern "C" uint32_t avcuGetLeadingPicturesLost(const AvcuDecoder* decoder) {
    if (decoder == nullptr) return 0;
    LockDecoder(const_cast<AvcuDecoder*>(decoder));
    SettleLoneWorker(const_cast<AvcuDecoder*>(decoder), DeadlineAfterMs(decoder->timeout_ms));
    const uint32_t lost = decoder->leading_lost;
    UnlockDecoder(const_cast<AvcuDecoder*>(decoder));
    return lost;
}

// Settles the worker under the lock before reading, in the same way as the other counters; a null
// decoder gives zero.
extern "C" uint32_t avcuGetDamagedTimingPictures(const AvcuDecoder* decoder) {
    if (decoder == nullptr) return 0;
    LockDecoder(const_cast<AvcuDecoder*>(decoder));
    SettleLoneWorker(const_cast<AvcuDecoder*>(decoder), DeadlineAfterMs(decoder->timeout_ms));
    const uint32_t damaged = decoder->damaged_timing;
    UnlockDecoder(const_cast<AvcuDecoder*>(decoder));
    return damaged;
}

// Hands one buffer to the workers and sleeps until there is something to report. The result is a
// copy of the message bits; the reason for an error is in error_code. Without a decoder there is
// nowhere to keep a reason, so only the error bit comes back.
extern "C" uint32_t avcuDecodeStream(AvcuStreamBuffer* buffer, AvcuPicture* picture) {
    if (buffer == nullptr || buffer->decoder == nullptr) return avcuMsgError;
    AvcuDecoder* decoder = buffer->decoder;
    // Null data with size zero is allowed: that is a call without input, used to collect more
    // output or to flush at the end of the stream.
    if (buffer->data == nullptr && buffer->size != 0) {
        decoder->error_code = AVCU_ERR_NULL_DATA;
        return avcuMsgError;
    }
    if (picture == nullptr || picture->data == nullptr) {
        decoder->error_code = AVCU_ERR_NULL;
        return avcuMsgError;
    }
    decoder->error_code = 0;
    LockDecoder(decoder);
    // One deadline covers both the settling below and the wait for a report, so the two together
    // keep to timeout_ms.
    const struct timespec deadline = DeadlineAfterMs(decoder->timeout_ms);
    if (!SettleLoneWorker(decoder, deadline)) {
        decoder->error_code = AVCU_ERR_TIMEOUT;
        decoder->message_flags |= avcuMsgError | avcuMsgLockFailed;
        picture->user_value = 0;
        const uint32_t flags = decoder->message_flags;
        UnlockDecoder(decoder);
        return flags;
    }
    // These bits describe a single call and start afresh. The others carry over, among them end of
    // stream, the empty buffer and the refused buffer, because the decisions below depend on them.
    decoder->message_flags &= ~(avcuMsgPictureReady | avcuMsgMoreReoutput | 0x4000u | avcuMsgError);
    if (decoder->message_flags & avcuMsgEndOfStream) {
        // The last pictures may have failed after the previous call returned: say so once.
        ReportPendingError(decoder);
        picture->user_value = 0;
        const uint32_t flags = decoder->message_flags;
        UnlockDecoder(decoder);
        return flags;
    }
    // A halted decoder takes no more input: every call ends here with the same error until the
    // state is cleared.
    if (decoder->halted) {
        decoder->error_code = AVCU_ERR_STREAM;
        decoder->message_flags |= avcuMsgError;
        picture->user_value = 0;
        const uint32_t flags = decoder->message_flags;
        UnlockDecoder(decoder);
        return flags;
    }
    bool buffer_taken = false;
    if (buffer->size != 0) {
        if (decoder->input_left != 0) {
            // The first buffer offered while older input remains is refused at once. If the caller
            // offers one again with the refusal still standing, the call goes on to wait for the
            // workers, but the buffer is still not taken.
            if ((decoder->message_flags & avcuMsgBufferRefused) == 0) {
                decoder->message_flags |= avcuMsgBufferRefused;
                picture->user_value = 0;
                const uint32_t flags = decoder->message_flags;
                UnlockDecoder(decoder);
                return flags;
            }
        } else {
            // Only the pointer is kept. The caller's bytes must stay in place until they are used
            // up, which may be after this call has returned.
            decoder->input = buffer->data;
            decoder->input_left = buffer->size;
            decoder->message_flags &= ~(avcuMsgEmptyStreamBuffer | avcuMsgBufferRefused);
            decoder->buffer_user_value = buffer->user_value;
            if (decoder->picture_awaits_buffer && decoder->picture != nullptr) {
                decoder->picture->user_value = buffer->user_value;
            }
            decoder->picture_awaits_buffer = 0;
            buffer_taken = true;
        }
    }
    // End of stream comes with a buffer that was taken, or with a call without data; it stays until
    // reset, so a later call without the flag does not cut the flush short.
    if (buffer->end_of_stream && (buffer_taken || buffer->size == 0)) decoder->end_of_stream = 1;
    // The workers write the picture straight to the caller's memory through these pointers, which
    // is why the call may not return while output_writers is above zero.
    decoder->output_data = picture->data;
    decoder->output_user_data = picture->user_data;
    if (picture->user_data != nullptr) picture->user_data->bytes[0] = 0;
    // The three flags are set before the broadcast and under the lock, so a woken worker sees the
    // caller as present and not yet answered.
    decoder->paused = 0;
    decoder->caller_inside = 1;
    decoder->caller_signalled = 0;
    pthread_cond_broadcast(&decoder->work_available);

    bool timed_out = false;
    for (;;) {
        // A report, or workers that all went idle on a word that is already set.
        if (decoder->message_flags != 0 && (decoder->caller_signalled || decoder->paused)) break;
        if (!WaitUntil(decoder, &decoder->caller_wake, deadline)) {
            // A report that arrives right at the deadline still counts; only a wait that ended
            // without one is a time-out.
            timed_out = !(decoder->message_flags != 0 && (decoder->caller_signalled || decoder->paused));
            break;
        }
    }
    // The caller's buffer must not be written once the call has returned.
    decoder->caller_signalled = 1;
    // Repeats one-second waits until the last writer is done, however long that takes, so the call
    // can outlast timeout_ms.
    while (decoder->output_writers != 0) {
        const struct timespec writer_deadline = DeadlineAfterMs(1000);
        WaitUntil(decoder, &decoder->caller_wake, writer_deadline);
    }
    decoder->caller_inside = 0;
    ReportPendingError(decoder);
    if (timed_out) {
        // Set after ReportPendingError, so when both happen the time-out is the code the caller
        // sees.
        decoder->error_code = AVCU_ERR_TIMEOUT;
        decoder->message_flags |= avcuMsgError | avcuMsgLockFailed;
    }
    picture->user_value = (decoder->message_flags & avcuMsgPictureReady) ? decoder->output_user_value : 0;
    // Copied while the lock is held, because workers may change the bits as soon as it is
    // released.
    const uint32_t flags = decoder->message_flags;
    UnlockDecoder(decoder);
    return flags;
}

// Also used by FailOpen, so it has to cope with a decoder at any stage of opening. It settles the
// workers, lets them release their records, tells them to quit and joins them; only then does it
// free what they share.
extern "C" uint32_t avcuCloseDecoder(AvcuDecoder* decoder) {
    if (decoder == nullptr) return AVCU_ERR_NULL;
    uint32_t result = 0;
    AvcuTaskQueue* queue = decoder->task_queue;
    // Without the lock or any live worker there is nobody to settle, and the memory can be
    // released directly.
    if (decoder->sync_ready && decoder->threads != nullptr && decoder->live_workers > 0) {
        LockDecoder(decoder);
        decoder->end_of_stream = 0;
        decoder->message_flags = 0;
        // Marks the caller as already answered, so that no picture is written to a buffer from an
        // earlier call.
        decoder->caller_signalled = 1;
        decoder->caller_inside = 0;
        // The records may be filed anew only once all workers have paused, since a busy worker may
        // still hold one. If they do not pause in time this step is skipped and the payloads are
        // released after the join.
        bool settled = PauseWorkers(decoder, decoder->timeout_ms) == 0;
        if (settled) {
            // The workers release the payload buffers in parallel.
            EmptyHeaps(queue);
            for (uint32_t i = 0; i < queue->task_count; ++i) {
                AvcuTask* task = &queue->tasks[i];
                task->kind = kAvcuTaskFreeRecord;
                task->order_key = 0;
                PushTask(&queue->ready_heap, task);
            }
            decoder->halted = 0;
            decoder->paused = 0;
            pthread_cond_broadcast(&decoder->work_available);
            // Records the workers have not reached by the deadline are released below, after the join.
            const struct timespec deadline = DeadlineAfterMs(PauseWaitMs(decoder->timeout_ms));
            while (decoder->idle_workers != decoder->live_workers || queue->ready_heap.count != 0) {
                if (!WaitUntil(decoder, &decoder->all_idle, deadline)) break;
            }
        }
        // Only a failed pause is reported, and the decoder is released all the same. The caller
        // must not use it again after either result.
        if (!settled) result = AVCU_ERR_TIMEOUT;
        // Workers stop by themselves once they see quit; a worker still inside a task finishes it first.
        decoder->quit = 1;
        pthread_cond_broadcast(&decoder->work_available);
        UnlockDecoder(decoder);
    }
    if (decoder->threads != nullptr) {
        for (uint32_t i = 0; i < decoder->thread_count; ++i) {
            if (decoder->thread_started[i]) pthread_join(decoder->threads[i], nullptr);
        }
    }
    decoder->live_workers = 0;
    cpu_aligned_free(decoder->threads);
    cpu_aligned_free(decoder->thread_started);
    decoder->threads = nullptr;
    // Has to follow the join: until then a worker may hold the lock or sleep on a condition.
    DestroySync(decoder);

    for (int h = 0; h < 5; ++h) cpu_aligned_free(Heaps(queue, h)->items);
    if (queue->tasks != nullptr) {
        for (uint32_t i = 0; i < queue->task_count; ++i) {
            AvcuTask* task = &queue->tasks[i];
            // Catches the payloads the workers did not release, either because they ran out of
            // time or because they never paused.
            if (task->owns_payload && task->nal.payload != nullptr) cpu_aligned_free(task->nal.payload);
        }
        cpu_aligned_free(queue->tasks);
    }
    queue->task_count = 0;
    if (decoder->frame_buffers != nullptr) {
        // Open sets frame_buffer_count before it prepares the stores, so after a failure there the
        // capacity can be the smaller number. The larger of the two covers every frame that could
        // have been bound.
        const uint32_t frames = std::max(decoder->frame_buffer_count, decoder->picture_store_capacity);
        for (uint32_t i = 0; i < frames; ++i) FreeFrameBuffer(&decoder->frame_buffers[i]);
        cpu_aligned_free(decoder->frame_buffers);
    }
    // Comes after the frames have dropped their pointers into the slabs.
    FreeFrameSlabs(decoder);
    if (decoder->picture_stores != nullptr) {
        // If open failed while preparing stores, picture_store_count is still zero and the
        // capacity holds the number that were prepared, so the larger value is the right one.
        const uint32_t stores = std::max(decoder->picture_store_count, decoder->picture_store_capacity);
        for (uint32_t i = 0; i < stores; ++i) FreePictureStore(&decoder->picture_stores[i]);
        cpu_aligned_free(decoder->picture_stores);
    }
    if (decoder->conversion_frame != nullptr) {
        // This frame owns its block, so its memory goes here and not with the slabs.
        FreeFrameBuffer(decoder->conversion_frame);
        cpu_aligned_free(decoder->conversion_frame);
    }
    FreeParameterSetLists(decoder->sps_list, decoder->pps_list);
    FreeResidualPool(&decoder->residual_pool);
    // Must be last: the task queue and the residual pool are stored inside the decoder itself.
    cpu_aligned_free(decoder);
    return result;
}
