// Macroblock syntax elements as CABAC bins. The kinds the mode decision produces (I_NxN, and the
// 16x16, 16x8 and 8x16 kinds of P and B slices) are written; skipped, direct, sub-macroblock,
// Intra_16x16 and I_PCM macroblocks are never chosen and are refused with status 1.
#include "cabac_writers.h"

#include <algorithm>
#include <cstdlib>

#include "cabac/residual_tables.h"

namespace {

// Turns one macroblock's decided syntax elements into CABAC bins, choosing adaptive contexts
// mostly from what the left and above records hold. The caller has to invoke the writers in syntax
// order, since a bin moves the arithmetic coder and usually a context state. The records are the
// shared state: modes, references and coded block patterns are read from them, while vector
// differences and coded-block bits are stored back for the contexts of later blocks and
// macroblocks. Get4x4Neighbouring is the common step that maps a 4x4 block and an offset to the
// record and block beside it.
void Unsupported(CabacEngine* e) {
    // The first failure is kept: a status that is already set is not overwritten.
    if (e->regs.bits->status == kBitBufferOk) e->regs.bits->status = kBitBufferUnsupported;
}

// store_index counts within the engine's own context store, which is not spaced like the
// standard's ctxIdx: ctxIdx 30 lies four entries after ctxIdx 27, not three.
inline void Bin(CabacEngine* e, uint32_t bin, int32_t store_index) { biari_encode_symbol(&e->regs, bin, &e->contexts[store_index]); }

// B kinds in the two-bin-prefix rows of the mb_type table: the four bins after "11" (bit 3 first).
struct BCode {
    uint32_t kind;
    uint32_t bits;
};
// Values below 16 are the four bins as they stand. Values from 16 up describe five bins: the low
// bit is the fifth, and the rest is offset so that the first four read 8 to 12.
constexpr BCode kBCodes[] = {{60, 0},  {21, 1},  {22, 2},  {41, 3},  {42, 4},  {25, 5},  {26, 6},  {37, 7},
                             {38, 14}, {29, 16}, {30, 17}, {45, 18}, {46, 19}, {53, 20}, {54, 21}, {57, 22},
                             {58, 23}, {61, 24}, {62, 25}};

bool Usable(const MbAnalysis* n) { return n != nullptr && !MbIsSkipped(n->mb_kind); }

}  // namespace

uint32_t AvcuMbType2Value(int32_t slice_type, uint32_t kind) {
    const bool intra16 = kind >= 65 && kind <= 88;
    if (slice_type == 2) return (kind == kMbINxN || intra16) ? kind - 64 : (kind == kMbIPcm ? 25 : 255);
    if (slice_type == 0) {
        if (kind >= 20 && kind <= 22) return kind - 20;
        if (kind == 3) return 3;
        if (kind == kMbP8x8Ref0) return 4;
        // Intra types follow the five P types, so 64 becomes 5 and 65 to 88 become 6 to 29.
        if (kind == kMbINxN || intra16) return kind - 59;
        return kind == kMbIPcm ? 30 : 255;
    }
    static constexpr uint8_t kB[][2] = {{107, 0}, {20, 1}, {40, 2}, {60, 3}, {21, 4},  {22, 5},  {41, 6},  {42, 7},
                                        {25, 8},  {26, 9}, {37, 10}, {38, 11}, {29, 12}, {30, 13}, {45, 14}, {46, 15},
                                        {53, 16}, {54, 17}, {57, 18}, {58, 19}, {61, 20}, {62, 21}, {3, 22}};
    for (const auto& p : kB)
        if (p[0] == kind) return p[1];
    // Intra types follow the 23 B types: 64 becomes 23 and 88 becomes 47.
    if (kind == kMbINxN || intra16) return kind - 41;
    return kind == kMbIPcm ? 48 : 255;
}

uint32_t AvcuSubMbType2Value(int32_t slice_type, uint32_t sub_kind) {
    static constexpr uint8_t kP[] = {9, 42, 74, 108};
    static constexpr uint8_t kB[] = {228, 9, 17, 25, 42, 74, 50, 82, 58, 90, 108, 116, 124};
    const uint8_t* t = slice_type == 0 ? kP : kB;
    const uint32_t n = slice_type == 0 ? 4 : 13;
    for (uint32_t i = 0; i < n; ++i)
        if (t[i] == sub_kind) return i;
    return 255;
}

