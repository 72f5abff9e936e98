// Timecode, date, path, URL and mob-id conversions of the utility library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "aaf/AAFTypes.h"
#include "drusk/vesk_path.h"
#include "drusk/vesk_string.h"
#include "drusk/vesk_time.h"
#include "drusk/vesk_umid.h"
#include "vesk_test/support.h"
#include "yorrin/timecode.h"

namespace {

// The text is copied out before the reference is given up, because the release may free the
// string. The call uses up the caller's reference, so the pointer must not be used afterwards, and
// it must not be null.
std::string Take(ILornString* string) {
    std::string text = string->GetUTF8Text();
    string->Release();
    return text;
}

TEST(Timecode, FrameCountsAgreeWithTheKitTimecodeLibrary) {
    // The frame fields stay below 24, so these texts are valid at all the rates below. 00:01:00:02
    // is the first count after a drop-frame minute begins: at 30 drop the numbers 00 and 01 are
    // skipped there, so it is frame 1800.
    const char* texts[] = {"00:00:00:00", "00:00:01:00", "00:00:59:23", "00:01:00:02", "00:09:59:20",
                           "00:10:00:00", "01:00:00:00", "12:34:56:12", "23:59:59:23", "10:11:12:13"};
    struct Rate {
        uint16_t base;
        bool drop;
    } rates[] = {{24, false}, {25, false}, {30, false}, {30, true}, {25, true}};
    for (const Rate& rate : rates) {
        for (const char* text : texts) {
            CTimecode reference(rate.base, rate.drop);
            ASSERT_EQ(reference.SetString(text), 0) << text;
            const uint32_t expected = reference.GetTotalFrame();
            // Stops here if the reference gives 0xFFFFFFFF, which would otherwise be widened to
            // 4294967295 and compared as though it were a real count.
            ASSERT_NE(expected, 0xFFFFFFFFu) << text;
            // Starting at -1 means an output left unwritten cannot match, since the expected count
            // comes from an unsigned value.
            int64_t frames = -1;
            ASSERT_EQ(Vesk::ConvertTCStringToFrames(text, rate.base, rate.drop, frames), LORN_OK) << text;
            EXPECT_EQ(frames, int64_t(expected)) << text << " at " << rate.base << (rate.drop ? " drop" : "");
        }
        // The maximum duration is the length of one whole timecode day, the same period after
        // which the reference wraps.
        EXPECT_EQ(Vesk::GetMaxDuration(rate.base, rate.drop), CTimecode(rate.base, rate.drop).GetPeriodFrame());
    }
    // Separators do not change the count; drop frame is decided by the argument.
    int64_t colon = 0;
    int64_t semicolon = 0;
    ASSERT_EQ(Vesk::ConvertTCStringToFrames("01:02:03:04", 30, true, colon), LORN_OK);
    // This text also has a blank at both ends and mixes two separators, so surrounding spaces must
    // be skipped as well.
    ASSERT_EQ(Vesk::ConvertTCStringToFrames(" 01;02;03.04 ", 30, true, semicolon), LORN_OK);
    EXPECT_EQ(colon, semicolon);
}

TEST(Timecode, HighRatesCountTwiceTheirLowRate) {
    EXPECT_TRUE(Vesk::TCFPSIsHighFPS(60));
    EXPECT_TRUE(Vesk::TCFPSIsHighFPS(50));
    EXPECT_FALSE(Vesk::TCFPSIsHighFPS(30));
    EXPECT_FALSE(Vesk::TCFPSIsHighFPS(24));
    EXPECT_EQ(Vesk::TCGetCorrespondingLowFPS(60), 30);
    EXPECT_EQ(Vesk::TCGetCorrespondingLowFPS(50), 25);
    // A rate that is already low comes back unchanged.
    EXPECT_EQ(Vesk::TCGetCorrespondingLowFPS(25), 25);

    // The frame fields are 00 because a frame number means the same offset at both rates and would
    // break the doubling. For example, 00:12:34:00 at 30 drop is 22620 - 2 * 11 = 22598 frames,
    // since minute 10 drops nothing, and 45196 at 60 drop.
    for (const char* text : {"01:00:00:00", "00:12:34:00", "23:00:10:00"}) {
        CTimecode low(30, true);
        ASSERT_EQ(low.SetString(text), 0);
        int64_t high = 0;
        ASSERT_EQ(Vesk::ConvertTCStringToFrames(text, 60, true, high), LORN_OK);
        EXPECT_EQ(high, 2 * int64_t(low.GetTotalFrame())) << text;
    }
    EXPECT_EQ(Vesk::GetMaxDuration(60, true), 2 * Vesk::GetMaxDuration(30, true));
    // Without a second argument nothing is dropped: 50 * 86400 = 4320000.
    EXPECT_EQ(Vesk::GetMaxDuration(50), 4320000u);
    // 30 * 86400 = 2592000, less two numbers in 1296 of the day's 1440 minutes (each tenth minute
    // is spared), gives 2589408.
    EXPECT_EQ(Vesk::GetMaxDuration(30, true), 2589408u);
}

TEST(Timecode, RefusesMalformedTextsAndLeavesTheCount) {
    // The first four have a field out of range, such as frame 30 where 29 is the highest at this
    // rate. The others have the wrong shape: a one-digit hour, too few or too many fields,
    // letters, no text, or a separator that is not accepted.
    for (const char* text : {"24:00:00:00", "00:60:00:00", "00:00:60:00", "00:00:00:30", "0:00:00:00", "00:00:00",
                             "00:00:00:00:00", "aa:bb:cc:dd", "", "00-00-00-00"}) {
        // 77 is a mark that shows whether a refused text still wrote to the output.
        int64_t frames = 77;
        EXPECT_EQ(Vesk::ConvertTCStringToFrames(text, 30, false, frames), LORN_E_INVALIDARG) << text;
        EXPECT_EQ(frames, 77);
    }
    int64_t frames = 0;
    EXPECT_EQ(Vesk::ConvertTCStringToFrames("00:00:00:00", 0, false, frames), LORN_E_INVALIDARG);
    // A null text has its own error code, apart from the one for an empty or malformed text. The
    // cast gives the null its pointer type.
    EXPECT_EQ(Vesk::ConvertTCStringToFrames(static_cast<const char*>(nullptr), 30, false, frames), LORN_E_POINTER);
}

// Leaves out the fraction, so tests that care about hundredths have to check that field
// themselves.
std::string StampText(const aafTimeStamp_t& stamp) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", stamp.date.year, stamp.date.month,
                  stamp.date.day, stamp.time.hour, stamp.time.minute, stamp.time.second);
    return text;
}

