// The OP-Atom writers end to end: DV from ffmpeg, AVC-Intra 100 from x264 and PCM from sox
// written through a stream file, then read by ffprobe, mediainfo, ffmpeg and the library's
// readers; the refusals and write failures with their statuses and log records.
#include <gtest/gtest.h>

#include <filesystem>

#include "assembled_files.h"
#include "writer_sources.h"
#include "mostel/log.h"
#include "vardo/create_mxf.h"
#include "vardo/mxf_utility.h"
#include "vardo/read_mxf_audio.h"
#include "vesk_test/support.h"

using namespace mxf_test;
using kivo_middle_common::LogCapture;
using vesk_test::ShellQuote;

namespace {

// Runs ffprobe with -count_frames, so nb_read_frames comes from reading the stream and not from a
// header field. The output is bare key=value lines, which ExpectContains can match as plain
// substrings such as nb_read_frames=3. A failed run is an EXPECT, so the output still goes back to
// the caller.
std::string Probe(const std::string& path) {
    const auto run = vesk_test::Run("ffprobe -v error -count_frames -show_entries "
                                    "stream=codec_name,nb_read_frames,sample_rate,duration_ts:format_tags "
                                    "-of default=noprint_wrappers=1 " + ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

using OpAtomWriter = ScratchTest;

TEST_F(OpAtomWriter, DVFileReadsBackFramesTimecodeAndIdentity) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("mediainfo");
    const unsigned int frame = GetFrameDataSize(k525i, 0x400);
    // Ties the source to exactly three frames of the library's own frame size; the duration of 3,
    // the three pieces and nb_read_frames=3 below rest on it.
    ASSERT_EQ(SourceDV().size(), 3u * frame);
    Stream stream;
    const std::string path = Path("dv.mxf");
    CCreateMXFVideo writer;
    ASSERT_EQ(writer.SetFilename(path.c_str()), 0);
    ApplyPictureSettings(writer, k525i, 0x400, TestUMID(1));
    // 108000 frames at 30 per second are 3600 seconds, hence the 01:00:00:00 that ffprobe must
    // report.
    writer.SetStartTimecode(108000, false);
    writer.SetPackageName("Harbour take 3");
    // With true the header is rewritten later, so this test can open the file without announcing a
    // data size through SetRenderingDataSize.
    ASSERT_EQ(writer.Open(stream.io, true), 0);
    EXPECT_TRUE(writer.IsOpened());
    ASSERT_EQ(WriteAll(writer, stream.io, SourceDV(), frame), static_cast<long long>(SourceDV().size()));
    unsigned long long duration = 0;
    writer.GetTotalDuration(&duration);
    // For pictures the duration counts frames, and it is already up to date while the file is
    // still open.
    EXPECT_EQ(duration, 3u);
    ASSERT_EQ(writer.Close(), 0);
    EXPECT_FALSE(writer.IsOpened());

    const Bytes file = vesk_test::ReadFileBytes(path);
    // Strictly greater, because something must follow the header area and the essence. As an
    // ASSERT it also keeps the slice at 0x8000 within the file.
    ASSERT_GT(file.size(), 0x8000u + SourceDV().size());
    EXPECT_EQ(Slice(file, 0x8000, SourceDV().size()), SourceDV());
    // This test makes no SetIdentification call of its own, unlike the sound and AVC-Intra tests,
    // where the tags must show the caller's names instead.
    ExpectContains(Probe(path), {"codec_name=dvvideo", "nb_read_frames=3", "TAG:timecode=01:00:00:00",
                                 "TAG:company_name=Varnel", "TAG:product_name=Kivo", "TAG:product_version=2.0",
                                 "TAG:material_package_name=Harbour take 3",
                                 "TAG:material_package_umid=0x" + PlainHex(TestUMID(1)),
                                 "TAG:operational_pattern_ul=060e2b34.04010102.0d010201.10020000"});
    const auto info = vesk_test::Run("mediainfo " + ShellQuote(path));
    ExpectContains(info.output, {"OP-Atom", "Harbour take 3", "Varnel Kivo 2.0", "DV"});
    vesk_test::WriteFileBytes(Path("source.dif"), SourceDV());
    const auto source = FrameHashes("-i " + ShellQuote(Path("source.dif")));
    // Without this check two failed decodes could compare equal as empty lists.
    ASSERT_EQ(source.size(), 3u);
    EXPECT_EQ(FrameHashes("-i " + ShellQuote(path)), source);
}

TEST_F(OpAtomWriter, SoundFileKeepsSamplesAndReadsBack) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    // 8008 samples of 3 bytes, 24024 bytes in all. At 48000 Hz and 30000/1001 frames per second a
    // frame lasts 1601.6 samples, so this is exactly 5 frames, the duration expected below.
    ASSERT_EQ(SourcePCM().size(), 8008u * 3);
    Stream stream;
    const std::string path = Path("a1.mxf");
    CCreateMXFAudio writer;
    ASSERT_EQ(writer.SetFilename(path.c_str()), 0);
    ApplySoundSettings(writer, TestUMID(2));
    // ApplySoundSettings was given TestUMID(2), but the material package must carry TestUMID(9):
    // the shot UMID decides that field.
    writer.SetShotUMID(TestUMID(9));
    writer.SetStartTimecode(108000, false);
    writer.SetPackageName("Sound take 7");
    CDescriptiveMetadata dms;
    dms.SetTakeNumber(7);
    // A take number alone is enough to make the writer add the clip group, whose scheme label is
    // searched for in the header below.
    writer.SetDescriptiveMetadata(dms);
    const unsigned char uid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(writer.SetIdentification("Acme", "Recorder", "4.1", uid), 0);
    ASSERT_EQ(writer.Open(stream.io, true), 0);
    // Odd piece sizes: the file does not care how the caller cuts its samples.
    ASSERT_EQ(WriteAll(writer, stream.io, SourcePCM(), 5001), static_cast<long long>(SourcePCM().size()));
    unsigned long long duration = 0;
    writer.GetTotalDuration(&duration);
    EXPECT_EQ(duration, 5u);
    ASSERT_EQ(writer.Close(), 0);

    ExpectContains(Probe(path), {"codec_name=pcm_s24le", "sample_rate=48000", "duration_ts=8008",
                                 "TAG:timecode=01:00:00:00", "TAG:company_name=Acme", "TAG:product_name=Recorder",
                                 "TAG:product_version=4.1", "TAG:material_package_name=Sound take 7",
                                 "TAG:material_package_umid=0x" + PlainHex(TestUMID(9))});
    // The DMS-1 clip group is listed in the preface.
    const Bytes file = vesk_test::ReadFileBytes(path);
    const Bytes scheme = FromHex("06 0E 2B 34 04 01 01 04 0D 01 04 01 01 02 02 01");
    // The search stops at 0x8000, so a chance match in the samples cannot count. std::search
    // returns the end of its range when nothing is found, hence the comparison with that same
    // iterator.
    EXPECT_NE(std::search(file.begin(), file.begin() + 0x8000, scheme.begin(), scheme.end()), file.begin() + 0x8000);
    const std::string pcm = Path("out.raw");
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -i " + ShellQuote(path) + " -f s24le " + ShellQuote(pcm)).exitCode, 0);
    EXPECT_EQ(vesk_test::ReadFileBytes(pcm), SourcePCM());

    Stream readStream;
    CReadMXFAudio reader;
    ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
    ASSERT_EQ(reader.Open(readStream.io, true), 0);
    unsigned long offset = 0;
    long long size = 0;
    EXPECT_EQ(reader.GetDataOffset(&offset), 0);
    EXPECT_EQ(reader.GetDataSize(&size), 0);
    EXPECT_EQ(offset, 0x8000u);
    // The reader must give the size of the samples alone, 24024 bytes, without the header area
    // before them or whatever follows them.
    EXPECT_EQ(size, static_cast<long long>(SourcePCM().size()));
    EXPECT_EQ(reader.GetBitsPerSample(), 24u);
    reader.Close();
}

// Both header modes give the same AVC-Intra file layout: 32768 + 512 + n x frame bytes and every
// frame decodable; the identification set by the caller is in the header either way.
TEST_F(OpAtomWriter, AVCIntraFileInBothHeaderModes) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const unsigned int frame = GetFrameDataSize(k720p50, 0xCE00);
    // In the source each of the two frames has its own header block in front; the writer is to
    // receive the frames without them.
    ASSERT_EQ(SourceAVCI().size(), 2u * (frame + kAVCIHeaderSize));
    Bytes pictures = Slice(SourceAVCI(), kAVCIHeaderSize, frame);
    // The second frame starts after header, frame and header, that is at frame + 2 *
    // kAVCIHeaderSize.
    const Bytes second = Slice(SourceAVCI(), frame + 2 * kAVCIHeaderSize, frame);
    pictures.insert(pictures.end(), second.begin(), second.end());
    // The reference is the full stream with both header blocks. The MXF file holds just one block
    // before the first frame, so equal hashes show that the second frame decodes without its own.
    vesk_test::WriteFileBytes(Path("source.264"), SourceAVCI());
    const auto source = FrameHashes("-i " + ShellQuote(Path("source.264")));
    ASSERT_EQ(source.size(), 2u);

