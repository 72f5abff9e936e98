// The CAVLC macroblock layer of I slices and the slice entry that runs it.
#include "cavlc/cavlc_macroblock.h"

#include <cstring>

#include "api/decoder_context.h"
#include "cabac/intra_mode_prediction.h"
#include "cabac/mb_elements.h"
#include "cabac/residual_tables.h"
#include "cavlc/cavlc_internal.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"
#include "macroblock/slice_loops.h"
#include "syntax/bit_reader.h"
#include "syntax/slice_header.h"

using namespace cavlc;

// Parses one intra macroblock at a time from the bit reader in the context and fills its record
// with type, prediction modes, coded block pattern, QP and residual. The slice entry passes a
// table of four thin decoders to the shared slice loop, and all four run one body with the chroma
// format and MBAFF flags fixed. Syntax elements are read strictly in bitstream order, so no read
// can be moved or skipped. The running QP'Y and the last QP delta live with the caller and carry
// over from one macroblock to the next. A non-zero return stops the macroblock and leaves its
// record partly filled.
const uint8_t CodedBlockPatternTableIntra[48] = {
    47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46, 16, 3,  5,  10, 12, 19, 21, 26,
    28, 35, 37, 42, 44, 1,  2,  4,  8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41,
};

namespace {

enum : uint32_t {
    kMaxMbTypeCodeNum = 25,  // I_PCM
    kMaxCbpCodeNum = 47,
    kMaxChromaPredMode = 3,
};

// A set bit keeps the predicted mode. Otherwise three bits name one of the eight remaining modes,
// and values from the predicted one upwards move up by one to skip it: with predicted 2, rem 1
// gives mode 1 and rem 2 gives mode 3.
uint8_t ReadMode(AvcuBitReader* reader, uint8_t predicted) {
    if (ReadBit(reader)) return predicted;
    const uint32_t rem = ReadFewBits(reader, 3);
    return static_cast<uint8_t>(rem < predicted ? rem : rem + 1);
}

// Only I_NxN has luma modes in the stream; an Intra_16x16 macroblock carries its mode in mb_type,
// so just the chroma mode is read for it.
int32_t DecodeModes(AvcuCavlcContext* ctx, bool constrained, uint8_t chroma_format_idc, bool mbaff, AvcuMacroblock* mb) {
    AvcuBitReader* reader = ctx->bits;
    if (mb->mb_type == kINxN) {
        avcu_cabac::DecodeLumaIntraModes(mb, constrained, mbaff, [reader](uint8_t predicted) { return ReadMode(reader, predicted); });
    }
    if (chroma_format_idc != 0) {
        const uint32_t mode = ReadUnsignedExpGolomb(reader);
        // The range is tested before the narrowing cast, as a value such as 256 would otherwise
        // wrap to the valid mode 0.
        if (mode > kMaxChromaPredMode) return kAvcuCodeSliceRanOn;
        mb->intra_chroma_pred_mode = static_cast<uint8_t>(mode);
    }
    return 0;
}

// Takes QPY without the bit-depth offset, so callers that hold QP'Y subtract QpBdOffsetY first.
void SetQp(const AvcuMbParams& params, int32_t qpy, AvcuMacroblock* mb) {
    mb->QPY = static_cast<int8_t>(qpy);
    mb->QPc_cb = ChromaQp(qpy, params.chroma_qp_index_offset, params.QpBdOffsetC);
    mb->QPc_cr = ChromaQp(qpy, params.second_chroma_qp_index_offset, params.QpBdOffsetC);
}

// Later macroblocks read these counts to choose their coeff_token tables, so they must be zero
// even when decoding returns before any residual is parsed.
void ClearResidual(AvcuMacroblock* mb) {
    mb->coded_mask_luma = 0;
    mb->coded_flags_dc = 0;
    mb->coded_mask_chroma_ac = 0;
    std::memset(mb->total_coeff_luma, 0, sizeof(mb->total_coeff_luma));
    std::memset(mb->total_coeff_chroma, 0, sizeof(mb->total_coeff_chroma));
    // Normally a no-op: the block came zero from AttachResidual.
    if (mb->residual != nullptr) ClearWrittenResidual(mb->residual);
}

// One body for the four decoders.
int32_t DecodeMacroblock(bool chroma422, bool mbaff, AvcuCavlcContext* ctx, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                         AvcuMacroblock* mb) {
    const AvcuMbParams& params = *ctx->params;
    // Monochrome and 4:4:4 have no path here (their residual syntax differs).
    if (params.chroma_format_idc != 1 && params.chroma_format_idc != 2) return kAvcuCodeUnsupported;
    AvcuBitReader* reader = ctx->bits;
    ClearResidual(mb);
    // The flag and both patterns are reset here because several paths below never assign them.
    mb->transform_size_8x8_flag = 0;
    mb->CodedBlockPatternLuma = 0;
    mb->CodedBlockPatternChroma = 0;
    const uint32_t code_num = ReadUnsignedExpGolomb(reader);
    if (code_num > kMaxMbTypeCodeNum) return kAvcuCodeSliceRanOn;
    if (code_num == kMaxMbTypeCodeNum) {
        mb->mb_type = kIPcm;
        // QpBdOffset grows by 6 for each bit of depth above 8, so an offset of 12 gives 10-bit
        // samples.
        const int luma_bits = 8 + params.QpBdOffsetY / 6;
        const int chroma_bits = 8 + params.QpBdOffsetC / 6;
        if (chroma422) {
            DecodePcmSamples_422(reader, nullptr, luma_bits, chroma_bits, mb);
        } else {
            DecodePcmSamples_420(reader, nullptr, luma_bits, chroma_bits, mb);
        }
        // Counts of 16 for later nC, as the I_PCM rule gives them.
        for (int16_t& count : mb->total_coeff_luma) count = 16;
        for (auto& component : mb->total_coeff_chroma) {
            for (int16_t& count : component) count = 16;
        }
        *last_mb_qp_delta = 0;
        // The record gets QPY 0, but *qp_prime_y is left alone: the next macroblock's delta still
        // builds on the QP in force before this one.
        SetQp(params, 0, mb);
        return reader->end_of_data ? kAvcuCodeSliceRanOn : 0;
    }
    // codeNum 0 becomes 64 (I_NxN) and 1 to 24 become 65 to 88, the Intra_16x16 types. I_PCM is
    // handled above since 64 + 25 is not its stored value, 95.
    const uint32_t code = kINxN + code_num;
    mb->mb_type = code;
    const bool i16x16 = code != kINxN;
    if (!i16x16 && params.transform_8x8_mode_flag) mb->transform_size_8x8_flag = static_cast<uint8_t>(ReadFewBits(reader, 1));
    const int32_t modes = mbaff ? DecodeIntraPredModesCavlcMbaff(ctx, params.constrained_intra_pred_flag != 0,
                                                                 params.chroma_format_idc, mb)
                                : DecodeIntraPredModesCavlc(ctx, params.constrained_intra_pred_flag != 0,
                                                            params.chroma_format_idc, mb);
    if (modes != 0) return modes;
    if (i16x16) {
        // Intra_16x16 types pack the pattern into mb_type: codeNum 13 and up (77 and up here) code
        // all luma AC blocks, the lower ones none.
        mb->CodedBlockPatternLuma = code >= 77 ? 15 : 0;
        // Each chroma value spans four prediction modes: 65 to 68 give 0, 69 to 72 give 1, 73 to
        // 76 give 2, and the cycle restarts at 77. A 2 is stored as 3, setting both the DC and the
        // AC bit.
        const uint32_t chroma = ((code - 65) >> 2) % 3;
        mb->CodedBlockPatternChroma = static_cast<uint8_t>(chroma == 2 ? 3 : chroma);
    } else {
        const uint32_t cbp_code = ReadUnsignedExpGolomb(reader);
        if (cbp_code > kMaxCbpCodeNum) return kAvcuCodeSliceRanOn;
        // The check above keeps the index inside the 48 entries. codeNum 3, for example, maps to
        // 0, nothing coded, which takes the early return below.
        const uint8_t pattern = CodedBlockPatternTableIntra[cbp_code];
        mb->CodedBlockPatternLuma = pattern & 15u;
        mb->CodedBlockPatternChroma = static_cast<uint8_t>(pattern >> 4);
    }
    const int32_t offset = params.QpBdOffsetY;
    // mb_qp_delta is absent only for I_NxN with an empty pattern; Intra_16x16 always has one
    // because its luma DC block is always coded.
    if (!i16x16 && mb->CodedBlockPatternLuma == 0 && mb->CodedBlockPatternChroma == 0) {
        *last_mb_qp_delta = 0;
        SetQp(params, (*qp_prime_y + offset + 52) % (offset + 52) - offset, mb);
        return reader->end_of_data ? kAvcuCodeSliceRanOn : 0;
    }
    const int32_t delta = ReadSignedExpGolomb(reader);
    // For 8-bit video the range is -26 to 25. It also keeps the sum below from going negative,
    // where % would give a negative QP.
    if (delta < -(26 + offset / 2) || delta > 25 + offset / 2) return kAvcuCodeSliceRanOn;
    *last_mb_qp_delta = static_cast<int8_t>(delta);
    // QP'Y wraps modulo 52 + offset: with offset 0, QP 50 and delta 5 give 107 % 52 = 3, while QP
    // 2 and delta -5 give 49.
    const int32_t qp = (*qp_prime_y + delta + offset + 52) % (offset + 52);
    *qp_prime_y = static_cast<int8_t>(qp);
    SetQp(params, qp - offset, mb);
    if (reader->end_of_data) return kAvcuCodeSliceRanOn;
    const int16_t* level_scale = ctx->tables->level_scale;
    // The remainder picks the scale row and the residual decoders apply qp / 6 as a shift: QP 28
    // uses row 4 and a shift of 4.
    const int row = qp % 6;
    int32_t result;
    // Called even when the luma pattern is 0, since the DC block must still be parsed.
    if (i16x16) {
        result = DecodeLumaResidual16x16Cavlc(ctx, static_cast<int8_t>(qp), level_scale + kAvcuLevelScale4x4Intra + 16 * row,
                                              mb, mbaff);
    } else if (mb->transform_size_8x8_flag) {
        const int16_t* scale = level_scale + kAvcuLevelScale8x8Intra + 64 * row;
        result = mbaff ? DecodeLumaResidual8x8CavlcMbaff(ctx, static_cast<int8_t>(qp), scale, mb)
                       : DecodeLumaResidual8x8Cavlc(ctx, static_cast<int8_t>(qp), scale, mb);
    } else {
        result = DecodeLumaResidual4x4Cavlc(ctx, static_cast<int8_t>(qp), level_scale + kAvcuLevelScale4x4Intra + 16 * row,
                                            mb, mbaff);
    }
    if (result != 0) return result;
    if (mb->CodedBlockPatternChroma != 0) {
        const int8_t qp_c[2] = {static_cast<int8_t>(mb->QPc_cb + params.QpBdOffsetC),
                                static_cast<int8_t>(mb->QPc_cr + params.QpBdOffsetC)};
        // The whole set of lists is passed, not a row, because Cb and Cr can have different QPs
        // and each picks its own list and row.
        const int16_t* scale = level_scale + kAvcuLevelScale4x4Intra;
        if (chroma422) {
            result = mbaff ? DecodeChromaResidualCavlcMbaff_422(ctx, mb, qp_c, scale) : DecodeChromaResidualCavlc_422(ctx, mb, qp_c, scale);
        } else {
            result = mbaff ? DecodeChromaResidualCavlcMbaff_420(ctx, mb, qp_c, scale) : DecodeChromaResidualCavlc_420(ctx, mb, qp_c, scale);
        }
        if (result != 0) return result;
    }
    return reader->end_of_data ? kAvcuCodeSliceRanOn : 0;
}

const AvcuMacroblockDecoders kCavlcDecoders = {
    {
        {DecodeIntraMacroblockCavlc_420, DecodeIntraMacroblockCavlc_422},
        {DecodeIntraMacroblockCavlcMbaff_420, DecodeIntraMacroblockCavlcMbaff_422},
    },
    {{nullptr, nullptr}, {nullptr, nullptr}},
    {nullptr, nullptr},
    {nullptr, nullptr},
};

}  // namespace

