// The CABAC syntax of an intra macroblock: its macroblock-level elements and the residual blocks.
// Every element is one walk over its bins, run either by the coder of pass 2 or by the estimator of
// pass 1, so both passes choose the same contexts and leave them in the same states.
#include <algorithm>

#include "bitstream/bitstream.h"

// Indexed by scan position for frame macroblocks; several positions share one of 15 contexts.
// Entry 63 is not read, because Residual codes no flag at the final position.
const uint8_t pos2ctx_map8x8[64] = {
    0,  1,  2,  3,  4,  5,  5,  4,  4,  3,  3,  4,  4,  4,  5,  5,  4,  4,  4,  4,  3,  3,
    6,  7,  7,  7,  8,  9,  10, 9,  8,  7,  7,  6,  11, 12, 13, 11, 6,  7,  8,  9,  14, 10,
    9,  8,  6,  11, 12, 13, 11, 6,  9,  14, 10, 9,  11, 12, 13, 11, 14, 10, 12, 14,
};

// The field-macroblock counterpart, needed because the field scan visits the coefficients in
// another order.
const uint8_t pos2ctx_map8x8i[64] = {
    0,  1,  1,  2,  2,  3,  3,  4,  5,  6,  7,  7,  7,  8,  4,  5,  6,  9,  10, 10, 8,  11,
    12, 11, 9,  9,  10, 10, 8,  11, 12, 11, 9,  9,  10, 10, 8,  11, 12, 11, 9,  9,  10, 10,
    8,  13, 13, 9,  9,  10, 10, 8,  13, 13, 9,  9,  10, 10, 14, 14, 14, 14, 14, 14,
};

// Chroma blocks use the scan position itself as the increment, for both the significance and the
// last flags.
const uint8_t pos2ctx_map4x4[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

const uint8_t pos2ctx_last8x8[64] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8,
};

