// The two card formats' folder, file and naming rules, and the names the generator makes from
// clip numbers and UMIDs that the UMID library builds.
#include <hollin/config.h>

#include "ClipNameGenerator.h"

#include <nollan/umid.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace kivo_middle_clip_manager {
namespace {

// Holds the rules of format 0 (intra) and format 1 (gop) against tables, many of which carry the
// expected answers for both formats in one row. The name generation tests start from
// makeBasicUmid, pass the bytes through bytesOf or the text through textOf, and check the names
// that come back. Part of each name is computed from the UMID and can be compared exactly. The
// last two letters of a new gop name come from a random sequence shared by the whole process, so
// tests either cut them off, check only their shape, or set the seed first.
Config& intra() { return *GetConfiguration(0); }
Config& gop() { return *GetConfiguration(1); }

TEST(Configuration, OneObjectPerFormat) {
    ASSERT_NE(GetConfiguration(0), nullptr);
    ASSERT_NE(GetConfiguration(1), nullptr);
    EXPECT_EQ(GetConfiguration(0), GetConfiguration(0));
    EXPECT_NE(GetConfiguration(0), GetConfiguration(1));
    // Format numbers other than 0 and 1 give null, while the two known ones give the same object
    // each time, which is why intra() and gop() can dereference the result directly.
    EXPECT_EQ(GetConfiguration(2), nullptr);
    EXPECT_EQ(GetConfiguration(0xFFFFFFFF), nullptr);
}

TEST(Configuration, FoldersExtensionsAndValues) {
    struct Row {
        const char* rule;
        // A plain function pointer is enough because none of the lambdas in the table captures
        // anything. Answers that are not strings are turned into text so that all rules fit one
        // row type. The FormerPart rows show that zero padding sets a minimum width and cuts
        // nothing: 7 becomes 0007 or 007, but 12345 stays whole in both formats.
        std::string (*answer)(Config&);
        const char* intra;
        const char* gop;
    } rows[] = {
        {"ContentsDir", [](Config& c) { return c.GetContentsDir(); }, "/CONTENTS/", "/CONTENTS/"},
        {"ClipDir", [](Config& c) { return c.GetClipDir(); }, "/CONTENTS/CLIP/", "/CONTENTS/AVCLIP/"},
        {"Clip2ndDir", [](Config& c) { return c.GetClip2ndDir(); }, "", "/CONTENTS/CLIP/"},
        {"VideoDir", [](Config& c) { return c.GetVideoDir(); }, "/CONTENTS/VIDEO/", "/CONTENTS/AVCLIP/"},
        {"AudioDir", [](Config& c) { return c.GetAudioDir(); }, "/CONTENTS/AUDIO/", "/CONTENTS/AVCLIP/"},
        {"VoiceDir", [](Config& c) { return c.GetVoiceDir(); }, "/CONTENTS/VOICE/", "/CONTENTS/AVCLIP/"},
        {"ThumbnailDir", [](Config& c) { return c.GetThumbnailDir(); }, "/CONTENTS/ICON/", "/CONTENTS/ICON/"},
        {"ProxyDir", [](Config& c) { return c.GetProxyDir(); }, "/CONTENTS/PROXY/", "/CONTENTS/PROXY/"},
        {"ClipExtension", [](Config& c) { return c.GetClipExtension(); }, ".XML", ".MXF"},
        {"Clip2ndExtension", [](Config& c) { return c.GetClip2ndExtension(); }, "", ".XML"},
        {"VideoExtension", [](Config& c) { return c.GetVideoExtension(); }, ".MXF", ".MXF"},
        {"ThumbnailExtension", [](Config& c) { return c.GetThumbnailExtension(); }, ".BMP", ".BMP"},
        {"Urn", [](Config& c) { return std::string(c.GetUrn()); },
         "urn:schemas-Ardenwick:Kivo:ClipMetadata:v",
         "urn:schemas-Ardenwick:Kivo:ClipMetadata:LongG:v"},
        {"KivoSerialNo", [](Config& c) { return std::string(c.GetKivoSerialNo()); },
         "KivoSerialNo.", "KivoSerialNo."},
        {"VideoFile", [](Config& c) { return c.GetVideoFile(); }, "MXF", "MXF"},
        {"AudioFile", [](Config& c) { return c.GetAudioFile(); }, "MXF", "MXF"},
        {"MaxClipNumberLeft", [](Config& c) { return std::to_string(c.GetMaxClipNumber(true)); },
         "8999", "999"},
        {"MaxClipNumber", [](Config& c) { return std::to_string(c.GetMaxClipNumber(false)); },
         "9999", "999"},
        {"ClipNameLength", [](Config& c) { return std::to_string(c.GetClipNameLength()); }, "6", "8"},
        {"FormerPart(7)", [](Config& c) { return c.GetFormerPartOfName(7UL); }, "0007", "007"},
        {"FormerPart(12345)", [](Config& c) { return c.GetFormerPartOfName(12345UL); }, "12345",
         "12345"},
        {"AudioPostfix(3)", [](Config& c) { return c.GetAudioPostfix(3); }, "03.MXF", ".MXF"},
        {"AudioPostfix(15)", [](Config& c) { return c.GetAudioPostfix(15); }, "15.MXF", ".MXF"},
        {"MaxSequenceName", [](Config& c) { return c.GetMaxSequenceName("001AB5CD"); }, "001AB5CD",
         "001AB599"},
        {"NewSpannedName", [](Config& c) { return c.GetNewSpannedName("0001AB", ""); }, "", ""},
        {"NextNumberName", [](Config& c) { return c.GetNextNumberName("041AB5CD"); }, "",
         "042AB5CD"},
        {"Flags", [](Config& c) {
             // Packs five yes/no answers into one string, a digit each in the order of the calls.
             // Starting from an empty string makes each plus append a character instead of adding
             // numbers. Intra's 01010 therefore means that only IsZeroForbidden and
             // HasVoiceAndProxy are true.
             return std::string() + char('0' + c.IsVersionFixed()) + char('0' + c.IsZeroForbidden()) +
                    char('0' + c.CanRename()) + char('0' + c.HasVoiceAndProxy()) +
                    char('0' + c.IsOneFile());
         }, "01010", "11111"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.answer(intra()), row.intra) << row.rule;
        EXPECT_EQ(row.answer(gop()), row.gop) << row.rule;
    }
    // These three rules can also be asked without a configuration object and must answer the same
    // as through one.
    EXPECT_STREQ(Configuration::GetKivoSerialNo(), "KivoSerialNo.");
    EXPECT_EQ(Configuration::GetVideoFile(), "MXF");
    EXPECT_EQ(Configuration::GetAudioFile(), "MXF");
}

TEST(Configuration, ClipNames) {
    // The number is read apart from the validity check, so 0001A is refused but still gives 1.
    // Leading characters that are not all digits give one more than the largest number, 10000 or
    // 1000, and zero reads as 0 but makes the name invalid. Lower-case letters pass. In format 1
    // the sixth character must be a digit, while the last two may even be dashes. The literal with
    // \xC3 is split because the compiler would otherwise read the following AB as part of the
    // escape.
    struct Row {
        unsigned long format;
        const char* name;
        bool valid;
        unsigned long number;
    } rows[] = {
        {0, "0001AB", true, 1},      {0, "0000AB", false, 0},   {0, "0001A", false, 1},
        {0, "0001A-", false, 1},     {0, "00X1AB", false, 10000}, {0, "9999ZZ", true, 9999},
        {0, "0001ab", true, 1},      {0, "0001AB1", false, 1},  {0, "000\xC3" "AB", false, 10000},
        {0, "0001\xC3\xA9", false, 1}, {0, "-001AB", false, 10000},
        {1, "001AB5CD", true, 1},    {1, "001AB501", true, 1},  {1, "000AB5CD", false, 0},
        {1, "001ABXCD", false, 1},   {1, "001AB5C", false, 1},  {1, "999ZX9ZZ", true, 999},
        {1, "0A1AB5CD", false, 1000}, {1, "001-B5CD", false, 1}, {1, "001ab5--", true, 1},
    };
    for (const Row& row : rows) {
        Config& config = *GetConfiguration(row.format);
        EXPECT_EQ(config.IsValidClipName(row.name), row.valid) << row.name;
        EXPECT_EQ(config.GetClipNumber(row.name), row.number) << row.name;
    }
    // Called without an object, the check follows the six-character rule of format 0 and refuses a
    // valid format 1 name.
    EXPECT_TRUE(Configuration::IsValidClipName("0001AB"));
    EXPECT_FALSE(Configuration::IsValidClipName("001AB5CD"));
    EXPECT_EQ(intra().GetFormerPartOfName("0001AB"), "0001");
    EXPECT_EQ(gop().GetFormerPartOfName("001AB5CD"), "001");
}

TEST(Configuration, AudioFiles) {
    // In format 0 exactly two digits must stand between the six-character clip name and the
    // extension. In format 1 the file name is just the clip name, so the audio number is empty.
    // The extension matches in either case.
    struct Row {
        unsigned long format;
        const char* file;
        bool right;
        const char* number;
    } rows[] = {
        {0, "0001AB03.mxf", true, "03"}, {0, "0001AB15.MXF", true, "15"},
        {0, "0001AB.MXF", false, ""},    {0, "0001AB03.WAV", false, ""},
        {0, "0001AB003.MXF", false, ""}, {1, "001AB5CD.MXF", true, ""},
        {1, "001AB5CD.mXf", true, ""},   {1, "001AB5CD03.MXF", false, ""},
    };
    for (const Row& row : rows) {
        Config& config = *GetConfiguration(row.format);
        EXPECT_EQ(config.IsRightAudioFile(row.file), row.right) << row.file;
        // The audio number is asked only for names the format accepts, so nothing is fixed here
        // about what a refused name gives.
        if (row.right) {
            EXPECT_EQ(config.GetAudioNumber(row.file), row.number) << row.file;
        }
    }
}

// A basic UMID built by the UMID library, with its material number replaced when asked.
std::string makeBasicUmid(const unsigned char* materialNumber = nullptr) {
    CUmidBasic umid;
    EXPECT_TRUE(umid.CreateBasicUmid(6, UMID_LR_NONE));
    unsigned char bytes[32];
    EXPECT_TRUE(umid.GetBasicUmid(bytes));
    if (materialNumber) {
        // The material number fills bytes 16 to 31 of the 32-byte UMID, so the caller's array must
        // hold 16 bytes. Reading the bytes back afterwards returns what the library stored, not
        // just the local copy.
        std::memcpy(bytes + 16, materialNumber, 16);
        EXPECT_TRUE(umid.SetBasicUmid(bytes));
        EXPECT_TRUE(umid.GetBasicUmid(bytes));
    }
    // The length is given explicitly because the bytes may contain zeros, which would end a C
    // string early.
    return std::string(reinterpret_cast<const char*>(bytes), 32);
}

std::string textOf(const std::string& umid) {
    CUmidBasic basic;
    EXPECT_TRUE(basic.SetBasicUmid(reinterpret_cast<const unsigned char*>(umid.data())));
    // Two hex digits for each of 32 bytes, plus the terminating zero that the conversion to a
    // string relies on.
    unsigned char text[65];
    EXPECT_TRUE(basic.GetBasicUmidText(text));
    return reinterpret_cast<const char*>(text);
}

const unsigned char* bytesOf(const std::string& umid) {
    // The pointer is valid only as long as the string lives. A temporary passed here lasts until
    // the end of the full expression, which is enough for a direct call but not for keeping the
    // pointer.
    return reinterpret_cast<const unsigned char*>(umid.data());
}

TEST(ClipNameGeneration, XorExamples) {
    const unsigned char zero[16] = {};
    unsigned char x1283[16] = {};
    // Words are read low byte first, so 0x03 and 0x05 make 0x0503, which is 1283.
    x1283[0] = 0x03;  // byte 16
    x1283[1] = 0x05;  // byte 17
    const std::string umid0 = makeBasicUmid(zero);
    const std::string umid1283 = makeBasicUmid(x1283);
    ClipNameGenerator generator;
    EXPECT_EQ(generator.getXorNumber(bytesOf(umid0)), 0);
    EXPECT_EQ(generator.getXorNumber(bytesOf(umid1283)), 1283);
    EXPECT_EQ(generator.GenerateIntra(1, bytesOf(umid0)), "000100");
    // Intra writes the value as two base-36 digits, with A standing for 10: 1283 is 35 * 36 + 23,
    // giving Z and N.
    EXPECT_EQ(generator.GenerateIntra(1, bytesOf(umid1283)), "0001ZN");
    EXPECT_EQ(generator.GenerateGop(7, bytesOf(umid0)).substr(0, 6), "007AA0");
    // Gop writes two letters and a digit: 1283 is 128 * 10 + 3, and 128 is 4 * 26 + 24, giving E,
    // Y and 3. Only six characters are compared because the last two are random.
    EXPECT_EQ(generator.GenerateGop(7, bytesOf(umid1283)).substr(0, 6), "007EY3");
    EXPECT_EQ(intra().GetNewClipName(12, bytesOf(umid1283)), "0012ZN");
    EXPECT_EQ(gop().GetNewClipName(12, bytesOf(umid1283)).substr(0, 6), "012EY3");
    // Words combine by exclusive or: the same pair in two words cancels out.
    unsigned char cancelled[16] = {0x03, 0x05, 0, 0, 0, 0, 0x03, 0x05};
    EXPECT_EQ(generator.getXorNumber(bytesOf(makeBasicUmid(cancelled))), 0);
    // The largest residues: 1290 ("ZU") and 6736 ("ZX6").
    unsigned char x1290[16] = {0x0A, 0x05};
    EXPECT_EQ(generator.GenerateIntra(1, bytesOf(makeBasicUmid(x1290))), "0001ZU");
    unsigned char x6736[16] = {0x50, 0x1A};
    EXPECT_EQ(generator.GenerateGop(1, bytesOf(makeBasicUmid(x6736))).substr(3, 3), "ZX6");
}

TEST(ClipNameGeneration, RangesAndRefusals) {
    const std::string umid = makeBasicUmid();
    ClipNameGenerator generator;
    // The generator accepts number 0, although IsValidClipName refuses a name that starts with
    // 0000, so the caller must keep zero out. Numbers above 9999 or 999 and a null UMID give an
    // empty name, not an error code.
    EXPECT_EQ(generator.GenerateIntra(0, bytesOf(umid)).substr(0, 4), "0000");
    EXPECT_EQ(generator.GenerateIntra(9999, bytesOf(umid)).substr(0, 4), "9999");
    EXPECT_EQ(generator.GenerateIntra(10000, bytesOf(umid)), "");
    EXPECT_EQ(generator.GenerateIntra(1, nullptr), "");
    EXPECT_EQ(generator.GenerateGop(999, bytesOf(umid)).substr(0, 3), "999");
    EXPECT_EQ(generator.GenerateGop(1000, bytesOf(umid)), "");
    EXPECT_EQ(generator.GenerateGop(1, nullptr), "");
    EXPECT_EQ(intra().GetNewClipName(10000, bytesOf(umid)), "");
    EXPECT_EQ(gop().GetNewClipName(1000, bytesOf(umid)), "");
}

// Whether `name` has the shape `pattern` spells character by character: 'd' a decimal digit,
// 'A' a capital, 'x' either (the names ^[0-9]{4}[0-9A-Z]{2}$ and ^[0-9]{3}[A-Z]{2}[0-9][A-Z]{2}$).
bool hasShape(const std::string& name, const std::string& pattern) {
    // Equal lengths must be settled first, since the loop uses the same index for both strings.
    if (name.size() != pattern.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        const bool capital = name[i] >= 'A' && name[i] <= 'Z';
        // Any pattern character other than d or A is treated like x. Lower-case letters fit
        // nothing.
        const bool fits = pattern[i] == 'd' ? digit : pattern[i] == 'A' ? capital : digit || capital;
        if (!fits) return false;
    }
    return true;
}

TEST(ClipNameGeneration, FreshNamesHaveTheFormatsShape) {
    const std::string intraShape = "ddddxx";
    const std::string gopShape = "dddAAdAA";
    std::set<std::string> letters;
    for (unsigned long round = 0; round < 300; ++round) {
        const std::string umid = makeBasicUmid();
        // The remainder is taken before 1 is added, so both numbers start at 1 and never reach the
        // forbidden zero. The gop number wraps within the loop: round 142 gives 995 and round 143
        // gives 3.
        const unsigned long intraNumber = 1 + round * 33 % 9999;
        const unsigned long gopNumber = 1 + round * 7 % 999;
        const std::string intraName = intra().GetNewClipName(intraNumber, bytesOf(umid));
        const std::string gopName = gop().GetNewClipName(gopNumber, bytesOf(umid));
        EXPECT_TRUE(hasShape(intraName, intraShape)) << intraName;
        EXPECT_TRUE(hasShape(gopName, gopShape)) << gopName;
        EXPECT_TRUE(intra().IsValidClipName(intraName)) << intraName;
        EXPECT_TRUE(gop().IsValidClipName(gopName)) << gopName;
        EXPECT_EQ(intra().GetClipNumber(intraName), intraNumber);
        EXPECT_EQ(gop().GetClipNumber(gopName), gopNumber);
        // There are 676 possible letter pairs. An even spread would give about 240 different ones
        // in 300 rounds, so the limit of 100 below leaves a wide margin.
        letters.insert(gopName.substr(6));
    }
    // Shows that the helper can refuse: one name has a small letter where a capital or digit is
    // needed, the other ends in a digit where a letter belongs.
    EXPECT_FALSE(hasShape("0001a0", intraShape));
    EXPECT_FALSE(hasShape("001AB5C9", gopShape));
    // The trailing letters are drawn, not fixed.
    EXPECT_GT(letters.size(), 100u);
}

TEST(ClipNameGeneration, AFixedSeedRepeatsTheNames) {
    const std::string umid = makeBasicUmid();
    // The seed is set on the class and not on an object, so it also governs the names made through
    // gop(). Each gop name moves the sequence on, so after reseeding both names must be asked for
    // again in the same order, with no other draw in between.
    ClipNameGenerator::SetRandomSeed(29);
    const std::string first = gop().GetNewClipName(5, bytesOf(umid));
    const std::string second = gop().GetNewClipName(5, bytesOf(umid));
    ClipNameGenerator::SetRandomSeed(29);
    EXPECT_EQ(gop().GetNewClipName(5, bytesOf(umid)), first);
    EXPECT_EQ(gop().GetNewClipName(5, bytesOf(umid)), second);
    // The letters are the generator's next value scaled to 0-675.
    ClipNameGenerator::SetRandomSeed(29);
    // The wide type is needed because the product with 676 can exceed 32 bits. Dividing by
    // 2147483648 fits a std::rand() whose largest value is 2147483647. As an example, k = 30 gives
    // B and E.
    const unsigned long long r = static_cast<unsigned long long>(std::rand());
    const unsigned k = static_cast<unsigned>(r * 676 / 2147483648ULL);
    EXPECT_EQ(first.substr(6), std::string() + char('A' + k / 26) + char('A' + k % 26));
}

TEST(ClipNameGeneration, SpannedAndNextNames) {
    unsigned char x1283[16] = {0x03, 0x05};
    const std::string text = textOf(makeBasicUmid(x1283));
    ASSERT_EQ(text.size(), 64u);
    // A spanned name keeps the clip number, takes EY3 from the UMID's 1283 and starts its sequence
    // at 00. It needs an eight-character name not yet ending in digits and a full 64-character
    // UMID text. The previous name is the name itself when it already ends in two digits, a fresh
    // 00 name when it ends in letters, and empty for a mix such as 1X. The next name only raises
    // the number, so 999 grows to 1000 and the result has nine characters.
    struct Row {
        const char* rule;
        std::string name;
        std::string umidText;
        std::string expected;
    } rows[] = {
        {"spanned", "001AB5CD", text, "001EY300"},
        {"spanned", "001AB501", text, ""},
        {"spanned", "001AB5CD", "not a UMID", ""},
        {"spanned", "001AB5CD", text.substr(0, 63), ""},
        {"spanned", "001AB5C", text, ""},
        {"previous", "001AB512", text, "001AB512"},
        {"previous", "001AB51X", text, ""},
        {"previous", "001AB5CD", text, "001EY300"},
        {"previous", "001AB5CDE", text, ""},
        {"next", "041AB5CD", "", "042AB5CD"},
        {"next", "999AB5CD", "", "1000AB5CD"},
        {"next", "009AB500", "", "010AB500"},
    };
    for (const Row& row : rows) {
        std::string answer;
        // The rule text picks the call. A misspelled rule would leave the answer empty and could
        // pass unnoticed in a row that expects an empty name.
        if (std::string(row.rule) == "spanned") answer = gop().GetNewSpannedName(row.name, row.umidText);
        if (std::string(row.rule) == "previous") answer = gop().GetPreviousName(row.name, row.umidText);
        if (std::string(row.rule) == "next") answer = gop().GetNextNumberName(row.name);
        EXPECT_EQ(answer, row.expected) << row.rule << " " << row.name;
    }
    // Intra has no numbered sequence: it answers nothing for a previous name and returns the given
    // name as the last of its sequence.
    EXPECT_EQ(intra().GetPreviousName("001AB5CD", text), "");
    EXPECT_EQ(intra().GetMaxSequenceName("0001AB"), "0001AB");
}

}  // namespace
}  // namespace kivo_middle_clip_manager
