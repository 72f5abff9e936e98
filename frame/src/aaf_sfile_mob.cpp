// The source-file mob of a master mob: one mob beneath the master's source mobs that locates all
// their essence, so the derivation chain runs master mob, source mob, source-file mob.
//
// Everything is built unattached and every re-pointing is planned first; only then is the new
// mob added and the source clips re-pointed, so a failure leaves the caller's file as it was.
#include <vector>

#include "aaf_util_internal.h"
#include "drusk/vesk_time.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_utils.h"

namespace Vesk::AAFUtils {

using namespace detail;

namespace {

// Edit units in 24 hours at `rate`, to the nearest unit; 0 for a rate that is not positive.
aafLength_t DayLength(const aafRational_t& rate) {
    if (!ValidRate(rate)) {
        return 0;
    }
    const __int128 twice = static_cast<__int128>(rate.numerator) * 86400 * 2 + rate.denominator;
    return static_cast<aafLength_t>(twice / (static_cast<__int128>(rate.denominator) * 2));
}

// The master slot's picture or sound slot mirrored into the new mob: same id, name, rate, origin
// and physical number, holding one source clip that references nothing.
void MirrorSlot(CAAFBuiltinDefs& defs, IAAFMob* newMob, IAAFMobSlot* masterSlot, const _AAFMobSlotInfo& info) {
    LornPtr<IAAFMobSlot> slot = Create<IAAFMobSlot>(defs.cdTimelineMobSlot(), IID_IAAFMobSlot);
    LornPtr<IAAFDataDef> dataDef;
    lorncheck(masterSlot->GetDataDef(&dataDef));
    LornPtr<IAAFTimelineMobSlot> timeline = Require<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot);
    lorncheck(timeline->Initialize());
    lorncheck(slot->SetSlotID(info.slotID));
    lorncheck(slot->SetName(info.name.GetWCHARString()));
    lorncheck(timeline->SetEditRate(info.editRate));
    lorncheck(timeline->SetOrigin(info.origin));
    lorncheck(slot->SetPhysicalNum(info.physicalNum));

    LornPtr<IAAFSequence> sequence = Create<IAAFSequence>(defs.cdSequence(), IID_IAAFSequence);
    lorncheck(sequence->Initialize(dataDef.get()));
    lorncheck(slot->SetSegment(Require<IAAFSegment>(sequence.get(), IID_IAAFSegment).get()));

