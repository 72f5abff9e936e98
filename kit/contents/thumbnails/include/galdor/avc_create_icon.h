// Thumbnails of AVC clips made by decoding a picture: CAvcgCreateIcon for AVC long-GOP one-file
// (OP1b) clips, through the library's own build of the AVC decoder, and CAvciCreateIcon for
// AVC-Intra OP-Atom clips, through the AVC-Intra decoder library. Both scale the picture to 80x45
// with one colour arithmetic and write a BMP file of their own; the long-GOP maker also stores the
// BMP as the one-file clip's thumbnail.
#pragma once

#include <cstdint>
#include <string>

namespace kivo_middle_bitmap {

// The job of one clip.
struct ICON_INFO_Tag {
    std::string videoPath;  // the OP1b file (long-GOP) or the OP-Atom video file (AVC-Intra)
    std::string bmpPath;
    uint32_t frameOffset = 0;
};

// Pixel bytes of the two BMP forms: 80x45 (long-GOP) and 80x60 letterboxed (AVC-Intra).
constexpr unsigned long kAvcgPixelBytes = 10800;
constexpr unsigned long kAvciPixelBytes = 14400;
// The largest picture either maker decodes.
constexpr int kMaxPictureWidth = 1920;
constexpr int kMaxPictureHeight = 1080;

class CAvcgCreateIcon {
public:
    // The first picture of the clip's first five frames; false at once for another frame offset.
    bool CreateIcon(const ICON_INFO_Tag& info);
    // 0 with the 10800 bytes of 80x45 bottom-up BGR rows in `out`; 0 and nothing done for a null
    // stream or out; -1 when the stream gives no picture or one over 1920x1080.
    int CreateBmpData(const unsigned char* stream, unsigned long size, unsigned char* out);
    // The 54-byte header and the 10800 pixel bytes as the whole file (an existing file is
    // truncated first); true when every pixel byte was written.
    bool CreateBmpFile(const char* path, const unsigned char* pixels);
    // Stores the BMP file's 10854 bytes as the one-file clip's thumbnail.
    bool ModifyMXFThumbnail(const char* mxfPath, const char* bmpPath, uint32_t frameOffset);

    int GetWidth() const { return mx_width; }
    int GetHeight() const { return mx_height; }

private:
    int mx_width = 0;
    int mx_height = 0;
};

class CAvciCreateIcon {
public:
    // The frame at the job's frame offset of the OP-Atom file.
    bool CreateIcon(const ICON_INFO_Tag& info);
    // 0 with the 14400 bytes of 80x60 bottom-up BGR rows (the picture in stored rows 8 to 52) in
    // `out`; 0 and nothing done for a null frame or out; else the failing step's non-zero code.
    int CreateBmpData(const unsigned char* frame, unsigned char* out);
    // As CAvcgCreateIcon's, with the 80x60 form.
    bool CreateBmpFile(const char* path, const unsigned char* pixels);

    int GetWidth() const { return mx_width; }
    int GetHeight() const { return mx_height; }

private:
    int mx_width = 0;
    int mx_height = 0;
};

// Clamp of a 10-bit colour result to 4..1019.
uint16_t CheckValue(int32_t value);
// 10-bit v210 rows (64 x ceil(2 x width / 48) bytes each) to 16-bit U, Y, V, Y samples, 2 x width
// a row.
void ConvertV210ToUYVY(const unsigned char* v210, int width, int height, uint16_t* samples);

}  // namespace kivo_middle_bitmap
