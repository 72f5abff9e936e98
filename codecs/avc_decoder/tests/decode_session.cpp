#include "decode_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "parse_harness.h"
#include "syntax/bit_reader.h"
#include "syntax/parameter_sets.h"
#include "vesk_test/support.h"

namespace avc_test {
namespace {

std::mutex g_mutex;
std::vector<StageCall> g_calls;
StageOptions g_options;
std::atomic<int> g_deblocks{0};
std::atomic<uint32_t> g_jitter{12345};

void Log(char stage, const AvcuPictureStore* picture, const AvcuSliceHeader* slice) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back({stage, picture->decode_index, slice->first_mb_addr});
}

// The decoder of the session open now, for holds that look at its workers.
std::atomic<AvcuDecoder*> g_decoder{nullptr};

// Whether every worker but the caller of this is idle with nothing ready: the decoder can go no
// further until that worker goes on.
bool OthersQuiet(AvcuDecoder* decoder) {
    // Both counts are read under one lock so they describe the same moment. The caller is busy
    // itself, hence the + 1: with 3 live workers, 2 idle and an empty ready heap mean quiet.
    LockDecoder(decoder);
    const bool quiet = decoder->idle_workers + 1 == decoder->live_workers && decoder->task_queue->ready_heap.count == 0;
    UnlockDecoder(decoder);
    return quiet;
}

// Bounded by progress, not by a clock: while this worker waits the others either take work or go
// idle, and nothing but this worker gives them more once they are all idle.
void AwaitHold(const AvcuPictureStore* picture) {
    {
        // The lock covers only the option check. Held through the wait below, it would block the
        // other workers in Log, so they could never go idle and the wait would not end.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_options.hold_picture != static_cast<int>(picture->decode_index)) return;
    }
    AvcuDecoder* decoder = g_decoder.load();
    if (decoder == nullptr || decoder->live_workers < 2) return;
    while (!OthersQuiet(decoder)) usleep(500);
}

// Entropy coding is tested first, so a CAVLC slice gives 'C' whatever its type.
char StageOf(const AvcuSliceHeader* slice) {
    if (!slice->pps->entropy_coding_mode_flag) return 'C';
    return slice->slice_type == 0 ? 'P' : (slice->slice_type == 1 ? 'B' : 'I');
}

// Serves as all four slice loops; it sets the mb_count that FillLuma later uses as its loop bound.
int32_t CountedLoop(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    Log(StageOf(slice), picture, slice);
    uint32_t count;
    if (g_options.counted_slices) {
        while (!BitReaderAligned(bits)) ReadBit(bits);
        count = ReadUnsignedExpGolomb(bits);
    } else {
        count = picture->mb_count - static_cast<uint32_t>(slice->first_mb_addr);
    }
    // Keeps FillLuma inside the picture: with 16 macroblocks and a slice starting at 12, a count
    // of 4 passes and 5 returns 11.
    if (count == 0 || static_cast<uint32_t>(slice->first_mb_addr) + count > picture->mb_count) return 11;
    slice->mb_count = static_cast<uint16_t>(count);
    return kAvcuResultNextStep;
}

// 'r' is logged before any waiting and 'R' after the last sample, so the log shows which
// reconstructions overlapped.
int32_t FillLuma(AvcuPictureStore* picture, AvcuSliceHeader* slice) {
    Log('r', picture, slice);
    AwaitHold(picture);
    if (g_options.slow_picture == static_cast<int>(picture->decode_index)) usleep(1000u * static_cast<uint32_t>(g_options.slow_ms));
    // fetch_add gives each call its own old value, even across workers. The first, 12345, yields
    // 96 % 4 = 0 ms; the next, 2654448106, yields 3 ms.
    if (g_options.jitter) usleep(1000u * ((g_jitter.fetch_add(2654435761u) >> 7) % 4));
    const uint32_t width = static_cast<uint32_t>(slice->sps->PicWidthInMbs);
    const uint8_t value = PictureValue(picture);
    for (uint32_t a = static_cast<uint32_t>(slice->first_mb_addr); a < static_cast<uint32_t>(slice->first_mb_addr) + slice->mb_count; ++a) {
        // Addresses run in raster order: at a width of 4, address 6 starts at x 32, y 16.
        const uint32_t x0 = 16 * (a % width);
        const uint32_t y0 = 16 * (a / width);
        for (uint32_t y = 0; y < 16; ++y) {
            uint16_t* row = picture->planes[0] + static_cast<size_t>(y0 + y) * static_cast<size_t>(picture->plane_stride[0]) + x0;
            for (uint32_t x = 0; x < 16; ++x) row[x] = value;
        }
    }
    Log('R', picture, slice);
    return kAvcuResultNextStep;
}

uint32_t CountDeblock(AvcuPictureStore*, AvcuSliceHeader*) {
    g_deblocks++;
    return 0;
}

}  // namespace

// Indexes 0 to 199 give 10 to 209, which fits a byte; index 200 gives 10 again.
uint8_t PictureValue(const AvcuPictureStore* picture) { return static_cast<uint8_t>(10 + picture->decode_index % 200); }

