// Slice header, macroblock loop and macroblock layers. Each macroblock's block in the working
// picture holds its source on entry and its reconstruction afterwards, so that later blocks predict
// from reconstructed samples and the picture can serve as a reference.
#include "slice_coder.h"

#include <algorithm>
#include <cstring>

#include "cabac_writers.h"
#include "inter_prediction.h"
#include "kernels/transform_quant.h"

namespace {

// Codes one slice at a time into the slice's bit buffer: the header bit by bit, then each
// macroblock through the CABAC engine. The macroblock loop fills a macroblock's record with QPs
// and links to neighbours in the same slice, forms its prediction, then writes type and prediction
// syntax before the residual step, whose outcome decides the remaining syntax. Records of earlier
// macroblocks stay in the slice's array and supply contexts and availability to later ones, so
// macroblocks must run in address order. The QP in force passes from one macroblock to the next,
// and can differ from the QP asked for when nothing is coded.
constexpr int32_t kZeroOffsets[64] = {};

// With the 8x8 transform only luma entries 0, 4, 8 and 12 are used, one for each 8x8 block. The
// nine chroma entries are sized for 4:2:2, which has eight AC blocks per component; 4:2:0 fills
// five.
struct ResidualSet {
    ResidualBlock luma[16];
    ResidualBlock chroma[2][9];  // DC, then AC blocks
};

// Lists 0 to 2 are intra Y, Cb, Cr and 3 to 5 the same for inter. The QP must already include the
// bit-depth offset, because a negative one would index outside the tables. QP 28 picks row 4 here,
// and the caller passes 28 / 6 = 4 as the shift part.
AvcuQuantRecord Record4x4(const LongGQuant* q, int32_t list, int32_t qp) {
    return {q->forward4x4[list][QP_MOD_6[qp]], q->inverse4x4[list][QP_MOD_6[qp]]};
}

// Availability bits (0 above, 1 left, 5 above-left, 6 above-right) of the luma block at (x, y) of
// size s, from the macroblock's bits and the coding order inside it.
uint32_t BlockAvailability(uint32_t mb_flags, int32_t x, int32_t y, int32_t s) {
    const bool top = (mb_flags & 1u) != 0, left = (mb_flags & 2u) != 0;
    const bool top_left = (mb_flags & 0x20u) != 0, top_right = (mb_flags & 0x40u) != 0;
    uint32_t f = 0;
    if (y > 0 || top) f |= 1u;
    if (x > 0 || left) f |= 2u;
    // The above-left sample lies inside this macroblock, in the left one, in the upper one or in
    // the diagonal one, depending on which edges the block touches; each term covers one of these
    // cases.
    if ((x > 0 && y > 0) || (x == 0 && y > 0 && left) || (y == 0 && x > 0 && top) || (x == 0 && y == 0 && top_left)) f |= 0x20u;
    bool ar;
    // In the top row the above-right sample belongs to the macroblock above, or to the above-right
    // one for the last block. Lower down it must lie in this macroblock and come earlier in coding
    // order: the 4x4 block at (4, 4) is block 3 and its above-right neighbour is block 4, so it is
    // unavailable, while block 2 at (0, 4) can use block 1.
    if (y == 0)
        ar = x + s < 16 ? top : top_right;
    else
        ar = x + s < 16 && LumaBlockAt(x + s, y - 1) < LumaBlockAt(x, y);
    if (ar) f |= 0x40u;
    return f;
}

// The scan table is indexed by coefficient position and gives the place in scan order, so this
// scatters the levels rather than gathering them. Category 5 is the CABAC block category of an 8x8
// luma block.
void FillRecord8x8(ResidualBlock* r, const int16_t* levels, bool field) {
    const uint8_t* scan = field ? AVCU_FIELD_SCAN8x8_T : AVCU_SNGL_SCAN8x8_T;
    r->category = 5;
    r->max_count = 64;
    r->nonzero = 0;
    std::memset(r->levels, 0, sizeof(r->levels));
    for (int i = 0; i < 64; ++i) {
        r->levels[scan[i]] = levels[i];
        if (levels[i] != 0) ++r->nonzero;
    }
}

// Works like the 8x8 form for 16 levels; category 2 is the CABAC block category of a 4x4 luma
// block.
void FillRecord4x4(ResidualBlock* r, const int16_t* levels, bool field) {
    const uint8_t* scan = field ? AVCU_FIELD_SCAN4x4_T : AVCU_SNGL_SCAN4x4_T;
    r->category = 2;
    r->max_count = 16;
    r->nonzero = 0;
    std::memset(r->levels, 0, sizeof(r->levels));
    for (int i = 0; i < 16; ++i) {
        r->levels[scan[i]] = levels[i];
        if (levels[i] != 0) ++r->nonzero;
    }
}

// Pointers to the macroblock's top left sample in each plane. Strides count 16-bit samples, not
// bytes.
struct MbPlanes {
    uint16_t* y;
    uint16_t* cb;
    uint16_t* cr;
    int32_t stride_y;
    int32_t stride_c;
};

int32_t LumaDepth(const LongGSlice* s) { return 8 + s->seq->bit_depth_luma_minus8; }
int32_t ChromaDepth(const LongGSlice* s) { return 8 + s->seq->bit_depth_chroma_minus8; }
// Each extra bit of depth extends the QP range down by 6. At 10 bits the offset is 12, so QPs from
// -12 to 51 become table indices from 0 to 63.
int32_t LumaOffset(const LongGSlice* s) { return 6 * s->seq->bit_depth_luma_minus8; }
int32_t ChromaOffset(const LongGSlice* s) { return 6 * s->seq->bit_depth_chroma_minus8; }

// Intra NxN luma, block by block so that each block predicts from the ones before it.
uint8_t EncodeResidualIntraNxNLuma(const LongGSlice* slice, MbAnalysis* mb, const MbPlanes& p, ResidualBlock* records) {
    const int32_t stride = p.stride_y;
    alignas(16) uint16_t source[256], prediction[256];
    // The source has to be saved first, since prediction and reconstruction overwrite it in the
    // picture. A row is 16 samples of 2 bytes, hence 32 bytes.
    for (int y = 0; y < 16; ++y) std::memcpy(source + 16 * y, p.y + y * stride, 32);
    const int32_t qp = mb->qp[0] + LumaOffset(slice);
    const bool field = mb->structure != 2;
    const int32_t depth = LumaDepth(slice);
    alignas(16) int32_t coeffs[256];
    alignas(16) int16_t levels[256];
    uint8_t cbp = 0;
    if (mb->transform_8x8) {
        const AvcuQuantRecord q{slice->quant->forward8x8[0][QP_MOD_6[qp]], slice->quant->inverse8x8[0][QP_MOD_6[qp]]};
        for (int b8 = 0; b8 < 4; ++b8) {
            const int32_t x = 8 * (b8 & 1), y = 8 * (b8 >> 1);
            uint16_t* at = p.y + y * stride + x;
            // Predicts straight into the picture, where the neighbouring samples are already
            // reconstructed. The result is then copied out, so that source and prediction share a
            // stride of 16 for the subtraction.
            PredictIntra_8x8_H264_t(mb->intra_modes[4 * b8], depth, BlockAvailability(mb->neighbour_flags, x, y, 8), stride, at);
            for (int r = 0; r < 8; ++r) std::memcpy(prediction + 16 * (y + r) + x, at + r * stride, 16);
            const int32_t zero = avcu_sub_dct_quant_and_dequant_8x8(coeffs, source + 16 * y + x, prediction + 16 * y + x, levels,
                                                                    QP_DIV_6[qp], &q, kZeroOffsets, 16);
            FillRecord8x8(&records[4 * b8], levels, field);
            // If nothing survives quantisation the inverse transform is skipped, and the
            // prediction already in the picture stands as the reconstruction.
            if (!zero && records[4 * b8].nonzero) {
                cbp |= static_cast<uint8_t>(1u << b8);
                avcu_add8x8_idct(at, coeffs, stride, depth);
                // An 8x8 block marks all four of its 4x4 positions, so block 2 sets 0xF00 and
                // later lookups by 4x4 block need not know the transform size.
                mb->nonzero_set |= static_cast<uint16_t>(0xFu << (4 * b8));
            }
        }
        return cbp;
    }
    const AvcuQuantRecord q = Record4x4(slice->quant, 0, qp);
    for (int b = 0; b < 16; ++b) {
        const int32_t x = LumaBlockX(b), y = LumaBlockY(b);
        uint16_t* at = p.y + y * stride + x;
        PredictIntra_4x4_H264_t(mb->intra_modes[b], depth, BlockAvailability(mb->neighbour_flags, x, y, 4), stride, at);
        for (int r = 0; r < 4; ++r) std::memcpy(prediction + 16 * (y + r) + x, at + r * stride, 8);
        // Takes the bases of the macroblock's arrays plus the block index; block b's levels land
        // at 16 * b. Blocks cannot be batched, as each prediction needs the reconstruction of the
        // ones before it.
        avcu_sub_dct_quant_and_dequant_luma4x4(coeffs, source, prediction, levels, QP_DIV_6[qp], &q, kZeroOffsets, 16, b);
        FillRecord4x4(&records[b], levels + 16 * b, field);
        if (records[b].nonzero) {
            cbp |= static_cast<uint8_t>(1u << (b >> 2));
            avcu_add4x4_idct(p.y, coeffs, stride, b, depth);
            mb->nonzero_set |= static_cast<uint16_t>(1u << b);
        }
    }
    return cbp;
}

// Inter luma: the separated residual of the whole macroblock at once.
uint8_t EncodeResidualNxNLuma(const LongGSlice* slice, MbAnalysis* mb, const MbPlanes& p, ResidualBlock* records) {
    const int32_t qp = mb->qp[0] + LumaOffset(slice);
    const bool field = mb->structure != 2;
    const int32_t depth = LumaDepth(slice);
    alignas(16) int32_t coeffs[256];
    alignas(16) int16_t levels[256];
    if (!mb->transform_8x8) {
        const AvcuQuantRecord q = Record4x4(slice->quant, 3, qp);
        avcu_dct_quant_and_dequant_luma4x4(coeffs, slice->residual_luma, levels, QP_DIV_6[qp], &q, kZeroOffsets);
        uint32_t nonzero = 0;
        // Scans, fills the records, reconstructs and reports the pattern in one call. The nonzero
        // bits are assigned whole here, whereas the 8x8 path below gathers them block by block.
        const int32_t cbp = avcu_scan_luma4x4_and_add4x4_idct(coeffs, levels, records, p.y, field, p.stride_y, depth, &nonzero);
        mb->nonzero_set = static_cast<uint16_t>(nonzero);
        return static_cast<uint8_t>(cbp);
    }
    const AvcuQuantRecord q{slice->quant->forward8x8[1][QP_MOD_6[qp]], slice->quant->inverse8x8[1][QP_MOD_6[qp]]};
    uint8_t cbp = 0;
    for (int b8 = 0; b8 < 4; ++b8) {
        const int32_t x = 8 * (b8 & 1), y = 8 * (b8 >> 1);
        const int32_t zero = avcu_dct_quant_and_dequant_8x8(coeffs, slice->residual_luma + 16 * y + x, levels, QP_DIV_6[qp], &q,
                                                            kZeroOffsets, 16);
        FillRecord8x8(&records[4 * b8], levels, field);
        if (!zero && records[4 * b8].nonzero) {
            cbp |= static_cast<uint8_t>(1u << b8);
            avcu_add8x8_idct(p.y + y * p.stride_y + x, coeffs, p.stride_y, depth);
            mb->nonzero_set |= static_cast<uint16_t>(0xFu << (4 * b8));
        }
    }
    return cbp;
}

// One chroma component (1 Cb, 2 Cr): its residual transformed, quantised, scanned and added back.
void EncodeResidualChroma(const LongGSlice* slice, MbAnalysis* mb, const int16_t* residual, uint16_t* picture,
                          int32_t stride, int32_t component, ResidualBlock* records, uint8_t* cbp_chroma) {
    const bool is422 = slice->seq->chroma_format_idc == 2;
    const int32_t qp = mb->qp[component] + ChromaOffset(slice);
    // In 4:2:2 the chroma DC coefficients are quantised at a QP 3 higher than the AC ones. With an
    // AC QP of 28 the DC QP is 31, which changes both the table row (4 to 1) and the shift part (4
    // to 5).
    const int32_t qp_dc = is422 ? qp + 3 : qp;
    const int32_t list = (MbIsIntra(mb->mb_kind) ? 0 : 3) + component;
    const AvcuQuantRecord ac = Record4x4(slice->quant, list, qp);
    const AvcuQuantRecord dc = Record4x4(slice->quant, list, qp_dc);
    alignas(16) int32_t coeffs[128];
    alignas(16) int16_t levels[128];
    avcu_dct_quant_and_dequant_chroma4x4(coeffs, residual, levels, QP_DIV_6[qp], QP_DIV_6[qp_dc], &ac, &dc, kZeroOffsets, 0,
                                         is422 ? 1 : 0);
    avcu_scan_chroma4x4_and_add4x4_idct(coeffs, levels, records, picture, mb->structure != 2 ? 1 : 0, stride, cbp_chroma,
                                        is422 ? 1 : 0);
}

// The coded residual blocks of a macroblock, luma by 8x8 bit, then chroma DC and AC.
void WriteResidual(CabacEngine* e, const LongGSlice* slice, MbAnalysis* mb, const ResidualSet& r) {
    const int32_t cf = slice->seq->chroma_format_idc;
    for (int b8 = 0; b8 < 4; ++b8) {
        if (((mb->cbp_luma >> b8) & 1) == 0) continue;
        if (mb->transform_8x8) {
            WriteMBResidualBlock_CABAC(e, cf, mb, 0, 4 * b8, &r.luma[4 * b8]);
        } else {
            for (int b = 4 * b8; b < 4 * b8 + 4; ++b) WriteMBResidualBlock_CABAC(e, cf, mb, 0, b, &r.luma[b]);
        }
    }
    // Chroma pattern 0 means no chroma, 1 means DC only and 2 means DC and AC. Both DC blocks come
    // before any AC block, then all of Cb's AC blocks before Cr's.
    if (mb->cbp_chroma == 0) return;
    for (int c = 0; c < 2; ++c) WriteMBResidualBlock_CABAC(e, cf, mb, 1 + c, -1, &r.chroma[c][0]);
    if (mb->cbp_chroma != 2) return;
    const int blocks = cf == 2 ? 8 : 4;
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < blocks; ++b) WriteMBResidualBlock_CABAC(e, cf, mb, 1 + c, b, &r.chroma[c][1 + b]);
}

