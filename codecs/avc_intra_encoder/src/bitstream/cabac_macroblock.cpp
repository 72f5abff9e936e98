// CABAC macroblock layer of the coding pass. The residual is costed while it is coded, so a
// macroblock that would not save enough against its raw samples is found without a second coding:
// the coder is put back to its state before the macroblock and the samples are written instead.
#include "bitstream/cabac_macroblock.h"

#include <cstring>

#include "enc_records.h"
#include "mb_setup.h"

namespace {

// 92 % of the 3840 bits of a raw 4:2:0 10-bit macroblock.
constexpr int32_t kMaxCodedBits = 3532;
// The mode grid is three cells wide. Row 0 and column 0 hold the neighbours, so cell - 1 is the
// mode to the left and cell - 3 the mode above.
constexpr int kGridCell[4] = {4, 5, 7, 8};
// block_cache cells: luma 8x8 blocks, Cb and Cr AC blocks (2 x 2 each), Cb and Cr DC.
constexpr int kLumaCell[4] = {8, 9, 16, 17};
// The cache is eight cells wide, so cell - 8 is the block above. Cell 32 finds its left neighbour
// in cell 31, the last column of the row before.
constexpr int kAcCell[8] = {32, 33, 40, 41, 36, 37, 44, 45};
constexpr int kDcCell[2] = {19, 21};

MacroblockInfo* Current(const EncSlice* slice) {
    return reinterpret_cast<MacroblockInfo*>(slice->mbInfo) + slice->mb_addr;
}

bool TopOfMbaffPair(const EncSlice* slice) { return slice->interlaced && (slice->mb_addr & 1) == 0; }

// coded_block_flag of a chroma block from its cell's left and upper neighbours; stored in the cell.
void ChromaBlockFlag(EncSlice* slice, int blockCat, int cell, uint32_t flag) {
    int8_t* c = slice->block_cache;
    // Any nonzero cell counts as coded, negative values included. With left 0 and top 1 the
    // increment is 2.
    const int increment = (c[cell - 1] != 0 ? 1 : 0) + 2 * (c[cell - 8] != 0 ? 1 : 0);
    BinCoder* e = slice->engine;
    pass2_biari_encode_symbol_no_cdl(e, flag, e->contexts[kCtxCodedBlockFlag + 4 * blockCat + increment]);
    // Stored at once because later blocks read it: the block in cell 33 takes cell 32 as its left
    // neighbour.
    c[cell] = static_cast<int8_t>(flag);
}

// The nonzero values among value(0..n-1) and the zeros before each; answers their count.
template <class Value>
int Walk(int n, Value value, int16_t* levels, int16_t* runs) {
    // Zeros after the last nonzero value are not recorded. The values 0, 5, 0, 0, -1 give levels
    // 5, -1 and runs 1, 2.
    int count = 0, zeros = 0;
    for (int k = 0; k < n; ++k) {
        const int16_t v = value(k);
        if (v == 0) {
            ++zeros;
            continue;
        }
        levels[count] = v;
        runs[count] = static_cast<int16_t>(zeros);
        zeros = 0;
        ++count;
    }
    return count;
}

}  // namespace

int32_t pass2_scan_uv420(const EncSlice* slice, ChromaAcCoefficients* ac, ChromaDcCoefficients* dc, int32_t field) {
    const MacroblockLevels& levels = slice->levels;
    const uint8_t* scan = field ? FIELD_SCAN_T : SNGL_SCAN_T;
    int32_t pattern = 0;
    for (int c = 0; c < 2; ++c) {
        const int16_t* values = levels.chroma_dc_levels + 4 * c;
        const int count = Walk(4, [&](int k) { return values[k]; }, dc[c].levels, dc[c].runs);
        // Four levels use all four run slots. With fewer, slot 3 is free and carries the count as
        // a negative number: 0 gives -1, 3 gives -4. The macroblock layer compares it with -1 to
        // find an empty block.
        if (count < 4) dc[c].runs[3] = static_cast<int16_t>(~count);
        if (count > 0) pattern = 1;
    }
    for (int b = 0; b < 8; ++b) {
        const int16_t* block = levels.chroma_ac_levels + 16 * b;
        ac[b].count = static_cast<int16_t>(Walk(15, [&](int k) { return block[scan[k + 1]]; }, ac[b].levels, ac[b].runs));
        // Replaces the 1 set for DC, so this loop has to come after the DC loop.
        if (ac[b].count > 0) pattern = 2;
    }
    return pattern;
}

