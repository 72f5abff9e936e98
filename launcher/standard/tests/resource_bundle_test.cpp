/*
 * Checks the string table parser and the bundles that look strings up in its tables. The first
 * fixture writes bytes to a scratch file, parses them and returns the entries, the printed reports
 * and the status together. The second builds on it with a folder of language subfolders, and its
 * tests follow a key through the platform and default tables, the base tables and the list of
 * default bundles. Loaded bundles and language settings are process-wide, so they are reset after
 * each of its tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ulvin/resource_bundle.h"
#include "vesk_test/support.h"

namespace merrow_ulvin {
namespace {

struct ParseResult {
    std::vector<std::pair<std::string, std::string>> entries;
    // The parser prints its complaints to stdout, one line each, and can still return 0; a syntax
    // error therefore shows up here and not in the status.
    std::string reports;
    int status = 0;
};

class StringTableTest : public testing::Test {
protected:
    void SetUp() override { m_Dir = vesk_test::ScratchDir(); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = m_Dir + "/" + name;
        vesk_test::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        return path;
    }

    ParseResult Parse(const std::string& bytes) {
        const std::string path = Write("t.def", bytes);
        CBaseObjectList list;
        ParseResult result;
        // Flushing first keeps text buffered earlier out of the capture, and flushing again after
        // the parse makes sure the parser's own messages are in it.
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        result.status = CResourceBundleStringTableParser().Parse(path.c_str(), list);
        std::fflush(stdout);
        result.reports = testing::internal::GetCapturedStdout();
        for (CBaseObject* object : list) {
            auto* element = dynamic_cast<CResourceBundleStringElement*>(object);
            EXPECT_NE(element, nullptr);
            result.entries.emplace_back(element->GetKey(), element->GetValue());
        }
        // The parser fills the list with heap objects that the caller has to free. Their keys and
        // values have been copied into the result by now.
        CBaseObjectUtil::Destroy(list);
        return result;
    }

    // Lines and bytes both count from 1, and the byte is the one at which the error became
    // certain. For "/x=3;" that is 2: the slash could still have opened a comment until the x was
    // read.
    std::string Report(int line, int byte, const char* message) {
        return "[path=" + m_Dir + "/t.def:line=" + std::to_string(line) + ":byte=" + std::to_string(byte) + "]" +
               message + "\n";
    }

    std::string m_Dir;
};

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST_F(StringTableTest, FormatCases) {
    const std::string syntax = CResourceBundleStringTableParser::SYNTAX_ERROR;
    struct Case {
        std::string text;
        Entries entries;
        std::vector<std::tuple<int, int, std::string>> reports;
    };
    // Blanks outside quotes are dropped, so "one two three" becomes "onetwothree"; inside quotes a
    // space stays, but a raw tab or line end goes. A pair with no key vanishes without a report,
    // while one with no value is kept. In "a=b=c;d=e;" the second equals sign at byte 4 discards
    // the pair, then c is read as a new key that meets its semicolon at byte 6 with no value, and
    // parsing recovers in time for d.
    const std::vector<Case> cases = {
        {"\"k\" = \"a\\nb\";", {{"k", "a\nb"}}, {}},
        {"k = one two three;\nq = \"one two\tthree\";", {{"k", "onetwothree"}, {"q", "one twothree"}}, {}},
        {"k = v", {}, {{1, 5, syntax}}},
        {"a=1;\nb=2;\n/x=3;", {{"a", "1"}, {"b", "2"}, {"x", "3"}}, {{3, 2, syntax}}},
        {"a = \"x=;/y\"; // c\n/* b=2; */ c\\\"d = e\\\\f\\tg;", {{"a", "x=;/y"}, {"c\"d", "e\\f\tg"}}, {}},
        {"= v;\nk = ;", {{"k", ""}}, {}},
        {"k = v\\q;", {{"k", "vq"}}, {{1, 7, CResourceBundleStringTableParser::ESCAPE_ERROR}}},
        {"a;\nb=c;", {{"b", "c"}}, {{1, 2, syntax}}},
        {"a=b=c;d=e;", {{"d", "e"}}, {{1, 4, syntax}, {1, 6, syntax}}},
        {"a=1;\r\nb=2;\r/c", {{"a", "1"}, {"b", "2"}}, {{3, 2, syntax}}},
        {"k=\"multi\nline\";", {{"k", "multiline"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParseResult result = Parse(c.text);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.entries, c.entries);
        std::string expected;
        for (const auto& [line, byte, message] : c.reports) {
            expected += Report(line, byte, message.c_str());
        }
        EXPECT_EQ(result.reports, expected);
        // The byte-order mark changes nothing.
        const ParseResult marked = Parse("\xEF\xBB\xBF" + c.text);
        EXPECT_EQ(marked.entries, c.entries);
    }
}

