// Macroblock analysis and motion search. Samples are compared at reduced precision (shifted right
// by me_shift + 2 in P pictures, me_shift + 1 in B pictures), which leaves at most 7 bits.
#include "motion_estimation.h"

#include <algorithm>
#include <cstdlib>

#include "kernels/transform_quant.h"

// Chooses one whole-sample motion vector per list for each 16x16 macroblock by testing a short
// fixed list of offsets, and records it with the prediction kind. evaluate_mb_partition has to run
// first, because both picture searches read its partition_hint to form mb_kind. ForEachMacroblock
// walks a band in raster order and supplies the geometry, ShiftedSource yields the reduced block
// and its stop threshold, and Search tries the candidates. The vector found for one macroblock
// becomes a candidate for the next, so the visiting order affects the result.
const int8_t search_area_diamond[38][2] = {
    {0, 0},   {0, 0},  {-1, 1},  {1, 1},  {1, -1},  {-1, -1}, {0, 2},   {2, 0},   {0, -2},  {-2, 0},
    {2, 2},   {0, 4},  {4, 0},   {4, -4}, {0, -4},  {-4, -4}, {-4, 0},  {-4, 4},  {0, 8},   {8, 8},
    {8, 0},   {8, -8}, {0, -8},  {-8, -8}, {-8, 0}, {-8, 8},  {0, 16},  {16, 0},  {0, -16}, {-16, 0},
    {0, 32},  {32, 0}, {0, -32}, {-32, 0}, {0, 64}, {64, 0},  {0, -64}, {-64, 0}};

namespace longg {
namespace {

int32_t Sad16x16C(const uint8_t* source, const uint16_t* ref, int32_t stride, int32_t shift) {
    int32_t sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) sum += std::abs(source[16 * y + x] - (ref[static_cast<ptrdiff_t>(y) * stride + x] >> shift));
    }
    return sum;
}

struct Vector {
    int x = 0, y = 0;
};

struct SearchResult {
    Vector v;
    int32_t cost;
    // False also when the whole list was tried, in which case cost is the lowest one found.
    bool stopped;  // ended by the threshold
};

// Geometry of one macroblock's search.
struct Place {
    const uint16_t* reference;  // the co-located block
    // A macroblock covers d frame rows and one line of the searched picture spans e of them: 16
    // and 1 in frames, 32 and 2 in fields. ry and height count frame rows in both cases.
    int32_t stride, cx, ry, width, height, d, e, shift;
};

SearchResult Search(const Place& p, const uint8_t* source, int32_t threshold, bool first_in_row, Vector predictor,
                    int count) {
    SearchResult best{{}, INT32_MAX, false};
    // The first macroblock of a row has no left neighbour, so it skips entry 0 and lets entry 1,
    // also (0, 0) in the table, test the zero vector once. Elsewhere entry 0 is the zero vector
    // and entry 1 is replaced by the predictor.
    for (int i = first_in_row ? 1 : 0; i < count; ++i) {
        Vector c{search_area_diamond[i][0], search_area_diamond[i][1]};
        if (i == 1 && !first_in_row) c = predictor;
        // The whole block must lie inside the picture, as nothing is padded here. In a field of
        // height 1088, a block at ry 1024 may move down by at most 16 lines, since 1024 + 2 x 16 =
        // 1088 - 32. If no candidate fits, the zero vector comes back with cost INT32_MAX.
        if (p.cx + c.x < 0 || p.cx + c.x > p.width - 16 || p.ry + p.e * c.y < 0 || p.ry + p.e * c.y > p.height - p.d) continue;
        const int32_t cost =
            kMotionKernelsSse2.sad16x16(source, p.reference + static_cast<ptrdiff_t>(c.y) * p.stride + c.x, p.stride, p.shift);
        // The first candidate under the threshold wins even if a later one would cost less, so
        // table order matters.
        if (cost < threshold) return {c, cost, true};
        if (cost < best.cost) best = {c, cost, false};
    }
    return best;
}

// The shifted source block and its threshold (deviation from the mean / 4).
int32_t ShiftedSource(const uint16_t* source, int32_t stride, int32_t shift, uint8_t* out) {
    int32_t sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) sum += out[16 * y + x] = static_cast<uint8_t>(source[static_cast<ptrdiff_t>(y) * stride + x] >> shift);
    }
    const int32_t mean = sum >> 8;
    int32_t deviation = 0;
    for (int i = 0; i < 256; ++i) deviation += std::abs(out[i] - mean);
    // With half the samples at 10 and half at 30, the mean is 20, the deviation 2560 and the
    // threshold 640. A flat block gives 0, which no cost can undercut, so its search runs through
    // the whole list.
    return deviation / 4;
}

