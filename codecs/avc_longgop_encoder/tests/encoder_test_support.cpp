/*
 * Replaces the encoder's work steps with functions that log what they were handed, and gives the
 * tests ffmpeg runs and a sample comparison to judge output by. A RecordingTasks object installs
 * the function table on construction and withdraws it on destruction; in between, the encoder's
 * calls append to two process-wide lists, which the tests read back as copies. One mutex guards
 * both lists. Because they are shared by the whole process, two recorders alive at once would mix
 * their entries and clear each other's.
 */
#include "encoder_test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "vesk_test/support.h"

namespace longg_test {
namespace {

std::mutex gMutex;
std::vector<TaskRun> gRuns;
std::vector<CodedPicture> gCoded;

// A task is told the encoder, item and thread count but not its own kind, so the kind is a
// template argument and each table entry is a separate instantiation.
template <TaskKind kKind>
void Record(LongGEncInfo* info, int32_t item, int32_t) {
    std::lock_guard<std::mutex> lock(gMutex);
    gRuns.push_back({info->input_number, kKind, item});
}

void Combine(LongGEncInfo* info, int32_t item, int32_t threads) {
    // Record takes and releases gMutex itself; calling it under the lock taken further down would
    // deadlock, as std::mutex is not recursive.
    Record<kTaskCombine>(info, item, threads);
    AvcuEncOutput* out = info->output;
    CodedPicture c{};
    c.call = info->input_number;
    // With field_shift 1 the display number counts fields, so 4 becomes picture 2; with 0 it is
    // kept as is.
    c.display = info->coded_display_no >> info->field_shift;
    c.position = info->position;
    c.pps_kind[0] = info->pps_kind[0];
    c.pps_kind[1] = info->pps_kind[1];
    c.idr_flag = info->idr_flag;
    c.is_i_picture = info->is_i_picture;
    c.slice_type = info->slice_type;
    c.anchor_distance = info->anchor_distance;
    c.coded_slot = info->coded_slot;
    // The sign test comes first so that a negative slot never indexes display_no.
    c.coded_slot_holds_it = info->coded_slot >= 0 && info->store->display_no[info->coded_slot] == info->coded_display_no;
    out->display_order = static_cast<uint32_t>(c.display);
    out->stream_ordern = static_cast<uint32_t>(info->stream_order++);
    out->first_picture_gop = static_cast<uint32_t>(info->idr_flag + info->is_i_picture);
    out->stream_size = 4;
    // Like stream_order above, this is the encoder's own running state, which has to keep moving
    // when this function takes the combine step's place.
    --info->buffered_count;
    std::lock_guard<std::mutex> lock(gMutex);
    gCoded.push_back(c);
}

}  // namespace

// A failed open is recorded without ending the test, so the caller must check the pointer before
// using it.
EncoderPtr Open(uint32_t code, int8_t threads) {
    AvcuEncInfo info{threads, code};
    AvcuEncoder* encoder = nullptr;
    EXPECT_EQ(avcuOpenEncoder(&info, &encoder), 0) << std::hex << code;
    return EncoderPtr(encoder);
}

RecordingTasks::RecordingTasks(bool keepConversion) {
    // Entries are placed by position but looked up by kind, as the next statement does, so their
    // order must match the values of TaskKind.
    LongGTask tasks[kTaskKinds] = {Record<kTaskConvert>,     Record<kTaskConvert420>,    Record<kTaskAnalyseFrame>,
                                   Record<kTaskAnalyseTop>,  Record<kTaskAnalyseBottom>, Record<kTaskMotionFrame>,
                                   Record<kTaskMotionTop>,   Record<kTaskMotionBottom>,  Record<kTaskSliceFrame>,
                                   Record<kTaskSliceTop>,    Record<kTaskSliceBottom>,   Record<kTaskDeblockFrame>,
                                   Record<kTaskDeblockTop>,  Record<kTaskDeblockBottom>, Record<kTaskSceneCut>,
                                   Combine};
    if (keepConversion) tasks[kTaskConvert] = tasks[kTaskConvert420] = nullptr;
    longg::SetTestTasks(tasks);
    // The lists outlive any one recorder; this drops what an earlier test left in them.
    Clear();
}

RecordingTasks::~RecordingTasks() { longg::SetTestTasks(nullptr); }

std::vector<TaskRun> RecordingTasks::Runs() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gRuns;
}

