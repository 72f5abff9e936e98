/*
 * Gives access to one shared file manager and passes path and folder queries on to
 * CFileManagerLow. GetManager creates the instance on first use; the constructor registers it in
 * `s_Manager`, and the destructor clears that pointer again.
 */
#include "ulvin/file_manager.h"

#include "platform/file_manager_low.h"
#include "ulvin/ulvin_assert.h"

namespace merrow_ulvin {

CFileManager* CFileManager::s_Manager = nullptr;

CFileManager::CFileManager() {
    ULVIN_ASSERT(s_Manager==NULL);
    s_Manager = this;
}

CFileManager::~CFileManager() {
    ULVIN_ASSERT(s_Manager==this);
    // Without this reset, the next GetManager call would return the deleted object instead of
    // creating another.
    s_Manager = nullptr;
}

CFileManager* CFileManager::GetManager() {
    if (s_Manager == nullptr) {
        new CFileManager;  // registered; it lives until finalised or deleted
    }
    return s_Manager;
}

bool CFileManager::GetPublicDocumentFolderPath(std::string& out) {
    return CFileManagerLow::GetPublicDocumentFolderPath(out);
}

void CFileManager::ConvertRelToAbsPath(const char* path, std::string& out) {
    CFileManagerLow::ConvertRelToAbsPath(path, out);
}

bool CFileManager::IsFolder(const char* path) {
    return CFileManagerLow::IsFolder(path);
}

void CFileManager::GetFolderContents(const char* path, std::vector<std::string>& out) {
    CFileManagerLow::GetFolderContents(path, out);
}

}  // namespace merrow_ulvin
