// P and B slice reconstruction: a luma pass over the slice's macroblocks in address order (intra
// reconstruction or luma inter prediction, which derives the motion), then a chroma pass.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "api/decoder_context.h"
#include "api/picture_store.h"
#include "inter/inter_internal.h"
#include "inter/inter_prediction.h"
#include "macroblock/macroblock.h"
#include "macroblock/prediction_context.h"
#include "macroblock/prefetch.h"
#include "reconstruction/intra_prediction.h"
#include "reconstruction/reconstruction_services.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace {

// Rebuilds the samples of one P or B slice in two passes over its macroblocks, luma first and
// chroma second. Everything the slice refers to is checked before either pass, so a refusal leaves
// the picture's samples as they were. The luma pass derives motion and stores it in the macroblock
// records, and the chroma pass reads it back from there, so the passes cannot be swapped or merged
// blindly. Each pass fills one prediction context with picture-wide values, then updates position
// and destination per macroblock, and mb_type selects the routine that works on it.
enum : uint32_t {
    kBDirect16x16 = 107,
    kBSkip = 227,
    kPSkip = 147,
};


// The low two bits of a code carry the partition shape: 40 is one 16x16, 41 two 16x8, 42 two 8x16.
// Codes 20 to 22 use list 0 only and are accepted in both slice types, the rest in B slices alone.
bool IsPartitionCode(uint32_t code, bool b_slice) {
    switch (code) {
        case 20: case 21: case 22: return true;
        case 25: case 26: case 29: case 30: case 37: case 38: case 40: case 41: case 42:
        case 45: case 46: case 53: case 54: case 57: case 58: case 60: case 61: case 62: return b_slice;
        default: return false;
    }
}

// Both codes carry no vectors of their own and take their motion from neighbours and the
// co-located picture. Callers ask this only while working on a B slice.
bool IsDirectCode(uint32_t code) { return code == kBSkip || code == kBDirect16x16; }

// Sizes worked out once per slice. The macroblocks to rebuild are the half-open address range
// first to end, which is empty when both are equal.
struct SliceGeometry {
    uint32_t first;
    uint32_t end;
    uint32_t width_mbs;
    uint32_t height_mbs;  // of the picture (a field's own height)
    uint32_t bit_depth_y;
    uint32_t bit_depth_c;
    int chroma_format;
    int chroma_rows;      // chroma rows per macroblock
};

// Needs a non-null sps; the caller tests that first.
SliceGeometry GeometryOf(const AvcuPictureStore* picture, const AvcuSliceHeader* slice) {
    const AvcuSeqParamSet* sps = slice->sps;
    SliceGeometry g;
    // The cast keeps the low 16 bits, so a negative stored value becomes a large address (-1 gives
    // 65535) and the range below comes out empty unless the picture is that big.
    g.first = static_cast<uint16_t>(slice->first_mb_addr);
    const uint32_t limit = std::min(picture->mb_count, picture->allocated_mbs);
    // The inner minimum keeps the range within the records the picture has, the outer maximum
    // keeps it from running backwards. With a limit of 99, first 90 and 20 macroblocks end at 99,
    // while first 120 gives end 120 and no iterations.
    g.end = std::max(g.first, std::min(g.first + slice->mb_count, limit));
    g.width_mbs = static_cast<uint32_t>(sps->PicWidthInMbs);
    // A zero width gives height 0 here instead of a division by zero, and the caller then refuses
    // the slice. For example, 8160 macroblocks at width 120 are 68 rows.
    g.height_mbs = g.width_mbs != 0 ? picture->mb_count / g.width_mbs : 0;
    g.bit_depth_y = 8u + sps->bit_depth_luma_minus8;
    g.bit_depth_c = 8u + sps->bit_depth_chroma_minus8;
    g.chroma_format = sps->chroma_format_idc;
    // A 4:2:2 macroblock has 16 chroma rows, a 4:2:0 one 8. The value is also 8 for monochrome,
    // where nothing reads chroma rows.
    g.chroma_rows = g.chroma_format == 2 ? 16 : 8;
    return g;
}

