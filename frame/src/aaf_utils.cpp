// Reading an AAF object tree: mob and slot lookups, data-definition and mob kinds, slot walks and
// lengths, and translation between edit rates.
#include "frame/aaf_utils.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "aaf_util_internal.h"
#include "frame/aaf_data_defs.h"

namespace Vesk::AAFUtils {

using namespace detail;

// Compared member by member, with memcmp kept to the label array, so padding bytes in the
// structure can't make two equal IDs differ.
bool IsEqualMobID(const aafMobID_t& a, const aafMobID_t& b) {
    return std::memcmp(a.SMPTELabel, b.SMPTELabel, sizeof a.SMPTELabel) == 0 && a.length == b.length &&
           a.instanceHigh == b.instanceHigh && a.instanceMid == b.instanceMid && a.instanceLow == b.instanceLow &&
           IsEqualUID(a.material, b.material);
}

// The result always differs from the ID passed in, by instanceHigh alone. With instance 3, a
// master whose instanceHigh is 3 gives 4 and any other gives 3; at 255 the cast wraps the
// successor to 0, which still differs.
aafMobID_t DerivedMobID(aafMobID_t master, aafUInt8 instance) {
    master.instanceHigh = master.instanceHigh == instance ? static_cast<aafUInt8>(instance + 1) : instance;
    return master;
}

namespace {

// floor(value * from.den * to.num / (from.num * to.den) + 1/2) in exact integer arithmetic: the
// products of 32-bit rates and a 64-bit value fit comfortably in 128 bits.
long long Translate(long long value, const aafRational_t& from, const aafRational_t& to) {
    // Equal rates skip the arithmetic, so the value comes back exact even when both rates are 0/0.
    if (from.numerator == to.numerator && from.denominator == to.denominator) {
        return value;
    }
    __int128 numerator = static_cast<__int128>(value) * from.denominator * to.numerator;
    __int128 denominator = static_cast<__int128>(from.numerator) * to.denominator;
    // A zero from.numerator or to.denominator leaves no ratio to apply, so the value passes
    // through untranslated instead of dividing by zero.
    if (denominator == 0) {
        return value;
    }
    // The sign moves to the numerator because the floor correction below assumes a positive
    // divisor.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    // Doubling both sides adds the half without a fraction. 25 units at 25/1 taken to 30000/1001
    // give 750000 / 25025, so twice is 1525025, divisor is 50050 and the quotient is 30. Halves
    // round upward: 0.5 becomes 1 and -0.5 becomes 0.
    const __int128 twice = 2 * numerator + denominator;
    const __int128 divisor = 2 * denominator;
    __int128 quotient = twice / divisor;
    // For -2 at 3/1 taken to 1/1, twice is -1 and divisor is 6: the division gives 0 with a
    // remainder, and the decrement makes it -1, the nearest whole number to -0.67.
    if (twice % divisor != 0 && twice < 0) {
        --quotient;  // division truncates toward zero; floor is wanted
    }
    // The quotient can exceed 64 bits when the target rate is much higher, so it saturates at the
    // limits; a bare cast would wrap to an unrelated value.
    const __int128 lowest = std::numeric_limits<long long>::min();
    const __int128 highest = std::numeric_limits<long long>::max();
    return static_cast<long long>(std::clamp(quotient, lowest, highest));
}

// The member pointer lets one helper serve the kind tests of IAAFDataDef. A failed call is thrown,
// so a false answer means the test really ran.
bool Test(HRESULT (IAAFDataDef::*test)(aafBoolean_t*), IAAFDataDef* def) {
    aafBoolean_t answer = kAAFFalse;
    lorncheck((def->*test)(&answer));
    return answer != kAAFFalse;
}

// The text of a name buffer filled by a GetName call of `size` bytes (terminator included).
template <class GetName>
VeskString NameOf(aafUInt32 size, GetName getName) {
    // `size` counts bytes but the buffer gets that many characters plus one, all zero, so the text
    // stays terminated whatever getName fills in.
    std::vector<aafCharacter> buffer(size + 1, 0);
    lorncheck(getName(buffer.data(), size));
    return VeskString(buffer.data());
}

// Walks one component: sequences are opened, everything else goes to the callback.
int32_t Walk(IAAFMobSlot* slot, IAAFComponent* component, SlotCallback callback, void* context) {
    // Recursion flattens nested sequences depth first and in order, so the callback sees only
    // components that are not sequences, each with the slot the walk began from.
    LornPtr<IAAFSequence> sequence = Query<IAAFSequence>(component, IID_IAAFSequence);
    if (!sequence) {
        // A callback ends the walk by returning false, which becomes a result code here; an
        // exception it throws passes through Walk to the Answer in EnumerateMobSlot.
        return callback(slot, component, context) ? 0 : kResultWalkStopped;
    }
    aafUInt32 count = 0;
    lorncheck(sequence->CountComponents(&count));
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFComponent> child;
        lorncheck(sequence->GetComponentAt(i, &child));
        const int32_t result = Walk(slot, child.get(), callback, context);
        // A negative result leaves every nesting level unchanged, so components after the one that
        // caused it are not visited.
        if (result < 0) {
            return result;
        }
    }
    return 0;
}

}  // namespace

