// The runtime's implementations of the AAF classes, one C++ class per implementation kind.
#pragma once

#include <vector>

#include "object.h"

namespace cravel::detail {

// ---------------------------------------------------------------------------------------------
// File level

class CHeader final : public CObject, public IAAFHeader2 {
public:
    using CObject::CObject;
    // Every COM interface base brings its own pure virtual QueryInterface, AddRef and Release,
    // which CObject cannot override from the side. A class that adds an interface to its bases
    // therefore needs one set of overriders of its own, or it stays abstract.
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // A header without a content storage is reported through Fail as AAFRESULT_NOT_INITIALIZED, so
    // a half-built file shows up under that code and is not taken for a file with no mobs. The
    // pointer returned is borrowed from the header.
    CObject* Content() const {
        CObject* content = GetStrong(P::Header_Content);
        if (content == nullptr) {
            Fail(AAFRESULT_NOT_INITIALIZED);
        }
        return content;
    }
    // The vector is returned by value and holds references, so a loop over it may add or remove
    // mobs in the header without disturbing the iteration or losing the mob at hand.
    std::vector<Ref<CObject>> Mobs() const;
    // Gives a borrowed pointer. Put it in a Ref before doing anything that could take the mob out
    // of the header.
    CObject* FindMob(const aafMobID_t& id) const;
    // Essence data has no id of its own. The id here is a mob id, matched with the one that
    // CEssenceData keeps in EssenceData_MobID.
    CObject* FindEssenceData(const aafMobID_t& id) const;
    // Object-level counterpart of AddMob, for code that already holds the implementation object
    // and has no interface pointer to translate.
    void AddMobObject(CObject* mob);

    // By the COM convention the interface stored in out carries a reference that the caller must
    // release, unlike the borrowed pointer from FindMob.
    HRESULT LookupMob(aafMobID_constref mobID, IAAFMob** out) override;
    HRESULT CountMobs(aafMobKind_t kind, aafNumSlots_t* out) override;
    HRESULT GetMobs(aafSearchCrit_t* criteria, IEnumAAFMobs** out) override;
    HRESULT AddMob(IAAFMob* mob) override;
    HRESULT RemoveMob(IAAFMob* mob) override;
    HRESULT CountEssenceData(aafUInt32* out) override;
    HRESULT IsEssenceDataPresent(aafMobID_constref id, aafFileFormat_t format, aafBoolean_t* out) override;
    HRESULT EnumEssenceData(IEnumAAFEssenceData** out) override;
    HRESULT AddEssenceData(IAAFEssenceData* data) override;
    HRESULT RemoveEssenceData(IAAFEssenceData* data) override;
    HRESULT LookupEssenceData(aafMobID_constref id, IAAFEssenceData** out) override;
    HRESULT GetDictionary(IAAFDictionary** out) override;
    HRESULT GetLastIdentification(IAAFIdentification** out) override;
    // The key is the generation id that CIdentification::GetGenerationID reports, not the product
    // id. Two sessions of the same product share a product id, so that could not tell them apart.
    HRESULT LookupIdentification(aafUID_constref generation, IAAFIdentification** out) override;
    HRESULT CountIdentifications(aafUInt32* out) override;
    HRESULT GetIdentifications(IEnumAAFIdentifications** out) override;
    HRESULT AppendIdentification(IAAFIdentification* identification) override;
    HRESULT GetIdentificationAt(aafUInt32 index, IAAFIdentification** out) override;
    HRESULT GetRefImplVersion(aafProductVersion_t* out) override;
    // The revision and the modification time get a getter and no setter here, so a client can read
    // them through the header but not change them. The operational pattern can be both read and
    // set.
    CRAVEL_GET(GetFileRevision, aafVersionType_t, Header_Version)
    CRAVEL_GET(GetLastModified, aafTimeStamp_t, Header_LastModified)
    CRAVEL_SET_GET(SetOperationalPattern, GetOperationalPattern, aafUID_constref, aafUID_t, Header_OperationalPattern)
    HRESULT UpdateEssenceContainers() override;
    // Call this before GetEssenceContainers to size the array. The count passed there is in
    // elements: for 3 containers the caller provides room for 3 aafUID_t values.
    HRESULT CountEssenceContainers(aafUInt32* out) override;
    HRESULT GetEssenceContainers(aafUInt32 count, aafUID_t* out) override;
    HRESULT IsEssenceContainerPresent(aafUID_constref container, aafBoolean_t* out) override;
};

// Company, product, version string and product id have no separate setters, so Initialize is a
// client's way to fill them in. The header finds an identification by its generation id and keeps
// the identifications in the order they were appended.
class CIdentification final : public CObject, public IAAFIdentification {
public:
    using CObject::CObject;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // The version given here is text, read back by GetProductVersionString. The structured version
    // is a separate value with its own setter, so setting one must not be expected to update the
    // other.
    HRESULT Initialize(aafCharacter_constptr company, aafCharacter_constptr product,
                       aafCharacter_constptr version, aafUID_constref productID) override;
    CRAVEL_STRING_GET(GetCompanyName, Identification_CompanyName)
    CRAVEL_STRING_GET(GetProductName, Identification_ProductName)
    CRAVEL_STRING_GET(GetProductVersionString, Identification_ProductVersionString)
    HRESULT GetProductVersion(aafProductVersion_t* out) override;
    HRESULT SetProductVersion(aafProductVersion_constref version) override;
    CRAVEL_GET(GetProductID, aafUID_t, Identification_ProductID)
    CRAVEL_GET(GetDate, aafTimeStamp_t, Identification_Date)
    HRESULT GetRefImplVersion(aafProductVersion_t* out) override;
    CRAVEL_STRING_GET(GetPlatform, Identification_Platform)
    CRAVEL_GET(GetGenerationID, aafUID_t, Identification_GenerationAUID)
};

// Has no client interface, hence no Face and no IUnknown overriders. It is reached from inside
// through CHeader::Content, and clients work on the mobs and essence data through the header.
class CContentStorage final : public CObject {
public:
    using CObject::CObject;
};

class CEssenceData final : public CObject, public IAAFEssenceData {
public:
    using CObject::CObject;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // Ties the essence to a file source mob. The tie is kept as a mob id and not as a pointer, as
    // SetFileMobID shows, so giving that mob another id later leaves this value behind.
    HRESULT Initialize(IAAFSourceMob* fileMob) override;
    CRAVEL_SET_GET(SetFileMobID, GetFileMobID, aafMobID_constref, aafMobID_t, EssenceData_MobID)
};

// ---------------------------------------------------------------------------------------------
// Dictionary and definition objects

class CDictionary final : public CObject, public IAAFDictionary {
public:
    explicit CDictionary(ClassDef* classDef);
    // Objects of the file can outlive the dictionary when a client still holds them. DictionaryOf
    // answers null for such objects from then on, so code that reaches the dictionary from an
    // object has to allow for it.
    ~CDictionary() override;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // The registered definition object of the kind with the id; null when unknown.
    CObject* FindDef(P list, const aafUID_t& id) const;
    // Registers a definition object; an id already registered keeps its definition.
    CObject* RegisterDef(P list, CObject* definition);
    // The built-in definitions have to be in place before the counts below mean anything, because
    // those counts mark where the built-in part ends and later registrations begin.
    void AddBuiltins();

