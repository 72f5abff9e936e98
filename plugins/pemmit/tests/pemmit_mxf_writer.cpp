/*
 * Assembles MXF files in memory and patches existing ones. For video, ParsePackets and then
 * AddPictureKinds turn ffprobe listings into packets, and VideoLayout gathers their bytes and
 * derives the index entries, whose flags depend on the picture kinds. PemmitFile wraps essence and
 * entries in partitions around the source's own header metadata. The functions after VideoLayout
 * edit a byte vector in place and keep its size, so the offsets stored in the file stay valid.
 */
#include "pemmit_mxf_writer.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>

namespace pemmit_test {

namespace {

// Writes the low `size` bytes of value, most significant first: Put(out, 0x1234, 2) appends 0x12,
// 0x34. Higher bits are dropped silently, and size must not pass 8, the width of value.
void Put(std::vector<uint8_t>& out, uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

// A const at namespace scope is private to its source file by default; the extern declarations in
// the included header are what let the tests link to these labels.
const uint8_t kVideoContainer[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x02,
                                     0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x02};
const uint8_t kSoundContainer[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                     0x0d, 0x01, 0x03, 0x01, 0x02, 0x06, 0x04, 0x00};

const uint8_t kDV25Container525[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                       0x0d, 0x01, 0x03, 0x01, 0x02, 0x02, 0x01, 0x02};
const uint8_t kDV25Container625[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                       0x0d, 0x01, 0x03, 0x01, 0x02, 0x02, 0x02, 0x02};

namespace {

// Appends exactly 124 bytes, a size PemmitFile's offsets rely on: 16 of key, 4 of length and 104
// (0x68) of value, made of 88 bytes of fixed fields and one 16-byte label. A second label would
// change the length here and the sums there. The kinds in use are 0x02 header, 0x03 body and 0x04
// footer.
void PartitionPack(std::vector<uint8_t>& out, uint8_t kind, uint64_t thisPartition, uint64_t footer,
                   uint64_t headerBytes, const uint8_t* label) {
    const uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                             0x0d, 0x01, 0x02, 0x01, 0x01, kind, 0x04, 0x00};
    out.insert(out.end(), key, key + 16);
    Put(out, 0x83000068, 4);
    Put(out, 1, 2), Put(out, 3, 2), Put(out, 1, 4);
    Put(out, thisPartition, 8), Put(out, 0, 8), Put(out, footer, 8), Put(out, headerBytes, 8), Put(out, 0, 8);
    // The footer holds the index (stream 2), the body partition the essence (stream 1).
    Put(out, kind == 0x04 ? 2 : 0, 4), Put(out, 0, 8), Put(out, kind == 0x03 ? 1 : 0, 4);
    const uint8_t atom[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x02,
                              0x0d, 0x01, 0x02, 0x01, 0x10, 0x00, 0x00, 0x00};
    out.insert(out.end(), atom, atom + 16);
    Put(out, 1, 4), Put(out, 16, 4);
    out.insert(out.end(), label, label + 16);
}

}  // namespace

std::vector<uint8_t> PemmitFile(const std::vector<uint8_t>& source, const std::vector<uint8_t>& essence,
                                const std::vector<Entry>& entries, uint32_t perSegment, const uint8_t* label,
                                uint64_t paddedHeaderBytes) {
    // The header metadata's size sits at byte 52 of the pack: 16 of key, 4 of length, 8 of version
    // and alignment fields, then three 8-byte offsets. The source must therefore begin with its
    // header partition pack and use the four-byte length form.
    uint64_t sourceHeaderBytes = 0;
    for (int i = 0; i < 8; ++i) {
        sourceHeaderBytes = sourceHeaderBytes << 8 | source[52 + i];
    }
    // A padded size at or below the source's own changes nothing. One above it must be at least 20
    // larger, since the fill item's key and length take 20 bytes before its zeros.
    const uint64_t headerBytes = std::max(sourceHeaderBytes, paddedHeaderBytes);
    std::vector<uint8_t> out;
    // Needed before the parts exist, because the header pack already states it. The 148 is the
    // body pack (124) plus the essence element's key (16) and length (8): 1000 bytes of metadata
    // and 400 of essence put the footer at 1672.
    const uint64_t footer = 124 + headerBytes + 148 + essence.size();
    PartitionPack(out, 0x02, 0, footer, headerBytes, label);
    // The source's metadata begins after the fill that aligns it; ours right after the pack.
    size_t start = 124;
    // Steps over fill items, each 20 bytes plus its three-byte length. Only telling bytes of the
    // key are compared.
    while (start + 20 <= source.size() && source[start + 4] == 0x01 && source[start + 8] == 0x03 &&
           source[start + 11] == 0x10 && source[start + 16] == 0x83) {
        start += 20 + (size_t(source[start + 17]) << 16 | size_t(source[start + 18]) << 8 | source[start + 19]);
    }
    out.insert(out.end(), source.begin() + static_cast<ptrdiff_t>(start),
               source.begin() + static_cast<ptrdiff_t>(start + sourceHeaderBytes));
    if (headerBytes > sourceHeaderBytes) {
        // A fill item takes the metadata to the size asked for.
        const uint8_t fill[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02,
                                  0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
        out.insert(out.end(), fill, fill + 16);
        const uint64_t rest = headerBytes - sourceHeaderBytes - 20;
        Put(out, 0x83000000 | rest, 4);
        out.insert(out.end(), rest, 0);
    }
    // out.size() is read before the pack is appended, so it is the pack's own position.
    PartitionPack(out, 0x03, out.size(), footer, 0, label);
    // The source's own essence key, so that its track number still names the essence's track.
    uint8_t essenceKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                              0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x01};
    // Only 12 bytes are matched, because the last four form the track number and are taken from
    // the source. With no match the default key above stands.
    const auto sourceKey = std::search(source.begin() + static_cast<ptrdiff_t>(start + sourceHeaderBytes),
                                       source.end(), essenceKey, essenceKey + 12);
    if (source.end() - sourceKey >= 16) {
        std::copy(sourceKey, sourceKey + 16, essenceKey);
    }
    out.insert(out.end(), essenceKey, essenceKey + 16);
    // 0x87 announces seven length bytes, which keeps key and length at the 24 bytes counted in the
    // footer's position.
    out.push_back(0x87);
    Put(out, essence.size(), 7);
    out.insert(out.end(), essence.begin(), essence.end());
    if (out.size() != footer) {
        throw std::logic_error("the essence does not end at the footer");
    }
    PartitionPack(out, 0x04, footer, footer, 0, label);
    // 2500 entries at 1000 a segment give segments of 1000, 1000 and 500; no entries give no
    // segment. A perSegment of 0 would never advance.
    for (size_t first = 0; first < entries.size(); first += perSegment) {
        const size_t count = std::min<size_t>(perSegment, entries.size() - first);
        const uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                 0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
        out.insert(out.end(), key, key + 16);
        // The items before the entries, tags and lengths included, come to 97 bytes, and each
        // entry takes 11. A new item below has to be added to this sum.
        Put(out, 0x83000000 | (97 + 11 * count), 4);
        Put(out, 0x3c0a, 2), Put(out, 16, 2), out.insert(out.end(), 16, 0x11);
        Put(out, 0x3f0b, 2), Put(out, 8, 2), Put(out, 30000, 4), Put(out, 1001, 4);
        Put(out, 0x3f0c, 2), Put(out, 8, 2), Put(out, first, 8);
        Put(out, 0x3f0d, 2), Put(out, 8, 2), Put(out, count, 8);
        // An edit unit size of 0 says the sizes vary, so positions come from the entries. The two
        // stream numbers after it, 2 for the index and 1 for the essence, must match those in
        // PartitionPack.
        Put(out, 0x3f05, 2), Put(out, 4, 2), Put(out, 0, 4);
        Put(out, 0x3f06, 2), Put(out, 4, 2), Put(out, 2, 4);
        Put(out, 0x3f07, 2), Put(out, 4, 2), Put(out, 1, 4);
        Put(out, 0x3f08, 2), Put(out, 1, 2), Put(out, 0, 1);
        // This item's length has two bytes, which limits a segment to 5957 entries: 8 + 11 * 5957
        // = 65535.
        Put(out, 0x3f0a, 2), Put(out, 8 + 11 * count, 2), Put(out, count, 4), Put(out, 11, 4);
        for (size_t i = first; i < first + count; ++i) {
            Put(out, static_cast<uint8_t>(entries[i].temporalOffset), 1);
            Put(out, static_cast<uint8_t>(entries[i].keyFrameOffset), 1);
            Put(out, entries[i].flags, 1);
            Put(out, entries[i].streamOffset, 8);
        }
    }
    return out;
}

namespace {

// The "key=value" fields of one line of ffprobe's compact output.
std::map<std::string, std::string> Fields(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '|');) {
        const size_t equals = part.find('=');
        // The leading section name has no '=' and is dropped. When a key comes twice, the first
        // value stays.
        if (equals != std::string::npos && fields.count(part.substr(0, equals)) == 0) {
            fields[part.substr(0, equals)] = part.substr(equals + 1);
        }
    }
    return fields;
}

}  // namespace

