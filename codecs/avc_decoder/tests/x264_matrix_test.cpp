// Streams of the outside encoder at the sizes users decode, bit for bit against ffmpeg, with every
// worker count and buffer size the tool offers: P-only with one to four references, B pyramids with
// four, open GOPs, four slices per picture, constant quantiser and rate factor, with and without
// delimiters and picture timing. Also the decoder's picture-store pool at a level that leaves little slack,
// every pulldown's repeats across IDR pictures, and what a picture it refuses costs.
#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>
#include <string>
#include <vector>

#include "avcu/avcu_decoder.h"
#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

using avc_e2e::DecodeOptions;
using avc_e2e::RawVideo;

constexpr const char* k422Ten = " --profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10";

struct Run {
    uint32_t threads;
    uint32_t buffer;  // 0: the whole file at once
};

struct MatrixStream {
    const char* name;
    const char* size;
    bool high422;  // 10-bit 4:2:2 (else 8-bit 4:2:0)
    int frames;
    const char* options;
    std::vector<Run> runs;  // how ours decodes it
    const char* source = "testsrc2";  // ffmpeg's lavfi source
};

// Every stream: CABAC, no weighted prediction, spatial direct (what the decoder decodes).
// Between them the rows use every worker count and every buffer size on both picture sizes, and
// repeat the threaded runs; each stream is short, as a decode at these sizes is what takes time.
const MatrixStream kStreams[] = {
    {"p720_ref1_qp_plain", "1280x720", false, 3, "--bframes 0 --ref 1 --qp 27", {{1, 0}, {4, 300}, {8, 0}}},
    {"p720_ref2_crf_aud", "1280x720", true, 3, "--bframes 0 --ref 2 --crf 24 --aud", {{2, 65536}, {8, 0}, {8, 0}}},
    {"p1080_ref3_crf_timing", "1920x1080", false, 4,
     "--bframes 0 --ref 3 --crf 24 --nal-hrd vbr --vbv-maxrate 20000 --vbv-bufsize 20000",
     {{1, 0}, {4, 65536}, {8, 300}}},
    {"p1080_ref4_qp_slices_plain", "1920x1080", true, 5, "--bframes 0 --ref 4 --qp 30 --slices 4", {{1, 0}, {2, 300}, {8, 0}}},
    {"b1080_pyramid_ref4_timing", "1920x1080", false, 9,
     "--bframes 3 --b-pyramid normal --ref 4 --crf 24 --nal-hrd vbr --vbv-maxrate 20000 --vbv-bufsize 20000",
     {{1, 0}, {8, 65536}, {4, 0}}},
    // Untimed, at a four-frame picture buffer: the first B pyramid fills every store one worker has.
    {"b1080_pyramid_ref4_untimed", "1920x1080", false, 10, "--bframes 3 --b-pyramid normal --ref 4", {{1, 0}}},
    // Open GOPs of B pyramids: a marked-unused reference waits for the output of the picture that marked
    // it, so these hold a store more than the picture buffer and the slack (one worker lost B pictures).
    {"b1080_open_gop_pyramid_ref3", "1918x1080", false, 20, "--bframes 3 --b-pyramid normal --ref 3 --open-gop --keyint 12",
     {{1, 0}, {2, 0}, {4, 65536}}},
    // A busy source, so that the encoder does use long runs of B pictures.
    {"b1080_open_gop_b16_ref4_timing", "1920x1080", false, 20,
     "--bframes 16 --b-pyramid normal --ref 4 --open-gop --keyint 12 --crf 24 --nal-hrd vbr --vbv-maxrate 20000 "
     "--vbv-bufsize 20000",
     {{1, 0}, {8, 0}}, "life=mold=10:ratio=0.3"},
    {"b720_pyramid_ref4_slices_aud", "1280x720", true, 9,
     "--bframes 3 --b-pyramid normal --ref 4 --crf 26 --slices 4 --aud --nal-hrd vbr --vbv-maxrate 8000 "
     "--vbv-bufsize 8000",
     {{1, 300}, {2, 300}, {8, 0}, {8, 0}}},
};

std::string Options(const MatrixStream& stream) {
    std::string options = std::string("--preset veryfast --partitions i4x4,i8x8 --weightp 0 --no-weightb --direct spatial --keyint 60 ") +
                          stream.options;
    if (stream.high422) options += k422Ten;
    return options;
}

std::string Describe(const Run& run) {
    std::ostringstream text;
    text << run.threads << " workers, " << (run.buffer == 0 ? std::string("whole file") : std::to_string(run.buffer) + "-byte buffers");
    return text.str();
}

