// Card thumbnails: 80x60 (4:3) or 80x45 (16:9) 24-bit BMP files whose pixel rows come from the
// DC coefficients of a DV frame. The BMP is laid into a stream piece.
#pragma once

#include <cstdint>

class StreamPiece;
class IStreamPieceAllocator;
class IStreamFileIO;

namespace kivo_middle_bitmap {

#pragma pack(push, 1)
struct BITMAPFILEHEADERtag {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
};
struct BITMAPINFOHEADERTag {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADERtag) == 14, "packed BMP file header");
static_assert(sizeof(BITMAPINFOHEADERTag) == 40, "BMP information header");

constexpr int kThumbWidth = 80;
constexpr int kThumbHeight = 60;
constexpr int kThumbWideHeight = 45;
constexpr unsigned long kThumbPixelBytes = 80 * 60 * 3;      // 14400
constexpr unsigned long kThumbFileSize = 54 + 14400;         // 14454
constexpr unsigned long kThumbWideFileSize = 54 + 10800;     // 10854

void setBitmapInfoHeader(BITMAPINFOHEADERTag& info, int width, int height, int bitsPerPixel);
void setBitmapFileHeader(BITMAPFILEHEADERtag& file, const BITMAPINFOHEADERTag& info);

class BitmapGenerator {
public:
    // One DV DIF frame of `frameSize` bytes; a buffer smaller than its family's frame, an
    // unsupported family or a null frame leaves the generator empty. `oddFrame` picks the second
    // picture of a two-picture frame. The caller's frame is never changed.
    BitmapGenerator(const unsigned char* frame, unsigned long frameSize, bool wide, bool oddFrame);
    // An 80x45 picture of little-endian RGB565 words, top row first (7200 bytes): an 80x45 BMP
    // when wide, else letterboxed into 80x60.
    BitmapGenerator(const unsigned char* rgb565, bool wide);
    // Frame `frame` of the DV OP-Atom MXF file at `path`, read through `io`; the frame number's
    // parity picks the picture of a two-picture frame.
    BitmapGenerator(IStreamFileIO* io, const char* path, unsigned long frame, bool wide);
    ~BitmapGenerator();
    BitmapGenerator(const BitmapGenerator&) = delete;
    BitmapGenerator& operator=(const BitmapGenerator&) = delete;

    bool HasBitmap() const { return mx_bitmap != nullptr; }
    // BMP size: 14454, or 10854 for the wide 80x45 form.
    unsigned long GetFileSize() const;
    // Lays the BMP at offset 0 of the piece; false when empty, the piece is null or a write
    // does not fit.
    bool SetToStreamPiece(StreamPiece* piece) const;
    // A piece of exactly the BMP's size holding it, or null; give it back with Deallocate.
    StreamPiece* GetNewStreamPiece(IStreamPieceAllocator* allocator) const;

    // The 14400 bytes of 80x60 bottom-up BGR rows of a DV frame, owned by the caller (delete[]),
    // or null.
    static unsigned char* getDvData(const unsigned char* frame, unsigned long frameSize, bool wide,
                                    bool oddFrame);

    static unsigned char* getDvDataFromFile(IStreamFileIO* io, const char* path, unsigned long frame, bool wide);

private:
    unsigned char* mx_bitmap = nullptr;
    bool mx_wide = false;
};

}  // namespace kivo_middle_bitmap
