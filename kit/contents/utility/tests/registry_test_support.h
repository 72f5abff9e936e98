// What the essence registry's tests share: a file I/O factory for the test's life, cutting a file
// as an interrupted recording leaves it, and ffprobe's frame count.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <wendal/file_io.h>

#include "vesk_test/support.h"

namespace registry_test {

struct Factory {
    IFileIOFactory* f = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    ~Factory() { f->Release(); }
    Factory() = default;
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;
};

inline void Truncate(const std::string& path, unsigned long long length) {
    ASSERT_EQ(vesk_test::Run("truncate -s " + std::to_string(length) + " " + vesk_test::ShellQuote(path)).exitCode, 0);
}

// Frames ffprobe decodes from the first stream of a kind ("v" or "a"). The count is the last line:
// ffprobe may note things about the file before it.
inline std::string ProbeCount(const std::string& path, const char* kind = "v") {
    const auto run = vesk_test::Run("ffprobe -v error -count_frames -select_streams " + std::string(kind) +
                                    ":0 -show_entries stream=nb_read_frames -of default=nw=1:nk=1 " +
                                    vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string last;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) last = line;
    }
    return last;
}

}  // namespace registry_test
