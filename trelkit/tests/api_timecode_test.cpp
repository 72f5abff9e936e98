// Timecode calculators: the documented counts of drop-frame and regular counting, agreement with
// the kit's SMPTE 12M timecode (CTimecode, written separately) for every frame of a day, the rate
// choice from edit rates, and the refusals that keep a calculator from dividing by zero or
// overflowing its day.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "trelkit/api/timecode.h"
#include "yorrin/timecode.h"

namespace {

// Holds the five values as int, so the printer below shows numbers; a uint8_t sent to a stream
// would come out as a character. The member order is the order of every braced list in the tests:
// hours, minutes, seconds, frames, sub-frame.
struct Fields {
    int h, m, s, f, sub;
    bool operator==(const Fields& o) const { return h == o.h && m == o.m && s == o.s && f == o.f && sub == o.sub; }
};

std::ostream& operator<<(std::ostream& out, const Fields& t) {
    return out << t.h << ":" << t.m << ":" << t.s << ";" << t.f << "." << t.sub;
}

// The sub-frame starts at 0xEE, so a calculator that left it unwritten would show up as 238 in the
// comparison and not pass by chance as 0.
Fields Split(const TimecodeCalculator& calculator, uint32_t count) {
    uint8_t h, m, s, f, sub = 0xEE;
    calculator.split(count, h, m, s, f, &sub);
    return {h, m, s, f, sub};
}

// Each field is narrowed to 8 bits before the call, so a test value above 255 would wrap and reach
// the calculator as another number; the refused values used here (25, 24, 60) all fit.
uint32_t Compose(const TimecodeCalculator& calculator, Fields t) {
    return calculator.compose(uint8_t(t.h), uint8_t(t.m), uint8_t(t.s), uint8_t(t.f), uint8_t(t.sub));
}

// The factory returns a raw pointer that the caller owns. Wrapping it at once frees the calculator
// when a test ends early, and a refusal thrown by the factory passes through to the caller.
std::unique_ptr<TimecodeCalculator> Make(uint8_t fps, bool drop, uint8_t multiplier) {
    return std::unique_ptr<TimecodeCalculator>(createTimecodeCalculator(fps, drop, multiplier));
}

// Two int32_t arguments pick the edit rate overload of the factory, which derives frames per
// second and the kind of counting itself.
std::unique_ptr<TimecodeCalculator> MakeForRate(int32_t numerator, int32_t denominator) {
    return std::unique_ptr<TimecodeCalculator>(createTimecodeCalculator(numerator, denominator));
}

// Returns the message of the expected exception type. A call that throws nothing gives "no
// failure", which then differs visibly from the expected text; an exception of another type is not
// caught here and fails the test.
template <typename Exception>
std::string FailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    return "no failure";
}

// Drop-frame at 30 skips labels 0 and 1 of each minute except every tenth. Ten minutes thus hold
// 10 * 1800 - 9 * 2 = 17982 frames, an hour 6 * 17982 = 107892 and a day 24 * 107892 = 2589408.
TEST(TimecodeCalculator, DropFrameCountsAtThirtyAndSixty) {
    auto df30 = Make(30, true, 1);
    EXPECT_EQ(Split(*df30, 1799), (Fields{0, 0, 59, 29, 0}));
    // 1800 is the first count of minute one, whose first two labels do not exist, so it is shown
    // as frame 2.
    EXPECT_EQ(Split(*df30, 1800), (Fields{0, 1, 0, 2, 0}));
    EXPECT_EQ(Split(*df30, 17982), (Fields{0, 10, 0, 0, 0}));
    EXPECT_EQ(Split(*df30, 107892), (Fields{1, 0, 0, 0, 0}));
    // Composing does not refuse a skipped label: 0:1:0;0 gives 1800, the count that also belongs
    // to 0:1:0;2. Only isValid tells them apart, while isInRange looks at the limits of each field
    // alone.
    EXPECT_EQ(Compose(*df30, {0, 1, 0, 0, 0}), 1800u);
    EXPECT_FALSE(df30->isValid(0, 1, 0, 0, 0));
    EXPECT_TRUE(df30->isInRange(0, 1, 0, 0, 0));
    EXPECT_EQ(Compose(*df30, {0, 10, 0, 0, 0}), 17982u);
    EXPECT_TRUE(df30->isValid(0, 10, 0, 0, 0));
    EXPECT_EQ(Compose(*df30, {23, 59, 59, 29, 0}), 2589407u);
    EXPECT_EQ(df30->getFramesPerDay(), 2589408u);

    auto df60 = Make(60, true, 1);
    EXPECT_EQ(df60->getFramesPerDay(), 2u * 2589408u);
    // At 60 four labels are skipped, 0 to 3, so count 60 * 60 = 3600 lands on frame 4.
    EXPECT_EQ(Split(*df60, 3600), (Fields{0, 1, 0, 4, 0}));
    EXPECT_FALSE(df60->isValid(0, 1, 0, 3, 0));
    EXPECT_TRUE(df60->isValid(0, 1, 0, 4, 0));

    // A bool as third argument asks for two edit units per frame. Count 3601 is 2 * 1800 + 1, the
    // second unit of frame 1800, so the fields are those of 1800 and the sub-frame is 1.
    auto doubled = std::unique_ptr<TimecodeCalculator>(createTimecodeCalculator(30, true, true));
    EXPECT_EQ(Split(*doubled, 3601), (Fields{0, 1, 0, 2, 1}));
    EXPECT_EQ(doubled->getFramesPerDay(), 2u * 2589408u);
    EXPECT_EQ(Compose(*doubled, {0, 1, 0, 2, 1}), 3601u);
}

