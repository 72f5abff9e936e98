// Deblocked intra pictures decoded through the public API equal ffmpeg's decode of the same stream,
// sample for sample: the loop filter's thresholds, offsets, slice edges, bit depths, chroma formats
// and frame/field macroblock pairs.
#include <gtest/gtest.h>

#include <string>

#include "e2e_decode.h"
#include "vesk_test/support.h"

namespace {

const std::string k422x10 =
    "--profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 ";

const std::string kWoven = avc_e2e::kInterlacedFilters;
// Woven fields of this source make x264 mix frame and field pairs in every arrangement.
const std::string kLife = "life=seed=6:mold=10:ratio=0.3";

struct DeblockCase {
    const char* name;
    avc_e2e::StreamSpec spec;
    // false: the slices switch the filter off, or the QPs are too fine for any edge to pass the
    // thresholds.
    bool filter_acts = true;
};

void ExpectAllMatch(const DeblockCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const DeblockCase& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string log;
        const std::string path = avc_e2e::MakeStream(vesk_test::ScratchDir(), c.spec, &log);
        ASSERT_FALSE(path.empty()) << log;
        EXPECT_TRUE(avc_e2e::MatchesFfmpeg(path));
        // Leaving the filter out changes our output exactly when the filter acts.
        avc_e2e::DecodeOptions unfiltered;
        unfiltered.skip_deblocking = true;
        EXPECT_EQ(static_cast<bool>(avc_e2e::SameDecode(path, {}, unfiltered)), !c.filter_acts);
    }
}

TEST(DeblockEndToEnd, CabacFrameStreamsMatchFfmpeg) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const DeblockCase cases[] = {
        {"default420", {"default420", "64x48", 2, "yuv420p", "testsrc2", "--keyint 1 --crf 26", ""}},
        {"default422_10", {"default422_10", "64x48", 2, "yuv422p10le", "testsrc2", k422x10 + "--keyint 1 --crf 26", ""}},
        {"offsets_m3_2", {"offsets_m3_2", "64x48", 2, "yuv420p", "testsrc2", "--keyint 1 --crf 30 --deblock -3:2", ""}},
        {"offsets_6_6", {"offsets_6_6", "64x48", 2, "yuv420p", "testsrc2", "--keyint 1 --crf 30 --deblock 6:6", ""}},
        {"offsets_6_6_422_10",
         {"offsets_6_6_422_10", "64x48", 2, "yuv422p10le", "testsrc2", k422x10 + "--keyint 1 --crf 30 --deblock 6:6", ""}},
        {"i4x4_coarse", {"i4x4_coarse", "80x48", 2, "yuv420p", "testsrc2", "--keyint 1 --qp 40 --no-8x8dct", ""}},
        {"i8x8_422_10", {"i8x8_422_10", "64x64", 2, "yuv422p10le", "testsrc2",
                         k422x10 + "--keyint 1 --partitions i8x8 --qp 36 --deblock 3:3", ""}},
        {"chroma_offset", {"chroma_offset", "64x48", 2, "yuv420p", "testsrc2", "--keyint 1 --qp 34 --chroma-qp-offset 5", ""}},
        {"chroma_offset_422_10", {"chroma_offset_422_10", "64x48", 2, "yuv422p10le", "testsrc2",
                                  k422x10 + "--keyint 1 --qp 44 --chroma-qp-offset -7", ""}},
        // Fine QPs at 10 bits: indexA stays below 16 and nothing is filtered.
        {"fine_qp_10", {"fine_qp_10", "64x48", 2, "yuv422p10le", "testsrc2", k422x10 + "--keyint 1 --qp 2", ""}, false},
    };
    ExpectAllMatch(cases, sizeof(cases) / sizeof(cases[0]));
}

// Slice edges: x264 filters across them (idc 0). Slices that keep their edges (idc 2) are checked on
// synthetic pictures (deblock_filter_test.cpp).
TEST(DeblockEndToEnd, SlicedStreamsMatchFfmpeg) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const DeblockCase cases[] = {
        {"slices4", {"slices4", "64x64", 2, "yuv420p", "testsrc2", "--keyint 1 --slices 4 --crf 28", ""}},
        {"slices4_422_10", {"slices4_422_10", "64x64", 2, "yuv422p10le", "testsrc2", k422x10 + "--keyint 1 --slices 4 --crf 28", ""}},
    };
    ExpectAllMatch(cases, sizeof(cases) / sizeof(cases[0]));
}

// Interlaced frames with frame and field macroblock pairs side by side and above each other.
TEST(DeblockEndToEnd, MbaffStreamsMatchFfmpeg) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const DeblockCase cases[] = {
        {"mbaff", {"mbaff", "96x96", 2, "yuv420p", kLife, "--keyint 1 --tff --crf 24", kWoven}},
        {"mbaff_422_10", {"mbaff_422_10", "96x96", 2, "yuv422p10le", kLife, k422x10 + "--keyint 1 --tff --crf 24", kWoven}},
        {"mbaff_8x8", {"mbaff_8x8", "96x96", 2, "yuv420p", kLife, "--keyint 1 --tff --partitions i8x8 --qp 34", kWoven}},
        {"mbaff_slices", {"mbaff_slices", "96x96", 2, "yuv420p", kLife, "--keyint 1 --tff --slices 3 --crf 30", kWoven}},
        {"mbaff_422_8_i8x8", {"mbaff_422_8_i8x8", "96x96", 2, "yuv422p", kLife,
                              "--profile high422 --input-csp i422 --output-csp i422 --keyint 1 --tff --partitions i8x8 --qp 36", kWoven}},
        {"mbaff_420_10", {"mbaff_420_10", "96x96", 2, "yuv420p10le", kLife,
                          "--input-depth 10 --output-depth 10 --keyint 1 --tff --qp 33 --deblock 2:-1", kWoven}},
        {"mbaff_progressive", {"mbaff_progressive", "64x64", 2, "yuv420p", "testsrc2", "--keyint 1 --tff --crf 24", ""}},
    };
    ExpectAllMatch(cases, sizeof(cases) / sizeof(cases[0]));
}

// AVC-Intra streams switch the loop filter off in every slice (disable_deblocking_filter_idc 1):
// the pictures must come out unfiltered. One frame each at the sizes the classes prescribe.
TEST(DeblockEndToEnd, AvcIntraStreamsMatchFfmpeg) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string k420x10 = "--input-csp i420 --output-csp i420 --input-depth 10 --output-depth 10 ";
    const DeblockCase cases[] = {
        {"class50_1080i", {"class50_1080i", "1440x1080", 1, "yuv420p10le", "testsrc2",
                           k420x10 + "--avcintra-class 50 --interlaced --tff", kWoven}, false},
        {"class50_1080p", {"class50_1080p", "1440x1080", 1, "yuv420p10le", "testsrc2", k420x10 + "--avcintra-class 50", ""}, false},
        {"class50_720p", {"class50_720p", "960x720", 1, "yuv420p10le", "testsrc2",
                          k420x10 + "--avcintra-class 50 --fps 50", ""}, false},
    };
    ExpectAllMatch(cases, sizeof(cases) / sizeof(cases[0]));
}

}  // namespace
