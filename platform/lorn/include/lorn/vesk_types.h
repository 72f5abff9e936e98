// Plain types of the host's media-access architecture shared by the utility library and the
// interface catalogue.
#pragma once

#include <cstdint>

namespace Vesk {

// The kind of a volume, passed as a 32-bit value.
enum _VeskVolumeType : int32_t {
    kVeskVolumeType_Unknown = 0,
    kVeskVolumeType_Fixed = 1,      // a disk of the machine
    kVeskVolumeType_Removable = 2,  // a card or other removable medium (FAT and exFAT file systems)
    kVeskVolumeType_Network = 3,    // a network share
};

}  // namespace Vesk
