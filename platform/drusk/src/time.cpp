/*
 * Turns calendar text, Unix seconds and timecode strings into AAF time stamps and frame counts,
 * and compares monotonic clock readings. Date text is read left to right by helpers that advance a
 * shared position, then becomes seconds since 1970 so that a zone offset can carry across day and
 * year boundaries. Timecode takes a separate path, from four two-digit fields to a frame number.
 * Conversions report LORN codes and write their output on success only. The one shared state is an
 * atomic clock hook, read when the caller passes time 0.
 */
#include "drusk/vesk_time.h"

#include "aaf/AAFTypes.h"

#include <atomic>
#include <cctype>
#include <string>

namespace {

std::atomic<drusk::WallClock> g_Clock{nullptr};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Years run from March here, so January and February belong to the year before and a leap day
    // falls at the year's end.
    year -= month <= 2;
    // Subtracting 399 first makes the division round down for negative years: year -1 gives era
    // -1, not 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Maps March to 0 and February to 11; (153 * m + 2) / 5 then gives the days before that month:
    // 0 for March, 31 for April, 61 for May.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the number of days in 400 Gregorian years, and 719468 the days from 0000-03-01 to
    // 1970-01-01.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// Reverses DaysFromCivil. Day 0 becomes 719468, which is era 4 and day 135080 of it, then year 369
// of the era and day 306 of a March-based year; month index 10 is January, so the year moves up by
// one to 1970.
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

unsigned DaysInMonth(int64_t year, unsigned month) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly `count` digits at `at`.
bool Digits(const std::string& text, size_t& at, size_t count, int64_t* out) {
    if (at + count > text.size()) {
        return false;
    }
    int64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    // The position moves only after all digits have passed, so a failed read leaves `at` and
    // `*out` as they were.
    at += count;
    *out = value;
    return true;
}

bool Take(const std::string& text, size_t& at, char c) {
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

// Seconds since 1970 (UTC) and hundredths of a second to a time stamp; false outside the AAF years.
bool ToStamp(int64_t seconds, unsigned fraction, aafTimeStamp_t& stamp) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need the remainder moved back into the
    // day: -1 becomes day -1 and 86399 seconds, 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, &year, &month, &day);
    if (year < 0 || year > 32767) {
        return false;
    }
    stamp.date.year = static_cast<int16_t>(year);
    stamp.date.month = static_cast<uint8_t>(month);
    stamp.date.day = static_cast<uint8_t>(day);
    stamp.time.hour = static_cast<uint8_t>(rest / 3600);
    stamp.time.minute = static_cast<uint8_t>(rest / 60 % 60);
    stamp.time.second = static_cast<uint8_t>(rest % 60);
    stamp.time.fraction = static_cast<uint8_t>(fraction);
    return true;
}

// Ignores whitespace around the text. Any of the four separators may stand between two fields, and
// the choice has no say in drop-frame counting, which the caller's flag decides.
bool ParseTimecode(const std::string& raw, int64_t fields[4]) {
    size_t begin = 0;
    size_t end = raw.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(raw[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(raw[end - 1]))) --end;
    const std::string text = raw.substr(begin, end - begin);
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || (text[at] != ':' && text[at] != ';' && text[at] != '.' && text[at] != ',')) {
                return false;
            }
            ++at;
        }
        if (!Digits(text, at, 2, &fields[i])) {
            return false;
        }
    }
    return at == text.size();
}

// Labels dropped per minute at `base` when counting drop frame.
int64_t DroppedPerMinute(uint16_t base, bool drop) { return drop && (base == 30 || base == 60) ? base / 15 : 0; }

}  // namespace

namespace drusk {

void SetWallClockForTesting(WallClock clock) { g_Clock.store(clock); }

}  // namespace drusk

