/*
 * Reads an OP1b MXF file laid out in repeating blocks and tells where each frame's video, sound
 * and ANC data lie, along with timecodes, thumbnail and XML. Open must succeed first: it loads the
 * header, decodes its parameters and frameworks, then reads the random index at the end of the
 * file and the video index of block 0. A frame query splits the frame number into block and
 * remainder, finds the block's partitions through BlockBase and PartitionOffset, and loads that
 * block's video index if another is cached. Close ends file access, while the decoded data stays
 * until the next Open or destruction.
 */
#include "vardo/read_mxf_op1b.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ByteOrder.h"
#include "KLV.h"
#include "LocalPiece.h"
#include "MXFLog.h"
#include "pirrow/avc_frame.h"
#include "vardo/DMS/varnel_frameworks.h"
#include "vardo/Header/index_common.h"
#include "vardo/Header/partition.h"
#include "vardo/Header/random_index.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"
#include "wendal/file_io.h"

using namespace vardo;

namespace {

constexpr const char* kSource = "ReadMXFOp1b";

// Enough for GetHeaderSize: even with a 9-byte length field, the 8-byte header count ends at 16 +
// 9 + 32 + 8 = 65.
constexpr unsigned int kHeaderProbeSize = 80;
constexpr unsigned int kVideoKeyLength = 20;  // key and 4-byte BER length of a video element
constexpr unsigned int kAudioKeyLength = 24;  // key and 8-byte BER length of a sound element
constexpr unsigned int kSEISize = 512;
constexpr unsigned int kSEIOffset = 64;
constexpr unsigned int kSEIOffsetWithHeaders = 2112;
// The 16-byte key, a 4-byte length and the 64 bytes of pack value in front of the pattern make 84.
// Open uses it just to choose the bytes for a log dump.
constexpr unsigned int kOpPatternPosition = 84;

constexpr unsigned int kStaticAreaStart = 32768;
constexpr unsigned int kStaticAreaSize = 81920;
// The event area starts where the static area ends: 32768 + 81920 = 114688.
constexpr unsigned int kEventAreaStart = 114688;
constexpr unsigned int kEventAreaSize = 16384;

constexpr unsigned int k60P = 0x0200007C;
constexpr unsigned int k50P = 0x020000B2;

void LogFormatted(const char* function, const std::string& message) {
    kivo_middle_common::Log record("", function, kSource, __LINE__, kivo_middle_common::LOG_ERROR);
    // The message goes in as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    record.SetMessage("%s", message.c_str());
}

std::string WithHeaderSize(const char* text, unsigned int size) {
    char line[96];
    std::snprintf(line, sizeof line, "%s HeaderSize: %d.", text, static_cast<int>(size));
    return line;
}

// Value of an item of exactly `size` bytes in the first set with `key` at or after `from`.
const unsigned char* ItemFrom(const unsigned char* buffer, size_t length, const MXFKEYTag& key, size_t from,
                              uint16_t tag, uint16_t size) {
    KLVPacket set;
    if (!FindKLV(buffer, length, key, from, set)) return nullptr;
    size_t pos = 0;
    uint16_t itemLength = 0;
    if (!FindLocalItem(buffer, set.valuePos, set.ClippedEnd(length), tag, pos, itemLength)) return nullptr;
    // An item of another size counts as missing, so callers can decode a fixed width without a
    // further check. The pointer leads into the buffer passed in and is valid no longer than that.
    return itemLength == size ? buffer + pos : nullptr;
}

}  // namespace

CReadMXFOp1b::CReadMXFOp1b() { ResetParam(); }

CReadMXFOp1b::~CReadMXFOp1b() {
    Close();
    ResetParam();
}

// Puts the object back to the state before Open and frees the header. It does not touch mx_io, so
// the stream has to be closed separately through CloseFile.
void CReadMXFOp1b::ResetParam() {
    mx_duration = 0;
    mx_origin = 0;
    mx_videoStandard = 0;
    mx_compressionType = 0;
    mx_audioChannels = 0;
    mx_audioSamples = 0;
    mx_samplingRate = 0;
    mx_bytesPerSample = 0;
    mx_framesPerBlock = 0;
    mx_startTimecode = 0;
    mx_roundedTimecodeBase = 0;
    mx_dropFrame = 0;
    mx_containerDuration = 0;
    mx_headerSize = 0;
    mx_packLength = 0;
    std::free(mx_header);
    mx_header = nullptr;
    mx_randomIndex.reset();
    mx_videoIndex.reset();
    mx_currentBlock = -1;
    mx_essenceStart = 0;
    mx_ancElementSize = 0;
    mx_xmlOffset = 0;
    mx_lastBlockAudioSize = 0;
    mx_fileSize = 0;
    mx_static.reset();
    mx_event.reset();
}

// Lets go of the borrowed stream without deleting it. It takes no lock, because Open calls it
// while holding mx_mutex.
void CReadMXFOp1b::CloseFile() {
    if (mx_io) mx_io->Close();
    mx_io = nullptr;
}

