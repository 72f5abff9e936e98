// UMID values, checks and text forms (no clock involved).
#include "nollan/umid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mostel/log.h"
#include "umid_test_util.h"

namespace {

using kivo_middle_common::LogCapture;
using umid_test::Hex;

// Takes two hex digits per byte. Testing i + 1 keeps an empty string from underflowing and drops
// an odd last digit. std::stoi throws when a pair does not begin with a hex digit, so bad text for
// the text factories must not pass through here.
std::vector<unsigned char> Bytes(const std::string& hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// 64 digits for 32 bytes. The tests below patch single bytes of it: 7 is the label version (05),
// 10 the material type (0D), 11 the method byte (43), 12 the length byte (13) and 13-15 the
// instance number.
const std::string kBasic = "060A2B340101010501010D4313000000" "1122334455667788" "0123456789ABCDEF";
// Parentheses matter here: 16 is a repeat count, whereas braces would build a two-character string
// from 16 and '0'.
const std::string kNoTime(16, '0');
const std::string kNoSpatial(24, '0');
const std::string kCodes = "4A502020" "41424344" "00000000";

// Digits 24-25 are byte 12, the length byte. It counts the bytes after itself: 0x13 = 19 gives 13
// + 19 = 32 for a basic UMID, 0x33 = 51 gives 13 + 51 = 64 for an extended one. The tail is 8
// bytes of time/date, 12 of spatial data and 12 of codes, so arguments of another length would
// shift the codes.
std::string Extended(const std::string& timeDate = kNoTime, const std::string& spatial = kNoSpatial) {
    std::string text = kBasic;
    text.replace(24, 2, "33");
    return text + timeDate + spatial + kCodes;
}

// The factory hands over a raw pointer that the caller owns, null when the bytes are refused. The
// byte vector dies at the end of the return statement, so later reads must not depend on that
// buffer.
std::unique_ptr<CUmid> FromExtended(const std::string& hex) {
    return std::unique_ptr<CUmid>(CUmid::GetInstanceExtended(Bytes(hex).data()));
}

TEST(UmidConversions, BcdAndHex) {
    CUmidBasic umid;
    // Only the last two decimal digits are kept, one per nibble: 1234 gives 34 and so 0x34.
    EXPECT_EQ(umid.Last2digitsToByte(1234), 0x34);
    EXPECT_EQ(umid.Last2digitsToByte(7), 0x07);
    EXPECT_EQ(umid.ByteTo2digits(0x99), 99);
    // 255 is the failure value. It cannot be mistaken for a result, since two decimal digits reach
    // 99 at most.
    EXPECT_EQ(umid.ByteTo2digits(0x9A), 255);
    EXPECT_EQ(umid.ByteTo2digits(0xA0), 255);

    const unsigned char bin[3] = {0x0A, 0xBC, 0xF0};
    // Exactly two characters per byte with no room for a terminator, hence the explicit length
    // when the string is built below.
    unsigned char text[6];
    ASSERT_TRUE(umid.BinaryToText(bin, text, 3));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 6), "0ABCF0");

    unsigned char back[3] = {};
    ASSERT_TRUE(umid.TextToBinary(reinterpret_cast<const unsigned char*>("0abcF0"), back, 3));
    EXPECT_EQ(Hex(back, 3), "0ABCF0");

    // Created after the successful conversions, so the count of 2 covers just the two refused
    // texts.
    LogCapture log;
    // The third argument counts bytes, so 3 asks for six digits. This literal ends after two, and
    // conversion has to stop at the zero character instead of reading beyond the array.
    EXPECT_FALSE(umid.TextToBinary(reinterpret_cast<const unsigned char*>("0a\0"), back, 3));
    EXPECT_FALSE(umid.TextToBinary(reinterpret_cast<const unsigned char*>("0G1122"), back, 3));
    EXPECT_EQ(log.CountMessage("Invalid text!"), 2u);
    EXPECT_FALSE(umid.BinaryToText(nullptr, text, 3));
    EXPECT_TRUE(log.HasMessage("Argument is NULL pointer!"));
}

