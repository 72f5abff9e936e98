// The file-control stand-ins: the cache and read-ahead commands answer as posix_fadvise does,
// other commands reach the system's fcntl, and fsctl refuses every request unless partial-file
// requests are accepted for testing, which it then records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "macos/fcntl.h"

namespace {

TEST(FileControl, CacheAndReadAheadCommands) {
    const int fd = ::open("/proc/self/exe", O_RDONLY);
    ASSERT_NE(fd, -1);
    for (int command : {F_NOCACHE, F_RDAHEAD}) {
        EXPECT_EQ(macos::fcntl(fd, command, 1), 0);
        EXPECT_EQ(macos::fcntl(fd, command, 0), 0);
    }
    EXPECT_EQ(macos::fcntl(fd, F_GETFD, 0), ::fcntl(fd, F_GETFD));
    ::close(fd);
    errno = 0;
    EXPECT_EQ(macos::fcntl(fd, F_NOCACHE, 1), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(FileControl, PartialFileRequests) {
    uint64_t argument[2] = {5, 7};
    errno = 0;
    EXPECT_EQ(fsctl("/proc/self/exe", FSCTL_PARTIAL_FILE, argument, 0), -1);
    EXPECT_EQ(errno, ENOTSUP);
    macos::AcceptPartialFileRequestsForTesting(true);
    EXPECT_EQ(fsctl("/no/such/file", FSCTL_PARTIAL_FILE, argument, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(fsctl("/proc/self/exe", FSCTL_PARTIAL_FILE, nullptr, 0), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(fsctl("/proc/self/exe", FSCTL_PARTIAL_FILE + 1, argument, 0), -1);
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_EQ(fsctl("/proc/self/exe", FSCTL_PARTIAL_FILE, argument, 0), 0);
    const auto requests = macos::PartialFileRequestsForTesting();
    macos::AcceptPartialFileRequestsForTesting(false);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/proc/self/exe");
    EXPECT_EQ(requests[0].offset, 5u);
    EXPECT_EQ(requests[0].duration, 7u);
    EXPECT_TRUE(macos::PartialFileRequestsForTesting().empty());
}

}  // namespace
