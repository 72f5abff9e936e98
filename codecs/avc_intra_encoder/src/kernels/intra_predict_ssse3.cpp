// SSSE3 members of the intra predictors: vectors of the reference line joined by palignr, lanes
// reversed by pshufb. Results equal the SSE2 members'.
#include "kernels/intra_predict_body.h"
#include "kernels/vector_ops.h"

namespace {
using SetOps = Ssse3Ops;
}  // namespace

#define KELVAR_SET SSSE3
#include "kernels/intra_predict_members.h"

void FilterLumaEdge8x8_SSSE3(const uint16_t* block, int32_t flags, uint16_t* edge) {
    FilterLumaEdgeVector<Ssse3Ops>(block, flags, edge);
}