// The common tail: residual step, coded_block_pattern, transform flag for inter, mb_qp_delta,
// residual blocks, end_of_slice_flag and the QP bookkeeping.
void FinishMacroblock(CabacEngine* e, const LongGSlice* slice, MbAnalysis* mb, const MbAnalysis* previous, int32_t prev_qp,
                      const MbPlanes& p, bool last) {
    ResidualSet r;
    std::memset(&r, 0, sizeof(r));
    const bool intra = MbIsIntra(mb->mb_kind);
    mb->nonzero_set = 0;
    mb->cbp_luma = intra ? EncodeResidualIntraNxNLuma(slice, mb, p, r.luma) : EncodeResidualNxNLuma(slice, mb, p, r.luma);
    // Both components report into this one value, because the syntax has a single chroma pattern
    // for Cb and Cr together.
    uint8_t cbp_chroma = 0;
    EncodeResidualChroma(slice, mb, slice->residual_cb, p.cb, p.stride_c, 1, r.chroma[0], &cbp_chroma);
    EncodeResidualChroma(slice, mb, slice->residual_cr, p.cr, p.stride_c, 2, r.chroma[1], &cbp_chroma);
    mb->cbp_chroma = cbp_chroma;
    // Luma fills bits 0 to 3 and chroma starts at bit 4: luma 0101 with chroma 2 gives 0x25.
    mb->cbp = static_cast<uint8_t>(cbp_chroma << 4 | mb->cbp_luma);
    WriteMBCBPLuma_CABAC(e, mb);
    WriteMBCBPChroma_CABAC(e, mb);
    // Intra macroblocks sent this flag earlier, ahead of their prediction modes. For inter it
    // follows the pattern and is present only when luma is coded.
    if (!intra) {
        if (mb->cbp_luma != 0)
            WriteMBTransformSizeFlag_CABAC(e, mb);
        else
            mb->transform_8x8 = 0;  // not sent: a 4x4 macroblock for later contexts
    }
    // Without coded residual no QP delta is sent, so a decoder keeps the previous QP. The record
    // must say the same: with a previous QP of 26 and 28 asked for, 26 is stored and the next
    // macroblock's delta starts from 26.
    if (mb->cbp != 0) {
        WriteMBQPDelta_CABAC(e, previous, mb->mb_qp_delta);
        WriteResidual(e, slice, mb, r);
    } else {
        mb->mb_qp_delta = 0;
        mb->qp[0] = static_cast<int8_t>(prev_qp);
    }
    // The flag is written after each macroblock; only the last one also terminates the arithmetic
    // coder and so ends the slice data.
    WriteMB_endSliceFlag_CABAC(e, last ? 1 : 0);
    if (last) TerminateBitStream_CABAC(&e->regs);
}

