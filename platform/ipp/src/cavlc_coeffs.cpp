// Parsing of one CAVLC block's levels. Every step reads a bounded number of bits: codes are at most
// 16 bits, level_prefix is capped, so a whole block stays inside kIppCavlcMaxReadWords words.
// The library's own tables are decoded by lookup over peeked bits (one look-up per code, the
// trailing-one signs in one read); tables of a caller's own are searched entry by entry.
#include <cstddef>
#include <vector>

#include "ipp/ipp_cavlc.h"

namespace {

struct Cursor {
    const uint32_t* word;
    int32_t bit_pos;

    // The next 32 bits, first bit in bit 31.
    uint32_t Peek() const {
        const uint64_t both = (static_cast<uint64_t>(word[0]) << 32) | word[1];
        return static_cast<uint32_t>((both << (31 - bit_pos)) >> 32);
    }
    // n from 0 to 32: at most one word boundary is crossed.
    void Skip(int n) {
        bit_pos -= n;
        if (bit_pos < 0) {
            bit_pos += 32;
            ++word;
        }
    }
    // n from 1 to 31.
    uint32_t Read(int n) {
        const uint32_t value = Peek() >> (32 - n);
        Skip(n);
        return value;
    }
};

// The entry whose code begins the bits at the cursor; -1 when none does.
int ReadCode(Cursor* cursor, const IppCavlcCode* table) {
    const uint32_t bits = cursor->Peek();
    for (const IppCavlcCode* entry = table; entry->length != 0; ++entry) {
        if ((bits >> (32 - entry->length)) == entry->code) {
            cursor->Skip(entry->length);
            return entry->value;
        }
    }
    return -1;
}

// coeff_token lookup without a scan for the library's own tables: indexed by the count of leading
// zeros (16 for 16 or more) and the five bits after the first one. Each code of these tables ends
// within five bits of its first one bit (or is all zeros), so the pair settles it. Other tables
// are searched entry by entry.
struct FastTokenTable {
    const IppCavlcCode* source = nullptr;
    uint16_t entry[17][32] = {};  // (length << 8) | value; 0: no code
};

struct FastTokenTables {
    FastTokenTable tables[6];
    FastTokenTables() {
        for (int t = 0; t < 6; ++t) {
            FastTokenTable& fast = tables[t];
            bool usable = true;
            for (int z = 0; z <= 16; ++z) {
                for (uint32_t suffix = 0; suffix < 32; ++suffix) {
                    const uint32_t bits = (z < 16 ? (1u << (31 - z)) | (suffix << (26 - z)) : 0u);
                    for (const IppCavlcCode* code = ippCavlcCoeffTokenTables[t]; code->length != 0; ++code) {
                        if ((bits >> (32 - code->length)) != code->code) continue;
                        // The code must be decided by the bits the index holds.
                        if (z < 16 && code->length > z + 6) usable = false;
                        if (z == 16 && code->code != 0) usable = false;
                        fast.entry[z][suffix] = static_cast<uint16_t>((code->length << 8) | code->value);
                        break;
                    }
                }
            }
            if (usable) fast.source = ippCavlcCoeffTokenTables[t];
        }
    }
};

const FastTokenTables& FastTokens() {
    static const FastTokenTables tables;
    return tables;
}

// The fast form of `table` among the library's coeff_token tables; null for a caller's own.
const FastTokenTable* FastTokenFor(const IppCavlcCode* table) {
    for (const FastTokenTable& candidate : FastTokens().tables) {
        if (candidate.source == table) return &candidate;
    }
    return nullptr;
}

int ReadToken(Cursor* cursor, const IppCavlcCode* table, const FastTokenTable* fast) {
    if (fast == nullptr) return ReadCode(cursor, table);
    const uint32_t bits = cursor->Peek();
    const int zeros = bits == 0 ? 32 : __builtin_clz(bits);
    const int z = zeros < 16 ? zeros : 16;
    const uint32_t suffix = z < 16 ? (bits << (z + 1)) >> 27 : 0u;
    const uint16_t entry = fast->entry[z][suffix];
    if (entry == 0) return -1;
    cursor->Skip(entry >> 8);
    return entry & 0xFF;
}

// A code table as one look-up over its longest code's length of peeked bits: entry[bits] =
// (length << 8) | value, 0 where no code begins. total_zeros codes are at most 9 bits and
// run_before's at most 11, so the largest holds 2048 entries.
struct PeekTable {
    int bits = 0;
    const uint16_t* entry = nullptr;
};

struct PeekTableSet {
    const IppCavlcCode* const* source = nullptr;
    PeekTable tables[16];
};

class FastCodeTables {
public:
    FastCodeTables() {
        Build(&total_zeros, ippCavlcTotalZerosTables, 16);
        Build(&total_zeros_420, ippCavlcTotalZerosTablesChromaDc420, 4);
        Build(&total_zeros_422, ippCavlcTotalZerosTablesChromaDc422, 8);
        Build(&run_before, ippCavlcRunBeforeTables, 8);
    }
    // The look-ups of a table array of the library's; null for a caller's own.
    const PeekTable* For(const IppCavlcCode* const* tables) const {
        for (const PeekTableSet* set : {&total_zeros, &total_zeros_420, &total_zeros_422, &run_before}) {
            if (set->source == tables) return set->tables;
        }
        return nullptr;
    }

private:
    void Build(PeekTableSet* set, const IppCavlcCode* const* tables, int count) {
        for (int i = 0; i < count; ++i) {
            if (tables[i] == nullptr) continue;
            int bits = 0;
            for (const IppCavlcCode* code = tables[i]; code->length != 0; ++code) bits = code->length > bits ? code->length : bits;
            if (bits > 11) return;  // not one of the tables this set is for: leave the search to them
            storage_.emplace_back(std::size_t{1} << bits, uint16_t{0});
            std::vector<uint16_t>& entry = storage_.back();
            for (const IppCavlcCode* code = tables[i]; code->length != 0; ++code) {
                const uint32_t first = static_cast<uint32_t>(code->code) << (bits - code->length);
                const uint32_t span = 1u << (bits - code->length);
                for (uint32_t k = 0; k < span; ++k) entry[first + k] = static_cast<uint16_t>((code->length << 8) | code->value);
            }
            set->tables[i] = {bits, entry.data()};
        }
        set->source = tables;
    }

