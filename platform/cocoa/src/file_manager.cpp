/*
 * Wraps POSIX file calls for testing, listing, copying and removing items, works on path text, and
 * starts programs. Copying and the recursive listing share ContentsOfDirectoryAtPath and use lstat
 * on each entry, so links are handled as links. Failures come back as false, an empty result or
 * -1, with no message. The system root and the archiving tool are process-wide settings without a
 * lock, so set them before other threads read them.
 */
#include "cocoa/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

extern char** environ;

namespace cocoa {

namespace {

// A static inside a function is built on first use, so the setting also works when called during
// the start-up of other static objects.
std::string& RootSetting() {
    static std::string root;
    return root;
}

std::string& ToolSetting() {
    static std::string tool = VESK_COCOA_DITTO;
    return tool;
}

// Adds a slash only where one is needed: "/" and "a" give "/a", and an empty folder leaves the
// name relative.
std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Creates the destination itself and fails if anything is already there. On a failed read or write
// the partial copy is removed, so a destination left behind is a complete one.
bool CopyFileContents(const std::string& source, const std::string& destination, mode_t mode) {
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    // O_EXCL refuses an existing entry, a link included, which also guarantees that the unlink
    // below removes only a file made here. The mask drops the set-user-id, set-group-id and sticky
    // bits.
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // write may accept fewer bytes than asked, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t written = ::write(out, buffer + done, static_cast<size_t>(got - done));
            ok = written > 0;
            done += written > 0 ? written : 0;
        }
        if (!ok) {
            break;
        }
    }
    ::close(in);
    // Some file systems report a failed write only at close. The close stands first in the
    // expression so that it runs even when ok is already false.
    ok = ::close(out) == 0 && ok;
    if (!ok) {
        ::unlink(destination.c_str());
    }
    return ok;
}

// Copies by kind: links are recreated with the same target text, files are copied by content,
// folders recursively. Other kinds, such as sockets or pipes, fail.
bool CopyTree(const std::string& source, const std::string& destination) {
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) {
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
        // A result that fills the whole buffer may have been cut short, so it counts as a failure
        // rather than producing a link to a shortened target.
        if (length < 0 || static_cast<size_t>(length) >= target.size()) {
            return false;
        }
        target.resize(static_cast<size_t>(length));
        return ::symlink(target.c_str(), destination.c_str()) == 0;
    }
    if (S_ISREG(info.st_mode)) {
        return CopyFileContents(source, destination, info.st_mode);
    }
    // The folder starts as 0700 so that entries can be created in it even if the source is
    // read-only; its real mode is set after the last entry.
    if (!S_ISDIR(info.st_mode) || ::mkdir(destination.c_str(), 0700) != 0) {
        return false;
    }
    bool ok = true;
    for (const std::string& name : ContentsOfDirectoryAtPath(source)) {
        // The call stands before "&& ok", so the remaining entries are still copied after one has
        // failed, while the result stays false.
        ok = CopyTree(Join(source, name), Join(destination, name)) && ok;
    }
    ::chmod(destination.c_str(), info.st_mode & 07777);
    return ok;
}

// A folder is listed ahead of its contents: "a" comes before "a/b". The prefix carries the
// relative path while folder carries the one used for disk access.
void ListBelow(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
    for (const std::string& name : ContentsOfDirectoryAtPath(folder)) {
        const std::string relative = prefix.empty() ? name : prefix + "/" + name;
        out.push_back(relative);
        struct stat info {};
        const std::string path = Join(folder, name);
        if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            ListBelow(path, relative, out);
        }
    }
}

// remove deletes files and empty folders alike. A nonzero answer stops the walk, so a failure can
// leave part of the tree in place.
int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path) == 0 ? 0 : -1;
}

}  // namespace

bool ItemExistsAtPath(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool FolderExistsAtPath(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// On failure size keeps the value the caller gave it.
bool FileSizeAtPath(const std::string& path, uint64_t& size) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

// Makes one level only and fails if the path exists; the process's umask can clear bits of the
// mode.
bool CreateDirectoryAtPath(const std::string& path, unsigned mode) {
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool RemoveItemAtPath(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlink(path.c_str()) == 0;
    }
    // Depth first, links removed as links.
    return ::nftw(path.c_str(), &RemoveOne, 32, FTW_DEPTH | FTW_PHYS) == 0;
}

bool CopyItemAtPath(const std::string& source, const std::string& destination) {
    if (ItemExistsAtPath(destination) || !ItemExistsAtPath(source)) {
        return false;
    }
    return CopyTree(source, destination);
}

std::vector<std::string> SubpathsOfDirectoryAtPath(const std::string& path) {
    std::vector<std::string> out;
    if (FolderExistsAtPath(path)) {
        ListBelow(path, "", out);
    }
    return out;
}

// A folder that cannot be opened gives the same empty list as one without entries.
std::vector<std::string> ContentsOfDirectoryAtPath(const std::string& path) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    return names;
}

std::string CurrentDirectoryPath() {
    std::string path(PATH_MAX, '\0');
    if (::getcwd(path.data(), path.size()) == nullptr) {
        return std::string();
    }
    path.resize(path.find('\0'));
    return path;
}

// For "/a//b/" the slashes found at 0 and 3 leave empty pieces that are skipped, those at 2 and 5
// close "a" and "b", and start then reaches the size, 6.
std::vector<std::string> PathComponents(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::string StandardizingPath(const std::string& path) {
    std::string expanded = path;
    // Only "~" alone or "~/..." is expanded; "~name" stays as written.
    if (!expanded.empty() && expanded[0] == '~' && (expanded.size() == 1 || expanded[1] == '/')) {
        const char* home = std::getenv("HOME");
        expanded = std::string(home != nullptr ? home : "") + expanded.substr(1);
    }
    const bool absolute = !expanded.empty() && expanded[0] == '/';
    std::vector<std::string> parts;
    for (const std::string& part : PathComponents(expanded)) {
        if (part == "..") {
            // A ".." removes the component before it. With none left, it is dropped in an absolute
            // path, so "/../x" gives "/x", but kept in a relative one, so "a/../../b" gives
            // "../b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (part != ".") {
            parts.push_back(part);
        }
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        out += (i == 0 ? "" : "/") + parts[i];
    }
    // A path that cancels out, such as "a/..", becomes "."; only an empty expanded path stays
    // empty.
    return out.empty() ? (expanded.empty() ? std::string() : std::string(".")) : out;
}

void SetSystemRoot(const std::string& root) {
    RootSetting() = root;
}

const std::string& SystemRoot() {
    return RootSetting();
}

std::vector<std::string> UserDirectoriesInLocalDomain() {
    return {RootSetting() + "/Users"};
}

void SetArchivingToolPath(const std::string& path) {
    ToolSetting() = path;
}

const std::string& ArchivingToolPath() {
    return ToolSetting();
}

int RunTask(const std::string& launchPath, const std::vector<std::string>& arguments) {
    const std::string program = launchPath == "/usr/bin/ditto" ? ToolSetting() : launchPath;
    std::vector<char*> argv;
    // The argument list holds pointers into program and arguments, both of which outlive the spawn
    // call. The list must end with a null pointer.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn does not search $PATH, so the program has to be given as a path.
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    // A signal can interrupt the wait while the child is still running, so only other errors end
    // it.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace cocoa
