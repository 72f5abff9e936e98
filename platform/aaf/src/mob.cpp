// Mobs: identity, slots, comments and attributes, physical source references, master slots and
// the search down the derivation chain.
#include <cmath>

#include "aaf/AAFDataDefs.h"
#include "classes.h"

namespace cravel::detail {

namespace {

// The all-zero id stands for "no source": AddNilReference writes it and SearchSource ends the
// chain on it.
bool IsNullMobID(const aafMobID_t& id) {
    static const aafMobID_t zero{};
    return std::memcmp(&id, &zero, sizeof id) == 0;
}

// A new mob id: a basic UMID whose material number is a fresh identifier.
aafMobID_t NewMobID() {
    static const aafUInt8 label[12] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0f, 0x20};
    // Value-initialised so that the fields not set below are zero. Ids are compared as raw bytes,
    // so leftover memory in them would make equal ids look different.
    aafMobID_t id{};
    std::memcpy(id.SMPTELabel, label, sizeof label);
    id.length = 0x13;
    id.material = NewUID();
    return id;
}

// A position or length from one edit rate to another, rounded to the nearest unit.
aafPosition_t ConvertPosition(aafPosition_t value, const aafRational_t& from, const aafRational_t& to) {
    // Equal rates return the value exactly, with no arithmetic. This comes before the zero test,
    // so a zero rate is accepted as long as both sides are the same.
    if (from.numerator == to.numerator && from.denominator == to.denominator) {
        return value;
    }
    // A zero in from.numerator or to.denominator would divide by zero below; a zero in the other
    // two would turn every position into 0.
    if (from.numerator == 0 || from.denominator == 0 || to.numerator == 0 || to.denominator == 0) {
        Fail(AAFRESULT_BADRATE);
    }
    // Multiplies by the target rate and divides by the source rate. 96000 samples at 48000/1
    // become 96000 * 25 / 48000 = 50 frames at 25/1. The products are formed in floating point, as
    // they could overflow a 64-bit integer.
    const long double scaled = static_cast<long double>(value) * to.numerator * from.denominator /
                               (static_cast<long double>(from.numerator) * to.denominator);
    // Adding a half and rounding down sends exact halves upwards, also below zero: 2.5 becomes 3
    // and -2.5 becomes -2.
    return static_cast<aafPosition_t>(std::floor(scaled + 0.5L));
}

CObject* DataDefArg(CObject* owner, IAAFDataDef* face) {
    CDataDef* def = NotNull(ImplAs<CDataDef>(face));
    // A data definition is held by weak reference, so it has to come from the same model as the
    // object that will point to it. A definition from another file's dictionary is refused.
    if (def->GetModel() != owner->GetModel()) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    return def;
}

// The new clip belongs to nobody yet. The returned Ref keeps it alive until the caller places it
// in a slot or a sequence.
Ref<CObject> NewSourceClip(Model* model, CObject* dataDef, aafLength_t length, const aafSourceRef_t& ref) {
    Ref<CObject> clip = NewInstance(model, C::SourceClip);
    auto* sourceClip = static_cast<CSourceClip*>(clip.get());
    sourceClip->SetWeak(P::Component_DataDefinition, dataDef);
    sourceClip->Set(P::Component_Length, length);
    sourceClip->SetReference(ref);
    return clip;
}

Ref<CObject> NewSequence(Model* model, CObject* dataDef) {
    Ref<CObject> sequence = NewInstance(model, C::Sequence);
    sequence->SetWeak(P::Component_DataDefinition, dataDef);
    // Starts at zero because there are no components yet; callers add them through
    // CSequence::Insert.
    sequence->Set<aafLength_t>(P::Component_Length, 0);
    return sequence;
}

// The leaf component of a segment at a position, and where it starts.
bool LocateLeaf(CObject* segment, aafPosition_t position, CObject** leaf, aafPosition_t* start) {
    // Position counts from the start of this segment. On success, start is where the leaf begins
    // on that same scale, so position - start is the offset into the leaf. Leaf and start are left
    // unset on failure.
    if (position < 0) {
        return false;
    }
    if (segment->Class()->IsA(C::Sequence)) {
        aafPosition_t at = 0;
        if (const auto* components = segment->FindList(P::Sequence_Components)) {
            for (const Ref<CObject>& component : *components) {
                const aafLength_t length = SegmentLength(component.get());
                // A component covers its start but not its end. With lengths 10 and 20, position
                // 10 is the first unit of the second component, position 12 gives start = 10, and
                // position 30 lies outside. Components of zero length are stepped over.
                if (position < at + length) {
                    // The recursion works on a scale of its own, so the position is shifted down
                    // on the way in and start is shifted back up on the way out. Nested sequences
                    // add up their offsets this way.
                    if (LocateLeaf(component.get(), position - at, leaf, start)) {
                        *start += at;
                        return true;
                    }
                    // The position lies in this component's range and in no later one, so there is
                    // no point in searching on if the inner search fails.
                    return false;
                }
                at += length;
            }
        }
        return false;
    }
    // A segment without a length, as in a static slot, has no end to test against and accepts any
    // position that is not negative.
    if (segment->Has(P::Component_Length) && position >= SegmentLength(segment)) {
        return false;
    }
    *leaf = segment;
    *start = 0;
    return true;
}

// Replaces one mob id by another in a source reference, or in those found by going down through
// sequences. Segments of other classes are left alone, including whatever they may contain.
void ChangeRefIn(CObject* component, const aafMobID_t& oldID, const aafMobID_t& newID) {
    if (component == nullptr) {
        return;
    }
    if (component->Class()->IsA(C::SourceReference)) {
        if (component->Has(P::SourceReference_SourceID)) {
            const aafMobID_t current = component->Get<aafMobID_t>(P::SourceReference_SourceID);
            if (std::memcmp(&oldID, &current, sizeof oldID) == 0) {
                component->Set(P::SourceReference_SourceID, newID);
            }
        }
    }
    if (const auto* components = component->FindList(P::Sequence_Components);
        components != nullptr && component->Class()->IsA(C::Sequence)) {
        for (const Ref<CObject>& child : *components) {
            ChangeRefIn(child.get(), oldID, newID);
        }
    }
}

}  // namespace