    for (const bool rewrite : {true, false}) {
        SCOPED_TRACE(rewrite);
        Stream stream;
        const std::string path = Path(rewrite ? "rewrite.mxf" : "once.mxf");
        CCreateMXFVideo writer;
        ASSERT_EQ(writer.SetFilename(path.c_str()), 0);
        ApplyPictureSettings(writer, k720p50, 0xCE00, TestUMID(3));
        // 90000 / 25 = 3600 seconds, so the timecode counts 25 per second although the standard
        // has 50 pictures per second. Counted at 50, the same start would read 00:30:00:00.
        writer.SetStartTimecode(90000, false);
        const unsigned char uid[16] = {0x10};
        ASSERT_EQ(writer.SetIdentification("Acme", "Camera", "9", uid), 0);
        // Must come before Open: without a rewrite the header is written once, with this size in
        // it. The size is that of the caller's pictures; the header block the writer adds is not
        // part of it.
        writer.SetRenderingDataSize(pictures.size());
        ASSERT_EQ(writer.Open(stream.io, rewrite), 0);
        ASSERT_EQ(WriteAll(writer, stream.io, pictures, frame), static_cast<long long>(pictures.size()));
        long long total = 0;
        writer.GetTotalDataSize(&total);
        // Unlike the announced size, the total includes the header block that the writer put in
        // front of the frames.
        EXPECT_EQ(total, static_cast<long long>(pictures.size() + kAVCIHeaderSize));
        ASSERT_EQ(writer.Close(), 0);

        const Bytes file = vesk_test::ReadFileBytes(path);
        unsigned char block[kAVCIHeaderSize];
        ASSERT_TRUE(GetAVCIHeader(k720p50, 0xCE00, block));
        EXPECT_EQ(Slice(file, 0x8000, kAVCIHeaderSize), Bytes(block, block + kAVCIHeaderSize));
        EXPECT_EQ(Slice(file, 0x8000 + kAVCIHeaderSize, pictures.size()), pictures);
        // The footer follows the essence: 32768 + 512 + n x frame is where it starts.
        EXPECT_EQ(ToHex(file.data() + 0x8000 + kAVCIHeaderSize + pictures.size(), 13),
                  "06 0E 2B 34 02 05 01 01 0D 01 02 01 01");
        ExpectContains(Probe(path), {"codec_name=h264", "nb_read_frames=2", "TAG:timecode=01:00:00:00",
                                     "TAG:company_name=Acme", "TAG:product_name=Camera"});
        EXPECT_EQ(FrameHashes("-i " + ShellQuote(path)), source);
    }
}

