// The kit's metadata factory, parser and coder: models coded and parsed back to the same sets (also
// one whose MPEG and AVC fixed tags clash, and ffmpeg's header metadata), the primer with the index
// tags after the header's own, the XML metadata packet delivered once per packet with its exact
// bytes, and the default audio sampling rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <boost/make_shared.hpp>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "metadata_test_sets.h"
#include "mxf_file_support.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/metadata_coding.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/writer.h"
#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/data_descriptors.h"
#include "trelkit/metadata/descriptors.h"
#include "trelkit/metadata/format_model_factory.h"
#include "trelkit/metadata/mpeg_descriptors.h"
#include "trelkit/metadata/text_based.h"
#include "trelkit/mxf/reader.h"

namespace {

using namespace klv_test;
using metadata_test::SetRecorder;
// The roots of the set trees. The coder takes one such list, and the parser hands one back through
// model(); sub-descriptors hang below their root and are not listed on their own.
typedef std::vector<boost::shared_ptr<MetadataRoot>> Model;

// Writes every callback into one string, so a test can check the order across the different kinds
// of call with a single comparison, while the payloads are kept in arrival order beside it.
class ModelKeeper : public TrelkitMetadataHandler {
public:
    std::string events;
    std::vector<Model> models;
    std::vector<Bytes> xml;

