// The long-GOP input converters and 4:2:0 filters: band planning, the padding rows, the plain runs
// (the references of the SSE2 runs) and the picture-conversion tasks of the worker pool.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "input_conversion.h"
#include "kernels/bands.h"
#include "kernels/convert_kernels.h"
#include "longg_records.h"
#include "picture_tasks.h"

namespace longg {
namespace {

using kelvar::BandOf;
using kelvar::BandRange;

// Source raster of a line count: 1080 lines are 1920 wide (v210 rows of 5120 bytes), else 720 x 1280.
struct Raster {
    int lines;
    int width;
    size_t v210_row;
    int slot_rows;  // 1088 or 720

    size_t Chroma() const { return static_cast<size_t>(width / 2); }
    size_t CbOffset() const { return static_cast<size_t>(width) * slot_rows; }
    size_t CrOffset() const { return CbOffset() + Chroma() * slot_rows; }
    size_t StagingCr() const { return Chroma() * lines; }
};

Raster RasterOf(int32_t lines) {
    if (lines == 1080) return {1080, 1920, 5120, 1088};
    return {720, 1280, 3456, 720};
}

void CopyRow(uint16_t* plane, size_t width, int from, int to) {
    std::memcpy(plane + width * to, plane + width * from, width * sizeof(uint16_t));
}

// Rows 1080..1087 repeat the last real row of their own field (1078 for even rows, 1079 for odd).
void PadByField(uint16_t* plane, size_t width) {
    for (int row = 1080; row < 1088; ++row) CopyRow(plane, width, row % 2 == 0 ? 1078 : 1079, row);
}

void PadSlot(const Raster& r, uint16_t* slot, bool chroma) {
    if (r.lines != 1080) return;
    PadByField(slot, static_cast<size_t>(r.width));
    if (!chroma) return;
    PadByField(slot + r.CbOffset(), r.Chroma());
    PadByField(slot + r.CrOffset(), r.Chroma());
}

inline int Centred(uint16_t v) { return static_cast<int>(v) - 512; }

// Field-based: per field line k, taps (3, 7, 5, 1) on top-field rows 2k-1..2k+2, (1, 5, 7, 3) on
// bottom-field rows, field rows clamped to 0..539; rows 540..543 repeat row 539. |K| <= 16 x 512.
void Filter1080C(const uint16_t* in, uint16_t* out, int width, int first, int count) {
    const size_t w = static_cast<size_t>(width);
    for (int x = first; x < first + count; ++x) {
        for (int field = 0; field < 2; ++field) {
            static constexpr int kTaps[2][4] = {{3, 7, 5, 1}, {1, 5, 7, 3}};
            auto sample = [&](int i) { return Centred(in[(2 * std::clamp(i, 0, 539) + field) * w + x]); };
            for (int k = 0; k < 270; ++k) {
                int sum = 0;
                for (int t = 0; t < 4; ++t) sum += kTaps[field][t] * sample(2 * k - 1 + t);
                out[(2 * k + field) * w + x] = Finish420(sum);
            }
        }
        for (int row = 540; row < 544; ++row) out[row * w + x] = out[539 * w + x];
    }
}

// Frame-based: taps (2, 6, 6, 2) on rows 2i-1..2i+2, clamped to 0..719.
void Filter720C(const uint16_t* in, uint16_t* out, int width, int first, int count) {
    const size_t w = static_cast<size_t>(width);
    for (int x = first; x < first + count; ++x) {
        auto sample = [&](int row) { return Centred(in[std::clamp(row, 0, 719) * w + x]); };
        for (int i = 0; i < 360; ++i) {
            const int sum = 2 * sample(2 * i - 1) + 6 * sample(2 * i) + 6 * sample(2 * i + 1) + 2 * sample(2 * i + 2);
            out[i * w + x] = Finish420(sum);
        }
    }
}

void To8BitC(uint16_t* samples, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) samples[i] = static_cast<uint16_t>(samples[i] >> 2);
}

}  // namespace

const ConvertRuns kConvertRunsC = {"c", kelvar::V210RowC, kelvar::Yv16RowC, kelvar::Yv16Row8BitC, To8BitC, Filter1080C, Filter720C};

int32_t ConvertV210(const ConvertRuns& runs, const ConvertSource* source, uint16_t* slot, uint16_t* staging, int32_t band,
                    int32_t bands) {
    const Raster r = RasterOf(source->lines);
    const int n = static_cast<int8_t>(bands);
    const BandRange range = BandOf(r.lines, band, n);
    const size_t w = static_cast<size_t>(r.width);
    for (int row = range.first; row < range.first + range.count; ++row) {
        const uint8_t* in = source->picture + r.v210_row * row;
        uint16_t* y = slot + w * row;
        if (staging) {
            runs.v210_row(in, y, staging + r.Chroma() * row, staging + r.StagingCr() + r.Chroma() * row, w);
            runs.to_8bit(y, w);
        } else {
            runs.v210_row(in, y, slot + r.CbOffset() + r.Chroma() * row, slot + r.CrOffset() + r.Chroma() * row, w);
        }
    }
    if (band == n - 1) PadSlot(r, slot, staging == nullptr);
    return 0;
}