// Positions and lengths round independently, so a translated start plus a translated length may
// miss the translated end. From 2/1 to 1/1, start 1 and length 1 each become 1, while the end at 2
// also becomes 1.
long long TranslatePosition(long long position, const aafRational_t& from, const aafRational_t& to) {
    return Translate(position, from, to);
}

long long TranslateLength(long long length, const aafRational_t& from, const aafRational_t& to) {
    return Translate(length, from, to);
}

// Returns a kind code but reports failure by throwing, so a caller that must return a result has
// to run it inside Answer, as GetMobSlotInfo does.
int32_t GetDataDefType(IAAFDataDef* dataDef) {
    if (dataDef == nullptr) {
        throw kInvalidArg;
    }
    // Every test is made before the code is chosen.
    const bool matte = Test(&IAAFDataDef::IsMatteKind, dataDef);
    const bool picture = Test(&IAAFDataDef::IsPictureKind, dataDef);
    const bool pictureWithMatte = Test(&IAAFDataDef::IsPictureWithMatteKind, dataDef);
    const bool sound = Test(&IAAFDataDef::IsSoundKind, dataDef);
    bool dataEssence = false;
    if (LornPtr<IAAFDefObject> def = Query<IAAFDefObject>(dataDef, IID_IAAFDefObject)) {
        aafUID_t id{};
        // An unreadable ID is tolerated and merely leaves dataEssence false, unlike the kind
        // tests, whose failures are thrown.
        if (def->GetAUID(&id) >= 0) {
            dataEssence = IsEqualUID(id, kAAFDataDef_Data);
        }
    }
    bool edgecode = false;
    bool timecode = false;
    // These two kinds can only be asked through IAAFDataDef2. An object that does not answer it
    // counts as neither, which is no error.
    if (LornPtr<IAAFDataDef2> def2 = Query<IAAFDataDef2>(dataDef, IID_IAAFDataDef2)) {
        aafBoolean_t answer = kAAFFalse;
        lorncheck(def2->IsEdgecodeKind(&answer));
        edgecode = answer != kAAFFalse;
        lorncheck(def2->IsTimecodeKind(&answer));
        timecode = answer != kAAFFalse;
    }
    bool auxiliary = false;
    bool descriptive = false;
    if (LornPtr<IAAFDataDef3> def3 = Query<IAAFDataDef3>(dataDef, IID_IAAFDataDef3)) {
        aafBoolean_t answer = kAAFFalse;
        lorncheck(def3->IsAuxiliaryKind(&answer));
        auxiliary = answer != kAAFFalse;
        lorncheck(def3->IsDescriptiveMetadataKind(&answer));
        descriptive = answer != kAAFFalse;
    }
    // The order sets precedence when several tests hold: a definition answering both matte and
    // picture is reported as matte. The data-essence ID counts only when no kind test held.
    if (matte) return kDataDefMatte;
    if (picture) return kDataDefPicture;
    if (pictureWithMatte) return kDataDefPictureWithMatte;
    if (sound) return kDataDefSound;
    if (edgecode) return kDataDefEdgecode;
    if (timecode) return kDataDefTimecode;
    if (auxiliary) return kDataDefAuxiliary;
    if (descriptive) return kDataDefDescriptiveMetadata;
    return dataEssence ? kDataDefDataEssence : kDataDefOther;
}

