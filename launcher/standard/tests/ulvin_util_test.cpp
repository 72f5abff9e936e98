/*
 * Checks the file helpers, the wildcard matcher and the file manager, mostly by comparing them
 * with standard tools. Tests build a small tree in a scratch folder, run the helper, then run the
 * shell command that should give the same result and compare output or exit code. The archiving
 * tool path, the system root and the current folder are process-wide, so tests that touch them put
 * them back or check that they are unchanged. Links appear in many of the trees because copying,
 * listing and removing each have to treat them differently.
 */
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "cocoa/file_manager.h"
#include "ulvin/file_manager.h"
#include "ulvin/ulvin_util.h"
#include "vesk_test/support.h"

namespace merrow_ulvin {
namespace {

using vesk_test::ShellQuote;

vesk_test::CommandResult Shell(const std::string& line) {
    return vesk_test::Run(line);
}

void WriteText(const std::string& path, const std::string& text) {
    vesk_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Returns a set because find and the helpers may list files in different orders. Repeated lines
// collapse, so callers that care about duplicates compare counts as well. A last line without a
// line feed is still taken.
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        out.insert(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// Fake moves the first block to the end of the file and Unfake moves it back. A file of at most
// one block is copied as it is. The sizes sit on both sides of that limit, and the last one spans
// several blocks with a remainder.
TEST(UlvinUtilTest, FakeAndUnfakeEqualTailHeadAtBlockBoundaries) {
    const std::string dir = vesk_test::ScratchDir();
    const size_t b = CUlvinUtil::FAKE_BLOCK_SIZE;
    std::mt19937 random(11);
    for (size_t size : {size_t{0}, size_t{1}, b - 1, b, b + 1, 3 * b + 7}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(size);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        const std::string source = dir + "/source.bin";
        const std::string faked = dir + "/faked.bin";
        const std::string restored = dir + "/restored.bin";
        // The outputs of the previous size have to go first: Unfake of a short source fails when
        // its destination exists, so size 1 would trip over the file left by size 0.
        Shell("rm -f " + ShellQuote(faked) + " " + ShellQuote(restored));
        vesk_test::WriteFileBytes(source, bytes);
        ASSERT_TRUE(CUlvinUtil::Fake(source, faked));
        // The argument of tail -c with a plus sign counts from 1, so block size plus 1 starts just
        // after the first block.
        const std::string expected = size <= b ? "cat " + ShellQuote(source)
                                               : "(tail -c +" + std::to_string(b + 1) + " " + ShellQuote(source) +
                                                     "; head -c " + std::to_string(b) + " " + ShellQuote(source) + ")";
        EXPECT_EQ(Shell(expected + " | cmp - " + ShellQuote(faked)).exitCode, 0);
        ASSERT_TRUE(CUlvinUtil::Unfake(faked, restored));
        EXPECT_EQ(Shell("cmp " + ShellQuote(source) + " " + ShellQuote(restored)).exitCode, 0);
        if (size == b + 1) {
            // With one byte more than a block, the part moved to the front is that single last
            // byte.
            EXPECT_EQ(vesk_test::ReadFileBytes(faked).front(), bytes.back());
        }
    }
}

TEST(UlvinUtilTest, UnfakeOfShortSourceLeavesAnExistingDestinationAndMissingSourceMakesNothing) {
    const std::string dir = vesk_test::ScratchDir();
    WriteText(dir + "/short", "short");
    WriteText(dir + "/existing", "keep me");
    // A short source does not overwrite. The call fails and the existing content stays, so callers
    // have to clear the destination beforehand.
    EXPECT_FALSE(CUlvinUtil::Unfake(dir + "/short", dir + "/existing"));
    EXPECT_EQ(ReadText(dir + "/existing"), "keep me");
    EXPECT_FALSE(CUlvinUtil::Unfake(dir + "/missing", dir + "/out"));
    EXPECT_FALSE(CUlvinUtil::IsFileExist(dir + "/out"));
    EXPECT_FALSE(CUlvinUtil::Fake(dir + "/missing", dir + "/out"));
}

TEST(UlvinUtilTest, CompressAndExtractRoundTripAndFailuresAreReported) {
    const std::string dir = vesk_test::ScratchDir();
    const std::string tree = dir + "/Info";
    ASSERT_EQ(Shell("mkdir -p " + ShellQuote(tree + "/Sub")).exitCode, 0);
    WriteText(tree + "/Condition.xml", "<UpdateInfo/>");
    WriteText(tree + "/Sub/data", std::string(5 * 1024 * 1024 + 3, 'x'));
    // The target is relative and is compared as a link below, so the archive has to store the link
    // itself and not the file behind it.
    ASSERT_EQ(::symlink("../Condition.xml", (tree + "/Sub/link").c_str()), 0);
    ASSERT_TRUE(CUlvinUtil::Compress(tree, dir + "/Info.cpgz"));
    // The stored form goes through the rearrangement and back, as the launcher's archives do.
    ASSERT_TRUE(CUlvinUtil::Fake(dir + "/Info.cpgz", dir + "/Info.datx"));
    ASSERT_TRUE(CUlvinUtil::Unfake(dir + "/Info.datx", dir + "/restored.cpgz"));
    ASSERT_TRUE(CUlvinUtil::Extract(dir + "/restored.cpgz", dir + "/temp"));
    // The archive contains the folder and not just its contents, so the tree reappears as Info
    // under the destination.
    EXPECT_EQ(Shell("diff -r --no-dereference " + ShellQuote(tree) + " " + ShellQuote(dir + "/temp/Info")).exitCode, 0);

    WriteText(dir + "/junk", "not an archive");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CUlvinUtil::Extract(dir + "/junk", dir + "/temp2"));
    // The tool's own message is passed on to stderr besides the false result.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ditto: "), std::string::npos);
    EXPECT_FALSE(CUlvinUtil::Compress(dir + "/missing", dir + "/x.cpgz"));
}

TEST(UlvinUtilTest, ExtractDoesNotHangOnAToolThatComplainsAMegabyte) {
    const std::string dir = vesk_test::ScratchDir();
    const std::string tool = dir + "/noisy";
    // A megabyte is more than a pipe normally holds. If Extract waited for the tool to end before
    // reading its stderr, the tool would block on writing and neither would finish. The exit code
    // 3 then has to come back as failure.
    WriteText(tool, "#!/bin/sh\nhead -c 1048576 /dev/zero | tr '\\0' e >&2\nexit 3\n");
    ::chmod(tool.c_str(), 0755);
    const std::string saved = cocoa::ArchivingToolPath();
    cocoa::SetArchivingToolPath(tool);
    testing::internal::CaptureStderr();
    const bool extracted = CUlvinUtil::Extract(dir + "/a", dir + "/b");
    const std::string complaints = testing::internal::GetCapturedStderr();
    // The tool path is process-wide, so it is restored before the checks and later tests get the
    // real tool whatever happens here.
    cocoa::SetArchivingToolPath(saved);
    EXPECT_FALSE(extracted);
    EXPECT_EQ(complaints.size(), 1048576u);
}

TEST(UlvinUtilTest, FolderChainsEqualMkdirPAndLeaveTheCurrentFolder) {
    const std::string dir = vesk_test::ScratchDir();
    const std::string before = cocoa::CurrentDirectoryPath();
    // The second chain shares its start with the first, the third has doubled and trailing
    // slashes, and the last exists already; none of these may stop the walk.
    for (const char* chain : {"/a/b/c", "/a/b/d/e", "//x//y/", "/a/b/c"}) {
        CUlvinUtil::MakeDirectoryWithIntermediateDirectories(dir + "/ours" + chain);
        ASSERT_EQ(Shell("mkdir -p " + ShellQuote(dir + "/theirs" + chain)).exitCode, 0);
    }
    // The walk enters the folders as it makes them, so it has to return to where it began, or
    // relative paths elsewhere in the process would change their meaning.
    EXPECT_EQ(cocoa::CurrentDirectoryPath(), before);
    // Running find from inside each folder gives names relative to it, which makes the two
    // listings comparable.
    const auto ours = Shell("cd " + ShellQuote(dir + "/ours") + " && find . | sort");
    const auto theirs = Shell("cd " + ShellQuote(dir + "/theirs") + " && find . | sort");
    EXPECT_EQ(ours.output, theirs.output);
    EXPECT_TRUE(CUlvinUtil::IsFolderExist(dir + "/ours/a/b/d/e"));
    // A file in the way is passed over; the walk goes on from the folder it is in.
    WriteText(dir + "/file", "");
    CUlvinUtil::MakeDirectoryWithIntermediateDirectories(dir + "/file/z");
    EXPECT_TRUE(CUlvinUtil::IsFolderExist(dir + "/z"));
}

TEST(UlvinUtilTest, CopyReplacesTheDestinationAndCreatesItsParents) {
    const std::string dir = vesk_test::ScratchDir();
    ASSERT_EQ(Shell("mkdir -p " + ShellQuote(dir + "/src/in") + " " + ShellQuote(dir + "/dst")).exitCode, 0);
    WriteText(dir + "/src/in/f", "new");
    ASSERT_EQ(::symlink("in/f", (dir + "/src/l").c_str()), 0);
    WriteText(dir + "/dst/old", "old");
    EXPECT_TRUE(CUlvinUtil::Copy(dir + "/src", dir + "/dst"));
    // The destination is replaced and not merged, so a file found only in the old folder is gone.
    EXPECT_FALSE(CUlvinUtil::IsFileExist(dir + "/dst/old"));
    EXPECT_EQ(Shell("diff -r --no-dereference " + ShellQuote(dir + "/src") + " " + ShellQuote(dir + "/dst")).exitCode, 0);
    // Neither deep nor er exists yet; Copy has to make both before it can write the file.
    EXPECT_TRUE(CUlvinUtil::Copy(dir + "/src/in/f", dir + "/deep/er/g"));
    EXPECT_EQ(ReadText(dir + "/deep/er/g"), "new");
    EXPECT_FALSE(CUlvinUtil::Copy(dir + "/missing", dir + "/h"));
}

TEST(UlvinUtilTest, FileListEqualsFindAndEndsAtALinkLoop) {
    const std::string dir = vesk_test::ScratchDir();
    const std::string root = dir + "/tree";
    ASSERT_EQ(Shell("mkdir -p " + ShellQuote(root + "/a/b/c") + " " + ShellQuote(root + "/.hidden")).exitCode, 0);
    for (const char* file : {"/one", "/a/two", "/a/b/c/three", "/.hidden/four", "/a/b/.five"}) {
        WriteText(root + file, file);
    }
    // This link leads from a/b back to a, so a walk that followed it would come round to the link
    // again without end.
    ASSERT_EQ(::symlink("..", (root + "/a/b/loop").c_str()), 0);
    ASSERT_EQ(::symlink("one", (root + "/link-to-file").c_str()), 0);
    // Found paths are appended to what the caller already has. GetFolderContents of the file
    // manager, in contrast, clears its list first.
    std::vector<std::string> list{"kept"};
    CUlvinUtil::GetFilePathList(root, &list);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), "kept");
    const std::set<std::string> ours(list.begin() + 1, list.end());
    // Equal counts mean that no path was listed twice, which the set alone would hide.
    EXPECT_EQ(ours.size(), list.size() - 1);
    // With -type f, find leaves out both links and includes hidden files, so the helper has to do
    // the same.
    EXPECT_EQ(ours, Lines(Shell("find " + ShellQuote(root) + " -type f").output));
}

TEST(UlvinUtilTest, RemovalNeverReachesALinksTarget) {
    const std::string dir = vesk_test::ScratchDir();
    ASSERT_EQ(Shell("mkdir -p " + ShellQuote(dir + "/canary") + " " + ShellQuote(dir + "/held/inner")).exitCode, 0);
    WriteText(dir + "/canary/keep", "canary");
    // One link to the canary folder lies deep inside the tree to be removed and the other is
    // itself the path to delete. In both cases the link must go and the folder behind it must
    // stay.
    ASSERT_EQ(::symlink((dir + "/canary").c_str(), (dir + "/held/inner/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/canary").c_str(), (dir + "/top-link").c_str()), 0);
    WriteText(dir + "/held/file", "x");
    {
        // The holder removes its second path when the scope ends, so the inner braces are what
        // triggers the deletion.
        CDirectoryHolder holder("", dir + "/held");
    }
    EXPECT_FALSE(CUlvinUtil::IsFileExist(dir + "/held"));
    EXPECT_TRUE(CUlvinUtil::DeleteFolder(dir + "/top-link"));
    EXPECT_FALSE(CUlvinUtil::IsFileExist(dir + "/top-link"));
    EXPECT_EQ(ReadText(dir + "/canary/keep"), "canary");
    EXPECT_FALSE(CUlvinUtil::DeleteFile(dir + "/missing"));
}

TEST(UlvinUtilTest, DirectoryHolderEmptiesAndRemovesItsFolders) {
    const std::string dir = vesk_test::ScratchDir();
    ASSERT_EQ(Shell("mkdir -p " + ShellQuote(dir + "/temp/sub")).exitCode, 0);
    WriteText(dir + "/temp/sub/f", "x");
    {
        // The first path is emptied, or created if absent, on construction; the second is deleted
        // on destruction. Using one path for both gives a clean temporary folder for the length of
        // the scope.
        CDirectoryHolder holder(dir + "/temp", dir + "/temp");
        EXPECT_TRUE(CUlvinUtil::IsFolderExist(dir + "/temp"));
        EXPECT_TRUE(cocoa::ContentsOfDirectoryAtPath(dir + "/temp").empty());
    }
    EXPECT_FALSE(CUlvinUtil::IsFileExist(dir + "/temp"));
    {
        // The folders to make and to remove need not be the same: one/a is created with its
        // parent, and removing one takes both away.
        CDirectoryHolder holder(std::vector<std::string>{dir + "/one/a", dir + "/two"},
                                std::vector<std::string>{dir + "/one", dir + "/two"});
        EXPECT_TRUE(CUlvinUtil::IsFolderExist(dir + "/one/a"));
        EXPECT_TRUE(CUlvinUtil::IsFolderExist(dir + "/two"));
    }
    EXPECT_FALSE(CUlvinUtil::IsFileExist(dir + "/one"));
    EXPECT_FALSE(CUlvinUtil::IsFileExist(dir + "/two"));
}

TEST(WildCardTest, Cases) {
    // A question mark needs exactly one character, while a star may take none. In "a*b?" against
    // "axbzbq" the first b leads to a dead end with "bq" left over, so the star has to be widened
    // to "xbz" before the match succeeds.
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"*.xml", "Condition.xml", true}, {"*.xml", ".xml", true},       {"*.xml", "a.xml.bak", false},
        {"*.xml", "a.XML", false},         {"?", "", false},              {"?", "a", true},
        {"*", "", true},                   {"", "", true},                {"", "a", false},
        {"a*b?", "axxbz", true},           {"a*b?", "abz", true},         {"a*b?", "ab", false},
        {"a*b?", "abzz", false},           {"a*b?", "axbzbq", true},      {"A*", "a", false},
        {"**a", "bba", true},              {"*a*", "xyz", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WildCard::Match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
    }
}