    void startMetadata() override { events += "start;"; }
    void endMetadata() override { events += "end;"; }
    void model(const Model& objects) override {
        events += "model;";
        models.push_back(objects);
    }
    // Copies the given range. An empty packet still adds an empty entry, so the number of entries
    // matches the number of "xml;" events.
    void xmlMetadata(const unsigned char* data, uint64_t size) override {
        events += "xml;";
        xml.emplace_back(data, data + size);
    }
};

// One KLV stream for whatever the coder starts and ends inside it.
class OneStream : public DullKLVFilter {
public:
    using DullKLVFilter::DullKLVFilter;
    // These three calls stop here and do not reach the writer below. The stream that Coded opened
    // therefore stays open across the header and the XML packets, and Coded alone closes it.
    void setLocator(Locator*) override {}
    void startStream(bool) override {}
    void endStream(bool) override {}
};

// The model coded by the kit's coder, with XML packets after the sets.
Bytes Coded(const Model& model, const std::vector<std::string>& packets = {}) {
    TrelkitMetadataFactory factory;
    std::ostringstream out;
    GenericKLVWriter writer(out);
    // The stream is opened on the writer itself, since a start coming from the coder is swallowed
    // by the filter. The matching end below must also go to the writer directly.
    writer.startStream(true);
    OneStream one(&writer);
    TrelkitMetadataCoder coder(&one, &factory);
    coder.startMetadata();
    coder.model(model);
    // Packets go in after the model and before endMetadata, so in the output they follow the sets
    // in the order given.
    for (const std::string& packet : packets) {
        coder.xmlMetadata(reinterpret_cast<const unsigned char*>(packet.data()), packet.size());
    }
    coder.endMetadata();
    writer.endStream(false);
    const std::string bytes = out.str();
    return Bytes(bytes.begin(), bytes.end());
}

// Header metadata bytes through the kit's parser, without a report.
void Parse(const Bytes& bytes, ModelKeeper& keeper) {
    // The factory and the parser each report to a handler of their own, so both are recorded and
    // joined in the final check. The factory shares ownership of its recorder, while the parser
    // gets a plain pointer to a local declared before it, which therefore outlives it.
    TrelkitMetadataFactory factory;
    auto factoryErrors = boost::make_shared<ErrorRecorder>();
    factory.setErrorHandler(factoryErrors);
    ErrorRecorder errors;
    TrelkitMetadataParser parser(&keeper, &factory);
    parser.setErrorHandler(&errors);
    MemoryStream in(bytes, true);
    GenericKLVReader reader(&parser);
    reader.read(in);
    EXPECT_EQ(ReportText(errors.reports) + ReportText(factoryErrors->reports), "");
}

// Reads the same bytes one level lower, with no model built, to get at the coded sets and the
// primer entries themselves.
SetRecorder Sets(const Bytes& bytes) {
    SetRecorder sets;
    MXFMetadataParser parser(&sets);
    MemoryStream in(bytes, true);
    GenericKLVReader reader(&parser);
    reader.read(in);
    return sets;
}

// Coded, parsed and coded again: the same bytes and the same number of sets.
void ExpectRoundTrip(const Model& model) {
    // The first coding is the reference, not the bytes the model may have come from. A model read
    // from another writer's file can thus be used too: only what this coder writes has to be
    // stable.
    const Bytes coded = Coded(model);
    ModelKeeper keeper;
    Parse(coded, keeper);
    EXPECT_EQ(keeper.events, "start;model;end;");
    // The list is indexed next, so an empty one must stop here. The assertion leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(keeper.models.size(), 1u);
    EXPECT_EQ(keeper.models[0].size(), model.size());
    const Bytes again = Coded(keeper.models[0]);
    EXPECT_EQ(again, coded);
    EXPECT_EQ(Sets(again).sets.size(), Sets(coded).sets.size());
    // Two empty codings would also be equal, so this makes sure that the comparison above had real
    // sets in it.
    EXPECT_GT(Sets(coded).sets.size(), 1u);
}

// The position of each factory in the list is checked along with its presence, so reordering the
// list fails here even when every family is still known.
TEST(TrelkitMetadataFactory, FiveModelFactoriesInOrder) {
    const boost::shared_ptr<MXFMetadataFactory> made = createTrelkitDefaultMetadataFactory();
    const auto factory = boost::dynamic_pointer_cast<TrelkitMetadataFactory>(made);
    ASSERT_TRUE(factory);
    const auto& list = factory->getFactories();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(boost::dynamic_pointer_cast<MXFFormatMetadataModelFactory>(list[0]));
    EXPECT_TRUE(boost::dynamic_pointer_cast<MXFAES3MetadataModelFactory>(list[1]));
    EXPECT_TRUE(boost::dynamic_pointer_cast<MXFMPEGMetadataModelFactory>(list[2]));
    EXPECT_TRUE(boost::dynamic_pointer_cast<MXFVBIANCMetadataModelFactory>(list[3]));
    EXPECT_TRUE(boost::dynamic_pointer_cast<MXFTextBasedDMModelFactory>(list[4]));
    // A set of each family is known.
    ASSERT_TRUE(made->canCode(typeid(AVCVideoSubDescriptor)));
    // Goes from type to key and back to type, which shows that the coding and the parsing side
    // agree on the same set.
    const KLVKey avcKey = made->getSetKey(typeid(AVCVideoSubDescriptor));
    ASSERT_TRUE(made->canParse(avcKey));
    EXPECT_TRUE(made->getType(avcKey) == typeid(AVCVideoSubDescriptor));
    EXPECT_TRUE(made->canCode(typeid(AES3AudioDescriptor)));
    EXPECT_TRUE(made->canCode(typeid(ANCDataDescriptor)));
    EXPECT_TRUE(made->canCode(typeid(UTF8TextBasedSet)));
    // The counterpart to the checks above: a factory list that accepted every key would pass all
    // of them but not this one.
    EXPECT_FALSE(made->canParse(makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x7E})));
}

