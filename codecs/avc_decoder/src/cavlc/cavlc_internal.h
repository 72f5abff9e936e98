// Neighbour lookups shared by the CAVLC mode and residual decoders.
#pragma once

#include <cstdint>

#include "cabac/neighbour_blocks.h"
#include "macroblock/macroblock.h"

namespace cavlc {

enum : uint32_t {
    kINxN = 64,
    kIPcm = 95,
};

using avcu_cabac::Available;
using avcu_cabac::FindLeft;
using avcu_cabac::LeftNeighbour;
using avcu_cabac::LumaBlock;
using avcu_cabac::LumaColumn;
using avcu_cabac::LumaRow;

}  // namespace cavlc
