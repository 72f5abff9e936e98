// Input conversion of the long-GOP encoder: v210 and YV16 pictures into a store slot (10-bit 4:2:2,
// or 8-bit luma with the 4:2:2 chroma in the staging picture), and the vertical 4:2:2 to 4:2:0
// chroma filters from the staging picture into the slot. The row and column runs come in a plain
// build (the checks' reference) and an SSE2 build; the named converters run the SSE2 build.
#pragma once

#include <cstddef>
#include <cstdint>

// The source of one conversion; the converters take any line count but 1080 as 720.
struct ConvertSource {
    const uint8_t* picture;
    int32_t lines;
};

namespace longg {

// One build of the runs.
struct ConvertRuns {
    const char* build;
    // One v210 row of `pixels` pixels (reads whole 16-byte groups) into 10-bit samples 4..1019.
    void (*v210_row)(const uint8_t* source, uint16_t* y, uint16_t* cb, uint16_t* cr, size_t pixels);
    // Bytes x into (x << 2) clipped to 4..1019.
    void (*bytes_10bit)(const uint8_t* source, uint16_t* destination, size_t pixels);
    // Bytes x into x clipped to 1..254 (8-bit luma of the 4:2:0 formats).
    void (*bytes_8bit)(const uint8_t* source, uint16_t* destination, size_t pixels);
    // Samples 4..1019 into v >> 2 in place (v210 luma of the 4:2:0 formats: 1..254).
    void (*to_8bit)(uint16_t* samples, size_t pixels);
    // Columns [first, first + count) of one chroma plane, 4:2:2 staging (`width` x 1080 or 720
    // rows) into 4:2:0 (`width` x 544 or 360 rows). Inputs 0..1023; count a multiple of 8.
    void (*filter_1080)(const uint16_t* staging, uint16_t* destination, int width, int first, int count);
    void (*filter_720)(const uint16_t* staging, uint16_t* destination, int width, int first, int count);
};

extern const ConvertRuns kConvertRunsC;
extern const ConvertRuns kConvertRunsSse2;

// The band converters over one build (the named members use the SSE2 build).
int32_t ConvertV210(const ConvertRuns& runs, const ConvertSource* source, uint16_t* slot, uint16_t* staging, int32_t band,
                    int32_t bands);
int32_t ConvertYV16(const ConvertRuns& runs, const ConvertSource* source, uint16_t* slot, uint16_t* staging, int32_t band,
                    int32_t bands);
int32_t Convert420(const ConvertRuns& runs, bool tall, const uint16_t* staging, uint16_t* const planes[3], int32_t band,
                   int32_t bands);

// The rounding of the 4:2:0 filters: K / 16 with halves towards zero, then recentred, >> 2 and
// clamped to 0..1023.
inline int Round420(int k) { return k < 0 ? -((-k + 7) >> 4) : (k + 7) >> 4; }
inline uint16_t Finish420(int k) {
    const int v = (Round420(k) + 512) >> 2;
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 1023 ? 1023 : v));
}

}  // namespace longg

extern "C" {
int32_t convertV210ToYUV(const ConvertSource* source, uint16_t* slot, uint16_t* staging, int32_t band, int32_t bands);
int32_t convertYV16ToYUV(const ConvertSource* source, uint16_t* slot, uint16_t* staging, int32_t band, int32_t bands);
int32_t convert422To420_1080i(const uint16_t* staging, uint16_t* const planes[3], int32_t band, int32_t bands);
int32_t convert422To420_720p(const uint16_t* staging, uint16_t* const planes[3], int32_t band, int32_t bands);
// Zero fill: count / 16 aligned 16-byte stores, then the remaining bytes one by one.
void FAST_MEMSET0_ALIGN(void* buffer, int32_t count);
}
