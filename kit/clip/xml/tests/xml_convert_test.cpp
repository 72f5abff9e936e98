// The clip XML vocabulary: every table in its order, the fallback rule of code-to-text look-ups,
// the version limits of frame rates, edit units, pulldowns and proxy resolutions, the drop-frame
// results, the play rate of VFR clips, timecode text with its 4-byte BCD form, and decimals and
// booleans with the texts they refuse.
#include "hollin/xml/xml_convert.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "mostel/codec.h"
#include "yorrin/timecode.h"

namespace {

using Pair = CXMLConvert::Pair;
using C = CXMLConvertClip;

// Hand-written expectation for one table, kept apart from the table itself so that a changed,
// moved or missing entry shows up as a difference.
struct TableCase {
    const char* name;
    const Pair* table;
    // Taken with std::size where the array type is still known, because the table pointer beside
    // it no longer carries a length.
    unsigned long size;
    // Position is checked, not just content, and it need not follow the codes: the third entry of
    // EditUnit holds code 5, ahead of codes 2, 3 and 4.
    std::vector<std::pair<unsigned long, std::string>> entries;  // in order
    std::string fallback;  // what an unknown code gives over the whole table
};

// Builds the list once, on the first call, and hands out a reference to it, so callers can keep
// references to its elements.
const std::vector<TableCase>& Tables() {
    static const std::vector<TableCase> tables = {
        {"EditUnit", C::mx_pEditUnit, std::size(C::mx_pEditUnit),
         {{0, "1001/30000"}, {1, "1/25"}, {5, "1/48000"}, {2, "1001/24000"}, {3, "1/50"},
          {4, "1001/60000"}},
         "1001/60000"},
        {"ProxyResolution", C::mx_pProxyResolution, std::size(C::mx_pProxyResolution),
         {{0x016000F0, "SIF_NTSC"}, {0x01600120, "SIF_PAL"}, {0x014000F0, "QVGA"}}, "QVGA"},
        {"FrameRate", C::mx_pFrameRate, std::size(C::mx_pFrameRate),
         {{0x010000B2, "50i"}, {0x8100007C, "59.94i"}, {0x4100007C, "59.94i"},
          {0x02000058, "23.98p"}, {0x02000099, "25p"}, {0x8200005E, "29.97p"},
          {0x4200005E, "29.97p"}, {0x020000B2, "50p"}, {0x8200007C, "59.94p"},
          {0x4200007C, "59.94p"}},
         "59.94p"},
        {"VRFRState", C::mx_pVRFRState, std::size(C::mx_pVRFRState),
         {{0, "constant"}, {1, "variable"}}, "variable"},
        {"Pulldown", C::mx_pPulldown, std::size(C::mx_pPulldown),
         {{0x40000, "2:2"}, {0x80000, "2:3"}, {0xC0000, "2:3:3:2"}, {0x140000, "OTHER"}}, "OTHER"},
        {"AspectRatio", C::mx_pAspectRatio, std::size(C::mx_pAspectRatio),
         {{0x10000, "4:3"}, {0x20000, "16:9"}}, "16:9"},
        {"Data", C::mx_pData, std::size(C::mx_pData), {{0, "Empty"}, {1, "ANC"}}, "ANC"},
        {"SamplingRate", C::mx_pSamplingRate, std::size(C::mx_pSamplingRate), {{48000, "48000"}},
         "48000"},
        {"BitsPerSample", C::mx_pBitsPerSample, std::size(C::mx_pBitsPerSample),
         {{16, "16"}, {24, "24"}}, "24"},
        {"DataSource", C::mx_pDataSource, std::size(C::mx_pDataSource),
         {{0, "SHOOTING"}, {1, "RENDERING"}}, "RENDERING"},
        {"Source", C::mx_pSource, std::size(C::mx_pSource),
         {{0, "CAPTURED"}, {1, "CREATED"}, {2, "DIVERSED"}}, "DIVERSED"},
        {"VoiceSamplingRate", C::mx_pVoiceSamplingRate, std::size(C::mx_pVoiceSamplingRate),
         {{12000, "12000"}}, "12000"},
        {"VoiceBitsPerSample", C::mx_pVoiceBitsPerSample, std::size(C::mx_pVoiceBitsPerSample),
         {{16, "16"}}, "16"},
        {"RecCondition", C::mx_pRecCondition, std::size(C::mx_pRecCondition),
         {{0, "PLAY"}, {1, "STILL"}}, "STILL"},
        {"ProxyFileFormat", C::mx_pProxyFileFormat, std::size(C::mx_pProxyFileFormat),
         {{0, "MP4"}, {1, "MOV"}}, "MOV"},
        {"ProxyVideoCodec", C::mx_pProxyVideoCodec, std::size(C::mx_pProxyVideoCodec),
         {{0, "MPEG-4"}, {1, "AVC"}}, "AVC"},
        {"ProxyAudioCodec", C::mx_pProxyAudioCodec, std::size(C::mx_pProxyAudioCodec),
         {{0, "AAC"}, {1, "LPCM"}}, "LPCM"},
        {"ProxyFrameRate", C::mx_pProxyFrameRate, std::size(C::mx_pProxyFrameRate),
         {{0, "29.97"}, {1, "25"}, {2, "23.98"}, {3, "29.97/2"}, {4, "25/2"}, {5, "23.98/2"},
          {6, "50"}, {7, "59.94"}},
         "59.94"},
        {"ProxyAspectRatio", C::mx_pProxyAspectRatio, std::size(C::mx_pProxyAspectRatio),
         {{0, "4:3"}, {1, "16:9"}}, "16:9"},
        {"OnScreenTimecode", C::mx_pOnScreenTimecode, std::size(C::mx_pOnScreenTimecode),
         {{1, "ON"}, {0, "OFF"}}, "OFF"},
        {"ProxyAudioSamplingRate", C::mx_pProxyAudioSamplingRate,
         std::size(C::mx_pProxyAudioSamplingRate),
         {{16000, "16000"}, {24000, "24000"}, {48000, "48000"}}, "48000"},
    };
    return tables;
}

}  // namespace

