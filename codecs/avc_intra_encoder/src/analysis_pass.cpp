// The analysis pass over one slice. Detection decides on reduced-precision copies of the source:
// frame or field pairs from line activities at 6 bits, each 8x8 luma mode from Walsh-Hadamard
// costs at 6 bits, the chroma mode from 4x4 costs at 8 bits, and a QP offset from the source
// transforms' activity levels; no mode-bit or lambda term enters. The estimation then transforms
// and quantises every macroblock once, at a sample QP that rotates along the slice, and counts its
// bits (CAVLC code lengths, or CABAC costs from the probability states) into the frame's statistics.
#include "analysis_pass.h"

#include <algorithm>
#include <cstdlib>

#include "bitstream/cabac_macroblock.h"
#include "bitstream/cavlc_writers.h"
#include "enc_records.h"
#include "kernels/fetch_kernels.h"
#include "kernels/quant_offsets.h"
#include "kernels/transform_kernels.h"
#include "mb_setup.h"

// Works out, slice by slice, how each macroblock is predicted and roughly how many bits it costs
// at a known QP. Detection stores modes, field flags and QP offsets in the macroblock records;
// estimation reads them back, so a slice must be detected before it is estimated. Both halves work
// through the slice object, which holds one current macroblock: its position is set first, then
// samples are fetched into the slice, and prediction, levels and block cache follow from them. A
// slice is a tenth of the frame's macroblocks, addressed picture-wide, and the resulting counts
// are added to the frame's two work areas.
const int8_t pass1_qp_map_CAVLC[12] = {-12, -6, 0, 5, 10, 15, 20, 26, 32, 38, 44, 51};
// Nine sample points against twelve for CAVLC. The statistics still reserve twelve entries a
// slice, so the last three stay untouched with CABAC.
const int8_t pass1_qp_map_CABAC[9] = {-12, -3, 4, 11, 18, 25, 32, 41, 51};
// One row serves every zerosLeft, because the code lengths for successive values are shifted
// windows of the same sequence. With zerosLeft 3 and run 1 the index is 2 + 1 = 3, giving 2 bits;
// from zerosLeft 7 up the window stays at 6, so run 7 reads entry 13, 4 bits.
const uint8_t run_estimate_map[21] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11};