TEST(UmidConversions, ModifiedJulianDateEdges) {
    CUmidBasic umid;
    // -1 marks a refused date. Day 0 is 1858-11-17, so the day before is already out of range, and
    // 4596-10-12 is the last day that fits six digits. 1900 has no February 29 because it divides
    // by 100 but not by 400, while 2000 divides by 400 and has one.
    struct Case {
        unsigned y, m, d;
        long mjd;
    } cases[] = {
        {1858, 11, 17, 0},  {2000, 2, 29, 51603}, {1900, 2, 29, -1}, {1858, 11, 16, -1}, {1857, 12, 31, -1},
        {2023, 13, 1, -1},  {2023, 0, 1, -1},     {2023, 4, 31, -1}, {2023, 1, 0, -1},   {2024, 2, 29, 60369},
        {4596, 10, 12, 999999}, {4596, 10, 13, -1}, {5000, 1, 1, -1},   {5001, 1, 1, -1},  {1970, 1, 1, 40587},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(umid.GetMJD(c.y, c.m, c.d), c.mjd) << c.y << "-" << c.m << "-" << c.d;
    }
    unsigned y, m, d;
    ASSERT_TRUE(umid.GetYMD(51603, &y, &m, &d));
    // Packs the date into one number so a single comparison covers all three parts: 2000 * 10000 +
    // 2 * 100 + 29 = 20000229.
    EXPECT_EQ(y * 10000 + m * 100 + d, 20000229u);
    ASSERT_TRUE(umid.GetYMD(0, &y, &m, &d));
    EXPECT_EQ(y * 10000 + m * 100 + d, 18581117u);

    LogCapture log;
    EXPECT_FALSE(umid.GetYMD(1000000, &y, &m, &d));
    EXPECT_TRUE(log.HasMessage("Invalid argument(ulMJD)!"));
}

TEST(UmidConversions, EveryMjdRoundTripsThroughItsDate) {
    CUmidBasic umid;
    unsigned y, m, d;
    // Covers the whole six-digit range. The assertions inside are fatal, so a broken conversion
    // stops at the first bad day instead of reporting up to a million failures.
    for (unsigned long mjd = 0; mjd <= 999999; ++mjd) {
        ASSERT_TRUE(umid.GetYMD(mjd, &y, &m, &d));
        ASSERT_EQ(umid.GetMJD(y, m, d), static_cast<long>(mjd)) << y << "-" << m << "-" << d;
    }
}

TEST(UmidLabel, AcceptsOnlyTheKitsLabels) {
    // Each row overwrites at most one byte of kBasic, so a refusal can be traced to that byte; an
    // index of -1 leaves the label as built.
    struct Case {
        const char* what;
        int byte;
        unsigned char value;
        bool valid;
    } cases[] = {
        {"as built", -1, 0, true},
        {"registry byte", 4, 0x02, false},
        {"byte 8", 8, 0x02, false},
        {"version 5 with type 4", 10, 0x04, false},
        {"version 5 with type 7", 10, 0x07, false},
        {"version 5 with type 15", 10, 0x0F, true},
        {"method 0x50", 11, 0x50, false},
        {"method low nibble 4", 11, 0x44, false},
        {"method low nibble 15", 11, 0x4F, true},
        {"method low nibble 0", 11, 0x00, true},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = Bytes(kBasic);
        if (c.byte >= 0) bytes[c.byte] = c.value;
        CUmidBasic umid;
        // A fresh capture per row keeps the message of an earlier refusal from satisfying this
        // one.
        LogCapture log;
        EXPECT_EQ(umid.IsValidUniversalLabel(bytes.data()), c.valid) << c.what;
        // Checked before SetBasicUmid runs, so the message can only come from the direct label
        // check. The comparison works both ways: a refused label must log it and an accepted one
        // must not.
        EXPECT_EQ(log.HasMessage("IsValidUniversalLabel() error: Invalid unversal label!"), !c.valid) << c.what;
        EXPECT_EQ(umid.SetBasicUmid(bytes.data()), c.valid) << c.what;
    }
    // Version 1 labels carry the material types 1 to 4.
    std::vector<unsigned char> old = Bytes(kBasic);
    old[7] = 0x01;
    old[10] = 0x03;
    EXPECT_TRUE(CUmidBasic().IsValidUniversalLabel(old.data()));
    old[10] = 0x05;
    EXPECT_FALSE(CUmidBasic().IsValidUniversalLabel(old.data()));
}

