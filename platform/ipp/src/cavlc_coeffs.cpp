// Parsing of one CAVLC block's levels. Every step reads a bounded number of bits: codes are at most
// 16 bits, level_prefix is capped, so a whole block stays inside kIppCavlcMaxReadWords words.
#include <cstring>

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
    void Skip(int n) {
        bit_pos -= n;
        while (bit_pos < 0) {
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

int ReadToken(Cursor* cursor, const IppCavlcCode* table) {
    const FastTokenTables& fast = FastTokens();
    for (const FastTokenTable& candidate : fast.tables) {
        if (candidate.source != table) continue;
        const uint32_t bits = cursor->Peek();
        const int zeros = bits == 0 ? 32 : __builtin_clz(bits);
        const int z = zeros < 16 ? zeros : 16;
        const uint32_t suffix = z < 16 ? (bits << (z + 1)) >> 27 : 0u;
        const uint16_t entry = candidate.entry[z][suffix];
        if (entry == 0) return -1;
        cursor->Skip(entry >> 8);
        return entry & 0xFF;
    }
    return ReadCode(cursor, table);
}

// Levels by coefficient index (0 .. max_num_coeff - 1 within the block's coded range).
IppStatus ParseBlock(Cursor* cursor, const IppCavlcCode* token_table, int max_num_coeff,
                     const IppCavlcCode* const* total_zeros_tables, const IppCavlcCode* const* run_before_tables,
                     int* total_coeff, int32_t* coeff_levels) {
    *total_coeff = 0;
    const int token = ReadToken(cursor, token_table);
    if (token < 0) return kIppCavlcBadCode;
    const int count = token >> 2;
    const int trailing_ones = token & 3;
    if (count > max_num_coeff) return kIppCavlcOutOfRange;
    if (count == 0) return kIppCavlcOk;

    int32_t level_val[16];
    int suffix_length = count > 10 && trailing_ones < 3 ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        if (i < trailing_ones) {
            level_val[i] = 1 - 2 * static_cast<int32_t>(cursor->Read(1));
            continue;
        }
        const uint32_t bits = cursor->Peek();
        const int level_prefix = bits == 0 ? 32 : __builtin_clz(bits);
        if (level_prefix > kIppCavlcMaxLevelPrefix) return kIppCavlcOutOfRange;
        cursor->Skip(level_prefix + 1);
        int64_t level_code = static_cast<int64_t>(level_prefix < 15 ? level_prefix : 15) << suffix_length;
        int suffix_size = suffix_length;
        if (level_prefix == 14 && suffix_length == 0) suffix_size = 4;
        if (level_prefix >= 15) suffix_size = level_prefix - 3;
        if (suffix_size > 0) level_code += cursor->Read(suffix_size);
        if (level_prefix >= 15 && suffix_length == 0) level_code += 15;
        if (level_prefix >= 16) level_code += (int64_t{1} << (level_prefix - 3)) - 4096;
        if (i == trailing_ones && trailing_ones < 3) level_code += 2;
        const int64_t level = (level_code & 1) == 0 ? (level_code + 2) >> 1 : (-level_code - 1) >> 1;
        if (level < -32768 || level > 32767) return kIppCavlcOutOfRange;
        level_val[i] = static_cast<int32_t>(level);
        if (suffix_length == 0) suffix_length = 1;
        const int64_t magnitude = level < 0 ? -level : level;
        if (magnitude > (int64_t{3} << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
    }

    int zeros_left = 0;
    if (count < max_num_coeff) {
        const IppCavlcCode* table = total_zeros_tables[count];
        if (table == nullptr) return kIppCavlcBadArgument;
        zeros_left = ReadCode(cursor, table);
        if (zeros_left < 0) return kIppCavlcBadCode;
        if (zeros_left > max_num_coeff - count) return kIppCavlcOutOfRange;
    }
    int run_val[16];
    for (int i = 0; i < count - 1; ++i) {
        int run = 0;
        if (zeros_left > 0) {
            const IppCavlcCode* table = run_before_tables[zeros_left < 7 ? zeros_left : 7];
            if (table == nullptr) return kIppCavlcBadArgument;
            run = ReadCode(cursor, table);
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
        coeff_levels[coeff_num] = level_val[i];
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
    int32_t coeff_levels[16];
    std::memset(coeff_levels, 0, sizeof(coeff_levels));
    const IppStatus status =
        ParseBlock(&cursor, token_table, max_num_coeff, total_zeros_tables, run_before_tables, &count, coeff_levels);
    *next_word = cursor.word;
    *bit_pos = cursor.bit_pos;
    if (status != kIppCavlcOk) {
        *total_coeff = 0;
        return status;
    }
    *total_coeff = static_cast<int16_t>(count);
    int16_t* out = *levels;
    for (int k = 0; k < max_num_coeff; ++k) {
        if (coeff_levels[k] != 0) out[place(k)] = static_cast<int16_t>(coeff_levels[k]);
    }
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
    for (int k = 0; k < 16; ++k) {
        if (positions[k] < 0 || positions[k] > 15) return kIppCavlcBadArgument;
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
