// The OP-Atom file writer on its own: hook calls, read-back and write-back against an
// uninterrupted write (byte-exact files under a frozen clock and UUID source), values cached by
// Close, the shot UMID patched into a closed file, a full disk, a library Close that fails, and
// constructions that fail without leaving anything open.
#include <ostwin/mxf_atom_writer.h>

#include <mostel/datetime.h>
#include <mostel/exception.h>
#include <vardo/create_mxf.h>
#include <vardo/mxf_utility.h>

#include <fstream>

#include "recording_support.h"

namespace ostwin_test {
namespace {

using namespace kivo_middle_creator;

constexpr unsigned long kDvFrame = 480000;  // DVCPRO HD, 1080 lines, 59.94i

// Records every call: "<size> <flag>".
class RecordingHook : public Hook {
public:
    void Write(StreamPiece* frame, bool flag) override {
        // A null frame is recorded as size -1, so it can be told from an empty one.
        calls.push_back(std::to_string(frame ? frame->GetSize() : -1) + (flag ? " true" : " false"));
    }
    std::vector<std::string> calls;
};

// Builds a UMID whose last 16 bytes count up from the fill value: Tag(0x20) ends in 0x30 to 0x3F.
// Tags with different fills share their first 16 bytes and differ in each of the last 16.
MXFUMIDTag Tag(unsigned char fill) {
    MXFUMIDTag tag{};
    static const unsigned char label[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x43};
    std::memcpy(tag.data, label, sizeof label);
    tag.data[12] = 0x13;
    for (int i = 16; i < 32; ++i) tag.data[i] = static_cast<unsigned char>(fill + i);
    return tag;
}

// The caller gets a bare pointer. A MxfAtomWriter that is built successfully takes it over; when
// its constructor throws, the pointer stays with the caller, as the last test checks.
CCreateMXFVideo* DvLibraryWriter(const std::string& path) {
    auto* mxf = new CCreateMXFVideo;
    EXPECT_EQ(mxf->SetFilename(path.c_str()), 0);
    mxf->SetVideoStandard(0x0100007C);
    mxf->SetClipType(0x10100);
    mxf->SetCompType(0x4D00);
    mxf->SetUMID(Tag(0x20));
    return mxf;
}

std::unique_ptr<MxfAtomWriter> DvWriter(const std::string& path, IFileIOFactory& factory, Hook* hook = nullptr) {
    return std::make_unique<MxfAtomWriter>(DvLibraryWriter(path), &factory, 0, path.c_str(), hook);
}

// Frame `number` of six ffmpeg DV frames made once for the whole run (the library counts the
// frames of a file by the frame size its first DIF block announces).
Bytes Frame(unsigned number) {
    // The frames are made on the first call and kept for later ones. The number must be 0 to 5;
    // Frame(2), for example, is the bytes from 960000 up to 1440000.
    static const Bytes frames = MakeDV(SharedDir("dv"), 6, "00:00:00;00");
    EXPECT_EQ(frames.size(), 6 * kDvFrame);
    return Bytes(frames.begin() + number * kDvFrame, frames.begin() + (number + 1) * kDvFrame);
}

void WriteFrame(MxfAtomWriter& writer, CountingAllocator& allocator, unsigned number) {
    const Bytes frame = Frame(number);
    TransmitBuffer buffer(&allocator, frame.data(), frame.size());
    // A failed ASSERT leaves this helper but not the test that called it, so the test would go on
    // with its next step.
    ASSERT_EQ(writer.Write(buffer), static_cast<long long>(kDvFrame));
}

// Files made under a frozen clock and counted UUIDs come out byte-equal.
struct Frozen {
    Frozen() {
        CDateTime::OverrideClock(1797000000, 0);
        CDateTime::OverrideTimezone(540);
        // The source keeps the address of this object's counter, so the destructor has to
        // unregister it before the counter is gone.
        vardo::SetUUIDSource(&Next, &counter);
    }
    ~Frozen() {
        vardo::SetUUIDSource(nullptr, nullptr);
        CDateTime::ResetOverrides();
    }
    // Needed before each file that is to be compared: both must draw the same UUIDs, starting from
    // zero.
    void restart() { counter = 0; }
    static void Next(unsigned char out[16], void* context) {
        auto* n = static_cast<unsigned*>(context);
        // The counter fills the first bytes and the rest stay zero, so successive UUIDs differ but
        // are the same in each run.
        std::memset(out, 0, 16);
        std::memcpy(out, n, sizeof *n);
        ++*n;
    }
    unsigned counter = 0;
};

TEST(AtomWriter, AVideoWriterCallsItsHookOncePerWriteBeforeWriting) {
    const std::string dir = vesk_test::ScratchDir();
    TestFactory factory;
    CountingAllocator allocator;
    RecordingHook hook;
    struct Completions : IFileIOCallback {
        void CallbackForWriteComplete(unsigned long bytes, int status, int) override {
            lines.push_back(std::to_string(bytes) + " " + std::to_string(status));
        }
        std::vector<std::string> lines;
    } completions;
    auto writer = DvWriter(dir + "/v.mxf", factory, &hook);
    ASSERT_TRUE(writer->RegisterCallback(&completions));
    WriteFrame(*writer, allocator, 0);
    WriteFrame(*writer, allocator, 1);
    // Two writes give exactly two calls, each with the size of the whole frame. An extra call for
    // the header would show up here.
    EXPECT_EQ(hook.calls, (std::vector<std::string>{"480000 true", "480000 true"}));
    // Only the caller's pieces are reported, not the writer's own header.
    EXPECT_EQ(completions.lines, (std::vector<std::string>{"480000 0", "480000 0"}));
    EXPECT_TRUE(writer->MayWrite());
    EXPECT_EQ(writer->GetUnit(), 0u);
    EXPECT_EQ(writer->GetCurrentOffset(), 0u);
    EXPECT_TRUE(writer->DataSync());
    // The writer is destroyed without a Close, and it still has to return the factory clone and
    // the stream it took.
    writer.reset();
    // The writer's clone of the factory and its stream file went back.
    EXPECT_EQ(factory.state().clones, 1);
    EXPECT_EQ(factory.state().factoryReleases, 1);
    EXPECT_EQ(factory.state().streams, 1);
    EXPECT_EQ(factory.state().streamReleases, 1);
}

TEST(AtomWriter, ReadBackThenWriteBackGivesTheFileOfAnUninterruptedWrite) {
    const std::string dir = vesk_test::ScratchDir();
    Frozen frozen;
    TestFactory factory;
    CountingAllocator allocator;
    {
        // The reference file is written in one go. The same frozen clock covers both files, since
        // differing times or UUIDs would spoil the byte comparison at the end.
        frozen.restart();
        auto writer = DvWriter(dir + "/straight.mxf", factory);
        for (unsigned n = 0; n < 6; ++n) WriteFrame(*writer, allocator, n);
        writer->Close();
    }
    frozen.restart();
    auto writer = DvWriter(dir + "/paused.mxf", factory);
    for (unsigned n = 0; n < 3; ++n) WriteFrame(*writer, allocator, n);
    // Three frames are 1440000 bytes, 43 clusters of 32768 and 30976 bytes over. Those 30976 bytes
    // are what ReadBack takes out of the file.
    const unsigned long long trailing = (3 * kDvFrame) % 32768;
    ASSERT_EQ(writer->GetReadBackSize(), trailing);
    EXPECT_FALSE(writer->WriteBack());  // nothing held

    // A piece of the wrong size is refused, stays the caller's, and the recording goes on.
    StreamPiece* wrong = allocator.Allocate(100);
    EXPECT_FALSE(writer->ReadBack(wrong));
    allocator.Deallocate(wrong);
    EXPECT_FALSE(writer->ReadBack(nullptr));
    EXPECT_EQ(writer->GetDataSize(), 3 * kDvFrame);

    // ReadBack keeps a piece it accepts and WriteBack destroys it, so this one is made loose. The
    // refused pieces come from Allocate and are given back here.
    StreamPiece* piece = allocator.Loose(trailing);
    ASSERT_TRUE(writer->ReadBack(piece));
    const Bytes third = Frame(2);
    // What was read back is the tail of the third frame, from byte 480000 - 30976 = 449024 to its
    // end.
    EXPECT_EQ(std::memcmp(piece->GetPointer(), third.data() + kDvFrame - trailing, trailing), 0);
    // The held bytes no longer count as written, which leaves 1409024, a whole number of clusters.
    EXPECT_EQ(writer->GetDataSize(), 3 * kDvFrame - trailing);
    StreamPiece* second = allocator.Allocate(trailing);
    EXPECT_FALSE(writer->ReadBack(second));  // one piece at a time
    allocator.Deallocate(second);
    ASSERT_TRUE(writer->WriteBack());  // the writer destroys the piece it held
    EXPECT_FALSE(writer->WriteBack());
    EXPECT_EQ(writer->GetDataSize(), 3 * kDvFrame);
    // WriteBack must come before these writes: with the tail in place again, the next frame
    // follows it just as in the uninterrupted file.
    for (unsigned n = 3; n < 6; ++n) WriteFrame(*writer, allocator, n);
    writer->Close();
    EXPECT_EQ(writer->GetDuration(), 6u);
    const Bytes straight = vesk_test::ReadFileBytes(dir + "/straight.mxf");
    // An unreadable file could yield no bytes, and two empty results would compare as equal, so
    // the length is checked first.
    ASSERT_GT(straight.size(), 6 * kDvFrame);
    EXPECT_TRUE(straight == vesk_test::ReadFileBytes(dir + "/paused.mxf"));
}

TEST(AtomWriter, OnAClusterBoundaryReadBackHoldsThePieceAndWriteBackWritesNothing) {
    const std::string dir = vesk_test::ScratchDir();
    TestFactory factory;
    CountingAllocator allocator;
    auto* mxf = new CCreateMXFAudio;
    const std::string path = dir + "/a.mxf";
    mxf->SetFilename(path.c_str());
    mxf->SetVideoStandard(0x0100007C);
    mxf->SetClipType(0x10101);
    mxf->SetBytesPerSample(2);
    MxfAtomWriter writer(mxf, &factory, 1, path.c_str(), nullptr);
    // Two blocks of 16384 bytes fill one cluster of 32768 exactly, so nothing is left over to read
    // back.
    const Bytes block(16384, 0x5A);
    for (int i = 0; i < 2; ++i) {
        TransmitBuffer buffer(&allocator, block.data(), block.size());
        ASSERT_EQ(writer.Write(buffer), 16384);
    }
    EXPECT_EQ(writer.GetReadBackSize(), 0u);
    // With 0 bytes to read back, the 64-byte piece is still accepted and held, so the WriteBack
    // that follows succeeds.
    ASSERT_TRUE(writer.ReadBack(allocator.Loose(64)));
    ASSERT_TRUE(writer.WriteBack());
    // The size is still that of the two blocks, so neither call moved the end of the data.
    EXPECT_EQ(writer.GetDataSize(), 32768u);
    writer.Close();
    EXPECT_EQ(writer.GetDataSize(), 32768u);
}

TEST(AtomWriter, CloseCachesItsValuesAndALaterShotUmidPatchesOnlyTheMaterialPackage) {
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string dir = vesk_test::ScratchDir();
    TestFactory factory;
    CountingAllocator allocator;
    const std::string path = dir + "/v.mxf";
    auto writer = DvWriter(path, factory);
    // The offset is already known before the first frame is written, and Close must not change it.
    EXPECT_EQ(writer->GetDataOffset(), 32768u);
    for (unsigned n = 0; n < 3; ++n) WriteFrame(*writer, allocator, n);
    writer->SetShotUmid(Tag(0x60));  // open: the library writes it into the final header
    // Taken while the file is open, to be compared with what the writer answers once the library
    // has closed it.
    const unsigned long long duration = writer->GetDuration(), size = writer->GetDataSize();
    EXPECT_EQ(duration, 3u);
    EXPECT_EQ(size, 3 * kDvFrame);
    writer->Close();
    writer->Close();  // does nothing
    EXPECT_EQ(writer->GetDuration(), duration);
    EXPECT_EQ(writer->GetDataSize(), size);
    EXPECT_EQ(writer->GetDataOffset(), 32768u);

    const auto hexOf = [](const MXFUMIDTag& tag) {
        std::string hex = "material_package_umid=0x";
        for (unsigned char b : tag.data) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", b);
            hex += two;
        }
        return hex;
    };
    const std::string first = Probe(path, "-show_entries format_tags=material_package_umid");
    EXPECT_TRUE(Has(first, hexOf(Tag(0x60)))) << first;

