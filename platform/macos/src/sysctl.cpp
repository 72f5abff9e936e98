/*
 * Answers two hardware queries, the configured and the available processor count, from test
 * overrides or from Linux. The name is checked first, then any attempt to write, then the result
 * buffer, so the first failing check decides errno. An override of 0 or more wins, while -1 means
 * none is set.
 */
#include "macos/sysctl.h"

#include <errno.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<int> g_AvailableOverride{-1};
std::atomic<int> g_ConfiguredOverride{-1};

int Configured() {
    const int forced = g_ConfiguredOverride.load();
    if (forced >= 0) {
        return forced;
    }
    const long count = sysconf(_SC_NPROCESSORS_CONF);
    return count > 0 ? static_cast<int>(count) : 0;
}

int Available() {
    const int forced = g_AvailableOverride.load();
    if (forced >= 0) {
        return forced;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors the calling thread may run on, so a thread pinned to 2 of 8 gets 2.
    // The online count serves only if this call fails.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 0;
}

}  // namespace

int sysctl(int* name, unsigned int nameLength, void* oldValue, size_t* oldLength, void* newValue, size_t) {
    if (name == nullptr || nameLength != 2 || name[0] != CTL_HW || (name[1] != HW_NCPU && name[1] != HW_AVAILCPU)) {
        errno = ENOENT;
        return -1;
    }
    if (newValue != nullptr) {
        errno = EPERM;
        return -1;
    }
    if (oldValue == nullptr || oldLength == nullptr || *oldLength < sizeof(int)) {
        errno = EINVAL;
        return -1;
    }
    const int count = name[1] == HW_NCPU ? Configured() : Available();
    std::memcpy(oldValue, &count, sizeof count);
    *oldLength = sizeof count;
    return 0;
}

namespace macos {

void SetProcessorCountsForTesting(int available, int configured) {
    // Any negative argument clears the override; 0 is a real forced count.
    g_AvailableOverride.store(available < 0 ? -1 : available);
    g_ConfiguredOverride.store(configured < 0 ? -1 : configured);
}

}  // namespace macos
