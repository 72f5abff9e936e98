// CAVLC residual blocks: nC from the neighbours' coefficient counts, the block parsers of the
// platform library, then placement, scaling and the inverse transforms of the CABAC path.
#include <cstring>

#include "macroblock/decoder_kernels.h"
#include "api/decoder_context.h"
#include "cabac/inverse_transforms.h"
#include "cabac/residual_cabac.h"
#include "cabac/residual_tables.h"
#include "cabac/coefficient_scaling.h"
#include "cavlc/cavlc_internal.h"
#include "cavlc/cavlc_macroblock.h"
#include "ipp/ipp_cavlc.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"
#include "syntax/bit_reader.h"

using namespace cavlc;
using namespace avcu_scaling;

namespace {

// Runs one block parser on the reader's words. Near the end of the unit the remaining words are
// copied into a block padded with ones (what the reader returns past its data), so the parser's
// bounded read never leaves the payload buffer. Returns false for a damaged block or one that ran
// past the slice data.
template <typename Parse>
bool RunParser(AvcuBitReader* reader, const Parse& parse) {
    if (reader->end_of_data) return false;
    constexpr uint32_t kWindow = kIppCavlcMaxReadWords;
    if (reader->bytes_left >= 4 * kWindow) {
        const uint32_t* start = reader->next_word;
        if (parse(&reader->next_word, &reader->bit_pos) != kIppCavlcOk) return false;
        reader->bytes_left -= 4 * static_cast<uint32_t>(reader->next_word - start);
        reader->word = *reader->next_word;
        return true;
    }
    uint32_t window[2 * kWindow];
    const uint32_t available = (reader->bytes_left + 3) / 4;
    for (uint32_t i = 0; i < 2 * kWindow; ++i) window[i] = 0xFFFFFFFFu;
    if (available > 0) {
        window[0] = reader->word;
        for (uint32_t i = 1; i < available; ++i) window[i] = reader->next_word[i];
    }
    const uint32_t* cursor = window;
    int32_t bit_pos = reader->bit_pos;
    if (parse(&cursor, &bit_pos) != kIppCavlcOk) return false;
    const uint32_t advanced = static_cast<uint32_t>(cursor - window);
    if (advanced < available) {
        reader->next_word += advanced;
        reader->bytes_left -= 4 * advanced;
        reader->word = window[advanced];
        reader->bit_pos = bit_pos;
        return true;
    }
    if (advanced == available && bit_pos == 31) {
        // Used up to the last bit of the data: the state the reader itself reaches there.
        reader->next_word += advanced;
        reader->bytes_left = 0;
        reader->word = 0xFFFFFFFFu;
        reader->bit_pos = 31;
        return true;
    }
    reader->word = 0xFFFFFFFFu;
    reader->bit_pos = 31;
    reader->bytes_left = 0;
    reader->end_of_data = 1;
    return false;
}

// One 4x4 block (maxNumCoeff 16 or 15) into `levels` (by scan index, cleared first).
bool ParseBlock(AvcuBitReader* reader, int nC, int max_num_coeff, int16_t* levels, int16_t* total_coeff) {
    std::memset(levels, 0, 16 * sizeof(int16_t));
    return RunParser(reader, [&](const uint32_t** word, int32_t* bit_pos) {
        int16_t* cursor = levels;
        return ippiDecodeCAVLCCoeffs_H264_1u16s(word, bit_pos, total_coeff, &cursor, nC, static_cast<int16_t>(max_num_coeff),
                                                ippCavlcCoeffTokenTables, ippCavlcTotalZerosTables,
                                                ippCavlcRunBeforeTables, ippCavlcIdentityPositions);
    });
}

// nN of a neighbouring block: I_PCM counts 16, a skipped macroblock 0.
int NeighbourCount(const AvcuMacroblock* n, int16_t count) {
    if (n->mb_type == kIPcm) return 16;
    if ((n->mb_type & 0x80u) != 0) return 0;
    return count;
}

int CombineCounts(bool has_a, int a, bool has_b, int b) {
    if (has_a && has_b) return (a + b + 1) >> 1;
    if (has_a) return a;
    if (has_b) return b;
    return 0;
}

int LumaNc(const AvcuMacroblock* mb, int block, bool mbaff) {
    const int column = LumaColumn(block);
    const int row = LumaRow(block);
    bool has_a = true;
    int a = 0;
    if (column > 0) {
        a = mb->total_coeff_luma[LumaBlock(column - 1, row)];
    } else {
        const LeftNeighbour left = FindLeft(mb, row, 4, mbaff);
        has_a = left.record != nullptr;
        if (has_a) a = NeighbourCount(left.record, left.record->total_coeff_luma[LumaBlock(3, left.row)]);
    }
    bool has_b = true;
    int b = 0;
    if (row > 0) {
        b = mb->total_coeff_luma[LumaBlock(column, row - 1)];
    } else {
        const AvcuMacroblock* top = Available(mb, mb->mb_b, kAvcuNeighbourTop);
        has_b = top != nullptr;
        if (has_b) b = NeighbourCount(top, top->total_coeff_luma[LumaBlock(column, 3)]);
    }
    return CombineCounts(has_a, a, has_b, b);
}

int ChromaNc(const AvcuMacroblock* mb, int component, int block, int rows, bool mbaff) {
    const int column = block & 1;
    const int row = block >> 1;
    const int16_t* own = mb->total_coeff_chroma[component];
    bool has_a = true;
    int a = 0;
    if (column > 0) {
        a = own[block - 1];
    } else {
        const LeftNeighbour left = FindLeft(mb, row, rows, mbaff);
        has_a = left.record != nullptr;
        if (has_a) a = NeighbourCount(left.record, left.record->total_coeff_chroma[component][2 * left.row + 1]);
    }
    bool has_b = true;
    int b = 0;
    if (row > 0) {
        b = own[block - 2];
    } else {
        const AvcuMacroblock* top = Available(mb, mb->mb_b, kAvcuNeighbourTop);
        has_b = top != nullptr;
        if (has_b) b = NeighbourCount(top, top->total_coeff_chroma[component][2 * (rows - 1) + column]);
    }
    return CombineCounts(has_a, a, has_b, b);
}

int32_t Damaged() { return kAvcuCodeSliceRanOn; }

int32_t DecodeLuma8x8(AvcuCavlcContext* ctx, int32_t qp, const int16_t* level_scale_row, AvcuMacroblock* mb, bool mbaff) {
    AvcuBitReader* reader = ctx->bits;
    const uint8_t* scan8x8 = ctx->tables->scan8x8;
    const Scaling s = Scaling8x8(qp);
    for (int b = 0; b < 4; ++b) {
        int16_t* counts = mb->total_coeff_luma + 4 * b;
        if (((mb->CodedBlockPatternLuma >> b) & 1u) == 0) {
            std::memset(counts, 0, 4 * sizeof(int16_t));
            continue;
        }
        alignas(16) int32_t coeffs[64];
        std::memset(coeffs, 0, sizeof(coeffs));
        bool any = false;
        for (int j = 0; j < 4; ++j) {
            int16_t levels[16];
            if (!ParseBlock(reader, LumaNc(mb, 4 * b + j, mbaff), 16, levels, &counts[j])) return Damaged();
            if (counts[j] == 0) continue;
            any = true;
            for (int k = 0; k < 16; ++k) {
                if (levels[k] == 0) continue;
                const int p = scan8x8[4 * k + j];
                coeffs[p] = Scale(levels[k], level_scale_row[p], s);
            }
        }
        if (!any) continue;
        mb->coded_mask_luma = static_cast<uint16_t>(mb->coded_mask_luma | (0xFu << (4 * b)));
        KernelsOrPlain(ctx->kernels)->inverse_8x8(coeffs, mb->residual->luma + 128 * (b >> 1) + 8 * (b & 1));
        mb->residual->written |= WrittenLuma8x8(b);
    }
    return 0;
}

template <int kBlocks>
int32_t DecodeChroma(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2], const int16_t* level_scale_4x4,
                     bool mbaff) {
    constexpr int kRows = kBlocks / 2;
    AvcuBitReader* reader = ctx->bits;
    const uint8_t* scan4x4 = ctx->tables->scan4x4;
    // A component's block is cleared when its first coefficient arrives: most macroblocks of a
    // long-GOP stream code no chroma, and the transforms run only on coded components.
    alignas(16) int32_t coeffs[2][128];
    bool coded[2] = {false, false};
    auto start_component = [&](int component) {
        if (coded[component]) return;
        coded[component] = true;
        std::memset(coeffs[component], 0, 16 * kBlocks * sizeof(int32_t));
    };
    if (mb->CodedBlockPatternChroma & 3u) {
        for (int component = 0; component < 2; ++component) {
            int16_t levels[8] = {};
            int16_t count = 0;
            const bool parsed = RunParser(reader, [&](const uint32_t** word, int32_t* bit_pos) {
                int16_t* cursor = levels;
                if (kBlocks == 8) {
                    return ippiDecodeCAVLCChroma422DcCoeffs_H264_1u16s(word, bit_pos, &count, &cursor, ippCavlcCoeffTokenTables[5],
                                                                       ippCavlcTotalZerosTablesChromaDc422,
                                                                       ippCavlcRunBeforeTables);
                }
                return ippiDecodeCAVLCChromaDcCoeffs_H264_1u16s(word, bit_pos, &count, &cursor, ippCavlcCoeffTokenTables[4],
                                                                ippCavlcTotalZerosTablesChromaDc420, ippCavlcRunBeforeTables);
            });
            if (!parsed) return Damaged();
            if (count == 0) continue;
            start_component(component);
            int32_t c[8] = {};
            for (int k = 0; k < kBlocks; ++k) c[k] = levels[k];
            ScaleChromaDc(c, kBlocks == 8, level_scale_4x4 + 96 * (1 + component), qp_c[component], coeffs[component]);
        }
    }
    if (mb->CodedBlockPatternChroma & 2u) {
        for (int component = 0; component < 2; ++component) {
            const int32_t qp = qp_c[component];
            const Scaling s = Scaling4x4(qp);
            const int16_t* scale = level_scale_4x4 + 96 * (1 + component) + 16 * (qp % 6);
            int16_t* counts = mb->total_coeff_chroma[component];
            for (int block = 0; block < kBlocks; ++block) {
                int16_t levels[16];
                if (!ParseBlock(reader, ChromaNc(mb, component, block, kRows, mbaff), 15, levels, &counts[block])) {
                    return Damaged();
                }
                if (counts[block] == 0) continue;
                start_component(component);
                mb->coded_mask_chroma_ac |= 1u << (16 * component + block);
                for (int k = 1; k < 16; ++k) {
                    if (levels[k] == 0) continue;
                    const int p = scan4x4[k];
                    coeffs[component][16 * block + p] = Scale(levels[k], scale[p], s);
                }
            }
        }
    } else {
        std::memset(mb->total_coeff_chroma, 0, sizeof(mb->total_coeff_chroma));
    }
    for (int component = 0; component < 2; ++component) {
        // The block arrives zero: a component without coefficients needs no transform.
        if (!coded[component]) continue;
        for (int half = 0; half < kBlocks / 4; ++half) {
            KernelsOrPlain(ctx->kernels)->inverse_4x4_quad(coeffs[component] + 64 * half, mb->residual->chroma[component] + 64 * half);
            mb->residual->written |= WrittenChromaQuad(component, half);
        }
    }
    return 0;
}

}  // namespace

