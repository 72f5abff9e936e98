#include "vardo/read_mxf_audio.h"

#include "ByteOrder.h"
#include "vardo/mxf_labels.h"
#include "wendal/file_io.h"

using namespace vardo;

CReadMXFAudio::CReadMXFAudio() = default;

CReadMXFAudio::~CReadMXFAudio() = default;

unsigned int CReadMXFAudio::GetBitsPerSample() {
    unsigned char value[4];
    unsigned long length = sizeof value;
    if (ReadMetadata(KEY_AES_ESSENCE_DESCRIPTOR, 0x3D01, value, &length, nullptr) != kMXFSuccess ||
        length != sizeof value) {
        return 0;
    }
    return GetU32(value);
}

unsigned int CReadMXFAudio::GetSamplingRate() {
    unsigned char value[8];
    unsigned long length = sizeof value;
    if (ReadMetadata(KEY_AES_ESSENCE_DESCRIPTOR, 0x3D03, value, &length, nullptr) != kMXFSuccess ||
        length != sizeof value) {
        return 0;
    }
    return GetU32(value);
}

long long CReadMXFAudio::Seek(unsigned long long position, int whence) {
    Mutex::Guard lock(mx_mutex);
    if (!mx_opened) return -1;
    return mx_io->Seek(position, whence);
}
