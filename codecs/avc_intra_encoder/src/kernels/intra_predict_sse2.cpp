// SSE2 members of the intra predictors: vectors of the reference line joined by byte shifts and OR,
// lanes reversed by word shuffles.
#include "kernels/intra_predict_body.h"
#include "kernels/vector_ops.h"

namespace {
using SetOps = Sse2Ops;
}  // namespace

#define KELVAR_SET SSE2
#include "kernels/intra_predict_members.h"

void FilterLumaEdge8x8_SSE2(const uint16_t* block, int32_t flags, uint16_t* edge) {
    FilterLumaEdgeVector<Sse2Ops>(block, flags, edge);
}
