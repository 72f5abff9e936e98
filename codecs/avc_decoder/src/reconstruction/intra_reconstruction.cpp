// Intra macroblock and slice reconstruction: prediction straight into the picture, then the
// residual the entropy layer left in the record, clipped to the bit depth.
#include <algorithm>
#include <cstddef>

#include "api/picture_store.h"
#include "macroblock/decoder_kernels.h"
#include "macroblock/macroblock.h"
#include "macroblock/prefetch.h"
#include "reconstruction/intra_prediction.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace {

// A neighbour that exists and is intra (a missing one is not).
bool IntraPresent(const AvcuMacroblock* mb) { return mb != nullptr && IsIntraMacroblock(mb); }

// Intra_16x16 types run from 65 to 88 and carry the prediction mode in the low two bits of their
// distance from 65, so mb_type 70 gives 5 & 3 = mode 1. ReconstructIntraLuma picks its path by
// these values.
enum : uint32_t {
    kI16x16First = 65,
    kI16x16Last = 88,
    kIPcm = 95,
};

// Sample offsets of each 4x4 block by luma4x4BlkIdx, which finishes one 8x8 quarter before
// starting the next: index 6 lies at x = 8, y = 4. Prediction follows this order, so the
// availability rules and kInsideTopRight4x4 depend on it.
constexpr uint8_t kBlockX4x4[16] = {0, 4, 0, 4, 8, 12, 8, 12, 0, 4, 0, 4, 8, 12, 8, 12};
constexpr uint8_t kBlockY4x4[16] = {0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 12, 12, 8, 8, 12, 12};

// Above-right of a 4x4 block below the macroblock's first row: inside the macroblock and already
// decoded (1), or not (0).
constexpr uint8_t kInsideTopRight4x4[16] = {0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0};

// Adds a block of residual (rows of `residual_step` values) to the prediction and clips. The width
// is a constant and the two arrays apart, so that the compiler may take a row at once.
template <int Width>
void AddResidual(const int16_t* __restrict residual, int residual_step, int height, int max, uint16_t* __restrict dst,
                 int32_t row_step) {
    // On entry dst holds the prediction and on return the finished samples, so a block must be
    // predicted before this runs, and the residual must be added once only.
    for (int y = 0; y < height; ++y, dst += row_step, residual += residual_step) {
        for (int x = 0; x < Width; ++x) {
            // The sum is formed in int because it can fall below 0 or exceed 16 bits. With max =
            // 255, a prediction of 250 and a residual of 10 give 260, stored as 255.
            const int value = static_cast<int>(dst[x]) + residual[x];
            dst[x] = static_cast<uint16_t>(std::min(std::max(value, 0), max));
        }
    }
}

// I_PCM path: the record holds the samples themselves in the residual's place, in raster order
// with rows packed `width` values apart. They replace what is in the picture, with no prediction,
// and are clipped to 0 .. max.
void CopySamples(const int16_t* samples, int width, int height, int max, uint16_t* dst, int32_t row_step) {
    for (int y = 0; y < height; ++y, dst += row_step, samples += width) {
        for (int x = 0; x < width; ++x) {
            const int value = samples[x];
            dst[x] = static_cast<uint16_t>(value < 0 ? 0 : (value > max ? max : value));
        }
    }
}

// Turns the macroblock's bits into those of a block at (x, y) inside it. A side that falls within
// the macroblock is present whatever mb_bits says, because the blocks above and to the left come
// earlier in decoding order. Only blocks on the macroblock's edge inherit its bits.
uint32_t BlockAvailability(uint32_t mb_bits, int x, int y, bool top_right) {
    uint32_t bits = 0;
    if (y > 0 || (mb_bits & kAvcuNeighbourTop)) bits |= kAvcuNeighbourTop;
    if (x > 0 || (mb_bits & kAvcuNeighbourLeft)) bits |= kAvcuNeighbourLeft;
    // The corner sample's owner depends on the position: the block at (4, 0) has its corner in the
    // macroblock above, the one at (0, 4) in the left macroblock, the one at (0, 0) in the
    // above-left macroblock, and the one at (4, 4) in this macroblock.
    const uint32_t corner_source = x > 0 && y > 0 ? ~0u
                                   : y > 0        ? (mb_bits & kAvcuNeighbourLeft)
                                   : x > 0        ? (mb_bits & kAvcuNeighbourTop)
                                                  : (mb_bits & kAvcuNeighbourTopLeft);
    if (corner_source != 0) bits |= kAvcuNeighbourTopLeft;
    if (top_right) bits |= kAvcuNeighbourTopRight;
    return bits;
}

