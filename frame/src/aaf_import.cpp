// Importing a clip from one AAF file into another: the source's master mob slot by slot and
// component by component, with every mob its source clips reference. A copied component keeps its
// time position; a destination component already covering that position is reused, and slots and
// mobs are made only where none with the same id exist, so importing twice changes nothing.
#include <vector>

#include "aaf_util_internal.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_utils.h"

namespace Vesk::AAFUtils {

using namespace detail;

namespace {

// Passed as the component index to CalculateLeadingSpaceOfComponent to get the end of a slot: the
// summing loop there also stops at the component count, so the largest index adds up the whole
// sequence.
constexpr unsigned int kWholeSlot = 0xFFFFFFFFu;

// The data definition of the destination's dictionary for a data-definition kind; null for the
// kinds that have none.
IAAFDataDef* SlotDataDef(CAAFBuiltinDefs& defs, int32_t kind) {
    switch (kind) {
        case kDataDefMatte: return defs.ddMatte();
        case kDataDefPicture: return defs.ddPicture();
        case kDataDefPictureWithMatte: return defs.ddPictureWithMatte();
        case kDataDefSound: return defs.ddSound();
        case kDataDefEdgecode: return defs.ddEdgecode();
        case kDataDefTimecode: return defs.ddTimecode();
        case kDataDefAuxiliary: return defs.ddkAAFAuxiliary();
        case kDataDefDescriptiveMetadata: return defs.ddkAAFDescriptiveMetadata();
        default: return nullptr;
    }
}

// The definition a new component is initialised with, from the ddkAAF set; auxiliary and
// descriptive metadata use the same definition here as in SlotDataDef. A kind without a definition
// throws instead of giving null, because the result goes on to a source clip's Initialize. The
// pointer is borrowed from the cache in `defs`, so `defs` must outlive its use.
IAAFDataDef* ComponentDataDef(CAAFBuiltinDefs& defs, int32_t kind) {
    switch (kind) {
        case kDataDefMatte: return defs.ddkAAFMatte();
        case kDataDefPicture: return defs.ddkAAFPicture();
        case kDataDefPictureWithMatte: return defs.ddkAAFPictureWithMatte();
        case kDataDefSound: return defs.ddkAAFSound();
        case kDataDefEdgecode: return defs.ddkAAFEdgecode();
        case kDataDefTimecode: return defs.ddkAAFTimecode();
        case kDataDefAuxiliary: return defs.ddkAAFAuxiliary();
        case kDataDefDescriptiveMetadata: return defs.ddkAAFDescriptiveMetadata();
        default: throw kNotImplemented;
    }
}

aafRational_t EditRateOf(IAAFTimelineMobSlot* slot) {
    aafRational_t rate{0, 0};
    lorncheck(slot->GetEditRate(&rate));
    return rate;
}

LornPtr<IAAFDictionary> DictionaryOf(IAAFFile* file) {
    LornPtr<IAAFDictionary> dictionary;
    lorncheck(file->GetDictionary(&dictionary));
    return dictionary;
}

// The mobs being imported on this thread, so a chain of references that comes back to a mob
// already under way ends there instead of recursing without end.
struct ImportInProgress {
    IAAFFile* file;
    aafMobID_t mob;
};
thread_local std::vector<ImportInProgress> t_InProgress;

// Marks one source mob as under way for as long as the guard lives. Guards are locals of nested
// AAFImportMob calls, so they end in reverse order and pop_back removes the guard's own entry,
// also when an exception unwinds the call. Copying is barred because a copy would pop a second
// time.
class ImportGuard {
public:
    ImportGuard(IAAFFile* file, const aafMobID_t& mob) : m_Entered(!Busy(file, mob)) {
        if (m_Entered) {
            t_InProgress.push_back({file, mob});
        }
    }
    ~ImportGuard() {
        // A guard that found the mob busy pushed nothing, so popping here would drop the entry of
        // a call still running further up.
        if (m_Entered) {
            t_InProgress.pop_back();
        }
    }
    ImportGuard(const ImportGuard&) = delete;
    ImportGuard& operator=(const ImportGuard&) = delete;
    bool Entered() const { return m_Entered; }

private:
    static bool Busy(IAAFFile* file, const aafMobID_t& mob) {
        for (const ImportInProgress& entry : t_InProgress) {
            // The file is part of the key because the same mob id can occur in several files, and
            // those are separate mobs to merge.
            if (entry.file == file && IsEqualMobID(entry.mob, mob)) {
                return true;
            }
        }
        return false;
    }
    bool m_Entered;
};

}  // namespace

// Finds the destination's mob with the source mob's id or clones the source mob, and hands the
// caller an owned reference. Ids stay equal in both files, which is what lets AAFImportComponent
// copy source references unchanged. A lookup that fails for whatever reason counts as absent.
int32_t EnsureGetMob(IAAFFile* destFile, IAAFFile* srcFile, IAAFMob* srcMob, IAAFMob** destMob) {
    if (destFile == nullptr || srcFile == nullptr || srcMob == nullptr || destMob == nullptr) {
        return kInvalidArg;
    }
    *destMob = nullptr;
    return Answer([&] {
        LornPtr<IAAFHeader> header;
        lorncheck(destFile->GetHeader(&header));
        aafMobID_t id{};
        lorncheck(srcMob->GetMobID(&id));
        LornPtr<IAAFMob> mob;
        if (header->LookupMob(id, &mob) < 0) {
            // The clone brings neither the mobs it refers to nor the media. AAFImportMob follows
            // the references afterwards, one mob at a time, so a mob the destination already has
            // is merged instead of cloned again.
            lorncheck(srcMob->CloneExternal(kAAFNoFollowDepend, kAAFNoIncludeMedia, destFile, &mob));
        }
        *destMob = mob.detach();
        return 0;
    });
}

// The slot's segment has to be a sequence, which CreateNewSlot sees to for the slots it makes. The
// null check on the component matters to AAFImportComponent, which passes null for kinds it does
// not copy and relies on the error.
int32_t AppendComponent(IAAFFile*, IAAFMob*, IAAFMobSlot* slot, IAAFComponent* component) {
    if (slot == nullptr || component == nullptr) {
        return kInvalidArg;
    }
    return Answer([&] {
        LornPtr<IAAFSegment> segment;
        lorncheck(slot->GetSegment(&segment));
        lorncheck(Require<IAAFSequence>(segment.get(), IID_IAAFSequence)->AppendComponent(component));
        return 0;
    });
}

// Builds an empty counterpart of the source slot, with its properties but none of its components.
// The slot joins the mob only as the last step, so an earlier failure leaves no half-filled slot
// in the destination mob. The caller receives an owned reference.
int32_t CreateNewSlot(IAAFFile* destFile, IAAFMob* destMob, IAAFFile* srcFile, IAAFMob* srcMob,
                      IAAFMobSlot* srcSlot, IAAFMobSlot** newSlot, unsigned int slotID) {
    if (destFile == nullptr || destMob == nullptr || srcFile == nullptr || srcMob == nullptr || srcSlot == nullptr ||
        newSlot == nullptr) {
        return kInvalidArg;
    }
    *newSlot = nullptr;
    return Answer([&] {
        // An instance of the source slot's own class, made from the destination's definition of
        // that class so that the slot belongs to the destination file.
        LornPtr<IAAFDictionary> dictionary = DictionaryOf(destFile);
        aafUID_t classId{};
        lorncheck(Require<IAAFObject>(srcSlot, IID_IAAFObject)->GetObjectClass(&classId));
        LornPtr<IAAFClassDef> classDef;
        lorncheck(dictionary->LookupClassDef(classId, &classDef));
        LornPtr<IAAFMobSlot> slot = Create<IAAFMobSlot>(classDef.get(), IID_IAAFMobSlot);

        aafSlotID_t id = slotID;
        // Zero asks for the source slot's own id. AAFImportSlot passes the id it has just failed
        // to find in the destination mob, so the new slot does not collide with one already there.
        if (id == 0) {
            lorncheck(srcSlot->GetSlotID(&id));
        }
        lorncheck(slot->SetSlotID(id));
        aafUInt32 size = 0;
        // The name is optional: a failed length query or a length of zero leaves the new slot
        // unnamed and is no error.
        if (srcSlot->GetNameBufLen(&size) >= 0 && size != 0) {
            std::vector<aafCharacter> name(size, 0);
            lorncheck(srcSlot->GetName(name.data(), size));
            name.back() = 0;
            slot->SetName(name.data());
        }
        aafUInt32 physical = 0;
        lorncheck(srcSlot->GetPhysicalNum(&physical));
        lorncheck(slot->SetPhysicalNum(physical));

        LornPtr<IAAFTimelineMobSlot> srcTimeline = Query<IAAFTimelineMobSlot>(srcSlot, IID_IAAFTimelineMobSlot);
        LornPtr<IAAFTimelineMobSlot> timeline = Query<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot);
        // Only timeline slots have an edit rate and an origin. Both are copied together, so the
        // origin keeps its meaning without conversion.
        if (srcTimeline && timeline) {
            lorncheck(timeline->Initialize());
            lorncheck(timeline->SetEditRate(EditRateOf(srcTimeline.get())));
            aafPosition_t origin = 0;
            lorncheck(srcTimeline->GetOrigin(&origin));
            lorncheck(timeline->SetOrigin(origin));
        }

        CAAFBuiltinDefs defs(dictionary.get());
        // A sequence is used even where the source slot holds a single bare component, because
        // AppendComponent can add only to a sequence.
        LornPtr<IAAFSegment> segment = Create<IAAFSegment>(defs.cdSequence(), IID_IAAFSegment);
        LornPtr<IAAFDataDef> srcDataDef;
        lorncheck(srcSlot->GetDataDef(&srcDataDef));
        // The source's definition belongs to the source file's dictionary, so only its kind is
        // carried over and the matching definition comes from the destination's dictionary.
        if (IAAFDataDef* dataDef = SlotDataDef(defs, GetDataDefType(srcDataDef.get()))) {
            lorncheck(Require<IAAFSequence>(segment.get(), IID_IAAFSequence)->Initialize(dataDef));
        }
        lorncheck(slot->SetSegment(segment.get()));
        lorncheck(destMob->AppendSlot(slot.get()));
        *newSlot = slot.detach();
        return 0;
    });
}

