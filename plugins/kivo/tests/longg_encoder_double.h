// A stand-in long-GOP encoder linked into the export tests: the encoder entry points with the
// real coder's picture order (anchors two pictures ahead of their B pictures, a delay of two
// pictures, the trailing group reordered by the flush), its GOP-start and new-sequence flags, and
// a record of the calls. Each "picture" is 1000 + its display number bytes, its number first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo_test {

struct LongGDouble {
    // Forgets calls, encoders and failures.
    static void Reset();
    // avcuOpenEncoder answers `result` (0 undoes it).
    static void FailOpen(int32_t result);
    // The encode call numbered `call` (from 0, flush calls included) answers `result`: 12 still
    // codes its picture, other results code nothing.
    static void FailEncode(uint32_t call, int32_t result);
    // "open(1c0)", "tc(01:02:03:04 drop)", "vitc(...)", "idr", "close"; encode calls are not listed.
    static std::vector<std::string> Calls();
    // Display numbers of the pictures handed out, in stream order.
    static std::vector<uint32_t> StreamOrder();
    static uint32_t OpenEncoders();
};

}  // namespace kivo_test
