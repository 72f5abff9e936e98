// The parsed slice header, which travels in the slice's task record from parsing to reconstruction.
#pragma once

#include <cstdint>

#include "syntax/bit_reader.h"

struct AvcuResidual;
struct AvcuResidualChunk;
struct AvcuResidualPool;

struct AvcuDecoderKernels;
struct AvcuMacroblock;
struct AvcuPictureStore;
struct AvcuPicParamSet;
struct AvcuSeqParamSet;

inline constexpr int kAvcuRefListEntries = 63;

// Lets a slice be reconstructed while it is parsed: the slice loops call rows_parsed after each
// macroblock row they parsed whole when the slice goes on past it, with the address after the row.
// A result other than 0 stops the slice with that result.
struct AvcuRowHook {
    int32_t (*rows_parsed)(AvcuRowHook* hook, uint32_t parsed_end);
};

struct AvcuPredWeightTable {
    uint8_t luma_log2_weight_denom;
    uint8_t chroma_log2_weight_denom;
    int8_t luma_weight[2][32];
    int8_t luma_offset[2][32];
    int8_t chroma_weight[2][32][2];
    int8_t chroma_offset[2][32][2];
};

struct AvcuSliceHeader {
    const AvcuDecoderKernels* kernels;  // the decoder's kernel table (null: the plain forms)
    AvcuPicParamSet* pps;
    AvcuSeqParamSet* sps;
    AvcuPictureStore* picture;
    int32_t CurrPicNum;
    uint8_t MbaffFrameFlag;
    int16_t first_mb_addr;
    AvcuMacroblock* first_mb;
    uint16_t mb_count;  // macroblocks decoded in this slice, written by the slice loops
    uint32_t claim_tag; // this slice's tag in the picture's macroblock claims (0: none)
    int8_t SliceQPY;
    uint8_t QpBdOffsetY;
    uint8_t QpBdOffsetC;
    AvcuPictureStore* RefPicList0[kAvcuRefListEntries];
    AvcuPictureStore* RefPicList1[kAvcuRefListEntries];
    uint8_t disable_deblocking_filter_idc;
    int8_t FilterOffsetA;
    int8_t FilterOffsetB;
    AvcuBitReader bits;  // after parsing: at the first bit of slice_data()
    int16_t first_mb_in_slice;
    int32_t slice_type;  // 0 P, 1 B, 2 I
    uint8_t pic_parameter_set_id;
    uint32_t frame_num;
    uint8_t field_pic_flag;
    uint8_t bottom_field_flag;
    uint16_t idr_pic_id;
    uint16_t pic_order_cnt_lsb;
    int32_t delta_pic_order_cnt_bottom;
    int32_t delta_pic_order_cnt[2];
    uint8_t redundant_pic_cnt;
    uint8_t direct_spatial_mv_pred_flag;
    uint8_t num_ref_idx_l0_active_minus1;
    uint8_t num_ref_idx_l1_active_minus1;
    AvcuPredWeightTable weights;
    uint8_t no_output_of_prior_pics_flag;
    uint8_t long_term_reference_flag;
    uint8_t memory_management_control_operation;
    uint32_t difference_of_pic_nums_minus1;
    uint8_t cabac_init_idc;
    int8_t slice_qp_delta;
    uint32_t refused_tools;    // AVCU_TOOL_* bits that made the slice refused
    uint8_t holds_references;  // the pictures of its lists count this slice among their users
    AvcuResidualPool* residual_pool;       // where its residual blocks come from (null: a shared pool)
    AvcuResidualChunk* residual_chunks;    // the blocks it holds, newest chunk first
    AvcuResidual* residual_spare;          // a zeroed block no macroblock took
    AvcuRowHook* row_hook;                 // null: the slice is only parsed (never set for MBAFF)
};

struct AvcuDecoder;
struct AvcuNalUnit;

// The one entry for every NAL unit ExtractNalUnit delivered: parameter sets, SEI, slices. For a
// slice it leaves the parsed header, reference lists and the reader at the first bit of slice data
// in `slice`, and the picture in slice->picture. 0 or an internal code (11 to 22).
int32_t DecodeNalUnit(AvcuDecoder* decoder, AvcuNalUnit* nal, AvcuSliceHeader* slice);

// The slice header of a slice unit (1 or 5) of decoder->picture.
int32_t ParseSliceHeader(AvcuDecoder* decoder, AvcuNalUnit* nal, AvcuSliceHeader* slice);

// The part of pred_weight_table() for one list (luma and chroma denominators with list 0). 0 or 16.
// Before a slice is parsed: starts a new picture when the slice's header says it is the first
// slice of one (frame_num, PPS, field, reference, IDR or order-count fields differ from those of the
// current picture's first slice), so streams without delimiters between pictures decode. 0, or 9
// when no picture store is free yet (decoder->picture is then null and the unit waits).
int32_t DelimitPicture(AvcuDecoder* decoder, const AvcuNalUnit* nal);

// A first field whose second field will not come (another picture follows it, or the stream
// ended) is counted lost and fails, so the output passes its frame; with field output it is still
// shown alone. A reference field makes the pictures after it wait for an IDR picture or a recovery
// point, as a lost reference frame does. Decoder lock held.
void LoseUnpairedField(AvcuDecoder* decoder, AvcuPictureStore* field);
// Output begins at `picture` (its key, after the pictures a seek skips): those before it are not shown.
void StartOutputAt(AvcuDecoder* decoder, AvcuPictureStore* picture);

// The start of a picture's first slice, kept while no parameter sets can read it.
struct AvcuUnparsedPicture {
    uint32_t words[4];  // as stored by ExtractNalUnit
    uint32_t bytes;
    uint8_t idr;
};
constexpr uint32_t kAvcuMostUnparsed = 64;
// Keeps the first slice of a picture refused for want of its parameter sets. Decoder lock held.
void KeepUnparsedPicture(AvcuDecoder* decoder, const AvcuNalUnit* nal);
// Counts the kept pictures lost, read with the parameter sets of the picture `decode_index`: a field
// pair is one picture where frames are written, and one whose sets never came counts alone.
// Decoder lock held.
void CountUnparsedPictures(AvcuDecoder* decoder, uint32_t decode_index);
// At the end of the stream: loses the last picture if it is a first field still waiting for its
// second (with field output it is shown alone, and its second field, after the end, is not counted
// lost). True when there was one.
bool LoseOpenFieldAtEnd(AvcuDecoder* decoder);

// Gives back the slice's holds on the pictures of its lists (once; nothing when it took none).
// Every slice takes them when parsed and gives them back when it is reconstructed or dropped, so
// they balance whatever the lengths of each slice's lists. Decoder lock held.
void ReleaseSliceReferences(AvcuSliceHeader* slice);

int32_t ParsePredWeightTable(int list, uint32_t num_ref_idx_active_minus1, uint32_t chroma_format_idc,
                             AvcuBitReader* bits, AvcuPredWeightTable* weights);
