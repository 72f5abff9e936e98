// P and B slices end to end against ffmpeg, through the public API driven by the avcdec tool's loop.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "api/decoder_context.h"
#include "avcdec.h"
#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

// Shared with the refusal tests, which look for this prefix to tell a stream our decoder refused
// from one that decoded to different pictures.
constexpr const char* kOurDecodeFailed = "our decode failed: ";

// Our decode equals ffmpeg's (with the loop filter on, or off on both sides).
::testing::AssertionResult InterMatchesFfmpeg(const std::string& path, bool deblock, uint32_t threads) {
    const std::vector<uint8_t> stream = vesk_test::ReadFileBytes(path);
    // The buffer points into stream's storage, so the vector must stay alive and unchanged while
    // it is used.
    AvcuStreamBuffer first{nullptr, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    AvcuStreamInfo info{};
    if (avcuGetStreamInfo(&first, &info) != 0) return ::testing::AssertionFailure() << "no SPS in " << path;
    // The stream's own header describes our output. The same format is then handed to the ffmpeg
    // decode, so both sides are laid out alike before they are compared.
    avc_e2e::RawVideo ours;
    ours.width = info.width;
    ours.height = info.height;
    ours.chroma_format_idc = info.chroma_format_idc;
    // The field holds the depth less 8, so 2 means 10-bit samples.
    ours.bit_depth = 8u + info.bit_depth_luma_minus8;
    AvcdecOptions tool;
    tool.threads = threads;
    // Bounds the waiting, in milliseconds, so that a stalled decode ends as a failure and does not
    // block the test run.
    tool.timeout_ms = 20000;
    // Has to agree with the !deblock given to ffmpeg below. With the filter off on one side only,
    // the pictures would differ even if the reconstruction were right.
    tool.flags = deblock ? 0u : AVCU_FLAG_NO_DEBLOCKING;
    const AvcdecApi api = DefaultAvcdecApi();
    std::ostringstream pictures;
    std::ostringstream messages;
    const int code = RunAvcdec(tool, stream, pictures, messages, api);
    const std::string bytes = pictures.str();
    ours.bytes.assign(bytes.begin(), bytes.end());
    // Checked before ffmpeg runs, so a refusal by our decoder is returned with the tool's own
    // messages, which the refusal tests search.
    if (code != 0) {
        return ::testing::AssertionFailure() << kOurDecodeFailed << messages.str();
    }
    avc_e2e::RawVideo reference;
    std::string log;
    if (!avc_e2e::DecodeWithFfmpeg(path, ours, !deblock, &reference, &log)) {
        return ::testing::AssertionFailure() << "ffmpeg failed: " << log;
    }
    // Without this check, two empty results would have equal frame counts and nothing to compare,
    // and so could pass.
    if (reference.Frames() == 0) return ::testing::AssertionFailure() << "no frames from ffmpeg";
    if (ours.Frames() != reference.Frames()) {
        return ::testing::AssertionFailure() << "frames: ours " << ours.Frames() << ", ffmpeg " << reference.Frames();
    }
    // An empty string means the videos are equal; otherwise it describes the difference and
    // becomes the failure message.
    const std::string difference = avc_e2e::CompareRawVideo(ours, reference);
    if (!difference.empty()) return ::testing::AssertionFailure() << difference;
    return ::testing::AssertionSuccess();
}

// One encode and how to compare it. The first fields go to MakeStream by position, so their order
// matters in the entries below.
struct InterStream {
    const char* name;
    const char* size;
    int frames;
    const char* pix_fmt;
    const char* source;
    const char* options;
    bool deblock;       // compare with the loop filter on (else off on both sides)
    uint32_t threads;
    // The default lets entries without a filter stop after the thread count.
    const char* filters = "";  // after the source
};

// Turns off weighted prediction, temporal direct and inter 8x8 partitions, which the decoder
// refuses, so the streams below use only supported tools. The space at the end is needed because
// an entry's options are appended directly.
constexpr const char* kBase = "--aud --nal-hrd vbr --pic-struct --vbv-maxrate 4000 --vbv-bufsize 4000 --weightp 0 --no-weightb --direct spatial --partitions i4x4,i8x8 ";

class InterEndToEnd : public ::testing::TestWithParam<InterStream> {};

// Encodes the parameter's stream with x264 in a scratch directory, then compares the two decodes
// of that file.
TEST_P(InterEndToEnd, MatchesFfmpeg) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const InterStream& s = GetParam();
    const std::string dir = vesk_test::ScratchDir();
    std::string log;
    const std::string path =
        avc_e2e::MakeStream(dir, {s.name, s.size, s.frames, s.pix_fmt, s.source, std::string(kBase) + s.options, s.filters},
                            &log);
    // Stops here if the encode failed, with the encoder's log, since there would be nothing to
    // decode.
    ASSERT_FALSE(path.empty()) << log;
    EXPECT_TRUE(InterMatchesFfmpeg(path, s.deblock, s.threads));
}

