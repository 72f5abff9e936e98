// A clip-writer library that writes nothing: every entry point records its call with its
// arguments and answers 0 (a handle for TvrGetNewHandle), or the status a test asked that entry
// point to fail with. Built with KIVO_TOVRIN_DOUBLE_LACKING it lacks TvrCancel.
//
// The tests reach the record through the three extra functions below (tovrin_double.h).
#include <stdint.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// C linkage keeps the symbol names unmangled, so dlsym finds them by their plain spelling; default
// visibility keeps them exported even when the library is built with hidden symbols.
#define DOUBLE_API extern "C" __attribute__((visibility("default")))

// Callers hold only a pointer to this; the number is what the record prints, so 1 appears as h1.
struct TvrHandleTag {
    int number;
};

namespace {

// Guards the calls, the failures and the handle count. It is not recursive, so code holding it
// must not call Record, which takes it too.
std::mutex g_Lock;
std::vector<std::string> g_Calls;
// Keyed by entry point name exactly as __func__ spells it. Only non-zero statuses are stored; an
// absent name means success.
std::map<std::string, int32_t> g_Failures;
// Handles come from a fixed store, so nothing is left allocated when the library is unloaded.
TvrHandleTag g_Handles[4096];
// Handles given out since the last reset, and so also the index of the next free slot.
int g_HandleCount = 0;

// A null pointer gives a bare null, while the string "null" gets quotes, so a test can tell the
// two apart.
std::string Text(const char* text) { return text == nullptr ? "null" : "\"" + std::string(text) + "\""; }

// Reads the number through the pointer, so a non-null handle must be one that TvrGetNewHandle
// returned.
std::string Handle(const TvrHandleTag* handle) {
    return handle == nullptr ? "null" : "h" + std::to_string(handle->number);
}

// Records the call; answers the status injected for `name`, else 0.
int32_t Record(const char* name, const std::string& arguments) {
    std::lock_guard<std::mutex> lock(g_Lock);
    // Recorded before the failure is looked up, so a call that is made to fail still shows in the
    // record. Name TvrClose with arguments h1 becomes TvrClose(h1).
    g_Calls.push_back(std::string(name) + "(" + arguments + ")");
    const auto failure = g_Failures.find(name);
    return failure == g_Failures.end() ? 0 : failure->second;
}

std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        // The separator depends on the text gathered so far, not on the position, which works
        // because no caller passes an empty part: even an empty string arrives as two quotes.
        out += (out.empty() ? "" : ", ") + part;
    }
    return out;
}

// Two upper-case digits per byte without separators: 12 34 56 07 becomes 12345607. A non-null
// pointer must have at least count readable bytes.
std::string Hex(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr) return "null";
    std::string out;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        out += digits;
    }
    return out;
}

// Widening to 64 bits keeps negative int32_t values and the full uint32_t range exact, so one
// helper serves all the numeric arguments.
std::string N(int64_t value) { return std::to_string(value); }

}  // namespace

// The calls so far, one per line, in order.
DOUBLE_API size_t KivoTovrinDoubleCalls(char* out, size_t size) {
    // Meant to be called twice: first with a null buffer to learn the size, then with a buffer of
    // that size. The result counts the terminator, so a record of just TvrClose(h1) and its
    // newline, 13 characters, returns 14.
    std::lock_guard<std::mutex> lock(g_Lock);
    std::string all;
    for (const std::string& call : g_Calls) all += call + "\n";
    if (out != nullptr && size > 0) {
        // One byte is held back for the terminator; a buffer that is too small gets a cut but
        // still terminated text, and the returned size tells the caller so.
        const size_t n = all.size() < size - 1 ? all.size() : size - 1;
        all.copy(out, n);
        out[n] = '\0';
    }
    return all.size() + 1;
}

// From now on `name` answers `status` (TvrGetNewHandle: null for any status); 0 undoes it.
DOUBLE_API void KivoTovrinDoubleFail(const char* name, int32_t status) {
    std::lock_guard<std::mutex> lock(g_Lock);
    // Erasing rather than storing 0 keeps the rule that the map holds only failures.
    if (status == 0) {
        g_Failures.erase(name);
    } else {
        g_Failures[name] = status;
    }
}

// Forgets the calls and the injected failures; handle numbers start again from h1.
DOUBLE_API void KivoTovrinDoubleReset() {
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Calls.clear();
    g_Failures.clear();
    // The store is reused from its first slot, so a handle kept from before the reset is the same
    // pointer as a new one with the same number.
    g_HandleCount = 0;
}

DOUBLE_API int32_t TvrSetIdentification(const char* company, const char* product, const char* version,
                                        const uint8_t* productUid16) {
    // Exactly 16 bytes of the identifier are read when it is not null. Passing __func__ ties the
    // recorded name and the failure key to the exported symbol.
    return Record(__func__, Join({Text(company), Text(product), Text(version), Hex(productUid16, 16)}));
}

