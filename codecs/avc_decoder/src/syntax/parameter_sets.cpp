// Sequence and picture parameter sets: parsing, final scaling lists, versions per id.
#include "syntax/parameter_sets.h"

#include <cstddef>
#include <cstring>

#include "api/decoder_context.h"
#include "cpu/cpu.h"
#include "syntax/nal_unit.h"
#include "syntax/syntax_reader.h"

namespace {

// The default lists in scan order, as the standard tabulates them.
constexpr uint8_t kIntra4x4Scan[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
// As in the other scan tables, entry i is the weight at scan index i, not at a position in the
// matrix; ToRaster rearranges it before use.
constexpr uint8_t kInter4x4Scan[16] = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};
constexpr uint8_t kIntra8x8Scan[64] = {
    6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
    25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
    31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42,
};
constexpr uint8_t kInter8x8Scan[64] = {
    9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
    22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
    27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35,
};

// A function cannot return a bare array, so the struct wraps one and lets ToRaster build the
// default matrices at compile time.
template <size_t N>
struct RasterTable {
    uint8_t values[N];
};

// Moves each weight from its scan index to the raster position that zig_zag names. For the intra
// 4x4 list, scan index 2 holds 13 and zig_zag[2] is 4, so 13 lands in the first column of the
// second row. Both arrays must have the same length N, which the template enforces.
template <size_t N>
constexpr RasterTable<N> ToRaster(const uint8_t (&scan_order)[N], const uint8_t (&zig_zag)[N]) {
    RasterTable<N> table{};
    for (size_t i = 0; i < N; ++i) table.values[zig_zag[i]] = scan_order[i];
    return table;
}

// Entry i is the raster position (row * 4 + column) of scan index i, in the frame zig-zag order.
// ToRaster and ReadScalingList both write through this table, so it must stay a permutation of 0
// to 15; a repeated entry would leave a position unwritten.
constexpr uint8_t kZigZag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
constexpr uint8_t kZigZag8x8[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};
constexpr RasterTable<16> kIntra4x4 = ToRaster(kIntra4x4Scan, kZigZag4x4);
constexpr RasterTable<16> kInter4x4 = ToRaster(kInter4x4Scan, kZigZag4x4);
constexpr RasterTable<64> kIntra8x8 = ToRaster(kIntra8x8Scan, kZigZag8x8);
constexpr RasterTable<64> kInter8x8 = ToRaster(kInter8x8Scan, kZigZag8x8);

// The highest ids the parsers accept. Both fit the uint8_t id fields of the records, so the casts
// on storing lose nothing.
constexpr uint32_t kMaxSpsId = 31;
constexpr uint32_t kMaxPpsId = 255;
// Pictures are described in 16 bits of luma samples.
constexpr uint32_t kMaxMbsPerDimension = 4095;

// Profiles whose sets carry chroma format, bit depths and scaling matrices.
bool HasChromaFields(uint32_t profile_idc) {
    // The answer decides which syntax elements ReadSeqParamSetFields reads next. A profile missing
    // here would have its chroma and bit depth fields taken for the frame number length, and
    // everything after them would be misread.
    switch (profile_idc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
    case 144:
        return true;
    default:
        return false;
    }
}

// scaling_list(): the coefficients are placed at the raster positions of their scan indices. Returns
// true when the list asks for the default matrix.
bool ReadScalingList(AvcuSyntaxReader& reader, uint8_t* list, int size, const uint8_t* zig_zag) {
    // Each weight is coded as a difference from the one before it, and the first from 8. A first
    // delta of -2 therefore gives 6.
    int last = 8;
    int next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const int32_t delta = reader.Se(-128, 127);
            // Adding 256 keeps the dividend positive for negative deltas, and the remainder wraps
            // the sum into 0 to 255: with last at 250 and a delta of 10, 516 % 256 gives 4.
            next = (last + delta + 256) % 256;
            // A first delta of -8 makes next 0 before anything is written. The list is left
            // untouched, so the caller has to copy the default matrix over it.
            if (j == 0 && next == 0) return true;
        }
        // Once next is 0 no more deltas are read and the last weight fills the rest of the list.
        // With last at 20, a delta of -20 repeats 20 to the end, and a stored weight is never 0.
        const int value = next == 0 ? last : next;
        list[zig_zag[j]] = static_cast<uint8_t>(value);
        last = value;
    }
    return false;
}

void Fill(uint8_t* list, int size, uint8_t value) { std::memset(list, value, static_cast<size_t>(size)); }

// The 4x4 default of list i (0 to 2 intra, 3 to 5 inter).
const uint8_t* Default4x4(int i) { return i < 3 ? kIntra4x4.values : kInter4x4.values; }
// The 8x8 lists alternate intra and inter for each colour component, so an even index is intra.
// The 4x4 lists are grouped by three instead.
const uint8_t* Default8x8(int i) { return i % 2 == 0 ? kIntra8x8.values : kInter8x8.values; }