int32_t pass2_writeIntraModes_CABAC(EncSlice* slice, int32_t chromaMode) {
    BinCoder* e = slice->engine;
    const int8_t* g = slice->mode_grid;
    int32_t bins = 0;
    for (int cell : kGridCell) {
        const int left = g[cell - 1], top = g[cell - 3], mode = g[cell];
        // The smaller neighbour mode is the prediction, and a negative neighbour forces 2 (DC).
        // Cells 5, 7 and 8 also predict from current modes, so the grid must be filled before this
        // runs.
        const int predicted = left < 0 || top < 0 ? 2 : (left < top ? left : top);
        if (mode == predicted) {
            pass2_writeIntraPredMode_CABAC(e, -1);
            bins += 1;
        } else {
            // The predicted mode cannot occur here, so modes above it move down by one and three
            // bins suffice. With prediction 3, mode 5 is sent as 4 and mode 1 as 1.
            pass2_writeIntraPredMode_CABAC(e, mode > predicted ? mode - 1 : mode);
            bins += 4;
        }
    }
    return bins + pass2_writeCIPredMode_CABAC(e, chromaMode);
}

int32_t pass2_writeMBLayer_CABAC(EncSlice* slice, int32_t field, BinCost* tally) {
    BinCoder* e = slice->engine;
    MacroblockInfo* mb = Current(slice);
    LumaCoefficients luma[4];
    ChromaAcCoefficients ac[8];
    ChromaDcCoefficients dc[2];
    const int32_t lumaBits = slice->kernels.scans.pass2_scan_luma8x8intra_CABAC(slice, luma, field);
    const int32_t chroma = pass2_scan_uv420(slice, ac, dc, field);
    const int32_t cbp = lumaBits + 16 * chroma;
    mb->cbp = static_cast<uint8_t>(cbp);
    // With nothing coded no mb_qp_delta is sent and a decoder keeps the previous QP, so the record
    // must hold that QP too.
    if (cbp == 0) {
        mb->qp = static_cast<int8_t>(slice->prev_qp);
        slice->mb_qp_delta = 0;
    }

    // One bin each for mb_type and transform_size_8x8_flag, four for the luma pattern and one for
    // the chroma pattern; a nonzero chroma pattern takes a second bin.
    int32_t headerBins = 7 + (cbp > 15 ? 1 : 0);
    if (TopOfMbaffPair(slice)) {
        pass2_writeFieldModeInfo_CABAC(e, field);
        headerBins += 1;
    }
    pass2_writeMB_I8MB_CABAC(e);
    pass2_writeMB_transform_size_CABAC(e);
    headerBins += pass2_writeIntraModes_CABAC(slice, mb->chroma_mode);
    for (int b = 0; b < 4; ++b) slice->block_cache[kLumaCell[b]] = static_cast<int8_t>(lumaBits >> b & 1);
    pass2_writeCBP_CABAC(e, cbp);
    if (cbp != 0) headerBins += pass2_writeDquant_CABAC(e, slice->mb_qp_delta, slice->prev_qp_delta != 0);

    // Luma 8x8 blocks carry no coded_block_flag in 4:2:0; their pattern bit alone says whether a
    // map follows.
    for (int b = 0; b < 4; ++b)
        if (lumaBits >> b & 1) pass2_write_significance_map_LumaAC(e, field, &luma[b], tally);
    if (chroma >= 1) {
        for (int c = 0; c < 2; ++c) {
            const bool coded = dc[c].runs[3] != -1;
            ChromaBlockFlag(slice, kCatChromaDc, kDcCell[c], coded ? 1u : 0u);
            // The flag is counted as a bin but adds nothing to the bit estimate.
            tally->bins += 1;
            if (coded) pass2_write_significance_map_ChromaDC(e, field, &dc[c], tally);
        }
    }
    if (chroma == 2) {
        for (int b = 0; b < 8; ++b) {
            const bool coded = ac[b].count > 0;
            ChromaBlockFlag(slice, kCatChromaAc, kAcCell[b], coded ? 1u : 0u);
            tally->bins += 1;
            if (coded) pass2_write_significance_map_ChromaAC(e, field, &ac[b], tally);
        }
    }
    // Kept for the next macroblock, whose mb_qp_delta is coded according to whether this one was
    // nonzero.
    slice->prev_qp_delta = slice->mb_qp_delta;
    return headerBins;
}

