// Reader of an OP-Atom sound file (AES3 or broadcast-wave essence).
#pragma once

#include "vardo/read_mxf_base.h"

class CReadMXFAudio : public CReadMXFBase {
public:
    CReadMXFAudio();
    ~CReadMXFAudio() override;

    // QuantizationBits (0x3D01, 4 bytes) of the AES3 descriptor, else of the wave descriptor;
    // 0 when absent.
    unsigned int GetBitsPerSample();
    // Numerator of AudioSamplingRate (0x3D03, 8 bytes), from the same descriptors; 0 when absent.
    unsigned int GetSamplingRate();
    // Under the lock: the stream's seek and its result; -1 when not open.
    long long Seek(unsigned long long position, int whence);

private:
    // Item `tag` of exactly `size` bytes from the AES3 or else the wave descriptor.
    bool ReadSoundItem(unsigned short tag, unsigned char* value, unsigned long size);
};