aafLength_t SegmentLength(const CObject* segment) {
    // Zero can mean an empty segment or one without a length. Callers that must tell them apart,
    // such as LocateLeaf and SearchSource, test the property themselves.
    return segment->Has(P::Component_Length) ? segment->Get<aafLength_t>(P::Component_Length) : 0;
}

// ---------------------------------------------------------------------------------------------
// CMob

CMob::CMob(ClassDef* classDef) : CObject(classDef) {
    // Creates the slot list at once, so a mob without slots has an empty list and not a missing
    // one.
    List(P::Mob_Slots);
    // The clock is read once so that the creation and modification times of a new mob are
    // identical.
    const aafTimeStamp_t now = NowStamp();
    Set(P::Mob_CreationTime, now);
    Set(P::Mob_LastModified, now);
}

void* CMob::Face(REFIID iid) {
    if (iid == IID_IAAFMob) {
        return static_cast<IAAFMob*>(static_cast<IAAFMob2*>(this));
    }
    if (iid == IID_IAAFMob2) {
        return static_cast<IAAFMob2*>(this);
    }
    if (iid == IID_IAAFSearchSource) {
        return static_cast<IAAFSearchSource*>(this);
    }
    return CObject::Face(iid);
}

// The kind is not stored but worked out on each call. Composition and master mobs are known by
// class; for a source mob the descriptor decides, so replacing the descriptor can change the kind.
// The result is -1 when nothing fits.
aafMobKind_t CMob::Kind() const {
    const ClassDef* c = Class();
    if (c->IsA(C::CompositionMob)) {
        return kAAFCompMob;
    }
    if (c->IsA(C::MasterMob)) {
        return kAAFMasterMob;
    }
    if (!c->IsA(C::SourceMob)) {
        return -1;
    }
    const CObject* descriptor = GetStrong(P::SourceMob_EssenceDescription);
    // A source mob that has no descriptor yet counts as a file mob.
    if (descriptor == nullptr || descriptor->Class()->IsA(C::FileDescriptor)) {
        return kAAFFileMob;
    }
    // Tape and film are asked for before the general physical descriptor, so they keep their more
    // precise kind.
    if (descriptor->Class()->IsA(C::TapeDescriptor)) {
        return kAAFTapeMob;
    }
    if (descriptor->Class()->IsA(C::FilmDescriptor)) {
        return kAAFFilmMob;
    }
    if (descriptor->Class()->IsA(C::PhysicalDescriptor)) {
        return kAAFPhysicalMob;
    }
    return -1;
}

