// Prefetching of memory the decoder will touch long after it last did: picture lines, residual
// blocks, records. Always inlined: a call to a function whose only effects are prefetches is
// dropped as having none.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts fetching `bytes` from `first` on, one request per 64-byte line.
template <bool kForWriting>
[[gnu::always_inline]] inline void PrefetchBytes(const void* first, size_t bytes) {
    const char* p = static_cast<const char*>(first);
    for (size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(p + offset, kForWriting ? 1 : 0);
}

// A picture buffer comes back from the pool long out of cache, and the first stores to each of its
// lines would wait for the line to arrive. Called for the macroblock at column x (of width_mbs),
// with `samples` at its first row, this asks for the same rows `ahead` macroblocks on. A 64-byte
// line holds `per_line` macroblocks' part of a row, so only the first of them asks; with ahead a
// multiple of per_line the lines asked for start a macroblock group.
template <uint32_t kPerLine, uint32_t kAhead>
[[gnu::always_inline]] inline void PrefetchMacroblockRows(uint32_t x, uint32_t width_mbs, const uint16_t* samples,
                                                          int32_t row_step, int rows, int32_t mb_width) {
    if (x % kPerLine != 0 || x + kAhead >= width_mbs) return;
    const uint16_t* line = samples + static_cast<std::ptrdiff_t>(kAhead) * mb_width;
    for (int r = 0; r < rows; ++r, line += row_step) __builtin_prefetch(line, 1);
}
