// Creation of new UMIDs against a frozen clock, checked with the system's `date` arithmetic.
#include "nollan/umid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "macos/hwaddr.h"
#include "mostel/datetime.h"
#include "mostel/log.h"
#include "vesk_test/support.h"
#include "umid_test_util.h"

namespace {

using kivo_middle_common::LogCapture;
using umid_test::Hex;

// Creates UMIDs with the clock, time zone, node and random seed under control, then compares their
// bytes and decoded fields with values worked out separately. One test checks a whole UMID byte by
// byte; another runs a table of instants at four count rates against the output of `date`. The
// rest cover the node source, the eye markers and the failure paths with their log records. The
// overrides are static state, so the fixture sets the EUI-64 before each test and clears
// everything afterwards.
const unsigned char kEui64[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Reads three packed decimal bytes, lowest pair first: 69 03 06 gives 69 + 300 + 60000 = 60369.
unsigned Bcd3(const unsigned char* b) {
    auto two = [](unsigned char v) { return (v >> 4) * 10u + (v & 0x0F); };
    return two(b[0]) + 100 * two(b[1]) + 10000 * two(b[2]);
}

class UmidCreation : public ::testing::Test {
protected:
    void SetUp() override { CUmidBasic::SetEUI64(kEui64); }
    // Without this, a frozen clock or fixed address would carry over into later tests in the same
    // process.
    void TearDown() override {
        CDateTime::ResetOverrides();
        CUmidBasic::SetEUI64(nullptr);
        macos::OverrideHardwareAddress(nullptr);
    }

    // The caller owns the result; a failed creation shows up as an empty pointer.
    static std::unique_ptr<CUmid> Create(unsigned type, unsigned rate, UMID_LR_TYPE eye = UMID_LR_NONE) {
        return std::unique_ptr<CUmid>(CUmid::CreateUmid(type, rate, eye));
    }
};

TEST_F(UmidCreation, FrozenClockGivesByteExactUmid) {
    CDateTime::OverrideClock(1709214310, 123456);  // 2024-02-29 13:45:10.123456 UTC
    CDateTime::OverrideTimezone(540);
    CUmidBasic::SetRandomSeed(7);
    auto first = Create(13, 6);
    // Creation draws from rand(), so the seed is set again to give the second UMID the same random
    // byte.
    CUmidBasic::SetRandomSeed(7);
    auto second = Create(13, 6);
    ASSERT_TRUE(first && second);

    // Repeats the draw with the same seed instead of fixing a number, because rand() sequences
    // differ between C libraries.
    std::srand(7);
    const unsigned char random = static_cast<unsigned char>(0xC0 + (std::rand() >> 25));
    unsigned char bytes[64];
    ASSERT_TRUE(first->GetExtendedUmid(bytes));
    // In the frame field the count sits above six low bits that hold the rate: 1485304 * 64 + 6 =
    // 0x05AA7E06, stored lowest byte first. The zone byte is 0x80 | 23 = 0x97. Byte 12 is 0x33
    // here, not the 0x13 of the basic form.
    const std::string expected = std::string("060A2B340101010501010D4333000000") +
                                 "264CA68D" +  // (49,510 s x 48,000 + 5,926) little-endian
                                 "690306" + Hex(&random, 1) + "0123456789ABCDEF" +
                                 "067EAA05" +  // 1,485,304 frames at 30 fps, rate code 6
                                 "690306" + "97" +  // MJD 60,369, zone +09:00 is code 23
                                 std::string(48, '0');
    EXPECT_EQ(Hex(bytes, 64), expected);
    unsigned char again[64];
    second->GetExtendedUmid(again);
    EXPECT_EQ(Hex(again, 64), expected);

    // Room for 128 digits and the terminator.
    unsigned char text[129];
    ASSERT_TRUE(first->GetExtendedUmidText(text));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), expected);
}

struct Instant {
    const char* text;  // UTC, as `date -d` reads it
    long micro;
    long zone;                // minutes east of UTC
    // Held without the top bit, which is set in the stored byte.
    unsigned char zoneCode;   // its UMID code
};

