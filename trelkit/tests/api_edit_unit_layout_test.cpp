// Edit-unit shapes: element places with their fill-item rule, sound samples per edit unit, the
// essence container batch and the long-GOP index segment alignments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "klv_test_support.h"
#include "trelkit/api/edit_unit_layout.h"
#include "trelkit/api/labels.h"
#include "trelkit/metadata/default_metadata.h"

namespace {

using klv_test::Failure;
using namespace trelkit;

// Gives a rate as text such as 30000/1001, used in the trace messages so that a failing table row
// can be told from its neighbours.
std::string RateText(const MXFRational& rate) {
    return std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

// Pins how an element's place is chosen: value plus header is rounded up to the alignment, and one
// further step is taken when the gap left is neither zero nor wide enough for a fill item. With
// 490 + 20 = 510 the gap to 512 is 2, so the place becomes 1024; with 472 + 20 = 492 the gap is
// exactly 20 and 512 stands.
TEST(TrelkitEditUnitLayout, ElementPlaces) {
    struct Case {
        uint32_t value, header, alignment, place;
    };
    // The rows around the limit matter most: gaps of 0, 20 and 21 bytes keep the nearest place,
    // gaps of 2 and 18 do not. The row 8170 + 24 = 8194 already passes 8192, so at an alignment of
    // 4096 it takes 12288 through plain rounding, with 4094 bytes to fill.
    const Case cases[] = {
        {492, 20, 512, 512},            // fits exactly
        {472, 20, 512, 512},            // a 20-byte fill item closes the gap
        {471, 20, 512, 512},            // 21 bytes left: room for a fill item
        {490, 20, 512, 1024},           // 2 bytes left: too small for a fill item
        {474, 20, 512, 1024},           // 18 bytes left
        {0, 20, 512, 512},
        {250000, 20, 512, 250368},      // D-10 50 Mb/s picture at 25/1
        {61444, 20, 512, 61952},        // its eight-channel sound
        {8168, 24, 8192, 8192},         // raw picture
        {8170, 24, 4096, 12288},        // raw picture, 2 bytes over at 4096
        {4096 - 24 - 20, 24, 4096, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + "+" + std::to_string(c.header) + " at " + std::to_string(c.alignment));
        const uint32_t place = cbeElementPlace(c.value, c.header, c.alignment);
        EXPECT_EQ(place, c.place);
        // Every place holds its element and, when there is a gap, a whole fill item.
        EXPECT_EQ(place % c.alignment, 0u);
        // The gap is what a fill item would have to cover. A fill item needs at least its own key
        // and length, so a gap between 1 and kElementHeaderSize - 1 bytes could not be written.
        const uint32_t gap = place - c.value - c.header;
        EXPECT_TRUE(gap == 0 || gap >= kElementHeaderSize) << gap;
    }
    // The D-10 edit unit at 25/1 and 50 Mb/s, as ffmpeg's D-10 files lay it out.
    const uint32_t sound = soundSamplesPerEditUnit({25, 1}, {48000, 1}) * 32u + 4u;
    // Adds the 512-byte system item, the picture and the sound. The picture is 50000000 / 25 / 8 =
    // 250000 bytes in a place of 250368; the sound is 1920 * 32 + 4 = 61444 bytes in a place of
    // 61952; together they make 312832.
    EXPECT_EQ(512u + cbeElementPlace(50000000 / 25 / 8, kElementHeaderSize, 512) +
                  cbeElementPlace(sound, kElementHeaderSize, 512),
              312832u);
}

// Checks the sampling rate divided by the edit rate, with fractions rounded up so that the count
// covers the largest edit unit. 48000 * 1001 / 30000 is 1601.6 and gives 1602; 44100 at the same
// edit rate is 1471.47 and gives 1472.
TEST(TrelkitEditUnitLayout, SoundSamplesPerEditUnit) {
    struct Case {
        MXFRational edit, sampling;
        int samples;  // -1: refused
    };
    // The two rates treat zeros differently. A sampling rate with a zero in either half falls back
    // to 48 kHz, while an edit rate with a zero numerator is refused. In the 96000 row the mask
    // leaves 30464, the low 16 bits of the true quotient.
    const Case cases[] = {
        {{25, 1}, {48000, 1}, 1920},
        {{30000, 1001}, {48000, 1}, 1602},  // no five-frame sequence: the largest
        {{24000, 1001}, {48000, 1}, 2002},
        {{60000, 1001}, {48000, 1}, 801},
        {{50, 1}, {48000, 1}, 960},
        {{30000, 1001}, {44100, 1}, 1472},
        {{24, 1}, {96000, 1}, 4000},
        {{25, 1}, {0, 0}, 1920},  // unset rates count as 48 kHz
        {{25, 1}, {0, 1}, 1920},
        {{25, 1}, {48000, 0}, 1920},
        {{1, 1}, {96000, 1}, 96000 & 0xFFFF},  // kept to 16 bits
        {{0, 1}, {48000, 1}, -1},
        {{0, 0}, {48000, 1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RateText(c.edit) + " " + RateText(c.sampling));
        // A negative count marks a refused row: the call has to fail, and the text of its failure
        // is compared instead of a result.
        if (c.samples < 0)
            EXPECT_EQ(Failure([&] { soundSamplesPerEditUnit(c.edit, c.sampling); }), "assertion failure: valid edit rate");
        else
            EXPECT_EQ(soundSamplesPerEditUnit(c.edit, c.sampling), c.samples);
    }
}

TEST(TrelkitEditUnitLayout, SoundElementKeys) {
    struct Case {
        uint32_t count, channel;
        unsigned char cc, nn;
    };
    // Count and channel go into single bytes of the key, so larger values keep their low eight
    // bits: 300 is 0x12c and leaves 0x2c, 256 leaves 0x00. The count lands in byte 13 and the
    // channel in byte 15, counted from zero.
    const Case cases[] = {{8, 0, 0x08, 0x00}, {4, 3, 0x04, 0x03}, {1, 0, 0x01, 0x00}, {300, 2, 0x2c, 0x02}, {256, 255, 0x00, 0xff}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.channel));
        const KLVKey key = aes3SoundElementKey(c.count, c.channel);
        EXPECT_EQ(std::vector<unsigned char>(key.bytes, key.bytes + 16),
                  (std::vector<unsigned char>{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x16,
                                              c.cc, 0x03, c.nn}));
        // What readers take for frame-wrapped AES3.
        EXPECT_TRUE(MASK_EK_AES3_FRAME.matches(key));
        EXPECT_FALSE(MASK_EK_BWF_FRAME.matches(key));
    }
}

// Pins which labels a format yields and in what order: picture first, then sound, then ANC, and
// EC_MULTIPLE_WRAPPINGS last when more than one label came before it.
TEST(TrelkitEditUnitLayout, EssenceContainerBatches) {
    struct Case {
        uint32_t format;
        int32_t bitRate;
        MXFRational rate;
        bool sound, anc;
        std::vector<KLVKey> batch;
    };
    // D-10 rows have sound but list no sound label, so the first one stays a single label without
    // EC_MULTIPLE_WRAPPINGS. Format 3 lists EC_ALAW_CUSTOM where the other formats with a sound
    // label list EC_AES3_FRAME.
    const Case cases[] = {
        {0, 50000000, {25, 1}, true, false, {EC_D10_625X50I_50M_DEFINED_TEMPLATE}},
        {0, 30000000, {30000, 1001}, true, true, {EC_D10_525X60I_30M_DEFINED_TEMPLATE, EC_ANC, EC_MULTIPLE_WRAPPINGS}},
        {1, 25000000, {25, 1}, false, false, {EC_DV_IEC_625X50I_FRAME}},
        {1, 25000000, {30000, 1001}, true, false, {EC_DV_IEC_525X60I_FRAME, EC_AES3_FRAME, EC_MULTIPLE_WRAPPINGS}},
        {2, 0, {50, 1}, true, true, {EC_MPEG_ES_VIDEO_FRAME, EC_AES3_FRAME, EC_ANC, EC_MULTIPLE_WRAPPINGS}},
        {3, 0, {25, 1}, true, false, {EC_PROXY_SUBSTREAM, EC_ALAW_CUSTOM, EC_MULTIPLE_WRAPPINGS}},
        {4, 0, {48, 1}, false, true, {EC_ORVANE_RAW, EC_ANC, EC_MULTIPLE_WRAPPINGS}},
        {5, 0, {60, 1}, true, false, {EC_AVC_BYTE_STREAM_FRAME, EC_AES3_FRAME, EC_MULTIPLE_WRAPPINGS}},
    };
    // Joins the keys into one run of bytes, 16 per key, so a single comparison covers the number
    // of labels, their order and all their bytes.
    const auto bytes = [](const std::vector<KLVKey>& keys) {
        std::vector<unsigned char> all;
        for (const KLVKey& key : keys) all.insert(all.end(), key.bytes, key.bytes + 16);
        return all;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + RateText(c.rate) + (c.sound ? " sound" : "") + (c.anc ? " anc" : ""));
        EXPECT_EQ(bytes(essenceContainerBatch(c.format, c.bitRate, c.rate, c.sound, c.anc)), bytes(c.batch));
    }
    // The labels as files hold them, version byte included.
    EXPECT_EQ(bytes({EC_AES3_FRAME, EC_ALAW_CUSTOM, EC_ANC}),
              (std::vector<unsigned char>{
                  0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x06, 0x03, 0x00,
                  0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x0a, 0x03, 0x00,
                  0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x09, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x0e, 0x00, 0x00}));
    // The picture container's refusals come first and leave no batch.
    EXPECT_EQ(Failure([] { essenceContainerBatch(1, 25000000, {24, 1}, true, true); }), "assertion failure: valid edit rate");
    // The edit rate is a valid one here, which leaves the bit rate as the reason for the refusal.
    EXPECT_EQ(Failure([] { essenceContainerBatch(0, 1, {25, 1}, false, false); }), "assertion failure: valid bit rate");
    EXPECT_EQ(Failure([] { essenceContainerBatch(6, 0, {25, 1}, true, false); }), "assertion failure: valid essence format");
}

