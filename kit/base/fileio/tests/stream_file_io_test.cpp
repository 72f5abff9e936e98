/*
 * Checks stream files, which move data in pieces taken from an allocator and report writes to a
 * registered callback. A test allocates a piece, hands it to Read or Write and gives it back with
 * Deallocate. The report arrives before Write returns, so the tests need no waiting. A read
 * changes the size of its piece to what was read, and a failed read on a closed stream leaves it
 * alone. The last tests cover ownership and the bounds of copies within a piece.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "vesk_test/support.h"
#include "wendal/file_io.h"

namespace {

// The defaulted comparison lets whole vectors of reports be compared, order included.
struct Completion {
    unsigned long bytes;
    int error;
    int tag;
    bool operator==(const Completion&) const = default;
};

// Appends each report, so a missing, doubled or misplaced one changes the vector.
class RecordingCallback : public IFileIOCallback {
public:
    void CallbackForWriteComplete(unsigned long bytes, int error, int tag) override {
        calls.push_back({bytes, error, tag});
    }
    std::vector<Completion> calls;
};

// A piece of another medium: the stream reads only into its own pieces.
class ForeignPiece : public StreamPiece {
public:
    long long GetSize() const override { return sizeof bytes; }
    // The function is const but must return a writable pointer, hence the cast.
    unsigned char* GetPointer() const override { return const_cast<unsigned char*>(bytes); }
    int Read(unsigned long long, void*, long long) const override { return -1; }
    int Write(unsigned long long, const void*, long long) override { return -1; }
    int SetShufflingPattern(int) override { return -1; }
    int ClearShufflingPattern() override { return 0; }
    long long FileRead(unsigned long long, FileStream&, unsigned long) override { return 0; }
    long long FileWrite(unsigned long long, FileStream&, unsigned long, int) override { return 0; }
    StreamPiece* TemporaryClone(unsigned long long, unsigned long) override { return nullptr; }
    unsigned char bytes[16] = {};
};

class StreamFileIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        factory_ = CFileIOMain::GetFactory(0, nullptr, 32768);
        ASSERT_NE(factory_, nullptr);
        stream_ = factory_->GetStreamFileIO(0);
        ASSERT_NE(stream_, nullptr);
        allocator_ = stream_->GetLocalStreamPieceAllocator();
        ASSERT_NE(allocator_, nullptr);
        dir_ = vesk_test::ScratchDir();
    }
    // Pieces are not tracked here: each test gives back those it allocated.
    void TearDown() override {
        allocator_->Release();
        stream_->Release();
        factory_->Release();
    }
    // Byte i holds seed + i modulo 256, so pieces with different seeds differ from the first byte
    // on. The caller must give the piece back.
    StreamPiece* Filled(size_t size, uint8_t seed) {
        StreamPiece* piece = allocator_->Allocate(size);
        EXPECT_NE(piece, nullptr);
        for (size_t i = 0; i < size; ++i) piece->GetPointer()[i] = static_cast<uint8_t>(seed + i);
        return piece;
    }
    IFileIOFactory* factory_ = nullptr;
    IStreamFileIO* stream_ = nullptr;
    IStreamPieceAllocator* allocator_ = nullptr;
    std::string dir_;
};

// Writes follow one another in the file without padding: the six sizes, several of them odd, add
// up to 12407 bytes, and the file must hold exactly those. The tags are passed through as given,
// gaps included.
TEST_F(StreamFileIOTest, EachWriteReportsOnceWithItsTag) {
    RecordingCallback callback;
    RecordingCallback second;
    EXPECT_FALSE(stream_->RegisterCallback(nullptr));
    ASSERT_TRUE(stream_->RegisterCallback(&callback));
    // Refusing the second callback must not replace the first: all reports end up with the first,
    // and the second stays empty.
    EXPECT_FALSE(stream_->RegisterCallback(&second));  // the first one stays

    const std::string path = dir_ + "/s.bin";
    ASSERT_TRUE(stream_->Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC));
    EXPECT_FALSE(stream_->Open(path.c_str(), O_RDONLY));
    const std::vector<std::pair<size_t, int>> writes = {{4096, 0}, {100, 1}, {3, 2},
                                                        {8192, 4}, {7, 5}, {9, 7}};
    std::vector<uint8_t> expected;
    std::vector<Completion> expectedCalls;
    for (const auto& [size, tag] : writes) {
        StreamPiece* piece = Filled(size, static_cast<uint8_t>(tag));
        // Taken before the write, so the check below finds both a missing and a doubled report.
        const size_t before = callback.calls.size();
        EXPECT_EQ(stream_->Write(piece, tag, nullptr), static_cast<long long>(size));
        EXPECT_EQ(callback.calls.size(), before + 1);  // reported before Write returned
        expected.insert(expected.end(), piece->GetPointer(), piece->GetPointer() + size);
        expectedCalls.push_back({size, 0, tag});
        allocator_->Deallocate(piece);
    }
    EXPECT_EQ(callback.calls, expectedCalls);
    EXPECT_TRUE(second.calls.empty());
    EXPECT_TRUE(stream_->DataSync());
    EXPECT_TRUE(stream_->SetFileInfo(nullptr));
    EXPECT_TRUE(stream_->Close());
    EXPECT_FALSE(stream_->Close());
    EXPECT_EQ(vesk_test::ReadFileBytes(path), expected);
}

// A failed write of a real piece is reported exactly once, with 0 bytes, error -1 and the caller's
// tag, whether the system or the stream itself refused it. Someone counting outstanding writes by
// their reports therefore gets an answer for failures too.
TEST_F(StreamFileIOTest, FailedWritesReportOnceWithTheError) {
    RecordingCallback callback;
    ASSERT_TRUE(stream_->RegisterCallback(&callback));
    StreamPiece* piece = Filled(32768, 1);

    // A full device.
    ASSERT_TRUE(stream_->Open("/dev/full", O_WRONLY));
    EXPECT_EQ(stream_->Write(piece, 4, nullptr), -1);
    ASSERT_EQ(callback.calls.size(), 1u);
    EXPECT_EQ(callback.calls[0], (Completion{0, -1, 4}));
    EXPECT_TRUE(stream_->Close());

    // A closed stream.
    EXPECT_EQ(stream_->Write(piece, 6, nullptr), -1);
    ASSERT_EQ(callback.calls.size(), 2u);
    EXPECT_EQ(callback.calls[1], (Completion{0, -1, 6}));

    // No piece: nothing was written and nothing is reported.
    EXPECT_EQ(stream_->Write(nullptr, 0, nullptr), -1);
    EXPECT_EQ(callback.calls.size(), 2u);
    allocator_->Deallocate(piece);
}

// The steps share one stream and its position. The piece is larger than the file, 240000 against
// 100000 bytes, so the first read comes back short.
TEST_F(StreamFileIOTest, ReadsShrinkThePieceAtTheEndOfTheFile) {
    const std::string path = dir_ + "/r.bin";
    std::vector<uint8_t> content(100000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 13 + 5);
    vesk_test::WriteFileBytes(path, content);
    ASSERT_TRUE(stream_->Open(path.c_str(), O_RDONLY));

    StreamPiece* piece = allocator_->Allocate(240000);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(stream_->Read(piece, nullptr), 100000);
    EXPECT_EQ(piece->GetSize(), 100000);
    EXPECT_EQ(std::memcmp(piece->GetPointer(), content.data(), content.size()), 0);
    // The position is at the end and the piece is down to 100000 bytes; this read shrinks it to 0.
    // A piece that is to be filled again in full must be allocated anew.
    EXPECT_EQ(stream_->Read(piece, nullptr), 0);  // end of file
    EXPECT_EQ(piece->GetSize(), 0);
    allocator_->Deallocate(piece);

    // With a reorder pattern the short piece is no longer a frame: refused.
    piece = allocator_->Allocate(240000);
    // The pattern is accepted because nothing has been read yet; only the short read, 100000 bytes
    // in place of 240000, makes the reordering impossible.
    ASSERT_EQ(piece->SetShufflingPattern(1), 0);
    // The earlier reads left the position at the end, where the next one would return 0 without
    // testing the refusal.
    EXPECT_EQ(stream_->Seek(0, SEEK_SET), 0);
    EXPECT_EQ(stream_->Read(piece, nullptr), -1);
    allocator_->Deallocate(piece);

    ForeignPiece foreign;
    EXPECT_EQ(stream_->Read(&foreign, nullptr), -1);
    EXPECT_EQ(stream_->Read(nullptr, nullptr), -1);
    // Seeking past the end is allowed: 100000 + 10.
    EXPECT_EQ(stream_->Seek(10, SEEK_END), 100010);
    EXPECT_TRUE(stream_->Close());
    EXPECT_EQ(stream_->Seek(0, SEEK_SET), -1);
    piece = allocator_->Allocate(16);
    EXPECT_EQ(stream_->Read(piece, nullptr), -1);  // closed
    EXPECT_EQ(piece->GetSize(), 16);               // unchanged after a failed read
    allocator_->Deallocate(piece);
}

// Pieces belong to no particular allocator: one from the local allocator outlives it and is given
// back through the transfer allocator. An empty request gives null, and so does asking for a
// transfer allocator without a partner stream.
TEST(StreamPieceAllocator, AllocationAndOwnership) {
    IFileIOFactory* factory = CFileIOMain::GetFactory(1, nullptr, 0);
    IStreamFileIO* stream = factory->GetStreamFileIO(0);
    IStreamPieceAllocator* local = stream->GetLocalStreamPieceAllocator();
    EXPECT_EQ(stream->GetTransferStreamPieceAllocator(nullptr), nullptr);
    IStreamPieceAllocator* transfer = stream->GetTransferStreamPieceAllocator(stream);
    ASSERT_TRUE(local && transfer);

    EXPECT_EQ(local->Allocate(0), nullptr);
    StreamPiece* piece = local->Allocate(100);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->GetSize(), 100);
    local->Release();  // pieces stay valid
    // Writes over the whole piece after its allocator was released, so that the memory is really
    // used and not just the pointer kept.
    std::memset(piece->GetPointer(), 0xAB, 100);
    transfer->Deallocate(piece);  // any allocator gives any piece back
    transfer->Deallocate(nullptr);
    transfer->Release();
    stream->Release();
    factory->Release();
}

// A copy must fit between position 0 and the size of the piece, 10 here. One that does not is
// refused as a whole, never cut short.
TEST(StreamPiece, BoundsOfCopiesAndPatterns) {
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 32768);
    IStreamFileIO* stream = factory->GetStreamFileIO(0);
    IStreamPieceAllocator* allocator = stream->GetLocalStreamPieceAllocator();
    StreamPiece* piece = allocator->Allocate(10);
    ASSERT_NE(piece, nullptr);
    const char source[11] = "0123456789";
    char out[11] = {};

    // (position, length, expected result) for Write and Read alike.
    const std::vector<std::tuple<unsigned long long, long long, int>> cases = {
        {0, 10, 0}, {9, 1, 0}, {10, 0, 0}, {1, 10, -1}, {10, 1, -1},
        {0, -1, -1}, {~0ull, 2, -1}, {11, 0, -1}};
    // Position 10 with length 0 is an empty copy at the very end and passes, while 11 with 0
    // starts outside. In {~0ull, 2} the sum wraps around to 1, so a check that simply added the
    // two would let it through.
    for (const auto& [position, length, result] : cases) {
        EXPECT_EQ(piece->Write(position, source, length), result) << position << "+" << length;
        EXPECT_EQ(piece->Read(position, out, length), result) << position << "+" << length;
    }
    // The table above has filled the piece; a known background shows exactly which bytes the next
    // writes change.
    std::memset(piece->GetPointer(), '-', 10);
    EXPECT_EQ(piece->Write(1, source, 10), -1);  // one byte past the end: nothing copied
    EXPECT_EQ(std::string(reinterpret_cast<char*>(piece->GetPointer()), 10), "----------");
    EXPECT_EQ(piece->Write(2, source, 3), 0);
    EXPECT_EQ(piece->Read(0, out, 10), 0);
    // Three characters from position 2 on; the two before them and the five behind keep the
    // background.
    EXPECT_EQ(std::string(out, 10), "--012-----");
    EXPECT_EQ(piece->Write(0, nullptr, 1), -1);
    EXPECT_EQ(piece->Read(0, nullptr, 1), -1);

    EXPECT_EQ(piece->SetShufflingPattern(-1), -1);
    // Patterns run from 0 to 2; the values just outside on both sides are refused.
    EXPECT_EQ(piece->SetShufflingPattern(3), -1);
    EXPECT_EQ(piece->SetShufflingPattern(2), 0);
    EXPECT_EQ(piece->ClearShufflingPattern(), 0);
    EXPECT_EQ(piece->TemporaryClone(0, 1), nullptr);

    allocator->Deallocate(piece);
    allocator->Release();
    stream->Release();
    factory->Release();
}

}  // namespace
