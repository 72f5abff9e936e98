// CAVLC macroblock layer: a macroblock of random levels is read back field by field (header
// read here, coded_block_pattern through the AVC decoder's mapping, residual through the
// platform's CAVLC parsers) and gives its modes, QP delta and levels back; a macroblock whose
// code exceeds 4710 bits becomes I_PCM with its reconstruction as the samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bitstream/cavlc_writers.h"
#include "cavlc/cavlc_macroblock.h"
#include "cpu/cpu.h"
#include "enc_records.h"
#include "ipp/ipp_cavlc.h"
#include "mb_setup.h"

namespace {

// Writes one macroblock with the CAVLC writer and reads the bits back to check its syntax and the
// state it leaves in the slice. Fixture sets up a slice at the first macroblock of a 1280x720
// picture, and Reader turns the flushed bytes into words whose position it shares with the
// residual parsers, so header fields and coefficients are read in one pass. The first test expects
// random modes and levels back unchanged. The second measures the layer on a scratch writer, then
// checks that the real write codes it or falls back to I_PCM accordingly.
struct Reader {
    std::vector<uint32_t> words;
    const uint32_t* word;
    int32_t bitPos = 31;
    // Only byte_count bytes are copied, so the writer has to be flushed first or its pending bits
    // are missing. The extra zero words give the parsers room to read ahead at the end.
    explicit Reader(const BitBuffer& w) : words((w.byte_count + 3) / 4 + kIppCavlcMaxReadWords, 0) {
        for (int i = 0; i < w.byte_count; ++i) words[i / 4] |= uint32_t{w.buffer[i]} << (24 - 8 * (i % 4));
        word = words.data();
    }
    uint32_t Bit() {
        const uint32_t b = *word >> bitPos & 1;
        if (--bitPos < 0) bitPos = 31, ++word;
        return b;
    }
    uint32_t Bits(int n) {
        uint32_t v = 0;
        while (n-- > 0) v = v << 1 | Bit();
        return v;
    }
    uint32_t Ue() {
        int zeros = 0;
        while (Bit() == 0) ++zeros;
        // The loop above has already consumed the leading 1, so only the bits after it remain:
        // 00110 gives (1 << 2) - 1 + 2 = 5.
        return (1u << zeros) - 1 + Bits(zeros);
    }
    int32_t Se() {
        const uint32_t k = Ue();
        // Odd code numbers are positive and even ones negative: 1, 2, 3, 4 become 1, -1, 2, -2.
        return k & 1 ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }
    // bitPos counts down from 31, so a fresh reader is at 0, and after three bits, with bitPos 28,
    // at 3.
    int Position() const { return static_cast<int>(32 * (word - words.data()) + 31 - bitPos); }
};

struct Fixture {
    // The slice receives pointers to the other members, writer included, so a Fixture has to stay
    // where it was constructed.
    std::unique_ptr<EncSlice> slice = std::make_unique<EncSlice>();
    std::vector<MacroblockInfo> info;
    // 4:2:2 has as many chroma samples as luma samples, hence twice 1280 * 720.
    std::vector<uint16_t> planes = std::vector<uint16_t>(1280 * 720 * 2, 0);
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 16, 0);
    BitBuffer writer{};
    Fixture() {
        EncSlice* s = slice.get();
        s->width = 1280, s->height = 720, s->mbColumns = 80, s->mbsPerFrame = 3600;
        info.assign(3600, MacroblockInfo{});
        s->mbInfo = reinterpret_cast<uint8_t*>(info.data());
        s->picture = planes.data();
        writer.buffer = buffer.data();
        s->writer = &writer;
        kelvar::FillKernelTable(s, 0, cpu_feature_word());
        // With rows 32 samples apart, an offset of 33 leaves one row above the block and one
        // column to its left.
        s->recon_y = s->recon_area + 33;
        s->mb_addr = 0;
        pass1_2_CheckAvailabilityOfNeighbors(s, 0);
    }
};

int NC(const int8_t* cache, int cell) {
    // Rows are 8 cells apart and a negative cell means no neighbour. Two neighbours give the
    // rounded mean, so 3 and 4 make 4; one gives its own count and none gives 0.
    const int a = cache[cell - 1], b = cache[cell - 8];
    return a >= 0 && b >= 0 ? (a + b + 1) >> 1 : a >= 0 ? a : b >= 0 ? b : 0;
}

