// Macroblock set-up: the left-neighbour table against the standard's MBAFF neighbour locations,
// availability of whole pictures (slices starting mid-row, random field pairs) against the
// standard's neighbour derivation for the luma locations left, above, above-right and above-left,
// and the caches a macroblock gathers from its neighbours.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "enc_records.h"
#include "mb_setup.h"

namespace {

// Left neighbour of luma location (-1, yN) of the current macroblock in the pair to the left:
// (pair member 0 top / 1 bottom, yM), the standard's MBAFF table with maxH 16.
std::pair<int, int> LeftOf(bool currFrame, bool currTop, bool leftFrame, int yN) {
    if (currFrame) {
        if (currTop) return leftFrame ? std::pair{0, yN} : std::pair{0, yN >> 1};
        return leftFrame ? std::pair{1, yN} : std::pair{0, (yN + 16) >> 1};
    }
    if (currTop) {
        if (leftFrame) return yN < 8 ? std::pair{0, yN << 1} : std::pair{1, (yN << 1) - 16};
        return {0, yN};
    }
    if (leftFrame) return yN < 8 ? std::pair{0, (yN << 1) + 1} : std::pair{1, (yN << 1) + 1 - 16};
    return {1, yN};
}

TEST(KelvarMbSetup, LeftTableIsTheStandardsMbaffTable) {
    for (int k = 0; k < 8; ++k) {
        const bool currFrame = k & 4, currTop = k & 2, leftFrame = k & 1;
        for (int g = 0; g < 4; ++g) {
            const auto [member, yM] = LeftOf(currFrame, currTop, leftFrame, 4 * g);
            EXPECT_EQ(lookup_table[k][0][g], yM / 4) << "row " << k << " group " << g;
            EXPECT_EQ(lookup_table[k][1][g], member) << "row " << k << " group " << g;
        }
    }
}

struct Picture {
    std::unique_ptr<EncSlice> slice = std::make_unique<EncSlice>();
    std::vector<MacroblockInfo> info;
    Picture(int width, int height, bool mbaff) {
        slice->width = width;
        slice->height = height;
        slice->mbColumns = width / 16;
        slice->mbsPerFrame = width / 16 * ((height + 15) / 16);
        slice->interlaced = mbaff;
        info.assign(slice->mbsPerFrame, MacroblockInfo{});
        slice->mbInfo = reinterpret_cast<uint8_t*>(info.data());
    }
    void At(int m) {
        slice->mb_addr = m;
        slice->mb_x = slice->interlaced ? (m / 2) % slice->mbColumns : m % slice->mbColumns;
    }
};

TEST(KelvarMbSetup, AvailabilityOfWholePictures) {
    for (const bool mbaff : {false, true}) {
        Picture p(mbaff ? 1920 : 1280, mbaff ? 1088 : 720, mbaff);
        const int w = p.slice->mbColumns, n = p.slice->mbsPerFrame, perSlice = n / 10;
        std::mt19937 rng(22206);
        for (int m = 0; m < n; m += mbaff ? 2 : 1) {
            const uint8_t field = mbaff ? static_cast<uint8_t>(rng() % 2) : 0;
            p.info[m].field_flag = field;
            if (mbaff) p.info[m + 1].field_flag = field;
        }
        auto inSlice = [&](int address, int m) { return address >= 0 && address < n && address / perSlice == m / perSlice; };
        for (int m = 0; m < n; ++m) {
            SCOPED_TRACE(testing::Message() << (mbaff ? "MBAFF" : "progressive") << " macroblock " << m);
            p.At(m);
            const MacroblockInfo& mb = p.info[m];
            pass1_2_CheckAvailabilityOfNeighbors(p.slice.get(), mb.field_flag);
            bool left, top, topRight, topLeft;
            int topAddress = -1;
            int leftAddress[4] = {}, leftRow[4] = {};
            if (!mbaff) {
                const int x = m % w;
                left = x > 0 && inSlice(m - 1, m);
                top = inSlice(m - w, m);
                topRight = x + 1 < w && inSlice(m - w + 1, m);
                topLeft = x > 0 && inSlice(m - w - 1, m);
                topAddress = m - w;
                for (int g = 0; g < 4; ++g) leftAddress[g] = m - 1, leftRow[g] = g;
            } else {
                const int pair = m / 2, x = pair % w, a = 2 * (pair - 1), b = 2 * (pair - w);
                const bool frame = !mb.field_flag, isTop = m % 2 == 0;
                const bool pairA = x > 0 && inSlice(a, m), pairB = inSlice(b, m);
                const bool pairC = x + 1 < w && inSlice(b + 2, m), pairD = x > 0 && inSlice(b - 2, m);
                left = pairA;
                if (frame && !isTop) {
                    top = true, topAddress = m - 1, topRight = false, topLeft = pairA;
                } else {
                    top = pairB, topRight = pairC, topLeft = pairD;
                    if (pairB) topAddress = !frame && isTop && p.info[b].field_flag ? b : b + 1;
                }
                if (pairA) {
                    for (int g = 0; g < 4; ++g) {
                        const auto [member, yM] = LeftOf(frame, isTop, !p.info[a].field_flag, 4 * g);
                        leftAddress[g] = a + member;
                        leftRow[g] = yM / 4;
                    }
                }
            }
            EXPECT_EQ(mb.neighbour_flags, (top ? 1 : 0) | (left ? 2 : 0) | (topLeft ? 4 : 0) | (topRight ? 8 : 0));
            if (top) { EXPECT_EQ(mb.top_mb, topAddress); }
            if (left) {
                for (int g = 0; g < 4; ++g) {
                    EXPECT_EQ(mb.left_mb[g], leftAddress[g]) << g;
                    EXPECT_EQ(mb.left_row[g], leftRow[g]) << g;
                }
            }
            if (HasFailure()) return;
        }
    }
}

TEST(KelvarMbSetup, CachesFromTheNeighbours) {
    // Progressive 4:2:2: macroblock 81 (row 1, column 1) of a 720p picture, its left neighbour an
    // I_PCM macroblock, its top neighbour coded with counts; its own modes 0..3.
    Picture p(1280, 720, false);
    std::vector<uint16_t> planes(1280 * 720 * 2, 0);
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint16_t>(i % 1021);
    p.slice->picture = planes.data();
    for (int m : {0, 1, 80, 81}) {
        p.At(m);
        pass1_2_CheckAvailabilityOfNeighbors(p.slice.get(), 0);
    }
    MacroblockInfo& left = p.info[80];
    MacroblockInfo& top = p.info[1];
    MacroblockInfo& mb = p.info[81];
    std::fill(std::begin(left.block_counts), std::end(left.block_counts), int8_t{16});
    left.mb_type = kMbTypeIPcm;
    for (int i = 0; i < 4; ++i) left.pass2_modes[i] = 2, top.pass2_modes[i] = static_cast<int8_t>(5 + i);
    for (int i = 0; i < 32; ++i) top.block_counts[i] = static_cast<int8_t>(i);
    for (int i = 0; i < 4; ++i) mb.pass2_modes[i] = static_cast<int8_t>(i);
    mb.chroma_mode = 0;
    p.slice->mb_addr = 81;
    p.slice->luma_x = 16, p.slice->luma_y = 16, p.slice->chroma_y = 16;
    pass2_GetOrigAndNeighbour(p.slice.get());
    const int8_t* c = p.slice->block_cache;
    EXPECT_EQ(p.slice->chroma_pred_slot, 0);
    const int8_t grid[9] = {-1, 7, 8, 2, 0, 1, 2, 2, 3};
    for (int i = 1; i < 9; ++i) EXPECT_EQ(p.slice->mode_grid[i], grid[i]) << i;
    for (int x = 0; x < 4; ++x) EXPECT_EQ(c[x], 12 + x) << "luma bottom row above";
    EXPECT_TRUE(c[40] == 22 && c[41] == 23 && c[44] == 30 && c[45] == 31) << "chroma AC bottom rows above";
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(c[8 * (1 + g) - 1], 16) << "an I_PCM neighbour counts 16";
        EXPECT_TRUE(c[8 * (6 + g) - 1] == 16 && c[8 * (6 + g) + 3] == 16);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(c[8 * (1 + g) + x], 0);
    }
    EXPECT_EQ(p.slice->source_y[17], planes[17 * 1280 + 17]);
    EXPECT_EQ(p.slice->source_c[8 * 16 + 3], planes[1280 * 720 + 640 * 720 + 16 * 640 + 8 + 3]) << "Cr row 0";

