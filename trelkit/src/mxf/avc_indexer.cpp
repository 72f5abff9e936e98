/*
 * Builds index table entries for AVC video while passing the essence on to the next handler. A
 * picture element is scanned up to its first slice, which yields the picture type, reference flag
 * and picture order count; the picture then waits in a queue until indexEditUnit supplies its
 * stream position. A picture with order count 0 starts a new group, at which point the earlier
 * pictures are sorted into display order and written to the segment. Parameter sets and order
 * count state persist between access units, so pictures must arrive in coded order, with
 * pictureElement before the matching indexEditUnit.
 */
#include "trelkit/mxf/avc_indexer.h"

#include <algorithm>

#include "trelkit/klv/util.h"

using util::assertion_check;

// ---- Bits -----------------------------------------------------------------------------------------

void AVCBitReader::fill() {
    // Loads the next byte. Inside a NAL unit a 03 after two zero bytes is an emulation prevention
    // byte, not payload, and is dropped: 00 00 03 01 is delivered as 00 00 01. The loop is there
    // to fetch the byte behind the dropped one.
    for (;;) {
        if (m_Source.current >= m_Source.end) {
            // Past the end the reader supplies zero bits and raises the flag instead of failing,
            // so callers must test ended() before they rely on a value.
            m_Source.ended = true;
            m_Byte = 0;
            m_Bits = 8;
            return;
        }
        const uint8_t byte = *m_Source.current++;
        if (m_NAL && m_Zeros >= 2 && byte == 0x03) {
            m_Zeros = 0;
            continue;
        }
        m_Zeros = byte == 0 ? m_Zeros + 1 : 0;
        m_Byte = byte;
        m_Bits = 8;
        return;
    }
}

uint64_t AVCBitReader::read(unsigned count) {
    // Takes bits from the top of the byte down: with A5, read(3) gives 5 and the following read(5)
    // gives 5. A count of 0 consumes nothing and gives 0.
    uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (m_Bits == 0) fill();
        --m_Bits;
        value = value << 1 | ((m_Byte >> m_Bits) & 1);
    }
    // A value cut short by the end is dropped whole. Reading the very last bit does not set the
    // flag; asking for one more does.
    return m_Source.ended ? 0 : value;
}

uint64_t AVCBitReader::readUE() {
    // Decodes an Exp-Golomb code: n zeros, a one, then n more bits, with the value 2^n - 1 plus
    // those bits. For 00101, n is 2 and the rest is 1, giving 3 + 1 = 4. Up to 31 zeros are
    // accepted, so the result fits in 32 bits.
    unsigned zeros = 0;
    while (read(1) == 0) {
        // Past the end read(1) stays 0, so this test is what ends the loop on truncated input.
        if (ended()) return 0;
        ++zeros;
        // Longer codes lie outside every syntax element's range.
        assertion_check(zeros < 32, "valid AVC NAL");
    }
    return (uint64_t(1) << zeros) - 1 + read(zeros);
}

int64_t AVCBitReader::readSE() {
    // Maps the unsigned codes 0, 1, 2, 3, 4 to 0, 1, -1, 2, -2: odd codes are positive, even ones
    // zero or negative.
    const uint64_t k = readUE();
    return (k & 1) ? int64_t((k + 1) / 2) : -int64_t(k / 2);
}

// ---- Parameter sets and slices -------------------------------------------------------------------

namespace {

// These are slice_type values modulo 5. The values 5 to 9 name the same kinds and add that the
// whole picture uses that kind.
constexpr unsigned kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSP = 3, kSliceSI = 4;

// Smallest b with 2^b >= value.
unsigned ceilLog2(uint64_t value) {
    // An input of 0 or 1 gives 0, 3 and 4 give 2, and 5 gives 3. The limit of 64 keeps the shift
    // defined.
    unsigned bits = 0;
    while (bits < 64 && (uint64_t(1) << bits) < value) ++bits;
    return bits;
}

}  // namespace

