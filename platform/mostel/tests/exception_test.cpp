/*
 * Checks that an exception gathers its call chain while it unwinds: the throw site records its own
 * position, each handler on the way up adds itself with CalledBy and rethrows, and what() prints
 * the path from the innermost function outwards. The remaining tests cover exceptions built from a
 * status code, copies, and catching the thread variant through its base type.
 */
#include "mostel/exception.h"

#include <gtest/gtest.h>

#include <string>

using kivo_middle_common::Exception;
using kivo_middle_common::ThreadException;

namespace {

void Inner() { throw Exception("", "Inner", "MxfAtomWriter", 10, "Write Error:StreamPiece", kivo_middle_common::ERROR_GENERAL); }

void Middle() {
    try {
        Inner();
    } catch (Exception& e) {
        // Catching by reference and rethrowing with a bare throw keeps one object travelling, so
        // the entry added here is still present in the outer handler. A by-value catch would add
        // it to a copy that is then lost.
        e.CalledBy("", "Middle", "MxfAtomManager", 20);
        throw;
    }
}

}  // namespace

TEST(ExceptionTest, MessageExceptionKeepsPositionTypeAndCallerChain) {
    try {
        try {
            Middle();
        } catch (Exception& e) {
            e.CalledBy("", "Outer", "ClipWriter", 30);
            throw;
        }
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetPosition().function, "Inner");
        EXPECT_EQ(e.GetPosition().file, "MxfAtomWriter");
        EXPECT_EQ(e.GetPosition().line, 10);
        EXPECT_EQ(e.GetMessage(), "Write Error:StreamPiece");
        EXPECT_EQ(e.GetErrorType(), kivo_middle_common::ERROR_GENERAL);
        EXPECT_FALSE(e.HasCode());
        ASSERT_EQ(e.GetCallers().size(), 2u);
        EXPECT_EQ(e.GetCallers()[0].function, "Middle");
        EXPECT_EQ(e.GetCallers()[0].line, 20);
        EXPECT_EQ(e.GetCallers()[1].function, "Outer");
        EXPECT_EQ(std::string(e.what()),
                  "Inner (MxfAtomWriter:10): Write Error:StreamPiece <- Middle (MxfAtomManager:20)"
                  " <- Outer (ClipWriter:30)");
    }
}

TEST(ExceptionTest, CodeExceptionCarriesTheStatusAndCopiesKeepCallers) {
    Exception e("cat", "SetDataSize", "MxfAtomManager", 5, static_cast<long>(0xFFFCFFFAL));
    EXPECT_TRUE(e.HasCode());
    EXPECT_EQ(e.GetCode(), 0xFFFCFFFAL);
    EXPECT_EQ(e.GetMessage(), "");
    EXPECT_EQ(std::string(e.what()), "cat::SetDataSize (MxfAtomManager:5): code 0xFFFCFFFA");

    // Null texts are stored as empty strings, as the copy's file shows below.
    e.CalledBy(nullptr, "GetGPS", nullptr, 9);
    Exception copy = e;
    EXPECT_EQ(copy.GetCallers().size(), 1u);
    EXPECT_EQ(copy.GetCallers()[0].file, "");
    EXPECT_EQ(std::string(copy.what()), std::string(e.what()));

    Exception typed("", "Cancel", "Clip", 1, nullptr, kivo_middle_common::ERROR_REFUSED);
    EXPECT_EQ(typed.GetErrorType(), 1);
    EXPECT_EQ(typed.GetMessage(), "");
}

TEST(ExceptionTest, ThreadExceptionIsAKitException) {
    try {
        throw ThreadException("", "Thread", "Thread", 3, 11);
    } catch (const Exception& e) {
        EXPECT_TRUE(e.HasCode());
        EXPECT_EQ(e.GetCode(), 11);
        // The reference cast throws std::bad_cast if the object was sliced to its base, which
        // would fail the test.
        EXPECT_EQ(dynamic_cast<const ThreadException&>(e).GetError(), 11);
    }
}