    // The first macroblock of slice 1 (address 360, mid-row of a 720p picture): nothing around it.
    for (int m : {359, 360}) {
        p.At(m);
        pass1_2_CheckAvailabilityOfNeighbors(p.slice.get(), 0);
    }
    EXPECT_EQ(p.info[360].neighbour_flags, 0);
    p.info[360].chroma_mode = 0;
    p.slice->luma_x = 0, p.slice->luma_y = 64, p.slice->chroma_y = 64;
    pass2_GetOrigAndNeighbour(p.slice.get());
    EXPECT_EQ(p.slice->chroma_pred_slot, 6);
    EXPECT_EQ(p.slice->mode_grid[1], -1);
    EXPECT_EQ(p.slice->mode_grid[3], -1);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(c[8 * (1 + g) - 1], -1);
    // Only a left neighbour: slot 5.
    p.At(361);
    pass1_2_CheckAvailabilityOfNeighbors(p.slice.get(), 0);
    EXPECT_EQ(p.info[361].neighbour_flags, kNeighbourLeft);
    p.slice->luma_x = 16;
    pass2_GetOrigAndNeighbour(p.slice.get());
    EXPECT_EQ(p.slice->chroma_pred_slot, 5);
}

TEST(KelvarMbSetup, CabacCacheAndIncrementsBesideAFieldPair) {
    // 1080i 4:2:0: pair 1 (macroblocks 2, 3) is a frame pair, pair 0 (0, 1) a field pair whose top
    // field macroblock is I_PCM and whose bottom one has chroma cbp 2 and flags set only in block 3.
    Picture p(1920, 1088, true);
    p.slice->is420 = 1;
    std::vector<uint16_t> planes(1920 * 1088 * 2, 0);
    p.slice->picture = planes.data();
    BinCoder engine{};
    p.slice->engine = &engine;
    p.info[0].field_flag = p.info[1].field_flag = 1;
    std::fill(std::begin(p.info[0].block_counts), std::end(p.info[0].block_counts), int8_t{1});
    p.info[0].mb_type = kMbTypeIPcm;
    p.info[1].cbp = 32 | 8;
    p.info[1].chroma_mode = 3;
    p.info[1].block_counts[3] = 1;      // luma 8x8 block 3
    p.info[1].block_counts[4 + 3] = 1;  // Cb AC block 3
    for (int m = 0; m < 4; ++m) {
        p.At(m);
        pass1_2_CheckAvailabilityOfNeighbors(p.slice.get(), p.info[m].field_flag);
    }
    // The bottom frame macroblock 3 takes its left terms from the left pair's top (field) record,
    // rows 2 and 3: the I_PCM macroblock; its whole-macroblock terms from that record too.
    p.slice->mb_addr = 3;
    p.slice->luma_x = 16, p.slice->luma_y = 16, p.slice->chroma_y = 8;
    pass2_GetOrigAndNeighbour(p.slice.get());
    EXPECT_EQ(p.info[3].left_mb[0], 0);
    EXPECT_EQ(engine.increments[kIncMbType], 1) << "left I_PCM";  // top (macroblock 2) is I_NxN
    EXPECT_EQ(engine.increments[kIncTransform8x8], 1);
    EXPECT_EQ(engine.increments[kIncMbField], 1);
    EXPECT_EQ(engine.increments[kIncChromaCbpBin0], 1);
    EXPECT_EQ(engine.increments[kIncCbpLeft], 0) << "I_PCM blocks count as coded";
    // The top frame macroblock 2 beside the same pair: the left pair's top record as well.
    p.info[0] = p.info[1];  // now the top field record is the coded one (cbp bits in block 3 only)
    p.info[0].block_counts[1] = 0;
    p.slice->mb_addr = 2;
    p.slice->luma_y = 0, p.slice->chroma_y = 0;
    pass2_GetOrigAndNeighbour(p.slice.get());
    EXPECT_EQ(engine.increments[kIncMbType], 0);
    EXPECT_EQ(engine.increments[kIncChromaPredMode], 1);
    EXPECT_EQ(engine.increments[kIncChromaCbpBin1], 1);
    // Rows 0 and 1 of a top frame macroblock border the left field macroblock's 8x8 row 0: block 1.
    EXPECT_EQ(engine.increments[kIncCbpLeft], 3) << "block 1 of the left record has no bit";
    EXPECT_EQ(engine.increments[kIncCbpTop], 0) << "no pair above: unavailable terms are 0";
    EXPECT_EQ(p.slice->block_cache[31], p.info[0].block_counts[4 + 1]);
}

}  // namespace
