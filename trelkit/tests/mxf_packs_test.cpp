// Partition, primer and random index pack values and index table segment values: ffmpeg's packs re-encoded byte for byte, and the
// checks on malformed values.
#include <gtest/gtest.h>

#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <boost/make_shared.hpp>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "trelkit/klv/util.h"
#include "trelkit/metadata/factory.h"
#include "trelkit/mxf/index_values.h"
#include "trelkit/mxf/packs.h"

namespace {

using namespace klv_test;

// One key-length-value packet of a file, with the value copied out. The first length byte is kept
// because a random index pack states its overall length with the length field included.
struct Packet {
    KLVKey key;
    unsigned char lengthForm;  // first byte of the length field
    Bytes value;
};

// The file's top-level KLV packets, walked by their BER lengths.
std::vector<Packet> Packets(const std::string& path) {
    // The whole file is read into memory and walked from offset 0, so the walk needs a file
    // without a run-in.
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Packet> packets;
    size_t at = 0;
    // A packet needs at least 17 bytes: a 16-byte key and the first byte of its length field.
    while (at + 17 <= file.size()) {
        Packet packet;
        std::memcpy(packet.key.bytes, &file[at], 16);
        packet.lengthForm = file[at + 16];
        uint64_t length = packet.lengthForm;
        size_t p = at + 17;
        // With the high bit set, the low seven bits count the big-endian length bytes that follow.
        // The field 83 00 00 1C has three of them, so the length is 28 and the value starts at at
        // + 20. Without the bit, the byte is the length itself.
        if (packet.lengthForm & 0x80) {
            length = 0;
            for (int i = 0; i < (packet.lengthForm & 0x7F); ++i) length = length << 8 | file[p++];
        }
        // A value running past the end of the file stops the walk with `at` still on this packet,
        // so the check below the loop fails.
        if (p + length > file.size()) break;
        packet.value.assign(file.begin() + p, file.begin() + p + length);
        packets.push_back(std::move(packet));
        at = p + length;
    }
    // Trailing bytes or a packet cut short show up here. A fatal assertion cannot be used in a
    // function that returns a value, so the packets found so far still go to the caller.
    EXPECT_EQ(at, file.size());
    return packets;
}

// Decodes each partition, primer and random index pack of a sample into its struct, codes the
// struct again and compares the bytes. A field that is dropped, reordered or resized in either
// direction makes the two differ.
TEST(MXFPackValues, FfmpegPacksReencodeByteForByte) {
    VESK_REQUIRE_TOOL("ffmpeg");
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        int partitions = 0, primers = 0, indexes = 0;
        for (const Packet& packet : Packets(SampleFile(sample))) {
            Bytes coded;
            if (mxfutil::isPartitionPackKey(packet.key)) {
                MXFPartitionValue value;
                mxfutil::internalize(packet.value, value);
                mxfutil::externalize(coded, value, true);
                EXPECT_EQ(value.majorVersion, 1);
                EXPECT_TRUE(mxfkeys::OPERATIONAL_PATTERN.matches(value.OperationalPattern));
                ++partitions;
            } else if (packet.key == mxfkeys::PRIMER_PACK) {
                std::vector<MXFPrimerEntry> entries;
                mxfutil::internalize(packet.value, entries);
                mxfutil::externalize(coded, entries, true);
                ++primers;
            } else if (packet.key == mxfkeys::RANDOM_INDEX_PACK) {
                MXFRandomIndex index;
                // A short-form length byte holds the length itself, so it is turned into form 1, a
                // field of one byte. A long form such as 0x83 is passed on as it is and stands for
                // a field of four bytes.
                const unsigned char form = packet.lengthForm < 0x80 ? 1 : packet.lengthForm;
                mxfutil::internalize(packet.value, index, form);
                mxfutil::externalize(coded, index, form);
                // The first entry has to be the header partition, and the samples begin with it at
                // offset 0.
                EXPECT_EQ(index.entries.front().ByteOffset, 0u);
                ++indexes;
            } else {
                // Other packets leave here, before the comparison, because `coded` is still empty
                // for them.
                continue;
            }
            EXPECT_EQ(coded, packet.value) << Text(packet.key);
        }
        // These counts keep the test from passing on a file in which no pack was recognized and so
        // nothing was compared.
        EXPECT_GE(partitions, 2);
        EXPECT_GE(primers, 1);
        EXPECT_EQ(indexes, 1);
    }
}