// Pins the alignment for long-GOP index segments by edit rate. The two functions agree on the
// accepted rates listed except 50/1, where AVC gives 7680 and MPEG 8192, so they cannot be merged
// without keeping that case.
TEST(TrelkitEditUnitLayout, IndexSegmentAlignments) {
    struct Case {
        MXFRational rate;
        int avc, mpeg;  // -1: refused
    };
    // 50/2 is accepted like 25/1, so rates are judged by value and not by their written form. 48/1
    // is refused here although the batch test accepts it for format 4.
    const Case cases[] = {
        {{24000, 1001}, 4096, 4096}, {{24, 1}, 4096, 4096},     {{25, 1}, 4096, 4096},   {{50, 2}, 4096, 4096},
        {{30000, 1001}, 5120, 5120}, {{30, 1}, 5120, 5120},     {{50, 1}, 7680, 8192},   {{60000, 1001}, 9728, 9728},
        {{60, 1}, 9728, 9728},       {{48000, 1001}, -1, -1},   {{48, 1}, -1, -1},       {{25, 0}, -1, -1},
        {{0, 0}, -1, -1},            {{23, 1}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RateText(c.rate));
        // The avc column alone decides whether a row counts as refused, so a refused row has to
        // hold -1 in both columns.
        if (c.avc < 0) {
            EXPECT_EQ(Failure([&] { avcIndexSegmentAlignment(c.rate); }), "assertion failure: valid edit rate");
            EXPECT_EQ(Failure([&] { mpegIndexSegmentAlignment(c.rate); }), "assertion failure: valid edit rate");
        } else {
            EXPECT_EQ(avcIndexSegmentAlignment(c.rate), uint32_t(c.avc));
            EXPECT_EQ(mpegIndexSegmentAlignment(c.rate), uint32_t(c.mpeg));
        }
    }
}