// The header, frameworks and indexes survive, so queries such as GetStartTimecode or GetXMLData
// still work afterwards, whereas whatever needs ReadAt fails.
long CReadMXFOp1b::Close() {
    Mutex::Guard lock(mx_mutex);
    CloseFile();
    return kMXFSuccess;
}

// Copies exactly size bytes from an absolute file position, or returns false and leaves out alone.
// An empty request counts as a failure. The stream position is moved and not restored, so each
// read here states its own position.
bool CReadMXFOp1b::ReadAt(long long position, unsigned char* out, unsigned long size) {
    // The remaining length is compared by subtraction, after position is known to be no larger
    // than the file, so no sum can overflow.
    if (!mx_io || position < 0 || size == 0 || position > mx_fileSize ||
        static_cast<unsigned long long>(mx_fileSize - position) < size) {
        return false;
    }
    LocalPiece piece(mx_io, size);
    if (!piece.Get()) return false;
    if (mx_io->Seek(static_cast<unsigned long long>(position), SEEK_SET) != position) return false;
    if (mx_io->Read(piece.Get()) != static_cast<long long>(size)) return false;
    std::memcpy(out, piece.Get()->GetPointer(), size);
    return true;
}

// Works out how many bytes Open must load, or 0 on failure: key, length field, pack value and
// header metadata, rounded up to a multiple of 4. With 4 length bytes, a value of 104 and a count
// of 16386, the sum 16510 becomes 16512. mx_fileSize must be set before the call, since ReadAt
// checks against it.
unsigned int CReadMXFOp1b::GetHeaderSize() {
    if (!mx_io) return 0;
    unsigned char probe[kHeaderProbeSize];
    if (!ReadAt(0, probe, sizeof probe)) return 0;
    uint64_t valueLength = 0;
    size_t berBytes = 0;
    if (!DecodeBER(probe, sizeof probe, 16, valueLength, berBytes)) return 0;
    const size_t countPosition = 16 + berBytes + 32;  // HeaderByteCount in the pack's value
    const uint64_t headerByteCount = GetU64(probe + countPosition);
    // Each part is checked on its own first, so the sum cannot wrap.
    if (valueLength > kMaxHeaderSize || headerByteCount > kMaxHeaderSize) return 0;
    const uint64_t size = ((16 + berBytes + valueLength + headerByteCount) + 3) & ~uint64_t{3};
    if (size > kMaxHeaderSize || size > static_cast<uint64_t>(mx_fileSize)) return 0;
    return static_cast<unsigned int>(size);
}

int CReadMXFOp1b::GetHeaderData(unsigned char* out) const {
    if (!out || !mx_header) return 0;
    // The caller's buffer must hold mx_headerSize bytes.
    std::memcpy(out, mx_header, mx_headerSize);
    return 1;
}

// Logs 16 bytes as two rows of eight, so the caller makes sure that 16 are readable. A null
// pointer gives the title alone.
void CReadMXFOp1b::DebugDump(const unsigned char* bytes) const {
    {
        kivo_middle_common::Log title("", "DebugDump", kSource, __LINE__, kivo_middle_common::LOG_NOTICE);
        title.SetMessage("*** CReadMXFOp1b Debug Info ***");
    }
    if (!bytes) return;
    for (int line = 0; line < 2; ++line) {
        const unsigned char* b = bytes + 8 * line;
        kivo_middle_common::Log record("", "DebugDump", kSource, __LINE__, kivo_middle_common::LOG_NOTICE);
        record.SetMessage("0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x", b[0], b[1], b[2], b[3], b[4],
                          b[5], b[6], b[7]);
    }
}

