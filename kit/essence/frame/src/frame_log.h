// One error record per failure that has a message, naming the function, the file and the line.
#pragma once

#include "mostel/log.h"

namespace pirrow_detail {

inline void LogError(const char* function, const char* file, long line, const char* message) {
    kivo_middle_common::Log record("", function, file, line, kivo_middle_common::LOG_ERROR);
    record.SetMessage("%s", message);
}

}  // namespace pirrow_detail

#define PIRROW_ERROR(message) ::pirrow_detail::LogError(__func__, __FILE_NAME__, __LINE__, (message))

// Returns FRAME_ERR_INVALID_ARGUMENT from the calling function, with its "Invalid argument."
// record, unless `arguments` (the required arguments and state, joined by &&) hold.
#define PIRROW_REQUIRE_ARGUMENTS(arguments)          \
    do {                                             \
        if (!(arguments)) {                          \
            PIRROW_ERROR("Invalid argument.");       \
            return FRAME_ERR_INVALID_ARGUMENT;       \
        }                                            \
    } while (0)
