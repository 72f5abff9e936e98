// The OP-Atom picture reader on files of the library's writer: format values, frames equal to
// the source (also through ffmpeg's frame hashes), per-frame DV timecode equal to ffprobe's,
// and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>

#include "vardo/create_mxf.h"
#include "vardo/mxf_utility.h"
#include "vardo/read_mxf_video.h"
#include "writer_sources.h"
#include "yorrin/timecode.h"

using namespace mxf_test;
using vesk_test::ShellQuote;

namespace {

const Bytes& SourceDVWithTimecode() {  // three DV25 525/60 frames from 01:02:03:04 on
    // The encode runs on the first call and its bytes stay for the rest of the process. All
    // callers share them, so a test that alters a frame works on its own copy.
    static const Bytes bytes =
        Encoded("timecode.dv",
                "ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 3 -pix_fmt yuv411p "
                "-c:v dvvideo -timecode 01:02:03:04 -f dv %D/timecode.dv");
    return bytes;
}

// The fields are joined with colons whatever flags the timecode carries. That matches ffprobe's
// text for non-drop timecode, which also puts a colon before the frames. Four two-digit fields
// give 11 characters, the length cut from ffprobe's output below.
std::string TimecodeText(const CTimecode& tc) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", tc.GetHours(), tc.GetMinutes(), tc.GetSeconds(),
                  tc.GetFrames());
    return text;
}

class VideoReader : public ScratchTest {
protected:
    // An OP-Atom picture file of `pictures` written by the library's writer.
    std::string Write(const std::string& name, unsigned int standard, unsigned int compType, const Bytes& pictures,
                      unsigned int frame) {
        Stream stream;
        CCreateMXFVideo writer;
        ApplyPictureSettings(writer, standard, compType, TestUMID(5));
        // At 30 frames a second, 108000 frames are 01:00:00:00, unlike the 01:02:03:04 coded
        // inside the DV frames. A reader that answered with this start value in place of a frame's
        // own timecode would therefore fail the comparisons.
        writer.SetStartTimecode(108000, false);
        // ASSERT_TRUE returns without a value and does not compile in a function that returns a
        // string. A failed write is therefore recorded here and the path still goes back; the
        // caller's own ASSERT on Open then ends the test.
        EXPECT_TRUE(WriteEssence(writer, stream.io, Path(name), pictures, frame));
        return Path(name);
    }
};

