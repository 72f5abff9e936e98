// Text conversions between UTF-8, UTF-16 and UTF-32. Malformed input never fails: every bad
// sequence becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorn::utf {

inline constexpr char32_t kReplacement = 0xFFFD;

std::u32string FromUTF8(std::string_view text);
std::u32string FromUTF16(std::u16string_view text);
// Values past U+10FFFF and surrogate values become U+FFFD.
std::u32string FromUTF32(std::u32string_view text);

std::string ToUTF8(std::u32string_view text);
std::u16string ToUTF16(std::u32string_view text);

// Length of a NUL-terminated buffer of code units.
template <class Unit>
size_t Length(const Unit* text) {
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

}  // namespace lorn::utf
