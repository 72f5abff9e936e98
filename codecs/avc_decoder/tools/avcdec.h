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
    uint32_t (*lost_pictures)(const AvcuDecoder*);  // may be null: losses are then not counted
    uint32_t (*output_field)(const AvcuDecoder*);   // may be null: every picture is then a frame
    uint32_t (*oversized_units)(const AvcuDecoder*, uint64_t*);  // may be null: such units are not named
    uint32_t (*leading_lost)(const AvcuDecoder*);  // may be null: leading pictures are then not named
    uint32_t (*damaged_timing)(const AvcuDecoder*);  // may be null: damaged timing is then not named
};

// Where avcdec reads its input: it asks for blocks at offsets, so a file is never held whole.
class AvcdecInput {
public:
    virtual ~AvcdecInput() = default;
    // Copies up to `size` bytes from `offset` into `data`; fewer only at the end of the input (0 past
    // it). False when the input cannot be read.
    virtual bool Read(uint64_t offset, uint8_t* data, size_t size, size_t* got) = 0;
};

// Bytes already in memory.
class AvcdecMemoryInput : public AvcdecInput {
public:
    explicit AvcdecMemoryInput(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool Read(uint64_t offset, uint8_t* data, size_t size, size_t* got) override;

private:
    const std::vector<uint8_t>& bytes_;
};

// Bytes held by avcdec at a time: the decoder copies what it takes, so one block is reused.
inline constexpr size_t kAvcdecBlockBytes = size_t{1} << 20;

AvcdecApi DefaultAvcdecApi();

// Parses the command line (without the program name). False with a message on bad arguments.
bool ParseAvcdecArguments(const std::vector<std::string>& arguments, AvcdecOptions* options, std::string* error);

std::string AvcdecUsage();

// Decodes `input` and writes the pictures to `output`; messages go to `log`. Decoding starts at the
// first sequence parameter set. Returns the exit code: 0 done, 1 the decoder reported an error or
// pictures were lost (bytes before the first sequence parameter set count as lost pictures), 2 the
// stream could not be opened.
int RunAvcdec(const AvcdecOptions& options, AvcdecInput& input, std::ostream& output, std::ostream& log,
              const AvcdecApi& api);
int RunAvcdec(const AvcdecOptions& options, const std::vector<uint8_t>& input, std::ostream& output,
              std::ostream& log, const AvcdecApi& api);
