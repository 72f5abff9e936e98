// The bundles' logger. Records go to the log sink (drusk/log_sink.h).
#pragma once

#include "lorn/lorn_string.h"

class VeskString;

class VeskLogger {
public:
    VeskLogger();  // without a name
    ~VeskLogger();
    VeskLogger(const VeskLogger&) = delete;
    VeskLogger& operator=(const VeskLogger&) = delete;

    // Takes a copy of the name's text; a null name leaves the logger unnamed.
    void SetName(ILornString* name);
    // printf-style; the level is a bit value (1 error, 2 warning, 4 unload, 8 trace, 16 load).
    void Write(_lornDebugLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
    struct Impl;
    Impl* m_Impl;
};

namespace Vesk {
// Writes a bundle's version record: its name and the folder it was loaded from (level 16).
void LogVersionInfo(VeskLogger* logger, const VeskString& name, const VeskString& bundleFolder);
}  // namespace Vesk