// Bits 0 and 1 of mb_kind give the shape (0 for 16x16, 1 for 16x8, 2 for 8x16), bits 4 and 5 the
// lists used by the first partition, and bits 2 and 3 those of the second. Kind 0x19 is therefore
// 16x8 with the upper half from list 0 and the lower half from list 1.
void WriteInterPrediction(CabacEngine* e, const LongGSlice* slice, MbAnalysis* mb) {
    const int32_t shape = static_cast<int32_t>(mb->mb_kind & 3u);
    const int32_t parts = shape == 0 ? 1 : 2;
    const int32_t width = shape == 2 ? 8 : 16, height = shape == 1 ? 8 : 16;
    // The second partition starts at 4x4 block 8 for 16x8 (lower half) or block 4 for 8x16 (right
    // half). Shifted right by 2, these give the 8x8 index, 2 or 1, used for ref_idx.
    auto first_block = [&](int32_t part) { return part == 0 ? 0 : (shape == 1 ? 8 : 4); };
    auto uses = [&](int32_t part, int32_t list) {
        const uint32_t k = shape == 0 || part == 0 ? (mb->mb_kind >> 4) & 3u : (mb->mb_kind >> 2) & 3u;
        return (k & (1u << list)) != 0;
    };
    // A reference index is sent only where the list has more than one entry to choose from. All
    // indices of both lists come before the first motion vector difference, as the syntax
    // requires, so the two loops cannot be merged.
    const uint8_t multi[2] = {slice->list0_multi_ref, slice->list1_multi_ref};
    for (int32_t list = 0; list < 2; ++list) {
        if (!multi[list]) continue;
        for (int32_t part = 0; part < parts; ++part)
            if (uses(part, list)) WriteMBRefIdx_CABAC(e, mb, first_block(part), list, mb->ref_idx[list][first_block(part) >> 2]);
    }
    for (int32_t list = 0; list < 2; ++list)
        for (int32_t part = 0; part < parts; ++part)
            if (uses(part, list)) WriteMBMvd_CABAC(e, mb, width, height, list, first_block(part));
}