// ffmpeg decodes each stream once; ours runs once per row of `runs`.
void ExpectEveryRunMatches(const std::string& path, const std::vector<Run>& runs) {
    const std::vector<uint8_t> stream = vesk_test::ReadFileBytes(path);
    ASSERT_FALSE(stream.empty()) << path;
    RawVideo reference;
    for (const Run& run : runs) {
        SCOPED_TRACE(Describe(run));
        DecodeOptions options;
        options.threads = run.threads;
        if (run.buffer != 0) options.split = {run.buffer};
        RawVideo ours;
        std::string log;
        EXPECT_TRUE(avc_e2e::DecodeWithAvcu(stream, options, &ours, &log)) << log;
        if (reference.bytes.empty()) {
            std::string ffmpeg_log;
            ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(path, ours, false, &reference, &ffmpeg_log)) << ffmpeg_log;
            ASSERT_GT(reference.Frames(), 0u);
        }
        const std::string difference = avc_e2e::CompareRawVideo(ours, reference);
        EXPECT_TRUE(difference.empty()) << difference;
    }
}

class X264Matrix : public ::testing::TestWithParam<MatrixStream> {};

TEST_P(X264Matrix, MatchesFfmpeg) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const MatrixStream& spec = GetParam();
    std::string log;
    const std::string path = avc_e2e::MakeStream(
        vesk_test::ScratchDir(),
        {spec.name, spec.size, spec.frames, spec.high422 ? "yuv422p10le" : "yuv420p", spec.source, Options(spec)}, &log);
    ASSERT_FALSE(path.empty()) << log;
    ExpectEveryRunMatches(path, spec.runs);
}

INSTANTIATE_TEST_SUITE_P(Streams, X264Matrix, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<MatrixStream>& info) { return std::string(info.param.name); });

// Level 1 at 176x144 leaves a picture buffer of four frames; with four references and the whole
// file in one buffer the parser runs far ahead of the output, so every store is taken and reuse is
// decided while references are still pending.
TEST(X264StorePool, FourReferencesAtASmallLevelMatchFfmpeg) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    struct Case {
        const char* name;
        const char* options;
    };
    const Case cases[] = {
        {"pool_p_ref4", "--bframes 0 --ref 4 --qp 28"},
        {"pool_b_ref4", "--bframes 3 --b-pyramid normal --ref 4 --crf 26 --nal-hrd vbr --vbv-maxrate 300 "
                        "--vbv-bufsize 300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        const std::string options = std::string("--preset veryfast --partitions i4x4,i8x8 --level 1 --weightp 0 --no-weightb --direct spatial "
                                                "--keyint 250 ") + c.options;
        const std::string path =
            avc_e2e::MakeStream(vesk_test::ScratchDir(), {c.name, "176x144", 60, "yuv420p", "testsrc2", options}, &log);
        ASSERT_FALSE(path.empty()) << log;
        ExpectEveryRunMatches(path, {{1, 0}, {2, 0}, {4, 0}, {8, 0}});
    }
}

// One value of ffprobe's per-frame `entry` for each picture, in output order.
std::vector<std::string> FrameEntries(const std::string& path, const std::string& entry, std::string* log) {
    const vesk_test::CommandResult result = vesk_test::Run("ffprobe -v error -select_streams v:0 -show_entries frame=" +
                                                           entry + " -of csv=p=0 " + vesk_test::ShellQuote(path));
    *log = result.output;
    std::vector<std::string> values;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) values.push_back(line);
    }
    return values;
}

// How often each of ffmpeg's pictures is shown, in output order: ffprobe's repeat_pict is 2 for a
// doubled frame, 4 for a tripled one, 1 for a frame shown over three fields (shown once).
std::vector<size_t> ShowCounts(const std::string& path, std::string* log) {
    std::vector<size_t> counts;
    for (const std::string& value : FrameEntries(path, "repeat_pict", log)) {
        const int repeat = std::stoi(value);
        counts.push_back(repeat == 2 ? 2 : (repeat == 4 ? 3 : 1));
    }
    return counts;
}

