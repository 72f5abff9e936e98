// Salvage of interrupted OP-Atom recordings: files of the library's writers cut with truncate at
// several points, then closed again; ffprobe, ffmpeg's frame hashes and the library's readers
// check what was kept.
#include <gtest/gtest.h>

#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"
#include "vardo/read_mxf_audio.h"
#include "vardo/read_mxf_video.h"
#include "vardo/salvage_mxf.h"
#include "writer_sources.h"
#include "yorrin/timecode.h"

using namespace mxf_test;
using vesk_test::ShellQuote;

namespace {

// Essence starts at this offset, behind the header area. Cut lengths and footer positions below
// are absolute file positions, so they add it to the picture or sound bytes; an AVC-Intra file has
// another 512 bytes before its first picture.
constexpr long long kArea = 0x8000;
// These 13 bytes are what header, body and footer partition pack keys have in common; the byte
// telling the kinds apart comes next. A match therefore shows that a partition starts there, and
// its place behind the kept frames marks it as the footer.
const Bytes kPartitionKey = FromHex("06 0E 2B 34 02 05 01 01 0D 01 02 01 01");

// The static runs ffmpeg on the first call and keeps the bytes for later tests in the same
// process. Callers must have passed VESK_REQUIRE_TOOL("ffmpeg") before they call it.
const Bytes& SourceDVTimecode() {  // three DV25 525/60 frames from 01:02:03:04 on
    static const Bytes bytes =
        Encoded("salvage.dv",
                "ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 3 -pix_fmt yuv411p "
                "-c:v dvvideo -timecode 01:02:03:04 -f dv %D/salvage.dv");
    return bytes;
}

std::string ProbeFrames(const std::string& path) {
    const auto run = vesk_test::Run("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of "
                                    "default=nw=1:nk=1 " + ShellQuote(path));
    // EXPECT is used because gtest's ASSERT macros need a function returning void. After a failed
    // run the text is still returned, so the caller's comparison reports a second failure.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output.substr(0, run.output.find('\n'));
}

std::string ProbeTag(const std::string& path, const std::string& tag) {
    const auto run = vesk_test::Run("ffprobe -v error -show_entries format_tags=" + tag +
                                    " -of default=nw=1:nk=1 " + ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Keeps the first line of the output. A tag the file lacks gives an empty string here, not an
    // error, so it shows up as a mismatch in the caller.
    return run.output.substr(0, run.output.find('\n'));
}

// A salvager of the picture file at `path`.
::testing::AssertionResult SetPictureSalvage(CSalvageMXF& salvage, const std::string& path, unsigned int standard,
                                             unsigned int comp, const MXFUMIDTag& umid) {
    if (salvage.SetFilename(path.c_str()) != 0) return ::testing::AssertionFailure() << "name refused: " << path;
    // The salvager gets its standard, compression and UMID from the caller through the same helper
    // that sets up the writer. A test can so pass the values used for recording, or another UMID
    // to see which one ends up in the file.
    ApplyPictureSettings(salvage, standard, comp, umid);
    salvage.SetFileType(CReadMXFBase::kFileTypeVideo);
    return ::testing::AssertionSuccess();
}

class OpAtomSalvage : public ScratchTest {
protected:
    std::string WriteVideo(const std::string& name, unsigned int standard, unsigned int comp, const Bytes& pictures,
                           unsigned int frame) {
        Stream stream;
        CCreateMXFVideo writer;
        ApplyPictureSettings(writer, standard, comp, TestUMID(7));
        // 01:02:03:04 at 30 frames a second: (3600 + 120 + 3) * 30 + 4 = 111694. SourceDVTimecode
        // encodes the same start into the DV pictures, so the two must be changed together.
        writer.SetStartTimecode(111694, false);
        EXPECT_TRUE(WriteEssence(writer, stream.io, Path(name), pictures, frame));
        return Path(name);
    }

    // truncate -s sets an exact length and would pad a shorter file with zeros, so the length has
    // to lie below the size of the finished file. A failed ASSERT leaves this helper but not the
    // test that called it.
    static void Truncate(const std::string& path, long long length) {
        ASSERT_EQ(vesk_test::Run("truncate -s " + std::to_string(length) + " " + ShellQuote(path)).exitCode, 0);
    }
};

TEST_F(OpAtomSalvage, DVCutsKeepWholeFramesTimecodeAndUMID) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Bytes& source = SourceDVTimecode();
    ASSERT_EQ(source.size(), 3u * kDV25Frame);
    vesk_test::WriteFileBytes(Path("source.dv"), source);
    const auto sourceHashes = FrameHashes("-i " + ShellQuote(Path("source.dv")));
    ASSERT_EQ(sourceHashes.size(), 3u);
    struct Case {
        const char* where;
        long long length;
        unsigned int frames;  // 0: nothing to keep
    };
    // With 120000 bytes a frame, the first length leaves two and a half frames behind the header
    // area and the salvage rounds down to 2. The cut at a frame edge loses no picture, just what
    // the writer put behind the third one.
    const Case cases[] = {
        {"inside the third frame", kArea + 2 * kDV25Frame + kDV25Frame / 2, 2},
        {"at a frame edge", kArea + 3 * kDV25Frame, 3},
        {"one byte into the second frame", kArea + kDV25Frame + 1, 1},
        {"inside the first frame", kArea + 100, 0},
        {"inside the header partition", 20000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // The file is written anew for each case because both the cut and the salvage change it in
        // place.
        const std::string path = WriteVideo("dv.mxf", k525i, 0x400, source, kDV25Frame);
        Truncate(path, c.length);
        // With true the salvage counts frames up to the very end of the cut file. With false it
        // would first give up 4 MiB for video, more than the 360000 picture bytes here, and
        // nothing would be left.
        CSalvageMXF salvage(true);
        ASSERT_TRUE(SetPictureSalvage(salvage, path, k525i, 0x400, TestUMID(7)));
        salvage.SetPackageName("Salvaged");
        // The initial 99 makes the cases that expect 0 frames prove that GetDuration wrote its
        // result. This overload returns a status and stores the count through the pointer; the one
        // without an argument returns the count itself.
        unsigned long allowed = 99;
        ASSERT_EQ(salvage.GetDuration(&allowed), 0);
        EXPECT_EQ(allowed, c.frames);
        if (c.frames == 0) {
            // Where long has 64 bits, this cast gives a positive number. Callers have to compare
            // the result with 0 for success; a test for less than 0 would miss the error.
            EXPECT_EQ(salvage.Salvage(), static_cast<long>(0xFFF8FFF9));
            EXPECT_EQ(static_cast<long long>(vesk_test::ReadFileBytes(path).size()), c.length);  // untouched
            continue;
        }
        ASSERT_EQ(salvage.Salvage(), 0);
        EXPECT_EQ(salvage.GetDataSize(), static_cast<long long>(c.frames) * kDV25Frame);
        // The test makes no SetStartTimecode call on the salvager; the start it reports is
        // compared with the one given to the writer.
        CTimecode start;
        ASSERT_EQ(salvage.GetStartTimecode(&start), 0);
        EXPECT_EQ(start.GetTotalFrame(), 111694u);  // 01:02:03:04 at 30 frames a second
        EXPECT_TRUE(salvage.IsCompletedFile());

        // The footer follows the kept frames and ends the file.
        const Bytes file = vesk_test::ReadFileBytes(path);
        const size_t footer = kArea + c.frames * kDV25Frame;
        ASSERT_GT(file.size(), footer);
        EXPECT_EQ(Slice(file, footer, kPartitionKey.size()), kPartitionKey);
        // In the first case 60000 bytes of the broken third frame lay behind this point. The bound
        // shows that they are gone and not left behind the footer.
        EXPECT_LT(file.size() - footer, 4096u);
        EXPECT_EQ(Slice(file, kArea, c.frames * kDV25Frame), Slice(source, 0, c.frames * kDV25Frame));

        EXPECT_EQ(ProbeFrames(path), std::to_string(c.frames));
        EXPECT_EQ(ProbeTag(path, "timecode"), "01:02:03:04");
        EXPECT_EQ(ProbeTag(path, "material_package_umid"), "0x" + PlainHex(TestUMID(7)));
        EXPECT_EQ(FrameHashes("-i " + ShellQuote(path)),
                  std::vector<std::string>(sourceHashes.begin(), sourceHashes.begin() + c.frames));

        Stream stream;
        CReadMXFVideo reader;
        ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
        ASSERT_EQ(reader.Open(stream.io, true), 0);
        EXPECT_EQ(reader.GetDuration(), c.frames);
    }
}

// The second file of a spanned clip: the salvage keeps the shot's material UMID, the filler for
// the frames of the earlier files and the spanned operational pattern.
TEST_F(OpAtomSalvage, SpannedFileKeepsShotUMIDAndFiller) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Bytes& source = SourceDVTimecode();
    const std::string path = Path("span.mxf");
    Stream write;
    CCreateMXFVideo writer;
    ApplyPictureSettings(writer, k525i, 0x400, TestUMID(7));
    writer.SetShotUMID(TestUMID(9));
    writer.SetPrevDuration(5);
    ASSERT_TRUE(WriteEssence(writer, write.io, path, source, kDV25Frame));
    // Two frames and 999 bytes of the third remain, so two frames are kept.
    Truncate(path, kArea + 2 * kDV25Frame + 999);
    CSalvageMXF salvage(true);
    ASSERT_TRUE(SetPictureSalvage(salvage, path, k525i, 0x400, TestUMID(7)));
    // The shot UMID and the previous duration repeat what the writer was given. The shot UMID 9
    // then becomes the material package's UMID, while UMID 7 stays the base for the picture's file
    // package, checked at the end.
    salvage.SetShotUMID(TestUMID(9));
    salvage.SetPrevDuration(5);
    ASSERT_EQ(salvage.Salvage(), 0);

    vesk_test::WriteFileBytes(Path("source.dv"), source);
    const auto sourceHashes = FrameHashes("-i " + ShellQuote(Path("source.dv")));
    ASSERT_EQ(sourceHashes.size(), 3u);
    EXPECT_EQ(ProbeFrames(path), "2");
    EXPECT_EQ(FrameHashes("-i " + ShellQuote(path)), std::vector<std::string>(sourceHashes.begin(), sourceHashes.begin() + 2));
    EXPECT_EQ(ProbeTag(path, "material_package_umid"), "0x" + PlainHex(TestUMID(9)));
    EXPECT_EQ(ProbeTag(path, "operational_pattern_ul"), "060e2b34.04010102.0d010201.10030000");
    const Bytes file = vesk_test::ReadFileBytes(path);
    long long at = 0;
    unsigned long long size = 0;
    // Searches the header area for the filler set and its local tag 0x0202, the duration. On
    // success, at is the offset of the value in the buffer and size its length; the 8 bytes are
    // read as a big-endian number and must be the 5 frames of the earlier files.
    ASSERT_TRUE(GetKeyParam(file.data(), static_cast<unsigned int>(kArea), KEY_FILLER_COMPONENT, 0x0202, &at, &size));
    ASSERT_EQ(size, 8u);
    EXPECT_EQ(BigEndian(file.data() + at, 8), 5u);
    // The picture's file package UMID still derives from the file's own UMID.
    MXFUMIDTag picture = TestUMID(7);
    picture.data[10] = 0x06;
    picture.data[23] = 0x58;
    const auto probe = vesk_test::Run("ffprobe -v error -select_streams v:0 -show_entries stream_tags=file_package_umid "
                                      "-of default=nw=1:nk=1 " + ShellQuote(path));
    EXPECT_EQ(probe.output.substr(0, probe.output.find('\n')), "0x" + PlainHex(picture));
}

TEST_F(OpAtomSalvage, TailCutDropsTheUnreliableEnd) {
    VESK_REQUIRE_TOOL("ffmpeg");
    // Enough frames that the 4 MiB cut leaves three and a half.
    const unsigned int total = 4194304 / kDV25Frame + 5;
    const Bytes source = Encoded("long.dv", "ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 "
                                            "-frames:v " + std::to_string(total) +
                                            " -pix_fmt yuv411p -c:v dvvideo -f dv %D/long.dv");
    ASSERT_EQ(source.size(), static_cast<size_t>(total) * kDV25Frame);
    const std::string path = WriteVideo("long.mxf", k525i, 0x400, source, kDV25Frame);
    Truncate(path, kArea + 4194304 + 3 * kDV25Frame + kDV25Frame / 2);
    CSalvageMXF salvage(false);
    ASSERT_TRUE(SetPictureSalvage(salvage, path, k525i, 0x400, TestUMID(7)));
    // Dropping the last 4 MiB leaves 420000 bytes, three and a half frames, of which three are
    // whole. The dropped range held intact pictures too: false trades them for a reliable end.
    EXPECT_EQ(salvage.GetDuration(), 3u);
    ASSERT_EQ(salvage.Salvage(), 0);
    EXPECT_EQ(ProbeFrames(path), "3");
    EXPECT_LT(vesk_test::ReadFileBytes(path).size(), static_cast<size_t>(kArea + 3 * kDV25Frame + 4096));
}

TEST_F(OpAtomSalvage, AVCIntraKeepsTheParameterArea) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const unsigned int frame = GetFrameDataSize(k720p50, 0xCE00);
    Bytes pictures = Slice(SourceAVCI(), 512, frame);
    // The source has 512 bytes ahead of each picture, so the second one starts at 512 + frame +
    // 512. The writer gets the pictures alone, and the file carries one such area in front of
    // both.
    const Bytes second = Slice(SourceAVCI(), frame + 1024, frame);
    pictures.insert(pictures.end(), second.begin(), second.end());
    const std::string path = WriteVideo("avci.mxf", k720p50, 0xCE00, pictures, frame);
    // The reference hashes must be taken before the cut below, while the file still has both
    // pictures.
    const auto hashes = FrameHashes("-i " + ShellQuote(path));
    ASSERT_EQ(hashes.size(), 2u);
    // 720/50p stores two frames per unit: a cut inside the second frame keeps none ...
    Truncate(path, kArea + 512 + frame + frame / 2);
    CSalvageMXF salvage(true);
    // UMID 8 differs from the 7 that WriteVideo records. The material package check further down
    // thus shows that the salvager's setting replaces the recorded UMID.
    ASSERT_TRUE(SetPictureSalvage(salvage, path, k720p50, 0xCE00, TestUMID(8)));
    EXPECT_EQ(salvage.GetDuration(), 0u);
    EXPECT_EQ(salvage.Salvage(), static_cast<long>(0xFFF8FFF9));
    // ... and a cut just behind it keeps both.
    const std::string whole = WriteVideo("avci2.mxf", k720p50, 0xCE00, pictures, frame);
    Truncate(whole, kArea + 512 + 2LL * frame + 300);
    // The same salvager is pointed at another file; its standard, compression, UMID and file type
    // stay in force from the first one.
    ASSERT_EQ(salvage.SetFilename(whole.c_str()), 0);
    EXPECT_EQ(salvage.GetDuration(), 2u);
    ASSERT_EQ(salvage.Salvage(), 0);
    // The parameter area counts as data, while the 300 bytes behind the second picture do not; the
    // footer takes their place.
    EXPECT_EQ(salvage.GetDataSize(), 512 + 2LL * frame);
    EXPECT_EQ(FrameHashes("-i " + ShellQuote(whole)), hashes);
    EXPECT_EQ(ProbeTag(whole, "material_package_umid"), "0x" + PlainHex(TestUMID(8)));
    const Bytes file = vesk_test::ReadFileBytes(whole);
    EXPECT_EQ(Slice(file, kArea + 512 + 2 * frame, kPartitionKey.size()), kPartitionKey);
}

