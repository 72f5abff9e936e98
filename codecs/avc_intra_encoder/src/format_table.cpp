// The format table, the quantisation tables of its six groups, and the records made from a row:
// the format block, the frame record and the slice records.
#include "format_table.h"

#include <atomic>
#include <cstring>

#include "cpu/cpu.h"
#include "enc_records.h"
#include "failure_countdown.h"
#include "kernels/quant_offsets.h"
#include "neighbour_samples.h"
#include "quant_factors.h"

namespace kelvar {
namespace {

using R = Rate;
using G = QuantGroup;

// clang-format off
constexpr FormatRow kRows[] = {
    {1,   50,  1440, 1088, true,  R::k29_97,  232448,  223232,  1,  {5, 101, 21},  40, G::C50_1080I},
    {2,   50,  1440, 1088, true,  R::k25,     280576,  271360,  2,  {1, 97, 17},   40, G::C50_1080I},
    {3,   50,  1440, 1088, false, R::k29_97,  232448,  223232,  3,  {7, 103, 23},  40, G::C50_1080P},
    {4,   50,  1440, 1088, false, R::k25,     280576,  271360,  4,  {7, 103, 23},  40, G::C50_1080P},
    {8,   50,  960,  720,  false, R::k59_94,  116224,  111014,  8,  {6, 102, 22},  32, G::C50_720P},
    {9,   50,  960,  720,  false, R::k50,     140288,  135078,  9,  {9, 105, 25},  32, G::C50_720P},
    {33,  100, 1920, 1088, true,  R::k29_97,  472064,  462844,  33, {37, 69, 53},  41, G::C100_1080I},
    {34,  100, 1920, 1088, true,  R::k25,     568320,  559100,  34, {33, 65, 49},  41, G::C100_1080I},
    {35,  100, 1920, 1088, false, R::k29_97,  472064,  462844,  35, {39, 71, 55},  41, G::C100_1080P},
    {36,  100, 1920, 1088, false, R::k25,     568320,  559100,  36, {39, 71, 55},  41, G::C100_1080P},
    {40,  100, 1280, 720,  false, R::k59_94,  236032,  230818,  40, {38, 70, 54},  41, G::C100_720P},
    {41,  100, 1280, 720,  false, R::k50,     284160,  278946,  41, {41, 73, 57},  41, G::C100_720P},
    {65,  200, 1920, 1088, true,  R::k29_97,  952320,  943104,  65, {69, 37, 85},  41, G::C100_1080I},
    {66,  200, 1920, 1088, true,  R::k25,     1143808, 1134592, 66, {65, 33, 81},  41, G::C100_1080I},
    {67,  200, 1920, 1088, false, R::k29_97,  952320,  943104,  67, {71, 39, 87},  41, G::C100_1080P},
    {68,  200, 1920, 1088, false, R::k25,     1143808, 1134592, 68, {71, 39, 87},  41, G::C100_1080P},
    {72,  200, 1280, 720,  false, R::k59_94,  476160,  470950,  72, {70, 38, 86},  41, G::C100_720P},
    {73,  200, 1280, 720,  false, R::k50,     571904,  566694,  73, {73, 41, 89},  41, G::C100_720P},
    {256, 50,  960,  720,  false, R::k23_98,  116224,  111014,  8,  {2, 98, 18},   32, G::C50_720P},
    {257, 50,  960,  720,  false, R::k25,     140288,  135078,  9,  {10, 106, 26}, 32, G::C50_720P},
    {258, 50,  960,  720,  false, R::k29_97,  116224,  111014,  8,  {12, 108, 28}, 32, G::C50_720P},
    {259, 50,  1440, 1088, false, R::k23_98,  232448,  223232,  3,  {9, 105, 25},  40, G::C50_1080P},
    {260, 100, 1280, 720,  false, R::k23_98,  236032,  230818,  40, {34, 66, 50},  41, G::C100_720P},
    {261, 100, 1280, 720,  false, R::k25,     284160,  278946,  41, {42, 74, 58},  41, G::C100_720P},
    {262, 100, 1280, 720,  false, R::k29_97,  236032,  230818,  40, {44, 76, 60},  41, G::C100_720P},
    {263, 100, 1920, 1088, false, R::k23_98,  472064,  462844,  35, {41, 73, 57},  41, G::C100_1080P},
    {264, 50,  960,  720,  false, R::k100,    140288,  135078,  9,  {15, 111, 31}, 42, G::C50_720P},
    {265, 50,  960,  720,  false, R::k119_88, 116224,  111014,  8,  {2, 98, 18},   42, G::C50_720P},
    {266, 50,  1440, 1088, false, R::k50,     280576,  271360,  4,  {4, 100, 20},  42, G::C50_1080P},
    {267, 50,  1440, 1088, false, R::k59_94,  232448,  223232,  3,  {13, 109, 29}, 42, G::C50_1080P},
    {268, 100, 1280, 720,  false, R::k100,    284160,  278946,  41, {42, 74, 58},  42, G::C100_720P},
    {269, 100, 1280, 720,  false, R::k119_88, 236032,  230818,  40, {34, 66, 50},  42, G::C100_720P},
    {270, 100, 1920, 1088, false, R::k50,     568320,  559100,  36, {36, 68, 52},  42, G::C100_1080P},
    {271, 100, 1920, 1088, false, R::k59_94,  472064,  462844,  35, {45, 77, 61},  42, G::C100_1080P},
    {272, 200, 1280, 720,  false, R::k23_98,  476160,  470950,  72, {66, 34, 82},  41, G::C100_720P},
    {273, 200, 1280, 720,  false, R::k25,     571904,  566694,  73, {74, 42, 90},  41, G::C100_720P},
    {274, 200, 1280, 720,  false, R::k29_97,  476160,  470950,  72, {76, 44, 92},  41, G::C100_720P},
    {275, 200, 1280, 720,  false, R::k100,    571904,  566694,  73, {79, 47, 95},  50, G::C100_720P},
    {276, 200, 1280, 720,  false, R::k119_88, 476160,  470950,  72, {66, 34, 82},  50, G::C100_720P},
    {277, 200, 1920, 1088, false, R::k23_98,  952320,  943104,  67, {73, 41, 89},  41, G::C100_1080P},
    {278, 200, 1920, 1088, false, R::k50,     1143808, 1134592, 68, {68, 36, 84},  50, G::C100_1080P},
    {279, 200, 1920, 1088, false, R::k59_94,  952320,  943104,  67, {77, 45, 93},  50, G::C100_1080P},
};

// The scaling lists are in zig-zag order. In the three chroma lists each anti-diagonal has one
// weight, here 16, then 22 twice, 28 three times, 40 four times and so on, so swapping rows and
// columns would not change them.
constexpr uint8_t kChromaList50[16] = {16, 22, 22, 28, 28, 28, 40, 40, 40, 40, 44, 44, 44, 48, 48, 60};
constexpr uint8_t kChromaList100_1080[16] = {16, 20, 20, 26, 26, 26, 32, 32, 32, 32, 38, 38, 38, 44, 44, 50};
constexpr uint8_t kChromaList100_720[16] = {16, 21, 21, 27, 27, 27, 34, 34, 34, 34, 41, 41, 41, 46, 46, 54};

// Unlike the progressive list below, weights vary within an anti-diagonal: indices 10 to 14 hold
// 24, 24, 24, 24, 27. The row and column order therefore matters when this list is spread into a
// table.
constexpr uint8_t kLumaList50I[64] = {
    16, 18, 18, 19, 19, 19, 21, 21, 21, 21, 24, 24, 24, 24, 27, 33, 30, 27, 27, 27, 24, 27, 27, 30, 30, 30, 33, 81, 87, 81, 78, 33,
    33, 30, 30, 30, 33, 33, 33, 78, 78, 84, 87, 90, 84, 81, 78, 78, 33, 78, 78, 81, 84, 90, 90, 84, 81, 81, 84, 87, 93, 93, 87, 96};
// One weight per anti-diagonal, with run lengths 1, 2, 3 up to 8 and back down to 1, which add up
// to 64. An edit has to keep that count, or the entries after it slide onto other frequencies.
constexpr uint8_t kLumaList50P[64] = {
    16, 18, 18, 19, 19, 19, 21, 21, 21, 21, 24, 24, 24, 24, 24, 27, 27, 27, 27, 27, 27, 30, 30, 30, 30, 30, 30, 30, 33, 33, 33, 33,
    33, 33, 33, 33, 78, 78, 78, 78, 78, 78, 78, 81, 81, 81, 81, 81, 81, 84, 84, 84, 84, 84, 87, 87, 87, 87, 90, 90, 90, 93, 93, 96};
// Not symmetric: index 1 (row 0, column 1) weighs 19 and index 2 (row 1, column 0) weighs 18.
constexpr uint8_t kLumaList100I[64] = {
    16, 19, 18, 18, 19, 20, 23, 22, 20, 19, 20, 20, 23, 24, 24, 26, 26, 24, 23, 22, 22, 22, 23, 24, 26, 26, 32, 32, 42, 36, 32, 32,
    26, 24, 23, 22, 23, 24, 26, 32, 36, 36, 42, 63, 42, 36, 32, 26, 24, 26, 32, 36, 59, 63, 63, 59, 42, 36, 42, 59, 68, 68, 59, 72};
constexpr uint8_t kLumaList100P[64] = {
    16, 18, 18, 19, 19, 19, 20, 20, 20, 20, 22, 22, 22, 22, 22, 23, 23, 23, 23, 23, 23, 24, 24, 24, 24, 24, 24, 24, 26, 26, 26, 26,
    26, 26, 26, 26, 32, 32, 32, 32, 32, 32, 32, 36, 36, 36, 36, 36, 36, 42, 42, 42, 42, 42, 59, 59, 59, 59, 63, 63, 63, 68, 68, 72};
// Weights vary along an anti-diagonal but read the same in both directions, such as 21, 19, 19, 21
// at indices 6 to 9, so this list is symmetric in rows and columns.
constexpr uint8_t kLumaList100_720[64] = {
    16, 18, 18, 19, 19, 19, 21, 19, 19, 21, 22, 21, 21, 21, 22, 24, 22, 22, 22, 22, 24, 26, 24, 22, 22, 22, 24, 26, 32, 26, 24, 23,
    23, 24, 26, 32, 32, 26, 24, 24, 24, 26, 32, 32, 26, 25, 25, 26, 32, 34, 26, 26, 26, 34, 34, 34, 34, 34, 36, 36, 36, 38, 38, 42};
// clang-format on

// Raster position (8 x row + column) of each zig-zag index.
constexpr uint8_t kZigZag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// Index 2 holds 8, which is row 1, column 0. In the 4x4 table above a row is 4 positions long, so
// its index 2 holds 4 for the same place.
constexpr uint8_t kZigZag8x8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Weights placed by the frame zig-zag scan. The scan gives raster positions (row v, column u) of the
// list; the tables hold entry 8u + v (u the horizontal frequency), so a decoder reading the announced
// lists dequantises with the same factors.
void FillQuantTables(QuantGroup group, EncInfo* info) {
    // Both lists come from the functions that choose by group, so the factors built here and any
    // use of those functions elsewhere stay in step.
    const uint8_t* chroma = ChromaScalingList(group);
    const uint8_t* luma = LumaScalingList(group);
    int32_t chromaWeight[16];
    int32_t lumaWeight[64];
    // The position is split into column (% 4) and row (/ 4) and stored transposed. Index 2 holds
    // 4, so column 0 and row 1 send chroma[2] to entry 1.
    for (int k = 0; k < 16; ++k) chromaWeight[4 * (kZigZag4x4[k] % 4) + kZigZag4x4[k] / 4] = chroma[k];
    // Same transposition with 8 to a row. For the interlaced 100 list, index 1 (raster 1) puts 19
    // in entry 8 and index 2 (raster 8) puts 18 in entry 1.
    for (int k = 0; k < 64; ++k) lumaWeight[8 * (kZigZag8x8[k] % 8) + kZigZag8x8[k] / 8] = luma[k];
    // Six sets of factors, one for each remainder 0 to 5 that kQpRem can give.
    for (int m = 0; m < 6; ++m) {
        for (int pos = 0; pos < 16; ++pos) {
            const int c = Class4x4(pos / 4, pos % 4);
            // Slot 0 holds the forward factor. A weight of 16 leaves it unchanged and 32 halves
            // it. Multiplying before the integer division keeps the precision, and the lists hold
            // no value below 16, so the divisor is never zero.
            info->chromaQuant[m][0][pos] = kForward4x4[m][c] * 16 / chromaWeight[pos];
            // Slot 1 holds the factor for the way back, which grows with the weight as the forward
            // one shrinks. The product still carries the scale of 16 that a flat weight stands
            // for.
            info->chromaQuant[m][1][pos] = kNorm4x4[m][c] * chromaWeight[pos];
        }
        for (int pos = 0; pos < 64; ++pos) {
            // pos / 8 is the horizontal frequency here, matching the transposed weights, so factor
            // and weight belong to the same coefficient.
            const int c = Class8x8(pos / 8, pos % 8);
            info->lumaQuant[m][0][pos] = kForward8x8[m][c] * 16 / lumaWeight[pos];
            info->lumaQuant[m][1][pos] = kNorm8x8[m][c] * lumaWeight[pos];
        }
    }
}

// The properties shared by all rows of a group. Sizes and flags come from here, while the values
// that differ from row to row come from the format table.
struct GroupShape {
    int32_t width;
    int32_t height;
    bool interlaced;
    bool is420;
    int32_t fallbackCode;  // row written for a type code outside the group; 0: leave the row fields
};

// The heights are coded heights in whole macroblocks: 1088 is 68 rows of 16 and 720 is 45.
GroupShape ShapeOf(QuantGroup group) {
    switch (group) {
    case G::C50_1080I: return {1440, 1088, true, true, 2};
    case G::C50_1080P: return {1440, 1088, false, true, 266};
    case G::C50_720P: return {960, 720, false, true, 264};
    case G::C100_1080I: return {1920, 1088, true, false, 66};
    case G::C100_1080P: return {1920, 1088, false, false, 0};
    case G::C100_720P: return {1280, 720, false, false, 0};
    }
    // Reached only with a value outside the enumeration, and gives a shape of zeros.
    return {};
}

// Leaves info->typeCode alone, so after a fallback the block still carries the code the caller put
// there.
void WriteRowFields(const FormatRow& row, EncInfo* info) {
    info->formatByte = row.formatByte;
    info->frameSize = row.frameSize;
    info->pictureBudget = row.pictureBudget;
    info->encId0 = row.encId[0];
    info->encId1 = row.encId[1];
    info->encId2 = row.encId[2];
}

// info->typeCode is an input and must be set before the call. The result is 1 for a null block and
// 0 otherwise.
int32_t SetGroupInfo(QuantGroup group, EncInfo* info) {
    if (!info) return 1;
    const GroupShape shape = ShapeOf(group);
    info->width = shape.width;
    info->height = shape.height;
    info->mbColumns = shape.width / 16;
    // Evaluated from left to right: 1440 x 1088 gives 90 columns, and 90 * 1088 / 16 = 6120
    // macroblocks. Interlaced formats count both fields.
    info->mbsPerFrame = info->mbColumns * shape.height / 16;
    info->interlaced = shape.interlaced ? 1 : 0;
    info->is420 = shape.is420 ? 1 : 0;
    const FormatRow* row = FindFormatRow(info->typeCode);
    // A row counts only if it belongs to the requested group. With type code 1 the C50_1080I group
    // takes row 1 and a frame size of 232448; with type code 33, a row of another group, it falls
    // back to row 2 and 280576.
    if (row && row->group == group) {
        WriteRowFields(*row, info);
    } else if (shape.fallbackCode != 0) {
        // The lookup is dereferenced unchecked, so every non-zero fallback code in ShapeOf must
        // stay a row of kRows.
        WriteRowFields(*FindFormatRow(shape.fallbackCode), info);
    }
    FillQuantTables(group, info);
    return 0;
}

// Counts the calls to Allocate across all encoders in the process.
FailureCountdown gAllocations;

}  // namespace

// Entry q is q / 6 and, in the table below, q % 6. QP 28 gives 4 and 4, since 28 = 6 * 4 + 4.
const uint8_t kQpPer[64] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3,
                            3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 7, 7,
                            7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 10, 10, 10, 10};