// The rows include both sides of a leap day, a last microsecond that rounds up into the next day,
// 2038-01-19 03:14:08 (2^31 seconds), the non-leap year 2100 and a date before 1970 with a
// negative epoch.
const Instant kInstants[] = {
    {"1970-01-01 00:00:00", 0, 0, 0},
    {"1999-12-31 23:59:59", 999999, -300, 5},
    {"2000-02-29 12:00:00", 500000, 540, 23},
    {"2000-03-01 00:01:00", 0, 330, 58},
    {"2016-12-31 00:10:00", 20000, 345, 57},  // +05:45 is not in the table
    {"2024-02-29 13:45:10", 123456, -210, 13},
    {"2038-01-19 03:14:08", 1, 60, 37},
    {"2100-03-01 06:30:59", 999000, -720, 18},
    {"1960-06-15 18:09:59", 983316, 780, 19},
};

struct DateFacts {
    long long epoch;
    unsigned year, month, day, hour, minute, second;
};

// One `date` run for the whole table, plus the epoch of MJD 0.
std::vector<DateFacts> AskDate(long long& mjdZeroEpoch) {
    // The fixed numbers after %s give this line the same seven-number shape as the others, so one
    // read loop handles them all.
    std::string script = "date -u -d '1858-11-17 00:00:00' '+%s 1858 11 17 0 0 0'";
    for (const Instant& i : kInstants) script += std::string("; date -u -d '") + i.text + "' '+%s %Y %m %d %H %M %S'";
    const auto result = vesk_test::Run("sh -c " + vesk_test::ShellQuote(script));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::istringstream in(result.output);
    std::vector<DateFacts> facts;
    DateFacts f;
    while (in >> f.epoch >> f.year >> f.month >> f.day >> f.hour >> f.minute >> f.second) facts.push_back(f);
    // Leaves mjdZeroEpoch alone when nothing could be read; the caller's size check then fails.
    if (facts.empty()) return facts;
    mjdZeroEpoch = facts.front().epoch;
    // With the MJD 0 line gone, facts[n] belongs to kInstants[n].
    facts.erase(facts.begin());
    return facts;
}

// Drop-frame timecode of a real-time frame count, by the usual "add back the dropped numbers" rule.
void DropFrameTimecode(uint64_t frames, unsigned& h, unsigned& m, unsigned& s, unsigned& f) {
    // Ten minutes hold 17982 frames: 18000 numbers less two dropped in nine of the minutes.
    const uint64_t tens = frames / 17982, rest = frames % 17982;
    // The first minute of each ten has 1800 frames and the others 1798. Frame 1800 gives 1800 + 2
    // = 1802, which is 00:01:00 frame 2. The test for rest > 1 keeps the unsigned subtraction from
    // wrapping.
    uint64_t number = frames + 18 * tens + (rest > 1 ? 2 * ((rest - 2) / 1798) : 0);
    f = number % 30;
    s = number / 30 % 60;
    m = number / 1800 % 60;
    // Not reduced modulo 24, so a count rounded up to midnight shows as hour 24 and the caller can
    // spot it.
    h = static_cast<unsigned>(number / 108000);
}

