/*
 * Answers format questions about an opened sound file by looking up its descriptor items through
 * ReadMetadata, and moves the stream under the base lock; a lookup that fails gives 0.
 */
#include "vardo/read_mxf_audio.h"

#include <initializer_list>

#include "ByteOrder.h"
#include "vardo/mxf_labels.h"
#include "wendal/file_io.h"

using namespace vardo;

CReadMXFAudio::CReadMXFAudio() = default;

CReadMXFAudio::~CReadMXFAudio() = default;

bool CReadMXFAudio::ReadSoundItem(unsigned short tag, unsigned char* value, unsigned long size) {
    // AES3 descriptors extend the wave descriptor with the same items.
    for (const MXFKEYTag* key : {&KEY_AES_ESSENCE_DESCRIPTOR, &KEY_WAVE_ESSENCE_DESCRIPTOR}) {
        unsigned long length = size;
        // An item found with another size ends the search as a failure; the second descriptor is
        // not tried.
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
    // The item is a rational; its numerator is returned, so 48000/1 gives 48000.
    return ReadSoundItem(0x3D03, value, sizeof value) ? GetU32(value) : 0;
}

long long CReadMXFAudio::Seek(unsigned long long position, int whence) {
    Mutex::Guard lock(mx_mutex);
    if (!mx_opened) return -1;
    return mx_io->Seek(position, whence);
}
