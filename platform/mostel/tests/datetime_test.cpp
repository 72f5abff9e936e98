/*
 * Checks conversion between UTC instants, local fields, ISO-style text and numeric timezone codes,
 * with offsets given in minutes east of UTC. Most fixture tests start from one frozen instant, set
 * either through the clock override or directly, so the expected fields are literals. The date
 * command acts as an independent reference in both directions, which requires a version that
 * understands -d and %:z. The overrides are static state of CDateTime, so the fixture resets them
 * around each test. Setters and getters return 0 on success, and the tests also check that a
 * refused value leaves the object as it was.
 */
#include "mostel/datetime.h"

#include <gtest/gtest.h>
#include <vesk_test/support.h>

#include <cstdlib>
#include <string>

namespace {

// 2024-02-29 23:30:15.123456 UTC, a Thursday, day 59 of a leap year.
constexpr long long kFrozen = 1709249415;
constexpr long kFrozenMicro = 123456;

}  // namespace

// Outside the anonymous namespace: the tests derive from it.
class DateTimeTest : public ::testing::Test {
protected:
    // Resetting before as well as after protects a test from overrides left behind by code outside
    // this fixture.
    void SetUp() override { CDateTime::ResetOverrides(); }
    void TearDown() override { CDateTime::ResetOverrides(); }
};

namespace {

struct ZoneCase {
    long offset;
    // POSIX writes the offset with the opposite sign, as hours west of UTC, so 540 minutes east is
    // "JST-9" and -300 is "EST5".
    const char* posixTz;  // the same zone for date(1)
    const char* local;
    // These follow struct tm: wday counts from Sunday as 0, so 4 is Thursday, and yday counts from
    // 0, so 59 is 29 February (31 + 28).
    int mday, hour, min, wday, yday;
};

// At 23:30 UTC on a leap day, the eastern zones here move into 1 March while UTC and the western
// ones stay on 29 February. The offsets with 30 and 45 minutes catch code that handles whole hours
// only.
const ZoneCase kZones[] = {
    {0, "UTC0", "2024-02-29T23:30:15+00:00", 29, 23, 30, 4, 59},
    {540, "JST-9", "2024-03-01T08:30:15+09:00", 1, 8, 30, 5, 60},
    {-300, "EST5", "2024-02-29T18:30:15-05:00", 29, 18, 30, 4, 59},
    {330, "IST-5:30", "2024-03-01T05:00:15+05:30", 1, 5, 0, 5, 60},
    {765, "CHA-12:45", "2024-03-01T12:15:15+12:45", 1, 12, 15, 5, 60},
    {-570, "MAR9:30", "2024-02-29T14:00:15-09:30", 29, 14, 0, 4, 59},
};

}  // namespace

TEST_F(DateTimeTest, FrozenClockGivesUtcAndLocalFormsInEachZone) {
    CDateTime::OverrideClock(kFrozen, kFrozenMicro);
    for (const ZoneCase& z : kZones) {
        SCOPED_TRACE(z.local);
        CDateTime::OverrideTimezone(z.offset);
        EXPECT_EQ(CDateTime::GetTimezone(), z.offset);

        CDateTime now;
        ASSERT_EQ(now.SetCurrentTime(), 0);
        tm utc{};
        ASSERT_EQ(now.GetUtc(utc), 0);
        EXPECT_EQ(utc.tm_year, 124);
        EXPECT_EQ(utc.tm_mon, 1);
        EXPECT_EQ(utc.tm_mday, 29);
        EXPECT_EQ(utc.tm_hour, 23);
        EXPECT_EQ(utc.tm_min, 30);
        EXPECT_EQ(utc.tm_sec, 15);

        tm local{};
        // A value that no zone has, so the check below fails if GetLocalTime() does not write the
        // offset.
        long offset = 12345;
        ASSERT_EQ(now.GetLocalTime(local, offset), 0);
        EXPECT_EQ(offset, z.offset);
        EXPECT_EQ(local.tm_year, 124);
        // tm_mon counts from 0. Day 1 occurs in the table just for zones already in March, so it
        // selects month 2.
        EXPECT_EQ(local.tm_mon, z.mday == 1 ? 2 : 1);
        EXPECT_EQ(local.tm_mday, z.mday);
        EXPECT_EQ(local.tm_hour, z.hour);
        EXPECT_EQ(local.tm_min, z.min);
        EXPECT_EQ(local.tm_sec, 15);
        EXPECT_EQ(local.tm_wday, z.wday);
        EXPECT_EQ(local.tm_yday, z.yday);
        // tm_gmtoff is in seconds where the offset is in minutes: 540 becomes 32400.
        EXPECT_EQ(local.tm_gmtoff, z.offset * 60);

        long micro = -1;
        ASSERT_EQ(now.GetMicroSecond(micro), 0);
        EXPECT_EQ(micro, kFrozenMicro);

        std::string text;
        ASSERT_EQ(now.GetLocalTimeString(text), 0);
        EXPECT_EQ(text, z.local);
    }
}

