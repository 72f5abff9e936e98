/*
 * Builds H.264 byte streams for tests and takes existing ones apart to alter them. Syntax fields
 * go bit by bit into a BitWriter, the finished payload passes through Escape, and NalUnit adds the
 * start code and header. The reverse path runs from SplitUnits through Unescape and PayloadWords
 * into the decoder's own parsers, so parameter sets can be read, edited and written again. Slice
 * headers take their field widths and conditional fields from the SPS and PPS, so a slice must be
 * written with the same sets that the stream carries.
 */
#include "avc_test_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>

#include "api/decoder_context.h"
#include "syntax/bit_reader.h"
#include "syntax/sei.h"

namespace avc_test {

// Writes the low `bits` bits of `value`, highest first, and drops anything above them. The value 5
// in 3 bits gives 101, which makes a fresh byte 0xA0. Unused bits of the last byte stay 0 until
// later calls fill them.
void BitWriter::U(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (bit_count_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bit_count_ % 8));
        ++bit_count_;
    }
}

// Exp-Golomb code: value + 1 in binary, preceded by as many zeros as it has bits after its leading
// one. For 3 the code is 4 (binary 100), length ends at 2, and 00100 is written. The 64-bit sum
// keeps the largest 32-bit value from wrapping to 0.
void BitWriter::Ue(uint32_t value) {
    const uint64_t code = static_cast<uint64_t>(value) + 1;
    int length = 0;
    while ((code >> (length + 1)) != 0) ++length;
    U(0, length);
    U(code, length + 1);
}

