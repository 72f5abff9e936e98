/*
 * Converts numbers, flags, names, labels, UMIDs and timestamps between text and their stored
 * values. The stream readers report bad input through failbit and assign their target only after a
 * complete read; the string parsers wrap them and turn a failed stream into a refused condition.
 * Timestamps with an offset are moved to UTC on reading, and zoneDesignator, zoneClockTime and
 * formatDateTime together bring back the local text. Streams created here use the classic locale,
 * so the global locale cannot alter digits or decimal points.
 */
#include "trelkit/nrt/value_syntax.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <iomanip>
#include <locale>

#include "read_number.h"
#include "trelkit/klv/util.h"
#include "trelkit/nrt/label_names.h"

namespace Durnwell {

istringstream_classic::istringstream_classic(const std::string& text) : std::istringstream(text, std::ios::in) {
    // A new stream starts with the global locale, which might group digits or use a decimal comma.
    imbue(std::locale::classic());
}
istringstream_classic::~istringstream_classic() = default;

ostringstream_classic::ostringstream_classic() : std::ostringstream(std::ios::out) {
    imbue(std::locale::classic());
}
ostringstream_classic::~ostringstream_classic() = default;

}  // namespace Durnwell

using nrt_detail::ReadNumber;

namespace {

// Restores what the stream operations change, whatever way they leave.
class StreamSettings {
public:
    explicit StreamSettings(std::ios& stream)
        : m_Stream(stream), m_Flags(stream.flags()), m_Fill(stream.fill()), m_Precision(stream.precision()),
          m_Locale(stream.getloc()) {}
    ~StreamSettings() {
        m_Stream.imbue(m_Locale);
        m_Stream.flags(m_Flags);
        m_Stream.fill(m_Fill);
        m_Stream.precision(m_Precision);
    }

private:
    // Held by reference, so the stream must outlive this object.
    std::ios& m_Stream;
    std::ios::fmtflags m_Flags;
    char m_Fill;
    std::streamsize m_Precision;
    std::locale m_Locale;
};

// One hexadecimal byte; a number of 256 or more fails the stream.
bool ReadHexByte(std::istream& in, unsigned char& byte) {
    // Extracting into an unsigned char would take one character instead of a number, hence the
    // wider variable.
    unsigned value = 0;
    in >> value;
    if (in.fail() || in.bad()) return false;
    if (value > 0xFF) {
        in.setstate(std::ios::failbit);
        return false;
    }
    byte = static_cast<unsigned char>(value);
    return true;
}

bool ReadDot(std::istream& in) {
    char c = 0;
    // An unformatted get skips no whitespace, so the dot must follow the byte directly.
    if (!in.get(c)) return false;
    if (c != '.') {
        in.setstate(std::ios::failbit);
        return false;
    }
    return true;
}

// Pairs of characters from the start joined by "."; an odd last character is dropped.
std::string Dotted(const std::string& text) {
    std::string out;
    // Testing i + 1 instead of subtracting from the size also covers empty text. "060E2B" becomes
    // "06.0E.2B".
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        if (i) out += '.';
        out.append(text, i, 2);
    }
    return out;
}

[[noreturn]] void Refuse(const char* condition) { throw util::assertion_failure(condition); }

// The index is the code. "none" stands last so that leaving it out only takes a shorter count.
const char* const kTargetMaterialStatus[] = {"OK", "NG", "KEEP", "none"};

