#include "avcdec.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <sstream>

#include "api/output_formats.h"
#include "syntax/bit_reader.h"
#include "cpu/cpu.h"

namespace {

bool ParseNumber(const std::string& text, int64_t* value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [next, error] = std::from_chars(begin, end, *value);
    return error == std::errc() && next == end && !text.empty();
}

bool ParseUnsigned(const std::string& text, uint32_t* value) {
    int64_t number = 0;
    if (!ParseNumber(text, &number) || number < 0 || number > 0xFFFFFFFFll) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// "N:VALUE"
bool ParseAction(const std::string& text, AvcdecAction::Kind kind, AvcdecAction* action) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    action->kind = kind;
    return ParseUnsigned(text.substr(0, colon), &action->after_pictures) &&
           ParseNumber(text.substr(colon + 1), &action->value);
}

// What an error code of a decoding call means for the user.
const char* ErrorMeaning(uint32_t code) {
    switch (code) {
    case AVCU_ERR_NO_SPS:
        return "a slice names a sequence parameter set that had not come before it";
    case AVCU_ERR_NO_PPS:
        return "a slice names a picture parameter set that had not come before it";
    case AVCU_ERR_TIMEOUT:
        return "the decoder did not answer in time";
    case AVCU_ERR_SEI:
        return "an SEI message is malformed or not supported";
    case AVCU_ERR_STREAM:
        // A repeated slice is refused while its picture still decodes whole from the others, so this
        // message cannot say a picture went: the closing count of pictures lost does.
        return "a slice is damaged or repeated, predicts from a lost picture or uses a coding tool the decoder "
               "refuses (see README); it is not decoded";
    default:
        return "see the decoder's error codes";
    }
}

// Names of the AVCU_TOOL_* bits of refused slices.
std::string RefusedToolNames(uint32_t tools) {
    static const struct {
        uint32_t bit;
        const char* name;
    } kTools[] = {
        {AVCU_TOOL_WEIGHTED_PREDICTION, "weighted prediction"},
        // Slice data damaged into these macroblock types looks the same until the sub-macroblock
        // syntax, which the decoder does not read.
        {AVCU_TOOL_INTER_8X8, "8x8 inter partitions (P_8x8 or B_8x8 macroblocks, or slice data damaged into them)"},
        {AVCU_TOOL_MBAFF_INTER, "P or B slices in MBAFF frames"},
        {AVCU_TOOL_CAVLC_INTER, "CAVLC in P or B slices"},
        // A picture order count of type 0 in frames orders B pictures within a range only.
        {AVCU_TOOL_B_WITHOUT_TIMING,
         "B pictures without picture timing SEI that their picture order count does not order (it is not "
         "type 0 in a sequence of frames, or is outside the range the decoder follows)"},
        {AVCU_TOOL_B_WITHOUT_DELAYS,
         "B pictures whose picture timing SEI has no output delays (the sequence has no HRD parameters) in a "
         "sequence that allows fields, where the picture order count does not order them"},
        {AVCU_TOOL_TEMPORAL_DIRECT, "temporal direct prediction"},
        {AVCU_TOOL_LOSSLESS, "lossless coding (transform bypass)"},
    };
    std::string names;
    for (const auto& tool : kTools) {
        if ((tools & tool.bit) == 0) continue;
        if (!names.empty()) names += ", ";
        names += tool.name;
    }
    return names;
}

// Why the decoder would not open for the stream's facts, for the user.
std::string OpenRefusal(const AvcuStreamInfo& info, uint32_t code) {
    if (code == AVCU_ERR_OUTPUT_FORMAT) {
        if (info.chroma_format_idc == 0) return "the stream is monochrome (4:0:0), which the decoder does not decode";
        if (info.chroma_format_idc == 3) return "the stream is 4:4:4, which the decoder does not decode";
        if (info.chroma_format_idc == 1 || info.chroma_format_idc == 2) {
            const uint64_t mbs = (static_cast<uint64_t>(info.pic_width_in_mbs_minus1) + 1) *
                                 (static_cast<uint64_t>(info.pic_height_in_map_units_minus1) + 1) *
                                 (info.frame_mbs_only_flag ? 1 : 2);
            std::ostringstream text;
            if (mbs > 32767) {
                text << "pictures of " << info.width << "x" << info.height << " are larger than the decoder takes";
            } else {
                text << "the output format does not take " << 8 + info.bit_depth_luma_minus8 << "-bit "
                     << (info.chroma_format_idc == 1 ? "4:2:0" : "4:2:2") << " pictures";
            }
            return text.str();
        }
    }
    return "see the decoder's error codes";
}

uint32_t FourccOf(const std::string& format) {
    if (format == "yv12") return AVCU_FOURCC_YV12;
    if (format == "uyvy") return AVCU_FOURCC_UYVY;
    if (format == "v210") return AVCU_FOURCC_V210;
    return 0;
}

// The input block and the output picture are a megabyte or more, written whole from the start: on
// 2 MiB pages, where the system gives them, rather than a first-write fault per 4 KiB page (tens of
// microseconds each on virtual machines, some thousand per run at 1080 lines).
template <typename T>
struct LargePageAllocator {
    using value_type = T;
    static constexpr size_t kLargeBytes = size_t{1} << 20;
    LargePageAllocator() = default;
    template <typename U>
    explicit LargePageAllocator(const LargePageAllocator<U>&) {}
    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        void* p = bytes >= kLargeBytes ? cpu_large_zalloc(bytes) : std::malloc(bytes);
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes >= kLargeBytes) {
            cpu_large_free(p, bytes);
        } else {
            std::free(p);
        }
    }
    friend bool operator==(const LargePageAllocator&, const LargePageAllocator&) { return true; }
};
using ByteBuffer = std::vector<uint8_t, LargePageAllocator<uint8_t>>;