// Maps signed values onto unsigned codes, positives to odd and the rest to even: 0, 1, -1, 2, -2
// become 0, 1, 2, 3, 4. The 64-bit copy keeps the doubling from overflowing an int.
void BitWriter::Se(int32_t value) {
    const int64_t v = value;
    Ue(static_cast<uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
}

// Ends an RBSP with a one bit and zeros up to the byte boundary. On an aligned writer this adds a
// whole byte 0x80, unlike FinishPayload, which then adds nothing.
void BitWriter::TrailingBits() {
    U(1, 1);
    AlignWithZeros();
}

void BitWriter::AlignWithOnes() {
    while (!Aligned()) U(1, 1);
}

void BitWriter::AlignWithZeros() {
    while (!Aligned()) U(0, 1);
}

// Copies whole bytes, so the writer must stand on a byte boundary; otherwise it throws. The bit
// count has to grow with the bytes, because U uses it to decide when to start a new byte.
void BitWriter::Append(const Bytes& bytes) {
    if (!Aligned()) throw std::logic_error("unaligned append");
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    bit_count_ += 8 * bytes.size();
}

// Puts a 3 before a byte of 0 to 3 that follows two zeros, so that no start code can appear inside
// a payload: 00 00 01 becomes 00 00 03 01.
Bytes Escape(const Bytes& rbsp) {
    Bytes out;
    int zeros = 0;
    for (uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            // The inserted 3 breaks the run of zeros, so counting restarts with the byte pushed
            // next. Five zeros thus become 00 00 03 00 00 03 00.
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Undoes Escape by dropping a 3 that follows two zeros. The byte after it is not checked, so input
// must be an escaped payload; plain data holding 00 00 03 would lose a byte.
Bytes Unescape(const Bytes& ebsp) {
    Bytes out;
    int zeros = 0;
    for (uint8_t byte : ebsp) {
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Takes the payload unescaped and escapes it here, so callers must not do it themselves. Type 7
// with ref_idc 3 gives the header byte 0x67. The header and the four-byte start code stay outside
// the escaping.
Bytes NalUnit(int type, int ref_idc, const Bytes& rbsp) {
    Bytes out = {0, 0, 0, 1, static_cast<uint8_t>((ref_idc << 5) | type)};
    const Bytes escaped = Escape(rbsp);
    out.insert(out.end(), escaped.begin(), escaped.end());
    return out;
}

// Packs bytes into 32-bit words with the first byte on top, the form InitBitReader is given: 67 64
// becomes 0x67640000. The size rounds up and adds one zero word, so 5 bytes take 3 words. Callers
// pass the true byte count separately, since the words no longer show it.
std::vector<uint32_t> PayloadWords(const Bytes& rbsp) {
    std::vector<uint32_t> words((rbsp.size() + 3) / 4 + 1, 0);
    for (size_t i = 0; i < rbsp.size(); ++i) words[i / 4] |= static_cast<uint32_t>(rbsp[i]) << (24 - 8 * (i % 4));
    return words;
}

// Finds each unit with its start code included in offset and size. Bytes before the first start
// code belong to no unit; from there on the units adjoin, so copying them in order reproduces the
// rest of the stream.
std::vector<Unit> SplitUnits(const Bytes& stream) {
    std::vector<Unit> units;
    size_t i = 0;
    auto start_code_at = [&](size_t at) { return at + 2 < stream.size() && stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1; };
    while (i < stream.size() && !start_code_at(i)) ++i;
    while (i < stream.size()) {
        size_t start = i;
        // A zero just before the three-byte code makes it a four-byte one and belongs to this
        // unit. The previous unit gives up the same byte at its end, so the two don't overlap. In
        // 00 00 00 01 67 AA 00 00 00 01 68 the units start at 0 and 6, and the first has size 6.
        if (start > 0 && stream[start - 1] == 0) --start;
        const size_t header = i + 3;
        size_t next = header + 1;
        while (next < stream.size() && !start_code_at(next)) ++next;
        size_t end = next;
        if (end < stream.size() && end > header && stream[end - 1] == 0) --end;  // a four-byte start code
        // A start code at the very end of the stream has no header byte to read, so it yields no
        // unit.
        if (header < stream.size()) {
            units.push_back({start, end - start, stream[header] & 0x1F, (stream[header] >> 5) & 3});
        }
        i = next;
    }
    return units;
}

// Offset of the header byte of the first IDR slice, or 0 if there is none. A real header sits at
// offset 3 or later, behind its start code, so 0 can't be mistaken for a result. At least one byte
// must follow the header for it to count.
size_t FirstIdrHeader(const Bytes& stream) {
    for (size_t i = 0; i + 4 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0x1F) == 5) return i + 3;
    }
    return 0;
}

// Returns the cut copies first, in the order of `cuts`, then `copies` copies with flipped bits. A
// cut beyond the end gives the full stream. When copies are asked for, `flip_from` must lie inside
// `clean`, because the distribution needs a lower bound no greater than its upper one.
std::vector<Bytes> DamagedCopies(const Bytes& clean, const std::vector<size_t>& cuts, size_t flip_from, int copies,
                                 int flips, uint32_t seed) {
    std::vector<Bytes> variants;
    for (size_t cut : cuts) {
        variants.push_back(Bytes(clean.begin(), clean.begin() + static_cast<long>(std::min(cut, clean.size()))));
    }
    // One generator serves all copies, so they differ from one another, while the same seed
    // repeats the whole set on the same standard library.
    std::mt19937 random(seed);
    for (int copy = 0; copy < copies; ++copy) {
        Bytes damaged = clean;
        std::uniform_int_distribution<size_t> where(flip_from, clean.size() - 1);
        // Places are drawn independently, so two flips may hit the same bit and cancel out;
        // `flips` is an upper bound on the bits changed.
        for (int n = 0; n < flips; ++n) damaged[where(random)] ^= static_cast<uint8_t>(1u << (random() % 8));
        variants.push_back(damaged);
    }
    return variants;
}

Bytes Join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A small progressive High profile 4:2:0 SPS with picture order count type 0 and NAL HRD
// parameters. Tests change fields on the returned copy before writing it.
AvcuSeqParamSet BasicSps(uint32_t width_mbs, uint32_t height_mbs) {
    AvcuSeqParamSet sps;
    std::memset(&sps, 0, sizeof(sps));
    sps.profile_idc = 100;
    sps.level_idc = 40;
    sps.chroma_format_idc = 1;
    DontUseScalingList(&sps);
    sps.log2_max_frame_num = 4;
    sps.pic_order_cnt_type = 0;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 2;
    sps.max_num_ref_frames = 2;
    sps.pic_width_in_mbs_minus1 = width_mbs - 1;
    sps.pic_height_in_map_units_minus1 = height_mbs - 1;
    sps.frame_mbs_only_flag = 1;
    sps.direct_8x8_inference_flag = 1;
    sps.vui_parameters_present_flag = 1;
    sps.timing_info_present_flag = 1;
    sps.num_units_in_tick = 1;
    // H.264 counts two ticks per frame, so 50 ticks a second mean 25 frames a second.
    sps.time_scale = 50;
    sps.fixed_frame_rate_flag = 1;
    sps.nal_hrd_parameters_present_flag = 1;
    sps.hrd.cpb_cnt_minus1 = 0;
    sps.hrd.bit_rate_value_minus1[0] = 1000;
    sps.hrd.cpb_size_value_minus1[0] = 1000;
    // The lengths are stored minus one: SEI delays built from this set take 18, 12 and 6 bits. A
    // dpb_output_delay can therefore be 63 at most before its upper bits are dropped.
    sps.hrd.initial_cpb_removal_delay_length_minus1 = 17;
    sps.hrd.cpb_removal_delay_length_minus1 = 11;
    sps.hrd.dpb_output_delay_length_minus1 = 5;
    sps.hrd.time_offset_length = 0;
    // Derived values, normally computed by a parser: 16 is 1 << 4 from log2_max_frame_num, and 64
    // is 1 << (2 + 4) from the count's lsb length. Changing a source field doesn't update them.
    // PcmSlice reads PicWidthInMbs, so that one must follow the width.
    sps.MaxFrameNum = 16;
    sps.MaxPicOrderCntLsb = 64;
    sps.PicWidthInMbs = static_cast<int32_t>(width_mbs);
    sps.FrameHeightInMbs = height_mbs;
    sps.valid = 1;
    return sps;
}

// Matches the given SPS by id and takes over its scaling lists, so the record holds usable lists
// without sending any. CABAC is on here; PcmSlice writes CAVLC syntax, so a PPS used with it needs
// entropy_coding_mode_flag cleared.
AvcuPicParamSet BasicPps(const AvcuSeqParamSet& sps) {
    AvcuPicParamSet pps;
    std::memset(&pps, 0, sizeof(pps));
    pps.seq_parameter_set_id = sps.seq_parameter_set_id;
    pps.entropy_coding_mode_flag = 1;
    pps.deblocking_filter_control_present_flag = 1;
    std::memcpy(pps.ScalingList4x4, sps.ScalingList4x4, sizeof(pps.ScalingList4x4));
    std::memcpy(pps.ScalingList8x8[0], sps.ScalingList8x8[0], 64);
    std::memcpy(pps.ScalingList8x8[1], sps.ScalingList8x8[1], 64);
    pps.valid = 1;
    return pps;
}

namespace {

// Stores the list as differences between neighbours in zig-zag order, while `raster` is in row
// order. An all-zero list stands for the default matrix. Other lists need entries from 1 to 255,
// because a reader takes a zero as the end of the explicit values.
void WriteScalingList(BitWriter& bits, const uint8_t* raster, int size) {
    bool all_zero = true;
    for (int j = 0; j < size; ++j) all_zero &= raster[j] == 0;
    if (all_zero) {
        // The reader starts from 8, so a first difference of -8 gives 0, the signal for the
        // default list.
        bits.Se(-8);  // useDefaultScalingMatrixFlag
        return;
    }
    const uint8_t* zig_zag = size == 16 ? kAvcuZigZag4x4 : kAvcuZigZag8x8;
    int last = 8;
    for (int j = 0; j < size; ++j) {
        const int value = raster[zig_zag[j]];
        int delta = value - last;
        // The reader adds differences modulo 256, so each is brought into the range -128 to 127.
        // Going from 8 to 200 gives 192, sent as -64; the reader gets 8 - 64 + 256 = 200.
        if (delta > 127) delta -= 256;
        if (delta < -128) delta += 256;
        bits.Se(delta);
        last = value;
    }
}

void WriteHrd(BitWriter& bits, const AvcuHrdParameters& hrd) {
    bits.Ue(static_cast<uint32_t>(hrd.cpb_cnt_minus1));
    bits.U(hrd.bit_rate_scale, 4);
    bits.U(hrd.cpb_size_scale, 4);
    for (int i = 0; i <= hrd.cpb_cnt_minus1; ++i) {
        const int k = i < 32 ? i : 31;  // counts beyond the record's entries repeat its last one
        bits.Ue(hrd.bit_rate_value_minus1[k]);
        bits.Ue(hrd.cpb_size_value_minus1[k]);
        bits.Flag(hrd.cbr_flag[k]);
    }
    bits.U(hrd.initial_cpb_removal_delay_length_minus1, 5);
    bits.U(hrd.cpb_removal_delay_length_minus1, 5);
    bits.U(hrd.dpb_output_delay_length_minus1, 5);
    bits.U(hrd.time_offset_length, 5);
}

// Each presence flag decides whether its fields follow, so values behind a cleared flag are left
// out of the stream even if they are set in the record.
void WriteVui(BitWriter& bits, const AvcuSeqParamSet& sps) {
    bits.Flag(sps.aspect_ratio_info_present_flag);
    if (sps.aspect_ratio_info_present_flag) {
        bits.U(sps.aspect_ratio_idc, 8);
        // 255 is the extended aspect ratio code, the one case in which width and height are sent
        // explicitly.
        if (sps.aspect_ratio_idc == 255) {
            bits.U(sps.sar_width, 16);
            bits.U(sps.sar_height, 16);
        }
    }
    bits.Flag(sps.overscan_info_present_flag);
    if (sps.overscan_info_present_flag) bits.Flag(sps.overscan_appropriate_flag);
    bits.Flag(sps.video_signal_type_present_flag);
    if (sps.video_signal_type_present_flag) {
        bits.U(sps.video_format, 3);
        bits.Flag(sps.video_full_range_flag);
        bits.Flag(sps.colour_description_present_flag);
        if (sps.colour_description_present_flag) {
            bits.U(sps.colour_primaries, 8);
            bits.U(sps.transfer_characteristics, 8);
            bits.U(sps.matrix_coefficients, 8);
        }
    }
    bits.Flag(sps.chroma_loc_info_present_flag);
    if (sps.chroma_loc_info_present_flag) {
        bits.Ue(sps.chroma_sample_loc_type_top_field);
        bits.Ue(sps.chroma_sample_loc_type_bottom_field);
    }
    bits.Flag(sps.timing_info_present_flag);
    if (sps.timing_info_present_flag) {
        bits.U(sps.num_units_in_tick, 32);
        bits.U(sps.time_scale, 32);
        bits.Flag(sps.fixed_frame_rate_flag);
    }
    bits.Flag(sps.nal_hrd_parameters_present_flag);
    // The record holds one HRD structure, so NAL and VCL parameters are written with the same
    // content when both flags are set.
    if (sps.nal_hrd_parameters_present_flag) WriteHrd(bits, sps.hrd);
    bits.Flag(sps.vcl_hrd_parameters_present_flag);
    if (sps.vcl_hrd_parameters_present_flag) WriteHrd(bits, sps.hrd);
    if (sps.nal_hrd_parameters_present_flag || sps.vcl_hrd_parameters_present_flag) bits.Flag(sps.low_delay_hrd_flag);
    bits.Flag(sps.pic_struct_present_flag);
    bits.Flag(sps.bitstream_restriction_flag);
    if (sps.bitstream_restriction_flag) {
        bits.Flag(sps.motion_vectors_over_pic_boundaries_flag);
        bits.Ue(sps.max_bytes_per_pic_denom);
        bits.Ue(sps.max_bits_per_mb_denom);
        bits.Ue(sps.log2_max_mv_length_horizontal);
        bits.Ue(sps.log2_max_mv_length_vertical);
        bits.Ue(sps.max_num_reorder_frames);
        bits.Ue(sps.max_dec_frame_buffering);
    }
}

// Profiles whose SPS carries chroma format, bit depths and scaling lists. For others, such as
// Baseline (66) and Main (77), those fields are not written, and a reader falls back to 8-bit
// 4:2:0 whatever the record says.
bool HasChromaFields(uint32_t profile_idc) {
    for (uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u, 144u}) {
        if (p == profile_idc) return true;
    }
    return false;
}

}  // namespace

// Writes the stored syntax fields, not the derived ones such as MaxFrameNum. The result is
// unescaped and has no header; NalUnit adds both.
Bytes SpsRbsp(const AvcuSeqParamSet& sps) {
    BitWriter bits;
    bits.U(sps.profile_idc, 8);
    bits.Flag(sps.constraint_set0_flag);
    bits.Flag(sps.constraint_set1_flag);
    bits.Flag(sps.constraint_set2_flag);
    bits.Flag(sps.constraint_set3_flag);
    // These four bits complete the byte begun by the four constraint flags, so level_idc starts on
    // a byte boundary.
    bits.U(sps.constraint_bits, 4);
    bits.U(sps.level_idc, 8);
    bits.Ue(sps.seq_parameter_set_id);
    if (HasChromaFields(sps.profile_idc)) {
        bits.Ue(sps.chroma_format_idc);
        if (sps.chroma_format_idc == 3) bits.Flag(sps.separate_colour_plane_flag);
        bits.Ue(sps.bit_depth_luma_minus8);
        bits.Ue(sps.bit_depth_chroma_minus8);
        bits.Flag(sps.qpprime_y_zero_transform_bypass_flag);
        bits.Flag(sps.seq_scaling_matrix_present_flag);
        if (sps.seq_scaling_matrix_present_flag) {
            for (int i = 0; i < 8; ++i) {
                bits.Flag(sps.seq_scaling_list_present_flag[i]);
                if (!sps.seq_scaling_list_present_flag[i]) continue;
                if (i < 6) {
                    WriteScalingList(bits, sps.ScalingList4x4[i], 16);
                } else {
                    WriteScalingList(bits, sps.ScalingList8x8[i - 6], 64);
                }
            }
        }
    }
    // The record keeps the full logarithm while the stream carries it minus 4: a 4 is sent as 0.
    // Values below 4 would wrap around to a huge unsigned number.
    bits.Ue(sps.log2_max_frame_num - 4u);
    bits.Ue(sps.pic_order_cnt_type);
    if (sps.pic_order_cnt_type == 0) {
        bits.Ue(sps.log2_max_pic_order_cnt_lsb_minus4);
    } else if (sps.pic_order_cnt_type == 1) {
        bits.Flag(sps.delta_pic_order_always_zero_flag);
        bits.Se(sps.offset_for_non_ref_pic);
        bits.Se(sps.offset_for_top_to_bottom_field);
        bits.Ue(sps.num_ref_frames_in_pic_order_cnt_cycle);
        for (int i = 0; i < sps.num_ref_frames_in_pic_order_cnt_cycle; ++i) bits.Se(sps.offset_for_ref_frame[i]);
    }
    bits.Ue(sps.max_num_ref_frames);
    bits.Flag(sps.gaps_in_frame_num_value_allowed_flag);
    bits.Ue(sps.pic_width_in_mbs_minus1);
    bits.Ue(sps.pic_height_in_map_units_minus1);
    bits.Flag(sps.frame_mbs_only_flag);
    if (!sps.frame_mbs_only_flag) bits.Flag(sps.mb_adaptive_frame_field_flag);
    bits.Flag(sps.direct_8x8_inference_flag);
    bits.Flag(sps.frame_cropping_flag);
    if (sps.frame_cropping_flag) {
        bits.Ue(sps.frame_crop_left_offset);
        bits.Ue(sps.frame_crop_right_offset);
        bits.Ue(sps.frame_crop_top_offset);
        bits.Ue(sps.frame_crop_bottom_offset);
    }
    bits.Flag(sps.vui_parameters_present_flag);
    if (sps.vui_parameters_present_flag) WriteVui(bits, sps);
    bits.TrailingBits();
    return bits.bytes();
}

// The SPS is needed because chroma_format_idc decides how many scaling lists the PPS carries.
Bytes PpsRbsp(const AvcuPicParamSet& pps, const AvcuSeqParamSet& sps) {
    BitWriter bits;
    bits.Ue(pps.pic_parameter_set_id);
    bits.Ue(pps.seq_parameter_set_id);
    bits.Flag(pps.entropy_coding_mode_flag);
    bits.Flag(pps.bottom_field_pic_order_in_frame_present_flag);
    bits.Ue(static_cast<uint32_t>(pps.num_slice_groups_minus1));
    if (pps.num_slice_groups_minus1 > 0) {
        // Slice group map type 0 with one run per group, enough for the decoder to refuse it.
        bits.Ue(0);
        for (int i = 0; i <= pps.num_slice_groups_minus1; ++i) bits.Ue(0);
    }
    bits.Ue(pps.num_ref_idx_l0_default_active_minus1);
    bits.Ue(pps.num_ref_idx_l1_default_active_minus1);
    bits.Flag(pps.weighted_pred_flag);
    bits.U(pps.weighted_bipred_idc, 2);
    bits.Se(pps.pic_init_qp_minus26);
    bits.Se(pps.pic_init_qs_minus26);
    bits.Se(pps.chroma_qp_index_offset);
    bits.Flag(pps.deblocking_filter_control_present_flag);
    bits.Flag(pps.constrained_intra_pred_flag);
    bits.Flag(pps.redundant_pic_cnt_present_flag);
    // This tail is optional; a reader detects it by the data left before the trailing bits. It can
    // be dropped when the 8x8 transform and scaling lists are off and both chroma offsets agree,
    // since the second offset is then inferred from the first.
    if (pps.transform_8x8_mode_flag || pps.pic_scaling_matrix_present_flag ||
        pps.second_chroma_qp_index_offset != pps.chroma_qp_index_offset) {
        bits.Flag(pps.transform_8x8_mode_flag);
        bits.Flag(pps.pic_scaling_matrix_present_flag);
        if (pps.pic_scaling_matrix_present_flag) {
            // Six 4x4 lists, plus the 8x8 ones if that transform is on: two in general, six for
            // 4:4:4.
            const int lists = 6 + (pps.transform_8x8_mode_flag ? (sps.chroma_format_idc == 3 ? 6 : 2) : 0);
            for (int i = 0; i < lists; ++i) {
                // The record holds flags for 8 lists. For 4:4:4, lists 8 to 11 still need their
                // flag bit, so they are written as absent.
                const bool present = i < 8 && pps.pic_scaling_list_present_flag[i];
                bits.Flag(present);
                if (!present) continue;
                if (i < 6) {
                    WriteScalingList(bits, pps.ScalingList4x4[i], 16);
                } else {
                    WriteScalingList(bits, pps.ScalingList8x8[i - 6], 64);
                }
            }
        }
        bits.Se(pps.second_chroma_qp_index_offset);
    }
    bits.TrailingBits();
    return bits.bytes();
}

// The order and conditions here are those of the H.264 slice header; a field too many or too few
// shifts everything a reader sees after it. The writer is left unaligned, so the caller starts the
// slice data as its entropy coding requires.
void WriteSliceHeader(BitWriter& bits, const SliceSpec& slice, const AvcuSeqParamSet& sps, const AvcuPicParamSet& pps) {
    // Types 5 to 9 mean the same as 0 to 4, with the added promise that all slices of the picture
    // share the type. So 7 is handled as 2 (I), with 0 for P and 1 for B.
    const uint32_t type = slice.slice_type % 5;
    bits.Ue(slice.first_mb_in_slice);
    bits.Ue(slice.slice_type);
    bits.Ue(slice.pps_id);
    // U keeps the low bits, so a running number wraps by itself: with 4 bits, 17 is written as 1.
    // The same holds for pic_order_cnt_lsb, where 70 in 6 bits becomes 6.
    bits.U(slice.frame_num, sps.log2_max_frame_num);
    if (!sps.frame_mbs_only_flag) {
        bits.Flag(slice.field_pic_flag);
        if (slice.field_pic_flag) bits.Flag(slice.bottom_field_flag);
    }
    if (slice.nal_type == 5) bits.Ue(slice.idr_pic_id);
    if (sps.pic_order_cnt_type == 0) {
        bits.U(slice.pic_order_cnt_lsb, sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
        if (pps.bottom_field_pic_order_in_frame_present_flag && !slice.field_pic_flag) bits.Se(slice.delta_pic_order_cnt_bottom);
    }
    if (type == 1) bits.Flag(slice.direct_spatial_mv_pred_flag);
    if (type == 0 || type == 1) {
        bits.Flag(slice.num_ref_idx_override);
        if (slice.num_ref_idx_override) {
            bits.Ue(slice.num_ref_idx_l0_active_minus1);
            if (type == 1) bits.Ue(slice.num_ref_idx_l1_active_minus1);
        }
        // One pass for P slices and two for B. Each list is a flag, pairs of idc and value, and an
        // idc of 3 as terminator; an empty list is just the zero flag.
        for (int list = 0; list < (type == 1 ? 2 : 1); ++list) {
            bits.Flag(!slice.modifications[list].empty());
            if (slice.modifications[list].empty()) continue;
            for (const auto& [idc, value] : slice.modifications[list]) {
                bits.Ue(idc);
                if (idc != 3) bits.Ue(value);
            }
            bits.Ue(3);
        }
    }
    if ((pps.weighted_pred_flag && type == 0) || (pps.weighted_bipred_idc == 1 && type == 1)) {
        // Every weight at its default.
        bits.Ue(0);
        if (sps.chroma_format_idc != 0) bits.Ue(0);
        for (int list = 0; list < (type == 1 ? 2 : 1); ++list) {
            // Must equal the number of references the reader derives, which is the slice's own
            // count if overridden and the PPS default if not. With a stored 1 there are 2 entries,
            // which cost 4 zero bits when chroma is present.
            const uint32_t count = 1 + (list == 0 ? (slice.num_ref_idx_override ? slice.num_ref_idx_l0_active_minus1
                                                                                 : pps.num_ref_idx_l0_default_active_minus1)
                                                  : (slice.num_ref_idx_override ? slice.num_ref_idx_l1_active_minus1
                                                                                 : pps.num_ref_idx_l1_default_active_minus1));
            for (uint32_t i = 0; i < count; ++i) {
                bits.Flag(false);
                if (sps.chroma_format_idc != 0) bits.Flag(false);
            }
        }
    }
    // Marking syntax exists for reference pictures alone. IDR pictures send two flags in place of
    // a list of operations.
    if (slice.nal_ref_idc != 0) {
        if (slice.nal_type == 5) {
            bits.Flag(slice.no_output_of_prior_pics_flag);
            bits.Flag(slice.long_term_reference_flag);
        } else {
            bits.Flag(slice.adaptive_ref_pic_marking);
            if (slice.adaptive_ref_pic_marking) {
                // Operands depend on the operation: 3 takes two, in this order; 1, 2, 4 and 6 take
                // one; 5 takes none. The 0 after the loop ends the list, so `mmco` should not
                // contain one itself.
                for (const MmcoOp& op : slice.mmco) {
                    bits.Ue(op.operation);
                    if (op.operation == 1 || op.operation == 3) bits.Ue(op.first);
                    if (op.operation == 2) bits.Ue(op.first);
                    if (op.operation == 3) bits.Ue(op.second);
                    if (op.operation == 6) bits.Ue(op.first);
                    if (op.operation == 4) bits.Ue(op.first);
                }
                bits.Ue(0);
            }
        }
    }
    if (pps.entropy_coding_mode_flag && type != 2) bits.Ue(slice.cabac_init_idc);
    bits.Se(slice.slice_qp_delta);
    if (pps.deblocking_filter_control_present_flag) {
        bits.Ue(slice.disable_deblocking_filter_idc);
        if (slice.disable_deblocking_filter_idc != 1) {
            bits.Se(slice.slice_alpha_c0_offset_div2);
            bits.Se(slice.slice_beta_offset_div2);
        }
    }
}

// The slice data is just a macroblock count as ue(v) behind a real header, with no coded
// macroblocks. It suits a reader that expects this form in place of entropy-coded data.
Bytes CountedSlice(const SliceSpec& slice, const AvcuSeqParamSet& sps, const AvcuPicParamSet& pps, uint32_t mb_count) {
    BitWriter bits;
    WriteSliceHeader(bits, slice, sps, pps);
    // CABAC slice data begins on a byte boundary reached with one bits, and the count is put at
    // that same place.
    bits.AlignWithOnes();
    bits.Ue(mb_count);
    bits.TrailingBits();
    return NalUnit(slice.nal_type, slice.nal_ref_idc, bits.bytes());
}

// The samples depend on the arguments alone, so a test can rebuild the expected picture from the
// same values instead of storing it.
Picture PatternPicture(uint32_t width, uint32_t height, uint32_t chroma_format_idc, uint32_t bit_depth, uint32_t seed) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.chroma_format_idc = chroma_format_idc;
    picture.bit_depth = bit_depth;
    const uint32_t range = 1u << bit_depth;
    for (int p = 0; p < 3; ++p) {
        picture.planes[p].resize(static_cast<size_t>(picture.PlaneWidth(p)) * picture.PlaneHeight(p));
        for (uint32_t y = 0; y < picture.PlaneHeight(p); ++y) {
            for (uint32_t x = 0; x < picture.PlaneWidth(p); ++x) {
                // The modulo keeps samples inside the bit depth. For 8 bits, plane 0 and seed 0,
                // the sample at x = 40, y = 0 is 280 + 120 = 400, which becomes 144. Plane and
                // seed shift the pattern, so mixed-up planes or pictures show.
                const uint32_t value = (x * 7 + y * 13 + (x ^ y) * 3 + static_cast<uint32_t>(p) * 61 + seed * 17) % range;
                picture.At(p, x, y) = static_cast<uint16_t>(value);
            }
        }
    }
    return picture;
}

namespace {

// The samples of one macroblock: `row_of(y)` gives the frame row of the macroblock's luma row y
// (chroma rows are derived the same way at chroma resolution).
void WritePcmMacroblock(BitWriter& bits, const Picture& picture, uint32_t mb_x, const std::function<uint32_t(int, uint32_t)>& row_of) {
    bits.Ue(25);  // I_PCM
    bits.AlignWithZeros();
    // Chroma is 8 samples wide here, 16 rows high for 4:2:2 and 8 for 4:2:0. One bit depth serves
    // luma and chroma, so both depths in the SPS must equal the picture's.
    const uint32_t chroma_height = picture.chroma_format_idc == 2 ? 16 : 8;
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) bits.U(picture.At(0, 16 * mb_x + x, row_of(0, y)), static_cast<int>(picture.bit_depth));
    }
    for (int p = 1; p < 3; ++p) {
        for (uint32_t y = 0; y < chroma_height; ++y) {
            for (uint32_t x = 0; x < 8; ++x) bits.U(picture.At(p, 8 * mb_x + x, row_of(p, y)), static_cast<int>(picture.bit_depth));
        }
    }
}

}  // namespace

