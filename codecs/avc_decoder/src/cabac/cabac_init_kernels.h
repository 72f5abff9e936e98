// Run kernels of context initialisation: `count` consecutive slots from their (m, n) pairs
// (mn[2i], mn[2i + 1]) at a qp already clipped to 0..51. The SIMD ones are compiled with their own
// instruction-set flags, so this header stays free of anything they might instantiate.
#pragma once

#include <cstdint>

void CabacInitRunPortable(int32_t qp, const int8_t* mn, uint32_t count, uint8_t* dest);
void CabacInitRunSsse3(int32_t qp, const int8_t* mn, uint32_t count, uint8_t* dest);
void CabacInitRunAvx(int32_t qp, const int8_t* mn, uint32_t count, uint8_t* dest);
