/*
 * Formats a logger's text, copies its name and passes both to one shared emitter, which counts
 * errors and warnings and then writes to standard error or, while captures exist, appends to each
 * of them. A capture adds its buffer to a global list when constructed and removes it when
 * destroyed. Emitting takes the list's lock first and a buffer's lock second; the logger's own
 * name lock is already released by then.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "drusk/log_sink.h"
#include "drusk/vesk_logger.h"
#include "drusk/vesk_string.h"
#include "lorn/host.h"

namespace drusk {

// The base of LogCapture::Impl, so not file-local.
struct CaptureBuffer {
    mutable std::mutex lock;
    std::vector<LogRecord> records;
};

namespace {

std::mutex g_SinkLock;
// Borrowed pointers: each buffer belongs to its LogCapture.
std::vector<CaptureBuffer*> g_Captures;
std::atomic<uint64_t> g_ErrorsAndWarnings{0};

void Emit(const std::string& logger, _lornDebugLevel level, const std::string& text) {
    // The level is tested as bits, so a record with both bits set still counts once.
    if ((level & (kLornLogError | kLornLogWarning)) != 0) {
        g_ErrorsAndWarnings.fetch_add(1, std::memory_order_relaxed);
    }
    std::lock_guard<std::mutex> lock(g_SinkLock);
    if (g_Captures.empty()) {
        // Ends the record with exactly one added newline if it has none; an empty text gets one
        // too.
        const bool newline = !text.empty() && text.back() == '\n';
        std::fprintf(stderr, "[%s] %s%s", logger.c_str(), text.c_str(), newline ? "" : "\n");
        return;
    }
    for (CaptureBuffer* capture : g_Captures) {
        std::lock_guard<std::mutex> recordLock(capture->lock);
        capture->records.push_back({logger, level, text});
    }
}

}  // namespace

struct LogCapture::Impl : CaptureBuffer {};

LogCapture::LogCapture() : m_Impl(new Impl()) {
    std::lock_guard<std::mutex> lock(g_SinkLock);
    g_Captures.push_back(m_Impl);
}

LogCapture::~LogCapture() {
    {
        std::lock_guard<std::mutex> lock(g_SinkLock);
        // Must come before the delete: Emit appends under the same lock, so once this is done no
        // writer can still reach the buffer.
        std::erase(g_Captures, static_cast<CaptureBuffer*>(m_Impl));
    }
    delete m_Impl;
}

std::vector<LogRecord> LogCapture::Records() const {
    std::lock_guard<std::mutex> lock(m_Impl->lock);
    return m_Impl->records;
}

uint64_t ErrorAndWarningRecordCount() { return g_ErrorsAndWarnings.load(std::memory_order_relaxed); }

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(m_Impl->lock);
    m_Impl->records.clear();
}

}  // namespace drusk

struct VeskLogger::Impl {
    std::mutex lock;
    std::string name;
};

// If memory runs out m_Impl stays null, and SetName and Write then do nothing.
VeskLogger::VeskLogger() : m_Impl(new (std::nothrow) Impl()) {}

VeskLogger::~VeskLogger() { delete m_Impl; }

void VeskLogger::SetName(ILornString* name) {
    if (m_Impl == nullptr || name == nullptr) {
        return;
    }
    try {
        // Converted before the lock is taken, so the host call never runs under it.
        const std::string text = name->GetUTF8Text();
        std::lock_guard<std::mutex> lock(m_Impl->lock);
        m_Impl->name = text;
    } catch (...) {
        // The logger keeps its old name when memory runs out.
    }
}

void VeskLogger::Write(_lornDebugLevel level, const char* format, ...) {
    if (m_Impl == nullptr || format == nullptr) {
        return;
    }
    std::string text;
    va_list args;
    va_start(args, format);
    const bool formatted = lorn::FormatText(&text, format, args);
    va_end(args);
    if (!formatted) {
        return;
    }
    try {
        std::string name;
        {
            // Only the copy is made under the lock, so slow output does not hold up SetName.
            std::lock_guard<std::mutex> lock(m_Impl->lock);
            name = m_Impl->name;
        }
        drusk::Emit(name, level, text);
    } catch (...) {
        // A record that cannot be made is dropped; logging never fails its caller.
    }
}

namespace Vesk {

void LogVersionInfo(VeskLogger* logger, const VeskString& name, const VeskString& bundleFolder) {
    if (logger == nullptr) {
        return;
    }
    logger->Write(kLornLogLoad, "%s loaded from %s", name.GetUTF8String(), bundleFolder.GetUTF8String());
}

}  // namespace Vesk
