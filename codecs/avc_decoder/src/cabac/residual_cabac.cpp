#include "macroblock/decoder_kernels.h"
#include "cabac/residual_cabac.h"

#include <cstring>

#include "cabac/cabac_engine.h"
#include "cabac/coefficient_scaling.h"
#include "cabac/inverse_transforms.h"
#include "cabac/mb_elements.h"
#include "cabac/neighbour_blocks.h"
#include "cabac/residual_tables.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"

using avcu_cabac::Available;
using avcu_cabac::FindLeft;
using avcu_cabac::LeftNeighbour;
using avcu_cabac::LumaBlock;
using avcu_cabac::LumaColumn;
using avcu_cabac::LumaRow;
using namespace avcu_scaling;

namespace {

enum : uint32_t {
    kIPcm = 95,
    kLumaDcCoded = 0x04,
};

// Coded-block-flag slots by ctxBlockCat (ctxIdx 85 + 4 * cat), significance and level offsets.
constexpr int kCodedBlockFlagOffset[5] = {0, 4, 8, 12, 16};
constexpr int kSignificanceOffset[5] = {0, 15, 29, 44, 47};
constexpr int kAbsLevelOffset[5] = {0, 10, 20, 30, 39};

// Parse index -> raster position of the 2x4 chroma DC array of 4:2:2.
constexpr uint8_t kChromaDc422Order[8] = {0, 2, 1, 4, 6, 3, 5, 7};

constexpr uint8_t kChromaDc420Inc[4] = {0, 1, 2, 2};
constexpr uint8_t kChromaDc422Inc[8] = {0, 0, 1, 1, 2, 2, 2, 2};

// The level contexts by the count of levels decoded so far, as one of eight nodes: 0-3 while no level
// above 1 has been seen (0, 1, 2, 3 or more levels equal to 1), 4-7 after 1, 2, 3, 4 or more levels
// above 1. First bin (ctxIdxInc 0..4), later prefix bins (5..9; chroma DC stops at 8), and the node
// after a level of 1 or above 1.
constexpr uint8_t kLevelFirstInc[8] = {1, 2, 3, 4, 0, 0, 0, 0};
constexpr uint8_t kLevelRestInc[2][8] = {{5, 5, 5, 5, 6, 7, 8, 9}, {5, 5, 5, 5, 6, 7, 8, 8}};
constexpr uint8_t kNodeAfterOne[8] = {1, 2, 3, 3, 4, 5, 6, 7};
constexpr uint8_t kNodeAfterMore[8] = {4, 4, 4, 4, 5, 6, 7, 7};

// Zeroes `count` coefficients (a multiple of 16) in 64-byte stores: one memset of the whole run
// becomes a string instruction whose start-up costs more than these few stores.
[[gnu::always_inline]] inline void ClearCoefficients(int32_t* coeffs, int count) {
    for (int k = 0; k < count; k += 16) std::memset(coeffs + k, 0, 16 * sizeof(int32_t));
}

// coeff_abs_level_minus1 + 1 of one coefficient whose first bin was 1 (rest: the context of the
// later prefix bins). The prefix runs on the context's state held in a register.
[[gnu::always_inline]] inline int32_t LevelAboveOne(AvcuCabacCursor& cursor, uint8_t* rest, int32_t* damaged) {
    uint32_t rest_state = *rest;
    int32_t prefix = 1;
    while (prefix < 14 && cursor.Decision(rest_state)) ++prefix;
    *rest = static_cast<uint8_t>(rest_state);
    if (prefix < 14) return prefix + 1;
    int32_t k = 0;
    int32_t suffix = 0;
    while (cursor.Bypass()) {
        suffix += 1 << k;
        if (++k > 16) {
            *damaged = 1;
            cursor.Reserve(1);
            return 1;
        }
    }
    if (k > 0) suffix += static_cast<int32_t>(cursor.BypassBits(static_cast<uint32_t>(k)));
    // The sign after the level takes its bin without a refill check (the prefix's decisions leave
    // a bit or more).
    cursor.Reserve(1);
    return 15 + suffix;
}

// coeff_abs_level_minus1 + 1 of one coefficient.
[[gnu::always_inline]] inline int32_t CoeffAbsLevel(AvcuCabacCursor& cursor, uint8_t* contexts, int32_t numDecodAbsLevelGt1,
                      int32_t numDecodAbsLevelEq1, int32_t is_chroma_dc, int32_t* damaged) {
    const int32_t first = numDecodAbsLevelGt1 != 0 ? 0 : (numDecodAbsLevelEq1 + 1 < 4 ? numDecodAbsLevelEq1 + 1 : 4);
    if (!cursor.Decision(contexts + first)) return 1;
    const int32_t cap = 4 - is_chroma_dc;
    return LevelAboveOne(cursor, contexts + 5 + (numDecodAbsLevelGt1 < cap ? numDecodAbsLevelGt1 : cap), damaged);
}

// The contexts of one block's significance map and levels. With no increment tables the significance
// and last flags of scan index i use contexts sig + i and last + i.
struct BlockContexts {
    uint8_t* sig;
    uint8_t* last;
    const uint8_t* sig_inc;
    const uint8_t* last_inc;
    uint8_t* abs;
};

// Significance map and levels of one block of `max` coefficients, each level that is not 0 handed to
// put(scan index, signed level) from the last one down to the first. Returns the number of
// coefficients scanned (numCoeff). Inlined into each caller, so the cursor stays in registers.
// kIncrements: the block's contexts come through c.sig_inc and c.last_inc (known at build time, so
// that the scan loop tests no table pointer).
template <bool kChromaDc, bool kIncrements, typename Put>
[[gnu::always_inline]] inline int DecodeBlockLevels(AvcuCabacCursor& cursor, const BlockContexts& c, int max,
                                                    int32_t* damaged, Put put) {
    uint8_t significant[64];
    int n = 0;
    int count = max;
    // With increment tables neighbouring positions often share a significance context: its state is
    // held in a register from one position to the next instead of going through memory. The context
    // of each position is loaded before the held one is written back, so that the load never waits
    // for that store; when the two are the same context the loaded (stale) state is not used.
    uint32_t held_inc = kIncrements ? c.sig_inc[0] : 0;
    uint32_t held = kIncrements ? c.sig[held_inc] : 0;
    for (int i = 0; i < max - 1; ++i) {
        const int sig_inc = kIncrements ? c.sig_inc[i] : i;
        // One refill check for a position's two flags.
        cursor.Reserve(14);
        uint32_t significant_bin;
        if constexpr (kIncrements) {
            const uint32_t loaded = c.sig[sig_inc];
            c.sig[held_inc] = static_cast<uint8_t>(held);
            uint32_t state = static_cast<uint32_t>(sig_inc) == held_inc ? held : loaded;
            held_inc = static_cast<uint32_t>(sig_inc);
            significant_bin = cursor.DecisionBranching<false>(state);
            held = state;
        } else {
            significant_bin = cursor.DecisionBranching<false>(c.sig + sig_inc);
        }
        if (significant_bin) {
            significant[n++] = static_cast<uint8_t>(i);
            const int last_inc = kIncrements ? c.last_inc[i] : i;
            if (cursor.DecisionBranching<false>(c.last + last_inc)) {
                count = i + 1;
                break;
            }
        }
    }
    if constexpr (kIncrements) c.sig[held_inc] = static_cast<uint8_t>(held);
    if (count == max) significant[n++] = static_cast<uint8_t>(max - 1);
    uint32_t node = 0;
    int32_t broken = 0;
    do {
        const int i = significant[--n];
        int32_t level = 1;
        // One refill check for the first bin and the sign.
        cursor.Reserve(8);
        if (cursor.DecisionBranching<false>(c.abs + kLevelFirstInc[node])) {
            level = LevelAboveOne(cursor, c.abs + kLevelRestInc[kChromaDc ? 1 : 0][node], &broken);
        }
        node = level == 1 ? kNodeAfterOne[node] : kNodeAfterMore[node];
        put(i, cursor.Bypass<false>() ? -level : level);
    } while (n != 0);
    if (broken) *damaged = 1;
    return count;
}

// Levels of scan index j scaled straight into `coeffs` at raster position scan[j] (a scan that starts
// at the block's first coefficient).
struct PutScaled {
    const uint8_t* scan;
    const int16_t* scale;
    Scaling s;
    int32_t* coeffs;
    [[gnu::always_inline]] void operator()(int j, int32_t level) const {
        const int position = scan[j];
        coeffs[position] = Scale(level, scale[position], s);
    }
};

// Unscaled levels into `levels` at raster position order[j] (or j).
struct PutRaster {
    const uint8_t* order;
    int32_t* levels;
    [[gnu::always_inline]] void operator()(int j, int32_t level) const { levels[order != nullptr ? order[j] : j] = level; }
};

// condTermFlagN of a luma 4x4 coded_block_flag (ctxBlockCat 1, 2) for block `block` of record n.
uint32_t LumaBlockTerm(const AvcuMacroblock* n, int block, bool current_intra) {
    if (n == nullptr) return current_intra ? 1u : 0u;
    if (n->mb_type == kIPcm) return 1;
    if (IsSkippedMacroblock(n) || ((n->CodedBlockPatternLuma >> (block >> 2)) & 1u) == 0) return 0;
    return (n->coded_mask_luma >> block) & 1u;
}

// Bit positions of the luma 4x4 blocks (luma4x4BlkIdx order) in a 5-wide grid of coded flags: row 0
// holds the upper neighbour's bottom blocks, column 0 the left neighbour's right blocks, so that the
// flags left of and above a block sit 1 and 5 bits below its own.
constexpr uint8_t kLumaGridBit[16] = {6, 7, 11, 12, 8, 9, 13, 14, 16, 17, 21, 22, 18, 19, 23, 24};

// The neighbours' coded flags around the current macroblock's luma 4x4 blocks, with the flags the
// current macroblock already has.
uint32_t LumaCodedGrid(const AvcuMacroblock* mb, bool mbaff) {
    const bool intra = IsIntraMacroblock(mb);
    uint32_t grid = 0;
    const AvcuMacroblock* b = Available(mb, mb->mb_b, kAvcuNeighbourTop);
    for (int column = 0; column < 4; ++column) grid |= LumaBlockTerm(b, LumaBlock(column, 3), intra) << (1 + column);
    for (int row = 0; row < 4; ++row) {
        const LeftNeighbour left = FindLeft(mb, row, 4, mbaff);
        grid |= LumaBlockTerm(left.record, LumaBlock(3, left.row), intra) << (5 * (row + 1));
    }
    for (uint32_t coded = mb->coded_mask_luma; coded != 0; coded &= coded - 1) grid |= 1u << kLumaGridBit[__builtin_ctz(coded)];
    return grid;
}

// The 4x4 luma blocks of the coded quadrants (ctxBlockCat 2, or 1 for Intra_16x16 AC). For AC blocks
// coefficient 0 of each block already holds the scaled DC; the blocks of ctxBlockCat 2 are cleared
// here, each as it is found coded. Returns the blocks found coded.
template <int kCat>
uint32_t DecodeLuma4x4Blocks(AvcuSliceContext* context, int32_t qp, const int16_t* scale, AvcuMacroblock* mb,
                         int32_t* coeffs, int32_t* damaged) {
    AvcuCabacEngine* engine = &context->engine;
    const AvcuCabacResidualTables* tables = context->tables;
    const bool mbaff = context->params->MbaffFrameFlag != 0;
    const Scaling s = Scaling4x4(qp);
    constexpr int kFirst = kCat == 1 ? 1 : 0;
    const BlockContexts contexts{tables->sig_ctx4x4 + kSignificanceOffset[kCat], tables->last_ctx4x4 + kSignificanceOffset[kCat],
                                 nullptr, nullptr, &engine->contexts.slot[kAvcuCtxCoeffAbsLevel + kAbsLevelOffset[kCat]]};
    uint8_t* coded_block_flag = &engine->contexts.slot[kAvcuCtxCodedBlockFlag + kCodedBlockFlagOffset[kCat]];
    uint32_t grid = LumaCodedGrid(mb, mbaff);
    uint32_t decoded = 0;
    AvcuCabacCursor cursor(engine);
    for (int block = 0; block < 16; ++block) {
        if (((mb->CodedBlockPatternLuma >> (block >> 2)) & 1u) == 0) {
            block |= 3;
            continue;
        }
        const uint32_t bit = kLumaGridBit[block];
        const uint32_t increment = ((grid >> (bit - 1)) & 1u) + 2u * ((grid >> (bit - 5)) & 1u);
        if (!cursor.DecisionBranching(coded_block_flag + increment)) continue;
        grid |= 1u << bit;
        decoded |= 1u << block;
        int32_t* block_coeffs = coeffs + 16 * block;
        if (kCat == 2) ClearCoefficients(block_coeffs, 16);
        DecodeBlockLevels<false, false>(cursor, contexts, 16 - kFirst, damaged,
                                        PutScaled{tables->scan4x4 + kFirst, scale, s, block_coeffs});
    }
    cursor.StoreToInline(engine);
    mb->coded_mask_luma = static_cast<uint16_t>(mb->coded_mask_luma | decoded);
    return decoded;
}

}  // namespace

