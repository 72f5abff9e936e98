// The read-write layer over the MXF library: the factory's adapters, the OP-Atom readers and
// writers behind the interfaces (byte-identical files to the writers used directly), the OP1b
// reader's display-to-coding translation on an x264 B-frame clip, and the salvagers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "mostel/datetime.h"
#include "mostel/log.h"
#include "op1b_recorder.h"
#include "op1b_source.h"
#include "tevish/av_rw_factory.h"
#include "tevish/av_rw_mxf.h"
#include "vardo/read_mxf_op1b.h"
#include "vardo/salvage_mxf.h"
#include "vardo/salvage_mxf_op1b.h"
#include "vesk_test/support.h"
#include "writer_sources.h"

using namespace mxf_test;
using kivo_middle_common::LogCapture;
using vesk_test::ShellQuote;

namespace {

constexpr unsigned int k25p = 0x02000099;
// The codes are written out again instead of being shared with the adapters, so a change to the
// values there makes these tests fail.
constexpr long kInvalid = 0xFFF8FFFE;
constexpr long kNothing = 0xFFF8FFF9;

// DV25 with the subcode timecode 01:02:03:04 in its first frame (ffmpeg's DV muxer writes it).
const Bytes& TimecodedDV() {
    // A static local, so ffmpeg runs once per test process and later callers get the same bytes.
    // The file comparisons need that: the adapters and the writers must be fed identical input.
    static const Bytes bytes = Encoded("rw.dv",
                                       "ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 3 "
                                       "-pix_fmt yuv411p -c:v dvvideo -timecode 01:02:03:04 -f dv %D/rw.dv");
    return bytes;
}

// Takes over the raw pointer a factory call returns, so that the object is deleted when the test
// leaves its scope, also when an ASSERT ends it early. The object is deleted as a T, which is the
// interface and not the adapter.
template <class T>
std::unique_ptr<T> Own(T* object) {
    return std::unique_ptr<T>(object);
}

std::string TimecodeText(const CTimecode& tc) {
    std::string text;
    tc.GetString(text, false);
    return text;
}

// Hands `bytes` to a writer's Write in pieces of `chunk` bytes; false when a piece is refused.
bool WritePieces(IStreamFileIO* io, const Bytes& bytes, size_t chunk,
                 const std::function<long long(StreamPiece*)>& write) {
    // The allocator belongs to the caller once it is obtained, so it is released at the end, after
    // the last piece has gone back to it.
    IStreamPieceAllocator* allocator = io->GetLocalStreamPieceAllocator();
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += chunk) {
        // The last piece may be shorter than the chunk: 12,000 bytes in chunks of 5001 go out as
        // 5001, 5001 and 1998.
        const size_t n = std::min(chunk, bytes.size() - at);
        StreamPiece* piece = allocator->Allocate(n);
        std::memcpy(piece->GetPointer(), bytes.data() + at, n);
        // A write that takes fewer bytes than the piece holds counts as refused. The loop then
        // stops, but the piece is still given back first.
        ok = write(piece) == static_cast<long long>(n);
        allocator->Deallocate(piece);
    }
    allocator->Release();
    return ok;
}

// A 25p recording of pictures alone, at the writer's own sample size.
op1b_test::Recording PictureOnly(const std::vector<op1b_test::Frame>& frames, const MXFUMIDTag& umid) {
    // No sound is set on the recording, so what the OP1b tests read back comes from the picture
    // frames alone.
    op1b_test::Recording rec;
    rec.standard = k25p;
    rec.clipType = 0x100;
    rec.bytesPerSample = 2;
    rec.umid = umid;
    rec.frames = frames;
    return rec;
}

constexpr MXFTIMESTAMPTag kDate{2026, 5, 6, 7, 8, 9, 0};

