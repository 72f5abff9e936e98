/*
 * Puts a new header on a recording that was cut off before its sizes were written. Salvage
 * measures the file, leaves the last 32768 bytes out of the count, lets CreateHeader fill the mx_
 * fields from that length and has WriteHeader put them over the first 44 bytes. The samples are
 * neither moved nor cut.
 */
#include "sabrel/salvage_wave.h"

#include <fcntl.h>
#include <unistd.h>

#include "WaveCommon.h"

using namespace sabrel;

namespace {

constexpr const char* kSource = "SalvageWAVE";

// The tail of an interrupted recording that is not trusted.
constexpr uint64_t kUntrustedTail = 32768;

}  // namespace

CSalvageWAVE::CSalvageWAVE() = default;

// The format is fixed, not read from the file: one channel of 16 bits makes a block of 2 bytes,
// and 12000 of those a second make 24000.
void CSalvageWAVE::CreateHeader() {
    mx_fmtSize = 16;
    mx_formatTag = 1;
    mx_channels = 1;
    mx_samplingRate = 12000;
    mx_bytesPerSecond = 24000;
    mx_blockAlign = 2;
    mx_bitsPerSample = 16;
    // The lower bound keeps the unsigned subtractions below from wrapping. A length of 100000
    // gives 99992 and 99956.
    const uint64_t length = mx_assumedLength < kWaveHeaderSize ? kWaveHeaderSize : mx_assumedLength;
    mx_riffSize = Clamp32(length - 8);
    mx_dataSize = Clamp32(length - kWaveHeaderSize);
}

// Writes at the current offset, so the caller has to seek to 0 first.
long CSalvageWAVE::WriteHeader(int fd) {
    const WaveHeaderValues values{mx_riffSize,      mx_fmtSize,       mx_formatTag,
                                  mx_channels,      mx_samplingRate,  mx_bytesPerSecond,
                                  mx_blockAlign,    mx_bitsPerSample, mx_dataSize};
    uint8_t header[kWaveHeaderSize];
    SerializeWaveHeader(values, header);
    if (fd < 0) {
        WAVE_LOG(kSource, "Can't Write...");
        return kWaveClosedDescriptor;
    }
    return WriteAll(fd, header, sizeof header) ? kWaveSuccess : kWaveWriteFailed;
}

long CSalvageWAVE::Salvage(const char* path) {
    if (!path) {
        WAVE_LOG(kSource, "pcFileName is NULL...");
        return kWaveNullArgument;
    }
    if (!IsAcceptedWaveName(path, false)) {
        WAVE_LOG(kSource, "The value of pFileName is invalid...");
        return kWaveInvalidValue;
    }
    int fd = -1;
    // Without O_CREAT a missing file is an error, and without O_TRUNC the samples stay.
    const long opened = OpenWaveFile(path, O_RDWR, 0, &fd, WAVE_SITE(kSource));
    if (opened != kWaveSuccess) return opened;
    long result = kWaveSuccess;
    do {  // the file is closed on every way out
        const off_t length = ::lseek(fd, 0, SEEK_END);
        if (length < 0) {
            WAVE_LOG(kSource, "Seek Error...");
            result = kWaveSeekFailed;
            break;
        }
        const auto total = static_cast<uint64_t>(length);
        mx_assumedLength = total > kUntrustedTail ? total - kUntrustedTail : 0;
        // The shortest file accepted has 32768 + 44 = 32812 bytes and gets a data size of 0.
        if (mx_assumedLength < kWaveHeaderSize) {
            WAVE_LOG(kSource, "File Size is invalid...");
            result = kWaveFileSizeInvalid;
            break;
        }
        CreateHeader();
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            WAVE_LOG(kSource, "Seek Error...");
            result = kWaveSeekFailed;
            break;
        }
        if (WriteHeader(fd) != kWaveSuccess) {
            WAVE_LOG(kSource, "Write Error...");
            result = kWaveWriteFailed;
        }
    } while (false);
    ::close(fd);
    mx_assumedLength = 0;
    return result;
}