TEST_F(OpAtomSalvage, SoundCutInsideAudioKeepsWholeFrames) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    const std::string path = Path("a1.mxf");
    Stream write;
    CCreateMXFAudio writer;
    ApplySoundSettings(writer, TestUMID(2));
    // 108000 is one hour at 30 frames a second, 01:00:00:00.
    writer.SetStartTimecode(108000, false);
    ASSERT_TRUE(WriteEssence(writer, write.io, path, SourcePCM(), 4004));
    Truncate(path, kArea + 3 * 5000 + 1);  // 5000 samples and a third of one
    CSalvageMXF salvage(true);
    ASSERT_EQ(salvage.SetFilename(path.c_str()), 0);
    ApplySoundSettings(salvage, TestUMID(2));
    salvage.SetFileType(CReadMXFBase::kFileTypeAudio);
    // A 525/60 frame lasts 48000 * 1001 / 30000 = 1601.6 samples, so 5000 samples cover 3.12
    // frames and three are kept. Sound is cut back to a frame edge, not just to a whole sample:
    // nearly 200 complete samples are dropped as well.
    const unsigned int frames = AudioSampleToDuration(k525i, 5000, 48000);
    EXPECT_EQ(salvage.GetDuration(), frames);
    ASSERT_EQ(salvage.Salvage(), 0);
    const long long samples = DurationToAudioSample(k525i, frames, 48000);
    EXPECT_EQ(salvage.GetDataSize(), samples * 3);
    const std::string pcm = Path("out.raw");
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -i " + ShellQuote(path) + " -f s24le " + ShellQuote(pcm)).exitCode, 0);
    // The decoded sound must equal the start of the source byte for byte, at 3 bytes a sample,
    // which also shows that no partial sample shifted the data.
    EXPECT_EQ(vesk_test::ReadFileBytes(pcm), Slice(SourcePCM(), 0, static_cast<size_t>(samples) * 3));
    Stream stream;
    CReadMXFAudio reader;
    ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
    ASSERT_EQ(reader.Open(stream.io, true), 0);
    long long size = 0;
    EXPECT_EQ(reader.GetDataSize(&size), 0);
    EXPECT_EQ(size, samples * 3);
}

