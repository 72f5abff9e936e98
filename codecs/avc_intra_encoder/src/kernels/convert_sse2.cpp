// SSE2 row runs of the input converters. Packed formats: even and odd 16-bit lanes split by
// shift-and-pack (pslld/psrad + packssdw), which is exact because every lane is a signed 16-bit
// value; 8-bit sources are widened with punpck*bw and scaled by 4 first. Stores are non-temporal
// (movntdq) so the picture area is not pulled into the caches; the stage boundary orders them.
// v210 splits each 32-bit word into its three components with masks and shifts, clips in vectors,
// scatters the twelve components of a 16-byte group in scalar code into a block's scratch and
// streams the block out. r4fl converts four pixels
// per step and forms the chroma filter sums with pmaddwd and PHADDD_SSE2.
#include <emmintrin.h>

#include <cstdint>

#include "convert_kernels.h"
#include "phaddd_sse2.h"

namespace {

inline __m128i Clip10(__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(4)), _mm_set1_epi16(1019)); }
inline __m128i Evens(__m128i a, __m128i b) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}
inline __m128i Odds(__m128i a, __m128i b) { return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)); }
inline void Stream(uint16_t* p, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }

// Sixteen pixels as four vectors of 16-bit components in stream order; kLumaFirst for YUY2.
template <bool kLumaFirst>
inline void Split16(const __m128i w[4], uint16_t* y, uint16_t* cb, uint16_t* cr) {
    const __m128i l0 = kLumaFirst ? Evens(w[0], w[1]) : Odds(w[0], w[1]);
    const __m128i l1 = kLumaFirst ? Evens(w[2], w[3]) : Odds(w[2], w[3]);
    const __m128i c0 = kLumaFirst ? Odds(w[0], w[1]) : Evens(w[0], w[1]);
    const __m128i c1 = kLumaFirst ? Odds(w[2], w[3]) : Evens(w[2], w[3]);
    Stream(y, Clip10(l0));
    Stream(y + 8, Clip10(l1));
    Stream(cb, Clip10(Evens(c0, c1)));
    Stream(cr, Clip10(Odds(c0, c1)));
}

template <bool kLumaFirst>
void Packed10(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels) {
    const __m128i* s = reinterpret_cast<const __m128i*>(source);
    for (size_t x = 0; x < pixels; x += 16, s += 4) {
        const __m128i w[4] = {_mm_load_si128(s), _mm_load_si128(s + 1), _mm_load_si128(s + 2), _mm_load_si128(s + 3)};
        Split16<kLumaFirst>(w, y + x, cb + x / 2, cr + x / 2);
    }
    _mm_sfence();
}

template <bool kLumaFirst, bool kAligned>
void Packed8(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i* s = reinterpret_cast<const __m128i*>(source);
    for (size_t x = 0; x < pixels; x += 16, s += 2) {
        const __m128i a = kAligned ? _mm_load_si128(s) : _mm_loadu_si128(s);
        const __m128i b = kAligned ? _mm_load_si128(s + 1) : _mm_loadu_si128(s + 1);
        const __m128i w[4] = {_mm_slli_epi16(_mm_unpacklo_epi8(a, zero), 2), _mm_slli_epi16(_mm_unpackhi_epi8(a, zero), 2),
                              _mm_slli_epi16(_mm_unpacklo_epi8(b, zero), 2), _mm_slli_epi16(_mm_unpackhi_epi8(b, zero), 2)};
        Split16<kLumaFirst>(w, y + x, cb + x / 2, cr + x / 2);
    }
    _mm_sfence();
}

}  // namespace

void kelvar::Yuy2Run10Sse2(const uint8_t* s, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t n) { Packed10<true>(s, y, cb, cr, n); }
void kelvar::UyvyRun10Sse2(const uint8_t* s, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t n) { Packed10<false>(s, y, cb, cr, n); }
void kelvar::Yuy2Run8Sse2(const uint8_t* s, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t n) { Packed8<true, true>(s, y, cb, cr, n); }
void kelvar::UyvyRun8Sse2(const uint8_t* s, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t n) { Packed8<false, false>(s, y, cb, cr, n); }