// Rebuilds a slot's sequence so that its stored length agrees with its components after one of
// them was resized. A segment that is not a sequence, or an empty one, is left alone and gives 0.
// The component objects are moved, not copied, so a pointer the caller holds to one still refers
// to the component in the slot.
int32_t RefreshSequenceLength(IAAFFile* file, IAAFMob*, IAAFMobSlot* slot) {
    if (slot == nullptr) {
        return kInvalidArg;
    }
    return Answer([&] {
        LornPtr<IAAFSegment> segment;
        lorncheck(slot->GetSegment(&segment));
        LornPtr<IAAFSequence> old = Query<IAAFSequence>(segment.get(), IID_IAAFSequence);
        aafUInt32 count = 0;
        if (!old || old->CountComponents(&count) < 0 || count == 0) {
            return 0;
        }
        // The file serves only to reach the dictionary for the new sequence, so a null file is an
        // error only once there is something to rebuild.
        if (file == nullptr) {
            return kInvalidArg;
        }
        // The components move to a new sequence, which sums their lengths as they arrive.
        LornPtr<IAAFDictionary> dictionary = DictionaryOf(file);
        CAAFBuiltinDefs defs(dictionary.get());
        LornPtr<IAAFSequence> fresh = Create<IAAFSequence>(defs.cdSequence(), IID_IAAFSequence);
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFComponent> component;
            // Index 0 is right on each pass because the removal below shifts the rest down: three
            // components are taken as the former 0, 1 and 2.
            lorncheck(old->GetComponentAt(0, &component));
            if (i == 0) {
                LornPtr<IAAFDataDef> dataDef;
                lorncheck(component->GetDataDef(&dataDef));
                lorncheck(fresh->Initialize(dataDef.get()));
            }
            // Removal comes before the append because AAF refuses to attach an object that still
            // has an owner. The smart pointer keeps the component alive in between.
            lorncheck(old->RemoveComponentAt(0));
            lorncheck(fresh->AppendComponent(component.get()));
        }
        lorncheck(slot->SetSegment(Require<IAAFSegment>(fresh.get(), IID_IAAFSegment).get()));
        return 0;
    });
}