long CReadMXFOp1b::Open(const char* path, IStreamFileIO* io) {
    Mutex::Guard lock(mx_mutex);
    if (mx_io) {
        // The file open now stays usable; the caller closes it first.
        VARDO_LOG(kSource, "Open", "Already opened.");
        return kMXFIOError;
    }
    // Comes after the check for an open file, so a refused second Open does not wipe the data of
    // the file in use.
    ResetParam();
    if (!path || !io) {
        VARDO_LOG(kSource, "Open", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    if (!io->Open(path, O_RDONLY)) {
        VARDO_LOG(kSource, "Open", "Open Error.");
        return kMXFIOError;
    }
    mx_io = io;
    // Closes the file but leaves what has been decoded so far; the next Open or the destructor
    // clears that.
    auto fail = [this](const std::string& message, long code) {
        LogFormatted("Open", message);
        CloseFile();
        return code;
    };

    // The size has to be known before the first ReadAt, which refuses positions beyond it.
    mx_fileSize = io->Seek(0, SEEK_END);
    if (mx_fileSize < 0) return fail("Read Error.", kMXFIOError);
    const unsigned int headerSize = GetHeaderSize();
    if (headerSize == 0) return fail(WithHeaderSize("HeaderData Error.", 0), kMXFFormatError);

    {
        LocalPiece piece(io, headerSize);
        if (!piece.Get()) return fail("Allocate Error.", kMXFIOError);
        if (io->Seek(0, SEEK_SET) != 0 || io->Read(piece.Get()) != static_cast<long long>(headerSize)) {
            return fail("Read Error.", kMXFIOError);
        }
        mx_header = static_cast<unsigned char*>(std::malloc(headerSize));
        if (!mx_header) return fail("Allocate Error.", kMXFIOError);
        std::memcpy(mx_header, piece.Get()->GetPointer(), headerSize);
        mx_headerSize = headerSize;
    }

    CPartition partition(1, true, true);
    if (partition.SetData(mx_header, mx_headerSize) != kMXFSuccess) {
        LogFormatted("Open", WithHeaderSize("HeaderData Error.", mx_headerSize));
        if (mx_headerSize >= kOpPatternPosition + 16) DebugDump(mx_header + kOpPatternPosition);
        CloseFile();
        return kMXFFormatError;
    }
    // The header pack's length is used for the later partitions too: their content is expected at
    // partition offset + mx_packLength.
    mx_packLength = partition.GetLength();
    if (!partition.IsOp1b()) {
        LogFormatted("Open", WithHeaderSize("No Op1b.", mx_headerSize));
        if (mx_headerSize >= kOpPatternPosition + 16) DebugDump(mx_header + kOpPatternPosition);
        CloseFile();
        return kMXFFormatError;
    }
    // The order matters. The first two steps need only the loaded header, LoadVideoIndex needs the
    // random index to find its partitions, and GetLastBlockSize needs the random index as well.
    if (GetHeaderParam() != kMXFSuccess) return fail("GetHeaderParam Error.", kMXFFormatError);
    if (GetMetadata() != kMXFSuccess) return fail("GetMetadata Error.", kMXFFormatError);
    // An empty recording gets its own result code, kMXFNothing, but the file is closed as for an
    // error.
    if (mx_duration == 0) return fail("Duration is 0.", kMXFNothing);
    if (GetRandomIndex() != kMXFSuccess) return fail("GetRandomIndex Error.", kMXFFormatError);
    if (LoadVideoIndex(0) != kMXFSuccess) return fail("GetStartVideoIndex Error.", kMXFFormatError);
    mx_lastBlockAudioSize = GetLastBlockSize();
    return kMXFSuccess;
}

long CReadMXFOp1b::GetHeaderParam() {
    const unsigned char* header = mx_header;
    const size_t length = mx_headerSize;
    // A result of 0 here, or for the compression type below, is logged and does not stop Open.
    mx_videoStandard = GetVideoStandardFromHeader(header, mx_headerSize);
    if (mx_videoStandard == 0) VARDO_LOG(kSource, "GetHeaderParam", "Invalid VideoStandard.");
    mx_compressionType = GetCompTypeLongGFromHeader(header, mx_headerSize);
    if (mx_compressionType == 0) VARDO_LOG(kSource, "GetHeaderParam", "Invalid CompressionType.");

    // The file package: the first one whose first item is its instance UID.
    size_t from = 0;
    KLVPacket package;
    bool found = false;
    while (FindKLV(header, length, KEY_FILE_PACKAGE, from, package)) {
        if (package.valuePos + 2 <= length && GetU16(header + package.valuePos) == 0x3C0A) {
            found = true;
            break;
        }
        // A package that runs past the loaded header ends the search, because the next start
        // position would lie outside the buffer.
        if (!package.FitsIn(length)) break;
        from = package.ValueEnd();
    }
    if (!found) return kMXFFormatError;

    // The search starts at the file package, so a track or source clip that belongs to an earlier
    // package is passed over.
    const unsigned char* origin = ItemFrom(header, length, KEY_TRACK, package.keyPos, 0x4B02, 8);
    const unsigned char* duration = ItemFrom(header, length, KEY_SOURCE_CLIP, package.keyPos, 0x0202, 8);
    if (!origin || !duration) return kMXFFormatError;
    mx_origin = static_cast<unsigned int>(GetU64(origin));
    // For these two standards the stored origin is doubled, so 5 becomes 10. The duration below is
    // taken as stored.
    if (mx_videoStandard == k60P || mx_videoStandard == k50P) mx_origin *= 2;
    mx_duration = static_cast<unsigned int>(GetU64(duration));

    const unsigned char* container = ItemFrom(header, length, KEY_CDCI_ESSENCE_DESCRIPTOR, 0, 0x3002, 8);
    // Without the descriptor item, the clip duration stands in. LocateElement checks video frames
    // against this value, while sound and ANC queries check against mx_duration.
    mx_containerDuration = container ? static_cast<unsigned int>(GetU64(container)) : mx_duration;

    const unsigned int channels = GetKeyNum(header, mx_headerSize, KEY_AES_ESSENCE_DESCRIPTOR);
    // The count is kept in one byte; 256 would wrap to 0 and look like a file without sound.
    if (channels > 0xFF) return kMXFFormatError;
    mx_audioChannels = static_cast<unsigned char>(channels);
    if (mx_audioChannels != 0) {
        mx_audioSamples = GetSampleNumFromHeader(header, mx_headerSize);
        mx_samplingRate = GetSamplingRateFromHeader(header, mx_headerSize);
        mx_bytesPerSample = static_cast<unsigned char>(GetBytesPerSampleFromHeader(header, mx_headerSize));
    }

    const unsigned char* start = ItemFrom(header, length, KEY_TIMECODE_COMPONENT, 0, 0x1501, 8);
    const unsigned char* base = ItemFrom(header, length, KEY_TIMECODE_COMPONENT, 0, 0x1502, 2);
    const unsigned char* drop = ItemFrom(header, length, KEY_TIMECODE_COMPONENT, 0, 0x1503, 1);
    // Start and base are required, and a base of 0 is refused. The drop-frame item may be missing
    // and then counts as 0.
    if (!start || !base || GetU16(base) == 0) return kMXFFormatError;
    mx_startTimecode = static_cast<long long>(GetU64(start));
    mx_roundedTimecodeBase = GetU16(base);
    mx_dropFrame = drop ? drop[0] : 0;
    return kMXFSuccess;
}

// Looks for a framework set inside its own fixed area of the header and returns its position from
// the start of the file. 0 can mean "not found", since neither area starts at 0.
unsigned int CReadMXFOp1b::GetFrameworkOffset(const MXFKEYTag& key) const {
    unsigned int start = 0;
    unsigned int window = 0;
    if (key == KEY_VARNEL_STATIC_FRAMEWORK) {
        start = kStaticAreaStart;
        window = kStaticAreaSize;
    } else if (key == KEY_VARNEL_EVENT_FRAMEWORK) {
        start = kEventAreaStart;
        window = kEventAreaSize;
    } else {
        return 0;
    }
    if (!mx_header || start >= mx_headerSize) return 0;
    // The area is clipped to the loaded header. With 100000 bytes loaded, the static search covers
    // 100000 - 32768 = 67232 bytes, and the event area, which starts at 114688, is already refused
    // above.
    const size_t length = std::min<size_t>(window, mx_headerSize - start);
    size_t at = 0;
    return FindSetStart(mx_header + start, length, key, at) ? static_cast<unsigned int>(start + at) : 0;
}

long CReadMXFOp1b::GetMetadata() {
    if (!mx_header) return kMXFFormatError;
    const unsigned int staticPosition = GetFrameworkOffset(KEY_VARNEL_STATIC_FRAMEWORK);
    if (staticPosition == 0) return kMXFFormatError;
    auto staticSet = std::make_unique<CVarnelFrameworkStatic>();
    if (staticSet->SetData(mx_header + staticPosition, mx_headerSize - staticPosition) != kMXFSuccess) {
        return kMXFFormatError;
    }
    // mx_header begins with byte 0 of the file, so this sum is a file position too.
    mx_xmlOffset = staticPosition + staticSet->GetXMLDataOffset();

    const unsigned int eventPosition = GetFrameworkOffset(KEY_VARNEL_EVENT_FRAMEWORK);
    if (eventPosition == 0) return kMXFFormatError;
    auto eventSet = std::make_unique<CVarnelFrameworkEvent>();
    if (eventSet->SetData(mx_header + eventPosition, mx_headerSize - eventPosition) != kMXFSuccess) {
        return kMXFFormatError;
    }
    // The sets are handed over once both have decoded, so mx_static and mx_event are either both
    // present or both empty.
    mx_static = std::move(staticSet);
    mx_event = std::move(eventSet);
    return kMXFSuccess;
}

long CReadMXFOp1b::GetRandomIndex() {
    unsigned char tail[4];
    // The last four bytes give the length of the whole random index pack, which therefore starts
    // at file size minus length. For 14 partitions with a 4-byte length field that is 16 + 4 + 14
    // * 12 + 4 = 192 bytes.
    if (mx_fileSize < 4 || !ReadAt(mx_fileSize - 4, tail, sizeof tail)) return kMXFFormatError;
    const uint32_t length = GetU32(tail);
    if (length < 1 || length > CRandomIndex::kMaxValueLength || length > mx_fileSize) return kMXFFormatError;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[length]);
    if (!ReadAt(mx_fileSize - length, bytes.get(), length)) return kMXFFormatError;
    auto pack = std::make_unique<CRandomIndex>();
    if (pack->SetData(bytes.get(), length) != kMXFSuccess) return kMXFFormatError;
    mx_randomIndex = std::move(pack);
    return kMXFSuccess;
}

// Gives the file offset of a random index entry, or -1 if there is no index, no such entry or an
// offset outside the file. Callers can thus compute entry numbers freely and test the result
// alone.
long long CReadMXFOp1b::PartitionOffset(unsigned long long entry) const {
    if (!mx_randomIndex || entry >= mx_randomIndex->GetPartitionNum()) return -1;
    const long long offset = mx_randomIndex->GetPartitionOffset(static_cast<unsigned int>(entry));
    return offset >= 0 && offset <= mx_fileSize ? offset : -1;
}

// Block entries start at base + 1: video, video index, ANC data, ANC index, then two for each
// sound channel. With 4 channels a block takes 12 entries, so block 1 has its video at 13, its
// video index at 14 and its first channel at 17.
unsigned long long CReadMXFOp1b::BlockBase(unsigned int block) const {
    return (4ull + 2ull * mx_audioChannels) * block;
}

// Reads the partition pack for its index byte count, then decodes that many bytes from right
// behind the pack. A negative offset is refused, so the result of PartitionOffset can be passed in
// unchecked.
long CReadMXFOp1b::ReadIndexSegment(long long partitionOffset, CIndexCommon& segment) {
    if (partitionOffset < 0 || mx_packLength == 0) return kMXFFormatError;
    std::unique_ptr<unsigned char[]> packBytes(new unsigned char[mx_packLength]);
    if (!ReadAt(partitionOffset, packBytes.get(), mx_packLength)) return kMXFFormatError;
    CPartition pack(2, true, true);
    if (pack.SetData(packBytes.get(), mx_packLength) != kMXFSuccess) return kMXFFormatError;
    long long indexBytes = 0;
    pack.GetIndexByteCount(indexBytes);
    const long long indexPosition = partitionOffset + mx_packLength;
    // The limit is checked before the buffer is allocated, so a wrong count in the file cannot ask
    // for an arbitrary amount of memory.
    if (indexBytes <= 0 || indexBytes > kMaxIndexByteCount || indexPosition > mx_fileSize ||
        indexBytes > mx_fileSize - indexPosition) {
        return kMXFFormatError;
    }
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(indexBytes)]);
    if (!ReadAt(indexPosition, bytes.get(), static_cast<unsigned long>(indexBytes))) return kMXFFormatError;
    return segment.SetData(bytes.get(), static_cast<unsigned long>(indexBytes)) == kMXFSuccess ? kMXFSuccess
                                                                                                : kMXFFormatError;
}

