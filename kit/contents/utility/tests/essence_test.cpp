// The registry's salvage services on recordings cut by truncate: OP-Atom clips written by the kit's
// OP-Atom writers from ffmpeg DV and sox sound, one-file OP1b clips written by the kit's OP1b
// writer from x264 frames carrying the kit's user data, sox voice memos with broken headers; all
// checked with ffprobe, ffmpeg and sox. Bad input answers false with a record and leaves the file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <hollin/mxf_data.h>
#include <mostel/log.h>
#include <vardo/create_mxf.h>
#include <vardo/mxf_utility.h>
#include <wendal/file_io.h>

#include "card_essence_support.h"
#include "essence.h"
#include "op1b_recorder.h"
#include "op1b_source.h"
#include "registry_test_support.h"
#include "test_files.h"
#include "vesk_test/support.h"

using kivo_middle_clip_manager::CMxfData;
using kivo_middle_common::LogCapture;
using registry_test::CutHdDvPicture;
using registry_test::Factory;
using registry_test::kHdFrame;
using registry_test::kHdFrames;
using registry_test::ProbeCount;
using registry_test::Truncate;
using registry_test::WriteHdDvPicture;
using vesk_test::ShellQuote;
namespace support = kivo_middle_clip_manager::testing_support;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr unsigned int k5994i = 0x0100007C;
constexpr unsigned int kClipStandard = 0x4100007C;  // the clip model's 59.94i rate code
constexpr unsigned int kDV25 = 0x400;
constexpr unsigned long kDvFrame = 120000;          // a 525-line DV frame
constexpr unsigned long kArea = 32768;              // OP-Atom header area before the essence
// The salvage distrusts the last 4 MiB of a picture file and 256 KiB of a sound file, so the
// recordings run past that.
constexpr unsigned int kDvFrames = 100;
constexpr unsigned int kStartFrames = 111694;       // 01:02:03:04 at 30 frames a second
const char* const kUmid = "060A2B340101010501010D4313000000AB4C41240BCD0580080046020117DE45";


Bytes DvFrames(const std::string& dir) {
    return support::Made(dir,
                         "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v " +
                             std::to_string(kDvFrames) +
                             " -pix_fmt yuv411p -c:v dvvideo -timecode 01:02:03:04 -threads 3 -f dv " +
                             ShellQuote(dir + "/sd.dv"),
                         "sd.dv");
}

Bytes Pcm(const std::string& dir, unsigned int channel, unsigned long samples) {
    return support::Made(dir,
                         "sox -n -r 48000 -b 16 -e signed-integer -c 1 -L -t raw " +
                             ShellQuote(dir + "/a.raw") + " synth " + std::to_string(samples) + "s sine " +
                             std::to_string(440 * (channel + 1)),
                         "a.raw");
}

// What the clip model puts into the record before it asks for a salvage of a 525-line DV clip.
CMxfData DvClipRecord(unsigned long channels) {
    CMxfData d;
    d.SetUMID(support::UmidTag(kUmid));
    d.SetVideoInfo(kClipStandard, CCodec::DVCPRO25);
    d.SetClipType(true, channels);
    d.mx_sAudioKind = 2;
    return d;
}

// Records written at their source, one record type per message: the registry's "Salvage Error"s.
size_t SalvageErrors(const LogCapture& log) { return log.CountMessage("Salvage Error"); }

class EssenceTest : public mxf_test::ScratchTest {
protected:
    // A DV OP-Atom clip with two sound channels, the picture cut inside frame 91, the second
    // channel inside the sound of frame 96 (after the distrusted tails: 55 and 13 frames): the
    // shortest file decides.
    void WriteCutClip() {
        const Bytes dv = DvFrames(dir_);
        ASSERT_EQ(dv.size(), kDvFrames * kDvFrame);
        CCreateMXFVideo video;
        video.SetVideoStandard(k5994i);
        video.SetClipType(0x10102);
        video.SetCompType(kDV25);
        video.SetUMID(support::UmidTag(kUmid));
        video.SetStartTimecode(kStartFrames, false);
        support::Wrap(video, Path("V.MXF"), dv, kDvFrame);
        const unsigned long samples = static_cast<unsigned long>(DurationToAudioSample(k5994i, kDvFrames, 48000));
        for (unsigned int c = 0; c < 2; ++c) {
            CCreateMXFAudio audio;
            audio.SetVideoStandard(k5994i);
            audio.SetClipType(0x10102);
            audio.SetChannel(c);
            audio.SetBytesPerSample(2);
            audio.SetUMID(support::UmidTag(kUmid));
            support::Wrap(audio, Path("A" + std::to_string(c) + ".MXF"), Pcm(dir_, c, samples), 3202);
        }
        Truncate(Path("V.MXF"), kArea + 90 * kDvFrame + kDvFrame / 2);
        Truncate(Path("A1.MXF"), kArea + 2 * DurationToAudioSample(k5994i, 95, 48000) + 1000);
    }
};

