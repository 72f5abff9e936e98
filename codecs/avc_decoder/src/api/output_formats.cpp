// Output writers and the 4/3 widening. Every writer keeps to the rectangle min(source, target) of each
// plane and never writes outside the layout's own rows: the last group of a row is trimmed instead of
// running into the next row or past the caller's buffer.
#include "api/output_formats.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "macroblock/decoder_kernels.h"

namespace {

// Rounds up to a multiple of 16, leaving exact multiples alone: 0 gives 0, 16 gives 16 and 17
// gives 32.
uint32_t Ceil16(uint32_t value) { return (value + 15) & ~15u; }

// Unsigned saturation of a signed 16-bit sample, as the 8-bit packers do.
uint8_t Saturate8(uint16_t sample) {
    // The cast makes samples from 0x8000 up negative, so they pack to 0, while 256 to 0x7fff pack
    // to 255.
    const int16_t value = static_cast<int16_t>(sample);
    return value < 0 ? 0 : value > 255 ? 255 : static_cast<uint8_t>(value);
}

// A 10-bit sample as 8 bits (clipped at 255), as the 4:2:2 packer does.
uint8_t Narrow8(uint16_t sample) {
    // The shift drops the low two bits without rounding: 1023 gives 255 and 3 gives 0. The clip
    // catches samples of 1024 and more.
    const uint32_t value = static_cast<uint32_t>(sample) >> 2;
    return value > 255 ? 255 : static_cast<uint8_t>(value);
}

// Rows to write. A field has half the smaller height, rounded down, so the highest row SourceRow
// can return, 2 * rows - 1 for the bottom field, still lies inside both planes. Five rows give two
// for either field.
uint32_t Rows(const AvcuFrameBuffer* source, const AvcuOutputTarget* target, int plane, uint32_t field_mode) {
    return std::min(source->height[plane], target->height[plane]) >> (field_mode != 0 ? 1 : 0);
}

uint32_t Columns(const AvcuFrameBuffer* source, const AvcuOutputTarget* target, int plane) {
    return std::min(source->width[plane], target->width[plane]);
}

// Turns a row of the output into a row of the frame: output row 3 is frame row 3 for a whole
// frame, 6 for the top field and 7 for the bottom one.
uint32_t SourceRow(uint32_t row, uint32_t field_mode) {
    return (row << (field_mode != 0 ? 1 : 0)) + (field_mode == 2 ? 1 : 0);
}

// Planes hold their rows back to back, so the width in samples is also the stride. The row is
// widened before the multiplication to keep the offset from wrapping at 32 bits.
const uint16_t* RowOf(const AvcuFrameBuffer* frame, int plane, uint32_t row) {
    return frame->plane[plane] + static_cast<size_t>(row) * frame->width[plane];
}

void PutLe16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

// Written byte by byte, so the result does not depend on the host's byte order and `out` needs no
// alignment.
void PutLe32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

// Chroma row paired with luma row `row` when a 4:2:2 layout is written from a frame whose chroma
// may have half the rows.
uint32_t ChromaRowFor(const AvcuFrameBuffer* source, uint32_t row) {
    // Without this the clamp below would compute 0 - 1 and let every row through.
    if (source->height[1] == 0) return 0;
    // `row` is a frame row, not a row of the field. With half-height chroma, luma rows 4 and 5
    // both take chroma row 2.
    const uint32_t chroma_row = source->height[1] >= source->height[0] ? row : row / 2;
    // An odd luma height can ask for one row too many: with 5 luma and 2 chroma rows, luma row 4
    // would take chroma row 2 and is held at 1.
    return std::min(chroma_row, source->height[1] - 1);
}

// Planes written one after another, `row_bytes(columns)` bytes per row, samples packed to bytes.
void WritePlanes8(const AvcuFrameBuffer* source, uint32_t field_mode, const AvcuOutputTarget* target,
                  uint8_t* out, const int order[3], const uint32_t stride[3], bool pad_to_16) {
    // The decoder's chosen kernels pack the row; a target without kernels gets the plain form.
    const auto pack = KernelsOrPlain(target->kernels)->pack_samples_8;
    for (int n = 0; n < 3; ++n) {
        const int p = order[n];
        const uint32_t rows = Rows(source, target, p, field_mode);
        const uint32_t columns = Columns(source, target, p);
        // Padded rows are sized from the columns copied, not from the target's width, so a
        // narrower source gives shorter rows. That never exceeds what OutputPictureBytes counts,
        // as that rounds up the full width.
        const uint32_t row_bytes = pad_to_16 ? Ceil16(columns) : stride[p];
        for (uint32_t i = 0; i < rows; ++i) {
            const uint16_t* in = RowOf(source, p, SourceRow(i, field_mode));
            pack(in, out, columns);
            if (pad_to_16) std::memset(out + columns, 0, row_bytes - columns);
            // `out` runs on across planes, so each plane starts right after the last row written
            // of the one before. A field therefore comes out as a compact half-height picture,
            // without gaps for the other field.
            out += row_bytes;
        }
    }
}

// One UYVY row, Cb Y Cr Y per pixel pair: chroma repeats its last column where it is narrower,
// and an odd last pixel gets Cb and Y only.
template <uint8_t (*Pack)(uint16_t)>
void PackUyvyRow(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, uint32_t columns, uint32_t chroma_columns,
                 uint8_t* out) {
    // Writes exactly 2 * columns bytes. With 5 columns the third pair fills bytes 8 and 9 and
    // stops, so nothing lands beyond the row.
    for (uint32_t k = 0; 2 * k < columns; ++k) {
        // `chroma_columns` must not be 0, or the subtraction wraps and the clamp is lost; both
        // callers return before that can happen.
        const uint32_t c = std::min(k, chroma_columns - 1);
        out[4 * k] = Pack(cb[c]);
        out[4 * k + 1] = Pack(y[2 * k]);
        if (2 * k + 1 < columns) {
            out[4 * k + 2] = Pack(cr[c]);
            out[4 * k + 3] = Pack(y[2 * k + 1]);
        }
    }
}

}  // namespace

