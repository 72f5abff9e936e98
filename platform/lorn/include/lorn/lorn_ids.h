// The host's own copies of the identifiers it publishes (bundles define theirs in frame/).
#pragma once

#include "lorn/lorn_types.h"

namespace lorn::id {

#define LORN_UID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    inline constexpr lornUID name{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};
#include "lorn/lorn_ids.inc"
#undef LORN_UID

}  // namespace lorn::id
