// `videoCodec` texts: composed from picture values and read back.
#include <gtest/gtest.h>

#include <memory>

#include "nrt_test_support.h"
#include "trelkit/nrt/video_codec.h"

namespace {

using nrt_test::Assertion;
using nrt_test::Failure;

// The composers take the height of one field for interlaced pictures and write the frame's, so 540
// becomes 1080. Both locales run because "8.75" would turn into "8,75" if the global decimal sign
// leaked in.
TEST(NrtVideoCodec, Composed) {
    nrt_test::UnderBothLocales([] {
        EXPECT_EQ(formatD10VideoCodec(50000000), "Dravel50");
        EXPECT_EQ(formatD10VideoCodec(30000000), "Dravel30");
        EXPECT_EQ(formatDVVideoCodec(25000000, {4, 1}), "DV25DATA_411");
        EXPECT_EQ(formatDVVideoCodec(25000000, {2, 2}), "DV25DATA_420");
        EXPECT_EQ(formatMPEGHDVideoCodec(50000000, {1920, 540}, false, 130), "MPEG2HD50CBR_1920_1080_422P@HL");
        EXPECT_EQ(formatMPEGHDVideoCodec(8750000, {1440, 1080}, true, 70), "MPEG2HD8.75_1440_1080_MP@H-14");
        // After the scan type come subsampling, depth and the RGB and XYZ flags. RGB at 12 bits
        // adds its depth to the name; 10-bit RGB ends in "444RGB", and XYZ has no number even at
        // 12.
        EXPECT_EQ(formatMPEG4SStPVideoCodec({24, 1}, 720000000, {1920, 1080}, true, {2, 1}, 10, false, false),
                  "MPEG4SStP_HQ_1920_1080_422");
        EXPECT_EQ(formatMPEG4SStPVideoCodec({24, 1}, 720000000, {1920, 1080}, true, {1, 1}, 12, true, false),
                  "MPEG4SStP_HQ_1920_1080_444RGB12");
        EXPECT_EQ(formatMPEG4SStPVideoCodec({24, 1}, 720000000, {1920, 1080}, true, {1, 1}, 10, true, false),
                  "MPEG4SStP_HQ_1920_1080_444RGB");
        EXPECT_EQ(formatMPEG4SStPVideoCodec({24, 1}, 720000000, {1920, 1080}, true, {1, 1}, 12, false, true),
                  "MPEG4SStP_HQ_1920_1080_444XYZ");
        EXPECT_EQ(formatMPEG4SStPVideoCodec({60000, 1001}, 450000000, {1280, 720}, true, {2, 1}, 10, false, false),
                  "MPEG4SStP_SQ_1280_720_422");
        // Each hex digit selects a part of the name: the first the camera (3 or 0 Vantor, 4
        // Saltor), the second the quality (1 HQ, 2 SQ, 3 Lite, 4 NC), and the third adds HFR when
        // it is 2. So 0x312 gives VantorRAW, HFR, HQ.
        EXPECT_EQ(formatOrvaneRawVideoCodec({4096, 2160}, 0x321), "VantorRAWSQ_4096_2160");
        EXPECT_EQ(formatOrvaneRawVideoCodec({4096, 2160}, 0x312), "VantorRAWHFRHQ_4096_2160");
        EXPECT_EQ(formatOrvaneRawVideoCodec({4096, 2160}, 0x031), "VantorRAWLite_4096_2160");
        EXPECT_EQ(formatOrvaneRawVideoCodec({3840, 2160}, 0x441), "SaltorRAWNC_3840_2160");
        // The profile is in the high byte and the level in the low one: 122 * 256 + 41 is High
        // 4:2:2 at level 4.1, and the constraint 0x10 marks it as intra. The class number follows
        // from the bits per picture: 30000/1001 counts as 30, which leaves 3702784 and gives class
        // 100.
        EXPECT_EQ(formatAVCVideoCodec({1920, 540}, false, 122 * 256 + 41, 0x10, {30000, 1001}, 30 * 3702784, true),
                  "AVC100CBG_1920_1080_H422IP@L41");
        EXPECT_EQ(formatAVCVideoCodec({1440, 1080}, true, 110 * 256 + 40, 0x10, {25, 1}, 25 * 2170880, false),
                  "AVC50_1440_1080_H10IP@L4");
        EXPECT_EQ(formatAVCVideoCodec({1920, 1080}, true, 100 * 256 + 42, 0, {50, 1}, 9076736 * 50, false),
                  "AVC_1920_1080_HP@L42");  // not intra: no class
        EXPECT_EQ(formatAVCVideoCodec({4096, 2160}, true, 122 * 256 + 51, 0x10, {24000, 1001}, 15998976u * 24, true),
                  "AVC480CBG_4096_2160_H422IP@L51");
        // Intra at a bit rate that matches no class: the number is left out and "CBG" follows
        // "AVC" directly.
        EXPECT_EQ(formatAVCVideoCodec({4096, 2160}, true, 122 * 256 + 51, 0x10, {24000, 1001}, 10002432u * 24, true),
                  "AVCCBG_4096_2160_H422IP@L51");
    });
}

TEST(NrtVideoCodec, ComposingFailures) {
    EXPECT_EQ(Failure([] { formatD10VideoCodec(45000000); }), Assertion("valid D-10 bitRate"));
    EXPECT_EQ(Failure([] { formatDVVideoCodec(50000000, {4, 1}); }), Assertion("valid DV bitRate"));
    EXPECT_EQ(Failure([] { formatDVVideoCodec(25000000, {2, 1}); }), Assertion("valid DV subsampling"));
    // The bit rate is reported before the profile and level.
    EXPECT_EQ(Failure([] { formatMPEGHDVideoCodec(1, {1920, 1080}, true, 1); }),
              Assertion("supported MPEG HD bitRate"));
    EXPECT_EQ(Failure([] { formatMPEGHDVideoCodec(50000000, {1920, 1080}, true, 1); }),
              Assertion("supported profileAndLevel"));
    EXPECT_EQ(Failure([] { formatMPEG4SStPVideoCodec({24, 1}, 0, {1920, 1080}, true, {2, 1}, 10, false, false); }),
              Assertion("valid bit rate"));
    EXPECT_EQ(Failure([] { formatMPEG4SStPVideoCodec({0, 0}, 1, {1920, 1080}, true, {2, 1}, 10, false, false); }),
              Assertion("valid edit rate"));
    // A bit rate of 1 is not supported either, as the next case shows, so the size is checked
    // first.
    EXPECT_EQ(Failure([] { formatMPEG4SStPVideoCodec({24, 1}, 1, {1920, 576}, true, {2, 1}, 10, false, false); }),
              Assertion("supported MPEG-4 SStP displaySize"));
    EXPECT_EQ(Failure([] { formatMPEG4SStPVideoCodec({24, 1}, 1, {1920, 1080}, true, {2, 1}, 10, false, false); }),
              Assertion("supported MPEG-4 SStP bitRate/editRate"));
    EXPECT_EQ(
        Failure([] { formatMPEG4SStPVideoCodec({24, 1}, 720000000, {1920, 1080}, true, {2, 1}, 10, true, false); }),
        Assertion("valid subsampling/chroma"));
    EXPECT_EQ(Failure([] { formatOrvaneRawVideoCodec({4096, 2160}, 0x521); }),
              Assertion("valid OrvaneRawProfileAndLevel"));
    EXPECT_EQ(Failure([] { formatOrvaneRawVideoCodec({4096, 2160}, 0x351); }),
              Assertion("valid OrvaneRawProfileAndLevel"));
    EXPECT_EQ(Failure([] { formatAVCVideoCodec({1920, 1080}, true, 77 * 256 + 41, 0, {25, 1}, 1, false); }),
              Assertion("valid AVC profile"));
    EXPECT_EQ(Failure([] { formatAVCVideoCodec({3840, 2160}, true, 122 * 256 + 51, 0x10, {25, 1}, 0, false); }),
              Assertion("valid bit rate"));
    // A new metadata object has no essence format that can be named. Format 3 needs no other
    // picture value, since its text is fixed, and 6 lies past AVC, which is 5.
    auto master = std::make_shared<TrelkitDefaultMetadata>(0);
    EXPECT_EQ(Failure([&] { formatVideoCodec(master, false); }), Assertion("valid essence format"));
    master->essenceFormat = 3;
    EXPECT_EQ(formatVideoCodec(master, false), "PD-SubStream");
    master->essenceFormat = 6;
    EXPECT_EQ(Failure([&] { formatVideoCodec(master, false); }), Assertion("valid essence format"));
}

TEST(NrtVideoCodec, NamesRead) {
    struct Case {
        const char* text;
        int32_t format;
        uint32_t bitRate;
    };
    // The DV entry ending in "anything" shows that a prefix settles format and rate there; what
    // follows is not checked. MPEG-2 HD and MPEG4SStP names share format 2.
    const Case cases[] = {
        {"Dravel30", 0, 30000000},
        {"Dravel50", 0, 50000000},
        {"DV25DATA_411", 1, 25000000},
        {"DV25DATAanything", 1, 25000000},
        {"MPEG2HD50CBR_1920_1080_422P@HL", 2, 50000000},
        {"MPEG2HD8.75_1440_1080_MP@H-14", 2, 8750000},
        {"MPEG2HD12.5CBR_1440_1080_MP@HL", 2, 12500000},
        {"MPEG4SStP_SQ_1280_720_422", 2, 450000000},
        {"MPEG4SStP_Lite_1920_1080_444RGB", 2, 225000000},
        {"PD-SubStream", 3, 1536000},
        {"VantorRAWSQ_4096_2160", 4, 0},
        {"SaltorRAWHQ_4096_2160", 4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseEssenceFormat(c.text), c.format) << c.text;
        EXPECT_EQ(parseVideoCodecBitRate(c.text), c.bitRate) << c.text;
    }
    EXPECT_EQ(parseEssenceFormat("AVC"), 5);
    // "Dravel" settles the format, so a wrong number passes here and is refused only when the bit
    // rate is read.
    EXPECT_EQ(parseEssenceFormat("Dravel45"), 0);
    EXPECT_EQ(Failure([] { parseVideoCodecBitRate("Dravel45"); }), Assertion("valid videoCodec"));
    // PD-SubStream has to match as a whole, unlike the names known by a prefix, and cut-off
    // prefixes such as "DV25" or "AV" do not count.
    for (const char* bad : {"PD-SubStreamX", "", "dravel50", "DV25", "AV"})
        EXPECT_EQ(Failure([&] { parseEssenceFormat(bad); }), Assertion("valid videoCodec")) << bad;
    EXPECT_EQ(Failure([] { parseVideoCodecBitRate("MPEG2HD40_1920_1080_MP@HL"); }),
              Assertion("supported MPEG HD bitRate"));
    EXPECT_EQ(Failure([] { parseVideoCodecBitRate("MPEG4SStP_XQ"); }), Assertion("supported MPEG-4 SStP quality"));

    EXPECT_EQ(parseMPEG2ProfileAndLevel("MPEG2HD50CBR_1920_1080_422P@HL"), 130);
    EXPECT_EQ(parseMPEG2ProfileAndLevel("MPEG2HD35_1920_1080_MP@HL"), 68);
    EXPECT_EQ(parseMPEG2ProfileAndLevel("MPEG2HD25CBR_1440_1080_MP@H-14"), 70);
    EXPECT_EQ(Failure([] { parseMPEG2ProfileAndLevel("MPEG2HD35_1920_1080_HP@HL"); }),
              Assertion("supported MPEG2ProfileAndLevel"));

    // The quality may end the text or be followed by "_" and a size. HFR may stand before it but
    // does not replace it, so "VantorRAWHFR" is refused below.
    EXPECT_EQ(parseOrvaneRawProfileAndLevel("VantorRAWHFRHQ"), 0x312);
    EXPECT_EQ(parseOrvaneRawProfileAndLevel("VantorRAWSQ_4096_2160"), 0x321);
    EXPECT_EQ(parseOrvaneRawProfileAndLevel("SaltorRAWLite_3840_2160"), 0x431);
    EXPECT_EQ(parseOrvaneRawProfileAndLevel("SaltorRAWHFRNC"), 0x442);
    for (const char* bad : {"VantorRAW_4096_2160", "VantorRAW", "VantorRAWHFR", "OtherRAWSQ"})
        EXPECT_EQ(Failure([&] { parseOrvaneRawProfileAndLevel(bad); }), Assertion("valid OrvaneRawProfileAndLevel"))
            << bad;
    // Composed raw names read back (camera nibble 0 reads as 3).
    for (uint16_t value : {0x311, 0x312, 0x321, 0x331, 0x441, 0x412, 0x011})
        EXPECT_EQ(parseOrvaneRawProfileAndLevel(formatOrvaneRawVideoCodec({4096, 2160}, value)),
                  value == 0x011 ? 0x311 : value);
}

// Sets the picture values that have to be there before a codec text is read: AVC intra bit rates
// are worked out from size and edit rate, and the line map depends on size and scan type.
// Interlaced sizes hold one field's height.
std::shared_ptr<TrelkitDefaultMetadata> Picture(PictureSize size, bool progressive, MXFRational rate) {
    auto metadata = std::make_shared<TrelkitDefaultMetadata>(0);
    metadata->displaySize = size;
    metadata->progressive = progressive;
    metadata->editRate = rate;
    return metadata;
}

TEST(NrtVideoCodec, AVCRead) {
    auto m = Picture({1920, 540}, false, {30000, 1001});
    bool constantBytes = false;
    // Class 100 stands for 3702784 bits per picture at this size; times 30, for 30000/1001, that
    // is 111083520 bit/s.
    parseVideoCodec("AVC100CBG_1920_1080_H422IP@L41", m, constantBytes);
    EXPECT_EQ(m->essenceFormat, 5);
    EXPECT_EQ(m->profileAndLevel, 122 * 256 + 41);
    EXPECT_EQ(m->profileConstraint, 0x10);
    EXPECT_EQ(m->bitRate, 30 * 3702784u);
    EXPECT_TRUE(constantBytes);
    // Composing again gives the same text.
    EXPECT_EQ(formatVideoCodec(m, constantBytes), "AVC100CBG_1920_1080_H422IP@L41");

    m = Picture({1920, 1080}, true, {25, 1});
    // A marker: a non-intra text says nothing of the bit rate, so the value already there has to
    // survive. constantBytes is still true from the first text and has to be cleared by the
    // reader.
    m->bitRate = 1234;
    parseVideoCodec("AVC_1920_1080_HP@L4", m, constantBytes);
    EXPECT_EQ(m->profileAndLevel, 100 * 256 + 40);
    EXPECT_EQ(m->profileConstraint, 0);
    EXPECT_EQ(m->bitRate, 1234u);  // not intra: kept
    EXPECT_FALSE(constantBytes);
    EXPECT_EQ(formatVideoCodec(m, constantBytes), "AVC_1920_1080_HP@L4");

    m = Picture({4096, 2160}, true, {24000, 1001});
    parseAVCVideoCodec("AVC480CBG_4096_2160_H422IP@L51", m, constantBytes);
    EXPECT_EQ(m->bitRate, 24 * 15998976u);
    // Intra without a class number takes a default per picture that depends on the size: 10002432
    // bits at 4096x2160, 3702784 at 2048x1080 below.
    parseAVCVideoCodec("AVCCBG_4096_2160_H10IP@L51", m, constantBytes);
    EXPECT_EQ(m->bitRate, 24 * 10002432u);
    EXPECT_EQ(m->profileAndLevel, 110 * 256 + 51);
    m = Picture({2048, 1080}, true, {25, 1});
    parseAVCVideoCodec("AVC_2048_1080_HIP@L41", m, constantBytes);
    EXPECT_EQ(m->bitRate, 25 * 3702784u);

    // Edit rate still 0/0: a class prefix computes 0, other intra texts need the rate.
    m = Picture({1920, 1080}, true, {0, 0});
    m->bitRate = 5;
    parseAVCVideoCodec("AVC100CBG_1920_1080_H422IP@L41", m, constantBytes);
    EXPECT_EQ(m->bitRate, 0u);
    EXPECT_EQ(Failure([&] { parseAVCVideoCodec("AVC_1920_1080_H422IP@L41", m, constantBytes); }),
              Assertion("valid edit rate"));

    m = Picture({1920, 1080}, true, {25, 1});
    struct Bad {
        const char* text;
        const char* condition;
    };
    // The text needs "_" before the profile and "@L" before the level, in that order. Missing or
    // swapped marks give one failure, an unknown or empty profile another, and a level that does
    // not start with a digit a third.
    const Bad bad[] = {
        {"AVC", "valid AVCProfileAndLevel"},
        {"AVC_H@", "valid AVCProfileAndLevel"},
        {"AVC@L4_H", "valid AVCProfileAndLevel"},
        {"AVC_1920_1080_HXP@L4", "supported AVC profile"},
        {"AVC_@L4", "supported AVC profile"},
        {"AVC_1920_1080_HP@L", "valid UInt8"},
        {"AVC_1920_1080_HP@Lx1", "valid UInt8"},
        // Levels of other than two characters count in tenths; one beyond a byte is refused.
        {"AVC_1920_1080_HP@L100", "valid AVCProfileAndLevel"},
        {"AVC_1920_1080_HP@L026", "valid AVCProfileAndLevel"},
    };
    for (const Bad& b : bad) {
        // Reset before each text, so the 5 below shows that the format is stored before the rest
        // is parsed and stays set after a failure.
        m->essenceFormat = -1;
        EXPECT_EQ(Failure([&] { parseVideoCodec(b.text, m, constantBytes); }), Assertion(b.condition)) << b.text;
        EXPECT_EQ(m->essenceFormat, 5) << b.text;
    }
    // Levels of one or three characters are multiplied by ten: "5" gives 50 and "025" gives 250,
    // which still fits the low byte, while "026" above gives 260. Two characters are taken as they
    // stand.
    for (const auto& [text, level] : {std::pair<const char*, int>{"AVC_1920_1080_HP@L5", 50},
                                      {"AVC_1920_1080_HP@L025", 250},
                                      {"AVC_1920_1080_HP@L62", 62}}) {
        parseVideoCodec(text, m, constantBytes);
        EXPECT_EQ(m->profileAndLevel, 100 * 256 + level) << text;
    }
}

// Reading goes in two steps: parseVideoCodec stores what the text says, then
// deriveVideoLayoutParameters fills in depth, subsampling and line map from that and from the size
// and scan type. The second step needs the format set by the first.
TEST(NrtVideoCodec, ReadAndDerived) {
    bool constantBytes = false;
    // The studio profile's nominal rate rescaled to the picture's rate.
    auto m = Picture({1280, 720}, true, {60000, 1001});
    parseVideoCodec("MPEG4SStP_SQ_1280_720_422", m, constantBytes);
    EXPECT_EQ(m->bitRate, 450000000u);
    EXPECT_TRUE(m->mpeg4StudioProfile && constantBytes && m->closedGOP && m->lowDelay && m->identicalGOP);
    EXPECT_EQ(m->maxGOP, 1);
    deriveVideoLayoutParameters(m);
    EXPECT_EQ(m->bitRate, 450000000u);
    EXPECT_EQ(m->componentDepth, 10u);
    EXPECT_EQ(m->subsampling, Subsampling(2, 1));
    EXPECT_EQ(m->videoLineMap, std::make_pair(26, 0));
    // For the studio profile this field holds no MPEG profile and level but the estimated edit
    // unit size for the picture and rate.
    EXPECT_EQ(m->profileAndLevel, estimateEditUnitSize({1280, 720}, true, {2, 1}, 10, {60000, 1001}, 450000000));
    EXPECT_EQ(formatVideoCodec(m, true), "MPEG4SStP_SQ_1280_720_422");

    m = Picture({1920, 1080}, true, {24, 1});
    parseVideoCodec("MPEG4SStP_HQ_1920_1080_444RGB12", m, constantBytes);
    deriveVideoLayoutParameters(m);
    EXPECT_EQ(m->bitRate, 720000000u);
    EXPECT_EQ(m->profileAndLevel, 227);
    EXPECT_TRUE(m->rgbPictureEssence);
    m->componentDepth = 12;  // the derivation's depth is the coding depth 10
    // The text names 12 bits only because componentDepth is 12; with the derived 10 it would end
    // in "444RGB".
    EXPECT_EQ(formatVideoCodec(m, true), "MPEG4SStP_HQ_1920_1080_444RGB12");
    parseMPEG4SStPChroma("MPEG4SStP_HQ_1920_1080_444XYZ", m);
    EXPECT_TRUE(m->xyzPictureEssence && !m->rgbPictureEssence);
    EXPECT_EQ(m->componentDepth, 12u);
    // What follows "RGB" is read as a number of bits, so "x" fails as a number; the same letter
    // after 422 fails as an unknown chroma.
    EXPECT_EQ(Failure([&] { parseMPEG4SStPChroma("MPEG4SStP_HQ_444RGBx", m); }), Assertion("valid UInt32"));
    EXPECT_EQ(Failure([&] { parseMPEG4SStPChroma("MPEG4SStP_HQ_422x", m); }),
              Assertion("supported MPEG-4 SStP subsampling/chroma"));

    struct Case {
        const char* text;
        PictureSize size;
        bool progressive;
        uint32_t depth;
        Subsampling subsampling;
        // First picture line of each field; the second number is 0 for progressive pictures, which
        // have no second field.
        std::pair<int32_t, int32_t> lineMap;
    };
    // Interlaced sizes give one field's height. The first two entries share a text, and the height
    // alone, 288 or 243, moves the second field's start from 320 to 270.
    const Case cases[] = {
        {"Dravel50", {720, 288}, false, 8, {2, 1}, {7, 320}},
        {"Dravel50", {720, 243}, false, 8, {2, 1}, {7, 270}},
        {"DV25DATA_420", {720, 288}, false, 8, {2, 2}, {23, 335}},
        {"DV25DATA_411", {720, 240}, false, 8, {4, 1}, {7, 285}},
        {"MPEG2HD50CBR_1920_1080_422P@HL", {1920, 540}, false, 8, {2, 1}, {21, 584}},
        {"MPEG2HD35_1440_1080_MP@HL", {1440, 1080}, true, 8, {2, 2}, {42, 0}},
        {"MPEG2HD35_1280_720_MP@HL", {1280, 720}, true, 8, {2, 2}, {26, 0}},
        {"VantorRAWSQ_4096_2160", {4096, 2160}, true, 0, {0, 0}, {42, 0}},
    };
    for (const Case& c : cases) {
        m = Picture(c.size, c.progressive, {25, 1});
        parseVideoCodec(c.text, m, constantBytes);
        EXPECT_EQ(constantBytes, m->essenceFormat != 2) << c.text;  // MPEG-2 long GOP varies
        deriveVideoLayoutParameters(m);
        EXPECT_EQ(m->componentDepth, c.depth) << c.text;
        EXPECT_EQ(m->subsampling, c.subsampling) << c.text;
        EXPECT_EQ(m->videoLineMap, c.lineMap) << c.text;
        if (m->essenceFormat != 4) { EXPECT_EQ(formatVideoCodec(m, constantBytes), c.text); }
    }
}

}  // namespace
