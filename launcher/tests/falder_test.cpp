#include <gtest/gtest.h>

#include "falder.h"
#include "vesk_test/support.h"

namespace merrow_ulvin {
namespace {

TEST(LanguageChoice, PreferredOrderOfOfferedCodes) {
    const std::string dir = vesk_test::ScratchDir();
    const std::string xml = dir + "/Languages.xml";
    const std::string text = "<Languages FallBackCode=\"en\"><Language Code=\"en\"/><Language Code=\"ja\"/>"
                             "<Language Code=\"zh_CN\"/><Language Code=\"fr\"/></Languages>";
    vesk_test::WriteFileBytes(xml, std::vector<uint8_t>(text.begin(), text.end()));
    using List = std::vector<std::string>;
    const std::vector<std::pair<List, List>> cases = {
        {{"zh-Hans", "de", "en"}, {"zh_CN", "en"}},
        {{"fr", "ja", "fr", "en"}, {"fr", "ja", "en"}},
        {{"de", "EN"}, {}},
        {{}, {}},
        {{"zh_CN", "zh-Hans"}, {"zh_CN"}},
    };
    for (const auto& [preferred, expected] : cases) {
        EXPECT_EQ(UlvinLanguageInfos::preferredLocalizationsFromLanguagesXML(xml, preferred), expected);
    }
    // A missing or malformed file offers nothing.
    EXPECT_TRUE(UlvinLanguageInfos::preferredLocalizationsFromLanguagesXML(dir + "/none.xml", {"en"}).empty());
    const std::string bad = "<Languages><Language Code=\"en\"/>";
    vesk_test::WriteFileBytes(xml, std::vector<uint8_t>(bad.begin(), bad.end()));
    EXPECT_TRUE(UlvinLanguageInfos::preferredLocalizationsFromLanguagesXML(xml, {"en"}).empty());

    UlvinLanguageInfos infos({"ja", "en"});
    EXPECT_EQ(infos.languageCount(), 2u);
    EXPECT_EQ(infos.languageAt(1), "en");
    EXPECT_THROW(infos.languageAt(2), std::out_of_range);
    EXPECT_EQ(infos.propertyListWithLanguage("ja"), std::optional<std::string>("ja"));
    EXPECT_FALSE(infos.propertyListWithLanguage("fr").has_value());
}

}  // namespace
}  // namespace merrow_ulvin
