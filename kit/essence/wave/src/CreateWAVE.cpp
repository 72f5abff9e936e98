/*
 * Writes a WAVE file in two stages: samples go straight to the descriptor as they arrive, and the
 * header follows at close, when the file's length gives its sizes. The setters run before Open()
 * and are refused once it succeeds, since one set of format fields describes the whole file. The
 * locked calls pass to unlocked helpers that share the descriptor, name and header fields.
 * Closing, or a failed file operation on the way, ends in Clear(), so the next recording needs its
 * name, and any sample size other than 16 bits, set again.
 */
#include "sabrel/create_wave.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "WaveCommon.h"

using namespace sabrel;

namespace {

constexpr const char* kSource = "CreateWAVE";

constexpr uint16_t kDefaultChannels = 1;
constexpr uint32_t kDefaultSamplingRate = 12000;
constexpr uint16_t kDefaultBitsPerSample = 16;

}  // namespace

CCreateWAVE::CCreateWAVE() { Init(); }

// A recording still open here is closed without its header, so Close() has to come first.
CCreateWAVE::~CCreateWAVE() { Clear(); }

// Overwrites the descriptor without closing it, so calling this with a file open would lose the
// handle.
void CCreateWAVE::Init() {
    mx_fd = -1;
    mx_filename[0] = '\0';
    mx_open = false;
    CreateHeader();
    mx_formatTag = 1;
    mx_channels = kDefaultChannels;
    mx_samplingRate = kDefaultSamplingRate;
    mx_bitsPerSample = kDefaultBitsPerSample;
    UpdateRates();
}

// Resets the ids and sizes but leaves rate, channels and bits alone, which lets Open() call it
// without undoing the setters.
void CCreateWAVE::CreateHeader() {
    std::memcpy(mx_riffId, "RIFF", 4);
    std::memcpy(mx_waveId, "WAVE", 4);
    std::memcpy(mx_fmtId, "fmt ", 4);
    std::memcpy(mx_dataId, "data", 4);
    mx_fmtSize = 16;
    mx_riffSize = 0;
    mx_dataSize = 0;
}

// Has to follow every change to rate, channels or bits. For 48000 Hz, mono, 24 bits it gives a
// block of 3 bytes and 144000 bytes per second.
void CCreateWAVE::UpdateRates() {
    mx_blockAlign = static_cast<uint16_t>(mx_bitsPerSample / 8 * mx_channels);
    mx_bytesPerSecond = mx_samplingRate * mx_channels * mx_bitsPerSample / 8;
}

// Takes no lock, because locked methods call it while holding theirs. It goes by the descriptor,
// not mx_open, and finishes the reset even if closing fails.
long CCreateWAVE::Clear() {
    long result = kWaveSuccess;
    if (mx_fd != -1) {
        result = FileClose();
        if (result != kWaveSuccess) WAVE_LOG(kSource, "Can't Close...");
    }
    mx_open = false;
    mx_filename[0] = '\0';
    mx_riffSize = 0;
    mx_dataSize = 0;
    // The sample format goes back to 16 bits; rate and channels stay, and the derived values
    // follow them so the next header stays consistent.
    mx_bitsPerSample = kDefaultBitsPerSample;
    UpdateRates();
    return result;
}

long CCreateWAVE::SetFilename(const char* name) {
    Mutex::Guard lock(mx_mutex);
    if (!name) {
        WAVE_LOG(kSource, "pcFilename is NULL...");
        return kWaveNullArgument;
    }
    // CloseLocked() builds the header from the current fields, so a format changed midway would
    // misdescribe samples already written; the other setters refuse for the same reason.
    if (mx_open) {
        WAVE_LOG(kSource, "Can't Set untill Close()");
        return kWaveBusy;
    }
    if (!IsAcceptedWaveName(name, true)) {
        WAVE_LOG(kSource, "The value of pFilename is invalid...");
        return kWaveInvalidValue;
    }
    std::snprintf(mx_filename, sizeof mx_filename, "%s", name);
    return kWaveSuccess;
}

long CCreateWAVE::SetSamplingRate(unsigned long rate) {
    Mutex::Guard lock(mx_mutex);
    if (mx_open) {
        WAVE_LOG(kSource, "Can't Set untill Close()");
        return kWaveBusy;
    }
    if (rate != 12000 && rate != 48000) {
        WAVE_LOG(kSource, "The Vaule of ulSamplingRate is invalid...");
        return kWaveInvalidValue;
    }
    mx_samplingRate = static_cast<uint32_t>(rate);
    UpdateRates();
    return kWaveSuccess;
}

long CCreateWAVE::SetChannels(unsigned short channels) {
    Mutex::Guard lock(mx_mutex);
    if (mx_open) {
        WAVE_LOG(kSource, "Can't Set untill Close()");
        return kWaveBusy;
    }
    if (channels != 1) {
        WAVE_LOG(kSource, "The Vaule of usChannels is invalid...");
        return kWaveInvalidValue;
    }
    mx_channels = channels;
    UpdateRates();
    return kWaveSuccess;
}

long CCreateWAVE::SetBitsPerSample(unsigned short bits) {
    Mutex::Guard lock(mx_mutex);
    if (mx_open) {
        WAVE_LOG(kSource, "Can't Set untill Close()");
        return kWaveBusy;
    }
    if (bits != 8 && bits != 16 && bits != 24) {
        WAVE_LOG(kSource, "The Vaule of usBitsPerSample is invalid...");
        return kWaveInvalidValue;
    }
    mx_bitsPerSample = bits;
    UpdateRates();
    return kWaveSuccess;
}

