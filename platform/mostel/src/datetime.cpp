/*
 * Keeps a point in time as UTC seconds and microseconds plus a zone offset in minutes, and
 * converts it to and from calendar fields, ISO-style text and UMID zone codes. The setters all end
 * in SetTime, which checks everything before storing, so a failed call leaves the old value in
 * place. Getters add the offset back when local fields are wanted and return -1 until a time has
 * been set. Calendar arithmetic is done here instead of by the C library; only the real zone
 * offset comes from the process's time zone. Clock and zone can be overridden process-wide, with
 * one mutex guarding that state.
 */
#include "mostel/datetime.h"

#include <cstdio>
#include <mutex>
#include <sys/time.h>

namespace {

// Process-wide overrides for tests.
struct Overrides {
    std::mutex mutex;
    bool clock = false;
    long long seconds = 0;
    long micro = 0;
    bool zone = false;
    long offset = 0;
    bool failClock = false;
};

// A function-local static is built on first use, so the overrides are usable even during the
// static initialisation of another source file.
Overrides& State() {
    static Overrides state;
    return state;
}

// 1439 minutes, or 23:59, is the largest offset that the two-digit hour and minute of the text
// form can show.
constexpr long kMaxOffsetMinutes = 24 * 60 - 1;
constexpr long long kSecondsPerDay = 86400;

bool IsLeap(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(long long year, int month0) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month0 == 1 && IsLeap(year) ? 29 : days[month0];
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12), and back; independent of
// the process's time zone and valid for every year the type can hold.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end and keeps the month lengths
    // regular. 1970-01-01 becomes year 1969, era 4, year of era 369 and day of year 306; that
    // makes day 135080 of the era, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    // An era is 400 years or 146097 days; the subtraction before dividing makes negative day
    // numbers round down, so doe stays between 0 and 146096.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month index counted from March. Day of year 306 gives mp 10, which is January, and day 306 -
    // 306 + 1 = 1; January and February then need the year raised by one.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

// Rounds towards negative infinity, where plain division rounds towards zero. Second -1 thus falls
// on day -1 with 86399 seconds left, 1969-12-31 23:59:59, instead of giving a negative time of
// day.
long long FloorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void FillTm(long long seconds, tm& out) {
    const long long days = FloorDiv(seconds, kSecondsPerDay);
    const long long rest = seconds - days * kSecondsPerDay;
    long long year;
    unsigned month, day;
    CivilFromDays(days, year, month, day);
    out = tm{};
    out.tm_year = static_cast<int>(year - 1900);
    out.tm_mon = static_cast<int>(month) - 1;
    out.tm_mday = static_cast<int>(day);
    out.tm_hour = static_cast<int>(rest / 3600);
    out.tm_min = static_cast<int>(rest / 60 % 60);
    out.tm_sec = static_cast<int>(rest % 60);
    // The second modulo keeps the weekday non-negative before 1970: day -5 gives -1, then 6, a
    // Saturday.
    out.tm_wday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    out.tm_yday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
}

// Seconds since the epoch of calendar fields read as UTC; false when a field is out of range.
bool FieldsToSeconds(const tm& t, long long& seconds) {
    const long long year = static_cast<long long>(t.tm_year) + 1900;
    if (year < 1 || year > 9999) return false;
    if (t.tm_mon < 0 || t.tm_mon > 11) return false;
    // The month has to be checked first, because DaysInMonth uses it as an array index.
    if (t.tm_mday < 1 || t.tm_mday > DaysInMonth(year, t.tm_mon)) return false;
    if (t.tm_hour < 0 || t.tm_hour > 23 || t.tm_min < 0 || t.tm_min > 59) return false;
    if (t.tm_sec < 0 || t.tm_sec > 60) return false;  // 60: a leap second, read as the next one
    const long long days =
        DaysFromCivil(year, static_cast<unsigned>(t.tm_mon) + 1, static_cast<unsigned>(t.tm_mday));
    seconds = days * kSecondsPerDay + t.tm_hour * 3600LL + t.tm_min * 60LL + t.tm_sec;
    return true;
}

bool ValidOffset(long offset) { return offset >= -kMaxOffsetMinutes && offset <= kMaxOffsetMinutes; }

// Local years 1 to 9999 keep the text form at four digits.
bool LocalYearInRange(long long seconds, long offset) {
    static const long long first = DaysFromCivil(1, 1, 1) * kSecondsPerDay;
    static const long long end = DaysFromCivil(10000, 1, 1) * kSecondsPerDay;
    // The limits apply to local time, so the UTC year may lie just outside:
    // 0001-01-01T00:00:00+01:00 is accepted although its UTC instant falls in year 0.
    const long long local = seconds + offset * 60LL;
    return local >= first && local < end;
}

// Asks for the offset at the given instant, not the present one, so daylight saving time is taken
// into account. A failed conversion counts as UTC.
long RealOffsetAt(long long seconds) {
    time_t t = static_cast<time_t>(seconds);
    tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff / 60;
}

long OffsetAt(long long seconds) {
    Overrides& s = State();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.zone) return s.offset;
    }
    return RealOffsetAt(seconds);
}

