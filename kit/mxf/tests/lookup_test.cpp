// Local-set lookups and header getters: on built buffers (including hostile ones, given in
// exactly sized heap copies so a read past them is caught), and on MXF files ffmpeg writes,
// checked against mediainfo's reading of the same files.
#include <gtest/gtest.h>

#include <memory>

#include "mxf_test_util.h"
#include "vardo/Header/partition.h"
#include "vardo/Header/primer.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"
#include "vesk_test/support.h"

using namespace mxf_test;

namespace {

// Buffers are assembled from a partition pack, a primer and local sets, and the free lookup
// functions are asked for items, counts, local tags and header values in them. The built cases fix
// exact offsets, decoy values and damaged lengths. The last group lets ffmpeg write real files and
// takes mediainfo's listing as the independent answer for the same getters. Most getters share one
// failure style, a neutral return value such as 0, -1 or 0xFFFFFFFF, so the tests check these
// defaults as closely as the hits.
const MXFKEYTag kH264SubDescriptor = Key("06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 6E 00");

// A heap copy of exactly the given bytes.
struct Exact {
    // An empty input still allocates one byte, so the pointer is a real one while size stays 0. A
    // lookup must then stop because of the size, not because of a null pointer.
    explicit Exact(const Bytes& b) : size(static_cast<unsigned int>(b.size())), data(new unsigned char[b.empty() ? 1 : b.size()]) {
        std::copy(b.begin(), b.end(), data.get());
    }
    unsigned int size;
    std::unique_ptr<unsigned char[]> data;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One essence container makes a complete pack. Its label matters to ModifyFilePackageDuration,
// which picks the descriptor by it.
Bytes HeaderPartition(const MXFKEYTag& pattern, const MXFKEYTag& container) {
    CPartition p(1, true, true);
    p.SetOperationPattern(pattern);
    p.AddEssenceContainer(container);
    return Coded(p);
}

// A primer as constructed already carries its entries. The tag lookups below rely on that, as
// nothing is added here.
Bytes Primer() {
    CPrimer primer;
    return Coded(primer);
}

TEST(Lookups, GetKeyParamFindsItemsInTheFirstMatchingSet) {
    // Set a holds all three items and b only 0x1502 with another value, so an answer of 25 or 30
    // tells which set was read.
    const Bytes a = LocalSet(KEY_TIMECODE_COMPONENT).U16(0x1502, 25).U64(0x1501, 1234).U8(0x1503, 0).Code();
    const Bytes b = LocalSet(KEY_TIMECODE_COMPONENT).U16(0x1502, 30).Code();
    // A short-form packet in front: the walk must read both length forms.
    const Bytes shortPacket = Concat({FromHex("06 0E 2B 34 01 01 01 02 03 01 02 10 01 00 00 00 05"), Bytes(5, 0)});
    const Exact buffer(Concat({shortPacket, a, b}));
    long long offset = 0;
    unsigned long long size = 0;
    ASSERT_TRUE(GetKeyParam(buffer.data.get(), buffer.size, KEY_TIMECODE_COMPONENT, 0x1501, &offset, &size));
    // Offsets count from the start of the buffer and point at the value: 22 bytes of short packet,
    // 20 of key and length, 6 for item 0x1502 and 4 for the tag and length of 0x1501 give 52.
    EXPECT_EQ(offset, static_cast<long long>(shortPacket.size() + 20 + 6 + 4));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(BigEndian(buffer.data.get() + offset, 8), 1234u);
    ASSERT_TRUE(GetKeyParam(buffer.data.get(), buffer.size, KEY_TIMECODE_COMPONENT, 0x1502, &offset, &size));
    EXPECT_EQ(BigEndian(buffer.data.get() + offset, 2), 25u);  // the first set answers
    EXPECT_EQ(GetKeyNum(buffer.data.get(), buffer.size, KEY_TIMECODE_COMPONENT), 2u);
    // The short packet in front is the fill that is counted, which shows that its one-byte length
    // was read correctly.
    EXPECT_EQ(GetKeyNum(buffer.data.get(), buffer.size, KEY_FILL), 1u);

    // A missing tag, a missing set, a null buffer and either null output are all answered with
    // false.
    EXPECT_FALSE(GetKeyParam(buffer.data.get(), buffer.size, KEY_TIMECODE_COMPONENT, 0x9999, &offset, &size));
    EXPECT_FALSE(GetKeyParam(buffer.data.get(), buffer.size, KEY_PREFACE, 0x3C0A, &offset, &size));
    EXPECT_FALSE(GetKeyParam(nullptr, buffer.size, KEY_TIMECODE_COMPONENT, 0x1501, &offset, &size));
    EXPECT_FALSE(GetKeyParam(buffer.data.get(), buffer.size, KEY_TIMECODE_COMPONENT, 0x1501, nullptr, &size));
    EXPECT_FALSE(GetKeyParam(buffer.data.get(), buffer.size, KEY_TIMECODE_COMPONENT, 0x1501, &offset, nullptr));
}

TEST(Lookups, ItemsRunningPastTheirSetAreNotFound) {
    long long offset = 0;
    unsigned long long size = 0;
    // The walk stays inside the set: an item of the next set is not the first set's.
    const Bytes first = LocalSet(KEY_TIMECODE_COMPONENT).U16(0x1502, 25).Code();
    // Carries 0x1501 although the set has another key, so that a walk running on from the first
    // set would find something to return.
    const Bytes second = LocalSet(KEY_SOURCE_CLIP).U64(0x1501, 7).Code();
    {
        const Exact buffer(Concat({first, second}));
        EXPECT_FALSE(GetKeyParam(buffer.data.get(), buffer.size, KEY_TIMECODE_COMPONENT, 0x1501, &offset, &size));
    }
    // An item whose stated length runs past its set, with more bytes after the set.
    Bytes longItem = LocalSet(KEY_TIMECODE_COMPONENT).U16(0x1502, 25).U64(0x1501, 9).Code();
    // The last item ends in eight value bytes, so the ninth byte from the end is the low byte of
    // its length.
    longItem[longItem.size() - 9] = 0x40;  // 0x1501's length becomes 0x0040
    {
        const Exact buffer(Concat({longItem, second}));
        EXPECT_FALSE(GetKeyParam(buffer.data.get(), buffer.size, KEY_TIMECODE_COMPONENT, 0x1501, &offset, &size));
        // The getter built on this item falls back to its default instead of returning a value
        // from beyond the set.
        EXPECT_EQ(GetStartTimecodeFromHeader(buffer.data.get(), buffer.size), -1);
        // Damage to a later item does not hide the one in front of it.
        ASSERT_TRUE(GetKeyParam(buffer.data.get(), buffer.size, KEY_TIMECODE_COMPONENT, 0x1502, &offset, &size));
    }
    // A set cut by the end of the buffer: items before the cut are found, the cut one is not.
    const Bytes set = LocalSet(KEY_TIMECODE_COMPONENT).U16(0x1502, 25).U64(0x1501, 9).Code();
    // The set is 20 + 6 + 12 = 38 bytes. Item 0x1501 ends with the last of them, so no cut leaves
    // it whole, while 0x1502 is complete from 26 bytes on even though the set's stated length no
    // longer fits the buffer.
    for (size_t cut = 0; cut < set.size(); ++cut) {
        const Exact buffer(Bytes(set.begin(), set.begin() + static_cast<long>(cut)));
        EXPECT_FALSE(GetKeyParam(buffer.data.get(), buffer.size, KEY_TIMECODE_COMPONENT, 0x1501, &offset, &size));
        EXPECT_EQ(GetKeyParam(buffer.data.get(), buffer.size, KEY_TIMECODE_COMPONENT, 0x1502, &offset, &size),
                  cut >= 20 + 6);
    }
    // Absurd BER lengths end the walk.
    Bytes huge = Concat({FromHex("06 0E 2B 34 01 01 01 02 03 01 02 10 01 00 00 00 88 FF FF FF FF FF FF FF F0"), set});
    const Exact hugeBuffer(huge);
    EXPECT_FALSE(GetKeyParam(hugeBuffer.data.get(), hugeBuffer.size, KEY_TIMECODE_COMPONENT, 0x1502, &offset, &size));
    // The timecode set lies directly behind the packet, but it counts as unreachable because the
    // stated length leads far past the buffer.
    EXPECT_EQ(GetKeyNum(hugeBuffer.data.get(), hugeBuffer.size, KEY_TIMECODE_COMPONENT), 0u);
    // A length whose end wraps around to the buffer's start must not restart the walk.
    const Exact wrapping(FromHex("06 0E 2B 34 01 01 01 02 03 01 02 10 01 00 00 00 88 FF FF FF FF FF FF FF E7"));
    // The packet's head is 25 bytes, and 25 added to this length is exactly 2 to the power of 64,
    // which wraps to 0. A walk that used the sum would come back to the same packet; the count of
    // 1 shows that it is visited once.
    EXPECT_EQ(GetKeyNum(wrapping.data.get(), wrapping.size, KEY_FILL), 1u);
    EXPECT_EQ(GetSampleNumFromHeader(wrapping.data.get(), wrapping.size), 0u);
    // 0x89 announces nine length bytes, more than a 64-bit size can hold. Unlike the oversized
    // length above, this keeps the packet itself from being counted.
    huge[16] = 0x89;
    const Exact nine(huge);
    EXPECT_EQ(GetKeyNum(nine.data.get(), nine.size, KEY_FILL), 0u);
}

// A walk that ran on past its set would read the next packet's key 06 0E 2B 34 as an item of
// tag 0x060E and 11,060 bytes, and land on whatever lies that far on: here an item 0x1501 placed
// inside the fill behind the set.
TEST(Lookups, ItemWalkStopsAtTheEndOfItsSet) {
    const Bytes set = LocalSet(KEY_TIMECODE_COMPONENT).U16(0x1502, 25).Code();
    // Four bytes of tag and length plus 0x2B34, or 11060, give 11064.
    constexpr size_t kJump = 4 + 0x2B34;  // from the set's end to where the runaway walk lands
    constexpr size_t kFillHead = 16 + 4;  // key and a four-byte length
    // The value begins 20 bytes into the fill, so the decoy sits at 11064 - 20 = 11044 within it.
    // The 512 extra bytes leave room for the 12-byte decoy and zeros behind it.
    Bytes value(kJump - kFillHead + 512, 0);
    // Tag 0x1501 with length 8 and the value 0x04D2, which is 1234. A lookup that reports 1234 has
    // left its set.
    const Bytes decoy = FromHex("15 01 00 08 00 00 00 00 00 00 04 D2");
    std::copy(decoy.begin(), decoy.end(), value.begin() + static_cast<long>(kJump - kFillHead));
    Bytes fill = FromHex("06 0E 2B 34 01 01 01 02 03 01 02 10 01 00 00 00 83");
    // Writes the length high byte first in the three bytes that 83 announces: 11556 becomes 00 2D
    // 24.
    for (int shift : {16, 8, 0}) fill.push_back(static_cast<uint8_t>(value.size() >> shift));
    fill.insert(fill.end(), value.begin(), value.end());
    // Holds the fill above 11264 bytes, so the landing point at 11064 and the whole decoy stay
    // inside the buffer. Were it shorter, the lookup could fail for lack of data and the test
    // would prove nothing.
    ASSERT_GT(fill.size(), 11u * 1024);
    const Exact buffer(Concat({set, fill}));
    long long offset = 0;
    unsigned long long size = 0;
    EXPECT_FALSE(GetKeyParam(buffer.data.get(), buffer.size, KEY_TIMECODE_COMPONENT, 0x1501, &offset, &size));
    EXPECT_EQ(GetStartTimecodeFromHeader(buffer.data.get(), buffer.size), -1);
    ASSERT_TRUE(GetKeyParam(buffer.data.get(), buffer.size, KEY_TIMECODE_COMPONENT, 0x1502, &offset, &size));
    // The real item of the set must still be found, so refusing everything would not pass either.
    EXPECT_EQ(BigEndian(buffer.data.get() + offset, 2), 25u);
}

TEST(Lookups, LocalTagFromThePrimer) {
    const Exact header(Concat({HeaderPartition(LABEL_OPATOM, LABEL_AES_CLIP), Primer()}));
    EXPECT_EQ(GetLocalTag(header.data.get(), header.size, Key("06 0E 2B 34 01 01 01 0E 04 01 06 06 01 14 00 00")), 0x9014);
    EXPECT_EQ(GetLocalTag(header.data.get(), header.size, Key("06 0E 2B 34 01 01 01 01 01 01 15 02 00 00 00 00")), 0x3C0A);
    EXPECT_EQ(GetLocalTag(header.data.get(), header.size, Key("06 0E 2B 34 01 01 01 09 0E 0E 01 01 11 03 02 04")), 0xA014);
    // A label that the primer does not list gives 0, so 0 has to be read as no tag.
    EXPECT_EQ(GetLocalTag(header.data.get(), header.size, Uid(0x42)), 0);
    // A primer whose count claims more entries than it holds is read as far as it goes.
    Bytes primer = Primer();
    // Turns the top byte of the entry count into 0x7F, which claims more than two thousand million
    // entries.
    primer[20] = 0x7F;
    const Exact lying(Concat({HeaderPartition(LABEL_OPATOM, LABEL_AES_CLIP), primer}));
    // Asks for an absent label so that the search cannot stop early on a match and has to end at
    // the data's limit.
    EXPECT_EQ(GetLocalTag(lying.data.get(), lying.size, Uid(0x42)), 0);
    // Built from the altered primer, so the count is still too large. After 28 bytes of head, 1000
    // bytes hold 54 entries of 18 bytes, and the label for 0xA014, found in the full primer above,
    // is not among what can be read.
    const Exact cut(Bytes(primer.begin(), primer.begin() + 1000));
    EXPECT_EQ(GetLocalTag(cut.data.get(), cut.size, Key("06 0E 2B 34 01 01 01 09 0E 0E 01 01 11 03 02 04")), 0);
}

TEST(Lookups, OperationPatternAndBER) {
    struct Case {
        MXFKEYTag pattern;
        unsigned int code;
    };
    // Both OP-Atom labels share the code 0, so 0 is a valid answer here and the failure value has
    // to be 0xFFFFFFFF. The last label is one that has no code.
    const Case cases[] = {{LABEL_OPATOM, 0}, {LABEL_OPATOM_SPANNED, 0}, {LABEL_OP1A, 1}, {LABEL_OP1B, 2},
                          {Key("06 0E 2B 34 04 01 01 01 0D 01 02 01 02 01 01 00"), 0xFFFFFFFF}};
    for (const Case& c : cases) {
        const Exact pack(HeaderPartition(c.pattern, LABEL_AES_CLIP));
        EXPECT_EQ(GetOperationPattern(pack.data.get(), pack.size), c.code);
        // With a length of four bytes the pattern label spans bytes 84 to 99 of the pack, behind
        // 20 bytes of head and 64 of fixed fields. Ninety-seven bytes therefore end inside the
        // label.
        const Exact cut(Bytes(pack.data.get(), pack.data.get() + 97));
        EXPECT_EQ(GetOperationPattern(cut.data.get(), cut.size), 0xFFFFFFFFu);
    }
    EXPECT_EQ(GetOperationPattern(nullptr, 200), 0xFFFFFFFFu);
    // The size would be sufficient, so only the missing partition key can make this fail.
    const Exact notAPack(Bytes(200, 0));
    EXPECT_EQ(GetOperationPattern(notAPack.data.get(), notAPack.size), 0xFFFFFFFFu);

    const Bytes ber = FromHex("12 34 56 78 9A BC DE F0 11");
    // Reads the bytes high end first. Counts of 1 to 8 fit the result; 0, 9 and a null pointer
    // give 0, which cannot be told from a coded length of 0.
    EXPECT_EQ(BERtoSize(ber.data(), 3), 0x123456u);
    EXPECT_EQ(BERtoSize(ber.data(), 8), 0x123456789ABCDEF0u);
    EXPECT_EQ(BERtoSize(ber.data(), 9), 0u);
    EXPECT_EQ(BERtoSize(ber.data(), 0), 0u);
    EXPECT_EQ(BERtoSize(nullptr, 2), 0u);
}

// A header with the sets the getters read, built by the test.
Bytes GetterHeader(uint32_t storedHeight, uint32_t bitRate, uint32_t rateNum, uint8_t layout) {
    // The values run from 0xA0 to 0xBF, so the first and last byte are enough to show that all 32
    // were copied in order.
    MXFUMIDTag umid;
    for (int i = 0; i < 32; ++i) umid.data[i] = static_cast<uint8_t>(0xA0 + i);
    const Bytes sound(LABEL_SOUND.data, LABEL_SOUND.data + 16);
    // The order of the sets is part of the test. The second timecode component and the first two
    // source clips are decoys that a getter must pass by, and the sound descriptor's 0x3D01 comes
    // last so that cutting one byte damages that item alone.
    return Concat({
        HeaderPartition(LABEL_OP1B, LABEL_AVC_LONGG_CLIP), Primer(),
        LocalSet(KEY_MATERIAL_PACKAGE).Uid(0x3C0A, Uid(1)).Item(0x4401, Bytes(umid.data, umid.data + 32)).Code(),
        LocalSet(KEY_TIMECODE_COMPONENT).U16(0x1502, 30).U64(0x1501, 107894).U8(0x1503, 1).Code(),
        LocalSet(KEY_TIMECODE_COMPONENT).U16(0x1502, 25).U64(0x1501, 5).U8(0x1503, 0).Code(),
        // Source clips: a picture one, a sound one that refers to a package, then the answer.
        LocalSet(KEY_SOURCE_CLIP).Uid(0x0201, LABEL_PICTURE).U64(0x0202, 11).Item(0x1101, Bytes(32, 0)).Code(),
        LocalSet(KEY_SOURCE_CLIP).Item(0x0201, sound).U64(0x0202, 12).Item(0x1101, Bytes(32, 1)).Code(),
        LocalSet(KEY_SOURCE_CLIP).Item(0x0201, sound).U64(0x0202, 9600).Item(0x1101, Bytes(32, 0)).Code(),
        LocalSet(KEY_CDCI_ESSENCE_DESCRIPTOR).Rational(0x3001, rateNum, 1001).U8(0x320C, layout).U32(0x3202, storedHeight).Code(),
        LocalSet(kH264SubDescriptor).U32(0x9014, bitRate).Code(),
        LocalSet(KEY_AES_ESSENCE_DESCRIPTOR).Rational(0x3D03, 96000, 1).U32(0x3D01, 24).Code(),
    });
}

TEST(HeaderGetters, ValuesOfABuiltHeader) {
    // 30000 over 1001 with layout 1 has to give the standard 0x0100007C, and 1080 lines at 25
    // Mbit/s the type 0x1000C100.
    const Exact header(GetterHeader(1080, 25000000, 30000, 1));
    const MXFUMIDTag umid = GetMaterialUIDFromHeader(header.data.get(), header.size);
    EXPECT_EQ(umid.data[0], 0xA0);
    EXPECT_EQ(umid.data[31], 0xBF);
    EXPECT_EQ(GetStartTimecodeFromHeader(header.data.get(), header.size), 107894);
    EXPECT_EQ(GetRoundedTCBaseFromHeader(header.data.get(), header.size), 30);
    EXPECT_EQ(GetDropFlagFromHeader(header.data.get(), header.size), 1);
    // The descriptor states 24 bits, returned as 3 bytes.
    EXPECT_EQ(GetBytesPerSampleFromHeader(header.data.get(), header.size), 3u);
    EXPECT_EQ(GetSamplingRateFromHeader(header.data.get(), header.size), 96000u);
    // 11 belongs to a picture clip and 12 to a sound clip with a non-zero package reference. 9600
    // is from the first sound clip whose reference is all zeros.
    EXPECT_EQ(GetSampleNumFromHeader(header.data.get(), header.size), 9600u);
    EXPECT_EQ(GetVideoStandardFromHeader(header.data.get(), header.size), 0x0100007Cu);
    EXPECT_EQ(GetCompTypeLongGFromHeader(header.data.get(), header.size), 0x1000C100u);

    // A header cut in its last item: that item is absent, the one before it still found.
    const Exact cutLast(Bytes(header.data.get(), header.data.get() + header.size - 1));
    EXPECT_EQ(GetBytesPerSampleFromHeader(cutLast.data.get(), cutLast.size), 0u);
    EXPECT_EQ(GetSamplingRateFromHeader(cutLast.data.get(), cutLast.size), 96000u);
    // Cut before the sets: the defaults, and nothing read past the cut.
    for (unsigned int cut : {0u, 100u, 2200u}) {
        const Exact shorter(Bytes(header.data.get(), header.data.get() + cut));
        const unsigned char* h = shorter.data.get();
        EXPECT_EQ(GetBytesPerSampleFromHeader(h, cut), 0u);
        EXPECT_EQ(GetSamplingRateFromHeader(h, cut), 0u);
        // The start timecode needs -1 for absent, because 0 is a timecode a file can start at. The
        // other numeric getters in this loop use 0.
        EXPECT_EQ(GetStartTimecodeFromHeader(h, cut), -1);
        EXPECT_EQ(GetRoundedTCBaseFromHeader(h, cut), 0);
        EXPECT_EQ(GetDropFlagFromHeader(h, cut), 0);
        EXPECT_EQ(GetSampleNumFromHeader(h, cut), 0u);
        EXPECT_EQ(GetVideoStandardFromHeader(h, cut), 0u);
        EXPECT_EQ(GetCompTypeLongGFromHeader(h, cut), 0u);
        EXPECT_EQ(GetMaterialUIDFromHeader(h, cut), MXFUMIDTag{});
    }
    EXPECT_EQ(GetStartTimecodeFromHeader(nullptr, 100), -1);
}

// The code joins a rate class and a line class: 6, 12, 25 and 50 Mbit/s give 0400, 0C00, 1000 and
// 2000 in the high half, and 720 lines give C200 where 1080, 1088, 540 and 544 give C100. A height
// or rate outside these gives 0.
TEST(HeaderGetters, LongGOPCompressionType) {
    struct Case {
        uint32_t height, bitRate, rateNum;
        unsigned int code;
    };
    // Halving applies to the 1080-line rows with a rate numerator of 50 or 60000: 100 Mbit/s
    // becomes 50 and yields 2000. The 720-line rows at the same numerators keep their rate, so 6
    // Mbit/s stays 0400. The header builder fixes the denominator at 1001, so a row with 50 is
    // coded as 50/1001 and the result rests on the numerator.
    const Case cases[] = {
        {720, 6000000, 60000, 0x0400C200},   {720, 50000000, 50, 0x2000C200},
        {1080, 12000000, 30000, 0x0C00C100}, {1088, 50000000, 24000, 0x2000C100},
        {1080, 50000000, 60000, 0x1000C100},  // 59.94p: the rate is halved first
        {1080, 100000000, 50, 0x2000C100},    // 50p: halved
        {1080, 25000000, 50, 0},             // 50p halves 25 M to 12.5 M: no code
        {540, 6000000, 30000, 0x0400C100},   {544, 25000000, 25, 0x1000C100},
        {576, 25000000, 25, 0},              {720, 24000000, 60000, 0},
    };
    for (const Case& c : cases) {
        const Exact header(GetterHeader(c.height, c.bitRate, c.rateNum, 0));
        EXPECT_EQ(GetCompTypeLongGFromHeader(header.data.get(), header.size), c.code)
            << c.height << " " << c.bitRate << " " << c.rateNum;
    }
}

TEST(HeaderGetters, ModifyFilePackageDuration) {
    // Gives each duration its own number from 1 to 5, so the result shows which ones were
    // rewritten. The sets on the material side come first and repeat the keys of the file side, so
    // a patch that does not start at the file package would change 1 and 2.
    const auto build = [](const MXFKEYTag& container, const MXFKEYTag& descriptor) {
        return Concat({
            HeaderPartition(LABEL_OPATOM, container), Primer(),
            LocalSet(KEY_MATERIAL_PACKAGE).Uid(0x3C0A, Uid(1)).Code(),
            LocalSet(KEY_SEQUENCE).U64(0x0202, 1).Code(),      // material side: untouched
            LocalSet(KEY_SOURCE_CLIP).U64(0x0202, 2).Code(),
            LocalSet(KEY_FILE_PACKAGE).Uid(0x3C0A, Uid(2)).Code(),
            LocalSet(KEY_TRACK).U32(0x4801, 2).Code(),
            LocalSet(KEY_SEQUENCE).U64(0x0202, 3).Code(),
            LocalSet(KEY_SOURCE_CLIP).U64(0x0202, 4).Code(),
            LocalSet(descriptor).U64(0x3002, 5).Code(),
        });
    };
    struct Case {
        MXFKEYTag container, descriptor;
    };
    // Each container label is paired with the descriptor key it selects: AES, MPEG or CDCI. The
    // descriptor's 0x3002 is patched only when the two agree.
    const Case cases[] = {{LABEL_AES_CLIP, KEY_AES_ESSENCE_DESCRIPTOR},
                          {LABEL_AVCI_CLIP, KEY_MPEG_ESSENCE_DESCRIPTOR},
                          {LABEL_DV50_60I, KEY_CDCI_ESSENCE_DESCRIPTOR}};
    for (const Case& c : cases) {
        Bytes header = build(c.container, c.descriptor);
        // The buffer is patched in place and keeps its size, so the scan below can run over the
        // same bytes.
        ASSERT_TRUE(ModifyFilePackageDuration(header.data(), static_cast<unsigned int>(header.size()), 0x01020304));
        std::vector<uint64_t> durations;
        // Collects by tag first and position second, so the four 0x0202 values precede the one of
        // 0x3002 in the expected list.
        for (uint16_t tag : {uint16_t(0x0202), uint16_t(0x3002)}) {
            // Twelve bytes are a tag, a length and an eight-byte value; the bound keeps the last
            // read inside the buffer.
            for (size_t pos = 0; pos + 12 <= header.size(); ++pos) {
                if (BigEndian(&header[pos], 2) == tag && BigEndian(&header[pos + 2], 2) == 8) {
                    durations.push_back(BigEndian(&header[pos + 4], 8));
                }
            }
        }
        EXPECT_EQ(durations, (std::vector<uint64_t>{1, 2, 0x01020304, 0x01020304, 0x01020304}));
    }
    // The descriptor the label selects is missing: the earlier patches stay, the result is false.
    Bytes mismatched = build(LABEL_AES_CLIP, KEY_CDCI_ESSENCE_DESCRIPTOR);
    // False therefore does not mean that the header is unchanged. A caller that needs the old
    // bytes has to keep a copy.
    EXPECT_FALSE(ModifyFilePackageDuration(mismatched.data(), static_cast<unsigned int>(mismatched.size()), 77));
    Bytes noFilePackage = Concat({HeaderPartition(LABEL_OPATOM, LABEL_AES_CLIP), Primer()});
    // Without a file package there is no place to start from, and the result is false as well.
    EXPECT_FALSE(ModifyFilePackageDuration(noFilePackage.data(), static_cast<unsigned int>(noFilePackage.size()), 1));
    EXPECT_FALSE(ModifyFilePackageDuration(nullptr, 100, 1));
}

// ---- Files that ffmpeg writes, read by the getters and by mediainfo ----

struct WrittenFile {
    Bytes header;  // the first bytes of the file, as the getters search them
    std::vector<DetailSet> sets;
};

// Writes one file, keeps mediainfo's listing of it and the leading bytes. The arguments go to the
// shell unquoted because they hold several options, while the path is quoted. Failures are
// recorded with EXPECT since the function returns a value, so callers have to check HasFailure
// before using the result.
WrittenFile WriteWithFfmpeg(const std::string& arguments) {
    WrittenFile file;
    const std::string path = vesk_test::ScratchDir() + "/ffmpeg.mxf";
    const auto made = vesk_test::Run("ffmpeg -v error -y " + arguments + " " + vesk_test::ShellQuote(path));
    EXPECT_EQ(made.exitCode, 0) << made.output;
    const auto info = vesk_test::Run("mediainfo --Details=1 " + vesk_test::ShellQuote(path));
    EXPECT_EQ(info.exitCode, 0) << info.output;
    file.sets = DetailSets(info.output);
    const Bytes all = vesk_test::ReadFileBytes(path);
    // At most 0x20000 bytes are kept, or the whole file if it is shorter.
    file.header.assign(all.begin(), all.begin() + static_cast<long>(std::min<size_t>(all.size(), 0x20000)));
    return file;
}

// A missing item or field gives -1, so the comparison that uses it fails with a readable message
// rather than through a null pointer.
long long FieldNumber(const DetailItem* item, const std::string& field) {
    if (!item) return -1;
    const auto it = item->fields.find(field);
    return it == item->fields.end() ? -1 : std::stoll(it->second);
}

// Compares each getter with the first matching set in mediainfo's listing, as the getters answer
// from the first match too. A failed ASSERT leaves only this function; the calling test goes on
// with its own checks.
void ExpectGettersAgreeWithMediainfo(const WrittenFile& file) {
    const unsigned char* h = file.header.data();
    const unsigned int n = static_cast<unsigned int>(file.header.size());
    const auto materials = SetsNamed(file.sets, "Material Package");
    ASSERT_FALSE(materials.empty());
    const DetailItem* uid = materials[0]->Find("PackageUID");
    ASSERT_NE(uid, nullptr);
    const MXFUMIDTag umid = GetMaterialUIDFromHeader(h, n);
    // mediainfo prints the UMID in two parts, and the fixed part has to come first to restore the
    // 32 bytes in file order.
    EXPECT_EQ(ToHex(umid.data, 32), ToHex(Concat({DashedHex(uid->fields.at("Fixed")), DashedHex(uid->fields.at("UUID"))})));

    const auto timecodes = SetsNamed(file.sets, "Timecode Component");
    ASSERT_FALSE(timecodes.empty());
    EXPECT_EQ(GetStartTimecodeFromHeader(h, n), timecodes[0]->Number("StartTimecode"));
    EXPECT_EQ(GetRoundedTCBaseFromHeader(h, n), timecodes[0]->Number("RoundedTimecodeBase"));
    EXPECT_EQ(GetDropFlagFromHeader(h, n), timecodes[0]->Number("DropFrame"));

    // Offsets: the value of an item starts four bytes after the tag mediainfo points at.
    long long offset = 0;
    unsigned long long size = 0;
    ASSERT_TRUE(GetKeyParam(h, n, KEY_TIMECODE_COMPONENT, 0x1501, &offset, &size));
    // Comparing offsets as well as values shows that the item found is the very one mediainfo
    // lists, not another with an equal value.
    EXPECT_EQ(static_cast<unsigned long>(offset), timecodes[0]->Find("StartTimecode")->offset + 4);
    EXPECT_EQ(size, 8u);

    const auto aes = SetsNamed(file.sets, "AES3 Descriptor");
    EXPECT_EQ(GetKeyNum(h, n, KEY_AES_ESSENCE_DESCRIPTOR), aes.size());
    EXPECT_EQ(GetKeyNum(h, n, KEY_SOURCE_CLIP), SetsNamed(file.sets, "Source Clip").size());
    if (!aes.empty()) {
        const long long bits = aes[0]->Number("QuantizationBits");
        // Only 16 and 24 bits have a size in bytes here; for other depths the getter is expected
        // to give 0.
        EXPECT_EQ(GetBytesPerSampleFromHeader(h, n), bits == 16 ? 2u : bits == 24 ? 3u : 0u);
        EXPECT_EQ(GetSamplingRateFromHeader(h, n), FieldNumber(aes[0]->Find("AudioSamplingRate"), "Numerator"));
    } else {
        // A file without an AES3 descriptor must give the defaults, not a value from some other
        // set.
        EXPECT_EQ(GetBytesPerSampleFromHeader(h, n), 0u);
        EXPECT_EQ(GetSamplingRateFromHeader(h, n), 0u);
    }

    // The first sound source clip that refers to no package.
    long long samples = 0;
    // Repeats the getter's rule on mediainfo's data: sound, and a source package of all zeros. If
    // no clip fits, samples stays 0, which is also what the getter gives.
    for (const DetailSet* clip : SetsNamed(file.sets, "Source Clip")) {
        const DetailItem* source = clip->Find("SourcePackageID");
        if (clip->Value("DataDefinition") == "Sound" && source &&
            source->value == "00000000-0000-0000-0000-000000000000") {
            samples = clip->Number("Duration");
            break;
        }
    }
    EXPECT_EQ(static_cast<long long>(GetSampleNumFromHeader(h, n)), samples);

    // Every primer entry mediainfo lists is found by its label.
    const auto primers = SetsNamed(file.sets, "Primer");
    ASSERT_EQ(primers.size(), 1u);
    size_t entries = 0;
    for (const DetailItem& item : primers[0]->items) {
        if (item.name != "LocalTagEntryBatch") continue;
        // The text starts with four hex digits of the tag, and the label follows from the eighth
        // character on.
        const std::string tag = item.value.substr(0, 4);
        const Bytes ul = DashedHex(item.value.substr(7));
        // Guards the copy into the 16-byte key. Should the listing's format differ, the test stops
        // here.
        ASSERT_EQ(ul.size(), 16u) << item.value;
        MXFKEYTag key;
        std::copy(ul.begin(), ul.end(), key.data);
        EXPECT_EQ(GetLocalTag(h, n, key), std::stoul(tag, nullptr, 16)) << item.value;
        ++entries;
    }
    // Keeps the loop from passing without work when no item carries the expected name.
    EXPECT_GT(entries, 50u);
}

TEST(FfmpegFiles, OP1aDVWithSoundAgreesWithMediainfo) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("mediainfo");
    // The doubled backslash reaches the shell as a single one, which keeps the semicolon of the
    // drop-frame timecode from ending the command.
    const WrittenFile file = WriteWithFfmpeg(
        "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 0.2 "
        "-c:v dvvideo -pix_fmt yuv411p -c:a pcm_s24le -timecode 00:59:59\\;28 -f mxf");
    // The helper can only record its failures, so this stops the test before it compares empty
    // data.
    ASSERT_FALSE(HasFailure());
    ExpectGettersAgreeWithMediainfo(file);
    const unsigned char* h = file.header.data();
    const unsigned int n = static_cast<unsigned int>(file.header.size());
    EXPECT_EQ(GetOperationPattern(h, n), 1u);
    // 3599 seconds * 30 + 28 = 107998 frames. Two numbers are dropped in each minute not divisible
    // by ten, 54 of the 59 begun here, so 108 are taken off: 107890.
    EXPECT_EQ(GetStartTimecodeFromHeader(h, n), 107890);  // 00:59:59;28 in drop-frame counting
    EXPECT_EQ(GetBytesPerSampleFromHeader(h, n), 3u);

