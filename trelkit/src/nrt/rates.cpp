/*
 * Converts edit rates, port codes, audio codecs, frame rates and packed timecode words to and from
 * their text forms. A fixed table of ten rates sits at the centre: Row searches it by value, and
 * the rounding, doubling and text lookups read the row it finds. The timecode functions first
 * reduce a rate to a base, then let a TimecodeCalculator turn a frame count into clock fields or
 * back. Input that matches no entry or breaks a range is refused with the caller's condition text,
 * not replaced by a default.
 */
#include "trelkit/nrt/rates.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <memory>

#include "trelkit/api/timecode.h"
#include "read_number.h"
#include "trelkit/klv/util.h"
#include "trelkit/nrt/value_syntax.h"

// A null interlaced text means the rate has no interlaced spelling. The high flag makes
// timecodeBaseOf halve the rate, and a rounded rate of 0/0 marks rows that checkedRoundedFrameRate
// must refuse.
const StandardEditRate standardEditRates[10] = {
    {{24000, 1001}, "23.98p", nullptr, false, {24, 1}, 24},  {{24, 1}, "24p", nullptr, false, {24, 1}, 24},
    {{25, 1}, "25p", "50i", false, {25, 1}, 25},             {{30000, 1001}, "29.97p", "59.94i", false, {30, 1}, 30},
    {{30, 1}, "30p", "60i", false, {30, 1}, 30},             {{48000, 1001}, "47.95p", nullptr, true, {0, 0}, 24},
    {{48, 1}, "48p", nullptr, true, {0, 0}, 24},             {{50, 1}, "50p", nullptr, true, {50, 1}, 25},
    {{60000, 1001}, "59.94p", nullptr, true, {60, 1}, 30},   {{60, 1}, "60p", nullptr, true, {60, 1}, 30}};
const MXFRational kNoAudioSamplingRate{0, 1};
const MXFRational kUnsetRatio{0, 0};

using nrt_detail::ReadNumber;

namespace {

// The position in the list is the numeric code, so reordering the names would change the meaning
// of stored values.
const char* const kVideoPorts[] = {"ANALOG-COMPONENT",  "ANALOG-COMPOSITE", "DIGITAL-COMPONENT", "DIGITAL-COMPOSITE",
                                   "DIRECT",            "Z-PORT",           "MXF",               "SDTI",
                                   "SDTI-CP",           "OTHERS"};
const char* const kAudioPorts[] = {"ANALOG", "AES-EBU", "DIRECT",  "Z-PORT",      "MXF",
                                   "SDI",    "SDTI",    "SDTI-CP", "DIGITAL-ZNR", "OTHERS"};

// The comparison is by value, so 50/2 finds the 25/1 row. The result points into the static table
// and is null when the rate is not listed.
const StandardEditRate* Row(const MXFRational& rate) {
    for (const StandardEditRate& row : standardEditRates)
        if (equalRationals(row.rate, rate)) return &row;
    return nullptr;
}

std::string FormatPort(const char* const (&names)[10], int32_t code, const char* condition) {
    util::assertion_check(code >= 0 && code <= 9, condition);
    return names[code];
}

int32_t ParsePort(const char* const (&names)[10], const std::string& text, const char* condition) {
    for (int32_t code = 0; code < 10; ++code)
        if (text == names[code]) return code;
    throw util::assertion_failure(condition);
}

// Packs two decimal digits into one byte: 29 becomes 2 << 4 | 9, which is 0x29.
unsigned char Bcd(unsigned value) { return static_cast<unsigned char>((value / 10) << 4 | value % 10); }

// NaN fails both comparisons and so counts as not fitting.
bool FitsInt32(double value) { return value >= -2147483648.0 && value <= 2147483647.0; }

}  // namespace

bool equalRationals(const MXFRational& a, const MXFRational& b) {
    // A zero denominator equals only another zero denominator, whatever the numerators are, so
    // cross multiplication never sees one.
    if (a.denominator == 0 || b.denominator == 0) return a.denominator == 0 && b.denominator == 0;
    // Widening to 64 bits before multiplying keeps the products of 32-bit terms from overflowing.
    return int64_t(a.numerator) * b.denominator == int64_t(b.numerator) * a.denominator;
}

// A rate outside the table gives false, just as a listed low rate does.
bool lookupEditRate(const MXFRational& editRate) {
    const StandardEditRate* row = Row(editRate);
    return row && row->high;
}

MXFRational checkedRoundedFrameRate(const MXFRational& editRate) {
    const StandardEditRate* row = Row(editRate);
    // Fails for unlisted rates and also for 47.95p and 48p, whose rounded entry is 0/0.
    util::assertion_check(row && row->rounded.denominator != 0, "valid edit rate");
    return row->rounded;
}

// The result is a code for the base, not a rate. The timecode word functions compare it with 1 to
// recognise base 25.
uint8_t checkRoundedTimecodeBase(uint8_t base) {
    switch (base) {
        case 30: return 0;
        case 25: return 1;
        case 24: return 2;
    }
    throw util::assertion_failure("valid rounded timecode base");
}