// Frame repeats by pulldown with HRD output delays take places of their own in output order, three
// for a frame over three fields, four doubled, six tripled, and an IDR picture every few frames
// follows them there (the removal delays of B pictures step unevenly, so its keys do not come from
// its predecessor's alone): every pulldown, at several IDR spacings, with and without B pictures,
// against ffmpeg's pictures each shown as often as timed, none counted lost, at one and three
// workers, with and without field output (frame-coded pictures stay whole there, and a third
// field's place is no field lost). Streams without the delays are the control.
TEST(X264Pulldown, RepeatsAcrossIdrPicturesComeOutAsTimed) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("x264");
    const std::string base = "--preset veryfast --partitions i4x4,i8x8 --weightp 0 --no-weightb --direct spatial ";
    const std::string vbr = "--nal-hrd vbr --vbv-maxrate 300 --vbv-bufsize 300 ";
    const std::string cbr = "--nal-hrd cbr --bitrate 300 --vbv-maxrate 300 --vbv-bufsize 300 ";
    const std::vector<avc_e2e::StreamSpec> specs = {
        {"double_vbr_idr5", "176x144", 19, "yuv420p", "testsrc2", base + vbr + "--pulldown double --bframes 0 --keyint 5"},
        {"triple_cbr_b2_idr7", "176x144", 19, "yuv420p", "testsrc2", base + cbr + "--pulldown triple --bframes 2 --keyint 7"},
        {"p32_vbr_idr5", "176x144", 25, "yuv420p", "testsrc2", base + vbr + "--pulldown 32 --bframes 0 --keyint 5"},
        {"p32_cbr_b2_idr10", "176x144", 22, "yuv420p", "testsrc2", base + cbr + "--pulldown 32 --bframes 2 --keyint 10"},
        {"p64_vbr_pyramid_idr7", "176x144", 19, "yuv420p", "testsrc2",
         base + vbr + "--pulldown 64 --bframes 3 --b-pyramid normal --keyint 7"},
        {"euro_vbr_b2_idr10", "176x144", 25, "yuv420p", "testsrc2", base + vbr + "--fps 24 --pulldown euro --bframes 2 --keyint 10"},
        {"double_b2_idr5_untimed", "176x144", 19, "yuv420p", "testsrc2", base + "--pulldown double --bframes 2 --keyint 5"},
        {"p32_pyramid_idr7_untimed", "176x144", 19, "yuv420p", "testsrc2",
         base + "--pulldown 32 --bframes 3 --b-pyramid normal --keyint 7"},
    };
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    ASSERT_EQ(paths.size(), specs.size()) << log;
    std::vector<avc_e2e::RawVideo> layouts(specs.size());
    for (avc_e2e::RawVideo& layout : layouts) {
        layout.width = 176;
        layout.height = 144;
    }
    for (const std::string& path : paths) ASSERT_FALSE(path.empty()) << log;
    std::vector<avc_e2e::RawVideo> references;
    ASSERT_TRUE(avc_e2e::DecodeAllWithFfmpeg(paths, layouts, false, &references, &log)) << log;
    for (size_t k = 0; k < specs.size(); ++k) {
        SCOPED_TRACE(specs[k].name);
        const std::vector<size_t> shows = ShowCounts(paths[k], &log);
        ASSERT_EQ(shows.size(), references[k].Frames()) << log;
        avc_e2e::RawVideo expected = references[k];
        expected.bytes.clear();
        const size_t bytes = references[k].FrameBytes();
        for (size_t f = 0; f < shows.size(); ++f) {
            const auto first = references[k].bytes.begin() + static_cast<std::ptrdiff_t>(f * bytes);
            for (size_t n = 0; n < shows[f]; ++n) expected.bytes.insert(expected.bytes.end(), first, first + static_cast<std::ptrdiff_t>(bytes));
        }
        const std::vector<uint8_t> stream = vesk_test::ReadFileBytes(paths[k]);
        for (const uint32_t threads : {1u, 3u}) {
            for (const uint32_t flags : {0u, static_cast<uint32_t>(AVCU_FLAG_FIELD_OUTPUT)}) {
                SCOPED_TRACE(std::to_string(threads) + " workers" + (flags != 0 ? ", field output" : ""));
                DecodeOptions options;
                options.threads = threads;
                options.extra_flags = flags;
                RawVideo ours;
                std::string messages;
                // False on any picture counted lost.
                EXPECT_TRUE(avc_e2e::DecodeWithAvcu(stream, options, &ours, &messages)) << messages;
                EXPECT_EQ(avc_e2e::CompareRawVideo(ours, expected), "") << messages;
            }
        }
    }
}

// Picture types in output order, from ffprobe.
std::vector<char> PictureTypes(const std::string& path, std::string* log) {
    std::vector<char> types;
    for (const std::string& value : FrameEntries(path, "pict_type", log)) types.push_back(value[0]);
    return types;
}

// A constant-quantiser stream carries no output delays: its B pictures are put in order by picture
// order count, every one decoded, the whole equal to ffmpeg's.
TEST(X264Refusals, BPicturesWithoutTimingFollowPictureOrderCount) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("x264");
    std::string log;
    const std::string path = avc_e2e::MakeStream(
        vesk_test::ScratchDir(),
        {"b_qp_no_timing", "176x144", 13, "yuv420p", "testsrc2",
         "--preset veryfast --partitions i4x4,i8x8 --bframes 2 --b-adapt 0 --b-pyramid none --ref 2 --qp 26 --weightp 0 --no-weightb "
         "--direct spatial"},
        &log);
    ASSERT_FALSE(path.empty()) << log;
    const std::vector<char> types = PictureTypes(path, &log);
    ASSERT_EQ(types.size(), 13u) << log;
    EXPECT_NE(std::count(types.begin(), types.end(), 'B'), 0) << "the stream has B pictures";
    for (const uint32_t threads : {1u, 4u}) {
        DecodeOptions options;
        options.threads = threads;
        EXPECT_TRUE(avc_e2e::MatchesFfmpeg(path, options)) << "workers " << threads;
    }
}

}  // namespace
