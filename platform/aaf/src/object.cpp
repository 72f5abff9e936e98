/*
 * Keeps the properties of an AAF object as a list of definition and value pairs, and serves both
 * the typed accessors and the generic IAAFObject calls from it. Typed calls look a definition up
 * through Prop, generic ones translate the caller's definition with OwnProperty, and both end in
 * Find, Ensure, Bind or Remove. A value records the object that owns it and a strongly held object
 * records the value containing it, so a value or object sits in one place at a time. The HRESULT
 * methods run inside Guard, while the internal ones report trouble through Fail. At the end,
 * factories turn a class definition into the matching C++ object.
 */
#include "object.h"

#include <algorithm>

#include "classes.h"

namespace cravel::detail {

CObject::CObject(ClassDef* classDef) : m_Class(classDef), m_Model(classDef->model) {}

// Values are shared pointers and can outlive the object, so each is unbound here rather than left
// pointing at a dead owner.
CObject::~CObject() {
    for (auto& [def, data] : m_Props) {
        UnbindData(*data, def->type);
    }
}

// Definitions are compared by address, not by id, so the caller must pass the definition belonging
// to this object's class. OwnProperty does that translation for definitions that come from
// outside.
ValueData* CObject::Find(const PropertyDef* def) const {
    for (const auto& [key, data] : m_Props) {
        if (key == def) {
            return data.get();
        }
    }
    return nullptr;
}

// Returns a share of the value, for callers that must keep it alive after the property is replaced
// or removed.
ValuePtr CObject::FindShared(const PropertyDef* def) const {
    for (const auto& [key, data] : m_Props) {
        if (key == def) {
            return data;
        }
    }
    return nullptr;
}

// The reference points into the shared allocation, so it survives growth of m_Props, but not the
// removal or replacement of the property.
ValueData& CObject::Ensure(PropertyDef* def) {
    if (ValueData* data = Find(def)) {
        return *data;
    }
    auto data = std::make_shared<ValueData>();
    // The owner is set directly because a new value holds no objects that would need attaching.
    data->owner = this;
    m_Props.emplace_back(def, data);
    return *data;
}

void CObject::Bind(PropertyDef* def, const ValuePtr& data) {
    ValuePtr old = FindShared(def);
    // This test has to come before the owner check: a value already bound here has an owner, and
    // setting it again would be refused as attached.
    if (old == data) {
        return;
    }
    if (data->owner != nullptr) {
        Fail(AAFRESULT_OBJECT_ALREADY_ATTACHED);
    }
    // The new value is bound before the old one is let go, so a failure up to this point leaves
    // the old value in the property.
    BindData(*data, this, def->type);
    if (old) {
        UnbindData(*old, def->type);
        // Replacing the entry in place keeps the property's position in the list; a new property
        // goes to the end.
        for (auto& entry : m_Props) {
            if (entry.first == def) {
                entry.second = data;
            }
        }
    } else {
        m_Props.emplace_back(def, data);
    }
}

// An absent property is silently accepted, which SetStrong relies on when it clears a reference.
// RemoveOptionalProperty checks for presence itself.
void CObject::Remove(PropertyDef* def) {
    for (auto it = m_Props.begin(); it != m_Props.end(); ++it) {
        if (it->first == def) {
            UnbindData(*it->second, def->type);
            m_Props.erase(it);
            return;
        }
    }
}

std::wstring CObject::GetString(P p) const {
    const ValueData* data = &Present(p);
    // The division drops an incomplete trailing character: with two-byte characters, 7 bytes give
    // 3 characters.
    std::wstring text(data->bytes.size() / sizeof(aafCharacter), L'\0');
    std::memcpy(text.data(), data->bytes.data(), text.size() * sizeof(aafCharacter));
    // The text ends at the first null, so the stored terminator is not part of the result: 'A',
    // 'B', null is read as three characters and cut to two.
    const size_t end = text.find(L'\0');
    if (end != std::wstring::npos) {
        text.resize(end);
    }
    return text;
}

void CObject::SetString(P p, const std::wstring& text) {
    ValueData& data = Ensure(Prop(p));
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
    // The terminator is stored too, so "AB" takes three characters and an empty string takes one.
    data.bytes.assign(bytes, bytes + (text.size() + 1) * sizeof(aafCharacter));
}

// Null means either an absent property or a value holding no object. The pointer is lent; the
// property keeps its reference.
CObject* CObject::GetStrong(P p) const {
    const ValueData* data = Find(Prop(p));
    return data == nullptr || data->objects.empty() ? nullptr : data->objects.front().get();
}

void CObject::SetStrong(P p, CObject* object) {
    PropertyDef* def = Prop(p);
    if (object == nullptr) {
        Remove(def);
        return;
    }
    // Bind attaches the new value before it detaches the old one, so putting the same object into
    // a second value would find it still held by the first.
    if (GetStrong(p) == object) {
        return;
    }
    auto data = std::make_shared<ValueData>();
    data->objects.emplace_back(object);
    Bind(def, data);
}

// Creates the property when it is absent, so use FindList for pure reading. Adding to the vector
// directly leaves the object's container unset; InsertInList takes care of that.
std::vector<Ref<CObject>>& CObject::List(P p) { return Ensure(Prop(p)).objects; }

const std::vector<Ref<CObject>>* CObject::FindList(P p) const {
    const ValueData* data = Find(Prop(p));
    return data == nullptr ? nullptr : &data->objects;
}

void CObject::InsertInList(P p, size_t index, CObject* object) {
    NotNull(object);
    ValueData& data = Ensure(Prop(p));
    // An index equal to the size is valid and appends, which is how AppendToList uses it.
    if (index > data.objects.size()) {
        Fail(AAFRESULT_BADINDEX);
    }
    AttachObject(data, object);
    // The attached object arrives at the end and is rotated into place: inserting X at 1 into A,
    // B, C gives A, B, C, X and then A, X, B, C.
    std::rotate(data.objects.begin() + static_cast<std::ptrdiff_t>(index), data.objects.end() - 1, data.objects.end());
}

Ref<CObject> CObject::RemoveFromList(P p, size_t index) {
    ValueData* data = Find(Prop(p));
    if (data == nullptr || index >= data->objects.size()) {
        Fail(AAFRESULT_BADINDEX);
    }
    // This reference keeps the object alive once the list's own is erased. Clearing its container
    // leaves it free to be attached elsewhere, and the property stays present even when its list
    // becomes empty.
    Ref<CObject> object = data->objects[index];
    object->container = nullptr;
    data->objects.erase(data->objects.begin() + static_cast<std::ptrdiff_t>(index));
    return object;
}

void CObject::RemoveObjectFromList(P p, CObject* object) {
    NotNull(object);
    // FindList is used so that a failed search does not create an empty property.
    const std::vector<Ref<CObject>>* list = FindList(p);
    if (list != nullptr) {
        for (size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i].get() == object) {
                RemoveFromList(p, i);
                // Removal has shifted the list, so the loop must not go on. Only the first match
                // is taken out.
                return;
            }
        }
    }
    Fail(AAFRESULT_OBJECT_NOT_FOUND);
}

