// System calls retried when a signal interrupts them.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace wendal {

inline int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do fd = ::open(path, flags, mode); while (fd < 0 && errno == EINTR);
    return fd;
}

inline ssize_t WriteRetrying(int fd, const void* data, size_t length) {
    ssize_t n;
    do n = ::write(fd, data, length); while (n < 0 && errno == EINTR);
    return n;
}

inline ssize_t ReadRetrying(int fd, void* buffer, size_t length) {
    ssize_t n;
    do n = ::read(fd, buffer, length); while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace wendal
