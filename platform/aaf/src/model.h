// The meta model of one file: class, property and type definitions. Everything the object model
// knows about a class is here as data, so a class or an optional property registered at run time
// behaves like a built-in one. Definitions live as long as their model; their references count
// on the model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core.h"

namespace cravel::detail {

// The definitions refer to one another in a ring (a class to its properties, a property to its
// type, an object reference type to its class), so the names have to exist before any of the
// bodies. CObject is used here as a pointer alone, which is why its full definition isn't needed.
class Model;
class ClassDef;
class PropertyDef;
class TypeDef;
class CObject;

// Which C++ implementation serves the objects of a class: a class made at run time takes the
// implementation of its nearest built-in ancestor.
enum class ImplKind : uint8_t {
    // The value ClassDef::impl starts with. A class made at run time has no kind of its own, so
    // code choosing an implementation has to ask EffectiveImpl() and not read impl directly.
    None,
    Object,
    Header,
    Identification,
    ContentStorage,
    EssenceData,
    Dictionary,
    DefObject,
    DataDef,
    ContainerDef,
    CodecDef,
    Mob,
    CompositionMob,
    MasterMob,
    SourceMob,
    MobSlot,
    TimelineMobSlot,
    EventMobSlot,
    StaticMobSlot,
    Component,
    Segment,
    Sequence,
    Filler,
    SourceReference,
    SourceClip,
    Timecode,
    Event,
    CommentMarker,
    DescriptiveMarker,
    EssenceDescriptor,
    FileDescriptor,
    DigitalImageDescriptor,
    CDCIDescriptor,
    MPEGVideoDescriptor,
    RGBADescriptor,
    SoundDescriptor,
    PCMDescriptor,
    MultipleDescriptor,
    PhysicalDescriptor,
    ImportDescriptor,
    TapeDescriptor,
    FilmDescriptor,
    Locator,
    NetworkLocator,
    TaggedValue,
};

// Built-in classes the code reaches directly.
enum class C : uint16_t {
    // The enumerators serve as indexes into Model::m_Classes, so they must run from 0 without gaps
    // or explicit values: InterchangeObject is slot 0, Component slot 1. A new class goes anywhere
    // before Count.
    InterchangeObject,
    Component,
    Segment,
    Sequence,
    Filler,
    SourceReference,
    SourceClip,
    Timecode,
    Event,
    CommentMarker,
    DescriptiveMarker,
    Mob,
    CompositionMob,
    MasterMob,
    SourceMob,
    MobSlot,
    TimelineMobSlot,
    EventMobSlot,
    StaticMobSlot,
    EssenceDescriptor,
    FileDescriptor,
    DigitalImageDescriptor,
    CDCIDescriptor,
    MPEGVideoDescriptor,
    RGBADescriptor,
    SoundDescriptor,
    PCMDescriptor,
    // ImplKind has no enumerator of this name, and the two lists also differ in order: Component
    // is 1 here and 19 in ImplKind. Never convert between them by a cast; the link between class
    // and implementation is ClassDef::impl.
    AES3PCMDescriptor,
    MultipleDescriptor,
    PhysicalDescriptor,
    ImportDescriptor,
    TapeDescriptor,
    FilmDescriptor,
    Locator,
    NetworkLocator,
    TaggedValue,
    Header,
    Identification,
    ContentStorage,
    EssenceData,
    Dictionary,
    DefinitionObject,
    DataDefinition,
    ContainerDefinition,
    CodecDefinition,
    // Not a class but the length of Model::m_Classes, so it has to stay last. An enumerator placed
    // after it would index past the end of the array.
    Count
};

// Built-in properties the code reaches directly.
enum class P : uint16_t {
    // Indexes into Model::m_Props, under the same dense numbering rule as C. The part before the
    // underscore is the class that declares the property, which need not be the class of the
    // object in hand: a Sequence has its length under Component_Length.
    Component_DataDefinition,
    Component_Length,
    Component_UserComments,
    Component_Attributes,
    Sequence_Components,
    SourceReference_SourceID,
    SourceReference_SourceMobSlotID,
    SourceClip_StartTime,
    Timecode_Start,
    Timecode_FPS,
    Timecode_Drop,
    Event_Position,
    Event_Comment,
    CommentMarker_Annotation,
    DescriptiveMarker_DescribedSlots,
    Mob_MobID,
    Mob_Name,
    Mob_Slots,
    Mob_LastModified,
    Mob_CreationTime,
    Mob_UserComments,
    Mob_Attributes,
    Mob_UsageCode,
    SourceMob_EssenceDescription,
    MobSlot_SlotID,
    MobSlot_SlotName,
    MobSlot_Segment,
    MobSlot_PhysicalTrackNumber,
    TimelineMobSlot_EditRate,
    TimelineMobSlot_Origin,
    EventMobSlot_EditRate,
    EssenceDescriptor_Locator,
    FileDescriptor_SampleRate,
    FileDescriptor_Length,
    FileDescriptor_ContainerFormat,
    FileDescriptor_CodecDefinition,
    FileDescriptor_LinkedSlotID,
    DigitalImageDescriptor_Compression,
    DigitalImageDescriptor_StoredHeight,
    DigitalImageDescriptor_StoredWidth,
    DigitalImageDescriptor_SampledHeight,
    DigitalImageDescriptor_SampledWidth,
    DigitalImageDescriptor_SampledXOffset,
    DigitalImageDescriptor_SampledYOffset,
    DigitalImageDescriptor_DisplayHeight,
    DigitalImageDescriptor_DisplayWidth,
    DigitalImageDescriptor_DisplayXOffset,
    DigitalImageDescriptor_DisplayYOffset,
    DigitalImageDescriptor_FrameLayout,
    DigitalImageDescriptor_VideoLineMap,
    DigitalImageDescriptor_ImageAspectRatio,
    DigitalImageDescriptor_Gamma,
    DigitalImageDescriptor_ImageAlignmentFactor,
    DigitalImageDescriptor_FieldDominance,
    CDCIDescriptor_ComponentWidth,
    CDCIDescriptor_HorizontalSubsampling,
    CDCIDescriptor_VerticalSubsampling,
    CDCIDescriptor_ColorSiting,
    CDCIDescriptor_BlackReferenceLevel,
    CDCIDescriptor_WhiteReferenceLevel,
    CDCIDescriptor_ColorRange,
    CDCIDescriptor_PaddingBits,
    MPEGVideoDescriptor_CodedContentScanning,
    MPEGVideoDescriptor_ClosedGOP,
    MPEGVideoDescriptor_MaxGOP,
    MPEGVideoDescriptor_BitRate,
    MPEGVideoDescriptor_ProfileAndLevel,
    MPEGVideoDescriptor_LowDelay,
    RGBADescriptor_PixelLayout,
    RGBADescriptor_ComponentMaxRef,
    RGBADescriptor_ComponentMinRef,
    RGBADescriptor_AlphaMaxRef,
    RGBADescriptor_AlphaMinRef,
    SoundDescriptor_Compression,
    SoundDescriptor_AudioSamplingRate,
    SoundDescriptor_Locked,
    SoundDescriptor_Channels,
    SoundDescriptor_QuantizationBits,
    PCMDescriptor_BlockAlign,
    PCMDescriptor_AverageBPS,
    MultipleDescriptor_FileDescriptors,
    TapeDescriptor_Length,
    TapeDescriptor_Manufacturer,
    TapeDescriptor_Model,
    FilmDescriptor_Manufacturer,
    FilmDescriptor_Model,
    FilmDescriptor_FrameRate,
    NetworkLocator_URLString,
    TaggedValue_Name,
    TaggedValue_Value,
    Header_ByteOrder,
    Header_LastModified,
    Header_Content,
    Header_Dictionary,
    Header_Version,
    Header_IdentificationList,
    Header_OperationalPattern,
    Header_EssenceContainers,
    Identification_CompanyName,
    Identification_ProductName,
    Identification_ProductVersion,
    Identification_ProductVersionString,
    Identification_ProductID,
    Identification_Date,
    Identification_ToolkitVersion,
    Identification_Platform,
    Identification_GenerationAUID,
    ContentStorage_Mobs,
    ContentStorage_EssenceData,
    EssenceData_MobID,
    DefinitionObject_Identification,
    DefinitionObject_Name,
    DefinitionObject_Description,
    ContainerDefinition_EssenceIsIdentified,
    Dictionary_DataDefinitions,
    Dictionary_ContainerDefinitions,
    Dictionary_CodecDefinitions,
    // Sizes Model::m_Props and must stay last.
    Count
};

// Built-in types the code reaches directly.
enum class T : uint16_t {
    // Indexes into Model::m_Types, again dense from 0. Types registered at run time have no
    // enumerator and are reached by id, through Model::LookupType.
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Int8,
    Int16,
    Int32,
    Int64,
    PositionType,
    LengthType,
    Character,
    String,
    Boolean,
    FrameLayout,
    ColorSitingType,
    ProductReleaseType,
    ContentScanningType,
    RGBAComponentKind,
    AUID,
    MobIDType,
    Rational,
    ProductVersion,
    VersionType,
    RGBAComponent,
    DateStruct,
    TimeStruct,
    TimeStamp,
    UInt8Array,
    Int32Array,
    UInt32Array,
    AUIDArray,
    RGBALayout,
    UInt32Set,
    AUIDSet,
    Indirect,
    ContentStorageStrongReference,
    DictionaryStrongReference,
    EssenceDescriptorStrongReference,
    SegmentStrongReference,
    SourceReferenceStrongReference,
    ComponentStrongReference,
    TaggedValueStrongReference,
    MobStrongReference,
    MobSlotStrongReference,
    LocatorStrongReference,
    FileDescriptorStrongReference,
    IdentificationStrongReference,
    EssenceDataStrongReference,
    DataDefinitionStrongReference,
    ContainerDefinitionStrongReference,
    CodecDefinitionStrongReference,
    ComponentStrongReferenceVector,
    MobSlotStrongReferenceVector,
    IdentificationStrongReferenceVector,
    LocatorStrongReferenceVector,
    TaggedValueStrongReferenceVector,
    FileDescriptorStrongReferenceVector,
    MobStrongReferenceSet,
    EssenceDataStrongReferenceSet,
    DataDefinitionStrongReferenceSet,
    ContainerDefinitionStrongReferenceSet,
    CodecDefinitionStrongReferenceSet,
    DataDefinitionWeakReference,
    ContainerDefinitionWeakReference,
    CodecDefinitionWeakReference,
    // Sizes Model::m_Types and must stay last.
    Count
};

// How a value of a type is held.
enum class Storage : uint8_t {
    Bytes,       // fixed-size values, strings and arrays or sets of fixed-size elements
    Strong,      // one owned object
    StrongList,  // owned objects in order
    Weak,        // one definition object
    WeakList,    // definition objects in order
    Indirect,    // bytes of a type named with them
    None,        // a type not usable for values (uninitialised, streams)
};

// Base of the definitions. Counting a definition counts its model.
class MetaDef {
public:
    explicit MetaDef(Model* model) noexcept;
    // Definitions are referred to by address, from the model's tables and from each other. A copy
    // would be a second object with the same id that none of those pointers lead to.
    MetaDef(const MetaDef&) = delete;
    MetaDef& operator=(const MetaDef&) = delete;
    // Model::m_Owned destroys its definitions through MetaDef pointers, so this must be virtual
    // for the strings and vectors of the derived classes to be released.
    virtual ~MetaDef();