namespace {

MacroblockInfo* Info(const EncSlice* slice, int32_t address) {
    return reinterpret_cast<MacroblockInfo*>(slice->mbInfo) + address;
}

struct LengthTables {
    uint8_t token[4][4][17];
    uint8_t totalZeros[15][16];
    uint8_t dc[9][4][8];
};

// The lengths of the coding pass's code tables, with the trailing-one signs folded in.
LengthTables BuildLengthTables() {
    LengthTables t{};
    for (int ones = 0; ones < 4; ++ones) {
        for (int tc = 0; tc < 17; ++tc) {
            for (int c = 0; c < 3; ++c) t.token[c][ones][tc] = static_cast<uint8_t>(TokenAC[c][ones][tc][1] + ones);
            t.token[3][ones][tc] = static_cast<uint8_t>(6 + ones);  // nC >= 8: six-bit fixed-length token
        }
    }
    for (int tc = 0; tc < 15; ++tc)
        for (int z = 0; z < 16; ++z) t.totalZeros[tc][z] = static_cast<uint8_t>(TotalZeroAC[tc][z][1]);
    for (int tc = 0; tc < 9; ++tc)
        for (int ones = 0; ones < 4; ++ones)
            for (int z = 0; z < 8; ++z) {
                // Only 1 to 7 coefficients leave total_zeros to be sent: an empty block has none
                // to describe, and 8 coefficients fill the 4:2:2 chroma DC block. The row index is
                // tc - 1, so the guard also keeps it inside the table.
                const int zeros = tc > 0 && tc < 8 ? TotalZeroDC[tc - 1][z][1] : 0;
                t.dc[tc][ones][z] = static_cast<uint8_t>(TokenDC[ones][tc][1] + ones + zeros);
            }
    return t;
}

// Built once at start-up; the references after the namespace expose these same arrays under the
// names the header declares.
const LengthTables kLengths = BuildLengthTables();

// Length of an escape-coded level, with r the magnitude left over after the regular codes. Prefix
// v takes v + 1 bits and its suffix, sign included, v - 3, hence 2v - 2. Each longer prefix covers
// twice as many magnitudes: r = 2047 costs 28 bits, while r = 2048 moves on to prefix 16 and costs
// 30.
int EscapeLength(int r) {
    int v = 15, o = 2048;
    while (r >= o) {
        r -= o;
        o *= 2;
        ++v;
    }
    return 2 * v - 2;
}

// Levels from the last that is not a trailing one down to the first, then run_before.
template <class List>
int LevelAndRunBits(const List& l, int tc, int ones) {
    int bits = 0, j = 0;
    for (int i = tc - 1 - ones; i >= 0; --i) {
        const int x = l.level[i], a = std::abs(x);
        if (i == tc - 1 - ones) {
            // With fewer than three trailing ones this level cannot be 1 or -1, so the code is
            // shifted down by one magnitude. For example, level 5 with one trailing one and tc = 4
            // gives m = 4 and 7 bits; level -5 takes 8.
            const int m = ones == 3 ? a : a - 1;
            if (m >= 16) {
                bits += EscapeLength(m - 16);
            } else if (tc <= 10 || ones == 3) {
                // Suffix length 0: the sign is part of the unary code, so a negative level is one
                // bit longer. Magnitudes m of 8 to 15 share prefix 14 with a four-bit suffix, 19
                // bits in total.
                bits += m < 8 ? 2 * m - 1 + (x < 0 ? 1 : 0) : 19;
            } else {
                bits += m + 1;
            }
            // j is the suffix length for the next level. It leaves the first level as 1 or 2, so
            // the shifts by j - 1 below are never negative.
            j = a > 3 ? 2 : 1;
            continue;
        }
        const int limit = 15 << (j - 1);
        // Up to `limit` a code is a unary prefix, its stop bit and j suffix bits with the sign
        // among them. With j = 2 the limit is 30, and a = 7 costs 3 + (6 >> 1) = 6 bits.
        bits += a <= limit ? j + 1 + ((a - 1) >> (j - 1)) : EscapeLength(a - limit - 1);
        // The suffix grows after the level has been counted, because the decoder too adapts only
        // once it has read that level. It stops at 6.
        if (a > (3 << (j - 1)) && j < 6) ++j;
    }
    if (tc >= 2) {
        int zerosLeft = l.total_zeros;
        // Runs go from the highest coefficient down. The first coefficient has no run code, since
        // it takes whatever zeros are left, and nothing more is sent once zerosLeft reaches 0.
        for (int i = tc - 1; i > 0 && zerosLeft > 0; --i) {
            bits += run_estimate_map[std::min(zerosLeft - 1, 6) + l.run[i]];
            zerosLeft -= l.run[i];
        }
    }
    return bits;
}

// One 4x4 record at cache cell `cell`: the block's own TotalCoeff stands in for its neighbours'.
int CountRecord(const int8_t* cache, int cell, int maxCoeff, const CavlcList& l) {
    const int tc = l.total_coeff, ones = std::min<int>(l.trailing_ones, 3);
    // The cache has eight cells a row, so cell - 1 is the block to the left and cell - 8 the one
    // above. A value of -1 in both means no neighbour is available, and the token class is then 0
    // whatever the block holds.
    const bool isolated = cache[cell - 1] == -1 && cache[cell - 8] == -1;
    const int nC = isolated || tc < 2 ? 0 : tc < 4 ? 1 : tc < 8 ? 2 : 3;
    int bits = kLengths.token[nC][ones][tc];
    if (tc == 0) return bits;
    // A full block has no zeros to describe. The limit is 16 for luma and 15 for chroma AC, whose
    // DC coefficient travels separately.
    if (tc < maxCoeff) bits += kLengths.totalZeros[tc - 1][l.total_zeros];
    return bits + LevelAndRunBits(l, tc, ones);
}

// Luma occupies columns 0 to 3 from row 1 on, in 8x8 block order: block 3, sub-block 3 is cell 8 +
// 16 + 8 + 2 + 1 = 35. Row 0 thus holds the neighbours above, and column 7 of the preceding row
// the one to the left.
int LumaCell(int block8x8, int block4x4) {
    return 8 + 16 * (block8x8 / 2) + 8 * (block4x4 / 2) + 2 * (block8x8 % 2) + (block4x4 % 2);
}

// The first pick among `count` slots: a zero cost ends the search, a later slot replaces the best
// only with a strictly smaller cost; -1 for an empty list.
template <class Cost>
int Cheapest(int count, const uint8_t* slots, Cost cost) {
    int best = -1;
    int64_t bestCost = 0;
    for (int i = 0; i < count; ++i) {
        const int64_t c = cost(slots[i]);
        if (best < 0 || c < bestCost) {
            best = slots[i];
            bestCost = c;
        }
        if (c == 0) break;
    }
    return best;
}

// Mode costs and the forward transform both start at this sample; they must agree, or modes would
// be chosen for a different block than the one transformed.
uint8_t* LumaSource(EncSlice* slice) { return Pass1SrcLuma(slice) + 33; }

// Positions of macroblock `a` of an MBAFF pair as its stored field flag says.
void SetMbaffPosition(EncSlice* s, int32_t a) {
    const int32_t p = a / 2, column = p % s->mbColumns, pairRow = p / s->mbColumns;
    const int32_t shift = s->is420 ? 1 : 0;
    if (Info(s, a)->field_flag) {
        pass1_set_MB_parameters_MBAFF_field(s, a, column, 2 * pairRow, shift);
    } else {
        pass1_set_MB_parameters_MBAFF_frame(s, a, column, 2 * pairRow + (a & 1), shift);
    }
}

// The set of members one macroblock's transform and quantisation runs.
struct Pass1Members {
    void (*sub8x8)(int16_t*, const uint8_t*, const uint8_t*);
    void (*quant8x8)(int16_t*, int32_t, const int32_t*, const int32_t*);
    void (*sub4x4)(int16_t*, const uint8_t*, const uint8_t*, int16_t*, int32_t, const int32_t*, const int32_t*, int32_t);
    void (*dc420)(int16_t*, int32_t, int32_t, int32_t);
    void (*dc422)(int16_t*, int32_t, int32_t, int32_t);
};

void EncodeMacroblock(EncSlice* s, int32_t qp, const Pass1Members& k) {
    const MacroblockInfo& mb = *Info(s, s->mb_addr);
    MacroblockLevels& levels = s->levels;
    // The narrowing to eight bits comes before the clamp, so qp plus the offset has to fit in
    // int8_t. A sum of 54 becomes 51 and one of -14 becomes -12, which keeps q + 12 within 0 to 63
    // for the tables.
    const int32_t q = std::clamp(static_cast<int32_t>(static_cast<int8_t>(qp + mb.qp_offset)), -12, 51);
    const int32_t per = s->qpPer[q + 12], rem = s->qpRem[q + 12];
    k.sub8x8(levels.luma_levels, LumaSource(s), s->pass1_pred_luma);
    k.quant8x8(levels.luma_levels, per, s->lumaQuant + 128 * rem, s->lumaLevelOffset + 64 * per);

    const int32_t is422 = s->is420 ? 0 : 1;
    const int32_t qpc = ChromaQpOf(q, is422 && s->height == 1088 ? 3 : 4);
    // Chroma DC at 4:2:2 is quantised at a QP three higher than the AC, as H.264 specifies for its
    // 2x4 DC transform; at 4:2:0 both use the same index.
    const int cq = qpc + 12, dq = cq + (is422 ? 3 : 0);
    const int32_t cper = s->qpPer[cq], dper = s->qpPer[dq];
    // This call must precede the DC one: it gathers the DC terms in chroma_dc_levels, which the DC
    // function then transforms and quantises in place.
    k.sub4x4(levels.chroma_ac_levels, s->pass1_src_chroma, s->pass1_pred_chroma, levels.chroma_dc_levels, cper,
             s->chromaQuant + 32 * s->qpRem[cq], s->chromaLevelOffset + 16 * cper, is422);
    (is422 ? k.dc422 : k.dc420)(levels.chroma_dc_levels, dper, s->chromaQuant[32 * s->qpRem[dq]],
                                s->chromaLevelOffset[16 * dper]);
}

// The two sets differ only in instruction set; EncodeMacroblock runs the same steps with either.
constexpr Pass1Members kSse2{pass1_sub8x8_dct_SSE2, pass1_quant_8x8_SSE2, pass1_sub4x4_dct_and_quant_SSE2,
                             pass1_DCTransAndQuant420_SSE2, pass1_DCTransAndQuant422_SSE2};
constexpr Pass1Members kSsse3{pass1_sub8x8_dct_SSSE3, pass1_quant_8x8_SSSE3, pass1_sub4x4_dct_and_quant_SSSE3,
                              pass1_DCTransAndQuant420_SSSE3, pass1_DCTransAndQuant422_SSSE3};

// Bits and bins live in separate areas with the same layout, so one index serves both.
int32_t* Stats(const EncSlice* s, bool bins) {
    return reinterpret_cast<int32_t*>(bins ? s->frame->cabacWorkArea : s->frame->workArea);
}

// Bits (and bins) of the current macroblock, coded at `qp`.
template <bool Cabac>
void CountMacroblock(EncSlice* s, int32_t qp, Pass1CabacAccumulator* acc, int32_t* bits, int32_t* bins) {
    // Prediction has to be in place before the residual is transformed, and the levels before they
    // are counted. Counts are added to the caller's totals, which lets a macroblock pair share one
    // sum.
    pass1_start_macroblock(s, s->mb_addr);
    s->kernels.pass1_encode_one_macroblock(s, qp);
    if (Cabac) {
        pass1_write_one_macroblock_CABAC(s, acc, bits, bins);
    } else {
        *bits += pass1_write_one_macroblock_CAVLC(s, s->interlaced && Info(s, s->mb_addr)->field_flag);
    }
}

// Contexts return to their initial state and the range to 510, the CABAC starting value, because a
// slice is coded independently of the one before. CAVLC keeps no such state and leaves the engine
// alone.
template <bool Cabac>
void StartEstimation(EncSlice* s, Pass1CabacAccumulator* acc) {
    *acc = Pass1CabacAccumulator{};
    if (!Cabac) return;
    pass1_init_contexts(s->engine->contexts);
    s->engine->shadow_range = 510;
}

// Every count goes in twice, once by picture position and once by slice and sample QP. With 8160
// macroblocks a band is 408 of them, so address 900 in slice 1 falls in band 2, and with k = 5 in
// entry 20 + 12 + 5 = 37.
template <bool Cabac>
void AddStatistics(const EncSlice* s, int32_t sliceNumber, int32_t address, int k, int32_t bits, int32_t bins) {
    const int band = address / (s->mbsPerFrame / 20), entry = 20 + 12 * sliceNumber + k;
    int32_t* b = Stats(s, false);
    b[band] += bits;
    b[entry] += bits;
    if (Cabac) {
        int32_t* n = Stats(s, true);
        n[band] += bins;
        n[entry] += bins;
    }
}

template <bool Cabac>
void EstimateProgressive(EncSlice* s, int32_t sliceNumber) {
    const int32_t count = s->mbsPerFrame / 10, first = sliceNumber * count, w = s->mbColumns;
    const bool tall = s->height == 1088;
    Pass1CabacAccumulator acc;
    StartEstimation<Cabac>(s, &acc);
    for (int32_t a = first; a < first + count; ++a) {
        // The index moves one step per macroblock, plus extra steps every two cycles so that the
        // QPs do not line up in columns. For CAVLC at 1088 lines, address 23 gives 11 (QP 51) and
        // address 24 gives 25 % 12 = 1 (QP -6), skipping index 0.
        const int k = Cabac ? (a + (tall ? a / 18 : 2 * (a / 18))) % 9 : (a + (tall ? a / 24 : 3 * (a / 24))) % 12;
        const int32_t qp = Cabac ? pass1_qp_map_CABAC[k] : pass1_qp_map_CAVLC[k];
        s->mb_addr = a;
        s->mb_x = a % w;
        s->luma_x = 16 * s->mb_x;
        s->luma_y = 16 * (a / w);
        s->chroma_y = s->is420 ? s->luma_y / 2 : s->luma_y;
        Info(s, a)->field_flag = 0;
        int32_t bits = 0, bins = 0;
        CountMacroblock<Cabac>(s, qp, &acc, &bits, &bins);
        AddStatistics<Cabac>(s, sliceNumber, a, k, bits, bins);
    }
}

template <bool Cabac>
void EstimateMbaff(EncSlice* s, int32_t sliceNumber) {
    const int32_t count = s->mbsPerFrame / 10, first = sliceNumber * count;
    Pass1CabacAccumulator acc;
    StartEstimation<Cabac>(s, &acc);
    for (int32_t a = first; a < first + count; a += 2) {
        // Both macroblocks of a pair share a sample QP, so the rotation counts pairs: the extra
        // step comes after 24 pairs for CAVLC and 18 for CABAC.
        const int k = Cabac ? (a / 2 + a / 36) % 9 : (a / 2 + a / 48) % 12;
        const int32_t qp = Cabac ? pass1_qp_map_CABAC[k] : pass1_qp_map_CAVLC[k];
        int32_t bits = 0, bins = 0;
        for (int32_t m = a; m < a + 2; ++m) {
            // Relies on the field flag that detection stored for the pair.
            SetMbaffPosition(s, m);
            CountMacroblock<Cabac>(s, qp, &acc, &bits, &bins);
        }
        AddStatistics<Cabac>(s, sliceNumber, a, k, bits, bins);
    }
}

}  // namespace

