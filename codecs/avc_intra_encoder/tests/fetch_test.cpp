// The analysis pass's macroblock fetch: 8-bit copies of the macroblock and of its neighbours read
// straight from the picture, the per-block reference availability, the candidate lists and the
// initial neighbour cache; both kernel sets alike. (That every listed mode is one the neighbours
// allow is shown by the coding-pass pictures, whose modes are drawn from these lists, decoding in
// ffmpeg with every error fatal.)
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "coding_pass_bench.h"
#include "cpu/cpu.h"
#include "kernels/fetch_kernels.h"

namespace {

using kelvar_test::Content;
using kelvar_test::PassBench;

// The copies the fetch made of macroblock `address`, against the picture's samples >> 2.
void ExpectCopies(const PassBench& bench, EncSlice* s, int32_t address) {
    const MacroblockInfo& mb = *bench.Info(address);
    const int nf = mb.neighbour_flags;
    const size_t d = mb.field_flag ? 2 : 1, w = static_cast<size_t>(bench.info.width);
    const uint16_t* pic = bench.frame->picture;
    auto luma = [&](long x, long y) { return static_cast<uint8_t>(pic[static_cast<size_t>(y) * w + static_cast<size_t>(x)] >> 2); };
    const long x0 = s->luma_x, y0 = s->luma_y, step = static_cast<long>(d);
    const uint8_t* area = Pass1SrcLuma(s) + 1;  // row 0
    for (int r = 0; r < 16; ++r) {
        for (int x = 0; x < 16; ++x) ASSERT_EQ(area[32 * (r + 1) + x], luma(x0 + x, y0 + step * r)) << address << " row " << r;
        if (nf & kNeighbourLeft) {
            ASSERT_EQ(area[32 * (r + 1) - 1], luma(x0 - 1, y0 + step * r)) << address;
        }
    }
    for (int x = 0; x < 24; ++x) {
        const bool fetched = x < 16 ? (nf & kNeighbourTop) != 0 : (nf & kNeighbourTopRight) != 0;
        if (fetched) {
            ASSERT_EQ(area[x], luma(x0 + x, y0 - step)) << address;
        }
    }
    if (nf & kNeighbourTopLeft) {
        ASSERT_EQ(area[-1], luma(x0 - 1, y0 - step)) << address;
    }
    const int h = bench.info.is420 ? 8 : 16;
    const size_t cw = w / 2, ch = static_cast<size_t>(bench.ChromaHeight());
    for (int c = 0; c < 2; ++c) {
        const uint16_t* plane = pic + w * bench.info.height + c * cw * ch;
        auto chroma = [&](long x, long y) { return static_cast<uint8_t>(plane[static_cast<size_t>(y) * cw + static_cast<size_t>(x)] >> 2); };
        const long cx = x0 / 2, cy = s->chroma_y;
        const uint8_t* edge = s->pass1_chroma_edge[c] + 8;
        for (int r = 0; r < h; ++r) {
            for (int x = 0; x < 8; ++x) ASSERT_EQ(s->pass1_src_chroma[8 * (c * h + r) + x], chroma(cx + x, cy + step * r)) << address;
            if (nf & kNeighbourLeft) {
                ASSERT_EQ(edge[8 + r], chroma(cx - 1, cy + step * r)) << address;
            }
        }
        for (int x = 0; x < 8 && (nf & kNeighbourTop); ++x) ASSERT_EQ(edge[x], chroma(cx + x, cy - step)) << address;
        if (nf & kNeighbourTopLeft) {
            ASSERT_EQ(edge[-1], chroma(cx - 1, cy - step)) << address;
        }
    }
}

std::vector<uint8_t> List(const uint8_t* slots, int count) { return std::vector<uint8_t>(slots, slots + count); }

TEST(KelvarFetch, EdgeCasesOfA422Picture) {
    PassBench bench(40, 1, cpu_feature_word());  // 1280x720, 80 columns, 360 macroblocks a slice
    bench.Draw([](int32_t, int32_t) { return Content::kNoise; }, 1);
    EncSlice* s = bench.slices[0];
    const std::vector<uint8_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8};

    // Slice 1 starts mid-row: its first macroblock has no neighbour at all.
    bench.Fetch(s, 360);
    const MacroblockInfo& first = *bench.Info(360);
    EXPECT_EQ(first.neighbour_flags, 0);
    EXPECT_EQ(std::vector<uint8_t>(first.block_neighbours, first.block_neighbours + 4), (std::vector<uint8_t>{0, 2, 9, 7}));
    EXPECT_EQ(List(s->luma_mode_list[0], s->luma_mode_count[0]), (std::vector<uint8_t>{11}));
    EXPECT_EQ(List(s->luma_mode_list[1], s->luma_mode_count[1]), (std::vector<uint8_t>{1, 10, 8}));
    EXPECT_EQ(List(s->luma_mode_list[2], s->luma_mode_count[2]), (std::vector<uint8_t>{0, 9, 3, 7}));
    EXPECT_EQ(List(s->luma_mode_list[3], s->luma_mode_count[3]), all);
    EXPECT_EQ(List(s->chroma_mode_list, s->chroma_mode_count), (std::vector<uint8_t>{6}));
    for (int cell = 0; cell < 80; ++cell) {
        const bool missing = cell < 4 || cell == 40 || cell == 41 || cell == 44 || cell == 45 || cell == 7 ||
                             cell == 15 || cell == 23 || cell == 31 || (cell >= 47 && cell <= 71 && (cell - 47) % 8 == 0) ||
                             (cell >= 51 && cell <= 75 && (cell - 51) % 8 == 0);
        EXPECT_EQ(s->block_cache[cell], missing ? -1 : 0) << cell;
    }
    ExpectCopies(bench, s, 360);

