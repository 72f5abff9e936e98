// The capture-gamma label-name table and the non-real-time metadata record and XML event types.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "trelkit/nrt/document.h"
#include "trelkit/nrt/label_names.h"

namespace {

// Checks a two-way table between gamma labels and names, the attribute list, the starting state of
// a metadata record and the event handler interface. Label builds 16-byte keys from integer lists,
// and tests copy such a key and alter single bytes to see which of them count in a lookup. The
// record test replaces the UTC clock before constructing a record, since the constructor reads it,
// and removes the replacement straight afterwards. The handler test calls the interface by hand in
// document order and compares the strings recorded.
KLVKey Label(std::initializer_list<int> bytes) {
    KLVKey key;
    int i = 0;
    for (int b : bytes) key[i++] = static_cast<unsigned char>(b);
    return key;
}

// The tests below vary this label: byte 7 (0x01 here) is ignored when looking up by label, while
// byte 13 (0x02 here) tells one curve from another.
const KLVKey kBT709 = Label({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0, 0});

TEST(NrtLabelNames, BothViewsIgnoreByteSevenOnlyOnTheLabelSide) {
    const auto& byLabel = captureGammaNames.left;
    ASSERT_EQ(byLabel.count(kBT709), 1u);
    EXPECT_EQ(byLabel.at(kBT709), "ITU-R BT.709-5");
    KLVKey otherVersion = kBT709;
    // A label that differs in byte 7 alone must find the same row.
    otherVersion[7] = 0x0D;
    EXPECT_EQ(byLabel.at(otherVersion), "ITU-R BT.709-5");

    const KLVKey back = captureGammaNames.right.at("ITU-R BT.709-5");
    // identical() is used because a lookup by label would hide a difference in byte 7. The name
    // has to give back the label exactly as it is listed.
    EXPECT_TRUE(back.identical(kBT709));
    // Names are matched exactly; neither letter case nor a trailing space is forgiven.
    EXPECT_EQ(captureGammaNames.right.count("itu-r bt.709-5"), 0u);
    EXPECT_EQ(captureGammaNames.right.count("ITU-R BT.709-5 "), 0u);

    KLVKey unnamed = kBT709;
    unnamed[13] = 0x01;
    EXPECT_EQ(byLabel.count(unnamed), 0u);
}

TEST(NrtLabelNames, RowsAsListed) {
    struct Row {
        int family, number;
        const char* name;
    };
    // family and number become bytes 14 and 15 of the label, and the first 14 bytes are the same
    // for these rows.
    const Row rows[] = {{0x01, 0x06, "BBC Initial50"},     {0x01, 0x09, "Sandrel"},
                        {0x01, 0x7F, "reproduced unknown label"},
                        {0x03, 0x05, "Kodak 5248 film like"}, {0x03, 0x08, "Kodak 5296 film like"},
                        {0x04, 0x01, "User defined curve1"},  {0x04, 0x08, "User defined curve8"},
                        {0x05, 0x01, "Tarnic"},               {0x05, 0x03, "R709 180%"},
                        {0x05, 0x04, "R709 800%"},            {0x05, 0x06, "Cine-Log"},
                        {0x05, 0x07, "ASC-CDL"},              {0x05, 0x08, "Tarnic2"},
                        {0x05, 0x09, "ACESProxy"},            {0x06, 0x01, "Mardle Standard"},
                        {0x06, 0x02, "Mardle Still Camera Like"}};
    for (const Row& row : rows) {
        const KLVKey label = Label({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x04, 0x01, 0x01, 0x01,
                                    row.family, row.number});
        SCOPED_TRACE(row.name);
        // The count is asserted first so that a missing row ends the test with a clear message
        // instead of an exception from at().
        ASSERT_EQ(captureGammaNames.left.count(label), 1u);
        EXPECT_EQ(captureGammaNames.left.at(label), row.name);
        EXPECT_TRUE(captureGammaNames.right.at(row.name).identical(label));
    }
    const KLVKey sceneLinear =
        Label({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x04, 0x01, 0x01, 0x01, 0x01, 0x06, 0, 0});
    EXPECT_TRUE(captureGammaNames.right.at("SceneLinear").identical(sceneLinear));
    KLVKey smpte240 = kBT709;
    // This curve differs from BT.709 in byte 13 alone, 0x03 in place of 0x02.
    smpte240[13] = 0x03;
    EXPECT_TRUE(captureGammaNames.right.at("SMPTE240M").identical(smpte240));
    // The total covers rows not named in this test: one added to or dropped from the table fails
    // here.
    EXPECT_EQ(captureGammaNames.size(), 27u);
    // Numbers the table leaves without a row.
    for (int number : {0x01, 0x04, 0x05, 0x07}) {
        // These numbers share family 0x01 with rows that do exist, such as 0x06, so a lookup that
        // took the nearest number would be caught.
        const KLVKey label =
            Label({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x01, number});
        EXPECT_EQ(captureGammaNames.left.count(label), 0u) << number;
    }
}

TEST(NrtAttributes, InsertionOrderAndBothUniquenessRules) {
    XMLAttributes attributes;
    EXPECT_TRUE(attributes.insert("", "value", "value", "1"));
    EXPECT_TRUE(attributes.insert(kXMLNamespace, "lang", "xml:lang", "en"));
    EXPECT_TRUE(attributes.insert("", "frameCount", "frameCount", "0"));
    // An insert is refused if either key is taken, the pair of URI and local name or the qualified
    // name. Here the qualified name is new but the pair is not; the next line has it the other way
    // round.
    EXPECT_FALSE(attributes.insert("", "value", "other", "2"));       // same (uri, localName)
    EXPECT_FALSE(attributes.insert("urn:x", "other", "value", "3"));  // same qName
    EXPECT_TRUE(attributes.insert("urn:x", "value", "x:value", "4"));  // same localName, other uri
    std::vector<std::string> order;
    for (const XMLAttribute& a : attributes) order.push_back(a.qName + "=" + a.value);
    // Four of the six inserts remain, in the order they were made; a refused one neither replaces
    // a value nor takes a place.
    EXPECT_EQ(order, (std::vector<std::string>{"value=1", "xml:lang=en", "frameCount=0", "x:value=4"}));

    const XMLAttribute lang = attributes.find("xml:lang");
    EXPECT_EQ(lang.uri, kXMLNamespace);
    EXPECT_EQ(lang.localName, "lang");
    EXPECT_EQ(lang.value, "en");
    EXPECT_EQ(attributes.find("lang").qName, "");  // by qualified name only
    // A missing name gives an attribute with four empty strings, not an error, so callers can test
    // qName to tell absence from an empty value.
    const XMLAttribute absent = attributes.find("status");
    EXPECT_TRUE(absent.uri.empty() && absent.localName.empty() && absent.qName.empty() && absent.value.empty());
}

TEST(NrtRecord, StartsEmptyWithTheClockAndCopiesShareObjects) {
    // 1330837567 seconds is 2012-03-04 05:06:07 UTC. The extra 900 ms must be cut off and not
    // rounded up to second 8.
    util::SetUTCClockForTesting([] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1330837567)) +
               std::chrono::milliseconds(900);
    });
    NonRealTimeMetadata record;
    // An empty function removes the fixed clock. Doing it before the checks matters because a
    // failed ASSERT returns early and would leave the clock fixed for later tests.
    util::SetUTCClockForTesting({});
    EXPECT_EQ(record.lastUpdate, MXFTimestamp(2012, 3, 4, 5, 6, 7, 0));
    ASSERT_TRUE(record.masterMetadata);
    // Compares with a separately built default object, so the test does not depend on what the
    // default duration is.
    EXPECT_EQ(record.masterMetadata->getDuration(), TrelkitDefaultMetadata(0).getDuration());
    EXPECT_TRUE(record.timeZone.empty());
    EXPECT_FALSE(record.targetMaterialStatus || record.keyFrame || record.videoRecPort);
    EXPECT_FALSE(record.constantBytes);
    EXPECT_FALSE(record.cameraUnitMetadata || record.lensUnitMetadata);
    EXPECT_TRUE(record.audioRecPorts.empty() && record.userDefinedAcquisitionMetadata.empty() &&
                record.userDescriptiveMetadata.empty());
    EXPECT_TRUE(record.creatorName.empty() && record.titleUsAscii.empty() && record.titleAlias.empty() &&
                record.titleAliasLang.empty() && record.description.empty());

    NonRealTimeMetadata other;
    EXPECT_NE(other.masterMetadata, record.masterMetadata);  // each record its own
    record.cameraUnitMetadata = CameraUnitMetadata::create();
    record.audioRecPorts = {1, 2};
    // Copying is shallow for the objects held by pointer: a change made through the copy's
    // masterMetadata is visible in this record as well. The port list is a plain vector, so the
    // push_back on the copy leaves two entries here.
    NonRealTimeMetadata copy = record;
    EXPECT_EQ(copy.masterMetadata, record.masterMetadata);
    EXPECT_EQ(copy.cameraUnitMetadata, record.cameraUnitMetadata);
    copy.audioRecPorts.push_back(3);
    EXPECT_EQ(record.audioRecPorts.size(), 2u);
}

