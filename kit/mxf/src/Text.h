// UTF-8 / UTF-16 conversion shared by the text functions and the sets' fixed-width text fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vardo {

// Decodes one character of NUL-terminated UTF-8 at `p` (not at its terminator) and advances
// `p`; false for an invalid sequence (stray or missing continuation byte, overlong form,
// surrogate, value past U+10FFFF).
bool DecodeUtf8Char(const unsigned char*& p, uint32_t& codePoint);

// Results of Utf8IntoField besides the unit count.
constexpr long kTextInvalid = -1;
constexpr long kTextTooLong = -2;

// Zero-fills `field` (capacity code units), then converts `text` into it. A text that needs more
// units is cut after the last whole character when `truncate` is set, else the field stays
// zero and the result is kTextTooLong; invalid UTF-8 leaves it zero and gives kTextInvalid.
// Otherwise the number of units written.
long Utf8IntoField(const std::string& text, uint16_t* field, size_t capacity, bool truncate);

}  // namespace vardo