bool Now(long long& seconds, long& micro) {
    Overrides& s = State();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // A forced failure takes precedence over a fixed clock, so both can be set at once.
        if (s.failClock) return false;
        if (s.clock) {
            seconds = s.seconds;
            micro = s.micro;
            return true;
        }
    }
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0) return false;
    seconds = tv.tv_sec;
    micro = tv.tv_usec;
    return true;
}

// Accepts exactly count digits; signs and spaces are refused. On failure value may hold a partial
// number.
bool ParseDigits(const std::string& text, size_t pos, size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Time-zone codes of UMID time stamps: minutes of each code (first equal entry wins).
const short kZoneMinutes[64] = {
    0,    -60,  -120, -180, -240, -300, -360, -420, -480, -540, -30,  -90,  -150, -210, -270, -330,
    -600, -660, -720, 780,  720,  660,  600,  540,  480,  420,  -390, -450, -510, -570, -630, -690,
    360,  300,  240,  180,  120,  60,   0,    0,    0,    0,    690,  630,  570,  510,  450,  390,
    0,    0,    765,  0,    0,    0,    0,    0,    0,    0,    330,  270,  210,  150,  90,   30,
};
constexpr unsigned char kUnknownZoneCode = 57;

// The excluded codes hold 0 in the table and would otherwise be read as UTC.
bool CodeNamesZone(unsigned long code) {
    return code < 64 && code != 38 && code != 39 && !(code >= 51 && code <= 57);
}

}  // namespace

long CDateTime::SetCurrentTime() {
    long long seconds;
    long micro;
    if (!Now(seconds, micro)) return -1;
    // The offset is looked up for the same instant that is stored, so the two agree even around a
    // daylight saving change.
    return SetTime(seconds, micro, OffsetAt(seconds));
}

long CDateTime::GetLocalTime(tm& local, long& offsetMinutes) const {
    if (!mx_set) return -1;
    FillTm(mx_seconds + mx_offset * 60LL, local);
    // -1 means unknown: a bare offset does not tell whether daylight saving applies.
    local.tm_isdst = -1;
    local.tm_gmtoff = mx_offset * 60L;
    local.tm_zone = "";
    offsetMinutes = mx_offset;
    return 0;
}

long CDateTime::GetUtc(tm& utc) const {
    if (!mx_set) return -1;
    FillTm(mx_seconds, utc);
    utc.tm_isdst = 0;
    utc.tm_gmtoff = 0;
    utc.tm_zone = "GMT";
    return 0;
}

long CDateTime::GetMicroSecond(long& microSecond) const {
    if (!mx_set) return -1;
    microSecond = mx_micro;
    return 0;
}

long CDateTime::GetTime(long long& utcSeconds) const {
    if (!mx_set) return -1;
    utcSeconds = mx_seconds;
    return 0;
}

long CDateTime::SetLocalTime(const tm& local, long offsetMinutes) {
    long long seconds;
    if (!ValidOffset(offsetMinutes) || !FieldsToSeconds(local, seconds)) return -1;
    // Local time minus the offset is UTC: 12:00 at +540 is stored as 03:00 UTC. The fields have no
    // fraction, so the microseconds become 0.
    return SetTime(seconds - offsetMinutes * 60LL, 0, offsetMinutes);
}

long CDateTime::SetLocalTimeByUtc(const tm& utc, long offsetMinutes) {
    long long seconds;
    if (!ValidOffset(offsetMinutes) || !FieldsToSeconds(utc, seconds)) return -1;
    // The fields are already UTC, so the offset is only stored for later local output and not
    // subtracted.
    return SetTime(seconds, 0, offsetMinutes);
}

long CDateTime::SetTime(long long utcSeconds, long microSecond, long offsetMinutes) {
    if (microSecond < 0 || microSecond > 999999 || !ValidOffset(offsetMinutes)) return -1;
    if (!LocalYearInRange(utcSeconds, offsetMinutes)) return -1;
    mx_seconds = utcSeconds;
    mx_micro = microSecond;
    mx_offset = offsetMinutes;
    mx_set = true;
    return 0;
}

long CDateTime::GetLocalTimeString(std::string& text) const {
    tm local;
    long offset;
    if (GetLocalTime(local, offset) != 0) return -1;
    // The sign is printed separately, because -30 / 60 is 0 and would lose it. Offset -210 becomes
    // -03:30 and -30 becomes -00:30.
    const long magnitude = offset < 0 ? -offset : offset;
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    text = buffer;
    return 0;
}

