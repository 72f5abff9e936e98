// AVX2 block interpolation; same results as the plain forms.
//
// Luma: a 16-wide block is filtered sixteen columns per vector, narrower blocks eight (VEX-encoded
// 128-bit forms of the same code). As in the SSE2 form, the rows a vertical six-tap filter reads
// roll down the block (one new row loaded per output row), and the taps are shifts and adds:
// 20 (c + d) - 5 (b + e) = 5 (4 (c + d) - (b + e)), 5 y = y + 4 y. The sums run in
// 16-bit lanes with the SSE2 form's bias: for samples of at most 10 bits a sum lies in
// -10230 .. 42966, so sum + 10240 fits an unsigned lane exactly (the wrapping adds are exact modulo
// 2^16), and ((sum + 10240 + 16) >> 5) - 320 is the plain form's (sum + 16) >> 5. The centre sample
// j filters the biased horizontal sums once more, moved to sum - 16384 to fit a signed lane, in
// pmaddwd pairs into 32-bit lanes; 32 * 16384 = 512 * 1024 comes back after the shift.
//
// Chroma: Cb in the low 128-bit lane and Cr in the high one, the same weights for both, so one
// vector does a row of both planes. Weights sum to 64: a weighted sum of 10-bit samples stays below
// 65536 in an unsigned lane. Deeper samples and refused requests go to the plain forms.
//
// A block whose reference window (with the filter margin and a full vector's over-read: eight
// columns for blocks narrower than 8) lies inside the plane is read in place; any other is gathered
// first into a small window with clamped coordinates, as the plain form does.
#include <immintrin.h>

#include <cstdint>

#include "interp_common.h"
#include "ipp/ipp_interp.h"

