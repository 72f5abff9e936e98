// Streams whose pictures carry no HRD output delays (constant QP, no HRD, with or without picture
// timing for pic_struct, without delimiters): B pictures are put in display order by picture order
// count, and the output equals ffmpeg's bit for bit at any worker count. Frames doubled or tripled
// by pic_struct come out two or three times each, whichever keys order them; a stream, or a reset,
// that begins at an open GOP's I picture is ordered too, its leading pictures counted lost.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "avcdec.h"
#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

constexpr const char* kTools = "--weightp 0 --no-weightb --direct spatial --partitions i4x4,i8x8 ";

// Every picture of `video` `times` times in a row.
avc_e2e::RawVideo Repeated(const avc_e2e::RawVideo& video, size_t times) {
    avc_e2e::RawVideo repeated = video;
    repeated.bytes.clear();
    const size_t bytes = video.FrameBytes();
    for (size_t f = 0; f < video.Frames(); ++f) {
        const auto first = video.bytes.begin() + static_cast<std::ptrdiff_t>(f * bytes);
        for (size_t k = 0; k < times; ++k) repeated.bytes.insert(repeated.bytes.end(), first, first + static_cast<std::ptrdiff_t>(bytes));
    }
    return repeated;
}

// avcdec on a stream, its pictures in the layout of `layout`.
struct ToolRun {
    int code = 0;
    std::string messages;
    avc_e2e::RawVideo pictures;
};

ToolRun RunTool(const std::vector<uint8_t>& stream, const AvcdecOptions& options, const avc_e2e::RawVideo& layout) {
    std::ostringstream pictures;
    std::ostringstream messages;
    ToolRun run;
    run.code = RunAvcdec(options, stream, pictures, messages, DefaultAvcdecApi());
    run.messages = messages.str();
    run.pictures = layout;
    const std::string bytes = pictures.str();
    run.pictures.bytes.assign(bytes.begin(), bytes.end());
    return run;
}

TEST(PictureOrderCount, StreamsWithoutOutputDelaysMatchFfmpeg) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::string tools = kTools;
    const std::vector<avc_e2e::StreamSpec> specs = {
        // Camera size, short: constant QP, B pyramid, pic_struct timing without delays, GOPs of 10.
        {"qp_pyramid_720", "1280x720", 14, "yuv420p", "testsrc2",
         tools + "--qp 26 --pic-struct --bframes 3 --b-pyramid normal --keyint 10 --ref 3"},
        {"qp_pyramid_slices", "176x144", 20, "yuv420p", "mandelbrot",
         tools + "--qp 30 --bframes 3 --b-pyramid strict --keyint 7 --ref 4 --slices 3"},
        {"plain_b", "176x144", 20, "yuv420p", "testsrc2", tools + "--bframes 2 --b-pyramid none --ref 2"},
        {"plain_b_adaptive", "176x144", 24, "yuv420p", "life=seed=3:mold=10",
         tools + "--bframes 3 --b-adapt 2 --keyint 250 --ref 4"},
        {"qp_b_422p10", "176x144", 12, "yuv422p10le", "testsrc2",
         tools + "--qp 24 --bframes 2 --b-pyramid normal --profile high422 --input-csp i422 --output-csp i422 "
                 "--input-depth 10 --output-depth 10"},
        {"plain_p", "176x144", 12, "yuv420p", "testsrc2", tools + "--bframes 0 --ref 2"},
    };
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    ASSERT_EQ(paths.size(), specs.size()) << log;
    for (const uint32_t threads : {1u, 2u, 4u, 8u}) {
        avc_e2e::DecodeOptions options;
        options.threads = threads;
        const std::vector<::testing::AssertionResult> results = avc_e2e::AllMatchFfmpeg(paths, options);
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_TRUE(results[i]) << specs[i].name << " at " << threads << " workers";
        }
    }
}


// Frame doubling and tripling (pic_struct 7 and 8) without HRD output delays: the keys step two
// places a frame, from decoding order (P only) or from the picture order count (B pictures), and
// each repeat is written at the place of its frame, before the next frame. With the delays (the
// control) the repeats have places of their own in the keys.
TEST(PictureOrderCount, RepeatedFramesWithoutOutputDelaysComeOutInOrder) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::string tools = kTools;
    struct Case {
        avc_e2e::StreamSpec spec;
        size_t times;
    };
    const std::vector<Case> cases = {
        {{"double_p", "352x288", 12, "yuv420p", "testsrc2", tools + "--pulldown double --bframes 0"}, 2},
        {{"double_b", "352x288", 12, "yuv420p", "testsrc2", tools + "--pulldown double --bframes 2"}, 2},
        {{"triple_p", "352x288", 12, "yuv420p", "testsrc2", tools + "--pulldown triple --bframes 0"}, 3},
        {{"double_b_hrd", "352x288", 12, "yuv420p", "testsrc2",
          tools + "--pulldown double --bframes 2 --nal-hrd vbr --vbv-maxrate 2000 --vbv-bufsize 2000"}, 2},
    };
    std::vector<avc_e2e::StreamSpec> specs;
    for (const Case& c : cases) specs.push_back(c.spec);
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(specs[k].name);
        ASSERT_FALSE(paths[k].empty()) << log;
        const std::vector<uint8_t> stream = vesk_test::ReadFileBytes(paths[k]);
        avc_e2e::RawVideo layout;
        layout.width = 352;
        layout.height = 288;
        avc_e2e::RawVideo reference;
        ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(paths[k], layout, false, &reference, &log)) << log;
        ASSERT_EQ(reference.Frames(), 12u);
        const avc_e2e::RawVideo expected = Repeated(reference, cases[k].times);
        for (const uint32_t threads : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(threads) + " workers");
            AvcdecOptions options;
            options.threads = threads;
            const ToolRun run = RunTool(stream, options, layout);
            EXPECT_EQ(run.code, 0) << run.messages;
            EXPECT_EQ(avc_e2e::CompareRawVideo(run.pictures, expected), "") << run.messages;
        }
    }
}