// A random index value is a run of 12-byte entries, a 4-byte BodySID and an 8-byte ByteOffset,
// closed by a 4-byte overall length. Valid sizes are therefore 4 + 12n: 4, 16 and 28 decode to
// none, one and two entries, while 0 and 15 are refused.
TEST(MXFPackValues, RandomIndexLengths) {
    const struct {
        size_t size;
        unsigned char form;
        const char* failure;  // empty: decodes
    } cases[] = {
        {4, 0x83, ""}, {4, 0x00, ""}, {28, 0x83, ""}, {0, 0x83, "valid external length"},
        {15, 0x83, "valid external length"}, {16, 0x83, ""}, {4, 0x01, "correct overall length"},
        {4, 0x80, "valid BER length form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes value(c.size, 0);
        if (c.size >= 4) {
            // The overall length counts the 16-byte key, the length field and the value. A value
            // of 4 bytes gives 24, which form 0x01 must refuse because its one-byte field would
            // make 21.
            const uint32_t overall = uint32_t(16 + 4 + c.size);  // right for the 4-byte field of 0x83
            // The length goes big-endian into the last four bytes; the entries in front stay zero.
            for (int i = 0; i < 4; ++i) value[c.size - 4 + i] = uint8_t(overall >> (24 - 8 * i));
        }
        MXFRandomIndex index;
        const std::string failure = Failure([&] { mxfutil::internalize(value, index, c.form); });
        if (*c.failure == 0) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(index.entries.size(), (c.size - 4) / 12);
        } else {
            EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        }
    }
    MXFRandomIndex two;
    // The second offset needs more than 32 bits, so a coder that cut ByteOffset to four bytes
    // would fail the round trip.
    two.entries = {{0, 0}, {1, 0x123456789AULL}};
    Bytes coded;
    mxfutil::externalize(coded, two, 0x83);
    ASSERT_EQ(coded.size(), 28u);
    // 48 is 16 for the key, 4 for the length field of form 0x83 and 28 for the value.
    EXPECT_EQ(Bytes(coded.end() - 4, coded.end()), (Bytes{0, 0, 0, 48}));
    MXFRandomIndex back;
    mxfutil::internalize(coded, back, 0x83);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[1].BodySID, 1u);
    EXPECT_EQ(back.entries[1].ByteOffset, 0x123456789AULL);
}

// Covers the element size a primer declares for itself, the default primer, and the printing of a
// single entry.
TEST(MXFPackValues, PrimerElementSizesAndPrinting) {
    auto primer = [](uint32_t size) {
        Bytes value;
        // An entry count of 1, the declared element size, then the local tag 3C 0A; the 16-byte
        // key follows. Tag and key together take 18 bytes.
        Append(value, {0, 0, 0, 1, 0, 0, 0, int(size), 0x3C, 0x0A});
        Append(value, mxfkeys::metadataRoot::instanceUID.key);
        // Size 20 adds two bytes of padding behind the key. Size 17 adds nothing and only declares
        // less than the 18 bytes that an entry takes.
        AppendZeros(value, size > 18 ? size - 18 : 0);
        return value;
    };
    std::vector<MXFPrimerEntry> entries;
    // Elements larger than 18 bytes are accepted, and the bytes beyond tag and key are passed
    // over.
    EXPECT_EQ(Failure([&] { mxfutil::internalize(primer(20), entries); }), "");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].localTag, 0x3C0A);
    EXPECT_NE(Failure([&] { mxfutil::internalize(primer(17), entries); }).find("valid external length"),
              std::string::npos);

    // The default primer codes as 8 + 18 x 123 bytes and reads back.
    Bytes coded;
    mxfutil::externalize(coded, mxfprimers::defaultPrimer(), true);
    EXPECT_EQ(coded.size(), 2222u);
    // `entries` still holds the one entry from above, so a size of 123 also shows that decoding
    // replaces the contents and does not append.
    mxfutil::internalize(coded, entries);
    ASSERT_EQ(entries.size(), 123u);
    EXPECT_EQ(entries[1].localTag, 0x0102);

    std::ostringstream out;
    // The stream starts with a foreign fill character and decimal output. Printing the entry needs
    // hex digits and a zero fill, as in 01.02, and must put both settings back: 255 has to come
    // out in decimal and the fill has to be '*' again.
    out << std::setfill('*') << std::dec;
    out << MXFPrimerEntry{0x0102, mxfkeys::metadataObject::generationUID.key} << 255;
    EXPECT_EQ(out.str(), "{ 01.02, 06.0E.2B.34.01.01.01.02.05.20.07.01.08.00.00.00 }255");
    EXPECT_EQ(out.fill(), '*');
}

