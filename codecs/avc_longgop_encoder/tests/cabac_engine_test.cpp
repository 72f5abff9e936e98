// The long-GOP arithmetic coder: bins coded by it decode back exactly through the AVC decoder's
// engine (random bins over skewed contexts, bypass runs that hold back 0xFFFF chunks, carries into
// them, terminating bins); the carry and chunk mechanics; flush lengths and the stop bit; a full
// buffer; slice start; the snapshot; context initialisation against the decoder's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "cabac/cabac_contexts.h"
#include "cabac/cabac_engine.h"
#include "cabac_engine.h"
#include "syntax/bit_reader.h"

namespace {

enum BinMode : uint8_t { kContext, kBypass, kTerminate };

struct Bin {
    BinMode mode;
    uint8_t context;  // index into the test's context set
    uint8_t value;
};

constexpr int kTestContexts = 24;

// Decoder packing ((pStateIdx << 1) | valMPS) of an encoder context byte.
uint8_t DecoderState(uint8_t c) { return static_cast<uint8_t>(((c & 63) << 1) | (c >> 6)); }

struct Coded {
    std::vector<uint8_t> bytes;
    SliceBitBuffer bits;
    CabacRegisters regs;
    int max_outstanding = 0;
    int zeroed_runs = 0;  // carries that turned two or more held-back chunks into zeros
};

// Codes the bins (then a terminating 1 and the flush) over contexts started from `initial`.
Coded Encode(const std::vector<Bin>& bins, const uint8_t* initial, int capacity, int guard = 16) {
    Coded c;
    c.bytes.assign(static_cast<size_t>(capacity + guard), 0xA5);
    c.bits = SliceBitBuffer{c.bytes.data(), c.bytes.data(), 8, capacity, 0};
    std::memset(&c.regs, 0, sizeof(c.regs));
    ResetBitStream_CABAC(&c.regs, &c.bits);
    uint8_t contexts[kTestContexts];
    std::memcpy(contexts, initial, sizeof(contexts));
    for (const Bin& b : bins) {
        const int held = c.regs.outstanding;
        const uint32_t written = c.regs.byte_count;
        if (b.mode == kContext) biari_encode_symbol(&c.regs, b.value, &contexts[b.context]);
        if (b.mode == kBypass) biari_encode_bypass(&c.regs, b.value);
        if (b.mode == kTerminate) biari_encode_final_symbol(&c.regs, b.value);
        c.max_outstanding = std::max(c.max_outstanding, c.regs.outstanding);
        if (held >= 2 && c.regs.outstanding == 0 && c.regs.byte_count > written &&
            c.bytes[c.regs.byte_count - 1] == 0 && c.bytes[c.regs.byte_count - 2] == 0)
            ++c.zeroed_runs;
    }
    biari_encode_final_symbol(&c.regs, 1);
    TerminateBitStream_CABAC(&c.regs);
    return c;
}

std::vector<uint32_t> Words(const uint8_t* bytes, size_t n) {
    std::vector<uint32_t> words((n + 3) / 4 + 1, 0);
    for (size_t i = 0; i < n; ++i) words[i / 4] |= static_cast<uint32_t>(bytes[i]) << (24 - 8 * (i % 4));
    return words;
}

// Decodes the bins back through the decoder's engine; returns the index of the first mismatch or
// -1, and checks the final terminating 1.
int DecodeMismatch(const std::vector<Bin>& bins, const uint8_t* initial, const uint8_t* bytes, size_t n) {
    const std::vector<uint32_t> words = Words(bytes, n);
    AvcuBitReader reader;
    InitBitReader(words.data(), static_cast<uint32_t>(n), &reader);
    AvcuCabacEngine engine{};
    InitCabacDecodingEngine(&reader, &engine);
    uint8_t states[kTestContexts];
    for (int i = 0; i < kTestContexts; ++i) states[i] = DecoderState(initial[i]);
    for (size_t i = 0; i < bins.size(); ++i) {
        const Bin& b = bins[i];
        uint32_t v = 0;
        if (b.mode == kContext) v = DecodeDecisionCabac(&engine, &states[b.context], &reader);
        if (b.mode == kBypass) v = DecodeBypassCabac(&engine, &reader);
        if (b.mode == kTerminate) v = DecodeTerminateCabac(&engine, &reader);
        if (v != b.value) return static_cast<int>(i);
    }
    if (DecodeTerminateCabac(&engine, &reader) != 1) return static_cast<int>(bins.size());
    // The stop bit was the last 1 of the data: the rest of the last byte is zero.
    EXPECT_NE(bytes[n - 1], 0);
    return -1;
}

std::vector<uint8_t> RandomContexts(std::mt19937& rng) {
    std::vector<uint8_t> c(kTestContexts);
    std::uniform_int_distribution<int> state(0, 62), mps(0, 1);
    for (auto& x : c) x = static_cast<uint8_t>(state(rng) | (mps(rng) << 6));
    return c;
}

// Bins where context k's bin equals its MPS-ish value with a skew of its own; runs of bypass ones
// and, now and then, terminating zeros.
std::vector<Bin> RandomBins(std::mt19937& rng, int count, double bypass_share, int bypass_run) {
    std::vector<Bin> bins;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> ctx(0, kTestContexts - 1);
    while (static_cast<int>(bins.size()) < count) {
        const double r = u(rng);
        if (r < bypass_share) {
            const int run = 1 + static_cast<int>(u(rng) * bypass_run);
            const uint8_t value = u(rng) < 0.8 ? 1 : 0;
            for (int i = 0; i < run; ++i) bins.push_back({kBypass, 0, value});
        } else if (r < bypass_share + 0.01) {
            bins.push_back({kTerminate, 0, 0});
        } else {
            const int k = ctx(rng);
            const double p_one = (k % 6) / 5.0 * 0.98 + 0.01;
            bins.push_back({kContext, static_cast<uint8_t>(k), static_cast<uint8_t>(u(rng) < p_one ? 1 : 0)});
        }
    }
    return bins;
}

// Bypass bins that steer the code interval onto a chunk boundary and keep it straddling there for
// about `ones` halvings (the settled bits turn into a run of ones, held back as 0xFFFF chunks), then
// let it cross: a carry into the held-back chunks. Random context bins come in between.
std::vector<Bin> CarryBins(std::mt19937& rng, int rounds, int ones) {
    std::vector<Bin> bins;
    std::vector<uint8_t> scratch(1 << 16);
    SliceBitBuffer bits{scratch.data(), scratch.data(), 8, 1 << 16, 0};
    CabacRegisters r{};
    ResetBitStream_CABAC(&r, &bits);
    uint8_t contexts[kTestContexts] = {};
    std::uniform_int_distribution<int> bit(0, 1), ctx(0, kTestContexts - 1);
    auto bypass = [&](uint32_t b) {
        biari_encode_bypass(&r, b);
        bins.push_back({kBypass, 0, static_cast<uint8_t>(b)});
    };
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 50; ++i) {
            const int k = ctx(rng);
            const uint8_t b = static_cast<uint8_t>(bit(rng));
            biari_encode_symbol(&r, b, &contexts[k]);
            bins.push_back({kContext, static_cast<uint8_t>(k), b});
        }
        // Onto the boundary: d = distance from the register to 1024, straddling while d < range.
        auto reg = [&] { return static_cast<int64_t>((r.low >> r.bits_to_go) & 1023u); };
        for (int guard = 0; guard < 64 && 1024 - reg() >= static_cast<int64_t>(r.range); ++guard) {
            const int64_t l0 = (2 * reg()) & 1023, l1 = (2 * reg() + r.range) & 1023;
            bypass(1024 - l1 < static_cast<int64_t>(r.range) ? 1 : (1024 - l0 < static_cast<int64_t>(r.range) ? 0 : bit(rng)));
        }
        // Toward a target just above the boundary: it lies e above it, e doubling with each bin.
        double e = static_cast<double>(r.range) * std::ldexp(1.0, -ones);
        const int32_t held_before = r.outstanding;
        for (int step = 0; step < ones + 12; ++step) {
            const double d = static_cast<double>(1024 - reg());
            bypass(d + e >= r.range / 2.0 ? 1 : 0);
            e *= 2;
            if (r.outstanding < held_before) break;
        }
    }
    return bins;
}