// Where each sequence parameter set begins (x264 repeats them at each GOP's I picture), and the
// slices after `from` (one a picture in these streams).
std::vector<size_t> SequenceSetStarts(const std::vector<uint8_t>& stream) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0x1F) == 7) {
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
        }
    }
    return starts;
}

size_t SlicesFrom(const std::vector<uint8_t>& stream, size_t from) {
    size_t slices = 0;
    for (size_t i = from; i + 3 < stream.size(); ++i) {
        const uint8_t type = stream[i + 3] & 0x1F;
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (type == 1 || type == 5)) ++slices;
    }
    return slices;
}

// Decoding that begins at an open GOP's I picture, from the start of a file or after a reset: the
// I picture's count is its lsb, whatever half of the range it is in (the third GOP's of GOPs of ten
// with a strict pyramid of five B pictures: 40 of 64), and its leading pictures keep an order below
// it even where their lsb wraps below its own (the fourth GOP's of GOPs of eleven with a pyramid of
// three: a leading reference B picture at 62 before the I picture's 2). The pictures from the I
// picture on are ffmpeg's, none lost; its leading pictures predict from pictures before the entry:
// not shown, and counted lost, so that delivered and lost add up to the pictures entered.
TEST(PictureOrderCount, DecodingThatBeginsAtAnOpenGopIPicture) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    struct Case {
        avc_e2e::StreamSpec spec;
        size_t entry_gop;  // 0 the first
    };
    const std::string tools = kTools;
    const std::vector<Case> cases = {
        {{"open_gop_upper_lsb", "176x144", 30, "yuv420p", "testsrc2",
          tools + "--open-gop --keyint 10 --bframes 5 --b-pyramid strict"}, 2},
        {{"open_gop_leading_wrap", "176x144", 60, "yuv420p", "testsrc2",
          tools + "--open-gop --keyint 11 --bframes 3 --b-pyramid normal"}, 3},
    };
    std::vector<avc_e2e::StreamSpec> specs;
    for (const Case& c : cases) specs.push_back(c.spec);
    const std::string dir = vesk_test::ScratchDir();
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(dir, specs, &log);
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(specs[k].name);
        ASSERT_FALSE(paths[k].empty()) << log;
        const std::vector<uint8_t> stream = vesk_test::ReadFileBytes(paths[k]);
        const std::vector<size_t> sps = SequenceSetStarts(stream);
        ASSERT_GT(sps.size(), cases[k].entry_gop);
        const size_t entry = sps[cases[k].entry_gop];
        const std::vector<uint8_t> tail(stream.begin() + static_cast<std::ptrdiff_t>(entry), stream.end());
        const std::string tail_path = dir + "/" + specs[k].name + "_entered.264";
        vesk_test::WriteFileBytes(tail_path, tail);
        const size_t entered = SlicesFrom(stream, entry);

        avc_e2e::RawVideo layout;
        layout.width = 176;
        layout.height = 144;
        avc_e2e::RawVideo whole;
        ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(paths[k], layout, false, &whole, &log)) << log;
        ASSERT_EQ(whole.Frames(), static_cast<size_t>(specs[k].frames));
        avc_e2e::RawVideo from_entry;
        ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(tail_path, layout, false, &from_entry, &log)) << log;
        ASSERT_GE(from_entry.Frames(), 8u);
        ASSERT_LT(from_entry.Frames(), entered) << "the I picture has leading pictures";
        const size_t leading = entered - from_entry.Frames();
        // After five pictures, a reset and decoding from the entry: five of the whole, then those.
        avc_e2e::RawVideo reset_expected = from_entry;
        reset_expected.bytes.insert(reset_expected.bytes.begin(), whole.bytes.begin(),
                                    whole.bytes.begin() + static_cast<std::ptrdiff_t>(5 * whole.FrameBytes()));
        for (const uint32_t threads : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(threads) + " workers");
            AvcdecOptions options;
            options.threads = threads;
            const ToolRun run = RunTool(tail, options, layout);
            EXPECT_EQ(avc_e2e::CompareRawVideo(run.pictures, from_entry), "") << run.messages;
            EXPECT_EQ(avc_e2e::LostCount(run.messages), leading) << run.messages;
            EXPECT_EQ(run.pictures.Frames() + avc_e2e::LostCount(run.messages), entered) << run.messages;

            AvcdecAction reset;
            reset.kind = AvcdecAction::kReset;
            reset.after_pictures = 5;
            reset.value = static_cast<int64_t>(entry);
            options.actions = {reset};
            const ToolRun after_reset = RunTool(stream, options, layout);
            EXPECT_EQ(avc_e2e::CompareRawVideo(after_reset.pictures, reset_expected), "") << after_reset.messages;
            EXPECT_EQ(avc_e2e::LostCount(after_reset.messages), leading) << after_reset.messages;
        }
    }
}

}  // namespace
