// The clip XML's facts carried into the master mob built from the MXF files: the metadata
// handler's essence-mark track, its comments and its attribute list (the stereoscopic
// attributes). The master mobs of the two files pair by position.
#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFDataDefs.h"
#include "aaf/AAFTypeDefUIDs.h"
#include "frame/lorn_guard.h"
#include "kivo_aaf_steps.h"
#include "kivo_marks.h"
#include "kivo_master_clips.h"

namespace Vesk::Impl {

using namespace kivo_aaf;

namespace {

// A tagged value's name and value, the value as the bytes the runtime reports. The value buffer
// ends in a zero character more, so a value without its own terminator is still read as text.
struct Comment {
    std::wstring name;
    // Kept as characters, not bytes, so that the data can go straight to AppendComment as text.
    std::vector<aafCharacter> value;
};

Comment ReadComment(IAAFTaggedValue* tagged) {
    Comment comment;
    comment.name = NameOf(tagged);
    aafUInt32 bytes = 0;
    lorncheck(tagged->GetValueBufLen(&bytes));
    // One extra element covers a byte count that does not divide evenly, the other is the closing
    // zero. With 2-byte characters, 6 reported bytes give 3 + 2 = 5 elements; 7 bytes also give 5,
    // of which the value touches four and the fifth stays zero.
    comment.value.assign(bytes / sizeof(aafCharacter) + 2, 0);
    aafUInt32 read = 0;
    // The size passed is the reported one, not that of the larger buffer, so the runtime cannot
    // fill the closing zero.
    lorncheck(tagged->GetValue(bytes, reinterpret_cast<aafDataBuffer_t>(comment.value.data()), &read));
    return comment;
}

// Every comment of an enumeration, read before any is written.
std::vector<Comment> ReadComments(IEnumAAFTaggedValues* comments) {
    std::vector<Comment> all;
    // A null enumerator gives an empty list, which lets CloneComments2MasterMob ignore a failed
    // GetComments.
    for (LornPtr<IAAFTaggedValue> tagged; comments != nullptr && Next(comments, tagged);) {
        all.push_back(ReadComment(tagged.get()));
    }
    return all;
}

// The transient master mob paired with the next handler master mob; empty when there is none.
LornPtr<IAAFMob> Partner(IEnumAAFMobs* mobs) {
    LornPtr<IAAFMob> mob;
    mobs->NextOne(&mob);
    return mob;
}

// The copy of one handler essence mark.
LornPtr<IAAFComponent> CopyMarker(IAAFDictionary* dictionary, IAAFComponent* source, IAAFDataDef* track) {
    LornPtr<IAAFDescriptiveMarker> marker;
    lorncheck(dictionary->CreateInstance(AUID_AAFDescriptiveMarker, IID_IAAFDescriptiveMarker, Out(marker)));
    lorncheck(marker->Initialize());
    LornPtr<IAAFDescriptiveMarker> original = Require<IAAFDescriptiveMarker>(source, IID_IAAFDescriptiveMarker);
    aafUInt32 described = 0;
    lorncheck(original->GetDescribedSlotIDsSize(&described));
    // The extra element keeps the buffer non-empty when a mark describes no slots. The true count
    // is what goes to both calls, so the padding is not stored as a slot id.
    std::vector<aafUInt32> slotIDs(described + 1, 0);
    lorncheck(original->GetDescribedSlotIDs(described, slotIDs.data()));
    lorncheck(marker->SetDescribedSlotIDs(described, slotIDs.data()));

    LornPtr<IAAFEvent> fromEvent =
        Require<IAAFEvent>(Require<IAAFCommentMarker>(source, IID_IAAFCommentMarker).get(), IID_IAAFEvent);
    LornPtr<IAAFEvent> toEvent =
        Require<IAAFEvent>(Require<IAAFCommentMarker>(marker.get(), IID_IAAFCommentMarker).get(), IID_IAAFEvent);
    aafPosition_t position = 0;
    lorncheck(fromEvent->GetPosition(&position));
    lorncheck(toEvent->SetPosition(position));

    LornPtr<IAAFComponent2> from = Require<IAAFComponent2>(source, IID_IAAFComponent2);
    LornPtr<IAAFComponent2> to = Require<IAAFComponent2>(marker.get(), IID_IAAFComponent2);
    LornPtr<IEnumAAFTaggedValues> comments;
    lorncheck(from->GetComments(&comments));
    // The source comments are complete in memory before the first is appended to the new marker.
    for (const Comment& comment : ReadComments(comments.get())) {
        lorncheck(to->AppendComment(comment.name.c_str(), comment.value.data()));
    }
    // The mark takes the same data definition that CopyEventSlot gives the sequence it is appended
    // to; the two have to be changed together.
    lorncheck(to->SetDataDef(track));
    return Require<IAAFComponent>(marker.get(), IID_IAAFComponent);
}

// A new event slot holding copies of the handler slot's marks.
LornPtr<IAAFMobSlot> CopyEventSlot(IAAFDictionary* dictionary, IAAFMobSlot* source) {
    LornPtr<IAAFEventMobSlot> eventSlot;
    lorncheck(dictionary->CreateInstance(AUID_AAFEventMobSlot, IID_IAAFEventMobSlot, Out(eventSlot)));
    LornPtr<IAAFSequence> sequence;
    lorncheck(dictionary->CreateInstance(AUID_AAFSequence, IID_IAAFSequence, Out(sequence)));
    LornPtr<IAAFDataDef> track;
    // The track is defined as descriptive metadata by this constant, whatever definition the
    // source slot carries.
    lorncheck(dictionary->LookupDataDef(kAAFDataDef_DescriptiveMetadata, &track));
    lorncheck(Require<IAAFComponent>(sequence.get(), IID_IAAFComponent)->SetDataDef(track.get()));

    aafRational_t editRate{0, 0};
    // Mark positions are copied as plain counts of edit units, so they keep their meaning just
    // with the same rate. Position 50 is 2 seconds at 25/1 but would be 1 second at 50/1.
    lorncheck(Require<IAAFEventMobSlot>(source, IID_IAAFEventMobSlot)->GetEditRate(&editRate));
    lorncheck(eventSlot->SetEditRate(editRate));
    LornPtr<IAAFMobSlot> slot = Require<IAAFMobSlot>(eventSlot.get(), IID_IAAFMobSlot);
    aafSlotID_t slotID = 0;
    lorncheck(source->GetSlotID(&slotID));
    lorncheck(slot->SetSlotID(slotID));
    aafUInt32 physical = 0;
    lorncheck(source->GetPhysicalNum(&physical));
    lorncheck(slot->SetPhysicalNum(physical));

    LornPtr<IAAFSegment> segment;
    lorncheck(source->GetSegment(&segment));
    // The segment has to be a sequence. A slot whose segment is something else, such as a single
    // mark, ends the copy with an error.
    LornPtr<IAAFSequence> marks = Require<IAAFSequence>(segment.get(), IID_IAAFSequence);
    aafUInt32 count = 0;
    lorncheck(marks->CountComponents(&count));
    // Marks are appended in index order, so the copy keeps the order of the source; an empty
    // sequence gives an event slot without marks.
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFComponent> mark;
        lorncheck(marks->GetComponentAt(i, &mark));
        lorncheck(sequence->AppendComponent(CopyMarker(dictionary, mark.get(), track.get()).get()));
    }
    lorncheck(slot->SetSegment(Require<IAAFSegment>(sequence.get(), IID_IAAFSegment).get()));
    return slot;
}

}  // namespace

