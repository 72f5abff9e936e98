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