// Codes `mb_count` macroblocks of `picture` without loss, starting at the slice's first one.
// `picture` is the full frame even for a field slice, which takes every second row of it.
// `field_pairs` matters for MBAFF frames alone and is indexed by pair address in the picture, not
// in the slice.
Bytes PcmSlice(const SliceSpec& slice, const AvcuSeqParamSet& sps, const AvcuPicParamSet& pps, const Picture& picture,
               uint32_t mb_count, const std::vector<bool>& field_pairs) {
    BitWriter bits;
    WriteSliceHeader(bits, slice, sps, pps);
    const uint32_t width_mbs = static_cast<uint32_t>(sps.PicWidthInMbs);
    const bool mbaff = sps.mb_adaptive_frame_field_flag && !slice.field_pic_flag;
    const uint32_t chroma_height = picture.chroma_format_idc == 2 ? 16 : 8;
    auto mb_height_of = [&](int p) { return p == 0 ? 16u : chroma_height; };
    for (uint32_t i = 0; i < mb_count; ++i) {
        if (mbaff) {
            // In MBAFF frames first_mb_in_slice counts pairs, and macroblocks alternate top and
            // bottom within a pair. `mb_count` still counts macroblocks, so it should be even to
            // finish the last pair.
            const uint32_t pair = slice.first_mb_in_slice + i / 2;
            const bool bottom = i % 2 == 1;
            // Pairs past the end of `field_pairs` are frame pairs, so an empty vector means no
            // field pairs at all.
            const bool field = pair < field_pairs.size() && field_pairs[pair];
            const uint32_t mb_x = pair % width_mbs;
            const uint32_t pair_y = pair / width_mbs;
            // Sent once per pair, ahead of the top macroblock, and valid for both.
            if (!bottom) bits.Flag(field);  // mb_field_decoding_flag
            WritePcmMacroblock(bits, picture, mb_x, [&](int p, uint32_t y) {
                const uint32_t h = mb_height_of(p);
                // A pair covers 2 * h rows. For luma with pair_y = 1 it starts at row 32; row 3 of
                // the bottom macroblock is frame row 32 + 6 + 1 = 39 in a field pair and 32 + 16 +
                // 3 = 51 in a frame pair.
                const uint32_t top_row = 2 * h * pair_y;
                return field ? top_row + 2 * y + (bottom ? 1 : 0) : top_row + (bottom ? h : 0) + y;
            });
        } else {
            const uint32_t mb = slice.first_mb_in_slice + i;
            const uint32_t mb_x = mb % width_mbs;
            const uint32_t mb_y = mb / width_mbs;
            WritePcmMacroblock(bits, picture, mb_x, [&](int p, uint32_t y) {
                // The row counts within the coded picture, and a field's rows lie two apart in the
                // frame. Row 2 of macroblock row 1 is luma row 18, which is frame row 37 for the
                // bottom field.
                const uint32_t row = mb_height_of(p) * mb_y + y;
                if (!slice.field_pic_flag) return row;
                return 2 * row + (slice.bottom_field_flag ? 1 : 0);
            });
        }
    }
    bits.TrailingBits();
    return NalUnit(slice.nal_type, slice.nal_ref_idc, bits.bytes());
}