    // How many definitions of each list were there from the start.
    size_t builtinDataDefs = 0;
    // The class declares no way to unregister a definition, so the difference to the current count
    // is the number added since. With 5 container definitions at the start and 7 now, 2 came
    // later.
    size_t builtinContainerDefs = 0;
    size_t builtinCodecDefs = 0;

    // The out parameter is typed IUnknown, but the pointer stored is the one for iid, as usual for
    // COM factories. The caller has to treat it as the interface it asked for and release it when
    // done.
    HRESULT CreateInstance(aafUID_constref classId, REFIID iid, IUnknown** out) override;
    HRESULT CreateMetaInstance(aafUID_constref classId, REFIID iid, IUnknown** out) override;
    // Takes a client's interface pointer, whereas RegisterDef takes the implementation object. Its
    // rule for duplicates matters to callers: a second definition under a registered id does not
    // replace the first, so look the id up afterwards to get the definition in force.
    HRESULT RegisterClassDef(IAAFClassDef* def) override;
    HRESULT LookupClassDef(aafUID_constref id, IAAFClassDef** out) override;
    HRESULT CountClassDefs(aafUInt32* out) override;
    HRESULT RegisterTypeDef(IAAFTypeDef* def) override;
    HRESULT LookupTypeDef(aafUID_constref id, IAAFTypeDef** out) override;
    HRESULT CountTypeDefs(aafUInt32* out) override;
    HRESULT RegisterDataDef(IAAFDataDef* def) override;
    HRESULT LookupDataDef(aafUID_constref id, IAAFDataDef** out) override;
    HRESULT CountDataDefs(aafUInt32* out) override;
    HRESULT RegisterCodecDef(IAAFCodecDef* def) override;
    HRESULT LookupCodecDef(aafUID_constref id, IAAFCodecDef** out) override;
    HRESULT CountCodecDefs(aafUInt32* out) override;
    HRESULT RegisterContainerDef(IAAFContainerDef* def) override;
    HRESULT LookupContainerDef(aafUID_constref id, IAAFContainerDef** out) override;
    HRESULT CountContainerDefs(aafUInt32* out) override;
    HRESULT GetDictionary(IAAFDictionary** out) override;
};

class CDefObject : public CObject, public IAAFDefObject {
public:
    using CObject::CObject;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // Reads the same property as GetAUID, but returns the value directly, which spares internal
    // callers the out parameter and the HRESULT check.
    aafUID_t DefId() const { return Get<aafUID_t>(P::DefinitionObject_Identification); }
    void InitDef(const aafUID_t& id, aafCharacter_constptr name, aafCharacter_constptr description);

    // This form has no description argument, while InitDef takes one. The derived definition
    // classes add a three-argument overload for clients that supply it.
    HRESULT Initialize(aafUID_constref id, aafCharacter_constptr name) override;
    CRAVEL_GET(GetAUID, aafUID_t, DefinitionObject_Identification)
    CRAVEL_STRING_SET_GET(SetName, GetName, DefinitionObject_Name)
    CRAVEL_STRING_SET_GET(SetDescription, GetDescription, DefinitionObject_Description)
};

// The kinds data definitions are told apart by.
enum class DataKind { Picture, Sound, Timecode, Matte, PictureWithMatte, Edgecode, Auxiliary, Descriptive, Data, Other };
// Works from the id alone, so an id can be classified without a definition object or a dictionary
// at hand.
DataKind KindOfDataDef(const aafUID_t& id);

// Combines two interface branches: the general definition methods come from CDefObject, the data
// definition methods from IAAFDataDef3. Both branches have an Initialize, told apart by the number
// of arguments.
class CDataDef final : public CDefObject, public IAAFDataDef3 {
public:
    using CDefObject::CDefObject;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // The answer is a single enum value and not a set of flags. Picture with matte is thus a kind
    // of its own, and a comparison with DataKind::Picture does not match it.
    DataKind Kind() const;

