// MXF files as bytes for the tests: the top-level packets walked by their BER lengths, and the
// header partition's metadata section.
#pragma once

#include <cstring>
#include <iomanip>
#include <sstream>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "klv_test_support.h"
#include "trelkit/mxf/packs.h"

namespace klv_test {

inline Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Packet {
    KLVKey key;
    size_t offset;  // of the key
    size_t size;    // key, length field and value
    size_t valueOffset;
};

// The top-level packets of the bytes, walked by their BER lengths.
inline std::vector<Packet> Walk(const Bytes& bytes) {
    std::vector<Packet> packets;
    size_t at = 0;
    while (at + 17 <= bytes.size()) {
        Packet packet;
        std::memcpy(packet.key.bytes, &bytes[at], 16);
        packet.offset = at;
        uint64_t length = bytes[at + 16];
        size_t p = at + 17;
        if (length & 0x80) {
            const int octets = static_cast<int>(length & 0x7F);
            length = 0;
            for (int i = 0; i < octets; ++i) length = length << 8 | bytes[p++];
        }
        packet.valueOffset = p;
        packet.size = p + length - at;
        packets.push_back(packet);
        at = p + length;
    }
    return packets;
}

// The header partition's metadata: from the primer pack to the end of the last set (the fill after it
// left out), and the partition's whole metadata section by its HeaderByteCount.
struct HeaderSection {
    Bytes sets;
    Bytes whole;
};

inline HeaderSection HeaderMetadata(const Bytes& file) {
    const std::vector<Packet> packets = Walk(file);
    EXPECT_TRUE(mxfutil::isPartitionPackKey(packets.at(0).key));
    MXFPartitionValue value;
    mxfutil::internalize(Bytes(file.begin() + packets[0].valueOffset, file.begin() + packets[0].offset + packets[0].size),
                         value);
    size_t i = 1;
    while (mxfutil::isFillItemKey(packets.at(i).key)) ++i;
    EXPECT_TRUE(packets[i].key == mxfkeys::PRIMER_PACK);
    const size_t start = packets[i].offset, end = start + value.HeaderByteCount;
    size_t lastSetEnd = start;
    for (; i < packets.size() && packets[i].offset < end; ++i) {
        if (!mxfutil::isFillItemKey(packets[i].key)) lastSetEnd = packets[i].offset + packets[i].size;
    }
    return {Bytes(file.begin() + start, file.begin() + lastSetEnd), Bytes(file.begin() + start, file.begin() + end)};
}

// Reports as "kind 4c4c0104 message;" each: the kind, the identifier's first four bytes, the text.
inline std::string ReportText(const std::vector<Report>& reports) {
    std::ostringstream text;
    for (const Report& r : reports) {
        text << r.kind << " " << std::hex;
        for (int i = 0; i < 4; ++i) text << std::setw(2) << std::setfill('0') << int(r.id.bytes[i]);
        text << std::dec << " " << r.message << ";";
    }
    return text.str();
}

}  // namespace klv_test
