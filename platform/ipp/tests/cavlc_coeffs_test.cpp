// CAVLC block parsing: the code tables' shape, round trips through a small encoder over every table
// and nC range (level escapes included), and hostile codes that must end in errors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ipp/ipp_cavlc.h"

namespace {

// ---- A small CAVLC encoder -------------------------------------------------------------------

class Bits {
public:
    // Appends the low count bits of value, highest first, so Put(5, 4) adds 0, 1, 0, 1. Because
    // leading zeros are kept, Put(1, n + 1) writes n zeros and then a one, which is how Encode
    // writes a level prefix of n. count must not exceed 32, the width of value.
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bits_.push_back(static_cast<uint8_t>((value >> i) & 1u));
    }
    void Put(const IppCavlcCode& code) { Put(code.code, code.length); }
    size_t size() const { return bits_.size(); }
    // Words as the parser reads them; the tail padded with `pad` words.
    std::vector<uint32_t> Words(size_t pad = kIppCavlcMaxReadWords) const {
        // Rounds up to whole words, then adds zero words, because the parser may look ahead past
        // the last bit written and must still find memory there.
        std::vector<uint32_t> words((bits_.size() + 31) / 32 + pad, 0);
        for (size_t i = 0; i < bits_.size(); ++i) {
            // Stream bit 0 is the top bit of word 0, so bit 33 becomes 1u << 30 in word 1. This
            // matches a parser cursor that starts at bit_pos 31 and counts down.
            if (bits_[i]) words[i / 32] |= 1u << (31 - i % 32);
        }
        return words;
    }

private:
    std::vector<uint8_t> bits_;
};

// Searches linearly up to the entry with length 0 that ends the table. A miss marks the test as
// failed but does not stop it; the first entry is returned so that the reference stays valid.
const IppCavlcCode& Find(const IppCavlcCode* table, int value) {
    for (const IppCavlcCode* entry = table; entry->length != 0; ++entry) {
        if (entry->value == value) return *entry;
    }
    ADD_FAILURE() << "no code for value " << value;
    return *table;
}

// How a level is written: the shortest form, or forced to a given level_prefix at 15 or above.
struct Block {
    // The vector's size also tells Encode the block's capacity, so zeros at the end must be kept.
    std::vector<int32_t> levels;  // by coefficient index, max_num_coeff entries
    // Encode ignores values below 15 and picks the form itself. A forced prefix has no effect when
    // every non-zero level is a trailing one.
    int force_prefix = 0;         // for the first non-trailing-one level
};

