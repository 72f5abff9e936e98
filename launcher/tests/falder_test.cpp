#include <gtest/gtest.h>

#include "falder.h"
#include "vesk_test/support.h"

namespace merrow_ulvin {
namespace {

// Results follow the order of the preferred list, not of the file. zh-Hans is answered as zh_CN,
// and a code appears once even if it is reached twice. Codes are compared by case, so EN finds
// nothing, and the fallback code is not added when no preferred code is offered.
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
    // Lacks both the FallBackCode and the closing tag.
    const std::string bad = "<Languages><Language Code=\"en\"/>";
    vesk_test::WriteFileBytes(xml, std::vector<uint8_t>(bad.begin(), bad.end()));
    EXPECT_TRUE(UlvinLanguageInfos::preferredLocalizationsFromLanguagesXML(xml, {"en"}).empty());

    UlvinLanguageInfos infos({"ja", "en"});
    EXPECT_EQ(infos.languageCount(), 2u);
    EXPECT_EQ(infos.languageAt(1), "en");
    // The index is checked against the count, so with two languages 1 is the last valid one.
    EXPECT_THROW(infos.languageAt(2), std::out_of_range);
    // A listed code is answered as itself and an unlisted one as an empty optional.
    EXPECT_EQ(infos.propertyListWithLanguage("ja"), std::optional<std::string>("ja"));
    EXPECT_FALSE(infos.propertyListWithLanguage("fr").has_value());
}

}  // namespace
}  // namespace merrow_ulvin

// ---------------------------------------------------------------------------------------------
// The built launcher over fake bundles.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ulvin/ulvin_util.h"

namespace merrow_ulvin {
namespace {

// A file that cannot be opened reads as an empty string, so a missing log or result shows up as a
// failed comparison in the test.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The mode is set after writing, so neither the umask nor the mode of an earlier file of that name
// affects it. Scripts meant to run need 0755.
void Spit(const std::string& path, const std::string& text, mode_t mode = 0644) {
    vesk_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    ::chmod(path.c_str(), mode);
}

// Answers the exit code, or -1 when the shell could not be started or did not exit normally, so a
// comparison with 0 covers those cases too.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Who writes the archive: the cpio tool with gzip, bsdtar, or CUlvinUtil itself. The launcher has
// to unpack all three.
enum class Packer { Cpio, Bsdtar, Ours };

// Holds the paths of one fake bundle and the helpers that fill, pack and run it. Everything lies
// below m_Dir, including the temporary folder and the system root the launcher is told to use.
class FakeBundleTest : public testing::Test {
protected:
    void SetUp() override {
        m_Dir = vesk_test::ScratchDir();
        // The test's name serves as bundle name, executable name and last part of the identifier.
        // The second instance test relies on that last part.
        m_Name = testing::UnitTest::GetInstance()->current_test_info()->name();
        m_Bundle = m_Dir + "/" + m_Name + ".app";
        m_Resources = m_Bundle + "/Contents/Resources";
        // Must match the path the launcher builds from TMPDIR and the user id; the tests look here
        // for leftovers and expect scripts to run from here.
        m_Temporary = m_Dir + "/tmp/vesk-cocoa-" + std::to_string(::getuid()) + "/MerrowUlvin_TEMP";
        ASSERT_EQ(Shell("mkdir -p " + Q(m_Bundle + "/Contents/MacOS") + " " + Q(m_Resources + "/UILang/en") + " " +
                        Q(m_Dir + "/tmp") + " " + Q(m_Dir + "/src/Info") + " " + Q(m_Dir + "/src/Data") + " " +
                        Q(m_Dir + "/root/Library/Preferences") + " " +
                        Q(m_Dir + "/root/Library/Application Support/Merrow/Uninstall")),
                  0);
        ASSERT_EQ(Shell("cp " + Q(FALDER_PATH) + " " + Q(m_Bundle + "/Contents/MacOS/" + m_Name)), 0);
        Spit(m_Bundle + "/Contents/Info.plist",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
             "<key>CFBundleIdentifier</key><string>com.merrow.ulvin." + m_Name + "</string></dict></plist>\n");
        // Both languages are offered but only English gets a string table here, so the launcher
        // shows English texts although ja is preferred.
        Spit(m_Resources + "/UILang/Languages.xml",
             "<Languages FallBackCode=\"en\"><Language Code=\"en\"/><Language Code=\"ja\"/></Languages>");
        // Only a few keys are defined. A text whose key is absent appears in the log as the key
        // itself, which several tests look for.
        Spit(m_Resources + "/UILang/en/UlvinStringTable.def",
             "UlvinString_UPDATE_FAILURE = \"Needs %d:\\n%s\\n(%s)\";\nUlvinString_OK = \"OK\";\n"
             "UlvinString_FILE_EXTRACT = \"Extracting\";\n");
        // The installer stand-in records its arguments and where it ran from.
        m_Ran = m_Dir + "/ran.txt";
        // printf repeats its format for each argument, so the file holds the argument count and
        // every argument, each followed by a bar, and then the script's own path. A call with "go"
        // gives 1|go| and the path.
        m_Script = "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " + Q(m_Ran) + "\necho \"$0\" >> " + Q(m_Ran) + "\n";
    }

