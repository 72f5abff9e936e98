#include "macroblock/residual_pool.h"

#include <cstring>

#include "cpu/cpu.h"
#include "macroblock/macroblock.h"
#include "syntax/slice_header.h"

const AvcuResidual kAvcuZeroResidual = {};

void ClearWrittenResidual(AvcuResidual* block) {
    uint32_t rows = block->written;
    block->written = 0;
    while (rows != 0) {
        const int row = __builtin_ctz(rows);
        rows &= rows - 1;
        int16_t* values = row < 16 ? block->luma + 16 * row : block->chroma[(row - 16) >> 3] + 16 * ((row - 16) & 7);
        std::memset(values, 0, 16 * sizeof(int16_t));
    }
}

namespace {

// Slices parsed outside a decoder (tools, tests) share this one.
AvcuResidualPool g_shared_pool = {PTHREAD_MUTEX_INITIALIZER, 1, nullptr, nullptr};

AvcuResidualPool* PoolOf(const AvcuSliceHeader* slice) {
    return slice->residual_pool != nullptr ? slice->residual_pool : &g_shared_pool;
}

AvcuResidualChunk* TakeChunk(AvcuResidualPool* pool) {
    pthread_mutex_lock(&pool->lock);
    AvcuResidualChunk* chunk = pool->free_chunks;
    if (chunk != nullptr) {
        pool->free_chunks = chunk->next;
    } else {
        chunk = static_cast<AvcuResidualChunk*>(cpu_aligned_alloc(sizeof(AvcuResidualChunk), 64));
        if (chunk != nullptr) {
            chunk->next_all = pool->all_chunks;
            pool->all_chunks = chunk;
            // Fresh memory: every row counts as written until first cleared.
            for (AvcuResidual& block : chunk->blocks) block.written = kAvcuWrittenAll;
        }
    }
    pthread_mutex_unlock(&pool->lock);
    if (chunk != nullptr) {
        chunk->next = nullptr;
        chunk->used = 0;
    }
    return chunk;
}

}  // namespace

bool InitResidualPool(AvcuResidualPool* pool) {
    pool->free_chunks = nullptr;
    pool->all_chunks = nullptr;
    pool->ready = pthread_mutex_init(&pool->lock, nullptr) == 0 ? 1 : 0;
    return pool->ready != 0;
}

void FreeResidualPool(AvcuResidualPool* pool) {
    AvcuResidualChunk* chunk = pool->all_chunks;
    while (chunk != nullptr) {
        AvcuResidualChunk* next = chunk->next_all;
        cpu_aligned_free(chunk);
        chunk = next;
    }
    pool->all_chunks = nullptr;
    pool->free_chunks = nullptr;
    if (pool->ready) pthread_mutex_destroy(&pool->lock);
    pool->ready = 0;
}

bool AttachResidual(AvcuSliceHeader* slice, AvcuMacroblock* mb) {
    if (slice->residual_spare == nullptr) {
        AvcuResidualChunk* chunk = slice->residual_chunks;
        if (chunk == nullptr || chunk->used == kAvcuResidualsPerChunk) {
            chunk = TakeChunk(PoolOf(slice));
            if (chunk == nullptr) {
                mb->residual = nullptr;
                return false;
            }
            chunk->next = slice->residual_chunks;
            slice->residual_chunks = chunk;
        }
        slice->residual_spare = &chunk->blocks[chunk->used++];
    }
    // A block back from the pool holds what its last macroblock wrote; clearing just those rows
    // costs a few stores for the sparse residual of most inter macroblocks.
    ClearWrittenResidual(slice->residual_spare);
    mb->residual = slice->residual_spare;
    return true;
}

void SettleResidual(AvcuSliceHeader* slice, AvcuMacroblock* mb) {
    // Only intra macroblocks and those with a coded block pattern carry residual syntax (I_PCM
    // carries its samples there).
    if (IsIntraMacroblock(mb) || mb->CodedBlockPatternLuma != 0 || mb->CodedBlockPatternChroma != 0) {
        slice->residual_spare = nullptr;
    } else {
        mb->residual = nullptr;
    }
}

namespace {

void ReturnChunks(AvcuSliceHeader* slice, AvcuResidualChunk* first) {
    AvcuResidualChunk* last = first;
    while (last->next != nullptr) last = last->next;
    AvcuResidualPool* pool = PoolOf(slice);
    pthread_mutex_lock(&pool->lock);
    last->next = pool->free_chunks;
    pool->free_chunks = first;
    pthread_mutex_unlock(&pool->lock);
}

}  // namespace

void RecycleResiduals(AvcuSliceHeader* slice) {
    AvcuResidualChunk* newest = slice->residual_chunks;
    if (newest == nullptr) return;
    // The spare lies in the newest chunk; every block keeps its written rows, which reuse clears.
    slice->residual_spare = nullptr;
    newest->used = 0;
    AvcuResidualChunk* older = newest->next;
    newest->next = nullptr;
    if (older != nullptr) ReturnChunks(slice, older);
}

void ReleaseResiduals(AvcuSliceHeader* slice) {
    slice->residual_spare = nullptr;
    AvcuResidualChunk* first = slice->residual_chunks;
    if (first == nullptr) return;
    slice->residual_chunks = nullptr;
    ReturnChunks(slice, first);
}
