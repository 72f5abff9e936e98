// Horizontal 3/4 down-scaling of one row (1920 -> 1440, 1280 -> 960, 960 -> 720, 640 -> 480): output j
// = 3m + p sums 21 taps of phase p over inputs 4m + d_p .. 4m + d_p + 20, both row ends repeated;
// (sum + 1024) >> 11, saturated to 16 bits, clipped to 0..1023. Sums of 10-bit inputs stay within
// +-2^22, so 32-bit lanes hold them. The vector forms read only the row and write only `outputs`
// samples; `outputs` is a multiple of 3.
#pragma once

#include <cstdint>

namespace kelvar {

extern const int16_t kDownCoef[3][21];
extern const int kDownOffset[3];  // d_p: -10, -9, -7

using ScaleRowFn = void (*)(const uint16_t* input, int inputs, uint16_t* output, int outputs);

void ScaleRowC(const uint16_t* input, int inputs, uint16_t* output, int outputs);
void ScaleRowSse2(const uint16_t* input, int inputs, uint16_t* output, int outputs);
void ScaleRowSsse3(const uint16_t* input, int inputs, uint16_t* output, int outputs);

}  // namespace kelvar
