// Chroma inter prediction of one macroblock: both planes of every partition and list interpolated
// in one primitive call each, then one combine per plane (two for the 16x8 mixed types).
#include "macroblock/decoder_kernels.h"
#include "api/picture_store.h"
#include "inter/inter_internal.h"
#include "inter/inter_prediction.h"
#include "macroblock/macroblock.h"
#include "macroblock/prediction_context.h"
#include "reconstruction/reconstruction_services.h"
#include "syntax/slice_header.h"

namespace avcu_inter {
namespace {

// Position and size of one partition inside the macroblock, in chroma samples, so the same luma
// shape gives different heights for 4:2:0 and 4:2:2.
struct Geometry {
    int x, y, width, height;
};

// Chroma is 8 samples wide in both formats, so only the vertical values depend on rows. Shape 3,
// part 3 gives {4, 4, 4, 4} with 8 rows and {4, 8, 4, 8} with 16.
Geometry ChromaPartition(int shape, int part, int rows) {
    switch (shape) {
        case 1: return {0, part * rows / 2, 8, rows / 2};
        case 2: return {4 * part, 0, 4, rows};
        case 3: return {4 * (part & 1), (part >> 1) * rows / 2, 4, rows / 2};
        default: return {0, 0, 8, rows};
    }
}

// A block of both planes, Cr after Cb.
struct Scratch {
    // 128 samples are 8 columns by 16 rows, the 4:2:2 size; 4:2:0 fills only the first 64 of each
    // plane.
    alignas(16) uint16_t sample[2][128];
};

// Interpolates one partition from one list into both planes of out, starting at offset with rows
// step samples apart. The caller picks offset and step, so the same routine can write a block in
// place or packed.
void PredictPartition(AvcuPredictionContext* ctx, const Plan& plan, int part, int list, bool chroma422, Scratch* out,
                      int offset, int32_t step) {
    AvcuMacroblock* mb = ctx->mb;
    const int quadrant = PartitionQuadrant(plan.shape, part);
    const AvcuPictureStore* picture = Reference(ctx->slice, mb, list, quadrant);
    if (picture == nullptr) return;  // never dereferenced; the slice routine refuses such slices first
    const int rows = chroma422 ? 16 : 8;
    const Geometry g = ChromaPartition(plan.shape, part, rows);
    // Vectors are stored four per quadrant. The first one stands for the whole partition, so a
    // partition must have uniform motion over the quadrants it covers.
    const int16_t* v = list ? mb->mv_l1[4 * quadrant] : mb->mv_l0[4 * quadrant];
    int vy = v[1];
    if (chroma422) {
        // Vertical vectors are in quarter luma samples. 4:2:2 chroma keeps every luma row, so
        // doubling turns them into the eighths used for chroma: 3 quarters become 6 eighths. In
        // 4:2:0 the half-height plane makes the same number count eighths already, so it stays
        // unscaled. The parity shift below is likewise a 4:2:0 matter only.
        vy *= 2;
    } else if (mb->mb_structure != 2) {
        // Field prediction across parities: the chroma sample positions of the two fields differ
        // by a quarter chroma sample.
        if (picture->structure == 0 && mb->mb_structure == 1) vy += 2;
        // At most one of the two shifts applies, and neither does when reference and macroblock
        // have the same parity. The unit is an eighth, so 2 is the quarter sample: a vy of 5
        // becomes 3 here and 7 in the opposite case.
        if (picture->structure == 1 && mb->mb_structure == 0) vy -= 2;
    }
    // The request lives in the context and is reused by each call. Source step, frame size and bit
    // depth are not written here, so they must be set before the first partition is predicted.
    AvcuInterpolationRequest& r = ctx->interp;
    r.src[0] = picture->planes[1];
    r.src[1] = picture->planes[2];
    r.dst[0] = out->sample[0] + offset;
    r.dst[1] = out->sample[1] + offset;
    r.dst_step = step;
    r.block_width = g.width;
    r.block_height = g.height;
    // The partition offset is in chroma samples, so mb_x and mb_y must be in chroma samples too.
    r.block_x = ctx->mb_x + g.x;
    r.block_y = ctx->mb_y + g.y;
    r.mv_x = v[0];
    r.mv_y = vy;
    Interpolate(ctx, 2);
}

void PredictChromaPlan(AvcuPredictionContext* ctx, const Plan& plan, bool chroma422, int max) {
    AvcuMacroblock* mb = ctx->mb;
    const int rows = chroma422 ? 16 : 8;
    // Not cleared: the partitions write every sample the combine reads.
    Scratch first;
    Scratch second;
    // Uniform plans go through the first branch; a mix of single-list and bi-predicted partitions
    // falls through to the code after it.
    const AvcuCombinePattern pattern = PatternOf(plan);
    if (pattern == AvcuCombinePattern::kSingle || pattern == AvcuCombinePattern::kBi) {
        for (int part = 0; part < plan.count; ++part) {
            const Geometry g = ChromaPartition(plan.shape, part, rows);
            const int offset = 8 * g.y + g.x;
            if (plan.use[part] == kBi) {
                // List 0 goes to first and list 1 to second at the same offset, the layout in
                // which kBi expects its two inputs.
                PredictPartition(ctx, plan, part, 0, chroma422, &first, offset, 8);
                PredictPartition(ctx, plan, part, 1, chroma422, &second, offset, 8);
            } else {
                // The list is chosen per partition, so a kSingle plan may take one half from list
                // 0 and the other from list 1. The combine sees only one finished 8-wide block.
                PredictPartition(ctx, plan, part, plan.use[part] == kL1 ? 1 : 0, chroma422, &first, offset, 8);
            }
        }
        for (int c = 0; c < 2; ++c) {
            KernelsOrPlain(ctx->kernels)->combine_chroma(pattern, rows, ResidualOf(mb)->Chroma(c), first.sample[c], second.sample[c],
                                    ctx->dst_stride[c], ctx->dst[c], max);
        }
        return;
    }
    // Index of the partition that uses one list. The plan is mixed here, so if partition 0 is
    // bi-predicted, partition 1 is the single one.
    const int single = plan.use[0] == kBi ? 1 : 0;
    const int list_y = plan.use[single] == kL1 ? 1 : 0;
    for (int part = 0; part < 2; ++part) {
        const Geometry g = ChromaPartition(plan.shape, part, rows);
        // Both partitions are predicted from the single partition's list, since the bi-predicted
        // one needs that list as well. With uses L1 and Bi, first holds both halves from list 1
        // and second only partition 1 from list 0. The average is symmetric, so it does not matter
        // which list comes first.
        PredictPartition(ctx, plan, part, list_y, chroma422, &first, 8 * g.y + g.x, 8);
    }
    // Only the bi-predicted partition has a second block. It is packed from offset 0, with step 8
    // for a 16x8 half and 4 for the 4-wide 8x16 half.
    PredictPartition(ctx, plan, 1 - single, 1 - list_y, chroma422, &second, 0, plan.shape == 1 ? 8 : 4);
    for (int c = 0; c < 2; ++c) {
        // The chroma combine handles left and right halves in one call through the mixed patterns,
        // but has no top and bottom form.
        if (plan.shape == 2) {
            KernelsOrPlain(ctx->kernels)->combine_chroma(pattern, rows, ResidualOf(mb)->Chroma(c), first.sample[c], second.sample[c],
                                    ctx->dst_stride[c], ctx->dst[c], max);
            continue;
        }
        // 16x8 halves: the single-list half alone, the bi half with the packed second block.
        const int half = rows / 2;
        for (int h = 0; h < 2; ++h) {
            const bool bi = h != single;
            // Each offset skips one half. The residual moves by 8 * half = 4 * rows values, 32 for
            // 4:2:0, which is two 4x4 blocks per 4 rows. The second block gets no offset because
            // it is packed.
            KernelsOrPlain(ctx->kernels)->combine_chroma(bi ? AvcuCombinePattern::kBi : AvcuCombinePattern::kSingle, half,
                                    ResidualOf(mb)->Chroma(c) + h * 4 * rows, first.sample[c] + h * 8 * half,
                                    second.sample[c], ctx->dst_stride[c], ctx->dst[c] + h * half * ctx->dst_stride[c],
                                    max);
        }
    }
}

}  // namespace

void PredictChromaPartitions(AvcuPredictionContext* ctx, uint32_t code, bool chroma422, int max) {
    PredictChromaPlan(ctx, PlanOfCode(code), chroma422, max);
}

void PredictChromaDirect(AvcuPredictionContext* ctx, bool chroma422, int max) {
    const AvcuMacroblock* mb = ctx->mb;
    // Only the list use of this plan is kept. Its four entries are equal, so they remain valid
    // whatever shape and count replace the computed ones.
    Plan plan = PlanOfDirect(mb);
    // The split the luma pass chose and stored.
    const int shape = mb->colocated_kind <= 3 ? mb->colocated_kind : 3;
    plan.shape = shape;
    plan.count = shape == 0 ? 1 : (shape == 3 ? 4 : 2);
    PredictChromaPlan(ctx, plan, chroma422, max);
}

int ChromaMax420(const AvcuPredictionContext* ctx) { return ClipOf(ctx->interp.bit_depth, 8, 14, 255); }
// A bit depth outside 8 to 14 falls back to 1023 here and to 255 for 4:2:0; within the range both
// give the same limit.
int ChromaMax422(const AvcuPredictionContext* ctx) { return ClipOf(ctx->interp.bit_depth, 8, 14, 1023); }

}  // namespace avcu_inter

