// File and folder operations, the archiving tool's two calls, the block rearrangement of stored
// archives, the temporary-folder holder and the name pattern matcher. Paths are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace merrow_ulvin {

class CUlvinUtil {
public:
    // The block size shared with the program that makes the stored archives.
    static constexpr unsigned FAKE_BLOCK_SIZE = 16384;

    static bool IsFolderExist(const std::string& path);
    // Creates every missing folder of the path; a relative path is taken from "/". The process's
    // current folder is not changed.
    static void MakeDirectoryWithIntermediateDirectories(const std::string& path);
    // Both run the archiving tool and answer whether it succeeded; its complaints reach standard error.
    static bool Compress(const std::string& source, const std::string& archive);
    static bool Extract(const std::string& archive, const std::string& destination);
    // Rearranged form: bytes B to the end, then bytes 0 to B-1 (unchanged when not longer than B).
    static bool Fake(const std::string& source, const std::string& destination);
    static bool Unfake(const std::string& source, const std::string& destination);
    // Removal never follows links: a link is removed, its target stays.
    static bool DeleteFolder(const std::string& path);
    static bool DeleteFile(const std::string& path);
    static bool IsFileExist(const std::string& path);
    static bool Copy(const std::string& source, const std::string& destination);
    // Appends the path of every regular file below the folder; links are not entered.
    static void GetFilePathList(const std::string& folder, std::vector<std::string>* list);
};

// A folder that exists exactly as long as its holder.
class CDirectoryHolder {
public:
    CDirectoryHolder(const std::string& create, std::string remove);
    CDirectoryHolder(const std::vector<std::string>& create, std::vector<std::string> remove);
    ~CDirectoryHolder();
    CDirectoryHolder(const CDirectoryHolder&) = delete;
    CDirectoryHolder& operator=(const CDirectoryHolder&) = delete;

private:
    std::vector<std::string> m_Remove;
};

class WildCard {
public:
    static bool Match(const std::string& pattern, const std::string& text);
    // Exact bytes; '*' any run, '?' one byte; the whole text must be consumed.
    static bool AMatch(const char* pattern, const char* text);
};

}  // namespace merrow_ulvin