TEST_F(OpAtomSalvage, SettersCutSizesAndRefusals) {
    // The cut for sound depends on the clip type, 256 KiB or 128 KiB here, and the video cut is
    // the 4 MiB used in TailCutDropsTheUnreliableEnd. File type 0x20000 gets 0.
    EXPECT_EQ(CSalvageMXF::GetCutSize(CReadMXFBase::kFileTypeAudio, 0x10002), 262144u);
    EXPECT_EQ(CSalvageMXF::GetCutSize(CReadMXFBase::kFileTypeAudio, 0x10102), 262144u);
    EXPECT_EQ(CSalvageMXF::GetCutSize(CReadMXFBase::kFileTypeAudio, 0x10100), 131072u);
    EXPECT_EQ(CSalvageMXF::GetCutSize(CReadMXFBase::kFileTypeVideo, 0x102), 4194304u);
    EXPECT_EQ(CSalvageMXF::GetCutSize(0x20000, 0x102), 0u);
    CSalvageMXF salvage(false);
    unsigned long frames = 0;
    // No file is named yet, and still the null pointer is what gets reported, so the argument is
    // checked before the name. With a valid pointer the missing name gives its own code,
    // 0xFFF8FFFC.
    EXPECT_EQ(salvage.GetDuration(nullptr), static_cast<long>(0xFFF8FFFE));
    EXPECT_EQ(salvage.GetDuration(&frames), static_cast<long>(0xFFF8FFFC));
    EXPECT_EQ(salvage.GetStartTimecode(nullptr), static_cast<long>(0xFFF8FFFE));
    EXPECT_EQ(salvage.GetStartUMID(nullptr), static_cast<long>(0xFFF8FFFE));
    unsigned long offset = 0;
    // The data offset is a fixed value equal to kArea and can be asked for before a file is named.
    EXPECT_EQ(salvage.GetDataOffset(&offset), 0);
    EXPECT_EQ(offset, 0x8000u);
    // A file shorter than the header area and the cut: nothing to keep, nothing changed.
    const std::string path = Path("short.mxf");
    vesk_test::WriteFileBytes(path, Bytes(kArea + 1000, 0x11));
    ASSERT_EQ(salvage.SetFilename(path.c_str()), 0);
    salvage.SetVideoStandard(k525i);
    salvage.SetClipType(0x102);
    salvage.SetFileType(CReadMXFBase::kFileTypeAudio);
    salvage.SetBytesPerSample(4);  // becomes 2
    salvage.SetSamplesPerSec(44100);  // becomes 48000
    EXPECT_EQ(salvage.Salvage(), static_cast<long>(0xFFF8FFF9));
    EXPECT_EQ(vesk_test::ReadFileBytes(path), Bytes(kArea + 1000, 0x11));
    // The failed run must not make the file count as completed.
    EXPECT_FALSE(salvage.IsCompletedFile());
}

}  // namespace
