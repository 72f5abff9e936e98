// Reader of an OP-Atom AES3 sound file.
#pragma once

#include "vardo/read_mxf_base.h"

class CReadMXFAudio : public CReadMXFBase {
public:
    CReadMXFAudio();
    ~CReadMXFAudio() override;

    // QuantizationBits (0x3D01, 4 bytes) of the AES3 descriptor; 0 when absent.
    unsigned int GetBitsPerSample();
    // Numerator of AudioSamplingRate (0x3D03, 8 bytes) of the AES3 descriptor; 0 when absent.
    unsigned int GetSamplingRate();
    // Under the lock: the stream's seek and its result; -1 when not open.
    long long Seek(unsigned long long position, int whence);
};
