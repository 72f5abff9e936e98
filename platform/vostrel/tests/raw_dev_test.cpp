// The developer stand-in: its answer to a GPU request on the CPU device, its refusals, and the
// planes it develops at each resolution code.
#include <gtest/gtest.h>

#include <vector>

#include "vostrel/raw_dev.h"

namespace {

using namespace orvane_raw_dev;

const float kCurve[1] = {0.f};

// The first CPU device of any platform, or null.
cl_device_id FirstCpu() {
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) return nullptr;
    std::vector<cl_platform_id> platforms(count);
    clGetPlatformIDs(count, platforms.data(), nullptr);
    for (cl_platform_id platform : platforms) {
        cl_device_id device = nullptr;
        if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_CPU, 1, &device, nullptr) == CL_SUCCESS) return device;
    }
    return nullptr;
}

struct Records {
    RawDevControl3 control{};
    RawDevControlColorConv colour{};
    Records(uint32_t code, cl_device_id device, uint8_t gpu) {
        control.ResolutionCode = code;
        control.Device = device;
        control.UseGPU = gpu;
        colour.ToneCurve = kCurve;
    }
};

TEST(VostrelStandIn, AGpuRequestOnTheCpuDeviceFailsWithMinusOneAndTheRetryWithoutSucceeds) {
    const cl_device_id cpu = FirstCpu();
    ASSERT_NE(cpu, nullptr) << "no OpenCL CPU device (pocl)";
    OrvaneRawDevInternal dev;
    Records records(0x7100, cpu, 1);
    EXPECT_EQ(dev.initialize(&records.control, &records.colour), kNoGPU);
    EXPECT_FALSE(dev.isInitialized());
    records.control.UseGPU = 0;
    EXPECT_EQ(dev.initialize(&records.control, &records.colour), 0);
    EXPECT_TRUE(dev.isInitialized());
    EXPECT_EQ(dev.DeviceType() & CL_DEVICE_TYPE_CPU, CL_DEVICE_TYPE_CPU);
    EXPECT_EQ(dev.Attempts(), (std::vector<uint8_t>{1, 0}));
    dev.deinitialize();
    EXPECT_FALSE(dev.isInitialized());

    Records noDevice(0x7100, nullptr, 1);
    EXPECT_EQ(dev.initialize(&noDevice.control, &noDevice.colour), kNoGPU);
    Records badCode(0x6100, nullptr, 0);
    EXPECT_EQ(dev.initialize(&badCode.control, &badCode.colour), kBadRecord);
    badCode.control.ResolutionCode = 0x7100;
    badCode.colour.ToneCurve = nullptr;
    EXPECT_EQ(dev.initialize(&badCode.control, &badCode.colour), kBadRecord);
}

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
        for (int p = 0; p < 3; ++p) {
            const uint8_t* last = planes.data() + size_t(p) * plane + plane - 2;
            EXPECT_EQ(last[0] | last[1] << 8, PlaneSample(7, p, c.columns - 1, c.rows - 1));
        }
        out.Size[2] -= 2;
        EXPECT_EQ(dev.process(&in, &out), kBadOutput);
    }
}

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
    in.Size[0] = 15;
    EXPECT_EQ(dev.process(&in, &out), kBadFrame);
    frame[0] = 'X';
    in.Size[0] = uint32_t(frame.size());
    EXPECT_EQ(dev.process(&in, &out), kBadFrame);
}

}  // namespace
