// Loading a clip from its location: the items the location lists, the clip XML with its retry
// over the temporary file, and the essence checks that decide playability and salvage.
#include <gtest/gtest.h>

#include <hollin/clip_play_info.h>
#include <hollin/clip_status.h>
#include <hollin/video.h>
#include <mostel/codec.h>

#include <algorithm>
#include <filesystem>

#include "../xml/tests/clip_loader_support.h"
#include "playing_location.h"

namespace kivo_middle_clip_manager::testing_support {
namespace {

// A location that lists one video file, two audio channels, voice memo 1 and a thumbnail, and
// optionally a temporary clip file and proxy files.
class CardLocation : public PlayingLocation {
public:
    CardLocation(const std::string& dir, IFileIOFactory* factory) : PlayingLocation(dir, factory) {}
    bool temp = false;
    bool proxyAV = false;
    bool proxyRTM = false;
    // The answer comes from the flag alone, never from the disk, so a test that writes a .XM~ file
    // must also set temp for the clip to hear of it.
    long IsTempClipFile(const std::string&, bool& exists) override {
        exists = temp;
        return 0;
    }
    // While proxyAV is off the answer is CLIP_ERR_NOT_SET and path stays untouched; once it is on,
    // FakeLocation supplies the name. The RTM variant has its own switch, so a test can offer one
    // proxy file without the other.
    long GetProxyAVFileName(const std::string& name, std::string& path) override {
        if (!proxyAV) return CLIP_ERR_NOT_SET;
        return FakeLocation::GetProxyAVFileName(name, path);
    }
    long GetProxyRTMFileName(const std::string& name, std::string& path) override {
        if (!proxyRTM) return CLIP_ERR_NOT_SET;
        return FakeLocation::GetProxyRTMFileName(name, path);
    }
    ILocation* Clone() override { return nullptr; }
};

// A DV50 clip of 300 frames at 59.94i with two 16-bit channels whose sizes match the duration;
// version 1 adds a proxy element.
std::string SoundDocument(int version = 0) {
    // The video size is 300 frames of 240000 bytes, which makes 72000000. Tests that edit this
    // text further must search for the values set here, not for those ClipDocument wrote.
    std::string d = ClipDocument(0, version);
    d = Replace(d, "<DataSize>1000000</DataSize>", "<DataSize>72000000</DataSize>");
    d = Replace(d, "<BitsPerSample>24</BitsPerSample>", "<BitsPerSample>16</BitsPerSample>");
    return d;
}

class ClipLoad : public ::testing::Test {
protected:
    // The order matters: the location takes the factory and the clip takes the location. Tests may
    // still change the location's flags afterwards, as long as they do so before Load.
    void SetUp() override {
        dir = vesk_test::ScratchDir() + "/load";
        std::filesystem::create_directories(dir);
        factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
        location = new CardLocation(dir, factory);
        clip = new CClipImp("0001AB", *location, false);
    }
    void TearDown() override {
        // The clip goes before the factory, because it was built on a location that uses that
        // factory.
        clip->Release();
        factory->Release();
    }
    void Write(const std::string& file, const std::string& text) {
        WriteText(dir + "/" + file, text);
    }
    // Records are copied out before the capture ends with this call. They are appended to
    // messages, so a test that loads several clips has to clear the list between them.
    long LoadCapturing() {
        kivo_middle_common::LogCapture capture;
        const long status = clip->Load();
        for (const auto& record : capture.Records()) messages.push_back(record.message);
        return status;
    }
    bool Logged(const std::string& text) const {
        return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
            return m.find(text) != std::string::npos;
        });
    }

    std::string dir;
    IFileIOFactory* factory = nullptr;
    CardLocation* location = nullptr;
    CClipImp* clip = nullptr;
    std::vector<std::string> messages;
};