// Writes one block as the standard's syntax; `table` as the parser chooses it.
void Encode(const Block& block, const IppCavlcCode* token_table, const IppCavlcCode* const* total_zeros,
            Bits* out) {
    const int max = static_cast<int>(block.levels.size());
    std::vector<int32_t> nonzero;  // highest frequency first
    std::vector<int> index;
    // Walks down from the last coefficient because the syntax sends levels from the highest
    // frequency to the lowest. nonzero and index stay in step: entry i of each describes the same
    // coefficient.
    for (int k = max - 1; k >= 0; --k) {
        if (block.levels[k] != 0) {
            nonzero.push_back(block.levels[k]);
            index.push_back(k);
        }
    }
    const int count = static_cast<int>(nonzero.size());
    int trailing_ones = 0;
    // Counts the leading run of +1 or -1, at most three. Levels {5, 1, -1} give nonzero = -1, 1, 5
    // and so two trailing ones; a 1 that comes after a larger level is coded as an ordinary level.
    while (trailing_ones < count && trailing_ones < 3 && (nonzero[trailing_ones] == 1 || nonzero[trailing_ones] == -1)) {
        ++trailing_ones;
    }
    // The token tables key both numbers in one value, TotalCoeff * 4 + trailing ones. One
    // coefficient without trailing ones is value 4, and an empty block is value 0, which is then
    // the whole block.
    out->Put(Find(token_table, count * 4 + trailing_ones));
    if (count == 0) return;
    // The starting suffix length must follow the parser's rule exactly, since it is never sent in
    // the stream; a mismatch would make each later level split at the wrong bit.
    int suffix_length = count > 10 && trailing_ones < 3 ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        const int32_t level = nonzero[i];
        if (i < trailing_ones) {
            // A trailing one has a known magnitude, so one sign bit is enough, 1 for negative. It
            // does not touch suffix_length either, hence the continue.
            out->Put(level < 0 ? 1 : 0, 1);
            continue;
        }
        // Folds the sign into the lowest bit: 1, -1, 2, -2 become 0, 1, 2, 3.
        int64_t code = level > 0 ? 2 * int64_t{level} - 2 : -2 * int64_t{level} - 1;
        // With fewer than three trailing ones, the first ordinary level cannot be +1 or -1, or it
        // would have been counted as one. Codes 0 and 1 are therefore free, and everything moves
        // down by 2: level 2 is sent as 0.
        if (i == trailing_ones && trailing_ones < 3) code -= 2;
        const bool forced = i == trailing_ones && block.force_prefix >= 15;
        if (!forced && suffix_length == 0 && code < 14) {
            // Without a suffix the code is the prefix itself. Level 8 as the first level has code
            // 14 - 2 = 12, so it takes twelve zeros and a one, 13 bits.
            out->Put(1, static_cast<int>(code) + 1);
        } else if (!forced && suffix_length == 0 && code < 30) {
            // Prefix 14 carries a 4-bit suffix here although suffix_length is 0, which covers
            // codes 14 to 29. First level -16 gives 31 - 2 = 29, the last that fits.
            out->Put(1, 15);
            out->Put(static_cast<uint32_t>(code - 14), 4);
        } else if (!forced && suffix_length > 0 && code < (int64_t{15} << suffix_length)) {
            // The high part goes into the prefix, at most 14, and the low suffix_length bits
            // follow. With suffix_length 2, code 13 is prefix 3 and suffix 1.
            out->Put(1, static_cast<int>(code >> suffix_length) + 1);
            out->Put(static_cast<uint32_t>(code & ((1 << suffix_length) - 1)), suffix_length);
        } else {
            int prefix = forced ? block.force_prefix : 15;
            // Tries prefixes upwards until the code falls inside one's range; each has a suffix of
            // prefix - 3 bits. A forced prefix gets one try, and a failed assertion then returns
            // from Encode alone, leaving the block unfinished.
            for (;; ++prefix) {
                int64_t base = (int64_t{15} << suffix_length) + (suffix_length == 0 ? 15 : 0);
                // Makes each range begin where the one before ends. With suffix_length 0, prefix
                // 15 covers 30 to 4125 (12 bits), prefix 16 starts at 30 + 8192 - 4096 = 4126, and
                // prefix 17 at 12318.
                if (prefix >= 16) base += (int64_t{1} << (prefix - 3)) - 4096;
                const int64_t suffix = code - base;
                if (suffix >= 0 && suffix < (int64_t{1} << (prefix - 3))) {
                    out->Put(1, prefix + 1);
                    out->Put(static_cast<uint32_t>(suffix), prefix - 3);
                    break;
                }
                ASSERT_FALSE(forced) << "level " << level << " cannot take prefix " << prefix;
            }
        }
        // Must come before the threshold test, so a large first level raises the length twice:
        // level 20 takes it from 0 to 1, and then, as 20 > 3, to 2.
        if (suffix_length == 0) suffix_length = 1;
        // The limits for lengths 1 to 5 are 3, 6, 12, 24 and 48, and the length stops at 6. The
        // magnitude is compared, not the folded code.
        if ((level < 0 ? -level : level) > (3 << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
    }
    // Counts the zeros below the highest non-zero coefficient. Levels {0, 5, 0, 1} have index[0] =
    // 3 and count = 2, so 2 zeros.
    int zeros_left = index[0] + 1 - count;
    // A full block has no place for zeros, so total_zeros is left out and the parser does not
    // expect it.
    if (count < max) out->Put(Find(total_zeros[count], zeros_left));
    // The lowest coefficient gets no run_before, since its run is whatever zeros remain. In {0, 5,
    // 0, 1} a run of 1 is written for the level 1, and the zero left over must lie below the 5.
    // Once no zeros are left, further runs are known to be 0 and are not sent.
    for (int i = 0; i < count - 1 && zeros_left > 0; ++i) {
        const int run = index[i] - index[i + 1] - 1;
        // Table 7 serves every zerosLeft of 7 or more; the smaller counts each have their own.
        out->Put(Find(ippCavlcRunBeforeTables[zeros_left < 7 ? zeros_left : 7], run));
        zeros_left -= run;
    }
}

// Gives the index into ippCavlcCoeffTokenTables: nC 0-1, 2-3, 4-7 and 8 upwards select 0 to 3, and
// the two chroma DC markers select 4 and 5. The negative values must be tested first, or they
// would fall into nC < 2.
int TableFor(int nC) {
    if (nC == -1) return 4;
    if (nC == -2) return 5;
    return nC < 2 ? 0 : (nC < 4 ? 1 : (nC < 8 ? 2 : 3));
}

// Must agree with the total_zeros tables that DecodeOne hands to the parser for the same nC,
// otherwise the round trip compares two different codings.
const IppCavlcCode* const* TotalZerosFor(int nC) {
    if (nC == -1) return ippCavlcTotalZerosTablesChromaDc420;
    if (nC == -2) return ippCavlcTotalZerosTablesChromaDc422;
    return ippCavlcTotalZerosTables;
}

// Decodes one block at the cursor; levels by coefficient index.
IppStatus DecodeOne(const uint32_t** word, int32_t* bit_pos, int nC, int max, std::vector<int32_t>* levels,
                    int16_t* count) {
    // Starts zeroed so that positions without a coefficient read as zero. It also lets the hostile
    // tests see whether a failed call wrote anything, as levels are copied out whatever the
    // status.
    alignas(16) int16_t buffer[16] = {};
    int16_t* cursor = buffer;
    IppStatus status;
    if (nC == -1) {
        status = ippiDecodeCAVLCChromaDcCoeffs_H264_1u16s(word, bit_pos, count, &cursor, ippCavlcCoeffTokenTables[4],
                                                          ippCavlcTotalZerosTablesChromaDc420, ippCavlcRunBeforeTables);
    } else if (nC == -2) {
        status = ippiDecodeCAVLCChroma422DcCoeffs_H264_1u16s(word, bit_pos, count, &cursor, ippCavlcCoeffTokenTables[5],
                                                             ippCavlcTotalZerosTablesChromaDc422, ippCavlcRunBeforeTables);
    } else {
        status = ippiDecodeCAVLCCoeffs_H264_1u16s(word, bit_pos, count, &cursor, nC, static_cast<int16_t>(max),
                                                  ippCavlcCoeffTokenTables, ippCavlcTotalZerosTables,
                                                  ippCavlcRunBeforeTables, ippCavlcIdentityPositions);
    }
    levels->assign(static_cast<size_t>(max), 0);
    constexpr int kRasterToParse422[8] = {0, 2, 1, 4, 6, 3, 5, 7};  // parse index -> raster
    for (int k = 0; k < max; ++k) {
        // Undoes the parser's placement. For nC -2, parse index 2 is read from buffer[1]. In a
        // 15-coefficient block, index 0 was stored at buffer[1], because place 0 is not part of
        // the block. Other blocks map straight through.
        const int position = nC == -2 ? kRasterToParse422[k] : (max == 15 ? k + 1 : k);
        (*levels)[static_cast<size_t>(k)] = buffer[position];
    }
    if (status == kIppCavlcOk) {
        // A 15-coefficient block still moves the pointer by 16, since it fills a whole 4x4 block's
        // storage. The move is checked on success alone.
        EXPECT_EQ(cursor - buffer, nC == -1 ? 4 : (nC == -2 ? 8 : 16)) << "level pointer moved on by the block size";
    }
    return status;
}

// ---- Tables ------------------------------------------------------------------------------------

struct TableShape {
    const IppCavlcCode* table;
    std::vector<int> values;  // every value the table must hold, once
    bool complete;            // the codes fill the whole code space
};

// Lists the expected values in ascending order, as the test compares them with a sorted copy of
// each table's values. Slot 0 of the total_zeros and run_before tables is not visited, because
// their indices start at 1.
std::vector<TableShape> AllTables() {
    std::vector<TableShape> shapes;
    for (int t = 0; t < 6; ++t) {
        // The largest TotalCoeff: 4 and 8 for the chroma DC tables, 16 for the others.
        const int max = t == 4 ? 4 : (t == 5 ? 8 : 16);
        std::vector<int> values;
        for (int tc = 0; tc <= max; ++tc) {
            // Trailing ones can exceed neither TotalCoeff nor 3. TotalCoeff 2 gives the values 8,
            // 9 and 10.
            for (int t1 = 0; t1 <= (tc < 3 ? tc : 3); ++t1) values.push_back(tc * 4 + t1);
        }
        shapes.push_back({ippCavlcCoeffTokenTables[t], values, false});
    }
    auto counted = [](int n) {
        std::vector<int> values;
        for (int i = 0; i < n; ++i) values.push_back(i);
        return values;
    };
    // With tc coefficients among 16 there can be 0 to 16 - tc zeros, which is 17 - tc values. The
    // 4- and 8-coefficient tables below follow the same count.
    for (int tc = 1; tc <= 15; ++tc) shapes.push_back({ippCavlcTotalZerosTables[tc], counted(17 - tc), tc != 1});
    for (int tc = 1; tc <= 3; ++tc) shapes.push_back({ippCavlcTotalZerosTablesChromaDc420[tc], counted(5 - tc), true});
    for (int tc = 1; tc <= 7; ++tc) shapes.push_back({ippCavlcTotalZerosTablesChromaDc422[tc], counted(9 - tc), true});
    // With z zeros left a run can be 0 to z, so z + 1 values.
    for (int z = 1; z <= 6; ++z) shapes.push_back({ippCavlcRunBeforeTables[z], counted(z + 1), true});
    // Runs reach 14 at most: two coefficients in 16 places leave 14 zeros.
    shapes.push_back({ippCavlcRunBeforeTables[7], counted(15), false});
    return shapes;
}

TEST(CavlcTables, EveryTableIsPrefixFreeAndHoldsEachValueOnce) {
    const std::vector<TableShape> shapes = AllTables();
    for (size_t s = 0; s < shapes.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "table " << s);
        std::vector<IppCavlcCode> codes;
        for (const IppCavlcCode* entry = shapes[s].table; entry->length != 0; ++entry) codes.push_back(*entry);
        std::vector<int> values;
        double kraft = 0;
        for (size_t i = 0; i < codes.size(); ++i) {
            values.push_back(codes[i].value);
            EXPECT_LE(codes[i].length, 16);
            // Adds up the share of code space taken, 1/2^length for each code. Lengths 1, 2, 3, 3
            // give 1/2 + 1/4 + 1/8 + 1/8 = 1, so no bit pattern is left without a code. Lengths of
            // at most 16 keep the sum exact in a double, which allows the comparison with 1.0.
            kraft += 1.0 / static_cast<double>(1u << codes[i].length);
            for (size_t j = 0; j < codes.size(); ++j) {
                // Shorter codes are skipped here because the pair comes up again with the roles
                // swapped. Codes of equal length are compared, which catches duplicates.
                if (i == j || codes[j].length < codes[i].length) continue;
                // Cuts the longer code down to its first bits; if they equal the shorter code, a
                // parser could not tell the two apart.
                EXPECT_NE(codes[j].code >> (codes[j].length - codes[i].length), codes[i].code)
                    << "code of value " << int{codes[i].value} << " begins that of " << int{codes[j].value};
            }
        }
        std::sort(values.begin(), values.end());
        // Comparing whole lists catches a missing value, an extra one and a repeated one alike.
        EXPECT_EQ(values, shapes[s].values);
        if (shapes[s].complete) {
            EXPECT_DOUBLE_EQ(kraft, 1.0);
        } else {
            EXPECT_LE(kraft, 1.0);
        }
    }
}