// Works in sample positions: the block's corner plus the offset picks the record, and the same
// position wrapped into that record picks the block. Left of luma block 0 is (-1, 0), so the left
// record is chosen, x wraps to 15 and the block is 5.
void Get4x4Neighbouring(const MbAnalysis* mb, int32_t xN, int32_t yN, int32_t block, int32_t max_w, int32_t max_h,
                        const MbAnalysis** out_mb, int32_t* out_block) {
    const bool luma = max_w == 16;
    const int32_t x = (luma ? LumaBlockX(block) : 4 * (block & 1)) + xN;
    const int32_t y = (luma ? LumaBlockY(block) : 4 * (block >> 1)) + yN;
    const MbAnalysis* n = nullptr;
    // Negative x is settled first, so the later tests need only an upper bound on x. Positions
    // below the macroblock, or to its right within its rows, end as null because those macroblocks
    // come later in coding order.
    if (x < 0 && y < 0) n = mb->top_left;
    else if (x < 0 && y < max_h) n = mb->left;
    else if (x < 0) n = nullptr;
    else if (x < max_w && y < 0) n = mb->top;
    else if (x < max_w && y < max_h) n = mb;
    else if (y < 0) n = mb->top_right;
    *out_mb = n;
    if (n == nullptr) {
        *out_block = 0;
        return;
    }
    // The size is added before the remainder because -1 % max_w would stay negative. Above block 1
    // of an 8x8 chroma plane, y is -1, yw is 7 and the result is 2 + 1 = 3.
    const int32_t xw = (x + max_w) % max_w, yw = (y + max_h) % max_h;
    *out_block = luma ? LumaBlockAt(xw, yw) : (yw / 4) * 2 + xw / 4;
}

void WriteMBSkipFlag_CABAC(CabacEngine* e, int32_t slice_type, const MbAnalysis* mb) {
    // The increment runs from 0 to 2; a missing neighbour counts the same as a skipped one.
    const int32_t inc = (Usable(mb->left) ? 1 : 0) + (Usable(mb->top) ? 1 : 0);
    Bin(e, MbIsSkipped(mb->mb_kind) ? 1 : 0, (slice_type == 0 ? kStoreMbSkipP : kStoreMbSkipB) + inc);
}

void WriteMBType_CABAC(CabacEngine* e, int32_t slice_type, const MbAnalysis* mb) {
    const uint32_t kind = mb->mb_kind;
    // Refused before a bin is written, so the engine's registers and contexts are left as they
    // were.
    if (kind != kMbINxN && (slice_type == 2 || MbIsIntra(kind))) return Unsupported(e);
    if (slice_type == 2) {
        auto not_nxn = [](const MbAnalysis* n) { return n != nullptr && n->mb_kind != kMbINxN ? 1 : 0; };
        Bin(e, 0, kStoreMbTypeI + not_nxn(mb->left) + not_nxn(mb->top));
        return;
    }
    if (slice_type == 0) {
        if (kind == kMbINxN) {
            Bin(e, 1, kStoreMbTypeP);
            Bin(e, 0, kStoreMbTypeP + 3);  // ctxIdx 17
            return;
        }
        if (kind < 20 || kind > 22) return Unsupported(e);
        const uint32_t b1 = kind == 20 ? 0 : 1;
        // The three bins are 0 0 0 for kind 20, 0 1 1 for kind 21 and 0 1 0 for kind 22. The
        // context of the third depends on the value of the second.
        const uint32_t b2 = kind == 21 ? 1 : 0;
        Bin(e, 0, kStoreMbTypeP);
        Bin(e, b1, kStoreMbTypeP + 1);
        Bin(e, b2, kStoreMbTypeP + (b1 ? 3 : 2));
        return;
    }
    // B slices: ctxIdx 27-29 for the first bin, 30, then 31 after a second bin 1 and 32 after 0.
    const int32_t c27 = kStoreMbTypeB, c30 = kStoreMbTypeB + 4, c31 = kStoreMbTypeB + 5, c32 = kStoreMbTypeB + 6;
    // Skipped and direct neighbours count as 0, like missing ones, so inc selects one of the three
    // first-bin contexts.
    auto counts = [](const MbAnalysis* n) { return Usable(n) && n->mb_kind != kMbBDirect16x16 ? 1 : 0; };
    const int32_t inc = counts(mb->left) + counts(mb->top);
    if (kind == kMbINxN) {
        Bin(e, 1, c27 + inc);  // prefix 111101, then the suffix's first bin (0: I_NxN) on ctxIdx 32
        Bin(e, 1, c30);
        Bin(e, 1, c31);
        Bin(e, 1, c32);
        Bin(e, 0, c32);
        Bin(e, 1, c32);
        Bin(e, 0, c32);
        return;
    }
    // These two kinds need only three bins, 1 0 0 and 1 0 1. As the second bin is 0, the third
    // goes on c32 and not c31.
    if (kind == 20 || kind == 40) {
        Bin(e, 1, c27 + inc);
        Bin(e, 0, c30);
        Bin(e, kind == 40 ? 1 : 0, c32);
        return;
    }
    for (const BCode& c : kBCodes) {
        if (c.kind != kind) continue;
        Bin(e, 1, c27 + inc);
        Bin(e, 1, c30);
        // Kind 54 holds 21: 8 + (5 >> 1) = 10 gives 1 0 1 0 and the low bit 1 follows, so the
        // whole string is 1 1 1 0 1 0 1. Kind 38 holds 14, which is used directly and gives 1 1 1
        // 1 1 0.
        const uint32_t bits = c.bits >= 16 ? 8 + ((c.bits - 16) >> 1) : c.bits;
        Bin(e, (bits >> 3) & 1, c31);
        Bin(e, (bits >> 2) & 1, c32);
        Bin(e, (bits >> 1) & 1, c32);
        Bin(e, bits & 1, c32);
        if (c.bits >= 16) Bin(e, c.bits & 1, c32);
        return;
    }
    Unsupported(e);
}

