// The slice coders of the coding pass. Each macroblock is set up from its neighbours, predicted
// from the reconstructed samples around it, transformed, quantised and reconstructed, written, and
// its edges stored for the macroblocks after it; a slice that passes its limit stops at once.
#include "slice_coder.h"

#include <algorithm>
#include <cstring>

#include "bitstream/cabac_macroblock.h"
#include "bitstream/cavlc_writers.h"
#include "enc_records.h"
#include "kernels/intra_predict_kernels.h"
#include "kernels/quant_offsets.h"
#include "kernels/transform_kernels.h"
#include "mb_setup.h"
#include "neighbour_samples.h"

namespace {

// Cells 4, 5, 7 and 8 are the lower right 2 x 2 of a grid three cells wide: block b sits at row 1
// + b / 2, column 1 + b % 2, so block 2 reads cell 3 * 2 + 1 = 7.
constexpr int kGridCell[4] = {4, 5, 7, 8};

// The slice is const but the record is not: MbaffSlice and pass2_start_macroblock_qp write through
// this pointer.
MacroblockInfo* Info(const EncSlice* slice, int32_t address) {
    return reinterpret_cast<MacroblockInfo*>(slice->mbInfo) + address;
}

// The members of one kernel set that a macroblock's coding runs.
struct Sse2Members {
    static constexpr bool kFused = false;
    static void Predict(EncSlice* s, uint16_t* block, int32_t mode, int32_t flags) {
        pass2_intrapred_luma8x8_SSE2(s, block, mode, flags);
    }
    // Two kernels run on the same c, first transform, then quantisation. The answer 0 means "not
    // known to be zero", so EncodeMacroblock runs the inverse transform for every block of this
    // set.
    static uint8_t Luma(int32_t* c, const uint16_t* source, uint16_t* block, int16_t* levels, int32_t per,
                        const int32_t* matrix, const int32_t* offsets) {
        pass2_sub8x8_dct_SSE2(c, source, block);
        pass2_quant_and_dequant_8x8_SSE2(c, levels, per, matrix, offsets);
        return 0;
    }
    static constexpr auto AddIdct8x8 = pass2_add8x8_idct_SSE2;
    static constexpr auto Sub4x4 = pass2_sub4x4_dct_SSE2;
    static constexpr auto Quant4x4 = pass2_quant_and_dequant_4x4_SSE2;
    static constexpr auto Dc420 = pass2_DCTransAndQuant420_SSE2;
    static constexpr auto Dc422 = pass2_DCTransAndQuant422_SSE2;
    static constexpr auto AddIdct4x4 = pass2_add4x4_idct_SSE2;
};

struct Ssse3Members {
    static constexpr bool kFused = true;
    static void Predict(EncSlice* s, uint16_t* block, int32_t mode, int32_t flags) {
        pass2_intrapred_luma8x8_SSSE3(s, block, mode, flags);
    }
    static uint8_t Luma(int32_t* c, const uint16_t* source, uint16_t* block, int16_t* levels, int32_t per,
                        const int32_t* matrix, const int32_t* offsets) {
        // The fused kernel reports whether the block came out all zero, which lets the caller skip
        // the inverse transform and record the flag.
        return pass2_sub_dct_quant_and_dequant_8x8_SSSE3(c, source, block, levels, per, matrix, offsets);
    }
    static constexpr auto AddIdct8x8 = pass2_add8x8_idct_SSSE3;
    static constexpr auto Sub4x4 = pass2_sub4x4_dct_SSSE3;
    static constexpr auto Quant4x4 = pass2_quant_and_dequant_4x4_SSSE3;
    static constexpr auto Dc420 = pass2_DCTransAndQuant420_SSSE3;
    static constexpr auto Dc422 = pass2_DCTransAndQuant422_SSSE3;
    static constexpr auto AddIdct4x4 = pass2_add4x4_idct_SSSE3;
};

template <class K>
void EncodeMacroblock(EncSlice* s, int32_t qp) {
    const MacroblockInfo& mb = *Info(s, s->mb_addr);
    MacroblockLevels& levels = s->levels;
    // QP runs from -12 to 51, so adding 12 gives a table index from 0 to 63.
    const int q = qp + 12;
    const int32_t per = s->qpPer[q];
    const int32_t* lumaMatrix = s->lumaQuant + 128 * s->qpRem[q];
    const int32_t* lumaOffsets = s->lumaLevelOffset + 64 * per;
    // Each block is finished, reconstruction included, before the next one starts, because block 1
    // is predicted from the reconstructed samples of block 0 beside it. Splitting this into one
    // loop per stage would break the prediction.
    for (int b = 0; b < 4; ++b) {
        // The reconstruction has 32 entries a row and the source 16, so block 3 starts at 32 * 8 +
        // 8 = 264 in one and 16 * 8 + 8 = 136 in the other.
        uint16_t* block = s->recon_y + 32 * 8 * (b / 2) + 8 * (b % 2);
        const uint16_t* source = s->source_y + 16 * 8 * (b / 2) + 8 * (b % 2);
        K::Predict(s, block, s->mode_grid[kGridCell[b]], mb.block_neighbours[b]);
        alignas(16) int32_t c[64];
        const uint8_t zero = K::Luma(c, source, block, levels.luma_levels + 64 * b, per, lumaMatrix, lumaOffsets);
        // Only the fused set writes these flags; with the SSE2 set they keep whatever they held.
        if (K::kFused) levels.zero_block_flags[b] = zero;
        // An all-zero block's prediction is already its reconstruction.
        if (!zero) K::AddIdct8x8(block, c);
    }

    s->kernels.pass2_predict_c[s->chroma_pred_slot](s->recon_c, s->edge_cb, s->edge_cr);
    const int32_t is422 = s->is420 ? 0 : 1;
    const int32_t qpc = ChromaQpOf(qp, is422 && s->height == 1088 ? 3 : 4);
    // In 4:2:2 the chroma DC coefficients are quantised at a QP 3 higher than the AC ones, as
    // H.264 defines it: a chroma QP of 20 gives cq 32 and dq 35. In 4:2:0 both are the same.
    const int cq = qpc + 12, dq = cq + (is422 ? 3 : 0);
    const int32_t cper = s->qpPer[cq], dper = s->qpPer[dq];
    // Sized for 4:2:2, two components of 8 x 16 samples with 16 DC values in 16 blocks; 4:2:0
    // needs half of each.
    alignas(16) int32_t c[16 * 16];
    alignas(16) int32_t dc[16];
    K::Sub4x4(c, s->source_c, s->recon_c, dc, is422);
    K::Quant4x4(c, levels.chroma_ac_levels, cper, s->chromaQuant + 32 * s->qpRem[cq], s->chromaLevelOffset + 16 * cper,
                is422);
    // DC is position 0, so only the first entry of each 16-entry half of the row is used, and the
    // rounding offset is twice that of position 0.
    const int32_t* dcRow = s->chromaQuant + 32 * s->qpRem[dq];
    const int32_t dcOffset = 2 * s->chromaLevelOffset[16 * dper];
    (is422 ? K::Dc422 : K::Dc420)(dc, levels.chroma_dc_levels, dper, dcRow[0], dcRow[16], dcOffset);
    // The inverse takes AC from c and DC from dc, so it must follow both quantisation calls.
    K::AddIdct4x4(s->recon_c, c, dc, is422);
}

void Observe(EncSlice* s) {
    if (s->observer) s->observer(s->observer_data, s);
}

template <bool Cabac>
int32_t CodedBytes(const EncSlice* s) {
    return Cabac ? s->engine->byte_count : s->writer->byte_count;
}

// The slice passed its limit: its data is not usable, and the picture learns so from the mark.
int32_t Overflow(EncSlice* s) {
    // FinishSlice is not run on this path, so rbsp_length and nal_ready are not updated; a reader
    // has to look at overflow first.
    s->slice_output->overflow = 1;
    return 1;
}

template <bool Cabac>
int32_t FinishSlice(EncSlice* s, int32_t sliceIndex) {
    int32_t length;
    if (Cabac) {
        BinCoder* e = s->engine;
        // The terminating bin, the coder's closing and the flush must come in this order, and
        // byte_count is read only afterwards. No stop bit is written here, as CABAC termination in
        // H.264 supplies it.
        pass2_biari_encode_symbol_final1(e);
        pass2_arienco_done_encoding(e);
        flush(e);
        length = e->byte_count;
    } else {
        // The single 1 bit is the RBSP stop bit; the flush then pushes out the partial last byte
        // so that byte_count covers it.
        writeUVLC2buffer(1, 1, s->writer);
        flushBuffer(s->writer);
        length = s->writer->byte_count;
    }
    SliceOutput* out = s->slice_output;
    out->rbsp_length = length;
    out->overflow = 0;
    // A short slice is wrapped here, where its data is still in the cache; a long one would not
    // leave room for its NAL unit behind it and is escaped by the picture assembly.
    if (4 * static_cast<int64_t>(length) / 3 < s->pictureBudget / 2) {
        // With a budget of 300000, a length of 112499 gives 149998, below 150000, and is wrapped
        // here; 112500 gives exactly 150000 and is left for later.
        pass2_terminate_slice(s->bitstream + static_cast<size_t>(s->frameSize) * sliceIndex, out);
    } else {
        out->nal_ready = 0;
    }
    return 0;
}

// The QP step comes first because it also fills the modes and clears cbp for the steps after it.
// Despite its name, `first` is 0 for the slice's first macroblock; it is 1 for later ones, in
// MBAFF only for the top macroblock of a pair. CAVLC ignores it.
template <bool Cabac>
void CodeMacroblock(EncSlice* s, void (*load)(EncSlice*), void (*store)(EncSlice*), int32_t first) {
    const int32_t qp = pass2_start_macroblock_qp(s);
    pass2_GetOrigAndNeighbour(s);
    load(s);
    s->kernels.pass2_encode_one_macroblock(s, qp);
    if (Cabac) {
        pass2_write_one_macroblock_CABAC(s, first);
    } else {
        pass2_write_one_macroblock_CAVLC(s);
    }
    // The observer sees the macroblock coded and written, but before its edges are stored.
    Observe(s);
    store(s);
}

template <bool Cabac>
int32_t ProgressiveSlice(EncSlice* s, int32_t sliceIndex) {
    // A picture has ten equal slices: 8160 macroblocks give 816 each, and slice 3 starts at 2448.
    // The division drops any remainder, so the total must be a multiple of 10 for the slices to
    // cover the picture.
    const int32_t count = s->mbsPerFrame / 10, first = sliceIndex * count, w = s->mbColumns;
    const int32_t shift = s->is420 ? 3 : 4;
    pass2_init_slice(s, sliceIndex, first);
    for (int32_t a = first; a < first + count; ++a) {
        pass2_set_MB_parameters_NOMBAFF(s, a, a % w, a / w, shift);
        CodeMacroblock<Cabac>(s, LoadNeighbour_NoMBAFF, StoreCodedPel_NoMBAFF, a != first);
        // The check follows the writing, so the data can pass the limit by up to one macroblock
        // before the slice stops.
        if (CodedBytes<Cabac>(s) > s->pictureBudget) return Overflow(s);
    }
    return FinishSlice<Cabac>(s, sliceIndex);
}

template <bool Cabac>
int32_t MbaffSlice(EncSlice* s, int32_t sliceIndex) {
    const int32_t count = s->mbsPerFrame / 10, first = sliceIndex * count, w = s->mbColumns;
    const int32_t shift = s->is420 ? 3 : 4;
    pass2_init_slice(s, sliceIndex, first);
    // The loop counts pairs, so first and count must be even. With 816 macroblocks a slice, slice
    // 1 runs over pairs 408 to 815, which are addresses 816 to 1631.
    for (int32_t p = first / 2; p < (first + count) / 2; ++p) {
        const int32_t column = p % w, pairRow = p / w;
        // The top macroblock's flag decides for both; the bottom one's own value is overwritten.
        const bool field = Info(s, 2 * p)->field_flag != 0;
        Info(s, 2 * p + 1)->field_flag = field ? 1 : 0;  // a pair is coded one way
        for (int bottom = 0; bottom < 2; ++bottom) {
            const int32_t a = 2 * p + bottom, row = 2 * pairRow + bottom;
            if (field) {
                pass2_set_MB_parameters_MBAFF_field(s, a, column, row, shift);
                CodeMacroblock<Cabac>(s, bottom ? LoadNeighbour_MBAFF_BottomField : LoadNeighbour_MBAFF_TopField,
                                      bottom ? StoreCodedPel_MBAFF_BottomField : StoreCodedPel_MBAFF_TopField,
                                      !bottom && 2 * p != first);
            } else {
                pass2_set_MB_parameters_MBAFF_frame(s, a, column, row, shift);
                CodeMacroblock<Cabac>(s, bottom ? LoadNeighbour_MBAFF_BottomFrame : LoadNeighbour_MBAFF_TopFrame,
                                      bottom ? StoreCodedPel_MBAFF_BottomFrame : StoreCodedPel_MBAFF_TopFrame,
                                      !bottom && 2 * p != first);
            }
        }
        // Tested once per pair, so the overrun here can be two macroblocks.
        if (CodedBytes<Cabac>(s) > s->pictureBudget) return Overflow(s);
    }
    return FinishSlice<Cabac>(s, sliceIndex);
}

}  // namespace

