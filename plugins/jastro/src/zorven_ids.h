// The Zorven bundle's identifiers.
#pragma once

#include "lorn/lorn_types.h"

#define LORN_UID(name, ...) extern const lornUID name;
#include "zorven_ids.inc"
#undef LORN_UID