    const aafLength_t used = CalculateSlotLength(masterSlot);
    const aafLength_t day = DayLength(info.editRate);
    const aafLength_t length = day > used ? used + day : used;
    LornPtr<IAAFSourceClip> clip = Create<IAAFSourceClip>(defs.cdSourceClip(), IID_IAAFSourceClip);
    lorncheck(clip->Initialize(dataDef.get(), length, aafSourceRef_t{}));
    LornPtr<IAAFComponent> component = Require<IAAFComponent>(clip.get(), IID_IAAFComponent);
    lorncheck(component->SetLength(length));
    lorncheck(sequence->AppendComponent(component.get()));
    lorncheck(newMob->AppendSlot(slot.get()));
}

// A new timecode component with `value`, whose length is a whole day at the value's rate.
LornPtr<IAAFComponent> NewTimecode(CAAFBuiltinDefs& defs, IAAFSequence* sequence, aafLength_t length,
                                   aafTimecode_t value, bool drop) {
    LornPtr<IAAFTimecode> timecode = Create<IAAFTimecode>(defs.cdTimecode(), IID_IAAFTimecode);
    LornPtr<IAAFComponent> component = Require<IAAFComponent>(timecode.get(), IID_IAAFComponent);
    lorncheck(timecode->Initialize(length, &value));
    LornPtr<IAAFDataDef> dataDef;
    lorncheck(component->GetDataDef(&dataDef));
    lorncheck(sequence->Initialize(dataDef.get()));
    lorncheck(component->SetLength(static_cast<aafLength_t>(Vesk::GetMaxDuration(value.fps, drop))));
    return component;
}

struct Repoint {
    LornPtr<IAAFSourceClip> clip;
    aafSourceRef_t before;
    aafSourceRef_t after;
};

// The source clips of the source slots that the master slot's clips use, each with the reference
// it is to get: the new mob, the master slot, and the position in the master slot.
void PlanRepoints(IAAFFile* file, IAAFMob* master, const aafMobID_t& newId, std::vector<Repoint>& plan) {
    aafNumSlots_t count = 0;
    lorncheck(master->CountSlots(&count));
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFMobSlot> slot;
        lorncheck(master->GetSlotAt(i, &slot));
        _AAFMobSlotInfo info;
        lorncheck(GetMobSlotInfo(slot.get(), &info));
        if (!Query<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot)) {
            continue;
        }
        LornPtrList<IAAFComponent> components;
        lorncheck(GetAllComponents(slot.get(), components));
        aafPosition_t position = 0;
        for (IAAFComponent* component : components) {
            aafLength_t length = 0;
            lorncheck(component->GetLength(&length));
            LornPtr<IAAFSourceClip> clip = Query<IAAFSourceClip>(component, IID_IAAFSourceClip);
            LornPtr<IAAFMob> source;
            LornPtr<IAAFMobSlot> sourceSlot;
            aafSourceRef_t reference{};
            if (clip) {
                lorncheck(clip->GetSourceReference(&reference));
            }
            if (!clip || GetMob(file, reference.sourceID, IID_IAAFMob, source.OutArg()) < 0 ||
                source->LookupSlot(reference.sourceSlotID, &sourceSlot) < 0) {
                position += length;
                continue;
            }
            _AAFMobSlotInfo sourceInfo;
            lorncheck(GetMobSlotInfo(sourceSlot.get(), &sourceInfo));
            LornPtrList<IAAFComponent> sourceComponents;
            lorncheck(GetAllComponents(sourceSlot.get(), sourceComponents));
            aafPosition_t start = TranslatePosition(position - reference.startTime, info.editRate, sourceInfo.editRate);
            for (IAAFComponent* sourceComponent : sourceComponents) {
                if (LornPtr<IAAFSourceClip> target = Query<IAAFSourceClip>(sourceComponent, IID_IAAFSourceClip)) {
                    Repoint repoint{target, {}, aafSourceRef_t{newId, info.slotID, start}};
                    lorncheck(target->GetSourceReference(&repoint.before));
                    plan.push_back(std::move(repoint));
                }
                aafLength_t sourceLength = 0;
                lorncheck(sourceComponent->GetLength(&sourceLength));
                start += sourceLength;
            }
            position += length;
        }
    }
}