// A reference the slice may read: present, and laid out like the current picture.
bool Usable(const AvcuPictureStore* reference, const AvcuPictureStore* picture, const SliceGeometry& g) {
    if (reference == nullptr) return false;
    // Monochrome pictures are judged by their luma plane alone, since no chroma is predicted for
    // them.
    const int planes = g.chroma_format == 0 ? 1 : 3;
    for (int p = 0; p < planes; ++p) {
        // Strides must be equal because the interpolation request takes its source step from the
        // current picture, not from the reference. Another stride would make it read the wrong
        // rows.
        if (reference->planes[p] == nullptr || reference->plane_stride[p] != picture->plane_stride[p]) return false;
        // Rows needed follow from the macroblock height: 68 macroblock rows need 1088 luma rows
        // and, in 4:2:0, 544 chroma rows. A taller reference plane passes.
        const uint32_t rows = g.height_mbs * (p == 0 ? 16u : static_cast<uint32_t>(g.chroma_rows));
        if (reference->plane_height[p] < rows) return false;
    }
    return true;
}

// Every reference the slice's macroblocks select, and the co-located records of direct ones.
int32_t CheckSlice(const AvcuPictureStore* picture, const AvcuSliceHeader* slice, const SliceGeometry& g,
                   bool b_slice) {
    // Only reads the slice and the picture, so it can refuse at any macroblock with nothing to
    // undo.
    const AvcuMacroblock* mb = slice->first_mb;
    bool direct = false;
    // Whether each list entry is usable, worked out the first time a macroblock names it.
    int8_t usable[2][kAvcuRefListEntries];
    // Filling with -1 marks each entry as not yet examined; usable_entry later replaces that with
    // 0 or 1, so a reference is compared once however many partitions name it.
    std::memset(usable, -1, sizeof(usable));
    const auto usable_entry = [&](int list, int index) {
        // The index comes from the macroblock record and is tested before it reaches either array.
        if (index < 0 || index >= kAvcuRefListEntries) return false;
        int8_t& known = usable[list][index];
        if (known < 0) known = Usable(list ? slice->RefPicList1[index] : slice->RefPicList0[index], picture, g) ? 1 : 0;
        return known != 0;
    };
    for (uint32_t n = g.first; n < g.end; ++n, ++mb) {
        if (IsIntraMacroblock(mb)) continue;
        const uint32_t code = mb->mb_type;
        if (b_slice && IsDirectCode(code)) {
            // Direct prediction is spatial with 8x8 inference, from a co-located picture of the
            // same structure; other forms would need conversions this decoder does not make.
            if (!slice->direct_spatial_mv_pred_flag || !slice->sps->direct_8x8_inference_flag) {
                return kAvcuCodeUnsupported;
            }
            const AvcuPictureStore* col = slice->RefPicList1[0];
            // The luma pass later indexes the co-located records by mb_addr without a test of its
            // own, so the bound has to be established here.
            if (col == nullptr || col->macroblocks == nullptr || mb->mb_addr >= col->allocated_mbs) {
                return kAvcuCodeNoReference;
            }
            // The same address means the same position only when both pictures have the same
            // structure and number of macroblocks.
            if (col->structure != picture->structure || col->mb_count != picture->mb_count) return kAvcuCodeUnsupported;
            direct = true;
            // The reference indices of a direct macroblock are derived in the luma pass and cannot
            // be checked yet. The flag leads to the test of entry 0 of both lists after the loop.
            continue;
        }
        // The dispatch functions silently skip a code they have no routine for, so such a type
        // must be refused here or its samples would stay unwritten.
        if (!(IsPartitionCode(code, b_slice) || (!b_slice && code == kPSkip))) return kAvcuCodeUnsupported;
        const avcu_inter::Plan plan = avcu_inter::PlanOfCode(code);
        for (int part = 0; part < plan.count; ++part) {
            int quadrants[4];
            const int count = avcu_inter::QuadrantsOf(plan.shape, part, quadrants);
            for (int list = 0; list < 2; ++list) {
                if (!(plan.use[part] & (1 << list))) continue;
                const int8_t* ref_idx = list ? mb->ref_idx_l1 : mb->ref_idx_l0;
                for (int i = 0; i < count; ++i) {
                    // Each covered quadrant is tested, not just the partition's first, because the
                    // luma pass looks up the reference of every one when it stores picture ids.
                    if (!usable_entry(list, ref_idx[quadrants[i]])) return kAvcuCodeNoReference;
                }
            }
        }
    }
    // Direct prediction falls back on the first entry of each list.
    if (direct && (!Usable(slice->RefPicList0[0], picture, g) || !Usable(slice->RefPicList1[0], picture, g))) {
        return kAvcuCodeNoReference;
    }
    return kAvcuResultNextStep;
}

