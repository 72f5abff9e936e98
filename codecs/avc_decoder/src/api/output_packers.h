// The 8-bit output packer of the kernel table: `count` samples to bytes with unsigned saturation of
// each sample read as signed 16 bits. Prototypes only, so that the vector forms' files include
// nothing compiled for their instruction set beside them. Loads and stores are unaligned; nothing
// past `count` is read or written.
#pragma once

#include <cstdint>

void PackSamples8(const uint16_t* in, uint8_t* out, uint32_t count);
void PackSamples8Sse2(const uint16_t* in, uint8_t* out, uint32_t count);
void PackSamples8Avx2(const uint16_t* in, uint8_t* out, uint32_t count);