namespace {

// Groups of a constant count without branches, so that the compiler may take a group at once.
template <uint32_t Count>
void PackGroup(const uint16_t* __restrict in, uint8_t* __restrict out) {
    for (uint32_t x = 0; x < Count; ++x) {
        // Gives the same values as Saturate8, written as min and max to stay free of branches. The
        // restrict qualifiers require that input and output do not overlap.
        out[x] = static_cast<uint8_t>(std::min(std::max(static_cast<int>(static_cast<int16_t>(in[x])), 0), 255));
    }
}

}  // namespace

// Takes whole groups of 16 and then single samples, so it reads and writes exactly `count`
// entries: 35 samples are two groups and three singles.
void PackSamples8(const uint16_t* in, uint8_t* out, uint32_t count) {
    uint32_t x = 0;
    for (; x + 16 <= count; x += 16) PackGroup<16>(in + x, out + x);
    for (; x < count; ++x) PackGroup<1>(in + x, out + x);
}

uint32_t WritePicturePlanar8(const AvcuFrameBuffer* source, uint32_t field_mode, const AvcuOutputTarget* target) {
    static const int kOrder[3] = {0, 1, 2};
    // The widths are passed as strides but go unused here, because padding to 16 sets the row
    // size.
    WritePlanes8(source, field_mode, target, target->data, kOrder, target->width, true);
    return 0;
}

uint32_t WritePictureYv12(const AvcuFrameBuffer* source, uint32_t field_mode, const AvcuOutputTarget* target) {
    // Y, then V (Cr), then U (Cb), each row at the plane's own stride.
    static const int kOrder[3] = {0, 2, 1};
    WritePlanes8(source, field_mode, target, target->data, kOrder, target->width, false);
    return 0;
}