    HRESULT Initialize(aafUID_constref id, aafCharacter_constptr name, aafCharacter_constptr description) override;
    // Declaring the three-argument Initialize hides the inherited two-argument one from name
    // lookup in this class. This forwarder brings it back, with the behaviour of CDefObject.
    HRESULT Initialize(aafUID_constref id, aafCharacter_constptr name) override { return CDefObject::Initialize(id, name); }
    HRESULT IsPictureKind(aafBoolean_t* out) override;
    HRESULT IsMatteKind(aafBoolean_t* out) override;
    HRESULT IsPictureWithMatteKind(aafBoolean_t* out) override;
    HRESULT IsSoundKind(aafBoolean_t* out) override;
    // Conversion between data definitions has a direction, and this method and
    // DoesDataDefConvertFrom ask about opposite ones. The shared helper DataDefConverts takes the
    // source first and the target second, so swapping its arguments asks the other question.
    HRESULT DoesDataDefConvertTo(IAAFDataDef* other, aafBoolean_t* out) override;
    HRESULT IsDataDefOf(IAAFDataDef* other, aafBoolean_t* out) override;
    HRESULT DoesDataDefConvertFrom(IAAFDataDef* other, aafBoolean_t* out) override;
    HRESULT IsDataKind(aafBoolean_t* out) override;
    HRESULT IsTimecodeKind(aafBoolean_t* out) override;
    HRESULT IsEdgecodeKind(aafBoolean_t* out) override;
    HRESULT IsAuxiliaryKind(aafBoolean_t* out) override;
    HRESULT IsDescriptiveMetadataKind(aafBoolean_t* out) override;
};

// Adds to CDefObject the statement whether essence in this container is identified. The two
// Initialize overloads are here for the same reason as in CDataDef: declaring one would hide the
// other.
class CContainerDef final : public CDefObject, public IAAFContainerDef {
public:
    using CDefObject::CDefObject;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT Initialize(aafUID_constref id, aafCharacter_constptr name, aafCharacter_constptr description) override;
    HRESULT Initialize(aafUID_constref id, aafCharacter_constptr name) override { return CDefObject::Initialize(id, name); }
    CRAVEL_BOOL_SET_GET(SetEssenceIsIdentified, EssenceIsIdentified, ContainerDefinition_EssenceIsIdentified)
};

class CCodecDef final : public CDefObject, public IAAFCodecDef {
public:
    using CDefObject::CDefObject;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT Initialize(aafUID_constref id, aafCharacter_constptr name, aafCharacter_constptr description) override;
    HRESULT Initialize(aafUID_constref id, aafCharacter_constptr name) override { return CDefObject::Initialize(id, name); }
};

// ---------------------------------------------------------------------------------------------
// Mobs

class CMob : public CObject, public IAAFMob2, public IAAFSearchSource {
public:
    // The master, source and composition mobs inherit this constructor through their using
    // declarations, so a change to it affects the three of them.
    explicit CMob(ClassDef* classDef);
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // Gives one kind per mob. To test a mob against a search kind use IsOfKind: a search for
    // physical mobs has to match tape and film mobs alike, which comparing two enum values for
    // equality cannot express.
    aafMobKind_t Kind() const;
    // A search for physical mobs finds every source mob of a physical source: tape, film and others.
    bool IsOfKind(aafMobKind_t kind) const;
    aafMobID_t Id() const { return Get<aafMobID_t>(P::Mob_MobID); }
    // Looks for the slot's own id, not its position in the mob. A slot with id 5 may well stand at
    // index 0, so the result must not be mixed up with that of GetSlotAt.
    CObject* SlotWithId(aafSlotID_t id) const;
    // Object-level form of AppendNewTimelineSlot: it takes the same values, but the segment as an
    // implementation object, and returns the new slot directly. The returned pointer is borrowed.
    CObject* AppendTimelineSlot(const aafRational_t& rate, CObject* segment, aafSlotID_t id, aafCharacter_constptr name,
                                aafPosition_t origin);
    // The common step for the derived mobs, whose public Initialize methods differ in their
    // arguments. m_Initialized is private to CMob, so the derived classes can affect it only
    // through CMob's own members.
    void InitializeMob();
    // The source clip slots of NewPhysSourceRef and AppendPhysSourceRef.
    void PhysSourceRef(bool append, const aafRational_t& rate, aafSlotID_t slotID, IAAFDataDef* kind,
                       const aafSourceRef_t& ref, aafLength_t length);

    // The setter is not generated along with the getter, because the id is the key under which the
    // header finds the mob. Source references also store mob ids and not pointers, so those
    // holding the old id need ChangeRef after a change.
    CRAVEL_GET(GetMobID, aafMobID_t, Mob_MobID)
    HRESULT SetMobID(aafMobID_constref id) override;
    CRAVEL_STRING_SET_GET(SetName, GetName, Mob_Name)
    HRESULT CountSlots(aafNumSlots_t* out) override;
    HRESULT AppendSlot(IAAFMobSlot* slot) override;
    HRESULT PrependSlot(IAAFMobSlot* slot) override;
    // Insertion has one more position than there are slots. With 3 slots, positions 0 to 3 make
    // sense, and 3 has the effect of AppendSlot, while removal and lookup by index have just 0 to
    // 2 to choose from.
    HRESULT InsertSlotAt(aafUInt32 index, IAAFMobSlot* slot) override;
    HRESULT RemoveSlotAt(aafUInt32 index) override;
    HRESULT GetSlotAt(aafUInt32 index, IAAFMobSlot** out) override;
    HRESULT GetSlots(IEnumAAFMobSlots** out) override;
    CRAVEL_SET_GET(SetModTime, GetModTime, aafTimeStamp_constref, aafTimeStamp_t, Mob_LastModified)
    CRAVEL_SET_GET(SetCreateTime, GetCreateTime, aafTimeStamp_constref, aafTimeStamp_t, Mob_CreationTime)
    HRESULT AppendComment(aafCharacter_constptr category, aafCharacter_constptr comment) override;
    // The argument is the interface of a tagged value that belongs to this mob, such as one from
    // GetComments. A new value with the same name and text is a different object.
    HRESULT RemoveComment(IAAFTaggedValue* comment) override;
    HRESULT CountComments(aafUInt32* out) override;
    HRESULT GetComments(IEnumAAFTaggedValues** out) override;
    HRESULT AppendNewTimelineSlot(aafRational_t editRate, IAAFSegment* segment, aafSlotID_t slotID,
                                  aafCharacter_constptr name, aafPosition_t origin,
                                  IAAFTimelineMobSlot** out) override;
    HRESULT LookupSlot(aafSlotID_t slotID, IAAFMobSlot** out) override;
    // Rewrites references from one mob id to another and leaves this mob's own id alone, which is
    // the task of SetMobID.
    HRESULT ChangeRef(aafMobID_constref oldID, aafMobID_constref newID) override;
    // The two enum arguments correspond to the flags of CloneMobInto: whether to follow
    // dependencies to other mobs and whether to take the media along. The copy goes into the
    // destination's header, so that file has to be open, which is what OpenHeaderOf asks for.
    HRESULT CloneExternal(aafDepend_t depend, aafIncMedia_t media, IAAFFile* destination, IAAFMob** out) override;
    HRESULT AppendNewEventSlot(aafRational_t editRate, IAAFSegment* segment, aafSlotID_t slotID,
                               aafCharacter_constptr name, IAAFEventMobSlot** out) override;
    // Takes no edit rate, unlike the timeline and event forms, because a static slot has no
    // position in time.
    HRESULT AppendNewStaticSlot(IAAFSegment* segment, aafSlotID_t slotID, aafCharacter_constptr name,
                                IAAFStaticMobSlot** out) override;
    // Attributes and comments are both lists of tagged values. The shared helpers AppendTagged,
    // RemoveTagged, CountTagged and EnumTagged are told by their list argument which one is meant.
    HRESULT AppendAttribute(aafCharacter_constptr name, aafCharacter_constptr value) override;
    HRESULT CountAttributes(aafUInt32* out) override;
    HRESULT GetAttributes(IEnumAAFTaggedValues** out) override;
    HRESULT RemoveAttribute(IAAFTaggedValue* attribute) override;
    CRAVEL_SET_GET(SetUsageCode, GetUsageCode, aafUID_constref, aafUID_t, Mob_UsageCode)
    HRESULT SearchSource(aafSlotID_t slotID, aafPosition_t offset, aafMobKind_t kind, aafMediaCriteria_t* criteria,
                         aafOperationChoice_t* choice, IAAFFindSourceInfo** out) override;

private:
    // This is a C++ member and not a property, so it describes the object in memory and is not one
    // of the values a mob holds as file content.
    bool m_Initialized = false;
};

class CMasterMob final : public CMob, public IAAFMasterMob {
public:
    using CMob::CMob;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT Initialize() override;
    // The two slot ids live in different mobs: sourceSlotID names a slot of sourceMob,
    // masterSlotID the slot in this master mob. Both have the same type, so the compiler does not
    // notice an exchange.
    HRESULT AddMasterSlot(IAAFDataDef* dataDef, aafSlotID_t sourceSlotID, IAAFSourceMob* sourceMob,
                          aafSlotID_t masterSlotID, aafCharacter_constptr name) override;
    // The New and Append forms have the same arguments and share CMob::PhysSourceRef, where the
    // append flag tells them apart.
    HRESULT NewPhysSourceRef(aafRational_t rate, aafSlotID_t slotID, IAAFDataDef* kind, aafSourceRef_t ref,
                             aafLength_t length) override;
    HRESULT AppendPhysSourceRef(aafRational_t rate, aafSlotID_t slotID, IAAFDataDef* kind, aafSourceRef_t ref,
                                aafLength_t length) override;
};

// The kind of source, such as file, tape or film, is told by the essence descriptor and not by a
// C++ subclass. A source mob therefore needs its descriptor before a search by mob kind can tell
// what it is.
class CSourceMob final : public CMob, public IAAFSourceMob {
public:
    using CMob::CMob;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT Initialize() override;
    HRESULT GetEssenceDescriptor(IAAFEssenceDescriptor** out) override;
    HRESULT SetEssenceDescriptor(IAAFEssenceDescriptor* descriptor) override;
    // Makes a reference that leads to no further mob, which is how a chain of sources ends. It
    // still needs a length, data definition and rate, since the slot has an extent of its own.
    HRESULT AddNilReference(aafSlotID_t slotID, aafLength_t length, IAAFDataDef* kind, aafRational_t rate) override;
    // The slot id is a signed aafInt32 here and aafSlotID_t elsewhere, because an override has to
    // match the interface's signature exactly.
    HRESULT AppendTimecodeSlot(aafRational_t rate, aafInt32 slotID, aafTimecode_t start,
                               aafFrameLength_t length) override;
    HRESULT NewPhysSourceRef(aafRational_t rate, aafSlotID_t slotID, IAAFDataDef* kind, aafSourceRef_t ref,
                             aafLength_t length) override;
    HRESULT AppendPhysSourceRef(aafRational_t rate, aafSlotID_t slotID, IAAFDataDef* kind, aafSourceRef_t ref,
                                aafLength_t length) override;
};

class CCompositionMob final : public CMob, public IAAFCompositionMob {
public:
    using CMob::CMob;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT Initialize(aafCharacter_constptr name) override;
};

// The result object of CMob::SearchSource. It derives from RefCounted and not from CObject, so it
// has no properties and belongs to no file. Its public fields are for the search to fill in, and
// the interface methods give clients read access.
class CFindSourceInfo final : public RefCounted, public IAAFFindSourceInfo {
public:
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid);

