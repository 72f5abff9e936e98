#include "macroblock/slice_loops.h"

#include <cstring>

#include "api/decoder_context.h"
#include "cabac/mb_type_elements.h"
#include "macroblock/macroblock.h"
#include "macroblock/neighbours.h"
#include "macroblock/slice_context.h"
#include "syntax/parameter_sets.h"

// Indexed by a clipped qPI of 0 to 51. Up to 29 the entry equals its index; from there chroma QP
// grows more slowly, so 30 gives 29 and 51 gives 39.
const uint8_t ChromaQpTable[52] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
    26, 27, 28, 29, 29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39,
};

int8_t ChromaQp(int32_t QPY, int32_t qp_index_offset, int32_t QpBdOffsetC) {
    int32_t qpi = QPY + qp_index_offset;
    // The upper clip keeps the index inside the 52 entries; the lower one may leave a negative
    // value, which bypasses the table below. With QPY 40 and offset -2, qPI is 38 and the result
    // 35; with QPY 2, offset -6 and QpBdOffsetC 0, it is clipped from -4 to 0.
    qpi = qpi < -QpBdOffsetC ? -QpBdOffsetC : (qpi > 51 ? 51 : qpi);
    return static_cast<int8_t>(qpi < 0 ? qpi : ChromaQpTable[qpi]);
}