// Leaves every list of the set final, whether it was sent, defaulted or inherited. The lists must
// be filled in index order, since a list that was not sent copies an earlier one: if only list 0
// is sent, list 1 copies it and list 2 copies list 1.
void ReadSpsScalingLists(AvcuSyntaxReader& reader, AvcuSeqParamSet* sps) {
    // There are always six 4x4 lists. The 8x8 lists number six with 4:4:4 chroma and two
    // otherwise, which gives 12 or 8 flags in the stream.
    const int lists = sps->chroma_format_idc == 3 ? 12 : 8;
    for (int i = 0; i < lists; ++i) {
        const uint8_t present = reader.Flag();
        // Only the first eight flags are stored. Those of the chroma 8x8 lists in 4:4:4 steer the
        // parsing here and are then forgotten.
        if (i < 8) sps->seq_scaling_list_present_flag[i] = present;
        if (i < 6) {
            uint8_t* list = sps->ScalingList4x4[i];
            if (present) {
                if (ReadScalingList(reader, list, 16, kZigZag4x4)) std::memcpy(list, Default4x4(i), 16);
            } else if (i == 0 || i == 3) {
                std::memcpy(list, Default4x4(i), 16);  // fall-back rule A
            } else {
                std::memcpy(list, sps->ScalingList4x4[i - 1], 16);
            }
        } else {
            const int k = i - 6;
            uint8_t* list = sps->ScalingList8x8[k];
            if (present) {
                if (ReadScalingList(reader, list, 64, kZigZag8x8)) std::memcpy(list, Default8x8(k), 64);
            } else if (k < 2) {
                std::memcpy(list, Default8x8(k), 64);
            } else {
                // Two steps back is the list of the same intra or inter kind for the previous
                // colour component: list 4 falls back to list 2, and that one to list 0.
                std::memcpy(list, sps->ScalingList8x8[k - 2], 64);
            }
        }
    }
    // Without 4:4:4 only the two luma 8x8 lists exist; the chroma ones follow them.
    for (int k = lists - 6; k < 6; ++k) std::memcpy(sps->ScalingList8x8[k], sps->ScalingList8x8[k % 2], 64);
}

void ReadHrdParameters(AvcuSyntaxReader& reader, AvcuHrdParameters* hrd) {
    // This also wipes the default lengths that ReadSeqParamSetFields put in place before the VUI,
    // so the four length fields below must be read whenever this function runs.
    std::memset(hrd, 0, sizeof(*hrd));
    hrd->cpb_cnt_minus1 = static_cast<int8_t>(reader.Ue(31));
    hrd->bit_rate_scale = static_cast<uint8_t>(reader.U(4));
    hrd->cpb_size_scale = static_cast<uint8_t>(reader.U(4));
    // The count is stored minus one, so the loop includes its upper bound and a value of 0 still
    // reads one entry.
    for (int i = 0; i <= hrd->cpb_cnt_minus1; ++i) {
        hrd->bit_rate_value_minus1[i] = reader.Ue(0xFFFFFFFEu);
        hrd->cpb_size_value_minus1[i] = reader.Ue(0xFFFFFFFEu);
        hrd->cbr_flag[i] = reader.Flag();
    }
    hrd->initial_cpb_removal_delay_length_minus1 = static_cast<uint8_t>(reader.U(5));
    hrd->cpb_removal_delay_length_minus1 = static_cast<uint8_t>(reader.U(5));
    hrd->dpb_output_delay_length_minus1 = static_cast<uint8_t>(reader.U(5));
    hrd->time_offset_length = static_cast<uint8_t>(reader.U(5));
}

// The fields are read strictly in stream order, and each group is present only when its flag is
// set. Fields of a group that was not sent keep the 0 that ReadSeqParamSetFields cleared them to,
// apart from the HRD defaults.
void ReadVuiParameters(AvcuSyntaxReader& reader, AvcuSeqParamSet* sps) {
    sps->aspect_ratio_info_present_flag = reader.Flag();
    if (sps->aspect_ratio_info_present_flag) {
        sps->aspect_ratio_idc = static_cast<uint8_t>(reader.U(8));
        // The value 255 announces an explicit sample aspect ratio, and only then do a width and a
        // height follow in the stream.
        if (sps->aspect_ratio_idc == 255) {
            sps->sar_width = static_cast<uint16_t>(reader.U(16));
            sps->sar_height = static_cast<uint16_t>(reader.U(16));
        }
    }
    sps->overscan_info_present_flag = reader.Flag();
    if (sps->overscan_info_present_flag) sps->overscan_appropriate_flag = reader.Flag();
    sps->video_signal_type_present_flag = reader.Flag();
    if (sps->video_signal_type_present_flag) {
        sps->video_format = static_cast<uint8_t>(reader.U(3));
        sps->video_full_range_flag = reader.Flag();
        sps->colour_description_present_flag = reader.Flag();
        if (sps->colour_description_present_flag) {
            sps->colour_primaries = static_cast<uint8_t>(reader.U(8));
            sps->transfer_characteristics = static_cast<uint8_t>(reader.U(8));
            sps->matrix_coefficients = static_cast<uint8_t>(reader.U(8));
        }
    }
    sps->chroma_loc_info_present_flag = reader.Flag();
    if (sps->chroma_loc_info_present_flag) {
        sps->chroma_sample_loc_type_top_field = static_cast<uint8_t>(reader.Ue(5));
        sps->chroma_sample_loc_type_bottom_field = static_cast<uint8_t>(reader.Ue(5));
    }
    sps->timing_info_present_flag = reader.Flag();
    if (sps->timing_info_present_flag) {
        sps->num_units_in_tick = reader.U(32);
        sps->time_scale = reader.U(32);
        sps->fixed_frame_rate_flag = reader.Flag();
    }
    sps->nal_hrd_parameters_present_flag = reader.Flag();
    if (sps->nal_hrd_parameters_present_flag) ReadHrdParameters(reader, &sps->hrd);
    sps->vcl_hrd_parameters_present_flag = reader.Flag();
    // Both HRD blocks are parsed into the same record. When a stream sends both, the second
    // replaces the first, but the first must still be read to reach the bits behind it.
    if (sps->vcl_hrd_parameters_present_flag) ReadHrdParameters(reader, &sps->hrd);
    // This flag is sent once if either HRD block is present, after both of them.
    if (sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag) {
        sps->low_delay_hrd_flag = reader.Flag();
    }
    sps->pic_struct_present_flag = reader.Flag();
    sps->bitstream_restriction_flag = reader.Flag();
    if (sps->bitstream_restriction_flag) {
        sps->motion_vectors_over_pic_boundaries_flag = reader.Flag();
        sps->max_bytes_per_pic_denom = static_cast<uint8_t>(reader.Ue(16));
        sps->max_bits_per_mb_denom = static_cast<uint8_t>(reader.Ue(16));
        sps->log2_max_mv_length_horizontal = static_cast<uint8_t>(reader.Ue(16));
        sps->log2_max_mv_length_vertical = static_cast<uint8_t>(reader.Ue(16));
        sps->max_num_reorder_frames = static_cast<uint8_t>(reader.Ue(16));
        sps->max_dec_frame_buffering = static_cast<uint8_t>(reader.Ue(16));
    }
}

