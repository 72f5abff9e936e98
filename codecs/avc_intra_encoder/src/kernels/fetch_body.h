// The analysis pass's fetch of a macroblock: 8-bit copies of its source samples and of the source
// samples around it, the availability of each 8x8 block's references, the candidate intra modes
// and the initial neighbour cache. Included once per kernel set (the vector forms differ only in
// the instruction set they are compiled for).
#pragma once

#include <emmintrin.h>

#include <cstring>

#include "enc_records.h"
#include "mb_setup.h"

namespace {

// 16 samples >> 2 into 16 bytes.
inline void Fetch16(const uint16_t* from, uint8_t* to) {
    const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), 2);
    const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8)), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(a, b));
}

// 8 samples >> 2 into 8 bytes.
inline void Fetch8(const uint16_t* from, uint8_t* to) {
    const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(a, a));
}

inline uint8_t Byte(uint16_t sample) { return static_cast<uint8_t>(sample >> 2); }

constexpr uint8_t kAllModes[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr uint8_t kTopLeftMissing[6] = {0, 1, 2, 3, 7, 8};
constexpr uint8_t kTopOnly[4] = {0, 9, 3, 7};
constexpr uint8_t kLeftOnly[3] = {1, 10, 8};
constexpr uint8_t kNeither[1] = {11};

template <size_t N>
void SetList(EncSlice* s, int block, const uint8_t (&slots)[N]) {
    s->luma_mode_count[block] = static_cast<uint8_t>(N);
    std::memcpy(s->luma_mode_list[block], slots, N);
}

void FetchBody(EncSlice* s) {
    MacroblockInfo* mb = reinterpret_cast<MacroblockInfo*>(s->mbInfo) + s->mb_addr;
    const int nf = mb->neighbour_flags;
    const bool top = nf & kNeighbourTop, left = nf & kNeighbourLeft, topLeft = nf & kNeighbourTopLeft;
    const size_t d = mb->field_flag ? 2 : 1, w = static_cast<size_t>(s->width);
    const int x = s->luma_x, h = s->is420 ? 8 : 16;

    // Luma: row r of the macroblock in area row r + 1; the byte before each row its left neighbour.
    uint8_t* area = s->pass1_luma_area + 16;
    const uint16_t* luma = s->picture + static_cast<size_t>(s->luma_y) * w + x;
    for (size_t k = 0; k < 16; ++k) Fetch16(luma + d * k * w, area + 32 * (k + 1));
    if (left)
        for (size_t k = 0; k < 16; ++k) area[32 * (k + 1) - 1] = Byte(luma[d * k * w - 1]);
    const uint16_t* above = luma - d * w;
    if (top) Fetch16(above, area);
    if (nf & kNeighbourTopRight) Fetch8(above + 16, area + 16);
    if (topLeft) area[-1] = Byte(above[-1]);

    // Chroma, Cb then Cr.
    const size_t cw = w / 2, chromaHeight = s->is420 ? s->height / 2 : s->height;
    for (int c = 0; c < 2; ++c) {
        const uint16_t* plane = s->picture + w * s->height + c * cw * chromaHeight;
        const uint16_t* at = plane + static_cast<size_t>(s->chroma_y) * cw + x / 2;
        for (int k = 0; k < h; ++k) Fetch8(at + d * k * cw, s->pass1_src_chroma + 8 * (c * h + k));
        uint8_t* edge = s->pass1_chroma_edge[c] + 8;
        const uint16_t* up = at - d * cw;
        if (topLeft) edge[-1] = Byte(up[-1]);
        if (top) Fetch8(up, edge);
        if (left)
            for (int k = 0; k < h; ++k) edge[8 + k] = Byte(at[d * k * cw - 1]);
    }

    // Reference availability of the four 8x8 blocks.
    mb->block_neighbours[0] = static_cast<uint8_t>((nf & 7) | (top ? kNeighbourTopRight : 0));
    mb->block_neighbours[1] = static_cast<uint8_t>(kNeighbourLeft | (top ? kNeighbourTop | kNeighbourTopLeft : 0) |
                                                   (nf & kNeighbourTopRight));
    mb->block_neighbours[2] = static_cast<uint8_t>(kNeighbourTop | kNeighbourTopRight |
                                                   (left ? kNeighbourLeft | kNeighbourTopLeft : 0));
    mb->block_neighbours[3] = kNeighbourTop | kNeighbourLeft | kNeighbourTopLeft;

    // Candidate modes: only those whose reference samples exist.
    if (top && left) {
        if (topLeft) {
            SetList(s, 0, kAllModes);
        } else {
            SetList(s, 0, kTopLeftMissing);
        }
    } else if (top) {
        SetList(s, 0, kTopOnly);
    } else if (left) {
        SetList(s, 0, kLeftOnly);
    } else {
        SetList(s, 0, kNeither);
    }
    if (top) {
        SetList(s, 1, kAllModes);
    } else {
        SetList(s, 1, kLeftOnly);
    }
    if (left) {
        SetList(s, 2, kAllModes);
    } else {
        SetList(s, 2, kTopOnly);
    }
    SetList(s, 3, kAllModes);
    int n = 0;
    s->chroma_mode_list[n++] = top && left ? 0 : top ? 4 : left ? 5 : 6;
    if (left) s->chroma_mode_list[n++] = 1;
    if (top) s->chroma_mode_list[n++] = 2;
    if (top && left && topLeft) s->chroma_mode_list[n++] = 3;
    s->chroma_mode_count = static_cast<uint8_t>(n);

    int8_t* cache = s->block_cache;
    if (s->is420) {
        for (int cell : {8, 9, 16, 17, 19, 21, 32, 33, 36, 37, 40, 41, 44, 45}) cache[cell] = 0;
        return;
    }
    // Pass 1 keeps no counts of other macroblocks: an existing neighbour counts as 0.
    std::memset(cache, 0, 80);
    if (!left) {
        for (int cell : {7, 15, 23, 31}) cache[cell] = -1;
        for (int r = 0; r < h / 4; ++r) cache[47 + 8 * r] = cache[51 + 8 * r] = -1;
    }
    if (!top)
        for (int cell : {0, 1, 2, 3, 40, 41, 44, 45}) cache[cell] = -1;
}

}  // namespace
