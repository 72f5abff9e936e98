// The cause a bundle gives for a file it cannot read: each kind of unusable path in words, and
// nothing for a readable file with bytes in it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/file_problem.h"
#include "vesk_test/support.h"

namespace {

TEST(FileProblem, NamesTheCauseOfEachUnusablePath) {
    const std::string dir = vesk_test::ScratchDir();
    vesk_test::WriteFileBytes(dir + "/whole.mxf", {0x06, 0x0e, 0x2b, 0x34});
    vesk_test::WriteFileBytes(dir + "/empty.mxf", {});
    ASSERT_EQ(mkdir((dir + "/folder.mxf").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/pipe.mxf").c_str(), 0644), 0);
    struct Case {
        const char* name;
        const char* cause;
    };
    const Case cases[] = {
        {"whole.mxf", ""},
        {"missing.mxf", "No such file or directory"},
        {"empty.mxf", "an empty file (0 bytes)"},
        {"folder.mxf", "a folder, not a file"},
        {"pipe.mxf", "not a regular file"},
        {"whole.mxf/inside", "Not a directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vesk::FileProblem(dir + "/" + c.name), c.cause) << c.name;
    }
    if (geteuid() != 0) {
        ASSERT_EQ(chmod((dir + "/whole.mxf").c_str(), 0), 0);
        EXPECT_EQ(Vesk::FileProblem(dir + "/whole.mxf"), "Permission denied");
    }
}

}  // namespace