int32_t DecodeLumaResidual8x8Cavlc(AvcuCavlcContext* ctx, int8_t qP, const int16_t* level_scale_row, AvcuMacroblock* mb) {
    return DecodeLuma8x8(ctx, qP, level_scale_row, mb, false);
}

int32_t DecodeLumaResidual8x8CavlcMbaff(AvcuCavlcContext* ctx, int8_t qP, const int16_t* level_scale_row,
                                        AvcuMacroblock* mb) {
    return DecodeLuma8x8(ctx, qP, level_scale_row, mb, true);
}

int32_t DecodeLumaResidual4x4Cavlc(AvcuCavlcContext* ctx, int8_t qP, const int16_t* level_scale_row, AvcuMacroblock* mb,
                                   bool mbaff) {
    AvcuBitReader* reader = ctx->bits;
    const uint8_t* scan4x4 = ctx->tables->scan4x4;
    const Scaling s = Scaling4x4(qP);
    for (int block = 0; block < 16; ++block) {
        int16_t& count = mb->total_coeff_luma[block];
        if (((mb->CodedBlockPatternLuma >> (block >> 2)) & 1u) == 0) {
            count = 0;
            continue;
        }
        int16_t levels[16];
        if (!ParseBlock(reader, LumaNc(mb, block, mbaff), 16, levels, &count)) return Damaged();
        if (count == 0) continue;
        mb->coded_mask_luma = static_cast<uint16_t>(mb->coded_mask_luma | (1u << block));
        alignas(16) int32_t coeffs[16];
        std::memset(coeffs, 0, sizeof(coeffs));
        for (int k = 0; k < 16; ++k) {
            if (levels[k] == 0) continue;
            const int p = scan4x4[k];
            coeffs[p] = Scale(levels[k], level_scale_row[p], s);
        }
        KernelsOrPlain(ctx->kernels)->inverse_4x4(coeffs, mb->residual->luma + 16 * block);
        mb->residual->written |= WrittenLuma4x4(block);
    }
    return 0;
}