    // The reference keeps the found mob alive for as long as the client holds the result, even if
    // the header drops the mob meanwhile.
    Ref<CObject> mob;
    aafSourceRef_t reference{};
    aafLength_t length = 0;
    // Starts as 0/1, a zero with a valid denominator, in contrast to the 0/0 that CMobSlot::Rate
    // gives for a slot without a rate.
    aafRational_t editRate{0, 1};

    HRESULT GetMob(IAAFMob** out) override;
    HRESULT GetSourceReference(aafSourceRef_t* out) override;
    HRESULT GetLength(aafLength_t* out) override;
    HRESULT GetEditRate(aafRational_t* out) override;
};

// ---------------------------------------------------------------------------------------------
// Slots

class CMobSlot : public CObject, public IAAFMobSlot {
public:
    using CObject::CObject;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // The slot's edit rate; 0/0 for a slot without one.
    aafRational_t Rate() const;

    CRAVEL_STRING_SET_GET(SetName, GetName, MobSlot_SlotName)
    CRAVEL_SET_GET(SetPhysicalNum, GetPhysicalNum, aafUInt32, aafUInt32, MobSlot_PhysicalTrackNumber)
    HRESULT GetDataDef(IAAFDataDef** out) override;
    CRAVEL_SET_GET(SetSlotID, GetSlotID, aafSlotID_t, aafSlotID_t, MobSlot_SlotID)
    HRESULT SetSegment(IAAFSegment* segment) override;
    HRESULT GetSegment(IAAFSegment** out) override;
};

class CTimelineMobSlot final : public CMobSlot, public IAAFTimelineMobSlot {
public:
    // This constructor is declared separately and not inherited, as it is for the event and static
    // slots.
    explicit CTimelineMobSlot(ClassDef* classDef);
    // Public, unlike the flag in CMob, so code that builds a slot itself can set it without going
    // through Initialize.
    bool initialized = false;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT Initialize() override;
    CRAVEL_SET_GET(SetEditRate, GetEditRate, aafRational_constref, aafRational_t, TimelineMobSlot_EditRate)
    CRAVEL_SET_GET(SetOrigin, GetOrigin, aafPosition_t, aafPosition_t, TimelineMobSlot_Origin)
};

// The edit rate is kept under a different property than that of a timeline slot, and there is no
// origin. Code that handles slots of several kinds should ask CMobSlot::Rate and not read one of
// the two properties.
class CEventMobSlot final : public CMobSlot, public IAAFEventMobSlot {
public:
    using CMobSlot::CMobSlot;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    CRAVEL_SET_GET(SetEditRate, GetEditRate, aafRational_constref, aafRational_t, EventMobSlot_EditRate)
};

// Adds no edit rate, so this is a kind of slot for which Rate gives 0/0. Check the denominator
// before dividing by it or converting a position.
class CStaticMobSlot final : public CMobSlot, public IAAFStaticMobSlot {
public:
    using CMobSlot::CMobSlot;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;
};

// ---------------------------------------------------------------------------------------------
// Components

class CComponent : public CObject, public IAAFComponent2 {
public:
    using CObject::CObject;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // The length, or 0 when the component has none.
    aafLength_t LengthOrZero() const;
    // Lets a component be classified in the same terms as a data definition, so the two can be
    // compared directly as DataKind values.
    DataKind Kind() const;