struct GammaName {
    uint8_t code;
    const char* name;
};
// The codes have a gap before 255, so the rows are searched, not indexed.
const GammaName kGammaForCDL[] = {{0, "ContentVideo"}, {1, "SceneLinear"}, {2, "Tarnic"},    {3, "Cine-Log"},
                                  {4, "Tarnic2"},      {5, "R709Video"},   {6, "ACESProxy"}, {255, "Undefined"}};

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1 to 12 because it indexes the array; both callers test it earlier in
// the same condition.
int DaysInMonth(int64_t year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Rounds towards minus infinity where plain division rounds towards zero: -30 / 60 gives -1, which
// leaves a remainder of 30 after the carry.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 in the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as the end of the previous year, so a leap day is the last day of
    // its year and shifts no later month.
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // Days since 1 March. The 153 / 5 step reproduces the 31 and 30 day pattern: 1 April gives
    // (153 + 2) / 5 = 31.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 moves day zero to 1970-01-01. That date
    // gives 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing, so the last day of a leap cycle stays in its year:
    // 146096 gives 145999 / 365 = 399, not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Months counted from March return to calendar numbers: 0 to 9 are March to December, 10 and
    // 11 are January and February, which get their year back below.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

// Brings minutes and hours out of range back into 0-59 and 0-23, carrying into the date.
void CarryMinutes(int64_t& y, int64_t& m, int64_t& d, int64_t& h, int64_t& mi) {
    // Hours take the carry before minutes are reduced, and days take it before hours are.
    // 2024-03-01 at hour -1 becomes 2024-02-29 at hour 23.
    h += FloorDiv(mi, 60);
    mi -= 60 * FloorDiv(mi, 60);
    const int64_t days = DaysFromCivil(y, m, d) + FloorDiv(h, 24);
    h -= 24 * FloorDiv(h, 24);
    CivilFromDays(days, y, m, d);
}

}  // namespace

uint8_t parseUInt8(const std::string& text) {
    // Read as 32 bits because a uint8_t would be extracted as a character; 256 then fails the
    // range check instead of wrapping.
    const uint32_t value = ReadNumber<uint32_t>(text, "valid UInt8");
    util::assertion_check(value < 256, "valid UInt8");
    return static_cast<uint8_t>(value);
}

uint16_t parseUInt16(const std::string& text) {
    const uint32_t value = ReadNumber<uint32_t>(text, "valid UInt16");
    util::assertion_check(value < 65536, "valid UInt16");
    return static_cast<uint16_t>(value);
}

// Needs no range check of its own: extraction into 16 bits fails the stream when the number is too
// large.
uint16_t parseUInt16Hex(const std::string& text) { return ReadNumber<uint16_t>(text, "valid UInt16 (hex)", true); }

uint64_t parseUInt64(const std::string& text) { return ReadNumber<unsigned long long>(text, "valid UInt64"); }

bool parseBoolean(const std::string& text) {
    if (text == "true") return true;
    if (text == "false") return false;
    Refuse("valid Boolean");
}

bool parseRotaryShutterMode(const std::string& text) {
    if (text == "ON") return true;
    if (text == "OFF") return false;
    Refuse("valid RotaryShutterMode");
}

uint32_t parseTargetMaterialStatus(const std::string& text, bool allowNone) {
    // Without allowNone the search stops before "none", so that word is refused like an unknown
    // one.
    const uint32_t count = allowNone ? 4 : 3;
    for (uint32_t code = 0; code < count; ++code)
        if (text == kTargetMaterialStatus[code]) return code;
    Refuse("valid TargetMaterialStatus");
}

std::string formatTargetMaterialStatus(uint32_t code, bool allowNone) {
    if (code > 3 || (code == 3 && !allowNone)) Refuse("valid TargetMaterialStatus");
    return kTargetMaterialStatus[code];
}

uint8_t parseGammaForCDL(const std::string& text) {
    for (const GammaName& row : kGammaForCDL)
        if (text == row.name) return row.code;
    // A code without a name is accepted as a number, which matches formatGammaForCDL writing code
    // 7 as "7".
    return parseUInt8(text);
}

std::string formatGammaForCDL(uint8_t code) {
    for (const GammaName& row : kGammaForCDL)
        if (code == row.code) return row.name;
    return formatUnsigned(code);
}

