// Pemmit-layout MXF files for tests: the header metadata of an ffmpeg OP-Atom file, then a body
// partition, the essence as one clip-wrapped element, a footer and index segments of a chosen size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pemmit_test {

extern const uint8_t kVideoContainer[16];
extern const uint8_t kSoundContainer[16];
extern const uint8_t kDV25Container525[16];
extern const uint8_t kDV25Container625[16];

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

// One packet as ffprobe lists it, with its picture kind ('I', 'P', 'B'; '?' when not known).
struct Packet {
    uint64_t pos = 0;
    uint64_t size = 0;
    int64_t pts = 0;
    bool key = false;
    char kind = '?';
};

// The packets of ffprobe's compact `-show_packets` listing (entries pts, pos, size, flags), in
// stored order.
std::vector<Packet> ParsePackets(const std::string& listing);

// Sets each packet's kind from ffprobe's compact `-show_frames` listing (entries pkt_pos, pict_type).
void AddPictureKinds(const std::string& listing, std::vector<Packet>& packets);

// The card layout of an ffmpeg video file: its essence in stored order and an index entry per
// stored sample, from the packets ffprobe found.
std::vector<uint8_t> VideoLayout(const std::vector<uint8_t>& sourceBytes, const std::vector<Packet>& packets,
                                 uint32_t perSegment, const uint8_t* label = kVideoContainer);

// Gives an ffmpeg OP-Atom file's Identification the product id the Pemmit containers accept.
void SetAcceptedProductId(std::vector<uint8_t>& bytes);

// Pemmit tracks count from 0 (timecode) and 1 (picture), sound from 2; ffmpeg's from 1: every
// track id and source track id from 1 to `highest` in an ffmpeg file's header made one lower (3
// for a picture file, 1 for a sound file's timecode).
void LowerTrackIds(std::vector<uint8_t>& bytes, uint8_t highest = 3);

// Replaces every copy of `from` in `bytes` with `to` (the same size); answers how many there were.
size_t ReplaceBytes(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to);

// Rewrites in place every item of local tag `tag` and `size` bytes in the header metadata sets,
// found by walking the file's KLV items and the sets' local tags, as `change` gives it; answers
// how many.
size_t ChangeHeaderItems(std::vector<uint8_t>& bytes, uint16_t tag, int size, int64_t (*change)(int64_t));

}  // namespace pemmit_test
