// Plain forms of the analysis pass's kernels, written sample by sample from the sums they stand
// for: every transform is the direct double sum over the Walsh functions.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "enc_records.h"
#include "kernels/analysis_kernels.h"
#include "kernels/analysis_shared.h"
#include "kernels/fetch_kernels.h"
#include "kernels/intra_predict_kernels.h"

// clang-format off
const int8_t QOffsetTab[64] = {
    -2, -6, -6, -6,   1, 0, -1, -2,   0, -1, -2, -3,  -1, -2, -3, -4,
     2,  0, -1, -4,   5, 3,  2, -1,   4,  2,  1, -2,   3,  1,  0, -3,
     4,  2,  1, -2,   6, 4,  3,  1,   5,  3,  2, -1,   4,  2,  1, -2,
     6,  5,  3,  0,   6, 6,  5,  3,   6,  6,  4,  2,   6,  5,  3,  0,
};
// clang-format on

namespace kelvar_analysis {

// Row s changes sign s times, so coefficients come out in sequency order. The vector kernels reach
// the same order by permuting their butterfly outputs, and both must agree because costs subtract
// coefficients entry by entry.
const int8_t kWalsh8[8][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},     {1, 1, 1, 1, -1, -1, -1, -1}, {1, 1, -1, -1, -1, -1, 1, 1},
    {1, 1, -1, -1, 1, 1, -1, -1}, {1, -1, -1, 1, 1, -1, -1, 1}, {1, -1, -1, 1, -1, 1, 1, -1},
    {1, -1, 1, -1, -1, 1, -1, 1}, {1, -1, 1, -1, 1, -1, 1, -1},
};
const int8_t kWalsh4[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};

// Fills in only the neighbours of an 8x8 block, each shifted right by `shift`; the block's own
// samples are not written. The area is 32 entries wide, with sample (0, 0) at entry 33, which
// leaves room for one row above and one column to the left.
void GatherLumaBlock(const EncSlice* slice, int32_t block, int shift, uint16_t* area) {
    // The leading byte of the copy is the macroblock's top-left neighbour; row r of the macroblock
    // starts 32 (r + 1) + 1 bytes in, its left neighbour just before it.
    const uint8_t* copy = Pass1SrcLuma(const_cast<EncSlice*>(slice));
    // Blocks count in raster order. Block 3 starts at byte 1 + 32 * 9 + 8 = 297, which is row 8,
    // column 8 of the macroblock.
    const uint8_t* origin = copy + 1 + 32 * (1 + 8 * (block / 2)) + 8 * (block % 2);
    uint16_t* at = area + 33;
    // Seventeen entries: the corner, eight samples above and eight above to the right.
    for (int x = -1; x < 16; ++x) at[x - 32] = static_cast<uint16_t>(origin[x - 32] >> shift);
    for (int y = 0; y < 8; ++y) at[32 * y - 1] = static_cast<uint16_t>(origin[32 * y - 1] >> shift);
}

// Prepares what the 6-bit predictors read: the plain samples in `edge`, the three-tap averages in
// t3 and the two-tap averages in t2, the last two stored one byte late so that k = -1 has a place.
void BuildEdge6bit(const uint16_t* filtered, LumaEdge6bit* out) {
    // E[k] is entry 7 + k of the filtered line for k = 0..24; the ends repeat.
    auto E = [&](int k) { return static_cast<int>(filtered[7 + std::clamp(k, 0, 24)]); };
    for (int k = 0; k < 8; ++k) out->edge[k] = static_cast<uint8_t>(E(k));
    // E[8] is skipped here and reaches the predictors only through the averages.
    for (int k = 0; k < 8; ++k) out->edge[8 + k] = static_cast<uint8_t>(E(9 + k));
    // The loop below fills bytes 0 to 25; clearing first gives the rest the same zeros that the
    // vector form stores.
    std::memset(out->t3, 0, sizeof(out->t3));
    std::memset(out->t2, 0, sizeof(out->t2));
    // With E[0] = 10 and E[1] = 14, k = -1 gives 10 in both arrays, as the end repeats; k = 0
    // gives (10 + 20 + 14 + 2) >> 2 = 11 in t3 and (10 + 14 + 1) >> 1 = 12 in t2.
    for (int k = -1; k <= 24; ++k) {
        out->t3[k + 1] = static_cast<uint8_t>((E(k - 1) + 2 * E(k) + E(k + 1) + 2) >> 2);
        out->t2[k + 1] = static_cast<uint8_t>((E(k) + E(k + 1) + 1) >> 1);
    }
}

