// Streams whose pictures carry no HRD output delays (constant QP, no HRD, with or without picture
// timing for pic_struct, without delimiters): B pictures are put in display order by picture order
// count, and the output equals ffmpeg's bit for bit at any worker count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

constexpr const char* kTools = "--weightp 0 --no-weightb --direct spatial --partitions i4x4,i8x8 ";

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

}  // namespace
