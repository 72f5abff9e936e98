/*
 * Checks folder listing, creation, removal and renaming against a real file system. A factory
 * hands out one scanner and one operations object per test, and a fresh scratch folder holds
 * whatever the test builds. Expected results are confirmed mostly through std::filesystem, so that
 * the code under test does not vouch for itself. The scanner has two states, closed and open: a
 * listing is opened, read until null and closed, and a test that leaves it open makes the next
 * open fail.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vesk_test/support.h"
#include "wendal/directory.h"

namespace fs = std::filesystem;

namespace {

class DirectoryTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, so the tests use scan_ and op_ without checking
    // them again.
    void SetUp() override {
        factory_ = CFileIOMain::GetFactory(0, nullptr, 32768);
        ASSERT_NE(factory_, nullptr);
        scan_ = factory_->GetDirectoryScan();
        op_ = factory_->GetDirectoryOp();
        ASSERT_TRUE(scan_ && op_);
        dir_ = vesk_test::ScratchDir();
    }
    void TearDown() override {
        scan_->Release();
        op_->Release();
        factory_->Release();
    }
    // Runs one whole listing: open, read until null, close, then sort. It leaves the scanner
    // closed, so a test may call it several times. A folder that cannot be opened gives a single
    // marker string instead of an empty vector, which keeps a refused open apart from an empty
    // listing.
    std::vector<std::string> List(const std::string& path) {
        std::vector<std::string> names;
        if (!scan_->Open(path.c_str())) return {"<cannot open>"};
        while (const SDirectoryEntry* entry = scan_->Read()) {
            // The search is limited to the size of the array, so a name without a terminator shows
            // up as null instead of running on into other memory.
            const char* end = static_cast<const char*>(
                std::memchr(entry->name, 0, sizeof entry->name));
            EXPECT_NE(end, nullptr);
            // Everything after the name is zero.
            const auto* bytes = reinterpret_cast<const unsigned char*>(entry);
            // The offset is counted from the start of name but applied from the start of the
            // entry, so the check relies on name being at offset 0. For "Sub" it is 3, and the
            // bytes from the terminator to the end of the structure must be zero.
            const size_t from = static_cast<size_t>(end - entry->name);
            EXPECT_TRUE(std::all_of(bytes + from, bytes + sizeof(SDirectoryEntry),
                                    [](unsigned char b) { return b == 0; }))
                << entry->name;
            names.emplace_back(entry->name);
        }
        EXPECT_EQ(scan_->Read(), nullptr);  // stays at the end
        EXPECT_TRUE(scan_->Close());
        // The system returns entries in no set order; sorting makes the result comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
    IFileIOFactory* factory_ = nullptr;
    IDirectoryScan* scan_ = nullptr;
    IDirectoryOp* op_ = nullptr;
    std::string dir_;
};

void Touch(const std::string& path) { vesk_test::WriteFileBytes(path, {1, 2, 3}); }

// Links, a pipe, a folder without permissions and a name of full length must all be listed under
// their own names. Two names differ only in case, so the test needs a file system that tells case
// apart: elsewhere the second file would replace the first and the listing would be one name
// short.
TEST_F(DirectoryTest, ScanListsEveryEntryAsItIs) {
    const std::string outside = dir_ + "/outside";
    const std::string tree = dir_ + "/tree";
    fs::create_directories(outside);
    fs::create_directories(tree + "/Sub");
    Touch(tree + "/0001AB.XML");
    Touch(tree + "/0001ab.xml");
    Touch(tree + "/Clip.MXF");
    // 255 bytes is the usual limit for one name, so this entry needs room for 255 characters and
    // the terminator.
    std::string longName(255, 'n');
    Touch(tree + "/" + longName);
    fs::create_directory_symlink(outside, tree + "/toOutside");
    fs::create_symlink(tree + "/missing", tree + "/dangling");
    ASSERT_EQ(::mkfifo((tree + "/fifo").c_str(), 0600), 0);
    fs::create_directories(tree + "/closed");
    // Listing the parent does not need access to this folder, so its name must still appear.
    fs::permissions(tree + "/closed", fs::perms::none);

    std::vector<std::string> expected = {".",        "..",   "0001AB.XML", "0001ab.xml",
                                         "Clip.MXF", "Sub",  "closed",     "dangling",
                                         "fifo",     longName, "toOutside"};
    // Same byte order as in List: "." first, digits before capitals, capitals before small
    // letters.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(List(tree), expected);
    // A link to a folder lists that folder.
    EXPECT_EQ(List(tree + "/toOutside"), (std::vector<std::string>{".", ".."}));
    // Gives access back, so that code walking the scratch folder later can enter this one.
    fs::permissions(tree + "/closed", fs::perms::owner_all);
}

// Failed opens must leave the scanner closed, which the later successful open proves. A second
// open while a listing is running must fail without disturbing it: the next Read still returns an
// entry.
TEST_F(DirectoryTest, ScanStates) {
    Touch(dir_ + "/file");
    EXPECT_EQ(scan_->Read(), nullptr);  // closed
    EXPECT_FALSE(scan_->Close());
    EXPECT_FALSE(scan_->Open(nullptr));
    EXPECT_FALSE(scan_->Open((dir_ + "/none").c_str()));
    EXPECT_FALSE(scan_->Open((dir_ + "/file").c_str()));  // not a folder
    // Opening follows the link, so a link without a target fails like a missing folder.
    fs::create_symlink(dir_ + "/none", dir_ + "/dangling");
    EXPECT_FALSE(scan_->Open((dir_ + "/dangling").c_str()));
    ASSERT_TRUE(scan_->Open(dir_.c_str()));
    EXPECT_FALSE(scan_->Open(dir_.c_str()));  // open already
    EXPECT_NE(scan_->Read(), nullptr);
    EXPECT_TRUE(scan_->Close());
    EXPECT_EQ(scan_->Read(), nullptr);
    EXPECT_EQ(List(dir_), (std::vector<std::string>{".", "..", "dangling", "file"}));
}

TEST_F(DirectoryTest, MkdirRecursive) {
    Touch(dir_ + "/plain");
    struct Case {
        std::string path;
        bool result;
        std::string existsAfter;  // a folder that must exist afterwards, or empty
    };
    // The cases run in order and build on each other: the second finds the folders that the first
    // made.
    const std::vector<Case> cases = {
        {dir_ + "/a/b/c", true, dir_ + "/a/b/c"},
        {dir_ + "/a/b/c", true, dir_ + "/a/b/c"},  // exists: still true
        {dir_ + "/x//y/", true, dir_ + "/x/y"},    // runs of separators count as one
        {dir_ + "/m///n//o", true, dir_ + "/m/n/o"},
        {dir_ + "/plain", false, ""},             // an existing file
        {dir_ + "/plain/sub", false, ""},         // parent is a file
        {"/", true, "/"},                          // exists
        {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(op_->Mkdir_r(c.path.c_str(), 0755), c.result) << c.path;
        if (!c.existsAfter.empty()) {
            EXPECT_TRUE(fs::is_directory(c.existsAfter)) << c.path;
        }
    }
    EXPECT_FALSE(op_->Mkdir_r(nullptr, 0755));
    // The refused cases must not have replaced the file with a folder.
    EXPECT_TRUE(fs::is_regular_file(dir_ + "/plain"));
}

TEST_F(DirectoryTest, MkdirRecursiveOfRelativeNames) {
    // The working folder belongs to the whole process. The checks up to the restoring line are
    // EXPECT and not ASSERT, because an early return would leave later tests in the scratch
    // folder.
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    Touch("file");
    // One level that cannot be made has no parent to try.
    EXPECT_FALSE(op_->Mkdir_r("file/", 0755));
    EXPECT_TRUE(op_->Mkdir_r("rel/one/two", 0755));
    EXPECT_TRUE(fs::is_directory(dir_ + "/rel/one/two"));
    fs::current_path(previous);
}

TEST_F(DirectoryTest, MkdirAndRmdir) {
    const std::string path = dir_ + "/d";
    EXPECT_TRUE(op_->Mkdir(path.c_str(), 0700));
    EXPECT_FALSE(op_->Mkdir(path.c_str(), 0700));
    // The system removes the umask bits from the requested mode. 0700 has no group or other bits
    // to lose, so a usual umask such as 022 leaves it whole.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    Touch(path + "/f");
    EXPECT_FALSE(op_->Rmdir(path.c_str()));  // not empty
    ASSERT_TRUE(op_->Unlink((path + "/f").c_str()));
    EXPECT_TRUE(op_->Rmdir(path.c_str()));
    EXPECT_FALSE(op_->Rmdir(path.c_str()));
}

// A missing name counts as success for Unlink, since the wanted state is already reached, but as
// failure for Rename, which has nothing to move.
TEST_F(DirectoryTest, UnlinkAndRename) {
    const std::string a = dir_ + "/a";
    const std::string b = dir_ + "/b";
    Touch(a);
    EXPECT_TRUE(op_->Unlink((dir_ + "/none").c_str()));  // nothing to remove
    EXPECT_FALSE(op_->Unlink(dir_.c_str()));             // a folder stays
    EXPECT_FALSE(op_->Rename((dir_ + "/none").c_str(), b.c_str()));
    EXPECT_TRUE(op_->Rename(a.c_str(), b.c_str()));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::is_regular_file(b));
    EXPECT_TRUE(op_->Unlink(b.c_str()));
    EXPECT_FALSE(fs::exists(b));
    fs::create_symlink(dir_ + "/none", dir_ + "/dangling");
    EXPECT_TRUE(op_->Unlink((dir_ + "/dangling").c_str()));
    // is_symlink looks at the link itself; exists would follow it and report false even if the
    // link were still there.
    EXPECT_FALSE(fs::is_symlink(dir_ + "/dangling"));
}

// Links inside the tree point to a folder, a nested folder and a file outside it. Removal must
// delete the links and never step through them, which the surviving precious files show.
TEST_F(DirectoryTest, RmdirRecursiveRemovesTheTreeButNothingOutsideIt) {
    const std::string outside = dir_ + "/outside";
    const std::string tree = dir_ + "/tree";
    fs::create_directories(outside + "/keep");
    Touch(outside + "/keep/precious");
    Touch(dir_ + "/precious-file");
    fs::create_directories(tree + "/A/b/C");
    fs::create_directories(tree + "/empty");
    Touch(tree + "/top.XML");
    Touch(tree + "/A/b/C/deep.bin");
    Touch(tree + "/A/x");
    fs::create_directory_symlink(outside, tree + "/A/linkToOutside");
    fs::create_directory_symlink(outside + "/keep", tree + "/linkToKeep");
    fs::create_symlink(dir_ + "/precious-file", tree + "/A/b/linkToFile");
    fs::create_symlink(tree + "/nowhere", tree + "/dangling");
    ASSERT_EQ(::mkfifo((tree + "/A/fifo").c_str(), 0600), 0);
    // Removing an empty folder needs write access to its parent only. An ordinary user cannot list
    // this one, so the removal must not give up when the listing fails.
    fs::permissions(tree + "/empty", fs::perms::none);

    EXPECT_TRUE(op_->Rmdir_r(tree.c_str()));
    // symlink_status does not follow links, so a leftover link would also be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::is_regular_file(outside + "/keep/precious"));
    EXPECT_TRUE(fs::is_regular_file(dir_ + "/precious-file"));

    EXPECT_TRUE(op_->Rmdir_r(tree.c_str()));  // missing: nothing to do
    EXPECT_FALSE(op_->Rmdir_r(nullptr));

    // A link named as the tree itself goes; its target stays.
    fs::create_directory_symlink(outside, dir_ + "/treeLink");
    EXPECT_TRUE(op_->Rmdir_r((dir_ + "/treeLink").c_str()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ + "/treeLink")));
    EXPECT_TRUE(fs::is_regular_file(outside + "/keep/precious"));

    // The object's scanner is closed again after each removal: a second tree goes as well.
    fs::create_directories(dir_ + "/second/inner");
    Touch(dir_ + "/second/inner/f");
    EXPECT_TRUE(op_->Rmdir_r((dir_ + "/second").c_str()));
    EXPECT_FALSE(fs::exists(dir_ + "/second"));
    EXPECT_EQ(List(outside), (std::vector<std::string>{".", "..", "keep"}));
}

}  // namespace