TEST(Dates, ClipDatesBecomeUTCTimeStampsAsTheDateToolReadsThem) {
    VESK_REQUIRE_TOOL("date");
    // The offsets push the UTC result over a day, month or year boundary:
    // 2012-12-31T23:30:00-01:00 becomes 2013-01-01 00:30:00, and 2012-03-01T00:30:00+01:00 falls
    // back to 2012-02-29 23:30:00. One offset is written without its colon.
    const char* texts[] = {"2012-03-04T01:30:00+09:00", "2012-12-31T23:30:00-01:00", "2012-03-01T00:30:00+01:00",
                           "2009-08-31T10:27:55Z",      "2024-02-29T13:05:09+05:30", "2000-01-01T00:00:00-0800",
                           "1999-12-31T23:59:59+00:00"};
    for (const char* text : texts) {
        aafTimeStamp_t stamp{};
        ASSERT_EQ(Vesk::ConvertTimeString(text, stamp), LORN_OK) << text;
        const vesk_test::CommandResult reference =
            vesk_test::Run("date -u -d " + vesk_test::ShellQuote(text) + " '+%Y-%m-%d %H:%M:%S'");
        ASSERT_EQ(reference.exitCode, 0) << reference.output;
        // The tool ends its output with a newline, so one is added to our side.
        EXPECT_EQ(StampText(stamp) + "\n", reference.output) << text;
        EXPECT_EQ(stamp.time.fraction, 0);
    }
    aafTimeStamp_t stamp{};
    ASSERT_EQ(Vesk::ConvertTimeString("2012-03-04T05:06:07.5Z", stamp), LORN_OK);  // hundredths
    EXPECT_EQ(StampText(stamp), "2012-03-04 05:06:07");
    EXPECT_EQ(stamp.time.fraction, 50);
    // A date alone means midnight, and the time fields left from the call before must be
    // overwritten.
    ASSERT_EQ(Vesk::ConvertTimeString("2012-03-04", stamp), LORN_OK);
    EXPECT_EQ(StampText(stamp), "2012-03-04 00:00:00");
}

