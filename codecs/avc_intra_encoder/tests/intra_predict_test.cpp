// Intra predictors against the decoder's: every luma 8x8 mode under every availability case that
// permits it, at 10 bits and (analysis pass) at 8, and every chroma slot in 4:2:0 and 4:2:2, on
// random neighbours; with the edge cases of the reference filtering and the plane mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kernels/intra_predict_kernels.h"
#include "macroblock/macroblock.h"
#include "reconstruction/intra_prediction.h"

namespace {

bool ModeAllowed(int mode, int flags) {
    const bool above = flags & kLumaAbove, left = flags & kLumaLeft, corner = flags & kLumaTopLeft;
    switch (mode) {
        case 0: case 3: case 7: return above;
        case 1: case 8: return left;
        case 4: case 5: case 6: return above && left && corner;
        default: return true;
    }
}

// The decoder's edge for the same neighbours: missing top-right samples repeat p[7,-1].
AvcuIntraEdge DecoderEdge(const uint16_t* block, int flags) {
    AvcuIntraEdge edge{};
    edge.availability = (flags & kLumaAbove ? int{kAvcuNeighbourTop} : 0) |
                        (flags & kLumaLeft ? int{kAvcuNeighbourLeft} : 0) |
                        (flags & kLumaTopLeft ? int{kAvcuNeighbourTopLeft} : 0) |
                        (flags & kLumaTopRight ? int{kAvcuNeighbourTopRight} : 0);
    edge.corner = block[-33];
    for (int x = 0; x < 16; ++x) edge.top[x] = block[x - 32];
    if (!(flags & kLumaTopRight))
        for (int x = 8; x < 16; ++x) edge.top[x] = edge.top[7];
    for (int y = 0; y < 8; ++y) edge.left[y] = block[32 * y - 1];
    return edge;
}

TEST(KelvarIntraPredict, LumaModesEqualTheDecoders) {
    std::mt19937 rng(23106);
    int compared = 0;
    for (int round = 0; round < 40; ++round) {
        for (int flags = 0; flags < 16; ++flags) {
            if ((flags & kLumaTopRight) && !(flags & kLumaAbove)) continue;
            for (int mode = 0; mode < 9; ++mode) {
                if (!ModeAllowed(mode, flags)) continue;
                std::vector<uint16_t> area(32 * 9);
                // Extremes in some rounds, random elsewhere.
                for (auto& s : area) s = static_cast<uint16_t>(round % 8 == 0 ? (rng() & 1) * 1023 : rng() % 1024);
                uint16_t* block = area.data() + 32 + 1;
                const AvcuIntraEdge edge = DecoderEdge(block, flags);
                pass2_intrapred_luma8x8_C(block, mode, flags);
                uint16_t expected[8 * 8];
                PredictIntra8x8FromEdge(static_cast<uint32_t>(mode), 10, edge, expected, 8);
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        ASSERT_EQ(block[32 * y + x], expected[8 * y + x])
                            << "mode " << mode << " flags " << flags << " at " << x << "," << y;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 40 * 54);  // 12 availability cases, 54 permitted (mode, case) pairs
}

// The analysis pass's predictors are the same equations at bit depth 8: filtered from 8-bit
// neighbours by the same rules, they equal the decoder's 8-bit prediction, stored as bytes.
TEST(KelvarIntraPredict, EightBitLumaModesEqualTheDecoders) {
    std::mt19937 rng(231061);
    for (int round = 0; round < 40; ++round) {
        for (int flags = 0; flags < 16; ++flags) {
            if ((flags & kLumaTopRight) && !(flags & kLumaAbove)) continue;
            std::vector<uint16_t> area(32 * 9);
            for (auto& s : area) s = static_cast<uint16_t>(round % 8 == 0 ? (rng() & 1) * 255 : rng() % 256);
            const uint16_t* block = area.data() + 33;
            uint16_t edge[kLumaEdgeEntries];
            FilterLumaEdge8x8(block, flags, edge);
            const AvcuIntraEdge decoderEdge = DecoderEdge(block, flags);
            for (int mode = 0; mode < 9; ++mode) {
                if (!ModeAllowed(mode, flags)) continue;
                uint8_t predicted[16 * 8];
                std::fill(predicted, predicted + 128, 0x99);
                kPass1Predict8x8_8bitC[LumaPredictSlot(mode, flags)](predicted, edge);
                uint16_t expected[8 * 8];
                PredictIntra8x8FromEdge(static_cast<uint32_t>(mode), 8, decoderEdge, expected, 8);
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x) ASSERT_EQ(predicted[16 * y + x], expected[8 * y + x]) << "mode " << mode << " flags " << flags;
                    for (int x = 8; x < 16; ++x) ASSERT_EQ(predicted[16 * y + x], 0x99);  // rows of 16 bytes, 8 written
                }
            }
        }
    }
    // Without neighbours DC is 128; an all-255 line stays 255 in every slot.
    uint8_t predicted[16 * 8];
    uint16_t edge[kLumaEdgeEntries];
    std::fill(edge, edge + kLumaEdgeEntries, 255);
    kPass1Predict8x8_8bitC[11](predicted, edge);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(predicted[16 * y + x], 128);
    for (int slot = 0; slot < 11; ++slot) {
        kPass1Predict8x8_8bitC[slot](predicted, edge);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(predicted[16 * y + x], 255) << slot;
    }
}

TEST(KelvarIntraPredict, LumaEdgeCases) {
    std::vector<uint16_t> area(32 * 9);
    std::mt19937 rng(7);
    for (auto& s : area) s = static_cast<uint16_t>(rng() % 1024);
    uint16_t* block = area.data() + 33;
    uint16_t edge[kLumaEdgeEntries];
    // Row above present, top-right absent: p'[8..15,-1] all p[7,-1]; p'[7,-1] from p[6] and 3 p[7].
    FilterLumaEdge8x8(block, kLumaAbove | kLumaLeft | kLumaTopLeft, edge);
    const int p6 = block[-32 + 6], p7 = block[-32 + 7];
    EXPECT_EQ(edge[16 + 7], (p6 + 3 * p7 + 2) >> 2);
    for (int x = 8; x < 16; ++x) EXPECT_EQ(edge[16 + x], p7);
    // Top-left absent: the end forms of the first filtered samples.
    FilterLumaEdge8x8(block, kLumaAbove | kLumaLeft | kLumaTopRight, edge);
    EXPECT_EQ(edge[16], (3 * block[-32] + block[-31] + 2) >> 2);
    EXPECT_EQ(edge[14], (3 * block[-1] + block[31] + 2) >> 2);
    // DC without neighbours is mid-grey; an all-1023 line stays 1023 in every slot.
    pass2_intrapred_luma8x8_C(block, 2, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(block[32 * y + x], 512);
    std::fill(edge, edge + kLumaEdgeEntries, 1023);
    for (int slot = 0; slot < 11; ++slot) {
        kPass2Predict8x8C[slot](block, edge);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(block[32 * y + x], 1023) << slot;
    }
}

TEST(KelvarIntraPredict, ChromaSlotsEqualTheDecoders) {
    std::mt19937 rng(23107);
    struct Slot {
        uint32_t mode, availability;
    };
    const uint32_t all = kAvcuNeighbourTop | kAvcuNeighbourLeft | kAvcuNeighbourTopLeft;
    const Slot slots[7] = {{0, kAvcuNeighbourTop | kAvcuNeighbourLeft}, {1, kAvcuNeighbourLeft}, {2, kAvcuNeighbourTop},
                           {3, all}, {0, kAvcuNeighbourTop}, {0, kAvcuNeighbourLeft}, {0, 0}};
    for (bool is422 : {false, true}) {
        const int h = is422 ? 16 : 8;
        for (int round = 0; round < 200; ++round) {
            for (int slot = 0; slot < 7; ++slot) {
                std::vector<uint16_t> edges(64);
                for (auto& s : edges) {
                    s = static_cast<uint16_t>(round % 10 == 0 ? (rng() & 1) * 1023 : rng() % 1024);
                }
                const uint16_t* cb = edges.data() + 1;
                const uint16_t* cr = edges.data() + 33;
                std::vector<uint16_t> dst(16 * h, 0xEEEE);
                (is422 ? kPass2PredictC422C : kPass2PredictC420C)[slot](dst.data(), cb, cr);
                for (int component = 0; component < 2; ++component) {
                    const uint16_t* e = component ? cr : cb;
                    AvcuIntraEdge edge{};
                    edge.availability = slots[slot].availability;
                    edge.corner = e[-1];
                    for (int x = 0; x < 8; ++x) edge.top[x] = e[x];
                    for (int y = 0; y < h; ++y) edge.left[y] = e[8 + y];
                    std::vector<uint16_t> expected(8 * h);
                    PredictIntraChromaFromEdge(slots[slot].mode, is422, 10, edge, expected.data(), 8);
                    for (int i = 0; i < 8 * h; ++i)
                        ASSERT_EQ(dst[8 * h * component + i], expected[i])
                            << (is422 ? "4:2:2" : "4:2:0") << " slot " << slot << " component " << component << " at " << i;
                }
            }
        }
    }
}

TEST(KelvarIntraPredict, ChromaPlaneExtremes) {
    for (bool is422 : {false, true}) {
        const int h = is422 ? 16 : 8;
        std::vector<uint16_t> edges(64, 0);
        uint16_t* cb = edges.data() + 1;
        uint16_t* cr = edges.data() + 33;
        // Falling row above (Hs = -10 x 1023) clips at 0; a flat Cr edge predicts flat.
        for (int x = 0; x < 8; ++x) cb[x] = x < 3 ? 1023 : 0;
        cb[-1] = 1023;
        for (int y = 0; y < h; ++y) cb[8 + y] = 0;
        for (int k = -1; k < 8 + h; ++k) cr[k] = 700;
        std::vector<uint16_t> dst(16 * h);
        (is422 ? kPass2PredictC422C : kPass2PredictC420C)[3](dst.data(), cb, cr);
        EXPECT_EQ(dst[7], 0);
        EXPECT_TRUE(std::all_of(dst.begin() + 8 * h, dst.end(), [](uint16_t v) { return v == 700; }));
        for (auto& s : edges) s = 1023;
        (is422 ? kPass2PredictC422C : kPass2PredictC420C)[3](dst.data(), cb, cr);
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint16_t v) { return v == 1023; }));
    }
}

}  // namespace