// A count of 0xFFFFFFFF in a short value, and a huge count on a pipe: an error, no large allocation.
TEST(MXFPackValues, ForgedCountsAllocateNothingLarge) {
    Bytes primer;
    // The count promises 4294967295 entries of 18 bytes, about 77 GB, but only one entry follows.
    // The first one decodes and the read of the second fails.
    Append(primer, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 18, 0x3C, 0x0A});
    Append(primer, mxfkeys::metadataRoot::instanceUID.key);
    std::vector<MXFPrimerEntry> entries;
    EXPECT_NE(Failure([&] { mxfutil::internalize(primer, entries); }).find("successful get()"), std::string::npos);
    // Room may be reserved ahead for at most 1 MiB of coded entries, which is 58254 entries of 18
    // bytes, whatever the count says.
    EXPECT_LE(entries.capacity(), (1u << 20) / 18);

    MXFPartitionValue partition;
    // The fixed fields of a partition pack take 80 bytes, ending with the operational pattern. The
    // count and element size of the essence container labels come next, and here no label follows
    // them.
    Bytes pack(80, 0);
    Append(pack, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 16});
    EXPECT_NE(Failure([&] { mxfutil::internalize(pack, partition); }).find("successful read()"), std::string::npos);
    EXPECT_LE(partition.EssenceContainers.capacity(), (1u << 20) / 16);

    // The first eight bytes become 0xFF, so both the count and the element size read as
    // 0xFFFFFFFF, and two million zero bytes follow. A pipe cannot seek, so the reader has no way
    // to compare the count with the bytes left.
    FILE* pipe = popen("head -c 8 /dev/zero | tr '\\000' '\\377'; head -c 2000000 /dev/zero", "r");
    ASSERT_NE(pipe, nullptr);
    {
        // The buffer does not close a FILE it was given. The inner block ends its life before
        // pclose() takes the pipe away.
        __gnu_cxx::stdio_filebuf<char> buffer(pipe, std::ios_base::in);
        std::istream in(&buffer);
        EXPECT_NE(Failure([&] { mxfutil::internalize(in, entries); }).find("successful"), std::string::npos);
    }
    pclose(pipe);
}

// A local set's items (2-byte tags and lengths) in file order, and its property map by the index primer.
struct LocalSet {
    // The list keeps the file's order and repeated tags, as needed to code the set back. The map
    // serves lookups by key and holds the last value where a tag repeats.
    std::vector<std::pair<uint16_t, Bytes>> items;
    std::map<KLVKey, Bytes> properties;
};

// Splits a local set into its items. The bytes 3F 05 00 04 00 00 00 00 give tag 0x3F05 with a
// 4-byte value, and the next item starts 8 bytes further on.
LocalSet IndexItems(const Bytes& value) {
    LocalSet set;
    for (size_t p = 0; p + 4 <= value.size();) {
        const uint16_t tag = uint16_t(value[p] << 8 | value[p + 1]);
        const size_t length = size_t(value[p + 2] << 8 | value[p + 3]);
        set.items.emplace_back(tag, Bytes(value.begin() + p + 4, value.begin() + p + 4 + length));
        // A tag the index primer does not know stays in `items` but gets no property, since there
        // is no key to file it under.
        const auto key = mxfprimers::indexPrimer().find(tag);
        if (key != mxfprimers::indexPrimer().end()) set.properties[key->second] = set.items.back().second;
        p += 4 + length;
    }
    return set;
}

