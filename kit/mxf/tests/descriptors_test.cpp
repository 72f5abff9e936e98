// Essence descriptors: picture items by compression type and video standard, sizes, the sound,
// data and multiple descriptors, and the AVC sub-descriptor's parameters.
#include <gtest/gtest.h>

#include <cstdio>

#include "mxf_test_util.h"
#include "vardo/Header/descriptors.h"
#include "vardo/mxf_labels.h"

using namespace mxf_test;

namespace {

// Reads the item at whatever length it has, so the same helper serves one-byte, four-byte and
// eight-byte items.
uint64_t Number(const Bytes& set, uint16_t tag) {
    const Bytes v = ItemValue(set, tag);
    return BigEndian(v.data(), v.size());
}

// The picture items of a coded picture descriptor as one comparable row.
struct Picture {
    // For interlaced rows layout is 1 and height is that of one field, so 1080 lines appear as 540
    // and 576 as 288. Progressive rows have layout 0, the full height and 0 as second line.
    uint64_t layout, width, height, line1, line2, depth, h, v, aspectNum, aspectDen, rateNum, rateDen;
    MXFKEYTag coding;
};

Picture Read(const Bytes& set) {
    const Bytes lines = ItemValue(set, 0x320D);
    const Bytes aspect = ItemValue(set, 0x320E);
    const Bytes rate = ItemValue(set, 0x3001);
    MXFKEYTag coding{};
    const Bytes c = ItemValue(set, 0x3201);
    std::memcpy(coding.data, c.data(), 16);
    // Item 0x320D is an array: a four-byte count of 2, a four-byte element size of 4, then the
    // values. That is why the two line numbers are read at offsets 8 and 12 below, while the
    // rationals at 0x320E and 0x3001 start directly with the numerator.
    EXPECT_EQ(ToHex(lines.data(), 8), "00 00 00 02 00 00 00 04");
    return Picture{Number(set, 0x320C),         Number(set, 0x3203),           Number(set, 0x3202),
                   BigEndian(lines.data() + 8, 4), BigEndian(lines.data() + 12, 4), Number(set, 0x3301),
                   Number(set, 0x3302),         Number(set, 0x3308),           BigEndian(aspect.data(), 4),
                   BigEndian(aspect.data() + 4, 4), BigEndian(rate.data(), 4),  BigEndian(rate.data() + 4, 4),
                   coding};
}

// Picture has no comparison operator; comparing rows as text also lets a failing check print both
// rows in readable form. The casts match %llu on platforms where uint64_t is another type.
std::string Describe(const Picture& p) {
    char text[256];
    std::snprintf(text, sizeof text, "FL %llu %llux%llu lines %llu,%llu depth %llu %llu:%llu aspect %llu/%llu rate %llu/%llu ",
                  (unsigned long long)p.layout, (unsigned long long)p.width, (unsigned long long)p.height,
                  (unsigned long long)p.line1, (unsigned long long)p.line2, (unsigned long long)p.depth,
                  (unsigned long long)p.h, (unsigned long long)p.v, (unsigned long long)p.aspectNum,
                  (unsigned long long)p.aspectDen, (unsigned long long)p.rateNum, (unsigned long long)p.rateDen);
    return text + ToHex(p.coding);
}

TEST(Descriptors, PictureItemsByCompressionAndStandard) {
    const MXFKEYTag none{};
    struct Case {
        unsigned int standard, compression;
        // Decides the 0x400 rows: for 0x010000B2 it changes the sampling from 4:1 to 2:2 as well
        // as the label, for 0x0100007C the label alone.
        bool consumer;
        Picture expected;
    } cases[] = {
        {0x010000B2, 0x400, false, {1, 720, 288, 23, 335, 8, 4, 1, 4, 3, 25, 1, LABEL_PICTURECODING_25_50I}},
        {0x010000B2, 0x400, true, {1, 720, 288, 23, 335, 8, 2, 2, 4, 3, 25, 1, LABEL_PICTURECODING_CO_50I}},
        {0x0100007C, 0x400, false, {1, 720, 240, 23, 285, 8, 4, 1, 4, 3, 30000, 1001, LABEL_PICTURECODING_25_60I}},
        {0x0100007C, 0x400, true, {1, 720, 240, 23, 285, 8, 4, 1, 4, 3, 30000, 1001, LABEL_PICTURECODING_CO_60I}},
        {0x010000B2, 0x4800, false, {1, 720, 288, 23, 335, 8, 2, 1, 4, 3, 25, 1, LABEL_PICTURECODING_50_50I}},
        {0x0100007C, 0x4D00, false, {1, 1920, 540, 21, 584, 10, 2, 1, 16, 9, 30000, 1001, LABEL_PICTURECODING_HD_1080_60I}},
        {0x02000058, 0x4E00, false, {0, 1280, 720, 26, 0, 10, 2, 1, 16, 9, 24000, 1001, LABEL_PICTURECODING_HD_720_60P}},
        {0x020000B2, 0x4E00, false, {0, 1280, 720, 26, 0, 10, 2, 1, 16, 9, 50, 1, LABEL_PICTURECODING_HD_720_50P}},
        {0x010000B2, 0x2000C100, false, {1, 1920, 540, 21, 584, 10, 2, 1, 16, 9, 25, 1, LABEL_PICTURECODING_AVC_HIGH422}},
        {0x02000099, 0x1000C100, false, {0, 1920, 1080, 42, 0, 10, 2, 1, 16, 9, 25, 1, LABEL_PICTURECODING_AVC_HIGH422}},
        {0x0100007C, 0x0400C200, false, {0, 1280, 720, 26, 0, 8, 2, 2, 16, 9, 30000, 1001, LABEL_PICTURECODING_AVC_HIGH}},
        // Not described: the items the branch set stay set, the rest keeps the defaults.
        {0x02000099, 0x4800, false, {1, 720, 240, 23, 285, 8, 2, 1, 4, 3, 0, 0, none}},
    };
    for (const Case& c : cases) {
        // The constructor fills the picture items itself, so the set is coded here without a call
        // to SetPictureParam.
        CCDCIEssenceDescriptor descriptor(c.standard, c.compression, c.consumer);
        const Bytes coded = Coded(descriptor);
        ASSERT_EQ(coded.size(), 189u);
        // Index 14 is the byte of the set's 16-byte key by which these tests tell the descriptor
        // types apart: 0x28 here, 0x51 for the MPEG descriptor and 0x47 for sound.
        EXPECT_EQ(coded[14], 0x28);
        EXPECT_EQ(Describe(Read(coded)), Describe(c.expected)) << std::hex << c.standard << " " << c.compression;
    }
    CCDCIEssenceDescriptor unknown(0x02000099, 0x4800, false);
    // The constructor cannot return a status, so a combination it does not cover shows up through
    // a second, direct call.
    EXPECT_EQ(unknown.SetPictureParam(), 0xFFF8FFFE);
}

TEST(Descriptors, AVCIntraGeometryAndLabels) {
    const MXFKEYTag none{};
    // The edit rate follows the standard and not the label: 0x02000058 expects 24000/1001 beside a
    // label named 60P.
    struct Case {
        unsigned int standard, compression;
        long result;
        Picture expected;
    } cases[] = {
        {0x0200007C, 0xD100, 0, {0, 1920, 1080, 42, 0, 10, 2, 1, 16, 9, 60000, 1001, LABEL_PICTURECODING_AVCI_1080_30P_C200}},
        {0x010000B2, 0xC900, 0, {1, 1920, 540, 21, 584, 10, 2, 2, 16, 9, 25, 1, LABEL_PICTURECODING_AVCI_1080_50I_C50}},
        {0x0100007C, 0xCD00, 0, {1, 1920, 540, 21, 584, 10, 2, 1, 16, 9, 30000, 1001, LABEL_PICTURECODING_AVCI_1080_60I_C100}},
        {0x020000B2, 0xCE00, 0, {0, 1280, 720, 26, 0, 10, 2, 1, 16, 9, 50, 1, LABEL_PICTURECODING_AVCI_720_50P_C100}},
        {0x02000058, 0xCA00, 0, {0, 1280, 720, 26, 0, 10, 2, 2, 16, 9, 24000, 1001, LABEL_PICTURECODING_AVCI_720_60P_C50}},
        // 720 lines under an interlaced standard: the geometry, no label, no sample rate.
        {0x0100007C, 0xCA00, 0xFFF8FFFE, {0, 1280, 720, 26, 0, 10, 2, 2, 16, 9, 0, 0, none}},
    };
    for (const Case& c : cases) {
        CMPEGEssenceDescriptor descriptor(c.standard, c.compression);
        const Bytes coded = Coded(descriptor);
        ASSERT_EQ(coded.size(), 189u);
        EXPECT_EQ(coded[14], 0x51);
        // Holds for the refused row too: the container label is there without SetEssenceContainer
        // and does not depend on a known picture format.
        EXPECT_EQ(ItemValue(coded, 0x3004), Bytes(LABEL_AVCI_CLIP.data, LABEL_AVCI_CLIP.data + 16));
        EXPECT_EQ(Describe(Read(coded)), Describe(c.expected)) << std::hex << c.standard << " " << c.compression;
        // Runs after the set was coded, so the row above shows the constructor's work and this
        // shows the status for the same parameters.
        EXPECT_EQ(descriptor.SetPictureParam(), c.result);
    }
    // No row of the table uses this label, so its bytes are compared directly.
    EXPECT_EQ(ToHex(LABEL_PICTURECODING_AVCI_1080_50I_C100), "06 0E 2B 34 04 01 01 0A 04 01 02 02 01 32 31 02");
}

TEST(Descriptors, SubDescriptorsAndSettersOfThePictureDescriptor) {
    CCDCIEssenceDescriptor descriptor(0x0100007C, 0x400, false);
    // Turns the 4:3 that 0x400 gets by default into the 16:9 read from 0x320E below.
    descriptor.SetWide(true);
    descriptor.SetDuration(300);
    descriptor.SetLinkedTrackID(2);
    descriptor.SetEssenceContainer(LABEL_DV25_60I);
    EXPECT_EQ(ItemValue(Coded(descriptor), 0x9001), Bytes{});  // no item before the first
    descriptor.AddSubDescriptor(Uid(0x5A));
    // 217 = 189 + 28: two bytes of tag, two of length, four of count, four of element size and one
    // 16-byte UID. The length grows as soon as the sub-descriptor is added.
    EXPECT_EQ(descriptor.GetLength(), 217u);
    const Bytes coded = Coded(descriptor);
    ASSERT_EQ(coded.size(), 217u);
    // The new item goes behind the existing ones, at offset 189: tag 0x9001, length 0x18 = 24, one
    // element of 16 bytes. The UID itself then starts at 201.
    EXPECT_EQ(ToHex(coded.data() + 189, 12), "90 01 00 18 00 00 00 01 00 00 00 10");
    EXPECT_EQ(Bytes(coded.begin() + 201, coded.end()), Bytes(16, 0x5A));
    EXPECT_EQ(ToHex(ItemValue(coded, 0x320E)), "00 00 00 10 00 00 00 09");
    EXPECT_EQ(Number(coded, 0x3002), 300u);
    EXPECT_EQ(Number(coded, 0x3006), 2u);
    EXPECT_EQ(ItemValue(coded, 0x3004), Bytes(LABEL_DV25_60I.data, LABEL_DV25_60I.data + 16));
}

TEST(Descriptors, SoundDescriptorFollowsItsQuantization) {
    CAESEssenceDescriptor sound;
    Bytes coded = Coded(sound);
    ASSERT_EQ(coded.size(), 139u);
    EXPECT_EQ(coded[14], 0x47);
    EXPECT_EQ(Number(coded, 0x3D01), 16u);
    EXPECT_EQ(Number(coded, 0x3D0A), 2u);
    // Bytes per second follow from the other items: 48000 samples of 16 / 8 = 2 bytes make 96000,
    // for one channel.
    EXPECT_EQ(Number(coded, 0x3D09), 96000u);
    EXPECT_EQ(Number(coded, 0x3D07), 1u);
    EXPECT_EQ(Number(coded, 0x3D02), 1u);
    EXPECT_EQ(ItemValue(coded, 0x3004), Bytes(LABEL_AES_CLIP.data, LABEL_AES_CLIP.data + 16));

    EXPECT_EQ(sound.SetQuantizationBits(24), 0);
    coded = Coded(sound);
    EXPECT_EQ(Number(coded, 0x3D0A), 3u);
    EXPECT_EQ(Number(coded, 0x3D09), 144000u);
    // A refused depth must leave the set exactly as it was, which the comparison with the earlier
    // 24-bit coding shows.
    EXPECT_EQ(sound.SetQuantizationBits(20), -1);
    EXPECT_EQ(Coded(sound), coded);
    sound.SetAudioSamplingRate({96000, 1});
    coded = Coded(sound);
    // A new sampling rate also renews the derived value: 96000 * 3 bytes = 288000.
    EXPECT_EQ(Number(coded, 0x3D09), 288000u);
    EXPECT_EQ(ToHex(ItemValue(coded, 0x3D03)), "00 01 77 00 00 00 00 01");
}

TEST(Descriptors, DataAndMultipleDescriptors) {
    CDataEssenceDescriptor data(0x0200005E);
    data.SetLinkedTrackID(3);
    data.SetDuration(12);
    Bytes coded = Coded(data);
    ASSERT_EQ(coded.size(), 92u);
    EXPECT_EQ(coded[14], 0x5C);
    EXPECT_EQ(ToHex(ItemValue(coded, 0x3001)), "00 00 75 30 00 00 03 E9");
    EXPECT_EQ(ItemValue(coded, 0x3004), Bytes(LABEL_DATA_ANC_FRAME.data, LABEL_DATA_ANC_FRAME.data + 16));
    EXPECT_EQ(Number(coded, 0x3006), 3u);
    EXPECT_EQ(Number(coded, 0x3002), 12u);

    CMultipleDescriptor multiple(0x010000B2);
    coded = Coded(multiple);
    ASSERT_EQ(coded.size(), 84u);
    EXPECT_EQ(coded[14], 0x44);
    // An empty list is still written here, with count 0 and element size 16, whereas the picture
    // descriptor leaves out its item 0x9001 until there is a sub-descriptor.
    EXPECT_EQ(ToHex(ItemValue(coded, 0x3F01)), "00 00 00 00 00 00 00 10");
    EXPECT_EQ(ToHex(ItemValue(coded, 0x3001)), "00 00 00 19 00 00 00 01");
    multiple.AddSubDescriptorID(Uid(1));
    multiple.AddSubDescriptorID(Uid(2));
    coded = Coded(multiple);
    // Two UIDs of 16 bytes on top of the 84; the count in the item rises to 2 while the element
    // size stays.
    ASSERT_EQ(coded.size(), 116u);
    EXPECT_EQ(ToHex(ItemValue(coded, 0x3F01).data(), 8), "00 00 00 02 00 00 00 10");
}

TEST(Descriptors, H264SubDescriptorParameters) {
    struct Case {
        unsigned int standard, compression;
        // The statuses differ from those of the picture descriptors: here 1 means the parameters
        // were found and 0 that they were not, where the others return 0 and 0xFFF8FFFE.
        long result;
        // In the rows with result 1 the maximum is one and a half times the average, for example
        // 50000000 and 75000000. The two unlisted rows keep a default that is equal for both.
        uint64_t gop, bPictures, refFrames, delay, profile, kind, average, maximum, level;
        bool ratex2;
    } cases[] = {
        {0x020000B2, 0x2000C100, 1, 48, 3, 3, 2, 122, 1, 100000000, 150000000, 42, true},  // twice the class rate
        {0x020000B2, 0x2000C200, 1, 48, 3, 3, 2, 122, 1, 50000000, 75000000, 40, false},
        {0x010000B2, 0x0400C100, 1, 24, 4, 2, 1, 100, 2, 6000000, 9000000, 40, false},
        {0x0100007C, 0x0C00C100, 1, 30, 4, 2, 1, 100, 2, 12000000, 18000000, 40, false},
        {0x02000099, 0x1000C100, 1, 24, 2, 2, 1, 122, 1, 25000000, 37500000, 40, false},
        // An unlisted compression type keeps the coding defaults after the GOP values.
        {0x0200005E, 0xCD00, 0, 30, 2, 2, 1, 122, 0, 25000000, 25000000, 30, false},
        // An unlisted standard keeps every default.
        {0x12345678, 0x1000C100, 0, 0, 4, 2, 2, 122, 0, 25000000, 25000000, 30, false},
    };
    for (const Case& c : cases) {
        // The constructor works in two steps, the GOP values by standard and then the coding
        // values by compression. A stop in between keeps the first step: 0x0200005E with 0xCD00
        // has a GOP of 30 but the default rates and level.
        CH264EssenceSubDescriptor sub(c.standard, c.compression);
        const Bytes coded = Coded(sub);
        ASSERT_EQ(coded.size(), 123u);
        EXPECT_EQ(coded[14], 0x6E);
        const std::string where = std::to_string(c.standard) + " " + std::to_string(c.compression);
        EXPECT_EQ(Number(coded, 0x9006), c.gop) << where;
        EXPECT_EQ(Number(coded, 0x9007), c.bPictures) << where;
        EXPECT_EQ(Number(coded, 0x900D), c.refFrames) << where;
        EXPECT_EQ(Number(coded, 0x900C), c.delay) << where;
        EXPECT_EQ(Number(coded, 0x9009), c.profile) << where;
        EXPECT_EQ(Number(coded, 0x9003), c.kind) << where;
        EXPECT_EQ(Number(coded, 0x9014), c.average) << where;
        EXPECT_EQ(Number(coded, 0x9008), c.maximum) << where;
        EXPECT_EQ(Number(coded, 0x900B), c.level) << where;
        // These two do not depend on the row; even the unlisted parameters carry them.
        EXPECT_EQ(Number(coded, 0x900E), 0x30u);
        EXPECT_EQ(Number(coded, 0x900F), 0x30u);
        EXPECT_EQ(sub.IsRatex2(), c.ratex2) << where;
        EXPECT_EQ(sub.SetPictureParam(), c.result) << where;
    }
}

}  // namespace
