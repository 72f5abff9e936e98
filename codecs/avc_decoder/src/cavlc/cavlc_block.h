// CAVLC block parsing of the residual decoders: a routine's bits read through a 64-bit window that
// is refilled a word at a time, and each block's coeff_token, levels, total_zeros and run_before
// taken from tables over peeked bits. Every level goes to the caller with its coefficient index as
// soon as its run is known, so placement and scaling happen once per non-zero coefficient.
//
// Results agree with the platform library's block functions: the same codes are accepted, the same
// bounds refused (TotalCoeff above maxNumCoeff, level_prefix above kIppCavlcMaxLevelPrefix, levels
// beyond 16 bits, zeros beyond the block), and a block that reads past the unit's data fails.
#pragma once

#include <cstdint>

#include "ipp/ipp_cavlc.h"
#include "syntax/bit_reader.h"

namespace avcu_cavlc {

// A code table as one look-up over `bits` peeked bits: entry = (length << 8) | value, 0 where no code
// begins.
struct PeekCode {
    const uint16_t* entry;
    int32_t bits;
};

enum : int { kTotalZeros4x4 = 0, kTotalZerosDc420 = 1, kTotalZerosDc422 = 2 };

// The run_before entry of the longer codes (zerosLeft above 6, three zero bits).
inline constexpr uint8_t kLongRunBefore = 0xFF;

// Rows of the level table: suffixLength 0 to 6, then the first level after fewer than three
// trailing ones (its code 2 lower) for suffixLength 0 and 1.
inline constexpr int kLevelRows = 9;
inline constexpr int kFirstLevelRow = 7;
// The count of a neighbouring block that is not available (above any count: 16 at most).
inline constexpr uint32_t kNeighbourMissing = 64;
// Most coeff_token codes are looked up directly over this many bits.
inline constexpr int kTokenBits = 10;
// Small 4x4 blocks take their total_zeros and runs in one look-up over this many bits.
inline constexpr int kTailMaxCount = 4;
inline constexpr int kTailBits = 10;

// One coeff_token table: (length << 8) | TotalCoeff * 4 + TrailingOnes, 0 where no code begins.
struct TokenTable {
    // By the next kTokenBits bits; 0 also for the longer codes, read through by_zeros.
    uint16_t direct[1 << kTokenBits];
    // By 32 x (leading zeros, 16 for 16 or more) + the five bits after the first one bit.
    uint16_t by_zeros[17 * 32];
};

struct CavlcBlockTables {
    // coeff_token by table: 0-3 by nC, 4: 4:2:0 chroma DC, 5: 4:2:2 chroma DC.
    TokenTable token[6];
    PeekCode total_zeros[3][16];  // [set][TotalCoeff]
    // total_zeros of the 4x4 blocks by TotalCoeff and the next 9 bits (their longest code):
    // (length << 8) | total_zeros, 0 where no code begins.
    uint16_t total_zeros_4x4[16][512];
    // Levels of at most 8 bits (level_prefix, its one and level_suffix) by row and the next 8 bits:
    // the level in the low 16 bits, its length in bits 16-23 and the row of the next level
    // (suffixLength after this one) in bits 24-31. 0 where the level is longer: worked out.
    uint32_t level[kLevelRows][256];
    // total_zeros and the run_before codes of a 4x4 block of TotalCoeff 1 to kTailMaxCount (index
    // [TotalCoeff]) when they fit in the next kTailBits bits: their length in bits 0-4, total_zeros
    // in bits 8-11, the runs before the second, third and fourth coefficient in bits 12-15, 16-19
    // and 20-23 and the length of total_zeros alone from bit 24. 0 where they do not fit (or are no
    // codes): read one by one.
    uint32_t tail[kTailMaxCount + 1][1 << kTailBits];
    // The trailing ones' levels for the three bits after coeff_token, the first in the highest.
    int32_t signs[8][4];
    // run_before by zerosLeft (0 to 15) and the next 3 bits: (length << 4) | run. zerosLeft 0 takes
    // no bits (length 0, run 0). Above 6 the codes of three bits are 7 - b for b above 0; b = 0
    // (kLongRunBefore) begins run z + 4 for z zeros and a one (z up to 10): worked out, not looked up.
    uint8_t run_before[16][8];
    // The coeff_token table by the sum of the two neighbours' counts, an unavailable one counting
    // kNeighbourMissing: nC is their rounded mean, the one count available, or 0.
    const TokenTable* token_of_counts[2 * kNeighbourMissing + 1];
    uint16_t storage[8192];
    bool complete;  // every library table fitted these forms
    CavlcBlockTables();

private:
    uint32_t TailEntry(int count, uint32_t bits) const;
};

// Hidden: the parser reaches it directly rather than through the global offset table.
extern const CavlcBlockTables kCavlcBlockTables __attribute__((visibility("hidden")));

// The reader's bits from its position on; ones past the unit's last word, as the reader gives them.
class CavlcBits {
public:
    explicit CavlcBits(const AvcuBitReader* reader)
        : cache_(static_cast<uint64_t>(reader->word) << (63 - reader->bit_pos)),
          bits_(reader->bit_pos + 1),
          next_(reader->next_word + 1),
          end_(reader->next_word + (reader->bytes_left + 3) / 4),
          base_(reader->next_word),
          bytes_left_(reader->bytes_left) {}