    // There is no counter in the definition itself. Holding a single property definition therefore
    // keeps the whole model alive, and with it the owner, type and parent pointers that can be
    // followed from there.
    uint32_t Retain() noexcept;
    uint32_t Unretain() noexcept;

    // A plain pointer on purpose: the model owns its definitions, so a counted reference back
    // would form a cycle and the model would never be freed.
    Model* model;
    aafUID_t id{};
    std::wstring name;
    std::wstring description;
    bool builtin = false;
    bool registered = false;

protected:
    // The Meta functions hold the one implementation of the naming calls for types, properties and
    // classes. They are noexcept and answer an HRESULT, so a failure such as running out of memory
    // while storing a name has to be turned into a result code inside them.
    HRESULT MetaGetAUID(aafUID_t* out) noexcept;
    HRESULT MetaSetName(aafCharacter_constptr text) noexcept;
    HRESULT MetaGetName(aafCharacter* buffer, aafUInt32 size) noexcept;
    HRESULT MetaGetNameBufLen(aafUInt32* out) noexcept;
    HRESULT MetaSetDescription(aafCharacter_constptr text) noexcept;
    HRESULT MetaGetDescription(aafCharacter* buffer, aafUInt32 size) noexcept;
    HRESULT MetaGetDescriptionBufLen(aafUInt32* out) noexcept;
};

// MetaDef doesn't derive from IAAFMetaDefinition, so its functions can't override that
// interface's. Each derived class expands this macro to supply the overrides, which forward to the
// Meta functions. Their different names keep the forwarding call from finding the override itself
// and recursing.
#define CRAVEL_META_DEFINITION                                                                    \
    HRESULT GetAUID(aafUID_t* out) override { return MetaGetAUID(out); }                          \
    HRESULT SetName(aafCharacter_constptr text) override { return MetaSetName(text); }             \
    HRESULT GetName(aafCharacter* buffer, aafUInt32 size) override { return MetaGetName(buffer, size); } \
    HRESULT GetNameBufLen(aafUInt32* out) override { return MetaGetNameBufLen(out); }              \
    HRESULT SetDescription(aafCharacter_constptr text) override { return MetaSetDescription(text); } \
    HRESULT GetDescription(aafCharacter* buffer, aafUInt32 size) override {                        \
        return MetaGetDescription(buffer, size);                                                   \
    }                                                                                              \
    HRESULT GetDescriptionBufLen(aafUInt32* out) override { return MetaGetDescriptionBufLen(out); }

// One class stands for types of every category, and category decides which of the fields below
// carry meaning: members for a record, element for an array, target for an object reference. Where
// two interfaces declare a function with the same signature, one override here serves both, so it
// has to work for either kind of type.
class TypeDef final : public MetaDef,
                      public IAAFTypeDef,
                      public IAAFMetaDefinition,
                      public IAAFTypeDefInt,
                      public IAAFTypeDefString,
                      public IAAFTypeDefRecord,
                      public IAAFTypeDefVariableArray,
                      public IAAFTypeDefStrongObjRef {
public:
    // One field of a record. The position in the members vector is the index the record calls
    // take, so the order is part of the type's definition.
    struct Member {
        TypeDef* type;
        std::wstring name;
    };

    TypeDef(Model* model, eAAFTypeCategory_t category) noexcept : MetaDef(model), category(category) {}

    eAAFTypeCategory_t category;
    // Starts false because construction supplies just the category; the id, the name and the shape
    // of the type come later.
    bool initialized = false;
    uint8_t intSize = 0;  // integers; an enumeration's size is its base's
    bool isSigned = false;
    TypeDef* base = nullptr;  // enumeration base, renamed type
    // Values are kept as int64_t whatever the size of the base type, so an unsigned 8-byte value
    // above 9223372036854775807 has no positive form here.
    std::vector<std::pair<std::wstring, int64_t>> enumValues;
    std::vector<Member> members;
    // Offsets in the caller's C++ struct, padding included, one for each member. For a one-byte
    // member followed by a four-byte one they are typically 0 and 4, while the packed value has
    // them at 0 and 1. Don't mix them with MemberOffset().
    std::vector<aafUInt32> offsets;  // registered struct layout of a record
    // Size of the caller's whole struct, trailing padding included, so it can exceed the packed
    // size: typically 8 against 5 for a one-byte and a four-byte member.
    aafUInt32 structSize = 0;
    // Tells a record whose layout was given from one still holding the defaults above.
    bool layoutRegistered = false;
    TypeDef* element = nullptr;  // arrays, sets, strings
    aafUInt32 fixedCount = 0;    // fixed arrays
    ClassDef* target = nullptr;  // object references

    // Bytes of one value, 0 for values of varying size.
    aafUInt32 FixedSize() const;
    Storage GetStorage() const;
    // A renamed type reaches the type it stands for through base. Code that depends on the real
    // shape, such as the integer size or the members, should look at this result and not at the
    // renaming type's own fields.
    const TypeDef* Unrenamed() const;
    // Packed means without padding, so an offset is the sum of the sizes of the members before it:
    // sizes 4, 2 and 2 give offsets 0, 4 and 6.
    aafUInt32 MemberOffset(size_t index) const;  // within the packed value
    bool CompatibleWith(const TypeDef* other) const;

    // Each interface base lies at its own address within the object. The pointer has to be
    // converted to the requested interface before it becomes a void*, since a caller treating the
    // bare object address as that interface would use the wrong function table.
    void* Face(REFIID iid);
    CRAVEL_IUNKNOWN
    CRAVEL_META_DEFINITION

    // IAAFTypeDef
    HRESULT GetTypeCategory(eAAFTypeCategory_t* out) override;
    // IAAFTypeDefInt
    HRESULT Initialize(aafUID_constref id, aafUInt8 size, aafBoolean_t isSigned, aafCharacter_constptr name) override;
    // The integer form, taking raw bytes and their count. The overload with an IUnknown* below is
    // for object references; the argument types alone tell them apart.
    HRESULT CreateValue(aafMemPtr_t value, aafUInt32 size, IAAFPropertyValue** out) override;
    HRESULT GetInteger(IAAFPropertyValue* value, aafMemPtr_t out, aafUInt32 size) override;
    HRESULT SetInteger(IAAFPropertyValue* value, aafMemPtr_t in, aafUInt32 size) override;
    HRESULT GetSize(aafUInt32* out) override;
    HRESULT IsSigned(aafBoolean_t* out) override;
    // IAAFTypeDefString and IAAFTypeDefVariableArray
    HRESULT Initialize(aafUID_constref id, IAAFTypeDef* element, aafCharacter_constptr name) override;
    HRESULT GetType(IAAFTypeDef** out) override;
    HRESULT GetCount(IAAFPropertyValue* value, aafUInt32* out) override;
    HRESULT CreateValueFromCString(aafMemPtr_t data, aafUInt32 size, IAAFPropertyValue** out) override;
    HRESULT SetCString(IAAFPropertyValue* value, aafMemPtr_t data, aafUInt32 size) override;
    HRESULT GetElements(IAAFPropertyValue* value, aafMemPtr_t buffer, aafUInt32 size) override;
    HRESULT AppendElement(IAAFPropertyValue* list, IAAFPropertyValue* element) override;
    HRESULT CreateEmptyValue(IAAFPropertyValue** out) override;
    HRESULT CreateValueFromValues(IAAFPropertyValue** values, aafUInt32 count, IAAFPropertyValue** out) override;
    HRESULT CreateValueFromCArray(aafMemPtr_t data, aafUInt32 size, IAAFPropertyValue** out) override;
    HRESULT GetCArray(IAAFPropertyValue* value, aafMemPtr_t data, aafUInt32 size) override;
    HRESULT SetCArray(IAAFPropertyValue* value, aafMemPtr_t data, aafUInt32 size) override;
    HRESULT GetElementValue(IAAFPropertyValue* list, aafUInt32 index, IAAFPropertyValue** out) override;
    HRESULT RemoveElement(IAAFPropertyValue* list, aafUInt32 index) override;
    // IAAFTypeDefRecord
    HRESULT Initialize(aafUID_constref id, IAAFTypeDef** memberTypes, aafString_t* memberNames, aafUInt32 count,
                       aafCharacter_constptr name) override;
    HRESULT GetMemberType(aafUInt32 index, IAAFTypeDef** out) override;
    HRESULT GetMemberName(aafUInt32 index, aafCharacter* buffer, aafUInt32 size) override;
    // Callers ask for this first, to allocate the buffer they then pass to GetMemberName.
    HRESULT GetMemberNameBufLen(aafUInt32 index, aafUInt32* out) override;
    HRESULT CreateValueFromStruct(aafMemPtr_t data, aafUInt32 size, IAAFPropertyValue** out) override;
    HRESULT GetValue(IAAFPropertyValue* record, aafUInt32 index, IAAFPropertyValue** out) override;
    HRESULT GetStruct(IAAFPropertyValue* record, aafMemPtr_t data, aafUInt32 size) override;
    HRESULT SetValue(IAAFPropertyValue* record, aafUInt32 index, IAAFPropertyValue* member) override;
    HRESULT SetStruct(IAAFPropertyValue* record, aafMemPtr_t data, aafUInt32 size) override;
    // Counts the members of the record type itself and so needs no value. The overload with a
    // value counts the elements held in that value.
    HRESULT GetCount(aafUInt32* out) override;
    // Supplies the struct layout kept in offsets and structSize. The caller has to provide it
    // because padding depends on its own compiler and can't be worked out from the member types.
    HRESULT RegisterMembers(aafUInt32* offsets, aafUInt32 count, aafUInt32 structSize) override;
    // IAAFTypeDefObjectRef and IAAFTypeDefStrongObjRef
    HRESULT GetObjectType(IAAFClassDef** out) override;
    HRESULT CreateValue(IUnknown* object, IAAFPropertyValue** out) override;
    HRESULT GetObject(IAAFPropertyValue* value, REFIID iid, IUnknown** out) override;
    HRESULT SetObject(IAAFPropertyValue* value, IUnknown* object) override;
    HRESULT Initialize(aafUID_constref id, IAAFClassDef* target, aafCharacter_constptr name) override;
};

// Unlike the other two definitions it has no Initialize: Model::AddProperty takes everything that
// describes the property in one call.
class PropertyDef final : public MetaDef, public IAAFPropertyDef, public IAAFMetaDefinition {
public:
    explicit PropertyDef(Model* model) noexcept : MetaDef(model) {}

