// The transmit buffer: pieces copied in, released once to the allocator they came from, adopted
// pieces destroyed by the buffer, moves that keep one owner, and the constructor's failures.
#include <ostwin/writer_interfaces.h>

#include <mostel/exception.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "creation_test_support.h"

namespace kivo_middle_creator {
namespace {

using ostwin_test::CountingAllocator;

TEST(TransmitBuffer, ADefaultBufferIsEmptyAndResetDoesNothing) {
    TransmitBuffer buffer;
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetStreamPiece(), nullptr);
    EXPECT_EQ(buffer.GetIndexFlags(), 3);
    EXPECT_EQ(buffer.GetTemporalOffset(), 0);
    EXPECT_EQ(buffer.GetKeyFrameOffset(), 0);
    buffer.reset();
    EXPECT_EQ(buffer.GetSize(), 0u);
}

TEST(TransmitBuffer, CopiesTheDataAndGivesThePieceBackOnce) {
    CountingAllocator allocator;
    const std::string text = "one frame of essence";
    {
        TransmitBuffer buffer(&allocator, text.data(), text.size());
        ASSERT_EQ(buffer.GetSize(), text.size());
        EXPECT_EQ(std::memcmp(buffer.GetStreamPiece()->GetPointer(), text.data(), text.size()), 0);
        buffer.SetFrameData(0x80, -2, 5);
        EXPECT_EQ(buffer.GetIndexFlags(), 0x80);
        EXPECT_EQ(buffer.GetTemporalOffset(), -2);
        EXPECT_EQ(buffer.GetKeyFrameOffset(), 5);
        buffer.reset();
        buffer.reset();
        EXPECT_EQ(buffer.GetSize(), 0u);
    }
    EXPECT_EQ(allocator.allocated, 1);
    EXPECT_EQ(allocator.deallocated, 1);
    EXPECT_TRUE(allocator.live.empty());
}

TEST(TransmitBuffer, AnAdoptedPieceReplacesTheAllocatorsAndIsDestroyedByTheBuffer) {
    CountingAllocator allocator;
    const char bytes[4] = {1, 2, 3, 4};
    StreamPiece* loose = allocator.Loose(10);
    {
        TransmitBuffer buffer(&allocator, bytes, sizeof bytes);
        buffer.SetStreamPiece(loose);
        EXPECT_EQ(allocator.deallocated, 1);  // the allocator's piece went back at once
        EXPECT_TRUE(allocator.live.empty());
        EXPECT_EQ(buffer.GetStreamPiece(), loose);
        EXPECT_EQ(buffer.GetSize(), 10u);
    }
    // The adopted piece was not handed to the allocator the buffer no longer keeps (ASan
    // reports the piece should it never be freed).
    EXPECT_EQ(allocator.deallocated, 1);
    EXPECT_EQ(allocator.foreign, 0);
}

TEST(TransmitBuffer, AMoveLeavesOneOwner) {
    CountingAllocator allocator;
    const char bytes[3] = {7, 8, 9};
    {
        TransmitBuffer first(&allocator, bytes, sizeof bytes);
        first.SetFrameData(1, 2, 3);
        TransmitBuffer second(std::move(first));
        EXPECT_EQ(first.GetStreamPiece(), nullptr);
        EXPECT_EQ(second.GetSize(), 3u);
        EXPECT_EQ(second.GetKeyFrameOffset(), 3);
        TransmitBuffer third(&allocator, bytes, 1);
        third = std::move(second);  // third's own piece goes back first
        EXPECT_EQ(allocator.deallocated, 1);
        EXPECT_EQ(third.GetSize(), 3u);
    }
    EXPECT_EQ(allocator.allocated, 2);
    EXPECT_EQ(allocator.deallocated, 2);
}

TEST(TransmitBuffer, FailuresOfTheAllocatingConstructor) {
    CountingAllocator allocator;
    allocator.refuse = true;
    const char bytes[2] = {};
    try {
        TransmitBuffer buffer(&allocator, bytes, sizeof bytes);
        FAIL() << "no exception";
    } catch (const kivo_middle_common::Exception& e) {
        EXPECT_EQ(e.GetMessage(), "Allocate fail");
    }
    try {
        TransmitBuffer buffer(nullptr, bytes, sizeof bytes);
        FAIL() << "no exception";
    } catch (const kivo_middle_common::Exception& e) {
        EXPECT_EQ(e.GetMessage(), "Allocate fail");
    }
    // A null source makes the copy fail; the piece already taken goes back.
    allocator.refuse = false;
    try {
        TransmitBuffer buffer(&allocator, nullptr, 8);
        FAIL() << "no exception";
    } catch (const kivo_middle_common::Exception& e) {
        EXPECT_EQ(e.GetMessage(), "Write Error:StreamPiece");
    }
    EXPECT_EQ(allocator.allocated, 1);
    EXPECT_EQ(allocator.deallocated, 1);
}

}  // namespace
}  // namespace kivo_middle_creator