void CodeMacroblock(CabacEngine* e, const LongGSlice* slice, MbAnalysis* mb, const MbAnalysis* previous, int32_t prev_qp,
                    const MbPlanes& p, bool last) {
    // Provisional until the residual is known: FinishMacroblock resets it to 0 if nothing is
    // coded. With slice QP 26 and picture QP 28, the first macroblock with residual sends +2 and
    // those after it send 0.
    mb->mb_qp_delta = static_cast<int8_t>(mb->qp[0] - prev_qp);
    std::memset(mb->coded_bits, 0, sizeof(mb->coded_bits));
    const int32_t type = slice->slice_type;
    if (type != 2) WriteMBSkipFlag_CABAC(e, type, mb);
    std::memset(mb->mvd, 0, sizeof(mb->mvd));
    WriteMBType_CABAC(e, type, mb);
    if (MbIsIntra(mb->mb_kind)) {
        // The transform flag goes first because it determines how many prediction modes follow,
        // four or sixteen.
        WriteMBTransformSizeFlag_CABAC(e, mb);  // transform_8x8_mode_flag is 1 in every PPS
        WriteIntraNxNPredMode_CABAC(e, mb);
        WriteMBIntraChromaPredMode_CABAC(e, mb);
    } else {
        WriteInterPrediction(e, slice, mb);
    }
    FinishMacroblock(e, slice, mb, previous, prev_qp, p, last);
}

