// The element rules of the clip XML as data: each case edits a generated document (a fragment
// replaced) and states the load's result, every flag of the error record and every message the
// load wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <hollin/items.h>
#include <hollin/memo.h>
#include <hollin/video.h>

#include "XMLLoaderItems.h"
#include "clip_loader_support.h"

namespace kivo_middle_clip_manager::testing_support {
namespace {

using Edits = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

struct Case {
    const char* name;
    unsigned long configuration;
    int version;
    Edits edits;
    long result;
    Strings flags;
    Strings messages;
    std::function<void(Essence&)> essence = nullptr;
    std::function<void(CClipImp&)> check = nullptr;
};

const std::string kAudio =
    "<Audio>\n<AudioFormat>MXF</AudioFormat>\n<SamplingRate>48000</SamplingRate>\n"
    "<BitsPerSample>24</BitsPerSample>\n<AudioIndex>\n<StartByteOffset>32768</StartByteOffset>\n"
    "<DataSize>2880000</DataSize>\n</AudioIndex>\n</Audio>\n";
const std::string kVideoRate = "<FrameRate DropFrameFlag=\"true\">59.94i</FrameRate>";
const std::string kVfr = "<VFRRatio VRFRState=\"variable\">24/30</VFRRatio>\n";
const std::string kLongVfr = "<VFRRatio VRFRState=\"constant\">24/30</VFRRatio>\n";
const std::string kTop = "<Top><ClipName>0001AB</ClipName>";
const std::string kSerial = "<KivoSerialNo.>SERIAL-01</KivoSerialNo.>";
const std::string kLocation =
    "<Location>\n<Altitude>+120</Altitude>\n<Longitude>E139.69170</Longitude>\n"
    "<Latitude>N35.68950</Latitude>\n<Source>CAPTURED</Source>\n<PlaceName>Tokyo</PlaceName>\n"
    "</Location>\n";
const std::string kShoot =
    "<Shoot>\n<Shooter>C. Shooter</Shooter>\n<StartDate>2026-12-14T09:30:00+09:00</StartDate>\n"
    "<EndDate>2026-12-14T09:40:00+09:00</EndDate>\n" + kLocation + "</Shoot>\n";
const std::string kMemos =
    "<MemoList>\n<Memo MemoID=\"0\">\n<Offset>10</Offset>\n<Person>D. Person</Person>\n"
    "<Text>Hello</Text>\n</Memo>\n";
const std::string kThumbnail = "<Width>80</Width>\n<Height>60</Height>";

std::string Repeat(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}

void RunCase(const Case& c) {
    SCOPED_TRACE(c.name);
    std::string text = ClipDocument(c.configuration, c.version);
    for (const auto& [from, to] : c.edits) text = Replace(text, from, to);
    const std::string dir = vesk_test::ScratchDir();
    ClipUnderTest clip(dir, "0001AB", c.configuration);
    Essence essence;
    if (c.configuration == 1) essence.audioChannels = 0;
    essence.proxy = text.find("<Proxy>") != std::string::npos;
    if (c.essence) c.essence(essence);
    clip.Prepare(essence);
    WriteText(dir + "/0001AB.XML", text);
    const Loaded loaded = LoadPath(clip, dir + "/0001AB.XML", c.configuration);
    EXPECT_EQ(loaded.result, c.result) << std::hex << loaded.result;
    Strings flags = FlagsOf(loaded.error), wantFlags = c.flags;
    std::sort(flags.begin(), flags.end());
    std::sort(wantFlags.begin(), wantFlags.end());
    EXPECT_EQ(flags, wantFlags);
    Strings messages = loaded.messages, wantMessages = c.messages;
    std::sort(messages.begin(), messages.end());
    std::sort(wantMessages.begin(), wantMessages.end());
    EXPECT_EQ(messages, wantMessages) << loaded.All();
    if (c.check) c.check(*clip.clip);
}

std::string Invalid(const std::string& name, const std::string& value) {
    return name + " in XML file is invalid(value = \"" + value + "\").";
}

std::string Missing(const std::string& name) { return name + " doesn't exist in XML file."; }

std::string Unknown(const std::string& name) { return "Found unknown element(" + name + ")."; }

constexpr long kOk = 0;

// Version, namespace, root element and the framework's own rules.
TEST(ClipLoaderCasesTest, DocumentStructure) {
    const std::string v0 = RootAttributes(0, 0), v4 = RootAttributes(0, 4);
    const std::string urn = "urn:schemas-Ardenwick:Kivo:ClipMetadata:v";
    const Case cases[] = {
        {"1.0 knows no 1/50 edit unit", 0, 0, {{"1001/30000</EditUnit>", "1/50</EditUnit>"}},
         kContent, {"editUnit"}, {Invalid("EditUnit", "1/50")}},
        {"1.0 knows no user area", 0, 0, {{"</KivoMain>", "<UserArea><a/></UserArea></KivoMain>"}},
         kContent, {"unknownItem"}, {Unknown("UserArea")}},
        {"1.0 knows no proxy", 0, 0, {{"</ClipMetadata>", "<Proxy/></ClipMetadata>"}}, kContent,
         {"unknownItem"}, {Unknown("Proxy")}},
        {"1.0 in a namespace is no version", 0, 0,
         {{v0, v0 + " xmlns=\"" + urn + "1.0\""}}, kOk, {"invalidVersion"}, {}},
        {"namespace first", 0, 4,
         {{v4, "xmlns=\"" + urn + "3.2\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""}},
         kOk, {}, {}},
        {"three attributes", 0, 4, {{v4, v4 + " a=\"b\""}}, kOk, {"invalidVersion"}, {}},
        {"17th audio element", 0, 4, {{"</EssenceList>", Repeat("<Audio/>\n", 15) + "</EssenceList>"}},
         kContent, {"unknownItem"}, {Unknown("Audio")}},
        {"second long-GOP audio", 1, 4,
         {{"</Audio>\n</EssenceList>", "</Audio>\n<Audio/>\n</EssenceList>"}}, kContent,
         {"unknownItem"}, {Unknown("Audio")}},
        {"duration with a leading blank", 0, 4, {{"<Duration>300", "<Duration> 100"}}, kContent,
         {"duration"}, {Invalid("Duration", " 100")}},
        {"duration with a sign", 0, 4, {{"<Duration>300", "<Duration>+100"}}, kContent,
         {"duration"}, {Invalid("Duration", "+100")}},
        {"duration 00 is a failed recording", 0, 4, {{"<Duration>300", "<Duration>00"}},
         kContent, {"recError"}, {"Found Rec error clip."},
         nullptr, [](CClipImp& clip) {
             unsigned long duration = 0;
             EXPECT_NE(clip.GetDuration(duration), 0);
         }},
        {"clip name in a long-GOP document", 1, 4,
         {{"<GlobalClipID>", "<ClipName>0001AB</ClipName><GlobalClipID>"}}, kContent,
         {"unknownItem"}, {Unknown("ClipName")}},
        {"clip name after its sibling", 0, 4,
         {{"<ClipName>0001AB</ClipName>\n", ""},
          {"</GlobalClipID>\n<Duration>", "</GlobalClipID>\n<ClipName>0001AB</ClipName><Duration>"}},
         kContent, {"clipName", "unknownItem"}, {Missing("ClipName"), Unknown("ClipName")}},
        {"clip name of another clip", 0, 4, {{"<ClipName>0001AB</ClipName>\n<Global", "<ClipName>0001AC</ClipName>\n<Global"}},
         kContent, {"clipName"}, {Invalid("ClipName", "0001AC")}},
        {"an element inside a leaf", 0, 4, {{"<Duration>300", "<Duration>300<X>1</X>"}},
         kContent, {"duration", "unknownItem"}, {Unknown("X"), Missing("Duration")}},
        {"an element inside an optional leaf", 0, 4,
         {{"<ShotMark>true", "<ShotMark>true<X/>"}}, kContent, {"unknownItem"}, {Unknown("X")},
         nullptr, [](CClipImp& clip) {
             bool mark = false;
             EXPECT_NE(clip.GetShotMark(mark), 0);
         }},
        {"a repeated element with a deep subtree", 0, 4,
         {{"</EditUnit>", "</EditUnit><EditUnit><a><b><EditUnit/></b></a></EditUnit>"}},
         kContent, {"unknownItem"}, {Unknown("EditUnit")}},
        {"an empty container", 0, 4,
         {{"<StartByteOffset>32768</StartByteOffset>\n<DataSize>1000000</DataSize>", ""}},
         kContent, {"video.startByteOffset", "video.dataSize"},
         {Missing("StartByteOffset"), Missing("DataSize")}},
        {"no clip metadata", 0, 4,
         {{"<ClipMetadata>", "<X>"}, {"</ClipMetadata>", "</X>"}}, kContent,
         {"unknownItem", "dataSource", "creationDate", "lastUpdateDate", "startDate", "endDate",
          "memo1.notInXml", "thumbnail", "proxy"},
         {Unknown("X"), Missing("DataSource"), Missing("CreationDate"), Missing("LastUpdateDate"),
          Missing("StartDate"), Missing("EndDate"),
          "Voice memo doesn't exist in XML file(MemoID = 1).", Missing("Thumbnail"),
          Missing("Proxy")}},
        {"an attribute where none is taken", 0, 4, {{"<Duration>", "<Duration unit=\"f\">"}},
         kContent, {"unknownItem"}, {"Found unknown attribute at Duration element."}},
        {"unknown items under an invalid version", 0, 4,
         {{v4, v4 + " a=\"b\""}, {"<Duration>", "<Duration unit=\"f\"><X/>"}},
         kContent, {"invalidVersion", "unknownItem", "duration"}, {}},
        {"an invalid duration under an invalid version", 0, 4,
         {{v4, v4 + " a=\"b\""}, {"<Duration>300", "<Duration>x"}}, kContent,
         {"invalidVersion", "duration"}, {}},
        {"the user area ends the parse", 0, 2,
         {{"</KivoMain>", "<<<not xml"}, {"<Note>kept as written</Note>", "<Duration>x</Duration>"}},
         kOk, {}, {}},
    };
    for (const Case& c : cases) RunCase(c);
}

TEST(ClipLoaderCasesTest, ClipAudioAndMetadata) {
    const Case cases[] = {
        {"1/25 against a 59.94i essence", 0, 4, {{"1001/30000</EditUnit>", "1/25</EditUnit>"}},
         kContent, {"editUnit"}, {"Edit Unit is different from Essence."}},
        {"an edit unit without essence", 0, 4,
         {{"<EssenceList>\n", "<EssenceList>\n<!--"}, {"</EssenceList>", "--></EssenceList>"}},
         kContent, {"editUnit"}, {"Edit Unit is different from Essence."}, [](Essence& e) {
             e.video = false;
             e.audioChannels = 0;
         }},
        {"a full video element for a clip without video", 0, 4, {}, kContent, {"unknownItem"},
         {"Found unknown attribute at Video element.", Unknown("VideoFormat"), Unknown("Codec"),
          Unknown("VFRRatio"), Unknown("Pulldown"), Unknown("AspectRatio"),
          Unknown("UnusedOffset"), Unknown("VideoIndex")},
         [](Essence& e) { e.video = false; },
         [](CClipImp& clip) {
             CVideoGetting video;
             EXPECT_EQ(clip.GetVideoGetting(video), 0xFFFCFFE0);
             unsigned long value = 0;
             EXPECT_EQ(video.GetFrameRate(value), 0);
             EXPECT_EQ(video.GetStartBinaryGroup(value), 0);
             EXPECT_NE(video.GetPulldown(value), 0);
         }},
        {"two audio elements for four channels", 0, 0, {}, kContent,
         {"audio2.noElement", "audio3.noEmptyElement"},
         {"Audio doesn't exist in XML file(ChannelNo = 2).",
          "Empty audio doesn't exist in XML file(ChannelNo = 3)."},
         [](Essence& e) {
             e.audioChannels = 4;
             e.emptyAudio = {3};
         }},
        {"a full audio element for an empty slot", 0, 0, {}, kContent, {"unknownItem"},
         {Unknown("AudioFormat"), Unknown("SamplingRate"), Unknown("BitsPerSample"),
          Unknown("AudioIndex")},
         [](Essence& e) { e.emptyAudio = {1}; }},
        {"an empty audio element for an empty slot", 0, 0,
         {{kAudio.substr(0, kAudio.size()) + "</EssenceList>", "<Audio/>\n</EssenceList>"}}, kOk,
         {}, {}, [](Essence& e) { e.emptyAudio = {1}; }},
        {"audio values", 0, 0,
         {{"<SamplingRate>48000</SamplingRate>\n<BitsPerSample>16", "<SamplingRate>44100</SamplingRate>\n<BitsPerSample>8"},
          {kAudio, "<Audio>\n<AudioFormat>WAV</AudioFormat>\n<SamplingRate>48000</SamplingRate>\n<BitsPerSample>24</BitsPerSample>\n<AudioIndex>\n<StartByteOffset>0</StartByteOffset>\n<DataSize>0</DataSize>\n</AudioIndex>\n</Audio>\n"}},
         kContent,
         {"audio0.samplingRate", "audio0.bitsPerSample", "audio1.audioFormat",
          "audio1.startByteOffset", "audio1.dataSize"},
         {Invalid("SamplingRate", "44100"), Invalid("BitsPerSample", "8"),
          Invalid("AudioFormat", "WAV"), "StartByteOffset in XML file is invalid(value = 0).",
          "DataSize in XML file is invalid(value = 0).", "Invalid argument(arg = 0).",
          "Invalid argument(arg = 0)."}},
        {"long-GOP channel 16", 1, 4, {{"<Channel>4", "<Channel>16"}}, kContent,
         {"audio15.channel"}, {Invalid("Channel", "16"), "Can't create exceeding max."},
         nullptr, [](CClipImp& clip) { EXPECT_EQ(clip.GetAudioChannel(), 0u); }},
        {"long-GOP channel 0", 1, 4, {{"<Channel>4", "<Channel>0"}}, kContent, {},
         {Missing("Channel")}},
        {"long-GOP channel 17", 1, 4, {{"<Channel>4", "<Channel>17"}}, kContent, {},
         {Missing("Channel")}},
        {"long-GOP channel with a blank", 1, 4, {{"<Channel>4", "<Channel>4 "}}, kContent, {},
         {Missing("Channel")}},
        {"long-GOP sampling rate for four channels", 1, 4,
         {{"<SamplingRate>48000", "<SamplingRate>44100"}}, kContent, {"audio15.samplingRate"},
         {Invalid("SamplingRate", "44100"), Invalid("SamplingRate", "44100"),
          Invalid("SamplingRate", "44100"), Invalid("SamplingRate", "44100")}},
        {"long-GOP data kind", 1, 4, {{"<Data>ANC", "<Data>None"}}, kContent, {"data"},
         {Invalid("Data", "None")}},
        {"rendering without shoot", 0, 4, {{kShoot, ""}}, kOk, {}, {}},
        {"shooting without shoot", 0, 0,
         {{kShoot, ""}, {"<DataSource>RENDERING", "<DataSource>SHOOTING"}}, kContent,
         {"startDate", "endDate"}, {Missing("StartDate"), Missing("EndDate")}},
        {"shooting with a continuity flag", 0, 4,
         {{"<DataSource>RENDERING", "<DataSource>SHOOTING"}}, kContent, {"relation"},
         {"DataSource is SHOOTING, but ContinuousFlag exists."}},
        {"a device without children", 0, 4,
         {{"<Manufacturer>Maker</Manufacturer>\n<SerialNo.>SN-1</SerialNo.>\n<ModelName>Model</ModelName>\n", ""}},
         kContent, {"device"}, {Missing("Manufacturer or SerialNo. or ModelName")},
         nullptr, [](CClipImp& clip) {
             CDevice device;
             EXPECT_EQ(clip.GetDevice(device), 0);
         }},
        {"metadata texts too long", 0, 4,
         {{"<Creator>A. Creator", "<Creator>" + std::string(31, 'c')},
          {"<SerialNo.>SN-1", "<SerialNo.>" + std::string(21, 's')},
          {"<UserClipName>Clip &amp; name", "<UserClipName>" + std::string(101, 'u')},
          {"<ShotMark>true", "<ShotMark>yes"},
          {"<CreationDate>2026-12-14T09:30:00+09:00", "<CreationDate>yesterday"}},
         kContent, {"creator", "device", "userClipName", "shotMark", "creationDate"},
         {Invalid("Creator", std::string(31, 'c')), Invalid("SerialNo.", std::string(21, 's')),
          Invalid("UserClipName", std::string(101, 'u')), Invalid("ShotMark", "yes"),
          Invalid("CreationDate", "yesterday"),
          // The clip model's own records of the texts it refuses.
          "Invalid argument(arg = \"" + std::string(31, 'c') + "\").",
          "Invalid argument(arg = \"" + std::string(21, 's') + "\").",
          "Invalid argument(arg = \"" + std::string(101, 'u') + "\")."}},
    };
    for (const Case& c : cases) RunCase(c);
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
