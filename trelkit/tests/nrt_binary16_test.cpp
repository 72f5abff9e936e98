// Half-precision CDL numbers: conversion against the compiler's _Float16, texts against printf's
// "%.*e" digits, and the four number lists both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "nrt_test_support.h"
#include "trelkit/nrt/binary16.h"

namespace {

using nrt_test::Assertion;
using nrt_test::Failure;
using nrt_test::UnderBothLocales;

// Checks a half-precision converter, its text formatter and its list parsers against the
// compiler's _Float16 and printf. Bits and FromBits move between the three-field struct and the
// packed 16-bit pattern, so results can be compared as one number. Float patterns pass through
// ExpectLikeCompiler, which takes the compiler's result and replaces it where the converter
// follows another rule. Texts are checked by fixed cases, then by a sweep over the finite
// patterns, where Significant and TieMadeByCut decide whether a difference from printf is allowed.
// The list test relies on a fixed order of positions: slope 0 to 2, offset 3 to 5, power 6 to 8
// and saturation 9.
uint16_t Bits(const Binary16& b) { return uint16_t((b.sign ? 0x8000 : 0) | (b.exponent << 10) | b.mantissa); }
Binary16 FromBits(uint16_t bits) {
    Binary16 b;
    b.sign = uint8_t(bits >> 15);
    b.exponent = uint8_t((bits >> 10) & 0x1F);
    b.mantissa = uint16_t(bits & 0x3FF);
    return b;
}
float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
// The cast rounds to nearest with ties to even under the default rounding mode; memcpy then reads
// the bits without breaking aliasing rules.
uint16_t CompilerHalf(float value) {
    _Float16 h = static_cast<_Float16>(value);
    uint16_t bits;
    std::memcpy(&bits, &h, sizeof bits);
    return bits;
}

// The half-precision value of a float by the rules above, where they differ from the compiler's
// (which rounds below 2^-24 and overflows to infinity); checked against the compiler elsewhere.
void ExpectLikeCompiler(uint32_t floatBits) {
    const float x = FloatOf(floatBits);
    const float magnitude = std::fabs(x);
    // Finite magnitudes from 65536 up are refused with an assertion, so there is no result to
    // compare and the helper returns early. Infinity is let through because it has an encoding of
    // its own.
    if (!std::isnan(x) && !std::isinf(x) && magnitude >= 65536.0f) {
        EXPECT_EQ(Failure([&] { toBinary16(x); }), Assertion("valid value")) << x;
        return;
    }
    const Binary16 ours = toBinary16(x);
    const uint16_t sign = (floatBits >> 31) ? 0x8000 : 0;
    // NaN payload bits are not compared with the compiler's. What must hold is that the result
    // stays a NaN, with exponent 31 and a mantissa other than 0, and keeps its sign.
    if (std::isnan(x)) {
        EXPECT_EQ(ours.exponent, 31);
        EXPECT_NE(ours.mantissa, 0) << std::hex << floatBits;
        EXPECT_EQ(ours.sign, floatBits >> 31);
        return;
    }
    uint16_t expected = CompilerHalf(x);
    // For 0.75 * 2^-24 the compiler rounds up to mantissa 1, while the converter gives a zero that
    // keeps the sign.
    if (magnitude < std::ldexp(1.0f, -24)) expected = sign;                    // truncated to zero
    else if (!std::isinf(x) && magnitude >= 65504.0f) expected = sign | 0x7BFF;  // saturated
    // ASSERT_EQ returns from this helper alone, so a caller's loop goes on to its next pattern
    // after a mismatch.
    ASSERT_EQ(Bits(ours), expected) << std::hex << floatBits << " " << x;
}

TEST(NrtBinary16, ConversionEqualsCompilerOutsideTruncationAndSaturation) {
    // Every exponent near half precision's range, every upper fraction pattern, and low patterns
    // around the rounding points of normal and subnormal results.
    const uint32_t lows[] = {0, 1, 0xFFF, 0x1000, 0x1001, 0x1FFF, 0x3FFF, 0x4000, 0x7FFF, 0x8000, 0x8001};
    // Biased exponents 90 to 145 stand for 2^-37 to 2^18. That runs from far below the smallest
    // subnormal, 2^-24 at 103, to past the limit, since 143 is already 65536 and takes the refusal
    // branch.
    for (uint32_t sign : {0u, 1u})
        for (uint32_t biased = 90; biased <= 145; ++biased)
            for (uint32_t upper = 0; upper < 1024; ++upper)
                for (uint32_t low : lows) {
                    // A float has 23 fraction bits and a half keeps 10, so 13 are dropped. A low
                    // part of 0x1000 is exactly half a unit, with 0xFFF just below it and 0x1001
                    // just above.
                    ExpectLikeCompiler(sign << 31 | biased << 23 | upper << 13 | low);
                    // The same pattern shifted down: ties of the subnormal results.
                    ExpectLikeCompiler(sign << 31 | biased << 23 | upper << 3 | (low & 7) | 0x400000);
                }
    // The seed is fixed and the mt19937 sequence is laid down by the C++ standard, so a failing
    // pattern comes back on the next run.
    std::mt19937 random(82);
    for (int i = 0; i < 500000; ++i) ExpectLikeCompiler(random());
    for (uint32_t special : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F800001u, 0xFF800001u, 0x7FFFFFFFu, 0u,
                             0x80000000u, 0x00000001u})
        ExpectLikeCompiler(special);
}