int32_t ClipQp(int32_t q, int32_t low) { return std::clamp(q, low, 51); }

void EncodeSlice(const SlicePlanes* planes, const SliceRefGeometry* refs, LongGSlice* slice) {
    SliceBitBuffer* bits = &slice->bits;
    bits->current = bits->start;
    bits->bits_left = 8;
    bits->status = kBitBufferOk;
    slice->byte_total = 0;
    const int32_t type = slice->slice_type;
    const bool field = slice->picture_structure != 2;
    // These flags decide whether reference indices are written, so they must agree with the active
    // list sizes a decoder takes from the parameter sets and header. Frames use one reference per
    // list. Among B fields, only the bottom field of kind 2 has its choice in list 1; the others
    // have it in list 0.
    if (type == 0) {
        slice->list0_multi_ref = field && !slice->second_field_from_first ? 1 : 0;
        slice->list1_multi_ref = 0;
    } else if (type == 1) {
        slice->list0_multi_ref = field && !(slice->picture_structure == 1 && slice->pps_kind == 2) ? 1 : 0;
        slice->list1_multi_ref = field && slice->picture_structure == 1 && slice->pps_kind == 2 ? 1 : 0;
    }
    GenerateSliceHeader(slice);
    if (slice->mb_count <= 0) return;
    CabacEngine* e = slice->engine;
    // CABAC contexts are initialised from the slice QP, so this has to be the same QP that the
    // header has just conveyed.
    if (InitializeCabacEngine(e, type, slice->slice_qp, 0, bits) != 0) return;

    const LongGSeqInfo* seq = slice->seq;
    const int32_t w = seq->mb_width;
    const int32_t low = -6 * seq->bit_depth_luma_minus8;
    const bool is420 = seq->chroma_format_idc == 1;
    const int32_t chroma_rows = is420 ? 8 : 16;
    const int32_t q = slice->picture_qp;
    MbAnalysis* previous = nullptr;
    // The first macroblock's QP delta is taken against the slice QP, later ones against the QP
    // left by the macroblock before.
    int32_t prev_qp = slice->slice_qp;
    const int32_t first = slice->first_mb;
    for (int32_t i = first; i < first + slice->mb_count; ++i) {
        MbAnalysis* mb = &slice->mbs[i];
        const int32_t c = i % w, row = i / w;
        mb->mb_address = static_cast<int16_t>(i);
        // Mode 2 is DC for luma, and chroma mode 0 is DC as well. Inter macroblocks get the values
        // too, which matches the rule that such a neighbour counts as DC in mode prediction.
        std::fill_n(mb->intra_modes, 16, uint8_t{2});
        mb->intra_chroma_mode = 0;
        if (type == 2) {
            mb->mb_kind = kMbINxN;
        } else {
            std::memset(mb->pred_flag, 0, sizeof(mb->pred_flag));
        }
        mb->qp[0] = static_cast<int8_t>(ClipQp(q, low));
        // The offset is added and clipped before the table is applied, not after. A QP of 40 with
        // offset 0 gives a chroma QP of 36.
        mb->qp[1] = static_cast<int8_t>(ChromaQp(ClipQp(q + seq->chroma_qp_index_offset, low)));
        mb->qp[2] = static_cast<int8_t>(ChromaQp(ClipQp(q + seq->second_chroma_qp_index_offset, low)));
        // Neighbours outside the slice count as absent. The column tests stop links from wrapping
        // round a row: with 80 macroblocks per row and a slice starting at 160, macroblock 239
        // would otherwise take 160, the start of its own row, as its above-right neighbour.
        mb->left = c != 0 && i != first ? &slice->mbs[i - 1] : nullptr;
        mb->top = i - w >= first ? &slice->mbs[i - w] : nullptr;
        mb->top_right = i - w + 1 >= first && c != w - 1 ? &slice->mbs[i - w + 1] : nullptr;
        // The upper macroblock was handled earlier in this loop, so its left link is already set
        // and already respects the slice and picture edges.
        mb->top_left = mb->top != nullptr ? mb->top->left : nullptr;
        // The bit positions must match those that BlockAvailability tests.
        mb->neighbour_flags = (mb->top ? 1u : 0u) | (mb->left ? 2u : 0u) | (mb->top_left ? 0x20u : 0u) | (mb->top_right ? 0x40u : 0u);
        mb->structure = static_cast<uint8_t>(slice->picture_structure);
        MbPlanes p;
        p.stride_y = planes->stride[0];
        p.stride_c = planes->stride[1];
        p.y = planes->plane[0] + static_cast<ptrdiff_t>(16 * row) * p.stride_y + 16 * c;
        // Chroma is 8 samples wide in both formats, and only the row count differs: 8 for 4:2:0
        // and 16 for 4:2:2.
        p.cb = planes->plane[1] + static_cast<ptrdiff_t>(chroma_rows * row) * p.stride_c + 8 * c;
        p.cr = planes->plane[2] + static_cast<ptrdiff_t>(chroma_rows * row) * p.stride_c + 8 * c;
        const uint32_t chroma_depth = static_cast<uint32_t>(ChromaDepth(slice));
        // Intra slices predict only chroma at this point. Luma waits for the residual step,
        // because its blocks predict from each other's reconstruction.
        if (type == 2) {
            CreateIntraPredictionAndSeparateChroma(chroma_depth, mb, p.cb, p.stride_c, slice->residual_cb);
            CreateIntraPredictionAndSeparateChroma(chroma_depth, mb, p.cr, p.stride_c, slice->residual_cr);
        } else {
            LumaPredContext lc{};
            lc.slice = slice;
            lc.mb = mb;
            lc.interp.src_step = refs->luma_stride;
            lc.pos_x = 16 * c;
            lc.pos_y = 16 * row;
            lc.stride = p.stride_y;
            lc.block = p.y;
            ChromaPredContext cc{};
            cc.slice = slice;
            cc.mb = mb;
            cc.interp.src_step = refs->chroma_stride;
            cc.interp.frame_width = refs->width / 2;
            // Chroma height is halved only for 4:2:0; 4:2:2 keeps the full number of rows.
            cc.interp.frame_height = is420 ? refs->height / 2 : refs->height;
            cc.interp.bit_depth = chroma_depth;
            cc.pos_x = 8 * c;
            cc.pos_y = chroma_rows * row;
            cc.stride_cb = cc.stride_cr = p.stride_c;
            cc.block_cb = p.cb;
            cc.block_cr = p.cr;
            if (type == 0) {
                CreateInterPredictionPAndSeparateLuma(LumaDepth(slice), mb, &lc);
                CreateInterPredictionPAndSeparateChroma(chroma_depth, &cc);
            } else {
                CreateInterPredictionBAndSeparateLuma(LumaDepth(slice), mb, &lc);
                CreateInterPredictionBAndSeparateChroma(chroma_depth, &cc);
            }
        }
        CodeMacroblock(e, slice, mb, previous, prev_qp, p, i == first + slice->mb_count - 1);
        // Read back after coding rather than taken from the requested QP, since a macroblock
        // without residual returns to the previous one.
        prev_qp = mb->qp[0];
        previous = mb;
    }
    // Adds to the header length that GenerateSliceHeader stored, so that call must not come later.
    slice->byte_total += static_cast<int32_t>(GetByteNumber_CABAC(e));
}

}  // namespace