// Keeps the tags in the order of completion, so a test can see both how many writes were reported
// and with which tag.
struct Recorder : IFileIOCallback {
    void CallbackForWriteComplete(unsigned long, int, int tag) override { tags.push_back(tag); }
    std::vector<int> tags;
};

TEST_F(OpAtomWriter, LifecycleCallbacksAndSetters) {
    // Lives for the whole test, so the messages of the inner blocks and of the unopened writer
    // below land in the same capture.
    LogCapture log;
    // Close right after Open leaves an empty file.
    {
        // Declared before the writer here and in the other blocks: locals are destroyed in reverse
        // order, so the stream outlives the writer that uses it.
        Stream stream;
        CCreateMXFAudio writer;
        writer.SetFilename(Path("empty.mxf").c_str());
        writer.SetVideoStandard(k525i);
        writer.SetClipType(0x102);
        ASSERT_EQ(writer.Open(stream.io, true), 0);
        EXPECT_EQ(writer.Close(), 0);
        // Open creates the file but writes no header yet. The header area goes out with the first
        // data, which is also why the full device further down fails at the write and not at Open.
        EXPECT_EQ(std::filesystem::file_size(Path("empty.mxf")), 0u);
    }
    // Only the caller's pieces reach the caller's callback.
    {
        Stream stream;
        CCreateMXFAudio writer;
        writer.SetFilename(Path("cb.mxf").c_str());
        writer.SetVideoStandard(k525i);
        writer.SetClipType(0x102);
        writer.SetBytesPerSample(3);
        ASSERT_EQ(writer.Open(stream.io, true), 0);
        // Destroyed before the writer, since it is declared after it, so the writer has to be
        // closed while the recorder still exists.
        Recorder recorder;
        ASSERT_EQ(writer.RegisterCallback(&recorder), 0);
        ASSERT_EQ(WriteAll(writer, stream.io, Bytes(3000, 7), 1000), 3000);
        // A read back needs a piece of exactly the trailing partial cluster.
        IStreamPieceAllocator* allocator = stream.io->GetLocalStreamPieceAllocator();
        // The 3000 bytes written so far all lie in the partial cluster, so the whole content is to
        // be read back.
        EXPECT_EQ(writer.GetReadBackSize(), 3000u);
        StreamPiece* partial = allocator->Allocate(3000);
        EXPECT_EQ(writer.ReadBack(partial), 3000);
        EXPECT_EQ(Bytes(partial->GetPointer(), partial->GetPointer() + 3000), Bytes(3000, 7));
        // The bytes read back no longer count as written: nothing is left to read back, and the
        // caller has to write the piece again, as the next step does.
        EXPECT_EQ(writer.GetReadBackSize(), 0u);
        EXPECT_EQ(writer.Write(partial), 3000);
        allocator->Deallocate(partial);
        EXPECT_EQ(writer.Close(), 0);
        // Three tags from the 1000-byte pieces and one from writing the partial piece again. The
        // read back and the writer's own header and footer add none. Checking after Close would
        // also catch a report from the writes Close makes.
        EXPECT_EQ(recorder.tags, (std::vector<int>{0, 0, 0, 0}));
        allocator->Release();
    }
    // A read back with the wrong size fails and closes the file.
    {
        Stream stream;
        CCreateMXFAudio writer;
        writer.SetFilename(Path("rb.mxf").c_str());
        writer.SetVideoStandard(k525i);
        writer.SetClipType(0x102);
        ASSERT_EQ(writer.Open(stream.io, true), 0);
        ASSERT_EQ(WriteAll(writer, stream.io, Bytes(100, 1), 100), 100);
        IStreamPieceAllocator* allocator = stream.io->GetLocalStreamPieceAllocator();
        StreamPiece* wrong = allocator->Allocate(99);
        EXPECT_EQ(writer.ReadBack(wrong), -1);
        allocator->Deallocate(wrong);
        allocator->Release();
        EXPECT_TRUE(log.HasMessage("ReadBack Error."));
        EXPECT_FALSE(writer.IsOpened());
    }
    CCreateMXFAudio writer;
    // From here on the writer is never opened. The setters refuse bad arguments with 0xFFF8FFFE,
    // while the calls that need an open file answer in their own ways: Write with -1, DataSync
    // with 0xFFF8FFFC and Close with 0.
    EXPECT_EQ(writer.SetFilename(nullptr), 0xFFF8FFFE);
    EXPECT_EQ(writer.SetFilename(std::string(256, 'a').c_str()), 0xFFF8FFFE);
    const unsigned char uid[16] = {};
    EXPECT_EQ(writer.SetIdentification(std::string(17, 'c'), "p", "1", uid), 0xFFF8FFFE);
    EXPECT_EQ(writer.SetIdentification("c", "p", "12345", uid), 0xFFF8FFFE);
    EXPECT_EQ(writer.SetIdentification("c", "p", "1", nullptr), 0xFFF8FFFE);
    // The log must name the closed file as the reason, so the null piece is not what this refusal
    // is about.
    EXPECT_EQ(writer.Write(nullptr), -1);
    EXPECT_TRUE(log.HasMessage("Not Open."));
    EXPECT_EQ(writer.DataSync(), 0xFFF8FFFC);
    EXPECT_EQ(writer.Close(), 0);
    CCreateMXFVideo video;
    video.SetCompType(0x4E00);
    // Under compression type 0x4E00, set just before, an offset of 2 is refused and 1 is accepted.
    EXPECT_EQ(video.SetUnusedOutOffset(2), 0xFFF8FFFE);
    EXPECT_EQ(video.SetUnusedOutOffset(1), 0);
}