const uint8_t (&coeff_token_and_tranlingones_lentab)[4][4][17] = kLengths.token;
const uint8_t (&TotalZeros_lentab)[15][16] = kLengths.totalZeros;
const uint8_t (&DClookup)[9][4][8] = kLengths.dc;

// Returns 1 for field, 0 for frame. Sums of alternating lines are compared within each field and
// across adjacent lines, separately for the four parts 8 samples wide and 16 lines high, and one
// part favouring field is enough. The margin of 48 favours frame: odd and even lines differing by
// one 6-bit step over eight columns give frame 64, field 0, hence field; over six columns the 48
// is not exceeded.
int32_t decide_mbaff_for_one_mbpair(EncSlice* slice, int32_t pairColumn, int32_t mbRow) {
    const size_t w = static_cast<size_t>(slice->width);
    const uint16_t* pair = slice->picture + static_cast<size_t>(16 * mbRow) * w + 16 * static_cast<size_t>(pairColumn);
    for (int half = 0; half < 2; ++half) {
        int field[2] = {0, 0}, frame[2] = {0, 0};
        for (int x = 0; x < 16; ++x) {
            int r[16];
            for (int k = 0; k < 16; ++k) r[k] = std::min(pair[(16 * half + k) * w + x] >> 4, 255);
            field[x / 8] += std::abs((r[0] + r[4] + r[8] + r[12]) - (r[2] + r[6] + r[10] + r[14])) +
                            std::abs((r[1] + r[5] + r[9] + r[13]) - (r[3] + r[7] + r[11] + r[15]));
            frame[x / 8] += std::abs((r[1] + r[3] + r[5] + r[7]) - (r[0] + r[2] + r[4] + r[6])) +
                            std::abs((r[8] + r[10] + r[12] + r[14]) - (r[9] + r[11] + r[13] + r[15]));
        }
        if (field[0] + 48 < frame[0] || field[1] + 48 < frame[1]) return 1;
    }
    return 0;
}

