// Context initialisation of CABAC slices: the (m, n) pairs of I slices for every context range the
// intra syntax uses, the per-slice initialisation at the slice QP, and the fixed states pass 1 starts
// from. The pairs are typed here on their own, not shared with the decoder, so that a slip in one
// table shows up as a mismatch against the other.
#include <cstring>

#include "bitstream/bitstream.h"

// mb_type, bin 0 (ctxIdx 3-5).
const int8_t INIT_MB_TYPE[3][2] = {{20, -15}, {2, 54}, {3, 74}};

// transform_size_8x8_flag (399-401).
const int8_t INIT_TRANSFORM_SIZE[3][2] = {{31, 21}, {31, 31}, {25, 50}};

// mb_qp_delta (60-63).
const int8_t INIT_DELTA_QP[4][2] = {{0, 41}, {0, 63}, {0, 63}, {0, 63}};

// mb_field_decoding_flag (70-72).
const int8_t INIT_MB_AFF[3][2] = {{0, 11}, {1, 55}, {0, 69}};

// prev_intra8x8_pred_mode_flag (68), rem_intra8x8_pred_mode (69).
const int8_t INIT_IPR[2][2] = {{13, 41}, {3, 62}};

// intra_chroma_pred_mode (64-67).
const int8_t INIT_CIPR[4][2] = {{-9, 83}, {4, 86}, {0, 97}, {-7, 72}};

// coded_block_pattern: luma prefix (73-76), chroma suffix (77-84).
const int8_t INIT_CBP[12][2] = {{-17, 127}, {-13, 102}, {0, 82},   {-7, 74},   {-21, 107}, {-27, 127},
                                {-31, 127}, {-24, 127}, {-18, 95}, {-27, 127}, {-21, 114}, {-30, 127}};

// coded_block_flag of chroma DC (97-100) and chroma AC (101-104).
const int8_t INIT_BCBP[8][2] = {{-1, 74}, {-6, 97}, {-7, 91}, {-20, 127}, {-4, 56}, {-5, 82}, {-7, 76}, {-22, 125}};

// significant_coeff_flag, frame-coded: chroma DC and AC (149-165), 8x8 luma (402-416).
const int8_t INIT_MAP[32][2] = {
    {-8, 102}, {-15, 100}, {0, 95},   {-4, 75},  {2, 72},   {-11, 75}, {-3, 71},   {15, 46},
    {-13, 69}, {0, 62},    {0, 65},   {21, 37},  {-15, 72}, {9, 57},   {16, 54},   {0, 62},
    {12, 72},  {-17, 120}, {-20, 112}, {-18, 114}, {-11, 85}, {-15, 92}, {-14, 89}, {-26, 71},
    {-15, 81}, {-14, 80},  {0, 68},   {-14, 70}, {-24, 56}, {-23, 68}, {-24, 50},  {-11, 74},
};

// last_significant_coeff_flag, frame-coded: chroma DC and AC (210-226), 8x8 luma (417-425).
const int8_t INIT_LAST[26][2] = {
    {30, -6}, {27, 3},  {26, 22},  {37, -16}, {35, -4}, {38, -8}, {38, -3}, {37, 3},  {38, 5},
    {42, 0},  {35, 16}, {39, 22},  {14, 48},  {27, 37}, {21, 60}, {12, 68}, {2, 97},  {23, -13},
    {26, -13}, {40, -15}, {49, -14}, {44, 3}, {45, 6},  {44, 34}, {33, 54}, {19, 82},
};

// coeff_abs_level_minus1, first bin (ctxIdxInc 0-4): chroma DC (257-261), chroma AC (266-270),
// 8x8 luma (426-430).
const int8_t INIT_ONE[15][2] = {
    {-11, 97}, {-20, 84}, {-11, 79}, {-6, 73}, {-4, 74}, {-8, 78}, {-5, 33}, {-4, 48},
    {-2, 53},  {-3, 62},  {-3, 75},  {-1, 23}, {1, 34},  {1, 43},  {0, 54},
};

// coeff_abs_level_minus1, later bins (ctxIdxInc 5-9; 5-8 for chroma DC): chroma DC (262-265),
// chroma AC (271-275), 8x8 luma (431-435).
const int8_t INIT_ABS[14][2] = {
    {-13, 86}, {-13, 96}, {-11, 97}, {-19, 117}, {-13, 71}, {-10, 79}, {-12, 86},
    {-13, 90}, {-14, 97}, {-2, 55},  {0, 61},    {1, 64},   {0, 68},   {-9, 92},
};