    PeekTableSet total_zeros, total_zeros_420, total_zeros_422, run_before;
    std::vector<std::vector<uint16_t>> storage_;  // moved vectors keep their buffers
};

const FastCodeTables& FastCodes() {
    static const FastCodeTables tables;
    return tables;
}

// level_prefix and level_suffix of the common levels in one look-up, by suffixLength (0 to 6) and
// the next 8 bits: levelCode (before the first non-trailing level's +2) and the bits the level
// takes; length 0 where the level is longer than 8 bits or takes an escape form (level_prefix 14
// with suffixLength 0, 15 and above), which the arithmetic below decodes.
struct LevelEntry {
    int16_t level_code;
    uint8_t length;
};

struct LevelTables {
    LevelEntry entry[7][256] = {};
    LevelTables() {
        for (int suffix_length = 0; suffix_length <= 6; ++suffix_length) {
            for (uint32_t bits = 1; bits < 256; ++bits) {
                const int prefix = __builtin_clz(bits << 24);
                if (prefix >= 14) continue;
                const int length = prefix + 1 + suffix_length;
                if (length > 8) continue;
                const uint32_t suffix = suffix_length > 0 ? (bits >> (8 - length)) & ((1u << suffix_length) - 1) : 0;
                entry[suffix_length][bits] = {static_cast<int16_t>((prefix << suffix_length) + suffix),
                                              static_cast<uint8_t>(length)};
            }
        }
    }
};

const LevelTables& Levels() {
    static const LevelTables tables;
    return tables;
}

// One code of `table` (entry `index` of its array); through its look-up when `fast` is there.
inline int ReadIndexedCode(Cursor* cursor, const IppCavlcCode* table, const PeekTable* fast, int index) {
    if (fast == nullptr || fast[index].entry == nullptr) return ReadCode(cursor, table);
    const PeekTable& lookup = fast[index];
    const uint16_t entry = lookup.entry[cursor->Peek() >> (32 - lookup.bits)];
    if (entry == 0) return -1;
    cursor->Skip(entry >> 8);
    return entry & 0xFF;
}

// The block's non-zero levels, levels[i] at coefficient index indices[i] (0 .. max_num_coeff - 1
// within the block's coded range) for i below *total_coeff.
IppStatus ParseBlock(Cursor* cursor, const IppCavlcCode* token_table, int max_num_coeff,
                     const IppCavlcCode* const* total_zeros_tables, const IppCavlcCode* const* run_before_tables,
                     int* total_coeff, int32_t* levels, int* indices) {
    *total_coeff = 0;
    const int token = ReadToken(cursor, token_table, FastTokenFor(token_table));
    if (token < 0) return kIppCavlcBadCode;
    const int count = token >> 2;
    const int trailing_ones = token & 3;
    if (count > max_num_coeff) return kIppCavlcOutOfRange;
    if (count == 0) return kIppCavlcOk;

    int32_t level_val[16];
    int suffix_length = count > 10 && trailing_ones < 3 ? 1 : 0;
    if (trailing_ones > 0) {
        // The signs in one read, the first in the highest bit.
        const uint32_t signs = cursor->Read(trailing_ones);
        for (int i = 0; i < trailing_ones; ++i) level_val[i] = 1 - 2 * static_cast<int32_t>((signs >> (trailing_ones - 1 - i)) & 1u);
    }
    const LevelTables& level_tables = Levels();
    for (int i = trailing_ones; i < count; ++i) {
        const uint32_t bits = cursor->Peek();
        int64_t level_code;
        const LevelEntry common = level_tables.entry[suffix_length][bits >> 24];
        if (common.length != 0) {
            level_code = common.level_code;
            cursor->Skip(common.length);
        } else {
            const int level_prefix = bits == 0 ? 32 : __builtin_clz(bits);
            if (level_prefix > kIppCavlcMaxLevelPrefix) return kIppCavlcOutOfRange;
            cursor->Skip(level_prefix + 1);
            level_code = static_cast<int64_t>(level_prefix < 15 ? level_prefix : 15) << suffix_length;
            int suffix_size = suffix_length;
            if (level_prefix == 14 && suffix_length == 0) suffix_size = 4;
            if (level_prefix >= 15) suffix_size = level_prefix - 3;
            if (suffix_size > 0) level_code += cursor->Read(suffix_size);
            if (level_prefix >= 15 && suffix_length == 0) level_code += 15;
            if (level_prefix >= 16) level_code += (int64_t{1} << (level_prefix - 3)) - 4096;
        }
        if (i == trailing_ones && trailing_ones < 3) level_code += 2;
        const int64_t level = (level_code & 1) == 0 ? (level_code + 2) >> 1 : (-level_code - 1) >> 1;
        if (level < -32768 || level > 32767) return kIppCavlcOutOfRange;
        level_val[i] = static_cast<int32_t>(level);
        if (suffix_length == 0) suffix_length = 1;
        const int64_t magnitude = level < 0 ? -level : level;
        if (magnitude > (int64_t{3} << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
    }

    const FastCodeTables& fast = FastCodes();
    int zeros_left = 0;
    if (count < max_num_coeff) {
        const IppCavlcCode* table = total_zeros_tables[count];
        if (table == nullptr) return kIppCavlcBadArgument;
        zeros_left = ReadIndexedCode(cursor, table, fast.For(total_zeros_tables), count);
        if (zeros_left < 0) return kIppCavlcBadCode;
        if (zeros_left > max_num_coeff - count) return kIppCavlcOutOfRange;
    }
    int run_val[16];
    const PeekTable* run_lookup = zeros_left > 0 ? fast.For(run_before_tables) : nullptr;
    for (int i = 0; i < count - 1; ++i) {
        int run = 0;
        if (zeros_left > 0) {
            const int index = zeros_left < 7 ? zeros_left : 7;
            const IppCavlcCode* table = run_before_tables[index];
            if (table == nullptr) return kIppCavlcBadArgument;
            run = ReadIndexedCode(cursor, table, run_lookup, index);
            if (run < 0) return kIppCavlcBadCode;
            if (run > zeros_left) return kIppCavlcOutOfRange;
        }
        run_val[i] = run;
        zeros_left -= run;
    }
    run_val[count - 1] = zeros_left;
    int coeff_num = -1;
    for (int i = count - 1; i >= 0; --i) {
        coeff_num += run_val[i] + 1;
        indices[i] = coeff_num;
        levels[i] = level_val[i];
    }
    *total_coeff = count;
    return kIppCavlcOk;
}

// Runs one block and hands the position, count and levels back; `place` maps coefficient index to
// buffer position.
template <typename Place>
IppStatus Decode(const uint32_t** next_word, int32_t* bit_pos, int16_t* total_coeff, int16_t** levels,
                 const IppCavlcCode* token_table, int max_num_coeff, const IppCavlcCode* const* total_zeros_tables,
                 const IppCavlcCode* const* run_before_tables, int advance, const Place& place) {
    if (next_word == nullptr || *next_word == nullptr || bit_pos == nullptr || total_coeff == nullptr ||
        levels == nullptr || *levels == nullptr || token_table == nullptr || total_zeros_tables == nullptr ||
        run_before_tables == nullptr) {
        return kIppCavlcNullPointer;
    }
    if (*bit_pos < 0 || *bit_pos > 31) return kIppCavlcBadArgument;
    Cursor cursor{*next_word, *bit_pos};
    int count = 0;
    int32_t block_levels[16];
    int indices[16];
    const IppStatus status = ParseBlock(&cursor, token_table, max_num_coeff, total_zeros_tables, run_before_tables, &count,
                                        block_levels, indices);
    *next_word = cursor.word;
    *bit_pos = cursor.bit_pos;
    if (status != kIppCavlcOk) {
        *total_coeff = 0;
        return status;
    }
    *total_coeff = static_cast<int16_t>(count);
    // Levels are never 0, so the zeroed buffer takes only the coded ones.
    int16_t* out = *levels;
    for (int i = 0; i < count; ++i) out[place(indices[i])] = static_cast<int16_t>(block_levels[i]);
    *levels = out + advance;
    return kIppCavlcOk;
}

// Parsing index -> raster position of the 4-row, 2-column 4:2:2 chroma DC matrix.
constexpr int kChromaDc422Raster[8] = {0, 2, 1, 4, 6, 3, 5, 7};

}  // namespace

IppStatus ippiDecodeCAVLCCoeffs_H264_1u16s(const uint32_t** next_word, int32_t* bit_pos, int16_t* total_coeff,
                                           int16_t** levels, int32_t nC, int16_t max_num_coeff,
                                           const IppCavlcCode* const* coeff_token_tables,
                                           const IppCavlcCode* const* total_zeros_tables,
                                           const IppCavlcCode* const* run_before_tables, const int32_t* positions) {
    if (coeff_token_tables == nullptr || positions == nullptr) return kIppCavlcNullPointer;
    if (nC < 0 || (max_num_coeff != 16 && max_num_coeff != 15)) return kIppCavlcBadArgument;
    if (positions != ippCavlcIdentityPositions) {
        for (int k = 0; k < 16; ++k) {
            if (positions[k] < 0 || positions[k] > 15) return kIppCavlcBadArgument;
        }
    }
    const int table = nC < 2 ? 0 : (nC < 4 ? 1 : (nC < 8 ? 2 : 3));
    const int first = 16 - max_num_coeff;
    return Decode(next_word, bit_pos, total_coeff, levels, coeff_token_tables[table], max_num_coeff, total_zeros_tables,
                  run_before_tables, 16, [positions, first](int k) { return positions[k + first]; });
}

IppStatus ippiDecodeCAVLCChromaDcCoeffs_H264_1u16s(const uint32_t** next_word, int32_t* bit_pos, int16_t* total_coeff,
                                                   int16_t** levels, const IppCavlcCode* coeff_token_table,
                                                   const IppCavlcCode* const* total_zeros_tables,
                                                   const IppCavlcCode* const* run_before_tables) {
    return Decode(next_word, bit_pos, total_coeff, levels, coeff_token_table, 4, total_zeros_tables, run_before_tables, 4,
                  [](int k) { return k; });
}

IppStatus ippiDecodeCAVLCChroma422DcCoeffs_H264_1u16s(const uint32_t** next_word, int32_t* bit_pos, int16_t* total_coeff,
                                                      int16_t** levels, const IppCavlcCode* coeff_token_table,
                                                      const IppCavlcCode* const* total_zeros_tables,
                                                      const IppCavlcCode* const* run_before_tables) {
    return Decode(next_word, bit_pos, total_coeff, levels, coeff_token_table, 8, total_zeros_tables, run_before_tables, 8,
                  [](int k) { return kChromaDc422Raster[k]; });
}