int32_t DecodeCoeffAbsLevel(AvcuCabacEngine* engine, uint8_t* contexts, int32_t numDecodAbsLevelGt1,
                            int32_t numDecodAbsLevelEq1, int32_t is_chroma_dc, int32_t* damaged) {
    AvcuCabacCursor cursor(engine);
    const int32_t level = CoeffAbsLevel(cursor, contexts, numDecodAbsLevelGt1, numDecodAbsLevelEq1, is_chroma_dc, damaged);
    cursor.StoreToInline(engine);
    return level;
}

void DecodeLumaResidual4x4Cabac(AvcuSliceContext* context, int32_t qp, const int16_t* level_scale_block,
                                AvcuMacroblock* mb, int32_t* damaged) {
    if (mb->CodedBlockPatternLuma == 0) return;
    alignas(16) int32_t coeffs[256];  // each coded block cleared as it is decoded
    // Only the blocks decoded here hold cleared and written coefficients.
    for (uint32_t decoded = DecodeLuma4x4Blocks<2>(context, qp, level_scale_block, mb, coeffs, damaged); decoded != 0;
         decoded &= decoded - 1) {
        const int block = __builtin_ctz(decoded);
        KernelsOrPlain(context->kernels)->inverse_4x4(coeffs + 16 * block, mb->residual->luma + 16 * block);
        mb->residual->written |= WrittenLuma4x4(block);
    }
}

