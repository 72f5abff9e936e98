// The encoder interface: open and close, the timecode and IDR requests, and the encode call with
// its picture reordering, GOP, IDR, store-slot and flush bookkeeping around the work steps.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "avci_mode/avci_mode.h"
#include "avcu/avcu_decoder.h"
#include "failure_countdown.h"
#include "longg_records.h"
#include "picture_tasks.h"

namespace longg {
namespace {

// Runs the encoder from open to close: a call to encode stores one source picture, decides which
// buffered picture is coded at this position, and runs the scheduled work steps on the thread
// pool. Pictures are coded out of display order, so input_count, schedule_pos and the display
// numbers in the picture store must advance together. PlanPicture makes the regular choice,
// PlanFlush overrides it once the source has ended, and ReleaseSlots frees store slots after the
// steps have run. Requests for an IDR picture or a timecode only change state that later calls
// read. These counters guard or track the allocations behind it.
kelvar::FailureCountdown gAllocations;
std::atomic<long> gLiveAllocations{0};
std::mutex gTestTasksMutex;
LongGTask gTestTasks[kTaskKinds];

using Lock = std::unique_lock<std::mutex>;

bool TakeZeroed(LongGEncInfo** place) {
    void* block = Allocate(sizeof(LongGEncInfo));
    if (!block) return false;
    std::memset(block, 0, sizeof(LongGEncInfo));
    *place = new (block) LongGEncInfo{};
    return true;
}

void SetBuiltInTasks(LongGTask* tasks) {
    // The placeholder goes in first, so a kind without a built-in task still has something to
    // call.
    for (int k = 0; k < kTaskKinds; ++k) tasks[k] = t_func_prototype;
    tasks[kTaskConvert] = task_convert_image;
    tasks[kTaskConvert420] = task_convert_422_420;
    tasks[kTaskAnalyseFrame] = task_intra_pred_frame;
    tasks[kTaskAnalyseTop] = task_intra_pred_top_field;
    tasks[kTaskAnalyseBottom] = task_intra_pred_bottom_field;
    tasks[kTaskMotionFrame] = task_motion_estimation_frame;
    tasks[kTaskMotionTop] = task_motion_estimation_top_field;
    tasks[kTaskMotionBottom] = task_motion_estimation_bottom_field;
    tasks[kTaskSliceFrame] = task_encode_slice_frame;
    tasks[kTaskSliceTop] = task_encode_slice_top_field;
    tasks[kTaskSliceBottom] = task_encode_slice_bottom_field;
    tasks[kTaskDeblockFrame] = task_deblocking_filter_frame;
    tasks[kTaskDeblockTop] = task_deblocking_filter_top_field;
    tasks[kTaskDeblockBottom] = task_deblocking_filter_bottom_field;
    tasks[kTaskSceneCut] = task_detect_scene_change;
    tasks[kTaskCombine] = task_combine_stream;
    std::lock_guard<std::mutex> guard(gTestTasksMutex);
    for (int k = 0; k < kTaskKinds; ++k) {
        // Test tasks are copied last and override the built-in ones. As the table is copied when
        // an encoder opens, a later SetTestTasks does not reach encoders that are already open.
        if (gTestTasks[k]) tasks[k] = gTestTasks[k];
    }
}

// Worker count: 0 asks for the online processors; capped before it meets the signed byte.
int8_t WorkerCount(int8_t requested, int cap) {
    // The count is held in a long until it is capped, since a large processor count would not fit
    // int8_t: 200 processors with a cap of 10 give 10. Negative requests become 1.
    long count = requested;
    if (count == 0) count = static_cast<long>(GetOnlineProcessorCount());
    if (count < 1) count = 1;
    if (count > cap) count = cap;
    return static_cast<int8_t>(count);
}

void ReleaseEncoder(AvcuEncoder* encoder) {
    ReleaseFormat(encoder);
    Release(encoder->longg);
    Release(encoder->pool.threads);
    // The encoder was built by placement new in a block from Allocate, so its destructor is called
    // by hand and the block is released afterwards.
    encoder->~AvcuEncoder();
    Release(encoder);
}

// Display frame of the picture coded at position p: A = (2, 0, 1) for M = 3, (3, 1, 0, 2) for M = 4.
int CodedFrameAt(int p, int m) {
    static constexpr int kA3[3] = {2, 0, 1};
    static constexpr int kA4[4] = {3, 1, 0, 2};
    // The group's start is kept and the table gives the offset inside it. With m = 3, positions 3,
    // 4 and 5 code frames 5, 3 and 4.
    const int g = p % m;
    return p - g + (m == 3 ? kA3[g] : kA4[g]);
}

void SetKinds(LongGEncInfo* info, uint8_t first, uint8_t second) {
    info->pps_kind[0] = first;
    info->pps_kind[1] = second;
}

enum : uint8_t { kKindI = 0, kKindP = 1, kKindB = 2, kKindRefB = 3 };

void CodeAsB(LongGEncInfo* info, bool reference) {
    info->slice_type = 1;
    info->is_i_picture = 0;
    info->idr_flag = 0;
    const uint8_t kind = reference ? kKindRefB : kKindB;
    SetKinds(info, kind, kind);
}

// Steps 2 and 3 of a call: which picture this position codes, and whether it opens a GOP.
void PlanPicture(AvcuEncoder* encoder, LongGEncInfo* info, bool anchorHeldForFlush) {
    const int m = info->gop_m;
    const int s = info->field_shift;
    const int c = encoder->input_count;
    info->coded_display_no = -1;
    // During the start-up calls coded_display_no stays -1, which later gives coded_slot -1 and
    // keeps ReleaseSlots from freeing anything.
    if (c < m - 1) return;
    const int p = c - (m - 1);
    const int g = p % m;
    info->coded_display_no = CodedFrameAt(p, m) << s;
    info->group_index = static_cast<uint8_t>(g);
    info->position = p;
    if (g == 0) {
        info->slice_type = 0;
        SetKinds(info, kKindP, kKindP);
    } else {
        // The first B picture of a group serves as a reference, so the next ones can predict from
        // it.
        CodeAsB(info, g == 1);
    }
    if (p == 0) info->idr_flag = 1;
    // A flush that codes its newest picture as P at this position opens no GOP (and uses no IDR request).
    if (g == 0 && !anchorHeldForFlush && (p - info->gop_phase) % info->gop_n == 0) {
        info->scene_cut_in_gop = 0;
        info->is_i_picture = 1;
        SetKinds(info, kKindI, kKindP);
        // A request waits here until a GOP opens and is used up by it; between GOPs it has no
        // effect on the picture type.
        if (info->idr_request) {
            info->idr_flag = 1;
            info->idr_position = p;
            // At the start of a group the coded frame is the newest input, p + m - 1 = c, so c
            // also gives the display number.
            info->idr_display_no = c << s;
            info->idr_input_count = c;
            info->idr_request = 0;
        }
    }
}

void JumpToLoop(AvcuEncoder* encoder, LongGEncInfo* info) {
    // The schedule restarts at its repeating part, not at 0, so the start-up calls are not run
    // again. The pool is reset along with it.
    encoder->schedule_pos = info->loop_position;
    info->reset_pool(&encoder->pool);
}

// Flush steps 2 to 5 (no source): which buffered picture this call codes.
void PlanFlush(AvcuEncoder* encoder, LongGEncInfo* info) {
    const int m = info->gop_m;
    const int s = info->field_shift;
    const int last = info->newest_display_no >> s;
    // last is the index of the newest frame; the stream ends in a partial group unless last + 1 is
    // a multiple of m.
    if ((last + 1) % m != 0) info->incomplete_group = 1;
    // Too few frames came in for even one anchor, so the newest becomes an IDR picture and the
    // others are coded as B pictures before it in display order.
    if (last < m - 1) {
        info->short_stream = 1;
        info->idr_display_no = info->newest_display_no;
        if (last == 0) {
            info->i_dpb_delay = info->anchor_dpb_delay = 0;
        } else if (m == 3) {
            info->i_dpb_delay = info->anchor_dpb_delay = 4;
        } else if (last == 2) {
            info->i_dpb_delay = 8;
        } else {
            info->i_dpb_delay = 4;
            info->group_index = 2;
        }
        // Nothing has been coded yet, so this is the first flush call. The schedule is still in
        // its start-up part and must jump to the loop to code a picture now.
        if (info->buffered_count == last + 1) {
            info->coded_display_no = info->newest_display_no;
            info->idr_flag = 1;
            info->is_i_picture = 1;
            info->slice_type = 2;
            SetKinds(info, kKindI, kKindP);
            JumpToLoop(encoder, info);
            info->idr_input_count = last + 1;
        } else {
            // The rest are taken from the highest remaining frame down. With m = 4 and three
            // frames, frame 2 is coded first, then frame 1 as a reference B, then frame 0.
            info->coded_display_no = (info->buffered_count - 1) << s;
            CodeAsB(info, last == 2 && info->buffered_count == 2);
        }
        return;
    }
    const int p = encoder->input_count - (m - 1);
    if (p % m == 0) {
        // t is the distance from the last full group's anchor to the newest frame. With m = 3 and
        // last = 7 the previous anchor is frame 5, and (7 - 2) % 3 = 2.
        const int t = (last - (m - 1)) % m;
        info->coded_display_no = info->newest_display_no;
        info->is_i_picture = 0;
        info->slice_type = 0;
        SetKinds(info, kKindP, kKindP);
        info->anchor_distance = static_cast<uint8_t>(t << s);
        info->anchor_dpb_delay = static_cast<uint8_t>(s ? t << s : 2 * t + (m == 4 ? 2 : 0));
        info->delays_shortened = 1;
    }
    // The regular table would name the wrong frame here. With m = 4, no field shift and newest
    // frame 5, frame 5 is already coded as P; position 5 maps to 5 again, while frame 4 is the one
    // left.
    if (m == 4 && info->newest_display_no % 4 == 1 && info->buffered_count == 1) {
        info->coded_display_no = info->newest_display_no - 1;
        CodeAsB(info, false);
    }
}

// Also finds a free slot when asked for -1, the value that marks one as empty.
int FindSlot(const LongGPicStore* store, int32_t displayNo) {
    for (int i = 0; i < store->slot_count; ++i) {
        if (store->display_no[i] == displayNo) return i;
    }
    return -1;
}

// Frees pictures that no later one predicts from, by position in the group. With m = 3, coding
// frame 3 as reference B drops anchor 2, and coding frame 4 then drops 3 and 4, while anchor 5
// stays.
void ReleaseSlots(LongGEncInfo* info) {
    if (info->coded_display_no < 0) return;
    const int g = info->group_index;
    const int m = info->gop_m;
    LongGPicStore* store = info->store;
    for (int i = 0; i < store->slot_count; ++i) {
        const int32_t d = store->display_no[i];
        if (d < 0) continue;
        const bool below = d < info->coded_display_no;
        const bool atOrBelow = d <= info->coded_display_no;
        if ((m == 3 && ((g == 1 && below) || (g == 2 && atOrBelow))) || (m == 4 && g >= 2 && atOrBelow)) {
            store->display_no[i] = -1;
        }
    }
}

int32_t Encode(AvcuEncoder* encoder, AvcuEncInput* in, AvcuEncOutput* out) {
    LongGEncInfo* info = encoder->longg;
    EncThreadPool& pool = encoder->pool;
    const int m = info->gop_m;
    const int s = info->field_shift;
    const int c = encoder->input_count;
    const bool flush = in->p_source == nullptr;
    info->source = in->p_source;
    info->slice_type = 2;
    info->idr_flag = 0;
    info->is_i_picture = 0;
    if (!flush) info->source_format = static_cast<int32_t>(in->source_format & 0xFF);
    // The regular distance between anchors; PlanFlush shortens it when the last group is
    // incomplete.
    info->anchor_distance = static_cast<uint8_t>(m << s);
    info->stream_failed = 0;
    out->stream_size = 0;
    out->display_order = 0;
    out->stream_ordern = 0;
    out->first_picture_gop = 0;
    // Repeats the condition under which PlanFlush codes the newest picture as P, and the two must
    // stay in step. It is worked out beforehand because PlanPicture would otherwise open a GOP and
    // use up the IDR request.
    const bool flushAnchor = flush && c >= m - 1 && (c - (m - 1)) % m == 0 && (info->newest_display_no >> s) >= m - 1;
    PlanPicture(encoder, info, flushAnchor);
    if (encoder->schedule_pos == info->schedule_length) JumpToLoop(encoder, info);
    info->input_number = c;
    info->output = out;
    if (!flush) {
        // The new picture takes its slot before coded_slot is looked up, because at an anchor
        // position the picture to be coded is the one that has just arrived.
        info->input_slot = FindSlot(info->store, -1);
        info->store->display_no[info->input_slot] = c << s;
        info->newest_display_no = c << s;
        ++info->buffered_count;
    } else {
        info->flush_started = 1;
        // An exhausted flush returns success with stream_size 0 and leaves the counters alone.
        if (info->buffered_count == 0) return AVCU_ENC_OK;
        PlanFlush(encoder, info);
    }
    info->coded_slot = info->coded_display_no < 0 ? -1 : FindSlot(info->store, info->coded_display_no);
    int32_t result = AVCU_ENC_OK;
    {
        Lock lock(pool.mutex);
        // The lock is handed to RunStep for each step. A timeout is remembered but does not end
        // the loop, so the schedule does not lose steps.
        for (int step = 0; step < info->steps_per_call[encoder->schedule_pos]; ++step) {
            if (RunStep(&pool, lock) != AVCU_ENC_OK) result = AVCU_ENC_ERR_TIMEOUT;
        }
    }
    // Slots are freed only after the steps, which still use the pictures in them.
    if (!flush) ReleaseSlots(info);
    ++encoder->input_count;
    ++encoder->schedule_pos;
    ++info->ltc.picture_count;
    ++info->vitc.picture_count;
    // The counters above advance on failure too, and a failed stream takes precedence over a
    // timeout.
    return info->stream_failed ? AVCU_ENC_ERR_STREAM : result;
}

int32_t OpenLongGop(AvcuEncoder* encoder, uint32_t code) {
    if (!TakeZeroed(&encoder->longg)) return AVCU_ENC_ERR_RESOURCES;
    LongGEncInfo* info = encoder->longg;
    info->thread_count = encoder->thread_count;
    const int32_t format = SetFormat(encoder, code);
    if (format != AVCU_ENC_OK) return format;
    for (EncTimecode* tc : {&info->ltc, &info->vitc}) {
        tc->start_frame = 0;
        tc->picture_count = 0;
        // Rate code 3 is the drop-frame rate, so its flag bit is set even if no timecode is ever
        // given; SetTimecode puts the drop flag in the same bit.
        if (tc->rate_code == 3) tc->flag_bytes[0] |= 0x40;
    }
    info->gop_phase = 0;
    info->idr_position = 0;
    // The first GOP is opened with a pending request and so records its IDR position and display
    // number like a requested one.
    info->idr_request = 1;
    info->stream_order = 0;
    info->cpb_delay_count = 0;
    info->scene_cut_in_gop = 0;
    info->incomplete_group = 0;
    info->short_stream = 0;
    info->last_cut_metric = INT_MAX;
    encoder->input_count = 0;
    encoder->schedule_pos = 0;
    EncThreadPool& pool = encoder->pool;
    pool.thread_count = static_cast<uint8_t>(encoder->thread_count);
    pool.slices_per_picture = encoder->geometry.slices_per_picture;
    pool.info = info;
    SetBuiltInTasks(pool.tasks);
    info->set_pool(&pool);
    pool.threads = Allocate(16 * static_cast<size_t>(encoder->thread_count));
    if (!pool.threads) return AVCU_ENC_ERR_RESOURCES;
    // Workers start last, when the task table, info pointer and thread storage they depend on are
    // in place.
    return StartWorkers(encoder) ? AVCU_ENC_OK : AVCU_ENC_ERR_RESOURCES;
}

void SetTimecode(EncTimecode* tc, const AvcuTimecode* t) {
    // Only codes 2 and 3 have this bit, and the drop flag chooses between them; codes 4 and 8 keep
    // their rate whatever the flag says.
    if (tc->rate_code & 2) tc->rate_code = static_cast<uint8_t>((t->drop_frame & 1) | 2);
    tc->flag_bytes[0] = static_cast<uint8_t>(t->color_frame << 7 | (t->drop_frame & 1) << 6);
    tc->flag_bytes[1] = static_cast<uint8_t>(t->field_mark << 7);
    tc->flag_bytes[2] = static_cast<uint8_t>(t->bgf0 << 7);
    tc->flag_bytes[3] = static_cast<uint8_t>(t->bgf2 << 7 | (t->bgf1 & 1) << 6);
    const int64_t h = t->hour_tens * 10 + t->hour_units;
    const int64_t m = t->minute_tens * 10 + t->minute_units;
    const int64_t s = t->second_tens * 10 + t->second_units;
    const int64_t f = t->frame_tens * 10 + t->frame_units;
    const int64_t seconds = (h * 60 + m) * 60 + s;
    switch (tc->rate_code) {
    case 2: tc->start_frame = seconds * 30 + f; break;
    // Drop-frame counting skips two numbers a minute except in each tenth minute. For 00:10:00 and
    // frame 0 this is 18000 - 2 * (10 - 1) = 17982.
    case 3: tc->start_frame = seconds * 30 + f - 2 * ((60 * h + m) - (6 * h + m / 10)); break;
    case 4: tc->start_frame = seconds * 25 + f; break;
    case 8: tc->start_frame = seconds * 24 + f; break;
    default: tc->start_frame = 0; break;
    }
    // Counting restarts from the new start frame; without this the pictures coded so far would be
    // added to it.
    tc->picture_count = 0;
}

}  // namespace

void* Allocate(size_t bytes) {
    if (!gAllocations.Take()) return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become 32.
    void* block = std::aligned_alloc(16, (bytes + 15) / 16 * 16);
    if (block) ++gLiveAllocations;
    return block;
}

// Accepts null, which lets a partly opened encoder be released. Only blocks from Allocate belong
// here, or the live count goes wrong.
void Release(void* block) {
    if (!block) return;
    --gLiveAllocations;
    std::free(block);
}

void FailAllocationAfter(int count) { gAllocations.Set(count); }
long LiveAllocations() { return gLiveAllocations.load(); }

void SetTestTasks(const LongGTask* tasks) {
    std::lock_guard<std::mutex> guard(gTestTasksMutex);
    for (int k = 0; k < kTaskKinds; ++k) gTestTasks[k] = tasks ? tasks[k] : nullptr;
}

}  // namespace longg