TEST(WildCardTest, EqualsFnmatchOnRandomPatternsAndEndsAtOnceOnLongTexts) {
    std::mt19937 random(5);
    // So small an alphabet makes matches and near misses frequent; with more letters nearly all
    // random pairs would simply differ.
    const char patternBytes[] = {'a', 'b', '*', '?'};
    for (int i = 0; i < 20000; ++i) {
        std::string pattern;
        std::string text;
        const int patternLength = static_cast<int>(random() % 8);
        const int textLength = static_cast<int>(random() % 9);
        for (int k = 0; k < patternLength; ++k) pattern += patternBytes[random() % 4];
        for (int k = 0; k < textLength; ++k) text += static_cast<char>('a' + random() % 2);
        // fnmatch answers 0 for a match, hence the comparison. Its flags are 0, so it adds no
        // rules for slashes or leading dots that WildCard would have to share.
        ASSERT_EQ(WildCard::Match(pattern, text), fnmatch(pattern.c_str(), text.c_str(), 0) == 0)
            << pattern << " / " << text;
    }
    // A recursive matcher takes exponential time here.
    EXPECT_FALSE(WildCard::Match("*a*a*a*a*b", std::string(10000, 'a')));
    // The four letters a can be placed in the text in about 4 * 10^14 ways, so trying them all is
    // out of the question even when the text does match.
    EXPECT_TRUE(WildCard::Match("*a*a*a*a*b", std::string(10000, 'a') + "b"));
}