const uint8_t kQpRem[64] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3,
                            4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1,
                            2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3};

// The rows have static storage, so the pointer stays valid and must not be freed. count must not
// be null.
const FormatRow* FormatRows(int* count) {
    *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
    return kRows;
}

// The type codes have gaps (4 is followed by 8, 9 by 33, 73 by 256), so they cannot index the
// table and are searched for. An unknown code gives null.
const FormatRow* FindFormatRow(int32_t typeCode) {
    for (const FormatRow& row : kRows) {
        if (row.typeCode == typeCode) return &row;
    }
    return nullptr;
}

// Interlaced and progressive formats share a chroma list, unlike the luma lists. The list returned
// is in zig-zag order, not in the layout of the tables in EncInfo.
const uint8_t* ChromaScalingList(QuantGroup group) {
    switch (group) {
    case G::C50_1080I:
    case G::C50_1080P:
    case G::C50_720P: return kChromaList50;
    case G::C100_1080I:
    case G::C100_1080P: return kChromaList100_1080;
    case G::C100_720P: return kChromaList100_720;
    }
    return kChromaList50;
}

// The 50 group uses one progressive list for both heights, whereas the 100 group has a separate
// one for 720 lines.
const uint8_t* LumaScalingList(QuantGroup group) {
    switch (group) {
    case G::C50_1080I: return kLumaList50I;
    case G::C50_1080P:
    case G::C50_720P: return kLumaList50P;
    case G::C100_1080I: return kLumaList100I;
    case G::C100_1080P: return kLumaList100P;
    case G::C100_720P: return kLumaList100_720;
    }
    return kLumaList50P;
}