// Files compared byte for byte must not depend on the moment they were written.
class ReadWriteLayer : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // With clock and time zone fixed, two files written one after the other carry the same
        // times. Otherwise a second passing between the two runs could make equal writers look
        // different.
        CDateTime::OverrideClock(1700000000, 0);
        CDateTime::OverrideTimezone(0);
    }
    // The overrides are static settings of CDateTime and would otherwise carry over into later
    // tests in the same process.
    void TearDown() override { CDateTime::ResetOverrides(); }

    // A DV picture file and one sound file written through the writer adapters.
    void WriteClipThroughAdapters(const std::string& picture, const std::string& sound) {
        // A variable rather than a literal, because the adapters take the name by non-const
        // reference.
        std::string name = "Quay take 2";
        CDescriptiveMetadata dms;
        dms.SetTakeNumber(2);
        {
            // Each file gets its own CountingUUIDs and stream, closed off by a block. The direct
            // writers are set up in the same way, so both runs draw the same identifiers; one
            // shared counter would give the second file different ones.
            CountingUUIDs uuids;
            Stream stream;
            auto writer = Own(CAVRWFactory::CreateWriteVideoInstance());
            // An ASSERT in this helper returns from the helper, not from the test that called it.
            // The test goes on and fails later, when it looks at the file.
            ASSERT_EQ(writer->SetFilename(picture.c_str()), 0);
            EXPECT_EQ(writer->SetVideoStandard(k525i), 0);
            EXPECT_EQ(writer->SetClipType(0x101), 0);
            EXPECT_EQ(writer->SetDVType(0x400), 0);
            EXPECT_EQ(writer->SetUMID(TestUMID(1)), 0);
            // 111694 frames is 01:02:03:04 at 30 frames a second without drop frame, the same time
            // that the DV source carries in its subcode.
            EXPECT_EQ(writer->SetStartTimecode(111694, false), 0);
            EXPECT_EQ(writer->SetPackageName(name), 0);
            EXPECT_EQ(writer->SetDescriptiveMetadata(dms), 0);
            // Settings the writers do not take change nothing.
            writer->SetIntervalRec(true);
            writer->DisableRewriteHeader();
            writer->SetWriteRetry(nullptr);
            EXPECT_EQ(writer->SetTotalDataSize(123), 0);
            ASSERT_EQ(writer->Open(stream.io), 0);
            EXPECT_TRUE(writer->IsOpened());
            // Set after Open and before Close, in the same order as the direct writers in the
            // matching test.
            EXPECT_EQ(writer->SetCreationDate(kDate), 0);
            // A date found nowhere else in the settings, so the matching test can search the
            // finished file for its bytes.
            EXPECT_EQ(writer->SetModifiedDate(MXFTIMESTAMPTag{1999, 1, 1, 1, 1, 1, 1}), 0);
            unsigned long offset = 0;
            EXPECT_EQ(writer->GetDataOffset(&offset), 0);
            // The essence starts at 32,768 bytes. The audio seek and the lengths at which the
            // salvage test cuts its files count from this value.
            EXPECT_EQ(offset, 0x8000u);
            ASSERT_TRUE(WritePieces(stream.io, TimecodedDV(), kDV25Frame,
                                    [&](StreamPiece* p) { return writer->Write(p, 0); }));
            ASSERT_EQ(writer->Close(), 0);
        }
        {
            CountingUUIDs uuids;
            Stream stream;
            auto writer = Own(CAVRWFactory::CreateWriteAudioInstance());
            ASSERT_EQ(writer->SetFilename(sound.c_str()), 0);
            EXPECT_EQ(writer->SetVideoStandard(k525i), 0);
            EXPECT_EQ(writer->SetClipType(0x101), 0);
            EXPECT_EQ(writer->SetChannel(0), 0);
            EXPECT_EQ(writer->SetBytesPerSample(3), 0);
            EXPECT_EQ(writer->SetUMID(TestUMID(2)), 0);
            // TestUMID(1) is the UMID given to the picture file above, so the sound refers to its
            // picture.
            EXPECT_EQ(writer->SetShotUMID(TestUMID(1)), 0);
            EXPECT_EQ(writer->SetStartTimecode(111694, false), 0);
            EXPECT_EQ(writer->SetPackageName(name), 0);
            EXPECT_EQ(writer->SetDescriptiveMetadata(dms), 0);
            EXPECT_EQ(writer->SetTotalDataSize(5), 0);
            ASSERT_EQ(writer->Open(stream.io), 0);
            EXPECT_EQ(writer->SetCreationDate(kDate), 0);
            EXPECT_EQ(writer->SetModifiedDate(MXFTIMESTAMPTag{1999, 1, 1, 1, 1, 1, 1}), 0);
            // Pieces of 5001 bytes hold 1667 whole 24-bit samples, which does not match the
            // samples of a video frame, so the writer meets pieces that are not aligned to frames.
            ASSERT_TRUE(WritePieces(stream.io, SourcePCM(), 5001, [&](StreamPiece* p) { return writer->Write(p, 0); }));
            ASSERT_EQ(writer->Close(), 0);
        }
    }
};

TEST(CAVRWFactoryTest, AdapterKindsAndDefaults) {
    // Type 7 has no name in these tests. It is there to show that a nonzero type other than 1 also
    // yields the OP1b reader.
    struct {
        CAVRWFactory::Type type;
        bool op1b;
    } readers[] = {{0, false}, {1, true}, {7, true}};
    for (const auto& r : readers) {
        auto reader = Own(CAVRWFactory::CreateReadVideoInstance(r.type));
        // Both casts are checked for each type, so a reader that is neither of the two adapters
        // fails as well.
        EXPECT_EQ(dynamic_cast<IReadMXFVideo1b*>(reader.get()) != nullptr, r.op1b) << r.type;
        EXPECT_EQ(dynamic_cast<IReadMXFVideo*>(reader.get()) != nullptr, !r.op1b) << r.type;
        EXPECT_EQ(reader->ShallRepairFile(), 0);
    }
    auto salvage = Own(CAVRWFactory::CreateSalvageInstance(0));
    ASSERT_NE(dynamic_cast<ISalvageMXF*>(salvage.get()), nullptr);
    // The OP-Atom salvager adapter does not define the calls checked here, so the answers are the
    // interface's own defaults.
    EXPECT_EQ(salvage->GetUMID(), MXFUMIDTag{});
    EXPECT_EQ(salvage->GetCreationDate().year, 0);
    EXPECT_EQ(salvage->IsCompletedFile(), false);
    EXPECT_EQ(salvage->Salvage(nullptr), 0);  // the OP1b run is not an OP-Atom operation
    auto op1b = Own(CAVRWFactory::CreateSalvageInstance(3));
    ASSERT_NE(dynamic_cast<ISalvageMXFOp1b*>(op1b.get()), nullptr);
    unsigned char umid[64];
    EXPECT_EQ(op1b->GetStartDIFUMID(umid), -1);  // kept default
    EXPECT_EQ(op1b->GetEndDIFUMID(umid), -1);
    EXPECT_EQ(op1b->SetDVType(0x400), 0);
    // Unlike the OP-Atom adapter above, which answers 0 from the default, this call reaches the
    // library, and the library refuses a run with no notify object and no file.
    EXPECT_EQ(op1b->Salvage(nullptr), kInvalid);  // forwarded
    // The temporary owner lives until the end of the whole expression, so the cast sees a live
    // object and nothing is leaked.
    EXPECT_NE(dynamic_cast<ISalvageMXF*>(Own(CAVRWFactory::CreateResetDurInstance()).get()), nullptr);
    EXPECT_NE(dynamic_cast<ICreateMXFVideo*>(Own(CAVRWFactory::CreateWriteVideoInstance()).get()), nullptr);
    EXPECT_NE(dynamic_cast<ICreateMXFAudio*>(Own(CAVRWFactory::CreateWriteAudioInstance()).get()), nullptr);

    // The audio reader answers what the library reader reports, not the interface default.
    auto audio = Own(CAVRWFactory::CreateReadAudioInstance());
    unsigned long type = 0;
    // The literal is an unsigned int and the method returns a long; the cast gives both sides the
    // same type and value for the comparison.
    EXPECT_EQ(audio->GetFileType(&type), static_cast<long>(0xFFF8FFFC));  // header not read
    EXPECT_FALSE(audio->IsReadHeader());
    EXPECT_EQ(audio->ShallRepairFile(), 0);
}