// Writes one picture of the planar forms as ffmpeg's rawvideo layouts: rows of exactly the plane's
// width, planes one after another.
void WriteRawvideo(std::ostream& output, const ByteBuffer& picture, bool eight_bit,
                   const uint32_t width[3], const uint32_t height[3]) {
    if (!eight_bit) {
        output.write(reinterpret_cast<const char*>(picture.data()),
                     static_cast<std::streamsize>(2 * (static_cast<uint64_t>(width[0]) * height[0] +
                                                       static_cast<uint64_t>(width[1]) * height[1] +
                                                       static_cast<uint64_t>(width[2]) * height[2])));
        return;
    }
    const uint8_t* row = picture.data();
    for (int p = 0; p < 3; ++p) {
        const uint32_t stride = (width[p] + 15) & ~15u;
        if (stride == width[p]) {
            // Rows without padding: the plane in one write, which bypasses the stream's buffer.
            const uint64_t bytes = static_cast<uint64_t>(stride) * height[p];
            output.write(reinterpret_cast<const char*>(row), static_cast<std::streamsize>(bytes));
            row += bytes;
            continue;
        }
        for (uint32_t y = 0; y < height[p]; ++y) {
            output.write(reinterpret_cast<const char*>(row), width[p]);
            row += stride;
        }
    }
}

// How far a buffer of whole NAL units may reach to hold one unit: past what the decoder takes.
constexpr size_t kAvcdecLargestUnitBytes = size_t{16} << 20;

// Where a buffer of whole NAL units that holds block[0, size) of the `filled` bytes read must end:
// at the start code of the last unit that begins in it (a start code right at `size` ends the
// buffer there), a zero byte before it going with it; 0 when no unit begins after the first byte.
size_t LastUnitStart(const uint8_t* block, size_t size, size_t filled) {
    if (filled < 3) return 0;
    for (size_t i = std::min(size, filled - 3); i > 0; --i) {
        if (block[i] != 0 || block[i + 1] != 0 || block[i + 2] != 1) continue;
        return block[i - 1] == 0 ? i - 1 : i;
    }
    return 0;
}

}  // namespace

AvcdecApi DefaultAvcdecApi() {
    return AvcdecApi{avcuGetStreamInfo, avcuOpenDecoder,  avcuDecodeStream, avcuSeekStream,
                     avcuResetDecoder,  avcuCloseDecoder, avcuGetErrorCode, avcuGetRefusedTools,
                     avcuGetLostPictures, avcuGetOutputField, avcuGetOversizedUnits, avcuGetLeadingPicturesLost,
                     avcuGetDamagedTimingPictures};
}