TEST_F(StringTableTest, MissingFileAnswersErrorNumber) {
    CBaseObjectList list;
    // The status is the system's error number, so a missing file can be told from a table with bad
    // syntax, which gives 0.
    EXPECT_EQ(CResourceBundleStringTableParser().Parse((m_Dir + "/none.def").c_str(), list), ENOENT);
    EXPECT_TRUE(list.empty());
}

TEST_F(StringTableTest, HostileTablesKeepEntriesBeforeTheDefect) {
    const std::string valid = "a=1;\n\"b c\" = \"x\\ty\"; // note\n/* block */ d = \"q;\" ;\n";
    // The explicit length of 6 is needed because the literal holds zero bytes and would otherwise
    // be cut after "k=".
    const std::vector<std::string> tails = {"k=\"open", "k=v; /* open", "k=v;\\", std::string("k=\0v\0;", 6),
                                            "k" + std::string(1 << 20, 'x') + "=" + std::string(1 << 20, 'y') + ";"};
    for (size_t i = 0; i < tails.size(); i++) {
        SCOPED_TRACE(i);
        const ParseResult result = Parse(valid + tails[i]);
        EXPECT_EQ(result.status, 0);
        // This has to be fatal, since the next lines index the entries. Some tails add a fourth
        // entry before their defect, hence at least three.
        ASSERT_GE(result.entries.size(), 3u);
        EXPECT_EQ(result.entries[0], std::make_pair(std::string("a"), std::string("1")));
        EXPECT_EQ(result.entries[2], std::make_pair(std::string("d"), std::string("q;")));
    }
    // The three-byte value survives only if its length is carried along and it is not treated as
    // zero-terminated text.
    EXPECT_EQ(Parse(valid + tails[3]).entries.back(), std::make_pair(std::string("k"), std::string("\0v\0", 3)));
    EXPECT_EQ(Parse(valid + tails[4]).entries.back().second.size(), 1u << 20);
    // Every prefix of a valid table parses, never producing more than the whole table.
    for (size_t n = 0; n <= valid.size(); n++) {
        EXPECT_LE(Parse(valid.substr(0, n)).entries.size(), 3u);
    }
    // The fixed seed gives the same 200 inputs on each run, so a failure can be repeated.
    std::mt19937 random(68);
    for (int round = 0; round < 200; round++) {
        std::string bytes(random() % 3000, '\0');
        for (char& b : bytes) {
            // About one byte in four is drawn from the eight characters with a meaning in the
            // format. Evenly random bytes would seldom form quotes, comments or pairs.
            b = static_cast<char>(random() % 4 == 0 ? "\"\\/*=;\n\r"[random() % 8] : random());
        }
        EXPECT_EQ(Parse(bytes).status, 0);
    }
}

TEST_F(StringTableTest, LinesAcrossChunkBoundaries) {
    // A return at the end of the 10240-byte chunk and its line feed at the start of the next are one line end.
    std::string text = "a=" + std::string(10240 - 4, 'x') + ";\r\n/z=1;";
    ASSERT_EQ(text[10239], '\r');
    const ParseResult result = Parse(text);
    EXPECT_EQ(result.reports, Report(2, 2, CResourceBundleStringTableParser::SYNTAX_ERROR));
    ASSERT_EQ(result.entries.size(), 2u);
}

class ResourceBundleTest : public StringTableTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the bundle path is built from the folder it
        // creates.
        StringTableTest::SetUp();
        m_Bundle = m_Dir + "/UILang";
        ::mkdir(m_Bundle.c_str(), 0755);
    }
    void TearDown() override {
        CResourceBundle::ClearAllDefaultBundles();
        // The loop ends because a bundle takes itself out of this list in its destructor. Without
        // that, the same freed pointer would be deleted again.
        while (!CResourceBundlePrivateManager::GetManager()->m_LoadedBundles.empty()) {
            delete CResourceBundlePrivateManager::GetManager()->m_LoadedBundles.back();
        }
        CResourceBundle::SetCurrentLanguage("en");
        CResourceBundle::SetAlternativeLanguage("en");
    }
    // Without a folder the table lands in the bundle itself and serves as a base table for all
    // languages.
    void Table(const std::string& folder, const std::string& name, const std::string& text) {
        if (!folder.empty()) {
            ::mkdir((m_Bundle + "/" + folder).c_str(), 0755);
        }
        Write("UILang/" + (folder.empty() ? "" : folder + "/") + name, text);
    }
    std::string m_Bundle;
};

