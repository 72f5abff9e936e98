/*
 * Exercises the aligned and large allocators, the fast memory routines and the processor feature
 * word, comparing them with outside references where there are some: the standard memory functions
 * and the flags the kernel lists in /proc/cpuinfo. The caller's feature mask is state shared by
 * the whole process, so a test that narrows it puts back ~0u before it ends. The environment's
 * mask is tested by starting this same executable again as a child and parsing the words it
 * prints.
 */
#include "cpu/cpu.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CpuAlignedAlloc, AlignsAndRefusesBadRequests) {
    for (size_t alignment : {8, 16, 32, 64, 4096}) {
        // 15, 16 and 17 sit on both sides of a 16-byte boundary, so a size rounded the wrong way
        // shows up in the fill below.
        for (size_t bytes : {1, 15, 16, 17, 1000, 1 << 20}) {
            void* p = cpu_aligned_alloc(bytes, alignment);
            ASSERT_NE(p, nullptr) << bytes << " @ " << alignment;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
            std::memset(p, 0xA5, bytes);  // the whole block is usable
            cpu_aligned_free(p);
        }
    }
    EXPECT_EQ(cpu_aligned_alloc(0, 16), nullptr);
    EXPECT_EQ(cpu_aligned_alloc(64, 24), nullptr);  // not a power of two
    EXPECT_EQ(cpu_aligned_alloc(64, 2), nullptr);   // below pointer size
    // Rounding this size up to a multiple of 16 would wrap to 0, so the request has to be refused
    // before such arithmetic yields a tiny block.
    EXPECT_EQ(cpu_aligned_alloc(SIZE_MAX - 8, 16), nullptr);
    cpu_aligned_free(nullptr);
}

TEST(CpuAlignedAlloc, ZeroedBlocksAreZeroEvenOnReusedMemory) {
    for (size_t alignment : {8, 16, 64}) {
        for (size_t bytes : {1, 17, 1000, 1 << 20}) {
            // Dirty a block of the same size first, so that the allocator may hand the memory back.
            void* dirty = cpu_aligned_alloc(bytes, alignment);
            ASSERT_NE(dirty, nullptr);
            std::memset(dirty, 0xA5, bytes);
            cpu_aligned_free(dirty);
            auto* p = static_cast<uint8_t*>(cpu_aligned_zalloc(bytes, alignment));
            ASSERT_NE(p, nullptr) << bytes << " @ " << alignment;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
            size_t nonzero = 0;
            for (size_t i = 0; i < bytes; ++i) nonzero += p[i] != 0;
            EXPECT_EQ(nonzero, 0u) << bytes << " @ " << alignment;
            cpu_aligned_free(p);
        }
    }
    EXPECT_EQ(cpu_aligned_zalloc(0, 16), nullptr);
    EXPECT_EQ(cpu_aligned_zalloc(64, 24), nullptr);
    EXPECT_EQ(cpu_aligned_zalloc(SIZE_MAX - 8, 16), nullptr);
}

TEST(CpuLargeAlloc, ZeroAlignedWritableAndReleased) {
    // One byte more than 2 MiB forces a size that is not a whole number of 2 MiB units.
    for (size_t bytes : {size_t{1}, size_t{4096}, size_t{(2 << 20) + 1}, size_t{12 << 20}}) {
        auto* p = static_cast<uint8_t*>(cpu_large_zalloc(bytes));
        ASSERT_NE(p, nullptr) << bytes;
#if defined(__SANITIZE_ADDRESS__)
        // Under AddressSanitizer only 64-byte alignment is required; other builds must deliver 2
        // MiB alignment.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
#else
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2 << 20), 0u);
#endif
        size_t nonzero = 0;
        // Samples every 509th byte to keep the 12 MiB case quick; the odd step lands on different
        // offsets within each page.
        for (size_t i = 0; i < bytes; i += 509) nonzero += p[i] != 0;
        // The stride can miss the end (for 4096 bytes it stops at 4072), so the last byte is added
        // separately.
        EXPECT_EQ(nonzero + p[bytes - 1], 0u);
        std::memset(p, 0x5A, bytes);  // the whole block is usable
        cpu_large_free(p, bytes);
    }
    EXPECT_EQ(cpu_large_zalloc(0), nullptr);
    EXPECT_EQ(cpu_large_zalloc(SIZE_MAX - 8), nullptr);
    cpu_large_free(nullptr, 16);
}

