// Pieces shared by the WAVE writer, reader and salvager.
#pragma once

#include <sys/types.h>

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

// Where a record is written from. Helpers that log on behalf of an operation take the
// operation's site, so the record names that operation as a record written in place would.
struct WaveLogSite {
    const char* source;
    const char* function;
    long line;
};

#define WAVE_SITE(source) (sabrel::WaveLogSite{(source), __func__, __LINE__})

// One error record, as WAVE_LOG writes it, for `site`.
void LogWaveError(const WaveLogSite& site, const char* message);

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

// Sizes are 32-bit fields: a longer file is described as long as they reach.
uint32_t Clamp32(uint64_t value);

uint16_t LittleEndian16(const uint8_t* bytes);
uint32_t LittleEndian32(const uint8_t* bytes);

// write() until every byte is out; false on an error.
bool WriteAll(int fd, const void* data, size_t length);
// read() until `length` bytes or the end of the file; the count, or -1 on an error.
long ReadAll(int fd, void* buffer, size_t length);

// open() retried on EINTR into `*fd`; on failure kWaveOpenFailed and "Can't open...". `mode`
// matters only when `flags` create the file.
long OpenWaveFile(const char* path, int flags, mode_t mode, int* fd, const WaveLogSite& site);
// close() of an open `*fd`, which becomes -1; kWaveClosedDescriptor and "Can't close..." when
// there is none.
long CloseWaveFile(int* fd, const WaveLogSite& site);
// lseek() of an open `fd`; kWaveClosedDescriptor and "Can't Seek..." when there is none.
long SeekWaveFile(int fd, long offset, int whence, const WaveLogSite& site);
// The offset of an open `fd`, or -1.
off_t CurrentOffset(int fd);

}  // namespace sabrel
