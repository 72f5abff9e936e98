// What the AAF-writing targets share: the stand-in host, a transient AAF file with a master mob for
// the parsers that write into one, and the comments and locators of a built file's mobs read back.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "aaf/AAF.h"
#include "aaf/AAFClassDefUIDs.h"
#include "frame/lornptr.h"
#include "fuzz_common.h"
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

// The URL of each of the descriptor's locators, in order. A URL's characters are printable ASCII
// (anything else is encoded), so a locator holding others is a finding, as is one that does not
// read back.
inline std::vector<std::string> LocatorUrls(IAAFEssenceDescriptor* descriptor) {
    const auto read = [](int32_t result) { Require(result >= 0, "the locators read back"); };
    aafUInt32 count = 0;
    read(descriptor->CountLocators(&count));
    std::vector<std::string> urls;
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFLocator> locator;
        read(descriptor->GetLocatorAt(i, &locator));
        aafUInt32 bytes = 0;
        read(locator->GetPathBufLen(&bytes));
        std::vector<aafCharacter> wide(bytes / sizeof(aafCharacter) + 1, 0);
        read(locator->GetPath(wide.data(), static_cast<aafUInt32>(wide.size() * sizeof(aafCharacter))));
        std::string url;
        for (const aafCharacter* c = wide.data(); *c != 0; ++c) {
            Require(*c > 0x20 && *c < 0x7F, "a locator's URL is encoded");
            url += static_cast<char>(*c);
        }
        urls.push_back(url);
    }
    return urls;
}

// The mob's name, empty when it has none; a name that does not read back is a finding.
inline std::wstring MobName(IAAFMob* mob) {
    aafUInt32 bytes = 0;
    if (mob->GetNameBufLen(&bytes) < 0) return std::wstring();
    std::vector<aafCharacter> name(bytes / sizeof(aafCharacter) + 1, 0);
    Require(mob->GetName(name.data(), static_cast<aafUInt32>(name.size() * sizeof(aafCharacter))) >= 0,
            "a mob's name reads back");
    return name.data();
}

// The mob's comments, name and value, in order; each must read back whole.
inline std::vector<std::pair<std::wstring, std::wstring>> CommentsOf(IAAFMob* mob) {
    const auto read = [](int32_t result) { Require(result >= 0, "the comments read back"); };
    std::vector<std::pair<std::wstring, std::wstring>> comments;
    LornPtr<IEnumAAFTaggedValues> walk;
    if (mob->GetComments(&walk) < 0 || !walk) return comments;
    LornPtr<IAAFTaggedValue> comment;
    while (walk->NextOne(&comment) == AAFRESULT_SUCCESS) {
        aafUInt32 nameBytes = 0;
        read(comment->GetNameBufLen(&nameBytes));
        std::vector<aafCharacter> name(nameBytes / sizeof(aafCharacter) + 1, 0);
        read(comment->GetName(name.data(), static_cast<aafUInt32>(name.size() * sizeof(aafCharacter))));
        aafUInt32 valueBytes = 0;
        read(comment->GetValueBufLen(&valueBytes));
        std::vector<aafCharacter> value(valueBytes / sizeof(aafCharacter) + 1, 0);
        aafUInt32 got = 0;
        read(comment->GetValue(valueBytes, reinterpret_cast<aafDataBuffer_t>(value.data()), &got));
        Require(got == valueBytes, "the comments read back");
        comments.emplace_back(name.data(), value.data());
    }
    return comments;
}

// The text as ASCII, or false when it holds anything else.
inline bool Ascii(const std::wstring& text, std::string& out) {
    out.clear();
    for (const wchar_t c : text) {
        if (c <= 0 || c >= 0x80) return false;
        out += static_cast<char>(c);
    }
    return true;
}

}  // namespace vesk_fuzz
