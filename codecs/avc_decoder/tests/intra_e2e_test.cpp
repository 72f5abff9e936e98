// Intra pictures decoded through the public API equal ffmpeg's decode of the same stream, sample for
// sample; the same output for any thread count and any cut of the input into buffers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

const char* const k422x10 = "--profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10";

struct IntraCase {
    const char* name;
    avc_e2e::StreamSpec spec;
};

std::string MakeOrFail(const std::string& dir, const avc_e2e::StreamSpec& spec) {
    std::string log;
    const std::string path = avc_e2e::MakeStream(dir, spec, &log);
    EXPECT_FALSE(path.empty()) << log;
    return path;
}

// Our decode of the stream at `path` with each option set (the loop filter kept) equals ffmpeg's,
// which is decoded once.
void ExpectEachMatchesFfmpeg(const std::string& path,
                             const std::vector<std::pair<std::string, avc_e2e::DecodeOptions>>& runs) {
    const std::vector<uint8_t> stream = vesk_test::ReadFileBytes(path);
    avc_e2e::RawVideo reference;
    for (const auto& [what, options] : runs) {
        SCOPED_TRACE(what);
        avc_e2e::RawVideo ours;
        std::string log;
        if (!avc_e2e::DecodeWithAvcu(stream, options, &ours, &log)) {
            ADD_FAILURE() << path << ": our decode failed after " << ours.Frames() << " frames: " << log;
            continue;
        }
        if (reference.bytes.empty()) {
            ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(path, ours, false, &reference, &log)) << log;
            ASSERT_GT(reference.Frames(), 0u) << path << ": ffmpeg gave no frames";
        }
        EXPECT_EQ(avc_e2e::CompareRawVideo(ours, reference), "") << path;
    }
}

// x264 CABAC intra streams without the loop filter.
TEST(IntraEndToEnd, CabacStreamsWithoutDeblockingMatchFfmpeg) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string k10 = std::string(k422x10) + " ";
    const IntraCase cases[] = {
        {"default420", {"default420", "64x48", 3, "yuv420p", "testsrc", "--keyint 1 --no-deblock --qp 22"}},
        {"default422_10", {"default422_10", "64x48", 2, "yuv422p10le", "testsrc", k10 + "--keyint 1 --no-deblock --qp 22"}},
        {"i8x8_420", {"i8x8_420", "80x48", 2, "yuv420p", "testsrc2", "--keyint 1 --no-deblock --partitions i8x8 --crf 20"}},
        {"i4x4_420", {"i4x4_420", "80x48", 2, "yuv420p", "testsrc2", "--keyint 1 --no-deblock --partitions i4x4 --no-8x8dct --crf 20"}},
        {"i8x8_422_10", {"i8x8_422_10", "64x64", 2, "yuv422p10le", "testsrc2", k10 + "--keyint 1 --no-deblock --partitions i8x8 --crf 16"}},
        {"slices4", {"slices4", "64x64", 2, "yuv420p", "testsrc", "--keyint 1 --no-deblock --slices 4 --crf 24"}},
        {"slices4_422_10", {"slices4_422_10", "64x64", 2, "yuv422p10le", "testsrc", k10 + "--keyint 1 --no-deblock --slices 4 --crf 24"}},
        {"cqm_jvt", {"cqm_jvt", "64x48", 2, "yuv420p", "testsrc2", "--keyint 1 --no-deblock --cqm jvt --crf 20"}},
        {"cqm_jvt_422_10", {"cqm_jvt_422_10", "64x48", 2, "yuv422p10le", "testsrc2", k10 + "--keyint 1 --no-deblock --cqm jvt --crf 20"}},
        {"mbaff", {"mbaff", "64x64", 2, "yuv420p", "testsrc2", "--keyint 1 --no-deblock --tff --crf 20"}},
        {"mbaff_422_10", {"mbaff_422_10", "64x64", 2, "yuv422p10le", "testsrc2", k10 + "--keyint 1 --no-deblock --tff --crf 20"}},
        // Cells that move between the fields: frame and field pairs side by side.
        {"mbaff_mixed", {"mbaff_mixed", "128x96", 3, "yuv420p", "life=seed=7:mold=10:ratio=0.5", "--keyint 1 --no-deblock --tff --crf 20", avc_e2e::kInterlacedFilters}},
        {"mbaff_mixed_422_10", {"mbaff_mixed_422_10", "128x96", 3, "yuv422p10le", "life=seed=7:mold=10:ratio=0.5", k10 + "--keyint 1 --no-deblock --tff --crf 20", avc_e2e::kInterlacedFilters}},
        // Intra_16x16 only (every prediction mode on smooth and on detailed content).
        {"i16x16", {"i16x16", "96x64", 3, "yuv420p", "gradients", "--keyint 1 --no-deblock --partitions none --no-8x8dct --qp 30"}},
        {"i16x16_detail", {"i16x16_detail", "96x64", 2, "yuv420p", "testsrc2", "--keyint 1 --no-deblock --partitions none --no-8x8dct --qp 24"}},
        {"i16x16_422_10", {"i16x16_422_10", "96x64", 2, "yuv422p10le", "gradients", k10 + "--keyint 1 --no-deblock --partitions none --no-8x8dct --qp 30"}},
        // Fine quantisers drive residual sums past both ends of the sample range.
        {"qp1_422_10", {"qp1_422_10", "64x48", 1, "yuv422p10le", "testsrc2", k10 + "--keyint 1 --no-deblock --qp 1"}},
        {"qp1_420", {"qp1_420", "64x48", 1, "yuv420p", "testsrc2", "--keyint 1 --no-deblock --qp 1"}},
        {"cif", {"cif", "176x144", 2, "yuv420p", "testsrc2", "--keyint 1 --no-deblock --crf 18"}},
    };
    std::vector<avc_e2e::StreamSpec> specs;
    for (const IntraCase& c : cases) specs.push_back(c.spec);
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    const std::vector<::testing::AssertionResult> results = avc_e2e::AllMatchFfmpeg(paths);
    for (size_t k = 0; k < specs.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_FALSE(paths[k].empty()) << log;
        if (paths[k].empty()) continue;
        EXPECT_TRUE(results[k]);
    }
}