// chromaShift here turns a macroblock row into chroma lines (3 or 4), unlike the shift of the
// MBAFF setters, which scales a luma line down (1 or 0). This setter also clears the field flag,
// which those leave alone.
void pass1_set_MB_parameters_NOMBAFF(EncSlice* slice, int32_t addr, int32_t mbX, int32_t mbY, int32_t chromaShift) {
    slice->mb_addr = addr;
    slice->mb_x = mbX;
    slice->luma_x = 16 * mbX;
    slice->luma_y = 16 * mbY;
    slice->chroma_y = mbY << chromaShift;
    Info(slice, addr)->field_flag = 0;
}

void pass1_set_MB_parameters_MBAFF_field(EncSlice* slice, int32_t addr, int32_t pairX, int32_t mbRow, int32_t shift) {
    slice->mb_addr = addr;
    slice->mb_x = pairX;
    slice->luma_x = 16 * pairX;
    slice->luma_y = (addr & 1) + 16 * (mbRow & ~1);
    slice->chroma_y = (addr & 1) + ((16 * (mbRow & ~1)) >> shift);
}

void pass1_set_MB_parameters_MBAFF_frame(EncSlice* slice, int32_t addr, int32_t mbX, int32_t mbRow, int32_t shift) {
    slice->mb_addr = addr;
    slice->mb_x = mbX;
    slice->luma_x = 16 * mbX;
    slice->luma_y = 16 * mbRow;
    slice->chroma_y = (16 * mbRow) >> shift;
}