// The adapters write the same bytes as the writers used directly with the same settings.
TEST_F(ReadWriteLayer, WriterAdaptersMatchTheWriters) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    WriteClipThroughAdapters(Path("A.MXF"), Path("A_A1.MXF"));
    CDescriptiveMetadata dms;
    dms.SetTakeNumber(2);
    {
        // The settings that the adapters accept and drop are left out here, so equal files also
        // show that those calls had no effect.
        CountingUUIDs uuids;
        Stream stream;
        CCreateMXFVideo writer;
        writer.SetFilename(Path("D.MXF").c_str());
        writer.SetVideoStandard(k525i);
        writer.SetClipType(0x101);
        // The direct writer is given the code as a compression type, while the adapter got it
        // through SetDVType; equal files prove that the two routes agree.
        writer.SetCompType(0x400);
        writer.SetUMID(TestUMID(1));
        writer.SetStartTimecode(111694, false);
        writer.SetPackageName("Quay take 2");
        writer.SetDescriptiveMetadata(dms);
        ASSERT_EQ(writer.Open(stream.io, true), 0);
        writer.SetCreationDate(kDate);
        // The piece size is the same as in the adapter run, so a difference in the files cannot
        // come from how the data was divided.
        ASSERT_EQ(WriteAll(writer, stream.io, TimecodedDV(), kDV25Frame), static_cast<long long>(TimecodedDV().size()));
        ASSERT_EQ(writer.Close(), 0);
    }
    {
        CountingUUIDs uuids;
        Stream stream;
        CCreateMXFAudio writer;
        writer.SetFilename(Path("D_A1.MXF").c_str());
        writer.SetVideoStandard(k525i);
        writer.SetClipType(0x101);
        writer.SetChannel(0);
        writer.SetBytesPerSample(3);
        writer.SetUMID(TestUMID(2));
        writer.SetShotUMID(TestUMID(1));
        writer.SetStartTimecode(111694, false);
        writer.SetPackageName("Quay take 2");
        writer.SetDescriptiveMetadata(dms);
        ASSERT_EQ(writer.Open(stream.io, true), 0);
        writer.SetCreationDate(kDate);
        ASSERT_EQ(WriteAll(writer, stream.io, SourcePCM(), 5001), static_cast<long long>(SourcePCM().size()));
        ASSERT_EQ(writer.Close(), 0);
    }
    const Bytes adapted = vesk_test::ReadFileBytes(Path("A.MXF"));
    // Makes sure the file holds header and pictures before the comparison, as two missing or empty
    // files would also be equal.
    ASSERT_GT(adapted.size(), 0x8000u + TimecodedDV().size());
    // Compared inside EXPECT_TRUE, so a failure reports a plain false instead of printing both
    // files byte by byte.
    EXPECT_TRUE(adapted == vesk_test::ReadFileBytes(Path("D.MXF")));
    const Bytes adaptedSound = vesk_test::ReadFileBytes(Path("A_A1.MXF"));
    ASSERT_GT(adaptedSound.size(), 0x8000u + SourcePCM().size());
    EXPECT_TRUE(adaptedSound == vesk_test::ReadFileBytes(Path("D_A1.MXF")));
    // The modified date the adapter was given is nowhere in the file.
    const Bytes ignored = FromHex("07 CF 01 01 01 01 01");
    // 07 CF is 1999 with the high byte first, followed by ones for month, day, hour, minute and
    // second. A search that ends at end() means the sequence does not occur.
    EXPECT_EQ(std::search(adapted.begin(), adapted.end(), ignored.begin(), ignored.end()), adapted.end());
    // ffprobe reads the file independently of the library, so a mistake shared by the library's
    // writer and reader would still show.
    const auto probe = vesk_test::Run("ffprobe -v error -show_entries format_tags=material_package_name,timecode "
                                      "-of default=nw=1 " + ShellQuote(Path("A.MXF")));
    EXPECT_NE(probe.output.find("material_package_name=Quay take 2"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("timecode=01:02:03:04"), std::string::npos) << probe.output;
}