    TypeDef* type = nullptr;
    // The class that declares the property. A lookup on a derived class can return a definition
    // whose owner is an ancestor, so don't assume that owner is the class that was asked.
    ClassDef* owner = nullptr;
    bool optional = true;
    bool uniqueIdentifier = false;

    void* Face(REFIID iid);
    CRAVEL_IUNKNOWN
    CRAVEL_META_DEFINITION

    HRESULT GetTypeDef(IAAFTypeDef** out) override;
    HRESULT GetIsOptional(aafBoolean_t* out) override;
    HRESULT GetIsUniqueIdentifier(aafBoolean_t* out) override;
};

class ClassDef final : public MetaDef, public IAAFClassDef, public IAAFMetaDefinition {
public:
    explicit ClassDef(Model* model) noexcept : MetaDef(model) {}

    // The hierarchy questions below (EffectiveImpl, IsA, FindProperty, AllProperties) depend on
    // this chain, so it has to stay free of cycles.
    ClassDef* parent = nullptr;
    bool concrete = false;
    bool initialized = false;
    ImplKind impl = ImplKind::None;  // built-in classes only
    // Inherited properties are not in this list. Use FindProperty or AllProperties when the
    // question is what an object of the class may carry.
    std::vector<PropertyDef*> properties;  // declared by this class, in order

