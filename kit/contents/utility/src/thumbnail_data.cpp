/*
 * Reads and writes a clip's thumbnail bitmap, which lies either in a file of its own or inside a
 * one-file MXF clip. ThumbnailData takes a new file object from the factory for each transfer and
 * moves exactly mx_size bytes. ThumbnailDataInMxf reads through an MXF reader, on a stream it
 * holds for its whole life, and writes through a header modifier. GetData is given no buffer
 * length, so callers size the buffer from GetSize first.
 */
#include <fcntl.h>

#include <memory>

#include <galdor/bitmap_generator.h>
#include <vardo/modify_mxf_header.h>
#include <vardo/read_mxf_op1b.h>
#include <wendal/file_io.h>

#include "essence.h"
#include "registry_log.h"

using kivo_middle_common::LOG_ERROR;
using kivo_middle_common::LOG_NOTICE;

namespace {

// An 80x60 thumbnail BMP, and the 80x45 BMP of a one-file clip.
constexpr unsigned long kBmpFileSize = kivo_middle_bitmap::kThumbFileSize;
constexpr unsigned short kWideBmpFileSize = kivo_middle_bitmap::kThumbWideFileSize;

// File objects are ended with Release, not delete. As a deleter this covers every return path, and
// unique_ptr skips it for a null pointer.
struct ReleaseFileIO {
    void operator()(IFileIO* io) const { io->Release(); }
};
using FileIOPtr = std::unique_ptr<IFileIO, ReleaseFileIO>;

}  // namespace

CEssenceRegistry::ThumbnailData::ThumbnailData(const std::string& path, IFileIOFactory* factory)
    : mx_path(path), mx_factory(factory), mx_size(kBmpFileSize) {}

unsigned long CEssenceRegistry::ThumbnailData::GetSize() { return mx_size; }

long CEssenceRegistry::ThumbnailData::GetData(unsigned char* buffer) {
    // A missing factory becomes a null pointer, so the one test below covers both that and a
    // factory that gives no object.
    FileIOPtr io(mx_factory != nullptr ? mx_factory->GetFileIO(true) : nullptr);
    if (!io || buffer == nullptr || mx_size == 0) {
        GORRAN_REGISTRY_LOG(LOG_ERROR, "Argument");
        return -1;
    }
    if (!io->Open(mx_path.c_str(), O_RDONLY)) {
        GORRAN_REGISTRY_LOG(LOG_NOTICE, "Open");
        return -1;
    }
    const long count = io->Read(buffer, mx_size);
    io->Close();
    // A short read fails, though the buffer may already hold part of the file. A longer file
    // passes, since no more than mx_size bytes are asked for.
    if (count != static_cast<long>(mx_size)) {
        GORRAN_REGISTRY_LOG(LOG_NOTICE, "Read");
        return -1;
    }
    return 0;
}

// A BMP file holds no frame offset. The file is not truncated: exactly mx_size bytes are written
// from its start.
long CEssenceRegistry::ThumbnailData::SetData(unsigned long, const unsigned char* data) {
    if (data == nullptr) return -1;
    FileIOPtr io(mx_factory != nullptr ? mx_factory->GetFileIO(true) : nullptr);
    if (!io) {
        GORRAN_REGISTRY_LOG(LOG_ERROR, "Argument");
        return -1;
    }
    // FileRepair runs only when Access answers true, and its failure ends the call before the file
    // is opened for writing.
    if (io->Access(mx_path.c_str(), 0) && !io->FileRepair(mx_path.c_str())) {
        GORRAN_REGISTRY_LOG(LOG_NOTICE, "FileRepair");
        return -1;
    }
    if (!io->Open(mx_path.c_str(), O_WRONLY | O_CREAT)) {
        GORRAN_REGISTRY_LOG(LOG_NOTICE, "Open");
        return -1;
    }
    const long count = io->Write(data, mx_size);
    // Closed before the count is judged, so a short write doesn't leave the file open.
    io->Close();
    if (count != static_cast<long>(mx_size)) {
        GORRAN_REGISTRY_LOG(LOG_NOTICE, "Write");
        return -1;
    }
    return 0;
}

// The stream is requested once and shared by the reads. Without a factory it stays null, which the
// destructor allows for.
CEssenceRegistry::ThumbnailDataInMxf::ThumbnailDataInMxf(const std::string& path, IFileIOFactory* factory)
    : mx_path(path), mx_streamIO(factory != nullptr ? factory->GetStreamFileIO(0) : nullptr) {}

CEssenceRegistry::ThumbnailDataInMxf::~ThumbnailDataInMxf() {
    if (mx_streamIO != nullptr) mx_streamIO->Release();
}

unsigned long CEssenceRegistry::ThumbnailDataInMxf::GetSize() {
    CReadMXFOp1b reader;
    if (reader.Open(mx_path.c_str(), mx_streamIO) != 0) return 0;  // the reader wrote the record
    const unsigned short size = reader.GetThumbnailDataSize();
    reader.Close();
    return size;
}

long CEssenceRegistry::ThumbnailDataInMxf::GetData(unsigned char* buffer) {
    if (buffer == nullptr) {
        GORRAN_REGISTRY_LOG(LOG_ERROR, "Argument");
        return -1;
    }
    CReadMXFOp1b reader;
    if (reader.Open(mx_path.c_str(), mx_streamIO) != 0) return -1;  // the reader wrote the record
    // The status is kept until the reader is closed, so a failed read closes the file too.
    const long status = reader.GetThumbnailData(buffer);
    reader.Close();
    return status;
}

long CEssenceRegistry::ThumbnailDataInMxf::SetData(unsigned long frameOffset, const unsigned char* data) {
    if (data == nullptr) {
        GORRAN_REGISTRY_LOG(LOG_ERROR, "Argument");
        return -1;
    }
    // The length is fixed, so data must hold at least kWideBmpFileSize bytes. Unlike in
    // ThumbnailData, the frame offset is passed on.
    return CModifyMXFHeaderData().ModifyThumbnailData(mx_path.c_str(), data, static_cast<long long>(frameOffset),
                                                      kWideBmpFileSize);
}
