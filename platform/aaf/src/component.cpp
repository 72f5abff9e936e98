// Slots and components.
#include "aaf/AAFDataDefs.h"
#include "classes.h"

namespace cravel::detail {

namespace {

CObject* DataDefArgument(const CObject* owner, IAAFDataDef* face) {
    CDataDef* def = NotNull(ImplAs<CDataDef>(face));
    if (def->GetModel() != owner->GetModel()) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    return def;
}

void RequireLength(aafLength_t length) {
    if (length < 0) {
        Fail(AAFRESULT_ILLEGAL_VALUE);
    }
}

}  // namespace

HRESULT AppendTagged(CObject* owner, P list, aafCharacter_constptr name, aafCharacter_constptr value) {
    return Guard([&] {
        Ref<CObject> tagged = NewTaggedString(owner->GetModel(), name, value);
        owner->InsertInList(list, owner->List(list).size(), tagged.get());
    });
}

HRESULT RemoveTagged(CObject* owner, P list, IAAFTaggedValue* face) {
    return Guard([&] { owner->RemoveObjectFromList(list, NotNull(ImplAs<CTaggedValue>(face))); });
}

HRESULT CountTagged(const CObject* owner, P list, aafUInt32* out) {
    return Guard([&] {
        NotNull(out);
        const auto* items = owner->FindList(list);
        *out = items == nullptr ? 0 : static_cast<aafUInt32>(items->size());
    });
}

HRESULT EnumTagged(const CObject* owner, P list, IEnumAAFTaggedValues** out) {
    return Guard([&] {
        const auto* items = owner->FindList(list);
        HandOutTaggedValueEnum(items == nullptr ? std::vector<Ref<CObject>>() : *items, out);
    });
}

// ---------------------------------------------------------------------------------------------
// Slots

void* CMobSlot::Face(REFIID iid) {
    if (iid == IID_IAAFMobSlot) {
        return static_cast<IAAFMobSlot*>(this);
    }
    return CObject::Face(iid);
}

aafRational_t CMobSlot::Rate() const {
    if (Class()->IsA(C::TimelineMobSlot) && Has(P::TimelineMobSlot_EditRate)) {
        return Get<aafRational_t>(P::TimelineMobSlot_EditRate);
    }
    if (Class()->IsA(C::EventMobSlot) && Has(P::EventMobSlot_EditRate)) {
        return Get<aafRational_t>(P::EventMobSlot_EditRate);
    }
    return {0, 0};
}

HRESULT CMobSlot::SetName(aafCharacter_constptr name) { return StringIn(P::MobSlot_SlotName, name); }
HRESULT CMobSlot::GetName(aafCharacter* buffer, aafUInt32 size) { return StringOut(P::MobSlot_SlotName, buffer, size); }
HRESULT CMobSlot::GetNameBufLen(aafUInt32* out) { return StringLenOut(P::MobSlot_SlotName, out); }
HRESULT CMobSlot::SetPhysicalNum(aafUInt32 number) { return SetIn(P::MobSlot_PhysicalTrackNumber, number); }
HRESULT CMobSlot::GetPhysicalNum(aafUInt32* out) { return GetOut(P::MobSlot_PhysicalTrackNumber, out); }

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

HRESULT CMobSlot::SetSlotID(aafSlotID_t id) { return SetIn(P::MobSlot_SlotID, id); }
HRESULT CMobSlot::GetSlotID(aafSlotID_t* out) { return GetOut(P::MobSlot_SlotID, out); }

HRESULT CMobSlot::SetSegment(IAAFSegment* segment) {
    return Guard([&] { SetStrong(P::MobSlot_Segment, NotNull(ImplAs<CSegment>(segment))); });
}

HRESULT CMobSlot::GetSegment(IAAFSegment** out) {
    return Guard([&] {
        NotNull(out);
        CObject* segment = GetStrong(P::MobSlot_Segment);
        if (segment == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        HandOutAs<IAAFSegment>(segment, IID_IAAFSegment, out);
    });
}

CTimelineMobSlot::CTimelineMobSlot(ClassDef* classDef) : CMobSlot(classDef) {
    Set<aafPosition_t>(P::TimelineMobSlot_Origin, 0);
}

void* CTimelineMobSlot::Face(REFIID iid) {
    if (iid == IID_IAAFTimelineMobSlot) {
        return static_cast<IAAFTimelineMobSlot*>(this);
    }
    return CMobSlot::Face(iid);
}

HRESULT CTimelineMobSlot::Initialize() {
    if (initialized) {
        return AAFRESULT_ALREADY_INITIALIZED;
    }
    initialized = true;
    return AAFRESULT_SUCCESS;
}

HRESULT CTimelineMobSlot::GetEditRate(aafRational_t* out) { return GetOut(P::TimelineMobSlot_EditRate, out); }
HRESULT CTimelineMobSlot::SetEditRate(aafRational_constref rate) { return SetIn(P::TimelineMobSlot_EditRate, rate); }
HRESULT CTimelineMobSlot::GetOrigin(aafPosition_t* out) { return GetOut(P::TimelineMobSlot_Origin, out); }
HRESULT CTimelineMobSlot::SetOrigin(aafPosition_t origin) { return SetIn(P::TimelineMobSlot_Origin, origin); }

void* CEventMobSlot::Face(REFIID iid) {
    if (iid == IID_IAAFEventMobSlot) {
        return static_cast<IAAFEventMobSlot*>(this);
    }
    return CMobSlot::Face(iid);
}

HRESULT CEventMobSlot::GetEditRate(aafRational_t* out) { return GetOut(P::EventMobSlot_EditRate, out); }
HRESULT CEventMobSlot::SetEditRate(aafRational_constref rate) { return SetIn(P::EventMobSlot_EditRate, rate); }

void* CStaticMobSlot::Face(REFIID iid) {
    if (iid == IID_IAAFStaticMobSlot) {
        return static_cast<IAAFStaticMobSlot*>(this);
    }
    return CMobSlot::Face(iid);
}

// ---------------------------------------------------------------------------------------------
// Components

void* CComponent::Face(REFIID iid) {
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
    return def != nullptr ? static_cast<const CDataDef*>(def)->Kind() : DataKind::Other;
}

HRESULT CComponent::SetLength(aafLength_t length) {
    return Guard([&] {
        RequireLength(length);
        Set(P::Component_Length, length);
    });
}

HRESULT CComponent::GetLength(aafLength_t* out) { return GetOut(P::Component_Length, out); }

HRESULT CComponent::SetDataDef(IAAFDataDef* def) {
    return Guard([&] { SetWeak(P::Component_DataDefinition, DataDefArgument(this, def)); });
}

HRESULT CComponent::GetDataDef(IAAFDataDef** out) {
    return Guard([&] {
        NotNull(out);
        CObject* def = GetWeak(P::Component_DataDefinition);
        if (def == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        HandOutAs<IAAFDataDef>(def, IID_IAAFDataDef, out);
    });
}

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

void* CSegment::Face(REFIID iid) {
    if (iid == IID_IAAFSegment) {
        return static_cast<IAAFSegment*>(this);
    }
    return CComponent::Face(iid);
}

CSequence::CSequence(ClassDef* classDef) : CSegment(classDef) { List(P::Sequence_Components); }

void* CSequence::Face(REFIID iid) {
    if (iid == IID_IAAFSequence) {
        return static_cast<IAAFSequence*>(this);
    }
    return CSegment::Face(iid);
}

void CSequence::Insert(size_t index, CObject* component) {
    NotNull(component);
    CObject* mine = GetWeak(P::Component_DataDefinition);
    CObject* theirs = component->GetWeak(P::Component_DataDefinition);
    if (mine != nullptr && theirs != nullptr && !DataDefConverts(theirs, mine)) {
        Fail(AAFRESULT_INVALID_DATADEF);
    }
    InsertInList(P::Sequence_Components, index, component);
    if (mine == nullptr && theirs != nullptr) {
        SetWeak(P::Component_DataDefinition, theirs);
    }
    if (component->Has(P::Component_Length)) {
        Set(P::Component_Length, LengthOrZero() + SegmentLength(component));
    }
}

HRESULT CSequence::Initialize(IAAFDataDef* def) {
    return Guard([&] {
        SetWeak(P::Component_DataDefinition, DataDefArgument(this, def));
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
        if (index > List(P::Sequence_Components).size()) {
            Fail(AAFRESULT_BADINDEX);
        }
        Insert(index, NotNull(ImplAs<CComponent>(component)));
    });
}

HRESULT CSequence::GetComponentAt(aafUInt32 index, IAAFComponent** out) {
    return Guard([&] {
        NotNull(out);
        const std::vector<Ref<CObject>>& components = List(P::Sequence_Components);
        if (index >= components.size()) {
            Fail(AAFRESULT_BADINDEX);
        }
        HandOutAs<IAAFComponent>(components[index].get(), IID_IAAFComponent, out);
    });
}

HRESULT CSequence::RemoveComponentAt(aafUInt32 index) {
    return Guard([&] {
        Ref<CObject> removed = RemoveFromList(P::Sequence_Components, index);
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

void* CFiller::Face(REFIID iid) {
    if (iid == IID_IAAFFiller) {
        return static_cast<IAAFFiller*>(this);
    }
    return CSegment::Face(iid);
}

HRESULT CFiller::Initialize(IAAFDataDef* def, aafLength_t length) {
    return Guard([&] {
        RequireLength(length);
        SetWeak(P::Component_DataDefinition, DataDefArgument(this, def));
        Set(P::Component_Length, length);
    });
}

void* CSourceReference::Face(REFIID iid) {
    if (iid == IID_IAAFSourceReference) {
        return static_cast<IAAFSourceReference*>(this);
    }
    return CSegment::Face(iid);
}

HRESULT CSourceReference::GetSourceID(aafMobID_t* out) { return GetOut(P::SourceReference_SourceID, out); }
HRESULT CSourceReference::SetSourceID(aafMobID_constref id) { return SetIn(P::SourceReference_SourceID, id); }
HRESULT CSourceReference::GetSourceMobSlotID(aafSlotID_t* out) {
    return GetOut(P::SourceReference_SourceMobSlotID, out);
}
HRESULT CSourceReference::SetSourceMobSlotID(aafSlotID_t id) { return SetIn(P::SourceReference_SourceMobSlotID, id); }

void* CSourceClip::Face(REFIID iid) {
    if (iid == IID_IAAFSourceClip) {
        return static_cast<IAAFSourceClip*>(this);
    }
    return CSourceReference::Face(iid);
}

aafSourceRef_t CSourceClip::Reference() const {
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
        SetReference(ref);
    });
}

HRESULT CSourceClip::ResolveRef(IAAFMob** out) {
    return Guard([&] {
        NotNull(out);
        CHeader* header = FindHeader();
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

void* CTimecode::Face(REFIID iid) {
    if (iid == IID_IAAFTimecode) {
        return static_cast<IAAFTimecode*>(this);
    }
    return CSegment::Face(iid);
}

void CTimecode::SetValue(const aafTimecode_t& timecode) {
    Set<aafPosition_t>(P::Timecode_Start, timecode.startFrame);
    Set<aafUInt16>(P::Timecode_FPS, timecode.fps);
    Set<uint8_t>(P::Timecode_Drop, timecode.drop != kAAFTcNonDrop ? 1 : 0);
}

HRESULT CTimecode::Initialize(aafLength_t length, aafTimecode_t* timecode) {
    return Guard([&] {
        NotNull(timecode);
        RequireLength(length);
        CObject* def = DataDefFor(this, kAAFDataDef_Timecode);
        SetValue(*timecode);
        Set(P::Component_Length, length);
        SetWeak(P::Component_DataDefinition, def);
    });
}

HRESULT CTimecode::GetTimecode(aafTimecode_t* out) {
    return Guard([&] {
        NotNull(out);
        aafTimecode_t timecode{};
        timecode.startFrame = Get<aafPosition_t>(P::Timecode_Start);
        timecode.fps = Get<aafUInt16>(P::Timecode_FPS);
        timecode.drop = Get<uint8_t>(P::Timecode_Drop) != 0 ? kAAFTcDrop : kAAFTcNonDrop;
        *out = timecode;
    });
}

HRESULT CTimecode::SetTimecode(aafTimecode_t* timecode) {
    return Guard([&] { SetValue(*NotNull(timecode)); });
}

void* CEvent::Face(REFIID iid) {
    if (iid == IID_IAAFEvent) {
        return static_cast<IAAFEvent*>(this);
    }
    return CSegment::Face(iid);
}

HRESULT CEvent::GetPosition(aafPosition_t* out) { return GetOut(P::Event_Position, out); }
HRESULT CEvent::SetPosition(aafPosition_t position) { return SetIn(P::Event_Position, position); }
HRESULT CEvent::SetComment(aafCharacter_constptr comment) { return StringIn(P::Event_Comment, comment); }
HRESULT CEvent::GetComment(aafCharacter* buffer, aafUInt32 size) { return StringOut(P::Event_Comment, buffer, size); }
HRESULT CEvent::GetCommentBufLen(aafUInt32* out) { return StringLenOut(P::Event_Comment, out); }

void* CCommentMarker::Face(REFIID iid) {
    if (iid == IID_IAAFCommentMarker) {
        return static_cast<IAAFCommentMarker*>(this);
    }
    return CEvent::Face(iid);
}

HRESULT CCommentMarker::GetAnnotation(IAAFSourceReference** out) {
    return Guard([&] {
        NotNull(out);
        CObject* annotation = GetStrong(P::CommentMarker_Annotation);
        if (annotation == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        HandOutAs<IAAFSourceReference>(annotation, IID_IAAFSourceReference, out);
    });
}

HRESULT CCommentMarker::SetAnnotation(IAAFSourceReference* annotation) {
    return Guard([&] { SetStrong(P::CommentMarker_Annotation, NotNull(ImplAs<CSourceReference>(annotation))); });
}

void* CDescriptiveMarker::Face(REFIID iid) {
    if (iid == IID_IAAFDescriptiveMarker) {
        return static_cast<IAAFDescriptiveMarker*>(this);
    }
    return CCommentMarker::Face(iid);
}

HRESULT CDescriptiveMarker::Initialize() {
    return Guard([&] {
        if (!Has(P::Event_Position)) {
            Set<aafPosition_t>(P::Event_Position, 0);
        }
    });
}

HRESULT CDescriptiveMarker::SetDescribedSlotIDs(aafUInt32 count, aafUInt32* ids) {
    return Guard([&] {
        if (count > 0) {
            NotNull(ids);
        }
        std::vector<uint8_t>& bytes = Ensure(Prop(P::DescriptiveMarker_DescribedSlots)).bytes;
        bytes.resize(count * sizeof(aafUInt32));
        if (count > 0) {
            std::memcpy(bytes.data(), ids, bytes.size());
        }
    });
}

HRESULT CDescriptiveMarker::GetDescribedSlotIDs(aafUInt32 count, aafUInt32* ids) {
    return Guard([&] {
        NotNull(ids);
        const ValueData* data = Find(Prop(P::DescriptiveMarker_DescribedSlots));
        if (data == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        if (static_cast<size_t>(count) * sizeof(aafUInt32) < data->bytes.size()) {
            Fail(AAFRESULT_SMALLBUF);
        }
        std::memcpy(ids, data->bytes.data(), data->bytes.size());
    });
}

HRESULT CDescriptiveMarker::GetDescribedSlotIDsSize(aafUInt32* out) {
    return Guard([&] {
        NotNull(out);
        const ValueData* data = Find(Prop(P::DescriptiveMarker_DescribedSlots));
        if (data == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        *out = static_cast<aafUInt32>(data->bytes.size() / sizeof(aafUInt32));
    });
}

}  // namespace cravel::detail
