// UTF-8 character counts against the C library's decoder, and the date and GPS position read
// back from extended UMIDs that the UMID library made with known times and coordinates.
#include <hollin/umid_metadata.h>
#include <hollin/utf8.h>

#include <mostel/datetime.h>
#include <nollan/umid.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <memory>
#include <random>
#include <string>

namespace kivo_middle_clip_manager {
namespace {

// Encodes one code point as UTF-8 by its size. U+3042 takes the third branch: 0xE0 | 3 gives E3,
// then the next six bits give 81 and the last six 82. It checks nothing, so the caller must keep
// out surrogates and values above 0x10FFFF.
void appendCodePoint(std::string& text, char32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | c >> 6);
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | c >> 12);
        text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | c >> 18);
        text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Characters of a valid UTF-8 text as the C library decodes it.
long countWithMbrtowc(const std::string& text) {
    // A zeroed state is the decoder's initial state. The decoding follows the current LC_CTYPE, so
    // the caller must have selected a UTF-8 locale first.
    std::mbstate_t state{};
    long characters = 0;
    for (size_t at = 0; at < text.size();) {
        wchar_t wide;
        const size_t used = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
        // mbrtowc reports an invalid sequence as -1 and an incomplete one as -2, both cast to
        // size_t. They must be caught before `used` is added to the position.
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) return -1;
        // A NUL character returns 0 although it fills one byte; without the step of 1 the loop
        // would stay on it for ever.
        at += used == 0 ? 1 : used;
        ++characters;
    }
    return characters;
}

