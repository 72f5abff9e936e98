// Format tables: frame sizes, durations, edit rates, standards, compression codes and labels.
#include <gtest/gtest.h>

#include <cstring>

#include "mxf_test_util.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"

using namespace mxf_test;

namespace {

// The top byte tells interlaced (1) from progressive (2), which the last test in this group relies
// on. k60I and k60P share the low bytes 0x007C, and k50I and k50P share 0x00B2, so a standard has
// to be compared as a whole value and not by its low half.
constexpr unsigned int k60I = 0x0100007C, k50I = 0x010000B2, k24P = 0x02000058, k30P = 0x0200005E,
                       k60P = 0x0200007C, k25P = 0x02000099, k50P = 0x020000B2;
// The block test at the end loops over this list, so a new standard gets that coverage once it is
// added here.
constexpr unsigned int kStandards[] = {k60I, k50I, k24P, k30P, k60P, k25P, k50P};

TEST(FormatTables, FrameDataSizeTable) {
    struct Row {
        unsigned int compression;
        unsigned int i60, i50, p30, p25;
    };
    // Zero marks a pair that has no fixed frame size. 0x4E00, for example, gives 0 under the two
    // interlaced standards and 240000 or 288000 under the progressive ones, while 0x0400C100 gives
    // 0 throughout.
    const Row rows[] = {
        {0x0400, 120000, 144000, 0, 0},           {0x4800, 240000, 288000, 0, 0},
        {0x4D00, 480000, 576000, 0, 0},           {0x4E00, 0, 0, 240000, 288000},
        {0xC900, 232448, 280576, 232448, 280576}, {0xCA00, 0, 0, 116224, 140288},
        {0xCD00, 472064, 568320, 472064, 568320}, {0xCE00, 0, 0, 236032, 284160},
        {0xD100, 952320, 1143808, 952320, 1143808}, {0xD200, 0, 0, 476160, 571904},
        {0x0400C100, 0, 0, 0, 0},                 {0x1234, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.compression);
        EXPECT_EQ(GetFrameDataSize(k60I, r.compression), r.i60);
        EXPECT_EQ(GetFrameDataSize(k50I, r.compression), r.i50);
        // The p30 column also serves k24P and k60P: the size follows the standard's family and not
        // its frame rate, so 0x4E00 is 240000 bytes in all three.
        for (unsigned int s : {k24P, k30P, k60P}) EXPECT_EQ(GetFrameDataSize(s, r.compression), r.p30);
        for (unsigned int s : {k25P, k50P}) EXPECT_EQ(GetFrameDataSize(s, r.compression), r.p25);
        EXPECT_EQ(GetFrameDataSize(0x03000000, r.compression), 0u);
    }
}

TEST(FormatTables, DataSizeToDuration) {
    struct Case {
        long long size;
        unsigned int standard, compression;
        long long frames;
    };
    // Whole frames count and a partial frame is dropped: 840005 / 120000 gives 7. The second case
    // divides evenly to 7 but expects 6, because of the rounding down to an even count. The
    // unknown pair has no frame size to divide by, and the negative size would divide to -1; both
    // expect 0.
    const Case cases[] = {
        {32768 * 3 + 512, k30P, 0xCE00, 0},      // less than one 236032-byte frame
        {240000 * 7, k30P, 0x4E00, 6},           // DV under a progressive standard: even count
        {120000 * 7 + 5, k60I, 0x0400, 7},       // interlaced: not rounded
        {236032 * 7 + 512, k30P, 0xCE00, 7},     // AVC-Intra: the 512-byte block is dropped, no rounding
        {1000000, 0x12345678, 0x0400, 0},        // unknown pair
        {-240000, k30P, 0x4E00, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DataSizeToDuration(c.size, c.standard, c.compression), c.frames) << c.size;
    }
}

TEST(FormatTables, RatesAndStandards) {
    struct Row {
        unsigned int standard;
        int32_t videoNum, videoDen, tcNum, tcDen;
        bool progressive;
        long long tcDurationOf7;
    };
    // Timecode runs at half the video rate for k60P and k50P, so 7 video frames last 3.5 timecode
    // frames, and the expected 4 shows rounding up. The last row is one above k60P: its top byte
    // is 2, yet it expects false for progressive, zero rates and an unchanged duration of 7.
    const Row rows[] = {
        {k60I, 30000, 1001, 30000, 1001, false, 7}, {k30P, 30000, 1001, 30000, 1001, true, 7},
        {k60P, 60000, 1001, 30000, 1001, true, 4},  {k50I, 25, 1, 25, 1, false, 7},
        {k25P, 25, 1, 25, 1, true, 7},              {k50P, 50, 1, 25, 1, true, 4},
        {k24P, 24000, 1001, 24000, 1001, true, 7},  {0x0200007D, 0, 0, 0, 0, false, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.standard);
        const MXFRATIONALTag video = GetVideoEditRate(r.standard);
        const MXFRATIONALTag tc = GetTimecodeEditRate(r.standard);
        EXPECT_EQ(video.numerator, r.videoNum);
        EXPECT_EQ(video.denominator, r.videoDen);
        EXPECT_EQ(tc.numerator, r.tcNum);
        EXPECT_EQ(tc.denominator, r.tcDen);
        EXPECT_EQ(IsProgressive(r.standard), r.progressive);
        EXPECT_EQ(CalcTimecodeDuration(r.standard, 7), r.tcDurationOf7);
        // A zero videoNum marks the unknown standard in the table. For that one the conversion
        // reports 0xFFFFFFFF, while a known standard comes back unchanged.
        EXPECT_EQ(ConvertTCVideoStd(r.standard), r.videoNum ? r.standard : 0xFFFFFFFFu);
    }
    EXPECT_EQ(GetAudioEditRate(96000).numerator, 96000);
    EXPECT_EQ(GetAudioEditRate(48000).numerator, 48000);
    // 44100 is not refused: it falls back to 48000/1, so a caller can't detect an unsupported rate
    // from the result.
    EXPECT_EQ(GetAudioEditRate(44100).numerator, 48000);
    EXPECT_EQ(GetAudioEditRate(44100).denominator, 1);
}

TEST(FormatTables, EditRateToVideoStd) {
    struct Case {
        int32_t numerator;
        unsigned char layout;
        unsigned int standard;
    };
    // Layout 0 selects a progressive standard and layout 1 an interlaced one, so 30000 gives k30P
    // or k60I. A combination without a standard, such as 50 with layout 1, gives 0.
    const Case cases[] = {
        {24000, 0, k24P}, {24, 1, 0},       {25, 0, k25P},      {25, 1, k50I}, {30000, 0, k30P},
        {30000, 1, k60I}, {30, 1, k60I},    {50, 0, k50P},      {50, 1, 0},    {60000, 0, k60P},
        {60, 0, k60P},    {60000, 1, 0},    {48000, 0, 0},
    };
    for (const Case& c : cases) {
        // The denominator is 1001 even for numerators such as 25 and 30, so these cases pass only
        // if the lookup goes by the numerator and layout.
        EXPECT_EQ(EditRateToVideoStd(MXFRATIONALTag{c.numerator, 1001}, c.layout), c.standard)
            << c.numerator << " layout " << int(c.layout);
    }
}

TEST(FormatTables, CompressionCodes) {
    struct Row {
        unsigned int code;
        bool dv, avci, avcgop;
        unsigned int bitRate;
    };
    // Codes ending in C100 and C200 share a bit rate, but IsAVCGOP accepts just the C100 form, so
    // a nonzero rate doesn't imply that IsAVCGOP is true. 0x3000C100 and 0xC000 resemble their
    // neighbours and must match no family.
    const Row rows[] = {
        {0x0400, true, false, false, 0},          {0x4800, true, false, false, 0},
        {0x4D00, true, false, false, 0},          {0x4E00, true, false, false, 0},
        {0xC900, false, true, false, 0},          {0xCA00, false, true, false, 0},
        {0xCD00, false, true, false, 0},          {0xCE00, false, true, false, 0},
        {0xD100, false, true, false, 0},          {0xD200, false, true, false, 0},
        {0x0400C100, false, false, true, 6000000}, {0x0400C200, false, false, false, 6000000},
        {0x0C00C100, false, false, true, 12000000}, {0x0C00C200, false, false, false, 12000000},
        {0x1000C100, false, false, true, 25000000}, {0x1000C200, false, false, false, 25000000},
        {0x2000C100, false, false, true, 50000000}, {0x2000C200, false, false, false, 50000000},
        {0x3000C100, false, false, false, 0},     {0xC000, false, false, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(IsDV(r.code), r.dv);
        EXPECT_EQ(IsAVCI(r.code), r.avci);
        EXPECT_EQ(IsAVCGOP(r.code), r.avcgop);
        EXPECT_EQ(GetAVCBitRate(r.code), r.bitRate);
    }
    // The picture track number is the low four bits of the second byte: 0x1204 has 0x12 there,
    // which gives 2 and not 18.
    EXPECT_EQ(GetPictureTrackNum(0x0F04), 15u);
    EXPECT_EQ(GetPictureTrackNum(0x1204), 2u);
    // The sound track number takes the whole low byte instead, hence 4 from 0x0F04 and 255 from
    // 0x01FF.
    EXPECT_EQ(GetSoundTrackNum(0x0F04), 4u);
    EXPECT_EQ(GetSoundTrackNum(0x01FF), 255u);
}

TEST(FormatTables, EssenceContainerLabels) {
    struct Case {
        unsigned int standard, compression;
        bool consumer;
        const char* label;  // null: no label
    };
    // These 14 bytes are common to the DV labels, and each case adds the last two. The trailing
    // space keeps the joined text in the form ToHex produces.
    const char* dv = "06 0E 2B 34 04 01 01 01 0D 01 03 01 02 02 ";
    const std::string p(dv);
    // The consumer flag changes the label for 0x0400, from 40 to 01 or from 41 to 02, but 0x4800
    // under k50I keeps 51 with the flag set.
    const Case cases[] = {
        {k60I, 0x0400, false, "40 02"}, {k60I, 0x0400, true, "01 02"}, {k50I, 0x0400, false, "41 02"},
        {k50I, 0x0400, true, "02 02"},  {k60I, 0x4800, false, "50 02"}, {k50I, 0x4800, true, "51 02"},
        {k60I, 0x4D00, false, "60 02"}, {k50I, 0x4D00, false, "61 02"}, {k24P, 0x4E00, false, "62 02"},
        {k60P, 0x4E00, false, "62 02"}, {k25P, 0x4E00, false, "63 02"}, {k50P, 0x4E00, false, "63 02"},
        {k25P, 0x0400, false, nullptr}, {k60I, 0x4E00, false, nullptr}, {k30P, 0x4D00, false, nullptr},
        {k60I, 0x1234, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.standard) + " " + std::to_string(c.compression));
        // The 0xAA fill lets the comparison below prove that a failed lookup leaves the caller's
        // label untouched.
        MXFKEYTag out = Uid(0xAA);
        const bool found = GetEssenceContainerLabel(c.standard, c.compression, c.consumer, false, out);
        EXPECT_EQ(found, c.label != nullptr);
        EXPECT_EQ(ToHex(out), c.label ? p + c.label : ToHex(Uid(0xAA)));
    }
    for (unsigned int code : {0xC900u, 0xCA00u, 0xCD00u, 0xCE00u, 0xD100u, 0xD200u}) {
        MXFKEYTag out{};
        ASSERT_TRUE(GetEssenceContainerLabel(k50I, code, false, false, out));
        EXPECT_EQ(out, LABEL_AVCI_CLIP);
        ASSERT_TRUE(GetEssenceContainerLabel(k50I, code, false, true, out));
        EXPECT_EQ(ToHex(out), "06 0E 2B 34 04 01 01 01 0D 01 03 01 02 10 60 01");
    }
    // The label differs from the AVC-Intra one above in its eighth byte, 0A instead of 01, and it
    // already ends in 01 with the fourth argument false.
    for (unsigned int code : {0x0400C100u, 0x2000C200u}) {
        MXFKEYTag out{};
        ASSERT_TRUE(GetEssenceContainerLabel(k60P, code, false, false, out));
        EXPECT_EQ(ToHex(out), "06 0E 2B 34 04 01 01 0A 0D 01 03 01 02 10 60 01");
    }
    // Setting the fourth argument turns the final byte of a DV label from 02 into 01.
    MXFKEYTag framed{};
    ASSERT_TRUE(GetEssenceContainerLabel(k60I, 0x0400, false, true, framed));
    EXPECT_EQ(ToHex(framed), p + "40 01");
}

TEST(FormatTables, AVCIHeaderBlockShape) {
    unsigned char block[kAVCIHeaderSize];
    // A 720-line code under an interlaced standard: no sequence parameter set, but the PPS.
    std::memset(block, 0xEE, sizeof block);
    // The call succeeds even without a sequence parameter set. The 0xEE fill makes the zero checks
    // meaningful: the function itself has to clear the first 256 bytes and everything after the
    // nine PPS bytes, which end at offset 265.
    ASSERT_TRUE(GetAVCIHeader(k60I, 0xCA00, block));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(block[i], 0) << i;
    EXPECT_EQ(ToHex(block + 256, 9), "00 00 00 01 68 EE 31 12 11");
    for (size_t i = 265; i < sizeof block; ++i) ASSERT_EQ(block[i], 0) << i;

    ASSERT_TRUE(GetAVCIHeader(k50P, 0xD100, block));
    // The delimiter takes six bytes including its start code, so the SPS start code begins at
    // offset 6 and its type byte 0x67 sits at offset 10.
    EXPECT_EQ(ToHex(block, 12), "00 00 00 01 09 10 00 00 00 01 67 7A");
    EXPECT_EQ(ToHex(block + 256, 9), "00 00 00 01 68 CE 33 48 D0");
    ASSERT_TRUE(GetAVCIHeader(k50P, 0xD200, block));
    EXPECT_EQ(ToHex(block + 256, 9), "00 00 00 01 68 CE 31 12 11");

    // Refusals: nothing written for a null block or a non-AVC-Intra code; zeros for an unknown
    // standard.
    std::memset(block, 0xEE, sizeof block);
    EXPECT_FALSE(GetAVCIHeader(k60I, 0xC900, nullptr));
    EXPECT_FALSE(GetAVCIHeader(k60I, 0x4800, block));
    EXPECT_FALSE(GetAVCIHeader(k60I, 0x0400C100, block));
    // This has to be checked before the next call, because an unknown standard also returns false
    // but clears the block.
    EXPECT_EQ(block[0], 0xEE);
    EXPECT_FALSE(GetAVCIHeader(0x03000000, 0xC900, block));
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[300], 0);
}

TEST(FormatTables, EveryStandardAndAVCICodeHasABlock) {
    unsigned char block[kAVCIHeaderSize];
    for (unsigned int standard : kStandards) {
        for (unsigned int code : {0xC900u, 0xCA00u, 0xCD00u, 0xCE00u, 0xD100u, 0xD200u}) {
            // The block is not refilled between pairs, so a delimiter left over from the previous
            // code would show up in the check below.
            ASSERT_TRUE(GetAVCIHeader(standard, code, block));
            // Two interlaced standards times three 720-line codes make 6 of the 42 pairs that
            // succeed without a delimiter and SPS.
            const bool interlaced = (standard >> 24) == 1;
            const bool lines720 = code == 0xCA00 || code == 0xCE00 || code == 0xD200;
            // Access-unit delimiter and SPS present exactly when a format exists.
            EXPECT_EQ(block[4] == 0x09 && block[10] == 0x67, !(interlaced && lines720))
                << std::hex << standard << " " << code;
        }
    }
}

}  // namespace