// Members are written as they are read, so after a failure `info` may be partly filled and should
// be used only when the result is not negative.
int32_t GetMobSlotInfo(IAAFMobSlot* slot, _AAFMobSlotInfo* info) {
    if (slot == nullptr || info == nullptr) {
        return kInvalidArg;
    }
    return Answer([&] {
        LornPtr<IAAFDataDef> def;
        lorncheck(slot->GetDataDef(&def));
        info->dataDefType = GetDataDefType(def.get());
        aafUInt32 size = 0;
        // The name is optional: when its length can't be read or is zero, info->name is not
        // written and the remaining members are still read.
        if (slot->GetNameBufLen(&size) >= 0 && size != 0) {
            info->name = NameOf(size, [&](aafCharacter* buffer, aafUInt32 bytes) { return slot->GetName(buffer, bytes); });
        }
        lorncheck(slot->GetSlotID(&info->slotID));
        // A missing physical number is accepted because the property is optional; any other
        // failure ends the call with that code.
        const HRESULT physical = slot->GetPhysicalNum(&info->physicalNum);
        if (physical < 0 && physical != AAFRESULT_PROP_NOT_PRESENT) {
            return physical;
        }
        // Only timeline slots carry an edit rate and origin. Others get 0/0, which ValidRate
        // rejects and which makes a translation from it hand the value back unchanged.
        if (LornPtr<IAAFTimelineMobSlot> timeline = Query<IAAFTimelineMobSlot>(slot, IID_IAAFTimelineMobSlot)) {
            lorncheck(timeline->GetEditRate(&info->editRate));
            lorncheck(timeline->GetOrigin(&info->origin));
        } else {
            info->origin = 0;
            info->editRate = aafRational_t{0, 0};
        }
        return 0;
    });
}

// Gives the first master mob the header enumerates, with a reference the caller must release.
// `*mob` is cleared before the work starts, so it holds no stale pointer after a failure.
int32_t GetMasterMob(IAAFFile* file, IAAFMob** mob) {
    if (file == nullptr || mob == nullptr) {
        return kInvalidArg;
    }
    *mob = nullptr;
    return Answer([&] {
        LornPtr<IAAFHeader> header;
        lorncheck(file->GetHeader(&header));
        aafSearchCrit_t criteria{};
        criteria.searchTag = kAAFByMobKind;
        criteria.tags.mobKind = kAAFMasterMob;
        LornPtr<IEnumAAFMobs> mobs;
        lorncheck(header->GetMobs(&criteria, &mobs));
        lorncheck(mobs->Reset());
        // NextOne's own code is the result, so a file without a master mob reports whatever the
        // enumerator answers at its end.
        return mobs->NextOne(mob);
    });
}

int32_t GetMob(IAAFFile* file, const aafMobID_t& mobID, const IID& iid, void** out) {
    if (file == nullptr || out == nullptr) {
        return kInvalidArg;
    }
    *out = nullptr;
    return Answer([&] {
        LornPtr<IAAFHeader> header;
        lorncheck(file->GetHeader(&header));
        LornPtr<IAAFMob> mob;
        lorncheck(header->LookupMob(mobID, &mob));
        // The query gives the caller its own reference in the interface asked for; the one from
        // the lookup is released with `mob`.
        lorncheck(mob->QueryInterface(iid, out));
        return 0;
    });
}

