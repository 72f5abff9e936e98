// SSE2 members of the analysis kernels.
#include "kernels/analysis_body.h"
#include "kernels/vector_ops.h"

namespace {
using SetOps = Sse2Ops;
constexpr auto SetFilter = FilterLumaEdge8x8_SSE2;
}  // namespace

#define KELVAR_SET SSE2
#include "kernels/analysis_members.h"