bool CMob::IsOfKind(aafMobKind_t kind) const {
    const aafMobKind_t own = Kind();
    if (kind == kAAFAllMob || own == kind) {
        return true;
    }
    // Tape and film mobs are physical too, so a search for physical mobs finds them. The reverse
    // does not hold: asking for tape does not match a mob that is merely physical.
    return kind == kAAFPhysicalMob && (own == kAAFTapeMob || own == kAAFFilmMob);
}

// Returns a borrowed pointer, or null. Slots without an id are skipped, and if two share an id the
// first in list order wins.
CObject* CMob::SlotWithId(aafSlotID_t id) const {
    if (const auto* slots = FindList(P::Mob_Slots)) {
        for (const Ref<CObject>& slot : *slots) {
            if (slot->Has(P::MobSlot_SlotID) && slot->Get<aafSlotID_t>(P::MobSlot_SlotID) == id) {
                return slot.get();
            }
        }
    }
    return nullptr;
}

CObject* CMob::AppendTimelineSlot(const aafRational_t& rate, CObject* segment, aafSlotID_t id,
                                  aafCharacter_constptr name, aafPosition_t origin) {
    NotNull(segment);
    // The slot is filled in completely before it joins the list, so a failure on the way leaves
    // the mob unchanged. After that the list keeps it alive, which is why a plain pointer can be
    // returned.
    Ref<CObject> slot = NewInstance(GetModel(), C::TimelineMobSlot);
    slot->Set(P::MobSlot_SlotID, id);
    if (name != nullptr) {
        slot->SetString(P::MobSlot_SlotName, name);
    }
    slot->Set(P::TimelineMobSlot_EditRate, rate);
    slot->Set(P::TimelineMobSlot_Origin, origin);
    slot->SetStrong(P::MobSlot_Segment, segment);
    AppendToList(P::Mob_Slots, slot.get());
    return slot.get();
}

void CMob::InitializeMob() {
    if (m_Initialized) {
        Fail(AAFRESULT_ALREADY_INITIALIZED);
    }
    // An id set beforehand through SetMobID is kept; a new one is made just for mobs that have
    // none.
    if (!Has(P::Mob_MobID)) {
        Set(P::Mob_MobID, NewMobID());
    }
    m_Initialized = true;
}

// Puts a source clip into the slot with the given id, creating the slot if needed. Without append,
// the clip becomes the slot's whole segment. With append, it goes to the end of a sequence, and an
// existing slot keeps its edit rate: the rate argument then has no effect.
void CMob::PhysSourceRef(bool append, const aafRational_t& rate, aafSlotID_t slotID, IAAFDataDef* kind,
                         const aafSourceRef_t& ref, aafLength_t length) {
    CObject* dataDef = DataDefArg(this, kind);
    if (length < 0) {
        Fail(AAFRESULT_ILLEGAL_VALUE);
    }
    Ref<CObject> clip = NewSourceClip(GetModel(), dataDef, length, ref);
    CObject* slot = SlotWithId(slotID);
    // Slots of other classes are refused because the timeline edit rate set below has no place in
    // them. All checks are done before the mob is changed.
    if (slot != nullptr && !slot->Class()->IsA(C::TimelineMobSlot)) {
        Fail(AAFRESULT_INVALID_PARAM);
    }
    if (!append) {
        if (slot == nullptr) {
            AppendTimelineSlot(rate, clip.get(), slotID, nullptr, 0);
        } else {
            slot->SetStrong(P::MobSlot_Segment, clip.get());
            slot->Set(P::TimelineMobSlot_EditRate, rate);
        }
        return;
    }
    if (slot == nullptr) {
        Ref<CObject> sequence = NewSequence(GetModel(), dataDef);
        static_cast<CSequence*>(sequence.get())->Insert(0, clip.get());
        AppendTimelineSlot(rate, sequence.get(), slotID, nullptr, 0);
        return;
    }
    // Holding a Ref matters further down, where the segment is taken out of the slot before the
    // sequence has it.
    Ref<CObject> segment(slot->GetStrong(P::MobSlot_Segment));
    if (segment && segment->Class()->IsA(C::Sequence)) {
        auto* sequence = static_cast<CSequence*>(segment.get());
        sequence->Insert(sequence->List(P::Sequence_Components).size(), clip.get());
        return;
    }
    // The slot's single segment becomes the first component of a sequence.
    Ref<CObject> sequence = NewSequence(GetModel(), dataDef);
    if (segment) {
        // The segment is detached from the slot first, so that it has no owner when the sequence
        // takes it over. A slot holding clip A thus ends up with a sequence of A followed by the
        // new clip.
        slot->SetStrong(P::MobSlot_Segment, nullptr);
        static_cast<CSequence*>(sequence.get())->Insert(0, segment.get());
    }
    auto* seq = static_cast<CSequence*>(sequence.get());
    seq->Insert(seq->List(P::Sequence_Components).size(), clip.get());
    slot->SetStrong(P::MobSlot_Segment, sequence.get());
}