uint32_t WritePicturePlanar16(const AvcuFrameBuffer* source, uint32_t field_mode, const AvcuOutputTarget* target) {
    uint8_t* plane_start = target->data;
    for (int p = 0; p < 3; ++p) {
        const uint32_t rows = Rows(source, target, p, field_mode);
        const uint32_t columns = Columns(source, target, p);
        // The stride is the target's full width even when the source is narrower; the bytes after
        // the copied columns are left as they were.
        const size_t row_bytes = static_cast<size_t>(target->width[p]) * 2;
        for (uint32_t i = 0; i < rows; ++i) {
            const uint16_t* in = RowOf(source, p, SourceRow(i, field_mode));
            uint8_t* out = plane_start + i * row_bytes;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out, in, 2 * static_cast<size_t>(columns));  // the samples are already little-endian
            } else {
                for (uint32_t x = 0; x < columns; ++x) PutLe16(out + 2 * x, in[x]);
            }
        }
        // Moves on by the rows written, not by the target's height, so a field or a shorter source
        // brings the next plane closer.
        plane_start += rows * row_bytes;
    }
    return 0;
}

uint32_t WritePictureUyvy420(const AvcuFrameBuffer* source, uint32_t field_mode, const AvcuOutputTarget* target) {
    const uint32_t rows = Rows(source, target, 0, field_mode);
    const uint32_t columns = Columns(source, target, 0);
    const uint32_t chroma_columns = std::min(Columns(source, target, 1), Columns(source, target, 2));
    // A picture without chroma leaves the buffer untouched and still returns 0. The test also
    // protects the two subtractions of 1 further down, in the row clamp and in PackUyvyRow.
    if (chroma_columns == 0 || source->height[1] == 0) return 0;
    const size_t row_bytes = 2 * static_cast<size_t>(columns);
    for (uint32_t i = 0; i < rows; ++i) {
        // Each chroma row serves two luma rows; in field mode both come from the field's own rows.
        uint32_t chroma_row = field_mode != 0 ? SourceRow(i / 2, field_mode) : i / 2;
        // Needed for odd chroma heights: with 6 luma and 3 chroma rows, the third bottom-field row
        // asks for chroma row 3 and gets row 2.
        chroma_row = std::min(chroma_row, source->height[1] - 1);
        const uint16_t* y = RowOf(source, 0, SourceRow(i, field_mode));
        const uint16_t* cb = RowOf(source, 1, chroma_row);
        const uint16_t* cr = RowOf(source, 2, chroma_row);
        PackUyvyRow<Saturate8>(y, cb, cr, columns, chroma_columns, target->data + i * row_bytes);
    }
    return 0;
}

uint32_t WritePictureUyvy422(const AvcuFrameBuffer* source, uint32_t field_mode, const AvcuOutputTarget* target) {
    const uint32_t rows = Rows(source, target, 0, field_mode);
    const uint32_t columns = Columns(source, target, 0);
    const uint32_t chroma_columns = std::min(Columns(source, target, 1), Columns(source, target, 2));
    if (chroma_columns == 0) return 0;
    // Rows are padded to a multiple of 16 pixels at two bytes each: 20 columns take 64 bytes.
    // OutputPictureBytes rounds the same way for this layout.
    const size_t row_bytes = 2 * static_cast<size_t>(Ceil16(columns));
    for (uint32_t i = 0; i < rows; ++i) {
        const uint32_t row = SourceRow(i, field_mode);
        const uint32_t chroma_row = ChromaRowFor(source, row);
        const uint16_t* y = RowOf(source, 0, row);
        const uint16_t* cb = RowOf(source, 1, chroma_row);
        const uint16_t* cr = RowOf(source, 2, chroma_row);
        uint8_t* out = target->data + i * row_bytes;
        // Clearing the row first zeroes both the padding and the Cr and Y bytes that an odd last
        // pixel leaves unwritten.
        std::memset(out, 0, row_bytes);
        PackUyvyRow<Narrow8>(y, cb, cr, columns, chroma_columns, out);
    }
    return 0;
}

