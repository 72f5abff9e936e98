// CAVLC residual blocks: nC from the neighbours' coefficient counts, the block parser, and each
// non-zero level scaled into its place as it is parsed, then the inverse transforms of the CABAC
// path.
#include <cstring>

#include "macroblock/decoder_kernels.h"
#include "api/decoder_context.h"
#include "cabac/inverse_transforms.h"
#include "cabac/residual_cabac.h"
#include "cabac/residual_tables.h"
#include "cabac/coefficient_scaling.h"
#include "cavlc/cavlc_block.h"
#include "cavlc/cavlc_internal.h"
#include "cavlc/cavlc_macroblock.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"
#include "syntax/bit_reader.h"

using namespace cavlc;
using namespace avcu_scaling;
using avcu_cavlc::CavlcBits;
using avcu_cavlc::kCavlcBlockTables;
using avcu_cavlc::ParseCavlcBlock;

namespace {

// Counts of neighbours that are not available: the sum of two counts tells how many are.
constexpr uint8_t kNoNeighbour = avcu_cavlc::kNeighbourMissing;

// A stored TotalCoeff; only a record of another entropy mode could hold more than 16, and the bound
// keeps nC inside the table.
uint8_t StoredCount(int16_t count) {
    const uint16_t stored = static_cast<uint16_t>(count);
    return static_cast<uint8_t>(stored > 16 ? 16 : stored);
}

// nN of a neighbouring block: I_PCM counts 16, a skipped macroblock 0.
uint8_t NeighbourCount(const AvcuMacroblock* n, int16_t count) {
    if (n->mb_type == kIPcm) return 16;
    if ((n->mb_type & 0x80u) != 0) return 0;
    return StoredCount(count);
}

// The count of every block of a neighbouring record as nC sees it, or kReadCounts when its stored
// counts stand (kNoNeighbour: not available).
constexpr uint8_t kReadCounts = 255;

uint8_t FixedCount(const AvcuMacroblock* n) {
    if (n == nullptr) return kNoNeighbour;
    if (n->mb_type == kIPcm) return 16;
    if ((n->mb_type & 0x80u) != 0) return 0;
    return kReadCounts;
}

// The coeff_token table of the block whose neighbours hold counts a and b (kNoNeighbour: not
// available): nC is their rounded mean, the one that is available, or 0.
[[gnu::always_inline]] inline const avcu_cavlc::TokenTable* TokenTable(uint32_t a, uint32_t b) {
    return kCavlcBlockTables.token_of_counts[a + b];
}

// Counts around a macroblock's luma blocks: [blk] its own (luma4x4BlkIdx), [16 + row] those of the
// blocks left of its rows, [20 + column] those above its columns.
constexpr uint8_t kLumaLeft[16] = {16, 0, 17, 2, 1, 4, 3, 6, 18, 8, 19, 10, 9, 12, 11, 14};
constexpr uint8_t kLumaTop[16] = {20, 21, 0, 1, 22, 23, 4, 5, 2, 3, 8, 9, 6, 7, 12, 13};

// The left pair of an MBAFF frame is of the other frame/field kind than the current macroblock.
bool LeftPairDiffers(const AvcuMacroblock* mb, const AvcuMacroblock* left) {
    return left != nullptr && (mb->mb_structure == 2) != (left->mb_structure == 2);
}

void GatherLumaCounts(const AvcuMacroblock* mb, bool mbaff, uint8_t counts[24]) {
    if (mbaff && LeftPairDiffers(mb, Available(mb, mb->mb_a, kAvcuNeighbourLeft))) {
        // The left pair is of the other kind: each row finds its own record and row.
        for (int row = 0; row < 4; ++row) {
            const LeftNeighbour left = FindLeft(mb, row, 4, mbaff);
            counts[16 + row] = left.record == nullptr
                                   ? kNoNeighbour
                                   : NeighbourCount(left.record, left.record->total_coeff_luma[LumaBlock(3, left.row)]);
        }
    } else {
        const AvcuMacroblock* left = Available(mb, mb->mb_a, kAvcuNeighbourLeft);
        const uint8_t fixed = FixedCount(left);
        for (int row = 0; row < 4; ++row) {
            counts[16 + row] = fixed != kReadCounts ? fixed : StoredCount(left->total_coeff_luma[LumaBlock(3, row)]);
        }
    }
    const AvcuMacroblock* top = Available(mb, mb->mb_b, kAvcuNeighbourTop);
    const uint8_t fixed = FixedCount(top);
    for (int column = 0; column < 4; ++column) {
        counts[20 + column] = fixed != kReadCounts ? fixed : StoredCount(top->total_coeff_luma[LumaBlock(column, 3)]);
    }
}

// A component's chroma AC counts: [k] its own blocks, [8 + row] those left of its rows, [12 + column]
// those above.
constexpr uint8_t kChromaLeft[8] = {8, 0, 9, 2, 10, 4, 11, 6};
constexpr uint8_t kChromaTop[8] = {12, 13, 0, 1, 2, 3, 4, 5};

void GatherChromaCounts(const AvcuMacroblock* mb, int component, int rows, bool mbaff, uint8_t counts[14]) {
    if (mbaff && LeftPairDiffers(mb, Available(mb, mb->mb_a, kAvcuNeighbourLeft))) {
        for (int row = 0; row < rows; ++row) {
            const LeftNeighbour left = FindLeft(mb, row, rows, mbaff);
            counts[8 + row] = left.record == nullptr
                                  ? kNoNeighbour
                                  : NeighbourCount(left.record, left.record->total_coeff_chroma[component][2 * left.row + 1]);
        }
    } else {
        const AvcuMacroblock* left = Available(mb, mb->mb_a, kAvcuNeighbourLeft);
        const uint8_t fixed = FixedCount(left);
        for (int row = 0; row < rows; ++row) {
            counts[8 + row] = fixed != kReadCounts ? fixed : StoredCount(left->total_coeff_chroma[component][2 * row + 1]);
        }
    }
    const AvcuMacroblock* top = Available(mb, mb->mb_b, kAvcuNeighbourTop);
    const uint8_t fixed = FixedCount(top);
    for (int column = 0; column < 2; ++column) {
        counts[12 + column] = fixed != kReadCounts ? fixed : StoredCount(top->total_coeff_chroma[component][2 * (rows - 1) + column]);
    }
}

int32_t Damaged() { return kAvcuCodeSliceRanOn; }

// LevelScale << qP/6 for the positions of a block: then (c x m + 2^(n - 1)) >> n, n = 6 for 8x8
// and 4 for 4x4 blocks, gives both of the standard's rules (rounded right shift below qP 36 or 24,
// left shift from there) without a shift that depends on qP.
template <int kCount>
void ShiftedLevelScale(const int16_t* level_scale, int32_t qp, int32_t* multiplier) {
    const int shift = qp / 6;
    for (int p = 0; p < kCount; ++p) multiplier[p] = static_cast<int32_t>(level_scale[p]) * (1 << shift);
}

template <int kShift>
[[gnu::always_inline]] inline int32_t ScaleLevel(int32_t level, int32_t multiplier) {
    return Clamp((static_cast<int64_t>(level) * multiplier + (1 << (kShift - 1))) >> kShift);
}

// The scaling factors and positions of a block's coefficients in the order the parser meets them
// (see AvcuCavlcScaleCache), coefficient i < count at scan index scan_index(i): `cached` when it holds those
// of this list, scan and qP (made there when it does not), else made in `local`.
template <typename Order, typename ScanIndex>
const Order& OrderOf(Order* cached, Order* local, const int16_t* level_scale, const uint8_t* scan, int32_t qp,
                     int count, ScanIndex scan_index) {
    Order* order = cached != nullptr ? cached : local;
    if (cached != nullptr && order->level_scale == level_scale && order->scan == scan && order->qp == qp) return *order;
    const int shift = qp / 6;
    for (int i = 0; i < count; ++i) {
        const uint8_t p = scan[scan_index(i)];
        order->position[i] = p;
        order->multiplier[i] = static_cast<int32_t>(level_scale[p]) * (1 << shift);
    }
    order->level_scale = level_scale;
    order->scan = scan;
    order->qp = qp;
    return *order;
}

// An 8x8 block's: coefficient k of its 4x4 block j is coefficient 4k + j of the 8x8 block.
const AvcuCavlcScaleCache::Order8x8& Luma8x8Order(AvcuCavlcContext* ctx, int32_t qp, const int16_t* level_scale,
                                                 AvcuCavlcScaleCache::Order8x8* local) {
    const uint8_t* scan = ctx->tables->scan8x8;
    AvcuCavlcScaleCache::Order8x8* cached =
        ctx->scale_cache != nullptr ? &ctx->scale_cache->luma_8x8[scan == kAvcuScan8x8Field ? 1 : 0] : nullptr;
    return OrderOf(cached, local, level_scale, scan, qp, 64, [](int i) { return 4 * (i & 15) + (i >> 4); });
}

// A chroma component's AC blocks': the AC levels take scan positions 1 to 15.
const AvcuCavlcScaleCache::OrderChromaAc& ChromaAcOrder(AvcuCavlcContext* ctx, int component, int32_t qp,
                                                       const int16_t* level_scale, AvcuCavlcScaleCache::OrderChromaAc* local) {
    const uint8_t* scan = ctx->tables->scan4x4;
    AvcuCavlcScaleCache::OrderChromaAc* cached =
        ctx->scale_cache != nullptr ? &ctx->scale_cache->chroma_ac[component][scan == kAvcuScan4x4Field ? 1 : 0] : nullptr;
    return OrderOf(cached, local, level_scale, scan, qp, 15, [](int i) { return i + 1; });
}

// Zeroes a work block with plain vector stores: left to itself the compiler makes a string store of
// it, slow to start at these sizes.
template <int kCount>
[[gnu::always_inline]] inline void ClearWorkBlock(int32_t* block) {
    using Lanes = int32_t __attribute__((vector_size(16), may_alias));
    static_assert(kCount % 4 == 0, "whole vectors");
#pragma GCC unroll 16
    for (int i = 0; i < kCount; i += 4) {
        Lanes zero{};
        __asm__("" : "+x"(zero));
        *reinterpret_cast<Lanes*>(block + i) = zero;
    }
}

// The window's position handed back to the reader; a failed routine leaves it where it stopped (at
// the end of the data when it ran past it).
int32_t Finish(const CavlcBits& bits, AvcuBitReader* reader, bool ok) {
    bits.Store(reader);
    return ok ? 0 : Damaged();
}

int32_t DecodeLuma8x8(AvcuCavlcContext* ctx, int32_t qp, const int16_t* level_scale_row, AvcuMacroblock* mb, bool mbaff) {
    AvcuBitReader* reader = ctx->bits;
    if (reader->end_of_data) return Damaged();
    AvcuCavlcScaleCache::Order8x8 local;
    const AvcuCavlcScaleCache::Order8x8& order = Luma8x8Order(ctx, qp, level_scale_row, &local);
    uint8_t counts[24];
    GatherLumaCounts(mb, mbaff, counts);
    CavlcBits bits(reader);
    for (int b = 0; b < 4; ++b) {
        int16_t* stored = mb->total_coeff_luma + 4 * b;
        if (((mb->CodedBlockPatternLuma >> b) & 1u) == 0) {
            std::memset(stored, 0, 4 * sizeof(int16_t));
            std::memset(counts + 4 * b, 0, 4);
            continue;
        }
        alignas(16) int32_t coeffs[64];
        ClearWorkBlock<64>(coeffs);
        bool any = false;
        for (int j = 0; j < 4; ++j) {
            const int block = 4 * b + j;
            const uint8_t* position = order.position + 16 * j;
            const int32_t* multiplier = order.multiplier + 16 * j;
            const int count = ParseCavlcBlock<16>(&bits, TokenTable(counts[kLumaLeft[block]], counts[kLumaTop[block]]),
                                                  [&](int k, int32_t level) {
                                                      coeffs[position[k]] = ScaleLevel<6>(level, multiplier[k]);
                                                  });
            if (count < 0) return Finish(bits, reader, false);
            stored[j] = static_cast<int16_t>(count);
            counts[block] = static_cast<uint8_t>(count);
            any |= count != 0;
        }
        if (!any) continue;
        mb->coded_mask_luma = static_cast<uint16_t>(mb->coded_mask_luma | (0xFu << (4 * b)));
        KernelsOrPlain(ctx->kernels)->inverse_8x8(coeffs, mb->residual->luma + 128 * (b >> 1) + 8 * (b & 1));
        mb->residual->written |= WrittenLuma8x8(b);
    }
    return Finish(bits, reader, true);
}

// Parsing index -> raster position of the 4-row, 2-column 4:2:2 chroma DC matrix.
constexpr uint8_t kChromaDc422Raster[8] = {0, 2, 1, 4, 6, 3, 5, 7};

template <int kBlocks>
int32_t DecodeChroma(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2], const int16_t* level_scale_4x4,
                     bool mbaff) {
    constexpr int kRows = kBlocks / 2;
    AvcuBitReader* reader = ctx->bits;
    if (reader->end_of_data) return Damaged();
    // A component's block is cleared when its first coefficient arrives: most macroblocks of a
    // long-GOP stream code no chroma, and the transforms run only on coded components.
    alignas(16) int32_t coeffs[2][128];
    bool coded[2] = {false, false};
    auto start_component = [&](int component) {
        if (coded[component]) return;
        coded[component] = true;
        ClearWorkBlock<16 * kBlocks>(coeffs[component]);
    };
    CavlcBits bits(reader);
    if (mb->CodedBlockPatternChroma & 3u) {
        for (int component = 0; component < 2; ++component) {
            int32_t c[8] = {};
            const int count = ParseCavlcBlock<kBlocks>(&bits, kBlocks == 8 ? 5 : 4, [&](int k, int32_t level) {
                c[kBlocks == 8 ? kChromaDc422Raster[k] : k] = level;
            });
            if (count < 0) return Finish(bits, reader, false);
            if (count == 0) continue;
            start_component(component);
            ScaleChromaDc(c, kBlocks == 8, level_scale_4x4 + 96 * (1 + component), qp_c[component], coeffs[component]);
        }
    }
    if (mb->CodedBlockPatternChroma & 2u) {
        for (int component = 0; component < 2; ++component) {
            const int32_t qp = qp_c[component];
            AvcuCavlcScaleCache::OrderChromaAc local;
            const AvcuCavlcScaleCache::OrderChromaAc& order =
                ChromaAcOrder(ctx, component, qp, level_scale_4x4 + 96 * (1 + component) + 16 * (qp % 6), &local);
            const uint8_t* position = order.position;
            const int32_t* multiplier = order.multiplier;
            int16_t* stored = mb->total_coeff_chroma[component];
            uint8_t counts[14];
            GatherChromaCounts(mb, component, kRows, mbaff, counts);
            for (int block = 0; block < kBlocks; ++block) {
                int32_t* out = coeffs[component] + 16 * block;
                const int count = ParseCavlcBlock<15>(&bits, TokenTable(counts[kChromaLeft[block]], counts[kChromaTop[block]]), [&](int k, int32_t level) {
                    start_component(component);
                    out[position[k]] = ScaleLevel<4>(level, multiplier[k]);
                });
                if (count < 0) return Finish(bits, reader, false);
                stored[block] = static_cast<int16_t>(count);
                counts[block] = static_cast<uint8_t>(count);
                if (count != 0) mb->coded_mask_chroma_ac |= 1u << (16 * component + block);
            }
        }
    } else {
        std::memset(mb->total_coeff_chroma, 0, sizeof(mb->total_coeff_chroma));
    }
    for (int component = 0; component < 2; ++component) {
        // The block arrives zero: a component without coefficients needs no transform.
        if (!coded[component]) continue;
        for (int half = 0; half < kBlocks / 4; ++half) {
            KernelsOrPlain(ctx->kernels)->inverse_4x4_quad(coeffs[component] + 64 * half, mb->residual->Chroma(component) + 64 * half);
            mb->residual->written |= WrittenChromaQuad(component, half);
        }
    }
    return Finish(bits, reader, true);
}

}  // namespace