HRESULT CMob::SetMobID(aafMobID_constref id) {
    return Guard([&] {
        // Inside a file the new id must not belong to another mob, though setting a mob's own id
        // again is fine. A mob outside a file has nothing to be compared with;
        // CHeader::AddMobObject checks it when it is added.
        if (CHeader* header = FindHeader()) {
            CObject* other = header->FindMob(id);
            if (other != nullptr && other != this) {
                Fail(AAFRESULT_DUPLICATE_MOBID);
            }
        }
        Set(P::Mob_MobID, id);
    });
}

HRESULT CMob::CountSlots(aafNumSlots_t* out) {
    return Guard([&] { *NotNull(out) = static_cast<aafNumSlots_t>(List(P::Mob_Slots).size()); });
}

HRESULT CMob::AppendSlot(IAAFMobSlot* slot) {
    return Guard([&] { AppendToList(P::Mob_Slots, NotNull(ImplAs<CMobSlot>(slot))); });
}

HRESULT CMob::PrependSlot(IAAFMobSlot* slot) {
    return Guard([&] { InsertInList(P::Mob_Slots, 0, NotNull(ImplAs<CMobSlot>(slot))); });
}

HRESULT CMob::InsertSlotAt(aafUInt32 index, IAAFMobSlot* slot) {
    return Guard([&] { InsertInList(P::Mob_Slots, index, NotNull(ImplAs<CMobSlot>(slot))); });
}

HRESULT CMob::RemoveSlotAt(aafUInt32 index) {
    return Guard([&] { RemoveFromList(P::Mob_Slots, index); });
}

HRESULT CMob::GetSlotAt(aafUInt32 index, IAAFMobSlot** out) {
    return Guard([&] {
        NotNull(out);
        HandOutAt<IAAFMobSlot>(&List(P::Mob_Slots), index, IID_IAAFMobSlot, out);
    });
}

HRESULT CMob::GetSlots(IEnumAAFMobSlots** out) {
    // The enumerator gets a copy of the list, so slots added or removed later do not affect it.
    return Guard([&] { HandOutSlotEnum(List(P::Mob_Slots), out); });
}

// Comments and attributes are both lists of tagged values. The methods share the same helpers and
// differ just in the property they name.
HRESULT CMob::AppendComment(aafCharacter_constptr category, aafCharacter_constptr comment) {
    return AppendTagged(this, P::Mob_UserComments, category, comment);
}
HRESULT CMob::RemoveComment(IAAFTaggedValue* comment) { return RemoveTagged(this, P::Mob_UserComments, comment); }
HRESULT CMob::CountComments(aafUInt32* out) { return CountTagged(this, P::Mob_UserComments, out); }
HRESULT CMob::GetComments(IEnumAAFTaggedValues** out) { return EnumTagged(this, P::Mob_UserComments, out); }
HRESULT CMob::AppendAttribute(aafCharacter_constptr name, aafCharacter_constptr value) {
    return AppendTagged(this, P::Mob_Attributes, name, value);
}
HRESULT CMob::CountAttributes(aafUInt32* out) { return CountTagged(this, P::Mob_Attributes, out); }
HRESULT CMob::GetAttributes(IEnumAAFTaggedValues** out) { return EnumTagged(this, P::Mob_Attributes, out); }
HRESULT CMob::RemoveAttribute(IAAFTaggedValue* attribute) { return RemoveTagged(this, P::Mob_Attributes, attribute); }

