// CAVLC residual writers of the coding pass (4:2:2 classes) and their code tables.
#pragma once

#include <cstdint>

#include "kernels/scan_kernels.h"

struct EncSlice;

// Codes as (code, length): coeff_token by nC class (0..1, 2..3, 4..7), TrailingOnes, TotalCoeff;
// coeff_token of 4:2:2 chroma DC (nC -2); total_zeros of 4x4 blocks and of 4:2:2 chroma DC by
// TotalCoeff - 1 and total_zeros; run_before by min(zerosLeft, 7) - 1 and run_before.
extern const uint16_t TokenAC[3][4][17][2];
extern const uint16_t TokenDC[4][9][2];
extern const uint16_t TotalZeroAC[15][16][2];
extern const uint16_t TotalZeroDC[7][8][2];
extern const uint16_t Run[7][15][2];
// coded_block_pattern of intra macroblocks as (length, Exp-Golomb value = codeNum + 1).
extern const uint8_t len_bitp[48][2];
// block_cache cell of chroma AC block i (Cb 0..7, Cr 8..15, each 2 wide and 4 high in raster order).
extern const uint8_t cac_param[16];

// residual_block_cavlc of one list into the slice's writer. nC comes from the cells left of and
// above the block's cell in the slice's block_cache (-1: unavailable); the block's TotalCoeff is
// stored into its cell. Luma list `index` of 8x8 block `block8x8` is 4x4 block (2(b mod 2) +
// (k mod 2), 2(b div 2) + (k div 2)); chroma AC block 4(group - 4) + index.
void pass2_writeLUMACoeff4x4_CAVLC(EncSlice* slice, int32_t block8x8, int32_t index, const CavlcList* list);
void pass2_writeCHROMA_ACCoeff4x4_CAVLC(EncSlice* slice, int32_t group, int32_t index, const CavlcList* list);
void pass2_writeCHROMA_DCCoeff4x4_CAVLC(EncSlice* slice, const CavlcDcList* list);

// The macroblock at slice->mb_addr: I_NxN with the 8x8 transform, or I_PCM when its code would
// exceed 4710 bits; updates its record and prev_qp.
void pass2_write_one_macroblock_CAVLC(EncSlice* slice);
// The macroblock layer alone (no fallback, no record update); answers coded_block_pattern.
int32_t pass2_writeMBLayer_CAVLC(EncSlice* slice, int32_t field, int32_t chromaMode);
// I_PCM: the layer alone (the samples of recon_y and recon_c), and with the record update.
void pass2_writeMBLayer_IPCM_CAVLC(EncSlice* slice);
void pass2_write_one_macroblock_IPCM_CAVLC(EncSlice* slice);
// The four current mode-grid cells become 2 (DC); answers 2.
int32_t pass2_TransformLumaIpredMode_IPCM(EncSlice* slice);