DOUBLE_API TvrHandleTag* TvrGetNewHandle() {
    // Record has released the lock by the time it returns, so taking it again below cannot
    // deadlock. An injected failure returns before a slot is used and therefore skips no handle
    // number.
    if (Record(__func__, "") != 0) return nullptr;
    std::lock_guard<std::mutex> lock(g_Lock);
    // A full store also answers null, though the call has already been recorded.
    if (g_HandleCount == static_cast<int>(sizeof g_Handles / sizeof g_Handles[0])) return nullptr;
    TvrHandleTag* handle = &g_Handles[g_HandleCount++];
    // The count was already raised on the line above, so slot 0 gets number 1.
    handle->number = g_HandleCount;
    return handle;
}

DOUBLE_API int32_t TvrSetFormat(TvrHandleTag* handle, int32_t rate, int32_t drop, int32_t compression) {
    return Record(__func__, Join({Handle(handle), N(rate), N(drop), N(compression)}));
}

DOUBLE_API int32_t TvrSetChannel(TvrHandleTag* handle, uint32_t channels) {
    return Record(__func__, Join({Handle(handle), N(channels)}));
}

DOUBLE_API int32_t TvrSetBitsPerSample(TvrHandleTag* handle, int32_t bits) {
    return Record(__func__, Join({Handle(handle), N(bits)}));
}

// Inside the expansion __func__ is the generated function's own name, so each setter records
// itself under its exported name.
#define DOUBLE_TEXT_SETTER(name)                                        \
    DOUBLE_API int32_t name(TvrHandleTag* handle, const char* text) {   \
        return Record(__func__, Join({Handle(handle), Text(text)}));    \
    }
#define DOUBLE_NUMBER_SETTER(name, type)                                \
    DOUBLE_API int32_t name(TvrHandleTag* handle, type value) {         \
        return Record(__func__, Join({Handle(handle), N(value)}));      \
    }

DOUBLE_NUMBER_SETTER(TvrSetShotMark, int32_t)
DOUBLE_TEXT_SETTER(TvrSetPerson)
DOUBLE_TEXT_SETTER(TvrSetUserClipName)
DOUBLE_TEXT_SETTER(TvrSetReporter)
DOUBLE_TEXT_SETTER(TvrSetPurpose)
DOUBLE_TEXT_SETTER(TvrSetObject)
DOUBLE_TEXT_SETTER(TvrSetProgramName)
DOUBLE_NUMBER_SETTER(TvrSetSceneNo, uint32_t)
DOUBLE_NUMBER_SETTER(TvrSetTakeNo, uint32_t)
DOUBLE_TEXT_SETTER(TvrSetManufacturer)
DOUBLE_TEXT_SETTER(TvrSetSerialNo)
DOUBLE_TEXT_SETTER(TvrSetModelName)
DOUBLE_TEXT_SETTER(TvrSetTextMemo)

DOUBLE_API int32_t TvrSetStartTimecode(TvrHandleTag* handle, const uint8_t* bcd4) {
    return Record(__func__, Join({Handle(handle), Hex(bcd4, 4)}));
}

DOUBLE_API int32_t TvrOpen(TvrHandleTag* handle, const char* path, const char* secondPath) {
    return Record(__func__, Join({Handle(handle), Text(path), Text(secondPath)}));
}

// Sample calls record their sizes, not their bytes.
DOUBLE_API int32_t TvrWriteVideo(TvrHandleTag* handle, const uint8_t*, uint32_t size) {
    return Record(__func__, Join({Handle(handle), N(size)}));
}

DOUBLE_API int32_t TvrWriteAudio(TvrHandleTag* handle, uint32_t track, const uint8_t*, uint32_t size) {
    return Record(__func__, Join({Handle(handle), N(track), N(size)}));
}

// The sample pointer is unnamed and never read. The two offsets are signed, so -1 is recorded as
// -1.
DOUBLE_API int32_t TvrWriteVideo1b(TvrHandleTag* handle, const uint8_t*, uint32_t size, int8_t temporalOffset,
                                   int8_t keyFrameOffset, uint8_t frameType) {
    return Record(__func__, Join({Handle(handle), N(size), N(temporalOffset), N(keyFrameOffset), N(frameType)}));
}

DOUBLE_API int32_t TvrWriteAudio1b(TvrHandleTag* handle, uint32_t track, const uint8_t*, uint32_t size) {
    return Record(__func__, Join({Handle(handle), N(track), N(size)}));
}

DOUBLE_API int32_t TvrSetThumbnailOffset(TvrHandleTag* handle, uint32_t frame) {
    return Record(__func__, Join({Handle(handle), N(frame)}));
}

DOUBLE_API int32_t TvrNextClip(TvrHandleTag* handle, const char* path, const char* secondPath) {
    return Record(__func__, Join({Handle(handle), Text(path), Text(secondPath)}));
}

DOUBLE_API int32_t TvrClose(TvrHandleTag* handle) { return Record(__func__, Handle(handle)); }

#ifndef KIVO_TOVRIN_DOUBLE_LACKING
DOUBLE_API int32_t TvrCancel(TvrHandleTag* handle) { return Record(__func__, Handle(handle)); }
#endif

// Takes no handle, so the record holds the folder alone.
DOUBLE_API int32_t TvrSetLogDirectory(const char* folder) { return Record(__func__, Text(folder)); }