// Makes the given block's index the cached one. A single block is held at a time, so frames
// queried in order cause one load per block, while jumping between blocks reads the file each
// time.
long CReadMXFOp1b::LoadVideoIndex(unsigned int block) {
    if (mx_videoIndex && mx_currentBlock == static_cast<int>(block)) return kMXFSuccess;
    // The old index is dropped before loading, so after a failure the cache is empty and does not
    // hold another block's entries.
    mx_videoIndex.reset();
    mx_currentBlock = -1;
    // mx_currentBlock is an int in which -1 means no block, so the number must fit into its
    // positive range.
    if (block > static_cast<unsigned int>(INT32_MAX)) return kMXFFormatError;
    const unsigned long long base = BlockBase(block);
    const long long essence = PartitionOffset(base + 1);
    const long long index = PartitionOffset(base + 2);
    if (essence < 0 || index < 0) return kMXFFormatError;

    auto segment = std::make_unique<CIndexCommon>(1, 0, 0, true);
    if (ReadIndexSegment(index, *segment) != kMXFSuccess) return kMXFFormatError;
    // A segment of no edit units can locate nothing (and would divide by zero).
    const long long duration = segment->GetDuration();
    if (duration <= 0 || duration > UINT32_MAX) return kMXFFormatError;
    // Block 0 sets the block length by which later frame numbers are divided. This is why Open
    // loads it first; a shorter last block does not change it.
    if (block == 0) mx_framesPerBlock = static_cast<unsigned int>(duration);
    if (mx_framesPerBlock == 0) return kMXFFormatError;
    segment->SetStartIndexFrame(mx_framesPerBlock);
    mx_videoIndex = std::move(segment);
    mx_currentBlock = static_cast<int>(block);
    // The first video element's key follows the partition pack directly.
    mx_essenceStart = static_cast<unsigned long long>(essence) + mx_packLength;
    return kMXFSuccess;
}

