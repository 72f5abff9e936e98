// The values read from clip-information texts: bin location, rates, audio length, bin title.
#include <gtest/gtest.h>

#include "drusk/vesk_string.h"
#include "frame/lornptr.h"
#include "lorn/host.h"
#include "frame/lornids.h"
#include "pack_generator.h"
#include "pemmit_clip_values.h"
#include "vesk_test/support.h"

namespace {

using Vesk::Impl::BinLocation;
using Vesk::Impl::EditRate;

// Splits a clip path into the root, the bin folder and the bin's path relative to the root.
// Doubled slashes and "." steps disappear, and a path without a bin gives empty parts and "." as
// the relative path.
TEST(PemmitClipValues, NormalisesBinPaths) {
    struct Case {
        const char* path;
        const char* root;
        const char* bin;
        const char* relative;
    };
    // With two bin folders in a row the first one wins: /Volumes/X/BIN002/BIN003/ gives BIN002.
    // The relative path ends in a slash only if one follows the bin name in the input, so a path
    // ending in BIN0 gives ./BIN0.
    const Case cases[] = {
        {"/Volumes/X/BIN001/CLIPINF", "/Volumes/X/", "BIN001", "./BIN001/"},
        {"/Volumes/X/./BIN001//CLIPINF", "/Volumes/X/", "BIN001", "./BIN001/"},
        {"/Volumes//X/BIN001/./CLIPINF/", "/Volumes/X/", "BIN001", "./BIN001/"},
        {"/Volumes/X/BIN002/BIN003/", "/Volumes/X/", "BIN002", "./BIN002/"},
        // The bin name is the last thing there: nothing is read past the end.
        {"/Volumes/X/BIN0", "/Volumes/X/", "BIN0", "./BIN0"},
        {"/Volumes/X/BINA", "/Volumes/X/", "BINA", "./BINA"},
        {"/Volumes/X/BIN", "/Volumes/X/", "BIN", "./BIN"},
        // Lower case is not a bin; "/BI" at the end is too short to be looked at.
        {"/Volumes/X/BI", "", "", "."},
        {"/Volumes/X/bin001/", "", "", "."},
        {"", "", "", "."},
    };
    for (const Case& c : cases) {
        const BinLocation location = Vesk::Impl::NormaliseBinPath(c.path);
        EXPECT_EQ(location.root, c.root) << c.path;
        EXPECT_EQ(location.binFolder, c.bin) << c.path;
        EXPECT_EQ(location.relative, c.relative) << c.path;
    }
}

TEST(PemmitClipValues, FrameAndEditRates) {
    struct Case {
        const char* text;
        int32_t numerator;
        int32_t denominator;
        uint16_t base;
    };
    // Interlaced rates count whole frames, so 59.94i gives 30000/1001 with base 30. Matching is
    // exact and case-sensitive: 25P, 30p and the empty text all fall back to 30000/1001.
    const Case frameRates[] = {
        {"59.94i", 30000, 1001, 30},   {"29.97PsF", 30000, 1001, 30}, {"29.97p", 30000, 1001, 30},
        {"50i", 25000, 1000, 25},      {"25PsF", 25000, 1000, 25},    {"25p", 25000, 1000, 25},
        {"50p", 50000, 1000, 50},      {"59.94p", 60000, 1001, 60},   {"23.98pOver59.94p2-3pd", 24000, 1001, 24},
        {"23.98pOver59.94p2-3-3-2pd", 24000, 1001, 24},               {"23.98p", 24000, 1001, 24},
        {"30p", 30000, 1001, 30},      {"25P", 30000, 1001, 30},      {"", 30000, 1001, 30},
    };
    for (const Case& c : frameRates) {
        const Vesk::Impl::FrameRate rate = Vesk::Impl::ConvertFrameRateToEditRate(c.text);
        EXPECT_EQ(rate.editRate.numerator, c.numerator) << c.text;
        EXPECT_EQ(rate.editRate.denominator, c.denominator) << c.text;
        EXPECT_EQ(rate.timecodeBase, c.base) << c.text;
    }
    // A fraction is a duration and comes back inverted: 1001/30000 becomes 30000 over 1001. A lone
    // number gets the denominator 1. In 1/2/4 the second slash is skipped, giving 24. The last
    // column is not used here.
    const Case editRates[] = {
        {"48000", 48000, 1, 0}, {"1001/30000", 30000, 1001, 0}, {"1/48000", 48000, 1, 0},
        {"1001/0", 0, 1001, 0}, {"1/2/4", 24, 1, 0},             {"x", 0, 1, 0},
    };
    for (const Case& c : editRates) {
        const EditRate rate = Vesk::Impl::ConvertEditRate(c.text);
        EXPECT_EQ(rate.numerator, c.numerator) << c.text;
        EXPECT_EQ(rate.denominator, c.denominator) << c.text;
    }
}

// The count is sample rate times duration divided by edit rate. For 65 frames, 48000 * 65 * 1001 /
// 30000 is exactly 104104.
TEST(PemmitClipValues, AudioSampleCountsAreExactAndTruncated) {
    struct Case {
        EditRate sampleRate;
        uint32_t duration;
        EditRate editRate;
        uint32_t samples;
    };
    // A zero in any part of either rate, or a negative sample rate, gives 0 and no division by
    // zero. A result too large for 32 bits stops at 0xFFFFFFFF, as the last row shows.
    const Case cases[] = {
        // 48000 * 300 * 1001 / 30000: whole, and one short of it in doubles.
        {{48000, 1}, 300, {30000, 1001}, 480480},
        // Whole counts that the double form of the same sum lands one short of.
        {{48000, 1}, 65, {30000, 1001}, 104104},
        {{48000, 1}, 3, {24000, 1001}, 6006},
        {{48000, 1}, 1, {30000, 1001}, 1601},  // 1601.6 truncated
        {{48000, 1}, 2, {30000, 1001}, 3203},  // 3203.2
        {{48000, 1}, 250, {25000, 1000}, 480000},
        {{48000, 1}, 107892, {30000, 1001}, 172799827},  // 172799827.2
        {{48000, 1}, 0, {30000, 1001}, 0},
        {{0, 1001}, 300, {30000, 1001}, 0},
        {{48000, 0}, 300, {30000, 1001}, 0},
        {{48000, 1}, 300, {0, 1001}, 0},
        {{48000, 1}, 300, {30000, 0}, 0},
        {{-48000, 1}, 300, {30000, 1001}, 0},
        {{2147483647, 1}, 0xFFFFFFFFu, {1, 1}, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vesk::Impl::AudioSampleCount(c.sampleRate, c.duration, c.editRate), c.samples)
            << c.sampleRate.numerator << "/" << c.sampleRate.denominator << " x " << c.duration;
    }
}

// Looks up a bin's title by its path in the list. The rows cover a title placed after its path,
// two entries for one path, an empty title and a bin that is not listed.
TEST(PemmitClipValues, BinTitlesFromTheBinList) {
    lorn::Host host;
    const std::string scratch = vesk_test::ScratchDir() + "/titles";
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BinList><List>"
        "<Bin><BinTitle>Morning</BinTitle><BinPath>./BIN001/</BinPath></Bin>"
        "<Bin><BinPath>./BIN002/</BinPath><BinTitle>After its path</BinTitle></Bin>"
        "<Bin><BinTitle>First</BinTitle><BinPath>./BIN003/</BinPath></Bin>"
        "<Bin><BinTitle>Second</BinTitle><BinPath>./BIN003/</BinPath></Bin>"
        "<Bin><BinTitle></BinTitle><BinPath>./BIN004/</BinPath></Bin>"
        "</List></BinList>\n";
    pemmit_test::PackSpec spec;
    spec.binListText = list;
    pemmit_test::MakePack(scratch, spec);
    // Makes sure the generated list is well-formed, so that a wrong title below cannot be blamed
    // on bad XML.
    ASSERT_EQ(vesk_test::Run("xmllint --noout " + vesk_test::ShellQuote(scratch + "/BINLIST.XML")).exitCode, 0);
    struct Case {
        const char* clipPath;
        const char* title;
    };
    // A title comes back with one space after it, and a missing or empty title is that space
    // alone. BIN003 is listed twice and the later entry, Second, wins.
    const Case cases[] = {
        {"/BIN001/CLIPINF", "Morning "},
        {"/./BIN001//CLIPINF", "Morning "},
        {"/BIN002/CLIPINF", " "},  // a title after its path belongs to no bin
        {"/BIN003/CLIPINF", "Second "},
        {"/BIN004/CLIPINF", " "},
        {"/BIN009/CLIPINF", " "},
    };
    for (const Case& c : cases) {
        const BinLocation location = Vesk::Impl::NormaliseBinPath(scratch + c.clipPath);
        // Starts with other text, so a lookup that succeeds without writing the title is noticed.
        std::string title = "old";
        ASSERT_EQ(Vesk::Impl::GetBinTitle(host.Factory(), location, title), LORN_OK) << c.clipPath;
        EXPECT_EQ(title, c.title) << c.clipPath;
    }

    // No bin list, or one that is not XML: the parser's failure comes back.
    std::string title;
    // Only the sign is checked, as the exact code is the parser's own.
    EXPECT_LT(Vesk::Impl::GetBinTitle(host.Factory(), Vesk::Impl::NormaliseBinPath("/nowhere/BIN001/CLIPINF"), title),
              0);
    const std::string broken = vesk_test::ScratchDir() + "/broken-titles";
    pemmit_test::PackSpec brokenSpec;
    // The elements are never closed, so the file exists but cannot be parsed.
    brokenSpec.binListText = "<BinList><List>";
    pemmit_test::MakePack(broken, brokenSpec);
    EXPECT_LT(Vesk::Impl::GetBinTitle(host.Factory(), Vesk::Impl::NormaliseBinPath(broken + "/BIN001/CLIPINF"), title),
              0);
    // A null factory has its own code, LORN_E_POINTER, unlike the parser failures above.
    EXPECT_EQ(Vesk::Impl::GetBinTitle(nullptr, BinLocation{}, title), LORN_E_POINTER);
}

}  // namespace
