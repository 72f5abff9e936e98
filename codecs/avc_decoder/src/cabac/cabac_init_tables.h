// The standard's (m, n) pairs (Tables 9-12 to 9-33) laid out by slot, one column per slice type
// and cabac_init_idc, for the initialisation builds.
#pragma once

#include <cstdint>

#include "cabac/cabac_contexts.h"

enum : int {
    kAvcuMnColumnI = 0,
    kAvcuMnColumnP = 1,  // + cabac_init_idc
    kAvcuMnColumnB = 4,  // + cabac_init_idc
    kAvcuMnColumns = 7,
};

// Slots a column's slice type does not initialise hold (0, 0) and are never read.
struct AvcuCabacSlotMn {
    int8_t mn[kAvcuMnColumns][kAvcuCabacContextSlots][2];
};

extern const AvcuCabacSlotMn kAvcuCabacSlotMn;
