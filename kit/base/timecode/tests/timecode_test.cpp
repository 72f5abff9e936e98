/*
 * Checks the timecode class against fixed tables and by walking whole days, at bases 24, 25 and 30
 * with and without drop frame. Small helpers build an object from bytes and read it back as text
 * or bytes, so most checks compare complete labels or complete packed forms. Failure cases look at
 * the return value and often also at what the object or output holds afterwards, because some
 * calls must leave it untouched while SetString must clear it. The user bits get a separate round
 * trip at the end.
 */
#include "yorrin/timecode.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

// With the default argument a set drop flag shows as '.', so comparing this text checks the flag
// as well as the digits.
std::string Text(const CTimecode& tc, bool dropSeparator = true) {
    std::string out;
    EXPECT_EQ(0, tc.GetString(out, dropSeparator));
    return out;
}

std::array<unsigned char, 4> Bytes(const CTimecode& tc) {
    std::array<unsigned char, 4> out{};
    EXPECT_EQ(0, tc.GetData(out.data()));
    return out;
}

// Uses SetRoundedTimecodeBase because it stores unusual bases such as 0 or 60 too. The drop flag
// is whatever bit 6 of the first byte says, at any base.
CTimecode FromData(unsigned long base, std::array<unsigned char, 4> bytes) {
    CTimecode tc;
    tc.SetRoundedTimecodeBase(base);
    EXPECT_EQ(0, tc.SetData(bytes.data()));
    return tc;
}

// ---------------------------------------------------------------------------------------------------------------
// Video-standard codes and frame counting, both ways, for every code.

struct VideoStdCase {
    unsigned long code;
    unsigned long base;
    bool dropPossible;
};

// GoogleTest calls this to describe a failing parameter. The stream is set back to decimal so that
// later numbers are not printed in hex.
void PrintTo(const VideoStdCase& c, std::ostream* os) { *os << "video standard 0x" << std::hex << c.code << std::dec; }

const VideoStdCase kVideoStds[] = {
    {0x0100007C, 30, true}, {0x0200005E, 30, true}, {0x0200007C, 30, true}, {0x010000B2, 25, false},
    {0x02000099, 25, false}, {0x020000B2, 25, false}, {0x02000058, 24, false},
};

struct CountCase {
    unsigned long frames;
    const char* text;
};

// Base 30 with drop frame: numbers 0 and 1 vanish at every minute except each tenth.
const CountCase kDrop30[] = {
    {0, "00:00:00.00"},        {1, "00:00:00.01"},        {1799, "00:00:59.29"},    {1800, "00:01:00.02"},
    {1801, "00:01:00.03"},     {3597, "00:01:59.29"},     {3598, "00:02:00.02"},    {16184, "00:09:00.02"},
    {17981, "00:09:59.29"},    {17982, "00:10:00.00"},    {17983, "00:10:00.01"},   {19781, "00:10:59.29"},
    {19782, "00:11:00.02"},    {107891, "00:59:59.29"},   {107892, "01:00:00.00"},  {109692, "01:01:00.02"},
    {1078920, "10:00:00.00"},  {1294704, "12:00:00.00"},  {2589407, "23:59:59.29"},
};
// A minute is 60 * 30 = 1800 frames and an hour 108000. The last row is the period 2592000 less
// one.
const CountCase kNonDrop30[] = {
    {0, "00:00:00:00"}, {29, "00:00:00:29"}, {1800, "00:01:00:00"}, {18000, "00:10:00:00"},
    {108000, "01:00:00:00"}, {2591999, "23:59:59:29"},
};
// At base 25 a minute is 1500 frames and an hour 90000; the 10:00:00:00 row brings in the tens
// digit of the hours.
const CountCase kNonDrop25[] = {
    {0, "00:00:00:00"}, {24, "00:00:00:24"}, {1500, "00:01:00:00"}, {90000, "01:00:00:00"},
    {900000, "10:00:00:00"}, {2159999, "23:59:59:24"},
};
// At base 24 a minute is 1440 frames and an hour 86400.
const CountCase kNonDrop24[] = {
    {0, "00:00:00:00"}, {23, "00:00:00:23"}, {1440, "00:01:00:00"}, {86400, "01:00:00:00"},
    {2073599, "23:59:59:23"},
};

