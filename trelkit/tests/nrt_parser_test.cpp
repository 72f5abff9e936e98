// The non-real-time metadata parser: what each element is read into, groups and items, character
// runs, failures, reuse after a failed document, deep nesting, and the expat front end's refusals.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>

#include "nrt_records.h"
#include "nrt_test_support.h"
#include "trelkit/nrt/value_syntax.h"

namespace {

using nrt_test::Assertion;
using nrt_test::Failure;
using nrt_test::ParsedXml;

// The character-run test passes this same namespace straight to the parser's events, so it has to
// match what Doc declares.
const std::string kNS = "urn:schemas-Lissendra:nonRealTimeMeta:ver.2.00";

// Wraps a body in a root with the default and lib namespaces and a lastUpdate in zone Z. Tests
// that need another root, another date or no namespace write the whole document themselves. The
// body starts on the second line, which matters for messages that name a line.
std::string Doc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NonRealTimeMeta xmlns=\"" + kNS +
           "\" xmlns:lib=\"urn:schemas-Lissendra:lib:ver.2.00\" lastUpdate=\"2012-03-04T05:06:07Z\">" + body +
           "</NonRealTimeMeta>";
}

// Capture and format rate are both 25p, from which the reuse test expects an edit rate of 25.
const std::string kVideo25p =
    "<VideoFormat><VideoFrame videoCodec=\"PD-SubStream\" captureFps=\"25p\" formatFps=\"25p\"/></VideoFormat>";

// Unknown content is skipped without failing, and a known element counts only in its proper place.
// Even a foreign root yields one record, filled with defaults.
TEST(NrtParser, OtherRootsAndUnknownElementsFillNothing) {
    // A record that takes no date from its root carries the current time, so the clock is pinned:
    // 1700000000 seconds after the epoch is 2023-11-14 22:13:20 UTC.
    util::SetUTCClockForTesting([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); });
    std::vector<NonRealTimeMetadata> records =
        ParsedXml("<Other lastUpdate=\"2012-03-04T05:06:07Z\"><Duration value=\"5\"/></Other>");
    // The clock is released before the first ASSERT, which leaves the test when it fails and would
    // skip a later reset.
    util::SetUTCClockForTesting({});
    ASSERT_EQ(records.size(), 1u);
    // The 2012 date on the foreign root is ignored and the pinned time is found instead.
    EXPECT_TRUE(records[0].lastUpdate == MXFTimestamp(2023, 11, 14, 22, 13, 20, 0));
    // A duration of -1 means that none was read; the Duration under the foreign root did not
    // count.
    EXPECT_EQ(records[0].masterMetadata->duration, -1);

    // The Duration inside the unknown Foo is skipped and its sibling is read, so 9 is found and
    // not 7. The item in the unknown group has a known name and a value that is no number, yet
    // raises nothing because the whole group is passed over.
    records = ParsedXml(Doc("<Foo><Duration value=\"7\"/></Foo><Duration value=\"9\"/>"
                            "<AcquisitionRecord><Group name=\"Elsewhere\"><Item name=\"ISOSensitivity\" value=\"x\"/>"
                            "</Group><Group name=\"CameraUnitMetadataSet\"><Item name=\"Unheard\" value=\"x\"/>"
                            "</Group></AcquisitionRecord>"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].masterMetadata->duration, 9);
    EXPECT_EQ(records[0].timeZone, "Z");
    // A known group makes its set even if it holds no item the parser knows.
    ASSERT_TRUE(records[0].cameraUnitMetadata);
    EXPECT_FALSE(records[0].cameraUnitMetadata->hasISOSensitivity());
}