// Cropping must leave at least one sample in each direction.
bool CroppingFits(const AvcuSeqParamSet* sps) {
    // The offsets count in crop units, not in luma samples. For 4:2:0 frames of 120 by 68
    // macroblocks a unit is 2 samples high, so a bottom offset of 4 removes 8 of 1088 lines and
    // leaves 1080. Field coding doubles the vertical unit to 4, and an offset of 2 then does the
    // same.
    if (!sps->frame_cropping_flag) return true;
    const uint64_t sub_width = (sps->chroma_format_idc == 1 || sps->chroma_format_idc == 2) ? 2 : 1;
    const uint64_t sub_height = sps->chroma_format_idc == 1 ? 2 : 1;
    const uint64_t unit_y = sub_height * (2 - (sps->frame_mbs_only_flag ? 1 : 0));
    const uint64_t width = 16ull * sps->PicWidthInMbs;
    const uint64_t height = 16ull * sps->FrameHeightInMbs;
    // The comparison is strict because equality would crop away the whole picture. The sums are
    // made in 64 bits so that they cannot wrap.
    return sub_width * (static_cast<uint64_t>(sps->frame_crop_left_offset) + sps->frame_crop_right_offset) < width &&
           unit_y * (static_cast<uint64_t>(sps->frame_crop_top_offset) + sps->frame_crop_bottom_offset) < height;
}

// Returns a zeroed record, or null when memory runs out. Zeroing makes the links null and valid 0,
// which AddVersion relies on when it sets only next_id. The record belongs to the list it is
// linked into and is released with cpu_aligned_free.
template <typename T>
T* AllocRecord() {
    void* memory = cpu_aligned_alloc(sizeof(T), 16);
    if (memory != nullptr) std::memset(memory, 0, sizeof(T));
    return static_cast<T*>(memory);
}

// Where a new set of `id` goes: the empty list head, the end of the id's version chain (`previous`
// is then the version before it), or the end of the id list. Null when no record could be made.
template <typename T, typename IdOf>
T* AddVersion(T* list, uint32_t id, IdOf id_of, T** previous) {
    *previous = nullptr;
    // The head record stands even when the list is empty, so an unused or refused head that has no
    // links is filled again instead of allocating. Once it has a successor of either kind it is no
    // longer reused.
    if (!list->valid && list->next_id == nullptr && list->next_version == nullptr) return list;
    T* last_id = nullptr;
    for (T* record = list; record != nullptr; record = record->next_id) {
        last_id = record;
        if (id_of(record) != id) continue;
        T* last = record;
        while (last->next_version != nullptr) last = last->next_version;
        T* added = AllocRecord<T>();
        if (added == nullptr) return nullptr;
        // The new version takes over the link to the next id, because a walk may leave the chain
        // from any version. No link needs to point at the new record, since the id list enters a
        // chain at its first version.
        added->next_id = last->next_id;
        last->next_version = added;
        *previous = last;
        return added;
    }
    // The id is new. The loop above ended with last_id at the final id of the list, whose versions
    // must all learn of the new record.
    T* added = AllocRecord<T>();
    if (added == nullptr) return nullptr;
    // Every version of an id carries the link to the next id.
    for (T* version = last_id; version != nullptr; version = version->next_version) version->next_id = added;
    return added;
}

// Drops `added`, the last version of its chain, and returns its predecessor to the end of the chain.
template <typename T>
void DropLastVersion(T* added, T* previous) {
    // The chain has to be cut before the record is freed. Only this one link leads to it:
    // AddVersion gives a predecessor only to a record appended to an existing chain, and next_id
    // links point at first versions.
    previous->next_version = nullptr;
    cpu_aligned_free(added);
}

