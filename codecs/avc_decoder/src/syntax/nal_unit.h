// Cutting the caller's Annex B byte stream into NAL units.
#pragma once

#include <cstdint>

struct AvcuDecoder;
struct AvcuNalUnit;

// Results of ExtractNalUnit.
enum : int32_t {
    kAvcuNalReady = 0,         // a complete wanted unit is in the record
    kAvcuNalInputUsedUp = 1,   // no unit pending
    kAvcuNalNeedsInput = 2,    // the input ended inside a unit or a possible start code
    kAvcuNalTooLarge = 3,      // the unit does not fit the payload buffer; the rest of it is skipped
};

// Scans the decoder's pending input from `input` / `input_left`, with the scanner state kept in the
// decoder between calls and buffers, and copies the payload of the next wanted unit into `nal`
// (emulation prevention bytes removed, stored as native big-endian words).
int32_t ExtractNalUnit(AvcuDecoder* decoder, AvcuNalUnit* nal);

// Decides from the header byte whether the unit is copied (1) or skipped (0), and starts a new
// picture where the unit ends the previous picture's slices.
uint8_t ParseNalUnitHeader(const uint8_t* header_byte, AvcuNalUnit* nal, AvcuDecoder* decoder);
