// Stream facts from a sequence parameter set: sizes after cropping, timing only with VUI timing.
#include <gtest/gtest.h>

#include <cstring>

#include "api/decoder_context.h"
#include "syntax/parameter_sets.h"

namespace {

// Each row is worked through the crop arithmetic of H.264. Coded width is 16 * (width_mbs_minus1 +
// 1), and coded height is 16 rows per map unit, doubled when frame_mbs_only is 0. Crop offsets
// count in chroma-sized units, so their weight depends on chroma format and interlacing.
TEST(StreamInfo, SizesAfterCropping) {
    struct Case {
        const char* name;
        uint8_t chroma;
        uint8_t frame_mbs_only;
        uint32_t width_mbs_minus1;
        uint32_t map_units_minus1;
        uint32_t left, right, top, bottom;
        uint16_t width, height;
    };
    // Both 1080 rows start from 1088 coded rows. Progressive 4:2:0 crops 4 units of 2 rows,
    // interlaced 4:2:0 crops 2 units of 4 rows, and interlaced 4:2:2 crops 4 units of 2 rows.
    // Horizontal units are 2 samples wide in each row, so left 8 gives 1920 - 16 = 1904.
    const Case cases[] = {
        {"progressive 1080", 1, 1, 119, 67, 0, 0, 0, 4, 1920, 1080},
        {"interlaced 1080", 1, 0, 119, 33, 0, 0, 0, 2, 1920, 1080},
        {"left crop", 1, 1, 119, 67, 8, 0, 0, 4, 1904, 1080},
        {"4:2:2 crop units", 2, 0, 119, 33, 0, 1, 0, 4, 1918, 1080},
        {"no crop", 2, 1, 79, 44, 0, 0, 0, 0, 1280, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AvcuSeqParamSet sps;
        std::memset(&sps, 0, sizeof(sps));
        sps.profile_idc = 122;
        sps.level_idc = 41;
        sps.chroma_format_idc = c.chroma;
        sps.frame_mbs_only_flag = c.frame_mbs_only;
        sps.pic_width_in_mbs_minus1 = c.width_mbs_minus1;
        sps.pic_height_in_map_units_minus1 = c.map_units_minus1;
        sps.frame_cropping_flag = (c.left | c.right | c.top | c.bottom) != 0;
        sps.frame_crop_left_offset = c.left;
        sps.frame_crop_right_offset = c.right;
        sps.frame_crop_top_offset = c.top;
        sps.frame_crop_bottom_offset = c.bottom;
        AvcuStreamInfo info{};
        FillStreamInfo(&sps, &info);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.chroma_format_idc, c.chroma);
        EXPECT_EQ(info.level_idc, 41);
        EXPECT_EQ(info.profile_idc, 122);
        // The offset is reported as coded, in crop units: 4 for the first row, although 8 rows are
        // cut.
        EXPECT_EQ(info.frame_crop_bottom_offset, c.bottom);
        EXPECT_EQ(info.thread_count, 0);
    }
}

// The same set is read twice with only vui_parameters_present_flag changed between the calls, so
// that flag alone accounts for the different result.
TEST(StreamInfo, TimingOnlyFromVuiTiming) {
    AvcuSeqParamSet sps;
    std::memset(&sps, 0, sizeof(sps));
    sps.chroma_format_idc = 1;
    sps.frame_mbs_only_flag = 1;
    sps.timing_info_present_flag = 1;
    sps.num_units_in_tick = 1001;
    sps.time_scale = 60000;
    sps.fixed_frame_rate_flag = 1;
    AvcuStreamInfo info{};
    FillStreamInfo(&sps, &info);
    EXPECT_EQ(info.time_scale, 0u) << "timing without VUI is not reported";
    sps.vui_parameters_present_flag = 1;
    FillStreamInfo(&sps, &info);
    EXPECT_EQ(info.num_units_in_tick, 1001u);
    EXPECT_EQ(info.time_scale, 60000u);
    EXPECT_EQ(info.fixed_frame_rate_flag, 1);
}

}  // namespace