void AVCParser::parseSPS(AVCBitReader& in) {
    // Everything is collected in a local object and stored only after the final end check, so a
    // truncated set leaves an earlier one with the same id in place.
    AVCSequenceParameterSet s;
    s.profile_idc = in.read(8);
    s.constraint_flags = in.read(8);
    s.level_idc = in.read(8);
    s.seq_parameter_set_id = in.readUE();
    switch (s.profile_idc) {
        // Only these profiles carry the chroma and scaling fields. For others, chroma_format_idc
        // keeps the value the structure starts with, and the slice parser later depends on it.
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: {
            s.chroma_format_idc = in.readUE();
            if (s.chroma_format_idc == 3) s.separate_colour_plane_flag = in.readFlag();
            s.bit_depth_luma_minus8 = in.readUE();
            s.bit_depth_chroma_minus8 = in.readUE();
            s.qpprime_y_zero_transform_bypass_flag = in.readFlag();
            s.seq_scaling_matrix_present_flag = in.readFlag();
            if (s.seq_scaling_matrix_present_flag) {
                // The scaling lists are decoded only to find where they end, since each delta has
                // a variable length. The first six lists have 16 entries and the others 64.
                const int lists = s.chroma_format_idc == 3 ? 12 : 8;
                for (int i = 0; i < lists && !in.ended(); ++i) {
                    if (!in.readFlag()) continue;
                    const int size = i < 6 ? 16 : 64;
                    int64_t last = 8, next = 8;
                    for (int j = 0; j < size && next != 0 && !in.ended(); ++j) {
                        // The double modulo keeps the result in 0 to 255, because % keeps the sign
                        // in C++: 8 - 10 = -2 becomes 254. A result of 0 ends the list early, as
                        // with a first delta of -8, and no further deltas are coded.
                        next = ((last + in.readSE()) % 256 + 256) % 256;
                        if (next != 0) last = next;
                    }
                }
            }
            break;
        }
        default: break;
    }
    s.log2_max_frame_num_minus4 = in.readUE();
    // Limits frame_num to 16 bits, which also keeps the shift for MaxFrameNum in range.
    assertion_check(s.log2_max_frame_num_minus4 <= 12, "valid AVC NAL");
    s.pic_order_cnt_type = in.readUE();
    if (s.pic_order_cnt_type == 0) {
        s.log2_max_pic_order_cnt_lsb_minus4 = in.readUE();
        assertion_check(s.log2_max_pic_order_cnt_lsb_minus4 <= 12, "valid AVC NAL");
    } else if (s.pic_order_cnt_type == 1) {
        s.delta_pic_order_always_zero_flag = in.readFlag();
        s.offset_for_non_ref_pic = in.readSE();
        s.offset_for_top_to_bottom_field = in.readSE();
        const uint64_t cycle = in.readUE();
        // Bounds the number of offsets stored from the input.
        assertion_check(cycle <= 255, "valid AVC NAL");
        for (uint64_t i = 0; i < cycle && !in.ended(); ++i) s.offset_for_ref_frame.push_back(in.readSE());
    }
    s.max_num_ref_frames = in.readUE();
    s.gaps_in_frame_num_value_allowed_flag = in.readFlag();
    s.pic_width_in_mbs_minus1 = in.readUE();
    s.pic_height_in_map_units_minus1 = in.readUE();
    s.frame_mbs_only_flag = in.readFlag();
    if (!s.frame_mbs_only_flag) s.mb_adaptive_frame_field_flag = in.readFlag();
    s.direct_8x8_inference_flag = in.readFlag();
    s.frame_cropping_flag = in.readFlag();
    if (s.frame_cropping_flag) {
        for (uint64_t& offset : s.frame_crop_offsets) offset = in.readUE();
    }
    // Parsing can stop at this flag, as the fields behind it are not needed; the search for the
    // next start code runs over them.
    s.vui_parameters_present_flag = in.readFlag();
    assertion_check(!in.ended(), "successful read()");
    s.MaxFrameNum = uint64_t(1) << (s.log2_max_frame_num_minus4 + 4);
    s.MaxPicOrderCntLsb = uint64_t(1) << (s.log2_max_pic_order_cnt_lsb_minus4 + 4);
    // A set with a known id replaces the old one, and picture parameter sets that name this id use
    // the new one from then on.
    m_SPS[s.seq_parameter_set_id] = s;
}

