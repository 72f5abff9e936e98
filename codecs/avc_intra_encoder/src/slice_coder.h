// The coding pass over one slice: macroblock positions, the slice start, the prediction, transform
// and reconstruction of a macroblock, and the four slice coders (CAVLC or CABAC, progressive or
// MBAFF), each answering 0 for a complete slice and 1 for one that passed the slice limit.
#pragma once

#include <cstdint>

struct EncSlice;

// Position fields of the macroblock at `address` in macroblock column `column` and row `row` (in
// MBAFF pictures 2 x pair row + address mod 2); chroma shift 3 for 4:2:0, 4 for 4:2:2.
void pass2_set_MB_parameters_NOMBAFF(EncSlice* slice, int32_t address, int32_t column, int32_t row, int32_t chromaShift);
void pass2_set_MB_parameters_MBAFF_frame(EncSlice* slice, int32_t address, int32_t column, int32_t row,
                                         int32_t chromaShift);
void pass2_set_MB_parameters_MBAFF_field(EncSlice* slice, int32_t address, int32_t column, int32_t row,
                                         int32_t chromaShift);

// Slice start: position, QP prediction, output record, writer, header; in CABAC pictures the
// coder, its contexts and the slice's bin counter.
void pass2_init_slice(EncSlice* slice, int32_t sliceIndex, int32_t firstAddress);

// mb_qp_delta of a change from `previous` to `qp`, folded into -32..31 (the decoder's QP wraps
// over the 64 values -12..51).
int32_t FoldQpDelta(int32_t qp, int32_t previous);
// The QP set-up of a macroblock: pass-1 modes into the coded fields, its QP, mb_qp_delta; answers QP.
int32_t pass2_start_macroblock_qp(EncSlice* slice);

void pass2_encode_one_macroblock_SSE2(EncSlice* slice, int32_t qp);
void pass2_encode_one_macroblock_SSSE3(EncSlice* slice, int32_t qp);

int32_t pass2_encode_one_slice_CAVLC(EncSlice* slice, int32_t sliceIndex);
int32_t pass2_encode_one_slice_CABAC(EncSlice* slice, int32_t sliceIndex);
int32_t pass2_encode_one_slice_MBAFF_CAVLC(EncSlice* slice, int32_t sliceIndex);
int32_t pass2_encode_one_slice_MBAFF_CABAC(EncSlice* slice, int32_t sliceIndex);