// Finds the version of an id in force for a picture: the last one whose tag is not above
// decode_index. With tags 0, 5 and 9, index 7 selects the version tagged 5. The first version is
// returned even if its own tag is higher. The result may have valid at 0, which callers have to
// check.
template <typename T, typename IdOf>
T* FindVersion(T* list, uint32_t id, uint32_t decode_index, IdOf id_of) {
    for (T* record = list; record != nullptr; record = record->next_id) {
        if (id_of(record) != id) continue;
        // A head that was never filled can match an id by its leftover field value alone, so an
        // invalid head without successors counts as no set at all.
        if (record == list && !record->valid && record->next_version == nullptr) return nullptr;
        while (record->next_version != nullptr && record->next_version->version_tag <= decode_index) {
            record = record->next_version;
        }
        return record;
    }
    return nullptr;
}

// Zeroes the bytes from offset first up to, but not including, end. The callers name the range by
// two fields, so the order of the members in the record matters: links and the version tag must
// stay outside it.
template <typename T>
void ClearFields(T* record, size_t first, size_t end) {
    std::memset(reinterpret_cast<uint8_t*>(record) + first, 0, end - first);
}

// Compares raw bytes, including any padding between the fields. That works because ClearFields
// zeroed the same range in both records before they were filled.
template <typename T>
bool SameContent(const T* a, const T* b, size_t first, size_t end) {
    return std::memcmp(reinterpret_cast<const uint8_t*>(a) + first, reinterpret_cast<const uint8_t*>(b) + first,
                       end - first) == 0;
}

uint32_t SpsId(const AvcuSeqParamSet* sps) { return sps->seq_parameter_set_id; }
uint32_t PpsId(const AvcuPicParamSet* pps) { return pps->pic_parameter_set_id; }

// Needs the sequence set already bound, for its chroma format and its fall-back lists. Rule B only
// changes what lists 0 and 3 and the two 8x8 lists inherit; the other 4x4 lists copy their
// predecessor in this picture set under either rule.
void ReadPpsScalingLists(AvcuSyntaxReader& reader, AvcuPicParamSet* pps, const AvcuSeqParamSet* sps) {
    // Fall-back rule A without a sequence-level matrix, rule B (the sequence's lists) with one.
    const bool rule_b = sps->seq_scaling_matrix_present_flag != 0;
    for (int i = 0; i < 6; ++i) {
        const uint8_t present = reader.Flag();
        pps->pic_scaling_list_present_flag[i] = present;
        uint8_t* list = pps->ScalingList4x4[i];
        if (present) {
            if (ReadScalingList(reader, list, 16, kZigZag4x4)) std::memcpy(list, Default4x4(i), 16);
        } else if (i == 0 || i == 3) {
            std::memcpy(list, rule_b ? sps->ScalingList4x4[i] : Default4x4(i), 16);
        } else {
            std::memcpy(list, pps->ScalingList4x4[i - 1], 16);
        }
    }
    // Without the 8x8 transform no 8x8 lists are in the stream. With it, 4:4:4 sends six and the
    // other formats two.
    const int lists_8x8 = !pps->transform_8x8_mode_flag ? 0 : (sps->chroma_format_idc == 3 ? 6 : 2);
    uint8_t discarded[64];
    for (int k = 0; k < lists_8x8; ++k) {
        const uint8_t present = reader.Flag();
        if (k < 2) pps->pic_scaling_list_present_flag[6 + k] = present;
        // The picture set keeps only two 8x8 lists. The chroma ones of 4:4:4 are still parsed,
        // into a scratch buffer, so that the reader reaches the field after them.
        uint8_t* list = k < 2 ? pps->ScalingList8x8[k] : discarded;
        if (present) {
            if (ReadScalingList(reader, list, 64, kZigZag8x8)) std::memcpy(list, Default8x8(k), 64);
        } else if (k < 2) {
            std::memcpy(list, rule_b ? sps->ScalingList8x8[k] : Default8x8(k), 64);
        }
    }
    // The 8x8 lists are filled even though none were sent, so that they hold defined weights
    // whichever path was taken.
    if (!pps->transform_8x8_mode_flag) {
        pps->pic_scaling_list_present_flag[6] = pps->pic_scaling_list_present_flag[7] = 0;
        for (int k = 0; k < 2; ++k) std::memcpy(pps->ScalingList8x8[k], rule_b ? sps->ScalingList8x8[k] : Default8x8(k), 64);
    }
}