void AVCParser::parsePPS(AVCBitReader& in) {
    AVCPictureParameterSet p;
    // The sequence parameter set named here is not looked up until a slice needs it, so the two
    // kinds of set may arrive in either order.
    p.pic_parameter_set_id = in.readUE();
    p.seq_parameter_set_id = in.readUE();
    p.entropy_coding_mode_flag = in.readFlag();
    p.bottom_field_pic_order_in_frame_present_flag = in.readFlag();
    p.num_slice_groups_minus1 = in.readUE();
    // The slice group map is skipped, apart from its type and change rate, which decide the width
    // of a field at the end of the slice header. Type 1 has no data of its own.
    if (p.num_slice_groups_minus1 > 0) {
        p.slice_group_map_type = in.readUE();
        assertion_check(p.slice_group_map_type <= 6, "supported slice_group_map_type");
        const uint64_t groups = p.num_slice_groups_minus1;
        if (p.slice_group_map_type == 0) {
            for (uint64_t i = 0; i <= groups && !in.ended(); ++i) in.readUE();
        } else if (p.slice_group_map_type == 2) {
            // Each pair marks a rectangle's corners. The last group has none because it takes what
            // is left over, hence < here and <= for type 0.
            for (uint64_t i = 0; i < groups && !in.ended(); ++i) {
                in.readUE();
                in.readUE();
            }
        } else if (p.slice_group_map_type >= 3 && p.slice_group_map_type <= 5) {
            assertion_check(groups == 1, "valid num_slice_groups_minus1");
            in.readFlag();
            p.slice_group_change_rate_minus1 = in.readUE();
        } else if (p.slice_group_map_type == 6) {
            const uint64_t units = in.readUE();
            // Type 6 gives a group number per map unit, in just enough bits for the highest one:
            // three groups need 2 bits.
            const unsigned bits = ceilLog2(groups + 1);
            for (uint64_t i = 0; i <= units && !in.ended(); ++i) in.read(bits);
        }
    }
    p.num_ref_idx_l0_default_active_minus1 = in.readUE();
    p.num_ref_idx_l1_default_active_minus1 = in.readUE();
    p.weighted_pred_flag = in.readFlag();
    p.weighted_bipred_idc = in.read(2);
    p.pic_init_qp_minus26 = in.readSE();
    p.pic_init_qs_minus26 = in.readSE();
    p.chroma_qp_index_offset = in.readSE();
    p.deblocking_filter_control_present_flag = in.readFlag();
    p.constrained_intra_pred_flag = in.readFlag();
    p.redundant_pic_cnt_present_flag = in.readFlag();
    // Later optional fields are not read. As with the sequence set, nothing is stored if the data
    // ran out.
    assertion_check(!in.ended(), "successful read()");
    m_PPS[p.pic_parameter_set_id] = p;
}