TEST_F(ReadWriteLayer, OpAtomReadersThroughTheInterfaces) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    WriteClipThroughAdapters(Path("V.MXF"), Path("V_A1.MXF"));
    Stream stream;
    auto reader = Own(CAVRWFactory::CreateReadVideoInstance(CAVRWFactory::kOpAtom));
    ASSERT_EQ(reader->SetFilename(Path("V.MXF").c_str()), 0);
    ASSERT_EQ(reader->Open(stream.io, true), 0);
    unsigned long value = 0;
    EXPECT_EQ(reader->GetDVType(&value), 0);
    EXPECT_EQ(value, 0x400u);
    EXPECT_EQ(reader->GetFrameDataSize(&value), 0);
    EXPECT_EQ(value, kDV25Frame);
    EXPECT_FALSE(reader->IsConsumerDV());
    CTimecode tc;
    ASSERT_EQ(reader->GetStartTimecode(&tc), 0);
    EXPECT_EQ(TimecodeText(tc), "01:02:03:04");  // the first frame's subcode, as ffmpeg wrote it
    // Frames count from 0, so frame 2 is the third: 01:02:03:04 plus two frames is 01:02:03:06.
    ASSERT_EQ(reader->GetTimecode(2, &tc), 0);
    EXPECT_EQ(TimecodeText(tc), "01:02:03:06");
    // The clip's three frames are given as a count; the end timecode below is therefore that of
    // frame 2, the value just read.
    EXPECT_EQ(reader->SetEndPosition(3), 0);
    ASSERT_EQ(reader->GetEndTimecode(&tc), 0);
    EXPECT_EQ(TimecodeText(tc), "01:02:03:06");
    unsigned char* dif = nullptr;
    // Frame 1 begins one frame size into the source data. The buffer comes from the reader and has
    // to go back through ReleaseDIFData, not through delete or free.
    ASSERT_EQ(reader->GetDIFData(1, &dif), 0);
    EXPECT_EQ(std::memcmp(dif, TimecodedDV().data() + kDV25Frame, kDV25Frame), 0);
    EXPECT_EQ(reader->ReleaseDIFData(dif), 0);
    // The calls below are made on the concrete adapter type. The pointer is borrowed: the
    // unique_ptr still owns the object.
    auto* mxf = dynamic_cast<IReadMXFVideo*>(reader.get());
    ASSERT_NE(mxf, nullptr);
    EXPECT_EQ(mxf->GetTotalFrame(&value), 0);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(mxf->GetFileType(&value), 0);
    // 0x20001 is what a picture file reports and 0x20002 a sound file; the salvage test passes the
    // same numbers to SetFileType.
    EXPECT_EQ(value, 0x20001u);
    EXPECT_TRUE(mxf->IsValidDMS());
    EXPECT_EQ(reader->Close(), 0);

    auto audio = Own(CAVRWFactory::CreateReadAudioInstance());
    ASSERT_EQ(audio->SetFilename(Path("V_A1.MXF").c_str()), 0);
    ASSERT_EQ(audio->Open(stream.io, true), 0);
    EXPECT_TRUE(audio->IsOpened());
    EXPECT_TRUE(audio->IsReadHeader());
    EXPECT_EQ(audio->GetFileType(&value), 0);
    EXPECT_EQ(value, 0x20002u);
    EXPECT_EQ(audio->GetDataOffset(&value), 0);
    EXPECT_EQ(value, 0x8000u);
    long long size = 0;
    EXPECT_EQ(audio->GetDataSize(&size), 0);
    EXPECT_EQ(size, static_cast<long long>(SourcePCM().size()));
    unsigned char bits[4] = {};
    unsigned long length = sizeof bits;
    // The length goes in as the size of the buffer. The property is the sample depth, a 32-bit
    // number with the high byte first: 00 00 00 18 is 24 bits, matching the 3 bytes per sample set
    // on the writer.
    ASSERT_EQ(audio->ReadMetadata(KEY_AES_ESSENCE_DESCRIPTOR, 0x3D01, bits, &length), 0);
    EXPECT_EQ(ToHex(bits, 4), "00 00 00 18");
    // Seek answers with the new position in the file. 300 bytes past 0x8000 is sample 100 of the
    // sound, which is why the slice below starts at 300.
    EXPECT_EQ(audio->Seek(0x8000 + 300, SEEK_SET), 0x8000 + 300);
    IStreamPieceAllocator* allocator = stream.io->GetLocalStreamPieceAllocator();
    StreamPiece* piece = allocator->Allocate(600);
    ASSERT_EQ(audio->Read(piece), 600);
    EXPECT_EQ(Bytes(piece->GetPointer(), piece->GetPointer() + 600), Slice(SourcePCM(), 300, 600));
    allocator->Deallocate(piece);
    allocator->Release();
    EXPECT_EQ(audio->Close(), 0);
}