TEST(Dates, RefusesTextsThatAreNoDateAndLeavesTheStamp) {
    // Covers days missing from the calendar (2011 is no leap year), a month and an hour out of
    // range, an offset of a full 24 hours and a stray trailing letter. One entry is valid and is
    // handled apart in the loop.
    for (const char* text : {"2012-02-30T00:00:00Z", "2011-02-29", "2012-13-01", "2012-03-04T25:00:00",
                             "2012-03-04T05:06", "yesterday", "", "2012-03-04T05:06:07+24:00", "2012-03-04X"}) {
        aafTimeStamp_t stamp{};
        // A year that none of the texts contain, so a partly written stamp shows up.
        stamp.date.year = 1234;
        const int32_t result = Vesk::ConvertTimeString(text, stamp);
        if (std::strcmp(text, "2012-03-04T05:06") == 0) {
            EXPECT_EQ(result, LORN_OK);  // seconds may be left out
            continue;
        }
        EXPECT_EQ(result, LORN_E_INVALIDARG) << text;
        EXPECT_EQ(stamp.date.year, 1234) << text;
    }
}

TEST(Dates, ConvertTimeReadsTheWallClockForZero) {
    // Freezes the clock at 2012-03-04 01:30:00 UTC, so the reading for zero can be compared
    // exactly.
    drusk::SetWallClockForTesting([]() -> time_t { return 1330824600; });
    aafTimeStamp_t stamp{};
    ASSERT_EQ(Vesk::ConvertTime(0, stamp), LORN_OK);
    EXPECT_EQ(StampText(stamp), "2012-03-04 01:30:00");
    // Null brings the real clock back. The last call below depends on it, and a frozen clock would
    // otherwise carry over into later tests.
    drusk::SetWallClockForTesting(nullptr);
    // One day plus 3661 seconds, that is 1 h 1 min 1 s after midnight on the second day. A nonzero
    // value does not consult the clock.
    ASSERT_EQ(Vesk::ConvertTime(86400 + 3661, stamp), LORN_OK);
    EXPECT_EQ(StampText(stamp), "1970-01-02 01:01:01");
    ASSERT_EQ(Vesk::ConvertTime(0, stamp), LORN_OK);
    // Needs a machine whose own clock is set to 2024 or later.
    EXPECT_GE(stamp.date.year, 2024);
}

TEST(Paths, SplitPathGivesTheBaseName) {
    // Just the last extension is removed, a dot in a folder name does not count, and a leading dot
    // starts a name, not an extension. A path ending in a separator has an empty name.
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {{"/Volumes/CARD/CONTENTS/CLIP/0001AB.XML", "0001AB"},
                 {"0001AB", "0001AB"},
                 {"/a/.hidden", ".hidden"},
                 {"/a.b/c", "c"},
                 {"/a/b.tar.gz", "b.tar"},
                 {"/a/b/", ""}};
    for (const Case& c : cases) {
        ILornString* out = nullptr;
        // The temporary string lives until the end of this statement, which keeps the pointer from
        // InArg valid during the call.
        ASSERT_EQ(Vesk::VeskSplitPath(VeskString(c.path).InArg(), &out), LORN_OK);
        EXPECT_EQ(Take(out), c.name) << c.path;
    }
    ILornString* out = nullptr;
    EXPECT_EQ(Vesk::VeskSplitPath(nullptr, &out), LORN_E_POINTER);
}

