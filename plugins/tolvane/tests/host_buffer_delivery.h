// Samples delivered by a sample provider into a host buffer of the stand-in host, as the host asks
// for them: shared by the Tolvane and the raw reading tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"

namespace tolvane_test {

// Delivers samples [first, first + count) of `track` into a new host buffer, asking again while
// the provider answers that the frame is not decoded yet; the result, with the bytes recorded in it.
inline int32_t DeliverSamples(lorn::Host& host, Vesk::ISampleProvider* provider, uint32_t track, uint64_t first,
                              uint64_t count, std::vector<uint8_t>* out) {
    constexpr int32_t kNotDecodedYet = 0x0AEA0065;
    LornPtr<Vesk::IAVBuffer> buffer;
    EXPECT_EQ(host.Factory()->CreateInstance(lorn::id::CompID_AVBuffer, nullptr, lorn::id::IID_IAVBuffer,
                                             buffer.OutArg()), 0);
    buffer->SetSampleRange(track, first, count);
    int32_t result;
    while ((result = provider->ProvideSampleRange(buffer.get(), track)) == kNotDecodedYet) {
        std::this_thread::yield();
    }
    if (result != 0) return result;
    LornPtr<ILornBuffer> memory;
    void* data = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(buffer->GetMemory(&memory), 0);
    memory->GetData(&data);
    memory->GetState(nullptr, nullptr, &size, nullptr);
    out->assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    return 0;
}

}  // namespace tolvane_test
