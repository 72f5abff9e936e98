/*
 * Keeps the metadata dictionary of a file (classes, properties and types) and reads, builds and
 * edits property values according to their type. The model owns the definitions and keeps separate
 * lists of the registered ones, so a class or type is first created by the model, then set up by
 * Initialize, then registered before lookups by id can find it. Properties skip those steps:
 * AddProperty creates and registers them at once. Type definitions decide through FixedSize and
 * GetStorage whether a value is packed bytes or a list of object references, and the value methods
 * act on that answer. The interface methods run their bodies inside Guard, so a failed check
 * leaves through Fail and comes back to the caller as an HRESULT.
 */
#include "model.h"

#include <algorithm>

#include "object.h"
#include "value.h"

namespace cravel::detail {

// ---------------------------------------------------------------------------------------------
// MetaDef

MetaDef::MetaDef(Model* model) noexcept : model(model) { CountBorn(); }
MetaDef::~MetaDef() { CountDied(); }

// A definition has no reference count of its own. Holding one counts against the model that owns
// it, which is why definitions can be kept as plain pointers elsewhere in this code.
uint32_t MetaDef::Retain() noexcept { return model->Retain(); }
uint32_t MetaDef::Unretain() noexcept { return model->Unretain(); }

HRESULT MetaDef::MetaGetAUID(aafUID_t* out) noexcept {
    return Guard([&] { *NotNull(out) = id; });
}
HRESULT MetaDef::MetaSetName(aafCharacter_constptr text) noexcept {
    return Guard([&] { name = NotNull(text); });
}
HRESULT MetaDef::MetaGetName(aafCharacter* buffer, aafUInt32 size) noexcept {
    return Guard([&] { CopyWide(name, buffer, size); });
}
// Pairs with MetaGetName: a caller asks for the length here, allocates a buffer, then passes it
// in.
HRESULT MetaDef::MetaGetNameBufLen(aafUInt32* out) noexcept {
    return Guard([&] { *NotNull(out) = WideBufLen(name); });
}
HRESULT MetaDef::MetaSetDescription(aafCharacter_constptr text) noexcept {
    return Guard([&] { description = NotNull(text); });
}
HRESULT MetaDef::MetaGetDescription(aafCharacter* buffer, aafUInt32 size) noexcept {
    return Guard([&] { CopyWide(description, buffer, size); });
}
HRESULT MetaDef::MetaGetDescriptionBufLen(aafUInt32* out) noexcept {
    return Guard([&] { *NotNull(out) = WideBufLen(description); });
}

// ---------------------------------------------------------------------------------------------
// Model

ClassDef* Model::LookupClass(const aafUID_t& id) const {
    // Linear search over registered classes. A class that was created or initialized but not yet
    // registered is not found, and the result is nullptr rather than a failure, so callers choose
    // their own error.
    for (ClassDef* c : m_RegisteredClasses) {
        if (c->id == id) {
            return c;
        }
    }
    return nullptr;
}

TypeDef* Model::LookupType(const aafUID_t& id) const {
    for (TypeDef* t : m_RegisteredTypes) {
        if (t->id == id) {
            return t;
        }
    }
    return nullptr;
}

PropertyDef* Model::LookupProperty(const aafUID_t& id) const {
    for (PropertyDef* p : m_RegisteredProperties) {
        if (p->id == id) {
            return p;
        }
    }
    return nullptr;
}

ClassDef* Model::NewClassDef() {
    auto def = std::make_unique<ClassDef>(this);
    ClassDef* raw = def.get();
    // Moving the unique_ptr into the list does not move the definition itself, so raw stays valid
    // after the list grows. The caller gets a borrowed pointer and must not delete it.
    m_Owned.push_back(std::move(def));
    return raw;
}

// The category is fixed at creation, before Initialize. It decides which interfaces Face offers
// and which fields of the definition have a meaning.
TypeDef* Model::NewTypeDef(eAAFTypeCategory_t category) {
    auto def = std::make_unique<TypeDef>(this, category);
    TypeDef* raw = def.get();
    m_Owned.push_back(std::move(def));
    return raw;
}

// Makes an initialized class visible to LookupClass. Registering the same definition twice is
// harmless, because the second call returns early.
void Model::RegisterClass(ClassDef* classDef) {
    if (!classDef->initialized) {
        Fail(AAFRESULT_NOT_INITIALIZED);
    }
    if (classDef->registered) {
        return;
    }
    // Parents go first: with B derived from A, registering B before A fails with
    // AAFRESULT_NOT_REGISTERED. This keeps the parent chain of a registered class made up of
    // registered classes. A class without a parent passes.
    if (classDef->parent != nullptr && !classDef->parent->registered) {
        Fail(AAFRESULT_NOT_REGISTERED);
    }
    if (ClassDef* existing = LookupClass(classDef->id)) {
        // Another definition with this id is accepted only if both have no parent or both have
        // parents with equal ids. The parents are compared by id, not by pointer. On a match
        // nothing is added, and lookups go on finding the first definition.
        const bool sameParent = (existing->parent == nullptr && classDef->parent == nullptr) ||
                                (existing->parent != nullptr && classDef->parent != nullptr &&
                                 existing->parent->id == classDef->parent->id);
        if (!sameParent) {
            Fail(AAFRESULT_DUPLICATE_DEF);
        }
        return;
    }
    m_RegisteredClasses.push_back(classDef);
    classDef->registered = true;
}

// Returns the definition that counts for this id, which may be an earlier one and not the
// argument. Callers should go on with the returned pointer.
TypeDef* Model::RegisterType(TypeDef* typeDef) {
    if (!typeDef->initialized) {
        Fail(AAFRESULT_NOT_INITIALIZED);
    }
    if (typeDef->registered) {
        return typeDef;
    }
    if (TypeDef* existing = LookupType(typeDef->id)) {
        // Only the category is compared here. A matching id and category is enough to get the
        // existing type back, even if other details such as an integer's size differ.
        if (existing->category != typeDef->category) {
            Fail(AAFRESULT_DUPLICATE_DEF);
        }
        return existing;
    }
    m_RegisteredTypes.push_back(typeDef);
    typeDef->registered = true;
    return typeDef;
}

// Creates a property, hangs it on its class and registers it in one step. The type and the owner
// must both belong to this model, since plain pointers to them are stored in the new definition.
PropertyDef* Model::AddProperty(ClassDef* owner, const aafUID_t& id, const std::wstring& name, TypeDef* type,
                                bool optional, bool uniqueIdentifier) {
    if (type == nullptr || type->model != this || owner->model != this) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    // A type with no storage cannot hold a value. This also refuses types that have not been
    // initialized, for which GetStorage returns None.
    if (type->GetStorage() == Storage::None) {
        Fail(AAFRESULT_BAD_TYPE);
    }
    // Property ids are unique across the whole model, not just within a class, because the lookup
    // covers the properties of all owners. Repeating a registration on the same class with a
    // compatible type returns the existing property, whose name and flags stay as they were. The
    // same id on another class fails.
    if (PropertyDef* existing = LookupProperty(id)) {
        if (existing->owner == owner && existing->type->CompatibleWith(type)) {
            return existing;
        }
        Fail(AAFRESULT_PROPERTY_DUPLICATE);
    }
    auto def = std::make_unique<PropertyDef>(this);
    PropertyDef* raw = def.get();
    raw->id = id;
    raw->name = name;
    raw->type = type;
    raw->owner = owner;
    raw->optional = optional;
    raw->uniqueIdentifier = uniqueIdentifier;
    raw->registered = true;
    m_Owned.push_back(std::move(def));
    // Two lists must stay in step: the owner's list serves FindProperty and AllProperties, the
    // model's list serves LookupProperty.
    owner->properties.push_back(raw);
    m_RegisteredProperties.push_back(raw);
    return raw;
}

// Gets from a public interface back to the implementation. The dynamic_cast turns away an
// interface implemented by some other class with AAFRESULT_INVALID_OBJ. It does not check which
// model the definition belongs to, so callers that store the pointer compare the models
// themselves.
ClassDef* ClassImpl(IAAFClassDef* face) {
    auto* def = dynamic_cast<ClassDef*>(NotNull(face));
    if (def == nullptr) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    return def;
}

TypeDef* TypeImpl(IAAFTypeDef* face) {
    auto* def = dynamic_cast<TypeDef*>(NotNull(face));
    if (def == nullptr) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    return def;
}

PropertyDef* PropertyImpl(IAAFPropertyDef* face) {
    auto* def = dynamic_cast<PropertyDef*>(NotNull(face));
    if (def == nullptr) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    return def;
}

// ---------------------------------------------------------------------------------------------
// ClassDef

ImplKind ClassDef::EffectiveImpl() const {
    for (const ClassDef* c = this; c != nullptr; c = c->parent) {
        if (c->impl != ImplKind::None) {
            return c->impl;
        }
    }
    return ImplKind::None;
}

// A class counts as its own descendant. The comparison is by pointer, so a class of another model
// never matches even with the same id; IsOfClass covers that case.
bool ClassDef::IsA(const ClassDef* ancestor) const {
    for (const ClassDef* c = this; c != nullptr; c = c->parent) {
        if (c == ancestor) {
            return true;
        }
    }
    return false;
}

bool ClassDef::IsA(C builtin) const { return IsA(model->Class(builtin)); }

// Searches the class itself first and then its ancestors, so inherited properties are found too.
// Returns nullptr if there is no match.
PropertyDef* ClassDef::FindProperty(const aafUID_t& propertyId) const {
    for (const ClassDef* c = this; c != nullptr; c = c->parent) {
        for (PropertyDef* p : c->properties) {
            if (p->id == propertyId) {
                return p;
            }
        }
    }
    return nullptr;
}

// Lists properties from the root class down to this one. For C derived from B derived from A, the
// chain is collected as C, B, A and then walked backwards, which gives A's properties, then B's,
// then C's, each group in the order it was added.
std::vector<PropertyDef*> ClassDef::AllProperties() const {
    std::vector<const ClassDef*> chain;
    for (const ClassDef* c = this; c != nullptr; c = c->parent) {
        chain.push_back(c);
    }
    std::vector<PropertyDef*> all;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        all.insert(all.end(), (*it)->properties.begin(), (*it)->properties.end());
    }
    return all;
}