// Expects the position, and for MBAFF the field flag, to be set already. Mode detection comes last
// because it works on the samples, edges, neighbour flags and mode lists held for this macroblock.
void pass1_detect_macroblock(EncSlice* slice, int32_t addr, int32_t sliceNumber, int32_t field) {
    Info(slice, addr)->slice_number = static_cast<uint8_t>(sliceNumber);
    pass1_2_CheckAvailabilityOfNeighbors(slice, field);
    slice->kernels.pass1_GetOrigAndNeighbour(slice);
    pass1_ModeDetection(slice);
}

void pass1_ModeDetection(EncSlice* slice) {
    MacroblockInfo* mb = Info(slice, slice->mb_addr);
    const EncKernels& k = slice->kernels;
    const uint8_t* cb = slice->pass1_chroma_edge[0] + 8;
    const uint8_t* cr = slice->pass1_chroma_edge[1] + 8;

    alignas(16) int16_t chroma[2 * 8 * 16];
    const int32_t chromaLevel = k.chroma4x4hadmard(slice->pass1_src_chroma, chroma, slice->is420 ? 0 : 1);
    const int chromaSlot = Cheapest(slice->chroma_mode_count, slice->chroma_mode_list,
                                    [&](int slot) { return k.pass1_hadamard_c[slot](chroma, cb, cr); });
    // Slots from 4 up are not modes of the bitstream, so they are stored as 0, DC.
    // pass1_start_macroblock picks the DC variant again from the neighbour flags.
    mb->chroma_mode = mb->pass1_chroma_mode = static_cast<uint8_t>(chromaSlot < 0 || chromaSlot >= 4 ? 0 : chromaSlot);

    alignas(16) int16_t luma[4 * 64];
    int32_t texture = 0, spread = 0;
    k.luma8x8hadamard_orig(LumaSource(slice), &texture, &spread, luma);
    for (int b = 0; b < 4; ++b) {
        LumaEdge6bit edge;
        k.pass1_getLumaEdge6bit(slice, b, &edge, mb->block_neighbours[b]);
        const int slot = Cheapest(slice->luma_mode_count[b], slice->luma_mode_list[b],
                                  [&](int s) { return k.pass1_predict_8x8_6bit[s](luma + 64 * b, &edge); });
        // Mode 2 is DC, used both for an empty list and for slots beyond the nine real modes. Both
        // mode arrays get the same value; the estimation reads pass2_modes.
        mb->pass1_modes[b] = mb->pass2_modes[b] = static_cast<int8_t>(slot < 0 || slot >= 9 ? 2 : slot);
    }
    // The three activity levels act as digits of one index: texture 2, spread 1 and chroma level 3
    // read entry 32 + 4 + 3 = 39. EncodeMacroblock adds the offset to the sample QP.
    mb->qp_offset = QOffsetTab[16 * texture + 4 * spread + chromaLevel];
}