// Type and size are each sent as 0xFF bytes worth 255 plus a last byte below 255. Type 300 becomes
// FF 2D, and exactly 255 becomes FF 00, as the last byte is needed even when it is 0.
Bytes SeiMessage(uint32_t type, const Bytes& payload) {
    Bytes out;
    uint32_t value = type;
    while (value >= 255) {
        out.push_back(0xFF);
        value -= 255;
    }
    out.push_back(static_cast<uint8_t>(value));
    value = static_cast<uint32_t>(payload.size());
    while (value >= 255) {
        out.push_back(0xFF);
        value -= 255;
    }
    out.push_back(static_cast<uint8_t>(value));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes SeiRbsp(const std::vector<Bytes>& messages) {
    Bytes out = Join(messages);
    // The messages are whole bytes, so the trailing bits are this one byte.
    out.push_back(0x80);
    return out;
}

namespace {

// sei payload bits end with bit_equal_to_one and zeros to the byte boundary when not aligned.
Bytes FinishPayload(BitWriter& bits) {
    // An aligned payload gets nothing added, because its size in SeiMessage must cover the
    // payload's own bytes and no more.
    if (!bits.Aligned()) {
        bits.U(1, 1);
        bits.AlignWithZeros();
    }
    return bits.bytes();
}

}  // namespace

// Writes a delay and a zero offset for each CPB entry, first for the NAL set and then for the VCL
// set, as far as the SPS has them. With BasicSps that is 1 + 18 + 18 = 37 bits, filled up to 5
// bytes. The SPS must be the one in the stream, since a reader takes the field lengths from it.
Bytes BufferingPeriodPayload(const AvcuSeqParamSet& sps, uint32_t initial_delay) {
    BitWriter bits;
    bits.Ue(sps.seq_parameter_set_id);
    const int sets = (sps.nal_hrd_parameters_present_flag ? 1 : 0) + (sps.vcl_hrd_parameters_present_flag ? 1 : 0);
    for (int set = 0; set < sets; ++set) {
        for (int i = 0; i <= sps.hrd.cpb_cnt_minus1; ++i) {
            bits.U(initial_delay, sps.hrd.initial_cpb_removal_delay_length_minus1 + 1);
            bits.U(0, sps.hrd.initial_cpb_removal_delay_length_minus1 + 1);
        }
    }
    return FinishPayload(bits);
}

// The SPS decides which parts exist: without HRD parameters both delays are left out, and without
// pic_struct_present_flag `pic_struct` is ignored. BasicSps gives 12 + 6 bits, filled up to 3
// bytes.
Bytes PicTimingPayload(const AvcuSeqParamSet& sps, uint32_t cpb_removal_delay, uint32_t dpb_output_delay, uint32_t pic_struct) {
    BitWriter bits;
    if (sps.nal_hrd_parameters_present_flag || sps.vcl_hrd_parameters_present_flag) {
        bits.U(cpb_removal_delay, sps.hrd.cpb_removal_delay_length_minus1 + 1);
        bits.U(dpb_output_delay, sps.hrd.dpb_output_delay_length_minus1 + 1);
    }
    if (sps.pic_struct_present_flag) {
        // Number of clock timestamps that goes with each pic_struct. Every one needs its flag even
        // though all are sent as absent; values of 9 and above get none.
        static const int kClockTs[9] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
        bits.U(pic_struct, 4);
        for (int i = 0; i < (pic_struct < 9 ? kClockTs[pic_struct] : 0); ++i) bits.Flag(false);
    }
    return FinishPayload(bits);
}

Bytes UserDataPayload(const uint8_t uuid[16], const Bytes& data) {
    Bytes out(uuid, uuid + 16);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Lays out the tag, 59 packs of 8 bytes and a tail, which is 4 + 472 + 5 = 481 bytes or 487 with
// the longer tail, and then puts the UUID in front. Positions are fixed, so the order of the pack
// calls is part of the format.
Bytes CameraUserDataPayload(const CameraPacks& packs) {
    Bytes data;
    const char* tag = packs.umid_tag ? "UMID" : "VANC";
    data.insert(data.end(), tag, tag + 4);
    auto pack = [&](const uint8_t* bytes) { data.insert(data.end(), bytes, bytes + 8); };
    pack(packs.timecode);
    pack(packs.user_bits);
    pack(packs.source);
    const uint8_t filler[8] = {0x70, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    pack(filler);
    pack(filler);
    pack(packs.date);
    pack(packs.time);
    for (int i = 0; i < 18 + 33 + 1; ++i) pack(filler);
    // The fourth byte of the source pack selects the tail length, so changing that pack can change
    // the payload size too.
    const size_t tail = packs.source[3] == 0xFF ? 5 : 11;
    data.insert(data.end(), tail, 0x5A);
    // Makes the payload longer or shorter than its regular size. The UUID is added afterwards and
    // is not affected; a negative adjustment must not exceed the size of the data built so far.
    if (packs.size_adjust > 0) data.insert(data.end(), static_cast<size_t>(packs.size_adjust), 0x5A);
    if (packs.size_adjust < 0) data.resize(data.size() - static_cast<size_t>(-packs.size_adjust));
    return UserDataPayload(kAvcuCameraUserDataUuid, data);
}

namespace {

// First_mb_in_slice of a slice unit: its first ue(v).
uint32_t FirstMbOf(const Bytes& stream, const Unit& unit) {
    // The offset points at the start code, whose third byte is 1 in the three-byte form and 0 in
    // the four-byte form. The one header byte after it is skipped as well.
    const size_t header = unit.offset + (stream[unit.offset + 2] == 1 ? 3 : 4);
    const Bytes rbsp = Unescape(Bytes(stream.begin() + static_cast<long>(header) + 1, stream.begin() + static_cast<long>(unit.offset + unit.size)));
    const std::vector<uint32_t> words = PayloadWords(rbsp);
    AvcuBitReader bits;
    InitBitReader(words.data(), static_cast<uint32_t>(rbsp.size()), &bits);
    return ReadUnsignedExpGolomb(&bits);
}

// The unit without start code and header byte, still escaped, as the parse functions below expect
// it.
Bytes PayloadOf(const Bytes& stream, const Unit& unit) {
    const size_t header = unit.offset + (stream[unit.offset + 2] == 1 ? 3 : 4);
    return Bytes(stream.begin() + static_cast<long>(header) + 1, stream.begin() + static_cast<long>(unit.offset + unit.size));
}

}  // namespace

// Inserts one SEI unit per picture and copies all units unchanged. `packs` is called with 0, 1, 2
// and so on in decoding order. Bytes before the first start code are not carried over.
Bytes InjectCameraUserData(const Bytes& stream, const std::function<CameraPacks(int picture)>& packs) {
    Bytes out;
    int picture = 0;
    for (const Unit& unit : SplitUnits(stream)) {
        // A slice starting at macroblock 0 marks a new picture; later slices of the same picture
        // start further on and get no SEI. Each field of a field pair has such a slice and so
        // counts separately.
        if ((unit.type == 1 || unit.type == 5) && FirstMbOf(stream, unit) == 0) {
            const Bytes sei = NalUnit(6, 0, SeiRbsp({SeiMessage(5, CameraUserDataPayload(packs(picture++)))}));
            // Before the slice, but after the SEI units of the access unit.
            out.insert(out.end(), sei.begin(), sei.end());
        }
        out.insert(out.end(), stream.begin() + static_cast<long>(unit.offset),
                   stream.begin() + static_cast<long>(unit.offset + unit.size));
    }
    return out;
}

// Overwrites `*sps` even on failure, in which case it may be partly filled and has valid = 0. The
// return value must be checked before use.
bool ParseSpsPayload(const Bytes& ebsp, AvcuSeqParamSet* sps) {
    const Bytes rbsp = Unescape(ebsp);
    const std::vector<uint32_t> words = PayloadWords(rbsp);
    AvcuBitReader bits;
    InitBitReader(words.data(), static_cast<uint32_t>(rbsp.size()), &bits);
    std::memset(sps, 0, sizeof(*sps));
    const bool ok = ReadSeqParamSetFields(&bits, sps);
    sps->valid = ok ? 1 : 0;
    return ok;
}

// Runs the decoder's PPS parser outside a decoder, with a set list holding just this SPS and a
// zeroed picture. `*pps` is written even when parsing fails.
bool ParsePpsPayload(const Bytes& ebsp, const AvcuSeqParamSet& sps, AvcuPicParamSet* pps) {
    Bytes rbsp = Unescape(ebsp);
    std::vector<uint32_t> words = PayloadWords(rbsp);
    AvcuSeqParamSet sps_list = sps;
    // The copy may come from a decoder's own list; cutting its links keeps the parser from
    // following them to other sets.
    sps_list.next_id = sps_list.next_version = nullptr;
    sps_list.version_tag = 0;
    sps_list.valid = 1;
    AvcuPicParamSet pps_list;
    std::memset(&pps_list, 0, sizeof(pps_list));
    AvcuPictureStore picture;
    std::memset(&picture, 0, sizeof(picture));
    // The data is handed over as 32-bit words viewed through a byte pointer, so on a little-endian
    // machine the bytes in memory are not in stream order. The size is the unescaped length
    // without the spare word.
    AvcuNalUnit nal{8, 3, reinterpret_cast<uint8_t*>(words.data()), static_cast<uint32_t>(rbsp.size()), 0};
    const int32_t result = ParsePicParamSet(&nal, &picture, &sps_list, &pps_list);
    *pps = pps_list;
    // The set list is local and gone after the return, so no pointer into it may leave this
    // function.
    pps->sps = nullptr;
    return result == 0;
}

// Parses and rewrites every SPS and PPS, with an edit if one is given, and passes other units
// through byte for byte. Slices are not adapted, so edits to fields that shape the slice header,
// such as log2_max_frame_num, leave the slices mismatched. Throws if a set can't be parsed or a
// PPS names an SPS not yet seen.
Bytes RewriteParameterSets(const Bytes& stream, const std::function<void(AvcuSeqParamSet&)>& edit_sps,
                           const std::function<void(AvcuPicParamSet&)>& edit_pps) {
    Bytes out;
    std::map<uint32_t, AvcuSeqParamSet> sets;
    for (const Unit& unit : SplitUnits(stream)) {
        const Bytes payload = PayloadOf(stream, unit);
        Bytes rewritten;
        if (unit.type == 7) {
            AvcuSeqParamSet sps;
            if (!ParseSpsPayload(payload, &sps)) throw std::runtime_error("SPS not parseable");
            if (edit_sps) edit_sps(sps);
            // Stored after the edit, under the edited id, so later PPS units are parsed and
            // written against the SPS that the output carries. Changing the id makes a PPS that
            // still names the old one throw.
            sets[sps.seq_parameter_set_id] = sps;
            rewritten = NalUnit(7, unit.ref_idc, SpsRbsp(sps));
        } else if (unit.type == 8) {
            const Bytes rbsp = Unescape(payload);
            const std::vector<uint32_t> words = PayloadWords(rbsp);
            AvcuBitReader bits;
            InitBitReader(words.data(), static_cast<uint32_t>(rbsp.size()), &bits);
            // Skips the PPS's own id; the SPS id is the second field and is needed before the full
            // parse can start.
            ReadUnsignedExpGolomb(&bits);
            const uint32_t sps_id = ReadUnsignedExpGolomb(&bits);
            const auto found = sets.find(sps_id);
            if (found == sets.end()) throw std::runtime_error("PPS before its SPS");
            AvcuPicParamSet pps;
            if (!ParsePpsPayload(payload, found->second, &pps)) throw std::runtime_error("PPS not parseable");
            if (edit_pps) edit_pps(pps);
            rewritten = NalUnit(8, unit.ref_idc, PpsRbsp(pps, sets[pps.seq_parameter_set_id]));
        }
        // NalUnit returns at least the start code and header, so an empty result means the unit
        // was neither an SPS nor a PPS.
        if (rewritten.empty()) {
            out.insert(out.end(), stream.begin() + static_cast<long>(unit.offset),
                       stream.begin() + static_cast<long>(unit.offset + unit.size));
        } else {
            out.insert(out.end(), rewritten.begin(), rewritten.end());
        }
    }
    return out;
}

}  // namespace avc_test
