// The element rules of the clip XML as data: each case edits a generated document (a fragment
// replaced) and states the load's result, every flag of the error record and every message the
// load wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <hollin/items.h>
#include <yorrin/timecode.h>
#include <hollin/memo.h>
#include <hollin/proxy.h>
#include <hollin/video.h>
#include <mostel/codec.h>

#include "XMLLoaderItems.h"
#include "clip_loader_support.h"

namespace kivo_middle_clip_manager::testing_support {
namespace {

using Edits = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

// A row of the tables below, carried out by RunCase: the edits turn a generated document into the
// one under test, the essence hook sets up the files it is loaded against, and result, flags and
// messages are compared with what the load reports. The check hook then looks at what the clip
// kept, since a load that reports errors can still leave usable values behind. The two hooks are
// optional, so most rows are plain data and end after the messages.
struct Case {
    const char* name;
    // 0 selects the intra documents and 1 the long-GOP ones, whose element rules differ; a
    // ClipName at the top, for example, is required in the first and unknown in the second.
    unsigned long configuration;
    // An index, not a version number: for configuration 0 the values 0 to 4 stand for 1.0, 2.0,
    // 3.0, 3.1 and 3.2.
    int version;
    // Pairs of searched text and replacement. The searched text has to match the generated
    // document exactly, line breaks included.
    Edits edits;
    long result;
    // Flag names as FlagsOf spells them. The list has to be complete, as an extra flag fails the
    // case just as a missing one does; the order is free.
    Strings flags;
    // The complete list of messages in free order. A message the load writes four times has to be
    // listed four times.
    Strings messages;
    // Runs after RunCase has set its own defaults, so what it assigns wins.
    std::function<void(Essence&)> essence = nullptr;
    // Runs last, and also after a failed comparison, because the comparisons before it are EXPECTs
    // and do not end the case.
    std::function<void(CClipImp&)> check = nullptr;
};

// The 24-bit audio element of the generated intra document. The other one is 16-bit, so an edit
// that searches for this text cannot hit the wrong element.
const std::string kAudio =
    "<Audio>\n<AudioFormat>MXF</AudioFormat>\n<SamplingRate>48000</SamplingRate>\n"
    "<BitsPerSample>24</BitsPerSample>\n<AudioIndex>\n<StartByteOffset>32768</StartByteOffset>\n"
    "<DataSize>2880000</DataSize>\n</AudioIndex>\n</Audio>\n";
const std::string kVideoRate = "<FrameRate DropFrameFlag=\"true\">59.94i</FrameRate>";
// The two ratio elements differ in their state, variable for intra and constant for long GOP, so a
// case has to use the one that belongs to its configuration.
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
// Stops after the first memo and leaves MemoList open, so text appended to it in a replacement
// becomes the next memo of the same list.
const std::string kMemos =
    "<MemoList>\n<Memo MemoID=\"0\">\n<Offset>10</Offset>\n<Person>D. Person</Person>\n"
    "<Text>Hello</Text>\n</Memo>\n";
// 80 by 60 is a 4:3 size; the thumbnail cases change one side and keep the other.
const std::string kThumbnail = "<Width>80</Width>\n<Height>60</Height>";

// A count of 0 gives an empty string.
std::string Repeat(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}

// Runs one row from document to comparison. Each case gets a scratch directory of its own, and
// both the clip name and the file name are 0001AB, which the ClipName in the document has to
// match.
void RunCase(const Case& c) {
    SCOPED_TRACE(c.name);
    std::string text = ClipDocument(c.configuration, c.version);
    // Edits apply in order, and each sees the text left by those before it, so an earlier
    // replacement can create or destroy what a later one searches for.
    for (const auto& [from, to] : c.edits) text = Replace(text, from, to);
    const std::string dir = vesk_test::ScratchDir();
    ClipUnderTest clip(dir, "0001AB", c.configuration);
    Essence essence;
    // A long-GOP clip is prepared without audio channels, as its document states their number in
    // the Channel element; a case with a refused Channel can therefore expect a count of 0 after
    // the load.
    if (c.configuration == 1) essence.audioChannels = 0;
    // The proxy follows the edited text, so a case that removes the element needs no hook. The
    // search is for the opening tag alone: the empty Proxy element put into a 1.0 document does
    // not count, while a Proxy left inside a renamed ClipMetadata does, and is then reported as
    // missing.
    essence.proxy = text.find("<Proxy>") != std::string::npos;
    if (c.essence) c.essence(essence);
    clip.Prepare(essence);
    WriteText(dir + "/0001AB.XML", text);
    const Loaded loaded = LoadPath(clip, dir + "/0001AB.XML", c.configuration);
    EXPECT_EQ(loaded.result, c.result) << std::hex << loaded.result;
    // Copies of both sides are sorted, which takes the order out of the comparison but keeps
    // repeated entries significant.
    Strings flags = FlagsOf(loaded.error), wantFlags = c.flags;
    std::sort(flags.begin(), flags.end());
    std::sort(wantFlags.begin(), wantFlags.end());
    EXPECT_EQ(flags, wantFlags);
    Strings messages = loaded.messages, wantMessages = c.messages;
    std::sort(messages.begin(), messages.end());
    std::sort(wantMessages.begin(), wantMessages.end());
    // On a mismatch the whole load report is printed, since the sorted lists no longer show the
    // order in which the messages came.
    EXPECT_EQ(messages, wantMessages) << loaded.All();
    if (c.check) c.check(*clip.clip);
}

// The form for texts, with the value in quotes. Numbers the load has already converted are
// reported without quotes, and the cases spell those messages out.
std::string Invalid(const std::string& name, const std::string& value) {
    return name + " in XML file is invalid(value = \"" + value + "\").";
}

std::string Missing(const std::string& name) { return name + " doesn't exist in XML file."; }

std::string Unknown(const std::string& name) { return "Found unknown element(" + name + ")."; }

// A load can return this and still set flags: a document with an invalid version but sound content
// does so, which is why the cases state result and flags separately.
constexpr long kOk = 0;

// Version, namespace, root element and the framework's own rules.
TEST(ClipLoaderCasesTest, DocumentStructure) {
    // These are searched for either to add an attribute or to be replaced as a whole. One
    // attribute too many makes the version invalid, and such a load writes no messages. Its flags
    // are still set, and the result still fails when a value such as the duration is bad, but not
    // for the version alone.
    const std::string v0 = RootAttributes(0, 0), v4 = RootAttributes(0, 4);
    const std::string urn = "urn:schemas-Ardenwick:Kivo:ClipMetadata:v";
    // The generated intra document has two Audio elements, so 15 more make the 17th, the first to
    // be refused. An element in the wrong place counts twice, as missing where it belongs and
    // unknown where it stands. Whatever lies below an unknown element draws no further message:
    // the EditUnit deep inside the repeated EditUnit is not reported. In the last case a broken
    // end of document and a bad Duration inside the user area both pass, because nothing from the
    // user area on is parsed.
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
             // A failed recording leaves the clip without a duration, so the getter itself has to
             // fail; a returned 0 with success would not do.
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
             // A child element costs the leaf its text, as with Duration in the case before.
             // ShotMark is optional, so no missing value is reported and the unset mark shows only
             // here.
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

// The hooks here make essence and document disagree: channels the document does not describe,
// empty slots with full elements, no video at all. The metadata cases also show rules that hang on
// another value, such as the shoot dates, which may be absent for RENDERING but are required for
// SHOOTING.
TEST(ClipLoaderCasesTest, ClipAudioAndMetadata) {
    // A refused value is often recorded twice, once by the loader with the element's name and once
    // by the clip model as an invalid argument, so two zeros in one audio element give four
    // messages. Long-GOP audio is described once for all channels: with Channel at 4, a bad
    // sampling rate gives the same message four times but sets one flag. A Channel of 0, of 17 or
    // with a trailing blank is reported as missing and sets no flag, while 16 is read and then
    // refused.
    const Case cases[] = {
        {"1/25 against a 59.94i essence", 0, 4, {{"1001/30000</EditUnit>", "1/25</EditUnit>"}},
         kContent, {"editUnit"}, {"Edit Unit is different from Essence."}},
        {"an edit unit without essence", 0, 4,
         {{"<EssenceList>\n", "<EssenceList>\n<!--"}, {"</EssenceList>", "--></EssenceList>"}},
         kContent, {"editUnit"}, {"Edit Unit is different from Essence."}, [](Essence& e) {
             // The edits comment out the whole essence list, so the clip must have neither video
             // nor audio; otherwise their missing elements would be reported next to the edit
             // unit.
             e.video = false;
             e.audioChannels = 0;
         }},
        {"a full video element for a clip without video", 0, 4, {}, kContent, {"unknownItem"},
         {"Found unknown attribute at Video element.", Unknown("VideoFormat"), Unknown("Codec"),
          Unknown("VFRRatio"), Unknown("Pulldown"), Unknown("AspectRatio"),
          Unknown("UnusedOffset"), Unknown("VideoIndex")},
         [](Essence& e) { e.video = false; },
         [](CClipImp& clip) {
             // The getter returns a failure code for a clip without video but still fills the
             // object. The frame rate and the start user bits are the parts of the Video element
             // accepted here, so they can be read, while Pulldown was refused as unknown and
             // cannot.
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
             // Channels count from 0. The document's two elements serve channels 0 and 1, so
             // channel 2 lacks a full element and channel 3, listed as an empty slot, lacks an
             // empty one.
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
             // The error does not remove the device: an empty Device element is flagged, yet the
             // clip still hands out a device object.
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


// Many of these rules tie two elements together. In the ratio 24/30 the play rate is 24, which a
// pulldown of 2:3 takes and 2:2 refuses, while OTHER takes even 17/30. User bits have to be
// exactly eight hexadecimal digits in upper case, so seven, nine or lower-case digits all fail. A
// frame rate that was not accepted also costs the edit unit its match, which adds a second error.
TEST(ClipLoaderCasesTest, Video) {
    // The codec element of the generated 3.2 document; documents of 2.0 and 3.0 carry other
    // codecs, so their cases search for those instead.
    const std::string avci = "<Codec Class=\"100\">AVC-I_1080/59.94i</Codec>";
    // Long-GOP documents have no drop-frame attribute here. They state the kind of timecode in a
    // TimecodeType element, which has to suit the frame rate.
    const std::string longRate = "<FrameRate>59.94i</FrameRate>";
    // Class is required for AVC-Intra and refused for DV. A class of 0 is reported as missing, not
    // as invalid. A codec label may also be too new for the version: the AVC-Intra label fails in
    // 3.0 though AVC-Intra is the generated codec of 3.2. The last case puts six bad values into
    // one document and expects all of them, so one refused value must not end the load; its zero
    // offset and zero size add two records of the clip model.
    const Case cases[] = {
        {"DV100 in 2.0", 0, 1, {{"<Codec>DV50_422</Codec>", "<Codec>DV100_1080/50i</Codec>"}},
         kContent, {"video.codec"}, {Invalid("Codec", "DV100_1080/50i")}},
        {"AVC-Intra in 3.0", 0, 2,
         {{"<Codec>DV100_1080/59.94i</Codec>", "<Codec>AVC-I_1080/50i</Codec>"}}, kContent,
         {"video.codec"}, {Invalid("Codec", "AVC-I_1080/50i")}},
        {"AVC-Intra without a class", 0, 4, {{avci, "<Codec>AVC-I_1080/59.94i</Codec>"}},
         kContent, {"video.codec"}, {Missing("Class")}},
        {"AVC-Intra of class 0", 0, 4, {{avci, "<Codec Class=\"0\">AVC-I_1080/59.94i</Codec>"}},
         kContent, {"video.codec"}, {Missing("Class")}},
        {"DV with a class", 0, 4, {{avci, "<Codec Class=\"50\">DV50_422</Codec>"}}, kContent,
         {"video.codec"}, {"Class in XML file is invalid(value = 50)."}},
        {"class 300 is class 44", 0, 4, {{avci, "<Codec Class=\"300\">AVC-I_1080/59.94i</Codec>"}},
         kOk, {}, {}, nullptr, [](CClipImp& clip) {
             // The class comes back reduced to its low eight bits: 300 - 256 = 44. The load
             // reports nothing about it.
             CVideoGetting video;
             CCodec codec;
             // A failed ASSERT here leaves just this lambda; the remaining cases still run.
             ASSERT_EQ(clip.GetVideoGetting(video), 0);
             EXPECT_EQ(video.GetCodec(codec), 0);
             EXPECT_EQ(codec.GetClass(), 44);
             EXPECT_TRUE(codec.IsAvcIntra());
         }},
        // Class 25 was once labelled 4:2:0: cards written so must still load, as class 25.
        {"long-GOP class 25 labelled 4:2:0", 1, 4,
         {{"<Codec Class=\"50\">AVC-LongG50</Codec>", "<Codec Class=\"25\">AVC-LongG420</Codec>"}}, kOk, {}, {},
         nullptr, [](CClipImp& clip) {
             CVideoGetting video;
             CCodec codec;
             ASSERT_EQ(clip.GetVideoGetting(video), 0);
             ASSERT_EQ(video.GetCodec(codec), 0);
             EXPECT_TRUE(codec.IsAvcLongG());
             EXPECT_EQ(codec.GetClass(), 25);
         }},
        {"an unknown codec", 0, 4, {{avci, "<Codec Class=\"100\">AVC-I_1080/59.94p</Codec>"}},
         kContent, {"video.codec"}, {Invalid("Codec", "AVC-I_1080/59.94p")}},
        {"59.94i without a drop-frame flag", 0, 4, {{kVideoRate, "<FrameRate>59.94i</FrameRate>"}},
         kContent, {"video.timecodeType", "editUnit"},
         {Missing("DropFrameFlag"), "Edit Unit is different from Essence."},
         nullptr, [](CClipImp& clip) {
             // With the drop-frame flag missing the frame rate is not stored at all, and so the
             // edit unit finds nothing to match. The start timecode is kept nevertheless.
             CVideoGetting video;
             unsigned long rate = 0;
             ASSERT_EQ(clip.GetVideoGetting(video), 0);
             EXPECT_NE(video.GetFrameRate(rate), 0);
             CTimecode timecode;
             EXPECT_EQ(video.GetStartTimecode(timecode), 0);
         }},
        {"25p with a drop-frame flag", 0, 4,
         {{kVideoRate, "<FrameRate DropFrameFlag=\"false\">25p</FrameRate>"}, {kVfr, ""},
          {"1001/30000</EditUnit>", "1/25</EditUnit>"}},
         kContent, {"unknownItem"}, {"Found DropFrameFlag."}, nullptr, [](CClipImp& clip) {
             // It is the presence of the flag that is reported, not its value, and the rate itself
             // is kept. The case also removes the ratio and sets the edit unit to 1/25 so that the
             // change to 25p causes no other error. The next case repeats this under an invalid
             // version, where an unknown item alone no longer fails the load.
             CVideoGetting video;
             unsigned long rate = 0;
             ASSERT_EQ(clip.GetVideoGetting(video), 0);
             EXPECT_EQ(video.GetFrameRate(rate), 0);
             EXPECT_EQ(rate, 0x02000099u);
         }},
        {"25p with a drop-frame flag, invalid version", 0, 4,
         {{RootAttributes(0, 4), RootAttributes(0, 4) + " a=\"b\""},
          {kVideoRate, "<FrameRate DropFrameFlag=\"false\">25p</FrameRate>"}, {kVfr, ""},
          {"1001/30000</EditUnit>", "1/25</EditUnit>"}},
         kOk, {"invalidVersion", "unknownItem"}, {}},
        {"long-GOP drop timecode on 25p", 1, 4,
         {{longRate, "<FrameRate>25p</FrameRate>"}, {kLongVfr, ""},
          {"1001/30000</EditUnit>", "1/25</EditUnit>"}},
         kContent, {}, {Invalid("TimecodeType", "Drop")}, nullptr, [](CClipImp& clip) {
             // This error sets no flag; the result and the message are its only trace. The frame
             // rate survives it.
             CVideoGetting video;
             unsigned long rate = 0;
             ASSERT_EQ(clip.GetVideoGetting(video), 0);
             EXPECT_EQ(video.GetFrameRate(rate), 0);
             EXPECT_EQ(rate, 0x02000099u);
         }},
        {"long-GOP timecode type without a frame rate", 1, 4, {{longRate, ""}}, kContent,
         {"video.frameRate", "video.timecodeType", "editUnit"},
         {Missing("FrameRate"), Invalid("TimecodeType", "Drop"),
          "Edit Unit is different from Essence."}},
        {"lower-case user bits", 0, 4, {{"89ABCDEF", "89abcdef"}}, kContent,
         {"video.startBinaryGroup"}, {Invalid("StartBinaryGroup", "89abcdef")}},
        {"seven digits of user bits", 0, 4, {{"89ABCDEF", "89ABCDE"}}, kContent,
         {"video.startBinaryGroup"}, {Invalid("StartBinaryGroup", "89ABCDE")}},
        {"nine digits of user bits", 0, 4, {{"89ABCDEF", "89ABCDEF0"}}, kContent,
         {"video.startBinaryGroup"}, {Invalid("StartBinaryGroup", "89ABCDEF0")}},
        {"a ratio over 0", 0, 4, {{">24/30<", ">24/0<"}}, kContent, {"video.vfrRatio"},
         {Invalid("VFRRatio", "24/0"), "Invalid argument(arg = 0)."}},
        {"a ratio without a slash", 0, 4, {{">24/30<", ">24<"}}, kContent, {"video.vfrRatio"},
         {Invalid("VFRRatio", "24")}},
        {"an unknown ratio state", 0, 4, {{"\"variable\"", "\"varying\""}}, kContent,
         {"video.vfrRatio"}, {Invalid("VRFRState", "varying")}},
        {"play rate 24 for 59.94p with 2:3", 0, 4,
         {{kVideoRate, "<FrameRate DropFrameFlag=\"true\">59.94p</FrameRate>"},
          {"1001/30000</EditUnit>", "1001/60000</EditUnit>"}},
         kOk, {}, {}},
        {"play rate 30 for 2:2", 0, 4, {{"<Pulldown>2:3", "<Pulldown>2:2"}}, kContent,
         {"video.vfrRatio"}, {Invalid("VFRPlayFrameRate", "24")}},
        {"any play rate for OTHER", 0, 4,
         {{"<Pulldown>2:3", "<Pulldown>OTHER"}, {">24/30<", ">17/30<"}}, kOk, {}, {}},
        {"OTHER before 3.0", 0, 1, {{"<Pulldown>2:3", "<Pulldown>OTHER"}}, kContent,
         {"video.pulldown"}, {Invalid("Pulldown", "OTHER")}},
        {"active lines 65535", 1, 4, {{">1080</ActiveLine>", ">65535</ActiveLine>"}}, kContent,
         // Without its codec the clip is no long-GOP clip: its "Audio" is read as an intra
         // channel beyond the clip's channels, which must be empty.
         {"video.codec", "video.endTimecode", "unknownItem"},
         {Invalid("ActiveLine", "65535"), "Cannot call this function.",
          Invalid("EndTimecode", "01:00:10:00"), Unknown("Channel"), Unknown("SamplingRate"),
          Unknown("BitsPerSample")}},
        {"video values", 0, 4,
         {{"<VideoFormat>MXF", "<VideoFormat>MOV"}, {"<AspectRatio>16:9", "<AspectRatio>2:1"},
          {"<UnusedOffset>5", "<UnusedOffset>0"}, {"ValidAudioFlag=\"true\"", "ValidAudioFlag=\"on\""},
          {"<StartTimecode>01:00:00:00", "<StartTimecode>24:00:00:00"},
          {"<DataSize>1000000", "<DataSize>0"}},
         kContent,
         {"video.videoFormat", "video.aspectRatio", "video.unusedOffset", "video.validAudioFlag",
          "video.startTimecode", "video.dataSize"},
         {Invalid("VideoFormat", "MOV"), Invalid("AspectRatio", "2:1"),
          "UnusedOffset in XML file is invalid(value = 0).", Invalid("ValidAudioFlag", "on"),
          Invalid("StartTimecode", "24:00:00:00"), "DataSize in XML file is invalid(value = 0).",
          "Invalid argument(arg = 0).", "Invalid argument(arg = 0)."}},
    };
    for (const Case& c : cases) RunCase(c);
}

// Nearly all errors in the relation share one flag, so the messages are what tells these cases
// apart. The continuity flag in a 2.0 document is the exception, as an attribute unknown to that
// version.
TEST(ClipLoaderCasesTest, Relation) {
    // Lengths at the limits: a serial of 20 characters is accepted and one of 21 refused, and a
    // clip UMID of 63 characters is too short.
    const std::string umid63(63, 'A'), serial20(20, 'S'), serial21(21, 'S');
    // The start of the Previous element as generated for 3.2. The case that leaves the previous
    // clip just its name drops the ContinuousFlag too, and no message asks for it, so that
    // attribute is optional.
    const std::string prev = "<Previous ContinuousFlag=\"true\"><ClipName>0001AB</ClipName>";
    const Case cases[] = {
        {"an offset that is no number", 0, 4, {{"<OffsetInShot>7", "<OffsetInShot>x7"}},
         kContent, {"relation"}, {Invalid("OffsetInShot", "x7")}, nullptr, [](CClipImp& clip) {
             // An unreadable offset does not discard the relation. The offset variable starts at 1
             // so that the 0 expected below proves the getter wrote it, and the shot UMID has to
             // be intact.
             CRelation relation;
             unsigned long offset = 1;
             std::string umid;
             ASSERT_EQ(clip.GetRelation(relation), 0);
             EXPECT_EQ(relation.GetOffsetInShot(offset), 0);
             EXPECT_EQ(offset, 0u);
             EXPECT_EQ(relation.GetShotUMID(umid), 0);
             EXPECT_EQ(umid, kShotUmid);
         }},
        {"no offset", 0, 4, {{"<OffsetInShot>7</OffsetInShot>", ""}}, kContent, {"relation"},
         {Missing("OffsetInShot")}, nullptr, [](CClipImp& clip) {
             // The same holds when the offset is absent: the shot UMID remains readable.
             CRelation relation;
             std::string umid;
             ASSERT_EQ(clip.GetRelation(relation), 0);
             EXPECT_EQ(relation.GetShotUMID(umid), 0);
         }},
        {"a clip UMID of 63 characters", 0, 4,
         {{std::string("<Next><ClipName>0001AB</ClipName><GlobalClipID>") + kClipUmid,
           "<Next><ClipName>0001AB</ClipName><GlobalClipID>" + umid63}},
         kContent, {"relation"},
         {Invalid("GlobalClipID", umid63), "Invalid argument(arg = \"" + umid63 + "\")."}},
        {"a previous clip name of 8 characters", 0, 4,
         {{prev, "<Previous ContinuousFlag=\"true\"><ClipName>0001AB01</ClipName>"}}, kContent,
         {"relation"},
         {Invalid("ClipName", "0001AB01"), "Invalid argument(arg = \"0001AB01\")."}},
        {"a serial of 20 characters", 0, 4, {{kSerial, "<KivoSerialNo.>" + serial20 + "</KivoSerialNo.>"}},
         kOk, {}, {}},
        {"a serial of 21 characters", 0, 4, {{kSerial, "<KivoSerialNo.>" + serial21 + "</KivoSerialNo.>"}},
         kContent, {"relation"},
         {Invalid("KivoSerialNo.", serial21), "Invalid argument(arg = \"" + serial21 + "\")."}},
        {"a previous clip with only its name", 0, 4,
         {{prev + "<GlobalClipID>" + kShotUmid + "</GlobalClipID>" + kSerial,
           "<Previous><ClipName>0001AB</ClipName>"}},
         kContent, {"relation"}, {Missing("GlobalClipID"), Missing("KivoSerialNo.")}},
        {"a continuity flag in 2.0", 0, 1, {{"<Previous>", "<Previous ContinuousFlag=\"true\">"}},
         kContent, {"unknownItem"}, {"Found unknown attribute at Previous element."}},
        {"a continuity flag that is no boolean", 0, 4,
         {{"ContinuousFlag=\"true\"", "ContinuousFlag=\"maybe\""}}, kContent, {"relation"},
         {Invalid("ContinuousFlag", "maybe")}},
        {"no connection", 1, 4,
         {{"<Connection>", "<!--"}, {"</Connection>", "-->"}}, kContent, {"relation"},
         {Missing("GlobalClipID")}},
    };
    for (const Case& c : cases) RunCase(c);
}

// For the thumbnail the expected size depends on its shape: 45 is the 16:9 height for a width of
// 80 and is refused where 60 is due. When the thumbnail file itself is absent, a wrong width goes
// unreported but a wrong format does not.
TEST(ClipLoaderCasesTest, ThumbnailAndProxy) {
    // One more ProxyAudio exceeds the limit in both versions because the generated documents are
    // already full, with two in 3.1 and four in 3.2. Original channels are numbers separated by
    // blanks, in any order. A comma is refused by the loader itself, whereas a repeated channel,
    // channel 16 and an empty list get as far as the clip model, which adds its own message. The
    // seven values refused in 3.1 share the single proxy flag and are told apart by their
    // messages.
    const Case cases[] = {
        {"a wide height for a 4:3 thumbnail", 0, 4, {{kThumbnail, "<Width>80</Width>\n<Height>45</Height>"}},
         kContent, {"thumbnailValue"},
         {"Height in XML file is invalid(value = 45).", "Invalid argument(arg = 45)."}},
        {"width 81", 0, 4, {{kThumbnail, "<Width>81</Width>\n<Height>60</Height>"}}, kContent,
         {"thumbnailValue"},
         {"Width in XML file is invalid(value = 81).", "Invalid argument(arg = 81)."}},
        {"no frame offset", 0, 4, {{"<FrameOffset>12</FrameOffset>", ""}}, kContent,
         {"thumbnailValue"}, {Missing("FrameOffset")}},
        {"a thumbnail element without its file", 0, 4,
         {{kThumbnail, "<Width>81</Width>\n<Height>60</Height>"}, {">BMP<", ">PNG<"}}, kContent,
         {"thumbnailFile", "thumbnailValue"},
         {"Thumbnail file doesn't exist.", Invalid("ThumbnailFormat", "PNG")},
         [](Essence& e) { e.thumbnail = false; }},
        {"3.2 proxy values in 3.1", 0, 3,
         {{"<ProxyFormat>MP4", "<ProxyFormat>MOV"},
          {"<ProxyVideoCodec>MPEG-4", "<ProxyVideoCodec>AVC"},
          {"<ProxyVideoBitRate>1500000", "<ProxyVideoBitRate>3000000"},
          {"<ProxyFrameRate>23.98", "<ProxyFrameRate>50"},
          {"<ProxyResolution>SIF_NTSC", "<ProxyResolution>1280x720"},
          {"<ProxyAudioCodec>AAC", "<ProxyAudioCodec>LPCM"},
          {"<ProxySamplingRate>24000", "<ProxySamplingRate>48000"}},
         kContent, {"proxy"},
         {Invalid("ProxyFormat", "MOV"), Invalid("ProxyVideoCodec", "AVC"),
          Invalid("ProxyVideoBitRate", "3000000"), Invalid("ProxyFrameRate", "50"),
          Invalid("ProxyResolution", "1280x720"), Invalid("ProxyAudioCodec", "LPCM"),
          Invalid("ProxySamplingRate", "48000")}},
        {"23.98 in 3.0", 0, 2, {{"<ProxyFrameRate>29.97", "<ProxyFrameRate>23.98"}}, kContent,
         {"proxy"}, {Invalid("ProxyFrameRate", "23.98")}},
        {"a third audio stream in 3.1", 0, 3,
         {{"</ProxyElementList>", "<ProxyAudio/></ProxyElementList>"}}, kContent,
         {"unknownItem"}, {Unknown("ProxyAudio")}},
        {"a fifth audio stream in 3.2", 0, 4,
         {{"</ProxyElementList>", "<ProxyAudio/></ProxyElementList>"}}, kContent,
         {"unknownItem"}, {Unknown("ProxyAudio")}},
        {"original channels twice", 0, 4, {{">3 1 2<", ">1 1<"}}, kContent, {"proxy"},
         {Invalid("OriginalChannel", "1 1"), "Invalid argument."}},
        {"original channel 16", 0, 4, {{">3 1 2<", ">16<"}}, kContent, {"proxy"},
         {Invalid("OriginalChannel", "16"), "Invalid argument."}},
        {"original channels with a comma", 0, 4, {{">3 1 2<", ">1, 2<"}}, kContent, {"proxy"},
         {Invalid("OriginalChannel", "1, 2")}},
        {"no original channel", 0, 4, {{">3 1 2<", "><"}}, kContent, {"proxy"},
         {Invalid("OriginalChannel", ""), "Invalid argument."}},
        {"a proxy audio bit rate of 0", 0, 4, {{"<ProxyAudioBitRate>1536000", "<ProxyAudioBitRate>0"}},
         kContent, {"proxy"},
         {"ProxyAudioBitRate in XML file is invalid(value = 0).", "Invalid argument(arg = 0)."}},
        {"no proxy video", 0, 2,
         {{"<ProxyVideo>", "<!--"}, {"</ProxyVideo>", "-->"}}, kContent, {"proxy"},
         {Missing("ProxyVideoCodec"), Missing("ProxyVideoBitRate"), Missing("ProxyFrameRate"),
          Missing("ProxyResolution"), Missing("OnScreenTimecode")},
         nullptr, [](CClipImp& clip) {
             // Losing the whole video part does not lose the proxy: the object is still there with
             // its two audio channels.
             CProxy proxy;
             unsigned long count = 0;
             ASSERT_EQ(clip.GetProxy(proxy), 0);
             EXPECT_EQ(proxy.GetAudioChannel(count), 0);
             EXPECT_EQ(count, 2u);
         }},
        {"a proxy element without a proxy", 0, 4, {}, kContent, {"proxy"},
         {"Proxy file doesn't exist."}},
    };
    for (const Case& c : cases) {
        // The table is const, so the hook is set on a copy.
        Case run = c;
        // The case is found by its label, so this text and the one in the table have to change
        // together; otherwise the clip keeps its proxy and the expected error does not come.
        if (std::string(c.name) == "a proxy element without a proxy") {
            // RunCase gives a clip a proxy whenever its document describes one.
            run.essence = [](Essence& e) { e.proxy = false; };
        }
        RunCase(run);
    }
}

// Memo errors found before the memo has a usable id of its own, such as a missing, repeated or too
// large one, set the plain memo flag. Later ones carry the id in the flag's name, as in
// memo5.voiceFileMissing. The prepared clip has a voice file for id 1, so renumbering that memo
// gives two errors: 5 has no file, and the file of 1 has no memo.
TEST(ClipLoaderCasesTest, LocationScenarioNewsAndMemos) {
    // The four position values belong together: an altitude alone makes the other three missing.
    // Taking out this whole block is fine as long as a PlaceName remains, and an error once that
    // goes too.
    const std::string gps = "<Altitude>+120</Altitude>\n<Longitude>E139.69170</Longitude>\n"
                            "<Latitude>N35.68950</Latitude>\n<Source>CAPTURED</Source>\n";
    // The searched text runs as far as the Voice tag on purpose. In the case that uses it, the
    // first edit has already given the text memo id 1 as well, so the id alone would no longer
    // single out the voice memo.
    const std::string voice = "<Memo MemoID=\"1\">\n<Offset>20</Offset>\n<Voice>\n";
    const Case cases[] = {
        {"a position without its source", 0, 4, {{"<Source>CAPTURED</Source>\n", ""}},
         kContent, {"location"}, {Missing("Source")}},
        {"only an altitude", 0, 4,
         {{gps, "<Altitude>+120</Altitude>\n"}, {"<PlaceName>Tokyo</PlaceName>\n", ""}}, kContent,
         {"location"}, {Missing("Longitude"), Missing("Latitude"), Missing("Source")}},
        {"only a place name", 0, 4, {{gps, ""}}, kOk, {}, {}},
        {"an empty location", 0, 4, {{gps, ""}, {"<PlaceName>Tokyo</PlaceName>\n", ""}}, kContent,
         {"location"}, {Missing("GPS info or PlaceName")}},
        {"a latitude with three integer digits", 0, 4, {{"N35.68950", "N035.68950"}}, kContent,
         {"location"}, {Invalid("Latitude", "N035.68950")}},
        {"scene 0", 0, 4, {{"<SceneNo.>12", "<SceneNo.>0"}}, kContent, {"scenario"},
         {"SceneNo. in XML file is invalid(value = 0).", "Invalid argument(arg = 0)."}},
        {"no program name", 0, 4, {{"<ProgramName>Program</ProgramName>\n", ""}}, kContent,
         {"scenario"}, {Missing("ProgramName")}},
        {"news without children", 0, 4,
         {{"<Reporter>Reporter</Reporter>\n<Purpose>Purpose</Purpose>\n<Object>Object</Object>\n", ""}},
         kContent, {"news"}, {Missing("Reporter or Purpose or Object")}},
        {"the same memo id twice", 0, 4, {{kMemos, kMemos.substr(0, kMemos.size()) +
                                                       "<Memo MemoID=\"0\"><Text>Again</Text></Memo>\n"}},
         kContent, {"memo"}, {"Same MemoID exists(MemoID = 0)."}, nullptr, [](CClipImp& clip) {
             // The first memo with an id wins; the repeated one is reported and must not overwrite
             // its text.
             CTextMemo memo;
             std::string text;
             ASSERT_EQ(clip.GetTextMemo(0, memo), 0);
             EXPECT_EQ(memo.GetText(text), 0);
             EXPECT_EQ(text, "Hello");
         }},
        {"memo id 100", 0, 4, {{"<Memo MemoID=\"0\">", "<Memo MemoID=\"100\">"}}, kContent,
         {"memo"}, {"MemoID in XML file is invalid(value = 100)."}},
        {"no memo id", 0, 4, {{"<Memo MemoID=\"0\">", "<Memo>"}}, kContent, {"memo"},
         {Missing("MemoID")}},
        {"text and voice", 0, 4, {{"<Text>Hello</Text>\n", "<Text>Hello</Text>\n<Voice><VoiceFormat>WAV</VoiceFormat><VoiceSamplingRate>12000</VoiceSamplingRate><VoiceBitsPerSample>16</VoiceBitsPerSample></Voice>\n"}},
         kContent, {"memo0.textAndVoice"}, {"Both text and voice exist(MemoID = 0)."},
         nullptr, [](CClipImp& clip) { EXPECT_EQ(clip.GetTextMemoCount(), 0u); }},
        {"a voice without its file", 0, 4, {{"<Memo MemoID=\"1\">", "<Memo MemoID=\"5\">"}},
         kContent, {"memo5.voiceFileMissing", "memo1.notInXml"},
         {"Voice memo file doesn't exist(MemoID = 5).",
          "Voice memo doesn't exist in XML file(MemoID = 1)."}},
        {"a text memo on a voice memo's id", 0, 4, {{"<Memo MemoID=\"0\">", "<Memo MemoID=\"1\">"}, {voice, "<Memo MemoID=\"2\">\n<Offset>20</Offset>\n<Voice>\n"}},
         kContent, {"memo1.sameMemoID", "memo2.voiceFileMissing"},
         {"MemoID of voice memo file and text memo are equal(MemoID = 1).",
          "Memo already exists(ClipName = 0001AB, MemoID = 1).",
          "Voice memo file doesn't exist(MemoID = 2)."}},
        {"neither text nor voice", 0, 4, {{"<Text>Hello</Text>\n", ""}}, kContent,
         {"memo0.noTextNoVoice"}, {"Neither text nor voice exist(MemoID = 0)."}},
        {"a voice without its sampling rate", 0, 4,
         {{"<VoiceSamplingRate>12000</VoiceSamplingRate>\n", ""}}, kContent,
         {"memo1.invalidValue"}, {Missing("VoiceSamplingRate")}, nullptr, [](CClipImp& clip) {
             // The voice memo is kept without its sampling rate. Its recording condition then
             // reads 1, and its offset can still be read.
             CVoiceMemo memo;
             unsigned long value = 0;
             ASSERT_EQ(clip.GetVoiceMemo(1, memo), 0);
             EXPECT_EQ(memo.GetRecCondition(value), 0);
             EXPECT_EQ(value, 1u);
             EXPECT_EQ(memo.GetOffset(value), 0);
         }},
        {"a person too long", 0, 4, {{"<Person>D. Person", "<Person>" + std::string(31, 'p')}},
         kContent, {"memo0.invalidValue"},
         {Invalid("Person", std::string(31, 'p')),
          "Invalid argument(arg = \"" + std::string(31, 'p') + "\")."}},
    };
    for (const Case& c : cases) RunCase(c);
}

// Calls the number conversion of the location loader directly, without a document or a clip, since
// its limits are easier to cover this way.
TEST(ClipLoaderCasesTest, SignedFixedPointTexts) {
    struct Number {
        const char* text;
        // The two characters allowed in first place; the second one makes the value negative. A
        // text without either, such as 35.12345, is refused.
        char plus, minus;
        // The limit in whole units and inclusive: with 90, N90.00000 is valid and N90.00001 is
        // not.
        long maximum;
        // The exact number of digits after the point, so four or six fail where five are asked
        // for. With 0 the point itself is refused, as in +12.5.
        unsigned long decimals;
        bool valid;
        // The number scaled by ten to the power of decimals, as an integer: N35.12345 gives
        // 3512345. The sign covers the fraction too, so S0.50000 gives -50000 although its whole
        // part is 0.
        long value;
    };
    // The integer part may have as many digits as the maximum has. Three digits fail for a
    // latitude even with a leading zero, as in N035.12345, but W180.00000 is a valid longitude. A
    // sign without digits and an empty text are both refused.
    const Number numbers[] = {
        {"N35.12345", 'N', 'S', 90, 5, true, 3512345},  {"S0.50000", 'N', 'S', 90, 5, true, -50000},
        {"N90.00000", 'N', 'S', 90, 5, true, 9000000},  {"N90.00001", 'N', 'S', 90, 5, false, 0},
        {"N91.00000", 'N', 'S', 90, 5, false, 0},       {"N035.12345", 'N', 'S', 90, 5, false, 0},
        {"N35.1234", 'N', 'S', 90, 5, false, 0},        {"N35", 'N', 'S', 90, 5, false, 0},
        {"35.12345", 'N', 'S', 90, 5, false, 0},        {"N35.123456", 'N', 'S', 90, 5, false, 0},
        {"W180.00000", 'E', 'W', 180, 5, true, -18000000}, {"+999999", '+', '-', 999999, 0, true, 999999},
        {"+1000000", '+', '-', 999999, 0, false, 0},    {"+12.5", '+', '-', 999999, 0, false, 0},
        {"-0", '+', '-', 999999, 0, true, 0},           {"+", '+', '-', 999999, 0, false, 0},
        {"", '+', '-', 999999, 0, false, 0},
    };
    for (const Number& n : numbers) {
        long value = 0;
        EXPECT_EQ(CXMLLoaderLocation::StringToNumber(n.text, value, n.plus, n.minus, n.maximum,
                                                     n.decimals),
                  n.valid)
            << n.text;
        // For a refused text the test does not say what the output holds, so callers should go by
        // the returned flag.
        if (n.valid) {
            EXPECT_EQ(value, n.value) << n.text;
        }
    }
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