// OP-Atom files made by ffmpeg (fill behind the partition packs, frame-wrapping labels on one
// essence element, a wave descriptor) through the layer: frame counts as ffprobe counts them,
// frames and samples as ffmpeg's own packets.
TEST_F(ReadWriteLayer, FfmpegOpAtomFilesThroughTheInterfaces) {
    VESK_REQUIRE_TOOL("ffmpeg");
    auto make = [&](const std::string& name, const std::string& args) {
        const std::string path = Path(name);
        const auto run = vesk_test::Run("ffmpeg -v error -y " + args + " -f mxf_opatom " + ShellQuote(path));
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void and this lambda
        // returns a path.
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return path;
    };
    auto packets = [&](const std::string& path, const std::string& format) {
        // With -c copy ffmpeg takes the packets out of the MXF file without decoding them, so the
        // raw file holds the essence bytes as stored.
        const auto run = vesk_test::Run("ffmpeg -v error -y -i " + ShellQuote(path) + " -c copy -f " + format + " " +
                                        ShellQuote(path + ".raw"));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return vesk_test::ReadFileBytes(path + ".raw");
    };
    const std::string video = make("V.MXF", "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 4 "
                                            "-pix_fmt yuv411p -c:v dvvideo");
    const std::string sound = make("V_A1.MXF", "-f lavfi -i sine=sample_rate=48000 -t 0.5 -c:a pcm_s24le");
    const Bytes frames = packets(video, "rawvideo");
    // Four whole frames must be there before the loop below indexes into this buffer by frame
    // size.
    ASSERT_EQ(frames.size(), 4 * kDV25Frame);
    const auto probe = vesk_test::Run("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " +
                                      ShellQuote(video));
    ASSERT_EQ(probe.exitCode, 0);

    Stream stream;
    auto reader = Own(CAVRWFactory::CreateReadVideoInstance(CAVRWFactory::kOpAtom));
    ASSERT_EQ(reader->SetFilename(video.c_str()), 0);
    ASSERT_EQ(reader->Open(stream.io, true), 0);
    auto* mxf = dynamic_cast<IReadMXFVideo*>(reader.get());
    ASSERT_NE(mxf, nullptr);
    unsigned long value = 0;
    EXPECT_EQ(mxf->GetTotalFrame(&value), 0);
    // The probe prints the duration as a number followed by a line ending, which is cut off before
    // the comparison. The stream's time unit is one frame, so the number is a count of frames.
    EXPECT_EQ(std::to_string(value), probe.output.substr(0, probe.output.find_first_of("\r\n")));
    EXPECT_EQ(reader->GetDVType(&value), 0);
    EXPECT_EQ(value, 0x400u);
    for (unsigned long i = 0; i < 4; ++i) {
        unsigned char* data = nullptr;
        // ASSERT, so that a failed call ends the test before memcmp is given a null pointer.
        ASSERT_EQ(mxf->GetFrameData(i, &data), 0);
        EXPECT_EQ(std::memcmp(data, frames.data() + i * kDV25Frame, kDV25Frame), 0) << i;
        EXPECT_EQ(mxf->ReleaseFrameData(data), 0);
    }
    EXPECT_EQ(reader->Close(), 0);

    const Bytes samples = packets(sound, "s24le");
    ASSERT_FALSE(samples.empty());
    auto audio = Own(CAVRWFactory::CreateReadAudioInstance());
    ASSERT_EQ(audio->SetFilename(sound.c_str()), 0);
    ASSERT_EQ(audio->Open(stream.io, true), 0);
    EXPECT_EQ(audio->GetFileType(&value), 0);
    EXPECT_EQ(value, 0x20002u);
    long long size = 0;
    EXPECT_EQ(audio->GetDataSize(&size), 0);
    EXPECT_EQ(size, static_cast<long long>(samples.size()));
    IStreamPieceAllocator* allocator = stream.io->GetLocalStreamPieceAllocator();
    // One piece takes the whole sound. There is no Seek before the Read, so the comparison also
    // shows that reading starts at the first sample after Open.
    StreamPiece* piece = allocator->Allocate(static_cast<unsigned long>(samples.size()));
    EXPECT_EQ(audio->Read(piece), static_cast<long long>(samples.size()));
    EXPECT_EQ(Bytes(piece->GetPointer(), piece->GetPointer() + samples.size()), samples);
    allocator->Deallocate(piece);
    allocator->Release();
    EXPECT_EQ(audio->Close(), 0);
}

