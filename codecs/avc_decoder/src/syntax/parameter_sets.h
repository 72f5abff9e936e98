// Sequence and picture parameter set records. Every set received becomes a new version in a per-id
// chain (next_version), ids are chained through next_id; the list heads live in the decoder.
#pragma once

#include <cstdint>

struct AvcuHrdParameters {
    int8_t cpb_cnt_minus1;
    uint8_t bit_rate_scale;
    uint8_t cpb_size_scale;
    uint32_t bit_rate_value_minus1[32];
    uint32_t cpb_size_value_minus1[32];
    uint8_t cbr_flag[32];
    uint8_t initial_cpb_removal_delay_length_minus1;
    uint8_t cpb_removal_delay_length_minus1;
    uint8_t dpb_output_delay_length_minus1;
    uint8_t time_offset_length;
};

struct AvcuSeqParamSet {
    uint32_t version_tag;
    int32_t MaxFrameNum;
    int32_t MaxPicOrderCntLsb;
    int32_t PicWidthInMbs;
    uint32_t FrameHeightInMbs;
    AvcuSeqParamSet* next_version;
    AvcuSeqParamSet* next_id;
    // Compared byte for byte from here up to `valid` to drop identical repeats.
    uint8_t profile_idc;
    uint8_t constraint_set0_flag;
    uint8_t constraint_set1_flag;
    uint8_t constraint_set2_flag;
    uint8_t constraint_set3_flag;
    uint8_t constraint_bits;
    uint8_t level_idc;
    uint8_t seq_parameter_set_id;
    uint8_t chroma_format_idc;
    uint8_t separate_colour_plane_flag;
    uint8_t bit_depth_luma_minus8;
    uint8_t bit_depth_chroma_minus8;
    uint8_t qpprime_y_zero_transform_bypass_flag;
    uint8_t seq_scaling_matrix_present_flag;
    uint8_t seq_scaling_list_present_flag[8];
    uint8_t ScalingList4x4[6][16];
    uint8_t ScalingList8x8[6][64];
    uint8_t log2_max_frame_num;
    uint8_t pic_order_cnt_type;
    uint8_t log2_max_pic_order_cnt_lsb_minus4;
    uint8_t delta_pic_order_always_zero_flag;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    uint8_t num_ref_frames_in_pic_order_cnt_cycle;
    int32_t offset_for_ref_frame[256];
    uint8_t max_num_ref_frames;
    uint8_t gaps_in_frame_num_value_allowed_flag;
    uint32_t pic_width_in_mbs_minus1;
    uint32_t pic_height_in_map_units_minus1;
    uint8_t frame_mbs_only_flag;
    uint8_t mb_adaptive_frame_field_flag;
    uint8_t direct_8x8_inference_flag;
    uint8_t frame_cropping_flag;
    uint32_t frame_crop_left_offset;
    uint32_t frame_crop_right_offset;
    uint32_t frame_crop_top_offset;
    uint32_t frame_crop_bottom_offset;
    uint8_t vui_parameters_present_flag;
    uint8_t aspect_ratio_info_present_flag;
    uint8_t aspect_ratio_idc;
    uint16_t sar_width;
    uint16_t sar_height;
    uint8_t overscan_info_present_flag;
    uint8_t overscan_appropriate_flag;
    uint8_t video_signal_type_present_flag;
    uint8_t video_format;
    uint8_t video_full_range_flag;
    uint8_t colour_description_present_flag;
    uint8_t colour_primaries;
    uint8_t transfer_characteristics;
    uint8_t matrix_coefficients;
    uint8_t chroma_loc_info_present_flag;
    uint8_t chroma_sample_loc_type_top_field;
    uint8_t chroma_sample_loc_type_bottom_field;
    uint8_t timing_info_present_flag;
    uint32_t num_units_in_tick;
    uint32_t time_scale;
    uint8_t fixed_frame_rate_flag;
    uint8_t nal_hrd_parameters_present_flag;
    AvcuHrdParameters hrd;
    uint8_t vcl_hrd_parameters_present_flag;
    uint8_t low_delay_hrd_flag;
    uint8_t pic_struct_present_flag;
    uint8_t bitstream_restriction_flag;
    uint8_t motion_vectors_over_pic_boundaries_flag;
    uint8_t max_bytes_per_pic_denom;
    uint8_t max_bits_per_mb_denom;
    uint8_t log2_max_mv_length_horizontal;
    uint8_t log2_max_mv_length_vertical;
    uint8_t max_num_reorder_frames;
    uint8_t max_dec_frame_buffering;
    uint8_t valid;
};

