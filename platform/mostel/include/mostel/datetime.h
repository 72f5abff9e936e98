// Date and time of the card kit: an instant (UTC seconds and microseconds) together with the
// offset of the local zone it is shown in. Unset when default-constructed.
//
// Offsets are minutes east of UTC (local time minus UTC): +540 for UTC+09:00, -300 for
// UTC-05:00. The clock and the local zone can be overridden process-wide so tests see a frozen
// time in a zone of their choice; without an override the system clock and the system's local
// zone are used.
#pragma once

#include <ctime>
#include <string>

class CDateTime {
public:
    CDateTime() = default;

    // Now, in the current local zone. 0 on success, non-zero when the clock cannot be read.
    long SetCurrentTime();

    // Local calendar fields (years since 1900, months 0-11, tm_wday and tm_yday filled,
    // tm_isdst -1, tm_gmtoff the offset in seconds) and the zone offset in minutes.
    // 0 on success, non-zero when unset.
    long GetLocalTime(tm& local, long& offsetMinutes) const;
    // UTC calendar fields. 0 on success, non-zero when unset.
    long GetUtc(tm& utc) const;
    // Microseconds of the second, 0 to 999999. 0 on success, non-zero when unset.
    long GetMicroSecond(long& microSecond) const;
    // Seconds since 1970-01-01 00:00:00 UTC. 0 on success, non-zero when unset.
    long GetTime(long long& utcSeconds) const;

    // Sets the value from local calendar fields in the zone `offsetMinutes` (microseconds 0).
    // Fields must be in range (second 60 is taken as the first second of the next minute);
    // years 1 to 9999; offsets within a day. 0 on success, non-zero (value unchanged) otherwise.
    long SetLocalTime(const tm& local, long offsetMinutes);
    // Sets the value from UTC calendar fields, shown in the zone `offsetMinutes`.
    long SetLocalTimeByUtc(const tm& utc, long offsetMinutes);
    // Sets the instant directly. Microseconds must be 0 to 999999.
    long SetTime(long long utcSeconds, long microSecond, long offsetMinutes);

    // Text form "YYYY-MM-DDThh:mm:ss+hh:mm" of the local time. 0 on success, non-zero when unset.
    long GetLocalTimeString(std::string& text) const;
    // Reads the text form above ("Z" is accepted for +00:00, and "+hhmm" for "+hh:mm").
    // 0 on success, non-zero (value unchanged) when the text is refused.
    long SetLocalTimeString(const std::string& text);

    bool IsSet() const { return mx_set; }
    long GetOffset() const { return mx_offset; }  // zone offset of this value, minutes

    // Equal instants (seconds and microseconds); an unset value equals only an unset value.
    bool operator==(const CDateTime& other) const;
    bool operator!=(const CDateTime& other) const { return !(*this == other); }
    // Earlier instant; an unset value is before every set value.
    bool operator<(const CDateTime& other) const;

    // Offset of the current local zone in minutes east of UTC, at the current time.
    static long GetTimezone();

    // The 6-bit time-zone code of a UMID time stamp for an offset (the first table entry that
    // equals it; 57 when the offset is not in the table).
    static unsigned char TimezoneToCode(long offsetMinutes);
    // The offset of a time-zone code. False (minutes untouched) for the codes 38, 39, 51-57 and
    // codes above 63, which name no zone.
    static bool CodeToTimezone(unsigned long code, long& offsetMinutes);

    // Process-wide overrides for tests. The clock override freezes "now" at the given instant;
    // the zone override fixes the local zone's offset; failing the clock makes SetCurrentTime
    // report failure. ResetOverrides returns to the system clock and zone.
    static void OverrideClock(long long utcSeconds, long microSecond);
    static void OverrideTimezone(long offsetMinutes);
    static void OverrideClockFailure(bool fail);
    static void ResetOverrides();

private:
    long long mx_seconds = 0;  // since 1970-01-01 00:00:00 UTC
    long mx_micro = 0;
    long mx_offset = 0;        // minutes east of UTC
    bool mx_set = false;
};
