// The host's sample buffers, project settings and lock objects.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "lorn/host.h"
#include "lorn/lorn_buffer.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_lock.h"
#include "lorn/lorn_settings.h"

namespace {

using namespace lorn::id;

// The caller owns the reference it gets back and must Release it. T has to be the interface that
// iid names, since the cast from void* checks nothing. A failed creation is only recorded by
// EXPECT_EQ, so the pointer is still returned to the caller.
template <class T>
T* Create(lorn::Host& host, const lornUID& component, const lornUID& iid) {
    void* out = nullptr;
    EXPECT_EQ(host.Factory()->CreateInstance(component, nullptr, iid, &out), LORN_OK);
    return static_cast<T*>(out);
}

TEST(AVBuffer, MemoryHonoursTheAlignmentAndRecordsItsState) {
    lorn::Host host;
    Vesk::IAVBuffer* buffer = Create<Vesk::IAVBuffer>(host, CompID_AVBuffer, IID_IAVBuffer);
    ASSERT_EQ(buffer->SetSampleRange(1, 120, 2), LORN_OK);
    uint32_t track = 0;
    uint64_t first = 0;
    uint64_t count = 0;
    ASSERT_EQ(buffer->GetSampleRange(&track, &first, &count), LORN_OK);
    EXPECT_EQ(track, 1u);
    EXPECT_EQ(first, 120u);
    EXPECT_EQ(count, 2u);

    ILornBuffer* memory = nullptr;
    ASSERT_EQ(buffer->GetMemory(&memory), LORN_OK);
    // 99 is a placeholder, so reading kLornBufferEmpty shows that GetState wrote the value.
    // GetState also accepts null for the outputs a caller does not want.
    uint32_t state = 99;
    ASSERT_EQ(memory->GetState(&state, nullptr, nullptr, nullptr), LORN_OK);
    EXPECT_EQ(state, kLornBufferEmpty);
    // A non-null start value makes the later null check prove that GetData cleared the pointer for
    // a buffer with no memory.
    void* data = reinterpret_cast<void*>(1);
    ASSERT_EQ(memory->GetData(&data), LORN_OK);
    EXPECT_EQ(data, nullptr);

    // Each pass calls Allocate again without a Free, so a new allocation must replace the old one
    // even when the alignment grows.
    for (uint32_t alignment : {1u, 16u, 512u, 4096u}) {
        // The size is 4147203 bytes, an odd number, so it is no multiple of 16, 512 or 4096. A
        // capacity rounded up to the alignment would therefore fail the comparison below.
        const uint64_t size = 1920 * 1080 * 2 + 3;
        ASSERT_EQ(memory->Allocate(size, alignment), LORN_OK) << alignment;
        ASSERT_EQ(memory->GetData(&data), LORN_OK);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % alignment, 0u) << alignment;
        std::memset(data, 0xA5, size);  // the whole size is usable
        uint64_t capacity = 0;
        memory->GetCapacity(&capacity);
        EXPECT_EQ(capacity, size);
    }
    // An alignment must be a power of two, which 3 and 0 are not. The third call has a valid
    // alignment but asks for 2^40 bytes, and that is refused as a bad argument too.
    EXPECT_EQ(memory->Allocate(64, 3), LORN_E_INVALIDARG);
    EXPECT_EQ(memory->Allocate(64, 0), LORN_E_INVALIDARG);
    EXPECT_EQ(memory->Allocate(uint64_t(1) << 40, 16), LORN_E_INVALIDARG);

    ASSERT_EQ(memory->Allocate(4096, 512), LORN_OK);
    // The data size may not exceed the capacity: with 4096 bytes allocated, 4097 is refused and
    // 4000 is accepted.
    EXPECT_EQ(memory->SetState(kLornBufferFilled, 4097, 0), LORN_E_INVALIDARG);
    ASSERT_EQ(memory->SetState(kLornBufferFilled, 4000, 0), LORN_OK);
    uint64_t capacity = 0;
    uint64_t dataSize = 0;
    // Starting at -1 shows that the 0 read back is the error value stored by SetState.
    int32_t error = -1;
    ASSERT_EQ(memory->GetState(&state, &capacity, &dataSize, &error), LORN_OK);
    EXPECT_EQ(state, kLornBufferFilled);
    EXPECT_EQ(capacity, 4096u);
    EXPECT_EQ(dataSize, 4000u);
    EXPECT_EQ(error, 0);