// Maps an interface id to the matching base pointer. The casts matter because the bases may sit at
// different addresses inside the object. IUnknown is answered through one fixed base, so a caller
// comparing IUnknown pointers sees the same identity each time.
void* ClassDef::Face(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IAAFClassDef) {
        return static_cast<IAAFClassDef*>(this);
    }
    if (iid == IID_IAAFMetaDefinition) {
        return static_cast<IAAFMetaDefinition*>(this);
    }
    return nullptr;
}

HRESULT ClassDef::Initialize(aafUID_constref classId, IAAFClassDef* parentFace, aafCharacter_constptr className,
                             aafBoolean_t isConcrete) {
    return Guard([&] {
        NotNull(className);
        if (initialized) {
            Fail(AAFRESULT_ALREADY_INITIALIZED);
        }
        // ClassImpl refuses a missing parent, so a class set up through this method is never a
        // root.
        ClassDef* parentDef = ClassImpl(parentFace);
        if (parentDef->model != model) {
            Fail(AAFRESULT_INVALID_OBJ);
        }
        // Fields are written only after the checks have passed, so a failed call leaves the
        // definition as it was and Initialize can be tried again.
        id = classId;
        parent = parentDef;
        name = className;
        concrete = isConcrete != kAAFFalse;
        initialized = true;
    });
}

// Counts the properties declared on this class alone. Inherited ones are left out, although
// LookupPropertyDef does find those.
HRESULT ClassDef::CountPropertyDefs(aafUInt32* out) {
    return Guard([&] { *NotNull(out) = static_cast<aafUInt32>(properties.size()); });
}

HRESULT ClassDef::RegisterNewPropertyDef(aafUID_constref propId, aafCharacter_constptr propName, IAAFTypeDef* type,
                                         aafBoolean_t isOptional, aafBoolean_t isUniqueIdentifier,
                                         IAAFPropertyDef** out) {
    return Guard([&] {
        NotNull(propName);
        // The class must be initialized but need not be registered yet, so properties can be added
        // before or after RegisterClass.
        if (!initialized) {
            Fail(AAFRESULT_NOT_INITIALIZED);
        }
        PropertyDef* def = model->AddProperty(this, propId, propName, TypeImpl(type), isOptional != kAAFFalse,
                                              isUniqueIdentifier != kAAFFalse);
        // The out pointer is optional here. The property is registered either way.
        if (out != nullptr) {
            HandOutDef<IAAFPropertyDef>(def, out);
        }
    });
}

