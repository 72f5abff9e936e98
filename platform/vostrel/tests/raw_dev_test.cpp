// The developer stand-in: its answer to a GPU request on the CPU device, its refusals, the planes
// it develops at each resolution code, and pictures that change with every byte of the frame and
// with every setting that shapes them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vostrel/raw_dev.h"

namespace {

using namespace orvane_raw_dev;

// Static because the records keep a bare pointer to the values, which must stay valid for as long
// as a test uses them.
const std::vector<float>& Curve() {
    static const std::vector<float> curve(kToneCurveEntries, 0.5f);
    return curve;
}

// The first CPU device of any platform, or null.
cl_device_id FirstCpu() {
    // The first call only asks for the number of platforms; an error and a count of zero both mean
    // there is nothing to search.
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) return nullptr;
    std::vector<cl_platform_id> platforms(count);
    clGetPlatformIDs(count, platforms.data(), nullptr);
    for (cl_platform_id platform : platforms) {
        cl_device_id device = nullptr;
        // A platform without a CPU device answers with an error, and the search moves on to the
        // next one.
        if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_CPU, 1, &device, nullptr) == CL_SUCCESS) return device;
    }
    return nullptr;
}

// The smallest pair of records initialize accepts with a served code: every field not set here is
// zero. Copies share the same curve.
struct Records {
    RawDevControl3 control{};
    RawDevControlColorConv colour{};
    Records(uint32_t code, cl_device_id device, uint8_t gpu) {
        control.ResolutionCode = code;
        control.Device = device;
        control.UseGPU = gpu;
        colour.ToneCurve = Curve().data();
    }
};

TEST(VostrelStandIn, AGpuRequestOnTheCpuDeviceFailsWithMinusOneAndTheRetryWithoutSucceeds) {
    const cl_device_id cpu = FirstCpu();
    // A machine without a CPU device fails the test here instead of skipping it.
    ASSERT_NE(cpu, nullptr) << "no OpenCL CPU device (pocl)";
    OrvaneRawDevInternal dev;
    Records records(0x7100, cpu, 1);
    EXPECT_EQ(dev.initialize(&records.control, &records.colour), kNoGPU);
    EXPECT_FALSE(dev.isInitialized());
    // The same object is used again, which shows that a refusal leaves it fit for a retry.
    records.control.UseGPU = 0;
    EXPECT_EQ(dev.initialize(&records.control, &records.colour), 0);
    EXPECT_TRUE(dev.isInitialized());
    EXPECT_EQ(dev.DeviceType() & CL_DEVICE_TYPE_CPU, CL_DEVICE_TYPE_CPU);
    // Both calls are listed in order, the refused one included.
    EXPECT_EQ(dev.Attempts(), (std::vector<uint8_t>{1, 0}));
    dev.deinitialize();
    EXPECT_FALSE(dev.isInitialized());

    // With a null device the type stays 0, so the GPU request is refused before the code or the
    // curve is looked at.
    Records noDevice(0x7100, nullptr, 1);
    EXPECT_EQ(dev.initialize(&noDevice.control, &noDevice.colour), kNoGPU);
    // 0x6100 lies between two served codes, so this also shows that codes are matched singly and
    // not as a range. The code is then mended and the curve removed, so each refusal has one
    // cause.
    Records badCode(0x6100, nullptr, 0);
    EXPECT_EQ(dev.initialize(&badCode.control, &badCode.colour), kBadRecord);
    badCode.control.ResolutionCode = 0x7100;
    badCode.colour.ToneCurve = nullptr;
    EXPECT_EQ(dev.initialize(&badCode.control, &badCode.colour), kBadRecord);
}