// The event interfaces are implementable and carry attributes by constant reference.
TEST(NrtEvents, HandlerReceivesTheEventsItIsGiven) {
    struct Recorder : XMLContentHandler {
        std::vector<std::string> events;
        void startDocument() override { events.push_back("start"); }
        void endDocument() override { events.push_back("end"); }
        void startPrefixMapping(const std::string& p, const std::string& u) override {
            events.push_back("map " + p + "=" + u);
        }
        void endPrefixMapping(const std::string& p) override { events.push_back("unmap " + p); }
        void startElement(const std::string&, const std::string& l, const std::string&,
                          const XMLAttributes& a) override {
            // For an element without lastUpdate, find returns an empty value, so the string ends
            // after the space.
            events.push_back("<" + l + " " + a.find("lastUpdate").value);
        }
        void endElement(const std::string&, const std::string& l, const std::string&) override {
            events.push_back("</" + l);
        }
        void characters(const std::string& t) override { events.push_back("text " + t); }
        void ignorableWhitespace(const std::string&) override {}
        void processingInstruction(const std::string&, const std::string&) override {}
        void skippedEntity(const std::string&) override {}
    };
    auto recorder = boost::make_shared<Recorder>();
    // The calls go through the interface pointer to exercise virtual dispatch, while recorder
    // keeps the concrete type so that its events can be read afterwards.
    boost::shared_ptr<XMLContentHandler> handler = recorder;
    XMLAttributes root;
    root.insert("", "lastUpdate", "lastUpdate", "2012-03-04T05:06:07Z");
    handler->startDocument();
    // An empty prefix declares the default namespace, recorded as "map =" plus the URI. It is
    // opened before the element that uses it and closed after that element ends.
    handler->startPrefixMapping("", kNonRealTimeMetaNamespace);
    handler->startElement(kNonRealTimeMetaNamespace, "NonRealTimeMeta", "NonRealTimeMeta", root);
    handler->endElement(kNonRealTimeMetaNamespace, "NonRealTimeMeta", "NonRealTimeMeta");
    handler->endPrefixMapping("");
    handler->endDocument();
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"start", "map =urn:schemas-Lissendra:nonRealTimeMeta:ver.2.00",
                                        "<NonRealTimeMeta 2012-03-04T05:06:07Z", "</NonRealTimeMeta", "unmap ",
                                        "end"}));
}

}  // namespace
