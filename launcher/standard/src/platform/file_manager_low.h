// The platform layer under CFileManager.
#pragma once

#include <string>
#include <vector>

namespace merrow_ulvin {

// Has static functions and no state, so no instance is needed; the `out` arguments are
// overwritten, not added to.
class CFileManagerLow {
public:
    static bool GetPublicDocumentFolderPath(std::string& out);
    static void ConvertRelToAbsPath(const char* path, std::string& out);
    static bool IsFolder(const char* path);
    static void GetFolderContents(const char* path, std::vector<std::string>& out);
};

}  // namespace merrow_ulvin