namespace {

// The 16-bit lane operations on either vector width.
inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
inline __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
inline __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
template <int n> inline __m128i Shl(__m128i a) { return _mm_slli_epi16(a, n); }
template <int n> inline __m256i Shl(__m256i a) { return _mm256_slli_epi16(a, n); }
template <int n> inline __m128i Shr(__m128i a) { return _mm_srli_epi16(a, n); }
template <int n> inline __m256i Shr(__m256i a) { return _mm256_srli_epi16(a, n); }
inline __m128i Avg(__m128i a, __m128i b) { return _mm_avg_epu16(a, b); }
inline __m256i Avg(__m256i a, __m256i b) { return _mm256_avg_epu16(a, b); }
inline __m128i Clip(__m128i v, __m128i max) { return _mm_max_epi16(_mm_min_epi16(v, max), _mm_setzero_si128()); }
inline __m256i Clip(__m256i v, __m256i max) {
    return _mm256_max_epi16(_mm256_min_epi16(v, max), _mm256_setzero_si256());
}
template <typename V> V Splat(int16_t v);
template <> inline __m128i Splat<__m128i>(int16_t v) { return _mm_set1_epi16(v); }
template <> inline __m256i Splat<__m256i>(int16_t v) { return _mm256_set1_epi16(v); }
template <typename V> V Load(const uint16_t* p);
template <> inline __m128i Load<__m128i>(const uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
template <> inline __m256i Load<__m256i>(const uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Stores the first `width` (2, 4, 8 or 16) lanes.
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
void Store(uint16_t* p, __m256i v, int) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// ---- luma ----

constexpr int kTapBias = 10240;

// Biased six-tap sum of a, b, c, d, e, f (taps 1 -5 20 20 -5 1), wrapping 16-bit arithmetic.
template <typename V> V Tap(V a, V b, V c, V d, V e, V f) {
    const V t = Sub(Shl<2>(Add(c, d)), Add(b, e));
    return Add(Add(Add(a, f), Splat<V>(kTapBias)), Add(t, Shl<2>(t)));
}

template <typename V> V HorizontalTap(const uint16_t* p) {
    return Tap(Load<V>(p - 2), Load<V>(p - 1), Load<V>(p), Load<V>(p + 1), Load<V>(p + 2), Load<V>(p + 3));
}

// A half sample from its biased sum.
template <typename V> V HalfSample(V biased, V max) {
    return Clip(Sub(Shr<5>(Add(biased, Splat<V>(16))), Splat<V>(kTapBias >> 5)), max);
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

// The same per 128-bit lane: unpacks, pmaddwd and packssdw all stay inside their lane.
[[gnu::always_inline]] inline __m256i CentreSample(const __m256i* rows, __m256i max) {
    const __m256i centre = _mm256_set1_epi16(static_cast<int16_t>(kTapBias + 16384));
    __m256i r[6];
    for (int i = 0; i < 6; ++i) r[i] = _mm256_sub_epi16(rows[i], centre);
    const __m256i outer_taps = _mm256_setr_epi16(1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5);
    const __m256i inner_taps = _mm256_set1_epi16(20);
    const __m256i last_taps = _mm256_setr_epi16(-5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1);
    const __m256i round = _mm256_set1_epi32(512);
    __m256i half[2];
    for (int k = 0; k < 2; ++k) {
        const auto interleave = [k](__m256i a, __m256i b) {
            return k == 0 ? _mm256_unpacklo_epi16(a, b) : _mm256_unpackhi_epi16(a, b);
        };
        __m256i sum = _mm256_madd_epi16(interleave(r[0], r[1]), outer_taps);
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(interleave(r[2], r[3]), inner_taps));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(interleave(r[4], r[5]), last_taps));
        half[k] = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(sum, round), 10), round);
    }
    return Clip(_mm256_packs_epi32(half[0], half[1]), max);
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

// The columns of a luma block at fractional position `position` that one vector covers: `src` is
// the block's whole sample (0, 0) of these columns, readable from two rows and columns before to
// three after, plus the vector's width less one.
template <typename V, int position>
void LumaColumns(const uint16_t* src, int32_t step, int height, V max, uint16_t* dst, int32_t dst_step, int width) {
    constexpr bool centre = NeedsCentre(position);
    constexpr bool vertical = NeedsVertical(position);
    constexpr bool vertical_right = NeedsVerticalRight(position);
    // Rolling rows y - 2 .. y + 3: biased horizontal sums (centre), samples of this column and of
    // the next.
    V sums[6], rows[6], right[6];
    for (int i = 0; i < 5; ++i) {
        if (centre) sums[i + 1] = HorizontalTap<V>(src + (i - 2) * step);
        if (vertical) rows[i + 1] = Load<V>(src + (i - 2) * step);
        if (vertical_right) right[i + 1] = Load<V>(src + (i - 2) * step + 1);
    }
    for (int y = 0; y < height; ++y, src += step, dst += dst_step) {
        V j{}, h{}, h_right{};
        if (centre) {
            ipp_interp::Roll(sums, HorizontalTap<V>(src + 3 * step));
            j = CentreSample(sums, max);
        }
        if (vertical) {
            ipp_interp::Roll(rows, Load<V>(src + 3 * step));
            h = HalfSample(Tap(rows[0], rows[1], rows[2], rows[3], rows[4], rows[5]), max);
        }
        if (vertical_right) {
            ipp_interp::Roll(right, Load<V>(src + 3 * step + 1));
            h_right = HalfSample(Tap(right[0], right[1], right[2], right[3], right[4], right[5]), max);
        }
        // b of this row and of the next, from the centre's sums where they exist.
        const auto b = [&] { return HalfSample(centre ? sums[2] : HorizontalTap<V>(src), max); };
        const auto b_below = [&] { return HalfSample(centre ? sums[3] : HorizontalTap<V>(src + step), max); };
        V out;
        switch (position) {
            case 1: out = Avg(Load<V>(src), b()); break;
            case 2: out = b(); break;
            case 3: out = Avg(Load<V>(src + 1), b()); break;
            case 4: out = Avg(Load<V>(src), h); break;
            case 5: out = Avg(b(), h); break;
            case 6: out = Avg(b(), j); break;
            case 7: out = Avg(b(), h_right); break;
            case 8: out = h; break;
            case 9: out = Avg(h, j); break;
            case 10: out = j; break;
            case 11: out = Avg(j, h_right); break;
            case 12: out = Avg(Load<V>(src + step), h); break;
            case 13: out = Avg(h, b_below()); break;
            case 14: out = Avg(j, b_below()); break;
            case 15: out = Avg(h_right, b_below()); break;
            default: out = Load<V>(src); break;
        }
        Store(dst, out, width);
    }
}

template <typename V>
using LumaColumnsForm = void (*)(const uint16_t*, int32_t, int, V, uint16_t*, int32_t, int);

template <typename V, int... positions>
constexpr LumaColumnsForm<V> kLumaForms[] = {LumaColumns<V, positions>...};

template <typename V>
constexpr const LumaColumnsForm<V>* LumaForms() {
    return kLumaForms<V, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>;
}

// Gathered window: 16 + 5 rows, columns from two before the block to three after a full vector.
constexpr int kLumaWindowStep = 24;
constexpr int kLumaWindowRows = 21;

}  // namespace

