/* Processor services the codecs use: aligned allocation, fast fill, copy and compare, and the
 * processor-feature word that chooses between kernel builds. */
#ifndef VESK_CPU_CPU_H
#define VESK_CPU_CPU_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Feature bits of the processor-feature word. CPU_FEATURE_GENERIC is always set once initialised. */
enum {
    CPU_FEATURE_GENERIC = 1u << 0,
    CPU_FEATURE_SSE2 = 1u << 1,
    CPU_FEATURE_SSE3 = 1u << 2,
    CPU_FEATURE_SSSE3 = 1u << 3,
    CPU_FEATURE_SSE41 = 1u << 4,
    CPU_FEATURE_SSE42 = 1u << 5,
    CPU_FEATURE_AVX = 1u << 6,
    CPU_FEATURE_AVX2 = 1u << 7
};

/* Memory aligned to `alignment` (a power of two, at least sizeof(void*)); null on failure,
 * on a zero size or on a bad alignment. Release with cpu_aligned_free. */
void* cpu_aligned_alloc(size_t bytes, size_t alignment);
void cpu_aligned_free(void* p);
/* The same, filled with zeros. Large blocks come from the system already zero and cost no memory
 * until a page is written, so a buffer that is mostly never written stays cheap. */
void* cpu_aligned_zalloc(size_t bytes, size_t alignment);

/* Zeroed memory for large buffers, straight from the system and 2 MiB aligned: pages cost nothing
 * until written, and where the system offers large pages they are asked for, so that first writes
 * fault once per 2 MiB rather than once per page. Address-sanitizer builds take heap blocks aligned
 * to 64 bytes instead, which the sanitizer watches. Null on failure or a zero size. Release with
 * cpu_large_free and the same byte count. */
void* cpu_large_zalloc(size_t bytes);
void cpu_large_free(void* p, size_t bytes);

/* Same contracts as memcpy, memset and memcmp (no overlap for the copy). */
void cpu_fast_memcpy(void* dst, const void* src, size_t n);
void cpu_fast_memset(void* dst, int value, size_t n);
int cpu_fast_memcmp(const void* a, const void* b, size_t n);

/* The processor-feature word; initialises it on first use. Levels nest in the order of the bits
 * above: a level is set only with every level below it. The environment variable VESK_CPU_MASK, read
 * once at initialisation, limits the word in every process (tests, tools, benchmarks): a level name
 * (generic, sse2, sse3, ssse3, sse41, sse42, avx, avx2) keeps that level and those below, a number
 * the bits it names; an unreadable value is reported on stderr and ignored. */
unsigned int cpu_feature_word(void);

/* Fills the processor-feature word from CPUID (and the operating system's saved-state support
 * for AVX). Safe to call from several threads and more than once. */
void __intel_cpu_indicator_init(void);

/* Limits the word to the bits of `mask` (tests use it to force the plain kernels); all bits by default.
 * Applies on top of VESK_CPU_MASK. Takes effect on the next cpu_feature_word(). */
void cpu_set_feature_mask(unsigned int mask);

#ifdef __cplusplus
}
#endif

#endif
