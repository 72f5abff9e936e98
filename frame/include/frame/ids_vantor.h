// The Vantor raw bundle's plug-in, class and component ids.
#pragma once

#include "lorn/lorn_types.h"

#define LORN_UID(name, ...) extern const lornUID name;
#include "frame/ids_vantor.inc"
#undef LORN_UID
