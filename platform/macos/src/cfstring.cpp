/*
 * Measures the UTF-8 text held by a string reference and exports it as UTF-8, ASCII, UTF-16 or
 * UTF-32. Wide output goes through Decode into code points and, for UTF-16, on through ToUTF16
 * into code units; UTF-8 and ASCII output is copied straight from the stored bytes. Copy then
 * checks the room and adds the terminator. Exceptions, such as a failed allocation, stop at the
 * two entry points and turn into 0 or false.
 */
#include "macos/cfstring.h"

#include <cstring>
#include <string>

namespace {

// Code points of UTF-8 text; malformed sequences become U+FFFD.
std::u32string Decode(const char* text, size_t bytes) {
    std::u32string out;
    size_t i = 0;
    while (i < bytes) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        size_t extra = 0;
        char32_t c = lead;
        // The smallest code point that needs this many bytes. A result below it is an overlong
        // form, such as C0 80 for 0, and is replaced.
        char32_t minimum = 0;
        if (lead >= 0x80) {
            if ((lead & 0xE0) == 0xC0) {
                extra = 1, c = lead & 0x1F, minimum = 0x80;
            } else if ((lead & 0xF0) == 0xE0) {
                extra = 2, c = lead & 0x0F, minimum = 0x800;
            } else if ((lead & 0xF8) == 0xF0) {
                extra = 3, c = lead & 0x07, minimum = 0x10000;
            } else {
                // A stray continuation byte or a lead of F8 and above costs one byte and gives one
                // replacement.
                out.push_back(0xFFFD);
                ++i;
                continue;
            }
        }
        size_t used = 1;
        for (; used <= extra; ++used) {
            if (i + used >= bytes || (static_cast<uint8_t>(text[i + used]) & 0xC0) != 0x80) {
                break;
            }
            c = (c << 6) | (static_cast<uint8_t>(text[i + used]) & 0x3F);
        }
        // A sequence cut short gives one U+FFFD for the bytes read so far. The byte that broke it
        // is read again as a new lead, so E2 82 41 becomes U+FFFD and then "A".
        if (used <= extra) {
            out.push_back(0xFFFD);
            i += used;
            continue;
        }
        const bool bad = c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
        out.push_back(bad ? 0xFFFD : c);
        i += extra + 1;
    }
    return out;
}

std::u16string ToUTF16(const std::u32string& text) {
    std::u16string out;
    for (char32_t c : text) {
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // For U+1D11E the remainder is 0xD11E: its upper bits, 0x34, give D834 and its low ten
            // bits, 0x11E, give DD1E.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

template <class Unit>
Boolean Copy(const Unit* units, size_t count, char* buffer, CFIndex bufferSize) {
    // The terminator is one whole unit, so four UTF-16 units need 10 bytes. On refusal the buffer
    // is left untouched.
    const size_t needed = (count + 1) * sizeof(Unit);
    if (bufferSize < 0 || size_t(bufferSize) < needed) {
        return false;
    }
    std::memcpy(buffer, units, count * sizeof(Unit));
    std::memset(buffer + count * sizeof(Unit), 0, sizeof(Unit));
    return true;
}

}  // namespace

CFIndex CFStringGetLength(CFStringRef string) {
    if (string == nullptr || string->utf8 == nullptr) {
        return 0;
    }
    try {
        return static_cast<CFIndex>(ToUTF16(Decode(string->utf8, string->bytes)).size());
    } catch (...) {
        return 0;
    }
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    if (string == nullptr || string->utf8 == nullptr || buffer == nullptr) {
        return false;
    }
    try {
        switch (encoding) {
            case kCFStringEncodingUTF8:
                return Copy(string->utf8, string->bytes, buffer, bufferSize);
            case kCFStringEncodingASCII:
                // One non-ASCII byte refuses the whole string before anything is written; no
                // substitute characters are used.
                for (size_t i = 0; i < string->bytes; ++i) {
                    if (static_cast<uint8_t>(string->utf8[i]) >= 0x80) {
                        return false;
                    }
                }
                return Copy(string->utf8, string->bytes, buffer, bufferSize);
            case kCFStringEncodingUnicode: {
                const std::u16string text = ToUTF16(Decode(string->utf8, string->bytes));
                return Copy(text.data(), text.size(), buffer, bufferSize);
            }
            case kCFStringEncodingUTF32: {
                const std::u32string text = Decode(string->utf8, string->bytes);
                return Copy(text.data(), text.size(), buffer, bufferSize);
            }
            default:
                return false;
        }
    } catch (...) {
        return false;
    }
}