// The zone of the root's lastUpdate survives only when every date of the document has it too.
TEST(NrtParser, ZoneKeptOnlyWhenTheDatesAgree) {
    // The three zone suffixes are appended to the same local date, so only the zones differ
    // between the rows.
    struct Case {
        const char* root;
        const char* creation;
        const char* update;  // empty: no LastUpdate element
        const char* zone;
    };
    // A missing LastUpdate does not count as disagreement, as the second row shows. In the fourth,
    // root and creation agree on Z, but the update's +01:00 alone clears the zone.
    const Case cases[] = {
        {"+09:00", "+09:00", "+09:00", "+09:00"},
        {"+09:00", "+09:00", "", "+09:00"},
        {"+09:00", "Z", "", ""},
        {"Z", "Z", "+01:00", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        // These roots have no namespace and are still read as the metadata root.
        const std::string date = "2012-03-04T05:06:07";
        std::string xml = "<NonRealTimeMeta lastUpdate=\"" + date + c.root + "\"><CreationDate value=\"" + date +
                          c.creation + "\"/>";
        // An empty update leaves the element out, whereas an empty creation zone still writes the
        // element, with a date that has no zone.
        if (*c.update) xml += "<LastUpdate value=\"" + date + c.update + "\"/>";
        const auto records = ParsedXml(xml + "</NonRealTimeMeta>");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].timeZone, c.zone) << xml;
    }
}

// Ports, sampling rates and channel status are parallel lists with one entry for each AudioRecPort
// in document order, while the bit depth is one value shared by all of them.
TEST(NrtParser, AudioChannels) {
    // The two codec names differ but both end in 24, so they agree on the depth and the document
    // is accepted.
    const auto records = ParsedXml(Doc(
        "<AudioFormat numOfChannel=\"2\"><AudioRecPort port=\"AES-EBU\" audioCodec=\"NonLPCM24\" samplingRate=\"48000\"/>"
        "<AudioRecPort port=\"MXF\" audioCodec=\"LPCM24\"/></AudioFormat>"));
    ASSERT_EQ(records.size(), 1u);
    const TrelkitDefaultMetadata& m = *records[0].masterMetadata;
    EXPECT_EQ(m.channelCount, 2u);
    EXPECT_EQ(m.quantizationBits, 24u);
    // Port names are kept as their codes: AES-EBU is 1 and MXF is 4 in the audio port list.
    EXPECT_EQ(records[0].audioRecPorts, (std::vector<int32_t>{1, 4}));
    ASSERT_EQ(m.audioSamplingRates.size(), 2u);
    EXPECT_EQ(m.audioSamplingRates[0].numerator, 48000);
    EXPECT_EQ(m.audioSamplingRates[1].numerator, 0);  // absent: 0/1
    EXPECT_EQ(m.audioSamplingRates[1].denominator, 1);
    ASSERT_EQ(m.fixedChannelStatusData.size(), 2u);
    AES3ChannelStatusData nonAudio;
    // A NonLPCM codec is remembered in the first status byte, where bit 0x02 marks non-audio;
    // formatAudioCodec reads that bit to write the name back. An LPCM channel keeps the default
    // bytes.
    nonAudio.bytes[0] = 3;
    EXPECT_TRUE(m.fixedChannelStatusData[0] == nonAudio);
    EXPECT_TRUE(m.fixedChannelStatusData[1] == AES3ChannelStatusData());
}