namespace {

// Pass 2: codes each bin; with a cost record also costs it (the residual), without one not (the
// macroblock-level elements).
struct Coded {
    BinCoder* c;
    BinCost* cost;
    void Bin(uint32_t bin, uint8_t* context) const {
        if (cost != nullptr) {
            pass2_biari_encode_symbol_with_estimation(c, bin, context, cost);
        } else {
            pass2_biari_encode_symbol_no_cdl(c, bin, context);
        }
    }
    void Level(uint32_t value, uint8_t* context) const { pass2_unary_exp_golomb_level_encode(c, value, context, cost); }
    // This writes through cost unchecked, so a Coded with a null cost may run just the walks that
    // use Bin alone, as the macroblock-level elements do. A bypass bin costs exactly one whole
    // bit.
    void Sign(uint32_t sign) const {
        pass2_biari_encode_symbol_eq_prob(c, sign);
        cost->whole += 1;
        cost->bins += 1;
    }
};

// Pass 1: the same bins costed from the tables, nothing coded.
struct Estimated {
    BinCoder* c;
    BinCost* cost;
    void Bin(uint32_t bin, uint8_t* context) const { pass1_biari_encode_symbol_with_estimation(bin, context, cost); }
    void Level(uint32_t value, uint8_t* context) const { pass1_unary_exp_golomb_level_encode(c, value, context, cost); }
    // The sign's value doesn't matter here: either one costs the same bit.
    void Sign(uint32_t) const {
        cost->whole += 1;
        cost->bins += 1;
    }
};

// Truncated unary: value ones, then a zero that is dropped once maximum bins are out. With maximum
// 3, value 2 gives 1, 1, 0 and value 3 gives 1, 1, 1. A context takes two bytes, so step counts
// contexts and is doubled for the pointer. Returns the number of bins.
template <class P>
int32_t Unary(const P& p, uint32_t value, uint8_t* context, int32_t step, uint32_t maximum) {
    int32_t bins = 0;
    for (uint32_t k = 0;; ++k) {
        const uint32_t bin = k < value ? 1u : 0u;
        p.Bin(bin, k == 0 ? context : context + 2 * step);
        ++bins;
        if (bin == 0 || k + 1 >= maximum) return bins;
    }
}

// A negative mode means the predicted mode is used and takes a single bin. Otherwise mode is the
// remaining mode 0..7, sent lowest bit first through one shared context, so 6 goes out as 0, 1, 1.
template <class P>
void IntraMode(const P& p, int32_t mode) {
    if (mode < 0) {
        p.Bin(1, p.c->contexts[kCtxPrevIntraPredMode]);
        return;
    }
    p.Bin(0, p.c->contexts[kCtxPrevIntraPredMode]);
    for (int k = 0; k < 3; ++k) p.Bin((static_cast<uint32_t>(mode) >> k) & 1u, p.c->contexts[kCtxRemIntraPredMode]);
}

template <class P>
int32_t ChromaMode(const P& p, int32_t mode) {
    const int32_t first = p.c->increments[kIncChromaPredMode];
    // The step of 3 - first puts the later bins on context 3 whichever context the first bin took.
    return Unary(p, static_cast<uint32_t>(mode), p.c->contexts[kCtxChromaPredMode + first], 3 - first, 3);
}

template <class P>
void Cbp(const P& p, int32_t cbp) {
    // These neighbour bits are used as they stand, so they must already be condTermFlags, while
    // bits of the current pattern are inverted below. Blocks are numbered in raster order: odd
    // ones have their left neighbour inside the macroblock, and 2 and 3 their upper one. With
    // blocks 0 and 2 coded, block 3 gets a = 0 and b = 1, hence increment 2.
    const uint32_t left = p.c->increments[kIncCbpLeft];
    const uint32_t top = p.c->increments[kIncCbpTop];
    const uint32_t pattern = static_cast<uint32_t>(cbp);
    for (int k = 0; k < 4; ++k) {
        // condTermFlag is 1 where the neighbouring 8x8 block has no coefficients.
        const uint32_t a = (k & 1) ? ((pattern >> (k - 1)) & 1u) ^ 1u : (left >> (k >> 1)) & 1u;
        const uint32_t b = k >= 2 ? ((pattern >> (k - 2)) & 1u) ^ 1u : (top >> k) & 1u;
        p.Bin((pattern >> k) & 1u, p.c->contexts[kCtxCbpLuma + a + 2 * b]);
    }
    // Chroma is 0 for no coefficients, 1 for DC alone and 2 when AC is present. The second bin
    // tells 1 from 2 and has its own four contexts.
    const uint32_t chroma = pattern >> 4;
    p.Bin(chroma != 0 ? 1u : 0u, p.c->contexts[kCtxCbpChroma + p.c->increments[kIncChromaCbpBin0]]);
    if (chroma != 0) p.Bin(chroma == 2 ? 1u : 0u, p.c->contexts[kCtxCbpChroma + 4 + p.c->increments[kIncChromaCbpBin1]]);
}

// The delta is mapped to 1, 2, 3, 4 for 1, -1, 2, -2 and sent in unary with a closing zero and no
// cap. A delta of -1 maps to 2 and gives bins 1, 1, 0 on increments 0 or 1, then 2, then 3; the
// result is 3 bins.
template <class P>
int32_t Dquant(const P& p, int32_t delta, int32_t previousNonzero) {
    const int32_t mapped = delta > 0 ? 2 * delta - 1 : -2 * delta;
    for (int32_t k = 0; k <= mapped; ++k) {
        const int increment = k == 0 ? (previousNonzero ? 1 : 0) : (k == 1 ? 2 : 3);
        p.Bin(k < mapped ? 1u : 0u, p.c->contexts[kCtxMbQpDelta + increment]);
    }
    return mapped + 1;
}

// Where a block kind's bins go.
struct BlockShape {
    int sig;  // ctxIdx of significance position 0
    int last;
    // First of the level contexts: 0..4 serve the "above 1" bin, and those from 5 on serve the
    // rest of the magnitude.
    int abs;
    const uint8_t* sigInc;
    const uint8_t* lastInc;
    int coefficients;  // maxNumCoeff
    int gt1Cap;        // largest count of levels above 1 in the later-bin increment
};

// Frame and field shapes differ in their significance and last contexts but share the level
// contexts, so both kinds of macroblock adapt the same level statistics.
constexpr BlockShape kLumaFrame = {kCtxSignificant8x8, kCtxLast8x8, kCtxAbsLevel8x8, pos2ctx_map8x8, pos2ctx_last8x8, 64, 4};
constexpr BlockShape kLumaField = {kCtxFieldSignificant8x8, kCtxFieldLast8x8, kCtxAbsLevel8x8, pos2ctx_map8x8i, pos2ctx_last8x8, 64, 4};
// The DC coefficient is coded in a block of its own, which leaves 15 here.
constexpr BlockShape kChromaAcFrame = {kCtxSignificant + 47, kCtxLast + 47, kCtxAbsLevel + 39, pos2ctx_map4x4, pos2ctx_map4x4, 15, 4};
constexpr BlockShape kChromaAcField = {kCtxFieldSignificant + 47, kCtxFieldLast + 47, kCtxAbsLevel + 39, pos2ctx_map4x4, pos2ctx_map4x4, 15, 4};
// The cap of 3 keeps the highest level context at 30 + 5 + 3 = 38, just below the AC blocks' first
// at 39. A cap of 4 would make the two kinds share a context.
constexpr BlockShape kChromaDcFrame = {kCtxSignificant + 44, kCtxLast + 44, kCtxAbsLevel + 30, pos2ctx_map4x4, pos2ctx_map4x4, 4, 3};
constexpr BlockShape kChromaDcField = {kCtxFieldSignificant + 44, kCtxFieldLast + 44, kCtxAbsLevel + 30, pos2ctx_map4x4, pos2ctx_map4x4, 4, 3};

// Levels and runs are in scan order, runs[k] being the zeros before level k. Levels must be
// nonzero, since a zero would be coded as magnitude 1, and runs plus levels must fit the block.
// For chroma DC levels 3, -1 with runs 0, 2, the map is significant, not last, then two zeros; the
// -1 lands on position 3 and needs no flag. A count of 0 codes nothing.
template <class P>
void Residual(const P& p, const BlockShape& s, const int16_t* levels, const int16_t* runs, int count) {
    uint8_t (*contexts)[2] = p.c->contexts;
    int position = 0;
    for (int k = 0; k < count; ++k) {
        for (int zeros = runs[k]; zeros > 0; --zeros, ++position) p.Bin(0, contexts[s.sig + s.sigInc[position]]);
        // A coefficient at the final position is known to be the last: nothing is coded for it.
        if (position < s.coefficients - 1) {
            p.Bin(1, contexts[s.sig + s.sigInc[position]]);
            p.Bin(k == count - 1 ? 1u : 0u, contexts[s.last + s.lastInc[position]]);
        }
        ++position;
    }
    int equalOne = 0;
    int aboveOne = 0;
    // Levels go out from the last to the first, and the counts of ones and larger levels so far
    // choose the contexts. In the example above, -1 uses increment 1 and then 3 uses increment 2.
    // After a level above 1, the first bin stays on increment 0.
    for (int k = count - 1; k >= 0; --k) {
        const int32_t level = levels[k];
        const uint32_t magnitude = static_cast<uint32_t>(level < 0 ? -level : level);
        p.Bin(magnitude > 1 ? 1u : 0u, contexts[s.abs + (aboveOne != 0 ? 0 : std::min(4, 1 + equalOne))]);
        if (magnitude > 1) {
            // The bin before has already said the magnitude is at least 2, so just the excess is
            // coded: 3 is sent as 1.
            p.Level(magnitude - 2, contexts[s.abs + 5 + std::min(aboveOne, s.gt1Cap)]);
            ++aboveOne;
        } else {
            ++equalOne;
        }
        p.Sign(level < 0 ? 1u : 0u);
    }
}

template <class P>
void Luma(const P& p, int32_t field, const LumaCoefficients* b) {
    // A block with fewer than 64 coefficients keeps the complement of its count in the last run,
    // so -11 means 10 and -1 means none. A full block has a real run there, which isn't negative.
    const int count = b->runs[63] < 0 ? ~b->runs[63] : 64;
    Residual(p, field ? kLumaField : kLumaFrame, b->levels, b->runs, count);
}

template <class P>
void ChromaAc(const P& p, int32_t field, const ChromaAcCoefficients* b) {
    Residual(p, field ? kChromaAcField : kChromaAcFrame, b->levels, b->runs, b->count);
}

template <class P>
void ChromaDc(const P& p, int32_t field, const ChromaDcCoefficients* b) {
    // The count is packed as in luma blocks, here in the fourth run.
    const int count = b->runs[3] < 0 ? ~b->runs[3] : 4;
    Residual(p, field ? kChromaDcField : kChromaDcFrame, b->levels, b->runs, count);
}

}  // namespace

