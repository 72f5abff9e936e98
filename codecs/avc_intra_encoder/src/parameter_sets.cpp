// The parameter-set buffer of a format: access unit delimiter, sequence and picture parameter sets.
#include <cstring>
#include <vector>

#include "enc_records.h"
#include "format_table.h"
#include "rbsp_writer.h"

namespace kelvar {
namespace {

// Builds a format's H.264 headers in a 512-byte buffer: delimiter at 0, sequence set at 6, picture
// set at 256. WriteParameterSets finds the format row, has each set written bit by bit and passes
// the result to WriteNal. The order of the writer calls is the bitstream syntax, so adding,
// dropping or moving one shifts every later field. Time scales count two ticks per frame: for 25
// frames a second, 50 / (2 x 1) = 25.
void Timing(Rate rate, uint32_t* tick, uint32_t* scale) {
    switch (rate) {
    case Rate::k23_98: *tick = 1001, *scale = 48000; return;
    case Rate::k25: *tick = 1, *scale = 50; return;
    case Rate::k29_97: *tick = 1001, *scale = 60000; return;
    case Rate::k50: *tick = 1, *scale = 100; return;
    case Rate::k59_94: *tick = 1001, *scale = 120000; return;
    case Rate::k100: *tick = 1, *scale = 200; return;
    case Rate::k119_88: *tick = 1001, *scale = 240000; return;
    }
}

std::vector<uint8_t> SequenceParameterSet(const FormatRow& row) {
    const bool c50 = row.avcClass == 50;
    const bool tall = row.height == 1088;
    BitWriter w;
    // Profile 110 is High 10, used with 4:2:0, and 122 is High 4:2:2. The next byte, 0x10, sets
    // constraint_set3_flag, which marks the intra-only form of these profiles.
    w.Bits(c50 ? 110 : 122, 8);
    w.Bits(0x10, 8);
    w.Bits(row.levelIdc, 8);
    w.Ue(0);                // seq_parameter_set_id
    w.Ue(c50 ? 1 : 2);      // chroma_format_idc
    w.Ue(2);                // bit_depth_luma_minus8
    w.Ue(2);                // bit_depth_chroma_minus8
    w.Bit(0);               // qpprime_y_zero_transform_bypass_flag
    w.Bit(1);               // seq_scaling_matrix_present_flag
    for (int list = 0; list < 8; ++list) {
        // Sent are the intra 4x4 lists for Cb and Cr (1, 2) and the intra 8x8 luma list (6). For
        // the others the flag 0 leaves the decoder to its fall-back lists.
        const bool present = list == 1 || list == 2 || list == 6;
        w.Bit(present ? 1 : 0);
        if (!present) continue;
        if (list < 6) {
            ScalingList(w, ChromaScalingList(row.group), 16);
        } else {
            ScalingList(w, LumaScalingList(row.group), 64);
        }
    }
    w.Ue(0);  // log2_max_frame_num_minus4
    w.Ue(0);  // pic_order_cnt_type
    w.Ue(0);  // log2_max_pic_order_cnt_lsb_minus4
    w.Ue(0);  // max_num_ref_frames
    w.Bit(0); // gaps_in_frame_num_value_allowed_flag
    w.Ue(static_cast<uint32_t>(row.width / 16 - 1));
    // Height in map units, less one: 68 x 16 = 1088 or 45 x 16 = 720 lines. Interlaced units span
    // 32 lines, so 34 of them make 1088.
    w.Ue(row.interlaced ? 33 : (tall ? 67 : 44));
    w.Bit(row.interlaced ? 0 : 1);  // frame_mbs_only_flag
    if (row.interlaced) w.Bit(1);   // mb_adaptive_frame_field_flag
    w.Bit(1);                       // direct_8x8_inference_flag
    w.Bit(tall ? 1 : 0);            // frame_cropping_flag
    if (tall) {
        w.Ue(0);
        w.Ue(0);
        w.Ue(0);
        // The bottom crop is 8 lines in every case, 1088 to 1080; only the unit differs: 4 x 2 or
        // 2 x 4 lines in 4:2:0, 8 x 1 or 4 x 2 in 4:2:2 (progressive, interlaced).
        w.Ue(c50 ? (row.interlaced ? 2 : 4) : (row.interlaced ? 4 : 8));
    }
    w.Bit(1);  // vui_parameters_present_flag
    w.Bit(1);  // aspect_ratio_info_present_flag
    if (c50) {
        w.Bits(255, 8);
        w.Bits(3, 16);
        w.Bits(4, 16);
    } else {
        w.Bits(1, 8);
    }
    w.Bit(1);  // overscan_info_present_flag
    w.Bit(1);  // overscan_appropriate_flag
    w.Bit(1);  // video_signal_type_present_flag
    w.Bits(0, 3);
    w.Bit(1);  // video_full_range_flag
    w.Bit(1);  // colour_description_present_flag
    w.Bits(1, 8);
    w.Bits(1, 8);
    w.Bits(1, 8);
    w.Bit(0);  // chroma_loc_info_present_flag
    w.Bit(1);  // timing_info_present_flag
    uint32_t tick = 0, scale = 0;
    Timing(row.rate, &tick, &scale);
    w.Bits(tick, 32);
    w.Bits(scale, 32);
    w.Bit(1);  // fixed_frame_rate_flag
    w.Bit(0);  // nal_hrd_parameters_present_flag
    w.Bit(0);  // vcl_hrd_parameters_present_flag
    w.Bit(0);  // pic_struct_present_flag
    w.Bit(0);  // bitstream_restriction_flag
    return w.Finish();
}

std::vector<uint8_t> PictureParameterSet(const FormatRow& row) {
    const bool c50 = row.avcClass == 50;
    // Written for both chroma offsets below, so Cb and Cr derive the same QP from luma.
    const int chromaOffset = (c50 || row.height == 720) ? 4 : 3;
    BitWriter w;
    w.Ue(0);                // pic_parameter_set_id
    w.Ue(0);                // seq_parameter_set_id
    w.Bit(c50 ? 1 : 0);     // entropy_coding_mode_flag
    w.Bit(0);               // bottom_field_pic_order_in_frame_present_flag
    w.Ue(0);                // num_slice_groups_minus1
    w.Ue(0);                // num_ref_idx_l0_default_active_minus1
    w.Ue(0);                // num_ref_idx_l1_default_active_minus1
    w.Bit(0);               // weighted_pred_flag
    w.Bits(0, 2);           // weighted_bipred_idc
    w.Se(0);                // pic_init_qp_minus26
    w.Se(0);                // pic_init_qs_minus26
    w.Se(chromaOffset);     // chroma_qp_index_offset
    w.Bit(1);               // deblocking_filter_control_present_flag
    w.Bit(0);               // constrained_intra_pred_flag
    w.Bit(0);               // redundant_pic_cnt_present_flag
    w.Bit(1);               // transform_8x8_mode_flag
    // With no matrices here, those of the sequence set apply.
    w.Bit(0);               // pic_scaling_matrix_present_flag
    w.Se(chromaOffset);     // second_chroma_qp_index_offset
    return w.Finish();
}

}  // namespace

// The buffer must hold 512 bytes. It is cleared first, so an unknown type code leaves it all zero
// and the gaps between units are zero too. The sequence set has 250 bytes before the picture set
// begins.
void WriteParameterSets(int32_t typeCode, uint8_t* buffer) {
    std::memset(buffer, 0, 512);
    const FormatRow* row = FindFormatRow(typeCode);
    if (!row) return;
    const uint8_t aud[6] = {0, 0, 0, 1, 0x09, 0x10};
    std::memcpy(buffer, aud, sizeof aud);
    WriteNal(buffer + 6, 0x67, SequenceParameterSet(*row));
    WriteNal(buffer + 256, 0x68, PictureParameterSet(*row));
}

}  // namespace kelvar

// Returns 1 for a null argument and 0 otherwise, also for an unknown type code, when the buffer is
// all zero.
extern "C" int32_t AVCIntraGetParameterSetLib(AVCIntraEncoder* encoder, uint8_t* buffer) {
    if (!encoder || !buffer) return 1;
    kelvar::WriteParameterSets(encoder->info.typeCode, buffer);
    return 0;
}
