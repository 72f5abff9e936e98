// SSSE3 row of the down-scaling: horizontal sums with phaddd.
#include <tmmintrin.h>

#include "scale_body.h"

namespace {
inline __m128i HAddSsse3(__m128i a, __m128i b) { return _mm_hadd_epi32(a, b); }
}  // namespace

void kelvar::ScaleRowSsse3(const uint16_t* input, int inputs, uint16_t* output, int outputs) {
    ScaleRowVector<HAddSsse3>(input, inputs, output, outputs);
}
