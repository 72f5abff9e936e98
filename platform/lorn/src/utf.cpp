/*
 * Converts text between UTF-8, UTF-16 and UTF-32, with a sequence of code points as the common
 * form: the From functions decode into it and the To functions encode from it. Malformed input
 * never stops a conversion; kReplacement takes its place and reading goes on. Checked applies the
 * same rule on both sides, so surrogates and values above 0x10FFFF are neither decoded nor
 * encoded. The functions share no state and can be called in any order.
 */
#include "utf.h"

namespace lorn::utf {

namespace {

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

char32_t Checked(char32_t c) { return (c > 0x10FFFF || IsSurrogate(c)) ? kReplacement : c; }

}  // namespace

std::u32string FromUTF8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        size_t extra;
        char32_t c;
        // The smallest value that needs this sequence length. It exposes overlong forms: C0 80
        // decodes to 0, below 0x80, and is replaced.
        char32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // Counts the lead byte too, so on failure it is the number of bytes to skip, at least one.
        // For E2 82 41 it stops at 2: one replacement goes out and 41 is then read as its own
        // character.
        size_t used = 1;
        bool ok = true;
        for (; used <= extra; ++used) {
            if (i + used >= text.size()) {
                ok = false;
                break;
            }
            const uint8_t next = static_cast<uint8_t>(text[i + used]);
            if ((next & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (!ok) {
            out.push_back(kReplacement);
            i += used;  // resynchronise at the byte that broke the sequence
            continue;
        }
        // A complete but invalid sequence is consumed whole and gives one replacement, as ED A0 80
        // does, which decodes to the surrogate 0xD800.
        out.push_back(c < minimum ? kReplacement : Checked(c));
        i += extra + 1;
    }
    return out;
}

std::u32string FromUTF16(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            out.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            // An unpaired surrogate consumes only itself, so the unit after it is still examined
            // in its own right.
            out.push_back(IsSurrogate(unit) ? kReplacement : char32_t(unit));
        }
    }
    return out;
}

std::u32string FromUTF32(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        out.push_back(Checked(c));
    }
    return out;
}

std::string ToUTF8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t raw : text) {
        const char32_t c = Checked(raw);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string ToUTF16(std::u32string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char32_t raw : text) {
        const char32_t c = Checked(raw);
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // Checked caps c at 0x10FFFF, so the difference fits in twenty bits and the high half
            // cannot pass 0xDBFF.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

}  // namespace lorn::utf