    static std::string Q(const std::string& text) { return vesk_test::ShellQuote(text); }

    // Packs folder "src/<name>" into the resource "<name>.datx" in its rearranged form.
    void Pack(const std::string& name, Packer packer) {
        const std::string packed = m_Dir + "/" + name + ".packed";
        const std::string stored = m_Resources + "/" + name + ".datx";
        if (packer == Packer::Ours) {
            // Compress and Fake do here what the shell commands below do for the other packers:
            // archive the folder, then rearrange the bytes.
            ASSERT_TRUE(CUlvinUtil::Compress(m_Dir + "/src/" + name, packed));
            ASSERT_TRUE(CUlvinUtil::Fake(packed, stored));
            return;
        }
        // The archive is made from inside src, so its entry names start with the folder name, such
        // as Data/install.sh.
        const std::string pack = packer == Packer::Cpio ? "find " + name + " | cpio -o -H odc --quiet | gzip"
                                                        : "bsdtar --format odc -cz -f - " + name;
        ASSERT_EQ(Shell("cd " + Q(m_Dir + "/src") + " && " + pack + " > " + Q(packed)), 0);
        // Moves the first 16384 bytes behind the rest. An archive of 20000 bytes is stored as its
        // last 3616 bytes followed by its first 16384.
        ASSERT_EQ(Shell("tail -c +16385 " + Q(packed) + " > " + Q(stored) + " && head -c 16384 " + Q(packed) +
                        " >> " + Q(stored)),
                  0);
    }

    // Changes only the source file; the bundle sees it after the next Pack of Info. The same holds
    // for Condition.
    void Startup(const std::string& attributes) {
        Spit(m_Dir + "/src/Info/Startup.xml", "<Startup " + attributes + "/>");
    }
    void Condition(const std::string& body) { Spit(m_Dir + "/src/Info/Condition.xml", "<UpdateInfo>" + body + "</UpdateInfo>"); }

    // Assignments to put in front of a command in the shell; the trailing blank separates them
    // from the program's path.
    std::string Environment() const {
        return "VESK_COCOA_LOG=" + Q(m_Dir + "/log") + " TMPDIR=" + Q(m_Dir + "/tmp") +
               " VESK_COCOA_SYSTEM_ROOT=" + Q(m_Dir + "/root") + " VESK_COCOA_LANGUAGES=ja,en ";
    }

    // Runs the launcher to its end; answers its log.
    std::string Run() {
        ::unlink((m_Dir + "/log").c_str());
        // Exit code 0 is expected even where the launcher refuses or reports an error, so failures
        // have to be read from the log. EXPECT is used because the ASSERT macros do not compile in
        // a function that returns a value.
        EXPECT_EQ(Shell(Environment() + Q(m_Bundle + "/Contents/MacOS/" + m_Name) + " 2>/dev/null >/dev/null"), 0);
        EXPECT_FALSE(cocoa_exists(m_Temporary)) << "temporary folder left";
        return Slurp(m_Dir + "/log");
    }
    static bool cocoa_exists(const std::string& path) {
        struct stat info {};
        // lstat does not follow links, so a link left at the path counts as existing even if its
        // target is gone.
        return ::lstat(path.c_str(), &info) == 0;
    }

