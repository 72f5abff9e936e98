/*
 * Checks how the static loaders of CUlvinXMLLoader turn small XML files into record objects, and
 * what comes back when a file cannot be used. The fixture writes each XML text into a scratch
 * folder and passes its path to a loader; the test then owns the returned record and reads it
 * through its getters. Condition and startup files tolerate absent or unknown content as long as
 * the parser accepts them, whereas a language list must also carry its codes. The last test builds
 * records straight from elements to see the exception and its status text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ulvin/ulvin_status.h"
#include "ulvin/ulvin_xml_loader.h"
#include "ulvin/xml_node.h"
#include "vesk_test/support.h"

namespace merrow_ulvin {
namespace {

class XMLLoaderTest : public testing::Test {
protected:
    void SetUp() override { m_Dir = vesk_test::ScratchDir(); }

    // Returns the full path of the written file, so that a call can stand inside a loader call.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = m_Dir + "/" + name;
        vesk_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
        return path;
    }

    std::string m_Dir;
};

// The text mixes valid entries with near misses. The root's name is not checked, and attribute
// names must match in full and in case, so "signature" leaves an empty Signature and DisplayName2
// is ignored.
TEST_F(XMLLoaderTest, ConditionFileReadsEveryListInOrder) {
    const std::string path = Write("Condition.xml",
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<Other XmlVersion=\"1.2\" Unknown=\"u\">\n"
                                   "  <Conditions><UIMLog Signature=\"old\"/></Conditions>\n"
                                   "  <Conditions>\n"
                                   "    <Registry KeyName=\"HKLM\\Soft\"/>\n"
                                   "    <UIMLog signature=\"lower\"/>\n"
                                   "    <UninstallXml AppName=\"App One\"/>\n"
                                   "    <UIMLog Signature=\"sig-2\">text is ignored</UIMLog>\n"
                                   "    <Other Signature=\"x\"/>\n"
                                   "  </Conditions>\n"
                                   "  <TargetItems>\n"
                                   "    <ItemInfo DisplayName=\"First\"/><ItemInfo/><ItemInfo DisplayName=\"Third\" DisplayName2=\"\"/>\n"
                                   "  </TargetItems>\n"
                                   "</Other>\n");
    std::unique_ptr<CUpdateInfoType> info(CUlvinXMLLoader::LoadConditionXML(path));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetXmlVersion(), "1.2");
    const CConditionsType* conditions = info->GetConditions();
    ASSERT_NE(conditions, nullptr);
    ASSERT_EQ(conditions->GetRegistryList().size(), 1u);
    EXPECT_EQ(conditions->GetRegistryList()[0]->GetKeyName(), "HKLM\\Soft");
    ASSERT_EQ(conditions->GetUIMLogList().size(), 2u);  // only the second Conditions counts
    EXPECT_EQ(conditions->GetUIMLogList()[0]->GetSignature(), "");
    EXPECT_EQ(conditions->GetUIMLogList()[1]->GetSignature(), "sig-2");
    ASSERT_EQ(conditions->GetUninstallXMLList().size(), 1u);
    EXPECT_EQ(conditions->GetUninstallXMLList()[0]->GetAppName(), "App One");
    ASSERT_NE(info->GetTargetItems(), nullptr);
    // An ItemInfo without DisplayName still adds an empty string, so three elements give three
    // entries and positions match the file.
    EXPECT_EQ(info->GetTargetItems()->GetDisplayNameList(), (std::vector<std::string>{"First", "", "Third"}));
}

// An absent element gives a null pointer, while one that is present but empty gives an object with
// an empty list, so the pointer has to be tested before a list is read.
TEST_F(XMLLoaderTest, ConditionAndStartupFilesNeverFailOnContent) {
    std::unique_ptr<CUpdateInfoType> bare(CUlvinXMLLoader::LoadConditionXML(Write("c.xml", "<UpdateInfo/>")));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->GetXmlVersion(), "");
    EXPECT_EQ(bare->GetConditions(), nullptr);
    EXPECT_EQ(bare->GetTargetItems(), nullptr);
    std::unique_ptr<CUpdateInfoType> empty(
        CUlvinXMLLoader::LoadConditionXML(Write("e.xml", "<UpdateInfo><Conditions/><TargetItems/></UpdateInfo>")));
    ASSERT_TRUE(empty);
    ASSERT_NE(empty->GetConditions(), nullptr);
    EXPECT_TRUE(empty->GetConditions()->GetUIMLogList().empty());
    EXPECT_TRUE(empty->GetTargetItems()->GetDisplayNameList().empty());

    std::unique_ptr<CStartupType> startup(
        CUlvinXMLLoader::LoadStartupXML(Write("s.xml", "<Startup Exec=\"$Data$/Installer.app\"/>")));
    ASSERT_TRUE(startup);
    EXPECT_EQ(startup->GetExec(), "$Data$/Installer.app");
    EXPECT_EQ(startup->GetParam(), "");
    // Attribute order does not matter, and Exec2 is not taken for Exec.
    std::unique_ptr<CStartupType> both(
        CUlvinXMLLoader::LoadStartupXML(Write("s2.xml", "<X Param=\"-a b\" Exec=\"e1\" Exec2=\"no\"/>")));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->GetExec(), "e1");
    EXPECT_EQ(both->GetParam(), "-a b");
}

// Languages keep the order of the file; the Other element adds nothing although it has a Code.
TEST_F(XMLLoaderTest, LanguageList) {
    std::unique_ptr<const CLanguagesType> languages(CUlvinXMLLoader::LoadLanguagesXML(
        Write("Languages.xml", "<Languages FallBackCode=\"en\"><!-- c --><Language Code=\"ja\"/>\n"
                               "<Language Code=\"en\" Name=\"English\"/><Other Code=\"fr\"/></Languages>")));
    ASSERT_TRUE(languages);
    EXPECT_EQ(languages->GetFallBackCode(), "en");
    ASSERT_EQ(languages->GetLanguageList().size(), 2u);
    EXPECT_EQ(languages->GetLanguageList()[0]->GetCode(), "ja");
    EXPECT_EQ(languages->GetLanguageList()[1]->GetCode(), "en");
}

// One defect voids the whole list: a Language without Code is enough even beside a valid one, and
// so is a list with no Language at all.
TEST_F(XMLLoaderTest, InvalidFilesLoadAsNothing) {
    const struct {
        const char* name;
        const char* text;
    } languageCases[] = {
        {"no FallBackCode", "<Languages><Language Code=\"en\"/></Languages>"},
        {"a Language without Code", "<Languages FallBackCode=\"en\"><Language Code=\"en\"/><Language/></Languages>"},
        {"only a comment", "<Languages FallBackCode=\"en\"><!-- nothing --></Languages>"},
        {"empty root", "<Languages FallBackCode=\"en\"/>"},
        {"not well-formed", "<Languages FallBackCode=\"en\"><Language Code=\"en\"></Languages>"},
    };
    for (const auto& c : languageCases) {
        SCOPED_TRACE(c.name);
        // Keeps the expected complaints out of the test output. Each capture must be ended before
        // the next one starts, since googletest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(CUlvinXMLLoader::LoadLanguagesXML(Write("l.xml", c.text)));
        testing::internal::GetCapturedStderr();
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(CUlvinXMLLoader::LoadConditionXML(m_Dir + "/missing.xml"), nullptr);
    EXPECT_EQ(CUlvinXMLLoader::LoadStartupXML(Write("bad.xml", "<Startup Exec=\"x\">")), nullptr);
    // The entity stands for a single letter, so it is not the expanded size that makes this file
    // load as nothing.
    EXPECT_EQ(CUlvinXMLLoader::LoadConditionXML(Write("bomb.xml", "<!DOCTYPE r [<!ENTITY a \"b\">]><r>&a;</r>")), nullptr);
    testing::internal::GetCapturedStderr();
}

TEST(XMLRecordTest, NullElementsThrowTheUndefinedStatus) {
    // The try block is written out because EXPECT_THROW checks the type alone and the status text
    // matters here.
    try {
        CUpdateInfoType record(nullptr);
        FAIL() << "no exception";
    } catch (const CUlvinError& error) {
        EXPECT_EQ(error.GetStatus(), "Undefined Error occurs.");
    }
    EXPECT_THROW(CStartupType(nullptr), CUlvinError);
    EXPECT_THROW(CItemInfoType(nullptr), CUlvinError);
    std::unique_ptr<CXMLElement> noCode(CXMLNode::CreateElementWithName("Language"));
    try {
        CLanguageType language(*noCode);
        FAIL() << "no exception";
    } catch (const CUlvinError& error) {
        EXPECT_EQ(error.GetStatus(), "Failed load Languages.xml");
    }
}

}  // namespace
}  // namespace merrow_ulvin
