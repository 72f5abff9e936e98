// SSE2 block interpolation, eight samples per vector; same results as the plain forms.
//
// The six-tap sums run in 16-bit lanes with a bias: for samples of at most 10 bits a sum lies in
// -10230 .. 42966, so sum + 10240 fits an unsigned lane exactly, and since 10240 = 320 * 32,
// ((sum + 10240 + 16) >> 5) - 320 is the plain form's (sum + 16) >> 5. The centre sample j filters
// the unclipped horizontal sums once more: moved to sum - 16384 they fit a signed lane, pmaddwd takes
// the taps in pairs into 32-bit lanes, and 32 * 16384 = 512 * 1024 comes back after the shift.
// Chroma weights sum to 64, so a weighted sum of 10-bit samples stays below 65536 in an unsigned
// lane. Deeper samples go to the plain forms.
//
// A block whose reference window (with the filter margin and the over-read of a full vector) lies
// inside the plane is read in place; any other is gathered first into a small window with clamped
// coordinates, as the plain form does, and read from there.
#include <emmintrin.h>

#include <cstdint>

#include "interp_common.h"
#include "ipp/ipp_interp.h"

namespace {

__m128i Load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Stores the first `width` (2, 4 or 8) lanes.
void Store(uint16_t* p, __m128i v, int width) {
    if (width == 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    } else if (width == 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    } else {
        const int32_t pair = _mm_cvtsi128_si32(v);
        __builtin_memcpy(p, &pair, sizeof pair);
    }
}

// ---- luma ----

constexpr int kTapBias = 10240;

// Biased six-tap sum of a, b, c, d, e, f (taps 1 -5 20 20 -5 1), wrapping 16-bit arithmetic.
// 20 (c + d) - 5 (b + e) = 5 (4 (c + d) - (b + e)), and 5 y = y + 4 y: shifts and adds only.
__m128i Tap(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
    const __m128i t = _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(c, d), 2), _mm_add_epi16(b, e));
    return _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(a, f), _mm_set1_epi16(kTapBias)),
                         _mm_add_epi16(t, _mm_slli_epi16(t, 2)));
}

__m128i HorizontalTap(const uint16_t* p) {
    return Tap(Load(p - 2), Load(p - 1), Load(p), Load(p + 1), Load(p + 2), Load(p + 3));
}

__m128i Clip(__m128i v, __m128i max) { return _mm_max_epi16(_mm_min_epi16(v, max), _mm_setzero_si128()); }

// A half sample from its biased sum.
__m128i HalfSample(__m128i biased, __m128i max) {
    const __m128i shifted = _mm_srli_epi16(_mm_add_epi16(biased, _mm_set1_epi16(16)), 5);
    return Clip(_mm_sub_epi16(shifted, _mm_set1_epi16(kTapBias >> 5)), max);
}

// The centre sample from the biased horizontal sums of rows y - 2 .. y + 3.
[[gnu::always_inline]] inline __m128i CentreSample(const __m128i* rows, __m128i max) {
    const __m128i centre = _mm_set1_epi16(static_cast<int16_t>(kTapBias + 16384));
    __m128i r[6];
    for (int i = 0; i < 6; ++i) r[i] = _mm_sub_epi16(rows[i], centre);
    const __m128i outer_taps = _mm_setr_epi16(1, -5, 1, -5, 1, -5, 1, -5);
    const __m128i inner_taps = _mm_set1_epi16(20);
    const __m128i last_taps = _mm_setr_epi16(-5, 1, -5, 1, -5, 1, -5, 1);
    const __m128i round = _mm_set1_epi32(512);
    __m128i half[2];
    for (int k = 0; k < 2; ++k) {
        const auto interleave = [k](__m128i a, __m128i b) {
            return k == 0 ? _mm_unpacklo_epi16(a, b) : _mm_unpackhi_epi16(a, b);
        };
        __m128i sum = _mm_madd_epi16(interleave(r[0], r[1]), outer_taps);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(interleave(r[2], r[3]), inner_taps));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(interleave(r[4], r[5]), last_taps));
        half[k] = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sum, round), 10), round);
    }
    return Clip(_mm_packs_epi32(half[0], half[1]), max);
}

// Which intermediate planes a fractional position (fy * 4 + fx) reads.
constexpr bool NeedsCentre(int position) {
    return position == 6 || position == 9 || position == 10 || position == 11 || position == 14;
}
constexpr bool NeedsVertical(int position) {  // h of this column
    return position == 4 || position == 5 || position == 8 || position == 9 || position == 12 || position == 13;
}
constexpr bool NeedsVerticalRight(int position) {  // h of the next column
    return position == 7 || position == 11 || position == 15;
}