namespace {

// The mb_type values SetSkipped stores, one per slice type.
enum : uint32_t {
    kPSkip = 147,
    kBSkip = 227,
};

// What every loop keeps for the duration of a slice; nothing of it is allocated.
struct SliceState {
    uint32_t first;
    // Exclusive bound of the address loops. StartSlice lowers it to the number of allocated
    // records when that is smaller.
    uint32_t end;  // PicSizeInMbs
    // Luma QP with QpBdOffsetY added. The macroblock decoders update it through a pointer, and
    // SetSkipped derives a skipped macroblock's QP from it.
    int8_t qp_prime_y;
    int8_t last_mb_qp_delta;
    AvcuMbParams params;
    // The residual tables hold a pointer to this array, so the state must live as long as they are
    // in use.
    alignas(16) int16_t level_scale[kAvcuLevelScaleEntries];
};

void StartSlice(AvcuSliceHeader* slice, const AvcuPictureStore* picture, bool inter, SliceState* state) {
    ReleaseResiduals(slice);  // a slice parsed again starts with no blocks
    // Going through uint16_t keeps the low 16 bits without sign extension: a stored -1 would
    // become address 65535, not a huge 32-bit one.
    state->first = static_cast<uint32_t>(static_cast<uint16_t>(slice->first_mb_addr));
    state->end = picture->mb_count < picture->allocated_mbs ? picture->mb_count : picture->allocated_mbs;
    // SliceQPY 26 gives 26 for 8-bit luma (offset 0) and 38 for 10-bit luma (offset 12).
    state->qp_prime_y = static_cast<int8_t>(slice->SliceQPY + slice->QpBdOffsetY);
    state->last_mb_qp_delta = 0;
    AvcuMbParams& params = state->params;
    // The intra loops pass inter as false, so their direct inference flag and reference counts
    // stay at this zero.
    std::memset(&params, 0, sizeof(params));
    params.transform_8x8_mode_flag = slice->pps->transform_8x8_mode_flag;
    params.constrained_intra_pred_flag = slice->pps->constrained_intra_pred_flag;
    params.chroma_format_idc = slice->sps->chroma_format_idc;
    params.QpBdOffsetY = slice->QpBdOffsetY;
    params.QpBdOffsetC = slice->QpBdOffsetC;
    params.chroma_qp_index_offset = slice->pps->chroma_qp_index_offset;
    params.second_chroma_qp_index_offset = slice->pps->second_chroma_qp_index_offset;
    params.MbaffFrameFlag = slice->MbaffFrameFlag;
    if (inter) {
        params.direct_8x8_inference_flag = slice->sps->direct_8x8_inference_flag;
        params.num_ref_idx_l0_active_minus1 = slice->num_ref_idx_l0_active_minus1;
        params.num_ref_idx_l1_active_minus1 = slice->num_ref_idx_l1_active_minus1;
    }
    // Built once here because the scaling lists come from the slice's picture parameter set, which
    // is the same for the whole slice.
    BuildLevelScale(slice->pps, state->level_scale);
}

// CABAC slice data starts at a byte boundary: the cabac_alignment_one_bit bits are dropped,
// whatever their values.
void StartEngine(AvcuBitReader* bits, AvcuCabacEngine* engine) {
    while (!BitReaderAligned(bits)) ReadBit(bits);
    InitCabacDecodingEngine(bits, engine);
}

void StartCabacTables(const AvcuSliceHeader* slice, SliceState* state, AvcuCabacResidualTables* tables,
                      AvcuSliceContext* context) {
    // Set before the table selection, which receives the same tables. The context then borrows
    // pointers to both state and tables, so the three must share the lifetime of the caller's
    // frame.
    tables->level_scale = state->level_scale;
    SelectCabacResidualTables(slice->field_pic_flag != 0, &context->engine.contexts, tables);
    context->params = &state->params;
    context->tables = tables;
    context->kernels = slice->kernels;
}

// Stores the count and passes the result through, so that an exit from a loop is a single return.
// Callers give a - first when macroblock a failed and one more when it was complete: with first
// 100 and a failure at 105, the count is 5.
int32_t Finish(AvcuSliceHeader* slice, uint32_t parsed, int32_t result) {
    slice->mb_count = static_cast<uint16_t>(parsed);
    return result;
}

// After an end_of_slice_flag of 1 only the end of the arithmetic code, the rbsp_trailing_bits and
// cabac_zero_words may follow. Encoders flush a few bits more than the decoder reads, so the byte
// being read and the two after it may hold anything; a non-zero byte beyond them means the flag was
// a damaged bin and the rest of the slice would silently stay undecoded.
bool OnlyTrailingDataLeft(AvcuBitReader copy) {
    // The reader is taken by value, so these trial reads do not move the caller's position.
    if (copy.end_of_data) return false;
    while (!BitReaderAligned(&copy)) ReadBit(&copy);
    // Whole bytes of the current 32-bit window already consumed, as bit_pos falls from 31: a
    // bit_pos of 15 gives 2. They are taken off bytes_left, and the subtraction stops at 0 instead
    // of wrapping.
    const uint32_t used = static_cast<uint32_t>(31 - copy.bit_pos) / 8;
    uint32_t left = copy.bytes_left > used ? copy.bytes_left - used : 0;
    for (uint32_t index = 0; left > 0; ++index, --left) {
        // Aligning has dropped the rest of the current byte, so indexes 0 and 1 are the two bytes
        // after it. The bytes 5A 11 00 00 pass; 5A 11 01 fails at index 2.
        if (ReadBits(&copy, 8) != 0 && index >= 2) return false;
    }
    return true;
}

// Hands each macroblock row the slice parsed whole, and goes on past, to the slice's row hook.
class RowHookCaller {
public:
    // MBAFF addresses run through macroblock pairs, so address + 1 does not mark the end of a row
    // there and the hook is dropped. next_ is the address just past the row holding first: with
    // width 120 and first 130 it is 240, so a slice starting in mid-row reports at the end of that
    // row.
    RowHookCaller(const AvcuSliceHeader* slice, uint32_t first)
        : hook_(slice->MbaffFrameFlag ? nullptr : slice->row_hook),
          width_(static_cast<uint32_t>(slice->sps->PicWidthInMbs)),
          next_(width_ != 0 ? (first / width_ + 1) * width_ : 0) {
        if (width_ == 0) hook_ = nullptr;
    }
    // After macroblock `address` and its end_of_slice_flag: 0, or the hook's result.
    int32_t After(uint32_t address) {
        if (hook_ == nullptr || address + 1 != next_) return 0;
        // Moved on before the call, so the next report is due one row later whatever the hook
        // returns.
        next_ += width_;
        return hook_->rows_parsed(hook_, address + 1);
    }

private:
    AvcuRowHook* hook_;
    // Must stay declared before next_, whose initialiser reads it: members are initialised in
    // declaration order.
    uint32_t width_;
    uint32_t next_;
};

// The end of a CABAC slice: its macroblock count, and whether its data was used up.
int32_t FinishCabacSlice(AvcuSliceHeader* slice, uint32_t parsed, const AvcuBitReader* bits) {
    // The count is kept in both cases; leftover data changes just the result, so the macroblocks
    // parsed so far remain known to the caller.
    return Finish(slice, parsed, OnlyTrailingDataLeft(*bits) ? int32_t{kAvcuResultNextStep} : int32_t{kAvcuCodeSliceRanOn});
}

// Used as a table index: 1 for 4:2:2, 0 for any other format, monochrome included.
bool Chroma422(const AvcuSliceHeader* slice) { return slice->sps->chroma_format_idc == 2; }

// What a CABAC macroblock decoder finds cleared (and a skipped macroblock keeps).
void ClearForCabac(AvcuMacroblock* mb, bool inter) {
    mb->slice_first = 0;
    mb->transform_size_8x8_flag = 0;
    mb->coded_mask_luma = 0;
    mb->coded_flags_dc = 0;
    mb->coded_mask_chroma_ac = 0;
    if (!inter) return;
    std::memset(mb->pred_flag_l0, 0, sizeof(mb->pred_flag_l0));
    std::memset(mb->pred_flag_l1, 0, sizeof(mb->pred_flag_l1));
    std::memset(mb->mv_l0, 0, sizeof(mb->mv_l0));
    std::memset(mb->mv_l1, 0, sizeof(mb->mv_l1));
}

// A skipped macroblock: no residual, reference index 0, the QP of its predecessor (QPY,PRED).
void SetSkipped(bool b_slice, const SliceState& state, AvcuMacroblock* mb) {
    mb->mb_type = b_slice ? kBSkip : kPSkip;
    std::memset(mb->ref_idx_l0, 0, sizeof(mb->ref_idx_l0));
    std::memset(mb->mvd_l0, 0, sizeof(mb->mvd_l0));
    // In a P slice the list 1 fields keep their old contents; ReferencesPresent likewise looks at
    // list 1 for B slices only.
    if (b_slice) {
        std::memset(mb->ref_idx_l1, 0, sizeof(mb->ref_idx_l1));
        std::memset(mb->mvd_l1, 0, sizeof(mb->mvd_l1));
    }
    mb->CodedBlockPatternLuma = 0;
    mb->CodedBlockPatternChroma = 0;
    const AvcuMbParams& params = state.params;
    const int32_t offset = params.QpBdOffsetY;
    // The QP derivation with a delta of 0. Adding offset + 52 keeps the dividend positive, and the
    // modulo takes it off again: with offset 12 and QP'Y 38, 102 % 64 is 38, and QPY is 26.
    const int32_t qpy = (state.qp_prime_y + offset + 52) % (offset + 52) - offset;
    mb->QPY = static_cast<int8_t>(qpy);
    mb->QPc_cb = ChromaQp(qpy, params.chroma_qp_index_offset, params.QpBdOffsetC);
    mb->QPc_cr = ChromaQp(qpy, params.second_chroma_qp_index_offset, params.QpBdOffsetC);
}

// Lists may hold fewer pictures than num_ref_idx_lX_active_minus1 + 1; an index naming a missing
// entry cannot be predicted from.
bool ReferencesPresent(const AvcuSliceHeader* slice, const AvcuMacroblock* mb, bool b_slice) {
    for (int list = 0; list < (b_slice ? 2 : 1); ++list) {
        const int8_t* ref_idx = list ? mb->ref_idx_l1 : mb->ref_idx_l0;
        AvcuPictureStore* const* entries = list ? slice->RefPicList1 : slice->RefPicList0;
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            const int ref = ref_idx[quadrant];
            // A negative index means the quadrant does not use this list, and it passes. The range
            // test must come before the lookup, or a large index would read past the list.
            if (ref >= 0 && (ref >= kAvcuRefListEntries || entries[ref] == nullptr)) return false;
        }
    }
    return true;
}