void WriteMBTransformSizeFlag_CABAC(CabacEngine* e, const MbAnalysis* mb) {
    auto has = [](const MbAnalysis* n) { return n != nullptr && n->transform_8x8 ? 1 : 0; };
    Bin(e, mb->transform_8x8 ? 1 : 0, kStoreTransform8x8 + has(mb->left) + has(mb->top));
}

// A mode equal to its prediction costs one bin, another one costs four. Neighbour modes are looked
// up by 4x4 index, so a macroblock with the 8x8 transform must hold each mode in all four entries
// of its 8x8 block: left of block 0, for example, is entry 5, not entry 4.
void WriteIntraNxNPredMode_CABAC(CabacEngine* e, const MbAnalysis* mb) {
    const int32_t step = mb->transform_8x8 ? 4 : 1;
    for (int32_t b = 0; b < 16; b += step) {
        const MbAnalysis *na, *nb;
        int32_t ba, bb;
        Get4x4Neighbouring(mb, -1, 0, b, 16, 16, &na, &ba);
        Get4x4Neighbouring(mb, 0, -1, b, 16, 16, &nb, &bb);
        // Mode 2 is the prediction as soon as one neighbour is missing, even if the other has a
        // smaller mode. A neighbour that is not I_NxN also counts as mode 2.
        int32_t predicted = 2;
        if (na != nullptr && nb != nullptr) {
            auto mode = [&](const MbAnalysis* n, int32_t block, int32_t inner) -> int32_t {
                if (n->mb_kind != kMbINxN) return 2;
                // An 8x8 block's neighbour in a 4x4 macroblock: its 4x4 block 4k + 1 (left) or 4k + 2 (above).
                if (step == 4 && !n->transform_8x8) return n->intra_modes[(block & ~3) + inner];
                return n->intra_modes[block];
            };
            predicted = std::min(mode(na, ba, 1), mode(nb, bb, 2));
        }
        const int32_t m = mb->intra_modes[b];
        if (m == predicted) {
            Bin(e, 1, kStorePrevIntraMode);
            continue;
        }
        Bin(e, 0, kStorePrevIntraMode);
        // The predicted mode cannot occur here, so larger modes move down by one and nine modes
        // fit three bins. With prediction 2, mode 5 becomes 4 and is sent low bit first as 0 0 1.
        const int32_t rem = m < predicted ? m : m - 1;
        for (int i = 0; i < 3; ++i) Bin(e, (rem >> i) & 1, kStoreRemIntraMode);
    }
}