    // At least `need` bits (1 to 32) in the window; Peek's bits past them are zeros.
    [[gnu::always_inline]] void Refill(int need = 32) {
        if (bits_ < need) {
            const uint32_t word = next_ < end_ ? *next_ : 0xFFFFFFFFu;
            cache_ |= static_cast<uint64_t>(word) << (32 - bits_);
            bits_ += 32;
            ++next_;
        }
    }
    // At least 32 bits in the window, without a branch: whether a word is due depends on every code
    // before, which no predictor foresees. The block parser does this once per block, so that the
    // checks inside a block (for the few bits of its next code) are seldom taken.
    [[gnu::always_inline]] void RefillWithoutBranch() {
        static constexpr uint32_t kOnes = 0xFFFFFFFFu;
        const uint32_t* source = next_ < end_ ? next_ : &kOnes;
        const uint64_t due = 0 - static_cast<uint64_t>(bits_ < 32);
        cache_ |= (static_cast<uint64_t>(*source) << ((32 - bits_) & 63)) & due;
        bits_ += static_cast<int32_t>(due & 32u);
        next_ += due & 1u;
    }
    // The next 32 bits, the first in bit 31 (after Refill).
    [[gnu::always_inline]] uint32_t Peek() const { return static_cast<uint32_t>(cache_ >> 32); }
    [[gnu::always_inline]] void Skip(int n) {
        cache_ <<= n;
        bits_ -= n;
    }
    // True once a bit past the unit's data has been taken.
    [[gnu::always_inline]] bool Overrun() const { return (next_ - end_) * 32 - bits_ > 0; }

