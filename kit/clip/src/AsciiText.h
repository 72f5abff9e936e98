// Byte tests of the clip and file names, in the C locale whatever the process locale is: names
// on a card are ASCII, and a byte above 0x7E is never a letter, a digit or graphic.
#pragma once

#include <strings.h>

#include <string>

namespace kivo_middle_clip_manager {

inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool isAsciiAlnum(char c) { return isAsciiDigit(c) || isAsciiUpper(c) || isAsciiLower(c); }
// Printable and not a space.
inline bool isGraphic(char c) { return c > ' ' && c < 0x7F; }
inline char toUpper(char c) { return isAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool endsWithNoCase(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           strcasecmp(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}

}  // namespace kivo_middle_clip_manager