TEST(CpuFastMemory, MatchesTheStandardOperationsAtEveryOffset) {
    std::mt19937 rng(7);
    // The furthest write ends at 16 + 511 = 527, which leaves untouched bytes behind it to reveal
    // an overrun.
    std::vector<uint8_t> src(600), dst(600), ref(600);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    for (size_t off = 0; off < 17; ++off) {
        for (size_t n : {0, 1, 15, 16, 17, 31, 33, 255, 511}) {
            std::fill(dst.begin(), dst.end(), 0x11);
            ref = dst;
            // The source offset falls as the destination's rises (0 with 16, 16 with 0), so the
            // two pointers meet in many relative alignments.
            cpu_fast_memcpy(dst.data() + off, src.data() + (16 - off), n);
            std::memcpy(ref.data() + off, src.data() + (16 - off), n);
            // Whole buffers are compared, not just the n bytes, so a write before or after the
            // range fails too.
            ASSERT_EQ(dst, ref) << "copy off " << off << " n " << n;

            cpu_fast_memset(dst.data() + off, 0xFF, n);
            std::memset(ref.data() + off, 0xFF, n);
            ASSERT_EQ(dst, ref) << "fill off " << off << " n " << n;

            EXPECT_EQ(cpu_fast_memcmp(dst.data(), ref.data(), dst.size()), 0);
        }
    }
    uint8_t a[20] = {}, b[20] = {};
    // Only the last byte differs, past the first 16, so a comparison that skips the tail would
    // call the arrays equal; the 19-byte comparison below must not see it.
    b[19] = 1;
    EXPECT_LT(cpu_fast_memcmp(a, b, 20), 0);
    EXPECT_GT(cpu_fast_memcmp(b, a, 20), 0);
    EXPECT_EQ(cpu_fast_memcmp(a, b, 19), 0);
}

// Returns the words of the first "flags" line, which stands for all processors, or an empty set
// when the file has no such line.
std::set<std::string> KernelCpuFlags() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            std::set<std::string> flags;
            std::string w;
            while (words >> w) flags.insert(w);
            return flags;
        }
    }
    return {};
}

// The kernel's own reading of the processor is an outside check of ours.
TEST(CpuFeatureWord, AgreesWithTheKernelsFlags) {
    auto flags = KernelCpuFlags();
    ASSERT_FALSE(flags.empty());
    const unsigned int word = cpu_feature_word();
    // GENERIC has no counterpart among the kernel's flags, so it is checked apart from the table.
    EXPECT_TRUE(word & CPU_FEATURE_GENERIC);
    // The kernel lists SSE3 under the name "pni".
    const struct {
        unsigned int bit;
        const char* flag;
    } table[] = {
        {CPU_FEATURE_SSE2, "sse2"},   {CPU_FEATURE_SSE3, "pni"},    {CPU_FEATURE_SSSE3, "ssse3"},
        {CPU_FEATURE_SSE41, "sse4_1"}, {CPU_FEATURE_SSE42, "sse4_2"}, {CPU_FEATURE_AVX, "avx"},
        {CPU_FEATURE_AVX2, "avx2"},
    };
    for (const auto& row : table) {
        // Both sides are reduced to bool, so a bit that is set without the flag fails just as a
        // missing bit does.
        EXPECT_EQ((word & row.bit) != 0, flags.count(row.flag) != 0) << row.flag;
    }
}

TEST(CpuFeatureWord, MaskForcesThePlainBuildAndConcurrentInitAgrees) {
    const unsigned int full = cpu_feature_word();
    cpu_set_feature_mask(CPU_FEATURE_SSE2);
    // GENERIC survives a mask that leaves it out, and even the zero mask below.
    EXPECT_EQ(cpu_feature_word(), full & (CPU_FEATURE_SSE2 | CPU_FEATURE_GENERIC));
    cpu_set_feature_mask(0);
    EXPECT_EQ(cpu_feature_word(), unsigned(CPU_FEATURE_GENERIC));
    // Getting the full word back shows that a mask hides bits without losing them.
    cpu_set_feature_mask(~0u);
    EXPECT_EQ(cpu_feature_word(), full);

    std::vector<std::thread> threads;
    std::vector<unsigned int> seen(8);
    for (size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes only its own element, and the vector keeps its size, so no lock is
        // needed; the joins come before the reads.
        threads.emplace_back([&seen, i] {
            __intel_cpu_indicator_init();
            seen[i] = cpu_feature_word();
        });
    }
    for (auto& t : threads) t.join();
    for (unsigned int w : seen) EXPECT_EQ(w, full);
}

