// The Kivo bundle's plug-in, class, component and parameter ids.
#pragma once

#include "lorn/lorn_types.h"

#define LORN_UID(name, ...) extern const lornUID name;
#include "frame/ids_kivo.inc"
#undef LORN_UID