HRESULT CMob::AppendNewTimelineSlot(aafRational_t editRate, IAAFSegment* segment, aafSlotID_t slotID,
                                    aafCharacter_constptr name, aafPosition_t origin, IAAFTimelineMobSlot** out) {
    return Guard([&] {
        CObject* slot = AppendTimelineSlot(editRate, NotNull(ImplAs<CSegment>(segment)), slotID, name, origin);
        // The out pointer is optional: callers that do not need the new slot may pass null.
        if (out != nullptr) {
            HandOutAs<IAAFTimelineMobSlot>(slot, IID_IAAFTimelineMobSlot, out);
        }
    });
}

HRESULT CMob::AppendNewEventSlot(aafRational_t editRate, IAAFSegment* segment, aafSlotID_t slotID,
                                 aafCharacter_constptr name, IAAFEventMobSlot** out) {
    return Guard([&] {
        CSegment* seg = NotNull(ImplAs<CSegment>(segment));
        // Built like a timeline slot, but the edit rate is stored under the event slot's own
        // property and there is no origin.
        Ref<CObject> slot = NewInstance(GetModel(), C::EventMobSlot);
        slot->Set(P::MobSlot_SlotID, slotID);
        if (name != nullptr) {
            slot->SetString(P::MobSlot_SlotName, name);
        }
        slot->Set(P::EventMobSlot_EditRate, editRate);
        slot->SetStrong(P::MobSlot_Segment, seg);
        AppendToList(P::Mob_Slots, slot.get());
        if (out != nullptr) {
            HandOutAs<IAAFEventMobSlot>(slot.get(), IID_IAAFEventMobSlot, out);
        }
    });
}

HRESULT CMob::AppendNewStaticSlot(IAAFSegment* segment, aafSlotID_t slotID, aafCharacter_constptr name,
                                  IAAFStaticMobSlot** out) {
    return Guard([&] {
        CSegment* seg = NotNull(ImplAs<CSegment>(segment));
        // A static slot has no time axis, so no edit rate is set.
        Ref<CObject> slot = NewInstance(GetModel(), C::StaticMobSlot);
        slot->Set(P::MobSlot_SlotID, slotID);
        if (name != nullptr) {
            slot->SetString(P::MobSlot_SlotName, name);
        }
        slot->SetStrong(P::MobSlot_Segment, seg);
        AppendToList(P::Mob_Slots, slot.get());
        if (out != nullptr) {
            HandOutAs<IAAFStaticMobSlot>(slot.get(), IID_IAAFStaticMobSlot, out);
        }
    });
}

HRESULT CMob::LookupSlot(aafSlotID_t slotID, IAAFMobSlot** out) {
    return Guard([&] {
        NotNull(out);
        CObject* slot = SlotWithId(slotID);
        if (slot == nullptr) {
            Fail(AAFRESULT_SLOT_NOT_FOUND);
        }
        HandOutAs<IAAFMobSlot>(slot, IID_IAAFMobSlot, out);
    });
}

HRESULT CMob::ChangeRef(aafMobID_constref oldID, aafMobID_constref newID) {
    return Guard([&] {
        // Changes the references this mob makes to others. The mob's own id stays as it is.
        for (const Ref<CObject>& slot : List(P::Mob_Slots)) {
            ChangeRefIn(slot->GetStrong(P::MobSlot_Segment), oldID, newID);
        }
    });
}