int32_t DecodeLumaResidual8x8Cavlc(AvcuCavlcContext* ctx, int8_t qP, const int16_t* level_scale_row, AvcuMacroblock* mb) {
    return DecodeLuma8x8(ctx, qP, level_scale_row, mb, false);
}

int32_t DecodeLumaResidual8x8CavlcMbaff(AvcuCavlcContext* ctx, int8_t qP, const int16_t* level_scale_row,
                                        AvcuMacroblock* mb) {
    return DecodeLuma8x8(ctx, qP, level_scale_row, mb, true);
}

int32_t DecodeLumaResidual4x4Cavlc(AvcuCavlcContext* ctx, int8_t qP, const int16_t* level_scale_row, AvcuMacroblock* mb,
                                   bool mbaff) {
    AvcuBitReader* reader = ctx->bits;
    if (reader->end_of_data) return Damaged();
    const uint8_t* scan4x4 = ctx->tables->scan4x4;
    int32_t multiplier[16];
    ShiftedLevelScale<16>(level_scale_row, qP, multiplier);
    uint8_t counts[24];
    GatherLumaCounts(mb, mbaff, counts);
    CavlcBits bits(reader);
    for (int block = 0; block < 16; ++block) {
        if (((mb->CodedBlockPatternLuma >> (block >> 2)) & 1u) == 0) {
            mb->total_coeff_luma[block] = 0;
            counts[block] = 0;
            continue;
        }
        alignas(16) int32_t coeffs[16];
        ClearWorkBlock<16>(coeffs);
        const int count = ParseCavlcBlock<16>(&bits, TokenTable(counts[kLumaLeft[block]], counts[kLumaTop[block]]),
                                              [&](int k, int32_t level) {
                                                  const int p = scan4x4[k];
                                                  coeffs[p] = ScaleLevel<4>(level, multiplier[p]);
                                              });
        if (count < 0) return Finish(bits, reader, false);
        mb->total_coeff_luma[block] = static_cast<int16_t>(count);
        counts[block] = static_cast<uint8_t>(count);
        if (count == 0) continue;
        mb->coded_mask_luma = static_cast<uint16_t>(mb->coded_mask_luma | (1u << block));
        KernelsOrPlain(ctx->kernels)->inverse_4x4(coeffs, mb->residual->luma + 16 * block);
        mb->residual->written |= WrittenLuma4x4(block);
    }
    return Finish(bits, reader, true);
}

