// The raw engine on a machine without OpenCL devices: the loader finds no platform, so the engine
// asks the developer for a GPU without a device, gets -1, and develops on the retry without one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "raw_clip_fixture.h"

namespace {

// Before anything asks the OpenCL loader: it reads its vendor folder once.
const bool kNoVendors = setenv("OCL_ICD_VENDORS", "/nonexistent-vendors", 1) == 0;

TEST(VantorNoDevice, TheGpuRequestFailsOnceAndTheRetryDevelops) {
    ASSERT_TRUE(kNoVendors);
    vantor_test::Engine engine(vantor_test::ClipPath("saltor_lite_2k", {}));
    EXPECT_TRUE(engine->m_devices_gpu.empty());
    EXPECT_TRUE(engine->m_devices_cpu.empty());
    EXPECT_EQ(engine->m_Device, nullptr);
    EXPECT_EQ(engine->Settings().Control.UseGPU, 1);
    ASSERT_EQ(engine->Parse(), 0);
    for (uint64_t f : {0, 1, 2}) engine->Request_Push_Back(0, f, 1, false);
    for (uint64_t f : {0, 1, 2}) {
        uint8_t* planes;
        uint64_t size;
        ASSERT_EQ(vantor_test::WaitFor(engine.engine.get(), f, &planes, &size), 0);
        EXPECT_EQ(vantor_test::SampleAt(planes, size, 2, 2048, 2047, 1079),
                  orvane_raw_dev::PlaneSample(vantor_test::FrameSeed({}, uint32_t(f), engine->Settings()), 2, 2047,
                                              1079));
        engine->ReleaseDecodeBuffer(0, f);
    }
    // A thread asked with the GPU and then without; later initialisations go without.
    const std::vector<uint8_t> retried = {1, 0}, direct = {0};
    int retries = 0;
    for (int thread : {0, 1}) {
        const std::vector<uint8_t>& attempts = engine->Developer(thread)->Attempts();
        EXPECT_TRUE(attempts == retried || attempts == direct) << thread;
        retries += attempts == retried;
    }
    EXPECT_GE(retries, 1);
    EXPECT_EQ(engine->Settings().Control.UseGPU, 0);
    EXPECT_EQ(engine->Developer(1)->DeviceType(), 0u);
}

}  // namespace