void pass1_detect_one_slice_NOMBAFF(EncSlice* slice, int32_t sliceNumber) {
    const int32_t count = slice->mbsPerFrame / 10, first = sliceNumber * count, w = slice->mbColumns;
    const int32_t shift = slice->is420 ? 3 : 4;
    for (int32_t a = first; a < first + count; ++a) {
        pass1_set_MB_parameters_NOMBAFF(slice, a, a % w, a / w, shift);
        pass1_detect_macroblock(slice, a, sliceNumber, 0);
    }
}

void pass1_detect_one_slice_MBAFF(EncSlice* slice, int32_t sliceNumber) {
    const int32_t count = slice->mbsPerFrame / 10, first = sliceNumber * count, w = slice->mbColumns;
    for (int32_t a = first; a < first + count; a += 2) {
        const int32_t p = a / 2;
        const uint8_t field = static_cast<uint8_t>(decide_mbaff_for_one_mbpair(slice, p % w, 2 * (p / w)));
        // Both records need the flag before the loop, since SetMbaffPosition chooses the start
        // line from it.
        Info(slice, a)->field_flag = Info(slice, a + 1)->field_flag = field;
        for (int32_t m = a; m < a + 2; ++m) {
            SetMbaffPosition(slice, m);
            pass1_detect_macroblock(slice, m, sliceNumber, field);
        }
    }
}