// Camera-unit groups are merged into one set, while each other known group is appended as a set of
// its own. Colour correction goes into the camera-unit set, which is made on demand.
TEST(NrtParser, GroupsAndColourCorrection) {
    auto records = ParsedXml(Doc(
        "<VideoFormat><VideoFrame videoCodec=\"PD-SubStream\" captureFps=\"variable\" formatFps=\"25p\"/></VideoFormat>"
        "<AcquisitionRecord>"
        "<Group name=\"CameraUnitMetadataSet\"><Item name=\"ISOSensitivity\" value=\"800\"/></Group>"
        "<Group name=\"CameraUnitMetadataSet\"><Item name=\"ImageSensorReadoutMode\" value=\"7\"/>"
        "<Item name=\"CaptureGammaEquation\" value=\"060E2B34040101010401010101020000\"/></Group>"
        "<Group name=\"OrvaneVantorCameraMetadataSet\"><Item name=\"RotaryShutterMode\" value=\"OFF\"/></Group>"
        "<Group name=\"OrvaneVantorCameraMetadataSet\"/>"
        "<Group name=\"CookeProtocolLensMetadataSet\"><Item name=\"LensAttributes\" value=\"a&amp;b\"/></Group>"
        "</AcquisitionRecord>"
        "<ExtendedContents><cdl:ColorCorrectionCollection xmlns:cdl=\"urn:ASC:CDL:v1.01\"><cdl:ColorCorrection>"
        "<cdl:SOPNode><cdl:Offset>0.5 -0.25 0</cdl:Offset></cdl:SOPNode>"
        "<cdl:SatNode><cdl:Saturation>0.75</cdl:Saturation></cdl:SatNode>"
        "</cdl:ColorCorrection></cdl:ColorCorrectionCollection></ExtendedContents>"));
    ASSERT_EQ(records.size(), 1u);
    const NonRealTimeMetadata& r = records[0];
    // Both camera groups fill one set; "variable" gives it no capture rate.
    ASSERT_TRUE(r.cameraUnitMetadata);
    // The value from the first group survives the second one, so a repeated camera group adds to
    // the set and does not replace it.
    EXPECT_EQ(r.cameraUnitMetadata->getISOSensitivity(), 800);
    EXPECT_EQ(r.cameraUnitMetadata->getImageSensorReadoutMode(), 7);
    EXPECT_EQ(formatLabelHex(r.cameraUnitMetadata->getCaptureGammaEquation()), "060E2B34040101010401010101020000");
    EXPECT_FALSE(r.cameraUnitMetadata->hasCaptureFrameRate());
    // Each raw-camera group a set of its own.
    ASSERT_EQ(r.userDefinedAcquisitionMetadata.size(), 3u);
    // OFF is stored as one zero byte, the form that writeDarkBooleanItem turns back into OFF.
    EXPECT_EQ(r.userDefinedAcquisitionMetadata[0]->getDarkProperty(acquisitionItemKey(0xE104)),
              std::vector<unsigned char>{0});
    // An empty group still gives a set, with no properties in it, so the sets keep the order and
    // number of their groups.
    EXPECT_TRUE(r.userDefinedAcquisitionMetadata[1]->getDarkPropertyKeys().empty());
    // The XML reader has already resolved the entity, so the stored text is the three bytes a&b.
    EXPECT_EQ(r.userDefinedAcquisitionMetadata[2]->getDarkProperty(acquisitionItemKey(0x8007)),
              (std::vector<unsigned char>{'a', '&', 'b'}));
    // The identifier tells the lens set from the camera sets that share this list.
    EXPECT_TRUE(r.userDefinedAcquisitionMetadata[2]->getUDAMSetIdentifier() ==
                nrt_test::UserDefinedIdentifier(0x4F, 0x00, 0x01));
    // A missing slope and power stay at zero, not at the neutral one.
    const std::vector<Binary16> cdl = r.cameraUnitMetadata->getASCCDL();
    // Three slopes, three offsets, three powers and one saturation make ten values in a single
    // list.
    ASSERT_EQ(cdl.size(), 10u);
    // The four texts are joined so that one comparison covers all ten values. Zero is written with
    // four decimals and the fractions below one with five.
    EXPECT_EQ(formatSlope(cdl) + "|" + formatOffset(cdl) + "|" + formatPower(cdl) + "|" + formatSaturation(cdl),
              "0.0000 0.0000 0.0000|0.50000 -0.25000 0.0000|0.0000 0.0000 0.0000|0.75000");

    // A collection with no camera group before it makes the camera set.
    records = ParsedXml(Doc("<ExtendedContents><cdl:ColorCorrectionCollection xmlns:cdl=\"urn:ASC:CDL:v1.01\">"
                            "<cdl:ColorCorrection><cdl:SOPNode><cdl:Slope>2 2 2</cdl:Slope></cdl:SOPNode>"
                            "</cdl:ColorCorrection></cdl:ColorCorrectionCollection></ExtendedContents>"));
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].cameraUnitMetadata);
    // Here only the slope was given, and it reaches a camera set that no group had created.
    EXPECT_EQ(formatSlope(records[0].cameraUnitMetadata->getASCCDL()), "2.0000 2.0000 2.0000");
}