// Gives the start of component `index` by adding the lengths before it in slot units, then
// converting the sum to `editRate`. With lengths 100, 50 and 25, index 2 sums to 150. Index 0
// returns before the other arguments are checked and writes nothing, so the caller has to set the
// position to 0 beforehand.
int32_t CalculateLeadingSpaceOfComponent(IAAFFile* file, IAAFMob* mob, IAAFMobSlot* slot, unsigned int index,
                                         aafRational_t editRate, long long* position) {
    if (index == 0) {
        return 0;  // the caller's value stands
    }
    if (file == nullptr || mob == nullptr || slot == nullptr || position == nullptr) {
        return kInvalidArg;
    }
    return Answer([&] {
        const aafRational_t slotRate =
            EditRateOf(Require<IAAFTimelineMobSlot>(slot, IID_IAAFTimelineMobSlot).get());
        // A rate with a zero part means the caller wants the answer in the slot's own units.
        if (editRate.numerator == 0 || editRate.denominator == 0) {
            editRate = slotRate;
        }
        LornPtr<IAAFSegment> segment;
        lorncheck(slot->GetSegment(&segment));
        aafLength_t sum = 0;
        if (LornPtr<IAAFSequence> sequence = Query<IAAFSequence>(segment.get(), IID_IAAFSequence)) {
            aafUInt32 count = 0;
            lorncheck(sequence->CountComponents(&count));
            // An index past the end is allowed and yields the length of the whole sequence;
            // kWholeSlot depends on this.
            for (aafUInt32 i = 0; i < count && i < index; ++i) {
                LornPtr<IAAFComponent> component;
                lorncheck(sequence->GetComponentAt(i, &component));
                aafLength_t length = 0;
                lorncheck(component->GetLength(&length));
                sum += length;
            }
        } else {
            // A bare segment counts as one component, so an index above 0 means the position after
            // it, which is its full length.
            lorncheck(Require<IAAFComponent>(segment.get(), IID_IAAFComponent)->GetLength(&sum));
        }
        *position = TranslateLength(sum, slotRate, editRate);
        return 0;
    });
}

