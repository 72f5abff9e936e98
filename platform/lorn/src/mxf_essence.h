// Where the samples of an MXF file's essence lie: the header metadata (read by the host's AAF
// runtime) says what the essence is, a walk over the file's KLV items finds its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lorn::mxf {

// One edit unit of pictures, or one run of sound bytes.
struct Unit {
    uint64_t position = 0;
    uint64_t size = 0;
    int8_t temporalOffset = 0;  // from the index table, 0 without one
    uint8_t flags = 0x80;       // the index entry's flags; a random-access point without an index
    uint64_t firstSample = 0;   // sound runs: the number of the run's first sample
};

struct Essence {
    bool sound = false;
    uint32_t channels = 1;
    uint32_t blockAlign = 0;    // sound: bytes of one sample of every channel
    uint64_t sampleCount = 0;   // pictures: edit units; sound: samples
    std::vector<Unit> units;    // pictures: one per edit unit; sound: byte runs in sample order
};

// Maps the essence of the file at `path` (UTF-8). Supports one essence stream per file (OP-Atom,
// or a single-track OP1a file), frame- or clip-wrapped. 0 or a negative result: the AAF
// runtime's when the header metadata cannot be read, else LORN_E_UNEXPECTED.
int32_t ReadEssence(const std::string& path, Essence* out);

}  // namespace lorn::mxf