// Rebuilds the prediction for a macroblock whose position is already set. The samples are fetched
// again because the slice's buffers hold a single macroblock and detection has moved on since.
void pass1_start_macroblock(EncSlice* slice, int32_t addr) {
    slice->mb_addr = addr;
    const EncKernels& k = slice->kernels;
    k.pass1_GetOrigAndNeighbour(slice);
    const MacroblockInfo* mb = Info(slice, addr);
    for (int b = 0; b < 4; ++b) {
        uint16_t edge[kLumaEdgeEntries] = {};
        const int flags = mb->block_neighbours[b];
        k.pass1_getLumaEdge8bit(slice, b, edge, flags);
        k.pass1_predict_8x8_8bit[LumaPredictSlot(mb->pass2_modes[b], flags)](
            slice->pass1_pred_luma + 16 * 8 * (b / 2) + 8 * (b % 2), edge);
    }
    int slot = mb->chroma_mode;
    if (slot == 0) {
        const bool top = mb->neighbour_flags & kNeighbourTop, left = mb->neighbour_flags & kNeighbourLeft;
        // DC prediction depends on which edges exist: 0 with both, 4 with the top one alone, 5
        // with the left one alone, 6 with neither.
        slot = top && left ? 0 : top ? 4 : left ? 5 : 6;
    }
    k.pass1_pred_c[slot](slice->pass1_pred_chroma, slice->pass1_chroma_edge[0] + 8, slice->pass1_chroma_edge[1] + 8);
}

void pass1_encode_one_macroblock_SSE2(EncSlice* slice, int32_t qp) { EncodeMacroblock(slice, qp, kSse2); }
void pass1_encode_one_macroblock_SSSE3(EncSlice* slice, int32_t qp) { EncodeMacroblock(slice, qp, kSsse3); }

int32_t pass1_writeLUMACoeff4x4_CAVLC(const int8_t* blockCache, int32_t block8x8, int32_t block4x4, const CavlcList* list) {
    return CountRecord(blockCache, LumaCell(block8x8, block4x4), 16, *list);
}

int32_t pass1_writeCHROMA_ACCoeff4x4_CAVLC(const int8_t* blockCache, int32_t group, int32_t block, const CavlcList* list) {
    return CountRecord(blockCache, cac_param[4 * (group - 4) + block], 15, *list);
}

int32_t pass1_writeCHROMA_DCCoeff4x4_CAVLC(const CavlcDcList* list) {
    const int tc = list->total_coeff, ones = std::min<int>(list->trailing_ones, 3);
    // One lookup covers token, signs and total_zeros, as chroma DC uses a single token table
    // whatever its neighbours hold.
    const int bits = kLengths.dc[tc][ones][list->total_zeros];
    return tc == 0 ? bits : bits + LevelAndRunBits(*list, tc, ones);
}

int32_t pass1_write_one_macroblock_CAVLC(EncSlice* slice, int32_t field) {
    const ScanKernels& scans = slice->kernels.scans;
    int8_t* cache = slice->block_cache;
    CavlcList lists[16];
    const int32_t cbp = scans.pass1_scan_luma8x8intra_CAVLC(slice, lists, field);
    // Residual bits alone are summed; mode, coded-block-pattern and QP syntax are left out.
    int32_t bits = 0;
    for (int b = 0; b < 4; ++b) {
        if (!(cbp >> b & 1)) continue;
        for (int n = 0; n < 4; ++n) {
            bits += pass1_writeLUMACoeff4x4_CAVLC(cache, b, n, &lists[4 * b + n]);
            cache[LumaCell(b, n)] = static_cast<int8_t>(lists[4 * b + n].total_coeff);
        }
    }
    CavlcList ac[16];
    CavlcDcList dc[2];
    const int32_t chroma = scans.pass1_scan_uv422(slice, ac, dc, field);
    if (chroma > 0) bits += pass1_writeCHROMA_DCCoeff4x4_CAVLC(&dc[0]) + pass1_writeCHROMA_DCCoeff4x4_CAVLC(&dc[1]);
    // Chroma 1 means DC only, 2 means DC and AC. The second case counts sixteen AC blocks, eight
    // for each 4:2:2 plane.
    if (chroma == 2) {
        for (int i = 0; i < 16; ++i) {
            bits += pass1_writeCHROMA_ACCoeff4x4_CAVLC(cache, 4 + i / 4, i % 4, &ac[i]);
            cache[cac_param[i]] = static_cast<int8_t>(ac[i].total_coeff);
        }
    }
    // Above the fallback limit the coding pass sends the raw samples (5120 bits at 4:2:2, 10 bits).
    return bits > 4710 ? 5120 : bits;
}