// Several slices per picture reconstructed on many workers, and the input cut anywhere: the output
// is ffmpeg's every time. The streams carry HRD picture timing, as camera streams do: pictures that
// are all IDR without it cannot be put in output order ahead of their completion.
TEST(IntraEndToEnd, SameOutputForAnyThreadCountAndBufferSplit) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    const std::string k10 = std::string(k422x10) + " ";
    const std::string kHrd = "--nal-hrd vbr --vbv-maxrate 20000 --vbv-bufsize 20000";
    const IntraCase cases[] = {
        {"slices", {"slices", "96x64", 4, "yuv420p", "testsrc2", "--keyint 1 --no-deblock --slices 6 --crf 22 " + kHrd}},
        {"mbaff_slices", {"mbaff_slices", "128x96", 3, "yuv422p10le", "life=seed=7:mold=10:ratio=0.5", k10 + "--keyint 1 --no-deblock --tff --slices 3 --crf 22 " + kHrd, avc_e2e::kInterlacedFilters}},
    };
    for (const IntraCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeOrFail(dir, c.spec);
        if (path.empty()) continue;
        std::vector<std::pair<std::string, avc_e2e::DecodeOptions>> runs;
        for (uint32_t threads : {1u, 2u, 8u}) {
            avc_e2e::DecodeOptions options;
            options.threads = threads;
            runs.emplace_back(std::to_string(threads) + " threads", options);
        }
        for (uint32_t seed : {1u, 2u, 3u}) {
            avc_e2e::DecodeOptions options;
            options.threads = seed == 3 ? 8 : 2;
            options.split = avc_e2e::RandomSplit(seed, seed == 1 ? 7 : 700);
            runs.emplace_back("split seed " + std::to_string(seed), options);
        }
        ExpectEachMatchesFfmpeg(path, runs);
    }
}

// A camera-size interlaced AVC-Intra 100 frame (10-bit 4:2:2, MBAFF, CAVLC), reconstruction alone:
// the loop filter is left out on both sides.
TEST(IntraEndToEnd, AvcIntra100InterlacedFrameReconstructsLikeFfmpeg) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    const std::string path = MakeOrFail(
        dir, {"avci100i", "1920x1080", 1, "yuv422p10le", "testsrc2",
              std::string(k422x10) + " --avcintra-class 100 --interlaced --tff", avc_e2e::kInterlacedFilters});
    if (path.empty()) return;
    avc_e2e::DecodeOptions options;
    options.threads = 0;
    options.skip_deblocking = true;
    EXPECT_TRUE(avc_e2e::MatchesFfmpeg(path, options));
}

}  // namespace
