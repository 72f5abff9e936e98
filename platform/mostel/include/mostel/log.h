// Log records of the card kit: one record per object, written to a process-wide sink when the
// object goes away. Tests install a LogCapture to assert on what was written.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace kivo_middle_common {

// Levels the kit uses.
enum LogLevel { LOG_ERROR = 0, LOG_NOTICE = 1 };

// What a sink receives for one record.
struct LogRecord {
    std::string category;
    std::string function;
    std::string file;
    long line = 0;
    int level = 0;
    std::string message;  // the SetMessage text followed by everything streamed in
};

// Receives finished records. Write may be called from any thread, one record at a time.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(const LogRecord& record) = 0;
};

// Installs a sink for the whole process and answers the one it replaces. A null sink restores
// the default sink, which writes one line per record to standard error.
LogSink* SetLogSink(LogSink* sink);

// One log record, also an output stream: `Log(...) << "text" << 12;`.
// Null category, function or file are taken as empty texts.
class Log : public std::ostream {
public:
    Log(const char* category, const char* function, const char* file, long line, int level);
    ~Log() override;  // writes the record

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Sets the printf-style text of the record (replacing an earlier SetMessage text).
    void SetMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    struct Impl;
    Impl* mx_impl;
};

// A 32-bit value printed in hexadecimal: "0x" and eight upper-case digits ("0xFFF8FFFE").
class Hex {
public:
    explicit Hex(unsigned long value) : mx_value(static_cast<unsigned int>(value)) {}
    void Print(std::ostream& out) const;
    unsigned int GetValue() const { return mx_value; }

private:
    unsigned int mx_value;
};

std::ostream& operator<<(std::ostream& out, const Hex& hex);

// Test helper: collects every record written while it lives (it installs itself as the sink and
// puts the previous sink back when destroyed, so nested captures must end in reverse order).
// Thread-safe.
class LogCapture : public LogSink {
public:
    LogCapture();
    ~LogCapture() override;

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void Write(const LogRecord& record) override;

    std::vector<LogRecord> Records() const;  // a copy, oldest first
    std::size_t Count() const;
    void Clear();
    // True when some record's message equals `message` exactly.
    bool HasMessage(const std::string& message) const;
    // Number of records whose message equals `message` exactly.
    std::size_t CountMessage(const std::string& message) const;

private:
    struct Impl;
    Impl* mx_impl;
    LogSink* mx_previous;
};

}  // namespace kivo_middle_common
