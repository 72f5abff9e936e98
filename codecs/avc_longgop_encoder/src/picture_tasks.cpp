// The picture tasks of the work steps: per-macroblock analysis, motion estimation against the
// references of the fixed structure, and slice coding with NAL wrapping, over frames or fields of
// the coded slot.
#include <algorithm>
#include <cstring>

#include "cabac_writers.h"
#include "motion_estimation.h"
#include "picture_tasks.h"
#include "slice_coder.h"

extern "C" int32_t SEIdata_NotWatchStreamSize(uint8_t* destination, const uint8_t* source, int32_t length);

namespace longg {

namespace {
int32_t ChromaRows(const LongGEncInfo* info) { return Is420(info) ? info->height / 2 : info->height; }
}  // namespace

// The three planes of a slot: for a field its first line and doubled strides.
SlicePlanes PlanesOf(const LongGEncInfo* info, int slot, int part) {
    uint16_t* y = SlotSamples(info, slot);
    const size_t luma = static_cast<size_t>(info->width) * info->height;
    const size_t chroma = static_cast<size_t>(info->width / 2) * ChromaRows(info);
    SlicePlanes p{{y, y + luma, y + luma + chroma}, {info->width, info->width / 2, info->width / 2}};
    if (part != kFrame) {
        for (int k = 0; k < 3; ++k) {
            if (part == kBottom) p.plane[k] += p.stride[k];
            p.stride[k] *= 2;
        }
    }
    return p;
}

namespace {

int FindSlotOf(const LongGEncInfo* info, int32_t display) {
    for (int i = 0; i < info->store->slot_count; ++i) {
        if (info->store->display_no[i] == display) return i;
    }
    return -1;
}

int32_t MbRows(const LongGEncInfo* info, int part) { return part == kFrame ? info->seq.mb_height : info->seq.mb_height / 2; }

// The reference of one list: display number and field parity, or display -1.
struct RefChoice {
    int32_t display;
    int parity;
    int index;  // its reference index in the decoder's list
};

// List references of the coded frame or field (display numbers in coded-picture units).
void ReferencesOf(const LongGEncInfo* info, int part, RefChoice* l0, RefChoice* l1) {
    const int32_t n = info->coded_display_no, o = info->idr_display_no;
    const int m = info->gop_m;
    const bool field = part != kFrame;
    const int parity = part == kBottom ? 1 : 0;
    *l0 = {-1, parity, 0};
    *l1 = {-1, parity, 0};
    const uint8_t kind = info->pps_kind[part == kBottom ? 1 : 0];
    if (kind == 0) return;
    if (kind == 1) {
        if (part == kBottom) {
            *l0 = {n, 0, 0};
        } else {
            *l0 = {n - info->anchor_distance, parity, 0};
        }
        return;
    }
    const bool reference = kind == 3;
    if (!field) {
        if (info->short_stream) {
            const int32_t r = reference ? n + 1 : 1;
            *l0 = {r, 0, 0};
            *l1 = {r, 0, 0};
            // With a reference B at frame 1 both lists hold it and the IDR picture, and the decoder
            // swaps list 1: its only active entry is the IDR picture.
            if (!reference && r != o) l1->display = o;
        } else if (n < o) {
            *l0 = {reference ? o : o - 2, 0, 0};
            *l1 = {o, 0, 0};
        } else {
            *l0 = {reference ? n - m + 2 : n - 1, 0, 0};
            *l1 = {reference ? n + (info->incomplete_group ? 1 : 2) : n + 1, 0, 0};
        }
        return;
    }
    if (info->short_stream) {
        *l0 = {2, parity, 0};
        *l1 = {2, parity, 0};
    } else if (!reference) {
        *l0 = {n - 2, parity, 0};
        *l1 = {n + 2, parity, 0};
    } else {
        *l0 = {n < o ? o : n - 2, parity, 0};
        *l1 = {n + (info->incomplete_group ? 2 : 4), parity, 0};
    }
    // A top field whose list-0 reference is the IDR frame (or frame 2 of a short stream) takes its bottom
    // field: list-0 index 1, behind the top field. When list 1 names the same frame, both lists hold
    // that frame alone and the decoder swaps list 1's two fields: its only active entry is the bottom
    // field, which list 1 then takes too.
    if (part == kTop && l0->display == (info->short_stream ? 2 : o)) {
        if (l1->display == l0->display) *l1 = {l0->display, 1, 0};
        *l0 = {l0->display, 1, 1};
    }
    // A short stream's non-reference bottom field: its two lists hold the same fields, list 1 swapped,
    // so its bottom-field reference is list-1 index 1 (list 1 of such a field is coded with two entries).
    if (part == kBottom && info->short_stream && kind == 2) l1->index = 1;
}

// Frame numbers of field references are counted in frames.
int32_t FrameDisplay(const LongGEncInfo* info, int32_t display) { return display >> info->field_shift << info->field_shift; }

const uint16_t* ReferenceLuma(const LongGEncInfo* info, const RefChoice& r, int part, int* slot) {
    *slot = FindSlotOf(info, FrameDisplay(info, r.display));
    if (*slot < 0) return nullptr;
    const uint16_t* y = SlotSamples(info, *slot);
    return part == kFrame ? y : y + (r.parity ? info->width : 0);
}

// Rows [first, first + count) of a band item.
void BandOf(int32_t rows, int32_t threads, int32_t item, int32_t* first, int32_t* count) {
    const int32_t base = rows / threads, extra = rows % threads;
    *count = base + (item < extra ? 1 : 0);
    *first = item * base + std::min(item, extra);
}

void Analyse(LongGEncInfo* info, int part, int32_t item, int32_t threads) {
    if (info->coded_slot < 0) return;
    const SlicePlanes planes = PlanesOf(info, info->coded_slot, part);
    const int32_t w = info->seq.mb_width;
    int32_t first, count;
    BandOf(MbRows(info, part), threads, item, &first, &count);
    MbAnalysis* mbs = info->pictures[info->coded_slot].mbs;
    for (int32_t row = first; row < first + count; ++row) {
        for (int32_t c = 0; c < w; ++c) {
            MbAnalysis* mb = &mbs[row * w + c];
            std::memset(static_cast<void*>(mb), 0, sizeof(MbAnalysis));
            std::memset(mb->ref_idx, -1, sizeof(mb->ref_idx));
            mb->ref_picture[0] = mb->ref_picture[1] = {kNoRefSlot, 0};
            mb->mb_kind = kMbINxN;
            const MeRegion block{planes.plane[0] + static_cast<ptrdiff_t>(16 * row) * planes.stride[0] + 16 * c, planes.stride[0],
                                 16, 0, 16, 0};
            evaluate_mb_partition(&block, mb);
        }
    }
}

void Motion(LongGEncInfo* info, int part, int32_t item, int32_t threads) {
    if (info->coded_slot < 0) return;
    const bool second_of_i = part == kBottom && info->is_i_picture;
    if (info->is_i_picture && !second_of_i) return;
    RefChoice l0, l1;
    ReferencesOf(info, part, &l0, &l1);
    const bool field = part != kFrame;
    const SlicePlanes planes = PlanesOf(info, info->coded_slot, part);
    const int32_t w = info->seq.mb_width;
    int32_t first, count;
    BandOf(MbRows(info, part), threads, item, &first, &count);
    const int d = field ? 32 : 16;
    const ptrdiff_t at = static_cast<ptrdiff_t>(16 * first) * planes.stride[0];
    const MeRegion region{planes.plane[0] + at, info->width, info->height, first * d, count * d, Is420(info) ? 0 : 2};
    MbAnalysis* mbs = info->pictures[info->coded_slot].mbs + first * w;
    int slot0 = -1, slot1 = -1;
    const uint16_t* r0 = ReferenceLuma(info, l0, part, &slot0);
    if (r0 == nullptr) return;
    const RefPicture p0{static_cast<uint8_t>(slot0), static_cast<uint8_t>(l0.parity)};
    if (l1.display < 0) {
        // P bottom fields of P pictures find the top field of their frame second in the default list.
        const int32_t ref_index = part == kBottom && !second_of_i ? 1 : 0;
        int32_t* cost = &info->pictures[info->coded_slot].me_cost_per_thread[item];
        motion_estimation_p_picture(&region, r0 + at, p0, mbs, field ? 1 : 0, ref_index, cost);
        return;
    }
    const uint16_t* r1 = ReferenceLuma(info, l1, part, &slot1);
    if (r1 == nullptr) return;
    const RefPicture p1{static_cast<uint8_t>(slot1), static_cast<uint8_t>(l1.parity)};
    motion_estimation_b_picture(&region, r0 + at, p0, r1 + at, p1, mbs, field ? 1 : 0);
    if (l0.index == 0 && l1.index == 0) return;
    for (MbAnalysis* mb = mbs; mb != mbs + count * w; ++mb) {
        for (int q = 0; q < 4; ++q) {
            if (mb->ref_idx[0][q] == 0) mb->ref_idx[0][q] = static_cast<int8_t>(l0.index);
            if (mb->ref_idx[1][q] == 0) mb->ref_idx[1][q] = static_cast<int8_t>(l1.index);
        }
    }
}

// Rows of slice i of n in a picture of `rows` macroblock rows.
void SliceRows(const LongGEncInfo* info, int part, int32_t i, int32_t n, int32_t* first, int32_t* count) {
    static constexpr int8_t k1088[8][2] = {{0, 8}, {8, 9}, {17, 8}, {25, 9}, {34, 8}, {42, 9}, {51, 8}, {59, 9}};
    static constexpr int8_t k720[8][2] = {{0, 5}, {5, 6}, {11, 5}, {16, 6}, {22, 6}, {28, 5}, {33, 6}, {39, 6}};
    if (n == 1) {
        *first = 0;
        *count = MbRows(info, part);
        return;
    }
    const auto& t = info->height == 720 ? k720 : k1088;
    *first = t[i][0];
    *count = t[i][1];
}

// deblocking_filter_alpha_beta: -7 (no filtering) below the kind's first filtered QP, then offsets
// that move evenly from their first values to their QP 51 values.
void DeblockingControl(const LongGEncInfo* info, uint8_t kind, int32_t qp, LongGSlice* slice) {
    const bool is422 = !Is420(info);
    const bool b = kind >= 2;
    const int32_t start = b ? (is422 ? 26 : 16) : (is422 ? 29 : 19);
    if (qp < start) {
        slice->disable_deblocking = 1;
        slice->filter_offset_a = slice->filter_offset_b = 0;
        return;
    }
    const int32_t a0 = b ? -8 : -10, b0 = -12;
    const int32_t a1 = b ? (is422 ? -4 : 0) : -10, b1 = b ? (is422 ? -8 : -6) : (is422 ? -12 : -10);
    auto step = [&](int32_t from, int32_t to) {
        const int32_t span = 51 - start;
        const int32_t half = (from / 2) + ((to - from) / 2 * (qp - start) + (span / 2)) / std::max(span, 1);
        return static_cast<int8_t>(2 * half);
    };
    slice->disable_deblocking = 0;
    slice->filter_offset_a = step(a0, a1);
    slice->filter_offset_b = step(b0, b1);
}

void CodeSlice(LongGEncInfo* info, int part, int32_t item) {
    if (info->coded_slot < 0) return;
    const int32_t n = info->geometry->slices_per_picture;
    const int32_t i = n - 1 - item;
    const int32_t buffer_index = part == kBottom ? n + i : i;
    LongGSlice* s = &info->slices[i];
    int32_t first_row, rows;
    SliceRows(info, part, i, n, &first_row, &rows);
    const int32_t w = info->seq.mb_width;
    s->first_mb = first_row * w;
    s->mb_count = rows * w;
    s->picture_structure = static_cast<uint8_t>(part == kFrame ? 2 : part - 1);
    const bool second_field = part == kBottom;
    s->slice_type = info->is_i_picture ? (second_field ? 0 : 2) : info->slice_type;
    s->pps_kind = info->pps_kind[second_field ? 1 : 0];
    s->idr_flag = static_cast<uint8_t>(info->idr_flag && !second_field);
    s->second_field_from_first = static_cast<uint8_t>(second_field && info->is_i_picture);
    // The interlaced PPS defaults are two list-0 entries and one list-1 entry: a P field predicted from
    // its own frame's first field, and a non-reference B bottom field, override them (one and two).
    s->num_ref_idx_override = static_cast<uint8_t>(s->second_field_from_first || (second_field && s->slice_type == 1 && s->pps_kind == 2));
    const int32_t poc = info->coded_display_no - info->idr_display_no + (second_field ? 1 : 0);
    s->poc_lsb = static_cast<uint8_t>(poc & 0xFF);
    const int m = info->gop_m;
    // Calls count frames for fields too: the frame numbers follow the same positions.
    const int32_t k = info->input_number - info->idr_input_count;
    s->frame_num = 2 * (k / m) + (k % m == 0 ? 0 : (k % m == 1 ? 1 : 2));
    s->slice_qp = static_cast<int8_t>(info->picture_qp[s->pps_kind]);
    s->picture_qp = s->slice_qp;
    s->seq = &info->seq;
    s->quant = &info->quant[s->pps_kind];
    s->mbs = info->pictures[info->coded_slot].mbs;
    DeblockingControl(info, s->pps_kind, s->slice_qp, s);
    s->residual_luma = reinterpret_cast<int16_t*>(s->scratch[0]);
    s->residual_cb = reinterpret_cast<int16_t*>(s->scratch[1]);
    s->residual_cr = reinterpret_cast<int16_t*>(s->scratch[2]);
    uint8_t* buffer = info->slice_buffers + static_cast<size_t>(buffer_index) * info->slice_buffer_size;
    s->bits = SliceBitBuffer{buffer, buffer, 8, info->slice_buffer_size, 0};

    // References as planes (the interpolation reads whole frames or fields).
    const SlicePlanes planes = PlanesOf(info, info->coded_slot, part);
    RefChoice l0, l1;
    ReferencesOf(info, part, &l0, &l1);
    LongGRefPlanes refs[2];
    const RefChoice* choice[2] = {&l0, &l1};
    for (int list = 0; list < 2; ++list) {
        refs[list] = LongGRefPlanes{{nullptr, nullptr, nullptr}, 0};
        if (choice[list]->display < 0) continue;
        const int slot = FindSlotOf(info, FrameDisplay(info, choice[list]->display));
        if (slot < 0) continue;
        const int ref_part = part == kFrame ? kFrame : (choice[list]->parity ? kBottom : kTop);
        const SlicePlanes r = PlanesOf(info, slot, ref_part);
        refs[list] = LongGRefPlanes{{r.plane[0], r.plane[1], r.plane[2]}, static_cast<uint8_t>(choice[list]->parity)};
    }
    // The searched reference stands at the index the macroblocks carry (P bottom fields of P pictures:
    // index 1, the same frame's top field).
    s->ref_list0[0] = s->ref_list0[1] = &refs[0];
    s->ref_list1[0] = s->ref_list1[1] = &refs[1];
    const SliceRefGeometry geometry{planes.stride[0], planes.stride[1], info->width,
                                    part == kFrame ? info->height : info->height / 2};
    if (s->slice_type == 2) EncodeSliceDataForISliceCabac(&planes, s);
    if (s->slice_type == 0) EncodeSliceDataForPSliceCabac(&planes, &geometry, s);
    if (s->slice_type == 1) EncodeSliceDataForBSliceCabac(&planes, &geometry, s);

    // NAL unit behind the slice data, 16-byte aligned, in the same buffer.
    const int32_t g = s->byte_total;
    const int32_t h = (g + 15) / 16 * 16;
    info->slice_nal_offset[buffer_index] = h;
    info->slice_nal_size[buffer_index] = 0;
    if (s->bits.status != kBitBufferOk) return;
    // Escaping adds at most one byte per two input bytes.
    if (static_cast<int64_t>(h) + 5 + g + g / 2 + 1 > info->slice_buffer_size) {
        s->bits.status = kBitBufferOverflow;
        return;
    }
    uint8_t* nal = buffer + h;
    nal[0] = nal[1] = nal[2] = 0;
    nal[3] = 1;
    nal[4] = s->idr_flag ? 0x65 : (s->pps_kind == 2 ? 0x01 : 0x21);
    info->slice_nal_size[buffer_index] = 5 + SEIdata_NotWatchStreamSize(nal + 5, buffer, g);
}

}  // namespace

bool SliceFailed(const LongGEncInfo* info, int32_t slices) {
    for (int32_t i = 0; i < slices; ++i) {
        if (info->slices[i].bits.status != kBitBufferOk) return true;
    }
    return false;
}

}  // namespace longg

