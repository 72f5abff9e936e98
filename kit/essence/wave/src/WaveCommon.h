// Pieces shared by the WAVE writer, reader and salvager.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mostel/log.h"

// One error record: empty category, the function, the source file's name and line, level 0.
#define WAVE_LOG(source, ...)                                                                \
    do {                                                                                     \
        kivo_middle_common::Log waveLog_("", __func__, source, __LINE__,                   \
                                         kivo_middle_common::LOG_ERROR);                     \
        waveLog_.SetMessage(__VA_ARGS__);                                                    \
    } while (0)

namespace sabrel {

constexpr size_t kWaveHeaderSize = 44;

// Header fields in file order.
struct WaveHeaderValues {
    uint32_t riffSize;
    uint32_t fmtSize;
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplingRate;
    uint32_t bytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint32_t dataSize;
};

// The 44-byte little-endian RIFF WAVE header.
void SerializeWaveHeader(const WaveHeaderValues& values, uint8_t out[kWaveHeaderSize]);

// A name of 5 to 511 characters ending in ".wav", or also ".mxf" when `allowMxf`, in any case.
bool IsAcceptedWaveName(const char* name, bool allowMxf);

uint16_t LittleEndian16(const uint8_t* bytes);
uint32_t LittleEndian32(const uint8_t* bytes);

// write() until every byte is out; false on an error.
bool WriteAll(int fd, const void* data, size_t length);
// read() until `length` bytes or the end of the file; the count, or -1 on an error.
long ReadAll(int fd, void* buffer, size_t length);

}  // namespace sabrel
