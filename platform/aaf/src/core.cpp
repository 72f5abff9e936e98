/*
 * Provides the process-wide services the runtime rests on: the live-object count, the turning of
 * exceptions into result codes, text conversion, time stamps and new identifiers. Its state is a
 * set of globals that public setters fill and internal functions read. A clock or identifier
 * source, when set, replaces the system clock or the random generator; a failure hook makes a
 * chosen call throw; an editor function receives a file just opened. The single values are
 * atomics, while the editor function is guarded by a mutex.
 */
#include "core.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <new>
#include <random>

#include "aaf/Cravel.h"

namespace cravel {
namespace detail {

namespace {

std::atomic<int> g_LiveObjects{0};
std::atomic<ClockSource> g_Clock{nullptr};
std::atomic<UIDSource> g_UIDs{nullptr};

// A countdown of 0 means no failure is pending; n means the nth call from now fails with result.
struct FailingHook {
    std::atomic<int> countdown{0};
    std::atomic<HRESULT> result{0};
};
// Indexed by the value of FailingCall, so its enumerators must stay within 0 to 2 unless the array
// grows.
FailingHook g_Failing[3];

std::mutex g_EditorLock;
std::function<void(IAAFFile*)> g_Editor;

}  // namespace

void FailIfHooked(FailingCall call) {
    FailingHook& hook = g_Failing[static_cast<int>(call)];
    int left = hook.countdown.load();
    // Takes one off the countdown without going below 0. A failed exchange reloads left, so two
    // threads cannot use up the same step. With n = 3 the calls see 3, 2 and 1; the one that sees
    // 1 fails, and later calls see 0 and pass.
    while (left > 0 && !hook.countdown.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 1) {
        Fail(hook.result.load());
    }
}

void EditOpenedFile(IAAFFile* file) {
    std::function<void(IAAFFile*)> edit;
    {
        // The function is copied under the lock and called after its release, so an editor may
        // itself open a file or set another editor without a deadlock.
        std::lock_guard<std::mutex> lock(g_EditorLock);
        edit = g_Editor;
    }
    if (edit) edit(file);
}

HRESULT CurrentExceptionResult() noexcept {
    try {
        // Rethrows the exception in flight to sort it by type. With none being handled, this
        // statement would end the program.
        throw;
    } catch (const Failure& failure) {
        return failure.code;
    } catch (const std::bad_alloc&) {
        return AAFRESULT_NOMEMORY;
    } catch (...) {
        return AAFRESULT_INTERNAL_ERROR;
    }
}

void CountBorn() noexcept { g_LiveObjects.fetch_add(1); }
void CountDied() noexcept { g_LiveObjects.fetch_sub(1); }

std::wstring WideOrEmpty(aafCharacter_constptr text) { return text == nullptr ? std::wstring() : std::wstring(text); }

// Counts bytes, not characters, and includes the terminating zero: with four-byte characters, "ab"
// needs (2 + 1) * 4 = 12.
aafUInt32 WideBufLen(const std::wstring& text) {
    return static_cast<aafUInt32>((text.size() + 1) * sizeof(aafCharacter));
}

void CopyWide(const std::wstring& text, aafCharacter* buffer, aafUInt32 bufSize) {
    NotNull(buffer);
    if (bufSize < WideBufLen(text)) {
        Fail(AAFRESULT_SMALLBUF);
    }
    std::memcpy(buffer, text.c_str(), WideBufLen(text));
}

std::string ToUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        // Each wide character is taken as one code point. Surrogates and values past the Unicode
        // range have no valid UTF-8 form and become U+FFFD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three-byte form: U+20AC gives E2 82 AC, from its top 4, middle 6 and low 6 bits.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

aafTimeStamp_t NowStamp() {
    if (ClockSource source = g_Clock.load()) {
        return source();
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Evaluated from left to right: 12345 ms leaves 345 after the remainder, then 34 hundredths,
    // so the fraction stays below 100.
    const auto hundredths =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    aafTimeStamp_t stamp{};
    // tm counts years from 1900 and months from 0, hence the two offsets.
    stamp.date.year = static_cast<aafInt16>(parts.tm_year + 1900);
    stamp.date.month = static_cast<aafUInt8>(parts.tm_mon + 1);
    stamp.date.day = static_cast<aafUInt8>(parts.tm_mday);
    stamp.time.hour = static_cast<aafUInt8>(parts.tm_hour);
    stamp.time.minute = static_cast<aafUInt8>(parts.tm_min);
    stamp.time.second = static_cast<aafUInt8>(parts.tm_sec);
    stamp.time.fraction = static_cast<aafUInt8>(hundredths);
    return stamp;
}

aafUID_t NewUID() {
    if (UIDSource source = g_UIDs.load()) {
        return source();
    }
    // One generator per thread, seeded once on first use, so no lock is needed.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    const uint64_t a = engine();
    const uint64_t b = engine();
    aafUID_t id{};
    id.Data1 = static_cast<uint32_t>(a);
    id.Data2 = static_cast<uint16_t>(a >> 32);
    // Keeps the low 12 bits and forces the top four to 4: 0xABCD becomes 0x4BCD.
    id.Data3 = static_cast<uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);  // version 4
    for (int i = 0; i < 8; ++i) {
        id.Data4[i] = static_cast<uint8_t>(b >> (8 * i));
    }
    id.Data4[0] = static_cast<uint8_t>((id.Data4[0] & 0x3F) | 0x80);  // variant
    return id;
}

}  // namespace detail

int LiveObjectCount() { return detail::g_LiveObjects.load(); }

const char* ResultName(HRESULT result) {
// Turns each listed code into a comparison that returns its own name as a string literal. A code
// without a line below comes out as "unknown result".
#define CRAVEL_NAME(code) \
    if (result == code) { \
        return #code; \
    }
    CRAVEL_NAME(AAFRESULT_SUCCESS)
    CRAVEL_NAME(AAFRESULT_NOT_IMPLEMENTED)
    CRAVEL_NAME(AAFRESULT_NOINTERFACE)
    CRAVEL_NAME(AAFRESULT_BADOPEN)
    CRAVEL_NAME(AAFRESULT_FILE_NOT_FOUND)
    CRAVEL_NAME(AAFRESULT_NEED_PRODUCT_IDENT)
    CRAVEL_NAME(AAFRESULT_NOT_WRITEABLE)
    CRAVEL_NAME(AAFRESULT_NOT_READABLE)
    CRAVEL_NAME(AAFRESULT_NOT_OPEN)
    CRAVEL_NAME(AAFRESULT_ALREADY_OPEN)
    CRAVEL_NAME(AAFRESULT_OBJECT_NOT_FOUND)
    CRAVEL_NAME(AAFRESULT_OBJECT_ALREADY_ATTACHED)
    CRAVEL_NAME(AAFRESULT_OBJECT_NOT_ATTACHED)
    CRAVEL_NAME(AAFRESULT_ABSTRACT_CLASS)
    CRAVEL_NAME(AAFRESULT_BAD_TYPE)
    CRAVEL_NAME(AAFRESULT_BAD_SIZE)
    CRAVEL_NAME(AAFRESULT_BAD_PROP)
    CRAVEL_NAME(AAFRESULT_PROP_ALREADY_PRESENT)
    CRAVEL_NAME(AAFRESULT_PROPERTY_DUPLICATE)
    CRAVEL_NAME(AAFRESULT_DUPLICATE_DEF)
    CRAVEL_NAME(AAFRESULT_NOT_REGISTERED)
    CRAVEL_NAME(AAFRESULT_INVALID_OBJ)
    CRAVEL_NAME(AAFRESULT_PROP_NOT_PRESENT)
    CRAVEL_NAME(AAFRESULT_MOB_NOT_FOUND)
    CRAVEL_NAME(AAFRESULT_DUPLICATE_MOBID)
    CRAVEL_NAME(AAFRESULT_SLOT_NOT_FOUND)
    CRAVEL_NAME(AAFRESULT_TRAVERSAL_NOT_POSS)
    CRAVEL_NAME(AAFRESULT_INVALID_DATADEF)
    CRAVEL_NAME(AAFRESULT_NOT_SOURCE_CLIP)
    CRAVEL_NAME(AAFRESULT_NO_ESSENCE_DESC)
    CRAVEL_NAME(AAFRESULT_NO_MORE_MOBS)
    CRAVEL_NAME(AAFRESULT_NO_MORE_OBJECTS)
    CRAVEL_NAME(AAFRESULT_NOMEMORY)
    CRAVEL_NAME(AAFRESULT_OVERFLOW64)
    CRAVEL_NAME(AAFRESULT_NULL_PARAM)
    CRAVEL_NAME(AAFRESULT_ZERO_DIVIDE)
    CRAVEL_NAME(AAFRESULT_ALREADY_INITIALIZED)
    CRAVEL_NAME(AAFRESULT_NOT_INITIALIZED)
    CRAVEL_NAME(AAFRESULT_INTERNAL_ERROR)
    CRAVEL_NAME(AAFRESULT_ILLEGAL_VALUE)
    CRAVEL_NAME(AAFRESULT_INVALID_PARAM)
    CRAVEL_NAME(AAFRESULT_BADINDEX)
    CRAVEL_NAME(AAFRESULT_SMALLBUF)
    CRAVEL_NAME(AAFRESULT_BADRATE)
#undef CRAVEL_NAME
    return "unknown result";
}
void SetClockSource(ClockSource source) { detail::g_Clock.store(source); }

void FailNthCall(FailingCall call, int n, HRESULT result) {
    // The result is stored before the countdown, so a call that sees the new count also finds the
    // result meant for it. A negative n switches the hook off, as 0 does.
    detail::g_Failing[static_cast<int>(call)].result.store(result);
    detail::g_Failing[static_cast<int>(call)].countdown.store(n < 0 ? 0 : n);
}
void SetUIDSource(UIDSource source) { detail::g_UIDs.store(source); }

// An empty function switches editing off, since EditOpenedFile tests it before the call.
void SetOpenedFileEditor(std::function<void(IAAFFile*)> edit) {
    std::lock_guard<std::mutex> lock(detail::g_EditorLock);
    detail::g_Editor = std::move(edit);
}

}  // namespace cravel