// One row's worth of metadata settings for the layout tests. The tables fill it by position, so
// moving or inserting a field changes the meaning of existing rows; new fields belong at the end
// with a default.
struct Clip {
    int format;
    MXFRational rate;
    uint32_t bitRate;
    uint32_t width, height;
    uint32_t channels, bits;
    std::vector<MXFRational> samplingRates;
    bool anc;
    bool progressive = false;
    uint16_t profileAndLevel = 0;
    // The default stands for long GOP. The intra-only row of the variable-size test sets 1, and
    // that changes the expected picture entry.
    uint16_t maxGOP = 15;
};

// Copies a clip into fresh metadata, so that no table row carries settings over into the next.
TrelkitDefaultMetadata Metadata(const Clip& clip) {
    TrelkitDefaultMetadata metadata(0);
    metadata.essenceFormat = clip.format;
    metadata.editRate = clip.rate;
    metadata.bitRate = clip.bitRate;
    metadata.displaySize = {clip.width, clip.height};
    metadata.channelCount = clip.channels;
    metadata.quantizationBits = clip.bits;
    metadata.audioSamplingRates = clip.samplingRates;
    metadata.ancData = clip.anc;
    metadata.progressive = clip.progressive;
    metadata.profileAndLevel = clip.profileAndLevel;
    metadata.maxGOP = clip.maxGOP;
    return metadata;
}