// Starts fetching the reference rows a block reads, so that its prediction finds them in cache.
// x and y are in the plane's samples; shift turns the vector into whole samples, margin widens the
// window by the filter taps. Inlined, as every prefetch helper is (macroblock/prefetch.h says why).
[[gnu::always_inline]] inline void PrefetchReference(const AvcuPictureStore* ref, const int16_t* mv, int plane, int32_t x, int32_t y,
                       int shift, int width, int rows, int margin, int32_t plane_width, int32_t plane_height) {
    if (ref == nullptr) return;
    // Vectors may point outside the picture, so the window is clamped to it. With x 16, a
    // quarter-sample vector of -75 and margin 3, -75 >> 2 is -19 and left is -6, clamped to 0;
    // right is 16 - 19 + 16 + 3 = 16.
    const int32_t left = std::clamp(x + (mv[0] >> shift) - margin, 0, plane_width - 1);
    const int32_t right = std::clamp(x + (mv[0] >> shift) + width + margin, 0, plane_width - 1);
    int32_t top = std::clamp(y + (mv[1] >> shift) - margin, 0, plane_height - 1);
    const int32_t bottom = std::clamp(y + (mv[1] >> shift) + rows + margin, 0, plane_height - 1);
    const int32_t stride = ref->plane_stride[plane];
    // Two fetches per row suffice for 64-byte cache lines: a 16 wide block with margin 3 spans 23
    // samples or 46 bytes, which touch at most two lines. A window wholly above or below the
    // picture shrinks to one row.
    for (; top <= bottom; ++top) {
        const uint16_t* row = ref->planes[plane] + static_cast<std::ptrdiff_t>(top) * stride;
        __builtin_prefetch(row + left);
        __builtin_prefetch(row + right);
    }
}

// The reference and vector of a quadrant of a macroblock: list 0's, else list 1's.
const AvcuPictureStore* FirstReference(const AvcuSliceHeader* slice, const AvcuMacroblock* mb, int quadrant,
                                       const int16_t** mv) {
    // An inter quadrant uses at least one list, so list 1 is taken without testing its flag. The
    // vector is that of the quadrant's first 4x4 block, and it is set even when the returned
    // reference is null.
    const int list = mb->pred_flag_l0[quadrant] ? 0 : 1;
    *mv = list ? mb->mv_l1[4 * quadrant] : mb->mv_l0[4 * quadrant];
    return avcu_inter::Reference(slice, mb, list, quadrant);
}

