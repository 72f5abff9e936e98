// Partition marks, inter sample generators, the prediction dispatchers and intra chroma.
// A kind's code is 20 + 16 k0 + 4 k1 + shape (k: 0 list 0, 1 list 1, 2 both; shape 0 16x16,
// 1 16x8, 2 8x16); one generic generator per plane serves every kind.
#include "inter_prediction.h"

#include <algorithm>
#include <cstring>

#include "macroblock/record_names.h"

// pred_flag has one entry per 8x8 quarter: 0 and 1 on top, 2 and 3 below. This function and its
// siblings set flags but do not clear any, so the record must arrive with them at zero.
void MotionVectorGenerationFor16x16(int32_t list, MbAnalysis* mb) { std::fill_n(mb->pred_flag[list], 4, 1); }
void MotionVectorGenerationFor16x8_top(int32_t list, MbAnalysis* mb) { mb->pred_flag[list][0] = mb->pred_flag[list][1] = 1; }
void MotionVectorGenerationFor16x8_bottom(int32_t list, MbAnalysis* mb) {
    mb->pred_flag[list][2] = mb->pred_flag[list][3] = 1;
}
void MotionVectorGenerationFor16x8_top_Bi(int32_t list, int32_t other_list, MbAnalysis* mb) {
    MotionVectorGenerationFor16x8_top(list, mb);
    MotionVectorGenerationFor16x8_top(other_list, mb);
}
void MotionVectorGenerationFor16x8_bottom_Bi(int32_t list, int32_t other_list, MbAnalysis* mb) {
    MotionVectorGenerationFor16x8_bottom(list, mb);
    MotionVectorGenerationFor16x8_bottom(other_list, mb);
}
void MotionVectorGenerationFor8x16_left(int32_t list, MbAnalysis* mb) { mb->pred_flag[list][0] = mb->pred_flag[list][2] = 1; }
void MotionVectorGenerationFor8x16_right(int32_t list, MbAnalysis* mb) {
    mb->pred_flag[list][1] = mb->pred_flag[list][3] = 1;
}

