// Deblocked intra pictures decoded through the public API equal ffmpeg's decode of the same stream,
// sample for sample: the loop filter's thresholds, offsets, slice edges, bit depths, chroma formats
// and frame/field macroblock pairs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "avc_test_writer.h"
#include "cabac/cabac_contexts.h"
#include "cabac_test_encoder.h"
#include "vesk_test/e2e_decode.h"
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
    std::vector<avc_e2e::StreamSpec> specs;
    for (size_t i = 0; i < count; ++i) specs.push_back(cases[i].spec);
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    const std::vector<::testing::AssertionResult> results = avc_e2e::AllMatchFfmpeg(paths);
    for (size_t i = 0; i < count; ++i) {
        const DeblockCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string& path = paths[i];
        ASSERT_FALSE(path.empty()) << log;
        EXPECT_TRUE(results[i]);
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

// The edge between the two halves of a 16x8 or 8x16 macroblock without coefficients: its bS comes
// from the halves' motion alone, while the other inner edges of such a macroblock are never filtered.
// x264 does not choose these partitions in the streams above, so the stream is written here: an
// I_PCM picture of smooth texture, then a coarse CABAC P picture of 16x8 and 8x16 macroblocks with
// random motion and no residual. ffmpeg decodes it too, so a context chosen wrongly here shows.
avc_test::Bytes PartitionStream(uint32_t width_mbs, uint32_t height_mbs, uint32_t seed) {
    using avc_test::Bytes;
    AvcuSeqParamSet sps = avc_test::BasicSps(width_mbs, height_mbs);
    AvcuPicParamSet pcm_pps = avc_test::BasicPps(sps);
    pcm_pps.entropy_coding_mode_flag = 0;
    AvcuPicParamSet pps = avc_test::BasicPps(sps);
    pps.pic_parameter_set_id = 1;
    avc_test::Picture picture;
    picture.width = 16 * width_mbs;
    picture.height = 16 * height_mbs;
    std::mt19937 random(seed);
    for (int p = 0; p < 3; ++p) {
        picture.planes[p].resize(static_cast<size_t>(picture.PlaneWidth(p)) * picture.PlaneHeight(p));
        for (uint32_t y = 0; y < picture.PlaneHeight(p); ++y) {
            for (uint32_t x = 0; x < picture.PlaneWidth(p); ++x) {
                const uint32_t wave = (x * 3 + y * 2) % 160;
                picture.At(p, x, y) = static_cast<uint16_t>(40 + (wave < 80 ? wave : 160 - wave) + random() % 5 + 10 * p);
            }
        }
    }
    std::vector<Bytes> units = {avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps)),
                                avc_test::NalUnit(8, 3, avc_test::PpsRbsp(pcm_pps, sps)),
                                avc_test::NalUnit(8, 3, avc_test::PpsRbsp(pps, sps)),
                                avc_test::NalUnit(9, 0, Bytes{0x10})};
    avc_test::SliceSpec idr;
    units.push_back(avc_test::PcmSlice(idr, sps, pcm_pps, picture, width_mbs * height_mbs));

    avc_test::SliceSpec p_slice;
    p_slice.nal_type = 1;
    p_slice.slice_type = 5;
    p_slice.pps_id = 1;
    p_slice.frame_num = 1;
    p_slice.pic_order_cnt_lsb = 2;
    p_slice.slice_qp_delta = 14;  // QP 40: the thresholds let the filter act on smooth texture
    avc_test::BitWriter bits;
    avc_test::WriteSliceHeader(bits, p_slice, sps, pps);
    AvcuCabacContexts contexts;
    InitCabacContextsP(26 + p_slice.slice_qp_delta, &contexts, 0);
    avc_test::CabacSliceWriter writer(&bits, contexts.slot, kAvcuCabacContextSlots);
    avc_test::CabacEncoder& encoder = writer.encoder();

    // mvd of every 4x4 block, for the mvd contexts of the partitions to the right and below.
    const uint32_t blocks_w = 4 * width_mbs;
    std::vector<int32_t> mvd_grid[2] = {std::vector<int32_t>(blocks_w * 4 * height_mbs),
                                        std::vector<int32_t>(blocks_w * 4 * height_mbs)};
    std::uniform_int_distribution<int> mvd(-14, 14);
    for (uint32_t mb = 0; mb < width_mbs * height_mbs; ++mb) {
        const uint32_t mb_x = mb % width_mbs, mb_y = mb / width_mbs;
        const int left = mb_x > 0 ? 1 : 0, top = mb_y > 0 ? 1 : 0;
        encoder.EncodeDecision(kAvcuCtxMbSkipFlag + static_cast<size_t>(left + top), 0);
        // mb_type P_L0_L0_16x8 (bins 0 1 1) or P_L0_L0_8x16 (0 1 0) in a checkerboard; the third
        // bin's context follows the second bin being 1.
        const bool halves_16x8 = (mb_x + mb_y) % 2 == 0;
        encoder.EncodeDecision(kAvcuCtxMbType + 0, 0);
        encoder.EncodeDecision(kAvcuCtxMbType + 1, 1);
        encoder.EncodeDecision(kAvcuCtxMbType + 3, halves_16x8 ? 1 : 0);
        // One in four macroblocks moves both halves alike: that edge stays unfiltered.
        const bool alike = random() % 4 == 0;
        for (int part = 0; part < 2; ++part) {
            const uint32_t bx = 4 * mb_x + (halves_16x8 ? 0 : 2 * part), by = 4 * mb_y + (halves_16x8 ? 2 * part : 0);
            for (int c = 0; c < 2; ++c) {
                const int32_t value = part == 1 && alike ? 0 : mvd(random);
                int32_t sum = 0;
                if (bx > 0) sum += std::abs(mvd_grid[c][by * blocks_w + bx - 1]);
                if (by > 0) sum += std::abs(mvd_grid[c][(by - 1) * blocks_w + bx]);
                const int increment = sum < 3 ? 0 : sum <= 32 ? 1 : 2;
                avc_test::EncodeMvd(encoder, c ? kAvcuCtxMvdY : kAvcuCtxMvdX, increment, value);
                for (uint32_t y = by; y < by + (halves_16x8 ? 2 : 4); ++y)
                    for (uint32_t x = bx; x < bx + (halves_16x8 ? 4 : 2); ++x) mvd_grid[c][y * blocks_w + x] = value;
            }
        }
        // coded_block_pattern 0: a luma bin per 8x8 block, whose neighbours inside the picture all
        // have no coefficients, then the chroma bin beside neighbours without chroma.
        for (int b8 = 0; b8 < 4; ++b8) {
            const int a = (b8 & 1) ? 1 : left, b = (b8 & 2) ? 1 : top;
            encoder.EncodeDecision(kAvcuCtxCbpLuma + static_cast<size_t>(a + 2 * b), 0);
        }
        encoder.EncodeDecision(kAvcuCtxCbpChroma, 0);
        if (mb + 1 < width_mbs * height_mbs) writer.EndOfSlice(false);
    }
    writer.Finish();
    units.push_back(avc_test::NalUnit(9, 0, Bytes{0x30}));
    units.push_back(avc_test::NalUnit(p_slice.nal_type, p_slice.nal_ref_idc, bits.bytes()));
    return avc_test::Join(units);
}

TEST(DeblockEndToEnd, PartitionHalvesWithoutCoefficientsMatchFfmpeg) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const struct {
        uint32_t width_mbs, height_mbs, seed;
    } cases[] = {{8, 6, 1}, {8, 6, 2}, {20, 9, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width_mbs << "x" << c.height_mbs << " seed " << c.seed);
        const std::string path = vesk_test::ScratchDir() + "/partitions" + std::to_string(c.seed) + ".264";
        vesk_test::WriteFileBytes(path, PartitionStream(c.width_mbs, c.height_mbs, c.seed));
        avc_e2e::DecodeOptions options;
        options.threads = 3;
        EXPECT_TRUE(avc_e2e::MatchesFfmpeg(path, options));
        avc_e2e::DecodeOptions unfiltered;
        unfiltered.skip_deblocking = true;
        EXPECT_FALSE(avc_e2e::SameDecode(path, {}, unfiltered));
    }
}

}  // namespace