// Finds the component covering a position by adding up lengths until the running end passes it.
// With lengths 100 and 50, position 99 gives component 0, position 100 gives component 1, and 150
// is not found, as ends are exclusive. A component of length zero is passed over, since it does
// not move the end. The caller receives an owned reference.
int32_t LocateComponent(IAAFFile* file, IAAFMob* mob, IAAFMobSlot* slot, long long position, aafRational_t editRate,
                        IAAFComponent** component, unsigned int* index) {
    if (file == nullptr || mob == nullptr || slot == nullptr || component == nullptr) {
        return kInvalidArg;
    }
    *component = nullptr;
    return Answer([&] {
        LornPtr<IAAFTimelineMobSlot> timeline = Query<IAAFTimelineMobSlot>(slot, IID_IAAFTimelineMobSlot);
        // The lengths below are in slot units, so the position must be too. A rate with a zero
        // part, or a slot that is not a timeline, means the position is taken as it stands.
        if (timeline && editRate.numerator != 0 && editRate.denominator != 0) {
            position = TranslatePosition(position, editRate, EditRateOf(timeline.get()));
        }
        // Hands the found component's reference over to the caller; `index` may be null when the
        // caller wants only the component.
        auto answer = [&](LornPtr<IAAFComponent>& found, unsigned int at) {
            *component = found.detach();
            if (index != nullptr) {
                *index = at;
            }
            return 0;
        };
        LornPtr<IAAFSegment> segment;
        lorncheck(slot->GetSegment(&segment));
        LornPtr<IAAFSequence> sequence = Query<IAAFSequence>(segment.get(), IID_IAAFSequence);
        if (!sequence) {
            LornPtr<IAAFComponent> only = Require<IAAFComponent>(segment.get(), IID_IAAFComponent);
            aafLength_t length = 0;
            lorncheck(only->GetLength(&length));
            return position < length ? answer(only, 0) : kResultNotFound;
        }
        aafUInt32 count = 0;
        if (sequence->CountComponents(&count) < 0) {
            return kResultNotFound;
        }
        aafPosition_t end = 0;
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFComponent> candidate;
            lorncheck(sequence->GetComponentAt(i, &candidate));
            aafLength_t length = 0;
            lorncheck(candidate->GetLength(&length));
            end += length;
            if (position < end) {
                return answer(candidate, i);
            }
        }
        return kResultNotFound;
    });
}

