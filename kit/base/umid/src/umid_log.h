// One error record per failure, naming the function, the source file and the line.
#pragma once

#include "mostel/log.h"

namespace nollan_detail {

inline void LogError(const char* function, const char* file, long line, const char* message) {
    kivo_middle_common::Log record("", function, file, line, kivo_middle_common::LOG_ERROR);
    record.SetMessage("%s", message);
}

}  // namespace nollan_detail

#define NOLLAN_ERROR(message) ::nollan_detail::LogError(__func__, __FILE_NAME__, __LINE__, (message))

// Returns `failure` from the calling function, with its "Argument is NULL pointer!" record, unless
// `pointers` (the required pointer arguments, joined by &&) hold.
#define NOLLAN_REQUIRE_POINTERS(pointers, failure)        \
    do {                                                  \
        if (!(pointers)) {                                \
            NOLLAN_ERROR("Argument is NULL pointer!");    \
            return failure;                               \
        }                                                 \
    } while (0)
