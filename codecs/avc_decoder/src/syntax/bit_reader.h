// Bit reader over a NAL unit's payload, and the NAL unit record that carries the payload.
#pragma once

#include <cstdint>

// Payload buffer of one NAL unit: big enough for the largest coded picture the decoder accepts.
inline constexpr uint32_t kAvcuNalPayloadBytes = 4687500;
// Bytes a unit may fill (emulation prevention bytes removed). The start code that ends a unit is
// written before it is recognised; the margin keeps those bytes and the padded last word inside.
inline constexpr uint32_t kAvcuNalPayloadLimit = kAvcuNalPayloadBytes - 4;

struct AvcuBitReader {
    uint32_t word;        // current word; bit 31 comes first in stream order
    int32_t bit_pos;      // next bit to read inside word, 31 down to 0
    const uint32_t* next_word;
    uint32_t bytes_left;  // payload bytes from the start of the current word to the end of the unit
    uint8_t end_of_data;  // set once the reader has run past the unit (or met a code it cannot read)
};

// First size of a payload that grows (task records): most units of a stream are far smaller than
// the largest one a picture may need.
inline constexpr uint32_t kAvcuNalPayloadFirstBytes = 16384;

struct AvcuNalUnit {
    int32_t nal_unit_type;
    uint8_t nal_ref_idc;
    uint8_t* payload;  // 16-byte aligned; a task record's grows up to kAvcuNalPayloadBytes
    uint32_t payload_size;
    // Bytes in `payload` when it grows to the unit it holds (allocated with cpu_aligned_alloc and
    // owned by the holder); 0 for a fixed buffer of kAvcuNalPayloadBytes.
    uint32_t payload_capacity;
};

// `words` is the payload as stored by ExtractNalUnit: each group of four bytes one native word
// holding their big-endian value, the last group padded with zero bytes. The word holding the last
// byte is read in full; after it every read returns one bits and end_of_data is set. A reader over
// 0 bytes starts at the end of its data.
void InitBitReader(const uint32_t* words, uint32_t byte_count, AvcuBitReader* reader);
// n from 0 to 32.
uint32_t ReadBits(AvcuBitReader* reader, uint32_t n);

// The single-bit read and the refill are inline: the arithmetic decoder reads one or a few bits per
// bin, and a reader held in a local of its loop must not escape into a call.
namespace avcu_bits {

// From here on every read returns one bits.
inline void EndOfData(AvcuBitReader* reader) {
    reader->word = 0xFFFFFFFFu;
    reader->bit_pos = 31;
    reader->bytes_left = 0;
    reader->end_of_data = 1;
}

// The current word is used up: load the next one while it still holds payload bytes. A payload
// that ended exactly with this word has been read to its last bit, not past it: the reader then
// holds ones and only the next read sets end_of_data (a CABAC slice legitimately reads its
// rbsp_stop_one_bit, which may be the unit's very last bit).
[[gnu::always_inline]] inline void Refill(AvcuBitReader* reader) {
    if (reader->bytes_left > 4) {
        reader->next_word++;
        reader->word = *reader->next_word;
        reader->bit_pos = 31;
        reader->bytes_left -= 4;
    } else if (reader->bytes_left == 4 && !reader->end_of_data) {
        reader->next_word++;
        reader->word = 0xFFFFFFFFu;
        reader->bit_pos = 31;
        reader->bytes_left = 0;
    } else {
        EndOfData(reader);
    }
}

}  // namespace avcu_bits

[[gnu::always_inline]] inline uint32_t ReadBit(AvcuBitReader* reader) {
    if (reader->bytes_left == 0) reader->end_of_data = 1;
    const uint32_t bit = (reader->word >> reader->bit_pos) & 1u;
    if (reader->bit_pos > 0) {
        reader->bit_pos--;
    } else {
        avcu_bits::Refill(reader);
    }
    return bit;
}

// ReadBits for n from 1 to 31, inline while the bits lie inside the current word with more after
// them.
[[gnu::always_inline]] inline uint32_t ReadFewBits(AvcuBitReader* reader, uint32_t n) {
    if (reader->bit_pos >= static_cast<int32_t>(n) && reader->bytes_left != 0) {
        const uint32_t result = (reader->word >> (reader->bit_pos - static_cast<int32_t>(n) + 1)) & ((1u << n) - 1u);
        reader->bit_pos -= static_cast<int32_t>(n);
        return result;
    }
    return ReadBits(reader, n);
}
// ue(v). A code with more than 31 leading zeros cannot be held in 32 bits: the reader is then put at
// the end of its data (end_of_data set) and 0xFFFFFFFF is returned.
uint32_t ReadUnsignedExpGolomb(AvcuBitReader* reader);
// se(v), formed from ue(v).
int32_t ReadSignedExpGolomb(AvcuBitReader* reader);
// more_rbsp_data(), without moving the reader.
uint8_t MoreRbspData(const AvcuBitReader* reader);
// True when the next bit starts a byte.
bool BitReaderAligned(const AvcuBitReader* reader);
// Bits consumed since InitBitReader(words, byte_count); 8 x byte_count or more once past the end.
uint64_t BitReaderPosition(const AvcuBitReader* reader, const uint32_t* words, uint32_t byte_count);
// Skips n bits (any count).
void SkipBits(AvcuBitReader* reader, uint64_t n);
