// Recording clips onto card trees made here: the recording's checks of its essence layout and
// UMID, a clip recorded with real essence (ffmpeg DV frames, sox PCM) that ffprobe, xmllint and a
// reload accept, the observers' calls, and recordings given up (cancelled, dropped, or refused by
// a second location) that leave no file and no reservation behind.
#include <hollin/audio.h>
#include <hollin/clip_handle.h>
#include <hollin/clip_utility.h>
#include <hollin/clip_status.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/location_manager.h>
#include <hollin/memo.h>
#include <hollin/proxy.h>
#include <hollin/video.h>
#include <hollin/xml/xml_convert.h>

#include <mostel/codec.h>
#include <mostel/datetime.h>

#include "../xml/tests/clip_writer_support.h"
#include "../xml/tests/file_writer_doubles.h"
#include "CreatingClipImp.h"
#include "card_essence_support.h"
#include "card_tree_support.h"

#include <gtest/gtest.h>

#include <mostel/log.h>
#include <nollan/umid.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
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
constexpr long kSubAccess = 0xFFFCFFDC;
constexpr long kNotSet = 0xFFFCFFFA;

// Every notification as one line: "added 0001AB", "finished".
class Observer : public IClipNotify {
public:
    Lines lines;
    bool refuse = false;  // answers ClipAdded with false
    bool ClipAdded(IClip* clip) override {
        std::string name;
        clip->GetName(name);
        lines.push_back("added " + name);
        return !refuse;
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
void FillVideo(ICreatingClip& recording, CVideoSetting& video, unsigned long long size,
               const CCodec& codec = CCodec::DVCPROHD) {
    ASSERT_EQ(recording.GetVideoSetting(video), 0);
    ASSERT_EQ(video.SetCodec(codec), 0);
    ASSERT_EQ(video.SetFrameRate(0x8100007C), 0);  // 59.94i, drop frame
    CTimecode timecode;
    ASSERT_TRUE(CXMLConvert::StrToTC("01:00:00:00", timecode));
    ASSERT_EQ(video.SetStartTimecode(timecode), 0);
    // A long-GOP clip keeps no byte positions of its own.
    if (!(codec == CCodec(3, 50, 1080))) {
        ASSERT_EQ(video.SetStartByteOffset(32768), 0);
        ASSERT_EQ(video.SetDataSize(size), 0);
    }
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
    EXPECT_EQ(dynamic_cast<CCreatingClipImp&>(*sixteen.getImp()).CreateAudio(0),
              static_cast<long>(0xFFFCFFED));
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
            if (cancel) {
                EXPECT_EQ(recording.Cancel(), 0);
            }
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

// Unloading a recording tells the observers it ended, once; without saves on register neither
// the interim nor the final registration writes clip XML.
TEST(ClipRecord, UnloadEndsTheRecordingAndARecordingWithoutSavesWritesNoXml) {
    Card card({});
    {
        Observer observer;
        CCreatingClip recording(1, 0, 0);
        ASSERT_EQ(recording.CommonInitialize(card.location, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(recording.RegisterNotify(&observer), 0);
        const std::string name = Name(recording);
        ASSERT_EQ(recording.Unload(), 0);
        EXPECT_EQ(observer.lines, Lines{"finished"});
        EXPECT_EQ(recording.SetDuration(3), kAccess);
        recording.release();
        EXPECT_EQ(observer.lines, Lines{"finished"});
        EXPECT_EQ(ClipFiles(card, name), Lines{});
    }
    Observer observer;
    CCreatingClip recording(1, 0, 0);
    ASSERT_EQ(recording.CommonInitialize(card.location, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(recording.RegisterNotify(&observer), 0);
    dynamic_cast<CCreatingClipImp&>(*recording.getImp()).saveOnRegister(false);
    const std::string name = Name(recording);
    MakeFile(VideoFile(recording), 4096);
    ASSERT_EQ(recording.RegisterTemp(), 0);
    EXPECT_EQ(ClipFiles(card, name), Lines{"CONTENTS/VIDEO/" + name + ".MXF"});
    CClip clip;
    ASSERT_EQ(recording.Register(clip), 0);
    EXPECT_EQ(observer.lines, (Lines{"added " + name, "finished"}));
    EXPECT_EQ(ClipFiles(card, name), Lines{"CONTENTS/VIDEO/" + name + ".MXF"});
}

// ---- a second card beside the main one

// Bytes that differ from block to block, longer than one copy block.
void MakeBytes(const std::string& path, std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 251);
    std::filesystem::create_directories(path.substr(0, path.rfind('/')));
    std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of a card that can no longer be written: a plain file in its place.
void Block(const Card& card, const std::string& folder) {
    const std::string path = card.contents() + folder;
    std::filesystem::remove_all(path);
    MakeFile(path, 1);
}

// A location whose commits answer 0xFFFCFFFB once told to; its clones share the switch.
class CommitRefusingLocation : public CLocation {
public:
    CommitRefusingLocation() = default;
    CommitRefusingLocation(const CommitRefusingLocation&) = default;
    std::shared_ptr<bool> refuse = std::make_shared<bool>(false);
    long Commit(const std::string& name) override {
        return *refuse ? kAccess : CLocation::Commit(name);
    }
    ILocation* Clone() override { return new CommitRefusingLocation(*this); }
};

// A recording on a main card with a second card: proxy, one voice memo (its recording finished
// unless `memoStillRecording`) and thumbnail, with the files a clip writer makes where the items
// and their twins say.
struct TwoCardRecording {
    const std::string scratch = vesk_test::ScratchDir();
    Card card{{}, 0, nullptr, scratch + "/main"};
    Card second{{}, 0, nullptr, scratch + "/second"};
    Observer observer;
    CCreatingClip recording{1, 0, 0};
    std::string name;
    unsigned long memo = 0;
    CVoiceMemo voice;
    CVideoSetting video;

    void Start(ILocation* sub = nullptr, bool memoStillRecording = false) {
        SetProxyFormat(2);
        ASSERT_EQ(recording.CommonInitialize(card.location, sub ? sub : &second.location,
                                             nullptr, nullptr),
                  0);
        ASSERT_EQ(recording.RegisterNotify(&observer), 0);
        name = Name(recording);
        CProxy proxy;
        CProxy twin;
        ASSERT_EQ(recording.CreateProxy(proxy), 0);
        ASSERT_EQ(recording.GetSubProxy(twin), 0);
        for (CProxy* item : {&proxy, &twin}) {
            std::string av, rtm;
            ASSERT_EQ(item->GetAVFileName(av), 0);
            ASSERT_EQ(item->GetRTMFileName(rtm), 0);
            MakeBytes(av, 5000, 1);
            MakeBytes(rtm, 100, 2);
        }
        ASSERT_EQ(recording.CreateVoiceMemo(voice), 0);
        ASSERT_EQ(voice.GetMemoID(memo), 0);
        ASSERT_EQ(voice.SetSamplingRate(12000), 0);
        ASSERT_EQ(voice.SetBitsPerSample(16), 0);
        CVoiceMemo voiceTwin;
        ASSERT_EQ(recording.GetSubVoiceMemo(memo, voiceTwin), 0);
        for (CVoiceMemo* item : {&voice, &voiceTwin}) {
            std::string path;
            ASSERT_EQ(item->GetFileName(path), 0);
            MakeBytes(path, 3000, 3);
        }
        if (!memoStillRecording) {
            ASSERT_EQ(voice.FinishCreate(), 0);
        }
        CThumbnail thumbnail;
        ASSERT_EQ(recording.CreateThumbnail(thumbnail), 0);
        ASSERT_EQ(thumbnail.SetFrameOffset(0), 0);
        ASSERT_EQ(thumbnail.SetWidth(80), 0);
        ASSERT_EQ(thumbnail.SetHeight(60), 0);
        std::string icon;
        ASSERT_EQ(thumbnail.GetFileName(icon), 0);
        MakeBytes(icon, 2600, 4);
        MakeFile(VideoFile(recording), 4096);
        ASSERT_EQ(recording.SetDuration(3), 0);
        FillVideo(recording, video, 3 * 480000);
        ASSERT_EQ(recording.SetDataSource(1), 0);
    }
    Lines MainFiles() const { return ClipFiles(card, name); }
    Lines SubFiles() const { return ClipFiles(second, name); }
    Lines Files(const std::vector<std::string>& kinds) const {
        Lines lines;
        for (const std::string& kind : kinds) {
            if (kind == "clip") lines.push_back("CONTENTS/CLIP/" + name + ".XML");
            if (kind == "icon") lines.push_back("CONTENTS/ICON/" + name + ".BMP");
            if (kind == "proxy") {
                lines.push_back("CONTENTS/PROXY/" + name + ".BIN");
                lines.push_back("CONTENTS/PROXY/" + name + ".MP4");
            }
            if (kind == "video") lines.push_back("CONTENTS/VIDEO/" + name + ".MXF");
            if (kind == "voice") lines.push_back("CONTENTS/VOICE/" + name + "00.WAV");
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    std::string SubClipFile() const { return second.contents() + "CLIP/" + name + ".XML"; }
};

TEST(ClipRecordTwoCards, WithAProxyTheSecondCardGetsClipXmlThumbnailProxyAndVoiceMemo) {
    VESK_REQUIRE_TOOL("xmllint");
    InChild([] {
        TwoCardRecording r;
        r.Start();
        // The twins are on the second card and share the memo's values.
        CVoiceMemo twin;
        ASSERT_EQ(r.recording.GetSubVoiceMemo(r.memo, twin), 0);
        std::string path;
        ASSERT_EQ(twin.GetFileName(path), 0);
        EXPECT_EQ(path, r.second.contents() + "VOICE/" + r.name + "00.WAV");
        ASSERT_EQ(twin.SetOffset(2), 0);
        unsigned long offset = 0;
        ASSERT_EQ(r.voice.GetOffset(offset), 0);
        EXPECT_EQ(offset, 2u);
        EXPECT_EQ(r.recording.GetSubVoiceMemo(r.memo + 1, twin), kNotSet);
        ASSERT_EQ(r.recording.RegisterTemp(), 0);
        EXPECT_EQ(r.SubFiles(), r.Files({"clip", "proxy", "voice"}));

        CClip clip;
        ASSERT_EQ(r.recording.Register(clip), 0);
        EXPECT_EQ(r.observer.lines, (Lines{"added " + r.name, "finished"}));
        EXPECT_EQ(r.MainFiles(), r.Files({"clip", "icon", "proxy", "video", "voice"}));
        EXPECT_EQ(r.SubFiles(), r.Files({"clip", "icon", "proxy", "voice"}));
        const std::string icon = "ICON/" + r.name + ".BMP";
        const auto same = vesk_test::Run("cmp " + vesk_test::ShellQuote(r.card.contents() + icon) +
                                         " " +
                                         vesk_test::ShellQuote(r.second.contents() + icon));
        EXPECT_EQ(same.exitCode, 0) << same.output;
        ExpectValid(r.SubClipFile());
        std::string umid;
        ASSERT_EQ(clip.GetUMID(umid), 0);
        EXPECT_EQ(XPath(r.SubClipFile(), Path("/KivoMain/ClipContent/GlobalClipID")), umid);
        EXPECT_EQ(Find(r.second.root, "-name '*.XM~'"), Lines{});

        // The second card's clip is committed: it outlives the handles, and a fresh scan lists it
        // with its memo and proxy.
        twin.release();
        r.voice.release();
        r.video.release();
        clip.release();
        r.recording.release();
        EXPECT_EQ(r.SubFiles(), r.Files({"clip", "icon", "proxy", "voice"}));
        CLocation fresh;
        ASSERT_EQ(fresh.Load(r.second.root, &r.second.factory, ILocation::NONE, 0, nullptr), 0);
        std::vector<std::string> names;
        ASSERT_EQ(fresh.GetClipNameList(names), 0);
        EXPECT_EQ(names, std::vector<std::string>{r.name});
        std::list<unsigned long> memos;
        ASSERT_EQ(fresh.GetVoiceMemoIDList(r.name, memos), 0);
        EXPECT_EQ(memos, std::list<unsigned long>{r.memo});
        ASSERT_EQ(fresh.GetProxyAVFileName(r.name, path), 0);
    });
}

// Deleting the proxy while recording gives the second card up with its twins.
TEST(ClipRecordTwoCards, DeletingTheProxyGivesTheSecondCardUp) {
    InChild([] {
        TwoCardRecording r;
        r.Start();
        ASSERT_EQ(r.recording.DeleteProxy(), 0);
        CProxy twin;
        EXPECT_EQ(r.recording.GetSubProxy(twin), kNotSet);
        CVoiceMemo voiceTwin;
        EXPECT_EQ(r.recording.GetSubVoiceMemo(r.memo, voiceTwin), kNotSet);
        EXPECT_EQ(r.recording.GetSubFileIOFactory(), nullptr);
        EXPECT_EQ(r.SubFiles(), Lines{});
        CClip clip;
        ASSERT_EQ(r.recording.Register(clip), 0);
        EXPECT_EQ(r.MainFiles(), r.Files({"clip", "icon", "video", "voice"}));
        EXPECT_EQ(r.SubFiles(), Lines{});
    });
}

// A second card that cannot take the thumbnail or the clip XML at Register: 0xFFFCFFDC, the
// recording finished, the main clip whole, nothing of the clip left on the second card.
TEST(ClipRecordTwoCards, ASecondCardThatCannotBeWrittenLeavesTheMainClipIntact) {
    VESK_REQUIRE_TOOL("xmllint");
    InChild([] {
        for (const char* folder : {"ICON", "CLIP"}) {
            SCOPED_TRACE(folder);
            TwoCardRecording r;
            r.Start();
            Block(r.second, folder);
            CClip clip;
            {
                kivo_middle_common::LogCapture capture;
                EXPECT_EQ(r.recording.Register(clip), kSubAccess);
                bool told = false;
                for (const auto& record : capture.Records())
                    told = told || record.message == std::string("Fail to access sub media.");
                EXPECT_TRUE(told);
            }
            EXPECT_EQ(r.recording.Cancel(), kAccess);
            EXPECT_EQ(r.observer.lines, (Lines{"added " + r.name, "finished"}));
            EXPECT_EQ(Name(clip), r.name);
            EXPECT_TRUE(clip.CanPlay());
            EXPECT_EQ(r.MainFiles(), r.Files({"clip", "icon", "proxy", "video", "voice"}));
            ExpectValid(r.card.contents() + "CLIP/" + r.name + ".XML");
            EXPECT_EQ(r.SubFiles(), Lines{});
            // A fresh scan of the main card finds the clip with its memo and proxy.
            CLocation fresh;
            ASSERT_EQ(fresh.Load(r.card.root, &r.card.factory, ILocation::NONE, 0, nullptr), 0);
            std::list<unsigned long> memos;
            ASSERT_EQ(fresh.GetVoiceMemoIDList(r.name, memos), 0);
            EXPECT_EQ(memos, std::list<unsigned long>{r.memo});
            std::string proxy;
            EXPECT_EQ(fresh.GetProxyAVFileName(r.name, proxy), 0);
        }
    });
}

// Observers refusing the new clip after both cards committed it: dropped then, it leaves neither
// card a file; registered at a second try, both cards keep it.
TEST(ClipRecordTwoCards, AClipTheObserversRefuseLeavesBothCardsUnlessRegisteredAgain) {
    InChild([] {
        for (const bool again : {false, true}) {
            SCOPED_TRACE(again ? "registered again" : "dropped");
            TwoCardRecording r;
            r.Start();
            ASSERT_EQ(r.recording.RegisterTemp(), 0);
            r.observer.refuse = true;
            CClip clip;
            EXPECT_EQ(r.recording.Register(clip), static_cast<long>(0xFFFCFFF7));
            EXPECT_EQ(r.MainFiles(), r.Files({"clip", "icon", "proxy", "video", "voice"}));
            EXPECT_EQ(r.SubFiles(), r.Files({"clip", "icon", "proxy", "voice"}));
            if (again) {
                r.observer.refuse = false;
                EXPECT_EQ(r.recording.Register(clip), 0);
                EXPECT_EQ(r.recording.GetSubFileIOFactory(), nullptr);
            }
            r.voice.release();
            r.video.release();
            clip.release();
            r.recording.release();
            if (again) {
                EXPECT_EQ(r.MainFiles(), r.Files({"clip", "icon", "proxy", "video", "voice"}));
                EXPECT_EQ(r.SubFiles(), r.Files({"clip", "icon", "proxy", "voice"}));
            } else {
                EXPECT_EQ(r.MainFiles(), Lines{});
                EXPECT_EQ(r.SubFiles(), Lines{});
            }
            for (Card* card : {&r.card, &r.second}) {
                CLocation fresh;
                ASSERT_EQ(fresh.Load(card->root, &card->factory, ILocation::NONE, 0, nullptr), 0);
                EXPECT_EQ(fresh.GetClipCount(), again ? 1u : 0u);
            }
        }
    });
}

// The second card's commit answering 0xFFFCFFFB: the clip is committed on the main card, so the
// observers are told; the answer is 0xFFFCFFFB and the handle stays open.
TEST(ClipRecordTwoCards, ASecondCardRefusingItsCommitTellsTheObserversAndKeepsTheHandleOpen) {
    InChild([] {
        TwoCardRecording r;
        CommitRefusingLocation refusing;
        ASSERT_EQ(refusing.Load(r.second.root, &r.second.factory, ILocation::NONE, 0, nullptr), 0);
        r.Start(&refusing);
        *refusing.refuse = true;
        CClip clip;
        EXPECT_EQ(r.recording.Register(clip), kAccess);
        EXPECT_EQ(r.observer.lines, (Lines{"added " + r.name, "finished"}));
        EXPECT_EQ(Name(clip), r.name);
        EXPECT_EQ(Name(r.recording), r.name);
        EXPECT_EQ(r.MainFiles(), r.Files({"clip", "icon", "proxy", "video", "voice"}));
        EXPECT_EQ(r.recording.GetSubFileIOFactory(), nullptr);
    });
}

// A voice memo still recording at Register keeps its twin on the second card: a later save of
// the clip writes the second card's clip XML too until the memo has finished, and deleting the
// memo, or a save the second card refuses, takes the twin away; deleting the clip deletes it on
// both cards.
TEST(ClipRecordTwoCards, AVoiceMemoStillRecordingKeepsItsTwinUntilItFinishes) {
    VESK_REQUIRE_TOOL("xmllint");
    InChild([] {
        const auto userName = [](const std::string& file) {
            return XPath(file, Path("/KivoMain/ClipContent/ClipMetadata/UserClipName"));
        };
        for (const char* how : {"finished", "deleted", "second card fails", "clip deleted"}) {
            SCOPED_TRACE(how);
            TwoCardRecording r;
            r.Start(nullptr, true);
            CClip clip;
            ASSERT_EQ(r.recording.Register(clip), 0);
            EXPECT_EQ(r.SubFiles(), r.Files({"clip", "icon", "proxy", "voice"}));
            ASSERT_EQ(clip.SetUserClipName("first"), 0);
            const std::string how_ = how;
            if (how_ == "finished") {
                ASSERT_EQ(r.voice.FinishCreate(), 0);
                ASSERT_EQ(clip.Save(nullptr, nullptr, false), 0);
                EXPECT_EQ(userName(r.SubClipFile()), "first");
                // The twin is done: later saves leave the second card alone.
                ASSERT_EQ(clip.SetUserClipName("second"), 0);
                ASSERT_EQ(clip.Save(nullptr, nullptr, false), 0);
                EXPECT_EQ(userName(r.card.contents() + "CLIP/" + r.name + ".XML"), "second");
                EXPECT_EQ(userName(r.SubClipFile()), "first");
                EXPECT_EQ(r.SubFiles(), r.Files({"clip", "icon", "proxy", "voice"}));
            } else if (how_ == "deleted") {
                ASSERT_EQ(clip.DeleteMemo(r.memo), 0);
                EXPECT_EQ(r.SubFiles(), r.Files({"clip", "icon", "proxy"}));
                ASSERT_EQ(clip.Save(nullptr, nullptr, false), 0);
                EXPECT_EQ(userName(r.SubClipFile()), "");
            } else if (how_ == "clip deleted") {
                ASSERT_EQ(clip.Delete(), 0);
                EXPECT_EQ(r.SubFiles(), Lines{});
                EXPECT_EQ(r.MainFiles(), Lines{});
                continue;
            } else {
                Block(r.second, "CLIP");
                EXPECT_EQ(clip.Save(nullptr, nullptr, false), kSubAccess);
                EXPECT_EQ(userName(r.card.contents() + "CLIP/" + r.name + ".XML"), "first");
                EXPECT_EQ(r.SubFiles(), r.Files({"icon", "proxy"}));
            }
            EXPECT_EQ(r.MainFiles(), how_ == "deleted"
                                         ? r.Files({"clip", "icon", "proxy", "video"})
                                         : r.Files({"clip", "icon", "proxy", "video", "voice"}));
        }
    });
}

TEST(ClipRecordTwoCards, TheSecondProxyNamesItsMovFile) {
    InChild([] {
        const std::string scratch = vesk_test::ScratchDir();
        Card card({}, 0, nullptr, scratch + "/main");
        Card second({}, 0, nullptr, scratch + "/second");
        for (const unsigned long fileFormat : {0UL, 1UL}) {
            SetProxyFormat(2, fileFormat);
            CCreatingClip recording(1, 0, 0);
            ASSERT_EQ(recording.CommonInitialize(card.location, &second.location, nullptr, nullptr),
                      0);
            CProxy proxy;
            ASSERT_EQ(recording.CreateProxy(proxy), 0);
            CProxy twin;
            ASSERT_EQ(recording.GetSubProxy(twin), 0);
            std::string expected;
            ASSERT_EQ(twin.GetAVFileName(expected), 0);
            auto& imp = dynamic_cast<CCreatingClipImp&>(*recording.getImp());
            std::string path;
            EXPECT_EQ(imp.getSubProxyMovFileName(path), fileFormat == 1);
            if (fileFormat == 1) {
                EXPECT_EQ(path, expected);
            }
        }
    });
}

TEST(ClipRecordTwoCards, CopyFileCopiesEveryByteAndFailsOnAMissingSourceOrTarget) {
    const std::string dir = vesk_test::ScratchDir();
    for (const std::size_t size : {std::size_t{0}, std::size_t{1024}, std::size_t{2049}}) {
        SCOPED_TRACE(size);
        MakeBytes(dir + "/from", size, 7);
        ASSERT_TRUE(CCreatingClipImp::CopyFile(dir + "/from", dir + "/to"));
        EXPECT_EQ(vesk_test::ReadFileBytes(dir + "/to"), vesk_test::ReadFileBytes(dir + "/from"));
    }
    EXPECT_FALSE(CCreatingClipImp::CopyFile(dir + "/none", dir + "/to2"));
    EXPECT_FALSE(CCreatingClipImp::CopyFile(dir + "/from", dir + "/none/to"));
}

// ---- formats, media and 3D pairs

unsigned long long Inode(const std::string& path) {
    const auto run = vesk_test::Run("stat -c %i " + vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.exitCode == 0 ? std::stoull(run.output) : 0;
}

// A medium written directly keeps the clip file open from the first interim save to Register
// and rewrites it in place; on a plain medium a later interim save goes through the temporary
// file and its rename. Either way the final clip XML is valid and no temporary file is left.
TEST(ClipRecordMedia, ADirectlyWrittenMediumRewritesTheClipFileInPlace) {
    VESK_REQUIRE_TOOL("xmllint");
    for (const unsigned long mediaType : {0UL, 1UL}) {
        SCOPED_TRACE(mediaType);
        auto faults = std::make_shared<Faults>();
        faults->mediaType = mediaType;
        Card card({}, 0, faults, vesk_test::ScratchDir() + "/card" + std::to_string(mediaType));
        CCreatingClip recording(1, 0, 0);
        ASSERT_EQ(recording.CommonInitialize(card.location, nullptr, nullptr, nullptr), 0);
        const std::string file = card.contents() + "CLIP/" + Name(recording) + ".XML";
        CVideoSetting video;
        FillVideo(recording, video, 3 * 480000);
        ASSERT_EQ(recording.SetDataSource(1), 0);
        ASSERT_EQ(recording.RegisterTemp(), 0);
        const unsigned long long first = Inode(file);
        ASSERT_EQ(recording.SetDuration(2), 0);
        ASSERT_EQ(recording.RegisterTemp(), 0);
        EXPECT_EQ(Inode(file) == first, mediaType == 1);
        ASSERT_EQ(recording.SetDuration(3), 0);
        CClip clip;
        ASSERT_EQ(recording.Register(clip), 0);
        if (mediaType == 1) {
            EXPECT_EQ(Inode(file), first);
        }
        ExpectValid(file);
        EXPECT_EQ(XPath(file, Path("/KivoMain/ClipContent/Duration")), "3");
        EXPECT_EQ(Find(card.root, "-name '*.XM~'"), Lines{});
    }
}

// A long-GOP recording writes its clip XML into the one-file MXF through the compound writer,
// which stays open from the first interim save until Register, and into its second clip file.
TEST(ClipRecordMedia, ALongGopRecordingKeepsItsCompoundWriterUntilRegister) {
    VESK_REQUIRE_TOOL("xmllint");
    CompoundFactory compound;
    Card card({}, 1);
    CCreatingClip recording(1, 0, 1);
    ASSERT_EQ(recording.CommonInitialize(card.location, nullptr, nullptr, nullptr), 0);
    const std::string name = Name(recording);
    unsigned long realTime = 1;
    ASSERT_EQ(recording.GetRealTimeData(realTime), 0);
    EXPECT_EQ(realTime, 0u);
    CVideoSetting video;
    FillVideo(recording, video, 3 * 480000, CCodec(3, 50, 1080));
    ASSERT_EQ(recording.SetDataSource(1), 0);
    EXPECT_EQ(recording.GetCompoundWriter(), nullptr);
    ASSERT_EQ(recording.RegisterTemp(), 0);
    ICompoundWriter* writer = recording.GetCompoundWriter();
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(writer->IsOpened());
    ASSERT_EQ(recording.SetDuration(3), 0);
    ASSERT_EQ(recording.RegisterTemp(), 0);
    EXPECT_EQ(recording.GetCompoundWriter(), writer);
    CClip clip;
    ASSERT_EQ(recording.Register(clip), 0);
    const std::string mxf = card.contents() + "AVCLIP/" + name + ".MXF";
    // One open, three texts into the open file, then closed.
    ASSERT_GE(compound.log.calls.size(), 5u);
    EXPECT_EQ(compound.log.calls[0], "Open " + mxf);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(compound.log.calls[i].rfind("WriteXml ", 0), 0u);
    for (std::size_t i = 4; i < compound.log.calls.size(); ++i)
        EXPECT_EQ(compound.log.calls[i], "Close");
    const std::string second = card.contents() + "CLIP/" + name + ".XML";
    ExpectValid(second);
    EXPECT_EQ(XPath(second, Path("/KivoMain/ClipContent/Duration")), "3");
    const auto bytes = vesk_test::ReadFileBytes(second);
    EXPECT_EQ(compound.log.text, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(Find(card.root, "-name '*.XM~'"), Lines{});
}

// The left clip of a 3D pair reserves its number on both locations; the right clip, recorded
// under the name and UMID its left clip gives it, is committed by Register3DRight without clip
// XML or observers; both keep their files.
TEST(ClipRecordMedia, AThreeDPairRecordsBothEyes) {
    VESK_REQUIRE_TOOL("xmllint");
    const std::string scratch = vesk_test::ScratchDir();
    const std::string leftRoot = MakeCard({}, scratch + "/left");
    const std::string rightRoot = MakeCard({}, scratch + "/right");
    FaultFactory factory;
    CLocation left;
    CLocation right;
    ASSERT_EQ(left.Load(leftRoot, &factory, ILocation::LEFT, 0, nullptr), 0);
    ASSERT_EQ(right.Load(rightRoot, &factory, ILocation::RIGHT, 0, nullptr), 0);
    Observer observer;
    CCreatingClip leftEye(1, 0, 0);
    ASSERT_EQ(leftEye.CommonInitialize(left, &right, nullptr, nullptr), 0);
    EXPECT_EQ(leftEye.GetSubFileIOFactory(), nullptr);
    unsigned long dimension = 0;
    ASSERT_EQ(leftEye.GetDimensionType(dimension), 0);
    EXPECT_EQ(dimension, 1u);
    std::string rightName, rightUmid;
    ASSERT_TRUE(GetNameTo3DRight(leftEye, rightName));
    ASSERT_TRUE(GetUmidTo3DRight(leftEye, rightUmid));
    std::unique_ptr<CUmid> umid(
        CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(rightUmid.c_str())));
    ASSERT_TRUE(umid);
    unsigned char bytes[32];
    ASSERT_TRUE(umid->GetBasicUmid(bytes));
    CCreatingClip rightEye(1, 0, 0);
    ASSERT_EQ(rightEye.CommonInitialize(right, nullptr, bytes, &rightName), 0);
    ASSERT_EQ(rightEye.RegisterNotify(&observer), 0);
    EXPECT_EQ(Name(rightEye), rightName);
    ASSERT_EQ(rightEye.GetDimensionType(dimension), 0);
    EXPECT_EQ(dimension, 2u);

    CVideoSetting leftVideo, rightVideo;
    for (CCreatingClip* eye : {&leftEye, &rightEye}) {
        MakeFile(VideoFile(*eye), 4096);
        ASSERT_EQ(eye->SetDuration(3), 0);
        ASSERT_EQ(eye->SetDataSource(1), 0);
        FillVideo(*eye, eye == &leftEye ? leftVideo : rightVideo, 3 * 480000);
    }
    CClip rightClip;
    ASSERT_EQ(rightEye.Register3DRight(rightClip), 0);
    EXPECT_TRUE(observer.lines.empty());
    EXPECT_TRUE(rightClip.CanPlay());
    EXPECT_EQ(rightVideo.SetDataSize(1), kAccess);  // sealed
    EXPECT_EQ(Find(rightRoot, "-type f -path '*CLIP*'"), Lines{});
    CClip leftClip;
    ASSERT_EQ(leftEye.Register(leftClip), 0);
    const std::string leftName = Name(leftClip);
    const std::string leftFile = leftRoot + "/CONTENTS/CLIP/" + leftName + ".XML";
    ExpectValid(leftFile);
    std::string leftUmid;
    ASSERT_EQ(leftClip.GetUMID(leftUmid), 0);
    EXPECT_EQ(XPath(leftFile, Path("/KivoMain/ClipContent/GlobalClipID")), leftUmid);

    leftVideo.release();
    rightVideo.release();
    leftClip.release();
    rightClip.release();
    leftEye.release();
    rightEye.release();
    EXPECT_EQ(Find(rightRoot, "-type f -name " + vesk_test::ShellQuote(rightName + "*")),
              Lines{"CONTENTS/VIDEO/" + rightName + ".MXF"});
    EXPECT_EQ(Find(leftRoot, "-type f -name " + vesk_test::ShellQuote(leftName + "*")),
              (Lines{"CONTENTS/CLIP/" + leftName + ".XML", "CONTENTS/VIDEO/" + leftName + ".MXF"}));
}

// Reinitialize gives a recording of a shot the next free name of another clip's family where the
// format renames clips (long GOP), with every file name following; the intra format keeps the
// name.
TEST(ClipRecordMedia, ReinitializeRenamesAfterAnotherClipWhereTheFormatAllowsIt) {
    for (const unsigned long format : {0UL, 1UL}) {
        SCOPED_TRACE(format);
        Card card({}, format, nullptr, vesk_test::ScratchDir() + "/card" + std::to_string(format));
        CCreatingClip other(1, 0, format);
        ASSERT_EQ(other.CommonInitialize(card.location, nullptr, nullptr, nullptr), 0);
        CCreatingClip recording(1, 0, format);
        ASSERT_EQ(recording.CommonInitialize(card.location, nullptr, nullptr, nullptr), 0);
        CRelation relation;
        ASSERT_EQ(recording.CreateRelation(0, relation), 0);
        ASSERT_EQ(relation.SetShotUMID(UmidText()), 0);
        const std::string before = Name(recording);
        CClip unbound;
        EXPECT_EQ(recording.Reinitialize(unbound), kInvalid);
        ASSERT_EQ(recording.Reinitialize(other), 0);
        const std::string after = Name(recording);
        if (format == 0) {
            EXPECT_EQ(after, before);
            continue;
        }
        std::string expected;
        ASSERT_TRUE(
            CFileMapper(card.root, format).GetNextClipName(Name(other), UmidText(), expected));
        EXPECT_NE(after, before);
        EXPECT_EQ(after, expected);
        EXPECT_EQ(VideoFile(recording), card.contents() + "AVCLIP/" + after + ".MXF");
    }
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
