// The per-macroblock record both passes share, the neighbour rules of the coding pass and the
// set-up of a macroblock's caches from its neighbours.
#pragma once

#include <cstdint>

struct EncSlice;

struct MacroblockInfo {
    // CAVLC: total_coeff of the 16 luma 4x4 blocks (4 x row + column), the 8 Cb and 8 Cr AC blocks
    // (2 x row + column); CABAC: the four luma cbp bits, the 4 Cb and 4 Cr AC flags, Cb DC, Cr DC.
    int8_t block_counts[32];
    int16_t top_mb;
    int16_t left_mb[4];  // per group of four luma lines
    uint8_t block_neighbours[4];
    int8_t pass2_modes[4];
    int8_t pass1_modes[4];
    uint8_t left_row[4];  // 4x4 row of the left neighbour bordering each group of four lines
    uint8_t slice_number;
    int8_t qp;
    uint8_t mb_type;  // 0 I_NxN, 25 I_PCM
    uint8_t cbp;
    uint8_t chroma_mode;
    uint8_t pass1_chroma_mode;
    uint8_t field_flag;
    uint8_t neighbour_flags;  // 1 top, 2 left, 4 top-left, 8 top-right
    int8_t qp_offset;
    uint8_t pass1_bytes[13];
};
static_assert(sizeof(MacroblockInfo) == 80, "one 80-byte record per macroblock");

enum : uint8_t {
    kNeighbourTop = 1,
    kNeighbourLeft = 2,
    kNeighbourTopLeft = 4,
    kNeighbourTopRight = 8,
    kMbTypeINxN = 0,
    kMbTypeIPcm = 25,
};

// Row k = 4 x (frame pair) + 2 x (top macroblock) + (left pair is a frame pair); k 7 also serves
// progressive pictures. Per group of four luma lines: the left neighbour's 4x4 row, and the offset
// added to the left pair's top address.
extern const uint8_t lookup_table[8][2][4];

// Inside the picture and in the current macroblock's slice; decided from the addresses alone.
bool mb_is_available(const EncSlice* slice, int32_t address, int32_t current);
// neighbour_flags, top_mb, left_mb and left_row of the macroblock at slice->mb_addr.
void pass1_2_CheckAvailabilityOfNeighbors(EncSlice* slice, int32_t fieldPair);
// Source samples, chroma predictor slot, mode grid and block cache of the current macroblock, and
// in CABAC pictures the context increments of the engine.
void pass2_GetOrigAndNeighbour(EncSlice* slice);
void pass2_CheckAvailabilityOfNeighborsCABAC(EncSlice* slice);
