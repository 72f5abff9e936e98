// CAVLC macroblock layer of the coding pass, with the I_PCM fallback for a macroblock whose code
// would not save enough against its raw samples.
#include <cstring>

#include "bitstream/cavlc_writers.h"
#include "enc_records.h"
#include "mb_setup.h"

namespace {

// 92 % of the 5120 bits of a raw 4:2:2 10-bit macroblock.
constexpr int32_t kMaxCodedBits = 4710;
// Cells of the current 2 x 2 modes in a grid three wide, with the upper neighbours in row 0 and
// the left ones in column 0.
constexpr int kGridCell[4] = {4, 5, 7, 8};

MacroblockInfo* Current(const EncSlice* slice) {
    return reinterpret_cast<MacroblockInfo*>(slice->mbInfo) + slice->mb_addr;
}

bool TopOfMbaffPair(const EncSlice* slice) { return slice->interlaced && (slice->mb_addr & 1) == 0; }

// ue(v) as (length, value).
void ExpGolomb(uint32_t codeNum, int32_t* length, uint32_t* value) {
    // The code is codeNum + 1 behind as many zeros as it has bits after its leading one. For
    // codeNum 3 the value is 4 and the length 5, giving 00100.
    const uint32_t v = codeNum + 1;
    int bits = 0;
    while ((v >> bits) > 1) ++bits;
    *length = 2 * bits + 1;
    *value = v;
}

}  // namespace

int32_t pass2_TransformLumaIpredMode_IPCM(EncSlice* slice) {
    for (int cell : kGridCell) slice->mode_grid[cell] = 2;
    return 2;
}

int32_t pass2_writeMBLayer_CAVLC(EncSlice* slice, int32_t field, int32_t chromaMode) {
    BitBuffer* w = slice->writer;
    // Header: [mb_field_decoding_flag] mb_type 0 ("1"), transform_size_8x8_flag 1, the four modes
    // against their predictions, intra_chroma_pred_mode.
    int32_t length = 0;
    uint32_t value = 0;
    if (TopOfMbaffPair(slice)) length = 1, value = field ? 1 : 0;
    value = value << 2 | 3;
    length += 2;
    const int8_t* g = slice->mode_grid;
    for (int cell : kGridCell) {
        const int left = g[cell - 1], top = g[cell - 3], mode = g[cell];
        const int predicted = left < 0 || top < 0 ? 2 : (left < top ? left : top);
        if (mode == predicted) {
            value = value << 1 | 1;
            length += 1;
        } else {
            // The flag 0 and the three-bit remainder go out as one four-bit group, so the
            // remainder must stay below 8. With prediction 2, mode 6 becomes 5 and is sent as
            // 0101.
            value = value << 4 | static_cast<uint32_t>(mode > predicted ? mode - 1 : mode);
            length += 4;
        }
    }
    int32_t chromaLength;
    uint32_t chromaValue;
    ExpGolomb(static_cast<uint32_t>(chromaMode), &chromaLength, &chromaValue);
    // The whole header fits one 32-bit append: at most 1 + 2 + 16 bits, plus 5 for chroma mode 3.
    writeUVLC2buffer(length + chromaLength, value << chromaLength | chromaValue, w);

    CavlcList luma[16], ac[16];
    CavlcDcList dc[2];
    const int32_t lumaBits = slice->kernels.scans.pass2_scan_luma8x8intra_CAVLC(slice, luma, field);
    const int32_t chroma = slice->kernels.scans.pass2_scan_uv422(slice, ac, dc, field);
    const int32_t cbp = lumaBits + 16 * chroma;
    // coded_block_pattern, then mb_qp_delta when anything is coded.
    length = len_bitp[cbp][0];
    // This table holds the length first and the value second, the reverse of the coefficient
    // tables.
    value = len_bitp[cbp][1];
    if (cbp != 0) {
        const int32_t d = slice->mb_qp_delta;
        int32_t deltaLength;
        uint32_t deltaValue;
        // Signed mapping: positive d becomes 2d - 1, the others -2d. A delta of 2 gives codeNum 3
        // and -2 gives 4, both five bits long.
        ExpGolomb(d > 0 ? static_cast<uint32_t>(2 * d - 1) : static_cast<uint32_t>(-2 * d), &deltaLength, &deltaValue);
        value = value << deltaLength | deltaValue;
        length += deltaLength;
    }
    writeUVLC2buffer(length, value, w);

    for (int b = 0; b < 4; ++b) {
        // A skipped 8x8 block leaves its four block_cache cells as they were, since only the block
        // writers store counts.
        if (!(lumaBits >> b & 1)) continue;
        for (int k = 0; k < 4; ++k) pass2_writeLUMACoeff4x4_CAVLC(slice, b, k, &luma[4 * b + k]);
    }
    if (chroma >= 1) {
        pass2_writeCHROMA_DCCoeff4x4_CAVLC(slice, &dc[0]);
        pass2_writeCHROMA_DCCoeff4x4_CAVLC(slice, &dc[1]);
    }
    if (chroma == 2)
        for (int i = 0; i < 16; ++i) pass2_writeCHROMA_ACCoeff4x4_CAVLC(slice, 4 + i / 4, i % 4, &ac[i]);
    return cbp;
}

