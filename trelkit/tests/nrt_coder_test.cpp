// The non-real-time metadata coder: exact events, what each element is written from and when,
// its failures, and its documents checked by xmllint.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <fstream>

#include "nrt_records.h"
#include "nrt_test_support.h"
#include "trelkit/nrt/classifier_names.h"
#include "trelkit/nrt/value_syntax.h"
#include "vesk_test/support.h"

namespace {

using nrt_test::Assertion;
using nrt_test::Failure;
using nrt_test::Recorder;
// Feeds metadata records to the XML coder and checks the event strings that come out. Minimal
// builds a record that codes without failing, a test changes it, Coded runs it through a new coder
// and recorder, and Starts picks out the start events of one element name. The tests cover the
// full event order, failures part way through, the conditions for optional elements, and dates and
// colour values. One test goes further and has xmllint read the written document, and the last
// calls the codec classifiers directly.
typedef std::vector<std::string> Events;

const std::string kNS = "urn:schemas-Lissendra:nonRealTimeMeta:ver.2.00";
const std::string kLib = "urn:schemas-Lissendra:lib:ver.2.00";
const std::string kCDL = "urn:ASC:CDL:v1.01";

// A record with only what every document needs: 25p, no audio, a plain essence name.
NonRealTimeMetadata Minimal() {
    // The later fields are set through masterMetadata, which the record's constructor has already
    // created. Edit rate and essence format are needed because the coder fails on a fresh record's
    // 0/0 rate and on format -1.
    NonRealTimeMetadata record;
    record.timeZone = "Z";
    record.lastUpdate = MXFTimestamp(2012, 3, 4, 5, 6, 7, 0);
    record.masterMetadata->editRate = {25, 1};
    record.masterMetadata->progressive = true;
    record.masterMetadata->essenceFormat = 3;
    return record;
}

Events Coded(const NonRealTimeMetadata& record) {
    // The recorder is shared with the coder, so its events can still be read once the temporary
    // coder is gone.
    auto recorder = boost::make_shared<Recorder>();
    createNonRealTimeMetadataCoder(recorder)->nonRealTimeMetadata(record);
    return recorder->events;
}

// The start events of elements named `localName` (attributes included).
Events Starts(const Events& events, const std::string& localName) {
    // rfind with position 0 is a prefix test. The closing brace before the name and the space
    // after it force a whole-name match, so "LtcChange" does not also find "LtcChangeTable".
    Events found;
    for (const std::string& e : events)
        if (e.rfind("start {", 0) == 0 && e.find("}" + localName + " ") != std::string::npos) found.push_back(e);
    return found;
}

TEST(NrtCoder, MinimalRecordEvents) {
    // 64 hex digits are the 32 bytes of a basic UMID, here unset.
    const std::string zeros(64, '0');
    const std::string n = "{" + kNS + "}";
    // A start event reads {uri}localName qName, followed by its attributes as
    // {uri}localName|qName=value. Prefix mappings come before the root element and are undone in
    // reverse order after it. Unset values still appear where the element is required, such as
    // duration -1 and the all-zero creation date.
    EXPECT_EQ(Coded(Minimal()),
              (Events{
                  "startDocument",
                  "map =" + kNS,
                  "map lib=" + kLib,
                  "start " + n + "NonRealTimeMeta NonRealTimeMeta {}lastUpdate|lastUpdate=2012-03-04T05:06:07Z",
                  "start " + n + "TargetMaterial TargetMaterial {}umidRef|umidRef=" + zeros,
                  "end " + n + "TargetMaterial TargetMaterial",
                  "start " + n + "Duration Duration {}value|value=-1",
                  "end " + n + "Duration Duration",
                  "start " + n + "LtcChangeTable LtcChangeTable {}tcFps|tcFps=25",
                  "start " + n + "LtcChange LtcChange {}frameCount|frameCount=0 {}value|value=00000000 "
                                 "{}status|status=increment",
                  "end " + n + "LtcChange LtcChange",
                  "end " + n + "LtcChangeTable LtcChangeTable",
                  "start " + n + "CreationDate CreationDate {}value|value=0000-00-00T00:00:00Z",
                  "end " + n + "CreationDate CreationDate",
                  "start " + n + "VideoFormat VideoFormat",
                  "start " + n + "VideoFrame VideoFrame {}videoCodec|videoCodec=PD-SubStream "
                                 "{}captureFps|captureFps=25p {}formatFps|formatFps=25p",
                  "end " + n + "VideoFrame VideoFrame",
                  "start " + n + "VideoLayout VideoLayout {}pixel|pixel=0 {}numOfVerticalLine|numOfVerticalLine=0",
                  "end " + n + "VideoLayout VideoLayout",
                  "end " + n + "VideoFormat VideoFormat",
                  "start " + n + "AudioFormat AudioFormat {}numOfChannel|numOfChannel=0",
                  "end " + n + "AudioFormat AudioFormat",
                  "end " + n + "NonRealTimeMeta NonRealTimeMeta",
                  "unmap lib",
                  "unmap ",
                  "endDocument",
              }));
}

TEST(NrtCoder, FailuresLeaveTheDocumentUnfinished) {
    // A fresh record has edit rate 0/0: the timecode table is where it stops.
    auto recorder = boost::make_shared<Recorder>();
    auto coder = createNonRealTimeMetadataCoder(recorder);
    EXPECT_EQ(Failure([&] { coder->nonRealTimeMetadata(NonRealTimeMetadata()); }),
              Assertion("non-zero edit rate denominator"));
    // The eight events are startDocument, two mappings, the root start, and the start and end of
    // TargetMaterial and Duration. The root is left open and endDocument is not sent, so a
    // receiver must not take the events so far for a whole document.
    ASSERT_EQ(recorder->events.size(), 8u);
    EXPECT_EQ(recorder->events.back(), "end {" + kNS + "}Duration Duration");

    struct Case {
        const char* what;
        void (*change)(NonRealTimeMetadata&);
        const char* condition;
    };
    // Each case spoils one thing in an otherwise valid record, so the assertion named is the one
    // that this change triggers.
    const Case cases[] = {
        {"no essence format", [](NonRealTimeMetadata& r) { r.masterMetadata->essenceFormat = -1; },
         "valid essence format"},
        {"status none", [](NonRealTimeMetadata& r) { r.targetMaterialStatus = 3; }, "valid TargetMaterialStatus"},
        {"extended UMID", [](NonRealTimeMetadata& r) { r.masterMetadata->materialPackageUID.extended = true; },
         "basic UMID"},
        {"20-bit audio",
         [](NonRealTimeMetadata& r) {
             // One channel is needed for the codec to be looked up at all; with none, no audio
             // port is written and the bit depth goes unnoticed.
             r.masterMetadata->channelCount = 1;
             r.masterMetadata->quantizationBits = 20;
         },
         "valid audioCodec"},
        {"infinite saturation",
         [](NonRealTimeMetadata& r) {
             r.cameraUnitMetadata = CameraUnitMetadata::create();
             std::vector<Binary16> cdl(10);
             // Position 9 is the saturation; exponent 31 marks infinity or NaN, which the number
             // formatter refuses.
             cdl[9].exponent = 31;
             r.cameraUnitMetadata->setASCCDL(cdl);
         },
         "Binary16 is finite"},
    };
    for (const Case& c : cases) {
        NonRealTimeMetadata record = Minimal();
        c.change(record);
        EXPECT_EQ(Failure([&] { Coded(record); }), Assertion(c.condition)) << c.what;
    }
    // The coder that failed writes the next document whole.
    recorder->events.clear();
    // The same coder object is used again after its failure. Any state left over from the broken
    // document would show as a difference from the events of a new coder.
    coder->nonRealTimeMetadata(Minimal());
    EXPECT_EQ(recorder->events, Coded(Minimal()));
}

TEST(NrtCoder, ElementsAndTheirConditions) {
    NonRealTimeMetadata record = Minimal();
    // m refers to the object the record holds, so each change below shows in the next
    // Coded(record). The changes add up from one block to the next.
    TrelkitDefaultMetadata& m = *record.masterMetadata;
    m.duration = 1;
    // About 60 frames a second is expressed as 30 timecode frames with half steps. Start frame 10
    // is therefore timecode frame 5, written 05000000 because the frames byte comes first.
    m.editRate = {60000, 1001};
    m.startTimecode = 10;
    Events events = Coded(record);
    EXPECT_EQ(Starts(events, "LtcChangeTable"),
              Events{"start {" + kNS + "}LtcChangeTable LtcChangeTable {}tcFps|tcFps=30 {}halfStep|halfStep=true"});
    // A duration of 1: only the "end" entry, at frame 0.
    ASSERT_EQ(Starts(events, "LtcChange").size(), 1u);
    EXPECT_NE(Starts(events, "LtcChange")[0].find("frameCount=0 {}value|value=05000000 {}status|status=end"),
              std::string::npos)
        << Starts(events, "LtcChange")[0];
    m.duration = 0;
    // At about 30 frames a second no half step is needed. With duration 0 there is no last frame
    // to mark, so the one entry has status "increment".
    m.editRate = {30000, 1001};
    events = Coded(record);
    EXPECT_EQ(Starts(events, "LtcChangeTable")[0].find("halfStep"), std::string::npos);
    ASSERT_EQ(Starts(events, "LtcChange").size(), 1u);
    EXPECT_NE(Starts(events, "LtcChange")[0].find("status=increment"), std::string::npos);

    // D-10 lines with the VBI, interlaced doubled; 0/0 writes no aspect ratio.
    m.essenceFormat = 0;
    m.bitRate = 50000000;
    m.editRate = {25, 1};
    m.progressive = false;
    // The height counts one field's lines, so it is doubled for interlace before the blanking
    // lines are added: 288 gives 576 + 32 = 608, and 243 gives 486 + 26 = 512.
    for (const auto& [height, lines] : {std::pair<uint32_t, const char*>{288, "608"}, {243, "512"}}) {
        m.displaySize = {720, height};
        // The whole event is compared, so an aspectRatio attribute written for the unset ratio
        // would fail here.
        EXPECT_EQ(Starts(Coded(record), "VideoLayout")[0],
                  "start {" + kNS + "}VideoLayout VideoLayout {}pixel|pixel=720 {}numOfVerticalLine|numOfVerticalLine=" +
                      lines);
    }
    m.aspectRatio = {16, 9};
    EXPECT_NE(Starts(Coded(record), "VideoLayout")[0].find("aspectRatio=16:9"), std::string::npos);

    // Channels beyond the port list are "MXF"; status byte 0 and the bits name the codec.
    m.channelCount = 3;
    m.quantizationBits = 16;
    // Two status entries serve three channels, and the third falls back to the linear codec. The
    // 0x03 in the second entry's first byte is what turns CH2 into NonLPCM16.
    m.fixedChannelStatusData.resize(2);
    m.fixedChannelStatusData[1].bytes[0] = 0x03;
    // There is one sampling rate for three channels, so CH1 alone carries a samplingRate
    // attribute.
    m.audioSamplingRates = {{48000, 1}};
    record.audioRecPorts = {1, 2};
    EXPECT_EQ(Starts(Coded(record), "AudioRecPort"),
              (Events{"start {" + kNS + "}AudioRecPort AudioRecPort {}port|port=AES-EBU {}audioCodec|audioCodec=LPCM16 "
                      "{}trackDst|trackDst=CH1 {}samplingRate|samplingRate=48000",
                      "start {" + kNS + "}AudioRecPort AudioRecPort {}port|port=DIRECT {}audioCodec|audioCodec=NonLPCM16 "
                      "{}trackDst|trackDst=CH2",
                      "start {" + kNS + "}AudioRecPort AudioRecPort {}port|port=MXF {}audioCodec|audioCodec=LPCM16 "
                      "{}trackDst|trackDst=CH3"}));

    // A title with only an alias has an empty usAscii; the alias is in the "lib" namespace.
    record.titleAlias = "alias";
    events = Coded(record);
    EXPECT_EQ(Starts(events, "Title"), Events{"start {" + kNS + "}Title Title {}usAscii|usAscii="});
    EXPECT_EQ(Starts(events, "Alias"), Events{"start {" + kLib + "}Alias lib:Alias"});
    // Optional elements are left out altogether when their source is unset, not written empty.
    for (const char* absent : {"KeyFrame", "VideoRecPort", "Creator", "Description", "AcquisitionRecord",
                               "UserDescriptiveMetadata", "ExtendedContents", "LastUpdate"})
        EXPECT_TRUE(Starts(events, absent).empty()) << absent;
}

TEST(NrtCoder, AcquisitionGroupsByIdentifierPattern) {
    NonRealTimeMetadata record = Minimal();
    auto set = [&](unsigned char b9, unsigned char b10, unsigned char b11, unsigned char b12) {
        auto s = UserDefinedAcquisitionMetadata::create();
        // The helper sets bytes 9 to 11 and byte 12 is then overwritten, so a case controls the
        // four bytes it is about.
        KLVKey id = nrt_test::UserDefinedIdentifier(b9, b10, b11);
        id[12] = b12;
        s->setUDAMSetIdentifier(id);
        return s;
    };
    // Bytes 10 and 11 take no part; byte 12 does. A set matching neither still opens the record.
    record.userDefinedAcquisitionMetadata = {set(0x50, 0x12, 0x34, 0xF0), set(0x50, 0, 0, 0xF1),
                                             set(0x4F, 0xFF, 0xFF, 0xF0)};
    const Events events = Coded(record);
    // Byte 9 must be 0x50, and byte 12 then chooses the group: 0xF0 gives the first name and 0xF1
    // the second. The third set has 0x4F in byte 9 and yields no group, although its byte 12 is
    // 0xF0.
    EXPECT_EQ(Starts(events, "Group"),
              (Events{"start {" + kNS + "}Group Group {}name|name=OrvaneVantorCameraMetadataSet",
                      "start {" + kNS + "}Group Group {}name|name=CookeProtocolLensMetadataSet"}));
    EXPECT_TRUE(Starts(events, "Item").empty());
    record.userDefinedAcquisitionMetadata = {set(0x51, 0, 0, 0xF0)};
    const Events alone = Coded(record);
    const auto start = std::find(alone.begin(), alone.end(), "start {" + kNS + "}AcquisitionRecord AcquisitionRecord");
    ASSERT_NE(start, alone.end());
    // The end event follows the start directly: a set that matches no group opens the record but
    // adds nothing inside it.
    EXPECT_EQ(*(start + 1), "end {" + kNS + "}AcquisitionRecord AcquisitionRecord");
}

TEST(NrtCoder, ColourCorrectionOfAShortList) {
    NonRealTimeMetadata record = Minimal();
    record.cameraUnitMetadata = CameraUnitMetadata::create();
    // The first three values fill the slope and the fourth is the first offset. The remaining
    // offsets, the power and the saturation come out as defaults.
    record.cameraUnitMetadata->setASCCDL({toBinary16(2), toBinary16(0.5f), toBinary16(0.25f), toBinary16(-1)});
    const Events events = Coded(record);
    const auto at = std::find(events.begin(), events.end(), "map cdl=" + kCDL);
    ASSERT_NE(at, events.end());
    const std::string c = "{" + kCDL + "}";
    // The 27 events run from the cdl mapping to the last event of the document. They show the
    // mapping is undone inside ExtendedContents, before the elements around it close.
    EXPECT_EQ(Events(at, at + 27),
              (Events{"map cdl=" + kCDL,
                      "start " + c + "ColorCorrectionCollection cdl:ColorCorrectionCollection",
                      "start " + c + "ColorCorrection cdl:ColorCorrection {}id|id= ",
                      "start " + c + "SOPNode cdl:SOPNode",
                      "start " + c + "Slope cdl:Slope", "text '2.0000 0.50000 0.25000'", "end " + c + "Slope cdl:Slope",
                      "start " + c + "Offset cdl:Offset", "text '-1.0000 0.0000 0.0000'", "end " + c + "Offset cdl:Offset",
                      "start " + c + "Power cdl:Power", "text '1.0000 1.0000 1.0000'", "end " + c + "Power cdl:Power",
                      "end " + c + "SOPNode cdl:SOPNode",
                      "start " + c + "SatNode cdl:SatNode",
                      "start " + c + "Saturation cdl:Saturation", "text '1.0000'",
                      "end " + c + "Saturation cdl:Saturation",
                      "end " + c + "SatNode cdl:SatNode",
                      "end " + c + "ColorCorrection cdl:ColorCorrection",
                      "end " + c + "ColorCorrectionCollection cdl:ColorCorrectionCollection",
                      "unmap cdl",
                      "end {" + kNS + "}ExtendedContents ExtendedContents",
                      "end {" + kNS + "}NonRealTimeMeta NonRealTimeMeta",
                      "unmap lib",
                      "unmap ",
                      "endDocument"}));
}

// Dates read with a numeric offset are held in UTC and written back in the record's zone.
TEST(NrtCoder, DatesKeepTheirZone) {
    // Some of these cross a year boundary in UTC: 03:00+05:30 on 1 January is 21:30 on 31
    // December, and 21:15-05:45 on 31 December is 03:00 on 1 January. The last has no zone.
    for (const char* text : {"2012-03-04T01:30:00+09:00", "2012-01-01T03:00:00+05:30", "2011-12-31T21:15:00-05:45",
                             "2012-03-04T01:30:00Z", "2012-03-04T01:30:00"}) {
        NonRealTimeMetadata record = Minimal();
        // Time and zone are kept separately, so both must come from the same text; another zone
        // would shift the written hour.
        record.timeZone = zoneDesignator(text);
        record.lastUpdate = parseDateTime(text);
        record.masterMetadata->creationDate = record.lastUpdate;
        record.masterMetadata->lastModifiedDate = record.lastUpdate;
        const Events events = Coded(record);
        EXPECT_NE(Starts(events, "NonRealTimeMeta")[0].find(std::string("lastUpdate=") + text), std::string::npos)
            << text;
        // Equality of the whole event also shows that a text without a zone does not gain one.
        EXPECT_EQ(Starts(events, "CreationDate")[0],
                  "start {" + kNS + "}CreationDate CreationDate {}value|value=" + text);
    }
    // 01:30 less nine hours is 16:30 on the day before.
    EXPECT_EQ(parseDateTime("2012-03-04T01:30:00+09:00").hour, 16);  // held in UTC
}

// The coder's document, written by the test writer, as an outside XML reader sees it.
TEST(NrtCoder, XmllintReadsTheDocument) {
    if (!vesk_test::HaveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
    const nrt_test::Family family = {"AVC-Intra 100", 5, 30 * 3702784, {30000, 1001}, false, {1920, 540},
                                     122 * 256 + 41, 0x10, {0, 0}, 0, {0, 0}, false, true, true, 107892,
                                     {30000, 1001}};
    const std::string path = vesk_test::ScratchDir() + "/nrt.xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(path, std::ios::binary) << nrt_test::CodedXml(nrt_test::MakeRecord(family));
    const vesk_test::CommandResult check = vesk_test::Run("xmllint --noout " + vesk_test::ShellQuote(path));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    auto query = [&](const std::string& xpath) {
        // Error output is merged in, so a failed query shows its message in the comparison. The
        // trailing newline is removed to allow plain string equality.
        std::string out = vesk_test::Run("xmllint --xpath " + vesk_test::ShellQuote(xpath) + " " +
                                         vesk_test::ShellQuote(path) + " 2>&1").output;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    // XPath 1.0 takes a name without a prefix to be in no namespace, and no prefixes are bound on
    // this command line. Elements are therefore matched by local name and namespace URI.
    auto in = [](const std::string& name, const std::string& ns) {
        return "*[local-name()='" + name + "' and namespace-uri()='" + ns + "']";
    };
    const std::string root = "/" + in("NonRealTimeMeta", kNS);
    EXPECT_EQ(query("string(" + root + "/" + in("Duration", kNS) + "/@value)"), "250");
    const std::string ltc = root + "/" + in("LtcChangeTable", kNS) + "/" + in("LtcChange", kNS);
    // The parentheses make [1] count over the whole node set and not within a parent. In the
    // value, 0x40 in the frames byte is the drop-frame flag and the last byte is the hour, 01.
    EXPECT_EQ(query("string((" + ltc + ")[1]/@value)"), "40000001");  // 01:00:00;00, drop frame
    // With a duration of 250 frames counted from 0, the closing entry sits at 249.
    EXPECT_EQ(query("string((" + ltc + ")[2]/@frameCount)"), "249");
    // The eight are the collection, the correction, SOPNode, Slope, Offset, Power, SatNode and
    // Saturation.
    EXPECT_EQ(query("count(//*[namespace-uri()='" + kCDL + "'])"), "8");
    EXPECT_EQ(query("string(//" + in("Slope", kCDL) + ")"), "1.5000 0.75000 1.2500");
    EXPECT_EQ(query("string(" + root + "/" + in("Title", kNS) + "/" + in("Alias", kLib) +
                    "/@*[local-name()='lang' and namespace-uri()='http://www.w3.org/XML/1998/namespace'])"),
              "de");
    // An XML reader turns a raw line break in an attribute into a space, so this passes only if
    // the writer emits it as a character reference.
    EXPECT_EQ(query("string(//" + in("Meta", kNS) + "[3]/@content)"), "two\nlines");
}

TEST(NrtClassifierNames, ForwardToTheClassifiers) {
    EXPECT_EQ(mpeg4StudioProfileLevel(1280, 720, true, 2, 1, 10, {60000, 1001}, 450000000), 226);
    EXPECT_EQ(mpeg4StudioProfileLevel(1920, 1080, true, 2, 1, 10, {24, 1}, 720000000), 227);
    // Only the rate differs from the line above: 48 instead of 24 drops the result to 0, meaning
    // no match.
    EXPECT_EQ(mpeg4StudioProfileLevel(1920, 1080, true, 2, 1, 10, {48, 1}, 720000000), 0);
    // The bit rate is 30 times the frame size although the edit rate is 30000/1001, so the nominal
    // rate is what counts.
    EXPECT_EQ(avcIntraClass({30000, 1001}, 30 * 3702784, {1920, 540}, false), 100);
    EXPECT_EQ(avcIntraClass({25, 1}, 25 * 2170880, {1440, 1080}, true), 50);
    // Eight more per frame, 200 in all, is enough to lose the match; the bit rate has to fit
    // exactly.
    EXPECT_EQ(avcIntraClass({25, 1}, 25 * 2170880 + 8 * 25, {1440, 1080}, true), 0);
}

}  // namespace
