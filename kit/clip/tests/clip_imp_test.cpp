// Clips over locations of card trees made here: values and their limits, item look-up, creation
// and deletion, memo ids and voice files (checked with `find`), the proxy built from the
// class-wide format, essence slots, observers, 3D queries on UMIDs from the UMID library, the
// user area, and the lifetime of a clip held only through its items.
#include <hollin/audio.h>
#include <hollin/clip_group.h>
#include <hollin/clip_handle.h>
#include <hollin/clip_status.h>
#include <hollin/clip_utility.h>
#include <hollin/file_mapper.h>
#include <hollin/location_id.h>
#include <hollin/location_manager.h>
#include <hollin/memo.h>
#include <hollin/proxy.h>
#include <hollin/video.h>

#include <mostel/log.h>
#include <nollan/umid.h>

#include "ClipImp.h"
#include "../xml/tests/clip_document.h"
#include "ProxyImp.h"
#include "card_tree_support.h"
#include "clip_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace kivo_middle_clip_manager {
namespace {

using testing_support::Card;
using testing_support::ExpectAnswers;
using testing_support::FaultFactory;
using testing_support::Find;
using testing_support::MakeCard;
using testing_support::MakeFile;
using Lines = std::vector<std::string>;

const std::string kThreeByte = "\xE3\x81\x82";  // one character of three bytes

// Builds strings of an exact length in characters; zero times gives an empty string.
std::string repeat(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}


// Gives access to the loader and writer side of a clip that the handle does not offer. The handle
// must be bound to a CClipImp, since for anything else the cast yields null and may not be
// dereferenced. No reference is taken, so the result is good only while something else holds the
// clip.
CClipImp& imp(CClip& clip) { return *dynamic_cast<CClipImp*>(clip.getImp()); }

TEST(ClipImp, InitializeBindsANewClipAndRefusesANameWithoutLocation) {
    Card card({"CLIP/0001AB.XML", "CLIP/0002AB.XML"});
    CClip clip;
    ExpectAnswers({{"no location", [&] { return clip.Initialize(CClipName("0001AB", nullptr)); },
                    CLIP_ERR_NO_LOCATION, "Fail to create clone of Location object."}});
    EXPECT_EQ(clip.getImp(), CClip().getImp());  // still the null clip
    ASSERT_EQ(card.open(clip, "0001AB"), CLIP_SUCCESS);
    std::string name;
    ASSERT_EQ(clip.GetName(name), 0);
    EXPECT_EQ(name, "0001AB");
    ASSERT_EQ(clip.GetFormerPartOfName(name), 0);
    // The former part of the six-character name "0001AB" is its first four characters, "0001".
    EXPECT_EQ(name, "0001");
    unsigned long long size = 0;
    ASSERT_EQ(clip.GetSize(size), 0);
    EXPECT_EQ(size, 0u);  // the card's files are empty
    // The clip's own location copy answers for it.
    EXPECT_NE(clip.GetFileIOFactory(), nullptr);
    // The clip works on its own copy of the location, but copy and original share one file
    // factory, so the two pointers are equal.
    EXPECT_EQ(clip.GetFileIOFactory(), card.location.GetFileIOFactory());
    EXPECT_EQ(clip.GetTempFile(), static_cast<ITempFile*>(&imp(clip)));
    // Re-binding lets the first clip go; a clone compares equal.
    CClip other;
    // A clone is a second handle on the same implementation, which is why it compares equal. Once
    // clip is bound to 0002AB, other still holds the first implementation and goes on answering
    // 0001AB.
    ASSERT_EQ(clip.Clone(other), 0);
    EXPECT_TRUE(other == clip);
    ASSERT_EQ(card.open(clip, "0002AB"), CLIP_SUCCESS);
    EXPECT_TRUE(other != clip);
    ASSERT_EQ(clip.GetName(name), 0);
    EXPECT_EQ(name, "0002AB");
    ASSERT_EQ(other.GetName(name), 0);
    EXPECT_EQ(name, "0001AB");
    // A handle that refuses the binding.
    ExpectAnswers({{"clone into implementation", [&] { return clip.Clone(imp(other)); },
                    CLIP_ERR_INVALID_ARG, "Invalid argument."}});
}

TEST(ClipImp, TextValuesCountUtf8CharactersAndRefuseWhatXmlCannotCarry) {
    Card card({"CLIP/0001AB.XML"});
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    // Pointers to the handle's own setters, getters and clearers let one loop run the same checks
    // over four fields that differ only in their maximum.
    struct Field {
        const char* what;
        unsigned long max;
        long (CClip::*set)(const std::string&);
        long (CClip::*get)(std::string&);
        long (CClip::*clear)();
    };
    const Field fields[] = {
        {"user clip name", 100, &CClip::SetUserClipName, &CClip::GetUserClipName,
         &CClip::ClearUserClipName},
        {"creator", 30, &CClip::SetCreator, &CClip::GetCreator, &CClip::ClearCreator},
        {"shooter", 30, &CClip::SetShooter, &CClip::GetShooter, &CClip::ClearShooter},
        {"update person", 30, &CClip::SetUpdatePerson, &CClip::GetUpdatePerson,
         &CClip::ClearUpdatePerson},
    };
    for (const Field& f : fields) {
        std::string out;
        EXPECT_EQ((clip.*f.get)(out), CLIP_ERR_NOT_SET) << f.what;
        // The limit counts characters, not bytes: 30 characters of three bytes are 90 bytes and
        // still fit a field of 30. A byte count would refuse this value.
        const std::string atLimit = repeat(kThreeByte, f.max);
        ASSERT_EQ((clip.*f.set)(atLimit), 0) << f.what;
        ASSERT_EQ((clip.*f.get)(out), 0) << f.what;
        EXPECT_EQ(out, atLimit) << f.what;
        // Two texts are one character too long, one in three-byte characters and one in ASCII. The
        // others carry a continuation byte with no lead byte before it, a control character that
        // XML 1.0 does not allow, and an overlong two-byte form that is not valid UTF-8.
        const std::string refused[] = {repeat(kThreeByte, f.max + 1), std::string(f.max + 1, 'a'),
                                       "a\x80" + std::string(f.max, 'b'), "bell\x07",
                                       "\xC0\xAF"};
        for (const std::string& text : refused) {
            // The record quotes the refused text in full and unchanged, bad bytes included, so the
            // expected message is built from the same string.
            const std::string message = "Invalid argument(arg = \"" + text + "\").";
            ExpectAnswers({{f.what, [&] { return (clip.*f.set)(text); }, CLIP_ERR_INVALID_ARG,
                            message.c_str()}});
        }
        ASSERT_EQ((clip.*f.get)(out), 0);
        EXPECT_EQ(out, atLimit) << f.what << ": a refusal keeps the value";
        ASSERT_EQ((clip.*f.clear)(), 0);
        EXPECT_EQ((clip.*f.get)(out), CLIP_ERR_NOT_SET) << f.what;
    }
}

TEST(ClipImp, ValuesAndTheirRefusals) {
    Card card({"CLIP/0001AB.XML"});
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    CClipImp& c = imp(clip);
    const std::string umid = testing_support::UmidText();
    // The lengths below rest on this: dropping the first character gives 63 and adding a "0" gives
    // 65, one to either side of the only accepted length.
    ASSERT_EQ(umid.size(), 64u);
    const std::string short63 = "Invalid argument(arg = \"" + umid.substr(1) + "\").";
    const std::string long65 = "Invalid argument(arg = \"" + umid + "0\").";
    ExpectAnswers({
        {"umid 63", [&] { return c.SetUMID(umid.substr(1)); }, CLIP_ERR_INVALID_ARG,
         short63.c_str()},
        {"umid 65", [&] { return c.SetUMID(umid + "0"); }, CLIP_ERR_INVALID_ARG, long65.c_str()},
        {"duration 0", [&] { return c.SetDuration(0); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 0)."},
        {"data source 2", [&] { return c.SetDataSource(2); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 2)."},
        {"real-time data on an intra clip", [&] { return c.SetRealTimeData(1); },
         CLIP_ERR_NOT_AVAILABLE, "Cannot call this function."},
        {"real-time data code 2 while loading", [&] { return c.SetRealTimeDataForLoad(2); },
         CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 2)."},
    });
    std::string text;
    unsigned long number = 0;
    bool flag = false;
    CDateTime date;
    // These values are still not set after the refusals above, so a refused setter stores nothing.
    EXPECT_EQ(clip.GetUMID(text), CLIP_ERR_NOT_SET);
    EXPECT_EQ(clip.GetDuration(number), CLIP_ERR_NOT_SET);
    EXPECT_EQ(clip.GetDataSource(number), CLIP_ERR_NOT_SET);
    EXPECT_EQ(clip.GetShotMark(flag), CLIP_ERR_NOT_SET);
    EXPECT_EQ(clip.GetRealTimeData(number), CLIP_ERR_NOT_SET);
    // The four date getters share one signature, so one loop over member pointers covers them.
    for (auto get : {&CClip::GetCreationDate, &CClip::GetUpdateDate, &CClip::GetStartDate,
                     &CClip::GetEndDate}) {
        EXPECT_EQ((clip.*get)(date), CLIP_ERR_NOT_SET);
    }
    ASSERT_EQ(c.SetUMID(umid), 0);
    ASSERT_EQ(c.SetDuration(300), 0);
    ASSERT_EQ(c.SetDataSource(1), 0);
    // False is a value like any other: after this the getter answers 0 with false, whereas before
    // it answered that nothing was set. ClearShotMark brings back the unset state.
    ASSERT_EQ(clip.SetShotMark(false), 0);
    // Loading may store real-time data on an intra clip, where SetRealTimeData has just answered
    // that it is not available. The loader's way in checks the code, 1 being accepted and 2
    // refused, but not the kind of clip.
    ASSERT_EQ(c.SetRealTimeDataForLoad(1), 0);
    ASSERT_EQ(date.SetTime(1700000000, 0, 540), 0);
    ASSERT_EQ(c.SetCreationDate(date), 0);
    ASSERT_EQ(c.SetStartDate(date), 0);
    EXPECT_EQ(clip.GetUMID(text), 0);
    EXPECT_EQ(text, umid);
    EXPECT_EQ(clip.GetDuration(number), 0);
    EXPECT_EQ(number, 300u);
    EXPECT_EQ(clip.GetDataSource(number), 0);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(clip.GetShotMark(flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_EQ(clip.GetRealTimeData(number), 0);
    EXPECT_EQ(number, 1u);
    CDateTime read;
    long long seconds = 0;
    ASSERT_EQ(clip.GetCreationDate(read), 0);
    ASSERT_EQ(read.GetTime(seconds), 0);
    EXPECT_EQ(seconds, 1700000000);
    // Setting the creation and start dates leaves the update date unset; the dates are independent
    // of each other.
    EXPECT_EQ(clip.GetUpdateDate(read), CLIP_ERR_NOT_SET);
    EXPECT_EQ(clip.GetStartDate(read), 0);
    ASSERT_EQ(clip.ClearShotMark(), 0);
    EXPECT_EQ(clip.GetShotMark(flag), CLIP_ERR_NOT_SET);
    // The update person counts for the writer only when a caller gave it.
    EXPECT_EQ(c.GetUpdatePersonImp(text), CLIP_ERR_NOT_SET);
    ASSERT_EQ(clip.SetUpdatePerson("editor"), 0);
    ASSERT_EQ(c.GetUpdatePersonImp(text), 0);
    EXPECT_EQ(text, "editor");
    ASSERT_EQ(clip.ClearUpdatePerson(), 0);
    EXPECT_EQ(c.GetUpdatePersonImp(text), CLIP_ERR_NOT_SET);
    // An intra clip has no second clip file; the serial number comes from the location identity.
    EXPECT_EQ(clip.GetAttachedXmlFile(text), CLIP_ERR_NOT_SET);
    EXPECT_EQ(clip.GetKivoSerialNo(text), CLIP_ERR_NOT_SET);
    EXPECT_EQ(clip.GetSlotNumber(number), CLIP_ERR_NOT_SET);
    const CLocationID id(card.root, "SER123", CLocationID::KIVO, 2, CLocationID::NONE);
    ASSERT_EQ(clip.SetLocationID(&id), 0);
    // The clip hands back the very address it was given, so it keeps a pointer and no copy. The
    // identity has to live for as long as the clip may be asked about it.
    EXPECT_EQ(clip.GetLocationID(), &id);
    // The setter answers success but its argument has no effect: the serial number and slot number
    // are read from the location identity, here "SER123" and 2.
    ASSERT_EQ(clip.SetKivoSerialNo("ignored"), 0);
    ASSERT_EQ(clip.GetKivoSerialNo(text), 0);
    EXPECT_EQ(text, "SER123");
    ASSERT_EQ(clip.GetSlotNumber(number), 0);
    EXPECT_EQ(number, 2u);
}

TEST(ClipImp, LongGopClipTakesRealTimeDataAndNamesItsSecondClipFile) {
    Card card({"AVCLIP/001AA0AA.MXF", "CLIP/001AA0AA.XML"}, 1);
    CClip clip;
    ASSERT_EQ(card.open(clip, "001AA0AA"), 0);
    CClipImp& c = imp(clip);
    // The video item has to exist before its setting handle can be fetched, and the codec set
    // through that handle is what makes the clip long GOP. Real-time data is accepted by
    // SetRealTimeData only after that.
    ASSERT_EQ(c.CreateVideoImp(), 0);
    CVideoSetting video;
    ASSERT_EQ(c.GetVideoSetting(video), 0);
    ASSERT_EQ(video.SetCodec(CCodec::AvcLongG(50, 1080)), 0);
    ASSERT_TRUE(clip.IsLongGop());
    // On a long GOP clip the answer for code 2 is about the argument, no longer about the kind of
    // clip.
    ExpectAnswers({{"code 2", [&] { return c.SetRealTimeData(2); }, CLIP_ERR_INVALID_ARG,
                    "Invalid argument(arg = 2)."}});
    ASSERT_EQ(c.SetRealTimeData(1), 0);
    unsigned long data = 0;
    ASSERT_EQ(clip.GetRealTimeData(data), 0);
    EXPECT_EQ(data, 1u);
    std::string file;
    ASSERT_EQ(clip.GetAttachedXmlFile(file), 0);
    EXPECT_EQ(file, card.contents() + "CLIP/001AA0AA.XML");
    // Its relation holds no clip names.
    CRelation relation;
    ASSERT_EQ(clip.CreateRelation(0, relation), 0);
    EXPECT_EQ(relation.SetTopClipName("001AA0AA"), CLIP_ERR_NOT_AVAILABLE);
}

TEST(ClipImp, EssenceSlotsTypeAndEditUnit) {
    Card card({"CLIP/0001AB.XML", "VIDEO/0001AB.MXF", "AUDIO/0001AB00.MXF"});
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    CClipImp& c = imp(clip);
    unsigned long value = 0;
    // The type is worked out from the slots present: none is an error, audio alone gives 1, and
    // any video slot gives 2. The edit unit follows the same slots and is 5 as long as there is
    // only audio.
    ExpectAnswers({{"no essence", [&] { return clip.GetType(value); }, CLIP_ERR_NO_ESSENCE,
                    "Neither video nor audio exist."}});
    EXPECT_EQ(clip.GetEditUnit(value), CLIP_ERR_NOT_SET);
    CAudioGetting audio;
    ExpectAnswers({{"channel 0 of none", [&] { return clip.GetAudioGetting(0, audio); },
                    CLIP_ERR_NOT_SET, "Audio doesn't exist(ClipName = 0001AB, ChannelNo = 0)."}});
    // Empty slots alone make an audio clip.
    CClip silent;
    ASSERT_EQ(card.open(silent, "0001AB"), 0);
    ASSERT_EQ(imp(silent).CreateEmptyAudio(), 0);
    ASSERT_EQ(silent.GetType(value), 0);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(silent.GetEditUnit(value), 0);
    EXPECT_EQ(value, 5u);
    // Channel 0 has its file; channels 1 to 15 are empty slots, the 17th slot is refused.
    ASSERT_EQ(c.CreateAudioImp(), 0);
    // One channel with a file and 15 empty ones make 16, the maximum, so empty slots count like
    // real channels.
    for (int i = 1; i < 16; ++i) ASSERT_EQ(c.CreateEmptyAudio(), 0);
    // Both ways of adding a single channel stop at the same limit. Making one-file channels is a
    // different matter: it is refused as an internal error because the clip already has channels.
    ExpectAnswers({{"17th empty", [&] { return c.CreateEmptyAudio(); }, CLIP_ERR_MAX_COUNT,
                    "Can't create exceeding max."},
                   {"17th", [&] { return c.CreateAudioImp(); }, CLIP_ERR_MAX_COUNT,
                    "Can't create exceeding max."},
                   {"one file with channels", [&] { return c.CreateAudioImpOneFile(2); },
                    CLIP_ERR_INTERNAL, "Hollin module error occurred(errCode = 0xfffcffff)."}});
    EXPECT_EQ(clip.GetAudioChannel(), 16u);
    ExpectAnswers({{"empty slot", [&] { return clip.GetAudioGetting(3, audio); },
                    CLIP_ERR_NO_AUDIO, nullptr}});
    // An empty slot answers its status and leaves the handle on the null item, unlike the empty
    // video below, which does bind.
    EXPECT_EQ(audio.getImp(), CAudioGetting().getImp());
    ASSERT_EQ(clip.GetAudioGetting(0, audio), 0);
    std::string file;
    ASSERT_EQ(audio.GetFileName(file), 0);
    EXPECT_EQ(file, card.contents() + "AUDIO/0001AB00.MXF");
    ASSERT_EQ(clip.GetType(value), 0);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(clip.GetEditUnit(value), 0);
    EXPECT_EQ(value, 5u);

    // A video item without essence binds the handle all the same.
    ASSERT_EQ(c.CreateEmptyVideo(), 0);
    ExpectAnswers({{"second video", [&] { return c.CreateVideoImp(); }, CLIP_ERR_EXISTS,
                    "Video already exists(ClipName = 0001AB)."}});
    CVideoGetting video;
    // The status tells that there is no essence, while the handle is bound all the same and knows
    // the file name. A caller that treats every non-zero status as "no handle" would miss that.
    EXPECT_EQ(clip.GetVideoGetting(video), CLIP_ERR_EMPTY_VIDEO);
    ASSERT_EQ(video.GetFileName(file), 0);
    EXPECT_EQ(file, card.contents() + "VIDEO/0001AB.MXF");
    ASSERT_EQ(clip.GetType(value), 0);
    // Video decides the type even when its slot is empty and 16 audio slots exist.
    EXPECT_EQ(value, 2u);
    CVideoSetting setting;
    ASSERT_EQ(c.GetVideoSetting(setting), CLIP_ERR_EMPTY_VIDEO);
    struct Unit {
        unsigned long frameRate, editUnit;
    };
    // Pairs a frame rate code with the edit unit the clip derives from it. The last two rates have
    // no unit of their own: the call still succeeds and gives 0.
    const Unit units[] = {{0x010000B2, 1}, {0x02000099, 1}, {0x02000058, 2}, {0x020000B2, 3},
                          {0x4200007C, 4}, {0x8200007C, 4}, {0x8100007C, 0}, {0x8200005E, 0}};
    for (const Unit& u : units) {
        // The setting handle and the clip work on the same video item, so each new rate shows at
        // once in the clip's edit unit.
        ASSERT_EQ(setting.SetFrameRate(u.frameRate), 0);
        ASSERT_EQ(clip.GetEditUnit(value), 0);
        EXPECT_EQ(value, u.editUnit) << std::hex << u.frameRate;
    }
}

TEST(ClipImp, OneFileClipMakesAtMostFifteenChannelsAtOnce) {
    Card card({"AVCLIP/001AA0AA.MXF", "CLIP/001AA0AA.XML"}, 1);
    CClip clip;
    ASSERT_EQ(card.open(clip, "001AA0AA"), 0);
    CClipImp& c = imp(clip);
    // Sixteen in one call is refused as a whole: the next call creates 15 and the count is then
    // exactly 15, so nothing was left over from the refusal.
    ExpectAnswers({{"16", [&] { return c.CreateAudioImpOneFile(16); }, CLIP_ERR_MAX_COUNT,
                    "Can't create exceeding max."}});
    ASSERT_EQ(c.CreateAudioImpOneFile(15), 0);
    EXPECT_EQ(clip.GetAudioChannel(), 15u);
    CAudioSetting audio;
    // With 15 channels the numbers run from 0 to 14, so this is the last one.
    ASSERT_EQ(c.GetAudioSetting(14, audio), 0);
    // Every channel lies in the clip's one file, which fixes offsets and sizes.
    EXPECT_EQ(audio.SetStartByteOffset(4096), CLIP_ERR_NOT_AVAILABLE);
    CAudioGetting getting;
    ASSERT_EQ(clip.GetAudioGetting(14, getting), 0);
    std::string file;
    unsigned long channel = 0;
    ASSERT_EQ(getting.GetFileName(file), 0);
    EXPECT_EQ(file, card.contents() + "AVCLIP/001AA0AA.MXF");
    ASSERT_EQ(getting.GetChannelNo(channel), 0);
    EXPECT_EQ(channel, 14u);
}

TEST(ClipImp, SingleItemsAreCreatedOnceLookedUpAndDeleted) {
    Card card({"CLIP/0001AB.XML"});
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    CDevice device;
    CNews news;
    CScenario scenario;
    CShootingLocation place;
    CRelation relation;
    // The functions capture the handles above by reference. Whatever create binds in the loop is
    // therefore still bound afterwards, and the checks after the loop rely on that.
    struct Item {
        const char* what;
        std::function<long()> get, create, remove;
        const char* exists;
    };
    const Item items[] = {
        {"device", [&] { return clip.GetDevice(device); },
         [&] { return clip.CreateDevice(device); },
         [&] { return clip.DeleteDevice(); }, "Device already exists(ClipName = 0001AB)."},
        {"news", [&] { return clip.GetNews(news); }, [&] { return clip.CreateNews(news); },
         [&] { return clip.DeleteNews(); }, "News already exists(ClipName = 0001AB)."},
        {"scenario", [&] { return clip.GetScenario(scenario); },
         [&] { return clip.CreateScenario(scenario); }, [&] { return clip.DeleteScenario(); },
         "Scenario already exists(ClipName = 0001AB)."},
        {"shooting location", [&] { return clip.GetShootingLocation(place); },
         [&] { return clip.CreateShootingLocation(place); },
         [&] { return clip.DeleteShootingLocation(); },
         "ShootingLocation already exists(ClipName = 0001AB)."},
        {"relation", [&] { return clip.GetRelation(relation); },
         [&] { return clip.CreateRelation(7, relation); }, [&] { return clip.DeleteRelation(); },
         "Relation already exists(ClipName = 0001AB)."},
    };
    for (const Item& item : items) {
        // Before creation, look-up and deletion both answer that nothing is set, and neither
        // leaves a log record: absence is an ordinary answer here.
        ExpectAnswers({{item.what, item.get, CLIP_ERR_NOT_SET, nullptr},
                       {item.what, item.remove, CLIP_ERR_NOT_SET, nullptr}});
        ASSERT_EQ(item.create(), 0) << item.what;
        // A second creation is refused with a record naming the clip, and the first item stays, as
        // the look-up after it shows.
        ExpectAnswers({{item.what, item.create, CLIP_ERR_EXISTS, item.exists}});
        ASSERT_EQ(item.get(), 0) << item.what;
    }
    // Thirty characters of three bytes, 90 bytes, again show a limit in characters.
    ASSERT_EQ(device.SetModelName(repeat(kThreeByte, 30)), 0);
    // A second handle reads what was written through the first, so handles share the clip's item
    // and hold no copy of it.
    CDevice again;
    ASSERT_EQ(clip.GetDevice(again), 0);
    std::string text;
    ASSERT_EQ(again.GetModelName(text), 0);
    EXPECT_EQ(text, repeat(kThreeByte, 30));
    unsigned long offset = 0;
    // The 7 given to CreateRelation is stored as the offset in the shot.
    ASSERT_EQ(relation.GetOffsetInShot(offset), 0);
    EXPECT_EQ(offset, 7u);
    // An intra relation takes names of its clip's length only.
    EXPECT_EQ(relation.SetTopClipName("0002AB"), 0);
    EXPECT_EQ(relation.SetTopClipName("0002ABC"), CLIP_ERR_INVALID_ARG);
    ASSERT_EQ(relation.SetShotUMID(testing_support::UmidText()), 0);
    // The clip reads the shot UMID from its relation, so this helper answers true now and false
    // once the relation is deleted, as checked at the end.
    EXPECT_TRUE(imp(clip).getShotUMID(text));
    EXPECT_EQ(text, testing_support::UmidText());
    for (const Item& item : items) {
        ASSERT_EQ(item.remove(), 0) << item.what;
        EXPECT_EQ(item.get(), CLIP_ERR_NOT_SET) << item.what;
    }
    // Handles bound before the deletion are cut off.
    EXPECT_EQ(device.GetModelName(text), CLIP_ERR_ACCESS);
    EXPECT_EQ(relation.GetOffsetInShot(offset), CLIP_ERR_ACCESS);
    EXPECT_FALSE(imp(clip).getShotUMID(text));
}

TEST(ClipImp, MemoIdsFollowTheLargestAndFillGapsOnlyAfter99) {
    struct Case {
        std::vector<unsigned long> used;
        unsigned long next;
    };
    // While 99 is free the next id is the largest plus one: {5} gives 6 although 0 to 4 are free,
    // and no memos give 0. Once 99 is in use the lowest free id is taken: {0, 1, 2, 99} gives 3,
    // {1, 99} gives 0, {0, 1, 99} gives 2.
    const Case cases[] = {{{0, 1, 2, 99}, 3}, {{1, 99}, 0}, {{0, 1, 99}, 2}, {{5}, 6}, {{}, 0}};
    Card card({"CLIP/0001AB.XML"});
    for (const Case& c : cases) {
        CClip clip;
        ASSERT_EQ(card.open(clip, "0001AB"), 0);
        // The ids are planted the way loading does it, with the caller choosing the id. The public
        // creation below then has to pick one by itself.
        for (unsigned long id : c.used) {
            CTextMemoImp* memo = nullptr;
            ASSERT_EQ(imp(clip).CreateTextMemoImp(id, memo), 0);
            ASSERT_NE(memo, nullptr);
        }
        CTextMemo memo;
        ASSERT_EQ(clip.CreateTextMemo(memo), 0);
        unsigned long id = 0;
        ASSERT_EQ(memo.GetMemoID(id), 0);
        EXPECT_EQ(id, c.next) << c.used.size();
    }
    // 0 to 10 with 3 deleted: the next is 11, text and voice sharing one id space.
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    for (unsigned long id = 0; id <= 10; ++id) {
        CTextMemo text;
        CVoiceMemo voice;
        unsigned long got = 0;
        // Odd ids become voice memos and even ids text memos, so a separate count per kind would
        // soon hand out a wrong id.
        if (id % 2) {
            ASSERT_EQ(clip.CreateVoiceMemo(voice), 0);
            ASSERT_EQ(voice.GetMemoID(got), 0);
        } else {
            ASSERT_EQ(clip.CreateTextMemo(text), 0);
            ASSERT_EQ(text.GetMemoID(got), 0);
        }
        EXPECT_EQ(got, id);
    }
    // Id 3 was a voice memo. Its gap is not filled, since the largest id is 10 and 99 is free, so
    // the next memo gets 11.
    ASSERT_EQ(clip.DeleteMemo(3), 0);
    CTextMemo next;
    ASSERT_EQ(clip.CreateTextMemo(next), 0);
    unsigned long id = 0;
    ASSERT_EQ(next.GetMemoID(id), 0);
    EXPECT_EQ(id, 11u);
    std::list<unsigned long> ids;
    ASSERT_EQ(clip.GetTextMemoIDList(ids), 0);
    // Both lists come back in ascending order. The seven texts and four voices make 11 memos: 0 to
    // 11 without 3.
    EXPECT_EQ(ids, (std::list<unsigned long>{0, 2, 4, 6, 8, 10, 11}));
    ASSERT_EQ(clip.GetVoiceMemoIDList(ids), 0);
    EXPECT_EQ(ids, (std::list<unsigned long>{1, 5, 7, 9}));
    EXPECT_EQ(clip.GetTextMemoCount(), 7u);
    EXPECT_EQ(clip.GetVoiceMemoCount(), 4u);
    CTextMemoImp* loaded = nullptr;
    // Each request meets an id held by the other kind, 5 being a voice memo and 4 a text, so the
    // check for an id in use covers both kinds.
    ExpectAnswers({{"id in use", [&] { return imp(clip).CreateTextMemoImp(5, loaded); },
                    CLIP_ERR_EXISTS, "Memo already exists(ClipName = 0001AB, MemoID = 5)."},
                   {"voice id in use", [&] { return imp(clip).CreateVoiceMemoImp(4); },
                    CLIP_ERR_EXISTS, "Memo already exists(ClipName = 0001AB, MemoID = 4)."}});
}

TEST(ClipImp, TheHundredAndFirstMemoIsRefused) {
    Card card({"CLIP/0001AB.XML"});
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    // Fills the ids 0 to 99, which makes the clip full and puts 99 in use, as the reuse at the end
    // of the test needs.
    for (int i = 0; i < 100; ++i) {
        CTextMemo memo;
        ASSERT_EQ(clip.CreateTextMemo(memo), 0) << i;
    }
    CTextMemo text;
    CVoiceMemo voice;
    CTextMemoImp* loaded = nullptr;
    // All four ways to make a memo obey the one limit of 100, text and voice together. The
    // loader's two are given the unused id 100, so the answer comes from the count and not from an
    // id in use.
    ExpectAnswers({
        {"text", [&] { return clip.CreateTextMemo(text); }, CLIP_ERR_MAX_COUNT,
         "Can't create exceeding max."},
        {"voice", [&] { return clip.CreateVoiceMemo(voice); }, CLIP_ERR_MAX_COUNT,
         "Can't create exceeding max."},
        {"loaded text", [&] { return imp(clip).CreateTextMemoImp(100, loaded); },
         CLIP_ERR_MAX_COUNT, "Can't create exceeding max."},
        {"loaded voice", [&] { return imp(clip).CreateVoiceMemoImp(100); }, CLIP_ERR_MAX_COUNT,
         "Can't create exceeding max."},
    });
    // A refused creation leaves the handle unbound.
    unsigned long unbound = 0;
    EXPECT_EQ(text.GetMemoID(unbound), CLIP_ERR_UNBOUND);
    // After one deletion the id 99 is in use, so the lowest free id comes back.
    ASSERT_EQ(clip.DeleteMemo(42), 0);
    ASSERT_EQ(clip.CreateVoiceMemo(voice), 0);
    unsigned long id = 0;
    ASSERT_EQ(voice.GetMemoID(id), 0);
    EXPECT_EQ(id, 42u);
}

TEST(ClipImp, VoiceMemoFilesAreRegisteredWithTheLocationAndDeletedAtOnce) {
    // The fault settings are shared with the card, so the test can work normally first and make
    // deletion fail only near its end.
    auto faults = std::make_shared<testing_support::Faults>();
    Card card({"CLIP/0001AB.XML", "VOICE/0001AB00.WAV"}, 0, faults);
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    CClipImp& c = imp(clip);
    // The memo found on the card, as loading makes it: file named, nothing registered.
    ASSERT_EQ(c.CreateVoiceMemoImp(0), 0);
    CVoiceMemo voice;
    ASSERT_EQ(clip.CreateVoiceMemo(voice), 0);
    std::string file;
    ASSERT_EQ(voice.GetFileName(file), 0);
    // The file name is the clip name followed by the memo id in two digits: memo 0 is on the card
    // already, so the new one is 1 and its file 0001AB01.WAV.
    EXPECT_EQ(file, card.contents() + "VOICE/0001AB01.WAV");
    unsigned long bits = 0;
    EXPECT_EQ(voice.GetBitsPerSample(bits), CLIP_ERR_NOT_SET);  // no class-wide default here
    std::list<unsigned long> registered;
    // The location lists both the file it found and the one just registered, which shows that
    // creating the memo told the location about it.
    ASSERT_EQ(card.location.GetVoiceMemoIDList("0001AB", registered), 0);
    EXPECT_EQ(registered, (std::list<unsigned long>{0, 1}));
    MakeFile(file, 64);  // the recorder writes the WAVE file under that name
    EXPECT_EQ(Find(card.root, "-name '*.WAV'"),
              (Lines{"CONTENTS/VOICE/0001AB00.WAV", "CONTENTS/VOICE/0001AB01.WAV"}));
    // The memo was made in this session, so its file goes at once and the handle bound to it is
    // cut off. Memo 0 below came with the card and behaves differently.
    ASSERT_EQ(clip.DeleteMemo(1), 0);
    EXPECT_EQ(Find(card.root, "-name '*.WAV'"), (Lines{"CONTENTS/VOICE/0001AB00.WAV"}));
    EXPECT_EQ(voice.GetFileName(file), CLIP_ERR_ACCESS);
    // A memo that came with the card keeps its file until the deletion is committed.
    ASSERT_EQ(clip.DeleteMemo(0), 0);
    EXPECT_EQ(Find(card.root, "-name '*.WAV'"), (Lines{"CONTENTS/VOICE/0001AB00.WAV"}));
    ExpectAnswers({{"gone", [&] { return clip.DeleteMemo(0); }, CLIP_ERR_NOT_SET,
                    "Memo doesn't exist(ClipName = 0001AB, MemoID = 0)."}});
    // Until the commit the deletion is only noted at the location, so the user's file would
    // survive if the clip were never saved.
    ASSERT_EQ(card.location.Commit("0001AB"), 0);
    EXPECT_TRUE(Find(card.root, "-name '*.WAV'").empty());
    // A file that cannot be deleted: the memo is gone from the clip all the same.
    CVoiceMemo stuck;
    ASSERT_EQ(clip.CreateVoiceMemo(stuck), 0);
    ASSERT_EQ(stuck.GetFileName(file), 0);
    MakeFile(file, 8);
    // Set only now, after the file was created, so that the deletion is the one step that fails.
    faults->unlinkPath = "VOICE/";
    unsigned long id = 0;
    ASSERT_EQ(stuck.GetMemoID(id), 0);
    // The answer reports the file, not the memo: the memo is removed first, so calling again would
    // not find it.
    EXPECT_EQ(clip.DeleteMemo(id), CLIP_ERR_DELETE_FILE);
    EXPECT_EQ(clip.GetVoiceMemoCount(), 0u);
    EXPECT_EQ(stuck.GetFileName(file), CLIP_ERR_ACCESS);
}

TEST(ClipImp, AnUnloadedLocationRefusalIsPassedOn) {
    Card card({"CLIP/0001AB.XML", "VIDEO/0001AB.MXF"});
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    CVoiceMemo voice;
    ASSERT_EQ(clip.CreateVoiceMemo(voice), 0);
    // The unload is done through the card's handle and reaches the clip, so the clip's copy has no
    // separate loaded state.
    ASSERT_EQ(card.location.Unload(), 0);  // the clip's own copy shares the location
    CVoiceMemo other;
    CThumbnail thumbnail;
    std::string text;
    unsigned long long size = 0;
    // Each of these needs the location, so its refusal comes back as the clip's own answer, with a
    // record.
    ExpectAnswers({
        {"voice memo", [&] { return clip.CreateVoiceMemo(other); }, CLIP_ERR_ACCESS,
         "Can't access object."},
        {"thumbnail", [&] { return clip.CreateThumbnail(thumbnail); }, CLIP_ERR_ACCESS,
         "Can't access object."},
        {"size", [&] { return clip.GetSize(size); }, CLIP_ERR_ACCESS, "Can't access object."},
    });
    // The memo is gone from the clip even though its file could not be dropped.
    EXPECT_EQ(clip.DeleteMemo(0), CLIP_ERR_ACCESS);
    EXPECT_EQ(clip.GetVoiceMemoCount(), 0u);
    EXPECT_EQ(voice.GetFileName(text), CLIP_ERR_ACCESS);
    // The refused creation left no half-made thumbnail in the clip.
    EXPECT_EQ(clip.GetThumbnail(thumbnail), CLIP_ERR_NOT_SET);
}

TEST(ClipImp, MemoLookUpAndFileOnlyValuesWithoutClipFileReader) {
    Card card({"CLIP/0001AB.XML"});
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    CTextMemo text;
    CVoiceMemo voice;
    ExpectAnswers({
        {"text", [&] { return clip.GetTextMemo(4, text); }, CLIP_ERR_NOT_SET,
         "Text memo doesn't exist(ClipName = 0001AB, MemoID = 4)."},
        {"voice", [&] { return clip.GetVoiceMemo(4, voice); }, CLIP_ERR_NOT_SET,
         "Voice memo doesn't exist(ClipName = 0001AB, MemoID = 4)."},
    });
    CTextMemoImp* loaded = nullptr;
    // The loader's way in takes the id from the file and hands back the memo itself, so that the
    // loader can go on filling it.
    ASSERT_EQ(imp(clip).CreateTextMemoImp(4, loaded), 0);
    // A long text read from the clip XML stays in the file on an ordinary clip; reading it
    // needs the clip loaded again, which this clip cannot do yet.
    ASSERT_EQ(loaded->SetTextImp(std::string(101, 't')), 0);
    ASSERT_EQ(clip.GetTextMemo(4, text), 0);
    std::string value;
    // The 101 characters were accepted above but not kept, so reading has to fetch them from the
    // clip file. A new text set by the caller replaces that need, and the next read succeeds
    // without the file.
    EXPECT_EQ(text.GetText(value), CLIP_ERR_RELOAD_TEXT);
    ASSERT_EQ(text.SetText("short"), 0);
    ASSERT_EQ(text.GetText(value), 0);
    EXPECT_EQ(value, "short");
    CMemoImp* memo = nullptr;
    ASSERT_EQ(imp(clip).GetMemoImp(4, memo), 0);
    // Memos of both kinds are looked up through their common base, hence the cast before comparing
    // addresses.
    EXPECT_EQ(memo, static_cast<CMemoImp*>(loaded));
    EXPECT_EQ(imp(clip).GetMemoImp(5, memo), CLIP_ERR_NOT_SET);
    // Id 4 is in use, but by a text memo, so a look-up for a voice memo does not find it.
    EXPECT_EQ(clip.GetVoiceMemo(4, voice), CLIP_ERR_NOT_SET);
    // The offset is judged against the clip's duration.
    ASSERT_EQ(text.SetOffset(299), 0);
    EXPECT_TRUE(text.HasInvalidOffset());
    ASSERT_EQ(imp(clip).SetDuration(300), 0);
    EXPECT_FALSE(text.HasInvalidOffset());
    ASSERT_EQ(text.SetOffset(300), 0);
    EXPECT_TRUE(text.HasInvalidOffset());
}

TEST(ClipImp, ThumbnailIsRegisteredAndItsFileGoesWithIt) {
    Card card({"CLIP/0001AB.XML"});
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    CThumbnail thumbnail;
    EXPECT_EQ(clip.GetThumbnail(thumbnail), CLIP_ERR_NOT_SET);
    ASSERT_EQ(clip.CreateThumbnail(thumbnail), 0);
    // The caller's and the loader's ways of making a thumbnail share one slot, so either is
    // refused once it is filled.
    ExpectAnswers({{"second", [&] { return clip.CreateThumbnail(thumbnail); }, CLIP_ERR_EXISTS,
                    "Thumbnail already exists(ClipName = 0001AB)."},
                   {"loaded", [&] { return imp(clip).CreateThumbnailImp(); }, CLIP_ERR_EXISTS,
                    "Thumbnail already exists(ClipName = 0001AB)."}});
    std::string file;
    ASSERT_EQ(thumbnail.GetFileName(file), 0);
    EXPECT_EQ(file, card.contents() + "ICON/0001AB.BMP");
    // The item only names its file. The test writes one so that the deletion below has something
    // to remove.
    MakeFile(file, 10);
    CThumbnail looked;
    ASSERT_EQ(imp(clip).GetThumbnailImp(looked), 0);
    ASSERT_EQ(clip.GetThumbnail(looked), 0);
    ASSERT_EQ(clip.DeleteThumbnail(), 0);
    EXPECT_TRUE(Find(card.root, "-name '*.BMP'").empty());
    // A handle fetched by look-up is cut off by the deletion just as one from the creation is.
    EXPECT_EQ(looked.GetFileName(file), CLIP_ERR_ACCESS);
    EXPECT_EQ(clip.DeleteThumbnail(), CLIP_ERR_NOT_SET);
    EXPECT_EQ(imp(clip).GetThumbnailImp(looked), CLIP_ERR_NOT_SET);
}

// The class-wide proxy format belongs to the whole process: these cases run in a child.
void proxyFromTheClassWideFormat() {
    Card card({"CLIP/0001AB.XML"});
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    CProxy proxy;
    // The format has to be set before any proxy can be made; without it creation is refused and
    // the clip stays without a proxy.
    ExpectAnswers({{"no format", [&] { return clip.CreateProxy(proxy); }, CLIP_ERR_NOT_SET,
                    "Proxy format isn't set."}});
    EXPECT_EQ(clip.GetProxy(proxy), CLIP_ERR_NOT_SET);
    CProxyFormat format;
    ASSERT_EQ(format.SetFileFormat(1), 0);  // MOV
    ASSERT_EQ(format.SetBitRate(1500, 64), 0);
    ASSERT_EQ(format.SetFrameRate(0), 0);
    ASSERT_EQ(format.SetResolution(0x016000F0UL), 0);
    ASSERT_EQ(format.SetOnScreenTimecode(true), 0);
    ASSERT_EQ(format.SetAudioChannel(1), 0);
    // The format belongs to the class, not to a clip: it is read when a proxy is created, which is
    // why the order here matters.
    ASSERT_EQ(CProxy::SetFormat(format), 0);
    ASSERT_EQ(clip.CreateProxy(proxy), 0);
    ExpectAnswers({{"second", [&] { return clip.CreateProxy(proxy); }, CLIP_ERR_EXISTS,
                    "Proxy already exists."}});
    std::string text;
    ASSERT_EQ(proxy.GetAVFileName(text), 0);
    // The extension follows the file format that was set: format 1 gives MOV here and the matching
    // text further down.
    EXPECT_EQ(text, card.contents() + "PROXY/0001AB.MOV");
    ASSERT_EQ(proxy.GetRTMFileName(text), 0);
    EXPECT_EQ(text, card.contents() + "PROXY/0001AB.BIN");
    unsigned long count = 0;
    ASSERT_EQ(proxy.GetAudioChannel(count), 0);
    ASSERT_EQ(count, 1u);
    CProxyAudio audio;
    ASSERT_EQ(proxy.GetAudio(0, audio), 0);
    std::vector<unsigned long> channels;
    ASSERT_EQ(audio.GetOriginalChannel(channels), 0);
    // With one proxy channel, that channel carries the clip's channels 0 and 1 together.
    EXPECT_EQ(channels, (std::vector<unsigned long>{0, 1}));
    CProxyString texts(proxy);
    // The resolution packs width and height into one number: in 0x016000F0 the upper half 0x0160
    // is 352 and the lower half 0x00F0 is 240.
    EXPECT_EQ(texts.GetResolution(), "352x240");
    EXPECT_EQ(texts.GetOnScreenTimecode(), "ON");
    EXPECT_EQ(texts.GetFileFormat(), "MOV");
    CProxyImp* held = nullptr;
    ASSERT_EQ(imp(clip).GetProxyImp(held), 0);
    // The implementation is compared through its IProxy base, because that is the address the
    // handle holds.
    EXPECT_EQ(static_cast<IProxy*>(held), proxy.getImp());
    MakeFile(card.contents() + "PROXY/0001AB.MOV", 4);
    MakeFile(card.contents() + "PROXY/0001AB.BIN", 4);
    ASSERT_EQ(clip.DeleteProxy(), 0);
    EXPECT_TRUE(Find(card.root, "-path '*PROXY/*'").empty());
    EXPECT_EQ(proxy.GetAVFileName(text), CLIP_ERR_ACCESS);
    // The audio handle came from the proxy, so it is cut off with it.
    EXPECT_EQ(audio.GetOriginalChannel(channels), CLIP_ERR_ACCESS);
    EXPECT_EQ(clip.DeleteProxy(), CLIP_ERR_NOT_SET);
    EXPECT_EQ(imp(clip).GetProxyImp(held), CLIP_ERR_NOT_SET);
    // Four channels hold one clip channel each.
    ASSERT_EQ(format.SetAudioChannel(4), 0);
    // The new channel count applies only once the format is set again and a new proxy is made from
    // it; changing the local object alone would do nothing.
    ASSERT_EQ(CProxy::SetFormat(format), 0);
    ASSERT_EQ(clip.CreateProxy(proxy), 0);
    ASSERT_EQ(proxy.GetAudioChannel(count), 0);
    ASSERT_EQ(count, 4u);
    ASSERT_EQ(proxy.GetAudio(3, audio), 0);
    ASSERT_EQ(audio.GetOriginalChannel(channels), 0);
    EXPECT_EQ(channels, (std::vector<unsigned long>{3}));
}

TEST(ClipImp, ProxyIsBuiltFromTheClassWideFormatAndItsFilesGoWithIt) {
    // The statement runs in a child process, so the format set there is gone afterwards. Check
    // failures in the child do not count in the parent, so they are turned into exit code 1, which
    // then fails the test here.
    EXPECT_EXIT(
        {
            proxyFromTheClassWideFormat();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ClipImp, ObserversAreCountedPerRegistration) {
    Card card({"CLIP/0001AB.XML"});
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    struct Observer : IClipNotify {
        bool ClipAdded(IClip*) override { return true; }
        bool ClipDeleted(IClip*) override { return true; }
        bool ClipRenamed(const std::string&, const std::string&) override { return true; }
        bool FinishedCreating(ICreatingClip*) override { return true; }
    } observer;
    // Registering the same observer twice needs two removals, and the third finds nothing. Null is
    // refused both ways with its own status.
    ExpectAnswers({
        {"null", [&] { return clip.RegisterNotify(nullptr); }, CLIP_ERR_NULL_POINTER,
         "Argument is NULL pointer."},
        {"null out", [&] { return clip.UnregisterNotify(nullptr); }, CLIP_ERR_NULL_POINTER,
         "Argument is NULL pointer."},
        {"first", [&] { return clip.RegisterNotify(&observer); }, 0, nullptr},
        {"twice", [&] { return clip.RegisterNotify(&observer); }, 0, nullptr},
        {"one out", [&] { return clip.UnregisterNotify(&observer); }, 0, nullptr},
        {"other out", [&] { return clip.UnregisterNotify(&observer); }, 0, nullptr},
        {"none left", [&] { return clip.UnregisterNotify(&observer); }, CLIP_ERR_NOT_SET,
         "Argument is not registered."},
    });
}

// A clip's UMID and identity for the 3D queries.
void setEye(CClip& clip, const std::string& umid, const CLocationID* id) {
    // A failed ASSERT leaves only this helper, not the test that called it. The clip keeps the
    // address of id, so the identity must outlive its use.
    ASSERT_EQ(imp(clip).SetUMID(umid), 0);
    ASSERT_EQ(clip.SetLocationID(id), 0);
}

TEST(ClipImp, ThreeDimensionalPairsFromUmidsOfTheUmidLibrary) {
    Card card({"CLIP/0001AB.XML", "CLIP/0002AB.XML", "CLIP/1001AB.XML"});
    // The three identities differ in their root attribute, and the clips below take their place in
    // a pair from it together with their UMID.
    const CLocationID left(card.root, "S", CLocationID::KIVO, 1, CLocationID::LEFT);
    const CLocationID right(card.root, "S", CLocationID::KIVO, 2, CLocationID::RIGHT);
    const CLocationID flat(card.root, "S", CLocationID::KIVO, 1, CLocationID::NONE);
    std::string leftUmid;
    ASSERT_EQ(Create3DLeftUMID(0, 0, leftUmid), 0);
    CClip leftClip, rightClip, flatClip;
    ASSERT_EQ(card.open(leftClip, "0001AB"), 0);
    // The right eye's clip is opened under the name Get3DRightName must derive from the left one:
    // 0001AB becomes 1001AB, the first digit changing from 0 to 1.
    ASSERT_EQ(card.open(rightClip, "1001AB"), 0);
    ASSERT_EQ(card.open(flatClip, "0002AB"), 0);
    unsigned long type = 0;
    // Without a UMID the dimension type cannot be told, and the answer is -1, not one of the named
    // statuses used elsewhere.
    EXPECT_EQ(leftClip.GetDimensionType(type), -1);  // no UMID yet
    bool isRight = false;
    EXPECT_EQ(leftClip.Is3DRightLocation(isRight), CLIP_ERR_NOT_SET);
    // The left clip needs both UMID and identity before the right name and UMID can be derived
    // from it.
    setEye(leftClip, leftUmid, &left);
    std::string name, rightUmid;
    ASSERT_EQ(imp(leftClip).Get3DRightName(name), 0);
    EXPECT_EQ(name, "1001AB");
    ASSERT_EQ(imp(leftClip).Get3DRightUMID(rightUmid), 0);
    ASSERT_EQ(rightUmid.size(), 64u);
    EXPECT_EQ(rightUmid[23], '1');
    for (size_t i = 0; i < 64; ++i) {
        // Position 23 holds the eye, '1' for the right one as checked above, and positions 26 to
        // 31 are left out of the comparison. The other 57 of the 64 characters must be the same in
        // both UMIDs.
        if (i != 23 && (i < 26 || i > 31)) {
            EXPECT_EQ(rightUmid[i], leftUmid[i]) << i;
        }
    }
    setEye(rightClip, rightUmid, &right);
    CUmidBasic plain;
    // Room for 64 characters and a terminating zero, which the conversion to a string further down
    // depends on.
    unsigned char text[65] = {};
    ASSERT_TRUE(plain.CreateBasicUmid(6, UMID_LR_NONE) && plain.GetBasicUmidText(text));
    setEye(flatClip, reinterpret_cast<const char*>(text), &flat);

    // The types are 0 for a flat clip, 1 for the left eye and 2 for the right eye.
    ASSERT_EQ(leftClip.GetDimensionType(type), 0);
    EXPECT_EQ(type, 1u);
    ASSERT_EQ(rightClip.GetDimensionType(type), 0);
    EXPECT_EQ(type, 2u);
    ASSERT_EQ(flatClip.GetDimensionType(type), 0);
    EXPECT_EQ(type, 0u);
    ASSERT_EQ(rightClip.Is3DRightLocation(isRight), 0);
    EXPECT_TRUE(isRight);
    ASSERT_EQ(leftClip.Is3DRightLocation(isRight), 0);
    EXPECT_FALSE(isRight);
    // A flat clip belongs to neither eye, so the question itself is refused instead of being
    // answered with false.
    EXPECT_EQ(flatClip.Is3DRightLocation(isRight), CLIP_ERR_INVALID_ARG);
    std::string commonLeft, commonRight;
    ASSERT_EQ(GetCommonUMID(leftClip, commonLeft), 0);
    ASSERT_EQ(GetCommonUMID(rightClip, commonRight), 0);
    // The common UMID is what the two eyes of a pair share, so it must come out equal for both. It
    // has 58 characters, six fewer than a full one.
    EXPECT_EQ(commonLeft, commonRight);
    EXPECT_EQ(commonLeft.size(), 58u);
    ExpectAnswers({{"right eye", [&] { return imp(rightClip).Get3DRightName(name); },
                    CLIP_ERR_INVALID_ARG, "RootAttribute is not Left."},
                   {"flat", [&] { return imp(flatClip).Get3DRightUMID(name); },
                    CLIP_ERR_INVALID_ARG, "RootAttribute is not Left."}});
}

TEST(ClipImp, UserAreaIsHeldAndCopiedBetweenClips) {
    Card card({"CLIP/0001AB.XML", "CLIP/0002AB.XML"});
    CClip from, to;
    ASSERT_EQ(card.open(from, "0001AB"), 0);
    ASSERT_EQ(card.open(to, "0002AB"), 0);
    std::string area;
    EXPECT_EQ(from.GetUserArea(area), CLIP_ERR_NOT_SET);
    // The target gets an area first, so that copying from a clip without one can be seen to clear
    // it.
    ASSERT_EQ(to.SetUserArea("<UserArea>b</UserArea>"), 0);
    ASSERT_EQ(CopyUserArea(from, to), 0);
    EXPECT_EQ(to.GetUserArea(area), CLIP_ERR_NOT_SET);
    ASSERT_EQ(from.SetUserArea("<UserArea>a</UserArea>"), 0);
    ASSERT_EQ(CopyUserArea(from, to), 0);
    ASSERT_EQ(to.GetUserArea(area), 0);
    EXPECT_EQ(area, "<UserArea>a</UserArea>");
    long position = 0;
    // The position is kept apart from the area text: setting or copying an area gives none.
    // Clearing the area drops both, as the end of the test shows.
    EXPECT_EQ(imp(to).GetUserAreaPos(position), CLIP_ERR_NOT_SET);
    imp(to).SetUserAreaPos(1234);
    ASSERT_EQ(imp(to).GetUserAreaPos(position), 0);
    EXPECT_EQ(position, 1234);
    ASSERT_EQ(to.ClearUserArea(), 0);
    EXPECT_EQ(to.GetUserArea(area), CLIP_ERR_NOT_SET);
    EXPECT_EQ(imp(to).GetUserAreaPos(position), CLIP_ERR_NOT_SET);
}

TEST(ClipImp, AfterUnloadEverythingAnswersAccessDeniedAlsoThroughItemsBoundBefore) {
    Card card({"CLIP/0001AB.XML", "VIDEO/0001AB.MXF"});
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    CClipImp& c = imp(clip);
    ASSERT_EQ(c.CreateVideoImp(), 0);
    ASSERT_EQ(c.CreateEmptyAudio(), 0);
    CVideoGetting video;
    CDevice device;
    CTextMemo memo;
    // These handles are bound before the unload, so the table below can show that they are cut off
    // together with the clip.
    ASSERT_EQ(clip.GetVideoGetting(video), 0);
    ASSERT_EQ(clip.CreateDevice(device), 0);
    ASSERT_EQ(clip.CreateTextMemo(memo), 0);
    const CLocationID id(card.root, "S", CLocationID::KIVO, 1, CLocationID::NONE);
    ASSERT_EQ(clip.SetLocationID(&id), 0);
    ASSERT_EQ(clip.Unload(), 0);
    std::string text;
    unsigned long number = 0;
    ExpectAnswers({
        {"name", [&] { return clip.GetName(text); }, CLIP_ERR_ACCESS, "Can't access object."},
        {"unload", [&] { return clip.Unload(); }, CLIP_ERR_ACCESS, "Can't access object."},
        {"user clip name", [&] { return clip.SetUserClipName("x"); }, CLIP_ERR_ACCESS,
         "Can't access object."},
        {"create news", [&] {
             // Needs a handle of its own, since creation takes one to bind.
             CNews news;
             return clip.CreateNews(news);
         },
         CLIP_ERR_ACCESS, "Can't access object."},
        {"delete memo", [&] { return clip.DeleteMemo(0); }, CLIP_ERR_ACCESS,
         "Can't access object."},
        {"video of the clip", [&] { return clip.GetVideoGetting(video); }, CLIP_ERR_ACCESS,
         "Can't access object."},
        {"video bound before", [&] { return video.GetFileName(text); }, CLIP_ERR_ACCESS,
         "Can't access object."},
        {"device bound before", [&] { return device.GetModelName(text); }, CLIP_ERR_ACCESS,
         "Can't access object."},
        {"memo bound before", [&] { return memo.GetMemoID(number); }, CLIP_ERR_ACCESS,
         "Can't access object."},
    });
    // These calls return no status, so after the unload they fall back to 0, false or null.
    EXPECT_EQ(clip.GetAudioChannel(), 0u);
    EXPECT_EQ(clip.GetTextMemoCount(), 0u);
    EXPECT_FALSE(clip.IsError());
    EXPECT_FALSE(clip.CanPlay());
    EXPECT_EQ(clip.GetLocationID(), nullptr);
    // Handles bound to nothing still answer as unbound.
    CDevice unbound;
    // Two different answers to keep apart: an unbound handle says so, whereas a handle whose clip
    // was unloaded answers that access is denied.
    EXPECT_EQ(unbound.GetModelName(text), CLIP_ERR_UNBOUND);
    CClip none;
    EXPECT_EQ(none.GetName(text), CLIP_ERR_UNBOUND);
}

// A card's clip with an unreadable clip XML and no essence files loads with errors, once.
TEST(ClipImp, LoadOnACardWithoutEssenceRecordsTheDefects) {
    Card card({"CLIP/0001AB.XML"});
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    kivo_middle_common::LogCapture capture;
    EXPECT_EQ(clip.Load(), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
    EXPECT_TRUE(clip.IsError());
    EXPECT_FALSE(clip.CanPlay());
    EXPECT_FALSE(clip.CanSalvage());
    bool noEssence = false;
    // Loading records several defects, and their number and order are not fixed here; only the one
    // about the essence files is looked for.
    for (const auto& record : capture.Records())
        noEssence = noEssence || record.message ==
                                     "Neither Video file nor Audio file exists(ClipName = 0001AB).";
    EXPECT_TRUE(noEssence);
    // Even a load that ended with errors counts as the load: the second call is refused, not tried
    // again.
    EXPECT_EQ(clip.Load(), 0xFFFCFFE4);
}

// The same load over a card's real location: the essence, memo and thumbnail files it scanned
// become items, and a document whose sizes match the duration loads clean.
TEST(ClipImp, LoadOnACardBuildsItemsFromItsFiles) {
    Card card({"CLIP/0001AB.XML", "VIDEO/0001AB.MXF", "AUDIO/0001AB00.MXF", "AUDIO/0001AB01.MXF",
               "VOICE/0001AB01.WAV", "ICON/0001AB.BMP"});
    // The sample document's sizes do not fit its duration, so two values are replaced to make them
    // agree. Each replacement changes only the first place where the text occurs.
    std::string document = testing_support::ClipDocument(0, 0);
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"<DataSize>1000000<", "<DataSize>72000000<"},
          {"<BitsPerSample>24<", "<BitsPerSample>16<"}}) {
        // If the sample document changed, find would answer npos and replace would throw; this
        // check fails with a clear message first.
        ASSERT_NE(document.find(from), std::string::npos);
        document.replace(document.find(from), from.size(), to);
    }
    // The temporary stream is closed at the end of this statement, so the whole document is on
    // disk before the clip is loaded.
    std::ofstream(card.contents() + "CLIP/0001AB.XML", std::ios::binary) << document;
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    ASSERT_EQ(clip.Load(), 0);
    EXPECT_TRUE(clip.CanPlay());
    EXPECT_EQ(clip.GetAudioChannel(), 2u);
    CAudioGetting audio;
    // Both channels come from the audio files found on the card, the number at the end of the file
    // name being the channel: 0001AB01.MXF is channel 1.
    ASSERT_EQ(clip.GetAudioGetting(1, audio), 0);
    std::string file;
    ASSERT_EQ(audio.GetFileName(file), 0);
    EXPECT_EQ(file, card.contents() + "AUDIO/0001AB01.MXF");
    EXPECT_EQ(clip.GetVoiceMemoCount(), 1u);
    CThumbnail thumbnail;
    EXPECT_EQ(clip.GetThumbnail(thumbnail), 0);
    // A clip that loaded without errors refuses a second load as well.
    EXPECT_EQ(clip.Load(), static_cast<long>(CLIP_ERR_RELOAD));
}

// A plain clip answers the operations of a clip being recorded without a record.
TEST(ClipImp, OperationsOfARecordingAreNotOfferedByAPlainClip) {
    Card card({"CLIP/0001AB.XML"});
    CClip clip;
    ASSERT_EQ(card.open(clip, "0001AB"), 0);
    ExpectAnswers({
        {"register", [&] { return imp(clip).Register(clip); }, CLIP_ERR_NOT_AVAILABLE, nullptr},
        {"sub voice", [&] {
             CVoiceMemo voice;
             return imp(clip).GetSubVoiceMemo(0, voice);
         },
         CLIP_ERR_NOT_AVAILABLE, nullptr},
        {"cancel", [&] { return imp(clip).Cancel(); }, CLIP_ERR_NOT_AVAILABLE, nullptr},
    });
    EXPECT_FALSE(imp(clip).IsCreating());
    EXPECT_EQ(imp(clip).GetSplitSize(), 0u);
    EXPECT_EQ(imp(clip).GetCompoundWriter(), nullptr);
    EXPECT_EQ(imp(clip).GetSubFileIOFactory(), nullptr);
    // An implementation made for a plain clip does not pass a binding on to another one.
    EXPECT_FALSE(imp(clip).SetImp(&imp(clip), &imp(clip)));
    // Group saves reach the saving protocol and pass its answer on: a clip never loaded is
    // not saved.
    EXPECT_EQ(SaveAllClip({&clip}), CLIP_ERR_SAVE);
}

TEST(ClipImp, DirectWriteMediaAreTypesOneAndFive) {
    // Without a factory there is no media type to ask, and the answer is false, not an error.
    EXPECT_FALSE(CClipImp::IsDirectWrite(nullptr));
    for (unsigned long type = 0; type <= 6; ++type) {
        testing_support::MediaTypeFactory factory(type);
        EXPECT_EQ(CClipImp::IsDirectWrite(&factory), type == 1 || type == 5) << type;
    }
}

TEST(ClipImp, ClipWithoutEssencesGivesItsItemsNoFiles) {
    Card card({"CLIP/0001AB.XML", "VIDEO/0001AB.MXF", "AUDIO/0001AB00.MXF"});
    CClip clip;
    // The card does have video and audio files for this clip. The items are still created, but
    // they name no files.
    ASSERT_EQ(clip.InitializeNoAV(CClipName("0001AB", &card.location)), 0);
    CClipImp& c = imp(clip);
    EXPECT_NE(dynamic_cast<CClipImpNoAV*>(&c), nullptr);
    ASSERT_EQ(c.CreateVideoImp(), 0);
    ASSERT_EQ(c.CreateAudioImp(), 0);
    CVideoGetting video;
    CAudioGetting audio;
    std::string file;
    ASSERT_EQ(clip.GetVideoGetting(video), 0);
    ASSERT_EQ(clip.GetAudioGetting(0, audio), 0);
    EXPECT_EQ(video.GetFileName(file), CLIP_ERR_NOT_SET);
    EXPECT_EQ(audio.GetFileName(file), CLIP_ERR_NOT_SET);
    std::unique_ptr<ILocation> clone(card.location.Clone());
    // The unique_ptr gives up the location before the call, so the new clip takes it over. The
    // copy must be of the same class as its source, or it would start naming essence files again.
    std::unique_ptr<CClipImp> copy(c.getNewClipImp(*clone.release()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(dynamic_cast<CClipImpNoAV*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->KeepsAllTexts());
}

// A clip implementation that counts its end.
class CountedClip : public CClipImp {
public:
    // Takes the counter by reference, so the test can read it after the clip is gone.
    CountedClip(const std::string& name, ILocation& location, int& ended)
        : CClipImp(name, location, false), mx_ended(ended) {}
    ~CountedClip() override { ++mx_ended; }

private:
    int& mx_ended;
};

TEST(ClipImp, AnItemHandleKeepsItsClipAliveUntilItGoes) {
    // The clip's end also cancels its location's pending files: a voice file created and
    // written goes only when the clip goes.
    Card card({"CLIP/0001AB.XML"});
    CVoiceMemo voice;
    std::string file;
    int ended = 0;
    {
        CClip clip;
        // The cloned location is passed without an owner on this side; the clip takes charge of
        // it, and its pending files are dropped when the clip ends.
        auto* counted = new CountedClip("0001AB", *card.location.Clone(), ended);
        ASSERT_TRUE(clip.SetImp(counted, counted));
        counted->Release();  // the handle's reference is the only one
        ASSERT_EQ(clip.CreateVoiceMemo(voice), 0);
        ASSERT_EQ(voice.GetFileName(file), 0);
        // Written by hand, as a recorder would do it, and never committed, so it is still pending
        // when the clip ends.
        MakeFile(file, 16);
    }
    // The clip handle is gone, but the voice memo handle holds the clip and not just the memo, so
    // nothing has ended yet and the file is still there.
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(std::filesystem::exists(file));
    // Starts at 99 so that the expected 0 can only have come from the call.
    unsigned long id = 99;
    ASSERT_EQ(voice.GetMemoID(id), 0);  // the clip lives on through its memo
    EXPECT_EQ(id, 0u);
    // This drops the last reference: the clip ends, its location cancels the pending file, and the
    // handle is back to unbound.
    voice.release();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(voice.GetMemoID(id), CLIP_ERR_UNBOUND);
}

TEST(ClipImp, HandlesOfOneClipComeAndGoOnSeveralThreads) {
    // Eight workers bind, copy and drop handles on the items of one clip while the clip handle
    // goes first; the last handle to go takes clip and items with it (ASan checks the rest).
    Card card({"CLIP/0001AB.XML"});
    // Declared outside the block so that both handles outlive the clip handle, and are then the
    // only owners of the clip when the threads start.
    CDevice device;
    CTextMemo memo;
    {
        CClip clip;
        ASSERT_EQ(card.open(clip, "0001AB"), 0);
        ASSERT_EQ(clip.CreateDevice(device), 0);
        ASSERT_EQ(clip.CreateTextMemo(memo), 0);
        ASSERT_EQ(device.SetModelName("M"), 0);
    }
    std::vector<std::thread> workers;
    // One counter per worker: each thread writes only its own element, so no lock is needed.
    std::vector<int> failures(8, 0);
    for (int w = 0; w < 8; ++w) {
        // The worker number is captured by value because the loop variable goes on changing while
        // the threads run; the rest is shared by reference and outlives them through the joins
        // below.
        workers.emplace_back([&, w] {
            for (int i = 0; i < 500; ++i) {
                // Each round copies and drops both handles, so 8 workers with 500 rounds take and
                // release 4000 references on either item. The counting has to be atomic for that
                // to come out even.
                CDevice copy(device);
                CTextMemo memoCopy(memo);
                std::string model;
                // Starts at 1 because the memo's id is 0, so a call that wrote nothing would be
                // counted as a failure.
                unsigned long id = 1;
                if (copy.GetModelName(model) != 0 || model != "M") ++failures[w];
                if (memoCopy.GetMemoID(id) != 0 || id != 0) ++failures[w];
            }
        });
    }
    // The counters may be read only after all workers have ended.
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
    // The device handle goes first. The memo handle alone then keeps the clip, and it still
    // answers id 0 at the end.
    device.release();
    std::string model;
    EXPECT_EQ(device.GetModelName(model), CLIP_ERR_UNBOUND);
    unsigned long id = 5;
    EXPECT_EQ(memo.GetMemoID(id), 0);
}

}  // namespace
}  // namespace kivo_middle_clip_manager
