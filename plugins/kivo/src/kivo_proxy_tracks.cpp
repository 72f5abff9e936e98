// A proxy master mob's tracks in the card's layout: numbered from 1, named "V1" and "A1", "A2",
// ..., each a sequence of one source clip into the file mob's track of the same number, and
// silent audio tracks for the clip's audio that the proxy does not carry.
#include <cstdio>

#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_data_defs.h"
#include "frame/lorn_guard.h"
#include "kivo_aaf_steps.h"
#include "kivo_master_clips.h"

namespace Vesk::Impl {

using namespace kivo_aaf;

namespace {

// "A" and the audio number, as the track names are made (20 wide characters at most).
std::wstring AudioTrackName(unsigned int number) {
    // The widest int, sign included, takes 11 characters; with the "A" and the closing zero that
    // is 13, so the buffer cannot overflow.
    wchar_t name[20] = {};
    std::swprintf(name, 20, L"A%d", static_cast<int>(number));
    return name;
}

}  // namespace

void KivoMasterClips::ApplyProxyEditRate(IAAFTimelineMobSlot* slot) const {
    aafRational_t rate{0, 0};
    lorncheck(slot->GetEditRate(&rate));
    aafRational_t changed = rate;
    // Only the numerator is compared. A numerator of 2398 becomes the exact 24000/1001 with or
    // without the conversion flag; 25 turns into 50 and 30000/1001 into 60000/1001 only when the
    // flag is set.
    if (rate.numerator == 2398) {
        changed = {24000, 1001};
    } else if (m_NeedFrameRateConvert != 0 && rate.numerator == 25) {
        changed = {50, 1};
    } else if (m_NeedFrameRateConvert != 0 && rate.numerator == 30000) {
        changed = {60000, 1001};
    }
    if (changed.numerator != rate.numerator || changed.denominator != rate.denominator) {
        lorncheck(slot->SetEditRate(changed));
    }
}

// Rebuilds each slot of the mob in place: it is renumbered and renamed, its rate and length are
// adapted, and its segment is replaced by a sequence around a new source clip. With a picture and
// two audio slots the ids are 1, 2 and 3, the names V1, A1 and A2, and the caller gets back slot
// id 4 and audio number 3, which serve as the first values of the filler tracks.
int32_t KivoMasterClips::AddSequenceToMasterMob(IAAFDictionary* dictionary, IAAFMob* masterMob,
                                                unsigned int& nextSlotID, unsigned short& nextAudioNumber) {
    if (dictionary == nullptr || masterMob == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        CAAFBuiltinDefs defs(dictionary);
        nextAudioNumber = 1;
        nextSlotID = 1;
        LornPtr<IEnumAAFMobSlots> slots;
        lorncheck(masterMob->GetSlots(&slots));
        unsigned int index = 0;
        for (LornPtr<IAAFMobSlot> slot; Next(slots.get(), slot);) {
            ++index;
            LornPtr<IAAFDataDef> dataDef = DataDefOf(slot.get());
            lorncheck(slot->SetSlotID(index));
            nextSlotID = nextSlotID > index ? nextSlotID : index;
            aafBoolean_t picture = kAAFFalse;
            lorncheck(dataDef->IsPictureKind(&picture));
            if (picture != kAAFFalse) {
                lorncheck(slot->SetPhysicalNum(1));
                lorncheck(slot->SetName(L"V1"));
            } else {
                // Every track that is not a picture, a timecode or data track too, counts as audio.
                lorncheck(slot->SetPhysicalNum(nextAudioNumber));
                lorncheck(slot->SetName(AudioTrackName(nextAudioNumber).c_str()));
                ++nextAudioNumber;
            }
            LornPtr<IAAFTimelineMobSlot> timeline = Require<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot);
            LornPtr<IAAFSegment> segment;
            lorncheck(slot->GetSegment(&segment));
            ApplyProxyEditRate(timeline.get());

            // The old segment has to be a source clip itself, because its length and its reference
            // are carried over to the new clip.
            LornPtr<IAAFComponent> component = Require<IAAFComponent>(segment.get(), IID_IAAFComponent);
            aafLength_t length = 0;
            lorncheck(component->GetLength(&length));
            // Twice the units at twice the rate last just as long: 100 at 25 a second become 200
            // at 50, both four seconds.
            if (m_NeedFrameRateConvert != 0) {
                length *= 2;
                lorncheck(component->SetLength(length));
            }
            aafSourceRef_t reference{};
            lorncheck(Require<IAAFSourceClip>(segment.get(), IID_IAAFSourceClip)->GetSourceReference(&reference));
            // The mob id and start position are kept from the old clip. Only the slot changes, so
            // slot 2 here refers to slot 2 of the mob behind it.
            reference.sourceSlotID = index;

            LornPtr<IAAFSequence> sequence;
            lorncheck(defs.cdSequence()->CreateInstance(IID_IAAFSequence, Out(sequence)));
            lorncheck(sequence->Initialize(dataDef.get()));
            LornPtr<IAAFSourceClip> clip;
            lorncheck(defs.cdSourceClip()->CreateInstance(IID_IAAFSourceClip, Out(clip)));
            // The clip starts with an empty reference and gets the real one once it is in the
            // sequence.
            lorncheck(clip->Initialize(dataDef.get(), length, aafSourceRef_t{}));
            lorncheck(sequence->AppendComponent(Require<IAAFComponent>(clip.get(), IID_IAAFComponent).get()));
            lorncheck(clip->SetSourceReference(reference));
            lorncheck(slot->SetSegment(Require<IAAFSegment>(sequence.get(), IID_IAAFSegment).get()));
        }
        // The loop leaves the highest id in use, and one more is the first free one: 4 after slots
        // 1 to 3.
        ++nextSlotID;
        return static_cast<int32_t>(LORN_OK);
    });
}