TEST(KelvarCavlcMacroblock, ReadsBack) {
    std::mt19937 rng(22203);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Fixture f;
        EncSlice* s = f.slice.get();
        MacroblockInfo& mb = f.info[0];
        const int8_t modes[4] = {static_cast<int8_t>(rng() % 9), static_cast<int8_t>(rng() % 9), static_cast<int8_t>(rng() % 9),
                                 static_cast<int8_t>(rng() % 9)};
        std::memcpy(mb.pass2_modes, modes, 4);
        mb.chroma_mode = static_cast<uint8_t>(rng() % 4);
        mb.qp = 20;
        pass2_GetOrigAndNeighbour(s);
        MacroblockLevels& l = s->levels;
        l = MacroblockLevels{};
        const int density = static_cast<int>(rng() % 30);
        auto value = [&]() -> int16_t {
            if (static_cast<int>(rng() % 100) >= density) return 0;
            // Two out of three nonzero levels have a magnitude of 1 to 3 and the rest 1 to 40,
            // which mixes short codes with longer ones.
            const int m = rng() % 3 ? 1 + static_cast<int>(rng() % 3) : 1 + static_cast<int>(rng() % 40);
            return static_cast<int16_t>(rng() % 2 ? m : -m);
        };
        for (int b = 0; b < 4; ++b)
            if (rng() % 3) for (int i = 0; i < 64; ++i) l.luma_levels[64 * b + i] = value();
        // 0 leaves chroma empty, 1 fills only DC, and 2 fills DC and AC, matching the three chroma
        // values a coded block pattern can hold.
        const int chromaKind = static_cast<int>(rng() % 3);
        if (chromaKind >= 1) for (int16_t& v : l.chroma_dc_levels) v = value();
        if (chromaKind == 2) for (int16_t& v : l.chroma_ac_levels) v = value();
        // Position 0 of an AC block belongs to the separately coded DC. It is never filled in the
        // levels read back, so it must be zero here for the final comparison.
        for (int b = 0; b < 16; ++b) l.chroma_ac_levels[16 * b] = 0;
        for (int b = 0; b < 4; ++b) {
            bool zero = true;
            for (int i = 0; i < 64; ++i) zero = zero && l.luma_levels[64 * b + i] == 0;
            l.zero_block_flags[b] = zero;
        }
        // Drawn on its own, not as 20 - 33 = -13, so the value read back must come from
        // mb_qp_delta itself.
        s->mb_qp_delta = static_cast<int32_t>(rng() % 64) - 32;
        s->prev_qp = 33;
        // Kept aside because the writer sets mb_qp_delta to 0 when nothing is coded.
        const int32_t delta = s->mb_qp_delta;
        pass2_write_one_macroblock_CAVLC(s);
        ASSERT_EQ(mb.mb_type, kMbTypeINxN);
        const int bits = 8 * f.writer.byte_count + f.writer.bit_count;
        flushBuffer(&f.writer);

        Reader r(f.writer);
        ASSERT_EQ(r.Ue(), 0u) << "mb_type I_NxN";
        ASSERT_EQ(r.Bit(), 1u) << "transform_size_8x8_flag";
        int grid[9];
        std::fill(grid, grid + 9, -1);
        for (int b = 0; b < 4; ++b) {
            // The grid is 3 cells wide with a border of -1 above and to the left, so blocks 0 to 3
            // land in cells 4, 5, 7 and 8.
            const int cell = (1 + b / 2) * 3 + 1 + b % 2;
            const int left = grid[cell - 1], top = grid[cell - 3];
            const int predicted = left < 0 || top < 0 ? 2 : std::min(left, top);
            int mode = predicted;
            if (!r.Bit()) {
                const int rem = static_cast<int>(r.Bits(3));
                // A remainder never stands for the predicted mode, so values from there on move up
                // by one: with 2 predicted, 1 stays 1 and 2 means 3.
                mode = rem < predicted ? rem : rem + 1;
            }
            EXPECT_EQ(mode, modes[b]) << "block " << b;
            grid[cell] = mode;
            EXPECT_EQ(mb.pass2_modes[b], modes[b]);
        }
        EXPECT_EQ(r.Ue(), mb.chroma_mode);
        const int cbp = CodedBlockPatternTableIntra[r.Ue()];
        EXPECT_EQ(cbp, mb.cbp);
        if (cbp != 0) EXPECT_EQ(r.Se(), delta);
        else EXPECT_TRUE(mb.qp == 33 && s->prev_qp == 33 && s->mb_qp_delta == 0) << "no delta: the previous QP";
        if (cbp != 0) { EXPECT_EQ(s->prev_qp, 20); }

        // Residual with nC tracked here from the parsed counts.
        int8_t counts[80];
        // Cells left at -1 act as missing neighbours. Luma takes rows 1 to 4, Cb and Cr take rows
        // 6 to 9 from columns 0 and 4, so the column before each area and the row above it stay
        // negative. Blocks that are present but not coded count as 0.
        std::fill(counts, counts + 80, int8_t{-1});
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) counts[8 * (1 + y) + x] = 0;
            for (int x = 0; x < 2; ++x) counts[8 * (6 + y) + x] = counts[8 * (6 + y) + 4 + x] = 0;
        }
        auto parse = [&](int nC, int max, int16_t* out) {
            int16_t* cursor = out;
            int16_t count = -1;
            const IppStatus status = nC == -2 ? ippiDecodeCAVLCChroma422DcCoeffs_H264_1u16s(
                                                    &r.word, &r.bitPos, &count, &cursor, ippCavlcCoeffTokenTables[5],
                                                    ippCavlcTotalZerosTablesChromaDc422, ippCavlcRunBeforeTables)
                                              : ippiDecodeCAVLCCoeffs_H264_1u16s(&r.word, &r.bitPos, &count, &cursor, nC,
                                                                                 static_cast<int16_t>(max), ippCavlcCoeffTokenTables,
                                                                                 ippCavlcTotalZerosTables, ippCavlcRunBeforeTables,
                                                                                 ippCavlcIdentityPositions);
            EXPECT_EQ(status, kIppCavlcOk);
            return count;
        };
        MacroblockLevels back{};
        for (int b = 0; b < 4; ++b) {
            if (!(cbp >> b & 1)) continue;
            for (int k = 0; k < 4; ++k) {
                // Maps 4x4 block k of 8x8 block b to its cell: b = 3, k = 3 gives row 4, column 3,
                // which is cell 35.
                const int cell = 8 * (1 + 2 * (b / 2) + k / 2) + 2 * (b % 2) + k % 2;
                int16_t list[16] = {};
                counts[cell] = static_cast<int8_t>(parse(NC(counts, cell), 16, list));
                // The four lists of an 8x8 block are interleaved along its scan: list k holds scan
                // positions k, k + 4, k + 8 and so on, so entry 2 of list 1 goes to position 9.
                for (int i = 0; i < 16; ++i) back.luma_levels[64 * b + SNGL_SCAN8x8_T[4 * i + k]] = list[i];
            }
        }
        if (cbp >> 4 >= 1)
            for (int c = 0; c < 2; ++c) parse(-2, 8, back.chroma_dc_levels + 8 * c);
        if (cbp >> 4 == 2) {
            for (int i = 0; i < 16; ++i) {
                // Blocks 0 to 7 are Cb and 8 to 15 are Cr, two to a row: i = 11 gives row 7,
                // column 5, which is cell 61.
                const int cell = 8 * (6 + (i % 8) / 2) + (i >= 8 ? 4 : 0) + i % 2;
                int16_t list[16] = {};
                counts[cell] = static_cast<int8_t>(parse(NC(counts, cell), 15, list));
                for (int k = 1; k < 16; ++k) back.chroma_ac_levels[16 * i + SNGL_SCAN_T[k]] = list[k];
            }
        }
        EXPECT_EQ(r.Position(), bits) << "nothing after the residual";
        EXPECT_EQ(std::memcmp(back.luma_levels, l.luma_levels, sizeof back.luma_levels), 0);
        EXPECT_EQ(std::memcmp(back.chroma_dc_levels, l.chroma_dc_levels, sizeof back.chroma_dc_levels), 0);
        EXPECT_EQ(std::memcmp(back.chroma_ac_levels, l.chroma_ac_levels, sizeof back.chroma_ac_levels), 0);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) EXPECT_EQ(mb.block_counts[4 * y + x], counts[8 * (1 + y) + x]);
            for (int x = 0; x < 2; ++x) {
                EXPECT_EQ(mb.block_counts[16 + 2 * y + x], counts[8 * (6 + y) + x]);
                EXPECT_EQ(mb.block_counts[24 + 2 * y + x], counts[8 * (6 + y) + 4 + x]);
            }
        }
        // Stops after the first failing round, since SCOPED_TRACE already names it.
        if (HasFailure()) return;
    }
}

