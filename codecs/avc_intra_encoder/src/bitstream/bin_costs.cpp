// The cost model of CABAC bins: tables folded from the range arithmetic, single-bin and run costs,
// and the coded forms that add costs while they code.
#include <algorithm>
#include <cmath>

#include "bitstream/bitstream.h"

namespace {

// State after one bin; returns the unnormalised range from `range`.
uint32_t Step(uint32_t range, uint32_t bin, uint32_t* state, uint32_t* mps) {
    const uint32_t lps = rLPS_table_64x4[*state][(range >> 6) & 3];
    if (bin == *mps) {
        *state = std::min<uint32_t>(*state + 1, 62);
        return range - lps;
    }
    // The MPS flips only on an LPS in state 0, so this test has to come before the state is
    // replaced.
    if (*state == 0) *mps ^= 1u;
    *state = AC_next_state_LPS_64[*state];
    return lps;
}

// Returns the number of doublings, which is the count of whole bits spent. The range must not be 0
// or the loop never ends; the smallest LPS range in states 0 to 62 is 6, which takes six shifts to
// 384.
int Normalise(uint32_t* range) {
    int shifts = 0;
    while (*range < 256) *range <<= 1, ++shifts;
    return shifts;
}

struct Tables {
    uint16_t m[262];
    uint16_t single[252][4];
    uint16_t runMps1[63 * 13][2];
    uint16_t runMps0[63 * 13][4];
};

const Tables& BuildTables() {
    static const Tables tables = [] {
        Tables t{};
        for (int r = 256; r <= 510; ++r) t.m[r - 256] = static_cast<uint16_t>(std::lround(512.0 * std::log2(510.0 / r)));
        for (uint32_t bin = 0; bin < 2; ++bin) {
            for (uint32_t mps = 0; mps < 2; ++mps) {
                for (uint32_t s = 0; s < 63; ++s) {
                    uint32_t state = s, m = mps;
                    // Every single-bin entry starts from range 510, so a bin can be costed without
                    // knowing the real range. In state 0 with MPS 0, a 0-bin leaves 270: no shift
                    // and 470/512 bit. A 1-bin leaves 240, normalised to 480: one shift and 45/512
                    // bit.
                    uint32_t range = Step(510, bin, &state, &m);
                    const int shifts = Normalise(&range);
                    uint16_t* e = t.single[bin * 63 + mps * 126 + s];
                    e[0] = static_cast<uint16_t>(shifts);
                    e[1] = t.m[range - 256];
                    e[2] = static_cast<uint16_t>(state);
                    e[3] = static_cast<uint16_t>(m);
                }
            }
        }
        for (uint32_t mps = 0; mps < 2; ++mps) {
            for (uint32_t s = 0; s < 63; ++s) {
                uint32_t state = s, m = mps, range = 510;
                int shifts = 0;
                for (int k = 0; k < 13; ++k) {
                    // The range is carried from bin to bin, so a run costs its total shifts plus
                    // one fraction taken from the last range, not a rounded fraction per bin.
                    range = Step(range, 1, &state, &m);
                    shifts += Normalise(&range);
                    // From MPS 1 the run stays on the MPS and ends in state s + k + 1, capped at
                    // 62, so the state isn't stored. From MPS 0 it begins with LPS steps and may
                    // flip the MPS: in state 0, two 1-bins give range 480, 2 shifts, state 1 and
                    // MPS 1.
                    if (mps) {
                        t.runMps1[s * 13 + k][0] = static_cast<uint16_t>(range);
                        t.runMps1[s * 13 + k][1] = static_cast<uint16_t>(shifts);
                    } else {
                        uint16_t* e = t.runMps0[s * 13 + k];
                        e[0] = static_cast<uint16_t>(range);
                        e[1] = static_cast<uint16_t>(shifts);
                        e[2] = static_cast<uint16_t>(state);
                        e[3] = static_cast<uint16_t>(m);
                    }
                }
            }
        }
        return t;
    }();
    return tables;
}

// Initialised at run time, so it must stay above the public references below, which bind to its
// members in file order.
const Tables& kTables = BuildTables();

inline void AddSingle(uint32_t bin, const uint8_t* context, BinCost* cost) {
    const uint16_t* e = kTables.single[bin * 63 + context[1] * 126 + context[0]];
    cost->whole += e[0];
    cost->fraction += e[1];
    cost->bins += 1;
}

// The 1-bins of a level prefix after its first bin: costs from the run tables; sets the estimation
// range and, when `update`, the context state (the coded form lets the coder update it).
void AddRun(BinCoder* coder, uint32_t run, uint8_t* context, BinCost* cost, bool update) {
    const uint32_t s = context[0];
    if (context[1]) {
        // `run` must be 1 to 13, since entry run - 1 is read. The table starts from range 510, so
        // the earlier shadow_range is dropped. No fraction is added here: the caller adds it once,
        // from the shadow_range left after the last context-coded bin.
        const uint16_t* e = kTables.runMps1[s * 13 + run - 1];
        coder->shadow_range = e[0];
        cost->whole += e[1];
        if (update) context[0] = static_cast<uint8_t>(std::min<uint32_t>(s + run, 62));
    } else {
        const uint16_t* e = kTables.runMps0[s * 13 + run - 1];
        coder->shadow_range = e[0];
        cost->whole += e[1];
        if (update) context[0] = static_cast<uint8_t>(e[2]), context[1] = static_cast<uint8_t>(e[3]);
    }
    cost->bins += static_cast<int32_t>(run);
}

// A 0-bin measured on the estimation range; the context is left as it was.
void MeasureZero(BinCoder* coder, const uint8_t* context, BinCost* cost) {
    uint32_t state = context[0], mps = context[1];
    uint32_t range = Step(coder->shadow_range, 0, &state, &mps);
    cost->whole += Normalise(&range);
    cost->bins += 1;
    coder->shadow_range = range;
}

// Counts k one-bins, a zero and k suffix bits: 0 takes 1 bin, while 5 loses 1 and then 2, stops at
// k = 2 and takes 5.
inline int ExpGolombBins(uint32_t value) {
    int k = 0;
    while (value >= (1u << k)) value -= 1u << k, ++k;
    return 2 * k + 1;
}

}  // namespace