TEST_F(UmidCreation, DateAndTimeFieldsAgreeWithDateArithmetic) {
    VESK_REQUIRE_TOOL("date");
    long long mjdZero = 0;
    const std::vector<DateFacts> facts = AskDate(mjdZero);
    // Stops here on a short or unreadable `date` output, before the loop pairs rows by index.
    ASSERT_EQ(facts.size(), std::size(kInstants));
    // This is -40587 * 86400, the day number of 1970-01-01 in seconds.
    ASSERT_EQ(mjdZero, -3506716800LL);

    for (size_t n = 0; n < facts.size(); ++n) {
        const Instant& instant = kInstants[n];
        const DateFacts& date = facts[n];
        const uint64_t secondOfDay = date.hour * 3600ull + date.minute * 60ull + date.second;
        // Both 1960 and 1970 onwards lie after MJD 0, so the difference is never negative and the
        // division rounds down.
        const long long mjd = (date.epoch - mjdZero) / 86400;
        ASSERT_EQ(mjd, CUmidBasic().GetMJD(date.year, date.month, date.day)) << instant.text;

        for (unsigned rate : {2u, 4u, 6u, 7u}) {
            SCOPED_TRACE(std::string(instant.text) + " rate " + std::to_string(rate));
            CDateTime::OverrideClock(date.epoch, instant.micro);
            CDateTime::OverrideTimezone(instant.zone);
            auto umid = Create(5, rate);
            ASSERT_TRUE(umid);
            unsigned char b[64];
            umid->GetExtendedUmid(b);

            // The last byte is widened before the shift because tick counts can pass 2^31, as
            // 0x8DA64C26 does.
            const uint64_t ticks = b[16] | b[17] << 8 | b[18] << 16 | static_cast<uint64_t>(b[19]) << 24;
            // One microsecond is 0.048 ticks, so 20000 microseconds make 960.
            EXPECT_EQ(ticks, secondOfDay * 48000 + std::llround(instant.micro * 0.048));
            EXPECT_EQ(Bcd3(b + 20), mjd);
            // The second date field is also the UTC day, even where the zone puts local time on
            // the next one, as +13:00 does for 1960-06-15 18:09:59.
            EXPECT_EQ(Bcd3(b + 36), mjd);
            EXPECT_EQ(b[39], 0x80 | instant.zoneCode);
            // The lower six bits are random and are left out.
            EXPECT_EQ(b[23] & 0xC0, 0xC0);

            SUmidTimeDate td{};
            ASSERT_TRUE(umid->GetTimeDate(&td));
            // Folds the date into one number, such as 20240229, so a mismatch shows all three
            // parts at once.
            EXPECT_EQ(td.uiYear * 10000 + td.uiMonth * 100 + td.uiDay, date.year * 10000 + date.month * 100 + date.day);
            EXPECT_EQ(td.uiCountRate, rate);
            EXPECT_EQ(td.uiTimeZone, instant.zoneCode);

            const double fps = rate == 2 ? 24 : rate == 4 ? 25 : rate == 6 ? 30 : 30000.0 / 1001.0;
            // Rounds to the nearest frame: 49510.123456 s at 30 fps is 1485303.7, giving 1485304.
            const uint64_t frames = std::llround((secondOfDay + instant.micro / 1e6) * fps);
            unsigned h, m, s, f;
            if (rate == 7) {
                DropFrameTimecode(frames, h, m, s, f);
            } else {
                const unsigned whole = static_cast<unsigned>(fps);
                f = frames % whole;
                s = frames / whole % 60;
                m = frames / whole / 60 % 60;
                h = static_cast<unsigned>(frames / whole / 3600);
            }
            // At 24 fps, 23:59:59.999999 rounds to 2073600 frames, exactly 24:00:00, which
            // GetTimeDate is expected to report as 23:59:60.
            if (h == 24) {  // a rounded-up last frame of the day
                h = 23;
                m = 59;
                s = 60;
            }
            EXPECT_EQ(td.uiHour * 10000 + td.uiMinute * 100 + td.uiSecond, h * 10000 + m * 100 + s);
            EXPECT_EQ(td.uiFrame, f);
        }
    }
}