// The chroma rows each list of the first and the last quadrant reads (their vectors are derived by
// now): both partitions of a two-partition macroblock, both lists of a bi-predicted one. Inlined
// for the same reason.
[[gnu::always_inline]] inline void PrefetchChromaReferences(const AvcuSliceHeader* slice, const AvcuMacroblock* mb, int32_t x, int32_t y,
                              const SliceGeometry& g) {
    // Both sizes assume 8x8 chroma blocks per macroblock, so this helper suits 4:2:0 only; the
    // caller tests for that.
    const int32_t width = static_cast<int32_t>(8 * g.width_mbs);
    const int32_t height = static_cast<int32_t>(8 * g.height_mbs);
    for (int list = 0; list < 2; ++list) {
        const uint8_t* used = list ? mb->pred_flag_l1 : mb->pred_flag_l0;
        const int16_t(*mv)[2] = list ? mb->mv_l1 : mb->mv_l0;
        // Quadrants 0 and 3 lie in different partitions for both two-way splits, so looking at
        // these two reaches both partitions.
        for (int quadrant : {0, 3}) {
            if (!used[quadrant]) continue;
            const int16_t* v = mv[4 * quadrant];
            const AvcuPictureStore* ref = avcu_inter::Reference(slice, mb, list, quadrant);
            // The window is always placed from the macroblock's origin, so an equal reference and
            // vector would fetch exactly the rows quadrant 0 already asked for.
            if (quadrant == 3 && used[0] && ref == avcu_inter::Reference(slice, mb, list, 0) &&
                v[0] == mv[0][0] && v[1] == mv[0][1]) {
                continue;
            }
            // In 4:2:0 the vector counts eighths of a chroma sample, hence the shift by 3: a
            // component of 20 is 2 whole samples and 4 eighths. The margin of 1 covers the
            // bilinear filter's extra sample.
            for (int c = 1; c < 3; ++c) PrefetchReference(ref, v, c, x, y, 3, 8, 8, 1, width, height);
        }
    }
}

// The routine lists expand to one case per type code. The B switch returns on its own default, so
// a B slice never falls through to the P routines.
void DispatchLuma(bool b_slice, bool deep, AvcuPredictionContext* ctx) {
    const uint32_t code = ctx->mb->mb_type;
#define AVCU_CASE(c, stem)                                                                                 \
    case c:                                                                                                \
        deep ? DecodeInterPredictionSamples_##stem##_10bit(ctx) : DecodeInterPredictionSamples_##stem##_8bit(ctx); \
        return;
    if (b_slice) {
        switch (code) {
            AVCU_B_PARTITION_ROUTINES(AVCU_CASE)
            AVCU_B_DIRECT_ROUTINES(AVCU_CASE)
            default: return;
        }
    }
    switch (code) {
        AVCU_P_LUMA_ROUTINES(AVCU_CASE)
        default: return;
    }
#undef AVCU_CASE
}

void DispatchChroma(bool b_slice, bool chroma422, AvcuPredictionContext* ctx) {
    uint32_t code = ctx->mb->mb_type;
    // By now the luma pass has stored the skipped macroblock's vector, so its chroma is predicted
    // like that of a 16x16 list 0 partition, code 20.
    if (!b_slice && code == kPSkip) code = 20;
#define AVCU_CASE(c, stem)                                                                                         \
    case c:                                                                                                        \
        chroma422 ? DecodeInterPredictionSamplesChroma_##stem##_422_16u(ctx)                                      \
                  : DecodeInterPredictionSamplesChroma_##stem##_420_16u(ctx);                                     \
        return;
    if (b_slice) {
        switch (code) {
            AVCU_B_PARTITION_ROUTINES(AVCU_CASE)
            AVCU_B_DIRECT_ROUTINES(AVCU_CASE)
            default: return;
        }
    }
    switch (code) {
        AVCU_P_CHROMA_ROUTINES(AVCU_CASE)
        default: return;
    }
#undef AVCU_CASE
}