// Grades one block's 64 coefficients. At most 63 can be large, so the texture class runs from 0 to
// 3; the spread class compares the strongest and weakest quadrant and is capped at 3.
void BlockClasses(const int16_t* c, int* textureClass, int* spreadClass) {
    int large = 0, quadrant[4] = {0, 0, 0, 0};
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            // The low bit is cleared before the magnitude is taken; the DC entry counts as 0.
            const int m = u == 0 && v == 0 ? 0 : std::abs(static_cast<int16_t>(c[8 * u + v] & ~1));
            // Clearing the low bit rounds downward, so the sign matters: -19 becomes -20 and
            // counts as large, while 19 becomes 18 and does not.
            if (m >= 20) ++large;
            quadrant[2 * (u >= 4) + (v >= 4)] += m;
        }
    }
    *textureClass = large >> 4;
    // The class rises to 1 at a difference of 386, since 386 + 126 = 512, to 2 at 898 and to 3 at
    // 1410.
    const int spread = (*std::max_element(quadrant, quadrant + 4) - *std::min_element(quadrant, quadrant + 4) + 126) >> 9;
    *spreadClass = std::min(spread, 3);
}

}  // namespace kelvar_analysis

namespace {

using namespace kelvar_analysis;

// The macroblock takes the lowest texture class and the highest spread class of its four blocks,
// so a single flat or uneven block decides. Texture therefore starts at its maximum and spread at
// zero.
void LumaHadamard(const uint8_t* source, int32_t* textureLevel, int32_t* spreadLevel, int16_t* coefficients) {
    int texture = 3, spread = 0;
    for (int b = 0; b < 4; ++b) {
        const uint8_t* origin = source + 32 * 8 * (b / 2) + 8 * (b % 2);
        int16_t* c = coefficients + 64 * b;
        for (int u = 0; u < 8; ++u) {
            for (int v = 0; v < 8; ++v) {
                int sum = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) sum += (origin[32 * y + x] >> 2) * kWalsh8[u][x] * kWalsh8[v][y];
                // The horizontal sequency u selects the row of eight and v the entry in it.
                // Six-bit samples keep the sum within 63 * 64 = 4032, so the cast loses nothing.
                c[8 * u + v] = static_cast<int16_t>(sum);
            }
        }
        int textureClass = 0, spreadClass = 0;
        BlockClasses(c, &textureClass, &spreadClass);
        texture = std::min(texture, textureClass);
        spread = std::max(spread, spreadClass);
    }
    *textureLevel = texture;
    *spreadLevel = spread;
}

// Each group is four rows of eight bytes holding two 4x4 blocks side by side. The first half of
// the groups belongs to one component, the second half to the other.
int32_t ChromaHadamard(const uint8_t* source, int16_t* coefficients, int32_t is422) {
    const int groups = is422 ? 8 : 4;
    int largest[2] = {0, 0};
    for (int g = 0; g < groups; ++g) {
        const uint8_t* rows = source + 32 * g;
        int16_t* c = coefficients + 32 * g;
        for (int k = 0; k < 4; ++k)
            for (int q = 0; q < 2; ++q)
                for (int j = 0; j < 4; ++j) {
                    int sum = 0;
                    for (int y = 0; y < 4; ++y)
                        for (int x = 0; x < 4; ++x) sum += rows[8 * y + 4 * q + x] * kWalsh4[k][y] * kWalsh4[j][x];
                    // The shift rounds down for negative sums too, so -3 becomes -2, as the
                    // arithmetic shift of the vector form does.
                    c[8 * k + 4 * q + j] = static_cast<int16_t>(sum >> 1);
                }
        // Only the DC entries of the two blocks compete. They cannot be negative, so zero is a
        // valid start.
        int& top = largest[g >= groups / 2];
        top = std::max({top, static_cast<int>(c[0]), static_cast<int>(c[4])});
    }
    return ChromaLevelOf(largest[0], largest[1]);
}

void LumaEdge8bit(const EncSlice* slice, int32_t block, uint16_t* edge, int32_t availability) {
    uint16_t filtered[kLumaEdgeEntries];
    FilteredLine<FilterLumaEdge8x8>(slice, block, 0, availability, filtered);
    // Entries 0 to 4 of the caller's array are left as they were.
    std::memcpy(edge + 5, filtered + 5, sizeof(uint16_t) * (kLumaEdgeEntries - 5));
}