void DecodeLumaResidual8x8Cabac(AvcuSliceContext* context, int32_t qp, const int16_t* level_scale_block,
                                AvcuMacroblock* mb, int32_t* damaged) {
    AvcuCabacEngine* engine = &context->engine;
    const AvcuCabacResidualTables* tables = context->tables;
    const Scaling s = Scaling8x8(qp);
    const BlockContexts contexts{tables->sig_ctx8x8, tables->last_ctx8x8, tables->sig_ctx_inc8x8, kAvcuLastCtxInc8x8,
                                 &engine->contexts.slot[kAvcuCtxCoeffAbsLevel8x8]};
    if (mb->CodedBlockPatternLuma == 0) return;
    alignas(16) int32_t coeffs[64];
    AvcuCabacCursor cursor(engine);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        if (((mb->CodedBlockPatternLuma >> quadrant) & 1u) == 0) continue;
        mb->coded_mask_luma = static_cast<uint16_t>(mb->coded_mask_luma | (0xFu << (4 * quadrant)));
        // Sixteen fixed stores, cheaper than clearing the written positions again by a list: that
        // loop's length changes from block to block and its exit is mispredicted.
        ClearCoefficients(coeffs, 64);
        DecodeBlockLevels<false, true>(cursor, contexts, 64, damaged,
                                       PutScaled{tables->scan8x8, level_scale_block, s, coeffs});
        KernelsOrPlain(context->kernels)->inverse_8x8(coeffs, mb->residual->luma + 128 * (quadrant >> 1) + 8 * (quadrant & 1));
        mb->residual->written |= WrittenLuma8x8(quadrant);
    }
    cursor.StoreToInline(engine);
}

