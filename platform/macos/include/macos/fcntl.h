// The macOS file-control commands the kit's file device uses, and the file-system control call
// with its partial-file request. Cache bypass and read-ahead map to posix_fadvise hints (their
// results carry no promise either way); Linux file systems know no partial-file request, so
// fsctl fails with ENOTSUP unless a test makes it succeed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int F_RDAHEAD = 45;
inline constexpr int F_NOCACHE = 48;

// The partial-file request: write direction, group 'w', number 7, a 16-byte argument (offset,
// then duration, both unsigned 64-bit).
inline constexpr unsigned long FSCTL_PARTIAL_FILE = 0x80107707UL;

// Asks a file system for a control operation on a path. 0 on success, -1 with errno set
// otherwise (ENOTSUP for every request here unless partial requests are accepted for testing,
// EFAULT for a null argument, ENOENT for a path that does not exist).
int fsctl(const char* path, unsigned long request, void* data, unsigned int options);

namespace macos {

// F_NOCACHE (argument 1 on, 0 off) and F_RDAHEAD (1 on, 0 off) as posix_fadvise hints on the
// whole file; every other command goes to the system's fcntl with an int argument.
int fcntl(int fd, int command, int argument);

// Tests: whether fsctl accepts partial-file requests, and the requests it accepted since.
struct PartialFileRequest {
    std::string path;
    uint64_t offset = 0;
    uint64_t duration = 0;
};
void AcceptPartialFileRequestsForTesting(bool accept);
std::vector<PartialFileRequest> PartialFileRequestsForTesting();

}  // namespace macos
