/*
 * Builds MXF data in memory for the tests, from big-endian integers and keys up through KLV
 * packets and local sets to a complete OP-Atom file. BuildOpAtom works out the partition offsets
 * first, because the packs at the front already name the footer, and then appends header, body,
 * essence, footer and index in file order. HeaderMetadata supplies the primer and the sets, which
 * are linked by the ids from Uuid and Umid. For a sparse file the bytes come in two parts, a head
 * and a tail, which WriteSparseOpAtom puts at their offsets on disk. Options go in and offsets
 * come out through OpAtomLayout, with no state kept between calls.
 */
#include "test_mxf_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace jastro_test {

// Reads two hex digits at a time and steps over a dot if one follows, so dotted and undotted text
// both work. The digits must come in pairs. After the last pair p[2] is the terminator, and the
// step of 2 lands on it.
Bytes Key(const char* dotted) {
    Bytes b;
    for (const char* p = dotted; *p;) {
        // The copy of two characters stops strtoul after one byte; in undotted text it would
        // otherwise read on through all the digits.
        b.push_back(uint8_t(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        p += p[2] == '.' ? 3 : 2;
    }
    return b;
}

// Highest byte first, as MXF requires. Bits that do not fit are dropped: Put16 of 0x10203 writes
// 02 03.
void Put16(Bytes& b, uint64_t v) { for (int i = 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i))); }
void Put32(Bytes& b, uint64_t v) { for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i))); }
void Put64(Bytes& b, uint64_t v) { for (int i = 7; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i))); }
// more must not be b itself, since a vector cannot insert a range of its own elements.
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// The length uses the long form: 0x83 announces three length bytes, so 300 becomes 83 00 01 2c.
// Short values get the same form, which keeps key and length at 20 bytes; the offsets in
// BuildOpAtom count on that. A value must stay below 16 MiB.
Bytes Klv(const Bytes& key, const Bytes& value) {
    Bytes b = key;
    b.push_back(0x83);
    b.push_back(uint8_t(value.size() >> 16));
    b.push_back(uint8_t(value.size() >> 8));
    b.push_back(uint8_t(value.size()));
    Append(b, value);
    return b;
}

// An item is a 2-byte tag, a 2-byte length and the value, so a 4-byte number takes 8 bytes. A
// value may have at most 65535 bytes. Items keep the order given.
Bytes LocalSet(const char* key, const std::vector<Item>& items) {
    Bytes value;
    for (const Item& item : items) {
        Put16(value, item.tag);
        Put16(value, item.value.size());
        Append(value, item.value);
    }
    return Klv(Key(key), value);
}

// Ids differ in the last byte only. A reference reaches a set when both were made from the same
// id.
Bytes Uuid(uint8_t id) {
    Bytes b = {0xa0, 0x5e, 0x11, 0x7a, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0};
    b[15] = id;
    return b;
}

// 32 bytes: 16 from the key, then 0x30 to 0x3f, the last of which is replaced by id.
Bytes Umid(uint8_t id) {
    Bytes b = Key("06.0a.2b.34.01.01.01.05.01.01.0d.20.13.00.00.00");
    for (int i = 0; i < 16; ++i) b.push_back(uint8_t(0x30 + i));
    b[31] = id;
    return b;
}

// Also used for lists of labels. Entries must be 16 bytes long, because that size is written ahead
// of them; an empty list gives just the 8-byte header.
Bytes RefBatch(const std::vector<Bytes>& refs) {
    Bytes b;
    Put32(b, refs.size());
    Put32(b, 16);
    for (const Bytes& r : refs) Append(b, r);
    return b;
}

// Nothing is reduced here, so 32:18 reaches the reader as 32:18.
Bytes Rational(uint32_t n, uint32_t d) {
    Bytes b;
    Put32(b, n);
    Put32(b, d);
    return b;
}

// Writes UTF-16 code units in big-endian order, without a terminator; a character outside the
// basic plane takes two units.
Bytes Utf16(const std::u16string& text) {
    Bytes b;
    for (char16_t c : text) Put16(b, c);
    return b;
}