// 0 or 13; the fields before the refusal are kept.
int32_t ReadPicParamSetFields(AvcuSyntaxReader& reader, AvcuPicParamSet* pps, const AvcuSeqParamSet* sps) {
    pps->entropy_coding_mode_flag = reader.Flag();
    pps->bottom_field_pic_order_in_frame_present_flag = reader.Flag();
    pps->num_slice_groups_minus1 = static_cast<int8_t>(reader.Ue(7));
    // The slice group syntax would follow here and is not parsed, so nothing after this point can
    // be read and the rest of the fields stay 0.
    if (pps->num_slice_groups_minus1 > 0) return kAvcuCodeUnsupported;
    pps->num_ref_idx_l0_default_active_minus1 = static_cast<uint8_t>(reader.Ue(31));
    pps->num_ref_idx_l1_default_active_minus1 = static_cast<uint8_t>(reader.Ue(31));
    pps->weighted_pred_flag = reader.Flag();
    pps->weighted_bipred_idc = static_cast<uint8_t>(reader.U(2));
    // Two bits can also hold 3, which is no prediction mode. Marking the reader bad lets parsing
    // go on and makes the caller refuse the set at the end.
    if (pps->weighted_bipred_idc > 2) reader.bad = true;
    // The lower bound for the initial QP drops by 6 for each extra bit of luma depth: 10-bit video
    // gives an offset of 12 and a range from -38 to 25.
    const int32_t qp_bd_offset = 6 * sps->bit_depth_luma_minus8;
    pps->pic_init_qp_minus26 = static_cast<int8_t>(reader.Se(-(26 + qp_bd_offset), 25));
    pps->pic_init_qs_minus26 = static_cast<int8_t>(reader.Se(-26, 25));
    pps->chroma_qp_index_offset = static_cast<int8_t>(reader.Se(-12, 12));
    pps->deblocking_filter_control_present_flag = reader.Flag();
    pps->constrained_intra_pred_flag = reader.Flag();
    pps->redundant_pic_cnt_present_flag = reader.Flag();
    if (pps->redundant_pic_cnt_present_flag) return kAvcuCodeUnsupported;
    // The fields from here on are an optional tail. Older streams end before it, and the second
    // chroma offset then has to equal the first.
    if (MoreRbspData(reader.bits)) {
        pps->transform_8x8_mode_flag = reader.Flag();
        pps->pic_scaling_matrix_present_flag = reader.Flag();
        if (pps->pic_scaling_matrix_present_flag) ReadPpsScalingLists(reader, pps, sps);
        pps->second_chroma_qp_index_offset = static_cast<int8_t>(reader.Se(-12, 12));
    } else {
        pps->transform_8x8_mode_flag = 0;
        pps->pic_scaling_matrix_present_flag = 0;
        pps->second_chroma_qp_index_offset = pps->chroma_qp_index_offset;
    }
    // Copying the sequence's lists makes the picture set complete in itself: its scaling lists are
    // final whether or not it sent a matrix.
    if (!pps->pic_scaling_matrix_present_flag) {
        std::memcpy(pps->ScalingList4x4, sps->ScalingList4x4, sizeof(pps->ScalingList4x4));
        std::memcpy(pps->ScalingList8x8[0], sps->ScalingList8x8[0], 64);
        std::memcpy(pps->ScalingList8x8[1], sps->ScalingList8x8[1], 64);
    }
    return 0;
}

// A store that was never taken holds no picture, so its decode index must not keep a parameter set
// alive.
bool Taken(const AvcuDecoder* decoder, uint32_t index) { return decoder->picture_stores[index].ever_taken != 0; }

// Decode indices of pictures whose slices may still select parameter sets.
template <typename Visit>
void ForEachPendingPicture(const AvcuDecoder* decoder, Visit visit) {
    for (uint32_t i = 0; i < decoder->picture_store_count; ++i) {
        const AvcuPictureStore* store = &decoder->picture_stores[i];
        if (Taken(decoder, i) && !store->decoded) visit(store);
    }
}

// Tasks past parsing keep the parameter sets their slice header points to: the slice loops,
// reconstruction and deblocking read them without the decoder lock, whatever units came since.
bool CarriesParsedSlice(uint32_t kind) {
    // The range test depends on the order of the task kinds: any kind placed between
    // kAvcuTaskCabacISlice and kAvcuTaskKinds counts as carrying a parsed slice header.
    return kind == kAvcuTaskFinishOutput || kind == kAvcuTaskCompletePicture || kind == kAvcuTaskOutputPicture ||
           (kind >= kAvcuTaskCabacISlice && kind < kAvcuTaskKinds);
}

// Looks through all entries of the task array, and a missing queue or array holds nothing. The
// match is applied only to kinds that carry a parsed slice, since the slice field of other tasks
// says nothing about sets in use.
template <typename Match>
bool HeldBySliceTask(const AvcuDecoder* decoder, Match match) {
    const AvcuTaskQueue* queue = decoder->task_queue;
    if (queue == nullptr || queue->tasks == nullptr) return false;
    for (uint32_t i = 0; i < queue->task_count; ++i) {
        const AvcuTask& task = queue->tasks[i];
        if (CarriesParsedSlice(task.kind) && match(task.slice)) return true;
    }
    return false;
}

// A version is selected by the decode indices from its tag (0 for the first version of an id) up to
// its successor's tag.
template <typename T>
bool SelectedByPending(const AvcuDecoder* decoder, const T* version, bool first_of_id) {
    // With tags 3 and 8, pending pictures 3 to 7 select the older version, and 0 to 7 if it is the
    // first of its id, just as FindVersion would choose. Two versions with the same tag give an
    // empty range, so the older one is not selected. The version must have a successor.
    const uint32_t from = first_of_id ? 0 : version->version_tag;
    const uint32_t to = version->next_version->version_tag;
    bool selected = false;
    ForEachPendingPicture(decoder, [&](const AvcuPictureStore* store) {
        if (store->decode_index >= from && store->decode_index < to) selected = true;
    });
    return selected;
}

// Frees the versions that keep turns down. The last version of each id is never offered to it,
// since later pictures may still select it, so keep can rely on a successor being there. The head
// record stays in any case, because the list is entered through it.
template <typename T, typename Keep>
void SweepVersions(T* list, Keep keep) {
    T* previous_id = nullptr;
    for (T* first = list; first != nullptr;) {
        T* before = nullptr;
        T* version = first;
        while (version != nullptr && version->next_version != nullptr) {
            T* next = version->next_version;
            if (version == list || keep(version, version == first)) {
                before = version;
                version = next;
                continue;
            }
            if (before != nullptr) {
                before->next_version = next;
            } else {
                // The id's first version goes: its successor takes its place in the id list.
                if (previous_id != nullptr) {
                    // Each version of the previous id links to the record being freed, so all of
                    // them are redirected, not just the first. The successor already carries the
                    // link to the id after it.
                    for (T* v = previous_id; v != nullptr; v = v->next_version) v->next_id = next;
                }
                // The successor is now the first of its id, so the next keep call is told so and
                // counts its range from 0.
                first = next;
            }
            cpu_aligned_free(version);
            version = next;
        }
        previous_id = first;
        first = first->next_id;
    }
}

}  // namespace