// Parameters the tables do not cover are refused at Open, before anything is written.
TEST_F(OpAtomWriter, OpenRefusesWhatCannotBeWritten) {
    struct Case {
        const char* name;
        unsigned int standard, clipType, compression;
        // Length of the package name; the loop builds a name of that many letters.
        size_t packageName;
        long status;
        const char* message;
    };
    // Each row departs from an acceptable set of values (k525i, 0x102, 0x400, 4 letters) in one
    // field, so the status and message belong to that field. 0x111 holds 17 in its low byte, 0x11.
    const Case cases[] = {
        {"unknown standard", 0x01000001, 0x102, 0x400, 4, 0xFFF8FFFE, "Invalid video standard."},
        {"17 channels", k525i, 0x111, 0x400, 4, 0xFFF8FFFA, "Unsupported clip type."},
        {"long name", k525i, 0x102, 0x400, 256, 0xFFF8FFFE, "Invalid argument."},
        {"720 lines interlaced", k525i, 0x102, 0xCE00, 4, 0xFFF8FFFF, "CheckFormat Error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per case, so a message logged by an earlier row cannot satisfy this one.
        LogCapture log;
        Stream stream;
        const std::string path = Path("refused.mxf");
        CCreateMXFVideo writer;
        // The results of the setters are not looked at; what counts is that Open refuses the
        // combination.
        writer.SetFilename(path.c_str());
        writer.SetVideoStandard(c.standard);
        writer.SetClipType(c.clipType);
        writer.SetCompType(c.compression);
        writer.SetPackageName(std::string(c.packageName, 'n'));
        EXPECT_EQ(writer.Open(stream.io, true), c.status);
        EXPECT_FALSE(writer.IsOpened());
        EXPECT_TRUE(log.HasMessage(c.message));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // The sound writer shares the checks.
    Stream stream;
    CCreateMXFAudio audio;
    audio.SetFilename(Path("refused.mxf").c_str());
    audio.SetVideoStandard(k525i);
    audio.SetClipType(0x111);
    EXPECT_EQ(audio.Open(stream.io, true), 0xFFF8FFFA);
    // The clip type is still the refused 0x111, yet the status is the one for a bad argument: the
    // null stream is noticed first.
    EXPECT_EQ(audio.Open(nullptr, true), 0xFFF8FFFE);
}

TEST_F(OpAtomWriter, WriteFailuresAreReported) {
    // A full device: the header area cannot be written.
    {
        LogCapture log;
        Stream stream;
        CCreateMXFAudio writer;
        // On Linux this device opens normally and fails each write for lack of space, which puts
        // the error at the first write and not at Open.
        writer.SetFilename("/dev/full");
        writer.SetVideoStandard(k525i);
        writer.SetClipType(0x102);
        ASSERT_EQ(writer.Open(stream.io, true), 0);
        EXPECT_EQ(WriteAll(writer, stream.io, Bytes(64, 1), 64), -1);
        EXPECT_TRUE(log.HasMessage("Write Error."));
        EXPECT_FALSE(writer.IsOpened());
    }
    // No header rewrite: the announced size must be what was written.
    {
        LogCapture log;
        Stream stream;
        CCreateMXFAudio writer;
        const std::string path = Path("short.mxf");
        writer.SetFilename(path.c_str());
        writer.SetVideoStandard(k525i);
        writer.SetClipType(0x102);
        // Announces 1000 bytes and then writes 999. Since the header is not rewritten it keeps the
        // 1000, and Close has to report the mismatch.
        writer.SetRenderingDataSize(1000);
        ASSERT_EQ(writer.Open(stream.io, false), 0);
        ASSERT_EQ(WriteAll(writer, stream.io, Bytes(999, 1), 999), 999);
        EXPECT_EQ(writer.Close(), 0xFFF8FFFF);
        EXPECT_TRUE(log.HasMessage("Different DataSize."));
        // The failing Close still leaves the header area, the 999 bytes and something after them
        // in the file.
        EXPECT_GT(std::filesystem::file_size(path), 0x8000u + 999u);
    }
    // A folder cannot be opened as the file.
    {
        LogCapture log;
        Stream stream;
        CCreateMXFAudio writer;
        writer.SetFilename(dir_.c_str());
        writer.SetVideoStandard(k525i);
        writer.SetClipType(0x102);
        EXPECT_EQ(writer.Open(stream.io, true), 0xFFF8FFFB);
        EXPECT_TRUE(log.HasMessage("Open Error."));
    }
}

}  // namespace
