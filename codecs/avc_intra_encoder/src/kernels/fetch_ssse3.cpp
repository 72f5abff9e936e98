// SSSE3 member of the analysis pass's macroblock fetch.
#include "kernels/fetch_body.h"
#include "kernels/fetch_kernels.h"

void pass1_GetOrigAndNeighbour_SSSE3(EncSlice* slice) { FetchBody(slice); }
