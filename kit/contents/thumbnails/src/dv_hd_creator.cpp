/*
 * Builds the thumbnail of a high-definition frame from DC bytes alone. Create copies the frame,
 * shiftDif picks the picture, createDdBitmap undoes the shuffling into the grid, and thinOut
 * samples and converts that grid. shiftDif has to run first because it relies on the recorded
 * channel spacing, which the 720-line createDdBitmap may close up. The grid belongs to the object
 * and is not cleared between calls, so concurrent calls on one creator would mix pictures.
 */
#include <cstring>
#include <new>
#include <vector>

#include "dv_creator.h"

namespace kivo_middle_bitmap {

namespace {

// Superblock row of a block of the 1080-line 60 Hz and 720-line formats, and its macroblock.
inline void superMap10(int ch, int s, int v, int& mb, int& row)
{
    // The row offsets are even, so h alone decides the parity of the row: sequences 0 to 4 fill
    // even rows, 5 to 9 odd ones. For ch 1, s 6, v 7: q = 28, mb = 5, row = (6 + 8 + 4 + 1) % 10 =
    // 9.
    const int h = s / 5;
    const int q = 27 * (s % 5) + v / 5;
    mb = q / 5;
    row = (2 * (q % 5) + kRowOrder[v % 5] + 4 * ch + h) % 10;
}

}  // namespace

// The trailing () zeroes the grid. A zero cell reads back as 128 in Y, Cr and Cb, so a cell that
// is never placed comes out mid grey.
DvHdBitmapCreator::DvHdBitmapCreator(bool wide, int width, int height)
    : mx_wide(wide), mx_width(width), mx_height(height), mx_grid(new unsigned char[3 * width * height]())
{
}

DvHdBitmapCreator::~DvHdBitmapCreator()
{
    delete[] mx_grid;
}

bool DvHdBitmapCreator::Create(const unsigned char* frame, unsigned char* out, bool oddFrame)
{
    if (frame == nullptr || out == nullptr) {
        return false;
    }
    // The 720-line steps rearrange the data in place; the caller's frame is only read.
    std::vector<unsigned char> copy(frame, frame + getRequiredSize(oddFrame));
    createDdBitmap(shiftDif(copy.data(), oddFrame));
    thinOut(out);
    return true;
}

void DvHdBitmapCreator::setCell(int x, int y, unsigned char yv, unsigned char cr, unsigned char cb)
{
    unsigned char* c = mx_grid + 3 * (x + mx_width * y);
    c[0] = yv;
    c[1] = cr;
    c[2] = cb;
}

void DvHdBitmapCreator::setMacroBlock(int mx, int mj, const unsigned char* block)
{
    const int top = mx_height - 1;
    static constexpr int kY[4] = {4, 14, 24, 34};
    for (int k = 0; k < 4; ++k) {
        // Rows are flipped here: with 135 rows, mj 0 fills grid rows 134 and 133, and mj 66, the
        // largest that fits, fills 2 and 1. The upper two blocks share one chroma pair, the lower
        // two the other.
        setCell(2 * mx + k % 2, top - 2 * mj - k / 2, block[kY[k]], block[44 + 10 * (k / 2)],
                block[64 + 8 * (k / 2)]);
    }
}

void DvHdBitmapCreator::setSideBySide(int x, const unsigned char* block)
{
    static constexpr int kY[4] = {4, 14, 24, 34};
    for (int k = 0; k < 4; ++k) {
        setCell(x + k, 0, block[kY[k]], block[44 + 10 * (k / 2)], block[64 + 8 * (k / 2)]);
    }
}

void DvHdBitmapCreator::thinOut(unsigned char* out) const
{
    std::memset(out, 0, 80 * 60 * 3);
    const int first = mx_wide ? 7 : 0;
    // Wide pictures use 45 rows, 7 to 51; the rows outside stay black from the memset.
    const int last = mx_wide ? 51 : 59;
    for (int r = first; r <= last; ++r) {
        const int sy = getOrgPosY(r);
        for (int x = 0; x < 80; ++x) {
            const int sx = getOrgPosX(x);
            const int y = getY(sx, sy);
            const int cr = getCr(sx, sy);
            const int cb = getCb(sx, sy);
            unsigned char* px = out + r * 240 + 3 * x;
            // Fixed point with 16 fraction bits; the constant folds in the level offsets, here
            // 76260 * 16 + 137766 * 128 = 18854208. Clamping is needed because valid levels can
            // still land outside 0 to 255.
            px[0] = limitUChar((76260 * y + 137766 * cb - 18854208) >> 16);
            px[1] = limitUChar((76260 * y - 34727 * cr - 13882 * cb + 5001792) >> 16);
            px[2] = limitUChar((76260 * y + 116920 * cr - 16185920) >> 16);
        }
    }
}

int DvHd50iBitmapCreator::getOrgPosY(int row) const
{
    return isWide() ? 2 * ((68 * row - 476) / 45) : 9 * row / 4;
}

int DvHd60iBitmapCreator::getOrgPosY(int row) const
{
    return isWide() ? 2 * ((68 * row - 476) / 45) : 9 * row / 4;
}

void DvHd50iBitmapCreator::createDdBitmap(unsigned char* frame)
{
    for (int ch = 0; ch < 4; ++ch) {
        for (int s = 0; s < 11; ++s) {
            const unsigned char* sequence = frame + ch * 144000 + s * 12000;
            for (int v = 0; v < 135; ++v) {
                const int j = v % 5;
                const int q = 27 * s + v / 5;
                const int mb = q / 11;
                const int row = (q % 11 + kRowOrder[j] + 4 * ch) % 11;
                const int mx = 18 * kColumnOrder[j] + 9 * (ch % 2) + mb % 9;
                // Starting at 1 leaves macroblock row 0 to sequence 11. The largest value, 1 + 60
                // + 4 + 1 = 66, stops just above grid row 0.
                const int mj = 1 + 6 * row + 2 * (mb / 9) + ch / 2;
                setMacroBlock(mx, mj, videoBlock(sequence, v));
            }
        }
    }
    // Sequence 11 of channel 0 holds the top macroblock row and the bottom block row.
    const unsigned char* extra = frame + 11 * 12000;
    for (int v = 0; v < 135; ++v) {
        // The 90 values below 90 are the top macroblocks; the other 45 give four cells each, the
        // full 180. For v = 48, a = 81 + 9 = 90, the leftmost of these.
        const int a = 27 * (v % 5) + v / 5;
        if (a < 90) {
            setMacroBlock(a, 0, videoBlock(extra, v));
        } else {
            setSideBySide(4 * (a - 90), videoBlock(extra, v));
        }
    }
}

void DvHd60iBitmapCreator::createDdBitmap(unsigned char* frame)
{
    for (int ch = 0; ch < 4; ++ch) {
        for (int s = 0; s < 10; ++s) {
            const unsigned char* sequence = frame + ch * 120000 + s * 12000;
            for (int v = 0; v < 135; ++v) {
                int mb = 0;
                int row = 0;
                superMap10(ch, s, v, mb, row);
                const int ar = 18 * kColumnOrder[v % 5] + 9 * (ch % 2) + mb % 9;
                const int ac = 2 * (3 * row + mb / 9) + ch / 2;
                const unsigned char* block = videoBlock(sequence, v);
                if (ar < 80) {
                    setMacroBlock(ar, 4 + ac, block);
                    continue;
                }
                // The last ten macroblock columns fill the rows above and below the others.
                const int jj = ar - 80;
                // Rows 4 to 63 are taken by the columns below 80. Here ac 0 to 31 fills macroblock
                // rows 0 to 3, 32 to 55 rows 64 to 66, and the rest grid row 0. For ac 37 and jj 2
                // the target is column 12 of row 66.
                if (ac < 32) {
                    setMacroBlock(10 * (ac / 4) + jj, ac % 4, block);
                } else if (ac < 56) {
                    setMacroBlock(10 * ((ac - 32) / 3) + jj, 64 + (ac - 32) % 3, block);
                } else {
                    setSideBySide(4 * (jj + 10 * (ac - 56)), block);
                }
            }
        }
    }
}

unsigned char* DvHd720pBitmapCreator::shiftDif(unsigned char* frame, bool oddFrame)
{
    if (!oddFrame || (mx_system != 64 && mx_system != 128)) {
        return frame;
    }
    const unsigned long channel = mx_system == 64 ? 120000 : 144000;
    unsigned char* picture = frame + 2 * channel;
    // The second picture is recorded as channels 2 and 3, whose shuffling puts every video block
    // one chunk of five blocks further on, within each run of five chunks, than channels 0 and 1
    // do: rotate each run back by one chunk.
    auto chunk = [&](int g) {
        // A run may cross an audio block or a sequence end, so each chunk is addressed separately:
        // the run at g = 25 takes chunks 25 and 26 of sequence 0, then 0 to 2 of sequence 1.
        const int ch = g / 270;
        const int s = (g % 270) / 27;
        return videoBlock(picture + ch * channel + s * 12000, 5 * (g % 27));
    };
    unsigned char saved[400];
    for (int g = 0; g < 540; g += 5) {
        std::memcpy(saved, chunk(g), 400);
        for (int i = 0; i < 4; ++i) {
            std::memcpy(chunk(g + i), chunk(g + i + 1), 400);
        }
        std::memcpy(chunk(g + 4), saved, 400);
    }
    return picture;
}

void DvHd720pBitmapCreator::createDdBitmap(unsigned char* frame)
{
    if (mx_system != 64 && mx_system != 128) {
        return;
    }
    unsigned char* data = frame;
    if (mx_system == 128) {
        // Drops the last two sequences of the first channel so that both systems share the
        // 120000-byte spacing below. Source and target overlap, which rules out memcpy.
        std::memmove(data + 120000, data + 144000, 120000);
    }
    for (int ch = 0; ch < 2; ++ch) {
        for (int s = 0; s < 10; ++s) {
            const unsigned char* sequence = data + ch * 120000 + s * 12000;
            for (int v = 0; v < 135; ++v) {
                int mb = 0;
                int row = 0;
                superMap10(ch, s, v, mb, row);
                const bool even = row % 2 == 0;
                // An even and the following odd row interlock within nine macroblock rows: in the
                // shared fifth one, even rows fill the left three places and odd rows the right
                // three. Row 2 with mb 26 and row 3 with mb 0 both give mj 13, at r6 2 and 3.
                const int r6 = even ? mb % 6 : (mb + 3) % 6;
                const int c9 = even ? mb / 6 : (mb + 3) / 6 + 4;
                setMacroBlock(12 * kColumnOrder[v % 5] + 6 * ch + r6, 9 * (row / 2) + c9,
                              videoBlock(sequence, v));
            }
        }
    }
}

}  // namespace kivo_middle_bitmap