uint8_t timecodeBaseOf(const MXFRational& editRate) {
    util::assertion_check(editRate.denominator != 0, "non-zero edit rate denominator");
    // Adding a half before the cut rounds to nearest: 30000/1001 is about 29.97, becomes 30.47 and
    // gives 30.
    const int64_t whole = static_cast<int64_t>(double(editRate.numerator) / editRate.denominator + 0.5);
    uint16_t base = static_cast<uint16_t>(whole);
    // Listed high rates count timecode at half speed, so 60000/1001 rounds to 60 and ends as 30.
    // An unlisted 120/1 stays 120.
    if (lookupEditRate(editRate)) base >>= 1;
    return static_cast<uint8_t>(base);
}

std::string formatVideoPort(int32_t code) { return FormatPort(kVideoPorts, code, "valid VideoPort"); }
std::string formatAudioPort(int32_t code) { return FormatPort(kAudioPorts, code, "valid AudioPort"); }
int32_t parseVideoPort(const std::string& text) { return ParsePort(kVideoPorts, text, "valid VideoPort"); }
int32_t parseAudioPort(const std::string& text) { return ParsePort(kAudioPorts, text, "valid AudioPort"); }

std::string formatAudioCodec(uint32_t quantizationBits, const AES3ChannelStatusData& channelStatus) {
    util::assertion_check(quantizationBits == 16 || quantizationBits == 24, "valid audioCodec");
    // Bit 0x02 of the first channel status byte adds the prefix, so 24 bits with that bit set give
    // "NonLPCM24".
    return std::string(channelStatus.bytes[0] & 0x02 ? "Non" : "") + (quantizationBits == 24 ? "LPCM24" : "LPCM16");
}

// Only the last two characters decide, so "LPCM24" and "NonLPCM24" both give 24 and the prefix is
// not reported to the caller.
uint32_t parseAudioCodec(const std::string& text) {
    const std::string ending = text.size() >= 2 ? text.substr(text.size() - 2) : std::string();
    if (ending == "16") return 16;
    if (ending == "24") return 24;
    throw util::assertion_failure("valid audioCodec");
}

std::string formatAudioSamplingRate(const MXFRational& rate) {
    // An unset rate such as kNoAudioSamplingRate is written as empty text.
    if (rate.denominator == 0 || rate.numerator == 0) return std::string();
    util::assertion_check(int64_t(rate.numerator) % rate.denominator == 0, "integer audio sampling rate");
    return formatInt64(int64_t(rate.numerator) / rate.denominator);
}

std::string formatFrameRate(const MXFRational& rate, bool progressive) {
    if (rate.denominator == 0) return "variable";
    // Interlaced material is named by fields, two per frame, so 30000/1001 becomes about 59.94.
    const double x = double(rate.numerator) * (progressive ? 1 : 2) / rate.denominator;
    Durnwell::ostringstream_classic out;
    // Precision counts significant digits here, so its steps leave two decimals at 1 and above:
    // 23.976 prints as "23.98". Trailing zeros are not printed, so 25 stays "25".
    out << std::setprecision(x < 1 ? 2 : x < 10 ? 3 : x < 100 ? 4 : 5) << x << (progressive ? 'p' : 'i');
    return out.str();
}

// Both spellings lead to the frame rate: "50i" gives 25/1 while "50p" gives 50/1. The scan type
// has to be asked for separately through parseFpsScan.
MXFRational parseFormatFps(const std::string& text) {
    for (const StandardEditRate& row : standardEditRates)
        if (text == row.progressiveText || (row.interlacedText && text == row.interlacedText)) return row.rate;
    throw util::assertion_failure("valid formatFps");
}

bool parseFpsScan(const std::string& text) {
    if (!text.empty() && text.back() == 'p') return true;
    if (!text.empty() && text.back() == 'i') return false;
    throw util::assertion_failure("valid formatFps");
}

MXFRational parseCaptureFps(const std::string& text) {
    // Counterpart of formatFrameRate, which writes "variable" for a zero denominator.
    if (text == "variable") return kUnsetRatio;
    const bool progressive = parseFpsScan(text);
    Durnwell::istringstream_classic in(text.substr(0, text.size() - 1));
    float x = 0;
    in >> x;
    util::assertion_check(!in.fail() && !in.bad(), "valid captureFps");
    // Beyond 32 bits the integer conversions below would be undefined.
    const float scaled = x * 100.0f;
    // The added half rounds to whole hundredths when the value is cut to an integer below.
    const double hundredthsValue = double(scaled) + 0.5;
    const double ceiling = std::ceil(double(x));
    util::assertion_check(std::isfinite(x) && std::isfinite(scaled) && FitsInt32(hundredthsValue) &&
                              FitsInt32(ceiling * 1000),
                          "valid captureFps");
    const int32_t hundredths = static_cast<int32_t>(hundredthsValue);
    // Interlaced text counts fields, so dividing by 200 instead of 100 also halves to frames: 50i
    // is 5000 / 200 = 25/1.
    const int32_t d = progressive ? 100 : 200;
    if (hundredths % d == 0) return MXFRational{hundredths / d, 1};
    // Recognises rates just below a whole number: for 23.98p, 24 / 1.001 is about 23.976, within
    // 0.005, giving 24000/1001. 59.94i gives 60 * 500 = 30000/1001. Without the lower limit, 3i
    // would match 2.997. Others stay in hundredths, unreduced: 12.5p is 1250/100.
    if (x > 10 && std::fabs(ceiling / double(1.001f) - x) < double(0.005f))
        return MXFRational{static_cast<int32_t>(ceiling * (progressive ? 1000 : 500)), 1001};
    return MXFRational{hundredths, d};
}