void InverseLumaDcTransform(const int32_t c[16], int32_t f[16]) {
    int32_t t[16];
    for (int row = 0; row < 4; ++row) {
        const int32_t* in = c + 4 * row;
        const int32_t s0 = in[0] + in[1], s1 = in[0] - in[1], s2 = in[2] + in[3], s3 = in[2] - in[3];
        t[4 * row + 0] = s0 + s2;
        t[4 * row + 1] = s0 - s2;
        t[4 * row + 2] = s1 - s3;
        t[4 * row + 3] = s1 + s3;
    }
    for (int column = 0; column < 4; ++column) {
        const int32_t a = t[column], b = t[4 + column], cc = t[8 + column], d = t[12 + column];
        const int32_t s0 = a + b, s1 = a - b, s2 = cc + d, s3 = cc - d;
        f[column] = s0 + s2;
        f[4 + column] = s0 - s2;
        f[8 + column] = s1 - s3;
        f[12 + column] = s1 + s3;
    }
}

void InverseChromaDc420Transform(const int32_t c[4], int32_t f[4]) {
    const int32_t s0 = c[0] + c[1], s1 = c[0] - c[1], s2 = c[2] + c[3], s3 = c[2] - c[3];
    f[0] = s0 + s2;
    f[1] = s1 + s3;
    f[2] = s0 - s2;
    f[3] = s1 - s3;
}