void WriteMBIntraChromaPredMode_CABAC(CabacEngine* e, const MbAnalysis* mb) {
    auto counts = [](const MbAnalysis* n) { return n != nullptr && MbIsIntra(n->mb_kind) && n->mb_kind != kMbIPcm && n->intra_chroma_mode != 0 ? 1 : 0; };
    const uint32_t mode = mb->intra_chroma_mode;
    Bin(e, mode != 0 ? 1 : 0, kStoreChromaPredMode + counts(mb->left) + counts(mb->top));
    // The first bin has already ruled out mode 0, so modes 1 to 3 leave 0 to 2, and 2 is passed as
    // the limit. These bins start at the entry after the three neighbour-dependent ones.
    if (mode != 0) truncated_unary_binarization(&e->regs, mode - 1, &e->contexts[kStoreChromaPredMode + 3], 2);
}

void WriteMBRefIdx_CABAC(CabacEngine* e, const MbAnalysis* mb, int32_t block, int32_t list, int32_t ref_idx) {
    // A neighbour may lie in the current macroblock, as the upper 16x8 partition does for the
    // lower one, so the record's references and list flags must be set before the first call. The
    // shift by 2 turns a 4x4 index into its 8x8 quarter.
    auto cond = [&](int32_t xN, int32_t yN) {
        const MbAnalysis* n;
        int32_t b;
        Get4x4Neighbouring(mb, xN, yN, block, 16, 16, &n, &b);
        if (!Usable(n) || MbIsIntra(n->mb_kind) || !n->pred_flag[list][b >> 2]) return 0;
        return n->ref_idx[list][b >> 2] > 0 ? 1 : 0;
    };
    // The above neighbour weighs two, which gives the four combinations entries 0 to 3; the bins
    // after the first start at entry 4.
    const int32_t inc = cond(-1, 0) + 2 * cond(0, -1);
    uint8_t* c = &e->contexts[kStoreRefIdx];
    if (ref_idx == 0) {
        biari_encode_symbol(&e->regs, 0, &c[inc]);
        return;
    }
    biari_encode_symbol(&e->regs, 1, &c[inc]);
    unary_binarization(&e->regs, static_cast<uint32_t>(ref_idx - 1), &c[4]);
}

namespace {

struct Neighbour {
    bool available;
    int32_t ref;  // -1 when not using the list
    int16_t mv[2];
};

// Availability and use of the list are kept apart: an intra neighbour, or one that predicts from
// the other list only, stays available with ref -1 and a zero vector. Unlike the context helpers,
// this one does not rule out skipped neighbours, because their motion takes part in prediction.
Neighbour NeighbourMv(const MbAnalysis* mb, int32_t list, int32_t block, int32_t xN, int32_t yN, int32_t width) {
    const MbAnalysis* n;
    int32_t b;
    // A positive xN means the first column past the partition: for width 16, 1 + 15 gives x = 16,
    // which lands in the above-right macroblock.
    Get4x4Neighbouring(mb, xN + (xN > 0 ? width - 1 : 0), yN, block, 16, 16, &n, &b);
    Neighbour r{n != nullptr, -1, {0, 0}};
    // Blocks of the current macroblock that come later in coding order are not available.
    if (n == mb && (b > block && LumaBlockY(b) >= LumaBlockY(block))) r.available = false;
    if (!r.available || MbIsIntra(n->mb_kind) || !n->pred_flag[list][b >> 2]) return r;
    r.ref = n->ref_idx[list][b >> 2];
    r.mv[0] = n->mv[list][b][0];
    r.mv[1] = n->mv[list][b][1];
    return r;
}

// For 3, -1 and 7 the inner terms are -1 and min(3, 7) = 3, so the result is 3.
int16_t Median(int16_t a, int16_t b, int16_t c) { return static_cast<int16_t>(std::max(std::min(a, b), std::min(std::max(a, b), c))); }

}  // namespace

