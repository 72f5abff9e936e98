// The parameter-set block that precedes every I access unit (delimiter, SPS and the four PPS of
// kinds I, P, B and reference B), the scaling lists the PPS carry, and the quantisation tables
// derived from those lists.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "longg_records.h"
#include "quant_factors.h"
#include "rbsp_writer.h"
#include "syntax/parameter_sets.h"

namespace longg {
namespace {

using kelvar::BitWriter;
using kelvar::Class4x4;
using kelvar::Class8x8;
using kelvar::kForward4x4;
using kelvar::kForward8x8;
using kelvar::kNorm4x4;
using kelvar::kNorm8x8;
using kelvar::ScalingList;
using kelvar::WriteNal;

// Intra 4x4 luma lists of the I PPS (zig-zag order) and the B list of the interlaced groups.
constexpr uint8_t kIntraInterlaced[16] = {12, 16, 16, 16, 22, 22, 34, 40, 24, 16, 26, 64, 64, 102, 102, 102};
constexpr uint8_t kIntraProgressive[16] = {12, 16, 16, 18, 22, 18, 26, 24, 24, 26, 80, 64, 80, 102, 102, 102};
constexpr uint8_t kBInterlaced[16] = {20, 29, 28, 36, 39, 44, 66, 80, 57, 50, 88, 123, 136, 140, 140, 140};

using List4 = std::array<uint8_t, 16>;

List4 Scaled(const uint8_t* list, int num, int den) {
    List4 out{};
    for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(std::min(255, (list[i] * num + den / 2) / den));
    return out;
}

List4 Mean(const List4& a, const List4& b) {
    List4 out{};
    for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>((a[i] + b[i] + 1) / 2);
    return out;
}

// An 8x8 list that repeats each 4x4 weight over its 2x2 block of frequencies (both zig-zag order).
void Expand(const List4& list, uint8_t* out) {
    uint8_t raster4[16];
    for (int k = 0; k < 16; ++k) raster4[kAvcuZigZag4x4[k]] = list[k];
    for (int k = 0; k < 64; ++k) {
        const int pos = kAvcuZigZag8x8[k];
        out[k] = raster4[4 * (pos / 8 / 2) + pos % 8 / 2];
    }
}

std::vector<uint8_t> SequenceParameterSet(const LongGSeqInfo& seq, const ParameterFacts& facts) {
    const bool high422 = seq.chroma_format_idc == 2;
    const bool tall = seq.mb_height == 68;
    BitWriter w;
    w.Bits(high422 ? 122 : 100, 8);
    w.Bits(0, 8);  // constraint flags
    w.Bits(facts.level_idc, 8);
    w.Ue(0);  // seq_parameter_set_id
    w.Ue(seq.chroma_format_idc);
    w.Ue(seq.bit_depth_luma_minus8);
    w.Ue(seq.bit_depth_chroma_minus8);
    w.Bit(0);  // qpprime_y_zero_transform_bypass_flag
    w.Bit(0);  // seq_scaling_matrix_present_flag
    w.Ue(4);   // log2_max_frame_num_minus4
    w.Ue(0);   // pic_order_cnt_type
    w.Ue(4);   // log2_max_pic_order_cnt_lsb_minus4
    w.Ue(facts.max_num_ref_frames);
    w.Bit(0);  // gaps_in_frame_num_value_allowed_flag
    w.Ue(static_cast<uint32_t>(seq.mb_width - 1));
    const int mapUnits = seq.frame_mbs_only_flag ? seq.mb_height : seq.mb_height / 2;
    w.Ue(static_cast<uint32_t>(mapUnits - 1));
    w.Bit(seq.frame_mbs_only_flag);
    if (!seq.frame_mbs_only_flag) w.Bit(0);  // mb_adaptive_frame_field_flag
    w.Bit(1);                                // direct_8x8_inference_flag
    w.Bit(tall ? 1 : 0);                     // frame_cropping_flag
    if (tall) {
        // Eight lines off the bottom, in crop units of SubHeightC x (2 - frame_mbs_only_flag) lines.
        const int unit = (seq.chroma_format_idc == 1 ? 2 : 1) * (2 - seq.frame_mbs_only_flag);
        w.Ue(0);
        w.Ue(0);
        w.Ue(0);
        w.Ue(static_cast<uint32_t>(8 / unit));
    }
    w.Bit(1);  // vui_parameters_present_flag
    w.Bit(1);  // aspect_ratio_info_present_flag
    w.Bits(1, 8);
    w.Bit(0);  // overscan_info_present_flag
    w.Bit(1);  // video_signal_type_present_flag
    w.Bits(0, 3);  // video_format: component
    w.Bit(0);      // video_full_range_flag
    w.Bit(1);      // colour_description_present_flag
    w.Bits(1, 8);
    w.Bits(1, 8);
    w.Bits(1, 8);
    w.Bit(0);  // chroma_loc_info_present_flag
    w.Bit(1);  // timing_info_present_flag
    w.Bits(facts.num_units_in_tick, 32);
    w.Bits(facts.time_scale, 32);
    w.Bit(1);  // fixed_frame_rate_flag
    w.Bit(1);  // nal_hrd_parameters_present_flag
    w.Ue(0);   // cpb_cnt_minus1
    w.Bits(4, 4);  // bit_rate_scale: units of 2^10 bit/s
    w.Bits(6, 4);  // cpb_size_scale: units of 2^10 bit
    w.Ue(facts.bit_rate / 1024 - 1);
    w.Ue(facts.cpb_size / 1024 - 1);
    w.Bit(0);       // cbr_flag
    w.Bits(16, 5);  // initial_cpb_removal_delay_length_minus1
    w.Bits(23, 5);  // cpb_removal_delay_length_minus1
    w.Bits(23, 5);  // dpb_output_delay_length_minus1
    w.Bits(0, 5);   // time_offset_length
    w.Bit(0);       // vcl_hrd_parameters_present_flag
    w.Bit(0);       // low_delay_hrd_flag
    w.Bit(0);       // pic_struct_present_flag
    // The reorder depth is signalled, so that decoders which bump by it (rather than by the output
    // delays) set their delay from the first picture instead of guessing it from picture order.
    w.Bit(1);   // bitstream_restriction_flag
    w.Bit(1);   // motion_vectors_over_pic_boundaries_flag
    w.Ue(0);    // max_bytes_per_pic_denom: no limit
    w.Ue(0);    // max_bits_per_mb_denom: no limit
    w.Ue(16);   // log2_max_mv_length_horizontal
    w.Ue(16);   // log2_max_mv_length_vertical
    w.Ue(facts.max_num_reorder_frames);
    // The references, and a plain B picture waiting one frame for its output time.
    w.Ue(facts.max_num_ref_frames + 1u);  // max_dec_frame_buffering
    return w.Finish();
}

std::vector<uint8_t> PictureParameterSet(const LongGSeqInfo& seq, ListGroup group, int kind) {
    const bool interlaced = group != ListGroup::Progressive;
    BitWriter w;
    w.Ue(static_cast<uint32_t>(kind));
    w.Ue(0);   // seq_parameter_set_id
    w.Bit(1);  // entropy_coding_mode_flag: CABAC
    w.Bit(group == ListGroup::Interlaced420 ? 1 : 0);  // bottom_field_pic_order_in_frame_present_flag
    w.Ue(0);                                            // num_slice_groups_minus1
    w.Ue(interlaced ? 1 : 0);                           // num_ref_idx_l0_default_active_minus1
    w.Ue(0);                                            // num_ref_idx_l1_default_active_minus1
    w.Bit(0);                                           // weighted_pred_flag
    w.Bits(0, 2);                                       // weighted_bipred_idc
    w.Se(0);                                            // pic_init_qp_minus26
    w.Se(0);                                            // pic_init_qs_minus26
    w.Se(seq.chroma_qp_index_offset);
    w.Bit(1);  // deblocking_filter_control_present_flag
    w.Bit(0);  // constrained_intra_pred_flag
    w.Bit(0);  // redundant_pic_cnt_present_flag
    w.Bit(1);  // transform_8x8_mode_flag
    w.Bit(1);  // pic_scaling_matrix_present_flag
    const PpsLists lists = ListsOf(group, kind);
    for (int i = 0; i < 8; ++i) {
        w.Bit(lists.present[i] ? 1 : 0);
        if (!lists.present[i]) continue;
        if (i < 6) {
            ScalingList(w, lists.list4x4[i], 16);
        } else {
            ScalingList(w, lists.list8x8[i - 6], 64);
        }
    }
    w.Se(seq.second_chroma_qp_index_offset);
    return w.Finish();
}

// The weights (raster order) a decoder uses for list i of a PPS: the list itself when present,
// else fall-back rule A (no sequence lists): the default list for lists 0, 3, 6 and 7, the
// previous list of the same kind for the chroma lists.
void EffectiveWeights4x4(const PpsLists& lists, int i, int32_t* raster) {
    while (!lists.present[i] && i != 0 && i != 3) --i;
    const uint8_t* defaults = i < 3 ? kAvcuDefault4x4Intra : kAvcuDefault4x4Inter;
    for (int k = 0; k < 16; ++k) {
        raster[kAvcuZigZag4x4[k]] = lists.present[i] ? lists.list4x4[i][k] : defaults[kAvcuZigZag4x4[k]];
    }
}

void EffectiveWeights8x8(const PpsLists& lists, int i, int32_t* raster) {
    const uint8_t* defaults = i == 0 ? kAvcuDefault8x8Intra : kAvcuDefault8x8Inter;
    for (int k = 0; k < 64; ++k) {
        raster[kAvcuZigZag8x8[k]] = lists.present[6 + i] ? lists.list8x8[i][k] : defaults[kAvcuZigZag8x8[k]];
    }
}

}  // namespace

ListGroup ListGroupOf(const LongGSeqInfo& seq) {
    if (seq.frame_mbs_only_flag) return ListGroup::Progressive;
    return seq.chroma_format_idc == 2 ? ListGroup::Interlaced422 : ListGroup::Interlaced420;
}

// Our lists beyond the quoted rows: P pictures keep the intra weights of the I PPS and take the
// mean of the I and B weights for inter blocks; the progressive B list is the intra list x 5/3;
// 4:2:0 interlaced chroma is 9/8 of its luma; 8x8 lists repeat their 4x4 list per 2x2 frequencies.
PpsLists ListsOf(ListGroup group, int kind) {
    const bool interlaced = group != ListGroup::Progressive;
    List4 intra{}, b{};
    std::copy_n(interlaced ? kIntraInterlaced : kIntraProgressive, 16, intra.begin());
    if (interlaced) {
        std::copy_n(kBInterlaced, 16, b.begin());
    } else {
        b = Scaled(intra.data(), 5, 3);
    }
    const List4 p = Mean(intra, b);
    auto chroma = [group](const List4& luma) { return group == ListGroup::Interlaced420 ? Scaled(luma.data(), 9, 8) : luma; };
    PpsLists lists{};
    const List4 intraList = kind <= 1 ? intra : b;
    const List4 interList = kind == 1 ? p : b;
    const List4 set[6] = {intraList, chroma(intraList), chroma(intraList), interList, chroma(interList), chroma(interList)};
    for (int i = 0; i < 6; ++i) std::copy(set[i].begin(), set[i].end(), lists.list4x4[i]);
    Expand(intraList, lists.list8x8[0]);
    Expand(interList, lists.list8x8[1]);
    for (int i = 0; i < 8; ++i) lists.present[i] = kind != 0 || i < 3 || i == 6;
    return lists;
}

void WriteParameterSets(LongGEncInfo* info, const ParameterFacts& facts) {
    uint8_t* out = info->ps_store;
    std::memset(out, 0, kParameterSetBytes);
    size_t n = 0;
    for (uint8_t b : {0, 0, 0, 1, 0x09, 0x10}) out[n++] = b;  // delimiter, primary_pic_type 0
    n += WriteNal(out + n, 0x67, SequenceParameterSet(info->seq, facts));
    const ListGroup group = ListGroupOf(info->seq);
    for (int kind = 0; kind < 4; ++kind) n += WriteNal(out + n, 0x68, PictureParameterSet(info->seq, group, kind));
    info->ps_length = static_cast<int32_t>(n);
}

void FillQuantTables(LongGEncInfo* info) {
    const ListGroup group = ListGroupOf(info->seq);
    for (int kind = 0; kind < 4; ++kind) {
        const PpsLists lists = ListsOf(group, kind);
        LongGQuant& q = info->quant[kind];
        for (int i = 0; i < 6; ++i) {
            int32_t w[16];
            EffectiveWeights4x4(lists, i, w);
            for (int m = 0; m < 6; ++m) {
                for (int pos = 0; pos < 16; ++pos) {
                    const int c = Class4x4(pos / 4, pos % 4);
                    q.forward4x4[i][m][pos] = kForward4x4[m][c] * 16 / w[pos];
                    q.inverse4x4[i][m][pos] = kNorm4x4[m][c] * w[pos];
                }
            }
        }
        for (int i = 0; i < 2; ++i) {
            int32_t w[64];
            EffectiveWeights8x8(lists, i, w);
            for (int m = 0; m < 6; ++m) {
                for (int pos = 0; pos < 64; ++pos) {
                    const int c = Class8x8(pos / 8, pos % 8);
                    q.forward8x8[i][m][pos] = kForward8x8[m][c] * 16 / w[pos];
                    q.inverse8x8[i][m][pos] = kNorm8x8[m][c] * w[pos];
                }
            }
        }
    }
}

}  // namespace longg
