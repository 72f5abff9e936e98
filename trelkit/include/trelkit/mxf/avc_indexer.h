// Index entries of a generic-container AVC video stream, made while it is written. Each picture
// element is one access unit in byte-stream form, read up to its first slice header for the
// picture type, IDR and reference marks, an SPS and the picture order count. Pictures are queued in
// coded order and indexed in batches ending before each picture whose order count is 0, through
// the MPEG-2 indexer's anchor state.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "trelkit/klv/handler.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/gc_coding.h"
#include "trelkit/mxf/index_values.h"
#include "trelkit/mxf/mpeg_indexer.h"

// One element's bytes; `ended` is set when a byte is asked for at or past the end.
struct AVCByteSource {
    const unsigned char* current = nullptr;
    const unsigned char* end = nullptr;
    bool ended = false;
};

// Reads bits most significant first. With the NAL flag set, loading drops the emulation-prevention
// 03h byte that follows two 00h bytes. Past the end it sets the source's end flag and yields zeros.
class AVCBitReader {
public:
    explicit AVCBitReader(AVCByteSource& source) : m_Source(source) {}

    uint64_t read(unsigned count);
    bool readFlag() { return read(1) != 0; }
    // ue(v) and se(v); 32 or more leading zero bits: "valid AVC NAL".
    uint64_t readUE();
    int64_t readSE();
    // Loads the next byte.
    void fill();
    // Drops the unread bits of the current byte.
    void align() { m_Bits = 0; }
    void setNAL(bool on) {
        m_NAL = on;
        m_Zeros = 0;
    }
    bool ended() const { return m_Source.ended; }

private:
    AVCByteSource& m_Source;
    uint8_t m_Byte = 0;
    unsigned m_Bits = 0;
    bool m_NAL = false;
    int m_Zeros = 0;
};

struct AVCSequenceParameterSet {
    uint64_t profile_idc = 0, constraint_flags = 0, level_idc = 0, seq_parameter_set_id = 0;
    uint64_t chroma_format_idc = 1;
    bool separate_colour_plane_flag = false;
    uint64_t bit_depth_luma_minus8 = 0, bit_depth_chroma_minus8 = 0;
    bool qpprime_y_zero_transform_bypass_flag = false, seq_scaling_matrix_present_flag = false;
    uint64_t log2_max_frame_num_minus4 = 0, pic_order_cnt_type = 0, log2_max_pic_order_cnt_lsb_minus4 = 0;
    bool delta_pic_order_always_zero_flag = false;
    int64_t offset_for_non_ref_pic = 0, offset_for_top_to_bottom_field = 0;
    std::vector<int64_t> offset_for_ref_frame;
    uint64_t max_num_ref_frames = 0;
    bool gaps_in_frame_num_value_allowed_flag = false;
    uint64_t pic_width_in_mbs_minus1 = 0, pic_height_in_map_units_minus1 = 0;
    bool frame_mbs_only_flag = true, mb_adaptive_frame_field_flag = false, direct_8x8_inference_flag = false;
    bool frame_cropping_flag = false;
    uint64_t frame_crop_offsets[4] = {};
    bool vui_parameters_present_flag = false;
    uint64_t MaxFrameNum = 16, MaxPicOrderCntLsb = 16;
};

struct AVCPictureParameterSet {
    uint64_t pic_parameter_set_id = 0, seq_parameter_set_id = 0;
    bool entropy_coding_mode_flag = false, bottom_field_pic_order_in_frame_present_flag = false;
    uint64_t num_slice_groups_minus1 = 0, slice_group_map_type = 0, slice_group_change_rate_minus1 = 0;
    uint64_t num_ref_idx_l0_default_active_minus1 = 0, num_ref_idx_l1_default_active_minus1 = 0;
    bool weighted_pred_flag = false;
    uint64_t weighted_bipred_idc = 0;
    int64_t pic_init_qp_minus26 = 0, pic_init_qs_minus26 = 0, chroma_qp_index_offset = 0;
    bool deblocking_filter_control_present_flag = false, constrained_intra_pred_flag = false,
         redundant_pic_cnt_present_flag = false;
};