namespace {

Bytes U8(uint8_t v) { return Bytes{v}; }
Bytes U32(uint32_t v) { Bytes b; Put32(b, v); return b; }
Bytes U64(uint64_t v) { Bytes b; Put64(b, v); return b; }

const char* kPictureDef = "06.0e.2b.34.04.01.01.01.01.03.02.02.01.00.00.00";
const char* kOpAtom = "06.0e.2b.34.04.01.01.02.0d.01.02.01.10.00.00.00";
const char* kVc3Coding = "06.0e.2b.34.04.01.01.01.04.01.02.02.71.13.00.00";

// Tag and label of every property the writer sets, for the primer pack.
const std::pair<uint16_t, const char*> kPrimer[] = {
    {0x3c0a, "06.0e.2b.34.01.01.01.01.01.01.15.02.00.00.00.00"}, {0x3b03, "06.0e.2b.34.01.01.01.02.06.01.01.04.02.01.00.00"},
    {0x3b09, "06.0e.2b.34.01.01.01.05.01.02.02.03.00.00.00.00"}, {0x1901, "06.0e.2b.34.01.01.01.02.06.01.01.04.05.01.00.00"},
    {0x1902, "06.0e.2b.34.01.01.01.02.06.01.01.04.05.02.00.00"}, {0x2701, "06.0e.2b.34.01.01.01.02.06.01.01.06.01.00.00.00"},
    {0x3f06, "06.0e.2b.34.01.01.01.04.01.03.04.05.00.00.00.00"}, {0x3f07, "06.0e.2b.34.01.01.01.04.01.03.04.04.00.00.00.00"},
    {0x4401, "06.0e.2b.34.01.01.01.01.01.01.15.10.00.00.00.00"}, {0x4402, "06.0e.2b.34.01.01.01.01.01.03.03.02.01.00.00.00"},
    {0x4403, "06.0e.2b.34.01.01.01.02.06.01.01.04.06.05.00.00"}, {0x4701, "06.0e.2b.34.01.01.01.02.06.01.01.04.02.03.00.00"},
    {0x4801, "06.0e.2b.34.01.01.01.02.01.07.01.01.00.00.00.00"}, {0x4804, "06.0e.2b.34.01.01.01.02.01.04.01.03.00.00.00.00"},
    {0x4803, "06.0e.2b.34.01.01.01.02.06.01.01.04.02.04.00.00"}, {0x4b01, "06.0e.2b.34.01.01.01.02.05.30.04.05.00.00.00.00"},
    {0x4b02, "06.0e.2b.34.01.01.01.02.07.02.01.03.01.03.00.00"}, {0x0201, "06.0e.2b.34.01.01.01.02.04.07.01.00.00.00.00.00"},
    {0x0202, "06.0e.2b.34.01.01.01.02.07.02.02.01.01.03.00.00"}, {0x1001, "06.0e.2b.34.01.01.01.02.06.01.01.04.06.09.00.00"},
    {0x1101, "06.0e.2b.34.01.01.01.02.06.01.01.03.01.00.00.00"}, {0x1102, "06.0e.2b.34.01.01.01.02.06.01.01.03.02.00.00.00"},
    {0x1201, "06.0e.2b.34.01.01.01.02.07.02.01.03.01.04.00.00"}, {0x3001, "06.0e.2b.34.01.01.01.01.04.06.01.01.00.00.00.00"},
    {0x3002, "06.0e.2b.34.01.01.01.01.04.06.01.02.00.00.00.00"}, {0x3004, "06.0e.2b.34.01.01.01.02.06.01.01.04.01.02.00.00"},
    {0x3006, "06.0e.2b.34.01.01.01.05.06.01.01.03.05.00.00.00"}, {0x3201, "06.0e.2b.34.01.01.01.02.04.01.06.01.00.00.00.00"},
    {0x3202, "06.0e.2b.34.01.01.01.01.04.01.05.02.01.00.00.00"}, {0x3203, "06.0e.2b.34.01.01.01.01.04.01.05.02.02.00.00.00"},
    {0x320c, "06.0e.2b.34.01.01.01.01.04.01.03.01.04.00.00.00"}, {0x320d, "06.0e.2b.34.01.01.01.02.04.01.03.02.05.00.00.00"},
    {0x320e, "06.0e.2b.34.01.01.01.01.04.01.01.01.01.00.00.00"}, {0x3301, "06.0e.2b.34.01.01.01.02.04.01.05.03.0a.00.00.00"},
    {0x3302, "06.0e.2b.34.01.01.01.01.04.01.05.03.05.00.00.00"},
};

// Every field has a fixed width, so a pack is 124 bytes whatever the arguments: 20 for key and
// length, 64 for the numbers, 16 for the label and 24 for the batch. BuildOpAtom relies on this
// when it measures a pack of zeros.
Bytes PartitionPack(const char* key, uint64_t self, uint64_t previous, uint64_t footer, uint64_t headerBytes,
                    uint64_t indexBytes, uint32_t indexSID, uint32_t bodySID) {
    Bytes v;
    Put16(v, 1);
    Put16(v, 3);
    // A KAG of 1 needs no alignment, so the partitions follow each other without fill items.
    Put32(v, 1);
    Put64(v, self);
    Put64(v, previous);
    Put64(v, footer);
    Put64(v, headerBytes);
    Put64(v, indexBytes);
    Put32(v, indexSID);
    Put64(v, 0);
    Put32(v, bodySID);
    Append(v, Key(kOpAtom));
    // This label is fixed; the essenceContainer option changes only the descriptor.
    Append(v, RefBatch({Key("06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.11.01.00")}));
    return Klv(Key(key), v);
}

// Returns the primer pack followed by the sets, and reports the size of the primer alone through
// primerSize, which must not be null.
Bytes HeaderMetadata(const OpAtomOptions& o, uint64_t frames, uint64_t* primerSize) {
    Bytes primer;
    Put32(primer, sizeof kPrimer / sizeof kPrimer[0]);
    // An entry is a 2-byte tag and a 16-byte label.
    Put32(primer, 18);
    for (const auto& [tag, label] : kPrimer) {
        Put16(primer, tag);
        Append(primer, Key(label));
    }
    Bytes m = Klv(Key("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.05.01.00"), primer);
    *primerSize = m.size();
    const Bytes rate = Rational(o.editRateNumerator, o.editRateDenominator);
    // Instance ids: 1 preface, 2 content storage, 3 essence container data, 4 material package,
    // 5 its track, 6 its sequence, 7 its clip, 8 source package, 9 its track, 10 its sequence,
    // 11 its clip, 12 descriptor.
    Append(m, LocalSet("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.2f.00",
                       {{0x3c0a, Uuid(1)}, {0x3b03, Uuid(2)}, {0x3b09, Key(kOpAtom)}}));
    Append(m, LocalSet("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.18.00",
                       {{0x3c0a, Uuid(2)}, {0x1901, RefBatch({Uuid(4), Uuid(8)})}, {0x1902, RefBatch({Uuid(3)})}}));
    // Ties the source package, by its Umid 0x22, to the essence: body SID 1 and index SID 2, the
    // same numbers that the partition packs and the index segment use.
    Append(m, LocalSet("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.23.00",
                       {{0x3c0a, Uuid(3)}, {0x2701, Umid(0x22)}, {0x3f06, U32(2)}, {0x3f07, U32(1)}}));
    auto track = [&](uint8_t id, uint32_t number, uint8_t sequence) {
        return LocalSet("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.3b.00",
                        {{0x3c0a, Uuid(id)}, {0x4801, U32(1)}, {0x4804, U32(number)}, {0x4b01, rate},
                         {0x4b02, U64(0)}, {0x4803, Uuid(sequence)}});
    };
    auto sequence = [&](uint8_t id, uint8_t clip) {
        return LocalSet("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.0f.00",
                        {{0x3c0a, Uuid(id)}, {0x0201, Key(kPictureDef)}, {0x0202, U64(frames)}, {0x1001, RefBatch({Uuid(clip)})}});
    };
    auto clip = [&](uint8_t id, const Bytes& package, uint32_t trackID) {
        return LocalSet("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.11.00",
                        {{0x3c0a, Uuid(id)}, {0x0201, Key(kPictureDef)}, {0x0202, U64(frames)}, {0x1201, U64(0)},
                         {0x1101, package}, {0x1102, U32(trackID)}});
    };
    Append(m, LocalSet("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.36.00",
                       {{0x3c0a, Uuid(4)}, {0x4401, Umid(0x11)}, {0x4402, Utf16(u"Clip \u00e9\u4e2d")},
                        {0x4403, RefBatch({Uuid(5)})}}));
    Append(m, track(5, 0, 6));
    Append(m, sequence(6, 7));
    // Leads from the material package to track 1 of the source package, whose Umid is also 0x22.
    Append(m, clip(7, Umid(0x22), 1));
    std::vector<Item> source = {{0x3c0a, Uuid(8)}, {0x4401, Umid(0x22)}, {0x4403, RefBatch({Uuid(9)})}};
    // Without the descriptor option only this reference is left out; set 12 is still written
    // below, with nothing pointing to it.
    if (o.descriptor) source.push_back({0x4701, Uuid(12)});
    Append(m, LocalSet("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.37.00", source));
    // With duplicateReference both tracks name sequence 6, so the second track asks for a set that
    // the first already refers to, and sequence 10 is left unreferenced.
    Append(m, track(9, o.trackNumber, o.duplicateReference ? 6 : 10));
    Append(m, sequence(10, 11));
    Append(m, clip(11, Bytes(32, 0), 0));
    Bytes lineMap;
    // The count must agree with the entries appended below: two lines or none.
    Put32(lineMap, o.emptyLineMap ? 0 : 2);
    Put32(lineMap, 4);
    if (!o.emptyLineMap) {
        Put32(lineMap, 42);
        Put32(lineMap, 0);
    }
    Append(m, LocalSet("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.28.00",
                       {{0x3c0a, Uuid(12)}, {0x3001, rate}, {0x3002, U64(frames)}, {0x3004, Key(o.essenceContainer)},
                        {0x3006, U32(1)}, {0x3201, Key(kVc3Coding)}, {0x3202, U32(1080)}, {0x3203, U32(1920)},
                        {0x320c, U8(o.frameLayout)}, {0x320d, lineMap}, {0x320e, Rational(16, 9)},
                        {0x3301, U32(8)}, {0x3302, U32(2)}}));
    // Follows the sets as a packet of its own, with the bytes of the text unchanged, and counts
    // towards the header size in the partition pack.
    if (!o.textItem.empty())
        Append(m, Klv(Key("06.0e.2b.34.01.01.01.05.03.01.02.20.01.00.00.00"), Bytes(o.textItem.begin(), o.textItem.end())));
    return m;
}

}  // namespace

