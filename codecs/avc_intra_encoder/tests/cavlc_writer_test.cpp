// CAVLC residual writers: random blocks of every kind (luma, chroma AC, 4:2:2 chroma DC) in every
// nC range, with trailing-one runs and level escapes up to +-32767, written one after another and
// parsed back by the platform's CAVLC parsers; the cache takes each block's TotalCoeff.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "bitstream/cavlc_writers.h"
#include "enc_records.h"
#include "ipp/ipp_cavlc.h"

namespace {

// A list made from coefficients in coding order (trailing ones left uncapped, as the scans give them).
template <class List>
List MakeList(const std::vector<int>& values) {
    List list{};
    int zeros = 0, count = 0, all = 0, ones = 0;
    for (int v : values) {
        if (v == 0) {
            ++zeros;
            continue;
        }
        list.level[count] = static_cast<int16_t>(v);
        list.run[count] = static_cast<int16_t>(zeros);
        all += zeros;
        zeros = 0;
        ones = v == 1 || v == -1 ? ones + 1 : 0;
        ++count;
    }
    list.total_zeros = static_cast<int16_t>(all);
    list.trailing_ones = static_cast<int16_t>(ones);
    list.total_coeff = static_cast<int16_t>(count);
    return list;
}

struct Written {
    int kind;  // 0 luma, 1 chroma AC, 2 chroma DC
    int nC;
    std::vector<int> values;
};

struct Fixture {
    std::unique_ptr<EncSlice> slice = std::make_unique<EncSlice>();
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 16, 0);
    BitBuffer writer{};
    Fixture() {
        writer.buffer = buffer.data();
        slice->writer = &writer;
    }
    int Bits() const { return 8 * writer.byte_count + writer.bit_count; }
};

// Parses the blocks back in order and compares them.
void ParseBack(Fixture& f, const std::vector<Written>& blocks) {
    const int bits = f.Bits();
    flushBuffer(&f.writer);
    std::vector<uint32_t> words((f.writer.byte_count + 3) / 4 + kIppCavlcMaxReadWords, 0);
    for (int i = 0; i < f.writer.byte_count; ++i) words[i / 4] |= uint32_t{f.buffer[i]} << (24 - 8 * (i % 4));
    const uint32_t* word = words.data();
    int32_t bitPos = 31;
    for (size_t n = 0; n < blocks.size(); ++n) {
        const Written& b = blocks[n];
        SCOPED_TRACE(testing::Message() << "block " << n << " kind " << b.kind << " nC " << b.nC);
        alignas(16) int16_t out[16] = {};
        int16_t* cursor = out;
        int16_t count = -1;
        IppStatus status;
        if (b.kind == 2) {
            status = ippiDecodeCAVLCChroma422DcCoeffs_H264_1u16s(&word, &bitPos, &count, &cursor, ippCavlcCoeffTokenTables[5],
                                                                 ippCavlcTotalZerosTablesChromaDc422, ippCavlcRunBeforeTables);
        } else {
            status = ippiDecodeCAVLCCoeffs_H264_1u16s(&word, &bitPos, &count, &cursor, b.nC, b.kind ? 15 : 16,
                                                      ippCavlcCoeffTokenTables, ippCavlcTotalZerosTables,
                                                      ippCavlcRunBeforeTables, ippCavlcIdentityPositions);
        }
        ASSERT_EQ(status, kIppCavlcOk);
        constexpr int kParseToRaster422[8] = {0, 2, 1, 4, 6, 3, 5, 7};
        int nonzero = 0;
        for (size_t k = 0; k < b.values.size(); ++k) {
            const int at = b.kind == 2 ? kParseToRaster422[k] : b.kind == 1 ? static_cast<int>(k) + 1 : static_cast<int>(k);
            EXPECT_EQ(out[at], b.values[k]) << "coefficient " << k;
            nonzero += b.values[k] != 0;
        }
        EXPECT_EQ(count, nonzero);
    }
    EXPECT_EQ(32 * (word - words.data()) + (31 - bitPos), bits) << "the parsers end where the writers ended";
}

