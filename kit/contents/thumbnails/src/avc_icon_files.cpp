/*
 * Writes an uncompressed 24-bit BMP to disk and reads the leading bytes of a file back, each
 * through a file I/O that lives only for the call. A local holder obtains the factory and the I/O
 * together and gives both back when it goes out of scope, so the early returns need no cleanup of
 * their own. Failures come back as false or as an empty vector.
 */
#include "avc_icon_files.h"

#include <fcntl.h>

#include <cstring>

#include "galdor/bitmap_generator.h"
#include "galdor_log.h"
#include "wendal/file_io.h"

namespace kivo_middle_bitmap {
namespace {

// A plain file I/O with its factory, both released when it goes.
class PlainFile {
public:
    PlainFile() : mx_factory(CFileIOMain::GetFactory(0, nullptr, 0x8000))
    {
        if (mx_factory != nullptr) {
            mx_io = mx_factory->GetFileIO(true);
        }
    }
    ~PlainFile()
    {
        // The I/O goes before the factory that made it. Either can be null when the constructor
        // got no further.
        if (mx_io != nullptr) {
            mx_io->Release();
        }
        if (mx_factory != nullptr) {
            mx_factory->Release();
        }
    }
    PlainFile(const PlainFile&) = delete;
    PlainFile& operator=(const PlainFile&) = delete;
    IFileIO* get() const { return mx_io; }

private:
    IFileIOFactory* mx_factory;
    IFileIO* mx_io = nullptr;
};

}  // namespace

bool WriteAvcBmpFile(const char* path, const unsigned char* pixels, int height)
{
    PlainFile file;
    if (file.get() == nullptr) {
        GALDOR_LOG_NULL("IFileIO");
        return false;
    }
    // Truncated: a longer file left at the path would otherwise keep its tail behind the BMP.
    if (!file.get()->Open(path, O_RDWR | O_CREAT | O_TRUNC)) {
        GALDOR_LOG("Cannot open the thumbnail file");
        return false;
    }
    BITMAPINFOHEADERTag info;
    BITMAPFILEHEADERtag header;
    setBitmapInfoHeader(info, kThumbWidth, height, 24);
    setBitmapFileHeader(header, info);
    // The headers are packed into one block, 14 bytes of file header and 40 of info header, so
    // they go out in a single write.
    unsigned char start[54];
    std::memcpy(start, &header, sizeof(header));
    std::memcpy(start + 14, &info, sizeof(info));
    // For 45 rows bfSize is 54 + 80 * 45 * 3 = 10854, which leaves 10800 bytes of pixels.
    const unsigned long pixelBytes = header.bfSize - 54;
    const bool headerWritten = file.get()->Write(start, sizeof(start)) == static_cast<long>(sizeof(start));
    // A failed header write is carried on as -1, which never equals pixelBytes, so the one check
    // after Close covers both writes and the file is closed either way.
    const long written = headerWritten ? file.get()->Write(pixels, pixelBytes) : -1;
    const bool closed = file.get()->Close();
    if (written != static_cast<long>(pixelBytes)) {
        GALDOR_LOG_CHECK("Write(pixels)", written, pixelBytes);
        return false;
    }
    return closed;
}

std::vector<unsigned char> ReadFileStart(const char* path, unsigned long count)
{
    std::vector<unsigned char> bytes(count);
    PlainFile file;
    if (file.get() == nullptr || !file.get()->Open(path, O_RDONLY)) {
        GALDOR_LOG("Cannot open the thumbnail file");
        return {};
    }
    const long read = file.get()->Read(bytes.data(), count);
    file.get()->Close();
    if (read != static_cast<long>(count)) {
        GALDOR_LOG_CHECK("Read", read, count);
        return {};
    }
    return bytes;
}

}  // namespace kivo_middle_bitmap
