// Translation of positions and lengths between edit rates, against an exact rational oracle.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "frame/aaf_utils.h"

namespace {

using Vesk::AAFUtils::TranslateLength;
using Vesk::AAFUtils::TranslatePosition;

// The nearest integer r to x = value * from.den * to.num / (from.num * to.den) with halves going
// up: the r for which r - 1/2 <= x < r + 1/2. Worked out from the remainder of an exact division.
long long Oracle(long long value, const aafRational_t& from, const aafRational_t& to) {
    __int128 num = static_cast<__int128>(value) * from.denominator * to.numerator;
    __int128 den = static_cast<__int128>(from.numerator) * to.denominator;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    __int128 quotient = num / den;
    __int128 remainder = num % den;
    if (remainder < 0) {  // make it the floor and a remainder in [0, den)
        quotient -= 1;
        remainder += den;
    }
    if (2 * remainder >= den) {
        quotient += 1;
    }
    if (quotient > std::numeric_limits<long long>::max()) return std::numeric_limits<long long>::max();
    if (quotient < std::numeric_limits<long long>::min()) return std::numeric_limits<long long>::min();
    return static_cast<long long>(quotient);
}

// The edit rates of the media: video frame rates, field rates and audio sample rates.
const std::vector<aafRational_t> kRates = {
    {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1},
    {48000, 1},    {44100, 1}, {96000, 1}, {120000, 1001}, {15000, 1001}, {12, 1},
};

TEST(TranslateEditRate, MatchesTheExactOracleForEveryPairOfRates) {
    std::mt19937_64 random(20240506);
    std::uniform_int_distribution<long long> small(-100000, 100000);
    std::uniform_int_distribution<long long> large(-(1LL << 40), 1LL << 40);
    for (const aafRational_t& from : kRates) {
        for (const aafRational_t& to : kRates) {
            for (int i = 0; i < 400; ++i) {
                const long long value = (i % 2 == 0) ? small(random) : large(random);
                ASSERT_EQ(Oracle(value, from, to), TranslatePosition(value, from, to))
                    << value << " at " << from.numerator << "/" << from.denominator << " to " << to.numerator << "/"
                    << to.denominator;
                ASSERT_EQ(TranslatePosition(value, from, to), TranslateLength(value, from, to));
            }
        }
    }
}

TEST(TranslateEditRate, HalvesAndExtremesFollowTheOracle) {
    const aafRational_t fifty{50, 1};
    const aafRational_t twentyFive{25, 1};
    for (long long value = -9; value <= 9; ++value) {
        EXPECT_EQ(Oracle(value, fifty, twentyFive), TranslatePosition(value, fifty, twentyFive)) << value;
    }
    const aafRational_t hour{1, 3600};  // one edit unit per hour: huge values stay exact
    const aafRational_t audio{96000, 1};
    for (long long value : {std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min(),
                            (1LL << 62) + 1, -(1LL << 62) - 1, 26687635981LL}) {
        EXPECT_EQ(Oracle(value, audio, hour), TranslatePosition(value, audio, hour)) << value;
        EXPECT_EQ(Oracle(value, hour, audio), TranslatePosition(value, hour, audio)) << value;  // clamped
    }
}

TEST(TranslateEditRate, ExamplesAndEqualRates) {
    struct Case {
        long long value;
        aafRational_t from;
        aafRational_t to;
        long long expected;
    };
    const Case cases[] = {
        {100, {25, 1}, {30000, 1001}, 120},
        {3, {30000, 1001}, {48000, 1}, 4805},
        {-7, {25, 1}, {50, 1}, -14},  // rounded as positive values are, not toward zero
        {-3, {50, 1}, {25, 1}, -1},
        {1, {50, 1}, {25, 1}, 1},
        {-1, {50, 1}, {25, 1}, 0},
        {300, {30000, 1001}, {48000, 1}, 480480},
        {15000, {25, 1}, {50, 1}, 30000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, TranslatePosition(c.value, c.from, c.to)) << c.value;
        EXPECT_EQ(c.expected, TranslateLength(c.value, c.from, c.to)) << c.value;
    }
    // Equal rates give the value back, whatever they are; so does a rate that cannot divide.
    EXPECT_EQ(-12345, TranslatePosition(-12345, aafRational_t{0, 0}, aafRational_t{0, 0}));
    EXPECT_EQ(777, TranslateLength(777, aafRational_t{30000, 1001}, aafRational_t{30000, 1001}));
    EXPECT_EQ(42, TranslatePosition(42, aafRational_t{0, 1}, aafRational_t{25, 1}));
    EXPECT_EQ(42, TranslatePosition(42, aafRational_t{25, 1}, aafRational_t{25, 0}));
}

}  // namespace
