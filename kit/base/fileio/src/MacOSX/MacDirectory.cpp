/*
 * Scans folders with opendir and readdir, and makes, removes and renames entries with the matching
 * POSIX calls. The scanner handles one folder at a time and reuses a single entry record. The
 * operations supply the single steps from which the base class builds its recursive ones, and they
 * leave errno set for it to read.
 */
#include "MacOSX/MacDirectory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/CreateNew.h"

CMacDirectoryScan* CMacDirectoryScan::Create() {
    auto* entry = CreateNew<SDirectoryEntry>();
    if (!entry) return nullptr;
    auto* scan = CreateNew<CMacDirectoryScan>(entry);
    // The scanner takes over the record only once it exists; until then the record must be deleted
    // here.
    if (!scan) delete entry;
    return scan;
}

CMacDirectoryScan::CMacDirectoryScan(SDirectoryEntry* entry) : mx_entry(entry) {
    std::memset(mx_entry, 0, sizeof *mx_entry);
}

CMacDirectoryScan::~CMacDirectoryScan() {
    Close();
    delete mx_entry;
}

bool CMacDirectoryScan::Open(const char* path) {
    // An open scanner refuses a second folder, so a recursive caller must close it before going
    // down a level.
    if (mx_dir || !path) return false;
    mx_dir = ::opendir(path);
    return mx_dir != nullptr;
}

bool CMacDirectoryScan::Close() {
    if (!mx_dir) return false;
    const int result = ::closedir(mx_dir);
    mx_dir = nullptr;
    return result == 0;
}

// The result points to the scanner's own record, so the next Read overwrites it. Null stands for
// the end of the folder, a read error or a closed scanner.
SDirectoryEntry* CMacDirectoryScan::Read() {
    if (!mx_dir) return nullptr;
    const dirent* next = ::readdir(mx_dir);
    if (!next) return nullptr;
    std::memset(mx_entry, 0, sizeof *mx_entry);
    std::snprintf(mx_entry->name, sizeof mx_entry->name, "%s", next->d_name);
    return mx_entry;
}

void CMacDirectoryScan::Release() {
    Close();
    delete this;
}

CMacDirectoryOp::CMacDirectoryOp(IFileIO* file, IDirectoryScan* scan) : CDirectoryOp(file, scan) {}

bool CMacDirectoryOp::Mkdir(const char* path, unsigned short mode) {
    return path && ::mkdir(path, mode) == 0;
}

bool CMacDirectoryOp::Rmdir(const char* path) { return path && ::rmdir(path) == 0; }

bool CMacDirectoryOp::Unlink(const char* path) {
    // A path that is not there passes fileRepair, so a missing file gets as far as unlink.
    if (!path || !fileRepair(path)) return false;
    if (::unlink(path) == 0) return true;
    // Gone already (or removed by someone else meanwhile) counts as done; a dangling link is
    // still there, so ask without following links.
    struct stat info;
    return ::lstat(path, &info) != 0 && errno == ENOENT;
}

bool CMacDirectoryOp::Rename(const char* from, const char* to) {
    if (!from || !to || !isExist(from) || !fileRepair(to)) return false;
    return ::rename(from, to) == 0;
}

// The base destructor then releases the file object and the scanner.
void CMacDirectoryOp::Release() { delete this; }

// A failed lstat counts as no link; Rmdir_r then meets the failure in its own Stat call.
bool CMacDirectoryOp::IsSymbolicLink(const char* path) {
    struct stat info;
    return ::lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}
