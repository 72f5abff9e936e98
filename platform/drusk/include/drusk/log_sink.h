// Where the loggers' records go. Without a capture they are written to standard error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lorn/lorn_types.h"

namespace drusk {

struct LogRecord {
    std::string logger;  // the logger's name when the record was written (empty while unnamed)
    _lornDebugLevel level = 0;
    std::string text;
};

// Collects every record written while it lives (several captures each get every record).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> Records() const;
    void Clear();

private:
    struct Impl;
    Impl* m_Impl;
};

// How many records at error or warning level the loggers have written since the process began
// (captured ones included): lets a host tell a listing that dropped or refused something from a
// clean one.
uint64_t ErrorAndWarningRecordCount();

}  // namespace drusk
