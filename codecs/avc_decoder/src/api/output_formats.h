// Output picture formats: the writers that turn a frame buffer's 16-bit planes into the caller's
// layout, and the 4/3 widening with 4:2:0 to 4:2:2 chroma conversion that some pictures ask for.
#pragma once

#include <cstdint>

#include "api/decoder_context.h"
#include "api/output_packers.h"

// The writer for a format and stream, or null when the combination cannot be written.
AvcuPictureWriter ChooseWriter(uint32_t fourcc, uint32_t bit_depth_luma_minus8, uint32_t chroma_format_idc);

// Output plane sizes (Y, Cb, Cr) for a picture of width x height.
void OutputPlaneSizes(uint32_t fourcc, uint32_t chroma_format_idc, uint32_t width, uint32_t height,
                      uint32_t out_width[3], uint32_t out_height[3]);

// Bytes a writer needs for one picture with these output plane sizes.
uint64_t OutputPictureBytes(uint32_t fourcc, uint32_t bit_depth_luma_minus8, const uint32_t out_width[3],
                            const uint32_t out_height[3]);

uint32_t WritePicturePlanar8(const AvcuFrameBuffer* source, uint32_t field_mode, const AvcuOutputTarget* target);
uint32_t WritePicturePlanar16(const AvcuFrameBuffer* source, uint32_t field_mode, const AvcuOutputTarget* target);
uint32_t WritePictureYv12(const AvcuFrameBuffer* source, uint32_t field_mode, const AvcuOutputTarget* target);
uint32_t WritePictureUyvy420(const AvcuFrameBuffer* source, uint32_t field_mode, const AvcuOutputTarget* target);
uint32_t WritePictureUyvy422(const AvcuFrameBuffer* source, uint32_t field_mode, const AvcuOutputTarget* target);
uint32_t WritePictureV210(const AvcuFrameBuffer* source, uint32_t field_mode, const AvcuOutputTarget* target);


// Widens a 4:2:0 frame (or one field of it) by 4/3 into `target`, a 4:2:2 frame whose sizes are the
// output sizes; chroma is interpolated vertically per field. The field's rows keep their parity in
// the target, so a writer given the same field mode reads them. `interlaced` must be 1.
uint32_t UpscaleFrameForOutput(const AvcuFrameBuffer* source, uint32_t field_mode, uint32_t interlaced,
                               AvcuFrameBuffer* target);
// The same 4:2:0 to 4:2:2 chroma conversion without widening.
uint32_t ConvertFrameForOutput(const AvcuFrameBuffer* source, uint32_t field_mode, AvcuFrameBuffer* target);

// One row widened by 4/3 (output n at source position 0.75 n).
void WidenRow(const uint16_t* source, uint32_t source_count, uint16_t* target, uint32_t target_count,
              bool chroma);
// One field's 4:2:0 chroma rows (rows parity, parity + 2, ... of `source`) to its 4:2:2 rows
// (target rows parity, parity + 2, ...).
void InterpolateChromaField(const uint16_t* source, uint32_t source_stride, uint32_t source_rows,
                            uint16_t* target, uint32_t target_stride, uint32_t target_rows, uint32_t columns,
                            uint32_t parity);