TEST(XMLConvertTest, PairIsFortyBytesAndTablesHoldTheirEntriesInOrder) {
    // Checked while compiling, so a change to the layout of Pair stops the build before a test can
    // run.
    static_assert(sizeof(Pair) == 40);
    // Guards the list itself: a table dropped from Tables() would otherwise go untested without a
    // failure. Raise the number when a table is added.
    ASSERT_EQ(Tables().size(), 21u);
    for (const TableCase& t : Tables()) {
        SCOPED_TRACE(t.name);
        // Must be an ASSERT, because the loop below indexes the table and the expected entries
        // with the same i; with unequal sizes it could read past the end of the shorter one.
        ASSERT_EQ(t.size, t.entries.size());
        for (unsigned long i = 0; i < t.size; ++i) {
            EXPECT_EQ(t.table[i].code, t.entries[i].first) << i;
            EXPECT_EQ(std::string(t.table[i].text), t.entries[i].second) << i;
            // Text to code takes the first entry with the text; code to text the first with the
            // code unless only the last entry has it.
            unsigned long code = 0xDEAD;
            ASSERT_TRUE(CXMLConvert::StrToCode(t.table, t.size, t.entries[i].second, code));
            // Finds the entry that StrToCode should have stopped at. The search ends at i at the
            // latest. In FrameRate, i = 2 is the second "59.94i", so first becomes 1 and the
            // expected code is 0x8100007C, not the entry's own 0x4100007C.
            unsigned long first = 0;
            while (t.entries[first].second != t.entries[i].second) ++first;
            EXPECT_EQ(code, t.entries[first].first);
            EXPECT_TRUE(CXMLConvert::IsValid(t.table, t.size, t.entries[i].first));
            EXPECT_EQ(std::string(CXMLConvert::CodeToStr(t.table, t.size, t.entries[i].first)),
                      t.entries[i].second);
        }
        // A code none of the entries holds gives the fallback, and is not valid.
        const unsigned long unknown = 0x7777777;
        // The fallback is the text of the last entry counted, so appending an entry to a table
        // changes what unknown codes give and the expected fallback has to change with it.
        EXPECT_EQ(std::string(CXMLConvert::CodeToStr(t.table, t.size, unknown)), t.fallback);
        EXPECT_FALSE(CXMLConvert::IsValid(t.table, t.size, unknown));
        // With a count of zero there is no last entry to fall back on, so even a code the table
        // does hold gives a null pointer.
        EXPECT_EQ(CXMLConvert::CodeToStr(t.table, 0, t.entries[0].first), nullptr);
        // Look-ups see only the entries the caller counts.
        const std::string& last = t.entries.back().second;
        // Shared by all the refused look-ups down to the end of the loop body; the final check
        // that it still holds 0xDEAD covers every one of them.
        unsigned long code = 0xDEAD;
        // Hiding the last entry makes its text unknown only if no earlier entry has it. FrameRate
        // ends in two "59.94p" entries and is skipped, as are tables of one entry. Only the
        // neighbour is compared, so a new table whose last text repeats one further up would need
        // a wider condition.
        if (t.size > 1 && last != t.entries[t.size - 2].second) {
            EXPECT_FALSE(CXMLConvert::StrToCode(t.table, t.size - 1, last, code));
            EXPECT_FALSE(CXMLConvert::IsValid(t.table, t.size - 1, t.entries.back().first));
        }
        // Exact, whole and case-sensitive texts only.
        for (const std::string& bad : {t.entries[0].second + " ", " " + t.entries[0].second,
                                       t.entries[0].second.substr(1), std::string(),
                                       t.entries[0].second + std::string(1, '\0')}) {
            // The last text in the list carries a NUL inside its length. It would pass if the
            // comparison stopped at the terminator as C strings do, so this holds the look-up to
            // the full length of the string.
            EXPECT_FALSE(CXMLConvert::StrToCode(t.table, t.size, bad, code)) << "[" << bad << "]";
        }
        EXPECT_EQ(code, 0xDEADu);
    }
}