// AAF exposes the kind through the interfaces an object answers, so they are tried in turn. Null
// input and unrecognised mobs are thrown, not returned.
int32_t GetMobKind(IAAFMob* mob) {
    if (mob == nullptr) {
        throw kInvalidArg;
    }
    if (Query<IAAFCompositionMob>(mob, IID_IAAFCompositionMob)) {
        return kAAFCompMob;
    }
    if (Query<IAAFMasterMob>(mob, IID_IAAFMasterMob)) {
        return kAAFMasterMob;
    }
    LornPtr<IAAFSourceMob> source = Query<IAAFSourceMob>(mob, IID_IAAFSourceMob);
    if (!source) {
        throw kNotImplemented;
    }
    LornPtr<IAAFEssenceDescriptor> descriptor;
    // A source mob whose descriptor is absent or unreadable is taken for a file mob instead of
    // failing the caller.
    if (source->GetEssenceDescriptor(&descriptor) < 0 || !descriptor) {
        return kAAFFileMob;
    }
    if (Query<IAAFFileDescriptor>(descriptor.get(), IID_IAAFFileDescriptor)) {
        return kAAFFileMob;
    }
    if (Query<IAAFTapeDescriptor>(descriptor.get(), IID_IAAFTapeDescriptor)) {
        return kAAFTapeMob;
    }
    if (Query<IAAFFilmDescriptor>(descriptor.get(), IID_IAAFFilmDescriptor)) {
        return kAAFFilmMob;
    }
    // Asked last, so a descriptor that also answers the file, tape or film interface is reported
    // under that narrower kind.
    if (Query<IAAFPhysicalDescriptor>(descriptor.get(), IID_IAAFPhysicalDescriptor)) {
        return kAAFPhysicalMob;
    }
    throw kNotImplemented;
}

// Meant for descriptive use: null objects and failed lookups give an empty string, so callers need
// no error handling but can't tell the cause.
VeskString GetAAFClassName(IAAFObject* object) {
    try {
        if (object == nullptr) {
            return VeskString();
        }
        if (Query<IAAFDictionary>(object, IID_IAAFDictionary)) {
            return VeskString("Dictionary");
        }
        LornPtr<IAAFClassDef> classDef;
        lorncheck(object->GetDefinition(&classDef));
        aafCharacter buffer[256] = {};
        // GetName takes the size in bytes, hence sizeof and not 256. The last character is then
        // forced to zero so that building the string stops inside the buffer.
        lorncheck(classDef->GetName(buffer, sizeof buffer));
        buffer[255] = 0;
        return VeskString(buffer);
    } catch (...) {
        return VeskString();
    }
}

// With a null `component` the walk covers the slot's whole segment; otherwise it covers that
// component and what is nested in it.
int32_t EnumerateMobSlot(IAAFMobSlot* slot, IAAFComponent* component, SlotCallback callback, void* context) {
    if (slot == nullptr || callback == nullptr) {
        return kInvalidArg;
    }
    return Answer([&] {
        LornPtr<IAAFComponent> start;
        start = component;
        if (!start) {
            LornPtr<IAAFSegment> segment;
            lorncheck(slot->GetSegment(&segment));
            start = Require<IAAFComponent>(segment.get(), IID_IAAFComponent);
        }
        return Walk(slot, start.get(), callback, context);
    });
}

bool CalculateSlotLengthCallback(IAAFMobSlot*, IAAFComponent* component, void* context) {
    auto* lengths = static_cast<SlotLengthContext*>(context);
    // The context arrives untyped, so its size member is checked against the expected structure
    // before anything is added. The throw surfaces as the result of EnumerateMobSlot.
    if (lengths == nullptr || lengths->size != sizeof(SlotLengthContext) || component == nullptr) {
        throw kInvalidArg;
    }
    aafLength_t length = 0;
    lorncheck(component->GetLength(&length));
    // Sequences never reach this callback, so a nested one contributes through its children and is
    // not counted twice. Components of 10 and 15 give 25, in the slot's own edit units.
    lengths->length += length;
    return true;
}

