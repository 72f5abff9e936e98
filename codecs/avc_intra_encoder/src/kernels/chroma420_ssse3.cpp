// SSSE3 chains of the 4:2:0 conversion: pabsw and psignw.
#include <tmmintrin.h>

#include "chroma420_body.h"

namespace {
struct Ssse3Ops {
    static __m128i Abs(__m128i v) { return _mm_abs_epi16(v); }
    // psignw zeroes a lane whose s is 0, where the SSE2 form keeps v, so the two agree only while
    // v is 0 there. For example, v = 5 with s = -3 gives -5.
    static __m128i Sign(__m128i v, __m128i s) { return _mm_sign_epi16(v, s); }
};
}  // namespace

bool kelvar::RestoreChainsSsse3(const uint16_t* s, size_t ss, int n, uint16_t* o, size_t os, int c, ChainKind k) {
    return ChainVector<Ssse3Ops>::Restore(s, ss, n, o, os, c, k);
}
void kelvar::FilterChainsSsse3(const uint16_t* s, size_t ss, int n, uint16_t* o, size_t os, int c, ChainKind k) {
    ChainVector<Ssse3Ops>::Filter(s, ss, n, o, os, c, k);
}
