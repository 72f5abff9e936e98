// The platform's file manager, search paths and tasks, as far as the launcher uses them. Removal,
// copying and listing never follow symbolic links.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cocoa {

// lstat: any item, a dangling link included.
bool ItemExistsAtPath(const std::string& path);
// stat (links followed): an existing folder.
bool FolderExistsAtPath(const std::string& path);
// Size with links followed; false when nothing is there.
bool FileSizeAtPath(const std::string& path, uint64_t& size);

bool CreateDirectoryAtPath(const std::string& path, unsigned mode);
// Removes a file, a link (never its target) or a folder with everything in it.
bool RemoveItemAtPath(const std::string& path);
// Copies a file, link or folder tree; fails when the destination exists or the source is missing.
bool CopyItemAtPath(const std::string& source, const std::string& destination);
// Every path below the folder, relative to it, at every depth; links are listed, not entered.
std::vector<std::string> SubpathsOfDirectoryAtPath(const std::string& path);
// Names of the folder's entries in listing order, without "." and "..".
std::vector<std::string> ContentsOfDirectoryAtPath(const std::string& path);

std::string CurrentDirectoryPath();
// The path's non-empty components between slashes ("/a//b/" gives "a", "b").
std::vector<std::string> PathComponents(const std::string& path);
// Expands a leading tilde and removes "." and ".." components without looking at the disk.
std::string StandardizingPath(const std::string& path);

// The folders that stand for the platform's system folders live under this root ("" by default).
void SetSystemRoot(const std::string& root);
const std::string& SystemRoot();
// The local domain's user home folders ("/Users" under the root).
std::vector<std::string> UserDirectoriesInLocalDomain();

// The archiving tool that a task asked to start "/usr/bin/ditto" runs.
void SetArchivingToolPath(const std::string& path);
const std::string& ArchivingToolPath();

// Starts the program with its arguments, standard error inherited, and waits. Answers its exit
// status, or -1 when it could not be started or did not exit normally.
int RunTask(const std::string& launchPath, const std::vector<std::string>& arguments);

}  // namespace cocoa
