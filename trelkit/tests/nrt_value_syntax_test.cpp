// Generic value texts of the non-real-time metadata both ways, under the classic and a comma
// global locale: numbers, keywords, labels and names, UMIDs, date-times (against `date -u -d`)
// and zones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "nrt_test_support.h"
#include "trelkit/nrt/value_syntax.h"

namespace {

using nrt_test::Assertion;
using nrt_test::Failure;
using nrt_test::UnderBothLocales;

// The comma locale groups digits with ".", so a conversion that picked up the global locale would
// write 1234567 as "1.234.567". The readers skip blanks, take the leading digits and ignore what
// follows; no digits at all, or a value too large for the type, is a failure.
TEST(NrtValueSyntax, Numbers) {
    UnderBothLocales([] {
        EXPECT_EQ(parseUInt16("65535"), 65535);
        EXPECT_EQ(Failure([] { parseUInt16("65536"); }), Assertion("valid UInt16"));
        EXPECT_EQ(parseUInt16(" 12abc"), 12);
        EXPECT_EQ(parseUInt16("1.234"), 1);  // no grouping read
        for (const char* bad : {"", "abc", "   "}) {
            EXPECT_EQ(Failure([&] { parseUInt16(bad); }), Assertion("valid UInt16")) << bad;
            EXPECT_EQ(Failure([&] { parseUInt8(bad); }), Assertion("valid UInt8")) << bad;
            EXPECT_EQ(Failure([&] { parseUInt64(bad); }), Assertion("valid UInt64")) << bad;
        }
        for (const char* bad : {"", "xyz", "   ", "-"})
            EXPECT_EQ(Failure([&] { parseUInt16Hex(bad); }), Assertion("valid UInt16 (hex)")) << bad;
        EXPECT_EQ(parseUInt8("255"), 255);
        EXPECT_EQ(Failure([] { parseUInt8("256"); }), Assertion("valid UInt8"));
        EXPECT_EQ(parseUInt16Hex("00ab"), 171);
        EXPECT_EQ(parseUInt16Hex("00AB"), 171);
        EXPECT_EQ(parseUInt16Hex("FFFF"), 65535);
        EXPECT_EQ(Failure([] { parseUInt16Hex("10000"); }), Assertion("valid UInt16 (hex)"));
        EXPECT_EQ(parseUInt64("18446744073709551615"), UINT64_MAX);
        EXPECT_EQ(Failure([] { parseUInt64("18446744073709551616"); }), Assertion("valid UInt64"));

        EXPECT_EQ(formatHex16(171), "00AB");
        EXPECT_EQ(formatHex16(0), "0000");
        EXPECT_EQ(formatUnsigned(0), "0");
        EXPECT_EQ(formatUnsigned(1234567), "1234567");
        EXPECT_EQ(formatUnsigned(UINT64_MAX), "18446744073709551615");
        EXPECT_EQ(formatInt64(-1234567), "-1234567");
        // The magnitude 9223372036854775808 does not fit an int64_t, so negating the value before
        // writing it would overflow.
        EXPECT_EQ(formatInt64(INT64_MIN), "-9223372036854775808");
        const unsigned char bytes[] = {0x00, 0x0A, 0xBC, 0xFF};
        EXPECT_EQ(formatHexBytes(bytes, 4), "000ABCFF");
        EXPECT_EQ(formatRational(MXFRational{16, 9}, ':'), "16:9");
        EXPECT_EQ(formatRational(MXFRational{-30000, 1001}, '/'), "-30000/1001");
        for (uint64_t v : {uint64_t(0), uint64_t(9), uint64_t(65535), uint64_t(1) << 40})
            EXPECT_EQ(parseUInt64(formatUnsigned(v)), v);
    });
}

TEST(NrtValueSyntax, Keywords) {
    EXPECT_TRUE(parseBoolean("true"));
    EXPECT_FALSE(parseBoolean("false"));
    EXPECT_TRUE(parseRotaryShutterMode("ON"));
    EXPECT_FALSE(parseRotaryShutterMode("OFF"));
    EXPECT_EQ(formatOnOff(true), "ON");
    EXPECT_EQ(formatOnOff(false), "OFF");
    for (const char* bad : {"True", "TRUE", "true ", " true", "", "1"})
        EXPECT_EQ(Failure([&] { parseBoolean(bad); }), Assertion("valid Boolean")) << bad;
    for (const char* bad : {"on", "On", "OFF ", ""})
        EXPECT_EQ(Failure([&] { parseRotaryShutterMode(bad); }), Assertion("valid RotaryShutterMode")) << bad;

    // The index is the status code. "none" is code 3 and is accepted only when the second argument
    // is true, so the loop stops before it.
    const char* names[] = {"OK", "NG", "KEEP", "none"};
    for (uint32_t code = 0; code < 3; ++code) {
        EXPECT_EQ(formatTargetMaterialStatus(code, false), names[code]);
        EXPECT_EQ(parseTargetMaterialStatus(names[code], false), code);
    }
    const std::string status = Assertion("valid TargetMaterialStatus");
    EXPECT_EQ(Failure([] { formatTargetMaterialStatus(3, false); }), status);
    EXPECT_EQ(Failure([] { formatTargetMaterialStatus(4, true); }), status);
    EXPECT_EQ(Failure([] { parseTargetMaterialStatus("none", false); }), status);
    EXPECT_EQ(Failure([] { parseTargetMaterialStatus("ok", true); }), status);
    EXPECT_EQ(formatTargetMaterialStatus(3, true), "none");
    EXPECT_EQ(parseTargetMaterialStatus("none", true), 3u);

    // Codes without a name are written as decimal numbers, such as 7 or 254, and read back the
    // same way. Hence a misspelt or wrongly cased name is reported below as a bad UInt8.
    const std::pair<uint8_t, const char*> gammas[] = {{0, "ContentVideo"}, {1, "SceneLinear"}, {2, "Tarnic"},
                                                      {3, "Cine-Log"},     {4, "Tarnic2"},     {5, "R709Video"},
                                                      {6, "ACESProxy"},    {255, "Undefined"}, {7, "7"},
                                                      {254, "254"}};
    for (const auto& [code, name] : gammas) {
        EXPECT_EQ(formatGammaForCDL(code), name);
        EXPECT_EQ(parseGammaForCDL(name), code);
    }
    EXPECT_EQ(Failure([] { parseGammaForCDL("256"); }), Assertion("valid UInt8"));
    EXPECT_EQ(Failure([] { parseGammaForCDL("undefined"); }), Assertion("valid UInt8"));
}

KLVKey Counting() {
    KLVKey key;
    // Runs 0x01, 0x10, 0x1F up to 0x0F * 15 + 1 = 0xE2: sixteen different bytes, so a swapped or
    // lost one shows in the hex text.
    for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(0x0F * i + 1);
    return key;
}

// formatLabel writes the name of a label it knows and otherwise the same 32 digits as
// formatLabelHex. findLabelByName turns a name back into a label, is case-sensitive and does not
// take hex digits.
TEST(NrtValueSyntax, LabelsAndNames) {
    UnderBothLocales([] {
        const KLVKey label = Counting();
        const std::string hex = formatLabel(label);
        EXPECT_EQ(hex, "01101F2E3D4C5B6A798897A6B5C4D3E2");
        EXPECT_EQ(formatLabelHex(label), hex);
        EXPECT_TRUE(parseLabel(hex).identical(label));
        std::string lower = hex;
        for (char& c : lower) c = static_cast<char>(std::tolower(c));
        EXPECT_TRUE(parseLabel(lower).identical(label));
        // 31 digits make fifteen bytes and a half, 30 make fifteen; both fall short of sixteen and
        // fail, while extra text after the sixteenth byte is ignored.
        EXPECT_EQ(Failure([&] { parseLabel(hex.substr(0, 31)); }), Assertion("valid label"));
        EXPECT_EQ(Failure([&] { parseLabel(hex.substr(0, 30)); }), Assertion("valid label"));
        EXPECT_EQ(Failure([] { parseLabel(""); }), Assertion("valid label"));
        EXPECT_TRUE(parseLabel(hex + "AB").identical(label));  // 34 digits: the first 16 bytes
        EXPECT_TRUE(parseLabel(hex + "x").identical(label));
        EXPECT_EQ(Failure([&] { parseLabel("0G" + hex.substr(2)); }), Assertion("valid label"));
    });

    KLVKey bt709 = parseLabel("060E2B34040101010401010101020000");
    EXPECT_EQ(formatLabel(bt709), "ITU-R BT.709-5");
    // Byte 7 is the version byte of a SMPTE label. The name is still found with 0x0D there, while
    // the lookup by name below gives a label with 0x01.
    bt709[7] = 0x0D;
    EXPECT_EQ(formatLabel(bt709), "ITU-R BT.709-5");
    const std::optional<KLVKey> named = findLabelByName("ITU-R BT.709-5");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->bytes[7], 0x01);
    EXPECT_EQ(formatLabelHex(*named), "060E2B34040101010401010101020000");
    // This label differs from the BT.709 one in byte 13 alone, 01 for 02: a match that disregards
    // the version byte must still compare the others.
    EXPECT_EQ(formatLabel(parseLabel("060E2B34040101010401010101010000")), "060E2B34040101010401010101010000");
    EXPECT_FALSE(findLabelByName("060E2B34040101010401010101010000"));
    EXPECT_FALSE(findLabelByName("itu-r bt.709-5"));
    EXPECT_EQ(Failure([] { parseLabel("itu-r bt.709-5"); }), Assertion("valid label"));
    EXPECT_EQ(formatLabel(*findLabelByName("reproduced unknown label")), "reproduced unknown label");
}

