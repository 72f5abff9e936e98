// A stand-in stream for driving the decoder's control side without the parsing stages: four-byte
// units read by injected task handlers. Each picture unit completes a whole picture at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "api/decoder_context.h"

namespace fake_stream {

enum UnitFlags : uint8_t {
    kReference = 0x01,    // the picture is a reference
    kDoubled = 0x02,      // output twice (frame doubling)
    kFatal = 0x04,        // the unit's handler fails with internal code 15
    kSkipTiming = 0x08,   // no picture timing: output position may jump to it
};

// A picture shown at output slot `slot` (output_key 2 x slot), planes filled with `value`
// (Y value, Cb value + 1, Cr value + 2), user data byte 1 = value.
std::vector<uint8_t> Picture(uint8_t slot, uint8_t value, uint8_t flags = 0);
// A unit that stops NAL reading as if no picture store were free, for good.
std::vector<uint8_t> Block();
// A unit whose handler takes `milliseconds` without the lock.
std::vector<uint8_t> Slow(uint8_t milliseconds);

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& units);

// The default table plus the fake reading handlers (kinds 6, 7, 8). The deblocking call, when
// counting is asked for, adds to DeblockCalls() (atomic: workers deblock pictures at once).
AvcuDecoderServices Services(bool count_deblocking = false);
std::atomic<int>& DeblockCalls();

// Open parameters for a small 4:2:0 8-bit stream (64 x 32).
AvcuStreamInfo SmallStream(uint8_t threads, uint32_t fourcc = 0, uint32_t flags = 0, uint32_t timeout_ms = 2000);

}  // namespace fake_stream