TEST(Paths, FileURLsEncodeSpacesAndNonASCIIAndDecodeBack) {
    // Holds two- and three-byte UTF-8 characters and the signs %, # and ?, which have a meaning of
    // their own in a URL and must be escaped.
    const std::string path = "/Volumes/NO NAME/CONTENTS/CLIP/Clip \xc3\xa9t\xc3\xa9 \xe5\x90\x8d%#?.XML";
    ILornString* url = nullptr;
    ASSERT_EQ(Vesk::MakeURLPathFromFilePath(VeskString(path.c_str()).InArg(), &url), LORN_OK);
    const std::string text = Take(url);
    EXPECT_EQ(text,
              "file:///Volumes/NO%20NAME/CONTENTS/CLIP/Clip%20%C3%A9t%C3%A9%20%E5%90%8D%25%23%3F.XML");
    for (char c : text) {
        // Both bounds are needed because the sign of char depends on the platform: an unescaped
        // byte from 0x80 up fails the first test when char is signed and the second when it is
        // not.
        EXPECT_TRUE(c > 0x20 && c < 0x7F) << int(c);
    }
    std::string back;
    ASSERT_TRUE(drusk::PathFromFileURL(text, &back));
    EXPECT_EQ(back, path);
    // localhost counts as this machine, and an escaped slash decodes to an ordinary separator.
    ASSERT_TRUE(drusk::PathFromFileURL("file://localhost/a%2Fb%20c", &back));
    EXPECT_EQ(back, "/a/b c");

    // Refused are another scheme, another host, a cut-off escape, an escape that is not
    // hexadecimal, and an encoded zero byte, which would end a C string early.
    for (const char* bad : {"http://host/a", "file://otherhost/a", "file:///a%2", "file:///a%zz", "file:///a%00"}) {
        EXPECT_FALSE(drusk::PathFromFileURL(bad, &back)) << bad;
    }
    EXPECT_EQ(Vesk::MakeURLPathFromFilePath(VeskString("relative/path").InArg(), &url), LORN_E_INVALIDARG);
    EXPECT_EQ(Vesk::MakeURLPathFromFilePath(VeskString("").InArg(), &url), LORN_E_INVALIDARG);
    EXPECT_EQ(Vesk::MakeURLPathFromFilePath(nullptr, &url), LORN_E_POINTER);
}

TEST(MobIDs, UMIDTextFollowsTheOneConvention) {
    const char* text = "060A2B340101010501010D43130000006C291C00721605D2080046020117F001";
    aafMobID_t id{};
    ASSERT_EQ(Vesk::GetMobIDFromString(text, id), LORN_OK);
    const uint8_t label[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x43};
    EXPECT_EQ(std::memcmp(id.SMPTELabel, label, 12), 0);
    EXPECT_EQ(id.length, 0x13);
    EXPECT_EQ(id.instanceHigh, 0);
    EXPECT_EQ(id.material.Data1, 0x6C291C00u);
    EXPECT_EQ(id.material.Data2, 0x7216);
    EXPECT_EQ(id.material.Data3, 0x05D2);
    const uint8_t tail[8] = {0x08, 0x00, 0x46, 0x02, 0x01, 0x17, 0xF0, 0x01};
    EXPECT_EQ(std::memcmp(id.material.Data4, tail, 8), 0);
    // In memory: bytes 0-15 as stored, 16-19 reversed, 20-21 and 22-23 swapped, 24-31 as stored.
    uint8_t memory[32];
    // The byte comparisons below cover 32 bytes, so the structure must have no padding.
    static_assert(sizeof(aafMobID_t) == 32);
    std::memcpy(memory, &id, 32);
    // This layout holds on a little-endian machine: Data1 is 0x6C291C00 and lies in memory as 00
    // 1C 29 6C.
    const uint8_t expected[32] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D,
                                  0x43, 0x13, 0x00, 0x00, 0x00, 0x00, 0x1C, 0x29, 0x6C, 0x16, 0x72,
                                  0xD2, 0x05, 0x08, 0x00, 0x46, 0x02, 0x01, 0x17, 0xF0, 0x01};
    EXPECT_EQ(std::memcmp(memory, expected, 32), 0);

    uint8_t umid[32];
    drusk::MobIDToUMID(id, umid);
    aafMobID_t again{};
    drusk::UMIDToMobID(umid, again);
    EXPECT_EQ(std::memcmp(&again, &id, 32), 0);
    // The UMID keeps the byte order of the text, so byte 16 is 6C, where the structure in memory
    // has 00.
    EXPECT_EQ(umid[16], 0x6C);
    EXPECT_EQ(umid[23], 0xD2);

    // The same id from the other text forms.
    for (const std::string& form : {std::string("urn:smpte:umid:060a2b34.01010105.01010d43.13000000.6c291c00.721605d2."
                                                "08004602.0117f001"),
                                    std::string(text) + std::string(64, '0')}) {
        aafMobID_t other{};
        ASSERT_EQ(Vesk::GetMobIDFromString(form.c_str(), other), LORN_OK) << form;
        EXPECT_EQ(std::memcmp(&other, &id, 32), 0) << form;
    }
    // The last two are near misses: 63 digits, and 64 characters ending in one that is not
    // hexadecimal.
    for (const char* bad : {"", "060A2B34", "060A2B340101010501010D43130000006C291C00721605D2080046020117F00",
                            "060A2B340101010501010D43130000006C291C00721605D2080046020117F00G"}) {
        aafMobID_t untouched = id;
        EXPECT_EQ(Vesk::GetMobIDFromString(bad, untouched), LORN_E_INVALIDARG) << bad;
        EXPECT_EQ(std::memcmp(&untouched, &id, 32), 0);
    }
}