TEST(NrtBinary16, ConversionCases) {
    struct Case {
        float value;
        uint8_t sign, exponent;
        uint16_t mantissa;
    };
    // 1 + 2^-11 is half-way between mantissas 0 and 1 and goes to 0, while 1 + 3 * 2^-11 is
    // half-way between 1 and 2 and goes to 2. In the last row 2047 * 2^-25 is 1023.5 subnormal
    // units; it rounds to 1024, which carries into exponent 1 with mantissa 0.
    const Case cases[] = {
        {1.0f, 0, 15, 0},
        {65504.0f, 0, 30, 1023},
        {65519.0f, 0, 30, 1023},
        {65535.9f, 0, 30, 1023},
        {std::numeric_limits<float>::infinity(), 0, 31, 0},
        {std::ldexp(1.0f, -24), 0, 0, 1},
        {std::ldexp(1.0f, -25), 0, 0, 0},
        {-std::ldexp(1.0f, -26), 1, 0, 0},
        {1.0f + std::ldexp(1.0f, -11), 0, 15, 0},
        {1.0f + 3 * std::ldexp(1.0f, -11), 0, 15, 2},
        {std::ldexp(2047.0f, -25), 0, 1, 0},  // subnormal 1023 rounding up to the smallest normal
    };
    for (const Case& c : cases) {
        const Binary16 b = toBinary16(c.value);
        EXPECT_EQ(b.sign, c.sign) << c.value;
        EXPECT_EQ(b.exponent, c.exponent) << c.value;
        EXPECT_EQ(b.mantissa, c.mantissa) << c.value;
    }
    EXPECT_EQ(Failure([] { toBinary16(65536.0f); }), Assertion("valid value"));
    EXPECT_EQ(Failure([] { toBinary16(-65536.0f); }), Assertion("valid value"));
    // Dropping 13 bits from this payload would leave mantissa 0, which means infinity, so 1 is
    // expected to keep it a NaN.
    const Binary16 nan = toBinary16(FloatOf(0x7F800001u));  // payload below the kept bits
    EXPECT_EQ(nan.exponent, 31);
    EXPECT_EQ(nan.mantissa, 1);
}