// The entries vary slice types, reference counts, chroma format, bit depth, slices per picture and
// thread count. Entry names become test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, InterEndToEnd,
    ::testing::Values(
        InterStream{"p420", "96x64", 5, "yuv420p", "testsrc2", "--keyint 30 --bframes 0 --ref 1 --no-deblock", false, 1},
        InterStream{"p420ref3", "96x64", 6, "yuv420p", "mandelbrot", "--keyint 30 --bframes 0 --ref 3", true, 1},
        InterStream{"b420", "96x64", 7, "yuv420p", "testsrc2", "--keyint 30 --bframes 2 --b-pyramid none --ref 2 --no-deblock",
                    false, 1},
        InterStream{"b420pyr", "96x64", 9, "yuv420p", "life=seed=7:mold=10",
                    "--keyint 30 --bframes 3 --b-pyramid normal --ref 3", true, 2},
        InterStream{"slices", "128x96", 6, "yuv420p", "testsrc2",
                    "--keyint 30 --bframes 1 --ref 2 --slices 4 --constrained-intra", true, 4},
        InterStream{"fake_interlaced", "96x64", 6, "yuv420p", "testsrc2", "--keyint 30 --bframes 2 --fake-interlaced",
                    true, 1},
        InterStream{"b420_10bit", "96x64", 7, "yuv420p10le", "testsrc2",
                    "--profile high10 --input-depth 10 --output-depth 10 --keyint 30 --bframes 2 --ref 2", true, 1},
        InterStream{"p422", "96x64", 5, "yuv422p10le", "testsrc2",
                    "--profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 "
                    "--keyint 30 --bframes 0 --ref 2 --no-deblock", false, 1},
        InterStream{"b422", "96x64", 7, "yuv422p10le", "mandelbrot",
                    "--profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 "
                    "--keyint 30 --bframes 2 --b-pyramid normal --ref 2", true, 2},
        // Pictures of one slice are reconstructed while their references still are, row by row:
        // content scrolling up and down makes vectors reach rows far below and above.
        InterStream{"rows1080", "1920x1080", 6, "yuv420p", "testsrc2",
                    "--keyint 30 --bframes 2 --b-pyramid normal --ref 3 --me umh --merange 64", true, 8,
                    "scroll=vertical=0.04"},
        InterStream{"rows422", "640x480", 6, "yuv422p10le", "mandelbrot",
                    "--profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 "
                    "--keyint 30 --bframes 1 --ref 2 --me umh --merange 48", true, 4, "scroll=vertical=-0.05"}),
    [](const ::testing::TestParamInfo<InterStream>& info) { return std::string(info.param.name); });

