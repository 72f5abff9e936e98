/*
 * Checks frame-rate decoding, codec identity and the size calculations built on both, using tables
 * of literal expected values. The same packed rate codes feed the tests, first decoded alone
 * through CFrameRate, then combined with a CCodec to derive compression type, scan lines,
 * subsampling and frame size. The audio tests treat sample counts as cumulative from frame zero,
 * so the size of a block is the difference between two counts. Invalid codes and unsupported
 * combinations are part of the tables, and there the expected answer is zero or false.
 */
#include "mostel/codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// Frame-rate codes of the clip model, and the video-standard codes.
constexpr unsigned long R50I = 0x010000B2, R5994I_DF = 0x8100007C, R5994I_NDF = 0x4100007C,
                        R2398P = 0x02000058, R25P = 0x02000099, R2997P_DF = 0x8200005E,
                        R2997P_NDF = 0x4200005E, R50P = 0x020000B2, R5994P_DF = 0x8200007C,
                        R5994P_NDF = 0x4200007C, S5994I = 0x0100007C, S2997P = 0x0200005E,
                        S5994P = 0x0200007C;

}  // namespace

// The nominal rate counts fields for interlaced codes while the edit rate counts frames, so R50I
// expects rate 50 but edit rate 25/1. The standard is the code without its drop or non-drop mark:
// 0x8100007C and 0x4100007C both reduce to 0x0100007C.
TEST(FrameRateTest, CodesGiveRateScanningDropAndStandard) {
    const struct {
        unsigned long code;
        int rate;
        bool progressive, drop;
        unsigned long standard, num, den;
    } cases[] = {
        {R50I, 50, false, false, 0x010000B2, 25, 1},
        {R5994I_DF, 60, false, true, 0x0100007C, 30000, 1001},
        {R5994I_NDF, 60, false, false, 0x0100007C, 30000, 1001},
        {S5994I, 60, false, false, 0x0100007C, 30000, 1001},
        {R2398P, 24, true, false, 0x02000058, 24000, 1001},
        {R25P, 25, true, false, 0x02000099, 25, 1},
        {R2997P_DF, 30, true, true, 0x0200005E, 30000, 1001},
        {R2997P_NDF, 30, true, false, 0x0200005E, 30000, 1001},
        {R50P, 50, true, false, 0x020000B2, 50, 1},
        {R5994P_DF, 60, true, true, 0x0200007C, 60000, 1001},
        {R5994P_NDF, 60, true, false, 0x0200007C, 60000, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const CFrameRate r(c.code);
        EXPECT_EQ(r.GetRate(), c.rate);
        EXPECT_EQ(r.IsProgressive(), c.progressive);
        EXPECT_EQ(r.IsDrop(), c.drop);
        EXPECT_EQ(r.GetVideoStandard(), c.standard);
        // The denominator doubles as the expected NTSC answer, because the fractional rates in
        // this table are written over 1001 and the integer ones over 1.
        EXPECT_EQ(r.IsNtscRate(), c.den == 1001);
        unsigned long num = 0, den = 0;
        ASSERT_TRUE(r.GetEditRate(num, den));
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
    }
    // These codes miss in different places: 0x03000058 has the low byte of R2398P under an
    // unlisted top byte, 0x010000FF has an unlisted low byte, and 0x0000007C has no scanning value
    // at the top.
    for (unsigned long bad : {0UL, 0x03000058UL, 0x010000FFUL, 0x0000007CUL, 0x8000005EUL}) {
        const CFrameRate r(bad);
        EXPECT_FALSE(r.IsValid()) << bad;
        EXPECT_EQ(r.GetRate(), 0);
        EXPECT_EQ(r.GetVideoStandard(), 0u);
        unsigned long num = 7, den = 7;
        EXPECT_FALSE(r.GetEditRate(num, den));
    }
    EXPECT_EQ(CFrameRate().GetRate(), 0);
}

// Callers read the value's first three bytes directly (the nominal rate, a progressive mark and
// the drop-frame flag), so the layout is part of the contract.
TEST(FrameRateTest, FirstThreeBytesAreRateProgressiveAndDrop) {
    // Standard layout puts the first member at offset zero, and trivial copying is what makes the
    // memcpy below well defined; adding a virtual function to CFrameRate would break both.
    static_assert(std::is_standard_layout_v<CFrameRate>);
    static_assert(std::is_trivially_copyable_v<CFrameRate>);
    const struct {
        unsigned long code;
        unsigned char rate;
        bool progressive, drop;
    } cases[] = {
        {R50I, 50, false, false},      {R5994I_DF, 60, false, true},  {R5994I_NDF, 60, false, false},
        {R2398P, 24, true, false},     {R25P, 25, true, false},       {R2997P_DF, 30, true, true},
        {R2997P_NDF, 30, true, false}, {R50P, 50, true, false},       {R5994P_DF, 60, true, true},
        {R5994P_NDF, 60, true, false}, {0, 0, false, false},
    };
    for (const auto& c : cases) {
        const CFrameRate rate(c.code);
        unsigned char bytes[sizeof(CFrameRate)];
        std::memcpy(bytes, &rate, sizeof bytes);
        EXPECT_EQ(bytes[0], c.rate) << std::hex << c.code;
        // The two flags are compared as zero or non-zero, so the test does not depend on which
        // non-zero byte stands for true.
        EXPECT_EQ(bytes[1] != 0, c.progressive) << std::hex << c.code;
        EXPECT_EQ(bytes[2] != 0, c.drop) << std::hex << c.code;
    }
}

TEST(CodecTest, ConstantsEqualityAndSubTypes) {
    const CCodec all[] = {CCodec::CONSUMER_DV, CCodec::DVCPRO25, CCodec::DVCPRO50,
                          CCodec::DVCPROHD,    CCodec::AVCI_1080, CCodec::AVCI_720};
    // Each constant must equal itself and differ from the other five, which also catches two
    // constants being given the same fields.
    for (size_t i = 0; i < 6; ++i)
        for (size_t j = 0; j < 6; ++j) EXPECT_EQ(all[i] == all[j], i == j) << i << " " << j;

    EXPECT_EQ(CCodec().GetType(), 4);
    EXPECT_EQ(CCodec(1, 25, 0, 9), CCodec::DVCPRO25) << "the fourth field is not compared";
    // Both ends of the DV family are checked against a bound, since a type below 2 is what
    // separates DV codecs from AVC-Intra (2) and AVC-LongG (3).
    EXPECT_LT(CCodec::CONSUMER_DV.GetType(), 2);
    EXPECT_LT(CCodec::DVCPROHD.GetType(), 2);
    EXPECT_EQ(CCodec::DVCPROHD.GetClass(), 100);
    const CCodec avci = CCodec::AvcI(100, 1080);
    EXPECT_EQ(avci.GetType(), 2);
    EXPECT_EQ(avci.GetClass(), 100);
    EXPECT_EQ(avci.GetSubType(), 1080);
    const CCodec longg = CCodec::AvcLongG(25, 1080);
    EXPECT_EQ(longg.GetType(), 3);
    EXPECT_EQ(longg.GetClass(), 25);

    // The argument of IsSubType() is the group, and a zero class or subtype in it matches any
    // value. AVCI_1080 has class 0, so AvcI(50, 1080) and AvcI(100, 1080) both belong, while
    // AvcI(50, 720) fails on its subtype. Type 4, which a default CCodec has, accepts a DV codec
    // as well, but a class given with it still counts: DVCPRO50 is in (4, 50, 0) and not in (4,
    // 25, 0).
    const struct {
        CCodec codec, group;
        bool sub;
    } cases[] = {
        {CCodec::AvcI(100, 1080), CCodec::AVCI_1080, true},
        {CCodec::AvcI(50, 1080), CCodec::AVCI_1080, true},
        {CCodec::AvcI(200, 720), CCodec::AVCI_720, true},
        {CCodec::AvcI(100, 1080), CCodec::AVCI_720, false},
        {CCodec::AvcI(50, 720), CCodec::AVCI_1080, false},
        {CCodec::DVCPROHD, CCodec::AVCI_1080, false},
        {CCodec::AvcLongG(50, 1080), CCodec::AVCI_1080, false},
        {CCodec::AvcI(50, 1080), CCodec::AvcI(50, 0), true},
        {CCodec::AvcI(100, 1080), CCodec::AvcI(50, 0), false},
        {CCodec::DVCPRO50, CCodec(), true},
        {CCodec::DVCPRO50, CCodec(4, 50, 0), true},
        {CCodec::DVCPRO50, CCodec(4, 25, 0), false},
        {CCodec::CONSUMER_DV, CCodec::DVCPRO25, false},
    };
    for (const auto& c : cases) {
        // The fields are cast to int so that a failure prints numbers even if the getters return a
        // character-sized type.
        EXPECT_EQ(c.codec.IsSubType(c.group), c.sub)
            << int(c.codec.GetType()) << "/" << int(c.codec.GetClass()) << "/"
            << c.codec.GetSubType() << " in " << int(c.group.GetType()) << "/"
            << int(c.group.GetClass()) << "/" << c.group.GetSubType();
    }
}

// The constants' fields are a contract the clip model, thumbnails and writers compare against.
TEST(CodecTest, ConstantFields) {
    // Literal numbers are used on purpose here: comparing against the constants themselves would
    // let a changed field pass.
    const struct {
        const char* name;
        CCodec codec;
        int type, codecClass, subType;
    } cases[] = {
        {"CONSUMER_DV", CCodec::CONSUMER_DV, 0, 25, 0}, {"DVCPRO25", CCodec::DVCPRO25, 1, 25, 0},
        {"DVCPRO50", CCodec::DVCPRO50, 1, 50, 0},       {"DVCPROHD", CCodec::DVCPROHD, 1, 100, 0},
        {"AVCI_1080", CCodec::AVCI_1080, 2, 0, 1080},   {"AVCI_720", CCodec::AVCI_720, 2, 0, 720},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.codec.GetType(), c.type) << c.name;
        EXPECT_EQ(c.codec.GetClass(), c.codecClass) << c.name;
        EXPECT_EQ(c.codec.GetSubType(), c.subType) << c.name;
    }
}

