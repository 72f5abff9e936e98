// Partition, primer and random index pack values: ffmpeg's packs re-encoded byte for byte, and the
// checks on malformed values.
#include <gtest/gtest.h>

#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "trelkit/mxf/packs.h"

namespace {

using namespace klv_test;

struct Packet {
    KLVKey key;
    unsigned char lengthForm;  // first byte of the length field
    Bytes value;
};

// The file's top-level KLV packets, walked by their BER lengths.
std::vector<Packet> Packets(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Packet> packets;
    size_t at = 0;
    while (at + 17 <= file.size()) {
        Packet packet;
        std::memcpy(packet.key.bytes, &file[at], 16);
        packet.lengthForm = file[at + 16];
        uint64_t length = packet.lengthForm;
        size_t p = at + 17;
        if (packet.lengthForm & 0x80) {
            length = 0;
            for (int i = 0; i < (packet.lengthForm & 0x7F); ++i) length = length << 8 | file[p++];
        }
        if (p + length > file.size()) break;
        packet.value.assign(file.begin() + p, file.begin() + p + length);
        packets.push_back(std::move(packet));
        at = p + length;
    }
    EXPECT_EQ(at, file.size());
    return packets;
}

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
                const unsigned char form = packet.lengthForm < 0x80 ? 1 : packet.lengthForm;
                mxfutil::internalize(packet.value, index, form);
                mxfutil::externalize(coded, index, form);
                EXPECT_EQ(index.entries.front().ByteOffset, 0u);
                ++indexes;
            } else {
                continue;
            }
            EXPECT_EQ(coded, packet.value) << Text(packet.key);
        }
        EXPECT_GE(partitions, 2);
        EXPECT_GE(primers, 1);
        EXPECT_EQ(indexes, 1);
    }
}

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
            const uint32_t overall = uint32_t(16 + 4 + c.size);  // right for the 4-byte field of 0x83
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
    two.entries = {{0, 0}, {1, 0x123456789AULL}};
    Bytes coded;
    mxfutil::externalize(coded, two, 0x83);
    ASSERT_EQ(coded.size(), 28u);
    EXPECT_EQ(Bytes(coded.end() - 4, coded.end()), (Bytes{0, 0, 0, 48}));
    MXFRandomIndex back;
    mxfutil::internalize(coded, back, 0x83);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[1].BodySID, 1u);
    EXPECT_EQ(back.entries[1].ByteOffset, 0x123456789AULL);
}

TEST(MXFPackValues, PrimerElementSizesAndPrinting) {
    auto primer = [](uint32_t size) {
        Bytes value;
        Append(value, {0, 0, 0, 1, 0, 0, 0, int(size), 0x3C, 0x0A});
        Append(value, mxfkeys::metadataRoot::instanceUID.key);
        AppendZeros(value, size > 18 ? size - 18 : 0);
        return value;
    };
    std::vector<MXFPrimerEntry> entries;
    EXPECT_EQ(Failure([&] { mxfutil::internalize(primer(20), entries); }), "");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].localTag, 0x3C0A);
    EXPECT_NE(Failure([&] { mxfutil::internalize(primer(17), entries); }).find("valid external length"),
              std::string::npos);

    // The default primer codes as 8 + 18 x 123 bytes and reads back.
    Bytes coded;
    mxfutil::externalize(coded, mxfprimers::defaultPrimer(), true);
    EXPECT_EQ(coded.size(), 2222u);
    mxfutil::internalize(coded, entries);
    ASSERT_EQ(entries.size(), 123u);
    EXPECT_EQ(entries[1].localTag, 0x0102);

    std::ostringstream out;
    out << std::setfill('*') << std::dec;
    out << MXFPrimerEntry{0x0102, mxfkeys::metadataObject::generationUID.key} << 255;
    EXPECT_EQ(out.str(), "{ 01.02, 06.0E.2B.34.01.01.01.02.05.20.07.01.08.00.00.00 }255");
    EXPECT_EQ(out.fill(), '*');
}

// A count of 0xFFFFFFFF in a short value, and a huge count on a pipe: an error, no large allocation.
TEST(MXFPackValues, ForgedCountsAllocateNothingLarge) {
    Bytes primer;
    Append(primer, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 18, 0x3C, 0x0A});
    Append(primer, mxfkeys::metadataRoot::instanceUID.key);
    std::vector<MXFPrimerEntry> entries;
    EXPECT_NE(Failure([&] { mxfutil::internalize(primer, entries); }).find("successful get()"), std::string::npos);
    EXPECT_LE(entries.capacity(), (1u << 20) / 18);

    MXFPartitionValue partition;
    Bytes pack(80, 0);
    Append(pack, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 16});
    EXPECT_NE(Failure([&] { mxfutil::internalize(pack, partition); }).find("successful read()"), std::string::npos);
    EXPECT_LE(partition.EssenceContainers.capacity(), (1u << 20) / 16);

    FILE* pipe = popen("head -c 8 /dev/zero | tr '\\000' '\\377'; head -c 2000000 /dev/zero", "r");
    ASSERT_NE(pipe, nullptr);
    {
        __gnu_cxx::stdio_filebuf<char> buffer(pipe, std::ios_base::in);
        std::istream in(&buffer);
        EXPECT_NE(Failure([&] { mxfutil::internalize(in, entries); }).find("successful"), std::string::npos);
    }
    pclose(pipe);
}

}  // namespace