using namespace longg;

extern "C" {

int32_t avcuOpenEncoder(AvcuEncInfo* info, AvcuEncoder** out) {
    // The result is cleared first, so a failed open leaves the caller with null and not an old
    // pointer.
    if (out) *out = nullptr;
    if (!info || !out) return AVCU_ENC_ERR_NULL;
    void* block = Allocate(sizeof(AvcuEncoder));
    if (!block) return AVCU_ENC_ERR_RESOURCES;
    std::memset(block, 0, sizeof(AvcuEncoder));
    auto* encoder = new (block) AvcuEncoder{};
    // Bit 0x100 of the mode selects the long GOP encoder; kind 0 or 1 then decides which of the
    // two states later calls use.
    const bool longGop = (info->enc_mode & 0x100) != 0;
    encoder->kind = longGop ? 0 : 1;
    encoder->thread_count = WorkerCount(info->thread_count, longGop ? kMaxThreads : 10);
    const int32_t result = longGop ? OpenLongGop(encoder, info->enc_mode) : OpenAvciMode(encoder, info->enc_mode);
    if (result != AVCU_ENC_OK) {
        ReleaseEncoder(encoder);
        return result;
    }
    *out = encoder;
    return AVCU_ENC_OK;
}

int32_t avcuEncodeStream(AvcuEncInput* in, AvcuEncOutput* out) {
    if (!in || !out || !in->encoder || !out->p_destination) return AVCU_ENC_ERR_NULL;
    // The format is checked only when a source is given, since a null source means flush and its
    // format is not read.
    if (in->p_source && (in->source_format & 0xFF) > AVCU_SOURCE_YV16) return AVCU_ENC_ERR_SOURCE_FORMAT;
    if (in->encoder->kind == 1) return EncodeAvciFrame(in->encoder, in, out);
    // The flush leaves its pictures' slots taken: a later picture would find no free one.
    if (in->p_source && in->encoder->longg->flush_started) return AVCU_ENC_ERR_NULL;
    return Encode(in->encoder, in, out);
}

int32_t avcuSetTC(AvcuEncoder* encoder, AvcuTimecode* timecode) {
    if (!encoder || !timecode) return AVCU_ENC_ERR_NULL_ENCODER;
    SetTimecode(encoder->kind == 1 ? &encoder->avci->ltc : &encoder->longg->ltc, timecode);
    return AVCU_ENC_OK;
}

int32_t avcuSetVITC(AvcuEncoder* encoder, AvcuTimecode* timecode) {
    if (!encoder || !timecode) return AVCU_ENC_ERR_NULL_ENCODER;
    SetTimecode(encoder->kind == 1 ? &encoder->avci->vitc : &encoder->longg->vitc, timecode);
    return AVCU_ENC_OK;
}

// The request takes effect when the next GOP opens, not on the next picture, and repeated requests
// before then count as one.
int32_t avcuSetIDR(AvcuEncoder* encoder) {
    if (!encoder) return AVCU_ENC_ERR_NULL_ENCODER;
    // Every frame of the AVC-Intra mode is an IDR frame already.
    if (encoder->kind == 0) encoder->longg->idr_request = 1;
    return AVCU_ENC_OK;
}

int32_t avcuCloseEncoder(AvcuEncoder* encoder) {
    if (!encoder) return AVCU_ENC_ERR_NULL_ENCODER;
    if (encoder->kind == 1) {
        CloseAvciMode(encoder);
    } else {
        // The workers have to end before the release below, which frees the pool's thread storage
        // and the info they work on.
        StopWorkers(encoder, encoder->thread_count);
    }
    ReleaseEncoder(encoder);
    return AVCU_ENC_OK;
}

}  // extern "C"
