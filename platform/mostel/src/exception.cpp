/*
 * Builds exceptions whose text is composed ahead of time: the constructors and CalledBy() end in
 * compose(), which rebuilds the full string from the throw position, the code or message, and the
 * recorded callers. Callers are kept in the order they were added, so the text reads outwards from
 * the throw point. what() hands out a pointer into that stored string without allocating.
 */
#include "mostel/exception.h"

#include <cstdio>

namespace kivo_middle_common {

namespace {

const char* OrEmpty(const char* text) { return text ? text : ""; }

ExceptionPosition MakePosition(const char* category, const char* function, const char* file,
                               int line) {
    ExceptionPosition p;
    p.category = OrEmpty(category);
    p.function = OrEmpty(function);
    p.file = OrEmpty(file);
    p.line = line;
    return p;
}

void AppendPosition(std::string& out, const ExceptionPosition& p) {
    if (!p.category.empty()) out += p.category + "::";
    out += p.function + " (" + p.file + ":" + std::to_string(p.line) + ")";
}

}  // namespace

Exception::Exception(const char* category, const char* function, const char* file, int line,
                     const char* message, ErrorType type)
    : mx_position(MakePosition(category, function, file, line)),
      mx_message(OrEmpty(message)),
      mx_type(type) {
    compose();
}

Exception::Exception(const char* category, const char* function, const char* file, int line,
                     long code)
    : mx_position(MakePosition(category, function, file, line)), mx_hasCode(true), mx_code(code) {
    compose();
}

Exception::~Exception() = default;

Exception& Exception::CalledBy(const char* category, const char* function, const char* file,
                               int line) {
    // Rebuilding the text replaces the stored string, so a pointer obtained earlier from what()
    // must not be used after this call.
    mx_callers.push_back(MakePosition(category, function, file, line));
    compose();
    return *this;
}

const char* Exception::what() const noexcept { return mx_what.c_str(); }

void Exception::compose() {
    std::string text;
    AppendPosition(text, mx_position);
    if (mx_hasCode) {
        char code[32];
        // The mask keeps the low 32 bits, so a negative code prints eight digits even where long
        // is 64 bits wide: -1 gives 0xFFFFFFFF, and 11 gives 0x0000000B.
        std::snprintf(code, sizeof code, "code 0x%08lX",
                      static_cast<unsigned long>(mx_code) & 0xFFFFFFFFUL);
        text += ": ";
        text += code;
    } else {
        text += ": " + mx_message;
    }
    for (const ExceptionPosition& caller : mx_callers) {
        text += " <- ";
        AppendPosition(text, caller);
    }
    // The text is built in a local and swapped in last, so a failed allocation leaves the previous
    // string intact.
    mx_what.swap(text);
}

ThreadException::ThreadException(const char* category, const char* function, const char* file,
                                 int line, int error)
    : Exception(category, function, file, line, static_cast<long>(error)) {}

}  // namespace kivo_middle_common
