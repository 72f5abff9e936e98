// The CABAC syntax writers of intra macroblocks: context initialisation and position maps against
// the decoder's own tables, and whole slices of random macroblocks (field pairs included) written
// here and parsed back by the decoder's macroblock decoders, with pass 1's costs beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "avcu/avcu_decoder.h"
#include "bitstream/bitstream.h"
#include "cabac/cabac_contexts.h"
#include "cabac/cabac_engine.h"
#include "cabac/coefficient_scaling.h"
#include "cabac/intra_mode_prediction.h"
#include "cabac/mb_elements.h"
#include "cabac/mb_type_elements.h"
#include "cabac/neighbour_blocks.h"
#include "cabac/residual_cabac.h"
#include "cabac/residual_tables.h"
#include "macroblock/decoder_kernels.h"
#include "macroblock/macroblock.h"
#include "macroblock/neighbours.h"
#include "macroblock/slice_context.h"
#include "syntax/bit_reader.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"
#include "enc_records.h"
#include "format_table.h"
#include "vesk_test/support.h"

namespace {

// The decoder's slot of a ctxIdx, or -1 (its groups, cabac_contexts.h).
int DecoderSlot(int ctx) {
    // A run of consecutive ctxIdx values that the decoder keeps together from slot on, so ctxIdx 5
    // in the group starting at 3 maps to kAvcuCtxMbType + 2.
    struct Group {
        int first, last, slot;
    };
    static const Group groups[] = {
        {70, 72, kAvcuCtxMbFieldDecodingFlag},  {3, 10, kAvcuCtxMbType},
        {399, 401, kAvcuCtxTransformSize8x8Flag}, {73, 76, kAvcuCtxCbpLuma},
        {77, 84, kAvcuCtxCbpChroma},             {60, 63, kAvcuCtxMbQpDelta},
        {68, 68, kAvcuCtxPrevIntraPredModeFlag},  {69, 69, kAvcuCtxRemIntraPredMode},
        {64, 67, kAvcuCtxIntraChromaPredMode},    {436, 450, kAvcuCtxFieldSignificant8x8},
        {451, 459, kAvcuCtxFieldLast8x8},         {277, 337, kAvcuCtxFieldSignificant},
        {338, 398, kAvcuCtxFieldLast},            {402, 416, kAvcuCtxFrameSignificant8x8},
        {417, 425, kAvcuCtxFrameLast8x8},         {105, 165, kAvcuCtxFrameSignificant},
        {166, 226, kAvcuCtxFrameLast},            {85, 104, kAvcuCtxCodedBlockFlag},
        {426, 435, kAvcuCtxCoeffAbsLevel8x8},     {227, 275, kAvcuCtxCoeffAbsLevel},
    };
    for (const Group& g : groups) {
        if (ctx >= g.first && ctx <= g.last) return g.slot + ctx - g.first;
    }
    // No group has this index. The test uses the result as an array index, so each entry of
    // UsedContexts must fall in a group.
    return -1;
}

// The ctxIdx ranges the intra syntax of 4:2:0 macroblocks reads.
std::vector<int> UsedContexts() {
    // Luma is coded with 8x8 transforms only, so of the coded-block-flag, significance, last and
    // level contexts just the chroma DC, chroma AC and 8x8 ones appear. The ranges add up to 184
    // indices.
    const int ranges[][2] = {{3, 5},     {60, 63},   {64, 67},   {68, 69},   {70, 72},   {73, 84},   {97, 104},
                             {149, 165}, {210, 226}, {257, 275}, {321, 337}, {382, 398}, {399, 401}, {402, 459}};
    std::vector<int> used;
    for (const auto& r : ranges) {
        for (int c = r[0]; c <= r[1]; ++c) used.push_back(c);
    }
    return used;
}

TEST(KelvarSyntaxWriters, ContextInitialisationAndMapsEqualTheDecoders) {
    const std::vector<int> used = UsedContexts();
    ASSERT_EQ(static_cast<int>(used.size()), kPass1States);
    // -12 is the lowest luma QP of 10-bit video, where the range is extended downwards by 6 for
    // each extra bit.
    for (int qp = -12; qp <= 51; ++qp) {
        BinCoder c;
        // No state index reaches 0xFF, so after the call each entry that still has it was left
        // alone. The count further down, with the limit of 62 below it, shows that exactly the
        // used contexts were set.
        std::memset(c.contexts, 0xFF, sizeof(c.contexts));
        pass2_init_contexts(&c, qp);
        AvcuCabacContexts d{};
        // The decoder's initialisation gets the QP clipped at 0, which is what negative QPs must
        // amount to in the writer as well.
        InitCabacContextsI(std::max(qp, 0), &d);
        int touched = 0;
        for (int ctx = 0; ctx < 1024; ++ctx) touched += c.contexts[ctx][0] != 0xFF;
        EXPECT_EQ(touched, kPass1States) << qp;
        for (int ctx : used) {
            ASSERT_LE(c.contexts[ctx][0], 62) << "ctxIdx " << ctx;
            // The decoder packs a context into one value, state index above the most probable
            // symbol: state 10 with symbol 1 is 21.
            EXPECT_EQ(c.contexts[ctx][0] << 1 | c.contexts[ctx][1], d.slot[DecoderSlot(ctx)]) << "ctxIdx " << ctx << " QP " << qp;
        }
    }
    // Pass 1 starts from the QP 26 states, and every QP of the slice gives it the same ones.
    BinCoder at26, pass1;
    pass2_init_contexts(&at26, 26);
    std::memset(pass1.contexts, 0xFF, sizeof(pass1.contexts));
    pass1_init_contexts(pass1.contexts);
    for (int ctx : used) {
        EXPECT_EQ(pass1.contexts[ctx][0], at26.contexts[ctx][0]) << ctx;
        EXPECT_EQ(pass1.contexts[ctx][1], at26.contexts[ctx][1]) << ctx;
    }
    EXPECT_EQ(sizeof(INIT_pass1), 2u * kPass1States);

    // The last position, 63, has no significance or last flag of its own, so the maps are compared
    // for 63 entries; the 15 below are the 4x4 counterpart.
    for (int i = 0; i < 63; ++i) {
        EXPECT_EQ(pos2ctx_map8x8[i], kAvcuSigCtxInc8x8Frame[i]) << i;
        EXPECT_EQ(pos2ctx_map8x8i[i], kAvcuSigCtxInc8x8Field[i]) << i;
        EXPECT_EQ(pos2ctx_last8x8[i], kAvcuLastCtxInc8x8[i]) << i;
    }
    for (int i = 0; i < 15; ++i) EXPECT_EQ(pos2ctx_map4x4[i], i);
}

// ---- Whole slices ------------------------------------------------------------------------------

struct Block {
    std::vector<std::pair<int, int>> coefficients;  // (scan position, level), ascending positions
};

// A macroblock as it is to be written, independent of its neighbours. WriteSlice may change modes
// and field, so whoever checks the written slice must use the plans as it left them.
struct MbPlan {
    int field = 0;
    // Luma 8x8 blocks in bits 0 to 3, chroma pattern above them: 0 none, 1 DC only, 2 DC and AC.
    // 37 is luma blocks 0 and 2 with full chroma.
    int cbp = 0;
    int modes[4] = {};  // -1 or rem_intra8x8_pred_mode
    int chromaMode = 0;
    int delta = 0;
    int qp = 0;  // after mb_qp_delta
    Block luma[4];
    // The flags and blocks of chroma are filled whatever cbp says; they count only when its chroma
    // pattern calls for them.
    bool dcCoded[2] = {};
    Block dc[2];
    bool acCoded[2][4] = {};
    Block ac[2][4];
};

// Draws a nonzero level. Gentle magnitudes are 1 in 70 of 100 cases, 2 to 4 in 25 and 5 to 40 in
// the other 5.
int Level(std::mt19937& rng, bool gentle) {
    const uint32_t pick = rng() % 100;
    if (gentle) {
        const int magnitude = pick < 70 ? 1 : (pick < 95 ? 2 + static_cast<int>(rng() % 3) : 5 + static_cast<int>(rng() % 36));
        return rng() & 1 ? -magnitude : magnitude;
    }
    // Here 1 makes up 55 in 100, and one draw in twenty goes from 15 to 3014. CABAC codes
    // magnitudes from 15 on with an Exp-Golomb suffix behind the unary prefix, so both forms
    // occur.
    int magnitude = 1;
    if (pick >= 55 && pick < 82) magnitude = 2 + static_cast<int>(rng() % 2);
    else if (pick >= 82 && pick < 95) magnitude = 4 + static_cast<int>(rng() % 14);
    else if (pick >= 95) magnitude = 15 + static_cast<int>(rng() % 3000);
    return rng() & 1 ? -magnitude : magnitude;
}

// Builds a block of at least one coefficient at distinct positions: six times in ten it has 1 to
// 4, three times 1 to size, and once it is full. The gentle form caps the count at 10 or less.
Block RandomBlock(std::mt19937& rng, int size, bool gentle = false) {
    int count;
    const uint32_t pick = rng() % 10;
    if (pick < 6) count = 1 + static_cast<int>(rng() % 4);
    else if (pick < 9) count = 1 + static_cast<int>(rng() % size);
    else count = size;
    if (gentle) count = std::min(count, 1 + static_cast<int>(rng() % 10));
    std::vector<int> positions(size);
    std::iota(positions.begin(), positions.end(), 0);
    std::shuffle(positions.begin(), positions.end(), rng);
    positions.resize(count);
    // A third of the blocks end at the final position, where no last flag is coded.
    if (rng() % 3 == 0 && std::find(positions.begin(), positions.end(), size - 1) == positions.end()) positions[0] = size - 1;
    // FillRecord turns positions into runs by subtraction and needs them ascending, which neither
    // the shuffle nor the replaced entry guarantees.
    std::sort(positions.begin(), positions.end());
    Block b;
    for (int p : positions) b.coefficients.emplace_back(p, Level(rng, gentle));
    return b;
}

// Converts positions to the run-level form the writers take, where a run counts the zeros before a
// level: positions 2, 3 and 7 give runs 2, 0 and 3. Returns the number of levels; entries behind
// them are 0.
template <int N>
int FillRecord(const Block& b, int16_t (&levels)[N], int16_t (&runs)[N]) {
    std::fill(levels, levels + N, int16_t{0});
    std::fill(runs, runs + N, int16_t{0});
    int previous = -1;
    int k = 0;
    for (const auto& [position, level] : b.coefficients) {
        levels[k] = static_cast<int16_t>(level);
        runs[k] = static_cast<int16_t>(position - previous - 1);
        previous = position;
        ++k;
    }
    return k;
}

LumaCoefficients LumaRecord(const Block& b) {
    LumaCoefficients r;
    const int count = FillRecord(b, r.levels, r.runs);
    // The count shares the last run entry: 1 level stores ~1 = -2. A full block keeps the run of
    // its last level there, which is 0 and so can't be taken for a count.
    if (count < 64) r.runs[63] = static_cast<int16_t>(~count);
    return r;
}

ChromaAcCoefficients AcRecord(const Block& b) {
    ChromaAcCoefficients r;
    r.count = static_cast<int16_t>(FillRecord(b, r.levels, r.runs));
    return r;
}

ChromaDcCoefficients DcRecord(const Block& b) {
    ChromaDcCoefficients r;
    const int count = FillRecord(b, r.levels, r.runs);
    if (count < 4) r.runs[3] = static_cast<int16_t>(~count);
    return r;
}

constexpr uint32_t kINxN = 64;

// condTermFlagN rules of the standard, on the decoder's records.
uint32_t FieldPairTerm(const AvcuMacroblock* n) { return n != nullptr && n->mb_structure != 2 ? 1u : 0u; }
// The term is inverted: a neighbour quadrant without coefficients gives 1, a coded one 0. A
// missing neighbour counts like a coded one.
uint32_t LumaPatternTerm(const AvcuMacroblock* n, int quadrant) {
    if (n == nullptr) return 0;
    return ((n->CodedBlockPatternLuma >> quadrant) & 1u) ^ 1u;
}
// Records hold the chroma pattern as 0, 1 or 3, so need 1 asks for any chroma and need 3 for AC as
// well.
uint32_t ChromaPatternTerm(const AvcuMacroblock* n, uint32_t need) {
    return n != nullptr && (n->CodedBlockPatternChroma & need) == need ? 1u : 0u;
}
// Intra macroblocks see an unavailable neighbour block as coded.
uint32_t ChromaDcTerm(const AvcuMacroblock* n, int component) {
    if (n == nullptr) return 1;
    return n->CodedBlockPatternChroma == 0 ? 0u : (n->coded_flags_dc >> component) & 1u;
}
// Bits 0 to 3 of the mask are the blocks of component 0, bits 16 to 19 those of component 1. A
// neighbour without AC, its pattern other than 3, gives 0 whatever its mask holds.
uint32_t ChromaAcTerm(const AvcuMacroblock* n, int component, int block) {
    if (n == nullptr) return 1;
    return n->CodedBlockPatternChroma != 3 ? 0u : (n->coded_mask_chroma_ac >> (16 * component + block)) & 1u;
}

// Both passes over one macroblock: pass 2 codes into `coder`, pass 1 costs into `estimator`
// (which starts from the same context states).
struct Passes {
    BinCoder* coder;
    BinCoder* estimator;
    BinCost coded{};         // residual costs of pass 2
    BinCost estimatedAll{};  // every bin pass 1 costs
    // Pass 1's residual costs, kept apart from estimatedAll so that they can be compared with
    // coded; the slice total is the sum of both.
    BinCost estimatedResidual{};
};

// Writes one macroblock in syntax order with both passes, taking each context increment from the
// neighbour records. m must already have its neighbours, type and intra modes; patterns and coded
// flags are stored in it on the way, because later blocks and macroblocks derive their increments
// from them.
void WriteMacroblock(const MbPlan& plan, bool mbaff, bool top, AvcuMacroblock* m, int previousDelta, Passes* p) {
    BinCoder* c = p->coder;
    BinCoder* e = p->estimator;
    const bool field = m->mb_structure != 2;
    // Both coders need the same increments, or pass 1 would cost bins in other contexts than pass
    // 2 codes them in.
    auto setIncrements = [&](int index, uint32_t value) {
        c->increments[index] = static_cast<uint8_t>(value);
        e->increments[index] = static_cast<uint8_t>(value);
    };
    const AvcuMacroblock* a = avcu_cabac::Available(m, m->mb_a, kAvcuNeighbourLeft);
    const AvcuMacroblock* b = avcu_cabac::Available(m, m->mb_b, kAvcuNeighbourTop);
    (void)top;
    (void)mbaff;
    setIncrements(kIncMbType, (a != nullptr && a->mb_type != kINxN) + (b != nullptr && b->mb_type != kINxN));
    pass2_writeMB_I8MB_CABAC(c);
    pass1_writeMB_I8MB_CABAC(e, &p->estimatedAll);
    setIncrements(kIncTransform8x8, (a != nullptr ? a->transform_size_8x8_flag : 0u) + (b != nullptr ? b->transform_size_8x8_flag : 0u));
    pass2_writeMB_transform_size_CABAC(c);
    pass1_writeMB_transform_size_CABAC(e, &p->estimatedAll);
    for (int k = 0; k < 4; ++k) {
        pass2_writeIntraPredMode_CABAC(c, plan.modes[k]);
        pass1_writeIntraPredMode_CABAC(e, plan.modes[k], &p->estimatedAll);
    }
    auto chromaModeTerm = [](const AvcuMacroblock* n) { return n != nullptr && n->intra_chroma_pred_mode != 0 ? 1u : 0u; };
    setIncrements(kIncChromaPredMode, chromaModeTerm(a) + chromaModeTerm(b));
    const int32_t chromaBins = pass2_writeCIPredMode_CABAC(c, plan.chromaMode);
    // Truncated unary with a limit of 3: modes 0, 1, 2 and 3 take 1, 2, 3 and 3 bins, as the
    // longest code drops its closing zero.
    EXPECT_EQ(chromaBins, std::min(plan.chromaMode + 1, 3));
    EXPECT_EQ(pass1_writeCIPredMode_CABAC(e, plan.chromaMode, &p->estimatedAll), chromaBins);

    // One bit for each half of the left edge. Next to a pair of the other kind in MBAFF, the upper
    // and lower half can have different left macroblocks, so each half is looked up by itself.
    uint32_t left = 0;
    for (int half = 0; half < 2; ++half) {
        const avcu_cabac::LeftNeighbour l = avcu_cabac::FindLeft(m, 2 * half, 4, mbaff);
        left |= LumaPatternTerm(l.record, avcu_cabac::LumaBlock(3, l.row) >> 2) << half;
    }
    setIncrements(kIncCbpLeft, left);
    setIncrements(kIncCbpTop, LumaPatternTerm(b, 2) | LumaPatternTerm(b, 3) << 1);
    // Left counts 1 and top 2. The first bin asks whether the neighbour has chroma at all, the
    // second whether it has AC.
    setIncrements(kIncChromaCbpBin0, ChromaPatternTerm(a, 1) + 2 * ChromaPatternTerm(b, 1));
    setIncrements(kIncChromaCbpBin1, ChromaPatternTerm(a, 3) + 2 * ChromaPatternTerm(b, 3));
    pass2_writeCBP_CABAC(c, plan.cbp);
    pass1_writeCBP_CABAC(e, plan.cbp, &p->estimatedAll);
    m->CodedBlockPatternLuma = static_cast<uint8_t>(plan.cbp & 15);
    const int chroma = plan.cbp >> 4;
    // The decoder's records hold DC plus AC as 3, one bit for each; with 2 stored here,
    // ChromaPatternTerm and ChromaAcTerm would miss it.
    m->CodedBlockPatternChroma = static_cast<uint8_t>(chroma == 2 ? 3 : chroma);
    // Without any coded block neither a QP delta nor residual data follows.
    if (plan.cbp == 0) return;

    // The context of the first bin depends on whether the preceding macroblock carried a nonzero
    // delta, not on the neighbours to the left or above.
    const int32_t dquantBins = pass2_writeDquant_CABAC(c, plan.delta, previousDelta != 0);
    EXPECT_EQ(pass1_writeDquant_CABAC(e, plan.delta, previousDelta != 0, &p->estimatedAll), dquantBins);

    auto both = [&](auto coded, auto estimated) {
        coded(&p->coded);
        estimated(&p->estimatedResidual);
    };
    for (int q = 0; q < 4; ++q) {
        // An 8x8 luma block has no coded block flag here; its cbp bit alone says whether it is
        // coded.
        if (((plan.cbp >> q) & 1) == 0) continue;
        const LumaCoefficients r = LumaRecord(plan.luma[q]);
        both([&](BinCost* cost) { pass2_write_significance_map_LumaAC(c, field, &r, cost); },
             [&](BinCost* cost) { pass1_write_significance_map_LumaAC(e, field, &r, cost); });
    }
    if (chroma == 0) return;
    for (int component = 0; component < 2; ++component) {
        const uint32_t increment = ChromaDcTerm(a, component) + 2 * ChromaDcTerm(b, component);
        const uint32_t flag = plan.dcCoded[component] ? 1u : 0u;
        both([&](BinCost* cost) { pass2_write_coded_block_flag(c, kCatChromaDc, increment, flag, cost); },
             [&](BinCost* cost) { pass1_write_coded_block_flag(e, kCatChromaDc, increment, flag, cost); });
        m->coded_flags_dc = static_cast<uint8_t>(m->coded_flags_dc | flag << component);
        if (!flag) continue;
        const ChromaDcCoefficients r = DcRecord(plan.dc[component]);
        both([&](BinCost* cost) { pass2_write_significance_map_ChromaDC(c, field, &r, cost); },
             [&](BinCost* cost) { pass1_write_significance_map_ChromaDC(e, field, &r, cost); });
    }
    if (chroma != 2) return;
    for (int component = 0; component < 2; ++component) {
        for (int block = 0; block < 4; ++block) {
            // The four blocks lie two by two: block 3 is column 1, row 1, with block 2 to its left
            // and block 1 above it.
            const int column = block & 1;
            const int row = block >> 1;
            uint32_t termA;
            if (column > 0) {
                termA = (m->coded_mask_chroma_ac >> (16 * component + block - 1)) & 1u;
            } else {
                const avcu_cabac::LeftNeighbour l = avcu_cabac::FindLeft(m, row, 2, mbaff);
                termA = ChromaAcTerm(l.record, component, 2 * l.row + 1);
            }
            // In the top row the block above is in the bottom row of macroblock b, which is block
            // 2 or 3.
            const uint32_t termB = row > 0 ? (m->coded_mask_chroma_ac >> (16 * component + block - 2)) & 1u
                                           : ChromaAcTerm(b, component, 2 + column);
            const uint32_t flag = plan.acCoded[component][block] ? 1u : 0u;
            both([&](BinCost* cost) { pass2_write_coded_block_flag(c, kCatChromaAc, termA + 2 * termB, flag, cost); },
                 [&](BinCost* cost) { pass1_write_coded_block_flag(e, kCatChromaAc, termA + 2 * termB, flag, cost); });
            // Stored right away, as the next blocks of this macroblock read it: block 1 looks at
            // block 0, blocks 2 and 3 at the row above.
            m->coded_mask_chroma_ac |= flag << (16 * component + block);
            if (!flag) continue;
            const ChromaAcCoefficients r = AcRecord(plan.ac[component][block]);
            both([&](BinCost* cost) { pass2_write_significance_map_ChromaAC(c, field, &r, cost); },
                 [&](BinCost* cost) { pass1_write_significance_map_ChromaAC(e, field, &r, cost); });
        }
    }
}

// What the decoder should leave in the residual arrays: the planned levels scaled (flat list of 16)
// and inverse-transformed by the decoder's own steps.
void ExpectedResidual(const MbPlan& plan, bool field, int qp, int qpc, const int16_t* levelScale, int16_t* luma,
                      int16_t (*chroma)[128]) {
    using namespace avcu_scaling;
    const AvcuDecoderKernels* k = KernelsOrPlain(nullptr);
    const uint8_t* scan8x8 = field ? kAvcuScan8x8Field : kAvcuScan8x8ZigZag;
    const uint8_t* scan4x4 = field ? kAvcuScan4x4Field : kAvcuScan4x4ZigZag;
    std::fill(luma, luma + 256, int16_t{0});
    for (int q = 0; q < 4; ++q) {
        if (((plan.cbp >> q) & 1) == 0) continue;
        alignas(16) int32_t coeffs[64] = {};
        // A list position goes through the scan the macroblock's kind calls for, field or frame,
        // to its place in the coefficient block; the weight is the flat 16.
        for (const auto& [position, level] : plan.luma[q].coefficients) coeffs[scan8x8[position]] = Scale(level, 16, Scaling8x8(qp));
        // The residual is 16 samples wide, so quadrant 3 starts at 128 + 8 = 136.
        k->inverse_8x8(coeffs, luma + 128 * (q >> 1) + 8 * (q & 1));
    }
    const int chromaPattern = plan.cbp >> 4;
    for (int component = 0; component < 2; ++component) {
        alignas(16) int32_t coeffs[128] = {};
        // dcCoded may be set in a plan whose chroma pattern is 0; such a block was not written and
        // must not be expected.
        if (chromaPattern != 0 && plan.dcCoded[component]) {
            int32_t c[8] = {};
            for (const auto& [position, level] : plan.dc[component].coefficients) c[position] = level;
            ScaleChromaDc(c, false, levelScale + kAvcuLevelScale4x4Intra + 96 * (1 + component), qpc, coeffs);
        }
        for (int block = 0; chromaPattern == 2 && block < 4; ++block) {
            if (!plan.acCoded[component][block]) continue;
            for (const auto& [position, level] : plan.ac[component][block].coefficients) {
                // AC position 0 is scan position 1, because the DC coefficient is coded apart.
                coeffs[16 * block + scan4x4[position + 1]] = Scale(level, 16, Scaling4x4(qpc));
            }
        }
        std::fill(chroma[component], chroma[component] + 128, int16_t{0});
        k->inverse_4x4_quad(coeffs, chroma[component]);
    }
}

// gentle: levels and QPs that keep a reconstructing decoder inside conforming sample ranges.
MbPlan RandomPlan(std::mt19937& rng, int* qp, bool gentle = false) {
    // *qp is the QP left by the macroblock before and is moved on by the delta, so plans have to
    // be drawn in coding order.
    MbPlan plan;
    plan.field = static_cast<int>(rng() & 1);
    const uint32_t pick = rng() % 8;
    // One in eight has nothing coded, one in eight at most luma; the rest range over all 48
    // patterns, 16 luma times 3 chroma.
    plan.cbp = pick == 0 ? 0 : (pick == 1 ? static_cast<int>(rng() % 16) : static_cast<int>(rng() % 48));
    for (int& mode : plan.modes) mode = rng() % 5 < 2 ? -1 : static_cast<int>(rng() % 8);
    plan.chromaMode = static_cast<int>(rng() % 4);
    if (plan.cbp != 0) {
        // The delta exists only with a nonzero cbp. A third of them are drawn from -4 to 4, and
        // outside gentle mode one in 40 from -26 to 26.
        int delta = rng() % 3 == 0 ? static_cast<int>(rng() % 9) - 4 : 0;
        if (rng() % 40 == 0 && !gentle) delta = static_cast<int>(rng() % 53) - 26;
        // A delta that would leave the range is dropped, not wrapped, so plan.qp is the starting
        // QP plus the deltas so far.
        if (*qp + delta < (gentle ? 16 : -12) || *qp + delta > (gentle ? 36 : 51)) delta = 0;
        plan.delta = delta;
        *qp += delta;
    }
    plan.qp = *qp;
    for (int q = 0; q < 4; ++q) {
        if ((plan.cbp >> q) & 1) plan.luma[q] = RandomBlock(rng, 64, gentle);
    }
    for (int component = 0; component < 2; ++component) {
        plan.dcCoded[component] = rng() % 5 != 0;
        if (plan.dcCoded[component]) plan.dc[component] = RandomBlock(rng, 4, gentle);
        for (int block = 0; block < 4; ++block) {
            plan.acCoded[component][block] = rng() % 5 < 3;
            if (plan.acCoded[component][block]) plan.ac[component][block] = RandomBlock(rng, 15, gentle);
        }
    }
    return plan;
}

struct SliceCase {
    int width, height;  // macroblocks
    // Macroblock pairs; the height must then be even, as addresses go through the pairs, top and
    // bottom in turn.
    bool mbaff;
    int sliceQp;
    uint32_t seed;
};

TEST(KelvarSyntaxWriters, FinalScanPositionAndTruncatedUnaryBins) {
    // (block kind, positions of +1 coefficients, bins): a coefficient at the final position codes
    // neither significance nor last flag; elsewhere the last one codes both.
    struct Case {
        int kind;  // 0 luma 8x8, 1 chroma AC, 2 chroma DC
        std::vector<int> positions;
        int bins;
    };
    std::vector<int> all(64);
    std::iota(all.begin(), all.end(), 0);
    // A level of 1 takes 2 bins, one for the magnitude and one for the sign. For {5, 63} there are
    // 63 significance flags, a last flag at 5 and two levels, 68 in all, written as 62 + 2 + 4.
    const Case cases[] = {
        {0, {63}, 63 + 2},      {0, {62}, 62 + 2 + 2},  {0, {0}, 2 + 2},     {0, all, 63 * 2 + 64 * 2},
        {0, {5, 63}, 62 + 2 + 4}, {1, {14}, 14 + 2},    {1, {13}, 13 + 2 + 2}, {2, {3}, 3 + 2},
        {2, {2}, 2 + 2 + 2},    {2, {0, 1, 2, 3}, 3 * 2 + 4 * 2},
    };
    for (const Case& c : cases) {
        Block b;
        for (int p : c.positions) b.coefficients.emplace_back(p, 1);
        BinCoder estimator{};
        InitEngine(&estimator);
        pass1_init_contexts(estimator.contexts);
        BinCost cost{};
        if (c.kind == 0) {
            const LumaCoefficients r = LumaRecord(b);
            pass1_write_significance_map_LumaAC(&estimator, 0, &r, &cost);
        } else if (c.kind == 1) {
            const ChromaAcCoefficients r = AcRecord(b);
            pass1_write_significance_map_ChromaAC(&estimator, 1, &r, &cost);
        } else {
            const ChromaDcCoefficients r = DcRecord(b);
            pass1_write_significance_map_ChromaDC(&estimator, 0, &r, &cost);
        }
        EXPECT_EQ(cost.bins, c.bins) << c.kind << " " << c.positions.back();
    }

    // Truncated unary codes through a context and its step, read back bin by bin.
    std::vector<uint8_t> data(4096, 0);
    BitBuffer w{0, 0, 0, data.data()};
    BinCoder coder{};
    InitCABACBitstream(&coder, &w);
    InitEngine(&coder);
    pass2_init_contexts(&coder, 30);
    AvcuCabacContexts initial{};
    InitCabacContextsI(30, &initial);
    // 5 lies above the limit of 3 and comes back as 3, since the code has three ones for either.
    const uint32_t values[] = {0, 1, 2, 3, 3, 2, 5, 1};
    // The first bin uses the given context and the later ones the context 2 further on, which is
    // why the reader below switches from entry 1 to entry 3. The last argument is the limit.
    for (uint32_t v : values) pass2_unary_bin_max_encode(&coder, v, coder.contexts[kCtxChromaPredMode + 1], 2, 3);
    // The order matters: terminating bin, closing of the arithmetic code, then flush, and only
    // then is byte_count read.
    pass2_biari_encode_symbol_final1(&coder);
    pass2_arienco_done_encoding(&coder);
    flush(&coder);
    std::vector<uint32_t> words(coder.byte_count / 4 + 2, 0);
    // The bit reader takes 32-bit words with the first byte on top: bytes 1, 2, 3, 4 become
    // 0x01020304. The vector is longer than the data, so reading ahead finds zeros.
    for (int32_t i = 0; i < coder.byte_count; ++i) words[i / 4] |= static_cast<uint32_t>(data[i]) << (24 - 8 * (i % 4));
    AvcuBitReader reader;
    InitBitReader(words.data(), static_cast<uint32_t>(coder.byte_count), &reader);
    AvcuCabacEngine d{};
    InitCabacDecodingEngine(&reader, &d);
    uint8_t* first = &initial.slot[kAvcuCtxIntraChromaPredMode + 1];
    uint8_t* rest = &initial.slot[kAvcuCtxIntraChromaPredMode + 3];
    for (uint32_t v : values) {
        // A code ends at its first 0 bin or, without one, after three 1 bins.
        uint32_t decoded = 0;
        while (decoded < 3 && DecodeDecisionCabac(&d, decoded == 0 ? first : rest, &reader)) ++decoded;
        EXPECT_EQ(decoded, std::min(v, 3u));
    }
    EXPECT_EQ(DecodeTerminateCabac(&d, &reader), 1u);

    // A 10-bit slice at QP -5 starts from the states of QP 0.
    BinCoder low{}, zero{};
    pass2_init_contexts(&low, -5);
    pass2_init_contexts(&zero, 0);
    EXPECT_EQ(std::memcmp(low.contexts, zero.contexts, sizeof(low.contexts)), 0);
}

// A slice of planned macroblocks written by pass 2 (contexts from the slice QP) and walked by pass 1
// beside it, its estimator starting either from the coder's states or from INIT_pass1.
struct WrittenSlice {
    std::vector<uint8_t> data = std::vector<uint8_t>(1 << 23, 0);
    int32_t bytes = 0;
    BinCoder coder{};
    BinCoder estimator{};
    BinCost coded{}, estimatedAll{}, estimatedResidual{};
    std::vector<AvcuMacroblock> shadow;  // what the decoder should leave in its records
};

// Optional: `header` writes the slice header in front of the slice data; `chooseMode` picks the
// luma mode code (-1 or rem) of block k of a macroblock from its predicted mode.
using HeaderWriter = std::function<void(BitBuffer*)>;
using ModeChooser = std::function<int(int addr, int block, int predicted)>;

// The plans are written to as well: a bottom macroblock takes its top's field flag, and
// chooseMode, if given, sets the mode codes. ParseBack must see the result.
void WriteSlice(const SliceCase& sc, std::vector<MbPlan>& plans, bool pass1FromInit, WrittenSlice* out,
                const HeaderWriter& header = nullptr, const ModeChooser& chooseMode = nullptr) {
    const int count = sc.width * sc.height;
    out->shadow.assign(count, AvcuMacroblock{});
    std::memset(static_cast<void*>(out->shadow.data()), 0, sizeof(AvcuMacroblock) * count);
    AvcuSeqParamSet sps{};
    sps.PicWidthInMbs = sc.width;
    AvcuSliceHeader slice{};
    slice.sps = &sps;
    slice.first_mb = out->shadow.data();
    BitBuffer w{0, 0, 0, out->data.data()};
    // The header has to be in the buffer, and byte-aligned, before the CABAC writer takes it over.
    if (header) header(&w);
    BinCoder& coder = out->coder;
    BinCoder& estimator = out->estimator;
    InitCABACBitstream(&coder, &w);
    InitEngine(&coder);
    pass2_init_contexts(&coder, sc.sliceQp);
    InitEngine(&estimator);
    if (pass1FromInit) {
        pass1_init_contexts(estimator.contexts);
    } else {
        // From equal states pass 1 must arrive at pass 2's residual costs and final states
        // exactly; from INIT_pass1 it starts at QP 26 whatever the slice QP.
        std::memcpy(estimator.contexts, coder.contexts, sizeof(coder.contexts));
    }
    Passes passes{&coder, &estimator};
    int previousDelta = 0;
    for (int addr = 0; addr < count; ++addr) {
        AvcuMacroblock* m = &out->shadow[addr];
        // The decoder's picture stores number their records; a bottom frame macroblock beside a
        // field pair finds its left rows by that number.
        m->mb_addr = static_cast<uint16_t>(addr);
        const bool top = (addr & 1) == 0;
        MbPlan& plan = plans[addr];
        if (!sc.mbaff) {
            SetMacroblockNeighbours(&slice, static_cast<uint32_t>(addr), m);
        } else {
            // Three steps in fixed order: the pair's neighbours, the field flag coded from them,
            // then their adjustment to the field or frame kind just settled.
            SetPairNeighbours(&slice, static_cast<uint32_t>(addr), m);
            if (top) {
                // Only a pair's top macroblock carries the flag; the increment counts the left and
                // upper neighbours that are field coded.
                const uint32_t increment = FieldPairTerm(m->mb_a) + FieldPairTerm(m->mb_b);
                coder.increments[kIncMbField] = estimator.increments[kIncMbField] = static_cast<uint8_t>(increment);
                pass2_writeFieldModeInfo_CABAC(&coder, plan.field);
                pass1_writeFieldModeInfo_CABAC(&estimator, plan.field, &passes.estimatedAll);
            } else {
                plan.field = plans[addr - 1].field;
            }
            AdjustPairNeighbours(static_cast<uint32_t>(addr), static_cast<uint8_t>(plan.field), m);
        }
        m->mb_type = kINxN;
        m->transform_size_8x8_flag = 1;
        int k = 0;
        // The predicted mode depends on modes already stored for this and neighbouring
        // macroblocks, so codes are turned into modes one block at a time inside the decoder's own
        // walk.
        avcu_cabac::DecodeLumaIntraModes(m, false, sc.mbaff, [&](uint8_t predicted) {
            if (chooseMode) plan.modes[k] = chooseMode(addr, k, predicted);
            const int code = plan.modes[k++];
            // The code skips the predicted mode, which has its own flag: with 2 predicted, codes 0
            // and 1 stand for themselves and 2 to 7 for modes 3 to 8.
            return static_cast<uint8_t>(code < 0 ? predicted : (code < predicted ? code : code + 1));
        });
        m->intra_chroma_pred_mode = static_cast<uint8_t>(plan.chromaMode);
        WriteMacroblock(plan, sc.mbaff, top, m, previousDelta, &passes);
        // Without a coded block no delta was written, and the next macroblock has to see 0.
        previousDelta = plan.cbp != 0 ? plan.delta : 0;
        m->QPY = static_cast<int8_t>(plan.qp);
        // In MBAFF the end-of-slice bin follows the pair, not each macroblock; it is 1 only behind
        // the last one.
        if (!sc.mbaff || !top) {
            if (addr + 1 < count) {
                pass2_biari_encode_symbol_final0(&coder);
            } else {
                pass2_biari_encode_symbol_final1(&coder);
            }
        }
    }
    pass2_arienco_done_encoding(&coder);
    flush(&coder);
    out->bytes = coder.byte_count;
    out->coded = passes.coded;
    out->estimatedAll = passes.estimatedAll;
    out->estimatedResidual = passes.estimatedResidual;
}

// The decoder's slice loop, macroblock decoders and element decoders read a written slice back
// from byte `start` (behind its header) and leave what was planned in their records.
void ParseBack(const SliceCase& sc, const std::vector<MbPlan>& plans, const WrittenSlice& slice, int32_t start) {
    const int count = sc.width * sc.height;
    const int32_t bytes = slice.bytes - start;
    const uint8_t* data = slice.data.data() + start;
    const std::vector<AvcuMacroblock>& shadow = slice.shadow;
    // The decoder's slice loop, macroblock decoders and element decoders read it back.
    std::vector<uint32_t> words((bytes + 3) / 4 + 2, 0);
    for (int32_t i = 0; i < bytes; ++i) words[i / 4] |= static_cast<uint32_t>(data[i]) << (24 - 8 * (i % 4));
    AvcuBitReader reader;
    InitBitReader(words.data(), static_cast<uint32_t>(bytes), &reader);
    AvcuSliceContext context{};
    InitCabacDecodingEngine(&reader, &context.engine);
    InitCabacContextsI(sc.sliceQp, &context.engine.contexts);
    AvcuMbParams params{};
    params.transform_8x8_mode_flag = 1;
    params.chroma_format_idc = 1;
    // Ten-bit samples: 6 for each bit above 8.
    params.QpBdOffsetY = 12;
    params.QpBdOffsetC = 12;
    params.MbaffFrameFlag = sc.mbaff ? 1 : 0;
    std::vector<int16_t> levelScale(kAvcuLevelScaleEntries, 16);
    AvcuCabacResidualTables tables{};
    tables.level_scale = levelScale.data();
    // Frame tables to begin with; in MBAFF they are chosen again at each pair once its field flag
    // is known.
    SelectCabacResidualTables(false, &context.engine.contexts, &tables);
    context.params = &params;
    context.tables = &tables;
    const AvcuMacroblockDecoders* decoders = AvcuBuiltMacroblockDecoders();
    const AvcuCabacIMacroblockDecoder decode = decoders->cabac_i[sc.mbaff][0];
    ASSERT_NE(decode, nullptr);
    std::vector<AvcuMacroblock> decoded(count);
    std::memset(static_cast<void*>(decoded.data()), 0, sizeof(AvcuMacroblock) * count);
    std::vector<AvcuResidual> residuals(count);
    for (int addr = 0; addr < count; ++addr) {
        decoded[addr].mb_addr = static_cast<uint16_t>(addr);
        decoded[addr].residual = &residuals[addr];
    }
    AvcuSeqParamSet sps{};
    sps.PicWidthInMbs = sc.width;
    AvcuSliceHeader header{};
    header.sps = &sps;
    header.first_mb = decoded.data();
    // The decoder carries the QP with the bit-depth offset added, so -12 is 0 here. This and
    // lastDelta are handed on from macroblock to macroblock.
    int8_t qpPrime = static_cast<int8_t>(sc.sliceQp + 12);
    int8_t lastDelta = 0;
    uint8_t field = 0;
    for (int addr = 0; addr < count; ++addr) {
        SCOPED_TRACE(testing::Message() << "macroblock " << addr);
        AvcuMacroblock* mb = &decoded[addr];
        if (!sc.mbaff) {
            SetMacroblockNeighbours(&header, static_cast<uint32_t>(addr), mb);
        } else {
            SetPairNeighbours(&header, static_cast<uint32_t>(addr), mb);
            if ((addr & 1) == 0) {
                // Read before AdjustPairNeighbours, in the same order as WriteSlice, because the
                // flag's context comes from the unadjusted pair neighbours.
                field = static_cast<uint8_t>(DecodeMbFieldDecodingFlagCabac(&context, mb));
                SelectCabacResidualTables(field != 0, &context.engine.contexts, &tables);
            }
            AdjustPairNeighbours(static_cast<uint32_t>(addr), field, mb);
            ASSERT_EQ(field, plans[addr].field);
        }
        ASSERT_EQ(decode(&context, &qpPrime, &lastDelta, mb), 0);
        const AvcuMacroblock& want = shadow[addr];
        ASSERT_EQ(mb->mb_type, kINxN);
        ASSERT_EQ(mb->transform_size_8x8_flag, 1);
        ASSERT_EQ(std::memcmp(mb->intra_pred_mode, want.intra_pred_mode, 16), 0);
        ASSERT_EQ(mb->intra_chroma_pred_mode, want.intra_chroma_pred_mode);
        ASSERT_EQ(mb->CodedBlockPatternLuma, want.CodedBlockPatternLuma);
        ASSERT_EQ(mb->CodedBlockPatternChroma, want.CodedBlockPatternChroma);
        ASSERT_EQ(mb->QPY, want.QPY);
        ASSERT_EQ(mb->coded_flags_dc, want.coded_flags_dc);
        ASSERT_EQ(mb->coded_mask_chroma_ac, want.coded_mask_chroma_ac);
        alignas(16) int16_t luma[256];
        alignas(16) int16_t chroma[2][128];
        // The records keep QPs without the offset, and the scaling wants them with it, hence + 12
        // for both.
        ExpectedResidual(plans[addr], mb->mb_structure != 2, mb->QPY + 12, mb->QPc_cb + 12, levelScale.data(), luma, chroma);
        ASSERT_EQ(std::memcmp(mb->residual->luma, luma, sizeof(luma)), 0);
        for (int c = 0; c < 2; ++c) ASSERT_EQ(std::memcmp(mb->residual->Chroma(c), chroma[c], sizeof(chroma[c])), 0) << c;
        if (!sc.mbaff || (addr & 1)) {
            // Checks that the slice ends exactly at the last macroblock: a 1 too early or a
            // missing 1 would mean reader and writer are out of step.
            ASSERT_EQ(DecodeTerminateCabac(&context.engine, &reader), addr + 1 == count ? 1u : 0u);
        }
    }
}

TEST(KelvarSyntaxWriters, RandomMacroblocksParseBackThroughTheDecoder) {
    const SliceCase cases[] = {
        {9, 4, false, 26, 1}, {6, 6, false, -5, 2}, {7, 5, false, 40, 3}, {8, 6, true, 26, 4},
        {5, 8, true, -12, 5}, {6, 4, true, 51, 6},  {11, 6, true, 10, 7},
    };
    for (const SliceCase& sc : cases) {
        SCOPED_TRACE(testing::Message() << sc.width << "x" << sc.height << (sc.mbaff ? " MBAFF" : "") << " QP " << sc.sliceQp);
        std::mt19937 rng(sc.seed);
        const int count = sc.width * sc.height;
        std::vector<MbPlan> plans;
        int qp = sc.sliceQp;
        for (int addr = 0; addr < count; ++addr) plans.push_back(RandomPlan(rng, &qp));
        auto slice = std::make_unique<WrittenSlice>();
        WriteSlice(sc, plans, false, slice.get());
        const int32_t bytes = slice->bytes;

        // Pass 1 walked the same bins: same residual costs, same final contexts.
        EXPECT_EQ(slice->estimatedResidual.whole, slice->coded.whole);
        EXPECT_EQ(slice->estimatedResidual.fraction, slice->coded.fraction);
        EXPECT_EQ(slice->estimatedResidual.bins, slice->coded.bins);
        EXPECT_EQ(std::memcmp(slice->estimator.contexts, slice->coder.contexts, sizeof(slice->coder.contexts)), 0);
        // Costs are kept in whole bits and 512ths: 10 whole and 256 in fraction are 10.5 bits. The
        // estimate may miss the real size by 1 percent plus 64 bits.
        const double estimate = slice->estimatedAll.whole + slice->estimatedResidual.whole +
                                (slice->estimatedAll.fraction + slice->estimatedResidual.fraction) / 512.0;
        EXPECT_NEAR(estimate, 8.0 * bytes, 0.01 * 8.0 * bytes + 64) << bytes << " bytes";

        // Pass 1 from INIT_pass1 gives the same cost each time it walks the slice; at slice QP 26 it
        // is pass 2's own.
        auto again = std::make_unique<WrittenSlice>();
        auto third = std::make_unique<WrittenSlice>();
        WriteSlice(sc, plans, true, again.get());
        WriteSlice(sc, plans, true, third.get());
        EXPECT_EQ(again->estimatedAll.whole + again->estimatedResidual.whole, third->estimatedAll.whole + third->estimatedResidual.whole);
        EXPECT_EQ(again->estimatedAll.fraction + again->estimatedResidual.fraction,
                  third->estimatedAll.fraction + third->estimatedResidual.fraction);
        if (sc.sliceQp == 26) {
            EXPECT_EQ(again->estimatedResidual.whole, slice->estimatedResidual.whole);
            EXPECT_EQ(again->estimatedResidual.fraction, slice->estimatedResidual.fraction);
        } else {
            EXPECT_NE(again->estimatedResidual.fraction, slice->estimatedResidual.fraction);
        }

        ParseBack(sc, plans, *slice, 0);
    }
}

}  // namespace

