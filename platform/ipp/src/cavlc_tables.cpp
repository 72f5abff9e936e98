// The CAVLC code tables (coeff_token, total_zeros, run_before), written as the standard prints them.
#include "ipp/ipp_cavlc.h"

namespace {

// "0001 01" -> the code's bits and length, at compile time.
constexpr IppCavlcCode Code(const char* bits, int value) {
    // Sixteen bits are enough, since the longest code in this file, such as "0000 0000 0000 1111",
    // has 16 digits. A longer string would lose its leading bits here while `length` kept
    // counting.
    uint16_t code = 0;
    uint8_t length = 0;
    for (const char* c = bits; *c != '\0'; ++c) {
        // Spaces only group the digits for reading and add nothing to the length.
        if (*c == ' ') continue;
        // Bits enter from the right, so the code ends up right-aligned, as ReadCode needs when it
        // compares it with the peeked bits shifted down by 32 - length. "0001 01" gives code 5 and
        // length 6.
        code = static_cast<uint16_t>((code << 1) | (*c == '1' ? 1 : 0));
        ++length;
    }
    // Leading zeros leave no trace in `code`, so the length has to travel with it: "01" and "0001"
    // both have code 1 and differ only in lengths 2 and 4. The largest value passed in is 16 * 4 +
    // 3 = 67, which fits the byte.
    return {length, static_cast<uint8_t>(value), code};
}

// coeff_token entry of TrailingOnes t1 and TotalCoeff tc.
constexpr IppCavlcCode T(int t1, int tc, const char* bits) { return Code(bits, tc * 4 + t1); }

// Loops over a table stop on length 0, not on code 0, because an all-zero code such as "0000 000"
// is a real entry. They test the length before shifting by 32 - length, which for this entry would
// be an undefined shift by 32.
constexpr IppCavlcCode kEnd = {0, 0, 0};

// Each row holds one TotalCoeff with TrailingOnes rising from 0 to at most min(TotalCoeff, 3). No
// code is the beginning of another, so the order of entries does not affect a search. T(1, 2,
// "0001 00") becomes length 6, code 4, value 9, which ParseBlock splits into 9 >> 2 = 2
// coefficients and 9 & 3 = 1 trailing one. Fifteen or more leading zeros match no entry and end as
// a bad code.
constexpr IppCavlcCode kCoeffToken0[] = {
    T(0, 0, "1"),
    T(0, 1, "0001 01"), T(1, 1, "01"),
    T(0, 2, "0000 0111"), T(1, 2, "0001 00"), T(2, 2, "001"),
    T(0, 3, "0000 0011 1"), T(1, 3, "0000 0110"), T(2, 3, "0000 101"), T(3, 3, "0001 1"),
    T(0, 4, "0000 0001 11"), T(1, 4, "0000 0011 0"), T(2, 4, "0000 0101"), T(3, 4, "0000 11"),
    T(0, 5, "0000 0000 111"), T(1, 5, "0000 0001 10"), T(2, 5, "0000 0010 1"), T(3, 5, "0000 100"),
    T(0, 6, "0000 0000 0111 1"), T(1, 6, "0000 0000 110"), T(2, 6, "0000 0001 01"), T(3, 6, "0000 0100"),
    T(0, 7, "0000 0000 0101 1"), T(1, 7, "0000 0000 0111 0"), T(2, 7, "0000 0000 101"), T(3, 7, "0000 0010 0"),
    T(0, 8, "0000 0000 0100 0"), T(1, 8, "0000 0000 0101 0"), T(2, 8, "0000 0000 0110 1"), T(3, 8, "0000 0001 00"),
    T(0, 9, "0000 0000 0011 11"), T(1, 9, "0000 0000 0011 10"), T(2, 9, "0000 0000 0100 1"), T(3, 9, "0000 0000 100"),
    T(0, 10, "0000 0000 0010 11"), T(1, 10, "0000 0000 0010 10"), T(2, 10, "0000 0000 0011 01"), T(3, 10, "0000 0000 0110 0"),
    T(0, 11, "0000 0000 0001 111"), T(1, 11, "0000 0000 0001 110"), T(2, 11, "0000 0000 0010 01"), T(3, 11, "0000 0000 0011 00"),
    T(0, 12, "0000 0000 0001 011"), T(1, 12, "0000 0000 0001 010"), T(2, 12, "0000 0000 0001 101"), T(3, 12, "0000 0000 0010 00"),
    T(0, 13, "0000 0000 0000 1111"), T(1, 13, "0000 0000 0000 001"), T(2, 13, "0000 0000 0001 001"), T(3, 13, "0000 0000 0001 100"),
    T(0, 14, "0000 0000 0000 1011"), T(1, 14, "0000 0000 0000 1110"), T(2, 14, "0000 0000 0000 1101"), T(3, 14, "0000 0000 0001 000"),
    T(0, 15, "0000 0000 0000 0111"), T(1, 15, "0000 0000 0000 1010"), T(2, 15, "0000 0000 0000 1001"), T(3, 15, "0000 0000 0000 1100"),
    T(0, 16, "0000 0000 0000 0100"), T(1, 16, "0000 0000 0000 0110"), T(2, 16, "0000 0000 0000 0101"), T(3, 16, "0000 0000 0000 1000"),
    kEnd,
};

// Codes run from 2 to 14 bits. A code must end within five bits after its first one bit, or
// FastTokenTables marks the table unusable and it is searched entry by entry instead.
constexpr IppCavlcCode kCoeffToken2[] = {
    T(0, 0, "11"),
    T(0, 1, "0010 11"), T(1, 1, "10"),
    T(0, 2, "0001 11"), T(1, 2, "0011 1"), T(2, 2, "011"),
    T(0, 3, "0000 111"), T(1, 3, "0010 10"), T(2, 3, "0010 01"), T(3, 3, "0101"),
    T(0, 4, "0000 0111"), T(1, 4, "0001 10"), T(2, 4, "0001 01"), T(3, 4, "0100"),
    T(0, 5, "0000 0100"), T(1, 5, "0000 110"), T(2, 5, "0000 101"), T(3, 5, "0011 0"),
    T(0, 6, "0000 0011 1"), T(1, 6, "0000 0110"), T(2, 6, "0000 0101"), T(3, 6, "0010 00"),
    T(0, 7, "0000 0001 111"), T(1, 7, "0000 0011 0"), T(2, 7, "0000 0010 1"), T(3, 7, "0001 00"),
    T(0, 8, "0000 0001 011"), T(1, 8, "0000 0001 110"), T(2, 8, "0000 0001 101"), T(3, 8, "0000 100"),
    T(0, 9, "0000 0000 1111"), T(1, 9, "0000 0001 010"), T(2, 9, "0000 0001 001"), T(3, 9, "0000 0010 0"),
    T(0, 10, "0000 0000 1011"), T(1, 10, "0000 0000 1110"), T(2, 10, "0000 0000 1101"), T(3, 10, "0000 0001 100"),
    T(0, 11, "0000 0000 1000"), T(1, 11, "0000 0000 1010"), T(2, 11, "0000 0000 1001"), T(3, 11, "0000 0001 000"),
    T(0, 12, "0000 0000 0111 1"), T(1, 12, "0000 0000 0111 0"), T(2, 12, "0000 0000 0110 1"), T(3, 12, "0000 0000 1100"),
    T(0, 13, "0000 0000 0101 1"), T(1, 13, "0000 0000 0101 0"), T(2, 13, "0000 0000 0100 1"), T(3, 13, "0000 0000 0110 0"),
    T(0, 14, "0000 0000 0011 1"), T(1, 14, "0000 0000 0010 11"), T(2, 14, "0000 0000 0011 0"), T(3, 14, "0000 0000 0100 0"),
    T(0, 15, "0000 0000 0010 01"), T(1, 15, "0000 0000 0010 00"), T(2, 15, "0000 0000 0010 10"), T(3, 15, "0000 0000 0000 1"),
    T(0, 16, "0000 0000 0001 11"), T(1, 16, "0000 0000 0001 10"), T(2, 16, "0000 0000 0001 01"), T(3, 16, "0000 0000 0001 00"),
    kEnd,
};

// Codes run from 4 to 10 bits; those that begin with a 1 are all four bits long. Ten zero bits
// match no entry.
constexpr IppCavlcCode kCoeffToken4[] = {
    T(0, 0, "1111"),
    T(0, 1, "0011 11"), T(1, 1, "1110"),
    T(0, 2, "0010 11"), T(1, 2, "0111 1"), T(2, 2, "1101"),
    T(0, 3, "0010 00"), T(1, 3, "0110 0"), T(2, 3, "0111 0"), T(3, 3, "1100"),
    T(0, 4, "0001 111"), T(1, 4, "0101 0"), T(2, 4, "0101 1"), T(3, 4, "1011"),
    T(0, 5, "0001 011"), T(1, 5, "0100 0"), T(2, 5, "0100 1"), T(3, 5, "1010"),
    T(0, 6, "0001 001"), T(1, 6, "0011 10"), T(2, 6, "0011 01"), T(3, 6, "1001"),
    T(0, 7, "0001 000"), T(1, 7, "0010 10"), T(2, 7, "0010 01"), T(3, 7, "1000"),
    T(0, 8, "0000 1111"), T(1, 8, "0001 110"), T(2, 8, "0001 101"), T(3, 8, "0110 1"),
    T(0, 9, "0000 1011"), T(1, 9, "0000 1110"), T(2, 9, "0001 010"), T(3, 9, "0011 00"),
    T(0, 10, "0000 0111 1"), T(1, 10, "0000 1010"), T(2, 10, "0000 1101"), T(3, 10, "0001 100"),
    T(0, 11, "0000 0101 1"), T(1, 11, "0000 0111 0"), T(2, 11, "0000 1001"), T(3, 11, "0000 1100"),
    T(0, 12, "0000 0100 0"), T(1, 12, "0000 0101 0"), T(2, 12, "0000 0110 1"), T(3, 12, "0000 1000"),
    T(0, 13, "0000 0011 01"), T(1, 13, "0000 0011 1"), T(2, 13, "0000 0100 1"), T(3, 13, "0000 0110 0"),
    T(0, 14, "0000 0010 01"), T(1, 14, "0000 0011 00"), T(2, 14, "0000 0010 11"), T(3, 14, "0000 0010 10"),
    T(0, 15, "0000 0001 01"), T(1, 15, "0000 0010 00"), T(2, 15, "0000 0001 11"), T(3, 15, "0000 0001 10"),
    T(0, 16, "0000 0000 01"), T(1, 16, "0000 0001 00"), T(2, 16, "0000 0000 11"), T(3, 16, "0000 0000 10"),
    kEnd,
};

// 8 <= nC: six bits, TotalCoeff - 1 then TrailingOnes; 0000 11 for no coefficient.
struct FixedLengthTokens {
    // The constructor fills 62 codes: one for no coefficient, 2 for TotalCoeff 1, 3 for TotalCoeff
    // 2 and 4 for each of the 14 counts from 3 to 16. With the end entry that makes 63, so one
    // zeroed element is left over.
    IppCavlcCode codes[64];
    constexpr FixedLengthTokens() : codes{} {
        int n = 0;
        // By the formula below, code 3 would mean TotalCoeff 1 with three trailing ones, which
        // cannot occur, so it is free to stand for an empty block.
        codes[n++] = {6, 0, 3};
        for (int tc = 1; tc <= 16; ++tc) {
            // Trailing ones cannot outnumber the coefficients. The combinations left out give
            // codes 2 (000010) and 7 (000111), which therefore match no entry.
            for (int t1 = 0; t1 <= (tc < 3 ? tc : 3); ++t1) {
                // For tc 5 and t1 2 the value is 22 and the code is (4 << 2) | 2 = 18, that is
                // 010010. The last entry, tc 16 and t1 3, has code 63, the largest that six bits
                // hold.
                codes[n++] = {6, static_cast<uint8_t>(tc * 4 + t1), static_cast<uint16_t>(((tc - 1) << 2) | t1)};
            }
        }
        codes[n] = kEnd;
    }
};
constexpr FixedLengthTokens kCoeffToken8;

// TotalCoeff stops at 4, the size of the block. The code for four coefficients with three trailing
// ones is seven zeros; its nonzero length keeps it apart from the end entry.
constexpr IppCavlcCode kCoeffTokenDc420[] = {
    T(0, 0, "01"),
    T(0, 1, "0001 11"), T(1, 1, "1"),
    T(0, 2, "0001 00"), T(1, 2, "0001 10"), T(2, 2, "001"),
    T(0, 3, "0000 11"), T(1, 3, "0000 011"), T(2, 3, "0000 010"), T(3, 3, "0001 01"),
    T(0, 4, "0000 10"), T(1, 4, "0000 0011"), T(2, 4, "0000 0010"), T(3, 4, "0000 000"),
    kEnd,
};

// TotalCoeff stops at 8 and the longest code has 13 bits. That code, "0000 0000 0011 1", has no
// partner ending in 0, so those other 13 bits are refused as a bad code.
constexpr IppCavlcCode kCoeffTokenDc422[] = {
    T(0, 0, "1"),
    T(0, 1, "0001 111"), T(1, 1, "01"),
    T(0, 2, "0001 110"), T(1, 2, "0001 101"), T(2, 2, "001"),
    T(0, 3, "0000 0011 1"), T(1, 3, "0001 100"), T(2, 3, "0001 011"), T(3, 3, "0000 1"),
    T(0, 4, "0000 0011 0"), T(1, 4, "0000 0010 1"), T(2, 4, "0001 010"), T(3, 4, "0000 01"),
    T(0, 5, "0000 0001 11"), T(1, 5, "0000 0001 10"), T(2, 5, "0000 0010 0"), T(3, 5, "0001 001"),
    T(0, 6, "0000 0000 111"), T(1, 6, "0000 0000 110"), T(2, 6, "0000 0001 01"), T(3, 6, "0001 000"),
    T(0, 7, "0000 0000 0111"), T(1, 7, "0000 0000 0110"), T(2, 7, "0000 0000 101"), T(3, 7, "0000 0001 00"),
    T(0, 8, "0000 0000 0011 1"), T(1, 8, "0000 0000 0101"), T(2, 8, "0000 0000 0100"), T(3, 8, "0000 0000 100"),
    kEnd,
};

// A table whose values are 0, 1, 2, ... in the order written.
template <int N>
struct Ordered {
    // One element more than there are strings, for the end entry.
    IppCavlcCode codes[N + 1];
    constexpr Ordered(const char* const (&bits)[N]) : codes{} {
        // The position in the list is the decoded value, so inserting, dropping or swapping a
        // string changes what the codes after it or the swapped ones mean.
        for (int i = 0; i < N; ++i) codes[i] = Code(bits[i], i);
        codes[N] = kEnd;
    }
};

// Deduces N from the list, so a table's size follows its strings: the 16 strings of kTz1 give 17
// entries.
template <int N>
constexpr Ordered<N> Make(const char* const (&bits)[N]) { return Ordered<N>(bits); }

// total_zeros of 4x4 blocks by TotalCoeff.
constexpr const char* kTz1[] = {"1", "011", "010", "0011", "0010", "0001 1", "0001 0", "0000 11", "0000 10",
                                "0000 011", "0000 010", "0000 0011", "0000 0010", "0000 0001 1", "0000 0001 0", "0000 0000 1"};
// The list for TotalCoeff n has 17 - n strings, for 0 to 16 - n zeros; here 15. Blocks of 15
// coefficients share these lists, and there ParseBlock refuses the last value: with n = 2, "0000
// 00" gives 14 zeros, more than 15 - 2 = 13.
constexpr const char* kTz2[] = {"111", "110", "101", "100", "011", "0101", "0100", "0011", "0010", "0001 1", "0001 0",
                                "0000 11", "0000 10", "0000 01", "0000 00"};
// Codes do not grow longer with the value: "0101" means no zeros and the shorter "111" means one.
constexpr const char* kTz3[] = {"0101", "111", "110", "101", "0100", "0011", "100", "011", "0010", "0001 1", "0001 0",
                                "0000 01", "0000 1", "0000 00"};
constexpr const char* kTz4[] = {"0001 1", "111", "0101", "0100", "110", "101", "100", "0011", "011", "0010", "0001 0",
                                "0000 1", "0000 0"};
constexpr const char* kTz5[] = {"0101", "0100", "0011", "111", "110", "101", "100", "011", "0010", "0000 1", "0001", "0000 0"};
constexpr const char* kTz6[] = {"0000 01", "0000 1", "111", "110", "101", "100", "011", "010", "0001", "001", "0000 00"};
constexpr const char* kTz7[] = {"0000 01", "0000 1", "101", "100", "011", "11", "010", "0001", "001", "0000 00"};
constexpr const char* kTz8[] = {"0000 01", "0001", "0000 1", "011", "11", "10", "010", "001", "0000 00"};
constexpr const char* kTz9[] = {"0000 01", "0000 00", "0001", "11", "10", "001", "01", "0000 1"};
constexpr const char* kTz10[] = {"0000 1", "0000 0", "001", "11", "10", "01", "0001"};
// The one-bit code sits at position 4, so a single 1 means four zeros.
constexpr const char* kTz11[] = {"0000", "0001", "001", "010", "1", "011"};
constexpr const char* kTz12[] = {"0000", "0001", "01", "1", "001"};
constexpr const char* kTz13[] = {"000", "001", "1", "01"};
constexpr const char* kTz14[] = {"00", "01", "1"};
// Reached only in blocks of 16, because a block of 15 with 15 coefficients is full and reads no
// total_zeros.
constexpr const char* kTz15[] = {"0", "1"};

// These objects are built at compile time and have static storage, so the pointers to their
// `codes` in the arrays below stay valid for the whole run.
constexpr auto kTotalZeros1 = Make(kTz1);
constexpr auto kTotalZeros2 = Make(kTz2);
constexpr auto kTotalZeros3 = Make(kTz3);
constexpr auto kTotalZeros4 = Make(kTz4);
constexpr auto kTotalZeros5 = Make(kTz5);
constexpr auto kTotalZeros6 = Make(kTz6);
constexpr auto kTotalZeros7 = Make(kTz7);
constexpr auto kTotalZeros8 = Make(kTz8);
constexpr auto kTotalZeros9 = Make(kTz9);
constexpr auto kTotalZeros10 = Make(kTz10);
constexpr auto kTotalZeros11 = Make(kTz11);
constexpr auto kTotalZeros12 = Make(kTz12);
constexpr auto kTotalZeros13 = Make(kTz13);
constexpr auto kTotalZeros14 = Make(kTz14);
constexpr auto kTotalZeros15 = Make(kTz15);

// total_zeros of 4:2:0 chroma DC.
constexpr const char* kDc420Tz1[] = {"1", "01", "001", "000"};
// With n coefficients out of four, the list has 5 - n strings.
constexpr const char* kDc420Tz2[] = {"1", "01", "00"};
constexpr const char* kDc420Tz3[] = {"1", "0"};
constexpr auto kDc420TotalZeros1 = Make(kDc420Tz1);
constexpr auto kDc420TotalZeros2 = Make(kDc420Tz2);
constexpr auto kDc420TotalZeros3 = Make(kDc420Tz3);

// total_zeros of 4:2:2 chroma DC.
constexpr const char* kDc422Tz1[] = {"1", "010", "011", "0010", "0011", "0001", "0000 1", "0000 0"};
// With n coefficients out of eight, the list has 9 - n strings; here seven, for 0 to 6 zeros.
constexpr const char* kDc422Tz2[] = {"000", "01", "001", "100", "101", "110", "111"};
constexpr const char* kDc422Tz3[] = {"000", "001", "01", "10", "110", "111"};
constexpr const char* kDc422Tz4[] = {"110", "00", "01", "10", "111"};
constexpr const char* kDc422Tz5[] = {"00", "01", "10", "11"};
constexpr const char* kDc422Tz6[] = {"00", "01", "1"};
constexpr const char* kDc422Tz7[] = {"0", "1"};
constexpr auto kDc422TotalZeros1 = Make(kDc422Tz1);
constexpr auto kDc422TotalZeros2 = Make(kDc422Tz2);
constexpr auto kDc422TotalZeros3 = Make(kDc422Tz3);
constexpr auto kDc422TotalZeros4 = Make(kDc422Tz4);
constexpr auto kDc422TotalZeros5 = Make(kDc422Tz5);
constexpr auto kDc422TotalZeros6 = Make(kDc422Tz6);
constexpr auto kDc422TotalZeros7 = Make(kDc422Tz7);

// run_before by zerosLeft (7: more than 6).
constexpr const char* kRb1[] = {"1", "0"};
// Up to kRb6, the list for z zeros left has z + 1 strings, so a decoded run cannot exceed the
// zeros left.
constexpr const char* kRb2[] = {"1", "01", "00"};
constexpr const char* kRb3[] = {"11", "10", "01", "00"};
constexpr const char* kRb4[] = {"11", "10", "01", "001", "000"};
constexpr const char* kRb5[] = {"11", "10", "011", "010", "001", "000"};
// The three-bit codes are not in numeric order: "000" is a run of 1 and "100" a run of 6.
constexpr const char* kRb6[] = {"11", "000", "001", "011", "010", "101", "100"};
// Shared by 7 to 14 zeros left, so a run can come out too long: with 7 left, "0000 1" decodes to 8
// and ParseBlock returns kIppCavlcOutOfRange. The last code has 11 bits, the most that
// FastCodeTables accepts for a lookup.
constexpr const char* kRb7[] = {"111", "110", "101", "100", "011", "010", "001", "0001", "0000 1", "0000 01", "0000 001",
                                "0000 0001", "0000 0000 1", "0000 0000 01", "0000 0000 001"};
constexpr auto kRunBefore1 = Make(kRb1);
constexpr auto kRunBefore2 = Make(kRb2);
constexpr auto kRunBefore3 = Make(kRb3);
constexpr auto kRunBefore4 = Make(kRb4);
constexpr auto kRunBefore5 = Make(kRb5);
constexpr auto kRunBefore6 = Make(kRb6);
constexpr auto kRunBefore7 = Make(kRb7);

}  // namespace

