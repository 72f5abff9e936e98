// Tracks, sequences, source clips, timecode and filler components: sizes, data definitions by
// track code, timecode bases and drop flags, filler durations in audio samples.
#include <gtest/gtest.h>

#include "mxf_test_util.h"
#include "vardo/Header/track.h"
#include "vardo/mxf_labels.h"

using namespace mxf_test;

namespace {

// Sets values on track, sequence, clip, timecode and filler objects, codes each to bytes and looks
// up single items by their two-byte tag. Expected sizes count the whole set: a 16-byte key, a
// 4-byte length, then items that each spend 4 bytes on tag and length before their value. Numbers
// are big-endian. Labels are compared as raw bytes, which this helper takes from a key. Adding or
// resizing an item in a set therefore changes the size its test expects.
Bytes LabelBytes(const MXFKEYTag& label) { return Bytes(label.data, label.data + 16); }

TEST(TrackSets, TrackCodesItsItemsInOrder) {
    CountingUUIDs uuids;
    CTrack track;
    track.SetTrackID(3);
    track.SetTrackNumber(0x15010601);
    track.SetOrigin(7);
    track.SetEditRate({30000, 1001});
    track.SetSequence(Uid(0xAB));
    const Bytes coded = Coded(track);
    // 20 bytes of key and length, then items of 20, 8, 8, 12, 12 and 20 bytes: 20 + 80 = 100.
    ASSERT_EQ(coded.size(), 100u);
    // The length field is in long form: 83 announces three length bytes, and 00 00 50 is 80, the
    // bytes after the first 20.
    EXPECT_EQ(ToHex(coded.data(), 20), "06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 3B 00 83 00 00 50");
    EXPECT_EQ(ToHex(coded.data() + 20, 4), "3C 0A 00 10");
    EXPECT_EQ(ToHex(ItemValue(coded, 0x4801)), "00 00 00 03");
    EXPECT_EQ(ToHex(ItemValue(coded, 0x4804)), "15 01 06 01");
    // A rate is two 32-bit numbers, numerator first: 0x7530 is 30000 and 0x3E9 is 1001.
    EXPECT_EQ(ToHex(ItemValue(coded, 0x4B01)), "00 00 75 30 00 00 03 E9");
    EXPECT_EQ(ToHex(ItemValue(coded, 0x4B02)), "00 00 00 00 00 00 00 07");
    EXPECT_EQ(ItemValue(coded, 0x4803), Bytes(16, 0xAB));
    // Item order: instance UID, ID, number, edit rate, origin, sequence.
    EXPECT_EQ(ToHex(coded.data() + 40, 2), "48 01");
    EXPECT_EQ(ToHex(coded.data() + 48, 2), "48 04");
    EXPECT_EQ(ToHex(coded.data() + 56, 2), "4B 01");
    EXPECT_EQ(ToHex(coded.data() + 68, 2), "4B 02");
    EXPECT_EQ(ToHex(coded.data() + 80, 2), "48 03");
}

TEST(TrackSets, DataDefinitionsFollowTheTrackCode) {
    const MXFKEYTag none{};
    struct Case {
        unsigned int code;
        MXFKEYTag sequence;
        MXFKEYTag clip;
    } cases[] = {
        {0x31000, LABEL_TIMECODE, none},       {0x30100, LABEL_PICTURE, LABEL_PICTURE},
        {0x30200, LABEL_PICTURE, LABEL_PICTURE}, {0x30001, LABEL_SOUND, LABEL_SOUND},
        {0x30004, LABEL_SOUND, LABEL_SOUND},   {0x32000, LABEL_DATA, LABEL_DATA},
        {0x40000, none, none},
    };
    for (const Case& c : cases) {
        CSequence sequence(c.code);
        CSourceComponent clip(c.code);
        EXPECT_EQ(ItemValue(Coded(sequence), 0x0201), LabelBytes(c.sequence)) << std::hex << c.code;
        EXPECT_EQ(ItemValue(Coded(clip), 0x0201), LabelBytes(c.clip)) << std::hex << c.code;
    }
}

TEST(TrackSets, SequenceGrowsWithItsComponents) {
    CSequence sequence(0x30100);
    EXPECT_EQ(sequence.GetLength(), 84u);
    // An empty batch still codes its 8-byte header, a count of 0 and an element size of 16, so the
    // item is present before any component is added.
    EXPECT_EQ(ToHex(ItemValue(Coded(sequence), 0x1001)), "00 00 00 00 00 00 00 10");
    sequence.AddComponent(Uid(1));
    sequence.AddComponent(Uid(2));
    sequence.SetDuration(110);
    const Bytes coded = Coded(sequence);
    // Each component reference adds 16 bytes: 84 + 2 * 16 = 116.
    ASSERT_EQ(coded.size(), 116u);
    const Bytes batch = ItemValue(coded, 0x1001);
    EXPECT_EQ(ToHex(batch.data(), 8), "00 00 00 02 00 00 00 10");
    EXPECT_EQ(Bytes(batch.begin() + 8, batch.begin() + 24), Bytes(16, 1));
    EXPECT_EQ(Bytes(batch.begin() + 24, batch.end()), Bytes(16, 2));
    EXPECT_EQ(BigEndian(ItemValue(coded, 0x0202).data(), 8), 110u);
}

TEST(TrackSets, SourceClipCodesPackageTrackAndTimes) {
    CSourceComponent clip(0x30001);
    MXFUMIDTag umid{};
    // Bytes 1 to 32 all differ, so a swapped or shifted part of the package ID would show.
    for (int i = 0; i < 32; ++i) umid.data[i] = static_cast<uint8_t>(i + 1);
    clip.SetPackageID(umid);
    clip.SetTrackID(5);
    clip.SetDuration(9600);
    clip.SetStartPosition(12);
    const Bytes coded = Coded(clip);
    ASSERT_EQ(coded.size(), 128u);
    EXPECT_EQ(ItemValue(coded, 0x1101), Bytes(umid.data, umid.data + 32));
    EXPECT_EQ(BigEndian(ItemValue(coded, 0x1102).data(), 4), 5u);
    EXPECT_EQ(BigEndian(ItemValue(coded, 0x0202).data(), 8), 9600u);
    EXPECT_EQ(BigEndian(ItemValue(coded, 0x1201).data(), 8), 12u);
    MXFUMIDTag back{};
    // GetPackageID returns 0 on success and fills its argument.
    EXPECT_EQ(clip.GetPackageID(back), 0);
    EXPECT_EQ(back, umid);
}

TEST(TrackSets, TimecodeBaseAndDropFrameByStandard) {
    struct Case {
        unsigned int standard;
        unsigned int base;
        // Drop flag expected straight after construction, before any start timecode is set.
        uint8_t drop;
    } cases[] = {{0x010000B2, 25, 0}, {0x02000099, 25, 0}, {0x020000B2, 25, 0}, {0x02000058, 24, 1},
                 {0x0100007C, 30, 1}, {0x0200005E, 30, 1}, {0x0200007C, 30, 1}};
    for (const Case& c : cases) {
        CTimecodeComponent timecode(c.standard);
        Bytes coded = Coded(timecode);
        // 20 bytes of key and length, 20 each for instance UID and data definition, 12 each for
        // duration and start, 6 for the base and 5 for the drop flag.
        ASSERT_EQ(coded.size(), 95u);
        EXPECT_EQ(BigEndian(ItemValue(coded, 0x1502).data(), 2), c.base) << std::hex << c.standard;
        EXPECT_EQ(ItemValue(coded, 0x1503), Bytes{c.drop}) << std::hex << c.standard;
        EXPECT_EQ(ItemValue(coded, 0x0201), LabelBytes(LABEL_TIMECODE));
        // A drop-frame request never reaches a 25-frame standard; the others take what is asked.
        timecode.SetStartTimecode(1800, true);
        EXPECT_EQ(ItemValue(Coded(timecode), 0x1503), Bytes{static_cast<uint8_t>(c.base == 25 ? 0 : 1)});
        // Asking for no drop must clear the flag even where the standard starts with it set.
        timecode.SetStartTimecode(1800, false);
        coded = Coded(timecode);
        EXPECT_EQ(ItemValue(coded, 0x1503), Bytes{0});
        EXPECT_EQ(BigEndian(ItemValue(coded, 0x1501).data(), 8), 1800u);
    }
}

TEST(TrackSets, FillerCountsSoundInSamplesAtItsRate) {
    struct Case {
        unsigned int standard;
        unsigned int code;
        unsigned int rate;
        long long frames;
        uint64_t expected;
        MXFKEYTag definition;
    } cases[] = {
        {0x0200005E, 0x30001, 44100, 5, 8008, LABEL_SOUND},   // an odd rate counts as 48 kHz
        {0x02000099, 0x30002, 48000, 5, 9600, LABEL_SOUND},
        {0x02000099, 0x30002, 96000, 5, 19200, LABEL_SOUND},
        {0x0200005E, 0x30100, 48000, 5, 5, LABEL_PICTURE},
    };
    for (const Case& c : cases) {
        CFillerComponent filler(c.standard, c.code, c.rate);
        // The duration goes in as frames; the conversion to samples shows only in the coded item.
        filler.SetDuration(c.frames);
        const Bytes coded = Coded(filler);
        ASSERT_EQ(coded.size(), 72u);
        EXPECT_EQ(BigEndian(ItemValue(coded, 0x0202).data(), 8), c.expected)
            << std::hex << c.code << " " << std::dec << c.rate;
        EXPECT_EQ(ItemValue(coded, 0x0201), LabelBytes(c.definition));
    }
}

}  // namespace