namespace {

// A decoded kind. Mixed means that one partition is bi-predicted and the other is not, which
// changes where the second prediction is stored. The shape test keeps a 16x16 Bi kind with k[1] =
// 0 from counting as mixed. any_bi reads k[1] even for 16x16, so a 16x16 single-list code must not
// carry 2 there.
struct Kind {
    int k[2];   // prediction of each partition: 0 L0, 1 L1, 2 Bi
    int shape;  // 0 16x16, 1 16x8, 2 8x16
    int parts() const { return shape ? 2 : 1; }
    bool mixed() const { return shape && ((k[0] == 2) != (k[1] == 2)); }
    bool any_bi() const { return k[0] == 2 || k[1] == 2; }
};

// Code 58 minus 20 is 38: 38 / 16 = 2, 38 / 4 = 9 and 9 % 4 = 1, 38 % 4 = 2. That is Bi on the
// left and list 1 on the right of an 8x16 split. Being constexpr, it lets the generators settle
// the kind at compile time.
constexpr Kind KindOf(int code) { return {{(code - 20) / 16, ((code - 20) / 4) % 4}, (code - 20) % 4}; }

// Partition p of a shape: its quarter, vector block and luma position.
struct Partition {
    int quarter, vector_block, x, y;
};
// Indexed by shape, then partition. Vectors are stored in groups of four per quarter, so quarter 2
// starts at block 8 and quarter 1 at block 4. The second 16x16 entry is a filler that parts()
// keeps out of use.
constexpr Partition kPartitions[3][2] = {{{0, 0, 0, 0}, {0, 0, 0, 0}}, {{0, 0, 0, 0}, {2, 8, 0, 8}}, {{0, 0, 0, 0}, {1, 4, 8, 0}}};

const LongGRefPlanes* Reference(const LongGSlice* slice, const MbAnalysis* mb, int list, int quarter) {
    // The index is read for the partition's first quarter, so it must be valid there for any list
    // the kind uses.
    const int index = mb->ref_idx[list][quarter];
    return list ? slice->ref_list1[index] : slice->ref_list0[index];
}

void Mark(const Kind& kind, MbAnalysis* mb) {
    for (int p = 0; p < kind.parts(); ++p) {
        const int k = kind.k[p];
        // A bi-predicted 16x8 half sets both lists in one call. The other shapes get the same
        // effect from the list loop, which runs its body twice when k is 2.
        if (kind.shape == 1 && k == 2) {
            (p ? MotionVectorGenerationFor16x8_bottom_Bi : MotionVectorGenerationFor16x8_top_Bi)(0, 1, mb);
            continue;
        }
        for (int list = 0; list < 2; ++list) {
            if (k != 2 && k != list) continue;
            if (kind.shape == 0) MotionVectorGenerationFor16x16(list, mb);
            if (kind.shape == 1) (p ? MotionVectorGenerationFor16x8_bottom : MotionVectorGenerationFor16x8_top)(list, mb);
            if (kind.shape == 2) (p ? MotionVectorGenerationFor8x16_right : MotionVectorGenerationFor8x16_left)(list, mb);
        }
    }
}

// Marks the partitions, collects their reference samples in one or two 16-wide sets and passes
// those with the block to the matching separator. Marking happens here and not in GenerateChroma,
// which takes the record as const, so pred_flag depends on the luma pass.
template <int Code>
void GenerateLuma(LumaPredContext* ctx) {
    constexpr Kind kind = KindOf(Code);
    MbAnalysis* mb = ctx->mb;
    Mark(kind, mb);
    alignas(16) uint16_t first[256];
    alignas(16) uint16_t second[256];
    const int width = kind.shape == 2 ? 8 : 16, height = kind.shape == 1 ? 8 : 16;
    for (int p = 0; p < kind.parts(); ++p) {
        const Partition& part = kPartitions[kind.shape][p];
        for (int list = 0; list < 2; ++list) {
            if (kind.k[p] != 2 && kind.k[p] != list) continue;
            // A single-list partition goes to the first set even when it uses list 1. The second
            // set is needed just for the list 1 half of a bi-predicted partition.
            const bool to_second = kind.k[p] == 2 && list == 1;
            // The second set of a mixed kind holds only its partition, at its own width.
            uint16_t* dst = to_second ? second : first;
            int dst_step = 16;
            // For a mixed 8x16 kind with Bi on the right, list 0 lands in first at column 8 with
            // step 16, while list 1 lands in second from its start with step 8. The mixed
            // separators are handed second without an offset and depend on this packing.
            if (to_second && kind.mixed()) {
                dst_step = width;
            } else {
                dst += part.y * 16 + part.x;
            }
            // Vectors count quarter samples, and the shift rounds down for negative values too: 9
            // becomes 2, -3 becomes -1.
            const int16_t* mv = mb->mv[list][part.vector_block];
            const int32_t step = ctx->interp.src_step;
            const uint16_t* src = Reference(ctx->slice, mb, list, part.quarter)->planes[0] +
                                  static_cast<ptrdiff_t>(ctx->pos_y + part.y + (mv[1] >> 2)) * step + ctx->pos_x + part.x +
                                  (mv[0] >> 2);
            // Samples take two bytes, hence width * 2.
            for (int y = 0; y < height; ++y) std::memcpy(dst + y * dst_step, src + static_cast<ptrdiff_t>(y) * step, width * 2);
        }
    }
    int16_t* r = ctx->slice->residual_luma;
    // Without Bi, both partitions already sit in first at their own positions, so one 16x16 call
    // serves every shape, even with list 0 above list 1. The same holds for first and second when
    // both partitions are Bi. Mixed kinds need a separator that knows which half has two
    // predictions.
    if (!kind.any_bi()) {
        SeparateLumaSamples_LX_16x16_10bit(r, first, ctx->stride, ctx->block);
    } else if (!kind.mixed()) {
        SeparateLumaSamples_Bi_16x16_10bit(r, first, second, ctx->stride, ctx->block);
    } else if (kind.shape == 1) {
        (kind.k[1] == 2 ? SeparateLumaSamples_LX_Bi_16x8_10bit : SeparateLumaSamples_Bi_LX_16x8_10bit)(r, first, second, ctx->stride,
                                                                                                      ctx->block);
    } else {
        (kind.k[1] == 2 ? SeparateLumaSamples_LX_Bi_8x16_10bit : SeparateLumaSamples_Bi_LX_8x16_10bit)(r, first, second, ctx->stride,
                                                                                                      ctx->block);
    }
}

// Follows GenerateLuma for Cb and Cr together, on 8-wide sets. A 4:2:2 block has 16 rows, so y
// positions equal those of luma; a 4:2:0 block has 8 and halves them. Columns are halved in both.
template <int Code, bool Is422>
void GenerateChroma(ChromaPredContext* ctx) {
    constexpr Kind kind = KindOf(Code);
    const MbAnalysis* mb = ctx->mb;
    const LongGSlice* slice = ctx->slice;
    constexpr int rows = Is422 ? 16 : 8;
    alignas(16) uint16_t first[2][128];
    alignas(16) uint16_t second[2][128];
    const int width = kind.shape == 2 ? 4 : 8, height = kind.shape == 1 ? rows / 2 : rows;
    // A reference into the context: the fields written below change with each partition and list,
    // while the remaining ones, such as the source step, keep what the caller put there.
    InterpolationRequest16u& in = ctx->interp;
    for (int p = 0; p < kind.parts(); ++p) {
        const Partition& part = kPartitions[kind.shape][p];
        const int cx = part.x / 2, cy = Is422 ? part.y : part.y / 2;
        for (int list = 0; list < 2; ++list) {
            if (kind.k[p] != 2 && kind.k[p] != list) continue;
            const bool to_second = kind.k[p] == 2 && list == 1;
            // Same packing as in luma: the second set of a mixed kind starts at 0 with a step of 4
            // or 8, the partition's width.
            const bool own = to_second && kind.mixed();
            const LongGRefPlanes* ref = Reference(slice, mb, list, part.quarter);
            in.src[0] = ref->planes[1];
            in.src[1] = ref->planes[2];
            for (int c = 0; c < 2; ++c) in.dst[c] = (to_second ? second[c] : first[c]) + (own ? 0 : cy * 8 + cx);
            in.dst_step = own ? width : 8;
            in.block_width = width;
            in.block_height = height;
            in.block_x = ctx->pos_x + cx;
            in.block_y = ctx->pos_y + cy;
            const int16_t* mv = mb->mv[list][part.vector_block];
            in.mv_x = mv[0];
            int offset = 0;  // chroma rows of the other field parity, 4:2:0 fields only
            // Parity 0 is the top field. A bottom field that refers to a top one adds 2, the
            // reverse subtracts 2, and equal parities add nothing. The unit is an eighth of a
            // chroma row, so 2 is a quarter row. H.264 asks for this in 4:2:0 alone.
            if (!Is422 && ref->ref_parity == 0 && slice->picture_structure == 1) offset = 2;
            if (!Is422 && ref->ref_parity == 1 && slice->picture_structure == 0) offset = -2;
            // The interpolator counts eighths. A 4:2:0 plane has half the luma rows, so a quarter
            // luma row is already an eighth of a chroma row. A 4:2:2 plane has as many rows as
            // luma, so the value is doubled: 3 quarters become 6 eighths.
            in.mv_y = Is422 ? 2 * mv[1] : mv[1] + offset;
            ippiInterpolateChromaBlock_H264_16u_P2R(&in);
        }
    }
    int16_t* residual[2] = {slice->residual_cb, slice->residual_cr};
    uint16_t* block[2] = {ctx->block_cb, ctx->block_cr};
    const int32_t stride[2] = {ctx->stride_cb, ctx->stride_cr};
    for (int c = 0; c < 2; ++c) {
        int16_t* r = residual[c];
        const uint16_t* a = first[c];
        const uint16_t* b = second[c];
        uint16_t* d = block[c];
        const int32_t s = stride[c];
        if (!kind.any_bi()) {
            // The single-list 10-bit separator covers 8x8, so a 4:2:2 block takes two calls, the
            // second 64 samples and 8 picture rows further on.
            if (Is422) {
                SeparateChromaSamples_LX_8x8_10bit(r, a, s, d);
                SeparateChromaSamples_LX_8x8_10bit(r + 64, a + 64, s, d + 8 * s);
            } else {
                SeparateChromaSamples_LX_8x8_8bit(r, a, s, d);
            }
        } else if (!kind.mixed()) {
            (Is422 ? SeparateChromaSamples_Bi_8x16_10bit : SeparateChromaSamples_Bi_8x8_8bit)(r, a, b, s, d);
        } else if (kind.shape == 1) {
            // Rows per half: 8 in 4:2:2, 4 in 4:2:0. The lower half starts at 8 * half in the
            // residual and the first set, but b gets no offset because the second set holds the Bi
            // half alone.
            const int half = rows / 2;
            const auto single = Is422 ? SeparateChromaSamples_LX_8x8_10bit : SeparateChromaSamples_LX_8x4_8bit;
            const auto both = Is422 ? SeparateChromaSamples_Bi_8x8_10bit : SeparateChromaSamples_Bi_8x4_8bit;
            if (kind.k[1] == 2) {
                single(r, a, s, d);
                both(r + 8 * half, a + 8 * half, b, s, d + half * s);
            } else {
                both(r, a, b, s, d);
                single(r + 8 * half, a + 8 * half, s, d + half * s);
            }
        } else if (kind.k[1] == 2) {
            (Is422 ? SeparateChromaSamples_LX_Bi_8x16_10bit : SeparateChromaSamples_LX_Bi_8x8_8bit)(r, a, b, s, d);
        } else {
            (Is422 ? SeparateChromaSamples_Bi_LX_8x16_10bit : SeparateChromaSamples_Bi_LX_8x8_8bit)(r, a, b, s, d);
        }
    }
}

using LumaGenerator = void (*)(LumaPredContext*);
using ChromaGenerator = void (*)(ChromaPredContext*);

// One table row: a kind's code with its luma generator and the chroma generators for both formats.
struct Generators {
    int code;
    LumaGenerator luma;
    ChromaGenerator chroma422;
    ChromaGenerator chroma420;
};

#define LONGG_B_ENTRY(code, stem)                                                                    \
    {code, EncodeInterPredictionSamples_B_##stem##_10bit, EncodeInterPredictionSamplesChroma_B_##stem##_422_16u, \
     EncodeInterPredictionSamplesChroma_B_##stem##_420_16u},
#define LONGG_P_ENTRY(code, stem)                                                                    \
    {code, EncodeInterPredictionSamples_P_##stem##_10bit, EncodeInterPredictionSamplesChroma_P_##stem##_422_16u, \
     EncodeInterPredictionSamplesChroma_P_##stem##_420_16u},

}  // namespace

// Produces the three named functions of a kind as thin wrappers around the templates. They stand
// outside the unnamed namespace and so have external linkage.
#define LONGG_DEFINE_GENERATORS(slice, code, stem)                                                                     \
    void EncodeInterPredictionSamples_##slice##_##stem##_10bit(LumaPredContext* ctx) { GenerateLuma<code>(ctx); }       \
    void EncodeInterPredictionSamplesChroma_##slice##_##stem##_422_16u(ChromaPredContext* ctx) {                        \
        GenerateChroma<code, true>(ctx);                                                                                \
    }                                                                                                                   \
    void EncodeInterPredictionSamplesChroma_##slice##_##stem##_420_16u(ChromaPredContext* ctx) {                        \
        GenerateChroma<code, false>(ctx);                                                                               \
    }