// Tools the decoder leaves out (weighted prediction, temporal direct, 8x8 partitions, CAVLC and
// MBAFF inter slices): the stream is refused with an error that names the tool, or, where the
// encoder happened not to use the tool, decodes exactly; never wrong pictures reported as success,
// never a hang.
TEST(InterRefusals, LeftOutToolsAreRefusedByNameOrExact) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::string dir = vesk_test::ScratchDir();
    struct Variant {
        const char* name;
        const char* options;
        const char* tool;  // as the refusal names it
        bool always;       // the tool is in every P or B slice header, so the stream must be refused
    };
    // Each variant turns on one refused tool and avoids the others, so the name in the error can
    // only be that of the tool meant.
    const Variant variants[] = {
        {"weightp", "--bframes 0 --weightp 2 --partitions i4x4,i8x8 --direct spatial", "weighted prediction", true},
        {"weightb", "--bframes 2 --weightp 0 --weightb --partitions i4x4,i8x8 --direct spatial", "weighted prediction",
         true},
        {"temporal", "--bframes 2 --weightp 0 --no-weightb --partitions i4x4,i8x8 --direct temporal",
         "temporal direct prediction", true},
        {"p8x8", "--bframes 2 --weightp 0 --no-weightb --partitions p8x8,b8x8,i4x4,i8x8 --direct spatial",
         "8x8 inter partitions", false},
        {"cavlc", "--bframes 0 --weightp 0 --no-cabac --partitions i4x4,i8x8", "CAVLC in P or B slices", true},
        {"mbaff", "--bframes 0 --weightp 0 --interlaced --partitions i4x4,i8x8", "P or B slices in MBAFF frames", true},
    };
    // Counts refusals, so the test cannot pass with every variant merely decoding.
    int refused = 0;
    for (const Variant& v : variants) {
        std::string log;
        const std::string path = avc_e2e::MakeStream(
            dir, {v.name, "96x64", 8, "yuv420p", "mandelbrot",
                  std::string("--aud --nal-hrd vbr --pic-struct --vbv-maxrate 4000 --vbv-bufsize 4000 --keyint 30 ") +
                      v.options},
            &log);
        ASSERT_FALSE(path.empty()) << log;
        // Success means that the pictures equal ffmpeg's exactly; this is what a variant with
        // always unset may do in place of being refused.
        const ::testing::AssertionResult result = InterMatchesFfmpeg(path, true, 2);
        const std::string message = result.message();
        // Fails only if a stream that must be refused decoded successfully.
        EXPECT_TRUE(!result || !v.always) << v.name << " must be refused";
        if (!result) {
            // rfind from position 0 finds the text only at the very start, so this is a prefix
            // test. A failure with another beginning, such as a picture mismatch, is not a refusal
            // and fails here.
            EXPECT_EQ(message.rfind(kOurDecodeFailed, 0), 0u) << v.name << ": " << message;
            EXPECT_NE(message.find(std::string("the stream uses ") + v.tool), std::string::npos) << v.name << ": " << message;
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

// Lossless pictures are refused by name; 4:4:4 and monochrome streams at open, naming the format.
TEST(InterRefusals, LosslessAndChromaFormatsAreNamed) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    // exit_code separates the two kinds of refusal: 1 for the lossless stream, which fails during
    // decoding, and 2 for the chroma formats, which are turned down at open.
    struct Case {
        const char* name;
        const char* pix_fmt;
        const char* options;
        int exit_code;
        const char* message;
    };
    const Case cases[] = {
        {"lossless", "yuv420p", "--qp 0 --bframes 0", 1, "the stream uses lossless coding"},
        {"chroma444", "yuv444p", "--input-csp i444 --output-csp i444 --bframes 0", 2, "the stream is 4:4:4"},
        {"mono", "gray", "--input-csp i400 --output-csp i400 --bframes 0", 2, "monochrome (4:0:0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        const std::string path = avc_e2e::MakeStream(dir, {c.name, "96x64", 3, c.pix_fmt, "testsrc2", c.options}, &log);
        ASSERT_FALSE(path.empty()) << log;
        AvcdecOptions tool;
        tool.threads = 2;
        std::ostringstream pictures;
        std::ostringstream messages;
        // Calls the tool directly and not through InterMatchesFfmpeg, because the exact exit code
        // and the picture output are checked here.
        EXPECT_EQ(RunAvcdec(tool, vesk_test::ReadFileBytes(path), pictures, messages, DefaultAvcdecApi()), c.exit_code)
            << messages.str();
        EXPECT_NE(messages.str().find(c.message), std::string::npos) << messages.str();
        EXPECT_TRUE(pictures.str().empty()) << "no picture of a refused stream is written";
    }
}

}  // namespace