struct AvcuPicParamSet {
    AvcuSeqParamSet* sps;
    uint32_t version_tag;
    AvcuPicParamSet* next_version;
    AvcuPicParamSet* next_id;
    // Compared byte for byte from here up to `valid` to drop identical repeats.
    uint8_t pic_parameter_set_id;
    uint8_t seq_parameter_set_id;
    uint8_t entropy_coding_mode_flag;
    uint8_t bottom_field_pic_order_in_frame_present_flag;
    int8_t num_slice_groups_minus1;
    uint8_t slice_group_space[32];  // slice groups are refused; never written
    uint8_t num_ref_idx_l0_default_active_minus1;
    uint8_t num_ref_idx_l1_default_active_minus1;
    uint8_t weighted_pred_flag;
    uint8_t weighted_bipred_idc;
    int8_t pic_init_qp_minus26;
    int8_t pic_init_qs_minus26;
    int8_t chroma_qp_index_offset;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t constrained_intra_pred_flag;
    uint8_t redundant_pic_cnt_present_flag;
    uint8_t transform_8x8_mode_flag;
    uint8_t pic_scaling_matrix_present_flag;
    uint8_t pic_scaling_list_present_flag[8];
    uint8_t ScalingList4x4[6][16];
    uint8_t ScalingList8x8[2][64];
    int8_t second_chroma_qp_index_offset;
    uint8_t valid;
};

struct AvcuBitReader;
struct AvcuDecoder;
struct AvcuNalUnit;
struct AvcuPictureStore;

// Parses a sequence parameter set unit into a new version of its id in `sps_list` (identical
// repeats are dropped) and makes it the picture's active_sps. 0, 11 (the set ran past its data or
// holds a value out of range: the version is kept but marked unusable, valid = 0) or 12.
int32_t ParseSeqParamSet(const AvcuNalUnit* nal, AvcuPictureStore* picture, AvcuSeqParamSet* sps_list);
// Parses a picture parameter set unit into a new version of its id in `pps_list`, bound to the
// version of its SPS that is valid for it, with its final scaling lists. 0, 11, 12, 13 (slice
// groups or redundant pictures) or 14 (no usable SPS of that id).
int32_t ParsePicParamSet(const AvcuNalUnit* nal, AvcuPictureStore* picture, AvcuSeqParamSet* sps_list,
                         AvcuPicParamSet* pps_list);
// The fields of a sequence parameter set from profile_idc on, into `sps` (lists and version fields
// untouched). True when the set was read completely and every value is in its range.
bool ReadSeqParamSetFields(AvcuBitReader* bits, AvcuSeqParamSet* sps);

// Every weight 16 and no list-present flag.
void DontUseScalingList(AvcuSeqParamSet* sps);
void DontUseScalingList(AvcuPicParamSet* pps);

// The version of `id` valid for a picture with decode index `decode_index`: the first record of
// the id, followed along next_version while the next version's tag is not beyond the index. Null
// when the id never came.
AvcuSeqParamSet* FindSeqParamSet(AvcuSeqParamSet* list, uint32_t id, uint32_t decode_index);
AvcuPicParamSet* FindPicParamSet(AvcuPicParamSet* list, uint32_t id, uint32_t decode_index);

// Frees every superseded version that no picture still being decoded can select and that no kept
// picture parameter set is bound to. The list heads are never freed.
void ReleaseUnusedParameterSets(AvcuDecoder* decoder);

// avcuGetStreamInfo's reader: the first wanted NAL unit of `data` must be an SPS followed by another
// start code. 0 parsed, 8 not an SPS or not parseable, 5 no memory for the work buffers.
uint32_t ReadStreamSps(const uint8_t* data, uint32_t size, AvcuSeqParamSet* sps);

// Scaling-list tables, raster order.
extern const uint8_t (&kAvcuDefault4x4Intra)[16];
extern const uint8_t (&kAvcuDefault4x4Inter)[16];
extern const uint8_t (&kAvcuDefault8x8Intra)[64];
extern const uint8_t (&kAvcuDefault8x8Inter)[64];
// Raster position of each frame zig-zag scan index.
extern const uint8_t (&kAvcuZigZag4x4)[16];
extern const uint8_t (&kAvcuZigZag8x8)[64];