// An OP1b clip from x264 with B pictures (stored order differs from display order). Display
// frame n is stored at coding position origin + n + its temporal offset; every stored frame
// carries its own stored position in its timecode and user bits, so the adapter's answers show
// which frame it asked for. Two leading pre-roll frames make the origin 2.
TEST_F(ReadWriteLayer, Op1bReaderTranslatesDisplayFramesToCodingPositions) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    const auto& source = op1b_test::Source();
    ASSERT_EQ(source.frames.size(), op1b_test::kFrames);
    std::vector<unsigned int> storedOf(op1b_test::kFrames);
    // Turns the table round: display[s] is the display number of stored frame s, and storedOf[d]
    // the stored position of display frame d. Display numbers 0, 3, 1, 2 in stored order give
    // storedOf 0, 2, 3, 1.
    for (unsigned int s = 0; s < op1b_test::kFrames; ++s) storedOf[source.display[s]] = s;
    bool reordered = false;
    // If stored and display order were the same, a reader that did no translation would pass, so
    // such a clip is refused as test material.
    for (unsigned int d = 0; d < storedOf.size(); ++d) reordered |= storedOf[d] != d;
    ASSERT_TRUE(reordered) << "the clip must hold B pictures";

    // Origin 0 tests the temporal offset alone; origin 2 also shows that the origin is added, and
    // added once.
    for (const unsigned int origin : {0u, 2u}) {
        SCOPED_TRACE("origin " + std::to_string(origin));
        std::vector<op1b_test::Frame> frames;
        for (unsigned int i = 0; i < origin; ++i) {
            // The pre-roll frames are copies of the first picture with other flags. They move the
            // real frames back in the file but are not display frames.
            op1b_test::Frame pre = source.frames[0];
            pre.flags = 0x3B;  // pre-roll: counted into the origin
            frames.push_back(pre);
        }
        frames.insert(frames.end(), source.frames.begin(), source.frames.end());
        const std::string path = Path("clip" + std::to_string(origin) + ".MXF");
        op1b_test::Recording rec = PictureOnly(frames, TestUMID(5));
        rec.packageName = "OP1b take";
        ASSERT_EQ(op1b_test::Record(path, rec, true), 0);
        Stream stream;
        auto reader = Own(CAVRWFactory::CreateReadVideoInstance(CAVRWFactory::kOp1b));
        auto* op1b = dynamic_cast<IReadMXFVideo1b*>(reader.get());
        ASSERT_NE(op1b, nullptr);
        // Null is refused without touching the reader, which can still be given a proper path on
        // the next line.
        EXPECT_EQ(reader->SetFilename(nullptr), -1);
        ASSERT_EQ(reader->SetFilename(path.c_str()), 0);
        ASSERT_EQ(reader->Open(stream.io, false), 0);
        ASSERT_EQ(op1b->GetReader().GetOrigin(), origin);
        for (unsigned int n = 0; n < op1b_test::kFrames; ++n) {
            SCOPED_TRACE("display " + std::to_string(n));
            EXPECT_EQ(op1b->GetCodingPosition(n), static_cast<long long>(origin + storedOf[n]));
            // The library's function takes an index that already includes the origin, while the
            // adapter's takes the display frame alone; both must name the same stored position.
            EXPECT_EQ(op1b->GetCodingPosition(n), op1b->GetReader().GetCodingPosition(origin + n));
            CTimecode tc;
            ASSERT_EQ(reader->GetTimecode(n, &tc), 0);
            unsigned char four[4];
            tc.GetData(four);
            // The marks belong to the source frames and were made before the pre-roll was put in
            // front, so the expected value is the stored number without the origin.
            EXPECT_EQ(Bytes(four, four + 4), op1b_test::Timecode1(storedOf[n]));
        }
        CUsersBit ub;
        unsigned char four[4];
        ASSERT_EQ(reader->GetStartUsersBit(&ub, SEI_DATA_SUBCODE), 0);
        ub.GetData(four);
        EXPECT_EQ(Bytes(four, four + 4), op1b_test::UserBits1(storedOf[0]));
        CTimecode start, end;
        ASSERT_EQ(reader->GetStartTimecode(&start), 0);
        start.GetData(four);
        EXPECT_EQ(Bytes(four, four + 4), op1b_test::Timecode1(storedOf[0]));
        EXPECT_EQ(reader->SetEndPosition(0), 0);  // the last index is then display frame 0
        ASSERT_EQ(reader->GetEndTimecode(&end), 0);
        end.GetData(four);
        EXPECT_EQ(Bytes(four, four + 4), op1b_test::Timecode1(storedOf[0]));
        EXPECT_EQ(reader->SetEndPosition(op1b_test::kFrames), 0);
        ASSERT_EQ(reader->GetEndTimecode(&end), 0);
        end.GetData(four);
        // The last frame shown need not be the last one stored, so the expected mark is looked up
        // through storedOf.
        EXPECT_EQ(Bytes(four, four + 4), op1b_test::Timecode1(storedOf[op1b_test::kFrames - 1]));
        ASSERT_EQ(reader->GetEndUsersBit(&ub, SEI_DATA_SUBCODE), 0);
        ub.GetData(four);
        EXPECT_EQ(Bytes(four, four + 4), op1b_test::UserBits1(storedOf[op1b_test::kFrames - 1]));

        // Past the last frame: -1 and the timecode untouched; the library is not asked.
        CTimecode kept(25, false);
        // 1234 is a value to recognise later: if it is still there after the failed call, the
        // timecode was not written.
        kept.SetTotalFrame(1234);
        EXPECT_EQ(reader->GetTimecode(op1b_test::kFrames, &kept), -1);
        EXPECT_EQ(kept.GetTotalFrame(), 1234u);
        // SetEndPosition accepts a count past the end of the clip. The error appears when an end
        // value is asked for and frame 299 is not found.
        EXPECT_EQ(reader->SetEndPosition(300), 0);
        EXPECT_EQ(reader->GetEndTimecode(&kept), -1);
        EXPECT_EQ(reader->GetEndUsersBit(&ub, SEI_DATA_SUBCODE), -1);
        // Frame 0 is valid, so the -1 here and on the next line can come only from the null
        // output.
        EXPECT_EQ(reader->GetTimecode(0, nullptr), -1);
        EXPECT_EQ(reader->GetStartUsersBit(nullptr, SEI_DATA_SUBCODE), -1);

        EXPECT_FALSE(reader->IsConsumerDV());
        unsigned char clf[8];
        EXPECT_EQ(reader->GetEndCLF(clf), kNothing);
        EXPECT_EQ(reader->ShallRepairFile(), 0);
        // DV-only operations: an error answer and a log record each, never a stop.
        LogCapture log;
        unsigned long value = 0;
        unsigned char* data = nullptr;
        EXPECT_EQ(reader->GetDVType(&value), kInvalid);
        EXPECT_EQ(reader->GetFrameDataSize(&value), kInvalid);
        EXPECT_EQ(reader->GetDIFData(0, &data), kInvalid);
        // The refused call must leave the output alone; a caller would otherwise take a stray
        // pointer for frame data.
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(reader->ReleaseDIFData(nullptr), kInvalid);
        // Four calls were made since the capture began, so four records show that each one logged
        // once. Record 2 is the third call, GetDIFData.
        ASSERT_EQ(log.Count(), 4u);
        EXPECT_EQ(log.Records()[2].function, "GetDIFData");
        EXPECT_EQ(log.Records()[2].level, kivo_middle_common::LOG_ERROR);
        EXPECT_EQ(reader->Close(), 0);
    }
}

