// CAVLC intra pictures decoded through the public API equal ffmpeg's decode, sample for sample:
// without and with the loop filter, 8-bit 4:2:0 and 10-bit 4:2:2, frame and MBAFF pictures.
#include <gtest/gtest.h>

#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

const char* const k422x10 = "--profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 ";
const char* const kMixedSource = "life=seed=7:mold=10:ratio=0.5";

void ExpectAllMatch(const std::vector<avc_e2e::StreamSpec>& specs) {
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    const std::vector<::testing::AssertionResult> results = avc_e2e::AllMatchFfmpeg(paths);
    for (size_t k = 0; k < specs.size(); ++k) {
        SCOPED_TRACE(specs[k].name);
        ASSERT_FALSE(paths[k].empty()) << log;
        EXPECT_TRUE(results[k]);
    }
}

TEST(CavlcEndToEnd, StreamsWithoutDeblockingMatchFfmpeg) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string k10 = k422x10;
    const std::string base = "--no-cabac --keyint 1 --no-deblock ";
    ExpectAllMatch({
        {"default420", "64x48", 2, "yuv420p", "testsrc", base + "--qp 22"},
        {"default422_10", "64x48", 2, "yuv422p10le", "testsrc", k10 + base + "--qp 22"},
        {"i8x8_420", "80x48", 2, "yuv420p", "testsrc2", base + "--partitions i8x8 --crf 20"},
        {"i4x4_420", "80x48", 2, "yuv420p", "testsrc2", base + "--partitions i4x4 --no-8x8dct --crf 20"},
        {"i8x8_422_10", "64x64", 2, "yuv422p10le", "testsrc2", k10 + base + "--partitions i8x8 --crf 16"},
        {"i16x16", "96x64", 2, "yuv420p", "testsrc2", base + "--partitions none --no-8x8dct --qp 24"},
        {"i16x16_422_10", "96x64", 2, "yuv422p10le", "gradients", k10 + base + "--partitions none --no-8x8dct --qp 30"},
        {"slices4", "64x64", 2, "yuv420p", "testsrc", base + "--slices 4 --crf 24"},
        {"cqm_jvt", "64x48", 2, "yuv420p", "testsrc2", base + "--cqm jvt --crf 20"},
        {"cqm_jvt_422_10", "64x48", 2, "yuv422p10le", "testsrc2", k10 + base + "--cqm jvt --crf 20"},
        {"qp1_420", "64x48", 1, "yuv420p", "testsrc2", base + "--qp 1"},
        {"qp1_422_10", "64x48", 1, "yuv422p10le", "testsrc2", k10 + base + "--qp 1"},
        {"mbaff", "64x64", 2, "yuv420p", "testsrc2", base + "--tff --crf 20"},
        // Frame and field pairs side by side, 4x4 and 8x8 blocks mixed.
        {"mbaff_mixed", "128x96", 3, "yuv420p", kMixedSource, base + "--tff --crf 20", avc_e2e::kInterlacedFilters},
        // Here a frame macroblock's 8x8 block 2 predicts its mode from a 4x4-coded field pair: the
        // neighbouring 4x4 block is the one holding the row beside it, not the 8x8 block's top right.
        {"mbaff_mixed_modes", "192x128", 4, "yuv420p", "life=seed=9:mold=10:ratio=0.5", base + "--tff --crf 22",
         avc_e2e::kInterlacedFilters},
        {"mbaff_mixed_422_10", "128x96", 3, "yuv422p10le", kMixedSource, k10 + base + "--tff --crf 20",
         avc_e2e::kInterlacedFilters},
    });
}

TEST(CavlcEndToEnd, DeblockedStreamsMatchFfmpeg) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string k10 = k422x10;
    const std::string base = "--no-cabac --keyint 1 ";
    ExpectAllMatch({
        {"dbk420", "64x48", 2, "yuv420p", "testsrc2", base + "--crf 24"},
        {"dbk_i8x8_422_10", "64x64", 2, "yuv422p10le", "testsrc2", k10 + base + "--partitions i8x8 --crf 22"},
        {"dbk_offsets", "64x48", 2, "yuv420p", "testsrc2", base + "--deblock -3:2 --crf 26"},
        {"dbk_slices", "64x64", 2, "yuv420p", "testsrc", base + "--slices 4 --crf 28"},
        {"dbk_mbaff_mixed", "128x96", 2, "yuv420p", kMixedSource, base + "--tff --crf 24", avc_e2e::kInterlacedFilters},
    });
}

// The camera classes whose pictures are CAVLC: AVC-Intra 100 (720p, interlaced 1080) and 200 (1080p),
// one frame each.
TEST(CavlcEndToEnd, AvcIntra100And200MatchFfmpeg) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string k10 = "--input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 ";
    ExpectAllMatch({
        {"ai100_720p", "1280x720", 1, "yuv422p10le", "testsrc2", k10 + "--avcintra-class 100 --fps 50"},
        {"ai100_1080i", "1920x1080", 1, "yuv422p10le", "testsrc2", k10 + "--avcintra-class 100 --fps 25 --tff",
         avc_e2e::kInterlacedFilters},
        {"ai200_1080p", "1920x1080", 1, "yuv422p10le", "testsrc2", k10 + "--avcintra-class 200 --fps 25"},
    });
}

}  // namespace
