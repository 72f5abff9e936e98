// The aafdump tool's command line, the page cache over a caller's raw storage, and the
// openings that come with the MXF reader.
#include <vector>

#include "aaf_test_support.h"
#include "vesk_test/support.h"

using namespace aaftest;

namespace {

// Adds nothing to the fixture but a suite name; the live count checks of AafTest still apply.
class SeamTest : public AafTest {};

// A caller's storage over bytes in memory that counts the reads reaching it.
class MemoryStorage final : public IAAFRawStorage, public IAAFRandomRawStorage {
public:
    // The storage lives on the test's stack, so Release only counts down and never deletes. The
    // count starts at 1 for the test itself, which lets the test see exactly how many references
    // others hold.
    explicit MemoryStorage(std::vector<aafUInt8> bytes) : m_Bytes(std::move(bytes)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IAAFRawStorage) {
            *out = static_cast<IAAFRawStorage*>(this);
        } else if (iid == IID_IAAFRandomRawStorage) {
            *out = static_cast<IAAFRandomRawStorage*>(this);
        } else {
            *out = nullptr;
            return AAFRESULT_NOINTERFACE;
        }
        ++refs;
        return AAFRESULT_SUCCESS;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }

    HRESULT IsReadable(aafBoolean_t* out) override {
        *out = kAAFTrue;
        return AAFRESULT_SUCCESS;
    }
    // Plain reads are refused, so a sequential read through the cache can succeed only by way of
    // ReadAt.
    HRESULT Read(aafMemPtr_t, aafUInt32, aafUInt32*) override { return AAFRESULT_NOT_IMPLEMENTED; }
    HRESULT IsWriteable(aafBoolean_t* out) override {
        *out = kAAFFalse;
        return AAFRESULT_SUCCESS;
    }
    HRESULT Write(aafMemConstPtr_t, aafUInt32, aafUInt32*) override { return AAFRESULT_NOT_IMPLEMENTED; }
    HRESULT Synchronize() override { return AAFRESULT_SUCCESS; }
    HRESULT ReadAt(aafUInt64 position, aafMemPtr_t buffer, aafUInt32 size, aafUInt32* read) override {
        // The cache calls this once for each page it loads, so the counter equals the number of
        // page misses.
        ++reads;
        // The start is clamped first, because otherwise the subtraction on the next line would
        // wrap for a position past the end. Position 48 over 40 bytes gives start 40 and count 0.
        const size_t start = std::min<size_t>(position, m_Bytes.size());
        const size_t count = std::min<size_t>(size, m_Bytes.size() - start);
        std::memcpy(buffer, m_Bytes.data() + start, count);
        *read = static_cast<aafUInt32>(count);
        return AAFRESULT_SUCCESS;
    }
    HRESULT WriteAt(aafUInt64, aafMemConstPtr_t, aafUInt32, aafUInt32*) override { return AAFRESULT_NOT_IMPLEMENTED; }
    HRESULT GetSize(aafUInt64* out) override {
        *out = m_Bytes.size();
        return AAFRESULT_SUCCESS;
    }
    HRESULT IsExtendable(aafBoolean_t* out) override {
        *out = kAAFFalse;
        return AAFRESULT_SUCCESS;
    }
    HRESULT GetExtent(aafUInt64* out) override { return GetSize(out); }
    HRESULT SetExtent(aafUInt64) override { return AAFRESULT_NOT_IMPLEMENTED; }

    int refs = 1;
    int reads = 0;

private:
    std::vector<aafUInt8> m_Bytes;
};

