// One error or notice record of the clip model, named after the function that writes it.
#pragma once

#include <mostel/log.h>

#define HOLLIN_LOG(level, ...)                                                              \
    do {                                                                                    \
        kivo_middle_common::Log hollinLog_("", __func__, __FILE__, __LINE__, (level));      \
        hollinLog_.SetMessage(__VA_ARGS__);                                                 \
    } while (0)

#define HOLLIN_LOG_ERROR(...) HOLLIN_LOG(kivo_middle_common::LOG_ERROR, __VA_ARGS__)

// Leaves the calling function with `status` after one error record when `refused` holds.
#define HOLLIN_REFUSE_IF(refused, status, ...) \
    do {                                       \
        if (refused) {                         \
            HOLLIN_LOG_ERROR(__VA_ARGS__);     \
            return (status);                   \
        }                                      \
    } while (0)