    // The copy is the baseline for the byte comparison; it is taken after Close and before the
    // patch.
    std::filesystem::copy_file(path, dir + "/before.mxf");
    const MXFUMIDTag shot = Tag(0x90);
    writer->SetShotUmid(shot);
    // Only the 32 bytes of the material package's UID changed, and they now hold the shot UMID.
    const Bytes before = vesk_test::ReadFileBytes(dir + "/before.mxf");
    const Bytes after = vesk_test::ReadFileBytes(path);
    ASSERT_EQ(before.size(), after.size());
    // The search stays within the first 32768 bytes, in front of the essence, so a chance match in
    // picture data cannot count.
    const auto at = std::search(after.begin(), after.begin() + 32768, shot.data, shot.data + 32);
    ASSERT_NE(at, after.begin() + 32768);
    const std::size_t window = at - after.begin();
    // The old and new tags share their first 16 bytes, so changes are expected in the second half
    // of the window, where for example 0x70 becomes 0xA0. A change outside the 32 bytes fails with
    // its position.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (before[i] != after[i]) {
            ++changed;
            EXPECT_TRUE(i >= window && i < window + 32) << i;
        }
    EXPECT_GT(changed, 0u);
    const std::string format = Probe(path, "-show_entries format_tags=material_package_umid");
    EXPECT_TRUE(Has(format, hexOf(shot))) << format;

