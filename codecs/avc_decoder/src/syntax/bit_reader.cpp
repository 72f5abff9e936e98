// The bit reader: plain shifts and masks over native words.
#include "syntax/bit_reader.h"

#include <climits>

using avcu_bits::EndOfData;
using avcu_bits::Refill;

namespace {

constexpr uint32_t kMask[33] = {
    0x00000000u, 0x00000001u, 0x00000003u, 0x00000007u, 0x0000000Fu, 0x0000001Fu, 0x0000003Fu,
    0x0000007Fu, 0x000000FFu, 0x000001FFu, 0x000003FFu, 0x000007FFu, 0x00000FFFu, 0x00001FFFu,
    0x00003FFFu, 0x00007FFFu, 0x0000FFFFu, 0x0001FFFFu, 0x0003FFFFu, 0x0007FFFFu, 0x000FFFFFu,
    0x001FFFFFu, 0x003FFFFFu, 0x007FFFFFu, 0x00FFFFFFu, 0x01FFFFFFu, 0x03FFFFFFu, 0x07FFFFFFu,
    0x0FFFFFFFu, 0x1FFFFFFFu, 0x3FFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu,
};

}  // namespace

void InitBitReader(const uint32_t* words, uint32_t byte_count, AvcuBitReader* reader) {
    reader->next_word = words;
    reader->bytes_left = byte_count;
    reader->end_of_data = 0;
    if (byte_count == 0) {
        EndOfData(reader);
        return;
    }
    reader->word = words[0];
    reader->bit_pos = 31;
}

uint32_t ReadBits(AvcuBitReader* reader, uint32_t n) {
    if (n == 0) return 0;
    if (n > 32) n = 32;
    if (reader->bytes_left == 0) reader->end_of_data = 1;
    const int32_t shift = reader->bit_pos - static_cast<int32_t>(n) + 1;
    if (shift >= 0) {
        const uint32_t result = (reader->word >> shift) & kMask[n];
        if (reader->bit_pos >= static_cast<int32_t>(n)) {
            reader->bit_pos -= static_cast<int32_t>(n);
        } else {
            Refill(reader);
        }
        return result;
    }
    // The rest comes from the next word.
    const uint32_t k = n - static_cast<uint32_t>(reader->bit_pos) - 1;
    uint32_t result = (reader->word & kMask[reader->bit_pos + 1]) << k;
    Refill(reader);
    if (reader->bytes_left == 0) reader->end_of_data = 1;  // the k bits come from beyond the unit
    result |= (reader->word >> (32 - k)) & kMask[k];
    reader->bit_pos = 31 - static_cast<int32_t>(k);
    return result;
}

uint32_t ReadUnsignedExpGolomb(AvcuBitReader* reader) {
    // A code that lies inside the current word with bits after it: its leading zeros counted at
    // once. Others (across words, at the unit's end) take the bit loop below.
    if (reader->bytes_left != 0) {
        const uint32_t ahead = reader->word << (31 - reader->bit_pos);
        if (ahead != 0) {
            const int32_t zeros = __builtin_clz(ahead);
            const int32_t length = 2 * zeros + 1;
            if (length <= reader->bit_pos) {
                const uint32_t value = (reader->word >> (reader->bit_pos - 2 * zeros)) & kMask[zeros + 1];
                reader->bit_pos -= length;
                return value - 1;
            }
        }
    }
    uint32_t zeros = 0;
    while (ReadBit(reader) == 0) {
        if (++zeros > 31) {
            EndOfData(reader);
            return 0xFFFFFFFFu;
        }
    }
    if (zeros == 0) return 0;
    return ReadBits(reader, zeros) + (kMask[zeros]);
}

int32_t ReadSignedExpGolomb(AvcuBitReader* reader) {
    const uint64_t k = ReadUnsignedExpGolomb(reader);
    const int64_t value = (k & 1u) ? static_cast<int64_t>((k + 1) / 2) : -static_cast<int64_t>(k / 2);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

uint8_t MoreRbspData(const AvcuBitReader* reader) {
    // Inside the data, a next bit of 0, or a one bit anywhere after the next bit in the current word
    // (its padding bytes are zero), settles it without a walk to the end.
    if (reader->bytes_left != 0 && reader->bit_pos > 0) {
        const uint32_t ahead = reader->word & kMask[reader->bit_pos + 1];
        if ((ahead >> reader->bit_pos) == 0 || (ahead & kMask[reader->bit_pos]) != 0) return 1;
    }
    AvcuBitReader copy = *reader;
    if (ReadBit(&copy) == 0) return 1;
    // That one bit may be the stop bit: data follows only if another one bit comes before the end.
    while ((copy.bit_pos & 7) != 7) {
        if (ReadBit(&copy) != 0) return 1;
    }
    if (copy.bytes_left == 0) return 0;
    // Any one bit in the rest of the data (often a long run of zero bytes): the rest of the current
    // word, then the words after it; padding bytes of the last word are zero.
    if ((copy.word & kMask[copy.bit_pos + 1]) != 0) return 1;
    const uint32_t words = (copy.bytes_left + 3) / 4;
    for (uint32_t i = 1; i < words; ++i) {
        if (copy.next_word[i] != 0) return 1;
    }
    return 0;
}

bool BitReaderAligned(const AvcuBitReader* reader) { return (reader->bit_pos & 7) == 7; }

uint64_t BitReaderPosition(const AvcuBitReader* reader, const uint32_t* words, uint32_t byte_count) {
    if (reader->end_of_data) return 8ull * byte_count + 1;
    return 32ull * static_cast<uint64_t>(reader->next_word - words) + static_cast<uint64_t>(31 - reader->bit_pos);
}

void SkipBits(AvcuBitReader* reader, uint64_t n) {
    while (n > 32 && !reader->end_of_data) {
        ReadBits(reader, 32);
        n -= 32;
    }
    if (reader->end_of_data) return;
    ReadBits(reader, static_cast<uint32_t>(n));
}
