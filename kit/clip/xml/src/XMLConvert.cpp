// Generic conversions of the clip XML: table look-ups, booleans, decimals, timecode text and the
// test whether XML 1.0 can carry a text.
#include "hollin/xml/xml_convert.h"

#include <cassert>

#include "yorrin/timecode.h"

namespace {

// Converts between the values of the clip model and their XML text, and tells whether a string may
// stand in an XML document at all. The methods keep no state; the table look-ups work on whatever
// Pair array and count the caller passes, so a shorter count hides the entries behind it. Parsers
// report bad input by returning false, while CodeToStr answers an unknown code with the table's
// last text.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Reads four exact, case-sensitive spellings, though BoolToStr writes only the two words. On false
// the value is left as it was.
bool CXMLConvert::StrToBool(const std::string& text, bool& value) {
    if (text == "true" || text == "1") {
        value = true;
        return true;
    }
    if (text == "false" || text == "0") {
        value = false;
        return true;
    }
    return false;
}

const char* CXMLConvert::BoolToStr(bool value) { return value ? "true" : "false"; }

const char* CXMLConvert::CodeToStr(const Pair* pTable, unsigned long count, unsigned long code) {
    assert(pTable != 0);
    if (count == 0) return nullptr;
    // Stops one short because the last entry is the answer both for its own code and for every
    // unknown one. With the pulldown table an unlisted code thus reads "OTHER". Callers that must
    // tell the two apart ask IsValid first.
    for (unsigned long i = 0; i + 1 < count; ++i) {
        if (pTable[i].code == code) return pTable[i].text;
    }
    return pTable[count - 1].text;
}

bool CXMLConvert::StrToCode(const Pair* pTable, unsigned long count, const std::string& text,
                            unsigned long& code) {
    assert(pTable != 0);
    for (unsigned long i = 0; i < count; ++i) {
        // The first match wins where a text occurs twice: "59.94i" in the frame-rate table would
        // give 0x8100007C, the drop-frame entry.
        if (text == pTable[i].text) {
            code = pTable[i].code;
            return true;
        }
    }
    return false;
}

bool CXMLConvert::IsValid(const Pair* pTable, unsigned long count, unsigned long code) {
    assert(pTable != 0);
    for (unsigned long i = 0; i < count; ++i) {
        if (pTable[i].code == code) return true;
    }
    return false;
}

bool CXMLConvert::TCToStr(const CTimecode& timecode, std::string& text) {
    const unsigned fields[4] = {timecode.GetHours(), timecode.GetMinutes(), timecode.GetSeconds(),
                                timecode.GetFrames()};
    const unsigned limits[4] = {23, 59, 59, 29};
    // Filling with colons sets the separators at positions 2, 5 and 8 in advance; the loop
    // overwrites just the digit pairs at 0, 3, 6 and 9. On false the text is left partly filled.
    text.assign(11, ':');
    for (int i = 0; i < 4; ++i) {
        if (fields[i] > limits[i]) return false;
        text[i * 3] = static_cast<char>('0' + fields[i] / 10);
        text[i * 3 + 1] = static_cast<char>('0' + fields[i] % 10);
    }
    return true;
}

bool CXMLConvert::StrToTC(const std::string& text, CTimecode& timecode) {
    if (text.size() != 11) return false;
    for (size_t i = 0; i < 11; ++i) {
        const bool separator = i % 3 == 2;
        if (separator ? text[i] != ':' : !IsDigit(text[i])) return false;
    }
    // Highest tens digit per field: hours, minutes, seconds, frames.
    const char maxTens[4] = {'2', '5', '5', '2'};
    unsigned char bcd[4];  // frames, seconds, minutes, hours; every flag bit 0
    for (int field = 0; field < 4; ++field) {
        const char tens = text[field * 3];
        const char units = text[field * 3 + 1];
        if (tens > maxTens[field]) return false;
        // Packs both digits into one byte, last field first: "23:59:58:29" becomes 0x29, 0x58,
        // 0x59, 0x23.
        bcd[3 - field] = static_cast<unsigned char>((tens - '0') << 4 | (units - '0'));
    }
    if (timecode.SetData(bcd) != 0) return false;
    // The tens check lets hours 24 to 29 through, and they are caught here. By then timecode has
    // already been given the digits, so its content is not to be used after a false.
    return timecode.GetHours() <= 23 && timecode.GetMinutes() <= 59 &&
           timecode.GetSeconds() <= 59 && timecode.GetFrames() < 30;
}

std::string CXMLConvert::ToStr(std::uint64_t value) { return std::to_string(value); }

// Stream extraction of an unsigned number would take a sign ("-1" wrapping round to the largest
// value) and skip blanks; the clip XML admits digits only.
bool CXMLConvert::StrToBounded(const std::string& text, std::uint64_t max, std::uint64_t& value) {
    if (text.empty()) return false;
    std::uint64_t read = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (read > (max - digit) / 10) return false;
        read = read * 10 + digit;
    }
    // Stored only after the whole text has been read, so a refused text leaves the caller's value
    // alone.
    value = read;
    return true;
}

bool CXMLConvert::IsXMLText(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            // Of the control characters below 0x20, XML 1.0 admits only tab, line feed and
            // carriage return.
            if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') return false;
            ++p;
            continue;
        }
        unsigned length;
        std::uint32_t cp, min;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, cp = lead & 0x1F, min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, cp = lead & 0x0F, min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, cp = lead & 0x07, min = 0x10000;
        } else {
            return false;  // a continuation byte, an overlong two-byte lead or beyond U+10FFFF
        }
        // Must precede the loop, which would otherwise read past the end when the text stops in
        // the middle of a sequence.
        if (static_cast<size_t>(end - p) < length) return false;
        for (unsigned i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 =
            // 0xE9.
            cp = cp << 6 | (p[i] & 0x3F);
        }
        // Refuses what the lead byte alone cannot show: E0 80 80 decodes to 0, below the 0x800 a
        // three-byte form needs, and F4 90 80 80 decodes to 0x110000.
        if (cp < min || cp > 0x10FFFF) return false;
        // Surrogates are no characters in UTF-8, and XML 1.0 also excludes FFFE and FFFF, tested
        // next.
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        if (cp == 0xFFFE || cp == 0xFFFF) return false;
        p += length;
    }
    return true;
}