void SetList(MbAnalysis* mb, int list, int8_t ref_idx, RefPicture picture, Vector v) {
    std::fill_n(mb->ref_idx[list], 4, ref_idx);
    mb->ref_picture[list] = picture;
    for (auto& mv : mb->mv[list]) {
        // Vectors are stored in quarter samples, hence the factor 4; all 16 blocks get the same
        // one.
        mv[0] = static_cast<int16_t>(4 * v.x);
        mv[1] = static_cast<int16_t>(4 * v.y);
    }
}

// Visits the region's macroblocks with their geometry.
template <typename F>
void ForEachMacroblock(const MeRegion* region, int32_t field, int32_t shift, MbAnalysis* mbs, F&& f) {
    const int d = field ? 32 : 16, e = field ? 2 : 1;
    const int32_t stride = field ? 2 * region->width : region->width;
    MbAnalysis* mb = mbs;
    for (int row = 0; d * row < region->rows; ++row) {
        for (int cx = 0; cx < region->width; cx += 16, ++mb) {
            // Sixteen lines at the field stride equal 32 frame rows, so this offset and first_row
            // + d * row advance together. It is relative to the band, so source and reference
            // pointers must both start at the band's first row.
            const ptrdiff_t at = static_cast<ptrdiff_t>(16 * row) * stride + cx;
            Place p{nullptr, stride, cx, region->first_row + d * row, region->width, region->height, d, e, shift};
            f(mb, at, p, cx == 0);
        }
    }
}

}  // namespace

// Search calls kMotionKernelsSse2 directly, not this table.
const MotionKernels kMotionKernelsC = {"plain", Sad16x16C};

}  // namespace longg

using longg::Place;
using longg::SearchResult;
using longg::Vector;

void evaluate_mb_partition(const MeRegion* block, MbAnalysis* mb) {
    int lo[4], hi[4];
    for (int q = 0; q < 4; ++q) {
        lo[q] = INT32_MAX;
        hi[q] = INT32_MIN;
        const uint16_t* s = block->source + static_cast<ptrdiff_t>(8 * (q >> 1)) * block->width + 8 * (q & 1);
        // The quarter's range is taken from full-precision samples, without me_shift.
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                lo[q] = std::min<int>(lo[q], s[static_cast<ptrdiff_t>(y) * block->width + x]);
                hi[q] = std::max<int>(hi[q], s[static_cast<ptrdiff_t>(y) * block->width + x]);
            }
        }
    }
    bool flat_quarters = true;
    for (int q = 0; q < 4; ++q) flat_quarters = flat_quarters && hi[q] - lo[q] <= 256;
    auto detailed = [&](int a, int b) { return std::max(hi[a], hi[b]) - std::min(lo[a], lo[b]) > 256; };
    mb->transform_8x8 = flat_quarters ? 1 : 0;
    // Quarters 0 and 1 form the top half, 2 and 3 the bottom. With ranges 100-200, 400-450,
    // 100-200 and 120-210, every quarter is flat, so transform_8x8 is 1, yet the top spans 350 and
    // the bottom 110, giving hint 1. Left and right differ too, but the top/bottom test comes
    // first.
    if (detailed(0, 1) != detailed(2, 3)) {
        mb->partition_hint = 1;
    } else if (detailed(0, 2) != detailed(1, 3)) {
        mb->partition_hint = 2;
    } else {
        mb->partition_hint = 0;
    }
}

