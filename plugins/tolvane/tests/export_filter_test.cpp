// The writer filter, the footer-offset rewriter over the kit's writer, the element buffer and the
// timecode-system classification.
#include <gtest/gtest.h>

#include <sstream>

#include <boost/make_shared.hpp>

#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/api/writers.h"
#include "trelkit/klv/util.h"
#include "trelkit/mxf/gc.h"
#include "trelkit_export_filter.h"

namespace {

using klv_test::Bytes;
using klv_test::Failure;

// Writes the same small set of partitions twice, once with the kit's writer alone and once through
// the footer-offset rewriter, then compares the bytes, so a change anywhere outside the footer
// field shows up. The rewriter is also driven directly on prepared streams, with hand-computed
// positions and failed states. Further tests check that the default filter forwards to a delegate
// it can lose, that the element buffer keeps its contents as it grows, and which timecode bases
// have a system number.
MXFPartitionValue Pack(uint32_t bodySID) {
    MXFPartitionValue value;
    value.majorVersion = 1;
    value.minorVersion = 3;
    value.KAGSize = 1;
    value.BodySID = bodySID;
    return value;
}

// Header, two body partitions and a footer written by the kit's writer (through the rewriter when
// asked) after `lead` bytes already in the stream; answers the bytes after the lead.
Bytes WritePartitions(bool rewrite, size_t lead) {
    auto stream = boost::make_shared<std::stringstream>();
    *stream << std::string(lead, 'x');
    // The writer and the rewriter share this stream, whose put position already stands after the
    // lead bytes.
    boost::shared_ptr<TrelkitWriter> writer = createTrelkitWriter(stream);
    if (rewrite) writer = boost::make_shared<TrelkitFooterPartitionOffsetRewriter>(writer, stream);
    // Taken after the optional wrapping, so with the rewriter in place every call below passes
    // through it first.
    MXFStructureHandler& structure = *writer->getStructureHandler();
    structure.startStream();
    const std::pair<KLVKey, uint32_t> packs[] = {{mxfkeys::HEADER_CLOSED_COMPLETE, 0},
                                                 {mxfkeys::BODY_CLOSED_COMPLETE, 2},
                                                 {mxfkeys::BODY_CLOSED_COMPLETE, 2},
                                                 {mxfkeys::FOOTER_CLOSED_COMPLETE, 0}};
    for (const auto& [key, sid] : packs) {
        structure.startPartition(key, Pack(sid), 0);
        structure.endPartition(key);
    }
    // The index handed over is empty, so the footer offset expected in the packs cannot come from
    // this argument.
    structure.randomIndex(MXFRandomIndex());
    structure.endStream(false);
    const std::string text = stream->str();
    // Dropping the lead makes index 0 the start of the partitions, so packet offsets found in the
    // result compare directly with the stored ones.
    return Bytes(text.begin() + static_cast<std::ptrdiff_t>(lead), text.end());
}

uint64_t Big64(const Bytes& bytes, size_t at) {
    uint64_t value = 0;
    // Big-endian: each step moves the value up one byte and adds the next, so a tail of 01 2C
    // after six zeros gives 300. Reading past the end throws through at().
    for (size_t i = 0; i < 8; ++i) value = value << 8 | bytes.at(at + i);
    return value;
}

TEST(FooterPartitionOffsetRewriter, EveryPackPointsAtTheFooterAndNothingElseChanges) {
    // A lead of 137 tells offsets counted from the start of the partitions apart from absolute
    // stream positions; with 0 the two agree.
    for (size_t lead : {size_t(0), size_t(137)}) {
        const Bytes plain = WritePartitions(false, lead), rewritten = WritePartitions(true, lead);
        ASSERT_EQ(plain.size(), rewritten.size()) << lead;
        std::vector<size_t> packs;
        for (const klv_test::Packet& packet : klv_test::Walk(rewritten))
            if (mxfutil::isPartitionPackKey(packet.key)) packs.push_back(packet.offset);
        ASSERT_EQ(packs.size(), 4u) << lead;
        const uint64_t footer = packs.back();
        // Starts from the plain output and patches just the eight field bytes per pack, so the
        // final comparison also catches stray writes.
        Bytes expected = plain;
        for (size_t pack : packs) {
            // The kit writes packs with a 4-byte length: the field sits 44 bytes after the key.
            EXPECT_EQ(rewritten.at(pack + 16), 0x83) << lead;
            for (size_t i = 0; i < 8; ++i) expected[pack + 44 + i] = static_cast<unsigned char>(footer >> (56 - 8 * i));
            EXPECT_EQ(Big64(rewritten, pack + 44), footer) << lead;
        }
        EXPECT_EQ(rewritten, expected) << lead;
    }
}

TEST(FooterPartitionOffsetRewriter, RewriteCasesAndFailures) {
    using Entries = std::vector<MXFRandomIndex::Entry>;
    // No partition: nothing written.
    std::ostringstream empty;
    TrelkitFooterPartitionOffsetRewriter::rewritePartitionPacks(empty, 0, {});
    EXPECT_EQ(empty.str(), "");

    // Offsets count from the start given; the footer is the last entry.
    std::ostringstream out(std::string(200, '\0'));
    TrelkitFooterPartitionOffsetRewriter::rewritePartitionPacks(out, 10, Entries{{0, 0}, {2, 60}, {0, 120}});
    const std::string text = out.str();
    const Bytes bytes(text.begin(), text.end());
    Bytes expected(200, 0);
    // Each field lies at start + entry offset + 44: 10 + 0 + 44 = 54, 10 + 60 + 44 = 114, 10 + 120
    // + 44 = 174. The value 120 fits in the last of the eight big-endian bytes.
    for (size_t at : {size_t(54), size_t(114), size_t(174)}) expected[at + 7] = 120;
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(out.tellp(), std::streampos(182));  // just after the last field written

    // A stream in a failed state: the seek is refused.
    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    EXPECT_EQ(Failure([&] { TrelkitFooterPartitionOffsetRewriter::rewritePartitionPacks(bad, 0, Entries{{0, 0}}); }),
              "assertion failure: successful seekp()");

    // A position that cannot be told fails the partition before it reaches the writer.
    auto failed = boost::make_shared<std::stringstream>();
    auto writer = createTrelkitWriter(failed);
    TrelkitFooterPartitionOffsetRewriter rewriter(writer, failed);
    // Set after construction, so the failure arises in startStream(), where tellp() on a failed
    // stream returns -1.
    failed->setstate(std::ios::badbit);
    EXPECT_EQ(Failure([&] { rewriter.startStream(); }), "assertion failure: successful tellp()");
    // The rewriter hands out itself for structure calls, while metadata goes straight to the
    // wrapped writer's handler.
    EXPECT_EQ(rewriter.getStructureHandler(), static_cast<MXFStructureHandler*>(&rewriter));
    EXPECT_EQ(rewriter.getWriterDelegate(), writer);
    EXPECT_EQ(rewriter.getMetadataHandler(), writer->getMetadataHandler());
}

TEST(TrelkitDefaultWriterFilter, ForwardsToItsDelegateAndFailsWithoutOne) {
    auto stream = boost::make_shared<std::stringstream>();
    auto writer = createTrelkitWriter(stream);
    TrelkitDefaultWriterFilter filter(writer);
    EXPECT_EQ(filter.getStructureHandler(), writer->getStructureHandler());
    EXPECT_EQ(filter.getIndexHandler(), writer->getIndexHandler());
    EXPECT_EQ(filter.getGCEssenceHandler(), writer->getGCEssenceHandler());
    // Clearing the delegate is allowed, and so is reading it back as null; just the forwarding
    // calls fail.
    filter.setWriterDelegate({});
    EXPECT_EQ(filter.getWriterDelegate(), nullptr);
    EXPECT_EQ(Failure([&] { filter.getStructureHandler(); }), "assertion failure: writer delegate is present");
    EXPECT_EQ(Failure([&] { filter.setIndexSegmentAlignment(512); }), "assertion failure: writer delegate is present");
    // Building without a delegate succeeds too. The stream is good here, so the missing delegate
    // is what stops startStream().
    TrelkitFooterPartitionOffsetRewriter rewriter({}, stream);
    EXPECT_EQ(Failure([&] { rewriter.startStream(); }), "assertion failure: writer delegate is present");
}

TEST(ExportElements, BufferGrowsOnlyAndTimecodeSystems) {
    util::buffer buffer;
    const unsigned char bytes[] = {1, 2, 3, 4, 5};
    buffer.append(bytes, bytes + 3);
    EXPECT_EQ(buffer.size(), 3u);
    // Kept to show that the smaller reserve does not move the storage.
    const unsigned char* data = buffer.data();
    buffer.reserve(2);  // smaller: data and capacity stay
    EXPECT_EQ(buffer.data(), data);
    EXPECT_EQ(buffer.capacity(), 3u);
    buffer.reserve(64);
    EXPECT_EQ(buffer.capacity(), 64u);
    EXPECT_EQ(Bytes(buffer.data(), buffer.data() + buffer.size()), (Bytes{1, 2, 3}));
    buffer.append(bytes + 3, bytes + 5);
    EXPECT_EQ(Bytes(buffer.data(), buffer.data() + buffer.size()), (Bytes{1, 2, 3, 4, 5}));
    // The end lies before the beginning, a length of -2, which must be refused before it can turn
    // into a huge unsigned size.
    EXPECT_EQ(Failure([&] { buffer.append(bytes + 2, bytes); }), "assertion failure: valid range to append");
    // Takes a pointer and a count, unlike append's pair of pointers, and replaces the contents:
    // two bytes from index 1 are 2 and 3.
    buffer.assign(bytes + 1, 2);
    EXPECT_EQ(Bytes(buffer.data(), buffer.data() + buffer.size()), (Bytes{2, 3}));

    EXPECT_EQ(SMPTE12MTimecode::system(30), 0);
    EXPECT_EQ(SMPTE12MTimecode::system(25), 1);
    EXPECT_EQ(SMPTE12MTimecode::system(24), 2);
    // 50 and 60 fail although 25 and 30 pass, so a caller with a doubled frame rate has to halve
    // it first.
    for (int base : {0, 50, 60})
        EXPECT_EQ(Failure([&] { SMPTE12MTimecode::system(static_cast<uint8_t>(base)); }),
                  "assertion failure: valid rounded timecode base");
}

}  // namespace