// Runs of character content are joined; a run of only white space is dropped.
TEST(NrtParser, CharacterRuns) {
    // The events are sent by hand, because an XML reader decides for itself where to cut character
    // content, and this test depends on the cuts.
    auto collector = boost::make_shared<nrt_test::Collector>();
    auto parser = createNonRealTimeMetadataParser(collector);
    XMLAttributes root;
    root.insert("", "lastUpdate", "lastUpdate", "2012-03-04T05:06:07Z");
    parser->startDocument();
    parser->startElement(kNS, "NonRealTimeMeta", "NonRealTimeMeta", root);
    parser->startElement(kNS, "Description", "Description", XMLAttributes());
    // The white-space run in the middle vanishes, but the spaces inside the last run are kept:
    // "one" and " two " give "one two ". Trimming each run would lose the gap between the words.
    for (const char* run : {"one", " \t\r\n", " two "}) parser->characters(run);
    parser->endElement(kNS, "Description", "Description");
    parser->startElement(kNS, "Title", "Title", XMLAttributes());
    // The alias lives in the lib namespace, unlike the Title around it. Its only run is white
    // space, so the alias stays empty.
    parser->startElement("urn:schemas-Lissendra:lib:ver.2.00", "Alias", "lib:Alias", XMLAttributes());
    parser->characters("  ");
    parser->endElement("urn:schemas-Lissendra:lib:ver.2.00", "Alias", "lib:Alias");
    parser->endElement(kNS, "Title", "Title");
    parser->endElement(kNS, "NonRealTimeMeta", "NonRealTimeMeta");
    parser->endDocument();
    ASSERT_EQ(collector->records.size(), 1u);
    EXPECT_EQ(collector->records[0].description, "one two ");
    EXPECT_EQ(collector->records[0].titleAlias, "");
}

// A record is handed over only when its document has been read to the end. Wherever the failure
// comes, the collector must stay empty.
TEST(NrtParser, FailingDocumentsHandNothingOver) {
    struct Case {
        const char* what;
        std::string xml;
        std::string failure;
    };
    // A well-formed change, so that the table holding it can fail only because of its tcFps.
    const std::string ltc = "<LtcChange frameCount=\"0\" value=\"00000000\"/>";
    // Each document holds one fault, and the message shows which check caught it. The status row,
    // for instance, carries a full 64-digit umidRef so that the status is what fails. Entities are
    // refused at their declaration, before any expansion, which is why the message names a, the
    // first one declared.
    const Case cases[] = {
        {"second codec differs",
         Doc("<AudioFormat numOfChannel=\"2\"><AudioRecPort port=\"MXF\" audioCodec=\"LPCM16\"/>"
             "<AudioRecPort port=\"MXF\" audioCodec=\"LPCM24\"/></AudioFormat>"),
         Assertion("consistent audioCodec")},
        {"AVC name ending in its @",
         Doc("<VideoFormat><VideoFrame videoCodec=\"AVC_H@\" formatFps=\"25p\"/></VideoFormat>"),
         Assertion("valid AVCProfileAndLevel")},
        {"AVC level beyond a byte",
         Doc("<VideoFormat><VideoFrame videoCodec=\"AVC_1920_1080_HP@L100\" formatFps=\"25p\"/></VideoFormat>"),
         Assertion("valid AVCProfileAndLevel")},
        {"status none", Doc("<TargetMaterial umidRef=\"" + std::string(64, '0') + "\" status=\"none\"/>"),
         Assertion("valid TargetMaterialStatus")},
        {"missing umidRef", Doc("<TargetMaterial/>"), Assertion("valid basic UMID")},
        // Kept to eight bits, 281 would count as 25.
        {"timecode base 281", Doc("<LtcChangeTable tcFps=\"281\">" + ltc + "</LtcChangeTable>"),
         Assertion("valid rounded timecode base")},
        {"two offsets",
         Doc("<ExtendedContents><ColorCorrectionCollection><ColorCorrection><SOPNode><Offset>1 2</Offset>"
             "</SOPNode></ColorCorrection></ColorCorrectionCollection></ExtendedContents>"),
         Assertion("valid ASCCDLOffset")},
        {"bad date", "<NonRealTimeMeta lastUpdate=\"2012-13-01T00:00:00Z\"/>", Assertion("valid dateTimeType")},
        {"mismatched tags", "<Other><a></b></Other>", "malformed XML: mismatched tag at line 1"},
        {"billion laughs",
         "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><NonRealTimeMeta>&c;</NonRealTimeMeta>",
         "entity declaration \"a\" refused at line 1"},
        {"external entity",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><NonRealTimeMeta>&x;</NonRealTimeMeta>",
         "entity declaration \"x\" refused at line 1"},
    };
    for (const Case& c : cases) {
        // Every case gets its own parser and collector, so no failure can lean on what an earlier
        // case left behind.
        auto collector = boost::make_shared<nrt_test::Collector>();
        auto parser = createNonRealTimeMetadataParser(collector);
        EXPECT_EQ(Failure([&] { vesk_test::ReadXmlEvents(c.xml, *parser); }), c.failure) << c.what;
        EXPECT_TRUE(collector->records.empty()) << c.what;
    }
    // An external document type is never fetched.
    EXPECT_EQ(ParsedXml("<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/none.dtd\"><Other/>").size(), 1u);
}