std::string AvcdecUsage() {
    return "usage: avcdec [options] INPUT OUTPUT\n"
           "  -t, --threads N         worker threads (0: one per processor; default 0)\n"
           "  -f, --format F          yuv (rawvideo yuv420p/yuv422p, 10-bit as ...p10le; default),\n"
           "                          planar (the decoder's own planar forms), yv12, uyvy, v210\n"
           "  --whole-nal-units       hand over whole NAL units: each buffer ends before the last unit\n"
           "                          that begins in it (--split sizes are then the most a buffer\n"
           "                          holds, unless one unit is longer)\n"
           "  --decode-order          output in decoding order\n"
           "  --field-output          fields of field-coded frames as separate pictures, each written\n"
           "                          with half the rows (W x H/2 planes, top or bottom field in\n"
           "                          output order); pictures coded as frames stay W x H\n"
           "  --skip-b                neither decode nor output B pictures\n"
           "  --no-deblocking         leave the deblocking filter off\n"
           "  --timeout MS            bound of each decoder wait (default 5000)\n"
           "  --split N[,N...]        hand the input over in buffers of these sizes, in turn\n"
           "  --seek-after N:COUNT    after N pictures, move the output position by COUNT pictures\n"
           "  --reset-after N:OFFSET  after N pictures, reset and continue from input byte OFFSET\n"
           "  -v, --verbose           report every call\n";
}

bool ParseAvcdecArguments(const std::vector<std::string>& arguments, AvcdecOptions* options, std::string* error) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= arguments.size()) {
                *error = "missing value after " + argument;
                return false;
            }
            *out = arguments[++i];
            return true;
        };
        std::string text;
        if (argument == "-t" || argument == "--threads") {
            if (!value(&text)) return false;
            if (!ParseUnsigned(text, &options->threads) || options->threads > 255) {
                *error = "bad thread count: " + text;
                return false;
            }
        } else if (argument == "-f" || argument == "--format") {
            if (!value(&text)) return false;
            if (text != "yuv" && text != "planar" && text != "yv12" && text != "uyvy" && text != "v210") {
                *error = "unknown format: " + text;
                return false;
            }
            options->format = text;
        } else if (argument == "--whole-nal-units") {
            options->flags |= AVCU_FLAG_WHOLE_NAL_UNITS;
        } else if (argument == "--decode-order") {
            options->flags |= AVCU_FLAG_DECODE_ORDER_OUTPUT;
        } else if (argument == "--field-output") {
            options->flags |= AVCU_FLAG_FIELD_OUTPUT;
        } else if (argument == "--skip-b") {
            options->flags |= AVCU_FLAG_SKIP_B_SLICES;
        } else if (argument == "--no-deblocking") {
            options->flags |= AVCU_FLAG_NO_DEBLOCKING;
        } else if (argument == "--timeout") {
            if (!value(&text)) return false;
            if (!ParseUnsigned(text, &options->timeout_ms)) {
                *error = "bad time-out: " + text;
                return false;
            }
        } else if (argument == "--split") {
            if (!value(&text)) return false;
            options->split.clear();
            size_t start = 0;
            while (start <= text.size()) {
                const size_t comma = std::min(text.find(',', start), text.size());
                uint32_t size = 0;
                if (!ParseUnsigned(text.substr(start, comma - start), &size) || size == 0) {
                    *error = "bad buffer sizes: " + text;
                    return false;
                }
                options->split.push_back(size);
                start = comma + 1;
            }
        } else if (argument == "--seek-after" || argument == "--reset-after") {
            if (!value(&text)) return false;
            AvcdecAction action;
            const auto kind = argument == "--seek-after" ? AvcdecAction::kSeek : AvcdecAction::kReset;
            if (!ParseAction(text, kind, &action) || (kind == AvcdecAction::kReset && action.value < 0) ||
                (kind == AvcdecAction::kSeek && (action.value < INT32_MIN || action.value > INT32_MAX))) {
                *error = "bad action: " + text;
                return false;
            }
            options->actions.push_back(action);
        } else if (argument == "-v" || argument == "--verbose") {
            options->verbose = true;
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            *error = "unknown option: " + argument;
            return false;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) {
        *error = "expected INPUT and OUTPUT";
        return false;
    }
    options->input = positional[0];
    options->output = positional[1];
    std::stable_sort(options->actions.begin(), options->actions.end(),
                     [](const AvcdecAction& a, const AvcdecAction& b) { return a.after_pictures < b.after_pictures; });
    return true;
}

bool AvcdecMemoryInput::Read(uint64_t offset, uint8_t* data, size_t size, size_t* got) {
    *got = 0;
    if (offset >= bytes_.size()) return true;
    *got = static_cast<size_t>(std::min<uint64_t>(size, bytes_.size() - offset));
    std::memcpy(data, bytes_.data() + offset, *got);
    return true;
}

