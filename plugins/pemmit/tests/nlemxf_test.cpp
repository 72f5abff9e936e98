// The partition-pack and index-segment reader over buffers written here byte by byte: BER
// lengths, keys, whole and cut segments, and hostile counts that must neither over-read nor
// allocate beyond the buffer. Allocations go through counting hooks, so leaks show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "nlemxf.h"

namespace {

using namespace Vesk::Impl;

// Counts what the parser holds and the largest block it asked for; can fail the nth request.
struct AllocationLog {
    int live = 0;
    size_t largest = 0;
    int failAt = -1;  // index of the request to refuse
    int requests = 0;
};
AllocationLog g_log;

void* CountingAlloc(size_t size) {
    if (g_log.requests++ == g_log.failAt) {
        return nullptr;
    }
    g_log.largest = std::max(g_log.largest, size);
    ++g_log.live;
    return std::malloc(size);
}

void CountingFree(void* block) {
    if (block != nullptr) {
        --g_log.live;
        std::free(block);
    }
}

class NleMxf : public ::testing::Test {
protected:
    void SetUp() override {
        g_log = AllocationLog{};
        fAlloc = CountingAlloc;
        fFree = CountingFree;
    }
    void TearDown() override {
        EXPECT_EQ(g_log.live, 0);
        fAlloc = std::malloc;
        fFree = std::free;
    }
};

// Big-endian writing.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& u8(uint64_t v) { return put(v, 1); }
    Bytes& u16(uint64_t v) { return put(v, 2); }
    Bytes& u32(uint64_t v) { return put(v, 4); }
    Bytes& u64(uint64_t v) { return put(v, 8); }
    Bytes& put(uint64_t v, int size) {
        for (int i = size - 1; i >= 0; --i) {
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& bytes) {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes& key(uint8_t b4, uint8_t b5, uint8_t b13, uint8_t b14, uint8_t b12 = 0x01) {
        return raw({0x06, 0x0e, 0x2b, 0x34, b4, b5, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, b12, b13, b14, 0x00});
    }
    // Four-byte long-form BER length.
    Bytes& ber(uint32_t length) { return u8(0x83).put(length, 3); }
    size_t size() const { return data.size(); }
};

Bytes PartitionPack(uint32_t labelCount, uint32_t itemSize, int labelsWritten) {
    Bytes value;
    value.u16(1).u16(3).u32(512).u64(0).u64(0).u64(0x12345).u64(0x400).u64(0).u32(0).u64(0).u32(1);
    value.raw(std::vector<uint8_t>(16, 0xAB));
    value.u32(labelCount).u32(itemSize);
    for (int i = 0; i < labelsWritten; ++i) {
        value.raw(std::vector<uint8_t>(16, static_cast<uint8_t>(0x10 + i)));
    }
    Bytes pack;
    pack.key(0x02, 0x05, 0x02, 0x04).ber(static_cast<uint32_t>(value.size())).raw(value.data);
    return pack;
}

TEST(NleMxfBer, ReadsAndWritesLengths) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint64_t bufferSize;
        NLEMXF_ReturnCode result;
        uint64_t value;
        uint32_t size;
        ptrdiff_t moved;
    };
    const Case cases[] = {
        {{0x83, 0x00, 0x01, 0x00}, 4, NLEMXF_Success, 256, 4, 4},
        {{0x05}, 1, NLEMXF_Success, 5, 1, 1},
        {{0x80, 0x00}, 2, NLEMXF_IndefiniteLength, 0, 0, 1},
        {{0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10, NLEMXF_Unsupported, 0, 0, 1},
        // The length bytes must lie inside the buffer: nothing past it is read.
        {{0x82, 0x01}, 2, NLEMXF_ShortBuffer, 0, 0, 1},
        {{0x88, 1, 2, 3, 4, 5, 6, 7, 8}, 9, NLEMXF_Success, 0x0102030405060708ull, 9, 9},
    };
    for (const Case& c : cases) {
        const uint8_t* cursor = c.bytes.data();
        uint64_t value = 0;
        uint32_t size = 0;
        EXPECT_EQ(ReadBERLength(&cursor, c.bufferSize, &value, &size), c.result) << int(c.bytes[0]);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(cursor - c.bytes.data(), c.moved);
    }
    const uint8_t* none = nullptr;
    uint64_t value = 0;
    uint32_t size = 0;
    EXPECT_EQ(ReadBERLength(&none, 4, &value, &size), NLEMXF_NullPointer);

    uint8_t out[10] = {};
    ASSERT_EQ(MakeBERLength(out, 9, 9, 0x1234), NLEMXF_Success);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 9),
              (std::vector<uint8_t>{0x88, 0, 0, 0, 0, 0, 0, 0x12, 0x34}));
    EXPECT_EQ(MakeBERLength(out, 9, 1, 0x1234), NLEMXF_OutputTooSmall);
    ASSERT_EQ(MakeBERLength(out, 9, 2, 0x40), NLEMXF_Success);
    EXPECT_EQ(out[0], 0x40);
    ASSERT_EQ(MakeBERLength(out, 9, 3, 0x1234), NLEMXF_Success);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x82, 0x12, 0x34}));
    EXPECT_EQ(MakeBERLength(out, 9, 3, 0x123456), NLEMXF_OutputTooSmall);
    EXPECT_EQ(MakeBERLength(out, 9, 10, 1), NLEMXF_BadLengthSize);
    EXPECT_EQ(MakeBERLength(out, 9, 0, 1), NLEMXF_BadLengthSize);
    EXPECT_EQ(MakeBERLength(out, 4, 9, 1), NLEMXF_OutputTooSmall);
    EXPECT_EQ(MakeBERLength(nullptr, 9, 9, 1), NLEMXF_NullPointer);
}