TEST(CabacEngine, RandomBinsDecodeBackThroughTheDecoderEngine) {
    struct Case {
        const char* name;
        int bins;
        double bypass_share;
        int bypass_run;
    };
    const Case cases[] = {
        {"context bins only", 20000, 0.0, 0},
        {"mixed with short bypass runs", 20000, 0.2, 8},
        {"long bypass-one runs (0xFFFF chunks held back)", 20000, 0.05, 400},
        {"a few bins", 3, 0.0, 0},
        {"no bins", 0, 0.0, 0},
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            std::mt19937 rng(seed * 7919u);
            const std::vector<uint8_t> initial = RandomContexts(rng);
            const std::vector<Bin> bins = RandomBins(rng, c.bins, c.bypass_share, c.bypass_run);
            const Coded coded = Encode(bins, initial.data(), 1 << 20);
            ASSERT_EQ(coded.bits.status, 0) << c.name;
            ASSERT_EQ(coded.bits.current - coded.bytes.data(), static_cast<ptrdiff_t>(coded.regs.byte_count));
            EXPECT_EQ(coded.regs.bin_count, bins.size() + 1) << c.name;
            EXPECT_EQ(DecodeMismatch(bins, initial.data(), coded.bytes.data(), coded.regs.byte_count), -1)
                << c.name << " seed " << seed;
            if (c.bypass_run == 400) {
                EXPECT_GE(coded.max_outstanding, 3) << c.name;
            }
        }
    }
}