// A mode number past the last predictor becomes 2, DC, which has a defined result whichever
// neighbours are present. The predictors therefore receive only mode numbers they have.
uint32_t SafeMode(uint32_t mode, uint32_t modes) { return mode < modes ? mode : 2u; }

// Each block is gathered, predicted and given its residual before the next one starts, since later
// blocks take their edges from its finished samples. Doing all predictions first and the residuals
// afterwards would change the result.
void ReconstructIntra4x4(const AvcuMacroblock* mb, const AvcuIntraTarget& target, int max) {
    const AvcuDecoderKernels* kernels = KernelsOrPlain(target.kernels);
    for (int i = 0; i < 16; ++i) {
        uint16_t* block = target.dst + kBlockY4x4[i] * target.row_step + kBlockX4x4[i];
        AvcuIntraEdge edge;
        GatherIntraEdge4x4(target.bit_depth, IntraBlockAvailability4x4(target.availability, i), block, target.row_step,
                           &edge);
        PredictIntra4x4FromEdge(SafeMode(mb->intra_pred_mode[i], 9), target.bit_depth, edge, block, target.row_step);
        // Residual values are stored block by block in the same index order, 16 to a block, so
        // block 6 starts at value 96.
        kernels->add_intra_residual(AvcuIntraResidualShape::k4x4, ResidualOf(mb)->luma + 16 * i, max, block,
                                    target.row_step);
    }
}

// Same block-by-block order as the 4x4 path. The residual differs in layout: it is one 16 x 16
// raster, so block 3 (x = 8, y = 8) starts at value 16 * 8 + 8 = 136.
void ReconstructIntra8x8(const AvcuMacroblock* mb, const AvcuIntraTarget& target, int max) {
    const AvcuDecoderKernels* kernels = KernelsOrPlain(target.kernels);
    for (int i = 0; i < 4; ++i) {
        const int x = 8 * (i & 1);
        const int y = 8 * (i >> 1);
        uint16_t* block = target.dst + y * target.row_step + x;
        AvcuIntraEdge edge;
        GatherIntraEdge8x8(target.bit_depth, IntraBlockAvailability8x8(target.availability, i), block, target.row_step,
                           &edge);
        // The mode array has a 4x4 block granularity, so an 8x8 block reads the entry of its first
        // 4x4 block: block 2 uses entry 8.
        kernels->predict_intra_8x8(SafeMode(mb->intra_pred_mode[4 * i], 9), target.bit_depth, edge, block,
                                   target.row_step);
        kernels->add_intra_residual(AvcuIntraResidualShape::k8x8, ResidualOf(mb)->luma + 16 * y + x, max, block,
                                    target.row_step);
    }
}

void ReconstructIntra16x16(const AvcuMacroblock* mb, const AvcuIntraTarget& target, int max) {
    AvcuIntraEdge edge;
    // The 16 samples above already span the whole block width, so the above-right bit has no use
    // here and is masked off.
    const uint32_t bits = target.availability & (kAvcuNeighbourTop | kAvcuNeighbourLeft | kAvcuNeighbourTopLeft);
    GatherIntraEdge16x16(target.bit_depth, bits, target.dst, target.row_step, &edge);
    // The mask keeps the mode in 0 .. 3, so no SafeMode call is needed.
    PredictIntra16x16FromEdge((mb->mb_type - kI16x16First) & 3u, target.bit_depth, edge, target.dst, target.row_step);
    KernelsOrPlain(target.kernels)
        ->add_intra_residual(AvcuIntraResidualShape::k16x16, ResidualOf(mb)->luma, max, target.dst, target.row_step);
}

