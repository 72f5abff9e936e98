// Time, date and timecode helpers of the utility library.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <ctime>

#include "lorn/lorn_string.h"

// The AAF time stamp (aaf/AAFTypes.h): date and UTC time, fraction in hundredths of a second.
struct aafTimeStamp_t;

namespace Vesk {

// The AAF time stamp (UTC, fraction 0) of `time`, or of now when `time` is 0. 0 on success.
int32_t ConvertTime(time_t time, aafTimeStamp_t& stamp);

// An ISO 8601 date and time of the clip XML ("2012-03-04T01:30:00+09:00", "...Z", fractions of a
// second, a date alone) as an AAF time stamp in UTC; a text without a zone is taken as UTC.
// 0 on success; LORN_E_INVALIDARG (stamp untouched) for anything else.
int32_t ConvertTimeString(ILornString* text, aafTimeStamp_t& stamp);
int32_t ConvertTimeString(const char* utf8, aafTimeStamp_t& stamp);

// The frame count since 00:00:00:00 of a timecode text "hh:mm:ss:ff" (any of ":", ";", "." or ","
// between the fields) at `base` frames per second. Drop-frame counting applies at bases 30 and
// 60 (2 or 4 labels dropped per minute but every tenth); at other bases `drop` is ignored.
// 0 on success; LORN_E_INVALIDARG (frames untouched) for a malformed text or a field out of range.
int32_t ConvertTCStringToFrames(ILornString* text, uint16_t base, bool drop, int64_t& frames);
int32_t ConvertTCStringToFrames(const char* utf8, uint16_t base, bool drop, int64_t& frames);

// True for rates above 30 frames per second (counted at half the rate).
bool TCFPSIsHighFPS(uint16_t base);
// The rate a high rate is counted at (half of it); other rates unchanged.
uint16_t TCGetCorrespondingLowFPS(uint16_t base);
// Frames in 24 hours at `base` (drop-frame counting at 30 and 60 when `drop`): the length of a
// timecode segment that covers a whole day.
uint32_t GetMaxDuration(uint16_t base, bool drop = false);

// A reading of a steady clock, for measuring intervals.
void TimeGetNow(timeval& now);
// True when `a` was taken before `b`.
bool TimeIsOlder(const timeval& a, const timeval& b);
// Milliseconds from `earlier` to `later` (negative when `later` is the earlier one).
int64_t TimeGetDifference(const timeval& earlier, const timeval& later);

}  // namespace Vesk

namespace drusk {

// The clock ConvertTime(0) reads (seconds since 1970, UTC). Null restores the system clock.
typedef time_t (*WallClock)();
void SetWallClockForTesting(WallClock clock);

}  // namespace drusk
