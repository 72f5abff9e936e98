// SSE2 scan members: a block is empty when the unsigned-saturated sum of its absolute levels is 0.
#include "enc_records.h"
#include "kernels/scan_body.h"
#include "kernels/vector_ops.h"

namespace {

struct SetEmpty {
    static bool Zero(__m128i sum) { return _mm_movemask_epi8(_mm_cmpeq_epi16(sum, _mm_setzero_si128())) == 0xFFFF; }
    static bool Block64(const int16_t* block) {
        __m128i sum = _mm_setzero_si128();
        // The sum must saturate: with a wrapping add, two lanes of 0x8000 would cancel to 0 and a
        // block with levels would pass as empty.
        for (int k = 0; k < 64; k += 8)
            sum = _mm_adds_epu16(sum, Sse2Ops::Abs16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k))));
        return Zero(sum);
    }
    static bool Ac15(const int16_t* block) {
        // Lane 0 is entry 0, the DC position; clearing it makes a block whose only nonzero entry
        // is the DC count as empty.
        const __m128i noDc = _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1);
        const __m128i low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), noDc);
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8));
        return Zero(_mm_adds_epu16(Sse2Ops::Abs16(low), Sse2Ops::Abs16(high)));
    }
};

}  // namespace

#define KELVAR_SET SSE2
// With false, the coding-pass scan tests the levels through Block64 and does not read
// zero_block_flags.
#define KELVAR_PASS2_ZERO_FLAGS false
#include "kernels/scan_members.h"