    // The setter is written by hand while the getter is generated, so read its body before
    // assuming that it is a plain property write. GetLength differs from LengthOrZero, which turns
    // a missing length into 0.
    HRESULT SetLength(aafLength_t length) override;
    CRAVEL_GET(GetLength, aafLength_t, Component_Length)
    HRESULT SetDataDef(IAAFDataDef* def) override;
    HRESULT GetDataDef(IAAFDataDef** out) override;
    HRESULT AppendComment(aafCharacter_constptr name, aafCharacter_constptr value) override;
    HRESULT CountComments(aafUInt32* out) override;
    HRESULT GetComments(IEnumAAFTaggedValues** out) override;
    HRESULT RemoveComment(IAAFTaggedValue* comment) override;
    HRESULT AppendAttribute(aafCharacter_constptr name, aafCharacter_constptr value) override;
    HRESULT CountAttributes(aafUInt32* out) override;
    HRESULT GetAttributes(IEnumAAFTaggedValues** out) override;
    HRESULT RemoveAttribute(IAAFTaggedValue* attribute) override;
};

// Adds no methods of its own. It supplies the IAAFSegment interface, which the segment classes
// below inherit along with the component methods.
class CSegment : public CComponent, public IAAFSegment {
public:
    using CComponent::CComponent;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;
};

class CSequence final : public CSegment, public IAAFSequence {
public:
    explicit CSequence(ClassDef* classDef);
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // Works on implementation objects and a size_t position, so one routine can serve append,
    // prepend and insertion: in a sequence of 4 components these are positions 4, 0 and the given
    // index.
    void Insert(size_t index, CObject* component);

    HRESULT Initialize(IAAFDataDef* def) override;
    HRESULT AppendComponent(IAAFComponent* component) override;
    HRESULT PrependComponent(IAAFComponent* component) override;
    HRESULT InsertComponentAt(aafUInt32 index, IAAFComponent* component) override;
    HRESULT GetComponentAt(aafUInt32 index, IAAFComponent** out) override;
    HRESULT RemoveComponentAt(aafUInt32 index) override;
    HRESULT CountComponents(aafUInt32* out) override;
    HRESULT GetComponents(IEnumAAFComponents** out) override;
};

class CFiller final : public CSegment, public IAAFFiller {
public:
    using CSegment::CSegment;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT Initialize(IAAFDataDef* def, aafLength_t length) override;
};

// Holds the target as a mob id and a slot id within that mob, not as pointers. A reference can
// thus exist while the mob it names is absent from the file.
class CSourceReference : public CSegment, public IAAFSourceReference {
public:
    using CSegment::CSegment;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    CRAVEL_SET_GET(SetSourceID, GetSourceID, aafMobID_constref, aafMobID_t, SourceReference_SourceID)
    CRAVEL_SET_GET(SetSourceMobSlotID, GetSourceMobSlotID, aafSlotID_t, aafSlotID_t, SourceReference_SourceMobSlotID)
};

class CSourceClip final : public CSourceReference, public IAAFSourceClip {
public:
    using CSourceReference::CSourceReference;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // Gathers the reference into one aafSourceRef_t: source mob id, slot id and start time. The
    // first two are also reachable one by one through CSourceReference, so changes made there show
    // up here.
    aafSourceRef_t Reference() const;
    void SetReference(const aafSourceRef_t& ref);

    HRESULT Initialize(IAAFDataDef* def, aafLength_constref length, aafSourceRef_t ref) override;
    // Turns the stored mob id into the mob itself. It can fail on a perfectly well-formed clip,
    // since the id may name a mob that is not in this file.
    HRESULT ResolveRef(IAAFMob** out) override;
    HRESULT GetSourceReference(aafSourceRef_t* out) override;
    HRESULT SetSourceReference(aafSourceRef_t ref) override;
};

class CTimecode final : public CSegment, public IAAFTimecode {
public:
    using CSegment::CSegment;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // Takes a reference, whereas Initialize and SetTimecode receive a pointer from the client.
    // Those two have to deal with a null pointer before they dereference it for this call.
    void SetValue(const aafTimecode_t& timecode);

    // Has no data definition argument, unlike the Initialize of a sequence, filler or source clip,
    // because the class already says that the component is timecode.
    HRESULT Initialize(aafLength_t length, aafTimecode_t* timecode) override;
    HRESULT GetTimecode(aafTimecode_t* out) override;
    HRESULT SetTimecode(aafTimecode_t* timecode) override;
};

class CEvent : public CSegment, public IAAFEvent {
public:
    using CSegment::CSegment;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    CRAVEL_SET_GET(SetPosition, GetPosition, aafPosition_t, aafPosition_t, Event_Position)
    CRAVEL_STRING_SET_GET(SetComment, GetComment, Event_Comment)
};

class CCommentMarker : public CEvent, public IAAFCommentMarker {
public:
    using CEvent::CEvent;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT GetAnnotation(IAAFSourceReference** out) override;
    HRESULT SetAnnotation(IAAFSourceReference* annotation) override;
};

// Says which slots a marker describes, on top of the position and comment from CEvent and the
// annotation from CCommentMarker.
class CDescriptiveMarker final : public CCommentMarker, public IAAFDescriptiveMarker {
public:
    using CCommentMarker::CCommentMarker;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT Initialize() override;
    HRESULT SetDescribedSlotIDs(aafUInt32 count, aafUInt32* ids) override;
    HRESULT GetDescribedSlotIDs(aafUInt32 count, aafUInt32* ids) override;
    // Ask for the size before calling GetDescribedSlotIDs, which writes into an array that the
    // caller has allocated.
    HRESULT GetDescribedSlotIDsSize(aafUInt32* out) override;
};

// ---------------------------------------------------------------------------------------------
// Descriptors, locators, tagged values

class CEssenceDescriptor : public CObject, public IAAFEssenceDescriptor {
public:
    using CObject::CObject;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT CountLocators(aafUInt32* out) override;
    // The locators form an ordered list, so appending and prepending are not interchangeable:
    // PrependLocator puts the new one ahead of those already there.
    HRESULT AppendLocator(IAAFLocator* locator) override;
    HRESULT PrependLocator(IAAFLocator* locator) override;
    HRESULT InsertLocatorAt(aafUInt32 index, IAAFLocator* locator) override;
    HRESULT GetLocatorAt(aafUInt32 index, IAAFLocator** out) override;
    HRESULT RemoveLocatorAt(aafUInt32 index) override;
    HRESULT GetLocators(IEnumAAFLocators** out) override;
};

