// The arithmetic decoding engine: the standard's corner cases, and a long round trip through the
// test encoder.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "avc_test_writer.h"
#include "cabac/cabac_engine.h"
#include "cabac_test_encoder.h"

namespace {

using avc_test::BitWriter;
using avc_test::Bytes;

// A reader over whole bytes, kept alive with its words.
struct Reader {
    explicit Reader(const Bytes& bytes) : words(avc_test::PayloadWords(bytes)), size(static_cast<uint32_t>(bytes.size())) {
        InitBitReader(words.data(), size, &bits);
    }
    uint64_t Position() const { return BitReaderPosition(&bits, words.data(), size); }
    std::vector<uint32_t> words;
    uint32_t size;
    AvcuBitReader bits;
};

enum class Op { kDecision, kBypass, kTerminate };

struct EngineCase {
    const char* name;
    Op op;
    int16_t range;
    int16_t offset;
    uint8_t state;
    uint8_t next_bits;  // the next input byte
    uint32_t bin;
    int16_t range_after;
    int16_t offset_after;
    uint8_t state_after;
    uint64_t bits_read;
};

TEST(CabacEngine, StandardCornerCases) {
    const EngineCase cases[] = {
        // pStateIdx 0: rLPS 240 at range 510; the LPS flips valMPS out of state 0.
        {"LPS in state 0 (MPS 0)", Op::kDecision, 510, 300, 0, 0x80, 1, 480, 61, 1, 1},
        {"LPS in state 0 (MPS 1)", Op::kDecision, 510, 300, 1, 0x00, 0, 480, 60, 0, 1},
        // pStateIdx 62: rLPS 9; an MPS keeps the state and needs no renormalisation.
        {"MPS in state 62 stays", Op::kDecision, 510, 0, 124, 0xFF, 0, 501, 0, 124, 0},
        // codIRange 256, pStateIdx 0: rLPS 128 leaves 128 on either path, doubled once.
        {"MPS at range 256", Op::kDecision, 256, 100, 0, 0x80, 0, 256, 201, 2, 1},
        {"LPS at range 256", Op::kDecision, 256, 130, 0, 0x00, 1, 256, 4, 1, 1},
        {"terminate at range - 2", Op::kTerminate, 300, 298, 0, 0xFF, 1, 298, 298, 0, 0},
        {"terminate below range - 2", Op::kTerminate, 256, 253, 0, 0x80, 0, 508, 507, 0, 1},
        {"bypass at range - 1 with a 1", Op::kBypass, 300, 299, 0, 0x80, 1, 300, 299, 0, 1},
        {"bypass below range", Op::kBypass, 300, 100, 0, 0x00, 0, 300, 200, 0, 1},
    };
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader({c.next_bits, 0x55, 0x55, 0x55});
        AvcuCabacEngine engine{};
        engine.reader = &reader.bits;
        engine.codIRange = c.range;
        engine.codIOffset = c.offset;
        uint8_t state = c.state;
        uint32_t bin = 0;
        switch (c.op) {
        case Op::kDecision:
            bin = DecodeDecisionCabac(&engine, &state, &reader.bits);
            break;
        case Op::kBypass:
            bin = DecodeBypassCabac(&engine, &reader.bits);
            break;
        case Op::kTerminate:
            bin = DecodeTerminateCabac(&engine, &reader.bits);
            break;
        }
        EXPECT_EQ(bin, c.bin);
        EXPECT_EQ(engine.codIRange, c.range_after);
        EXPECT_EQ(engine.codIOffset, c.offset_after);
        EXPECT_EQ(state, c.state_after);
        EXPECT_EQ(reader.Position(), c.bits_read);
    }
}

TEST(CabacEngine, InitialisationReadsNineBits) {
    Reader reader({0xAA, 0xFF});  // 1010 1010 1...
    AvcuCabacEngine engine{};
    InitCabacDecodingEngine(&reader.bits, &engine);
    EXPECT_EQ(engine.codIRange, 510);
    EXPECT_EQ(engine.codIOffset, 341);
    EXPECT_EQ(engine.reader, &reader.bits);
    EXPECT_EQ(reader.Position(), 9u);
}

TEST(CabacEngine, StateTablesFollowTheStandardTransitions) {
    for (uint32_t s = 0; s < 126; ++s) {
        const uint32_t p = s >> 1;
        const uint32_t mps = s & 1;
        EXPECT_EQ(NextStateMps[s], ((p < 62 ? p + 1 : 62) << 1) | mps) << s;
        EXPECT_EQ(NextStateLps[s] & 1u, p == 0 ? 1 - mps : mps) << s;
    }
    EXPECT_EQ(NextStateLps[126], 126);
    EXPECT_EQ(NextStateMps[127], 127);
    EXPECT_EQ(RangeTabLps[(12 << 2) | 3], 128);
}

