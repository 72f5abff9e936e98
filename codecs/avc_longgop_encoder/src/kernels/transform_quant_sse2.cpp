// SSE2 build of the residual kernels' vector-shaped steps. The 8x8 transform runs its column pass
// on eight 16-bit lanes (one row of the block per register; 10-bit residuals keep every sum within
// 16 bits) and its row pass, after a transpose, on 32-bit lanes. The quantiser forms |w| x MF as
// exact 64-bit products (pmuludq on the even and odd lanes), so any MF below 2^16 is exact.
#include <emmintrin.h>

#include "transform_quant.h"

namespace longg {
namespace {

template <typename Ops, typename V>
void Forward8(V* x) {
    const V a0 = Ops::Add(x[0], x[7]), a1 = Ops::Add(x[1], x[6]), a2 = Ops::Add(x[2], x[5]), a3 = Ops::Add(x[3], x[4]);
    const V b0 = Ops::Sub(x[0], x[7]), b1 = Ops::Sub(x[1], x[6]), b2 = Ops::Sub(x[2], x[5]), b3 = Ops::Sub(x[3], x[4]);
    const V c0 = Ops::Add(a0, a3), c1 = Ops::Add(a1, a2), c2 = Ops::Sub(a0, a3), c3 = Ops::Sub(a1, a2);
    const V d0 = Ops::Add(Ops::Add(b1, b2), Ops::Add(b0, Ops::Sra(b0, 1)));
    const V d1 = Ops::Sub(Ops::Sub(b0, b3), Ops::Add(b2, Ops::Sra(b2, 1)));
    const V d2 = Ops::Sub(Ops::Add(b0, b3), Ops::Add(b1, Ops::Sra(b1, 1)));
    const V d3 = Ops::Add(Ops::Sub(b1, b2), Ops::Add(b3, Ops::Sra(b3, 1)));
    x[0] = Ops::Add(c0, c1);
    x[4] = Ops::Sub(c0, c1);
    x[2] = Ops::Add(c2, Ops::Sra(c3, 1));
    x[6] = Ops::Sub(Ops::Sra(c2, 1), c3);
    x[1] = Ops::Add(d0, Ops::Sra(d3, 2));
    x[3] = Ops::Add(d1, Ops::Sra(d2, 2));
    x[5] = Ops::Sub(d2, Ops::Sra(d1, 2));
    x[7] = Ops::Sub(Ops::Sra(d0, 2), d3);
}

struct Ops16 {
    static __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
    static __m128i Sra(__m128i a, int n) { return _mm_srai_epi16(a, n); }
};

struct Ops32 {
    static __m128i Add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    static __m128i Sra(__m128i a, int n) { return _mm_srai_epi32(a, n); }
};

void Transpose8x8(__m128i* r) {
    const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i t4 = _mm_unpacklo_epi16(r[4], r[5]), t5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i t6 = _mm_unpacklo_epi16(r[6], r[7]), t7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
    const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
    r[0] = _mm_unpacklo_epi64(u0, u4);
    r[1] = _mm_unpackhi_epi64(u0, u4);
    r[2] = _mm_unpacklo_epi64(u1, u5);
    r[3] = _mm_unpackhi_epi64(u1, u5);
    r[4] = _mm_unpacklo_epi64(u2, u6);
    r[5] = _mm_unpackhi_epi64(u2, u6);
    r[6] = _mm_unpacklo_epi64(u3, u7);
    r[7] = _mm_unpackhi_epi64(u3, u7);
}

__m128i Widen(__m128i v, bool high) {
    const __m128i sign = _mm_srai_epi16(v, 15);
    return high ? _mm_unpackhi_epi16(v, sign) : _mm_unpacklo_epi16(v, sign);
}

void Fdct8x8Sse2(const int16_t* residual, int32_t stride, int32_t* out) {
    __m128i r[8];
    for (int y = 0; y < 8; ++y) r[y] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + y * stride));
    Forward8<Ops16>(r);  // lane x of r[v]: column x at vertical frequency v
    Transpose8x8(r);     // lane v of r[x]
    for (int half = 0; half < 2; ++half) {
        __m128i w[8];
        for (int x = 0; x < 8; ++x) w[x] = Widen(r[x], half == 1);
        Forward8<Ops32>(w);  // lane v - 4 half of w[u]
        alignas(16) int32_t lanes[4];
        for (int u = 0; u < 8; ++u) {
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), w[u]);
            for (int k = 0; k < 4; ++k) out[8 * (4 * half + k) + u] = lanes[k];
        }
    }
}

void QuantiseSse2(const int32_t* coeffs, int16_t* levels, int32_t count, int32_t qbits, const int32_t* mf,
                  const int32_t* offsets) {
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i shift = _mm_cvtsi32_si128(qbits);
    const __m128i low32 = _mm_set_epi32(0, -1, 0, -1);
    for (int i = 0; i < count; i += 8) {
        __m128i result[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coeffs + i + 4 * h));
            const __m128i m = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + i + 4 * h)), low16);
            const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + i + 4 * h));
            const __m128i sign = _mm_srai_epi32(w, 31);
            const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(w, sign), sign);
            // Lanes 0 and 2, then 1 and 3, as 64-bit products plus offsets.
            __m128i even = _mm_add_epi64(_mm_mul_epu32(magnitude, m), _mm_and_si128(o, low32));
            __m128i odd = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(magnitude, 32), _mm_srli_epi64(m, 32)),
                                        _mm_srli_epi64(o, 32));
            even = _mm_srl_epi64(even, shift);
            odd = _mm_srl_epi64(odd, shift);
            // Results stay below 2^19: they fit the low 32 bits of each 64-bit lane.
            const __m128i q = _mm_or_si128(_mm_and_si128(even, low32), _mm_slli_epi64(odd, 32));
            result[h] = _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
        }
        const __m128i packed = _mm_packs_epi32(result[0], result[1]);
        if (count - i >= 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i), packed);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(levels + i), packed);
        }
    }
}

}  // namespace

const TransformKernels kTransformKernelsSse2 = {"SSE2", Fdct8x8Sse2, QuantiseSse2};

}  // namespace longg