// Reads each index segment of the samples through the property readers, codes it back item by
// item, and compares the number of edit units covered with the frames ffprobe counts.
TEST(MXFIndexValues, FfmpegSegmentsReadAndCodeBackAndCoverEveryFrame) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    using namespace mxfkeys::indexSegment;
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        const std::string& path = SampleFile(sample);
        auto errors = boost::make_shared<ErrorRecorder>();
        long long covered = 0;
        uint64_t editUnitBytes = 0;
        int segments = 0;
        for (const Packet& packet : Packets(path)) {
            if (packet.key != mxfkeys::INDEX_TABLE_SEGMENT) continue;
            ++segments;
            const LocalSet set = IndexItems(packet.value);
            MXFIndexTableSegment segment;
            const auto& props = set.properties;
            ASSERT_TRUE(mxfutil::readProperty(mxfkeys::metadataRoot::instanceUID.key, true, props,
                                              segment.InstanceUID, errors, "instanceUID"));
            ASSERT_TRUE(mxfutil::readProperty(indexEditRate.key, true, props, segment.IndexEditRate, errors,
                                              "indexEditRate"));
            ASSERT_TRUE(mxfutil::readProperty(indexStartPosition.key, true, props, segment.IndexStartPosition,
                                              errors, "indexStartPosition"));
            ASSERT_TRUE(mxfutil::readProperty(indexDuration.key, true, props, segment.IndexDuration, errors,
                                              "indexDuration"));
            // Optional properties are read with false: absence gives no report, which the check on
            // `errors` below relies on. The results are kept and tell appendProperty whether there
            // is something to code.
            const bool hasEditUnitByteCount = mxfutil::readProperty(editUnitByteCount.key, false, props,
                                                                    segment.EditUnitByteCount, errors, "editUnitByteCount");
            const bool hasIndexSID = mxfutil::readProperty(indexSID.key, false, props, segment.IndexSID, errors, "indexSID");
            ASSERT_TRUE(mxfutil::readProperty(bodySID.key, true, props, segment.BodySID, errors, "bodySID"));
            const bool hasSliceCount = mxfutil::readProperty(sliceCount.key, false, props, segment.SliceCount, errors,
                                                             "sliceCount");
            const bool hasPosTableCount = mxfutil::readProperty(posTableCount.key, false, props,
                                                                segment.PosTableCount, errors, "posTableCount");
            const bool hasDelta = mxfutil::readProperty(deltaEntryArray.key, false, props, segment.DeltaEntryArray,
                                                        errors, "deltaEntryArray");
            // The entry array is decoded apart from the others because its layout depends on
            // SliceCount and PosTableCount, so both must have been read before it.
            const auto entries = props.find(indexEntryArray.key);
            if (entries != props.end()) {
                util::vector_istream in(entries->second);
                mxfutil::internalize(in, segment.IndexEntryArray, segment.SliceCount, segment.PosTableCount);
                EXPECT_EQ(segment.IndexEntryArray.size(), size_t(segment.IndexDuration));
            }
            EXPECT_TRUE(errors->reports.empty());

            // Coded back, item by item in the file's order, the bytes are the file's.
            MXFLocalItems items;
            for (const auto& [tag, bytes] : set.items) {
                // Remembered so that the check behind the switch can tell whether appendProperty
                // really added an item.
                const size_t before = items.size();
                switch (tag) {
                    case 0x3C0A: mxfutil::appendProperty(tag, true, items, segment.InstanceUID); break;
                    case 0x3F0B: mxfutil::appendProperty(tag, true, items, segment.IndexEditRate); break;
                    case 0x3F0C: mxfutil::appendProperty(tag, true, items, segment.IndexStartPosition); break;
                    case 0x3F0D: mxfutil::appendProperty(tag, true, items, segment.IndexDuration); break;
                    case 0x3F05: mxfutil::appendProperty(tag, hasEditUnitByteCount, items, segment.EditUnitByteCount); break;
                    case 0x3F06: mxfutil::appendProperty(tag, hasIndexSID, items, segment.IndexSID); break;
                    case 0x3F07: mxfutil::appendProperty(tag, true, items, segment.BodySID); break;
                    case 0x3F08: mxfutil::appendProperty(tag, hasSliceCount, items, segment.SliceCount); break;
                    case 0x3F0E: mxfutil::appendProperty(tag, hasPosTableCount, items, segment.PosTableCount); break;
                    case 0x3F09: mxfutil::appendProperty(tag, hasDelta, items, segment.DeltaEntryArray); break;
                    case 0x3F0A: mxfutil::appendProperty(tag, true, items, segment.IndexEntryArray); break;
                    // This continues the loop over the items, not the switch, so unknown tags skip
                    // the comparisons below.
                    default: continue;  // not a segment property of the primer
                }
                ASSERT_EQ(items.size(), before + 1) << std::hex << tag;
                EXPECT_EQ(items.back().tag, tag);
                EXPECT_EQ(items.back().value, bytes) << std::hex << tag;
            }
            // A constant-size segment of duration 0 stands for the whole container.
            if (segment.EditUnitByteCount != 0) editUnitBytes = segment.EditUnitByteCount;
            // The furthest end of the segments seen so far: one that starts at 100 and lasts 50
            // edit units raises this to 150.
            covered = std::max(covered, segment.IndexStartPosition + segment.IndexDuration);
        }
        EXPECT_GE(segments, 1);
        // Frame coverage is checked where the segments list every edit unit (variable-size essence);
        // constant-size segments of duration 0 are only read and coded back.
        if (editUnitBytes == 0) {
            // With -count_frames ffprobe decodes the stream and counts its frames, so the number
            // does not come from the file's own metadata.
            const auto run = vesk_test::Run("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                            "stream=nb_read_frames -of csv=p=0 " + vesk_test::ShellQuote(path));
            EXPECT_EQ(covered, std::stoll(run.output)) << run.output;
        }
    }
}

