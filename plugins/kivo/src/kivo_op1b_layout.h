// The layout of a one-file (OP1b) clip as its loaders read it straight from the file: the static
// framework key, the header partition pack's length, the random index pack and the index table
// segment behind each body partition; the partition lists the sample provider serves from; and
// the file package's UMID found in the header metadata.
//
// Every length read from the file is checked against the file before anything is read or
// allocated for it: a random index pack of 24 bytes up to min(file size, 4 MiB), an
// IndexByteCount within the bytes behind the segment's start, partitions in file order. A file
// that breaks a check fails with 0x8000FFFF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drusk/vesk_string.h"
#include "kivo_file.h"
#include "kivo_op1b_parser.h"
#include "lorn/lorn_factory.h"
#include "vardo/Header/index_common.h"
#include "vardo/mxf_types.h"

namespace Vesk::Impl {

// The maker's static framework key at byte 33012 marks a one-file clip.
inline constexpr uint64_t kKivoStaticKeyOffset = 33012;
extern const uint8_t kKivoStaticUL[16];

inline constexpr uint32_t kMaxRandomIndexPack = 4u << 20;

// Exact positioned reads over one open file of known size.
struct Op1bFileView {
    // True when all `count` bytes at `offset` (from the start) were read.
    std::function<bool(uint64_t offset, uint64_t count, uint8_t* out)> read;
    uint64_t size = 0;
};

// Views over the two kinds of open file; false when the size cannot be had.
bool ViewOf(FILE* file, Op1bFileView& view);
bool ViewOf(KivoFile& file, Op1bFileView& view);

struct RandomIndexEntry {
    uint32_t bodySID = 0;
    uint64_t offset = 0;
};

// The random index pack's entries, in file order: 0 or 0x8000FFFF.
int32_t ReadRandomIndexPack(const Op1bFileView& view, std::vector<RandomIndexEntry>& entries);
// Why the random index pack's entries do not each lead to the partition they name, in words naming
// the entry's byte, the partition's and what the file holds there ("its random index pack's entry
// 2 (at byte 185132) places a partition at byte 142981, where the file holds bytes that begin no
// key"; "... places a partition 142980000 bytes into the file, past its end (185412 bytes)");
// every partition is placed by them. An entry past the end of the file with none after it
// inside the file is a cut copy's, which its reader judges as such: no problem here. Empty when
// each entry leads to its partition, or the pack cannot be read.
std::string RandomIndexProblem(const Op1bFileView& view);
// The index table segment of the index partition at `partition`: its IndexByteCount at +60, the
// segment at +156. 0 or 0x8000FFFF.
int32_t ReadIndexSegment(const Op1bFileView& view, uint64_t partition, std::unique_ptr<CIndexCommon>& segment);

// The Package UID of the first source package within the `length` header bytes from `position`
// on (at most 0x20000 bytes): its 32 bytes, with `position` set to where they stand; 32 zero bytes
// when there is none or its value is not 32 bytes long.
MXFUMIDTag GetFilePackageUIDFromHeader(uint32_t& position, const uint8_t* header, uint32_t length);

// One body partition of the clip.
struct KivoPartitionEntry {
    uint32_t bodySID = 0;
    uint64_t dataOffset = 0;  // where the partition's essence is taken to start
    uint64_t dataSize = 0;    // bytes from there to the next (index) partition
    std::unique_ptr<CIndexCommon> index;
    uint32_t track = 0;  // 0 video, 1..16 audio
};

// What the sample provider loads from a one-file clip before it serves it.
class KivoOp1BLayout {
public:
    // Loads once, whether it succeeds or not: 0, or 0x8000FFFF for a file that cannot be opened
    // or read as a one-file clip (the lists built so far stay; no parser is made then).
    int32_t LoadMXF(ILornComponentFactory* factory, const VeskString& path);
    // The partition-pack length and the partition lists alone (no clip XML, no parser), as the
    // listing checks them: 0, or 0x8000FFFF as LoadMXF. Loads once, as LoadMXF.
    int32_t LoadIndexTables(const std::string& path);

    std::unique_ptr<KivoFile> file;
    std::vector<KivoPartitionEntry> videoList;
    std::vector<KivoPartitionEntry> audioList;
    uint32_t partitionPackLength = 0;
    uint64_t fileSize = 0;  // when the file was loaded
    uint64_t totalVideoSamples = 0;
    std::vector<uint8_t> header;  // the clip XML bytes, released once parsed
    std::unique_ptr<KivoOp1BParser> parser;

private:
    int32_t LoadPartitions(const Op1bFileView& view);
};

}  // namespace Vesk::Impl