void WriteMBMvd_CABAC(CabacEngine* e, MbAnalysis* mb, int32_t partition_width, int32_t partition_height, int32_t list,
                      int32_t block) {
    const int32_t ref = mb->ref_idx[list][block >> 2];
    const Neighbour a = NeighbourMv(mb, list, block, -1, 0, partition_width);
    const Neighbour b = NeighbourMv(mb, list, block, 0, -1, partition_width);
    Neighbour c = NeighbourMv(mb, list, block, 1, -1, partition_width);
    // The above-left block replaces C when C is unavailable. This is the case for the lower 16x8
    // partition, whose C would be at column 16, row 7.
    if (!c.available) c = NeighbourMv(mb, list, block, -1, -1, partition_width);
    int16_t pred[2];
    // Each half of a 16x8 or 8x16 split favours one neighbour, but only if that neighbour uses the
    // same reference; otherwise the general rule below applies.
    const bool upper16x8 = partition_width == 16 && partition_height == 8 && block == 0;
    const bool lower16x8 = partition_width == 16 && partition_height == 8 && block == 8;
    const bool left8x16 = partition_width == 8 && partition_height == 16 && block == 0;
    const bool right8x16 = partition_width == 8 && partition_height == 16 && block == 4;
    const Neighbour* direct = nullptr;
    if (upper16x8 && b.ref == ref) direct = &b;
    if (lower16x8 && a.ref == ref) direct = &a;
    if (left8x16 && a.ref == ref) direct = &a;
    if (right8x16 && c.ref == ref) direct = &c;
    if (direct != nullptr) {
        pred[0] = direct->mv[0];
        pred[1] = direct->mv[1];
    } else if (!b.available && !c.available && a.available) {
        // With nothing above, the left vector is taken whatever its reference; a median would mix
        // it with two zero vectors.
        pred[0] = a.mv[0];
        pred[1] = a.mv[1];
    } else {
        // A single neighbour with the same reference supplies the vector alone. With no match, or
        // with two or three, the median is taken per component, and neighbours that do not use the
        // list enter it as zero.
        const int matches = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
        const Neighbour* only = matches != 1 ? nullptr : (a.ref == ref ? &a : (b.ref == ref ? &b : &c));
        for (int k = 0; k < 2; ++k) pred[k] = only ? only->mv[k] : Median(a.mv[k], b.mv[k], c.mv[k]);
    }
    int16_t mvd[2];
    for (int k = 0; k < 2; ++k) mvd[k] = static_cast<int16_t>(mb->mv[list][block][k] - pred[k]);
    const int32_t x0 = LumaBlockX(block), y0 = LumaBlockY(block);
    // The difference is stored over the whole partition because contexts look it up by 4x4 block:
    // the lower 16x8 partition reads block 2 of the upper one, not block 0.
    for (int32_t y = y0; y < y0 + partition_height; y += 4)
        for (int32_t x = x0; x < x0 + partition_width; x += 4) {
            mb->mvd[list][LumaBlockAt(x, y)][0] = mvd[0];
            mb->mvd[list][LumaBlockAt(x, y)][1] = mvd[1];
        }
    for (int k = 0; k < 2; ++k) {
        auto absmvd = [&](int32_t xN, int32_t yN) -> int32_t {
            const MbAnalysis* n;
            int32_t nb;
            Get4x4Neighbouring(mb, xN, yN, block, 16, 16, &n, &nb);
            if (!Usable(n) || MbIsIntra(n->mb_kind) || !n->pred_flag[list][nb >> 2]) return 0;
            return std::abs(n->mvd[list][nb][k]);
        };
        const int32_t sum = absmvd(-1, 0) + absmvd(0, -1);
        // Neighbour magnitudes of 1 and 1 give increment 0, 20 and 12 give 1, and 20 and 13 give
        // 2.
        const int32_t inc = sum < 3 ? 0 : (sum <= 32 ? 1 : 2);
        const int32_t base = k == 0 ? kStoreMvdX : kStoreMvdY;
        const int32_t v = mvd[k];
        Bin(e, v != 0 ? 1 : 0, base + inc);
        if (v == 0) continue;
        // Zero was ruled out by the first bin, so the magnitude is sent less one, and the sign
        // follows without a context. For -5 these are 4 and a sign bin of 1.
        mvd_exp_golomb_binarization(&e->regs, static_cast<uint32_t>(std::abs(v) - 1), &e->contexts[base + 3], 3);
        biari_encode_bypass(&e->regs, v < 0 ? 1 : 0);
    }
}

void WriteMBQPDelta_CABAC(CabacEngine* e, const MbAnalysis* previous, int32_t mb_qp_delta) {
    // A preceding macroblock that carried no delta (skipped, I_PCM, or without coded residual
    // outside kinds 65 to 88) counts as zero, whatever its mb_qp_delta field holds.
    const bool prev = previous != nullptr && !MbIsSkipped(previous->mb_kind) && previous->mb_kind != kMbIPcm &&
                      ((previous->mb_kind >= 65 && previous->mb_kind <= 88) || previous->cbp != 0) && previous->mb_qp_delta != 0;
    // Interleaves the signs: 1, -1, 2, -2 become 1, 2, 3, 4.
    const uint32_t v = mb_qp_delta > 0 ? 2u * static_cast<uint32_t>(mb_qp_delta) - 1u : 2u * static_cast<uint32_t>(-mb_qp_delta);
    if (v == 0) {
        Bin(e, 0, kStoreMbQpDelta + (prev ? 1 : 0));
        return;
    }
    Bin(e, 1, kStoreMbQpDelta + (prev ? 1 : 0));
    unary_binarization(&e->regs, v - 1, &e->contexts[kStoreMbQpDelta + 2]);
}

