// SSE2 chains of the 4:2:0 conversion: absolute value and sign by the sign mask (x ^ m) - m in place
// of pabsw and psignw.
#include "chroma420_body.h"

namespace {
struct Sse2Ops {
    static __m128i Abs(__m128i v) {
        const __m128i m = _mm_srai_epi16(v, 15);
        return _mm_sub_epi16(_mm_xor_si128(v, m), m);
    }
    // v with the sign of s (v >= 0; s = 0 leaves v, which is then 0 in every use).
    static __m128i Sign(__m128i v, __m128i s) {
        const __m128i m = _mm_srai_epi16(s, 15);
        return _mm_sub_epi16(_mm_xor_si128(v, m), m);
    }
};
}  // namespace

bool kelvar::RestoreChainsSse2(const uint16_t* s, size_t ss, int n, uint16_t* o, size_t os, int c, ChainKind k) {
    return ChainVector<Sse2Ops>::Restore(s, ss, n, o, os, c, k);
}
void kelvar::FilterChainsSse2(const uint16_t* s, size_t ss, int n, uint16_t* o, size_t os, int c, ChainKind k) {
    ChainVector<Sse2Ops>::Filter(s, ss, n, o, os, c, k);
}
