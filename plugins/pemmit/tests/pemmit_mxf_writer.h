// Pemmit-layout MXF files for tests: the header metadata of an ffmpeg OP-Atom file, then a body
// partition, the essence as one clip-wrapped element, a footer and index segments of a chosen size.
#pragma once

#include <cstdint>
#include <vector>

namespace pemmit_test {

extern const uint8_t kVideoContainer[16];
extern const uint8_t kSoundContainer[16];

struct Entry {
    int8_t temporalOffset = 0;
    int8_t keyFrameOffset = 0;
    uint8_t flags = 0;
    uint64_t streamOffset = 0;
};

// The file over the header metadata of `source`, `essence` and index entries cut into segments of
// `perSegment`; `paddedHeaderBytes` above the source's own grows the metadata with a fill item.
std::vector<uint8_t> PemmitFile(const std::vector<uint8_t>& source, const std::vector<uint8_t>& essence,
                                const std::vector<Entry>& entries, uint32_t perSegment, const uint8_t* label,
                                uint64_t paddedHeaderBytes = 0);

}  // namespace pemmit_test
