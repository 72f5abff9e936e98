/*
 * Converts between float, half-precision Binary16 and decimal text, and reads and writes the
 * ten-value colour decision list built on it. Values 0 to 2 are slope, 3 to 5 offset, 6 to 8 power
 * and 9 saturation; the format and parse functions select their range of this one vector.
 * Positions a short vector lacks count as kCDLDefaults.
 */
#include "trelkit/nrt/binary16.h"

#include <cmath>
#include <cstring>

#include "trelkit/klv/util.h"
#include "trelkit/nrt/value_syntax.h"

namespace {

constexpr float kCDLDefaults[10] = {1, 1, 1, 0, 0, 0, 1, 1, 1, 1};

// Exponent 0 marks zero and subnormals, which have no implicit leading 1024. Exponent 15 with
// mantissa 512 gives 1536 / 1024 = 1.5. Exponent 31 is not handled, so formatBinary16 excludes it
// first.
double toDouble(const Binary16& value) {
    const unsigned exponent = value.exponent & 0x1F;
    const unsigned mantissa = value.mantissa & 0x3FF;
    double magnitude = exponent == 0 ? std::ldexp(double(mantissa), -24)
                                     : std::ldexp(double(1024 + mantissa), int(exponent) - 25);
    return value.sign ? -magnitude : magnitude;
}

int64_t power10(int n) {
    int64_t result = 1;
    while (n-- > 0) result *= 10;
    return result;
}

int decimalDigits(uint64_t w) {
    int digits = 1;
    while (w >= 10) {
        w /= 10;
        ++digits;
    }
    return digits;
}

std::string formatList(const std::vector<Binary16>& cdl, size_t first, size_t count) {
    std::string text;
    for (size_t position = first; position < first + count; ++position) {
        if (!text.empty()) text += ' ';
        text += formatBinary16(position < cdl.size() ? cdl[position] : toBinary16(kCDLDefaults[position]), 5);
    }
    return text;
}

void parseList(const std::string& text, std::vector<Binary16>& cdl, size_t first, size_t count,
               const char* condition) {
    Durnwell::istringstream_classic in(text);
    float numbers[3] = {0, 0, 0};
    for (size_t i = 0; i < count; ++i) in >> numbers[i];
    for (size_t i = 0; i < count; ++i) {
        const Binary16 value = toBinary16(numbers[i]);
        // Parsing power into an empty vector first appends the default slope and offset, so the
        // list can be filled in any order.
        const size_t position = first + i;
        while (cdl.size() < position + 1) cdl.push_back(toBinary16(kCDLDefaults[cdl.size()]));
        cdl[position] = value;
    }
    util::assertion_check(!in.fail(), condition);
}

}  // namespace

// Rounds to nearest, ties to even. For 0.1f, e is -4 and the mantissa 614 with remainder 3277,
// below the half of 4096, so the result is exponent 11, mantissa 614.
Binary16 toBinary16(float value) {
    util::assertion_check(std::isinf(value) || std::isnan(value) || std::fabs(value) < 65536.0f, "valid value");
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int e = int((bits >> 23) & 0xFF) - 127;
    const uint32_t m = bits & 0x7FFFFF;

    Binary16 result;
    result.sign = uint8_t(bits >> 31);
    if (e <= -25) return result;
    if (e > 15) {
        result.exponent = 31;
        result.mantissa = uint16_t(m >> 13);
        // Keeps a NaN from turning into infinity when its upper payload bits are zero.
        if (m != 0 && result.mantissa == 0) result.mantissa = 1;
        return result;
    }
    int s;
    uint32_t mantissa;
    // Subnormal result: the implicit leading bit becomes explicit and is shifted down with the
    // rest.
    if (e <= -15) {
        s = -e - 1;
        mantissa = (m | 0x800000u) >> s;
        result.exponent = 0;
    } else {
        s = 13;
        mantissa = m >> s;
        result.exponent = uint8_t(e + 15);
    }
    const uint32_t r = m & ((1u << s) - 1);
    const uint32_t h = 1u << (s - 1);
    if (r > h || (r == h && (mantissa & 1))) {
        if (mantissa <= 1022) {
            ++mantissa;
        } else if (result.exponent <= 29) {
            mantissa = 0;
            ++result.exponent;
        }
    }
    result.mantissa = uint16_t(mantissa);
    return result;
}

// Precision counts significant digits. The half nearest 0.1 is 0.0999755859375, which at precision
// 5 gives N = 99976 and E = -2, hence 0.099976.
std::string formatBinary16(const Binary16& value, int precision) {
    util::assertion_check(precision >= 1 && precision <= 6, "valid precision");
    util::assertion_check((value.exponent & 0x1F) != 31, "Binary16 is finite");
    // The largest finite half, 65504, scales to about 6.55e18 and still fits in int64_t.
    const int64_t scaled = int64_t(toDouble(value) * 1e14);
    const uint64_t w = uint64_t(scaled < 0 ? -scaled : scaled);
    const std::string prefix = value.sign ? "-" : "";
    if (w == 0) return prefix + (precision == 1 ? "0" : "0." + std::string(size_t(precision - 1), '0'));

    int D = decimalDigits(w) - 1;
    int64_t N;
    if (D + 1 >= precision) {
        const int64_t M = power10(D + 1 - precision);
        N = int64_t(w) / M;
        const int64_t R = int64_t(w) % M;
        if (R > M / 2 || (R == M / 2 && M > 1 && (N & 1))) ++N;
    } else {
        N = int64_t(w) * power10(precision - D - 1);
    }
    // Rounding may add a digit: 9.9921875 at precision 2 gives 100, which becomes 10 with D raised
    // by one.
    if (N == power10(precision)) {
        N = power10(precision - 1);
        ++D;
    }
    const std::string G = formatInt64(N);
    const int E = D - 14;
    if (E <= -4) return prefix + G.substr(0, 1) + "." + G.substr(1) + "e" + formatInt64(E);
    if (E < 0) return prefix + "0." + std::string(size_t(-E - 1), '0') + G;
    const int k = E + 1;
    if (k < precision) return prefix + G.substr(0, size_t(k)) + "." + G.substr(size_t(k));
    return prefix + G + std::string(size_t(k - precision), '0');
}

std::string formatSlope(const std::vector<Binary16>& cdl) { return formatList(cdl, 0, 3); }
std::string formatOffset(const std::vector<Binary16>& cdl) { return formatList(cdl, 3, 3); }
std::string formatPower(const std::vector<Binary16>& cdl) { return formatList(cdl, 6, 3); }
std::string formatSaturation(const std::vector<Binary16>& cdl) { return formatList(cdl, 9, 1); }

void parseSlope(const std::string& text, std::vector<Binary16>& cdl) {
    parseList(text, cdl, 0, 3, "valid ASCCDLSlope");
}
void parseOffset(const std::string& text, std::vector<Binary16>& cdl) {
    parseList(text, cdl, 3, 3, "valid ASCCDLOffset");
}
void parsePower(const std::string& text, std::vector<Binary16>& cdl) {
    parseList(text, cdl, 6, 3, "valid ASCCDLPower");
}
void parseSaturation(const std::string& text, std::vector<Binary16>& cdl) {
    parseList(text, cdl, 9, 1, "valid ASCCDLSaturation");
}

std::vector<Binary16> makeZeroASCCDL() { return std::vector<Binary16>(10); }
