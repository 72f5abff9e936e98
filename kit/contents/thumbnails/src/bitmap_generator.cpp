#include <cstring>
#include <memory>
#include <new>

#include "dv_creator.h"
#include "galdor/bitmap_generator.h"
#include "pirrow/dif_frame.h"
#include "tevish/av_rw_factory.h"
#include "wendal/file_io.h"

namespace kivo_middle_bitmap {

DvBitmapCreator* getCreator(const unsigned char* frame, unsigned long frameSize, bool wide)
{
    unsigned long system = CDIFFrame::kSystem60Hz;
    unsigned long type = CDIFFrame::kCompDV25;
    bool consumer = false;
    CDIFFrame dif;
    // The parser only reads the packs here; the pointer is not written through.
    if (dif.SetDIFData(const_cast<unsigned char*>(frame), frameSize) != 0 ||
        dif.GetVideoFormat(&system, &type, &consumer) != 0) {
        system = CDIFFrame::kSystem60Hz;
        type = CDIFFrame::kCompDV25;
        consumer = false;
    }
    if (system != CDIFFrame::kSystem60Hz && system != CDIFFrame::kSystem50Hz) {
        return nullptr;
    }
    if (type == CDIFFrame::kCompDV25) {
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

unsigned char* BitmapGenerator::getDvData(const unsigned char* frame, unsigned long frameSize, bool wide,
                                          bool oddFrame)
{
    if (frame == nullptr) {
        return nullptr;
    }
    std::unique_ptr<DvBitmapCreator> creator(getCreator(frame, frameSize, wide));
    if (!creator || frameSize < creator->getRequiredSize(oddFrame)) {
        return nullptr;
    }
    unsigned char* out = new (std::nothrow) unsigned char[kThumbPixelBytes];
    if (out == nullptr) {
        return nullptr;
    }
    if (!creator->Create(frame, out, oddFrame)) {
        delete[] out;
        return nullptr;
    }
    return out;
}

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
    unsigned char* out = new (std::nothrow) unsigned char[kThumbPixelBytes]();
    if (out == nullptr) {
        return;
    }
    for (int r = 44; r >= 0; --r) {
        const int k = 44 - r + (wide ? 0 : 7);
        for (int x = 0; x < 80; ++x) {
            const unsigned w = rgb565[2 * (80 * r + x)] | (rgb565[2 * (80 * r + x) + 1] << 8);
            unsigned char* px = out + 240 * k + 3 * x;
            px[0] = static_cast<unsigned char>((w << 3) & 0xFF);
            px[1] = static_cast<unsigned char>((w >> 3) & 0xFC);
            px[2] = static_cast<unsigned char>((w >> 8) & 0xF8);
        }
    }
    mx_bitmap = out;
}

unsigned char* BitmapGenerator::getDvDataFromFile(IStreamFileIO* io, const char* path, unsigned long frame,
                                                  bool wide)
{
    if (io == nullptr || path == nullptr) {
        return nullptr;
    }
    std::unique_ptr<IReadVideo> reader(CAVRWFactory::CreateReadVideoInstance(CAVRWFactory::kOpAtom));
    if (!reader || reader->SetFilename(path) != 0 || reader->Open(io, true) != 0) {
        return nullptr;
    }
    unsigned char* out = nullptr;
    unsigned char* data = nullptr;
    unsigned long size = 0;
    if (reader->GetFrameDataSize(&size) == 0 && reader->GetDIFData(frame, &data) == 0 && data != nullptr) {
        out = getDvData(data, size, wide, (frame & 1) != 0);
        reader->ReleaseDIFData(data);
    }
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

unsigned long BitmapGenerator::GetFileSize() const
{
    return mx_wide ? kThumbWideFileSize : kThumbFileSize;
}

bool BitmapGenerator::SetToStreamPiece(StreamPiece* piece) const
{
    if (mx_bitmap == nullptr || piece == nullptr) {
        return false;
    }
    BITMAPINFOHEADERTag info;
    BITMAPFILEHEADERtag file;
    setBitmapInfoHeader(info, kThumbWidth, mx_wide ? kThumbWideHeight : kThumbHeight, 24);
    setBitmapFileHeader(file, info);
    // Every write is checked: a piece too small for the BMP must not pass as a thumbnail.
    return piece->Write(0, &file, sizeof(file)) == 0 && piece->Write(14, &info, sizeof(info)) == 0 &&
           piece->Write(54, mx_bitmap, file.bfSize - 54) == 0;
}

StreamPiece* BitmapGenerator::GetNewStreamPiece(IStreamPieceAllocator* allocator) const
{
    if (mx_bitmap == nullptr || allocator == nullptr) {
        return nullptr;
    }
    StreamPiece* piece = allocator->Allocate(GetFileSize());
    if (piece != nullptr) {
        SetToStreamPiece(piece);
    }
    return piece;
}

}  // namespace kivo_middle_bitmap