void pass2_writeMBLayer_IPCM_CAVLC(EncSlice* slice) {
    BitBuffer* w = slice->writer;
    if (TopOfMbaffPair(slice)) writeUVLC2buffer(1, Current(slice)->field_flag ? 1 : 0, w);
    // Exp-Golomb code of 25: the value 26 takes five bits behind four zeros.
    writeUVLC2buffer(9, 26, w);  // mb_type 25
    // I_PCM samples start on a byte boundary, so the padding must come before the first one.
    alignBuffer(w, 0);
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 16; ++x) writeUVLC2buffer(10, slice->recon_y[32 * r + x], w);
    for (int i = 0; i < 2 * 16 * 8; ++i) writeUVLC2buffer(10, slice->recon_c[i], w);
}

void pass2_write_one_macroblock_IPCM_CAVLC(EncSlice* slice) {
    MacroblockInfo* mb = Current(slice);
    mb->mb_type = kMbTypeIPcm;
    // I_PCM carries no mb_qp_delta, so the QP stays that of the macroblock before.
    mb->qp = static_cast<int8_t>(slice->prev_qp);
    mb->cbp = 0;
    mb->chroma_mode = 0;
    slice->mb_qp_delta = 0;
    pass2_TransformLumaIpredMode_IPCM(slice);
    pass2_writeMBLayer_IPCM_CAVLC(slice);
    std::memset(mb->pass2_modes, 2, 4);
    // Each of the 32 blocks is recorded with 16 coefficients, the count H.264 gives I_PCM blocks
    // when neighbours derive nC.
    std::memset(mb->block_counts, 16, 32);
}

void pass2_write_one_macroblock_CAVLC(EncSlice* slice) {
    BitBuffer* w = slice->writer;
    // Copying the buffer state gives both the starting point for the bit count and the position to
    // return to.
    const BitBuffer saved = *w;
    MacroblockInfo* mb = Current(slice);
    const int32_t cbp = pass2_writeMBLayer_CAVLC(slice, mb->field_flag, mb->chroma_mode);
    mb->cbp = static_cast<uint8_t>(cbp);
    // Resetting the delta after the layer is written is early enough, because the layer leaves it
    // out when cbp is 0.
    if (cbp == 0) {
        mb->qp = static_cast<int8_t>(slice->prev_qp);
        slice->mb_qp_delta = 0;
    }
    // Counts the header as well as the residual. From 100 bytes and 3 bits to 690 bytes and 1 bit
    // is 4720 - 2 = 4718 bits, which is over the limit.
    const int32_t bits = 8 * (w->byte_count - saved.byte_count) + w->bit_count - saved.bit_count;
    if (bits > kMaxCodedBits) {
        *w = saved;
        pass2_write_one_macroblock_IPCM_CAVLC(slice);
    } else {
        mb->mb_type = kMbTypeINxN;
        for (int b = 0; b < 4; ++b) mb->pass2_modes[b] = slice->mode_grid[kGridCell[b]];
        const int8_t* c = slice->block_cache;
        // Luma counts come from rows 1 to 4 of the eight-wide cache. Chroma counts come from rows
        // 6 to 9, Cb in columns 0 and 1, Cr in columns 4 and 5. The record keeps them as 16 luma,
        // 8 Cb and 8 Cr.
        for (int r = 0; r < 4; ++r) {
            for (int x = 0; x < 4; ++x) mb->block_counts[4 * r + x] = c[8 * (1 + r) + x];
            for (int x = 0; x < 2; ++x) {
                mb->block_counts[16 + 2 * r + x] = c[8 * (6 + r) + x];
                mb->block_counts[24 + 2 * r + x] = c[8 * (6 + r) + 4 + x];
            }
        }
    }
    slice->prev_qp = mb->qp;
}