TEST(UmidText, LowerCaseAcceptedUpperCaseWritten) {
    std::string lower = kBasic;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    std::unique_ptr<CUmid> umid(CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(lower.c_str())));
    ASSERT_TRUE(umid);
    // Sized for the longer form: 128 digits and a terminator.
    unsigned char text[129];
    // Filling with 'x' proves that the zero found at index 64 was written by the call and was not
    // there before.
    std::memset(text, 'x', sizeof text);
    ASSERT_TRUE(umid->GetBasicUmidText(text));
    EXPECT_EQ(text[64], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), kBasic);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text) + 24, 2), "13");
    EXPECT_EQ(umid->GetMaterialType(), 0x0D);

    // The same UMID as an extended one: "33" at 24-25, bytes 32-63 zero.
    std::memset(text, 'x', sizeof text);
    ASSERT_TRUE(umid->GetExtendedUmidText(text));
    EXPECT_EQ(text[128], 0);
    std::string expected = kBasic;
    expected.replace(24, 2, "33");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), expected + std::string(64, '0'));

    std::unique_ptr<CUmid> extended(CUmid::GetInstanceExtendedText(
        reinterpret_cast<const unsigned char*>(Extended("0600000069030697", "45233190000055F300504203").c_str())));
    ASSERT_TRUE(extended);
    ASSERT_TRUE(extended->GetExtendedUmidText(text));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), Extended("0600000069030697", "45233190000055F300504203"));
    // Reading the basic form of an extended UMID turns the length byte back from 33 to 13, which
    // is why the result equals kBasic exactly.
    ASSERT_TRUE(extended->GetBasicUmidText(text));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), kBasic);
}