void motion_estimation_p_picture(const MeRegion* region, const uint16_t* reference, RefPicture reference_picture,
                                 MbAnalysis* mbs, int32_t field, int32_t ref_index, int32_t* cost_sum) {
    *cost_sum = 0;
    const int32_t shift = region->me_shift + 2;
    // Thirty entries reach 16 samples or lines away; the last eight add steps of 32 and 64 along
    // the axes, for reference 0 of field pictures.
    const int count = field && ref_index == 0 ? 38 : 30;
    Vector predictor;
    longg::ForEachMacroblock(region, field, shift, mbs, [&](MbAnalysis* mb, ptrdiff_t at, Place p, bool first) {
        alignas(16) uint8_t source[256];
        const int32_t threshold = longg::ShiftedSource(region->source + at, p.stride, shift, source);
        p.reference = reference + at;
        std::fill_n(mb->ref_idx[0], 4, static_cast<int8_t>(ref_index));
        const SearchResult r = longg::Search(p, source, threshold, first, predictor, count);
        // Carried to the next macroblock even after an early stop. Search ignores it at the start
        // of a row.
        predictor = r.v;
        longg::SetList(mb, 0, static_cast<int8_t>(ref_index), reference_picture, r.v);
        mb->mb_kind = 20u + (mb->partition_hint == 1 ? 1u : mb->partition_hint == 2 ? 2u : 0u);
        alignas(16) int16_t residual[256];
        const uint16_t* ref = p.reference + static_cast<ptrdiff_t>(r.v.y) * p.stride + r.v.x;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                residual[16 * y + x] = static_cast<int16_t>((ref[static_cast<ptrdiff_t>(y) * p.stride + x] >> shift) - source[16 * y + x]);
            }
        }
        int32_t raw = 0;
        // The cost is measured on the residual at the chosen vector, separately from the search
        // cost. The total restarts at zero on each call, so it covers this band alone.
        avcu_calc_mb_sad_8x8(residual, &raw);
        *cost_sum += raw;
    });
}

void motion_estimation_b_picture(const MeRegion* region, const uint16_t* reference_l0, RefPicture picture_l0,
                                 const uint16_t* reference_l1, RefPicture picture_l1, MbAnalysis* mbs, int32_t field) {
    const RefPicture pictures[2] = {picture_l0, picture_l1};
    const int32_t shift = region->me_shift + 1;
    Vector predictor[2];
    longg::ForEachMacroblock(region, field, shift, mbs, [&](MbAnalysis* mb, ptrdiff_t at, Place p, bool first) {
        alignas(16) uint8_t source[256];
        const int32_t threshold = longg::ShiftedSource(region->source + at, p.stride, shift, source);
        const uint32_t hint = mb->partition_hint == 1 ? 1u : mb->partition_hint == 2 ? 2u : 0u;
        p.reference = reference_l0 + at;
        const Place p0 = p;
        const SearchResult r0 = longg::Search(p0, source, threshold, first, predictor[0], 30);
        predictor[0] = r0.v;
        // Marks the other list unused through ref_idx -1 and kNoRefSlot. Its mv entries are left
        // as they were, so ref_idx has to be checked before they are read.
        auto single = [&](int list, const SearchResult& r) {
            longg::SetList(mb, list, 0, pictures[list], r.v);
            std::fill_n(mb->ref_idx[1 - list], 4, int8_t{-1});
            mb->ref_picture[1 - list] = {kNoRefSlot, 0};
            mb->mb_kind = (list ? 40u : 20u) + hint;
        };
        // Ends this macroblock only. List 1 is not searched, so predictor[1] keeps the vector of
        // the last macroblock that did search it.
        if (r0.stopped) return single(0, r0);
        p.reference = reference_l1 + at;
        const Place p1 = p;
        const SearchResult r1 = longg::Search(p1, source, threshold, first, predictor[1], 30);
        predictor[1] = r1.v;
        if (r1.stopped) return single(1, r1);
        const uint16_t* a = p0.reference + static_cast<ptrdiff_t>(r0.v.y) * p.stride + r0.v.x;
        const uint16_t* b = p1.reference + static_cast<ptrdiff_t>(r1.v.y) * p.stride + r1.v.x;
        int32_t bi = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const ptrdiff_t i = static_cast<ptrdiff_t>(y) * p.stride + x;
                // Both predictions are shifted before the rounded average, matching the source's
                // precision: 5 and 8 give (5 + 8 + 1) >> 1 = 7.
                bi += std::abs((((a[i] >> shift) + (b[i] >> shift) + 1) >> 1) - source[16 * y + x]);
            }
        }
        // Two-list prediction wins ties: costs 900 and 850 with bi 850 give kind 60 plus the hint.
        // Between single lists, the strict comparison below gives a tie to list 1.
        if (bi <= std::min(r0.cost, r1.cost)) {
            longg::SetList(mb, 0, 0, picture_l0, r0.v);
            longg::SetList(mb, 1, 0, picture_l1, r1.v);
            mb->mb_kind = 60u + hint;
            return;
        }
        if (r0.cost < r1.cost) return single(0, r0);
        single(1, r1);
    });
}
