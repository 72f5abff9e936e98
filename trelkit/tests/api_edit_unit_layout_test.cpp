// Edit-unit shapes: element places with their fill-item rule, sound samples per edit unit, the
// essence container batch and the long-GOP index segment alignments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "klv_test_support.h"
#include "trelkit/api/edit_unit_layout.h"
#include "trelkit/api/labels.h"

namespace {

using klv_test::Failure;
using namespace trelkit;

std::string RateText(const MXFRational& rate) {
    return std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

TEST(TrelkitEditUnitLayout, ElementPlaces) {
    struct Case {
        uint32_t value, header, alignment, place;
    };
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
        const uint32_t gap = place - c.value - c.header;
        EXPECT_TRUE(gap == 0 || gap >= kElementHeaderSize) << gap;
    }
    // The D-10 edit unit at 25/1 and 50 Mb/s, as ffmpeg's D-10 files lay it out.
    const uint32_t sound = soundSamplesPerEditUnit({25, 1}, {48000, 1}) * 32u + 4u;
    EXPECT_EQ(512u + cbeElementPlace(50000000 / 25 / 8, kElementHeaderSize, 512) +
                  cbeElementPlace(sound, kElementHeaderSize, 512),
              312832u);
}

TEST(TrelkitEditUnitLayout, SoundSamplesPerEditUnit) {
    struct Case {
        MXFRational edit, sampling;
        int samples;  // -1: refused
    };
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
        if (c.samples < 0)
            EXPECT_EQ(Failure([&] { soundSamplesPerEditUnit(c.edit, c.sampling); }), "assertion failure: valid edit rate");
        else
            EXPECT_EQ(soundSamplesPerEditUnit(c.edit, c.sampling), c.samples);
    }
}

TEST(TrelkitEditUnitLayout, EssenceContainerBatches) {
    struct Case {
        uint32_t format;
        int32_t bitRate;
        MXFRational rate;
        bool sound, anc;
        std::vector<KLVKey> batch;
    };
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
    EXPECT_EQ(Failure([] { essenceContainerBatch(0, 1, {25, 1}, false, false); }), "assertion failure: valid bit rate");
    EXPECT_EQ(Failure([] { essenceContainerBatch(6, 0, {25, 1}, true, false); }), "assertion failure: valid essence format");
}

TEST(TrelkitEditUnitLayout, IndexSegmentAlignments) {
    struct Case {
        MXFRational rate;
        int avc, mpeg;  // -1: refused
    };
    const Case cases[] = {
        {{24000, 1001}, 4096, 4096}, {{24, 1}, 4096, 4096},     {{25, 1}, 4096, 4096},   {{50, 2}, 4096, 4096},
        {{30000, 1001}, 5120, 5120}, {{30, 1}, 5120, 5120},     {{50, 1}, 7680, 8192},   {{60000, 1001}, 9728, 9728},
        {{60, 1}, 9728, 9728},       {{48000, 1001}, -1, -1},   {{48, 1}, -1, -1},       {{25, 0}, -1, -1},
        {{0, 0}, -1, -1},            {{23, 1}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RateText(c.rate));
        if (c.avc < 0) {
            EXPECT_EQ(Failure([&] { avcIndexSegmentAlignment(c.rate); }), "assertion failure: valid edit rate");
            EXPECT_EQ(Failure([&] { mpegIndexSegmentAlignment(c.rate); }), "assertion failure: valid edit rate");
        } else {
            EXPECT_EQ(avcIndexSegmentAlignment(c.rate), uint32_t(c.avc));
            EXPECT_EQ(mpegIndexSegmentAlignment(c.rate), uint32_t(c.mpeg));
        }
    }
}

}  // namespace