TEST_F(EssenceTest, OpAtomClipCutByTruncateIsSalvagedToItsShortestFile) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    WriteCutClip();
    Factory factory;
    CEssenceRegistry::Essence essence(factory.f);
    CMxfData d = DvClipRecord(2);
    const std::vector<std::string> audio = {Path("A0.MXF"), Path("A1.MXF")};
    ASSERT_TRUE(essence.SalvageMxf(Path("V.MXF"), audio, {0, 1}, d)) << d.mx_ulMinDuration << " " << d.mx_ulMaxDuration;

    const unsigned long duration = d.getDuration(static_cast<unsigned long>(d.mx_ulMinDuration));
    EXPECT_EQ(d.mx_ulMinDuration, 13u);
    EXPECT_EQ(d.mx_ulMaxDuration, 55u);
    EXPECT_EQ(duration, 13u);
    EXPECT_EQ(ProbeCount(Path("V.MXF"), "v"), std::to_string(duration));
    EXPECT_EQ(d.mx_ulVideoOffset, kArea);
    // The picture data kept is what the file held before its distrusted tail.
    EXPECT_EQ(d.mx_ulVideoSize, 55 * kDvFrame);
    EXPECT_EQ(d.mx_timecode.GetTotalFrame(), kStartFrames);
    ASSERT_EQ(d.mx_vecAudio.size(), 2u);
    // What each sound file held before its distrusted tail: 18 and 13 whole frames.
    const unsigned long long kept[2] = {2ull * DurationToAudioSample(k5994i, 18, 48000),
                                        2ull * DurationToAudioSample(k5994i, 13, 48000)};
    for (unsigned int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const unsigned long long bytes = kept[c];
        EXPECT_EQ(d.mx_vecAudio[c].channel, c);
        EXPECT_EQ(d.mx_vecAudio[c].size, bytes);
        // ffmpeg decodes exactly the salvaged sound; the audio files took the video's timecode.
        const std::string raw = Path("out" + std::to_string(c) + ".raw");
        ASSERT_EQ(vesk_test::Run("ffmpeg -v error -y -i " + ShellQuote(audio[c]) + " -f s16le " + ShellQuote(raw))
                      .exitCode, 0);
        EXPECT_EQ(vesk_test::ReadFileBytes(raw).size(), bytes);
        const auto tc = vesk_test::Run("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 " +
                                       ShellQuote(audio[c]));
        EXPECT_EQ(tc.output.substr(0, 11), "01:02:03:04");
    }

    // A reset never lengthens the clip: the files stay as they are.
    const Bytes video = vesk_test::ReadFileBytes(Path("V.MXF"));
    const Bytes sound = vesk_test::ReadFileBytes(Path("A1.MXF"));
    {
        CMxfData longer = DvClipRecord(2);
        LogCapture log;
        EXPECT_FALSE(essence.ResetDuration(Path("V.MXF"), audio, {0, 1}, duration + 1, longer));
        EXPECT_GE(SalvageErrors(log), 1u);
        EXPECT_EQ(vesk_test::ReadFileBytes(Path("V.MXF")), video);
        EXPECT_EQ(vesk_test::ReadFileBytes(Path("A1.MXF")), sound);
    }
    // Shortening by a frame: every file follows.
    CMxfData shorter = DvClipRecord(2);
    ASSERT_TRUE(essence.ResetDuration(Path("V.MXF"), audio, {0, 1}, duration - 1, shorter));
    EXPECT_EQ(ProbeCount(Path("V.MXF"), "v"), std::to_string(duration - 1));
    EXPECT_TRUE(shorter.mx_vecAudio.empty());
    // A full-length reset keeps the clip.
    CMxfData same = DvClipRecord(2);
    EXPECT_TRUE(essence.ResetDuration(Path("V.MXF"), audio, {0, 1}, duration - 1, same));
    EXPECT_EQ(ProbeCount(Path("V.MXF"), "v"), std::to_string(duration - 1));
}