// Copies one component, choosing between append and reuse by comparing its start in the source
// with the end of the destination slot. Take source lengths 100 and 50 at equal rates and the
// second component, which starts at 100: a destination ending at 100 gets it appended, one ending
// at 150 has its covering component updated, and one ending at 40 is refused. `index` must be the
// component's place in the source slot, since the start is worked out from it.
int32_t AAFImportComponent(IAAFFile* destFile, IAAFMob* destMob, IAAFMobSlot* destSlot, IAAFFile* srcFile,
                           IAAFMob* srcMob, IAAFMobSlot* srcSlot, IAAFComponent* srcComponent, unsigned int index) {
    if (destFile == nullptr || destMob == nullptr || destSlot == nullptr || srcFile == nullptr || srcMob == nullptr ||
        srcSlot == nullptr || srcComponent == nullptr) {
        return kInvalidArg;
    }
    return Answer([&] {
        aafLength_t length = 0;
        lorncheck(srcComponent->GetLength(&length));

        // On timelines the component goes where it starts in the source, measured in source units.
        LornPtr<IAAFComponent> existing;
        LornPtr<IAAFTimelineMobSlot> srcTimeline = Query<IAAFTimelineMobSlot>(srcSlot, IID_IAAFTimelineMobSlot);
        LornPtr<IAAFTimelineMobSlot> destTimeline = Query<IAAFTimelineMobSlot>(destSlot, IID_IAAFTimelineMobSlot);
        // If either slot is not a timeline there are no positions to compare; `existing` stays
        // null and the component is treated as new.
        if (srcTimeline && destTimeline) {
            const aafRational_t srcRate = EditRateOf(srcTimeline.get());
            length = TranslateLength(length, srcRate, EditRateOf(destTimeline.get()));
            // Both start at zero because the calculation leaves its output untouched for index 0.
            // Both are asked for at the source rate, so they can be compared directly, while
            // `length` is already in destination units for the new or resized component.
            long long srcStart = 0;
            long long destEnd = 0;
            lorncheck(CalculateLeadingSpaceOfComponent(srcFile, srcMob, srcSlot, index, srcRate, &srcStart));
            lorncheck(CalculateLeadingSpaceOfComponent(destFile, destMob, destSlot, kWholeSlot, srcRate, &destEnd));
            if (srcStart > destEnd) {
                return kUnexpected;  // gaps are not filled
            }
            if (srcStart < destEnd) {
                if (LocateComponent(destFile, destMob, destSlot, srcStart, srcRate, &existing, nullptr) < 0) {
                    return kUnexpected;
                }
                aafLength_t existingLength = 0;
                lorncheck(existing->GetLength(&existingLength));
                // A reused component is only ever lengthened. The refresh then brings the
                // sequence's own length into line, and since it moves the same component object,
                // `existing` is still the one to update below.
                if (existingLength < length) {
                    lorncheck(existing->SetLength(length));
                    lorncheck(RefreshSequenceLength(destFile, destMob, destSlot));
                }
            }
        }

        LornPtr<IAAFDictionary> dictionary = DictionaryOf(destFile);
        CAAFBuiltinDefs defs(dictionary.get());
        IAAFDataDef* dataDef = nullptr;
        // Only a new component needs a data definition. An unsupported kind throws here, before
        // anything is appended.
        if (!existing) {
            LornPtr<IAAFDataDef> srcDataDef;
            lorncheck(srcComponent->GetDataDef(&srcDataDef));
            dataDef = ComponentDataDef(defs, GetDataDefType(srcDataDef.get()));
        }

        LornPtr<IAAFComponent> created;
        if (LornPtr<IAAFSourceClip> clip = Query<IAAFSourceClip>(srcComponent, IID_IAAFSourceClip)) {
            // The reference is copied as it stands, with its mob id, slot id and start time. A
            // reused component must itself be a source clip, and correspondingly a timecode in the
            // branch below.
            aafSourceRef_t reference{};
            lorncheck(clip->GetSourceReference(&reference));
            if (!existing) {
                created = Create<IAAFComponent>(defs.cdSourceClip(), IID_IAAFComponent);
                lorncheck(Require<IAAFSourceClip>(created.get(), IID_IAAFSourceClip)->Initialize(dataDef, length, reference));
            } else {
                lorncheck(Require<IAAFSourceClip>(existing.get(), IID_IAAFSourceClip)->SetSourceReference(reference));
            }
            // The referenced mob comes along when the source file holds it.
            LornPtr<IAAFHeader> srcHeader;
            lorncheck(srcFile->GetHeader(&srcHeader));
            LornPtr<IAAFMob> referenced;
            // A reference to a mob the source file does not hold is no error: the clip keeps the
            // reference and nothing further is brought over.
            if (srcHeader->LookupMob(reference.sourceID, &referenced) >= 0) {
                LornPtr<IAAFMob> counterpart;
                lorncheck(EnsureGetMob(destFile, srcFile, referenced.get(), &counterpart));
                // This is where the import recurses, through the referenced mob's slots to their
                // components and on to the mobs those reference. ImportGuard ends the descent when
                // the chain comes round again.
                lorncheck(AAFImportMob(destFile, counterpart.get(), srcFile, referenced.get()));
            }
        } else if (LornPtr<IAAFTimecode> timecode = Query<IAAFTimecode>(srcComponent, IID_IAAFTimecode)) {
            aafTimecode_t value{};
            lorncheck(timecode->GetTimecode(&value));
            if (!existing) {
                created = Create<IAAFComponent>(defs.cdTimecode(), IID_IAAFComponent);
                lorncheck(Require<IAAFTimecode>(created.get(), IID_IAAFTimecode)->Initialize(length, &value));
            } else {
                lorncheck(Require<IAAFTimecode>(existing.get(), IID_IAAFTimecode)->SetTimecode(&value));
            }
        }
        // Other kinds (fillers, nested sequences, ...) are not copied: appending nothing is refused.
        if (!existing) {
            lorncheck(AppendComponent(destFile, destMob, destSlot, created.get()));
        }
        return 0;
    });
}

