// The dictionary and the definition objects it holds.
#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFContainerDefs.h"
#include "aaf/AAFDataDefs.h"
#include "classes.h"

namespace cravel::detail {

// ---------------------------------------------------------------------------------------------
// CDictionary

CDictionary::CDictionary(ClassDef* classDef) : CObject(classDef) {
    // The first dictionary built for a model claims the model's pointer. A later one leaves it
    // alone, so the model keeps pointing at the one it already had.
    if (GetModel()->dictionary == nullptr) {
        GetModel()->dictionary = this;
    }
}

CDictionary::~CDictionary() {
    // The comparison matters when a second dictionary is destroyed: it must not clear a pointer
    // that belongs to the first. When they match, the pointer has to go, or the model would be
    // left holding a dangling address.
    if (GetModel()->dictionary == this) {
        GetModel()->dictionary = nullptr;
    }
}

CRAVEL_FACE(CDictionary, CObject, IAAFDictionary)

CObject* CDictionary::FindDef(P list, const aafUID_t& id) const {
    // A missing list and a list without a match both end in nullptr, so callers need no separate
    // test for a dictionary that has yet to receive a definition of this kind.
    if (const std::vector<Ref<CObject>>* defs = FindList(list)) {
        for (const Ref<CObject>& def : *defs) {
            // Has comes before Get because a definition may sit in the list without an
            // identification; such an entry is passed over and the search goes on.
            if (def->Has(P::DefinitionObject_Identification) &&
                def->Get<aafUID_t>(P::DefinitionObject_Identification) == id) {
                return def.get();
            }
        }
    }
    return nullptr;
}

// Adds the definition unless the list already holds one with the same id, in which case the
// earlier one stays and is returned. Callers that go on using the definition should take the
// returned pointer, since it may not be the one they passed.
CObject* CDictionary::RegisterDef(P list, CObject* definition) {
    NotNull(definition);
    // The id is the key for the duplicate search, so a definition has to go through InitDef before
    // it can be registered.
    if (!definition->Has(P::DefinitionObject_Identification)) {
        Fail(AAFRESULT_NOT_INITIALIZED);
    }
    if (CObject* existing = FindDef(list, definition->Get<aafUID_t>(P::DefinitionObject_Identification))) {
        return existing;
    }
    AppendToList(list, definition);
    return definition;
}

// Fills the three definition lists from a fixed table, then records how long each list has become.
// Those lengths are what the text dump uses to tell built-in definitions from ones added
// afterwards.
void CDictionary::AddBuiltins() {
    struct Entry {
        C kind;
        P list;
        const aafUID_t* id;
        const wchar_t* name;
    };
    // In each row the kind, the list and the id must belong together: the kind decides which class
    // is instantiated and the list decides where lookups will find it. Table order becomes list
    // order.
    static const Entry entries[] = {
        {C::DataDefinition, P::Dictionary_DataDefinitions, &kAAFDataDef_Picture, L"Picture"},
        {C::DataDefinition, P::Dictionary_DataDefinitions, &kAAFDataDef_LegacyPicture, L"LegacyPicture"},
        {C::DataDefinition, P::Dictionary_DataDefinitions, &kAAFDataDef_Matte, L"Matte"},
        {C::DataDefinition, P::Dictionary_DataDefinitions, &kAAFDataDef_PictureWithMatte, L"PictureWithMatte"},
        {C::DataDefinition, P::Dictionary_DataDefinitions, &kAAFDataDef_Sound, L"Sound"},
        {C::DataDefinition, P::Dictionary_DataDefinitions, &kAAFDataDef_LegacySound, L"LegacySound"},
        {C::DataDefinition, P::Dictionary_DataDefinitions, &kAAFDataDef_Timecode, L"Timecode"},
        {C::DataDefinition, P::Dictionary_DataDefinitions, &kAAFDataDef_LegacyTimecode, L"LegacyTimecode"},
        {C::DataDefinition, P::Dictionary_DataDefinitions, &kAAFDataDef_Edgecode, L"Edgecode"},
        {C::DataDefinition, P::Dictionary_DataDefinitions, &kAAFDataDef_DescriptiveMetadata, L"DescriptiveMetadata"},
        {C::DataDefinition, P::Dictionary_DataDefinitions, &kAAFDataDef_Auxiliary, L"Auxiliary"},
        {C::DataDefinition, P::Dictionary_DataDefinitions, &kAAFDataDef_DataEssence, L"Data"},
        {C::DataDefinition, P::Dictionary_DataDefinitions, &kAAFDataDef_Unknown, L"Unknown"},
        {C::ContainerDefinition, P::Dictionary_ContainerDefinitions, &kAAFContainerDef_External, L"External"},
        {C::ContainerDefinition, P::Dictionary_ContainerDefinitions, &kAAFContainerDef_OMF, L"OMF"},
        {C::ContainerDefinition, P::Dictionary_ContainerDefinitions, &kAAFContainerDef_AAF, L"AAF"},
        {C::ContainerDefinition, P::Dictionary_ContainerDefinitions, &kAAFContainerDef_AAFKLV, L"AAFKLV"},
        {C::CodecDefinition, P::Dictionary_CodecDefinitions, &kAAFCodecDef_None, L"None"},
        {C::CodecDefinition, P::Dictionary_CodecDefinitions, &kAAFCodecDef_PCM, L"PCM"},
        {C::CodecDefinition, P::Dictionary_CodecDefinitions, &kAAFCodecDef_WAVE, L"WAVE"},
        {C::CodecDefinition, P::Dictionary_CodecDefinitions, &kAAFCodecDef_CDCI, L"CDCI"},
        {C::CodecDefinition, P::Dictionary_CodecDefinitions, &kAAFCodecDef_RGBA, L"RGBA"},
    };
    for (const Entry& entry : entries) {
        // The local Ref keeps the new object alive until RegisterDef has put it in the list.
        Ref<CObject> def = NewInstance(GetModel(), entry.kind);
        // The cast is unchecked, so a kind added to the table must be implemented by a class
        // derived from CDefObject. InitDef has to come before RegisterDef, which fails for a
        // definition with no id.
        static_cast<CDefObject*>(def.get())->InitDef(*entry.id, entry.name, nullptr);
        RegisterDef(entry.list, def.get());
    }
    // These counts double as start indexes. With lists that were empty beforehand and distinct
    // ids, the table gives 13 data, 4 container and 5 codec definitions, so the next data
    // definition registered lands at index 13. This holds as long as later additions go at the
    // end.
    builtinDataDefs = List(P::Dictionary_DataDefinitions).size();
    builtinContainerDefs = List(P::Dictionary_ContainerDefinitions).size();
    builtinCodecDefs = List(P::Dictionary_CodecDefinitions).size();
}

HRESULT CDictionary::CreateInstance(aafUID_constref classId, REFIID iid, IUnknown** out) {
    // Fail does not return to the lambda, and the lines below it depend on that: classDef is
    // dereferenced without another test. Guard supplies the HRESULT that the caller sees.
    return Guard([&] {
        NotNull(out);
        // The class is looked up in the model, the same place RegisterClassDef hands new classes
        // to, rather than in one of this object's own lists.
        ClassDef* classDef = GetModel()->LookupClass(classId);
        if (classDef == nullptr) {
            Fail(AAFRESULT_OBJECT_NOT_FOUND);
        }
        Check(classDef->CreateInstance(iid, out));
    });
}

// Creates class and type definitions, which come from the model's own factories and not from
// ClassDef::CreateInstance. The class id selects either a new ClassDef or a TypeDef of a matching
// category; the caller still has to initialise and register the result.
HRESULT CDictionary::CreateMetaInstance(aafUID_constref classId, REFIID iid, IUnknown** out) {
    return Guard([&] {
        NotNull(out);
        Model* model = GetModel();
        void* face = nullptr;
        MetaDef* made = nullptr;
        if (classId == AUID_AAFClassDefinition) {
            ClassDef* def = model->NewClassDef();
            // The interface is fetched while the concrete type is still known; made is only a
            // MetaDef pointer, kept for the reference count below.
            face = def->Face(iid);
            made = def;
        } else {
            eAAFTypeCategory_t category = kAAFTypeCatUnknown;
            if (classId == AUID_AAFTypeDefinitionInteger) {
                category = kAAFTypeCatInt;
            } else if (classId == AUID_AAFTypeDefinitionRecord) {
                category = kAAFTypeCatRecord;
            } else if (classId == AUID_AAFTypeDefinitionVariableArray) {
                category = kAAFTypeCatVariableArray;
            } else if (classId == AUID_AAFTypeDefinitionString) {
                category = kAAFTypeCatString;
            } else if (classId == AUID_AAFTypeDefinitionStrongObjectReference) {
                category = kAAFTypeCatStrongObjRef;
            } else if (classId == AUID_AAFPropertyDefinition || classId == AUID_AAFTypeDefinition ||
                       classId == AUID_AAFTypeDefinitionWeakObjectReference ||
                       classId == AUID_AAFTypeDefinitionEnumeration || classId == AUID_AAFTypeDefinitionFixedArray ||
                       classId == AUID_AAFTypeDefinitionSet || classId == AUID_AAFTypeDefinitionRename ||
                       classId == AUID_AAFTypeDefinitionIndirect || classId == AUID_AAFTypeDefinitionCharacter) {
                Fail(AAFRESULT_NOT_IMPLEMENTED);  // no interface here initialises these
            } else {
                // Separates two mistakes: an id the model knows as a class but that is not a
                // definition class gives AAFRESULT_INVALID_PARAM, while an id it does not know
                // gives AAFRESULT_OBJECT_NOT_FOUND.
                Fail(model->LookupClass(classId) != nullptr ? AAFRESULT_INVALID_PARAM : AAFRESULT_OBJECT_NOT_FOUND);
            }
            TypeDef* def = model->NewTypeDef(category);
            face = def->Face(iid);
            made = def;
        }
        // A null face means the definition does not offer the requested interface. The test
        // precedes Retain, so this failure leaves no extra reference behind and *out is not
        // written.
        if (face == nullptr) {
            Fail(AAFRESULT_NOINTERFACE);
        }
        // Face returns a bare pointer, so the reference that the caller will later release is
        // added here.
        made->Retain();
        *out = static_cast<IUnknown*>(face);
    });
}

HRESULT CDictionary::RegisterClassDef(IAAFClassDef* face) {
    return Guard([&] {
        ClassDef* def = ClassImpl(face);
        // A definition belongs to the model that made it. One created through another file's
        // dictionary is refused, because registering it would mix objects of two models.
        if (def->model != GetModel()) {
            Fail(AAFRESULT_INVALID_OBJ);
        }
        GetModel()->RegisterClass(def);
    });
}

HRESULT CDictionary::LookupClassDef(aafUID_constref id, IAAFClassDef** out) {
    return Guard([&] {
        NotNull(out);
        ClassDef* def = GetModel()->LookupClass(id);
        if (def == nullptr) {
            Fail(AAFRESULT_OBJECT_NOT_FOUND);
        }
        HandOutDef<IAAFClassDef>(def, out);
    });
}

HRESULT CDictionary::CountClassDefs(aafUInt32* out) {
    // Counts what the model holds, built-in classes included, not just those added through
    // RegisterClassDef.
    return Guard([&] { *NotNull(out) = static_cast<aafUInt32>(GetModel()->Classes().size()); });
}

HRESULT CDictionary::RegisterTypeDef(IAAFTypeDef* face) {
    return Guard([&] {
        TypeDef* def = TypeImpl(face);
        // Same ownership rule as for classes: the type must come from this dictionary's model.
        if (def->model != GetModel()) {
            Fail(AAFRESULT_INVALID_OBJ);
        }
        GetModel()->RegisterType(def);
    });
}

HRESULT CDictionary::LookupTypeDef(aafUID_constref id, IAAFTypeDef** out) {
    return Guard([&] {
        NotNull(out);
        TypeDef* def = GetModel()->LookupType(id);
        if (def == nullptr) {
            Fail(AAFRESULT_OBJECT_NOT_FOUND);
        }
        HandOutDef<IAAFTypeDef>(def, out);
    });
}

HRESULT CDictionary::CountTypeDefs(aafUInt32* out) {
    return Guard([&] { *NotNull(out) = static_cast<aafUInt32>(GetModel()->Types().size()); });
}

namespace {

// Shared body of the typed Register methods. Impl names the implementation class that the list
// accepts, and NotNull stops an interface for which ImplAs yields none. The pointer returned by
// RegisterDef is dropped, so registering an id that is already present succeeds and leaves the
// earlier definition in place.
template <class Impl, class I>
HRESULT Register(CDictionary* dictionary, P list, I* face) {
    return Guard([&] { dictionary->RegisterDef(list, NotNull(ImplAs<Impl>(face))); });
}

// Shared body of the typed Lookup methods. Each list is searched on its own, so a codec id passed
// to LookupDataDef is reported as not found even though the dictionary holds it.
template <class I>
HRESULT Lookup(CDictionary* dictionary, P list, const aafUID_t& id, REFIID iid, I** out) {
    return Guard([&] {
        NotNull(out);
        CObject* def = dictionary->FindDef(list, id);
        if (def == nullptr) {
            Fail(AAFRESULT_OBJECT_NOT_FOUND);
        }
        HandOutAs<I>(def, iid, out);
    });
}

// The total includes the built-in entries: a dictionary with nothing but the table from
// AddBuiltins reports 5 codec definitions.
HRESULT Count(CDictionary* dictionary, P list, aafUInt32* out) {
    return Guard([&] {
        NotNull(out);
        *out = dictionary->ListCount(list);
    });
}

}  // namespace

HRESULT CDictionary::RegisterDataDef(IAAFDataDef* def) {
    return Register<CDataDef>(this, P::Dictionary_DataDefinitions, def);
}
HRESULT CDictionary::LookupDataDef(aafUID_constref id, IAAFDataDef** out) {
    return Lookup(this, P::Dictionary_DataDefinitions, id, IID_IAAFDataDef, out);
}
HRESULT CDictionary::CountDataDefs(aafUInt32* out) { return Count(this, P::Dictionary_DataDefinitions, out); }
HRESULT CDictionary::RegisterCodecDef(IAAFCodecDef* def) {
    return Register<CCodecDef>(this, P::Dictionary_CodecDefinitions, def);
}
HRESULT CDictionary::LookupCodecDef(aafUID_constref id, IAAFCodecDef** out) {
    return Lookup(this, P::Dictionary_CodecDefinitions, id, IID_IAAFCodecDef, out);
}
HRESULT CDictionary::CountCodecDefs(aafUInt32* out) { return Count(this, P::Dictionary_CodecDefinitions, out); }
HRESULT CDictionary::RegisterContainerDef(IAAFContainerDef* def) {
    return Register<CContainerDef>(this, P::Dictionary_ContainerDefinitions, def);
}
HRESULT CDictionary::LookupContainerDef(aafUID_constref id, IAAFContainerDef** out) {
    return Lookup(this, P::Dictionary_ContainerDefinitions, id, IID_IAAFContainerDef, out);
}
HRESULT CDictionary::CountContainerDefs(aafUInt32* out) {
    return Count(this, P::Dictionary_ContainerDefinitions, out);
}

HRESULT CDictionary::GetDictionary(IAAFDictionary** out) {
    // A dictionary answers with itself, rather than going through the model's pointer, which may
    // refer to another one.
    return Guard([&] { HandOutAs<IAAFDictionary>(this, IID_IAAFDictionary, out); });
}

// ---------------------------------------------------------------------------------------------
// Definition objects

CRAVEL_FACE(CDefObject, CObject, IAAFDefObject)

void CDefObject::InitDef(const aafUID_t& id, aafCharacter_constptr name, aafCharacter_constptr description) {
    // Both checks come before the first Set, so a null name or a repeated call leaves the object
    // as it was.
    NotNull(name);
    // The presence of the id serves as the initialised flag. A definition can therefore be given
    // its identity once, and an id under which it was registered cannot be changed through this
    // path.
    if (Has(P::DefinitionObject_Identification)) {
        Fail(AAFRESULT_ALREADY_INITIALIZED);
    }
    Set(P::DefinitionObject_Identification, id);
    SetString(P::DefinitionObject_Name, name);
    // Without a description the property stays absent instead of becoming an empty string, and a
    // dump then shows no line for it.
    if (description != nullptr) {
        SetString(P::DefinitionObject_Description, description);
    }
}

HRESULT CDefObject::Initialize(aafUID_constref id, aafCharacter_constptr name) {
    return Guard([&] { InitDef(id, name, nullptr); });
}

// Maps an id to a kind, folding each legacy id into the same kind as its current counterpart.
// Conversion and the Is...Kind tests compare these kinds, so a new id has to be added here before
// they recognise it.
DataKind KindOfDataDef(const aafUID_t& id) {
    if (id == kAAFDataDef_Picture || id == kAAFDataDef_LegacyPicture) {
        return DataKind::Picture;
    }
    if (id == kAAFDataDef_Sound || id == kAAFDataDef_LegacySound) {
        return DataKind::Sound;
    }
    if (id == kAAFDataDef_Timecode || id == kAAFDataDef_LegacyTimecode) {
        return DataKind::Timecode;
    }
    if (id == kAAFDataDef_Matte) {
        return DataKind::Matte;
    }
    if (id == kAAFDataDef_PictureWithMatte) {
        return DataKind::PictureWithMatte;
    }
    if (id == kAAFDataDef_Edgecode) {
        return DataKind::Edgecode;
    }
    if (id == kAAFDataDef_Auxiliary) {
        return DataKind::Auxiliary;
    }
    if (id == kAAFDataDef_DescriptiveMetadata) {
        return DataKind::Descriptive;
    }
    if (id == kAAFDataDef_DataEssence) {
        return DataKind::Data;
    }
    // Reached by kAAFDataDef_Unknown and by ids that callers register themselves. Other therefore
    // means unrecognised, and two definitions of this kind must not be taken as alike.
    return DataKind::Other;
}

void* CDataDef::Face(REFIID iid) {
    if (iid == IID_IAAFDataDef || iid == IID_IAAFDataDef2 || iid == IID_IAAFDataDef3) {
        // One pointer answers three interface ids, which requires IAAFDataDef3 to extend both
        // earlier interfaces. The cast is needed because the result travels as void*, with no
        // later chance to adjust it to the right base.
        return static_cast<IAAFDataDef3*>(this);
    }
    return CDefObject::Face(iid);
}

// Worked out from the id at each call, so there is no stored kind to keep in step.
DataKind CDataDef::Kind() const { return KindOfDataDef(DefId()); }

HRESULT CDataDef::Initialize(aafUID_constref id, aafCharacter_constptr name, aafCharacter_constptr description) {
    return Guard([&] { InitDef(id, name, description); });
}

namespace {

HRESULT KindTest(const CDataDef* def, DataKind kind, aafBoolean_t* out) {
    // An exact comparison: a picture-with-matte definition answers false to IsPictureKind,
    // although it does convert to picture.
    return Guard([&] { *NotNull(out) = def->Kind() == kind ? kAAFTrue : kAAFFalse; });
}

// Same definition, or two of one known kind (a legacy and a current one); picture with matte
// also serves as picture.
bool ConvertsTo(const CDataDef* from, const CDataDef* to) {
    // Comparing ids first lets a definition of kind Other convert to itself; the kind test below
    // would reject it.
    if (from->DefId() == to->DefId()) {
        return true;
    }
    const DataKind a = from->Kind();
    const DataKind b = to->Kind();
    // The last clause works in one direction: picture with matte converts to picture, but picture
    // does not convert to picture with matte.
    return (a == b && a != DataKind::Other) || (a == DataKind::PictureWithMatte && b == DataKind::Picture);
}

}  // namespace

bool DataDefConverts(const CObject* from, const CObject* to) {
    // dynamic_cast gives null for a null pointer as well as for an object of another class, so
    // both cases come out as false and not as a failure.
    const auto* a = dynamic_cast<const CDataDef*>(from);
    const auto* b = dynamic_cast<const CDataDef*>(to);
    return a != nullptr && b != nullptr && ConvertsTo(a, b);
}

HRESULT CDataDef::IsPictureKind(aafBoolean_t* out) { return KindTest(this, DataKind::Picture, out); }
HRESULT CDataDef::IsMatteKind(aafBoolean_t* out) { return KindTest(this, DataKind::Matte, out); }
HRESULT CDataDef::IsPictureWithMatteKind(aafBoolean_t* out) { return KindTest(this, DataKind::PictureWithMatte, out); }
HRESULT CDataDef::IsSoundKind(aafBoolean_t* out) { return KindTest(this, DataKind::Sound, out); }
HRESULT CDataDef::IsDataKind(aafBoolean_t* out) { return KindTest(this, DataKind::Data, out); }
HRESULT CDataDef::IsTimecodeKind(aafBoolean_t* out) { return KindTest(this, DataKind::Timecode, out); }
HRESULT CDataDef::IsEdgecodeKind(aafBoolean_t* out) { return KindTest(this, DataKind::Edgecode, out); }
HRESULT CDataDef::IsAuxiliaryKind(aafBoolean_t* out) { return KindTest(this, DataKind::Auxiliary, out); }
HRESULT CDataDef::IsDescriptiveMetadataKind(aafBoolean_t* out) { return KindTest(this, DataKind::Descriptive, out); }

HRESULT CDataDef::DoesDataDefConvertTo(IAAFDataDef* other, aafBoolean_t* out) {
    return Guard([&] {
        NotNull(out);
        *out = ConvertsTo(this, NotNull(ImplAs<CDataDef>(other))) ? kAAFTrue : kAAFFalse;
    });
}

HRESULT CDataDef::IsDataDefOf(IAAFDataDef* other, aafBoolean_t* out) {
    return Guard([&] {
        NotNull(out);
        const CDataDef* that = NotNull(ImplAs<CDataDef>(other));
        // Narrower than ConvertsTo and the same in both directions: LegacySound and Sound match,
        // while PictureWithMatte and Picture do not. The id comparison covers definitions of kind
        // Other.
        const bool same = DefId() == that->DefId() || (Kind() == that->Kind() && Kind() != DataKind::Other);
        *out = same ? kAAFTrue : kAAFFalse;
    });
}

// The same rule as DoesDataDefConvertTo with the arguments swapped: asked of Picture about
// PictureWithMatte, it gives true.
HRESULT CDataDef::DoesDataDefConvertFrom(IAAFDataDef* other, aafBoolean_t* out) {
    return Guard([&] {
        NotNull(out);
        *out = ConvertsTo(NotNull(ImplAs<CDataDef>(other)), this) ? kAAFTrue : kAAFFalse;
    });
}

CRAVEL_FACE(CContainerDef, CDefObject, IAAFContainerDef)

HRESULT CContainerDef::Initialize(aafUID_constref id, aafCharacter_constptr name, aafCharacter_constptr description) {
    // Has to succeed before RegisterContainerDef is called, since that refuses a definition
    // without an id.
    return Guard([&] { InitDef(id, name, description); });
}

CRAVEL_FACE(CCodecDef, CDefObject, IAAFCodecDef)

HRESULT CCodecDef::Initialize(aafUID_constref id, aafCharacter_constptr name, aafCharacter_constptr description) {
    return Guard([&] { InitDef(id, name, description); });
}

}  // namespace cravel::detail