namespace {

// Offset of the first NAL unit that is a sequence parameter set (its start code's first zero), read
// block by block; false when there is none.
bool FindFirstSps(AvcdecInput& input, ByteBuffer& block, uint64_t* found) {
    uint64_t offset = 0;
    // Three bytes of the block before stay in front, so a start code across blocks is seen.
    size_t kept = 0;
    for (;;) {
        size_t got = 0;
        if (!input.Read(offset, block.data() + kept, block.size() - kept, &got)) return false;
        const size_t filled = kept + got;
        for (size_t i = 0; i + 3 < filled; ++i) {
            if (block[i] == 0 && block[i + 1] == 0 && block[i + 2] == 1 && (block[i + 3] & 0x1F) == 7) {
                const uint64_t at = offset - kept + i;
                *found = at > 0 && i > 0 && block[i - 1] == 0 ? at - 1 : at;
                return true;
            }
        }
        if (got == 0) return false;
        offset += got;
        kept = std::min<size_t>(filled, 3);
        std::memmove(block.data(), block.data() + filled - kept, kept);
    }
}

}  // namespace

int RunAvcdec(const AvcdecOptions& options, const std::vector<uint8_t>& input, std::ostream& output,
              std::ostream& log, const AvcdecApi& api) {
    AvcdecMemoryInput memory(input);
    return RunAvcdec(options, memory, output, log, api);
}

