// The analysis pass: per slice, the detection (frame or field pairs, intra modes, QP offsets) and
// the bit estimation at rotating sample QPs into the frame's statistics; per picture, the starting
// QP derived from them.
#pragma once

#include <cstdint>

#include "kernels/scan_kernels.h"

struct EncSlice;
struct EncFrame;

// Statistics: entries 0..19 the bands (twentieths of the picture), 20 + 12 s + k slice s at
// sample QP index k.
constexpr int kPass1StatEntries = 140;
extern const int8_t pass1_qp_map_CAVLC[12];
extern const int8_t pass1_qp_map_CABAC[9];

// Detection.
int32_t decide_mbaff_for_one_mbpair(EncSlice* slice, int32_t pairColumn, int32_t mbRow);
void pass1_set_MB_parameters_NOMBAFF(EncSlice* slice, int32_t addr, int32_t mbX, int32_t mbY, int32_t chromaShift);
void pass1_set_MB_parameters_MBAFF_field(EncSlice* slice, int32_t addr, int32_t pairX, int32_t mbRow, int32_t shift);
void pass1_set_MB_parameters_MBAFF_frame(EncSlice* slice, int32_t addr, int32_t mbX, int32_t mbRow, int32_t shift);
void pass1_detect_macroblock(EncSlice* slice, int32_t addr, int32_t sliceNumber, int32_t field);
void pass1_ModeDetection(EncSlice* slice);
void pass1_detect_one_slice_NOMBAFF(EncSlice* slice, int32_t sliceNumber);
void pass1_detect_one_slice_MBAFF(EncSlice* slice, int32_t sliceNumber);

// Estimation.
void pass1_start_macroblock(EncSlice* slice, int32_t addr);
void pass1_encode_one_macroblock_SSE2(EncSlice* slice, int32_t qp);
void pass1_encode_one_macroblock_SSSE3(EncSlice* slice, int32_t qp);
int32_t pass1_write_one_macroblock_CAVLC(EncSlice* slice, int32_t field);
// The slice's CABAC accumulator: bins, luma bits, chroma bits, luma and chroma fractions (1/512 bit).
struct Pass1CabacAccumulator {
    int32_t bins, lumaBits, chromaBits, lumaFraction, chromaFraction;
};
void pass1_write_one_macroblock_CABAC(EncSlice* slice, Pass1CabacAccumulator* accumulator, int32_t* bits, int32_t* bins);
int32_t pass1_writeLUMACoeff4x4_CAVLC(const int8_t* blockCache, int32_t block8x8, int32_t block4x4, const CavlcList* list);
int32_t pass1_writeCHROMA_DCCoeff4x4_CAVLC(const CavlcDcList* list);
int32_t pass1_writeCHROMA_ACCoeff4x4_CAVLC(const int8_t* blockCache, int32_t group, int32_t block, const CavlcList* list);
void pass1_encode_one_slice_NOMBAFF_CAVLC(EncSlice* slice, int32_t sliceNumber);
void pass1_encode_one_slice_NOMBAFF_CABAC(EncSlice* slice, int32_t sliceNumber);
void pass1_encode_one_slice_MBAFF_CAVLC(EncSlice* slice, int32_t sliceNumber);
void pass1_encode_one_slice_MBAFF_CABAC(EncSlice* slice, int32_t sliceNumber);

// Length tables of the CAVLC count: coeff_token plus trailing-one signs by nC class (0..1, 2..3,
// 4..7, 8..), TrailingOnes and TotalCoeff; total_zeros of 4x4 blocks by TotalCoeff - 1; 4:2:2
// chroma DC token, signs and total_zeros by TotalCoeff, TrailingOnes, total_zeros; run_before by
// min(zerosLeft - 1, 6) + run_before.
extern const uint8_t (&coeff_token_and_tranlingones_lentab)[4][4][17];
extern const uint8_t (&TotalZeros_lentab)[15][16];
extern const uint8_t (&DClookup)[9][4][8];
extern const uint8_t run_estimate_map[21];

// The picture's starting QP 0..51 from its statistics, which it clears.
int32_t pass1_calc_intial_qp(EncFrame* frame);