// The OP-Atom salvagers behind the interface do what the salvager does directly: the duration
// reset of a picture file cut inside its third frame, and the salvage of an interrupted sound
// file (which drops an unreliable tail of 131,072 bytes).
TEST_F(ReadWriteLayer, OpAtomSalvagersThroughTheInterface) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    WriteClipThroughAdapters(Path("S.MXF"), Path("S_A1.MXF"));
    // Two seconds of 48 kHz sound at 3 bytes a sample, 288,000 bytes. The cut below needs at least
    // 131,072 + 60,000 bytes of sound, so the file has to be longer than that.
    Bytes pcm(2 * 48000 * 3);
    // The bytes change along the whole buffer, so samples kept from the wrong place would not
    // compare equal.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7 + i / 3);
    {
        Stream stream;
        CCreateMXFAudio writer;
        writer.SetFilename(Path("L.MXF").c_str());
        writer.SetVideoStandard(k525i);
        writer.SetClipType(0x101);
        writer.SetChannel(0);
        writer.SetBytesPerSample(3);
        writer.SetUMID(TestUMID(3));
        ASSERT_EQ(writer.Open(stream.io, true), 0);
        ASSERT_EQ(WriteAll(writer, stream.io, pcm, 48000), static_cast<long long>(pcm.size()));
        ASSERT_EQ(writer.Close(), 0);
    }
    // The cut is the length the file is shortened to, and frames is the number of whole frames
    // that should be found in it. For the picture file, 500 bytes of a third frame remain, too few
    // to count, so 2 is expected.
    struct Case {
        const char* name;
        bool reset;
        std::string source;
        long long cut;
        unsigned long fileType;
        unsigned long frames;
    } cases[] = {
        {"duration reset", true, Path("S.MXF"), 0x8000 + 2 * kDV25Frame + 500, 0x20001, 2},
        // 60,000 sample bytes are kept: 20,000 samples, 12 whole frames at 29.97.
        {"salvage", false, Path("L.MXF"), 0x8000 + 131072 + 60000, 0x20002, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes interrupted = vesk_test::ReadFileBytes(c.source);
        // Shortening the file removes its end, as an interrupted recording would: the footer and
        // part of the essence are gone.
        interrupted.resize(static_cast<size_t>(c.cut));
        // Two copies, because a salvage changes the file it is given and each salvager must start
        // from the same bytes.
        vesk_test::WriteFileBytes(Path("S1.MXF"), interrupted);
        vesk_test::WriteFileBytes(Path("S2.MXF"), interrupted);

        std::string name = "Salvaged";
        auto salvage = Own(c.reset ? CAVRWFactory::CreateResetDurInstance()
                                   : CAVRWFactory::CreateSalvageInstance(CAVRWFactory::kOpAtom));
        CSalvageMXF direct(c.reset);
        long viaAdapter = 0, viaSalvager = 0;
        {
            // A new counter for each run, so both salvagers write the same identifiers and the
            // files can be compared whole.
            CountingUUIDs uuids;
            ASSERT_EQ(salvage->SetFilename(Path("S1.MXF").c_str()), 0);
            EXPECT_EQ(salvage->SetVideoStandard(k525i), 0);
            EXPECT_EQ(salvage->SetClipType(0x101), 0);
            EXPECT_EQ(salvage->SetChannel(0), 0);
            EXPECT_EQ(salvage->SetFileType(c.fileType), 0);
            EXPECT_EQ(salvage->SetDVType(0x400), 0);
            // Sound and picture settings are both given in each case, and the direct salvager gets
            // the same list, so the two runs differ only in the adapter.
            EXPECT_EQ(salvage->SetBytesPerSample(3), 0);
            EXPECT_EQ(salvage->SetUMID(TestUMID(1)), 0);
            EXPECT_EQ(salvage->SetPackageName(name), 0);
            unsigned long allowed = 0;
            // Asked before Salvage, so this is the estimate from the file's length and not the
            // result of the repair.
            ASSERT_EQ(salvage->GetDuration(&allowed), 0);  // what the file length allows
            EXPECT_EQ(allowed, c.frames);
            viaAdapter = salvage->Salvage();
        }
        {
            CountingUUIDs uuids;
            ASSERT_EQ(direct.SetFilename(Path("S2.MXF").c_str()), 0);
            direct.SetVideoStandard(k525i);
            direct.SetClipType(0x101);
            direct.SetChannel(0);
            direct.SetFileType(static_cast<unsigned int>(c.fileType));
            direct.SetDVType(0x400);
            direct.SetBytesPerSample(3);
            direct.SetUMID(TestUMID(1));
            direct.SetPackageName(name);
            viaSalvager = direct.Salvage();
        }
        ASSERT_EQ(viaAdapter, 0);
        EXPECT_EQ(viaSalvager, 0);
        unsigned long offset = 0;
        ASSERT_EQ(salvage->GetDataOffset(&offset), 0);
        EXPECT_EQ(offset, 0x8000u);
        long long size = 0, directSize = 0;
        ASSERT_EQ(salvage->GetDataSize(&size), 0);
        direct.GetDataSize(&directSize);
        EXPECT_EQ(size, directSize);
        // The timecode is read from DV frames, which the sound file does not have.
        if (c.reset) {
            CTimecode tc;
            ASSERT_EQ(salvage->GetStartTimecode(&tc), 0);
            EXPECT_EQ(TimecodeText(tc), "01:02:03:04");
            unsigned char umidA[64] = {}, umidB[64] = {};
            EXPECT_EQ(salvage->GetEndDIFUMID(umidA), direct.GetEndDIFUMID(umidB));
        }
        EXPECT_TRUE(vesk_test::ReadFileBytes(Path("S1.MXF")) == vesk_test::ReadFileBytes(Path("S2.MXF")));
        const auto probe = vesk_test::Run("ffprobe -v error -show_entries stream=duration_ts -of default=nw=1:nk=1 " +
                                          ShellQuote(Path("S1.MXF")));
        // The file was cut off before, so a clean exit shows that another reader can open it after
        // the salvage.
        EXPECT_EQ(probe.exitCode, 0) << probe.output;
    }
}