HRESULT ClassDef::RegisterOptionalPropertyDef(aafUID_constref propId, aafCharacter_constptr propName,
                                              IAAFTypeDef* type, IAAFPropertyDef** out) {
    return RegisterNewPropertyDef(propId, propName, type, kAAFTrue, kAAFFalse, out);
}

HRESULT ClassDef::LookupPropertyDef(aafUID_constref propId, IAAFPropertyDef** out) {
    return Guard([&] {
        NotNull(out);
        PropertyDef* def = FindProperty(propId);
        if (def == nullptr) {
            Fail(AAFRESULT_OBJECT_NOT_FOUND);
        }
        HandOutDef<IAAFPropertyDef>(def, out);
    });
}

HRESULT ClassDef::GetParent(IAAFClassDef** out) {
    return Guard([&] {
        NotNull(out);
        // A root class reports AAFRESULT_OBJECT_NOT_FOUND instead of handing out a null parent.
        if (parent == nullptr) {
            Fail(AAFRESULT_OBJECT_NOT_FOUND);
        }
        HandOutDef<IAAFClassDef>(parent, out);
    });
}

HRESULT ClassDef::IsConcrete(aafBoolean_t* out) {
    return Guard([&] { *NotNull(out) = concrete ? kAAFTrue : kAAFFalse; });
}

HRESULT ClassDef::IsRoot(aafBoolean_t* out) {
    return Guard([&] { *NotNull(out) = parent == nullptr ? kAAFTrue : kAAFFalse; });
}

HRESULT ClassDef::IsUniquelyIdentified(aafBoolean_t* out) {
    return Guard([&] {
        bool unique = false;
        // Inherited properties count, so a class is uniquely identified as soon as one ancestor
        // declares a unique identifier.
        for (PropertyDef* p : AllProperties()) {
            unique = unique || p->uniqueIdentifier;
        }
        *NotNull(out) = unique ? kAAFTrue : kAAFFalse;
    });
}

HRESULT ClassDef::CreateInstance(REFIID iid, IUnknown** out) {
    return Guard([&] {
        NotNull(out);
        // The checks run from the cheapest to the most specific: registered, then concrete with an
        // implementation somewhere in its chain, then not one of the classes that may not be
        // created this way. IsA makes the last check cover derived classes as well.
        if (!registered) {
            Fail(AAFRESULT_NOT_REGISTERED);
        }
        if (!concrete || EffectiveImpl() == ImplKind::None) {
            Fail(AAFRESULT_ABSTRACT_CLASS);
        }
        if (IsA(C::Header) || IsA(C::Dictionary) || IsA(C::ContentStorage)) {
            Fail(AAFRESULT_INVALID_PARAM);  // a file has exactly one of each
        }
        // The local reference keeps the new object alive while HandOutAs looks for the requested
        // interface, and is dropped when the lambda ends.
        Ref<CObject> object = NewObject(this);
        HandOutAs<IUnknown>(object.get(), iid, out);
    });
}

// ---------------------------------------------------------------------------------------------
// PropertyDef

void* PropertyDef::Face(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IAAFPropertyDef) {
        return static_cast<IAAFPropertyDef*>(this);
    }
    if (iid == IID_IAAFMetaDefinition) {
        return static_cast<IAAFMetaDefinition*>(this);
    }
    return nullptr;
}

HRESULT PropertyDef::GetTypeDef(IAAFTypeDef** out) {
    return Guard([&] { HandOutDef<IAAFTypeDef>(type, out); });
}

HRESULT PropertyDef::GetIsOptional(aafBoolean_t* out) {
    return Guard([&] { *NotNull(out) = optional ? kAAFTrue : kAAFFalse; });
}

HRESULT PropertyDef::GetIsUniqueIdentifier(aafBoolean_t* out) {
    return Guard([&] { *NotNull(out) = uniqueIdentifier ? kAAFTrue : kAAFFalse; });
}

// ---------------------------------------------------------------------------------------------
// TypeDef: layout

aafUInt32 TypeDef::FixedSize() const {
    if (!initialized) {
        return 0;
    }
    switch (category) {
        case kAAFTypeCatInt:
            return intSize;
        case kAAFTypeCatCharacter:
            return sizeof(aafCharacter);
        case kAAFTypeCatEnum:
        case kAAFTypeCatRename:
            // An initialized enum or rename must have its base set, since it is followed here
            // without a check. The Initialize overloads in this code do not set base.
            return base->FixedSize();
        case kAAFTypeCatRecord: {
            aafUInt32 total = 0;
            // Members lie back to back without padding: a 4-byte and a 2-byte integer give 6. One
            // member without a fixed size makes the whole record unsized.
            for (const Member& m : members) {
                const aafUInt32 size = m.type->FixedSize();
                if (size == 0) {
                    return 0;
                }
                total += size;
            }
            return total;
        }
        case kAAFTypeCatFixedArray:
            // An element without a fixed size gives 0 times the count, so the array is unsized
            // too. Three 4-byte integers give 12.
            return element->FixedSize() * fixedCount;
        default:
            return 0;
    }
}

// Tells how a value of this type is kept: as packed bytes, as one object reference or as a list of
// them. None means that no value can be stored, and AddProperty refuses such a type.
Storage TypeDef::GetStorage() const {
    if (!initialized) {
        return Storage::None;
    }
    switch (category) {
        case kAAFTypeCatInt:
        case kAAFTypeCatCharacter:
        case kAAFTypeCatEnum:
        case kAAFTypeCatRecord:
        case kAAFTypeCatFixedArray:
            return FixedSize() > 0 ? Storage::Bytes : Storage::None;
        case kAAFTypeCatString:
            return Storage::Bytes;
        case kAAFTypeCatVariableArray:
        case kAAFTypeCatSet: {
            // The element decides. Strong references make a StrongList, weak ones a WeakList, and
            // elements of a fixed size are packed into bytes. Other elements, such as strings,
            // give None, because elements are located by multiplying the index by the size.
            const Storage inner = element->GetStorage();
            if (inner == Storage::Strong) {
                return Storage::StrongList;
            }
            if (inner == Storage::Weak) {
                return Storage::WeakList;
            }
            return element->FixedSize() > 0 ? Storage::Bytes : Storage::None;
        }
        case kAAFTypeCatStrongObjRef:
            return Storage::Strong;
        case kAAFTypeCatWeakObjRef:
            return Storage::Weak;
        case kAAFTypeCatIndirect:
            return Storage::Indirect;
        case kAAFTypeCatRename:
            return base->GetStorage();
        default:
            return Storage::None;
    }
}