TEST_F(DateTimeTest, LocalTextAgreesWithDateCommand) {
    for (const ZoneCase& z : kZones) {
        const auto result = vesk_test::Run(std::string("TZ=") + vesk_test::ShellQuote(z.posixTz) +
                                           " date -d @" + std::to_string(kFrozen) +
                                           " +%Y-%m-%dT%H:%M:%S%:z");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        CDateTime value;
        ASSERT_EQ(value.SetTime(kFrozen, 0, z.offset), 0);
        std::string text;
        ASSERT_EQ(value.GetLocalTimeString(text), 0);
        // The command ends its output with a newline, which the value's own text does not have.
        EXPECT_EQ(text + "\n", result.output);
    }
}

// The other way round: date(1) reads each written text as the instant it was written from.
TEST_F(DateTimeTest, DateCommandReadsTheTextAsTheSameInstant) {
    // The negative instant is 3650 days before the epoch, 1960-01-04, and checks that times before
    // 1970 are not rounded the wrong way.
    const long long instants[] = {kFrozen, 0, 951782400 /* 2000-02-29 */, -86400 * 365LL * 10,
                                  4102444799LL /* 2099-12-31T23:59:59Z */};
    for (long long instant : instants) {
        for (const ZoneCase& z : kZones) {
            CDateTime value;
            // With 999999 microseconds the text must still name the same second, so the fraction
            // has to be dropped rather than rounded up.
            ASSERT_EQ(value.SetTime(instant, 999999, z.offset), 0);
            std::string text;
            ASSERT_EQ(value.GetLocalTimeString(text), 0);
            const auto result = vesk_test::Run("TZ=UTC0 date -d " + vesk_test::ShellQuote(text) + " +%s");
            ASSERT_EQ(result.exitCode, 0) << text << ": " << result.output;
            EXPECT_EQ(result.output, std::to_string(instant) + "\n") << text;
        }
    }
}

TEST_F(DateTimeTest, SystemZoneIsUsedWithoutOverride) {
    const char* saved = std::getenv("TZ");
    // The value is copied because setenv may invalidate the string that getenv returned;
    // afterwards the pointer serves just to tell an unset TZ from an empty one.
    const std::string savedTz = saved ? saved : "";
    const struct {
        const char* tz;
        long offset;
    } cases[] = {{"UTC0", 0}, {"XST-9", 540}, {"XST5", -300}, {"XST-5:30", 330}};
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        // The C library has to reread TZ after the change before the new zone can be relied on.
        tzset();
        EXPECT_EQ(CDateTime::GetTimezone(), c.offset) << c.tz;
        CDateTime now;
        ASSERT_EQ(now.SetCurrentTime(), 0);
        EXPECT_EQ(now.GetOffset(), c.offset);
    }
    if (saved) setenv("TZ", savedTz.c_str(), 1); else unsetenv("TZ");
    tzset();
}

