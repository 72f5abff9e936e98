// The test writer itself, checked by outside tools: its I_PCM streams (frames, field pairs, MBAFF
// frames, any slice sizes) decode in ffmpeg to exactly their samples, and its parameter sets and
// slice headers read back in trace_headers as written.
#include <gtest/gtest.h>

#include "avc_test_writer.h"
#include "trace_headers.h"
#include "vesk_test/support.h"

namespace {

using avc_test::Bytes;
using avc_test::Picture;
using avc_test::SliceSpec;

struct PcmStream {
    AvcuSeqParamSet sps;
    AvcuPicParamSet pps;
};

// Builds a matching pair of sets for one stream layout. The picture parameter set is made last
// because BasicPps takes the sequence set, which must already have its final chroma format, depth
// and frame coding flags.
PcmStream Sets(uint32_t width_mbs, uint32_t map_units, uint32_t chroma, uint32_t depth_minus8, bool frame_mbs_only, bool mbaff) {
    PcmStream s{avc_test::BasicSps(width_mbs, map_units), {}};
    // 4:2:2 chroma or more than 8 bits needs the High 4:2:2 profile, 122; 8-bit 4:2:0 fits High,
    // 100.
    s.sps.profile_idc = chroma == 2 || depth_minus8 != 0 ? 122 : 100;
    s.sps.chroma_format_idc = static_cast<uint8_t>(chroma);
    s.sps.bit_depth_luma_minus8 = s.sps.bit_depth_chroma_minus8 = static_cast<uint8_t>(depth_minus8);
    s.sps.frame_mbs_only_flag = frame_mbs_only ? 1 : 0;
    s.sps.mb_adaptive_frame_field_flag = mbaff ? 1 : 0;
    // With frame_mbs_only_flag 0 a map unit covers two macroblock rows of the frame, so 2 map
    // units give 4 rows of macroblocks. The field is set again here because the flag was changed
    // after BasicSps ran.
    s.sps.FrameHeightInMbs = (frame_mbs_only ? 1 : 2) * map_units;
    s.pps = avc_test::BasicPps(s.sps);
    s.pps.entropy_coding_mode_flag = 0;
    return s;
}

// ffmpeg's decoding of the stream as planar samples of the picture's layout.
std::vector<uint16_t> DecodeWithFfmpeg(const Bytes& stream, const Picture& picture, std::string* log) {
    const std::string dir = vesk_test::ScratchDir();
    vesk_test::WriteFileBytes(dir + "/in.264", stream);
    const std::string pix_fmt = std::string(picture.chroma_format_idc == 2 ? "yuv422p" : "yuv420p") +
                                (picture.bit_depth > 8 ? "10le" : "");
    // One frame is asked for, so the two fields of a pair have to come out woven into a single
    // picture. Naming the picture's own layout as the output format keeps the samples from being
    // converted when the stream is decoded in that layout.
    const vesk_test::CommandResult result = vesk_test::Run(
        "ffmpeg -v error -nostdin -i " + vesk_test::ShellQuote(dir + "/in.264") + " -frames:v 1 -f rawvideo -pix_fmt " +
        pix_fmt + " -y " + vesk_test::ShellQuote(dir + "/out.yuv"));
    *log = result.output;
    std::vector<uint16_t> samples;
    // A failed run gives an empty vector, which the caller tells apart from a picture by its size;
    // the log is already filled in by then.
    if (result.exitCode != 0) return samples;
    const Bytes bytes = vesk_test::ReadFileBytes(dir + "/out.yuv");
    if (picture.bit_depth > 8) {
        // Samples deeper than 8 bits take two bytes, low byte first: 0x34 0x02 becomes 0x0234, or
        // 564.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) samples.push_back(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
    } else {
        samples.assign(bytes.begin(), bytes.end());
    }
    return samples;
}

// Joins the planes in their stored order, to be compared with ffmpeg's raw output, where the
// planes also follow each other without padding.
std::vector<uint16_t> Planar(const Picture& picture) {
    std::vector<uint16_t> samples;
    for (const auto& plane : picture.planes) samples.insert(samples.end(), plane.begin(), plane.end());
    return samples;
}

TEST(TestWriter, PcmStreamsDecodeToTheirSamplesInFfmpeg) {
    VESK_REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* name;
        uint32_t width_mbs, map_units, chroma, depth_minus8;
        bool frame_mbs_only, mbaff, field_pair;
        std::vector<uint32_t> slices;  // macroblocks per slice (per field for a field pair)
    };
    // Slice sizes must add up to the macroblocks of a coded picture. The first row has 4 * 3 = 12
    // = 5 + 1 + 6. The field pair has 3 * 2 = 6 = 2 + 4 in each field, and the MBAFF frame has 3 *
    // 4 = 12 = 4 + 8.
    const Case cases[] = {
        {"frame, uneven slices", 4, 3, 1, 0, true, false, false, {5, 1, 6}},
        {"10-bit 4:2:2 frame", 3, 2, 2, 2, true, false, false, {6}},
        {"field pair", 3, 2, 1, 0, false, false, true, {2, 4}},
        {"MBAFF frame", 3, 2, 1, 0, false, true, false, {4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PcmStream s = Sets(c.width_mbs, c.map_units, c.chroma, c.depth_minus8, c.frame_mbs_only, c.mbaff);
        // The height comes from FrameHeightInMbs, not map_units, so a field pair of 2 map units
        // gets a whole frame of 64 rows, from which both fields are written.
        const Picture picture = avc_test::PatternPicture(16 * c.width_mbs, 16 * s.sps.FrameHeightInMbs, c.chroma,
                                                         8 + c.depth_minus8, 3);
        std::vector<Bytes> units = {avc_test::NalUnit(7, 3, avc_test::SpsRbsp(s.sps)),
                                    avc_test::NalUnit(8, 3, avc_test::PpsRbsp(s.pps, s.sps))};
        const int pictures = c.field_pair ? 2 : 1;
        // MBAFF: every other pair is a field pair.
        std::vector<bool> field_pairs;
        // One entry per map unit, which in an MBAFF frame is one macroblock pair: 3 * 2 = 6
        // entries for 12 macroblocks.
        for (uint32_t i = 0; i < c.width_mbs * c.map_units; ++i) field_pairs.push_back(i % 2 == 1);
        for (int f = 0; f < pictures; ++f) {
            // Addresses start again at 0 in the second field, since each field is a coded picture
            // of its own.
            uint32_t first = 0;
            for (uint32_t count : c.slices) {
                SliceSpec slice;
                // The first field is an IDR picture (type 5) and the second a non-IDR one (type
                // 1), a pairing H.264 allows within one frame.
                slice.nal_type = f == 0 ? 5 : 1;
                // In an MBAFF frame first_mb_in_slice counts macroblock pairs, while first counts
                // macroblocks. After a slice of 4 the next one starts at pair 2, so MBAFF slice
                // sizes have to be even.
                slice.first_mb_in_slice = c.mbaff ? first / 2 : first;
                slice.field_pic_flag = c.field_pair;
                slice.bottom_field_flag = f == 1;
                slice.pic_order_cnt_lsb = static_cast<uint32_t>(f);
                units.push_back(avc_test::PcmSlice(slice, s.sps, s.pps, picture, count, field_pairs));
                first += count;
            }
        }
        std::string log;
        const std::vector<uint16_t> decoded = DecodeWithFfmpeg(avc_test::Join(units), picture, &log);
        // Stops here with ffmpeg's own messages when nothing was decoded, instead of printing a
        // mismatch of whole sample vectors.
        ASSERT_FALSE(decoded.empty()) << log;
        EXPECT_EQ(decoded, Planar(picture));
    }
}

TEST(TestWriter, ParameterSetsAndSliceHeadersReadBackInTraceHeaders) {
    VESK_REQUIRE_TOOL("ffmpeg");
    AvcuSeqParamSet sps = avc_test::BasicSps(3, 2);
    sps.seq_parameter_set_id = 2;
    sps.pic_struct_present_flag = 1;
    sps.aspect_ratio_info_present_flag = 1;
    // 255 is Extended_SAR, the one value for which sar_width and sar_height are coded at all.
    sps.aspect_ratio_idc = 255;
    sps.sar_width = 4;
    sps.sar_height = 3;
    sps.frame_cropping_flag = 1;
    sps.frame_crop_bottom_offset = 2;
    AvcuPicParamSet pps = avc_test::BasicPps(sps);
    pps.pic_parameter_set_id = 7;
    pps.num_ref_idx_l0_default_active_minus1 = 2;
    // Negative and positive offsets together exercise both halves of the signed Exp-Golomb
    // mapping: -5 is code number 10, written 0001011, and 4 is code number 7, written 0001000.
    pps.chroma_qp_index_offset = -3;
    pps.second_chroma_qp_index_offset = 4;
    SliceSpec slice;
    // Has to match pic_parameter_set_id above, or the slice header would refer to a set that is
    // not in the stream and could not be parsed.
    slice.pps_id = 7;
    slice.idr_pic_id = 9;
    slice.slice_qp_delta = -5;
    slice.slice_alpha_c0_offset_div2 = -2;
    slice.slice_beta_offset_div2 = 3;
    const Bytes stream = avc_test::Join({avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps)),
                                         avc_test::NalUnit(8, 3, avc_test::PpsRbsp(pps, sps)),
                                         avc_test::CountedSlice(slice, sps, pps, 6)});
    const std::string path = vesk_test::ScratchDir() + "/sets.264";
    vesk_test::WriteFileBytes(path, stream);
    const std::vector<trace_headers::TracedUnit> traced = trace_headers::Trace(path);
    // Asserted because the checks below index the units by stream order: sequence set, picture
    // set, slice.
    ASSERT_EQ(traced.size(), 3u);
    // Value returns -1 for an element that was not traced. No value expected here is -1, so a
    // missing element fails as well as a wrong one.
    EXPECT_EQ(traced[0].Value("seq_parameter_set_id"), 2);
    EXPECT_EQ(traced[0].Value("sar_width"), 4);
    EXPECT_EQ(traced[0].Value("frame_crop_bottom_offset"), 2);
    // Not set in this test, so it checks a value the writer supplies by itself.
    EXPECT_EQ(traced[0].Value("cpb_removal_delay_length_minus1"), 11);
    EXPECT_EQ(traced[0].Value("pic_struct_present_flag"), 1);
    EXPECT_EQ(traced[1].Value("pic_parameter_set_id"), 7);
    EXPECT_EQ(traced[1].Value("second_chroma_qp_index_offset"), 4);
    EXPECT_EQ(traced[2].Value("idr_pic_id"), 9);
    EXPECT_EQ(traced[2].Value("slice_qp_delta"), -5);
    EXPECT_EQ(traced[2].Value("slice_beta_offset_div2"), 3);
}

}  // namespace