// Imports the components from first to last and stops at the first failure, returning its code;
// components already imported stay in the destination. A sequence whose components cannot be
// counted is treated as empty and succeeds.
int32_t AAFImportSequence(IAAFFile* destFile, IAAFMob* destMob, IAAFMobSlot* destSlot, IAAFFile* srcFile,
                          IAAFMob* srcMob, IAAFMobSlot* srcSlot, IAAFSequence* srcSequence) {
    if (destFile == nullptr || destMob == nullptr || destSlot == nullptr || srcFile == nullptr || srcMob == nullptr ||
        srcSequence == nullptr) {
        return kInvalidArg;
    }
    return Answer([&] {
        aafUInt32 count = 0;
        if (srcSequence->CountComponents(&count) < 0) {
            return 0;
        }
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFComponent> component;
            lorncheck(srcSequence->GetComponentAt(i, &component));
            // Ascending order matters because AAFImportComponent does not fill gaps. With source
            // lengths 100 and 50 going into an empty slot at the same rate, the first append moves
            // the destination's end to 100, exactly where the second one starts.
            const int32_t result =
                AAFImportComponent(destFile, destMob, destSlot, srcFile, srcMob, srcSlot, component.get(), i);
            if (result < 0) {
                return result;
            }
        }
        return 0;
    });
}

// Merges a source slot into the destination slot with the same id, or into a new one made for it.
// A nonzero `slotID` picks the destination slot instead of the source slot's own id. The
// destination slot must exist before its components are imported, as they are placed against its
// current end.
int32_t AAFImportSlot(IAAFFile* destFile, IAAFMob* destMob, IAAFFile* srcFile, IAAFMob* srcMob, IAAFMobSlot* srcSlot,
                      unsigned int slotID) {
    if (destFile == nullptr || destMob == nullptr || srcFile == nullptr || srcMob == nullptr || srcSlot == nullptr) {
        return kInvalidArg;
    }
    return Answer([&] {
        aafSlotID_t id = slotID;
        if (id == 0) {
            lorncheck(srcSlot->GetSlotID(&id));
        }
        LornPtr<IAAFMobSlot> destSlot;
        if (destMob->LookupSlot(id, &destSlot) < 0) {
            lorncheck(CreateNewSlot(destFile, destMob, srcFile, srcMob, srcSlot, &destSlot, id));
        } else if (destSlot.get() == srcSlot) {
            return 0;
        } else {
            LornPtr<IAAFDataDef> destDataDef;
            lorncheck(destSlot->GetDataDef(&destDataDef));
            LornPtr<IAAFDataDef> srcDataDef;
            lorncheck(srcSlot->GetDataDef(&srcDataDef));
            aafBoolean_t same = kAAFFalse;
            // An equal id does not mean equal content: a picture slot must not receive the
            // components of a sound slot, so a differing data definition stops the import before
            // the slot is touched.
            lorncheck(destDataDef->IsDataDefOf(srcDataDef.get(), &same));
            if (same == kAAFFalse) {
                return kUnexpected;
            }
        }
        LornPtr<IAAFSegment> segment;
        lorncheck(srcSlot->GetSegment(&segment));
        if (LornPtr<IAAFSequence> sequence = Query<IAAFSequence>(segment.get(), IID_IAAFSequence)) {
            lorncheck(AAFImportSequence(destFile, destMob, destSlot.get(), srcFile, srcMob, srcSlot, sequence.get()));
        } else {
            // A segment that is not a sequence is imported as a single component at index 0, so
            // its start is 0.
            LornPtr<IAAFComponent> component = Require<IAAFComponent>(segment.get(), IID_IAAFComponent);
            lorncheck(AAFImportComponent(destFile, destMob, destSlot.get(), srcFile, srcMob, srcSlot, component.get(), 0));
        }
        return 0;
    });
}

