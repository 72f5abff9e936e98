// Loading a clip built without its essence files: the XML alone decides whether the clip gets a
// real or an empty video item and which audio channels it has; long-GOP documents load too.
#include <gtest/gtest.h>

#include <algorithm>

#include <hollin/audio.h>
#include <hollin/video.h>
#include <mostel/codec.h>

#include "clip_loader_support.h"

namespace kivo_middle_clip_manager::testing_support {
namespace {

// Each test takes a generated version 4 document, edits its text, loads it into a clip that starts
// with no items, and checks what the load reported and which items it left behind. ClipUnderTest
// and LoadPath each take their own switch for a clip without essence, and both are turned on here.
// Prepare is not called, so the video and audio the clip answers with afterwards came from the
// XML. The strings below have to match the generated text exactly, since Replace fails the test
// when it cannot find one.
const std::string kIntraVideoHead =
    "<Video ValidAudioFlag=\"true\">\n<VideoFormat>MXF</VideoFormat>\n"
    "<Codec Class=\"100\">AVC-I_1080/59.94i</Codec>\n";
const std::string kIntraVideoTail =
    "<Pulldown>2:3</Pulldown>\n<AspectRatio>16:9</AspectRatio>\n<UnusedOffset>5</UnusedOffset>\n"
    "<VideoIndex>\n<StartByteOffset>32768</StartByteOffset>\n<DataSize>1000000</DataSize>\n"
    "</VideoIndex>\n</Video>\n";
const std::string kVfr = "<VFRRatio VRFRState=\"variable\">24/30</VFRRatio>\n";

// The files the document names but a clip without essence does not have.
const std::vector<std::string> kNoFiles = {
    "Voice memo file doesn't exist(MemoID = 1).", "Thumbnail file doesn't exist.",
    "Proxy file doesn't exist."};

struct NoAVCase {
    // Shown in the trace of a failure, but also searched for words further down, so a new name can
    // change which checks run.
    const char* name;
    unsigned long configuration;
    // Pairs of old and new text, applied in order, each to what the previous edit left.
    std::vector<std::pair<std::string, std::string>> edits;
    long videoBinding;  // what the clip answers for its video afterwards
    // Lists only what is special to the case; the flags for the absent files are added in the
    // loop.
    std::vector<std::string> flags;
    std::vector<std::string> messages;  // besides kNoFiles
    unsigned long channels;
};

TEST(ClipLoaderNoAVTest, TheDocumentDecidesBetweenAnEmptyAndARealVideo) {
    // The second case cuts the video down to little more than a frame rate and a start timecode:
    // GetVideoGetting then answers 0xFFFCFFE0, and none of the removed elements is reported. The
    // third keeps the aspect ratio and the start binary group; the video now counts as real, and
    // its missing format, codec, offset and size are each flagged and logged.
    const NoAVCase cases[] = {
        {"a full intra video", 0, {}, 0, {}, {}, 2},
        {"only a frame rate and a start timecode", 0,
         {{kIntraVideoHead, "<Video>\n"}, {kIntraVideoTail, "</Video>\n"}, {kVfr, ""},
          {"<StartBinaryGroup>89ABCDEF</StartBinaryGroup>\n", ""}},
         0xFFFCFFE0, {}, {}, 2},
        {"an aspect ratio makes the video real", 0,
         {{kIntraVideoHead, "<Video>\n"}, {kIntraVideoTail, "<AspectRatio>16:9</AspectRatio>\n</Video>\n"},
          {kVfr, ""}},
         0, {"video.videoFormat", "video.codec", "video.startByteOffset", "video.dataSize"},
         {"VideoFormat doesn't exist in XML file.", "Codec doesn't exist in XML file.",
          "StartByteOffset doesn't exist in XML file.", "DataSize doesn't exist in XML file."},
         2},
        {"an invalid audio flag stops the video there", 0,
         {{"ValidAudioFlag=\"true\"", "ValidAudioFlag=\"maybe\""}}, 0,
         {"video.validAudioFlag", "editUnit"},
         {"ValidAudioFlag in XML file is invalid(value = \"maybe\").",
          "Edit Unit is different from Essence."},
         2},
        {"a long-GOP document", 1, {}, 0, {}, {}, 4},
        {"a long-GOP frame rate that is missing", 1, {{"<FrameRate>59.94i</FrameRate>\n", ""}}, 0,
         {"video.frameRate", "video.timecodeType", "editUnit"},
         {"FrameRate doesn't exist in XML file.",
          "TimecodeType in XML file is invalid(value = \"Drop\").",
          "Edit Unit is different from Essence."},
         4},
    };
    for (const NoAVCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = ClipDocument(c.configuration, 4);
        for (const auto& [from, to] : c.edits) text = Replace(text, from, to);
        const std::string dir = vesk_test::ScratchDir();
        ClipUnderTest clip(dir, "0001AB", c.configuration, true);
        const std::string path = dir + "/0001AB.XML";
        WriteText(path, text);
        const Loaded loaded = LoadPath(clip, path, c.configuration, true);
        // Even the unedited documents end with this code, because the memo, thumbnail and proxy
        // files they name are absent.
        EXPECT_EQ(loaded.result, 0xFFFCFFF3) << loaded.All();
        std::vector<std::string> flags = FlagsOf(loaded.error);
        std::vector<std::string> want = c.flags;
        for (const char* f : {"memo", "thumbnailFile", "proxy"}) want.push_back(f);
        std::sort(flags.begin(), flags.end());
        std::sort(want.begin(), want.end());
        // A voice memo without its file is recorded under its id.
        want.erase(std::remove(want.begin(), want.end(), "memo"), want.end());
        // This replaces the plain memo flag removed above, so a case with no flags of its own
        // expects memo1.voiceFileMissing, proxy and thumbnailFile. The new entry goes in at the
        // end, hence the second sort before the comparison.
        want.push_back("memo1.voiceFileMissing");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(flags, want);
        std::vector<std::string> messages = loaded.messages, wantMessages = c.messages;
        wantMessages.insert(wantMessages.end(), kNoFiles.begin(), kNoFiles.end());
        std::sort(messages.begin(), messages.end());
        std::sort(wantMessages.begin(), wantMessages.end());
        EXPECT_EQ(messages, wantMessages);

        CVideoGetting video;
        ASSERT_EQ(clip.clip->GetVideoGetting(video), c.videoBinding);
        unsigned long rate = 0;
        const std::string name = c.name;
        // Skips the two cases whose video never gets its frame rate, recognised by "missing" and
        // "stops" in their names. The empty video is not skipped: it has to give its rate although
        // GetVideoGetting answered with a code other than 0.
        if (name.find("missing") == std::string::npos && name.find("stops") == std::string::npos) {
            EXPECT_EQ(video.GetFrameRate(rate), 0);
            EXPECT_EQ(rate, 0x8100007Cu);
        }
        CCodec codec;
        // Only the two unedited documents pass this test, one for each configuration.
        if (c.videoBinding == 0 && c.flags.empty()) {
            EXPECT_EQ(video.GetCodec(codec), 0);
            EXPECT_EQ(codec, c.configuration == 1 ? CCodec::AvcLongG(50, 1080) : CCodec::AvcI(100, 1080));
        }
        EXPECT_EQ(clip.clip->GetAudioChannel(), c.channels);
        CAudioGetting audio;
        // Asks for the last channel, index 1 of 2 or 3 of 4, which shows that the slots are filled
        // up to the count.
        ASSERT_EQ(clip.clip->GetAudioGetting(c.channels - 1, audio), 0);
        EXPECT_EQ(audio.GetBitsPerSample(rate), 0);
        EXPECT_EQ(rate, 24u);
    }
}

TEST(ClipLoaderNoAVTest, AnEmptyAudioElementLeavesAnEmptySlot) {
    std::string text = ClipDocument(0, 4);
    const std::size_t first = text.find("<Audio>");
    // The 9 is the eight characters of the closing tag plus the line break, so exactly one element
    // is swapped for the empty one.
    const std::size_t end = text.find("</Audio>", first) + 9;
    text.replace(first, end - first, "<Audio/>\n");
    const std::string dir = vesk_test::ScratchDir();
    ClipUnderTest clip(dir, "0001AB", 0, true);
    WriteText(dir + "/0001AB.XML", text);
    const Loaded loaded = LoadPath(clip, dir + "/0001AB.XML", 0, true);
    EXPECT_EQ(clip.clip->GetAudioChannel(), 2u);
    CAudioGetting audio;
    // The empty element still takes up channel 0 and keeps the next one at index 1; without the
    // slot, the second element would move down to 0.
    EXPECT_EQ(clip.clip->GetAudioGetting(0, audio), 0xFFFCFFF9);
    EXPECT_EQ(clip.clip->GetAudioGetting(1, audio), 0);
    // Only the audio records are checked, since the absent files raise flags of their own here
    // too.
    EXPECT_TRUE(loaded.error.audioErrors.empty());
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
