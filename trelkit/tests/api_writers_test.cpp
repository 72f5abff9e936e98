// The API's writer and verifying writer without the driver: the fill item key version each kind of
// first header partition pack decides (and the packs that decide nothing), a small file written
// through the writer's handlers and read back by the sequential reader, and the verifying writer
// passing that file, naming the first altered key, and failing on a cut file.
#include <gtest/gtest.h>

#include <sstream>

#include <boost/make_shared.hpp>

#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/readers.h"
#include "trelkit/api/writers.h"
#include "trelkit/klv/ber.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/sdti_cp.h"
#include "trelkit/mxf/structure_coding.h"

namespace {

using namespace klv_test;

// Stands behind the filter and counts the partition starts that reach it, which shows whether the
// filter passed a pack on or stopped it.
class CountingStructure : public DullMXFStructureHandler {
public:
    int partitions = 0;
    void startPartition(const KLVKey&, const MXFPartitionValue&, uint64_t) override { ++partitions; }
};

// Sets what the cases vary, the minor version, the containers and the body SID, and gives the rest
// fixed or default values. A body SID of 0 describes a partition without essence.
MXFPartitionValue Pack(uint16_t minor, std::vector<KLVKey> containers, uint32_t bodySID) {
    MXFPartitionValue value;
    value.majorVersion = 1;
    value.minorVersion = minor;
    value.KAGSize = 512;
    value.BodySID = bodySID;
    value.EssenceContainers = std::move(containers);
    return value;
}

TEST(TrelkitWriterFillKeys, TheFirstHeaderPackThatSettlesTheWordDecidesIt) {
    using namespace trelkit;
    const KLVKey header = mxfkeys::HEADER_CLOSED_COMPLETE, body = mxfkeys::BODY_CLOSED_COMPLETE,
                 footer = mxfkeys::FOOTER_CLOSED_COMPLETE;
    struct Step {
        KLVKey key;
        MXFPartitionValue value;
    };
    struct Case {
        const char* name;
        bool mpegRule;  // false: the rewriter's form
        std::vector<Step> steps;
        long word;
    };
    // A word of 2 selects version 2 fill keys, and 0 means that nothing chose them. A header with
    // minor version 3 gives 2 whatever it contains. A 1.2 header gives 2 only under the MPEG-2
    // rule, with the frame-wrapped label and a body SID other than 0. In "then a later header" the
    // first pack has body SID 0 and leaves the question open, so the second, with body SID 3,
    // settles it.
    const Case cases[] = {
        {"1.2 D-10", true, {{header, Pack(2, {EC_D10_625X50I_50M_DEFINED_TEMPLATE}, 1)}}, 0},
        {"1.3 D-10", true, {{header, Pack(3, {EC_D10_625X50I_50M_DEFINED_TEMPLATE}, 1)}}, 2},
        {"1.2 MPEG-2 frame-wrapped", true, {{header, Pack(2, {EC_MPEG_ES_VIDEO_FRAME}, 1)}}, 2},
        {"1.2 MPEG-2 without body", true, {{header, Pack(2, {EC_MPEG_ES_VIDEO_FRAME}, 0)}}, 0},
        {"then a later header", true,
         {{header, Pack(2, {EC_MPEG_ES_VIDEO_FRAME}, 0)}, {header, Pack(2, {EC_MPEG_ES_VIDEO_FRAME}, 3)}}, 2},
        {"body and footer decide nothing", true, {{body, Pack(3, {}, 1)}, {footer, Pack(3, {}, 0)}}, 0},
        {"a 1.3 body, then a 1.2 header", true, {{body, Pack(3, {}, 1)}, {header, Pack(2, {}, 1)}}, 0},
        {"rewriter: 1.3", false, {{body, Pack(2, {}, 1)}, {header, Pack(3, {}, 1)}}, 2},
        {"rewriter: no MPEG-2 rule", false, {{header, Pack(2, {EC_MPEG_ES_VIDEO_FRAME}, 1)}}, 0},
    };
    for (const Case& c : cases) {
        // The word is kept in the stream, so each case needs a new one; otherwise the decision of
        // one case would carry over to the next.
        std::stringstream stream;
        CountingStructure next;
        FillItemKeyModeStructureFilter filter(&next, &stream, c.mpegRule);
        for (const Step& step : c.steps) filter.startPartition(step.key, step.value, 0);
        EXPECT_EQ(klvutil::stream_word(stream), c.word) << c.name;
        // Packs that decide nothing must still reach the next handler.
        EXPECT_EQ(next.partitions, static_cast<int>(c.steps.size())) << c.name;
    }
}

TEST(TrelkitWriterFillKeys, APackKeyIsCheckedOnlyWhileTheWordIsUndecided) {
    KLVKey bad = mxfkeys::HEADER_CLOSED_COMPLETE;
    bad[13] = 0x05;  // a primer pack's kind
    std::stringstream stream;
    CountingStructure next;
    FillItemKeyModeStructureFilter filter(&next, &stream);
    // The check comes before the pack is passed on, so the next handler has seen nothing after the
    // failure, and the word is still undecided for the valid pack that follows.
    EXPECT_EQ(Failure([&] { filter.startPartition(bad, Pack(3, {}, 1), 0); }), "assertion failure: valid partition key");
    EXPECT_EQ(next.partitions, 0);
    filter.startPartition(mxfkeys::HEADER_CLOSED_COMPLETE, Pack(3, {}, 1), 0);
    // With the word settled the filter no longer looks at the key, and the same bad key goes
    // through; hence two partitions are counted.
    filter.startPartition(bad, Pack(3, {}, 1), 0);
    EXPECT_EQ(next.partitions, 2);
    // Two writers over one stream share the word.
    std::stringstream shared;
    // The stream is a local variable, so the shared pointers get a deleter that does nothing; the
    // default one would delete an object on the stack.
    auto first = createTrelkitWriter(boost::shared_ptr<std::ostream>(&shared, [](std::ostream*) {}));
    auto second = createTrelkitWriter(boost::shared_ptr<std::ostream>(&shared, [](std::ostream*) {}));
    first->getStructureHandler()->startStream();
    first->getStructureHandler()->startPartition(mxfkeys::HEADER_CLOSED_COMPLETE, Pack(3, {}, 1), 0);
    EXPECT_EQ(klvutil::stream_word(shared), 2);
    // An empty pointer is refused when the writer is created, not at the first write.
    EXPECT_EQ(Failure([] { createTrelkitWriter(boost::shared_ptr<std::ostream>()); }), "assertion failure: has stream");
    EXPECT_EQ(Failure([] { createVerifyingTrelkitWriter(boost::shared_ptr<std::iostream>()); }),
              "assertion failure: has stream");
}

// The last byte is the element number, which the verifying test overwrites to get a key that
// differs in just one place.
const KLVKey kPicture = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00});