    // For a run-time class derived from SourceClip, impl is None and the answer is
    // ImplKind::SourceClip. A further class derived from that one gets the same answer.
    ImplKind EffectiveImpl() const;
    bool IsA(const ClassDef* ancestor) const;
    bool IsA(C builtin) const;
    // Asking SourceClip for the id of Component_Length finds the definition declared by Component.
    PropertyDef* FindProperty(const aafUID_t& propertyId) const;  // this class or an ancestor
    // For Sequence, the properties of Component come before Sequence_Components. The list is built
    // for the caller, so a property registered afterwards doesn't show up in one already taken.
    std::vector<PropertyDef*> AllProperties() const;                 // ancestors' first

    void* Face(REFIID iid);
    CRAVEL_IUNKNOWN
    CRAVEL_META_DEFINITION

    HRESULT Initialize(aafUID_constref id, IAAFClassDef* parent, aafCharacter_constptr name,
                       aafBoolean_t isConcrete) override;
    HRESULT CountPropertyDefs(aafUInt32* out) override;
    HRESULT RegisterNewPropertyDef(aafUID_constref id, aafCharacter_constptr name, IAAFTypeDef* type,
                                   aafBoolean_t isOptional, aafBoolean_t isUniqueIdentifier,
                                   IAAFPropertyDef** out) override;
    // Takes no flags because the class may already have objects. Those lack the new property, so
    // it can't be a required one.
    HRESULT RegisterOptionalPropertyDef(aafUID_constref id, aafCharacter_constptr name, IAAFTypeDef* type,
                                        IAAFPropertyDef** out) override;
    HRESULT LookupPropertyDef(aafUID_constref id, IAAFPropertyDef** out) override;
    HRESULT GetParent(IAAFClassDef** out) override;
    HRESULT IsConcrete(aafBoolean_t* out) override;
    HRESULT IsRoot(aafBoolean_t* out) override;
    HRESULT IsUniquelyIdentified(aafBoolean_t* out) override;
    HRESULT CreateInstance(REFIID iid, IUnknown** out) override;
};

// Owns the definitions and keeps the tables to find them: by enumerator for built-in ones, by id
// for whatever is registered. Being created and being registered are separate steps, so a
// definition can be owned here and still not be found by a lookup.
class Model final : public RefCounted {
public:
    // A model holding every built-in definition.
    static Ref<Model> Create();