std::istream& readLabel(std::istream& in, KLVKey& label) {
    StreamSettings settings(in);
    in >> std::hex;
    // Filled separately, so the caller's label keeps its value if any of the 16 bytes fails.
    KLVKey read;
    for (int i = 0; i < 16; ++i)
        if ((i && !ReadDot(in)) || !ReadHexByte(in, read[i])) return in;
    label = read;
    return in;
}

KLVKey parseLabel(const std::string& text) {
    // The text comes without dots while readLabel expects them. With fewer than 16 full pairs the
    // read fails.
    Durnwell::istringstream_classic in(Dotted(text));
    KLVKey label;
    readLabel(in, label);
    util::assertion_check(!in.fail() && !in.bad(), "valid label");
    return label;
}

std::optional<KLVKey> findLabelByName(const std::string& text) {
    const auto found = captureGammaNames.right.find(text);
    // An unknown name is an ordinary result here, not an error, so the caller can go on to try
    // another form.
    if (found == captureGammaNames.right.end()) return std::nullopt;
    return found->second;
}

std::string formatLabelHex(const KLVKey& label) { return formatHexBytes(label.bytes, 16); }

std::string formatLabel(const KLVKey& label) {
    const auto found = captureGammaNames.left.find(label);
    // Labels without a known name fall back to 32 hexadecimal digits.
    return found == captureGammaNames.left.end() ? formatLabelHex(label) : found->second;
}

std::istream& readUMID(std::istream& in, UMID& umid) {
    StreamSettings settings(in);
    in >> std::hex;
    // Works on a copy with cleared bytes, so a failed read leaves the caller's UMID alone and a
    // basic one has zeros in its upper half.
    UMID read = umid;
    read.extended = false;
    std::fill(std::begin(read.bytes), std::end(read.bytes), 0);
    for (int i = 0; i < 64; ++i) {
        if (i == 32) {
            // A dot after byte 31 goes on to an extended UMID; anything else ends a basic one.
            int c = std::char_traits<char>::eof();
            // If the text ended with byte 31, reading that number has already set eofbit, and c
            // stays at end of file.
            if (in.good()) {
                std::streambuf* buffer = in.rdbuf();
                // Only looks at the character; the dot is consumed by ReadDot further down.
                c = buffer->sgetc();
                if (in.flags() & std::ios::skipws)
                    while (c != std::char_traits<char>::eof() && std::isspace(static_cast<char>(c), in.getloc()))
                        c = buffer->snextc();
                if (c == std::char_traits<char>::eof()) in.setstate(std::ios::eofbit);
            }
            if (c != '.') {
                // Reaching the end is normal for a basic UMID, so eofbit is removed and the stream
                // can still be used.
                in.clear(in.rdstate() & ~std::ios::eofbit);
                if (in.fail() || in.bad()) return in;
                umid = read;
                return in;
            }
            read.extended = true;
        }
        if ((i && !ReadDot(in)) || !ReadHexByte(in, read.bytes[i])) return in;
    }
    umid = read;
    return in;
}

UMID parseBasicUMID(const std::string& text) {
    Durnwell::istringstream_classic in(Dotted(text));
    UMID umid;
    readUMID(in, umid);
    // More than 32 full pairs put a dot after byte 31, so the text is read as extended and refused
    // here.
    util::assertion_check(!in.fail() && !in.bad() && !umid.extended, "valid basic UMID");
    return umid;
}

std::string formatUMID(const UMID& umid) {
    util::assertion_check(!umid.extended, "basic UMID");
    return formatHexBytes(umid.bytes, 32);
}

