/*
 * Collects one record per Log object and hands it to the current sink when that object is
 * destroyed. Text reaches the record in two ways, through SetMessage() and through stream output,
 * and the destructor joins them before writing. The sink pointer is process-wide state guarded by
 * one mutex; while it is null, records go to standard error. LogCapture installs itself as the
 * sink for its lifetime, stores what it receives under its own mutex, and puts the previous sink
 * back at the end.
 */
#include "mostel/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace kivo_middle_common {

namespace {

class StderrSink : public LogSink {
public:
    void Write(const LogRecord& r) override {
        std::fprintf(stderr, "[%s] %s%s%s (%s:%ld): %s\n", r.level == LOG_ERROR ? "E" : "N",
                     r.category.c_str(), r.category.empty() ? "" : "::", r.function.c_str(),
                     r.file.c_str(), r.line, r.message.c_str());
    }
};

// One lock serialises sink changes and writes, so a sink being replaced never sees a record
// after SetLogSink returned, and sinks need not lock against each other.
std::mutex& SinkMutex() {
    // A function-local static is created on first use, so the lock is ready even if a static
    // initialiser in another source file logs.
    static std::mutex mutex;
    return mutex;
}

StderrSink g_stderrSink;
LogSink* g_sink = nullptr;  // null: the standard-error sink

const char* OrEmpty(const char* text) { return text ? text : ""; }

std::string FormatV(const char* format, va_list args) {
    if (!format) return std::string();
    va_list copy;
    // The first vsnprintf call consumes its argument list, so it works on a copy and leaves args
    // intact for a second pass when the text is too long for the stack buffer.
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    // Up to 255 characters fit in the stack buffer; longer text needs n + 1 bytes because
    // vsnprintf also writes a terminator, which the resize then drops.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

}  // namespace

LogSink* SetLogSink(LogSink* sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    LogSink* previous = g_sink;
    g_sink = sink;
    return previous;
}

struct Log::Impl {
    LogRecord record;
    std::stringbuf streamed;
};

Log::Log(const char* category, const char* function, const char* file, long line, int level)
    : std::ostream(nullptr), mx_impl(new Impl) {
    // The stream base is constructed before mx_impl exists, so it starts with a null buffer, and
    // attaching the real one here also clears the error state that the null buffer caused.
    rdbuf(&mx_impl->streamed);
    mx_impl->record.category = OrEmpty(category);
    mx_impl->record.function = OrEmpty(function);
    mx_impl->record.file = OrEmpty(file);
    mx_impl->record.line = line;
    mx_impl->record.level = level;
}

Log::~Log() {
    try {
        // Streamed text follows the SetMessage() text, whichever was supplied first.
        mx_impl->record.message += mx_impl->streamed.str();
        // The lock is held during Write, so a sink must not create a Log or call SetLogSink from
        // there.
        std::lock_guard<std::mutex> lock(SinkMutex());
        (g_sink ? g_sink : &g_stderrSink)->Write(mx_impl->record);
    } catch (...) {
        // A record that cannot be written is dropped: logging never throws.
    }
    rdbuf(nullptr);
    delete mx_impl;
}

void Log::SetMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    mx_impl->record.message = FormatV(format, args);
    va_end(args);
}

void Hex::Print(std::ostream& out) const {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", mx_value);
    out << text;
}

std::ostream& operator<<(std::ostream& out, const Hex& hex) {
    hex.Print(out);
    return out;
}

struct LogCapture::Impl {
    mutable std::mutex mutex;
    std::vector<LogRecord> records;
};

// Other threads can call Write as soon as SetLogSink has run, so mx_impl has to be initialised
// before mx_previous.
LogCapture::LogCapture() : mx_impl(new Impl), mx_previous(SetLogSink(this)) {}

LogCapture::~LogCapture() {
    // Uninstalling waits for a write in progress, so the records are freed after the last use.
    // Nested captures must end in reverse order, or an ended one is reinstalled.
    SetLogSink(mx_previous);
    delete mx_impl;
}

void LogCapture::Write(const LogRecord& record) {
    std::lock_guard<std::mutex> lock(mx_impl->mutex);
    mx_impl->records.push_back(record);
}

std::vector<LogRecord> LogCapture::Records() const {
    std::lock_guard<std::mutex> lock(mx_impl->mutex);
    return mx_impl->records;
}

std::size_t LogCapture::Count() const {
    std::lock_guard<std::mutex> lock(mx_impl->mutex);
    return mx_impl->records.size();
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(mx_impl->mutex);
    mx_impl->records.clear();
}

bool LogCapture::HasMessage(const std::string& message) const { return CountMessage(message) > 0; }

std::size_t LogCapture::CountMessage(const std::string& message) const {
    std::lock_guard<std::mutex> lock(mx_impl->mutex);
    std::size_t count = 0;
    for (const LogRecord& r : mx_impl->records) {
        if (r.message == message) ++count;
    }
    return count;
}

}  // namespace kivo_middle_common
