/*
 * Byte-level and descriptor helpers for the WAVE classes. The header is built and decoded one byte
 * at a time, so the host's byte order and struct padding have no effect on the file. The
 * descriptor helpers wrap the POSIX calls, use -1 for "no file" and turn results into kWave codes,
 * logging under the site the caller passes in.
 */
#include "WaveCommon.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sabrel/wave_status.h"

namespace sabrel {
namespace {

void Put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
    // Lowest byte first: 24036 is 0x5DE4 and is stored as E4 5D 00 00.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void LogWaveError(const WaveLogSite& site, const char* message) {
    kivo_middle_common::Log record("", site.function, site.source, site.line,
                                   kivo_middle_common::LOG_ERROR);
    // The message goes through "%s", so a percent sign in it is not taken as a format.
    record.SetMessage("%s", message);
}

// The fixed offsets hold only for an fmt body of 16 bytes, which puts "data" at 20 + 16 = 36.
void SerializeWaveHeader(const WaveHeaderValues& v, uint8_t out[kWaveHeaderSize]) {
    std::memcpy(out + 0, "RIFF", 4);
    Put32(out + 4, v.riffSize);
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    Put32(out + 16, v.fmtSize);
    Put16(out + 20, v.formatTag);
    Put16(out + 22, v.channels);
    Put32(out + 24, v.samplingRate);
    Put32(out + 28, v.bytesPerSecond);
    Put16(out + 32, v.blockAlign);
    Put16(out + 34, v.bitsPerSample);
    std::memcpy(out + 36, "data", 4);
    Put32(out + 40, v.dataSize);
}

bool IsAcceptedWaveName(const char* name, bool allowMxf) {
    if (!name) return false;
    // The scan stops at 512, so a result of 512 means too long. The lower limit demands one
    // character before the suffix and keeps `suffix` inside the name.
    const size_t length = strnlen(name, 512);
    if (length < 5 || length > 511) return false;
    const char* suffix = name + length - 4;
    return strcasecmp(suffix, ".wav") == 0 || (allowMxf && strcasecmp(suffix, ".mxf") == 0);
}

uint32_t Clamp32(uint64_t value) {
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

uint16_t LittleEndian16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

uint32_t LittleEndian32(const uint8_t* b) {
    // The casts come before the shifts because a top byte of 0x80 or more, shifted by 24 as an
    // int, would not fit.
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

bool WriteAll(int fd, const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure too, or the loop might never end.
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

long ReadAll(int fd, void* buffer, size_t length) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, bytes + got, length - got);
        if (n < 0 && errno == EINTR) continue;
        // An error drops the count of bytes already read; the end of the file keeps it.
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

long OpenWaveFile(const char* path, int flags, mode_t mode, int* fd, const WaveLogSite& site) {
    int opened;
    // `*fd` is written only on success, so a failed open leaves the caller's -1 in place.
    do opened = ::open(path, flags, mode); while (opened < 0 && errno == EINTR);
    if (opened < 0) {
        LogWaveError(site, "Can't open...");
        return kWaveOpenFailed;
    }
    *fd = opened;
    return kWaveSuccess;
}

long CloseWaveFile(int* fd, const WaveLogSite& site) {
    if (*fd == -1) {
        LogWaveError(site, "Can't close...");
        return kWaveClosedDescriptor;
    }
    // Not retried: on Linux the descriptor is released even when close() reports an error, and its
    // number may already belong to another file.
    const int result = ::close(*fd);
    *fd = -1;
    return result == 0 ? kWaveSuccess : kWaveClosedDescriptor;
}

long SeekWaveFile(int fd, long offset, int whence, const WaveLogSite& site) {
    if (fd == -1) {
        LogWaveError(site, "Can't Seek...");
        return kWaveClosedDescriptor;
    }
    // lseek() accepts an offset past the end of a regular file, so a chunk size that is too large
    // shows up only at the next read.
    return ::lseek(fd, offset, whence) < 0 ? kWaveSeekFailed : kWaveSuccess;
}

off_t CurrentOffset(int fd) { return fd == -1 ? -1 : ::lseek(fd, 0, SEEK_CUR); }

}  // namespace sabrel
