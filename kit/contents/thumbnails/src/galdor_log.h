// One error record per failure, written where the failure is found (callers that only pass a
// false answer on write none), naming the function, the source file and the line.
#pragma once

#include "mostel/log.h"

#define GALDOR_LOG(...)                                                                          \
    do {                                                                                         \
        kivo_middle_common::Log galdorLog_("", __func__, __FILE_NAME__, __LINE__,                \
                                           kivo_middle_common::LOG_ERROR);                       \
        galdorLog_.SetMessage(__VA_ARGS__);                                                      \
    } while (0)

// "<name> is null pointer"
#define GALDOR_LOG_NULL(name) GALDOR_LOG("%s is null pointer", (name))
// "<operation> --- Allocation Error"
#define GALDOR_LOG_ALLOCATION(operation) GALDOR_LOG("%s --- Allocation Error", (operation))
// "<expression> = <actual> expected = <expected>", both values in hexadecimal.
#define GALDOR_LOG_CHECK(expression, actual, expected)                                           \
    GALDOR_LOG("%s = 0x%08lX expected = 0x%08lX", (expression),                                   \
               static_cast<unsigned long>(actual) & 0xFFFFFFFFUL,                                \
               static_cast<unsigned long>(expected) & 0xFFFFFFFFUL)