// An unknown code leaves the block untouched.
bool FillEncInfo(int32_t typeCode, EncInfo* info) {
    const FormatRow* row = FindFormatRow(typeCode);
    if (!row) return false;
    // Must come before SetGroupInfo, which looks the row up again through this field.
    info->typeCode = typeCode;
    SetGroupInfo(row->group, info);
    return true;
}

// The fixed part plus the line buffers, doubled because the samples are 16 bits wide. For 1920
// progressive 4:2:2: l = 16, j = 1936, k = 976 and n = 16 add up to 3936 samples, so 5600 + 7872 =
// 13472 bytes.
size_t EncSliceBytes(const EncInfo& info) {
    const size_t w = static_cast<size_t>(info.width);
    size_t l = 16, j = w + 16, k = w / 2 + 16, n = info.is420 ? 8 : 16;
    // Interlaced coding needs room for two sets of lines. For 1440 with 4:2:0: l = 32, j = 2912, k
    // = 1472 and n = 16 give 5920 samples, so 5600 + 11840 = 17440 bytes.
    if (info.interlaced) {
        l = 32;
        j = 2 * w + 32;
        k = 2 * (w / 2) + 32;
        n *= 2;
    }
    return 5600 + 2 * (l + j + 2 * k + 2 * n);
}