TEST_F(DateTimeTest, TextFormRoundTripsAndRefusesMalformedText) {
    CDateTime value;
    ASSERT_EQ(value.SetLocalTimeString("2024-03-01T08:30:15+09:00"), 0);
    long long seconds = 0;
    ASSERT_EQ(value.GetTime(seconds), 0);
    EXPECT_EQ(seconds, kFrozen);
    EXPECT_EQ(value.GetOffset(), 540);

    const struct {
        const char* text;
        long offset;
    } accepted[] = {{"2024-02-29T23:30:15Z", 0},
                    {"2024-02-29T18:30:15-0500", -300},
                    {"2024-03-01T05:00:15+05:30", 330}};
    for (const auto& a : accepted) {
        CDateTime other;
        ASSERT_EQ(other.SetLocalTimeString(a.text), 0) << a.text;
        // Equality compares the instant and ignores the offset: 18:30:15-0500 equals
        // 08:30:15+09:00 on the next day. That is why offsets are checked separately.
        EXPECT_EQ(other, value) << a.text;
        EXPECT_EQ(other.GetOffset(), a.offset);
        std::string text;
        ASSERT_EQ(other.GetLocalTimeString(text), 0);
        CDateTime again;
        ASSERT_EQ(again.SetLocalTimeString(text), 0);
        EXPECT_EQ(again, other);
    }

    // The list covers impossible dates, including 29 February in a non-leap year, fields one past
    // their range, a wrong separator, a missing or oversized offset, trailing text, year zero and
    // a one-digit month.
    const char* refused[] = {"",
                             "2024-02-30T00:00:00+00:00",
                             "2023-02-29T00:00:00+00:00",
                             "2024-13-01T00:00:00+00:00",
                             "2024-01-01T24:00:00+00:00",
                             "2024-01-01T00:60:00+00:00",
                             "2024-01-01 00:00:00+00:00",
                             "2024-01-01T00:00:00",
                             "2024-01-01T00:00:00+24:00",
                             "2024-01-01T00:00:00+09:00x",
                             "2024-01-01T00:00:00 09:00",
                             "0000-01-01T00:00:00Z",
                             "2024-1-01T00:00:00+00:00"};
    for (const char* text : refused) {
        CDateTime kept = value;
        EXPECT_NE(kept.SetLocalTimeString(text), 0) << text;
        EXPECT_EQ(kept, value) << text;
        // The equality check above would not notice a changed offset, so it needs its own check.
        EXPECT_EQ(kept.GetOffset(), 540) << text;
    }
}

