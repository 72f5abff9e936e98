// Value types of the kit's KLV layer and value coding.
#pragma once

#include <cstdint>
#include <cstring>
#include <iosfwd>

// A 16-byte SMPTE key. Equality and order ignore byte 7, the version byte of SMPTE labels, so
// keys that differ only there find each other in maps; `identical` compares all 16 bytes.
struct KLVKey {
    unsigned char bytes[16] = {};

    unsigned char& operator[](size_t i) { return bytes[i]; }
    const unsigned char& operator[](size_t i) const { return bytes[i]; }
    bool identical(const KLVKey& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
};
bool operator==(const KLVKey& a, const KLVKey& b);
bool operator!=(const KLVKey& a, const KLVKey& b);
bool operator<(const KLVKey& a, const KLVKey& b);

// The 16 bytes of the key as two upper-case hexadecimal digits each, joined by "."; the stream's
// base, case and fill are left as they were.
std::ostream& operator<<(std::ostream& out, const KLVKey& key);

// A 16-byte identifier (instance UIDs, condition identifiers), kept in coded order. A default one
// is a new UUID (util::create_uuid); `fromBytes` makes one without asking for a UUID.
struct MXFUID {
    unsigned char bytes[16];

    MXFUID();
    static MXFUID fromBytes(const unsigned char* sixteen);

    unsigned char& operator[](size_t i) { return bytes[i]; }
    const unsigned char& operator[](size_t i) const { return bytes[i]; }
    bool operator==(const MXFUID& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
    bool operator!=(const MXFUID& other) const { return !(*this == other); }
    bool operator<(const MXFUID& other) const { return std::memcmp(bytes, other.bytes, 16) < 0; }

private:
    struct no_uuid {};
    explicit MXFUID(no_uuid) : bytes() {}
};

struct MXFRational {
    int32_t numerator = 0;
    int32_t denominator = 0;
};

// Two bytes: a signed 4-bit exponent over a 12-bit unsigned mantissa.
struct Decimal16 {
    uint16_t mantissa = 0;  // low 12 bits used
    int8_t exponent = 0;    // -8 to 7
};

// IEEE 754 half precision, field by field; readers of the record expect these three plain fields
// in this order (6 bytes, the mantissa at bytes 2 and 3).
struct Binary16 {
    uint8_t sign = 0;       // any non-zero value codes as negative
    uint16_t mantissa = 0;  // low 10 bits used
    uint8_t exponent = 0;   // low 5 bits used
};