    // Puts the reader at the window's position; past the data it is left at its end (end_of_data).
    void Store(AvcuBitReader* reader) const {
        if (Overrun()) {
            avcu_bits::EndOfData(reader);
            return;
        }
        const uint64_t consumed = static_cast<uint64_t>(next_ - base_) * 32 - static_cast<uint64_t>(bits_);
        const uint32_t words = static_cast<uint32_t>(consumed / 32);
        const uint32_t available = static_cast<uint32_t>(end_ - base_);
        reader->next_word = base_ + words;
        reader->bit_pos = 31 - static_cast<int32_t>(consumed % 32);
        if (words < available) {
            reader->word = base_[words];
            reader->bytes_left = bytes_left_ - 4 * words;
        } else {
            // Used up to the last bit of the data: the state the reader itself reaches there.
            reader->word = 0xFFFFFFFFu;
            reader->bytes_left = 0;
        }
    }

private:
    uint64_t cache_;  // next bits from bit 63 down; below them zeros
    int32_t bits_;    // bits held
    const uint32_t* next_;
    const uint32_t* end_;
    const uint32_t* base_;
    uint32_t bytes_left_;
};

// suffixLength after a level of this magnitude: 1 after 0, then one more (up to 6) when the level
// exceeds 3 << (suffixLength - 1).
constexpr int NextSuffixLength(int suffix_length, int32_t magnitude) {
    const int next = suffix_length == 0 ? 1 : suffix_length;
    return next + (next < 6 && magnitude > (3 << (next - 1)) ? 1 : 0);
}

// levelCode of a level whose level_prefix is 14 or more (the escapes and long prefixes), its bits
// taken; -1 for a level_prefix above the bound. Inline so that the window stays in registers.
[[gnu::always_inline]] inline int64_t ReadLongLevelCode(CavlcBits* bits, int level_prefix, int suffix_length) {
    if (level_prefix > kIppCavlcMaxLevelPrefix) return -1;
    bits->Skip(level_prefix + 1);
    bits->Refill();
    int64_t level_code = static_cast<int64_t>(level_prefix < 15 ? level_prefix : 15) << suffix_length;
    int suffix_size = suffix_length;
    if (level_prefix == 14 && suffix_length == 0) suffix_size = 4;
    if (level_prefix >= 15) suffix_size = level_prefix - 3;
    if (suffix_size > 0) {
        level_code += bits->Peek() >> (32 - suffix_size);
        bits->Skip(suffix_size);
    }
    if (level_prefix >= 15 && suffix_length == 0) level_code += 15;
    if (level_prefix >= 16) level_code += (int64_t{1} << (level_prefix - 3)) - 4096;
    return level_code;
}

// One block: kMaxCoeff 16 or 15 (4x4 blocks) with the coeff_token table for its nC, 4 or 8 (chroma
// DC) with table 4 or 5. place(index, level) is called once for each non-zero level, index its
// coefficient index counted from the block's first coded one (0 to kMaxCoeff - 1). Returns
// TotalCoeff, or -1 for a damaged block or one that read past the data.
template <int kMaxCoeff, typename Place>
[[gnu::always_inline]] inline int ParseCavlcBlock(CavlcBits* bits, const TokenTable* token_table, const Place& place) {
    static_assert(kMaxCoeff == 16 || kMaxCoeff == 15 || kMaxCoeff == 4 || kMaxCoeff == 8, "block size");
    constexpr int kZerosSet = kMaxCoeff == 4 ? kTotalZerosDc420 : (kMaxCoeff == 8 ? kTotalZerosDc422 : kTotalZeros4x4);
    const CavlcBlockTables& tables = kCavlcBlockTables;
    // 32 bits hold coeff_token and the trailing-one signs (at most 19), and with them the tail of a
    // block without other levels (at most kTailBits more).
    bits->RefillWithoutBranch();
    uint32_t peek = bits->Peek();
    uint32_t token = token_table->direct[peek >> (32 - kTokenBits)];
    if (__builtin_expect(token == 0, 0)) {
        const int zeros = __builtin_clz(peek | 0x8000u);
        token = token_table->by_zeros[32 * zeros + ((peek << zeros << 1) >> 27)];
        if (token == 0) return -1;
    }
    const int count = static_cast<int>((token & 0xFFu) >> 2);
    const int trailing_ones = static_cast<int>(token & 3u);
    if (count > kMaxCoeff) return -1;
    if (count == 0) {
        bits->Skip(static_cast<int>(token >> 8));
        return bits->Overrun() ? -1 : 0;
    }
    // The token and the trailing-one signs are taken at once (at most 19 bits). The three bits after
    // the token are read as signs; levels beyond the trailing ones are written over below.
    const int token_length = static_cast<int>(token >> 8);
    const uint32_t signs = (peek << token_length) >> 29;
    bits->Skip(token_length + trailing_ones);
    int32_t levels[16];
    __builtin_memcpy(levels, tables.signs[signs], sizeof(tables.signs[0]));

    if (trailing_ones < count) {
        // The first level after fewer than three trailing ones cannot be +-1: its code is 2 lower.
        uint32_t row = count > 10 && trailing_ones < 3 ? 1 : 0;
        if (trailing_ones < 3) row += kFirstLevelRow;
        for (int i = trailing_ones; i < count; ++i) {
            bits->Refill(8);
            peek = bits->Peek();
            const uint32_t entry = tables.level[row][peek >> 24];
            if (__builtin_expect(entry != 0, 1)) {
                levels[i] = static_cast<int16_t>(entry);
                bits->Skip(static_cast<int>((entry >> 16) & 0xFFu));
                row = entry >> 24;
                continue;
            }
            bits->Refill();
            peek = bits->Peek();
            const int suffix_length = static_cast<int>(row < kFirstLevelRow ? row : row - kFirstLevelRow);
            const int bonus = row < kFirstLevelRow ? 0 : 2;
            const int prefix = __builtin_clz(peek | 1u);
            int64_t level_code;
            if (__builtin_expect(prefix < 14 || (prefix == 14 && suffix_length != 0), 1)) {
                // levelCode = (level_prefix << suffixLength) + level_suffix, at most 21 bits: its level
                // is far inside 16 bits.
                level_code = (prefix << suffix_length) +
                             static_cast<int32_t>(static_cast<uint64_t>(peek << prefix << 1) >> (32 - suffix_length)) + bonus;
                bits->Skip(prefix + 1 + suffix_length);
            } else {
                level_code = ReadLongLevelCode(bits, prefix, suffix_length);
                if (level_code < 0) return -1;
                level_code += bonus;
                // Even codes are the positive levels (code + 2) / 2, odd ones the negative -(code + 1) / 2.
                if ((level_code >> 1) + 1 > 32767 + (level_code & 1)) return -1;
            }
            const int32_t magnitude = static_cast<int32_t>(level_code >> 1) + 1;
            const int32_t negative = -static_cast<int32_t>(level_code & 1);
            levels[i] = (magnitude ^ negative) - negative;
            row = static_cast<uint32_t>(NextSuffixLength(suffix_length, magnitude));
        }
    }

    if constexpr (kZerosSet == kTotalZeros4x4) {
        if (count <= kTailMaxCount) {
            bits->Refill(kTailBits);
            const uint32_t entry = tables.tail[count][bits->Peek() >> (32 - kTailBits)];
            if (__builtin_expect(entry != 0, 1)) {
                const int total_zeros = static_cast<int>((entry >> 8) & 15u);
                if (total_zeros > kMaxCoeff - count) {
                    // Refused where the one-by-one reading refuses it: after total_zeros.
                    bits->Skip(static_cast<int>(entry >> 24));
                    return -1;
                }
                bits->Skip(static_cast<int>(entry & 31u));
                int index = count - 1 + total_zeros;
                place(index, levels[0]);
                if (count > 1) {
                    index -= 1 + static_cast<int>((entry >> 12) & 15u);
                    place(index, levels[1]);
                    if (count > 2) {
                        index -= 1 + static_cast<int>((entry >> 16) & 15u);
                        place(index, levels[2]);
                        if (count > 3) {
                            index -= 1 + static_cast<int>((entry >> 20) & 15u);
                            place(index, levels[3]);
                        }
                    }
                }
                return bits->Overrun() ? -1 : count;
            }
        }
    }
    int zeros_left = 0;
    if (count < kMaxCoeff) {
        bits->Refill(11);  // the longest total_zeros code a look-up takes
        uint32_t entry;
        if constexpr (kZerosSet == kTotalZeros4x4) {
            entry = tables.total_zeros_4x4[count][bits->Peek() >> 23];
        } else {
            const PeekCode& table = tables.total_zeros[kZerosSet][count];
            entry = table.entry[bits->Peek() >> (32 - table.bits)];
        }
        if (entry == 0) return -1;
        bits->Skip(static_cast<int>(entry >> 8));
        zeros_left = static_cast<int>(entry & 0xFFu);
        if (zeros_left > kMaxCoeff - count) return -1;
    }
    int index = count - 1 + zeros_left;
    place(index, levels[0]);
    // run_before by zerosLeft and the next three bits; zerosLeft 0 takes no bits. Only the codes of
    // four bits and more (zerosLeft above 6) leave the table: no branch on zerosLeft.
    for (int i = 1; i < count; ++i) {
        bits->Refill(11);  // the longest run_before code
        const uint32_t peek_run = bits->Peek();
        const uint32_t entry = tables.run_before[zeros_left][peek_run >> 29];
        int length = static_cast<int>(entry >> 4);
        int run = static_cast<int>(entry & 15u);
        if (__builtin_expect(entry == kLongRunBefore, 0)) {
            // Three zeros with more than 6 zeros left: run z + 4 for z zeros and a one.
            const int zeros_run = __builtin_clz(peek_run | 1u);
            if (zeros_run > 10) return -1;
            length = zeros_run + 1;
            run = zeros_run + 4;
            if (run > zeros_left) return -1;
        }
        bits->Skip(length);
        zeros_left -= run;
        index -= 1 + run;
        place(index, levels[i]);
    }
    return bits->Overrun() ? -1 : count;
}

// The same with coeff_token table `token_table` (0 to 5).
template <int kMaxCoeff, typename Place>
[[gnu::always_inline]] inline int ParseCavlcBlock(CavlcBits* bits, int token_table, const Place& place) {
    return ParseCavlcBlock<kMaxCoeff>(bits, &kCavlcBlockTables.token[token_table], place);
}

}  // namespace avcu_cavlc
