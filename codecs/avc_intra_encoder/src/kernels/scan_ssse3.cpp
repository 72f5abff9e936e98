// SSSE3 scan members: a block is empty when its bytes OR to zero; the coding pass's CAVLC luma scan
// takes the emptiness its fused quantiser already reported.
#include <tmmintrin.h>

#include "enc_records.h"
#include "kernels/scan_body.h"

namespace {

struct SetEmpty {
    static bool Zero(__m128i any) { return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF; }
    static bool Block64(const int16_t* block) {
        __m128i any = _mm_setzero_si128();
        for (int k = 0; k < 64; k += 8) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k)));
        return Zero(any);
    }
    static bool Ac15(const int16_t* block) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8));
        return Zero(_mm_or_si128(_mm_slli_si128(_mm_srli_si128(low, 2), 2), high));
    }
};

}  // namespace

#define KELVAR_SET SSSE3
#define KELVAR_PASS2_ZERO_FLAGS true
#include "kernels/scan_members.h"