TEST(NrtValueSyntax, UMIDs) {
    UMID made;  // material type 15
    const std::string text = formatUMID(made);
    ASSERT_EQ(text.size(), 64u);
    // Byte 10 holds material type 15 as 0F, and byte 12 counts the bytes that follow it: 0x13 is
    // 19, and 13 + 19 makes the 32 bytes of a basic UMID.
    EXPECT_EQ(text.substr(0, 32), "060A2B340101010501010F2313000000");
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    UnderBothLocales([&] {
        EXPECT_EQ(parseBasicUMID(text), made);
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(std::tolower(c));
        EXPECT_EQ(parseBasicUMID(lower), made);
        EXPECT_EQ(parseBasicUMID(text + "F"), made);  // 65 digits: the odd one dropped
        // In order: 31 bytes, 33 bytes, 64 bytes, nothing, 31 bytes and a half, and a text with a
        // non-hex "x". The whole bytes must number exactly 32, which is why 65 digits pass above
        // and 66 fail here.
        for (const std::string& bad : {text.substr(0, 62), text + "00", text + text, std::string(), text.substr(0, 63),
                                       "0x" + text.substr(2)})
            EXPECT_EQ(Failure([&] { parseBasicUMID(bad); }), Assertion("valid basic UMID")) << bad;
    });

    UMID extended;
    extended.extended = true;
    // The second half is filled before makeUMID runs, so the loop after it shows that those bytes
    // are left as they were.
    for (int i = 32; i < 64; ++i) extended.bytes[i] = static_cast<unsigned char>(i);
    makeUMID(extended, 15);
    EXPECT_EQ(extended.bytes[12], 0x33);
    for (int i = 32; i < 64; ++i) EXPECT_EQ(extended.bytes[i], i);
    EXPECT_EQ(Failure([&] { formatUMID(extended); }), Assertion("basic UMID"));

    // The stream form reads an extended UMID too, and leaves the target alone on failure.
    std::string dotted;
    for (int i = 0; i < 64; ++i) dotted += (i ? "." : "") + formatHexBytes(&extended.bytes[i], 1);
    std::istringstream in(dotted);
    UMID read;
    readUMID(in, read);
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(read, extended);
    EXPECT_EQ(in.flags() & std::ios::basefield, std::ios::dec);
    // 100 characters hold 33 whole bytes and one digit: more than the 32 bytes of a basic UMID,
    // but short of the 64 of an extended one.
    std::istringstream broken(dotted.substr(0, 100));
    UMID kept = made;
    readUMID(broken, kept);
    EXPECT_TRUE(broken.fail());
    EXPECT_EQ(kept, made);
}

