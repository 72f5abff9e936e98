// OP-Atom header layouts: the sizes and values of the coded header and footer, spanning, UMIDs
// derived per track, durations, descriptive metadata, and the limits of the header area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KLV.h"
#include "mxf_test_util.h"
#include "vardo/DMS/descriptive_metadata.h"
#include "vardo/Header/partition.h"
#include "vardo/mxf_labels.h"
#include "vardo/opatom_layout.h"

using namespace mxf_test;

namespace {

// Checks the coded header and footer byte by byte, without any essence or outside tool. Tests set
// values on a layout, fetch its bytes through Header or Footer, split them with Packets, pick sets
// by key with WithKey and read single values with Item or Number; Partition decodes the packs.
// Because the header area is always expected to be 32768 bytes, whatever the metadata does not use
// must be taken up by fill, and the body partition and essence element keep fixed positions.
// Values set after Initialize must reach the header, the footer and the offsets that link them.
constexpr unsigned int k60I = 0x0100007C;

// Bytes 16 to 31 get 0x90 to 0x9F before byte 23 is replaced. Tests expect a derived UMID to
// differ from this one in bytes 10 and 23 only.
MXFUMIDTag Material() {
    MXFUMIDTag u{};
    const Bytes prefix = FromHex("06 0A 2B 34 01 01 01 05 01 01 0D 20 13 00 00 00");
    std::copy(prefix.begin(), prefix.end(), u.data);
    for (int i = 16; i < 32; ++i) u.data[i] = static_cast<uint8_t>(0x80 + i);
    u.data[23] = 0xBE;  // low six bits 0x3E: the derived UMIDs wrap past 63
    return u;
}

// Copies the coded header and frees the layout's buffer. A refused call gives an empty result, so
// callers check the size before they index into it.
Bytes Header(COpAtomBase& layout) {
    unsigned char* data = nullptr;
    if (layout.GetHeaderData(&data) != 0) return {};
    Bytes out(data, data + layout.GetHeaderSize());
    std::free(data);
    return out;
}

// The footer's length depends on its index segments, so it is taken from the layout: 224 bytes
// with one segment, 324 with two.
Bytes Footer(COpAtomBase& layout) {
    unsigned char* data = nullptr;
    if (layout.GetFooterData(&data) != 0) return {};
    Bytes out(data, data + layout.GetFooterSize());
    std::free(data);
    return out;
}

// The KLV items of a byte range in order: key and total size.
struct Packet {
    MXFKEYTag key;
    // Counted from the start of the whole byte range, not from where the walk began.
    size_t position;
    // Key, length field and value together, so position + size is where the next item starts.
    size_t size;
};

// Walks from one item's end to the next and stops quietly at the first that cannot be read or runs
// past `to`. Damage therefore shows up as a short list, which the callers' count and size checks
// catch.
std::vector<Packet> Packets(const Bytes& bytes, size_t from, size_t to) {
    std::vector<Packet> out;
    size_t pos = from;
    vardo::KLVPacket p;
    while (pos < to && vardo::ReadKLV(bytes.data(), to, pos, p) && p.FitsIn(to)) {
        Packet item{};
        std::memcpy(item.key.data, bytes.data() + pos, 16);
        item.position = pos;
        item.size = p.ValueEnd() - pos;
        out.push_back(item);
        pos = p.ValueEnd();
    }
    return out;
}

// Keeps file order, on which the tests' fixed indexes depend. The pointers lead into `packets`, so
// that vector has to be a named one that outlives the result and is not changed meanwhile.
std::vector<const Packet*> WithKey(const std::vector<Packet>& packets, const MXFKEYTag& key) {
    std::vector<const Packet*> out;
    for (const Packet& p : packets) {
        if (p.key == key) out.push_back(&p);
    }
    return out;
}

// Item `tag` of the set at `packet`.
Bytes Item(const Bytes& bytes, const Packet& packet, uint16_t tag) {
    long long offset = 0;
    unsigned long long size = 0;
    // A set without the tag gives an empty result, so callers that go on to index into the value
    // depend on the item being there.
    if (!GetKeyParam(bytes.data() + packet.position, static_cast<unsigned int>(packet.size), packet.key, tag, &offset,
                     &size)) {
        return {};
    }
    // The offset found is relative to the set's first key byte, so the set's own position is added
    // to reach the value.
    const auto begin = bytes.begin() + static_cast<long long>(packet.position) + offset;
    return Bytes(begin, begin + static_cast<long long>(size));
}

// Reads the item over its own coded width, so the same call serves short flags and long durations.
// It suits single integers; rates and reference lists are compared as bytes through Item.
uint64_t Number(const Bytes& bytes, const Packet& packet, uint16_t tag) {
    const Bytes v = Item(bytes, packet, tag);
    return BigEndian(v.data(), v.size());
}

CPartition Partition(const Bytes& bytes, size_t at) {
    CPartition partition(1, true, true);
    // Uses EXPECT since a function with a result cannot ASSERT; `at` in the message tells which
    // pack failed to parse.
    EXPECT_EQ(partition.SetData(bytes.data() + at, bytes.size() - at), 0) << at;
    return partition;
}

TEST(OpAtomLayout, DVPictureFileOfAFiveTrackClip) {
    // In the clip type 0x104 the low byte is the number of sound channels and the digit above it
    // the number of picture tracks: one picture and four channels.
    COpAtomPictureCDCI layout(k60I, 0x400, 0x104, 0, 48000, false, false, 0);
    ASSERT_EQ(layout.Initialize(), 0);
    layout.SetUMID(Material());
    layout.SetDataSize(3 * 120000);
    layout.SetDuration(3);
    const Bytes header = Header(layout);
    ASSERT_EQ(header.size(), 32768u);
    EXPECT_EQ(layout.GetHeaderSize(), 32768u);

    const std::vector<Packet> packets = Packets(header, 0, header.size());
    std::vector<size_t> sizes;
    for (const Packet& p : packets) sizes.push_back(p.size);
    // Partition, primer, preface, identification, storage, container data, material package,
    // timecode track / sequence / component, five tracks with sequence and clip, file package,
    // file track, sequence, clip, descriptor, index segment, fill, body partition.
    const std::vector<size_t> expected = {124, 2152, 186, 176, 112, 92, 612, 100, 100, 95,
                                          100, 100, 128, 100, 100, 128, 100, 100, 128, 100, 100, 128,
                                          100, 100, 128, 148, 100, 100, 128, 189, 100, 26466, 124};
    // Comparing the whole list fixes the order of the sets as well as their sizes.
    EXPECT_EQ(sizes, expected);

    const CPartition partition = Partition(header, 0);
    long long headerBytes = 0, indexBytes = 0;
    partition.GetHeaderByteCount(headerBytes);
    partition.GetIndexByteCount(indexBytes);
    // Covers the primer through the descriptor, without the 124-byte partition pack. The index
    // count adds the fill: 100 + 26466 = 26566. Together, 124 + 5930 + 26566 = 32620, where the
    // body partition starts.
    EXPECT_EQ(headerBytes, 5930);
    EXPECT_EQ(indexBytes, 26566);
    EXPECT_EQ(layout.GetFillerSize(), 26466u);
    // The five sizes taken off are the file package, its track, sequence and clip, and the
    // descriptor, which this figure leaves out.
    EXPECT_EQ(layout.GetHeaderMetadataSize(), 5930u - 148 - 100 - 100 - 128 - 189);
    EXPECT_EQ(partition.GetIndexSID(), 1u);
    EXPECT_EQ(partition.GetBodySID(), 0u);
    EXPECT_EQ(partition.GetFooterPartition(), 32768 + 360000);
    EXPECT_TRUE(partition.IsOpAtom());
    MXFKEYTag label{};
    ASSERT_EQ(partition.GetEssenceContainer(&label, 0), 0);
    EXPECT_EQ(label, LABEL_DV25_60I);

    // Body partition at 32,620, the essence element behind it.
    EXPECT_EQ(packets.back().position, 32620u);
    const CPartition body = Partition(header, 32620);
    EXPECT_EQ(body.GetThisPartition(), 32620);
    EXPECT_EQ(body.GetBodySID(), 2u);
    EXPECT_EQ(body.GetIndexSID(), 0u);
    // The 124-byte pack ends at 32744. A 16-byte key and an 8-byte length follow, so the essence
    // starts at 32768 exactly. 0x87 announces seven length bytes, here 0x57E40 = 360000.
    EXPECT_EQ(ToHex(header.data() + 32744, 24),
              "06 0E 2B 34 01 02 01 01 0D 01 03 01 18 01 02 01 87 00 00 00 00 05 7E 40");

    // Material package: six tracks; file track 2 with the element's track number.
    const auto material = WithKey(packets, KEY_MATERIAL_PACKAGE);
    ASSERT_EQ(material.size(), 1u);
    // A reference list opens with the number of entries and the size of one: six entries of 16
    // bytes.
    EXPECT_EQ(ToHex(Item(header, *material[0], 0x4403).data(), 8), "00 00 00 06 00 00 00 10");
    const auto tracks = WithKey(packets, KEY_TRACK);
    ASSERT_EQ(tracks.size(), 7u);
    std::vector<uint64_t> ids;
    for (const Packet* t : tracks) ids.push_back(Number(header, *t, 0x4801));
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 2}));
    // These are the last four bytes of the essence element's key, 18 01 02 01, which is how a
    // reader matches the track to its essence.
    EXPECT_EQ(Number(header, *tracks[6], 0x4804), 0x18010201u);
    EXPECT_EQ(Number(header, *tracks[0], 0x4804), 1u);
    EXPECT_EQ(ToHex(Item(header, *tracks[3], 0x4B01)), "00 00 BB 80 00 00 00 01");  // sound: 48000/1

    // The descriptor is linked to track 2 and coded for 525/60 DV.
    const auto descriptor = WithKey(packets, KEY_CDCI_ESSENCE_DESCRIPTOR);
    ASSERT_EQ(descriptor.size(), 1u);
    EXPECT_EQ(Number(header, *descriptor[0], 0x3006), 2u);
    EXPECT_EQ(Number(header, *descriptor[0], 0x3002), 3u);
    EXPECT_EQ(Item(header, *descriptor[0], 0x3004), Bytes(LABEL_DV25_60I.data, LABEL_DV25_60I.data + 16));

    // Material picture source clip: derived UMID; the file package has the same one.
    const auto clips = WithKey(packets, KEY_SOURCE_CLIP);
    ASSERT_EQ(clips.size(), 6u);
    MXFUMIDTag picture = Material();
    picture.data[10] = 0x06;
    picture.data[23] = 0xBF;
    // The derived picture UMID adds 1 to the low six bits of byte 23, 0x3E to 0x3F, and keeps the
    // top two, so 0xBE becomes 0xBF.
    EXPECT_EQ(Item(header, *clips[0], 0x1101), Bytes(picture.data, picture.data + 32));
    MXFUMIDTag sound3 = Material();
    sound3.data[10] = 0x08;
    sound3.data[23] = 0x81;  // 0x3E + 1 + 2 wraps to 1, the top bits kept
    EXPECT_EQ(Item(header, *clips[3], 0x1101), Bytes(sound3.data, sound3.data + 32));
    const auto file = WithKey(packets, KEY_FILE_PACKAGE);
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(Item(header, *file[0], 0x4401), Bytes(picture.data, picture.data + 32));
    const auto container = WithKey(packets, KEY_ESSENCE_CONTAINERDATA);
    // Source clip, file package and container data must name the same UMID, or the chain from the
    // material package to the essence breaks.
    EXPECT_EQ(Item(header, *container[0], 0x2701), Bytes(picture.data, picture.data + 32));
    // Sound source clips count samples.
    EXPECT_EQ(Number(header, *clips[1], 0x0202), 4804u);
    EXPECT_EQ(Number(header, *clips[5], 0x0202), 3u);  // the file's own clip, in frames

    // Footer: partition pack and the index segment.
    const Bytes footer = Footer(layout);
    ASSERT_EQ(footer.size(), 224u);
    const CPartition footerPack = Partition(footer, 0);
    EXPECT_EQ(footerPack.GetThisPartition(), 32768 + 360000);
    EXPECT_EQ(footerPack.GetPreviousPartition(), 32620);
    EXPECT_EQ(footerPack.GetIndexByteCount(), 100);
    EXPECT_EQ(footerPack.GetIndexSID(), 1u);
    EXPECT_EQ(ToHex(footer.data() + 124, 16), ToHex(KEY_INDEX));
    // Every DV frame has the same size, so one segment with 120000 bytes per edit unit describes
    // all of them without an entry per frame.
    EXPECT_EQ(BigEndian(footer.data() + 124 + 80, 4), 120000u);
}