// Header partition with an index segment and three edit units (system item and a picture that
// grows by one byte each), then a footer and the random index pack.
void WriteSmallFile(TrelkitWriter& writer, uint16_t minor) {
    MXFStructureHandler& structure = *writer.getStructureHandler();
    MXFPartitionValue value = Pack(minor, {trelkit::EC_MPEG_ES_VIDEO_FRAME}, 1);
    value.OperationalPattern = trelkit::OP_1A_MULTI_TRACK;
    // Announced ahead of the segment, because the pack is written first; the value covers the
    // segment together with its padding to the 512-byte grid.
    value.IndexByteCount = 512;
    value.IndexSID = 2;
    structure.startStream();
    structure.startPartition(mxfkeys::HEADER_CLOSED_COMPLETE, value, 512);
    MXFIndexTableSegment segment;
    segment.InstanceUID = MXFUID::fromBytes(std::vector<unsigned char>(16, 0x11).data());
    segment.IndexEditRate = MXFRational{25, 1};
    segment.IndexDuration = 3;
    segment.IndexSID = 2;
    segment.BodySID = 1;
    // Zero says that edit units have no common size, which fits pictures that grow from unit to
    // unit.
    segment.EditUnitByteCount = 0;
    writer.getIndexHandler()->startIndex();
    writer.getIndexHandler()->handle(segment);
    writer.getIndexHandler()->endIndex();
    MXFGCStructureHandler& gc = *writer.getGCStructureHandler();
    gc.startEssence(512);
    // Calls nest strictly: essence, edit unit, slice, delta. The system item has the same size in
    // each unit and so lies in a constant delta of 512 bytes, while the picture changes size and
    // needs a variable one, padded to the next multiple of 512.
    for (int i = 0; i < 3; ++i) {
        gc.startEditUnit();
        gc.startSlice();
        gc.startCBEDelta(512);
        MXFSDTICPSystemMetadata pack;
        pack.continuityCount = static_cast<uint16_t>(i);
        pack.essenceContainer = trelkit::EC_MPEG_ES_VIDEO_FRAME;
        writer.getSDTICPSystemHandler()->systemMetadata(pack);
        gc.endCBEDelta();
        gc.startVBEDelta(512);
        // Sizes 100, 101 and 102, each filled with its own index, so a lost, repeated or swapped
        // picture would show in the sizes read back.
        const Bytes picture(100 + i, static_cast<unsigned char>(i));
        writer.getGCEssenceHandler()->pictureElement(kPicture, picture.data(), picture.size());
        gc.endVBEDelta();
        gc.endSlice();
        gc.endEditUnit();
    }
    gc.endEssence();
    structure.endPartition(mxfkeys::HEADER_CLOSED_COMPLETE);
    // The footer carries no essence, so its body SID is 0 and its index fields stay at their
    // defaults.
    MXFPartitionValue footer = Pack(minor, {trelkit::EC_MPEG_ES_VIDEO_FRAME}, 0);
    footer.OperationalPattern = trelkit::OP_1A_MULTI_TRACK;
    structure.startPartition(mxfkeys::FOOTER_CLOSED_COMPLETE, footer, 0);
    structure.endPartition(mxfkeys::FOOTER_CLOSED_COMPLETE);
    structure.randomIndex(MXFRandomIndex());
    structure.endStream(false);
}