// Starts with the five prefix bytes and holds fill after them. A size below 5 cuts the prefix
// short, so 3 gives 00 00 02.
Bytes Vc3Frame(size_t size, uint8_t fill) {
    Bytes frame(size, fill);
    const uint8_t prefix[5] = {0x00, 0x00, 0x02, 0x80, 0x01};
    std::copy(prefix, prefix + std::min<size_t>(5, size), frame.begin());
    return frame;
}

// Returns the whole file, or for a sparse one only the part before the essence. The rest of a
// sparse file is handed over in layout->tail, so such callers must pass a layout. The offsets in
// layout count from the start of the file in both cases.
Bytes BuildOpAtom(const OpAtomOptions& o, OpAtomLayout* layout) {
    const bool sparse = o.frames.empty() && o.sparseFrames;
    const uint64_t frames = sparse ? o.sparseFrames : o.frames.size();
    // The first frame stands for all of them: the frames must be equally long, or the footer
    // offset and the index would not match the essence.
    const uint64_t frameSize = sparse ? o.sparseFrameSize : frames ? o.frames[0].size() : 0;
    const uint64_t eubc = 16 + 4 + frameSize;
    uint64_t primerSize = 0;
    const Bytes metadata = HeaderMetadata(o, frames, &primerSize);
    // Offsets are needed before the real packs can be written, so the size is taken from a pack
    // with zeros.
    const uint64_t packSize = PartitionPack("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.04.00", 0, 0, 0, 0, 0, 0, 0).size();
    const uint64_t body = packSize + metadata.size();
    // With 2000 bytes of metadata and two frames of 100, body is 124 + 2000 = 2124 and footer is
    // 2124 + 124 + 2 * 120 = 2488.
    const uint64_t footer = body + packSize + frames * eubc;

    // One byte count serves all edit units, so no index entries are needed. A negative
    // indexDuration means the true frame count; other values let the index disagree with the
    // essence. Keep the item order: indexDurationOffset below counts 68 bytes from the start of
    // the segment to the duration value.
    Bytes segment = LocalSet("06.0e.2b.34.02.53.01.01.0d.01.02.01.01.10.01.00",
                             {{0x3c0a, Uuid(40)}, {0x3f0b, Rational(o.editRateNumerator, o.editRateDenominator)},
                              {0x3f0c, U64(0)}, {0x3f0d, U64(o.indexDuration < 0 ? frames : uint64_t(o.indexDuration))},
                              {0x3f05, U32(uint32_t(eubc))}, {0x3f06, U32(2)}, {0x3f07, U32(1)}});

    Bytes file = PartitionPack("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.04.00", 0, 0, footer, metadata.size(), 0, 0, 0);
    Append(file, metadata);
    Append(file, PartitionPack("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.03.04.00", body, 0, footer, 0, 0, 0, 1));
    const uint64_t essence = file.size();
    const Bytes elementKey = Key("06.0e.2b.34.01.02.01.01.0d.01.03.01.00.00.00.00");
    for (const Bytes& f : o.frames) {
        Bytes key = elementKey;
        // The last four key bytes are the track number, which links the element to its track:
        // 0x15010501 ends the key with 15 01 05 01.
        for (int i = 0; i < 4; ++i) key[12 + i] = uint8_t(o.trackNumber >> (8 * (3 - i)));
        Append(file, Klv(key, f));
    }
    const Bytes head = file;
    // Sparse files keep the footer apart, so no gap of essence is ever held in memory.
    Bytes tail;
    Bytes& out = sparse ? tail : file;
    // Gives the offset in the finished file, also when the bytes go to tail, which begins at
    // footer.
    auto pos = [&] { return sparse ? footer + tail.size() : file.size(); };
    Append(out, PartitionPack("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.04.04.00", footer, body, footer, 0,
                              segment.size(), 2, 0));
    const uint64_t segmentAt = pos();
    Append(out, segment);
    const uint64_t rip = pos();
    if (o.randomIndexPack) {
        Bytes v;
        // One entry of 12 bytes per partition, in file order; header and footer carry no essence
        // and have SID 0.
        for (auto [sid, offset] : {std::pair<uint32_t, uint64_t>{0, 0}, {1, body}, {0, footer}}) {
            Put32(v, sid);
            Put64(v, offset);
        }
        // The total length includes key, length and this field itself: 20 + 36 + 4 = 60. A reader
        // takes it from the last four bytes of the file and steps back to the start of the pack.
        Put32(v, 16 + 4 + v.size() + 4);
        Append(out, Klv(Key("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.11.01.00"), v));
    }
    if (layout) {
        layout->headerPartitionSize = body;
        layout->primerOffset = packSize;
        layout->bodyPartition = body;
        layout->essenceStart = essence;
        layout->editUnitByteCount = eubc;
        layout->footerPartition = footer;
        // The fourth item of the segment: 20 bytes of key and length, then 3 items before it.
        layout->indexDurationOffset = segmentAt + 20 + (4 + 16) + (4 + 8) + (4 + 8) + 4;
        layout->ripOffset = rip;
        layout->tail = tail;
    }
    return sparse ? head : file;
}