// The macroblock addresses [first, end) the slice covers, bounded by the picture's records.
struct SliceSpan {
    uint32_t first;
    uint32_t end;
};

// Both bounds matter, since the caller steps through the macroblock records up to `end`. With a
// limit of 396, a slice at 390 claiming 20 macroblocks covers 390 .. 395. A slice starting at 400
// has its end raised from 396 to 400, giving an empty span instead of one that ends before it
// starts.
SliceSpan SpanOf(const AvcuPictureStore* picture, const AvcuSliceHeader* slice) {
    const uint32_t first = static_cast<uint16_t>(slice->first_mb_addr);
    const uint32_t limit = std::min(picture->mb_count, picture->allocated_mbs);
    const uint32_t end = std::min(first + slice->mb_count, limit);
    return {first, std::max(first, end)};
}

// Settings that hold for the whole slice, read once from its parameter sets so that the macroblock
// loop does not look them up again.
struct PlaneSet {
    uint32_t bit_depth_y;
    uint32_t bit_depth_c;
    bool chroma;
    bool chroma422;
    int chroma_rows;  // per macroblock
    bool constrained;
    const AvcuDecoderKernels* kernels;
};

// Needs a non-null sps. A null pps is accepted and counts as constrained_intra_pred_flag = 0.
PlaneSet PlanesOf(const AvcuSliceHeader* slice) {
    const AvcuSeqParamSet* sps = slice->sps;
    PlaneSet set;
    set.bit_depth_y = 8u + sps->bit_depth_luma_minus8;
    set.bit_depth_c = 8u + sps->bit_depth_chroma_minus8;
    // Only 4:2:0 (1) and 4:2:2 (2) have chroma handled here; for other format values
    // ReconstructMacroblock stops after luma.
    set.chroma = sps->chroma_format_idc == 1 || sps->chroma_format_idc == 2;
    set.chroma422 = sps->chroma_format_idc == 2;
    set.chroma_rows = set.chroma422 ? 16 : 8;
    set.constrained = slice->pps != nullptr && slice->pps->constrained_intra_pred_flag != 0;
    set.kernels = slice->kernels;
    return set;
}

// One intra macroblock, luma then Cb and Cr.
void ReconstructMacroblock(const AvcuMacroblock* mb, const PlaneSet& set, uint32_t availability, uint16_t* luma,
                           int32_t luma_step, uint16_t* cb, uint16_t* cr, int32_t chroma_step) {
    // Macroblocks that are not intra are passed over and their samples stay untouched.
    if (!IntraPresent(mb)) return;
    ReconstructIntraLuma(mb, AvcuIntraTarget{set.bit_depth_y, availability, luma, luma_step, set.kernels});
    if (!set.chroma) return;
    ReconstructIntraChroma(mb, 0, set.chroma422,
                           AvcuIntraTarget{set.bit_depth_c, availability, cb, chroma_step, set.kernels});
    ReconstructIntraChroma(mb, 1, set.chroma422,
                           AvcuIntraTarget{set.bit_depth_c, availability, cr, chroma_step, set.kernels});
}

}  // namespace