// ---- Whole pictures against ffmpeg -----------------------------------------------------------------

namespace {

struct Encoder {
    // Opens the encoder, and the destructor closes it, so a failed assertion that leaves the test
    // early still releases it.
    explicit Encoder(int32_t type) : handle(AVCIntraOpenEncoderLib(type, 1)) {}
    ~Encoder() { AVCIntraCloseEncoderLib(handle); }
    AVCIntraEncoder* handle;
};

// Luma 8x8 modes a block may use: those whose reference samples exist.
std::vector<int> ValidLumaModes(bool top, bool left, bool topLeft) {
    // Mode 2, DC, works without neighbours. Modes 0, 3 and 7 read the row above, 1 and 8 the left
    // column, and 4 to 6 both and the corner.
    std::vector<int> modes = {2};
    if (top) modes.insert(modes.end(), {0, 3, 7});
    if (left) modes.insert(modes.end(), {1, 8});
    if (top && left && topLeft) modes.insert(modes.end(), {4, 5, 6});
    return modes;
}

// Which neighbouring samples a macroblock's intra prediction may read (one slice: only the picture's
// edges take them away). A bottom frame macroblock has its own pair's top macroblock above it; a
// field macroblock, top or bottom, has the pair row above.
struct PredictionSides {
    bool top, left, topLeft;
};
PredictionSides MacroblockSides(const SliceCase& sc, const std::vector<MbPlan>& plans, int addr) {
    // In MBAFF two addresses share a position, as a pair: with 120 macroblocks per row, addresses
    // 240 and 241 open the second pair row.
    const int position = sc.mbaff ? addr / 2 : addr;
    const int column = position % sc.width;
    const bool top = position / sc.width > 0 || (sc.mbaff && (addr & 1) && plans[addr - 1].field == 0);
    return {top, column > 0, top && column > 0};
}

// Planar 16-bit pictures from our decoder through its public API (two workers).
bool DecodeWithOurDecoder(const std::vector<uint8_t>& stream, std::vector<uint8_t>* out, std::string* log) {
    AvcuStreamBuffer first{nullptr, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    AvcuStreamInfo info{};
    if (avcuGetStreamInfo(&first, &info) != 0) return *log = "no SPS", false;
    info.thread_count = 2;
    info.output_fourcc = 0;
    info.timeout_ms = 60000;
    AvcuDecoder* decoder = nullptr;
    if (avcuOpenDecoder(&info, &decoder) != 0) return *log = "open failed", false;
    const size_t bytes = static_cast<size_t>(info.width) * info.height * 3;  // 4:2:0, 16-bit samples
    std::vector<uint8_t> picture(bytes + 16);
    AvcuPicture target{picture.data(), nullptr, 0};
    AvcuStreamBuffer buffer{decoder, stream.data(), static_cast<uint32_t>(stream.size()), 1, 1};
    bool ok = true;
    // The cap keeps a decoder that never reports the end from hanging the test. Running out of
    // calls is not an error here; the caller notices missing pictures by the size of the output.
    for (int calls = 0; calls < 256; ++calls) {
        const uint32_t word = avcuDecodeStream(&buffer, &target);
        // Data the decoder refused is offered again unchanged; once taken, further calls pass an
        // empty buffer to drain it.
        if (!(word & avcuMsgBufferRefused)) buffer = AvcuStreamBuffer{decoder, nullptr, 0, 1, 0};
        if (word & (avcuMsgError | avcuMsgLockFailed)) {
            *log = "decoder error " + std::to_string(avcuGetErrorCode(decoder));
            ok = false;
            break;
        }
        if (word & avcuMsgPictureReady) out->insert(out->end(), picture.begin(), picture.begin() + bytes);
        if (word & avcuMsgEndOfStream) break;
    }
    avcuCloseDecoder(decoder);
    return ok;
}

}  // namespace

TEST(KelvarSyntaxWriters, WholePicturesDecodeAlikeInFfmpegAndOurDecoder) {
    VESK_REQUIRE_TOOL("ffmpeg");
    // 1080p and 720p with every luma and chroma mode the neighbours allow; 1080i with field and frame
    // pair rows (DC prediction throughout, so the field-coded residual contexts are what is checked),
    // and 1080i with a random field flag per pair and every mode the neighbours allow, where frame
    // macroblocks border field pairs and field macroblocks frame pairs on every side.
    struct PictureCase {
        int32_t type;
        uint32_t seed;
        bool mixedPairs;
    };
    const PictureCase cases[] = {{3, 11, false}, {8, 12, false}, {1, 13, false},
                                 {1, 13, true},  {1, 14, true},  {2, 15, true}};
    for (const PictureCase pc : cases) {
        const kelvar::FormatRow* row = kelvar::FindFormatRow(pc.type);
        ASSERT_NE(row, nullptr);
        SCOPED_TRACE(testing::Message() << "type " << pc.type << " seed " << pc.seed << (pc.mixedPairs ? " mixed pairs" : ""));
        const bool mbaff = row->interlaced;
        const bool allModes = !mbaff || pc.mixedPairs;
        const SliceCase sc{row->width / 16, row->height / 16, mbaff, 24, pc.seed};
        std::mt19937 rng(pc.seed);
        const int count = sc.width * sc.height;
        std::vector<MbPlan> plans;
        int qp = sc.sliceQp;
        for (int addr = 0; addr < count; ++addr) {
            plans.push_back(RandomPlan(rng, &qp, true));
            MbPlan& plan = plans.back();
            if (mbaff) {
                if (!pc.mixedPairs) {
                    // Field and frame pairs alternate by pair row: each pair's left neighbour is of
                    // its own kind, its upper neighbour of the other.
                    plan.field = (addr / 2 / sc.width) & 1;
                } else if (addr & 1) {
                    plan.field = plans[addr - 1].field;
                }
            }
            if (!allModes) {
                plan.chromaMode = 0;
                continue;
            }
            const PredictionSides sides = MacroblockSides(sc, plans, addr);
            // Chroma DC is open to all; horizontal needs the left column, vertical the row above,
            // plane both and the corner.
            std::vector<int> chroma = {0};
            if (sides.left) chroma.push_back(1);
            if (sides.top) chroma.push_back(2);
            if (sides.topLeft) chroma.push_back(3);
            // Replaces the mode drawn by RandomPlan, which knows nothing of the picture's edges.
            plan.chromaMode = chroma[rng() % chroma.size()];
        }
        const ModeChooser choose = [&](int addr, int k, int predicted) {
            if (!allModes) return -1;  // every block DC: the predicted mode everywhere
            const PredictionSides sides = MacroblockSides(sc, plans, addr);
            // Blocks 2 and 3 have blocks 0 and 1 of the same macroblock above them, and the
            // right-hand blocks 1 and 3 have a left one.
            const bool top = k >= 2 || sides.top;
            const bool left = (k & 1) || sides.left;
            // The corner of block 3 is in the macroblock itself; that of block 1 lies in the row
            // above, that of block 2 in the left column.
            const bool topLeft = k == 3 || (k == 1 ? sides.top : (k == 2 ? sides.left : sides.topLeft));
            const std::vector<int> modes = ValidLumaModes(top, left, topLeft);
            const int mode = modes[rng() % modes.size()];
            // Inverse of the mapping in WriteSlice: with 3 predicted, mode 5 is sent as 4 and read
            // back as 5, mode 1 is sent as 1.
            return mode == predicted ? -1 : (mode < predicted ? mode : mode - 1);
        };
        auto slice = std::make_unique<WrittenSlice>();
        int32_t headerBytes = 0;
        WriteSlice(sc, plans, false, slice.get(),
                   [&](BitBuffer* w) {
                       WriteSliceHeader(w, 0, mbaff, 0, sc.sliceQp);
                       alignBuffer(w, 1);  // cabac_alignment_one_bits
                       flushBuffer(w);
                       headerBytes = w->byte_count;
                   },
                   choose);
        // Runs before pass2_terminate_slice, which works on the same buffer to make the NAL unit;
        // ParseBack wants the plain payload.
        ParseBack(sc, plans, *slice, headerBytes);
        SliceOutput output{};
        output.rbsp_length = slice->bytes;
        pass2_terminate_slice(slice->data.data(), &output);

        Encoder encoder(pc.type);
        std::vector<uint8_t> stream(512);
        ASSERT_EQ(AVCIntraGetParameterSetLib(encoder.handle, stream.data()), 0);
        // nal_offset and nal_length mark the finished unit within the buffer; it goes behind the
        // 512 bytes that hold the parameter sets.
        stream.insert(stream.end(), slice->data.begin() + output.nal_offset,
                      slice->data.begin() + output.nal_offset + output.nal_length);

        const std::string path = vesk_test::ScratchDir() + "/kelvar_syntax_" + std::to_string(pc.type) + "_" +
                                 std::to_string(pc.seed) + (pc.mixedPairs ? "_mixed" : "");
        vesk_test::WriteFileBytes(path + ".264", stream);
        std::vector<uint8_t> ours;
        std::string log;
        ASSERT_TRUE(DecodeWithOurDecoder(stream, &ours, &log)) << log;
        const vesk_test::CommandResult result = vesk_test::Run("ffmpeg -v error -nostdin -threads 2 -i " + vesk_test::ShellQuote(path + ".264") +
                                                               " -f rawvideo -pix_fmt yuv420p10le -y " +
                                                               vesk_test::ShellQuote(path + ".yuv") + " 2>&1");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        // stderr is folded into the output and the log level is error, so a stream ffmpeg
        // complains about fails even if the exit code is 0.
        EXPECT_EQ(result.output, "");
        const std::vector<uint8_t> reference = vesk_test::ReadFileBytes(path + ".yuv");
        // 1088 coded lines are cropped to 1080 in the output. The size match also matters to
        // std::mismatch, which takes the reference to be at least as long.
        ASSERT_EQ(ours.size(), static_cast<size_t>(row->width) * (row->height == 1088 ? 1080 : row->height) * 3);
        ASSERT_EQ(reference.size(), ours.size());
        const auto mismatch = std::mismatch(ours.begin(), ours.end(), reference.begin());
        EXPECT_TRUE(mismatch.first == ours.end()) << "first difference at byte " << (mismatch.first - ours.begin());
        // A picture of noise and flat areas: most samples are not at the clipping bounds.
        size_t clipped = 0;
        for (size_t i = 0; i + 1 < ours.size(); i += 2) {
            const int v = ours[i] | ours[i + 1] << 8;
            clipped += v == 0 || v == 1023;
        }
        // Half the byte count is the number of samples, and fewer than half of those may sit at a
        // bound, since clipping would hide differences between the decoders.
        EXPECT_LT(clipped, ours.size() / 2 / 2);
        // A failed assertion returns before this, which leaves both files in the scratch
        // directory.
        std::remove((path + ".264").c_str());
        std::remove((path + ".yuv").c_str());
    }
}