// Weak and strong single references share one layout, the first entry of objects; they differ in
// how they are set.
CObject* CObject::GetWeak(P p) const { return GetStrong(p); }

// Unlike SetStrong, this leaves the definition's container alone, since a weak reference names an
// object that sits elsewhere, such as in the dictionary.
void CObject::SetWeak(P p, CObject* definition) {
    ValueData& data = Ensure(Prop(p));
    data.objects.clear();
    data.objects.emplace_back(definition);
}

HRESULT CObject::StringOut(P p, aafCharacter* buffer, aafUInt32 size) const noexcept {
    return Guard([&] {
        NotNull(buffer);
        CopyWide(GetString(p), buffer, size);
    });
}

HRESULT CObject::StringLenOut(P p, aafUInt32* out) const noexcept {
    return Guard([&] {
        NotNull(out);
        *out = WideBufLen(GetString(p));
    });
}

HRESULT CObject::StringIn(P p, aafCharacter_constptr text) noexcept {
    // The null check runs before SetString, so a null text neither creates nor changes the
    // property.
    return Guard([&] { SetString(p, NotNull(text)); });
}

HRESULT CObject::BoolOut(P p, aafBoolean_t* out) const noexcept {
    return Guard([&] {
        NotNull(out);
        *out = Get<uint8_t>(p) != 0 ? kAAFTrue : kAAFFalse;
    });
}

HRESULT CObject::BoolIn(P p, aafBoolean_t value) noexcept {
    // Any value other than kAAFFalse is stored as 1, in a single byte. Set refuses a property
    // whose type has another size.
    return Guard([&] { Set<uint8_t>(p, value != kAAFFalse ? 1 : 0); });
}