#define LONGG_DEFINE_B(code, stem) LONGG_DEFINE_GENERATORS(B, code, stem)
#define LONGG_DEFINE_P(code, stem) LONGG_DEFINE_GENERATORS(P, code, stem)
// The kind lists expand twice, here into functions and below into table rows, so a kind added to a
// list gets both from one entry.
LONGG_B_KINDS(LONGG_DEFINE_B)
LONGG_P_KINDS(LONGG_DEFINE_P)

namespace {

const Generators kB[] = {LONGG_B_KINDS(LONGG_B_ENTRY)};
const Generators kP[] = {LONGG_P_KINDS(LONGG_P_ENTRY)};

template <size_t N>
const Generators* Find(const Generators (&table)[N], uint32_t code) {
    for (const Generators& g : table) {
        if (static_cast<uint32_t>(g.code) == code) return &g;
    }
    return nullptr;
}

// Matches 64 to 95. Inter codes end at 20 + 32 + 8 + 2 = 62 and therefore cannot match.
bool IsIntra(uint32_t kind) { return (kind & 0x60) == 0x40; }

// Works in place: the source samples are parked in the residual first, because the predictor
// overwrites the block. Afterwards the block holds the prediction and the residual holds source
// minus prediction, so 500 predicted as 520 leaves -20. The residual is packed 8 wide, 64 or 128
// entries.
void IntraChroma(bool is420, uint32_t chroma_bit_depth, const MbAnalysis* mb, uint16_t* block, int32_t stride,
                 int16_t* residual) {
    const int rows = is420 ? 8 : 16;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < 8; ++x) residual[8 * y + x] = static_cast<int16_t>(block[y * stride + x]);
    }
    (is420 ? IntraPredChroma420 : IntraPredChroma422)[mb->intra_chroma_mode & 3](
        chroma_bit_depth, mb->neighbour_flags, block, stride);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int32_t d = residual[8 * y + x] - block[y * stride + x];
            residual[8 * y + x] = static_cast<int16_t>(std::clamp(d, -32768, 32767));
        }
    }
}