void pass2_unary_bin_max_encode(BinCoder* coder, uint32_t value, uint8_t* context, int32_t step, uint32_t maximum) {
    Unary(Coded{coder, nullptr}, value, context, step, maximum);
}

void pass2_writeMB_I8MB_CABAC(BinCoder* coder) {
    pass2_biari_encode_symbol_no_cdl(coder, 0, coder->contexts[kCtxMbType + coder->increments[kIncMbType]]);
}

void pass1_writeMB_I8MB_CABAC(BinCoder* estimator, BinCost* cost) {
    pass1_biari_encode_symbol_with_estimation(0, estimator->contexts[kCtxMbType + estimator->increments[kIncMbType]], cost);
}

void pass2_writeMB_transform_size_CABAC(BinCoder* coder) {
    // The flag is a constant 1, matching the 8x8 luma blocks that the residual writers handle.
    pass2_biari_encode_symbol_no_cdl(coder, 1, coder->contexts[kCtxTransform8x8 + coder->increments[kIncTransform8x8]]);
}

void pass1_writeMB_transform_size_CABAC(BinCoder* estimator, BinCost* cost) {
    pass1_biari_encode_symbol_with_estimation(1, estimator->contexts[kCtxTransform8x8 + estimator->increments[kIncTransform8x8]],
                                              cost);
}

