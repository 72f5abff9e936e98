/*
 * Says in words why a path cannot serve as an input file, or returns an empty string when no check
 * finds a problem.
 */
#include "frame/file_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Vesk {

namespace {

std::string SystemText(int error) { return std::generic_category().message(error); }

}  // namespace

std::string FileProblem(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return SystemText(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder, not a file";
    }
    if (!S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    // The mode bits do not settle whether this process may read the file, so a trial open asks the
    // system itself.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return SystemText(errno);
    }
    close(descriptor);
    return info.st_size == 0 ? "an empty file (0 bytes)" : std::string();
}

}  // namespace Vesk
