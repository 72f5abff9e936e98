// Reorder of the video segments of one DVCPRO50 frame (240000 bytes for 525 lines, 288000 for
// 625 lines). Pattern 1 moves each segment one place on within its group of five, pattern 2 one
// place back, so 2 undoes 1; header, subcode, VAUX and audio blocks keep their place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wendal {

constexpr long long kDv50FrameSize525 = 240000;
constexpr long long kDv50FrameSize625 = 288000;

// One run of the reorder: bytes taken in order from the source go to `destination`.
struct ReorderRun {
    int64_t destination;
    int32_t length;
};

// The run list for a pattern (1 or 2) and a frame size; null for anything else. `count` gets the
// number of runs. The lists are built once and live as long as the process.
const ReorderRun* Dv50ReorderRuns(int pattern, long long frameSize, size_t* count);

// Applies the reorder in place; 0, or -1 for a null buffer, a size that is not a DVCPRO50
// frame or a failed scratch allocation. Patterns other than 1 and 2 do nothing and succeed.
int Dv50Reorder(unsigned char* buffer, long long size, int pattern);

}  // namespace wendal