TEST(OpAtomLayout, SoundFileOfTheThirdChannel) {
    COpAtomSound layout(k60I, 0x104, 2, 24, 48000, false);
    ASSERT_EQ(layout.Initialize(), 0);
    layout.SetUMID(Material());
    layout.SetDuration(5);
    layout.SetDataSize(8008 * 3);
    const Bytes header = Header(layout);
    ASSERT_EQ(header.size(), 32768u);
    const auto packets = Packets(header, 0, header.size());
    const auto tracks = WithKey(packets, KEY_TRACK);
    ASSERT_EQ(tracks.size(), 7u);
    // The zero-based channel 2 comes after the timecode track 1, the picture 2 and two sound
    // tracks. The file's track takes the number 5 that the material package gives this channel.
    EXPECT_EQ(Number(header, *tracks.back(), 0x4801), 5u);
    EXPECT_EQ(Number(header, *tracks.back(), 0x4804), 0x16010401u);
    const auto file = WithKey(packets, KEY_FILE_PACKAGE);
    const Bytes umid = Item(header, *file[0], 0x4401);
    ASSERT_EQ(umid.size(), 32u);
    EXPECT_EQ(umid[10], 0x08);
    // Channel 2 adds 3, so 0x3E becomes 0x41 and wraps to 1; the next check makes sure the carry
    // does not reach the top two bits.
    EXPECT_EQ(umid[23] & 0x3F, (Material().data[23] + 3) & 0x3F);
    EXPECT_EQ(umid[23] & 0xC0, Material().data[23] & 0xC0);
    const auto descriptor = WithKey(packets, KEY_AES_ESSENCE_DESCRIPTOR);
    ASSERT_EQ(descriptor.size(), 1u);
    EXPECT_EQ(Number(header, *descriptor[0], 0x3D01), 24u);
    EXPECT_EQ(Number(header, *descriptor[0], 0x3002), 8008u);
    EXPECT_EQ(Number(header, *descriptor[0], 0x3006), 5u);
    const auto index = WithKey(packets, KEY_INDEX);
    ASSERT_EQ(index.size(), 1u);
    // The edit unit of a sound file is one sample, 3 bytes at 24 bits, and the rate below is
    // therefore 48000/1 and not the frame rate.
    EXPECT_EQ(Number(header, *index[0], 0x3F05), 3u);
    EXPECT_EQ(ToHex(Item(header, *index[0], 0x3F0B)), "00 00 BB 80 00 00 00 01");
    EXPECT_EQ(ToHex(header.data() + 32744, 16), ToHex(KEY_AES_ESSENCE_CLIP));
}