// These references give other files the tables without a copy and keep the array length in the
// type. The default matrices are in raster order, while the zig-zag tables map scan index to
// raster position.
const uint8_t (&kAvcuDefault4x4Intra)[16] = kIntra4x4.values;
const uint8_t (&kAvcuDefault4x4Inter)[16] = kInter4x4.values;
const uint8_t (&kAvcuDefault8x8Intra)[64] = kIntra8x8.values;
const uint8_t (&kAvcuDefault8x8Inter)[64] = kInter8x8.values;
const uint8_t (&kAvcuZigZag4x4)[16] = kZigZag4x4;
const uint8_t (&kAvcuZigZag8x8)[64] = kZigZag8x8;

// Sets every weight to 16, the neutral value that scales all coefficients alike. The elements are
// single bytes, so sizeof of the whole array is also its number of weights.
void DontUseScalingList(AvcuSeqParamSet* sps) {
    Fill(&sps->ScalingList4x4[0][0], sizeof(sps->ScalingList4x4), 16);
    Fill(&sps->ScalingList8x8[0][0], sizeof(sps->ScalingList8x8), 16);
    std::memset(sps->seq_scaling_list_present_flag, 0, sizeof(sps->seq_scaling_list_present_flag));
}

void DontUseScalingList(AvcuPicParamSet* pps) {
    Fill(&pps->ScalingList4x4[0][0], sizeof(pps->ScalingList4x4), 16);
    Fill(&pps->ScalingList8x8[0][0], sizeof(pps->ScalingList8x8), 16);
    std::memset(pps->pic_scaling_list_present_flag, 0, sizeof(pps->pic_scaling_list_present_flag));
}

