// The clip document writer's choices: the schema version a clip needs, the texts of its values,
// the rules of complete and temporary saves, the relation and essence forms, the dual texts, and
// the texts XML cannot carry.
#include <gtest/gtest.h>

#include <algorithm>

#include <hollin/clip_status.h>

#include "ProxyImp.h"
#include "clip_writer_support.h"

namespace kivo_middle_clip_manager::testing_support {
namespace {

// Builds clip models in memory, has them written by WriteDocument or CClipDocument, and compares
// the result code, the logged messages and single lines of the text with literal expectations.
// Most tests are tables: a Filling sets the starting clip, an optional change callback alters it
// through the model's setters, and the loop saves it. The flag handed to WriteDocument after the
// clip chooses a complete save (true) or a temporary one (false), and several tests run both on
// one clip to show where their rules part. Texts meant to satisfy the schema are first stored at
// the clip's path and then checked there.
const std::string kXsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
const std::string kUrn = "urn:schemas-Ardenwick:Kivo:ClipMetadata:";

// Switches off the proxy that a default Filling has. A proxy by itself raises the document to
// v2.0, so a case about another feature starts from this to see the version that feature needs.
Filling NoProxy() {
    Filling f;
    f.proxy = false;
    return f;
}

// Fetches the proxy's video item through two handles. The returned handle still reaches the clip
// after the local proxy handle is gone, which is why a setter called on the result changes what is
// saved.
CProxyVideo ProxyVideoOf(CClipImp& clip) {
    CProxy proxy;
    CProxyVideo video;
    EXPECT_EQ(clip.GetProxy(proxy), 0);
    EXPECT_EQ(proxy.GetVideo(video), 0);
    return video;
}

TEST(ClipDocumentCases, VersionIsTheLowestThatHoldsTheClip) {
    struct Case {
        const char* what;
        Filling filling;
        std::function<void(CClipImp&)> change;
        const char* root;  // the attributes after xmlns:xsi
    };
    // Each filling departs from the plain clip by one feature, so the root attributes expected
    // below can be traced to that feature.
    Filling threeChannels, avcIntra = NoProxy(), hd = NoProxy(), p25 = NoProxy(), area = NoProxy(),
                           rendered = NoProxy(), longGop = NoProxy();
    threeChannels.proxyChannels = 3;
    avcIntra.codec = CCodec::AvcI(100, 1080);
    hd.codec = CCodec::DVCPROHD;
    p25.frameRate = 0x02000099;
    // The user area text runs to the end of the document and so brings the root's end tag with it.
    area.userArea = "<UserArea/>\n</KivoMain>\n";
    // The continuity flag is paired with a data source of 1, because a complete save refuses the
    // flag on a clip whose source is SHOOTING.
    rendered.dataSource = 1;
    rendered.continuity = true;
    longGop.configuration = 1;
    longGop.codec = CCodec::AvcLongG(50, 1080);
    // The highest need wins: the default MP4 proxy asks for v2.0, and giving that same proxy a
    // size of 1280x720 lifts the document to v3.2. An empty root means no default namespace is
    // declared.
    const Case cases[] = {
        {"DVCPRO50 59.94i", NoProxy(), {}, ""},
        {"MP4 proxy", Filling{}, {}, " xmlns=\"urn:schemas-Ardenwick:Kivo:ClipMetadata:v2.0\""},
        {"third proxy channel", threeChannels, {}, " xmlns=\"urn:schemas-Ardenwick:Kivo:ClipMetadata:v3.2\""},
        {"proxy 1280x720", Filling{},
         [](CClipImp& c) { EXPECT_EQ(ProxyVideoOf(c).SetResolution(1280, 720), 0); },
         " xmlns=\"urn:schemas-Ardenwick:Kivo:ClipMetadata:v3.2\""},
        {"LPCM proxy channel", Filling{},
         [](CClipImp& c) {
             CProxy proxy;
             CProxyAudio audio;
             EXPECT_EQ(c.GetProxy(proxy), 0);
             // Changing the codec of a single channel is enough to move the whole document from
             // v2.0 to v3.2.
             EXPECT_EQ(proxy.GetAudio(1, audio), 0);
             EXPECT_EQ(audio.SetCodec(1), 0);
         },
         " xmlns=\"urn:schemas-Ardenwick:Kivo:ClipMetadata:v3.2\""},
        {"proxy 23.98", Filling{}, [](CClipImp& c) { EXPECT_EQ(ProxyVideoOf(c).SetFrameRate(2), 0); },
         " xmlns=\"urn:schemas-Ardenwick:Kivo:ClipMetadata:v3.1\""},
        {"AVC-Intra", avcIntra, {}, " xmlns=\"urn:schemas-Ardenwick:Kivo:ClipMetadata:v3.1\""},
        {"DVCPRO HD", hd, {}, " xmlns=\"urn:schemas-Ardenwick:Kivo:ClipMetadata:v3.0\""},
        {"25p", p25, {}, " xmlns=\"urn:schemas-Ardenwick:Kivo:ClipMetadata:v3.0\""},
        {"pulldown OTHER", NoProxy(),
         [](CClipImp& c) { EXPECT_EQ(VideoOf(c).SetPulldown(0x140000), 0); },
         " xmlns=\"urn:schemas-Ardenwick:Kivo:ClipMetadata:v3.0\""},
        {"user area", area, {}, " xmlns=\"urn:schemas-Ardenwick:Kivo:ClipMetadata:v3.0\""},
        {"continuity flag", rendered, {}, " xmlns=\"urn:schemas-Ardenwick:Kivo:ClipMetadata:v3.0\""},
        {"long GOP", longGop, {}, " xmlns=\"urn:schemas-Ardenwick:Kivo:ClipMetadata:LongG:v1.0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilledClip clip(c.filling, c.change);
        const Written w = WriteDocument(*clip, true);
        // Stops this test at a failed save and prints the messages, since the text checks after it
        // would then tell nothing.
        ASSERT_EQ(w.result, 0) << ::testing::PrintToString(w.messages);
        EXPECT_EQ(LineWith(w.text, "<KivoMain"), "<KivoMain " + kXsi + c.root + ">");
        // Compares two truth values, so the clip name must be present in configuration 0 and
        // absent in configuration 1.
        EXPECT_EQ(w.text.find("<ClipName>0001") != std::string::npos, c.filling.configuration == 0);
        // The text has to be in the file before ExpectValid, which is handed just the path.
        WriteText(clip.path(), w.text);
        ExpectValid(clip.path());
    }
}

TEST(ClipDocumentCases, ValueTexts) {
    struct Case {
        const char* what;
        std::function<void(CClipImp&)> change;
        const char* line;
    };
    // The hemisphere letter follows the sign of the value and not the rounded text: -0.0 is not
    // below zero and gives E, while -0.000004 is and gives W, though both print as 0.00000. An
    // empty change reads the default filling. Altitude carries its plus sign, and the binary group
    // is padded to eight hex digits.
    const Case cases[] = {
        {"altitude", {}, "<Altitude>+12</Altitude>"},
        {"longitude", {}, "<Longitude>E139.25000</Longitude>"},
        {"latitude", {}, "<Latitude>S35.50000</Latitude>"},
        {"negative zero", [](CClipImp& c) { EXPECT_EQ(LocationOf(c).SetLongitude(-0.0), 0); },
         "<Longitude>E0.00000</Longitude>"},
        {"west", [](CClipImp& c) { EXPECT_EQ(LocationOf(c).SetLongitude(-0.000004), 0); },
         "<Longitude>W0.00000</Longitude>"},
        {"negative altitude", [](CClipImp& c) { EXPECT_EQ(LocationOf(c).SetAltitude(-7), 0); },
         "<Altitude>-7</Altitude>"},
        {"binary group", {}, "<StartBinaryGroup>000012AB</StartBinaryGroup>"},
        {"escaped text", {}, "<UserClipName>Harbour &amp; &lt;tide&gt;</UserClipName>"},
        {"DVCPRO50", {}, "<Codec>DV50_422</Codec>"},
        {"DVCPRO HD 59.94p",
         [](CClipImp& c) {
             EXPECT_EQ(VideoOf(c).SetCodec(CCodec::DVCPROHD), 0);
             // The codec text depends on the frame rate too: this rate gives DV100_720/59.94p,
             // while the next case keeps the codec, changes the rate and gets DV100_1080/50i.
             EXPECT_EQ(VideoOf(c).SetFrameRate(0x8200007C), 0);
         },
         "<Codec>DV100_720/59.94p</Codec>"},
        {"DVCPRO HD 50i",
         [](CClipImp& c) {
             EXPECT_EQ(VideoOf(c).SetCodec(CCodec::DVCPROHD), 0);
             EXPECT_EQ(VideoOf(c).SetFrameRate(0x010000B2), 0);
         },
         "<Codec>DV100_1080/50i</Codec>"},
        {"AVC-Intra 1080 25p",
         [](CClipImp& c) {
             // The first argument becomes the Class attribute and the second the line count in the
             // text, so 100 and 1080 give Class 100 and AVC-I_1080.
             EXPECT_EQ(VideoOf(c).SetCodec(CCodec::AvcI(100, 1080)), 0);
             EXPECT_EQ(VideoOf(c).SetFrameRate(0x02000099), 0);
         },
         "<Codec Class=\"100\">AVC-I_1080/25p</Codec>"},
        {"AVC-Intra 720 59.94p",
         [](CClipImp& c) {
             EXPECT_EQ(VideoOf(c).SetCodec(CCodec::AvcI(50, 720)), 0);
             EXPECT_EQ(VideoOf(c).SetFrameRate(0x4200007C), 0);
         },
         "<Codec Class=\"50\">AVC-I_720/59.94p</Codec>"},
        {"DVCPRO25 at 25p",
         [](CClipImp& c) {
             EXPECT_EQ(VideoOf(c).SetCodec(CCodec::DVCPRO25), 0);
             // Unlike the HD codecs, DVCPRO25 keeps a text without line count or rate.
             EXPECT_EQ(VideoOf(c).SetFrameRate(0x02000099), 0);
         },
         "<Codec>DV25_411</Codec>"},
        {"frame rate without flag",
         [](CClipImp& c) { EXPECT_EQ(VideoOf(c).SetFrameRate(0x020000B2), 0); },
         "<FrameRate>50p</FrameRate>"},
        {"non-drop frame rate",
         [](CClipImp& c) { EXPECT_EQ(VideoOf(c).SetFrameRate(0x4200005E), 0); },
         "<FrameRate DropFrameFlag=\"false\">29.97p</FrameRate>"},
        {"original channels", {}, "<OriginalChannel>0 2</OriginalChannel>"},
        {"proxy resolution", {}, "<ProxyResolution>SIF_NTSC</ProxyResolution>"},
        {"scene", {}, "<SceneNo.>7</SceneNo.>"},
        {"device serial", {}, "<SerialNo.>SN-1</SerialNo.>"},
        {"rec condition", {}, "<RecCondition>STILL</RecCondition>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Uses the filling with a proxy, because two of the lines looked for are in the proxy
        // part.
        FilledClip clip(Filling{}, c.change);
        const Written w = WriteDocument(*clip, true);
        ASSERT_EQ(w.result, 0) << ::testing::PrintToString(w.messages);
        const std::string line(c.line);
        // The search key is the expected line up to its first space or closing bracket, so the
        // Codec line with a Class attribute is looked up by its bare tag start. A wrong attribute
        // or value then shows as a differing line instead of a missing one. The leading bracket
        // keeps FrameRate apart from ProxyFrameRate, and LineWith gives the line without its
        // indentation.
        EXPECT_EQ(LineWith(w.text, line.substr(0, line.find_first_of(" >"))), line);
    }
}

// Reads the saved file by XPath and the date command instead of the clip loader, so a mistake that
// writer and loader had in common would still be seen.
TEST(ClipDocumentCases, ValuesReadByOutsideToolsEqualThoseSet) {
    FilledClip clip(Filling{});
    const Written w = WriteDocument(*clip, true);
    ASSERT_EQ(w.result, 0);
    WriteText(clip.path(), w.text);
    const std::string meta = "/KivoMain/ClipContent/ClipMetadata";
    // Values are compared after XML parsing, so the clip name is expected with a plain ampersand
    // and brackets although the file holds entities. The DataSize of 123456789012 does not fit in
    // 32 bits, so a narrowing on the way to the text would change it.
    const std::pair<std::string, std::string> values[] = {
        {"/KivoMain/ClipContent/GlobalClipID", kClipUmid},
        {"/KivoMain/ClipContent/Duration", "300"},
        {"/KivoMain/ClipContent/Relation/OffsetInShot", "12"},
        {"/KivoMain/ClipContent/Relation/Connection/Top/KivoSerialNo.", "SER-TOP"},
        {"/KivoMain/ClipContent/EssenceList/Video/VideoIndex/DataSize", "123456789012"},
        {"/KivoMain/ClipContent/EssenceList/Audio[2]/AudioIndex/StartByteOffset", "4097"},
        {meta + "/UserClipName", "Harbour & <tide>"},
        {meta + "/Access/Creator", "Creator A"},
        {meta + "/Shoot/Location/PlaceName", "Quay"},
        {meta + "/Scenario/ProgramName", "Evening"},
        {meta + "/News/Object", "Tide"},
        {meta + "/MemoList/Memo[1]/Text", "First memo"},
        {meta + "/MemoList/Memo[2]/Offset", "50"},
        {meta + "/Thumbnail/Width", "80"},
        {meta + "/Proxy/ProxyElementList/ProxyVideo/ProxyVideoBitRate", "1000000"},
    };
    for (const auto& [path, value] : values) EXPECT_EQ(XPath(clip.path(), Path(path)), value) << path;
    // XPath positions count from 1 and MemoID from 0, so the second memo has the ID 1. The
    // attribute step is added after Path has converted the element steps.
    EXPECT_EQ(XPath(clip.path(), Path(meta + "/MemoList/Memo[2]") + "/@MemoID"), "1");
    // Dates as the system's date command reads them.
    const std::pair<std::string, long long> dates[] = {
        {meta + "/Access/CreationDate", 1690000000},
        {meta + "/Access/LastUpdateDate", 1700000000},
        {meta + "/Shoot/StartDate", 1690000100},
        {meta + "/Shoot/EndDate", 1690000400},
    };
    for (const auto& [path, seconds] : dates) {
        const std::string text = XPath(clip.path(), Path(path));
        // Comparing seconds since the epoch makes the check independent of the zone offset the
        // text is written with. The command ends its output with a newline, hence the one added to
        // the expected number.
        const auto r = vesk_test::Run("date -d " + vesk_test::ShellQuote(text) + " +%s");
        EXPECT_EQ(r.output, std::to_string(seconds) + "\n") << path << " " << text;
    }
}

TEST(ClipDocumentCases, VariableFrameRateRatioMatchesThePlayRate) {
    struct Case {
        const char* what;
        // The denominator comes first here and in SetVFRRatio, but the written text puts the
        // numerator first: 60 and 24 become 24/60.
        unsigned long frameRate, pulldown, denominator, numerator;
        long result;
        const char* expected;  // the line, or the message
    };
    // With 2:3 pulldown four source frames fill ten, so 60 leaves 60 x 4 / 10 = 24 as the matching
    // play rate; 24 is saved and 25 refused. Pulldown OTHER sets no such relation and lets 17
    // through. At 50p the 2:3 pulldown is itself refused, with a message of its own.
    const Case cases[] = {
        {"59.94p 2:3 at 24", 0x8200007C, 0x80000, 60, 24, 0,
         "<VFRRatio VRFRState=\"variable\">24/60</VFRRatio>"},
        {"59.94p 2:3 at 25", 0x8200007C, 0x80000, 60, 25, kMissing,
         "Fail to save because VFR Play frame rate is invalid."},
        {"50p 2:3", 0x020000B2, 0x80000, 50, 25, kMissing,
         "Fail to save because pulldown is invalid."},
        {"OTHER takes any rate", 0x8200007C, 0x140000, 60, 17, 0,
         "<VFRRatio VRFRState=\"variable\">17/60</VFRRatio>"},
        {"25p without pulldown", 0x02000099, 0, 50, 25, 0,
         "<VFRRatio VRFRState=\"variable\">25/50</VFRRatio>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The callback's parameter hides the outer variable of the same name: inside, clip is the
        // model being changed, outside, the FilledClip that owns the path.
        FilledClip clip(NoProxy(), [&](CClipImp& clip) {
            CVideoSetting video = VideoOf(clip);
            EXPECT_EQ(video.SetFrameRate(c.frameRate), 0);
            // A 0 in the table stands for leaving the pulldown setter uncalled, as in the 25p
            // case.
            if (c.pulldown) {
                EXPECT_EQ(video.SetPulldown(c.pulldown), 0);
            }
            EXPECT_EQ(video.SetVFRRatio(c.denominator, c.numerator, 1), 0);
        });
        const Written w = WriteDocument(*clip, true);
        EXPECT_EQ(w.result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(LineWith(w.text, "<VFRRatio"), c.expected);
            WriteText(clip.path(), w.text);
            ExpectValid(clip.path());
        } else {
            // Comparing the whole list also proves that the refused save logged nothing else.
            EXPECT_EQ(w.messages, std::vector<std::string>{c.expected});
        }
    }
}

// Saves one unfinished clip both ways: the temporary save must succeed with the unknown parts left
// out, the complete one must refuse.
TEST(ClipDocumentCases, TemporarySaveLeavesOutWhatACompleteSaveRequires) {
    const std::string dir = vesk_test::ScratchDir();
    ClipUnderTest recording(dir, "0001AB", 0);
    recording.Prepare(Essence{});
    ASSERT_EQ(recording.clip->SetUMID(kClipUmid), 0);
    const Written temporary = WriteDocument(*recording.clip, false);
    ASSERT_EQ(temporary.result, 0) << ::testing::PrintToString(temporary.messages);
    EXPECT_EQ(LineWith(temporary.text, "<Duration"), "<Duration>0</Duration>");
    // The tag starts are searched without a closing bracket, so an element written with attributes
    // would be found as well.
    for (const char* absent : {"<EditUnit", "<DataSource", "<CreationDate", "<LastUpdateDate",
                               "<StartTimecode", "<SamplingRate", "<DataSize", "<Shoot"}) {
        EXPECT_EQ(temporary.text.find(absent), std::string::npos) << absent;
    }
    // The text goes in as an argument of printf '%s', so percent signs and backslashes in it stay
    // as they are. Without a schema, xmllint checks here that the text is well formed, not that it
    // is valid.
    const auto fromXmllint = vesk_test::Run(
        "printf '%s' " + vesk_test::ShellQuote(temporary.text) + " | xmllint --noout - 2>&1");
    EXPECT_EQ(fromXmllint.exitCode, 0) << fromXmllint.output;
    const Written complete = WriteDocument(*recording.clip, true);
    EXPECT_EQ(complete.result, kMissing);
    // EditUnit and the dates are absent as well, yet one message is expected: the save gives up at
    // the first missing value.
    EXPECT_EQ(complete.messages,
              std::vector<std::string>{"Fail to save because Duration doesn't exist."});

    // A finished clip of duration 300 is saved temporarily with duration 0.
    FilledClip finished{Filling{}};
    EXPECT_EQ(LineWith(WriteDocument(*finished, false).text, "<Duration"), "<Duration>0</Duration>");
}

TEST(ClipDocumentCases, RequiredGroupsAndLocations) {
    struct Case {
        // A case with a temporaryLine expects the temporary save to succeed; a null one expects it
        // to fail with the same code as the complete save.
        const char* what;
        std::function<void(CClipImp&)> change;
        long complete;
        const char* message;
        const char* temporaryLine;  // a line the temporary save holds, or null
    };
    // The filled clip already has a location, so it is deleted first; the new one exists but holds
    // no value, which is the state under test.
    auto emptyLocation = [](CClipImp& c) {
        CShootingLocation location;
        EXPECT_EQ(c.DeleteShootingLocation(), 0);
        EXPECT_EQ(c.CreateShootingLocation(location), 0);
    };
    // A group that exists without content is refused by the complete save, while the temporary
    // save writes its empty tags. A place name alone is enough for a location, but a longitude
    // requires its latitude.
    const Case cases[] = {
        {"empty location", emptyLocation, kMissing,
         "Fail to save because GPS Info or PlaceName doesn't exist.", "</Location>"},
        {"place name only",
         [&](CClipImp& c) {
             emptyLocation(c);
             EXPECT_EQ(LocationOf(c).SetPlaceName("Pier"), 0);
         },
         0, nullptr, "<PlaceName>Pier</PlaceName>"},
        {"longitude without latitude",
         [&](CClipImp& c) {
             emptyLocation(c);
             EXPECT_EQ(LocationOf(c).SetLongitude(1.5), 0);
         },
         kMissing, "Fail to save because Latitude doesn't exist.", "<Longitude>E1.50000</Longitude>"},
        {"empty device",
         [](CClipImp& c) {
             CDevice device;
             EXPECT_EQ(c.DeleteDevice(), 0);
             EXPECT_EQ(c.CreateDevice(device), 0);
         },
         kMissing, "Fail to save because Manufacturer or SerialNo or ModelName doesn't exist.",
         "<Device>"},
        {"empty news",
         [](CClipImp& c) {
             CNews news;
             EXPECT_EQ(c.DeleteNews(), 0);
             EXPECT_EQ(c.CreateNews(news), 0);
         },
         kMissing, "Fail to save because Reporter or Purpose or Object doesn't exist.", "<News>"},
        {"shooting clip with continuity",
         [](CClipImp& c) { EXPECT_EQ(RelationOf(c).SetPrevUMID(kShotUmid), 0);
                           // The flag is set to false on purpose: its mere presence on a SHOOTING
                           // clip is refused, whatever its value.
                           EXPECT_EQ(RelationOf(c).SetPrevContinuousFlag(false), 0); },
         kMissing, "Fail to save because DataSource is SHOOTING and ContinuousFlag exists.",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilledClip clip(NoProxy(), c.change);
        const Written complete = WriteDocument(*clip, true);
        EXPECT_EQ(complete.result, c.complete);
        if (c.message) {
            EXPECT_EQ(complete.messages, std::vector<std::string>{c.message});
        }
        // For a case that passes, the same line must be in the complete text too.
        if (c.complete == 0) {
            EXPECT_NE(LineWith(complete.text, c.temporaryLine), "");
        }
        const Written temporary = WriteDocument(*clip, false);
        if (c.temporaryLine) {
            EXPECT_EQ(temporary.result, 0) << ::testing::PrintToString(temporary.messages);
            // Equality with the whole line means that a group's start tag stands alone, with no
            // attribute or value beside it.
            EXPECT_EQ(LineWith(temporary.text, c.temporaryLine), c.temporaryLine);
        } else {
            EXPECT_EQ(temporary.result, c.complete);
        }
    }
}

// A clip being recorded: its new voice memos are unfinished until completed.
class RecordingClip : public CClipImp {
public:
    using CClipImp::CClipImp;
    bool IsCreating() override { return true; }
};

// Follows one voice memo through three saves: alone and unfinished, beside a text memo, and
// finished.
TEST(ClipDocumentCases, MemoListHoldsTextMemosAndFinishedVoiceMemos) {
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    // The clip is created with new and given up by Release at the end, before the factory its
    // location was built with.
    auto* clip = new RecordingClip("0001AB", *new FakeLocation(vesk_test::ScratchDir(), factory, false),
                                   false);
    ASSERT_EQ(clip->SetUMID(kClipUmid), 0);
    CVoiceMemo voice;
    ASSERT_EQ(clip->CreateVoiceMemo(voice), 0);
    ASSERT_EQ(voice.SetSamplingRate(12000), 0);
    ASSERT_EQ(voice.SetBitsPerSample(16), 0);
    Written w = WriteDocument(*clip, false);
    ASSERT_EQ(w.result, 0) << ::testing::PrintToString(w.messages);
    // With no memo fit to be written, the list element itself is left out instead of being written
    // empty.
    EXPECT_EQ(w.text.find("MemoList"), std::string::npos);

    CTextMemo memo;
    ASSERT_EQ(clip->CreateTextMemo(memo), 0);
    ASSERT_EQ(memo.SetText("Only"), 0);
    w = WriteDocument(*clip, false);
    ASSERT_EQ(w.result, 0);
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // The space after the name matches a memo's start tag with its MemoID attribute but not
    // MemoList. The count is 1 because the unfinished voice memo is passed over.
    EXPECT_EQ(count(w.text, "<Memo "), 1u);
    EXPECT_EQ(LineWith(w.text, "<Text>"), "<Text>Only</Text>");
    EXPECT_EQ(count(w.text, "<Voice>"), 0u);

    ASSERT_EQ(voice.FinishCreate(), 0);
    w = WriteDocument(*clip, false);
    ASSERT_EQ(w.result, 0);
    EXPECT_EQ(count(w.text, "<Memo "), 2u);
    // The voice memo was created first, yet the text memo is written before it: the order in the
    // list is not the order of creation.
    EXPECT_LT(w.text.find("<Text>"), w.text.find("<Voice>"));
    clip->Release();
    factory->Release();
}

TEST(ClipDocumentCases, RelationForms) {
    {
        SCOPED_TRACE("blank serial numbers");
        FilledClip clip(NoProxy());
        // The third argument asks for blank serial numbers; the clip itself still holds them.
        const Written w = WriteDocument(*clip, true, true);
        ASSERT_EQ(w.result, 0);
        EXPECT_EQ(w.text.find("SER-"), std::string::npos);
        // Matches the line breaks and indentation as well: two spaces a level put Top at 8 and its
        // children at 10.
        EXPECT_NE(w.text.find("<Top>\n          <ClipName>0001AA</ClipName>\n          <GlobalClipID>"),
                  std::string::npos);
        // The element stays in place, empty, and is not dropped.
        EXPECT_EQ(LineWith(w.text, "<KivoSerialNo."), "<KivoSerialNo./>");
    }
    {
        SCOPED_TRACE("top without clip name fails a temporary save too");
        FilledClip clip(NoProxy(), [](CClipImp& c) {
            // The new relation gets a shot identifier but no clip name for its link. This is one
            // of the gaps that even a temporary save does not tolerate.
            CRelation relation;
            EXPECT_EQ(c.DeleteRelation(), 0);
            EXPECT_EQ(c.CreateRelation(3, relation), 0);
            EXPECT_EQ(relation.SetShotUMID(kShotUmid), 0);
        });
        const Written w = WriteDocument(*clip, false);
        EXPECT_EQ(w.result, kMissing);
        EXPECT_EQ(w.messages, std::vector<std::string>{"Fail to save because ClipName doesn't exist."});
    }
    {
        SCOPED_TRACE("long GOP: identifiers alone");
        Filling f = NoProxy();
        f.configuration = 1;
        f.codec = CCodec::AvcLongG(25, 1080);
        f.continuity = true;
        f.dataSource = 1;
        FilledClip clip(f);
        const Written w = WriteDocument(*clip, true);
        ASSERT_EQ(w.result, 0) << ::testing::PrintToString(w.messages);
        // The key for Previous includes its attribute because the loop puts a start bracket before
        // it and a closing one after it to form the whole start tag.
        for (const char* link : {"Top", "Previous ContinuousFlag=\"true\"", "Next"}) {
            // The link's end tag must follow the identifier directly, which rules out a clip name
            // or a serial number in a long-GOP link.
            EXPECT_NE(w.text.find(std::string("<") + link + ">\n          <GlobalClipID>" + kShotUmid +
                                  "</GlobalClipID>\n        </"),
                      std::string::npos)
                << link;
        }
        // Class 25 is written with the name AVC-LongG422, so the class number does not reappear in
        // the codec text.
        EXPECT_EQ(LineWith(w.text, "<Codec"), "<Codec Class=\"25\">AVC-LongG422</Codec>");
        // Long GOP states drop-frame counting in this element, which is why the FrameRate line
        // below has no attribute.
        EXPECT_EQ(LineWith(w.text, "<TimecodeType"), "<TimecodeType>Drop</TimecodeType>");
        EXPECT_EQ(LineWith(w.text, "<FrameRate"), "<FrameRate>59.94i</FrameRate>");
        EXPECT_EQ(LineWith(w.text, "<Channel>"), "<Channel>4</Channel>");
        EXPECT_EQ(LineWith(w.text, "<Data>"), "<Data>ANC</Data>");
    }
}

TEST(ClipDocumentCases, PlaceholderVideoAndEmptyAudioSlots) {
    const std::string dir = vesk_test::ScratchDir();
    ClipUnderTest clip(dir, "0001AB", 0);
    Essence essence;
    essence.video = false;
    essence.audioChannels = 4;
    // One of the four channels is an empty slot, which leaves three full ones to count below.
    essence.emptyAudio = {2};
    clip.Prepare(essence);
    ASSERT_EQ(clip.clip->SetUMID(kClipUmid), 0);
    ASSERT_EQ(clip.clip->CreateEmptyVideo(), 0);
    CVideoSetting video;
    // The call reports the empty video through its result and still hands over a usable item: the
    // frame rate set on it next reaches the text.
    ASSERT_EQ(clip.clip->GetVideoSetting(video), CLIP_ERR_EMPTY_VIDEO);
    ASSERT_EQ(video.SetFrameRate(0x010000B2), 0);
    const Written w = WriteDocument(*clip.clip, false);
    ASSERT_EQ(w.result, 0) << ::testing::PrintToString(w.messages);
    // The placeholder keeps its Video element, with the frame rate as its sole content.
    EXPECT_NE(w.text.find("<Video>\n        <FrameRate>50i</FrameRate>\n      </Video>"),
              std::string::npos)
        << w.text;
    // The two searches cannot mix: a full slot starts with an open tag, an empty slot is one
    // self-closed tag.
    const std::size_t audio = w.text.find("<Audio>");
    const std::size_t empty = w.text.find("<Audio/>");
    ASSERT_NE(empty, std::string::npos);
    EXPECT_LT(audio, empty);
    std::size_t full = 0;
    for (std::size_t at = w.text.find("<Audio>"); at != std::string::npos; at = w.text.find("<Audio>", at + 1)) {
        ++full;
        // The first full channel must come before the empty one and the third after it, so the
        // empty slot keeps its place between them and is not moved to the end.
        if (full == 3) {
            EXPECT_GT(at, empty);
        }
    }
    EXPECT_EQ(full, 3u);
}

TEST(ClipDocumentCases, DualTextsDifferOnlyInBlankSerialNumbers) {
    Filling f;
    f.dataSource = 1;
    f.continuity = true;
    f.userArea = "<UserArea><Kept/></UserArea>\n</KivoMain>\n";
    FilledClip clip(f);
    CClipDocument dual(false, true);
    ASSERT_EQ(dual.SetClip(*clip, true), 0);
    // The expected second text is derived from the main one by blanking the three serial numbers,
    // so a difference anywhere else makes the comparison fail.
    std::string expected = dual.GetXMLString();
    for (const char* serial : {"SER-TOP", "SER-PREV", "SER-NEXT"}) {
        expected = Replace(expected, std::string("<KivoSerialNo.>") + serial + "</KivoSerialNo.>",
                           "<KivoSerialNo./>");
    }
    EXPECT_EQ(dual.GetXMLSubString(), expected);
    // The single save of the same clip is the main text.
    EXPECT_EQ(WriteDocument(*clip, true).text, dual.GetXMLString());
    unsigned long position = 0;
    // The position is an offset into the main text; from there to the end it must equal the user
    // area as it was set, root end tag included.
    ASSERT_TRUE(dual.GetUserAreaPosition(position));
    EXPECT_EQ(dual.GetXMLString().substr(position), f.userArea);

    Filling g = NoProxy();
    g.configuration = 1;
    g.codec = CCodec::AvcLongG(50, 1080);
    FilledClip longGop(g);
    // The capture has to exist before SetClip, or the message logged by the refusal would not be
    // collected.
    kivo_middle_common::LogCapture capture;
    CClipDocument refused(false, true);
    EXPECT_EQ(refused.SetClip(*longGop, true), kInternal);
    // Makes sure there is exactly one record before it is indexed.
    ASSERT_EQ(capture.Records().size(), 1u);
    EXPECT_EQ(capture.Records()[0].message, "Hollin module error occurred.");
}

// The clip model refuses such texts itself; this clip hands one over anyway.
class ForgedClip : public CClipImp {
public:
    using CClipImp::CClipImp;
    // Returns 0, so the writer takes the forged text for a valid name and has to find the fault
    // itself.
    long GetUserClipName(std::string& name) override {
        name = forged;
        return 0;
    }
    std::string forged;
};

TEST(ClipDocumentCases, TextsXmlCannotCarryAreRefused) {
    // Shows that the setter refuses a control character, so the forged clip is needed to bring one
    // to the writer.
    EXPECT_NE(FilledClip(NoProxy())->SetUserClipName("bell \x07"), 0);
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    auto* clip = new ForgedClip("0001AB", *new FakeLocation(vesk_test::ScratchDir(), factory, false),
                                false);
    ASSERT_EQ(clip->SetUMID(kClipUmid), 0);
    // In order: a control character; a two-byte UTF-8 lead followed by a byte that cannot continue
    // it; a zero byte, kept by giving the length 5, since the literal alone would end there; and
    // U+FFFE, well-formed UTF-8 that XML 1.0 still excludes.
    const std::string texts[] = {"bell \x07", "\xC3\x28", std::string("nul \0", 5), "\xEF\xBF\xBE"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        clip->forged = text;
        const Written w = WriteDocument(*clip, false);
        EXPECT_EQ(w.result, 0xFFFCFFFE);
        EXPECT_EQ(w.messages, std::vector<std::string>{
                                  "Fail to save because UserClipName holds a text XML cannot carry."});
    }
    // Tab and line feed are control characters that XML does allow, so this save passes. The value
    // spans two lines of the file, and LineWith returns the first.
    clip->forged = "tab\tand line\nend";
    const Written w = WriteDocument(*clip, false);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(LineWith(w.text, "<UserClipName>"), "<UserClipName>tab\tand line");
    clip->Release();
    factory->Release();
}

// A proxy that fails half-way (a channel without values) is left out whole.
TEST(ClipDocumentCases, ProxyFailingHalfWayIsLeftOutAndTheTextStaysWellFormed) {
    FilledClip clip(Filling{}, [](CClipImp& c) {
        CProxyImp* proxy = nullptr;
        EXPECT_EQ(c.GetProxyImp(proxy), 0);
        CProxyAudio bare;
        // Adds a channel without values to an otherwise complete proxy, so the fault is met after
        // the proxy's earlier parts.
        EXPECT_EQ(proxy->CreateAudio(bare), 0);
    });
    const Written w = WriteDocument(*clip, true);
    // The unusable proxy costs the document its proxy part but not the save: the result is 0 even
    // for a complete save, and the single message checked below is the trace it leaves.
    ASSERT_EQ(w.result, 0);
    EXPECT_EQ(w.text.find("Proxy"), std::string::npos);
    // The end tags follow the thumbnail directly, which shows that no half-written proxy element
    // was left open.
    EXPECT_NE(w.text.find("</Thumbnail>\n    </ClipMetadata>\n  </ClipContent>\n</KivoMain>\n"),
              std::string::npos)
        << w.text;
    EXPECT_EQ(w.messages.size(), 1u);
    WriteText(clip.path(), w.text);
    ExpectValid(clip.path());
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
