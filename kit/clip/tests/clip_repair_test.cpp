// Salvage, duration reset and deletion of clips on card trees made here, over a scripted
// essence service: what the service reports lands in the clip and its rewritten clip XML (read
// back with xmllint), the salvage rule's verdicts, the fallbacks of the salvage dates, and the
// files left (`find`) after each operation.
#include <hollin/clip_handle.h>
#include <hollin/clip_status.h>
#include <hollin/essence_factory.h>
#include <hollin/mxf_data.h>
#include <hollin/umid_metadata.h>

#include <mostel/datetime.h>
#include <mostel/log.h>
#include <nollan/umid.h>

#include "../xml/tests/clip_writer_support.h"
#include "Salvage.h"
#include "card_tree_support.h"
#include "clip_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager::testing_support {
namespace {

using Lines = std::vector<std::string>;

// What the scripted essence service answers and what it was asked.
struct Script {
    // False makes SalvageMxf fail after it has logged the call and noted the request, but before
    // it changes the caller's record.
    bool mxf = true;
    CMxfData report;  // copied into the caller's record by a successful MXF salvage
    // Keyed by the bare file name without its directory. A file that is not listed makes
    // SalvageWave fail, while one listed with rate 0 succeeds and reports no sound.
    std::map<std::string, std::pair<unsigned long, unsigned long>> waves;  // file: rate, bits
    bool thumbnail = true;
    // ResetDuration returns this as it stands. It writes no essence file, so only the clip file
    // can differ after a reset.
    bool reset = true;
    // Seen.
    std::vector<std::string> calls;
    // This and the fields below describe the last MXF salvage or reset request only, because each
    // request overwrites them. `calls` is the one that accumulates.
    unsigned long long clipType = 0;
    bool wide = false;
    short audioKind = 0;
    std::vector<std::string> audioFiles;
    std::string videoFile;
    // The clip UMID as the service received it in the record, in binary form. A test turns it back
    // into text to compare it with the one in the XML.
    MXFUMIDTag umid{};
};

// Holds a reference to the script and no state of its own. A test can therefore change an answer
// between two calls, and calls made through several instances end up in the same list. The script
// has to outlive every instance.
class ScriptedEssence : public IEssence {
public:
    explicit ScriptedEssence(Script& script) : mx(script) {}
    bool SalvageWave(const std::string& path, unsigned long& rate, unsigned long& bits) override {
        // Logged before the lookup, so that a failing request is seen as well. If the path has no
        // '/', rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
        mx.calls.push_back("wave " + path.substr(path.rfind('/') + 1));
        const auto found = mx.waves.find(path.substr(path.rfind('/') + 1));
        // On this path `rate` and `bits` keep whatever the caller had put in them.
        if (found == mx.waves.end()) return false;
        rate = found->second.first;
        bits = found->second.second;
        return true;
    }
    bool SalvageThumbnail(const std::string& thumbnail, const std::string& video, bool wide,
                          bool longGop) override {
        // The whole request becomes one line of text, such as "thumbnail 0001AB.BMP 0001AB.MXF
        // wide", so a single comparison checks both file names and both flags. " gop" is added
        // only for a long-GOP request; otherwise nothing follows the width word.
        mx.calls.push_back("thumbnail " + thumbnail.substr(thumbnail.rfind('/') + 1) + " " +
                           video.substr(video.rfind('/') + 1) + (wide ? " wide" : " narrow") +
                           (longGop ? " gop" : ""));
        // The file is written only when the answer is success. Its text is not a picture but a
        // marker, by which a test can tell a rebuilt thumbnail from the one the card was made
        // with.
        if (mx.thumbnail) std::ofstream(thumbnail, std::ios::binary) << "BM rebuilt";
        return mx.thumbnail;
    }
    bool SalvageMxf(const std::string& video, const std::vector<std::string>& audio,
                    const std::vector<unsigned long>&, CMxfData& record) override {
        mx.calls.push_back("mxf");
        seen(video, audio, record);
        // The request has already been noted here, so a test can check what was asked even when
        // the scripted answer is failure.
        if (!mx.mxf) return false;
        const CMxfData& r = mx.report;
        // A record takes one length per call and keeps the smallest and the largest. Passing both
        // ends of the reported range gives the caller's record the same range, for example 299 to
        // 301.
        record.SetDuration(static_cast<unsigned long>(r.mx_ulMinDuration));
        record.SetDuration(static_cast<unsigned long>(r.mx_ulMaxDuration));
        record.mx_ulVideoOffset = r.mx_ulVideoOffset;
        record.mx_ulVideoSize = r.mx_ulVideoSize;
        record.SetTimecode(r.mx_timecode);
        record.mx_ulUsersBit = r.mx_ulUsersBit;
        record.SetBodyUMID(r.mx_startUmid, r.mx_endUmid);
        record.mx_vecAudio = r.mx_vecAudio;
        return true;
    }
    bool SalvageMxfOp1b(const std::string&, const std::vector<std::string>&,
                        const std::vector<unsigned long>&, CMxfData&) override {
        // Logged under its own name and refused. A salvage that took this route by mistake would
        // show "op1b" in `calls` and fail the comparison.
        mx.calls.push_back("op1b");
        return false;
    }
    bool ResetDuration(const std::string& video, const std::vector<std::string>& audio,
                       const std::vector<unsigned long>&, unsigned long duration,
                       CMxfData& record) override {
        mx.calls.push_back("reset " + std::to_string(duration));
        // The record is only read here. A reset changes nothing in it, unlike a successful MXF
        // salvage, which fills it.
        seen(video, audio, record);
        return mx.reset;
    }
    bool IsConsumerDV(const std::string&) override { return false; }

private:
    // Paths are cut to file names, because the card's root directory is a different one for each
    // card while the names stay fixed.
    void seen(const std::string& video, const std::vector<std::string>& audio,
              const CMxfData& record) {
        mx.videoFile = video.substr(video.rfind('/') + 1);
        // Without this a second request, such as the repeated reset, would append its files to
        // those of the first.
        mx.audioFiles.clear();
        for (const std::string& a : audio) mx.audioFiles.push_back(a.substr(a.rfind('/') + 1));
        mx.clipType = record.mx_ulClipType;
        mx.wide = record.mx_bWide;
        mx.audioKind = record.mx_sAudioKind;
        record.GetUMID(mx.umid);
    }
    Script& mx;
};

// Registers itself for as long as it lives, so a test gets the scripted service just by declaring
// one of these. A test that declares none runs without the service. The script is a member, so
// essences handed out must not be used after the factory is gone.
class ScriptedFactory : public CEssenceFactory {
public:
    ScriptedFactory() { Register(this); }
    // Clears the registration; otherwise the next test would reach a destroyed factory.
    ~ScriptedFactory() override { Register(nullptr); }
    Script script;

protected:
    IEssence* create(IFileIOFactory* factory) override {
        // Without a file I/O factory there is no service at all. The new object is returned as a
        // bare pointer and this class keeps no copy of it, so it cannot release it later.
        return factory ? new ScriptedEssence(script) : nullptr;
    }
    ICompoundWriter* createWriter(IClip&, bool) override { return nullptr; }
    IXmlReader* createXmlReader() override { return nullptr; }
    IThumbnailData* createThumbnailData(const std::string&, IFileIOFactory*, bool) override {
        return nullptr;
    }
};

// Works on raw bytes, which makes it fit both for comparing a clip file before and after an
// operation and for reading the marker in a thumbnail file.
std::string ReadText(const std::string& path) {
    const auto bytes = vesk_test::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A DV50 clip at 59.94i whose sizes match its 300 frames; `version` 1 adds a proxy.
std::string CleanDocument(int version = 0) {
    std::string d = ClipDocument(0, version);
    // 72000000 is 300 frames of 240000 bytes. The scripted reports use the same frame size, so 299
    // frames come to 71760000.
    d = Replace(d, "<DataSize>1000000</DataSize>", "<DataSize>72000000</DataSize>");
    return Replace(d, "<BitsPerSample>24</BitsPerSample>", "<BitsPerSample>16</BitsPerSample>");
}

// The same document cut off by a recording that stopped: duration 0, shot by the camera.
std::string InterruptedDocument(int version = 0) {
    // Only the duration is cut to 0. The sizes still describe 300 frames, so a result of 299 or
    // 300 after a salvage has to come from the service's report or from a calculation, not from
    // this element.
    std::string d = Replace(CleanDocument(version), "<Duration>300<", "<Duration>0<");
    // The data source counts for the salvage rule: with an unreadable end date a shot clip can be
    // salvaged and a rendered one cannot, as the table of the rule's cases shows.
    return Replace(d, "<DataSource>RENDERING<", "<DataSource>SHOOTING<");
}

// An extended UMID of the UMID library made at `utcSeconds` (UTC+09:00), with coordinates.
std::string Extended(long long utcSeconds, bool gps) {
    // The library stamps a new UMID with the current time, so the clock is moved just for the
    // creation.
    CDateTime::OverrideClock(utcSeconds, 0);
    std::unique_ptr<CUmid> umid(CUmid::CreateUmid(6, 6, UMID_LR_NONE));
    // Back to the time set by the fixture. Left at `utcSeconds`, the update date written by a
    // later salvage would be wrong.
    CDateTime::OverrideClock(1800000000, 0);
    std::string bytes(64, '\0');
    // If no UMID could be made, the caller gets 64 zero bytes and the test fails later on the
    // dates it expects.
    if (!umid) return bytes;
    if (gps) {
        SUmidSpatialCoordinates place{};
        place.ulAltitudeBase = 1;
        place.uiKindofObject = 0;
        place.ulAltitude = 1234;
        place.dLongitudinal = 139.5;
        place.bLatitudeFlag = true;
        place.dLatitude = 35.25;
        EXPECT_TRUE(umid->SetSptlCoord(&place));
    }
    // GetExtendedUmid writes straight into the string's buffer, which is why the string was made
    // with its full 64 bytes beforehand.
    EXPECT_TRUE(umid->GetExtendedUmid(reinterpret_cast<unsigned char*>(bytes.data())));
    return bytes;
}

std::string DateText(const CDateTime& date) {
    std::string text;
    date.GetLocalTimeString(text);
    return text;
}

// The thumbnail has to stay last: the "thumbnail file missing" case leaves it out by copying
// everything but the final entry.
const Lines kFiles = {"CLIP/0001AB.XML",    "VIDEO/0001AB.MXF",   "AUDIO/0001AB00.MXF",
                      "AUDIO/0001AB01.MXF", "VOICE/0001AB01.WAV", "ICON/0001AB.BMP"};

class ClipRepair : public ::testing::Test {
protected:
    void SetUp() override {
        // 540 minutes is UTC+09:00. The clock value 1800000000 is 2027-01-15T08:00:00Z, so a file
        // rewritten in a test carries the local time 17:00:00 as its last update.
        CDateTime::OverrideTimezone(540);
        CDateTime::OverrideClock(1800000000, 0);
    }
    // The overrides are static and would otherwise carry over into tests outside this fixture.
    void TearDown() override { CDateTime::ResetOverrides(); }
    // A card with `files`, 0001AB's clip file holding `document`, and the clip opened.
    long open(const std::string& document, const Lines& files = kFiles) {
        // The card is built first, because the document then replaces the content that the clip
        // file got from it.
        newCard(files);
        std::ofstream(clipFile(), std::ios::binary) << document;
        const long status = card->open(*clip, "0001AB");
        // A failed open returns its own status and skips the load, so the caller's single
        // comparison covers both steps. CLIP_ERR_LOADED_WITH_ERRORS still leaves a loaded clip,
        // the state from which most salvage tests start.
        return status == CLIP_SUCCESS ? clip->Load() : status;
    }
    // A new card with `files` and an unbound handle; the handle goes before the card it used.
    void newCard(const Lines& files) {
        clip.reset();
        card = std::make_unique<Card>(files);
        clip = std::make_unique<CClip>();
    }
    std::string clipFile() const { return card->contents() + "CLIP/0001AB.XML"; }
    // Reads the file on disk and not the clip object, so a match proves that the value was really
    // written out.
    std::string value(const std::string& path) { return XPath(clipFile(), Path(path)); }

    // Declared before `clip` so that it is destroyed after it, the same order newCard keeps by
    // hand.
    std::unique_ptr<Card> card;
    std::unique_ptr<CClip> clip;
};

// ---- salvage of an interrupted recording

TEST_F(ClipRepair, AnInterruptedRecordingTakesWhatTheEssenceReports) {
    VESK_REQUIRE_TOOL("xmllint");
    ScriptedFactory essence;
    Script& s = essence.script;
    // Two lengths that disagree. The salvage has to settle on the shorter one, so the clip file is
    // expected to say 299.
    s.report.SetDuration(299);
    s.report.SetDuration(301);
    s.report.mx_ulVideoOffset = 65536;
    s.report.mx_ulVideoSize = 299ull * 240000;
    s.report.mx_timecode = CTimecode(30, false);
    ASSERT_EQ(s.report.mx_timecode.SetString("01:02:03:04"), 0);
    s.report.mx_ulUsersBit = 0x11223344;
    // Ten seconds lie between the two UMIDs, and in local time they read 18:30:15 and 18:30:25.
    // The document's own dates are on another day, so the values found in the file can only come
    // from here. Just the start UMID has coordinates, and they become the clip's location.
    const std::string start = Extended(1796203815, true);  // 2026-12-02T09:30:15Z
    const std::string end = Extended(1796203825, false);
    s.report.SetBodyUMID(reinterpret_cast<const unsigned char*>(start.data()),
                         reinterpret_cast<const unsigned char*>(end.data()));
    // Channels count from 0 here but from 1 in XPath, so the entry with 40001 and 960002 is looked
    // up as Audio[2]. Its values differ by a little from those of channel 0 to reveal a mix-up of
    // the two.
    s.report.mx_vecAudio = {{0, 40000, 960000}, {1, 40001, 960002}};
    // A rate other than 0 means the memo has sound, so it is kept.
    s.waves["0001AB01.WAV"] = {12000, 16};
    ASSERT_EQ(open(InterruptedDocument(1), {"CLIP/0001AB.XML", "VIDEO/0001AB.MXF",
                                            "AUDIO/0001AB00.MXF", "AUDIO/0001AB01.MXF",
                                            "VOICE/0001AB01.WAV", "ICON/0001AB.BMP",
                                            "PROXY/0001AB.MP4", "PROXY/0001AB.BIN"}),
              static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
    ASSERT_TRUE(clip->CanSalvage());
    EXPECT_FALSE(clip->CanPlay());

    ASSERT_EQ(clip->Salvage(), 0);
    EXPECT_FALSE(clip->IsError());
    EXPECT_TRUE(clip->CanPlay());
    EXPECT_FALSE(clip->CanSalvage());
    // The list is compared as a whole, which fixes the order of the steps (essence, voice memos,
    // thumbnail) and also shows that nothing else was asked.
    EXPECT_EQ(s.calls, (Lines{"mxf", "wave 0001AB01.WAV",
                              "thumbnail 0001AB.BMP 0001AB.MXF wide"}));
    EXPECT_EQ(s.videoFile, "0001AB.MXF");
    EXPECT_EQ(s.audioFiles, (Lines{"0001AB00.MXF", "0001AB01.MXF"}));
    EXPECT_EQ(s.clipType, 0x10102u);
    EXPECT_EQ(s.audioKind, 2);
    CUmidBasic umid;
    // 32 bytes of basic UMID written as hexadecimal digits take 64 characters, plus one for the
    // terminator.
    unsigned char text[65] = {};
    ASSERT_TRUE(umid.SetBasicUmid(s.umid.data) && umid.GetBasicUmidText(text));
    EXPECT_STREQ(reinterpret_cast<const char*>(text), kClipUmid);

    // The clip and its rewritten file hold the reported values.
    const std::string content = "/KivoMain/ClipContent/";
    EXPECT_EQ(value(content + "Duration"), "299");
    const std::string video = content + "EssenceList/Video/";
    EXPECT_EQ(value(video + "VideoIndex/StartByteOffset"), "65536");
    EXPECT_EQ(value(video + "VideoIndex/DataSize"), "71760000");
    EXPECT_EQ(value(video + "StartTimecode"), "01:02:03:04");
    EXPECT_EQ(value(video + "StartBinaryGroup"), "11223344");
    EXPECT_EQ(value(content + "EssenceList/Audio[2]/AudioIndex/StartByteOffset"), "40001");
    EXPECT_EQ(value(content + "EssenceList/Audio[2]/AudioIndex/DataSize"), "960002");
    const std::string shoot = content + "ClipMetadata/Shoot/";
    EXPECT_EQ(value(shoot + "StartDate"), "2026-12-02T18:30:15+09:00");
    EXPECT_EQ(value(shoot + "EndDate"), "2026-12-02T18:30:25+09:00");
    EXPECT_EQ(value(shoot + "Location/Altitude"), "+1234");
    EXPECT_EQ(value(shoot + "Location/Longitude"), "E139.50000");
    EXPECT_EQ(value(shoot + "Location/Latitude"), "N35.25000");
    EXPECT_EQ(value(content + "ClipMetadata/Thumbnail/Width"), "80");
    EXPECT_EQ(value(content + "ClipMetadata/Thumbnail/Height"), "60");
    EXPECT_EQ(value(content + "ClipMetadata/Thumbnail/FrameOffset"), "0");
    EXPECT_EQ(value(content + "ClipMetadata/Access/LastUpdateDate"), "2027-01-15T17:00:00+09:00");
    EXPECT_EQ(ReadText(clipFile()).find("<Proxy>"), std::string::npos);
    ExpectValid(clipFile());
    // The proxy went with its files; the rebuilt thumbnail is the one the service wrote.
    EXPECT_TRUE(Find(card->root, "-path '*PROXY*' -type f").empty());
    EXPECT_EQ(ReadText(card->contents() + "ICON/0001AB.BMP"), "BM rebuilt");
    CProxy proxy;
    EXPECT_EQ(clip->GetProxy(proxy), static_cast<long>(CLIP_ERR_NOT_SET));
    // Salvaged items are sealed like those of a clean load.
    CVideoSetting setting;
    // Fetched through the implementation object, to reach the clip's own video item and try a
    // setter on it.
    ASSERT_EQ(dynamic_cast<CClipImp*>(clip->getImp())->GetVideoSetting(setting), 0);
    EXPECT_EQ(setting.SetDataSize(1), static_cast<long>(CLIP_ERR_ACCESS));
}

TEST_F(ClipRepair, AVoiceMemoWithoutSoundIsDroppedAndTheSalvageGoesOn) {
    ScriptedFactory essence;
    Script& s = essence.script;
    // With a single length reported, the smallest and the largest are both 300.
    s.report.SetDuration(300);
    s.report.mx_ulVideoOffset = 32768;
    s.report.mx_ulVideoSize = 300ull * 240000;
    s.report.mx_vecAudio = {{0, 32768, 960960}, {1, 32768, 960960}};
    // The service succeeds but finds rate 0. The salvage treats this as a memo without sound: the
    // memo leaves the clip, its file and its XML element are removed, and the salvage itself still
    // returns 0.
    s.waves["0001AB01.WAV"] = {0, 16};
    ASSERT_EQ(open(InterruptedDocument()), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
    ASSERT_EQ(clip->Salvage(), 0);
    EXPECT_EQ(clip->GetVoiceMemoCount(), 0u);
    EXPECT_TRUE(Find(card->root, "-name '*.WAV'").empty());
    EXPECT_EQ(ReadText(clipFile()).find("<Voice>"), std::string::npos);
    // No date in the body UMIDs: the creation date and the playing time of the longest essence.
    EXPECT_EQ(value("/KivoMain/ClipContent/ClipMetadata/Shoot/StartDate"),
              "2026-12-14T09:30:00+09:00");
    // 300 frames at 59.94i last 10.01 seconds, and the fraction is dropped: 09:30:00 becomes
    // 09:30:10. The document itself said 09:40:00, so the end date was replaced.
    EXPECT_EQ(value("/KivoMain/ClipContent/ClipMetadata/Shoot/EndDate"),
              "2026-12-14T09:30:10+09:00");
}

TEST_F(ClipRepair, AFailedSalvageIsNotRepeatedAndTouchesNoFile) {
    // Two ways to fail with the same outcome: a service that refuses, and no registered factory at
    // all.
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered);
        // Owned by the loop body, so the registration of the first round is gone before the second
        // one runs without any.
        std::unique_ptr<ScriptedFactory> essence(registered ? new ScriptedFactory : nullptr);
        if (essence) essence->script.mxf = false;
        ASSERT_EQ(open(InterruptedDocument()), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
        const Lines before = Find(card->root, "-type f");
        const std::string document = ReadText(clipFile());
        {
            kivo_middle_common::LogCapture capture;
            EXPECT_EQ(clip->Salvage(), static_cast<long>(CLIP_ERR_REPAIR));
            ASSERT_FALSE(capture.Records().empty());
            EXPECT_EQ(capture.Records().back().message, "Fail to salvage clip.");
        }
        EXPECT_TRUE(clip->IsError());
        // One failed attempt withdraws the permission, although nothing on the card has changed.
        EXPECT_FALSE(clip->CanSalvage());
        ExpectAnswers({{"again", [&] { return clip->Salvage(); }, CLIP_ERR_REPAIR,
                        "Fail to salvage clip."}});
        if (essence) {
            // Salvage was called twice but the service was asked once: the second call is turned
            // down before it reaches the essence.
            EXPECT_EQ(essence->script.calls, Lines{"mxf"});
        }
        EXPECT_EQ(ReadText(clipFile()), document);
        EXPECT_EQ(Find(card->root, "-type f"), before);
    }
}

// The salvage rule, on what the load of each document found.
TEST_F(ClipRepair, TheSalvageRuleDecidesOnTheLoadRecord) {
    const std::string audio = "<Audio>\n<AudioFormat>MXF</AudioFormat>\n<SamplingRate>48000"
                              "</SamplingRate>\n<BitsPerSample>16</BitsPerSample>\n<AudioIndex>\n"
                              "<StartByteOffset>32768</StartByteOffset>\n<DataSize>2880000"
                              "</DataSize>\n</AudioIndex>\n</Audio>\n";
    // Adds `extra` audio elements behind the document's own two. The file lists have to grow along
    // with them, since a channel without its file would be a different error from the one
    // examined.
    const auto withChannels = [&](int extra) {
        std::string d = InterruptedDocument();
        std::string more;
        for (int i = 0; i < extra; ++i) more += audio;
        return Replace(d, "</EssenceList>", more + "</EssenceList>");
    };
    Lines four = kFiles;
    four.push_back("AUDIO/0001AB02.MXF");
    // Copied between the two push_backs on purpose: `three` ends with channel 02, while `four`
    // goes on to 03.
    Lines three = four;
    four.push_back("AUDIO/0001AB03.MXF");
    Lines unlisted = kFiles;
    unlisted.push_back("VOICE/0001AB02.WAV");
    struct Case {
        const char* what;
        std::string document;
        Lines files;
        bool salvageable;
    };
    const std::string rendering = Replace(InterruptedDocument(), "<DataSource>SHOOTING<",
                                          "<DataSource>RENDERING<");
    // Every document here loads with errors, and the verdict alone varies. An interrupted clip
    // passes with 2 or 4 channels but not with 3. A voice file missing from the XML can be
    // repaired, a memo with a bad offset cannot. A missing thumbnail element can be repaired, a
    // missing thumbnail file cannot.
    const Case cases[] = {
        {"interrupted, 3 channels", withChannels(1), three, false},
        {"interrupted, 4 channels", withChannels(2), four, true},
        {"interrupted, rendered, bad end date",
         Replace(rendering, "<EndDate>2026-12-14T09:40:00+09:00<", "<EndDate>x<"), kFiles, false},
        {"interrupted, shot, bad end date",
         Replace(InterruptedDocument(), "<EndDate>2026-12-14T09:40:00+09:00<", "<EndDate>x<"),
         kFiles, true},
        {"interrupted, rendered, bad start date",
         Replace(rendering, "<StartDate>2026-12-14T09:30:00+09:00<", "<StartDate>x<"), kFiles,
         false},
        {"voice file the XML does not list", CleanDocument(), unlisted, true},
        {"memo with a bad offset", Replace(CleanDocument(), "<Offset>20<", "<Offset>x<"), kFiles,
         false},
        {"thumbnail element missing",
         Replace(CleanDocument(),
                 "<Thumbnail>\n<FrameOffset>12</FrameOffset>\n<ThumbnailFormat>BMP"
                 "</ThumbnailFormat>\n<Width>80</Width>\n<Height>60</Height>\n</Thumbnail>\n",
                 ""),
         kFiles, true},
        {"thumbnail file missing", CleanDocument(),
         Lines(kFiles.begin(), kFiles.end() - 1), false},
        {"broken clip file, no temporary file", "<KivoMain>", kFiles, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(open(c.document, c.files), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
        // Only the verdict is asked for. Salvage is not called, so this test needs no scripted
        // service.
        EXPECT_EQ(clip->CanSalvage(), c.salvageable);
        clip->Unload();
    }
}

TEST_F(ClipRepair, SalvageDropsAnUnlistedVoiceMemoAndKeepsTheOthers) {
    Lines files = kFiles;
    files.push_back("VOICE/0001AB02.WAV");
    ASSERT_EQ(open(CleanDocument(), files), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
    // No factory is registered in this test, so success shows that dropping an unlisted memo needs
    // nothing from the essence service.
    ASSERT_EQ(clip->Salvage(), 0);
    std::list<unsigned long> ids;
    ASSERT_EQ(clip->GetVoiceMemoIDList(ids), 0);
    EXPECT_EQ(ids, std::list<unsigned long>{1});
    // Paths come back relative to the card's root. The listed memo 01 keeps its file and 02 is
    // gone.
    EXPECT_EQ(Find(card->root, "-name '*.WAV'"), Lines{"CONTENTS/VOICE/0001AB01.WAV"});
    EXPECT_FALSE(clip->IsError());
}

// A thumbnail file the XML does not describe is rebuilt from the video, wide for a 16:9 picture.
TEST_F(ClipRepair, AThumbnailTheXmlLacksIsRebuiltFromTheVideo) {
    ScriptedFactory essence;
    // Has to match the document's text character for character, line breaks included, for Replace
    // to take it out.
    const std::string element = "<Thumbnail>\n<FrameOffset>12</FrameOffset>\n<ThumbnailFormat>"
                                "BMP</ThumbnailFormat>\n<Width>80</Width>\n<Height>60</Height>\n"
                                "</Thumbnail>\n";
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide);
        // The factory lives through both rounds, so the first round's call has to be cleared away.
        essence.script.calls.clear();
        std::string document = Replace(CleanDocument(), element, "");
        if (!wide) document = Replace(document, "<AspectRatio>16:9<", "<AspectRatio>4:3<");
        ASSERT_EQ(open(document), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
        CThumbnail hidden;
        // The thumbnail file is on the card, but without its XML element the clip does not hand it
        // out. After the salvage the same request succeeds.
        EXPECT_EQ(clip->GetThumbnail(hidden), static_cast<long>(CLIP_ERR_NOT_SET));
        ASSERT_EQ(clip->Salvage(), 0);
        EXPECT_EQ(essence.script.calls,
                  Lines{std::string("thumbnail 0001AB.BMP 0001AB.MXF ") +
                        (wide ? "wide" : "narrow")});
        EXPECT_EQ(value("/KivoMain/ClipContent/ClipMetadata/Thumbnail/Height"), "60");
        // The removed element said 12. The rebuilt one starts again at 0.
        EXPECT_EQ(value("/KivoMain/ClipContent/ClipMetadata/Thumbnail/FrameOffset"), "0");
        CThumbnail thumbnail;
        EXPECT_EQ(clip->GetThumbnail(thumbnail), 0);
    }
}

// The thumbnail step by codec family: an intra-coded clip keeps its thumbnail and only gets a
// frame offset; the others' thumbnails are rebuilt (a long-GOP clip's inside its one file).
TEST_F(ClipRepair, ThumbnailRebuildFollowsTheCodecFamily) {
    struct Case {
        const char* what;
        CCodec codec;
        // Whether the thumbnail is given offset 7 before the step. A rebuild puts it back to 0,
        // while an intra-coded clip keeps the 7 and gets 0 only if it had none.
        bool hadOffset;
        const char* call;  // null: the service is not asked
        unsigned long configuration;  // 1: the one-file format of long-GOP clips
        unsigned long height;
        unsigned long offset;
    };
    const Case cases[] = {
        {"DV", CCodec::DVCPRO50, true, "thumbnail 0001AB.BMP 0001ABV.MXF wide", 0, 60, 0},
        {"long GOP", CCodec(3, 50, 1080), true, "thumbnail 0001AB.BMP 0001ABV.MXF wide gop", 1,
         45, 0},
        {"intra, offset kept", CCodec::AvcI(100, 1080), true, nullptr, 0, 60, 7},
        {"intra, no offset", CCodec::AvcI(100, 1080), false, nullptr, 0, 60, 0},
    };
    ScriptedFactory essence;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        essence.script.calls.clear();
        ClipUnderTest under(vesk_test::ScratchDir(), "0001AB", c.configuration);
        Essence items;
        // The step needs nothing but the video and the thumbnail, so audio and voice memos are
        // left out.
        items.audioChannels = 0;
        items.voiceMemos.clear();
        under.Prepare(items);
        CVideoSetting video;
        ASSERT_EQ(under.clip->GetVideoSetting(video), 0);
        // The setting obtained from the clip refers to the clip's own item, so the codec chosen
        // here is the one the salvage sees. The thumbnail handle works the same way and shows the
        // new height and offset afterwards.
        ASSERT_EQ(video.SetCodec(c.codec), 0);
        CThumbnail thumbnail;
        ASSERT_EQ(under.clip->GetThumbnailImp(thumbnail), 0);
        if (c.hadOffset) {
            ASSERT_EQ(thumbnail.SetFrameOffset(7), 0);
        }
        IFileIOFactory* factory = under.clip->GetFileIOFactory();
        // Called directly, without a load and without the salvage rule, so that the codec alone
        // decides what happens.
        ASSERT_EQ(CSalvage(factory).SalvageThumbnail(*under.clip, true), 0);
        EXPECT_EQ(essence.script.calls, c.call ? Lines{c.call} : Lines{});
        // This local variable hides the fixture's value() function for the rest of the loop body.
        unsigned long value = 0;
        ASSERT_EQ(thumbnail.GetHeight(value), 0);
        EXPECT_EQ(value, c.height);
        ASSERT_EQ(thumbnail.GetFrameOffset(value), 0);
        EXPECT_EQ(value, c.offset);
    }
}

TEST_F(ClipRepair, AClipReadFromItsTemporaryFileIsWrittenStraightToItsClipFile) {
    Lines files = kFiles;
    files.push_back("CLIP/0001AB.XM~");
    // The open helper is of no use here: both files have to be written before the clip is loaded.
    newCard(files);
    std::ofstream(clipFile(), std::ios::binary) << "<KivoMain><ClipContent>";
    std::ofstream(card->contents() + "CLIP/0001AB.XM~", std::ios::binary) << CleanDocument();
    ASSERT_EQ(card->open(*clip, "0001AB"), 0);
    // The clip file breaks off, so the load falls back on the complete temporary file and reports
    // that as an error. With no service registered, the salvage can only write out what was read
    // from it.
    ASSERT_EQ(clip->Load(), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
    ASSERT_TRUE(clip->CanSalvage());
    ASSERT_EQ(clip->Salvage(), 0);
    EXPECT_FALSE(clip->IsError());
    EXPECT_TRUE(clip->CanPlay());
    // The temporary file is gone and the clip file is the only one left in its directory.
    EXPECT_EQ(Find(card->root, "-path '*CLIP*' -type f"), Lines{"CONTENTS/CLIP/0001AB.XML"});
    EXPECT_EQ(value("/KivoMain/ClipContent/Duration"), "300");
    // A second clip object loads the repaired file clean.
    CClip again;
    ASSERT_EQ(card->open(again, "0001AB"), 0);
    EXPECT_EQ(again.Load(), 0);
}

TEST_F(ClipRepair, EndDatesCountThePlayingTimeOnTheCalendar) {
    struct Case {
        const char* start;
        unsigned long long frames;
        // Passed to GetEndDateTime, which takes the playing time from it together with the frame
        // count: 300 frames last 5 seconds in the first row, while 301 last 10 under the value of
        // the second.
        long long standard;
        const char* end;
    };
    // Fractions of a second are dropped: 301 frames add just 10 seconds, and 49 frames add nothing
    // where 50 add one second. The other rows cross a calendar limit. 2028 is a leap year, so
    // three seconds after 23:59:58 on 28 February it is the 29th; 2100 is not, so March follows at
    // once. The last row turns the year and keeps its offset of -05:00.
    const Case cases[] = {
        {"2026-12-14T09:30:00+09:00", 300, 0x0200007C, "2026-12-14T09:30:05+09:00"},
        {"2026-12-14T09:30:00+09:00", 301, 0x0100007C, "2026-12-14T09:30:10+09:00"},
        {"2026-12-14T09:30:00+09:00", 250, 0x02000099, "2026-12-14T09:30:10+09:00"},
        {"2028-02-28T23:59:58+09:00", 75, 0x010000B2, "2028-02-29T00:00:01+09:00"},
        {"2100-02-28T23:59:59+09:00", 50, 0x020000B2, "2100-03-01T00:00:00+09:00"},
        {"2100-02-28T23:59:59+09:00", 49, 0x020000B2, "2100-02-28T23:59:59+09:00"},
        {"2399-12-31T23:59:59-05:00", 60, 0x0200FFFF, "2400-01-01T00:00:00-05:00"},
    };
    newCard(Lines{"CLIP/0001AB.XML"});
    ASSERT_EQ(card->open(*clip, "0001AB"), 0);
    // The clip is opened but not loaded; it serves only to supply the implementation object that
    // GetEndDateTime takes.
    CClipImp& imp = *dynamic_cast<CClipImp*>(clip->getImp());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        CDateTime start;
        CDateTime end;
        ASSERT_EQ(start.SetLocalTimeString(c.start), 0);
        ASSERT_EQ(CSalvage::GetEndDateTime(start, c.frames, c.standard, imp, end), 0);
        EXPECT_EQ(DateText(end), c.end);
    }
}

// ---- duration reset

TEST_F(ClipRepair, OnlyTheResettingMakersClipsGetANewDuration) {
    ScriptedFactory essence;
    // The same clean document under the one manufacturer name for which a reset is accepted. The
    // first check uses it unchanged and is refused, although the script would agree.
    const std::string ours = Replace(CleanDocument(), "<Manufacturer>Maker<",
                                     "<Manufacturer>Varnel<");
    ASSERT_EQ(open(CleanDocument()), 0);
    ExpectAnswers({{"another maker", [&] { return clip->ResetDuration(200); },
                    CLIP_ERR_RESET_DURATION, "Fail to reset clip duration."}});
    // Audio essence that starts a single byte later, at 32769, is enough for a refusal, even with
    // the right maker.
    ASSERT_EQ(open(Replace(ours, "<StartByteOffset>32768</StartByteOffset>\n<DataSize>2880000",
                           "<StartByteOffset>32769</StartByteOffset>\n<DataSize>2880000")),
              0);
    ExpectAnswers({{"essence not at 32768", [&] { return clip->ResetDuration(200); },
                    CLIP_ERR_RESET_DURATION, "Fail to reset clip duration."}});
    ASSERT_EQ(open(ours), 0);
    const std::string before = ReadText(clipFile());
    // A duration of 0 is an invalid argument. The present duration of 300 counts as done: it
    // returns 0, logs nothing and leaves the file alone.
    ExpectAnswers({{"zero", [&] { return clip->ResetDuration(0); }, CLIP_ERR_INVALID_ARG,
                    "Fail to reset clip duration."},
                   {"the same", [&] { return clip->ResetDuration(300); }, 0, nullptr}});
    EXPECT_EQ(ReadText(clipFile()), before);
    // None of the refusals so far, nor the unchanged duration, got as far as the essence service.
    EXPECT_TRUE(essence.script.calls.empty());

    // The service is asked first and the clip file is written only after it agrees, so a refusal
    // leaves the file byte for byte as it was.
    essence.script.reset = false;
    EXPECT_EQ(clip->ResetDuration(200), static_cast<long>(CLIP_ERR_RESET_DURATION));
    EXPECT_EQ(ReadText(clipFile()), before);
    essence.script.reset = true;
    ASSERT_EQ(clip->ResetDuration(200), 0);
    // Two entries prove that the failed attempt did not leave 200 in the clip. Otherwise the
    // second call would have been taken for an unchanged duration and would not have reached the
    // service.
    EXPECT_EQ(essence.script.calls, (Lines{"reset 200", "reset 200"}));
    EXPECT_EQ(essence.script.audioFiles, (Lines{"0001AB00.MXF", "0001AB01.MXF"}));
    EXPECT_EQ(essence.script.clipType, 0x10102u);
    unsigned long duration = 0;
    ASSERT_EQ(clip->GetDuration(duration), 0);
    EXPECT_EQ(duration, 200u);
    EXPECT_EQ(value("/KivoMain/ClipContent/Duration"), "200");
}

// The maker and the essence offsets are right here, so the missing service is the only thing that
// can stop the reset. The clip keeps its 300 frames.
TEST_F(ClipRepair, WithoutAnEssenceServiceSalvageAndResetFailWithTheirRecords) {
    ASSERT_EQ(open(Replace(CleanDocument(), "<Manufacturer>Maker<", "<Manufacturer>Varnel<")),
              0);
    kivo_middle_common::LogCapture capture;
    EXPECT_EQ(clip->ResetDuration(200), static_cast<long>(CLIP_ERR_RESET_DURATION));
    ASSERT_FALSE(capture.Records().empty());
    EXPECT_EQ(capture.Records().back().message, "Fail to reset clip duration.");
    unsigned long duration = 0;
    ASSERT_EQ(clip->GetDuration(duration), 0);
    EXPECT_EQ(duration, 300u);
}

// ---- deletion

class DeletionObserver : public IClipNotify {
public:
    explicit DeletionObserver(bool answer) : mx_answer(answer) {}
    std::vector<std::string> deleted;
    bool ClipAdded(IClip*) override { return true; }
    bool ClipDeleted(IClip* clip) override {
        std::string name;
        // The clip can still tell its name during the notification. Once Delete has returned, the
        // same call gives CLIP_ERR_ACCESS.
        clip->GetName(name);
        deleted.push_back(name);
        return mx_answer;
    }
    bool ClipRenamed(const std::string&, const std::string&) override { return true; }
    bool FinishedCreating(ICreatingClip*) override { return true; }

private:
    bool mx_answer;
};

TEST_F(ClipRepair, DeleteRemovesExactlyTheClipsFilesAndTellsItsObservers) {
    // In the second round one observer answers false. Both rounds share the checks on the files,
    // since a refusal changes the returned status but does not bring the files back.
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        // Everything that can belong to 0001AB, temporary and proxy files included, next to four
        // files of another clip that have to survive.
        Lines files = kFiles;
        for (const char* more : {"CLIP/0001AB.XM~", "PROXY/0001AB.MP4", "PROXY/0001AB.BIN",
                                 "CLIP/0002CD.XML", "VIDEO/0002CD.MXF", "ICON/0002CD.BMP",
                                 "AUDIO/0002CD00.MXF"})
            files.push_back(more);
        newCard(files);
        std::ofstream(clipFile(), std::ios::binary) << CleanDocument();
        ASSERT_EQ(card->open(*clip, "0001AB"), 0);
        // A clip never loaded is loaded by Delete first; a loaded one cuts off its items.
        CThumbnail thumbnail;
        if (refuse) {
            // The temporary file and the proxy its XML does not name make it a clip in error.
            ASSERT_EQ(clip->Load(), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
            ASSERT_EQ(clip->GetThumbnail(thumbnail), 0);
        }
        DeletionObserver first(true);
        // Placed in the middle, so that there is one observer before the refusal and one after it.
        DeletionObserver second(!refuse);
        DeletionObserver third(true);
        ASSERT_EQ(clip->RegisterNotify(&first), 0);
        ASSERT_EQ(clip->RegisterNotify(&second), 0);
        ASSERT_EQ(clip->RegisterNotify(&third), 0);
        const Lines others = Find(card->root, "-type f -name '0002CD*'");
        ASSERT_EQ(others.size(), 4u);
        if (refuse) {
            ExpectAnswers({{"refused", [&] { return clip->Delete(); }, CLIP_ERR_NOTIFY,
                            "Fail to notify for IClipNotify."}});
        } else {
            EXPECT_EQ(clip->Delete(), 0);
        }
        EXPECT_EQ(Find(card->root, "-type f"), others);
        EXPECT_EQ(first.deleted, Lines{"0001AB"});
        EXPECT_EQ(second.deleted, Lines{"0001AB"});
        // Observers are told in the order of registration, and the first refusal ends the round:
        // the third one hears nothing.
        EXPECT_EQ(third.deleted, refuse ? Lines{} : Lines{"0001AB"});
        std::string name;
        EXPECT_EQ(clip->GetName(name), static_cast<long>(CLIP_ERR_ACCESS));
        if (refuse) {
            // A thumbnail handle taken before the deletion is cut off as well and does not go on
            // answering from old data.
            EXPECT_EQ(thumbnail.GetFileName(name), static_cast<long>(CLIP_ERR_ACCESS));
        }
        // A clip can be deleted once only, whether or not an observer refused the first time.
        EXPECT_EQ(clip->Delete(), static_cast<long>(CLIP_ERR_ACCESS));
    }
}

// ---- the clip without essences

TEST_F(ClipRepair, AClipWithoutEssencesReadsMetadataButNeitherPlaysNorSalvages) {
    Lines files = kFiles;
    files.push_back("CLIP/0001AB.XM~");
    newCard(files);
    std::ofstream(card->contents() + "CLIP/0001AB.XM~", std::ios::binary) << CleanDocument();
    // The temporary file stays complete in both rounds. With the broken clip file, the user clip
    // name can only be read from there.
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        std::ofstream(clipFile(), std::ios::binary)
            << (broken ? std::string("<KivoMain>") : CleanDocument());
        CClip handle;
        // Bound by name and card location through InitializeNoAV, in place of the card's usual
        // open. The fixture's own clip stays unbound.
        ASSERT_EQ(handle.InitializeNoAV(CClipName("0001AB", &card->location)), 0);
        EXPECT_EQ(handle.Load(), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
        std::string text;
        EXPECT_EQ(handle.GetUserClipName(text), 0);
        EXPECT_EQ(text, "Clip & name");
        EXPECT_FALSE(handle.CanPlay());
        // The same state of a broken clip file beside a good temporary one is salvageable when the
        // clip is opened normally, so the refusal here comes from the way this handle was
        // initialized.
        EXPECT_FALSE(handle.CanSalvage());
    }
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
