// A card whose essence files hold real essence: 1080-line DV frames made by ffmpeg and PCM made by
// sox, wrapped by the MXF kit's OP-Atom writers. The clip's sizes and duration are checked
// against what ffprobe reads from those files, and the clip survives a save and a reload.
#include <hollin/audio.h>
#include <hollin/clip_handle.h>
#include <hollin/clip_status.h>
#include <hollin/video.h>

#include <mostel/datetime.h>
#include <nollan/umid.h>
#include <vardo/create_mxf.h>
#include <wendal/file_io.h>

#include "../xml/tests/clip_writer_support.h"
#include "card_tree_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager::testing_support {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr unsigned int k5994i = 0x0100007C;
constexpr unsigned int kDV100At1080 = 0x4D00;
constexpr unsigned long kFrames = 3;
constexpr unsigned long kSamples = 4805;  // 3 frames of 30000/1001 at 48 kHz: 1602 + 1601 + 1602

Bytes Made(const std::string& dir, const std::string& command, const std::string& file) {
    const auto run = vesk_test::Run(command);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    return vesk_test::ReadFileBytes(dir + "/" + file);
}

MXFUMIDTag ClipUmid() {
    MXFUMIDTag tag{};
    std::unique_ptr<CUmid> umid(
        CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(kClipUmid)));
    EXPECT_TRUE(umid && umid->GetBasicUmid(tag.data));
    return tag;
}

// Opens `writer` on a stream file of `path`, hands it `essence` in frame-sized pieces, closes it.
void Wrap(CCreateMXFBase& writer, const std::string& path, const Bytes& essence, size_t piece) {
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    IStreamFileIO* io = factory->GetStreamFileIO(0);
    ASSERT_EQ(writer.SetFilename(path.c_str()), 0);
    ASSERT_EQ(writer.Open(io, true), 0);
    IStreamPieceAllocator* allocator = io->GetLocalStreamPieceAllocator();
    for (size_t at = 0; at < essence.size(); at += piece) {
        const size_t n = std::min(piece, essence.size() - at);
        StreamPiece* p = allocator->Allocate(n);
        std::memcpy(p->GetPointer(), essence.data() + at, n);
        EXPECT_EQ(writer.Write(p), static_cast<long long>(n));
        allocator->Deallocate(p);
    }
    allocator->Release();
    EXPECT_EQ(writer.Close(), 0);
    io->Release();
    factory->Release();
}

// ffprobe's numbers for the first stream of a kind ("v" or "a"): "<field>=<value>" lines.
std::string Probe(const std::string& path, const char* kind, const std::string& entries) {
    const auto run = vesk_test::Run("ffprobe -v error -count_packets -select_streams " +
                                    std::string(kind) + ":0 -show_entries " + entries +
                                    " -of default=noprint_wrappers=1 " +
                                    vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

unsigned long long Field(const std::string& probe, const std::string& name) {
    unsigned long long sum = 0;
    std::istringstream lines(probe);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + "=", 0) == 0) sum += std::stoull(line.substr(name.size() + 1));
    return sum;
}

