// Tables of the CAVLC block parser, built from the platform library's code tables.
#include "cavlc/cavlc_block.h"

#include "ipp/ipp_cavlc.h"

namespace avcu_cavlc {

namespace {

// Longest code a total_zeros table may hold for a single look-up.
constexpr int kMaxPeekBits = 11;

}  // namespace

// Walks total_zeros and then count - 1 run_before codes through one kTailBits pattern and packs
// the results for a single look-up. A 4-bit code for 3 zeros followed by a 2-bit code for a run of
// 1 gives, for count 2, 4 << 24 | 1 << 12 | 3 << 8 | 6. A usable entry is never 0 because its
// length is at least 1, so 0 can mean that the parser must read the codes one by one.
uint32_t CavlcBlockTables::TailEntry(int count, uint32_t bits) const {
    // The codes from the top of `bits` (kTailBits of them) on; each must end inside them.
    int used = 0;
    // The n bits after the first `used` ones; the mask drops the taken bits that the left shift
    // pushes above kTailBits.
    auto peek = [&](int n) { return (bits << used >> (kTailBits - n)) & ((1u << n) - 1u); };
    static_assert(kTailBits >= 9, "total_zeros is looked up over 9 bits");
    const uint16_t zeros_entry = total_zeros_4x4[count][peek(9)];
    if (zeros_entry == 0 || (zeros_entry >> 8) > kTailBits) return 0;
    used = zeros_entry >> 8;
    int zeros_left = zeros_entry & 0xFF;
    uint32_t entry = static_cast<uint32_t>(zeros_left) << 8 | static_cast<uint32_t>(used) << 24;
    for (int i = 1; i < count; ++i) {
        int run = 0;
        // With no zeros left the remaining runs are 0 and take no bits, so even a pattern that is
        // used up completely stays valid.
        if (zeros_left > 0) {
            const int left = kTailBits - used;
            if (left <= 0) return 0;
            // Three bits, zero-filled past the end of `bits`: a code longer than what is left is refused below.
            const uint32_t three = left >= 3 ? peek(3) : peek(left) << (3 - left);
            uint32_t code = run_before[zeros_left][three];
            int length;
            if (code == kLongRunBefore) {
                int zeros_run = 0;
                while (zeros_run < left && peek(zeros_run + 1) == 0) ++zeros_run;
                // The one bit that ends the code must lie inside the pattern. The limit of 10
                // zeros is the same as in ParseCavlcBlock.
                if (zeros_run >= left || zeros_run > 10) return 0;
                length = zeros_run + 1;
                // The bits 0001 are three zeros and a one: length 4, run 7.
                run = zeros_run + 4;
                // Refusing here only sends the block to the one-by-one reading, which makes the
                // same check and returns -1.
                if (run > zeros_left) return 0;
            } else {
                length = static_cast<int>(code >> 4);
                run = static_cast<int>(code & 15u);
            }
            if (length > left) return 0;
            used += length;
            zeros_left -= run;
        }
        entry |= static_cast<uint32_t>(run) << (8 + 4 * i);
    }
    return entry | static_cast<uint32_t>(used);
}

// The steps build on each other: total_zeros feeds total_zeros_4x4, and that together with
// run_before feeds tail. A library table that does not fit clears `complete`, and building goes
// on. The object holds pointers into its own storage and token arrays, so a copy would still point
// at the source object.
CavlcBlockTables::CavlcBlockTables()
    : token{}, total_zeros{}, total_zeros_4x4{}, level{}, tail{}, signs{}, run_before{}, token_of_counts{}, storage{},
      complete(true) {
    for (int t = 0; t < 6; ++t) {
        for (int z = 0; z <= 16; ++z) {
            for (uint32_t suffix = 0; suffix < 32; ++suffix) {
                // Rebuilds the code bits an index stands for: z zeros, a one, then the five suffix
                // bits. For z = 16 all 32 suffixes give the same zero pattern, because the parser
                // caps its zero count at 16 but still adds the five bits that follow.
                const uint32_t bits = z < 16 ? (1u << (31 - z)) | (suffix << (26 - z)) : 0u;
                for (const IppCavlcCode* code = ippCavlcCoeffTokenTables[t]; code->length != 0; ++code) {
                    // A code matches when it is a prefix of the pattern; a length of 0 ends each
                    // library list.
                    if ((bits >> (32 - code->length)) != code->code) continue;
                    // The code must be settled by the bits the index holds.
                    if ((z < 16 && code->length > z + 6) || (z == 16 && code->code != 0)) complete = false;
                    token[t].by_zeros[32 * z + suffix] = static_cast<uint16_t>((code->length << 8) | code->value);
                    break;
                }
            }
        }
    }
    // Entries of `storage` handed out so far; the tables lie in it one after another.
    uint32_t used = 0;
    auto build = [&](const IppCavlcCode* const* source, int count, PeekCode* out) {
        for (int i = 0; i < count; ++i) {
            // A missing row keeps its null entry pointer and zero width.
            if (source[i] == nullptr) continue;
            int longest = 0;
            for (const IppCavlcCode* code = source[i]; code->length != 0; ++code) {
                longest = code->length > longest ? code->length : longest;
            }
            const uint32_t size = 1u << longest;
            // Checked before anything is written, so a table that is too wide or no longer fits is
            // left out as a whole.
            if (longest > kMaxPeekBits || used + size > sizeof(storage) / sizeof(storage[0])) {
                complete = false;
                continue;
            }
            uint16_t* entry = storage + used;
            used += size;
            for (const IppCavlcCode* code = source[i]; code->length != 0; ++code) {
                // A code shorter than the longest fills every index it begins: 010 in a 5-bit
                // table takes 01000 to 01011, entries 8 to 11.
                const uint32_t first = static_cast<uint32_t>(code->code) << (longest - code->length);
                for (uint32_t k = 0; k < (1u << (longest - code->length)); ++k) {
                    entry[first + k] = static_cast<uint16_t>((code->length << 8) | code->value);
                }
            }
            out[i] = {entry, longest};
        }
    };
    // Rows are indexed by TotalCoeff. A full block needs no row, since the parser reads no
    // total_zeros when count equals kMaxCoeff.
    build(ippCavlcTotalZerosTables, 16, total_zeros[kTotalZeros4x4]);
    build(ippCavlcTotalZerosTablesChromaDc420, 4, total_zeros[kTotalZerosDc420]);
    build(ippCavlcTotalZerosTablesChromaDc422, 8, total_zeros[kTotalZerosDc422]);
    for (int zeros_left = 1; zeros_left <= 6; ++zeros_left) {
        for (const IppCavlcCode* code = ippCavlcRunBeforeTables[zeros_left]; code->length != 0; ++code) {
            // Lengths up to 3 and runs up to 15 keep the packed byte at 0x3F or below, so it
            // cannot be mistaken for kLongRunBefore.
            if (code->length > 3 || code->value > 15) {
                complete = false;
                continue;
            }
            const uint32_t first = static_cast<uint32_t>(code->code) << (3 - code->length);
            for (uint32_t k = 0; k < (1u << (3 - code->length)); ++k) {
                run_before[zeros_left][first + k] = static_cast<uint8_t>((code->length << 4) | code->value);
            }
        }
    }
    // Every three bits begin a code of these rows: the parser has no check for a missing one.
    for (int zeros_left = 1; zeros_left <= 6; ++zeros_left) {
        // A real code has a length of at least 1, so a zero byte is a gap.
        for (const uint8_t entry : run_before[zeros_left]) {
            if (entry == 0) complete = false;
        }
    }
    run_before[7][0] = kLongRunBefore;
    // Row 0 stays zero: no zeros left, no bits. The row above 6 holds the library's codes of three
    // bits; its longer ones must be the worked-out form and nothing else.
    int codes = 0;
    for (const IppCavlcCode* code = ippCavlcRunBeforeTables[7]; code->length != 0; ++code, ++codes) {
        // Three-bit codes count down: 111 is run 0 and 001 is run 6.
        const bool short_code = code->length == 3 && code->code != 0 && code->value == 7 - code->code;
        const bool long_code = code->length >= 4 && code->code == 1 && code->value == code->length + 3;
        if (!short_code && !long_code) complete = false;
        if (short_code) run_before[7][code->code] = static_cast<uint8_t>((3 << 4) | code->value);
    }
    // Seven short codes (runs 0 to 6) and eight long ones (runs 7 to 14) make 15.
    if (codes != 15) complete = false;
    // Above 6 the codes do not depend on zerosLeft, so these rows repeat row 7 and the parser can
    // index by zerosLeft without a branch.
    for (int zeros_left = 8; zeros_left < 16; ++zeros_left) {
        for (int bits = 0; bits < 8; ++bits) run_before[zeros_left][bits] = run_before[7][bits];
    }
    // Two real counts add up to 32 at most, well below kNeighbourMissing, so the sum alone tells
    // the cases apart. Counts 3 and 4 give (7 + 1) >> 1 = 4 and table 2; a missing block and a 5
    // give 69 % 64 = 5, also table 2.
    for (uint32_t sum = 0; sum <= 2 * kNeighbourMissing; ++sum) {
        // Both available: the rounded mean; one: its count (the sum less the missing one's); none: 0.
        const uint32_t nc = sum < kNeighbourMissing ? (sum + 1) >> 1 : sum % kNeighbourMissing;
        token_of_counts[sum] = &token[nc < 2 ? 0 : (nc < 4 ? 1 : (nc < 8 ? 2 : 3))];
    }
    for (int t = 0; t < 6; ++t) {
        for (const IppCavlcCode* code = ippCavlcCoeffTokenTables[t]; code->length != 0; ++code) {
            // The slots of longer codes stay 0, which sends the parser on to by_zeros.
            if (code->length > kTokenBits) continue;
            const uint32_t first = static_cast<uint32_t>(code->code) << (kTokenBits - code->length);
            for (uint32_t k = 0; k < (1u << (kTokenBits - code->length)); ++k) {
                token[t].direct[first + k] = static_cast<uint16_t>((code->length << 8) | code->value);
            }
        }
    }
    // The 4x4 total_zeros tables once more over nine bits each.
    for (int count = 1; count < 16; ++count) {
        const PeekCode& table = total_zeros[kTotalZeros4x4][count];
        if (table.entry == nullptr || table.bits > 9) {
            complete = false;
            continue;
        }
        // Narrower rows are stretched to 9 bits, each entry of a 6-bit row filling 8 slots, so the
        // parser can use one fixed shift for every row.
        for (uint32_t bits = 0; bits < 512; ++bits) total_zeros_4x4[count][bits] = table.entry[bits >> (9 - table.bits)];
    }
    for (int count = 1; count <= kTailMaxCount; ++count) {
        // TailEntry reads total_zeros_4x4 and run_before, so both must be complete by now.
        for (uint32_t bits = 0; bits < (1u << kTailBits); ++bits) tail[count][bits] = TailEntry(count, bits);
    }
    for (int row = 0; row < kLevelRows; ++row) {
        const int suffix_length = row < kFirstLevelRow ? row : row - kFirstLevelRow;
        const int bonus = row < kFirstLevelRow ? 0 : 2;
        // Starts at 1 because eight zero bits hold no end of level_prefix and __builtin_clz(0) is
        // undefined; that entry stays 0 and the parser works the level out.
        for (uint32_t bits = 1; bits < 256; ++bits) {
            const int prefix = __builtin_clz(bits) - 24;
            const int length = prefix + 1 + suffix_length;
            if (length > 8) continue;
            const int suffix = static_cast<int>(bits >> (8 - length)) & ((1 << suffix_length) - 1);
            // Row 1 with the bits 011 has prefix 1 and suffix 1: code 3, magnitude 2, level -2. In
            // row 7 a single 1 bit gives code 0 + 2, so level +2.
            const int code = (prefix << suffix_length) + suffix + bonus;
            const int magnitude = (code >> 1) + 1;
            const int value = (code & 1) == 0 ? magnitude : -magnitude;
            // The cast to 16 bits keeps a negative level from spilling into the length and row
            // fields. The next row is a suffixLength of 1 to 6, so the first-level rows are never
            // entered again.
            level[row][bits] = static_cast<uint32_t>(static_cast<uint16_t>(value)) | static_cast<uint32_t>(length) << 16 |
                               static_cast<uint32_t>(NextSuffixLength(suffix_length, magnitude)) << 24;
        }
    }
    for (uint32_t bits = 0; bits < 8; ++bits) {
        // The bits 100 give -1, 1, 1. The fourth value stays 0 and is copied along with the others
        // by the parser.
        for (int i = 0; i < 3; ++i) signs[bits][i] = 1 - 2 * static_cast<int32_t>((bits >> (2 - i)) & 1u);
    }
}

// Filled by its constructor during static initialization, so static initializers elsewhere must
// not rely on it being ready.
const CavlcBlockTables kCavlcBlockTables;

}  // namespace avcu_cavlc