AVCSliceHeader AVCParser::parseSliceHeader(AVCBitReader& in, unsigned nalRefIdc, bool idr) {
    // Walks the header in bitstream order. Many fields are read and thrown away, because whether a
    // later field is present, and where it starts, depends on those before it and on both
    // parameter sets. A wrong condition would shift everything after it.
    AVCSliceHeader h;
    in.readUE();  // first_mb_in_slice
    h.slice_type = in.readUE();
    h.pic_parameter_set_id = in.readUE();
    const auto pps = m_PPS.find(h.pic_parameter_set_id);
    assertion_check(pps != m_PPS.end(), "found picture parameter set for slice");
    const AVCPictureParameterSet& p = pps->second;
    const auto sps = m_SPS.find(p.seq_parameter_set_id);
    assertion_check(sps != m_SPS.end(), "found sequence parameter set for slice");
    const AVCSequenceParameterSet& s = sps->second;
    const unsigned kind = static_cast<unsigned>(h.slice_type % 5);
    const bool isB = kind == kSliceB, isP = kind == kSliceP || kind == kSliceSP;

    if (s.separate_colour_plane_flag) in.read(2);
    // The width comes from the sequence set: a log2_max_frame_num_minus4 of 0 means 4 bits.
    h.frame_num = in.read(static_cast<unsigned>(s.log2_max_frame_num_minus4 + 4));
    if (!s.frame_mbs_only_flag) {
        h.field_pic_flag = in.readFlag();
        if (h.field_pic_flag) h.bottom_field_flag = in.readFlag();
    }
    if (idr) in.readUE();  // idr_pic_id
    if (s.pic_order_cnt_type == 0) {
        h.pic_order_cnt_lsb = in.read(static_cast<unsigned>(s.log2_max_pic_order_cnt_lsb_minus4 + 4));
        if (p.bottom_field_pic_order_in_frame_present_flag && !h.field_pic_flag) h.delta_pic_order_cnt_bottom = in.readSE();
    }
    if (s.pic_order_cnt_type == 1 && !s.delta_pic_order_always_zero_flag) {
        h.delta_pic_order_cnt[0] = in.readSE();
        if (p.bottom_field_pic_order_in_frame_present_flag && !h.field_pic_flag) h.delta_pic_order_cnt[1] = in.readSE();
    }
    if (p.redundant_pic_cnt_present_flag) in.readUE();
    if (isB) in.readFlag();  // direct_spatial_mv_pred_flag
    // Both counts are stored minus one. The slice may override them, and they set the length of
    // the weight tables further down.
    uint64_t l0 = p.num_ref_idx_l0_default_active_minus1, l1 = p.num_ref_idx_l1_default_active_minus1;
    if (isP || isB) {
        if (in.readFlag()) {
            l0 = in.readUE();
            if (isB) l1 = in.readUE();
        }
    }
    // ref_pic_list_modification
    const auto modifications = [&] {
        if (!in.readFlag()) return;
        for (;;) {
            const uint64_t idc = in.readUE();
            // Code 3 closes the list. After the end of data readUE gives 0, not 3, so without the
            // ended() test this loop would not stop.
            if (idc == 3 || in.ended()) return;
            if (idc <= 2) in.readUE();
        }
    };
    if (kind != kSliceI && kind != kSliceSI) modifications();
    if (isB) modifications();
    // pred_weight_table
    const uint64_t chromaArrayType = s.separate_colour_plane_flag ? 0 : s.chroma_format_idc;
    // Weights are sent for P and SP slices when the flag is set, and for B slices only with
    // weighted_bipred_idc 1. A value of 2 means the weights are derived, so no table follows.
    if ((p.weighted_pred_flag && isP) || (p.weighted_bipred_idc == 1 && isB)) {
        in.readUE();
        if (chromaArrayType != 0) in.readUE();
        const auto weights = [&](uint64_t count) {
            // The count is minus one, hence <=: a count of 0 still reads one entry.
            for (uint64_t i = 0; i <= count && !in.ended(); ++i) {
                if (in.readFlag()) {
                    in.readSE();
                    in.readSE();
                }
                if (chromaArrayType != 0 && in.readFlag()) {
                    // Four values: a weight and an offset for each of the two chroma components.
                    for (int j = 0; j < 4; ++j) in.readSE();
                }
            }
        };
        weights(l0);
        if (isB) weights(l1);
    }
    // dec_ref_pic_marking
    if (nalRefIdc != 0) {
        // An IDR picture has two plain flags here; other reference pictures may carry a list of
        // operations closed by 0.
        if (idr) {
            in.read(2);
        } else if (in.readFlag()) {
            for (;;) {
                const uint64_t operation = in.readUE();
                if (operation == 0 || in.ended()) break;
                assertion_check(operation < 7, "valid memory_management_control_operation");
                // Operation 5 resets the reference state; pictureOrderCount looks at this flag
                // when it saves its own state.
                if (operation == 5) h.memoryManagement5 = true;
                // The operand count depends on the operation: none for 5, two for 3, one for the
                // others.
                if (operation != 5) in.readUE();
                if (operation == 3) in.readUE();
            }
        }
    }
    if (p.entropy_coding_mode_flag && kind != kSliceI && kind != kSliceSI) in.readUE();  // cabac_init_idc
    in.readSE();  // slice_qp_delta
    if (kind == kSliceSP || kind == kSliceSI) {
        if (kind == kSliceSP) in.readFlag();
        in.readSE();
    }
    if (p.deblocking_filter_control_present_flag) {
        // A value of 1 turns the deblocking filter off, and then the two offsets are absent.
        if (in.readUE() != 1) {
            in.readSE();
            in.readSE();
        }
    }
    if (p.num_slice_groups_minus1 > 0 && p.slice_group_map_type >= 3 && p.slice_group_map_type <= 5) {
        // Works out the field width in integers. With 11 x 9 = 99 units and a rate of 10, the
        // target is 109: 10 << 3 = 80 is too small and 10 << 4 = 160 is enough, so 4 bits are
        // read.
        const uint64_t units = (s.pic_width_in_mbs_minus1 + 1) * (s.pic_height_in_map_units_minus1 + 1);
        const uint64_t rate = p.slice_group_change_rate_minus1 + 1;
        // Ceil(Log2(units / rate + 1)) with an exact division: the smallest b with rate * 2^b >= units + rate.
        unsigned bits = 0;
        while (bits < 63 && (rate << bits) < units + rate && (rate << bits) >> bits == rate) ++bits;
        in.read(bits);
    }
    // One check covers all the reads above, since the end flag stays set once raised.
    assertion_check(!in.ended(), "successful read()");
    return h;
}