// ---- Round trips -------------------------------------------------------------------------------

struct Range {
    int nC;
    int max;
};

TEST(CavlcRoundTrip, RandomBlocksOverEveryTableAndNcRange) {
    // Both ends of the small nC ranges appear, and each of the four general tables is used with 16
    // and with 15 coefficients.
    const Range ranges[] = {{0, 16}, {1, 15}, {2, 16}, {3, 15}, {4, 16}, {7, 15}, {8, 16}, {16, 15}, {-1, 4}, {-2, 8}};
    // A fixed seed with plain remainders, rather than library distributions, gives the same blocks
    // on each run.
    std::mt19937 random(7);
    for (const Range& range : ranges) {
        SCOPED_TRACE(testing::Message() << "nC " << range.nC << " max " << range.max);
        Bits bits;
        std::vector<Block> blocks;
        // All 400 blocks share one stream, so they start at varying bit offsets, and a block that
        // uses too many or too few bits upsets the one after it.
        for (int n = 0; n < 400; ++n) {
            Block block;
            block.levels.assign(static_cast<size_t>(range.max), 0);
            const int density = static_cast<int>(random() % 5);  // 0: empty .. 4: full
            const int magnitude_kind = static_cast<int>(random() % 4);
            for (int k = 0; k < range.max; ++k) {
                // Keeps a coefficient with a chance of density in 4: a quarter at density 1, all
                // of them at density 4.
                if (density == 0 || static_cast<int>(random() % 4) >= density) continue;
                // Kind 0 keeps every magnitude at 1, which exercises the trailing ones; the other
                // kinds reach 8, 200 and 32767, so that longer suffixes and escapes occur.
                int32_t magnitude = 1;
                if (magnitude_kind == 1) magnitude = 1 + static_cast<int32_t>(random() % 8);
                if (magnitude_kind == 2) magnitude = 1 + static_cast<int32_t>(random() % 200);
                if (magnitude_kind == 3) magnitude = 1 + static_cast<int32_t>(random() % 32767);
                block.levels[static_cast<size_t>(k)] = random() % 2 ? magnitude : -magnitude;
            }
            Encode(block, ippCavlcCoeffTokenTables[TableFor(range.nC)], TotalZerosFor(range.nC), &bits);
            blocks.push_back(block);
        }
        const std::vector<uint32_t> words = bits.Words();
        const uint32_t* word = words.data();
        int32_t bit_pos = 31;
        for (size_t n = 0; n < blocks.size(); ++n) {
            std::vector<int32_t> levels;
            int16_t count = -1;
            // Stops at the first failure, because the cursor then no longer points at the start of
            // the next block.
            ASSERT_EQ(DecodeOne(&word, &bit_pos, range.nC, range.max, &levels, &count), kIppCavlcOk) << "block " << n;
            ASSERT_EQ(levels, blocks[n].levels) << "block " << n;
            int nonzero = 0;
            for (int32_t level : levels) nonzero += level != 0;
            EXPECT_EQ(count, nonzero);
        }
        // Turns the cursor back into a bit count: two words on with bit_pos 20 is 64 + 11 = 75
        // bits.
        EXPECT_EQ(static_cast<size_t>(32 * (word - words.data()) + (31 - bit_pos)), bits.size()) << "every bit used";
    }
}

