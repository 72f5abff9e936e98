// System calls retried when a signal interrupts them.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace wendal {

inline int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do fd = ::open(path, flags, mode); while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all `length` bytes unless the system refuses: fewer (errno saying why) when a write after
// the first failed, -1 when the first did.
inline ssize_t WriteRetrying(int fd, const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done == 0 ? -1 : static_cast<ssize_t>(done);
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Records an open for writing of `path` that the system refused, with its cause (errno right after
// the open). Opens for reading, and of a file to change that is not there, are not recorded: callers
// probe for files that need not be there.
void LogFailedOpen(const char* path, int flags, int error);

// Records a write of `length` bytes to `path` that wrote `written` (-1: none), with the system's
// cause; the caller reads errno right after the write.
void LogFailedWrite(const std::string& path, ssize_t written, size_t length, int error);

inline ssize_t ReadRetrying(int fd, void* buffer, size_t length) {
    ssize_t n;
    do n = ::read(fd, buffer, length); while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace wendal