std::string Formatted(const MXFTimestamp& t) { return formatDateTime(t, ""); }

TEST(NrtValueSyntax, DateTimesAsTheTableGivesThem) {
    UnderBothLocales([] {
        // The last MXFTimestamp field counts units of 4 ms: .5 s is 500 / 4 = 125, and the .999 s
        // below is 999 / 4 = 249.75, cut to 249.
        const MXFTimestamp half = parseDateTime("2012-03-04T05:06:07.5Z");
        EXPECT_EQ(half, MXFTimestamp(2012, 3, 4, 5, 6, 7, 125));
        EXPECT_EQ(parseDateTime("2012-03-04T05:06:07"), MXFTimestamp(2012, 3, 4, 5, 6, 7, 0));
        EXPECT_EQ(parseDateTime("2012/03/04 05:06:07.5"), half);
        EXPECT_EQ(parseDateTime("2012-03-04T05:06:07.999"), MXFTimestamp(2012, 3, 4, 5, 6, 7, 249));
        // The offset is subtracted to get UTC: 01:30 less nine hours is 16:30 on the day before.
        // The next two cases cross a year end and a leap day.
        EXPECT_EQ(parseDateTime("2012-03-04T01:30:00+09:00"), MXFTimestamp(2012, 3, 3, 16, 30, 0, 0));
        EXPECT_EQ(parseDateTime("2012-12-31T23:30:00-01:00"), MXFTimestamp(2013, 1, 1, 0, 30, 0, 0));
        EXPECT_EQ(parseDateTime("2012-03-01T00:30:00+01:00"), MXFTimestamp(2012, 2, 29, 23, 30, 0, 0));
        EXPECT_EQ(parseDateTime("2012-03-04T05:06:07+00:00"), MXFTimestamp(2012, 3, 4, 5, 6, 7, 0));
        EXPECT_EQ(parseDateTime("2012-03-04T05:06:07.5+09:00"), MXFTimestamp(2012, 3, 3, 20, 6, 7, 125));

        // The zone text is appended as given; the time is not shifted to it, and the fraction is
        // dropped.
        EXPECT_EQ(formatDateTime(MXFTimestamp(2012, 3, 4, 5, 6, 7, 125), "+09:00"), "2012-03-04T05:06:07+09:00");
        EXPECT_EQ(formatDateTime(MXFTimestamp(987, 1, 2, 3, 4, 5, 0), "Z"), "0987-01-02T03:04:05Z");
        EXPECT_EQ(formatDateTime(MXFTimestamp(65535, 12, 31, 23, 59, 59, 249), ""), "65535-12-31T23:59:59");
        std::ostringstream plain;
        // The stream starts with the global locale and with a foreign fill character, base and
        // precision. writeTimestamp has to write ".500" in spite of them and hand the settings
        // back unchanged.
        plain.imbue(std::locale());
        plain << std::setfill('*') << std::hex << std::setprecision(9);
        writeTimestamp(plain, MXFTimestamp(2012, 3, 4, 5, 6, 7, 125));
        EXPECT_EQ(plain.str(), "2012-03-04T05:06:07.500");
        EXPECT_EQ(plain.fill(), '*');
        EXPECT_EQ(plain.flags() & std::ios::basefield, std::ios::hex);
        EXPECT_EQ(plain.precision(), 9);
        EXPECT_FALSE(plain.flags() & std::ios::fixed);

        EXPECT_EQ(zoneDesignator("2012-03-04T05:06:07Z"), "Z");
        EXPECT_EQ(zoneDesignator("2012-03-04T05:06:07+09:00"), "+09:00");
        EXPECT_EQ(zoneDesignator("2012-03-04T05:06:07-05:00"), "-05:00");
        EXPECT_EQ(zoneDesignator("2012-03-04T05:06:07"), "");
        EXPECT_EQ(zoneDesignator("2012-03-04"), "");
    });
}