TEST(OpAtomLayout, SpannedClipStartsItsSequencesWithFillers) {
    COpAtomPictureCDCI layout(k60I, 0x400, 0x102, 0, 48000, true, false, 0);
    ASSERT_EQ(layout.Initialize(), 0);
    layout.SetFillerDuration(10);
    layout.SetDuration(100);
    layout.SetDataSize(100 * 120000);
    const Bytes header = Header(layout);
    ASSERT_EQ(header.size(), 32768u);
    const Bytes footer = Footer(layout);
    for (const auto& [bytes, at] : {std::pair<const Bytes*, size_t>{&header, 0}, {&header, 32620}, {&footer, 0}}) {
        // The spanned label has to appear in all three partition packs and in the preface, since a
        // reader may look at either.
        EXPECT_EQ(Partition(*bytes, at).GetOperationPattern(), LABEL_OPATOM_SPANNED) << at;
    }
    const auto packets = Packets(header, 0, header.size());
    const auto preface = WithKey(packets, KEY_PREFACE);
    EXPECT_EQ(Item(header, *preface[0], 0x3B09), Bytes(LABEL_OPATOM_SPANNED.data, LABEL_OPATOM_SPANNED.data + 16));

    // Each material track: track, sequence listing the filler then the clip, filler, clip.
    const auto fillers = WithKey(packets, KEY_FILLER_COMPONENT);
    // One filler each for the picture and the two sound tracks; the timecode track and the file's
    // own track get none.
    ASSERT_EQ(fillers.size(), 3u);
    const auto sequences = WithKey(packets, KEY_SEQUENCE);
    ASSERT_EQ(sequences.size(), 5u);  // timecode, picture, 2 sound, file
    const Bytes pictureComponents = Item(header, *sequences[1], 0x1001);
    ASSERT_EQ(pictureComponents.size(), 40u);
    // Bytes 8 to 23 are the first reference. It must be the filler's identifier, because the order
    // of the list is the order of playing.
    EXPECT_EQ(Bytes(pictureComponents.begin() + 8, pictureComponents.begin() + 24),
              Item(header, *fillers[0], 0x3C0A));
    // The sequence covers its filler and its clip, 10 + 100 frames; the clip alone stays at 100.
    EXPECT_EQ(Number(header, *sequences[1], 0x0202), 110u);
    EXPECT_EQ(Number(header, *fillers[0], 0x0202), 10u);
    EXPECT_EQ(Number(header, *fillers[1], 0x0202), 16016u);  // 10 frames of 30000/1001 in samples
    EXPECT_EQ(Number(header, *sequences[2], 0x0202), 176176u);  // 110 frames
    const auto clips = WithKey(packets, KEY_SOURCE_CLIP);
    EXPECT_EQ(Number(header, *clips[0], 0x0202), 100u);
    EXPECT_EQ(Number(header, *clips[1], 0x0202), 160160u);
    EXPECT_EQ(Number(header, *sequences[4], 0x0202), 100u);  // the file side has no filler
}