// Finds the file position of a frame's video key and its index entry. On success mx_videoIndex
// holds the frame's block and mx_framesPerBlock is not 0, which the callers rely on.
long CReadMXFOp1b::LocateElement(unsigned int frame, long long& element, MXFINDEXENTRYTag& entry) {
    if (frame >= mx_containerDuration) return kMXFNothing;
    if (mx_framesPerBlock == 0) return kMXFFormatError;
    // With 300 frames per block, frame 605 lies in block 2 at remainder 5.
    if (LoadVideoIndex(frame / mx_framesPerBlock) != kMXFSuccess) return kMXFFormatError;
    const unsigned int first = static_cast<unsigned int>(mx_videoIndex->GetStartPosition());
    MXFINDEXENTRYTag e0{};
    MXFINDEXENTRYTag e{};
    if (mx_videoIndex->GetIndexEntry(first, e0) != kMXFSuccess ||
        mx_videoIndex->GetIndexEntry(first + frame % mx_framesPerBlock, e) != kMXFSuccess) {
        return kMXFNothing;
    }
    // Stream offsets come from the file: they must be ordered and inside it.
    if (e0.streamOffset < 0 || e.streamOffset < e0.streamOffset || e.streamOffset > mx_fileSize) {
        return kMXFFormatError;
    }
    // Only the distance from the block's first entry counts, so stream offsets may run on from
    // block to block. Entries at 5000000 and 5400000 put the element 400000 bytes behind
    // mx_essenceStart.
    element = static_cast<long long>(mx_essenceStart) + (e.streamOffset - e0.streamOffset);
    if (element > mx_fileSize) return kMXFFormatError;
    entry = e;
    return kMXFSuccess;
}

