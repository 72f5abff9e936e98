// Video frames against audio samples at every video standard, 48 and 96 kHz, and agreement with
// the kit's common base library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "mostel/codec.h"
#include "vardo/mxf_utility.h"

namespace {

// Checks DurationToAudioSample and AudioSampleToDuration, first against fixed tables of values,
// then by sweeping the first 5000 frames of each listed standard. One sweep converts each frame to
// its sample and back, so an error in either direction shows, and a second compares the forward
// result with CCalcSize. The last test pins the answers for unknown standards, negative counts and
// huge counts. The tests share only constant tables and do not depend on each other's order.
struct Standard {
    unsigned int code;
    long long rateNumerator;  // frames per second as a fraction
    long long rateDenominator;
};

// The sweeps and the range checks walk this table, so a standard added here needs its rate as an
// exact fraction; the closeness check relies on that to stay in whole numbers.
const Standard kStandards[] = {
    {0x0100007C, 30000, 1001}, {0x0200005E, 30000, 1001}, {0x0200007C, 60000, 1001}, {0x02000058, 24000, 1001},
    {0x010000B2, 25, 1},       {0x02000099, 25, 1},       {0x020000B2, 50, 1},
};

constexpr long long kFrameCounts = 5000;

TEST(AudioDuration, ValuesOfThePatterns) {
    struct Case {
        unsigned int standard;
        long long frames;
        unsigned int rate;
        long long samples;
    };
    // At 30000/1001 a frame lasts 1601.6 samples, so frames start at 0, 1600, 3204, 4804 and 6408
    // and the pattern closes at 8008 after five. At 60000/1001 frame 13 is a pattern of ten plus
    // three: 8008 + 2404 = 10412.
    const Case cases[] = {
        {0x0100007C, 0, 48000, 0},       {0x0100007C, 1, 48000, 1600},   {0x0100007C, 2, 48000, 3204},
        {0x0100007C, 3, 48000, 4804},    {0x0100007C, 4, 48000, 6408},   {0x0100007C, 5, 48000, 8008},
        {0x0200005E, 7, 48000, 11212},   {0x0100007C, 1, 96000, 3200},   {0x0200007C, 3, 48000, 2404},
        {0x0200007C, 7, 48000, 5608},    {0x0200007C, 13, 48000, 10412}, {0x02000058, 1, 48000, 2004},
        {0x02000058, 6, 48000, 12012},   {0x010000B2, 3, 48000, 5760},   {0x02000099, 3, 96000, 11520},
        {0x020000B2, 3, 48000, 2880},    {0x0100007C, 5, 44100, 8008},   // other rates count as 48 kHz
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DurationToAudioSample(c.standard, c.frames, c.rate), c.samples)
            << std::hex << c.standard << std::dec << " " << c.frames << " " << c.rate;
    }
    // Back: 60000/1001 counts frames 3 and 7 of its pattern two samples early.
    struct Back {
        unsigned int standard;
        long long samples;
        unsigned int rate;
        unsigned int frames;
    };
    // Many rows sit on both sides of a frame start: at 30000/1001 sample 3203 still belongs to
    // frame 1 and 3204 is the first of frame 2.
    const Back backs[] = {
        {0x0200007C, 2402, 48000, 3}, {0x0200007C, 2401, 48000, 2}, {0x0200007C, 5606, 48000, 7},
        {0x0200007C, 5605, 48000, 6}, {0x0200007C, 8008 + 2402, 48000, 13}, {0x0100007C, 3200, 96000, 1},
        {0x0100007C, 3199, 96000, 0}, {0x0100007C, 3203, 48000, 1}, {0x0100007C, 3204, 48000, 2},
        {0x02000058, 4003, 48000, 1}, {0x02000058, 4004, 48000, 2}, {0x010000B2, 1919, 48000, 0},
        {0x020000B2, 960, 48000, 1},  {0x02000099, 3840, 96000, 1},
    };
    for (const Back& b : backs) {
        EXPECT_EQ(AudioSampleToDuration(b.standard, b.samples, b.rate), b.frames)
            << std::hex << b.standard << std::dec << " " << b.samples << " " << b.rate;
    }
}

