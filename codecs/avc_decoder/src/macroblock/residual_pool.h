// Residual samples live apart from the picture stores' macroblock records: a slice takes blocks
// from the decoder's pool while it is parsed, for the macroblocks that carry a residual only, and
// gives them back once it is reconstructed. Records stay small and the memory follows the slices
// in flight rather than the number of stores.
#pragma once

#include <pthread.h>

#include <cstdint>

struct AvcuMacroblock;
struct AvcuSliceHeader;

struct AvcuResidual {
    alignas(16) int16_t luma[256];
    alignas(16) int16_t chroma[2][128];
};

enum : uint32_t { kAvcuResidualsPerChunk = 120 };

struct AvcuResidualChunk {
    AvcuResidualChunk* next;      // in the slice's list or the pool's free list
    AvcuResidualChunk* next_all;  // every chunk the pool made, for release at close
    uint32_t used;
    AvcuResidual blocks[kAvcuResidualsPerChunk];
};

struct AvcuResidualPool {
    pthread_mutex_t lock;
    uint8_t ready;  // lock initialised
    AvcuResidualChunk* free_chunks;
    AvcuResidualChunk* all_chunks;
};

// What a macroblock without a residual reads: all zero.
extern const AvcuResidual kAvcuZeroResidual;

bool InitResidualPool(AvcuResidualPool* pool);
// Frees every chunk, held by a slice or not. Nothing may use the pool afterwards.
void FreeResidualPool(AvcuResidualPool* pool);

// Gives the macroblock a zeroed block for its residual (the one the previous macroblock of the
// slice left unused, or a fresh one). False when no memory is left.
bool AttachResidual(AvcuSliceHeader* slice, AvcuMacroblock* mb);
// After the macroblock was parsed: a macroblock without residual syntax hands its block, still
// zero, to the next one and reads the shared zero block instead.
void SettleResidual(AvcuSliceHeader* slice, AvcuMacroblock* mb);
// Returns the slice's blocks to its pool. Safe to call on a slice that holds none.
void ReleaseResiduals(AvcuSliceHeader* slice);