// The digit in a name is the lowest nC of its range, not the index: kCoeffToken4 is entry 2.
// FastTokenFor recognises a table by its address, so a copy of one decodes the same but is
// searched entry by entry.
const IppCavlcCode* const ippCavlcCoeffTokenTables[6] = {
    kCoeffToken0, kCoeffToken2, kCoeffToken4, kCoeffToken8.codes, kCoeffTokenDc420, kCoeffTokenDc422,
};

// Entry 0 is null because an empty block returns before total_zeros is read. There is no entry 16,
// since a full block reads none either. FastCodeTables recognises this array by its address.
const IppCavlcCode* const ippCavlcTotalZerosTables[16] = {
    nullptr,
    kTotalZeros1.codes, kTotalZeros2.codes, kTotalZeros3.codes, kTotalZeros4.codes, kTotalZeros5.codes,
    kTotalZeros6.codes, kTotalZeros7.codes, kTotalZeros8.codes, kTotalZeros9.codes, kTotalZeros10.codes,
    kTotalZeros11.codes, kTotalZeros12.codes, kTotalZeros13.codes, kTotalZeros14.codes, kTotalZeros15.codes,
};

// Ends at 3, because four coefficients fill the block and the index stays below its size.
const IppCavlcCode* const ippCavlcTotalZerosTablesChromaDc420[4] = {
    nullptr, kDc420TotalZeros1.codes, kDc420TotalZeros2.codes, kDc420TotalZeros3.codes,
};

const IppCavlcCode* const ippCavlcTotalZerosTablesChromaDc422[8] = {
    nullptr, kDc422TotalZeros1.codes, kDc422TotalZeros2.codes, kDc422TotalZeros3.codes,
    kDc422TotalZeros4.codes, kDc422TotalZeros5.codes, kDc422TotalZeros6.codes, kDc422TotalZeros7.codes,
};

// Entry 0 is null because no run_before is read once no zeros are left.
const IppCavlcCode* const ippCavlcRunBeforeTables[8] = {
    nullptr, kRunBefore1.codes, kRunBefore2.codes, kRunBefore3.codes,
    kRunBefore4.codes, kRunBefore5.codes, kRunBefore6.codes, kRunBefore7.codes,
};

// ippiDecodeCAVLCCoeffs_H264_1u16s skips its range check when it is passed this very array, so the
// entries must stay within 0 to 15. For blocks of 15 it starts at element 1, leaving buffer
// position 0 unwritten.
const int32_t ippCavlcIdentityPositions[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
