/*
 * Exercises variable expansion in text and the lookup of localised strings. A finder supplies the
 * values for names between dollar signs, and the manager puts them into the text. The lookup test
 * writes small tables for two languages to a scratch folder, registers that folder as a default
 * bundle and then asks the shared localizer for strings. The bundle list and the current language
 * are process-wide, so they have to be set before the lookups.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "ulvin/localizer.h"
#include "ulvin/resource_bundle.h"
#include "vesk_test/support.h"

namespace merrow_ulvin {
namespace {

class MapFinder : public IVariableValueFinder {
public:
    explicit MapFinder(std::map<std::string, std::string> values) : m_Values(std::move(values)) {}
    // The result points into the caller's string, so it lasts only while that string is left
    // unchanged. Null means that the name is unknown.
    const char* FindValue(const std::string& name, std::string& value) override {
        auto found = m_Values.find(name);
        if (found == m_Values.end()) {
            return nullptr;
        }
        value = found->second;
        return value.c_str();
    }

private:
    std::map<std::string, std::string> m_Values;
};

TEST(VariableExpansion, Cases) {
    // Names are looked up with their dollar signs, so two signs with nothing between them are a
    // name of their own.
    MapFinder finder({{"$A$", "alpha"}, {"$$", "[empty]"}, {"$B C$", "bc"}});
    CVariableManager* manager = CVariableManager::GetManager();
    // A dollar sign without a partner stays in the text, as at the end of "$A$ tail $". In "$B
    // C$$A$" the first name uses up its closing sign, so the two signs in the middle are not taken
    // for the name "$$".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x $A$ y $A$", "x alpha y alpha"}, {"lone $ sign", "lone $ sign"}, {"$A$ tail $", "alpha tail $"},
        {"$$", "[empty]"},                 {"$B C$$A$", "bcalpha"},        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        std::string out;
        EXPECT_EQ(manager->ExpandVariablesInString(text.c_str(), out, &finder), expected) << text;
    }
    // No variable: the very text comes back; without a finder a variable stays as it is.
    const char* plain = "no variables";
    std::string out;
    EXPECT_EQ(manager->ExpandVariablesInString(plain, out, &finder), plain);
    EXPECT_STREQ(manager->ExpandAndReturnTempString("a $X$ b", nullptr), "a $X$ b");
    EXPECT_STREQ(manager->Expand(plain, out), plain);
    EXPECT_EQ(out, plain);
    // Expanding the manager's own previous result is safe.
    const char* first = manager->ExpandAndReturnTempString("$A$ and $A$", &finder);
    EXPECT_STREQ(manager->ExpandAndReturnTempString(first, &finder), "alpha and alpha");
}

TEST(VariableExpansionDeathTest, FinderWithoutValueStops) {
    MapFinder finder({});
    // A finder that answers null ends the process, whereas a null finder leaves the variable in
    // the text.
    EXPECT_DEATH(CVariableManager::GetManager()->ExpandAndReturnTempString("$none$", &finder), "0");
}

TEST(Localizer, LooksUpExpandsAndSwitchesLanguage) {
    const std::string dir = vesk_test::ScratchDir() + "/UILang";
    ::mkdir(dir.c_str(), 0755);
    ::mkdir((dir + "/en").c_str(), 0755);
    ::mkdir((dir + "/ja").c_str(), 0755);
    // The fmt entry shows that percent sequences come back as they are, with no formatting
    // applied.
    const std::string en = "UlvinString_OK = \"OK\"; fmt = \"%d %s %n\"; var = \"in $X$\";";
    vesk_test::WriteFileBytes(dir + "/en/UlvinStringTable.def", std::vector<uint8_t>(en.begin(), en.end()));
    const std::string ja = "UlvinString_OK = \"JA-OK\";";
    vesk_test::WriteFileBytes(dir + "/ja/UlvinStringTable.def", std::vector<uint8_t>(ja.begin(), ja.end()));
    CResourceBundle::AddDefaultBundlePath(dir.c_str());
    CResourceBundle::SetCurrentLanguage("en");

    CLocalizer* localizer = CLocalizer::GetLocalizer();
    EXPECT_EQ(localizer, CLocalizer::GetLocalizer());
    EXPECT_STREQ(localizer->Localize(ULVINSTRING_OK), "OK");
    EXPECT_STREQ(localizer->Localize("fmt"), "%d %s %n");
    EXPECT_STREQ(localizer->Localize("var"), "in $X$");
    EXPECT_STREQ(localizer->Localize("absent"), "absent");
    // A language named in the call serves that call alone: the default is still "en" afterwards.
    EXPECT_STREQ(localizer->Localize(ULVINSTRING_OK, "ja"), "JA-OK");
    EXPECT_STREQ(localizer->GetDefaultLocalizeLanguage(), "en");
    const char* key = "k";
    EXPECT_EQ(localizer->Localize(key, ""), key);
    // Without a language the key itself comes back, and the comparison is of addresses, so a copy
    // would fail.
    EXPECT_EQ(localizer->Localize(key, nullptr), key);

    std::string text = ULVINSTRING_OK;
    EXPECT_STREQ(CLocalizerUtil::Localize(localizer, text), "OK");
    EXPECT_EQ(text, "OK");
    CResourceBundle::ClearAllDefaultBundles();
}

}  // namespace
}  // namespace merrow_ulvin