void pass2_set_MB_parameters_NOMBAFF(EncSlice* s, int32_t address, int32_t column, int32_t row, int32_t chromaShift) {
    s->mb_addr = address;
    s->mb_x = column;
    s->luma_x = 16 * column;
    s->luma_y = 16 * row;
    s->chroma_y = row << chromaShift;
}

// Frame macroblocks of a pair lie one above the other, so with row = 2 x pair row + bottom the
// progressive formula holds unchanged.
void pass2_set_MB_parameters_MBAFF_frame(EncSlice* s, int32_t address, int32_t column, int32_t row,
                                         int32_t chromaShift) {
    pass2_set_MB_parameters_NOMBAFF(s, address, column, row, chromaShift);
}

void pass2_set_MB_parameters_MBAFF_field(EncSlice* s, int32_t address, int32_t column, int32_t row,
                                         int32_t chromaShift) {
    // Both field macroblocks start at the top of the pair, the bottom one a single line lower. For
    // address 817 in row 7, pairTop is 6 and luma_y is 97, where a frame macroblock would have
    // 112.
    const int32_t bottom = address & 1, pairTop = row - bottom;
    s->mb_addr = address;
    s->mb_x = column;
    s->luma_x = 16 * column;
    s->luma_y = 16 * pairTop + bottom;
    s->chroma_y = (pairTop << chromaShift) + bottom;
}