// The P and B loops share one body; the macroblock decoder call differs.
template <typename CallDecoder>
int32_t DecodeInterSlice(bool b_slice, AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture,
                         const CallDecoder& call_decoder) {
    // These two refusals come before StartSlice, so the slice's count and residual blocks are left
    // untouched.
    if (slice->MbaffFrameFlag) return kAvcuCodeUnsupported;
    if (slice->cabac_init_idc > 2) return kAvcuCodeSliceHeaderValue;
    SliceState state;
    StartSlice(slice, picture, true, &state);
    slice->mb_count = 0;
    // mb_count is already 0 here, so a slice starting outside the picture reports no macroblocks
    // and touches no record.
    if (state.first >= state.end) return kAvcuCodeSliceRanOn;
    AvcuSliceContext context;
    AvcuCabacResidualTables tables;
    StartEngine(bits, &context.engine);
    if (b_slice) {
        InitCabacContextsB(slice->SliceQPY, &context.engine.contexts, slice->cabac_init_idc);
    } else {
        InitCabacContextsP(slice->SliceQPY, &context.engine.contexts, slice->cabac_init_idc);
    }
    StartCabacTables(slice, &state, &tables, &context);
    RowHookCaller rows(slice, state.first);
    AvcuMacroblock* mb = slice->first_mb;
    for (uint32_t a = state.first; a < state.end; ++a, ++mb) {
        // Claiming comes before any write to the record, so a macroblock already taken is left as
        // it was.
        if (!ClaimMacroblock(picture, a, slice->claim_tag)) return Finish(slice, a - state.first, kAvcuCodeSliceOverlap);
        ClearForCabac(mb, true);
        // Needed before the skip flag, whose CABAC context depends on the left and upper
        // neighbours.
        SetMacroblockNeighbours(slice, a, mb);
        if (DecodeMbSkipFlagCabac(&context, mb)) {
            SetSkipped(b_slice, state, mb);
            mb->residual = nullptr;
            // The context of the next mb_qp_delta depends on the previous macroblock's delta, and
            // a skipped one counts as 0.
            state.last_mb_qp_delta = 0;
        } else {
            if (!AttachResidual(slice, mb)) return Finish(slice, a - state.first, kAvcuCodeAllocation);
            const int32_t result = call_decoder(&context, &state, mb);
            // Notes which tool was refused for an inter macroblock whose mb_type has both low bits
            // set; the slice still ends with the unsupported result just below.
            if (result == kAvcuCodeUnsupported && !IsIntraMacroblock(mb) && (mb->mb_type & 3u) == 3u) {
                slice->refused_tools |= AVCU_TOOL_INTER_8X8;
            }
            if (result != 0) return Finish(slice, a - state.first, result);
            // Must follow the decoder, since the coded block pattern it stored decides whether the
            // block is kept or passed on to the next macroblock.
            SettleResidual(slice, mb);
            const bool intra = IsIntraMacroblock(mb);
            if (!intra && !ReferencesPresent(slice, mb, b_slice)) return Finish(slice, a - state.first, kAvcuCodeNoReference);
        }
        // Read after skipped macroblocks too, as a slice may end with one.
        if (DecodeTerminateCabac(&context.engine, bits)) return FinishCabacSlice(slice, a - state.first + 1, bits);
        if (const int32_t hooked = rows.After(a); hooked != 0) return Finish(slice, a - state.first + 1, hooked);
    }
    // The picture ran out before an end flag was seen; the macroblocks up to its end still count.
    return Finish(slice, state.end - state.first, kAvcuCodeSliceRanOn);
}

}  // namespace