TEST(TimecodeCalculator, RegularCountingDoesNotWrapHoursAndNormalizesIntoTheDay) {
    auto r25 = Make(25, false, 1);
    // 25 * 86400 = 2160000 is one full day. Splitting goes on to hour 24; bringing a count back
    // into the day is left to normalize, which also takes negative counts.
    EXPECT_EQ(Split(*r25, 2160000), (Fields{24, 0, 0, 0, 0}));
    EXPECT_EQ(r25->normalize(-1), 2159999);
    EXPECT_EQ(r25->normalize(2160000), 0);
    EXPECT_EQ(r25->normalize(2160000 * 3 + 7), 7);
    uint8_t h, m, s, f;
    r25->split(99, h, m, s, f);  // no sub-frame asked for
    // 99 = 3 * 25 + 24, the last frame of second three.
    EXPECT_EQ((Fields{h, m, s, f, 0}), (Fields{0, 0, 3, 24, 0}));
    // Out-of-range fields cannot be composed; the sub-frame must stay below the multiplier.
    EXPECT_EQ(FailureOf<std::runtime_error>([&] { Compose(*r25, {0, 0, 0, 25, 0}); }), "valid timecode");
    // Hour 24 is refused here although split produces it above, so a count has to be normalized
    // before its fields can make the round trip.
    EXPECT_EQ(FailureOf<std::runtime_error>([&] { Compose(*r25, {24, 0, 0, 0, 0}); }), "valid timecode");
    EXPECT_EQ(FailureOf<std::runtime_error>([&] { Compose(*r25, {0, 0, 0, 0, 1}); }), "valid timecode");
    auto df30 = Make(30, true, 1);
    EXPECT_EQ(FailureOf<std::runtime_error>([&] { Compose(*df30, {0, 60, 0, 0, 0}); }), "valid timecode");
}

// Every count of a day, split here and by CTimecode, composes back to itself; with multiplier 2 the
// two edit units of a frame share its fields and differ in the sub-frame.
TEST(TimecodeCalculator, AgreesWithTheKitTimecodeForEveryFrameOfADay) {
    struct Case {
        uint8_t fps;
        bool drop;
    };
    for (const Case& c : {Case{24, false}, Case{25, false}, Case{30, false}, Case{30, true}}) {
        for (uint8_t multiplier : {uint8_t(1), uint8_t(2)}) {
            auto calculator = Make(c.fps, c.drop, multiplier);
            CTimecode reference(c.fps, c.drop);
            // The reference supplies the length of the day, so the loop bound does not come from
            // the calculator under test.
            const uint32_t frames = static_cast<uint32_t>(reference.GetPeriodFrame());
            ASSERT_EQ(calculator->getFramesPerDay(), frames * multiplier);
            // Stops a broken calculator from printing millions of lines. The limit is looked at
            // once per frame, so with multiplier 2 a sixth report is possible.
            int mismatches = 0;
            for (uint32_t n = 0; n < frames && mismatches < 5; ++n) {
                ASSERT_EQ(reference.SetTotalFrame(n), 0);
                for (uint8_t sub = 0; sub < multiplier; ++sub) {
                    const Fields expected{reference.GetHours(), reference.GetMinutes(), reference.GetSeconds(),
                                          reference.GetFrames(), sub};
                    // Edit units are numbered through the frames: with multiplier 2, frame 1800
                    // owns counts 3600 and 3601.
                    const uint32_t count = n * multiplier + sub;
                    const Fields got = Split(*calculator, count);
                    // Three separate demands: the fields equal the reference's, they compose back
                    // to the same count, and they are valid labels. The last one would catch a
                    // split that hands out a skipped drop-frame label.
                    if (!(got == expected) || Compose(*calculator, got) != count ||
                        !calculator->isValid(uint8_t(got.h), uint8_t(got.m), uint8_t(got.s), uint8_t(got.f), sub)) {
                        ADD_FAILURE() << int(c.fps) << (c.drop ? " drop" : "") << " x" << int(multiplier) << " count "
                                      << count << ": " << got << " expected " << expected;
                        ++mismatches;
                    }
                }
            }
        }
    }
}