// Takes the size from the distance to the next element, so bytes lying between the two are counted
// as well. An element at 10000 whose successor starts 50000 later gives offset 10020 and size
// 49980.
long CReadMXFOp1b::GetVideoInfo(unsigned int frame, VIDEOFRAMEINFOTag& out) {
    out = VIDEOFRAMEINFOTag{};
    long long element = 0;
    MXFINDEXENTRYTag e{};
    const long result = LocateElement(frame, element, e);
    if (result != kMXFSuccess) return result;
    const unsigned int r = frame % mx_framesPerBlock;
    const long long duration = mx_videoIndex->GetDuration();
    long long end = 0;  // where the next element's key starts
    // This block's own duration is used, not mx_framesPerBlock, so a short last block works too:
    // with 120 entries, remainder 119 has no next entry and goes to the other branch.
    if ((r + 1ll) % duration != 0) {
        MXFINDEXENTRYTag next{};
        const unsigned int first = static_cast<unsigned int>(mx_videoIndex->GetStartPosition());
        if (mx_videoIndex->GetIndexEntry(first + r + 1, next) != kMXFSuccess) return kMXFNothing;
        if (next.streamOffset < e.streamOffset || next.streamOffset - e.streamOffset > mx_fileSize) {
            return kMXFFormatError;
        }
        end = element + (next.streamOffset - e.streamOffset);
    } else {
        // The block's last frame ends where the video index partition starts.
        end = PartitionOffset(BlockBase(frame / mx_framesPerBlock) + 2);
    }
    const long long size = end - element - kVideoKeyLength;
    // A missing index partition shows up here as end = -1.
    if (end < 0 || end > mx_fileSize || size < 0 || size > UINT32_MAX) return kMXFFormatError;
    out.offset = static_cast<uint64_t>(element) + kVideoKeyLength;
    out.size = static_cast<uint64_t>(size);
    out.temporalOffset = e.temporalOffset;
    out.keyFrameOffset = e.keyFrameOffset;
    out.flags = e.flags;
    return kMXFSuccess;
}

// Unlike GetVideoInfo, this takes the size from the element's own length field, so bytes behind
// its value are not counted. It costs one more file read.
long CReadMXFOp1b::GetVideoInfoFiller(unsigned int frame, VIDEOFRAMEINFOTag& out) {
    out = VIDEOFRAMEINFOTag{};
    long long element = 0;
    MXFINDEXENTRYTag e{};
    const long result = LocateElement(frame, element, e);
    if (result != kMXFSuccess) return result;
    unsigned char length[4];
    if (!ReadAt(element + 16, length, sizeof length)) {
        VARDO_LOG(kSource, "GetVideoInfoFiller", "BERLength Read Error.");
        return kMXFIOError;
    }
    out.offset = static_cast<uint64_t>(element) + kVideoKeyLength;
    // The first byte gives the form of the length and is skipped; three value bytes follow. 83 01
    // 00 00 gives 65536.
    out.size = (static_cast<uint64_t>(length[1]) << 16) | (length[2] << 8) | length[3];
    out.temporalOffset = e.temporalOffset;
    out.keyFrameOffset = e.keyFrameOffset;
    out.flags = e.flags;
    return kMXFSuccess;
}

long CReadMXFOp1b::GetVideoIndexEntry(unsigned int frame, MXFINDEXENTRYTag& out) {
    if (mx_framesPerBlock == 0 || LoadVideoIndex(frame / mx_framesPerBlock) != kMXFSuccess) return kMXFFormatError;
    return mx_videoIndex->GetIndexEntry(frame, out);
}

long CReadMXFOp1b::GetCodingPosition(unsigned int frame) {
    VIDEOFRAMEINFOTag info{};
    if (GetVideoInfo(frame, info) != kMXFSuccess) return -1;
    // Adds the entry's temporal offset to the frame number: frame 10 with an offset of 2 gives 12.
    return static_cast<long>(frame) + info.temporalOffset;
}

// Reads the length declared by the last sound element, which GetAudioInfo uses for the final
// block. It returns 0 if the partition cannot be found or read.
unsigned int CReadMXFOp1b::GetLastBlockSize() {
    if (!mx_randomIndex || mx_randomIndex->GetPartitionNum() < 3) return 0;
    // Counted from the end of the index. With one block of 4 channels and a closing entry there
    // are 14 entries, and 14 - 3 = 11 is the entry GetAudioInfo works out for channel 3: 5 + 2 *
    // 3.
    const long long partition = PartitionOffset(mx_randomIndex->GetPartitionNum() - 3);
    unsigned char length[8];
    if (partition < 0 || !ReadAt(partition + mx_packLength + 16, length, sizeof length)) return 0;
    uint64_t value = 0;
    // Starts at 1 to skip the byte that gives the form of the length. 87 00 00 00 00 01 77 00
    // gives 96000.
    for (int i = 1; i < 8; ++i) value = (value << 8) | length[i];
    return static_cast<unsigned int>(value);
}

