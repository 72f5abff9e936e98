// Values, keys, BER lengths, rates and the error chain of the reader.
#include <gtest/gtest.h>

#include "mxf/mx_values.h"

using namespace MXF;

// Each row holds the coded bytes, the size Read reports and the value. A first byte below 0x80 is
// the length itself; otherwise its low seven bits count the length bytes after it, so 83 00 01 00
// has size 4 and value 256. Size 0 means refused, as for nine length bytes, which a 64-bit value
// cannot hold.
TEST(JastroValues, BerLengths) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t size;
        uint64_t value;
    };
    const Case cases[] = {
        {{0x88, 1, 2, 3, 4, 5, 6, 7, 8}, 9, 0x0102030405060708ull},
        {{0x89, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 0},
        {{0x7f}, 1, 127},
        {{0x83, 0, 1, 0}, 4, 256},
        {{0x80}, 1, 0},
        {{0x84, 0, 1}, 0, 0},  // coding longer than the bytes there are
    };
    for (const Case& c : cases) {
        // Both start at 99, so the refused rows prove that Read writes zeros instead of leaving
        // its outputs alone.
        uint32_t n = 99;
        uint64_t v = 99;
        Ber::Read(c.bytes.data(), c.bytes.size(), n, v);
        EXPECT_EQ(n, c.size) << int(c.bytes[0]);
        EXPECT_EQ(v, c.value) << int(c.bytes[0]);
    }
    uint8_t out[9] = {};
    EXPECT_EQ(Ber::Write(out, 4, 256), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x83, 0, 1, 0}));
    // The second argument is the total size to write, first byte included. Ten is refused with 0,
    // and a coding that long would not fit the nine bytes of `out`.
    EXPECT_EQ(Ber::Write(out, 10, 1), 0u);
}

// The numerator goes in the upper 16 bits and the denominator in the lower, after reduction:
// 60000/2002 is halved to 30000/1001 and fits, while 96000/1 is above 65535 and does not.
TEST(JastroValues, RatesPackInto16And16BitsOrSayTheyDoNot) {
    struct Case {
        uint32_t n, d, packed;
        bool fits;
    };
    const Case cases[] = {
        {50, 2, 25u << 16 | 1, true},         {30000, 1001, 30000u << 16 | 1001, true},
        {25, 0, 25u << 16, true},             {60000, 2002, 30000u << 16 | 1001, true},
        {96000, 1, 0, false},                 {48000, 1, 48000u << 16 | 1, true},
    };
    for (const Case& c : cases) {
        MXRatio r(c.n, c.d);
        EXPECT_EQ(r.FitsPack16(), c.fits) << c.n << "/" << c.d;
        // For a rate that does not fit, `packed` is only a filler and Pack16 is not asked.
        if (c.fits) {
            EXPECT_EQ(r.Pack16(), c.packed) << c.n << "/" << c.d;
        }
    }
    EXPECT_EQ(MXRatio(nullptr, 0).Pack16(), 0u);
    EXPECT_EQ(ConvertEditUnits(0, 25u << 16 | 1, 50u << 16 | 1), 0);
    EXPECT_EQ(ConvertEditUnits(-3, 25u << 16 | 1, 50u << 16 | 1), -1);
    EXPECT_EQ(ConvertEditUnits(10, 25u << 16 | 1, 50u << 16 | 1), 20);
    // The arguments are a count, its rate and the wanted rate: 30000 units at 30000/1001 last 1001
    // seconds, which is 48048000 units at 48000. The product on the way exceeds 32 bits. A
    // negative count or a zero in a rate gives -1, so 0 stays a real result.
    EXPECT_EQ(ConvertEditUnits(30000, 30000u << 16 | 1001, 48000u << 16 | 1), 48048000);
    EXPECT_EQ(ConvertEditUnits(10, 0, 25u << 16 | 1), -1);
    EXPECT_EQ(ConvertEditUnits(10, 25u << 16 | 1, 25u << 16), -1);
}