TEST(NrtBinary16, Texts) {
    struct Case {
        float value;
        int precision;
        const char* text;
    };
    // Precision counts significant digits, not decimals. At precision 1, 65504 becomes 7 followed
    // by filler zeros, and 0.9501953125 carries into a new leading digit and gives "1".
    const Case cases[] = {
        {1.0f, 5, "1.0000"},
        {0.5f, 5, "0.50000"},
        {0.0f, 5, "0.0000"},
        {-0.0f, 5, "-0.0000"},
        {-0.25f, 5, "-0.25000"},
        {1000.0f, 5, "1000.0"},
        {65504.0f, 5, "65504"},
        {0.1f, 5, "0.099976"},
        {0.001f, 5, "0.0010004"},
        {std::ldexp(1.0f, -24), 5, "5.9605e-8"},
        {1.0f, 6, "1.00000"},
        {65504.0f, 6, "65504.0"},
        {1.0f, 1, "1"},
        {65504.0f, 1, "70000"},
        {std::ldexp(1.0f, -24), 1, "6.e-8"},
        {65504.0f, 3, "65500"},
        {0.0f, 1, "0"},
        {0.1f, 3, "0.100"},
        {0.95019531250f, 1, "1"},
        {9.9921875f, 2, "10"},
    };
    UnderBothLocales([&] {
        for (const Case& c : cases)
            EXPECT_EQ(formatBinary16(toBinary16(c.value), c.precision), c.text) << c.value << " " << c.precision;
    });
    EXPECT_EQ(Failure([] { formatBinary16(toBinary16(1.0f), 0); }), Assertion("valid precision"));
    EXPECT_EQ(Failure([] { formatBinary16(toBinary16(1.0f), 7); }), Assertion("valid precision"));
    const Binary16 infinity = toBinary16(std::numeric_limits<float>::infinity());
    EXPECT_EQ(Failure([&] { formatBinary16(infinity, 5); }), Assertion("Binary16 is finite"));
    // Both arguments are wrong here; the expected message shows that precision is checked before
    // finiteness.
    EXPECT_EQ(Failure([&] { formatBinary16(infinity, 9); }), Assertion("valid precision"));
}

// The significant digits of a text (leading zeros, point, sign and exponent left out).
std::string Significant(const std::string& text, size_t count) {
    // "0.099976" gives "99976", and "70000" with a count of 1 gives "7". A zero gives an empty
    // string, which is why the sweep handles zeros apart.
    std::string digits;
    for (char c : text) {
        if (c == 'e') break;
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    }
    return digits.substr(0, count);
}

// True when the exact value, cut after 14 decimal places, lies exactly half-way at `precision`
// significant digits: a tie that the cut made and half-to-even then decided.
bool TieMadeByCut(double value, int precision) {
    // Finite half values are multiples of 2^-24 and so need at most 24 decimals; 40 places print
    // them exactly.
    char exact[128];
    std::snprintf(exact, sizeof exact, "%.40f", std::fabs(value));
    std::string text(exact);
    const size_t point = text.find('.');
    text = text.substr(0, point + 15);  // 14 places
    std::string digits;
    for (char c : text)
        if (c != '.' && !(digits.empty() && c == '0')) digits += c;
    if (int(digits.size()) <= precision) return false;
    const std::string rest = digits.substr(size_t(precision));
    // A value that is a true tie passes as well: 2.5 at precision 1 leaves "5" and zeros. The
    // caller therefore asks only after the texts have differed.
    return rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
}

TEST(NrtBinary16, TextDigitsEqualPrintfForEveryFiniteValue) {
    int ties = 0;
    // The counter is wider than 16 bits so that it can reach 0x10000 and end the loop.
    for (uint32_t bits = 0; bits < 0x10000; ++bits) {
        const Binary16 b = FromBits(uint16_t(bits));
        if (b.exponent == 31) continue;
        _Float16 half;
        // Two bytes of the 32-bit counter are copied, which is its low half on a little-endian
        // machine.
        std::memcpy(&half, &bits, 2);
        const double value = double(half);
        for (int precision = 1; precision <= 6; ++precision) {
            const std::string ours = formatBinary16(b, precision);
            char theirs[64];
            // "%.*e" counts digits after the point, hence precision - 1.
            std::snprintf(theirs, sizeof theirs, "%.*e", precision - 1, value);
            if (value == 0) {
                ASSERT_EQ(std::strtod(ours.c_str(), nullptr), 0.0) << ours;
                ASSERT_EQ(ours[0] == '-', b.sign != 0) << ours;
                continue;
            }
            // Equal digits alone would miss a misplaced point or a wrong exponent, so the values
            // read back must agree too.
            const bool same = Significant(ours, size_t(precision)) == Significant(theirs, size_t(precision)) &&
                              std::strtod(ours.c_str(), nullptr) == std::strtod(theirs, nullptr);
            if (!same && TieMadeByCut(value, precision)) {
                ++ties;
                continue;
            }
            ASSERT_TRUE(same) << std::hex << bits << std::dec << " precision " << precision << ": " << ours
                              << " vs " << theirs;
        }
        // Precision 5 reads back to the same number.
        std::vector<Binary16> cdl;
        // Saturation is position 9, so parsing into an empty vector has to extend it to ten
        // entries. Five digits are enough for 11 significant bits. They also keep 2^-24 from
        // vanishing: "5.9605e-8" lies just above it, whereas four digits, 5.960e-8, would lie
        // below and truncate to zero.
        parseSaturation(formatBinary16(b, 5), cdl);
        ASSERT_EQ(Bits(cdl.at(9)), Bits(b)) << formatBinary16(b, 5);
    }
    RecordProperty("ties decided by the cut", ties);
    EXPECT_LT(ties, 200);  // the cut decides only rare texts
}

