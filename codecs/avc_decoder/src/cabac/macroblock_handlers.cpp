/*
 * Decodes one CABAC macroblock: mb_type, prediction data, coded_block_pattern, mb_qp_delta, then
 * the residual, all into the macroblock record. The exported handlers only choose an instance of
 * one template by slice kind, chroma format and MBAFF. Neighbour records steer the context choice,
 * and the context slots adapt with the decoded bins, so macroblocks must be decoded in stream
 * order. The caller's qp_prime_y and last_mb_qp_delta carry state from one macroblock to the next.
 * I_PCM leaves this path early, reading raw samples and restarting the arithmetic decoder.
 */
#include <cstring>

#include "api/decoder_context.h"
#include "cabac/cabac_engine.h"
#include "cabac/inter_pred_cabac.h"
#include "cabac/mb_elements.h"
#include "cabac/mb_header_cursor.h"
#include "cabac/mb_type_elements.h"
#include "cabac/residual_cabac.h"
#include "cabac/residual_tables.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"
#include "syntax/bit_reader.h"

namespace {

void ReadPcm(AvcuBitReader* reader, AvcuCabacEngine* engine, int luma_bits, int chroma_bits, int chroma_samples,
             AvcuMacroblock* mb) {
    // Mode 2 is DC, which the standard assumes for an available neighbour not coded as I_NxN when
    // it predicts a block's mode.
    std::memset(mb->intra_pred_mode, 2, sizeof(mb->intra_pred_mode));
    while (!BitReaderAligned(reader)) ReadBit(reader);
    // These are finished sample values, not coefficients; they only share the residual buffer.
    for (int i = 0; i < 256; ++i) mb->residual->luma[i] = static_cast<int16_t>(ReadBits(reader, static_cast<uint32_t>(luma_bits)));
    for (int component = 0; component < 2; ++component) {
        for (int i = 0; i < chroma_samples; ++i) {
            mb->residual->Chroma(component)[i] = static_cast<int16_t>(ReadBits(reader, static_cast<uint32_t>(chroma_bits)));
        }
    }
    mb->residual->written = kAvcuWrittenAll;
    // The raw reads moved the reader on, so the engine's old range and offset no longer fit the
    // stream. A null engine skips the restart.
    if (engine != nullptr) InitCabacDecodingEngine(reader, engine);
    mb->transform_size_8x8_flag = 0;
}

enum class SliceKind { I, P, B };

// Codes as the mb_type decoders return them, not the numbers of the standard's tables. An intra
// type has the same code in I, P and B slices.
enum : uint32_t {
    kINxN = 64,
    kIPcm = 95,
    kBDirect16x16 = 107,
    kInter8x8 = 3,
};

// qpy is QPY without the bit depth offset, so it can go down to -QpBdOffsetY. Cb and Cr have their
// own index offsets and may end up with different QPs.
void SetQp(const AvcuMbParams& params, int32_t qpy, AvcuMacroblock* mb) {
    mb->QPY = static_cast<int8_t>(qpy);
    mb->QPc_cb = ChromaQp(qpy, params.chroma_qp_index_offset, params.QpBdOffsetC);
    mb->QPc_cr = ChromaQp(qpy, params.second_chroma_qp_index_offset, params.QpBdOffsetC);
}

// One body for every handler, built per slice kind, chroma format and MBAFF.
// The elements ahead of the residual run on one cursor, stored back before the residual decoders
// (which open their own) and on every way out.
// Flattened, so that the shared walk over the intra blocks is inlined as well and the cursor never
// leaves registers.
template <SliceKind kind, bool chroma422, bool mbaff>
[[gnu::flatten]] int32_t DecodeMacroblock(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta, int ref_idx_l0_present,
                         int ref_idx_l1_present, AvcuMacroblock* mb) {
    const AvcuMbParams& params = *context->params;
    // Monochrome and 4:4:4 have no path here.
    if (params.chroma_format_idc != 1 && params.chroma_format_idc != 2) return kAvcuCodeUnsupported;
    AvcuCabacEngine* engine = &context->engine;
    AvcuBitReader* reader = engine->reader;
    uint8_t* slots = engine->contexts.slot;
    AvcuCabacCursor cursor(engine);
    const uint32_t code = kind == SliceKind::I   ? avcu_cabac::MbTypeI(cursor, slots, mb)
                          : kind == SliceKind::P ? avcu_cabac::MbTypeP(cursor, slots)
                                                 : avcu_cabac::MbTypeB(cursor, slots, mb);
    mb->mb_type = code;
    // Cleared before the type is examined, because the I_PCM path returns without parsing a
    // pattern.
    mb->CodedBlockPatternLuma = 0;
    mb->CodedBlockPatternChroma = 0;
    if (code == kIPcm) {
        // The samples are read through the reader itself, so the cursor's state has to be back in
        // the engine first. The cursor is stale after the restart and must not be used again.
        cursor.StoreTo(engine);
        // The offset grows by 6 for each bit above 8: an offset of 12 gives 8 + 12 / 6 = 10 bits.
        const int luma_bits = 8 + params.QpBdOffsetY / 6;
        const int chroma_bits = 8 + params.QpBdOffsetC / 6;
        if (chroma422) {
            DecodePcmSamples_422(reader, engine, luma_bits, chroma_bits, mb);
        } else {
            DecodePcmSamples_420(reader, engine, luma_bits, chroma_bits, mb);
        }
        *last_mb_qp_delta = 0;
        // Only the record gets QP 0. *qp_prime_y stays as it was, so the next mb_qp_delta builds
        // on the QP from before this macroblock.
        SetQp(params, 0, mb);
        return reader->end_of_data ? kAvcuCodeSliceRanOn : 0;
    }
    // True for codes 64 to 95. B_Direct_16x16 (107, 0x6B) masks to 0x60, and the other inter codes
    // lie below 64.
    const bool intra = (code & 0x60u) == 0x40u;
    const bool i16x16 = code >= 65 && code <= 88;
    if (intra) {
        // Read ahead of the luma modes, as it decides whether they apply to 8x8 or 4x4 blocks.
        mb->transform_size_8x8_flag =
            params.transform_8x8_mode_flag && code == kINxN ? static_cast<uint8_t>(avcu_cabac::TransformSize8x8Flag(cursor, slots, mb)) : 0;
        if (code == kINxN) avcu_cabac::LumaIntraModes(cursor, slots, params.constrained_intra_pred_flag != 0, mbaff, mb);
        mb->intra_chroma_pred_mode = static_cast<uint8_t>(avcu_cabac::IntraChromaPredMode(cursor, slots, mb));
    } else if (code == kBDirect16x16) {
        // This type has no ref_idx or mvd in the stream. The zeros do not affect later contexts,
        // since UsesList rejects code 107.
        std::memset(mb->ref_idx_l0, 0, sizeof(mb->ref_idx_l0));
        std::memset(mb->ref_idx_l1, 0, sizeof(mb->ref_idx_l1));
        std::memset(mb->mvd_l0, 0, sizeof(mb->mvd_l0));
        std::memset(mb->mvd_l1, 0, sizeof(mb->mvd_l1));
    } else if (code == kInter8x8) {
        // P_8x8 / B_8x8: their sub-macroblock prediction is not decoded, so they are refused rather
        // than mis-parsed.
        cursor.StoreTo(engine);
        return kAvcuCodeUnsupported;
    } else {
        // P types are 20-22 here; B types outside the one- and two-partition ones are refused.
        if (kind == SliceKind::B && !avcu_cabac::IsBTwoPartitionType(code)) {
            cursor.StoreTo(engine);
            return kAvcuCodeUnsupported;
        }
        int32_t damaged = 0;
        // A zero entry means that ref_idx is not read for that list; partitions using the list
        // then get index 0.
        const int present[2] = {ref_idx_l0_present, ref_idx_l1_present};
        avcu_cabac::InterPartitions(cursor, slots, params, present, kind == SliceKind::B ? 2 : 1, mbaff, mb, &damaged);
        if (damaged) {
            cursor.StoreTo(engine);
            return kAvcuCodeSliceRanOn;
        }
    }
    if (i16x16) {
        mb->CodedBlockPatternLuma = code >= 77 ? 15 : 0;
        // Inverts 65 + 12 * luma + 4 * chroma + mode; the modulo drops the luma part. Code 82
        // gives 17 >> 2 = 4, then 4 % 3 = 1, with luma 15 because 82 >= 77.
        const uint32_t chroma = ((code - 65) >> 2) % 3;
        // Bit 0 stands for any chroma coefficients and bit 1 for AC ones, so the standard's 2
        // becomes 3, as CodedBlockPatternChroma also returns it.
        mb->CodedBlockPatternChroma = static_cast<uint8_t>(chroma == 2 ? 3 : chroma);
    } else {
        mb->CodedBlockPatternLuma = static_cast<uint8_t>(avcu_cabac::CodedBlockPatternLuma(cursor, slots, mb, mbaff));
        mb->CodedBlockPatternChroma = static_cast<uint8_t>(avcu_cabac::CodedBlockPatternChroma(cursor, slots, mb));
        // Inter macroblocks (all without sub-8x8 partitions here) may switch to the 8x8 transform;
        // B_Direct_16x16 only where direct prediction works on 8x8 blocks.
        if (!intra && mb->CodedBlockPatternLuma != 0 && params.transform_8x8_mode_flag &&
            (code != kBDirect16x16 || params.direct_8x8_inference_flag)) {
            mb->transform_size_8x8_flag = static_cast<uint8_t>(avcu_cabac::TransformSize8x8Flag(cursor, slots, mb));
        }
    }
    const int32_t offset = params.QpBdOffsetY;
    // I_16x16 is excluded because it carries mb_qp_delta and luma DC levels even when both
    // patterns are 0.
    if (!i16x16 && mb->CodedBlockPatternLuma == 0 && mb->CodedBlockPatternChroma == 0) {
        cursor.StoreToInline(engine);
        *last_mb_qp_delta = 0;
        // The same wrap as below with a delta of 0. With offset 12 and *qp_prime_y 40: (40 + 12 +
        // 52) % 64 - 12 = 28.
        SetQp(params, (*qp_prime_y + offset + 52) % (offset + 52) - offset, mb);
        return reader->end_of_data ? kAvcuCodeSliceRanOn : 0;
    }
    int32_t damaged = 0;
    const int32_t delta = avcu_cabac::MbQpDelta(cursor, slots, *last_mb_qp_delta, avcu_cabac::MbQpDeltaLimit(params), &damaged);
    // Stored before the test, since both the damaged exit and the residual decoders need the
    // engine up to date.
    cursor.StoreToInline(engine);
    if (damaged) return kAvcuCodeSliceRanOn;
    *last_mb_qp_delta = static_cast<int8_t>(delta);
    // Adding offset + 52 keeps the sum positive for the lowest delta, so the result stays in 0 to
    // offset + 51. At 8 bits, 50 + 5 wraps to 3 and 2 - 5 wraps to 49.
    const int32_t qp = (*qp_prime_y + delta + offset + 52) % (offset + 52);
    *qp_prime_y = static_cast<int8_t>(qp);
    SetQp(params, qp - offset, mb);
    const int16_t* level_scale = context->tables->level_scale;
    // The scale tables have one row per qp % 6, of 16 entries for 4x4 and 64 for 8x8. QP 28 uses
    // row 4, which starts at entry 64 or 256 of its table.
    const int row = qp % 6;
    if (i16x16) {
        DecodeLumaResidual16x16Cabac(context, qp, level_scale + kAvcuLevelScale4x4Intra + 16 * row, mb, &damaged);
    } else if (mb->transform_size_8x8_flag) {
        const int base = intra ? kAvcuLevelScale8x8Intra : kAvcuLevelScale8x8Inter;
        DecodeLumaResidual8x8Cabac(context, qp, level_scale + base + 64 * row, mb, &damaged);
    } else {
        const int base = intra ? kAvcuLevelScale4x4Intra : kAvcuLevelScale4x4Inter;
        DecodeLumaResidual4x4Cabac(context, qp, level_scale + base + 16 * row, mb, &damaged);
    }
    if (mb->CodedBlockPatternChroma != 0) {
        // The record holds chroma QPs without the bit depth offset; scaling needs it added back.
        const int32_t qp_c[2] = {mb->QPc_cb + params.QpBdOffsetC, mb->QPc_cr + params.QpBdOffsetC};
        // No row is added here, unlike for luma: Cb and Cr can differ in QP, so one row could not
        // serve both.
        DecodeChromaResidualCabac(context, qp_c, level_scale + (intra ? kAvcuLevelScale4x4Intra : kAvcuLevelScale4x4Inter),
                                  chroma422, mbaff, mb, &damaged);
    }
    // A conforming slice never reads past its data before its last end_of_slice_flag.
    return damaged || reader->end_of_data ? kAvcuCodeSliceRanOn : 0;
}

}  // namespace