    std::string m_Dir, m_Name, m_Bundle, m_Resources, m_Temporary, m_Ran, m_Script;
};

// The line break keeps "progress: 10" from matching "progress: 100". The start of the line is not
// checked.
bool Has(const std::string& log, const std::string& line) { return log.find(line + "\n") != std::string::npos; }

TEST_F(FakeBundleTest, StartupScriptRunsWithItsArgumentThenTheFolderGoes) {
    Spit(m_Dir + "/src/Data/install.sh", m_Script, 0755);
    Startup("Exec=\"$Data$/install.sh\" Param=\"one word\"");
    Pack("Info", Packer::Cpio);
    Pack("Data", Packer::Cpio);
    const std::string log = Run();
    // $Data$ has become the unpacked Data folder, and Param arrives as one argument despite its
    // blank.
    EXPECT_EQ(Slurp(m_Ran), "1|one word|" + m_Temporary + "/Data/install.sh\n");
    const size_t p10 = log.find("progress: 10\n"), p40 = log.find("progress: 40\n"), p100 = log.find("progress: 100\n");
    // Only the last position needs this check. Without it a missing 100 would be npos and pass the
    // comparison below, while a missing 10 or 40 makes its own comparison fail.
    ASSERT_NE(p100, std::string::npos) << log;
    EXPECT_LT(p10, p40);
    EXPECT_LT(p40, p100);
    EXPECT_TRUE(Has(log, "window-title: Extracting")) << log;
    EXPECT_TRUE(Has(log, "menu: UlvinString_AboutFennick")) << log;
}

// Each of the two other entries fails one condition: .hidden is executable but starts with a dot,
// and readme.txt is not executable. With no Startup.xml there is no parameter, hence the count 0.
TEST_F(FakeBundleTest, WithoutInfoArchiveTheFirstExecutableNonDotEntryRuns) {
    Spit(m_Dir + "/src/Data/.hidden", m_Script, 0755);
    Spit(m_Dir + "/src/Data/readme.txt", "text", 0644);
    Spit(m_Dir + "/src/Data/setup", m_Script, 0755);
    Pack("Data", Packer::Bsdtar);
    Run();
    EXPECT_EQ(Slurp(m_Ran), "0|" + m_Temporary + "/Data/setup\n");
}

// Exec may name an app bundle; the program run is then the one in Contents/MacOS that bears the
// bundle's name. The blank in the name tests that paths stay whole.
TEST_F(FakeBundleTest, AppBundleInDataRunsItsExecutable) {
    ASSERT_EQ(Shell("mkdir -p " + Q(m_Dir + "/src/Data/Setup X.app/Contents/MacOS")), 0);
    Spit(m_Dir + "/src/Data/Setup X.app/Contents/MacOS/Setup X", m_Script, 0755);
    Startup("Exec=\"$Data$/Setup X.app\" Param=\"go\"");
    Pack("Info", Packer::Ours);
    Pack("Data", Packer::Ours);
    Run();
    EXPECT_EQ(Slurp(m_Ran), "1|go|" + m_Temporary + "/Data/Setup X.app/Contents/MacOS/Setup X\n");
}

TEST_F(FakeBundleTest, ConditionsDecideWhetherDataIsUnpacked) {
    Spit(m_Dir + "/src/Data/install.sh", m_Script, 0755);
    Startup("Exec=\"$Data$/install.sh\"");
    Pack("Data", Packer::Cpio);
    // Provides one installed signature, SIG-B, and the line after it one uninstall entry. That
    // entry is an empty file, so its presence alone counts.
    Spit(m_Dir + "/root/Library/Preferences/com.merrow.utilities.installer.plist",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Merrow Utilities</key>"
         "<array><string>SIG-B</string></array></dict></plist>");
    Spit(m_Dir + "/root/Library/Application Support/Merrow/Uninstall/Present App", "");
    const std::string targets =
        "<TargetItems><ItemInfo DisplayName=\"Suite One\"/><ItemInfo DisplayName=\"Suite Two\"/></TargetItems>";
    // The display names, each indented by two blanks on its own line, replace the first %s. The %d
    // and the second %s stay in the text as they are.
    const std::string refused = "alert: Needs %d:\n  Suite One\n  Suite Two\n(%s)\n";
    struct Case {
        std::string condition;
        bool proceeds;
        std::string alert;
    };
    // One fulfilled condition is enough, so SIG-B makes up for the unknown SIG-A. An empty
    // Conditions element fulfils nothing. The names "", "." and ".." lead to folders that exist
    // but do not count as installed apps. The last case lacks the closing Conditions tag, so even
    // SIG-B does not help and the list of names is empty.
    const std::vector<Case> cases = {
        {"<Conditions><UIMLog Signature=\"SIG-A\"/><UIMLog Signature=\"SIG-B\"/></Conditions>" + targets, true, ""},
        {"<Conditions><UninstallXml AppName=\"Present App\"/></Conditions>", true, ""},
        {"<Conditions/>" + targets, false, refused},
        {"<Conditions><UIMLog Signature=\"SIG-A\"/><UninstallXml AppName=\"\"/><UninstallXml AppName=\"..\"/>"
         "<UninstallXml AppName=\"Merrow/Uninstall\"/><UninstallXml AppName=\".\"/></Conditions>" + targets,
         false, refused},
        {"<Conditions><UIMLog Signature=\"SIG-B\"/>" + targets, false, "alert: Needs %d:\n\n(%s)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        ::unlink(m_Ran.c_str());
        Condition(c.condition);
        // Info is packed anew for each case, whereas the Data archive made above serves all of
        // them.
        Pack("Info", Packer::Cpio);
        const std::string log = Run();
        EXPECT_EQ(cocoa_exists(m_Ran), c.proceeds) << log;
        // Progress is logged only once Data is being unpacked, so a refusal must leave no such
        // line.
        EXPECT_EQ(log.find("progress:") != std::string::npos, c.proceeds) << log;
        if (!c.proceeds) {
            EXPECT_NE(log.find(c.alert + "alert-informative: \nalert-button: OK\n"), std::string::npos) << log;
        }
    }
    // Malformed preferences read as no signature.
    Spit(m_Dir + "/root/Library/Preferences/com.merrow.utilities.installer.plist", "<plist><dict><key>Merrow");
    Condition("<Conditions><UIMLog Signature=\"SIG-B\"/></Conditions>");
    Pack("Info", Packer::Cpio);
    ::unlink(m_Ran.c_str());
    Run();
    EXPECT_FALSE(cocoa_exists(m_Ran));
}

TEST_F(FakeBundleTest, MalformedStartupFallsToTheFolderScan) {
    Spit(m_Dir + "/src/Data/setup", m_Script, 0755);
    // The tag is never closed, so the Exec value in it cannot be used. The archive itself is
    // sound, and the launcher goes on as if there were no startup file.
    Spit(m_Dir + "/src/Info/Startup.xml", "<Startup Exec=\"$Data$/none\"");
    Pack("Info", Packer::Cpio);
    Pack("Data", Packer::Cpio);
    Run();
    EXPECT_EQ(Slurp(m_Ran), "0|" + m_Temporary + "/Data/setup\n");
}

TEST_F(FakeBundleTest, DamagedArchivesStopBeforeAnythingRuns) {
    Spit(m_Dir + "/src/Data/install.sh", m_Script, 0755);
    // Gives the Data archive a large entry besides the script.
    Spit(m_Dir + "/src/Data/big.bin", std::string(100000, 'b'));
    Startup("Exec=\"$Data$/install.sh\"");
    Pack("Info", Packer::Cpio);
    Pack("Data", Packer::Cpio);
    // The intact bytes are kept in memory, because every case overwrites both files in the bundle.
    const std::string goodInfo = Slurp(m_Resources + "/Info.datx");
    const std::string goodData = Slurp(m_Resources + "/Data.datx");
    // An archive whose entry climbs out of the folder, and one writing through a link out of it.
    ASSERT_EQ(Shell("mkdir -p " + Q(m_Dir + "/evil/a") + " " + Q(m_Dir + "/evil/Data") + " " + Q(m_Dir + "/outside") +
                    " && echo x > " + Q(m_Dir + "/evil/x") + " && echo keep > " + Q(m_Dir + "/outside/f") +
                    " && cd " + Q(m_Dir + "/evil/a") + " && printf '../x\\n' | cpio -o -H odc --quiet | gzip > " +
                    Q(m_Dir + "/evil.gz")),
              0);
    const std::string evil = Slurp(m_Dir + "/evil.gz");
    // The archive first creates Data/out as a link to the outside folder and then names a file
    // beneath it, so the order of the two entries matters.
    ASSERT_EQ(Shell("cd " + Q(m_Dir + "/evil") + " && ln -s " + Q(m_Dir + "/outside") +
                    " Data/out && printf 'Data/out\\nData/out/f\\n' | cpio -o -H odc --quiet | gzip > " +
                    Q(m_Dir + "/link.gz")),
              0);
    const std::string link = Slurp(m_Dir + "/link.gz");
    // Takes the bytes by value, leaving the good copy untouched. XOR with a value other than zero
    // is certain to change the byte.
    auto flipped = [](std::string bytes, size_t at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
        return bytes;
    };
    // Archives shorter than the block size are stored unchanged.
    struct Case {
        const char* what;
        std::string info, data;
    };
    // In each case one archive is bad and the other is good, so the alert can be traced to one
    // cause. Cutting 20 bytes takes the 8-byte gzip trailer and the end of the compressed data
    // with it.
    const std::vector<Case> cases = {
        {"data cut", goodInfo, goodData.substr(0, goodData.size() / 2)},
        {"data flipped", goodInfo, flipped(goodData, goodData.size() / 3)},
        {"info cut", goodInfo.substr(0, goodInfo.size() - 20), goodData},
        {"info flipped", flipped(goodInfo, goodInfo.size() / 2), goodData},
        {"data climbs", goodInfo, evil},
        {"data link out", goodInfo, link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(m_Ran.c_str());
        Spit(m_Resources + "/Info.datx", c.info);
        Spit(m_Resources + "/Data.datx", c.data);
        const std::string log = Run();
        EXPECT_TRUE(Has(log, "alert: UlvinString_ERROR_EXTRACT")) << log;
        EXPECT_FALSE(cocoa_exists(m_Ran));
        // The log must not even show an attempt to start something.
        EXPECT_FALSE(log.find("execute:") != std::string::npos) << log;
        // This is where ../x would land if it were resolved from the temporary folder.
        EXPECT_FALSE(cocoa_exists(m_Dir + "/tmp/vesk-cocoa-" + std::to_string(::getuid()) + "/x"));
        EXPECT_EQ(Slurp(m_Dir + "/outside/f"), "keep\n");
    }
}

TEST_F(FakeBundleTest, TemporaryFolderProblems) {
    Spit(m_Dir + "/src/Data/install.sh", m_Script, 0755);
    Pack("Data", Packer::Cpio);
    // A link planted at the folder's name is replaced, never followed.
    const std::string user = m_Dir + "/tmp/vesk-cocoa-" + std::to_string(::getuid());
    ASSERT_EQ(Shell("mkdir -p -m 700 " + Q(user) + " " + Q(m_Dir + "/victim") + " && echo keep > " +
                    Q(m_Dir + "/victim/file") + " && ln -s " + Q(m_Dir + "/victim") + " " + Q(m_Temporary)),
              0);
    Run();
    EXPECT_EQ(Slurp(m_Dir + "/victim/file"), "keep\n");
    // The planted link does not stop the launch: the installer still runs from a fresh folder, and
    // Run has already checked that nothing is left at that path.
    EXPECT_TRUE(cocoa_exists(m_Ran));
    // A temporary folder that cannot be made: the alert, nothing run.
    ::unlink(m_Ran.c_str());
    // Turns TMPDIR into a plain file, so no folder can be created below it.
    ASSERT_EQ(Shell("rm -rf " + Q(m_Dir + "/tmp") + " && echo file > " + Q(m_Dir + "/tmp")), 0);
    ::unlink((m_Dir + "/log").c_str());
    EXPECT_EQ(Shell(Environment() + Q(m_Bundle + "/Contents/MacOS/" + m_Name) + " 2>/dev/null >/dev/null"), 0);
    const std::string log = Slurp(m_Dir + "/log");
    EXPECT_TRUE(Has(log, "alert: UlvinString_TEMPFOLDERCREATEFAILURE")) << log;
    EXPECT_TRUE(Has(log, "alert-button: OK")) << log;
    EXPECT_FALSE(cocoa_exists(m_Ran));
}

TEST_F(FakeBundleTest, SecondInstanceExitsSilently) {
    // The first instance's installer waits for a file the test writes after the second ran.
    const std::string go = m_Dir + "/go";
    // The first run leaves "started" and waits for "go"; a second run would find "started" and
    // leave "second-ran" as proof. Both marker files are removed before the result is written, so
    // the next case begins as the first did.
    Spit(m_Dir + "/src/Data/install.sh",
         "#!/bin/sh\nif [ -e " + Q(m_Dir + "/started") + " ]; then touch " + Q(m_Dir + "/second-ran") +
             "; exit 0; fi\ntouch " + Q(m_Dir + "/started") + "\nwhile [ ! -e " + Q(go) + " ]; do sleep 0.05; done\n" +
             "rm -f " + Q(go) + " " + Q(m_Dir + "/started") + "\ntouch " + Q(m_Ran) + "\n",
         0755);
    Pack("Data", Packer::Cpio);
    // The name compared is InfoPlist.strings' one; a malformed file gives the identifier's last component.
    const std::string original = m_Bundle;
    // The second text lacks the closing semicolon and is therefore malformed. Each pair names the
    // folder the bundle must have for that case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/* name */\n\"CFBundleName\" = \"Shown Name\";\n", "Shown Name"},
        {"\"CFBundleName\" = \"Shown Name\"", m_Name},
    };
    for (const auto& [strings, folder] : cases) {
        SCOPED_TRACE(folder);
        Spit(original + "/Contents/Resources/InfoPlist.strings", strings);
        const std::string bundle = m_Dir + "/" + folder + ".app";
        if (bundle != original) {
            ASSERT_EQ(Shell("mv " + Q(original) + " " + Q(bundle)), 0);
        }
        ::unlink(m_Ran.c_str());
        // Only the bundle's folder is renamed; the executable inside keeps the test's name.
        const std::string program = Q(bundle + "/Contents/MacOS/" + m_Name);
        const std::string pidFile = m_Dir + "/first.pid";
        // Starts the launcher in the background and saves its process id. Its output is redirected
        // away from the test's own.
        ASSERT_EQ(Shell(Environment() + program + " >/dev/null 2>&1 & echo $! > " + Q(pidFile)), 0);
        // The launcher is a child of the shell that has already ended, so the test cannot wait for
        // it and watches its entry in /proc instead. stoi ignores the line break after the number.
        const std::string first = "/proc/" + std::to_string(std::stoi(Slurp(pidFile))) + "/exe";
        // A process is listed (and so blocks a later instance) while its executable can be read.
        const auto running = [&first] {
            char target[4096];
            return ::readlink(first.c_str(), target, sizeof(target)) > 0;
        };
        while (!cocoa_exists(m_Dir + "/started")) {
            // The marker is looked for again after running(), since it may have appeared since the
            // loop's own check.
            ASSERT_TRUE(running() || cocoa_exists(m_Dir + "/started")) << "the first instance ended without starting";
            ::usleep(20000);
        }
        const std::string second = m_Dir + "/second.log";
        ::unlink(second.c_str());
        // The second instance gets its own log and temporary folder, so nothing it does can mix
        // with the first one's traces.
        ASSERT_EQ(Shell("VESK_COCOA_LOG=" + Q(second) + " TMPDIR=" + Q(m_Dir + "/tmp2") + " " + program +
                        " >/dev/null 2>&1"),
                  0);
        // Silent means no alert and no progress, just the terminate line.
        EXPECT_EQ(Slurp(second).find("alert"), std::string::npos);
        EXPECT_TRUE(Has(Slurp(second), "terminate: ")) << Slurp(second);
        EXPECT_EQ(Slurp(second).find("progress"), std::string::npos);
        EXPECT_FALSE(cocoa_exists(m_Dir + "/second-ran"));
        // Lets the waiting script leave its loop and finish.
        Spit(go, "");
        // The first instance is gone before the next case starts one of the same name.
        while (running()) {
            ::usleep(20000);
        }
        // Written as the script's last step, so the launcher must have stayed until its installer
        // was done.
        EXPECT_TRUE(cocoa_exists(m_Ran));
        EXPECT_FALSE(cocoa_exists(m_Temporary));
        if (bundle != original) {
            // The next case writes InfoPlist.strings under the original path, so the bundle has to
            // be back there.
            ASSERT_EQ(Shell("mv " + Q(bundle) + " " + Q(original)), 0);
        }
    }
}

TEST_F(FakeBundleTest, MalformedLanguageListKeepsEnglish) {
    ASSERT_EQ(Shell("mkdir -p " + Q(m_Resources + "/UILang/ja")), 0);
    Spit(m_Resources + "/UILang/ja/UlvinStringTable.def", "UlvinString_FILE_EXTRACT = \"JA\";");
    Spit(m_Dir + "/src/Data/setup", m_Script, 0755);
    Pack("Data", Packer::Cpio);
    // With a Japanese table present, ja is used because it comes first in the preferred languages.
    EXPECT_TRUE(Has(Run(), "window-title: JA"));
    // Without the closing tag the list offers nothing, so English is used although the Japanese
    // table is still there.
    Spit(m_Resources + "/UILang/Languages.xml", "<Languages FallBackCode=\"en\"><Language Code=\"ja\"/>");
    EXPECT_TRUE(Has(Run(), "window-title: Extracting"));
}

}  // namespace
}  // namespace merrow_ulvin