namespace Vesk {

// Time 0 stands for now, so the instant 1970-01-01 00:00:00 cannot be asked for by its value.
int32_t ConvertTime(time_t time, aafTimeStamp_t& stamp) {
    if (time == 0) {
        const drusk::WallClock clock = g_Clock.load();
        time = clock != nullptr ? clock() : std::time(nullptr);
    }
    aafTimeStamp_t result{};
    if (!ToStamp(static_cast<int64_t>(time), 0, result)) {
        return LORN_E_INVALIDARG;
    }
    stamp = result;
    return LORN_OK;
}

int32_t ConvertTimeString(ILornString* text, aafTimeStamp_t& stamp) {
    if (text == nullptr) {
        return LORN_E_POINTER;
    }
    return ConvertTimeString(text->GetUTF8Text(), stamp);
}

// Accepts YYYY-MM-DD, optionally followed by T or a space, hours and minutes, then optional
// seconds, fraction and zone. Without a zone the time is taken as UTC.
int32_t ConvertTimeString(const char* utf8, aafTimeStamp_t& stamp) {
    if (utf8 == nullptr) {
        return LORN_E_POINTER;
    }
    try {
        std::string text = utf8;
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        size_t at = 0;
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;

        int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        if (!Digits(text, at, 4, &year) || !Take(text, at, '-') || !Digits(text, at, 2, &month) ||
            !Take(text, at, '-') || !Digits(text, at, 2, &day)) {
            return LORN_E_INVALIDARG;
        }
        unsigned fraction = 0;
        int64_t offset = 0;  // seconds east of UTC
        if (at < text.size()) {
            if (!Take(text, at, 'T') && !Take(text, at, ' ')) {
                return LORN_E_INVALIDARG;
            }
            if (!Digits(text, at, 2, &hour) || !Take(text, at, ':') || !Digits(text, at, 2, &minute)) {
                return LORN_E_INVALIDARG;
            }
            if (Take(text, at, ':')) {
                if (!Digits(text, at, 2, &second)) {
                    return LORN_E_INVALIDARG;
                }
                if (Take(text, at, '.') || Take(text, at, ',')) {
                    double part = 0;
                    double scale = 0.1;
                    const size_t first = at;
                    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                        part += (text[at] - '0') * scale;
                        scale /= 10;
                        ++at;
                    }
                    if (at == first) {
                        return LORN_E_INVALIDARG;
                    }
                    // Cuts to hundredths; the clamp on the next line covers a long run of nines
                    // that rounds up to 1.0 in floating point.
                    fraction = static_cast<unsigned>(part * 100);
                    fraction = fraction > 99 ? 99 : fraction;
                }
            }
            if (Take(text, at, 'Z')) {
                offset = 0;
            } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
                const int64_t sign = text[at] == '-' ? -1 : 1;
                ++at;
                int64_t zoneHours = 0, zoneMinutes = 0;
                if (!Digits(text, at, 2, &zoneHours)) {
                    return LORN_E_INVALIDARG;
                }
                Take(text, at, ':');
                if (at < text.size() && !Digits(text, at, 2, &zoneMinutes)) {
                    return LORN_E_INVALIDARG;
                }
                if (zoneHours > 23 || zoneMinutes > 59) {
                    return LORN_E_INVALIDARG;
                }
                offset = sign * (zoneHours * 3600 + zoneMinutes * 60);
            }
        }
        // Order matters: the month is tested before DaysInMonth uses it as an index. Leftover
        // text, hour 24 and second 60 are rejected too.
        if (at != text.size() || month < 1 || month > 12 || day < 1 ||
            day > static_cast<int64_t>(DaysInMonth(year, static_cast<unsigned>(month))) || hour > 23 || minute > 59 ||
            second > 59) {
            return LORN_E_INVALIDARG;
        }
        // Local time minus the offset is UTC: 2024-03-01T00:30+01:00 subtracts 3600 and lands on
        // 2024-02-29 23:30.
        const int64_t seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                                hour * 3600 + minute * 60 + second - offset;
        aafTimeStamp_t result{};
        if (!ToStamp(seconds, fraction, result)) {
            return LORN_E_INVALIDARG;
        }
        stamp = result;
        return LORN_OK;
    } catch (...) {
        return LORN_E_OUTOFMEMORY;
    }
}

int32_t ConvertTCStringToFrames(ILornString* text, uint16_t base, bool drop, int64_t& frames) {
    if (text == nullptr) {
        return LORN_E_POINTER;
    }
    return ConvertTCStringToFrames(text->GetUTF8Text(), base, drop, frames);
}

int32_t ConvertTCStringToFrames(const char* utf8, uint16_t base, bool drop, int64_t& frames) {
    if (utf8 == nullptr) {
        return LORN_E_POINTER;
    }
    try {
        int64_t fields[4] = {};
        if (base == 0 || !ParseTimecode(utf8, fields) || fields[0] > 23 || fields[1] > 59 || fields[2] > 59 ||
            fields[3] >= base) {
            return LORN_E_INVALIDARG;
        }
        const int64_t minutes = fields[0] * 60 + fields[1];
        // Drop frame skips labels, not frames, in nine minutes of ten, so the skipped labels come
        // off the plain count. 01:00:00;00 at base 30 is 108000 - 2 * (60 - 6) = 107892.
        frames = (minutes * 60 + fields[2]) * base + fields[3] - DroppedPerMinute(base, drop) * (minutes - minutes / 10);
        return LORN_OK;
    } catch (...) {
        return LORN_E_OUTOFMEMORY;
    }
}

bool TCFPSIsHighFPS(uint16_t base) { return base > 30; }

uint16_t TCGetCorrespondingLowFPS(uint16_t base) { return TCFPSIsHighFPS(base) ? base / 2 : base; }

// Frames in 24 hours: 2592000 at base 30, or 2592000 - 2 * 1296 = 2589408 with drop frame.
uint32_t GetMaxDuration(uint16_t base, bool drop) {
    const int64_t minutes = 24 * 60;
    return static_cast<uint32_t>(int64_t(base) * 86400 - DroppedPerMinute(base, drop) * (minutes - minutes / 10));
}

// The monotonic clock does not follow changes of the wall clock, so readings serve for differences
// and not for dates.
void TimeGetNow(timeval& now) {
    timespec reading{};
    clock_gettime(CLOCK_MONOTONIC, &reading);
    now.tv_sec = reading.tv_sec;
    now.tv_usec = reading.tv_nsec / 1000;
}

bool TimeIsOlder(const timeval& a, const timeval& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

// The result is in milliseconds. The microsecond part may be negative and is then taken from the
// seconds: 1.9 s to 2.1 s gives 1000 - 800 = 200.
int64_t TimeGetDifference(const timeval& earlier, const timeval& later) {
    return (int64_t(later.tv_sec) - earlier.tv_sec) * 1000 + (int64_t(later.tv_usec) - earlier.tv_usec) / 1000;
}

}  // namespace Vesk