using namespace longg;

extern "C" {

void task_intra_pred_frame(LongGEncInfo* info, int32_t item, int32_t threads) { Analyse(info, kFrame, item, threads); }
void task_intra_pred_top_field(LongGEncInfo* info, int32_t item, int32_t threads) { Analyse(info, kTop, item, threads); }
void task_intra_pred_bottom_field(LongGEncInfo* info, int32_t item, int32_t threads) { Analyse(info, kBottom, item, threads); }
void task_motion_estimation_frame(LongGEncInfo* info, int32_t item, int32_t threads) { Motion(info, kFrame, item, threads); }
void task_motion_estimation_top_field(LongGEncInfo* info, int32_t item, int32_t threads) { Motion(info, kTop, item, threads); }
void task_motion_estimation_bottom_field(LongGEncInfo* info, int32_t item, int32_t threads) {
    Motion(info, kBottom, item, threads);
}
void task_encode_slice_frame(LongGEncInfo* info, int32_t item, int32_t) { CodeSlice(info, kFrame, item); }
void task_encode_slice_top_field(LongGEncInfo* info, int32_t item, int32_t) { CodeSlice(info, kTop, item); }
void task_encode_slice_bottom_field(LongGEncInfo* info, int32_t item, int32_t) { CodeSlice(info, kBottom, item); }

}  // extern "C"
