// The SSE2 forms against the SSSE3 instructions themselves on random and extreme lanes, and the
// copy and fill helpers' byte counts.
#include <gtest/gtest.h>

#include <tmmintrin.h>

#include <cstring>
#include <random>
#include <vector>

#include "cpu/cpu.h"
#include "kernels/sse2_forms.h"

namespace {

// The nine members have one type and no gaps, and the test walks them by index from hadd_d, so
// their order must match the names table there.
struct Ops {
    __m128i hadd_d, hsub_d, hadd_w, hsub_w, abs_d, abs_w, sign_d, sign_w, shuf;
};

// Only this function is compiled for SSSE3, which lets the rest of the file build for a lower
// target; the caller must check the CPU first.
__attribute__((target("ssse3"))) Ops Instructions(__m128i a, __m128i b) {
    return {_mm_hadd_epi32(a, b), _mm_hsub_epi32(a, b), _mm_hadd_epi16(a, b), _mm_hsub_epi16(a, b), _mm_abs_epi32(a),
            _mm_abs_epi16(a),     _mm_sign_epi32(a, b), _mm_sign_epi16(a, b), _mm_shuffle_epi8(a, b)};
}

Ops Forms(__m128i a, __m128i b) {
    return {PHADDD_SSE2(a, b), PHSUBD_SSE2(a, b), PHADDW_SSE2(a, b), PHSUBW_SSE2(a, b), PABSD_SSE2(a),
            PABSW_SSE2(a),     PSIGND_SSE2(a, b), PSIGNW_SSE2(a, b), PSHUFB_SSE2(a, b)};
}

TEST(KelvarSse2Forms, EqualTheSsse3Instructions) {
    ASSERT_TRUE(__builtin_cpu_supports("ssse3")) << "the reference instructions need SSSE3";
    std::mt19937 rng(23102);
    // Extreme lane values mixed with random ones.
    const uint32_t extremes[] = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x80008000, 0x7FFF7FFF, 0x8F8F8F8F, 0x00010000};
    const char* names[] = {"PHADDD", "PHSUBD", "PHADDW", "PHSUBW", "PABSD", "PABSW", "PSIGND", "PSIGNW", "PSHUFB"};
    for (int round = 0; round < 20000; ++round) {
        alignas(16) uint32_t a[4], b[4];
        for (int i = 0; i < 4; ++i) {
            // About a third of the lanes come from the extremes, where sums wrap, negation
            // overflows, or a sign or shuffle operand is 0 or has its top bit set.
            a[i] = rng() % 3 == 0 ? extremes[rng() % 9] : static_cast<uint32_t>(rng());
            b[i] = rng() % 3 == 0 ? extremes[rng() % 9] : static_cast<uint32_t>(rng());
        }
        const __m128i va = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i vb = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
        const Ops want = Instructions(va, vb), got = Forms(va, vb);
        const __m128i* w = &want.hadd_d;
        const __m128i* g = &got.hadd_d;
        for (int op = 0; op < 9; ++op) {
            // Compares the raw 16 bytes, so that a single wrong bit in any lane fails, and stops
            // at the first mismatch.
            ASSERT_EQ(std::memcmp(&w[op], &g[op], 16), 0) << names[op] << " round " << round;
        }
    }
    // The named cases: |-32768| stays -32768, a mask byte 0x8F gives 0.
    alignas(16) int16_t lanes[8] = {-32768, 1, -1, 0, 32767, -32767, 5, -5};
    alignas(16) int16_t out[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), PABSW_SSE2(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes))));
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[5], 32767);
    alignas(16) uint8_t bytes[16];
    // Bit 7 of a mask byte clears the result byte; its low four bits alone would pick byte 15 and
    // give 0x55.
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), PSHUFB_SSE2(_mm_set1_epi8(0x55), _mm_set1_epi8(static_cast<char>(0x8F))));
    for (uint8_t v : bytes) EXPECT_EQ(v, 0);
}

TEST(KelvarSse2Forms, CopyAndFillCounts) {
    struct Case {
        int n, alignCopied, noAlignCopied, zeroed, ffFilled;
    };
    // For n = 40 the aligned copy moves whole 16-byte blocks and stops at 32, the unaligned copy
    // and the zero fill do exactly 40, and the 0xFF fill rounds up to 48. Zero and negative counts
    // write nothing.
    const Case cases[] = {{40, 32, 40, 40, 48}, {17, 16, 17, 17, 32}, {16, 16, 16, 16, 16}, {15, 0, 15, 15, 16},
                          {64, 64, 64, 64, 64}, {0, 0, 0, 0, 0},      {-5, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        alignas(16) uint8_t src[96], dst[96];
        // Source bytes run from 1 to 96 and so never equal the guard 0xEE, which would end the
        // count early.
        for (int i = 0; i < 96; ++i) src[i] = static_cast<uint8_t>(i + 1);
        // Bytes before the first guard byte, the rest of the buffer being guard bytes.
        auto count = [&](const uint8_t* buffer, uint8_t guard) {
            // Measured from the given pointer to the end of dst, as the callers pass dst, dst + 3
            // and dst + 5.
            const int limit = static_cast<int>(dst + sizeof(dst) - buffer);
            int k = 0;
            while (k < limit && buffer[k] != guard) ++k;
            for (int i = k; i < limit; ++i) EXPECT_EQ(buffer[i], guard) << c.n;
            return k;
        };
        std::memset(dst, 0xEE, sizeof(dst));
        FAST_MEMCPY_ALIGN(dst, src, c.n);
        EXPECT_EQ(count(dst, 0xEE), c.alignCopied) << c.n;
        EXPECT_EQ(std::memcmp(dst, src, static_cast<size_t>(c.alignCopied)), 0);
        std::memset(dst, 0xEE, sizeof(dst));
        FAST_MEMCPY_NOALIGN(dst + 3, src, c.n);  // any destination alignment
        EXPECT_EQ(count(dst + 3, 0xEE), c.noAlignCopied) << c.n;
        EXPECT_EQ(std::memcmp(dst + 3, src, static_cast<size_t>(c.noAlignCopied)), 0);
        std::memset(dst, 0xEE, sizeof(dst));
        FAST_MEMSET0(dst + 5, c.n);
        EXPECT_EQ(count(dst + 5, 0xEE), c.zeroed) << c.n;
        std::memset(dst, 0x11, sizeof(dst));
        FAST_MEMSET_FF(dst, c.n);
        int ff = 0;
        while (ff < 96 && dst[ff] == 0xFF) ++ff;
        EXPECT_EQ(ff, c.ffFilled) << c.n;
        EXPECT_EQ(dst[ff], 0x11);
    }
}

}  // namespace
