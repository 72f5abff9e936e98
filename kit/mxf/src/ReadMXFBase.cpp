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

bool IsVideoContainer(const MXFKEYTag& label) {
    static const MXFKEYTag* const kVideo[] = {
        &LABEL_DV25_60I,      &LABEL_DV25_50I,      &LABEL_DV50_60I,     &LABEL_DV50_50I,
        &LABEL_DV25_CO_60I,   &LABEL_DV25_CO_50I,   &LABEL_DVHD_1080_60I, &LABEL_DVHD_1080_50I,
        &LABEL_DVHD_720_60P,  &LABEL_DVHD_720_50P,  &LABEL_AVCI_CLIP,
    };
    for (const MXFKEYTag* candidate : kVideo) {
        if (label == *candidate) return true;
    }
    return false;
}

}  // namespace

CReadMXFBase::CReadMXFBase() { std::memset(mx_filename, 0, sizeof mx_filename); }

CReadMXFBase::~CReadMXFBase() { CReadMXFBase::Close(); }

long CReadMXFBase::SetFilename(const char* path) {
    if (!path || std::strlen(path) >= kMaxFilename) {
        VARDO_LOG(kSource, "SetFilename", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    std::memset(mx_filename, 0, sizeof mx_filename);
    std::strcpy(mx_filename, path);
    return kMXFSuccess;
}

int CReadMXFBase::GetOpenFlag() { return O_RDONLY; }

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
    if (result == kMXFSuccess || result == kMXFNothing) return result;
    FileClose();
    VARDO_LOG(kSource, "Open", "ReadHeader Error.");
    return result;
}

long CReadMXFBase::ReadHeader() {
    if (!mx_opened || mx_headerRead) return kMXFSuccess;
    auto fail = [this](const char* message, long code) {
        VARDO_LOG(kSource, "ReadHeader", message);
        FileClose();
        return code;
    };

    if (mx_io->Seek(0, SEEK_SET) != 0) return fail("Seek Error.", kMXFIOError);
    LocalPiece piece(mx_io, kHeaderAreaSize);
    if (!piece.Get()) return fail("Allocate Error.", kMXFIOError);
    if (mx_io->Read(piece.Get()) != kHeaderAreaSize) return fail("Read Error.", kMXFIOError);
    const unsigned char* area = piece.Get()->GetPointer();

    CPartition header(1, true, true);
    long result = header.SetData(area, kHeaderAreaSize);
    if (result != kMXFSuccess) return fail("No OpAtom.", result);
    if (!header.IsOpAtom()) return fail("No OpAtom.", kMXFFormatError);

    // Every position below comes from the file: each must stay inside the header area.
    long long headerBytes = 0;
    long long indexBytes = 0;
    header.GetHeaderByteCount(headerBytes);
    header.GetIndexByteCount(indexBytes);
    if (headerBytes < 0 || indexBytes < 0 || headerBytes >= kHeaderAreaSize || indexBytes >= kHeaderAreaSize) {
        return fail("Invalid Partition.", kMXFFormatError);
    }
    const long long bodyPos = header.GetLength() + headerBytes + indexBytes;
    if (bodyPos >= kHeaderAreaSize) return fail("Invalid Partition.", kMXFFormatError);

    CPartition body(2, true, true);
    result = body.SetData(area + bodyPos, static_cast<unsigned long>(kHeaderAreaSize - bodyPos));
    if (result != kMXFSuccess) return fail("SetData Error.", result);
    long long bodyHeaderBytes = 0;
    long long bodyIndexBytes = 0;
    body.GetHeaderByteCount(bodyHeaderBytes);
    body.GetIndexByteCount(bodyIndexBytes);
    if (bodyHeaderBytes < 0 || bodyIndexBytes < 0 || bodyHeaderBytes >= kHeaderAreaSize ||
        bodyIndexBytes >= kHeaderAreaSize) {
        return fail("Invalid Partition.", kMXFFormatError);
    }
    const long long essencePos = bodyPos + body.GetLength() + bodyHeaderBytes + bodyIndexBytes;
    KLVPacket essence;
    if (essencePos >= kHeaderAreaSize ||
        !ReadKLV(area, kHeaderAreaSize, static_cast<size_t>(essencePos), essence) ||
        essence.valueLength > static_cast<uint64_t>(INT64_MAX)) {
        return fail("Invalid Essence.", kMXFFormatError);
    }

    header.GetEssenceContainer(&mx_essenceContainer, 0);
    mx_dataSize = static_cast<long long>(essence.valueLength);
    mx_dataOffset = static_cast<unsigned int>(essence.valuePos);
    mx_headerRead = true;
    if (mx_io->Seek(mx_dataOffset, SEEK_SET) != mx_dataOffset) return fail("Seek Error.", kMXFIOError);
    return mx_dataSize == 0 ? kMXFNothing : kMXFSuccess;
}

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

long CReadMXFBase::FileClose() {
    if (mx_opened && mx_io && !mx_io->Close()) VARDO_LOG(kSource, "FileClose", "FileClose Error.");
    mx_opened = false;
    mx_headerRead = false;
    mx_dataOffset = 0;
    mx_dataSize = 0;
    mx_io = nullptr;
    return kMXFSuccess;
}

long CReadMXFBase::GetFileOffset(long long* out) {
    if (!out) return kMXFInvalidArgument;
    if (!mx_opened) return kMXFNotReady;
    const long long position = mx_io->Seek(0, SEEK_CUR);
    if (position < 0) return kMXFIOError;
    *out = position;
    return kMXFSuccess;
}

long CReadMXFBase::GetFileSize(long long* out) {
    if (!out) return kMXFInvalidArgument;
    if (!mx_opened) return kMXFNotReady;
    if (mx_io->Seek(0, SEEK_SET) < 0) return kMXFIOError;
    const long long end = mx_io->Seek(0, SEEK_END);
    if (end < 0) return kMXFIOError;
    *out = end;
    return kMXFSuccess;
}

long CReadMXFBase::GetFileType(unsigned long* out) {
    if (!out) return kMXFInvalidArgument;
    if (!mx_headerRead) return kMXFNotReady;
    if (IsVideoContainer(mx_essenceContainer)) {
        *out = kFileTypeVideo;
    } else if (mx_essenceContainer == LABEL_AES_CLIP) {
        *out = kFileTypeAudio;
    } else {
        *out = kFileTypeOther;
    }
    return kMXFSuccess;
}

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
        if (*length < valueLength) {
            VARDO_LOG(kSource, "ReadMetadata", "Invalid argument.");
            return kMXFInvalidArgument;
        }
        std::memcpy(buffer, piece.Get()->GetPointer() + valuePos, valueLength);
        *length = valueLength;
        return kMXFSuccess;
    }
    if (length) *length = valueLength;
    if (offset) *offset = static_cast<long long>(valuePos);
    return kMXFSuccess;
}

bool CReadMXFBase::IsValidDMS() {
    unsigned long length = 0;
    long long offset = 0;
    return ReadMetadata(KEYCLIPFRAMEWORK, 0x8001, nullptr, &length, &offset) == kMXFSuccess ||
           ReadMetadata(KEYSCENEFRAMEWORK, 0x8001, nullptr, &length, &offset) == kMXFSuccess;
}
