// Clip XML loading end to end: one generated document per configuration and version, checked by
// xmllint against that version's schema and read into a clip whose items then hold every value;
// the user area at and beyond its limit; XML inside an MXF file through a registered reader.
#include <gtest/gtest.h>

#include <functional>

#include <hollin/audio.h>
#include <hollin/items.h>
#include <hollin/memo.h>
#include <hollin/proxy.h>
#include <hollin/video.h>
#include <mostel/codec.h>
#include <mostel/datetime.h>
#include <yorrin/timecode.h>

#include "clip_loader_support.h"

namespace kivo_middle_clip_manager::testing_support {
namespace {

// Runs generated documents through the loader and compares the clip, the error record and the log
// with what the text says. Most of the work goes through two helpers: Load prepares a clip, writes
// the file and loads it while it is being constructed, and ExpectValues then reads the items back.
// Tests that need an unusual clip do those steps by hand, always in the same order: prepare the
// essence items, write the XML, load. The loader fills in items that Prepare made, so the prepared
// essence has to fit the document.
const std::string kData = HOLLIN_XML_TEST_DATA;

// Answers whether xmllint accepts the text against the named schema. The text is first written to
// a scratch file, and error output is merged into the captured output so that a failure can show
// it.
bool ValidFor(const std::string& schema, const std::string& text) {
    const std::string path = vesk_test::ScratchDir() + "/" + schema + ".xml";
    WriteText(path, text);
    const auto r = vesk_test::Run("xmllint --noout --relaxng " +
                                  vesk_test::ShellQuote(kData + "/schemas/" + schema + ".rng") +
                                  " " + vesk_test::ShellQuote(path) + " 2>&1");
    // xmllint ends with 3 when a document does not fit the schema, which is an ordinary false
    // here. Another status means the check itself did not work, for instance because the schema
    // could not be compiled, and fails the test at once.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
    return r.exitCode == 0;
}

struct Version {
    unsigned long configuration;
    int version;
    const char* schema;
};

// Configuration 0 has five versions, while configuration 1 appears only as version 4. ExpectValues
// therefore has to look at the configuration before the version wherever the two kinds differ.
const Version kVersions[] = {
    {0, 0, "intra-1.0"}, {0, 1, "intra-2.0"}, {0, 2, "intra-3.0"},
    {0, 3, "intra-3.1"}, {0, 4, "intra-3.2"}, {1, 4, "longg-1.0"},
};

// Loads `text` as the clip's XML file into a clip with the default essence items.
struct Load {
    // Everything happens in the constructor, so the members can be inspected as soon as the object
    // exists. A failed assertion inside Prepare leaves only Prepare; the load still runs
    // afterwards.
    Load(unsigned long configuration, const std::string& text, Essence essence = Essence(),
         bool noAV = false)
        : dir(vesk_test::ScratchDir()), clip(dir, "0001AB", configuration, noAV) {
        // The XML creates the channels of this configuration, so none may be prepared, whatever
        // the caller asked for.
        if (configuration == 1) essence.audioChannels = 0;
        // The proxy follows the document: one that contains the element gets a prepared proxy even
        // if the caller did not ask for it. A version 0 clip gets none, and ExpectValues relies on
        // that when it expects GetProxy to fail.
        essence.proxy = essence.proxy || text.find("<Proxy>") != std::string::npos;
        if (!noAV) clip.Prepare(essence);
        path = dir + "/0001AB.XML";
        WriteText(path, text);
        loaded = LoadPath(clip, path, configuration, noAV);
    }
    // Has to stay declared before clip, because members are initialised in order of declaration
    // and clip is built from this path.
    std::string dir;
    ClipUnderTest clip;
    std::string path;
    Loaded loaded;
};

// Reads back each group of items and compares it with the fixed values of the generated document.
// Comparisons of the form (result == 0, condition) work both ways: the getter must succeed for
// versions that have the element and fail for those that do not. A failed ASSERT ends this
// function only, so the caller's loop goes on to its next version.
void ExpectValues(CClipImp& clip, unsigned long configuration, int version) {
    const bool longGop = configuration == 1;
    std::string text;
    unsigned long number = 0;
    EXPECT_EQ(clip.GetUMID(text), 0);
    EXPECT_EQ(text, kClipUmid);
    EXPECT_EQ(clip.GetDuration(number), 0);
    EXPECT_EQ(number, 300u);
    EXPECT_EQ(clip.GetUserClipName(text), 0);
    EXPECT_EQ(text, "Clip & name");
    EXPECT_EQ(clip.GetDataSource(number), 0);
    EXPECT_EQ(number, 1u);
    bool mark = false;
    EXPECT_EQ(clip.GetShotMark(mark), 0);
    EXPECT_TRUE(mark);
    EXPECT_EQ(clip.GetCreator(text), 0);
    EXPECT_EQ(text, "A. Creator");
    EXPECT_EQ(clip.GetShooter(text), 0);
    EXPECT_EQ(text, "C. Shooter");
    EXPECT_EQ(clip.GetUpdatePerson(text), 0);
    EXPECT_EQ(text, "B. Editor");
    // Read from the file: not written back by a save unless set again.
    EXPECT_NE(clip.GetUpdatePersonImp(text), 0);
    CDateTime date, expected;
    // The expected date goes through the same class, and both are compared in the form
    // GetLocalTimeString gives, so the check does not depend on how that form is written.
    ASSERT_EQ(expected.SetLocalTimeString("2026-12-14T09:40:00+09:00"), 0);
    EXPECT_EQ(clip.GetEndDate(date), 0);
    std::string got, want;
    date.GetLocalTimeString(got);
    expected.GetLocalTimeString(want);
    EXPECT_EQ(got, want);
    EXPECT_EQ(clip.GetCreationDate(date), 0);

    CVideoGetting video;
    ASSERT_EQ(clip.GetVideoGetting(video), 0);
    CCodec codec;
    EXPECT_EQ(video.GetCodec(codec), 0);
    // Has to come first: a long-GOP document is version 4 and would otherwise fall through to the
    // intra codec at the end. Among the intra versions, 0 and 1 expect DVCPRO50, 2 expects
    // DVCPROHD, and 3 and 4 expect AVC-Intra.
    if (longGop) {
        EXPECT_EQ(codec, CCodec::AvcLongG(50, 1080));
    } else if (version <= 1) {
        EXPECT_EQ(codec, CCodec::DVCPRO50);
    } else if (version == 2) {
        EXPECT_EQ(codec, CCodec::DVCPROHD);
    } else {
        EXPECT_EQ(codec, CCodec::AvcI(100, 1080));
    }
    EXPECT_EQ(video.GetFrameRate(number), 0);
    EXPECT_EQ(number, 0x8100007Cu);
    CTimecode timecode;
    EXPECT_EQ(video.GetStartTimecode(timecode), 0);
    EXPECT_EQ(timecode.GetHours(), 1);
    unsigned char bytes[4] = {};
    timecode.GetData(bytes);
    // Masks out one bit because the rest of the byte carries other parts of the timecode.
    EXPECT_EQ(bytes[0] & 0x40, 0x40) << "drop-frame flag of a drop-frame rate";
    EXPECT_EQ(video.GetStartBinaryGroup(number), 0);
    // The element's text, 89ABCDEF, is read as a hexadecimal number.
    EXPECT_EQ(number, 0x89ABCDEFu);
    EXPECT_EQ(video.GetPulldown(number), 0);
    // Pulldown and aspect ratio come back as codes rather than text: 2:3 in the document gives
    // 0x80000, and 16:9 gives 0x20000 below.
    EXPECT_EQ(number, 0x80000u);
    EXPECT_EQ(video.GetAspectRatio(number), 0);
    EXPECT_EQ(number, 0x20000u);
    unsigned long first = 0, second = 0, state = 0;
    // The ratio comes back with its second number first: 24/30 in the document puts 30 in first
    // and 24 in second. The intra state "variable" is answered as 1.
    EXPECT_EQ(video.GetVFRRatio(first, second, state) == 0, version >= 2 || longGop);
    if (version >= 2 || longGop) {
        EXPECT_EQ(second, 24u);
        EXPECT_EQ(first, 30u);
        EXPECT_EQ(state, longGop ? 0u : 1u);
    }
    EXPECT_EQ(video.GetUnusedOffset(number), 0);
    EXPECT_EQ(number, longGop ? 3u : 5u);
    // The two kinds are checked for different elements: long-GOP for an end timecode and the
    // real-time value, intra for the byte index and the audio flag.
    if (longGop) {
        EXPECT_EQ(video.GetEndTimecode(timecode), 0);
        EXPECT_EQ(timecode.GetSeconds(), 10);
        EXPECT_EQ(clip.GetRealTimeData(number), 0);
        EXPECT_EQ(number, 1u);
    } else {
        unsigned long long size = 0;
        EXPECT_EQ(video.GetStartByteOffset(number), 0);
        EXPECT_EQ(number, 32768u);
        EXPECT_EQ(video.GetDataSize(size), 0);
        EXPECT_EQ(size, 1000000u);
        bool flag = false;
        EXPECT_EQ(video.GetValidAudioFlag(flag), 0);
        EXPECT_TRUE(flag);
    }

    EXPECT_EQ(clip.GetAudioChannel(), longGop ? 4u : 2u);
    for (unsigned long channel = 0; channel < clip.GetAudioChannel(); ++channel) {
        CAudioGetting audio;
        ASSERT_EQ(clip.GetAudioGetting(channel, audio), 0);
        EXPECT_EQ(audio.GetSamplingRate(number), 0);
        EXPECT_EQ(number, 48000u);
        EXPECT_EQ(audio.GetBitsPerSample(number), 0);
        // The condition groups as (longGop || channel == 1), so intra channel 0 expects 16 bits
        // and channel 1 expects 24, while all long-GOP channels expect 24. The unequal intra
        // values would reveal swapped channels.
        EXPECT_EQ(number, longGop || channel == 1 ? 24u : 16u);
        if (!longGop) {
            unsigned long long size = 0;
            EXPECT_EQ(audio.GetDataSize(size), 0);
            EXPECT_EQ(size, 2880000u);
        }
    }

    CRelation relation;
    ASSERT_EQ(clip.GetRelation(relation), 0);
    EXPECT_EQ(relation.GetOffsetInShot(number), 0);
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(relation.GetShotUMID(text), 0);
    EXPECT_EQ(text, kShotUmid);
    EXPECT_EQ(relation.GetNextUMID(text), 0);
    // The next clip carries this clip's own identifier, while the shot has a different one, so
    // mixing up the two fields would show.
    EXPECT_EQ(text, kClipUmid);
    EXPECT_EQ(relation.GetTopKivoSerialNo(text) == 0, !longGop);
    // The text is compared only where the getter is expected to have filled it.
    if (!longGop) {
        EXPECT_EQ(text, "SERIAL-01");
    }
    bool continuous = false;
    EXPECT_EQ(relation.GetPrevContinuousFlag(continuous) == 0, version >= 2 || longGop);

    CDevice device;
    ASSERT_EQ(clip.GetDevice(device), 0);
    EXPECT_EQ(device.GetSerialNo(text), 0);
    EXPECT_EQ(text, "SN-1");
    CShootingLocation location;
    ASSERT_EQ(clip.GetShootingLocation(location), 0);
    double degrees = 0;
    long altitude = 0;
    EXPECT_EQ(location.GetLatitude(degrees), 0);
    // Allows the last few bits to differ, since the decimal text has no exact binary form.
    EXPECT_DOUBLE_EQ(degrees, 35.6895);
    EXPECT_EQ(location.GetLongitude(degrees), 0);
    EXPECT_DOUBLE_EQ(degrees, 139.6917);
    EXPECT_EQ(location.GetAltitude(altitude), 0);
    EXPECT_EQ(altitude, 120);
    EXPECT_EQ(location.GetPlaceName(text), 0);
    EXPECT_EQ(text, "Tokyo");
    CScenario scenario;
    ASSERT_EQ(clip.GetScenario(scenario), 0);
    EXPECT_EQ(scenario.GetTakeNo(number), 0);
    EXPECT_EQ(number, 3u);
    CNews news;
    ASSERT_EQ(clip.GetNews(news), 0);
    EXPECT_EQ(news.GetObject(text), 0);
    EXPECT_EQ(text, "Object");

    CTextMemo memo;
    ASSERT_EQ(clip.GetTextMemo(0, memo), 0);
    EXPECT_EQ(memo.GetText(text), 0);
    EXPECT_EQ(text, "Hello");
    EXPECT_EQ(memo.GetPerson(text), 0);
    EXPECT_EQ(text, "D. Person");
    CVoiceMemo voice;
    // Memo 1 is the one Prepare created; the document adds its offset and recording condition to
    // that existing item.
    ASSERT_EQ(clip.GetVoiceMemo(1, voice), 0);
    EXPECT_EQ(voice.GetOffset(number), 0);
    EXPECT_EQ(number, 20u);
    EXPECT_EQ(voice.GetRecCondition(number), 0);
    EXPECT_EQ(number, 1u);

    CThumbnail thumbnail;
    ASSERT_EQ(clip.GetThumbnail(thumbnail), 0);
    EXPECT_EQ(thumbnail.GetFrameOffset(number), 0);
    EXPECT_EQ(number, 12u);

    long position = 0;
    EXPECT_EQ(clip.GetUserAreaPos(position) == 0, version >= 2 || longGop);

    CProxy proxy;
    EXPECT_EQ(clip.GetProxy(proxy) == 0, version >= 1 || longGop);
    // Version 0 has no proxy, so there is nothing bound to read from here on.
    if (version == 0 && !longGop) return;
    // Version 4 and long-GOP documents describe a newer proxy. The prepared one starts with file
    // format 0, 352 x 240, frame rate 0 and no audio channels, so the 1, 1280 x 720, 7 and 4
    // expected below must have come from the XML.
    const bool v32 = version >= 4 || longGop;
    EXPECT_EQ(proxy.GetFileFormat(number), 0);
    EXPECT_EQ(number, v32 ? 1u : 0u);
    CProxyVideo proxyVideo;
    ASSERT_EQ(proxy.GetVideo(proxyVideo), 0);
    unsigned long width = 0, height = 0;
    EXPECT_EQ(proxyVideo.GetResolution(width, height), 0);
    EXPECT_EQ(width, v32 ? 1280u : 352u);
    EXPECT_EQ(height, v32 ? 720u : 240u);
    EXPECT_EQ(proxyVideo.GetFrameRate(number), 0);
    // Three outcomes: 7 for the newer proxy, 2 for version 3, and 0 for versions 1 and 2.
    EXPECT_EQ(number, v32 ? 7u : version == 3 ? 2u : 0u);
    EXPECT_EQ(proxy.GetAudioChannel(number), 0);
    EXPECT_EQ(number, v32 ? 4u : 2u);
    CProxyAudio proxyAudio;
    ASSERT_EQ(proxy.GetAudio(0, proxyAudio), 0);
    std::vector<unsigned long> channels;
    EXPECT_EQ(proxyAudio.GetOriginalChannel(channels), 0);
    // One proxy audio stream can stand for several channels of the clip, so the answer is a list.
    EXPECT_EQ(channels, (std::vector<unsigned long>{1, 2, 3}));
    EXPECT_EQ(proxyAudio.GetSamplingRate(number), 0);
    EXPECT_EQ(number, v32 ? 48000u : 24000u);
}

TEST(ClipLoaderTest, EachVersionLoadsEveryValueWithoutAFlag) {
    VESK_REQUIRE_TOOL("xmllint");
    for (const Version& v : kVersions) {
        SCOPED_TRACE(v.schema);
        const std::string text = ClipDocument(v.configuration, v.version);
        // Checked before loading, so that a flag raised afterwards points to the loader and not to
        // a malformed fixture.
        EXPECT_TRUE(ValidFor(v.schema, text));
        Load load(v.configuration, text);
        EXPECT_EQ(load.loaded.result, 0) << load.loaded.All();
        EXPECT_EQ(FlagsOf(load.loaded.error), std::vector<std::string>());
        EXPECT_TRUE(load.loaded.messages.empty()) << load.loaded.All();
        ExpectValues(*load.clip.clip, v.configuration, v.version);
    }
}

TEST(ClipLoaderTest, AnUnknownNamespaceReadsAsTheLatestVersionWithOnlyItsFlag) {
    for (const Version& v : kVersions) {
        SCOPED_TRACE(v.schema);
        const std::string latest = ClipDocument(v.configuration, 4);
        // The new root always has the intra attributes plus one extra namespace, even for the
        // long-GOP row. That document must still read as long-GOP, which shows that the
        // configuration passed to the loader decides and not the root. The flag alone neither
        // changes the result from 0 nor writes a message.
        const std::string text = Replace(latest, RootAttributes(v.configuration, 4),
                                         RootAttributes(0, 4) + " xmlns:extra=\"x\"");
        Load load(v.configuration, text);
        EXPECT_EQ(load.loaded.result, 0) << load.loaded.All();
        EXPECT_EQ(FlagsOf(load.loaded.error), std::vector<std::string>{"invalidVersion"});
        EXPECT_TRUE(load.loaded.messages.empty()) << load.loaded.All();
        ExpectValues(*load.clip.clip, v.configuration, 4);
    }
}


TEST(ClipLoaderTest, TheFullCopyOfAClipLoadsWithoutARecord) {
    const std::string dir = vesk_test::ScratchDir();
    // The last argument is keepAllTexts, which Load does not offer, so the steps are written out
    // here.
    ClipUnderTest clip(dir, "0001AB", 0, false, true);
    Essence essence;
    essence.proxy = true;
    clip.Prepare(essence);
    std::string text = ClipDocument(0, 4);
    // Plants two faults, a duration that is not a number and an element the loader does not know.
    text = Replace(text, "<Duration>300", "<Duration>x");
    text = Replace(text, "</EditUnit>", "</EditUnit><X/>");
    WriteText(dir + "/0001AB.XML", text);
    const Loaded loaded = LoadPath(clip, dir + "/0001AB.XML", 0);
    EXPECT_EQ(loaded.result, kContent);
    // FlagsOf lists flags in its own fixed order, which is why unknownItem stands before duration.
    // Both faults are in the error record and the result reports them, yet the log must stay
    // empty.
    EXPECT_EQ(FlagsOf(loaded.error), (std::vector<std::string>{"unknownItem", "duration"}));
    EXPECT_TRUE(loaded.messages.empty()) << loaded.All();
}

TEST(ClipLoaderTest, AnItemTheClipAlreadyHasStopsTheLoad) {
    struct Fault {
        const char* name;
        // Gives the clip the item that the document will then try to create a second time.
        std::function<void(CClipImp&)> before;
        std::string message;
    };
    const Fault faults[] = {
        {"relation", [](CClipImp& clip) {
             CRelation relation;
             ASSERT_EQ(clip.CreateRelation(0, relation), 0);
         }, "Relation already exists(ClipName = 0001AB)."},
        {"scenario", [](CClipImp& clip) {
             CScenario scenario;
             ASSERT_EQ(clip.CreateScenario(scenario), 0);
         }, "Scenario already exists(ClipName = 0001AB)."},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        const std::string dir = vesk_test::ScratchDir();
        ClipUnderTest clip(dir, "0001AB", 0);
        Essence essence;
        essence.proxy = true;
        clip.Prepare(essence);
        // Runs after Prepare and before the load, so the item is the only thing out of place.
        f.before(*clip.clip);
        WriteText(dir + "/0001AB.XML", ClipDocument(0, 4));
        const Loaded loaded = LoadPath(clip, dir + "/0001AB.XML", 0);
        EXPECT_EQ(loaded.result, 0xFFFCFFFF);
        // Compared without sorting, so the order counts: first the message naming the item, then
        // the general one. The code in the general message, 0xfffcfff8, differs from the
        // 0xFFFCFFFF that Load returns.
        EXPECT_EQ(loaded.messages, (std::vector<std::string>{
                                       f.message, "Hollin module error occurred(errCode = 0xfffcfff8)."}));
        // Nothing after the fault was read: the document's news comes later.
        CNews news;
        EXPECT_NE(clip.clip->GetNews(news), 0);
    }
}

// The largest clip a document describes: sixteen audio channels and a hundred memos.
TEST(ClipLoaderTest, SixteenChannelsAndAHundredMemosLoad) {
    std::string text = ClipDocument(0, 4);
    const std::size_t first = text.find("<Audio>");
    // Searches from the end to cut out the whole run of audio elements at once; 9 covers the
    // closing tag and its line break.
    const std::size_t end = text.rfind("</Audio>") + 9;
    std::string audio;
    for (int channel = 0; channel < 16; ++channel) {
        audio += "<Audio>\n<AudioFormat>MXF</AudioFormat>\n<SamplingRate>48000</SamplingRate>\n"
                 "<BitsPerSample>24</BitsPerSample>\n<AudioIndex>\n<StartByteOffset>" +
                 std::to_string(1000 + channel) +
                 "</StartByteOffset>\n<DataSize>2880000</DataSize>\n</AudioIndex>\n</Audio>\n";
    }
    text.replace(first, end - first, audio);
    // Looked up only after the audio has been replaced, because that edit moves everything behind
    // it.
    const std::size_t memos = text.find("<MemoList>");
    const std::size_t memosEnd = text.find("</MemoList>") + 12;
    std::string list = "<MemoList>\n";
    for (int id = 0; id < 100; ++id) {
        // Identifiers run down while offsets run up: the first memo written has MemoID 99 and
        // offset 0, the last has MemoID 0 and offset 99.
        list += "<Memo MemoID=\"" + std::to_string(99 - id) + "\"><Offset>" + std::to_string(id) +
                "</Offset><Text>" + std::string(1000, static_cast<char>('a' + id % 26)) +
                "</Text></Memo>\n";
    }
    text.replace(memos, memosEnd - memos, list + "</MemoList>\n");
    const std::string dir = vesk_test::ScratchDir();
    ClipUnderTest clip(dir, "0001AB", 0);
    Essence essence;
    // Intra channels exist before the XML is read, so this has to equal the number of elements
    // generated above.
    essence.audioChannels = 16;
    // The new list holds text memos only, so the default voice memo must not be created.
    essence.voiceMemos = {};
    essence.proxy = true;
    clip.Prepare(essence);
    WriteText(dir + "/0001AB.XML", text);
    const Loaded loaded = LoadPath(clip, dir + "/0001AB.XML", 0);
    EXPECT_EQ(loaded.result, 0) << loaded.All();
    EXPECT_EQ(FlagsOf(loaded.error), std::vector<std::string>());
    EXPECT_EQ(clip.clip->GetTextMemoCount(), 100u);
    CAudioGetting audioItem;
    unsigned long offset = 0;
    ASSERT_EQ(clip.clip->GetAudioGetting(15, audioItem), 0);
    EXPECT_EQ(audioItem.GetStartByteOffset(offset), 0);
    // Each channel's offset is 1000 plus its index, so 1015 proves that the sixteenth element
    // reached the sixteenth channel.
    EXPECT_EQ(offset, 1015u);
    CTextMemo memo;
    std::string memoText;
    ASSERT_EQ(clip.clip->GetTextMemo(0, memo), 0);
    EXPECT_EQ(memo.GetOffset(offset), 0);
    // An offset of 99 belongs to MemoID 0, which was written last, so 0 selects by identifier and
    // not by position in the document.
    EXPECT_EQ(offset, 99u);
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