void InverseChromaDc422Transform(const int32_t c[8], int32_t f[8]) {
    // c is 4 rows of 2: f = A c B with A the 4x4 Hadamard-like matrix of 8.5.11.1 and B = [[1, 1], [1, -1]].
    int32_t t[8];
    for (int column = 0; column < 2; ++column) {
        const int32_t a = c[column], b = c[2 + column], cc = c[4 + column], d = c[6 + column];
        t[column] = a + b + cc + d;
        t[2 + column] = a + b - cc - d;
        t[4 + column] = a - b - cc + d;
        t[6 + column] = a - b + cc - d;
    }
    for (int row = 0; row < 4; ++row) {
        f[2 * row] = t[2 * row] + t[2 * row + 1];
        f[2 * row + 1] = t[2 * row] - t[2 * row + 1];
    }
}

void ScaleChromaDc(const int32_t c[8], bool chroma422, const int16_t* list, int32_t qp, int32_t* coeffs) {
    int32_t f[8] = {};
    if (chroma422) {
        InverseChromaDc422Transform(c, f);
        const int32_t qp_dc = qp + 3;
        for (int k = 0; k < 8; ++k) coeffs[16 * k] = ScaleDc(f[k], list[16 * (qp_dc % 6)], qp_dc);
    } else {
        InverseChromaDc420Transform(c, f);
        const int64_t factor = list[16 * (qp % 6)];
        for (int k = 0; k < 4; ++k) coeffs[16 * k] = Clamp(((f[k] * factor) * (int64_t{1} << (qp / 6))) >> 5);
    }
}