// Values below 30, negative ones included, pass through unchanged. From 30 up the table flattens
// the curve (30 gives 29, 51 gives 39), and anything above 51 is treated as 51.
int32_t ChromaQp(int32_t qpi) {
    static constexpr uint8_t kHigh[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
    return qpi < 30 ? qpi : kHigh[std::min(qpi, 51) - 30];
}

// Writes the low bits of value, most significant first, shifting them into the current byte. Eight
// shifts push out whatever the byte held, so the buffer needs no clearing, but an unfinished byte
// is not yet left-aligned. When capacity runs out the status is set and the remaining bits are
// dropped; callers learn of it only through the status.
void WriteBits(SliceBitBuffer* b, uint32_t value, int32_t length) {
    for (int32_t i = length - 1; i >= 0; --i) {
        if (b->capacity <= 0) {
            b->status = kBitBufferOverflow;
            return;
        }
        *b->current = static_cast<uint8_t>((*b->current << 1) | ((value >> i) & 1u));
        if (--b->bits_left == 0) {
            ++b->current;
            --b->capacity;
            b->bits_left = 8;
        }
    }
}

// Exp-Golomb code: as many zeros as value + 1 has bits after its first, then value + 1 itself. For
// 3 the code is 4 (binary 100), so 00100 is written and 5 returned. The value must be below 2^32 -
// 1, or the addition wraps to 0.
int32_t enc_ue_v(uint32_t value, SliceBitBuffer* bits) {
    const uint32_t code = value + 1;
    int32_t length = 0;
    while ((code >> length) > 1) ++length;
    WriteBits(bits, 0, length);
    WriteBits(bits, code, length + 1);
    return 2 * length + 1;
}

namespace {
// Maps signed values to unsigned codes by alternating sign: 0 to 0, 1 to 1, -1 to 2, 2 to 3, -2 to
// 4.
void enc_se_v(int32_t v, SliceBitBuffer* bits) {
    enc_ue_v(v > 0 ? 2u * static_cast<uint32_t>(v) - 1u : 2u * static_cast<uint32_t>(-v), bits);
}
}  // namespace

void GenerateSliceHeader(LongGSlice* s) {
    SliceBitBuffer* b = &s->bits;
    const LongGSeqInfo* seq = s->seq;
    const int32_t type = s->slice_type;
    const bool field = s->picture_structure != 2;
    enc_ue_v(static_cast<uint32_t>(s->first_mb), b);
    enc_ue_v(static_cast<uint32_t>(type + 5), b);
    enc_ue_v(s->pps_kind, b);
    // The fixed width of 8 bits must match the frame_num length in the sequence parameter set; the
    // same holds for the picture order count below.
    WriteBits(b, static_cast<uint32_t>(s->frame_num) & 0xFFu, 8);
    if (!seq->frame_mbs_only_flag) {
        WriteBits(b, field ? 1 : 0, 1);
        if (field) WriteBits(b, s->picture_structure == 1 ? 1 : 0, 1);
    }
    if (s->idr_flag) enc_ue_v(static_cast<uint32_t>(s->frame_num) & 1u, b);
    WriteBits(b, s->poc_lsb, 8);
    if (type == 1) WriteBits(b, 1, 1);  // direct_spatial_mv_pred_flag
    if (type != 2) {
        WriteBits(b, s->num_ref_idx_override, 1);
        // Counts are sent minus one, so the override means one list 0 entry and, for B, two list 1
        // entries.
        if (s->num_ref_idx_override) {
            enc_ue_v(0, b);
            if (type == 1) enc_ue_v(1, b);
        }
    }
    // Reference list modification.
    if (type == 0) {
        // A P frame puts the picture two frame_num steps back first in its list; distances are
        // sent minus one, and code 3 ends the commands.
        if (!field) {
            WriteBits(b, 1, 1);
            enc_ue_v(0, b);
            enc_ue_v(1, b);
            enc_ue_v(3, b);
        } else if (s->picture_structure == 0) {
            WriteBits(b, 1, 1);
            enc_ue_v(0, b);
            enc_ue_v(3, b);
            enc_ue_v(0, b);
            enc_ue_v(0, b);
            enc_ue_v(3, b);
        } else if (s->second_field_from_first) {
            WriteBits(b, 1, 1);
            enc_ue_v(0, b);
            enc_ue_v(0, b);
            enc_ue_v(3, b);
        } else {
            WriteBits(b, 0, 1);
        }
    } else if (type == 1) {
        WriteBits(b, 0, 2);
    }
    // dec_ref_pic_marking (every picture but a non-reference B is a reference).
    if (s->idr_flag) {
        WriteBits(b, 0, 2);
    } else if (type == 1) {
        // Kind 2 is the non-reference B picture, for which this syntax is absent altogether.
        if (s->pps_kind != 2) WriteBits(b, 0, 1);
    } else if (!field) {
        WriteBits(b, 1, 1);
        enc_ue_v(1, b);
        enc_ue_v(0, b);
        enc_ue_v(0, b);
    } else if (s->picture_structure == 0) {
        WriteBits(b, 1, 1);
        enc_ue_v(1, b);
        enc_ue_v(2, b);
        enc_ue_v(1, b);
        enc_ue_v(1, b);
        enc_ue_v(0, b);
    } else {
        WriteBits(b, 0, 1);
    }
    if (type != 2) enc_ue_v(0, b);  // cabac_init_idc
    // Sent relative to the parameter set's initial QP: slice QP 30 with pic_init_qp_minus26 at 0
    // sends 4.
    enc_se_v(s->slice_qp - 26 - seq->pic_init_qp_minus26, b);
    if (seq->deblocking_filter_control_present_flag) {
        enc_ue_v(s->disable_deblocking, b);
        if (s->disable_deblocking != 1) {
            // The syntax carries half the offset, so only even offsets are represented exactly; 4
            // is sent as 2.
            enc_se_v(s->filter_offset_a / 2, b);
            enc_se_v(s->filter_offset_b / 2, b);
        }
    }
    // CABAC data must start on a byte boundary. A bits_left of 8 means the position is already
    // aligned, and then nothing is added.
    if (b->bits_left != 8) WriteBits(b, 0xFFu, b->bits_left);  // cabac_alignment_one_bit
    s->byte_total = static_cast<int32_t>(b->current - b->start);
}

// The three entry points do not set slice_type; the slice must already carry the type that matches
// the call.
void EncodeSliceDataForISliceCabac(const SlicePlanes* planes, LongGSlice* slice) { EncodeSlice(planes, nullptr, slice); }
void EncodeSliceDataForPSliceCabac(const SlicePlanes* planes, const SliceRefGeometry* refs, LongGSlice* slice) {
    EncodeSlice(planes, refs, slice);
}
void EncodeSliceDataForBSliceCabac(const SlicePlanes* planes, const SliceRefGeometry* refs, LongGSlice* slice) {
    EncodeSlice(planes, refs, slice);
}
