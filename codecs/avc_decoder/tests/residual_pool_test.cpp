// Residual blocks are cleared only where they were written: the rows each writer names must cover
// what it writes, and a block back from the pool must read zero whatever its last macroblock wrote.
#include <gtest/gtest.h>

#include <cstring>

#include "macroblock/macroblock.h"
#include "macroblock/residual_pool.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace {

// Every value of the block that is not zero, as bits of the 16-value rows the written mask names.
// Only the block's own values: a 4:2:0 block holds 64 per chroma component and ends after Cr's.
uint32_t RowsHoldingValues(const AvcuResidual& block) {
    uint32_t rows = 0;
    for (int i = 0; i < 256; ++i) {
        if (block.luma[i] != 0) rows |= 1u << (i / 16);
    }
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < static_cast<int>(block.chroma_step); ++i) {
            if (block.Chroma(c)[i] != 0) rows |= 1u << (16 + 8 * c + i / 16);
        }
    }
    return rows;
}

TEST(ResidualPool, WritersNameEveryRowTheyWrite) {
    // The areas the transforms write, as they address them: an 8x8 quadrant in raster order (row
    // step 16), a 4x4 block in block order, four chroma blocks of one half.
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        AvcuResidual block{};
        int16_t* origin = block.luma + 128 * (quadrant >> 1) + 8 * (quadrant & 1);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) origin[16 * y + x] = 1;
        }
        EXPECT_EQ(RowsHoldingValues(block) & ~WrittenLuma8x8(quadrant), 0u) << "quadrant " << quadrant;
    }
    for (int b = 0; b < 16; ++b) {
        AvcuResidual block{};
        for (int i = 0; i < 16; ++i) block.luma[16 * b + i] = 1;
        EXPECT_EQ(RowsHoldingValues(block), WrittenLuma4x4(b)) << "block " << b;
    }
    for (int c = 0; c < 2; ++c) {
        for (int half = 0; half < 2; ++half) {
            AvcuResidual block{};
            for (int i = 0; i < 64; ++i) block.Chroma(c)[64 * half + i] = 1;
            EXPECT_EQ(RowsHoldingValues(block), WrittenChromaQuad(c, half)) << "component " << c << " half " << half;
        }
    }
}

TEST(ResidualPool, ClearingZeroesExactlyTheNamedRows) {
    const uint32_t masks[] = {0u, 1u, 0x8000u, 0x10000u, 0x80000000u, 0x00FF00F0u, kAvcuWrittenLuma, kAvcuWrittenAll};
    for (uint32_t mask : masks) {
        SCOPED_TRACE(mask);
        AvcuResidual block;
        std::memset(static_cast<void*>(&block), 0x7B, sizeof(block));  // every value, then the fields
        block.chroma_step = 128;
        block.written = mask;
        ClearWrittenResidual(&block);
        EXPECT_EQ(block.written, 0u);
        EXPECT_EQ(RowsHoldingValues(block), ~mask);
    }
}

TEST(ResidualPool, BlocksComeBackZeroAfterAnySliceWroteThem) {
    AvcuResidualPool pool;
    ASSERT_TRUE(InitResidualPool(&pool));
    AvcuSliceHeader slice{};
    slice.residual_pool = &pool;
    // More macroblocks than one chunk holds; each writes its own pattern and names those rows.
    constexpr int kCount = kAvcuResidualsPerChunk + 7;
    static AvcuMacroblock records[kCount];
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kCount; ++i) {
            AvcuMacroblock* mb = &records[i];
            *mb = AvcuMacroblock{};
            ASSERT_TRUE(AttachResidual(&slice, mb));
            ASSERT_EQ(RowsHoldingValues(*mb->residual), 0u) << "round " << round << " macroblock " << i;
            const uint32_t rows = (0x9E3779B9u * static_cast<uint32_t>(i + 1 + round)) | 1u;
            for (int r = 0; r < 32; ++r) {
                if (((rows >> r) & 1u) == 0) continue;
                int16_t* values = r < 16 ? mb->residual->luma + 16 * r : mb->residual->Chroma((r - 16) / 8) + 16 * (r % 8);
                for (int k = 0; k < 16; ++k) values[k] = static_cast<int16_t>(k - 8 + (k == 8));
            }
            mb->residual->written |= rows;
            mb->mb_type = 0x40;  // intra: keeps its block
            SettleResidual(&slice, mb);
        }
        ReleaseResiduals(&slice);
    }
    FreeResidualPool(&pool);
}

// 4:2:0 slices take short blocks (Cr right after Cb's 64 values); a block marked as wholly written,
// as I_PCM marks it, is cleared within its own values and never into the block after it.
TEST(ResidualPool, FourTwoZeroBlocksAreShortAndClearOnlyTheirOwnValues) {
    AvcuResidualPool pool;
    ASSERT_TRUE(InitResidualPool(&pool));
    AvcuSeqParamSet sps{};
    sps.chroma_format_idc = 1;
    AvcuSliceHeader slice{};
    slice.residual_pool = &pool;
    slice.sps = &sps;
    static AvcuMacroblock records[2];
    for (AvcuMacroblock& mb : records) {
        mb = AvcuMacroblock{};
        mb.mb_type = 0x40;
        ASSERT_TRUE(AttachResidual(&slice, &mb));
        SettleResidual(&slice, &mb);
    }
    AvcuResidual* first = records[0].residual;
    AvcuResidual* second = records[1].residual;
    EXPECT_EQ(first->chroma_step, 64u);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(second) - reinterpret_cast<const unsigned char*>(first), 784);
    for (int16_t& v : first->luma) v = 5;
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 64; ++i) first->Chroma(c)[i] = 5;
    }
    first->written = kAvcuWrittenAll;
    for (int16_t& v : second->luma) v = 7;
    for (int i = 0; i < 128; ++i) second->chroma_values[i] = 7;
    second->written = kAvcuWrittenLuma;
    ReleaseResiduals(&slice);
    AvcuMacroblock again{};
    ASSERT_TRUE(AttachResidual(&slice, &again));
    ASSERT_EQ(again.residual, first);  // the same chunk, from its start
    EXPECT_EQ(RowsHoldingValues(*first) & 0x0F0FFFFFu, 0u);
    EXPECT_EQ(second->written, kAvcuWrittenLuma);
    EXPECT_EQ(second->chroma_step, 64u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(second->luma[i], 7) << i;
    ReleaseResiduals(&slice);
    FreeResidualPool(&pool);
}