TEST(TimecodeCalculator, EditRatesChooseTheCounting) {
    struct Case {
        int32_t numerator, denominator;
        uint32_t framesPerDay;  // tells the rate and the counting apart
    };
    // Rates are rounded to the nearest whole number, halves upward: 25/2 = 12.5 counts as 13 and
    // 30000/2002 = 14.99 as 15. Over 1001, the rates that round to 30, 60 and 120 count
    // drop-frame, while 24 and 48 count regularly. Two negative signs cancel, and 255 is the
    // highest rate that fits 8 bits.
    const Case cases[] = {
        {30000, 1001, 2589408},     {60000, 1001, 2 * 2589408}, {24000, 1001, 24 * 86400}, {48000, 1001, 48 * 86400},
        {50, 1, 50 * 86400},        {25, 2, 13 * 86400},         {-30, -1, 30 * 86400},     {120000, 1001, 4 * 2589408},
        {30000, 2002, 15 * 86400},  {255, 1, 255 * 86400},
    };
    for (const Case& c : cases) {
        auto calculator = MakeForRate(c.numerator, c.denominator);
        EXPECT_EQ(calculator->getFramesPerDay(), c.framesPerDay) << c.numerator << "/" << c.denominator;
    }
    // 30000/1001 counts drop-frame: the minute's first labels are skipped.
    EXPECT_EQ(Split(*MakeForRate(30000, 1001), 1800), (Fields{0, 1, 0, 2, 0}));
    EXPECT_EQ(Split(*MakeForRate(50, 1), 50), (Fields{0, 0, 1, 0, 0}));
}

TEST(TimecodeCalculator, RefusesRatesItCannotCount) {
    struct Case {
        std::function<void()> create;
        const char* text;
    };
    // The texts also fix the order of the checks: a zero rate is reported before the drop-frame
    // rule, and a zero denominator before a zero numerator. 1/3 rounds to 0, and INT32_MIN / -1 is
    // a positive rate that 32 signed bits cannot hold. 255 * 255 * 86400 is about 5.6 billion,
    // beyond the signed limit of 2147483647.
    const Case cases[] = {
        {[] { Make(25, true, 1); }, "valid drop frame rate"},
        {[] { Make(0, false, 1); }, "non-zero frame rate"},
        {[] { Make(0, true, 1); }, "non-zero frame rate"},
        {[] { MakeForRate(0, 0); }, "non-zero frame rate denominator"},
        {[] { MakeForRate(0, 1); }, "non-zero frame rate"},
        {[] { MakeForRate(-30, 1); }, "positive frame rate"},
        {[] { MakeForRate(30, -1); }, "positive frame rate"},
        // Below one half frame per second, and above what an 8-bit rate holds.
        {[] { MakeForRate(1, 3); }, "non-zero frame rate"},
        {[] { MakeForRate(256, 1); }, "valid frame rate"},
        {[] { MakeForRate(300000, 1001); }, "valid frame rate"},
        {[] { MakeForRate(INT32_MIN, -1); }, "valid frame rate"},
        // Multiplier x frames per day past the signed 32-bit range.
        {[] { Make(255, false, 255); }, "valid frame rate"},
        {[] { Make(240, true, 200); }, "valid frame rate"},
        {[] { RegularTimecodeCalculator(0, 1); }, "non-zero frame rate"},
    };
    for (const Case& c : cases) EXPECT_EQ(FailureOf<std::runtime_error>(c.create), c.text) << c.text;
    // The largest products still accepted normalize without failing.
    auto widest = Make(240, true, 103);
    // 240 drop-frame has 8 * 2589408 = 20715264 frames per day. Times 103 that is 2133672192, just
    // inside the signed range; a multiplier of 104 would pass it.
    EXPECT_LE(widest->getFramesPerDay(), uint32_t(INT32_MAX));
    EXPECT_EQ(widest->normalize(-1), int32_t(widest->getFramesPerDay() - 1));
    auto doubledSixty = Make(60, false, 2);
    EXPECT_EQ(doubledSixty->getFramesPerDay(), 2u * 60 * 86400);
    EXPECT_EQ(doubledSixty->normalize(-5), int32_t(2 * 60 * 86400 - 5));
}

}  // namespace
