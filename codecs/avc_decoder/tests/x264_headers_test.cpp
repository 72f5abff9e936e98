// The parsing stages against outside tools on streams of the outside encoder: stream facts against
// ffprobe, every parsed syntax element against ffmpeg's trace_headers, the scaling lists against
// the encoder's matrix file, and the reference lists against the standard's list construction
// computed from the traced headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>

#include "avc_test_writer.h"
#include "parse_harness.h"
#include "syntax/parameter_sets.h"
#include "trace_headers.h"
#include "vesk_test/support.h"
#include "x264_streams.h"

namespace {

using avc_test::Bytes;
using avc_test::ParsedUnit;
using trace_headers::Element;
using trace_headers::TracedUnit;

// This is a macro so the three checks expand in the test body itself. x264 makes the streams,
// ffmpeg traces their headers and ffprobe reports the stream facts. The last check has no
// semicolon because the call site supplies it.
#define REQUIRE_REFERENCE_TOOLS()     \
    VESK_REQUIRE_TOOL("x264");        \
    VESK_REQUIRE_TOOL("ffmpeg");      \
    VESK_REQUIRE_TOOL("ffprobe")

// A traced element name split for lookup: "chroma_weight_l0[2][1]" becomes base "chroma_weight_l0"
// and index {2, 1}. A name without brackets has an empty index.
struct Name {
    std::string base;
    std::vector<int> index;
};

// The brackets are walked from left to right. std::stoi stops at the closing bracket, so the text
// after each '[' can be handed over whole. Without a bracket, find gives npos, substr then takes
// the whole text and the loop does not run.
Name SplitName(const std::string& text) {
    Name name;
    const size_t bracket = text.find('[');
    name.base = text.substr(0, bracket);
    for (size_t at = bracket; at != std::string::npos; at = text.find('[', at + 1)) {
        name.index.push_back(std::stoi(text.substr(at + 1)));
    }
    return name;
}

// The k-th index of the name, or 0 when the name has fewer. The lookup functions can therefore
// index a record's arrays without first testing how many indices were traced.
int I(const Name& name, size_t k) { return k < name.index.size() ? name.index[k] : 0; }

// Elements that carry no value of their own or whose effect other checks cover.
bool Ignored(const std::string& base) {
    // Matching is on the whole base name, so an entry covers every index of an element but not
    // longer names that begin the same way. An element missing both here and from the lookup
    // functions makes CompareWithTrace fail, so a new stream option may need an entry in one of
    // them.
    static const char* const kIgnored[] = {
        "forbidden_zero_bit", "nal_ref_idc", "nal_unit_type", "rbsp_stop_one_bit", "rbsp_alignment_zero_bit",
        "cabac_alignment_one_bit", "bit_equal_to_one", "bit_equal_to_zero", "last_payload_type_byte",
        "last_payload_size_byte", "ff_byte", "uuid_iso_iec_11578", "user_data_payload_byte",
        "delta_scale",                                  // checked as the lists they code
        "num_ref_idx_active_override_flag",             // checked through the counts
        "ref_pic_list_modification_flag_l0", "ref_pic_list_modification_flag_l1", "modification_of_pic_nums_idc",
        "abs_diff_pic_num_minus1",                      // checked through the lists they make
        "adaptive_ref_pic_marking_mode_flag",           // checked through the marking they make
        "initial_cpb_removal_delay", "initial_cpb_removal_delay_offset", "clock_timestamp_flag",
    };
    // The element name is a std::string, so == compares characters and not pointers.
    for (const char* ignored : kIgnored) {
        if (base == ignored) return true;
    }
    return false;
}

// Looks an HRD element up by its traced name. The result is empty for a name outside the map,
// which keeps "no such field" apart from a field that holds 0. The lambdas capture by reference
// and only the matching one runs, so an array is indexed only for the element that was asked for.
std::optional<int64_t> HrdField(const AvcuHrdParameters& h, const Name& n) {
    const std::map<std::string, std::function<int64_t()>> fields = {
        {"cpb_cnt_minus1", [&] { return h.cpb_cnt_minus1; }},
        {"bit_rate_scale", [&] { return h.bit_rate_scale; }},
        {"cpb_size_scale", [&] { return h.cpb_size_scale; }},
        {"bit_rate_value_minus1", [&] { return h.bit_rate_value_minus1[I(n, 0)]; }},
        {"cpb_size_value_minus1", [&] { return h.cpb_size_value_minus1[I(n, 0)]; }},
        {"cbr_flag", [&] { return h.cbr_flag[I(n, 0)]; }},
        {"initial_cpb_removal_delay_length_minus1", [&] { return h.initial_cpb_removal_delay_length_minus1; }},
        {"cpb_removal_delay_length_minus1", [&] { return h.cpb_removal_delay_length_minus1; }},
        {"dpb_output_delay_length_minus1", [&] { return h.dpb_output_delay_length_minus1; }},
        {"time_offset_length", [&] { return h.time_offset_length; }},
    };
    const auto found = fields.find(n.base);
    if (found == fields.end()) return std::nullopt;
    return found->second();
}

// The decoder's value for a traced element of a sequence parameter set, in the form the trace
// uses. Where the record stores something else, the lambda converts it back, so both sides of the
// comparison have the same meaning.
std::optional<int64_t> SpsField(const AvcuSeqParamSet& s, const Name& n) {
    // HRD elements are traced as part of the sequence parameter set, so they are tried first. No
    // name occurs in both maps, so the order does not change a result.
    if (auto hrd = HrdField(s.hrd, n)) return hrd;
    // Two kinds of entry are not plain copies. constraint_bits holds set4 in bit 3, set5 in bit 2
    // and the reserved pair in bits 1 and 0, so 0x08 reads as set4 = 1 and the rest 0.
    // log2_max_frame_num is stored with the 4 already added, so a stored 4 must match a traced 0.
    const std::map<std::string, std::function<int64_t()>> fields = {
        {"profile_idc", [&] { return s.profile_idc; }},
        {"constraint_set0_flag", [&] { return s.constraint_set0_flag; }},
        {"constraint_set1_flag", [&] { return s.constraint_set1_flag; }},
        {"constraint_set2_flag", [&] { return s.constraint_set2_flag; }},
        {"constraint_set3_flag", [&] { return s.constraint_set3_flag; }},
        {"constraint_set4_flag", [&] { return (s.constraint_bits >> 3) & 1; }},
        {"constraint_set5_flag", [&] { return (s.constraint_bits >> 2) & 1; }},
        {"reserved_zero_2bits", [&] { return s.constraint_bits & 3; }},
        {"level_idc", [&] { return s.level_idc; }},
        {"seq_parameter_set_id", [&] { return s.seq_parameter_set_id; }},
        {"chroma_format_idc", [&] { return s.chroma_format_idc; }},
        {"separate_colour_plane_flag", [&] { return s.separate_colour_plane_flag; }},
        {"bit_depth_luma_minus8", [&] { return s.bit_depth_luma_minus8; }},
        {"bit_depth_chroma_minus8", [&] { return s.bit_depth_chroma_minus8; }},
        {"qpprime_y_zero_transform_bypass_flag", [&] { return s.qpprime_y_zero_transform_bypass_flag; }},
        {"seq_scaling_matrix_present_flag", [&] { return s.seq_scaling_matrix_present_flag; }},
        {"seq_scaling_list_present_flag", [&] { return s.seq_scaling_list_present_flag[I(n, 0)]; }},
        {"log2_max_frame_num_minus4", [&] { return s.log2_max_frame_num - 4; }},
        {"pic_order_cnt_type", [&] { return s.pic_order_cnt_type; }},
        {"log2_max_pic_order_cnt_lsb_minus4", [&] { return s.log2_max_pic_order_cnt_lsb_minus4; }},
        {"delta_pic_order_always_zero_flag", [&] { return s.delta_pic_order_always_zero_flag; }},
        {"offset_for_non_ref_pic", [&] { return s.offset_for_non_ref_pic; }},
        {"offset_for_top_to_bottom_field", [&] { return s.offset_for_top_to_bottom_field; }},
        {"num_ref_frames_in_pic_order_cnt_cycle", [&] { return s.num_ref_frames_in_pic_order_cnt_cycle; }},
        {"offset_for_ref_frame", [&] { return s.offset_for_ref_frame[I(n, 0)]; }},
        {"max_num_ref_frames", [&] { return s.max_num_ref_frames; }},
        {"gaps_in_frame_num_allowed_flag", [&] { return s.gaps_in_frame_num_value_allowed_flag; }},
        {"pic_width_in_mbs_minus1", [&] { return s.pic_width_in_mbs_minus1; }},
        {"pic_height_in_map_units_minus1", [&] { return s.pic_height_in_map_units_minus1; }},
        {"frame_mbs_only_flag", [&] { return s.frame_mbs_only_flag; }},
        {"mb_adaptive_frame_field_flag", [&] { return s.mb_adaptive_frame_field_flag; }},
        {"direct_8x8_inference_flag", [&] { return s.direct_8x8_inference_flag; }},
        {"frame_cropping_flag", [&] { return s.frame_cropping_flag; }},
        {"frame_crop_left_offset", [&] { return s.frame_crop_left_offset; }},
        {"frame_crop_right_offset", [&] { return s.frame_crop_right_offset; }},
        {"frame_crop_top_offset", [&] { return s.frame_crop_top_offset; }},
        {"frame_crop_bottom_offset", [&] { return s.frame_crop_bottom_offset; }},
        {"vui_parameters_present_flag", [&] { return s.vui_parameters_present_flag; }},
        {"aspect_ratio_info_present_flag", [&] { return s.aspect_ratio_info_present_flag; }},
        {"aspect_ratio_idc", [&] { return s.aspect_ratio_idc; }},
        {"sar_width", [&] { return s.sar_width; }},
        {"sar_height", [&] { return s.sar_height; }},
        {"overscan_info_present_flag", [&] { return s.overscan_info_present_flag; }},
        {"overscan_appropriate_flag", [&] { return s.overscan_appropriate_flag; }},
        {"video_signal_type_present_flag", [&] { return s.video_signal_type_present_flag; }},
        {"video_format", [&] { return s.video_format; }},
        {"video_full_range_flag", [&] { return s.video_full_range_flag; }},
        {"colour_description_present_flag", [&] { return s.colour_description_present_flag; }},
        {"colour_primaries", [&] { return s.colour_primaries; }},
        {"transfer_characteristics", [&] { return s.transfer_characteristics; }},
        {"matrix_coefficients", [&] { return s.matrix_coefficients; }},
        {"chroma_loc_info_present_flag", [&] { return s.chroma_loc_info_present_flag; }},
        {"chroma_sample_loc_type_top_field", [&] { return s.chroma_sample_loc_type_top_field; }},
        {"chroma_sample_loc_type_bottom_field", [&] { return s.chroma_sample_loc_type_bottom_field; }},
        {"timing_info_present_flag", [&] { return s.timing_info_present_flag; }},
        {"num_units_in_tick", [&] { return s.num_units_in_tick; }},
        {"time_scale", [&] { return s.time_scale; }},
        {"fixed_frame_rate_flag", [&] { return s.fixed_frame_rate_flag; }},
        {"nal_hrd_parameters_present_flag", [&] { return s.nal_hrd_parameters_present_flag; }},
        {"vcl_hrd_parameters_present_flag", [&] { return s.vcl_hrd_parameters_present_flag; }},
        {"low_delay_hrd_flag", [&] { return s.low_delay_hrd_flag; }},
        {"pic_struct_present_flag", [&] { return s.pic_struct_present_flag; }},
        {"bitstream_restriction_flag", [&] { return s.bitstream_restriction_flag; }},
        {"motion_vectors_over_pic_boundaries_flag", [&] { return s.motion_vectors_over_pic_boundaries_flag; }},
        {"max_bytes_per_pic_denom", [&] { return s.max_bytes_per_pic_denom; }},
        {"max_bits_per_mb_denom", [&] { return s.max_bits_per_mb_denom; }},
        {"log2_max_mv_length_horizontal", [&] { return s.log2_max_mv_length_horizontal; }},
        {"log2_max_mv_length_vertical", [&] { return s.log2_max_mv_length_vertical; }},
        {"max_num_reorder_frames", [&] { return s.max_num_reorder_frames; }},
        {"max_dec_frame_buffering", [&] { return s.max_dec_frame_buffering; }},
    };
    const auto found = fields.find(n.base);
    // An empty result reaches the has_value check in CompareWithTrace, which then names the
    // element that has no field.
    if (found == fields.end()) return std::nullopt;
    return found->second();
}

// The same lookup for picture parameter sets. Elements at the end of the set that the stream does
// not send are not traced, so they are not compared.
std::optional<int64_t> PpsField(const AvcuPicParamSet& p, const Name& n) {
    const std::map<std::string, std::function<int64_t()>> fields = {
        {"pic_parameter_set_id", [&] { return p.pic_parameter_set_id; }},
        {"seq_parameter_set_id", [&] { return p.seq_parameter_set_id; }},
        {"entropy_coding_mode_flag", [&] { return p.entropy_coding_mode_flag; }},
        {"bottom_field_pic_order_in_frame_present_flag", [&] { return p.bottom_field_pic_order_in_frame_present_flag; }},
        {"num_slice_groups_minus1", [&] { return p.num_slice_groups_minus1; }},
        {"num_ref_idx_l0_default_active_minus1", [&] { return p.num_ref_idx_l0_default_active_minus1; }},
        {"num_ref_idx_l1_default_active_minus1", [&] { return p.num_ref_idx_l1_default_active_minus1; }},
        {"weighted_pred_flag", [&] { return p.weighted_pred_flag; }},
        {"weighted_bipred_idc", [&] { return p.weighted_bipred_idc; }},
        {"pic_init_qp_minus26", [&] { return p.pic_init_qp_minus26; }},
        {"pic_init_qs_minus26", [&] { return p.pic_init_qs_minus26; }},
        {"chroma_qp_index_offset", [&] { return p.chroma_qp_index_offset; }},
        {"deblocking_filter_control_present_flag", [&] { return p.deblocking_filter_control_present_flag; }},
        {"constrained_intra_pred_flag", [&] { return p.constrained_intra_pred_flag; }},
        {"redundant_pic_cnt_present_flag", [&] { return p.redundant_pic_cnt_present_flag; }},
        {"transform_8x8_mode_flag", [&] { return p.transform_8x8_mode_flag; }},
        {"pic_scaling_matrix_present_flag", [&] { return p.pic_scaling_matrix_present_flag; }},
        {"pic_scaling_list_present_flag", [&] { return p.pic_scaling_list_present_flag[I(n, 0)]; }},
        {"second_chroma_qp_index_offset", [&] { return p.second_chroma_qp_index_offset; }},
    };
    const auto found = fields.find(n.base);
    if (found == fields.end()) return std::nullopt;
    return found->second();
}

// The same lookup for slice headers, with the prediction weights taken from the slice's own table.
// The first index of a weight is the reference index; for chroma the second index picks the
// component.
std::optional<int64_t> SliceField(const AvcuSliceHeader& s, const Name& n) {
    const AvcuPredWeightTable& w = s.weights;
    // Some entries are derived. The record has no luma weight flags, so they are worked out from
    // the values: with a denominator of 5 the default weight is 32, and a weight of 33 or an
    // offset of 1 gives flag 1. The filter offsets are stored doubled, so a traced -3 stands
    // against a stored -6, and halving an even number loses nothing.
    const std::map<std::string, std::function<int64_t()>> fields = {
        {"first_mb_in_slice", [&] { return s.first_mb_in_slice; }},
        {"slice_type", [&] { return s.slice_type; }},
        {"pic_parameter_set_id", [&] { return s.pic_parameter_set_id; }},
        {"frame_num", [&] { return s.frame_num; }},
        {"field_pic_flag", [&] { return s.field_pic_flag; }},
        {"bottom_field_flag", [&] { return s.bottom_field_flag; }},
        {"idr_pic_id", [&] { return s.idr_pic_id; }},
        {"pic_order_cnt_lsb", [&] { return s.pic_order_cnt_lsb; }},
        {"delta_pic_order_cnt_bottom", [&] { return s.delta_pic_order_cnt_bottom; }},
        {"delta_pic_order_cnt", [&] { return s.delta_pic_order_cnt[I(n, 0)]; }},
        {"redundant_pic_cnt", [&] { return s.redundant_pic_cnt; }},
        {"direct_spatial_mv_pred_flag", [&] { return s.direct_spatial_mv_pred_flag; }},
        {"num_ref_idx_l0_active_minus1", [&] { return s.num_ref_idx_l0_active_minus1; }},
        {"num_ref_idx_l1_active_minus1", [&] { return s.num_ref_idx_l1_active_minus1; }},
        {"luma_log2_weight_denom", [&] { return w.luma_log2_weight_denom; }},
        {"chroma_log2_weight_denom", [&] { return w.chroma_log2_weight_denom; }},
        {"luma_weight_l0", [&] { return w.luma_weight[0][I(n, 0)]; }},
        {"luma_offset_l0", [&] { return w.luma_offset[0][I(n, 0)]; }},
        {"luma_weight_l1", [&] { return w.luma_weight[1][I(n, 0)]; }},
        {"luma_offset_l1", [&] { return w.luma_offset[1][I(n, 0)]; }},
        {"chroma_weight_l0", [&] { return w.chroma_weight[0][I(n, 0)][I(n, 1)]; }},
        {"chroma_offset_l0", [&] { return w.chroma_offset[0][I(n, 0)][I(n, 1)]; }},
        {"chroma_weight_l1", [&] { return w.chroma_weight[1][I(n, 0)][I(n, 1)]; }},
        {"chroma_offset_l1", [&] { return w.chroma_offset[1][I(n, 0)][I(n, 1)]; }},
        // A flag of 0 leaves the defaults: weight 2^denominator, offset 0.
        {"luma_weight_l0_flag", [&] { return w.luma_weight[0][I(n, 0)] != (1 << w.luma_log2_weight_denom) || w.luma_offset[0][I(n, 0)] != 0; }},
        {"luma_weight_l1_flag", [&] { return w.luma_weight[1][I(n, 0)] != (1 << w.luma_log2_weight_denom) || w.luma_offset[1][I(n, 0)] != 0; }},
        {"no_output_of_prior_pics_flag", [&] { return s.no_output_of_prior_pics_flag; }},
        {"long_term_reference_flag", [&] { return s.long_term_reference_flag; }},
        {"cabac_init_idc", [&] { return s.cabac_init_idc; }},
        {"slice_qp_delta", [&] { return s.slice_qp_delta; }},
        {"disable_deblocking_filter_idc", [&] { return s.disable_deblocking_filter_idc; }},
        {"slice_alpha_c0_offset_div2", [&] { return s.FilterOffsetA / 2; }},
        {"slice_beta_offset_div2", [&] { return s.FilterOffsetB / 2; }},
    };
    const auto found = fields.find(n.base);
    if (found == fields.end()) return std::nullopt;
    return found->second();
}

// Scaling lists coded in the unit: the weights they give, in scan order, against the record.
void CompareCodedLists(const TracedUnit& traced, const uint8_t (*lists4x4)[16], const uint8_t (*lists8x8)[64],
                       const std::string& flag_name) {
    const uint8_t* zig_zag_4x4 = kAvcuZigZag4x4;
    const uint8_t* zig_zag_8x8 = kAvcuZigZag8x8;
    // The outer loop also passes over the delta_scale elements the inner loop has read. They do no
    // harm, since their name never equals the flag's. A flag of 0 is skipped because no coded list
    // follows it.
    for (size_t e = 0; e < traced.elements.size(); ++e) {
        const Name name = SplitName(traced.elements[e].name);
        if (name.base != flag_name || traced.elements[e].value == 0) continue;
        const int list = I(name, 0);
        // Lists 0 to 5 are 4x4 with 16 weights. Later ones are 8x8 with 64 and are numbered from 0
        // in their own array, so list 6 is lists8x8[0].
        const int size = list < 6 ? 16 : 64;
        const uint8_t* weights = list < 6 ? lists4x4[list] : lists8x8[list - 6];
        const uint8_t* zig_zag = list < 6 ? zig_zag_4x4 : zig_zag_8x8;
        // Each delta is added to the weight before it, and the first one to 8. Both start at 8 so
        // that the first pass reads a delta.
        int last = 8;
        int next = 8;
        size_t k = e + 1;
        for (int j = 0; j < size; ++j) {
            if (next != 0) {
                // The deltas must directly follow the flag in the trace. These assertions leave
                // only this helper, not the calling test, so the caller goes on with its next
                // unit.
                ASSERT_LT(k, traced.elements.size());
                ASSERT_EQ(SplitName(traced.elements[k].name).base, "delta_scale");
                // Adding 256 before the remainder keeps the result in 0 to 255 for negative
                // deltas. A first delta of -2 gives (8 - 2 + 256) % 256 = 6, and a following +6
                // gives 12.
                next = (last + static_cast<int>(traced.elements[k++].value) + 256) % 256;
                if (j == 0 && next == 0) break;  // the default list, checked elsewhere
            }
            // Once next is 0 no further delta is read and the last weight fills the rest of the
            // list. With last at 40, a delta of -40 gives next = 0, so this and all later
            // positions expect 40.
            const int value = next == 0 ? last : next;
            // j counts in scan order while the record is indexed by position in the block, so the
            // zig-zag table maps one to the other. For 4x4 blocks, scan index 2 is the first
            // weight of the second row, position 4.
            EXPECT_EQ(weights[zig_zag[j]], value) << flag_name << " " << list << " index " << j;
            last = value;
        }
    }
}

// Every traced element of every unit against the decoder's records of the same unit.
void CompareWithTrace(const std::vector<TracedUnit>& traced, const std::vector<ParsedUnit>& parsed) {
    // Index of the next parsed unit. Traced and parsed units advance in step, so both lists must
    // hold the same units in the same order once delimiters are left out.
    size_t p = 0;
    // Filled as picture parameter sets go by and read by later slices that do not send their own
    // count. A set sent again under the same id replaces the entry, as it does for the decoder.
    std::map<int, int> defaults;  // num_ref_idx_l0_default_active_minus1 by PPS id
    for (const TracedUnit& unit : traced) {
        if (unit.nal_unit_type == 9) continue;  // delimiters are not delivered
        ASSERT_LT(p, parsed.size()) << "the decoder delivered fewer units";
        const ParsedUnit& ours = parsed[p++];
        // A type mismatch means the two lists have slipped against each other. Every later
        // comparison would then be meaningless, so the function stops here.
        ASSERT_EQ(ours.type, unit.nal_unit_type) << "unit " << p - 1;
        SCOPED_TRACE("unit " + std::to_string(p - 1) + " (" + unit.kind + ")");
        // -1 means that the slice header carried no such element. The checks after the element
        // loop are skipped in that case.
        int64_t last_mmco = -1;
        int64_t last_difference = -1;
        bool pic_timing = false;
        // One SEI unit can carry several messages, so all its sections are searched. Only a unit
        // with a picture timing section must set has_pic_timing.
        for (const std::string& section : unit.sections) pic_timing |= section == "Picture Timing";
        for (const Element& element : unit.elements) {
            const Name name = SplitName(element.name);
            if (Ignored(name.base)) continue;
            // Stays empty unless a case below finds the field, which the assertion after the
            // switch reports. A continue inside the switch goes to the next element and skips that
            // assertion.
            std::optional<int64_t> value;
            switch (ours.type) {
            case 7:
                value = SpsField(ours.sps, name);
                break;
            case 8:
                value = PpsField(ours.pps, name);
                break;
            case 1:
            case 5:
                if (name.base == "memory_management_control_operation") {
                    // A header can hold several operations and ends them with 0, while the record
                    // has a single field. The last nonzero value is kept and compared after the
                    // loop; storing the closing 0 would lose it.
                    if (element.value != 0) last_mmco = element.value;
                    continue;
                }
                if (name.base == "difference_of_pic_nums_minus1") {
                    // This element can repeat as well, and the record's one field is compared with
                    // its last value once the header has been read.
                    last_difference = element.value;
                    continue;
                }
                if (name.base == "chroma_weight_l0_flag" || name.base == "chroma_weight_l1_flag") {
                    const int list = name.base.back() == '1' ? 1 : 0;
                    const AvcuPredWeightTable& w = ours.slice.weights;
                    const int i = I(name, 0);
                    const int def = 1 << w.chroma_log2_weight_denom;
                    // One traced flag covers both chroma components, so the four values count as
                    // set when either weight differs from 2^denominator or either offset is not 0.
                    // With a denominator of 5, weights of 32 and 32 and offsets of 0 and 0 count
                    // as not set.
                    const bool set = w.chroma_weight[list][i][0] != def || w.chroma_weight[list][i][1] != def ||
                                     w.chroma_offset[list][i][0] != 0 || w.chroma_offset[list][i][1] != 0;
                    // Only a flag of 0 settles the values. An encoder may send a weight that
                    // equals the default, so a flag of 1 proves nothing about them.
                    if (element.value == 0) {
                        EXPECT_FALSE(set) << element.name;
                    }
                    continue;
                }
                value = SliceField(ours.slice, name);
                if (name.base == "luma_weight_l0_flag" || name.base == "luma_weight_l1_flag") {
                    // A sent weight may equal the default: only an unsent one is checked.
                    if (element.value == 0) {
                        // Both luma flag names are in SliceField's map, so value holds a number
                        // here although the has_value check comes later.
                        EXPECT_EQ(*value, 0) << element.name;
                    }
                    continue;
                }
                break;
            case 6:
                // SEI values lie directly in the parsed unit and not in a parameter set record, so
                // they are matched by name here. Any other SEI element must be in the ignored
                // list, or the check below fails.
                if (name.base == "cpb_removal_delay") value = ours.cpb_removal_delay;
                if (name.base == "dpb_output_delay") value = ours.dpb_output_delay;
                if (name.base == "pic_struct") value = ours.pic_struct;
                if (name.base == "seq_parameter_set_id") continue;  // of the buffering period
                break;
            default:
                break;
            }
            // An unknown element fails instead of being passed over, so nothing in the trace goes
            // unchecked without an explicit entry in Ignored or a continue above.
            ASSERT_TRUE(value.has_value()) << "no field for " << element.name << " of " << unit.kind;
            // slice_type 5 to 9 say every slice of the picture has that type; the record keeps the type.
            const int64_t expected = name.base == "slice_type" ? element.value % 5 : element.value;
            EXPECT_EQ(*value, expected) << element.name;
        }
        if (ours.type == 1 || ours.type == 5) {
            // Slices may report 0 or 13 here, while the other units must report 0. The reference
            // list test is stricter and requires 0 for every slice.
            EXPECT_EQ(ours.result == 0 || ours.result == 13, true) << "slice result " << ours.result;
            if (last_mmco >= 0) {
                EXPECT_EQ(ours.slice.memory_management_control_operation, last_mmco);
            }
            if (last_difference >= 0) {
                EXPECT_EQ(ours.slice.difference_of_pic_nums_minus1, static_cast<uint32_t>(last_difference));
            }
            // A P or B slice that does not send its count takes the default of its picture
            // parameter set. Nothing is traced in that case, so the element loop cannot check the
            // inferred value and it is compared here.
            if (!unit.Has("num_ref_idx_l0_active_minus1") && (ours.slice.slice_type == 0 || ours.slice.slice_type == 1)) {
                ASSERT_TRUE(defaults.count(ours.slice.pic_parameter_set_id));
                EXPECT_EQ(ours.slice.num_ref_idx_l0_active_minus1, defaults[ours.slice.pic_parameter_set_id]);
            }
        } else {
            EXPECT_EQ(ours.result, 0) << "unit type " << ours.type;
        }
        if (ours.type == 6 && pic_timing) {
            EXPECT_EQ(ours.has_pic_timing, 1);
        }
        if (ours.type == 7) CompareCodedLists(unit, ours.sps.ScalingList4x4, ours.sps.ScalingList8x8, "seq_scaling_list_present_flag");
        // Recorded only after the set itself has been compared, and in stream order, so a slice
        // sees the set that was in force when it was sent.
        if (ours.type == 8) defaults[ours.pps.pic_parameter_set_id] = ours.pps.num_ref_idx_l0_default_active_minus1;
        if (ours.type == 8) CompareCodedLists(unit, ours.pps.ScalingList4x4, ours.pps.ScalingList8x8, "pic_scaling_list_present_flag");
    }
    // The assertion inside the loop catches a decoder that delivers too few units; this one
    // catches units left over after the last traced one.
    EXPECT_EQ(p, parsed.size()) << "the decoder delivered more units";
}

// One encoded stream with its file path for the outside tools, its bytes and the decoder's
// records. The path is empty and units stays empty when encoding failed.
struct Parsed {
    std::string path;
    Bytes bytes;
    std::vector<ParsedUnit> units;
};

uint32_t WidthMbs(const AvcuStreamInfo& info) { return info.pic_width_in_mbs_minus1 + 1; }
// When frame_mbs_only_flag is 0, a map unit spans two macroblock rows of the frame. For 1088 coded
// lines, 34 map units with the flag at 0 give (2 - 0) x 34 = 68 rows, and 68 map units with the
// flag at 1 give the same 68.
uint32_t FrameHeightMbs(const AvcuStreamInfo& info) {
    return (2 - info.frame_mbs_only_flag) * (info.pic_height_in_map_units_minus1 + 1);
}

// Runs twice over the same bytes: first to learn the picture size, chroma format and bit depth,
// then to parse with a harness set up for exactly those. The harness needs the facts when it is
// constructed, so the order is fixed.
std::vector<ParsedUnit> ParseFile(const Bytes& bytes) {
    // The buffer points into bytes and owns nothing, so bytes must outlive its use.
    const AvcuStreamBuffer buffer{nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0};
    AvcuStreamInfo facts{};
    // An expectation and not an assertion, because the gtest assertions that return cannot be used
    // in a function with a result.
    EXPECT_EQ(avcuGetStreamInfo(&buffer, &facts), 0u);
    avc_test::ParseHarness harness(avc_test::StreamInfoFor(WidthMbs(facts), FrameHeightMbs(facts), facts.chroma_format_idc,
                                                            facts.bit_depth_luma_minus8));
    return harness.Parse(bytes);
}

// The same text goes to the encoder as a file and to MatrixOf as the expected values. MatrixOf
// relies on its layout: a name followed by " =", commas between all values, and a blank line after
// each matrix but the last. The U and V matrices must stay equal, since the test compares both
// chroma lists with U.
const char* const kCqmFile =
    "INTRA4X4_LUMA =\n6,12,19,26,\n13,19,26,31,\n19,26,31,35,\n26,31,35,40\n\n"
    "INTRA4X4_CHROMAU =\n8,13,20,27,\n13,20,27,32,\n20,27,32,37,\n27,32,37,42\n\n"
    "INTRA4X4_CHROMAV =\n8,13,20,27,\n13,20,27,32,\n20,27,32,37,\n27,32,37,42\n\n"
    "INTER4X4_LUMA =\n9,13,18,22,\n14,19,23,27,\n18,23,27,30,\n22,27,30,33\n\n"
    "INTER4X4_CHROMAU =\n12,14,20,24,\n15,20,24,27,\n20,24,27,30,\n24,27,30,36\n\n"
    "INTER4X4_CHROMAV =\n12,14,20,24,\n15,20,24,27,\n20,24,27,30,\n24,27,30,36\n\n"
    "INTRA8X8_LUMA =\n6,10,13,16,18,23,25,27,\n11,11,16,18,23,25,27,29,\n13,16,18,23,25,27,29,31,\n"
    "16,18,23,25,27,29,31,33,\n18,23,25,27,29,31,33,36,\n23,25,27,29,31,33,36,38,\n25,27,29,31,33,36,38,40,\n"
    "27,29,31,33,36,38,40,44\n\n"
    "INTER8X8_LUMA =\n9,13,15,17,19,21,22,24,\n14,13,17,19,21,22,24,25,\n15,17,19,21,22,24,25,27,\n"
    "17,19,21,22,24,25,27,28,\n19,21,22,24,25,27,28,30,\n21,22,24,25,27,28,30,32,\n22,24,25,27,28,30,32,33,\n"
    "24,25,27,28,30,32,33,37\n";

// Returns the numbers of one matrix row by row. The name must occur in the text. The 2 added to
// its length skips the " =" after it.
std::vector<int> MatrixOf(const std::string& file, const std::string& name) {
    const size_t at = file.find(name + " =");
    std::string text = file.substr(at + name.size() + 2);
    // The blank line ends the matrix. For the last matrix find gives npos and substr keeps the
    // rest of the text.
    text = text.substr(0, text.find("\n\n"));
    std::vector<int> values;
    std::stringstream in(text);
    // Rows end in a comma and a newline, so the first token of a row is like "\n13". std::stoi
    // skips the leading newline, and the rows run on as one list.
    std::string token;
    while (std::getline(in, token, ',')) values.push_back(std::stoi(token));
    return values;
}

class X264Headers : public ::testing::Test {
protected:
    // Encodes a stream, reads it back and parses it. A failed encoding records the encoder's log
    // and returns with no units, so callers assert on the path or the units before they rely on
    // them.
    Parsed Make(const std::string& name, const avc_test::X264Stream& stream) {
        Parsed parsed;
        std::string log;
        parsed.path = avc_test::MakeX264Stream(directory_, name, stream, &log);
        EXPECT_FALSE(parsed.path.empty()) << log;
        if (parsed.path.empty()) return parsed;
        parsed.bytes = vesk_test::ReadFileBytes(parsed.path);
        parsed.units = ParseFile(parsed.bytes);
        return parsed;
    }
    // Holds the encoded streams and the matrix file of the test.
    std::string directory_ = vesk_test::ScratchDir();
};

// Each case encodes a stream, reads its facts with avcuGetStreamInfo, and compares them first with
// ffprobe and then with the traced sequence parameter set. A failed assertion ends the whole test,
// so the cases after it do not run.
TEST_F(X264Headers, StreamInfoEqualsFfprobe) {
    REQUIRE_REFERENCE_TOOLS();
    struct Case {
        const char* name;
        avc_test::X264Stream stream;
    };
    // Together the cases cover cropped and uncropped heights, a non-square sample ratio,
    // interlaced signalling, 8 and 10 bits, 4:2:0 and 4:2:2, and three intra classes.
    const Case cases[] = {
        {"hd_cropped", {"1920x1080", 25, 1, "yuv420p", "--preset ultrafast"}},
        {"hdv", {"1440x1080", 25, 1, "yuv420p", "--preset ultrafast --sar 4:3"}},
        {"hd720", {"1280x720", 50, 1, "yuv420p", "--preset ultrafast"}},
        {"sd_fake_interlaced", {"720x576", 25, 2, "yuv420p", "--preset ultrafast --fake-interlaced --tff"}},
        {"ten_bit_422", {"352x288", 25, 1, "yuv422p10le", "--preset ultrafast --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10"}},
        {"avc_intra_50", {"1440x1080", 25, 1, "yuv420p10le", "--avcintra-class 50 --input-depth 10 --output-depth 10 --interlaced"}},
        {"avc_intra_100", {"1280x720", 50, 1, "yuv422p10le", "--avcintra-class 100 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10"}},
        {"avc_intra_200", {"1280x720", 50, 1, "yuv422p10le", "--avcintra-class 200 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10"}},
    };
    // ffprobe prints a profile name where the decoder gives a number. Several names share one
    // number, since the intra and constrained variants differ in constraint flags and not in
    // profile_idc. A new case whose profile name is missing here fails at the lookup below.
    const std::map<std::string, int> profiles = {
        {"Constrained Baseline", 66}, {"Baseline", 66}, {"Main", 77}, {"High", 100}, {"High 10", 110},
        {"High 10 Intra", 110}, {"High 4:2:2", 122}, {"High 4:2:2 Intra", 122},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        const std::string path = avc_test::MakeX264Stream(directory_, c.name, c.stream, &log);
        ASSERT_FALSE(path.empty()) << log;
        const Bytes bytes = vesk_test::ReadFileBytes(path);
        const AvcuStreamBuffer buffer{nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0};
        AvcuStreamInfo info{};
        ASSERT_EQ(avcuGetStreamInfo(&buffer, &info), 0u);

        // This format prints one key=value line per entry with no section headers, which the loop
        // below splits at the first '='.
        const vesk_test::CommandResult probe = vesk_test::Run(
            "ffprobe -v error -select_streams v:0 -show_entries stream=width,height,pix_fmt,profile,level,r_frame_rate "
            "-of default=noprint_wrappers=1 " + vesk_test::ShellQuote(path));
        ASSERT_EQ(probe.exitCode, 0) << probe.output;
        std::map<std::string, std::string> facts;
        std::stringstream lines(probe.output);
        for (std::string line; std::getline(lines, line);) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // Width and height are the sizes after cropping, as ffprobe reports them. The coded size
        // in macroblocks is compared further down.
        EXPECT_EQ(info.width, std::stoi(facts["width"]));
        EXPECT_EQ(info.height, std::stoi(facts["height"]));
        EXPECT_EQ(info.level_idc, std::stoi(facts["level"]));
        ASSERT_TRUE(profiles.count(facts["profile"])) << facts["profile"];
        EXPECT_EQ(info.profile_idc, profiles.at(facts["profile"]));
        const std::string pix_fmt = facts["pix_fmt"];
        // rfind with position 0 tests only the start of the string. "yuv422p10le" gives
        // chroma_format_idc 2, and any other format in the table is 4:2:0 and gives 1.
        EXPECT_EQ(info.chroma_format_idc, pix_fmt.rfind("yuv422p", 0) == 0 ? 2 : 1) << pix_fmt;
        // The record stores the depth less 8, so "10le" in the format name means 2 and its absence
        // means 0.
        EXPECT_EQ(info.bit_depth_luma_minus8, pix_fmt.find("10le") != std::string::npos ? 2 : 0) << pix_fmt;
        EXPECT_EQ(info.bit_depth_chroma_minus8, info.bit_depth_luma_minus8);
        // ffprobe's rate is the frame rate: two ticks per frame.
        ASSERT_GT(info.num_units_in_tick, 0u);
        const uint64_t numerator = info.time_scale;
        // The factor 2ull makes the product 64 bits wide, so a large num_units_in_tick cannot
        // overflow it.
        const uint64_t denominator = 2ull * info.num_units_in_tick;
        // ffprobe prints the rate in lowest terms, so the fraction is reduced before the texts are
        // compared. A time_scale of 50 with num_units_in_tick 1 gives 50/2, which becomes "25/1".
        const uint64_t g = std::gcd(numerator, denominator);
        EXPECT_EQ(std::to_string(numerator / g) + "/" + std::to_string(denominator / g), facts["r_frame_rate"]);
        // Neither value is a fact of the stream, so both must still be the 0 that info was
        // initialised with.
        EXPECT_EQ(info.thread_count, 0);
        EXPECT_EQ(info.output_fourcc, 0u);

        // What ffprobe does not show, from the traced sequence parameter set.
        const std::vector<TracedUnit> traced = trace_headers::Trace(path);
        const auto sps = std::find_if(traced.begin(), traced.end(), [](const TracedUnit& u) { return u.nal_unit_type == 7; });
        ASSERT_NE(sps, traced.end());
        // Cropping ties these fields to the height checked above. A progressive 4:2:0 picture of
        // 1080 lines codes 68 macroblock rows, or 1088 lines, and a bottom offset of 4 in units of
        // 2 lines takes off the other 8.
        EXPECT_EQ(info.pic_width_in_mbs_minus1, sps->Value("pic_width_in_mbs_minus1"));
        EXPECT_EQ(info.pic_height_in_map_units_minus1, sps->Value("pic_height_in_map_units_minus1"));
        EXPECT_EQ(info.frame_mbs_only_flag, sps->Value("frame_mbs_only_flag"));
        // Elements that are sent only under a condition pass 0 as the value to use when they are
        // absent: this flag is coded only when frame_mbs_only_flag is 0, and the crop offsets only
        // with frame_cropping_flag.
        EXPECT_EQ(info.mb_adaptive_frame_field_flag, sps->Value("mb_adaptive_frame_field_flag", 0));
        EXPECT_EQ(info.frame_crop_bottom_offset, sps->Value("frame_crop_bottom_offset", 0));
        EXPECT_EQ(info.frame_crop_right_offset, sps->Value("frame_crop_right_offset", 0));
        EXPECT_EQ(info.fixed_frame_rate_flag, sps->Value("fixed_frame_rate_flag"));
    }
}

// Parses each stream with the decoder and with trace_headers and compares the two unit by unit.
// CompareWithTrace does the checking; the cases decide which syntax it gets to see.
TEST_F(X264Headers, EveryParsedFieldEqualsTraceHeaders) {
    REQUIRE_REFERENCE_TOOLS();
    const std::string cqm_path = directory_ + "/matrices.cfg";
    // The length comes from strlen, so the terminating zero of the literal does not end up in the
    // file.
    vesk_test::WriteFileBytes(cqm_path, Bytes(kCqmFile, kCqmFile + std::strlen(kCqmFile)));
    struct Case {
        const char* name;
        avc_test::X264Stream stream;
    };
    // A named string, so the pointer from c_str() in the table stays valid for the whole loop.
    const std::string cqm_options = "--bframes 2 --cqmfile " + vesk_test::ShellQuote(cqm_path);
    // The cases bring in different syntax: coded scaling lists, B pictures used as references with
    // HRD data, several slices per picture, pic_struct in the timing messages, and 10-bit 4:2:2
    // without CABAC.
    const Case cases[] = {
        {"cqm", {"176x144", 25, 4, "yuv420p", cqm_options.c_str()}},
        {"b_pyramid", {"176x144", 25, 12, "yuv420p", "--bframes 3 --b-adapt 0 --b-pyramid normal --ref 3 --weightp 0 --no-weightb --nal-hrd vbr --vbv-maxrate 800 --vbv-bufsize 800"}},
        {"slices", {"176x144", 25, 6, "yuv420p", "--slices 4 --bframes 2 --b-adapt 0"}},
        {"hrd_pic_struct", {"176x144", 25, 8, "yuv420p", "--bframes 3 --b-adapt 0 --nal-hrd vbr --vbv-maxrate 800 --vbv-bufsize 800 --pic-struct"}},
        {"cavlc_intra_422", {"176x144", 25, 2, "yuv422p10le", "--no-cabac --keyint 1 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed parsed = Make(c.name, c.stream);
        // Make has already reported why an encoding failed. Without this check, an empty unit list
        // would reach the comparison and hide that reason behind a later message.
        ASSERT_FALSE(parsed.units.empty());
        const std::vector<TracedUnit> traced = trace_headers::Trace(parsed.path);
        ASSERT_FALSE(traced.empty());
        CompareWithTrace(traced, parsed.units);
    }
}

// The slices of a stream with cabac_init_idc set to 0, 1 and 2 in turn: the slice headers are
// re-written from their traced elements, the slice data kept.
Bytes WithCabacInitIdc(const Bytes& stream, const std::vector<TracedUnit>& traced) {
    // Units and traced units are paired by position, so both must list every unit of the stream,
    // delimiters included.
    const std::vector<avc_test::Unit> units = avc_test::SplitUnits(stream);
    EXPECT_EQ(units.size(), traced.size());
    Bytes out;
    // Counts only slices that carry cabac_init_idc, so their values run 0, 1, 2, 0 and so on
    // whatever units lie between them.
    int slice_index = 0;
    for (size_t u = 0; u < units.size() && u < traced.size(); ++u) {
        const avc_test::Unit& unit = units[u];
        const Bytes original(stream.begin() + static_cast<long>(unit.offset), stream.begin() + static_cast<long>(unit.offset + unit.size));
        if (!traced[u].Has("cabac_init_idc")) {
            out.insert(out.end(), original.begin(), original.end());
            continue;
        }
        // A unit begins with the start code 0 0 1 or 0 0 0 1. The third byte is 1 only in the
        // short form, so it tells how many bytes to skip to reach the unit header.
        const size_t header = original[2] == 1 ? 3 : 4;
        // Traced positions count bits without the emulation prevention bytes, so these must be
        // taken out before a position can be used as an index into the unit.
        const Bytes rbsp = avc_test::Unescape(Bytes(original.begin() + static_cast<long>(header), original.end()));
        avc_test::BitWriter bits;
        uint64_t data_start = 0;
        for (const Element& element : traced[u].elements) {
            if (element.name == "cabac_alignment_one_bit") {
                // The alignment bits are not copied, because a changed element length moves the
                // point where they start. They only show where the slice data begins: a header
                // that ends at bit 45 has ones at 45, 46 and 47, which leaves data_start at 48,
                // byte 6.
                data_start = element.position + 1;
                continue;
            }
            if (element.name == "cabac_init_idc") {
                // The Exp-Golomb code of 0 takes one bit and those of 1 and 2 take three, so the
                // rewritten header can be longer or shorter than the source's.
                bits.Ue(static_cast<uint32_t>(slice_index++ % 3));
            } else {
                // All other elements are copied from their traced bits and not coded again from
                // their values, so they stay exactly as the encoder wrote them.
                for (char bit : element.bits) bits.U(bit == '1' ? 1 : 0, 1);
            }
            // Covers a header that already ends on a byte boundary and has no alignment bits: the
            // data then starts right after the last element.
            data_start = std::max<uint64_t>(data_start, element.position + element.bits.size());
        }
        // CABAC slice data starts on a byte boundary and the bits before it are ones. With the new
        // header padded this way, the data can be appended as whole bytes.
        bits.AlignWithOnes();
        EXPECT_EQ(data_start % 8, 0u);
        bits.Append(Bytes(rbsp.begin() + static_cast<long>(data_start / 8), rbsp.end()));
        const Bytes& all = bits.bytes();
        // The unit header byte is written as it is. Its type bits are not 0 for a slice, so no run
        // of zeros crosses it, and escaping can start with the byte after it.
        Bytes nal = {0, 0, 0, 1, all[0]};
        const Bytes escaped = avc_test::Escape(Bytes(all.begin() + 1, all.end()));
        nal.insert(nal.end(), escaped.begin(), escaped.end());
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// Gives the slices all three values of cabac_init_idc by rewriting their headers, then repeats the
// field comparison. The slice data was coded with the contexts of the source's value, so the
// rewritten stream serves to check header parsing and not decoded pictures.
TEST_F(X264Headers, EachCabacInitIdc) {
    REQUIRE_REFERENCE_TOOLS();
    const Parsed source = Make("source", {"176x144", 25, 8, "yuv420p",
                                          "--bframes 2 --b-adapt 0 --slices 2 --weightp 0 --no-weightb --nal-hrd vbr "
                                          "--vbv-maxrate 800 --vbv-bufsize 800"});
    ASSERT_FALSE(source.path.empty());
    const Bytes rewritten = WithCabacInitIdc(source.bytes, trace_headers::Trace(source.path));
    const std::string path = directory_ + "/cabac_init_idc.264";
    vesk_test::WriteFileBytes(path, rewritten);
    const std::vector<ParsedUnit> parsed = ParseFile(rewritten);
    // The trace is taken again from the rewritten file, so the expected values come from ffmpeg's
    // own reading of the new headers and not from the code that wrote them.
    const std::vector<TracedUnit> traced = trace_headers::Trace(path);
    // Makes sure that the rewriting took effect and that each value really occurs. Otherwise the
    // comparison below could pass without having seen all three.
    std::set<int64_t> seen;
    for (const TracedUnit& unit : traced) {
        if (unit.Has("cabac_init_idc")) seen.insert(unit.Value("cabac_init_idc"));
    }
    EXPECT_EQ(seen, (std::set<int64_t>{0, 1, 2}));
    CompareWithTrace(traced, parsed);
}

// Compares the decoder's final lists with the numbers given to the encoder. This check does not
// depend on the delta decoding in CompareCodedLists, so an error shared by that helper and the
// parser would still show.
TEST_F(X264Headers, ScalingListsEqualTheMatrixFile) {
    REQUIRE_REFERENCE_TOOLS();
    const std::string cqm_path = directory_ + "/matrices.cfg";
    vesk_test::WriteFileBytes(cqm_path, Bytes(kCqmFile, kCqmFile + std::strlen(kCqmFile)));
    const std::string options = "--cqmfile " + vesk_test::ShellQuote(cqm_path);
    const Parsed parsed = Make("cqm", {"176x144", 25, 2, "yuv420p", options.c_str()});
    // The lists are read from the first picture parameter set of the stream. If the encoding
    // failed there are no units, and the assertion below ends the test.
    const auto pps = std::find_if(parsed.units.begin(), parsed.units.end(), [](const ParsedUnit& u) { return u.type == 8; });
    ASSERT_NE(pps, parsed.units.end());
    const std::string file = kCqmFile;
    // The encoder keeps one chroma matrix for both components.
    const std::pair<const char*, int> lists4x4[] = {
        {"INTRA4X4_LUMA", 0}, {"INTRA4X4_CHROMAU", 1}, {"INTRA4X4_CHROMAU", 2},
        {"INTER4X4_LUMA", 3}, {"INTER4X4_CHROMAU", 4}, {"INTER4X4_CHROMAU", 5},
    };
    for (const auto& [name, list] : lists4x4) {
        const std::vector<int> expected = MatrixOf(file, name);
        // The matrix text and the record are both in row order, so the same index serves both and
        // no zig-zag table is needed.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(pps->pps.ScalingList4x4[list][i], expected[static_cast<size_t>(i)]) << name << " " << i;
    }
    // The 8x8 lists are numbered from 0 in their own array: 0 for intra luma and 1 for inter luma.
    const std::pair<const char*, int> lists8x8[] = {{"INTRA8X8_LUMA", 0}, {"INTER8X8_LUMA", 1}};
    for (const auto& [name, list] : lists8x8) {
        const std::vector<int> expected = MatrixOf(file, name);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(pps->pps.ScalingList8x8[list][i], expected[static_cast<size_t>(i)]) << name << " " << i;
    }
}

// The standard's reference lists (8.2.4) and marking (8.2.5) for progressive frames, computed from
// the traced headers alone.
class ListModel {
public:
    // decode_index identifies the picture in the resulting lists, which are compared with the
    // harness's lists of the same indices. frame_num orders the references of P slices and poc
    // those of B slices.
    struct Picture {
        int decode_index;
        int64_t frame_num;
        int64_t poc;
    };
    // Must be called before the first slice, because the wrap computations need both limits. The
    // reference count is raised to at least 1: with 0, Mark would look for a smallest entry in an
    // empty list and erase its end.
    void Sequence(int64_t max_frame_num, int64_t max_poc_lsb, int max_refs) {
        max_frame_num_ = max_frame_num;
        max_poc_lsb_ = max_poc_lsb;
        max_refs_ = std::max(max_refs, 1);
    }
    // Lists of the picture's slice; marking follows once the picture is done.
    std::pair<std::vector<int>, std::vector<int>> Lists(const TracedUnit& slice, int decode_index, int n0, int n1) {
        // Set first, because Wrap measures every reference against the current picture's
        // frame_num.
        current_ = Current(slice, decode_index);
        const int type = static_cast<int>(slice.Value("slice_type") % 5);
        std::vector<Picture> list0;
        std::vector<Picture> list1;
        if (type == 0) {
            list0 = refs_;
            // P slices start with the most recently decoded reference. With 16 frame numbers and
            // the current one at 1, references 15 and 0 count as -1 and 0, so 0 comes before 15.
            std::sort(list0.begin(), list0.end(), [&](const Picture& a, const Picture& b) { return Wrap(a) > Wrap(b); });
        } else if (type == 1) {
            std::vector<Picture> before, after;
            // B slices go by output order. For a current poc of 4 and references at 0, 2, 6 and 8,
            // list 0 becomes 2, 0, 6, 8 and list 1 becomes 6, 8, 2, 0, each side with its nearest
            // picture first.
            for (const Picture& p : refs_) (p.poc < current_.poc ? before : after).push_back(p);
            std::sort(before.begin(), before.end(), [](const Picture& a, const Picture& b) { return a.poc > b.poc; });
            std::sort(after.begin(), after.end(), [](const Picture& a, const Picture& b) { return a.poc < b.poc; });
            list0 = before;
            list0.insert(list0.end(), after.begin(), after.end());
            list1 = after;
            list1.insert(list1.end(), before.begin(), before.end());
            // When all references lie on one side of the picture both lists come out equal, and
            // the first two entries of list 1 change places. The test is made on the full lists,
            // before Modify cuts them to the active count.
            if (list1.size() > 1 && Indices(list0) == Indices(list1)) std::swap(list1[0], list1[1]);
        }
        return {Modify(slice, 0, list0, n0), type == 1 ? Modify(slice, 1, list1, n1) : std::vector<int>{}};
    }
    // Updates the references after a picture, so it must run once per picture, after the lists of
    // its last slice and before those of the next picture. Calling it earlier would let a picture
    // refer to itself.
    void Mark(const TracedUnit& slice, int decode_index) {
        current_ = Current(slice, decode_index);
        if (slice.nal_unit_type == 5) refs_.clear();
        // A picture that is not a reference leaves both the list and the saved order count state
        // alone. The next order count must be derived from the last reference picture, not from
        // this one.
        if (slice.Value("nal_ref_idc") == 0) return;
        if (slice.Value("adaptive_ref_pic_marking_mode_flag", 0) == 1) {
            const std::vector<Element>& e = slice.elements;
            for (size_t i = 0; i < e.size(); ++i) {
                if (e[i].name != "memory_management_control_operation" || e[i].value != 1) continue;
                // Operation 1 names the picture to drop by its distance from the current one, in
                // the element right after it. At frame_num 5, a coded 1 means 5 - (1 + 1) = 3.
                const int64_t pic_num = current_.frame_num - (e[i + 1].value + 1);
                refs_.erase(std::remove_if(refs_.begin(), refs_.end(), [&](const Picture& p) { return Wrap(p) == pic_num; }),
                            refs_.end());
            }
        } else if (static_cast<int>(refs_.size()) >= max_refs_) {
            // With the window full, the oldest reference leaves before the current picture is
            // added. For 16 frame numbers and current 1, references 14, 15 and 0 count as -2, -1
            // and 0, so 14 goes.
            refs_.erase(std::min_element(refs_.begin(), refs_.end(), [&](const Picture& a, const Picture& b) { return Wrap(a) < Wrap(b); }));
        }
        refs_.push_back(current_);
        // The high part is what remains of the order count without its coded low bits: a poc of 66
        // with a low part of 2 leaves 64.
        prev_poc_msb_ = current_.poc - static_cast<int64_t>(slice.Value("pic_order_cnt_lsb"));
        prev_poc_lsb_ = slice.Value("pic_order_cnt_lsb");
    }

private:
    // Derives the order count from its coded low bits. Apart from the IDR reset it changes no
    // state, so Lists and Mark can both call it for the same picture and get the same result.
    Picture Current(const TracedUnit& slice, int decode_index) {
        if (slice.nal_unit_type == 5) prev_poc_msb_ = prev_poc_lsb_ = 0;
        const int64_t lsb = slice.Value("pic_order_cnt_lsb");
        int64_t msb = prev_poc_msb_;
        // A large drop means that the low bits wrapped upwards. With a limit of 64, a step from 62
        // to 2 is a drop of 60, so 64 is added and the result is 66 instead of 2. A drop of
        // exactly half the limit also counts as a wrap.
        if (lsb < prev_poc_lsb_ && prev_poc_lsb_ - lsb >= max_poc_lsb_ / 2) msb += max_poc_lsb_;
        // The opposite case: a step from 2 to 62 belongs to a picture just before the wrap, which
        // gives -64 + 62 = -2. Here a rise of exactly half the limit does not count.
        if (lsb > prev_poc_lsb_ && lsb - prev_poc_lsb_ > max_poc_lsb_ / 2) msb -= max_poc_lsb_;
        return {decode_index, slice.Value("frame_num"), msb + lsb};
    }
    // A reference with a larger frame_num than the current picture was decoded before the counter
    // wrapped, so it counts as negative. With 16 numbers and current 2, a reference 13 becomes -3.
    int64_t Wrap(const Picture& p) const { return p.frame_num > current_.frame_num ? p.frame_num - max_frame_num_ : p.frame_num; }
    static std::vector<int> Indices(const std::vector<Picture>& list) {
        std::vector<int> out;
        for (const Picture& p : list) out.push_back(p.decode_index);
        return out;
    }
    // Applies the slice's list commands to the initial list and returns exactly n entries. Places
    // without a picture hold -1, and the decoder's list must show the same value there to compare
    // equal.
    std::vector<int> Modify(const TracedUnit& slice, int list, std::vector<Picture> pictures, int n) {
        std::vector<int> entries = Indices(pictures);
        entries.resize(static_cast<size_t>(n), -1);
        const std::string flag = list == 0 ? "ref_pic_list_modification_flag_l0" : "ref_pic_list_modification_flag_l1";
        const std::vector<Element>& e = slice.elements;
        size_t i = 0;
        while (i < e.size() && e[i].name != flag) ++i;
        // The flag is absent or 0 when the slice keeps the initial order, which by now has been
        // cut or padded to n entries.
        if (i == e.size() || e[i].value == 0) return entries;
        // The first difference counts from the current picture and each later one from the picture
        // named before it.
        int64_t pred = current_.frame_num;
        int ref_idx = 0;
        // Each command is a pair of elements, the operation and its difference, hence the step of
        // 2. The operation 3 ends the commands.
        for (++i; i < e.size() && e[i].name == "modification_of_pic_nums_idc" && e[i].value != 3; i += 2) {
            const int64_t abs_diff = e[i + 1].value + 1;
            int64_t no_wrap = e[i].value == 0 ? pred - abs_diff : pred + abs_diff;
            // Keeps the number within the range of frame numbers. With 16 numbers, current 2 and a
            // difference of 5, 2 - 5 = -3 becomes 13, and the conversion below turns 13 back into
            // -3, the form Wrap gives to a reference 13.
            if (no_wrap < 0) no_wrap += max_frame_num_;
            if (no_wrap >= max_frame_num_) no_wrap -= max_frame_num_;
            // The prediction keeps the value from before the conversion below, which may make it
            // negative.
            pred = no_wrap;
            const int64_t pic_num = no_wrap > current_.frame_num ? no_wrap - max_frame_num_ : no_wrap;
            const auto target = std::find_if(refs_.begin(), refs_.end(), [&](const Picture& p) { return Wrap(p) == pic_num; });
            EXPECT_NE(target, refs_.end());
            // The failure is recorded above, and returning here avoids using an iterator that
            // points past the references.
            if (target == refs_.end()) return entries;
            // The picture goes in at the next place and moves the others down, then its later copy
            // is removed. Moving 2 to the front of 4, 3, 2 gives 2, 4, 3, 2 and then 2, 4, 3.
            entries.insert(entries.begin() + ref_idx++, target->decode_index);
            for (size_t k = static_cast<size_t>(ref_idx); k < entries.size();) {
                if (entries[k] == target->decode_index) {
                    entries.erase(entries.begin() + static_cast<long>(k));
                } else {
                    ++k;
                }
            }
            // If the picture was not in the list before, the insertion made it one entry too long
            // and the last one drops out: 4, 3 with 2 inserted becomes 2, 4. If the removal
            // shortened it, -1 fills the gap.
            entries.resize(static_cast<size_t>(n), -1);
        }
        return entries;
    }

    // The current reference pictures in the order they were marked. The lists are sorted copies,
    // so the order here does not matter.
    std::vector<Picture> refs_;
    Picture current_{};
    int64_t max_frame_num_ = 16;
    int64_t max_poc_lsb_ = 64;
    int max_refs_ = 1;
    // The order count parts of the last reference picture. Mark sets both together, and an IDR
    // picture resets them in Current.
    int64_t prev_poc_msb_ = 0;
    int64_t prev_poc_lsb_ = 0;
};

// Runs the model along the traced units and compares its lists with the decoder's for every P and
// B slice. The options ask for B pictures as references and up to three references, so that the
// stream contains list modification and adaptive marking.
TEST_F(X264Headers, ReferenceListsFollowTheStandard) {
    REQUIRE_REFERENCE_TOOLS();
    const Parsed parsed =
        Make("lists", {"176x144", 25, 24, "yuv420p",
                       "--bframes 3 --b-adapt 0 --b-pyramid normal --ref 3 --keyint 12 --weightp 0 --no-weightb "
                       "--nal-hrd vbr --vbv-maxrate 800 --vbv-bufsize 800"});
    const std::vector<TracedUnit> traced = trace_headers::Trace(parsed.path);
    ListModel model;
    size_t p = 0;
    int slices = 0;
    int modified = 0;
    int marked = 0;
    // Points into traced, which does not change during the loop, so the pointer stays valid from
    // one slice to the next.
    const TracedUnit* previous_slice = nullptr;
    int previous_index = -1;
    for (const TracedUnit& unit : traced) {
        if (unit.nal_unit_type == 9) continue;
        ASSERT_LT(p, parsed.units.size());
        const ParsedUnit& ours = parsed.units[p++];
        if (unit.nal_unit_type == 7) {
            model.Sequence(int64_t{1} << (unit.Value("log2_max_frame_num_minus4") + 4),
                           int64_t{1} << (unit.Value("log2_max_pic_order_cnt_lsb_minus4") + 4),
                           static_cast<int>(unit.Value("max_num_ref_frames")));
        }
        if (unit.nal_unit_type != 1 && unit.nal_unit_type != 5) continue;
        ASSERT_EQ(ours.result, 0) << "slice " << slices;
        const int index = static_cast<int>(ours.decode_index);
        // A new index shows that the previous picture is complete. Its marking waits until now
        // because every slice of a picture builds its lists from the references as they were
        // before that picture. The last picture is never marked, as no list follows it.
        if (previous_slice != nullptr && index != previous_index) model.Mark(*previous_slice, previous_index);
        // The active counts come from the decoder's own record, including those inferred from the
        // picture parameter set, so the lengths compared are the ones the decoder uses.
        const auto [list0, list1] = model.Lists(unit, index, ours.slice.num_ref_idx_l0_active_minus1 + 1,
                                                 ours.slice.num_ref_idx_l1_active_minus1 + 1);
        const int type = ours.slice.slice_type;
        if (type != 2) {
            EXPECT_EQ(ours.list0, list0) << "list 0 of slice " << slices << " (picture " << index << ")";
        }
        if (type == 1) {
            EXPECT_EQ(ours.list1, list1) << "list 1 of slice " << slices << " (picture " << index << ")";
        }
        // These counters show that the stream really holds the commands the model handles. Without
        // them the test could pass on initial lists and sliding window marking alone.
        modified += unit.Value("ref_pic_list_modification_flag_l0", 0) == 1 ? 1 : 0;
        marked += unit.Value("adaptive_ref_pic_marking_mode_flag", 0) == 1 ? 1 : 0;
        previous_slice = &unit;
        previous_index = index;
        ++slices;
    }
    EXPECT_GT(slices, 20);
    EXPECT_GT(modified, 0) << "the stream should exercise list modification";
    EXPECT_GT(marked, 0) << "and adaptive marking";
}

}  // namespace