// Offset and size describe the channel's whole sound element in the frame's block, and frameOffset
// is where the frame starts inside it. Frames of one block therefore share the first two values.
long CReadMXFOp1b::GetAudioInfo(unsigned int frame, unsigned char channel, AUDIODATAINFOTag& out) {
    out = AUDIODATAINFOTag{};
    if (mx_audioChannels == 0) return kMXFFormatError;
    if (frame >= mx_duration || channel >= mx_audioChannels) return kMXFInvalidArgument;
    if (mx_framesPerBlock == 0) return kMXFFormatError;
    const unsigned int block = frame / mx_framesPerBlock;
    const unsigned long long base = BlockBase(block);
    const long long partition = PartitionOffset(base + 5 + 2ull * channel);
    const long long next = PartitionOffset(base + 6 + 2ull * channel);
    if (partition < 0 || next < 0) return kMXFFormatError;
    const long long offset = partition + mx_packLength + kAudioKeyLength;
    // The element is taken to reach up to the partition that follows it, which is why two
    // neighbouring entries are looked up.
    long long size = next - offset;
    const long long samples = DurationToAudioSample(mx_videoStandard, frame % mx_framesPerBlock, 48000);
    if (size < 0 || size > UINT32_MAX || samples < 0) return kMXFFormatError;
    // With 700 frames in blocks of 300, the remainder is 100: frame 600 has 100 frames left and
    // counts as last, frame 599 has 101 and does not. When the blocks divide evenly the remainder
    // is 0, and the partition distance is kept.
    const bool lastBlock = mx_duration < mx_framesPerBlock || mx_duration % mx_framesPerBlock >= mx_duration - frame;
    if (lastBlock && size != mx_lastBlockAudioSize) size = mx_lastBlockAudioSize;
    out.offset = static_cast<uint64_t>(offset);
    out.size = static_cast<uint64_t>(size);
    // Samples before the frame within its block, turned into bytes: 57600 samples of 3 bytes give
    // 172800.
    out.frameOffset = static_cast<uint64_t>(samples) * mx_bytesPerSample;
    return kMXFSuccess;
}

// ANC elements have one fixed size, held in the index segment of block 0 at entry 4. 0 means that
// it could not be read.
unsigned int CReadMXFOp1b::GetANCDataSize() {
    CIndexCommon segment(0, 0, 1, false);
    if (ReadIndexSegment(PartitionOffset(4), segment) != kMXFSuccess) return 0;
    return segment.GetEditUnitByteCount();
}

long CReadMXFOp1b::GetANCInfo(unsigned int frame, ANCDATAINFOTag& out) {
    out = ANCDATAINFOTag{};
    if (frame >= mx_duration || !mx_io || mx_framesPerBlock == 0) return kMXFFormatError;
    // Read on first use and kept until ResetParam. After a failure the value is still 0, so the
    // next call tries again.
    if (mx_ancElementSize == 0) mx_ancElementSize = GetANCDataSize();
    // An element must at least hold its key and 4-byte length.
    if (mx_ancElementSize < kVideoKeyLength) return kMXFFormatError;
    const unsigned int block = frame / mx_framesPerBlock;
    const long long partition = PartitionOffset(BlockBase(block) + 3);
    if (partition < 0) return kMXFFormatError;
    // A fixed element size makes an index lookup unnecessary: remainder 5 with elements of 4096
    // bytes lies 20480 behind the pack.
    const long long element =
        partition + mx_packLength + static_cast<long long>(frame % mx_framesPerBlock) * mx_ancElementSize;
    unsigned char head[kVideoKeyLength];
    if (!ReadAt(element, head, sizeof head)) return kMXFFormatError;
    out.size = (static_cast<uint64_t>(head[17]) << 16) | (head[18] << 8) | head[19];
    out.offset = static_cast<uint64_t>(element) + kVideoKeyLength;
    // A value of 8 bytes or less is reported as holding no data, though its offset and size are
    // still filled in.
    out.hasData = out.size > 8 ? 1 : 0;
    return kMXFSuccess;
}

// Copies a fixed window of kSEISize bytes, so out must have room for 512. How far into the frame
// it starts depends on the flags of the frame's index entry.
long CReadMXFOp1b::GetSEIType1(unsigned int frame, unsigned char* out) {
    if (!mx_io || !out) return kMXFInvalidArgument;
    VIDEOFRAMEINFOTag info{};
    const long result = GetVideoInfo(frame, info);
    if (result != kMXFSuccess) return result;
    const unsigned int skip = (info.flags == 0x40 || info.flags == 0xC4) ? kSEIOffsetWithHeaders : kSEIOffset;
    if (!ReadAt(static_cast<long long>(info.offset) + skip, out, kSEISize)) return kMXFIOError;
    return kMXFSuccess;
}