int32_t DecodeIntraPredModesCavlc(AvcuCavlcContext* ctx, bool constrained_intra_pred_flag, uint8_t chroma_format_idc,
                                  AvcuMacroblock* mb) {
    return DecodeModes(ctx, constrained_intra_pred_flag, chroma_format_idc, false, mb);
}

int32_t DecodeIntraPredModesCavlcMbaff(AvcuCavlcContext* ctx, bool constrained_intra_pred_flag,
                                       uint8_t chroma_format_idc, AvcuMacroblock* mb) {
    return DecodeModes(ctx, constrained_intra_pred_flag, chroma_format_idc, true, mb);
}

// The 4:2:0 or 4:2:2 choice must match params.chroma_format_idc; the shared body checks only that
// the format is one of the two.
int32_t DecodeIntraMacroblockCavlc_420(AvcuCavlcContext* ctx, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                       AvcuMacroblock* mb) {
    return DecodeMacroblock(false, false, ctx, qp_prime_y, last_mb_qp_delta, mb);
}

int32_t DecodeIntraMacroblockCavlc_422(AvcuCavlcContext* ctx, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                       AvcuMacroblock* mb) {
    return DecodeMacroblock(true, false, ctx, qp_prime_y, last_mb_qp_delta, mb);
}

int32_t DecodeIntraMacroblockCavlcMbaff_420(AvcuCavlcContext* ctx, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                            AvcuMacroblock* mb) {
    return DecodeMacroblock(false, true, ctx, qp_prime_y, last_mb_qp_delta, mb);
}

int32_t DecodeIntraMacroblockCavlcMbaff_422(AvcuCavlcContext* ctx, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                            AvcuMacroblock* mb) {
    return DecodeMacroblock(true, true, ctx, qp_prime_y, last_mb_qp_delta, mb);
}

// The test is for exactly 2, so slice_type must arrive already reduced to the range 0 to 4.
int32_t DecodeIntraSliceDataCavlc(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    // Inter CAVLC slices have no macroblock layer here.
    if (slice->slice_type != 2) return kAvcuCodeUnsupported;
    return DecodeSliceDataCavlcWith(&kCavlcDecoders, bits, slice, picture);
}
