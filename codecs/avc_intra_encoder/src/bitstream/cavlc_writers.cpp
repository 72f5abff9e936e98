// CAVLC residual writers: coeff_token with the trailing-one signs in one append, the levels from the
// highest frequency down, total_zeros and run_before.
#include "bitstream/cavlc_writers.h"

#include "enc_records.h"

// A pair {0, 0} marks a combination that cannot occur, with more trailing ones than coefficients.
// For class 0, one trailing one and one coefficient give {1, 2}, the bits 01. Blocks with nC of 8
// or more use a fixed-length code built in WriteBlock instead.
const uint16_t TokenAC[3][4][17][2] = {
    {
        {{1, 1}, {5, 6}, {7, 8}, {7, 9}, {7, 10}, {7, 11}, {15, 13}, {11, 13}, {8, 13}, {15, 14}, {11, 14}, {15, 15}, {11, 15}, {15, 16}, {11, 16}, {7, 16}, {4, 16}},
        {{0, 0}, {1, 2}, {4, 6}, {6, 8}, {6, 9}, {6, 10}, {6, 11}, {14, 13}, {10, 13}, {14, 14}, {10, 14}, {14, 15}, {10, 15}, {1, 15}, {14, 16}, {10, 16}, {6, 16}},
        {{0, 0}, {0, 0}, {1, 3}, {5, 7}, {5, 8}, {5, 9}, {5, 10}, {5, 11}, {13, 13}, {9, 13}, {13, 14}, {9, 14}, {13, 15}, {9, 15}, {13, 16}, {9, 16}, {5, 16}},
        {{0, 0}, {0, 0}, {0, 0}, {3, 5}, {3, 6}, {4, 7}, {4, 8}, {4, 9}, {4, 10}, {4, 11}, {12, 13}, {12, 14}, {8, 14}, {12, 15}, {8, 15}, {12, 16}, {8, 16}},
    },
    {
        {{3, 2}, {11, 6}, {7, 6}, {7, 7}, {7, 8}, {4, 8}, {7, 9}, {15, 11}, {11, 11}, {15, 12}, {11, 12}, {8, 12}, {15, 13}, {11, 13}, {7, 13}, {9, 14}, {7, 14}},
        {{0, 0}, {2, 2}, {7, 5}, {10, 6}, {6, 6}, {6, 7}, {6, 8}, {6, 9}, {14, 11}, {10, 11}, {14, 12}, {10, 12}, {14, 13}, {10, 13}, {11, 14}, {8, 14}, {6, 14}},
        {{0, 0}, {0, 0}, {3, 3}, {9, 6}, {5, 6}, {5, 7}, {5, 8}, {5, 9}, {13, 11}, {9, 11}, {13, 12}, {9, 12}, {13, 13}, {9, 13}, {6, 13}, {10, 14}, {5, 14}},
        {{0, 0}, {0, 0}, {0, 0}, {5, 4}, {4, 4}, {6, 5}, {8, 6}, {4, 6}, {4, 7}, {4, 9}, {12, 11}, {8, 11}, {12, 12}, {12, 13}, {8, 13}, {1, 13}, {4, 14}},
    },
    {
        {{15, 4}, {15, 6}, {11, 6}, {8, 6}, {15, 7}, {11, 7}, {9, 7}, {8, 7}, {15, 8}, {11, 8}, {15, 9}, {11, 9}, {8, 9}, {13, 10}, {9, 10}, {5, 10}, {1, 10}},
        {{0, 0}, {14, 4}, {15, 5}, {12, 5}, {10, 5}, {8, 5}, {14, 6}, {10, 6}, {14, 7}, {14, 8}, {10, 8}, {14, 9}, {10, 9}, {7, 9}, {12, 10}, {8, 10}, {4, 10}},
        {{0, 0}, {0, 0}, {13, 4}, {14, 5}, {11, 5}, {9, 5}, {13, 6}, {9, 6}, {13, 7}, {10, 7}, {13, 8}, {9, 8}, {13, 9}, {9, 9}, {11, 10}, {7, 10}, {3, 10}},
        {{0, 0}, {0, 0}, {0, 0}, {12, 4}, {11, 4}, {10, 4}, {9, 4}, {8, 4}, {13, 5}, {12, 6}, {12, 7}, {12, 8}, {8, 8}, {12, 9}, {10, 10}, {6, 10}, {2, 10}},
    },
};
const uint16_t TokenDC[4][9][2] = {
    {{1, 1}, {15, 7}, {14, 7}, {7, 9}, {6, 9}, {7, 10}, {7, 11}, {7, 12}, {7, 13}},
    {{0, 0}, {1, 2}, {13, 7}, {12, 7}, {5, 9}, {6, 10}, {6, 11}, {6, 12}, {5, 12}},
    {{0, 0}, {0, 0}, {1, 3}, {11, 7}, {10, 7}, {4, 9}, {5, 10}, {5, 11}, {4, 12}},
    {{0, 0}, {0, 0}, {0, 0}, {1, 5}, {1, 6}, {9, 7}, {8, 7}, {4, 10}, {4, 11}},
};
// A row has 17 - TotalCoeff usable entries and the rest is padding. The length tells them apart,
// since a code of 0 can be real: {0, 6} means six zero bits.
const uint16_t TotalZeroAC[15][16][2] = {
    {{1, 1}, {3, 3}, {2, 3}, {3, 4}, {2, 4}, {3, 5}, {2, 5}, {3, 6}, {2, 6}, {3, 7}, {2, 7}, {3, 8}, {2, 8}, {3, 9}, {2, 9}, {1, 9}},
    {{7, 3}, {6, 3}, {5, 3}, {4, 3}, {3, 3}, {5, 4}, {4, 4}, {3, 4}, {2, 4}, {3, 5}, {2, 5}, {3, 6}, {2, 6}, {1, 6}, {0, 6}, {0, 0}},
    {{5, 4}, {7, 3}, {6, 3}, {5, 3}, {4, 4}, {3, 4}, {4, 3}, {3, 3}, {2, 4}, {3, 5}, {2, 5}, {1, 6}, {1, 5}, {0, 6}, {0, 0}, {0, 0}},
    {{3, 5}, {7, 3}, {5, 4}, {4, 4}, {6, 3}, {5, 3}, {4, 3}, {3, 4}, {3, 3}, {2, 4}, {2, 5}, {1, 5}, {0, 5}, {0, 0}, {0, 0}, {0, 0}},
    {{5, 4}, {4, 4}, {3, 4}, {7, 3}, {6, 3}, {5, 3}, {4, 3}, {3, 3}, {2, 4}, {1, 5}, {1, 4}, {0, 5}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{1, 6}, {1, 5}, {7, 3}, {6, 3}, {5, 3}, {4, 3}, {3, 3}, {2, 3}, {1, 4}, {1, 3}, {0, 6}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{1, 6}, {1, 5}, {5, 3}, {4, 3}, {3, 3}, {3, 2}, {2, 3}, {1, 4}, {1, 3}, {0, 6}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{1, 6}, {1, 4}, {1, 5}, {3, 3}, {3, 2}, {2, 2}, {2, 3}, {1, 3}, {0, 6}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{1, 6}, {0, 6}, {1, 4}, {3, 2}, {2, 2}, {1, 3}, {1, 2}, {1, 5}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{1, 5}, {0, 5}, {1, 3}, {3, 2}, {2, 2}, {1, 2}, {1, 4}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{0, 4}, {1, 4}, {1, 3}, {2, 3}, {1, 1}, {3, 3}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{0, 4}, {1, 4}, {1, 2}, {1, 1}, {1, 3}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{0, 3}, {1, 3}, {1, 1}, {1, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{0, 2}, {1, 2}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{0, 1}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
};
// A 4:2:2 chroma DC block has eight coefficients, so a row has 9 - TotalCoeff usable entries.
const uint16_t TotalZeroDC[7][8][2] = {
    {{1, 1}, {2, 3}, {3, 3}, {2, 4}, {3, 4}, {1, 4}, {1, 5}, {0, 5}},
    {{0, 3}, {1, 2}, {1, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {0, 0}},
    {{0, 3}, {1, 3}, {1, 2}, {2, 2}, {6, 3}, {7, 3}, {0, 0}, {0, 0}},
    {{6, 3}, {0, 2}, {1, 2}, {2, 2}, {7, 3}, {0, 0}, {0, 0}, {0, 0}},
    {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{0, 2}, {1, 2}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{0, 1}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
};
// The last row serves every zerosLeft above 6 and is the only one that reaches run 14. With
// zerosLeft 3 and a run of 1, row 2 gives {2, 2}, the bits 10.
const uint16_t Run[7][15][2] = {
    {{1, 1}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{1, 1}, {1, 2}, {0, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{3, 2}, {2, 2}, {1, 2}, {1, 3}, {0, 3}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{3, 2}, {2, 2}, {3, 3}, {2, 3}, {1, 3}, {0, 3}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{3, 2}, {0, 3}, {1, 3}, {3, 3}, {2, 3}, {5, 3}, {4, 3}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{7, 3}, {6, 3}, {5, 3}, {4, 3}, {3, 3}, {2, 3}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}},
};
// Indexed by the pattern itself, luma bits plus 16 times chroma. Pattern 47 has the shortest code,
// a single 1, while pattern 0 takes the five bits 00100.
const uint8_t len_bitp[48][2] = {
    {5, 4}, {9, 30}, {9, 31}, {9, 18}, {11, 32}, {9, 19}, {11, 38}, {7, 9}, 
    {11, 33}, {11, 39}, {9, 20}, {7, 10}, {9, 21}, {7, 11}, {7, 12}, {3, 3}, 
    {9, 17}, {11, 34}, {11, 35}, {9, 22}, {11, 36}, {9, 23}, {11, 40}, {5, 5}, 
    {11, 37}, {11, 41}, {9, 24}, {5, 6}, {9, 25}, {5, 7}, {7, 8}, {3, 2}, 
    {11, 42}, {11, 43}, {11, 44}, {9, 26}, {11, 45}, {9, 27}, {11, 47}, {7, 13}, 
    {11, 46}, {11, 48}, {9, 28}, {7, 14}, {9, 29}, {7, 15}, {9, 16}, {1, 1}
};
// In the eight-wide cache Cb fills columns 0 and 1 of rows 6 to 9 and Cr columns 4 and 5, so cell
// - 1 and cell - 8 reach the left and upper neighbours.
const uint8_t cac_param[16] = {48, 49, 56, 57, 64, 65, 72, 73, 52, 53, 60, 61, 68, 69, 76, 77};

namespace {

// Levels of a list, highest frequency first, after the trailing ones (already in the token).
template <class List>
void WriteLevels(const List& list, int totalCoeff, int ones, BitBuffer* w) {
    // Blocks with many coefficients and few trailing ones tend to start with larger levels, so
    // they begin with one suffix bit.
    int suffixLength = totalCoeff > 10 && ones < 3 ? 1 : 0;
    for (int i = totalCoeff - 1 - ones; i >= 0; --i) {
        const int level = list.level[i];
        const int magnitude = level < 0 ? -level : level;
        // Interleaves the signs: 1, -1, 2, -2 become 0, 1, 2, 3.
        int levelCode = 2 * magnitude - 2 + (level < 0 ? 1 : 0);
        const bool first = i == totalCoeff - 1 - ones;
        // With fewer than three trailing ones the next level cannot be 1 or -1, or it would have
        // been counted among them. The two unused codes are removed, so a first level of 2 becomes
        // code 0.
        if (first && ones < 3) levelCode -= 2;
        if (suffixLength == 0 && levelCode < 14) {
            // Pure unary: levelCode zeros and a one, at most 14 bits.
            writeUVLC2buffer(levelCode + 1, 1, w);
        } else if (suffixLength == 0 && levelCode < 30) {
            writeUVLC2buffer(19, 0x10 | (levelCode - 14), w);  // prefix 14 and 4 suffix bits
        } else if (suffixLength > 0 && levelCode < (15 << suffixLength)) {
            // With suffixLength 2 and levelCode 9 the prefix is 2 and the suffix 1, written as
            // 00101 in five bits.
            const int prefix = levelCode >> suffixLength;
            writeUVLC2buffer(prefix + 1 + suffixLength,
                             uint32_t{1} << suffixLength | (levelCode & ((1 << suffixLength) - 1)), w);
        } else {
            // Escape: level_prefix 15 with 12 suffix bits, each further prefix doubling the room.
            uint32_t r = static_cast<uint32_t>(levelCode - (15 << suffixLength) - (suffixLength == 0 ? 15 : 0));
            int prefix = 15;
            // Prefix 15 covers r below 4096. For r = 5000 one step leaves 904 with prefix 16 and
            // 13 suffix bits, which makes 16 + 1 + 13 = 30 bits, equal to 2 * 16 - 2.
            while (r >= (uint32_t{1} << (prefix - 3))) {
                r -= uint32_t{1} << (prefix - 3);
                ++prefix;
            }
            writeLevel2buffer(2 * prefix - 2, uint32_t{1} << (prefix - 3) | r, w);
        }
        // The order of these two steps matters: a first level of magnitude 4 coded without a
        // suffix raises the length to 1, then passes the threshold of 3 and raises it to 2. The
        // length never goes beyond 6.
        if (suffixLength == 0) suffixLength = 1;
        if (magnitude > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
    }
}

// total_zeros (when the block is not full) and run_before.
template <class List>
void WriteZeros(const List& list, int totalCoeff, int maxCoeff, const uint16_t (*totalZeros)[2], BitBuffer* w) {
    // A full block has no zeros, so neither total_zeros nor any run is sent.
    if (totalCoeff == maxCoeff) return;
    int zerosLeft = list.total_zeros;
    writeUVLC2buffer(totalZeros[zerosLeft][1], totalZeros[zerosLeft][0], w);
    // Stops before coefficient 0, whose run is whatever zeros remain, and as soon as none remain.
    // With 3 zeros, two coefficients and run[1] = 1, only that run is sent and the other 2 zeros
    // are implied.
    for (int i = totalCoeff - 1; i > 0 && zerosLeft > 0; --i) {
        const int row = (zerosLeft < 7 ? zerosLeft : 7) - 1;
        // The run must not exceed zerosLeft, or the lookup lands on a padding entry or another
        // row's end and zerosLeft turns negative.
        const int run = list.run[i];
        writeUVLC2buffer(Run[row][run][1], Run[row][run][0], w);
        zerosLeft -= run;
    }
}

// The token (code, length) followed by the trailing-one signs, highest frequency first.
template <class List>
void WriteTokenAndSigns(const List& list, int totalCoeff, int ones, uint32_t code, int length, BitBuffer* w) {
    // Each sign is one bit, 1 for negative, shifted in below the token. Token {1, 3} with signs
    // plus and minus becomes 00101 in five bits.
    for (int i = totalCoeff - 1; i >= totalCoeff - ones; --i) code = code << 1 | (list.level[i] < 0 ? 1 : 0);
    writeUVLC2buffer(length + ones, code, w);
}

void WriteBlock(EncSlice* slice, int cell, int maxCoeff, const CavlcList& list) {
    int8_t* cache = slice->block_cache;
    const int a = cache[cell - 1], b = cache[cell - 8];
    // With both neighbours available nC is their mean rounded up, so 3 and 4 give 4. With one
    // available it is that count, and with none it is 0.
    const int nC = a >= 0 && b >= 0 ? (a + b + 1) >> 1 : a >= 0 ? a : b >= 0 ? b : 0;
    const int totalCoeff = list.total_coeff;
    const int ones = list.trailing_ones < 3 ? list.trailing_ones : 3;
    // Stored ahead of the early return for empty blocks, so that a count of 0 also reaches the
    // blocks to the right and below.
    cache[cell] = static_cast<int8_t>(totalCoeff);
    BitBuffer* w = slice->writer;
    if (nC >= 8) {
        // Six bits holding TotalCoeff - 1 and the trailing ones: 5 coefficients with 2 ones give
        // 18. An empty block takes 3, which would otherwise mean one coefficient with three
        // trailing ones and so is free.
        WriteTokenAndSigns(list, totalCoeff, ones, totalCoeff == 0 ? 3 : (totalCoeff - 1) << 2 | ones, 6, w);
    } else {
        const uint16_t* token = TokenAC[nC < 2 ? 0 : nC < 4 ? 1 : 2][ones][totalCoeff];
        WriteTokenAndSigns(list, totalCoeff, ones, token[0], token[1], w);
    }
    if (totalCoeff == 0) return;
    WriteLevels(list, totalCoeff, ones, w);
    WriteZeros(list, totalCoeff, maxCoeff, TotalZeroAC[totalCoeff - 1], w);
}

}  // namespace

void pass2_writeLUMACoeff4x4_CAVLC(EncSlice* slice, int32_t block8x8, int32_t index, const CavlcList* list) {
    // Both levels are in raster order, and row 0 of the cache is left for the upper neighbours.
    // Block 3 with index 2 gives x = 2 and y = 3, so cell 34.
    const int x = 2 * (block8x8 % 2) + index % 2, y = 2 * (block8x8 / 2) + index / 2;
    WriteBlock(slice, 8 * (1 + y) + x, 16, *list);
}

void pass2_writeCHROMA_ACCoeff4x4_CAVLC(EncSlice* slice, int32_t group, int32_t index, const CavlcList* list) {
    // Groups 4 and 5 are Cb, 6 and 7 Cr; group 6 with index 1 is entry 9, cell 53. The limit is 15
    // because DC is sent in its own list, so a block with 15 coefficients already counts as full.
    WriteBlock(slice, cac_param[4 * (group - 4) + index], 15, *list);
}

void pass2_writeCHROMA_DCCoeff4x4_CAVLC(EncSlice* slice, const CavlcDcList* list) {
    const int totalCoeff = list->total_coeff;
    const int ones = list->trailing_ones < 3 ? list->trailing_ones : 3;
    BitBuffer* w = slice->writer;
    // Chroma DC has a token table of its own that depends on no neighbour, so block_cache is
    // neither read nor written here.
    WriteTokenAndSigns(*list, totalCoeff, ones, TokenDC[ones][totalCoeff][0], TokenDC[ones][totalCoeff][1], w);
    if (totalCoeff == 0) return;
    WriteLevels(*list, totalCoeff, ones, w);
    WriteZeros(*list, totalCoeff, 8, TotalZeroDC[totalCoeff - 1], w);
}