TEST(UmidFactories, RefuseBadBytesAndTextWithNamedErrors) {
    // The extended flag picks the factory and the text flag picks its text or byte form. Two rows
    // give a factory a UMID with the other kind's length byte. In the latitude row the last four
    // bytes, 01 00 00 09, hold their digits lowest pair first: 09000001, or 90.00001 degrees.
    struct Case {
        const char* what;
        bool extended;
        bool text;
        std::string input;
        const char* message;
    } cases[] = {
        {"non-hex text", false, true, kBasic.substr(0, 10) + "G" + kBasic.substr(11), "Invalid text format!"},
        {"short text", false, true, kBasic.substr(0, 40), "Invalid text format!"},
        {"extended length byte", false, false, Extended().substr(0, 64), "Invalid Basic UMID!"},
        {"bad label", false, false, "FF" + kBasic.substr(2), "Invalid Basic UMID!"},
        {"short extended text", true, true, Extended().substr(0, 127), "Invalid text format!"},
        {"basic length byte", true, false, kBasic + kNoTime + kNoSpatial + kCodes, "Invalid Extended UMID(Basic UMID part)!"},
        {"byte 39 is 0x40", true, false, Extended("0600000069030640"), "Invalid Extended UMID(Time/Date)!"},
        {"MJD nibble A", true, false, Extended("060000006A030697"), "Invalid Extended UMID(Time/Date)!"},
        {"latitude 90.00001", true, false, Extended(kNoTime, "000000000000000001000009"),
         "Invalid Extended UMID(Spatial Coordinates)!"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        std::vector<unsigned char> bytes;
        CUmid* umid;
        if (c.text) {
            const auto* text = reinterpret_cast<const unsigned char*>(c.input.c_str());
            umid = c.extended ? CUmid::GetInstanceExtendedText(text) : CUmid::GetInstanceBasicText(text);
        } else {
            bytes = Bytes(c.input);
            umid = c.extended ? CUmid::GetInstanceExtended(bytes.data()) : CUmid::GetInstanceBasic(bytes.data());
        }
        EXPECT_EQ(umid, nullptr) << c.what;
        // Does nothing in the expected null case; it frees the object if a factory wrongly accepts
        // the input.
        delete umid;
        EXPECT_TRUE(log.HasMessage(c.message)) << c.what;
        // A refusal logs exactly one message, so the failure of an inner check must not add a
        // second one.
        EXPECT_EQ(log.Count(), 1u) << c.what;
    }
    LogCapture log;
    EXPECT_EQ(CUmid::GetInstanceBasic(nullptr), nullptr);
    EXPECT_EQ(CUmid::GetInstanceExtendedText(nullptr), nullptr);
    EXPECT_EQ(log.CountMessage("Argument is NULL pointer!"), 2u);
    // All-zero time/date is "no time/date", not an error.
    EXPECT_TRUE(FromExtended(Extended()));
}

TEST(UmidTimeDate, SetAndGetIncludingDropFrame) {
    // Drop frame skips labels 00 and 01 at the start of each minute not divisible by ten.
    // 00:01:00;02 is therefore 1800 + 2 - 2 = 1800, and 00:10:00;00 is 18000 - 9 * 2 = 17982. A
    // full day has 2592000 - 2 * 1296 = 2589408 frames, so its last count is 2589407. Second 60 is
    // accepted at 23:59, where the count runs on: 25 * 86400 = 2160000.
    struct Case {
        const char* what;
        SUmidTimeDate in;
        const char* error;     // null when accepted
        uint32_t count;        // stored frame count when accepted
        SUmidTimeDate back;    // read back when accepted
    } cases[] = {
        {"drop frame 00:01:00;00", {7, 0, 1, 0, 0, 2020, 1, 1, 0}, "Invalid argument(uiFrame)!", 0, {}},
        {"drop frame 00:01:00;01", {7, 0, 1, 0, 1, 2020, 1, 1, 0}, "Invalid argument(uiFrame)!", 0, {}},
        {"drop frame 00:01:00;02", {7, 0, 1, 0, 2, 2020, 1, 1, 0}, nullptr, 1800, {7, 0, 1, 0, 2, 2020, 1, 1, 0}},
        {"drop frame 00:10:00;00", {7, 0, 10, 0, 0, 2020, 1, 1, 0}, nullptr, 17982, {7, 0, 10, 0, 0, 2020, 1, 1, 0}},
        {"drop frame 23:59:59;29", {7, 23, 59, 59, 29, 1999, 12, 31, 23}, nullptr, 2589407,
         {7, 23, 59, 59, 29, 1999, 12, 31, 23}},
        {"25 at 23:59:60", {4, 23, 59, 60, 0, 2016, 12, 31, 0}, nullptr, 2160000, {4, 23, 59, 60, 0, 2016, 12, 31, 0}},
        {"24 fps", {2, 1, 2, 3, 23, 2000, 2, 29, 5}, nullptr, 24 * 3723 + 23, {2, 1, 2, 3, 23, 2000, 2, 29, 5}},
        {"30 fps", {6, 12, 0, 0, 29, 1858, 11, 17, 63}, nullptr, 30 * 43200 + 29, {6, 12, 0, 0, 29, 1858, 11, 17, 63}},
        {"frame 25 at 25", {4, 0, 0, 0, 25, 2020, 1, 1, 0}, "Invalid argument(uiFrame)!", 0, {}},
        {"frame 30 at drop", {7, 0, 0, 1, 30, 2020, 1, 1, 0}, "Invalid argument(uiFrame)!", 0, {}},
        {"hour 24", {4, 24, 0, 0, 0, 2020, 1, 1, 0}, "Invalid argument(uiHour, uiMinute, uiSecond)!", 0, {}},
        {"second 60 not at 23:59", {4, 22, 59, 60, 0, 2020, 1, 1, 0}, "Invalid argument(uiHour, uiMinute, uiSecond)!", 0, {}},
        {"rate 3", {3, 0, 0, 0, 0, 2020, 1, 1, 0}, "Invalid argument(uiCountRate)!", 0, {}},
        {"February 30", {4, 0, 0, 0, 0, 2020, 2, 30, 0}, "Invalid argument(uiYear, uiMonth, uiDay)!", 0, {}},
        {"zone 64", {4, 0, 0, 0, 0, 2020, 2, 3, 64}, "Invalid argument(uiTimeZone)!", 0, {}},
    };
    for (const Case& c : cases) {
        // Starts from a filled field, otherwise the check that a refused value clears it would
        // pass without any clearing.
        auto umid = FromExtended(Extended("0600000069030697"));
        ASSERT_TRUE(umid);
        LogCapture log;
        const bool ok = umid->SetTimeDate(&c.in);
        unsigned char bytes[8];
        umid->GetTimeDate(bytes);
        SUmidTimeDate back{};
        if (c.error) {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_TRUE(log.HasMessage(c.error)) << c.what;
            EXPECT_EQ(Hex(bytes, 8), kNoTime) << c.what << ": a refused value clears the field";
            // A cleared field reads as having no time/date, so the getter returns false.
            EXPECT_FALSE(umid->GetTimeDate(&back)) << c.what;
            continue;
        }
        ASSERT_TRUE(ok) << c.what;
        // The 26-bit count is split: its two lowest bits sit at the top of byte 0 above the
        // six-bit rate code, the rest in bytes 1-3, lowest first. For 17982 at rate 7 the bytes
        // are 87 8F 11 00: (143 + 256 * 17) * 4 + 2 = 17982.
        const uint32_t count = (bytes[1] + 256u * bytes[2] + 65536u * bytes[3]) * 4 + (bytes[0] >> 6);
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(bytes[0] & 0x3F, c.in.uiCountRate) << c.what;
        // The top bit is set and the zone code takes the low six bits, so codes 0 to 63 give 0x80
        // to 0xBF.
        EXPECT_EQ(bytes[7], 0x80 | c.in.uiTimeZone) << c.what;
        ASSERT_TRUE(umid->GetTimeDate(&back)) << c.what;
        // Compares the whole record in one go, which cannot tell which member differs; the
        // streamed values are there to show it.
        EXPECT_EQ(std::memcmp(&back, &c.back, sizeof back), 0)
            << c.what << ": " << back.uiHour << ":" << back.uiMinute << ":" << back.uiSecond << "." << back.uiFrame
            << " " << back.uiYear << "-" << back.uiMonth << "-" << back.uiDay << " zone " << back.uiTimeZone;
        // The byte form is accepted back as it is.
        ASSERT_TRUE(umid->SetTimeDate(bytes)) << c.what;
    }
}

// Eight time/date bytes from a frame count and rate code (MJD 60369, zone code 0).
std::vector<unsigned char> TimeDateBytes(uint32_t count, unsigned rate) {
    // The casts keep the low eight bits of each shift, so byte 0 gets only the two lowest count
    // bits beside the rate. Count 2160024 at rate 4 gives 04 66 3D 08. The date digits are stored
    // lowest pair first, so 69 03 06 reads 060369.
    return {static_cast<unsigned char>(count << 6 | rate), static_cast<unsigned char>(count >> 2),
            static_cast<unsigned char>(count >> 10), static_cast<unsigned char>(count >> 18), 0x69, 0x03, 0x06, 0x80};
}

TEST(UmidTimeDate, ByteFormChecks) {
    // The limits leave room for a leap second: 86401 seconds at 24 frames make 2073624 counts, so
    // 2073623 is the last valid one. Drop frame adds 30 to the day's 2589408, ending at 2589437.
    // The material type is an argument of the check, so the object itself can stay
    // default-constructed.
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        unsigned char materialType;
        const char* error;
    } cases[] = {
        {"no time/date", Bytes(kNoTime), 13, nullptr},
        {"MJD nibble", Bytes("06000000690A0697"), 13, "Invalid Modified Julian Date!"},
        {"byte 39 below 0x80", Bytes("060000006903067F"), 13, "Invalid 8th byte!"},
        {"byte 39 above 0xBF", Bytes("06000000690306C0"), 13, "Invalid 8th byte!"},
        {"24 fps, last count", TimeDateBytes(2073623, 2), 13, nullptr},
        {"24 fps, one more", TimeDateBytes(2073624, 2), 13, "Invalid count value!"},
        {"25 fps, last count", TimeDateBytes(2160024, 4), 13, nullptr},
        {"25 fps, one more", TimeDateBytes(2160025, 4), 13, "Invalid count value!"},
        {"30 fps, last count", TimeDateBytes(2592029, 6), 13, nullptr},
        {"30 fps, one more", TimeDateBytes(2592030, 6), 13, "Invalid count value!"},
        {"drop frame, last count", TimeDateBytes(2589437, 7), 13, nullptr},
        {"drop frame, one more", TimeDateBytes(2589438, 7), 13, "Invalid count value!"},
        {"unknown rate passes", TimeDateBytes(0x3FFFFFF, 0x3F), 13, nullptr},
        {"count not checked below type 5", TimeDateBytes(2160025, 4), 4, nullptr},
    };
    for (const Case& c : cases) {
        CUmid umid;
        LogCapture log;
        EXPECT_EQ(umid.IsValidTimeDate(c.bytes.data(), c.materialType), c.error == nullptr) << c.what;
        if (c.error) {
            EXPECT_TRUE(log.HasMessage(c.error)) << c.what;
        }
    }
}