TEST(OpAtomLayout, DurationsDataSizeAndTimecode) {
    COpAtomPictureAVCI layout(0x0200007C, 0xCD00, 0x100, 0, 48000, false);
    ASSERT_EQ(layout.Initialize(), 0);
    layout.SetDuration(101);
    layout.SetStartTimecode(108000, true);
    // One million bytes is not what 101 equal frames and one parameter-set block add up to, so the
    // element length and footer offsets checked below can only come from this value.
    layout.SetDataSize(1000000);
    const Bytes header = Header(layout);
    ASSERT_EQ(header.size(), 32768u);
    const auto packets = Packets(header, 0, header.size());
    const auto timecode = WithKey(packets, KEY_TIMECODE_COMPONENT);
    ASSERT_EQ(timecode.size(), 1u);
    // The timecode counts pairs of frames at this rate: 101 / 2 = 50.5, rounded up to 51 so that
    // the last single frame is covered.
    EXPECT_EQ(Number(header, *timecode[0], 0x0202), 51u);
    EXPECT_EQ(Number(header, *timecode[0], 0x1501), 108000u);
    EXPECT_EQ(Number(header, *timecode[0], 0x1503), 1u);
    EXPECT_EQ(ToHex(header.data() + 32760, 8), "87 00 00 00 00 0F 42 40");

    const Bytes footer = Footer(layout);
    for (const auto& [bytes, at] : {std::pair<const Bytes*, size_t>{&header, 0}, {&header, 32620}, {&footer, 0}}) {
        EXPECT_EQ(Partition(*bytes, at).GetFooterPartition(), 1032768) << at;
    }
    EXPECT_EQ(Partition(footer, 0).GetThisPartition(), 1032768);

    // Two index segments: edit unit 0 with the parameter-set block, then the rest.
    const unsigned int frame = GetFrameDataSize(0x0200007C, 0xCD00);
    ASSERT_EQ(footer.size(), 124u + 200);
    const auto segments = Packets(footer, 124, footer.size());
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(Number(footer, segments[0], 0x3F0C), 0u);
    EXPECT_EQ(Number(footer, segments[0], 0x3F0D), 1u);
    // The parameter-set block precedes the first picture only, making that edit unit 512 bytes
    // longer than the rest. One constant size could not describe both, hence the second segment of
    // 101 - 1 = 100 units.
    EXPECT_EQ(Number(footer, segments[0], 0x3F05), frame + 512u);
    EXPECT_EQ(Number(footer, segments[1], 0x3F0C), 1u);
    EXPECT_EQ(Number(footer, segments[1], 0x3F0D), 100u);
    EXPECT_EQ(Number(footer, segments[1], 0x3F05), frame);
    EXPECT_EQ(ToHex(Item(footer, segments[1], 0x3F0B)), "00 00 EA 60 00 00 03 E9");
    const auto descriptor = WithKey(packets, KEY_MPEG_ESSENCE_DESCRIPTOR);
    ASSERT_EQ(descriptor.size(), 1u);
    EXPECT_EQ(Number(header, *descriptor[0], 0x3002), 101u);
    EXPECT_EQ(ToHex(header.data() + 32744, 16), ToHex(KEY_MPEG_ESSENCE_CLIP));
}