int32_t DecodeSliceDataCavlcWith(const AvcuMacroblockDecoders* decoders, AvcuBitReader* bits, AvcuSliceHeader* slice,
                                 AvcuPictureStore* picture) {
    const bool mbaff = slice->MbaffFrameFlag != 0;
    const AvcuCavlcMacroblockDecoder decode = decoders->cavlc[mbaff][Chroma422(slice)];
    // Checked before StartSlice, so an unsupported format leaves the slice as it was.
    if (decode == nullptr) return kAvcuCodeNoMacroblockDecoder;
    SliceState state;
    StartSlice(slice, picture, false, &state);
    slice->mb_count = 0;
    if (state.first >= state.end) return kAvcuCodeSliceRanOn;
    AvcuResidualTables tables;
    tables.level_scale = state.level_scale;
    SelectResidualTables(slice->field_pic_flag != 0, &tables);
    AvcuCavlcScaleCache scale_cache;
    // The cache is not initialised otherwise; a null level_scale marks an entry as not yet filled,
    // so its other fields carry no meaning.
    for (auto& order : scale_cache.luma_8x8) order.level_scale = nullptr;
    for (auto& component : scale_cache.chroma_ac) {
        for (auto& order : component) order.level_scale = nullptr;
    }
    AvcuCavlcContext context{bits, &state.params, &tables, slice->kernels, &scale_cache};
    RowHookCaller rows(slice, state.first);
    uint8_t field_flag = 0;
    AvcuMacroblock* mb = slice->first_mb;
    for (uint32_t a = state.first; a < state.end; ++a, ++mb) {
        if (!ClaimMacroblock(picture, a, slice->claim_tag)) return Finish(slice, a - state.first, kAvcuCodeSliceOverlap);
        mb->slice_first = 0;
        if (!mbaff) {
            SetMacroblockNeighbours(slice, a, mb);
        } else {
            // I slices skip no macroblock, so every top macroblock carries the pair's flag.
            if ((a & 1) == 0) {
                field_flag = static_cast<uint8_t>(ReadBits(bits, 1));
                // The context points at these tables, so reselecting them in place switches the
                // scan for both macroblocks of the pair. The bottom one reuses field_flag without
                // reading a bit.
                SelectResidualTables(field_flag != 0, &tables);
            }
            SetPairNeighboursWithFieldFlag(slice, a, field_flag, mb);
        }
        if (!AttachResidual(slice, mb)) return Finish(slice, a - state.first, kAvcuCodeAllocation);
        const int32_t result = decode(&context, &state.qp_prime_y, &state.last_mb_qp_delta, mb);
        if (result != 0) return Finish(slice, a - state.first, result);
        SettleResidual(slice, mb);
        // CAVLC has no end_of_slice_flag: the slice ends when nothing but the trailing bits is
        // left.
        if (!MoreRbspData(bits)) return Finish(slice, a - state.first + 1, kAvcuResultNextStep);
        if (const int32_t hooked = rows.After(a); hooked != 0) return Finish(slice, a - state.first + 1, hooked);
    }
    return Finish(slice, state.end - state.first, kAvcuCodeSliceRanOn);
}