int32_t ReconstructInterSlice(AvcuPictureStore* picture, AvcuSliceHeader* slice, bool b_slice) {
    // A call without macroblocks, parameter set or picture has nothing to rebuild and reports
    // success.
    if (slice->first_mb == nullptr || slice->sps == nullptr || picture == nullptr) return kAvcuResultNextStep;
    if (slice->MbaffFrameFlag || slice->sps->chroma_format_idc > 2) return kAvcuCodeUnsupported;
    const SliceGeometry g = GeometryOf(picture, slice);
    // Both passes divide addresses by the width, so zero must be refused before them.
    if (g.width_mbs == 0) return kAvcuCodeUnsupported;
    // Weighted prediction is not applied, so streams that ask for it are refused.
    if (slice->pps != nullptr && (b_slice ? slice->pps->weighted_bipred_idc != 0 : slice->pps->weighted_pred_flag != 0)) {
        return kAvcuCodeUnsupported;
    }
    const int32_t checked = CheckSlice(picture, slice, g, b_slice);
    if (checked != kAvcuResultNextStep) return checked;
    MarkSliceStart(slice);
    const bool constrained = slice->pps != nullptr && slice->pps->constrained_intra_pred_flag != 0;

    // Luma pass.
    AvcuPredictionContext ctx = {};
    ctx.slice = slice;
    ctx.kernels = slice->kernels;
    ctx.interp.src_step = picture->plane_stride[0];
    ctx.interp.frame_width = static_cast<int32_t>(16 * g.width_mbs);
    ctx.interp.frame_height = static_cast<int32_t>(16 * g.height_mbs);
    ctx.interp.bit_depth = g.bit_depth_y;
    ctx.dst_stride[0] = picture->plane_stride[0];
    // The clip value follows the bit depth: 8 bits give 255, 10 bits give 1023.
    std::fill(std::begin(ctx.clip_max), std::end(ctx.clip_max), static_cast<int32_t>((1u << g.bit_depth_y) - 1));
    const bool deep = g.bit_depth_y != 8;
    // Direct prediction reads the co-located records of a picture decoded long before; the luma
    // pass asks for those of the macroblock two on.
    const AvcuPictureStore* col_picture = b_slice ? slice->RefPicList1[0] : nullptr;
    // The records are used for prefetching only when they cover the whole slice range, so the
    // address two ahead stays inside them. Otherwise the prefetch is dropped and prediction is
    // unaffected.
    const AvcuMacroblock* colocated =
        col_picture != nullptr && col_picture->macroblocks != nullptr && g.end <= col_picture->allocated_mbs
            ? col_picture->macroblocks
            : nullptr;
    AvcuMacroblock* mb = slice->first_mb;
    for (uint32_t n = g.first; n < g.end; ++n, ++mb) {
        ctx.mb = mb;
        // With 120 macroblocks per row, address 125 is column 5 of row 1, so its luma starts at x
        // 80 and y 16.
        ctx.mb_x = static_cast<int32_t>(16 * (n % g.width_mbs));
        ctx.mb_y = static_cast<int32_t>(16 * (n / g.width_mbs));
        ctx.dst[0] = picture->planes[0] + static_cast<std::ptrdiff_t>(ctx.mb_y) * ctx.dst_stride[0] + ctx.mb_x;
        PrefetchMacroblockRows<2, 2>(n % g.width_mbs, g.width_mbs, ctx.dst[0], ctx.dst_stride[0], 16, 16);
        if (colocated != nullptr && n + 2 < g.end && IsDirectCode(mb[2].mb_type)) {
            PrefetchBytes<false>(colocated + n + 2, sizeof(AvcuMacroblock));
        }
        // The bound is tested before mb[1] is read, since the last macroblock of the range has no
        // successor to look at.
        if (n + 1 < g.end && mb[1].residual != nullptr) PrefetchBytes<false>(mb[1].residual->luma, 512);
        // Intra macroblocks are rebuilt in the same loop, in address order, because their
        // prediction reads finished neighbouring samples, including those of inter macroblocks.
        if (IsIntraMacroblock(mb)) {
            ReconstructIntraLuma(mb, AvcuIntraTarget{g.bit_depth_y, IntraMacroblockAvailability(mb, constrained, false),
                                                     ctx.dst[0], ctx.dst_stride[0], slice->kernels});
        } else {
            DispatchLuma(b_slice, deep, &ctx);
            if (n + 1 < g.end && !IsIntraMacroblock(mb + 1)) {
                // The next macroblock's motion is not derived yet; its left neighbour's is a fair guess.
                const int16_t* mv = nullptr;
                // Quadrant 1 is the upper right one, which touches the next macroblock.
                const AvcuPictureStore* ref = FirstReference(slice, mb, 1, &mv);
                // Luma vectors are in quarter samples, hence shift 2, and the six-tap filter
                // reaches up to 3 samples beyond the block. At the end of a row the position lies
                // past the right edge and is clamped.
                PrefetchReference(ref, mv, 0, ctx.mb_x + 16, ctx.mb_y, 2, 16, 16, 3, ctx.interp.frame_width,
                                  ctx.interp.frame_height);
            }
            if (g.chroma_format == 1) PrefetchChromaReferences(slice, mb, ctx.mb_x / 2, ctx.mb_y / 2, g);
        }
    }
    if (g.chroma_format == 0) return kAvcuResultNextStep;

    // Chroma pass.
    const bool chroma422 = g.chroma_format == 2;
    // Clearing drops the luma pointers, sizes and clip values, so whatever the chroma routines
    // need is set again below.
    ctx = {};
    ctx.slice = slice;
    ctx.kernels = slice->kernels;
    ctx.interp.src_step = picture->plane_stride[1];
    ctx.interp.frame_width = static_cast<int32_t>(8 * g.width_mbs);
    ctx.interp.frame_height = static_cast<int32_t>(g.chroma_rows * g.height_mbs);
    ctx.interp.bit_depth = g.bit_depth_c;
    ctx.dst_stride[0] = picture->plane_stride[1];
    ctx.dst_stride[1] = picture->plane_stride[2];
    std::fill(std::begin(ctx.clip_max), std::end(ctx.clip_max), static_cast<int32_t>((1u << g.bit_depth_c) - 1));
    mb = slice->first_mb;
    for (uint32_t n = g.first; n < g.end; ++n, ++mb) {
        ctx.mb = mb;
        ctx.mb_x = static_cast<int32_t>(8 * (n % g.width_mbs));
        // Chroma rows depend on the format: macroblock row 2 starts at y 16 in 4:2:0 and at y 32
        // in 4:2:2.
        ctx.mb_y = static_cast<int32_t>(g.chroma_rows * (n / g.width_mbs));
        for (int c = 0; c < 2; ++c) {
            ctx.dst[c] = picture->planes[1 + c] + static_cast<std::ptrdiff_t>(ctx.mb_y) * ctx.dst_stride[c] + ctx.mb_x;
            PrefetchMacroblockRows<4, 4>(n % g.width_mbs, g.width_mbs, ctx.dst[c], ctx.dst_stride[c], g.chroma_rows, 8);
        }
        if (n + 1 < g.end && mb[1].residual != nullptr) {
            // The size spans two runs of chroma_step 16-bit values; a step of 64 gives 256 bytes.
            PrefetchBytes<false>(mb[1].residual->chroma_values, 2 * sizeof(int16_t) * mb[1].residual->chroma_step);
        }
        if (IsIntraMacroblock(mb)) {
            // Availability depends on the neighbouring macroblocks, not on the plane, so one
            // result serves both chroma components.
            const uint32_t availability = IntraMacroblockAvailability(mb, constrained, false);
            for (int c = 0; c < 2; ++c) {
                ReconstructIntraChroma(mb, c, chroma422,
                                       AvcuIntraTarget{g.bit_depth_c, availability, ctx.dst[c], ctx.dst_stride[c],
                                                       slice->kernels});
            }
        } else {
            DispatchChroma(b_slice, chroma422, &ctx);
        }
    }
    return kAvcuResultNextStep;
}

}  // namespace

int32_t ReconstructPSlice(AvcuPictureStore* picture, AvcuSliceHeader* slice) {
    return ReconstructInterSlice(picture, slice, false);
}

int32_t ReconstructBSlice(AvcuPictureStore* picture, AvcuSliceHeader* slice) {
    return ReconstructInterSlice(picture, slice, true);
}