TEST_F(SeamTest, CachedStorageReadsThroughAFewPagesAndHoldsItsStorage) {
    // With 16-byte pages, 40 bytes make two full pages and a last one of 8.
    std::vector<aafUInt8> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Multiplying by 7 gives 40 different values even after wrapping at 256, so bytes copied
        // from a wrong offset would not compare equal.
        bytes[i] = static_cast<aafUInt8>(i * 7);
    }
    // Declared before the Com pointers, so it is destroyed after them and their releases still
    // reach a live object, even when an ASSERT leaves the test early.
    MemoryStorage storage(bytes);
    Com<IAAFRawStorage> cached;
    ASSERT_OK(AAFCreateRawStorageCached(&storage, 2, 16, &cached));
    // The cache holds two references here, one for each interface, but the test asks only for more
    // than its own.
    EXPECT_GT(storage.refs, 1) << "the cache keeps a reference";

    std::vector<aafUInt8> read(64);
    aafUInt32 got = 0;
    // Bytes 0 to 29 load pages 0 and 1, which fills the two-page cache.
    ASSERT_OK(cached->Read(read.data(), 30, &got));
    ASSERT_EQ(30u, got);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 30, read.begin()));
    // This goes on from position 30: page 1 is still held, and loading page 2 evicts page 0. That
    // makes three loads in all.
    ASSERT_OK(cached->Read(read.data(), 64, &got));
    EXPECT_EQ(10u, got) << "a short count at the end";
    EXPECT_TRUE(std::equal(bytes.begin() + 30, bytes.end(), read.begin()));
    EXPECT_EQ(3, storage.reads);

    Com<IAAFRandomRawStorage> random = cached.As<IAAFRandomRawStorage>(IID_IAAFRandomRawStorage);
    ASSERT_TRUE(random);
    ASSERT_OK(random->ReadAt(20, read.data(), 12, &got));  // pages 1 and 2, both held
    EXPECT_EQ(12u, got);
    EXPECT_EQ(bytes[20], read[0]);
    EXPECT_EQ(3, storage.reads);
    // The read at 20 made page 1 the most recent, so loading page 0 now evicts page 2.
    ASSERT_OK(random->ReadAt(0, read.data(), 4, &got));  // page 0 was dropped
    EXPECT_EQ(4, storage.reads);
    // Position 40 is exactly the end: the read succeeds with a count of 0 and is not an error.
    ASSERT_OK(random->ReadAt(40, read.data(), 4, &got));
    EXPECT_EQ(0u, got);
    aafUInt64 size = 0;
    ASSERT_OK(random->GetSize(&size));
    EXPECT_EQ(40u, size);
    aafUInt32 written = 0;
    EXPECT_EQ(AAFRESULT_NOT_WRITEABLE, cached->Write(bytes.data(), 4, &written));

    Com<IAAFFile> file;
    EXPECT_EQ(AAFRESULT_NOT_IMPLEMENTED,
              AAFCreateAAFFileOnRawStorage(cached.get(), kAAFFileExistence_existing, kAAFFileAccess_modify, nullptr,
                                           0, nullptr, &file));
    // The file is made over any storage; its bytes are read, and refused here, by Open.
    ASSERT_OK(AAFCreateAAFFileOnRawStorage(cached.get(), kAAFFileExistence_existing, kAAFFileAccess_read, nullptr, 0,
                                           nullptr, &file));
    // The file object holds the cache, and through it the storage, until it is reset below.
    EXPECT_EQ(AAFRESULT_BADOPEN, file->Open());
    file.Reset();
    EXPECT_EQ(AAFRESULT_INVALID_PARAM,
              AAFCreateAAFFileOnRawStorage(cached.get(), 9, kAAFFileAccess_read, nullptr, 0, nullptr, &file));
    EXPECT_EQ(AAFRESULT_NULL_PARAM,
              AAFCreateAAFFileOnRawStorage(nullptr, kAAFFileExistence_existing, kAAFFileAccess_read, nullptr, 0,
                                           nullptr, &file));
    EXPECT_FALSE(file);
    // Taking the address of a Com releases what it holds, so the cache loses this reference before
    // the call. The zero page count is refused before anything is written, which leaves cached
    // empty.
    EXPECT_EQ(AAFRESULT_INVALID_PARAM, AAFCreateRawStorageCached(&storage, 0, 16, &cached));

    cached.Reset();
    // This pointer came from the first cache and is the last reference to it, so the cache is
    // destroyed here and releases the storage.
    random.Reset();
    EXPECT_EQ(1, storage.refs) << "every reference the cache took was given back";
}

// A plain TEST is enough, since the tool runs as a separate process and the fixture's clock and
// identifier sources would not reach it.
TEST(AafDumpTool, RefusesBadCommandLinesAndFilesItCannotOpen) {
    const std::string tool = vesk_test::ShellQuote(AAFDUMP_PATH);
    vesk_test::CommandResult usage = vesk_test::Run(tool + " --bogus x");
    // Exit code 2 stands for a bad command line, and 1 for a file that could not be opened or
    // read.
    EXPECT_EQ(2, usage.exitCode);
    EXPECT_NE(std::string::npos, usage.output.find("usage: aafdump"));
    EXPECT_EQ(2, vesk_test::Run(tool).exitCode);

    const std::string dir = vesk_test::ScratchDir();
    vesk_test::CommandResult missing = vesk_test::Run(tool + " " + vesk_test::ShellQuote(dir + "/none.mxf"));
    EXPECT_EQ(1, missing.exitCode);
    EXPECT_NE(std::string::npos, missing.output.find("AAFRESULT_FILE_NOT_FOUND")) << missing.output;

    const std::string present = dir + "/clip.mxf";
    // Four bytes are enough for the file to exist and open, but not to be accepted as MXF. The
    // failure therefore comes from the contents, as AAFRESULT_BADOPEN, and not from a missing
    // path.
    vesk_test::WriteFileBytes(present, {0x06, 0x0e, 0x2b, 0x34});
    vesk_test::CommandResult unread = vesk_test::Run(tool + " --no-timestamps " + vesk_test::ShellQuote(present));
    // A code of 1 also shows that --no-timestamps was accepted, since a refused option would give
    // 2.
    EXPECT_EQ(1, unread.exitCode);
    EXPECT_NE(std::string::npos, unread.output.find("AAFRESULT_BADOPEN")) << unread.output;
}

}  // namespace
