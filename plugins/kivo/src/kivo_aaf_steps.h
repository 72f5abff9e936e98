// What the master clips' AAF steps share: interface queries whose refusal ends the step with the
// query's result, mob enumerations by kind, names read through their buffer lengths, and the
// derived identifier of a clip's source-file and physical mobs.
//
// Every step throws a failed AAF call's result as an int; an object that is missing where one is
// needed throws 0x80000005, as an access through an empty holder does.
#pragma once

#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "frame/aaf_utils.h"
#include "frame/lorncheck.h"
#include "frame/lornptr.h"

namespace Vesk::Impl::kivo_aaf {

template <class T>
IUnknown** Out(LornPtr<T>& holder) {
    return reinterpret_cast<IUnknown**>(holder.OutArg());
}

// The object's `iid` face; a refusal is thrown as its result.
template <class T>
LornPtr<T> Require(IUnknown* object, const IID& iid) {
    if (object == nullptr) {
        throw static_cast<int>(LORN_E_POINTER);
    }
    LornPtr<T> face;
    lorncheck(object->QueryInterface(iid, face.OutArg()));
    return face;
}

// The object's `iid` face; empty when it has none.
template <class T>
LornPtr<T> Query(IUnknown* object, const IID& iid) {
    LornPtr<T> face;
    if (object != nullptr) {
        object->QueryInterface(iid, face.OutArg());
    }
    return face;
}

inline LornPtr<IAAFHeader> HeaderOf(IAAFFile* file) {
    if (file == nullptr) {
        throw static_cast<int>(LORN_E_INVALIDARG);
    }
    LornPtr<IAAFHeader> header;
    lorncheck(file->GetHeader(&header));
    return header;
}

inline LornPtr<IAAFDictionary> DictionaryOf(IAAFHeader* header) {
    LornPtr<IAAFDictionary> dictionary;
    lorncheck(header->GetDictionary(&dictionary));
    return dictionary;
}

inline aafNumSlots_t SlotCount(IAAFMob* mob) {
    aafNumSlots_t count = 0;
    lorncheck(mob->CountSlots(&count));
    return count;
}

inline LornPtr<IAAFMobSlot> SlotAt(IAAFMob* mob, aafUInt32 index) {
    LornPtr<IAAFMobSlot> slot;
    lorncheck(mob->GetSlotAt(index, &slot));
    return slot;
}

inline LornPtr<IAAFDataDef> DataDefOf(IAAFMobSlot* slot) {
    LornPtr<IAAFDataDef> dataDef;
    lorncheck(slot->GetDataDef(&dataDef));
    return dataDef;
}

// The header's mobs of one kind, in the order they were added.
inline LornPtr<IEnumAAFMobs> MobsOfKind(IAAFHeader* header, aafMobKind_t kind) {
    aafSearchCrit_t criteria{};
    criteria.searchTag = kAAFByMobKind;
    criteria.tags.mobKind = kind;
    LornPtr<IEnumAAFMobs> mobs;
    lorncheck(header->GetMobs(&criteria, &mobs));
    return mobs;
}

// The next item of an enumerator; false (and an empty holder) once it answers anything but 0.
template <class Enum, class Item>
bool Next(Enum* items, LornPtr<Item>& item) {
    return items->NextOne(&item) == 0;
}

// A name read through its byte length, into a buffer with room for a terminator more.
template <class Object>
std::wstring NameOf(Object* object) {
    aafUInt32 bytes = 0;
    lorncheck(object->GetNameBufLen(&bytes));
    std::vector<aafCharacter> name(bytes / sizeof(aafCharacter) + 1, 0);
    lorncheck(object->GetName(name.data(), bytes));
    return std::wstring(name.data());
}

using Vesk::AAFUtils::DerivedMobID;

inline bool IsTimecodeKind(IAAFDataDef* dataDef) {
    aafBoolean_t timecode = kAAFFalse;
    lorncheck(Require<IAAFDataDef3>(dataDef, IID_IAAFDataDef3)->IsTimecodeKind(&timecode));
    return timecode != kAAFFalse;
}

}  // namespace Vesk::Impl::kivo_aaf
