/*
 * Answers the queries of CFileManager through the cocoa functions. The methods that take a path
 * assert that it is not null before using it.
 */
#include "platform/file_manager_low.h"

#include "cocoa/file_manager.h"
#include "ulvin/ulvin_assert.h"

namespace merrow_ulvin {

bool CFileManagerLow::GetPublicDocumentFolderPath(std::string& out) {
    out = cocoa::UserDirectoriesInLocalDomain().front() + "/Shared";
    return true;
}

void CFileManagerLow::ConvertRelToAbsPath(const char* path, std::string& out) {
    ULVIN_ASSERT(path);
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        // With `/Users` as current folder, `docs/a` becomes `/Users/docs/a`; an empty path becomes
        // `/Users/` before standardizing.
        full = cocoa::CurrentDirectoryPath() + "/" + full;
    }
    out = cocoa::StandardizingPath(full);
}

bool CFileManagerLow::IsFolder(const char* path) {
    ULVIN_ASSERT(path);
    return cocoa::FolderExistsAtPath(path);
}

void CFileManagerLow::GetFolderContents(const char* path, std::vector<std::string>& out) {
    ULVIN_ASSERT(path);
    // A reused vector would otherwise keep the names of an earlier folder.
    out.clear();
    const std::vector<std::string> names = cocoa::ContentsOfDirectoryAtPath(path);
    out.insert(out.end(), names.begin(), names.end());
}

}  // namespace merrow_ulvin