long CDateTime::SetLocalTimeString(const std::string& text) {
    // YYYY-MM-DDThh:mm:ss then Z, +hh:mm or +hhmm
    int year, month, day, hour, minute, second;
    // The date and time take 19 characters and the zone at least one, which makes the fixed
    // positions below and zone[0] valid.
    if (text.size() < 20) return -1;
    if (!ParseDigits(text, 0, 4, year) || text[4] != '-' || !ParseDigits(text, 5, 2, month) ||
        text[7] != '-' || !ParseDigits(text, 8, 2, day) || text[10] != 'T' ||
        !ParseDigits(text, 11, 2, hour) || text[13] != ':' || !ParseDigits(text, 14, 2, minute) ||
        text[16] != ':' || !ParseDigits(text, 17, 2, second)) {
        return -1;
    }
    long offset = 0;
    const std::string zone = text.substr(19);
    if (zone == "Z") {
        offset = 0;
    } else {
        if (zone[0] != '+' && zone[0] != '-') return -1;
        int zh, zm;
        if (zone.size() == 6 && zone[3] == ':') {
            if (!ParseDigits(zone, 1, 2, zh) || !ParseDigits(zone, 4, 2, zm)) return -1;
        } else if (zone.size() == 5) {
            if (!ParseDigits(zone, 1, 2, zh) || !ParseDigits(zone, 3, 2, zm)) return -1;
        } else {
            return -1;
        }
        if (zh > 23 || zm > 59) return -1;
        // The sign applies to hours and minutes together, so -03:30 is -210 and -00:30 keeps its
        // minus.
        offset = (zh * 60L + zm) * (zone[0] == '-' ? -1 : 1);
    }
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Ranges such as month 13 or 30 February are caught here, since the parsing above checks only
    // digits and separators.
    return SetLocalTime(local, offset);
}

// Compares instants and ignores the offset: 12:00+09:00 equals 03:00Z. Two unset objects are
// equal.
bool CDateTime::operator==(const CDateTime& other) const {
    if (mx_set != other.mx_set) return false;
    if (!mx_set) return true;
    return mx_seconds == other.mx_seconds && mx_micro == other.mx_micro;
}

bool CDateTime::operator<(const CDateTime& other) const {
    // An unset time sorts before every set one, and two unset times are not less than each other,
    // which fits operator== and keeps sorting consistent.
    if (!mx_set || !other.mx_set) return !mx_set && other.mx_set;
    if (mx_seconds != other.mx_seconds) return mx_seconds < other.mx_seconds;
    return mx_micro < other.mx_micro;
}

long CDateTime::GetTimezone() {
    long long seconds;
    long micro;
    // The instant serves only to pick the offset in force, so a failed clock, forced ones
    // included, falls back to the system time instead of reporting an error.
    if (!Now(seconds, micro)) {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        seconds = tv.tv_sec;
    }
    return OffsetAt(seconds);
}

// An offset without an entry, such as 345, gives code 57, which CodeToTimezone refuses, so an
// unknown zone does not come back as UTC.
unsigned char CDateTime::TimezoneToCode(long offsetMinutes) {
    for (unsigned char code = 0; code < 64; ++code) {
        if (kZoneMinutes[code] == offsetMinutes) return code;
    }
    return kUnknownZoneCode;
}

bool CDateTime::CodeToTimezone(unsigned long code, long& offsetMinutes) {
    if (!CodeNamesZone(code)) return false;
    offsetMinutes = kZoneMinutes[code];
    return true;
}

void CDateTime::OverrideClock(long long utcSeconds, long microSecond) {
    Overrides& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clock = true;
    s.seconds = utcSeconds;
    // Clamped because SetTime refuses microseconds outside 0 to 999999, which would make
    // SetCurrentTime fail. The clock then stands still at this instant.
    s.micro = microSecond < 0 ? 0 : (microSecond > 999999 ? 999999 : microSecond);
}

void CDateTime::OverrideTimezone(long offsetMinutes) {
    Overrides& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.zone = true;
    // Stored unchecked: with an offset beyond 1439 minutes either way, SetCurrentTime returns -1.
    s.offset = offsetMinutes;
}

void CDateTime::OverrideClockFailure(bool fail) {
    Overrides& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failClock = fail;
}

// Clears everything under one lock, so another thread cannot see a half-reset state.
void CDateTime::ResetOverrides() {
    Overrides& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clock = false;
    s.zone = false;
    s.failClock = false;
    s.seconds = 0;
    s.micro = 0;
    s.offset = 0;
}