TEST(NrtValueSyntax, BadDatesAreRefused) {
    const std::string bad = Assertion("valid dateTimeType");
    // Besides plain range errors: 2100 is no leap year (divisible by 100, not by 400), a huge hour
    // offset would overflow an int if turned into minutes, and an offset needs both hours and
    // minutes. A valid clock also fails when its UTC time leaves the years 0 to 65535, as
    // 65535-12-31T23:30 at -01:00 does by falling in 65536.
    for (const char* text : {"2012-00-04T05:06:07", "2012-13-04T05:06:07", "2012-03-32T05:06:07",
                             "2012-03-00T05:06:07", "2011-02-29T05:06:07", "2100-02-29T00:00:00",
                             "2012-04-31T05:06:07", "2012-03-04T24:06:07", "2012-03-04T05:60:07",
                             "2012-03-04T05:06:61", "2012-03-04T05:06:-1", "2012-03-04T-5:06:07",
                             "2012-03-04T05:06:07+2147483647:00", "2012-03-04T05:06:07-99:99",
                             "2012-03-04T05:06:07+24:00", "2012-03-04T05:06:07+00:60",
                             "2012-03-04T05:06:07+09", "2012-03-04T05:06", "2012-03-04T05:06:07+-1:00",
                             "65535-12-31T23:30:00-01:00", "0000-01-01T00:30:00+01:00", "65536-01-01T00:00:00",
                             "-1-01-01T00:00:00", "99999999999-01-01T00:00:00", "", "abc"}) {
        EXPECT_EQ(Failure([&] { parseDateTime(text); }), bad) << text;
    }
    // Second 60 is accepted, as a leap second needs it; 61 is refused above.
    EXPECT_EQ(parseDateTime("2012-03-04T05:06:60.5"), MXFTimestamp(2012, 3, 4, 5, 6, 60, 125));
    EXPECT_EQ(parseDateTime("65535-12-31T23:30:00+01:00"), MXFTimestamp(65535, 12, 31, 22, 30, 0, 0));
    EXPECT_EQ(parseDateTime("0000-01-01T00:30:00-01:00"), MXFTimestamp(0, 1, 1, 1, 30, 0, 0));

    // A failed read leaves the target and the stream's settings alone.
    std::istringstream in("2012-13-04T05:06:07");
    MXFTimestamp kept(1999, 1, 2, 3, 4, 5, 6);
    readTimestamp(in, kept);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(kept, MXFTimestamp(1999, 1, 2, 3, 4, 5, 6));
    EXPECT_TRUE(in.flags() & std::ios::skipws);
}