// DV formats take their line count from the rate, while AVC formats take it from the subtype.
// DVCPRO25 therefore gives 480 lines at 59.94i and 576 at 50i, and DVCPROHD gives 1080 for
// interlaced and 720 for progressive rates, but AvcI(50, 720) stays at 720.
TEST(CodecTest, CompressionTypeScanLinesAndSubsampling) {
    const struct {
        CCodec codec;
        unsigned long rate;
        // The three results fail independently. AvcI(75, 1080) has an unknown class, so type and
        // sampling are 0 while the lines stay 1080; AvcI(100, 480) loses just its type; DVCPROHD
        // with an invalid rate keeps 422 but has no type or lines. Consumer DV needs the rate for
        // its sampling, 411 at 59.94i and 420 at 50i, so an invalid rate leaves that 0 too.
        unsigned long comp, lines, sampling;
    } cases[] = {
        {CCodec::DVCPRO25, R5994I_DF, 0x0400, 480, 411},
        {CCodec::DVCPRO25, R50I, 0x0400, 576, 411},
        {CCodec::CONSUMER_DV, R5994I_NDF, 0x0400, 480, 411},
        {CCodec::CONSUMER_DV, R50I, 0x0400, 576, 420},
        {CCodec::DVCPRO50, R5994I_DF, 0x4800, 480, 422},
        {CCodec::DVCPRO50, R50I, 0x4800, 576, 422},
        {CCodec::DVCPROHD, R50I, 0x4D00, 1080, 422},
        {CCodec::DVCPROHD, R5994I_NDF, 0x4D00, 1080, 422},
        {CCodec::DVCPROHD, R5994I_DF, 0x4D00, 1080, 422},
        {CCodec::DVCPROHD, S5994I, 0x4D00, 1080, 422},
        {CCodec::DVCPROHD, R5994P_NDF, 0x4E00, 720, 422},
        {CCodec::DVCPROHD, R50P, 0x4E00, 720, 422},
        {CCodec::AvcI(50, 1080), R5994I_DF, 0xC900, 1080, 420},
        {CCodec::AvcI(50, 720), R50P, 0xCA00, 720, 420},
        {CCodec::AvcI(100, 1080), R25P, 0xCD00, 1080, 422},
        {CCodec::AvcI(100, 720), R5994P_DF, 0xCE00, 720, 422},
        {CCodec::AvcI(200, 1080), R2997P_NDF, 0xD100, 1080, 422},
        {CCodec::AvcI(200, 720), R50P, 0xD200, 720, 422},
        {CCodec::AvcLongG(6, 1080), R5994I_DF, 0x0400C100, 1080, 420},
        {CCodec::AvcLongG(12, 1080), R50I, 0x0C00C100, 1080, 420},
        {CCodec::AvcLongG(25, 720), R50P, 0x1000C200, 720, 422},
        {CCodec::AvcLongG(50, 1080), R5994P_NDF, 0x2000C100, 1080, 422},
        {CCodec::AvcLongG(25, 540), R5994I_DF, 0x1000C100, 540, 422},
        {CCodec(), R50I, 0, 0, 0},
        {CCodec::AvcI(75, 1080), R50I, 0, 1080, 0},
        {CCodec::AvcI(100, 480), R50I, 0, 480, 422},
        {CCodec::AvcLongG(30, 1080), R50I, 0, 1080, 0},
        {CCodec::DVCPROHD, 0, 0, 0, 422},
        {CCodec::CONSUMER_DV, 0, 0x0400, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.codec.GetType()) << "/" << int(c.codec.GetClass())
                                          << "/" << c.codec.GetSubType() << " at " << std::hex
                                          << c.rate);
        const CFrameRate rate(c.rate);
        EXPECT_EQ(GetCompType(c.codec, rate), c.comp);
        EXPECT_EQ(GetScanLine(c.codec, rate), c.lines);
        EXPECT_EQ(GetSubSampling(c.codec, rate), c.sampling);
    }
}

