// SSE2 row of the down-scaling: horizontal sums through PHADDD_SSE2 in place of phaddd.
#include "phaddd_sse2.h"
#include "scale_body.h"

void kelvar::ScaleRowSse2(const uint16_t* input, int inputs, uint16_t* output, int outputs) {
    ScaleRowVector<PHADDD_SSE2>(input, inputs, output, outputs);
}