// The 4:2:2 sizes are two 16-bit samples per pixel: 1920 * 1088 * 4 = 8355840 and 1280 * 720 * 4 =
// 3686400. Narrower formats of the same height and chroma type would get the same area, as the
// width is not looked at.
size_t PictureAreaBytes(const EncInfo& info) {
    if (info.height == 1088) return info.is420 ? 12994560 : 8355840;
    return info.is420 ? 5760000 : 3686400;
}

// The terms follow the order in which AllocateAFrame lays the areas out, and the two must change
// together. For type code 33 they are the head, 4720640 bytes of bitstream, 652800 of macroblock
// records and 8355840 of picture.
size_t EncFrameBytes(const EncInfo& info) {
    return kFrameHeadBytes + 10 * static_cast<size_t>(info.frameSize) + 80 * static_cast<size_t>(info.mbsPerFrame) +
           PictureAreaBytes(info);
}

// The 16-byte alignment suits SSE2 loads and stores. The memory is not cleared, so callers zero
// what they depend on, and each block must go back through Release.
void* Allocate(size_t bytes) {
    if (!gAllocations.Take()) return nullptr;
    return cpu_aligned_alloc(bytes, 16);
}

void Release(void* block) { cpu_aligned_free(block); }

// Accepts null so that ReleaseRecords can walk a partly filled slice array. The engine goes first
// because its pointer is kept in the slice record.
void ReleaseASlice(EncSlice* slice) {
    if (!slice) return;
    Release(slice->engine);
    Release(slice);
}