    // A plain array read without a range check: C::Component reads slot 1, and C::Count must not
    // be passed, as it lies one past the end. The same holds for Prop and Type.
    ClassDef* Class(C c) const { return m_Classes[static_cast<size_t>(c)]; }
    PropertyDef* Prop(P p) const { return m_Props[static_cast<size_t>(p)]; }
    TypeDef* Type(T t) const { return m_Types[static_cast<size_t>(t)]; }

    // Registered definitions by id; null when unknown.
    ClassDef* LookupClass(const aafUID_t& id) const;
    TypeDef* LookupType(const aafUID_t& id) const;
    PropertyDef* LookupProperty(const aafUID_t& id) const;

    // A reference to the live list. Registering a class can move its storage, so don't register
    // while iterating over it; copy the list first.
    const std::vector<ClassDef*>& Classes() const { return m_RegisteredClasses; }
    const std::vector<TypeDef*>& Types() const { return m_RegisteredTypes; }

    // New definitions, unregistered until registered.
    ClassDef* NewClassDef();
    // The model keeps ownership from the start, registered or not, so the caller must not delete
    // the result. The category is given here because it decides what the later set-up has to fill
    // in.
    TypeDef* NewTypeDef(eAAFTypeCategory_t category);
    // Returns nothing, so unlike RegisterType it can't tell the caller that another definition
    // holds the id.
    void RegisterClass(ClassDef* classDef);
    // Answers the definition that holds the id afterwards (an equal one already registered wins).
    TypeDef* RegisterType(TypeDef* typeDef);
    // A property of the class; an identical registration answers the existing definition.
    PropertyDef* AddProperty(ClassDef* owner, const aafUID_t& id, const std::wstring& name, TypeDef* type,
                             bool optional, bool uniqueIdentifier);