TEST_F(ResourceBundleTest, LanguageChoiceAndFallBacks) {
    Table("en", "UlvinStringTable.def", "k1 = english; both = en-default;");
    Table("en", "UlvinPlatformStringTable.def", "both = en-platform;");
    Table("fr", "UlvinStringTable.def", "k1 = francais;");
    Table("fr", "Other.def", "named = autre;");
    Table("", "UlvinStringTable.def", "k2 = base;");
    // This folder holds no table, so "de" must not turn up among the bundle's languages further
    // down.
    Table("de", "notes.txt", "x=y;");
    CResourceBundle::AddDefaultBundlePath(m_Bundle.c_str());
    // Adding the same path again must not make a second default bundle, so the count stays 1 and
    // index 1 is out of range.
    CResourceBundle::AddDefaultBundlePath(m_Bundle.c_str());
    EXPECT_EQ(CResourceBundle::GetDefaultBundleCount(), 1u);
    EXPECT_THROW(CResourceBundle::GetDefaultBundleAt(1), std::out_of_range);

    // No folder for the current language: the alternative one serves.
    CResourceBundle::SetCurrentLanguage("ja");
    CResourceBundle::SetAlternativeLanguage("en");
    EXPECT_STREQ(CResourceBundle::GetLocalizedString("k1"), "english");
    // Both English tables define this key, and the platform table wins over the default one.
    EXPECT_STREQ(CResourceBundle::GetLocalizedString("both"), "en-platform");

    // The alternative language changing does not make the bundle choose again; the current one does.
    CResourceBundle::SetAlternativeLanguage("fr");
    EXPECT_STREQ(CResourceBundle::GetLocalizedString("k1"), "english");
    CResourceBundle::SetCurrentLanguage("fr");
    EXPECT_STREQ(CResourceBundle::GetLocalizedString("k1"), "francais");
    // A key missing from the chosen language goes to the base tables, never to the alternative one.
    CResourceBundle::SetAlternativeLanguage("en");
    EXPECT_EQ(CResourceBundle::GetLocalizedString("both"), std::string("both"));
    EXPECT_STREQ(CResourceBundle::GetLocalizedString("k2"), "base");
    const char* key = "missing";
    // An unknown key comes back as the very pointer passed in, so the caller gets usable text
    // instead of null.
    EXPECT_EQ(CResourceBundle::GetLocalizedString(key), key);
    EXPECT_STREQ(CResourceBundle::GetLocalizedString("named", "Other.def"), "autre");
    // Naming a table limits the search to it: k1 is in the French default table but is not looked
    // for there.
    EXPECT_EQ(CResourceBundle::GetLocalizedString("k1", "Other.def"), std::string("k1"));

    // Setting the same current language keeps the choice even after its folder is gone.
    Table("fr", "UlvinPlatformStringTable.def", "k1 = ignored;");
    CResourceBundle::SetCurrentLanguage("fr");
    // A fresh choice would have read the platform table just written, and its "ignored" would have
    // won.
    EXPECT_STREQ(CResourceBundle::GetLocalizedString("k1"), "francais");

    CResourceBundle* bundle = CResourceBundle::GetResourceBundleWithPath(m_Bundle.c_str());
    EXPECT_EQ(bundle, CResourceBundle::GetDefaultBundleAt(0));
    std::vector<std::string> languages;
    for (unsigned long i = 0; i < bundle->GetLanguageCount(); i++) {
        languages.push_back(bundle->GetLanguageAt(i));
    }
    // The order in which folders are listed is not fixed, so the names are sorted before the
    // comparison.
    std::sort(languages.begin(), languages.end());
    EXPECT_EQ(languages, (std::vector<std::string>{"en", "fr"}));
    EXPECT_THROW(bundle->GetLanguageAt(2), std::out_of_range);
    EXPECT_FALSE(bundle->HasLanguageData(""));
    EXPECT_FALSE(bundle->HasLanguageData("zz"));
}

TEST_F(ResourceBundleTest, LaterDefaultBundlesWinAndMissingBundlesAnswerTheKey) {
    Table("en", "UlvinStringTable.def", "k = first; only = first-only;");
    const std::string second = m_Dir + "/Second";
    ::mkdir(second.c_str(), 0755);
    ::mkdir((second + "/en").c_str(), 0755);
    Write("Second/en/UlvinStringTable.def", "k = second;");
    // A path that does not exist still takes a place in the list. It is index 0, which makes the
    // two real bundles 1 and 2.
    CResourceBundle::AddDefaultBundlePath((m_Dir + "/absent").c_str());
    CResourceBundle::AddDefaultBundlePath(m_Bundle.c_str());
    CResourceBundle::AddDefaultBundlePath(second.c_str());
    EXPECT_STREQ(CResourceBundle::GetLocalizedString("k"), "second");
    // The search runs from the last bundle added to the first, and a key missing from the second
    // bundle falls through to the one before it.
    EXPECT_STREQ(CResourceBundle::GetLocalizedString("only"), "first-only");
    // Passing a bundle bypasses that order, so the older value is reachable.
    EXPECT_STREQ(CResourceBundle::GetLocalizedString("k", nullptr, CResourceBundle::GetDefaultBundleAt(1)), "first");
    const char* key = "nowhere";
    EXPECT_EQ(CResourceBundle::GetLocalizedString(key), key);
    // A deleted bundle leaves the default list too.
    delete CResourceBundle::GetDefaultBundleAt(2);
    EXPECT_EQ(CResourceBundle::GetDefaultBundleCount(), 2u);
    EXPECT_STREQ(CResourceBundle::GetLocalizedString("k"), "first");
}

}  // namespace
}  // namespace merrow_ulvin