int32_t DecodeLumaResidual16x16Cavlc(AvcuCavlcContext* ctx, int8_t qP, const int16_t* level_scale_row,
                                     AvcuMacroblock* mb, bool mbaff) {
    AvcuBitReader* reader = ctx->bits;
    if (reader->end_of_data) return Damaged();
    const uint8_t* scan4x4 = ctx->tables->scan4x4;
    alignas(16) int32_t coeffs[256];
    std::memset(coeffs, 0, sizeof(coeffs));
    // The DC block takes nC of block 0; its count is not a block's count for later nC.
    std::memset(mb->total_coeff_luma, 0, sizeof(mb->total_coeff_luma));
    uint8_t counts[24];
    GatherLumaCounts(mb, mbaff, counts);
    std::memset(counts, 0, 16);
    CavlcBits bits(reader);
    int32_t c[16] = {};
    const int dc_count = ParseCavlcBlock<16>(&bits, TokenTable(counts[kLumaLeft[0]], counts[kLumaTop[0]]),
                                             [&](int k, int32_t level) { c[scan4x4[k]] = level; });
    if (dc_count < 0) return Finish(bits, reader, false);
    bool any = false;
    if (dc_count > 0) {
        int32_t f[16];
        InverseLumaDcTransform(c, f);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                coeffs[16 * LumaBlock(column, row)] = ScaleDc(f[4 * row + column], level_scale_row[0], qP);
            }
        }
        any = true;
    }
    if (mb->CodedBlockPatternLuma != 0) {
        int32_t multiplier[16];
        ShiftedLevelScale<16>(level_scale_row, qP, multiplier);
        // The AC levels take scan positions 1 to 15.
        const uint8_t* scan = scan4x4 + 1;
        for (int block = 0; block < 16; ++block) {
            int32_t* out = coeffs + 16 * block;
            const int count = ParseCavlcBlock<15>(&bits, TokenTable(counts[kLumaLeft[block]], counts[kLumaTop[block]]),
                                                  [&](int k, int32_t level) {
                                                      const int p = scan[k];
                                                      out[p] = ScaleLevel<4>(level, multiplier[p]);
                                                  });
            if (count < 0) return Finish(bits, reader, false);
            mb->total_coeff_luma[block] = static_cast<int16_t>(count);
            counts[block] = static_cast<uint8_t>(count);
            if (count == 0) continue;
            any = true;
            mb->coded_mask_luma = static_cast<uint16_t>(mb->coded_mask_luma | (1u << block));
        }
    }
    bits.Store(reader);
    if (!any) return 0;
    for (int block = 0; block < 16; ++block) KernelsOrPlain(ctx->kernels)->inverse_4x4(coeffs + 16 * block, mb->residual->luma + 16 * block);
    mb->residual->written |= kAvcuWrittenLuma;
    return 0;
}

int32_t DecodeChromaResidualCavlc_420(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2],
                                      const int16_t* level_scale_4x4) {
    return DecodeChroma<4>(ctx, mb, qp_c, level_scale_4x4, false);
}

int32_t DecodeChromaResidualCavlc_422(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2],
                                      const int16_t* level_scale_4x4) {
    return DecodeChroma<8>(ctx, mb, qp_c, level_scale_4x4, false);
}

int32_t DecodeChromaResidualCavlcMbaff_420(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2],
                                           const int16_t* level_scale_4x4) {
    return DecodeChroma<4>(ctx, mb, qp_c, level_scale_4x4, true);
}

int32_t DecodeChromaResidualCavlcMbaff_422(AvcuCavlcContext* ctx, AvcuMacroblock* mb, const int8_t qp_c[2],
                                           const int16_t* level_scale_4x4) {
    return DecodeChroma<8>(ctx, mb, qp_c, level_scale_4x4, true);
}