// In a pattern each ? stands for one hexadecimal digit, letter case does not count, and a short
// pattern tests just the bytes it names. A null pattern matches nothing.
TEST(JastroValues, KeyPatternsOrderAndText) {
    const MXKey16 set = MXKey16::FromText("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.2f.00");
    EXPECT_TRUE(set.Matches("06.0e.2b.34.02.53.??.??.??.??.??.??.??.??.??.??"));
    EXPECT_TRUE(set.Matches("06.0e.2b.34"));
    EXPECT_FALSE(set.Matches(nullptr));
    EXPECT_TRUE(set.Matches("06.0E.2B.34.02.5?"));
    EXPECT_FALSE(set.Matches("06.0e.2b.34.02.54"));
    for (uint8_t v : {0x01, 0x05, 0x0a}) {
        MXKey16 fill = MXKey16::FromText("06.0e.2b.34.01.01.01.01.03.01.02.10.01.00.00.00");
        auto bytes = std::vector<uint8_t>(fill.Bytes(), fill.Bytes() + 16);
        bytes[7] = v;
        EXPECT_TRUE(MXKey16(kUL, bytes.data(), 16).Matches("06.0e.2b.34.01.01.01.??.03.01.02.10.01.00.00.00"));
    }
    const char* upTo = "06.0e.2b.34.04.01.01.02.0d.01.03.01.02.06.01.00";
    for (auto [version, accepted] : {std::pair<uint8_t, bool>{0x00, true}, {0x01, true}, {0x02, true}, {0x03, false}, {0x12, false}}) {
        const MXKey16 pattern = MXKey16::FromText(upTo);
        auto bytes = std::vector<uint8_t>(pattern.Bytes(), pattern.Bytes() + 16);
        bytes[7] = version;
        MXKey16 k(kUL, bytes.data(), 16);
        // Byte 7 is compared as a whole with the pattern's 02: 00 to 02 pass, 03 and 12 do not.
        EXPECT_EQ(k.MatchesUpToVersion(upTo), accepted) << int(version);
        EXPECT_TRUE(k.MatchesAnyVersion(upTo));
    }
    const MXKey16 v2 = MXKey16::FromText("06.0e.2b.34.01.01.01.02.01.07.01.01.00.00.00.00");
    const MXKey16 v5 = MXKey16::FromText("06.0e.2b.34.01.01.01.05.01.07.01.01.00.00.00.00");
    EXPECT_FALSE(v2 == v5);
    // The keys differ only in byte 7. Equality sees that but KeyLess does not, so a container
    // ordered by KeyLess holds them as one key.
    EXPECT_FALSE(KeyLess()(v2, v5));
    EXPECT_FALSE(KeyLess()(v5, v2));
    EXPECT_EQ(v2.ToString(), "060E2B34-0101-0102-0107-010100000000");
}

TEST(JastroValues, TextsOfStringsLengthsAndKeys) {
    // Big-endian UTF-16: the pair d83d de00 becomes one four-byte UTF-8 character, the lone d800
    // becomes U+FFFD without swallowing the x, and the zero unit ends the text before B.
    const uint8_t utf16[] = {0, 'A', 0, 0xe9, 0x4e, 0x2d, 0xd8, 0x3d, 0xde, 0x00, 0xd8, 0x00, 0, 'x', 0, 0, 0, 'B'};
    EXPECT_EQ(MXString(kString16, utf16, sizeof utf16).GetText(),
              "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBF\xBDx");
    const uint8_t minus[8] = {0x80, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(MXSimpleType(kLength, minus, 8).ToString(), "Unknown Lenght");
    EXPECT_EQ(MXSimpleType(kLength, 5).ToString(), "5");
    EXPECT_EQ(MXSimpleType(kUInt32, minus, 3).GetUInt32(), 0u);  // too few bytes read as 0
    EXPECT_EQ(MXSimpleType(kUInt32, 7).GetUInt16(), 0u);         // another type reads as 0
    try {
        MXObjectFactory::CreateByType(kOtherKey, minus, 8);
        FAIL() << "a key of type 21 was made";
    } catch (const MXError& e) {
        EXPECT_EQ(e.Format(), "*Error* M_K_gKS: Wrong Type\n");
    }
    ObjectPtr raw = MXObjectFactory::CreateByType(kRawArray40, minus, 8);
    EXPECT_EQ(raw->GetType(), 40u);
    EXPECT_EQ(raw->ByteCount(), 8u);
    const uint8_t umid[32] = {0x06, 0x0a};
    EXPECT_EQ(MXKey(kUMID, umid, 32).ToString().substr(0, 6), "0x060A");
}

TEST(JastroValues, ErrorChainsPrintOutermostFirst) {
    // An error with neither code nor text ends the chain and prints as the closing "No Error"
    // line.
    MXError inner("", "");
    MXError chain("I_mEFH", MXError("M_P_gD", inner, "No SourceTrack"));
    EXPECT_EQ(chain.Format(), "*Error* I_mEFH:\n*Error* M_P_gD: No SourceTrack\n** MXError: No Error\n");
    MXError copy = chain;
    EXPECT_EQ(copy.Inner()->Text(), "No SourceTrack");
    EXPECT_TRUE(copy.HasError());
}