// The MPEG video descriptor and its AVC sub-descriptor claim the same fixed tags (0x8001 ...).
TEST(TrelkitMetadataCoder, ModelWithClashingFixedTagsComesBack) {
    auto video = MPEGVideoDescriptor::create();
    // The two descriptors get opposite flags and different GOP sizes (15 and 30), so a value read
    // into the wrong one of them shows up below.
    video->setConstantBFrames(true);
    video->setClosedGOP(false);
    video->setMaxGOP(15);
    video->setProfileAndLevel(0x82);
    auto avc = AVCVideoSubDescriptor::create();
    avc->setConstantBPicture(false);
    avc->setClosedGOP(true);
    avc->setMaxGOP(30);
    avc->setProfile(122);
    avc->setLevel(41);
    video->addGenericSubDescriptor(avc);
    auto sound = AES3AudioDescriptor::create();
    auto root = MultipleDescriptor::create();
    root->addSubDescriptor(video);
    root->addSubDescriptor(sound);
    ExpectRoundTrip({root});

    // Equal bytes alone would not reveal values that were swapped or dropped in the first coding,
    // so the fields are now read from the parsed objects. The at() calls throw if the model did
    // not come back, where plain indexing would be undefined.
    ModelKeeper keeper;
    Parse(Coded({root}), keeper);
    const auto back = boost::dynamic_pointer_cast<MultipleDescriptor>(keeper.models.at(0).at(0));
    ASSERT_TRUE(back);
    const auto videoBack = boost::dynamic_pointer_cast<MPEGVideoDescriptor>(back->getSubDescriptorAt(0));
    ASSERT_TRUE(videoBack);
    EXPECT_TRUE(videoBack->getConstantBFrames());
    EXPECT_EQ(videoBack->getMaxGOP(), 15);
    const auto avcBack = boost::dynamic_pointer_cast<AVCVideoSubDescriptor>(videoBack->getGenericSubDescriptorAt(0));
    ASSERT_TRUE(avcBack);
    EXPECT_FALSE(avcBack->getConstantBPicture());
    EXPECT_TRUE(avcBack->getClosedGOP());
    EXPECT_EQ(avcBack->getMaxGOP(), 30);
    EXPECT_EQ(avcBack->getLevel(), 41);
}

// ffmpeg's header metadata, read by the file layer's random reader into the kit's parser, codes
// and parses back.
TEST(TrelkitMetadataCoder, FfmpegHeaderMetadataComesBack) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Bytes file = FileBytes(SampleFile(kSamples[0]));
    MemoryStream in(file, true);
    MXFRandomReader reader;
    reader.open(in);
    ModelKeeper keeper;
    TrelkitMetadataFactory factory;
    TrelkitMetadataParser parser(&keeper, &factory);
    reader.setMetadataHandler(&parser);
    reader.readMetadata(-1);
    EXPECT_EQ(keeper.events, "start;model;end;");
    ASSERT_EQ(keeper.models.size(), 1u);
    // The model parsed from the file now serves as the source, so the round trip starts from
    // objects this test did not build.
    ExpectRoundTrip(keeper.models[0]);
}

// The primer: the header's own entries in their order, then the index segment tags it lacks.
TEST(TrelkitMetadataCoder, PrimerEndsWithTheIndexTags) {
    auto root = MultipleDescriptor::create();
    root->addSubDescriptor(CDCIPictureDescriptor::create());
    TrelkitMetadataFactory factory;
    // The plain coder adds no index tags, so its primer gives the header's own entries, the first
    // part of the expected list.
    std::ostringstream plainOut;
    GenericKLVWriter plainWriter(plainOut);
    MXFMetadataCoder plain(&plainWriter);
    MXFMetadataModelCoder plainModel(&plain, &factory);
    plainModel.startMetadata();
    plainModel.model({root});
    plainModel.endMetadata();
    const std::string plainBytes = plainOut.str();
    MXFMetadataPrimer expected = Sets(Bytes(plainBytes.begin(), plainBytes.end())).primerEntries;
    ASSERT_FALSE(expected.empty());
    // Fixed before the loop so that the search covers the header's entries only, not those
    // appended on the way. The iterators are taken afresh on each pass because appending may move
    // the vector's storage.
    const size_t own = expected.size();
    for (const MXFPrimerEntry& entry : trelkit::INDEX_LOCAL_TAGS) {
        const bool given = std::any_of(expected.begin(), expected.begin() + own,
                                       [&](const auto& e) { return e.first == entry.localTag; });
        // Entries are matched by tag alone. Where the header already has the tag, its key stays
        // and the table's is not added.
        if (!given) expected.emplace_back(entry.localTag, entry.key);
    }
    EXPECT_EQ(expected.size(), own + 9);  // the instance UID's tag is the header's own
    const MXFMetadataPrimer primer = Sets(Coded({root})).primerEntries;
    ASSERT_EQ(primer.size(), expected.size());
    for (size_t i = 0; i < primer.size(); ++i) {
        EXPECT_EQ(primer[i].first, expected[i].first) << i;
        EXPECT_TRUE(primer[i].second.identical(expected[i].second)) << i;
    }

    // A header that declares 0x3F0A itself keeps its entry; the nine others follow in table order.
    const KLVKey ownKey = Key({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x7F});
    std::ostringstream out;
    GenericKLVWriter writer(out);
    MXFMetadataPlusIndexPrimerCoder coder(&writer);
    coder.startMetadata();
    // The primer is given directly, without a model, so the header's entries are exactly these
    // two. The instance UID's tag 0x3C0A is not among them and is now appended, while 0x3F0A is
    // not: 2 + 9 = 11 entries.
    coder.primer(MXFMetadataPrimer{{0x3F0A, ownKey}, {0x3B02, mxfkeys::preface::lastModifiedDate.key}});
    coder.endMetadata();
    const std::string bytes = out.str();
    const MXFMetadataPrimer extended = Sets(Bytes(bytes.begin(), bytes.end())).primerEntries;
    ASSERT_EQ(extended.size(), 11u);
    EXPECT_TRUE(extended[0].second.identical(ownKey));
    EXPECT_EQ(extended[1].first, 0x3B02);
    std::vector<uint16_t> rest;
    for (size_t i = 2; i < extended.size(); ++i) rest.push_back(extended[i].first);
    EXPECT_EQ(rest, (std::vector<uint16_t>{0x3C0A, 0x3F05, 0x3F06, 0x3F07, 0x3F08, 0x3F09, 0x3F0B, 0x3F0C, 0x3F0D}));
}