void DecodeLumaResidual16x16Cabac(AvcuSliceContext* context, int32_t qp, const int16_t* level_scale_block,
                                  AvcuMacroblock* mb, int32_t* damaged) {
    AvcuCabacEngine* engine = &context->engine;
    const AvcuCabacResidualTables* tables = context->tables;
    alignas(16) int32_t coeffs[256];
    ClearCoefficients(coeffs, 256);
    auto term = [](const AvcuMacroblock* n) -> uint32_t {
        if (n == nullptr || n->mb_type == kIPcm) return 1;  // the current macroblock is intra
        return n->mb_type >= 65 && n->mb_type <= 88 ? (n->coded_flags_dc & kLumaDcCoded) >> 2 : 0u;
    };
    const uint32_t increment = term(Available(mb, mb->mb_a, kAvcuNeighbourLeft)) + 2 * term(Available(mb, mb->mb_b, kAvcuNeighbourTop));
    bool any = false;
    AvcuCabacCursor cursor(engine);
    if (cursor.Decision(&engine->contexts.slot[kAvcuCtxCodedBlockFlag + kCodedBlockFlagOffset[0] + increment])) {
        mb->coded_flags_dc = static_cast<uint8_t>(mb->coded_flags_dc | kLumaDcCoded);
        int32_t c[16] = {};
        const BlockContexts contexts{tables->sig_ctx4x4, tables->last_ctx4x4, nullptr, nullptr,
                                     &engine->contexts.slot[kAvcuCtxCoeffAbsLevel]};
        DecodeBlockLevels<false, false>(cursor, contexts, 16, damaged, PutRaster{tables->scan4x4, c});
        cursor.StoreToInline(engine);
        int32_t f[16];
        InverseLumaDcTransform(c, f);
        const int64_t factor = level_scale_block[0];
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                coeffs[16 * LumaBlock(column, row)] = ScaleDc(f[4 * row + column], static_cast<int32_t>(factor), qp);
            }
        }
        any = true;
    } else {
        cursor.StoreToInline(engine);
    }
    if (mb->CodedBlockPatternLuma != 0) {
        DecodeLuma4x4Blocks<1>(context, qp, level_scale_block, mb, coeffs, damaged);
        any = any || mb->coded_mask_luma != 0;
    }
    if (!any) return;
    for (int block = 0; block < 16; ++block) KernelsOrPlain(context->kernels)->inverse_4x4(coeffs + 16 * block, mb->residual->luma + 16 * block);
    mb->residual->written |= kAvcuWrittenLuma;
}

