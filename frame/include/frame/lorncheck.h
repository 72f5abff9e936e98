// Turns a failed host or AAF result into a thrown int; 0 and positive statuses pass.
#pragma once

#include <cstdint>

inline void lorncheck(int32_t result) {
    if (result < 0) {
        throw static_cast<int>(result);
    }
}
