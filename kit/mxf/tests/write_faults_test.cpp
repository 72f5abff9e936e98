// Writes that fail part way: the OP1b writer's frame padding, and the OP1b salvage's rewrite
// (footer and random index pack, then header region). The fault comes from a write() of this
// test program that stands in front of the C library's for one file.
#include "write_faults.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "mostel/log.h"
#include "op1b_recorder.h"
#include "op1b_source.h"

namespace {

std::mutex g_mutex;
std::string g_path;  // empty: disarmed
mxf_test::WriteFault g_fault;
std::atomic<int> g_count{0};
std::atomic<int> g_failed{0};
std::atomic<bool> g_armed{false};

using WriteFunction = ssize_t (*)(int, const void*, size_t);

WriteFunction NextWrite() {
    static const auto next = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
    return next;
}

bool IsArmedFile(int fd) {
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    return g_path == target;
}

}  // namespace

// Every library of the process resolves write() here first.
extern "C" ssize_t write(int fd, const void* data, size_t length) {
    if (g_armed.load()) {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_path.empty() && IsArmedFile(fd)) {
            const int ordinal = ++g_count;
            if (g_fault(ordinal, length, lseek(fd, 0, SEEK_CUR))) {
                ++g_failed;
                errno = EIO;
                return -1;
            }
        }
    }
    return NextWrite()(fd, data, length);
}

namespace mxf_test {

WriteFaults::WriteFaults(const std::string& path, WriteFault fault) {
    NextWrite();
    char resolved[PATH_MAX];
    std::lock_guard<std::mutex> lock(g_mutex);
    g_path = realpath(path.c_str(), resolved) ? resolved : path;
    g_fault = std::move(fault);
    g_count = 0;
    g_failed = 0;
    g_armed = true;
}

WriteFaults::~WriteFaults() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_armed = false;
    g_path.clear();
    g_fault = nullptr;
}

int WriteFaults::Count() const { return g_count.load(); }
int WriteFaults::Failed() const { return g_failed.load(); }

}  // namespace mxf_test

namespace {

using kivo_middle_common::LogCapture;
using mxf_test::WriteFaults;

// A frame whose length is not a multiple of 4 is padded with its own small write; when that
// write fails the frame write fails, and the frame is not indexed.
TEST(WriteFaultsTest, FailedPaddingFailsTheFrameWrite) {
    const std::string dir = vesk_test::ScratchDir();
    const std::string path = dir + "/padding.mxf";
    op1b_test::Recording rec;
    rec.frames = op1b_test::PlainFrames(3);
    for (op1b_test::Frame& f : rec.frames) f.bytes.resize(1001);  // 3 bytes of padding each
    std::vector<long long> results;
    LogCapture log;
    long recorded = 0;
    {
        // Armed on the file the writer's Open will truncate; a padding write is 3 bytes long.
        vesk_test::WriteFileBytes(path, {});
        WriteFaults faults(path, [](int, size_t length, off_t) { return length == 3; });
        recorded = op1b_test::Record(path, rec, true, &results);
        EXPECT_EQ(faults.Failed(), 1);
    }
    EXPECT_EQ(recorded, -1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], -1);
    EXPECT_TRUE(log.HasMessage("Write Padding Error."));
}

}  // namespace
