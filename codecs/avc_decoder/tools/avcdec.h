// avcdec: decodes an Annex B stream through the decoder API and writes the pictures in output order.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "avcu/avcu_decoder.h"

struct AvcdecAction {
    enum Kind { kSeek, kReset };
    uint32_t after_pictures = 0;  // run once this many pictures have been written
    Kind kind = kSeek;
    int64_t value = 0;            // seek count, or the input offset to continue from after a reset
};

struct AvcdecOptions {
    std::string input;
    std::string output;
    uint32_t threads = 0;
    std::string format = "yuv";  // yuv (rawvideo planar layouts), planar, yv12, uyvy, v210
    uint32_t flags = 0;
    uint32_t timeout_ms = 5000;
    std::vector<uint32_t> split;  // buffer sizes, used in turn; empty: the whole input at once
    std::vector<AvcdecAction> actions;
    bool verbose = false;
};

// The decoder entry points the tool calls; tests substitute their own.
struct AvcdecApi {
    uint32_t (*get_stream_info)(const AvcuStreamBuffer*, AvcuStreamInfo*);
    uint32_t (*open)(const AvcuStreamInfo*, AvcuDecoder**);
    uint32_t (*decode)(AvcuStreamBuffer*, AvcuPicture*);
    uint32_t (*seek)(AvcuDecoder*, int32_t);
    uint32_t (*reset)(AvcuDecoder*);
    uint32_t (*close)(AvcuDecoder*);
    uint32_t (*error_code)(const AvcuDecoder*);
    uint32_t (*refused_tools)(const AvcuDecoder*);  // may be null: refusals are then not itemised
};

AvcdecApi DefaultAvcdecApi();

// Parses the command line (without the program name). False with a message on bad arguments.
bool ParseAvcdecArguments(const std::vector<std::string>& arguments, AvcdecOptions* options, std::string* error);

std::string AvcdecUsage();

// Decodes `input` and writes the pictures to `output`; messages go to `log`. Returns the exit code:
// 0 done, 1 the decoder reported an error, 2 the stream could not be opened.
int RunAvcdec(const AvcdecOptions& options, const std::vector<uint8_t>& input, std::ostream& output,
              std::ostream& log, const AvcdecApi& api);