class CFileDescriptor : public CEssenceDescriptor, public IAAFFileDescriptor {
public:
    using CEssenceDescriptor::CEssenceDescriptor;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT SetLength(aafLength_t length) override;
    CRAVEL_GET(GetLength, aafLength_t, FileDescriptor_Length)
    HRESULT SetCodecDef(IAAFCodecDef* def) override;
    // The codec and container definitions are handed over as interfaces and not as ids, so a
    // client has to look them up in the dictionary before setting them.
    HRESULT GetCodecDef(IAAFCodecDef** out) override;
    CRAVEL_SET_GET(SetSampleRate, GetSampleRate, aafRational_constref, aafRational_t, FileDescriptor_SampleRate)
    HRESULT SetContainerFormat(IAAFContainerDef* def) override;
    HRESULT GetContainerFormat(IAAFContainerDef** out) override;
    CRAVEL_SET_GET(SetLinkedSlotID, GetLinkedSlotID, aafUInt32, aafUInt32, FileDescriptor_LinkedSlotID)
};

class CDigitalImageDescriptor : public CFileDescriptor, public IAAFDigitalImageDescriptor2 {
public:
    using CFileDescriptor::CFileDescriptor;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    CRAVEL_SET_GET(SetCompression, GetCompression, aafUID_constref, aafUID_t, DigitalImageDescriptor_Compression)
    HRESULT SetStoredView(aafUInt32 height, aafUInt32 width) override;
    // In the view methods the height comes before the width. A picture 1920 wide and 1080 high is
    // set with SetStoredView(1080, 1920), and since both are aafUInt32 an exchange compiles
    // without complaint.
    HRESULT GetStoredView(aafUInt32* height, aafUInt32* width) override;
    // The sampled and display views add an offset, x before y, which is signed because a view may
    // begin outside the reference area. The stored view has a size alone.
    HRESULT SetSampledView(aafUInt32 height, aafUInt32 width, aafInt32 x, aafInt32 y) override;
    HRESULT GetSampledView(aafUInt32* height, aafUInt32* width, aafInt32* x, aafInt32* y) override;
    HRESULT SetDisplayView(aafUInt32 height, aafUInt32 width, aafInt32 x, aafInt32 y) override;
    HRESULT GetDisplayView(aafUInt32* height, aafUInt32* width, aafInt32* x, aafInt32* y) override;
    HRESULT SetFrameLayout(aafFrameLayout_t layout) override;

private:
    // Serves the sampled and the display view, which differ in the four properties read and not in
    // how they are read. The properties and the outputs follow the same order of height, width, x,
    // y, which a caller has to keep.
    HRESULT GetView(P heightProperty, P widthProperty, P xProperty, P yProperty, aafUInt32* height, aafUInt32* width,
                    aafInt32* x, aafInt32* y);

public:
    CRAVEL_GET(GetFrameLayout, aafFrameLayout_t, DigitalImageDescriptor_FrameLayout)
    HRESULT SetVideoLineMap(aafUInt32 count, aafInt32* lines) override;
    // The count is in elements, one aafInt32 per line number. An interlaced picture usually has
    // two, one per field, so the caller should ask for the size and not assume 1.
    HRESULT GetVideoLineMap(aafUInt32 count, aafInt32* lines) override;
    HRESULT GetVideoLineMapSize(aafUInt32* out) override;
    CRAVEL_SET_GET(SetImageAspectRatio, GetImageAspectRatio, aafRational_t, aafRational_t,
                   DigitalImageDescriptor_ImageAspectRatio)
    CRAVEL_SET_GET(SetGamma, GetGamma, aafUID_t, aafUID_t, DigitalImageDescriptor_Gamma)
    CRAVEL_SET_GET(SetImageAlignmentFactor, GetImageAlignmentFactor, aafUInt32, aafUInt32,
                   DigitalImageDescriptor_ImageAlignmentFactor)
    CRAVEL_SET_GET(SetFieldDominance, GetFieldDominance, aafUInt8, aafUInt8, DigitalImageDescriptor_FieldDominance)
};

class CCDCIDescriptor : public CDigitalImageDescriptor, public IAAFCDCIDescriptor {
public:
    using CDigitalImageDescriptor::CDigitalImageDescriptor;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // Succeeds without doing anything, so calling it is no sign that the descriptor's values have
    // been set. The client still has to set them one by one.
    HRESULT Initialize() override { return AAFRESULT_SUCCESS; }
    HRESULT SetComponentWidth(aafInt32 width) override;
    HRESULT GetComponentWidth(aafInt32* out) override;
    // The factors say how many luma samples share one chroma sample in each direction. For 4:2:2
    // they are 2 horizontally and 1 vertically, for 4:2:0 they are 2 and 2.
    CRAVEL_SET_GET(SetHorizontalSubsampling, GetHorizontalSubsampling, aafUInt32, aafUInt32,
                   CDCIDescriptor_HorizontalSubsampling)
    CRAVEL_SET_GET(SetVerticalSubsampling, GetVerticalSubsampling, aafUInt32, aafUInt32,
                   CDCIDescriptor_VerticalSubsampling)
    CRAVEL_SET_GET(SetColorSiting, GetColorSiting, aafColorSiting_t, aafColorSiting_t, CDCIDescriptor_ColorSiting)
    CRAVEL_SET_GET(SetBlackReferenceLevel, GetBlackReferenceLevel, aafUInt32, aafUInt32,
                   CDCIDescriptor_BlackReferenceLevel)
    CRAVEL_SET_GET(SetWhiteReferenceLevel, GetWhiteReferenceLevel, aafUInt32, aafUInt32,
                   CDCIDescriptor_WhiteReferenceLevel)
    CRAVEL_SET_GET(SetColorRange, GetColorRange, aafUInt32, aafUInt32, CDCIDescriptor_ColorRange)
    CRAVEL_SET_GET(SetPaddingBits, GetPaddingBits, aafInt16, aafInt16, CDCIDescriptor_PaddingBits)
};

class CMPEGVideoDescriptor final : public CCDCIDescriptor, public IAAFMPEGVideoDescriptor {
public:
    using CCDCIDescriptor::CCDCIDescriptor;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // One function overrides the Initialize of both the CDCI and the MPEG interface, as the
    // signatures are the same. Without it the MPEG interface's pure virtual would remain and the
    // class could not be created.
    HRESULT Initialize() override { return AAFRESULT_SUCCESS; }
    HRESULT SetCodedContentScanning(aafContentScanningType_t value) override;
    CRAVEL_GET(GetCodedContentScanning, aafContentScanningType_t, MPEGVideoDescriptor_CodedContentScanning)
    CRAVEL_BOOL_SET_GET(SetClosedGOP, GetClosedGOP, MPEGVideoDescriptor_ClosedGOP)
    CRAVEL_SET_GET(SetMaxGOP, GetMaxGOP, aafUInt16, aafUInt16, MPEGVideoDescriptor_MaxGOP)
    CRAVEL_SET_GET(SetBitRate, GetBitRate, aafUInt32, aafUInt32, MPEGVideoDescriptor_BitRate)
    CRAVEL_SET_GET(SetProfileAndLevel, GetProfileAndLevel, aafUInt8, aafUInt8, MPEGVideoDescriptor_ProfileAndLevel)
    CRAVEL_BOOL_SET_GET(SetLowDelay, GetLowDelay, MPEGVideoDescriptor_LowDelay)
};

