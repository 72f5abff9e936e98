// AVX2 8-bit output packer: packuswb saturates signed 16-bit lanes to 0 .. 255 as the plain form
// does; it packs within 128-bit halves, so a 64-bit permute puts the 32 bytes back in order. The
// row's tail goes through the SSE2 form.
#include <immintrin.h>

#include <cstdint>

#include "api/output_packers.h"

void PackSamples8Avx2(const uint16_t* in, uint8_t* out, uint32_t count) {
    uint32_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x + 16));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
    }
    PackSamples8Sse2(in + x, out + x, count - x);
}