std::vector<Packet> ParsePackets(const std::string& listing) {
    std::vector<Packet> packets;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("packet|", 0) != 0) {
            continue;
        }
        auto f = Fields(line);
        // A missing or non-numeric pos, size or pts makes the conversion throw, so a bad listing
        // fails here instead of giving packets at 0.
        packets.push_back({std::stoull(f["pos"]), std::stoull(f["size"]), std::stoll(f["pts"]),
                           !f["flags"].empty() && f["flags"][0] == 'K', '?'});
    }
    return packets;
}

void AddPictureKinds(const std::string& listing, std::vector<Packet>& packets) {
    // Frames are listed in display order and packets in stored order, so the two are joined by
    // file position. The map points into the vector, which must not grow while it is in use.
    std::map<uint64_t, Packet*> at;
    for (Packet& p : packets) {
        at[p.pos] = &p;
    }
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("frame|", 0) != 0) {
            continue;
        }
        auto f = Fields(line);
        if (f["pkt_pos"].empty() || f["pict_type"].empty()) {
            continue;
        }
        const auto packet = at.find(std::stoull(f["pkt_pos"]));
        if (packet != at.end()) {
            packet->second->kind = f["pict_type"][0];
        }
    }
}

std::vector<uint8_t> VideoLayout(const std::vector<uint8_t>& sourceBytes, const std::vector<Packet>& packets,
                                 uint32_t perSegment, const uint8_t* label) {
    std::vector<uint8_t> essence;
    std::vector<Entry> entries(packets.size());
    // Needs pts that count frames from 0; other time units would leave display positions without a
    // match.
    std::map<int64_t, size_t> storedAt;  // display position -> stored index
    for (size_t i = 0; i < packets.size(); ++i) {
        storedAt[packets[i].pts] = i;
    }
    int64_t lastKey = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        const Packet& p = packets[i];
        // Taken before the packet is appended, so it is where this packet starts in the essence.
        entries[i].streamOffset = essence.size();
        essence.insert(essence.end(), sourceBytes.begin() + static_cast<ptrdiff_t>(p.pos),
                       sourceBytes.begin() + static_cast<ptrdiff_t>(p.pos + p.size));
        if (p.key) {
            lastKey = static_cast<int64_t>(i);
        }
        // Zero at a key packet and negative after it. The distance must fit a signed byte, so a
        // key packet may lie at most 128 back.
        entries[i].keyFrameOffset = static_cast<int8_t>(lastKey - static_cast<int64_t>(i));
        entries[i].flags = p.kind == 'I' ? 0xC0 : p.kind == 'P' ? 0x22 : 0x33;
        // The entry at display position d tells where the sample shown at d is stored.
        const auto shown = storedAt.find(static_cast<int64_t>(i));
        // Packets stored with pts 0, 3, 1, 2 get offsets 0, 1, 1, -2: the picture shown at 1 is
        // stored at 2, and the one shown at 3 is stored at 1.
        entries[i].temporalOffset =
            shown == storedAt.end() ? 0 : static_cast<int8_t>(static_cast<int64_t>(shown->second) - static_cast<int64_t>(i));
    }
    return PemmitFile(sourceBytes, essence, entries, perSegment, label);
}