// Eight columns of a luma block at fractional position `position` (fy * 4 + fx): `src` is the
// block's whole sample (0, 0) of these columns, readable from two rows and columns before to three
// after, plus seven columns of vector width. The rows a vertical filter reads roll down the block:
// one row is loaded per output row.
template <int position>
void LumaColumns(const uint16_t* src, int32_t step, int height, __m128i max, uint16_t* dst, int32_t dst_step,
                 int width) {
    constexpr bool centre = NeedsCentre(position);
    constexpr bool vertical = NeedsVertical(position);
    constexpr bool vertical_right = NeedsVerticalRight(position);
    // Rows y - 2 .. y + 3: biased horizontal sums (centre), samples of this column and of the next.
    __m128i sums[6], rows[6], right[6];
    for (int i = 0; i < 5; ++i) {
        if (centre) sums[i + 1] = HorizontalTap(src + (i - 2) * step);
        if (vertical) rows[i + 1] = Load(src + (i - 2) * step);
        if (vertical_right) right[i + 1] = Load(src + (i - 2) * step + 1);
    }
    for (int y = 0; y < height; ++y, src += step, dst += dst_step) {
        __m128i j = _mm_setzero_si128(), h = _mm_setzero_si128(), h_right = _mm_setzero_si128();
        if (centre) {
            ipp_interp::Roll(sums, HorizontalTap(src + 3 * step));
            j = CentreSample(sums, max);
        }
        if (vertical) {
            ipp_interp::Roll(rows, Load(src + 3 * step));
            h = HalfSample(Tap(rows[0], rows[1], rows[2], rows[3], rows[4], rows[5]), max);
        }
        if (vertical_right) {
            ipp_interp::Roll(right, Load(src + 3 * step + 1));
            h_right = HalfSample(Tap(right[0], right[1], right[2], right[3], right[4], right[5]), max);
        }
        // b of this row and of the next, from the centre's sums where they exist.
        const auto b = [&] { return HalfSample(centre ? sums[2] : HorizontalTap(src), max); };
        const auto b_below = [&] { return HalfSample(centre ? sums[3] : HorizontalTap(src + step), max); };
        __m128i out;
        switch (position) {
            case 1: out = _mm_avg_epu16(Load(src), b()); break;
            case 2: out = b(); break;
            case 3: out = _mm_avg_epu16(Load(src + 1), b()); break;
            case 4: out = _mm_avg_epu16(Load(src), h); break;
            case 5: out = _mm_avg_epu16(b(), h); break;
            case 6: out = _mm_avg_epu16(b(), j); break;
            case 7: out = _mm_avg_epu16(b(), h_right); break;
            case 8: out = h; break;
            case 9: out = _mm_avg_epu16(h, j); break;
            case 10: out = j; break;
            case 11: out = _mm_avg_epu16(j, h_right); break;
            case 12: out = _mm_avg_epu16(Load(src + step), h); break;
            case 13: out = _mm_avg_epu16(h, b_below()); break;
            case 14: out = _mm_avg_epu16(j, b_below()); break;
            case 15: out = _mm_avg_epu16(h_right, b_below()); break;
            default: out = Load(src); break;
        }
        Store(dst, out, width);
    }
}

using LumaColumnsForm = void (*)(const uint16_t*, int32_t, int, __m128i, uint16_t*, int32_t, int);
constexpr LumaColumnsForm kLumaColumns[16] = {
    LumaColumns<0>, LumaColumns<1>, LumaColumns<2>,  LumaColumns<3>,  LumaColumns<4>,  LumaColumns<5>,
    LumaColumns<6>, LumaColumns<7>, LumaColumns<8>,  LumaColumns<9>,  LumaColumns<10>, LumaColumns<11>,
    LumaColumns<12>, LumaColumns<13>, LumaColumns<14>, LumaColumns<15>};

// Gathered window: 16 + 5 rows, columns from two before the block to three after a full vector.
constexpr int kLumaWindowStep = 24;
constexpr int kLumaWindowRows = 21;

}  // namespace