void pass1_write_one_macroblock_CABAC(EncSlice* slice, Pass1CabacAccumulator* acc, int32_t* bits, int32_t* bins) {
    MacroblockInfo* mb = Info(slice, slice->mb_addr);
    BinCoder* e = slice->engine;
    const int32_t field = slice->interlaced && mb->field_flag ? 1 : 0;
    LumaCoefficients luma[4];
    ChromaAcCoefficients ac[8];
    ChromaDcCoefficients dc[2];
    const int32_t lumaCbp = slice->kernels.scans.pass1_scan_luma8x8intra_CABAC(slice->levels.luma_levels, luma, field);
    const int32_t chroma = pass2_scan_uv420(slice, ac, dc, field);
    const int32_t cbp = lumaCbp + 16 * chroma;
    // Whole bits restart with each macroblock, while the fractions carry over from the previous
    // one.
    acc->lumaBits = acc->chromaBits = 0;
    acc->bins = cbp == 0 ? 7 : cbp < 16 ? 8 : 9;

    BinCost local{0, 0, 0};
    for (int b = 0; b < 4; ++b)
        if (lumaCbp >> b & 1) pass1_write_significance_map_LumaAC(e, mb->field_flag, &luma[b], &local);
    acc->lumaBits += local.whole;
    acc->lumaFraction += local.fraction;
    acc->bins += local.bins;
    int8_t* cache = slice->block_cache;
    constexpr int kLumaCell[4] = {8, 9, 16, 17}, kAcCell[8] = {32, 33, 40, 41, 36, 37, 44, 45}, kDcCell[2] = {19, 21};
    for (int b = 0; b < 4; ++b) cache[kLumaCell[b]] = static_cast<int8_t>(lumaCbp >> b & 1);
    if (chroma > 0) {
        // The bins start with the coded flags themselves: one for each of the two DC blocks and,
        // when AC is present, one for each of the eight AC blocks.
        local = BinCost{0, 0, 2 + (chroma == 2 ? 8 : 0)};
        for (int c = 0; c < 2; ++c) {
            // A -1 in runs[3] marks a DC block without coefficients.
            const bool coded = dc[c].runs[3] != -1;
            cache[kDcCell[c]] = coded ? 1 : 0;
            if (coded) pass1_write_significance_map_ChromaDC(e, mb->field_flag, &dc[c], &local);
        }
        if (chroma == 2) {
            for (int b = 0; b < 8; ++b) {
                cache[kAcCell[b]] = ac[b].count > 0 ? 1 : 0;
                if (ac[b].count > 0) pass1_write_significance_map_ChromaAC(e, mb->field_flag, &ac[b], &local);
            }
        }
        acc->chromaBits += local.whole;
        acc->chromaFraction += local.fraction;
        acc->bins += local.bins;
    }
    // Fractions are in 1/512 bit. A carry of 300 plus 400 from this macroblock makes 700: one
    // whole bit is counted here and 188 stays for the next, so rounding losses do not build up
    // over the slice.
    const int32_t h = acc->lumaBits + acc->chromaBits + (acc->lumaFraction >> 9) + (acc->chromaFraction >> 9);
    acc->lumaFraction &= 511;
    acc->chromaFraction &= 511;
    // Above the fallback limit the coding pass sends the raw samples (3840 bits at 4:2:0, 10 bits).
    if (h > 3532) {
        *bits += 3840;
        *bins += 15;
    } else {
        *bits += h;
        *bins += acc->bins + 18;
    }
    // Entries 0 to 3 are luma, 4 to 11 chroma AC, 12 and 13 chroma DC. The values set above are
    // coded flags of 0 or 1, not coefficient counts.
    for (int b = 0; b < 4; ++b) mb->block_counts[b] = cache[kLumaCell[b]];
    for (int b = 0; b < 8; ++b) mb->block_counts[4 + b] = cache[kAcCell[b]];
    mb->block_counts[12] = cache[kDcCell[0]];
    mb->block_counts[13] = cache[kDcCell[1]];
}

// The entropy coder is fixed here as a template argument, so the macroblock loops carry no
// run-time test for it.
void pass1_encode_one_slice_NOMBAFF_CAVLC(EncSlice* slice, int32_t sliceNumber) { EstimateProgressive<false>(slice, sliceNumber); }
void pass1_encode_one_slice_NOMBAFF_CABAC(EncSlice* slice, int32_t sliceNumber) { EstimateProgressive<true>(slice, sliceNumber); }
void pass1_encode_one_slice_MBAFF_CAVLC(EncSlice* slice, int32_t sliceNumber) { EstimateMbaff<false>(slice, sliceNumber); }
void pass1_encode_one_slice_MBAFF_CABAC(EncSlice* slice, int32_t sliceNumber) { EstimateMbaff<true>(slice, sliceNumber); }