// Follows renames down to the type they stand for. A rename without a base is returned as it is.
const TypeDef* TypeDef::Unrenamed() const {
    const TypeDef* t = this;
    while (t->category == kAAFTypeCatRename && t->base != nullptr) {
        t = t->base;
    }
    return t;
}

// Offset within the packed bytes, not within a caller's struct, which uses offsets instead. With
// member sizes 4, 2 and 8, index 2 gives 6. An index past the end gives the size of the whole
// record.
aafUInt32 TypeDef::MemberOffset(size_t index) const {
    aafUInt32 offset = 0;
    for (size_t i = 0; i < index && i < members.size(); ++i) {
        offset += members[i].type->FixedSize();
    }
    return offset;
}

// Renames are looked through on both sides, so a value of a renamed type fits its base type.
// Comparing id and category as well as pointers lets types from two different models match.
bool TypeDef::CompatibleWith(const TypeDef* other) const {
    if (other == nullptr) {
        return false;
    }
    const TypeDef* a = Unrenamed();
    const TypeDef* b = other->Unrenamed();
    return a == b || (a->id == b->id && a->category == b->category);
}

// Type-specific interfaces are offered only for the matching category, so QueryInterface tells a
// client what kind of type it holds. A strong reference answers to both the general and the strong
// reference interface, a weak one only to the general one.
void* TypeDef::Face(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IAAFTypeDef) {
        return static_cast<IAAFTypeDef*>(this);
    }
    if (iid == IID_IAAFMetaDefinition) {
        return static_cast<IAAFMetaDefinition*>(this);
    }
    if (iid == IID_IAAFTypeDefInt && category == kAAFTypeCatInt) {
        return static_cast<IAAFTypeDefInt*>(this);
    }
    if (iid == IID_IAAFTypeDefString && category == kAAFTypeCatString) {
        return static_cast<IAAFTypeDefString*>(this);
    }
    if (iid == IID_IAAFTypeDefRecord && category == kAAFTypeCatRecord) {
        return static_cast<IAAFTypeDefRecord*>(this);
    }
    if (iid == IID_IAAFTypeDefVariableArray && category == kAAFTypeCatVariableArray) {
        return static_cast<IAAFTypeDefVariableArray*>(this);
    }
    if (iid == IID_IAAFTypeDefObjectRef && (category == kAAFTypeCatStrongObjRef || category == kAAFTypeCatWeakObjRef)) {
        return static_cast<IAAFTypeDefObjectRef*>(this);
    }
    if (iid == IID_IAAFTypeDefStrongObjRef && category == kAAFTypeCatStrongObjRef) {
        return static_cast<IAAFTypeDefStrongObjRef*>(this);
    }
    return nullptr;
}

HRESULT TypeDef::GetTypeCategory(eAAFTypeCategory_t* out) {
    return Guard([&] { *NotNull(out) = category; });
}