// Goes from count to text, then from text back to count. The object is taken by value, so the
// caller's stays as it was, and the parsed copy inherits base and drop flag, which the text cannot
// supply.
void CheckBothWays(CTimecode tc, const CountCase& c) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(0, tc.SetTotalFrame(c.frames));
    EXPECT_EQ(c.text, Text(tc));
    EXPECT_TRUE(tc.IsValidValue());

    CTimecode parsed(tc);
    ASSERT_EQ(0, parsed.SetString(c.text));
    unsigned long count = 0;
    ASSERT_EQ(0, parsed.GetTotalFrame(&count));
    EXPECT_EQ(c.frames, count);
    // This is the 32-bit overload, checked against the same count as the pointer overload above.
    EXPECT_EQ(c.frames, parsed.GetTotalFrame());
}

class VideoStdTest : public ::testing::TestWithParam<VideoStdCase> {};

TEST_P(VideoStdTest, CountsFramesBothWays) {
    const VideoStdCase& std = GetParam();
    CTimecode tc;
    ASSERT_EQ(0, tc.SetVideoStd(std.code));
    // Base 30 codes leave the flag as it was, and a default object starts with it clear.
    EXPECT_FALSE(tc.IsDrop());

    switch (std.base) {
    case 30:
        EXPECT_EQ(2592000ul, tc.GetPeriodFrame());
        for (const auto& c : kNonDrop30) CheckBothWays(tc, c);
        break;
    case 25:
        EXPECT_EQ(2160000ul, tc.GetPeriodFrame());
        for (const auto& c : kNonDrop25) CheckBothWays(tc, c);
        break;
    default:
        EXPECT_EQ(2073600ul, tc.GetPeriodFrame());
        for (const auto& c : kNonDrop24) CheckBothWays(tc, c);
        break;
    }

    if (std.dropPossible) {
        // The table checks set their own digits, so the flag is switched without conversion. The
        // shorter period confirms that the drop-frame day is now in use.
        ASSERT_EQ(0, tc.SetDropFlag(1, false));
        EXPECT_EQ(2589408ul, tc.GetPeriodFrame());
        for (const auto& c : kDrop30) CheckBothWays(tc, c);
    } else {
        // Drop frame exists at base 30 alone; the refusal must also leave the flag clear.
        EXPECT_EQ(-1, tc.SetDropFlag(1, false));
        EXPECT_FALSE(tc.IsDrop());
    }
}

INSTANTIATE_TEST_SUITE_P(AllCodes, VideoStdTest, ::testing::ValuesIn(kVideoStds),
                         [](const auto& info) {
                             // GoogleTest accepts letters, digits and underscores in a test name,
                             // and names must differ; the hex code meets both. Nine characters and
                             // the terminator fit the buffer.
                             char name[16];
                             std::snprintf(name, sizeof name, "x%08lX", info.param.code);
                             return std::string(name);
                         });

