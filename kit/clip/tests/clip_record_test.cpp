// Recording clips onto card trees made here: the recording's checks of its essence layout and
// UMID, a clip recorded with real essence (ffmpeg DV frames, sox PCM) that ffprobe, xmllint and a
// reload accept, the observers' calls, and recordings given up (cancelled, dropped, or refused by
// a second location) that leave no file and no reservation behind.
#include <hollin/audio.h>
#include <hollin/clip_handle.h>
#include <hollin/clip_status.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/location_manager.h>
#include <hollin/video.h>
#include <hollin/xml/xml_convert.h>

#include <mostel/codec.h>
#include <mostel/datetime.h>

#include "../xml/tests/clip_writer_support.h"
#include "card_essence_support.h"
#include "card_tree_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo_middle_clip_manager::testing_support {
namespace {

using Lines = std::vector<std::string>;
constexpr long kInvalid = 0xFFFCFFFE;
constexpr long kAccess = 0xFFFCFFFB;
constexpr long kUnbound = 0xFFFCFFF6;
constexpr long kNotAvailable = 0xFFFCFFEA;
constexpr long kSubMedia = 0xFFFCFFDD;

// Every notification as one line: "added 0001AB", "finished".
class Observer : public IClipNotify {
public:
    Lines lines;
    bool ClipAdded(IClip* clip) override {
        std::string name;
        clip->GetName(name);
        lines.push_back("added " + name);
        return true;
    }
    bool ClipDeleted(IClip*) override {
        lines.push_back("deleted");
        return true;
    }
    bool ClipRenamed(const std::string& from, const std::string& to) override {
        lines.push_back("renamed " + from + " " + to);
        return true;
    }
    bool FinishedCreating(ICreatingClip* clip) override {
        lines.push_back(clip ? "finished" : "finished null");
        return true;
    }
};

// A UMID whose names repeat: the same number gives the same name.
const unsigned char* GivenUmid() {
    static const std::string umid = Umid();
    return reinterpret_cast<const unsigned char*>(umid.data());
}

std::string Name(IClip& clip) {
    std::string name;
    EXPECT_EQ(clip.GetName(name), 0);
    return name;
}

std::string VideoFile(IClip& clip) {
    CVideoGetting video;
    std::string path;
    EXPECT_EQ(clip.GetVideoGetting(video), 0);
    EXPECT_EQ(video.GetFileName(path), 0);
    return path;
}

std::string AudioFile(IClip& clip, unsigned long channel) {
    CAudioGetting audio;
    std::string path;
    EXPECT_EQ(clip.GetAudioGetting(channel, audio), 0);
    EXPECT_EQ(audio.GetFileName(path), 0);
    return path;
}

// The values of a 1080-line DV picture track of `size` bytes, set through `video`.
void FillVideo(ICreatingClip& recording, CVideoSetting& video, unsigned long long size) {
    ASSERT_EQ(recording.GetVideoSetting(video), 0);
    ASSERT_EQ(video.SetCodec(CCodec::DVCPROHD), 0);
    ASSERT_EQ(video.SetFrameRate(0x8100007C), 0);  // 59.94i, drop frame
    CTimecode timecode;
    ASSERT_TRUE(CXMLConvert::StrToTC("01:00:00:00", timecode));
    ASSERT_EQ(video.SetStartTimecode(timecode), 0);
    ASSERT_EQ(video.SetStartByteOffset(32768), 0);
    ASSERT_EQ(video.SetDataSize(size), 0);
    ASSERT_EQ(video.SetValidAudioFlag(true), 0);
}

// The files of clip `name` on the card, wherever they lie.
Lines ClipFiles(const Card& card, const std::string& name) {
    return Find(card.root, "-type f -name " + vesk_test::ShellQuote(name + "*"));
}

TEST(ClipRecord, BadChannelCountsAreRefusedAndReserveNothing) {
    struct Case {
        unsigned long video, audio;
    };
    Card card({});
    for (const Case c : {Case{0, 0}, Case{2, 0}, Case{1, 17}}) {
        SCOPED_TRACE(std::to_string(c.video) + " " + std::to_string(c.audio));
        CCreatingClip recording(c.video, c.audio, 0);
        EXPECT_EQ(recording.CommonInitialize(card.location, nullptr, nullptr, nullptr), kInvalid);
        std::string name;
        EXPECT_EQ(recording.GetName(name), kUnbound);
        EXPECT_EQ(recording.SetDuration(3), kUnbound);
        EXPECT_EQ(card.location.GetClipCount(), 0u);
    }
    // Sixteen channels are the most a recording takes.
    CCreatingClip sixteen(0, 16, 0);
    ASSERT_EQ(sixteen.CommonInitialize(card.location, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(sixteen.GetAudioChannel(), 16u);
}

TEST(ClipRecord, TheNewUmidTellsTheEssenceLayoutAndAGivenOneKeepsItsBytes) {
    struct Case {
        unsigned long video, audio;
        const char* material;  // byte 10 of the basic UMID, characters 20 and 21 of its text
    };
    Card card({});
    for (const Case c : {Case{1, 0, "06"}, Case{1, 1, "0D"}, Case{0, 1, "08"}, Case{0, 4, "09"}}) {
        SCOPED_TRACE(c.material);
        CCreatingClip recording(c.video, c.audio, 0);
        ASSERT_EQ(recording.CommonInitialize(card.location, nullptr, nullptr, nullptr), 0);
        std::string umid;
        ASSERT_EQ(recording.GetUMID(umid), 0);
        ASSERT_EQ(umid.size(), 64u);
        EXPECT_EQ(umid.substr(0, 4), "060A");
        EXPECT_EQ(umid.substr(20, 2), c.material);
        EXPECT_EQ(recording.Cancel(), 0);
    }
    const std::string given = Umid();
    CCreatingClip recording(1, 2, 0);
    ASSERT_EQ(recording.CommonInitialize(card.location, nullptr,
                                         reinterpret_cast<const unsigned char*>(given.data()),
                                         nullptr),
              0);
    std::string umid;
    ASSERT_EQ(recording.GetUMID(umid), 0);
    EXPECT_EQ(umid, UmidText());
    EXPECT_EQ(umid.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(ClipRecord, HandleOperationsBeforeDuringAndAfterTheRecording) {
    Card card({});
    CCreatingClip recording(1, 0, 0);
    EXPECT_EQ(recording.GetSplitSize(), 4194304u);
    recording.SetSplitSize(8);
    EXPECT_EQ(recording.GetSplitSize(), 8u);
    EXPECT_EQ(recording.Cancel(), kUnbound);
    ASSERT_EQ(recording.CommonInitialize(card.location, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(recording.IsLongGop());
    CClip other;
    EXPECT_EQ(recording.Clone(other), kNotAvailable);
    EXPECT_EQ(recording.Load(), kNotAvailable);
    EXPECT_EQ(recording.Delete(), kNotAvailable);
    EXPECT_EQ(recording.Save(nullptr, nullptr), kNotAvailable);
    EXPECT_EQ(recording.GetTextMemoCount(), 0u);
    EXPECT_EQ(recording.Cancel(), 0);
    EXPECT_EQ(recording.Cancel(), kAccess);
    EXPECT_EQ(recording.SetDuration(3), kAccess);
    std::string name;
    EXPECT_EQ(recording.GetName(name), kUnbound);
    CCreatingClip longGop(1, 0, 1);
    EXPECT_TRUE(longGop.IsLongGop());
}

TEST(ClipRecord, ARecordedClipHoldsItsEssenceAndReloadsPlayable) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("sox");
    VESK_REQUIRE_TOOL("xmllint");
    Card card({});
    auto manager = std::unique_ptr<CLocationManager>(
        CLocationManager::Load(card.root, &card.factory, CLocationManager::NONE, nullptr));
    ASSERT_TRUE(manager);
    Observer observer;
    CCreatingClip recording(1, 2, 0);
    ASSERT_EQ(recording.Initialize(*manager, nullptr, nullptr), 0);
    ASSERT_EQ(recording.RegisterNotify(&observer), 0);
    const std::string name = Name(recording);
    std::string umid;
    ASSERT_EQ(recording.GetUMID(umid), 0);

    // The essence goes into the files the items name.
    const std::string work = card.root + "/work";
    const Bytes dv = MakeDV(work);
    ASSERT_EQ(dv.size() % kFrames, 0u);
    const std::string videoFile = VideoFile(recording);
    EXPECT_EQ(videoFile, card.contents() + "VIDEO/" + name + ".MXF");
    WriteDVFile(videoFile, dv, umid);
    std::vector<std::string> audioFiles;
    for (unsigned channel = 0; channel < 2; ++channel) {
        audioFiles.push_back(AudioFile(recording, channel));
        WritePcmFile(audioFiles.back(), channel, MakePcm(work, channel), umid);
    }
    const std::string pictures =
        Probe(videoFile, "v", "stream=codec_name,nb_read_packets:packet=size");
    ASSERT_NE(pictures.find("codec_name=dvvideo"), std::string::npos) << pictures;
    const unsigned long long frames = Field(pictures, "nb_read_packets");
    EXPECT_EQ(frames, kFrames);

    ASSERT_EQ(recording.SetDuration(frames), 0);
    ASSERT_EQ(recording.SetDataSource(0), 0);
    CDateTime start;
    ASSERT_EQ(start.SetLocalTimeString("2026-12-14T09:30:00+09:00"), 0);
    ASSERT_EQ(recording.SetStartDate(start), 0);
    ASSERT_EQ(recording.SetEndDate(start), 0);
    CVideoSetting video;
    FillVideo(recording, video, Field(pictures, "size"));
    for (unsigned long channel = 0; channel < 2; ++channel) {
        const std::string sound = Probe(audioFiles[channel], "a", "stream=codec_name:packet=size");
        ASSERT_NE(sound.find("codec_name=pcm_s16le"), std::string::npos) << sound;
        CAudioSetting audio;
        ASSERT_EQ(recording.GetAudioSetting(channel, audio), 0);
        ASSERT_EQ(audio.SetSamplingRate(48000), 0);
        ASSERT_EQ(audio.SetBitsPerSample(16), 0);
        ASSERT_EQ(audio.SetStartByteOffset(32768), 0);
        ASSERT_EQ(audio.SetDataSize(Field(sound, "size")), 0);
    }

    // An interim save, then the final one.
    ASSERT_EQ(recording.RegisterTemp(), 0);
    const std::string clipFile = card.contents() + "CLIP/" + name + ".XML";
    EXPECT_EQ(ClipFiles(card, name), (Lines{"CONTENTS/AUDIO/" + name + "00.MXF",
                                            "CONTENTS/AUDIO/" + name + "01.MXF",
                                            "CONTENTS/CLIP/" + name + ".XML",
                                            "CONTENTS/VIDEO/" + name + ".MXF"}));
    EXPECT_TRUE(observer.lines.empty());
    CClip clip;
    ASSERT_EQ(recording.Register(clip), 0);
    EXPECT_EQ(observer.lines, (Lines{"added " + name, "finished"}));
    ExpectValid(clipFile);
    EXPECT_EQ(XPath(clipFile, Path("/KivoMain/ClipContent/GlobalClipID")), umid);
    EXPECT_EQ(Find(card.root, "-name '*.XM~'"), Lines{});
    EXPECT_EQ(Name(clip), name);
    EXPECT_TRUE(clip.CanPlay());
    // The handle is finished; the registered clip is held by `clip`.
    EXPECT_EQ(recording.Cancel(), kAccess);
    EXPECT_EQ(recording.GetName(umid), kUnbound);
    EXPECT_EQ(video.SetDataSize(1), kAccess);  // sealed

    // A fresh scan of the card finds the clip.
    CLocation fresh;
    ASSERT_EQ(fresh.Load(card.root, &card.factory, ILocation::NONE, 0, nullptr), 0);
    CClip again;
    ASSERT_EQ(again.Initialize(CClipName(name, &fresh)), 0);
    ASSERT_EQ(again.Load(), 0);
    EXPECT_TRUE(again.CanPlay());
    unsigned long duration = 0;
    ASSERT_EQ(again.GetDuration(duration), 0);
    EXPECT_EQ(duration, frames);
    EXPECT_EQ(again.GetAudioChannel(), 2u);
    // The registered clip outlives its handles.
    again.release();
    clip.release();
    recording.release();
    EXPECT_EQ(ClipFiles(card, name).size(), 4u);
    manager.release()->Unload();
}

// A recording given up by Cancel or by dropping its handle leaves no file on the card, and the
// next recording gets the same name (its number was freed); observers hear it ended.
TEST(ClipRecord, ACancelledOrDroppedRecordingLeavesNoFileAndFreesItsName) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "drop");
        Card card({});
        Observer observer;
        std::string name;
        {
            CCreatingClip recording(1, 2, 0);
            ASSERT_EQ(recording.CommonInitialize(card.location, nullptr, GivenUmid(), nullptr), 0);
            ASSERT_EQ(recording.RegisterNotify(&observer), 0);
            name = Name(recording);
            MakeFile(VideoFile(recording), 4096);
            MakeFile(AudioFile(recording, 0), 4096);
            MakeFile(AudioFile(recording, 1), 4096);
            ASSERT_EQ(recording.SetDuration(3), 0);
            ASSERT_EQ(recording.RegisterTemp(), 0);
            EXPECT_EQ(ClipFiles(card, name).size(), 4u);
            if (cancel) EXPECT_EQ(recording.Cancel(), 0);
        }
        EXPECT_EQ(observer.lines, Lines{"finished"});
        EXPECT_EQ(ClipFiles(card, name), Lines{});
        // Names follow the number; the first number is free again.
        ASSERT_EQ(card.location.SetCreationNumber(1), 0);
        CCreatingClip next(1, 0, 0);
        ASSERT_EQ(next.CommonInitialize(card.location, nullptr, GivenUmid(), nullptr), 0);
        EXPECT_EQ(Name(next), name);
    }
}

// A second location that cannot take the clip: the main location keeps no reservation.
TEST(ClipRecord, ASecondLocationRefusingLeavesNoReservationInTheMain) {
    Card card({});
    Card second({}, 0, nullptr, card.root + "/second");
    ASSERT_EQ(second.location.Unload(), 0);
    std::string first;
    {
        Card other({}, 0, nullptr, card.root + "/other");
        CCreatingClip probe(1, 0, 0);
        ASSERT_EQ(probe.CommonInitialize(other.location, nullptr, GivenUmid(), nullptr), 0);
        first = Name(probe);
    }
    CCreatingClip recording(1, 0, 0);
    EXPECT_EQ(recording.CommonInitialize(card.location, &second.location, GivenUmid(), nullptr),
              kSubMedia);
    std::string name;
    EXPECT_EQ(recording.GetName(name), kUnbound);
    // Names follow the number; the first number is still free.
    ASSERT_EQ(card.location.SetCreationNumber(1), 0);
    CCreatingClip next(1, 0, 0);
    ASSERT_EQ(next.CommonInitialize(card.location, nullptr, GivenUmid(), nullptr), 0);
    EXPECT_EQ(Name(next), first);
}

// Main and second location: without a proxy nothing goes to the second card, whose reservation
// is given up at Register.
TEST(ClipRecord, WithoutAProxyTheSecondCardGetsNothing) {
    Card card({});
    Card second({}, 0, nullptr, card.root + "/second");
    CCreatingClip recording(1, 0, 0);
    ASSERT_EQ(recording.CommonInitialize(card.location, &second.location, nullptr, nullptr), 0);
    EXPECT_NE(recording.GetSubFileIOFactory(), nullptr);
    const std::string name = Name(recording);
    ASSERT_EQ(recording.SetDuration(3), 0);
    CVideoSetting video;
    FillVideo(recording, video, 3 * 480000);
    ASSERT_EQ(recording.SetDataSource(1), 0);
    CClip clip;
    ASSERT_EQ(recording.Register(clip), 0);
    EXPECT_EQ(ClipFiles(card, name), Lines{"CONTENTS/CLIP/" + name + ".XML"});
    EXPECT_EQ(Find(second.root, "-type f -path '*CLIP*'"), Lines{});
    // The name is free again on the second card.
    CCreatingClip there(1, 0, 0);
    const std::string wished = name;
    ASSERT_EQ(there.CommonInitialize(second.location, nullptr, nullptr, &wished), 0);
    EXPECT_EQ(Name(there), name);
}

// An observer refusing the new clip: 0xFFFCFFF7, the clip bound to `out` and still recording.
TEST(ClipRecord, AnObserverRefusingTheNewClipLeavesTheRecordingOpen) {
    struct Refusing : Observer {
        bool ClipAdded(IClip* clip) override {
            Observer::ClipAdded(clip);
            return false;
        }
    };
    Card card({});
    Refusing observer;
    CCreatingClip recording(1, 0, 0);
    ASSERT_EQ(recording.CommonInitialize(card.location, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(recording.RegisterNotify(&observer), 0);
    const std::string name = Name(recording);
    CVideoSetting video;
    FillVideo(recording, video, 3 * 480000);
    ASSERT_EQ(recording.SetDataSource(1), 0);
    ASSERT_EQ(recording.SetDuration(3), 0);
    CClip clip;
    EXPECT_EQ(recording.Register(clip), static_cast<long>(0xFFFCFFF7));
    EXPECT_EQ(observer.lines, Lines{"added " + name});
    EXPECT_EQ(Name(clip), name);
    EXPECT_EQ(recording.Cancel(), 0);
}

// The shared settings of the AV recordings: refused when incomplete, else in every new item.
TEST(ClipRecord, AnAVRecordingTakesItsLayoutAndFormatsFromTheSharedSettings) {
    EXPECT_EQ(CCreatingAVClip::SetAVChannel(2, 0), kInvalid);
    EXPECT_EQ(CCreatingAVClip::SetAVChannel(0, 0), kInvalid);
    EXPECT_EQ(CCreatingAVClip::SetAVChannel(1, 17), kInvalid);
    CVideoFormat pictures;
    EXPECT_EQ(CCreatingAVClip::SetVideoFormat(pictures), kInvalid);
    ASSERT_EQ(pictures.SetCodec(CCodec::DVCPROHD), 0);
    EXPECT_EQ(CCreatingAVClip::SetVideoFormat(pictures), kInvalid);  // no frame rate
    ASSERT_EQ(pictures.SetFrameRate(0x8100007C), 0);
    ASSERT_EQ(pictures.SetAspectRatio(0x20000), 0);  // 16:9
    pictures.SetValidAudioFlag(true);
    CAudioFormat sound;
    ASSERT_EQ(sound.SetSamplingRate(48000), 0);
    EXPECT_EQ(CCreatingAVClip::SetAudioFormat(sound), kInvalid);  // no bits per sample
    ASSERT_EQ(sound.SetBitsPerSample(16), 0);
    ASSERT_EQ(CCreatingAVClip::SetAVChannel(1, 3), 0);
    ASSERT_EQ(CCreatingAVClip::SetVideoFormat(pictures), 0);
    ASSERT_EQ(CCreatingAVClip::SetAudioFormat(sound), 0);
    unsigned long video = 0;
    unsigned long audio = 0;
    CCreatingAVClip::GetAVChannel(video, audio);
    EXPECT_EQ(video * 100 + audio, 103u);

    Card card({});
    CCreatingAVClip recording;
    ASSERT_EQ(recording.CommonInitialize(card.location, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(recording.IsLongGop());
    std::string umid;
    ASSERT_EQ(recording.GetUMID(umid), 0);
    EXPECT_EQ(umid.substr(20, 2), "0D");
    CVideoGetting picture;
    ASSERT_EQ(recording.GetVideoGetting(picture), 0);
    CCodec codec;
    unsigned long value = 0;
    ASSERT_EQ(picture.GetCodec(codec), 0);
    EXPECT_TRUE(codec == CCodec::DVCPROHD);
    ASSERT_EQ(picture.GetFrameRate(value), 0);
    EXPECT_EQ(value, 0x8100007Cu);
    ASSERT_EQ(picture.GetAspectRatio(value), 0);
    EXPECT_EQ(value, 0x20000u);
    EXPECT_NE(picture.GetPulldown(value), 0);
    ASSERT_EQ(recording.GetAudioChannel(), 3u);
    for (unsigned long channel = 0; channel < 3; ++channel) {
        CAudioGetting item;
        ASSERT_EQ(recording.GetAudioGetting(channel, item), 0);
        ASSERT_EQ(item.GetSamplingRate(value), 0);
        EXPECT_EQ(value, 48000u);
        ASSERT_EQ(item.GetBitsPerSample(value), 0);
        EXPECT_EQ(value, 16u);
    }
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
