// CABAC macroblock writers of the coding pass (4:2:0 class) with the I_PCM fallback.
#pragma once

#include <cstdint>

#include "bitstream/bitstream.h"

struct EncSlice;

// The macroblock at slice->mb_addr: I_NxN with the 8x8 transform, or I_PCM when its residual is
// estimated above 3532 bits. `first` nonzero: end_of_slice_flag 0 is coded first for what precedes.
// Updates its record, prev_qp, prev_qp_delta, cost_remainder and the slice's bin counter.
void pass2_write_one_macroblock_CABAC(EncSlice* slice, int32_t first);
// The macroblock layer alone; adds the residual's costs and bins, and the chroma coded_block_flag
// bins, to `tally`; answers the bins of the macroblock-level elements.
int32_t pass2_writeMBLayer_CABAC(EncSlice* slice, int32_t field, BinCost* tally);
// The four Intra_8x8 modes against their predictions and intra_chroma_pred_mode; answers their bins.
int32_t pass2_writeIntraModes_CABAC(EncSlice* slice, int32_t chromaMode);
// The chroma lists from the current levels (DC 2x2 in raster order, AC over scan positions 1..15);
// answers the chroma pattern 0, 1 or 2.
int32_t pass2_scan_uv420(const EncSlice* slice, ChromaAcCoefficients* ac, ChromaDcCoefficients* dc, int32_t field);

// I_PCM: the layer (field flag, mb_type, flush, samples of recon_y and recon_c, coder restart), the
// mb_type bins alone, one sample, and the layer with the record update.
void pass2_writeMBLayer_IPCM_CABAC(EncSlice* slice);
void pass2_writeMB_IPCM_CABAC(BinCoder* engine);
void pass2_biari_write_IPCM_pixel(BinCoder* engine, uint32_t sample);
void pass2_write_one_macroblock_IPCM_CABAC(EncSlice* slice);