TEST_F(DateTimeTest, LocalFieldsAndOffsetRoundTripAndUtcAcceptsLeapSecond) {
    CDateTime start;
    ASSERT_EQ(start.SetTime(kFrozen, 0, -300), 0);
    tm local{};
    long offset = 0;
    ASSERT_EQ(start.GetLocalTime(local, offset), 0);
    local.tm_hour += 1;  // one hour later, same zone, handed back unchanged
    CDateTime end;
    ASSERT_EQ(end.SetLocalTime(local, offset), 0);
    long long seconds = 0;
    end.GetTime(seconds);
    EXPECT_EQ(seconds, kFrozen + 3600);
    EXPECT_EQ(end.GetOffset(), -300);
    EXPECT_TRUE(start < end);
    EXPECT_FALSE(end < start);

    // 23:59:60 as a UMID reports the 24th hour: the first second of the next day.
    tm utc{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 2024-12-31 23:59:60 UTC. It equals
    // midnight on 1 January 2025, and nine hours more give the 09:00 expected below.
    utc.tm_year = 124;
    utc.tm_mon = 11;
    utc.tm_mday = 31;
    utc.tm_hour = 23;
    utc.tm_min = 59;
    utc.tm_sec = 60;
    CDateTime leap;
    ASSERT_EQ(leap.SetLocalTimeByUtc(utc, 540), 0);
    std::string text;
    leap.GetLocalTimeString(text);
    EXPECT_EQ(text, "2025-01-01T09:00:00+09:00");

    tm bad = utc;
    // Second 60 is the highest accepted, so 61 is one too many; likewise month 12 and 1000000
    // microseconds lie just past their ranges.
    bad.tm_sec = 61;
    EXPECT_NE(leap.SetLocalTimeByUtc(bad, 540), 0);
    bad = utc;
    bad.tm_mon = 12;
    EXPECT_NE(leap.SetLocalTime(bad, 0), 0);
    EXPECT_NE(leap.SetLocalTime(utc, 24 * 60), 0);
    EXPECT_NE(leap.SetTime(kFrozen, 1000000, 0), 0);
    leap.GetLocalTimeString(text);
    EXPECT_EQ(text, "2025-01-01T09:00:00+09:00") << "refused values leave it unchanged";
}

TEST_F(DateTimeTest, UnsetValuesAndClockFailure) {
    CDateTime unset;
    tm fields{};
    long value = 0;
    std::string text = "kept";
    // Getters on an unset value must report failure, and the text getter must not touch its
    // output, which is why text starts out as "kept".
    EXPECT_NE(unset.GetLocalTime(fields, value), 0);
    EXPECT_NE(unset.GetUtc(fields), 0);
    EXPECT_NE(unset.GetMicroSecond(value), 0);
    EXPECT_NE(unset.GetLocalTimeString(text), 0);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(unset, CDateTime());

    CDateTime::OverrideClock(kFrozen, 5);
    CDateTime set;
    ASSERT_EQ(set.SetCurrentTime(), 0);
    EXPECT_NE(set, unset);
    // An unset value sorts before a set one.
    EXPECT_TRUE(unset < set);
    EXPECT_FALSE(set < unset);
    CDateTime later;
    // One microsecond more on the same second shows that ordering takes the fraction into account.
    CDateTime::OverrideClock(kFrozen, 6);
    later.SetCurrentTime();
    EXPECT_TRUE(set < later);

    CDateTime::OverrideClockFailure(true);
    CDateTime failed = set;
    EXPECT_NE(failed.SetCurrentTime(), 0);
    EXPECT_EQ(failed, set);
}

// Code 57 is the answer for offsets without a code of their own, such as 123, 840 and -780
// minutes. It does not decode to a zone, as the next test checks.
TEST(TimezoneCodeTest, OffsetsToCodes) {
    const struct {
        long minutes;
        unsigned code;
    } cases[] = {{0, 0},     {-60, 1},   {-540, 9},  {-30, 10}, {-330, 15}, {-600, 16},
                 {-720, 18}, {780, 19},  {540, 23},  {420, 25}, {-390, 26}, {-690, 31},
                 {360, 32},  {60, 37},   {690, 42},  {390, 47}, {765, 50},  {330, 58},
                 {30, 63},   {123, 57},  {840, 57},  {-780, 57}};
    for (const auto& c : cases) {
        EXPECT_EQ(CDateTime::TimezoneToCode(c.minutes), c.code) << c.minutes;
    }
}

TEST(TimezoneCodeTest, CodesToOffsetsAndBack) {
    // Several codes may name one offset: 0, 40, 41, 48 and 49 all decode to 0 minutes.
    const struct {
        unsigned long code;
        long minutes;
    } named[] = {{0, 0},    {5, -300},  {9, -540},   {12, -150}, {17, -660}, {20, 720},
                 {24, 480}, {28, -510}, {35, 180},   {40, 0},    {41, 0},    {44, 570},
                 {48, 0},   {49, 0},    {50, 765},   {60, 210},  {63, 30}};
    for (const auto& n : named) {
        long minutes = 99999;
        ASSERT_TRUE(CDateTime::CodeToTimezone(n.code, minutes)) << n.code;
        EXPECT_EQ(minutes, n.minutes) << n.code;
    }
    for (unsigned long code : {38UL, 39UL, 51UL, 54UL, 57UL, 64UL, 1000UL}) {
        long minutes = 99999;
        EXPECT_FALSE(CDateTime::CodeToTimezone(code, minutes)) << code;
        // A code that names no zone must leave the caller's value untouched.
        EXPECT_EQ(minutes, 99999);
    }
    // Every zone a code names maps back to a code of the same zone.
    for (unsigned long code = 0; code < 64; ++code) {
        long minutes;
        if (!CDateTime::CodeToTimezone(code, minutes)) continue;
        long back;
        // Offsets are compared rather than codes because code 40 decodes to 0, which encodes as
        // code 0. The assertion also fails if a decodable offset falls back to code 57.
        ASSERT_TRUE(CDateTime::CodeToTimezone(CDateTime::TimezoneToCode(minutes), back));
        EXPECT_EQ(back, minutes) << code;
    }
}