struct Finish : ISalvageMXFNotify {
    // Keeps the value of a kind 1 notice, which the test below reads as the outcome of the run,
    // and passes over the other kinds.
    void Notify(unsigned long kind, long value) override {
        if (kind == 1) result = value;
    }
    // Neither success nor a code expected by the test, so a run that sends no outcome is not
    // mistaken for one that ended with 0.
    long result = 99;
};

// The OP1b salvager behind the interface: acceptance answered as -1, and a run that ends the same
// way as the salvager used directly. The recording: the x264 frames (with the kit's user data)
// six times over, one complete 50-frame block and a second one cut short.
TEST_F(ReadWriteLayer, Op1bSalvagerThroughTheInterface) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    const std::string complete = Path("complete.MXF");
    std::vector<op1b_test::Frame> frames;
    for (int round = 0; round < 6; ++round) {
        frames.insert(frames.end(), op1b_test::Source().frames.begin(), op1b_test::Source().frames.end());
    }
    ASSERT_EQ(op1b_test::Record(complete, PictureOnly(frames, TestUMID(6)), true), 0);
    auto salvage = Own(CAVRWFactory::CreateSalvageInstance(CAVRWFactory::kOp1b));
    // 0 means refused and -1 accepted, the reverse of the usual reading: the missing file gives 0,
    // the complete one -1.
    EXPECT_EQ(salvage->SetFilename(Path("missing.MXF").c_str()), 0);
    ASSERT_EQ(salvage->SetFilename(complete.c_str()), -1);
    EXPECT_TRUE(salvage->IsCompletedFile());

    // Cut inside the last period: the footer and random index pack are gone.
    Bytes cut = vesk_test::ReadFileBytes(complete);
    // The file must be far longer than the 3000 bytes taken off, so that the cut removes only its
    // end and leaves the complete first block.
    ASSERT_GT(cut.size(), 0x20000u + 5000);
    cut.resize(cut.size() - 3000);
    // Same file name in two folders: the salvager takes the package name from the name.
    const std::string first = Path("a/CUTCLIP1.MXF"), second = Path("b/CUTCLIP1.MXF");
    std::filesystem::create_directories(Path("a"));
    std::filesystem::create_directories(Path("b"));
    vesk_test::WriteFileBytes(first, cut);
    vesk_test::WriteFileBytes(second, cut);
    auto adapter = Own(CAVRWFactory::CreateSalvageInstance(CAVRWFactory::kOp1b));
    ASSERT_EQ(adapter->SetFilename(first.c_str()), -1);
    CSalvageMXFOp1b direct;
    // The library's own answer for the same content is true, which the adapter turned into -1 two
    // lines above.
    ASSERT_TRUE(direct.SetFilename(second.c_str()));
    EXPECT_EQ(adapter->IsCompletedFile(), direct.IsCompletedFile());
    Finish viaAdapter, viaSalvager;
    {
        CountingUUIDs uuids;
        ASSERT_EQ(adapter->Salvage(&viaAdapter), 0);
    }
    {
        CountingUUIDs uuids;
        ASSERT_EQ(direct.Salvage(&viaSalvager), 0);
    }
    // Salvage returning 0 is not enough: the outcome arrives in the notice, and it must be 0
    // instead of the starting 99.
    EXPECT_EQ(viaAdapter.result, 0);  // salvaged
    EXPECT_EQ(viaAdapter.result, viaSalvager.result);
    // Checked first, as two salvagers that both found nothing would also agree on a duration of 0.
    EXPECT_GT(adapter->GetDuration(), 0u);
    EXPECT_EQ(adapter->GetDuration(), direct.GetDuration());
    EXPECT_EQ(adapter->GetVideoStandard(), direct.GetVideoStandard());
    EXPECT_EQ(adapter->GetDataOffset(), direct.GetDataOffset());
    EXPECT_EQ(adapter->GetUMID(), direct.GetUMID());
    EXPECT_EQ(adapter->GetStartTimecode().GetTotalFrame(), direct.GetStartTimecode().GetTotalFrame());
    EXPECT_TRUE(vesk_test::ReadFileBytes(first) == vesk_test::ReadFileBytes(second));
}

}  // namespace