TEST(OpAtomLayout, DescriptiveMetadataIsListedOnce) {
    COpAtomSound layout(k60I, 0x102, 0, 16, 48000, false);
    ASSERT_EQ(layout.Initialize(), 0);
    // Taken before the metadata is added, so that the growth can be checked on its own.
    const unsigned int plain = layout.GetHeaderMetadataSize();
    CDescriptiveMetadata dms;
    dms.SetTakeNumber(7);
    dms.SetProjectName("Harbour");
    dms.SetSceneNumber("12A");
    ASSERT_EQ(layout.SetDMS(dms), 0);
    const Bytes first = Header(layout);
    const Bytes second = Header(layout);
    ASSERT_EQ(first.size(), 32768u);
    // Asking for the header twice must not add the groups' references a second time.
    EXPECT_EQ(first, second);
    // Both groups' sets, and their schemes and tracks in the preface and the material package.
    EXPECT_EQ(layout.GetHeaderMetadataSize(), plain + 16 * 2 + 16 * 2 + 1497 + 363);
    const auto packets = Packets(first, 0, first.size());
    const auto preface = WithKey(packets, KEY_PREFACE);
    const Bytes schemes = Item(first, *preface[0], 0x3B0B);
    ASSERT_EQ(schemes.size(), 8u + 32);
    EXPECT_EQ(Bytes(schemes.begin() + 8, schemes.begin() + 24),
              Bytes(LABEL_DMSCHEME_CLIP.data, LABEL_DMSCHEME_CLIP.data + 16));
    EXPECT_EQ(Bytes(schemes.begin() + 24, schemes.end()),
              Bytes(LABEL_DMSCHEME_SCENE.data, LABEL_DMSCHEME_SCENE.data + 16));
    const auto material = WithKey(packets, KEY_MATERIAL_PACKAGE);
    // Timecode, picture and two sound tracks make four; each group adds one.
    EXPECT_EQ(ToHex(Item(first, *material[0], 0x4403).data(), 4), "00 00 00 06");
    EXPECT_EQ(WithKey(packets, KEYCLIPFRAMEWORK).size(), 1u);
    EXPECT_EQ(WithKey(packets, KEYSCENEFRAMEWORK).size(), 1u);

    // A replaced group takes the old group's place: still one track per group.
    dms.ResetParam();
    dms.SetSceneNumber("12B");
    ASSERT_EQ(layout.SetDMS(dms), 0);
    const Bytes third = Header(layout);
    ASSERT_EQ(third.size(), 32768u);
    const auto again = Packets(third, 0, third.size());
    const Bytes tracks = Item(third, *WithKey(again, KEY_MATERIAL_PACKAGE)[0], 0x4403);
    // The second SetDMS carries only a scene, yet the count stays at six: the clip group set
    // earlier is kept and the scene is replaced, not appended.
    EXPECT_EQ(ToHex(tracks.data(), 4), "00 00 00 06");
    const Bytes sceneTrack = Item(third, *WithKey(again, KEYEVENTTRACK)[0], 0x3C0A);
    EXPECT_EQ(Bytes(tracks.end() - 16, tracks.end()), sceneTrack);
}

