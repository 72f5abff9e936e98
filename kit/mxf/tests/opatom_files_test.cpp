// Whole OP-Atom files made of a layout's header, essence from outside encoders (ffmpeg's DV
// encoder, x264's AVC-Intra 100, sox PCM) and the layout's footer, read by ffprobe, mediainfo and
// ffmpeg's decoder.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"
#include "vardo/opatom_layout.h"
#include "vesk_test/support.h"
#include "writer_sources.h"

using namespace mxf_test;
using vesk_test::ShellQuote;

namespace {

// Builds complete single-track files in memory and checks that outside tools read them as
// intended. Each test initialises a layout, has AssembleFile join its header, the essence and its
// footer, and writes the result to the scratch folder. Probe and MediaInfo turn the tools' reports
// into text that is searched for fields. The frame hashes decoded from the file must then equal
// those decoded from the bare essence, which ties the wrapping to the picture or sound itself and
// not just to its description.
MXFUMIDTag ClipUMID() {
    MXFUMIDTag u{};
    const Bytes prefix = FromHex("06 0A 2B 34 01 01 01 05 01 01 0D 20 13 00 00 00");
    std::copy(prefix.begin(), prefix.end(), u.data);
    for (int i = 16; i < 32; ++i) u.data[i] = static_cast<uint8_t>(0x30 + i);
    return u;
}

// Header, essence and footer of an initialised layout.
Bytes AssembleFile(COpAtomBase& layout, const Bytes& essence, long long frames, long long startTimecode) {
    // All values that go into the coded bytes are set before either part is requested. The
    // duration counts frames for sound too: the sound test passes 5 for its 8008 samples.
    layout.SetUMID(ClipUMID());
    layout.SetPackageName("Harbour take 3");
    layout.SetCreationDate(kCreated);
    layout.SetModifiedDate(kCreated);
    layout.SetStartTimecode(startTimecode, false);
    layout.SetDuration(frames);
    layout.SetDataSize(static_cast<long long>(essence.size()));
    unsigned char* footer = nullptr;
    unsigned char* header = nullptr;
    // A function that returns a value cannot use ASSERT, so a failed call continues from here and
    // the pointer check below has to keep a missing part from being read.
    EXPECT_EQ(layout.GetFooterData(&footer), 0);
    EXPECT_EQ(layout.GetHeaderData(&header), 0);
    Bytes file;
    if (header && footer) {
        file.assign(header, header + layout.GetHeaderSize());
        file.insert(file.end(), essence.begin(), essence.end());
        file.insert(file.end(), footer, footer + layout.GetFooterSize());
    }
    // The layout hands over both buffers and the caller releases them with free, not delete; a
    // pointer still null after a failed call is harmless here.
    std::free(header);
    std::free(footer);
    return file;
}

std::string Probe(const std::string& path) {
    // With -count_frames ffprobe reads the streams through, so nb_read_frames is the number of
    // frames it really got and not a figure taken from the header.
    const auto run = vesk_test::Run("ffprobe -v error -count_frames -show_entries "
                                    "stream=codec_name,width,height,nb_read_frames,sample_rate,channels,duration_ts:"
                                    "format_tags=timecode,operational_pattern_ul,company_name,product_name "
                                    "-of default=noprint_wrappers=1 " + ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

// mediainfo's report as "Field: value" lines (the padding before the colon dropped).
std::string MediaInfo(const std::string& path) {
    const auto run = vesk_test::Run("mediainfo " + ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string out;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first colon with a space on both sides, so a value such as 01:00:00:00
        // stays whole. Section headings have no colon and drop out, which means a field matches
        // whichever section it came from.
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        size_t end = colon;
        while (end > 0 && line[end - 1] == ' ') --end;
        // The newline lets an expectation such as "Format: DV\n" pin the end of the value, where a
        // bare prefix would also accept a longer one.
        out += line.substr(0, end) + ": " + line.substr(colon + 3) + "\n";
    }
    return out;
}

class OpAtomFiles : public ::testing::Test {
protected:
    void SetUp() override {
        VESK_REQUIRE_TOOL("ffmpeg");
        VESK_REQUIRE_TOOL("ffprobe");
        VESK_REQUIRE_TOOL("mediainfo");
        VESK_REQUIRE_TOOL("x264");
        VESK_REQUIRE_TOOL("sox");
        dir_ = vesk_test::ScratchDir();
    }
    // Returns the plain path, so a command line has to pass it through ShellQuote first.
    std::string Write(const Bytes& bytes, const std::string& name) const {
        const std::string path = dir_ + "/" + name;
        vesk_test::WriteFileBytes(path, bytes);
        return path;
    }

    std::string dir_;
};

TEST_F(OpAtomFiles, DVPictureFile) {
    ASSERT_EQ(SourceDV().size(), 3u * GetFrameDataSize(0x0100007C, 0x400));
    COpAtomPictureCDCI layout(0x0100007C, 0x400, 0x102, 0, 48000, false, false, 0);
    ASSERT_EQ(layout.Initialize(), 0);
    // 108000 frames at a nominal 30 per second are 3600 seconds, hence the 01:00:00:00 expected
    // from both tools.
    const std::string path = Write(AssembleFile(layout, SourceDV(), 3, 108000), "dv.mxf");

    ExpectContains(Probe(path), {"codec_name=dvvideo", "width=720", "height=480", "nb_read_frames=3",
                                 "TAG:timecode=01:00:00:00", "TAG:company_name=Varnel", "TAG:product_name=Kivo",
                                 "TAG:operational_pattern_ul=060e2b34.04010102.0d010201.10020000"});
    ExpectContains(MediaInfo(path), {"Format profile: OP-Atom\n", "Format settings, wrapping mode: Clip\n",
                                     "Writing application: Varnel Kivo 2.0\n", "Package name: Harbour take 3\n",
                                     "Format: DV\n", "Chroma subsampling: 4:1:1\n",
                                     "Time code of first frame: 01:00:00:00\n"});
    const auto source = FrameHashes("-i " + ShellQuote(Write(SourceDV(), "source.dif")));
    ASSERT_EQ(source.size(), 3u);
    EXPECT_EQ(FrameHashes("-i " + ShellQuote(path)), source);
}

TEST_F(OpAtomFiles, AVCIntraPictureFile) {
    // x264 writes every AVC-Intra frame as the 512-byte parameter-set block and a picture of the
    // format's fixed size.
    const unsigned int frame = GetFrameDataSize(0x020000B2, 0xCE00);
    ASSERT_EQ(SourceAVCI().size(), 2u * (frame + kAVCIHeaderSize));
    const auto probed = vesk_test::Run("ffprobe -v error -show_entries packet=size -of csv=p=0 " +
                                       ShellQuote(Write(SourceAVCI(), "source.264")));
    const std::string size = std::to_string(frame + kAVCIHeaderSize) + "\n";
    EXPECT_EQ(probed.output, size + size);

    // The file holds the block once, in front of the first picture.
    Bytes essence = Slice(SourceAVCI(), 0, frame + kAVCIHeaderSize);
    // Skips the first block, the first picture and the second block, frame + 512 + 512 bytes in
    // all, and takes only the second picture.
    const Bytes second = Slice(SourceAVCI(), frame + 2 * kAVCIHeaderSize, frame);
    essence.insert(essence.end(), second.begin(), second.end());
    COpAtomPictureAVCI layout(0x020000B2, 0xCE00, 0x104, 0, 48000, false);
    ASSERT_EQ(layout.Initialize(), 0);
    // The picture runs at 50 frames per second but the start timecode counts 25 per second: 90000
    // / 25 is 3600 seconds, one hour.
    const std::string path = Write(AssembleFile(layout, essence, 2, 90000), "avci.mxf");

    ExpectContains(Probe(path), {"codec_name=h264", "width=1280", "height=720", "nb_read_frames=2",
                                 "TAG:timecode=01:00:00:00", "TAG:company_name=Varnel"});
    ExpectContains(MediaInfo(path), {"Format profile: OP-Atom\n", "Format settings, wrapping mode: Clip\n",
                                     "Writing application: Varnel Kivo 2.0\n", "Format: AVC\n",
                                     "Width: 1 280 pixels\n", "Frame rate: 50.000 FPS\n"});
    const auto source = FrameHashes("-i " + ShellQuote(Write(SourceAVCI(), "source.264")));
    ASSERT_EQ(source.size(), 2u);
    EXPECT_EQ(FrameHashes("-i " + ShellQuote(path)), source);
}

TEST_F(OpAtomFiles, SoundFile) {
    // Five frames at 30000/1001 per second hold 5 * 1601.6 = 8008 samples of 48 kHz sound, each 3
    // bytes long.
    ASSERT_EQ(SourcePCM().size(), 8008u * 3);
    COpAtomSound layout(0x0100007C, 0x102, 1, 24, 48000, false);
    ASSERT_EQ(layout.Initialize(), 0);
    const std::string path = Write(AssembleFile(layout, SourcePCM(), 5, 108000), "sound.mxf");

    ExpectContains(Probe(path), {"codec_name=pcm_s24le", "sample_rate=48000", "channels=1", "duration_ts=8008",
                                 "TAG:timecode=01:00:00:00", "TAG:company_name=Varnel"});
    // ID 4 follows from the zero-based channel 1: the timecode track is 1, the picture 2 and the
    // sound channels 3 and 4.
    ExpectContains(MediaInfo(path), {"Format profile: OP-Atom\n", "Format settings, wrapping mode: Clip (AES)\n",
                                     "Writing application: Varnel Kivo 2.0\n", "Format: PCM\n", "ID: 4\n", "Bit depth: 24 bits\n",
                                     "Sampling rate: 48.0 kHz\n"});
    // The same samples, decoded in frames of the same size.
    const std::string source = Write(SourcePCM(), "source.s24");
    // Regrouping into 1001 samples makes the hashes independent of how each demuxer cuts its
    // packets; 8008 / 1001 gives the eight hashes expected.
    const auto expected = FrameHashes("-f s24le -ar 48000 -ac 1 -i " + ShellQuote(source), "-af asetnsamples=n=1001");
    ASSERT_EQ(expected.size(), 8u);
    EXPECT_EQ(FrameHashes("-i " + ShellQuote(path), "-af asetnsamples=n=1001"), expected);
}

}  // namespace