HRESULT CMob::CloneExternal(aafDepend_t depend, aafIncMedia_t media, IAAFFile* destination, IAAFMob** out) {
    return Guard([&] {
        // Both arguments are checked against their two legal values first, since the comparisons
        // below would silently take an unknown value as "no".
        if ((depend != kAAFNoFollowDepend && depend != kAAFFollowDepend) ||
            (media != kAAFNoIncludeMedia && media != kAAFIncludeMedia)) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        CHeader* header = OpenHeaderOf(destination);
        // The local Ref holds the copy until the caller has been handed its own reference.
        Ref<CObject> copy = CloneMobInto(this, header, depend == kAAFFollowDepend, media == kAAFIncludeMedia);
        if (out != nullptr) {
            HandOutAs<IAAFMob>(copy.get(), IID_IAAFMob, out);
        }
    });
}

// Follows source clips from mob to mob until it meets one of the wanted kind. Mob, slot and
// position describe the current place, with the position in the edit units of the current slot.
// The starting mob is tested too and may itself be the answer. The criteria and choice arguments
// are ignored.
HRESULT CMob::SearchSource(aafSlotID_t slotID, aafPosition_t offset, aafMobKind_t kind,
                           aafMediaCriteria_t* /*criteria*/, aafOperationChoice_t* /*choice*/,
                           IAAFFindSourceInfo** out) {
    return Guard([&] {
        NotNull(out);
        CHeader* header = FindHeader();
        CMob* mob = this;
        aafSlotID_t slot = slotID;
        aafPosition_t position = offset;
        // A chain longer than the file's mob count loops; the bound stops it.
        const size_t maxSteps = header != nullptr ? header->Mobs().size() + 1 : 1;
        for (size_t step = 0; step <= maxSteps; ++step) {
            auto* slotObject = static_cast<CMobSlot*>(mob->SlotWithId(slot));
            if (slotObject == nullptr) {
                // On the first step the slot id came from the caller, so a missing slot is the
                // caller's error. Later steps report it as a broken chain.
                Fail(step == 0 ? AAFRESULT_SLOT_NOT_FOUND : AAFRESULT_TRAVERSAL_NOT_POSS);
            }
            CObject* segment = slotObject->GetStrong(P::MobSlot_Segment);
            CObject* leaf = nullptr;
            aafPosition_t start = 0;
            // Done before the kind is tested, so a position outside the segment fails even if the
            // mob is of the right kind.
            if (segment == nullptr || !LocateLeaf(segment, position, &leaf, &start)) {
                Fail(AAFRESULT_TRAVERSAL_NOT_POSS);
            }
            const aafRational_t rate = slotObject->Rate();
            if (mob->IsOfKind(kind)) {
                Ref<CFindSourceInfo> info(new CFindSourceInfo());
                info->mob = mob;
                info->reference = {mob->Id(), slot, position};
                // What is left of the leaf from this position on: a leaf that starts at 10 with
                // length 20 gives 20 - (12 - 10) = 18 at position 12. A leaf without a length
                // reports 0.
                info->length = leaf->Has(P::Component_Length) ? SegmentLength(leaf) - (position - start) : 0;
                info->editRate = rate;
                info->Retain();
                *out = info.get();
                return;
            }
            // Source clips are the one kind of leaf that names another mob; anything else ends the
            // search.
            if (!leaf->Class()->IsA(C::SourceClip)) {
                Fail(AAFRESULT_TRAVERSAL_NOT_POSS);
            }
            const aafSourceRef_t ref = static_cast<CSourceClip*>(leaf)->Reference();
            if (IsNullMobID(ref.sourceID) || header == nullptr) {
                Fail(AAFRESULT_TRAVERSAL_NOT_POSS);
            }
            auto* next = static_cast<CMob*>(header->FindMob(ref.sourceID));
            if (next == nullptr) {
                Fail(AAFRESULT_TRAVERSAL_NOT_POSS);
            }
            auto* nextSlot = static_cast<CMobSlot*>(next->SlotWithId(ref.sourceSlotID));
            if (nextSlot == nullptr) {
                Fail(AAFRESULT_TRAVERSAL_NOT_POSS);
            }
            // The offset into the clip is converted to the next slot's rate and added to
            // startTime, which already counts in that rate. With position 12, start 10, startTime
            // 1000 and rates 25/1 to 48000/1, this gives 1000 + 3840 = 4840.
            position = ref.startTime + ConvertPosition(position - start, rate, nextSlot->Rate());
            slot = ref.sourceSlotID;
            mob = next;
        }
        // Reached when the step limit runs out, which is how references that lead round in a
        // circle end.
        Fail(AAFRESULT_TRAVERSAL_NOT_POSS);
    });
}