int32_t ConvertYV16(const ConvertRuns& runs, const ConvertSource* source, uint16_t* slot, uint16_t* staging, int32_t band,
                    int32_t bands) {
    const Raster r = RasterOf(source->lines);
    const int n = static_cast<int8_t>(bands);
    const BandRange range = BandOf(r.lines, band, n);
    const size_t w = static_cast<size_t>(r.width);
    const size_t c = r.Chroma();
    const size_t first = static_cast<size_t>(range.first);
    const size_t rows = static_cast<size_t>(range.count);
    const uint8_t* y = source->picture;
    const uint8_t* cb = y + w * r.lines;
    const uint8_t* cr = cb + c * r.lines;
    // Rows follow each other without padding in the source and in every destination plane.
    (staging ? runs.bytes_8bit : runs.bytes_10bit)(y + w * first, slot + w * first, w * rows);
    uint16_t* cbOut = staging ? staging : slot + r.CbOffset();
    uint16_t* crOut = staging ? staging + r.StagingCr() : slot + r.CrOffset();
    runs.bytes_10bit(cb + c * first, cbOut + c * first, c * rows);
    runs.bytes_10bit(cr + c * first, crOut + c * first, c * rows);
    if (band == n - 1) PadSlot(r, slot, staging == nullptr);
    return 0;
}

// Column bands of 16 (1080 lines: 60 units of the 960-sample plane) or 32 samples (720: 20 units).
int32_t Convert420(const ConvertRuns& runs, bool tall, const uint16_t* staging, uint16_t* const planes[3], int32_t band,
                   int32_t bands) {
    const Raster r = RasterOf(tall ? 1080 : 720);
    const int width = r.width / 2;
    const int unit = tall ? 16 : 32;
    const BandRange range = BandOf(width / unit, band, static_cast<int8_t>(bands));
    auto filter = tall ? runs.filter_1080 : runs.filter_720;
    filter(staging, planes[1], width, range.first * unit, range.count * unit);
    filter(staging + r.StagingCr(), planes[2], width, range.first * unit, range.count * unit);
    return 0;
}

}  // namespace longg

using namespace longg;

extern "C" {

int32_t convertV210ToYUV(const ConvertSource* s, uint16_t* slot, uint16_t* staging, int32_t band, int32_t bands) {
    return ConvertV210(kConvertRunsSse2, s, slot, staging, band, bands);
}

int32_t convertYV16ToYUV(const ConvertSource* s, uint16_t* slot, uint16_t* staging, int32_t band, int32_t bands) {
    return ConvertYV16(kConvertRunsSse2, s, slot, staging, band, bands);
}

int32_t convert422To420_1080i(const uint16_t* staging, uint16_t* const planes[3], int32_t band, int32_t bands) {
    return Convert420(kConvertRunsSse2, true, staging, planes, band, bands);
}

int32_t convert422To420_720p(const uint16_t* staging, uint16_t* const planes[3], int32_t band, int32_t bands) {
    return Convert420(kConvertRunsSse2, false, staging, planes, band, bands);
}

void FAST_MEMSET0_ALIGN(void* buffer, int32_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    const int32_t blocks = count / 16;
    for (int32_t i = 0; i < blocks; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(p + 16 * i), _mm_setzero_si128());
    for (int32_t i = blocks * 16; i < count; ++i) p[i] = 0;
}

// Band `item` of the newest source into its store slot (4:2:0 formats: its chroma into the staging
// picture); sources other than v210 and YV16 never reach a call that converts.
void task_convert_image(LongGEncInfo* info, int32_t item, int32_t threads) {
    if (!info->source) return;
    if (item == 0) {
        LongGPicture& picture = info->pictures[info->input_slot];
        Calc_TimeCode(&info->ltc, picture.ltc);
        Calc_TimeCode(&info->vitc, picture.vitc);
    }
    const ConvertSource source{static_cast<const uint8_t*>(info->source), info->height == 1088 ? 1080 : 720};
    uint16_t* slot = SlotSamples(info, info->input_slot);
    uint16_t* staging = Is420(info) ? StagingSamples(info) : nullptr;
    if (info->source_format == AVCU_SOURCE_V210) convertV210ToYUV(&source, slot, staging, item, threads);
    if (info->source_format == AVCU_SOURCE_YV16) convertYV16ToYUV(&source, slot, staging, item, threads);
}

// Band `item` of the staging chroma into the newest slot's 4:2:0 planes; the line count alone picks
// the filter, so 1088-line progressive pictures are filtered by fields too.
void task_convert_422_420(LongGEncInfo* info, int32_t item, int32_t threads) {
    if (!info->source) return;
    uint16_t* slot = SlotSamples(info, info->input_slot);
    const size_t luma = static_cast<size_t>(info->width) * info->height;
    // The 4:2:0 planes follow one another: Cr right after the quarter-size Cb.
    uint16_t* const planes[3] = {slot, slot + luma, slot + luma + luma / 4};
    if (info->height == 1088) {
        convert422To420_1080i(StagingSamples(info), planes, item, threads);
    } else {
        convert422To420_720p(StagingSamples(info), planes, item, threads);
    }
}

}  // extern "C"