long CCreateWAVE::Open() {
    Mutex::Guard lock(mx_mutex);
    // Opening twice is a success that leaves the file and its position untouched.
    if (mx_open) return kWaveSuccess;
    if (mx_filename[0] == '\0') {
        WAVE_LOG(kSource, "The output filename isn't still set...");
        return kWaveNotReady;
    }
    CreateHeader();
    if (FileOpen() != kWaveSuccess) {
        WAVE_LOG(kSource, "Can't open output_file...");
        // This also forgets the name, so a retry needs SetFilename() again.
        Clear();
        return kWaveOpenFailed;
    }
    mx_open = true;
    return kWaveSuccess;
}

long CCreateWAVE::Write(const char* data, unsigned long length) {
    Mutex::Guard lock(mx_mutex);
    if (!data) {
        WAVE_LOG(kSource, "pDataTrans is NULL...");
        return kWaveNullArgument;
    }
    if (!mx_open) {
        WAVE_LOG(kSource, "You must Open() before...");
        return kWaveNotReady;
    }
    if (FileWrite(data, length) != kWaveSuccess) {
        WAVE_LOG(kSource, "Write Error...");
        // The file is closed with no header written, and later writes get kWaveNotReady.
        Clear();
        return kWaveWriteFailed;
    }
    return kWaveSuccess;
}

long CCreateWAVE::Close() {
    Mutex::Guard lock(mx_mutex);
    return CloseLocked();
}

// The caller holds the lock. Closing a writer that is not open succeeds and does nothing.
long CCreateWAVE::CloseLocked() {
    if (!mx_open) return kWaveSuccess;
    // Sizes come from the end of the file, not from a count of bytes written, so older content
    // beyond the new samples is counted too.
    if (FileSeek(0, SEEK_END) != kWaveSuccess) {
        WAVE_LOG(kSource, "Seek Error...");
        Clear();
        return kWaveSeekFailed;
    }
    unsigned long length = 0;
    if (GetFilePosition(&length) != kWaveSuccess) {
        WAVE_LOG(kSource, "Fail in GetFilePosition()...");
        Clear();
        return kWavePositionFailed;
    }
    // Keeps the unsigned subtractions below from wrapping on a short file. A length of 24044 gives
    // a RIFF size of 24036 and a data size of 24000; an empty file gives 36 and 0.
    if (length < kWaveHeaderSize) length = kWaveHeaderSize;
    mx_riffSize = Clamp32(length - 8);
    mx_dataSize = Clamp32(length - kWaveHeaderSize);
    if (FileSeek(0, SEEK_SET) != kWaveSuccess) {
        WAVE_LOG(kSource, "Seek Error...");
        Clear();
        return kWaveSeekFailed;
    }
    const long written = WriteHeader();
    if (written != kWaveSuccess) WAVE_LOG(kSource, "Write Error...");
    // Must come after WriteHeader(), since it zeroes the sizes and closes the descriptor.
    Clear();
    return written == kWaveSuccess ? kWaveSuccess : kWaveWriteFailed;
}

// Takes no lock itself; CloseLocked() calls it with the lock held. On failure the output is left
// unchanged.
long CCreateWAVE::GetFilePosition(unsigned long* position) {
    if (!position) {
        WAVE_LOG(kSource, "pPosition is NULL...");
        return kWaveNullArgument;
    }
    const off_t at = CurrentOffset(mx_fd);
    if (at < 0) {
        WAVE_LOG(kSource, "Can't Get Position");
        return kWavePositionFailed;
    }
    *position = static_cast<unsigned long>(at);
    return kWaveSuccess;
}

long CCreateWAVE::FileOpen() {
    return OpenWaveFile(mx_filename, O_WRONLY | O_CREAT, 0600, &mx_fd, WAVE_SITE(kSource));
}

long CCreateWAVE::FileClose() { return CloseWaveFile(&mx_fd, WAVE_SITE(kSource)); }

long CCreateWAVE::FileSeek(long offset, int whence) {
    return SeekWaveFile(mx_fd, offset, whence, WAVE_SITE(kSource));
}

long CCreateWAVE::FileWrite(const void* data, unsigned long length) {
    if (mx_fd == -1) {
        WAVE_LOG(kSource, "Can't Write...");
        return kWaveClosedDescriptor;
    }
    return WriteAll(mx_fd, data, length) ? kWaveSuccess : kWaveWriteFailed;
}

// Writes at the current position, so the caller seeks to the start first.
long CCreateWAVE::WriteHeader() {
    const WaveHeaderValues values{mx_riffSize,      mx_fmtSize,       mx_formatTag,
                                  mx_channels,      mx_samplingRate,  mx_bytesPerSecond,
                                  mx_blockAlign,    mx_bitsPerSample, mx_dataSize};
    uint8_t header[kWaveHeaderSize];
    SerializeWaveHeader(values, header);
    // The ids are fixed by CreateHeader; written from the fields so a reset is visible here.
    std::memcpy(header + 0, mx_riffId, 4);
    std::memcpy(header + 8, mx_waveId, 4);
    std::memcpy(header + 12, mx_fmtId, 4);
    std::memcpy(header + 36, mx_dataId, 4);
    return FileWrite(header, sizeof header);
}