TEST(FileManagerTest, QueriesAndTheSharedFolderUnderTheRoot) {
    const std::string dir = vesk_test::ScratchDir();
    CFileManager* manager = CFileManager::GetManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(CFileManager::GetManager(), manager);
    cocoa::SetSystemRoot(dir);
    std::string shared;
    EXPECT_TRUE(manager->GetPublicDocumentFolderPath(shared));
    // The root is process-wide, so it is set back straight after the call and before the result is
    // checked.
    cocoa::SetSystemRoot("");
    EXPECT_EQ(shared, dir + "/Users/Shared");

    ASSERT_EQ(Shell("mkdir -p " + ShellQuote(dir + "/f/sub")).exitCode, 0);
    WriteText(dir + "/f/.dot", "");
    WriteText(dir + "/f/plain", "");
    ASSERT_EQ(::symlink("sub", (dir + "/f/link").c_str()), 0);
    EXPECT_TRUE(manager->IsFolder((dir + "/f/sub").c_str()));
    // A link to a folder counts as a folder here, so code that walks a tree with IsFolder has to
    // guard against loops itself.
    EXPECT_TRUE(manager->IsFolder((dir + "/f/link").c_str()));
    EXPECT_FALSE(manager->IsFolder((dir + "/f/plain").c_str()));
    std::vector<std::string> names{"stale"};
    manager->GetFolderContents((dir + "/f").c_str(), names);
    // The names are bare, without the folder's path. Hidden entries are included, but the two dot
    // entries are not.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{".dot", "plain", "sub", "link"}));
    EXPECT_EQ(names.size(), 4u);
}

TEST(FileManagerTest, RelativePathsEqualRealpathWithoutLinks) {
    CFileManager* manager = CFileManager::GetManager();
    for (const char* path : {"a/../b", "./x/./y", "x//y/", "a/b/../../..", "../..", "/abs/../p", "/..", "/", ".",
                             "folder/../rest/of/path"}) {
        std::string ours = "stale";
        manager->ConvertRelToAbsPath(path, ours);
        // With -m the parts of the path need not exist, and with -s links are not resolved, so the
        // conversion is purely textual. Relative paths start at the current folder, which the
        // child process inherits; going up from the root stays at the root, so "/.." gives "/".
        const auto theirs = Shell("realpath -m -s " + ShellQuote(path));
        EXPECT_EQ(ours + "\n", theirs.output) << path;
    }
}

TEST(FileManagerDeathTest, ASecondInstanceStops) {
    // The shared manager has to exist before the child process starts, because its presence is
    // what the constructor's assertion refuses.
    CFileManager::GetManager();
    EXPECT_DEATH(CFileManager second, "s_Manager==NULL");
}

}  // namespace
}  // namespace merrow_ulvin