std::vector<CodedPicture> RecordingTasks::Coded() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gCoded;
}

void RecordingTasks::Clear() {
    std::lock_guard<std::mutex> lock(gMutex);
    gRuns.clear();
    gCoded.clear();
}

int ThreadCount() {
    // ThreadSanitizer starts a helper thread of its own with the process's first thread: start one
    // here first, so that counts before and after an open differ by the workers alone.
    static const bool settled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)settled;
    int count = 0;
    // Linux keeps one entry per thread here, named by its id, so skipping names with a leading dot
    // leaves out "." and "..".
    DIR* dir = opendir("/proc/self/task");
    while (dirent* e = readdir(dir)) count += e->d_name[0] != '.';
    closedir(dir);
    return count;
}

int CountDifferences(const std::vector<uint8_t>& decoded, size_t* at, int bytes, const uint16_t* const planes[3],
                     const int widths[3], const int heights[3], const std::string& what) {
    int differences = 0;
    size_t samples = 0;
    for (int k = 0; k < 3; ++k) samples += static_cast<size_t>(widths[k]) * heights[k];
    // The whole picture is checked before any sample is read. On a shortfall *at stays where it
    // was and the result is 1, so callers still see a mismatch.
    if (*at + samples * bytes > decoded.size()) {
        // The min keeps the unsigned subtraction from wrapping when *at is already past the end.
        ADD_FAILURE() << what << ": " << decoded.size() - std::min(*at, decoded.size()) << " bytes decoded, "
                      << samples * bytes << " expected";
        return 1;
    }
    // Through plain pointers (the range is checked above): this runs over every sample of every
    // picture, and test code is built without optimisation.
    const uint8_t* d = decoded.data();
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < heights[k]; ++y) {
            const uint16_t* row = planes[k] + static_cast<size_t>(y) * widths[k];
            for (int x = 0; x < widths[k]; ++x, *at += bytes) {
                const int v = bytes == 2 ? d[*at] | d[*at + 1] << 8 : d[*at];
                const int e = row[x];
                // The counter moves on each mismatch, but only the first five are printed, so the
                // returned total is still complete.
                if (v != e && differences++ < 5) {
                    ADD_FAILURE() << what << ": plane " << k << " (" << x << ", " << y << ") decoded " << v << ", expected " << e;
                }
            }
        }
    }
    return differences;
}

// The frames pass through one scratch file that the next call overwrites, which is why its bytes
// are read before returning.
std::vector<uint8_t> FfmpegRaw(const std::string& arguments) {
    const std::string path = vesk_test::ScratchDir() + "/frames.raw";
    const auto result = vesk_test::Run("ffmpeg -hide_banner -loglevel error -y " + arguments + " -f rawvideo " +
                                       vesk_test::ShellQuote(path) + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return vesk_test::ReadFileBytes(path);
}

std::vector<std::vector<uint8_t>> FfmpegDecodeAll(const std::vector<std::string>& paths,
                                                  const std::vector<std::string>& pix_fmts) {
    std::string inputs = "ffmpeg -hide_banner -loglevel error -nostdin -y -xerror";
    std::string outputs;
    for (size_t k = 0; k < paths.size(); ++k) {
        // ffmpeg applies options to the input that follows them, so the strict decoding flags are
        // repeated for each file.
        inputs += " -strict 1 -err_detect explode -i " + vesk_test::ShellQuote(paths[k]);
        outputs += " -map " + std::to_string(k) + ":v -fps_mode passthrough -pix_fmt " + pix_fmts[k] + " -f rawvideo " +
                   vesk_test::ShellQuote(paths[k] + ".yuv");
    }
    const auto result = vesk_test::Run(inputs + outputs + " 2>&1");
    std::vector<std::vector<uint8_t>> decoded;
    // The retry passes one path at a time, and the size test stops it from recursing again; a
    // single file falls through to the check below.
    if (result.exitCode != 0 && paths.size() > 1) {
        for (size_t k = 0; k < paths.size(); ++k) decoded.push_back(FfmpegDecodeAll({paths[k]}, {pix_fmts[k]})[0]);
        return decoded;
    }
    EXPECT_EQ(result.exitCode, 0) << (paths.empty() ? std::string() : paths[0]) << ": " << result.output;
    for (const std::string& path : paths) decoded.push_back(vesk_test::ReadFileBytes(path + ".yuv"));
    return decoded;
}

}  // namespace longg_test