    // The memory object belongs to its buffer: the same one each time.
    ILornBuffer* again = nullptr;
    ASSERT_EQ(buffer->GetMemory(&again), LORN_OK);
    EXPECT_EQ(again, memory);
    // GetMemory hands out a reference on each call, so this second pointer needs its own Release
    // although it is the same object.
    again->Release();

    ASSERT_EQ(memory->Free(), LORN_OK);
    memory->GetState(&state, nullptr, nullptr, nullptr);
    EXPECT_EQ(state, kLornBufferEmpty);
    // Once the memory is freed, the filled state is refused even for a data size of 0.
    EXPECT_EQ(memory->SetState(kLornBufferFilled, 0, 0), LORN_E_INVALIDARG);
    memory->Release();
    buffer->Release();
}

TEST(HostSettings, AnswerWhatTheHostSetAndLeaveTheRestAlone) {
    lorn::Host host;
    Vesk::IHostSettings* settings = Create<Vesk::IHostSettings>(host, CompID_HostSettings, IID_IHostSettings);
    // These start values act as the caller's defaults. Asking for a setting the host has not set
    // still returns LORN_OK and leaves the variable as it was, so the return code does not tell a
    // set value from an unset one.
    int32_t height = 1080;
    int32_t progressive = 1;
    lornRational32 rate{7, 7};
    ASSERT_EQ(settings->GetUInt32Setting(VeskHostSetting_VideoImageHeight, 16, &height), LORN_OK);
    ASSERT_EQ(settings->GetBooleanSetting(VeskHostSetting_VideoIsProgressive, 16, &progressive), LORN_OK);
    ASSERT_EQ(settings->GetRationalSetting(VeskHostSetting_VideoEditRate, 16, &rate), LORN_OK);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(progressive, 1);
    EXPECT_EQ(rate, (lornRational32{7, 7}));

    // The settings object was created before these calls, yet the reads below see the new values.
    // It must therefore look them up in the host and not keep a copy from its creation.
    host.SetUInt32Setting(VeskHostSetting_VideoImageHeight, 720);
    host.SetBooleanSetting(VeskHostSetting_VideoIsProgressive, false);
    host.SetRationalSetting(VeskHostSetting_VideoEditRate, {60000, 1001});
    ASSERT_EQ(settings->GetUInt32Setting(VeskHostSetting_VideoImageHeight, 16, &height), LORN_OK);
    ASSERT_EQ(settings->GetBooleanSetting(VeskHostSetting_VideoIsProgressive, 16, &progressive), LORN_OK);
    ASSERT_EQ(settings->GetRationalSetting(VeskHostSetting_VideoEditRate, 16, &rate), LORN_OK);
    EXPECT_EQ(height, 720);
    EXPECT_EQ(progressive, 0);
    EXPECT_EQ(rate, (lornRational32{60000, 1001}));

    EXPECT_EQ(settings->GetUInt32Setting(VeskHostSetting_VideoImageHeight, 4, &height), LORN_E_INVALIDARG);
    // The height was set as a 32-bit integer, so asking for it as a rational is an error, unlike
    // asking for a setting that has no value.
    EXPECT_EQ(settings->GetRationalSetting(VeskHostSetting_VideoImageHeight, 16, &rate), LORN_E_INVALIDARG);
    EXPECT_EQ(settings->GetBooleanSetting(VeskHostSetting_VideoIsProgressive, 16, nullptr), LORN_E_POINTER);
    // A value written through the interface replaces the 720 set through the host, so both routes
    // reach the same setting.
    ASSERT_EQ(settings->SetUInt32Setting(VeskHostSetting_VideoImageHeight, 16, 576), LORN_OK);
    ASSERT_EQ(settings->GetUInt32Setting(VeskHostSetting_VideoImageHeight, 16, &height), LORN_OK);
    EXPECT_EQ(height, 576);

    // Each host has its own settings.
    lorn::Host other;
    Vesk::IHostSettings* otherSettings = Create<Vesk::IHostSettings>(other, CompID_HostSettings, IID_IHostSettings);
    int32_t untouched = 486;
    ASSERT_EQ(otherSettings->GetUInt32Setting(VeskHostSetting_VideoImageHeight, 16, &untouched), LORN_OK);
    EXPECT_EQ(untouched, 486);
    otherSettings->Release();

    // Clearing also drops the 576 written through the interface. The next read leaves height at 1,
    // as for a setting that was not set.
    host.ClearSettings();
    height = 1;
    ASSERT_EQ(settings->GetUInt32Setting(VeskHostSetting_VideoImageHeight, 16, &height), LORN_OK);
    EXPECT_EQ(height, 1);
    settings->Release();
}

