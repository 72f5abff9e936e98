// SSSE3 members of the analysis kernels: lane absolute values by pabsw, the SSSE3 edge filter.
#include "kernels/analysis_body.h"
#include "kernels/vector_ops.h"

namespace {
using SetOps = Ssse3Ops;
constexpr auto SetFilter = FilterLumaEdge8x8_SSSE3;
}  // namespace

#define KELVAR_SET SSSE3
#include "kernels/analysis_members.h"