long long CalculateSlotLength(IAAFMobSlot* slot) {
    if (slot == nullptr) {
        throw kInvalidArg;
    }
    SlotLengthContext context;
    // The enumeration result is rethrown here, since the return value is a length and has no room
    // for an error code.
    lorncheck(EnumerateMobSlot(slot, nullptr, CalculateSlotLengthCallback, &context));
    return context.length;
}

// Appends to `list` without clearing it and opens one level only: a sequence inside the slot's
// sequence is listed as itself, where EnumerateMobSlot would descend into it.
int32_t GetAllComponents(IAAFMobSlot* slot, LornPtrList<IAAFComponent>& list) {
    if (slot == nullptr) {
        return kInvalidArg;
    }
    return Answer([&] {
        LornPtr<IAAFSegment> segment;
        lorncheck(slot->GetSegment(&segment));
        LornPtr<IAAFSequence> sequence = Query<IAAFSequence>(segment.get(), IID_IAAFSequence);
        // A segment that is no sequence is itself the slot's single component.
        if (!sequence) {
            list.push_back(Require<IAAFComponent>(segment.get(), IID_IAAFComponent).get());
            return 0;
        }
        aafUInt32 count = 0;
        if (sequence->CountComponents(&count) < 0) {
            return 0;
        }
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFComponent> component;
            lorncheck(sequence->GetComponentAt(i, &component));
            list.push_back(component.get());
        }
        return 0;
    });
}

bool EnumSrcMobsCallback(IAAFMobSlot* slot, IAAFComponent* component, void* context) {
    auto* sources = static_cast<SourceMobsContext*>(context);
    if (slot == nullptr || component == nullptr || sources == nullptr || sources->size != sizeof(SourceMobsContext)) {
        throw kInvalidArg;
    }
    LornPtr<IAAFSourceClip> clip = Query<IAAFSourceClip>(component, IID_IAAFSourceClip);
    // Returning true for other components keeps the walk going, so fillers or effects between
    // clips do not hide later clips.
    if (!clip) {
        return true;
    }
    if (sources->collectMobs && sources->mobs != nullptr) {
        LornPtr<IAAFMob> mob;
        // A clip may refer to a mob that can't be resolved; it is then skipped without failing the
        // search.
        if (clip->ResolveRef(&mob) >= 0 && mob) {
            const LornPtrList<IAAFMob>& mobs = *sources->mobs;
            // Duplicates are recognised by interface pointer here, whereas the ID list below
            // compares values.
            if (std::find(mobs.begin(), mobs.end(), mob.get()) == mobs.end()) {
                sources->mobs->push_back(mob.get());
            }
        }
    }
    // IDs are gathered separately from mobs, so a clip whose mob can't be resolved can still
    // contribute the ID it refers to.
    if (sources->collectMobIDs && sources->mobIDs != nullptr) {
        aafSourceRef_t reference{};
        if (clip->GetSourceReference(&reference) >= 0) {
            std::vector<aafMobID_t>& ids = *sources->mobIDs;
            const bool known = std::any_of(ids.begin(), ids.end(), [&](const aafMobID_t& id) {
                return IsEqualMobID(id, reference.sourceID);
            });
            if (!known) {
                ids.push_back(reference.sourceID);
            }
        }
    }
    return true;
}

