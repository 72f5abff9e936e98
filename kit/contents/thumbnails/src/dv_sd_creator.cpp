/*
 * Builds the thumbnail of a standard-definition frame from one DC byte per block. Create walks
 * channels, sequences and video blocks, undoes the shuffling to find each superblock, and leaves
 * the macroblock's position and the storing of its samples to the subclass. Each layout stores
 * chroma for every luminance row, repeating it where needed, so the shared conversion can read all
 * three planes with one row index.
 */
#include <cstring>

#include "dv_creator.h"

namespace kivo_middle_bitmap {

namespace {

constexpr int kSequenceBytes = 12000;
constexpr int kVideoBlocks = 135;

// Row within a superblock row of the zig-zag macroblock order: down then up in runs of `run`.
inline int zigzag(int m, int run)
{
    // With run 6, m 0 to 5 gives 0 to 5, m 6 to 11 gives 5 back to 0, and m 12 starts down again.
    return (m % (2 * run) <= run - 1) ? m % run : run - 1 - m % run;
}

}  // namespace

// The chroma planes are sized for the wider stride of 45; a stride of 23 uses only their front
// part. Nothing is initialised, so every sample must be set before the conversion reads it.
YuvSd::YuvSd(int rows, int chromaStride)
    : mx_y(new unsigned char[90 * rows]),
      mx_cb(new unsigned char[45 * rows]),
      mx_cr(new unsigned char[45 * rows]),
      mx_stride(chromaStride)
{
}

YuvSd::~YuvSd()
{
    delete[] mx_y;
    delete[] mx_cb;
    delete[] mx_cr;
}

bool DvSdBitmapCreator::Create(const unsigned char* frame, unsigned char* out, bool /*oddFrame*/)
{
    if (frame == nullptr || out == nullptr) {
        return false;
    }
    const int sequences = getSequenceCount();
    const int loops = static_cast<int>(getLoopCount());
    YuvSd yuv(getHeight(), getChromaStride());
    for (int c = 0; c < loops; ++c) {
        const unsigned char* channel = frame + c * getFrameDataSize();
        for (int s = 0; s < sequences; ++s) {
            const unsigned char* sequence = channel + s * kSequenceBytes;
            for (int k = 0; k < kVideoBlocks; ++k) {
                const int j = k % 5;
                const int mb = k / 5;
                const int b = kColumnOrder[j];
                // With two channels, their superblock rows alternate: s 9 and j 1 give (6 + 9) %
                // 10 = 5, so channel 0 fills row 10 and channel 1 row 11.
                const int row = ((kRowOrder[j] + s) % sequences) * loops + c;
                const int x = getPositionX(mb, b);
                const int y = getPositionY(mb, b, row);
                setYUV(mb, x, y, videoBlock(sequence, k), yuv);
            }
        }
    }
    yuvToBitmap80x60(yuv, out);
    return true;
}

void DvSdBitmapCreator::yuvToBitmap80x60(const YuvSd& yuv, unsigned char* out) const
{
    std::memset(out, 0, 80 * 60 * 3);
    const int rows = mx_wide ? 45 : 60;
    const int first = mx_wide ? 7 : 0;
    const int height = getHeight();
    const int d = getVideoComp() == 1024 ? 4 : 2;
    const int stride = yuv.ChromaStride();
    for (int k = 0; k < rows; ++k) {
        // The output is bottom-up while the planes are top-down, hence the reversed index. For 60
        // rows from 72, k = 0 reads row 59 * 72 / 60 = 70.
        const int src = (rows - 1 - k) * height / rows;
        unsigned char* dst = out + (first + k) * 240;
        for (int i = 0; i < 80; ++i) {
            const int yc = 9 * i / 8;
            // Chroma is indexed by the output pixel group first: at i = 79 with d = 4, cc = 9 * 19
            // / 8 = 21, inside the stride of 23.
            const int cc = 9 * (i / d) / 8;
            const int yv = *yuv.GetYPointer(yc + 90 * src) - 16;
            const int cb = *yuv.GetCbPointer(cc + stride * src) - 128;
            const int cr = *yuv.GetCrPointer(cc + stride * src) - 128;
            dst[3 * i] = limitUChar((298 * yv + 516 * cb - 2 * cr) / 256);
            dst[3 * i + 1] = limitUChar((298 * yv - 209 * cr - 99 * cb) / 256);
            dst[3 * i + 2] = limitUChar((298 * yv + 407 * cr - cb) / 256);
        }
    }
}

int Dv411BitmapCreator::getPositionX(int mb, int column) const
{
    // Columns 1 and 3 start three macroblocks into a run of six and so fit under the short last
    // run of the column before. At x = 16, mb 24 to 26 of column 0 take rows 0 to 2, and mb 0 to 2
    // of column 1 rows 3 to 5.
    switch (column) {
    case 0: return 4 * (mb / 6);
    case 1: return 4 * ((mb + 3) / 6 + 4);
    case 2: return 4 * (mb / 6 + 9);
    case 3: return 4 * ((mb + 3) / 6 + 13);
    default: return 4 * (mb / 6 + 18);
    }
}

int Dv411BitmapCreator::getPositionY(int mb, int column, int row) const
{
    // At x = 88 macroblocks are two rows tall, so mb 24, 25 and 26 must start at rows 0, 2 and 4;
    // the zig-zag would give 0, 1 and 2.
    if (column == 4 && mb == 25) {
        return 6 * row + 2;
    }
    if (column == 4 && mb == 26) {
        return 6 * row + 4;
    }
    const int m = (column == 1 || column == 3) ? mb + 3 : mb;
    return 6 * row + zigzag(m, 6);
}

void Dv411BitmapCreator::setYUV(int /*mb*/, int x, int y, const unsigned char* block, YuvSd& yuv) const
{
    const int base = x + 90 * y;
    if (x < 88) {
        yuv.SetY(base, block[4]);
        yuv.SetY(base + 1, block[18]);
        yuv.SetY(base + 2, block[32]);
        yuv.SetY(base + 3, block[46]);
        yuv.SetCr(x / 4 + 23 * y, block[60]);
        yuv.SetCb(x / 4 + 23 * y, block[70]);
        return;
    }
    // The right-edge macroblocks are two blocks wide and two tall.
    yuv.SetY(base, block[4]);
    yuv.SetY(base + 1, block[18]);
    yuv.SetY(base + 90, block[32]);
    yuv.SetY(base + 91, block[46]);
    yuv.SetCr(22 + 23 * y, block[60]);
    yuv.SetCb(22 + 23 * y, block[70]);
    yuv.SetCr(22 + 23 * (y + 1), block[60]);
    yuv.SetCb(22 + 23 * (y + 1), block[70]);
}

int Dv420BitmapCreator::getPositionX(int mb, int column) const
{
    return 18 * column + 2 * (mb / 3);
}

int Dv420BitmapCreator::getPositionY(int mb, int /*column*/, int row) const
{
    return 2 * (3 * row + zigzag(mb, 3));
}

void Dv420BitmapCreator::setYUV(int /*mb*/, int x, int y, const unsigned char* block, YuvSd& yuv) const
{
    const int base = x + 90 * y;
    yuv.SetY(base, block[4]);
    yuv.SetY(base + 1, block[18]);
    yuv.SetY(base + 90, block[32]);
    yuv.SetY(base + 91, block[46]);
    // One chroma pair covers both luminance rows, so it is written twice to keep the row index
    // common.
    for (int r = y; r <= y + 1; ++r) {
        yuv.SetCr(x / 2 + 45 * r, block[60]);
        yuv.SetCb(x / 2 + 45 * r, block[70]);
    }
}

int Dv50BitmapCreator::getPositionX(int mb, int column) const
{
    return 18 * column + 2 * (mb / 3);
}

int Dv50BitmapCreator::getPositionY(int mb, int /*column*/, int row) const
{
    return 3 * row + zigzag(mb, 3);
}

void Dv50BitmapCreator::setYUV(int /*mb*/, int x, int y, const unsigned char* block, YuvSd& yuv) const
{
    yuv.SetY(x + 90 * y, block[4]);
    // Only two luminance bytes are taken, as the macroblock is a single row tall here; y therefore
    // advances by one, not two.
    yuv.SetY(x + 1 + 90 * y, block[32]);
    yuv.SetCr(x / 2 + 45 * y, block[60]);
    yuv.SetCb(x / 2 + 45 * y, block[70]);
}

}  // namespace kivo_middle_bitmap
