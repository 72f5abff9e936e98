// UTF-8 from wide text (RFC 3629 byte forms).
#include "trelkit/api/utf8.h"

namespace util {
namespace utf8 {

// Takes each wchar_t as one whole code point. Surrogate halves are refused, not paired, and a
// single bad value makes the whole conversion throw.
std::string from_wide(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t character : text) {
        // A negative wchar_t becomes a huge unsigned value here and so fails the upper limit.
        const uint32_t c = static_cast<uint32_t>(character);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) throw invalid_code_point(c);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c <= 0xFFFF) {
            // For example 0x20AC splits into 2, 2 and 0x2C, giving the bytes E2 82 AC.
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

}  // namespace utf8
}  // namespace util