// Merges the source mob's slots into an existing destination mob, usually one obtained from
// EnsureGetMob. It runs for a mob just cloned as well, because that walk over the components is
// what brings in the mobs they reference.
int32_t AAFImportMob(IAAFFile* destFile, IAAFMob* destMob, IAAFFile* srcFile, IAAFMob* srcMob) {
    if (destFile == nullptr || destMob == nullptr || srcFile == nullptr || srcMob == nullptr) {
        return kInvalidArg;
    }
    if (destMob == srcMob) {
        return 0;
    }
    return Answer([&] {
        aafMobID_t id{};
        lorncheck(srcMob->GetMobID(&id));
        // The guard lives until the slot loop is done, so it covers all nested imports. If a clip
        // in mob A references mob B and one in B references A, the inner import of A finds it busy
        // and returns 0, and the outer one carries on.
        ImportGuard guard(srcFile, id);
        if (!guard.Entered()) {
            return 0;  // this mob is being merged further up the chain already
        }
        aafNumSlots_t count = 0;
        // A mob whose slots cannot be counted has nothing to merge, which is a success.
        if (srcMob->CountSlots(&count) < 0) {
            return 0;
        }
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFMobSlot> slot;
            lorncheck(srcMob->GetSlotAt(i, &slot));
            // Passing 0 keeps the source slot's own id, so slot ids inside copied source
            // references still fit the destination mob. A failure ends the loop, and slots merged
            // earlier stay.
            const int32_t result = AAFImportSlot(destFile, destMob, srcFile, srcMob, slot.get(), 0);
            if (result < 0) {
                return result;
            }
        }
        return 0;
    });
}

// Entry point of the import: it settles which master mob is to be merged, makes sure the
// destination has a mob with that id, and lets AAFImportMob do the rest. Failing to find a master
// mob in the source ends the import with that result.
int32_t AAFImportClip(IAAFFile* destFile, IAAFFile* srcFile, bool skipMasterMobCheck) {
    if (destFile == nullptr || srcFile == nullptr) {
        return kInvalidArg;
    }
    return Answer([&] {
        LornPtr<IAAFHeader> destHeader;
        lorncheck(destFile->GetHeader(&destHeader));
        LornPtr<IAAFHeader> srcHeader;
        lorncheck(srcFile->GetHeader(&srcHeader));
        LornPtr<IAAFMob> srcMaster;
        const int32_t found = GetMasterMob(srcFile, &srcMaster);
        if (found < 0) {
            return found;
        }
        aafMobID_t id{};
        lorncheck(srcMaster->GetMobID(&id));
        // The check refuses a destination whose master mob has another id, before anything is
        // written to it. A destination without a master mob passes and receives the source's. With
        // `skipMasterMobCheck` set, the source's master mob is imported whatever the destination
        // already holds.
        if (!skipMasterMobCheck) {
            LornPtr<IAAFMob> destMaster;
            if (GetMasterMob(destFile, &destMaster) >= 0 && destMaster) {
                aafMobID_t destId{};
                lorncheck(destMaster->GetMobID(&destId));
                if (!IsEqualMobID(destId, id)) {
                    return kResultMasterMobMismatch;
                }
            }
        }
        LornPtr<IAAFMob> destMaster;
        // This has to come first because AAFImportMob merges only into a mob that already exists
        // in the destination.
        lorncheck(EnsureGetMob(destFile, srcFile, srcMaster.get(), &destMaster));
        lorncheck(AAFImportMob(destFile, destMaster.get(), srcFile, srcMaster.get()));
        return 0;
    });
}

}  // namespace Vesk::AAFUtils