std::istream& readTimestamp(std::istream& in, MXFTimestamp& timestamp) {
    StreamSettings settings(in);
    in.imbue(std::locale::classic());
    in >> std::dec;
    int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0;
    // Takes up the character between two fields; otherwise the dash in 2024-05 would be read as
    // the sign of the month.
    char separator = 0;
    {
        int y = 0;
        in >> y;
        year = y;
    }
    in >> std::noskipws;
    in >> separator >> month >> separator >> day >> separator >> hour >> separator >> minute >> separator >> seconds;
    int sign = 0, offsetHours = 0, offsetMinutes = 0;
    // When the text ends with the seconds, eofbit is already set and a peek would fail the stream,
    // so a missing zone is accepted by skipping this step.
    if (in.rdstate() == std::ios::goodbit) {
        const int next = in.peek();
        if (next == 'Z') {
            in.get();
        } else if (next == '+' || next == '-') {
            in.get();
            sign = next == '+' ? 1 : -1;
            in >> offsetHours >> separator >> offsetMinutes;
        }
    }
    if (in.fail() || in.bad()) return in;
    // Out-of-range fields would narrow into other dates, so they are refused, not wrapped.
    const bool valid = month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) && hour >= 0 &&
                       hour <= 23 && minute >= 0 && minute <= 59 && seconds >= 0 && seconds < 61 &&
                       offsetHours >= 0 && offsetHours <= 23 && offsetMinutes >= 0 && offsetMinutes <= 59;
    if (!valid) {
        in.setstate(std::ios::failbit);
        return in;
    }
    int64_t second = static_cast<int64_t>(seconds);
    // The fraction is kept in 1/250 second steps and cut, not rounded: 0.5 gives 125.
    const int fraction = static_cast<int>((seconds - static_cast<double>(second)) * 250);
    int64_t y = year, m = month, d = day, h = hour, mi = minute;
    if (sign != 0 && (offsetHours != 0 || offsetMinutes != 0)) {
        // Local time minus its offset is UTC, so 10:00+02:00 becomes 08:00.
        mi -= sign * offsetMinutes;
        h -= sign * offsetHours;
        // With an offset, second 60 carries into the next minute: 23:59:60+01:00 becomes 23:00:00.
        // Without one it is stored as 60.
        mi += FloorDiv(second, 60);
        second -= 60 * FloorDiv(second, 60);
        CarryMinutes(y, m, d, h, mi);
    }
    // The offset can push the date past either end of the 16-bit year, for instance from year 0
    // back to -1.
    if (y < 0 || y > 0xFFFF) {
        in.setstate(std::ios::failbit);
        return in;
    }
    timestamp = MXFTimestamp(static_cast<uint16_t>(y), static_cast<uint8_t>(m), static_cast<uint8_t>(d),
                             static_cast<uint8_t>(h), static_cast<uint8_t>(mi), static_cast<uint8_t>(second),
                             static_cast<uint8_t>(fraction));
    return in;
}

std::ostream& writeTimestamp(std::ostream& out, const MXFTimestamp& t) {
    StreamSettings settings(out);
    out.imbue(std::locale::classic());
    // Width applies to one output only and is therefore repeated, and the casts print small fields
    // as numbers. Width 6 covers "05.500", from second 5 and a fraction of 125.
    out << std::dec << std::setfill('0') << std::internal << std::setw(4) << static_cast<int>(t.year) << '-'
        << std::setw(2) << static_cast<int>(t.month) << '-' << std::setw(2) << static_cast<int>(t.day) << 'T'
        << std::setw(2) << static_cast<int>(t.hour) << ':' << std::setw(2) << static_cast<int>(t.minute) << ':'
        << std::fixed << std::setprecision(3) << std::setw(6)
        << (t.second + static_cast<double>(t.quarterMilliseconds) / 250);
    return out;
}

MXFTimestamp parseDateTime(const std::string& text) {
    Durnwell::istringstream_classic in(text);
    MXFTimestamp timestamp;
    readTimestamp(in, timestamp);
    util::assertion_check(!in.fail() && !in.bad(), "valid dateTimeType");
    return timestamp;
}