    // The file is gone: the editor's status reaches the caller.
    std::filesystem::remove(path);
    try {
        writer->SetShotUmid(shot);
        FAIL() << "no exception";
    } catch (const kivo_middle_common::Exception& e) {
        EXPECT_EQ(static_cast<unsigned long>(e.GetCode()), 0xFFF8FFFBul);
    }
}

TEST(AtomWriter, AFullDiskFailsTheWriteAndCloseThenDoesNothing) {
    TestFactory factory;
    CountingAllocator allocator;
    // On Linux this device can be opened but refuses writes for lack of space, so the constructor
    // succeeds and the failure appears at the first frame.
    auto writer = DvWriter("/dev/full", factory);
    const Bytes frame = Frame(0);
    TransmitBuffer buffer(&allocator, frame.data(), frame.size());
    // A failed write is reported by its return value and not by an exception.
    EXPECT_EQ(writer->Write(buffer), -1);
    writer->Close();
    // The refused frame is not counted: duration and size stay at zero after the Close.
    EXPECT_EQ(writer->GetDuration(), 0u);
    EXPECT_EQ(writer->GetDataSize(), 0u);
}

TEST(AtomWriter, AFailingLibraryCloseIsThrownAfterTheValuesWereCached) {
    const std::string dir = vesk_test::ScratchDir();
    TestFactory factory;
    CountingAllocator allocator;
    auto writer = DvWriter(dir + "/v.mxf", factory);
    for (unsigned n = 0; n < 2; ++n) WriteFrame(*writer, allocator, n);
    // Set after both frames are written, so the writes succeed and the failure is confined to
    // Close.
    factory.state().failSeeks = true;  // the header cannot be rewritten at Close
    try {
        writer->Close();
        FAIL() << "no exception";
    } catch (const kivo_middle_common::Exception& e) {
        EXPECT_EQ(static_cast<unsigned long>(e.GetCode()), 0xFFF8FFFBul);
    }
    // The values for two frames, 960000 bytes, are available although Close threw, so a caller can
    // still ask for them.
    EXPECT_EQ(writer->GetDuration(), 2u);
    EXPECT_EQ(writer->GetDataSize(), 2 * kDvFrame);
    writer->Close();  // the library closed its file: nothing more
}