TEST(UTF8, CountsEqualTheCLibraryOnValidTexts) {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    const std::string saved = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // The fixed seed gives the same texts in every run, so a failing round number can be
    // reproduced.
    std::mt19937 random(29);
    // Code points from every encoded length, surrogates excluded.
    const char32_t ranges[][2] = {{0x01, 0x7F}, {0x80, 0x7FF}, {0x800, 0xD7FF},
                                  {0xE000, 0xFFFD}, {0x10000, 0x10FFFF}};
    for (int round = 0; round < 500; ++round) {
        std::string text;
        // Lengths run from 0 to 59 characters, so the empty text can come up too.
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i) {
            const auto& range = ranges[random() % 5];
            // Both ends of a range are included, hence the + 1: 0x80 to 0x7FF offers 0x780 values.
            appendCodePoint(text, range[0] + random() % (range[1] - range[0] + 1));
        }
        const long expected = countWithMbrtowc(text);
        ASSERT_GE(expected, 0);
        // No text here has 999 characters, so a count that GetLength failed to store shows up.
        unsigned long characters = 999;
        EXPECT_TRUE(CUTF8::GetLength(text, characters)) << round;
        EXPECT_EQ(static_cast<long>(characters), expected) << round;
        EXPECT_TRUE(CUTF8::IsValidLength(text, static_cast<unsigned long>(expected)));
        // Each character takes at least one byte, so the text has more bytes than the limit of
        // expected - 1, and the answer must come from counting characters.
        if (expected > 0 && static_cast<long>(text.size()) > expected - 1) {
            EXPECT_FALSE(CUTF8::IsValidLength(text, static_cast<unsigned long>(expected - 1)));
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(UTF8, LengthLimits) {
    const std::string threeByte = "\xE3\x81\x82";  // one three-byte character
    // `max` counts characters, not bytes: 30 three-byte characters fill 90 bytes and still fit a
    // limit of 30. Literals such as "\x80" stand apart from the letters after them because a hex
    // escape would otherwise take in b, c or a as further digits.
    struct Case {
        std::string text;
        unsigned long max;
        bool valid;
    } cases[] = {
        {repeated(threeByte, 30), 30, true},
        {repeated(threeByte, 31), 30, false},
        {std::string("\x80") + "bc", 2, false},  // longer than max: the lead byte is examined
        {std::string("\x80") + "bc", 3, true},   // not longer than max: bytes alone decide
        {"\xF8" + repeated("a", 5), 3, false},
        {"\xC3\xA9" + repeated("a", 4), 5, true},  // 6 bytes, 5 characters
        {"\xC3\xA9" + repeated("a", 5), 5, false},
        {"\xF0\x9F\x98\x80" "ab", 3, true},
        {"", 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CUTF8::IsValidLength(c.text, c.max), c.valid) << c.text.size() << "/" << c.max;
    }
}

TEST(UTF8, InvalidFirstBytesStopTheCount) {
    unsigned long characters = 0;
    EXPECT_TRUE(CUTF8::GetLength("abc", characters));
    EXPECT_EQ(characters, 3u);
    // None of these bytes can begin a character: 0x80 to 0xBF are continuation bytes, and 0xF8 and
    // above lead no valid sequence.
    for (unsigned char lead : {0x80, 0x9F, 0xBF, 0xF8, 0xFC, 0xFF}) {
        std::string text = "ab";
        text += static_cast<char>(lead);
        text += "cd";
        EXPECT_FALSE(CUTF8::GetLength(text, characters)) << int(lead);
        // The count keeps the characters before the bad byte, "ab", and the "cd" after it is not
        // reached.
        EXPECT_EQ(characters, 2u) << int(lead);
    }
    // A character cut short by the end still counts.
    EXPECT_TRUE(CUTF8::GetLength("a\xE3\x81", characters));
    EXPECT_EQ(characters, 2u);
}

// The time-zone codes of the UMID time stamp as the clip model reads them.
TEST(UMIDMetadata, TimeZoneCodes) {
    // Left uninitialised: an entry may be read only where `listed` is true, which `put` sets
    // together with the value.
    long table[64];
    bool listed[64] = {};
    auto put = [&](int code, long minutes) {
        table[code] = minutes;
        listed[code] = true;
    };
    for (int code : {0, 40, 41, 48, 49}) put(code, 0);
    // Codes 1 to 9 are whole hours behind UTC: code 5 gives -300 minutes.
    for (int code = 1; code <= 9; ++code) put(code, -60L * code);
    const long from10[] = {-30, -90, -150, -210, -270, -330};
    for (int i = 0; i < 6; ++i) put(10 + i, from10[i]);
    put(16, -600);
    put(17, -660);
    put(18, -720);
    // Counts down from code 19, so code 23 is the fifth entry, 540 minutes.
    const long from19[] = {780, 720, 660, 600, 540, 480, 420};
    for (int i = 0; i < 7; ++i) put(19 + i, from19[i]);
    const long from26[] = {-390, -450, -510, -570, -630, -690};
    for (int i = 0; i < 6; ++i) put(26 + i, from26[i]);
    const long from32[] = {360, 300, 240, 180, 120, 60};
    for (int i = 0; i < 6; ++i) put(32 + i, from32[i]);
    const long from42[] = {690, 630, 570, 510, 450, 390};
    for (int i = 0; i < 6; ++i) put(42 + i, from42[i]);
    put(50, 765);
    const long from58[] = {330, 270, 210, 150, 90, 30};
    for (int i = 0; i < 6; ++i) put(58 + i, from58[i]);

    unsigned char basic[64] = {};
    CUMIDMetadata metadata(basic);
    // Codes 38, 39 and 51 to 57 are never put in the table and must be refused, as must 64 to 69,
    // which lie beyond it. The test `code < 64` comes first to keep the index inside the arrays.
    for (unsigned long code = 0; code < 70; ++code) {
        long minutes = 12345;
        const bool known = code < 64 && listed[code];
        EXPECT_EQ(metadata.convertToTimeDiff(code, minutes), known) << code;
        // A refused code must leave the caller's value as it was, here 12345.
        EXPECT_EQ(minutes, known ? table[code] : 12345) << code;
    }
}

// An extended UMID made by the UMID library with the clock frozen at `utcSeconds` in zone
// `offsetMinutes`.
std::string makeExtended(long long utcSeconds, long offsetMinutes) {
    CDateTime::OverrideClock(utcSeconds, 0);
    CDateTime::OverrideTimezone(offsetMinutes);
    std::unique_ptr<CUmid> umid(CUmid::CreateUmid(6, 6, UMID_LR_NONE));
    // Reset before the null check, so that a failed creation does not leave the clock and zone
    // frozen for later tests.
    CDateTime::ResetOverrides();
    // Failure is an empty string; callers assert a size of 64 before they use the bytes.
    if (!umid) return "";
    std::string bytes(64, '\0');
    if (!umid->GetExtendedUmid(reinterpret_cast<unsigned char*>(bytes.data()))) return "";
    return bytes;
}

// The pointer refers into the string, which must outlive its use and stay unmodified meanwhile.
const unsigned char* bytesOf(const std::string& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

TEST(UMIDMetadata, DatesReadBackInTheirZone) {
    const long long instant = 1796203815;  // 2026-12-02T09:30:15Z
    // The zones include offsets that are not whole hours. By the table in TimeZoneCodes, 765 comes
    // only from code 50, 330 from 58 and -630 from 30.
    for (long zone : {0L, 540L, -300L, 765L, 330L, -630L}) {
        const std::string umid = makeExtended(instant, zone);
        ASSERT_EQ(umid.size(), 64u);
        CDateTime date;
        ASSERT_TRUE(CUMIDMetadata(bytesOf(umid)).GetDate(date)) << zone;
        long long seconds = 0;
        ASSERT_EQ(date.GetTime(seconds), 0);
        // The instant is the same in every zone; only the offset and the local text change.
        EXPECT_EQ(seconds, instant) << zone;
        EXPECT_EQ(date.GetOffset(), zone);
        std::string text;
        ASSERT_EQ(date.GetLocalTimeString(text), 0);
        if (zone == 540) {
            EXPECT_EQ(text, "2026-12-02T18:30:15+09:00");
        }
    }
}

TEST(UMIDMetadata, GpsReadBack) {
    // The first four fields go in, the last four are expected back. Altitude kind 2 makes the
    // altitude negative. The two flags work in opposite senses: true makes the longitude negative
    // but the latitude positive. Source kinds 0, 1 and 2 read back as 1, 2 and 0.
    struct Case {
        unsigned int altitudeKind;
        unsigned int sourceKind;
        bool longitudeFlag;
        bool latitudeFlag;
        long altitude;
        double longitude;
        double latitude;
        unsigned long source;
    } cases[] = {
        {1, 0, false, true, 1234, 139.5, 35.25, 1},
        {2, 1, true, true, -1234, -139.5, 35.25, 2},
        {1, 2, false, false, 1234, 139.5, -35.25, 0},
        {2, 0, true, false, -1234, -139.5, -35.25, 1},
    };
    const std::string plain = makeExtended(1796203815, 0);
    ASSERT_EQ(plain.size(), 64u);
    for (const Case& c : cases) {
        // Each case starts from the plain UMID, so no coordinates carry over from the case before.
        std::unique_ptr<CUmid> umid(CUmid::GetInstanceExtended(bytesOf(plain)));
        ASSERT_TRUE(umid);
        SUmidSpatialCoordinates coordinates{};
        coordinates.ulAltitudeBase = c.altitudeKind;
        coordinates.uiKindofObject = c.sourceKind;
        coordinates.uiAltInfo = 0;
        // The magnitudes are the same positive numbers in every case; the signs come from the kind
        // and the flags alone.
        coordinates.ulAltitude = 1234;
        coordinates.bLongitudinalFlag = c.longitudeFlag;
        coordinates.dLongitudinal = 139.5;
        coordinates.bLatitudeFlag = c.latitudeFlag;
        coordinates.dLatitude = 35.25;
        ASSERT_TRUE(umid->SetSptlCoord(&coordinates));
        unsigned char bytes[64];
        ASSERT_TRUE(umid->GetExtendedUmid(bytes));
        long altitude = 0;
        double longitude = 0;
        double latitude = 0;
        unsigned long source = 99;
        ASSERT_TRUE(CUMIDMetadata(bytes).GetGPSData(altitude, longitude, latitude, source));
        EXPECT_EQ(altitude, c.altitude);
        // The tolerance allows for rounding in the stored position.
        EXPECT_NEAR(longitude, c.longitude, 1e-5);
        EXPECT_NEAR(latitude, c.latitude, 1e-5);
        EXPECT_EQ(source, c.source);
    }
}

TEST(UMIDMetadata, QueriesThatAnswerFalse) {
    const std::string extended = makeExtended(1796203815, 540);
    ASSERT_EQ(extended.size(), 64u);
    // These stay uninitialised because the calls below are expected to answer false and the values
    // are never read.
    long altitude;
    double longitude;
    double latitude;
    unsigned long source;
    CDateTime date;

    // A basic UMID: its first 32 bytes.
    std::string basic = extended;
    basic[12] = 0x13;
    // The string keeps its 64 bytes, with the second half cleared, so no time or position is left
    // there.
    std::memset(basic.data() + 32, 0, 32);
    EXPECT_FALSE(CUMIDMetadata(bytesOf(basic)).GetDate(date));
    EXPECT_FALSE(CUMIDMetadata(bytesOf(basic)).GetGPSData(altitude, longitude, latitude, source));

    // Made without coordinates.
    EXPECT_FALSE(CUMIDMetadata(bytesOf(extended)).GetGPSData(altitude, longitude, latitude, source));

    // Altitude kind 0 (no usable altitude).
    {
        std::unique_ptr<CUmid> umid(CUmid::GetInstanceExtended(bytesOf(extended)));
        ASSERT_TRUE(umid);
        SUmidSpatialCoordinates coordinates{};
        // The other fields hold values that GpsReadBack reads back successfully, so the altitude
        // kind alone must cause the refusal.
        coordinates.ulAltitudeBase = 0;
        coordinates.ulAltitude = 1234;
        coordinates.dLongitudinal = 139.5;
        coordinates.dLatitude = 35.25;
        ASSERT_TRUE(umid->SetSptlCoord(&coordinates));
        unsigned char bytes[64];
        ASSERT_TRUE(umid->GetExtendedUmid(bytes));
        SUmidSpatialCoordinates back{};
        // The UMID library itself still returns the coordinates; it is CUMIDMetadata that turns
        // them down.
        ASSERT_TRUE(umid->GetSptlCoord(&back));
        EXPECT_FALSE(CUMIDMetadata(bytes).GetGPSData(altitude, longitude, latitude, source));
    }

    // No time: a material type whose time stamp the UMID library reads with kind 255.
    {
        std::string noTime = extended;
        noTime[7] = 0x01;
        noTime[10] = 0x04;
        std::unique_ptr<CUmid> umid(CUmid::GetInstanceExtended(bytesOf(noTime)));
        ASSERT_TRUE(umid);
        SUmidTimeDate stamp{};
        ASSERT_TRUE(umid->GetTimeDate(&stamp));
        // Confirms that the two changed bytes brought about the intended condition, so the false
        // below is tested for the right reason.
        ASSERT_EQ(stamp.uiCountRate, 255u);
        EXPECT_FALSE(CUMIDMetadata(bytesOf(noTime)).GetDate(date));
    }

    // Zone code 38 names no zone.
    {
        std::string zone38 = extended;
        // Replaces the low six bits, which hold the zone code, and keeps the upper two: 0x97 would
        // become 0x80 | 0x26, that is 0xA6.
        zone38[39] = static_cast<char>((zone38[39] & 0xC0) | 38);
        std::unique_ptr<CUmid> umid(CUmid::GetInstanceExtended(bytesOf(zone38)));
        ASSERT_TRUE(umid);
        SUmidTimeDate stamp{};
        ASSERT_TRUE(umid->GetTimeDate(&stamp));
        // Proves through the library that byte 39 carries the zone; TimeZoneCodes expects code 38
        // to be refused.
        ASSERT_EQ(stamp.uiTimeZone, 38u);
        EXPECT_FALSE(CUMIDMetadata(bytesOf(zone38)).GetDate(date));
    }
}

}  // namespace
}  // namespace kivo_middle_clip_manager
