#pragma once

#include <cstdint>

namespace avc_test {

// [ctxIdx][column: 0 I, 1 + cabac_init_idc][m, n]
extern const int8_t kStandardContextMn[460][4][2];

}  // namespace avc_test
