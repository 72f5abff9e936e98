// The platform side of CUlvinUtil: files, folders, the archiving tool and the rearrangement.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "cocoa/file_manager.h"
#include "ulvin/ulvin_util.h"

namespace merrow_ulvin {

namespace {

// Upper limit of one read, 65536 bytes, so memory use does not grow with the size of the file.
constexpr size_t kCopyChunk = 64 * 1024;

// Owns one descriptor and closes it on every return path. A negative value means nothing is open;
// copying is disabled because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_Fd(fd) {}
    ~FileDescriptor() {
        if (m_Fd >= 0) {
            ::close(m_Fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_Fd; }
    // Reports whether closing succeeded, which the destructor cannot. The member is set to -1
    // first, so a second call or the destructor does nothing.
    bool Close() {
        const int fd = m_Fd;
        m_Fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_Fd;
};

// Copies `length` bytes from `offset` of the input to the end of the output in bounded pieces;
// false on a short read (the source changed) or a failed write.
bool CopyRange(int in, int out, uint64_t offset, uint64_t length) {
    std::vector<char> buffer(kCopyChunk);
    while (length > 0) {
        // A range of 150000 bytes is read as 65536, 65536 and 18928.
        const size_t want = length < buffer.size() ? static_cast<size_t>(length) : buffer.size();
        // Reads at an explicit offset and leaves the descriptor's position alone, so the ranges
        // can be taken from the input in any order.
        const ssize_t got = ::pread(in, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the file, reached while bytes were still expected, and counts as
        // failure like an error does.
        if (got <= 0) {
            return false;
        }
        // One write may take fewer bytes than offered, so the loop goes on from `done` until the
        // whole piece is out.
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            done += written;
        }
        offset += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    return true;
}

// Writes the two pieces [first, first + firstLength) then [second, second + secondLength) of the
// source to a new destination; a failed destination is removed.
bool WritePieces(const std::string& source, const std::string& destination, uint64_t size, uint64_t first,
                 uint64_t firstLength, uint64_t second, uint64_t secondLength) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) {
        return false;
    }
    struct stat info {};
    // The caller worked out the piece offsets from `size`; a file that has a different length by
    // now would be cut in the wrong places.
    if (::fstat(in.Get(), &info) != 0 || static_cast<uint64_t>(info.st_size) != size) {
        return false;
    }
    // Opened only after the source has passed its checks, so a bad source leaves an existing
    // destination untouched. After this point the old contents are gone.
    FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.Get() < 0) {
        return false;
    }
    // The order of the calls is the order of the pieces in the output. Closing is part of the
    // result, because some write errors show up only then.
    const bool ok = CopyRange(in.Get(), out.Get(), first, firstLength) &&
                    CopyRange(in.Get(), out.Get(), second, secondLength) && out.Close();
    if (!ok) {
        // Does nothing if the chain above already closed it; otherwise the file is closed before
        // its name is removed.
        out.Close();
        ::unlink(destination.c_str());
    }
    return ok;
}

// Gives `/a` for `/a/b`, `/` for `/a`, and an empty string for a bare name such as `a`.
std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

bool CUlvinUtil::IsFolderExist(const std::string& path) {
    return cocoa::FolderExistsAtPath(path);
}

void CUlvinUtil::MakeDirectoryWithIntermediateDirectories(const std::string& path) {
    const std::vector<std::string> parts = cocoa::PathComponents(path);
    if (parts.empty()) {
        return;
    }
    // Walks from "/" through folder handles, so the process's current folder stays as it is. A
    // component that cannot be created or entered is passed over, the walk going on from where it is.
    int current = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) {
        return;
    }
    for (const std::string& part : parts) {
        struct stat info {};
        // The link itself is examined, so a symbolic link counts as present and no folder is
        // created over it; the open below does follow it.
        if (::fstatat(current, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ::mkdirat(current, part.c_str(), 0777);
        }
        // The next handle is opened before the current one is closed, so `current` stays valid
        // when this fails.
        const int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next >= 0) {
            ::close(current);
            current = next;
        }
    }
    ::close(current);
}

// Succeeds only when the tool exits with 0. The archive format chosen by `-z` must stay the same
// here and in Extract.
bool CUlvinUtil::Compress(const std::string& source, const std::string& archive) {
    return cocoa::RunTask("/usr/bin/ditto", {"-c", "-z", "-rsrc", "--keepParent", source, archive}) == 0;
}

bool CUlvinUtil::Extract(const std::string& archive, const std::string& destination) {
    return cocoa::RunTask("/usr/bin/ditto", {"-x", "-z", "--rsrc", archive, destination}) == 0;
}

// Moves the first block to the end of the file. With a block of 4 for illustration, `ABCDEFGHIJ`
// becomes `EFGHIJABCD`. Unfake is the inverse, so a change to the block size or layout has to be
// made in both.
bool CUlvinUtil::Fake(const std::string& source, const std::string& destination) {
    uint64_t size = 0;
    if (!cocoa::FileSizeAtPath(source, size)) {
        return false;
    }
    const uint64_t block = FAKE_BLOCK_SIZE;
    // A file no longer than one block has nothing to swap and is written unchanged, the second
    // piece being empty. Unfake uses the same limit.
    if (size <= block) {
        return WritePieces(source, destination, size, 0, size, 0, 0);
    }
    return WritePieces(source, destination, size, block, size - block, 0, block);
}

bool CUlvinUtil::Unfake(const std::string& source, const std::string& destination) {
    uint64_t size = 0;
    // An unknown size is treated as 0, which leads to the plain copy below, and that copy's result
    // becomes the answer.
    if (!cocoa::FileSizeAtPath(source, size)) {
        size = 0;
    }
    const uint64_t block = FAKE_BLOCK_SIZE;
    if (size <= block) {
        return cocoa::CopyItemAtPath(source, destination);
    }
    // Writes the last block first and then the rest: with a block of 4, `EFGHIJABCD` gives `ABCD`,
    // then `EFGHIJ`.
    return WritePieces(source, destination, size, size - block, block, 0, size - block);
}

bool CUlvinUtil::DeleteFolder(const std::string& path) {
    return cocoa::RemoveItemAtPath(path);
}

bool CUlvinUtil::DeleteFile(const std::string& path) {
    return cocoa::RemoveItemAtPath(path);
}

bool CUlvinUtil::IsFileExist(const std::string& path) {
    return cocoa::ItemExistsAtPath(path);
}

bool CUlvinUtil::Copy(const std::string& source, const std::string& destination) {
    // An existing item is removed so that the copy starts at a free path, and the parent folders
    // are made before the copy needs them.
    if (cocoa::ItemExistsAtPath(destination)) {
        cocoa::RemoveItemAtPath(destination);
    }
    MakeDirectoryWithIntermediateDirectories(ParentOf(destination));
    return cocoa::CopyItemAtPath(source, destination);
}

// Appends to the list without clearing it, so results from several folders can be gathered in one
// vector.
void CUlvinUtil::GetFilePathList(const std::string& folder, std::vector<std::string>* list) {
    if (list == nullptr) {
        return;
    }
    for (const std::string& relative : cocoa::SubpathsOfDirectoryAtPath(folder)) {
        // Adds a slash only where one is needed: `/tmp/x` and `/tmp/x/` both give `/tmp/x/a` for
        // the entry `a`.
        const std::string path = folder.empty() || folder.back() == '/' ? folder + relative : folder + "/" + relative;
        struct stat info {};
        // Uses `lstat`, so a symbolic link is judged as a link and left out even when it points to
        // a regular file; folders are left out too.
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            list->push_back(path);
        }
    }
}

}  // namespace merrow_ulvin
