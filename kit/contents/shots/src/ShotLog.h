// Log records and stops of the shot library: one level-0 record per failure, named after the
// operation that finds it. Three forms recur: a message, "<name> is null pointer", and a check
// record "<expression>=<actual> expected=<hex expected>".
#pragma once

#include <mostel/log.h>

#include <cstdio>
#include <cstdlib>

#define DERRIN_LOG_AT(function, ...)                                                    \
    do {                                                                                \
        kivo_middle_common::Log derrinLog_("", (function), __FILE_NAME__, __LINE__,          \
                                           kivo_middle_common::LOG_ERROR);              \
        derrinLog_.SetMessage(__VA_ARGS__);                                             \
    } while (0)

#define DERRIN_LOG(...) DERRIN_LOG_AT(__func__, __VA_ARGS__)
#define DERRIN_LOG_NULL(name) DERRIN_LOG("%s is null pointer", name)
#define DERRIN_LOG_CHECK(expression, actual, expected)                                      \
    do {                                                                                    \
        kivo_middle_common::Log derrinLog_("", __func__, __FILE_NAME__, __LINE__,                \
                                           kivo_middle_common::LOG_ERROR);                  \
        derrinLog_ << (expression) << "=" << static_cast<long>(actual) << " expected="      \
                   << kivo_middle_common::Hex(static_cast<unsigned long>(expected));        \
    } while (0)

namespace kivo_middle_shot_manager {

// A broken programming contract: the text goes to standard error and the process stops, in
// every build type.
[[noreturn]] inline void DerrinStop(const char* text, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, text);
    std::abort();
}

}  // namespace kivo_middle_shot_manager

#define DERRIN_ASSERT(condition) \
    do {                         \
        if (!(condition)) ::kivo_middle_shot_manager::DerrinStop(#condition, __FILE_NAME__, __LINE__); \
    } while (0)
