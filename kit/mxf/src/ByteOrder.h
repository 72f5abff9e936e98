// Big-endian loads and stores: every multi-byte value of an MXF file is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vardo {

inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
// Bits 24 to 31 of v are dropped without a check, so the value must be below 0x1000000.
inline void PutU24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}
// Storing the high half first gives the big-endian order: 0x01020304 becomes the bytes 01 02 03
// 04.
inline void PutU32(uint8_t* p, uint32_t v) {
    PutU16(p, static_cast<uint16_t>(v >> 16));
    PutU16(p + 2, static_cast<uint16_t>(v));
}
inline void PutU64(uint8_t* p, uint64_t v) {
    PutU32(p, static_cast<uint32_t>(v >> 32));
    PutU32(p + 4, static_cast<uint32_t>(v));
}

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetU32(const uint8_t* p) {
    return (static_cast<uint32_t>(GetU16(p)) << 16) | GetU16(p + 2);
}
// The high half is widened to 64 bits before the shift; shifted as a 32-bit value it would be
// lost.
inline uint64_t GetU64(const uint8_t* p) {
    return (static_cast<uint64_t>(GetU32(p)) << 32) | GetU32(p + 4);
}

}  // namespace vardo