TEST(ClipOnACard, OpAtomFilesOfOutsideEssenceLoadWithTheSizesFfprobeReads) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("sox");
    VESK_REQUIRE_TOOL("xmllint");
    Card card({"CLIP/0001AB.XML", "VIDEO/0001AB.MXF", "AUDIO/0001AB00.MXF", "AUDIO/0001AB01.MXF",
               "VOICE/0001AB01.WAV", "ICON/0001AB.BMP"});
    const std::string contents = card.contents();
    const std::string work = card.root + "/work";
    std::filesystem::create_directories(work);
    const Bytes dv = Made(work,
                          "ffmpeg -v error -f lavfi -i testsrc=size=1280x1080:rate=30000/1001 "
                          "-frames:v 3 -pix_fmt yuv422p -c:v dvvideo -threads 3 -f dv " +
                              vesk_test::ShellQuote(work + "/hd.dv"),
                          "hd.dv");
    ASSERT_EQ(dv.size() % kFrames, 0u);
    CCreateMXFVideo video;
    video.SetVideoStandard(k5994i);
    video.SetClipType(0x102);
    video.SetCompType(kDV100At1080);
    video.SetUMID(ClipUmid());
    Wrap(video, contents + "VIDEO/0001AB.MXF", dv, dv.size() / kFrames);
    for (unsigned channel = 0; channel < 2; ++channel) {
        const std::string raw = "a" + std::to_string(channel) + ".raw";
        const Bytes pcm = Made(work,
                               "sox -n -r 48000 -b 16 -e signed-integer -c 1 -L -t raw " +
                                   vesk_test::ShellQuote(work + "/" + raw) + " synth " +
                                   std::to_string(kSamples) + "s sine " +
                                   std::to_string(440 * (channel + 1)),
                               raw);
        ASSERT_EQ(pcm.size(), kSamples * 2);
        CCreateMXFAudio audio;
        audio.SetVideoStandard(k5994i);
        audio.SetClipType(0x102);
        audio.SetChannel(channel);
        audio.SetBytesPerSample(2);
        audio.SetUMID(ClipUmid());
        Wrap(audio, contents + "AUDIO/0001AB0" + std::to_string(channel) + ".MXF", pcm, 3202);
    }

    // What ffprobe reads from the card's files.
    const std::string pictures =
        Probe(contents + "VIDEO/0001AB.MXF", "v", "stream=codec_name,nb_read_packets:packet=size");
    ASSERT_NE(pictures.find("codec_name=dvvideo"), std::string::npos) << pictures;
    const unsigned long long frames = Field(pictures, "nb_read_packets");
    const unsigned long long videoBytes = Field(pictures, "size");
    EXPECT_EQ(frames, kFrames);
    std::vector<unsigned long long> soundBytes;
    for (const char* file : {"AUDIO/0001AB00.MXF", "AUDIO/0001AB01.MXF"}) {
        const std::string sound = Probe(contents + file, "a", "stream=codec_name:packet=size");
        ASSERT_NE(sound.find("codec_name=pcm_s16le"), std::string::npos) << sound;
        soundBytes.push_back(Field(sound, "size"));
        EXPECT_EQ(soundBytes.back(), kSamples * 2);
    }

    // The clip XML tells the same, with 16-bit sound and no proxy.
    std::string document = ClipDocument(0, 2);
    document.erase(document.find("<Proxy>"),
                   document.find("</Proxy>\n") + 9 - document.find("<Proxy>"));
    document = Replace(document, "<Duration>300<", "<Duration>" + std::to_string(frames) + "<");
    document = Replace(document, "<DataSize>1000000<",
                       "<DataSize>" + std::to_string(videoBytes) + "<");
    document = Replace(document, "<BitsPerSample>24<", "<BitsPerSample>16<");
    const std::string audioSize = "<DataSize>2880000<";
    for (unsigned long long bytes : soundBytes)
        document = Replace(document, audioSize, "<DataSize>" + std::to_string(bytes) + "<");
    std::ofstream(contents + "CLIP/0001AB.XML", std::ios::binary) << document;

    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    ASSERT_EQ(clip.Load(), 0);
    EXPECT_TRUE(clip.CanPlay());
    unsigned long duration = 0;
    ASSERT_EQ(clip.GetDuration(duration), 0);
    EXPECT_EQ(duration, frames);
    CVideoGetting pictureItem;
    ASSERT_EQ(clip.GetVideoGetting(pictureItem), 0);
    unsigned long long size = 0;
    ASSERT_EQ(pictureItem.GetDataSize(size), 0);
    EXPECT_EQ(size, videoBytes);
    for (unsigned long channel = 0; channel < 2; ++channel) {
        CAudioGetting soundItem;
        ASSERT_EQ(clip.GetAudioGetting(channel, soundItem), 0);
        ASSERT_EQ(soundItem.GetDataSize(size), 0);
        EXPECT_EQ(size, soundBytes[channel]);
        std::string file;
        ASSERT_EQ(soundItem.GetFileName(file), 0);
        EXPECT_EQ(file, contents + "AUDIO/0001AB0" + std::to_string(channel) + ".MXF");
    }

    // Saved by the clip model and read again, it is the same clip.
    CDateTime::OverrideTimezone(540);
    CDateTime::OverrideClock(1800000000, 0);
    EXPECT_EQ(clip.Save(nullptr, nullptr, false), 0);
    CDateTime::ResetOverrides();
    ExpectValid(contents + "CLIP/0001AB.XML");
    CClip again;
    ASSERT_EQ(card.open(again, "0001AB"), 0);
    ASSERT_EQ(again.Load(), 0);
    EXPECT_TRUE(again.CanPlay());
    ASSERT_EQ(again.GetDuration(duration), 0);
    EXPECT_EQ(duration, frames);
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