struct Bin {
    Op op;
    uint32_t context;
    uint32_t value;
    bool pcm_break;  // a terminate 1 followed by aligned raw bytes and a restart
};

// A million bins of every kind, biased like real data (most decisions follow the context's MPS),
// with an occasional terminate 1 followed by raw bytes, as around I_PCM samples.
TEST(CabacEngine, MillionBinRoundTrip) {
    constexpr int kBins = 1000000;
    constexpr uint32_t kContexts = 24;
    std::mt19937 random(20240611);
    std::vector<uint8_t> initial(kContexts);
    for (uint32_t i = 0; i < kContexts; ++i) initial[i] = static_cast<uint8_t>(random() % 126);

    BitWriter bits;
    avc_test::CabacEncoder encoder(&bits, initial.data(), kContexts);
    std::vector<Bin> bins;
    bins.reserve(kBins);
    std::vector<uint64_t> break_positions;
    for (int i = 0; i < kBins; ++i) {
        const uint32_t kind = random() % 100;
        Bin bin{Op::kDecision, 0, 0, false};
        if (kind < 70) {
            bin.context = random() % kContexts;
            const bool follow_mps = random() % 100 < 80;
            bin.value = follow_mps ? (encoder.State(bin.context) & 1u) : (random() & 1u);
            encoder.EncodeDecision(bin.context, bin.value);
        } else if (kind < 95) {
            bin.op = Op::kBypass;
            bin.value = random() & 1u;
            encoder.EncodeBypass(bin.value);
        } else {
            bin.op = Op::kTerminate;
            bin.pcm_break = random() % 5000 == 0;
            bin.value = bin.pcm_break ? 1 : 0;
            encoder.EncodeTerminate(bin.value);
            if (bin.pcm_break) {
                break_positions.push_back(bits.BitCount());
                bits.AlignWithZeros();
                bits.U(0xA5C3, 16);
                encoder.Restart();
            }
        }
        bins.push_back(bin);
    }
    encoder.EncodeTerminate(1);
    const uint64_t end_position = bits.BitCount();
    bits.AlignWithZeros();
    ASSERT_FALSE(break_positions.empty());

    Reader reader(bits.bytes());
    AvcuCabacEngine engine{};
    InitCabacDecodingEngine(&reader.bits, &engine);
    std::vector<uint8_t> states = initial;
    size_t next_break = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
        const Bin& bin = bins[i];
        uint32_t value = 0;
        if (bin.op == Op::kDecision) {
            value = DecodeDecisionInline(&engine, &states[bin.context], &reader.bits);
        } else if (bin.op == Op::kBypass) {
            value = DecodeBypassCabac(&engine, &reader.bits);
        } else {
            value = DecodeTerminateCabac(&engine, &reader.bits);
        }
        ASSERT_EQ(value, bin.value) << "bin " << i;
        if (bin.pcm_break) {
            ASSERT_EQ(reader.Position(), break_positions[next_break++]) << "bin " << i;
            while (!BitReaderAligned(&reader.bits)) ASSERT_EQ(ReadBit(&reader.bits), 0u);
            ASSERT_EQ(ReadBits(&reader.bits, 16), 0xA5C3u);
            InitCabacDecodingEngine(&reader.bits, &engine);
        }
    }
    EXPECT_EQ(DecodeTerminateCabac(&engine, &reader.bits), 1u);
    EXPECT_EQ(reader.Position(), end_position) << "the last bit read is the stop bit";
    for (uint32_t c = 0; c < kContexts; ++c) EXPECT_EQ(states[c], encoder.State(c)) << c;
    EXPECT_FALSE(reader.bits.end_of_data);
}