    // The file's dictionary object, while it lives (not counted).
    CObject* dictionary = nullptr;

private:
    // Private so that a model comes from Create(), with its built-in tables filled. BuiltinBuilder
    // is a friend because it needs the private tables.
    Model() = default;
    friend struct BuiltinBuilder;

    // Held by unique_ptr so that growth of the vector moves the pointers and not the definitions;
    // the plain pointers spread over the tables and the definitions stay valid until the model
    // goes.
    std::vector<std::unique_ptr<MetaDef>> m_Owned;
    // The three registered lists own nothing; they point at definitions held by m_Owned. Run-time
    // definitions appear here but have no slot in the arrays below.
    std::vector<ClassDef*> m_RegisteredClasses;
    std::vector<TypeDef*> m_RegisteredTypes;
    std::vector<PropertyDef*> m_RegisteredProperties;
    // The empty initialiser sets every slot to null, here and in the two arrays that follow, so a
    // slot not yet filled reads as null and not as garbage.
    ClassDef* m_Classes[static_cast<size_t>(C::Count)] = {};
    PropertyDef* m_Props[static_cast<size_t>(P::Count)] = {};
    TypeDef* m_Types[static_cast<size_t>(T::Count)] = {};
};

// These three lead from an interface pointer received from a caller back to the definition behind
// it, whose fields the interface doesn't expose.
ClassDef* ClassImpl(IAAFClassDef* face);
TypeDef* TypeImpl(IAAFTypeDef* face);
PropertyDef* PropertyImpl(IAAFPropertyDef* face);

// Hands a definition out as the interface asked for.
template <class I, class Def>
void HandOutDef(Def* def, I** out) {
    // Checked before Retain, so that a null out is caught before a count is taken that nobody
    // would give back.
    NotNull(out);
    def->Retain();
    *out = static_cast<I*>(def);
}

}  // namespace cravel::detail
