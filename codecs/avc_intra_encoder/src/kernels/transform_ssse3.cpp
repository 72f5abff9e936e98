// SSSE3 members of the transform and quantisation kernels (pabsw, pabsd); the coding pass's luma
// forward transform and quantisation are one fused kernel that also reports an all-zero block.
#include <tmmintrin.h>

#include "kernels/transform_body.h"
#include "kernels/vector_ops.h"

namespace {
using SetOps = Ssse3Ops;
}  // namespace

#define KELVAR_SET SSSE3
#include "kernels/transform_members.h"

uint8_t pass2_sub_dct_quant_and_dequant_8x8_SSSE3(int32_t* coefficients, const uint16_t* source,
                                                  const uint16_t* prediction, int16_t* levels, int32_t per,
                                                  const int32_t* matrix, const int32_t* offsets) {
    SubDct8x8(coefficients, source, prediction);
    QuantDequant8x8<Ssse3Ops>(coefficients, levels, per, matrix, offsets);
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < 64; k += 8) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + k)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF ? 1 : 0;
}