TEST(CavlcRoundTrip, LevelEscapeForms) {
    struct Case {
        std::vector<int32_t> levels;
        int force_prefix;
        int bits;  // expected length of the whole block, 0: not checked
    };
    // Fills up to 16 coefficients with zeros after the given ones. The last value given is
    // therefore the highest frequency and is coded first: in {5000, 20} that is 20.
    auto block = [](std::initializer_list<int32_t> head) {
        std::vector<int32_t> levels(head);
        levels.resize(16, 0);
        return levels;
    };
    // The first-level codes, after the shift by 2, are 12 for level 8, 14 for 9 and 30 for 17,
    // each the first or last value of its form or close to it. Level 2100 gives 4196, which prefix
    // 16 carries as suffix 4196 - 4126 = 70.
    const Case cases[] = {
        // One level at index 0: coeff_token 0001 01, the level, total_zeros 0 as "1". With
        // suffixLength 0: prefix 12 alone; prefix 14 with its 4-bit suffix; prefix 15 with 12 bits.
        {block({8}), 0, 6 + 13 + 1},
        {block({9}), 0, 6 + 15 + 4 + 1},
        {block({17}), 0, 6 + 16 + 12 + 1},
        {block({-16}), 0, 0},
        // The escapes beyond 15 (levelCode past 4125 with suffixLength 0), and one forced longer.
        {block({2100}), 16, 6 + 17 + 13 + 1},
        {block({-7000}), 17, 0},
        {block({20000}), 18, 0},
        {block({5000, 20}), 0, 0},  // the second level escapes with suffixLength 2
        {block({32767}), 0, 0},
        {block({-32768}), 0, 0},
        // Many coefficients: suffixLength starts at 1 and climbs to 6.
        {block({1, -1, 2, 3, 5, 9, 17, 40, 100, 300, 700, 1500, 3000, -1, 1, 1}), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first level " << c.levels[0] << " prefix " << c.force_prefix);
        Block b{c.levels, c.force_prefix};
        Bits bits;
        Encode(b, ippCavlcCoeffTokenTables[0], ippCavlcTotalZerosTables, &bits);
        if (c.bits != 0) {
            // Checks the encoder on its own, since an error shared by encoder and parser would
            // still pass the round trip.
            EXPECT_EQ(static_cast<int>(bits.size()), c.bits);
        }
        const std::vector<uint32_t> words = bits.Words();
        const uint32_t* word = words.data();
        int32_t bit_pos = 31;
        std::vector<int32_t> levels;
        int16_t count = 0;
        ASSERT_EQ(DecodeOne(&word, &bit_pos, 0, 16, &levels, &count), kIppCavlcOk);
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(static_cast<size_t>(32 * (word - words.data()) + (31 - bit_pos)), bits.size());
    }
}

TEST(CavlcRoundTrip, PositionsTableAndAcRangePlaceLevels) {
    // Scan index k goes to positions[k]; with maxNumCoeff 15 coefficient 0 is scan index 1.
    const int32_t reversed[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    std::vector<int32_t> levels(15, 0);
    levels[0] = 5;
    levels[14] = -2;
    Bits bits;
    Encode({levels, 0}, ippCavlcCoeffTokenTables[0], ippCavlcTotalZerosTables, &bits);
    const std::vector<uint32_t> words = bits.Words();
    const uint32_t* word = words.data();
    int32_t bit_pos = 31;
    alignas(16) int16_t buffer[16] = {};
    int16_t* cursor = buffer;
    int16_t count = 0;
    // Calls the parser directly because DecodeOne always passes the identity positions.
    ASSERT_EQ(ippiDecodeCAVLCCoeffs_H264_1u16s(&word, &bit_pos, &count, &cursor, 0, 15, ippCavlcCoeffTokenTables,
                                               ippCavlcTotalZerosTables, ippCavlcRunBeforeTables, reversed),
              kIppCavlcOk);
    EXPECT_EQ(count, 2);
    for (int p = 0; p < 16; ++p) {
        // Coefficient 0 is scan index 1 and goes to reversed[1] = 14; coefficient 14 is scan index
        // 15 and goes to reversed[15] = 0.
        const int expected = p == 14 ? 5 : (p == 0 ? -2 : 0);
        EXPECT_EQ(buffer[p], expected) << "position " << p;
    }
}

TEST(CavlcRoundTrip, TablesOfTheCallersOwnDecodeTheSame) {
    // Copies of the library's tables (other addresses) take the entry-by-entry search.
    std::vector<std::vector<IppCavlcCode>> copies;
    const IppCavlcCode* tables[6];
    for (int t = 0; t < 6; ++t) {
        std::vector<IppCavlcCode> copy;
        const IppCavlcCode* entry = ippCavlcCoeffTokenTables[t];
        // The loop tests the entry it has just copied, so the closing entry with length 0 is
        // copied too. Without it, a search through the copy would run off its end.
        do {
            copy.push_back(*entry);
        } while ((entry++)->length != 0);
        copies.push_back(copy);
    }
    // Takes the pointers once copies has stopped growing, so that they refer to the final storage.
    for (int t = 0; t < 6; ++t) tables[t] = copies[static_cast<size_t>(t)].data();
    std::mt19937 random(13);
    // One nC from each range, so that copied tables 0 to 3 are each used.
    for (int nC : {0, 2, 5, 9}) {
        Bits bits;
        std::vector<Block> blocks;
        for (int n = 0; n < 100; ++n) {
            Block block;
            block.levels.assign(16, 0);
            for (int k = 0; k < 16; ++k) {
                // Gives levels from -20 to 19. The cast comes before the subtraction because the
                // generator's result is unsigned and would wrap below zero.
                if (random() % 3 == 0) block.levels[static_cast<size_t>(k)] = static_cast<int32_t>(random() % 40) - 20;
            }
            Encode(block, ippCavlcCoeffTokenTables[TableFor(nC)], ippCavlcTotalZerosTables, &bits);
            blocks.push_back(block);
        }
        const std::vector<uint32_t> words = bits.Words();
        const uint32_t* word = words.data();
        int32_t bit_pos = 31;
        for (const Block& block : blocks) {
            alignas(16) int16_t buffer[16] = {};
            int16_t* cursor = buffer;
            int16_t count = 0;
            ASSERT_EQ(ippiDecodeCAVLCCoeffs_H264_1u16s(&word, &bit_pos, &count, &cursor, nC, 16, tables, ippCavlcTotalZerosTables,
                                                       ippCavlcRunBeforeTables, ippCavlcIdentityPositions),
                      kIppCavlcOk);
            for (int k = 0; k < 16; ++k) ASSERT_EQ(buffer[k], block.levels[static_cast<size_t>(k)]);
        }
    }
}

// ---- Hostile codes -----------------------------------------------------------------------------

TEST(CavlcHostile, BadCodesAndRangesEndInErrors) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, int>> fields;  // (value, bit count)
        int nC;
        int max;
        IppStatus status;
    };
    // In the 16-bit case, {1, 20} is prefix 19, whose range starts at 30 + 65536 - 4096 = 61470.
    // Adding the suffix 65535 and the shift of 2 gives 127007, an odd code, so the level would be
    // -63504.
    const Case cases[] = {
        {"sixteen zeros: no coeff_token", {{0, 16}}, 0, 16, kIppCavlcBadCode},
        // nC -1: 0000 000 is TotalCoeff 4 with three trailing ones; then the level prefix never ends.
        {"endless level prefix in chroma DC", {{0, 7}, {0, 32}}, -1, 4, kIppCavlcOutOfRange},
        {"TotalCoeff 16 in an AC block", {{0x4, 16}}, 0, 15, kIppCavlcOutOfRange},
        // nC 8: 0000 00 is TotalCoeff 1 without trailing ones.
        {"level_prefix beyond the cap", {{0, 6}, {0, 31}}, 8, 16, kIppCavlcOutOfRange},
        {"level beyond 16 bits", {{0, 6}, {1, 20}, {0xFFFF, 16}}, 8, 16, kIppCavlcOutOfRange},
        // TotalCoeff 1 (0001 01), one level (prefix 0: levelCode 2 -> +2), total_zeros 15 (0000 0000 1) in a
        // 15-coefficient block leaves no room.
        {"total_zeros beyond the block", {{0x5, 6}, {1, 1}, {1, 9}}, 0, 15, kIppCavlcOutOfRange},
        // nC 8: TotalCoeff 2 with two trailing ones (0001 10), signs, total_zeros 14 for TotalCoeff 2 (0000 00),
        // then run_before 14 for zerosLeft 14 from the >6 table is fine; use 0000 0000 001 (14) after a 0000 01
        // (total_zeros 13): run 14 > 13.
        {"run_before beyond zerosLeft", {{0x6, 6}, {0, 2}, {0x1, 6}, {0x1, 11}}, 8, 16, kIppCavlcOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bits bits;
        // The zero words that Words appends continue the stream, so a prefix made of zeros does
        // not end where the listed fields do.
        for (const auto& [value, count] : c.fields) bits.Put(value, count);
        const std::vector<uint32_t> words = bits.Words();
        const uint32_t* word = words.data();
        int32_t bit_pos = 31;
        std::vector<int32_t> levels;
        // Starts at a value no block can have, so the check for 0 below shows that the parser
        // clears the count on an error.
        int16_t count = 99;
        EXPECT_EQ(DecodeOne(&word, &bit_pos, c.nC, c.max, &levels, &count), c.status);
        EXPECT_EQ(count, 0);
        for (int32_t level : levels) EXPECT_EQ(level, 0) << "nothing written on an error";
    }
}

TEST(CavlcHostile, NullPointersAndBadArguments) {
    const uint32_t words[kIppCavlcMaxReadWords] = {0x80000000u};
    const uint32_t* word = words;
    int32_t bit_pos = 31;
    int16_t count = 0;
    int16_t buffer[16] = {};
    int16_t* cursor = buffer;
    // Passes the library tables every time, so each call below can spoil a single argument and tie
    // the status to it.
    auto call = [&](const uint32_t** w, int32_t* b, int16_t* n, int16_t** l, int32_t nC, int16_t max,
                    const int32_t* positions) {
        return ippiDecodeCAVLCCoeffs_H264_1u16s(w, b, n, l, nC, max, ippCavlcCoeffTokenTables, ippCavlcTotalZerosTables,
                                                ippCavlcRunBeforeTables, positions);
    };
    EXPECT_EQ(call(nullptr, &bit_pos, &count, &cursor, 0, 16, ippCavlcIdentityPositions), kIppCavlcNullPointer);
    EXPECT_EQ(call(&word, nullptr, &count, &cursor, 0, 16, ippCavlcIdentityPositions), kIppCavlcNullPointer);
    EXPECT_EQ(call(&word, &bit_pos, nullptr, &cursor, 0, 16, ippCavlcIdentityPositions), kIppCavlcNullPointer);
    EXPECT_EQ(call(&word, &bit_pos, &count, nullptr, 0, 16, ippCavlcIdentityPositions), kIppCavlcNullPointer);
    EXPECT_EQ(call(&word, &bit_pos, &count, &cursor, 0, 16, nullptr), kIppCavlcNullPointer);
    // The general function refuses the chroma DC marker and, in the next call, a size of 4; those
    // blocks have functions of their own.
    EXPECT_EQ(call(&word, &bit_pos, &count, &cursor, -1, 16, ippCavlcIdentityPositions), kIppCavlcBadArgument);
    EXPECT_EQ(call(&word, &bit_pos, &count, &cursor, 0, 4, ippCavlcIdentityPositions), kIppCavlcBadArgument);
    // Bit positions run from 31 down to 0, so 32 is the first value out of range.
    int32_t bad_bit = 32;
    EXPECT_EQ(call(&word, &bad_bit, &count, &cursor, 0, 16, ippCavlcIdentityPositions), kIppCavlcBadArgument);
    EXPECT_EQ(ippiDecodeCAVLCChromaDcCoeffs_H264_1u16s(&word, &bit_pos, &count, &cursor, nullptr,
                                                       ippCavlcTotalZerosTablesChromaDc420, ippCavlcRunBeforeTables),
              kIppCavlcNullPointer);
    // The valid call: "1" is TotalCoeff 0 for 0 <= nC < 2.
    EXPECT_EQ(call(&word, &bit_pos, &count, &cursor, 0, 16, ippCavlcIdentityPositions), kIppCavlcOk);
    EXPECT_EQ(count, 0);
    // One bit used from 31 also shows that the refused calls above left bit_pos where it was.
    EXPECT_EQ(bit_pos, 30);
}

TEST(CavlcHostile, RandomDataStaysInsideTheReadBound) {
    // Exactly kIppCavlcMaxReadWords words on the heap: any read beyond them is caught by the
    // address checker. Every call ends, in success or an error.
    std::mt19937 random(11);
    const int ranges[][2] = {{0, 16}, {2, 15}, {5, 16}, {9, 15}, {-1, 4}, {-2, 8}};
    for (int round = 0; round < 3000; ++round) {
        auto words = std::make_unique<uint32_t[]>(kIppCavlcMaxReadWords);
        const int kind = round % 3;
        for (uint32_t i = 0; i < kIppCavlcMaxReadWords; ++i) {
            // ANDing three random words sets each bit with a chance of 1 in 8. The constant
            // 0x00010001 puts fifteen zeros before each one.
            const uint32_t r = static_cast<uint32_t>(random());
            // Sparse ones make long prefixes, the hardest case for the bound.
            words[i] = kind == 0 ? r : (kind == 1 ? (r & static_cast<uint32_t>(random()) & static_cast<uint32_t>(random())) : 0x00010001u);
        }
        const int* range = ranges[round % 6];
        const uint32_t* word = words.get();
        // Starting low in the first word leaves fewer bits there and pushes the reads further
        // along the array.
        int32_t bit_pos = static_cast<int32_t>(random() % 32);
        std::vector<int32_t> levels;
        int16_t count = 0;
        const IppStatus status = DecodeOne(&word, &bit_pos, range[0], range[1], &levels, &count);
        // The arguments are valid here, so a null-pointer or bad-argument status would be a
        // failure too.
        EXPECT_TRUE(status == kIppCavlcOk || status == kIppCavlcBadCode || status == kIppCavlcOutOfRange);
        // Even after an error the cursor must still name a word inside the array, not the place
        // just past it.
        EXPECT_LE(word - words.get(), static_cast<long>(kIppCavlcMaxReadWords - 1));
    }
}

}  // namespace