TEST(XMLConvertTest, FallbacksOfTheCodeToTextLookUps) {
    const struct {
        const Pair* table;
        // The count is written out so that a row can offer just the front of a table. With 3 of
        // the 6 EditUnit entries, code 4 at index 5 is out of sight and the third entry's text
        // comes back.
        unsigned long count, code;
        const char* text;
    } cases[] = {
        {C::mx_pFrameRate, 10, 0x4200007C, "59.94p"},  // held only by the last entry
        {C::mx_pFrameRate, 10, 0x0300007C, "59.94p"},
        {C::mx_pFrameRate, 10, 0x8200005E, "29.97p"},
        {C::mx_pEditUnit, 6, 99, "1001/60000"},
        {C::mx_pEditUnit, 3, 4, "1/48000"},  // the last entry seen, not the table's
        {C::mx_pOnScreenTimecode, 2, 7, "OFF"},
        {C::mx_pOnScreenTimecode, 2, 1, "ON"},
        {C::mx_pSamplingRate, 1, 44100, "48000"},
        {C::mx_pVoiceSamplingRate, 1, 0, "12000"},
    };
    for (const auto& c : cases) {
        // Compares characters rather than pointers, since the result is a plain C string.
        EXPECT_STREQ(CXMLConvert::CodeToStr(c.table, c.count, c.code), c.text) << c.code;
    }
    // The reverse direction has no fallback: code 44100 gives the text "48000", but the text
    // "44100" is refused and the caller's code keeps its value.
    unsigned long code = 7;
    EXPECT_FALSE(CXMLConvert::StrToCode(C::mx_pSamplingRate, 1, "44100", code));
    EXPECT_EQ(code, 7u);
}

// EXPECT_DEBUG_DEATH demands a crash only in builds without NDEBUG. The pattern is matched against
// what the dying process prints to stderr, so it is tied to the exact wording of the asserted
// condition.
TEST(XMLConvertTest, NullTableIsABrokenPrecondition) {
    unsigned long code = 0;
    EXPECT_DEBUG_DEATH(CXMLConvert::CodeToStr(nullptr, 1, 0), "pTable != 0");
    EXPECT_DEBUG_DEATH(CXMLConvert::StrToCode(nullptr, 1, "x", code), "pTable != 0");
    EXPECT_DEBUG_DEATH(CXMLConvert::IsValid(nullptr, 1, 0), "pTable != 0");
}