TEST(NleMxfKeys, PeekULKnowsItsTableOnly) {
    struct Case {
        uint8_t b4, b5, b13, b14;
        NLEMXF_KeyKind kind;
    };
    const Case cases[] = {
        {0x02, 0x05, 0x02, 0x01, kNLEMXFHeaderPartition}, {0x02, 0x05, 0x02, 0x02, kNLEMXFHeaderPartition},
        {0x02, 0x05, 0x02, 0x04, kNLEMXFOther},           {0x02, 0x05, 0x03, 0x04, kNLEMXFBodyPartition},
        {0x02, 0x05, 0x03, 0x03, kNLEMXFOther},           {0x02, 0x05, 0x04, 0x04, kNLEMXFFooterPartition},
        {0x02, 0x05, 0x04, 0x01, kNLEMXFOther},           {0x02, 0x53, 0x10, 0x01, kNLEMXFIndexTableSegment},
        {0x02, 0x05, 0x11, 0x01, kNLEMXFRandomIndexPack}, {0x02, 0x05, 0x05, 0x01, kNLEMXFPrimerPack},
    };
    for (const Case& c : cases) {
        Bytes key;
        key.key(c.b4, c.b5, c.b13, c.b14);
        EXPECT_EQ(PeekUL(key.data.data()), c.kind) << int(c.b13) << "." << int(c.b14);
    }
    Bytes set;
    set.raw({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x36, 0x00});
    EXPECT_EQ(PeekUL(set.data.data()), kNLEMXFMaterialPackage);
    Bytes fill;
    fill.raw({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(PeekUL(fill.data.data()), kNLEMXFFill);
    fill.data[7] = 0x02;  // another version of the fill key
    EXPECT_EQ(PeekUL(fill.data.data()), kNLEMXFOther);
}

TEST_F(NleMxf, PartitionPacks) {
    {
        Bytes pack = PartitionPack(2, 16, 2);
        NLEMXFPartition* partition = nullptr;
        ASSERT_EQ(ParseNLEMXFPartition(pack.data.data(), pack.size(), &partition), NLEMXF_Success);
        ASSERT_NE(partition, nullptr);
        EXPECT_EQ(partition->length, pack.size() - 20);
        EXPECT_EQ(partition->majorVersion, 1);
        EXPECT_EQ(partition->minorVersion, 3);
        EXPECT_EQ(partition->kagSize, 512u);
        EXPECT_EQ(partition->footerPartition, 0x12345u);
        EXPECT_EQ(partition->headerByteCount, 0x400u);
        EXPECT_EQ(partition->bodySID, 1u);
        EXPECT_EQ(partition->operationalPattern.bytes[15], 0xAB);
        ASSERT_EQ(partition->essenceContainerCount, 2u);
        EXPECT_EQ(partition->essenceContainers[0].bytes[0], 0x10);
        EXPECT_EQ(partition->essenceContainers[1].bytes[15], 0x11);
        FreeNLEMXFPartition(partition);
    }
    {
        Bytes pack = PartitionPack(1, 12, 1);
        NLEMXFPartition* partition = nullptr;
        EXPECT_EQ(ParseNLEMXFPartition(pack.data.data(), pack.size(), &partition), NLEMXF_Unsupported);
        ASSERT_NE(partition, nullptr);
        EXPECT_EQ(partition->essenceContainers, nullptr);
        FreeNLEMXFPartition(partition);
    }
    // A fill after the pack is skipped only when its key is the known version: a fill whose
    // length is indefinite shows whether it was read.
    for (uint8_t version : {uint8_t{0x01}, uint8_t{0x02}}) {
        Bytes pack = PartitionPack(0, 16, 0);
        pack.raw({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, version, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00});
        pack.u8(0x80);
        NLEMXFPartition* partition = nullptr;
        EXPECT_EQ(ParseNLEMXFPartition(pack.data.data(), pack.size(), &partition),
                  version == 0x01 ? NLEMXF_IndefiniteLength : NLEMXF_Success);
        EXPECT_EQ(partition->essenceContainers, nullptr);
        FreeNLEMXFPartition(partition);
    }
}

TEST_F(NleMxf, HostilePartitionPacks) {
    // 0xFFFFFFFF labels announced in 124 bytes: the end of the data, and nothing large allocated.
    Bytes pack = PartitionPack(0xFFFFFFFFu, 16, 0);
    pack.raw(std::vector<uint8_t>(124 - pack.size(), 0));
    ASSERT_EQ(pack.size(), 124u);
    NLEMXFPartition* partition = nullptr;
    EXPECT_THROW(ParseNLEMXFPartition(pack.data.data(), pack.size(), &partition), const char*);
    EXPECT_LE(g_log.largest, sizeof(NLEMXFPartition));
    FreeNLEMXFPartition(partition);
    // Cut anywhere before its labels end: the end of the data, never a read past it.
    const Bytes whole = PartitionPack(2, 16, 2);
    for (size_t cut = 3; cut < whole.size(); cut += 7) {
        std::vector<uint8_t> part(whole.data.begin(), whole.data.begin() + static_cast<ptrdiff_t>(cut));
        partition = nullptr;
        EXPECT_THROW(ParseNLEMXFPartition(part.data(), part.size(), &partition), const char*) << cut;
        FreeNLEMXFPartition(partition);
    }
    // An allocation refused: the record, then the label array.
    for (int failAt : {0, 1}) {
        g_log.failAt = failAt;
        g_log.requests = 0;
        partition = nullptr;
        EXPECT_EQ(ParseNLEMXFPartition(whole.data.data(), whole.size(), &partition), NLEMXF_OutOfMemory);
        EXPECT_EQ(partition == nullptr, failAt == 0);
        FreeNLEMXFPartition(partition);
    }
    EXPECT_EQ(ParseNLEMXFPartition(nullptr, 10, &partition), NLEMXF_NullPointer);
}

struct SegmentSpec {
    uint32_t entries = 100;
    uint32_t entriesWritten = 100;
    uint8_t slices = 0;
    uint8_t positions = 0;
    uint32_t itemSize = 11;
    bool unknownTagFirst = false;
    uint32_t deltas = 1;
    uint32_t deltaSize = 6;
    bool slicesAfterEntries = false;
};

// A segment: instance UID, rates and counts, the delta and entry arrays.
Bytes IndexSegment(const SegmentSpec& spec) {
    Bytes value;
    value.u16(0x3c0a).u16(16).raw(std::vector<uint8_t>(16, 0x5A));
    value.u16(0x3f0b).u16(8).u32(30000).u32(1001);
    value.u16(0x3f0c).u16(8).u64(0);
    value.u16(0x3f0d).u16(8).u64(spec.entries);
    value.u16(0x3f06).u16(4).u32(2);
    value.u16(0x3f07).u16(4).u32(1);
    if (spec.unknownTagFirst) {
        value.u16(0x7f01).u16(5).raw({1, 2, 3, 4, 5});
    }
    const auto counts = [&] {
        value.u16(0x3f08).u16(1).u8(spec.slices);
        value.u16(0x3f0e).u16(1).u8(spec.positions);
    };
    if (!spec.slicesAfterEntries) {
        counts();
    }
    value.u16(0x3f09).u16(static_cast<uint16_t>(8 + spec.deltas * spec.deltaSize)).u32(spec.deltas).u32(spec.deltaSize);
    for (uint32_t d = 0; d < spec.deltas; ++d) {
        value.u8(0).u8(0).u32(d * 100);
        for (uint32_t extra = 6; extra < spec.deltaSize; ++extra) {
            value.u8(0);
        }
    }
    value.u16(0x3f0a).u16(0xFFFF).u32(spec.entries).u32(spec.itemSize);
    for (uint32_t i = 0; i < spec.entriesWritten; ++i) {
        value.u8(static_cast<uint8_t>(i % 3 == 1 ? 1 : 0)).u8(static_cast<uint8_t>(-static_cast<int>(i % 15)));
        value.u8(i % 15 == 0 ? 0xC0 : 0x00).u64(1000 * i);
        for (uint8_t s = 0; s < spec.slices; ++s) {
            value.u32(100 + i);
        }
        for (uint8_t p = 0; p < spec.positions; ++p) {
            value.u32(i).u32(1001);
        }
    }
    if (spec.slicesAfterEntries) {
        counts();
    }
    Bytes segment;
    segment.key(0x02, 0x53, 0x10, 0x01).ber(static_cast<uint32_t>(value.size())).raw(value.data);
    return segment;
}

TEST_F(NleMxf, IndexSegments) {
    struct Case {
        const char* name;
        SegmentSpec spec;
        size_t cutEntries10;  // cut the buffer after this many tenths of entries (0: whole)
        NLEMXF_ReturnCode result;
        uint32_t entries;
    };
    SegmentSpec sliced;
    sliced.slices = 1;
    sliced.positions = 1;
    sliced.itemSize = 23;
    SegmentSpec unknown;
    unknown.unknownTagFirst = true;
    SegmentSpec badDelta;
    badDelta.deltaSize = 7;
    SegmentSpec badItem;
    badItem.itemSize = 15;  // one slice announced by the size, none by the slice count
    const Case cases[] = {
        {"100 entries", SegmentSpec{}, 0, NLEMXF_Success, 100},
        {"cut after 50.5 entries", SegmentSpec{}, 505, NLEMXF_Success, 50},
        {"slices and positions", sliced, 0, NLEMXF_Success, 100},
        {"sliced, cut inside an entry", sliced, 333, NLEMXF_Success, 33},
        {"unknown tag first", unknown, 0, NLEMXF_Success, 100},
        {"delta entries of 7 bytes", badDelta, 0, NLEMXF_Unsupported, 0},
        {"item size against the layout", badItem, 0, NLEMXF_Unsupported, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes segment = IndexSegment(c.spec);
        if (c.cutEntries10 != 0) {
            const size_t itemSize = c.spec.itemSize;
            const size_t entriesStart = segment.size() - c.spec.entriesWritten * itemSize;
            segment.data.resize(entriesStart + c.cutEntries10 * itemSize / 10);
        }
        NLEMXF_IndexTable* table = nullptr;
        ASSERT_EQ(ParseNLEMXFIndexTable(segment.data.data(), segment.size(), &table), c.result);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->indexEntryCount, c.entries);
        EXPECT_EQ(table->length[0], 0x88);
        EXPECT_EQ(table->indexEditRateNumerator, 30000u);
        EXPECT_EQ(table->indexEditRateDenominator, 1001u);
        EXPECT_EQ(table->indexSID, 2u);
        EXPECT_EQ(table->bodySID, 1u);
        EXPECT_EQ(table->instanceUID[0], 0x5A);
        if (c.result == NLEMXF_Success) {
            ASSERT_EQ(table->deltaEntryCount, 1u);
            EXPECT_EQ(table->deltaEntries[0].elementDelta, 0u);
        }
        for (uint32_t i = 0; i < table->indexEntryCount; ++i) {
            const NLEMXF_IndexEntry& entry = table->indexEntries[i];
            EXPECT_EQ(entry.streamOffset, 1000u * i);
            EXPECT_EQ(entry.temporalOffset, i % 3 == 1 ? 1 : 0);
            EXPECT_EQ(entry.keyFrameOffset, -static_cast<int>(i % 15));
            EXPECT_EQ(entry.flags, i % 15 == 0 ? 0xC0 : 0x00);
            EXPECT_EQ(entry.sliceOffsets == nullptr, c.spec.slices == 0);
            EXPECT_EQ(entry.posTable == nullptr, c.spec.positions == 0);
            if (entry.sliceOffsets != nullptr) {
                EXPECT_EQ(entry.sliceOffsets[0], 100 + i);
                EXPECT_EQ(entry.posTable[0].numerator, static_cast<int32_t>(i));
                EXPECT_EQ(entry.posTable[0].denominator, 1001);
            }
        }
        // A second parse into a held table leaves it alone.
        NLEMXF_IndexTable* held = table;
        EXPECT_EQ(ParseNLEMXFIndexTable(segment.data.data(), segment.size(), &table), NLEMXF_AlreadyParsed);
        EXPECT_EQ(table, held);
        FreeNLEMXFIndexTable(table);
    }
}

TEST_F(NleMxf, HostileIndexSegments) {
    // 0x7FFFFFFF entries announced in a 200-byte buffer: what is there is read, nothing large
    // is allocated.
    SegmentSpec many;
    many.entries = 0x7FFFFFFF;
    many.entriesWritten = 10;
    Bytes segment = IndexSegment(many);
    segment.data.resize(200);
    NLEMXF_IndexTable* table = nullptr;
    ASSERT_EQ(ParseNLEMXFIndexTable(segment.data.data(), segment.size(), &table), NLEMXF_Success);
    ASSERT_NE(table, nullptr);
    EXPECT_LT(table->indexEntryCount, 10u);
    EXPECT_LT(g_log.largest, 200u);
    FreeNLEMXFIndexTable(table);

    // The buffer ending inside the delta array is the end of the data.
    SegmentSpec deltas;
    deltas.deltas = 50;
    segment = IndexSegment(deltas);
    segment.data.resize(160);
    table = nullptr;
    EXPECT_THROW(ParseNLEMXFIndexTable(segment.data.data(), segment.size(), &table), const char*);
    FreeNLEMXFIndexTable(table);

    // Not a segment; no output place; each allocation refused in turn.
    table = nullptr;
    const Bytes partition = PartitionPack(0, 16, 0);
    EXPECT_EQ(ParseNLEMXFIndexTable(partition.data.data(), partition.size(), &table), NLEMXF_NotIndexSegment);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(ParseNLEMXFIndexTable(partition.data.data(), 10, &table), NLEMXF_NotIndexSegment);
    EXPECT_EQ(ParseNLEMXFIndexTable(partition.data.data(), partition.size(), nullptr), NLEMXF_NullPointer);
    SegmentSpec sliced;
    sliced.slices = 1;
    sliced.itemSize = 15;
    sliced.entries = sliced.entriesWritten = 3;
    segment = IndexSegment(sliced);
    for (int failAt = 0; failAt < 6; ++failAt) {
        g_log.failAt = failAt;
        g_log.requests = 0;
        table = nullptr;
        const NLEMXF_ReturnCode result = ParseNLEMXFIndexTable(segment.data.data(), segment.size(), &table);
        EXPECT_EQ(result, NLEMXF_OutOfMemory) << failAt;
        FreeNLEMXFIndexTable(table);
    }
    g_log.failAt = -1;
}

}  // namespace

namespace {

// The older build reads the pack's and the fill's lengths as four fixed bytes: the 0x83 form reads
// as with BER lengths; another form shifts every later field; the fill's length is masked with
// 0x7CFFFFFF and counts toward where the index table starts.
TEST_F(NleMxf, FourByteLengths) {
    const auto parse = [](const Bytes& pack, NLEMXFPartition** partition) {
        return ParseNLEMXFPartition(pack.data.data(), pack.size(), partition, PartitionLengthForm::FourBytes);
    };
    {
        Bytes pack = PartitionPack(1, 16, 1);
        NLEMXFPartition* partition = nullptr;
        ASSERT_EQ(parse(pack, &partition), NLEMXF_Success);
        EXPECT_EQ(partition->length, 0x83000000u | (pack.size() - 20));
        EXPECT_EQ(partition->footerPartition, 0x12345u);
        EXPECT_EQ(partition->essenceContainers[0].bytes[0], 0x10);
        EXPECT_EQ(partition->indexTableOffset, 0u);  // no index bytes
        FreeNLEMXFPartition(partition);
    }
    {
        // A five-byte BER length: the BER reading finds the fields, the fixed one is a byte off.
        Bytes pack = PartitionPack(1, 16, 1);
        pack.data.insert(pack.data.begin() + 16, 0x84);
        pack.data[17] = 0x00;
        NLEMXFPartition* ber = nullptr;
        ASSERT_EQ(ParseNLEMXFPartition(pack.data.data(), pack.size(), &ber), NLEMXF_Success);
        EXPECT_EQ(ber->footerPartition, 0x12345u);
        FreeNLEMXFPartition(ber);
        // The label size is read from the count's bytes: not 16.
        NLEMXFPartition* fixed = nullptr;
        EXPECT_EQ(parse(pack, &fixed), NLEMXF_Unsupported);
        ASSERT_NE(fixed, nullptr);
        EXPECT_EQ(fixed->length >> 16, 0x8400u);
        // The previous partition's last byte and the footer's first seven.
        EXPECT_EQ(fixed->footerPartition, 0x123u);
        FreeNLEMXFPartition(fixed);
    }
    // With index bytes, the index table starts after the pack and its fill (whose 0x83 marker
    // is masked off): this partition + header bytes + 124 + 20 + fill.
    for (uint8_t version : {uint8_t{0x01}, uint8_t{0x02}}) {
        SCOPED_TRACE(version);
        Bytes value;
        value.u16(1).u16(3).u32(512).u64(0x1000).u64(0).u64(0x12345).u64(0x400).u64(0x99).u32(2).u64(0).u32(0);
        value.raw(std::vector<uint8_t>(16, 0xAB)).u32(1).u32(16).raw(std::vector<uint8_t>(16, 0x10));
        Bytes pack;
        pack.key(0x02, 0x05, 0x04, 0x04).ber(static_cast<uint32_t>(value.size())).raw(value.data);
        ASSERT_EQ(pack.size(), 124u);
        pack.raw({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, version, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00});
        pack.u32(0x83000100);
        pack.raw(std::vector<uint8_t>(0x100, 0));
        NLEMXFPartition* partition = nullptr;
        ASSERT_EQ(parse(pack, &partition), NLEMXF_Success);
        EXPECT_EQ(partition->indexTableOffset, 0x1000u + 0x400u + 124u + (version == 0x01 ? 20u + 0x100u : 0u));
        FreeNLEMXFPartition(partition);
    }
    {
        // Two labels do not fit the 124-byte window the mapping reads.
        Bytes pack = PartitionPack(2, 16, 2);
        pack.data.resize(124);
        NLEMXFPartition* partition = nullptr;
        EXPECT_THROW(parse(pack, &partition), const char*);
        FreeNLEMXFPartition(partition);
    }
}

// The segment parser counts what it read, added to what the caller counted before, and nothing
// when it stops before reading.
TEST_F(NleMxf, IndexSegmentsCountWhatTheyConsume) {
    Bytes segment = IndexSegment(SegmentSpec{});
    uint32_t consumed = 7;
    NLEMXF_IndexTable* table = nullptr;
    ASSERT_EQ(ParseNLEMXFIndexTable(segment.data.data(), segment.size(), &table, &consumed), NLEMXF_Success);
    EXPECT_EQ(consumed, 7u + segment.size());
    EXPECT_EQ(ParseNLEMXFIndexTable(segment.data.data(), segment.size(), &table, &consumed), NLEMXF_AlreadyParsed);
    EXPECT_EQ(consumed, 7u + segment.size());
    FreeNLEMXFIndexTable(table);
    table = nullptr;
    segment.data[3] = 0x35;
    EXPECT_EQ(ParseNLEMXFIndexTable(segment.data.data(), segment.size(), &table, &consumed), NLEMXF_NotIndexSegment);
    EXPECT_EQ(consumed, 7u + segment.size());
}

}  // namespace