// The plain form. Each shape comes down to AddResidual calls that differ only in block position
// and in how far apart the residual rows lie.
void AddIntraResidual(AvcuIntraResidualShape shape, const int16_t* residual, int max, uint16_t* dst,
                      int32_t row_step) {
    switch (shape) {
    case AvcuIntraResidualShape::k4x4:
        AddResidual<4>(residual, 4, 4, max, dst, row_step);
        return;
    case AvcuIntraResidualShape::k8x8:
        AddResidual<8>(residual, 16, 8, max, dst, row_step);
        return;
    case AvcuIntraResidualShape::k16x16:
        for (int i = 0; i < 16; ++i) {
            AddResidual<4>(residual + 16 * i, 4, 4, max, dst + kBlockY4x4[i] * row_step + kBlockX4x4[i], row_step);
        }
        return;
    case AvcuIntraResidualShape::kChroma8x8:
    case AvcuIntraResidualShape::kChroma8x16: {
        const int blocks = shape == AvcuIntraResidualShape::kChroma8x16 ? 8 : 4;
        // Chroma blocks go two across, so k >> 1 is the block row and k & 1 the column: block 5
        // lands at x = 4, y = 8.
        for (int k = 0; k < blocks; ++k) {
            AddResidual<4>(residual + 16 * k, 4, 4, max, dst + 4 * (k >> 1) * row_step + 4 * (k & 1), row_step);
        }
        return;
    }
    }
}

uint32_t IntraBlockAvailability4x4(uint32_t mb_bits, int index) {
    const int x = kBlockX4x4[index];
    const int y = kBlockY4x4[index];
    // In the first row, the samples above-right belong to the macroblock above for x = 0, 4 and 8,
    // and to the above-right macroblock for x = 12. Further down, the table decides: block 3 needs
    // block 4, which comes later (0), while block 6 needs block 5, which is done (1).
    const bool top_right = y == 0 ? (x < 12 ? (mb_bits & kAvcuNeighbourTop) != 0 : (mb_bits & kAvcuNeighbourTopRight) != 0)
                                  : kInsideTopRight4x4[index] != 0;
    return BlockAvailability(mb_bits, x, y, top_right);
}

uint32_t IntraBlockAvailability8x8(uint32_t mb_bits, int index) {
    const int x = 8 * (index & 1);
    const int y = 8 * (index >> 1);
    // Block 2 has block 1 above-right, already decoded. Block 3 would need the macroblock to the
    // right, which is not decoded yet, so it is never available.
    const bool top_right = index == 0   ? (mb_bits & kAvcuNeighbourTop) != 0
                           : index == 1 ? (mb_bits & kAvcuNeighbourTopRight) != 0
                                        : index == 2;
    return BlockAvailability(mb_bits, x, y, top_right);
}

// Bits are only ever cleared from neighbour_flags, never added, so a neighbour that the flags rule
// out stays ruled out even if its record is intra.
uint32_t IntraMacroblockAvailability(const AvcuMacroblock* mb, bool constrained_intra_pred, bool mbaff) {
    uint32_t bits = mb->neighbour_flags & (kAvcuNeighbourTop | kAvcuNeighbourLeft | kAvcuNeighbourTopLeft |
                                           kAvcuNeighbourTopRight);
    if (!constrained_intra_pred) return bits;
    // IntraPresent is false for a null record, so a neighbour without one also loses its bit.
    if (!IntraPresent(mb->mb_b)) bits &= ~kAvcuNeighbourTop;
    if (!IntraPresent(mb->mb_c)) bits &= ~kAvcuNeighbourTopRight;
    if (!IntraPresent(mb->mb_d)) bits &= ~kAvcuNeighbourTopLeft;
    // The MBAFF branch steps back through adjacent records to the left pair, which is meaningful
    // only when there is a left neighbour, hence the test first. For address 7, left_top is 7 - 1
    // - 2 = 4, the top macroblock of the pair 4, 5.
    if (bits & kAvcuNeighbourLeft) {
        bool left = IntraPresent(mb->mb_a);
        if (mbaff) {
            // A frame macroblock beside a field pair (or the reverse) takes samples of both
            // macroblocks of the left pair.
            const AvcuMacroblock* left_top = mb - (mb->mb_addr & 1) - 2;
            const bool frame = mb->mb_structure == 2;
            const bool left_frame = left_top->mb_structure == 2;
            // When both pairs have the same structure, mb_a alone supplies the left samples and
            // its own result stands.
            if (frame != left_frame) left = IntraPresent(left_top) && IntraPresent(left_top + 1);
        }
        if (!left) bits &= ~kAvcuNeighbourLeft;
    }
    return bits;
}