const uint16_t (&mTbl)[262] = kTables.m;
const uint16_t (&table3_encode_symbols)[252][4] = kTables.single;
const uint16_t (&table_encode_symbols)[63 * 13][2] = kTables.runMps1;
const uint16_t (&table2_encode_symbols)[63 * 13][4] = kTables.runMps0;

void pass2_biari_init_context(uint8_t* context, int32_t m, int32_t n, int32_t qp) {
    // The clamp to 1..126 keeps the state within 0..62, the only rows the cost tables have. 63
    // gives state 0 with MPS 0, and 64 gives state 0 with MPS 1.
    const int32_t pre = std::clamp(((m * std::clamp(qp, 0, 51)) >> 4) + n, 1, 126);
    context[0] = static_cast<uint8_t>(pre <= 63 ? 63 - pre : pre - 64);
    context[1] = pre <= 63 ? 0 : 1;
}

void pass2_biari_encode_symbol_no_cdl(BinCoder* coder, uint32_t bin, uint8_t* context) {
    biari_encode_symbol(coder, bin, context);
}

void pass2_biari_encode_symbol_fast(BinCoder* coder, uint8_t* context) { biari_encode_symbol(coder, 1, context); }

void pass2_biari_encode_symbol(BinCoder* coder, uint8_t* context, BinCost* cost) {
    MeasureZero(coder, context, cost);
    biari_encode_symbol(coder, 0, context);
}

void pass2_biari_encode_symbol_with_estimation(BinCoder* coder, uint32_t bin, uint8_t* context, BinCost* cost) {
    AddSingle(bin, context, cost);
    biari_encode_symbol(coder, bin, context);
}

void pass2_biari_encode_symbol_eq_prob(BinCoder* coder, uint32_t bin) { biari_encode_symbol_eq_prob(coder, bin); }

void pass2_exp_golomb_encode_eq_prob(BinCoder* coder, uint32_t value, BinCost* cost) {
    // Closes the context-coded bins before the range is reset. The bins that follow cost exactly
    // one bit each, and 510 stands for a zero fraction.
    cost->fraction += mTbl[coder->shadow_range - 256];
    coder->shadow_range = 510;
    const int bins = ExpGolombBins(value);
    cost->whole += bins;
    cost->bins += bins;
    int k = 0;
    while (value >= (1u << k)) {
        biari_encode_symbol_eq_prob(coder, 1);
        value -= 1u << k;
        ++k;
    }
    biari_encode_symbol_eq_prob(coder, 0);
    while (k-- > 0) biari_encode_symbol_eq_prob(coder, (value >> k) & 1u);
}

void pass2_unary_exp_golomb_level_encode(BinCoder* coder, uint32_t value, uint8_t* context, BinCost* cost) {
    if (value == 0) {
        pass2_biari_encode_symbol_with_estimation(coder, 0, context, cost);
        return;
    }
    const uint32_t run = std::min<uint32_t>(value, 13);
    // Has to run before the loop, which changes the context that selects the table entry. `update`
    // is false because coding the bins moves the context; true would advance it twice.
    AddRun(coder, run, context, cost, false);
    for (uint32_t k = 0; k < run; ++k) pass2_biari_encode_symbol_fast(coder, context);
    if (value < 13) {
        pass2_biari_encode_symbol(coder, context, cost);
        cost->fraction += mTbl[coder->shadow_range - 256];
        return;
    }
    pass2_exp_golomb_encode_eq_prob(coder, value - 13, cost);
}

void pass1_biari_encode_symbol_with_estimation(uint32_t bin, uint8_t* context, BinCost* cost) {
    AddSingle(bin, context, cost);
    const uint16_t* e = table3_encode_symbols[bin * 63 + context[1] * 126 + context[0]];
    context[0] = static_cast<uint8_t>(e[2]);
    context[1] = static_cast<uint8_t>(e[3]);
}

void pass1_biari_encode_symbol(BinCoder* estimator, uint8_t* context, BinCost* cost) {
    MeasureZero(estimator, context, cost);
    // The row for bin 0, so the bin term drops out. The next state doesn't depend on the range, so
    // a row built from 510 serves here too.
    const uint16_t* e = table3_encode_symbols[context[1] * 126 + context[0]];
    context[0] = static_cast<uint8_t>(e[2]);
    context[1] = static_cast<uint8_t>(e[3]);
}

void pass1_unary_exp_golomb_level_encode(BinCoder* estimator, uint32_t value, uint8_t* context, BinCost* cost) {
    if (value == 0) {
        pass1_biari_encode_symbol_with_estimation(0, context, cost);
        return;
    }
    const uint32_t run = std::min<uint32_t>(value, 13);
    // Nothing is coded in this pass, so AddRun itself must move the context before the closing
    // 0-bin is measured from it.
    AddRun(estimator, run, context, cost, true);
    if (value < 13) {
        pass1_biari_encode_symbol(estimator, context, cost);
        cost->fraction += mTbl[estimator->shadow_range - 256];
        return;
    }
    cost->fraction += mTbl[estimator->shadow_range - 256];
    estimator->shadow_range = 510;
    const int bins = ExpGolombBins(value - 13);
    cost->whole += bins;
    cost->bins += bins;
}
