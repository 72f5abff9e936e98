// The file queries the localisation code uses; one instance per process.
#pragma once

#include <string>
#include <vector>

#include "ulvin/ulvin_object.h"

namespace merrow_ulvin {

class CFileManager : public CAutoFinalizeObject {
public:
    CFileManager();
    ~CFileManager() override;

    static CFileManager* GetManager();

    // The machine's shared users folder ("Shared" in the local domain's user home folders).
    bool GetPublicDocumentFolderPath(std::string& out);
    void ConvertRelToAbsPath(const char* path, std::string& out);
    bool IsFolder(const char* path);
    void GetFolderContents(const char* path, std::vector<std::string>& out);

private:
    static CFileManager* s_Manager;
};

}  // namespace merrow_ulvin