// The result of readProperty tells whether the property is there, not whether it could be decoded.
// An undecodable value still returns true, is reported, and leaves the field as it was.
TEST(MXFIndexValues, ReadersReportMissingAndUndecodableValuesAndGoOn) {
    using namespace mxfkeys::indexSegment;
    auto errors = boost::make_shared<ErrorRecorder>();
    std::map<KLVKey, Bytes> properties;
    // IndexSID takes four bytes, so this value is one short.
    properties[indexSID.key] = {0, 0, 7};
    properties[sliceCount.key] = {3};
    // One byte too many. The first four alone would decode to 7, so a field still at 0 afterwards
    // shows that nothing is stored before the whole value has been accepted.
    properties[editUnitByteCount.key] = {0, 0, 0, 7, 1};
    MXFIndexTableSegment segment;
    segment.IndexSID = 9;
    EXPECT_FALSE(mxfutil::readProperty(bodySID.key, true, properties, segment.BodySID, errors, "bodySID"));
    EXPECT_FALSE(mxfutil::readProperty(posTableCount.key, false, properties, segment.PosTableCount, errors,
                                       "posTableCount"));
    EXPECT_TRUE(mxfutil::readProperty(indexSID.key, false, properties, segment.IndexSID, errors, "indexSID"));
    EXPECT_TRUE(mxfutil::readProperty(sliceCount.key, false, properties, segment.SliceCount, errors, "sliceCount"));
    EXPECT_TRUE(mxfutil::readProperty(editUnitByteCount.key, false, properties, segment.EditUnitByteCount, errors,
                                      "editUnitByteCount"));
    EXPECT_EQ(segment.IndexSID, 9u);  // failed values keep what was there
    EXPECT_EQ(segment.EditUnitByteCount, 0u);
    EXPECT_EQ(segment.SliceCount, 3);
    // The three are the missing bodySID, the bad indexSID and the bad editUnitByteCount. The
    // absent posTableCount was read as optional and adds none.
    ASSERT_EQ(errors->reports.size(), 3u);
    EXPECT_EQ(metadata_errors::printUID(errors->reports[0].id), "4c4c0403-95d8-11e1-bbb2-109add4ac68c");
    EXPECT_EQ(errors->reports[0].message, "missing bodySID");
    EXPECT_EQ(metadata_errors::printUID(errors->reports[1].id), "4c4c0404-95d8-11e1-bbb2-109add4ac68c");
    // rfind with position 0 tests for a prefix; the text after it is left open.
    EXPECT_EQ(errors->reports[1].message.rfind("invalid indexSID value - assertion failure: ", 0), 0u)
        << errors->reports[1].message;
    // Without a handler nothing is reported and nothing throws.
    EXPECT_FALSE(mxfutil::readProperty(bodySID.key, true, properties, segment.BodySID, nullptr, "bodySID"));
}

