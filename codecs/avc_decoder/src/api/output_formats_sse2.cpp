// SSE2 8-bit output packer: packuswb saturates signed 16-bit lanes to 0 .. 255, which is the plain
// form's rule; sixteen samples per step, the row's tail through the plain form.
#include <emmintrin.h>

#include <cstdint>

#include "api/output_formats.h"

void PackSamples8Sse2(const uint16_t* in, uint8_t* out, uint32_t count) {
    uint32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
    if (x + 8 <= count) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, low));
        x += 8;
    }
    PackSamples8(in + x, out + x, count - x);
}
