/*
 * Opens an MXF OP-Atom file through a stream object lent by the caller and finds where its
 * clip-wrapped essence starts and how long it is. Open calls ReadHeader, which steps from the
 * header partition over the body partition to the essence KLV inside one bounded block, then
 * leaves the stream on the first essence byte for Read. The size, offset, type and metadata
 * queries need the mx_headerRead flag that ReadHeader sets and FileClose clears. Open, Read and
 * Close take mx_mutex; ReadHeader and FileClose do not lock, as they run inside those calls.
 */
#include "vardo/read_mxf_base.h"

#include <fcntl.h>

#include <cstring>

#include "KLV.h"
#include "LocalPiece.h"
#include "MXFLog.h"
#include "vardo/Header/partition.h"
#include "vardo/mxf_labels.h"
#include "wendal/file_io.h"

using namespace vardo;

namespace {

constexpr const char* kSource = "ReadMXFBase";

}  // namespace

bool CReadMXFBase::IsContainer(const MXFKEYTag& label, const MXFKEYTag& known) {
    if (label == known) return true;
    // Picture containers name the wrapping in their last byte: 01 frame, 02 clip.
    const auto wrapping = [](uint8_t b) { return b == 0x01 || b == 0x02; };
    // The first 15 bytes must agree, and both last bytes must be a wrapping value. A label ending
    // in 01 thus matches a known one ending in 02, while one ending in 03 matches nothing but an
    // identical label.
    return std::memcmp(label.data, known.data, 15) == 0 && wrapping(label.data[15]) && wrapping(known.data[15]);
}

bool CReadMXFBase::IsSoundContainer(const MXFKEYTag& label) {
    // 01 wave frame, 02 wave clip, 03 AES3 frame, 04 AES3 clip (LABEL_AES_CLIP).
    return std::memcmp(label.data, LABEL_AES_CLIP.data, 14) == 0 && label.data[14] >= 0x01 &&
           label.data[14] <= 0x04 && label.data[15] == 0x00;
}

namespace {

bool IsVideoContainer(const MXFKEYTag& label) {
    // An entry ending in 01 or 02 also admits its counterpart with the other wrapping, because the
    // comparison goes through IsContainer.
    static const MXFKEYTag* const kVideo[] = {
        &LABEL_DV25_60I,      &LABEL_DV25_50I,      &LABEL_DV50_60I,     &LABEL_DV50_50I,
        &LABEL_DV25_CO_60I,   &LABEL_DV25_CO_50I,   &LABEL_DVHD_1080_60I, &LABEL_DVHD_1080_50I,
        &LABEL_DVHD_720_60P,  &LABEL_DVHD_720_50P,  &LABEL_AVCI_CLIP,
    };
    for (const MXFKEYTag* candidate : kVideo) {
        if (CReadMXFBase::IsContainer(label, *candidate)) return true;
    }
    return false;
}

}  // namespace

CReadMXFBase::CReadMXFBase() { std::memset(mx_filename, 0, sizeof mx_filename); }

CReadMXFBase::~CReadMXFBase() { CReadMXFBase::Close(); }

