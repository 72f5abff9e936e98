// Repair of a WAVE recording whose header was never written: the last 32 KiB of the file are not
// trusted, and a default header (mono, 16 bits, 12000 Hz) describing the rest is written over
// the first 44 bytes. The file is not truncated. No state is kept between calls; no lock.
#pragma once

#include <cstdint>

#include "sabrel/wave_status.h"

class CSalvageWAVE {
public:
    CSalvageWAVE();

    long Salvage(const char* path);  // a ".wav" name only
    void CreateHeader();             // fills the header from the assumed length
    long WriteHeader(int fd);        // at the current position

private:
    uint32_t mx_riffSize = 0;
    uint32_t mx_fmtSize = 16;
    uint16_t mx_formatTag = 1;
    uint16_t mx_channels = 1;
    uint32_t mx_samplingRate = 12000;
    uint32_t mx_bytesPerSecond = 24000;
    uint16_t mx_blockAlign = 2;
    uint16_t mx_bitsPerSample = 16;
    uint32_t mx_dataSize = 0;
    uint64_t mx_assumedLength = 0;
};
