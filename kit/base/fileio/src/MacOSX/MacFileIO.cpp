/*
 * Wraps one POSIX descriptor for plain reads, writes and seeks, and adds path calls that need no
 * open file. A truncating open is spread over three methods: Open shortens the file to one byte,
 * the first successful Write cancels the pending truncation, and Close empties the file if it is
 * still pending. The descriptor is -1 while closed, and one object holds one file at a time.
 */
#include "MacOSX/MacFileIO.h"

#include <sys/stat.h>
#include <utime.h>

#include "MacOSX/PosixCalls.h"

namespace {

constexpr mode_t kCreateMode = 0644;

// Read-only access has no bit of its own, so the two writing modes are tested instead.
bool WantsWriteAccess(int flags) { return (flags & (O_WRONLY | O_RDWR)) != 0; }

}  // namespace

CMacFileIO::CMacFileIO(bool option) : mx_option(option) {}

CMacFileIO::~CMacFileIO() { Close(); }

bool CMacFileIO::Open(const char* path, int flags) {
    if (mx_fd != -1 || !path) return false;
    // A failed Open may have left this set, since Close does nothing without a descriptor.
    mx_truncateAtClose = false;
    if (WantsWriteAccess(flags)) {
        if (::access(path, F_OK) == 0 && !FileRepair(path)) return false;
        if (flags & O_TRUNC) {
            // A card file is never left empty while open: keep one byte until the first write,
            // and empty it at close when nothing was written.
            (void)::truncate(path, 1);
            mx_truncateAtClose = true;
            // With the flag left in, the open call itself would empty the file.
            flags &= ~O_TRUNC;
        }
    }
    mx_fd = wendal::OpenRetrying(path, flags, kCreateMode);
    if (mx_fd == -1) wendal::LogFailedOpen(path, flags, errno);
    if (mx_fd != -1) mx_path = path;
    return mx_fd != -1;
}

bool CMacFileIO::Close() {
    if (mx_fd == -1) return false;
    if (mx_truncateAtClose) {
        (void)::ftruncate(mx_fd, 0);
        mx_truncateAtClose = false;
    }
    const int result = ::close(mx_fd);
    // The descriptor is given up even when close fails, so it is never closed twice.
    mx_fd = -1;
    return result == 0;
}

long CMacFileIO::Write(const void* data, unsigned long length) {
    const ssize_t n = wendal::WriteRetrying(mx_fd, data, length);
    if (n != static_cast<ssize_t>(length)) wendal::LogFailedWrite(mx_path, n, length, errno);
    // A 500-byte file opened with O_TRUNC has 1 byte; writing 20 from the start makes it 20, and
    // Close must then leave it alone. A failed or empty write keeps the truncation pending.
    if (n > 0) mx_truncateAtClose = false;
    return n < 0 ? -1 : static_cast<long>(n);
}

long CMacFileIO::Read(void* buffer, unsigned long length) {
    const ssize_t n = wendal::ReadRetrying(mx_fd, buffer, length);
    return n < 0 ? -1 : static_cast<long>(n);
}

long long CMacFileIO::Seek(unsigned long long offset, int whence) {
    // The cast to a signed type lets a caller step backwards by passing a negative offset
    // converted to unsigned.
    const off_t position = ::lseek(mx_fd, static_cast<off_t>(offset), whence);
    return position < 0 ? -1 : static_cast<long long>(position);
}

bool CMacFileIO::Stat(struct stat* info) { return info && ::fstat(mx_fd, info) == 0; }

// Follows symbolic links, so a caller that must not leave a tree has to test for a link first.
bool CMacFileIO::Stat(const char* path, struct stat* info) {
    return path && info && ::stat(path, info) == 0;
}

bool CMacFileIO::Utime(const char* path, struct utimbuf* times) {
    return path && ::utime(path, times) == 0;
}

bool CMacFileIO::FileRepair(const char*) { return true; }  // nothing to repair on this platform

bool CMacFileIO::Access(const char* path, int mode) { return path && ::access(path, mode) == 0; }

void CMacFileIO::Release() {
    Close();
    delete this;
}