TEST_F(ClipLoad, CleanClipLoadsPlayableAndSealsItsEssence) {
    Write("0001AB.XML", SoundDocument());
    ASSERT_EQ(LoadCapturing(), 0) << ::testing::PrintToString(messages);
    EXPECT_FALSE(clip->IsError());
    EXPECT_TRUE(clip->CanPlay());
    EXPECT_FALSE(clip->CanSalvage());
    unsigned long duration = 0;
    ASSERT_EQ(clip->GetDuration(duration), 0);
    EXPECT_EQ(duration, 300u);
    EXPECT_EQ(clip->GetAudioChannel(), 2u);
    CVideoSetting video;
    EXPECT_EQ(clip->GetVideoSetting(video), 0);
    // Sealing shows at the write: GetVideoSetting still hands out the item and answers 0, but
    // changing a value through it is refused.
    EXPECT_EQ(video.SetDataSize(1), static_cast<long>(CLIP_ERR_ACCESS));
    EXPECT_EQ(clip->Load(), static_cast<long>(CLIP_ERR_RELOAD));
}

TEST_F(ClipLoad, MissingClipFileIsFatalAndNotRepeated) {
    EXPECT_EQ(clip->Load(), kNoFile);
    EXPECT_TRUE(clip->IsError());
    EXPECT_FALSE(clip->CanPlay());
    // Only this second call is captured, so the message checked below cannot come from the first
    // load.
    EXPECT_EQ(LoadCapturing(), static_cast<long>(CLIP_ERR_RELOAD_BROKEN));
    EXPECT_TRUE(Logged("Load() is already called and clip is error."));
}