// Fetches the frame's SEI window, lets the parser pick the pack of the wanted kind and hands it to
// out, which is changed on success alone.
long CReadMXFOp1b::GetTimecode(unsigned int frame, CTimecode& out, eSEIDataType kind) {
    if (!mx_io) return kMXFInvalidArgument;
    unsigned char sei[kSEISize];
    long result = GetSEIType1(frame, sei);
    if (result != kMXFSuccess) return result;
    CAVCSEIData parser;
    parser.SetSEIData(sei, false, sizeof sei);
    unsigned char packed[4];
    result = parser.GetTimecode(packed, kind);
    // A frame without this pack is an ordinary case and gets kMXFNothing. Other parser errors are
    // passed on with their own FRAME codes, so callers may see values from either set.
    if (result == FRAME_ERR_EMPTY_PACK) return kMXFNothing;
    if (result != FRAME_OK) return result;
    out.SetVideoStd(mx_videoStandard);
    out.SetData(packed);
    return kMXFSuccess;
}

// Follows the same path and result codes as GetTimecode, but needs no video standard to interpret
// the four bytes.
long CReadMXFOp1b::GetUsersBit(unsigned int frame, CUsersBit& out, eSEIDataType kind) {
    if (!mx_io) return kMXFInvalidArgument;
    unsigned char sei[kSEISize];
    long result = GetSEIType1(frame, sei);
    if (result != kMXFSuccess) return result;
    CAVCSEIData parser;
    parser.SetSEIData(sei, false, sizeof sei);
    unsigned char packed[4];
    result = parser.GetUsersBit(packed, kind);
    if (result == FRAME_ERR_EMPTY_PACK) return kMXFNothing;
    if (result != FRAME_OK) return result;
    out.SetData(packed);
    return kMXFSuccess;
}

CTimecode CReadMXFOp1b::GetStartTimecode() const {
    CTimecode timecode(mx_roundedTimecodeBase, mx_dropFrame != 0);
    // The start is stored as a frame count. At base 30 without drop frame, 108000 frames are
    // 01:00:00:00.
    timecode.SetTotalFrame(static_cast<unsigned long>(mx_startTimecode));
    return timecode;
}

int CReadMXFOp1b::GetMaterialUID(MXFUMIDTag& out) const {
    if (!mx_header) return 0;
    out = GetMaterialUIDFromHeader(mx_header, mx_headerSize);
    return 1;
}

unsigned short CReadMXFOp1b::GetXMLDataSize() const { return mx_static ? mx_static->GetXMLSize() : 0; }

long CReadMXFOp1b::GetXMLData(unsigned char* out) const {
    if (!out) return kMXFInvalidArgument;
    // The static set exists only once Open has decoded the frameworks, hence "not ready" rather
    // than a bad argument.
    if (!mx_static) return kMXFNotReady;
    return mx_static->GetXMLData(out);
}

unsigned short CReadMXFOp1b::GetThumbnailDataSize() const { return mx_event ? mx_event->GetThumbnailSize() : 0; }

unsigned short CReadMXFOp1b::GetThumbnailWidth() const {
    return mx_event ? static_cast<unsigned short>(mx_event->GetThumbnailWidth()) : 0;
}

unsigned short CReadMXFOp1b::GetThumbnailHeight() const {
    return mx_event ? static_cast<unsigned short>(mx_event->GetThumbnailHeight()) : 0;
}

// 255, not 0, marks a missing event set here, unlike the size and dimension getters.
unsigned char CReadMXFOp1b::GetThumbnailType() const { return mx_event ? mx_event->GetThumbnailFormatType() : 255; }

long CReadMXFOp1b::GetThumbnailData(unsigned char* out) const {
    if (!out) return kMXFInvalidArgument;
    if (!mx_event) return kMXFNotReady;
    return mx_event->GetThumbnailData(out);
}

// Searches the header copy in memory, so it also works after Close and does not move the stream.
bool CReadMXFOp1b::IsValidDMS() const {
    if (!mx_header) {
        VARDO_LOG(kSource, "IsValidDMS", "No HeaderData.");
        return false;
    }
    long long offset = 0;
    unsigned long long size = 0;
    return GetKeyParam(mx_header, mx_headerSize, KEYCLIPFRAMEWORK, 0x8001, &offset, &size) ||
           GetKeyParam(mx_header, mx_headerSize, KEYSCENEFRAMEWORK, 0x8001, &offset, &size);
}

// Tells how many bytes the length field takes in the first element of block 0, for kind 0 video, 1
// data and 2 sound. These map to entries 1, 3 and 5, and 0 means failure.
unsigned int CReadMXFOp1b::GetBERLength(unsigned int kind) {
    static const MXFKEYTag* const kKeys[] = {&KEY_MPEG_ESSENCE_FRAME, &KEY_DATA_ESSENCE_FRAME, &KEY_AES_ESSENCE_CUSTOM};
    if (kind > 2) return 0;
    const long long partition = PartitionOffset(1 + 2ull * kind);
    unsigned char head[17];
    if (partition < 0 || !ReadAt(partition + mx_packLength, head, sizeof head)) return 0;
    // The element must carry the key expected for its kind; otherwise the byte behind it says
    // nothing about that kind.
    if (std::memcmp(head, kKeys[kind]->data, 16) != 0) return 0;
    // The low bits count the bytes that follow, and the first byte itself is added: 0x83 gives 4
    // and 0x87 gives 8, in line with kVideoKeyLength and kAudioKeyLength.
    return (head[16] & 0x0F) + 1u;
}