int32_t AVCParser::pictureOrderCount(const AVCSliceHeader& h, bool idr, bool reference) {
    // Computes the display position from the slice header and the state left by earlier pictures,
    // so it must run once per picture in coded order. parseSliceHeader has already made sure that
    // both lookups succeed.
    const AVCSequenceParameterSet& s = m_SPS.at(m_PPS.at(h.pic_parameter_set_id).seq_parameter_set_id);
    assertion_check(s.pic_order_cnt_type <= 2, "supported pic_order_cnt_type");
    const int64_t frameNum = static_cast<int64_t>(h.frame_num);
    int64_t top = 0, bottom = 0;
    if (s.pic_order_cnt_type == 0) {
        if (idr) prevPicOrderCntMsb = prevPicOrderCntLsb = 0;
        const int64_t lsb = static_cast<int64_t>(h.pic_order_cnt_lsb), M = static_cast<int64_t>(s.MaxPicOrderCntLsb);
        int64_t msb = prevPicOrderCntMsb;
        // Only the low bits are sent, so a jump of half the range or more means a wrap. With M =
        // 16 and a previous low part of 14, a new 2 differs by 12, so the high part grows by 16
        // and the count is 18, not 2. The other branch handles a step back across the boundary.
        if (lsb < prevPicOrderCntLsb && prevPicOrderCntLsb - lsb >= M / 2) {
            msb = prevPicOrderCntMsb + M;
        } else if (lsb > prevPicOrderCntLsb && lsb - prevPicOrderCntLsb > M / 2) {
            msb = prevPicOrderCntMsb - M;
        }
        top = msb + lsb;
        bottom = h.field_pic_flag ? top : top + h.delta_pic_order_cnt_bottom;
        // Non-reference pictures do not move the base, so the next picture is measured from the
        // last reference picture.
        if (reference) {
            if (h.memoryManagement5) {
                prevPicOrderCntMsb = 0;
                prevPicOrderCntLsb = h.bottom_field_flag ? 0 : top;
            } else {
                prevPicOrderCntMsb = msb;
                prevPicOrderCntLsb = lsb;
            }
        }
    } else {
        int64_t frameNumOffset = idr ? 0 : prevFrameNumOffset;
        // A frame_num below the previous one has wrapped. With MaxFrameNum 16, going from 15 to 0
        // adds 16 to the offset, so offset plus number keeps rising.
        if (!idr && frameNum < prevFrameNum) frameNumOffset += static_cast<int64_t>(s.MaxFrameNum);
        if (s.pic_order_cnt_type == 1) {
            const int64_t cycle = static_cast<int64_t>(s.offset_for_ref_frame.size());
            // An empty cycle forces 0 here, which also keeps the division below from being reached
            // with a zero divisor.
            int64_t absFrameNum = cycle != 0 ? frameNumOffset + frameNum : 0;
            if (!reference && absFrameNum > 0) --absFrameNum;
            int64_t expected = 0;
            if (absFrameNum > 0) {
                int64_t perCycle = 0;
                for (int64_t offset : s.offset_for_ref_frame) perCycle += offset;
                // Whole cycles are added at once, then the started one entry by entry. For offsets
                // {2, 4} and absFrameNum 5, two cycles give 12 and the first entry adds 2, for 14.
                const int64_t cycles = (absFrameNum - 1) / cycle, inCycle = (absFrameNum - 1) % cycle;
                expected = cycles * perCycle;
                for (int64_t i = 0; i <= inCycle; ++i) expected += s.offset_for_ref_frame[size_t(i)];
            }
            if (!reference) expected += s.offset_for_non_ref_pic;
            if (!h.field_pic_flag) {
                top = expected + h.delta_pic_order_cnt[0];
                bottom = top + s.offset_for_top_to_bottom_field + h.delta_pic_order_cnt[1];
            } else if (h.bottom_field_flag) {
                bottom = expected + s.offset_for_top_to_bottom_field + h.delta_pic_order_cnt[0];
            } else {
                top = expected + h.delta_pic_order_cnt[0];
            }
        } else {
            int64_t temp = 0;
            // In type 2 the display order equals the coded order. Doubling leaves room for
            // non-reference pictures: at number 3 a reference picture gets 6 and a non-reference
            // one 5.
            if (!idr) temp = 2 * (frameNumOffset + frameNum) - (reference ? 0 : 1);
            top = bottom = temp;
        }
        prevFrameNum = frameNum;
        prevFrameNumOffset = h.memoryManagement5 ? 0 : frameNumOffset;
    }
    // A frame counts as shown when its earlier field is; a single field uses its own count.
    if (!h.field_pic_flag) return static_cast<int32_t>(std::min(top, bottom));
    return static_cast<int32_t>(h.bottom_field_flag ? bottom : top);
}