int32_t DecodeLumaResidual16x16Cavlc(AvcuCavlcContext* ctx, int8_t qP, const int16_t* level_scale_row,
                                     AvcuMacroblock* mb, bool mbaff) {
    AvcuBitReader* reader = ctx->bits;
    const uint8_t* scan4x4 = ctx->tables->scan4x4;
    alignas(16) int32_t coeffs[256];
    std::memset(coeffs, 0, sizeof(coeffs));
    // The DC block takes nC of block 0; its count is not a block's count for later nC.
    std::memset(mb->total_coeff_luma, 0, sizeof(mb->total_coeff_luma));
    int16_t levels[16];
    int16_t dc_count = 0;
    if (!ParseBlock(reader, LumaNc(mb, 0, mbaff), 16, levels, &dc_count)) return Damaged();
    bool any = false;
    if (dc_count > 0) {
        int32_t c[16] = {};
        for (int k = 0; k < 16; ++k) c[scan4x4[k]] = levels[k];
        int32_t f[16];
        InverseLumaDcTransform(c, f);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                coeffs[16 * LumaBlock(column, row)] = ScaleDc(f[4 * row + column], level_scale_row[0], qP);
            }
        }
        any = true;
    }
    if (mb->CodedBlockPatternLuma != 0) {
        const Scaling s = Scaling4x4(qP);
        for (int block = 0; block < 16; ++block) {
            int16_t& count = mb->total_coeff_luma[block];
            if (!ParseBlock(reader, LumaNc(mb, block, mbaff), 15, levels, &count)) return Damaged();
            if (count == 0) continue;
            any = true;
            mb->coded_mask_luma = static_cast<uint16_t>(mb->coded_mask_luma | (1u << block));
            for (int k = 1; k < 16; ++k) {
                if (levels[k] == 0) continue;
                const int p = scan4x4[k];
                coeffs[16 * block + p] = Scale(levels[k], level_scale_row[p], s);
            }
        }
    }
    if (!any) return 0;
    for (int block = 0; block < 16; ++block) KernelsOrPlain(ctx->kernels)->inverse_4x4(coeffs + 16 * block, mb->residual->luma + 16 * block);
    mb->residual->written |= kAvcuWrittenLuma;
    return 0;
}

int32_t DecodeChromaResidualCavlc_420(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2],
                                      const int16_t* level_scale_4x4) {
    return DecodeChroma<4>(ctx, mb, qp_c, level_scale_4x4, false);
}

int32_t DecodeChromaResidualCavlc_422(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2],
                                      const int16_t* level_scale_4x4) {
    return DecodeChroma<8>(ctx, mb, qp_c, level_scale_4x4, false);
}

int32_t DecodeChromaResidualCavlcMbaff_420(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2],
                                           const int16_t* level_scale_4x4) {
    return DecodeChroma<4>(ctx, mb, qp_c, level_scale_4x4, true);
}

int32_t DecodeChromaResidualCavlcMbaff_422(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2],
                                           const int16_t* level_scale_4x4) {
    return DecodeChroma<8>(ctx, mb, qp_c, level_scale_4x4, true);
}