TEST_F(VideoReader, DVFramesAndTimecodeMatchTheSource) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Bytes& source = SourceDVWithTimecode();
    // The slices and copies below take three whole frames out of this buffer, so an encode of
    // another length has to stop the test here.
    ASSERT_EQ(source.size(), 3u * kDV25Frame);
    const std::string path = Write("dv.mxf", k525i, 0x400, source, kDV25Frame);

    Stream stream;
    CReadMXFVideo reader;
    ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
    ASSERT_EQ(reader.Open(stream.io, true), 0);
    unsigned long value = 0;
    EXPECT_EQ(reader.GetVideoStandard(&value), 0);
    EXPECT_EQ(value, k525i);
    EXPECT_EQ(reader.GetDVType(&value), 0);
    EXPECT_EQ(value, 0x400u);
    EXPECT_EQ(reader.GetFrameDataSize(&value), 0);
    EXPECT_EQ(value, kDV25Frame);
    EXPECT_EQ(reader.GetTotalFrame(&value), 0);
    EXPECT_EQ(value, 3u);
    // With 525-line DV25 one DIF unit is one frame, so this size equals the frame size. The
    // 720-line test below gets twice the frame size from the same call.
    EXPECT_EQ(reader.GetDIFDataSize(&value), 0);
    EXPECT_EQ(value, kDV25Frame);
    EXPECT_EQ(reader.GetAVCIHeaderSize(&value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(reader.IsAVCI());
    EXPECT_FALSE(reader.IsConsumerDV());
    EXPECT_EQ(reader.SetEndPosition(10), 0);  // above the duration: the duration stays the end

    // Frames, read out of order, equal the source; written back to back they hash as the source.
    Bytes frames(source.size());
    for (unsigned int n : {2u, 0u, 1u}) {
        // The reader hands out a buffer that the caller gives back through ReleaseFrameData, so
        // the bytes are copied out before the release. The frame number sets the target offset:
        // frame 2, read first, lands at 2 * kDV25Frame.
        unsigned char* data = nullptr;
        ASSERT_EQ(reader.GetFrameData(n, &data), 0);
        std::memcpy(frames.data() + n * kDV25Frame, data, kDV25Frame);
        EXPECT_EQ(reader.ReleaseFrameData(data), 0);
    }
    EXPECT_EQ(frames, source);
    vesk_test::WriteFileBytes(Path("source.dv"), source);
    vesk_test::WriteFileBytes(Path("read.dv"), frames);
    // FrameHashes runs on both files, so the reader's frames must also decode as DV in ffmpeg and
    // give the same hashes as the source.
    EXPECT_EQ(FrameHashes("-i " + ShellQuote(Path("read.dv"))), FrameHashes("-i " + ShellQuote(Path("source.dv"))));

    // The DIF buffer is always 576,000 bytes; the frame fills its start.
    unsigned char* dif = nullptr;
    // Frame 1 is asked for because a reader that ignored the number would return frame 0, and the
    // slice taken from the second frame would then differ.
    ASSERT_EQ(reader.GetDIFData(1, &dif), 0);
    EXPECT_EQ(Bytes(dif, dif + kDV25Frame), Slice(source, kDV25Frame, kDV25Frame));
    // The buffer has room for a pair of 720-line frames, 2 * 288,000 = 576,000 bytes. A DV25 frame
    // leaves a tail behind it, and the last byte must read as 0, not as leftover memory.
    EXPECT_EQ(dif[CReadMXFVideo::kDIFBufferSize - 1], 0);
    reader.ReleaseDIFData(dif);

    // Per frame, both timecode paths agree with ffprobe's reading of that frame alone.
    for (unsigned int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // ffprobe reports one timecode for a whole file, taken from its start. Each frame is
        // therefore put in a file of its own to get a reading for that frame.
        const std::string one = Path("frame" + std::to_string(n) + ".dv");
        vesk_test::WriteFileBytes(one, Slice(source, n * kDV25Frame, kDV25Frame));
        const auto probe = vesk_test::Run("ffprobe -v error -show_entries format_tags=timecode -of "
                                          "default=nw=1:nk=1 " + ShellQuote(one));
        ASSERT_EQ(probe.exitCode, 0);
        // The output ends in a newline; the first 11 characters are hh:mm:ss:ff.
        const std::string expected = probe.output.substr(0, 11);
        CTimecode subcode;
        CTimecode parsed;
        // GetTimecode and GetDIFTimecode reach the value in different ways, so each is compared
        // with ffprobe's text and not just with the other. An error they shared would still be
        // seen.
        ASSERT_EQ(reader.GetTimecode(n, &subcode), 0);
        ASSERT_EQ(reader.GetDIFTimecode(n, &parsed), 0);
        EXPECT_EQ(TimecodeText(subcode), expected);
        EXPECT_EQ(TimecodeText(parsed), expected);
    }
    CTimecode start;
    CTimecode end;
    ASSERT_EQ(reader.GetStartTimecode(&start), 0);
    ASSERT_EQ(reader.GetEndTimecode(&end), 0);
    EXPECT_EQ(TimecodeText(start), "01:02:03:04");
    // The end timecode is that of the last frame, not of the position after it: with three frames
    // from :04 on, 4 + 3 - 1 = 6. The earlier SetEndPosition(10) has not moved it.
    EXPECT_EQ(TimecodeText(end), "01:02:03:06");
    // The end position is exclusive. With an end of 2 the last frame is frame 1, so the end
    // timecode becomes 4 + 1 = :05, although the file still holds three frames.
    ASSERT_EQ(reader.SetEndPosition(2), 0);
    ASSERT_EQ(reader.GetEndTimecode(&end), 0);
    EXPECT_EQ(TimecodeText(end), "01:02:03:05");

    // Queries for the other kind of file.
    EXPECT_EQ(reader.GetAVCITimecode(0, &start), static_cast<long>(0xFFF8FFFF));
    CUsersBit bits;
    EXPECT_EQ(reader.GetAVCIUsersBit(0, &bits, SEI_DATA_SUBCODE), static_cast<long>(0xFFF8FFFF));
    // A null output pointer does not give one code everywhere: GetFrameData and GetDIFTimecode
    // answer 0xFFF8FFFF, GetTimecode 0xFFF8FFFE. Callers that branch on the code depend on this
    // difference.
    EXPECT_EQ(reader.GetFrameData(0, nullptr), static_cast<long>(0xFFF8FFFF));
    EXPECT_EQ(reader.GetDIFTimecode(0, nullptr), static_cast<long>(0xFFF8FFFF));
    EXPECT_EQ(reader.GetTimecode(0, nullptr), static_cast<long>(0xFFF8FFFE));
    EXPECT_EQ(reader.Close(), 0);
    // Closed: the frame layout is forgotten, a seek is refused.
    EXPECT_EQ(reader.GetFrameDataSize(), 0u);
    EXPECT_EQ(reader.Seek(0), static_cast<long>(0xFFF8FFFC));
}

// DVCPRO HD 720/50p: a DIF unit holds two frames. Frames read one by one; the DIF data of either
// frame of a pair is the pair; each frame's timecode (fast path and DIF parser, which takes the
// second frame's packs for an odd frame) is ffprobe's reading of that frame alone. The kit
// counts 50p timecode at 25 frames a second, ffprobe at 50.
TEST_F(VideoReader, DVCPROHD720TwoFramesPerDIF) {
    VESK_REQUIRE_TOOL("ffmpeg");
    constexpr unsigned int kHDFrame = 288000;
    // The thread count is given: ffmpeg's DV coder on one thread marks a 720-line pair's second
    // picture otherwise, and ffprobe then finds no DV header in it.
    Bytes source = Encoded("hd720.dv", "ffmpeg -v error -f lavfi -i testsrc=size=960x720:rate=50 -frames:v 4 "
                                       "-pix_fmt yuv422p -c:v dvvideo -threads 2 -timecode 01:02:03:04 -f dv %D/hd720.dv");
    ASSERT_EQ(source.size(), 4u * kHDFrame);
    // ffmpeg gives both frames of a pair one timecode: frame 1 gets 01:02:03:07 (25 a second) in
    // every subcode pack, so the two halves of the first DIF unit differ.
    unsigned int patched = 0;
    // DV data is a run of 80-byte blocks, and the loop walks those of frame 1, the second half of
    // the first DIF unit. The top three bits of a block's first byte give its section type; the
    // value 1 marks subcode.
    for (size_t block = kHDFrame; block < 2 * kHDFrame; block += 80) {
        if ((source[block] >> 5) != 1) continue;  // subcode blocks only
        // A subcode block opens with a 3-byte block id, then come groups of 8 bytes: 3 bytes of id
        // and a 5-byte pack. Packs thus start at bytes 6, 14, 22 and so on, and the condition
        // stops at 70, the last start whose five bytes end inside the block.
        for (size_t pack = block + 3 + 3; pack + 5 <= block + 80; pack += 8) {
            // 0x13 is the id of a timecode pack. Its next byte holds the frames as binary-coded
            // digits, so 0x07 reads as :07; writing the whole byte also clears the bits above the
            // digits.
            if (source[pack] != 0x13) continue;
            source[pack + 1] = 0x07;
            ++patched;
        }
    }
    // With nothing patched both halves of the pair would hold the same timecode, and the test
    // could not tell whether the parser picks the right half for an odd frame.
    ASSERT_GT(patched, 0u);
    const std::string path = Write("hd720.mxf", k720p50, 0x4E00, source, kHDFrame);
    Stream stream;
    CReadMXFVideo reader;
    ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
    ASSERT_EQ(reader.Open(stream.io, true), 0);
    EXPECT_EQ(reader.GetCompType(), 0x4E00u);
    EXPECT_EQ(reader.GetFrameDataSize(), kHDFrame);
    EXPECT_EQ(reader.GetDuration(), 4u);
    unsigned long size = 0;
    ASSERT_EQ(reader.GetDIFDataSize(&size), 0);
    EXPECT_EQ(size, 2u * kHDFrame);
    // The two frames of a pair share ffmpeg's timecode, so frames 2 and 3 both read :03. Frames 0
    // and 1 read :02 and :07 because of the patch above.
    const char* const kit[] = {"01:02:03:02", "01:02:03:07", "01:02:03:03", "01:02:03:03"};
    for (unsigned int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        unsigned char* data = nullptr;
        ASSERT_EQ(reader.GetFrameData(n, &data), 0);
        EXPECT_EQ(Bytes(data, data + kHDFrame), Slice(source, n * kHDFrame, kHDFrame));
        reader.ReleaseFrameData(data);
        ASSERT_EQ(reader.GetDIFData(n, &data), 0);
        // Integer division rounds the frame number down to the first of its pair: for n = 3, 3 / 2
        // * 2 = 2, so the unit starts at 2 * 288,000 = 576,000. Frames 2 and 3 thus give the same
        // bytes.
        EXPECT_EQ(Bytes(data, data + 2 * kHDFrame), Slice(source, n / 2 * 2 * kHDFrame, 2 * kHDFrame));
        reader.ReleaseDIFData(data);

        const std::string one = Path("hd" + std::to_string(n) + ".dv");
        vesk_test::WriteFileBytes(one, Slice(source, n * kHDFrame, kHDFrame));
        const auto probe = vesk_test::Run("ffprobe -v error -show_entries format_tags=timecode -of "
                                          "default=nw=1:nk=1 " + ShellQuote(one));
        ASSERT_EQ(probe.exitCode, 0);
        // substr throws when its start lies past the end, and stoi throws on text without digits.
        // Short ffprobe output has to end the test here, before the last two digits are cut out.
        ASSERT_GE(probe.output.size(), 11u);
        char expected[16];
        // The first nine characters, up to the last colon, are kept and the frame digits are
        // halved. The division drops the remainder, so 04 and 05 at 50 a second both become 02.
        std::snprintf(expected, sizeof expected, "%s%02d", probe.output.substr(0, 9).c_str(),
                      std::stoi(probe.output.substr(9, 2)) / 2);
        EXPECT_STREQ(expected, kit[n]);
        CTimecode fast;
        CTimecode parsed;
        ASSERT_EQ(reader.GetTimecode(n, &fast), 0);
        ASSERT_EQ(reader.GetDIFTimecode(n, &parsed), 0);
        EXPECT_EQ(TimecodeText(fast), expected);
        EXPECT_EQ(TimecodeText(parsed), expected);
    }
}

TEST_F(VideoReader, SubcodeWindowStartingWithFFHasNoTimecode) {
    VESK_REQUIRE_TOOL("ffmpeg");
    Bytes source = SourceDVWithTimecode();
    // Byte 110 is 80 + 6 + 3 * 8: the start of the fourth pack in the frame's second block. The
    // source was copied above, so the shared bytes keep their timecode for other tests.
    source[kDV25Frame + 110] = 0xFF;
    const std::string path = Write("blank.mxf", k525i, 0x400, source, kDV25Frame);
    Stream stream;
    CReadMXFVideo reader;
    ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
    ASSERT_EQ(reader.Open(stream.io, true), 0);
    CTimecode tc;
    EXPECT_EQ(reader.GetTimecode(0, &tc), 0);
    // The damaged frame reports that it has no timecode and the reader goes on: frame 2 still
    // reads 4 + 2 = :06, so the failure belongs to the one frame and not to the file.
    EXPECT_EQ(reader.GetTimecode(1, &tc), static_cast<long>(0xFFF8FFF9));
    EXPECT_EQ(reader.GetTimecode(2, &tc), 0);
    EXPECT_EQ(TimecodeText(tc), "01:02:03:06");
}

TEST_F(VideoReader, AVCIntraFramesFollowTheParameterArea) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const unsigned int frame = GetFrameDataSize(k720p50, 0xCE00);
    ASSERT_EQ(frame, 284160u);
    // In the source 512 bytes come before each picture. The first picture starts at 512 and the
    // second at 284,160 + 2 * 512 = 285,184. The pictures are joined without those bytes, and the
    // reader must return them that way.
    Bytes pictures = Slice(SourceAVCI(), CReadMXFVideo::kAVCIHeaderSize, frame);
    const Bytes second = Slice(SourceAVCI(), frame + 2 * CReadMXFVideo::kAVCIHeaderSize, frame);
    pictures.insert(pictures.end(), second.begin(), second.end());
    const std::string path = Write("avci.mxf", k720p50, 0xCE00, pictures, frame);

    Stream stream;
    CReadMXFVideo reader;
    ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
    ASSERT_EQ(reader.Open(stream.io, true), 0);
    EXPECT_TRUE(reader.IsAVCI());
    EXPECT_EQ(reader.GetVideoStandard(), k720p50);  // from the descriptor's SampleRate
    EXPECT_EQ(reader.GetCompType(), 0xCE00u);
    EXPECT_EQ(reader.GetFrameDataSize(), frame);
    EXPECT_EQ(reader.GetDuration(), 2u);
    unsigned long value = 0;
    EXPECT_EQ(reader.GetAVCIHeaderSize(&value), 0);
    EXPECT_EQ(value, 512u);
    for (unsigned int n = 0; n < 2; ++n) {
        unsigned char* data = nullptr;
        ASSERT_EQ(reader.GetFrameData(n, &data), 0);
        EXPECT_EQ(Bytes(data, data + frame), Slice(pictures, n * frame, frame)) << n;
        reader.ReleaseFrameData(data);
        unsigned char* sei = nullptr;
        ASSERT_EQ(reader.GetSEIData(n, &sei), 0);
        EXPECT_EQ(Bytes(sei, sei + 512), Slice(pictures, n * frame, 512)) << n;
        reader.ReleaseSEIData(sei);
    }
    unsigned char clf[64] = {};
    // These pictures got no user data of the kit, so the query fits the file but finds nothing.
    // The DIF calls below get 0xFFF8FFFF instead, because an AVC-Intra file has no DIF data at
    // all.
    EXPECT_EQ(reader.GetEndCLF(clf), static_cast<long>(0xFFF8FFF9));
    unsigned char* dif = nullptr;
    EXPECT_EQ(reader.GetDIFData(0, &dif), static_cast<long>(0xFFF8FFFF));
    EXPECT_EQ(reader.GetDIFDataSize(&value), static_cast<long>(0xFFF8FFFF));
    CTimecode tc;
    EXPECT_EQ(reader.GetDIFTimecode(0, &tc), static_cast<long>(0xFFF8FFFF));
    unsigned char umid[64] = {};
    EXPECT_EQ(reader.GetDIFUMID(0, umid), static_cast<long>(0xFFF8FFFF));
}