// Open allocates the context, the frame, the thread block and then the slices, so a count of 3
// makes the first slice fail. A count of 0 fails the very next allocation.
void FailAllocationAfter(int count) { gAllocations.Set(count); }

}  // namespace kelvar

using namespace kelvar;

extern "C" {

// These setters each fix the group and take the rate-dependent values from the type code already
// in the block.
int32_t set_enc_info_C50_1080_5994I_50I(EncInfo* info) { return SetGroupInfo(G::C50_1080I, info); }
int32_t set_enc_info_C50_1080_2997P_25P(EncInfo* info) { return SetGroupInfo(G::C50_1080P, info); }
int32_t set_enc_info_C50_720_5994P_50P(EncInfo* info) { return SetGroupInfo(G::C50_720P, info); }
int32_t set_enc_info_C100_C200_1080_5994I_50I(EncInfo* info) { return SetGroupInfo(G::C100_1080I, info); }
int32_t set_enc_info_C100_C200_1080_2997P_25P(EncInfo* info) { return SetGroupInfo(G::C100_1080P, info); }
int32_t set_enc_info_C100_C200_720_5994P_50P(EncInfo* info) { return SetGroupInfo(G::C100_720P, info); }

void SetFrameParameter(EncFrame* frame, const EncInfo* info) {
    frame->height = info->height;
    frame->mbsPerFrame = info->mbsPerFrame;
    frame->formatByte = info->formatByte;
    frame->is420 = info->is420;
    frame->frameSize = info->frameSize;
    frame->pictureBudget = info->pictureBudget;
    frame->encId[0] = info->encId0;
    frame->encId[1] = info->encId1;
    frame->encId[2] = info->encId2;
}

// The slice gets its own copies of these scalars, while the quantisation tables stay in the format
// block and are reached by pointer.
void SetSliceParameter(EncSlice* slice, const EncInfo* info) {
    slice->width = info->width;
    slice->height = info->height;
    slice->mbColumns = info->mbColumns;
    slice->mbsPerFrame = info->mbsPerFrame;
    slice->interlaced = info->interlaced;
    slice->is420 = info->is420;
    slice->frameSize = info->frameSize;
    slice->pictureBudget = info->pictureBudget;
}

EncFrame* AllocateAFrame(const EncInfo* info) {
    const size_t bytes = EncFrameBytes(*info);
    auto* block = static_cast<uint8_t*>(Allocate(bytes));
    if (!block) return nullptr;
    // Only the head is cleared. The bitstream, macroblock and picture areas hold whatever was in
    // memory until a stage writes them.
    std::memset(block, 0, kFrameHeadBytes);
    auto* frame = reinterpret_cast<EncFrame*>(block);
    SetFrameParameter(frame, info);
    frame->errorCode = 0;
    // One block carries all the areas: the head, ten frame sizes of bitstream, 80 bytes per
    // macroblock, then the picture. A single Release of the frame therefore frees them all.
    frame->bitstream = block + kFrameHeadBytes;
    frame->mbInfo = frame->bitstream + 10 * static_cast<size_t>(info->frameSize);
    frame->picture = reinterpret_cast<uint16_t*>(frame->mbInfo + 80 * static_cast<size_t>(info->mbsPerFrame));
    for (uint8_t s = 0; s < 10; ++s) frame->sliceOrder[s] = s;
    return frame;
}

// Returns null with nothing left allocated when either allocation fails. Must run after
// AllocateAFrame, whose areas it links to.
EncSlice* AllocateASlice(EncFrame* frame, const EncInfo* info) {
    const size_t bytes = EncSliceBytes(*info);
    auto* block = static_cast<uint8_t*>(Allocate(bytes));
    if (!block) return nullptr;
    // Clearing the whole record leaves engine, binCounts and bandFlags null in 4:2:2 slices, and
    // ReleaseASlice still reads engine there.
    std::memset(block, 0, bytes);
    auto* slice = reinterpret_cast<EncSlice*>(block);
    SetSliceParameter(slice, info);
    // Points into the caller's format block, so that block must outlive the slice and stay at its
    // address. Open passes the one inside the encoder, which is freed after the slices.
    slice->chromaQuant = &info->chromaQuant[0][0][0];
    slice->lumaQuant = &info->lumaQuant[0][0][0];
    slice->lumaLevelOffset = &(info->interlaced ? Y_LevelOffset_i : Y_LevelOffset_p)[0][0];
    slice->chromaLevelOffset = &(info->interlaced ? C_LevelOffset_i : C_LevelOffset_p)[0][0];
    slice->qpPer = kQpPer;
    slice->qpRem = kQpRem;
    slice->lineBuffers = reinterpret_cast<uint16_t*>(block + kSliceFixedBytes);
    SetNeighbourBuffers(slice);
    // Points into the record itself, so a slice must not be copied or moved as plain bytes.
    slice->writer = &slice->bit_buffer;
    if (info->is420) {
        // The arithmetic coder and its context table do not fit the record's fixed part.
        slice->engine = static_cast<BinCoder*>(Allocate(sizeof(BinCoder)));
        if (!slice->engine) {
            // The slice is not yet in the pool, so it has to be freed here.
            Release(block);
            return nullptr;
        }
        std::memset(slice->engine, 0, sizeof(BinCoder));
    }
    // All slices share the areas of the one frame and own none of them, so releasing a slice must
    // leave these pointers alone.
    slice->frame = frame;
    slice->mbInfo = frame->mbInfo;
    slice->bitstream = frame->bitstream;
    slice->sliceOutputs = frame->sliceOutputs;
    slice->workArea = frame->workArea;
    if (info->is420) {
        slice->binCounts = frame->binCounts;
        slice->bandFlags = frame->bandFlags;
    }
    init_fun_slice(slice, info->is420);
    return slice;
}

}  // extern "C"