void WriteMBCBPLuma_CABAC(CabacEngine* e, const MbAnalysis* mb) {
    for (int32_t b8 = 0; b8 < 4; ++b8) {
        // The context counts clear bits, not set ones: a skipped neighbour counts as 1, a missing
        // or I_PCM neighbour as 0.
        auto cond = [&](int32_t xN, int32_t yN) {
            const MbAnalysis* n;
            int32_t nb;
            Get4x4Neighbouring(mb, xN, yN, 4 * b8, 16, 16, &n, &nb);
            if (n == nullptr || n->mb_kind == kMbIPcm) return 0;
            // Quarters within this macroblock use its own pattern; the last one looks at quarter 2
            // on its left and quarter 1 above.
            if (n == mb) return ((mb->cbp_luma >> (nb >> 2)) & 1) == 0 ? 1 : 0;
            if (MbIsSkipped(n->mb_kind)) return 1;
            return ((n->cbp_luma >> (nb >> 2)) & 1) == 0 ? 1 : 0;
        };
        Bin(e, (mb->cbp_luma >> b8) & 1, kStoreCbpLuma + cond(-1, 0) + 2 * cond(0, -1));
    }
}

void WriteMBCBPChroma_CABAC(CabacEngine* e, const MbAnalysis* mb) {
    // Level 1 asks whether the neighbour has a chroma residual at all, level 2 whether its pattern
    // is the full one. I_PCM counts at both levels.
    auto cond = [](const MbAnalysis* n, int32_t level) {
        if (n == nullptr) return 0;
        if (n->mb_kind == kMbIPcm) return 1;
        return !MbIsSkipped(n->mb_kind) && n->cbp_chroma >= level ? 1 : 0;
    };
    const uint32_t c = mb->cbp_chroma;
    Bin(e, c != 0 ? 1 : 0, kStoreCbpChroma + cond(mb->left, 1) + 2 * cond(mb->top, 1));
    // The second bin separates pattern 1 from 2 and has its own four contexts, so it must be left
    // out when the pattern is 0.
    if (c != 0) Bin(e, c == 2 ? 1 : 0, kStoreCbpChroma + 4 + cond(mb->left, 2) + 2 * cond(mb->top, 2));
}

namespace {

// Bit of a block in a coded-block bit set.
uint32_t CodedBit(int32_t category, int32_t block) {
    // Bit 0 is chroma DC, bits 1 to 16 are 4x4 blocks and bits 17 to 20 are 8x8 blocks; category 5
    // with block 12 gives bit 20.
    if (category == 3) return 1u;
    if (category == 5) return 1u << (17 + (block >> 2));
    return 1u << (1 + block);
}

int32_t NeighbourFlag(const MbAnalysis* mb, const MbAnalysis* n, int32_t component, int32_t category, int32_t nb) {
    // A missing neighbour counts as coded for an intra macroblock and as empty for an inter one.
    if (n == nullptr) return MbIsIntra(mb->mb_kind) ? 1 : 0;
    if (n->mb_kind == kMbIPcm) return 1;
    if (MbIsSkipped(n->mb_kind)) return 0;
    const uint32_t bits = n->coded_bits[component];
    if (category == 3) return bits & 1u;
    // A neighbour with the 8x8 transform has its luma in bits 17 to 20 only, so the 4x4 index is
    // reduced to its quarter: block 13 reads bit 20.
    if (component == 0 && n->transform_8x8) return (bits >> (17 + (nb >> 2))) & 1u;
    return (bits >> (1 + nb)) & 1u;
}

}  // namespace

