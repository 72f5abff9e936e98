// Bit reader over a NAL unit's payload, and the NAL unit record that carries the payload.
#pragma once

#include <cstdint>

// Payload buffer of one NAL unit: big enough for the largest coded picture the decoder accepts.
inline constexpr uint32_t kAvcuNalPayloadBytes = 4687500;

struct AvcuBitReader {
    uint32_t word;        // current word; bit 31 comes first in stream order
    int32_t bit_pos;      // next bit to read inside word, 31 down to 0
    const uint32_t* next_word;
    uint32_t bytes_left;  // payload bytes from the start of the current word to the end of the unit
    uint8_t end_of_data;  // set by the first refill that finds fewer than 4 bytes left
};

struct AvcuNalUnit {
    int32_t nal_unit_type;
    uint8_t nal_ref_idc;
    uint8_t* payload;  // kAvcuNalPayloadBytes, 16-byte aligned, owned by the task record
    uint32_t payload_size;
};