// The cursor the residual decoders run on against the engine's procedures, bin for bin, over random
// payloads of every length from one byte to a few hundred: runs of decisions (all forms), bypass
// bins and runs of bypass bins read at once, and terminate bins, of random length, each stored back
// and compared register for register and field for field of the reader, through the end of the
// unit and past it, stored back by both forms. A terminate bin 1 ends the payload's trial, as it
// ends a slice.
TEST(CabacEngine, CursorMatchesTheEngineBinForBin) {
    constexpr uint32_t kContexts = 8;
    std::mt19937 random(20261215);
    int terminations = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const size_t size = trial < 40 ? static_cast<size_t>(trial % 40 + 1) : 1 + random() % 300;
        Bytes bytes(size);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        // No slice starts with an offset of 510 or 511 (it would exceed the range).
        if (bytes[0] == 0xFF) bytes[0] = 0xFE;
        Reader plain_reader(bytes);
        Reader cursor_reader(bytes);
        AvcuCabacEngine plain{};
        AvcuCabacEngine fast{};
        InitCabacDecodingEngine(&plain_reader.bits, &plain);
        InitCabacDecodingEngine(&cursor_reader.bits, &fast);
        uint8_t plain_states[kContexts];
        uint8_t fast_states[kContexts];
        for (uint32_t c = 0; c < kContexts; ++c) plain_states[c] = fast_states[c] = static_cast<uint8_t>(random() % 126);
        // Into the last word, or past the end of the unit for a few runs more.
        const uint64_t short_of_end = random() % 24;
        const uint64_t stop = 8 * size > short_of_end ? 8 * size - short_of_end : 0;
        int runs_past_end = static_cast<int>(random() % 4);
        int bin = 0;
        while (plain_reader.Position() <= stop || (plain_reader.bits.end_of_data && runs_past_end-- > 0)) {
            SCOPED_TRACE(testing::Message() << "size " << size << " trial " << trial << " bin " << bin);
            AvcuCabacCursor cursor(&fast);
            const int run = 1 + static_cast<int>(random() % 40);
            bool terminated = false;
            for (int i = 0; i < run && !terminated; ++i, ++bin) {
                const uint32_t op = random() % 9;
                if (op == 8) {
                    const uint32_t expected = DecodeTerminateCabac(&plain, &plain_reader.bits);
                    ASSERT_EQ(cursor.Terminate(), expected) << "terminate";
                    terminated = expected != 0;
                } else if (op < 2) {
                    ASSERT_EQ(cursor.Bypass(), DecodeBypassCabac(&plain, &plain_reader.bits));
                } else if (op == 2) {
                    const uint32_t count = 1 + random() % 16;
                    uint32_t expected = 0;
                    for (uint32_t k = 0; k < count; ++k) expected = 2 * expected + DecodeBypassCabac(&plain, &plain_reader.bits);
                    ASSERT_EQ(cursor.BypassBits(count), expected) << count << " bypass bins";
                } else {
                    const uint32_t c = random() % kContexts;
                    const uint32_t expected = DecodeDecisionCabac(&plain, &plain_states[c], &plain_reader.bits);
                    if (op == 7) {
                        // The branching form on a state held outside the context array.
                        uint32_t state = fast_states[c];
                        ASSERT_EQ(cursor.DecisionBranching(state), expected);
                        fast_states[c] = static_cast<uint8_t>(state);
                    } else {
                        ASSERT_EQ(op < 5 ? cursor.Decision(&fast_states[c]) : cursor.DecisionBranching(&fast_states[c]), expected);
                    }
                }
            }
            if (random() % 2) {
                cursor.StoreTo(&fast);
            } else {
                cursor.StoreToInline(&fast);
            }
            ASSERT_EQ(fast.codIRange, plain.codIRange);
            ASSERT_EQ(fast.codIOffset, plain.codIOffset);
            ASSERT_EQ(std::vector<uint8_t>(fast_states, fast_states + kContexts),
                      std::vector<uint8_t>(plain_states, plain_states + kContexts));
            const AvcuBitReader& a = cursor_reader.bits;
            const AvcuBitReader& b = plain_reader.bits;
            ASSERT_EQ(a.end_of_data, b.end_of_data);
            ASSERT_EQ(a.bytes_left, b.bytes_left);
            ASSERT_EQ(a.bit_pos, b.bit_pos);
            ASSERT_EQ(a.next_word - cursor_reader.words.data(), b.next_word - plain_reader.words.data());
            ASSERT_EQ(a.word, b.word);
            if (terminated) {
                ++terminations;
                break;
            }
        }
    }
    EXPECT_GT(terminations, 0) << "terminate bins 1 met";
}

