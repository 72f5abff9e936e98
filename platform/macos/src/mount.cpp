/*
 * Lists mounted file systems as statfs records and reports the free space of a volume. Both
 * queries look first at a table installed by SetMountTableForTesting and otherwise ask the system,
 * through /proc/self/mounts or statvfs. g_Lock guards only that table.
 */
#include "macos/mount.h"

#include <mntent.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace macos {

namespace {

std::mutex g_Lock;
std::unique_ptr<std::vector<MountEntry>> g_Table;

void CopyText(char* to, size_t size, const std::string& text) {
    // size must be at least 1, or size - 1 would wrap. Longer text is cut to leave room for the
    // terminator.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

bool SystemMounts(std::vector<MountEntry>& out) {
    FILE* mounts = setmntent("/proc/self/mounts", "r");
    if (mounts == nullptr) {
        return false;
    }
    mntent entry{};
    char buffer[4096];
    // The strings in entry point into buffer, which the next call overwrites.
    while (getmntent_r(mounts, &entry, buffer, sizeof buffer) != nullptr) {
        out.push_back({entry.mnt_fsname, entry.mnt_dir, entry.mnt_type});
    }
    endmntent(mounts);
    return true;
}

}  // namespace

void SetMountTableForTesting(const std::vector<MountEntry>* table) {
    std::lock_guard<std::mutex> lock(g_Lock);
    // Keeps its own copy, so the caller's table may go away afterwards. Null brings back the
    // system's data.
    g_Table = table == nullptr ? nullptr : std::make_unique<std::vector<MountEntry>>(*table);
}

int getmntinfo(struct statfs** out, int) {
    if (out == nullptr) {
        return 0;
    }
    *out = nullptr;
    std::vector<MountEntry> entries;
    // Kept apart from entries so that an installed but empty table gives 0 mounts instead of
    // falling back to the system.
    bool injected = false;
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        if (g_Table) {
            entries = *g_Table;
            injected = true;
        }
    }
    if (!injected && !SystemMounts(entries)) {
        return 0;
    }
    // The caller gets a pointer into this vector: it must not free it, and the records last only
    // until the same thread calls again.
    thread_local std::vector<struct statfs> records;
    records.assign(entries.size(), {});
    for (size_t i = 0; i < entries.size(); ++i) {
        CopyText(records[i].f_mntfromname, MNAMELEN, entries[i].device);
        CopyText(records[i].f_mntonname, MNAMELEN, entries[i].mountPoint);
        CopyText(records[i].f_fstypename, MFSTYPENAMELEN, entries[i].type);
    }
    *out = records.empty() ? nullptr : records.data();
    return static_cast<int>(records.size());
}

bool VolumeAvailableBytes(const char* path, uint64_t* out) {
    if (path == nullptr || out == nullptr) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        if (g_Table) {
            for (const MountEntry& entry : *g_Table) {
                // A negative figure means the table does not supply one, and the query goes on to
                // statvfs. The path must equal the mount point exactly.
                if (entry.availableBytes >= 0 && entry.mountPoint == path) {
                    *out = static_cast<uint64_t>(entry.availableBytes);
                    return true;
                }
            }
        }
    }
    struct statvfs volume {};
    // f_bavail counts blocks of f_frsize bytes, so 1000 blocks of 4096 give 4,096,000 bytes.
    if (statvfs(path, &volume) != 0) {
        return false;
    }
    *out = static_cast<uint64_t>(volume.f_bavail) * static_cast<uint64_t>(volume.f_frsize);
    return true;
}

}  // namespace macos