// Makes a large file cheaply by writing its two ends and at most three short pieces of essence.
// frames must be at least 1, since frames - 1 is used as a unit number. With 1 frame the three
// pieces fall on the same place, and with 100 they are units 0, 1 and 99.
void WriteSparseOpAtom(const std::string& path, uint64_t frames, uint64_t frameSize) {
    OpAtomOptions o;
    o.sparseFrames = frames;
    o.sparseFrameSize = frameSize;
    OpAtomLayout layout;
    const Bytes head = BuildOpAtom(o, &layout);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    // Seeks to an absolute offset before writing. Going past the end leaves a gap that reads as
    // zeros, which many file systems do not store.
    auto put = [&](uint64_t at, const Bytes& bytes) {
        std::fseek(f, long(at), SEEK_SET);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    };
    put(0, head);
    // The last four bytes must match the track number in the head. The length states the full
    // frameSize although only five bytes of picture follow, so a reader that skips by length
    // arrives at the next unit.
    Bytes element = Key("06.0e.2b.34.01.02.01.01.0d.01.03.01.15.01.05.01");
    element.push_back(0x83);
    element.push_back(uint8_t(frameSize >> 16));
    element.push_back(uint8_t(frameSize >> 8));
    element.push_back(uint8_t(frameSize));
    // Each written picture begins as a VC-3 picture does.
    Append(element, Vc3Frame(5, 0));
    // The first, the second (whose key ends the first where its length says) and the last.
    for (uint64_t unit : {uint64_t(0), std::min<uint64_t>(1, frames - 1), frames - 1})
        put(layout.essenceStart + unit * layout.editUnitByteCount, element);
    // The footer offset lies past the last unit, so this write also gives the file its full size.
    put(layout.footerPartition, layout.tail);
    std::fclose(f);
}

}  // namespace jastro_test