TEST(KelvarCavlcWriters, RandomBlocksParseBack) {
    std::mt19937 rng(22203);
    const int magnitudes[] = {1, 1, 1, 2, 3, 4, 7, 8, 15, 16, 29, 30, 31, 100, 2063, 2064, 4111, 4112, 32767};
    const int neighbours[] = {-1, -1, 0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16};
    for (int round = 0; round < 300; ++round) {
        Fixture f;
        std::vector<Written> blocks;
        for (int n = 0; n < 24; ++n) {
            Written b{static_cast<int>(rng() % 3), -2, {}};
            const int length = b.kind == 0 ? 16 : b.kind == 1 ? 15 : 8;
            const int density = static_cast<int>(rng() % 101);
            for (int k = 0; k < length; ++k) {
                int v = 0;
                if (static_cast<int>(rng() % 100) < density) {
                    v = rng() % 2 ? 1 : magnitudes[rng() % 19];
                    if (rng() % 2) v = -v;
                }
                b.values.push_back(v);
            }
            if (b.kind == 2) {
                const CavlcDcList list = MakeList<CavlcDcList>(b.values);
                pass2_writeCHROMA_DCCoeff4x4_CAVLC(f.slice.get(), &list);
            } else {
                std::fill(std::begin(f.slice->block_cache), std::end(f.slice->block_cache), int8_t{0x55});
                const int left = neighbours[rng() % 13], top = neighbours[rng() % 13];
                b.nC = left >= 0 && top >= 0 ? (left + top + 1) >> 1 : left >= 0 ? left : top >= 0 ? top : 0;
                const CavlcList list = MakeList<CavlcList>(b.values);
                int cell;
                if (b.kind == 0) {
                    const int block8x8 = static_cast<int>(rng() % 4), index = static_cast<int>(rng() % 4);
                    cell = 8 * (1 + 2 * (block8x8 / 2) + index / 2) + 2 * (block8x8 % 2) + index % 2;
                    f.slice->block_cache[cell - 1] = static_cast<int8_t>(left);
                    f.slice->block_cache[cell - 8] = static_cast<int8_t>(top);
                    pass2_writeLUMACoeff4x4_CAVLC(f.slice.get(), block8x8, index, &list);
                } else {
                    const int i = static_cast<int>(rng() % 16);
                    // Cb block (x, y) at row 6 + y, column x; Cr at column 4 + x.
                    cell = 8 * (6 + (i % 8) / 2) + (i >= 8 ? 4 : 0) + i % 2;
                    f.slice->block_cache[cell - 1] = static_cast<int8_t>(left);
                    f.slice->block_cache[cell - 8] = static_cast<int8_t>(top);
                    pass2_writeCHROMA_ACCoeff4x4_CAVLC(f.slice.get(), 4 + i / 4, i % 4, &list);
                }
                EXPECT_EQ(f.slice->block_cache[cell], list.total_coeff);
            }
            blocks.push_back(b);
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        ParseBack(f, blocks);
        if (HasFailure()) return;
    }
}

// Code lengths at the edges the writers must get right.
TEST(KelvarCavlcWriters, CodeLengths) {
    struct Case {
        const char* name;
        int left, top;
        std::vector<int> values;
        int bits;
    } cases[] = {
        // nC 8 and more: TotalCoeff 0 is the 6-bit 000011.
        {"nC 8, empty", 8, 8, std::vector<int>(16, 0), 6},
        // 3000 as the first level at suffixLength 0: level_prefix 16, a 30-bit code, after the
        // 6-bit token and the 1-bit total_zeros.
        {"level 3000", 0, 0, {3000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 37},
        // Sixteen ones: a 16-bit token with three signs, the first further level at suffixLength 0
        // (1 bit), twelve at suffixLength 1 (2 bits each) and no total_zeros.
        {"full block", -1, -1, std::vector<int>(16, 1), 16 + 3 + 1 + 24},
    };
    for (const Case& c : cases) {
        Fixture f;
        std::fill(std::begin(f.slice->block_cache), std::end(f.slice->block_cache), int8_t{0});
        f.slice->block_cache[7] = static_cast<int8_t>(c.left);
        f.slice->block_cache[0] = static_cast<int8_t>(c.top);
        const CavlcList list = MakeList<CavlcList>(c.values);
        pass2_writeLUMACoeff4x4_CAVLC(f.slice.get(), 0, 0, &list);
        EXPECT_EQ(f.Bits(), c.bits) << c.name;
        ParseBack(f, {{0, c.left >= 0 && c.top >= 0 ? (c.left + c.top + 1) >> 1 : 0, c.values}});
    }
}

}  // namespace