template <size_t N>
void DispatchChroma(const Generators (&table)[N], uint32_t chroma_bit_depth, ChromaPredContext* ctx) {
    // The depth also picks the chroma format, 8 for 4:2:0 and 10 for 4:2:2; other depths leave the
    // outputs unchanged.
    if (chroma_bit_depth != 8 && chroma_bit_depth != 10) return;
    const MbAnalysis* mb = ctx->mb;
    // Intra macroblocks also occur in P and B pictures and have no table row, so they are handled
    // before the lookup. A kind that is neither intra nor in the table is ignored.
    if (IsIntra(mb->mb_kind)) {
        const bool is420 = chroma_bit_depth == 8;
        IntraChroma(is420, chroma_bit_depth, mb, ctx->block_cb, ctx->stride_cb, ctx->slice->residual_cb);
        IntraChroma(is420, chroma_bit_depth, mb, ctx->block_cr, ctx->stride_cr, ctx->slice->residual_cr);
        return;
    }
    if (const Generators* g = Find(table, mb->mb_kind)) (chroma_bit_depth == 10 ? g->chroma422 : g->chroma420)(ctx);
}

}  // namespace

void CreateInterPredictionPAndSeparateLuma(uint32_t, MbAnalysis* mb, LumaPredContext* ctx) {
    // 95 lies in the intra range, so luma has nothing to generate here, whereas the chroma
    // dispatcher sends the same kind to intra prediction.
    if (mb->mb_kind == 95) return;
    if (const Generators* g = Find(kP, mb->mb_kind)) g->luma(ctx);
}