int ippiInterpolateLumaBlock_H264_16u_P1R_Avx2(const InterpolationRequest16u* request) {
    if (request == nullptr || request->src[0] == nullptr || request->dst[0] == nullptr ||
        !ipp_interp::ValidLumaSize(request->block_width) || !ipp_interp::ValidLumaSize(request->block_height) ||
        request->frame_width <= 0 || request->frame_height <= 0 || request->bit_depth < 8 || request->bit_depth > 10) {
        return ippiInterpolateLumaBlock_H264_16u_P1R(request);
    }
    const InterpolationRequest16u& r = *request;
    const int64_t x0 = static_cast<int64_t>(r.block_x) + (r.mv_x >> 2);
    const int64_t y0 = static_cast<int64_t>(r.block_y) + (r.mv_y >> 2);
    const int columns = r.block_width < 8 ? 8 : r.block_width;  // read, including a short block's over-read
    const uint16_t* src;
    int32_t step;
    alignas(32) uint16_t window[kLumaWindowRows * kLumaWindowStep];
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
    const int16_t max = static_cast<int16_t>((1 << r.bit_depth) - 1);
    if (r.block_width == 16) {
        LumaForms<__m256i>()[position](src, step, r.block_height, _mm256_set1_epi16(max), r.dst[0], r.dst_step, 16);
    } else {
        LumaForms<__m128i>()[position](src, step, r.block_height, _mm_set1_epi16(max), r.dst[0], r.dst_step,
                                       r.block_width);
    }
    return kIppInterpOk;
}

namespace {

// ---- chroma ----

constexpr int kChromaWindowStep = 16;
constexpr int kChromaWindowRows = 17;

__m256i LoadPair(const uint16_t* low, const uint16_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Both planes: `cb` and `cr` at the block's whole sample (0, 0), readable one row below and nine
// columns across, with their own row steps.
void ChromaPlanes(const uint16_t* cb, int32_t cb_step, const uint16_t* cr, int32_t cr_step, int width, int height,
                  int fx, int fy, uint16_t* dst_cb, uint16_t* dst_cr, int32_t dst_step) {
    const __m256i wa = _mm256_set1_epi16(static_cast<int16_t>((8 - fx) * (8 - fy)));
    const __m256i wb = _mm256_set1_epi16(static_cast<int16_t>(fx * (8 - fy)));
    const __m256i wc = _mm256_set1_epi16(static_cast<int16_t>((8 - fx) * fy));
    const __m256i wd = _mm256_set1_epi16(static_cast<int16_t>(fx * fy));
    const __m256i round = _mm256_set1_epi16(32);
    __m256i top = LoadPair(cb, cr);
    __m256i top_right = LoadPair(cb + 1, cr + 1);
    for (int y = 0; y < height; ++y, dst_cb += dst_step, dst_cr += dst_step) {
        cb += cb_step;
        cr += cr_step;
        const __m256i bottom = LoadPair(cb, cr);
        const __m256i bottom_right = LoadPair(cb + 1, cr + 1);
        __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(top, wa), _mm256_mullo_epi16(top_right, wb));
        sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(bottom, wc));
        sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(bottom_right, wd));
        const __m256i out = _mm256_srli_epi16(_mm256_add_epi16(sum, round), 6);
        Store(dst_cb, _mm256_castsi256_si128(out), width);
        Store(dst_cr, _mm256_extracti128_si256(out, 1), width);
        top = bottom;
        top_right = bottom_right;
    }
}

}  // namespace

int ippiInterpolateChromaBlock_H264_16u_P2R_Avx2(const InterpolationRequest16u* request) {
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
    if (x0 >= 0 && x0 + 9 <= r.frame_width && y0 >= 0 && y0 + r.block_height + 1 <= r.frame_height) {
        const int64_t offset = y0 * r.src_step + x0;
        ChromaPlanes(r.src[0] + offset, r.src_step, r.src[1] + offset, r.src_step, r.block_width, r.block_height, fx,
                     fy, r.dst[0], r.dst[1], r.dst_step);
        return kIppInterpOk;
    }
    alignas(32) uint16_t window[2][kChromaWindowRows * kChromaWindowStep];
    for (int plane = 0; plane < 2; ++plane) {
        ipp_interp::GatherWindow(r.src[plane], r.src_step, r.frame_width, r.frame_height, x0, y0, 9, r.block_height + 1,
                                 window[plane], kChromaWindowStep);
    }
    ChromaPlanes(window[0], kChromaWindowStep, window[1], kChromaWindowStep, r.block_width, r.block_height, fx, fy,
                 r.dst[0], r.dst[1], r.dst_step);
    return kIppInterpOk;
}
