// UTF-8 from wide text, as the file device forms paths.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace util {
namespace utf8 {

class exception : public std::exception {};

// A value that is no Unicode scalar value (a surrogate, or above 0x10FFFF).
class invalid_code_point : public exception {
public:
    explicit invalid_code_point(uint32_t codePoint) : m_CodePoint(codePoint) {}
    const char* what() const noexcept override { return "Invalid code point"; }
    uint32_t code_point() const { return m_CodePoint; }

private:
    uint32_t m_CodePoint;
};

// Each wide character taken as a code point and appended as UTF-8 (one to four bytes).
std::string from_wide(const std::wstring& text);

}  // namespace utf8
}  // namespace util