// Every row goes through both functions, and a text belongs to at most one of the two
// vocabularies, so each row also shows that the other function refuses it. The version limits
// appear as pairs: "1/50" and "OTHER" are refused in 2.0 and accepted in 3.0.
TEST(XMLConvertTest, EditUnitAndPulldownByVersion) {
    const struct {
        XML_VERSION version;
        const char* text;
        bool editUnit;
        // Read only when editUnit is true. The 0 in refused rows is filler, as 0 is also the real
        // code of "1001/30000"; pulldownCode works the same way.
        unsigned long editCode;
        bool pulldown;
        unsigned long pulldownCode;
    } cases[] = {
        {XML_VERSION_1_0, "1001/30000", true, 0, false, 0},
        {XML_VERSION_2_0, "1/48000", true, 5, false, 0},
        {XML_VERSION_2_0, "1/50", false, 0, false, 0},
        {XML_VERSION_2_0, "1001/24000", false, 0, false, 0},
        {XML_VERSION_3_0, "1/50", true, 3, false, 0},
        {XML_VERSION_3_2, "1001/60000", true, 4, false, 0},
        {XML_VERSION_1_0, "2:3:3:2", false, 0, true, 0xC0000},
        {XML_VERSION_2_0, "OTHER", false, 0, false, 0},
        {XML_VERSION_3_0, "OTHER", false, 0, true, 0x140000},
        {XML_VERSION_3_1, "2:2", false, 0, true, 0x40000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in version " + std::to_string(c.version));
        unsigned long code = 0xDEAD;
        EXPECT_EQ(C::StrToCodeEditUnit(c.version, c.text, code), c.editUnit);
        EXPECT_EQ(code, c.editUnit ? c.editCode : 0xDEADu);
        // Reset between the two calls, because an accepted edit unit has overwritten the code: the
        // first row leaves 0 there, and the pulldown check would then miss its untouched 0xDEAD.
        code = 0xDEAD;
        EXPECT_EQ(C::StrToCodePulldown(c.version, c.text, code), c.pulldown);
        EXPECT_EQ(code, c.pulldown ? c.pulldownCode : 0xDEADu);
    }
}

// Text, flag and version decide together. The version comes before the flag: "59.94p" with a drop
// flag gives 1 in version 2.0, where the rows show progressive rates refused, and 0 with its
// drop-frame code in 3.0.
TEST(XMLConvertTest, FrameRateTextsGiveResultsAndCodes) {
    constexpr unsigned long kNone = 0xDEAD;
    const struct {
        XML_VERSION version;
        const char* text;
        C::DropFrameType drop;
        // In these rows 0 is a clean match and 1 a text that is unknown or not allowed in the
        // version. 2 means that a rate with drop and non-drop codes came with the flag absent, and
        // 3 that a rate with a single code came with a true or false flag.
        long result;
        // Results 2 and 3 still deliver a code, so a caller must not treat every nonzero result as
        // a failure. "59.94i" with the flag absent gives 2 and the non-drop code 0x4100007C; only
        // result 1 leaves the code alone.
        unsigned long code;
    } cases[] = {
        {XML_VERSION_1_0, "50i", C::DROP_FRAME_ABSENT, 0, 0x010000B2},
        {XML_VERSION_1_0, "50i", C::DROP_FRAME_NONE, 0, 0x010000B2},
        {XML_VERSION_2_0, "50i", C::DROP_FRAME_FALSE, 3, 0x010000B2},
        {XML_VERSION_1_0, "59.94i", C::DROP_FRAME_TRUE, 0, 0x8100007C},
        {XML_VERSION_1_0, "59.94i", C::DROP_FRAME_FALSE, 0, 0x4100007C},
        {XML_VERSION_3_0, "59.94i", C::DROP_FRAME_ABSENT, 2, 0x4100007C},
        {XML_VERSION_3_2, "59.94i", C::DROP_FRAME_NONE, 0, 0x4100007C},
        {XML_VERSION_2_0, "25p", C::DROP_FRAME_ABSENT, 1, kNone},
        {XML_VERSION_2_0, "59.94p", C::DROP_FRAME_TRUE, 1, kNone},
        {XML_VERSION_3_0, "25p", C::DROP_FRAME_TRUE, 3, 0x02000099},
        {XML_VERSION_3_0, "25p", C::DROP_FRAME_ABSENT, 0, 0x02000099},
        {XML_VERSION_3_0, "23.98p", C::DROP_FRAME_NONE, 0, 0x02000058},
        {XML_VERSION_3_1, "50p", C::DROP_FRAME_FALSE, 3, 0x020000B2},
        {XML_VERSION_3_2, "29.97p", C::DROP_FRAME_NONE, 0, 0x4200005E},
        {XML_VERSION_3_0, "29.97p", C::DROP_FRAME_TRUE, 0, 0x8200005E},
        {XML_VERSION_3_0, "29.97p", C::DROP_FRAME_ABSENT, 2, 0x4200005E},
        {XML_VERSION_3_0, "59.94p", C::DROP_FRAME_TRUE, 0, 0x8200007C},
        {XML_VERSION_3_1, "59.94p", C::DROP_FRAME_FALSE, 0, 0x4200007C},
        {XML_VERSION_3_2, "59.94", C::DROP_FRAME_NONE, 1, kNone},
        {XML_VERSION_3_2, "50I", C::DROP_FRAME_NONE, 1, kNone},
        {XML_VERSION_3_2, "", C::DROP_FRAME_NONE, 1, kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " v" + std::to_string(c.version) + " drop " +
                     std::to_string(c.drop));
        unsigned long code = kNone;
        EXPECT_EQ(C::StrToCodeFrameRate(c.version, c.text, c.drop, code), c.result);
        EXPECT_EQ(code, c.code);
    }
}

TEST(XMLConvertTest, FrameRateCodesGiveTextAndDropFrameFlag) {
    const struct {
        unsigned long code;
        const char* text;
        // An empty string stands for no flag at all, which differs from "false". The last row sets
        // both high bits, 0x8200007C | 0x4200007C = 0xC200007C; no entry holds that code, so the
        // text is the table's fallback and the flag is empty.
        const char* drop;
    } cases[] = {
        {0x8200005E, "29.97p", "true"},  {0x4200005E, "29.97p", "false"},
        {0x020000B2, "50p", ""},         {0x010000B2, "50i", ""},
        {0x8100007C, "59.94i", "true"},  {0x4100007C, "59.94i", "false"},
        {0x4200007C, "59.94p", "false"}, {0xC200007C, "59.94p", ""},
    };
    for (const auto& c : cases) {
        // Starts with text in it so that the rows expecting an empty flag prove the function
        // clears the string instead of leaving it alone.
        std::string drop = "stale";
        EXPECT_STREQ(C::CodeToStrFrameRate(c.code, drop), c.text) << std::hex << c.code;
        EXPECT_EQ(drop, c.drop) << std::hex << c.code;
    }
    // Every code of the table reads back as itself from its text and flag.
    for (const Pair& entry : C::mx_pFrameRate) {
        std::string drop;
        const std::string text = C::CodeToStrFrameRate(entry.code, drop);
        // An empty flag becomes ABSENT rather than NONE to keep the round trip strict: were the
        // flag lost for "59.94i", ABSENT would give result 2 and fail below, while NONE would give
        // 0.
        const C::DropFrameType type = drop == "true"    ? C::DROP_FRAME_TRUE
                                      : drop == "false" ? C::DROP_FRAME_FALSE
                                                        : C::DROP_FRAME_ABSENT;
        unsigned long code = 0;
        // Uses version 3.2 because progressive rates are refused in 2.0. The flag is what
        // separates 0x8200005E from 0x4200005E, since both are written "29.97p".
        EXPECT_EQ(C::StrToCodeFrameRate(XML_VERSION_3_2, text, type, code), 0) << text;
        EXPECT_EQ(code, entry.code) << text;
    }
}

// Without a pulldown the nominal rate is the play rate. 2:2 halves it, 60 to 30 and 50 to 25, and
// the two 2:3 forms turn 60 into 24. Pairs such as 50 with 2:3 or 25 with 2:2 are refused.
TEST(XMLConvertTest, PlayFrameRateOfVariableFrameRateClips) {
    // The first four are the codes of the Pulldown table; 0x100000 falls between two of them and
    // is held by none.
    const unsigned long p22 = 0x40000, p23 = 0x80000, p2332 = 0xC0000, other = 0x140000,
                        unknown = 0x100000;
    const struct {
        unsigned long code;
        // A pointer, so that null can mean that no pulldown was given, apart from any code value.
        const unsigned long* pulldown;
        bool ok;
        const char* text;  // null: untouched
    } cases[] = {
        {0x8200007C, &p23, true, "24"},    {0x4200007C, &p2332, true, "24"},
        {0x8200007C, &p22, true, "30"},    {0x8200007C, &unknown, false, nullptr},
        {0x020000B2, nullptr, true, "50"}, {0x020000B2, &p22, true, "25"},
        {0x020000B2, &p23, false, nullptr}, {0x02000099, &p22, false, nullptr},
        {0x02000058, nullptr, true, "24"}, {0x8200005E, nullptr, true, "30"},
        {0x02000099, nullptr, true, "25"}, {0x4100007C, nullptr, true, "60"},
        {0x02000099, &other, true, ""},    {0x12345678, &other, true, ""},
    };
    for (const auto& c : cases) {
        std::string text = "stale";
        EXPECT_EQ(C::CodeToStrVFRPlayFrameRate(c.code, c.pulldown, text), c.ok)
            << std::hex << c.code;
        // An empty expected text is a real result, not a refusal: the OTHER pulldown succeeds and
        // clears the string whatever the frame rate, even for 0x12345678, which is no table code.
        EXPECT_EQ(text, c.text ? c.text : "stale") << std::hex << c.code;
    }
}

TEST(XMLConvertTest, ProxyResolutionsByVersion) {
    // The named sizes are found through the packed code width << 16 | height: 352 is 0x160 and 240
    // is 0xF0, giving 0x016000F0, the table's SIF_NTSC.
    EXPECT_EQ(C::CodeToStrProxyResolution(352, 240), "SIF_NTSC");
    EXPECT_EQ(C::CodeToStrProxyResolution(352, 288), "SIF_PAL");
    EXPECT_EQ(C::CodeToStrProxyResolution(320, 240), "QVGA");
    // A size without a name is written as its numbers instead of taking the table's last entry, so
    // the look-up fallback, "QVGA", must not show through here.
    EXPECT_EQ(C::CodeToStrProxyResolution(1280, 720), "1280x720");
    EXPECT_EQ(C::CodeToStrProxyResolution(640, 360), "640x360");
    // A height beyond 16 bits would spill into the width's bits and alias a named code
    // (320 << 16 | 0x2000F0 is the code of 352x240).
    EXPECT_EQ(C::CodeToStrProxyResolution(320, 0x2000F0), "320x2097392");

    const struct {
        const char* text;
        // Named sizes are read in every version tried, while the free width-by-height form is read
        // only from 3.2 on. Within that form the rows refuse leading zeros, signs, a capital X,
        // trailing spaces, and numbers of two or five digits.
        bool before32, from32;
        unsigned long width, height;
    } cases[] = {
        {"SIF_NTSC", true, true, 352, 240}, {"SIF_PAL", true, true, 352, 288},
        {"QVGA", true, true, 320, 240},     {"1280x720", false, true, 1280, 720},
        {"640x360", false, true, 640, 360}, {"9999x9999", false, true, 9999, 9999},
        {"0640x360", false, false, 0, 0},   {"64x360", false, false, 0, 0},
        {"12345x720", false, false, 0, 0},  {"640X360", false, false, 0, 0},
        {"640x360 ", false, false, 0, 0},   {"640x036", false, false, 0, 0},
        {"640xx360", false, false, 0, 0},   {"x360", false, false, 0, 0},
        {"qvga", false, false, 0, 0},       {"+640x360", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        // Takes the oldest version and the two on either side of the limit, 3.1 and 3.2, so that a
        // limit moved by one step is noticed.
        for (XML_VERSION v : {XML_VERSION_1_0, XML_VERSION_3_1, XML_VERSION_3_2}) {
            // Relies on the enumerators rising with the version they name.
            const bool expect = v >= XML_VERSION_3_2 ? c.from32 : c.before32;
            // Both outputs start at 1 and must stay there on refusal, also when only the second
            // half is wrong: "640x036" may not leave 640 in the width.
            unsigned long w = 1, h = 1;
            EXPECT_EQ(C::StrToCodeProxyResolution(v, c.text, w, h), expect) << c.text << " v" << v;
            EXPECT_EQ(w, expect ? c.width : 1) << c.text;
            EXPECT_EQ(h, expect ? c.height : 1) << c.text;
        }
    }
}

TEST(XMLConvertTest, TimecodeTextAndItsBcdForm) {
    CTimecode tc;
    ASSERT_TRUE(CXMLConvert::StrToTC("23:59:59:29", tc));
    // The bytes run opposite to the text: frames, seconds, minutes, hours. Each holds its two
    // decimal digits as hex digits, so "23:59:59:29" becomes 0x29, 0x59, 0x59, 0x23.
    unsigned char bcd[4] = {};
    ASSERT_EQ(tc.GetData(bcd), 0);
    EXPECT_EQ(bcd[0], 0x29);
    EXPECT_EQ(bcd[1], 0x59);
    EXPECT_EQ(bcd[2], 0x59);
    EXPECT_EQ(bcd[3], 0x23);
    std::string text;
    ASSERT_TRUE(CXMLConvert::TCToStr(tc, text));
    EXPECT_EQ(text, "23:59:59:29");

    // Flag bits a timecode held before are cleared by the text.
    CTimecode flagged;
    // Digits 01, 02, 03 and 04 with high bits set on top. The text then stores other digits in the
    // frames and hours, so a kept flag would show: byte 0 would read 0xC4 instead of 0x04.
    const unsigned char withFlags[4] = {0xC1, 0x80 | 0x02, 0x80 | 0x03, 0xC4};
    ASSERT_EQ(flagged.SetData(withFlags), 0);
    ASSERT_TRUE(CXMLConvert::StrToTC("01:02:03:04", flagged));
    ASSERT_EQ(flagged.GetData(bcd), 0);
    EXPECT_EQ(bcd[0], 0x04);
    EXPECT_EQ(bcd[1], 0x03);
    EXPECT_EQ(bcd[2], 0x02);
    EXPECT_EQ(bcd[3], 0x01);
    EXPECT_FALSE(flagged.IsDrop());

    // Each field is held to its own range, and to exactly two digits with colons between.
    // "24:00:00:00" shows that checking the digits one at a time is not enough: 2 is a good tens
    // digit and 4 a good units digit, but together they pass 23.
    for (const char* bad : {"24:00:00:00", "00:60:00:00", "00:00:60:00", "00:00:00:30",
                            "0:00:00:00", "00;00;00;00", "00:00:00:00 ", "00:00:00.00",
                            "2a:00:00:00", "30:00:00:00", "00:00:00:3"}) {
        CTimecode t;
        EXPECT_FALSE(CXMLConvert::StrToTC(bad, t)) << bad;
    }

    // Values the text cannot show are refused when written.
    const struct {
        // In byte order, frames first: 0x30 is frame 30, 0x24 in the last byte is hour 24, and
        // 0x60 in the second is second 60. The mask with 0x7F leaves 0x60 unchanged.
        unsigned char four[4];
        bool ok;
        const char* text;
    } writes[] = {
        {{0x00, 0x00, 0x00, 0x00}, true, "00:00:00:00"},
        {{0x29, 0x59, 0x59, 0x23}, true, "23:59:59:29"},
        {{0x30, 0x00, 0x00, 0x00}, false, nullptr},
        {{0x00, 0x00, 0x00, 0x24}, false, nullptr},
        {{0x00, 0x60 & 0x7F, 0x00, 0x00}, false, nullptr},
    };
    for (const auto& w : writes) {
        CTimecode t;
        // SetData takes even the out-of-range values, so the refusal these rows look for has to
        // come from TCToStr.
        ASSERT_EQ(t.SetData(w.four), 0);
        std::string out;
        EXPECT_EQ(CXMLConvert::TCToStr(t, out), w.ok);
        // Refused rows carry a null text, which must not reach the string comparison. What the
        // output holds after a refusal is therefore not fixed here.
        if (w.ok) {
            EXPECT_EQ(out, w.text);
        }
    }
}

TEST(XMLConvertTest, DecimalsAndBooleans) {
    EXPECT_EQ(CXMLConvert::ToStr(0), "0");
    EXPECT_EQ(CXMLConvert::ToStr(18446744073709551615ull), "18446744073709551615");

    const struct {
        const char* text;
        bool ok;
        // Counts only in accepted rows. The two long numbers are 2^64 - 1, the largest that fits,
        // and 2^64, which must be refused rather than wrap to 0.
        std::uint64_t value;
    } cases[] = {
        {"0", true, 0},
        {"100", true, 100},
        {"007", true, 7},
        {"18446744073709551615", true, std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", false, 0},
        {"", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"+100", false, 0},
        {"-1", false, 0},
        {"12a", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
    };
    for (const auto& c : cases) {
        // 42 is the value of no row, so a refused text that still wrote something, such as the 12
        // of "12a", would be caught.
        std::uint64_t value = 42;
        EXPECT_EQ(CXMLConvert::StrTo(c.text, value), c.ok) << "[" << c.text << "]";
        EXPECT_EQ(value, c.ok ? c.value : 42u) << "[" << c.text << "]";
    }
    // The target's width bounds the number.
    std::uint32_t narrow = 5;
    EXPECT_TRUE(CXMLConvert::StrTo("4294967295", narrow));
    EXPECT_EQ(narrow, 4294967295u);
    // One past the 32-bit maximum. A truncating conversion would store 0, so the next line checks
    // that the value accepted before is still there.
    EXPECT_FALSE(CXMLConvert::StrTo("4294967296", narrow));
    EXPECT_EQ(narrow, 4294967295u);
    // A one-byte target is read as a number and not as a character: "255" stores 255, and "256" is
    // refused.
    unsigned char byte = 1;
    EXPECT_FALSE(CXMLConvert::StrTo("256", byte));
    EXPECT_TRUE(CXMLConvert::StrTo("255", byte));
    EXPECT_EQ(byte, 255);

    const struct {
        const char* text;
        bool ok, value;
    } bools[] = {{"true", true, true}, {"1", true, true},    {"false", true, false},
                 {"0", true, false},   {"TRUE", false, false}, {"yes", false, false},
                 {"True", false, false}, {" true", false, false}, {"", false, false},
                 {"01", false, false}};
    for (const auto& b : bools) {
        // Runs each text from both starting values, because a refused text that wrongly stored
        // false would go unnoticed if the variable had been false already.
        for (bool start : {false, true}) {
            bool value = start;
            EXPECT_EQ(CXMLConvert::StrToBool(b.text, value), b.ok) << b.text;
            EXPECT_EQ(value, b.ok ? b.value : start) << b.text;
        }
    }
    EXPECT_STREQ(CXMLConvert::BoolToStr(true), "true");
    EXPECT_STREQ(CXMLConvert::BoolToStr(false), "false");
}

// The common base reads the same codes: each frame-rate entry's text names the nominal rate, scan
// and drop-frame state that CFrameRate finds in its code.
TEST(XMLConvertTest, FrameRateTableAgreesWithTheCommonBase) {
    const struct {
        const char* text;
        // The nominal whole rate, so 59.94, 29.97 and 23.98 appear as 60, 30 and 24. Interlaced
        // entries give 50 and 60, not half of that.
        int rate;
        bool progressive;
    } names[] = {{"50i", 50, false},   {"59.94i", 60, false}, {"23.98p", 24, true},
                 {"25p", 25, true},    {"29.97p", 30, true},  {"50p", 50, true},
                 {"59.94p", 60, true}};
    for (const Pair& entry : C::mx_pFrameRate) {
        SCOPED_TRACE(entry.text);
        const CFrameRate rate(entry.code);
        ASSERT_TRUE(rate.IsValid());
        // Without this, a table text missing from names would match nothing and pass with its rate
        // and scan unchecked.
        bool found = false;
        for (const auto& n : names) {
            // Wrapped in std::string so that the characters are compared, not two addresses.
            if (std::string(n.text) != entry.text) continue;
            found = true;
            EXPECT_EQ(rate.GetRate(), n.rate);
            EXPECT_EQ(rate.IsProgressive(), n.progressive);
        }
        EXPECT_TRUE(found);
        std::string drop;
        C::CodeToStrFrameRate(entry.code, drop);
        // Both "false" and the empty flag must correspond to IsDrop() being false, so 50i, which
        // has no flag, is covered along with the non-drop 59.94i.
        EXPECT_EQ(rate.IsDrop(), drop == "true");
    }
}