// Drops the first timecode slot of each master mob in the file. A mob without one is left as it is
// and does not count as an error.
int32_t KivoMasterClips::RemoveTimeCodeFromMasterMob(IAAFFile* file) {
    return Guarded([&] {
        LornPtr<IEnumAAFMobs> masters = MobsOfKind(HeaderOf(file).get(), kAAFMasterMob);
        for (LornPtr<IAAFMob> mob; Next(masters.get(), mob);) {
            const aafNumSlots_t count = SlotCount(mob.get());
            for (aafUInt32 i = 0; i < count; ++i) {
                if (IsTimecodeKind(DataDefOf(SlotAt(mob.get(), i).get()).get())) {
                    lorncheck(mob->RemoveSlotAt(i));
                    // Removing a slot shifts the ones after it and makes count too high, so the
                    // scan of this mob ends here and goes on with the next mob.
                    break;
                }
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Removes a single event slot from the file: the first found in the first master mob that has one.
// Finding none is also a success, so AddSlot2MasterMob can call it without checking first.
int32_t KivoMasterClips::FixEventMobSlot(IAAFFile* file) {
    return Guarded([&] {
        LornPtr<IEnumAAFMobs> masters = MobsOfKind(HeaderOf(file).get(), kAAFMasterMob);
        for (LornPtr<IAAFMob> mob; Next(masters.get(), mob);) {
            const aafNumSlots_t count = SlotCount(mob.get());
            for (aafUInt32 i = 0; i < count; ++i) {
                if (Query<IAAFEventMobSlot>(SlotAt(mob.get(), i).get(), IID_IAAFEventMobSlot)) {
                    lorncheck(mob->RemoveSlotAt(i));
                    return static_cast<int32_t>(LORN_OK);
                }
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Copies the event slots of the handler's master mobs into the transient master mobs. From a mob
// with a picture track, two sound tracks and an event track, just the event track is taken, since
// the others come from the MXF files. The copy goes in at index SlotCount, that is, after the
// existing slots.
int32_t KivoMasterClips::AddSlot2MasterMob(IAAFFile* handlerFile, IAAFFile* transient) {
    return Guarded([&] {
        LornPtr<IAAFHeader> transientHeader = HeaderOf(transient);
        LornPtr<IAAFDictionary> dictionary = DictionaryOf(transientHeader.get());
        LornPtr<IEnumAAFMobs> transientMasters = MobsOfKind(transientHeader.get(), kAAFMasterMob);
        LornPtr<IEnumAAFMobs> handlerMasters = MobsOfKind(HeaderOf(handlerFile).get(), kAAFMasterMob);
        for (LornPtr<IAAFMob> handlerMob; Next(handlerMasters.get(), handlerMob);) {
            const aafNumSlots_t count = SlotCount(handlerMob.get());
            for (aafUInt32 i = 0; i < count; ++i) {
                LornPtr<IAAFMobSlot> slot = SlotAt(handlerMob.get(), i);
                // The result is dropped because this is a check: a slot whose data definition
                // lacks IAAFDataDef3 stops the merge, and it does so before the slot's type is
                // looked at.
                Require<IAAFDataDef3>(DataDefOf(slot.get()).get(), IID_IAAFDataDef3);
                // Timeline slots are passed over, and so is any other slot that does not offer the
                // event interface.
                if (Query<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot) ||
                    !Query<IAAFEventMobSlot>(slot.get(), IID_IAAFEventMobSlot)) {
                    continue;
                }
                // Each copy first drops the event track the transient file already has.
                lorncheck(FixEventMobSlot(transient));
                LornPtr<IAAFMobSlot> copy = CopyEventSlot(dictionary.get(), slot.get());
                for (LornPtr<IAAFMob> master; Next(transientMasters.get(), master);) {
                    lorncheck(master->InsertSlotAt(SlotCount(master.get()), copy.get()));
                }
                // The inner loop ran the enumerator to its end. Without the reset, the copy of a
                // further event slot would find no master mob to go into.
                lorncheck(transientMasters->Reset());
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Appends the handler's comments to the transient master mob at the same position. Comments are
// added to those already there, not matched by name.
int32_t KivoMasterClips::CloneComments2MasterMob(IAAFFile* handlerFile, IAAFFile* transient) {
    return Guarded([&] {
        LornPtr<IEnumAAFMobs> transientMasters = MobsOfKind(HeaderOf(transient).get(), kAAFMasterMob);
        LornPtr<IEnumAAFMobs> handlerMasters = MobsOfKind(HeaderOf(handlerFile).get(), kAAFMasterMob);
        for (LornPtr<IAAFMob> handlerMob; Next(handlerMasters.get(), handlerMob);) {
            // The partner is taken before the comments are looked at, so a handler mob without
            // comments still uses up its place and the pairs stay aligned.
            LornPtr<IAAFMob> partner = Partner(transientMasters.get());
            LornPtr<IEnumAAFTaggedValues> comments;
            handlerMob->GetComments(&comments);  // a mob without comments lists none
            for (const Comment& comment : ReadComments(comments.get())) {
                lorncheck(partner->AppendComment(comment.name.c_str(), comment.value.data()));
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Carries the mob attribute list across. The property is optional, so its definition is looked up
// in the handler's dictionary and registered in the transient one, and then the lists are handled
// mob by mob, paired by position as in CloneComments2MasterMob.
int32_t KivoMasterClips::CloneStereoScopicAttributes2MasterMob(IAAFFile* handlerFile, IAAFFile* transient) {
    return Guarded([&] {
        LornPtr<IAAFHeader> handlerHeader = HeaderOf(handlerFile);
        LornPtr<IAAFDictionary> handlerDictionary = DictionaryOf(handlerHeader.get());
        LornPtr<IEnumAAFMobs> handlerMasters = MobsOfKind(handlerHeader.get(), kAAFMasterMob);
        LornPtr<IAAFClassDef> handlerMobClass;
        lorncheck(handlerDictionary->LookupClassDef(AUID_AAFMob, &handlerMobClass));
        LornPtr<IAAFPropertyDef> handlerList;
        // A failed lookup is the normal case for a clip without attributes. It returns before the
        // transient file is touched, so no empty list is added there.
        if (handlerMobClass->LookupPropertyDef(kAAFPropID_MobAttributeList, &handlerList) < 0) {
            return static_cast<int32_t>(LORN_OK);  // the clip XML gave no attributes
        }

        LornPtr<IAAFHeader> transientHeader = HeaderOf(transient);
        LornPtr<IAAFDictionary> dictionary = DictionaryOf(transientHeader.get());
        LornPtr<IEnumAAFMobs> transientMasters = MobsOfKind(transientHeader.get(), kAAFMasterMob);
        LornPtr<IAAFClassDef> mobClass;
        lorncheck(dictionary->LookupClassDef(AUID_AAFMob, &mobClass));
        LornPtr<IAAFTypeDef> vectorDef;
        // Class, type and property definitions come from the dictionary of the file they are used
        // in, which is why both files are looked up separately.
        lorncheck(dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReferenceVector, &vectorDef));
        LornPtr<IAAFTypeDefVariableArray> vectorType =
            Require<IAAFTypeDefVariableArray>(vectorDef.get(), IID_IAAFTypeDefVariableArray);
        LornPtr<IAAFPropertyDef> registered;
        // The registration gives the definition that SetPropertyValue uses below, so it must come
        // before the loop; once is enough, as it applies to the mob class and not to one mob.
        lorncheck(mobClass->RegisterOptionalPropertyDef(kAAFPropID_MobAttributeList, L"MobAttributeList",
                                                        vectorDef.get(), &registered));

        for (LornPtr<IAAFMob> handlerMob; Next(handlerMasters.get(), handlerMob);) {
            LornPtr<IAAFMob> partner = Partner(transientMasters.get());
            LornPtr<IAAFObject> handlerObject = Query<IAAFObject>(handlerMob.get(), IID_IAAFObject);
            aafBoolean_t present = kAAFFalse;
            handlerObject->IsPropertyPresent(handlerList.get(), &present);
            LornPtr<IAAFPropertyValue> handlerValue;
            // The value is fetched just when the property is present on this mob. Otherwise
            // handlerValue stays empty: the definition can exist in the dictionary while a given
            // mob has no list.
            if (present != kAAFFalse) {
                handlerObject->GetPropertyValue(handlerList.get(), &handlerValue);
            }
            LornPtr<IAAFTypeDef> handlerTypeDef;
            handlerList->GetTypeDef(&handlerTypeDef);
            LornPtr<IAAFTypeDefVariableArray> handlerType =
                Query<IAAFTypeDefVariableArray>(handlerTypeDef.get(), IID_IAAFTypeDefVariableArray);

            LornPtr<IAAFObject> object = Require<IAAFObject>(partner.get(), IID_IAAFObject);
            LornPtr<IAAFPropertyDef> property;
            lorncheck(mobClass->LookupPropertyDef(kAAFPropID_MobAttributeList, &property));
            LornPtr<IAAFPropertyValue> list;
            lorncheck(vectorType->CreateEmptyValue(&list));
            lorncheck(object->SetPropertyValue(registered.get(), list.get()));
            aafUInt32 count = 0;
            // A count that cannot be read is taken as zero, not as an error. The partner then
            // keeps the empty list set above.
            if (handlerType->GetCount(handlerValue.get(), &count) < 0) {
                count = 0;
            }
            for (aafUInt32 i = 0; i < count; ++i) {
                LornPtr<IAAFPropertyValue> element;
                lorncheck(handlerType->GetElementValue(handlerValue.get(), i, &element));
                lorncheck(vectorType->AppendElement(list.get(), element.get()));
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
