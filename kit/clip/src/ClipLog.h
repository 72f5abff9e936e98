// One error or notice record of the clip model, named after the function that writes it.
#pragma once

#include <mostel/log.h>

#define HOLLIN_LOG(level, ...) HOLLIN_LOG_AT(__func__, level, __VA_ARGS__)

// The same under the name of the operation a helper works for.
#define HOLLIN_LOG_AT(function, level, ...)                                                 \
    do {                                                                                    \
        kivo_middle_common::Log hollinLog_("", (function), __FILE_NAME__, __LINE__, (level));    \
        hollinLog_.SetMessage(__VA_ARGS__);                                                 \
    } while (0)

#define HOLLIN_LOG_ERROR(...) HOLLIN_LOG(kivo_middle_common::LOG_ERROR, __VA_ARGS__)

// Leaves the calling function with `status` after one error record when `refused` holds.
#define HOLLIN_REFUSE_IF(refused, status, ...) \
    HOLLIN_REFUSE_AT(__func__, refused, status, __VA_ARGS__)

#define HOLLIN_REFUSE_AT(function, refused, status, ...)                        \
    do {                                                                        \
        if (refused) {                                                          \
            HOLLIN_LOG_AT(function, kivo_middle_common::LOG_ERROR, __VA_ARGS__); \
            return (status);                                                    \
        }                                                                       \
    } while (0)
