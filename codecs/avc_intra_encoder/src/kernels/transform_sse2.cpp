// SSE2 members of the transform and quantisation kernels: lane absolute values by the sign mask,
// (x ^ m) - m, in place of pabsw and pabsd.
#include "kernels/transform_body.h"
#include "kernels/vector_ops.h"

namespace {
using SetOps = Sse2Ops;
}  // namespace

#define KELVAR_SET SSE2
#include "kernels/transform_members.h"

void pass2_sub8x8_dct_SSE2(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction) {
    SubDct8x8(coefficients, source, prediction);
}
void pass2_quant_and_dequant_8x8_SSE2(int32_t* coefficients, int16_t* levels, int32_t per, const int32_t* matrix,
                                      const int32_t* offsets) {
    QuantDequant8x8<Sse2Ops>(coefficients, levels, per, matrix, offsets);
}