// Climbs from container to owner until an object has none. An object not yet attached to a file's
// tree, or whose top is something other than a header, yields null.
CHeader* CObject::FindHeader() {
    CObject* top = this;
    while (CObject* up = top->Owner()) {
        top = up;
    }
    return dynamic_cast<CHeader*>(top);
}

// The result is a void pointer that HandOutAs casts straight back to the interface, so it must be
// cast to exactly that interface first. Derived classes test their own interface and then fall
// back to their base, ending here.
void* CObject::Face(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IAAFObject) {
        return static_cast<IAAFObject*>(this);
    }
    return nullptr;
}

PropertyDef* CObject::OwnProperty(IAAFPropertyDef* face) const {
    PropertyDef* def = PropertyImpl(face);
    // Matching by id accepts a definition from another model and gives back this class's own one,
    // the address the property store is keyed by.
    PropertyDef* own = m_Class->FindProperty(def->id);
    if (own == nullptr) {
        Fail(AAFRESULT_BAD_PROP);
    }
    return own;
}

HRESULT CObject::GetObjectClass(aafUID_t* out) {
    return Guard([&] { *NotNull(out) = m_Class->id; });
}

HRESULT CObject::GetDefinition(IAAFClassDef** out) {
    return Guard([&] { HandOutDef<IAAFClassDef>(m_Class, out); });
}

HRESULT CObject::CountProperties(aafUInt32* out) {
    // Counts the properties present on the object, not those its class defines.
    return Guard([&] { *NotNull(out) = static_cast<aafUInt32>(m_Props.size()); });
}

HRESULT CObject::GetPropertyValue(IAAFPropertyDef* defFace, IAAFPropertyValue** out) {
    return Guard([&] {
        NotNull(out);
        PropertyDef* def = OwnProperty(defFace);
        ValuePtr data = FindShared(def);
        if (!data) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        // The value is passed on as a shared pointer, so it can outlast the property it came from.
        HandOutValue(def->type, data, out);
    });
}

