// Identifier definitions: constant data, nothing runs to set them. The declarations included
// first give them external linkage.
#include "frame/ids_vantor.h"

#define LORN_UID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    const lornUID name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};
#include "frame/ids_vantor.inc"
#undef LORN_UID