// The type is tested before transform_size_8x8_flag, so that flag chooses only between the 4x4 and
// 8x8 paths. `max` follows the bit depth: 255 for 8 bits, 1023 for 10.
void ReconstructIntraLuma(const AvcuMacroblock* mb, const AvcuIntraTarget& target) {
    const int max = static_cast<int>((1u << target.bit_depth) - 1);
    if (mb->mb_type == kIPcm) {
        CopySamples(ResidualOf(mb)->luma, 16, 16, max, target.dst, target.row_step);
    } else if (mb->mb_type >= kI16x16First && mb->mb_type <= kI16x16Last) {
        ReconstructIntra16x16(mb, target, max);
    } else if (mb->transform_size_8x8_flag) {
        ReconstructIntra8x8(mb, target, max);
    } else {
        ReconstructIntra4x4(mb, target, max);
    }
}

void ReconstructIntraChroma(const AvcuMacroblock* mb, int component, bool chroma422, const AvcuIntraTarget& target) {
    const int max = static_cast<int>((1u << target.bit_depth) - 1);
    const int rows = chroma422 ? 16 : 8;
    // For I_PCM these values are samples, otherwise the residual of the chosen component (0 for
    // Cb, 1 for Cr).
    const int16_t* residual = ResidualOf(mb)->Chroma(component);
    if (mb->mb_type == kIPcm) {
        CopySamples(residual, 8, rows, max, target.dst, target.row_step);
        return;
    }
    AvcuIntraEdge edge;
    const uint32_t bits = target.availability & (kAvcuNeighbourTop | kAvcuNeighbourLeft | kAvcuNeighbourTopLeft);
    GatherIntraEdgeChroma(chroma422, target.bit_depth, bits, target.dst, target.row_step, &edge);
    // Chroma numbers its modes differently from luma: DC is 0 here, so that is the fallback for an
    // out-of-range value.
    const uint32_t mode = mb->intra_chroma_pred_mode < 4 ? mb->intra_chroma_pred_mode : 0u;
    const AvcuDecoderKernels* kernels = KernelsOrPlain(target.kernels);
    kernels->predict_intra_chroma(mode, chroma422, target.bit_depth, edge, target.dst, target.row_step);
    kernels->add_intra_residual(chroma422 ? AvcuIntraResidualShape::kChroma8x16 : AvcuIntraResidualShape::kChroma8x8,
                                residual, max, target.dst, target.row_step);
}

// Null kernels select the plain predictor and residual forms.
void ReconstructIntraLumaMacroblock(uint32_t bit_depth, AvcuMacroblock* mb, uint16_t* dst, int32_t row_step) {
    ReconstructIntraLuma(mb, AvcuIntraTarget{bit_depth, mb->neighbour_flags, dst, row_step, nullptr});
}