// The widths lie on both sides of 4096, and the odd sizes show the rounding up: 4097 x 3 over 2 is
// 2049 x 2, and 2047 x 1081 over 4 is 512 x 271.
TEST(VostrelStandIn, DevelopsCeilOfTheSizeOverTheCodesDivisor) {
    const struct {
        uint32_t code, width, height, columns, rows;
    } kCases[] = {
        {0x5100, 4096, 2160, 4096, 2160}, {0x7100, 4097, 3, 2049, 2}, {0x8100, 2048, 1080, 1024, 540},
        {0x9100, 2047, 1081, 512, 271},   {0xA100, 2048, 1080, 256, 135},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        OrvaneRawDevInternal dev;
        Records records(c.code, nullptr, 0);
        ASSERT_EQ(dev.initialize(&records.control, &records.colour), 0);
        std::vector<uint8_t> frame = MakeFrame(7, c.width, c.height, 5);
        RawDevBuffer in{{frame.data(), nullptr, nullptr}, {uint32_t(frame.size()), 0, 0}};
        const uint32_t plane = c.columns * c.rows * 2;
        std::vector<uint8_t> planes(size_t(plane) * 3);
        RawDevBuffer out{{planes.data(), planes.data() + plane, planes.data() + 2 * plane}, {plane, plane, plane}};
        ASSERT_EQ(dev.process(&in, &out), 0);
        const uint32_t seed =
            FrameSeed(frame.data(), frame.size(), SettingsChecksum(records.control, records.colour));
        for (int p = 0; p < 3; ++p) {
            // The last sample depends on both the column and the row count, so a wrong divisor or
            // row length shows here. Its two bytes are put together low byte first, as process
            // writes them.
            const uint8_t* last = planes.data() + size_t(p) * plane + plane - 2;
            EXPECT_EQ(last[0] | last[1] << 8, PlaneSample(seed, p, c.columns - 1, c.rows - 1));
        }
        // One sample short in the last plane alone is enough for a refusal, so every plane's size
        // is checked.
        out.Size[2] -= 2;
        EXPECT_EQ(dev.process(&in, &out), kBadOutput);
    }
}

// Develops `frame` with `records` at 2048 x 1080 (code 0x8100: 1024 x 540 samples a plane).
std::vector<uint8_t> Developed(const Records& records, std::vector<uint8_t> frame) {
    // The frame is taken by value because RawDevBuffer needs a non-const pointer. EXPECT is used
    // since ASSERT cannot return from a function with a result; if a call is refused, the planes
    // come back all zero.
    OrvaneRawDevInternal dev;
    EXPECT_EQ(dev.initialize(&records.control, &records.colour), 0);
    // The divisor of 0x8100 at this width is 2, which gives 1,105,920 bytes a plane.
    const uint32_t plane = 1024 * 540 * 2;
    std::vector<uint8_t> planes(size_t(plane) * 3);
    RawDevBuffer in{{frame.data(), nullptr, nullptr}, {uint32_t(frame.size()), 0, 0}};
    RawDevBuffer out{{planes.data(), planes.data() + plane, planes.data() + 2 * plane}, {plane, plane, plane}};
    EXPECT_EQ(dev.process(&in, &out), 0);
    return planes;
}

// The seed of a known frame and records, from a checksum written out by hand (FNV-1a over the
// fields in order, the frame's bytes after them, then the final mix), so the stand-in's sums are
// pinned from outside its code.
TEST(VostrelStandIn, TheSeedOfAKnownFrameAndRecords) {
    constexpr uint32_t kKnownSettings = 0x203FECA9u, kKnownSeed = 0x46238CAAu;
    Records records(0x8100, nullptr, 0);
    records.control.WhiteBalanceSetting = 5500;
    // Every entry differs from its neighbours, so the pinned checksum also fixes the order in
    // which the curve is read, which a flat curve would not.
    static const std::vector<float> ramp = [] {
        std::vector<float> curve(kToneCurveEntries);
        for (size_t i = 0; i < curve.size(); ++i) curve[i] = float(i) / 65535.0f;
        return curve;
    }();
    records.colour.ToneCurve = ramp.data();
    records.colour.Cdl[0] = 1.25f;
    const std::vector<uint8_t> frame = MakeFrame(3, 2048, 1080, 100);
    EXPECT_EQ(SettingsChecksum(records.control, records.colour), kKnownSettings);
    // Starts from the pinned settings value, not the computed one, so an error in SettingsChecksum
    // does not also fail this line.
    EXPECT_EQ(FrameSeed(frame.data(), frame.size(), kKnownSettings), kKnownSeed);
    const std::vector<uint8_t> planes = Developed(records, frame);
    // Ties process to the pinned seed. At plane 0, (0, 0), the sample is the sum of the seed's
    // halves: 0x8CAA + 0x4623 = 0xD2CD.
    EXPECT_EQ(planes[0] | planes[1] << 8, PlaneSample(kKnownSeed, 0, 0, 0));
}