// 4:2:0 has 8x8 = 64 samples per chroma component.
void DecodePcmSamples_420(AvcuBitReader* reader, AvcuCabacEngine* engine, int luma_bits, int chroma_bits, AvcuMacroblock* mb) {
    ReadPcm(reader, engine, luma_bits, chroma_bits, 64, mb);
}

// 4:2:2 has 8x16 = 128 samples per chroma component.
void DecodePcmSamples_422(AvcuBitReader* reader, AvcuCabacEngine* engine, int luma_bits, int chroma_bits, AvcuMacroblock* mb) {
    ReadPcm(reader, engine, luma_bits, chroma_bits, 128, mb);
}

int32_t DecodeIMacroblockCabac_420(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta, AvcuMacroblock* mb) {
    return DecodeMacroblock<SliceKind::I, false, false>(context, qp_prime_y, last_mb_qp_delta, 0, 0, mb);
}

int32_t DecodeIMacroblockCabac_422(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta, AvcuMacroblock* mb) {
    return DecodeMacroblock<SliceKind::I, true, false>(context, qp_prime_y, last_mb_qp_delta, 0, 0, mb);
}

// MBAFF changes how the left neighbours are found for the luma modes and the luma pattern.
int32_t DecodeIMacroblockCabacMbaff_420(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                        AvcuMacroblock* mb) {
    return DecodeMacroblock<SliceKind::I, false, true>(context, qp_prime_y, last_mb_qp_delta, 0, 0, mb);
}