// The kit's user data at the start of each AVC-Intra frame (units of 8 bytes from byte 34: id,
// then data in bytes 2, 3, 5, 6): per-frame timecode, both kinds of user bits and the UMID.
TEST_F(VideoReader, AVCIntraUserDataPerFrame) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const unsigned int frame = GetFrameDataSize(k720p50, 0xCE00);
    Bytes pictures = Slice(SourceAVCI(), CReadMXFVideo::kAVCIHeaderSize, frame);
    const Bytes second = Slice(SourceAVCI(), frame + 2 * CReadMXFVideo::kAVCIHeaderSize, frame);
    pictures.insert(pictures.end(), second.begin(), second.end());
    // Byte values rise with the position and shift by 3 per frame: frame 0 starts at 0x40, frame 1
    // at 0x43. Bytes in the wrong order, or taken from the other frame, therefore do not compare
    // equal.
    auto umidOf = [](unsigned int n) {
        Bytes umid(64);
        for (unsigned int i = 0; i < 64; ++i) umid[i] = static_cast<uint8_t>(0x40 + i + 3 * n);
        return umid;
    };
    for (unsigned int n = 0; n < 2; ++n) {
        uint8_t* units = pictures.data() + n * frame + 34;
        // The 25 units, 200 bytes, are blanked before any is filled, so that no encoder bytes are
        // taken for a unit. A unit left at 0xFF counts as absent, which the second kind of user
        // bits in frame 1 relies on.
        std::fill(units, units + 8 * 25, 0xFF);
        // The four data bytes run from frames up to hours in binary-coded digits, so 0x10, 0x34,
        // 0x12, 0x01 read as 01:12:34:10.
        PutUserDataUnit(units, 0, 0x13, {static_cast<uint8_t>(0x10 + n), 0x34, 0x12, 0x01});  // 01:12:34:1n
        PutUserDataUnit(units, 1, 0x14, {0xA0, 0xB1, 0xC2, static_cast<uint8_t>(n)});
        if (n == 0) PutUserDataUnit(units, 4, 0x64, {0x11, 0x22, 0x33, 0x44});  // frame 1 has no second kind
        PutUMIDUnits(units, umidOf(n));
    }
    const std::string path = Write("avci-ud.mxf", k720p50, 0xCE00, pictures, frame);
    Stream stream;
    CReadMXFVideo reader;
    ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
    ASSERT_EQ(reader.Open(stream.io, true), 0);
    for (unsigned int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        CTimecode tc;
        ASSERT_EQ(reader.GetTimecode(n, &tc), 0);
        EXPECT_EQ(TimecodeText(tc), n == 0 ? "01:12:34:10" : "01:12:34:11");
        CUsersBit bits;
        ASSERT_EQ(reader.GetAVCIUsersBit(n, &bits, SEI_DATA_SUBCODE), 0);
        unsigned char ub[4];
        ASSERT_EQ(bits.GetData(ub), 0);
        EXPECT_EQ(Bytes(ub, ub + 4), (Bytes{0xA0, 0xB1, 0xC2, static_cast<uint8_t>(n)}));
        unsigned char umid[64] = {};
        ASSERT_EQ(reader.GetAVCIUMID(n, umid), 0);
        EXPECT_EQ(Bytes(umid, umid + 64), umidOf(n));
    }
    CUsersBit bits;
    ASSERT_EQ(reader.GetAVCIUsersBit(0, &bits, SEI_DATA_VAUX), 0);
    unsigned char ub[4];
    ASSERT_EQ(bits.GetData(ub), 0);
    EXPECT_EQ(Bytes(ub, ub + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
    // Unit 4 of frame 1 was left blank. The reader must say so, and not hand back the bits that
    // frame 0 gave in the call before.
    EXPECT_EQ(reader.GetAVCIUsersBit(1, &bits, SEI_DATA_VAUX), static_cast<long>(0xFFF8FFF9));
    CTimecode start;
    CTimecode end;
    ASSERT_EQ(reader.GetStartTimecode(&start), 0);
    ASSERT_EQ(reader.GetEndTimecode(&end), 0);
    EXPECT_EQ(TimecodeText(start), "01:12:34:10");
    EXPECT_EQ(TimecodeText(end), "01:12:34:11");
    unsigned char umid[64] = {};
    ASSERT_EQ(reader.GetStartUMID(umid), 0);
    EXPECT_EQ(Bytes(umid, umid + 64), umidOf(0));
    // The buffer still holds the start UMID, so this comparison passes only if the call has really
    // written the last frame's value over it.
    ASSERT_EQ(reader.GetEndUMID(umid), 0);
    EXPECT_EQ(Bytes(umid, umid + 64), umidOf(1));
    // The user data handed out is the frame's first 512 bytes.
    unsigned char* sei = nullptr;
    ASSERT_EQ(reader.GetSEIData(1, &sei), 0);
    EXPECT_EQ(Bytes(sei, sei + 512), Slice(pictures, frame, 512));
    reader.ReleaseSEIData(sei);
}

TEST_F(VideoReader, ConsumerDVHasNoUMIDToRead) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string path = Path("consumer.mxf");
    Stream write;
    CCreateMXFVideo writer;
    ApplyPictureSettings(writer, k525i, 0x400, TestUMID(6));
    // This setting has to be in place before the essence is written, and Write offers no way to
    // pass it, so the test drives the writer itself.
    writer.SetConsumerDV(true);
    ASSERT_TRUE(WriteEssence(writer, write.io, path, SourceDVWithTimecode(), kDV25Frame));

    Stream stream;
    CReadMXFVideo reader;
    ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
    ASSERT_EQ(reader.Open(stream.io, true), 0);
    EXPECT_TRUE(reader.IsConsumerDV());
    EXPECT_EQ(reader.GetDuration(), 3u);
    unsigned char umid[64];
    // The buffer is filled beforehand to show whether the call touches it. For consumer DV it
    // returns 0, success, yet writes nothing; a caller cannot learn from the result alone that
    // there was no UMID.
    std::memset(umid, 0xA5, sizeof umid);
    EXPECT_EQ(reader.GetDIFUMID(1, umid), 0);
    EXPECT_EQ(Bytes(umid, umid + sizeof umid), Bytes(sizeof umid, 0xA5));
}