TEST(UmidTimeDate, LastDropFrameCountReadsAsLeapSecond) {
    auto umid = FromExtended(Extended(Hex(TimeDateBytes(2589437, 7).data(), 8)));
    ASSERT_TRUE(umid);
    SUmidTimeDate back{};
    ASSERT_TRUE(umid->GetTimeDate(&back));
    // The count is 29 past the 2589408 frames of a normal day, so it reads as second 60, frame 29.
    EXPECT_EQ(back.uiHour * 10000 + back.uiMinute * 100 + back.uiSecond, 235960u);
    EXPECT_EQ(back.uiFrame, 29u);
}

TEST(UmidTimeDate, OldMaterialTypesGiveDateOnly) {
    // The first four bytes would decode to rate 2 and count 8257535, far above the 24 fps limit of
    // 2073623. The text is still accepted because the count is not checked for material types
    // below 5.
    std::string text = Extended("C2FF7F1F69030685");
    text.replace(14, 2, "01");  // label version 1
    text.replace(20, 2, "02");  // material type 2
    auto umid = FromExtended(text);
    ASSERT_TRUE(umid);
    SUmidTimeDate back{};
    ASSERT_TRUE(umid->GetTimeDate(&back));
    // 255 in the rate member tells the caller that only the date and zone are usable.
    EXPECT_EQ(back.uiCountRate, 255u);
    EXPECT_EQ(back.uiYear * 10000 + back.uiMonth * 100 + back.uiDay, 20240229u);
    EXPECT_EQ(back.uiTimeZone, 5u);
}

