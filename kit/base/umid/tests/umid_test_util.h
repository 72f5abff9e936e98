// Helpers shared by the UMID tests.
#pragma once

#include <cstddef>
#include <string>

namespace umid_test {

// Upper-case hexadecimal text of `count` bytes.
inline std::string Hex(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace umid_test
