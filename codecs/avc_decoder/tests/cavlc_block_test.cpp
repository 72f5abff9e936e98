// The residual decoders' CAVLC block parser against the platform library's block functions: the
// same TotalCoeff, the same levels at the same coefficient indices, the same bits taken and the
// same blocks refused, for every block kind and coeff_token table, on random bits laced with long
// zero runs (escape levels, long prefixes, codes no table holds); and blocks that end at or run
// past the end of a unit's data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "cavlc/cavlc_block.h"
#include "ipp/ipp_cavlc.h"
#include "syntax/bit_reader.h"

namespace {

using avcu_cavlc::CavlcBits;
using avcu_cavlc::ParseCavlcBlock;

// Parsing index -> raster position of the 4:2:2 chroma DC matrix, as the library delivers it.
constexpr int kDc422Raster[8] = {0, 2, 1, 4, 6, 3, 5, 7};

struct Kind {
    const char* name;
    int max_coeff;    // 16, 15 (4x4), 4 or 8 (chroma DC)
    int token_table;  // 0-3 by nC, 4 and 5 for chroma DC
    int nc;           // nC handed to the library for tables 0-3
};

const Kind kKinds[] = {
    {"4x4 nC 0", 16, 0, 1},   {"4x4 nC 2", 16, 1, 3},  {"4x4 nC 4", 16, 2, 7},      {"4x4 nC 8", 16, 3, 16},
    {"AC nC 0", 15, 0, 0},    {"AC nC 2", 15, 1, 2},   {"AC nC 4", 15, 2, 4},       {"AC nC 8", 15, 3, 8},
    {"DC 4:2:0", 4, 4, 0},    {"DC 4:2:2", 8, 5, 0},
};

struct Result {
    bool ok = false;
    int count = 0;
    int16_t levels[16] = {};
    uint64_t end = 0;  // bit position after the block
};

Result Library(const Kind& kind, const uint32_t* words, uint64_t position) {
    Result r;
    const uint32_t* next_word = words + position / 32;
    int32_t bit_pos = 31 - static_cast<int32_t>(position % 32);
    int16_t count = 0;
    int16_t* cursor = r.levels;
    IppStatus status;
    if (kind.max_coeff >= 15) {
        status = ippiDecodeCAVLCCoeffs_H264_1u16s(&next_word, &bit_pos, &count, &cursor, kind.nc,
                                                  static_cast<int16_t>(kind.max_coeff), ippCavlcCoeffTokenTables,
                                                  ippCavlcTotalZerosTables, ippCavlcRunBeforeTables,
                                                  ippCavlcIdentityPositions);
    } else if (kind.max_coeff == 4) {
        status = ippiDecodeCAVLCChromaDcCoeffs_H264_1u16s(&next_word, &bit_pos, &count, &cursor, ippCavlcCoeffTokenTables[4],
                                                          ippCavlcTotalZerosTablesChromaDc420, ippCavlcRunBeforeTables);
    } else {
        status = ippiDecodeCAVLCChroma422DcCoeffs_H264_1u16s(&next_word, &bit_pos, &count, &cursor, ippCavlcCoeffTokenTables[5],
                                                             ippCavlcTotalZerosTablesChromaDc422, ippCavlcRunBeforeTables);
    }
    r.ok = status == kIppCavlcOk;
    r.count = count;
    r.end = 32 * static_cast<uint64_t>(next_word - words) + static_cast<uint64_t>(31 - bit_pos);
    return r;
}

AvcuBitReader ReaderAt(const uint32_t* words, uint32_t byte_count, uint64_t position) {
    AvcuBitReader reader;
    InitBitReader(words, byte_count, &reader);
    reader.next_word = words + position / 32;
    reader.bit_pos = 31 - static_cast<int32_t>(position % 32);
    reader.word = reader.next_word[0];
    reader.bytes_left = byte_count - 4 * static_cast<uint32_t>(position / 32);
    return reader;
}

template <int kMax>
int ParseInto(CavlcBits* bits, int token_table, int16_t levels[16]) {
    return ParseCavlcBlock<kMax>(bits, token_table, [&](int k, int32_t level) {
        const int position = kMax == 8 ? kDc422Raster[k] : (kMax == 15 ? k + 1 : k);
        EXPECT_EQ(levels[position], 0) << "index " << k << " placed twice";
        levels[position] = static_cast<int16_t>(level);
    });
}

// The parser over the reader `reader`, which it leaves where the block ended.
Result Ours(const Kind& kind, AvcuBitReader* reader, const uint32_t* words) {
    Result r;
    CavlcBits bits(reader);
    int count;
    switch (kind.max_coeff) {
        case 16: count = ParseInto<16>(&bits, kind.token_table, r.levels); break;
        case 15: count = ParseInto<15>(&bits, kind.token_table, r.levels); break;
        case 4: count = ParseInto<4>(&bits, kind.token_table, r.levels); break;
        default: count = ParseInto<8>(&bits, kind.token_table, r.levels); break;
    }
    bits.Store(reader);
    r.ok = count >= 0;
    r.count = count < 0 ? 0 : count;
    r.end = 32 * static_cast<uint64_t>(reader->next_word - words) + static_cast<uint64_t>(31 - reader->bit_pos);
    return r;
}

// Random bits with zero runs of 8 to 34 bits closed by a one, so that long level prefixes, escape
// levels and unknown codes all occur.
std::vector<uint32_t> LacedBits(std::mt19937& random, size_t words) {
    std::vector<uint32_t> out(words, 0);
    uint64_t position = 0;
    const uint64_t total = 32ull * words;
    auto put = [&](uint32_t bit) {
        if (position < total && bit) out[position / 32] |= 1u << (31 - position % 32);
        ++position;
    };
    while (position < total) {
        if (random() % 4 == 0) {
            const uint32_t run = 8 + random() % 27;
            for (uint32_t i = 0; i < run; ++i) put(0);
            put(1);
        } else {
            const uint32_t length = 1 + random() % 40;
            for (uint32_t i = 0; i < length; ++i) put(random() & 1u);
        }
    }
    return out;
}

TEST(CavlcBlock, TablesTakeEveryLibraryCode) { EXPECT_TRUE(avcu_cavlc::kCavlcBlockTables.complete); }

TEST(CavlcBlock, AgreesWithTheLibraryOnRandomBits) {
    std::mt19937 random(110);
    constexpr size_t kDataWords = 1 << 15;
    constexpr size_t kPadWords = 64;  // ones after the data: neither parser reaches the unit's end
    std::vector<uint32_t> words = LacedBits(random, kDataWords);
    words.resize(kDataWords + kPadWords, 0xFFFFFFFFu);
    const uint32_t byte_count = static_cast<uint32_t>(4 * words.size());
    int parsed[17] = {};
    int refused = 0;
    int32_t largest = 0;
    uint64_t position = 0;
    while (position < 32ull * kDataWords) {
        const Kind& kind = kKinds[random() % (sizeof(kKinds) / sizeof(kKinds[0]))];
        const Result expected = Library(kind, words.data(), position);
        AvcuBitReader reader = ReaderAt(words.data(), byte_count, position);
        const Result got = Ours(kind, &reader, words.data());
        ASSERT_EQ(got.ok, expected.ok) << kind.name << " at bit " << position;
        if (!expected.ok) {
            ++refused;
            position += 1 + random() % 24;
            continue;
        }
        ASSERT_EQ(got.count, expected.count) << kind.name << " at bit " << position;
        ASSERT_EQ(got.end, expected.end) << kind.name << " at bit " << position;
        for (int k = 0; k < 16; ++k) {
            ASSERT_EQ(got.levels[k], expected.levels[k]) << kind.name << " at bit " << position << ", position " << k;
            largest = std::max<int32_t>(largest, std::abs(expected.levels[k]));
        }
        EXPECT_EQ(reader.word, words[got.end / 32]);
        EXPECT_EQ(reader.bytes_left, byte_count - 4 * (got.end / 32));
        ++parsed[expected.count];
        position = expected.end;
    }
    // The bits reached every count, refused codes and escape levels.
    for (int count = 0; count <= 16; ++count) EXPECT_GT(parsed[count], 0) << "TotalCoeff " << count;
    EXPECT_GT(refused, 1000);
    EXPECT_GT(largest, 4096) << "no level took the long escape form";
}

TEST(CavlcBlock, BlocksAtTheEndOfTheData) {
    // Blocks of the random bits moved so that each ends exactly at a word boundary, in units of
    // that many words (the last word's padding bytes count as data) and of one word fewer.
    std::mt19937 random(7);
    const std::vector<uint32_t> source = LacedBits(random, 4096);
    auto bit = [&](uint64_t p) { return (source[p / 32] >> (31 - p % 32)) & 1u; };
    int checked = 0;
    uint64_t position = 0;
    while (position < 32ull * (source.size() - 64) && checked < 300) {
        const Kind& kind = kKinds[random() % (sizeof(kKinds) / sizeof(kKinds[0]))];
        const Result expected = Library(kind, source.data(), position);
        if (!expected.ok) {
            position += 1 + random() % 24;
            continue;
        }
        const uint64_t length = expected.end - position;
        const uint64_t offset = (32 - length % 32) % 32;
        const uint32_t unit_words = static_cast<uint32_t>((offset + length) / 32);
        std::vector<uint32_t> moved(unit_words + 1, 0);
        for (uint64_t i = 0; i < length; ++i) moved[(offset + i) / 32] |= bit(position + i) << (31 - (offset + i) % 32);
        for (const uint32_t bytes : {4 * unit_words, 4 * unit_words - 3}) {
            AvcuBitReader reader = ReaderAt(moved.data(), bytes, offset);
            const Result got = Ours(kind, &reader, moved.data());
            ASSERT_TRUE(got.ok) << kind.name << " at bit " << position << ", " << bytes << " bytes";
            EXPECT_EQ(got.count, expected.count);
            EXPECT_EQ(got.end, 32ull * unit_words);
            // Used up to its last bit: the reader holds ones and has not yet run past the data.
            EXPECT_EQ(reader.bytes_left, 0u);
            EXPECT_EQ(reader.word, 0xFFFFFFFFu);
            EXPECT_EQ(reader.end_of_data, 0);
        }
        if (unit_words > 1) {
            AvcuBitReader reader = ReaderAt(moved.data(), 4 * (unit_words - 1), offset);
            const Result got = Ours(kind, &reader, moved.data());
            EXPECT_FALSE(got.ok) << kind.name << " at bit " << position << " ran past the data";
            EXPECT_EQ(reader.end_of_data, 1);
        }
        ++checked;
        position = expected.end;
    }
    EXPECT_EQ(checked, 300);
}

}  // namespace
