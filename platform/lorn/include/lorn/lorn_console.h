// The host console: messages for the user, with a level (1 errors).
#pragma once

#include "lorn/lorn_unknown.h"

class ILornConsole : public ILornUnknown {
public:
    virtual int32_t Message(int32_t level, const char* format, ...)
        __attribute__((format(printf, 3, 4))) = 0;

protected:
    ~ILornConsole() = default;
};