TEST_F(ClipLoad, BrokenClipFileFallsBackToTheTemporaryFile) {
    Write("0001AB.XML", "<KivoMain><ClipContent>");
    Write("0001AB.XM~", SoundDocument());
    location->temp = true;
    // A successful fallback still reports errors. The clip is then in error, salvageable and
    // playable all at once, so IsError alone does not rule out playback.
    ASSERT_EQ(LoadCapturing(), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
    EXPECT_TRUE(Logged("Find temp clip file(ClipName = 0001AB)."));
    EXPECT_TRUE(clip->IsError());
    EXPECT_TRUE(clip->CanSalvage());
    EXPECT_TRUE(clip->CanPlay());
    unsigned long duration = 0;
    EXPECT_EQ(clip->GetDuration(duration), 0);
    // The broken main file carries no duration, so 300 shows that the temporary file was read.
    EXPECT_EQ(duration, 300u);
}

TEST_F(ClipLoad, BrokenClipFileWithoutTemporaryFileCannotPlay) {
    Write("0001AB.XML", "<KivoMain><ClipContent>");
    ASSERT_EQ(clip->Load(), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
    // The status is the same as after a successful fallback; only CanPlay and CanSalvage tell the
    // two outcomes apart.
    EXPECT_FALSE(clip->CanPlay());
    EXPECT_FALSE(clip->CanSalvage());
}

// Essence checks: each case edits the clean document.
TEST_F(ClipLoad, EssenceChecksDecidePlayability) {
    // Each row replaces from with to in SoundDocument's text. At two bytes a sample, 960928 bytes
    // hold 480464 samples, 16 below 480480, and 960926 hold 480463. Video has no such tolerance.
    // The 24-bit row loads with status 0 yet cannot play, and size is not the cause: 480480
    // samples of three bytes need 1441440 of the 2880000 bytes.
    struct Case {
        const char* name;
        std::string from, to;
        long result;
        bool canPlay;
        const char* logged;
    };
    // 300 frames at 59.94i span 480480 samples: 16 short still pass, 17 short do not.
    const Case cases[] = {
        {"audio 16 samples short", "<DataSize>2880000</DataSize>", "<DataSize>960928</DataSize>",
         0, true, ""},
        {"audio 17 samples short", "<DataSize>2880000</DataSize>", "<DataSize>960926</DataSize>",
         CLIP_ERR_LOADED_WITH_ERRORS, false, "DataSize(Audio)"},
        {"video one byte short", "<DataSize>72000000</DataSize>", "<DataSize>71999999</DataSize>",
         CLIP_ERR_LOADED_WITH_ERRORS, false, "DataSize(Video)"},
        {"24-bit channel of DV", "<BitsPerSample>16</BitsPerSample>",
         "<BitsPerSample>24</BitsPerSample>", 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A clip accepts Load only once, so every row needs a new one. The framework has already
        // run SetUp before the first row, hence TearDown first; its own final TearDown releases
        // the last row's clip.
        TearDown();
        SetUp();
        messages.clear();
        Write("0001AB.XML", Replace(SoundDocument(), c.from, c.to));
        EXPECT_EQ(LoadCapturing(), c.result);
        EXPECT_EQ(clip->CanPlay(), c.canPlay);
        EXPECT_FALSE(clip->CanSalvage());
        // Rows that give no text skip this check; they do not claim that the load logged nothing.
        if (*c.logged) {
            EXPECT_TRUE(Logged(c.logged));
        }
    }
}

TEST_F(ClipLoad, Avc1080AtProgressive5994IsRefusedWithoutRecord) {
    std::string d = ClipDocument(0, 3);
    // Removes the whole proxy element so that it cannot be the reason for the failed load. The 9
    // is the length of the closing tag with its newline. The element must be present, since erase
    // throws when its start is not found.
    d.erase(d.find("<Proxy>"), d.find("</Proxy>\n") + 9 - d.find("<Proxy>"));
    d = Replace(d, "59.94i</FrameRate>", "59.94p</FrameRate>");
    // The edit unit is one frame's duration, so it has to halve along with the change from 59.94i
    // to 59.94p.
    d = Replace(d, "<EditUnit>1001/30000", "<EditUnit>1001/60000");
    Write("0001AB.XML", d);
    ASSERT_EQ(LoadCapturing(), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS))
        << ::testing::PrintToString(messages);
    EXPECT_TRUE(Logged("Codec or FrameRate")) << ::testing::PrintToString(messages);
    EXPECT_FALSE(clip->CanPlay());
    EXPECT_FALSE(clip->CanSalvage());
}

// An intra-coded video file holds 512 bytes more than its frames.
TEST_F(ClipLoad, AvcIntraVideoSizeNeedsItsExtraBytes) {
    const unsigned long long frames =
        300ull * CCalcSize(CCodec::AvcI(100, 1080), CFrameRate(0x0100007C)).GetFrameDataSize();
    // With a frame size of zero the loop would compare sizes of 512 and 0 and prove nothing about
    // real frames.
    ASSERT_GT(frames, 0u);
    for (const unsigned long long size : {frames + 512, frames}) {
        SCOPED_TRACE(size);
        TearDown();
        SetUp();
        messages.clear();
        std::string d = ClipDocument(0, 3);
        d.erase(d.find("<Proxy>"), d.find("</Proxy>\n") + 9 - d.find("<Proxy>"));
        d = Replace(d, "<BitsPerSample>24<", "<BitsPerSample>16<");
        d = Replace(d, "<DataSize>1000000<", "<DataSize>" + std::to_string(size) + "<");
        Write("0001AB.XML", d);
        const bool whole = size == frames + 512;
        EXPECT_EQ(LoadCapturing(), whole ? 0 : static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS))
            << ::testing::PrintToString(messages);
        EXPECT_EQ(clip->CanPlay(), whole);
        // Checked in both directions: the short file must log the size message and the whole one
        // must not.
        EXPECT_EQ(Logged("DataSize(Video)"), !whole);
    }
}

TEST_F(ClipLoad, ProxyWithoutRtmFileIsIncomplete) {
    Write("0001AB.XML", SoundDocument(1));
    // Only the AV file is offered; proxyRTM stays off, which leaves the document's proxy element
    // half backed.
    location->proxyAV = true;
    ASSERT_EQ(clip->Load(), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
    CProxy proxy;
    // The incomplete proxy is still handed out, so a caller learns of the problem from Load's
    // status and not from here.
    EXPECT_EQ(clip->GetProxy(proxy), 0);
    EXPECT_FALSE(clip->CanSalvage());
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
