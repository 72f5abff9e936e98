// The one convention between a 32-byte SMPTE basic UMID and an AAF mob id: bytes 0-15 as stored;
// the material number becomes the material UID with Data1, Data2 and Data3 read big-endian from
// bytes 16-23 and Data4 as stored. Shared by the runtime's MXF reader and the utility library.
#pragma once

#include <cstdint>
#include <cstring>

#include "aaf/AAFTypes.h"

namespace cravel {

inline void UMIDBytesToMobID(const uint8_t umid[32], aafMobID_t& mobId) {
    std::memcpy(mobId.SMPTELabel, umid, 12);
    mobId.length = umid[12];
    mobId.instanceHigh = umid[13];
    mobId.instanceMid = umid[14];
    mobId.instanceLow = umid[15];
    mobId.material.Data1 = uint32_t(umid[16]) << 24 | uint32_t(umid[17]) << 16 | uint32_t(umid[18]) << 8 | umid[19];
    mobId.material.Data2 = static_cast<uint16_t>(umid[20] << 8 | umid[21]);
    mobId.material.Data3 = static_cast<uint16_t>(umid[22] << 8 | umid[23]);
    std::memcpy(mobId.material.Data4, umid + 24, 8);
}

}  // namespace cravel