// Writes the coded flag, then the significance map forwards, then the levels backwards. Category 5
// gets no coded flag, so an empty 8x8 block produces no bins at all.
void WriteMBResidualBlock_CABAC(CabacEngine* e, int32_t chroma_format, MbAnalysis* mb, int32_t component,
                                int32_t block, const ResidualBlock* r) {
    const int32_t cat = r->category;
    const bool coded = r->nonzero != 0;
    // Bits are only set here, so coded_bits has to be zero before the macroblock's first block.
    // Blocks must come in coding order for the left and above bits to be there when they are read.
    if (coded) mb->coded_bits[component] |= CodedBit(cat, block);
    if (cat != 5) {
        int32_t a = 0, b = 0;
        if (cat == 3) {
            a = NeighbourFlag(mb, mb->left, component, 3, 0);
            b = NeighbourFlag(mb, mb->top, component, 3, 0);
        } else {
            const bool luma = component == 0;
            const int32_t max_h = luma ? 16 : (chroma_format == 2 ? 16 : 8);
            const MbAnalysis *na, *nb;
            int32_t ba, bb;
            Get4x4Neighbouring(mb, -1, 0, block, luma ? 16 : 8, max_h, &na, &ba);
            Get4x4Neighbouring(mb, 0, -1, block, luma ? 16 : 8, max_h, &nb, &bb);
            a = na == mb ? static_cast<int32_t>((mb->coded_bits[component] >> (1 + ba)) & 1u) : NeighbourFlag(mb, na, component, cat, ba);
            b = nb == mb ? static_cast<int32_t>((mb->coded_bits[component] >> (1 + bb)) & 1u) : NeighbourFlag(mb, nb, component, cat, bb);
        }
        Bin(e, coded ? 1 : 0, kStoreCodedBlockFlag + 4 * cat + a + 2 * b);
    }
    if (!coded) return;
    const bool field = mb->structure != 2;
    const int32_t sig_base = (field ? kStoreSignificantField : kStoreSignificant) + 15 * cat;
    const int32_t last_base = (field ? kStoreLastField : kStoreLast) + 15 * cat;
    const int32_t n = r->max_count;
    int32_t last = n - 1;
    while (last > 0 && r->levels[last] == 0) --last;
    // Position n - 1 gets no bins: if no earlier one was marked last, it is known to be
    // significant. For levels 3, 0, -1, 0 the bins are 1 0, then 0, then 1 1.
    for (int32_t i = 0; i < n - 1; ++i) {
        int32_t sig_inc = i, last_inc = i;
        if (cat == 5) {
            sig_inc = (field ? kAvcuSigCtxInc8x8Field : kAvcuSigCtxInc8x8Frame)[i];
            last_inc = kAvcuLastCtxInc8x8[i];
        } else if (cat == 3) {
            // With 4:2:2 the eight DC positions use increments 0 0 1 1 2 2 2 2; with 4:2:0 the
            // four use 0 1 2 2.
            sig_inc = last_inc = std::min(i / (chroma_format == 2 ? 2 : 1), 2);
        }
        const bool sig = r->levels[i] != 0;
        Bin(e, sig ? 1 : 0, sig_base + sig_inc);
        if (!sig) continue;
        Bin(e, i == last ? 1 : 0, last_base + last_inc);
        if (i == last) break;
    }
    const int32_t level_base = kStoreAbsLevel + 10 * cat;
    int32_t ones = 0, greater = 0;
    for (int32_t i = last; i >= 0; --i) {
        const int32_t level = r->levels[i];
        if (level == 0) continue;
        const uint32_t magnitude = static_cast<uint32_t>(std::abs(level));
        // The increment grows from 1 to 4 with the ones seen so far and drops to 0 for good after
        // the first larger level. For 3, 0, -1 the -1 goes first on increment 1, then the 3 on
        // increment 2.
        const int32_t first_inc = greater != 0 ? 0 : std::min(4, 1 + ones);
        Bin(e, magnitude > 1 ? 1 : 0, level_base + first_inc);
        if (magnitude > 1) {
            // Chroma DC stops at increment 8, the other categories at 9, the last of the ten
            // entries a category has.
            const int32_t rest_inc = 5 + std::min(greater, cat == 3 ? 3 : 4);
            level_exp_golomb_binarization(&e->regs, magnitude - 2, &e->contexts[level_base + rest_inc]);
            ++greater;
        } else {
            ++ones;
        }
        biari_encode_bypass(&e->regs, level < 0 ? 1 : 0);
    }
}

// The end-of-slice bin is coded without an adaptive context, and a nonzero last is reduced to 1.
void WriteMB_endSliceFlag_CABAC(CabacEngine* e, int32_t last) { biari_encode_final_symbol(&e->regs, last ? 1 : 0); }
