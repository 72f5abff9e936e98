// I_PCM pictures through the whole decoder: frames cut into uneven slices, 10-bit 4:2:2, field
// pairs and MBAFF frames with frame and field pairs come out as exactly the samples written, and as
// ffmpeg decodes them.
#include <gtest/gtest.h>

#include "avc_test_writer.h"
#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

using avc_test::Bytes;
using avc_test::Picture;
using avc_test::SliceSpec;

struct PcmCase {
    const char* name;
    uint32_t width_mbs, map_units, chroma, depth_minus8;
    bool frame_mbs_only, mbaff, field_pair;
    std::vector<uint32_t> slices;  // macroblocks per slice (per field for a field pair)
};

Bytes PcmStream(const PcmCase& c, const Picture& picture) {
    AvcuSeqParamSet sps = avc_test::BasicSps(c.width_mbs, c.map_units);
    sps.profile_idc = c.chroma == 2 || c.depth_minus8 != 0 ? 122 : 100;
    sps.chroma_format_idc = static_cast<uint8_t>(c.chroma);
    sps.bit_depth_luma_minus8 = sps.bit_depth_chroma_minus8 = static_cast<uint8_t>(c.depth_minus8);
    sps.frame_mbs_only_flag = c.frame_mbs_only ? 1 : 0;
    sps.mb_adaptive_frame_field_flag = c.mbaff ? 1 : 0;
    sps.FrameHeightInMbs = (c.frame_mbs_only ? 1 : 2) * c.map_units;
    AvcuPicParamSet pps = avc_test::BasicPps(sps);
    pps.entropy_coding_mode_flag = 0;
    std::vector<Bytes> units = {avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps)),
                                avc_test::NalUnit(8, 3, avc_test::PpsRbsp(pps, sps))};
    // MBAFF: every other pair is a field pair.
    std::vector<bool> field_pairs;
    for (uint32_t i = 0; i < c.width_mbs * c.map_units; ++i) field_pairs.push_back(i % 2 == 1);
    for (int f = 0; f < (c.field_pair ? 2 : 1); ++f) {
        // An access unit delimiter (primary_pic_type 0) starts each field: the decoder takes a new
        // picture only after a unit that is not a slice.
        units.push_back(avc_test::NalUnit(9, 0, Bytes{0x10}));
        if (c.field_pair) {
            // Picture timing puts the bottom field one field period after the top field.
            units.push_back(avc_test::NalUnit(
                6, 0, avc_test::SeiRbsp({avc_test::SeiMessage(1, avc_test::PicTimingPayload(sps, static_cast<uint32_t>(f), 0))})));
        }
        uint32_t first = 0;
        for (uint32_t count : c.slices) {
            SliceSpec slice;
            slice.nal_type = f == 0 ? 5 : 1;
            slice.first_mb_in_slice = c.mbaff ? first / 2 : first;
            slice.field_pic_flag = c.field_pair;
            slice.bottom_field_flag = f == 1;
            slice.pic_order_cnt_lsb = static_cast<uint32_t>(f);
            units.push_back(avc_test::PcmSlice(slice, sps, pps, picture, count, field_pairs));
            first += count;
        }
    }
    return avc_test::Join(units);
}

TEST(IntraPcm, PicturesComeOutAsTheirSamples) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const PcmCase cases[] = {
        {"frame, uneven slices", 4, 3, 1, 0, true, false, false, {5, 1, 6}},
        {"10-bit 4:2:2 frame", 3, 2, 2, 2, true, false, false, {6}},
        {"field pair", 3, 2, 1, 0, false, false, true, {2, 4}},
        {"10-bit 4:2:2 field pair", 2, 2, 2, 2, false, false, true, {4}},
        {"MBAFF frame", 3, 2, 1, 0, false, true, false, {4, 8}},
        {"10-bit 4:2:2 MBAFF frame", 3, 2, 2, 2, false, true, false, {2, 10}},
    };
    const std::string dir = vesk_test::ScratchDir();
    int index = 0;
    for (const PcmCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t height_mbs = (c.frame_mbs_only ? 1 : 2) * c.map_units;
        const Picture picture = avc_test::PatternPicture(16 * c.width_mbs, 16 * height_mbs, c.chroma, 8 + c.depth_minus8,
                                                         static_cast<uint32_t>(11 + index));
        const Bytes stream = PcmStream(c, picture);
        const std::string path = dir + "/pcm" + std::to_string(index++) + ".264";
        vesk_test::WriteFileBytes(path, stream);
        avc_e2e::RawVideo ours;
        std::string log;
        ASSERT_TRUE(avc_e2e::DecodeWithAvcu(stream, {}, &ours, &log)) << log;
        ASSERT_EQ(ours.Frames(), 1u) << log;
        for (int p = 0; p < 3; ++p) {
            for (uint32_t y = 0; y < picture.PlaneHeight(p); ++y) {
                for (uint32_t x = 0; x < picture.PlaneWidth(p); ++x) {
                    ASSERT_EQ(ours.Sample(0, p, x, y), picture.At(p, x, y)) << "plane " << p << " (" << x << ", " << y << ")";
                }
            }
        }
        EXPECT_TRUE(avc_e2e::MatchesFfmpeg(path));
    }
}

}  // namespace