TEST(UmidSpatial, CoordinateBytes) {
    CUmid umid;
    SUmidSpatialCoordinates in{1, 0, 9, 3, 12345, false, 135.5, true, 34.25};
    ASSERT_TRUE(umid.SetSptlCoord(&in));
    unsigned char bytes[12];
    ASSERT_TRUE(umid.GetSptlCoord(bytes));
    // Digits are stored lowest pair first. 45 23 and the low nibble of 31 give altitude 12345,
    // with PDOP 3 in the high nibble; the low nibble of A9 is the information code. 00 00 55 F3
    // reads F3550000: 135.50000 degrees, where F replaces the leading 1 because the flag is false.
    // 00 50 42 03 reads 03425000, or 34.25000.
    EXPECT_EQ(Hex(bytes, 12), "452331A9000055F300504203");

    SUmidSpatialCoordinates back{};
    ASSERT_TRUE(umid.GetSptlCoord(&back));
    EXPECT_EQ(back.ulAltitudeBase, 1u);
    EXPECT_EQ(back.uiKindofObject, 0u);
    EXPECT_EQ(back.uiAltInfo, 9u);
    EXPECT_EQ(back.uiPDOP, 3u);
    EXPECT_EQ(back.ulAltitude, 12345u);
    EXPECT_FALSE(back.bLongitudinalFlag);
    EXPECT_DOUBLE_EQ(back.dLongitudinal, 135.5);
    EXPECT_TRUE(back.bLatitudeFlag);
    EXPECT_DOUBLE_EQ(back.dLatitude, 34.25);
    EXPECT_TRUE(umid.IsValidSptlCoord(bytes));

    // These rows cover the altitude layouts: eight digits over four bytes for base 0, six digits
    // without PDOP for code 4, and five digits beside a PDOP nibble for code 15. Coordinates go
    // down to steps of 0.00001 degree.
    struct Case {
        SUmidSpatialCoordinates in;
        const char* bytes;
    } more[] = {
        {{0, 0, 0, 0, 12345678, true, 0.0, true, 0.0}, "7856341200000000" "00000000"},
        {{2, 2, 4, 0, 987654, true, 180.0, false, 90.0}, "547698F400000018" "000000F9"},
        {{1, 1, 15, 15, 99999, true, 0.00001, true, 89.99999}, "9999F9BF01000000" "99999908"},
    };
    for (const Case& c : more) {
        ASSERT_TRUE(umid.SetSptlCoord(&c.in)) << c.bytes;
        umid.GetSptlCoord(bytes);
        EXPECT_EQ(Hex(bytes, 12), c.bytes);
        ASSERT_TRUE(umid.GetSptlCoord(&back));
        EXPECT_EQ(back.ulAltitude, c.in.ulAltitude);
        EXPECT_EQ(back.ulAltitudeBase, c.in.ulAltitudeBase);
        EXPECT_EQ(back.uiKindofObject, c.in.uiKindofObject);
        EXPECT_DOUBLE_EQ(back.dLongitudinal, c.in.dLongitudinal);
        EXPECT_DOUBLE_EQ(back.dLatitude, c.in.dLatitude);
        EXPECT_EQ(back.bLatitudeFlag, c.in.bLatitudeFlag);
    }
}