void pass2_writeMB_IPCM_CABAC(BinCoder* engine) {
    pass2_biari_encode_symbol_no_cdl(engine, 1, engine->contexts[kCtxMbType + engine->increments[kIncMbType]]);
    pass2_biari_encode_symbol_final1(engine);
}

void pass2_biari_write_IPCM_pixel(BinCoder* engine, uint32_t sample) {
    for (int k = 9; k >= 0; --k) put_one_bit(sample >> k & 1u, engine);
}

void pass2_writeMBLayer_IPCM_CABAC(EncSlice* slice) {
    BinCoder* e = slice->engine;
    if (TopOfMbaffPair(slice)) pass2_writeFieldModeInfo_CABAC(e, Current(slice)->field_flag);
    pass2_writeMB_IPCM_CABAC(e);
    // The arithmetic coder has to be flushed before raw bits can follow in the same stream.
    pass2_arienco_done_encoding(e);
    // Luma rows lie 32 samples apart; the 128 chroma samples below are contiguous.
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 16; ++x) pass2_biari_write_IPCM_pixel(e, slice->recon_y[32 * r + x]);
    for (int i = 0; i < 2 * 8 * 8; ++i) pass2_biari_write_IPCM_pixel(e, slice->recon_c[i]);
    // The coder starts again; its contexts carry on.
    e->low = 0;
    e->range = 510;
    e->outstanding = 0;
    e->shadow_range = 510;
    e->first_bit = 1;
}

void pass2_write_one_macroblock_IPCM_CABAC(EncSlice* slice) {
    MacroblockInfo* mb = Current(slice);
    // All 14 blocks are recorded as coded: 4 luma, 8 chroma AC and 2 chroma DC.
    std::memset(mb->block_counts, 1, 14);
    mb->mb_type = kMbTypeIPcm;
    mb->qp = static_cast<int8_t>(slice->prev_qp);
    mb->cbp = 0;
    mb->chroma_mode = 0;
    slice->mb_qp_delta = 0;
    // The abandoned coding attempt has already stored its own delta here, and I_PCM sends none.
    slice->prev_qp_delta = 0;
    for (int cell : kGridCell) slice->mode_grid[cell] = 2;
    *slice->bin_counter += 15;
    pass2_writeMBLayer_IPCM_CABAC(slice);
    std::memset(mb->pass2_modes, 2, 4);
}

void pass2_write_one_macroblock_CABAC(EncSlice* slice, int32_t first) {
    BinCoder* e = slice->engine;
    // Coded before the snapshot below, so falling back to I_PCM keeps this bin and drops only the
    // macroblock.
    if (first) pass2_biari_encode_symbol_final0(e);
    const BinCoder saved = *e;
    MacroblockInfo* mb = Current(slice);
    BinCost tally{0, 0, 0};
    const int32_t headerBins = pass2_writeMBLayer_CABAC(slice, mb->field_flag, &tally);
    // Fractions are 1/512 bit and the rest moves on to the next macroblock. A remainder of 300
    // plus 1000 gives 1300: 2 whole bits, 276 carried.
    const int32_t fraction = slice->cost_remainder + tally.fraction;
    const int32_t bits = tally.whole + fraction / 512;
    slice->cost_remainder = fraction % 512;
    // Only residual costs are compared, not the header bins; exactly 3532 bits still stays coded.
    if (bits > kMaxCodedBits) {
        *e = saved;
        pass2_write_one_macroblock_IPCM_CABAC(slice);
    } else {
        *slice->bin_counter += headerBins + tally.bins + (TopOfMbaffPair(slice) ? 0 : 1);
        mb->mb_type = kMbTypeINxN;
        for (int b = 0; b < 4; ++b) mb->pass2_modes[b] = slice->mode_grid[kGridCell[b]];
        const int8_t* c = slice->block_cache;
        for (int b = 0; b < 4; ++b) mb->block_counts[b] = c[kLumaCell[b]];
        // The layer writes these cells only for chroma pattern 2; otherwise they are copied as
        // they stood on entry.
        for (int b = 0; b < 8; ++b) mb->block_counts[4 + b] = c[kAcCell[b]];
        mb->block_counts[12] = c[kDcCell[0]];
        mb->block_counts[13] = c[kDcCell[1]];
    }
    slice->prev_qp = mb->qp;
}
