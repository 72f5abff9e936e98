// Reader of WAVE files: parses the RIFF header (skipping further chunks before "data" and any
// extension of the fmt chunk) and reads the bytes after it. Public operations marked below hold
// the reader's lock. Header values are 0 until a successful Open().
#pragma once

#include <cstdint>

#include "mostel/mutex.h"
#include "sabrel/wave_status.h"

class CReadWAVE {
public:
    CReadWAVE();
    virtual ~CReadWAVE();  // Clear()

    CReadWAVE(const CReadWAVE&) = delete;
    CReadWAVE& operator=(const CReadWAVE&) = delete;

    virtual long Open();                              // locked; leaves the position at the first sample
    virtual long Read(char* buffer, unsigned long size);  // locked; a short read at the end is 0
    virtual long Seek(long offset, int whence);       // locked; offsets within the whole file
    virtual long Close();                             // locked
    virtual long GetFilePosition(unsigned long* position);
    virtual void Init();
    virtual long Clear();
    virtual long ReadHeader();
    virtual long FileOpen(const char* name);
    virtual long FileClose();
    // Bytes read (fewer only at the end of the file), or -1.
    virtual long FileRead(char* buffer, unsigned long size);
    virtual long FileSeek(long offset, int whence);

    long SetFilename(const char* name);  // locked
    // Locked; 0 or kWaveNullArgument.
    long GetSamplingRate(unsigned long* rate);
    long GetChannels(unsigned short* channels);
    long GetBitsPerSample(unsigned short* bits);
    long GetFileSize(unsigned long* size);      // RIFF size + 8
    long GetHeaderSize(unsigned long* size);    // offset of the first sample
    long GetDataSize(unsigned long* size);

protected:
    long analyzeFmt();
    long confirmRIFF();
    long confirmWAVE();
    long confirmFmt();
    long confirmString(const char* bytes, const char* expected, const char* what);
    long confirmData();
    // 0 equal, 1 different, -1 for a null argument or a failed allocation.
    int StrCmp(const char* bytes, const char* text, unsigned long length);

private:
    long ReadExactly(void* buffer, unsigned long size);
    long ReadUint32(uint32_t* value);
    long ReadChunkId(char id[4]);
    long Position(unsigned long* position);

    Mutex mx_mutex;
    int mx_fd;
    char mx_filename[512];
    bool mx_open;
    uint64_t mx_dataSize;
    uint64_t mx_headerSize;
    uint64_t mx_fileSize;
    uint16_t mx_bitsPerSample;
    uint16_t mx_channels;
    uint64_t mx_samplingRate;
};
