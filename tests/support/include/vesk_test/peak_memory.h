// How much memory a piece of work costs at its peak: the resident size's high-water mark, started
// afresh, against the resident size before the work; and the peak resident size of one command.
// Sanitizer builds reserve large address ranges, so address-space limits cannot bound a test's
// allocations; the resident peak can.
#pragma once

#include <cstdint>
#include <string>

namespace vesk_test {

class PeakResidentGrowth {
public:
    // Starts the process's peak afresh (Linux: "5" to /proc/self/clear_refs) and notes the
    // resident size.
    PeakResidentGrowth();
    // False when the kernel refused the reset: the peak then includes earlier work and says nothing.
    bool Measured() const { return m_Reset; }
    // KiB the peak since construction rose above the resident size at construction.
    uint64_t GrowthKiB() const;

private:
    bool m_Reset = false;
    uint64_t m_Before = 0;
};

// A command run through the shell, with its exit code, output and peak resident size.
struct MeasuredRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
    uint64_t peakKiB = 0;
};
MeasuredRun RunMeasured(const std::string& commandLine);

}  // namespace vesk_test