uint32_t WritePictureV210(const AvcuFrameBuffer* source, uint32_t field_mode, const AvcuOutputTarget* target) {
    // Each 48 samples, luma and chroma together, take 64 bytes. A 1280-pixel row has 1280 + 640 +
    // 640 = 2560 samples, which round up to 54 units or 3456 bytes. OutputPictureBytes repeats
    // this formula, so the two must change together.
    const size_t row_bytes = 64 * ((static_cast<size_t>(target->width[0]) + target->width[1] + target->width[2] + 47) / 48);
    const uint32_t rows = Rows(source, target, 0, field_mode);
    const uint32_t columns = Columns(source, target, 0);
    const uint32_t chroma_columns = std::min(Columns(source, target, 1), Columns(source, target, 2));
    // Six pixels to a group, rounded up: 1280 columns need 214 groups, 3424 bytes. The zero test
    // keeps columns - 1 from wrapping.
    uint32_t groups = columns == 0 ? 0 : (columns - 1) / 6 + 1;
    // Holds the groups to what the row has room for, which also keeps the size of the closing
    // memset from going below zero.
    groups = std::min<uint32_t>(groups, static_cast<uint32_t>(row_bytes / 16));
    for (uint32_t i = 0; i < rows; ++i) {
        const uint32_t row = SourceRow(i, field_mode);
        const uint32_t chroma_row = ChromaRowFor(source, row);
        const uint16_t* y = RowOf(source, 0, row);
        const uint16_t* cb = RowOf(source, 1, chroma_row);
        const uint16_t* cr = RowOf(source, 2, chroma_row);
        // Pixels of the last group past the row repeat the row's last sample.
        auto luma = [&](uint32_t x) -> uint32_t {
            // The 10-bit codes 0 to 3 and 1020 to 1023 are reserved for sync in serial digital
            // video. The clamp also keeps a larger sample from spilling into its neighbour's bits.
            return std::clamp<uint32_t>(y[std::min(x, columns - 1)], 4, 1019);
        };
        auto chroma = [&](const uint16_t* plane, uint32_t x) -> uint32_t {
            // 512 is the 10-bit mid-level, so missing chroma comes out as grey.
            if (chroma_columns == 0) return 512;
            return std::clamp<uint32_t>(plane[std::min(x, chroma_columns - 1)], 4, 1019);
        };
        uint8_t* out = target->data + i * row_bytes;
        for (uint32_t g = 0; g < groups; ++g) {
            const uint32_t x = 6 * g;
            const uint32_t c = 3 * g;
            // Each word holds three samples at bits 0, 10 and 20, with the top two bits zero. The
            // four words carry Cb Y Cr, Y Cb Y, Cr Y Cb and Y Cr Y: six luma samples and three of
            // each chroma.
            PutLe32(out, chroma(cb, c) | luma(x) << 10 | chroma(cr, c) << 20);
            PutLe32(out + 4, luma(x + 1) | chroma(cb, c + 1) << 10 | luma(x + 2) << 20);
            PutLe32(out + 8, chroma(cr, c + 1) | luma(x + 3) << 10 | chroma(cb, c + 2) << 20);
            PutLe32(out + 12, luma(x + 4) | chroma(cr, c + 2) << 10 | luma(x + 5) << 20);
            out += 16;
        }
        // `out` now stands after the last group, so this clears the rest of the row: 32 bytes for
        // 1280 columns.
        std::memset(out, 0, row_bytes - 16 * static_cast<size_t>(groups));
    }
    return 0;
}

// Null means that no writer exists for this combination of layout, depth and chroma format.
// Monochrome and 4:4:4 have none in any layout.
AvcuPictureWriter ChooseWriter(uint32_t fourcc, uint32_t bit_depth_luma_minus8, uint32_t chroma_format_idc) {
    if (chroma_format_idc != 1 && chroma_format_idc != 2) return nullptr;
    const bool eight_bit = bit_depth_luma_minus8 == 0;
    switch (fourcc) {
    case 0:
        return eight_bit ? WritePicturePlanar8 : WritePicturePlanar16;
    case AVCU_FOURCC_YV12:
        return eight_bit && chroma_format_idc == 1 ? WritePictureYv12 : nullptr;
    case AVCU_FOURCC_V210:
        return eight_bit ? nullptr : WritePictureV210;
    case AVCU_FOURCC_UYVY:
        if (eight_bit) return chroma_format_idc == 1 ? WritePictureUyvy420 : nullptr;
        // The depth must be exactly 10 bits because Narrow8 shifts by a fixed two.
        return bit_depth_luma_minus8 == 2 && chroma_format_idc == 2 ? WritePictureUyvy422 : nullptr;
    default:
        return nullptr;
    }
}

