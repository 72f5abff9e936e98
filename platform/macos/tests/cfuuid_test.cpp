/*
 * Checks that created UUIDs are random version 4 values, and that a replaced byte source decides
 * both the bytes and whether creation succeeds. The source outlives the test that sets it, so the
 * second test passes an empty one to bring back random creation before it ends.
 */
#include "macos/cfuuid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

namespace {

std::array<uint8_t, 16> Take(CFUUIDRef uuid) {
    const CFUUIDBytes bytes = CFUUIDGetUUIDBytes(uuid);
    std::array<uint8_t, 16> out;
    std::memcpy(out.data(), &bytes, 16);
    return out;
}

TEST(CFUUID, NewOnesAreDistinctRandomVersion4) {
    std::set<std::array<uint8_t, 16>> seen;
    for (int i = 0; i < 1000; ++i) {
        CFUUIDRef uuid = CFUUIDCreate(kCFAllocatorDefault);
        ASSERT_NE(uuid, nullptr);
        const auto bytes = Take(uuid);
        CFRelease(uuid);
        // The high half of byte 6 is the version; the top two bits of byte 8 are the variant,
        // binary 10.
        EXPECT_EQ(bytes[6] >> 4, 4);
        EXPECT_EQ(bytes[8] & 0xC0, 0x80);
        seen.insert(bytes);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(CFUUID, TestSourceGivesItsBytesOrFailsCreation) {
    macos::SetUUIDSourceForTesting([](uint8_t bytes[16]) {
        for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(0xF0 + i);
        return true;
    });
    CFUUIDRef uuid = CFUUIDCreate(kCFAllocatorDefault);
    ASSERT_NE(uuid, nullptr);
    const auto bytes = Take(uuid);
    CFRelease(uuid);
    // A test source's bytes come back untouched: byte 6 stays 0xF6, with no version forced in.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0xF0 + i);

    macos::SetUUIDSourceForTesting([](uint8_t*) { return false; });
    EXPECT_EQ(CFUUIDCreate(kCFAllocatorDefault), nullptr);
    macos::SetUUIDSourceForTesting({});
    uuid = CFUUIDCreate(kCFAllocatorDefault);
    ASSERT_NE(uuid, nullptr);
    EXPECT_EQ(Take(uuid)[6] >> 4, 4);
    CFRelease(uuid);
    CFRelease(nullptr);
}

}  // namespace
