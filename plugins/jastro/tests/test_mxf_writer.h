// A test-only writer of small frame-wrapped OP-Atom files with a constant-size index, and the
// byte helpers the tests use to build and damage MXF structures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jastro_test {

using Bytes = std::vector<uint8_t>;

Bytes Key(const char* dotted);
void Put16(Bytes& b, uint64_t v);
void Put32(Bytes& b, uint64_t v);
void Put64(Bytes& b, uint64_t v);
void Append(Bytes& b, const Bytes& more);
// A KLV with a 4-byte BER length.
Bytes Klv(const Bytes& key, const Bytes& value);

// One local set item.
struct Item {
    uint16_t tag;
    Bytes value;
};
Bytes LocalSet(const char* key, const std::vector<Item>& items);
Bytes Uuid(uint8_t id);
Bytes Umid(uint8_t id);
Bytes RefBatch(const std::vector<Bytes>& refs);  // count, 16, references
Bytes Rational(uint32_t n, uint32_t d);
Bytes Utf16(const std::u16string& text);

// A picture of `size` bytes that begins with a VC-3 header prefix and is `fill` after it.
Bytes Vc3Frame(size_t size, uint8_t fill);

struct OpAtomOptions {
    std::vector<Bytes> frames;  // one picture element per edit unit, all of one size
    bool randomIndexPack = true;
    bool descriptor = true;
    uint8_t frameLayout = 0;
    bool emptyLineMap = false;     // a VideoLineMap batch with no entries
    int64_t indexDuration = -1;    // -1: the number of frames
    bool duplicateReference = false;  // the source track names the material track's sequence
    uint32_t trackNumber = 0x15010501;
    uint32_t editRateNumerator = 25, editRateDenominator = 1;
    const char* essenceContainer = "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.11.01.00";  // VC-3, frame-wrapped
    // Without frames: this many edit units of this size, whose essence the caller writes.
    uint64_t sparseFrames = 0;
    uint64_t sparseFrameSize = 0;
    // When not empty: a text item holding these bytes closes the header metadata.
    std::string textItem;
};

// Where the parts of a written file lie.
struct OpAtomLayout {
    uint64_t headerPartitionSize = 0;
    uint64_t primerOffset = 0;       // file offset of the primer pack KLV
    uint64_t bodyPartition = 0;
    uint64_t essenceStart = 0;       // first element key
    uint64_t editUnitByteCount = 0;
    uint64_t footerPartition = 0;
    uint64_t indexDurationOffset = 0;  // file offset of the IndexDuration value
    uint64_t ripOffset = 0;
    Bytes tail;  // with sparse frames: the bytes from the footer partition on
};

// Writes a file of sparse frames: only the first, second and last element carry their key.
void WriteSparseOpAtom(const std::string& path, uint64_t frames, uint64_t frameSize);

Bytes BuildOpAtom(const OpAtomOptions& options, OpAtomLayout* layout = nullptr);

}  // namespace jastro_test
