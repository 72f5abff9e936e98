// The kernels of the conversion stages as the kernel table and the converter table hold them:
// input converters, horizontal down-scaling and the 4:2:2 to 4:2:0 chroma conversion, each with its
// plain form (checks and references only; no table holds them).
#pragma once

#include <cstdint>

#include "enc_records.h"

namespace kelvar {

// One call converts one band of rows. The call with band = bands - 1 also copies row 1079 into
// rows 1080..1087 when the coded height is 1088 and the layout pads. fullWidth counts only for a
// slice whose is420 is set.
void YUY2ToYUV_C(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void UYVYToYUV_C(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
// Source rows are spaced by whole 128-byte groups of 48 pixels, so a row whose width is no
// multiple of 48 carries unused bytes at its end.
void UYVY_V210ToYUV_C(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void YUY2_8bitToYUV_C(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void UYVY_8bitToYUV_C(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
// is420 and fullWidth have no effect here: the source is read as 1920 or 1280 pixels a row, 16
// bytes each, and fills the 4:2:2 layout.
void r4flToYUV_C(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void YV16ToYUV_C(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);

void HFilterY_C(EncSlice* slice, int32_t band, int32_t bands);
void HFilterC_C(EncSlice* slice, int32_t band, int32_t bands);

void Dub1080i_422To420_C(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void Pic1080i_422To420_C(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void Dub720p_422To420_C(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void Pic720p_422To420_C(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);

}  // namespace kelvar

extern "C" {
// slice->source and slice->picture must be 16-byte aligned, since the aligned loads and streaming
// stores fault otherwise. The row sizes are multiples of 16 bytes, so an aligned base keeps the
// start of each band aligned too.
void YUY2ToYUV_SSE2(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void UYVYToYUV_SSE2(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void UYVY_V210ToYUV_SSE2(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void YUY2_8bitToYUV_SSE2(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
// The source may have any alignment here, unlike the YUY2 forms; the picture must still be 16-byte
// aligned.
KELVAR_EXPORT void UYVY_8bitToYUV_SSE2(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void r4flToYUV_SSE2(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
// Planar 8-bit 4:2:2 (luma, Cb, Cr planes without row padding); the long-GOP encoder's AVC-Intra mode.
void YV16ToYUV_SSE2(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);

void HFilterY_SSE2(EncSlice* slice, int32_t band, int32_t bands);
void HFilterC_SSE2(EncSlice* slice, int32_t band, int32_t bands);
void HFilterY_SSSE3(EncSlice* slice, int32_t band, int32_t bands);
void HFilterC_SSSE3(EncSlice* slice, int32_t band, int32_t bands);

void Dub1080i_422To420_SSE2(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void Pic1080i_422To420_SSE2(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void Dub720p_422To420_SSE2(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void Pic720p_422To420_SSE2(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void Dub1080i_422To420_SSSE3(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void Pic1080i_422To420_SSSE3(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void Dub720p_422To420_SSSE3(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
void Pic720p_422To420_SSSE3(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
}