int32_t DecodeISliceDataCabacWith(const AvcuMacroblockDecoders* decoders, AvcuBitReader* bits, AvcuSliceHeader* slice,
                                  AvcuPictureStore* picture) {
    const bool mbaff = slice->MbaffFrameFlag != 0;
    const AvcuCabacIMacroblockDecoder decode = decoders->cabac_i[mbaff][Chroma422(slice)];
    if (decode == nullptr) return kAvcuCodeNoMacroblockDecoder;
    SliceState state;
    StartSlice(slice, picture, false, &state);
    slice->mb_count = 0;
    if (state.first >= state.end) return kAvcuCodeSliceRanOn;
    AvcuSliceContext context;
    AvcuCabacResidualTables tables;
    StartEngine(bits, &context.engine);
    InitCabacContextsI(slice->SliceQPY, &context.engine.contexts);
    StartCabacTables(slice, &state, &tables, &context);
    RowHookCaller rows(slice, state.first);
    uint8_t field_flag = 0;
    AvcuMacroblock* mb = slice->first_mb;
    for (uint32_t a = state.first; a < state.end; ++a, ++mb) {
        if (!ClaimMacroblock(picture, a, slice->claim_tag)) return Finish(slice, a - state.first, kAvcuCodeSliceOverlap);
        ClearForCabac(mb, false);
        if (!mbaff) {
            SetMacroblockNeighbours(slice, a, mb);
        } else {
            // Two steps, because the field decoding flag is itself coded with a context taken from
            // the neighbouring pairs: these are set first, and the neighbours are adjusted once
            // the flag is known. A bottom macroblock reuses the flag of its top one.
            SetPairNeighbours(slice, a, mb);
            if ((a & 1) == 0) {
                field_flag = static_cast<uint8_t>(DecodeMbFieldDecodingFlagCabac(&context, mb));
                SelectCabacResidualTables(field_flag != 0, &context.engine.contexts, &tables);
            }
            AdjustPairNeighbours(a, field_flag, mb);
        }
        if (!AttachResidual(slice, mb)) return Finish(slice, a - state.first, kAvcuCodeAllocation);
        const int32_t result = decode(&context, &state.qp_prime_y, &state.last_mb_qp_delta, mb);
        if (result != 0) return Finish(slice, a - state.first, result);
        SettleResidual(slice, mb);
        // In an MBAFF frame a slice ends only after a bottom macroblock.
        if ((!mbaff || (a & 1)) && DecodeTerminateCabac(&context.engine, bits)) {
            return FinishCabacSlice(slice, a - state.first + 1, bits);
        }
        if (const int32_t hooked = rows.After(a); hooked != 0) return Finish(slice, a - state.first + 1, hooked);
    }
    return Finish(slice, state.end - state.first, kAvcuCodeSliceRanOn);
}