AvcuDecoderServices StageServices(const StageOptions& options) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_options = options;
        g_calls.clear();
    }
    g_deblocks = 0;
    // Starts from a copy of the defaults, so stages not replaced below stay real.
    AvcuDecoderServices services = *AvcuDefaultServices();
    services.decode_i_slice_cabac = CountedLoop;
    services.decode_slice_cavlc = CountedLoop;
    services.decode_p_slice_cabac = CountedLoop;
    services.decode_b_slice_cabac = CountedLoop;
    services.reconstruct_intra_slice = FillLuma;
    services.reconstruct_intra_slice_mbaff = FillLuma;
    services.reconstruct_p_slice = FillLuma;
    services.reconstruct_b_slice = FillLuma;
    services.deblock_picture = CountDeblock;
    return services;
}

std::vector<StageCall> StageCalls() {
    // Returns a copy made under the lock, so a test can read it while workers still log.
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

void ClearStageCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
}

int DeblockCount() { return g_deblocks; }

// The decoder gets the address of the member copy, not of the caller's table, which may be a
// temporary.
DecodeSession::DecodeSession(const AvcuStreamInfo& info, const AvcuDecoderServices& services) : services_(services) {
    if (OpenDecoderWithServices(&info, &services_, &decoder_) != 0) throw std::runtime_error("decoder did not open");
    g_decoder = decoder_;
    // Planar 8-bit or 16-bit output of the whole frame buffer is at most this large.
    picture_.resize(2 * 3 * static_cast<size_t>(info.width) * info.height + 64);
}

DecodeSession::~DecodeSession() {
    // A failed exchange overwrites its first argument, so a local is passed to keep decoder_
    // intact for closing. g_decoder is cleared only if it still names this session, not a later
    // one.
    AvcuDecoder* mine = decoder_;
    g_decoder.compare_exchange_strong(mine, nullptr);
    avcuCloseDecoder(decoder_);
}

SessionResult DecodeSession::Run(const Bytes& stream, size_t buffer_size, uint32_t pause_ms) {
    SessionResult result;
    if (buffer_size == 0) buffer_size = stream.size();
    size_t offset = 0;
    AvcuUserData user_data{};
    AvcuPicture picture{picture_.data(), &user_data, 0};
    // Bounded by progress: each call waits at most the decoder's time-out, and a decoder that times
    // out three calls in a row is stuck.
    int timeouts_in_a_row = 0;
    for (int calls = 0; calls < 10000 && timeouts_in_a_row < 3; ++calls) {
        if (calls > 0 && pause_ms > 0) usleep(1000u * pause_ms);
        AvcuStreamBuffer buffer{decoder_, nullptr, 0, 0, 0};
        if (offset < stream.size()) {
            buffer.data = stream.data() + offset;
            buffer.size = static_cast<uint32_t>(std::min(buffer_size, stream.size() - offset));
        }
        // Ten bytes in buffers of 4 give flags 0, 0, 1. Once all bytes are taken, calls carry no
        // data but keep the flag, which drains the remaining pictures.
        buffer.end_of_stream = offset + buffer.size >= stream.size() ? 1 : 0;
        const uint32_t word = avcuDecodeStream(&buffer, &picture);
        // A refused buffer leaves offset alone, so the same bytes are offered again on the next
        // call.
        if ((word & avcuMsgBufferRefused) == 0) offset += buffer.size;
        if (word & avcuMsgPictureReady) {
            result.pictures.push_back(picture_[0]);
            result.user_data.push_back(user_data);
        }
        const uint32_t error = (word & avcuMsgError) ? avcuGetErrorCode(decoder_) : 0;
        if (error != 0) result.errors.push_back(error);
        // Any call without a time-out restarts the count. If the loop stops on either limit, ended
        // stays false.
        timeouts_in_a_row = error == AVCU_ERR_TIMEOUT ? timeouts_in_a_row + 1 : 0;
        if (word & avcuMsgEndOfStream) {
            result.ended = true;
            break;
        }
    }
    return result;
}

void ExpectOutsideStreamDecodes(const std::string& path, const AvcuDecoderServices& services,
                                uint8_t chroma_format_idc, uint8_t bit_depth_minus8, bool mbaff) {
    AvcuStreamInfo info = StreamInfoFor(4, 4, chroma_format_idc, bit_depth_minus8);
    info.thread_count = 2;
    if (mbaff) {
        info.frame_mbs_only_flag = 0;
        // Two map units of field macroblock pairs, 32 luma rows each, keep the height at 64.
        info.pic_height_in_map_units_minus1 = 1;
    }
    DecodeSession session(info, services);
    const SessionResult result = session.Run(vesk_test::ReadFileBytes(path));
    EXPECT_TRUE(result.ended);
    // The message operands are evaluated only on failure, so errors[0] is not touched when the
    // list is empty.
    EXPECT_TRUE(result.errors.empty()) << result.errors[0] << " " << avcuGetErrorCode(session.decoder());
}

}  // namespace avc_test