TEST_F(VideoReader, RefusesFilesAndCallsItCannotServe) {
    // These checks need no file and come ahead of the sox requirement below, so they run whether
    // or not that tool is present.
    CReadMXFVideo idle;
    unsigned long value = 0;
    EXPECT_EQ(idle.GetVideoStandard(&value), static_cast<long>(0xFFF8FFFC));
    EXPECT_EQ(idle.GetDIFDataSize(&value), static_cast<long>(0xFFF8FFFC));
    EXPECT_EQ(idle.SetEndPosition(1), static_cast<long>(0xFFF8FFFC));
    EXPECT_EQ(idle.SetVideoFormat(), static_cast<long>(0xFFF8FFFC));
    // The argument is checked before the state: the reader is not open either, but a null pointer
    // gives 0xFFF8FFFE and not the 0xFFF8FFFC of the calls above.
    EXPECT_EQ(idle.GetAVCIHeaderSize(nullptr), static_cast<long>(0xFFF8FFFE));
    CTimecode tc;
    EXPECT_EQ(idle.GetTimecode(0, &tc), static_cast<long>(0xFFF8FFFC));

    // A sound file has an essence container outside the picture table: the header read fails
    // and closes the file.
    VESK_REQUIRE_TOOL("sox");
    const std::string path = Path("a1.mxf");
    Stream write;
    CCreateMXFAudio writer;
    ApplySoundSettings(writer, TestUMID(2));
    ASSERT_TRUE(WriteEssence(writer, write.io, path, SourcePCM(), 8008 * 3));
    Stream stream;
    CReadMXFVideo reader;
    ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
    EXPECT_EQ(reader.Open(stream.io, true), static_cast<long>(0xFFF8FFFF));
    EXPECT_FALSE(reader.IsOpened());
    EXPECT_FALSE(reader.IsAVCI());
}

}  // namespace