// Bins written by the test encoder, read back by cursors over spans of random length (decisions in
// both forms, bypass bins one at a time and in runs of up to 16), with the terminate bins between the
// spans decoded by the engine: stretches of mixed bins, long runs of one context's MPS (its state
// climbs to the top, so hundreds of bins cost few bits), long runs of bypass ones and zeros, and
// bypass bins chosen to keep the encoder's low in its middle half, which holds back hundreds of
// outstanding bits until a carry settles them.
TEST(CabacEngine, CursorDecodesEncodedBinsExactly) {
    constexpr uint32_t kContexts = 16;
    std::mt19937 random(20261216);
    std::vector<uint8_t> initial(kContexts);
    for (uint32_t i = 0; i < kContexts; ++i) initial[i] = static_cast<uint8_t>(random() % 126);
    BitWriter bits;
    avc_test::CabacEncoder encoder(&bits, initial.data(), kContexts);
    std::vector<Bin> bins;
    auto decision = [&](uint32_t context, uint32_t value) {
        encoder.EncodeDecision(context, value);
        bins.push_back({Op::kDecision, context, value, false});
    };
    auto bypass = [&](uint32_t value) {
        encoder.EncodeBypass(value);
        bins.push_back({Op::kBypass, 0, value, false});
    };
    for (int stretch = 0; stretch < 400; ++stretch) {
        const uint32_t kind = random() % 5;
        const int length = 50 + static_cast<int>(random() % 800);
        const uint32_t context = random() % kContexts;
        for (int i = 0; i < length; ++i) {
            if (kind == 0) {
                const uint32_t c = random() % kContexts;
                if (random() % 4 == 0) {
                    bypass(random() & 1u);
                } else {
                    decision(c, random() % 100 < 75 ? (encoder.State(c) & 1u) : (random() & 1u));
                }
            } else if (kind == 1) {
                decision(context, encoder.State(context) & 1u);
            } else if (kind == 2) {
                decision(context, (encoder.State(context) & 1u) ^ static_cast<uint32_t>(random() % 50 == 0));
            } else if (kind == 3) {
                bypass(static_cast<uint32_t>(stretch & 1));
            } else {
                // Doubling low (plus the range for a 1) lands in [512, 1024) when it can.
                const uint32_t low = 2 * encoder.Low();
                bypass(low >= 512 && low < 1024 ? 0u : (low + encoder.Range() >= 512 && low + encoder.Range() < 1024 ? 1u : random() & 1u));
            }
        }
        encoder.EncodeTerminate(0);
        bins.push_back({Op::kTerminate, 0, 0, false});
    }
    encoder.EncodeTerminate(1);
    const uint64_t end_position = bits.BitCount();
    bits.AlignWithZeros();
    ASSERT_GE(encoder.LongestOutstanding(), 100u);

    Reader reader(bits.bytes());
    AvcuCabacEngine engine{};
    InitCabacDecodingEngine(&reader.bits, &engine);
    std::vector<uint8_t> states = initial;
    size_t i = 0;
    while (i < bins.size()) {
        if (bins[i].op == Op::kTerminate) {
            ASSERT_EQ(DecodeTerminateCabac(&engine, &reader.bits), 0u) << "bin " << i;
            ++i;
            continue;
        }
        AvcuCabacCursor cursor(&engine);
        for (size_t span = 1 + random() % 300; span > 0 && i < bins.size() && bins[i].op != Op::kTerminate; --span, ++i) {
            const Bin& bin = bins[i];
            if (bin.op == Op::kBypass && i + 1 < bins.size() && bins[i + 1].op == Op::kBypass && random() % 2 == 0) {
                // A run of bypass bins read in one go.
                uint32_t count = 0;
                uint32_t expected = 0;
                while (count < 16 && i + count < bins.size() && bins[i + count].op == Op::kBypass && (count < 2 || random() % 8 != 0)) {
                    expected = 2 * expected + bins[i + count].value;
                    ++count;
                }
                ASSERT_EQ(cursor.BypassBits(count), expected) << "bins " << i << " to " << i + count - 1;
                i += count - 1;
                continue;
            }
            const bool branching = random() % 2 == 0;
            const uint32_t value = bin.op == Op::kBypass ? cursor.Bypass()
                                   : branching          ? cursor.DecisionBranching(&states[bin.context])
                                                        : cursor.Decision(&states[bin.context]);
            ASSERT_EQ(value, bin.value) << "bin " << i;
        }
        cursor.StoreTo(&engine);
    }
    EXPECT_EQ(DecodeTerminateCabac(&engine, &reader.bits), 1u);
    EXPECT_EQ(reader.Position(), end_position) << "the last bit read is the stop bit";
    for (uint32_t c = 0; c < kContexts; ++c) EXPECT_EQ(states[c], encoder.State(c)) << c;
    EXPECT_FALSE(reader.bits.end_of_data);
}

}  // namespace