// Meant to run after AddSequenceToMasterMob: the first track then has its final rate and length,
// and the numbers that method returned are free. With count 2, slot id 4 and audio number 3 it
// adds slots 4 and 5 named A3 and A4. The three values are read and not changed, and a count of 0
// adds nothing.
int32_t KivoMasterClips::AddFillerAudioTracksToMasterMob(IAAFDictionary* dictionary, IAAFMob* masterMob,
                                                         unsigned short& count, unsigned int& firstSlotID,
                                                         unsigned short& firstAudioNumber) {
    if (dictionary == nullptr || masterMob == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        CAAFBuiltinDefs defs(dictionary);
        LornPtr<IEnumAAFMobSlots> slots;
        lorncheck(masterMob->GetSlots(&slots));
        LornPtr<IAAFMobSlot> first;
        // A mob without slots has nothing to copy the rate and length from, so it is refused here.
        lorncheck(slots->NextOne(&first));
        // The silent tracks run at the first track's rate and last as long as it does.
        LornPtr<IAAFTimelineMobSlot> firstTimeline = Query<IAAFTimelineMobSlot>(first.get(), IID_IAAFTimelineMobSlot);
        aafRational_t editRate{0, 0};
        firstTimeline->GetEditRate(&editRate);
        LornPtr<IAAFSegment> segment;
        lorncheck(first->GetSegment(&segment));
        aafLength_t length = 0;
        lorncheck(Require<IAAFComponent>(segment.get(), IID_IAAFComponent)->GetLength(&length));
        LornPtr<IAAFDataDef> sound;
        lorncheck(dictionary->LookupDataDef(DDEF_Sound, &sound));

        for (unsigned int i = 0; i < count; ++i) {
            // Each round builds its own objects, because an AAF object can belong to one owner
            // only and a slot owns its segment.
            LornPtr<IAAFSequence> sequence;
            lorncheck(defs.cdSequence()->CreateInstance(IID_IAAFSequence, Out(sequence)));
            lorncheck(sequence->Initialize(sound.get()));
            LornPtr<IAAFFiller> filler;
            lorncheck(defs.cdFiller()->CreateInstance(IID_IAAFFiller, Out(filler)));
            lorncheck(filler->Initialize(sound.get(), length));
            lorncheck(sequence->PrependComponent(Require<IAAFComponent>(filler.get(), IID_IAAFComponent).get()));

            LornPtr<IAAFTimelineMobSlot> timeline;
            lorncheck(defs.cdTimelineMobSlot()->CreateInstance(IID_IAAFTimelineMobSlot, Out(timeline)));
            lorncheck(timeline->Initialize());
            lorncheck(timeline->SetEditRate(editRate));
            LornPtr<IAAFMobSlot> slot = Require<IAAFMobSlot>(timeline.get(), IID_IAAFMobSlot);
            const unsigned int audioNumber = firstAudioNumber + i;
            lorncheck(slot->SetSlotID(firstSlotID + i));
            lorncheck(slot->SetPhysicalNum(audioNumber));
            lorncheck(slot->SetName(AudioTrackName(audioNumber).c_str()));
            lorncheck(slot->SetSegment(Require<IAAFSegment>(sequence.get(), IID_IAAFSegment).get()));
            // Appended last, when the rate, the numbers and the segment are set.
            lorncheck(masterMob->AppendSlot(slot.get()));
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
