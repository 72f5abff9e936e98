#include "vardo/read_mxf_audio.h"

#include <initializer_list>

#include "ByteOrder.h"
#include "vardo/mxf_labels.h"
#include "wendal/file_io.h"

using namespace vardo;

CReadMXFAudio::CReadMXFAudio() = default;

CReadMXFAudio::~CReadMXFAudio() = default;

namespace {

// The wave descriptor of broadcast-wave files; AES3 descriptors extend it with the same items.
constexpr MXFKEYTag kWaveDescriptor = {
    {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x48, 0x00}};

}  // namespace

bool CReadMXFAudio::ReadSoundItem(unsigned short tag, unsigned char* value, unsigned long size) {
    for (const MXFKEYTag* key : {&KEY_AES_ESSENCE_DESCRIPTOR, &kWaveDescriptor}) {
        unsigned long length = size;
        if (ReadMetadata(*key, tag, value, &length, nullptr) == kMXFSuccess) return length == size;
    }
    return false;
}

unsigned int CReadMXFAudio::GetBitsPerSample() {
    unsigned char value[4];
    return ReadSoundItem(0x3D01, value, sizeof value) ? GetU32(value) : 0;
}

unsigned int CReadMXFAudio::GetSamplingRate() {
    unsigned char value[8];
    return ReadSoundItem(0x3D03, value, sizeof value) ? GetU32(value) : 0;
}

long long CReadMXFAudio::Seek(unsigned long long position, int whence) {
    Mutex::Guard lock(mx_mutex);
    if (!mx_opened) return -1;
    return mx_io->Seek(position, whence);
}
