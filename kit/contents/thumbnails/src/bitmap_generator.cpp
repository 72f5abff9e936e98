/*
 * Builds an 80-pixel-wide thumbnail from a DV frame in memory, a DV frame read from an OP-Atom
 * file or an RGB565 picture, and serialises it as a 24-bit BMP. For DV, the format found in the
 * frame selects a creator, the frame's length is checked against what that creator needs, and only
 * then is it decoded into a new buffer. The object owns that buffer and frees it on destruction. A
 * failed decode leaves the object empty, which shows when SetToStreamPiece returns false or
 * GetNewStreamPiece returns null.
 */
#include <cstring>
#include <memory>
#include <new>

#include "dv_creator.h"
#include "galdor_log.h"
#include "galdor/bitmap_generator.h"
#include "pirrow/dif_frame.h"
#include "tevish/av_rw_factory.h"
#include "wendal/file_io.h"

namespace kivo_middle_bitmap {

// The caller owns the creator returned. Null stands for an unsupported system or type as well as
// for a failed allocation, and getDvData handles them alike.
DvBitmapCreator* getCreator(const unsigned char* frame, unsigned long frameSize, bool wide)
{
    unsigned long system = CDIFFrame::kSystem60Hz;
    unsigned long type = CDIFFrame::kCompDV25;
    bool consumer = false;
    CDIFFrame dif;
    // The parser only reads the packs here; the pointer is not written through.
    if (dif.SetDIFData(const_cast<unsigned char*>(frame), frameSize) != 0 ||
        dif.GetVideoFormat(&system, &type, &consumer) != 0) {
        // A frame whose format cannot be read is treated as 60 Hz DV25 from the DV-based family.
        // All three values are set again so that nothing a failed call left in them is used.
        system = CDIFFrame::kSystem60Hz;
        type = CDIFFrame::kCompDV25;
        consumer = false;
    }
    if (system != CDIFFrame::kSystem60Hz && system != CDIFFrame::kSystem50Hz) {
        return nullptr;
    }
    if (type == CDIFFrame::kCompDV25) {
        // Only consumer DV25 at 50 Hz gets the 4:2:0 creator; consumer 60 Hz and non-consumer DV25
        // of either system go to the 4:1:1 one.
        if (consumer && system != CDIFFrame::kSystem60Hz) {
            return new (std::nothrow) Dv420BitmapCreator(system, wide);
        }
        return new (std::nothrow) Dv411BitmapCreator(system, wide);
    }
    if (type == CDIFFrame::kCompDV50) {
        return new (std::nothrow) Dv50BitmapCreator(system, wide);
    }
    if (type == CDIFFrame::kCompHD1080) {
        if (system == CDIFFrame::kSystem60Hz) {
            return new (std::nothrow) DvHd60iBitmapCreator(wide);
        }
        return new (std::nothrow) DvHd50iBitmapCreator(wide);
    }
    if (type == CDIFFrame::kCompHD720) {
        return new (std::nothrow) DvHd720pBitmapCreator(system, wide);
    }
    return nullptr;
}

// Returns a buffer of kThumbPixelBytes that the caller must free with delete[], or null on any
// failure.
unsigned char* BitmapGenerator::getDvData(const unsigned char* frame, unsigned long frameSize, bool wide,
                                          bool oddFrame)
{
    if (frame == nullptr) {
        GALDOR_LOG_NULL("frame");
        return nullptr;
    }
    std::unique_ptr<DvBitmapCreator> creator(getCreator(frame, frameSize, wide));
    if (!creator) {
        GALDOR_LOG("No DV thumbnail creator for this frame format");
        return nullptr;
    }
    // The needed length depends on the creator and on which picture is wanted, so it can be
    // checked only here; Create gets no length to check for itself.
    if (frameSize < creator->getRequiredSize(oddFrame)) {
        GALDOR_LOG_CHECK("frameSize", frameSize, creator->getRequiredSize(oddFrame));
        return nullptr;
    }
    unsigned char* out = new (std::nothrow) unsigned char[kThumbPixelBytes];
    if (out == nullptr) {
        GALDOR_LOG_ALLOCATION("new");
        return nullptr;
    }
    if (!creator->Create(frame, out, oddFrame)) {
        GALDOR_LOG("DV thumbnail decode failed");
        delete[] out;
        return nullptr;
    }
    return out;
}

// The wide flag only steers the creator. mx_wide stays false, so a DV thumbnail is written with
// the full 60 rows whatever its aspect.
BitmapGenerator::BitmapGenerator(const unsigned char* frame, unsigned long frameSize, bool wide,
                                 bool oddFrame)
    : mx_bitmap(getDvData(frame, frameSize, wide, oddFrame)), mx_wide(false)
{
}

BitmapGenerator::BitmapGenerator(const unsigned char* rgb565, bool wide) : mx_wide(wide)
{
    if (rgb565 == nullptr) {
        return;
    }
    // The trailing parentheses zero the buffer, which makes the rows the picture does not cover
    // black.
    unsigned char* out = new (std::nothrow) unsigned char[kThumbPixelBytes]();
    if (out == nullptr) {
        GALDOR_LOG_ALLOCATION("new");
        return;
    }
    for (int r = 44; r >= 0; --r) {
        // The source is top row first and the BMP bottom row first. Source row 44 goes to stored
        // row 0 when wide and to row 7 otherwise, where source row 0 ends at row 51, leaving 7
        // black rows below and 8 above.
        const int k = 44 - r + (wide ? 0 : 7);
        for (int x = 0; x < 80; ++x) {
            // Each source pixel is two bytes, low byte first.
            const unsigned w = rgb565[2 * (80 * r + x)] | (rgb565[2 * (80 * r + x) + 1] << 8);
            unsigned char* px = out + 240 * k + 3 * x;
            // The 5, 6 and 5 bit fields move to the top of their bytes and the low bits stay zero,
            // so 0xFFFF gives blue 248, green 252 and red 248.
            px[0] = static_cast<unsigned char>((w << 3) & 0xFF);
            px[1] = static_cast<unsigned char>((w >> 3) & 0xFC);
            px[2] = static_cast<unsigned char>((w >> 8) & 0xF8);
        }
    }
    mx_bitmap = out;
}

// Returns a buffer owned by the caller, or null. The I/O remains the caller's and is not released
// here.
unsigned char* BitmapGenerator::getDvDataFromFile(IStreamFileIO* io, const char* path, unsigned long frame,
                                                  bool wide)
{
    if (io == nullptr) {
        GALDOR_LOG_NULL("io");
        return nullptr;
    }
    if (path == nullptr) {
        GALDOR_LOG_NULL("path");
        return nullptr;
    }
    std::unique_ptr<IReadVideo> reader(CAVRWFactory::CreateReadVideoInstance(CAVRWFactory::kOpAtom));
    if (!reader) {
        GALDOR_LOG_NULL("reader");
        return nullptr;
    }
    long status = reader->SetFilename(path);
    if (status != 0) {
        GALDOR_LOG_CHECK("reader->SetFilename(path)", status, 0);
        return nullptr;
    }
    status = reader->Open(io, true);
    if (status != 0) {
        GALDOR_LOG_CHECK("reader->Open(io, true)", status, 0);
        return nullptr;
    }
    unsigned char* out = nullptr;
    unsigned char* data = nullptr;
    unsigned long size = 0;
    status = reader->GetFrameDataSize(&size);
    if (status != 0) {
        GALDOR_LOG_CHECK("reader->GetFrameDataSize(&size)", status, 0);
    } else if ((status = reader->GetDIFData(frame, &data)) != 0 || data == nullptr) {
        GALDOR_LOG_CHECK("reader->GetDIFData(frame, &data)", status, 0);
    } else {
        // The decode has to finish before ReleaseDIFData takes data back; the thumbnail is a
        // separate allocation and outlives it.
        out = getDvData(data, size, wide, (frame & 1) != 0);
        reader->ReleaseDIFData(data);
    }
    // Reached on success and on each failure after Open, so an opened reader is always closed.
    reader->Close();
    return out;
}

BitmapGenerator::BitmapGenerator(IStreamFileIO* io, const char* path, unsigned long frame, bool wide)
    : mx_bitmap(getDvDataFromFile(io, path, frame, wide)), mx_wide(false)
{
}

BitmapGenerator::~BitmapGenerator()
{
    delete[] mx_bitmap;
}

// Has to agree with the height SetToStreamPiece writes, because GetNewStreamPiece allocates just
// this much: 54 + 240 * 60 = 14454 bytes for 60 rows, 54 + 240 * 45 = 10854 for 45.
unsigned long BitmapGenerator::GetFileSize() const
{
    return mx_wide ? kThumbWideFileSize : kThumbFileSize;
}

bool BitmapGenerator::SetToStreamPiece(StreamPiece* piece) const
{
    // An empty generator had its failure logged where the decode failed.
    if (mx_bitmap == nullptr) {
        return false;
    }
    if (piece == nullptr) {
        GALDOR_LOG_NULL("piece");
        return false;
    }
    BITMAPINFOHEADERTag info;
    BITMAPFILEHEADERtag file;
    setBitmapInfoHeader(info, kThumbWidth, mx_wide ? kThumbWideHeight : kThumbHeight, 24);
    setBitmapFileHeader(file, info);
    // Every write is checked: a piece too small for the BMP must not pass as a thumbnail.
    long status = piece->Write(0, &file, sizeof(file));
    if (status == 0) {
        // The info header follows the 14-byte file header and the pixels start at 14 + 40 = 54. A
        // failed write skips the later ones, so status keeps the first error for the log.
        status = piece->Write(14, &info, sizeof(info));
    }
    if (status == 0) {
        status = piece->Write(54, mx_bitmap, file.bfSize - 54);
    }
    if (status != 0) {
        GALDOR_LOG_CHECK("piece->Write", status, 0);
        return false;
    }
    return true;
}

StreamPiece* BitmapGenerator::GetNewStreamPiece(IStreamPieceAllocator* allocator) const
{
    // An empty generator is turned away before anything is allocated.
    if (mx_bitmap == nullptr) {
        return nullptr;
    }
    if (allocator == nullptr) {
        GALDOR_LOG_NULL("allocator");
        return nullptr;
    }
    StreamPiece* piece = allocator->Allocate(GetFileSize());
    if (piece == nullptr) {
        GALDOR_LOG_ALLOCATION("Allocate");
        return nullptr;
    }
    SetToStreamPiece(piece);
    return piece;
}

}  // namespace kivo_middle_bitmap
