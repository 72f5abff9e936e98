/*
 * Wraps a POSIX descriptor for sequential reads from a chosen offset, and separately resolves
 * paths whose letter case differs on disk. Descriptor value 0 means closed: Open replaces it,
 * Seek, Read and Tell fail while it stands, and Close restores it. AsOnCard shares no state with
 * the class.
 */
#include "kivo_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

namespace Vesk::Impl {

KivoFile::~KivoFile() { Close(); }

bool KivoFile::Open(const std::string& path, bool readOnly) {
    // An open object ignores both arguments, so switching to another path or access mode needs
    // Close first.
    if (m_Descriptor != 0) {
        return true;
    }
    const int descriptor = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    m_Descriptor = descriptor;
    m_Path = path;
    return true;
}

bool KivoFile::Seek(int64_t offset, int from) {
    if (m_Descriptor == 0) {
        return false;
    }
    return ::lseek(m_Descriptor, static_cast<off_t>(offset), from == 0 ? SEEK_SET : SEEK_END) >= 0;
}

int64_t KivoFile::Read(uint64_t count, void* buffer) {
    if (m_Descriptor == 0) {
        return -1;
    }
    uint64_t done = 0;
    // One read may deliver less than asked, so the loop goes on until the buffer is full or the
    // file ends. An interrupted call is repeated; any other error gives -1 even when earlier
    // passes already filled part of the buffer.
    while (done < count) {
        const ssize_t n = ::read(m_Descriptor, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t KivoFile::Tell() {
    if (m_Descriptor == 0) {
        return -1;
    }
    return ::lseek(m_Descriptor, 0, SEEK_CUR);
}

void KivoFile::Close() {
    if (m_Descriptor != 0) {
        ::close(m_Descriptor);
        m_Descriptor = 0;
    }
}

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string AsOnCard(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // symlink_status does not follow links, so a link counts as present even if its target is
    // missing.
    if (path.empty() || fs::exists(fs::symlink_status(path, error))) return path;
    const fs::path given(path);
    fs::path found = given.root_path();
    bool there = true;
    for (const fs::path& part : given.relative_path()) {
        const std::string name = part.string();
        // With "clip/a.xml" on disk, "CLIP/A.XML" is resolved one folder at a time: "clip" first,
        // then "a.xml" inside it. "." and ".." are excluded because a directory listing never
        // yields them.
        if (there && !fs::exists(fs::symlink_status(found / part, error)) && name != "." && name != "..") {
            // The first of the names that differ only in case, so that the answer does not depend on
            // the folder's order.
            std::set<std::string> alike;
            for (fs::directory_iterator it(found.empty() ? fs::path(".") : found, error), end; !error && it != end;
                 it.increment(error)) {
                const std::string entry = it->path().filename().string();
                if (SameIgnoringCase(entry, name)) alike.insert(entry);
            }
            if (alike.empty()) {
                // Nothing can be looked up below a missing folder, so the remaining names are
                // appended as given.
                there = false;
            } else {
                found /= *alike.begin();
                continue;
            }
        }
        found /= part;
    }
    return found.string();
}

}  // namespace Vesk::Impl