int32_t Generate(IAAFFile* file, IAAFMob* masterArgument, IAAFMob** newMobOut) {
    LornPtr<IAAFMob> master;
    master = masterArgument;
    if (!master) {
        const int32_t found = GetMasterMob(file, &master);
        if (found < 0) {
            return found;
        }
    }

    // 1. The source mobs, which must be the ends of the chain.
    LornPtrList<IAAFMob> sources;
    lorncheck(FindSourceMobs(master.get(), sources));
    for (IAAFMob* source : sources) {
        LornPtrList<IAAFMob> further;
        if (FindSourceMobs(source, further) >= 0 && !further.empty()) {
            return kUnexpected;
        }
    }

    // 2, 3. The new mob with an import descriptor.
    LornPtr<IAAFDictionary> dictionary;
    lorncheck(file->GetDictionary(&dictionary));
    CAAFBuiltinDefs defs(dictionary.get());
    LornPtr<IAAFMob> newMob = Create<IAAFMob>(defs.cdSourceMob(), IID_IAAFMob);
    LornPtr<IAAFSourceMob> newSource = Require<IAAFSourceMob>(newMob.get(), IID_IAAFSourceMob);
    lorncheck(newSource->Initialize());
    LornPtr<IAAFEssenceDescriptor> descriptor =
        Create<IAAFEssenceDescriptor>(defs.cdImportDescriptor(), IID_IAAFEssenceDescriptor);
    lorncheck(Require<IAAFImportDescriptor>(descriptor.get(), IID_IAAFImportDescriptor)->Initialize());
    lorncheck(newSource->SetEssenceDescriptor(descriptor.get()));

    // 4. A network locator for every locator of the source mobs, in order.
    for (IAAFMob* source : sources) {
        LornPtr<IAAFSourceMob> sourceMob = Query<IAAFSourceMob>(source, IID_IAAFSourceMob);
        if (!sourceMob) {
            continue;
        }
        LornPtr<IAAFEssenceDescriptor> sourceDescriptor;
        lorncheck(sourceMob->GetEssenceDescriptor(&sourceDescriptor));
        aafUInt32 locators = 0;
        if (sourceDescriptor->CountLocators(&locators) < 0) {
            continue;
        }
        for (aafUInt32 i = 0; i < locators; ++i) {
            LornPtr<IAAFLocator> locator;
            lorncheck(sourceDescriptor->GetLocatorAt(i, &locator));
            aafUInt32 size = 0;
            if (locator->GetPathBufLen(&size) < 0 || size == 0) {
                continue;
            }
            std::vector<aafCharacter> path(size, 0);
            lorncheck(locator->GetPath(path.data(), size));
            path.back() = 0;
            LornPtr<IAAFLocator> copy = Create<IAAFLocator>(defs.cdNetworkLocator(), IID_IAAFLocator);
            lorncheck(Require<IAAFNetworkLocator>(copy.get(), IID_IAAFNetworkLocator)->Initialize());
            lorncheck(copy->SetPath(path.data()));
            lorncheck(descriptor->AppendLocator(copy.get()));
        }
    }

    // 5. The id derived from the master's, and its name.
    aafMobID_t masterId{};
    lorncheck(master->GetMobID(&masterId));
    const aafMobID_t newId = DerivedMobID(masterId);
    lorncheck(newMob->SetMobID(newId));
    _AAFMobInfo masterInfo;
    lorncheck(GetMobInfo(master.get(), &masterInfo));
    lorncheck(newMob->SetName(masterInfo.name.GetWCHARString()));

    // 6. Mirrored picture and sound slots; the timecode's rate and length come from the last
    // picture slot, or without one from the first sound slot.
    LornPtr<IAAFMobSlot> timecodeSlot;
    aafRational_t timecodeRate{0, 0};
    bool rateFromTimecodeSlot = false;
    aafPosition_t timecodeOrigin = 0;
    aafUInt32 timecodePhysical = 0;
    aafRational_t rateSource{0, 0};
    aafLength_t timecodeLength = 0;
    aafNumSlots_t count = 0;
    lorncheck(master->CountSlots(&count));
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFMobSlot> slot;
        lorncheck(master->GetSlotAt(i, &slot));
        _AAFMobSlotInfo info;
        lorncheck(GetMobSlotInfo(slot.get(), &info));
        const bool firstRate = info.dataDefType == kDataDefSound && rateSource.denominator == 0;
        if (info.dataDefType == kDataDefTimecode) {
            if (!timecodeSlot) {
                timecodeSlot = slot;
            } else {
                LornPtr<IAAFTimelineMobSlot> first =
                    Require<IAAFTimelineMobSlot>(timecodeSlot.get(), IID_IAAFTimelineMobSlot);
                lorncheck(first->GetEditRate(&timecodeRate));
                lorncheck(first->GetOrigin(&timecodeOrigin));
                lorncheck(timecodeSlot->GetPhysicalNum(&timecodePhysical));
                rateFromTimecodeSlot = true;
            }
        } else if (info.dataDefType == kDataDefPicture || info.dataDefType == kDataDefSound) {
            if (info.dataDefType == kDataDefPicture || firstRate) {
                timecodeLength = CalculateSlotLength(slot.get());
                rateSource = info.editRate;
                if (!ValidRate(timecodeRate)) {
                    timecodeRate = info.editRate;
                }
            }
            MirrorSlot(defs, newMob.get(), slot.get(), info);
        }
    }
    // The timecode counts in the units of the slot that gave its length, so it takes that slot's
    // rate too unless a timecode slot gave one.
    if (!rateFromTimecodeSlot && ValidRate(rateSource)) {
        timecodeRate = rateSource;
    }

    // 7. "TC1": the master's timecode copied, or one from zero at the rate source's frame rate.
    if (!ValidRate(timecodeRate) || (!timecodeSlot && rateSource.denominator == 0)) {
        return kResultNoEditRate;
    }
    const unsigned int timecodeId = FindUsableSlotID(newMob.get(), 1);
    LornPtr<IAAFTimelineMobSlot> timecodeTimeline =
        Create<IAAFTimelineMobSlot>(defs.cdTimelineMobSlot(), IID_IAAFTimelineMobSlot);
    lorncheck(timecodeTimeline->Initialize());
    LornPtr<IAAFMobSlot> timecodeMobSlot = Require<IAAFMobSlot>(timecodeTimeline.get(), IID_IAAFMobSlot);
    lorncheck(timecodeMobSlot->SetSlotID(timecodeId));
    lorncheck(timecodeMobSlot->SetName(L"TC1"));
    LornPtr<IAAFSequence> timecodes = Create<IAAFSequence>(defs.cdSequence(), IID_IAAFSequence);
    if (!timecodeSlot) {
        const aafUInt16 fps = static_cast<aafUInt16>(rateSource.numerator / rateSource.denominator);
        LornPtr<IAAFComponent> component =
            NewTimecode(defs, timecodes.get(), timecodeLength, aafTimecode_t{0, kAAFTcNonDrop, fps}, false);
        lorncheck(timecodes->AppendComponent(component.get()));
    } else {
        LornPtrList<IAAFComponent> components;
        GetAllComponents(timecodeSlot.get(), components);  // none: the sequence stays empty
        for (IAAFComponent* component : components) {
            LornPtr<IAAFTimecode> source = Require<IAAFTimecode>(component, IID_IAAFTimecode);
            aafTimecode_t value{};
            lorncheck(source->GetTimecode(&value));
            aafLength_t length = 0;
            lorncheck(component->GetLength(&length));
            LornPtr<IAAFComponent> copy = NewTimecode(defs, timecodes.get(), length, value, value.drop == kAAFTcDrop);
            lorncheck(timecodes->AppendComponent(copy.get()));
        }
    }
    lorncheck(timecodeMobSlot->SetSegment(Require<IAAFSegment>(timecodes.get(), IID_IAAFSegment).get()));
    lorncheck(timecodeTimeline->SetEditRate(timecodeRate));
    lorncheck(timecodeTimeline->SetOrigin(timecodeOrigin));
    lorncheck(timecodeMobSlot->SetPhysicalNum(timecodePhysical));
    lorncheck(newMob->AppendSlot(timecodeMobSlot.get()));

    // 8. What is to be re-pointed, read before anything in the file changes.
    std::vector<Repoint> plan;
    PlanRepoints(file, master.get(), newId, plan);

    // 9. The new mob joins the file, then the clips are re-pointed; a refusal undoes both.
    LornPtr<IAAFHeader> header;
    lorncheck(file->GetHeader(&header));
    lorncheck(header->AddMob(newMob.get()));
    for (size_t done = 0; done < plan.size(); ++done) {
        const HRESULT result = plan[done].clip->SetSourceReference(plan[done].after);
        if (result < 0) {
            while (done-- > 0) {
                plan[done].clip->SetSourceReference(plan[done].before);
            }
            header->RemoveMob(newMob.get());
            return result;
        }
    }
    if (newMobOut != nullptr) {
        *newMobOut = newMob.detach();
    }
    return 0;
}

}  // namespace

int32_t GenerateSFILEMobForMasterMob(IAAFFile* file, IAAFMob* masterMob, IAAFMob** newMob) {
    if (file == nullptr) {
        return kInvalidArg;
    }
    if (newMob != nullptr) {
        *newMob = nullptr;
    }
    return Answer([&] { return Generate(file, masterMob, newMob); });
}

}  // namespace Vesk::AAFUtils
