// What the Kivo targets share: the stand-in host, and a transient AAF file with a master mob for
// the parsers that write into one.
#pragma once

#include <cstdlib>

#include "aaf/AAF.h"
#include "aaf/AAFClassDefUIDs.h"
#include "frame/lornptr.h"
#include "lorn/host.h"

namespace vesk_fuzz {

inline lorn::Host& TheHost() {
    static lorn::Host host;
    return host;
}

// Aborts on a failed AAF or host step: the harness's own objects must be made.
inline void Made(int32_t result) {
    if (result < 0) std::abort();
}

inline LornPtr<IAAFFile> TransientFile() {
    static aafCharacter company[] = L"Vesk";
    static aafCharacter product[] = L"Fuzzing";
    static aafCharacter version[] = L"1.0";
    static aafCharacter platform[] = L"Linux";
    static aafProductVersion_t productVersion{1, 0, 0, 0, kAAFVersionUnknown};
    static aafProductIdentification_t identification{
        company, product, version,
        aafUID_t{0x2D7A51C4, 0x0B3E, 0x4F19, {0x8C, 0x61, 0x3A, 0x95, 0x0E, 0x47, 0xD2, 0x18}}, platform,
        &productVersion};
    LornPtr<IAAFFile> file;
    Made(AAFFileOpenTransient(&identification, &file));
    return file;
}

// An initialised master mob with an id and a name, not added to the file.
inline LornPtr<IAAFMob> MasterMob(IAAFDictionary* dictionary) {
    LornPtr<IAAFMob> mob;
    Made(dictionary->CreateInstance(AUID_AAFMasterMob, IID_IAAFMob, reinterpret_cast<IUnknown**>(mob.OutArg())));
    LornPtr<IAAFMasterMob> master;
    Made(mob->QueryInterface(IID_IAAFMasterMob, master.OutArg()));
    Made(master->Initialize());
    const aafMobID_t id{{0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x43},
                        0x13, 0, 0, 0x01, {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77}}};
    Made(mob->SetMobID(id));
    Made(mob->SetName(const_cast<aafCharacter*>(L"clip")));
    return mob;
}

}  // namespace vesk_fuzz