int RunAvcdec(const AvcdecOptions& options, AvcdecInput& input, std::ostream& output, std::ostream& log,
              const AvcdecApi& api) {
    size_t block_bytes = kAvcdecBlockBytes;
    for (const uint32_t size : options.split) block_bytes = std::max<size_t>(block_bytes, size);
    ByteBuffer block(block_bytes);
    uint64_t start = 0;
    size_t first_size = 0;
    AvcuStreamInfo info;
    uint32_t result = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!input.Read(start, block.data(), block.size(), &first_size)) {
            log << "avcdec: cannot read the input\n";
            return 2;
        }
        AvcuStreamBuffer first{nullptr, block.data(), static_cast<uint32_t>(first_size), 0, 0};
        result = api.get_stream_info(&first, &info);
        // A stream that does not begin with a sequence parameter set (its start was lost or cut
        // off) starts at the first one; what came before cannot be decoded.
        if (result == 0 || attempt == 1 || !FindFirstSps(input, block, &start) || start == 0) break;
    }
    if (result != 0) {
        log << "avcdec: no sequence parameter set in the stream (code " << result << ")\n";
        return 2;
    }
    if (start != 0) {
        log << "avcdec: the stream does not begin with a sequence parameter set (the first is at byte " << start
            << "); the pictures before it are lost\n";
    }
    info.thread_count = static_cast<uint8_t>(options.threads);
    info.output_fourcc = FourccOf(options.format);
    info.flags = options.flags;
    info.timeout_ms = options.timeout_ms;
    AvcuDecoder* decoder = nullptr;
    result = api.open(&info, &decoder);
    if (result != 0) {
        log << "avcdec: cannot open a decoder for this stream and format (code " << result << "): "
            << OpenRefusal(info, result) << "\n";
        return 2;
    }

    uint32_t width[3];
    uint32_t height[3];
    OutputPlaneSizes(info.output_fourcc, info.chroma_format_idc, info.width, info.height, width, height);
    const bool eight_bit = info.bit_depth_luma_minus8 == 0;
    ByteBuffer picture_bytes(
        static_cast<size_t>(OutputPictureBytes(info.output_fourcc, info.bit_depth_luma_minus8, width, height)) + 16);
    const uint32_t field_height[3] = {height[0] / 2, height[1] / 2, height[2] / 2};
    const size_t field_bytes =
        static_cast<size_t>(OutputPictureBytes(info.output_fourcc, info.bit_depth_luma_minus8, width, field_height));
    AvcuUserData user_data;
    AvcuPicture picture{picture_bytes.data(), &user_data, 0};

    // The input from `position` on: block[0, carried) is read already, block[0, handed) is the buffer
    // last handed over.
    // From the start even so: the decoder counts the pictures before the first parameter sets lost.
    uint64_t position = 0;
    size_t carried = 0;
    size_t handed = 0;
    block.resize(block_bytes + 1);
    size_t split_index = 0;
    bool have_buffer = false;
    bool end_sent = false;
    bool input_ended = false;  // nothing follows block[0, carried)
    bool read_failed = false;
    const bool whole_units = (options.flags & AVCU_FLAG_WHOLE_NAL_UNITS) != 0;
    AvcuStreamBuffer pending{decoder, nullptr, 0, 0, 0};
    uint64_t buffers = 0;
    // Reads on until block[0, bytes) is filled or the input ends.
    auto fill = [&](size_t bytes) {
        if (block.size() < bytes) block.resize(bytes);
        while (carried < bytes && !input_ended) {
            size_t got = 0;
            if (!input.Read(position + carried, block.data() + carried, bytes - carried, &got)) read_failed = true;
            carried += got;
            if (got == 0 || read_failed) input_ended = true;
        }
    };
    // Called only once the decoder has taken all of the previous buffer (it copies what it keeps),
    // so the block is refilled in place.
    auto prepare = [&]() {
        std::memmove(block.data(), block.data() + handed, carried - handed);
        carried -= handed;
        position += handed;
        handed = 0;
        size_t wanted = block_bytes;
        if (!options.split.empty()) wanted = options.split[split_index++ % options.split.size()];
        // A byte past the buffer tells whether it reaches the end: that one carries the end of the
        // stream, as a unit cut off there ends with it.
        fill(wanted);
        fill(wanted + 1);
        size_t size = std::min(carried, wanted);
        if (whole_units && carried > size) {
            // The decoder is told that the buffer ends at the end of a unit: it ends before the last
            // unit that begins in it, and reaches on to the end of a unit longer than the buffer.
            size_t cut = LastUnitStart(block.data(), size, carried);
            while (cut == 0 && !input_ended && block.size() < kAvcdecLargestUnitBytes) {
                fill(std::min(2 * block.size(), kAvcdecLargestUnitBytes));
                cut = LastUnitStart(block.data(), carried, carried);
            }
            // Without a start code to cut at, the rest of the input is one unit (or one longer than
            // the decoder takes, which it refuses).
            size = cut != 0 ? cut : input_ended ? carried : size;
        }
        if (size != 0) {
            handed = size;
            pending = AvcuStreamBuffer{decoder, block.data(), static_cast<uint32_t>(size), 0, ++buffers};
            pending.end_of_stream = input_ended && size == carried ? 1 : 0;
            have_buffer = true;
        } else if (!end_sent) {
            pending = AvcuStreamBuffer{decoder, nullptr, 0, 1, ++buffers};
            have_buffer = true;
        }
    };
    prepare();

    uint32_t written = 0;
    size_t next_action = 0;
    int exit_code = 0;
    constexpr uint32_t kMaxIdleCalls = 64;
    uint32_t idle_calls = 0;
    uint64_t units_handed = 0;  // the most NAL units the buffers handed over can hold
    uint64_t error_answers = 0;
    uint32_t reported_tools = 0;
    uint32_t reported_oversized = 0;
    uint64_t lost_before_resets = 0;
    uint64_t leading_before_resets = 0;
    uint64_t damaged_before_resets = 0;
    for (;;) {
        AvcuStreamBuffer call{decoder, nullptr, 0, 0, 0};
        if (have_buffer) call = pending;
        const uint32_t word = api.decode(&call, &picture);
        if (options.verbose) log << "decode: buffer " << call.size << " bytes, result 0x" << std::hex << word << std::dec << "\n";
        // A picture the decoder cannot decode costs that picture: the ones around it are still
        // written, and the exit code says that something was lost. A wait that timed out, or calls
        // that bring neither a picture nor take input nor end nor report an error (a decoder that
        // refuses the stream), end the run. An error comes once per unit that fails, so a run of
        // them is a damaged stream being worked through, however many workers report it; more
        // errors than the units handed over could hold are a decoder that only repeats its refusal.
        const bool input_taken = have_buffer && !(word & avcuMsgBufferRefused);
        if (input_taken) units_handed += call.size / 4 + 1;
        bool progress = input_taken || (word & (avcuMsgPictureReady | avcuMsgEndOfStream)) != 0;
        if (!progress && (word & avcuMsgError) && error_answers < units_handed) {
            ++error_answers;
            progress = true;
        }
        idle_calls = progress ? 0 : idle_calls + 1;
        if (word & avcuMsgError) {
            const uint32_t code = api.error_code(decoder);
            // A refusal for coding tools names the tools, each once.
            const uint32_t tools = api.refused_tools != nullptr ? api.refused_tools(decoder) & ~reported_tools : 0;
            reported_tools |= tools;
            uint64_t unit_bytes = 0;
            const uint32_t oversized = api.oversized_units != nullptr ? api.oversized_units(decoder, &unit_bytes) : 0;
            if (code == AVCU_ERR_STREAM && oversized > reported_oversized) {
                reported_oversized = oversized;
                log << "avcdec: decoding failed (code " << code << "): a NAL unit of " << unit_bytes
                    << " bytes is longer than the decoder's payload buffer of " << kAvcuNalPayloadBytes
                    << " bytes; it is not decoded\n";
            } else if (code == AVCU_ERR_STREAM && tools != 0) {
                log << "avcdec: decoding failed (code " << code << "): the stream uses " << RefusedToolNames(tools)
                    << ", which the decoder does not decode; pictures that use it are left out\n";
            } else {
                log << "avcdec: decoding failed (code " << code << "): " << ErrorMeaning(code) << "\n";
            }
            exit_code = 1;
        }
        if (word & avcuMsgLockFailed) {
            log << "avcdec: the decoder did not answer in time\n";
            exit_code = 1;
            break;
        }
        if (idle_calls >= kMaxIdleCalls) {
            log << "avcdec: the decoder makes no progress\n";
            exit_code = 1;
            break;
        }
        if (input_taken) {
            have_buffer = false;
            if (call.end_of_stream) end_sent = true;
        }
        if (word & avcuMsgPictureReady) {
            // A field has half the rows of every plane.
            const bool field = api.output_field != nullptr && api.output_field(decoder) != 0;
            const uint32_t* rows = field ? field_height : height;
            if (options.format == "yuv") {
                WriteRawvideo(output, picture_bytes, eight_bit, width, rows);
            } else {
                output.write(reinterpret_cast<const char*>(picture_bytes.data()),
                             static_cast<std::streamsize>(field ? field_bytes : picture_bytes.size() - 16));
            }
            ++written;
            if (options.verbose) log << "picture " << written << " from buffer " << picture.user_value << "\n";
            while (next_action < options.actions.size() && options.actions[next_action].after_pictures <= written) {
                const AvcdecAction& action = options.actions[next_action++];
                if (action.kind == AvcdecAction::kSeek) {
                    const uint32_t seek = api.seek(decoder, static_cast<int32_t>(action.value));
                    log << "seek " << action.value << ": " << seek << "\n";
                } else {
                    // The count starts again at the reset.
                    lost_before_resets += api.lost_pictures != nullptr ? api.lost_pictures(decoder) : 0;
                    leading_before_resets += api.leading_lost != nullptr ? api.leading_lost(decoder) : 0;
                    damaged_before_resets += api.damaged_timing != nullptr ? api.damaged_timing(decoder) : 0;
                    const uint32_t reset = api.reset(decoder);
                    reported_oversized = 0;  // counted again from the reset
                    log << "reset to byte " << action.value << ": " << reset << "\n";
                    position = static_cast<uint64_t>(action.value);
                    carried = 0;
                    handed = 0;
                    input_ended = false;
                    end_sent = false;
                    have_buffer = false;
                    prepare();
                }
            }
        }
        if (word & avcuMsgEndOfStream) break;
        if ((word & avcuMsgEmptyStreamBuffer) && !have_buffer) prepare();
    }
    if (read_failed) {
        log << "avcdec: reading the input failed\n";
        exit_code = 1;
    }
    const uint64_t lost = lost_before_resets + (api.lost_pictures != nullptr ? api.lost_pictures(decoder) : 0);
    const uint64_t leading = leading_before_resets + (api.leading_lost != nullptr ? api.leading_lost(decoder) : 0);
    const uint64_t damaged = damaged_before_resets + (api.damaged_timing != nullptr ? api.damaged_timing(decoder) : 0);
    log << "avcdec: " << written << " pictures\n";
    if (damaged != 0) {
        log << "avcdec: the picture timing of " << damaged
            << " pictures disagrees with their picture order counts or is missing: shown in picture order count "
               "order, without repeats\n";
    }
    if (leading != 0) {
        log << "avcdec: decoding began at an I picture that is not an IDR picture: " << leading
            << " of its leading pictures (shown before it, predicted from pictures before it) are not written and are "
               "counted lost\n";
    }
    if (lost != 0) log << "avcdec: " << lost << " pictures lost\n";
    if (lost != 0 || start != 0) exit_code = 1;
    api.close(decoder);
    return exit_code;
}
