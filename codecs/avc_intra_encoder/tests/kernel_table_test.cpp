// The kernel table: one build per table, chosen by the processor-feature word (forced down to SSE2
// through the feature mask), the 4:2:0 kernels by raster and none for 4:2:2; a whole class 50 frame
// converts alike with either build.
#include <gtest/gtest.h>

#include <cstring>

#include "cpu/cpu.h"
#include "enc_records.h"
#include "kernels/conversion_stages.h"
#include "kernels/kernel_builds.h"
#include "picture_test_support.h"
#include "scripted_coders.h"

namespace {

// Checks which build's function pointers land in a slice's kernel table, first by calling
// FillKernelTable with hand-made feature words, then by opening encoders and looking into their
// slices. The last test encodes one frame per build and compares the resulting samples. The
// feature mask is state shared by the tests: MaskGuard sets it and puts back all ones, not the
// previous value, so guards must not be nested. An encoder has to be opened while the guard lives
// for the mask to shape its tables.
struct MaskGuard {
    explicit MaskGuard(unsigned int mask) { cpu_set_feature_mask(mask); }
    ~MaskGuard() { cpu_set_feature_mask(~0u); }
};

// Serves both as a mask and as a feature word passed straight to FillKernelTable; leaving SSSE3
// out is what makes the SSE2 build the expected one.
constexpr unsigned kUpToSse2 = CPU_FEATURE_GENERIC | CPU_FEATURE_SSE2 | CPU_FEATURE_SSE3;

TEST(KelvarKernelTable, OneBuildPerTableByProcessorAndRaster) {
    struct Case {
        int32_t type;
        bool ssse3;
        EncScaleFn y;
        EncConvertFn dub, pic;
    };
    const Case cases[] = {
        {1, false, HFilterY_SSE2, Dub1080i_422To420_SSE2, Pic1080i_422To420_SSE2},
        {1, true, HFilterY_SSSE3, Dub1080i_422To420_SSSE3, Pic1080i_422To420_SSSE3},
        {8, false, HFilterY_SSE2, Dub720p_422To420_SSE2, Pic720p_422To420_SSE2},
        {9, true, HFilterY_SSSE3, Dub720p_422To420_SSSE3, Pic720p_422To420_SSSE3},
    };
    for (const Case& c : cases) {
        EncInfo info{};
        ASSERT_TRUE(kelvar::FillEncInfo(c.type, &info));
        EncSlice slice{};
        SetSliceParameter(&slice, &info);
        // The SSSE3 rows add AVX too, so a richer word must still end at the ssse3 build.
        kelvar::FillKernelTable(&slice, info.is420, c.ssse3 ? kUpToSse2 | CPU_FEATURE_SSSE3 | CPU_FEATURE_AVX : kUpToSse2);
        EXPECT_STREQ(slice.kernels.build, c.ssse3 ? "ssse3" : "sse2");
        EXPECT_EQ(slice.kernels.hfilterY, c.y);
        // The chroma filter needs no column in the case table because it follows the build alone,
        // whatever the raster.
        EXPECT_EQ(slice.kernels.hfilterC, c.ssse3 ? HFilterC_SSSE3 : HFilterC_SSE2);
        EXPECT_EQ(slice.kernels.dub420, c.dub);
        EXPECT_EQ(slice.kernels.pic420, c.pic);
    }
    EncInfo info{};
    ASSERT_TRUE(kelvar::FillEncInfo(33, &info));
    EncSlice slice{};
    SetSliceParameter(&slice, &info);
    // The word has every feature bit set, so the null pointers below can only come from the
    // format, not from a lacking processor.
    kelvar::FillKernelTable(&slice, 0, ~0u);
    EXPECT_EQ(slice.kernels.hfilterY, nullptr);
    EXPECT_EQ(slice.kernels.dub420, nullptr);
    EXPECT_EQ(slice.kernels.pic420, nullptr);
}

// The predictor slots come whole from the build of the word, the chroma ones of the format.
TEST(KelvarKernelTable, PredictorSlotsFromOneBuildAndTheChromaFormat) {
    int count = 0;
    const KelvarKernelBuild* builds = KelvarKernelBuilds(&count);
    ASSERT_EQ(count, 3);
    for (bool ssse3 : {false, true}) {
        // Entry 1 is the SSE2 build and entry 2 the SSSE3 one; the name check below guards this
        // order, on which the later comparisons rest.
        const KelvarKernelBuild& build = builds[ssse3 ? 2 : 1];
        EXPECT_STREQ(build.name, ssse3 ? "ssse3" : "sse2");
        // The value 2 shows that only a flag of exactly 1 picks the 4:2:0 chroma predictors;
        // anything else here gets the 4:2:2 ones.
        for (int32_t is420 : {1, 0, 2}) {
            // A fresh zeroed slice for each flag keeps pointers of an earlier pass from satisfying
            // the checks.
            EncSlice slice{};
            kelvar::FillKernelTable(&slice, is420, ssse3 ? kUpToSse2 | CPU_FEATURE_SSSE3 : kUpToSse2);
            for (int slot = 0; slot < 12; ++slot) {
                EXPECT_EQ(slice.kernels.pass2_predict_8x8[slot], build.pass2_predict_8x8[slot]) << slot;
                EXPECT_EQ(slice.kernels.pass1_predict_8x8_8bit[slot], build.pass1_predict_8x8_8bit[slot]) << slot;
            }
            for (int slot = 0; slot < 7; ++slot) {
                EXPECT_EQ(slice.kernels.pass2_predict_c[slot], is420 == 1 ? build.pass2_predict_c420[slot] : build.pass2_predict_c422[slot])
                    << "format flag " << is420 << " slot " << slot;
            }
        }
    }
    // The loops above compare the slice with the build record itself, so they would accept a
    // record with swapped entries; these four lines tie slots to named functions.
    EXPECT_EQ(builds[1].pass2_predict_8x8[4], &pass2_predict_8x8_ddr_SSE2);
    EXPECT_EQ(builds[2].pass1_predict_8x8_8bit[8], &pass1_predict_8x8_hu_8bit_SSSE3);
    EXPECT_EQ(builds[2].pass2_predict_c422[3], &pass2_predict_c422_p_SSSE3);
    EXPECT_EQ(builds[1].pass2_predict_c420[6], &pass2_predict_c420_dc_512_SSE2);
}

TEST(KelvarKernelTable, FeatureMaskForcesSse2InEveryOpenedSlice) {
    {
        MaskGuard mask(kUpToSse2);
        AVCIntraEncoder* encoder = AVCIntraOpenEncoderLib(2, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_STREQ(encoder->pool.slices[i]->kernels.build, "sse2");
            EXPECT_EQ(encoder->pool.slices[i]->kernels.dub420, Dub1080i_422To420_SSE2);
            EXPECT_EQ(encoder->pool.slices[i]->kernels.pass2_predict_c[3], &pass2_predict_c420_p_SSE2);
            EXPECT_EQ(encoder->pool.slices[i]->kernels.pass2_predict_8x8[8], &pass2_predict_8x8_hu_SSE2);
        }
        AVCIntraCloseEncoderLib(encoder);
    }
    // Placed after the masked block, so the SSE2 half still runs on a processor without SSSE3 and
    // only the rest is skipped.
    if ((cpu_feature_word() & CPU_FEATURE_SSSE3) == 0) GTEST_SKIP() << "no SSSE3 here";
    AVCIntraEncoder* encoder = AVCIntraOpenEncoderLib(2, 2);
    EXPECT_STREQ(encoder->pool.slices[1]->kernels.build, "ssse3");
    AVCIntraCloseEncoderLib(encoder);
    // A class 100 1080-line encoder with several workers: 4:2:2 chroma predictors of the SSSE3 build.
    encoder = AVCIntraOpenEncoderLib(33, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(encoder->pool.slices[i]->kernels.pass2_predict_c[0], &pass2_predict_c422_dc_SSSE3);
        EXPECT_EQ(encoder->pool.slices[i]->kernels.pass1_predict_8x8_8bit[11], &pass1_predict_8x8_dc_512_8bit_SSSE3);
    }
    AVCIntraCloseEncoderLib(encoder);
}

// The coded planes of a full-width 720-line class 50 frame (scaling, restoration failing, filtering)
// do not depend on the build.
TEST(KelvarKernelTable, BothBuildsCodeTheSamePlanes) {
    const kelvar_test::Planes planes = kelvar_test::RandomPlanes(1280, 720, 5);
    const std::vector<uint8_t> v210 = kelvar_test::PackV210(planes);
    std::vector<std::vector<uint16_t>> results;
    for (unsigned mask : {kUpToSse2, ~0u}) {
        MaskGuard guard(mask);
        AVCIntraEncoder* encoder = AVCIntraOpenEncoderLib(9, 5);
        kelvar_test::CoderScript script;
        // The scripted coders must replace the real ones after open has made the encoder and
        // before the frame is encoded.
        kelvar_test::InstallScriptedCoders(encoder, &script);
        kelvar_test::Aligned output(140288, 0);
        EXPECT_EQ(AVCIntraEncodeAFrameLib(encoder, v210.data(), output.data, 0, AVCINTRA_INPUT_V210, 1), 0);
        const uint16_t* p = encoder->frame->picture;
        // Copies 960 x 720 luma and two 480 x 360 chroma planes, 1036800 samples in one run; the
        // 1280-wide input is already scaled to 960. The copy must be taken before close, as the
        // picture belongs to the encoder.
        results.emplace_back(p, p + 960 * 720 + 2 * 480 * 360);
        AVCIntraCloseEncoderLib(encoder);
    }
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
