/*
 * Checks plain file access and the factory behind it on real files. A file object holds at most
 * one open file: calls that need one fail before Open and after Close, and the object can then be
 * opened again. Calls that take a path work without an open file. The truncation tests follow the
 * file size from outside while the file is open, because an existing file is not emptied at once.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

#include "vesk_test/support.h"
#include "wendal/directory.h"
#include "wendal/file_io.h"

namespace {

// Asks the system by path, past the object under test. A missing file gives -1, so it cannot be
// mistaken for an empty one.
off_t FileSize(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

struct FactoryCase {
    unsigned long mediaType;
    bool made;
};

// An unsupported type gives null rather than a factory that fails later. A factory that is made
// must report the type and cluster size it was asked for.
TEST(FileIOFactory, MediaTypesGiveFactoriesOnlyForTheSupportedKinds) {
    const FactoryCase cases[] = {{0, true},  {1, true},  {2, true},  {3, false},
                                 {4, false}, {5, true},  {6, false}, {64, false}};
    for (const FactoryCase& c : cases) {
        IFileIOFactory* factory = CFileIOMain::GetFactory(c.mediaType, nullptr, 32768);
        EXPECT_EQ(factory != nullptr, c.made) << "media type " << c.mediaType;
        if (!factory) continue;
        EXPECT_EQ(factory->GetMediaType(), c.mediaType);
        EXPECT_EQ(factory->GetClusterSize(), 32768u);
        factory->Release();
    }
}

// Objects from a factory stay usable after its release, and each needs its own Release.
TEST(FileIOFactory, CloneAndChildObjectsKeepTheFactoryValuesAndOutliveIt) {
    IFileIOFactory* factory = CFileIOMain::GetFactory(5, nullptr, 4096);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->GetConnectionOp(), nullptr);
    IFileIOFactory* clone = factory->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetMediaType(), 5u);
    EXPECT_EQ(clone->GetClusterSize(), 4096u);

    IFileIO* file = factory->GetFileIO(false);
    IStreamFileIO* stream = factory->GetStreamFileIO(123);
    IDirectoryScan* scan = factory->GetDirectoryScan();
    IDirectoryOp* op = factory->GetDirectoryOp();
    ASSERT_TRUE(file && stream && scan && op);
    // The 123 passed to GetStreamFileIO does not change the cluster size, which comes from the
    // factory.
    EXPECT_EQ(stream->GetClusterSize(), 4096u);
    factory->Release();  // the objects do not depend on it

    const std::string dir = vesk_test::ScratchDir();
    const std::string path = dir + "/after.bin";
    ASSERT_TRUE(file->Open(path.c_str(), O_RDWR | O_CREAT));
    EXPECT_EQ(file->Write("abc", 3), 3);
    EXPECT_TRUE(scan->Open(dir.c_str()));
    EXPECT_TRUE(op->Mkdir((dir + "/sub").c_str(), 0755));
    file->Release();  // closes the open file
    stream->Release();
    scan->Release();  // closes the open listing
    op->Release();
    clone->Release();
    // Measured after the file object was released without Close: the three bytes are in the file.
    EXPECT_EQ(FileSize(path), 3);
}

class FileIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        factory_ = CFileIOMain::GetFactory(0, nullptr, 32768);
        ASSERT_NE(factory_, nullptr);
        file_ = factory_->GetFileIO(true);
        ASSERT_NE(file_, nullptr);
        dir_ = vesk_test::ScratchDir();
    }
    void TearDown() override {
        // TearDown also runs after SetUp has failed, so either pointer may still be null.
        if (file_) file_->Release();
        if (factory_) factory_->Release();
    }
    IFileIOFactory* factory_ = nullptr;
    IFileIO* file_ = nullptr;
    std::string dir_;
};

// Follows one object through refused calls, writing, closing and reading again. The steps build on
// each other: the five bytes written in the first half are what the second half reads.
TEST_F(FileIOTest, OpenCloseLifecycle) {
    const std::string path = dir_ + "/a.bin";
    const std::string other = dir_ + "/b.bin";
    EXPECT_FALSE(file_->Close());  // not open
    EXPECT_FALSE(file_->Open((dir_ + "/missing/x.bin").c_str(), O_RDONLY));
    EXPECT_FALSE(file_->Open(nullptr, O_RDONLY));
    ASSERT_TRUE(file_->Open(path.c_str(), O_WRONLY | O_CREAT));
    EXPECT_FALSE(file_->Open(other.c_str(), O_WRONLY | O_CREAT));  // still the first file
    // The refused open must fail before it reaches the system, or O_CREAT would have left an empty
    // second file.
    EXPECT_EQ(::access(other.c_str(), F_OK), -1);
    EXPECT_EQ(file_->Write("hello", 5), 5);
    EXPECT_TRUE(file_->Close());
    EXPECT_FALSE(file_->Close());
    EXPECT_EQ(file_->Write("x", 1), -1);  // closed

    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The umask can only take permissions away, so the test checks that no bit outside 0644 is
    // set, not the exact mode.
    EXPECT_EQ(info.st_mode & 0777 & ~0644, 0u);  // created 0644 at most (umask)

    ASSERT_TRUE(file_->Open(path.c_str(), O_RDONLY));  // reopened after Close
    char buffer[16] = {};
    // From position 1 of five bytes, four remain, so the following read returns 4 although 16 were
    // asked for.
    EXPECT_EQ(file_->Seek(1, SEEK_SET), 1);
    EXPECT_EQ(file_->Read(buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    EXPECT_EQ(file_->Read(buffer, sizeof buffer), 0);  // end of file
    EXPECT_EQ(file_->Seek(0, SEEK_END), 5);
    // This Stat asks about the open file and therefore fails after Close, unlike the one that
    // takes a path.
    EXPECT_TRUE(file_->Stat(&info));
    EXPECT_EQ(info.st_size, 5);
    EXPECT_EQ(file_->Write("x", 1), -1);  // read-only descriptor
    EXPECT_TRUE(file_->Close());
    EXPECT_EQ(file_->Seek(0, SEEK_SET), -1);
    EXPECT_FALSE(file_->Stat(&info));
}

TEST_F(FileIOTest, PathOperations) {
    const std::string path = dir_ + "/p.bin";
    vesk_test::WriteFileBytes(path, {1, 2, 3});
    struct stat info;
    EXPECT_TRUE(file_->Stat(path.c_str(), &info));
    EXPECT_EQ(info.st_size, 3);
    EXPECT_FALSE(file_->Stat((dir_ + "/none").c_str(), &info));
    EXPECT_TRUE(file_->Access(path.c_str(), F_OK));
    EXPECT_FALSE(file_->Access((dir_ + "/none").c_str(), F_OK));
    EXPECT_TRUE(file_->FileRepair(path.c_str()));
    // Access and modification time, both far in the past, so a match cannot come from the file
    // having just been written.
    utimbuf times{1000000000, 1000000000};
    EXPECT_TRUE(file_->Utime(path.c_str(), &times));
    ASSERT_TRUE(file_->Stat(path.c_str(), &info));
    EXPECT_EQ(info.st_mtime, 1000000000);
    EXPECT_FALSE(file_->Utime((dir_ + "/none").c_str(), &times));
}

// Truncating opens keep one byte until the first write and leave an empty file when nothing
// was written.
TEST_F(FileIOTest, TruncatingOpenOfAnExistingFile) {
    // One row describes an open, an optional write and the sizes to expect. sizeWhileOpen is
    // compared only in rows that write something; the others derive that size from the flags.
    struct Case {
        const char* name;
        int flags;
        std::string written;
        off_t sizeWhileOpen;
        off_t sizeAfterClose;
    };
    const Case cases[] = {
        {"nothing written", O_WRONLY | O_TRUNC, "", 1, 0},
        {"ten bytes", O_WRONLY | O_TRUNC, "0123456789", 10, 10},
        {"read-write", O_RDWR | O_CREAT | O_TRUNC, "0123456789", 10, 10},
        {"no truncation keeps content", O_RDWR | O_CREAT, "", 1 << 20, 1 << 20},
        {"no truncation overwrites start", O_WRONLY, "0123456789", 1 << 20, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/big.bin";
        std::vector<uint8_t> original(1 << 20);
        // Neighbouring bytes differ and the values wrap at 256 (index 37 gives 259, stored as 3),
        // so shifted or zeroed content would be noticed.
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7);
        vesk_test::WriteFileBytes(path, original);
        // The same object serves all rows, so each must end with Close or the next open is
        // refused.
        ASSERT_TRUE(file_->Open(path.c_str(), c.flags));
        if (c.written.empty()) {
            // & binds tighter than ?:, so this reads as one byte with O_TRUNC and the full 1048576
            // without it.
            EXPECT_EQ(FileSize(path), c.flags & O_TRUNC ? 1 : 1 << 20);
        } else {
            EXPECT_EQ(file_->Write(c.written.data(), c.written.size()),
                      static_cast<long>(c.written.size()));
            // With truncation, ten written bytes give a size of 10 and not 11: the byte that was
            // kept is overwritten, not added to.
            EXPECT_EQ(FileSize(path), c.sizeWhileOpen);
        }
        EXPECT_TRUE(file_->Close());
        EXPECT_EQ(FileSize(path), c.sizeAfterClose);
        const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(path);
        std::vector<uint8_t> expected(c.written.begin(), c.written.end());
        if (!(c.flags & O_TRUNC)) {
            // Without truncation only the first bytes change and the rest of the old content must
            // survive.
            expected = original;
            std::copy(c.written.begin(), c.written.end(), expected.begin());
        }
        EXPECT_EQ(bytes, expected);
    }
}

// A file made by the open has no old content, so closing it without a write must leave 0 bytes and
// not the single kept one.
TEST_F(FileIOTest, TruncatingOpenOfANewFileLeavesItEmpty) {
    const std::string path = dir_ + "/new.bin";
    ASSERT_TRUE(file_->Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC));
    EXPECT_TRUE(file_->Close());
    EXPECT_EQ(FileSize(path), 0);
}

}  // namespace