TEST_F(EssenceTest, AudioOnlyClipKeepsTheCallersTimecode) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    // One sound channel of a sound-only clip, recorded for 100 frames and cut inside frame 96.
    const long long samples = DurationToAudioSample(k5994i, 100, 48000);
    CCreateMXFAudio audio;
    audio.SetVideoStandard(k5994i);
    audio.SetClipType(0x10001);
    audio.SetChannel(0);
    audio.SetBytesPerSample(2);
    audio.SetUMID(support::UmidTag(kUmid));
    support::Wrap(audio, Path("A0.MXF"), Pcm(dir_, 0, static_cast<unsigned long>(samples)), 3202);
    Truncate(Path("A0.MXF"), kArea + 2 * DurationToAudioSample(k5994i, 95, 48000) + 1000);

    Factory factory;
    CEssenceRegistry::Essence essence(factory.f);
    CMxfData d = DvClipRecord(1);
    d.SetClipType(false, 1);
    CTimecode start(30, false);
    start.SetTotalFrame(54000);
    ASSERT_TRUE(d.SetTimecode(start));
    ASSERT_TRUE(essence.SalvageMxf("", {Path("A0.MXF")}, {0}, d));
    // A sound-only clip's distrusted tail is 128 KiB: 54 whole frames of sound remain.
    EXPECT_EQ(d.mx_ulMinDuration, 54u);
    ASSERT_EQ(d.mx_vecAudio.size(), 1u);
    EXPECT_EQ(d.mx_vecAudio[0].channel, 0u);
    const unsigned long long bytes = 2ull * DurationToAudioSample(k5994i, 54, 48000);
    EXPECT_EQ(d.mx_vecAudio[0].size, bytes);
    EXPECT_EQ(d.mx_timecode.GetTotalFrame(), 54000u);
    const auto tc = vesk_test::Run("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 " +
                                   ShellQuote(Path("A0.MXF")));
    EXPECT_EQ(tc.output.substr(0, 11), "00:30:00:00");
    const std::string raw = Path("out.raw");
    const auto decoded =
        vesk_test::Run("ffmpeg -v error -y -i " + ShellQuote(Path("A0.MXF")) + " -f s16le " + ShellQuote(raw));
    ASSERT_EQ(decoded.exitCode, 0) << decoded.output;
    const Bytes pcm = vesk_test::ReadFileBytes(raw);
    const Bytes source = vesk_test::ReadFileBytes(Path("a.raw"));
    ASSERT_GE(source.size(), bytes);
    EXPECT_EQ(pcm, Bytes(source.begin(), source.begin() + static_cast<long>(bytes)));
}

// A picture-only 1080i DV clip (the size cameras record): the salvage keeps the frames the file
// held before its distrusted 4 MiB tail, and ffmpeg decodes exactly the recorded pictures.
TEST_F(EssenceTest, PictureOnly1080iClipKeepsItsRecordedFrames) {
    VESK_REQUIRE_TOOL("ffmpeg");
    ASSERT_EQ(WriteHdDvPicture(dir_, Path("HD.MXF"), kUmid).size(), kHdFrames * kHdFrame);
    CutHdDvPicture(Path("HD.MXF"));

    Factory factory;
    CEssenceRegistry::Essence essence(factory.f);
    CMxfData d;
    d.SetUMID(support::UmidTag(kUmid));
    d.SetVideoInfo(kClipStandard, CCodec::DVCPROHD);
    d.SetClipType(true, 0);
    ASSERT_TRUE(essence.SalvageMxf(Path("HD.MXF"), {}, {}, d));
    // (12 frames and 1000 bytes - 4 MiB) / 480000: 3 frames.
    EXPECT_EQ(d.mx_ulMinDuration, 3u);
    EXPECT_EQ(ProbeCount(Path("HD.MXF")), "3");
    EXPECT_EQ(d.mx_ulVideoSize, 3 * kHdFrame);
    const auto source = op1b_test::PictureHashes("-i " + ShellQuote(Path("hd.dv")));
    ASSERT_EQ(source.size(), kHdFrames);
    EXPECT_EQ(op1b_test::PictureHashes("-i " + ShellQuote(Path("HD.MXF"))),
              std::vector<std::string>(source.begin(), source.begin() + 3));
}

}  // namespace
