// CAVLC coefficient parsing of one block: coeff_token, trailing-one signs, levels, total_zeros and
// run_before, as the H.264 standard defines them.
//
// The bit position is a pair: *next_word points at the word holding the next bit (words hold their
// four payload bytes as a big-endian value, the first bit in bit 31) and *bit_pos is that bit's
// index, 31 down to 0. Both are advanced past the block. A call reads at most
// kIppCavlcMaxReadWords words from *next_word on, whatever the data, so a caller near the end of
// its buffer copies the rest into a padded block first.
//
// Levels land in a zeroed buffer: only non-zero levels are written. *levels is advanced by the
// block size the call covers (16, 4 or 8), so the caller sets it anew before every call.
// On an error nothing has been written to the buffer, the count is 0 and the position is where
// the error was found.
#pragma once

#include <cstdint>

using IppStatus = int;

inline constexpr IppStatus kIppCavlcOk = 0;
inline constexpr IppStatus kIppCavlcBadCode = -1;      // bits that no table entry begins with
inline constexpr IppStatus kIppCavlcOutOfRange = -2;   // TotalCoeff, zeros or a level beyond its bound
inline constexpr IppStatus kIppCavlcBadArgument = -5;  // nC or maxNumCoeff outside their sets
inline constexpr IppStatus kIppCavlcNullPointer = -8;

inline constexpr uint32_t kIppCavlcMaxReadWords = 32;
// level_prefix above this is refused (it would give levels beyond 16 bits anyway).
inline constexpr int kIppCavlcMaxLevelPrefix = 25;

// One variable-length code of a table: `length` bits of `code`, decoding to `value`. For coeff_token
// the value is TotalCoeff * 4 + TrailingOnes. A table ends with an entry of length 0.
struct IppCavlcCode {
    uint8_t length;
    uint8_t value;
    uint16_t code;
};

// The standard's tables in this form.
// coeff_token: [0] 0 <= nC < 2, [1] 2 <= nC < 4, [2] 4 <= nC < 8, [3] 8 <= nC, [4] nC = -1
// (4:2:0 chroma DC), [5] nC = -2 (4:2:2 chroma DC).
extern const IppCavlcCode* const ippCavlcCoeffTokenTables[6];
// total_zeros indexed by TotalCoeff (entry 0 unused): 4x4 blocks 1-15, 4:2:0 chroma DC 1-3,
// 4:2:2 chroma DC 1-7.
extern const IppCavlcCode* const ippCavlcTotalZerosTables[16];
extern const IppCavlcCode* const ippCavlcTotalZerosTablesChromaDc420[4];
extern const IppCavlcCode* const ippCavlcTotalZerosTablesChromaDc422[8];
// run_before indexed by min(zerosLeft, 7) (entry 0 unused).
extern const IppCavlcCode* const ippCavlcRunBeforeTables[8];
// Scan index k to buffer position k.
extern const int32_t ippCavlcIdentityPositions[16];

// A 4x4 block of maxNumCoeff 16 (luma) or 15 (AC blocks: the levels take scan indices 1 to 15).
// coeff_token_tables is the six-table array above, chosen from by nC (0 and up); the level of scan
// index k goes to (*levels)[positions[k]].
IppStatus ippiDecodeCAVLCCoeffs_H264_1u16s(const uint32_t** next_word, int32_t* bit_pos, int16_t* total_coeff,
                                           int16_t** levels, int32_t nC, int16_t max_num_coeff,
                                           const IppCavlcCode* const* coeff_token_tables,
                                           const IppCavlcCode* const* total_zeros_tables,
                                           const IppCavlcCode* const* run_before_tables, const int32_t* positions);
// 4:2:0 chroma DC: four levels c0..c3 in parsing order (the 2x2 matrix in raster order).
IppStatus ippiDecodeCAVLCChromaDcCoeffs_H264_1u16s(const uint32_t** next_word, int32_t* bit_pos, int16_t* total_coeff,
                                                   int16_t** levels, const IppCavlcCode* coeff_token_table,
                                                   const IppCavlcCode* const* total_zeros_tables,
                                                   const IppCavlcCode* const* run_before_tables);
// 4:2:2 chroma DC: eight levels in the raster order of the 4-row, 2-column matrix, that is parsing
// order c0, c2, c1, c5, c3, c6, c4, c7.
IppStatus ippiDecodeCAVLCChroma422DcCoeffs_H264_1u16s(const uint32_t** next_word, int32_t* bit_pos, int16_t* total_coeff,
                                                      int16_t** levels, const IppCavlcCode* coeff_token_table,
                                                      const IppCavlcCode* const* total_zeros_tables,
                                                      const IppCavlcCode* const* run_before_tables);