TEST(UmidSpatial, RefusedValuesClearTheField) {
    // The altitude limit follows the digits available: eight for base 0, five with information
    // code 9, six with code 8. 180.000001 exceeds the limit by less than one storable step, so the
    // range has to be checked before rounding.
    struct Case {
        SUmidSpatialCoordinates in;
        const char* error;
    } cases[] = {
        {{0, 0, 0, 0, 100000000, true, 1, true, 1}, "Invalid argument(ulAltitude)!"},
        {{1, 3, 0, 0, 1, true, 1, true, 1}, "Invalid argument(uiKindofObject)!"},
        {{1, 0, 5, 0, 1, true, 1, true, 1}, "Invalid argument(uiAltInfo)!"},
        {{2, 0, 16, 0, 1, true, 1, true, 1}, "Invalid argument(uiAltInfo)!"},
        {{1, 0, 9, 16, 1, true, 1, true, 1}, "Invalid argument(uiPDOP)!"},
        {{1, 0, 9, 0, 100000, true, 1, true, 1}, "Invalid argument(ulAltitude)!"},
        {{1, 0, 8, 0, 1000000, true, 1, true, 1}, "Invalid argument(ulAltitude)!"},
        {{3, 0, 0, 0, 1, true, 1, true, 1}, "Invalid argument(ulAltitudeBase)!"},
        {{0, 0, 0, 0, 1, true, 180.000001, true, 1}, "Invalid argument(dLongitudinal)!"},
        {{0, 0, 0, 0, 1, true, -0.5, true, 1}, "Invalid argument(dLongitudinal)!"},
        {{0, 0, 0, 0, 1, true, 1, true, 90.5}, "Invalid argument(dLatitude)!"},
    };
    for (const Case& c : cases) {
        // The spatial field is filled first, so the zero bytes expected below can only come from
        // the refused call.
        auto umid = FromExtended(Extended(kNoTime, "452331A9000055F300504203"));
        ASSERT_TRUE(umid);
        LogCapture log;
        EXPECT_FALSE(umid->SetSptlCoord(&c.in)) << c.error;
        EXPECT_TRUE(log.HasMessage(c.error)) << c.error;
        unsigned char bytes[12];
        umid->GetSptlCoord(bytes);
        EXPECT_EQ(Hex(bytes, 12), kNoSpatial);
        SUmidSpatialCoordinates back{};
        EXPECT_FALSE(umid->GetSptlCoord(&back));
    }
    CUmid umid;
    // A null record is accepted and returns true, unlike a bad value. The cast selects the record
    // overload, since a bare nullptr would also match the byte form.
    EXPECT_TRUE(umid.SetSptlCoord(static_cast<const SUmidSpatialCoordinates*>(nullptr)));
}

TEST(UmidSpatial, ByteFormChecks) {
    // Byte 3 decides how the altitude is read. With A9 the high nibble of byte 2 is PDOP and may
    // be F, but with A8 the same nibble is the sixth altitude digit and must be decimal. The top
    // nibble of a coordinate may be a plain digit or a marker, so C in a longitude and 1 in a
    // latitude are refused.
    struct Case {
        const char* bytes;
        const char* error;
    } cases[] = {
        {"452331A9000055F300504203", nullptr},
        {"7856341200000000" "00000000", nullptr},
        {"7856341A00000000" "00000000", "Invalid altitude!"},
        {"452331A3000055F300504203", "Invalid altitude!"},   // information code 3
        {"4523F1A9000055F300504203", nullptr},              // PDOP nibble is not a digit
        {"4523F1A8000055F300504203", "Invalid altitude!"},   // six digits needed
        {"452331A9000055C300504203", "Invalid longitudinal!"},  // neither plain nor hemisphere marker
        {"452331A900000019" "00504203", "Invalid longitudinal!"},  // 190 degrees
        {"452331A9000A5513" "00504203", "Invalid longitudinal!"},
        {"452331A9000055F300504213", "Invalid latitude!"},
        {"452331A9000055F300005009", "Invalid latitude!"},  // 95 degrees
        {"452331A9000055F3000000F9", nullptr},              // 90 degrees with the marker
    };
    for (const Case& c : cases) {
        CUmid umid;
        LogCapture log;
        EXPECT_EQ(umid.IsValidSptlCoord(Bytes(c.bytes).data()), c.error == nullptr) << c.bytes;
        if (c.error) {
            EXPECT_TRUE(log.HasMessage(c.error)) << c.bytes;
        }
        // The setter takes exactly what the check accepts.
        EXPECT_EQ(umid.SetSptlCoord(Bytes(c.bytes).data()), c.error == nullptr) << c.bytes;
    }
}