class CRGBADescriptor final : public CDigitalImageDescriptor, public IAAFRGBADescriptor2 {
public:
    using CDigitalImageDescriptor::CDigitalImageDescriptor;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // The count is the number of aafRGBAComponent_t entries, not of bytes. Their order is
    // meaningful, as it gives the order of the components within a pixel.
    HRESULT SetPixelLayout(aafUInt32 count, aafRGBAComponent_t* layout) override;
    HRESULT CountPixelLayoutElements(aafUInt32* out) override;
    // Size the array with CountPixelLayoutElements first, since the layout is written into memory
    // of the caller.
    HRESULT GetPixelLayout(aafUInt32 count, aafRGBAComponent_t* layout) override;
    CRAVEL_SET_GET(SetComponentMaxRef, GetComponentMaxRef, aafUInt32, aafUInt32, RGBADescriptor_ComponentMaxRef)
    CRAVEL_SET_GET(SetComponentMinRef, GetComponentMinRef, aafUInt32, aafUInt32, RGBADescriptor_ComponentMinRef)
    CRAVEL_SET_GET(SetAlphaMaxRef, GetAlphaMaxRef, aafUInt32, aafUInt32, RGBADescriptor_AlphaMaxRef)
    CRAVEL_SET_GET(SetAlphaMinRef, GetAlphaMinRef, aafUInt32, aafUInt32, RGBADescriptor_AlphaMinRef)
};

class CSoundDescriptor : public CFileDescriptor, public IAAFSoundDescriptor {
public:
    using CFileDescriptor::CFileDescriptor;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    CRAVEL_SET_GET(SetCompression, GetCompression, aafUID_constref, aafUID_t, SoundDescriptor_Compression)
    CRAVEL_SET_GET(SetChannelCount, GetChannelCount, aafUInt32, aafUInt32, SoundDescriptor_Channels)
    CRAVEL_SET_GET(SetAudioSamplingRate, GetAudioSamplingRate, aafRational_t, aafRational_t,
                   SoundDescriptor_AudioSamplingRate)
    CRAVEL_BOOL_SET_GET(SetIsLocked, IsLocked, SoundDescriptor_Locked)
    CRAVEL_SET_GET(SetQuantizationBits, GetQuantizationBits, aafUInt32, aafUInt32, SoundDescriptor_QuantizationBits)
};

// Block alignment and average byte rate depend on the sound format but are set on their own. For
// 48000 Hz, 16 bits and 2 channels they are 4 bytes and 192000 bytes per second.
class CPCMDescriptor final : public CSoundDescriptor, public IAAFPCMDescriptor {
public:
    using CSoundDescriptor::CSoundDescriptor;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT Initialize() override { return AAFRESULT_SUCCESS; }
    CRAVEL_SET_GET(SetBlockAlign, GetBlockAlign, aafUInt16, aafUInt16, PCMDescriptor_BlockAlign)
    CRAVEL_SET_GET(SetAverageBPS, GetAverageBPS, aafUInt32, aafUInt32, PCMDescriptor_AverageBPS)
};

// Is a file descriptor and also holds a list of file descriptors, so essence with picture and
// sound can be described as one whole. The list is separate from the locators inherited from
// CEssenceDescriptor, which have similar methods.
class CMultipleDescriptor final : public CFileDescriptor, public IAAFMultipleDescriptor {
public:
    explicit CMultipleDescriptor(ClassDef* classDef);
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT Initialize() override { return AAFRESULT_SUCCESS; }
    HRESULT CountFileDescriptors(aafUInt32* out) override;
    HRESULT AppendFileDescriptor(IAAFFileDescriptor* descriptor) override;
    HRESULT PrependFileDescriptor(IAAFFileDescriptor* descriptor) override;
    HRESULT InsertFileDescriptorAt(aafUInt32 index, IAAFFileDescriptor* descriptor) override;
    HRESULT GetFileDescriptorAt(aafUInt32 index, IAAFFileDescriptor** out) override;
    HRESULT RemoveFileDescriptorAt(aafUInt32 index) override;
};

// Tape and film descriptors derive from CEssenceDescriptor directly and not from this class. A
// test for this class or its interface therefore does not find them, though they describe physical
// sources too.
class CPhysicalDescriptor : public CEssenceDescriptor, public IAAFPhysicalDescriptor {
public:
    using CEssenceDescriptor::CEssenceDescriptor;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;
};

class CImportDescriptor final : public CPhysicalDescriptor, public IAAFImportDescriptor {
public:
    using CPhysicalDescriptor::CPhysicalDescriptor;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT Initialize() override { return AAFRESULT_SUCCESS; }
};

class CTapeDescriptor final : public CEssenceDescriptor, public IAAFTapeDescriptor {
public:
    using CEssenceDescriptor::CEssenceDescriptor;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT Initialize() override { return AAFRESULT_SUCCESS; }
    CRAVEL_STRING_SET_GET(SetTapeManufacturer, GetTapeManufacturer, TapeDescriptor_Manufacturer)
    CRAVEL_STRING_SET_GET(SetTapeModel, GetTapeModel, TapeDescriptor_Model)
    CRAVEL_SET_GET(SetTapeLength, GetTapeLength, aafUInt32, aafUInt32, TapeDescriptor_Length)
};

// The frame rate is a whole aafUInt32 here and not a rational as in the slots and file
// descriptors, so a rate such as 24000/1001 cannot be stored exactly.
class CFilmDescriptor final : public CEssenceDescriptor, public IAAFFilmDescriptor {
public:
    using CEssenceDescriptor::CEssenceDescriptor;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    CRAVEL_STRING_SET_GET(SetFilmManufacturer, GetFilmManufacturer, FilmDescriptor_Manufacturer)
    CRAVEL_SET_GET(SetFrameRate, GetFrameRate, aafUInt32, aafUInt32, FilmDescriptor_FrameRate)
};

