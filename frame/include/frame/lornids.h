// The identifiers of the host's framework, parsers, media-access interfaces, components, settings
// and parameters, as every bundle defines them for itself.
#pragma once

#include "lorn/lorn_types.h"

#define LORN_UID(name, ...) extern const lornUID name;
#include "lorn/lorn_ids.inc"
#undef LORN_UID

// Identifiers are equal when all 16 bytes are.
inline bool IsEqualUID(const lornUID& a, const lornUID& b) { return a == b; }