int ippiInterpolateLumaBlock_H264_16u_P1R_Sse2(const InterpolationRequest16u* request) {
    if (request == nullptr || request->src[0] == nullptr || request->dst[0] == nullptr ||
        !ipp_interp::ValidLumaSize(request->block_width) ||
        !ipp_interp::ValidLumaSize(request->block_height) || request->frame_width <= 0 ||
        request->frame_height <= 0 || request->bit_depth < 8 || request->bit_depth > 10) {
        return ippiInterpolateLumaBlock_H264_16u_P1R(request);
    }
    const InterpolationRequest16u& r = *request;
    const int64_t x0 = static_cast<int64_t>(r.block_x) + (r.mv_x >> 2);
    const int64_t y0 = static_cast<int64_t>(r.block_y) + (r.mv_y >> 2);
    const int columns = r.block_width < 8 ? 8 : r.block_width;  // read, including a short block's over-read
    const uint16_t* src;
    int32_t step;
    alignas(16) uint16_t window[kLumaWindowRows * kLumaWindowStep];
    if (x0 >= 2 && x0 + columns + 3 <= r.frame_width && y0 >= 2 && y0 + r.block_height + 3 <= r.frame_height) {
        src = r.src[0] + y0 * r.src_step + x0;
        step = r.src_step;
    } else {
        ipp_interp::GatherWindow(r.src[0], r.src_step, r.frame_width, r.frame_height, x0 - 2, y0 - 2, columns + 5,
                                 r.block_height + 5, window, kLumaWindowStep);
        src = window + 2 * kLumaWindowStep + 2;
        step = kLumaWindowStep;
    }
    const int position = (r.mv_y & 3) * 4 + (r.mv_x & 3);
    const __m128i max = _mm_set1_epi16(static_cast<int16_t>((1 << r.bit_depth) - 1));
    const int width = r.block_width < 8 ? r.block_width : 8;
    for (int x = 0; x < r.block_width; x += 8) {
        kLumaColumns[position](src + x, step, r.block_height, max, r.dst[0] + x, r.dst_step, width);
    }
    return kIppInterpOk;
}

namespace {

// ---- chroma ----

constexpr int kChromaWindowStep = 16;
constexpr int kChromaWindowRows = 17;

// One plane: `src` at the block's whole sample (0, 0), readable one row below and nine columns
// across.
void ChromaPlane(const uint16_t* src, int32_t step, int width, int height, int fx, int fy, uint16_t* dst,
                 int32_t dst_step) {
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>((8 - fx) * (8 - fy)));
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(fx * (8 - fy)));
    const __m128i wc = _mm_set1_epi16(static_cast<int16_t>((8 - fx) * fy));
    const __m128i wd = _mm_set1_epi16(static_cast<int16_t>(fx * fy));
    const __m128i round = _mm_set1_epi16(32);
    __m128i top = Load(src);
    __m128i top_right = Load(src + 1);
    for (int y = 0; y < height; ++y, dst += dst_step) {
        src += step;
        const __m128i bottom = Load(src);
        const __m128i bottom_right = Load(src + 1);
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, wa), _mm_mullo_epi16(top_right, wb));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(bottom, wc));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(bottom_right, wd));
        Store(dst, _mm_srli_epi16(_mm_add_epi16(sum, round), 6), width);
        top = bottom;
        top_right = bottom_right;
    }
}

}  // namespace

int ippiInterpolateChromaBlock_H264_16u_P2R_Sse2(const InterpolationRequest16u* request) {
    if (request == nullptr || request->src[0] == nullptr || request->src[1] == nullptr ||
        request->dst[0] == nullptr || request->dst[1] == nullptr ||
        !ipp_interp::ValidChromaWidth(request->block_width) || !ipp_interp::ValidChromaHeight(request->block_height) ||
        request->frame_width <= 0 || request->frame_height <= 0 || request->bit_depth < 8 || request->bit_depth > 10) {
        return ippiInterpolateChromaBlock_H264_16u_P2R(request);
    }
    const InterpolationRequest16u& r = *request;
    const int fx = r.mv_x & 7;
    const int fy = r.mv_y & 7;
    const int64_t x0 = static_cast<int64_t>(r.block_x) + (r.mv_x >> 3);
    const int64_t y0 = static_cast<int64_t>(r.block_y) + (r.mv_y >> 3);
    const bool inside = x0 >= 0 && x0 + 9 <= r.frame_width && y0 >= 0 && y0 + r.block_height + 1 <= r.frame_height;
    alignas(16) uint16_t window[kChromaWindowRows * kChromaWindowStep];
    for (int plane = 0; plane < 2; ++plane) {
        if (inside) {
            ChromaPlane(r.src[plane] + y0 * r.src_step + x0, r.src_step, r.block_width, r.block_height, fx, fy,
                        r.dst[plane], r.dst_step);
            continue;
        }
        ipp_interp::GatherWindow(r.src[plane], r.src_step, r.frame_width, r.frame_height, x0, y0, 9, r.block_height + 1,
                                 window, kChromaWindowStep);
        ChromaPlane(window, kChromaWindowStep, r.block_width, r.block_height, fx, fy, r.dst[plane], r.dst_step);
    }
    return kIppInterpOk;
}