void pass2_init_slice(EncSlice* s, int32_t sliceIndex, int32_t firstAddress) {
    s->mb_addr = firstAddress;
    s->cost_remainder = 0;
    // The first macroblock's mb_qp_delta is taken against the slice QP.
    s->prev_qp = s->qp;
    s->slice_output = s->sliceOutputs + sliceIndex;
    BitBuffer* w = s->writer;
    w->byte_count = 0;
    w->bit_count = 0;
    w->bits = 0;
    // Each slice writes to its own region of frameSize bytes; the cast keeps the product from
    // overflowing 32 bits.
    w->buffer = s->bitstream + static_cast<size_t>(s->frameSize) * sliceIndex;
    WriteSliceHeader(w, firstAddress, s->interlaced, s->frameNumber, s->qp);
    // 4:2:2 slices are CAVLC and need only the writer. The CABAC coder is started for 4:2:0 alone,
    // so the CABAC slice coders must not be run on a 4:2:2 slice.
    if (!s->is420) return;
    alignBuffer(w, 1);  // cabac_alignment_one_bit
    // The header's last bits must be in the buffer before the engine takes over from the writer.
    flushBuffer(w);
    InitCABACBitstream(s->engine, w);
    InitEngine(s->engine);
    s->prev_qp_delta = 0;
    pass2_init_contexts(s->engine, s->qp);
    s->bin_counter = s->binCounts + sliceIndex;
    *s->bin_counter = 0;
}