TEST(AtomWriter, FailedConstructionsLeaveNothingOpen) {
    const std::string dir = vesk_test::ScratchDir();
    const std::string good = dir + "/v.mxf";
    const std::string longName = dir + "/" + std::string(300, 'n') + ".mxf";
    const std::string missing = dir + "/no/such/folder/v.mxf";
    // Each row breaks one condition of the constructor and leaves the others in order, so the
    // message tells which check stopped it.
    struct Case {
        const char* what;
        bool mxf, factory, noStream;
        const char* name;
        const char* message;  // null: a status code
    } cases[] = {
        {"no library writer", false, true, false, good.c_str(), "Mxf is 0"},
        {"no factory", true, false, false, good.c_str(), "FileIOFactory is 0"},
        {"no stream", true, true, true, good.c_str(), "FileIO is 0"},
        {"no name", true, true, false, nullptr, "FileName is 0"},
        {"long name", true, true, false, longName.c_str(), "FileName is too long"},
        {"open fails", true, true, false, missing.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFactory factory;
        factory.state().noStream = c.noStream;
        // The test owns the library writer, since a constructor that throws does not take it. In
        // the last row the library writer gets the missing folder's path as well; comparing
        // pointers works because both come from the same string.
        std::unique_ptr<CCreateMXFVideo> mxf(c.mxf ? DvLibraryWriter(c.name == missing.c_str() ? missing : good) : nullptr);
        try {
            MxfAtomWriter writer(mxf.get(), c.factory ? &factory : nullptr, 0, c.name, nullptr);
            FAIL() << "no exception";
        } catch (const kivo_middle_common::Exception& e) {
            // Failed argument checks carry a text, while the failed open carries the library's
            // status code.
            if (c.message)
                EXPECT_EQ(e.GetMessage(), c.message);
            else
                EXPECT_EQ(static_cast<unsigned long>(e.GetCode()), 0xFFF8FFFBul);
        }
        // The library writer stayed with the caller (freed here); what the writer took went back.
        EXPECT_EQ(factory.state().factoryReleases, factory.state().clones);
        EXPECT_EQ(factory.state().streamReleases, factory.state().streams);
        if (mxf) {
            EXPECT_FALSE(mxf->IsOpened());
        }
    }
}

}  // namespace
}  // namespace ostwin_test