void LumaEdge6(const EncSlice* slice, int32_t block, LumaEdge6bit* edge, int32_t availability) {
    uint16_t filtered[kLumaEdgeEntries];
    // The shift of 2 brings the edge to the 6-bit scale LumaHadamard uses for the source; costs
    // would be meaningless if the two differed.
    FilteredLine<FilterLumaEdge8x8>(slice, block, 2, availability, filtered);
    BuildEdge6bit(filtered, edge);
}

// Transforms the prediction and sums its distance from the source coefficients. The transform is
// linear, so this equals transforming the residual, while the source is transformed just once for
// all slots.
template <int kSlot>
int32_t LumaCost(const int16_t* source, const LumaEdge6bit* edge) {
    int p[8][8];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) p[x][y] = Predict6bit<kSlot>(edge, x, y);
    int32_t cost = 0;
    for (int v = 0; v < 8; ++v) {
        // One 16-bit sum per v mirrors one lane of the vector form, which widens only at the end.
        int16_t lane = 0;
        for (int u = 0; u < 8; ++u) {
            int h = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) h += p[x][y] * kWalsh8[u][x] * kWalsh8[v][y];
            const int16_t d = static_cast<int16_t>(static_cast<int16_t>(source[8 * u + v] - h) & ~1);
            lane = static_cast<int16_t>(lane + std::abs(static_cast<int>(d)));
        }
        cost += lane;
    }
    return cost;
}

// The chroma prediction of one component in `slot` at (x, y), from the rules of the standard.
int PredictChroma(int slot, const uint8_t* e, int rows, int x, int y) {
    // The edge holds the row above in entries 0 to 7 and the left column from entry 8 on.
    switch (slot) {
    case 1: return e[8 + y];
    case 2: return e[x];
    case 3: {
        const ChromaPlane8 p = ChromaPlane8Of(e, rows);
        return std::clamp((p.a + p.b * (x - 3) + p.c * (y - 3 - p.yCF) + 16) >> 5, 0, 255);
    }
    // DC is constant over a 4x4 block, so the position is rounded down to its corner: (5, 10) asks
    // for the value of (4, 8).
    default: return ChromaDcValue(slot, e, x & ~3, y & ~3);
    }
}

template <int kRows, int kSlot>
void ChromaPredict(uint8_t* prediction, const uint8_t* edgeCb, const uint8_t* edgeCr) {
    for (int m = 0; m < 2; ++m)
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < 8; ++x)
                prediction[8 * kRows * m + 8 * y + x] = static_cast<uint8_t>(PredictChroma(kSlot, m ? edgeCr : edgeCb, kRows, x, y));
}

template <int kRows, int kSlot>
uint32_t ChromaCost(const int16_t* coefficients, const uint8_t* edgeCb, const uint8_t* edgeCr) {
    alignas(16) int16_t p[2 * 8 * 16];
    ChromaPredictionTransform<kRows, kSlot>(p, edgeCb, edgeCr);
    uint32_t cost = 0;
    // The low bit is kept here, unlike in LumaCost; these coefficients were already halved.
    for (int i = 0; i < 2 * 8 * kRows; ++i) cost += static_cast<uint32_t>(std::abs(coefficients[i] - p[i]));
    return cost;
}

}  // namespace

#define KELVAR_C_PRED(rows) \
    {ChromaPredict<rows, 0>, ChromaPredict<rows, 1>, ChromaPredict<rows, 2>, ChromaPredict<rows, 3>, \
     ChromaPredict<rows, 4>, ChromaPredict<rows, 5>, ChromaPredict<rows, 6>}
#define KELVAR_C_COST(rows) \
    {ChromaCost<rows, 0>, ChromaCost<rows, 1>, ChromaCost<rows, 2>, ChromaCost<rows, 3>, ChromaCost<rows, 4>, \
     ChromaCost<rows, 5>, ChromaCost<rows, 6>}

// The initialiser is positional, and within each array the position has to equal the template's
// slot number.
const AnalysisKernels kAnalysisKernels_C = {
    LumaHadamard,
    ChromaHadamard,
    LumaEdge8bit,
    LumaEdge6,
    {LumaCost<0>, LumaCost<1>, LumaCost<2>, LumaCost<3>, LumaCost<4>, LumaCost<5>, LumaCost<6>, LumaCost<7>,
     LumaCost<8>, LumaCost<9>, LumaCost<10>, LumaCost<11>},
    KELVAR_C_COST(8),
    KELVAR_C_COST(16),
    KELVAR_C_PRED(8),
    KELVAR_C_PRED(16),
};