// significant_coeff_flag, field-coded: chroma DC and AC (321-337), 8x8 luma (436-450).
const int8_t INIT_FLD_MAP[32][2] = {
    {-7, 99},   {-14, 95}, {2, 95},   {0, 76},   {-5, 74},  {0, 70},   {-11, 75}, {1, 68},
    {0, 65},    {-14, 73}, {3, 62},   {4, 62},   {-1, 68},  {-13, 75}, {11, 55},  {5, 64},
    {12, 70},   {-14, 106}, {-13, 97}, {-15, 90}, {-12, 90}, {-18, 88}, {-10, 73}, {-9, 79},
    {-14, 86},  {-10, 73}, {-10, 70}, {-10, 69}, {-5, 66},  {-9, 64},  {-5, 58},  {2, 59},
};

// last_significant_coeff_flag, field-coded: chroma DC and AC (382-398), 8x8 luma (451-459).
const int8_t INIT_FLD_LAST[26][2] = {
    {29, -3}, {26, 0},  {22, 30}, {31, -7}, {35, -15}, {34, -3}, {34, 3},  {36, -1}, {34, 5},
    {32, 11}, {35, 5},  {34, 12}, {39, 11}, {30, 29},  {34, 26}, {29, 39}, {19, 66}, {21, -10},
    {24, -11}, {28, -8}, {28, -1}, {29, 3}, {29, 9},   {35, 20}, {29, 36}, {14, 67},
};

namespace {

struct ContextRange {
    int16_t first;  // ctxIdx
    int16_t count;
    const int8_t (*mn)[2];
};

// Where each table's pairs go; the order is also the order of the states in INIT_pass1.
constexpr ContextRange kRanges[] = {
    {kCtxMbType, 3, INIT_MB_TYPE},
    {kCtxMbQpDelta, 4, INIT_DELTA_QP},
    {kCtxChromaPredMode, 4, INIT_CIPR},
    {kCtxPrevIntraPredMode, 2, INIT_IPR},
    {kCtxMbField, 3, INIT_MB_AFF},
    {kCtxCbpLuma, 12, INIT_CBP},
    {kCtxCodedBlockFlag + 12, 8, INIT_BCBP},
    {kCtxSignificant + 44, 17, INIT_MAP},
    {kCtxSignificant8x8, 15, INIT_MAP + 17},
    {kCtxLast + 44, 17, INIT_LAST},
    {kCtxLast8x8, 9, INIT_LAST + 17},
    {kCtxAbsLevel + 30, 5, INIT_ONE},
    {kCtxAbsLevel + 35, 4, INIT_ABS},
    {kCtxAbsLevel + 39, 5, INIT_ONE + 5},
    {kCtxAbsLevel + 44, 5, INIT_ABS + 4},
    {kCtxAbsLevel8x8, 5, INIT_ONE + 10},
    {kCtxAbsLevel8x8 + 5, 5, INIT_ABS + 9},
    {kCtxFieldSignificant + 44, 17, INIT_FLD_MAP},
    {kCtxFieldSignificant8x8, 15, INIT_FLD_MAP + 17},
    {kCtxFieldLast + 44, 17, INIT_FLD_LAST},
    {kCtxFieldLast8x8, 9, INIT_FLD_LAST + 17},
    {kCtxTransform8x8, 3, INIT_TRANSFORM_SIZE},
};

constexpr int CountStates() {
    int total = 0;
    for (const ContextRange& r : kRanges) total += r.count;
    return total;
}
static_assert(CountStates() == kPass1States, "INIT_pass1 holds one state per context the intra syntax uses");

struct Pass1States {
    uint8_t states[kPass1States][2];
};

Pass1States BuildPass1States() {
    Pass1States p{};
    int k = 0;
    for (const ContextRange& r : kRanges) {
        for (int i = 0; i < r.count; ++i, ++k) pass2_biari_init_context(p.states[k], r.mn[i][0], r.mn[i][1], 26);
    }
    return p;
}

const Pass1States kPass1 = BuildPass1States();

}  // namespace

const uint8_t (&INIT_pass1)[kPass1States][2] = kPass1.states;

void pass2_init_contexts(BinCoder* coder, int32_t qp) {
    for (const ContextRange& r : kRanges) {
        for (int i = 0; i < r.count; ++i) pass2_biari_init_context(coder->contexts[r.first + i], r.mn[i][0], r.mn[i][1], qp);
    }
}

void pass1_init_contexts(uint8_t (*states)[2]) {
    int k = 0;
    for (const ContextRange& r : kRanges) {
        std::memcpy(states[r.first], INIT_pass1[k], sizeof(uint8_t[2]) * r.count);
        k += r.count;
    }
}
