/*
 * Opens shared libraries whose paths may start with @rpath/, @loader_path/ or @executable_path/,
 * prefixes the ELF loader does not expand. macos_dlopen hands the path and its caller's address to
 * ResolveImagePath, which finds the calling image, builds candidates from its folder and run
 * paths, and returns the first that exists. An empty result means unresolved, and the system
 * loader then tries the bare file name.
 */
#include "macos/loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

std::string FolderOf(const char* file) {
    if (file == nullptr) {
        return {};
    }
    const char* slash = std::strrchr(file, '/');
    // A name without a slash lies in the current folder. For "/x" the folder is empty, and joining
    // it with "/" later still gives a path in the root.
    return slash == nullptr ? std::string(".") : std::string(file, size_t(slash - file));
}

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    path[length] = '\0';
    return FolderOf(path);
}

bool Exists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// The DT_RUNPATH (or else DT_RPATH) folders of a loaded image, with $ORIGIN expanded.
std::vector<std::string> RunPaths(const link_map* image, const std::string& origin) {
    std::vector<std::string> folders;
    if (image == nullptr || image->l_ld == nullptr) {
        return folders;
    }
    ElfW(Addr) strings = 0;
    const ElfW(Dyn)* runpath = nullptr;
    const ElfW(Dyn)* rpath = nullptr;
    // The string table entry may come after the run path entry, so the loop only notes both and
    // the text is read afterwards.
    for (const ElfW(Dyn)* entry = image->l_ld; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_STRTAB) {
            strings = entry->d_un.d_ptr;
        } else if (entry->d_tag == DT_RUNPATH) {
            runpath = entry;
        } else if (entry->d_tag == DT_RPATH) {
            rpath = entry;
        }
    }
    const ElfW(Dyn)* chosen = runpath != nullptr ? runpath : rpath;
    if (strings == 0 || chosen == nullptr) {
        return folders;
    }
    // The loader relocates the table in place on this platform; an unrelocated one lies below the base.
    if (strings < image->l_addr) {
        strings += image->l_addr;
    }
    // d_val is a byte offset into the string table, not an address.
    const std::string list = reinterpret_cast<const char*>(strings + chosen->d_un.d_val);
    size_t start = 0;
    // For "a:b" the passes start at 0 and 2, and the next start, 4, ends the loop. Empty parts, as
    // after a trailing colon, are dropped below.
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        std::string folder = list.substr(start, end - start);
        for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
            for (size_t at = folder.find(token); at != std::string::npos; at = folder.find(token)) {
                folder.replace(at, std::strlen(token), origin);
            }
        }
        if (!folder.empty()) {
            folders.push_back(folder);
        }
        start = end + 1;
    }
    return folders;
}

}  // namespace

namespace macos {

std::string ResolveImagePath(const char* path, const void* callerAddress) {
    if (path == nullptr) {
        return {};
    }
    static constexpr char kRpath[] = "@rpath/";
    static constexpr char kLoaderPath[] = "@loader_path/";
    static constexpr char kExecutablePath[] = "@executable_path/";
    const auto starts = [path](const char* prefix) { return std::strncmp(path, prefix, std::strlen(prefix)) == 0; };
    // An ordinary path is returned without an existence check, which leaves the search and any
    // error to dlopen.
    if (path[0] != '@') {
        return path;
    }
    if (starts(kExecutablePath)) {
        // sizeof counts the terminator, so one less skips exactly the prefix with its slash. For
        // "@rpath/" that is 8 - 1 = 7 characters.
        const std::string candidate = ProgramFolder() + "/" + (path + sizeof kExecutablePath - 1);
        return Exists(candidate) ? candidate : std::string();
    }
    Dl_info info{};
    link_map* image = nullptr;
    // The remaining prefixes depend on the calling image, so they cannot be resolved without an
    // address that belongs to one. @executable_path needs none and is handled before this.
    if (callerAddress == nullptr ||
        dladdr1(callerAddress, &info, reinterpret_cast<void**>(&image), RTLD_DL_LINKMAP) == 0) {
        return {};
    }
    // The program's own entry may carry an empty name.
    const std::string origin = (info.dli_fname != nullptr && info.dli_fname[0] != '\0' && image != nullptr &&
                                image->l_name != nullptr && image->l_name[0] != '\0')
                                   ? FolderOf(info.dli_fname)
                                   : ProgramFolder();
    if (starts(kLoaderPath)) {
        const std::string candidate = origin + "/" + (path + sizeof kLoaderPath - 1);
        return Exists(candidate) ? candidate : std::string();
    }
    if (!starts(kRpath)) {
        return {};
    }
    const char* name = path + sizeof kRpath - 1;
    // The caller's own folder is tried before its run paths, which keep their listed order.
    std::vector<std::string> folders{origin};
    for (std::string& folder : RunPaths(image, origin)) {
        folders.push_back(std::move(folder));
    }
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + name;
        if (Exists(candidate)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace macos

// Must stay out of line: if it were inlined, the return address would belong to its caller's
// caller, and @rpath or @loader_path could be resolved against the wrong image.
extern "C" __attribute__((noinline)) void* macos_dlopen(const char* path, int mode) {
    if (path == nullptr) {
        return dlopen(nullptr, mode);
    }
    const std::string resolved = macos::ResolveImagePath(path, __builtin_return_address(0));
    if (!resolved.empty()) {
        return dlopen(resolved.c_str(), mode);
    }
    // Let the system loader look for the bare name and explain a failure through dlerror().
    const char* slash = std::strrchr(path, '/');
    return dlopen(path[0] == '@' && slash != nullptr ? slash + 1 : path, mode);
}