bool ReadSeqParamSetFields(AvcuBitReader* bits, AvcuSeqParamSet* sps) {
    AvcuSyntaxReader reader{bits};
    // Whatever the set does not send is 0.
    ClearFields(sps, offsetof(AvcuSeqParamSet, profile_idc), offsetof(AvcuSeqParamSet, valid));
    sps->profile_idc = static_cast<uint8_t>(reader.U(8));
    sps->constraint_set0_flag = reader.Flag();
    sps->constraint_set1_flag = reader.Flag();
    sps->constraint_set2_flag = reader.Flag();
    sps->constraint_set3_flag = reader.Flag();
    sps->constraint_bits = static_cast<uint8_t>(reader.U(4));
    sps->level_idc = static_cast<uint8_t>(reader.U(8));
    sps->seq_parameter_set_id = static_cast<uint8_t>(reader.Ue(kMaxSpsId));
    // The flat lists must be set before the optional matrix is read, as they are what remains when
    // the profile or the set brings none. Picture sets without a matrix copy them from here.
    DontUseScalingList(sps);
    if (HasChromaFields(sps->profile_idc)) {
        sps->chroma_format_idc = static_cast<uint8_t>(reader.Ue(3));
        if (sps->chroma_format_idc == 3) sps->separate_colour_plane_flag = reader.Flag();
        sps->bit_depth_luma_minus8 = static_cast<uint8_t>(reader.Ue(6));
        sps->bit_depth_chroma_minus8 = static_cast<uint8_t>(reader.Ue(6));
        sps->qpprime_y_zero_transform_bypass_flag = reader.Flag();
        sps->seq_scaling_matrix_present_flag = reader.Flag();
        if (sps->seq_scaling_matrix_present_flag) ReadSpsScalingLists(reader, sps);
    } else {
        // The other profiles send no chroma format and are 4:2:0. Their bit depths stay at the
        // cleared 0, which means 8 bits.
        sps->chroma_format_idc = 1;
    }
    sps->log2_max_frame_num = static_cast<uint8_t>(reader.Ue(12) + 4);
    sps->pic_order_cnt_type = static_cast<uint8_t>(reader.Ue(2));
    if (sps->pic_order_cnt_type == 0) {
        sps->log2_max_pic_order_cnt_lsb_minus4 = static_cast<uint8_t>(reader.Ue(12));
    } else if (sps->pic_order_cnt_type == 1) {
        sps->delta_pic_order_always_zero_flag = reader.Flag();
        sps->offset_for_non_ref_pic = reader.Se(-INT32_MAX, INT32_MAX);
        sps->offset_for_top_to_bottom_field = reader.Se(-INT32_MAX, INT32_MAX);
        sps->num_ref_frames_in_pic_order_cnt_cycle = static_cast<uint8_t>(reader.Ue(255));
        // Checking for the end of the data stops a truncated set at once instead of running
        // through up to 255 further reads.
        for (int i = 0; i < sps->num_ref_frames_in_pic_order_cnt_cycle && !bits->end_of_data; ++i) {
            sps->offset_for_ref_frame[i] = reader.Se(-INT32_MAX, INT32_MAX);
        }
    }
    sps->max_num_ref_frames = static_cast<uint8_t>(reader.Ue(16));
    sps->gaps_in_frame_num_value_allowed_flag = reader.Flag();
    sps->pic_width_in_mbs_minus1 = reader.Ue(kMaxMbsPerDimension - 1);
    sps->pic_height_in_map_units_minus1 = reader.Ue(kMaxMbsPerDimension - 1);
    sps->frame_mbs_only_flag = reader.Flag();
    // The flag is in the stream only when field coding is allowed, so reading it unconditionally
    // would shift every later field by one bit.
    sps->mb_adaptive_frame_field_flag = sps->frame_mbs_only_flag ? 0 : reader.Flag();
    sps->direct_8x8_inference_flag = reader.Flag();
    sps->frame_cropping_flag = reader.Flag();
    if (sps->frame_cropping_flag) {
        sps->frame_crop_left_offset = reader.Ue(0xFFFFu);
        sps->frame_crop_right_offset = reader.Ue(0xFFFFu);
        sps->frame_crop_top_offset = reader.Ue(0xFFFFu);
        sps->frame_crop_bottom_offset = reader.Ue(0xFFFFu);
    }
    // What holds without VUI, and the HRD lengths' defaults.
    sps->hrd.initial_cpb_removal_delay_length_minus1 = 23;
    sps->hrd.cpb_removal_delay_length_minus1 = 23;
    sps->hrd.dpb_output_delay_length_minus1 = 23;
    sps->hrd.time_offset_length = 24;
    sps->vui_parameters_present_flag = reader.Flag();
    if (sps->vui_parameters_present_flag) ReadVuiParameters(reader, sps);

    sps->MaxFrameNum = 1 << sps->log2_max_frame_num;
    // The value is computed for every order count type. For types 1 and 2 the exponent field is
    // still 0, which gives 16.
    sps->MaxPicOrderCntLsb = 1 << (sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
    sps->PicWidthInMbs = static_cast<int32_t>(sps->pic_width_in_mbs_minus1 + 1);
    // With field coding a map unit covers two macroblock rows of the frame: 34 units give 68 rows,
    // or 1088 lines.
    sps->FrameHeightInMbs = (2 - (sps->frame_mbs_only_flag ? 1u : 0u)) * (sps->pic_height_in_map_units_minus1 + 1);
    // The bound on the coded height was applied before this doubling, so the frame height needs
    // its own test: 4095 units would otherwise give 8190 rows.
    if (sps->FrameHeightInMbs > kMaxMbsPerDimension || !CroppingFits(sps)) reader.bad = true;
    return reader.Ok();
}

AvcuSeqParamSet* FindSeqParamSet(AvcuSeqParamSet* list, uint32_t id, uint32_t decode_index) {
    return FindVersion(list, id, decode_index, SpsId);
}

AvcuPicParamSet* FindPicParamSet(AvcuPicParamSet* list, uint32_t id, uint32_t decode_index) {
    return FindVersion(list, id, decode_index, PpsId);
}

int32_t ParseSeqParamSet(const AvcuNalUnit* nal, AvcuPictureStore* picture, AvcuSeqParamSet* sps_list) {
    AvcuBitReader bits;
    InitBitReader(reinterpret_cast<const uint32_t*>(nal->payload), nal->payload_size, &bits);
    // The id decides where the set goes; it follows the 24 bits of profile, flags and level.
    AvcuBitReader peek = bits;
    // Reading from a copy leaves the real reader at the start, so that ReadSeqParamSetFields can
    // parse the whole set, id included, into the record chosen here.
    ReadBits(&peek, 24);
    const uint32_t id = ReadUnsignedExpGolomb(&peek);
    if (peek.end_of_data || id > kMaxSpsId) return kAvcuCodeParameterSetData;

    AvcuSeqParamSet* previous = nullptr;
    AvcuSeqParamSet* sps = AddVersion(sps_list, id, SpsId, &previous);
    if (sps == nullptr) return kAvcuCodeAllocation;
    // The set applies from the current picture on. Pictures with a lower decode index go on
    // finding the version before it.
    sps->version_tag = picture->decode_index;
    sps->valid = 1;
    const bool ok = ReadSeqParamSetFields(&bits, sps);
    if (previous != nullptr && previous->valid &&
        SameContent(sps, previous, offsetof(AvcuSeqParamSet, profile_idc), offsetof(AvcuSeqParamSet, valid))) {
        DropLastVersion(sps, previous);
        // The new record has just been freed, so the picture must point to the older one, whose
        // content is the same.
        picture->active_sps = previous;
        return 0;
    }
    if (!ok) {
        // Kept in its chain, so that slices of this id are refused rather than decoded with an
        // older set.
        sps->valid = 0;
        return kAvcuCodeParameterSetData;
    }
    picture->active_sps = sps;
    return 0;
}

int32_t ParsePicParamSet(const AvcuNalUnit* nal, AvcuPictureStore* picture, AvcuSeqParamSet* sps_list,
                         AvcuPicParamSet* pps_list) {
    AvcuBitReader bits;
    InitBitReader(reinterpret_cast<const uint32_t*>(nal->payload), nal->payload_size, &bits);
    AvcuSyntaxReader reader{&bits};
    // The id is read first because it chooses the record. ClearFields then zeroes the id field
    // again, which is why the id is stored only after it.
    const uint32_t id = ReadUnsignedExpGolomb(&bits);
    if (bits.end_of_data || id > kMaxPpsId) return kAvcuCodeParameterSetData;

    AvcuPicParamSet* previous = nullptr;
    AvcuPicParamSet* pps = AddVersion(pps_list, id, PpsId, &previous);
    if (pps == nullptr) return kAvcuCodeAllocation;
    pps->version_tag = picture->decode_index;
    ClearFields(pps, offsetof(AvcuPicParamSet, pic_parameter_set_id), offsetof(AvcuPicParamSet, valid));
    // A reused head record may still point to the sequence set of an earlier, refused picture set.
    pps->sps = nullptr;
    pps->valid = 1;
    pps->pic_parameter_set_id = static_cast<uint8_t>(id);
    pps->seq_parameter_set_id = static_cast<uint8_t>(reader.Ue(kMaxSpsId));
    // The picture set is bound here to the sequence version in force for the current picture, and
    // it keeps that pointer when a newer sequence set of the same id arrives.
    AvcuSeqParamSet* sps = FindSeqParamSet(sps_list, pps->seq_parameter_set_id, pps->version_tag);
    // The sequence set is needed to parse on, as it gives the QP range and the number of scaling
    // lists. The record stays in its chain with a null sps, so a lookup meets it rather than an
    // older version.
    if (sps == nullptr || !sps->valid || reader.bad) {
        pps->sps = nullptr;
        return kAvcuCodeNoSps;
    }
    pps->sps = sps;
    int32_t result = ReadPicParamSetFields(reader, pps, sps);
    if (result == 0 && !reader.Ok()) result = kAvcuCodeParameterSetData;
    // A repeat is dropped only when it is bound to the same sequence set: a changed SPS of the same
    // id must reach the slices even when the PPS itself is sent unchanged.
    if (result == 0 && previous != nullptr && previous->valid && previous->sps == pps->sps &&
        SameContent(pps, previous, offsetof(AvcuPicParamSet, pic_parameter_set_id), offsetof(AvcuPicParamSet, valid))) {
        DropLastVersion(pps, previous);
        return 0;
    }
    // Only malformed data clears valid. After an unsupported feature the record stays valid with
    // the fields read so far, and the returned code is what reports the refusal.
    if (result == kAvcuCodeParameterSetData) pps->valid = 0;
    return result;
}

void ReleaseUnusedParameterSets(AvcuDecoder* decoder) {
    // Picture sets are swept first: each one freed drops its pointer to a sequence set, so the
    // second sweep can free that set in the same call.
    SweepVersions(decoder->pps_list, [decoder](const AvcuPicParamSet* version, bool first_of_id) {
        if (SelectedByPending(decoder, version, first_of_id)) return true;
        return HeldBySliceTask(decoder, [version](const AvcuSliceHeader& slice) { return slice.pps == version; });
    });
    SweepVersions(decoder->sps_list, [decoder](const AvcuSeqParamSet* version, bool first_of_id) {
        if (SelectedByPending(decoder, version, first_of_id)) return true;
        if (HeldBySliceTask(decoder, [version](const AvcuSliceHeader& slice) { return slice.sps == version; })) {
            return true;
        }
        // Every remaining version of every picture set id counts, not just the newest, because
        // slices reach the sequence set through this pointer. Freeing it here would leave the
        // pointer dangling.
        for (const AvcuPicParamSet* id = decoder->pps_list; id != nullptr; id = id->next_id) {
            for (const AvcuPicParamSet* pps = id; pps != nullptr; pps = pps->next_version) {
                if (pps->sps == version) return true;
            }
        }
        bool active = false;
        // A pending picture may have recorded the set as active although its decode index no
        // longer selects it, for instance when another version with the same tag followed.
        ForEachPendingPicture(decoder, [&](const AvcuPictureStore* store) {
            if (store->active_sps == version) active = true;
        });
        return active;
    });
}

uint32_t ReadStreamSps(const uint8_t* data, uint32_t size, AvcuSeqParamSet* sps) {
    // A private scanner state: no end of stream and no whole-unit buffers, so the unit must be
    // followed by another start code.
    AvcuDecoder* state = AllocRecord<AvcuDecoder>();
    uint8_t* payload = static_cast<uint8_t*>(cpu_aligned_alloc(kAvcuNalPayloadBytes, 16));
    if (state == nullptr || payload == nullptr) {
        cpu_aligned_free(state);
        cpu_aligned_free(payload);
        return AVCU_ERR_RESOURCES;
    }
    state->input = data;
    state->input_left = size;
    // The capacity stays 0, which the scanner takes as a buffer of fixed size. It therefore never
    // swaps the payload for a larger one, and the local pointer is still the right one to free
    // below.
    AvcuNalUnit nal{};
    nal.payload = payload;
    uint32_t result = AVCU_ERR_NO_SPS;
    // The scanner stops at the first unit it copies, so the sequence set must come before any
    // slice, SEI message or picture set. An access unit delimiter in front is passed over. The
    // zeroed previous unit type also keeps the header parser from acquiring a picture store on
    // this private state.
    if (ExtractNalUnit(state, &nal) == kAvcuNalReady && nal.nal_unit_type == 7) {
        AvcuBitReader bits;
        InitBitReader(reinterpret_cast<const uint32_t*>(nal.payload), nal.payload_size, &bits);
        // The fields are written straight into the caller's record, so a refused set leaves it
        // partly filled, and valid is set only on success.
        if (ReadSeqParamSetFields(&bits, sps)) {
            sps->valid = 1;
            result = 0;
        }
    }
    cpu_aligned_free(payload);
    cpu_aligned_free(state);
    return result;
}