TEST(OpAtomLayout, RefusalsAndLimits) {
    // No DV label for 25p DV50.
    COpAtomPictureCDCI dv(0x02000099, 0x4800, 0x100, 0, 48000, false, false, 0);
    EXPECT_EQ(dv.Initialize(), -1);
    unsigned char* out = nullptr;
    // After a failed Initialize both calls refuse, each with its own code, and leave the caller's
    // pointer as it was.
    EXPECT_EQ(dv.GetHeaderData(&out), 0xFFF8FFFC);
    EXPECT_EQ(dv.GetFooterData(&out), 0xFFF8FFFF);
    EXPECT_EQ(out, nullptr);

    COpAtomSound sound(k60I, 0x101, 0, 16, 44100, false);
    ASSERT_EQ(sound.Initialize(), 0);
    EXPECT_EQ(sound.GetHeaderData(nullptr), 0xFFF8FFFE);
    EXPECT_EQ(sound.GetFooterData(nullptr), 0xFFF8FFFE);

    // Fifteen picture tracks and 255 channels cannot fit the header area.
    COpAtomSound crowded(k60I, 0xFFF, 0, 16, 48000, false);
    // Initialize accepts a clip whose metadata is too large. The overflow shows only as a filler
    // size of zero and as the refusal by GetHeaderData, so a caller has to check that result as
    // well.
    ASSERT_EQ(crowded.Initialize(), 0);
    EXPECT_EQ(crowded.GetFillerSize(), 0u);
    EXPECT_EQ(crowded.GetHeaderData(&out), 0xFFF8FFFD);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(crowded.MXFMemSetHeaderMetadata(nullptr, 0), 0u);

    // The most the layouts plan for still fits: 2 picture tracks and 16 channels, spanned.
    COpAtomPictureAVCI full(0x020000B2, 0xCE00, 0x210, 1, 96000, true);
    ASSERT_EQ(full.Initialize(), 0);
    const Bytes header = Header(full);
    ASSERT_EQ(header.size(), 32768u);
    // A full fill item must still fit behind the metadata, unlike in the crowded case, where
    // nothing is left.
    EXPECT_GT(full.GetFillerSize(), 20u);
}

}  // namespace