// Codes and decodes index and delta entry arrays, both of which begin with a 4-byte count and a
// 4-byte element size.
TEST(MXFIndexValues, EntryArrays) {
    MXFIndexTableSegment::IndexEntry first;
    first.TemporalOffset = -1;
    first.Flags = 0x80;
    first.StreamOffset = 0x0102030405ULL;
    first.SliceOffsets = {7};
    first.PosTable = {{1, 2}};
    mxfutil::index_entries_t entries{first, first};
    Bytes coded;
    mxfutil::externalize(coded, entries, true);
    // An entry takes 1 byte each for TemporalOffset, KeyFrameOffset and Flags, 8 for StreamOffset,
    // 4 per slice offset and 8 per PosTable fraction: 11 + 4 + 8 = 23.
    EXPECT_EQ(coded.size(), 8u + 2 * 23);
    EXPECT_EQ(Bytes(coded.begin(), coded.begin() + 8), (Bytes{0, 0, 0, 2, 0, 0, 0, 23}));
    mxfutil::index_entries_t back;
    util::vector_istream in(coded);
    // The reader has to be told the two counts, because the size cannot settle them: the 12 bytes
    // beyond the fixed 11 could also be three slice offsets.
    mxfutil::internalize(in, back, 1, 1);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].TemporalOffset, -1);
    EXPECT_EQ(back[1].StreamOffset, 0x0102030405ULL);
    EXPECT_EQ(back[1].PosTable[0].denominator, 2);

    // The second entry would now take 27 bytes and the first still 23, while the array has a
    // single element size for both. Coding must fail, and the search functions point at the first
    // entry that differs, or at the end if none does.
    entries[1].SliceOffsets.push_back(8);
    EXPECT_EQ(mxfutil::findSliceCountMismatch(entries.begin(), entries.end(), 1), entries.begin() + 1);
    EXPECT_EQ(mxfutil::findPosTableCountMismatch(entries.begin(), entries.end(), 1), entries.end());
    EXPECT_NE(Failure([&] { mxfutil::externalize(coded, entries, true); }).find("valid entry externalize()"),
              std::string::npos);

    mxfutil::delta_entries_t deltas{{-1, 2, 0x10203}};
    mxfutil::externalize(coded, deltas, true);
    // One element of 6 bytes: -1 as FF, slice 2, and the delta in four bytes. `coded` held the
    // index entries before, so the exact match also shows that its contents are replaced.
    EXPECT_EQ(coded, (Bytes{0, 0, 0, 1, 0, 0, 0, 6, 0xFF, 2, 0, 1, 2, 3}));
    mxfutil::delta_entries_t deltasBack;
    mxfutil::internalize(coded, deltasBack);
    ASSERT_EQ(deltasBack.size(), 1u);
    EXPECT_EQ(deltasBack[0].PosTableIndex, -1);
    EXPECT_EQ(deltasBack[0].ElementDelta, 0x10203u);
}

}  // namespace
