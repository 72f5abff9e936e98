#include "cpu/cpu.h"

#include <atomic>
#include <cpuid.h>
#include <sys/mman.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<unsigned int> g_detected{0};  // 0: not yet detected
std::atomic<unsigned int> g_mask{~0u};
std::atomic<unsigned int> g_environment_mask{~0u};  // VESK_CPU_MASK, read once with the detection

bool OsSavesAvxState() {
    unsigned int eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    if (!(ecx & bit_OSXSAVE)) return false;
    unsigned int xcr0_lo, xcr0_hi;
    __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    (void)xcr0_hi;
    return (xcr0_lo & 0x6) == 0x6;  // XMM and YMM state
}

unsigned int Detect() {
    unsigned int word = CPU_FEATURE_GENERIC;
    unsigned int eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        if (edx & bit_SSE2) word |= CPU_FEATURE_SSE2;
        if (ecx & bit_SSE3) word |= CPU_FEATURE_SSE3;
        if (ecx & bit_SSSE3) word |= CPU_FEATURE_SSSE3;
        if (ecx & bit_SSE4_1) word |= CPU_FEATURE_SSE41;
        if (ecx & bit_SSE4_2) word |= CPU_FEATURE_SSE42;
        const bool avx = (ecx & bit_AVX) && OsSavesAvxState();
        if (avx) {
            word |= CPU_FEATURE_AVX;
            if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX2)) word |= CPU_FEATURE_AVX2;
        }
    }
    return word;
}

// VESK_CPU_MASK: a level name keeps that level and the ones below it, a number (strtoul, any base)
// the bits it names; unset, empty or unreadable keeps every bit, so a typo never disables the
// kernels silently; an unreadable one is named on stderr.
unsigned int EnvironmentMask() {
    const char* text = std::getenv("VESK_CPU_MASK");
    if (text == nullptr || *text == '\0') return ~0u;
    static const struct {
        const char* name;
        unsigned int top;
    } kLevels[] = {
        {"generic", CPU_FEATURE_GENERIC}, {"c", CPU_FEATURE_GENERIC}, {"sse2", CPU_FEATURE_SSE2},
        {"sse3", CPU_FEATURE_SSE3},       {"ssse3", CPU_FEATURE_SSSE3}, {"sse41", CPU_FEATURE_SSE41},
        {"sse42", CPU_FEATURE_SSE42},     {"avx", CPU_FEATURE_AVX},     {"avx2", CPU_FEATURE_AVX2},
    };
    for (const auto& level : kLevels) {
        if (std::strcmp(text, level.name) == 0) return (level.top << 1) - 1;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end != text && *end == '\0') return static_cast<unsigned int>(value);
    std::fprintf(stderr, "VESK_CPU_MASK=%s is neither a level name nor a number: ignored\n", text);
    return ~0u;
}

// Levels nest: a level counts only when every level below it is present too.
unsigned int Nested(unsigned int word) {
    unsigned int kept = 0;
    for (unsigned int bit = CPU_FEATURE_GENERIC; bit <= CPU_FEATURE_AVX2; bit <<= 1) {
        if (!(word & bit)) break;
        kept |= bit;
    }
    return kept;
}

}  // namespace

extern "C" {

void* cpu_aligned_alloc(size_t bytes, size_t alignment) {
    if (bytes == 0 || alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, alignment, bytes) != 0) return nullptr;
    return p;
}

void cpu_aligned_free(void* p) { std::free(p); }

void* cpu_aligned_zalloc(size_t bytes, size_t alignment) {
    if (bytes == 0 || alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return nullptr;
    // calloc skips the fill for memory fresh from the system; its blocks carry max_align_t's alignment.
    if (alignment <= alignof(std::max_align_t)) return std::calloc(1, bytes);
    void* p = cpu_aligned_alloc(bytes, alignment);
    if (p != nullptr) std::memset(p, 0, bytes);
    return p;
}

void* cpu_large_zalloc(size_t bytes) {
    constexpr size_t kLargePage = size_t{2} << 20;
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kLargePage) return nullptr;
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer watches heap blocks only: its builds keep large buffers on the heap.
    return cpu_aligned_zalloc(bytes, 64);
#endif
    const size_t length = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    // Map one large page more than needed and trim both ends to a 2 MiB boundary.
    void* mapped = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const size_t tail = kLargePage - (aligned - start);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // a hint; without it, small pages
#endif
    return reinterpret_cast<void*>(aligned);
}

void cpu_large_free(void* p, size_t bytes) {
    constexpr size_t kLargePage = size_t{2} << 20;
    if (p == nullptr || bytes == 0) return;
#if defined(__SANITIZE_ADDRESS__)
    cpu_aligned_free(p);
    return;
#endif
    munmap(p, (bytes + kLargePage - 1) & ~(kLargePage - 1));
}

void cpu_fast_memcpy(void* dst, const void* src, size_t n) {
    if (n) std::memcpy(dst, src, n);
}

void cpu_fast_memset(void* dst, int value, size_t n) {
    if (n) std::memset(dst, value, n);
}

int cpu_fast_memcmp(const void* a, const void* b, size_t n) { return n ? std::memcmp(a, b, n) : 0; }

void __intel_cpu_indicator_init(void) {
    if (g_detected.load(std::memory_order_acquire) == 0) {
        g_environment_mask.store(EnvironmentMask() | CPU_FEATURE_GENERIC, std::memory_order_release);
        g_detected.store(Detect(), std::memory_order_release);
    }
}

unsigned int cpu_feature_word(void) {
    __intel_cpu_indicator_init();
    return Nested(g_detected.load(std::memory_order_acquire) & g_environment_mask.load(std::memory_order_acquire) &
                  (g_mask.load(std::memory_order_acquire) | CPU_FEATURE_GENERIC));
}

void cpu_set_feature_mask(unsigned int mask) { g_mask.store(mask, std::memory_order_release); }

}  // extern "C"
