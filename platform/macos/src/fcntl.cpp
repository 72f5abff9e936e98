// File-control stand-ins (see macos/fcntl.h).
#include "macos/fcntl.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_Mutex;
bool g_AcceptPartial = false;
std::vector<macos::PartialFileRequest> g_Requests;

int advise(int fd, int advice) {
    // posix_fadvise returns its error number instead of setting errno. Offset 0 with length 0
    // covers the whole file.
    const int result = ::posix_fadvise(fd, 0, 0, advice);
    if (result == 0) return 0;
    errno = result;
    return -1;
}

}  // namespace

int fsctl(const char* path, unsigned long request, void* data, unsigned int /*options*/) {
    if (path == nullptr || data == nullptr) {
        errno = EFAULT;
        return -1;
    }
    struct stat info;
    // The path is checked before the request, so a missing file reports its own errno, such as
    // ENOENT, rather than ENOTSUP.
    if (::stat(path, &info) != 0) return -1;
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (request != FSCTL_PARTIAL_FILE || !g_AcceptPartial) {
        errno = ENOTSUP;
        return -1;
    }
    macos::PartialFileRequest recorded;
    recorded.path = path;
    // data must hold 16 bytes: the offset, then the duration. Copying them puts no alignment
    // demand on the caller.
    std::memcpy(&recorded.offset, data, 8);
    std::memcpy(&recorded.duration, static_cast<const unsigned char*>(data) + 8, 8);
    g_Requests.push_back(recorded);
    return 0;
}

namespace macos {

int fcntl(int fd, int command, int argument) {
    switch (command) {
        case F_NOCACHE:
            return advise(fd, argument ? POSIX_FADV_DONTNEED : POSIX_FADV_NORMAL);
        case F_RDAHEAD:
            return advise(fd, argument ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
        default:
            // The leading :: reaches the system call; without it this function would call itself.
            return ::fcntl(fd, command, argument);
    }
}

void AcceptPartialFileRequestsForTesting(bool accept) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_AcceptPartial = accept;
    // Switching acceptance off also forgets the recorded requests, so the next test starts with
    // none.
    if (!accept) g_Requests.clear();
}

std::vector<PartialFileRequest> PartialFileRequestsForTesting() {
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_Requests;
}

}  // namespace macos