TEST(HostLocks, LockIsRecursiveAndTryLockSeesOtherHolders) {
    lorn::Host host;
    ILornTryLock* lock = Create<ILornTryLock>(host, LornCompID_CriticalSection, IID_ILornTryLock);
    ILornLock* plain = nullptr;
    // Both pointers lead to the same lock, so what is taken through one can be released through
    // the other. Each holds its own reference.
    ASSERT_EQ(lock->QueryInterface(IID_ILornLock, reinterpret_cast<void**>(&plain)), LORN_OK);

    EXPECT_EQ(lock->Unlock(), LORN_E_FAIL);  // not held
    ASSERT_EQ(plain->Lock(), LORN_OK);
    ASSERT_EQ(lock->TryLock(), LORN_OK);  // the holder may take it again
    int32_t fromOther = 0;
    // The thread is joined at once, so fromOther is ready to read while this thread still holds
    // the lock. TryLock must answer with a failure here; if it waited, the join would not return.
    std::thread([&]() { fromOther = lock->TryLock(); }).join();
    EXPECT_EQ(fromOther, LORN_E_FAIL);
    // Unlock from a thread that does not hold the lock is refused and must not lower the holder's
    // count. The two Unlock calls below match the Lock and the TryLock above, and both must
    // succeed.
    std::thread([&]() { fromOther = lock->Unlock(); }).join();
    EXPECT_EQ(fromOther, LORN_E_FAIL);
    ASSERT_EQ(lock->Unlock(), LORN_OK);
    ASSERT_EQ(plain->Unlock(), LORN_OK);

    // Lock waits for the holder and then guards a counter.
    std::atomic<int> inside{0};
    int counter = 0;
    // The counter is a plain int that only the lock protects, so lost updates would leave it under
    // 2 x 2000 = 4000.
    auto work = [&]() {
        for (int i = 0; i < 2000; ++i) {
            plain->Lock();
            // The atomic lets this check detect two threads inside at once without racing itself.
            // It is lowered before Unlock, or the next holder could read 2.
            EXPECT_EQ(++inside, 1);
            ++counter;
            --inside;
            plain->Unlock();
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 4000);

    plain->Release();
    lock->Release();
}

TEST(HostLocks, ATestCanRefuseTheNthCreation) {
    lorn::Host host;
    // Counting starts at 1, so the third creation from here gets this code. The refusal applies
    // once: the fourth and fifth succeed again.
    lorn::FailCriticalSectionCreation(3, static_cast<int32_t>(0x8000000E));
    std::vector<int32_t> results;
    for (int i = 0; i < 5; ++i) {
        // The non-null start value shows that a refused creation sets the output to null.
        void* out = reinterpret_cast<void*>(0x40);
        results.push_back(host.Factory()->CreateInstance(LornCompID_CriticalSection, nullptr, IID_ILornLock, &out));
        if (results.back() == LORN_OK) {
            static_cast<ILornLock*>(out)->Release();
        } else {
            EXPECT_EQ(out, nullptr);
        }
    }
    EXPECT_EQ(results, (std::vector<int32_t>{LORN_OK, LORN_OK, static_cast<int32_t>(0x8000000E), LORN_OK, LORN_OK}));

    // Withdrawn before it is reached: nothing is refused.
    lorn::FailCriticalSectionCreation(2, LORN_E_FAIL);
    // Passing 0 cancels the pending refusal. The loop makes three creations, which goes past the
    // second one that would have been refused.
    lorn::FailCriticalSectionCreation(0, LORN_E_FAIL);
    for (int i = 0; i < 3; ++i) {
        Create<ILornLock>(host, LornCompID_CriticalSection, IID_ILornLock)->Release();
    }
}

}  // namespace