void SetAcceptedProductId(std::vector<uint8_t>& bytes) {
    const uint8_t accepted[16] = {0xb5, 0x19, 0x08, 0xe6, 0xea, 0x1c, 0x49, 0x13,
                                  0x9c, 0x18, 0xad, 0x6d, 0x1e, 0x58, 0x2d, 0xaf};
    for (size_t i = 0; i + 20 <= bytes.size(); ++i) {
        // Local tag 0x3c05 with a length of 16, found by a plain byte scan; only the first one is
        // changed.
        if (bytes[i] == 0x3c && bytes[i + 1] == 0x05 && bytes[i + 2] == 0x00 && bytes[i + 3] == 0x10) {
            std::copy(accepted, accepted + 16, bytes.begin() + static_cast<ptrdiff_t>(i + 4));
            return;
        }
    }
    throw std::runtime_error("no product id in the file");
}

void LowerTrackIds(std::vector<uint8_t>& bytes, uint8_t highest) {
    // The scan matches raw bytes, so it stops after 64 KiB to keep out of the essence further on.
    const size_t header = std::min<size_t>(bytes.size(), 0x10000);
    for (size_t i = 0; i + 8 <= header; ++i) {
        const bool track = bytes[i] == 0x48 && bytes[i + 1] == 0x01;
        const bool source = bytes[i] == 0x11 && bytes[i + 1] == 0x02;
        // Track ids and the source references to them move together, or the references would name
        // other tracks. With highest 3, ids 1, 2, 3 become 0, 1, 2, while 0 and 4 stay.
        if ((track || source) && bytes[i + 2] == 0x00 && bytes[i + 3] == 0x04 && bytes[i + 4] == 0 &&
            bytes[i + 5] == 0 && bytes[i + 6] == 0 && bytes[i + 7] > 0 && bytes[i + 7] <= highest) {
            bytes[i + 7] -= 1;
            // With the loop's own step this passes the whole 8-byte item.
            i += 7;
        }
    }
}

