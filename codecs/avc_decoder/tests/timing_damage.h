// Copies of a stream with damaged picture timing, for the damage tables: each HRD delay of every
// picture timing message changed, and each SEI unit removed. The delays are found by ffmpeg's
// trace_headers (an outside reading of the syntax), not by the decoder's own parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace timing_damage {

struct Copy {
    std::string what;
    std::vector<uint8_t> stream;
};

// Every cpb_removal_delay and dpb_output_delay of the stream at `path` (whose bytes are `stream`) set
// to 0, raised by 2 and with each bit in `bits` flipped (every bit of the field when `bits` is
// empty), one change a copy; a change that leaves the value as it was is skipped. Empty when ffmpeg
// could not read the stream.
std::vector<Copy> DelayCopies(const std::string& path, const std::vector<uint8_t>& stream, const std::vector<int>& bits = {});

// The stream without each of its SEI units in turn (an SEI unit holds one message or several).
std::vector<Copy> SeiRemovals(const std::vector<uint8_t>& stream);

}  // namespace timing_damage