// Checks the places of constant-size edit units and the index entries derived from them. Places
// run in file order: system item, picture, sound, then ANC. Apart from D-10, sound takes one place
// per channel, as in the MPEG-4 row with three channels and six places.
TEST(TrelkitEditUnitLayout, ConstantBytesPerEditUnit) {
    struct Case {
        const char* name;
        Clip clip;
        std::vector<uint32_t> places;
    };
    // The D-10 and DV rows that set the ANC flag expect no place for it. The 29.97 MPEG-4 picture
    // place fits 440000000 / 30 / 8 = 1833333 bytes plus the header, whereas dividing by
    // 30000/1001 would give 1835166 bytes and not fit. D-10 at that rate does use the exact
    // fraction: about 208542 bytes, placed in 208896.
    const Case cases[] = {
        // Channels do not matter: the eight AES3 channels share one place.
        {"D-10 625", {0, {25, 1}, 50000000, 720, 608, 4, 24, {}, true}, {512, 250368, 61952}},
        {"D-10 525", {0, {30000, 1001}, 50000000, 720, 512, 0, 16, {}, false}, {512, 208896, 51712}},
        // DV sound is always counted at 48 kHz, whatever the channel says.
        {"DV 625, two channels", {1, {25, 1}, 25000000, 720, 576, 2, 16, {{32000, 1}, {44100, 1}}, true}, {512, 144384, 4096, 4096}},
        {"DV 525", {1, {30000, 1001}, 25000000, 720, 480, 1, 16, {}, false}, {512, 120320, 3584}},
        // Unset rates count as 48 kHz, a set one as itself; ANC is six bytes a pixel of the width.
        {"MPEG-4 SStP 29.97",
         {2, {30000, 1001}, 440000000, 1920, 1080, 3, 24, {{0, 0}, {48000, 1}, {96000, 1}}, true},
         {512, 1833472, 5120, 5120, 9728, 11776}},
        // A double rate: three bytes a pixel, of 1920 for a 2048 width.
        {"MPEG-4 SStP 59.94, 2048 wide", {2, {60000, 1001}, 440000000, 2048, 1080, 0, 24, {}, true}, {512, 916992, 6144}},
        // Raw elements are sized to fill their 4096 (0x322) or 8192 byte places with the 24-byte header.
        {"raw 0x322", {4, {24, 1}, 0, 4096, 2160, 1, 24, {}, true, true, 0x322}, {512, 5091304 + 24, 6144, 11776}},
        {"raw 0x421", {4, {25, 1}, 0, 4096, 2160, 0, 24, {}, false, true, 0x421}, {512, 4915176 + 24}},
        {"AVC-Intra 1080i", {5, {25, 1}, 113664000, 1920, 1080, 2, 24, {}, true, false}, {512, 578560, 6144, 6144, 5632}},
        {"AVC-Intra 720p", {5, {50, 1}, 113664000, 1280, 720, 1, 24, {}, true, true}, {512, 290304, 3072, 2560}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrelkitDefaultMetadata metadata = Metadata(c.clip);
        const CBEEditUnitLayout layout = cbeEditUnitLayout(metadata);
        EXPECT_EQ(layout.places, c.places);
        uint32_t sum = 0;
        // Stops this test on a length mismatch, because the loop below indexes deltaEntries by the
        // length of the expected list.
        ASSERT_EQ(layout.deltaEntries.size(), c.places.size());
        for (size_t i = 0; i < c.places.size(); ++i) {
            EXPECT_EQ(layout.deltaEntries[i].PosTableIndex, 0);
            EXPECT_EQ(layout.deltaEntries[i].Slice, 0);
            // An element's delta is the sum of the places before it, so sum is compared first and
            // increased afterwards. For the 625-line D-10 row the deltas are 0, 512 and 250880,
            // and the final sum of 312832 is the edit unit's byte count.
            EXPECT_EQ(layout.deltaEntries[i].ElementDelta, sum);
            sum += c.places[i];
        }
        EXPECT_EQ(layout.editUnitByteCount, sum);
    }
    // The D-10 edit unit as ffmpeg's 625-line files place it.
    TrelkitDefaultMetadata d10 = Metadata(cases[0].clip);
    // This reads row 0 of the table, which therefore has to remain the 625-line D-10 clip. Entry 2
    // is its sound, which starts after 512 + 250368 bytes.
    const CBEEditUnitLayout layout = cbeEditUnitLayout(d10);
    EXPECT_EQ(layout.editUnitByteCount, 312832u);
    EXPECT_EQ(layout.deltaEntries[2].ElementDelta, 250880u);
}

// Checks which clips have no constant-size layout and which message each one gives.
TEST(TrelkitEditUnitLayout, RefusedLayouts) {
    struct Case {
        const char* name;
        Clip clip;
        const char* failure;
    };
    // The three rows with a refused format also have a bit rate of zero, yet the format is what
    // must be reported. Format 3 has an essence container batch but no constant layout. The rows
    // about edit rates carry a nonzero bit rate, so the rate is what fails.
    const Case cases[] = {
        {"proxy", {3, {25, 1}, 0, 1920, 1080, 0, 16, {}, false}, "valid essence format"},
        {"no format", {-1, {25, 1}, 0, 1920, 1080, 0, 16, {}, false}, "valid essence format"},
        {"format 6", {6, {25, 1}, 0, 1920, 1080, 0, 16, {}, false}, "valid essence format"},
        {"MPEG-4 SStP without a bit rate", {2, {25, 1}, 0, 1920, 1080, 0, 16, {}, false}, "valid bit rate"},
        {"AVC-Intra without a bit rate", {5, {25, 1}, 0, 1920, 1080, 0, 16, {}, false}, "valid bit rate"},
        {"MPEG-4 SStP at 48/1", {2, {48, 1}, 440000000, 1920, 1080, 0, 16, {}, false}, "valid edit rate"},
        {"D-10 at 0/1", {0, {0, 1}, 50000000, 720, 608, 0, 16, {}, false}, "valid edit rate"},
        {"DV at 24/1", {1, {24, 1}, 25000000, 720, 576, 2, 16, {}, false}, "valid edit rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrelkitDefaultMetadata metadata = Metadata(c.clip);
        EXPECT_EQ(Failure([&] { cbeEditUnitLayout(metadata); }), std::string("assertion failure: ") + c.failure);
    }
}

// Checks the index entries when the picture size varies. What follows the picture has no fixed
// distance from the start of the edit unit, so it goes into slice 1 and its deltas start again
// from zero.
TEST(TrelkitEditUnitLayout, VariableBytesPerEditUnitDeltas) {
    struct Entry {
        int posTableIndex, slice;
        uint32_t delta;
    };
    struct Case {
        const char* name;
        Clip clip;
        std::vector<Entry> entries;
    };
    // In the row with three channels, 1920 * 3 = 5760 bytes plus the header take 6144, so the
    // channels start at 0, 6144 and 12288 and ANC at 18432. The picture has index -1 with the
    // default maxGOP of 15 and 0 with a maxGOP of 1. A bit rate of zero is accepted here, unlike
    // in the constant layout for format 5.
    const Case cases[] = {
        {"long GOP, no sound", {2, {25, 1}, 50000000, 1920, 1080, 0, 16, {}, false}, {{-1, 0, 0}, {-1, 0, 512}}},
        // Sound at 48 kHz whatever the channels say: 1920 samples of 3 bytes take 6144.
        {"long GOP, sound and ANC",
         {5, {25, 1}, 50000000, 1920, 1080, 3, 24, {{96000, 1}}, true},
         {{-1, 0, 0}, {-1, 0, 512}, {0, 1, 0}, {0, 1, 6144}, {0, 1, 12288}, {0, 1, 18432}}},
        {"intra only", {5, {30000, 1001}, 0, 1920, 1080, 1, 16, {}, false, true, 0, 1}, {{0, 0, 0}, {0, 0, 512}, {0, 1, 0}}},
    };
    // The system item's entry is always {0, 0, 0}; only the picture's is reordered.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrelkitDefaultMetadata metadata = Metadata(c.clip);
        const auto entries = vbeDeltaEntries(metadata);
        // The loop reads both lists by the same index, so unequal lengths have to end the test
        // here.
        ASSERT_EQ(entries.size(), c.entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(i);
            // The index written in a row's first entry is not consulted: entry 0 is the system
            // item and is compared with 0 even where the table holds -1.
            const int expectedIndex = i == 0 ? 0 : c.entries[i].posTableIndex;
            EXPECT_EQ(entries[i].PosTableIndex, expectedIndex);
            EXPECT_EQ(entries[i].Slice, c.entries[i].slice);
            EXPECT_EQ(entries[i].ElementDelta, c.entries[i].delta);
        }
    }
}

}  // namespace
