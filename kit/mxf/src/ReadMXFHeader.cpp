/*
 * Loads the header region of an MXF file, from byte 0 to the end of the header metadata, and
 * derives the operational pattern, a descriptive metadata flag and a DV coding flag from it.
 * ReadHeader opens the file itself, decodes the partition pack from a first block and reads again
 * only when the region is larger than that block. The region in mx_header belongs to the object:
 * each ReadHeader call drops the old one, and GetHeaderData copies out the new one after success.
 */
#include "vardo/read_mxf_header.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "KLV.h"
#include "MXFLog.h"
#include "vardo/Header/partition.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"
#include "wendal/file_io.h"

using namespace vardo;

namespace {

constexpr const char* kSource = "ReadMXFHeader";
constexpr unsigned int kFirstRead = 0x8000;

int PatternCode(const MXFKEYTag& label) {
    if (label == LABEL_OPATOM) return 0;
    if (label == LABEL_OPATOM_SPANNED) return 1;
    if (label == LABEL_OP1A) return 2;
    if (label == LABEL_OP1B) return 3;
    // A pattern outside these four is no error; ReadHeader stores the -1 and still succeeds.
    return -1;
}

// The file-I/O objects of one ReadHeader call, released whatever happens.
struct FileHandles {
    IFileIOFactory* factory = nullptr;
    IFileIO* file = nullptr;
    // Runs on each return path of ReadHeader. Either pointer may be null if setup stopped halfway,
    // and the file goes before the factory it came from.
    ~FileHandles() {
        if (file) file->Release();
        if (factory) factory->Release();
    }
};

// Reads up to `length` bytes from the start of the file; the count, or -1.
long ReadFromStart(IFileIO* file, unsigned char* buffer, unsigned long length) {
    if (file->Seek(0, SEEK_SET) != 0) return -1;
    unsigned long total = 0;
    // One Read may deliver less than asked, so it is repeated until the buffer is full or 0 marks
    // the end. A total below length therefore means a short file.
    while (total < length) {
        const long n = file->Read(buffer + total, length - total);
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<unsigned long>(n);
    }
    return static_cast<long>(total);
}

}  // namespace

CReadMXFHeader::CReadMXFHeader() = default;

CReadMXFHeader::~CReadMXFHeader() { std::free(mx_header); }

int CReadMXFHeader::GetHeaderData(unsigned char* out) const {
    if (!out || !mx_headerRead || !mx_header) return 0;
    // The caller's buffer must have room for mx_headerSize bytes; no size is passed in to check
    // it.
    std::memcpy(out, mx_header, mx_headerSize);
    return 1;
}

long CReadMXFHeader::ReadHeader(const char* path) {
    Mutex::Guard lock(mx_mutex);
    // Everything is cleared before the first check, so a failed call does not leave results from
    // an earlier file.
    mx_consumerDV = false;
    mx_validDMS = false;
    mx_headerRead = false;
    mx_headerSize = 0;
    mx_operationalPattern = -1;
    std::free(mx_header);
    mx_header = nullptr;
    if (!path) {
        VARDO_LOG(kSource, "ReadHeader", "Invalid argument.");
        return kMXFInvalidArgument;
    }

    FileHandles handles;
    handles.factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    if (handles.factory) handles.file = handles.factory->GetFileIO(false);
    auto* first = static_cast<unsigned char*>(std::malloc(kFirstRead));
    if (!handles.file || !first) {
        std::free(first);
        VARDO_LOG(kSource, "ReadHeader", "Error.");
        return kMXFAllocationFailed;
    }
    if (!handles.file->Open(path, O_RDONLY)) {
        std::free(first);
        VARDO_LOG(kSource, "ReadHeader", "Open Error.");
        return kMXFIOError;
    }
    const long got = ReadFromStart(handles.file, first, kFirstRead);
    if (got < 0) {
        std::free(first);
        VARDO_LOG(kSource, "ReadHeader", "Read Error.");
        return kMXFIOError;
    }

    CPartition partition(1, true, true);
    const long decoded = partition.SetData(first, static_cast<unsigned long>(got));
    if (decoded != kMXFSuccess) {
        std::free(first);
        VARDO_LOG(kSource, "ReadHeader", "SetData Error.");
        return decoded;
    }
    long long headerBytes = 0;
    partition.GetHeaderByteCount(headerBytes);
    // The header metadata starts behind a KLV fill item that may follow the pack.
    const uint64_t fill = FillItemLength(first, static_cast<size_t>(got), partition.GetLength());
    // The region size comes from the file: it must lie within what the file holds.
    struct stat info {};
    // If Stat fails, the size becomes -1, and the test below then rejects any header count.
    const long long fileSize = handles.file->Stat(&info) ? static_cast<long long>(info.st_size) : -1;
    const long long packBytes = static_cast<long long>(partition.GetLength()) + static_cast<long long>(fill);
    // headerBytes is compared with the file size alone before the sums are formed, which keeps
    // them from overflowing.
    if (headerBytes < 0 || fill > kMaxHeaderSize || headerBytes > fileSize || headerBytes + packBytes > fileSize ||
        headerBytes + packBytes > kMaxHeaderSize) {
        std::free(first);
        VARDO_LOG(kSource, "ReadHeader", "Invalid HeaderByteCount.");
        return kMXFFormatError;
    }
    mx_headerSize = static_cast<unsigned int>(headerBytes + packBytes);
    // A pack of 124, fill of 388 and 16384 header bytes give 16896, which lies within the 32768
    // first read. That block then becomes mx_header, and its ownership passes to the object.
    if (mx_headerSize <= static_cast<unsigned long>(got)) {
        mx_header = first;
    } else {
        std::free(first);
        mx_header = static_cast<unsigned char*>(std::malloc(mx_headerSize));
        if (!mx_header) {
            VARDO_LOG(kSource, "ReadHeader", "Error.");
            mx_headerSize = 0;
            return kMXFAllocationFailed;
        }
        // The larger buffer is filled from byte 0 again, so it needs nothing from the first block.
        if (ReadFromStart(handles.file, mx_header, mx_headerSize) != static_cast<long>(mx_headerSize)) {
            std::free(mx_header);
            mx_header = nullptr;
            mx_headerSize = 0;
            VARDO_LOG(kSource, "ReadHeader", "Read Error.");
            return kMXFIOError;
        }
    }

    mx_operationalPattern = PatternCode(partition.GetOperationPattern());
    long long offset = 0;
    unsigned long long size = 0;
    mx_validDMS = GetKeyParam(mx_header, mx_headerSize, KEYCLIPFRAMEWORK, 0x8001, &offset, &size) ||
                  GetKeyParam(mx_header, mx_headerSize, KEYSCENEFRAMEWORK, 0x8001, &offset, &size);
    // The size test makes sure the item is a full 16-byte label before it is compared as one.
    if (GetKeyParam(mx_header, mx_headerSize, KEY_CDCI_ESSENCE_DESCRIPTOR, 0x3201, &offset, &size) && size == 16) {
        mx_consumerDV = std::memcmp(mx_header + offset, LABEL_PICTURECODING_CO_60I.data, 16) == 0;
    }
    // Set last, so GetHeaderData gives nothing out until the region is complete.
    mx_headerRead = true;
    handles.file->Close();
    return kMXFSuccess;
}