namespace {

// The value's data after checking that it is a value of the type.
ValueData& DataOf(const TypeDef* type, IAAFPropertyValue* face) {
    CPropertyValue* value = ValueImpl(face);
    if (!value->type->CompatibleWith(type)) {
        Fail(AAFRESULT_BAD_TYPE);
    }
    return *value->data;
}

void RequireInitialized(const TypeDef* type) {
    if (!type->initialized) {
        Fail(AAFRESULT_NOT_INITIALIZED);
    }
}

// Shared first half of the Initialize overloads. It sets the id and name but leaves the
// initialized flag to the caller, which sets it once the remaining fields are filled. Callers do
// their own checks first, so that a refused call changes nothing.
void StartInitialize(TypeDef* type, const aafUID_t& id, aafCharacter_constptr name) {
    NotNull(name);
    if (type->initialized) {
        Fail(AAFRESULT_ALREADY_INITIALIZED);
    }
    type->id = id;
    type->name = name;
}

// By id along the class chain, so objects of another file's model compare too.
bool IsOfClass(const CObject* object, const ClassDef* target) {
    for (const ClassDef* c = object->Class(); c != nullptr; c = c->parent) {
        if (c->id == target->id) {
            return true;
        }
    }
    return false;
}

ValuePtr BytesValue(const uint8_t* data, size_t size) {
    auto value = std::make_shared<ValueData>();
    value->bytes.assign(data, data + size);
    return value;
}

// Puts an object into a list or reference value: an object that another value already holds,
// or that belongs to another file, goes in as a copy.
void PutObject(ValueData& data, const TypeDef* listType, CObject* object, size_t index) {
    // Data with an owner goes into the owner's model. Free-standing data uses the model of the
    // list type.
    Model* model = data.owner != nullptr ? data.owner->GetModel() : listType->model;
    Ref<CObject> item(object);
    // An object can sit in one container at a time, so one that already has a container is copied
    // instead of being moved away from it. The caller's object is then not the one that ends up in
    // the list.
    if (object->container != nullptr || object->GetModel() != model) {
        item = CopyObjectInto(object, model);
    }
    if (data.owner != nullptr) {
        AttachObject(data, item.get());
        // AttachObject appends; move it where asked.
        if (index < data.objects.size() - 1) {
            std::rotate(data.objects.begin() + static_cast<std::ptrdiff_t>(index), data.objects.end() - 1,
                        data.objects.end());
        }
    } else {
        // Without an owner there is nothing to attach to, so the reference is simply inserted and
        // this code leaves the object's container alone.
        data.objects.insert(data.objects.begin() + static_cast<std::ptrdiff_t>(index), item);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TypeDef: integers

HRESULT TypeDef::Initialize(aafUID_constref typeId, aafUInt8 size, aafBoolean_t signedness,
                            aafCharacter_constptr typeName) {
    return Guard([&] {
        if (size != 1 && size != 2 && size != 4 && size != 8) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        StartInitialize(this, typeId, typeName);
        intSize = size;
        isSigned = signedness != kAAFFalse;
        initialized = true;
    });
}

HRESULT TypeDef::CreateValue(aafMemPtr_t value, aafUInt32 size, IAAFPropertyValue** out) {
    return Guard([&] {
        NotNull(value);
        NotNull(out);
        RequireInitialized(this);
        // The caller's buffer must have exactly the size of the type. There is no widening or
        // narrowing: 2 bytes for a 4-byte integer fail with AAFRESULT_BAD_SIZE.
        if (size != FixedSize()) {
            Fail(AAFRESULT_BAD_SIZE);
        }
        HandOutValue(this, BytesValue(value, size), out);
    });
}

HRESULT TypeDef::GetInteger(IAAFPropertyValue* value, aafMemPtr_t out, aafUInt32 size) {
    return Guard([&] {
        NotNull(out);
        ValueData& data = DataOf(this, value);
        // Both sizes are tested, the caller's buffer and the stored bytes, because a value can
        // hold no bytes at all, for example one made by CreateEmptyValue.
        if (size != intSize || data.bytes.size() != intSize) {
            Fail(AAFRESULT_BAD_SIZE);
        }
        std::memcpy(out, data.bytes.data(), size);
    });
}

HRESULT TypeDef::SetInteger(IAAFPropertyValue* value, aafMemPtr_t in, aafUInt32 size) {
    return Guard([&] {
        NotNull(in);
        ValueData& data = DataOf(this, value);
        if (size != intSize) {
            Fail(AAFRESULT_BAD_SIZE);
        }
        // Replaces the stored bytes whatever their earlier length, so an empty value can be filled
        // this way.
        data.bytes.assign(in, in + size);
    });
}

HRESULT TypeDef::GetSize(aafUInt32* out) {
    return Guard([&] { *NotNull(out) = intSize; });
}

HRESULT TypeDef::IsSigned(aafBoolean_t* out) {
    return Guard([&] { *NotNull(out) = isSigned ? kAAFTrue : kAAFFalse; });
}

// ---------------------------------------------------------------------------------------------
// TypeDef: strings and variable arrays

HRESULT TypeDef::Initialize(aafUID_constref typeId, IAAFTypeDef* elementFace, aafCharacter_constptr typeName) {
    return Guard([&] {
        TypeDef* elementDef = TypeImpl(elementFace);
        if (elementDef->model != model) {
            Fail(AAFRESULT_INVALID_OBJ);
        }
        RequireInitialized(elementDef);
        // A string needs characters or integers as elements. The element's own category is tested,
        // so a rename of a character type is refused.
        if (category == kAAFTypeCatString && elementDef->category != kAAFTypeCatCharacter &&
            elementDef->category != kAAFTypeCatInt) {
            Fail(AAFRESULT_BAD_TYPE);
        }
        // Array elements need a fixed size or must be object references; these are the cases for
        // which GetStorage has an answer.
        if (category == kAAFTypeCatVariableArray && elementDef->FixedSize() == 0 &&
            elementDef->GetStorage() != Storage::Strong && elementDef->GetStorage() != Storage::Weak) {
            Fail(AAFRESULT_BAD_TYPE);
        }
        StartInitialize(this, typeId, typeName);
        element = elementDef;
        initialized = true;
    });
}

HRESULT TypeDef::GetType(IAAFTypeDef** out) {
    return Guard([&] {
        RequireInitialized(this);
        HandOutDef<IAAFTypeDef>(element, out);
    });
}

// Number of elements in a value. Object lists count their references, other values divide the byte
// length by the element size.
HRESULT TypeDef::GetCount(IAAFPropertyValue* value, aafUInt32* out) {
    return Guard([&] {
        NotNull(out);
        ValueData& data = DataOf(this, value);
        const Storage storage = GetStorage();
        if (storage == Storage::StrongList || storage == Storage::WeakList) {
            *out = static_cast<aafUInt32>(data.objects.size());
            return;
        }
        const aafUInt32 size = element->FixedSize();
        aafUInt32 count = static_cast<aafUInt32>(data.bytes.size() / size);
        // Eight bytes of 2-byte characters give 4 units and so a count of 3. The test for zero is
        // needed because an empty value holds no bytes, and subtracting 1 from an unsigned 0 would
        // wrap round to a huge count.
        if (category == kAAFTypeCatString && count > 0) {
            count -= 1;  // the terminating zero
        }
        *out = count;
    });
}

// Builds a string value that ends in exactly one zero character, whether or not the caller's data
// had one. The size is in bytes, not characters, and must be a whole number of characters.
HRESULT TypeDef::CreateValueFromCString(aafMemPtr_t data, aafUInt32 size, IAAFPropertyValue** out) {
    return Guard([&] {
        NotNull(data);
        NotNull(out);
        RequireInitialized(this);
        auto value = std::make_shared<ValueData>();
        const aafUInt32 unit = element->FixedSize();
        if (size % unit != 0) {
            Fail(AAFRESULT_BAD_SIZE);
        }
        value->bytes.assign(data, data + size);
        // Up to the first zero character, then one zero.
        for (size_t at = 0; at + unit <= value->bytes.size(); at += unit) {
            bool zero = true;
            for (aafUInt32 i = 0; i < unit; ++i) {
                zero = zero && value->bytes[at + i] == 0;
            }
            if (zero) {
                value->bytes.resize(at);
                break;
            }
        }
        // Runs in both cases, after a cut and when no zero was found. The example above ends as 41
        // 00 00 00, and a size of 0 gives a single zero character.
        value->bytes.insert(value->bytes.end(), unit, 0);
        HandOutValue(this, value, out);
    });
}

HRESULT TypeDef::SetCString(IAAFPropertyValue* value, aafMemPtr_t data, aafUInt32 size) {
    return Guard([&] {
        NotNull(data);
        ValueData& target = DataOf(this, value);
        IAAFPropertyValue* made = nullptr;
        // The new content is built as a separate value first, so a bad size leaves the target
        // unchanged. Only the bytes are then copied over, which keeps the rest of the target's
        // data, such as its owner, in place.
        Check(CreateValueFromCString(data, size, &made));
        target.bytes = ValueImpl(made)->data->bytes;
        made->Release();
    });
}

HRESULT TypeDef::GetElements(IAAFPropertyValue* value, aafMemPtr_t buffer, aafUInt32 size) {
    return Guard([&] {
        NotNull(buffer);
        ValueData& data = DataOf(this, value);
        // A larger buffer is accepted and its tail is left untouched. For strings the copied bytes
        // include the terminating zero, which GetCount leaves out.
        if (size < data.bytes.size()) {
            Fail(AAFRESULT_SMALLBUF);
        }
        std::memcpy(buffer, data.bytes.data(), data.bytes.size());
    });
}

HRESULT TypeDef::AppendElement(IAAFPropertyValue* list, IAAFPropertyValue* elementValue) {
    return Guard([&] {
        ValueData& data = DataOf(this, list);
        // The element value must match the element type, so a list cannot be appended to itself by
        // mistake.
        ValueData& item = DataOf(element, elementValue);
        switch (GetStorage()) {
            case Storage::Bytes:
                if (item.bytes.size() != element->FixedSize()) {
                    Fail(AAFRESULT_BAD_SIZE);
                }
                data.bytes.insert(data.bytes.end(), item.bytes.begin(), item.bytes.end());
                break;
            case Storage::StrongList:
                if (item.objects.empty()) {
                    Fail(AAFRESULT_NULL_PARAM);
                }
                // The current length as index means the end of the list. PutObject may add a copy
                // here, so a caller wanting the stored object should read it back from the list.
                PutObject(data, this, item.objects.front().get(), data.objects.size());
                break;
            case Storage::WeakList:
                if (item.objects.empty()) {
                    Fail(AAFRESULT_NULL_PARAM);
                }
                // A weak list only refers to objects that live elsewhere, so the same object goes
                // in without a copy and its container is not touched.
                data.objects.push_back(item.objects.front());
                break;
            default:
                Fail(AAFRESULT_BAD_TYPE);
        }
    });
}

HRESULT TypeDef::CreateEmptyValue(IAAFPropertyValue** out) {
    return Guard([&] {
        NotNull(out);
        RequireInitialized(this);
        HandOutValue(this, std::make_shared<ValueData>(), out);
    });
}

// Builds a record from its members or an array from its elements, depending on the category.
HRESULT TypeDef::CreateValueFromValues(IAAFPropertyValue** values, aafUInt32 count, IAAFPropertyValue** out) {
    return Guard([&] {
        NotNull(out);
        RequireInitialized(this);
        if (count > 0) {
            NotNull(values);
        }
        auto value = std::make_shared<ValueData>();
        if (category == kAAFTypeCatRecord) {
            if (count != members.size()) {
                Fail(AAFRESULT_ILLEGAL_VALUE);
            }
            // Records need one value per member, in member order. The bytes are joined without
            // padding, which is the layout that MemberOffset expects.
            for (aafUInt32 i = 0; i < count; ++i) {
                ValueData& member = DataOf(members[i].type, values[i]);
                if (member.bytes.size() != members[i].type->FixedSize()) {
                    Fail(AAFRESULT_BAD_SIZE);
                }
                value->bytes.insert(value->bytes.end(), member.bytes.begin(), member.bytes.end());
            }
            HandOutValue(this, value, out);
            return;
        }
        // The temporary value shares its data with value, so whatever AppendElement adds through
        // holder ends up in value. If one element fails, nothing is handed out.
        Ref<CPropertyValue> holder(new CPropertyValue(this, value));
        for (aafUInt32 i = 0; i < count; ++i) {
            Check(AppendElement(holder.get(), values[i]));
        }
        HandOutValue(this, value, out);
    });
}

HRESULT TypeDef::CreateValueFromCArray(aafMemPtr_t data, aafUInt32 size, IAAFPropertyValue** out) {
    return Guard([&] {
        NotNull(data);
        NotNull(out);
        RequireInitialized(this);
        // Object lists have no form as a plain C array, so they are refused here. A size of 0
        // passes the next check and gives an empty array.
        if (GetStorage() != Storage::Bytes) {
            Fail(AAFRESULT_BAD_TYPE);
        }
        if (size % element->FixedSize() != 0) {
            Fail(AAFRESULT_BAD_SIZE);
        }
        HandOutValue(this, BytesValue(data, size), out);
    });
}

HRESULT TypeDef::GetCArray(IAAFPropertyValue* value, aafMemPtr_t out, aafUInt32 size) {
    return Guard([&] {
        NotNull(out);
        ValueData& data = DataOf(this, value);
        if (GetStorage() != Storage::Bytes) {
            Fail(AAFRESULT_BAD_TYPE);
        }
        if (size < data.bytes.size()) {
            Fail(AAFRESULT_SMALLBUF);
        }
        std::memcpy(out, data.bytes.data(), data.bytes.size());
    });
}

HRESULT TypeDef::SetCArray(IAAFPropertyValue* value, aafMemPtr_t in, aafUInt32 size) {
    return Guard([&] {
        NotNull(in);
        ValueData& data = DataOf(this, value);
        if (GetStorage() != Storage::Bytes) {
            Fail(AAFRESULT_BAD_TYPE);
        }
        if (size % element->FixedSize() != 0) {
            Fail(AAFRESULT_BAD_SIZE);
        }
        data.bytes.assign(in, in + size);
    });
}

// Hands out one element as a value of its own. For packed elements this is a copy of the bytes, so
// later edits to it do not reach the list. For object lists it refers to the same object as the
// list does.
HRESULT TypeDef::GetElementValue(IAAFPropertyValue* list, aafUInt32 index, IAAFPropertyValue** out) {
    return Guard([&] {
        NotNull(out);
        ValueData& data = DataOf(this, list);
        auto item = std::make_shared<ValueData>();
        const Storage storage = GetStorage();
        if (storage == Storage::StrongList || storage == Storage::WeakList) {
            if (index >= data.objects.size()) {
                Fail(AAFRESULT_BADINDEX);
            }
            item->objects.push_back(data.objects[index]);
        } else {
            const aafUInt32 size = element->FixedSize();
            // The end of the element must lie within the bytes. With 2-byte elements and 6 bytes,
            // index 2 ends at 6 and passes, index 3 ends at 8 and fails. The index is converted to
            // size_t before 1 is added, so that the largest index does not wrap to 0 where size_t
            // is 64 bits wide.
            if (size == 0 || (static_cast<size_t>(index) + 1) * size > data.bytes.size()) {
                Fail(AAFRESULT_BADINDEX);
            }
            const auto begin = data.bytes.begin() + static_cast<std::ptrdiff_t>(index) * size;
            item->bytes.assign(begin, begin + size);
        }
        HandOutValue(element, item, out);
    });
}

HRESULT TypeDef::RemoveElement(IAAFPropertyValue* list, aafUInt32 index) {
    return Guard([&] {
        ValueData& data = DataOf(this, list);
        const Storage storage = GetStorage();
        if (storage == Storage::StrongList || storage == Storage::WeakList) {
            if (index >= data.objects.size()) {
                Fail(AAFRESULT_BADINDEX);
            }
            // Clearing the container frees the object to be put into another list without a copy,
            // since PutObject copies what still has one. This must come before the erase, which
            // drops the list's reference. Weak lists never set a container and leave it alone.
            if (storage == Storage::StrongList) {
                data.objects[index]->container = nullptr;
            }
            data.objects.erase(data.objects.begin() + index);
            return;
        }
        const aafUInt32 size = element->FixedSize();
        if ((static_cast<size_t>(index) + 1) * size > data.bytes.size()) {
            Fail(AAFRESULT_BADINDEX);
        }
        const auto begin = data.bytes.begin() + static_cast<std::ptrdiff_t>(index) * size;
        data.bytes.erase(begin, begin + size);
    });
}

// ---------------------------------------------------------------------------------------------
// TypeDef: records

HRESULT TypeDef::Initialize(aafUID_constref typeId, IAAFTypeDef** memberTypes, aafString_t* memberNames,
                            aafUInt32 count, aafCharacter_constptr typeName) {
    return Guard([&] {
        NotNull(memberTypes);
        NotNull(memberNames);
        if (count == 0) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        // Members are gathered in a local list, so a bad entry halfway through leaves the type
        // untouched.
        std::vector<Member> list;
        for (aafUInt32 i = 0; i < count; ++i) {
            TypeDef* memberType = TypeImpl(memberTypes[i]);
            if (memberType->model != model) {
                Fail(AAFRESULT_INVALID_OBJ);
            }
            // Strings, variable arrays and object references cannot be members. The test also
            // stops a record from containing itself, because before it is initialized its own size
            // is 0.
            if (memberType->FixedSize() == 0) {
                Fail(AAFRESULT_BAD_TYPE);
            }
            list.push_back({memberType, NotNull(memberNames[i])});
        }
        StartInitialize(this, typeId, typeName);
        members = std::move(list);
        initialized = true;
    });
}

HRESULT TypeDef::GetMemberType(aafUInt32 index, IAAFTypeDef** out) {
    return Guard([&] {
        if (index >= members.size()) {
            Fail(AAFRESULT_BADINDEX);
        }
        HandOutDef<IAAFTypeDef>(members[index].type, out);
    });
}

HRESULT TypeDef::GetMemberName(aafUInt32 index, aafCharacter* buffer, aafUInt32 size) {
    return Guard([&] {
        if (index >= members.size()) {
            Fail(AAFRESULT_BADINDEX);
        }
        CopyWide(members[index].name, buffer, size);
    });
}

HRESULT TypeDef::GetMemberNameBufLen(aafUInt32 index, aafUInt32* out) {
    return Guard([&] {
        NotNull(out);
        if (index >= members.size()) {
            Fail(AAFRESULT_BADINDEX);
        }
        *out = WideBufLen(members[index].name);
    });
}

// Packs a caller's C struct into the stored form. This needs the struct's layout from
// RegisterMembers, since padding depends on how the caller's compiler lays the struct out.
HRESULT TypeDef::CreateValueFromStruct(aafMemPtr_t data, aafUInt32 size, IAAFPropertyValue** out) {
    return Guard([&] {
        NotNull(data);
        NotNull(out);
        RequireInitialized(this);
        if (!layoutRegistered) {
            Fail(AAFRESULT_NOT_REGISTERED);
        }
        if (size != structSize) {
            Fail(AAFRESULT_BAD_SIZE);
        }
        auto value = std::make_shared<ValueData>();
        // Example: a 1-byte member at offset 0 and a 4-byte member at offset 4 of an 8-byte
        // struct. Byte 0 and bytes 4 to 7 are taken, the padding is skipped, and the value holds 5
        // bytes.
        for (size_t i = 0; i < members.size(); ++i) {
            const aafUInt32 memberSize = members[i].type->FixedSize();
            value->bytes.insert(value->bytes.end(), data + offsets[i], data + offsets[i] + memberSize);
        }
        HandOutValue(this, value, out);
    });
}

HRESULT TypeDef::GetValue(IAAFPropertyValue* record, aafUInt32 index, IAAFPropertyValue** out) {
    return Guard([&] {
        NotNull(out);
        ValueData& data = DataOf(this, record);
        if (index >= members.size()) {
            Fail(AAFRESULT_BADINDEX);
        }
        const aafUInt32 offset = MemberOffset(index);
        const aafUInt32 size = members[index].type->FixedSize();
        // A record value may still be empty, as made by CreateEmptyValue, so the length is checked
        // before reading. The member is handed out as a copy; SetValue writes a change back.
        if (offset + size > data.bytes.size()) {
            Fail(AAFRESULT_BAD_SIZE);
        }
        HandOutValue(members[index].type, BytesValue(data.bytes.data() + offset, size), out);
    });
}

HRESULT TypeDef::GetStruct(IAAFPropertyValue* record, aafMemPtr_t out, aafUInt32 size) {
    return Guard([&] {
        NotNull(out);
        ValueData& data = DataOf(this, record);
        if (!layoutRegistered) {
            Fail(AAFRESULT_NOT_REGISTERED);
        }
        if (size != structSize || data.bytes.size() != FixedSize()) {
            Fail(AAFRESULT_BAD_SIZE);
        }
        // The reverse of CreateValueFromStruct. Clearing the buffer first gives the padding
        // between members a defined content instead of whatever the caller's memory held.
        std::memset(out, 0, size);
        for (size_t i = 0; i < members.size(); ++i) {
            std::memcpy(out + offsets[i], data.bytes.data() + MemberOffset(i), members[i].type->FixedSize());
        }
    });
}

HRESULT TypeDef::SetValue(IAAFPropertyValue* record, aafUInt32 index, IAAFPropertyValue* member) {
    return Guard([&] {
        ValueData& data = DataOf(this, record);
        if (index >= members.size()) {
            Fail(AAFRESULT_BADINDEX);
        }
        ValueData& item = DataOf(members[index].type, member);
        const aafUInt32 size = members[index].type->FixedSize();
        // Overwrites the member in place, so the record must already have its full length. An
        // empty record is refused and has to be filled by SetStruct first.
        if (item.bytes.size() != size || data.bytes.size() != FixedSize()) {
            Fail(AAFRESULT_BAD_SIZE);
        }
        std::memcpy(data.bytes.data() + MemberOffset(index), item.bytes.data(), size);
    });
}

HRESULT TypeDef::SetStruct(IAAFPropertyValue* record, aafMemPtr_t in, aafUInt32 size) {
    return Guard([&] {
        NotNull(in);
        ValueData& data = DataOf(this, record);
        IAAFPropertyValue* made = nullptr;
        // As in SetCString, a separate value is built first, so a missing layout or a wrong size
        // leaves the record unchanged.
        Check(CreateValueFromStruct(in, size, &made));
        data.bytes = ValueImpl(made)->data->bytes;
        made->Release();
    });
}

// Counts the members of the record type. The overload that also takes a value counts the elements
// in that value.
HRESULT TypeDef::GetCount(aafUInt32* out) {
    return Guard([&] { *NotNull(out) = static_cast<aafUInt32>(members.size()); });
}

// Records where the members lie in the caller's struct, which CreateValueFromStruct and GetStruct
// need. A later call replaces the layout; stored values are unaffected, because they are packed
// without it.
HRESULT TypeDef::RegisterMembers(aafUInt32* memberOffsets, aafUInt32 count, aafUInt32 size) {
    return Guard([&] {
        NotNull(memberOffsets);
        RequireInitialized(this);
        if (count != members.size()) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        aafUInt32 end = 0;
        for (aafUInt32 i = 0; i < count; ++i) {
            // Offsets must rise in member order without overlap, but gaps are allowed. For sizes 1
            // and 4 in a struct of 8 bytes, offsets 0 and 4 pass: the ends are 1 and then 8.
            // Offsets 0 and 0 fail, as the second lies below the first end of 1.
            if (memberOffsets[i] < end) {
                Fail(AAFRESULT_ILLEGAL_VALUE);
            }
            end = memberOffsets[i] + members[i].type->FixedSize();
            if (end > size) {
                Fail(AAFRESULT_ILLEGAL_VALUE);
            }
        }
        offsets.assign(memberOffsets, memberOffsets + count);
        structSize = size;
        layoutRegistered = true;
    });
}

// ---------------------------------------------------------------------------------------------
// TypeDef: object references

HRESULT TypeDef::GetObjectType(IAAFClassDef** out) {
    return Guard([&] {
        RequireInitialized(this);
        HandOutDef<IAAFClassDef>(target, out);
    });
}

HRESULT TypeDef::CreateValue(IUnknown* objectFace, IAAFPropertyValue** out) {
    return Guard([&] {
        NotNull(out);
        RequireInitialized(this);
        CObject* object = NotNull(ObjectImpl(objectFace));
        // The object must be of the target class or derived from it. The value then refers to the
        // caller's object itself; copying, if needed, waits until PutObject places it in a list or
        // reference.
        if (!IsOfClass(object, target)) {
            Fail(AAFRESULT_BAD_TYPE);
        }
        auto value = std::make_shared<ValueData>();
        value->objects.emplace_back(object);
        HandOutValue(this, value, out);
    });
}

HRESULT TypeDef::GetObject(IAAFPropertyValue* value, REFIID iid, IUnknown** out) {
    return Guard([&] {
        NotNull(out);
        ValueData& data = DataOf(this, value);
        // A reference value can be empty, which is reported as a property that is not present.
        if (data.objects.empty()) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        HandOutAs<IUnknown>(data.objects.front().get(), iid, out);
    });
}

HRESULT TypeDef::SetObject(IAAFPropertyValue* value, IUnknown* objectFace) {
    return Guard([&] {
        ValueData& data = DataOf(this, value);
        CObject* object = NotNull(ObjectImpl(objectFace));
        if (!IsOfClass(object, target)) {
            Fail(AAFRESULT_BAD_TYPE);
        }
        // A weak reference is just repointed. Neither the old nor the new object's container
        // changes.
        if (category == kAAFTypeCatWeakObjRef) {
            data.objects.clear();
            data.objects.emplace_back(object);
            return;
        }
        // The old reference is set aside so that the slot is empty when the new object is attached
        // and the new one ends up at the front, where GetObject reads. The clear is needed because
        // a vector that has been moved from is not guaranteed to be empty.
        std::vector<Ref<CObject>> old = std::move(data.objects);
        data.objects.clear();
        try {
            PutObject(data, this, object, 0);
        } catch (...) {
            // Copying or attaching can fail, and then the old reference is put back before the
            // error goes on to the caller.
            data.objects = std::move(old);
            throw;
        }
        // The old object is released from its container only once the new one is in place, so a
        // failed call does not leave it stored but without a container. If the caller passes the
        // object already held here, PutObject copies it because its container is still set.
        for (Ref<CObject>& gone : old) {
            gone->container = nullptr;
        }
    });
}

// Sets up an object reference type. The target class must belong to the same model but is not
// required to be initialized or registered yet.
HRESULT TypeDef::Initialize(aafUID_constref typeId, IAAFClassDef* targetFace, aafCharacter_constptr typeName) {
    return Guard([&] {
        ClassDef* targetDef = ClassImpl(targetFace);
        if (targetDef->model != model) {
            Fail(AAFRESULT_INVALID_OBJ);
        }
        StartInitialize(this, typeId, typeName);
        target = targetDef;
        initialized = true;
    });
}

}  // namespace cravel::detail