void OutputPlaneSizes(uint32_t fourcc, uint32_t chroma_format_idc, uint32_t width, uint32_t height,
                      uint32_t out_width[3], uint32_t out_height[3]) {
    uint32_t chroma_width;
    uint32_t chroma_height;
    switch (chroma_format_idc) {
    case 0:
        chroma_width = chroma_height = 0;
        break;
    case 1:
        chroma_width = width >> 1;
        // V210 carries chroma on every row, so 4:2:0 pictures are given full-height chroma planes
        // here, the shape ConvertFrameForOutput and UpscaleFrameForOutput fill.
        chroma_height = fourcc == AVCU_FOURCC_V210 ? height : height >> 1;
        break;
    case 3:
        chroma_width = width;
        chroma_height = height;
        break;
    // Takes 4:2:2 and also any value not listed above.
    default:
        chroma_width = width >> 1;
        chroma_height = height;
        break;
    }
    out_width[0] = width;
    out_height[0] = height;
    out_width[1] = out_width[2] = chroma_width;
    out_height[1] = out_height[2] = chroma_height;
}

// Size of a whole frame in bytes, from the plane sizes OutputPlaneSizes gives. Each case has to
// follow the stride of its writer. Products are taken in 64 bits, and an unknown layout gives 0.
uint64_t OutputPictureBytes(uint32_t fourcc, uint32_t bit_depth_luma_minus8, const uint32_t w[3], const uint32_t h[3]) {
    auto area = [&](int p) { return static_cast<uint64_t>(w[p]) * h[p]; };
    switch (fourcc) {
    case 0:
        if (bit_depth_luma_minus8 == 0) {
            return static_cast<uint64_t>(Ceil16(w[0])) * h[0] + static_cast<uint64_t>(Ceil16(w[1])) * h[1] +
                   static_cast<uint64_t>(Ceil16(w[2])) * h[2];
        }
        return 2 * (area(0) + area(1) + area(2));
    case AVCU_FOURCC_YV12:
        return area(0) + static_cast<uint64_t>(w[2]) * h[1] + area(1);
    case AVCU_FOURCC_UYVY:
        return bit_depth_luma_minus8 == 0 ? 2 * area(0) : 2 * static_cast<uint64_t>(Ceil16(w[0])) * h[0];
    case AVCU_FOURCC_V210:
        return 64 * ((static_cast<uint64_t>(w[0]) + w[1] + w[2] + 47) / 48) * h[0];
    default:
        return 0;
    }
}

