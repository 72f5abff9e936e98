// Quantisation rounding offsets (by per = QP index / 6, then coefficient entry) and the chroma QP
// mapping. The `_p` tables serve frame pictures, the `_i` tables MBAFF pictures.
#pragma once

#include <cstdint>

extern const int32_t (&Y_LevelOffset_p)[11][64];
extern const int32_t (&Y_LevelOffset_i)[11][64];
extern const int32_t (&C_LevelOffset_p)[10][16];
extern const int32_t (&C_LevelOffset_i)[10][16];

// Chroma QP for qPI 0..55 (52..55 as 51).
extern const uint8_t QP_SCALE_CR[56];

// QPc of a macroblock at luma QP q (-12..51) with the format's chroma offset (4 for 4:2:0 and
// 720-line 4:2:2, 3 for 1088-line 4:2:2).
inline int32_t ChromaQpOf(int32_t q, int32_t offset) {
    const int32_t qpi = q + offset;
    return qpi < 0 ? qpi : QP_SCALE_CR[qpi];
}
