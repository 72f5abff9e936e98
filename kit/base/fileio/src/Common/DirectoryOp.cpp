#include "Common/DirectoryOp.h"

#include <mostel/log.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A folder the card needs that cannot be made, with the cause.
void LogFailedMkdir(const char* path, const char* cause) {
    kivo_middle_common::Log record("", "Mkdir_r", "DirectoryOp.cpp", __LINE__, kivo_middle_common::LOG_ERROR);
    record << path << ": cannot be made: " << cause;
}

// The parent folder of `path`: runs of "/" count as one separator and a trailing "/" is not a
// level. False when the path has no parent level in it ("name", "/name").
bool ParentOf(const std::string& path, std::string* parent) {
    if (path.empty()) return false;
    size_t searchEnd = path.size() - 1;      // index of the last character looked at
    if (path[searchEnd] == '/') {
        if (searchEnd == 0) return false;
        --searchEnd;
    }
    const size_t separator = path.rfind('/', searchEnd);
    if (separator == std::string::npos || separator == 0) return false;
    const size_t last = path.find_last_not_of('/', separator - 1);
    if (last == std::string::npos) return false;
    *parent = path.substr(0, last + 1);
    return true;
}

}  // namespace

CDirectoryOp::CDirectoryOp(IFileIO* file, IDirectoryScan* scan) : mx_file(file), mx_scan(scan) {}

CDirectoryOp::~CDirectoryOp() {
    if (mx_file) mx_file->Release();
    if (mx_scan) mx_scan->Release();
}

bool CDirectoryOp::isExist(const char* path) { return mx_file && mx_file->Access(path, 0); }

bool CDirectoryOp::fileRepair(const char* path) {
    if (!isExist(path)) return true;
    return mx_file->FileRepair(path);
}

bool CDirectoryOp::IsSymbolicLink(const char*) { return false; }

bool CDirectoryOp::Mkdir_r(const char* path, unsigned short mode) {
    if (!path) return false;
    if (Mkdir(path, mode)) return true;
    int error = errno;
    if (!mx_file) return false;
    struct stat info;
    if (mx_file->Stat(path, &info)) {
        if (S_ISDIR(info.st_mode)) return true;
        LogFailedMkdir(path, "it is there and is not a folder");
        return false;
    }
    if (std::strcmp(path, "/") == 0) return false;
    std::string parent;
    // A parent that cannot be made has said why.
    if (!ParentOf(path, &parent) || !Mkdir_r(parent.c_str(), mode)) return false;
    if (Mkdir(path, mode)) return true;
    error = errno;
    // Made meanwhile by someone else, or named with trailing separators: what counts is that
    // the folder is there now.
    if (mx_file->Stat(path, &info) && S_ISDIR(info.st_mode)) return true;
    // A file of the name (a path ending in a separator does not stat as one) is what stands there.
    LogFailedMkdir(path, error == EEXIST ? "it is there and is not a folder" : std::strerror(error));
    return false;
}

bool CDirectoryOp::Rmdir_r(const char* path) {
    if (!path || !mx_file || !mx_scan) return false;
    // A link given as the tree itself goes, its target stays.
    if (IsSymbolicLink(path)) return Unlink(path);
    if (!mx_scan->Open(path)) return true;  // nothing to remove
    std::vector<std::string> folders;
    while (const SDirectoryEntry* entry = mx_scan->Read()) {
        if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) continue;
        const std::string full = std::string(path) + "/" + entry->name;
        struct stat info;
        // Links are removed as they are, never followed out of the tree (a dangling one too).
        const bool link = IsSymbolicLink(full.c_str());
        if (!link && !mx_file->Stat(full.c_str(), &info)) {
            mx_scan->Close();
            return false;
        }
        if (!link && S_ISDIR(info.st_mode)) {
            folders.push_back(full);
        } else if (!Unlink(full.c_str())) {
            mx_scan->Close();
            return false;
        }
    }
    if (!mx_scan->Close()) return false;
    for (const std::string& folder : folders) {
        if (!Rmdir_r(folder.c_str())) return false;
    }
    return Rmdir(path);
}
