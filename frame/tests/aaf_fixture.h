// Building blocks for the AAF helper tests: transient files made through the host's AAF runtime,
// mobs, slots and clips built the way the card plug-ins build them, and a fixture that checks
// every AAF reference was given back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFDataDefs.h"
#include "aaf/Cravel.h"
#include "frame/lornptr.h"

#define ASSERT_OK(call) ASSERT_EQ(0, (call)) << #call
#define EXPECT_OK(call) EXPECT_EQ(0, (call)) << #call

namespace aaffix {

// Fixed clock and identifiers; TearDown checks the runtime's live-object count is back at zero.
class AafTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

template <class T>
IUnknown** Out(LornPtr<T>& holder) {
    return reinterpret_cast<IUnknown**>(holder.OutArg());
}

template <class T>
LornPtr<T> As(IUnknown* object, const IID& iid) {
    LornPtr<T> answer;
    if (object != nullptr) {
        object->QueryInterface(iid, answer.OutArg());
    }
    return answer;
}

template <class T>
LornPtr<T> Create(IAAFDictionary* dictionary, const aafUID_t& classId, const IID& iid) {
    LornPtr<T> object;
    EXPECT_OK(dictionary->CreateInstance(classId, iid, Out(object)));
    return object;
}

LornPtr<IAAFFile> NewFile();
LornPtr<IAAFHeader> HeaderOf(IAAFFile* file);
LornPtr<IAAFDictionary> DictionaryOf(IAAFFile* file);
LornPtr<IAAFDataDef> DataDef(IAAFDictionary* dictionary, const aafUID_t& id);

// A basic UMID whose material number ends in n.
aafMobID_t MobId(uint8_t n);
aafMobID_t WithByte13(aafMobID_t id, uint8_t value);
bool SameId(const aafMobID_t& a, const aafMobID_t& b);

LornPtr<IAAFMob> NewMasterMob(IAAFDictionary* dictionary, const aafMobID_t& id, const wchar_t* name);
// A source mob with a descriptor of the class given (none for a null id) and one network locator
// per URL.
LornPtr<IAAFMob> NewSourceMob(IAAFDictionary* dictionary, const aafMobID_t& id, const aafUID_t& descriptorClass,
                              const std::vector<std::wstring>& urls = {});

LornPtr<IAAFComponent> NewSourceClip(IAAFDictionary* dictionary, const aafUID_t& dataDef, aafLength_t length,
                                     const aafSourceRef_t& ref);
LornPtr<IAAFComponent> NewFiller(IAAFDictionary* dictionary, const aafUID_t& dataDef, aafLength_t length);
LornPtr<IAAFComponent> NewTimecode(IAAFDictionary* dictionary, aafLength_t length, aafTimecode_t value);
// A sequence of the components given.
LornPtr<IAAFSequence> NewSequence(IAAFDictionary* dictionary, const aafUID_t& dataDef,
                                  const std::vector<LornPtr<IAAFComponent>>& components);

// Appends a timeline slot holding `segment` and answers it.
LornPtr<IAAFMobSlot> AddSlot(IAAFMob* mob, aafSlotID_t id, const aafRational_t& rate, IUnknown* segment,
                             const wchar_t* name = nullptr, int physical = -1);

std::string Dump(IAAFFile* file);

}  // namespace aaffix