int32_t DecodeIMacroblockCabacMbaff_422(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                        AvcuMacroblock* mb) {
    return DecodeMacroblock<SliceKind::I, true, true>(context, qp_prime_y, last_mb_qp_delta, 0, 0, mb);
}

// The list 1 flag is a plain 0, as P partitions are walked with a single list.
int32_t DecodePMacroblockCabac_420(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                   int ref_idx_l0_present, AvcuMacroblock* mb) {
    return DecodeMacroblock<SliceKind::P, false, false>(context, qp_prime_y, last_mb_qp_delta, ref_idx_l0_present, 0, mb);
}

int32_t DecodePMacroblockCabac_422(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                   int ref_idx_l0_present, AvcuMacroblock* mb) {
    return DecodeMacroblock<SliceKind::P, true, false>(context, qp_prime_y, last_mb_qp_delta, ref_idx_l0_present, 0, mb);
}

int32_t DecodeBMacroblockCabac_420(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                   int ref_idx_l0_present, int ref_idx_l1_present, AvcuMacroblock* mb) {
    return DecodeMacroblock<SliceKind::B, false, false>(context, qp_prime_y, last_mb_qp_delta, ref_idx_l0_present,
                            ref_idx_l1_present, mb);
}

int32_t DecodeBMacroblockCabac_422(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta,
                                   int ref_idx_l0_present, int ref_idx_l1_present, AvcuMacroblock* mb) {
    return DecodeMacroblock<SliceKind::B, true, false>(context, qp_prime_y, last_mb_qp_delta, ref_idx_l0_present,
                            ref_idx_l1_present, mb);
}