struct AVCSliceHeader {
    uint64_t slice_type = 0, pic_parameter_set_id = 0, frame_num = 0;
    bool field_pic_flag = false, bottom_field_flag = false;
    uint64_t pic_order_cnt_lsb = 0;
    int64_t delta_pic_order_cnt_bottom = 0;
    int64_t delta_pic_order_cnt[2] = {};
    bool memoryManagement5 = false;
};

struct AVCPictureInfo {
    uint8_t spsPresent = 0;
    uint8_t idr = 0;
    uint8_t reference = 0;
    uint8_t pictureType = 0;  // 1 I, 2 P, 3 B; 0 unknown
    int32_t pictureOrderCount = 0;
};

// The parameter-set tables and the order-count state, across the access units of one stream.
class AVCParser {
public:
    AVCPictureInfo parseAccessUnit(const unsigned char* begin, const unsigned char* end);
    AVCPictureInfo scanAccessUnit(AVCBitReader& in);

    const std::map<uint64_t, AVCSequenceParameterSet>& getSequenceParameterSets() const { return m_SPS; }
    const std::map<uint64_t, AVCPictureParameterSet>& getPictureParameterSets() const { return m_PPS; }

private:
    void parseSPS(AVCBitReader& in);
    void parsePPS(AVCBitReader& in);
    AVCSliceHeader parseSliceHeader(AVCBitReader& in, unsigned nalRefIdc, bool idr);
    int32_t pictureOrderCount(const AVCSliceHeader& slice, bool idr, bool reference);

    std::map<uint64_t, AVCSequenceParameterSet> m_SPS;
    std::map<uint64_t, AVCPictureParameterSet> m_PPS;
    int64_t prevPicOrderCntLsb = 0, prevPicOrderCntMsb = 0, prevFrameNum = 0, prevFrameNumOffset = 0;
};

// Pictures in coded order until a drain indexes them into the segment (borrowed).
class AVCPictureQueue {
public:
    struct Picture {
        AVCPictureInfo info;
        int64_t display = 0;
        int64_t streamOffset = -1;
        std::vector<uint32_t> sliceOffsets;
    };

    explicit AVCPictureQueue(MXFIndexTableSegment& segment) : m_Segment(segment) {}

    // Without `all` a last picture whose order count is 0 stays queued.
    void drain(bool all);

    std::vector<Picture> pictures;
    MPEGIndexer indexer;

private:
    MXFIndexTableSegment& m_Segment;
};

class MXFAVCIndexer : public MXFGCIndexer, public MXFGCEssenceHandler {
public:
    MXFAVCIndexer(MXFGCStructureHandler& structure, MXFGCEssenceHandler& essence, Locator& locator,
                  MXFIndexTableSegment& segment);

    bool wantsEssence(const KLVKey& key, uint64_t length, unsigned char*& buffer) override;
    void pictureElement(const KLVKey& key, const unsigned char* data, uint64_t size) override;
    void soundElement(const KLVKey& key, const unsigned char* data, uint64_t size) override;
    void dataElement(const KLVKey& key, const unsigned char* data, uint64_t size) override;
    void compoundElement(const KLVKey& key, const unsigned char* data, uint64_t size) override;
    void changeBERLengthForm(uint8_t form) override;

    // "has picture element": the edit unit must have brought a new picture.
    void indexEditUnit(uint64_t streamPosition, const std::vector<uint32_t>& sliceOffsets) override;
    // Indexes every queued picture; called before the segment is used.
    void flush() { m_Queue.drain(true); }

    const AVCPictureQueue& getQueue() const { return m_Queue; }

private:
    MXFGCEssenceHandler& m_Next;
    AVCParser m_Parser;
    AVCPictureQueue m_Queue;
};
