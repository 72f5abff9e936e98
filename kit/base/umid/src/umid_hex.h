// Hexadecimal digits of the UMID text forms, shared by the basic and extended parts.
#pragma once

namespace nollan_detail {

// The value of one hexadecimal digit of either case, or -1.
inline int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace nollan_detail
