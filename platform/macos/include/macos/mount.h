// The mounted file systems as the system's mount list gives them (getmntinfo), and the free bytes
// of the volume that holds a path. Tests can put a mount table of their own in place of the
// system's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace macos {

inline constexpr int MFSTYPENAMELEN = 16;
inline constexpr int MNAMELEN = 1024;
inline constexpr int MNT_WAIT = 1;
inline constexpr int MNT_NOWAIT = 2;

// One mounted file system; the texts are NUL-terminated (cut to fit).
struct statfs {
    char f_fstypename[MFSTYPENAMELEN];
    char f_mntonname[MNAMELEN];    // mount point
    char f_mntfromname[MNAMELEN];  // device mounted, as "/dev/disk2s1"
};

// Points *out at the mounted file systems, in the system's order, and answers their count; the
// records belong to the calling thread and stay valid until its next call. 0 (out null) when the
// list cannot be read or out is null. `flags` (MNT_WAIT, MNT_NOWAIT) makes no difference here.
int getmntinfo(struct statfs** out, int flags);

struct MountEntry {
    std::string device;
    std::string mountPoint;
    std::string type;
    // When not negative, VolumeAvailableBytes answers this for the mount point itself (a volume
    // of a size the machine does not have).
    int64_t availableBytes = -1;
};

// Tests: getmntinfo lists `table` (copied) instead of the system's mounts; null restores them.
void SetMountTableForTesting(const std::vector<MountEntry>* table);

// Bytes an unprivileged user may still write on the volume that holds `path` (what df reports
// as available: blocks available times fragment size). False (out unchanged) when the path
// cannot be looked up or out is null.
bool VolumeAvailableBytes(const char* path, uint64_t* out);

}  // namespace macos
