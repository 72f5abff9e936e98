// SSE2 computations of single SSSE3 instructions (identical results for every input), and block copy
// and fill helpers. Exported from the library.
#pragma once

#include <emmintrin.h>

#include "enc_records.h"

extern "C" {
KELVAR_EXPORT __m128i PHADDD_SSE2(__m128i a, __m128i b);
KELVAR_EXPORT __m128i PHSUBD_SSE2(__m128i a, __m128i b);
KELVAR_EXPORT __m128i PHADDW_SSE2(__m128i a, __m128i b);
KELVAR_EXPORT __m128i PHSUBW_SSE2(__m128i a, __m128i b);
KELVAR_EXPORT __m128i PABSD_SSE2(__m128i a);
KELVAR_EXPORT __m128i PABSW_SSE2(__m128i a);
KELVAR_EXPORT __m128i PSIGND_SSE2(__m128i a, __m128i b);
KELVAR_EXPORT __m128i PSIGNW_SSE2(__m128i a, __m128i b);
KELVAR_EXPORT __m128i PSHUFB_SSE2(__m128i a, __m128i b);

// Whole 16-byte blocks only (floor(n / 16)); both addresses 16-byte aligned, no overlap.
KELVAR_EXPORT void FAST_MEMCPY_ALIGN(void* dst, const void* src, int n);
// All n bytes; src 16-byte aligned, dst any, no overlap.
KELVAR_EXPORT void FAST_MEMCPY_NOALIGN(void* dst, const void* src, int n);
// n zero bytes, any alignment.
KELVAR_EXPORT void FAST_MEMSET0(void* p, int n);
// 0xFF into ceil(n / 16) * 16 bytes; p 16-byte aligned and the buffer reaching that far.
KELVAR_EXPORT void FAST_MEMSET_FF(void* p, int n);
}