namespace {

// One code, one meaning: an empty essence leaves the file open with 0xFFF8FFF9; a descriptor the
// format needs that is missing closes it with 0xFFF8FFFF.
TEST_F(VideoReader, EmptyEssenceAndMissingDescriptorAreToldApart) {
    const unsigned int frame = GetFrameDataSize(k720p50, 0xCE00);
    // The pictures are plain 0x11 bytes and no encoder is needed, since this test looks at what
    // Open makes of the header and not at the frames.
    const std::string path = Write("plain.mxf", k720p50, 0xCE00, Bytes(2 * frame, 0x11), frame);
    const Bytes file = vesk_test::ReadFileBytes(path);
    unsigned long offset = 0;
    {
        Stream stream;
        CReadMXFVideo reader;
        ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
        ASSERT_EQ(reader.Open(stream.io, true), 0);
        ASSERT_EQ(reader.GetDataOffset(&offset), 0);
    }
    // The essence element's length bytes set to 0.
    Bytes empty(file.begin(), file.begin() + static_cast<long>(offset));
    // The length is in long form: a byte 0x80 + n, then n bytes of value that end right before the
    // essence. With n = 8 the byte 0x88 stands at offset - 9. The first n that matches ends the
    // search.
    long lengthBytes = 0;
    for (long n = 1; n <= 8 && !lengthBytes; ++n) {
        if (empty[offset - 1 - n] == 0x80 + n) lengthBytes = n;
    }
    ASSERT_NE(lengthBytes, 0);
    // The leading byte stays as it is, so the field keeps its width and just its value becomes 0.
    std::fill(empty.end() - lengthBytes, empty.end(), 0);
    // The MPEG descriptor's key no longer names one.
    Bytes missing = file;
    // The search ends at the essence offset, so picture bytes cannot be taken for the key. If it
    // finds nothing, at stops past offset - 16 and the assertion below fails.
    size_t at = 0;
    while (at + 16 <= offset && std::memcmp(missing.data() + at, KEY_MPEG_ESSENCE_DESCRIPTOR.data, 16) != 0) ++at;
    ASSERT_LT(at + 16, offset);
    // One byte of the key changes and the set keeps its length, so a reader can still step over it
    // to the sets that follow.
    missing[at + 14] = 0x7F;
    struct Case {
        const char* what;
        Bytes bytes;
        long result;
        bool open;
    } cases[] = {{"empty essence", empty, static_cast<long>(0xFFF8FFF9), true},
                 {"descriptor missing", missing, static_cast<long>(0xFFF8FFFF), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string variant = Path("variant.mxf");
        vesk_test::WriteFileBytes(variant, c.bytes);
        Stream stream;
        CReadMXFVideo reader;
        ASSERT_EQ(reader.SetFilename(variant.c_str()), 0);
        EXPECT_EQ(reader.Open(stream.io, true), c.result);
        EXPECT_EQ(reader.IsOpened(), c.open);
    }
}

}  // namespace

namespace {

// A stream file that hands every call to the kit's own and notes the size of each piece its
// local allocators hand out.
class CountingStream : public IStreamFileIO {
public:
    // The wrapped stream is borrowed. Neither the destructor nor Release gives it up, so the
    // object passed in has to outlive this one.
    explicit CountingStream(IStreamFileIO* real) : mx_real(real) {}
    ~CountingStream() override = default;
    bool Open(const char* path, int flags) override { return mx_real->Open(path, flags); }
    bool Close() override { return mx_real->Close(); }
    long long Write(StreamPiece* piece, int tag, IFileIOTimeout* timeout) override {
        return mx_real->Write(piece, tag, timeout);
    }
    long long Read(StreamPiece* piece, IFileIOTimeout* timeout) override { return mx_real->Read(piece, timeout); }
    long long Seek(unsigned long long offset, int whence) override { return mx_real->Seek(offset, whence); }
    bool DataSync() override { return mx_real->DataSync(); }
    bool RegisterCallback(IFileIOCallback* callback) override { return mx_real->RegisterCallback(callback); }
    bool SetFileInfo(const SFileInfo* info) override { return mx_real->SetFileInfo(info); }
    IStreamPieceAllocator* GetTransferStreamPieceAllocator(IStreamFileIO* peer) override {
        return mx_real->GetTransferStreamPieceAllocator(peer);
    }
    IStreamPieceAllocator* GetLocalStreamPieceAllocator() override {
        // Each call makes a new wrapper on the heap. Whoever asked for the allocator owns it and
        // ends it with Release, which deletes the wrapper.
        return new Counting(mx_real->GetLocalStreamPieceAllocator(), mx_sizes);
    }
    unsigned long GetClusterSize() override { return mx_real->GetClusterSize(); }
    // The test keeps this object on the stack, so a Release from a user of the interface must not
    // delete it or release the wrapped stream.
    void Release() override {}