// Builds one packet independently of the metadata coder, to serve as parser input and as the
// expected bytes. The form is the first byte of the length field: 0x83 announces three more bytes,
// so a value of 39 bytes is written with the length 83 00 00 27.
Bytes Packet(const KLVKey& key, const std::string& value, uint8_t form) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    writer.startStream(true);
    writer.changeBERLengthForm(form);
    klvutil::codeIndividualItem(writer, key, reinterpret_cast<const unsigned char*>(value.data()), value.size());
    writer.endStream(false);
    const std::string bytes = out.str();
    return Bytes(bytes.begin(), bytes.end());
}

// Covers both directions: packets appended by hand to a coded header and then parsed, and packets
// written by the coder and compared byte for byte.
TEST(TrelkitMetadataParser, XMLPacketsOncePerPacketWithTheirBytes) {
    auto root = MultipleDescriptor::create();
    root->addSubDescriptor(CDCIPictureDescriptor::create());
    const Bytes header = Coded({root});
    KLVKey version7 = trelkit::KEY_NRT_XML_METADATA;
    // Only the version byte of the label differs. The packet is still expected to arrive as XML,
    // so the parser must not compare that byte.
    version7[7] = 0x0D;
    const std::string xml = "<?xml version=\"1.0\"?><NonRealTimeMeta/>";
    struct Case {
        const char* name;
        std::vector<std::pair<KLVKey, std::string>> packets;
    } cases[] = {
        {"one", {{trelkit::KEY_NRT_XML_METADATA, xml}}},
        {"byte 7", {{version7, xml}}},
        {"empty", {{trelkit::KEY_NRT_XML_METADATA, ""}}},
        {"two", {{trelkit::KEY_NRT_XML_METADATA, xml}, {trelkit::KEY_NRT_XML_METADATA, "<b/>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same complete header and appends its packets behind the sets.
        // For "two" the expected events become "start;xml;xml;model;end;".
        Bytes bytes = header;
        // The model is handed over when the pass ends, after the packets.
        std::string events = "start;";
        for (const auto& packet : c.packets) {
            const Bytes coded = Packet(packet.first, packet.second, 0x83);
            bytes.insert(bytes.end(), coded.begin(), coded.end());
            events += "xml;";
        }
        events += "model;end;";
        ModelKeeper keeper;
        Parse(bytes, keeper);
        EXPECT_EQ(keeper.events, events);
        ASSERT_EQ(keeper.xml.size(), c.packets.size());
        for (size_t i = 0; i < c.packets.size(); ++i) {
            EXPECT_EQ(std::string(keeper.xml[i].begin(), keeper.xml[i].end()), c.packets[i].second);
        }
    }

    // The coder writes each packet where it is called, with a four-byte length.
    const Bytes coded = Coded({root}, {xml, ""});
    Bytes tail = Packet(trelkit::KEY_NRT_XML_METADATA, xml, 0x83);
    const Bytes empty = Packet(trelkit::KEY_NRT_XML_METADATA, "", 0x83);
    tail.insert(tail.end(), empty.begin(), empty.end());
    // Each packet has a 16-byte key and a 4-byte length. With 39 bytes of XML the first takes 59
    // bytes and the empty one 20, together 79.
    ASSERT_EQ(tail.size(), 2 * 20 + xml.size());
    EXPECT_EQ(tail[16], 0x83);
    // Keeps the iterator arithmetic below inside the vector, and also shows that something
    // precedes the packets.
    ASSERT_GT(coded.size(), tail.size());
    EXPECT_EQ(Bytes(coded.end() - tail.size(), coded.end()), tail);
    ModelKeeper keeper;
    Parse(coded, keeper);
    EXPECT_EQ(keeper.events, "start;xml;xml;model;end;");
}

// A length the bytes cannot hold fails as a short read, with no room made for it.
TEST(TrelkitMetadataParser, AbsurdXMLLengthFailsWithoutAllocating) {
    Bytes bytes(trelkit::KEY_NRT_XML_METADATA.bytes, trelkit::KEY_NRT_XML_METADATA.bytes + 16);
    // 0x88 announces eight length bytes, which here give 2^56 - 16, while only the four bytes of
    // "<a/>" follow.
    const Bytes length = {0x88, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0};
    bytes.insert(bytes.end(), length.begin(), length.end());
    bytes.insert(bytes.end(), {'<', 'a', '/', '>'});
    ModelKeeper keeper;
    TrelkitMetadataFactory factory;
    TrelkitMetadataParser parser(&keeper, &factory);
    MemoryStream in(bytes, false);  // a pipe: the length cannot be held against the stream's end
    GenericKLVReader reader(&parser);
    bool badAlloc = false, failed = false;
    try {
        reader.read(in);
    } catch (const std::bad_alloc&) {
        badAlloc = true;
    } catch (const std::exception&) {
        failed = true;
    }
    EXPECT_FALSE(badAlloc);
    EXPECT_TRUE(failed);
    // The four bytes that were there must not be delivered as a shortened packet.
    EXPECT_TRUE(keeper.xml.empty());
}

// A rate with both parts nonzero comes back unchanged, even for format -1. If either part is zero
// the format decides: {0, 1} with format 3 gives 8000/1, and {48000, 0} with format 5 gives
// 48000/1.
TEST(TrelkitMetadata, DefaultAudioSamplingRate) {
    struct Case {
        int format;
        MXFRational rate;
        int32_t numerator, denominator;
    } cases[] = {
        {3, {0, 1}, 8000, 1},     {0, {0, 0}, 48000, 1}, {5, {48000, 0}, 48000, 1},
        {1, {0, 0}, 48000, 1},    {2, {44100, 1}, 44100, 1}, {6, {44100, 1}, 44100, 1},
        {-1, {32000, 1}, 32000, 1}, {3, {48000, 1}, 48000, 1},
    };
    for (const Case& c : cases) {
        const MXFRational answer = defaultAudioSamplingRate(c.format, c.rate);
        EXPECT_EQ(answer.numerator, c.numerator) << c.format;
        EXPECT_EQ(answer.denominator, c.denominator) << c.format;
    }
    // Formats 6 and -1 passed above because their rate was usable. The format is checked only when
    // a default has to be chosen from it.
    EXPECT_EQ(Failure([] { defaultAudioSamplingRate(6, MXFRational{0, 1}); }),
              "assertion failure: valid essence format");
    EXPECT_EQ(Failure([] { defaultAudioSamplingRate(-1, MXFRational{0, 0}); }),
              "assertion failure: valid essence format");
}

}  // namespace