// Dense residuals around the limit: I_PCM exactly when the coded layer exceeds 4710 bits.
TEST(KelvarCavlcMacroblock, IpcmAboveTheLimit) {
    std::mt19937 rng(4710);
    int fallbacks = 0, coded = 0;
    for (int round = 0; round < 40; ++round) {
        Fixture f;
        EncSlice* s = f.slice.get();
        MacroblockInfo& mb = f.info[0];
        std::memset(mb.pass2_modes, 0, 4);
        mb.qp = 10;
        pass2_GetOrigAndNeighbour(s);
        // Magnitudes run from 1 to 2050 as the shift goes from 0 to 11, which puts layers on both
        // sides of the limit.
        const int magnitude = (1 << (round % 12)) + static_cast<int>(rng() % 3);
        for (int16_t& v : s->levels.luma_levels) v = static_cast<int16_t>(rng() % 2 ? magnitude : -magnitude);
        for (int16_t& v : s->levels.chroma_ac_levels) v = static_cast<int16_t>(rng() % 4 == 0);
        for (int16_t& v : s->levels.chroma_dc_levels) v = 1;
        s->prev_qp = 7;
        s->mb_qp_delta = 3;
        for (int i = 0; i < 256; ++i) s->recon_y[32 * (i / 16) + i % 16] = static_cast<uint16_t>((i * 37) % 1024);
        for (int i = 0; i < 256; ++i) s->recon_c[i] = static_cast<uint16_t>((i * 91 + 5) % 1024);
        // The layer's size on a scratch writer.
        std::vector<uint8_t> scratch(1 << 16);
        BitBuffer measure{};
        measure.buffer = scratch.data();
        s->writer = &measure;
        int8_t cache[80];
        // Measuring already writes block counts into the cache. Without putting them back, the
        // real write would choose its code tables from other neighbour counts and could differ in
        // size from the one measured.
        std::memcpy(cache, s->block_cache, 80);
        const int layerBits = (pass2_writeMBLayer_CAVLC(s, 0, 0), 8 * measure.byte_count + measure.bit_count);
        std::memcpy(s->block_cache, cache, 80);
        s->writer = &f.writer;
        // Three bits put the macroblock off a byte boundary, so the I_PCM alignment has something
        // to fill. They are not part of layerBits.
        writeUVLC2buffer(3, 5, &f.writer);  // something before the macroblock
        pass2_write_one_macroblock_CAVLC(s);
        SCOPED_TRACE(testing::Message() << "layer of " << layerBits << " bits");
        if (layerBits <= 4710) {
            ++coded;
            EXPECT_EQ(mb.mb_type, kMbTypeINxN);
            continue;
        }
        ++fallbacks;
        ASSERT_EQ(mb.mb_type, kMbTypeIPcm);
        // I_PCM carries no QP delta, so the planned QP of 10 gives way to the previous 7 and the
        // delta is cleared.
        EXPECT_TRUE(mb.qp == 7 && mb.cbp == 0 && mb.chroma_mode == 0 && s->prev_qp == 7 && s->mb_qp_delta == 0);
        for (int b = 0; b < 4; ++b) EXPECT_TRUE(mb.pass2_modes[b] == 2 && s->mode_grid[(1 + b / 2) * 3 + 1 + b % 2] == 2);
        for (int8_t c : mb.block_counts) EXPECT_EQ(c, 16);
        // 3 bits before, mb_type 25 in 9 bits, alignment to 16, then 512 samples of 10 bits.
        EXPECT_EQ(8 * f.writer.byte_count + f.writer.bit_count, 16 + 5120);
        flushBuffer(&f.writer);
        Reader r(f.writer);
        EXPECT_EQ(r.Bits(3), 5u);
        EXPECT_EQ(r.Ue(), 25u);
        EXPECT_EQ(r.Bits(4), 0u) << "pcm_alignment_zero_bits";
        for (int i = 0; i < 256; ++i) ASSERT_EQ(r.Bits(10), s->recon_y[32 * (i / 16) + i % 16]) << i;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(r.Bits(10), s->recon_c[i]) << i;
    }
    // Both outcomes must occur, or the rounds would have tested only one side of the limit.
    EXPECT_GT(fallbacks, 0);
    EXPECT_GT(coded, 0);
}

}  // namespace
