// A small AVC stream writer for tests: bits, emulation prevention, NAL units, parameter sets, slice
// headers, SEI messages (picture timing, buffering period, the camera user data) and I_PCM slices
// of any size, as frames, field pairs and MBAFF frames. Also the stream surgery the tests need: an
// SEI injector for the camera user data and a parameter-set rewriter.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "syntax/parameter_sets.h"

namespace avc_test {

using Bytes = std::vector<uint8_t>;

class BitWriter {
public:
    void U(uint64_t value, int bits);
    void Flag(bool value) { U(value ? 1 : 0, 1); }
    void Ue(uint32_t value);
    void Se(int32_t value);
    // rbsp_trailing_bits(): the stop bit, then zeros to the byte boundary.
    void TrailingBits();
    void AlignWithOnes();
    void AlignWithZeros();
    bool Aligned() const { return bit_count_ % 8 == 0; }
    void Append(const Bytes& bytes);  // whole bytes, writer aligned
    size_t BitCount() const { return bit_count_; }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    size_t bit_count_ = 0;
};

// Emulation prevention: 00 00 followed by 00..03 gets a 03 between.
Bytes Escape(const Bytes& rbsp);
Bytes Unescape(const Bytes& ebsp);
// Start code 00 00 00 01, header byte, escaped payload.
Bytes NalUnit(int type, int ref_idc, const Bytes& rbsp);
// The payload as the decoder stores it: native words holding big-endian groups of four bytes.
std::vector<uint32_t> PayloadWords(const Bytes& rbsp);

struct Unit {
    size_t offset;  // of the start code
    size_t size;    // start code included
    int type;
    int ref_idc;
};
// The units of an Annex B stream.
std::vector<Unit> SplitUnits(const Bytes& stream);
// Where the first IDR unit's header byte stands (after its start code); 0 when there is none.
size_t FirstIdrHeader(const Bytes& stream);
// Damaged versions of `clean`: cut at each of `cuts` (at most its whole size), then `copies` copies
// with `flips` pseudo-random bits flipped at or after `flip_from`, from a generator seeded `seed`.
std::vector<Bytes> DamagedCopies(const Bytes& clean, const std::vector<size_t>& cuts, size_t flip_from, int copies,
                                 int flips, uint32_t seed);
Bytes Join(const std::vector<Bytes>& parts);

// A usable sequence parameter set: High profile, 4:2:0 8-bit, progressive, POC type 0, VUI with
// timing and NAL HRD (so that picture timing carries delays).
AvcuSeqParamSet BasicSps(uint32_t width_mbs, uint32_t height_mbs);
// CABAC picture parameter set for `sps` with id 0, no weighted prediction.
AvcuPicParamSet BasicPps(const AvcuSeqParamSet& sps);
// RBSPs of the records. Present lists are coded from the final weights; a present list of all
// zeros is coded as the request for the default list.
Bytes SpsRbsp(const AvcuSeqParamSet& sps);
Bytes PpsRbsp(const AvcuPicParamSet& pps, const AvcuSeqParamSet& sps);

struct MmcoOp {
    uint32_t operation;
    uint32_t first;   // difference_of_pic_nums_minus1, long_term_pic_num or max_long_term_frame_idx_plus1
    uint32_t second;  // long_term_frame_idx of operation 3
};

struct SliceSpec {
    int nal_type = 5;
    int nal_ref_idc = 3;
    uint32_t first_mb_in_slice = 0;
    uint32_t slice_type = 7;  // as coded
    uint32_t pps_id = 0;
    uint32_t frame_num = 0;
    bool field_pic_flag = false;
    bool bottom_field_flag = false;
    uint32_t idr_pic_id = 0;
    uint32_t pic_order_cnt_lsb = 0;
    int32_t delta_pic_order_cnt_bottom = 0;
    bool direct_spatial_mv_pred_flag = true;
    bool num_ref_idx_override = false;
    uint32_t num_ref_idx_l0_active_minus1 = 0;
    uint32_t num_ref_idx_l1_active_minus1 = 0;
    // (modification_of_pic_nums_idc, value) per list; empty: no modification.
    std::vector<std::pair<uint32_t, uint32_t>> modifications[2];
    bool no_output_of_prior_pics_flag = false;
    bool long_term_reference_flag = false;
    bool adaptive_ref_pic_marking = false;
    std::vector<MmcoOp> mmco;
    uint32_t cabac_init_idc = 0;
    int32_t slice_qp_delta = 0;
    uint32_t disable_deblocking_filter_idc = 0;
    int32_t slice_alpha_c0_offset_div2 = 0;
    int32_t slice_beta_offset_div2 = 0;
};

// slice_header() for the given sets.
void WriteSliceHeader(BitWriter& bits, const SliceSpec& slice, const AvcuSeqParamSet& sps, const AvcuPicParamSet& pps);
// A slice unit whose data is ue(mb_count) after byte alignment: the stand-in slice loops of the
// tests read it.
Bytes CountedSlice(const SliceSpec& slice, const AvcuSeqParamSet& sps, const AvcuPicParamSet& pps, uint32_t mb_count);

// Samples of a whole frame.
struct Picture {
    uint32_t width = 0;   // luma samples, multiple of 16
    uint32_t height = 0;  // luma rows of the frame
    uint32_t chroma_format_idc = 1;
    uint32_t bit_depth = 8;
    std::vector<uint16_t> planes[3];
    uint32_t PlaneWidth(int p) const { return p == 0 ? width : width / 2; }
    uint32_t PlaneHeight(int p) const { return p == 0 || chroma_format_idc == 2 ? height : height / 2; }
    uint16_t& At(int p, uint32_t x, uint32_t y) { return planes[p][static_cast<size_t>(y) * PlaneWidth(p) + x]; }
    uint16_t At(int p, uint32_t x, uint32_t y) const { return planes[p][static_cast<size_t>(y) * PlaneWidth(p) + x]; }
};
// A frame filled by a pattern of position and plane, different in every plane and row.
Picture PatternPicture(uint32_t width, uint32_t height, uint32_t chroma_format_idc, uint32_t bit_depth, uint32_t seed);

// A CAVLC I slice of I_PCM macroblocks mb_count macroblocks from first_mb_in_slice (macroblock
// pairs in an MBAFF frame, where field_pairs says which pairs are field pairs). The picture's
// samples come from `picture` (for a field, its rows of that parity). `slice` says which picture
// (frame or field) the slice belongs to; its entropy mode must be CAVLC.
Bytes PcmSlice(const SliceSpec& slice, const AvcuSeqParamSet& sps, const AvcuPicParamSet& pps, const Picture& picture,
               uint32_t mb_count, const std::vector<bool>& field_pairs = {});

// SEI.
Bytes SeiMessage(uint32_t type, const Bytes& payload);
Bytes SeiRbsp(const std::vector<Bytes>& messages);
Bytes BufferingPeriodPayload(const AvcuSeqParamSet& sps, uint32_t initial_delay);
// Picture timing: delays when the SPS has HRD parameters, pic_struct (without clock timestamps)
// when it has pic_struct_present_flag.
Bytes PicTimingPayload(const AvcuSeqParamSet& sps, uint32_t cpb_removal_delay, uint32_t dpb_output_delay,
                       uint32_t pic_struct = 0);

// The camera user data: UUID, tag and packs laid out as the camera writes them.
struct CameraPacks {
    uint8_t timecode[8] = {0x13, 0xFF, 0x15, 0x34, 0xFF, 0x56, 0x12, 0xFF};
    uint8_t user_bits[8] = {0x14, 0xFF, 0x12, 0x34, 0xFF, 0x56, 0x78, 0xFF};
    uint8_t source[8] = {0x60, 0xFF, 0xFF, 0x19, 0xFF, 0x1F, 0xC0, 0xFF};
    uint8_t date[8] = {0x62, 0xFF, 0xD5, 0x21, 0xFF, 0x47, 0x24, 0xFF};
    uint8_t time[8] = {0x63, 0xFF, 0xFF, 0x45, 0xFF, 0x37, 0x21, 0xFF};
    bool umid_tag = true;
    // Bytes beyond (or, negative, short of) the size the layout asks for.
    int size_adjust = 0;
};
Bytes CameraUserDataPayload(const CameraPacks& packs);
Bytes UserDataPayload(const uint8_t uuid[16], const Bytes& data);

// Inserts an SEI unit with the camera user data of packs(n) before the first slice of the n-th
// picture (pictures counted by their first slice, first_mb_in_slice 0).
Bytes InjectCameraUserData(const Bytes& stream, const std::function<CameraPacks(int picture)>& packs);

// Re-writes every SPS and PPS of the stream through the decoder's records: each set is parsed,
// edited and written again. The PPS edit sees the (edited) SPS it refers to.
Bytes RewriteParameterSets(const Bytes& stream, const std::function<void(AvcuSeqParamSet&)>& edit_sps,
                           const std::function<void(AvcuPicParamSet&)>& edit_pps);

// Parses an SPS or PPS payload (no header byte, escaped as in the stream) into a record.
bool ParseSpsPayload(const Bytes& ebsp, AvcuSeqParamSet* sps);
bool ParsePpsPayload(const Bytes& ebsp, const AvcuSeqParamSet& sps, AvcuPicParamSet* pps);

}  // namespace avc_test
