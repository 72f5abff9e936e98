// avcdec with whole NAL units promised (--whole-nal-units): it cuts each buffer at the end of the
// last unit that begins in it and stretches a buffer to hold a unit longer than its block, so
// streams larger than a block decode exactly as ffmpeg decodes them, with no picture lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avcdec.h"
#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

constexpr const char* kLongGop = "--weightp 0 --no-weightb --direct spatial --partitions i4x4,i8x8 --no-scenecut ";

TEST(WholeNalUnits, StreamsLargerThanABlockAreDecodedWhole) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::vector<avc_e2e::StreamSpec> specs = {
        {"open_gop", "1920x1080", 12, "yuv420p", "testsrc2",
         std::string(kLongGop) + "--open-gop --keyint 6 --min-keyint 6 --bframes 3 --b-pyramid normal --ref 3 --qp 6"},
        // A picture of one unit, longer than a block.
        {"intra_noise", "1920x1080", 1, "yuv420p", "testsrc2", "--keyint 1 --qp 6", "noise=alls=40:allf=t+u"},
        {"four_slices", "1920x1080", 10, "yuv420p", "testsrc2",
         std::string(kLongGop) + "--slices 4 --keyint 4 --min-keyint 4 --bframes 2 --ref 2 --qp 3"},
        {"p_422_10bit", "1920x1080", 5, "yuv422p10le", "testsrc2",
         std::string(kLongGop) +
             "--input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 --keyint 4 --bframes 0 --ref 1 --qp 4"},
    };
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    for (size_t i = 0; i < paths.size(); ++i) {
        ASSERT_FALSE(paths[i].empty()) << specs[i].name << "\n" << log;
        EXPECT_GT(vesk_test::ReadFileBytes(paths[i]).size(), kAvcdecBlockBytes) << specs[i].name;
    }
    avc_e2e::DecodeOptions options;
    options.threads = 4;
    options.extra_flags = AVCU_FLAG_WHOLE_NAL_UNITS;
    const std::vector<::testing::AssertionResult> results = avc_e2e::AllMatchFfmpeg(paths, options);
    for (size_t i = 0; i < results.size(); ++i) EXPECT_TRUE(results[i]) << specs[i].name;
    // Buffer sizes given as well: each is the most a buffer holds, unless one unit is longer.
    options.split = {65536};
    EXPECT_TRUE(avc_e2e::MatchesFfmpeg(paths[0], options)) << "in buffers of at most 64 KiB";
}

}  // namespace