// Runs the required order of begin, add and finish on one context. It uses EXPECT because the
// ASSERT macros need a function that returns nothing.
lornUID Generate(const std::vector<std::string>& pieces) {
    Vesk::GenerateUMIDFromDataContext context;
    EXPECT_EQ(Vesk::GenerateUMIDFromData_Begin(&context), LORN_OK);
    for (const std::string& piece : pieces) {
        EXPECT_EQ(Vesk::GenerateUMIDFromData_AddData(&context, static_cast<uint32_t>(piece.size()), piece.data()),
                  LORN_OK);
    }
    lornUID out{};
    EXPECT_EQ(Vesk::GenerateUMIDFromData_Finish(&context, &out), LORN_OK);
    return out;
}

TEST(MobIDs, IdentifiersFromDataAreStableNameBasedIds) {
    // SHA-1("abc") = a9993e36 4706816a ba3e2571 7850c26c ..., laid out as a version 5 identifier.
    const lornUID abc{0xa9993e36, 0x4706, 0x516a, {0xba, 0x3e, 0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c}};
    EXPECT_EQ(Generate({"abc"}), abc);
    // How the data is cut into pieces must not matter, and an empty piece adds nothing.
    EXPECT_EQ(Generate({"a", "", "bc"}), abc);
    // SHA-1 of a million "a" = 34aa973c d4c4daa4 f61eeb2b dbad2731 ...
    const std::string thousand(1000, 'a');
    // Here both changes show: daa4 becomes 5aa4, and f6 becomes b6.
    const lornUID million{0x34aa973c, 0xd4c4, 0x5aa4, {0xb6, 0x1e, 0xeb, 0x2b, 0xdb, 0xad, 0x27, 0x31}};
    EXPECT_EQ(Generate(std::vector<std::string>(1000, thousand)), million);
    EXPECT_NE(Generate({"/Volumes/CARD1"}), Generate({"/Volumes/CARD2"}));

    Vesk::GenerateUMIDFromDataContext context;
    EXPECT_EQ(Vesk::GenerateUMIDFromData_Begin(nullptr), LORN_E_POINTER);
    Vesk::GenerateUMIDFromData_Begin(&context);
    EXPECT_EQ(Vesk::GenerateUMIDFromData_AddData(&context, 4, nullptr), LORN_E_POINTER);
    EXPECT_EQ(Vesk::GenerateUMIDFromData_Finish(&context, nullptr), LORN_E_POINTER);
}

TEST(Clock, IntervalsInMilliseconds) {
    const timeval a{100, 900000};
    const timeval b{102, 100000};
    EXPECT_TRUE(Vesk::TimeIsOlder(a, b));
    EXPECT_FALSE(Vesk::TimeIsOlder(b, a));
    EXPECT_FALSE(Vesk::TimeIsOlder(a, a));
    // The microseconds run backwards here, so they must be borrowed from the seconds: 2000 ms -
    // 800 ms = 1200 ms.
    EXPECT_EQ(Vesk::TimeGetDifference(a, b), 1200);
    EXPECT_EQ(Vesk::TimeGetDifference(b, a), -1200);
    timeval first{};
    timeval second{};
    Vesk::TimeGetNow(first);
    Vesk::TimeGetNow(second);
    // Two readings may be equal, so the test asks just that time has not gone back.
    EXPECT_FALSE(Vesk::TimeIsOlder(second, first));
}

}  // namespace