// Every frame of the day maps to a distinct, valid label and back (through the digits and the 4-byte
// form); only minutes divisible by ten start at frame number 0 under drop frame.
TEST(FrameCount, WholeDayRoundTrips) {
    const struct {
        unsigned long base;
        bool drop;
    } cases[] = {{24, false}, {25, false}, {30, false}, {30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        SCOPED_TRACE(c.drop);
        CTimecode tc(c.base, c.drop);
        const unsigned long period = tc.GetPeriodFrame();
        // Five failures end the walk, so a systematic error does not print millions of messages.
        unsigned long failures = 0;
        // No minute has this value, so the label of frame 0 is checked as a minute start too.
        unsigned char previousMinute = 0xFF;
        for (unsigned long n = 0; n < period && failures < 5; ++n) {
            if (tc.SetTotalFrame(n) != 0) {
                ++failures;
                ADD_FAILURE() << "SetTotalFrame(" << n << ")";
                // After a failure the digits still belong to an earlier count, so the checks below
                // would mean nothing.
                continue;
            }
            std::array<unsigned char, 4> bytes{};
            tc.GetData(bytes.data());
            // The four bytes hold no base, so the second object has to be given one; its drop flag
            // is then reloaded from the bytes.
            CTimecode back(c.base, c.drop);
            back.SetData(bytes.data());
            if (!tc.IsValidValue() || back.GetTotalFrame() != n) {
                ++failures;
                ADD_FAILURE() << "frame " << n << " -> " << Text(tc) << " -> " << back.GetTotalFrame();
            }
            if (tc.GetMinutes() != previousMinute) {
                // Checks the first label seen in each new minute. Under drop frame minute 1 must
                // start at frame 2 and minute 10 at frame 0.
                const unsigned firstFrame = (c.drop && tc.GetMinutes() % 10 != 0) ? 2 : 0;
                if (tc.GetSeconds() != 0 || tc.GetFrames() != firstFrame) {
                    ++failures;
                    ADD_FAILURE() << "minute starts at " << Text(tc);
                }
                previousMinute = tc.GetMinutes();
            }
        }
        // The day ends at its last frame and wraps to zero.
        ASSERT_EQ(0, tc.SetTotalFrame(period - 1));
        EXPECT_EQ(c.drop ? "23:59:59.29" : (c.base == 30 ? "23:59:59:29" : c.base == 25 ? "23:59:59:24" : "23:59:59:23"),
                  Text(tc));
        // One more step brings the count to exactly one period, which must reduce to 0.
        ASSERT_EQ(0, tc.Increment(1));
        EXPECT_EQ(0u, tc.GetTotalFrame());
    }
}

TEST(VideoStd, Base25And24CodesClearDropFlagBase30CodesKeepIt) {
    for (const auto& std : kVideoStds) {
        SCOPED_TRACE(std.code);
        // Starting with the flag set makes both outcomes visible: a base 30 code keeps it, the
        // others clear it.
        CTimecode tc(30, true);
        ASSERT_EQ(0, tc.SetVideoStd(std.code));
        EXPECT_EQ(std.dropPossible, tc.IsDrop());
    }
}

TEST(VideoStd, UnlistedCodeChangesNothing) {
    // A code must match as a whole: 0x4100007C differs from 0x0100007C in its top byte alone and
    // is refused. The period 2589408 needs base 30 and the drop flag together, so it shows that
    // both were kept.
    for (unsigned long code : {0ul, 0x0100005Eul, 0x4100007Cul, 0x8100007Cul, 0x02000059ul, 0xFFFFFFFFul}) {
        CTimecode tc(30, true);
        EXPECT_EQ(-1, tc.SetVideoStd(code));
        EXPECT_TRUE(tc.IsDrop());
        EXPECT_EQ(2589408ul, tc.GetPeriodFrame());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Construction, bases and the drop-frame flag.

TEST(Timecode, ConstructorTakesOnlyKnownBasesAndDropOnlyAtThirty) {
    // Bases 29, 60 and 0 are not usable, so they end as base 0 with period 0 and no drop flag,
    // whatever was asked for.
    struct Case {
        unsigned long base;
        bool drop;
        unsigned long period;
        bool isDrop;
    } cases[] = {
        {30, true, 2589408, true}, {30, false, 2592000, false}, {25, true, 2160000, false},
        {24, true, 2073600, false}, {29, true, 0, false},        {60, false, 0, false},
        {0, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        CTimecode tc(c.base, c.drop);
        EXPECT_EQ(c.period, tc.GetPeriodFrame());
        EXPECT_EQ(c.isDrop, tc.IsDrop());
        // The drop flag is bit 6 of the frame byte, so a zero time with drop set packs as 0x40.
        const unsigned char frameByte = c.isDrop ? 0x40 : 0x00;
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into several macro arguments.
        EXPECT_EQ((std::array<unsigned char, 4>{frameByte, 0, 0, 0}), Bytes(tc));
    }
    // Without a base nothing can be counted or validated, and even count 0 is refused.
    CTimecode fresh;
    EXPECT_EQ(0ul, fresh.GetPeriodFrame());
    EXPECT_EQ(0, fresh.GetDropFlag());
    EXPECT_FALSE(fresh.IsValidValue());
    EXPECT_EQ(0xFFFFFFFFu, fresh.GetTotalFrame());
    EXPECT_EQ(-1, fresh.SetTotalFrame(0));
}

TEST(Timecode, SetDropFlagConvertsOrKeepsDigits) {
    CTimecode tc(30, false);
    ASSERT_EQ(0, tc.SetString("00:01:00:00"));
    // Copied before the conversion, so that the same digits can be tried below without converting.
    CTimecode plain(tc);

    // Non-drop 00:01:00:00 is frame 1800, and frame 1800 is labelled 00:01:00.02 under drop frame.
    // The count stays, the digits move.
    ASSERT_EQ(0, tc.SetDropFlag(1, true));
    EXPECT_EQ("00:01:00.02", Text(tc));
    EXPECT_EQ(1800u, tc.GetTotalFrame());
    EXPECT_EQ(1, tc.GetDropFlag());

    ASSERT_EQ(0, tc.SetDropFlag(0, true));  // and back
    EXPECT_EQ("00:01:00:00", Text(tc));

    // Without conversion the digits stay, so the text differs from the converted one above.
    ASSERT_EQ(0, plain.SetDropFlag(5, false));  // any non-zero value is 1
    EXPECT_EQ(1, plain.GetDropFlag());
    EXPECT_EQ("00:01:00.00", Text(plain));

    // The early return matters even with convert set: these digits count as 1798 under drop frame,
    // so a rebuild would have turned them into 00:00:59.28.
    ASSERT_EQ(0, plain.SetDropFlag(1, true));  // no change: no conversion
    EXPECT_EQ("00:01:00.00", Text(plain));
}

TEST(Timecode, SetDropFlagAtOtherBases) {
    CTimecode b25(25, false);
    // Clearing a flag that is already clear succeeds at base 25, while setting it fails whether or
    // not conversion is asked for.
    EXPECT_EQ(-1, b25.SetDropFlag(1, true));
    EXPECT_EQ(0, b25.SetDropFlag(0, true));

    CTimecode stray = FromData(25, {0x45, 0x23, 0x01, 0x80});  // drop bit set in the bytes
    ASSERT_TRUE(stray.IsDrop());
    // Once the flag is cleared the time can be counted: 1 minute 23 seconds and 5 frames is 83 *
    // 25 + 5 = 2080. The convert argument has no effect at this base.
    EXPECT_EQ(0, stray.SetDropFlag(0, true));
    EXPECT_FALSE(stray.IsDrop());
    EXPECT_EQ(2080u, stray.GetTotalFrame());

    // With no base even a request to clear the flag fails, and so does base 60, which is stored
    // but not supported here.
    CTimecode none;
    EXPECT_EQ(-1, none.SetDropFlag(0, false));
    CTimecode odd;
    odd.SetRoundedTimecodeBase(60);
    EXPECT_EQ(-1, odd.SetDropFlag(1, false));
}

TEST(Timecode, RoundedBaseCountsButDoesNotWrap) {
    CTimecode tc;
    tc.SetRoundedTimecodeBase(60);
    // The temporary array lives until the end of the full expression, so the pointer stays valid
    // during the call. The bytes mean second 1, frame 10, hence 1 * 60 + 10 = 70.
    ASSERT_EQ(0, tc.SetData(std::array<unsigned char, 4>{0x10, 0x01, 0x00, 0x00}.data()));
    EXPECT_EQ(70u, tc.GetTotalFrame());
    EXPECT_EQ(0ul, tc.GetPeriodFrame());
    // Counting needs just a non-zero base, but writing a count back needs one with a known day
    // length, so these calls fail.
    EXPECT_EQ(-1, tc.SetTotalFrame(5));
    EXPECT_EQ(-1, tc.Increment(1));
    long out = 0;
    EXPECT_EQ(-1, tc.RoundFrame(5, &out));
    EXPECT_EQ(70u, tc.GetTotalFrame());  // failures leave the digits alone
}

// ---------------------------------------------------------------------------------------------------------------
// The 4-byte form.

TEST(TimecodeData, UnpacksFieldsAndFlagsAndPacksThemBack) {
    // Byte 0 is 0x45: units 5, tens 0, bit 6 set. The last byte has just bit 7 set, so the hour is
    // 0 and the flag must reappear when packing.
    CTimecode tc = FromData(25, {0x45, 0x23, 0x01, 0x80});
    EXPECT_EQ(0, tc.GetHours());
    EXPECT_EQ(1, tc.GetMinutes());
    EXPECT_EQ(23, tc.GetSeconds());
    EXPECT_EQ(5, tc.GetFrames());
    EXPECT_EQ(1, tc.GetDropFlag());
    // The starting 7 shows that a failed count does not write to the output.
    unsigned long count = 7;
    EXPECT_EQ(-1, tc.GetTotalFrame(&count));  // drop frame at base 25
    EXPECT_EQ(7ul, count);
    EXPECT_EQ(0xFFFFFFFFu, tc.GetTotalFrame());
    EXPECT_EQ((std::array<unsigned char, 4>{0x45, 0x23, 0x01, 0x80}), Bytes(tc));
}

// The fields of each byte add up to eight bits, 4+2+1+1 or 4+3+1, so packing must restore any
// value, including nibbles that are not decimal digits.
TEST(TimecodeData, EveryByteValueRoundTripsInEveryPosition) {
    for (int position = 0; position < 4; ++position) {
        for (int value = 0; value < 256; ++value) {
            std::array<unsigned char, 4> bytes{0x12, 0x34, 0x56, 0x12};
            bytes[position] = static_cast<unsigned char>(value);
            CTimecode tc = FromData(30, bytes);
            ASSERT_EQ(bytes, Bytes(tc)) << position << " " << value;
        }
    }
}

TEST(TimecodeData, FlagBitsSurviveCountingAndText) {
    // Colour frame, byte 1/2 flags and both byte 3 flags set; drop frame set; 01:02:03.04 at base 30.
    CTimecode tc = FromData(30, {0xC4, 0x83, 0x82, 0xC1});
    EXPECT_EQ("01:02:03.04", Text(tc));
    // Frame 4 plus 26 is 30, so the time moves to 01:02:04.00. The digits in the bytes change
    // while the flag bits stay.
    ASSERT_EQ(0, tc.Increment(26));
    EXPECT_EQ((std::array<unsigned char, 4>{0xC0, 0x84, 0x82, 0xC1}), Bytes(tc));
    // Text replaces the digits alone: frame 15 is 0x15, and the colour-frame and drop bits 0xC0
    // make it 0xD5. The other bytes keep their flags in the same way.
    ASSERT_EQ(0, tc.SetString("10:20:30:15"));
    EXPECT_EQ((std::array<unsigned char, 4>{0xD5, 0xB0, 0xA0, 0xD0}), Bytes(tc));
}

TEST(TimecodeData, NullPointersFail) {
    // The base and flag are usable, so the null pointer is the reason for each failure.
    CTimecode tc(30, true);
    EXPECT_EQ(-1, tc.SetData(nullptr));
    EXPECT_EQ(-1, tc.GetData(nullptr));
    EXPECT_EQ(-1, tc.GetTotalFrame(nullptr));
    EXPECT_EQ(-1, tc.RoundFrame(1, nullptr));
}

// Units nibbles above 9 are not BCD: the value is not valid and has no frame count.
TEST(TimecodeData, NibblesAboveNineAreRejected) {
    // The range check alone would not catch them all: 0x1F reads as 10 + 15 = 25, a frame number
    // below 30, so the units nibble has to be tested separately.
    const std::array<unsigned char, 4> cases[] = {
        {0x0A, 0x00, 0x00, 0x00}, {0x1F, 0x00, 0x00, 0x00}, {0x00, 0x0B, 0x00, 0x00},
        {0x00, 0x00, 0x5C, 0x00}, {0x00, 0x00, 0x00, 0x0D}, {0x00, 0x00, 0x00, 0x1E},
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        CTimecode tc = FromData(30, bytes);
        EXPECT_FALSE(tc.IsValidValue());
        unsigned long count = 0;
        EXPECT_EQ(-1, tc.GetTotalFrame(&count));
        EXPECT_EQ(0xFFFFFFFFu, tc.GetTotalFrame());
        EXPECT_EQ(-1, tc.Increment(1));
        // Conversion counts the old digits before touching the flag, so failing there leaves the
        // flag clear.
        EXPECT_EQ(-1, tc.SetDropFlag(1, true));
        EXPECT_EQ(bytes, Bytes(tc));  // nothing changed by the failures
        EXPECT_FALSE(tc.IsDrop());
    }
}

TEST(TimecodeData, OutOfRangeFieldsAreNotValid) {
    // The rows sit on both sides of each limit. Frame 24 is valid at base 25 but not at base 24,
    // and with base 0 even a zero time is invalid.
    struct Case {
        unsigned long base;
        std::array<unsigned char, 4> bytes;
        bool valid;
    } cases[] = {
        {30, {0x29, 0x59, 0x59, 0x23}, true},  {30, {0x30, 0x00, 0x00, 0x00}, false},
        {25, {0x24, 0x00, 0x00, 0x00}, true},  {25, {0x25, 0x00, 0x00, 0x00}, false},
        {24, {0x24, 0x00, 0x00, 0x00}, false}, {30, {0x00, 0x60, 0x00, 0x00}, false},
        {30, {0x00, 0x00, 0x60, 0x00}, false}, {30, {0x00, 0x00, 0x00, 0x24}, false},
        {0, {0x00, 0x00, 0x00, 0x00}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(c.valid, FromData(c.base, c.bytes).IsValidValue());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Text.

TEST(TimecodeText, WellFormedShape) {
    // No base is needed, because this looks at the shape of the text alone; 99:99:99:99 passes
    // although no base makes it valid.
    CTimecode tc;
    for (const char* good : {"00:00:00:00", "99:99:99:99", "12:34:56.12"}) EXPECT_TRUE(tc.IsWellFormed(good)) << good;
    // The row with an embedded NUL gives its length explicitly; built from a plain literal it
    // would stop at ten characters and test the length instead. The 0xB1 row covers a byte that is
    // negative where char is signed.
    const std::string bad[] = {"",
                               "0:00:00:00",
                               "00:00:00:000",
                               "00:00:00;00",
                               "00.00:00:00",
                               "00:00.00:00",
                               "0a:00:00:00",
                               "00:00:00:0 ",
                               " 00:00:00:0",
                               "00:00:00:0\xB1",
                               std::string("00:00:00:0\0", 11),
                               "+1:00:00:00"};
    for (const auto& text : bad) EXPECT_FALSE(tc.IsWellFormed(text)) << text;
}

TEST(TimecodeText, SetStringAcceptsValidTextAndKeepsFlags) {
    CTimecode tc(30, true);
    ASSERT_EQ(0, tc.SetString("23:59:59.29"));
    EXPECT_TRUE(tc.IsDrop());
    EXPECT_EQ("23:59:59.29", Text(tc));
    EXPECT_EQ("23:59:59:29", Text(tc, false));
    ASSERT_EQ(0, tc.SetString("01:00:00:00"));  // ':' before the frames does not clear the flag
    EXPECT_TRUE(tc.IsDrop());
    // 107892 is the drop-frame hour; with the flag lost the count would be 108000.
    EXPECT_EQ(107892u, tc.GetTotalFrame());

    CTimecode plain(30, false);
    // The separator is accepted in either form, so the text written back can differ from the text
    // read: it follows the flag.
    ASSERT_EQ(0, plain.SetString("01:00:00.00"));  // '.' does not set it either
    EXPECT_FALSE(plain.IsDrop());
    EXPECT_EQ("01:00:00:00", Text(plain));
}

TEST(TimecodeText, BadTextFailsAndClearsDigitsAndFlags) {
    // The rows cover fields out of range, frame numbers equal to the base, a ';' separator and
    // text of the wrong shape. The base 0 row fails although its text is all zeros.
    struct Case {
        unsigned long base;
        const char* text;
    } cases[] = {
        {30, "24:00:00:00"}, {30, "12:34:56;12"}, {30, "00:60:00:00"}, {30, "00:00:60:00"},
        {30, "00:00:00:30"}, {25, "00:00:00:25"}, {24, "00:00:00:24"}, {0, "00:00:00:00"},
        {30, "garbage"},     {30, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting with all 32 bits set makes any digit or flag that survives the clearing
        // visible.
        CTimecode tc = FromData(c.base, {0xFF, 0xFF, 0xFF, 0xFF});
        EXPECT_EQ(-1, tc.SetString(c.text));
        EXPECT_EQ((std::array<unsigned char, 4>{}), Bytes(tc));
        // The base stays; the drop-frame flag is gone with the rest.
        EXPECT_EQ(CTimecode(c.base, false).GetPeriodFrame(), tc.GetPeriodFrame());
    }
}

TEST(TimecodeText, SetStringToTimecodeKeepsWhatWasRead) {
    CTimecode tc(30, false);
    // The shape is right, so the digits are stored before the range check turns the result to
    // false. SetString with this text would have cleared them.
    EXPECT_FALSE(tc.SetStringToTIMECODE("24:61:00:31"));
    EXPECT_EQ(24, tc.GetHours());
    EXPECT_EQ(61, tc.GetMinutes());
    EXPECT_EQ(31, tc.GetFrames());

    ASSERT_EQ(0, tc.SetString("01:02:03:04"));
    EXPECT_FALSE(tc.SetStringToTIMECODE("1:02:03:04"));  // malformed: untouched
    EXPECT_EQ("01:02:03:04", Text(tc));
}

TEST(TimecodeText, RoundTripsThroughDigitsAndBytes) {
    // Covers drop frame and the three bases with different digits in most positions, so swapped
    // fields would show up in the text.
    struct Case {
        unsigned long base;
        bool drop;
        const char* text;
    } cases[] = {
        {30, true, "00:00:00.00"},  {30, true, "13:27:48.16"}, {30, false, "23:59:59:29"},
        {25, false, "09:08:07:06"}, {24, false, "20:40:50:23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CTimecode tc(c.base, c.drop);
        ASSERT_EQ(0, tc.SetString(c.text));
        EXPECT_EQ(c.text, Text(tc));
        // The base is passed again because the bytes lack it; the drop flag travels in them, so
        // the '.' must come back by itself.
        CTimecode back = FromData(c.base, Bytes(tc));
        EXPECT_EQ(c.text, Text(back));
        EXPECT_EQ(tc.GetTotalFrame(), back.GetTotalFrame());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Wrapping within 24 hours and counts past it.

TEST(TimecodeWrap, CountsReduceIntoOneDay) {
    // Counts are read as signed before they are reduced. ULONG_MAX is therefore -1 and gives the
    // last frame of the day, and three drop-frame days plus 1800 leave 1800, which is 00:01:00.02.
    struct Case {
        unsigned long base;
        bool drop;
        unsigned long frames;
        const char* text;
    } cases[] = {
        {30, true, 2589408, "00:00:00.00"},
        {30, true, ULONG_MAX, "23:59:59.29"},
        {30, true, 2589408ul * 3 + 1800, "00:01:00.02"},
        {30, false, 2592000, "00:00:00:00"},
        {25, false, ULONG_MAX - 2159999ul, "00:00:00:00"},  // -2160000 as a signed count
        {24, false, 2073600ul * 1000 + 25, "00:00:01:01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CTimecode tc(c.base, c.drop);
        ASSERT_EQ(0, tc.SetTotalFrame(c.frames));
        EXPECT_EQ(c.text, Text(tc));
    }
}

TEST(TimecodeWrap, RoundFrame) {
    // The result must lie from 0 up to the period less one, also for negative input: -2589409
    // leaves -1, which becomes 2589407. The LONG_MIN and LONG_MAX rows work out 2^63 in unsigned
    // arithmetic and expect long to have 64 bits.
    struct Case {
        unsigned long base;
        bool drop;
        long in;
        long out;
    } cases[] = {
        {25, false, -1, 2159999},      {25, false, 2160000, 0},        {25, false, 2160001, 1},
        {30, true, -2589408, 0},       {30, true, -2589409, 2589407},
        {24, false, LONG_MIN, 2073600 - static_cast<long>((1ull << 63) % 2073600)},
        {30, false, LONG_MAX, static_cast<long>(((1ull << 63) - 1) % 2592000)},
    };
    for (const auto& c : cases) {
        CTimecode tc(c.base, c.drop);
        // -99 lies outside the range of results, so a value that was not written cannot pass for a
        // real one.
        long out = -99;
        ASSERT_EQ(0, tc.RoundFrame(c.in, &out)) << c.in;
        EXPECT_EQ(c.out, out) << c.in;
    }
    CTimecode none;
    long out = -99;
    EXPECT_EQ(-1, none.RoundFrame(5, &out));
    EXPECT_EQ(-99, out);
}

TEST(TimecodeWrap, IncrementWrapsBothWays) {
    CTimecode tc(25, false);
    // The step -1 is first reduced to 2159999, so stepping back from zero lands on the last frame
    // of the day.
    ASSERT_EQ(0, tc.Increment(-1));
    EXPECT_EQ("23:59:59:24", Text(tc));
    ASSERT_EQ(0, tc.Increment(1));
    EXPECT_EQ("00:00:00:00", Text(tc));

    CTimecode drop(30, true);
    ASSERT_EQ(0, drop.SetString("00:00:59.29"));
    // Frame 1799 plus one is 1800, whose label skips numbers 0 and 1; stepping back must cross the
    // same gap.
    ASSERT_EQ(0, drop.Increment(1));
    EXPECT_EQ("00:01:00.02", Text(drop));
    ASSERT_EQ(0, drop.Increment(-1));
    EXPECT_EQ("00:00:59.29", Text(drop));
    // Counting on from 1799, three frames give 1802, labelled 00:01:00.04.
    ASSERT_EQ(0, drop.Increment(2589408L * 1000000 + 3));  // many days forward: same as 3 frames
    EXPECT_EQ("00:01:00.04", Text(drop));
    // Each step is reduced to less than a day before it is added, so the extremes do not overflow
    // and together cancel out.
    ASSERT_EQ(0, drop.Increment(LONG_MIN));
    ASSERT_EQ(0, drop.Increment(LONG_MAX));
    ASSERT_EQ(0, drop.Increment(1));  // LONG_MIN + LONG_MAX + 1 == 0
    EXPECT_EQ("00:01:00.04", Text(drop));

    // Out-of-range digits count on and land back inside the day.
    CTimecode late = FromData(25, {0x00, 0x00, 0x00, 0x30});  // 30:00:00:00
    // Thirty hours at base 25 count as 2700000; a step of 0 still rebuilds the digits, and 2700000
    // - 2160000 = 540000 is six hours.
    ASSERT_EQ(0, late.Increment(0));
    EXPECT_EQ("06:00:00:00", Text(late));

    CTimecode none;
    EXPECT_EQ(-1, none.Increment(1));
}

TEST(TimecodeWrap, GetStringFromFrameCountsHoursPastOneDay) {
    // The time within the day comes from the wrapped count and 24 hours are added per whole day:
    // two days and 5 frames read 48:00:00:05. Ten whole days is the first count refused, as the
    // highest hour is 239.
    struct Case {
        unsigned long base;
        bool drop;
        unsigned long frames;
        const char* text;  // nullptr: fails
    } cases[] = {
        {25, false, 2160000ul * 2 + 5, "48:00:00:05"},
        {25, false, 2160000ul * 10 - 1, "239:59:59:24"},
        {25, false, 2160000ul * 10, nullptr},
        {30, true, 2589408ul + 17982, "24:10:00.00"},
        {30, false, 1800, "00:01:00:00"},
        {24, false, ULONG_MAX, nullptr},
        {0, false, 5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        CTimecode tc(c.base, c.drop);
        // SetString would fail without a base, so that row keeps its zero digits.
        if (c.base != 0) {
            ASSERT_EQ(0, tc.SetString(c.drop ? "01:02:03.04" : "01:02:03:04"));
        }
        const std::string before = Text(tc);
        // A marker text, so the failing rows can show that the output string was not written.
        std::string out = "untouched";
        if (c.text) {
            ASSERT_EQ(0, tc.GetStringFromFrame(c.frames, out));
            EXPECT_EQ(c.text, out);
        } else {
            EXPECT_EQ(-1, tc.GetStringFromFrame(c.frames, out));
            EXPECT_EQ("untouched", out);
        }
        EXPECT_EQ(before, Text(tc));  // the object itself is not changed
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Bit packing helpers.

TEST(TimecodeBits, PackAndSplit) {
    // No base is needed, as the packing helpers work on their arguments alone.
    CTimecode tc;
    EXPECT_EQ(0xFF, tc.Make4211(0xF, 0x3, 1, 1));
    EXPECT_EQ(0x95, tc.Make431(5, 9, 0));  // inputs are not masked: tens 9 reaches bit 7
    EXPECT_EQ(0x7A, tc.Make4211(0xA, 0x3, 1, 0));

    unsigned char units = 0, tens = 0, bit6 = 0, bit7 = 0;
    // 0xB7 is 1011 0111: the low four bits give 7, the next two 3, then bit 6 is 0 and bit 7 is 1.
    tc.Get4211(0xB7, &units, &tens, &bit6, &bit7);
    EXPECT_EQ((std::array<int, 4>{7, 3, 0, 1}), (std::array<int, 4>{units, tens, bit6, bit7}));
    // With three bits for the tens, 0xF9 gives 7 and leaves bit 7 as the flag.
    tc.Get431(0xF9, &units, &tens, &bit7);
    EXPECT_EQ((std::array<int, 3>{9, 7, 1}), (std::array<int, 3>{units, tens, bit7}));

    // 0xB5 is 1011 0101: three bits off the bottom are 101, or 5, and 10110, or 0x16, remains. A
    // width of 0 takes nothing, while 8 takes all that is left and leaves zero.
    unsigned char byte = 0xB5;
    EXPECT_EQ(5, tc.Shift(byte, 3));
    EXPECT_EQ(0x16, byte);
    EXPECT_EQ(0, tc.Shift(byte, 0));
    EXPECT_EQ(0x16, byte);
    EXPECT_EQ(0x16, tc.Shift(byte, 8));
    EXPECT_EQ(0, byte);
}

// ---------------------------------------------------------------------------------------------------------------
// User bits.

TEST(UsersBit, RoundTripsAndReadsAsNumber) {
    CUsersBit bits;
    // Non-zero starting values show that a fresh object really writes zeros to both outputs.
    std::array<unsigned char, 4> out{9, 9, 9, 9};
    unsigned long value = 7;
    ASSERT_EQ(0, bits.GetData(out.data()));
    EXPECT_EQ((std::array<unsigned char, 4>{}), out);
    ASSERT_EQ(0, bits.GetData(&value));
    EXPECT_EQ(0ul, value);

    // The first byte is the least significant, so 0x80 there is 0x80 and in the last place
    // 0x80000000. That last row would also show a sign extended into the upper half of a 64-bit
    // long.
    const struct {
        std::array<unsigned char, 4> bytes;
        unsigned long value;
    } cases[] = {
        {{0x01, 0x02, 0x03, 0x04}, 0x04030201ul},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFul},
        {{0x80, 0x00, 0x00, 0x00}, 0x80ul},
        {{0x00, 0x00, 0x00, 0x80}, 0x80000000ul},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(0, bits.SetData(c.bytes.data()));
        ASSERT_EQ(0, bits.GetData(out.data()));
        EXPECT_EQ(c.bytes, out);
        ASSERT_EQ(0, bits.GetData(&value));
        EXPECT_EQ(c.value, value);
    }

    EXPECT_EQ(-1, bits.SetData(nullptr));
    // The casts pick an overload; a bare nullptr would fit both pointer types and not compile.
    EXPECT_EQ(-1, bits.GetData(static_cast<unsigned char*>(nullptr)));
    EXPECT_EQ(-1, bits.GetData(static_cast<unsigned long*>(nullptr)));
    ASSERT_EQ(0, bits.GetData(&value));
    EXPECT_EQ(0x80000000ul, value);  // failures change nothing
}

}  // namespace
