/*
 * Presents a folder tree as a volume with a current folder, for walking folders, finding files by
 * pattern and reading dates, label, serial number and type. Names are resolved against the
 * directory listing, an exact match first and then one that ignores ASCII case, and the spelling
 * on disk is kept. The current folder is a list of names below the root, private to the object;
 * the process's working directory is not changed. GetFirstFile must run before GetNextFile, as it
 * issues the handle. With an empty root, lookups fail without touching the file system.
 */
#include "drusk/vesk_volume.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "drusk/vesk_string.h"
#include "lorn/host.h"

namespace {

char32_t FoldASCII(char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; }

// UTF-8 to code points; a malformed byte stands for itself, so every name can be matched.
std::u32string CodePoints(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xC3 starts two bytes, 0xE2 three and 0xF0 four. 0 marks
        // a continuation byte or one that cannot start a sequence.
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            out += lead;
            ++i;
            continue;
        }
        // Masks off the length bits: for length 2 the mask is 0x1F, so C3 A9 gives 3, then (3 <<
        // 6) | 0x29 = 0xE9.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = valid && (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            out += lead;
            ++i;
            continue;
        }
        out += c;
        i += length;
    }
    return out;
}

bool SameFolded(const std::string& a, const std::string& b) {
    const std::u32string x = CodePoints(a);
    const std::u32string y = CodePoints(b);
    if (x.size() != y.size()) {
        return false;
    }
    for (size_t i = 0; i < x.size(); ++i) {
        if (FoldASCII(x[i]) != FoldASCII(y[i])) {
            return false;
        }
    }
    return true;
}

enum class Kind { Any, Folder, File };

bool IsKind(const std::string& path, Kind kind) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder and a dangling link as
    // missing.
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    switch (kind) {
        case Kind::Folder:
            return S_ISDIR(info.st_mode);
        case Kind::File:
            return S_ISREG(info.st_mode);
        default:
            return true;
    }
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) {
        return names;
    }
    while (const dirent* entry = readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    // readdir returns entries in no fixed order; sorting makes searches and case-insensitive picks
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The name on disk of the entry `name` of `folder`: the exact name when it exists, else the first
// (in name order) that differs from it only in ASCII case.
bool FindEntry(const std::string& folder, const std::string& name, Kind kind, std::string* actual) {
    // With "Media" and "media" on disk, "media" finds itself and "MEDIA" finds "Media", which
    // sorts first.
    if (IsKind(Join(folder, name), kind)) {
        *actual = name;
        return true;
    }
    for (const std::string& candidate : ListFolder(folder)) {
        if (SameFolded(candidate, name) && IsKind(Join(folder, candidate), kind)) {
            *actual = candidate;
            return true;
        }
    }
    return false;
}

// Text of /proc mount fields: "\040" and the like stand for bytes.
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

}  // namespace

namespace drusk {

// `*` matches any run of characters, including none, and `?` one code point; letters match without
// regard to ASCII case. The whole name must match, so "*.mov" accepts "A.MOV" but not "a.mov.bak".
bool MatchFilePattern(const std::string& pattern, const std::string& name) {
    const std::u32string p = CodePoints(pattern);
    const std::u32string n = CodePoints(name);
    size_t pi = 0;
    size_t ni = 0;
    size_t star = std::u32string::npos;
    size_t resume = 0;
    // Greedy matching with one backtrack point: linear in practice, never exponential.
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == U'*') {
            star = pi++;
            resume = ni;
        } else if (pi < p.size() && (p[pi] == U'?' || FoldASCII(p[pi]) == FoldASCII(n[ni]))) {
            ++pi;
            ++ni;
        } else if (star != std::u32string::npos) {
            // On a mismatch the last star takes one more character and matching restarts behind
            // it. For "*.mov" and "a.b.mov", the dot at index 1 matches, "m" fails on "b", and the
            // star grows until the dot at index 3 fits.
            pi = star + 1;
            ni = ++resume;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*') {
        ++pi;
    }
    return pi == p.size();
}

}  // namespace drusk