// ---------------------------------------------------------------------------------------------
// Master, source and composition mobs

CRAVEL_FACE(CMasterMob, CMob, IAAFMasterMob)

HRESULT CMasterMob::Initialize() {
    return Guard([&] { InitializeMob(); });
}

// Adds a timeline slot whose sequence holds one clip covering the source slot from its start. The
// clip refers to the source mob by id, so that mob must have one, but it is not required to be in
// a file yet.
HRESULT CMasterMob::AddMasterSlot(IAAFDataDef* dataDefFace, aafSlotID_t sourceSlotID, IAAFSourceMob* sourceFace,
                                  aafSlotID_t masterSlotID, aafCharacter_constptr name) {
    return Guard([&] {
        CObject* dataDef = DataDefArg(this, dataDefFace);
        CSourceMob* source = NotNull(ImplAs<CSourceMob>(sourceFace));
        if (!source->Has(P::Mob_MobID)) {
            Fail(AAFRESULT_NOT_INITIALIZED);
        }
        auto* sourceSlot = static_cast<CMobSlot*>(source->SlotWithId(sourceSlotID));
        if (sourceSlot == nullptr) {
            Fail(AAFRESULT_SLOT_NOT_FOUND);
        }
        if (!sourceSlot->Class()->IsA(C::TimelineMobSlot)) {
            Fail(AAFRESULT_INVALID_PARAM);
        }
        CObject* sourceSegment = sourceSlot->GetStrong(P::MobSlot_Segment);
        CObject* sourceDef = sourceSegment != nullptr ? sourceSegment->GetWeak(P::Component_DataDefinition) : nullptr;
        // The source's definition must convert to the one asked for, in that direction. If the
        // source slot has no segment or no definition, there is nothing to compare and the check
        // is skipped.
        if (sourceDef != nullptr) {
            aafBoolean_t converts = kAAFFalse;
            Check(static_cast<CDataDef*>(sourceDef)->DoesDataDefConvertTo(static_cast<CDataDef*>(dataDef), &converts));
            if (converts == kAAFFalse) {
                Fail(AAFRESULT_INVALID_DATADEF);
            }
        }
        const aafLength_t length = sourceSegment != nullptr ? SegmentLength(sourceSegment) : 0;
        const aafSourceRef_t ref{source->Id(), sourceSlotID, 0};
        Ref<CObject> clip = NewSourceClip(GetModel(), dataDef, length, ref);
        Ref<CObject> sequence = NewSequence(GetModel(), dataDef);
        static_cast<CSequence*>(sequence.get())->Insert(0, clip.get());
        // The master slot takes over the source slot's edit rate, so the length copied from the
        // source segment needs no conversion.
        AppendTimelineSlot(sourceSlot->Rate(), sequence.get(), masterSlotID, name, 0);
    });
}

HRESULT CMasterMob::NewPhysSourceRef(aafRational_t rate, aafSlotID_t slotID, IAAFDataDef* kind, aafSourceRef_t ref,
                                     aafLength_t length) {
    // False replaces what the slot holds; AppendPhysSourceRef passes true to add after it.
    return Guard([&] { PhysSourceRef(false, rate, slotID, kind, ref, length); });
}

HRESULT CMasterMob::AppendPhysSourceRef(aafRational_t rate, aafSlotID_t slotID, IAAFDataDef* kind,
                                        aafSourceRef_t ref, aafLength_t length) {
    return Guard([&] { PhysSourceRef(true, rate, slotID, kind, ref, length); });
}

CRAVEL_FACE(CSourceMob, CMob, IAAFSourceMob)

HRESULT CSourceMob::Initialize() {
    return Guard([&] { InitializeMob(); });
}

HRESULT CSourceMob::GetEssenceDescriptor(IAAFEssenceDescriptor** out) {
    return Guard([&] {
        NotNull(out);
        HandOutPresent<IAAFEssenceDescriptor>(GetStrong(P::SourceMob_EssenceDescription), IID_IAAFEssenceDescriptor,
                                              out);
    });
}