TEST(CalcSizeTest, FrameDataSizesFollowTheFormatTable) {
    // A zero in the tables means that the codec has no format at that rate, such as DVCPRO25 at a
    // progressive rate or a 720-line codec at an interlaced one.
    const CCodec dv[] = {CCodec::DVCPRO25, CCodec::DVCPRO50, CCodec::DVCPROHD};
    const CCodec avci[] = {CCodec::AvcI(50, 1080), CCodec::AvcI(50, 720),  CCodec::AvcI(100, 1080),
                           CCodec::AvcI(100, 720), CCodec::AvcI(200, 1080), CCodec::AvcI(200, 720)};
    // Columns: 59.94i, 50i, 30-family progressive, 25-family progressive.
    const unsigned long dvSizes[3][4] = {{120000, 144000, 0, 0},
                                         {240000, 288000, 0, 0},
                                         {480000, 576000, 240000, 288000}};
    // Rows come in pairs, 1080 lines and then 720 lines of the same class. Where a 720-line size
    // exists it is half the 1080-line one: 232448 / 2 = 116224.
    const unsigned long avciSizes[6][4] = {{232448, 280576, 232448, 280576},
                                           {0, 0, 116224, 140288},
                                           {472064, 568320, 472064, 568320},
                                           {0, 0, 236032, 284160},
                                           {952320, 1143808, 952320, 1143808},
                                           {0, 0, 476160, 571904}};
    // Codes within a column must give identical sizes, so drop-frame marking has no effect, and
    // 23.98p shares the sizes of the 30-frame family.
    const std::vector<unsigned long> columns[4] = {
        {R5994I_DF, R5994I_NDF, S5994I}, {R50I}, {R2398P, R2997P_DF, S2997P, R5994P_NDF, S5994P},
        {R25P, R50P}};
    for (int col = 0; col < 4; ++col) {
        for (unsigned long code : columns[col]) {
            const CFrameRate rate(code);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(CCalcSize(dv[i], rate).GetFrameDataSize(), dvSizes[i][col])
                    << "dv " << i << " rate " << std::hex << code;
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(CCalcSize(avci[i], rate).GetFrameDataSize(), avciSizes[i][col])
                    << "avci " << i << " rate " << std::hex << code;
            // Consumer DV frames are expected to be as large as DVCPRO25 frames, so the first DV
            // row serves for both.
            EXPECT_EQ(CCalcSize(CCodec::CONSUMER_DV, rate).GetFrameDataSize(), dvSizes[0][col]);
            EXPECT_EQ(CCalcSize(CCodec::AvcLongG(50, 1080), rate).GetFrameDataSize(), 0u);
            // An object built from a rate alone has no frame size, yet it is enough for the audio
            // calculations tested below.
            EXPECT_EQ(CCalcSize(rate).GetFrameDataSize(), 0u);
        }
    }
    EXPECT_EQ(CCalcSize(CCodec::DVCPRO25, CFrameRate(0)).GetFrameDataSize(), 0u);
}

