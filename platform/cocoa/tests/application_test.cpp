#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <unistd.h>

#include "cocoa/application.h"
#include "vesk_test/support.h"

namespace cocoa {
namespace {

void Write(const std::string& path, const std::string& text) {
    vesk_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(PropertyLists, PlistsAndStringsFilesOrAbsent) {
    const std::string dir = vesk_test::ScratchDir();
    Write(dir + "/a.plist",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
          "<key>List</key><array><string>one</string><string>two</string></array>"
          "<key>Name</key><string>x &amp; y</string><key>Flag</key><true/></dict></plist>");
    auto plist = DictionaryWithContentsOfFile(dir + "/a.plist");
    ASSERT_TRUE(plist.has_value());
    EXPECT_EQ((*plist)["List"].kind, PlistValue::Kind::Array);
    ASSERT_EQ((*plist)["List"].array.size(), 2u);
    EXPECT_EQ((*plist)["List"].array[1].string, "two");
    EXPECT_EQ((*plist)["Name"].string, "x & y");

    Write(dir + "/InfoPlist.strings", "\xEF\xBB\xBF/* c */ \"CFBundleName\" = \"Na\\\"me\"; // end\n\"k\"=\"v\";");
    auto strings = DictionaryWithContentsOfFile(dir + "/InfoPlist.strings");
    ASSERT_TRUE(strings.has_value());
    EXPECT_EQ((*strings)["CFBundleName"].string, "Na\"me");
    EXPECT_EQ((*strings)["k"].string, "v");

    const std::vector<std::string> malformed = {
        "\"CFBundleName\" = \"x\"",  "\"CFBundleName\" = x;", "/* open", "\"a\" = \"b\"; junk",
        "<plist><dict><key>a</key>", "<plist><dict><key>a</key><string>b</string></dict>",
        "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><dict/></plist>", "<plist><array/></plist>", "",
    };
    for (const std::string& text : malformed) {
        Write(dir + "/bad", text);
        EXPECT_FALSE(DictionaryWithContentsOfFile(dir + "/bad").has_value()) << text;
    }
    EXPECT_FALSE(DictionaryWithContentsOfFile(dir + "/missing").has_value());
    EXPECT_FALSE(DictionaryWithContentsOfFile(dir).has_value());
}

TEST(Processes, NamesComeFromTheBundleOrTheFile) {
    EXPECT_EQ(ProcessNameOfPath("/a/Long Installer Name.app/Contents/MacOS/bin"), "Long Installer Name");
    EXPECT_EQ(ProcessNameOfPath("/a/Tool.bundle/Contents/MacOS/bin"), "bin");
    EXPECT_EQ(ProcessNameOfPath("/usr/bin/a-very-long-program-name"), "a-very-long-program-name");
    bool found = false;
    for (const ProcessEntry& process : ProcessList()) {
        found = found || (process.pid == ::getpid() && process.name == "VeskCocoaTests");
    }
    EXPECT_TRUE(found);
}

TEST(ModalRun, ServesRequestsInOrderUntilAborted) {
    ModalSession session;
    std::vector<int> served;
    std::thread worker([&] {
        for (int i = 0; i < 100; i++) {
            session.PerformOnMainThreadAndWait([&served, i] { served.push_back(i); });
        }
        session.Abort();
    });
    session.Run();
    worker.join();
    ASSERT_EQ(served.size(), 100u);
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(served[i], i);
    }
}

}  // namespace
}  // namespace cocoa