std::string formatTcFps(const MXFRational& editRate) { return formatUnsigned(timecodeBaseOf(editRate)); }

std::string formatLtcValue(const MXFRational& editRate, bool dropFrame, uint32_t frameCount) {
    const uint8_t base = timecodeBaseOf(editRate);
    const std::unique_ptr<TimecodeCalculator> calculator(
        createTimecodeCalculator(base, dropFrame, lookupEditRate(editRate)));
    const int32_t n = calculator->normalize(static_cast<int32_t>(frameCount));
    uint8_t hours, minutes, seconds, frames, subFrame = 0;
    calculator->split(static_cast<uint32_t>(n), hours, minutes, seconds, frames, &subFrame);
    // Keeps the tens digits within the bits that parseLtcValue masks out, clear of the drop-frame
    // and field flags.
    util::assertion_check(hours < 30 && minutes < 80 && seconds < 80 && frames < 40, "valid tens");
    // Bytes run from frames to hours, so 01:02:03:04 without flags is written as 04030201.
    unsigned char word[4] = {static_cast<unsigned char>(Bcd(frames) | (dropFrame ? 0x40 : 0)), Bcd(seconds),
                             Bcd(minutes), Bcd(hours)};
    util::assertion_check(editRate.denominator != 0, "non-zero edit rate denominator");
    const unsigned char field = subFrame ? 0x80 : 0;
    // Base 25 carries the field flag in the top bit of the hours byte, the other bases in that of
    // the seconds byte.
    if (checkRoundedTimecodeBase(base) == 1)
        word[3] |= field;
    else
        word[1] |= field;
    return formatHexBytes(word, 4);
}

uint32_t parseLtcValue(uint8_t roundedTimecodeBase, bool halfStep, const std::string& text, bool& dropFrame) {
    const uint32_t value = parseHexUInt32(text);
    const unsigned char word[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                   static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    // The drop flag is taken from the word first because the calculator is built with it.
    const bool drop = word[0] & 0x40;
    const std::unique_ptr<TimecodeCalculator> calculator(
        createTimecodeCalculator(roundedTimecodeBase, drop, halfStep));
    // Units digits above 9 are refused. The tens are masked further down instead, since flags
    // share their half of the byte.
    for (int i : {3, 2, 1, 0}) util::assertion_check((word[i] & 0x0F) <= 9, "valid decimal units");
    const int fieldByte = checkRoundedTimecodeBase(roundedTimecodeBase) == 1 ? 3 : 1;
    const uint8_t field = word[fieldByte] >> 7;
    const uint32_t count = calculator->compose(
        static_cast<uint8_t>((word[3] >> 4 & 0x03) * 10 + (word[3] & 0x0F)),
        static_cast<uint8_t>((word[2] >> 4 & 0x07) * 10 + (word[2] & 0x0F)),
        static_cast<uint8_t>((word[1] >> 4 & 0x07) * 10 + (word[1] & 0x0F)),
        static_cast<uint8_t>((word[0] >> 4 & 0x03) * 10 + (word[0] & 0x0F)), field);
    // Written last, so a refused text leaves the caller's flag untouched.
    dropFrame = drop;
    return count;
}

std::string formatAspectRatio(const MXFRational& ratio) {
    return ratio.denominator == 0 ? std::string() : formatRational(ratio, ':');
}

MXFRational parseRatio(const std::string& text, char separator) {
    // Without a separator the whole text serves as both numerator and denominator.
    const size_t at = text.find(separator);
    const std::string numerator = at == std::string::npos ? text : text.substr(0, at);
    const std::string denominator = at == std::string::npos ? text : text.substr(at + 1);
    return MXFRational{static_cast<int32_t>(parseUInt32(numerator)), static_cast<int32_t>(parseUInt32(denominator))};
}

uint32_t parseUInt32(const std::string& text) { return ReadNumber<uint32_t>(text, "valid UInt32", false); }
uint32_t parseHexUInt32(const std::string& text) { return ReadNumber<uint32_t>(text, "valid UInt32 (hex)", true); }