// Run by EnvironmentMaskLimitsTheWord in a child process started with VESK_CPU_MASK set; the
// environment is read once per process, so each mask needs a process of its own.
TEST(CpuFeatureWordChild, PrintsTheWord) {
    if (std::getenv("VESK_CPU_MASK_CHILD") == nullptr) GTEST_SKIP() << "run by EnvironmentMaskLimitsTheWord";
    // The parent parses these three lines with one sscanf, so their wording and order must match
    // the format there.
    std::printf("feature-word=%u\n", cpu_feature_word());
    cpu_set_feature_mask(CPU_FEATURE_SSE2);  // the caller's mask narrows the environment's further
    std::printf("with-sse2-mask=%u\n", cpu_feature_word());
    cpu_set_feature_mask(~0u);
    std::printf("restored=%u\n", cpu_feature_word());
}

TEST(CpuFeatureWord, EnvironmentMaskLimitsTheWord) {
    const unsigned int full = cpu_feature_word();
    // The levels this processor has, nested from the bottom.
    auto up_to = [full](unsigned int top) {
        unsigned int kept = 0;
        // Stops at the first level the processor lacks: without SSSE3, up_to(CPU_FEATURE_AVX2) is
        // GENERIC, SSE2 and SSE3 only. This relies on each level's bit being twice the one below.
        for (unsigned int bit = CPU_FEATURE_GENERIC; bit <= top && (full & bit); bit <<= 1) kept |= bit;
        return kept;
    };
    const struct {
        const char* mask;
        unsigned int word;
        // Whether the child has to complain about an unreadable mask.
        bool message;
    } cases[] = {
        {"generic", CPU_FEATURE_GENERIC, false},
        {"sse2", up_to(CPU_FEATURE_SSE2), false},
        {"ssse3", up_to(CPU_FEATURE_SSSE3), false},
        {"avx2", up_to(CPU_FEATURE_AVX2), false},
        {"0", CPU_FEATURE_GENERIC, false},                                      // GENERIC stays
        {"0x3", up_to(CPU_FEATURE_SSE2), false},
        {"0xF7", up_to(CPU_FEATURE_SSE3), false},                               // no SSSE3: nothing above it
        {"0x", full, true},                                                      // unreadable: every bit kept
        {"sse5", full, true},
        {"", full, false},
    };
    for (const auto& c : cases) {
        // The path uses this process's id because /proc/self would mean the shell that popen
        // starts. The filter keeps the child from running this test and starting children itself,
        // and 2>&1 brings a complaint on standard error into the pipe.
        const std::string command = "VESK_CPU_MASK_CHILD=1 VESK_CPU_MASK='" + std::string(c.mask) +
                                    "' /proc/" + std::to_string(getpid()) +
                                    "/exe --gtest_filter=CpuFeatureWordChild.PrintsTheWord 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
        // pclose waits for the child and returns its status, so a failed test or a crash there
        // fails here as well.
        ASSERT_EQ(pclose(pipe), 0) << c.mask << "\n" << output;
        unsigned int word = 0, with_sse2 = 0, restored = 0;
        // Skips the test runner's own output ahead of the first word.
        const size_t at = output.find("feature-word=");
        ASSERT_NE(at, std::string::npos) << output;
        ASSERT_EQ(std::sscanf(output.c_str() + at, "feature-word=%u\nwith-sse2-mask=%u\nrestored=%u", &word, &with_sse2,
                              &restored),
                  3)
            << output;
        EXPECT_EQ(word, c.word) << "VESK_CPU_MASK=" << c.mask;
        // Both masks apply together: with "generic" in the environment, the caller's SSE2 mask
        // still leaves GENERIC alone.
        EXPECT_EQ(with_sse2, c.word & up_to(CPU_FEATURE_SSE2)) << "VESK_CPU_MASK=" << c.mask;
        EXPECT_EQ(restored, c.word) << "VESK_CPU_MASK=" << c.mask;
        EXPECT_EQ(output.find("neither a level name nor a number") != std::string::npos, c.message)
            << "VESK_CPU_MASK=" << c.mask << "\n" << output;
    }
}

}  // namespace