// Takes every element but notes only the sizes of pictures, in the order they arrive.
class PictureCounter : public DullGCStructureHandler, public MXFGCEssenceHandler {
public:
    std::vector<size_t> sizes;
    bool wantsEssence(const KLVKey&, uint64_t, unsigned char*&) override { return true; }
    void pictureElement(const KLVKey&, const unsigned char*, uint64_t size) override { sizes.push_back(size); }
    void soundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void dataElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void compoundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void changeBERLengthForm(uint8_t) override {}
};

// The writer is a temporary that lives until the end of its statement, so it is gone before the
// text is taken from the stream.
std::string Written(uint16_t minor) {
    auto stream = boost::make_shared<std::stringstream>();
    WriteSmallFile(*createTrelkitWriter(stream), minor);
    return stream->str();
}

TEST(TrelkitWriter, HandlersWriteAFileTheReaderReadsBackWithTheDecidedFillKeys) {
    for (const uint16_t minor : {2, 3}) {
        const std::string text = Written(minor);
        const Bytes bytes(text.begin(), text.end());
        int fills = 0;
        for (const Packet& packet : Walk(bytes)) {
            if (!mxfutil::isFillItemKey(packet.key)) continue;
            ++fills;
            // A version 1.2 file with frame-wrapped MPEG-2 essence in its header also gets version 2.
            EXPECT_EQ(packet.key[7], 2) << minor;
        }
        // Keeps the loop above from passing on a file with no fill items, where no key would have
        // been compared.
        EXPECT_GT(fills, 3);
        auto counter = boost::make_shared<PictureCounter>();
        auto reader = createTrelkitReader(boost::make_shared<std::istringstream>(text));
        reader->setGCEssenceHandler(counter);
        reader->read();
        EXPECT_EQ(counter->sizes, (std::vector<size_t>{100, 101, 102}));
    }
}

TEST(TrelkitVerifyingWriter, PassesItsOwnFileNamesTheFirstAlteredKeyAndFailsOnACutFile) {
    const std::string good = Written(3);
    std::string altered = good;
    const Bytes bytes(good.begin(), good.end());
    const std::vector<Packet> packets = Walk(bytes);
    // Zero can serve as "not found" because the file begins with the partition pack, so no picture
    // can lie at offset 0.
    size_t pictureAt = 0;
    for (const Packet& packet : packets) {
        if (packet.key == kPicture) {
            pictureAt = packet.offset;
            break;
        }
    }
    ASSERT_NE(pictureAt, 0u);
    // The packet offset points at its 16-byte key, so adding 15 reaches the last key byte. Length
    // and value stay as they were, and only the key comparison can notice the change.
    altered[pictureAt + 15] = 0x7F;  // the element number of the first picture
    // The last packet is the random index pack. A cut at its offset leaves the file ending between
    // two packets, so reading the next key fails; one byte less ends it inside the previous value,
    // and the verifier fails while seeking past or within it.
    const size_t cut = packets.back().offset;
    struct Case {
        std::string file;
        std::string failure;
    };
    const Case cases[] = {
        {good, ""},
        {altered, "Unexpected KLV Key, expected 06.0E.2B.34.01.02.01.01.0D.01.03.01.15.01.05.00, actual "
                  "06.0E.2B.34.01.02.01.01.0D.01.03.01.15.01.05.7F"},
        {good.substr(0, cut), "unsuccessful read()"},  // at a key
        {good.substr(0, cut - 1), "unsuccessful seekg()"},  // inside a value
    };
    for (const Case& c : cases) {
        // The stream starts out holding the file and is read from its beginning, so the writer's
        // calls are compared with existing bytes from offset 0 on.
        auto stream = boost::make_shared<std::stringstream>(c.file);
        auto writer = createVerifyingTrelkitWriter(stream);
        // Has to be switched on before the first handler call, since the comparison follows the
        // stream from its start.
        writer->setVerifying(true);
        // For the unaltered file the expected text is empty, which is what Failure gives when
        // nothing is thrown.
        EXPECT_EQ(Failure([&] { WriteSmallFile(*writer, 3); }), c.failure) << c.failure;
        EXPECT_EQ(stream->str(), c.file) << "verifying writes nothing";
    }
    // Switched off, it writes like a plain writer.
    auto stream = boost::make_shared<std::stringstream>();
    auto writer = createVerifyingTrelkitWriter(stream);
    // Turning verification on and off again before any call must leave no trace: the stream is
    // empty, so a comparison still active would fail at the first key.
    writer->setVerifying(true);
    writer->setVerifying(false);
    WriteSmallFile(*writer, 3);
    EXPECT_EQ(stream->str().size(), good.size());
}

}  // namespace
