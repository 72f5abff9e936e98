// Slots and components.
#include "aaf/AAFDataDefs.h"
#include "classes.h"

namespace cravel::detail {

namespace {

// Turns a caller's interface pointer into the implementation object, and fails if it is null or
// not a CDataDef. The definition must share the owner's model because the callers here store it as
// a weak reference from that owner. Callers use the result unchecked, so every failure has to
// leave through Fail or NotNull.
CObject* DataDefArgument(const CObject* owner, IAAFDataDef* face) {
    CDataDef* def = NotNull(ImplAs<CDataDef>(face));
    if (def->GetModel() != owner->GetModel()) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    return def;
}

// Zero is a valid length; -1 and below end in AAFRESULT_ILLEGAL_VALUE. Call it before the first
// write, so that a rejected length leaves the object as it was.
void RequireLength(aafLength_t length) {
    if (length < 0) {
        Fail(AAFRESULT_ILLEGAL_VALUE);
    }
}

}  // namespace

// Shared by comments and attributes, with the property in `list` choosing which one is extended.
// No search is made for an existing entry, so appending the same name twice is a second append and
// not an update of the first.
HRESULT AppendTagged(CObject* owner, P list, aafCharacter_constptr name, aafCharacter_constptr value) {
    return Guard([&] {
        // The new value is created in the owner's model, and the local Ref keeps it alive until
        // the list has been given it.
        Ref<CObject> tagged = NewTaggedString(owner->GetModel(), name, value);
        owner->AppendToList(list, tagged.get());
    });
}

// Removal takes the tagged value object itself, not its name, so the caller must first obtain it,
// for instance through EnumTagged.
HRESULT RemoveTagged(CObject* owner, P list, IAAFTaggedValue* face) {
    return Guard([&] { owner->RemoveObjectFromList(list, NotNull(ImplAs<CTaggedValue>(face))); });
}

HRESULT CountTagged(const CObject* owner, P list, aafUInt32* out) {
    return Guard([&] {
        // Checked before the list is read, so a null pointer becomes an error result and not a
        // write through null.
        NotNull(out);
        *out = owner->ListCount(list);
    });
}

HRESULT EnumTagged(const CObject* owner, P list, IEnumAAFTaggedValues** out) {
    return Guard([&] {
        HandOutTaggedValueEnum(owner->ListItems(list), out);
    });
}

// ---------------------------------------------------------------------------------------------
// Slots

CRAVEL_FACE(CMobSlot, CObject, IAAFMobSlot)

aafRational_t CMobSlot::Rate() const {
    // The class test comes first because timeline and event slots keep their rate under different
    // properties. Has guards Get, so a slot without a stored rate falls through to the end.
    if (Class()->IsA(C::TimelineMobSlot) && Has(P::TimelineMobSlot_EditRate)) {
        return Get<aafRational_t>(P::TimelineMobSlot_EditRate);
    }
    if (Class()->IsA(C::EventMobSlot) && Has(P::EventMobSlot_EditRate)) {
        return Get<aafRational_t>(P::EventMobSlot_EditRate);
    }
    // A zero denominator marks a slot without a rate, static slots included. Callers must test for
    // it before dividing.
    return {0, 0};
}

// A slot holds no data definition of its own here; the answer is read from its segment. A slot
// without a segment and a segment without a definition both give AAFRESULT_PROP_NOT_PRESENT.
HRESULT CMobSlot::GetDataDef(IAAFDataDef** out) {
    return Guard([&] {
        NotNull(out);
        CObject* segment = GetStrong(P::MobSlot_Segment);
        CObject* def = segment != nullptr ? segment->GetWeak(P::Component_DataDefinition) : nullptr;
        if (def == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        HandOutAs<IAAFDataDef>(def, IID_IAAFDataDef, out);
    });
}

// Null is refused, so this call can replace a segment but not clear it.
HRESULT CMobSlot::SetSegment(IAAFSegment* segment) {
    return Guard([&] { SetStrong(P::MobSlot_Segment, NotNull(ImplAs<CSegment>(segment))); });
}

HRESULT CMobSlot::GetSegment(IAAFSegment** out) {
    return Guard([&] {
        NotNull(out);
        HandOutPresent<IAAFSegment>(GetStrong(P::MobSlot_Segment), IID_IAAFSegment, out);
    });
}

CTimelineMobSlot::CTimelineMobSlot(ClassDef* classDef) : CMobSlot(classDef) {
    // Written at construction, so the origin is already present when Initialize is called.
    Set<aafPosition_t>(P::TimelineMobSlot_Origin, 0);
}

CRAVEL_FACE(CTimelineMobSlot, CMobSlot, IAAFTimelineMobSlot)

HRESULT CTimelineMobSlot::Initialize() {
    // Only the flag changes here: the first call succeeds, and each later one returns
    // AAFRESULT_ALREADY_INITIALIZED without touching any property.
    if (initialized) {
        return AAFRESULT_ALREADY_INITIALIZED;
    }
    initialized = true;
    return AAFRESULT_SUCCESS;
}

CRAVEL_FACE(CEventMobSlot, CMobSlot, IAAFEventMobSlot)

CRAVEL_FACE(CStaticMobSlot, CMobSlot, IAAFStaticMobSlot)

// ---------------------------------------------------------------------------------------------
// Components

void* CComponent::Face(REFIID iid) {
    // The result travels as void*, so each branch must first convert to the exact interface asked
    // for; the caller cannot adjust the pointer afterwards. Going through IAAFComponent2 names one
    // definite path to the IAAFComponent base.
    if (iid == IID_IAAFComponent) {
        return static_cast<IAAFComponent*>(static_cast<IAAFComponent2*>(this));
    }
    if (iid == IID_IAAFComponent2) {
        return static_cast<IAAFComponent2*>(this);
    }
    return CObject::Face(iid);
}

aafLength_t CComponent::LengthOrZero() const { return SegmentLength(this); }

DataKind CComponent::Kind() const {
    const CObject* def = GetWeak(P::Component_DataDefinition);
    // The cast is unchecked and relies on this property only ever referring to a CDataDef, which
    // DataDefArgument ensures for definitions passed in by callers. A component without a
    // definition counts as Other.
    return def != nullptr ? static_cast<const CDataDef*>(def)->Kind() : DataKind::Other;
}

HRESULT CComponent::SetLength(aafLength_t length) {
    return Guard([&] {
        RequireLength(length);
        Set(P::Component_Length, length);
    });
}

HRESULT CComponent::SetDataDef(IAAFDataDef* def) {
    // DataDefArgument runs before SetWeak, so a rejected definition leaves the old one in place.
    return Guard([&] { SetWeak(P::Component_DataDefinition, DataDefArgument(this, def)); });
}

HRESULT CComponent::GetDataDef(IAAFDataDef** out) {
    return Guard([&] {
        NotNull(out);
        HandOutPresent<IAAFDataDef>(GetWeak(P::Component_DataDefinition), IID_IAAFDataDef, out);
    });
}

// Comments and attributes use the same helpers on two separate properties, so an entry added to
// one is not counted, listed or removed through the other.
HRESULT CComponent::AppendComment(aafCharacter_constptr name, aafCharacter_constptr value) {
    return AppendTagged(this, P::Component_UserComments, name, value);
}
HRESULT CComponent::CountComments(aafUInt32* out) { return CountTagged(this, P::Component_UserComments, out); }
HRESULT CComponent::GetComments(IEnumAAFTaggedValues** out) { return EnumTagged(this, P::Component_UserComments, out); }
HRESULT CComponent::RemoveComment(IAAFTaggedValue* comment) {
    return RemoveTagged(this, P::Component_UserComments, comment);
}
HRESULT CComponent::AppendAttribute(aafCharacter_constptr name, aafCharacter_constptr value) {
    return AppendTagged(this, P::Component_Attributes, name, value);
}
HRESULT CComponent::CountAttributes(aafUInt32* out) { return CountTagged(this, P::Component_Attributes, out); }
HRESULT CComponent::GetAttributes(IEnumAAFTaggedValues** out) { return EnumTagged(this, P::Component_Attributes, out); }
HRESULT CComponent::RemoveAttribute(IAAFTaggedValue* attribute) {
    return RemoveTagged(this, P::Component_Attributes, attribute);
}

CRAVEL_FACE(CSegment, CComponent, IAAFSegment)

CSequence::CSequence(ClassDef* classDef) : CSegment(classDef) { List(P::Sequence_Components); }

CRAVEL_FACE(CSequence, CSegment, IAAFSequence)

void CSequence::Insert(size_t index, CObject* component) {
    // Common path for append, prepend and insert. It keeps the sequence's definition and length in
    // step with its list, so new ways of adding components should go through it.
    NotNull(component);
    CObject* mine = GetWeak(P::Component_DataDefinition);
    CObject* theirs = component->GetWeak(P::Component_DataDefinition);
    // The direction matters: the component's definition must convert to the sequence's, not the
    // reverse. The test is skipped when either side has none, and it precedes the insertion so
    // that a mismatch leaves the list unchanged.
    if (mine != nullptr && theirs != nullptr && !DataDefConverts(theirs, mine)) {
        Fail(AAFRESULT_INVALID_DATADEF);
    }
    InsertInList(P::Sequence_Components, index, component);
    // A sequence without a definition adopts that of the first component inserted that has one;
    // later components are then checked against it.
    if (mine == nullptr && theirs != nullptr) {
        SetWeak(P::Component_DataDefinition, theirs);
    }
    // The length is a running total, not a fresh sum over the list. If LengthOrZero gives 100 and
    // the new component's SegmentLength is 50, 150 is stored. A component without a length leaves
    // the total alone.
    if (component->Has(P::Component_Length)) {
        Set(P::Component_Length, LengthOrZero() + SegmentLength(component));
    }
}

HRESULT CSequence::Initialize(IAAFDataDef* def) {
    return Guard([&] {
        SetWeak(P::Component_DataDefinition, DataDefArgument(this, def));
        // An existing length is kept, so a total built up by earlier insertions is not reset to 0.
        if (!Has(P::Component_Length)) {
            Set<aafLength_t>(P::Component_Length, 0);
        }
    });
}

HRESULT CSequence::AppendComponent(IAAFComponent* component) {
    return Guard([&] { Insert(List(P::Sequence_Components).size(), NotNull(ImplAs<CComponent>(component))); });
}

HRESULT CSequence::PrependComponent(IAAFComponent* component) {
    return Guard([&] { Insert(0, NotNull(ImplAs<CComponent>(component))); });
}

HRESULT CSequence::InsertComponentAt(aafUInt32 index, IAAFComponent* component) {
    return Guard([&] {
        // An index equal to the size is allowed and means append: with three components, 0 to 3
        // are accepted and 4 gives AAFRESULT_BADINDEX.
        if (index > List(P::Sequence_Components).size()) {
            Fail(AAFRESULT_BADINDEX);
        }
        Insert(index, NotNull(ImplAs<CComponent>(component)));
    });
}

HRESULT CSequence::GetComponentAt(aafUInt32 index, IAAFComponent** out) {
    return Guard([&] {
        NotNull(out);
        HandOutAt<IAAFComponent>(&List(P::Sequence_Components), index, IID_IAAFComponent, out);
    });
}

HRESULT CSequence::RemoveComponentAt(aafUInt32 index) {
    return Guard([&] {
        // The returned Ref keeps the component alive after it has left the list, because its
        // length is still needed below.
        Ref<CObject> removed = RemoveFromList(P::Sequence_Components, index);
        // Mirrors the addition in Insert: a total of 150 less a component of 50 stores 100. The
        // sequence's data definition stays as it is, even when the last component goes.
        if (removed->Has(P::Component_Length) && Has(P::Component_Length)) {
            Set(P::Component_Length, LengthOrZero() - SegmentLength(removed.get()));
        }
    });
}

HRESULT CSequence::CountComponents(aafUInt32* out) {
    return Guard([&] { *NotNull(out) = static_cast<aafUInt32>(List(P::Sequence_Components).size()); });
}

HRESULT CSequence::GetComponents(IEnumAAFComponents** out) {
    return Guard([&] { HandOutComponentEnum(List(P::Sequence_Components), out); });
}

CRAVEL_FACE(CFiller, CSegment, IAAFFiller)

HRESULT CFiller::Initialize(IAAFDataDef* def, aafLength_t length) {
    return Guard([&] {
        // Both arguments are validated before the first property is written, since DataDefArgument
        // is evaluated ahead of SetWeak.
        RequireLength(length);
        SetWeak(P::Component_DataDefinition, DataDefArgument(this, def));
        Set(P::Component_Length, length);
    });
}

CRAVEL_FACE(CSourceReference, CSegment, IAAFSourceReference)

CRAVEL_FACE(CSourceClip, CSourceReference, IAAFSourceClip)

aafSourceRef_t CSourceClip::Reference() const {
    // Starts zeroed, so any property that is absent reads as zero in the result instead of causing
    // an error.
    aafSourceRef_t ref{};
    if (Has(P::SourceReference_SourceID)) {
        ref.sourceID = Get<aafMobID_t>(P::SourceReference_SourceID);
    }
    if (Has(P::SourceReference_SourceMobSlotID)) {
        ref.sourceSlotID = Get<aafSlotID_t>(P::SourceReference_SourceMobSlotID);
    }
    if (Has(P::SourceClip_StartTime)) {
        ref.startTime = Get<aafPosition_t>(P::SourceClip_StartTime);
    }
    return ref;
}

// Writes all three fields each time; a caller changing only the start time must first fetch the
// current reference and pass it back whole.
void CSourceClip::SetReference(const aafSourceRef_t& ref) {
    Set(P::SourceReference_SourceID, ref.sourceID);
    Set(P::SourceReference_SourceMobSlotID, ref.sourceSlotID);
    Set(P::SourceClip_StartTime, ref.startTime);
}

HRESULT CSourceClip::Initialize(IAAFDataDef* def, aafLength_constref length, aafSourceRef_t ref) {
    return Guard([&] {
        RequireLength(length);
        SetWeak(P::Component_DataDefinition, DataDefArgument(this, def));
        Set(P::Component_Length, length);
        // The reference is stored without looking up the mob, so a clip can be set up before its
        // source exists. The lookup happens in ResolveRef.
        SetReference(ref);
    });
}

HRESULT CSourceClip::ResolveRef(IAAFMob** out) {
    return Guard([&] {
        NotNull(out);
        CHeader* header = FindHeader();
        // No header, no stored source ID and an ID that FindMob does not find all lead to the same
        // AAFRESULT_MOB_NOT_FOUND.
        CObject* mob = header != nullptr && Has(P::SourceReference_SourceID)
                           ? header->FindMob(Get<aafMobID_t>(P::SourceReference_SourceID))
                           : nullptr;
        if (mob == nullptr) {
            Fail(AAFRESULT_MOB_NOT_FOUND);
        }
        HandOutAs<IAAFMob>(mob, IID_IAAFMob, out);
    });
}

HRESULT CSourceClip::GetSourceReference(aafSourceRef_t* out) {
    return Guard([&] { *NotNull(out) = Reference(); });
}

HRESULT CSourceClip::SetSourceReference(aafSourceRef_t ref) {
    return Guard([&] { SetReference(ref); });
}

CRAVEL_FACE(CTimecode, CSegment, IAAFTimecode)

void CTimecode::SetValue(const aafTimecode_t& timecode) {
    Set<aafPosition_t>(P::Timecode_Start, timecode.startFrame);
    Set<aafUInt16>(P::Timecode_FPS, timecode.fps);
    // Any drop value other than kAAFTcNonDrop is stored as 1, and GetTimecode turns any nonzero
    // byte back into kAAFTcDrop.
    Set<uint8_t>(P::Timecode_Drop, timecode.drop != kAAFTcNonDrop ? 1 : 0);
}

HRESULT CTimecode::Initialize(aafLength_t length, aafTimecode_t* timecode) {
    return Guard([&] {
        NotNull(timecode);
        RequireLength(length);
        // The definition is looked up before anything is written, so a failure there leaves the
        // timecode's properties untouched.
        CObject* def = DataDefFor(this, kAAFDataDef_Timecode);
        SetValue(*timecode);
        Set(P::Component_Length, length);
        SetWeak(P::Component_DataDefinition, def);
    });
}

HRESULT CTimecode::GetTimecode(aafTimecode_t* out) {
    return Guard([&] {
        NotNull(out);
        // Filled in a local and copied out last, so the caller's structure keeps its old contents
        // if one of the reads fails.
        aafTimecode_t timecode{};
        timecode.startFrame = Get<aafPosition_t>(P::Timecode_Start);
        timecode.fps = Get<aafUInt16>(P::Timecode_FPS);
        timecode.drop = Get<uint8_t>(P::Timecode_Drop) != 0 ? kAAFTcDrop : kAAFTcNonDrop;
        *out = timecode;
    });
}

HRESULT CTimecode::SetTimecode(aafTimecode_t* timecode) {
    // Replaces start, rate and drop flag only; length and data definition stay as Initialize left
    // them.
    return Guard([&] { SetValue(*NotNull(timecode)); });
}

CRAVEL_FACE(CEvent, CSegment, IAAFEvent)

CRAVEL_FACE(CCommentMarker, CEvent, IAAFCommentMarker)

HRESULT CCommentMarker::GetAnnotation(IAAFSourceReference** out) {
    return Guard([&] {
        NotNull(out);
        HandOutPresent<IAAFSourceReference>(GetStrong(P::CommentMarker_Annotation), IID_IAAFSourceReference, out);
    });
}

HRESULT CCommentMarker::SetAnnotation(IAAFSourceReference* annotation) {
    // Any CSourceReference is accepted, which includes source clips. Null is refused, so an
    // annotation can be replaced here but not removed.
    return Guard([&] { SetStrong(P::CommentMarker_Annotation, NotNull(ImplAs<CSourceReference>(annotation))); });
}

CRAVEL_FACE(CDescriptiveMarker, CCommentMarker, IAAFDescriptiveMarker)

HRESULT CDescriptiveMarker::Initialize() {
    return Guard([&] {
        // A position set before Initialize is kept; otherwise the marker starts at 0.
        if (!Has(P::Event_Position)) {
            Set<aafPosition_t>(P::Event_Position, 0);
        }
    });
}

HRESULT CDescriptiveMarker::SetDescribedSlotIDs(aafUInt32 count, aafUInt32* ids) {
    return ArrayIn(P::DescriptiveMarker_DescribedSlots, count, ids);
}

HRESULT CDescriptiveMarker::GetDescribedSlotIDs(aafUInt32 count, aafUInt32* ids) {
    return ArrayOut(P::DescriptiveMarker_DescribedSlots, count, ids);
}

HRESULT CDescriptiveMarker::GetDescribedSlotIDsSize(aafUInt32* out) {
    // The element type must match the aafUInt32 IDs that the setter and getter above exchange,
    // because the size reported is for that array.
    return ArraySizeOut<aafUInt32>(P::DescriptiveMarker_DescribedSlots, out);
}

}  // namespace cravel::detail