HRESULT CSourceMob::SetEssenceDescriptor(IAAFEssenceDescriptor* descriptor) {
    return Guard([&] {
        // The descriptor also decides what CMob::Kind reports, so setting it can change which
        // searches find this mob.
        SetStrong(P::SourceMob_EssenceDescription, NotNull(ImplAs<CEssenceDescriptor>(descriptor)));
    });
}

HRESULT CSourceMob::AddNilReference(aafSlotID_t slotID, aafLength_t length, IAAFDataDef* kind, aafRational_t rate) {
    return Guard([&] {
        CObject* dataDef = DataDefArg(this, kind);
        if (length < 0) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        // The zeroed reference has the null mob id, which makes this clip the end of a derivation
        // chain. A new slot is added on each call, unlike PhysSourceRef, which uses an existing
        // slot with that id.
        Ref<CObject> clip = NewSourceClip(GetModel(), dataDef, length, aafSourceRef_t{});
        AppendTimelineSlot(rate, clip.get(), slotID, nullptr, 0);
    });
}

HRESULT CSourceMob::AppendTimecodeSlot(aafRational_t rate, aafInt32 slotID, aafTimecode_t start,
                                       aafFrameLength_t length) {
    return Guard([&] {
        // The slot id arrives signed here but is stored unsigned, so it is tested before the cast:
        // -1 would otherwise become 4294967295.
        if (slotID < 0 || length < 0) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        Ref<CObject> timecode = NewInstance(GetModel(), C::Timecode);
        static_cast<CTimecode*>(timecode.get())->SetValue(start);
        timecode->Set(P::Component_Length, static_cast<aafLength_t>(length));
        timecode->SetWeak(P::Component_DataDefinition, DataDefFor(this, kAAFDataDef_Timecode));
        AppendTimelineSlot(rate, timecode.get(), static_cast<aafSlotID_t>(slotID), nullptr, 0);
    });
}

HRESULT CSourceMob::NewPhysSourceRef(aafRational_t rate, aafSlotID_t slotID, IAAFDataDef* kind, aafSourceRef_t ref,
                                     aafLength_t length) {
    return Guard([&] { PhysSourceRef(false, rate, slotID, kind, ref, length); });
}

HRESULT CSourceMob::AppendPhysSourceRef(aafRational_t rate, aafSlotID_t slotID, IAAFDataDef* kind,
                                        aafSourceRef_t ref, aafLength_t length) {
    return Guard([&] { PhysSourceRef(true, rate, slotID, kind, ref, length); });
}

CRAVEL_FACE(CCompositionMob, CMob, IAAFCompositionMob)

HRESULT CCompositionMob::Initialize(aafCharacter_constptr name) {
    return Guard([&] {
        // Runs before the name is set, so a second call fails without renaming the mob.
        InitializeMob();
        if (name != nullptr) {
            SetString(P::Mob_Name, name);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// CFindSourceInfo

void* CFindSourceInfo::Face(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IAAFFindSourceInfo) {
        return static_cast<IAAFFindSourceInfo*>(this);
    }
    return nullptr;
}

HRESULT CFindSourceInfo::GetMob(IAAFMob** out) {
    // The fields of this object are filled in by CMob::SearchSource and not worked out again, so
    // later edits to the mob's slots do not show in the results. The mob itself is shared and not
    // copied.
    return Guard([&] {
        NotNull(out);
        if (!mob) {
            Fail(AAFRESULT_OBJECT_NOT_FOUND);
        }
        HandOutAs<IAAFMob>(mob.get(), IID_IAAFMob, out);
    });
}

HRESULT CFindSourceInfo::GetSourceReference(aafSourceRef_t* out) {
    // The place that was found: the mob's own id, the slot in it and the position there, not the
    // reference a clip made to it.
    return Guard([&] { *NotNull(out) = reference; });
}

HRESULT CFindSourceInfo::GetLength(aafLength_t* out) {
    // Counted from the position found and in units of the edit rate that GetEditRate returns.
    return Guard([&] { *NotNull(out) = length; });
}

HRESULT CFindSourceInfo::GetEditRate(aafRational_t* out) {
    return Guard([&] { *NotNull(out) = editRate; });
}

}  // namespace cravel::detail
