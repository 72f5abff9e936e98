// Writer of PCM WAVE voice memos: mono, 12000 or 48000 Hz, 8, 16 or 24 bits.
//
// Open() writes nothing and Close() writes the 44-byte header over the first 44 bytes of the
// file, so a caller keeps all its samples by writing 44 bytes of placeholder first. An existing
// file is opened without truncation. Public operations marked below hold the writer's lock.
#pragma once

#include <cstdint>

#include "mostel/mutex.h"
#include "sabrel/wave_status.h"

class CCreateWAVE {
public:
    CCreateWAVE();
    virtual ~CCreateWAVE();  // Clear()

    CCreateWAVE(const CCreateWAVE&) = delete;
    CCreateWAVE& operator=(const CCreateWAVE&) = delete;

    virtual long Open();                                    // locked
    virtual long Write(const char* data, unsigned long length);  // locked
    virtual long Close();                                   // locked; writes the header
    virtual void Init();   // every field to its initial value; for a writer with no open file
    virtual long Clear();  // closes unfinished, forgets the name, resets sizes and sample format
    virtual long GetFilePosition(unsigned long* position);

    long SetSamplingRate(unsigned long rate);      // locked; 12000 or 48000
    long SetChannels(unsigned short channels);     // locked; 1
    long SetBitsPerSample(unsigned short bits);    // locked; 8, 16 or 24
    long SetFilename(const char* name);            // locked; 5-511 chars ending ".wav" or ".mxf"
    void CreateHeader();

protected:
    long FileOpen();
    long FileClose();
    long FileSeek(long offset, int whence);
    long FileWrite(const void* data, unsigned long length);
    long WriteHeader();

private:
    void UpdateRates();
    long CloseLocked();

    Mutex mx_mutex;
    int mx_fd;
    char mx_filename[512];
    bool mx_open;
    char mx_riffId[4];
    uint32_t mx_riffSize;
    char mx_waveId[4];
    char mx_fmtId[4];
    uint32_t mx_fmtSize;
    uint16_t mx_formatTag;
    uint16_t mx_channels;
    uint32_t mx_samplingRate;
    uint32_t mx_bytesPerSecond;
    uint16_t mx_blockAlign;
    uint16_t mx_bitsPerSample;
    char mx_dataId[4];
    uint32_t mx_dataSize;
};