// The UTC time of every text as GNU date gives it, over offsets -14:00 to +14:00 and the month,
// year and leap-day boundaries of 1900, 2000, 2012 and 2100.
TEST(NrtValueSyntax, DateTimesAgreeWithDate) {
    const char* clocks[] = {"1899-12-31T23:45:10", "1900-01-01T00:15:00", "1900-02-28T23:30:00", "1900-03-01T00:30:00",
                            "1999-12-31T22:00:59", "2000-01-01T01:59:00", "2000-02-28T20:00:00", "2000-02-29T23:59:59",
                            "2000-03-01T00:00:00", "2012-02-29T12:00:00", "2012-03-01T00:30:00", "2012-12-31T23:30:00",
                            "2012-06-30T23:00:00", "2012-07-01T00:59:00", "2100-02-28T23:00:00", "2100-03-01T02:00:00",
                            "2100-12-31T14:00:00", "2101-01-01T09:00:00"};
    std::vector<std::string> texts;
    for (const char* clock : clocks)
        for (int quarter = -56; quarter <= 56; ++quarter) {
            // The sign is written apart from the digits: for quarter -1, -15 / 60 is 0 and would
            // lose it, while here the text is "-00:15".
            const int minutes = std::abs(quarter) * 15;
            char zone[16];
            std::snprintf(zone, sizeof zone, "%c%02d:%02d", quarter < 0 ? '-' : '+', minutes / 60, minutes % 60);
            texts.push_back(std::string(clock) + zone);
        }
    // mkstemp writes the chosen name over the X's, so the path must be a writable array. Only the
    // name is wanted; the descriptor is closed and the file opened again as a stream.
    char path[] = "/tmp/nrt_dates_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The enclosing block ends the stream's life, which flushes and closes the file before
        // `date` reads it.
        std::ofstream file(path);
        for (const std::string& text : texts) file << text << '\n';
    }
    const std::string reference = nrt_test::Shell(std::string("date -u -f ") + path + " +%Y-%m-%dT%H:%M:%S");
    std::remove(path);
    std::istringstream lines(reference);
    std::string expected;
    size_t compared = 0;
    UnderBothLocales([&] {
        // clear comes first because seekg does nothing on a stream whose fail bit is set, and the
        // second locale has to start again at the first line.
        lines.clear();
        lines.seekg(0);
        compared = 0;
        for (const std::string& text : texts) {
            // A fatal failure returns from the lambda only, not from the test; compared then stays
            // short of texts.size().
            ASSERT_TRUE(std::getline(lines, expected)) << text;
            EXPECT_EQ(Formatted(parseDateTime(text)), expected) << text;
            ++compared;
        }
    });
    EXPECT_EQ(compared, texts.size());
    EXPECT_EQ(texts.size(), 18u * 113u);
}

// A name that is not there gives an attribute with empty strings instead of a failure, so an empty
// value alone does not tell a missing attribute from an empty one.
TEST(NrtValueSyntax, FindAttribute) {
    XMLAttributes attributes;
    attributes.insert("", "value", "value", "0987");
    EXPECT_EQ(findAttribute(attributes, "value").value, "0987");
    EXPECT_EQ(findAttribute(attributes, "Value").value, "");
    EXPECT_EQ(findAttribute(attributes, "value").qName, "value");
    EXPECT_EQ(findAttribute(XMLAttributes(), "value").qName, "");
}

}  // namespace