// One byte of the payload, the frame's number, or any setting that shapes the picture changes
// every plane; where it is developed does not.
TEST(VostrelStandIn, EveryFrameByteAndSettingShowsInThePicture) {
    const Records base(0x8100, nullptr, 0);
    const std::vector<uint8_t> frame = MakeFrame(5, 2048, 1080, 4096);
    const std::vector<uint8_t> reference = Developed(base, frame);
    // True only if all nine samples differ. Position is simply added to a value made from seed and
    // plane, so two pictures of one size either agree over a whole plane or differ at each of its
    // samples.
    const auto differs = [&](const std::vector<uint8_t>& planes) {
        const size_t plane = planes.size() / 3;
        for (size_t p = 0; p < 3; ++p) {
            // Whole planes differ, not a corner: a sample at the start, the middle and the end.
            for (size_t at : {size_t(0), plane / 2, plane - 2}) {
                if (std::memcmp(&planes[p * plane + at], &reference[p * plane + at], 2) == 0) return false;
            }
        }
        return true;
    };
    // The first, a middle and the last payload byte: a checksum that stopped early would miss the
    // later ones.
    for (size_t at : {size_t(kFrameHeaderSize), size_t(kFrameHeaderSize + 2000), frame.size() - 1}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> altered = frame;
        altered[at] ^= 0x01;
        EXPECT_TRUE(differs(Developed(base, altered)));
    }
    EXPECT_TRUE(differs(Developed(base, MakeFrame(6, 2048, 1080, 4096))));

    // Changes a copy, since Curve() is shared by the other tests. Entry 40000 lies deep in the
    // table, so hashing only its start would not pass. The copy must outlive the table below,
    // whose lambda points into it.
    std::vector<float> curve = Curve();
    curve[40000] = 0.25f;
    const struct {
        const char* name;
        std::function<void(Records&)> change;
        bool shows;
    } kSettings[] = {
        {"white balance", [](Records& r) { r.control.WhiteBalanceSetting = 3200; }, true},
        {"auto white balance", [](Records& r) { r.control.AutoWhiteBalanceSetting = 1; }, true},
        {"camera model", [](Records& r) { r.control.CameraModelCode = 0x21; }, true},
        {"resolution sub-code", [](Records& r) { r.control.ResolutionSubCode = 1; }, true},
        {"exposure ratio", [](Records& r) { r.colour.ExposureRatio[2] = 2.0f; }, true},
        {"CDL saturation", [](Records& r) { r.colour.Cdl[9] = 0.8f; }, true},
        {"range", [](Records& r) { r.colour.RangeUpper = 13.0f; }, true},
        {"linear one code", [](Records& r) { r.colour.LinearOneCode = 5472; }, true},
        {"tone curve value", [&](Records& r) { r.colour.ToneCurve = curve.data(); }, true},
        {"device", [](Records& r) { r.control.Device = FirstCpu(); }, false},
        {"padding", [](Records& r) { r.control.Padding25[1] = 9; }, false},
    };
    // Each case starts from a fresh copy of the base records, so changes do not add up.
    for (const auto& s : kSettings) {
        SCOPED_TRACE(s.name);
        Records changed = base;
        s.change(changed);
        const std::vector<uint8_t> planes = Developed(changed, frame);
        if (s.shows) {
            EXPECT_TRUE(differs(planes));
        } else {
            // A setting that must not show has to give the same picture byte for byte.
            EXPECT_EQ(planes, reference);
        }
    }
}

// The two-byte planes are far too small for any picture here, yet no call reports kBadOutput,
// because the state, the frame and the divisor are checked first.
TEST(VostrelStandIn, RefusesFramesItCannotDevelop) {
    OrvaneRawDevInternal dev;
    std::vector<uint8_t> frame = MakeFrame(1, 4096, 2160, 0);
    std::vector<uint8_t> planes(6);
    RawDevBuffer in{{frame.data(), nullptr, nullptr}, {uint32_t(frame.size()), 0, 0}};
    RawDevBuffer out{{planes.data(), planes.data() + 2, planes.data() + 4}, {2, 2, 2}};
    EXPECT_EQ(dev.process(&in, &out), kNotReady);
    Records records(0xA100, nullptr, 0);
    ASSERT_EQ(dev.initialize(&records.control, &records.colour), 0);
    EXPECT_EQ(dev.process(&in, &out), kBadSize);  // 0xA100 does not serve a 4K picture
    // One byte less than a header, with the magic still whole, so the size alone causes the
    // refusal.
    in.Size[0] = 15;
    EXPECT_EQ(dev.process(&in, &out), kBadFrame);
    // The size is restored below, leaving the broken magic as the only cause.
    frame[0] = 'X';
    in.Size[0] = uint32_t(frame.size());
    EXPECT_EQ(dev.process(&in, &out), kBadFrame);
}

}  // namespace