// Blocks of 48 pixels (128 bytes), each gathered in registers-sized scratch and written with aligned
// non-temporal stores; a row of 1280 pixels ends 32 pixels into its last block, whose other
// components are not used. Every block start is 16-byte aligned in all three planes.
void kelvar::V210RowSse2(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels) {
    const __m128i mask = _mm_set1_epi32(0x3FF);
    alignas(16) uint16_t c[16];
    alignas(16) uint16_t by[48], bcb[24], bcr[24];
    for (size_t block = 0; block < pixels; block += 48) {
        const size_t count = pixels - block < 48 ? pixels - block : 48;  // 48 or 32
        for (size_t first = 0; first < count; first += 6) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * ((block + first) / 6)));
            const __m128i c0 = _mm_and_si128(w, mask);
            const __m128i c1 = _mm_and_si128(_mm_srli_epi32(w, 10), mask);
            const __m128i c2 = _mm_and_si128(_mm_srli_epi32(w, 20), mask);
            // c[0..3] = slot 0 of words 0..3, c[4..7] slot 1, c[8..11] slot 2.
            _mm_store_si128(reinterpret_cast<__m128i*>(c), Clip10(_mm_packs_epi32(c0, c1)));
            _mm_store_si128(reinterpret_cast<__m128i*>(c + 8), Clip10(_mm_packs_epi32(c2, c2)));
            // Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5; the scratch has room for a whole group.
            uint16_t* yy = by + first;
            uint16_t* b = bcb + first / 2;
            uint16_t* r = bcr + first / 2;
            b[0] = c[0], yy[0] = c[4], r[0] = c[8], yy[1] = c[1];
            if (first + 2 >= count) break;
            b[1] = c[5], yy[2] = c[9], r[1] = c[2], yy[3] = c[6];
            b[2] = c[10], yy[4] = c[3], r[2] = c[7], yy[5] = c[11];
        }
        for (size_t v = 0; v < count / 8; ++v) Stream(y + block + 8 * v, _mm_load_si128(reinterpret_cast<const __m128i*>(by + 8 * v)));
        for (size_t v = 0; v < count / 16; ++v) {
            Stream(cb + block / 2 + 8 * v, _mm_load_si128(reinterpret_cast<const __m128i*>(bcb + 8 * v)));
            Stream(cr + block / 2 + 8 * v, _mm_load_si128(reinterpret_cast<const __m128i*>(bcr + 8 * v)));
        }
    }
    _mm_sfence();
}

namespace {

// Four floats per lane group -> value x 1020 + 0.5, truncated (cvttps2dq: out of range gives INT32_MIN).
inline __m128i Scale4(__m128 v) { return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(1020.0f)), _mm_set1_ps(0.5f))); }

}  // namespace

void kelvar::R4flRowSse2(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels) {
    constexpr int kEdge = 16;
    // Chroma with the row ends repeated: pixel x at kEdge + x. At most 1920 pixels.
    alignas(16) int16_t chroma[2][kEdge + 1920 + kEdge + 8];
    const float* f = reinterpret_cast<const float*>(source);
    for (size_t x = 0; x < pixels; x += 4) {
        // Pixel p: alpha, Y', Cb, Cr. Transpose four pixels into Y', Cb, Cr vectors.
        __m128 p0 = _mm_loadu_ps(f + 4 * x), p1 = _mm_loadu_ps(f + 4 * x + 4);
        __m128 p2 = _mm_loadu_ps(f + 4 * x + 8), p3 = _mm_loadu_ps(f + 4 * x + 12);
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);  // p1 = Y', p2 = Cb, p3 = Cr of the four pixels
        const __m128i luma = _mm_packs_epi32(Scale4(p1), _mm_setzero_si128());
        const __m128i lumaOut = Clip10(_mm_add_epi16(luma, _mm_set1_epi16(64)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y + x), lumaOut);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(chroma[0] + kEdge + x), _mm_packs_epi32(Scale4(p2), _mm_setzero_si128()));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(chroma[1] + kEdge + x), _mm_packs_epi32(Scale4(p3), _mm_setzero_si128()));
    }
    alignas(16) int16_t taps[32] = {};
    for (int t = 0; t < 31; ++t) taps[t] = kelvar::kFilter444To422[t];
    const __m128i* tv = reinterpret_cast<const __m128i*>(taps);
    for (int plane = 0; plane < 2; ++plane) {
        int16_t* row = chroma[plane];
        for (int i = 0; i < kEdge; ++i) row[i] = row[kEdge];
        for (int i = 0; i < kEdge + 8; ++i) row[kEdge + pixels + i] = row[kEdge + pixels - 1];
        uint16_t* out = plane == 0 ? cb : cr;
        for (size_t j = 0; j < pixels / 2; j += 2) {
            // Outputs j and j + 1: taps over pixels 2j - 15 .. 2j + 15 (tap 31 is zero).
            __m128i sums[2];
            for (int o = 0; o < 2; ++o) {
                const int16_t* x = row + kEdge + 2 * (j + o) - 15;
                __m128i acc = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)), _mm_load_si128(tv));
                for (int part = 1; part < 4; ++part) {
                    acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 8 * part)),
                                                            _mm_load_si128(tv + part)));
                }
                sums[o] = acc;
            }
            __m128i total = PHADDD_SSE2(PHADDD_SSE2(sums[0], sums[1]), _mm_setzero_si128());  // (S_j, S_j+1, 0, 0)
            total = _mm_srai_epi32(_mm_add_epi32(total, _mm_set1_epi32(512)), 10);
            const __m128i v = Clip10(_mm_packs_epi32(total, total));
            out[j] = static_cast<uint16_t>(_mm_extract_epi16(v, 0));
            out[j + 1] = static_cast<uint16_t>(_mm_extract_epi16(v, 1));
        }
    }
}
