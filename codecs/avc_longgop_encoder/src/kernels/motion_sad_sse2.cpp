// SSE2 block cost: the shifted reference samples fit a byte, so a row packs into one register and
// psadbw sums its sixteen differences.
#include <emmintrin.h>

#include "motion_estimation.h"

namespace longg {
namespace {

int32_t Sad16x16Sse2(const uint8_t* source, const uint16_t* ref, int32_t stride, int32_t shift) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y) {
        const uint16_t* r = ref + static_cast<ptrdiff_t>(y) * stride;
        const __m128i lo = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)), count);
        const __m128i hi = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 8)), count);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * y));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_packus_epi16(lo, hi), s));
    }
    return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
}

}  // namespace

const MotionKernels kMotionKernelsSse2 = {"SSE2", Sad16x16Sse2};

}  // namespace longg