    // The video standard from the CDCI descriptor's sample rate and frame layout.
    const auto cdci = SetsNamed(file.sets, "CDCI Essence Descriptor");
    ASSERT_EQ(cdci.size(), 1u);
    const long long numerator = FieldNumber(cdci[0]->Find("SampleRate"), "Numerator");
    const long long layout = cdci[0]->Number("Interlace or Progressive layout");
    EXPECT_EQ(numerator, 30000);
    EXPECT_EQ(layout, 1);
    // The expected value is derived from what mediainfo read, passed through the kit's own
    // mapping. The literal in the next check is needed too, since an error in that mapping would
    // affect both sides here.
    EXPECT_EQ(GetVideoStandardFromHeader(h, n),
              EditRateToVideoStd(MXFRATIONALTag{static_cast<int32_t>(numerator), 1001}, static_cast<unsigned char>(layout)));
    EXPECT_EQ(GetVideoStandardFromHeader(h, n), 0x0100007Cu);
}

// Covers the file without a picture: the sound getters must answer, while the video standard stays
// at its default.
TEST(FfmpegFiles, OPAtomSoundAgreesWithMediainfo) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("mediainfo");
    const WrittenFile file =
        WriteWithFfmpeg("-f lavfi -i sine=sample_rate=48000 -t 0.2 -c:a pcm_s16le -timecode 10:00:00:00 -f mxf_opatom");
    ASSERT_FALSE(HasFailure());
    ExpectGettersAgreeWithMediainfo(file);
    const unsigned char* h = file.header.data();
    const unsigned int n = static_cast<unsigned int>(file.header.size());
    EXPECT_EQ(GetOperationPattern(h, n), 0u);
    // 0.2 seconds at 48000 samples per second is 9600.
    EXPECT_EQ(GetSampleNumFromHeader(h, n), 9600u);
    EXPECT_EQ(GetVideoStandardFromHeader(h, n), 0u);  // no picture descriptor
}

}  // namespace
