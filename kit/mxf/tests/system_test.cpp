// Time stamps from the kit's clock, UUIDs and file truncation.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

#include "mostel/datetime.h"
#include "mxf_test_util.h"
#include "vardo/mxf_utility.h"
#include "vesk_test/support.h"

using namespace mxf_test;

namespace {

// Checks the kit's time stamps, UUID creation and file truncation against fixed expectations.
// Clock and time zone are process-wide overrides, so this guard sets both on construction and
// clears them on destruction, keeping one block's time out of the next. The UUID test swaps its
// source by scope in the same way, while the truncation test works on a real file in a scratch
// folder.
struct ClockOverride {
    ClockOverride(long long seconds, long zoneMinutes) {
        CDateTime::OverrideClock(seconds, 250000);
        CDateTime::OverrideTimezone(zoneMinutes);
    }
    ~ClockOverride() { CDateTime::ResetOverrides(); }
};

TEST(SystemValues, CurrentTimeIsLocalTimeWithoutFraction) {
    {
        ClockOverride clock(1700000000, 540);  // 2023-11-14 22:13:20 UTC, shown at UTC+09:00
        const MXFTIMESTAMPTag t = GetCurrentTimeMXF();
        EXPECT_EQ(t.year, 2023);
        EXPECT_EQ(t.month, 11);
        EXPECT_EQ(t.day, 15);
        EXPECT_EQ(t.hour, 7);
        EXPECT_EQ(t.minute, 13);
        EXPECT_EQ(t.second, 20);
        // The clock was also given 250000 beside the seconds, yet the stamp must carry no
        // fraction.
        EXPECT_EQ(t.quarterMilliSecond, 0);
    }
    {
        ClockOverride clock(951782400, -300);  // 2000-02-29 00:00:00 UTC at UTC-05:00
        const MXFTIMESTAMPTag t = GetCurrentTimeMXF();
        EXPECT_EQ(t.year, 2000);
        EXPECT_EQ(t.month, 2);
        EXPECT_EQ(t.day, 28);
        EXPECT_EQ(t.hour, 19);
    }
    // No guard covers this override, so it is reset before the checks run.
    CDateTime::OverrideClockFailure(true);
    const MXFTIMESTAMPTag failed = GetCurrentTimeMXF();
    CDateTime::ResetOverrides();
    EXPECT_EQ(failed.year, 0);
    EXPECT_EQ(failed.month, 0);
}

TEST(SystemValues, UUIDsAreRandomVersion4AndInjectable) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        MXFKEYTag id{};
        ASSERT_TRUE(CreateUUID(id));
        // The high four bits of byte 6 hold the version, and the top two bits of byte 8 hold the
        // variant, binary 10.
        EXPECT_EQ(id.data[6] >> 4, 4);
        EXPECT_EQ(id.data[8] >> 6, 2);
        seen.insert(ToHex(id));
    }
    EXPECT_EQ(seen.size(), 64u);
    {
        CountingUUIDs counting;
        MXFKEYTag id{};
        CreateUUID(id);
        EXPECT_EQ(id, Uid(1));
        CreateUUID(id);
        EXPECT_EQ(id, Uid(2));
    }
    MXFKEYTag id{};
    CreateUUID(id);
    EXPECT_EQ(id.data[6] >> 4, 4);  // the system source is back
}

TEST(SystemValues, TruncateFile) {
    const std::string path = vesk_test::ScratchDir() + "/clip.mxf";
    vesk_test::WriteFileBytes(path, Bytes(5000, 0x11));
    ASSERT_TRUE(TruncateMXFFile(path.c_str(), 1234));
    EXPECT_EQ(vesk_test::ReadFileBytes(path), Bytes(1234, 0x11));
    // A null path, a negative size and a file that does not exist must each report false.
    EXPECT_FALSE(TruncateMXFFile(nullptr, 10));
    EXPECT_FALSE(TruncateMXFFile(path.c_str(), -1));
    EXPECT_FALSE(TruncateMXFFile((path + ".missing").c_str(), 0));
}

}  // namespace
