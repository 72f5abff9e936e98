// Residual samples live apart from the picture stores' macroblock records: a slice takes blocks
// from the decoder's pool while it is parsed, for the macroblocks that carry a residual only, and
// gives them back once it is reconstructed. Records stay small and the memory follows the slices
// in flight rather than the number of stores.
#pragma once

#include <pthread.h>

#include <cstdint>

struct AvcuMacroblock;
struct AvcuSliceHeader;

// A block of 4:2:0 residual is shorter than one of 4:2:2: Cr follows Cb after chroma_step values
// and the block ends with Cr, so a 4:2:0 block never touches the last 128 values of chroma_values.
struct AvcuResidual {
    // Rows of 16 values written since the block was last cleared: bit r for luma[16 r..16 r + 15],
    // bit 16 + 8 c + r for Chroma(c)[16 r..16 r + 15]. Every writer sets the bits of what it
    // writes, so clearing those rows makes the block zero again.
    uint32_t written;
    uint32_t chroma_step = 128;  // values from Cb to Cr: 64 in a 4:2:0 block, 128 in a 4:2:2 one
    alignas(16) int16_t luma[256];
    alignas(16) int16_t chroma_values[256];

    int16_t* Chroma(int component) { return chroma_values + chroma_step * static_cast<uint32_t>(component); }
    const int16_t* Chroma(int component) const { return chroma_values + chroma_step * static_cast<uint32_t>(component); }
};

enum : uint32_t {
    kAvcuWrittenLuma = 0xFFFFu,
    kAvcuWrittenAll = 0xFFFFFFFFu,
};

// The rows an 8x8 luma quadrant (raster order, row step 16) or a 4x4 block touches.
inline uint32_t WrittenLuma8x8(int quadrant) { return 0xFFu << (8 * (quadrant >> 1)); }
inline uint32_t WrittenLuma4x4(int block) { return 1u << block; }
// Four chroma 4x4 blocks from Chroma(component) + 64 * half.
inline uint32_t WrittenChromaQuad(int component, int half) { return 0xFu << (16 + 8 * component + 4 * half); }

// Zeroes the rows `written` names and forgets them.
void ClearWrittenResidual(AvcuResidual* block);

enum : uint32_t { kAvcuResidualsPerChunk = 120 };

// A chunk's blocks follow its header, block_bytes apart (the 4:2:0 or the 4:2:2 size).
struct alignas(64) AvcuResidualChunk {
    AvcuResidualChunk* next;      // in the slice's list or the pool's free list
    AvcuResidualChunk* next_all;  // every chunk the pool made, for release at close
    uint32_t used;
    uint32_t chroma_step;
    uint32_t block_bytes;
    uint32_t last_mb;  // address of the last macroblock given one of its blocks
};

struct AvcuResidualPool {
    pthread_mutex_t lock;
    uint8_t ready;  // lock initialised
    AvcuResidualChunk* free_chunks[2];  // of 4:2:0 blocks, of 4:2:2 blocks
    AvcuResidualChunk* all_chunks;
};

// What a macroblock without a residual reads: all zero.
extern const AvcuResidual kAvcuZeroResidual;

bool InitResidualPool(AvcuResidualPool* pool);
// Frees every chunk, held by a slice or not. Nothing may use the pool afterwards.
void FreeResidualPool(AvcuResidualPool* pool);

// Gives the macroblock a zeroed block for its residual, sized for the slice's chroma format (the
// one the previous macroblock of the slice left unused, or a fresh one). False when no memory is left.
bool AttachResidual(AvcuSliceHeader* slice, AvcuMacroblock* mb);
// After the macroblock was parsed: a macroblock without residual syntax hands its block, still
// zero, to the next one and reads the shared zero block instead.
void SettleResidual(AvcuSliceHeader* slice, AvcuMacroblock* mb);
// Once every macroblock given a block so far has been reconstructed: the slice keeps its newest
// chunk to fill again from the start and returns the others to the pool, so a slice reconstructed
// while it is parsed holds about a row of blocks, still in cache when they are reused.
void RecycleResiduals(AvcuSliceHeader* slice);
// For a slice parsed whole and reconstructed row by row: returns the chunks (all but the newest)
// whose blocks belong to macroblocks before `mb_end` only, which are reconstructed. A picture then
// holds its residual for the rows still to come rather than for the whole slice until it ends,
// and the chunks go back to the slices being parsed meanwhile.
void ReleaseResidualsBefore(AvcuSliceHeader* slice, uint32_t mb_end);
// Returns the slice's blocks to its pool. Safe to call on a slice that holds none.
void ReleaseResiduals(AvcuSliceHeader* slice);
