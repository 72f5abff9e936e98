/*
 * Drives the decoder's scheduling and output with made-up pictures, so tests need no real coded
 * video. The builders make four-byte units, Join strings them together, and the table from
 * Services sends the reading tasks to ReadUnit and RetryUnit. Both hand the unit to ProcessUnit,
 * which fills a picture and turns the same task into a completion task, or else waits, sleeps or
 * fails as the unit asks. These handlers run with the decoder lock held and share its input
 * position and current picture store.
 */
#include "fake_stream.h"

#include <unistd.h>

#include <cstring>

namespace fake_stream {
namespace {

constexpr uint8_t kTagPicture = 'P';
constexpr uint8_t kTagBlock = 'B';
constexpr uint8_t kTagSlow = 'S';

// Gives the first buffer without users, or null when all are in use or that one's planes cannot be
// allocated; later buffers are not tried. The caller has to set users, or the next call finds the
// same buffer.
AvcuFrameBuffer* TakeFrameBuffer(AvcuDecoder* decoder) {
    for (uint32_t i = 0; i < decoder->frame_buffer_count; ++i) {
        AvcuFrameBuffer* frame = &decoder->frame_buffers[i];
        if (frame->users == 0) return AllocateFramePlanes(frame) ? frame : nullptr;
    }
    return nullptr;
}

int32_t ProcessUnit(AvcuDecoder* decoder, AvcuTask* task) {
    const uint8_t* unit = task->nal.payload;
    switch (unit[0]) {
    case kTagBlock:
        // The payload keeps its tag, so each retry through RetryUnit ends up here again and the
        // wait never ends.
        decoder->waiting_for_store = 1;
        task->kind = kAvcuTaskRetryNalUnit;
        return kAvcuResultWaitStore;
    case kTagSlow:
        // Other threads can take the lock during the sleep; it is held again on return, as on
        // entry.
        UnlockDecoder(decoder);
        usleep(1000u * unit[1]);
        LockDecoder(decoder);
        return kAvcuResultRecordFree;
    case kTagPicture:
        break;
    default:
        return kAvcuCodeUnsupported;
    }
    const uint8_t slot = unit[1];
    const uint8_t value = unit[2];
    const uint8_t flags = unit[3];
    // Tested before a frame buffer is taken, so this failure leaves none in use.
    if (flags & kFatal) return 15;
    AvcuPictureStore* picture = decoder->picture;
    AvcuFrameBuffer* frame = TakeFrameBuffer(decoder);
    if (frame == nullptr) return 18;
    frame->users = 1;
    frame->output_countdown = (flags & kDoubled) ? 4 : 2;
    picture->frame_buffer = frame;
    picture->structure = kAvcuFrame;
    picture->has_pic_timing = (flags & kSkipTiming) ? 0 : 1;
    picture->output_key = 2u * slot;
    picture->nal_unit_type = 1;
    picture->nal_ref_idc = (flags & kReference) ? 1 : 0;
    picture->reference_marking = (flags & kReference) ? kAvcuReference : kAvcuNonReference;
    picture->unused_key = picture->output_key;
    picture->first_slice_done = 1;
    picture->user_data.bytes[0] = 1;
    picture->user_data.bytes[1] = value;
    for (int p = 0; p < 3; ++p) {
        const size_t samples = static_cast<size_t>(frame->width[p]) * frame->height[p];
        // Samples are 16 bits wide, so value 255 gives 255, 256 and 257 in the three planes
        // without wrapping.
        for (size_t i = 0; i < samples; ++i) frame->plane[p][i] = static_cast<uint16_t>(value + p);
        picture->planes[p] = frame->plane[p];
        picture->plane_stride[p] = static_cast<int32_t>(frame->width[p]);
        picture->plane_height[p] = frame->height[p];
    }
    std::memset(&task->slice, 0, sizeof(task->slice));
    task->slice.picture = picture;
    task->slice.slice_type = 2;
    task->order_key = picture->decode_key;
    task->kind = kAvcuTaskCompletePicture;
    // The next unit belongs to the next picture.
    AcquirePictureStore(decoder);
    return kAvcuResultNextStep;
}

int32_t ReadUnit(AvcuDecoder* decoder, AvcuTask* task) {
    // A tail shorter than a unit is dropped: of 6 bytes, one unit is read and the last 2 are
    // discarded.
    if (decoder->input_left < 4) {
        decoder->input += decoder->input_left;
        decoder->input_left = 0;
        task->kind = kAvcuTaskReadNalUnit;
        return kAvcuResultInputUsedUp;
    }
    std::memcpy(task->nal.payload, decoder->input, 4);
    decoder->input += 4;
    decoder->input_left -= 4;
    // The unit has already left the input, so it waits in the task's payload, from where RetryUnit
    // takes it without reading again.
    if (task->nal.payload[0] == kTagPicture && decoder->picture == nullptr) {
        decoder->waiting_for_store = 1;
        task->kind = kAvcuTaskRetryNalUnit;
        return kAvcuResultWaitStore;
    }
    return ProcessUnit(decoder, task);
}

int32_t RetryUnit(AvcuDecoder* decoder, AvcuTask* task) {
    if (task->nal.payload[0] == kTagPicture && decoder->picture == nullptr &&
        AcquirePictureStore(decoder) != 0) {
        decoder->waiting_for_store = 1;
        task->kind = kAvcuTaskRetryNalUnit;
        return kAvcuResultWaitStore;
    }
    return ProcessUnit(decoder, task);
}

// Filters nothing, so the planes keep the values ProcessUnit wrote.
uint32_t CountDeblock(AvcuPictureStore*, AvcuSliceHeader*) {
    DeblockCalls()++;
    return 0;
}

}  // namespace

std::vector<uint8_t> Picture(uint8_t slot, uint8_t value, uint8_t flags) { return {kTagPicture, slot, value, flags}; }
std::vector<uint8_t> Block() { return {kTagBlock, 0, 0, 0}; }
std::vector<uint8_t> Slow(uint8_t milliseconds) { return {kTagSlow, milliseconds, 0, 0}; }

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& units) {
    std::vector<uint8_t> bytes;
    for (const auto& unit : units) bytes.insert(bytes.end(), unit.begin(), unit.end());
    return bytes;
}

std::atomic<int>& DeblockCalls() {
    // One counter for the whole process: counts add up across decoders until a caller resets it.
    static std::atomic<int> calls{0};
    return calls;
}

AvcuDecoderServices Services(bool count_deblocking) {
    AvcuDecoderServices services = *AvcuDefaultServices();
    services.task_table[kAvcuTaskRetryNalUnit] = RetryUnit;
    services.task_table[kAvcuTaskContinueNalUnit] = ReadUnit;
    services.task_table[kAvcuTaskReadNalUnit] = ReadUnit;
    if (count_deblocking) services.deblock_picture = CountDeblock;
    return services;
}

AvcuStreamInfo SmallStream(uint8_t threads, uint32_t fourcc, uint32_t flags, uint32_t timeout_ms) {
    AvcuStreamInfo info{};
    info.thread_count = threads;
    info.width = 64;
    info.height = 32;
    info.output_fourcc = fourcc;
    info.flags = flags;
    info.timeout_ms = timeout_ms;
    info.level_idc = 40;
    info.chroma_format_idc = 1;
    // Macroblock counts have to agree with the size above: (3 + 1) x 16 = 64 wide, (1 + 1) x 16 =
    // 32 high.
    info.pic_width_in_mbs_minus1 = 3;
    info.pic_height_in_map_units_minus1 = 1;
    info.frame_mbs_only_flag = 1;
    return info;
}

}  // namespace fake_stream