long CReadMXFBase::SetFilename(const char* path) {
    // The longest path accepted has kMaxFilename - 1 characters, so that path and terminator
    // together take at most kMaxFilename bytes.
    if (!path || std::strlen(path) >= kMaxFilename) {
        VARDO_LOG(kSource, "SetFilename", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    std::memset(mx_filename, 0, sizeof mx_filename);
    std::strcpy(mx_filename, path);
    return kMXFSuccess;
}

int CReadMXFBase::GetOpenFlag() { return O_RDONLY; }

// The stream object is borrowed: it is kept in mx_io until FileClose, which closes it but does not
// delete it. SetFilename has to come first, since the path is taken from mx_filename.
long CReadMXFBase::Open(IStreamFileIO* io, bool readHeader) {
    Mutex::Guard lock(mx_mutex);
    if (!io) {
        VARDO_LOG(kSource, "Open", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    mx_io = io;
    if (!io->Open(mx_filename, GetOpenFlag())) {
        mx_io = nullptr;
        VARDO_LOG(kSource, "Open", "Open Error.");
        return kMXFIOError;
    }
    mx_opened = true;
    if (!readHeader) return kMXFSuccess;
    const long result = ReadHeader();
    // kMXFNothing means a good header with empty essence. The file stays open then, so its
    // metadata can still be queried.
    if (result == kMXFSuccess || result == kMXFNothing) return result;
    FileClose();
    VARDO_LOG(kSource, "Open", "ReadHeader Error.");
    return result;
}

long CReadMXFBase::ReadHeader() {
    if (!mx_opened || mx_headerRead) return kMXFSuccess;
    // Each failure below goes through this helper, which closes the file, so a failed header
    // leaves the reader in the closed state.
    auto fail = [this](const char* message, long code) {
        VARDO_LOG(kSource, "ReadHeader", message);
        FileClose();
        return code;
    };

    // A file shorter than the header area holds all it has in fewer bytes: every position below
    // is checked against what was read, and the essence against what the file holds.
    const long long fileSize = mx_io->Seek(0, SEEK_END);
    if (fileSize < 0 || mx_io->Seek(0, SEEK_SET) != 0) return fail("Seek Error.", kMXFIOError);
    const long long areaSize = fileSize < kHeaderAreaSize ? fileSize : kHeaderAreaSize;
    if (areaSize == 0) return fail("Read Error.", kMXFIOError);
    LocalPiece piece(mx_io, static_cast<unsigned long>(areaSize));
    if (!piece.Get()) return fail("Allocate Error.", kMXFIOError);
    if (mx_io->Read(piece.Get()) != areaSize) return fail("Read Error.", kMXFIOError);
    const unsigned char* area = piece.Get()->GetPointer();
    const auto areaLength = static_cast<size_t>(areaSize);
    // In a file cut inside the header area, what cannot be found is missing: a read error.
    auto damaged = [&](const char* message, long code) {
        return areaSize < kHeaderAreaSize ? fail("Read Error.", kMXFIOError) : fail(message, code);
    };

    CPartition header(1, true, true);
    long result = header.SetData(area, static_cast<unsigned long>(areaLength));
    if (result != kMXFSuccess) return damaged("No OpAtom.", result);
    // This uses fail and not damaged: the pack was decoded in full, so its pattern is known even
    // when the file is shorter than the header area.
    if (!header.IsOpAtom()) return fail("No OpAtom.", kMXFFormatError);

    // Every position below comes from the file: each must stay inside the bytes read.
    long long bodyPos = 0;
    if (!StepOverPartition(header, area, areaLength, 0, bodyPos)) return damaged("Invalid Partition.", kMXFFormatError);
    CPartition body(2, true, true);
    // The length shrinks by bodyPos, because the body pack may use just the bytes left in the
    // area. StepOverPartition keeps bodyPos below areaLength, so at least one byte remains.
    result = body.SetData(area + bodyPos, static_cast<unsigned long>(areaLength - static_cast<size_t>(bodyPos)));
    if (result != kMXFSuccess) return damaged("SetData Error.", result);
    long long essencePos = 0;
    KLVPacket essence;
    if (!StepOverPartition(body, area, areaLength, bodyPos, essencePos) ||
        !ReadKLV(area, areaLength, static_cast<size_t>(essencePos), essence)) {
        return damaged("Invalid Essence.", kMXFFormatError);
    }

    // The declared length counts for no more than the file holds: a cut file gives what it has.
    const long long held = fileSize - static_cast<long long>(essence.valuePos);
    long long dataSize = held;
    // With the value at 600 in a file of 1200 bytes, 600 bytes are held. A declared length of 1000
    // is cut to 600; a declared 500 is kept, and byte 1100 is then probed for a second element.
    if (essence.valueLength > static_cast<uint64_t>(held)) {
        VARDO_LOG(kSource, "ReadHeader", "Essence cut short.");
    } else {
        dataSize = static_cast<long long>(essence.valueLength);
        // One element per edit unit: the frames are not where the clip layout puts them.
        if (IsEssenceElementAt(static_cast<long long>(essence.valuePos) + dataSize, fileSize)) {
            return fail("Frame-wrapped Essence.", kMXFFormatError);
        }
    }

    header.GetEssenceContainer(&mx_essenceContainer, 0);
    mx_dataSize = dataSize;
    mx_dataOffset = static_cast<unsigned int>(essence.valuePos);
    mx_headerRead = true;
    // The probe for a second element may have moved the stream, and Read starts wherever it
    // stands. If this seek fails, FileClose clears the offset, size and flag set just above.
    if (mx_io->Seek(mx_dataOffset, SEEK_SET) != mx_dataOffset) return fail("Seek Error.", kMXFIOError);
    return mx_dataSize == 0 ? kMXFNothing : kMXFSuccess;
}

// Finds the position behind a partition's pack, fill item, header metadata and index. A pack of
// 124 bytes at 0 with 388 bytes of fill, 1024 of header and no index gives 1536. The result is
// below areaLength, and next is written on success alone.
bool CReadMXFBase::StepOverPartition(CPartition& pack, const unsigned char* area, size_t areaLength, long long packPos,
                                     long long& next) {
    long long headerBytes = 0;
    long long indexBytes = 0;
    pack.GetHeaderByteCount(headerBytes);
    pack.GetIndexByteCount(indexBytes);
    const long long limit = static_cast<long long>(areaLength);
    // Both counts come from the file, so each is held below the area size before it is added; the
    // sum further down then cannot overflow.
    if (headerBytes < 0 || indexBytes < 0 || headerBytes >= limit || indexBytes >= limit) return false;
    long long pos = packPos + pack.GetLength();
    // The fill item is looked up at pos, so pos has to lie inside the area first.
    if (pos >= limit) return false;
    const uint64_t fill = FillItemLength(area, areaLength, static_cast<size_t>(pos));
    if (fill >= static_cast<uint64_t>(limit - pos)) return false;
    pos += static_cast<long long>(fill) + headerBytes + indexBytes;
    if (pos >= limit) return false;
    next = pos;
    return true;
}

// Tells whether another essence element begins at this position. Twelve of the sixteen key bytes
// are compared, so elements that differ in the last four still match. The call moves the stream,
// and the caller must seek again.
bool CReadMXFBase::IsEssenceElementAt(long long position, long long fileSize) {
    static const unsigned char kElementPrefix[] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                                   0x0D, 0x01, 0x03, 0x01};
    // An element needs its 16-byte key and at least one length byte. Essence that ends exactly at
    // the end of the file leaves 0 bytes and gives false.
    if (fileSize - position < 17) return false;
    LocalPiece piece(mx_io, sizeof kElementPrefix);
    return piece.Get() && mx_io->Seek(static_cast<unsigned long long>(position), SEEK_SET) == position &&
           mx_io->Read(piece.Get()) == static_cast<long long>(sizeof kElementPrefix) &&
           std::memcmp(piece.Get()->GetPointer(), kElementPrefix, sizeof kElementPrefix) == 0;
}

// Reads on from the current stream position. A failure of the read, the end of the file or a null
// piece closes the file, so after -1 the caller has to open it again. The count is not limited to
// the essence; GetDataSize tells how much of it there is.
long long CReadMXFBase::Read(StreamPiece* piece) {
    Mutex::Guard lock(mx_mutex);
    if (!mx_opened) {
        VARDO_LOG(kSource, "Read", "Not Open.");
        return -1;
    }
    if (!piece) {
        FileClose();
        VARDO_LOG(kSource, "Read", "Invalid argument.");
        return -1;
    }
    const long long n = mx_io->Read(piece);
    // The end of the file returns -1 just as an error does; the log message is what tells them
    // apart.
    if (n == 0) {
        FileClose();
        VARDO_LOG(kSource, "Read", "End of file.");
        return -1;
    }
    if (n < 0) {
        FileClose();
        VARDO_LOG(kSource, "Read", "Read Error.");
        return -1;
    }
    return n;
}

long CReadMXFBase::Close() {
    Mutex::Guard lock(mx_mutex);
    return FileClose();
}

// Returns the reader to its closed state and can be called repeatedly, because mx_io->Close runs
// only while mx_opened is set. A close error is logged but not returned. The filename is kept, so
// Open can be used again without SetFilename.
long CReadMXFBase::FileClose() {
    if (mx_opened && mx_io && !mx_io->Close()) VARDO_LOG(kSource, "FileClose", "FileClose Error.");
    mx_opened = false;
    mx_headerRead = false;
    mx_dataOffset = 0;
    mx_dataSize = 0;
    mx_io = nullptr;
    return kMXFSuccess;
}

// The position counts from the start of the file, not of the essence. Seeking by 0 from the
// current place reports it without moving.
long CReadMXFBase::GetFileOffset(long long* out) {
    if (!out) return kMXFInvalidArgument;
    if (!mx_opened) return kMXFNotReady;
    const long long position = mx_io->Seek(0, SEEK_CUR);
    if (position < 0) return kMXFIOError;
    *out = position;
    return kMXFSuccess;
}

// Measures by seeking and leaves the stream at the end of the file, so a caller must reposition it
// before reading essence.
long CReadMXFBase::GetFileSize(long long* out) {
    if (!out) return kMXFInvalidArgument;
    if (!mx_opened) return kMXFNotReady;
    if (mx_io->Seek(0, SEEK_SET) < 0) return kMXFIOError;
    const long long end = mx_io->Seek(0, SEEK_END);
    if (end < 0) return kMXFIOError;
    *out = end;
    return kMXFSuccess;
}

// Sorts by the container label kept from the header partition. A label in neither group is
// reported as kFileTypeOther and is not an error.
long CReadMXFBase::GetFileType(unsigned long* out) {
    if (!out) return kMXFInvalidArgument;
    if (!mx_headerRead) return kMXFNotReady;
    if (IsVideoContainer(mx_essenceContainer)) {
        *out = kFileTypeVideo;
    } else if (IsSoundContainer(mx_essenceContainer)) {
        *out = kFileTypeAudio;
    } else {
        *out = kFileTypeOther;
    }
    return kMXFSuccess;
}

// Gives the length ReadHeader settled on, which for a cut file is what the file holds and not what
// the element declares.
long CReadMXFBase::GetDataSize(long long* out) {
    if (!out) return kMXFInvalidArgument;
    if (!mx_headerRead) return kMXFNotReady;
    *out = mx_dataSize;
    return kMXFSuccess;
}

long CReadMXFBase::GetDataOffset(unsigned long* out) {
    if (!out) return kMXFInvalidArgument;
    if (!mx_headerRead) return kMXFNotReady;
    *out = mx_dataOffset;
    return kMXFSuccess;
}

// Reads everything in front of the essence anew and looks for item tag in a set with this key.
// With a buffer, *length is its capacity on entry and the item's size on return, and offset is not
// written. Without one, nothing is copied and the size and file position are reported.
long CReadMXFBase::ReadMetadata(MXFKEYTag key, unsigned short tag, void* buffer, unsigned long* length,
                                long long* offset) {
    if (!mx_headerRead) {
        VARDO_LOG(kSource, "ReadMetadata", "Header is not read.");
        return kMXFNotReady;
    }
    if (buffer && !length) {
        VARDO_LOG(kSource, "ReadMetadata", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    const long long position = mx_io->Seek(0, SEEK_CUR);
    LocalPiece piece(mx_io, mx_dataOffset);
    if (!piece.Get()) {
        VARDO_LOG(kSource, "ReadMetadata", "Allocate Error.");
        return kMXFIOError;
    }
    const bool read = mx_io->Seek(0, SEEK_SET) == 0 && mx_io->Read(piece.Get()) == mx_dataOffset;
    // The old position is restored before the result is checked, so a lookup between two Read
    // calls does not disturb essence reading, even when it fails.
    if (position >= 0) mx_io->Seek(static_cast<unsigned long long>(position), SEEK_SET);
    if (!read) {
        VARDO_LOG(kSource, "ReadMetadata", "Read Error.");
        return kMXFIOError;
    }
    size_t valuePos = 0;
    uint16_t valueLength = 0;
    if (!FindSetItem(piece.Get()->GetPointer(), mx_dataOffset, key, tag, valuePos, valueLength)) {
        return kMXFNothing;
    }
    if (buffer) {
        // A buffer that is too small is refused, not filled in part, and *length stays as it was.
        if (*length < valueLength) {
            VARDO_LOG(kSource, "ReadMetadata", "Invalid argument.");
            return kMXFInvalidArgument;
        }
        std::memcpy(buffer, piece.Get()->GetPointer() + valuePos, valueLength);
        *length = valueLength;
        return kMXFSuccess;
    }
    if (length) *length = valueLength;
    // The piece was read from byte 0, so the position inside it is also the position in the file.
    if (offset) *offset = static_cast<long long>(valuePos);
    return kMXFSuccess;
}

// The null buffer makes both lookups mere probes. One framework that holds the item is enough, and
// the scene framework is searched only when the clip framework lookup does not succeed.
bool CReadMXFBase::IsValidDMS() {
    unsigned long length = 0;
    long long offset = 0;
    return ReadMetadata(KEYCLIPFRAMEWORK, 0x8001, nullptr, &length, &offset) == kMXFSuccess ||
           ReadMetadata(KEYSCENEFRAMEWORK, 0x8001, nullptr, &length, &offset) == kMXFSuccess;
}