void pass2_writeFieldModeInfo_CABAC(BinCoder* coder, int32_t field) {
    // Any nonzero field counts as 1, so the argument needn't be normalised.
    pass2_biari_encode_symbol_no_cdl(coder, field ? 1u : 0u, coder->contexts[kCtxMbField + coder->increments[kIncMbField]]);
}

void pass1_writeFieldModeInfo_CABAC(BinCoder* estimator, int32_t field, BinCost* cost) {
    pass1_biari_encode_symbol_with_estimation(field ? 1u : 0u, estimator->contexts[kCtxMbField + estimator->increments[kIncMbField]],
                                              cost);
}

void pass2_writeIntraPredMode_CABAC(BinCoder* coder, int32_t mode) { IntraMode(Coded{coder, nullptr}, mode); }

void pass1_writeIntraPredMode_CABAC(BinCoder* estimator, int32_t mode, BinCost* cost) {
    IntraMode(Estimated{estimator, cost}, mode);
}

// No cost record is passed on this path, so the bin count is handed back to the caller.
int32_t pass2_writeCIPredMode_CABAC(BinCoder* coder, int32_t mode) { return ChromaMode(Coded{coder, nullptr}, mode); }

int32_t pass1_writeCIPredMode_CABAC(BinCoder* estimator, int32_t mode, BinCost* cost) {
    return ChromaMode(Estimated{estimator, cost}, mode);
}

void pass2_writeCBP_CABAC(BinCoder* coder, int32_t cbp) { Cbp(Coded{coder, nullptr}, cbp); }

void pass1_writeCBP_CABAC(BinCoder* estimator, int32_t cbp, BinCost* cost) { Cbp(Estimated{estimator, cost}, cbp); }

// previousNonzero selects the first bin's context and must be the same in both passes, or their
// context states drift apart.
int32_t pass2_writeDquant_CABAC(BinCoder* coder, int32_t delta, int32_t previousNonzero) {
    return Dquant(Coded{coder, nullptr}, delta, previousNonzero);
}

int32_t pass1_writeDquant_CABAC(BinCoder* estimator, int32_t delta, int32_t previousNonzero, BinCost* cost) {
    return Dquant(Estimated{estimator, cost}, delta, previousNonzero);
}

// Each block category has four contexts, so increment must stay within 0..3. Category 4 with
// increment 2 lands 18 contexts past the base.
void pass2_write_coded_block_flag(BinCoder* coder, int32_t blockCat, int32_t increment, uint32_t flag, BinCost* cost) {
    pass2_biari_encode_symbol_with_estimation(coder, flag, coder->contexts[kCtxCodedBlockFlag + 4 * blockCat + increment], cost);
}

void pass1_write_coded_block_flag(BinCoder* estimator, int32_t blockCat, int32_t increment, uint32_t flag, BinCost* cost) {
    pass1_biari_encode_symbol_with_estimation(flag, estimator->contexts[kCtxCodedBlockFlag + 4 * blockCat + increment], cost);
}

// Unlike the macroblock-level writers, this one needs a real cost record, because coding the signs
// updates it.
void pass2_write_significance_map_LumaAC(BinCoder* coder, int32_t field, const LumaCoefficients* block, BinCost* cost) {
    Luma(Coded{coder, cost}, field, block);
}

void pass2_write_significance_map_ChromaAC(BinCoder* coder, int32_t field, const ChromaAcCoefficients* block, BinCost* cost) {
    ChromaAc(Coded{coder, cost}, field, block);
}

void pass2_write_significance_map_ChromaDC(BinCoder* coder, int32_t field, const ChromaDcCoefficients* block, BinCost* cost) {
    ChromaDc(Coded{coder, cost}, field, block);
}

// Takes the same block record as the coding pass, so run and count conventions are shared and the
// bins match one for one.
void pass1_write_significance_map_LumaAC(BinCoder* estimator, int32_t field, const LumaCoefficients* block, BinCost* cost) {
    Luma(Estimated{estimator, cost}, field, block);
}

void pass1_write_significance_map_ChromaAC(BinCoder* estimator, int32_t field, const ChromaAcCoefficients* block,
                                           BinCost* cost) {
    ChromaAc(Estimated{estimator, cost}, field, block);
}

void pass1_write_significance_map_ChromaDC(BinCoder* estimator, int32_t field, const ChromaDcCoefficients* block,
                                           BinCost* cost) {
    ChromaDc(Estimated{estimator, cost}, field, block);
}