// The events are sent by hand, because the XML reader refuses mismatched tags itself and such an
// end event would never reach the parser.
TEST(NrtParser, EndEventsMustCloseTheOpenElement) {
    auto parser = createNonRealTimeMetadataParser(boost::make_shared<nrt_test::Collector>());
    parser->startDocument();
    // No element is open yet, so even the proper root name cannot be closed.
    EXPECT_EQ(Failure([&] { parser->endElement("", "NonRealTimeMeta", "NonRealTimeMeta"); }),
              Assertion("valid endElement"));
    // The refused end event leaves the parser able to take a start. The next end then fails
    // because its name differs from the open Other.
    parser->startElement("", "Other", "Other", XMLAttributes());
    EXPECT_EQ(Failure([&] { parser->endElement("", "Another", "Another"); }), Assertion("valid endElement"));
}

// A document cut short leaves nothing behind: the next one is read from its own root.
TEST(NrtParser, ReusedAfterAFailedDocument) {
    // One parser and one collector serve both documents, so anything kept from the first would
    // show in the record of the second.
    auto collector = boost::make_shared<nrt_test::Collector>();
    auto parser = createNonRealTimeMetadataParser(collector);
    // The failure comes with the root and several nested elements still open, after a Duration has
    // been read and inside a colour collection, which can make a camera set. All of that state has
    // to be dropped.
    const std::string failing =
        Doc("<Duration value=\"5\"/><ExtendedContents><ColorCorrectionCollection><ColorCorrection><SOPNode>"
            "<Slope>x</Slope></SOPNode></ColorCorrection></ColorCorrectionCollection></ExtendedContents>");
    EXPECT_EQ(Failure([&] { vesk_test::ReadXmlEvents(failing, *parser); }), Assertion("valid ASCCDLSlope"));
    vesk_test::ReadXmlEvents(Doc("<Description>kept</Description>" + kVideo25p), *parser);
    // A single record shows that the failed document handed over nothing, neither when it failed
    // nor later.
    ASSERT_EQ(collector->records.size(), 1u);
    EXPECT_EQ(collector->records[0].description, "kept");
    // The 5 read before the failure is gone, and so is any camera set, as the last check shows.
    EXPECT_EQ(collector->records[0].masterMetadata->duration, -1);
    EXPECT_EQ(collector->records[0].masterMetadata->editRate.numerator, 25);
    EXPECT_FALSE(collector->records[0].cameraUnitMetadata);
}

// Each event costs the same at any depth: a hundred thousand unknown levels read in one pass.
TEST(NrtParser, DeepNesting) {
    // If each event walked the open elements, this document would need on the order of 100000 *
    // 100000 steps, and a parser that recursed for each level could run out of stack.
    const int depth = 100000;
    std::string body;
    for (int i = 0; i < depth; ++i) body += "<Deep>";
    // A Description below the unknown levels must be ignored, while the one directly under the
    // root is read. For that, the parser has to find its way back through all the closing tags.
    body += "<Description>deep</Description>";
    for (int i = 0; i < depth; ++i) body += "</Deep>";
    const auto records = ParsedXml(Doc(body + "<Description>top</Description>"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].description, "top");
}

}  // namespace