AVCPictureInfo AVCParser::parseAccessUnit(const unsigned char* begin, const unsigned char* end) {
    // The bytes are read in place and the source lives only for this call, while the parameter
    // sets and order count state stay in the parser.
    AVCByteSource source;
    source.current = begin;
    source.end = end;
    AVCBitReader in(source);
    return scanAccessUnit(in);
}

AVCPictureInfo AVCParser::scanAccessUnit(AVCBitReader& in) {
    // Handles NAL units until the first slice, which ends the scan. Parameter sets ahead of it are
    // stored first, so that slice can already use them. An access unit without a slice fails in
    // the start code search.
    AVCPictureInfo info;
    for (;;) {
        // Start codes are searched in the raw bytes, so removal of emulation prevention bytes is
        // off until the NAL unit begins.
        in.setNAL(false);
        uint32_t window = 0xFFFFFF;
        while (window != 0x000001) {
            const uint64_t byte = in.read(8);
            assertion_check(!in.ended(), "valid AVC access unit");
            // Holds the last three bytes. A four-byte start code 00 00 00 01 matches too, since
            // its first zero is shifted out; the initial FFFFFF keeps a match from forming before
            // three bytes are read.
            window = (window << 8 | static_cast<uint32_t>(byte)) & 0xFFFFFF;
        }
        in.setNAL(true);
        assertion_check(!in.ended(), "valid AVC NAL");
        assertion_check(in.read(1) == 0, "valid AVC NAL");
        // For a header byte of 65 hex the bits are 0, 11 and 00101, giving nalRefIdc 3 and type 5.
        const unsigned nalRefIdc = static_cast<unsigned>(in.read(2));
        const unsigned type = static_cast<unsigned>(in.read(5));
        assertion_check(!in.ended(), "successful read()");
        switch (type) {
            case 1:
            case 5: {
                const bool idr = type == 5;
                info.idr = idr;
                info.reference = nalRefIdc != 0;
                const AVCSliceHeader slice = parseSliceHeader(in, nalRefIdc, idr);
                switch (slice.slice_type) {
                    case 2: case 4: case 7: case 9: info.pictureType = 1; break;
                    case 0: case 3: case 5: case 8: info.pictureType = 2; break;
                    case 1: case 6: info.pictureType = 3; break;
                    default: break;
                }
                info.pictureOrderCount = pictureOrderCount(slice, idr, info.reference != 0);
                return info;
            }
            case 7:
                info.spsPresent = 1;
                parseSPS(in);
                break;
            case 8: parsePPS(in); break;
            case 9: {
                assertion_check(!in.ended(), "valid AVC Access unit delimiter");
                const uint64_t primary = in.read(3);
                assertion_check(!in.ended(), "successful read()");
                if (primary == 0) info.pictureType = 1;
                break;
            }
            default: break;
        }
        // The start code search takes whole bytes, so the reader has to be back on a byte boundary
        // before the next round.
        in.align();
    }
}

// ---- The queue and the indexer ------------------------------------------------------------------