std::string zoneDesignator(const std::string& text) {
    size_t at = text.rfind('Z');
    if (at == std::string::npos) at = text.rfind('+');
    if (at == std::string::npos) {
        at = text.rfind('-');
        const size_t colon = text.find(':');
        // A last dash before the first colon belongs to the date: "2024-05-01T10:00:00" has no
        // zone, while "2024-05-01T10:00:00-05:00" yields "-05:00".
        if (at != std::string::npos && (colon == std::string::npos || at < colon)) at = std::string::npos;
    }
    return at == std::string::npos ? std::string() : text.substr(at);
}

std::string formatDateTime(const MXFTimestamp& timestamp, const std::string& zone) {
    Durnwell::ostringstream_classic out;
    writeTimestamp(out, timestamp);
    const std::string text = out.str();
    // The fixed three decimals guarantee a point to cut at. The fraction is dropped, not rounded.
    return text.substr(0, text.rfind('.')) + zone;
}

MXFTimestamp zoneClockTime(const MXFTimestamp& utc, const std::string& zone) {
    // The offset is read as readTimestamp reads it, so a parsed date comes back to its own text.
    Durnwell::istringstream_classic in(zone);
    in >> std::noskipws;
    char sign = 0, separator = 0;
    int offsetHours = 0, offsetMinutes = 0;
    in >> sign >> offsetHours >> separator >> offsetMinutes;
    // An empty zone or "Z" carries no offset and ends here with the time unchanged.
    if (in.fail() || (sign != '+' && sign != '-') || offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 ||
        offsetMinutes > 59)
        return utc;
    // A held time that no date names (the zeros of an unset date) is written as it stands.
    if (utc.month < 1 || utc.month > 12 || utc.day < 1 || utc.day > DaysInMonth(utc.year, utc.month) ||
        utc.hour > 23 || utc.minute > 59)
        return utc;
    // Opposite direction to readTimestamp: 08:00 UTC with "+02:00" is written as 10:00.
    const int direction = sign == '+' ? 1 : -1;
    int64_t y = utc.year, m = utc.month, d = utc.day, h = utc.hour + direction * offsetHours,
            mi = utc.minute + direction * offsetMinutes;
    CarryMinutes(y, m, d, h, mi);
    util::assertion_check(y >= 0 && y <= 0xFFFF, "valid dateTimeType");
    // Copied whole because an offset in hours and minutes leaves seconds and fraction as they are.
    MXFTimestamp clock = utc;
    clock.year = static_cast<uint16_t>(y);
    clock.month = static_cast<uint8_t>(m);
    clock.day = static_cast<uint8_t>(d);
    clock.hour = static_cast<uint8_t>(h);
    clock.minute = static_cast<uint8_t>(mi);
    return clock;
}

std::string formatUnsigned(uint64_t value) {
    Durnwell::ostringstream_classic out;
    out << static_cast<unsigned long long>(value);
    return out.str();
}

std::string formatInt64(int64_t value) {
    Durnwell::ostringstream_classic out;
    out << static_cast<long long>(value);
    return out.str();
}

std::string formatHex16(uint16_t value) {
    Durnwell::ostringstream_classic out;
    // Padded to four digits, so 0x2A gives "002A".
    out << std::hex << std::uppercase << std::setfill('0') << std::setw(4) << value;
    return out.str();
}

std::string formatHexBytes(const unsigned char* bytes, size_t count) {
    Durnwell::ostringstream_classic out;
    out << std::hex << std::uppercase << std::setfill('0');
    // Width is set again for each byte because every output resets it, and the cast keeps a byte
    // from printing as a character.
    for (size_t i = 0; i < count; ++i) out << std::setw(2) << static_cast<unsigned>(bytes[i]);
    return out.str();
}

std::string formatOnOff(bool value) { return value ? "ON" : "OFF"; }

// The terms are written as held, without reduction, so 30/2 stays 30/2.
std::string formatRational(const MXFRational& value, char separator) {
    Durnwell::ostringstream_classic out;
    out << value.numerator << separator << value.denominator;
    return out.str();
}

XMLAttribute findAttribute(const XMLAttributes& attributes, const std::string& name) { return attributes.find(name); }
