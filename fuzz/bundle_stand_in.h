// For targets that link a bundle's components without the bundle: the frame's entry functions
// come along with the bundle's logger and ask for a registration table, which no target calls.
#pragma once

#include "frame/lorn_bundle.h"

const Vesk::BundleTable& Vesk::GetBundleTable() {
    static const Vesk::BundleTable table{};
    return table;
}