using avcu_inter::ChromaMax420;
using avcu_inter::ChromaMax422;

// Each row yields a 4:2:0 and a 4:2:2 entry point that differ only in the row count flag and the
// fallback clip value.
#define AVCU_DEFINE_CHROMA(code, stem)                                                          \
    void DecodeInterPredictionSamplesChroma_##stem##_420_16u(AvcuPredictionContext* context) { \
        avcu_inter::PredictChromaPartitions(context, code, false, ChromaMax420(context));      \
    }                                                                                           \
    void DecodeInterPredictionSamplesChroma_##stem##_422_16u(AvcuPredictionContext* context) { \
        avcu_inter::PredictChromaPartitions(context, code, true, ChromaMax422(context));       \
    }
AVCU_B_PARTITION_ROUTINES(AVCU_DEFINE_CHROMA)
AVCU_P_CHROMA_ROUTINES(AVCU_DEFINE_CHROMA)
#undef AVCU_DEFINE_CHROMA

void DecodeInterPredictionSamplesChroma_B_SubMb_420_16u(AvcuPredictionContext* context) {
    avcu_inter::PredictChromaDirect(context, false, ChromaMax420(context));
}
void DecodeInterPredictionSamplesChroma_B_SubMb_422_16u(AvcuPredictionContext* context) {
    avcu_inter::PredictChromaDirect(context, true, ChromaMax422(context));
}
// The 8x8 entry points share the direct path, where the split comes from the macroblock's stored
// state and not from a partition code.
void DecodeInterPredictionSamplesChroma_B_8x8_420_16u(AvcuPredictionContext* context) {
    DecodeInterPredictionSamplesChroma_B_SubMb_420_16u(context);
}
void DecodeInterPredictionSamplesChroma_B_8x8_422_16u(AvcuPredictionContext* context) {
    DecodeInterPredictionSamplesChroma_B_SubMb_422_16u(context);
}