namespace {

uint32_t ChromaDcTerm(const AvcuMacroblock* n, int component, bool current_intra) {
    if (n == nullptr) return current_intra ? 1u : 0u;
    if (n->mb_type == kIPcm) return 1;
    if (IsSkippedMacroblock(n) || n->CodedBlockPatternChroma == 0) return 0;
    return (n->coded_flags_dc >> component) & 1u;
}

uint32_t ChromaAcTerm(const AvcuMacroblock* n, int component, int block, bool current_intra) {
    if (n == nullptr) return current_intra ? 1u : 0u;
    if (n->mb_type == kIPcm) return 1;
    if (IsSkippedMacroblock(n) || n->CodedBlockPatternChroma != 3) return 0;
    return (n->coded_mask_chroma_ac >> (16 * component + block)) & 1u;
}

// Bit positions of the chroma 4x4 blocks (chroma4x4BlkIdx order, up to 4 rows of 2) in a 3-wide
// grid of coded flags laid out as the luma one.
constexpr uint8_t kChromaGridBit[8] = {4, 5, 7, 8, 10, 11, 13, 14};

// One build per chroma format, so that the block counts are constants.
template <bool chroma422>
void DecodeChromaResidual(AvcuSliceContext* context, const int32_t qp_c[2], const int16_t* level_scale_4x4, bool mbaff,
                          AvcuMacroblock* mb, int32_t* damaged) {
    AvcuCabacEngine* engine = &context->engine;
    const AvcuCabacResidualTables* tables = context->tables;
    const bool intra = IsIntraMacroblock(mb);
    const int blocks = chroma422 ? 8 : 4;
    const int rows = blocks / 2;
    // A component's coefficients are cleared when its first block is found coded.
    alignas(16) int32_t coeffs[2][128];
    bool cleared[2] = {false, false};
    const auto clear = [&](int component) {
        if (!cleared[component]) ClearCoefficients(coeffs[component], 16 * blocks);
        cleared[component] = true;
    };
    const AvcuMacroblock* a = Available(mb, mb->mb_a, kAvcuNeighbourLeft);
    const AvcuMacroblock* b = Available(mb, mb->mb_b, kAvcuNeighbourTop);
    AvcuCabacCursor cursor(engine);
    const uint8_t* dc_inc = chroma422 ? kChromaDc422Inc : kChromaDc420Inc;
    const BlockContexts dc_contexts{tables->sig_ctx4x4 + kSignificanceOffset[3], tables->last_ctx4x4 + kSignificanceOffset[3],
                                    dc_inc, dc_inc, &engine->contexts.slot[kAvcuCtxCoeffAbsLevel + kAbsLevelOffset[3]]};
    for (int component = 0; component < 2; ++component) {
        const uint32_t increment = ChromaDcTerm(a, component, intra) + 2 * ChromaDcTerm(b, component, intra);
        if (!cursor.DecisionBranching(&engine->contexts.slot[kAvcuCtxCodedBlockFlag + kCodedBlockFlagOffset[3] + increment])) continue;
        mb->coded_flags_dc = static_cast<uint8_t>(mb->coded_flags_dc | (1u << component));
        int32_t c[8] = {};
        DecodeBlockLevels<true, true>(cursor, dc_contexts, blocks, damaged,
                                      PutRaster{chroma422 ? kChromaDc422Order : nullptr, c});
        clear(component);
        ScaleChromaDc(c, chroma422, level_scale_4x4 + 96 * (1 + component), qp_c[component], coeffs[component]);
    }
    if (mb->CodedBlockPatternChroma & 2u) {
        const BlockContexts ac_contexts{tables->sig_ctx4x4 + kSignificanceOffset[4], tables->last_ctx4x4 + kSignificanceOffset[4],
                                        nullptr, nullptr, &engine->contexts.slot[kAvcuCtxCoeffAbsLevel + kAbsLevelOffset[4]]};
        uint8_t* coded_block_flag = &engine->contexts.slot[kAvcuCtxCodedBlockFlag + kCodedBlockFlagOffset[4]];
        uint32_t coded = mb->coded_mask_chroma_ac;
        for (int component = 0; component < 2; ++component) {
            const int32_t qp = qp_c[component];
            const Scaling s = Scaling4x4(qp);
            const int16_t* scale = level_scale_4x4 + 96 * (1 + component) + 16 * (qp % 6);
            uint32_t grid = 0;
            for (int column = 0; column < 2; ++column) grid |= ChromaAcTerm(b, component, 2 * (rows - 1) + column, intra) << (1 + column);
            for (int row = 0; row < rows; ++row) {
                const LeftNeighbour left = FindLeft(mb, row, rows, mbaff);
                grid |= ChromaAcTerm(left.record, component, 2 * left.row + 1, intra) << (3 * (row + 1));
            }
            for (int block = 0; block < blocks; ++block) {
                if ((coded >> (16 * component + block)) & 1u) grid |= 1u << kChromaGridBit[block];
            }
            for (int block = 0; block < blocks; ++block) {
                const uint32_t bit = kChromaGridBit[block];
                const uint32_t increment = ((grid >> (bit - 1)) & 1u) + 2u * ((grid >> (bit - 3)) & 1u);
                if (!cursor.DecisionBranching(coded_block_flag + increment)) continue;
                grid |= 1u << bit;
                coded |= 1u << (16 * component + block);
                clear(component);
                DecodeBlockLevels<false, false>(cursor, ac_contexts, 15, damaged,
                                                PutScaled{tables->scan4x4 + 1, scale, s, coeffs[component] + 16 * block});
            }
        }
        mb->coded_mask_chroma_ac = coded;
    }
    cursor.StoreToInline(engine);
    for (int component = 0; component < 2; ++component) {
        // A component without coefficients needs no transform.
        if (!cleared[component]) continue;
        for (int half = 0; half < blocks / 4; ++half) {
            KernelsOrPlain(context->kernels)->inverse_4x4_quad(coeffs[component] + 64 * half, mb->residual->Chroma(component) + 64 * half);
            mb->residual->written |= WrittenChromaQuad(component, half);
        }
    }
}

}  // namespace

void DecodeChromaResidualCabac(AvcuSliceContext* context, const int32_t qp_c[2], const int16_t* level_scale_4x4,
                               bool chroma422, bool mbaff, AvcuMacroblock* mb, int32_t* damaged) {
    if (chroma422) {
        DecodeChromaResidual<true>(context, qp_c, level_scale_4x4, mbaff, mb, damaged);
    } else {
        DecodeChromaResidual<false>(context, qp_c, level_scale_4x4, mbaff, mb, damaged);
    }
}