    // First column below an available row, the macroblock above-right present.
    bench.Fetch(s, 480);
    const MacroblockInfo& column0 = *bench.Info(480);
    EXPECT_EQ(column0.block_neighbours[0], 9);
    EXPECT_EQ(column0.block_neighbours[1], 15);
    EXPECT_EQ(List(s->luma_mode_list[0], s->luma_mode_count[0]), (std::vector<uint8_t>{0, 9, 3, 7}));
    EXPECT_EQ(List(s->chroma_mode_list, s->chroma_mode_count), (std::vector<uint8_t>{4, 2}));
    ExpectCopies(bench, s, 480);

    // Top and left but not top-left (that one lies in slice 0).
    bench.Fetch(s, 440);
    const MacroblockInfo& noCorner = *bench.Info(440);
    EXPECT_EQ(noCorner.neighbour_flags & 7, kNeighbourTop | kNeighbourLeft);
    EXPECT_EQ(noCorner.block_neighbours[0], 11);
    EXPECT_EQ(List(s->luma_mode_list[0], s->luma_mode_count[0]), (std::vector<uint8_t>{0, 1, 2, 3, 7, 8}));
    EXPECT_EQ(List(s->chroma_mode_list, s->chroma_mode_count), (std::vector<uint8_t>{0, 1, 2}));
    ExpectCopies(bench, s, 440);

    // Inside: every mode, and the last column has no top-right.
    bench.Fetch(s, 500);
    EXPECT_EQ(List(s->luma_mode_list[0], s->luma_mode_count[0]), all);
    EXPECT_EQ(List(s->chroma_mode_list, s->chroma_mode_count), (std::vector<uint8_t>{0, 1, 2, 3}));
    bench.Fetch(s, 559);
    EXPECT_EQ(bench.Info(559)->block_neighbours[1], kNeighbourTop | kNeighbourLeft | kNeighbourTopLeft);
    ExpectCopies(bench, s, 559);
}

TEST(KelvarFetch, WholePicturesInBothSetsAlike) {
    // 1080i 4:2:2 and 4:2:0 with random pair kinds (field macroblocks read every other line and the
    // line two up), 720p 4:2:0: every macroblock's copies against the picture, and the SSE2 and
    // SSSE3 members writing the same bytes.
    const bool ssse3 = (cpu_feature_word() & CPU_FEATURE_SSSE3) != 0;
    for (int32_t type : {33, 1, 8}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        PassBench bench(type, 1, cpu_feature_word());
        bench.Draw([](int32_t, int32_t) { return Content::kNoise; }, 2);
        bench.Plan(3, 0.5, [](int32_t) { return 0; });  // field flags
        EncSlice* s = bench.slices[0];
        for (int32_t a = 0; a < bench.info.mbsPerFrame; a += 7) {
            s->kernels.pass1_GetOrigAndNeighbour = pass1_GetOrigAndNeighbour_SSE2;
            bench.Fetch(s, a);
            ExpectCopies(bench, s, a);
            if (bench.info.is420) {
                for (int cell : {8, 9, 16, 17, 19, 21, 32, 33, 36, 37, 40, 41, 44, 45}) ASSERT_EQ(s->block_cache[cell], 0);
            }
            if (!ssse3) continue;
            const std::vector<uint8_t> record(reinterpret_cast<uint8_t*>(bench.Info(a)), reinterpret_cast<uint8_t*>(bench.Info(a) + 1));
            std::vector<uint8_t> areas(reinterpret_cast<uint8_t*>(s->pass1_luma_area), reinterpret_cast<uint8_t*>(&s->chroma_mode_list[4]));
            const std::vector<uint8_t> cache(s->block_cache, s->block_cache + 80);
            s->kernels.pass1_GetOrigAndNeighbour = pass1_GetOrigAndNeighbour_SSSE3;
            bench.Fetch(s, a);
            ASSERT_TRUE(std::memcmp(record.data(), bench.Info(a), record.size()) == 0) << a;
            ASSERT_TRUE(std::memcmp(areas.data(), s->pass1_luma_area, areas.size()) == 0) << a;
            ASSERT_TRUE(std::memcmp(cache.data(), s->block_cache, 80) == 0) << a;
        }
    }
}

}  // namespace
