// The generic-container splitter's element buffer grows to exactly what is asked and keeps its bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "klv_test_support.h"
#include "trelkit/mxf/byte_buffer.h"

TEST(MXFByteBuffer, GrowsExactlyAndKeepsItsBytes) {
    MXFByteBuffer buffer;
    buffer.grow(0);
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_EQ(buffer.data(), nullptr);
    buffer.grow(5);
    EXPECT_EQ(buffer.capacity(), 5u);
    std::memcpy(buffer.data(), "abcde", 5);
    buffer.setLength(4);
    const unsigned char* before = buffer.data();
    buffer.grow(3);  // already enough: the same storage
    EXPECT_EQ(buffer.data(), before);
    EXPECT_EQ(buffer.capacity(), 5u);
    buffer.grow(1000);
    EXPECT_EQ(buffer.capacity(), 1000u);
    EXPECT_EQ(buffer.length(), 4u);
    EXPECT_EQ(std::memcmp(buffer.data(), "abcd", 4), 0);
    EXPECT_EQ(klv_test::Failure([&] { buffer.setLength(1001); }), "assertion failure: valid range to append");
    EXPECT_EQ(buffer.length(), 4u);
}
