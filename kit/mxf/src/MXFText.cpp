// UTF-8 <-> UTF-16 conversion. Only well-formed text passes: the MXF strings written from it must
// decode back to the same characters everywhere.
#include <cstring>

#include "Text.h"
#include "vardo/mxf_utility.h"

namespace vardo {

namespace {

constexpr unsigned int kError = 0xFFFFFFFF;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Units of one code point: 1, or 2 for a surrogate pair.
size_t EncodeUtf16(uint32_t codePoint, uint16_t* out) {
    if (codePoint < 0x10000) {
        if (out) out[0] = static_cast<uint16_t>(codePoint);
        return 1;
    }
    const uint32_t v = codePoint - 0x10000;
    if (out) {
        out[0] = static_cast<uint16_t>(0xD800 | (v >> 10));
        out[1] = static_cast<uint16_t>(0xDC00 | (v & 0x3FF));
    }
    return 2;
}

}  // namespace

bool DecodeUtf8Char(const unsigned char*& p, uint32_t& codePoint) {
    const unsigned char lead = p[0];
    size_t extra;
    uint32_t value;
    uint32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        ++p;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;  // stray continuation byte, overlong two-byte lead, or past U+10FFFF
    }
    // A terminator is not a continuation byte, so this never reads past the end of the text.
    for (size_t i = 1; i <= extra; ++i) {
        if (!IsContinuation(p[i])) return false;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    codePoint = value;
    p += 1 + extra;
    return true;
}

long Utf8IntoField(const std::string& text, uint16_t* field, size_t capacity, bool truncate) {
    std::memset(field, 0, capacity * sizeof(uint16_t));
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    // Validate the whole text first, so an invalid tail never leaves a half-written field.
    size_t needed = 0;
    for (const unsigned char* q = p; *q;) {
        uint32_t codePoint;
        if (!DecodeUtf8Char(q, codePoint)) return kTextInvalid;
        needed += EncodeUtf16(codePoint, nullptr);
    }
    if (needed > capacity && !truncate) return kTextTooLong;
    size_t written = 0;
    while (*p) {
        uint32_t codePoint;
        DecodeUtf8Char(p, codePoint);
        const size_t units = EncodeUtf16(codePoint, nullptr);
        if (written + units > capacity) break;
        written += EncodeUtf16(codePoint, field + written);
    }
    return static_cast<long>(written);
}

}  // namespace vardo

unsigned int UTF8ToUTF16(const char* text, unsigned short* out) {
    if (!text) return vardo::kError;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t units = 0;
    while (*p) {
        uint32_t codePoint;
        if (!vardo::DecodeUtf8Char(p, codePoint)) return vardo::kError;
        units += vardo::EncodeUtf16(codePoint, out ? out + units : nullptr);
    }
    return static_cast<unsigned int>(units * 2);
}

unsigned int UTF16ToUTF8(const unsigned short* text, char* out) {
    if (!text) return vardo::kError;
    size_t bytes = 0;
    auto put = [&](unsigned int byte) {
        if (out) out[bytes] = static_cast<char>(byte);
        ++bytes;
    };
    for (const unsigned short* p = text; *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xDC00 && c <= 0xDFFF) return vardo::kError;  // low surrogate without a high one
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (p[1] < 0xDC00 || p[1] > 0xDFFF) return vardo::kError;  // unpaired, or at the end
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return static_cast<unsigned int>(bytes);
}