TEST(CabacEngine, CarriesIntoHeldBackChunksDecodeBack) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        const std::vector<Bin> bins = CarryBins(rng, 12, 44);
        std::vector<uint8_t> initial(kTestContexts, 0);
        const Coded coded = Encode(bins, initial.data(), 1 << 16);
        EXPECT_GE(coded.max_outstanding, 2);
        EXPECT_GE(coded.zeroed_runs, 3) << "seed " << seed;
        EXPECT_EQ(DecodeMismatch(bins, initial.data(), coded.bytes.data(), coded.regs.byte_count), -1) << seed;
    }
}

// A carry after several held-back 0xFFFF chunks raises the delayed chunk and releases them as zeros.
TEST(CabacEngine, CarryRaisesTheDelayedChunkAndZeroesHeldBackChunks) {
    std::vector<uint8_t> out(64, 0xA5);
    SliceBitBuffer bits{out.data(), out.data(), 8, 64, 0};
    CabacRegisters r{};
    ResetBitStream_CABAC(&r, &bits);
    r.chunk_buffer = 0x12FF;
    r.bytes_waiting = 2;
    r.outstanding = 3;
    r.bits_to_go = 5;
    r.range = 300;
    r.low = (1u << 26) - (300u << 4);  // a bypass one adds 300 << 4: exactly 2^26
    biari_encode_bypass(&r, 1);
    EXPECT_EQ(r.outstanding, 0);
    EXPECT_EQ(r.low, 0u);
    const uint8_t expected[] = {0x13, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(r.byte_count, sizeof(expected));
    EXPECT_EQ(std::memcmp(out.data(), expected, sizeof(expected)), 0);
    EXPECT_EQ(r.chunk_buffer, 0u);  // the last zero chunk waits
    EXPECT_EQ(r.bytes_waiting, 2);

    // Without a carry the held-back chunks leave as 0xFFFF before the next chunk.
    std::vector<uint8_t> out2(64, 0xA5);
    SliceBitBuffer bits2{out2.data(), out2.data(), 8, 64, 0};
    ResetBitStream_CABAC(&r, &bits2);
    r.byte_count = 0;
    r.chunk_buffer = 0x12FF;
    r.bytes_waiting = 2;
    r.outstanding = 2;
    r.bits_to_go = 1;
    r.range = 256;
    r.low = 0x1234u << 10;
    biari_encode_bypass(&r, 0);  // bits to go reaches 0: chunk 0x1234 leaves
    const uint8_t expected2[] = {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(r.byte_count, sizeof(expected2));
    EXPECT_EQ(std::memcmp(out2.data(), expected2, sizeof(expected2)), 0);
    EXPECT_EQ(r.chunk_buffer, 0x1234u);
    EXPECT_EQ(r.bits_to_go, 16);
}

TEST(CabacEngine, FirstChunkWaitsAndEachLaterChunkWritesThePreviousOne) {
    std::vector<uint8_t> out(16, 0xA5);
    SliceBitBuffer bits{out.data(), out.data(), 8, 16, 0};
    CabacRegisters r{};
    ResetBitStream_CABAC(&r, &bits);
    EXPECT_EQ(r.range, 510u);
    EXPECT_EQ(r.bits_to_go, 17);
    for (int i = 0; i < 17; ++i) biari_encode_bypass(&r, i & 1);
    EXPECT_EQ(r.bytes_waiting, 2);
    EXPECT_EQ(r.byte_count, 0u);
    for (int i = 0; i < 16; ++i) biari_encode_bypass(&r, 0);
    EXPECT_EQ(r.byte_count, 2u);
}

TEST(CabacEngine, MpsLeavingRangeAt256DoesNotRenormalise) {
    std::vector<uint8_t> out(16);
    SliceBitBuffer bits{out.data(), out.data(), 8, 16, 0};
    CabacRegisters r{};
    ResetBitStream_CABAC(&r, &bits);
    // State 0 at range 496 (column 3): rLPS 240 leaves exactly 256.
    ASSERT_EQ(rangTab[0][3], 240);
    r.range = 496;
    uint8_t ctx = 0x40;  // state 0, MPS 1
    biari_encode_symbol(&r, 1, &ctx);
    EXPECT_EQ(r.range, 256u);
    EXPECT_EQ(r.bits_to_go, 17);
    EXPECT_EQ(ctx, 0x41);
    biari_encode_symbol(&r, 0, &ctx);  // LPS at state 1: range 256 - rLPS, rLPS renormalised
    EXPECT_LT(r.bits_to_go, 17);
    EXPECT_EQ(ctx, 0x40);  // state 1 LPS goes back to 0, MPS kept
    uint8_t flip = 0x40;
    biari_encode_symbol(&r, 0, &flip);  // an LPS at state 0 flips the MPS
    EXPECT_EQ(flip, 0x00);
}

TEST(CabacEngine, FlushLengthsByPendingBits) {
    struct Case {
        int pending;
        int bytes;
        int stop_bit;  // bit position of the stop bit in the last byte
    };
    const Case cases[] = {{0, 1, 5}, {5, 1, 0}, {6, 2, 7}, {13, 2, 0}, {14, 3, 7}, {15, 3, 6}};
    for (const Case& c : cases) {
        std::vector<uint8_t> out(8, 0xA5);
        SliceBitBuffer bits{out.data(), out.data(), 8, 8, 0};
        CabacRegisters r{};
        ResetBitStream_CABAC(&r, &bits);
        r.bits_to_go = 16 - c.pending;
        r.low = ((1u << 26) - 1) & ~((1u << (r.bits_to_go + 8)) - 1);  // all pending and code bits one
        TerminateBitStream_CABAC(&r);
        ASSERT_EQ(static_cast<int>(r.byte_count), c.bytes) << c.pending;
        const uint8_t last = out[c.bytes - 1];
        EXPECT_EQ(last, static_cast<uint8_t>(0xFF << c.stop_bit)) << c.pending;
        for (int i = 0; i < c.bytes - 1; ++i) EXPECT_EQ(out[i], 0xFF);
        EXPECT_EQ(out[c.bytes], 0xA5);
        EXPECT_EQ(r.bits_to_go, 8);
    }
}

TEST(CabacEngine, FullBufferSetsStatus2AndWritesNothingPastIt) {
    std::mt19937 rng(99);
    const std::vector<uint8_t> initial = RandomContexts(rng);
    const std::vector<Bin> bins = RandomBins(rng, 4000, 0.1, 8);
    const Coded whole = Encode(bins, initial.data(), 1 << 16);
    ASSERT_GT(whole.regs.byte_count, 40u);
    for (int capacity : {0, 1, 7, 33}) {
        const Coded cut = Encode(bins, initial.data(), capacity, 64);
        EXPECT_EQ(cut.bits.status, kBitBufferOverflow) << capacity;
        EXPECT_LE(static_cast<int>(cut.regs.byte_count), capacity);
        EXPECT_GE(static_cast<int>(cut.regs.byte_count), capacity - 2);  // writes go in twos up to the flush
        EXPECT_EQ(cut.bits.current - cut.bytes.data(), static_cast<ptrdiff_t>(cut.regs.byte_count));
        EXPECT_EQ(std::memcmp(cut.bytes.data(), whole.bytes.data(), cut.regs.byte_count), 0);
        for (size_t i = cut.regs.byte_count; i < cut.bytes.size(); ++i) ASSERT_EQ(cut.bytes[i], 0xA5) << capacity;
        EXPECT_EQ(cut.regs.bin_count, whole.regs.bin_count);  // coding went on
    }
}

TEST(CabacEngine, SliceStartAlignsWithOnesAndRefusesNullOrFailedBuffers) {
    std::vector<uint8_t> out(32, 0);
    SliceBitBuffer bits{out.data(), out.data(), 3, 32, 0};
    out[0] = 0x15;  // five bits 10101 already in the byte
    CabacEngine* engine = OpenCabacEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(InitializeCabacEngine(nullptr, 2, 26, 0, &bits), 10);
    EXPECT_EQ(InitializeCabacEngine(engine, 2, 26, 0, &bits), 0);
    EXPECT_EQ(out[0], 0xAF);
    EXPECT_EQ(bits.current, out.data() + 1);
    EXPECT_EQ(bits.capacity, 31);
    EXPECT_EQ(GetBinCount_CABAC(engine), 0u);
    EXPECT_EQ(GetByteNumber_CABAC(engine), 0u);
    // Aligned already: nothing is added.
    EXPECT_EQ(InitializeCabacEngine(engine, 0, 26, 0, &bits), 0);
    EXPECT_EQ(bits.current, out.data() + 1);
    bits.status = kBitBufferOverflow;
    EXPECT_EQ(InitializeCabacEngine(engine, 0, 26, 0, &bits), 10);
    CloseCabacEngine(engine);
}

TEST(CabacEngine, RestoredSnapshotUndoesAndOverwrites) {
    std::mt19937 rng(5);
    std::vector<uint8_t> out(4096, 0), ref(4096, 0);
    SliceBitBuffer bits{out.data(), out.data(), 8, 4096, 0}, ref_bits{ref.data(), ref.data(), 8, 4096, 0};
    CabacEngine* engine = OpenCabacEngine();
    CabacEngine* reference = OpenCabacEngine();
    ASSERT_EQ(InitializeCabacEngine(engine, 1, 26, 0, &bits), 0);
    ASSERT_EQ(InitializeCabacEngine(reference, 1, 26, 0, &ref_bits), 0);
    std::uniform_int_distribution<int> bit(0, 1), ctx(0, kCabacContexts - 1);
    std::vector<std::pair<int, int>> before(3000), discarded(3000), after(3000);
    for (auto* v : {&before, &discarded, &after})
        for (auto& p : *v) p = {ctx(rng), bit(rng)};
    for (auto [c, b] : before) {
        biari_encode_symbol(&engine->regs, b, &engine->contexts[c]);
        biari_encode_symbol(&reference->regs, b, &reference->contexts[c]);
    }
    CabacSavedState saved;
    SaveCabacState(engine, &saved);
    for (auto [c, b] : discarded) biari_encode_symbol(&engine->regs, b, &engine->contexts[c]);
    RestoreCabacState(engine, &saved);
    for (auto [c, b] : after) {
        biari_encode_symbol(&engine->regs, b, &engine->contexts[c]);
        biari_encode_symbol(&reference->regs, b, &reference->contexts[c]);
    }
    for (CabacEngine* e : {engine, reference}) {
        biari_encode_final_symbol(&e->regs, 1);
        TerminateBitStream_CABAC(&e->regs);
    }
    ASSERT_EQ(GetByteNumber_CABAC(engine), GetByteNumber_CABAC(reference));
    EXPECT_EQ(std::memcmp(out.data(), ref.data(), GetByteNumber_CABAC(engine)), 0);
    EXPECT_EQ(GetBinCount_CABAC(engine), GetBinCount_CABAC(reference));
    EXPECT_EQ(std::memcmp(engine->contexts, reference->contexts, kCabacContexts), 0);
    CloseCabacEngine(engine);
    CloseCabacEngine(reference);
}

// Every store entry that stands for a standard context starts as the decoder starts that context,
// for each slice type, QP and cabac_init_idc; spare entries are (0, 64).
TEST(CabacEngine, ContextsStartAsTheDecoderStartsThem) {
    struct Slot {
        int first_ctx, last_ctx, slot;
    };
    // The decoder's slot groups (its own layout), by standard ctxIdx.
    const Slot slots[] = {{3, 10, kAvcuCtxMbType},          {11, 13, kAvcuCtxMbSkipFlag},
                          {14, 20, kAvcuCtxMbType},         {21, 23, kAvcuCtxSubMbType},
                          {24, 26, kAvcuCtxMbSkipFlag},     {27, 35, kAvcuCtxMbType},
                          {36, 39, kAvcuCtxSubMbType},      {40, 46, kAvcuCtxMvdX},
                          {47, 53, kAvcuCtxMvdY},           {54, 59, kAvcuCtxRefIdx},
                          {60, 63, kAvcuCtxMbQpDelta},      {64, 67, kAvcuCtxIntraChromaPredMode},
                          {68, 68, kAvcuCtxPrevIntraPredModeFlag}, {69, 69, kAvcuCtxRemIntraPredMode},
                          {70, 72, kAvcuCtxMbFieldDecodingFlag}, {73, 76, kAvcuCtxCbpLuma},
                          {77, 84, kAvcuCtxCbpChroma},      {85, 104, kAvcuCtxCodedBlockFlag},
                          {105, 165, kAvcuCtxFrameSignificant}, {166, 226, kAvcuCtxFrameLast},
                          {227, 275, kAvcuCtxCoeffAbsLevel}, {277, 337, kAvcuCtxFieldSignificant},
                          {338, 398, kAvcuCtxFieldLast},    {399, 401, kAvcuCtxTransformSize8x8Flag},
                          {402, 416, kAvcuCtxFrameSignificant8x8}, {417, 425, kAvcuCtxFrameLast8x8},
                          {426, 435, kAvcuCtxCoeffAbsLevel8x8}, {436, 450, kAvcuCtxFieldSignificant8x8},
                          {451, 459, kAvcuCtxFieldLast8x8}};
    auto slot_of = [&](int ctx) {
        for (const Slot& s : slots)
            if (ctx >= s.first_ctx && ctx <= s.last_ctx) return s.slot + ctx - s.first_ctx;
        return -1;
    };
    int mapped = 0;
    for (int type : {0, 1, 2}) {
        for (int qp : {0, 26, 51}) {
            for (int idc : {0, 1, 2}) {
                if (type == 2 && idc > 0) continue;
                uint8_t store[kCabacContexts];
                std::memset(store, 0x7F, sizeof(store));
                InitializeContexts(store, type, qp, idc);
                AvcuCabacContexts dec{};
                if (type == 0) InitCabacContextsP(qp, &dec, idc);
                if (type == 1) InitCabacContextsB(qp, &dec, idc);
                if (type == 2) InitCabacContextsI(qp, &dec);
                for (int e = 0; e < kCabacContexts; ++e) {
                    const int ctx = longg::StandardContextIndex(e, type);
                    if (type == 2 && e >= 11 && e < 50) {
                        EXPECT_EQ(store[e], 0x7F) << "inter entry " << e << " touched by an I slice";
                        continue;
                    }
                    // Both inter slice types start the other type's rows too; the decoder keeps
                    // only its own type's in those slots.
                    const bool other_row = (type == 1 && ctx >= 11 && ctx <= 23) || (type == 0 && ctx >= 24 && ctx <= 39);
                    const int slot = ctx < 0 ? -1 : slot_of(ctx);
                    if (slot < 0 || other_row) continue;
                    ASSERT_EQ(DecoderState(store[e]), dec.slot[slot]) << "type " << type << " qp " << qp << " entry " << e;
                    ++mapped;
                }
            }
        }
    }
    EXPECT_GT(mapped, 3000);
    // The chroma DC rows: three significance entries, then spares; 4:4:4 categories are spare.
    EXPECT_EQ(longg::StandardContextIndex(kStoreSignificant + 3 * 15 + 2, 2), 151);
    EXPECT_EQ(longg::StandardContextIndex(kStoreSignificant + 3 * 15 + 3, 2), -1);
    EXPECT_EQ(longg::StandardContextIndex(kStoreAbsLevel + 3 * 10 + 8, 2), 265);
    EXPECT_EQ(longg::StandardContextIndex(kStoreAbsLevel + 3 * 10 + 9, 2), -1);
    EXPECT_EQ(longg::StandardContextIndex(kStoreLastField + 5 * 15 + 8, 2), 459);
    EXPECT_EQ(longg::StandardContextIndex(kStoreCodedBlockFlag + 4 * 4 + 3, 2), 104);
    EXPECT_EQ(longg::StandardContextIndex(kStoreMbTypeB + 7, 1), 24);
}

}  // namespace