    std::vector<unsigned long> mx_sizes;

private:
    class Counting : public IStreamPieceAllocator {
    public:
        // The list is held by reference, so the allocators of one stream all write to the same
        // list, and none of them may be used after that stream is gone.
        Counting(IStreamPieceAllocator* real, std::vector<unsigned long>& sizes) : mx_real(real), mx_sizes(sizes) {}
        StreamPiece* Allocate(unsigned long size) override {
            // The size is noted before the call goes on, so a request that fails is counted as
            // well.
            mx_sizes.push_back(size);
            return mx_real->Allocate(size);
        }
        void Deallocate(StreamPiece* piece) override { mx_real->Deallocate(piece); }
        void Release() override {
            // The wrapped allocator goes first, while its pointer can still be read; after the
            // delete no member may be touched.
            mx_real->Release();
            delete this;
        }

    private:
        IStreamPieceAllocator* mx_real;
        std::vector<unsigned long>& mx_sizes;
    };
    IStreamFileIO* mx_real;
};

// A fetched frame is read straight into the buffer handed out: no frame-sized piece besides it.
TEST_F(VideoReader, FrameFetchReadsIntoTheReturnedBuffer) {
    const unsigned int frame = GetFrameDataSize(0x010000B2, 0xCD00);  // AVC-Intra 100, 1080/50i
    Bytes pictures(2 * frame);
    // The values run 0, 1, 2, 4, 5, 7 and so on in their low eight bits, so data shifted by a few
    // bytes does not compare equal to the source.
    for (size_t i = 0; i < pictures.size(); ++i) pictures[i] = static_cast<uint8_t>(i * 7 / 5);
    const std::string path = Write("fetch.mxf", 0x010000B2, 0xCD00, pictures, frame);
    Stream real;
    // Locals are destroyed in reverse order: the reader goes first, then this wrapper, then the
    // stream it borrows.
    CountingStream stream(real.io);
    CReadMXFVideo reader;
    ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
    ASSERT_EQ(reader.Open(&stream, true), 0);
    // Opening and reading the header may allocate pieces of their own. They are forgotten here, so
    // the list holds the frame fetches alone.
    stream.mx_sizes.clear();
    for (unsigned int n = 0; n < 2; ++n) {
        unsigned char* data = nullptr;
        ASSERT_EQ(reader.GetFrameData(n, &data), 0);
        EXPECT_EQ(Bytes(data, data + frame), Slice(pictures, n * frame, frame)) << n;
        EXPECT_EQ(reader.ReleaseFrameData(data), 0);
    }
    // The check asks for no local piece of any size, so a frame gathered from many small pieces
    // would fail as well.
    EXPECT_TRUE(stream.mx_sizes.empty()) << stream.mx_sizes.size() << " pieces, the first of "
                                         << (stream.mx_sizes.empty() ? 0 : stream.mx_sizes[0]) << " bytes";
}

}  // namespace