// The second + 64 and % 64 are needed because % keeps the sign in C++. From -12 to 51 the
// difference 63 folds to -1, one step down across the wrap; a difference of 32 becomes -32.
int32_t FoldQpDelta(int32_t qp, int32_t previous) { return ((qp - previous + 32) % 64 + 64) % 64 - 32; }

int32_t pass2_start_macroblock_qp(EncSlice* s) {
    MacroblockInfo* mb = Info(s, s->mb_addr);
    mb->cbp = 0;
    mb->mb_type = kMbTypeINxN;
    std::memcpy(mb->pass2_modes, mb->pass1_modes, 4);
    mb->chroma_mode = mb->pass1_chroma_mode;
    // The lower bound is -12 rather than 0 because 10-bit samples extend the QP range by 6 per
    // extra bit.
    const int32_t qp = std::clamp(s->qp + mb->qp_offset, -12, 51);
    mb->qp = static_cast<int8_t>(qp);
    // prev_qp is only read here; the delta is relative to whatever value the earlier macroblocks
    // left.
    s->mb_qp_delta = FoldQpDelta(qp, s->prev_qp);
    return qp;
}

void pass2_encode_one_macroblock_SSE2(EncSlice* slice, int32_t qp) { EncodeMacroblock<Sse2Members>(slice, qp); }
void pass2_encode_one_macroblock_SSSE3(EncSlice* slice, int32_t qp) { EncodeMacroblock<Ssse3Members>(slice, qp); }

int32_t pass2_encode_one_slice_CAVLC(EncSlice* slice, int32_t sliceIndex) { return ProgressiveSlice<false>(slice, sliceIndex); }
// Needs a slice with is420 set, since pass2_init_slice prepares the engine only then; the same
// holds for the MBAFF CABAC coder.
int32_t pass2_encode_one_slice_CABAC(EncSlice* slice, int32_t sliceIndex) { return ProgressiveSlice<true>(slice, sliceIndex); }
int32_t pass2_encode_one_slice_MBAFF_CAVLC(EncSlice* slice, int32_t sliceIndex) { return MbaffSlice<false>(slice, sliceIndex); }
int32_t pass2_encode_one_slice_MBAFF_CABAC(EncSlice* slice, int32_t sliceIndex) { return MbaffSlice<true>(slice, sliceIndex); }