namespace {

ILornString* NewString(const std::string& utf8) {
    ILornString* string = nullptr;
    if (lorn::CreateString(&string) < 0) {
        return nullptr;
    }
    string->SetText(kLornUTF8, utf8.data(), static_cast<int32_t>(utf8.size()));
    return string;
}

// A null string becomes an empty one, so the ILornString overloads of ChangeDir and DirExists pass
// on an empty name rather than a null pointer.
std::string UTF8(ILornString* string) {
    if (string == nullptr) {
        return {};
    }
    const char* text = string->GetUTF8Text();
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

struct VeskVolume::Impl {
    // A search keeps the names found at its start and the index of the next to hand out, so
    // changing folder does not disturb it.
    struct Search {
        std::vector<std::string> names;
        size_t next = 0;
    };

    std::string root;               // without trailing separators ("/" for the file-system root)
    std::vector<std::string> dirs;  // folders entered below the root, as named on disk
    std::map<SearchHandle, Search> searches;
    // Starts at 1 because GetFirstFile gives 0 for no search.
    SearchHandle nextHandle = 1;

    explicit Impl(std::string path) : root(std::move(path)) {
        while (root.size() > 1 && root.back() == '/') {
            root.pop_back();
        }
    }

    std::string Folder(const std::vector<std::string>& entered) const {
        std::string folder = root;
        for (const std::string& dir : entered) {
            folder = Join(folder, dir);
        }
        return folder;
    }
    std::string Current() const { return Folder(dirs); }

    // The folders entered after walking `name` from the current folder; false when a component
    // is missing or the name is malformed (*malformed then set).
    bool Walk(const std::string& name, std::vector<std::string>* entered, bool* malformed) const {
        *malformed = false;
        if (root.empty() || name.empty() || name.find('\0') != std::string::npos) {
            *malformed = !root.empty();
            return false;
        }
        // A leading slash starts at the volume's root, not the file system's; other names start
        // from the current folder.
        std::vector<std::string> path = name.front() == '/' ? std::vector<std::string>() : dirs;
        size_t at = 0;
        // With `<=` a trailing slash yields one last empty component; `at` then becomes size + 1
        // and stops the loop. "a//b/" yields "a", "", "b" and "", and the empty ones are skipped.
        while (at <= name.size()) {
            const size_t slash = std::min(name.find('/', at), name.size());
            const std::string component = name.substr(at, slash - at);
            at = slash + 1;
            if (component.empty() || component == ".") {
                continue;
            }
            // Parent steps count as malformed, even where they would stay below the root.
            if (component == "..") {
                *malformed = true;
                return false;
            }
            std::string actual;
            // The component is looked up inside the folders resolved so far, so the stored path
            // uses disk spelling: "MEDIA/clips" may become "Media/Clips".
            if (!FindEntry(Folder(path), component, Kind::Folder, &actual)) {
                return false;
            }
            path.push_back(actual);
        }
        *entered = std::move(path);
        return true;
    }
};

VeskVolume::VeskVolume(ILornString* path) : m_Impl(new Impl(UTF8(path))) {}

VeskVolume::VeskVolume(const VeskString& path) : m_Impl(new Impl(path.GetUTF8String())) {}

VeskVolume::~VeskVolume() { delete m_Impl; }

int32_t VeskVolume::ChangeDir(ILornString* name) { return ChangeDir(UTF8(name).c_str()); }

int32_t VeskVolume::ChangeDir(const VeskString& name) { return ChangeDir(name.GetUTF8String()); }

int32_t VeskVolume::ChangeDir(const char* utf8) {
    if (utf8 == nullptr) {
        return LORN_E_POINTER;
    }
    try {
        std::vector<std::string> entered;
        bool malformed = false;
        // Walk fills a separate list, so the current folder stays put when a component is missing.
        // A malformed name gives LORN_E_INVALIDARG, a missing folder LORN_E_FAIL.
        if (!m_Impl->Walk(utf8, &entered, &malformed)) {
            return malformed ? LORN_E_INVALIDARG : LORN_E_FAIL;
        }
        m_Impl->dirs = std::move(entered);
        return LORN_OK;
    } catch (...) {
        return LORN_E_OUTOFMEMORY;
    }
}

int32_t VeskVolume::DirExists(ILornString* name) { return DirExists(UTF8(name).c_str()); }

int32_t VeskVolume::DirExists(const VeskString& name) { return DirExists(name.GetUTF8String()); }

int32_t VeskVolume::DirExists(const char* utf8) {
    if (utf8 == nullptr) {
        return 0;
    }
    try {
        std::vector<std::string> entered;
        bool malformed = false;
        return m_Impl->Walk(utf8, &entered, &malformed) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

ILornString* VeskVolume::GetFirstFile(ILornString* pattern, SearchHandle& handle) {
    return GetFirstFile(UTF8(pattern).c_str(), handle);
}

ILornString* VeskVolume::GetFirstFile(const VeskString& pattern, SearchHandle& handle) {
    return GetFirstFile(pattern.GetUTF8String(), handle);
}

// Takes a snapshot of the matching regular files in the current folder, stores it under a new
// handle and lets GetNextFile return the first name. With no match the handle is 0 and the result
// null.
ILornString* VeskVolume::GetFirstFile(const char* utf8Pattern, SearchHandle& handle) {
    handle = 0;
    if (utf8Pattern == nullptr || m_Impl->root.empty()) {
        return nullptr;
    }
    try {
        const std::string folder = m_Impl->Current();
        Impl::Search search;
        for (const std::string& name : ListFolder(folder)) {
            if (drusk::MatchFilePattern(utf8Pattern, name) && IsKind(Join(folder, name), Kind::File)) {
                search.names.push_back(name);
            }
        }
        if (search.names.empty()) {
            return nullptr;
        }
        handle = m_Impl->nextHandle++;
        m_Impl->searches[handle] = std::move(search);
        return GetNextFile(handle);
    } catch (...) {
        handle = 0;
        return nullptr;
    }
}

// With two names, the call after the second finds `next` at 2, erases the search and returns null;
// from then on the handle is unknown and gives null again.
ILornString* VeskVolume::GetNextFile(SearchHandle handle) {
    const auto found = m_Impl->searches.find(handle);
    if (found == m_Impl->searches.end()) {
        return nullptr;
    }
    Impl::Search& search = found->second;
    if (search.next >= search.names.size()) {
        m_Impl->searches.erase(found);
        return nullptr;
    }
    return NewString(search.names[search.next++]);
}

ILornString* VeskVolume::GetFullPath() {
    try {
        const std::string folder = m_Impl->Current();
        // The path ends in one slash, so a file name can be appended directly; an empty root gives
        // an empty string.
        return NewString(folder.empty() || folder.back() == '/' ? folder : folder + "/");
    } catch (...) {
        return nullptr;
    }
}

ILornString* VeskVolume::GetPathSeparator() { return NewString("/"); }

uint32_t VeskVolume::GetModificationDate(ILornString* name) {
    try {
        return GetModificationDate(VeskString(UTF8(name).c_str()));
    } catch (...) {
        return 0;
    }
}

// Seconds since 1970 for an entry of the current folder, or 0 when it is missing or dated before
// 1970.
uint32_t VeskVolume::GetModificationDate(const VeskString& name) {
    if (m_Impl->root.empty()) {
        return 0;
    }
    try {
        const std::string folder = m_Impl->Current();
        std::string actual;
        if (!FindEntry(folder, name.GetUTF8String(), Kind::Any, &actual)) {
            return 0;
        }
        struct stat info {};
        if (stat(Join(folder, actual).c_str(), &info) != 0 || info.st_mtime < 0) {
            return 0;
        }
        // Times past the 32-bit range, reached in 2106, stay at the maximum rather than wrapping.
        return info.st_mtime > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_mtime);
    } catch (...) {
        return 0;
    }
}

// "/media/card" is labelled "card"; the file-system root has no last component and keeps "/".
ILornString* VeskVolume::GetVolumeLabel() {
    const std::string& root = m_Impl->root;
    if (root == "/") {
        return NewString("/");
    }
    const size_t slash = root.rfind('/');
    return NewString(slash == std::string::npos ? root : root.substr(slash + 1));
}

uint32_t VeskVolume::GetVolumeSerialNumber() {
    struct statvfs info {};
    if (m_Impl->root.empty() || statvfs(m_Impl->root.c_str(), &info) != 0) {
        return 0;
    }
    const uint64_t id = info.f_fsid;
    // Folds the upper half of the id into the lower so that both contribute: 0x0000000100000002
    // gives 3.
    return static_cast<uint32_t>(id ^ (id >> 32));
}

Vesk::_VeskVolumeType VeskVolume::GetVolumeType() {
    char resolved[PATH_MAX];
    // The mount table lists resolved paths, so symbolic links in the root must be resolved before
    // comparing.
    if (m_Impl->root.empty() || realpath(m_Impl->root.c_str(), resolved) == nullptr) {
        return Vesk::kVeskVolumeType_Unknown;
    }
    const std::string path = resolved;
    FILE* mounts = std::fopen("/proc/self/mounts", "r");
    if (mounts == nullptr) {
        return Vesk::kVeskVolumeType_Fixed;
    }
    std::string bestMount;
    std::string bestType;
    char line[4096];
    while (std::fgets(line, sizeof line, mounts) != nullptr) {
        char device[1024];
        char point[2048];
        char type[256];
        if (std::sscanf(line, "%1023s %2047s %255s", device, point, type) != 3) {
            continue;
        }
        const std::string mount = Unescape(point);
        // The slash test keeps "/media/card2" from counting as inside "/media/card".
        const bool inside = path == mount || mount == "/" ||
                            (path.size() > mount.size() && path.compare(0, mount.size(), mount) == 0 &&
                             path[mount.size()] == '/');
        // The longest mount point is the one that holds the path: "/media/card" beats "/". At
        // equal length the later line wins, as a later mount covers an earlier one.
        if (inside && mount.size() >= bestMount.size()) {
            bestMount = mount;
            bestType = type;
        }
    }
    std::fclose(mounts);
    static const char* const kRemovable[] = {"vfat", "msdos", "exfat", "fat", "fuseblk.exfat"};
    static const char* const kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "afpfs", "fuse.sshfs"};
    for (const char* name : kRemovable) {
        if (bestType == name) {
            return Vesk::kVeskVolumeType_Removable;
        }
    }
    for (const char* name : kNetwork) {
        if (bestType == name) {
            return Vesk::kVeskVolumeType_Network;
        }
    }
    // Types in neither list, and an empty type when no line matched, count as fixed.
    return Vesk::kVeskVolumeType_Fixed;
}
