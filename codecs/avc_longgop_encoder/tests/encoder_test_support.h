// Test helpers of the long-GOP encoder: opening encoders, test tasks that record what each work
// step saw (in place of the picture tasks that come with slice coding), and aligned buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avcu/avcu_encoder.h"
#include "longg_records.h"

namespace longg_test {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A zeroed, 16-byte aligned buffer of `bytes` bytes.
template <typename T>
std::unique_ptr<T[], FreeDeleter> AlignedBuffer(size_t count) {
    const size_t bytes = (count * sizeof(T) + 15) / 16 * 16;
    auto* p = static_cast<T*>(std::aligned_alloc(16, bytes));
    std::memset(static_cast<void*>(p), 0, bytes);
    return std::unique_ptr<T[], FreeDeleter>(p);
}

struct EncoderCloser {
    void operator()(AvcuEncoder* e) const { avcuCloseEncoder(e); }
};
using EncoderPtr = std::unique_ptr<AvcuEncoder, EncoderCloser>;

// Opens a long-GOP encoder (fails the test on any result but 0).
EncoderPtr Open(uint32_t code, int8_t threads);

// One task run as the recording tasks saw it.
struct TaskRun {
    int call;  // input_number of the call
    TaskKind kind;
    int item;
};

// What the recording combine task saw of the coded picture.
struct CodedPicture {
    int call;
    int display;  // coded_display_no >> field_shift
    int position;
    uint8_t pps_kind[2];
    uint8_t idr_flag;
    uint8_t is_i_picture;
    int slice_type;
    int anchor_distance;
    int coded_slot;
    bool coded_slot_holds_it;
};

// Installs recording tasks for every kind (conversion tasks kept when `keepConversion`) for the
// encoders opened while it lives. The combine task fills the output record the way access-unit
// assembly does, with stream_size 4 standing for the unit.
class RecordingTasks {
public:
    explicit RecordingTasks(bool keepConversion = false);
    ~RecordingTasks();
    std::vector<TaskRun> Runs();
    std::vector<CodedPicture> Coded();
    void Clear();
};

// The current list of thread ids of this process.
int ThreadCount();

// Whether an encode call coded its picture: a work step past the encoder's time limit answers 12 with
// the access unit still whole, which on a loaded machine (or under a sanitizer) is no failure.
inline bool CodedWhole(int32_t result) { return result == AVCU_ENC_OK || result == AVCU_ENC_ERR_TIMEOUT; }

// Counts the samples of one decoded picture (planar, from decoded[*at] on, little-endian when a
// sample takes 2 bytes) that differ from the given planes (rows of `widths` samples, one after the
// other); the first few differences are reported as failures. *at moves past the picture.
int CountDifferences(const std::vector<uint8_t>& decoded, size_t* at, int bytes, const uint16_t* const planes[3],
                     const int widths[3], const int heights[3], const std::string& what);

// Runs a shell pipeline that writes raw frames to stdout; returns its bytes.
std::vector<uint8_t> FfmpegRaw(const std::string& arguments);

// Decodes several H.264 files in one ffmpeg run (errors fatal, every picture kept) into raw frames
// of the given pixel formats, one result per file. When the run fails, each file is decoded on its
// own so that the failures name the files.
std::vector<std::vector<uint8_t>> FfmpegDecodeAll(const std::vector<std::string>& paths,
                                                  const std::vector<std::string>& pix_fmts);

}  // namespace longg_test