size_t ReplaceBytes(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
    size_t count = 0;
    // The search resumes behind each replacement, so bytes just written are not matched again.
    // `from` must not be empty, as it would match without advancing.
    for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); at != bytes.end();
         at = std::search(at + static_cast<ptrdiff_t>(from.size()), bytes.end(), from.begin(), from.end())) {
        std::copy(to.begin(), to.end(), at);
        ++count;
    }
    return count;
}

size_t ChangeHeaderItems(std::vector<uint8_t>& bytes, uint16_t wanted, int wantedSize, int64_t (*change)(int64_t)) {
    const auto number = [&](size_t at, int size) {
        uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            value = value << 8 | bytes[at + i];
        }
        return value;
    };
    size_t changed = 0;
    for (size_t at = 0; at + 17 <= bytes.size();) {
        const uint8_t* key = bytes.data() + at;
        if (key[0] != 0x06 || key[1] != 0x0e || key[2] != 0x2b || key[3] != 0x34) {
            break;  // not a KLV item: the walk has left the file's structure
        }
        size_t value = at + 17;
        uint64_t length = bytes[at + 16];
        // Below 0x80 the byte is the length itself; otherwise its low seven bits count the length
        // bytes that follow, so 83 00 00 68 means 104.
        if (length >= 0x80) {
            const int size = static_cast<int>(length & 0x7F);
            if (size > 8 || value + size > bytes.size()) {
                break;
            }
            length = number(value, size);
            value += size;
        }
        // Compared by subtraction because value + length could wrap with an eight-byte length.
        if (length > bytes.size() - value) {
            break;
        }
        // A header metadata set (an index table segment is a local set too, but holds no duration).
        const bool set = key[4] == 0x02 && key[5] == 0x53 && !(key[12] == 0x01 && key[13] == 0x10);
        for (size_t item = value; set && item + 4 <= value + length;) {
            const uint64_t tag = number(item, 2), size = number(item + 2, 2);
            if (tag == wanted && size == uint64_t(wantedSize) && item + 4 + size <= value + length) {
                // The value arrives without sign extension: four bytes of 0xFF reach `change` as
                // 4294967295, eight as -1. Its result is cut to wantedSize bytes.
                const uint64_t next = static_cast<uint64_t>(change(static_cast<int64_t>(number(item + 4, wantedSize))));
                for (int i = 0; i < wantedSize; ++i) {
                    bytes[item + 4 + i] = static_cast<uint8_t>(next >> (8 * (wantedSize - 1 - i)));
                }
                ++changed;
            }
            item += 4 + size;
        }
        // One step passes the whole item, however large, so essence bytes are never searched for
        // tags.
        at = value + length;
    }
    return changed;
}

}  // namespace pemmit_test
