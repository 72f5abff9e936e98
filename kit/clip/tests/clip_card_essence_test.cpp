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
#include "card_essence_support.h"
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

// The essence is wrapped first, ffprobe then reads the wrapped files, and its figures go into the
// clip XML before the clip is loaded. The checks on the loaded clip therefore compare it with an
// outside reader and not with the numbers the writers were given.
TEST(ClipOnACard, OpAtomFilesOfOutsideEssenceLoadWithTheSizesFfprobeReads) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("sox");
    VESK_REQUIRE_TOOL("xmllint");
    Card card({"CLIP/0001AB.XML", "VIDEO/0001AB.MXF", "AUDIO/0001AB00.MXF", "AUDIO/0001AB01.MXF",
               "VOICE/0001AB01.WAV", "ICON/0001AB.BMP"});
    const std::string contents = card.contents();
    const std::string work = card.root + "/work";
    const Bytes dv = MakeDV(work);
    // The frames all have one size, so a remainder here means that ffmpeg's output was cut short
    // or holds something besides whole frames.
    ASSERT_EQ(dv.size() % kFrames, 0u);
    WriteDVFile(contents + "VIDEO/0001AB.MXF", dv, kClipUmid);
    for (unsigned channel = 0; channel < 2; ++channel) {
        const Bytes pcm = MakePcm(work, channel);
        // Each 16-bit sample takes two bytes, and each file holds a single channel.
        ASSERT_EQ(pcm.size(), kSamples * 2);
        WritePcmFile(contents + "AUDIO/0001AB0" + std::to_string(channel) + ".MXF", channel, pcm,
                     kClipUmid);
    }

    // What ffprobe reads from the card's files.
    const std::string pictures =
        Probe(contents + "VIDEO/0001AB.MXF", "v", "stream=codec_name,nb_read_packets:packet=size");
    ASSERT_NE(pictures.find("codec_name=dvvideo"), std::string::npos) << pictures;
    // Each DV frame is a packet of its own, so the packet count is also the clip's duration in
    // frames.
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
    // The count passed to erase runs from the opening tag to just past the closing one: the 9 is
    // the eight characters of the closing tag and its newline.
    document.erase(document.find("<Proxy>"),
                   document.find("</Proxy>\n") + 9 - document.find("<Proxy>"));
    document = Replace(document, "<Duration>300<", "<Duration>" + std::to_string(frames) + "<");
    document = Replace(document, "<DataSize>1000000<",
                       "<DataSize>" + std::to_string(videoBytes) + "<");
    document = Replace(document, "<BitsPerSample>24<", "<BitsPerSample>16<");
    const std::string audioSize = "<DataSize>2880000<";
    // Both channels start with the same size in the document, so the search text stays the same on
    // each pass. Their sizes are expected to be equal as well, so it does not matter which channel
    // gets which.
    for (unsigned long long bytes : soundBytes)
        document = Replace(document, audioSize, "<DataSize>" + std::to_string(bytes) + "<");
    // The stream is a temporary, closed at the end of this statement, so the whole document is on
    // disk before the clip is opened.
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
    // A failed ASSERT would leave the test at once and keep the fixed clock and zone for later
    // tests. With EXPECT the reset below runs in either case.
    EXPECT_EQ(clip.Save(nullptr, nullptr, false), 0);
    CDateTime::ResetOverrides();
    ExpectValid(contents + "CLIP/0001AB.XML");
    // A second handle has to take its values from the saved file, not from what the first one
    // still holds in memory.
    CClip again;
    ASSERT_EQ(card.open(again, "0001AB"), 0);
    ASSERT_EQ(again.Load(), 0);
    EXPECT_TRUE(again.CanPlay());
    ASSERT_EQ(again.GetDuration(duration), 0);
    EXPECT_EQ(duration, frames);
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
