/*
 * Measures peak memory on Linux, either of this process or of a shell command run as a child. For
 * the process, construct PeakResidentGrowth just before the work and ask for the growth after it;
 * RunMeasured does its whole measurement in one call.
 */
#include "vesk_test/peak_memory.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vesk_test {

namespace {

// A "Name:   123 kB" line of /proc/self/status, in KiB; 0 when absent.
uint64_t StatusKiB(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name, 0) == 0) {
            std::istringstream value(line.substr(name.size()));
            uint64_t kib = 0;
            value >> kib;
            return kib;
        }
    }
    return 0;
}

}  // namespace

PeakResidentGrowth::PeakResidentGrowth() {
    std::ofstream clear("/proc/self/clear_refs");
    // Writing 5 resets the kernel's high-water mark VmHWM to the current resident size. The flush
    // forces the write now, so that good() below sees a refusal.
    clear << "5" << std::flush;
    m_Reset = clear.good();
    clear.close();
    m_Before = StatusKiB("VmRSS:");
}

uint64_t PeakResidentGrowth::GrowthKiB() const {
    const uint64_t peak = StatusKiB("VmHWM:");
    // Avoids unsigned wrap-around when the peak is below the starting size.
    return peak > m_Before ? peak - m_Before : 0;
}

MeasuredRun RunMeasured(const std::string& commandLine) {
    MeasuredRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return run;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return run;
    }
    if (child == 0) {
        ::dup2(pipeEnds[1], 1);
        ::dup2(pipeEnds[1], 2);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // Drains the pipe to its end before waiting; a child blocked on a full pipe would never exit.
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) run.output.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR) break;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    struct rusage usage {};
    // The child's own peak and its waited-for children's (the shell's command).
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Linux gives ru_maxrss in KiB.
    run.peakKiB = static_cast<uint64_t>(usage.ru_maxrss);
    return run;
}

}  // namespace vesk_test
