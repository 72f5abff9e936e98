/*
 * Fills in the two headers of an uncompressed BMP; the info header has to be set first, since the
 * file header's size and pixel offset are computed from it.
 */
#include "galdor/bitmap_generator.h"

namespace kivo_middle_bitmap {

void setBitmapInfoHeader(BITMAPINFOHEADERTag& info, int width, int height, int bitsPerPixel)
{
    info.biSize = sizeof(BITMAPINFOHEADERTag);
    info.biWidth = width;
    info.biHeight = height;  // positive: bottom-up rows
    info.biPlanes = 1;
    info.biBitCount = static_cast<uint16_t>(bitsPerPixel);
    info.biCompression = 0;
    info.biSizeImage = 0;
    info.biXPelsPerMeter = 2834;
    info.biYPelsPerMeter = 2834;
    info.biClrUsed = 0;
    info.biClrImportant = 0;
}

void setBitmapFileHeader(BITMAPFILEHEADERtag& file, const BITMAPINFOHEADERTag& info)
{
    uint32_t colours = 0;
    // Only these depths carry a palette, at 4 bytes a colour: 8 bits gives an offset of 54 + 1024
    // = 1078, 24 bits gives 54.
    if (info.biClrUsed == 0 && (info.biBitCount == 1 || info.biBitCount == 4 || info.biBitCount == 8)) {
        colours = 1u << info.biBitCount;
    }
    const uint32_t offset = sizeof(BITMAPFILEHEADERtag) + info.biSize + 4 * colours;
    // An 80-pixel row at 24 bits is 240 bytes, already the multiple of four BMP rows need.
    const uint32_t pixels = static_cast<uint32_t>(info.biWidth) * static_cast<uint32_t>(info.biHeight) *
                            info.biBitCount / 8;
    file.bfType = 0x4D42;
    file.bfSize = offset + pixels;
    file.bfReserved1 = 0;
    file.bfReserved2 = 0;
    file.bfOffBits = offset;
}

}  // namespace kivo_middle_bitmap