namespace {

// A value can be bound as it is only when it is free and every object it holds is free and of
// this model; otherwise the property receives a copy.
bool NeedsCopy(const ValueData& data, const TypeDef* type, const Model* model) {
    // Bind fails for a value that already has an owner, so one taken from another property has to
    // be copied.
    if (data.owner != nullptr) {
        return true;
    }
    if (type->model != model) {
        return true;
    }
    if (IsObjectStorage(type->GetStorage())) {
        // An object has a single container pointer, so one object already held elsewhere is enough
        // to require a copy of the whole value.
        for (const Ref<CObject>& object : data.objects) {
            if (object->container != nullptr || object->GetModel() != model) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

HRESULT CObject::SetPropertyValue(IAAFPropertyDef* defFace, IAAFPropertyValue* valueFace) {
    return Guard([&] {
        PropertyDef* def = OwnProperty(defFace);
        CPropertyValue* value = ValueImpl(valueFace);
        if (!value->type->CompatibleWith(def->type)) {
            Fail(AAFRESULT_BAD_TYPE);
        }
        // Setting back the very value the property holds ends here. It has an owner, so without
        // this test it would be deep copied for nothing.
        if (FindShared(def) == value->data) {
            return;
        }
        ValuePtr data = value->data;
        // A free value is bound itself and stays shared with the caller's; after a copy the two
        // are separate, and later changes to the caller's value do not reach the property.
        if (NeedsCopy(*data, value->type.get(), GetModel())) {
            data = CopyValueInto(*data, value->type.get(), GetModel());
        }
        Bind(def, data);
    });
}

HRESULT CObject::IsPropertyPresent(IAAFPropertyDef* defFace, aafBoolean_t* out) {
    return Guard([&] {
        NotNull(out);
        *out = Find(OwnProperty(defFace)) != nullptr ? kAAFTrue : kAAFFalse;
    });
}

HRESULT CObject::RemoveOptionalProperty(IAAFPropertyDef* defFace) {
    return Guard([&] {
        PropertyDef* def = OwnProperty(defFace);
        // A required property gives AAFRESULT_BAD_PROP whether or not it is present; absence is
        // reported only for optional ones.
        if (!def->optional) {
            Fail(AAFRESULT_BAD_PROP);
        }
        if (Find(def) == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        Remove(def);
    });
}

HRESULT CObject::CreateOptionalPropertyValue(IAAFPropertyDef* defFace, IAAFPropertyValue** out) {
    return Guard([&] {
        NotNull(out);
        PropertyDef* def = OwnProperty(defFace);
        if (!def->optional) {
            Fail(AAFRESULT_BAD_PROP);
        }
        if (Find(def) != nullptr) {
            Fail(AAFRESULT_PROP_ALREADY_PRESENT);
        }
        const TypeDef* type = def->type;
        auto data = std::make_shared<ValueData>();
        switch (type->GetStorage()) {
            case Storage::Bytes:
                if (type->Unrenamed()->category == kAAFTypeCatString) {
                    // An empty string still needs its terminator, so it gets one zeroed element:
                    // two zero bytes for a two-byte character type.
                    data->bytes.assign(type->Unrenamed()->element->FixedSize(), 0);
                } else {
                    // The full fixed size is filled with zeros, because Get rejects a value whose
                    // byte count differs from the type it reads.
                    data->bytes.assign(type->FixedSize(), 0);
                }
                break;
            case Storage::StrongList:
            case Storage::WeakList:
                // A list needs no further setup, as a new value already has no objects.
                break;
            default:
                Fail(AAFRESULT_BAD_TYPE);  // a single reference has no empty value
        }
        // Binding comes first, so the caller is handed the property's own value and not a detached
        // one.
        Bind(def, data);
        HandOutValue(def->type, data, out);
    });
}

HRESULT CObject::GetDictionary(IAAFDictionary** out) {
    return Guard([&] {
        NotNull(out);
        CObject* dictionary = DictionaryObject();
        if (dictionary == nullptr) {
            Fail(AAFRESULT_OBJECT_NOT_FOUND);
        }
        HandOutAs<IAAFDictionary>(dictionary, IID_IAAFDictionary, out);
    });
}

CObject* ObjectImpl(IUnknown* face) {
    // Null passes through without failing, so callers that need an object must check for it
    // themselves.
    if (face == nullptr) {
        return nullptr;
    }
    auto* object = dynamic_cast<CObject*>(face);
    if (object == nullptr) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    return object;
}

Ref<CObject> NewObject(ClassDef* classDef) {
    // There is no default case, which lets a compiler warn about an unhandled kind. A new ImplKind
    // needs its own case here, or its classes fail as abstract.
    switch (classDef->EffectiveImpl()) {
        case ImplKind::Object:
            return Ref<CObject>(new CObject(classDef));
        case ImplKind::Header:
            return Ref<CObject>(new CHeader(classDef));
        case ImplKind::Identification:
            return Ref<CObject>(new CIdentification(classDef));
        case ImplKind::ContentStorage:
            return Ref<CObject>(new CContentStorage(classDef));
        case ImplKind::EssenceData:
            return Ref<CObject>(new CEssenceData(classDef));
        case ImplKind::Dictionary:
            return Ref<CObject>(new CDictionary(classDef));
        case ImplKind::DefObject:
            return Ref<CObject>(new CDefObject(classDef));
        case ImplKind::DataDef:
            return Ref<CObject>(new CDataDef(classDef));
        case ImplKind::ContainerDef:
            return Ref<CObject>(new CContainerDef(classDef));
        case ImplKind::CodecDef:
            return Ref<CObject>(new CCodecDef(classDef));
        case ImplKind::Mob:
            return Ref<CObject>(new CMob(classDef));
        case ImplKind::CompositionMob:
            return Ref<CObject>(new CCompositionMob(classDef));
        case ImplKind::MasterMob:
            return Ref<CObject>(new CMasterMob(classDef));
        case ImplKind::SourceMob:
            return Ref<CObject>(new CSourceMob(classDef));
        case ImplKind::MobSlot:
            return Ref<CObject>(new CMobSlot(classDef));
        case ImplKind::TimelineMobSlot:
            return Ref<CObject>(new CTimelineMobSlot(classDef));
        case ImplKind::EventMobSlot:
            return Ref<CObject>(new CEventMobSlot(classDef));
        case ImplKind::StaticMobSlot:
            return Ref<CObject>(new CStaticMobSlot(classDef));
        case ImplKind::Component:
            return Ref<CObject>(new CComponent(classDef));
        case ImplKind::Segment:
            return Ref<CObject>(new CSegment(classDef));
        case ImplKind::Sequence:
            return Ref<CObject>(new CSequence(classDef));
        case ImplKind::Filler:
            return Ref<CObject>(new CFiller(classDef));
        case ImplKind::SourceReference:
            return Ref<CObject>(new CSourceReference(classDef));
        case ImplKind::SourceClip:
            return Ref<CObject>(new CSourceClip(classDef));
        case ImplKind::Timecode:
            return Ref<CObject>(new CTimecode(classDef));
        case ImplKind::Event:
            return Ref<CObject>(new CEvent(classDef));
        case ImplKind::CommentMarker:
            return Ref<CObject>(new CCommentMarker(classDef));
        case ImplKind::DescriptiveMarker:
            return Ref<CObject>(new CDescriptiveMarker(classDef));
        case ImplKind::EssenceDescriptor:
            return Ref<CObject>(new CEssenceDescriptor(classDef));
        case ImplKind::FileDescriptor:
            return Ref<CObject>(new CFileDescriptor(classDef));
        case ImplKind::DigitalImageDescriptor:
            return Ref<CObject>(new CDigitalImageDescriptor(classDef));
        case ImplKind::CDCIDescriptor:
            return Ref<CObject>(new CCDCIDescriptor(classDef));
        case ImplKind::MPEGVideoDescriptor:
            return Ref<CObject>(new CMPEGVideoDescriptor(classDef));
        case ImplKind::RGBADescriptor:
            return Ref<CObject>(new CRGBADescriptor(classDef));
        case ImplKind::SoundDescriptor:
            return Ref<CObject>(new CSoundDescriptor(classDef));
        case ImplKind::PCMDescriptor:
            return Ref<CObject>(new CPCMDescriptor(classDef));
        case ImplKind::MultipleDescriptor:
            return Ref<CObject>(new CMultipleDescriptor(classDef));
        case ImplKind::PhysicalDescriptor:
            return Ref<CObject>(new CPhysicalDescriptor(classDef));
        case ImplKind::ImportDescriptor:
            return Ref<CObject>(new CImportDescriptor(classDef));
        case ImplKind::TapeDescriptor:
            return Ref<CObject>(new CTapeDescriptor(classDef));
        case ImplKind::FilmDescriptor:
            return Ref<CObject>(new CFilmDescriptor(classDef));
        case ImplKind::Locator:
            return Ref<CObject>(new CLocator(classDef));
        case ImplKind::NetworkLocator:
            return Ref<CObject>(new CNetworkLocator(classDef));
        case ImplKind::TaggedValue:
            return Ref<CObject>(new CTaggedValue(classDef));
        // A class with no implementation kind leaves the switch and reaches the failure below.
        case ImplKind::None:
            break;
    }
    Fail(AAFRESULT_ABSTRACT_CLASS);
}

// The new object has no properties and no container until the caller sets and attaches it.
Ref<CObject> NewInstance(Model* model, C builtin) { return NewObject(model->Class(builtin)); }

// The cast is unchecked and relies on the model's dictionary being a CDictionary. A model without
// one gives null.
CDictionary* DictionaryOf(const CObject* object) { return static_cast<CDictionary*>(object->DictionaryObject()); }

// A missing dictionary and an unknown id fail with the same code, so a normal return is never
// null. The pointer is lent by the dictionary.
CObject* DataDefFor(const CObject* object, const aafUID_t& id) {
    CDictionary* dictionary = DictionaryOf(object);
    if (dictionary == nullptr) {
        Fail(AAFRESULT_OBJECT_NOT_FOUND);
    }
    CObject* def = dictionary->FindDef(P::Dictionary_DataDefinitions, id);
    if (def == nullptr) {
        Fail(AAFRESULT_OBJECT_NOT_FOUND);
    }
    return def;
}

Ref<CObject> NewTaggedString(Model* model, aafCharacter_constptr name, aafCharacter_constptr value) {
    // Both checks must precede the copy below, since building a std::wstring from a null pointer
    // is undefined.
    NotNull(name);
    NotNull(value);
    Ref<CObject> tagged = NewInstance(model, C::TaggedValue);
    const std::wstring text(value);
    // The unchecked cast depends on NewObject making a CTaggedValue for this class. The length
    // passed counts the terminator, as SetString does: "ab" is handed over as three characters.
    static_cast<CTaggedValue*>(tagged.get())
        ->Init(name, model->Type(T::String), reinterpret_cast<const uint8_t*>(text.c_str()),
               (text.size() + 1) * sizeof(aafCharacter));
    return tagged;
}

}  // namespace cravel::detail