TEST(NrtBinary16, Lists) {
    UnderBothLocales([] {
        std::vector<Binary16> empty;
        // Positions missing from the vector print as defaults: 1 for slope, power and saturation,
        // 0 for offset.
        EXPECT_EQ(formatSlope(empty), "1.0000 1.0000 1.0000");
        EXPECT_EQ(formatOffset(empty), "0.0000 0.0000 0.0000");
        EXPECT_EQ(formatPower(empty), "1.0000 1.0000 1.0000");
        EXPECT_EQ(formatSaturation(empty), "1.0000");
        // The fourth entry is position 3, the first offset; the other two offsets fall back to 0.
        std::vector<Binary16> four(4, toBinary16(0.5f));
        EXPECT_EQ(formatOffset(four), "0.50000 0.0000 0.0000");

        std::vector<Binary16> cdl;
        // Parsing extends the vector just as far as the positions it sets, here to 3.
        parseSlope("2 2 2", cdl);
        ASSERT_EQ(cdl.size(), 3u);
        parseSlope("1.2 0.9 1.05", cdl);
        EXPECT_EQ(Bits(cdl[0]), Bits(toBinary16(1.2f)));
        EXPECT_EQ(Bits(cdl[1]), Bits(toBinary16(0.9f)));
        EXPECT_EQ(Bits(cdl[2]), Bits(toBinary16(1.05f)));
        EXPECT_EQ(Failure([&] { parseSlope("1.2 0.9", cdl); }), Assertion("valid ASCCDLSlope"));
        // The count of numbers is right, so this fails later, in the range check of the value
        // itself.
        EXPECT_EQ(Failure([&] { parseSlope("1 1 70000", cdl); }), Assertion("valid value"));
        EXPECT_EQ(Failure([&] { parseOffset("1 x 1", cdl); }), Assertion("valid ASCCDLOffset"));
        EXPECT_EQ(Failure([&] { parsePower("", cdl); }), Assertion("valid ASCCDLPower"));
        EXPECT_EQ(Failure([&] { parseSaturation("one", cdl); }), Assertion("valid ASCCDLSaturation"));

        // A short vector is extended with defaults before a later position is set.
        std::vector<Binary16> shortVector;
        parsePower("2 3 4", shortVector);
        ASSERT_EQ(shortVector.size(), 9u);
        EXPECT_EQ(formatSlope(shortVector), "1.0000 1.0000 1.0000");
        EXPECT_EQ(formatOffset(shortVector), "0.0000 0.0000 0.0000");
        EXPECT_EQ(formatPower(shortVector), "2.0000 3.0000 4.0000");

        // Ten values written and read back into a zero vector.
        const float values[10] = {1.2f, 0.9f, 1.05f, -0.01f, 0.02f, 0.0f, 0.8f, 1.0f, 2.2f, 0.75f};
        std::vector<Binary16> written;
        for (float v : values) written.push_back(toBinary16(v));
        // Starting from zeros instead of defaults exposes a parser that leaves its positions
        // untouched.
        std::vector<Binary16> read = makeZeroASCCDL();
        ASSERT_EQ(read.size(), 10u);
        for (const Binary16& b : read) EXPECT_EQ(Bits(b), 0);
        parseSlope(formatSlope(written), read);
        parseOffset(formatOffset(written), read);
        parsePower(formatPower(written), read);
        parseSaturation(formatSaturation(written), read);
        for (size_t i = 0; i < 10; ++i) EXPECT_EQ(Bits(read[i]), Bits(written[i])) << i;
    });
}

}  // namespace
