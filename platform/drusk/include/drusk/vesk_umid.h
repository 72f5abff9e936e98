// Mob ids and UMIDs in the utility library.
//
// The one convention between a 32-byte SMPTE basic UMID and an AAF mob id (aafMobID_t) used
// across the system: bytes 0-15 (label, length, instance number) as stored; the material number
// (bytes 16-31) becomes the mob id's material UID with bytes 16-19 reversed, 20-21 swapped,
// 22-23 swapped and 24-31 as stored, in the mob id's memory layout. On this processor that is:
// material.Data1 = UMID bytes 16-19 read big-endian, Data2 = bytes 20-21 big-endian, Data3 =
// bytes 22-23 big-endian, Data4 = bytes 24-31. The byte shuffle itself lives in the AAF runtime
// (aaf/umid_mobid.h), which reads MXF packages as mobs too; UMIDToMobID calls it.
#pragma once

#include <cstdint>

#include "lorn/lorn_types.h"

// The AAF mob id (aaf/AAFTypes.h): label, length, instance number and material UID, 32 bytes.
struct aafMobID_t;

namespace Vesk {

// A mob id from the hexadecimal text of a basic UMID (64 digits; the first 64 of an extended
// UMID's 128; an optional "urn:smpte:umid:" prefix; ".", "-", "_" and white space between digits
// are ignored). 0 on success; LORN_E_INVALIDARG (mob id untouched) otherwise.
int32_t GetMobIDFromString(const char* utf8, aafMobID_t& mobId);

// A 16-byte identifier made from data: the same bytes give the same identifier, different bytes
// (practically) different ones. Begin, AddData any number of times, Finish.
struct GenerateUMIDFromDataContext {
    uint32_t state[5];
    uint64_t bytes;
    uint8_t block[64];
    uint32_t used;
};
int32_t GenerateUMIDFromData_Begin(GenerateUMIDFromDataContext* context);
// `count` bytes of `data`.
int32_t GenerateUMIDFromData_AddData(GenerateUMIDFromDataContext* context, uint32_t count, const void* data);
int32_t GenerateUMIDFromData_Finish(GenerateUMIDFromDataContext* context, lornUID* out);

}  // namespace Vesk

namespace drusk {

void UMIDToMobID(const uint8_t umid[32], aafMobID_t& mobId);
void MobIDToUMID(const aafMobID_t& mobId, uint8_t umid[32]);

}  // namespace drusk
