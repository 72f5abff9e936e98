#include "macroblock/residual_pool.h"

#include <cstddef>
#include <cstring>

#include "cpu/cpu.h"
#include "macroblock/macroblock.h"
#include "macroblock/prefetch.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

const AvcuResidual kAvcuZeroResidual = {};

void ClearWrittenResidual(AvcuResidual* block) {
    // A 4:2:0 block has four rows per component: the bits of rows 4 to 7 name nothing there.
    const uint32_t every_row = block->chroma_step == 128 ? kAvcuWrittenAll : 0x0F0FFFFFu;
    uint32_t rows = block->written & every_row;
    block->written = 0;
    if (rows == every_row) {
        // Every row (an intra macroblock's usual case): luma and both chroma blocks lie end to end.
        static_assert(offsetof(AvcuResidual, chroma_values) == offsetof(AvcuResidual, luma) + sizeof(block->luma),
                      "chroma follows luma");
        std::memset(block->luma, 0, sizeof(block->luma) + 2 * sizeof(int16_t) * block->chroma_step);
        return;
    }
    while (rows != 0) {
        const int row = __builtin_ctz(rows);
        rows &= rows - 1;
        int16_t* values = row < 16 ? block->luma + 16 * row : block->Chroma((row - 16) >> 3) + 16 * ((row - 16) & 7);
        std::memset(values, 0, 16 * sizeof(int16_t));
    }
}

namespace {

// Slices parsed outside a decoder (tools, tests) share this one.
AvcuResidualPool g_shared_pool = {PTHREAD_MUTEX_INITIALIZER, 1, {nullptr, nullptr}, nullptr};

AvcuResidualPool* PoolOf(const AvcuSliceHeader* slice) {
    return slice->residual_pool != nullptr ? slice->residual_pool : &g_shared_pool;
}

constexpr uint32_t kChunkHeader = sizeof(AvcuResidualChunk);
static_assert(kChunkHeader % alignof(AvcuResidual) == 0, "blocks follow the header aligned");

// Bytes of a block whose Cr starts chroma_step values after Cb, rounded to the block alignment.
constexpr uint32_t BlockBytes(uint32_t chroma_step) {
    // Cb and Cr of chroma_step values each, two bytes a value.
    const uint32_t end = static_cast<uint32_t>(offsetof(AvcuResidual, chroma_values)) + 2u * 2u * chroma_step;
    return (end + alignof(AvcuResidual) - 1) / alignof(AvcuResidual) * alignof(AvcuResidual);
}
static_assert(BlockBytes(128) == sizeof(AvcuResidual), "a 4:2:2 block is the whole structure");

AvcuResidual* BlockOf(AvcuResidualChunk* chunk, uint32_t index) {
    return reinterpret_cast<AvcuResidual*>(reinterpret_cast<unsigned char*>(chunk) + kChunkHeader +
                                           static_cast<size_t>(chunk->block_bytes) * index);
}

// 4:2:0 and monochrome slices take the short form, any other slice blocks of the whole size.
uint32_t ChromaStepOf(const AvcuSliceHeader* slice) {
    return slice->sps != nullptr && slice->sps->chroma_format_idc < 2 ? 64u : 128u;
}

AvcuResidualChunk** FreeListOf(AvcuResidualPool* pool, uint32_t chroma_step) {
    return &pool->free_chunks[chroma_step == 128 ? 1 : 0];
}

AvcuResidualChunk* TakeChunk(AvcuResidualPool* pool, uint32_t chroma_step) {
    AvcuResidualChunk** free_list = FreeListOf(pool, chroma_step);
    pthread_mutex_lock(&pool->lock);
    AvcuResidualChunk* chunk = *free_list;
    if (chunk != nullptr) *free_list = chunk->next;
    pthread_mutex_unlock(&pool->lock);
    if (chunk == nullptr) {
        // A new chunk is allocated and its fresh pages touched outside the lock: the first touches
        // fault page by page, and the other workers' slices must not wait behind them.
        const uint32_t block_bytes = BlockBytes(chroma_step);
        chunk = static_cast<AvcuResidualChunk*>(cpu_aligned_alloc(kChunkHeader + size_t{block_bytes} * kAvcuResidualsPerChunk, 64));
        if (chunk == nullptr) return nullptr;
        chunk->chroma_step = chroma_step;
        chunk->block_bytes = block_bytes;
        // Fresh memory: every row counts as written until first cleared.
        for (uint32_t i = 0; i < kAvcuResidualsPerChunk; ++i) {
            AvcuResidual* block = BlockOf(chunk, i);
            block->written = kAvcuWrittenAll;
            block->chroma_step = chroma_step;
        }
        pthread_mutex_lock(&pool->lock);
        chunk->next_all = pool->all_chunks;
        pool->all_chunks = chunk;
        pthread_mutex_unlock(&pool->lock);
    }
    chunk->next = nullptr;
    chunk->used = 0;
    return chunk;
}

}  // namespace

bool InitResidualPool(AvcuResidualPool* pool) {
    pool->free_chunks[0] = pool->free_chunks[1] = nullptr;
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
    pool->free_chunks[0] = pool->free_chunks[1] = nullptr;
    if (pool->ready) pthread_mutex_destroy(&pool->lock);
    pool->ready = 0;
}

bool AttachResidual(AvcuSliceHeader* slice, AvcuMacroblock* mb) {
    if (slice->residual_spare == nullptr) {
        AvcuResidualChunk* chunk = slice->residual_chunks;
        if (chunk == nullptr || chunk->used == kAvcuResidualsPerChunk) {
            chunk = TakeChunk(PoolOf(slice), ChromaStepOf(slice));
            if (chunk == nullptr) {
                mb->residual = nullptr;
                return false;
            }
            chunk->next = slice->residual_chunks;
            slice->residual_chunks = chunk;
        }
        slice->residual_spare = BlockOf(chunk, chunk->used++);
        if (chunk->used < kAvcuResidualsPerChunk) PrefetchBytes<true>(BlockOf(chunk, chunk->used), chunk->block_bytes);
    }
    slice->residual_chunks->last_mb = mb->mb_addr;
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
    AvcuResidualChunk** free_list = FreeListOf(pool, first->chroma_step);
    pthread_mutex_lock(&pool->lock);
    last->next = *free_list;
    *free_list = first;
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

void ReleaseResidualsBefore(AvcuSliceHeader* slice, uint32_t mb_end) {
    // Newest first, and the macroblocks of a slice take blocks in address order: the chunks past
    // the first one that ends before mb_end all do.
    AvcuResidualChunk* newer = slice->residual_chunks;
    if (newer == nullptr) return;
    while (newer->next != nullptr && newer->next->last_mb >= mb_end) newer = newer->next;
    AvcuResidualChunk* done = newer->next;
    if (done == nullptr) return;
    newer->next = nullptr;
    ReturnChunks(slice, done);
}

void ReleaseResiduals(AvcuSliceHeader* slice) {
    slice->residual_spare = nullptr;
    AvcuResidualChunk* first = slice->residual_chunks;
    if (first == nullptr) return;
    slice->residual_chunks = nullptr;
    ReturnChunks(slice, first);
}
