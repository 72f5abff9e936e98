// Neighbour derivation: links a macroblock's record to its neighbours A (left), B (above),
// C (above right) and D (above left) of the same slice, with their availability bits, and records
// whether it is a frame or a top or bottom field macroblock. The records of a picture are one
// array in address order, so neighbours are found by position; a neighbour is available when its
// address is not below the slice's first one (one slice group).
#pragma once

#include <cstdint>

struct AvcuMacroblock;
struct AvcuSliceHeader;

// Frames without MBAFF and field pictures.
void SetMacroblockNeighbours(const AvcuSliceHeader* slice, uint32_t mb_addr, AvcuMacroblock* mb);
// MBAFF frames, before the pair's field flag is known: the pair-level references (the top records
// of the left, upper, upper-right and upper-left pairs) and their availability bits.
void SetPairNeighbours(const AvcuSliceHeader* slice, uint32_t mb_addr, AvcuMacroblock* mb);
// MBAFF frames, once the pair's field flag is known: the top-macroblock rule at an even address,
// AdjustBottomMacroblockNeighbours at an odd one.
void AdjustPairNeighbours(uint32_t mb_addr, uint8_t field_flag, AvcuMacroblock* mb);
// Bottom macroblock of a pair, by the pair state recorded at its top macroblock.
void AdjustBottomMacroblockNeighbours(AvcuMacroblock* mb);
// SetPairNeighbours and AdjustPairNeighbours in one call (CAVLC, where the flag is read first).
void SetPairNeighboursWithFieldFlag(const AvcuSliceHeader* slice, uint32_t mb_addr, uint8_t field_flag,
                                    AvcuMacroblock* mb);
