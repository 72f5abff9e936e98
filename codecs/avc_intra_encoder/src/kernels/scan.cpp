// Scan tables and the plain forms of the scans.
#include "kernels/scan_body.h"

// Maps scan position to coefficient entry, stored transposed: a horizontal frequency step adds 8,
// a vertical one 1. The zigzag's first step, to the right, is therefore entry 8.
const uint8_t SNGL_SCAN8x8_T[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};
// The field scan favours vertical frequencies, so it begins 0, 1, 2 before reaching entry 8.
const uint8_t FIELD_SCAN8x8_T[64] = {
    0,  1,  2,  8,  9,  3,  4,  10, 16, 11, 5,  6,  7,  12, 17, 24, 18, 13, 14, 15, 19, 25,
    32, 26, 20, 21, 22, 23, 27, 33, 40, 34, 28, 29, 30, 31, 35, 41, 48, 42, 36, 37, 38, 39,
    43, 49, 50, 44, 45, 46, 47, 51, 56, 57, 52, 53, 54, 55, 58, 59, 60, 61, 62, 63,
};
// The 4x4 tables are transposed in the same way, with a horizontal step of 4.
const uint8_t SNGL_SCAN_T[16] = {0, 4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15};
const uint8_t FIELD_SCAN_T[16] = {0, 1, 4, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The flag arrives as an integer and a nonzero value counts as set.
int32_t ScanLumaCavlc_C(const MacroblockLevels* levels, CavlcList* lists, int32_t field, int32_t capOnes) {
    return ScanLumaCavlcBody<PlainEmpty>(levels, lists, field, capOnes != 0);
}
int32_t ScanLumaCabac_C(const int16_t* lumaLevels, CabacRunLevel8x8* blocks, int32_t field) {
    return ScanLumaCabacBody<PlainEmpty>(lumaLevels, blocks, field);
}
int32_t ScanUv422_C(const MacroblockLevels* levels, CavlcList* ac, CavlcDcList* dc, int32_t field, int32_t capOnes) {
    return ScanUv422Body<PlainEmpty>(levels, ac, dc, field, capOnes != 0);
}