TEST_F(UmidCreation, NodeFromTheInterfaceAddressWhenNoEui64IsSet) {
    // Undoes the fixture's EUI-64, which would otherwise take precedence over the interface
    // address.
    CUmidBasic::SetEUI64(nullptr);
    CDateTime::OverrideClock(1709214310, 0);

    // This machine's own answer (no "en0" here: the fallback address).
    unsigned char address[6];
    ASSERT_TRUE(macos::GetInterfaceHardwareAddress("en0", address));
    char viaKit[6];
    ASSERT_TRUE(GetMacAddress(viaKit));
    EXPECT_EQ(std::memcmp(viaKit, address, 6), 0);
    auto umid = Create(13, 7);
    ASSERT_TRUE(umid);
    unsigned char b[32];
    umid->GetBasicUmid(b);
    EXPECT_EQ(Hex(b + 24, 8), Hex(address, 3) + "FFFF" + Hex(address + 3, 3));

    const unsigned char fixed[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    macos::OverrideHardwareAddress(fixed);
    // The new address shows up at once, so the lookup is made anew for each creation.
    umid = Create(13, 7);
    ASSERT_TRUE(umid);
    umid->GetBasicUmid(b);
    EXPECT_EQ(Hex(b + 24, 8), "021122FFFF334455");
}

TEST_F(UmidCreation, EyesOfA3DPair) {
    CDateTime::OverrideClock(1709214310, 0);
    struct Case {
        UMID_LR_TYPE eye;
        const char* bytes11to15;
        bool left, right;
    } cases[] = {
        {UMID_LR_NONE, "4333000000", false, false},
        {UMID_LR_LEFT, "4133000001", true, false},
        {UMID_LR_RIGHT, "4133000002", false, true},
        {static_cast<UMID_LR_TYPE>(7), "4333000000", false, false},
    };
    // The value 7 is no eye and must give the same bytes as UMID_LR_NONE. Byte 12 is 33 in the
    // extended form and 0x13 in the basic one, read from the same object.
    for (const Case& c : cases) {
        auto umid = Create(15, 4, c.eye);
        ASSERT_TRUE(umid);
        unsigned char b[64];
        umid->GetExtendedUmid(b);
        EXPECT_EQ(Hex(b + 11, 5), c.bytes11to15);
        EXPECT_EQ(umid->Is3DLeft(), c.left);
        EXPECT_EQ(umid->Is3DRight(), c.right);
        unsigned char basic[32];
        umid->GetBasicUmid(basic);
        EXPECT_EQ(basic[12], 0x13);
    }
}

TEST_F(UmidCreation, FailuresAreLoggedAndGiveNoObject) {
    CDateTime::OverrideClock(1709214310, 0);
    struct Case {
        const char* what;
        unsigned type, rate;
        bool clockFails;
        long long epoch;
        std::vector<const char*> messages;
    } cases[] = {
        {"material type 7", 7, 6, false, 1709214310, {"CreateBasicUmid() error: Invalid Material Type!",
                                                      "Fail to create Basic UMID part!", "Fail to create UMID!"}},
        {"count rate 5", 13, 5, false, 1709214310, {"Invalid argument(uiCountRate)!", "Fail to create UMID!"}},
        {"clock fails", 13, 6, true, 1709214310, {"Fail to set current time!", "Fail to create UMID!"}},
        {"year 4700", 13, 6, false, 86166000000LL, {"Invalid timer!", "Fail to create UMID!"}},
    };
    // The epoch 86166000000 falls on MJD 1037878, above the 999999 that fits the date field, so
    // the last case fails on the date and not on the clock.
    for (const Case& c : cases) {
        CDateTime::OverrideClock(c.epoch, 0);
        CDateTime::OverrideClockFailure(c.clockFails);
        // Built before Create and anew for each case, since all the cases expect the same final
        // "Fail to create UMID!" record.
        LogCapture log;
        EXPECT_EQ(Create(c.type, c.rate), nullptr) << c.what;
        for (const char* message : c.messages) EXPECT_TRUE(log.HasMessage(message)) << c.what << ": " << message;
        CDateTime::OverrideClockFailure(false);
    }

    LogCapture log;
    CUmid noFlag(13, 6, UMID_LR_NONE, nullptr);
    EXPECT_TRUE(log.HasMessage("Argument is NULL pointer!"));
    // Starts as true, so the check below proves that the constructor itself wrote the failure.
    bool ok = true;
    CUmid failed(13, 3, UMID_LR_NONE, &ok);
    EXPECT_FALSE(ok);

    // A failed CreateBasicUmid keeps the UMID that was there.
    CDateTime::OverrideClock(1709214310, 0);
    // The clock is set again just before this because the loop leaves it in year 4700, where
    // creation fails.
    auto umid = Create(13, 6);
    ASSERT_TRUE(umid);
    unsigned char before[64], after[64];
    umid->GetExtendedUmid(before);
    CDateTime::OverrideClockFailure(true);
    EXPECT_FALSE(umid->CreateBasicUmid(13, UMID_LR_NONE));
    umid->GetExtendedUmid(after);
    // Compares all 64 bytes, so the extended half must be unchanged as well.
    EXPECT_EQ(Hex(before, 64), Hex(after, 64));
}

}  // namespace
