// The analysis pass's macroblock fetch (needs the macroblock's neighbour_flags, field_flag and
// position fields): 8-bit source copies with their neighbours, per-block reference availability
// into the record's block_neighbours, candidate mode slots and the initial neighbour cache.
#pragma once

#include "enc_records.h"

void pass1_GetOrigAndNeighbour_SSE2(EncSlice* slice);
void pass1_GetOrigAndNeighbour_SSSE3(EncSlice* slice);

// The leading byte (top-left neighbour) of a slice's 8-bit luma copy; 17 rows of 32 bytes follow.
inline uint8_t* Pass1SrcLuma(EncSlice* slice) { return slice->pass1_luma_area + 15; }