// The listed counts are the exact sample time rounded to the nearest multiple of 4, with ties
// going up. At 30000/1001 a frame lasts 1601.6 samples, so one frame gives 1600, two (3203.2) give
// 3204 and five give exactly 8008. At 24000/1001 a frame is exactly 2002 samples, a tie, which
// gives 2004.
TEST(CalcSizeTest, AudioSamplesAreCumulativeAt48kHz) {
    const struct {
        unsigned long code;
        std::vector<unsigned long> first;  // samples of 0, 1, 2, ... frames
        unsigned long num, den;
    } cases[] = {
        {R5994I_DF, {0, 1600, 3204, 4804, 6408, 8008, 9608}, 30000, 1001},
        {R2997P_NDF, {0, 1600, 3204, 4804, 6408, 8008}, 30000, 1001},
        {R5994P_DF, {0, 800, 1600, 2404, 3204, 4004, 4804, 5608, 6408, 7208, 8008, 8808}, 60000, 1001},
        {R2398P, {0, 2004, 4004, 6008, 8008, 10012}, 24000, 1001},
        {R25P, {0, 1920, 3840, 5760}, 25, 1},
        {R50I, {0, 1920, 3840}, 25, 1},
        {R50P, {0, 960, 1920, 2880}, 50, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const CCalcSize size{CFrameRate(c.code)};
        for (unsigned long n = 0; n < c.first.size(); ++n) {
            EXPECT_EQ(size.DurationToAudioSample(n), c.first[n]) << n;
            // Doubling the sampling rate doubles the already rounded count: one frame at 29.97
            // gives 3200, not the 3204 that rounding 3203.2 afresh would give.
            EXPECT_EQ(size.DurationToAudioSample(n, 96000), 2 * c.first[n]) << n;
            EXPECT_EQ(size.DurationToDataSize(n, 2), 2 * c.first[n]) << n;
            EXPECT_EQ(size.DurationToDataSize(n, 3), 3 * c.first[n]) << n;
        }
        // Over a long run every count stays within three samples of the exact time.
        for (unsigned long n = 0; n < 100000; n += 997) {
            // Both sides are multiplied by the rate's numerator so that the comparison stays in
            // whole numbers. The products reach about 4.8e12, hence the 64-bit casts. The step of
            // 997 leaves remainder 2 when divided by 5, so the loop visits every position in the
            // five-frame cycle.
            const long long exact = static_cast<long long>(n) * 48000 * c.den;
            const long long got = static_cast<long long>(size.DurationToAudioSample(n)) * c.num;
            EXPECT_LE(std::llabs(got - exact), 3LL * c.num) << n;
        }
        // Whole cycles of 5 frames at 29.97 are exact multiples of 8008 samples.
        if (c.num == 30000) {
            // This is just under 24 hours of frames, and the result, 4147183040, no longer fits a
            // signed 32-bit integer.
            EXPECT_EQ(size.DurationToAudioSample(2589400), 2589400UL / 5 * 8008);
        }
    }
}

TEST(CalcSizeTest, InterleavedBlocksAreDifferencesOfCumulativeSizes) {
    // One-frame blocks at 29.97 repeat 1600, 1604, 1600, 1604, 1600 samples (8008 per 5).
    const CCalcSize size(CCodec::DVCPRO50, CFrameRate(R5994I_NDF));
    // These are the steps between the cumulative counts 0, 1600, 3204, 4804, 6408 and 8008.
    const unsigned long pattern[5] = {1600, 1604, 1600, 1604, 1600};
    for (unsigned long k = 0; k < 50; ++k) {
        EXPECT_EQ(size.DurationToDataSize(k + 1, 2) - size.DurationToDataSize(k, 2),
                  2 * pattern[k % 5])
            << k;
    }
    // Blocks of 3 frames at 59.94p: 2404, 2400, 2404, ... never a fixed size multiplied out.
    const CCalcSize p60{CFrameRate(R5994P_NDF)};
    // Summing the differences leaves the last cumulative count, so ten blocks must total 30 ×
    // 800.8 = 24024 samples. Ten fixed blocks of 2404 would give 24040 and drift further from the
    // picture with each block.
    unsigned long total = 0;
    for (unsigned long k = 0; k < 10; ++k) {
        const unsigned long block = p60.DurationToAudioSample(3 * (k + 1)) - p60.DurationToAudioSample(3 * k);
        EXPECT_TRUE(block == 2400 || block == 2404) << k << ": " << block;
        total += block;
    }
    EXPECT_EQ(total, 3 * 8008UL);
    EXPECT_EQ(CCalcSize(CFrameRate(0)).DurationToAudioSample(10), 0u);
}