int32_t DecodePSliceDataCabacWith(const AvcuMacroblockDecoders* decoders, AvcuBitReader* bits, AvcuSliceHeader* slice,
                                  AvcuPictureStore* picture) {
    // There is no MBAFF dimension here, since DecodeInterSlice refuses such slices.
    const AvcuCabacPMacroblockDecoder decode = decoders->cabac_p[Chroma422(slice)];
    if (decode == nullptr) return kAvcuCodeNoMacroblockDecoder;
    return DecodeInterSlice(false, bits, slice, picture, [decode](AvcuSliceContext* context, SliceState* state, AvcuMacroblock* mb) {
        // A reference index is coded only when the list has more than one active entry: a minus1
        // value of 0 passes 0, and 1 or more passes 1.
        return decode(context, &state->qp_prime_y, &state->last_mb_qp_delta,
                      state->params.num_ref_idx_l0_active_minus1 != 0 ? 1 : 0, mb);
    });
}

int32_t DecodeBSliceDataCabacWith(const AvcuMacroblockDecoders* decoders, AvcuBitReader* bits, AvcuSliceHeader* slice,
                                  AvcuPictureStore* picture) {
    const AvcuCabacBMacroblockDecoder decode = decoders->cabac_b[Chroma422(slice)];
    if (decode == nullptr) return kAvcuCodeNoMacroblockDecoder;
    return DecodeInterSlice(true, bits, slice, picture, [decode](AvcuSliceContext* context, SliceState* state, AvcuMacroblock* mb) {
        // Each list has its own presence flag, so one may have coded indices while the other has
        // none.
        return decode(context, &state->qp_prime_y, &state->last_mb_qp_delta,
                      state->params.num_ref_idx_l0_active_minus1 != 0 ? 1 : 0,
                      state->params.num_ref_idx_l1_active_minus1 != 0 ? 1 : 0, mb);
    });
}

// This and the three functions below bind the built-in decoder table; the With forms accept
// another one.
int32_t DecodeSliceDataCavlc(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    return DecodeSliceDataCavlcWith(AvcuBuiltMacroblockDecoders(), bits, slice, picture);
}

int32_t DecodeISliceDataCabac(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    return DecodeISliceDataCabacWith(AvcuBuiltMacroblockDecoders(), bits, slice, picture);
}

int32_t DecodePSliceDataCabac(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    return DecodePSliceDataCabacWith(AvcuBuiltMacroblockDecoders(), bits, slice, picture);
}

int32_t DecodeBSliceDataCabac(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    return DecodeBSliceDataCabacWith(AvcuBuiltMacroblockDecoders(), bits, slice, picture);
}