TEST(AudioDuration, RoundTripsAndStaysCloseToTheExactRate) {
    for (const Standard& s : kStandards) {
        SCOPED_TRACE(testing::Message() << std::hex << s.code);
        // Starting at -1 lets frame 0, which begins at sample 0, pass the strict comparison below.
        long long previous = -1;
        for (long long frames = 0; frames < kFrameCounts; ++frames) {
            const long long samples = DurationToAudioSample(s.code, frames, 48000);
            const auto expected = static_cast<unsigned int>(frames);
            ASSERT_EQ(AudioSampleToDuration(s.code, samples, 48000), expected) << frames;
            ASSERT_EQ(DurationToAudioSample(s.code, frames, 96000), 2 * samples) << frames;
            ASSERT_EQ(AudioSampleToDuration(s.code, 2 * samples, 96000), expected) << frames;
            // Two samples at 96 kHz cover one at 48 kHz, so the odd one must fall in the same
            // frame as the even one before it.
            ASSERT_EQ(AudioSampleToDuration(s.code, 2 * samples + 1, 96000), expected) << frames;
            // Frames start in order, each within a few samples of the exact 48 kHz position.
            ASSERT_GT(samples, previous) << frames;
            previous = samples;
            const long long exactTimes = frames * 48000 * s.rateDenominator;  // samples x rate numerator
            // Both sides are multiplied by the rate numerator to avoid a division; the limit is
            // four samples. Frame 3 at 30000/1001 gives 4804 x 30000 = 144120000 against
            // 144144000, which is 0.8 of a sample.
            ASSERT_LE(std::llabs(samples * s.rateNumerator - exactTimes), 4 * s.rateNumerator) << frames;
        }
    }
}

TEST(AudioDuration, AgreesWithTheCommonBaseLibrary) {
    for (const Standard& s : kStandards) {
        const CCalcSize sizes{CFrameRate(s.code)};
        for (long long frames = 0; frames < kFrameCounts; ++frames) {
            for (unsigned int rate : {48000u, 96000u}) {
                ASSERT_EQ(DurationToAudioSample(s.code, frames, rate),
                          static_cast<long long>(sizes.DurationToAudioSample(static_cast<unsigned long>(frames), rate)))
                    << std::hex << s.code << std::dec << " " << frames << " " << rate;
            }
        }
    }
    // They differ only on a standard neither knows: this library answers -1 (-2 at 96 kHz), the
    // common base 0.
    const CCalcSize unknown{CFrameRate(0x02000033)};
    EXPECT_EQ(unknown.DurationToAudioSample(10, 48000), 0u);
    EXPECT_EQ(DurationToAudioSample(0x02000033, 10, 48000), -1);
}

TEST(AudioDuration, UnknownStandardsAndOutOfRangeCounts) {
    EXPECT_EQ(DurationToAudioSample(0, 10, 48000), -1);
    // The failure value is doubled like any other result at 96 kHz, so callers must test for a
    // negative answer, not for -1.
    EXPECT_EQ(DurationToAudioSample(0, 10, 96000), -2);
    EXPECT_EQ(AudioSampleToDuration(0, 8008, 48000), 0xFFFFFFFFu);
    EXPECT_EQ(AudioSampleToDuration(0x0200007D, 8008, 96000), 0xFFFFFFFFu);
    for (const Standard& s : kStandards) {
        EXPECT_EQ(DurationToAudioSample(s.code, -1, 48000), -1);
        // The sample position of this frame would not fit in 64 bits, so the count has to be
        // refused.
        EXPECT_EQ(DurationToAudioSample(s.code, INT64_MAX, 48000), -1);
        // A negative position gives frame 0, unlike an unknown standard, which gives 0xFFFFFFFF.
        EXPECT_EQ(AudioSampleToDuration(s.code, -8008, 48000), 0u);
        EXPECT_EQ(AudioSampleToDuration(s.code, INT64_MIN, 96000), 0u);
    }
    // Counts beyond 32 bits of frames are truncated to 32 bits.
    const long long frames = (1LL << 32) + 5;
    // The sample count in between is about 4294967301 x 1920 and must keep its full 64 bits; only
    // the returned frame number is cut, leaving 5.
    EXPECT_EQ(AudioSampleToDuration(0x010000B2, DurationToAudioSample(0x010000B2, frames, 48000), 48000), 5u);
    EXPECT_EQ(AudioSampleToDuration(0x0200007C, DurationToAudioSample(0x0200007C, frames, 96000), 96000), 5u);
}

}  // namespace