void AVCPictureQueue::drain(bool all) {
    size_t count = pictures.size();
    // A last picture with order count 0 opens the next group and stays queued unless all is set.
    // Mixing it in would sort it among the pictures of the group before.
    if (!all && count > 0 && pictures.back().info.pictureOrderCount == 0) --count;
    if (count == 0) return;
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    // Sorts indices so that the queue keeps its coded order; the stable sort leaves equal counts
    // in that order too. Coded counts 0, 6, 2, 4 give the order 0, 2, 3, 1.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return pictures[a].info.pictureOrderCount < pictures[b].info.pictureOrderCount;
    });
    std::vector<size_t> shownAt(count);  // coded position of the picture shown at each display position
    for (size_t rank = 0; rank < count; ++rank) {
        pictures[order[rank]].display = static_cast<int64_t>(rank);
        shownAt[rank] = order[rank];
    }
    int64_t lastI = 0;
    for (size_t j = 0; j < count; ++j) {
        const Picture& picture = pictures[j];
        if (picture.info.pictureType == 1) lastI = static_cast<int64_t>(j);
        MPEGPictureInfo p;
        p.sequenceHeader = picture.info.spsPresent;
        p.closedGOP = picture.info.idr;
        p.reference = picture.info.reference;
        p.pictureCodingType = picture.info.pictureType;
        p.temporalReference = static_cast<uint16_t>(picture.display - lastI);
        // The picture has to be added before entry() is asked for its result. The offsets in that
        // entry are then overwritten with those worked out here.
        indexer.addPicture(p);
        MXFIndexTableSegment::IndexEntry entry = indexer.entry();
        // Display order decides where the picture shown here was stored, whatever the anchors.
        const int64_t temporal = static_cast<int64_t>(shownAt[j]) - static_cast<int64_t>(j);
        // Tells how far from this position the picture shown here is stored. For the order 0, 2,
        // 3, 1 the offsets are 0, +1, +1 and -2.
        entry.TemporalOffset = static_cast<int8_t>(static_cast<uint8_t>(temporal & 0xFF));
        entry.StreamOffset = static_cast<uint64_t>(picture.streamOffset);
        entry.SliceOffsets = picture.sliceOffsets;
        // Entries follow coded order, and the duration grows with them so that it matches the
        // number added.
        m_Segment.IndexEntryArray.push_back(entry);
        ++m_Segment.IndexDuration;
    }
    // A picture held back moves to the front and gets its display position in a later drain.
    pictures.erase(pictures.begin(), pictures.begin() + static_cast<std::ptrdiff_t>(count));
}

MXFAVCIndexer::MXFAVCIndexer(MXFGCStructureHandler& structure, MXFGCEssenceHandler& essence, Locator& locator,
                             MXFIndexTableSegment& segment)
    : MXFGCIndexer(&structure, &locator), m_Next(essence), m_Queue(segment) {}

bool MXFAVCIndexer::wantsEssence(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    return m_Next.wantsEssence(key, length, buffer);
}

void MXFAVCIndexer::pictureElement(const KLVKey& key, const unsigned char* data, uint64_t size) {
    if (key == mxfkeys::MPEG_PICTURE_ELEMENT) {
        AVCPictureQueue::Picture picture;
        // Parsing comes before forwarding, so an access unit that fails its checks does not reach
        // the next handler. Picture elements with another key are forwarded without being queued.
        picture.info = m_Parser.parseAccessUnit(data, data + size);
        m_Queue.pictures.push_back(picture);
    }
    m_Next.pictureElement(key, data, size);
}

void MXFAVCIndexer::soundElement(const KLVKey& key, const unsigned char* data, uint64_t size) {
    m_Next.soundElement(key, data, size);
}

void MXFAVCIndexer::dataElement(const KLVKey& key, const unsigned char* data, uint64_t size) {
    m_Next.dataElement(key, data, size);
}

void MXFAVCIndexer::compoundElement(const KLVKey& key, const unsigned char* data, uint64_t size) {
    m_Next.compoundElement(key, data, size);
}

void MXFAVCIndexer::changeBERLengthForm(uint8_t form) { m_Next.changeBERLengthForm(form); }

void MXFAVCIndexer::indexEditUnit(uint64_t streamPosition, const std::vector<uint32_t>& sliceOffsets) {
    // A streamOffset of -1 marks a picture that has no position yet. The check therefore rejects a
    // call without a new picture element and a second call for the same picture.
    assertion_check(!m_Queue.pictures.empty() && m_Queue.pictures.back().streamOffset == -1, "has picture element");
    AVCPictureQueue::Picture& picture = m_Queue.pictures.back();
    picture.streamOffset = static_cast<int64_t>(streamPosition);
    picture.sliceOffsets = sliceOffsets;
    // Order count 0 means the group before this picture is complete and can be written. For the
    // very first picture nothing precedes it, so the drain returns at once.
    if (picture.info.pictureOrderCount == 0) m_Queue.drain(false);
}
