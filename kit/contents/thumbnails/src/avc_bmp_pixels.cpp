/*
 * Unpacks v210 rows into 16-bit samples, and turns a pixel pair sharing one U and V into 8-bit BGR
 * through fixed-point sums that are clamped before narrowing.
 */
#include "avc_bmp_pixels.h"

#include "galdor/avc_create_icon.h"

namespace kivo_middle_bitmap {

uint16_t CheckValue(int32_t value)
{
    return static_cast<uint16_t>(value < 4 ? 4 : value > 1019 ? 1019 : value);
}

namespace {

// 16.16 fixed point, integer part taken; a 10-bit result clamped and narrowed to a byte (1..254).
unsigned char ToByte(int64_t fixed)
{
    const int64_t value = fixed / 65536;
    return static_cast<unsigned char>(CheckValue(static_cast<int32_t>(value < -65536 ? -65536 : value)) / 4);
}

}  // namespace

void PairToBgr(const UyvyPair& p, int n, unsigned char* bgr)
{
    // Multiplying by half of 65536 gives the pair's mean luma, which blue and red use; green takes
    // the luma of pixel `n` alone.
    const int64_t sum = static_cast<int64_t>(p.y0 + p.y1) * 32768;
    const int64_t u = p.u - 512;
    const int64_t v = p.v - 512;
    const int64_t y = n == 0 ? p.y0 : p.y1;
    bgr[0] = ToByte(sum + 118894 * u + 32768);
    bgr[1] = ToByte(y * 65536 - 12002 * u - 29994 * v + 32768);
    bgr[2] = ToByte(sum + 100902 * v + 32768);
}

void ConvertV210ToUYVY(const unsigned char* v210, int width, int height, uint16_t* samples)
{
    // Rows are padded to whole 64-byte blocks of 48 samples: width 1280 has 2560 samples, so 54
    // blocks, 3456 bytes.
    const long rowBytes = 64L * ((2L * width + 47) / 48);
    const long perRow = 2L * width;
    for (long r = 0; r < height; ++r) {
        const unsigned char* in = v210 + r * rowBytes;
        uint16_t* out = samples + r * perRow;
        // Three 10-bit samples per little-endian word (bits 0-9, 10-19, 20-29).
        for (long s = 0; s < perRow; s += 3, in += 4) {
            const uint32_t word = in[0] | in[1] << 8 | in[2] << 16 | static_cast<uint32_t>(in[3]) << 24;
            // The last word may be partly used: 2560 samples take one from word 854, and the bound
            // stops writes past the row.
            for (long j = 0; j < 3 && s + j < perRow; ++j) out[s + j] = static_cast<uint16_t>(word >> (10 * j) & 0x3FF);
        }
    }
}

}  // namespace kivo_middle_bitmap