namespace {

// The four phases of the 4/3 widening filter; each sums to 2048.
const int32_t kWidenPhases[4][16] = {
    {0, 4, -13, 32, -61, 99, -137, 165, 1870, 165, -137, 99, -61, 32, -13, 4},
    {-1, 3, -12, 35, -81, 161, -304, 705, 1710, -209, 40, 10, -20, 16, -8, 3},
    {1, -1, -2, 17, -58, 148, -357, 1276, 1276, -357, 148, -58, 17, -2, -1, 1},
    {3, -8, 16, -20, 10, 40, -209, 1710, 705, -304, 161, -81, 35, -12, 3, -1},
};

uint16_t RoundWidened(int32_t sum, bool chroma) {
    int32_t value;
    // 512 * 2048 is the chroma mid-level at filter scale. Chroma halves round away from it, so
    // positive and negative colour differences are treated alike: 512.5 becomes 513 and 511.5
    // becomes 511. Luma halves always round up.
    if (!chroma || sum > 512 * 2048) {
        value = (sum + 1024) >> 11;
    } else if (sum < 512 * 2048) {
        value = (sum + 1023) >> 11;
    } else {
        value = sum >> 11;
    }
    value = std::clamp<int32_t>(value, -32768, 32767);
    // The negative filter weights can overshoot at sharp edges, so the result is brought back into
    // the 10-bit range.
    return static_cast<uint16_t>(std::clamp<int32_t>(value, 0, 1023));
}

// Division by 8 rounded symmetrically about the mid-level 512.
uint16_t Divide8(int32_t sum) {
    // 4096 is 512 times 8. A sum of 4100 (512.5) gives 513 and 4092 (511.5) gives 511, each moving
    // away from the middle.
    if (sum > 4096) return static_cast<uint16_t>((sum + 4) >> 3);
    if (sum < 4096) return static_cast<uint16_t>((sum + 3) >> 3);
    return static_cast<uint16_t>(sum >> 3);
}

bool RowInField(uint32_t row, uint32_t field_mode) {
    return field_mode == 0 || (row & 1) == (field_mode == 2 ? 1u : 0u);
}

// Interpolates each wanted field by itself, so rows of different fields are never blended. With
// one field chosen, the other field's target rows keep their old contents.
void ChromaFields(const uint16_t* source, uint32_t source_stride, uint32_t source_rows, uint16_t* target,
                  uint32_t target_stride, uint32_t target_rows, uint32_t columns, uint32_t field_mode) {
    for (uint32_t parity = 0; parity < 2; ++parity) {
        if (field_mode != 0 && parity != (field_mode == 2 ? 1u : 0u)) continue;
        InterpolateChromaField(source, source_stride, source_rows, target, target_stride, target_rows, columns,
                               parity);
    }
}

}  // namespace

void WidenRow(const uint16_t* source, uint32_t source_count, uint16_t* target, uint32_t target_count, bool chroma) {
    if (source_count == 0) return;
    const int64_t last = static_cast<int64_t>(source_count) - 1;
    for (uint32_t n = 0; n < target_count; ++n) {
        // Four output samples advance three input samples. For n = 5 the base is 3 + 1 - 8 = -4,
        // so the heavy taps 7 and 8 fall on inputs 3 and 4, around the true position 3.75.
        const int64_t base = 3 * static_cast<int64_t>(n >> 2) + (n & 3) - 8;
        const int32_t* phase = kWidenPhases[n & 3];
        // 32 bits are enough: the absolute weights of a phase add up to at most 3720, which times
        // 65535 is about 244 million.
        int32_t sum = 0;
        for (int t = 0; t < 16; ++t) {
            // Taps beyond either end repeat the edge sample. The index has to be signed, as the
            // first output starts at -8.
            const int64_t index = std::clamp<int64_t>(base + t, 0, last);
            sum += static_cast<int32_t>(source[index]) * phase[t];
        }
        target[n] = RoundWidened(sum, chroma);
    }
}