TEST(UmidCodes, FourCharactersSpacePadded) {
    CUmid umid;
    // Four code characters and the terminator the getter writes.
    unsigned char out[5];
    umid.SetCountryCode(reinterpret_cast<const unsigned char*>("JP"));
    umid.GetCountryCode(out);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "JP  ");
    // Longer input is cut after four characters, not refused.
    umid.SetOrgCode(reinterpret_cast<const unsigned char*>("ABCDEF"));
    umid.GetOrgCode(out);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "ABCD");
    umid.SetUserCode(reinterpret_cast<const unsigned char*>("USER"));
    umid.SetUserCode(reinterpret_cast<const unsigned char*>(""));
    umid.GetUserCode(out);
    EXPECT_EQ(Hex(out, 5), "0000000000");
    // Null clears the code to zero bytes, not to the spaces used for padding.
    umid.SetCountryCode(nullptr);
    unsigned char all[64];
    umid.GetExtendedUmid(all);
    // The codes follow 32 + 8 + 12 = 52 bytes: country at 52, organisation at 56, user at 60. The
    // organisation code must survive the clearing of its neighbour.
    EXPECT_EQ(Hex(all + 52, 4), "00000000");
    EXPECT_EQ(Hex(all + 56, 4), "41424344");
}

TEST(Umid3D, RightEyeFromLeftEye) {
    std::vector<unsigned char> left = Bytes(kBasic);
    // A left eye has 1 in the low nibble of the method byte and instance number bytes 00 00 01;
    // the right eye differs only in having 00 00 02.
    left[11] = 0x41;
    left[13] = 0;
    left[14] = 0;
    left[15] = 1;
    unsigned char right[32];
    ASSERT_TRUE(CUmid::Get3DRightUmid(left.data(), right));
    EXPECT_EQ(right[11], 0x41);
    EXPECT_EQ(Hex(right + 13, 3), "000002");
    EXPECT_EQ(Hex(right + 16, 16), Hex(left.data() + 16, 16));
    EXPECT_EQ(Hex(right, 11), Hex(left.data(), 11));

    std::unique_ptr<CUmid> l(CUmid::GetInstanceBasic(left.data())), r(CUmid::GetInstanceBasic(right));
    ASSERT_TRUE(l && r);
    EXPECT_TRUE(l->Is3DLeft());
    EXPECT_FALSE(l->Is3DRight());
    EXPECT_TRUE(r->Is3DRight());
    EXPECT_TRUE(r->Is3D());
    // Byte 15 is the most significant of the three instance bytes, so 00 00 01 reads as 1 * 65536.
    EXPECT_EQ(l->GetInstNum(), 65536u);
    EXPECT_EQ(r->GetInstNum(), 131072u);
    EXPECT_FALSE(l->Equal(r.get()));

    // A plain UMID (method 0x43) becomes an eye: low nibble 1, high nibble kept.
    std::vector<unsigned char> plain = Bytes(kBasic);
    // A nonzero instance byte shows that the old number is overwritten, not added to: 12 00 00
    // becomes 00 00 02.
    plain[13] = 0x12;
    ASSERT_TRUE(CUmid::Get3DRightUmid(plain.data(), right));
    EXPECT_EQ(right[11], 0x41);
    EXPECT_EQ(Hex(right + 13, 3), "000002");

    // Text form.
    unsigned char rightText[65];
    std::string leftText = Hex(plain.data(), 32);
    ASSERT_TRUE(CUmid::Get3DRightUmidText(reinterpret_cast<const unsigned char*>(leftText.c_str()), rightText));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rightText)), Hex(plain.data(), 11) + "41" "13" "000002" +
                                                                    Hex(plain.data() + 16, 16));
    LogCapture log;
    EXPECT_FALSE(CUmid::Get3DRightUmidText(reinterpret_cast<const unsigned char*>("060A2B34"), rightText));
    EXPECT_FALSE(CUmid::Get3DRightUmid(nullptr, right));
    EXPECT_TRUE(log.HasMessage("Argument is NULL pointer!"));
}

TEST(UmidCompare, EqualComparesTheStoredBasicBytes) {
    std::unique_ptr<CUmid> a(CUmid::GetInstanceBasic(Bytes(kBasic).data()));
    std::unique_ptr<CUmid> b(CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(kBasic.c_str())));
    auto extended = FromExtended(Extended());
    ASSERT_TRUE(a && b && extended);
    EXPECT_TRUE(a->Equal(b.get()));
    EXPECT_TRUE(a->EqualBasicUmid(Bytes(kBasic).data()));
    // Both hold the same UMID, but byte 12 is 0x13 in one and 0x33 in the other. Taking the basic
    // form of the extended one first, as below, makes them comparable.
    EXPECT_FALSE(a->Equal(extended.get())) << "the length byte takes part";
    unsigned char basic[32];
    extended->GetBasicUmid(basic);
    EXPECT_TRUE(a->EqualBasicUmid(basic));
    EXPECT_TRUE(CUmidBasic::IsBasicUmid(basic));
    EXPECT_FALSE(CUmidBasic::IsBasicUmid(Bytes(Extended()).data()));
}

}  // namespace
