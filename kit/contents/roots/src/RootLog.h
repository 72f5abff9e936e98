// Log records and stops of the card-root library: one error record per failure, named after the
// operation that finds it.
#pragma once

#include <mostel/log.h>

#include <cstdio>
#include <cstdlib>

#define TARNEL_LOG_AT(function, level, ...)                                              \
    do {                                                                                 \
        kivo_middle_common::Log tarnelLog_("", (function), __FILE_NAME__, __LINE__, (level)); \
        tarnelLog_.SetMessage(__VA_ARGS__);                                              \
    } while (0)

#define TARNEL_LOG_ERROR_AT(function, ...) \
    TARNEL_LOG_AT(function, kivo_middle_common::LOG_ERROR, __VA_ARGS__)
#define TARNEL_LOG_ERROR(...) TARNEL_LOG_ERROR_AT(__func__, __VA_ARGS__)

// "<name> is null pointer", under the given operation's name.
#define TARNEL_LOG_NULL_AT(function, name) TARNEL_LOG_ERROR_AT(function, "%s is null pointer", name)
#define TARNEL_LOG_NULL(name) TARNEL_LOG_NULL_AT(__func__, name)

namespace kivo_middle_clip_manager {

// A broken programming contract: the text goes to standard error and the process stops, in
// every build type.
[[noreturn]] inline void TarnelStop(const char* text, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, text);
    std::abort();
}

}  // namespace kivo_middle_clip_manager

#define TARNEL_STOP(text) ::kivo_middle_clip_manager::TarnelStop((text), __FILE_NAME__, __LINE__)
