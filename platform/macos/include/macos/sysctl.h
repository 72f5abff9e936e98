// Processor counts through sysctl's hardware names, as the plug-ins ask for them.
#pragma once

#include <cstddef>

inline constexpr int CTL_HW = 6;
inline constexpr int HW_NCPU = 3;
inline constexpr int HW_AVAILCPU = 25;

// Answers {CTL_HW, HW_NCPU} (processors configured) and {CTL_HW, HW_AVAILCPU} (processors this
// process may run on) as a 4-byte int. 0 on success; -1 with errno set otherwise (ENOENT for other
// names, EINVAL for a null or short answer buffer, EPERM for a new value).
int sysctl(int* name, unsigned int nameLength, void* oldValue, size_t* oldLength, void* newValue, size_t newLength);

namespace macos {

// Makes sysctl report these counts (values < 0 restore the system's own), so tests can try
// machines that report no processors.
void SetProcessorCountsForTesting(int available, int configured);

}  // namespace macos