// The depth argument is ignored, as in the P version: luma takes one path for both formats. Kinds
// missing from the table, intra ones included, leave the block as it is.
void CreateInterPredictionBAndSeparateLuma(uint32_t, MbAnalysis* mb, LumaPredContext* ctx) {
    if (const Generators* g = Find(kB, mb->mb_kind)) g->luma(ctx);
}

void CreateInterPredictionPAndSeparateChroma(uint32_t chroma_bit_depth, ChromaPredContext* ctx) {
    DispatchChroma(kP, chroma_bit_depth, ctx);
}

void CreateInterPredictionBAndSeparateChroma(uint32_t chroma_bit_depth, ChromaPredContext* ctx) {
    DispatchChroma(kB, chroma_bit_depth, ctx);
}

void CreateIntraPredictionAndSeparateChroma(uint32_t chroma_bit_depth, const MbAnalysis* mb, uint16_t* block,
                                            int32_t stride, int16_t* residual) {
    // Handles one plane, so the caller runs it for Cb and again for Cr. Unlike DispatchChroma, it
    // treats any depth other than 8 as 4:2:2.
    IntraChroma(chroma_bit_depth == 8, chroma_bit_depth, mb, block, stride, residual);
}

void PredictIntra_8x8_H264_t(uint32_t mode, uint32_t bit_depth, uint32_t flags, int32_t stride, uint16_t* block) {
    // Predicts into the block and computes no residual, so a caller that needs the source must
    // save it first. The mode indexes the table directly and must be one of its entries; the same
    // goes for the 4x4 version.
    IntraPredLuma8x8[mode](bit_depth, flags, block, stride);
}

void PredictIntra_4x4_H264_t(uint32_t mode, uint32_t bit_depth, uint32_t flags, int32_t stride, uint16_t* block) {
    IntraPredLuma4x4[mode](bit_depth, flags, block, stride);
}
