// SSE2 forms of SSSE3 operations, and the copy and fill helpers.
#include "kernels/sse2_forms.h"

#include <cstdint>

namespace {

// Even and odd 32-bit lanes of a then b.
inline void SplitD(__m128i a, __m128i b, __m128i* evens, __m128i* odds) {
    *evens = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    *odds = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

// Even and odd 16-bit lanes of a then b, each as eight 16-bit lanes.
inline void SplitW(__m128i a, __m128i b, __m128i* evens, __m128i* odds) {
    // Sign-extend the even words to 32 bits and pack (the packs saturate but the values fit).
    const __m128i ea = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16), eb = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
    // The arithmetic shift brings the odd word down with its sign, so the packs below receive
    // values already within 16 bits.
    const __m128i oa = _mm_srai_epi32(a, 16), ob = _mm_srai_epi32(b, 16);
    *evens = _mm_packs_epi32(ea, eb);
    *odds = _mm_packs_epi32(oa, ob);
}

}  // namespace

extern "C" {

// The result is a0 + a1, a2 + a3, b0 + b1, b2 + b3: the sums of a fill the low half, those of b
// the high half.
__m128i PHADDD_SSE2(__m128i a, __m128i b) {
    __m128i e, o;
    SplitD(a, b, &e, &o);
    return _mm_add_epi32(e, o);
}

// The even lane is the minuend, giving a0 - a1 and so on; swapping e and o would flip every sign.
__m128i PHSUBD_SSE2(__m128i a, __m128i b) {
    __m128i e, o;
    SplitD(a, b, &e, &o);
    return _mm_sub_epi32(e, o);
}

// The additions wrap as in phaddw, so 32767 + 1 gives -32768; the saturating variant is a
// different instruction.
__m128i PHADDW_SSE2(__m128i a, __m128i b) {
    __m128i e, o;
    SplitW(a, b, &e, &o);
    return _mm_add_epi16(e, o);
}

__m128i PHSUBW_SSE2(__m128i a, __m128i b) {
    __m128i e, o;
    SplitW(a, b, &e, &o);
    return _mm_sub_epi16(e, o);
}

// For a negative lane, sign is -1, so the xor and subtraction compute ~a + 1. The lowest value,
// 0x80000000, has no positive counterpart and comes back unchanged, as with pabsd.
__m128i PABSD_SSE2(__m128i a) {
    const __m128i sign = _mm_srai_epi32(a, 31);
    return _mm_sub_epi32(_mm_xor_si128(a, sign), sign);
}

__m128i PABSW_SSE2(__m128i a) {
    const __m128i sign = _mm_srai_epi16(a, 15);
    return _mm_sub_epi16(_mm_xor_si128(a, sign), sign);
}

// Each lane of a is negated, cleared or kept as b is negative, zero or positive: a = 5 gives -5
// for b = -3 and 0 for b = 0. The zero mask is needed because the sign mask alone treats b = 0 as
// positive.
__m128i PSIGND_SSE2(__m128i a, __m128i b) {
    const __m128i negative = _mm_srai_epi32(b, 31);
    const __m128i zero = _mm_cmpeq_epi32(b, _mm_setzero_si128());
    return _mm_andnot_si128(zero, _mm_sub_epi32(_mm_xor_si128(a, negative), negative));
}

__m128i PSIGNW_SSE2(__m128i a, __m128i b) {
    const __m128i negative = _mm_srai_epi16(b, 15);
    const __m128i zero = _mm_cmpeq_epi16(b, _mm_setzero_si128());
    return _mm_andnot_si128(zero, _mm_sub_epi16(_mm_xor_si128(a, negative), negative));
}

__m128i PSHUFB_SSE2(__m128i a, __m128i b) {
    alignas(16) uint8_t source[16], mask[16], out[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(source), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(mask), b);
    // Bit 7 of a mask byte forces a zero; otherwise only the low four bits select, so 0x13 picks
    // byte 3.
    for (int i = 0; i < 16; ++i) out[i] = mask[i] & 0x80 ? 0 : source[mask[i] & 15];
    return _mm_load_si128(reinterpret_cast<const __m128i*>(out));
}

void FAST_MEMCPY_ALIGN(void* dst, const void* src, int n) {
    if (n <= 0) return;
    __m128i* d = static_cast<__m128i*>(dst);
    const __m128i* s = static_cast<const __m128i*>(src);
    // Bytes past the last whole block are not copied: n = 40 gives two blocks and leaves the final
    // 8 bytes of dst as they were.
    const int blocks = n / 16;
    int i = 0;
    for (; i + 2 <= blocks; i += 2) {
        const __m128i x = _mm_load_si128(s + i), y = _mm_load_si128(s + i + 1);
        _mm_store_si128(d + i, x);
        _mm_store_si128(d + i + 1, y);
    }
    // An odd block count leaves one block after the pairs, such as the third one for n = 48.
    if (i < blocks) _mm_store_si128(d + i, _mm_load_si128(s + i));
}

void FAST_MEMCPY_NOALIGN(void* dst, const void* src, int n) {
    if (n <= 0) return;
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    // For n = 40, two vectors cover 32 bytes and the byte loop copies the other 8, so nothing past
    // dst + n is written.
    const int whole = n / 16 * 16;
    for (int i = 0; i < whole; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_load_si128(reinterpret_cast<const __m128i*>(s + i)));
    for (int i = whole; i < n; ++i) d[i] = s[i];
}

void FAST_MEMSET0(void* p, int n) {
    if (n <= 0) return;
    uint8_t* d = static_cast<uint8_t*>(p);
    const int whole = n / 16 * 16;
    for (int i = 0; i < whole; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_setzero_si128());
    for (int i = whole; i < n; ++i) d[i] = 0;
}

void FAST_MEMSET_FF(void* p, int n) {
    if (n <= 0) return;
    __m128i* d = static_cast<__m128i*>(p);
    const __m128i ones = _mm_set1_epi32(-1);
    // The count rounds up, so n = 17 writes 32 bytes; the caller's buffer has to own that padding.
    for (int i = 0; i < (n + 15) / 16; ++i) _mm_store_si128(d + i, ones);
}

}  // extern "C"