// Goes one step down the chain: clips in this mob's slots are resolved, but the mobs found are not
// searched in turn. Results are appended, and entries already in the list take part in the
// duplicate check.
int32_t FindSourceMobs(IAAFMob* mob, LornPtrList<IAAFMob>& mobs) {
    if (mob == nullptr) {
        return kInvalidArg;
    }
    return Answer([&] {
        aafNumSlots_t count = 0;
        lorncheck(mob->CountSlots(&count));
        // One context serves every slot, so a picture slot and two sound slots that resolve to the
        // same mob pointer add it once.
        SourceMobsContext context;
        context.collectMobs = true;
        context.mobs = &mobs;
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFMobSlot> slot;
            lorncheck(mob->GetSlotAt(i, &slot));
            lorncheck(EnumerateMobSlot(slot.get(), nullptr, EnumSrcMobsCallback, &context));
        }
        return mobs.empty() ? kResultNotFound : 0;
    });
}

int32_t FindSlot(IAAFMob* mob, const unsigned int& slotID, IAAFMobSlot** slot) {
    if (mob == nullptr) {
        return kInvalidArg;
    }
    return Answer([&] {
        aafNumSlots_t count = 0;
        lorncheck(mob->CountSlots(&count));
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFMobSlot> candidate;
            lorncheck(mob->GetSlotAt(i, &candidate));
            aafSlotID_t id = 0;
            lorncheck(candidate->GetSlotID(&id));
            if (id == slotID) {
                // A null `slot` makes this a pure existence test, as FindUsableSlotID uses it.
                // Otherwise detach hands the reference to the caller, who must release it; when
                // nothing matches, `*slot` is not written.
                if (slot != nullptr) {
                    *slot = candidate.detach();
                }
                return 0;
            }
        }
        return kResultNotFound;
    });
}

unsigned int FindUsableSlotID(IAAFMob* mob, unsigned int first) {
    if (mob == nullptr) {
        throw kInvalidArg;
    }
    aafNumSlots_t count = 0;
    lorncheck(mob->CountSlots(&count));
    // An empty mob gets 1 whatever `first` says.
    if (count == 0) {
        return 1;
    }
    // Among count + 1 distinct ids at least one is free.
    unsigned int id = first;
    // With slots 1, 2 and 3 and `first` 2, the IDs 2 and 3 are taken and 4 is returned. The 64-bit
    // counter keeps `tried <= count` from holding forever at the largest count.
    for (uint64_t tried = 0; tried <= count; ++tried, ++id) {
        const int32_t result = FindSlot(mob, id, nullptr);
        if (result == kResultNotFound) {
            return id;
        }
        // Only kResultNotFound means the ID is free; a failure while reading slots is thrown so
        // that it isn't mistaken for one.
        lorncheck(result);
    }
    throw kUnexpected;
}

int32_t GetMobInfo(IAAFMob* mob, _AAFMobInfo* info) {
    if (mob == nullptr || info == nullptr) {
        return kInvalidArg;
    }
    return Answer([&] {
        // GetMobKind throws for a mob it can't classify, and Answer turns that into the result
        // before any other member is filled.
        info->kind = GetMobKind(mob);
        lorncheck(mob->GetCreateTime(&info->createTime));
        lorncheck(mob->GetModTime(&info->modTime));
        lorncheck(mob->GetMobID(&info->mobID));
        // A mob without the optional name has an empty one.
        aafUInt32 size = 0;
        const HRESULT named = mob->GetNameBufLen(&size);
        // `size` starts at zero so that an absent name property leads to the empty string below;
        // other failures end the call.
        if (named < 0 && named != AAFRESULT_PROP_NOT_PRESENT) {
            return named;
        }
        info->name = size == 0 ? VeskString()
                               : NameOf(size, [&](aafCharacter* buffer, aafUInt32 bytes) { return mob->GetName(buffer, bytes); });
        lorncheck(mob->CountSlots(&info->slotCount));
        LornPtr<IAAFObject> object = Require<IAAFObject>(mob, IID_IAAFObject);
        // GetAAFClassName swallows its own failures, so an unreadable class leaves className empty
        // while the rest of the information still succeeds.
        info->className = GetAAFClassName(object.get());
        return 0;
    });
}

}  // namespace Vesk::AAFUtils
