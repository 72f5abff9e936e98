// Host information: processor counts through sysctl, the project's video format and edit rate
// through the host's settings, and edit-rate texts.
#include <gtest/gtest.h>

#include "frame/lornids.h"
#include "host_information.h"
#include "kivo_test_host.h"
#include "macos/sysctl.h"
#include "vesk_test/support.h"

namespace {

using Vesk::Impl::ConvertEditRate;
using Vesk::Impl::HostInformation;

LornPtr<ILornComponentFactory> FactoryOf(kivo_test::KivoTestHost& host) {
    LornPtr<ILornComponentFactory> factory;
    factory = host.Factory();
    return factory;
}

TEST(HostInformation, CoresAreTheProcessorCountWithFallbacks) {
    // Two shell counts serve as the independent reference: `nproc` gives the processors this
    // process may use, `nproc --all` the installed ones. GetNumberOfCores is held to the first.
    const vesk_test::CommandResult nproc = vesk_test::Run("nproc --all");
    ASSERT_EQ(nproc.exitCode, 0);
    const vesk_test::CommandResult available = vesk_test::Run("nproc");
    ASSERT_EQ(available.exitCode, 0);

    // 99 is a filler that differs from the 0 expected in `third`, so a call that left an output
    // unwritten would show.
    uint32_t first = 99;
    uint32_t second = 99;
    uint32_t third = 99;
    EXPECT_EQ(HostInformation::GetNumberOfCores(first, second, third), 1u);
    EXPECT_EQ(first, static_cast<uint32_t>(std::stoul(available.output)));
    EXPECT_EQ(second, first);
    EXPECT_EQ(third, 0u);

    struct Case {
        int available;
        int configured;
        uint32_t expected;
    };
    // The available count wins when it is not zero (3, 0 gives 3); at zero the configured count
    // takes over (0, 6 gives 6), and with both at zero the answer is still 1, so callers never see
    // zero cores here.
    for (const Case& c : {Case{0, 6, 6}, Case{0, 0, 1}, Case{3, 0, 3}}) {
        macos::SetProcessorCountsForTesting(c.available, c.configured);
        EXPECT_EQ(HostInformation::GetNumberOfCores(first, second, third), 1u);
        EXPECT_EQ(first, c.expected) << c.available << " " << c.configured;
        EXPECT_EQ(second, c.expected);
        EXPECT_EQ(third, 0u);
    }
    macos::SetProcessorCountsForTesting(-1, -1);
    // This compares just the two shell outputs with each other, not a result of GetNumberOfCores.
    EXPECT_LE(std::stoul(available.output), std::stoul(nproc.output));
}

TEST(HostInformation, VideoFormatFromTheProjectSettings) {
    kivo_test::KivoTestHost host;
    HostInformation info(FactoryOf(host));
    int32_t code = -7;
    // Untouched settings: 1080 progressive.
    ASSERT_EQ(info.GetSupportedVideoFormat(&code), LORN_OK);
    EXPECT_EQ(code, 1);

    struct Case {
        int32_t height;
        bool progressive;
        int32_t result;
        int32_t code;
    };
    const int32_t kFailed = static_cast<int32_t>(0x8000FFFFu);
    // Height and scan choose the code together. 720 interlaced and height 480 have none: the call
    // fails and the -7 put in beforehand must survive, so a failure leaves the caller's variable
    // untouched.
    const Case cases[] = {{1080, true, 0, 1}, {1080, false, 0, 2}, {720, true, 0, 3}, {720, false, kFailed, -7},
                          {576, true, 0, 4},  {576, false, 0, 5},  {486, true, 0, 6}, {486, false, 0, 7},
                          {480, true, kFailed, -7}};
    for (const Case& c : cases) {
        host.Host().SetUInt32Setting(VeskHostSetting_VideoImageHeight, c.height);
        host.Host().SetBooleanSetting(VeskHostSetting_VideoIsProgressive, c.progressive);
        // Reset for each row; otherwise 720 interlaced would find the 3 left by 720 progressive
        // and its untouched-output check would fail.
        code = -7;
        EXPECT_EQ(info.GetSupportedVideoFormat(&code), c.result) << c.height << c.progressive;
        EXPECT_EQ(code, c.code) << c.height << c.progressive;
    }

    host.Host().SetRationalSetting(VeskHostSetting_VideoEditRate, {30000, 1001});
    lornRational32 rate{0, 0};
    ASSERT_EQ(info.GetSupportedVideoEditRate(&rate), LORN_OK);
    EXPECT_EQ(rate, (lornRational32{30000, 1001}));

    // A setting held with another type is the host's failure, passed on.
    host.Host().ClearSettings();
    host.Host().SetBooleanSetting(VeskHostSetting_VideoImageHeight, true);
    EXPECT_EQ(info.GetSupportedVideoFormat(&code), LORN_E_INVALIDARG);

    // Construction with a null factory is accepted; the error comes back from each later query
    // instead.
    HostInformation orphan{LornPtr<ILornComponentFactory>()};
    EXPECT_EQ(orphan.GetSupportedVideoFormat(&code), LORN_E_POINTER);
    EXPECT_EQ(orphan.GetSupportedVideoEditRate(&rate), LORN_E_POINTER);
    EXPECT_STREQ(HostInformation::GetLibraryPath(), "@rpath/");
}

TEST(HostInformation, EditRateTexts) {
    struct Case {
        const char* text;
        int32_t numerator;
        int32_t denominator;
    };
    // The text is a duration, so its parts swap: "1001/30000" becomes 30000 over 1001. Without a
    // slash the number is the rate over 1, and an empty text gives 0 over 1. A second slash is
    // skipped and its digits run on, so "1/2/3" yields 23. Parts without digits count as 0.
    const Case cases[] = {{"1001/30000", 30000, 1001}, {"1/25", 25, 1}, {"25", 25, 1},
                          {"48000", 48000, 1},         {"1/2/3", 23, 1}, {"", 0, 1},
                          {"x/y", 0, 0},               {"1001/", 0, 1001}};
    for (const Case& c : cases) {
        // Starting from -1 proves that the zeros expected for malformed texts were really written.
        aafRational_t rate{-1, -1};
        ConvertEditRate(c.text, rate);
        EXPECT_EQ(rate.numerator, c.numerator) << c.text;
        EXPECT_EQ(rate.denominator, c.denominator) << c.text;
    }
}

}  // namespace