void InterpolateChromaField(const uint16_t* source, uint32_t source_stride, uint32_t source_rows, uint16_t* target,
                            uint32_t target_stride, uint32_t target_rows, uint32_t columns, uint32_t parity) {
    // Counts the rows of one parity: of 5 rows, 3 belong to the top field and 2 to the bottom one.
    const uint32_t field_rows = source_rows > parity ? (source_rows - parity + 1) / 2 : 0;
    const uint32_t output_rows = target_rows > parity ? (target_rows - parity + 1) / 2 : 0;
    if (field_rows == 0) return;
    // Weights of the two 4:2:0 rows around each 4:2:2 row, by field.
    const int32_t w1 = parity == 0 ? 5 : 7;
    // Both pairs sum to 8, so flat areas pass through unchanged. w1 and w2 weight the odd output
    // rows of the field, w3 and w4 the even ones; the fields differ because their chroma rows sit
    // at different heights.
    const int32_t w2 = parity == 0 ? 3 : 1;
    const int32_t w3 = parity == 0 ? 1 : 3;
    const int32_t w4 = parity == 0 ? 7 : 5;
    auto field_row = [&](uint32_t j) { return source + static_cast<size_t>(parity + 2 * j) * source_stride; };
    for (uint32_t i = 0; i < output_rows; ++i) {
        uint16_t* out = target + static_cast<size_t>(parity + 2 * i) * target_stride;
        // Output rows 1 and 2 lie between input rows 0 and 1, rows 3 and 4 between 1 and 2, and so
        // on.
        const uint32_t j = i == 0 ? 0 : (i - 1) / 2;
        // The first row and those without a following input row are copied. With 3 input and 6
        // output rows, row 0 copies input 0 and row 5 copies input 2.
        if (i == 0 || j + 1 >= field_rows) {
            std::memcpy(out, field_row(std::min(j, field_rows - 1)), columns * sizeof(uint16_t));
            continue;
        }
        const uint16_t* a = field_row(j);
        const uint16_t* b = field_row(j + 1);
        const bool odd = (i & 1) != 0;
        for (uint32_t x = 0; x < columns; ++x) {
            const int32_t sum = odd ? w1 * a[x] + w2 * b[x] : w3 * a[x] + w4 * b[x];
            out[x] = Divide8(sum);
        }
    }
}

uint32_t UpscaleFrameForOutput(const AvcuFrameBuffer* source, uint32_t field_mode, uint32_t interlaced,
                               AvcuFrameBuffer* target) {
    (void)interlaced;  // chroma is always interpolated per field
    // The target's luma plane serves as scratch for the widened chroma, so luma has to be written
    // last; doing it first would destroy it.
    uint16_t* scratch = target->plane[0];
    for (int p : {2, 1}) {
        const uint32_t width = target->width[p];
        // Chroma doubles in height on the way to the target, so at most half the target's rows are
        // needed from the source.
        const uint32_t rows = std::min(target->height[p] / 2, source->height[p]);
        for (uint32_t r = 0; r < rows; ++r) {
            // Rows of the other field stay unwidened and hold stale data in the scratch.
            // ChromaFields gets the same field mode and so never reads them.
            if (!RowInField(r, field_mode)) continue;
            WidenRow(RowOf(source, p, r), source->width[p], scratch + static_cast<size_t>(r) * width, width, true);
        }
        ChromaFields(scratch, width, rows, target->plane[p], width, target->height[p], width, field_mode);
    }
    // Luma is widened but keeps its height, each row staying at its place in the frame even for a
    // single field.
    const uint32_t rows = std::min(target->height[0], source->height[0]);
    for (uint32_t r = 0; r < rows; ++r) {
        if (!RowInField(r, field_mode)) continue;
        WidenRow(RowOf(source, 0, r), source->width[0], target->plane[0] + static_cast<size_t>(r) * target->width[0],
                 target->width[0], false);
    }
    return 0;
}

// Copies luma as it is and doubles the chroma rows, without any widening. Rows keep their frame
// positions, so a writer reading the result needs the same field mode.
uint32_t ConvertFrameForOutput(const AvcuFrameBuffer* source, uint32_t field_mode, AvcuFrameBuffer* target) {
    const uint32_t rows = std::min(target->height[0], source->height[0]);
    const uint32_t columns = std::min(target->width[0], source->width[0]);
    for (uint32_t r = 0; r < rows; ++r) {
        if (!RowInField(r, field_mode)) continue;
        std::memcpy(target->plane[0] + static_cast<size_t>(r) * target->width[0], RowOf(source, 0, r),
                    columns * sizeof(uint16_t));
    }
    for (int p : {1, 2}) {
        // Rounded up so that an odd target height still uses its last source row: 5 target rows
        // draw on 3.
        const uint32_t source_rows = std::min(source->height[p], (target->height[p] + 1) / 2);
        ChromaFields(source->plane[p], source->width[p], source_rows, target->plane[p], target->width[p],
                     target->height[p], std::min(source->width[p], target->width[p]), field_mode);
    }
    return 0;
}