class CLocator : public CObject, public IAAFLocator {
public:
    using CObject::CObject;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // Only network locators hold a path; a locator of another class answers AAFRESULT_BAD_PROP.
    HRESULT SetPath(aafCharacter_constptr path) override;
    // Ask GetPathBufLen for the space needed before calling this, because the path is written into
    // the caller's buffer.
    HRESULT GetPath(aafCharacter* buffer, aafUInt32 size) override;
    HRESULT GetPathBufLen(aafUInt32* out) override;
};

// Declares no path methods because those of CLocator do the work. They stand there because
// IAAFLocator, the interface common to the locators, contains them.
class CNetworkLocator final : public CLocator, public IAAFNetworkLocator {
public:
    using CLocator::CLocator;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    HRESULT Initialize() override { return AAFRESULT_SUCCESS; }
};

// Pairs a name with a value held as raw bytes plus the type definition that says how to read them.
// Comments and attributes of mobs and components are objects of this class.
class CTaggedValue final : public CObject, public IAAFTaggedValue {
public:
    using CObject::CObject;
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid) override;

    // Takes the value as bytes and a byte count, with the implementation's own type definition, so
    // internal code can fill a tagged value without an interface pointer.
    void Init(const std::wstring& name, TypeDef* type, const uint8_t* value, size_t size);

    HRESULT Initialize(aafCharacter_constptr name, IAAFTypeDef* type, aafUInt32 size, aafDataBuffer_t value) override;
    CRAVEL_STRING_GET(GetName, TaggedValue_Name)
    HRESULT GetTypeDef(IAAFTypeDef** out) override;
    HRESULT GetValueBufLen(aafUInt32* out) override;
    // Ask GetValueBufLen first to size the buffer. The size argument is what the caller has room
    // for, bytesRead what was written to it.
    HRESULT GetValue(aafUInt32 size, aafDataBuffer_t value, aafUInt32* bytesRead) override;
    // Takes no type, so the type from initialization stays in force and the new bytes have to be a
    // valid value of it. To change the type a new tagged value is needed.
    HRESULT SetValue(aafUInt32 size, aafDataBuffer_t value) override;
};

// Shared helpers of the units.
bool DataDefConverts(const CObject* from, const CObject* to);  // the definitions' kinds agree
// Returns an HRESULT directly, so the comment and attribute methods of CMob and CComponent can
// share one implementation and pass its result on.
HRESULT AppendTagged(CObject* owner, P list, aafCharacter_constptr name, aafCharacter_constptr value);
HRESULT RemoveTagged(CObject* owner, P list, IAAFTaggedValue* face);
HRESULT CountTagged(const CObject* owner, P list, aafUInt32* out);
HRESULT EnumTagged(const CObject* owner, P list, IEnumAAFTaggedValues** out);
// Test the result before use, in contrast to FileImpl, which throws and does not hand back null.
CDictionary* DictionaryOf(const CObject* object);       // null when the file's dictionary is gone
CObject* DataDefFor(const CObject* object, const aafUID_t& id);  // registered data definition
// The returned Ref is what keeps the new object alive at first. Hold on to it until the object has
// been attached to an owner, and do not take just the raw pointer from a temporary.
Ref<CObject> NewInstance(Model* model, C builtin);      // an object of a built-in class
Ref<CObject> NewTaggedString(Model* model, aafCharacter_constptr name, aafCharacter_constptr value);
aafLength_t SegmentLength(const CObject* segment);

// Enumerators over a snapshot of objects.
void HandOutMobEnum(std::vector<Ref<CObject>> items, IEnumAAFMobs** out);
// The vector is taken by value, so a caller can move it in. What the enumerator goes through is
// then independent of the mob's own list, and removing a slot during an enumeration does not upset
// it.
void HandOutSlotEnum(std::vector<Ref<CObject>> items, IEnumAAFMobSlots** out);
void HandOutComponentEnum(std::vector<Ref<CObject>> items, IEnumAAFComponents** out);
void HandOutTaggedValueEnum(std::vector<Ref<CObject>> items, IEnumAAFTaggedValues** out);
void HandOutLocatorEnum(std::vector<Ref<CObject>> items, IEnumAAFLocators** out);
void HandOutIdentificationEnum(std::vector<Ref<CObject>> items, IEnumAAFIdentifications** out);
void HandOutEssenceDataEnum(std::vector<Ref<CObject>> items, IEnumAAFEssenceData** out);

// The file object.
class CFile final : public RefCounted, public IAAFFile {
public:
    CRAVEL_IUNKNOWN
    void* Face(REFIID iid);

    // A new in-memory file: model, dictionary, header, content storage and identification.
    static Ref<CFile> NewTransient(const aafProductIdentification_t& identification);
    // A file over a raw storage, not yet open: Open reads the storage's MXF header metadata.
    static Ref<CFile> OnStorage(IAAFRawStorage* storage);
    // The header is released by its Ref, but the storage is a bare interface pointer, so its
    // reference has to be given up explicitly here.
    ~CFile() override;

    // Gives a borrowed pointer that may be null, as m_Header starts out empty. OpenHeaderOf is the
    // way to get a header starting from a client's file interface.
    CHeader* Header() const { return m_Header.get(); }
    // Having a header and being open are tracked separately, so a header pointer alone does not
    // show that the file may be used.
    bool IsOpen() const { return m_Open; }

    // Belongs to files made by OnStorage, which start out closed. The header metadata is read in
    // this step, so the header's contents are not available before it.
    HRESULT Open() override;
    HRESULT SaveCopyAs(IAAFFile* destination) override;
    HRESULT GetHeader(IAAFHeader** out) override;
    HRESULT GetRevision(aafFileRev_t* out) override;
    HRESULT Save() override;
    HRESULT Close() override;
    HRESULT GetDictionary(IAAFDictionary** out) override;

private:
    Ref<CHeader> m_Header;
    bool m_Open = false;
    // Stays null for a file from NewTransient, which is given no storage, so code that uses it has
    // to allow for that.
    IAAFRawStorage* m_Storage = nullptr;  // held from OnStorage until the file goes
};

CFile* FileImpl(IAAFFile* face);  // throws for a null or foreign file
// Goes further than FileImpl: the file has to be open as well as one of ours, which suits
// operations that write into a destination file's header.
CHeader* OpenHeaderOf(IAAFFile* face);  // the header of an open file

// CloneExternal: copies the mob (and with dependencies the mobs it reaches) into the header.
Ref<CObject> CloneMobInto(CMob* mob, CHeader* destination, bool followDependencies, bool includeMedia);

}  // namespace cravel::detail