namespace {

// The slice's macroblocks in address order. In MBAFF, addresses go by macroblock pairs (top, then
// bottom); a field macroblock takes every other row of its pair, from the pair's first row (top) or
// second (bottom).
int32_t ReconstructIntraMacroblocks(AvcuPictureStore* picture, AvcuSliceHeader* slice, bool mbaff) {
    // MarkSliceStart writes through first_mb, and PlanesOf and the width below read the sps, so
    // both are checked before anything else.
    if (slice->first_mb == nullptr || slice->sps == nullptr) return 3;
    MarkSliceStart(slice);
    const PlaneSet set = PlanesOf(slice);
    const uint32_t width = static_cast<uint32_t>(slice->sps->PicWidthInMbs);
    const uint32_t pair_height = mbaff ? 2 : 1;
    const int32_t luma_step = picture->plane_stride[0];
    const int32_t chroma_step = picture->plane_stride[1];
    const SliceSpan span = SpanOf(picture, slice);
    AvcuMacroblock* mb = slice->first_mb;
    // `n` and `mb` advance together: first_mb must be the record of address span.first, with the
    // rest following it contiguously in address order.
    for (uint32_t n = span.first; n < span.end; ++n, ++mb) {
        // Worked MBAFF case, 20 macroblocks wide, n = 45: pair 22, a bottom macroblock, at x = 2,
        // y = 1. Its luma starts at column 32 and at row 32 + 16 = 48 if it is a frame macroblock,
        // or row 32 + 1 = 33 if it is a field macroblock.
        const uint32_t pair = mbaff ? n >> 1 : n;
        const bool bottom = mbaff && (n & 1) != 0;
        const bool field = mbaff && mb->mb_structure != 2;
        const uint32_t x = pair % width;
        const uint32_t y = pair / width;
        const int32_t rows_down = bottom ? (field ? 1 : 16) : 0;
        const int32_t chroma_rows_down = bottom ? (field ? 1 : set.chroma_rows) : 0;
        uint16_t* luma =
            picture->planes[0] + static_cast<std::ptrdiff_t>(16 * pair_height * y + rows_down) * luma_step + 16 * x;
        // The row count is widened to ptrdiff_t before it is multiplied by the stride. Cb and Cr
        // share this offset because both use plane_stride[1].
        const std::ptrdiff_t chroma_offset =
            static_cast<std::ptrdiff_t>(set.chroma_rows * pair_height * y + chroma_rows_down) * chroma_step + 8 * x;
        // The bound is tested before mb[1] is read, since the last macroblock of the span may have
        // no record after it. The 512 bytes are the 256 luma values of two bytes each.
        if (n + 1 < span.end && mb[1].residual != nullptr) {
            const AvcuResidual* next = mb[1].residual;
            PrefetchBytes<false>(next->luma, 512);
            PrefetchBytes<false>(next->chroma_values, 2 * sizeof(int16_t) * next->chroma_step);
        }
        // The row counts cover the full pair in MBAFF (32 luma rows), so the bottom macroblock
        // needs no request of its own.
        if (!bottom) {  // a top macroblock starts its pair's rows, frame or field
            const int rows = static_cast<int>(pair_height);
            PrefetchMacroblockRows<2, 2>(x, width, luma, luma_step, 16 * rows, 16);
            PrefetchMacroblockRows<4, 4>(x, width, picture->planes[1] + chroma_offset, chroma_step,
                                         set.chroma_rows * rows, 8);
            PrefetchMacroblockRows<4, 4>(x, width, picture->planes[2] + chroma_offset, chroma_step,
                                         set.chroma_rows * rows, 8);
        }
        // A field macroblock gets a doubled row step, so its 16 rows interleave with those of the
        // other macroblock in the pair. Availability is worked out per macroblock, as neighbours
        // can change from one to the next.
        ReconstructMacroblock(mb, set, IntraMacroblockAvailability(mb, set.constrained, mbaff), luma,
                              field ? 2 * luma_step : luma_step, picture->planes[1] + chroma_offset,
                              picture->planes[2] + chroma_offset, field ? 2 * chroma_step : chroma_step);
    }
    return 3;
}

}  // namespace

// Writes to the first record only and needs first_mb to be non-null; the intra slice loop checks
// that before calling.
void MarkSliceStart(AvcuSliceHeader* slice) {
    AvcuMacroblock* first = slice->first_mb;
    first->slice_first = 1;
    first->slice_type = static_cast<uint32_t>(slice->slice_type);
    first->seq_params = slice->sps;
    first->disable_deblocking_filter_idc = slice->disable_deblocking_filter_idc;
    first->FilterOffsetA = slice->FilterOffsetA;
    first->FilterOffsetB = slice->FilterOffsetB;
}

// Without MBAFF, addresses run in raster order, one macroblock row at a time, and every macroblock
// uses the plane's own stride.
int32_t ReconstructIntraSlice(AvcuPictureStore* picture, AvcuSliceHeader* slice) {
    return ReconstructIntraMacroblocks(picture, slice, false);
}

int32_t ReconstructIntraSliceMbaff(AvcuPictureStore* picture, AvcuSliceHeader* slice) {
    return ReconstructIntraMacroblocks(picture, slice, true);
}
