// The bit writer and the arithmetic coder: the writer's word handling, slice headers and NAL
// wrapping by their bit patterns, and random bins coded here and decoded back through the
// decoder's CABAC engine, with I_PCM restarts and the taken-back partial word.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bitstream/bitstream.h"
#include "cabac/cabac_engine.h"
#include "enc_records.h"
#include "format_table.h"
#include "syntax/bit_reader.h"
#include "vesk_test/support.h"

namespace {

// Tests pair a BitBuffer with a byte vector prefilled with 0xEE, write through it and compare the
// stored bytes with bit strings or byte lists worked out by hand. Bits collect in a pending word,
// so a test that looks at the bytes flushes first and takes any exact bit count before that flush.
// The arithmetic coder takes over at the writer's byte position, and its output is repacked into
// 32-bit words for the decoder's reader and engine, which must return the same bins and end in the
// same context states. The last test puts slice headers behind real parameter sets and compares
// the fields ffmpeg reports.
struct Writer {
    // The BitBuffer holds a raw pointer into this object's own vector, so a copied Writer would
    // still write into the storage of the one it was copied from.
    explicit Writer(size_t bytes = 4096) : data(bytes, 0xEE) { w.buffer = data.data(); }
    std::vector<uint8_t> data;
    BitBuffer w{};
};

// The bits stored so far as '0'/'1' characters.
std::string BitString(const uint8_t* data, int32_t bytes, int32_t bits) {
    std::string s;
    // Stops at whichever limit comes first, so data that is too short gives a shorter string and a
    // failed comparison, not a read past the stored bytes. Bits go from the top of each byte down:
    // i = 9 takes bit 6 of data[1].
    for (int32_t i = 0; i < bytes * 8 && static_cast<int32_t>(s.size()) < bits; ++i)
        s += (data[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

TEST(KelvarBitWriter, WordsAreStoredWhenTheyFill) {
    struct Case {
        int32_t pending, length;
        uint32_t value;
        bool level;
        int32_t bytes, leftBits;
    };
    // The expected counts split pending + length into whole words and a rest: 30 + 40 = 70 = 2 *
    // 32 + 6 gives 8 bytes and 6 bits, 20 + 36 = 56 gives 4 bytes and 24 bits, and 31 + 33 = 64
    // ends exactly on a word with nothing pending.
    const Case cases[] = {
        {28, 8, 0xA5, false, 4, 4},       // one word stored, 4 bits pending
        {30, 40, 0xDEADBEEF, true, 8, 6},  // two words, 6 pending
        {0, 32, 0x80000001, false, 4, 0},
        {16, 16, 0x1234, false, 4, 0},
        {20, 36, 0x89ABCDEF, true, 4, 24},
        {31, 33, 0xFFFFFFFF, true, 8, 0},
        {5, 3, 0x5, false, 0, 8},
    };
    for (const Case& c : cases) {
        Writer w;
        std::string expected;
        // Pending bits alternate 1 0 1 ...
        for (int32_t i = 0; i < c.pending; ++i) {
            writeUVLC2buffer(1, (i + 1) & 1, &w.w);
            expected += (i + 1) & 1 ? '1' : '0';
        }
        ASSERT_EQ(w.w.bit_count, c.pending % 32);
        (c.level ? writeLevel2buffer : writeUVLC2buffer)(c.length, c.value, &w.w);
        // A code longer than 32 bits is the 32-bit value with zeros in front, so 40 bits of
        // 0xDEADBEEF begin with eight zeros. The i < 32 test comes first because shifting a 32-bit
        // value by 32 or more is undefined.
        for (int32_t i = c.length - 1; i >= 0; --i) expected += i < 32 && (c.value >> i) & 1 ? '1' : '0';
        // Both counters are checked before the flush, which turns the pending bits into counted
        // bytes and clears bit_count.
        EXPECT_EQ(w.w.byte_count, c.bytes) << c.pending << "+" << c.length;
        EXPECT_EQ(w.w.bit_count, c.leftBits) << c.pending << "+" << c.length;
        flushBuffer(&w.w);
        EXPECT_EQ(BitString(w.data.data(), w.w.byte_count, c.pending + c.length), expected);
    }
}

TEST(KelvarBitWriter, FlushCountsThePartlyFilledBytesAndAlignPads) {
    for (int32_t n = 1; n <= 31; ++n) {
        Writer w;
        writeUVLC2buffer(32, 0xFFFFFFFF, &w.w);
        writeUVLC2buffer(n, 0xFFFFFFFF, &w.w);  // only the low n bits count
        flushBuffer(&w.w);
        // The full word written first puts the partial one at byte 4. With n = 11 the flush counts
        // 4 + 2 = 6 bytes, and the last one, data[5], holds three ones: 0xFF << 5, cut to 0xE0.
        // For n = 16 the outer % 8 makes the shift 0 instead of 8, so the byte stays 0xFF.
        EXPECT_EQ(w.w.byte_count, 4 + (n + 7) / 8) << n;
        EXPECT_EQ(w.w.bit_count, 0);
        // rbsp_alignment_zero_bits after the pending ones.
        EXPECT_EQ(w.data[4 + (n - 1) / 8], static_cast<uint8_t>(0xFF << ((8 - n % 8) % 8)));
    }
    Writer w;
    writeUVLC2buffer(9, 0x1FF, &w.w);
    flushBuffer(&w.w);
    EXPECT_EQ(w.w.byte_count, 2);
    flushBuffer(&w.w);
    EXPECT_EQ(w.w.byte_count, 2);  // nothing pending, nothing stored

    // 29 zeros leave three bits to the word's end, so aligning completes and stores the word, with
    // 0x07 or 0x00 as its last byte. The later 101 is padded by five bits to 10111111 or 10100000
    // and stays pending at 8 bits, since alignment goes to the next byte and not to the next word.
    for (int32_t fill = 0; fill < 2; ++fill) {
        Writer a;
        writeUVLC2buffer(29, 0, &a.w);
        alignBuffer(&a.w, fill);
        EXPECT_EQ(a.w.byte_count, 4);
        EXPECT_EQ(a.w.bit_count, 0);
        EXPECT_EQ(a.data[3], fill ? 0x07 : 0x00);
        alignBuffer(&a.w, fill);  // aligned already
        EXPECT_EQ(a.w.byte_count, 4);
        writeUVLC2buffer(3, 0x5, &a.w);
        alignBuffer(&a.w, fill);
        EXPECT_EQ(a.w.bit_count, 8);
        flushBuffer(&a.w);
        EXPECT_EQ(a.data[4], fill ? 0xBF : 0xA0);
    }
}

TEST(KelvarBitWriter, SliceHeaderFields) {
    struct Case {
        int32_t firstMb, mbaff;
        uint64_t picture;
        int32_t qp;
        std::string bits;
    };
    const std::string fixed = "0001000" "1" "0000";
    const std::string tail = "0000" "0" "0";
    // The code after the fixed part is idr_pic_id, which runs 5, 3, 4 and starts again at picture
    // 3. With mbaff set, one zero bit precedes it and the address counts macroblock pairs: 816 / 2
    // = 408, coded as eight zeros and 110011001. The QP is sent as a signed difference from 26, so
    // 14 gives -12, code number 24, bits 000011001. The closing 010 is the value 1 for
    // disable_deblocking_filter_idc.
    const Case cases[] = {
        {0, 0, 0, 26, "1" + fixed + "00110" + tail + "1" "010"},
        {0, 0, 1, 27, "1" + fixed + "00100" + tail + "010" "010"},
        {0, 0, 2, 25, "1" + fixed + "00101" + tail + "011" "010"},
        {3, 0, 3, 14, "00100" + fixed + "00110" + tail + "000011001" "010"},
        {816, 1, 4, 26, "00000000110011001" + fixed + "0" "00100" + tail + "1" "010"},  // pair 408
    };
    for (const Case& c : cases) {
        Writer w;
        WriteSliceHeader(&w.w, c.firstMb, c.mbaff, c.picture, c.qp);
        // Taken before the flush, which rounds up to whole bytes; afterwards the header's exact
        // length could not be told from its zero padding.
        const int32_t bits = w.w.byte_count * 8 + w.w.bit_count;
        flushBuffer(&w.w);
        EXPECT_EQ(BitString(w.data.data(), w.w.byte_count, bits), c.bits) << c.firstMb << " " << c.picture;
    }
}

TEST(KelvarBitWriter, SliceWrappingEscapesStartCodePrefixes) {
    struct Case {
        std::vector<uint8_t> in, out;
    };
    // A 3 goes in when two zeros are followed by a byte of 3 or less; 4 and 0xFF pass unchanged.
    // The count of zeros starts again after an inserted 3, so 0 0 0 0 2 needs two of them. Two
    // zeros at the very end get nothing added, as no byte follows them.
    const Case cases[] = {
        {{0, 0, 1}, {0, 0, 3, 1}},
        {{0, 0, 4}, {0, 0, 4}},
        {{0, 0, 0, 0}, {0, 0, 3, 0, 0}},
        {{0, 0, 0, 0, 2}, {0, 0, 3, 0, 0, 3, 2}},
        {{0, 0, 3, 0, 0, 2}, {0, 0, 3, 3, 0, 0, 3, 2}},
        {{1, 0, 0, 0xFF, 0, 0}, {1, 0, 0, 0xFF, 0, 0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // The wrapped NAL unit is written behind its input in the same buffer, so there must be
        // room for the offset, the 5 bytes of start code and header, and the escaped payload.
        std::vector<uint8_t> buffer(64, 0xEE);
        std::copy(c.in.begin(), c.in.end(), buffer.begin());
        SliceOutput out{};
        out.rbsp_length = static_cast<int32_t>(c.in.size());
        pass2_terminate_slice(buffer.data(), &out);
        EXPECT_EQ(out.nal_offset, c.in.empty() ? 0 : 16);
        EXPECT_EQ(out.nal_ready, 1);
        // Asserted rather than expected, because the length bounds the range copied out of the
        // buffer below.
        ASSERT_EQ(out.nal_length, 5 + static_cast<int32_t>(c.out.size()));
        std::vector<uint8_t> expected = {0, 0, 0, 1, 0x65};
        expected.reserve(5 + c.out.size());  // no regrowth in insert, where GCC 12 sees a false bound
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + out.nal_offset, buffer.begin() + out.nal_offset + out.nal_length),
                  expected);
    }
    SliceOutput out{};
    // 0x11 needs no escapes, so this part is about the offset alone: 33 bytes give 48, the next
    // multiple of 16, just as the short payloads above give 16 and the empty one 0.
    std::vector<uint8_t> buffer(128, 0x11);
    out.rbsp_length = 33;
    pass2_terminate_slice(buffer.data(), &out);
    EXPECT_EQ(out.nal_offset, 48);
}

// Bins to code: kind 0 decision (context index), 1 bypass, 2 terminate 0, 3 an I_PCM restart
// (terminate 1, then `value` raw bytes).
struct Bin {
    int kind;
    // The bin itself for kinds 0 and 1, but the number of raw bytes for kind 3, where 0 is
    // allowed; kind 2 does not use it.
    uint32_t value;
    int context;
};

std::vector<uint32_t> DecoderWords(const uint8_t* bytes, int32_t count) {
    // Rounds up to whole words and adds a zero word, so a load one word past the data stays inside
    // the vector. Bytes go in from the top: 5 bytes give 3 words, with the fifth byte in the top 8
    // bits of words[1].
    std::vector<uint32_t> words((count + 3) / 4 + 1, 0);
    for (int32_t i = 0; i < count; ++i) words[i / 4] |= static_cast<uint32_t>(bytes[i]) << (24 - 8 * (i % 4));
    return words;
}

TEST(KelvarBinCoder, RandomBinsDecodeBackThroughTheDecodersEngine) {
    std::mt19937 rng(60);
    for (int round = 0; round < 200; ++round) {
        const int contextCount = 1 + static_cast<int>(rng() % 24);
        std::vector<uint8_t> initial(contextCount);  // packed (state << 1) | MPS
        // Values 0 to 125 give states 0 to 62 with either MPS; state 63 is left out because H.264
        // reserves it for the terminate bin.
        for (auto& s : initial) s = static_cast<uint8_t>(rng() % 126);
        std::vector<Bin> bins;
        const int count = 1 + static_cast<int>(rng() % 3000);
        // Skewed bins: most decisions follow a per-context bias so states move over the whole table.
        std::vector<uint32_t> bias(contextCount);
        for (auto& b : bias) b = rng() % 100;
        for (int i = 0; i < count; ++i) {
            // Out of 1000 draws about 700 are decisions, 260 bypass bins, 37 terminate bins of 0
            // and 3 restarts, so a long round usually contains several restarts.
            const uint32_t pick = rng() % 1000;
            if (pick < 700) {
                const int c = static_cast<int>(rng() % contextCount);
                bins.push_back({0, rng() % 100 < bias[c] ? 1u : 0u, c});
            } else if (pick < 960) {
                bins.push_back({1, static_cast<uint32_t>(rng() & 1), 0});
            } else if (pick < 997) {
                bins.push_back({2, 0, 0});
            } else {
                bins.push_back({3, static_cast<uint32_t>(rng() % 13), 0});
            }
        }

        Writer w(64 * 1024);
        // A header of random length, cabac_alignment_one_bits, then the coded bins.
        const int32_t headerBits = static_cast<int32_t>(rng() % 70);
        for (int32_t i = 0; i < headerBits; ++i) writeUVLC2buffer(1, i & 1, &w.w);
        // The coded bins must start on a byte boundary. 35 header bits are padded to 40, and the
        // flush then leaves byte_count at 5, in the middle of a word, which is where the coder has
        // to carry on.
        alignBuffer(&w.w, 1);
        flushBuffer(&w.w);
        BinCoder e{};
        InitCABACBitstream(&e, &w.w);
        InitEngine(&e);
        // The coder keeps state and MPS in two separate bytes per context while the decoder packs
        // them into one, hence the conversion here and the repacking in the final comparison.
        std::vector<uint8_t> contexts(2 * contextCount);
        for (int c = 0; c < contextCount; ++c) {
            contexts[2 * c] = initial[c] >> 1;
            contexts[2 * c + 1] = initial[c] & 1;
        }
        for (const Bin& b : bins) {
            switch (b.kind) {
                case 0: biari_encode_symbol(&e, b.value, &contexts[2 * b.context]); break;
                case 1: biari_encode_symbol_eq_prob(&e, b.value); break;
                case 2: pass2_biari_encode_symbol_final0(&e); break;
                default: {
                    pass2_biari_encode_symbol_final1(&e);
                    pass2_arienco_done_encoding(&e);  // the last bit, then pcm_alignment_zero_bits
                    flush(&e);
                    // Starts at the coder's byte count with nothing pending, so the raw bytes
                    // directly follow the flushed bits. They count up from 0x5A, which makes a
                    // lost or repeated byte visible.
                    BitBuffer raw{e.byte_count, 0, 0, e.buffer};
                    for (uint32_t k = 0; k < b.value; ++k) writeUVLC2buffer(8, 0x5A + k, &raw);
                    flushBuffer(&raw);
                    InitCABACBitstream(&e, &raw);  // takes back a partial word
                    // Only the engine restarts. The contexts keep what they have learned, and the
                    // decoding side likewise leaves its states alone when it starts its engine
                    // again.
                    InitEngine(&e);
                }
            }
        }
        pass2_biari_encode_symbol_final1(&e);
        pass2_arienco_done_encoding(&e);
        flush(&e);
        const int32_t total = e.byte_count;
        ASSERT_LT(total, static_cast<int32_t>(w.data.size()));

        const std::vector<uint32_t> words = DecoderWords(w.data.data(), total);
        AvcuBitReader reader;
        InitBitReader(words.data(), static_cast<uint32_t>(total), &reader);
        for (int32_t i = 0; i < headerBits; ++i) ASSERT_EQ(ReadBit(&reader), static_cast<uint32_t>(i & 1));
        while (!BitReaderAligned(&reader)) ASSERT_EQ(ReadBit(&reader), 1u);
        AvcuCabacEngine d{};
        InitCabacDecodingEngine(&reader, &d);
        // A fresh copy of the packed starting states, because the coder has already adapted its
        // own contexts and decoding has to begin where coding began.
        std::vector<uint8_t> states(initial);
        for (size_t i = 0; i < bins.size(); ++i) {
            const Bin& b = bins[i];
            switch (b.kind) {
                case 0:
                    // Asserts stop at the first wrong bin: the engine's position depends on
                    // everything decoded before, so later mismatches would say nothing new.
                    ASSERT_EQ(DecodeDecisionCabac(&d, &states[b.context], &reader), b.value) << round << " bin " << i;
                    break;
                case 1: ASSERT_EQ(DecodeBypassCabac(&d, &reader), b.value) << round << " bin " << i; break;
                case 2: ASSERT_EQ(DecodeTerminateCabac(&d, &reader), 0u) << round << " bin " << i; break;
                default:
                    ASSERT_EQ(DecodeTerminateCabac(&d, &reader), 1u) << round << " bin " << i;
                    while (!BitReaderAligned(&reader)) ASSERT_EQ(ReadBit(&reader), 0u);
                    for (uint32_t k = 0; k < b.value; ++k) ASSERT_EQ(ReadBits(&reader, 8), 0x5A + k);
                    InitCabacDecodingEngine(&reader, &d);
            }
        }
        ASSERT_EQ(DecodeTerminateCabac(&d, &reader), 1u) << round;
        // The stop bit was the last bit read; the rest up to the end of the data is alignment.
        while (!BitReaderAligned(&reader)) ASSERT_EQ(ReadBit(&reader), 0u);
        // Ending exactly at 8 * total shows that the flush counted no byte beyond the one holding
        // the stop bit.
        EXPECT_EQ(BitReaderPosition(&reader, words.data(), static_cast<uint32_t>(total)), 8u * total) << round;
        for (int c = 0; c < contextCount; ++c) {
            // Matching bins alone would not prove matching adaptation, so the final state and MPS
            // of every context are compared too.
            EXPECT_EQ(states[c], (contexts[2 * c] << 1) | contexts[2 * c + 1]) << "context " << c;
        }
    }
}

TEST(KelvarBinCoder, WordBoundariesOfAlignAndFlush) {
    // align: a word completes when fewer than 8 bits were free; flush counts the bytes holding bits.
    for (int32_t used = 1; used <= 31; ++used) {
        std::vector<uint8_t> data(16, 0xEE);
        BinCoder e{};
        e.buffer = data.data();
        e.free_bits = 32;
        for (int32_t i = 0; i < used; ++i) put_one_bit(1, &e);
        align(&e);
        const int32_t bytes = (used + 7) / 8;
        // With 11 bits used, aligning leaves 16 occupied, 8 * 2. From 25 bits on it fills the
        // word, which is stored at once: free_bits is back at 32, and byte_count must be 4
        // instead.
        EXPECT_EQ(e.free_bits == 32 ? e.byte_count : 32 - e.free_bits, e.free_bits == 32 ? 4 : 8 * bytes) << used;
        flush(&e);
        EXPECT_EQ(e.byte_count, bytes) << used;
        for (int32_t i = 0; i < bytes; ++i) {
            // The number of ones that fall into byte i: 11 used bits give 8 and then 3, so the
            // second byte is 0xE0.
            const int32_t ones = std::min(8, used - 8 * i);
            EXPECT_EQ(data[i], static_cast<uint8_t>(0xFF << (8 - ones))) << used << " byte " << i;
        }
    }
    // Outstanding bits filled a word at a time across several words.
    std::vector<uint8_t> data(32, 0xEE);
    BinCoder e{};
    e.buffer = data.data();
    e.free_bits = 32;
    put_one_bit(1, &e);
    // 1 + 1 + 70 = 72 bits make two stored words and 8 bits in a third, hence 8 bytes and 24 free
    // bits before the flush, and 9 bytes after it.
    e.outstanding = 70;
    put_one_bit_0_plus_outstanding(&e);  // first_bit 0: written
    EXPECT_EQ(e.byte_count, 8);
    EXPECT_EQ(e.free_bits, 32 - 8);
    flush(&e);
    EXPECT_EQ(e.byte_count, 9);
    // 1, the 0, then 70 ones; the last word is stored whole with zeros after its bits.
    const std::vector<uint8_t> expected = {0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xEE};
    // Compares 13 bytes, past the 9 counted ones: the three zeros show that the third word was
    // stored whole, and the 0xEE that nothing was written after it.
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 13), expected);
}

}  // namespace

namespace {

// Slice headers written here behind the encoder's own parameter sets, read back by ffmpeg.
TEST(KelvarBitWriter, SliceHeadersParseBehindTheParameterSets) {
    VESK_REQUIRE_TOOL("ffmpeg");
    int rowCount = 0;
    const kelvar::FormatRow* rows = kelvar::FormatRows(&rowCount);
    std::vector<const kelvar::FormatRow*> picked;
    for (bool interlaced : {false, true}) {
        for (int c : {50, 100}) {
            for (int i = 0; i < rowCount; ++i) {
                // Takes the first row for each pairing of scan type and class; the size check
                // below fails if the table lacks one of the four.
                if (rows[i].interlaced == interlaced && rows[i].avcClass == c) {
                    picked.push_back(&rows[i]);
                    break;
                }
            }
        }
    }
    ASSERT_EQ(picked.size(), 4u);
    for (const kelvar::FormatRow* row : picked) {
        AVCIntraEncoder* encoder = AVCIntraOpenEncoderLib(row->typeCode, 1);
        ASSERT_NE(encoder, nullptr);
        // The slices are appended after all 512 bytes. Bytes the parameter sets do not fill stay
        // zero, which a byte stream allows between NAL units.
        std::vector<uint8_t> stream(512);
        ASSERT_EQ(AVCIntraGetParameterSetLib(encoder, stream.data()), 0);
        const int32_t mbs = encoder->info.mbsPerFrame;
        AVCIntraCloseEncoderLib(encoder);
        struct Slice {
            int32_t firstMb;
            uint64_t picture;
            int32_t qp;
        };
        // Pictures 0 and 1 have two slices each and picture 2 has one, so the ids must agree
        // within a picture and change between pictures.
        const Slice slices[] = {{0, 0, 26}, {mbs / 2, 0, 27}, {0, 1, 25}, {mbs - 2, 1, 51}, {0, 2, 14}};
        for (const Slice& s : slices) {
            Writer w;
            WriteSliceHeader(&w.w, s.firstMb, row->interlaced, s.picture, s.qp);
            // The reader wants bytes behind the header: cabac_alignment_one_bits (CABAC classes) or a
            // one and zeros, then a few bytes of stand-in data.
            if (row->avcClass == 50) {
                alignBuffer(&w.w, 1);
            } else {
                writeUVLC2buffer(1, 1, &w.w);
                alignBuffer(&w.w, 0);
            }
            for (int i = 0; i < 8; ++i) writeUVLC2buffer(8, 0x80, &w.w);
            flushBuffer(&w.w);
            SliceOutput out{};
            out.rbsp_length = w.w.byte_count;
            pass2_terminate_slice(w.data.data(), &out);
            stream.insert(stream.end(), w.data.begin() + out.nal_offset, w.data.begin() + out.nal_offset + out.nal_length);
        }
        std::vector<long long> firstMbs, idrIds, qpDeltas, deblocking, sliceTypes;
        for (const auto& packet : vesk_test::TraceHeaderPackets(stream)) {
            for (const auto& [name, value] : packet) {
                if (name == "first_mb_in_slice") firstMbs.push_back(value);
                if (name == "idr_pic_id") idrIds.push_back(value);
                if (name == "slice_qp_delta") qpDeltas.push_back(value);
                if (name == "disable_deblocking_filter_idc") deblocking.push_back(value);
                if (name == "slice_type") sliceTypes.push_back(value);
            }
        }
        const long long pair = row->interlaced ? 2 : 1;
        // The vectors follow stream order, so a header that is missing or parsed twice changes the
        // length and fails as well. Interlaced rows expect halved addresses, since theirs count
        // macroblock pairs.
        EXPECT_EQ(firstMbs, (std::vector<long long>{0, mbs / 2 / pair, 0, (mbs - 2) / pair, 0})) << row->typeCode;
        EXPECT_EQ(idrIds, (std::vector<long long>{5, 5, 3, 3, 4})) << row->typeCode;
        // Each value is the slice's QP minus 26, so the highest one, 51, gives 25.
        EXPECT_EQ(qpDeltas, (std::vector<long long>{0, 1, -1, 25, -12})) << row->typeCode;
        EXPECT_EQ(deblocking, (std::vector<long long>(5, 1))) << row->typeCode;
        EXPECT_EQ(sliceTypes, (std::vector<long long>(5, 7))) << row->typeCode;
    }
}

}  // namespace