// A slice reconstructed as it is parsed recycles its blocks after each row: the blocks it hands out
// still read zero, it keeps one chunk, and rows wider than a chunk reuse the chunks they returned.
TEST(ResidualPool, RecycledBlocksComeBackZeroAndStayFew) {
    AvcuResidualPool pool;
    ASSERT_TRUE(InitResidualPool(&pool));
    AvcuSliceHeader slice{};
    slice.residual_pool = &pool;
    constexpr int kRow = 2 * kAvcuResidualsPerChunk;  // two thirds take blocks: two chunks a row
    static AvcuMacroblock records[kRow];
    for (int row = 0; row < 4; ++row) {
        for (int i = 0; i < kRow; ++i) {
            AvcuMacroblock* mb = &records[i];
            *mb = AvcuMacroblock{};
            ASSERT_TRUE(AttachResidual(&slice, mb));
            ASSERT_EQ(RowsHoldingValues(*mb->residual), 0u) << "row " << row << " macroblock " << i;
            if (i % 3 == 2) {
                SettleResidual(&slice, mb);  // inter without coded blocks: its block goes to the next one
                continue;
            }
            const uint32_t rows = 0x9E3779B9u * static_cast<uint32_t>(i + 1 + row);
            for (int r = 0; r < 16; ++r) {
                if ((rows >> r) & 1u) mb->residual->luma[16 * r + (r + i) % 16] = static_cast<int16_t>(r + 1);
            }
            mb->residual->written |= rows & kAvcuWrittenLuma;
            mb->mb_type = 0x40;
            SettleResidual(&slice, mb);
        }
        RecycleResiduals(&slice);
        ASSERT_NE(slice.residual_chunks, nullptr);
        EXPECT_EQ(slice.residual_chunks->next, nullptr) << "row " << row;
        EXPECT_EQ(slice.residual_spare, nullptr);
    }
    int chunks = 0;
    for (AvcuResidualChunk* chunk = pool.all_chunks; chunk != nullptr; chunk = chunk->next_all) ++chunks;
    EXPECT_EQ(chunks, 2);
    ReleaseResiduals(&slice);
    FreeResidualPool(&pool);
}

// A slice parsed whole and reconstructed row by row gives back the chunks of the rows done, and
// only those: the newest chunk stays, with the blocks of the rows still to come.
TEST(ResidualPool, RowsReconstructedGiveTheirChunksBack) {
    AvcuResidualPool pool;
    ASSERT_TRUE(InitResidualPool(&pool));
    AvcuSliceHeader slice{};
    slice.residual_pool = &pool;
    // 120 macroblocks a row, every other one with residual: one chunk per two rows, and a fifth
    // chunk for the spare block the last macroblock took and left.
    constexpr uint32_t kWidth = kAvcuResidualsPerChunk;
    constexpr uint32_t kRows = 8;
    static AvcuMacroblock records[kWidth * kRows];
    for (uint32_t i = 0; i < kWidth * kRows; ++i) {
        AvcuMacroblock* mb = &records[i];
        *mb = AvcuMacroblock{};
        mb->mb_addr = static_cast<uint16_t>(i);
        ASSERT_TRUE(AttachResidual(&slice, mb));
        mb->mb_type = i % 2 == 0 ? 0x40u : 0u;  // intra, or inter without coded blocks
        SettleResidual(&slice, mb);
    }
    const auto held = [&slice]() {
        int chunks = 0;
        for (AvcuResidualChunk* chunk = slice.residual_chunks; chunk != nullptr; chunk = chunk->next) ++chunks;
        return chunks;
    };
    const auto free_chunks = [&pool]() {
        int chunks = 0;
        for (AvcuResidualChunk* list : pool.free_chunks) {
            for (AvcuResidualChunk* chunk = list; chunk != nullptr; chunk = chunk->next) ++chunks;
        }
        return chunks;
    };
    ASSERT_EQ(held(), 5);
    // Rows 0 and 1 done, less their last macroblock: the first chunk still holds a block to read.
    ReleaseResidualsBefore(&slice, 2 * kWidth - 2);
    EXPECT_EQ(held(), 5);
    ReleaseResidualsBefore(&slice, 2 * kWidth);
    EXPECT_EQ(held(), 4);
    EXPECT_EQ(free_chunks(), 1);
    // Every row done: the newest chunk stays with the slice until it is released.
    ReleaseResidualsBefore(&slice, kWidth * kRows);
    EXPECT_EQ(held(), 1);
    EXPECT_EQ(free_chunks(), 4);
    ReleaseResiduals(&slice);
    EXPECT_EQ(free_chunks(), 5);
    FreeResidualPool(&pool);
}

}  // namespace
