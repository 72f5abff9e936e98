// The Tolvane bundle's plug-in, class and component ids.
#pragma once

#include "lorn/lorn_types.h"

#define LORN_UID(name, ...) extern const lornUID name;
#include "frame/ids_tolvane.inc"
#undef LORN_UID
