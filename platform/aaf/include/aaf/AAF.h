// The AAF object model of the host's AAF runtime (Cravel): the interfaces under their published
// names, their identifiers and the functions that open files.
//
// Every interface rests on IUnknown (the component framework's root interface). An out pointer
// receives one counted reference; on failure nothing is stored in it (QueryInterface clears it,
// as the framework's does). Methods this runtime does not offer are not declared.
#pragma once

#include "aaf/AAFResult.h"
#include "aaf/AAFTypes.h"

class IAAFFile;
class IAAFHeader;
class IAAFHeader2;
class IAAFIdentification;
class IAAFEssenceData;
class IAAFDictionary;
class IAAFMetaDefinition;
class IAAFClassDef;
class IAAFPropertyDef;
class IAAFPropertyValue;
class IAAFTypeDef;
class IAAFTypeDefInt;
class IAAFTypeDefString;
class IAAFTypeDefRecord;
class IAAFTypeDefVariableArray;
class IAAFTypeDefObjectRef;
class IAAFTypeDefStrongObjRef;
class IAAFObject;
class IAAFDefObject;
class IAAFDataDef;
class IAAFContainerDef;
class IAAFCodecDef;
class IAAFMob;
class IAAFMasterMob;
class IAAFSourceMob;
class IAAFCompositionMob;
class IAAFSearchSource;
class IAAFFindSourceInfo;
class IAAFMobSlot;
class IAAFTimelineMobSlot;
class IAAFEventMobSlot;
class IAAFStaticMobSlot;
class IAAFComponent;
class IAAFSegment;
class IAAFSequence;
class IAAFFiller;
class IAAFSourceReference;
class IAAFSourceClip;
class IAAFTimecode;
class IAAFEvent;
class IAAFCommentMarker;
class IAAFDescriptiveMarker;
class IAAFEssenceDescriptor;
class IAAFFileDescriptor;
class IAAFDigitalImageDescriptor;
class IAAFCDCIDescriptor;
class IAAFMPEGVideoDescriptor;
class IAAFRGBADescriptor;
class IAAFSoundDescriptor;
class IAAFPCMDescriptor;
class IAAFMultipleDescriptor;
class IAAFPhysicalDescriptor;
class IAAFImportDescriptor;
class IAAFTapeDescriptor;
class IAAFFilmDescriptor;
class IAAFLocator;
class IAAFNetworkLocator;
class IAAFTaggedValue;
class IAAFRawStorage;
class IAAFRandomRawStorage;
class IEnumAAFMobs;
class IEnumAAFMobSlots;
class IEnumAAFComponents;
class IEnumAAFTaggedValues;
class IEnumAAFLocators;
class IEnumAAFIdentifications;
class IEnumAAFEssenceData;

// ---------------------------------------------------------------------------------------------
// Files

class IAAFFile : public IUnknown {
public:
    virtual HRESULT Open() = 0;
    // Copies every mob and essence data object of this file that the destination lacks.
    virtual HRESULT SaveCopyAs(IAAFFile* pDestFile) = 0;
    virtual HRESULT GetHeader(IAAFHeader** ppHeader) = 0;
    virtual HRESULT GetRevision(aafFileRev_t* pRev) = 0;
    virtual HRESULT Save() = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetDictionary(IAAFDictionary** ppDictionary) = 0;
};

class IAAFHeader : public IUnknown {
public:
    virtual HRESULT LookupMob(aafMobID_constref mobID, IAAFMob** ppMob) = 0;
    virtual HRESULT CountMobs(aafMobKind_t mobKind, aafNumSlots_t* pResult) = 0;
    // A null criterion enumerates every mob, in the order they were added.
    virtual HRESULT GetMobs(aafSearchCrit_t* pSearchCriteria, IEnumAAFMobs** ppEnum) = 0;
    virtual HRESULT AddMob(IAAFMob* pMob) = 0;
    virtual HRESULT RemoveMob(IAAFMob* pMob) = 0;
    virtual HRESULT CountEssenceData(aafUInt32* pResult) = 0;
    virtual HRESULT IsEssenceDataPresent(aafMobID_constref fileMobID, aafFileFormat_t fmt,
                                         aafBoolean_t* pResult) = 0;
    virtual HRESULT EnumEssenceData(IEnumAAFEssenceData** ppEnum) = 0;
    virtual HRESULT AddEssenceData(IAAFEssenceData* pEssenceData) = 0;
    virtual HRESULT RemoveEssenceData(IAAFEssenceData* pEssenceData) = 0;
    virtual HRESULT LookupEssenceData(aafMobID_constref mobID, IAAFEssenceData** ppEssenceData) = 0;
    virtual HRESULT GetDictionary(IAAFDictionary** ppDictionary) = 0;
    virtual HRESULT GetLastIdentification(IAAFIdentification** ppIdentification) = 0;
    virtual HRESULT LookupIdentification(aafUID_constref generation, IAAFIdentification** ppIdentification) = 0;
    virtual HRESULT CountIdentifications(aafUInt32* pResult) = 0;
    virtual HRESULT GetIdentifications(IEnumAAFIdentifications** ppEnum) = 0;
    virtual HRESULT AppendIdentification(IAAFIdentification* pIdent) = 0;
    virtual HRESULT GetIdentificationAt(aafUInt32 index, IAAFIdentification** ppIdentification) = 0;
    virtual HRESULT GetRefImplVersion(aafProductVersion_t* pVersion) = 0;
    virtual HRESULT GetFileRevision(aafVersionType_t* pRevision) = 0;
    virtual HRESULT GetLastModified(aafTimeStamp_t* pTimeStamp) = 0;
};

class IAAFHeader2 : public IAAFHeader {
public:
    virtual HRESULT GetOperationalPattern(aafUID_t* pPattern) = 0;
    virtual HRESULT SetOperationalPattern(aafUID_constref pattern) = 0;
    // Collects the container formats of the file descriptors of every source mob.
    virtual HRESULT UpdateEssenceContainers() = 0;
    virtual HRESULT CountEssenceContainers(aafUInt32* pCount) = 0;
    virtual HRESULT GetEssenceContainers(aafUInt32 numEssenceContainers, aafUID_t* pEssenceContainers) = 0;
    virtual HRESULT IsEssenceContainerPresent(aafUID_constref essenceContainer, aafBoolean_t* pIsPresent) = 0;
};

class IAAFIdentification : public IUnknown {
public:
    virtual HRESULT Initialize(aafCharacter_constptr companyName, aafCharacter_constptr productName,
                               aafCharacter_constptr productVersionString, aafUID_constref productID) = 0;
    virtual HRESULT GetCompanyName(aafCharacter* pBuffer, aafUInt32 bufSize) = 0;
    virtual HRESULT GetCompanyNameBufLen(aafUInt32* pBufSize) = 0;
    virtual HRESULT GetProductName(aafCharacter* pBuffer, aafUInt32 bufSize) = 0;
    virtual HRESULT GetProductNameBufLen(aafUInt32* pBufSize) = 0;
    virtual HRESULT GetProductVersionString(aafCharacter* pBuffer, aafUInt32 bufSize) = 0;
    virtual HRESULT GetProductVersionStringBufLen(aafUInt32* pBufSize) = 0;
    virtual HRESULT GetProductVersion(aafProductVersion_t* pVersion) = 0;
    virtual HRESULT SetProductVersion(aafProductVersion_constref version) = 0;
    virtual HRESULT GetProductID(aafUID_t* pProductID) = 0;
    virtual HRESULT GetDate(aafTimeStamp_t* pTimestamp) = 0;
    virtual HRESULT GetRefImplVersion(aafProductVersion_t* pVersion) = 0;
    virtual HRESULT GetPlatform(aafCharacter* pBuffer, aafUInt32 bufSize) = 0;
    virtual HRESULT GetPlatformBufLen(aafUInt32* pBufSize) = 0;
    virtual HRESULT GetGenerationID(aafUID_t* pGeneration) = 0;
};

class IAAFEssenceData : public IUnknown {
public:
    virtual HRESULT Initialize(IAAFSourceMob* pFileMob) = 0;
    virtual HRESULT GetFileMobID(aafMobID_t* pFileMobID) = 0;
    virtual HRESULT SetFileMobID(aafMobID_constref fileMobID) = 0;
};

// ---------------------------------------------------------------------------------------------
// Dictionary and meta definitions

class IAAFDictionary : public IUnknown {
public:
    // Makes an object of a class of the dictionary, answering the interface riid.
    virtual HRESULT CreateInstance(aafUID_constref classId, REFIID riid, IUnknown** ppvObject) = 0;
    // Makes an unregistered class, property or type definition (AUID_AAFClassDefinition, ...).
    virtual HRESULT CreateMetaInstance(aafUID_constref classId, REFIID riid, IUnknown** ppMetaObject) = 0;
    virtual HRESULT RegisterClassDef(IAAFClassDef* pClassDef) = 0;
    virtual HRESULT LookupClassDef(aafUID_constref classId, IAAFClassDef** ppClassDef) = 0;
    virtual HRESULT CountClassDefs(aafUInt32* pResult) = 0;
    virtual HRESULT RegisterTypeDef(IAAFTypeDef* pTypeDef) = 0;
    virtual HRESULT LookupTypeDef(aafUID_constref typeId, IAAFTypeDef** ppTypeDef) = 0;
    virtual HRESULT CountTypeDefs(aafUInt32* pResult) = 0;
    virtual HRESULT RegisterDataDef(IAAFDataDef* pDataDef) = 0;
    virtual HRESULT LookupDataDef(aafUID_constref dataDefId, IAAFDataDef** ppDataDef) = 0;
    virtual HRESULT CountDataDefs(aafUInt32* pResult) = 0;
    virtual HRESULT RegisterCodecDef(IAAFCodecDef* pCodecDef) = 0;
    virtual HRESULT LookupCodecDef(aafUID_constref codecId, IAAFCodecDef** ppCodecDef) = 0;
    virtual HRESULT CountCodecDefs(aafUInt32* pResult) = 0;
    virtual HRESULT RegisterContainerDef(IAAFContainerDef* pContainerDef) = 0;
    virtual HRESULT LookupContainerDef(aafUID_constref containerId, IAAFContainerDef** ppContainerDef) = 0;
    virtual HRESULT CountContainerDefs(aafUInt32* pResult) = 0;
};

class IAAFMetaDefinition : public IUnknown {
public:
    virtual HRESULT GetAUID(aafUID_t* pAuid) = 0;
    virtual HRESULT SetName(aafCharacter_constptr pName) = 0;
    virtual HRESULT GetName(aafCharacter* pName, aafUInt32 bufSize) = 0;
    virtual HRESULT GetNameBufLen(aafUInt32* pBufSize) = 0;
    virtual HRESULT SetDescription(aafCharacter_constptr pDescription) = 0;
    virtual HRESULT GetDescription(aafCharacter* pDescription, aafUInt32 bufSize) = 0;
    virtual HRESULT GetDescriptionBufLen(aafUInt32* pBufSize) = 0;
};

class IAAFClassDef : public IUnknown {
public:
    virtual HRESULT Initialize(aafUID_constref classID, IAAFClassDef* pParentClass,
                               aafCharacter_constptr pClassName, aafBoolean_t isConcrete) = 0;
    virtual HRESULT CountPropertyDefs(aafUInt32* pCount) = 0;
    virtual HRESULT RegisterNewPropertyDef(aafUID_constref id, aafCharacter_constptr pName,
                                           IAAFTypeDef* pTypeDef, aafBoolean_t isOptional,
                                           aafBoolean_t isUniqueIdentifier, IAAFPropertyDef** ppPropDef) = 0;
    virtual HRESULT RegisterOptionalPropertyDef(aafUID_constref id, aafCharacter_constptr pName,
                                                IAAFTypeDef* pTypeDef, IAAFPropertyDef** ppPropDef) = 0;
    // Finds a property of this class or of any class it derives from.
    virtual HRESULT LookupPropertyDef(aafUID_constref propID, IAAFPropertyDef** ppPropDef) = 0;
    virtual HRESULT GetName(aafCharacter* pName, aafUInt32 bufSize) = 0;
    virtual HRESULT GetNameBufLen(aafUInt32* pBufSize) = 0;
    virtual HRESULT GetParent(IAAFClassDef** ppClassDef) = 0;
    virtual HRESULT IsConcrete(aafBoolean_t* pResult) = 0;
    virtual HRESULT IsRoot(aafBoolean_t* pIsRoot) = 0;
    virtual HRESULT IsUniquelyIdentified(aafBoolean_t* pIsUniquelyIdentified) = 0;
    virtual HRESULT CreateInstance(REFIID riid, IUnknown** ppvObject) = 0;
};

class IAAFPropertyDef : public IUnknown {
public:
    virtual HRESULT GetTypeDef(IAAFTypeDef** ppTypeDef) = 0;
    virtual HRESULT GetName(aafCharacter* pName, aafUInt32 bufSize) = 0;
    virtual HRESULT GetNameBufLen(aafUInt32* pBufSize) = 0;
    virtual HRESULT GetIsOptional(aafBoolean_t* pIsOptional) = 0;
    virtual HRESULT GetIsUniqueIdentifier(aafBoolean_t* pIsUniqueIdentifier) = 0;
};

class IAAFPropertyValue : public IUnknown {
public:
    virtual HRESULT GetType(IAAFTypeDef** ppTypeDef) = 0;
    virtual HRESULT IsDefinedType(aafBoolean_t* pIsDefined) = 0;
};

class IAAFTypeDef : public IUnknown {
public:
    virtual HRESULT GetTypeCategory(eAAFTypeCategory_t* pTid) = 0;
};

class IAAFTypeDefInt : public IUnknown {
public:
    virtual HRESULT Initialize(aafUID_constref id, aafUInt8 intSize, aafBoolean_t isSigned,
                               aafCharacter_constptr pTypeName) = 0;
    virtual HRESULT CreateValue(aafMemPtr_t pVal, aafUInt32 valSize, IAAFPropertyValue** ppPropVal) = 0;
    virtual HRESULT GetInteger(IAAFPropertyValue* pPropVal, aafMemPtr_t pVal, aafUInt32 valSize) = 0;
    virtual HRESULT SetInteger(IAAFPropertyValue* pPropVal, aafMemPtr_t pVal, aafUInt32 valSize) = 0;
    virtual HRESULT GetSize(aafUInt32* pSize) = 0;
    virtual HRESULT IsSigned(aafBoolean_t* pSigned) = 0;
};

class IAAFTypeDefString : public IUnknown {
public:
    virtual HRESULT Initialize(aafUID_constref id, IAAFTypeDef* pTypeDef, aafCharacter_constptr pTypeName) = 0;
    virtual HRESULT GetType(IAAFTypeDef** ppTypeDef) = 0;
    virtual HRESULT GetCount(IAAFPropertyValue* pPropVal, aafUInt32* pCount) = 0;
    // pInitData holds initDataSize bytes of characters; a terminating zero is added when missing.
    virtual HRESULT CreateValueFromCString(aafMemPtr_t pInitData, aafUInt32 initDataSize,
                                           IAAFPropertyValue** ppPropVal) = 0;
    virtual HRESULT SetCString(IAAFPropertyValue* pPropVal, aafMemPtr_t pData, aafUInt32 dataSize) = 0;
    virtual HRESULT GetElements(IAAFPropertyValue* pInPropVal, aafMemPtr_t pBuffer, aafUInt32 bufferSize) = 0;
};

class IAAFTypeDefRecord : public IUnknown {
public:
    virtual HRESULT Initialize(aafUID_constref id, IAAFTypeDef** ppMemberTypes, aafString_t* pMemberNames,
                               aafUInt32 numMembers, aafCharacter_constptr pTypeName) = 0;
    virtual HRESULT GetMemberType(aafUInt32 index, IAAFTypeDef** ppTypeDef) = 0;
    virtual HRESULT GetMemberName(aafUInt32 index, aafCharacter* pName, aafUInt32 bufSize) = 0;
    virtual HRESULT GetMemberNameBufLen(aafUInt32 index, aafUInt32* pLen) = 0;
    virtual HRESULT CreateValueFromValues(IAAFPropertyValue** pMemberValues, aafUInt32 numMembers,
                                          IAAFPropertyValue** ppPropVal) = 0;
    // The struct's layout is the one RegisterMembers gave.
    virtual HRESULT CreateValueFromStruct(aafMemPtr_t pInitData, aafUInt32 initDataSize,
                                          IAAFPropertyValue** ppPropVal) = 0;
    virtual HRESULT GetValue(IAAFPropertyValue* pInPropVal, aafUInt32 index, IAAFPropertyValue** ppOutPropVal) = 0;
    virtual HRESULT GetStruct(IAAFPropertyValue* pPropVal, aafMemPtr_t pData, aafUInt32 dataSize) = 0;
    virtual HRESULT SetValue(IAAFPropertyValue* pPropVal, aafUInt32 index, IAAFPropertyValue* pMemberPropVal) = 0;
    virtual HRESULT SetStruct(IAAFPropertyValue* pPropVal, aafMemPtr_t pData, aafUInt32 dataSize) = 0;
    virtual HRESULT GetCount(aafUInt32* pCount) = 0;
    virtual HRESULT RegisterMembers(aafUInt32* pOffsets, aafUInt32 numMembers, aafUInt32 structSize) = 0;
};

class IAAFTypeDefVariableArray : public IUnknown {
public:
    virtual HRESULT Initialize(aafUID_constref id, IAAFTypeDef* pTypeDef, aafCharacter_constptr pTypeName) = 0;
    virtual HRESULT GetType(IAAFTypeDef** ppTypeDef) = 0;
    virtual HRESULT GetCount(IAAFPropertyValue* pPropVal, aafUInt32* pCount) = 0;
    // An object already held elsewhere is appended as a copy.
    virtual HRESULT AppendElement(IAAFPropertyValue* pInPropVal, IAAFPropertyValue* pMemberPropVal) = 0;
    virtual HRESULT CreateEmptyValue(IAAFPropertyValue** ppPropVal) = 0;
    virtual HRESULT CreateValueFromValues(IAAFPropertyValue** pElementValues, aafUInt32 numElements,
                                          IAAFPropertyValue** ppPropVal) = 0;
    virtual HRESULT CreateValueFromCArray(aafMemPtr_t pInitData, aafUInt32 initDataSize,
                                          IAAFPropertyValue** ppPropVal) = 0;
    virtual HRESULT GetCArray(IAAFPropertyValue* pPropVal, aafMemPtr_t pData, aafUInt32 dataSize) = 0;
    virtual HRESULT SetCArray(IAAFPropertyValue* pPropVal, aafMemPtr_t pData, aafUInt32 dataSize) = 0;
    virtual HRESULT GetElementValue(IAAFPropertyValue* pInPropVal, aafUInt32 index,
                                    IAAFPropertyValue** ppOutPropVal) = 0;
    virtual HRESULT RemoveElement(IAAFPropertyValue* pInPropVal, aafUInt32 index) = 0;
};

class IAAFTypeDefObjectRef : public IUnknown {
public:
    virtual HRESULT GetObjectType(IAAFClassDef** ppObjType) = 0;
    virtual HRESULT CreateValue(IUnknown* pObj, IAAFPropertyValue** ppPropVal) = 0;
    virtual HRESULT GetObject(IAAFPropertyValue* pPropVal, REFIID iid, IUnknown** ppObject) = 0;
    virtual HRESULT SetObject(IAAFPropertyValue* pPropVal, IUnknown* pObject) = 0;
};

class IAAFTypeDefStrongObjRef : public IAAFTypeDefObjectRef {
public:
    virtual HRESULT Initialize(aafUID_constref id, IAAFClassDef* pObjType, aafCharacter_constptr pTypeName) = 0;
};

// ---------------------------------------------------------------------------------------------
// Objects and definition objects

class IAAFObject : public IUnknown {
public:
    virtual HRESULT GetObjectClass(aafUID_t* pClass) = 0;
    virtual HRESULT GetDefinition(IAAFClassDef** ppClassDef) = 0;
    virtual HRESULT CountProperties(aafUInt32* pCount) = 0;
    // An optional property that is absent answers AAFRESULT_PROP_NOT_PRESENT.
    virtual HRESULT GetPropertyValue(IAAFPropertyDef* pPropDef, IAAFPropertyValue** ppPropVal) = 0;
    // The object's property then holds the very value: later changes to the value show in it.
    virtual HRESULT SetPropertyValue(IAAFPropertyDef* pPropDef, IAAFPropertyValue* pPropVal) = 0;
    virtual HRESULT IsPropertyPresent(IAAFPropertyDef* pPropDef, aafBoolean_t* pResult) = 0;
    virtual HRESULT RemoveOptionalProperty(IAAFPropertyDef* pPropDef) = 0;
    virtual HRESULT CreateOptionalPropertyValue(IAAFPropertyDef* pPropDef, IAAFPropertyValue** ppPropVal) = 0;
    virtual HRESULT GetDictionary(IAAFDictionary** ppDictionary) = 0;
};

class IAAFDefObject : public IUnknown {
public:
    virtual HRESULT Initialize(aafUID_constref id, aafCharacter_constptr pName) = 0;
    virtual HRESULT GetAUID(aafUID_t* pAuid) = 0;
    virtual HRESULT SetName(aafCharacter_constptr pName) = 0;
    virtual HRESULT GetName(aafCharacter* pName, aafUInt32 bufSize) = 0;
    virtual HRESULT GetNameBufLen(aafUInt32* pBufSize) = 0;
    virtual HRESULT SetDescription(aafCharacter_constptr pDescription) = 0;
    virtual HRESULT GetDescription(aafCharacter* pDescription, aafUInt32 bufSize) = 0;
    virtual HRESULT GetDescriptionBufLen(aafUInt32* pBufSize) = 0;
};

class IAAFDataDef : public IUnknown {
public:
    virtual HRESULT Initialize(aafUID_constref id, aafCharacter_constptr pName, aafCharacter_constptr pDescription) = 0;
    virtual HRESULT IsPictureKind(aafBoolean_t* bIsPictureKind) = 0;
    virtual HRESULT IsMatteKind(aafBoolean_t* bIsMatteKind) = 0;
    virtual HRESULT IsPictureWithMatteKind(aafBoolean_t* bIsPictureWithMatteKind) = 0;
    virtual HRESULT IsSoundKind(aafBoolean_t* bIsSoundKind) = 0;
    virtual HRESULT DoesDataDefConvertTo(IAAFDataDef* pDataDef, aafBoolean_t* bDoesConvertTo) = 0;
    virtual HRESULT IsDataDefOf(IAAFDataDef* pDataDef, aafBoolean_t* bIsDataDefOf) = 0;
    virtual HRESULT DoesDataDefConvertFrom(IAAFDataDef* pDataDef, aafBoolean_t* bDoesConvertFrom) = 0;
};

class IAAFDataDef2 : public IAAFDataDef {
public:
    virtual HRESULT IsDataKind(aafBoolean_t* bIsDataKind) = 0;
    virtual HRESULT IsTimecodeKind(aafBoolean_t* bIsTimecodeKind) = 0;
    virtual HRESULT IsEdgecodeKind(aafBoolean_t* bIsEdgecodeKind) = 0;
};

class IAAFDataDef3 : public IAAFDataDef2 {
public:
    virtual HRESULT IsAuxiliaryKind(aafBoolean_t* bIsAuxiliaryKind) = 0;
    virtual HRESULT IsDescriptiveMetadataKind(aafBoolean_t* bIsDescriptiveMetadataKind) = 0;
};

class IAAFContainerDef : public IUnknown {
public:
    virtual HRESULT Initialize(aafUID_constref id, aafCharacter_constptr pName, aafCharacter_constptr pDescription) = 0;
    virtual HRESULT EssenceIsIdentified(aafBoolean_t* pEssenceIsIdentified) = 0;
    virtual HRESULT SetEssenceIsIdentified(aafBoolean_t essenceIsIdentified) = 0;
};

class IAAFCodecDef : public IUnknown {
public:
    virtual HRESULT Initialize(aafUID_constref id, aafCharacter_constptr pName, aafCharacter_constptr pDescription) = 0;
};

// ---------------------------------------------------------------------------------------------
// Mobs

class IAAFMob : public IUnknown {
public:
    virtual HRESULT GetMobID(aafMobID_t* pMobID) = 0;
    virtual HRESULT SetMobID(aafMobID_constref mobID) = 0;
    virtual HRESULT SetName(aafCharacter_constptr pName) = 0;
    virtual HRESULT GetName(aafCharacter* pName, aafUInt32 bufSize) = 0;
    virtual HRESULT GetNameBufLen(aafUInt32* pBufSize) = 0;
    virtual HRESULT CountSlots(aafNumSlots_t* pNumSlots) = 0;
    virtual HRESULT AppendSlot(IAAFMobSlot* pSlot) = 0;
    virtual HRESULT PrependSlot(IAAFMobSlot* pSlot) = 0;
    virtual HRESULT InsertSlotAt(aafUInt32 index, IAAFMobSlot* pSlot) = 0;
    virtual HRESULT RemoveSlotAt(aafUInt32 index) = 0;
    virtual HRESULT GetSlotAt(aafUInt32 index, IAAFMobSlot** ppSlot) = 0;
    virtual HRESULT GetSlots(IEnumAAFMobSlots** ppEnum) = 0;
    virtual HRESULT GetModTime(aafTimeStamp_t* pLastModified) = 0;
    virtual HRESULT SetModTime(aafTimeStamp_constref modTime) = 0;
    virtual HRESULT GetCreateTime(aafTimeStamp_t* pCreationTime) = 0;
    virtual HRESULT SetCreateTime(aafTimeStamp_constref createTime) = 0;
    // A comment is a tagged value: the category is its name, the comment its string value.
    virtual HRESULT AppendComment(aafCharacter_constptr pCategory, aafCharacter_constptr pComment) = 0;
    virtual HRESULT RemoveComment(IAAFTaggedValue* pComment) = 0;
    virtual HRESULT CountComments(aafUInt32* pNumComments) = 0;
    virtual HRESULT GetComments(IEnumAAFTaggedValues** ppEnum) = 0;
    virtual HRESULT AppendNewTimelineSlot(aafRational_t editRate, IAAFSegment* pSegment, aafSlotID_t slotID,
                                          aafCharacter_constptr pSlotName, aafPosition_t origin,
                                          IAAFTimelineMobSlot** ppNewSlot) = 0;
    // The first slot with the id (slot ids need not be unique).
    virtual HRESULT LookupSlot(aafSlotID_t slotId, IAAFMobSlot** ppSlot) = 0;
    // Every source clip of the mob that refers to oldMobID is made to refer to newMobID.
    virtual HRESULT ChangeRef(aafMobID_constref oldMobID, aafMobID_constref newMobID) = 0;
    // Copies the mob into another file, keeping its id; with kAAFFollowDepend the mobs its
    // source clips reach come along (each once, and none the destination already holds).
    virtual HRESULT CloneExternal(aafDepend_t resolveDependencies, aafIncMedia_t includeMedia,
                                  IAAFFile* pDestFile, IAAFMob** ppDestMob) = 0;
    virtual HRESULT AppendNewEventSlot(aafRational_t editRate, IAAFSegment* pSegment, aafSlotID_t slotID,
                                       aafCharacter_constptr pSlotName, IAAFEventMobSlot** ppNewSlot) = 0;
    virtual HRESULT AppendNewStaticSlot(IAAFSegment* pSegment, aafSlotID_t slotID,
                                        aafCharacter_constptr pSlotName, IAAFStaticMobSlot** ppNewSlot) = 0;
};

class IAAFMob2 : public IAAFMob {
public:
    // An attribute is a tagged value with a string value, kept in the mob's Attributes.
    virtual HRESULT AppendAttribute(aafCharacter_constptr pName, aafCharacter_constptr pValue) = 0;
    virtual HRESULT CountAttributes(aafUInt32* pNumAttributes) = 0;
    virtual HRESULT GetAttributes(IEnumAAFTaggedValues** ppEnum) = 0;
    virtual HRESULT RemoveAttribute(IAAFTaggedValue* pAttribute) = 0;
    virtual HRESULT SetUsageCode(aafUID_constref usageCode) = 0;
    virtual HRESULT GetUsageCode(aafUID_t* pUsageCode) = 0;
};

class IAAFMasterMob : public IUnknown {
public:
    virtual HRESULT Initialize() = 0;
    // A timeline slot holding a sequence of one source clip into the source mob's slot, with
    // that slot's edit rate and length.
    virtual HRESULT AddMasterSlot(IAAFDataDef* pDataDef, aafSlotID_t sourceSlotID, IAAFSourceMob* pSourceMob,
                                  aafSlotID_t masterSlotID, aafCharacter_constptr pSlotName) = 0;
    virtual HRESULT NewPhysSourceRef(aafRational_t editRate, aafSlotID_t aMobSlot, IAAFDataDef* pEssenceKind,
                                     aafSourceRef_t ref, aafLength_t srcRefLength) = 0;
    virtual HRESULT AppendPhysSourceRef(aafRational_t editRate, aafSlotID_t aMobSlot, IAAFDataDef* pEssenceKind,
                                        aafSourceRef_t ref, aafLength_t srcRefLength) = 0;
};

class IAAFSourceMob : public IUnknown {
public:
    virtual HRESULT Initialize() = 0;
    virtual HRESULT GetEssenceDescriptor(IAAFEssenceDescriptor** ppEssence) = 0;
    virtual HRESULT SetEssenceDescriptor(IAAFEssenceDescriptor* pEssence) = 0;
    // A timeline slot whose source clip refers to nothing: the end of a derivation chain.
    virtual HRESULT AddNilReference(aafSlotID_t slotID, aafLength_t length, IAAFDataDef* pEssenceKind,
                                    aafRational_t editRate) = 0;
    virtual HRESULT AppendTimecodeSlot(aafRational_t editrate, aafInt32 slotID, aafTimecode_t startTC,
                                       aafFrameLength_t length32) = 0;
    // Replaces the slot's segment with one source clip (a new slot when the id is unknown).
    virtual HRESULT NewPhysSourceRef(aafRational_t editRate, aafSlotID_t aMobSlot, IAAFDataDef* pEssenceKind,
                                     aafSourceRef_t ref, aafLength_t srcRefLength) = 0;
    // Appends one source clip to the slot's sequence (a new slot holding a sequence when unknown).
    virtual HRESULT AppendPhysSourceRef(aafRational_t editRate, aafSlotID_t aMobSlot, IAAFDataDef* pEssenceKind,
                                        aafSourceRef_t ref, aafLength_t srcRefLength) = 0;
};

class IAAFCompositionMob : public IUnknown {
public:
    virtual HRESULT Initialize(aafCharacter_constptr pName) = 0;
};

class IAAFSearchSource : public IUnknown {
public:
    // Follows the source clips from the slot's position down the derivation chain to the first
    // mob of the kind asked for (the mob itself when it is of that kind).
    virtual HRESULT SearchSource(aafSlotID_t slotID, aafPosition_t offset, aafMobKind_t mobKind,
                                 aafMediaCriteria_t* pMediaCrit, aafOperationChoice_t* pOperationChoice,
                                 IAAFFindSourceInfo** ppSourceInfo) = 0;
};

class IAAFFindSourceInfo : public IUnknown {
public:
    virtual HRESULT GetMob(IAAFMob** ppMob) = 0;
    // The mob found, the slot reached in it and the position in that slot's edit units.
    virtual HRESULT GetSourceReference(aafSourceRef_t* pSourceRef) = 0;
    // Edit units of that slot from the position to the end of the component reached.
    virtual HRESULT GetLength(aafLength_t* pLength) = 0;
    virtual HRESULT GetEditRate(aafRational_t* pEditRate) = 0;
};

// ---------------------------------------------------------------------------------------------
// Slots

class IAAFMobSlot : public IUnknown {
public:
    virtual HRESULT SetName(aafCharacter_constptr pName) = 0;
    virtual HRESULT GetName(aafCharacter* pName, aafUInt32 bufSize) = 0;
    virtual HRESULT GetNameBufLen(aafUInt32* pBufSize) = 0;
    virtual HRESULT SetPhysicalNum(aafUInt32 number) = 0;
    virtual HRESULT GetPhysicalNum(aafUInt32* pNumber) = 0;
    virtual HRESULT GetDataDef(IAAFDataDef** ppResult) = 0;
    virtual HRESULT SetSlotID(aafSlotID_t value) = 0;
    virtual HRESULT GetSlotID(aafSlotID_t* pResult) = 0;
    virtual HRESULT SetSegment(IAAFSegment* pSegment) = 0;
    virtual HRESULT GetSegment(IAAFSegment** ppResult) = 0;
};

class IAAFTimelineMobSlot : public IUnknown {
public:
    virtual HRESULT Initialize() = 0;
    virtual HRESULT GetEditRate(aafRational_t* pEditRate) = 0;
    virtual HRESULT SetEditRate(aafRational_constref editRate) = 0;
    virtual HRESULT GetOrigin(aafPosition_t* pOrigin) = 0;
    virtual HRESULT SetOrigin(aafPosition_t origin) = 0;
};

class IAAFEventMobSlot : public IUnknown {
public:
    virtual HRESULT GetEditRate(aafRational_t* pEditRate) = 0;
    virtual HRESULT SetEditRate(aafRational_constref editRate) = 0;
};

class IAAFStaticMobSlot : public IUnknown {};

// ---------------------------------------------------------------------------------------------
// Components

class IAAFComponent : public IUnknown {
public:
    virtual HRESULT SetLength(aafLength_t length) = 0;
    virtual HRESULT GetLength(aafLength_t* pLength) = 0;
    virtual HRESULT SetDataDef(IAAFDataDef* pDataDef) = 0;
    virtual HRESULT GetDataDef(IAAFDataDef** ppDataDef) = 0;
};

class IAAFComponent2 : public IAAFComponent {
public:
    virtual HRESULT AppendComment(aafCharacter_constptr pName, aafCharacter_constptr pValue) = 0;
    virtual HRESULT CountComments(aafUInt32* pNumComments) = 0;
    virtual HRESULT GetComments(IEnumAAFTaggedValues** ppEnum) = 0;
    virtual HRESULT RemoveComment(IAAFTaggedValue* pComment) = 0;
    virtual HRESULT AppendAttribute(aafCharacter_constptr pName, aafCharacter_constptr pValue) = 0;
    virtual HRESULT CountAttributes(aafUInt32* pNumAttributes) = 0;
    virtual HRESULT GetAttributes(IEnumAAFTaggedValues** ppEnum) = 0;
    virtual HRESULT RemoveAttribute(IAAFTaggedValue* pAttribute) = 0;
};

class IAAFSegment : public IUnknown {};

class IAAFSequence : public IUnknown {
public:
    virtual HRESULT Initialize(IAAFDataDef* pDataDef) = 0;
    // Appending, inserting and removing keep the sequence's length the sum of its components'.
    virtual HRESULT AppendComponent(IAAFComponent* pComponent) = 0;
    virtual HRESULT PrependComponent(IAAFComponent* pComponent) = 0;
    virtual HRESULT InsertComponentAt(aafUInt32 index, IAAFComponent* pComponent) = 0;
    virtual HRESULT GetComponentAt(aafUInt32 index, IAAFComponent** ppComponent) = 0;
    virtual HRESULT RemoveComponentAt(aafUInt32 index) = 0;
    virtual HRESULT CountComponents(aafUInt32* pResult) = 0;
    virtual HRESULT GetComponents(IEnumAAFComponents** ppEnum) = 0;
};

class IAAFFiller : public IUnknown {
public:
    virtual HRESULT Initialize(IAAFDataDef* pDataDef, aafLength_t length) = 0;
};

class IAAFSourceReference : public IUnknown {
public:
    virtual HRESULT GetSourceID(aafMobID_t* pSourceID) = 0;
    virtual HRESULT SetSourceID(aafMobID_constref sourceID) = 0;
    virtual HRESULT GetSourceMobSlotID(aafSlotID_t* pMobSlotID) = 0;
    virtual HRESULT SetSourceMobSlotID(aafSlotID_t mobSlotID) = 0;
};

class IAAFSourceClip : public IUnknown {
public:
    virtual HRESULT Initialize(IAAFDataDef* pDataDef, aafLength_constref length, aafSourceRef_t sourceRef) = 0;
    // The mob the clip refers to, looked up in the clip's file.
    virtual HRESULT ResolveRef(IAAFMob** ppMob) = 0;
    virtual HRESULT GetSourceReference(aafSourceRef_t* pSourceRef) = 0;
    virtual HRESULT SetSourceReference(aafSourceRef_t sourceRef) = 0;
};

class IAAFTimecode : public IUnknown {
public:
    virtual HRESULT Initialize(aafLength_t length, aafTimecode_t* pTimecode) = 0;
    virtual HRESULT GetTimecode(aafTimecode_t* pTimecode) = 0;
    virtual HRESULT SetTimecode(aafTimecode_t* pTimecode) = 0;
};

class IAAFEvent : public IUnknown {
public:
    virtual HRESULT GetPosition(aafPosition_t* pPosition) = 0;
    virtual HRESULT SetPosition(aafPosition_t position) = 0;
    virtual HRESULT SetComment(aafCharacter_constptr pComment) = 0;
    virtual HRESULT GetComment(aafCharacter* pComment, aafUInt32 bufSize) = 0;
    virtual HRESULT GetCommentBufLen(aafUInt32* pBufSize) = 0;
};

class IAAFCommentMarker : public IUnknown {
public:
    virtual HRESULT GetAnnotation(IAAFSourceReference** ppResult) = 0;
    virtual HRESULT SetAnnotation(IAAFSourceReference* pAnnotation) = 0;
};

class IAAFDescriptiveMarker : public IUnknown {
public:
    virtual HRESULT Initialize() = 0;
    virtual HRESULT SetDescribedSlotIDs(aafUInt32 numberElements, aafUInt32* pDescribedSlotIDs) = 0;
    virtual HRESULT GetDescribedSlotIDs(aafUInt32 numberElements, aafUInt32* pDescribedSlotIDs) = 0;
    virtual HRESULT GetDescribedSlotIDsSize(aafUInt32* numberElements) = 0;
};

// ---------------------------------------------------------------------------------------------
// Essence descriptors and locators

class IAAFEssenceDescriptor : public IUnknown {
public:
    virtual HRESULT CountLocators(aafUInt32* pResult) = 0;
    virtual HRESULT AppendLocator(IAAFLocator* pLocator) = 0;
    virtual HRESULT PrependLocator(IAAFLocator* pLocator) = 0;
    virtual HRESULT InsertLocatorAt(aafUInt32 index, IAAFLocator* pLocator) = 0;
    virtual HRESULT GetLocatorAt(aafUInt32 index, IAAFLocator** ppLocator) = 0;
    virtual HRESULT RemoveLocatorAt(aafUInt32 index) = 0;
    virtual HRESULT GetLocators(IEnumAAFLocators** ppEnum) = 0;
};

class IAAFFileDescriptor : public IUnknown {
public:
    virtual HRESULT SetLength(aafLength_t length) = 0;
    virtual HRESULT GetLength(aafLength_t* pLength) = 0;
    virtual HRESULT SetCodecDef(IAAFCodecDef* pDef) = 0;
    virtual HRESULT GetCodecDef(IAAFCodecDef** ppDef) = 0;
    virtual HRESULT SetSampleRate(aafRational_constref rate) = 0;
    virtual HRESULT GetSampleRate(aafRational_t* pRate) = 0;
    virtual HRESULT SetContainerFormat(IAAFContainerDef* pFormat) = 0;
    virtual HRESULT GetContainerFormat(IAAFContainerDef** ppFormat) = 0;
    virtual HRESULT SetLinkedSlotID(aafUInt32 linkedSlotID) = 0;
    virtual HRESULT GetLinkedSlotID(aafUInt32* pLinkedSlotID) = 0;
};

class IAAFDigitalImageDescriptor : public IUnknown {
public:
    virtual HRESULT SetCompression(aafUID_constref compression) = 0;
    virtual HRESULT GetCompression(aafUID_t* pCompression) = 0;
    virtual HRESULT SetStoredView(aafUInt32 StoredHeight, aafUInt32 StoredWidth) = 0;
    virtual HRESULT GetStoredView(aafUInt32* pStoredHeight, aafUInt32* pStoredWidth) = 0;
    virtual HRESULT SetSampledView(aafUInt32 SampledHeight, aafUInt32 SampledWidth, aafInt32 SampledXOffset,
                                   aafInt32 SampledYOffset) = 0;
    virtual HRESULT GetSampledView(aafUInt32* pSampledHeight, aafUInt32* pSampledWidth, aafInt32* pSampledXOffset,
                                   aafInt32* pSampledYOffset) = 0;
    virtual HRESULT SetDisplayView(aafUInt32 DisplayHeight, aafUInt32 DisplayWidth, aafInt32 DisplayXOffset,
                                   aafInt32 DisplayYOffset) = 0;
    virtual HRESULT GetDisplayView(aafUInt32* pDisplayHeight, aafUInt32* pDisplayWidth, aafInt32* pDisplayXOffset,
                                   aafInt32* pDisplayYOffset) = 0;
    virtual HRESULT SetFrameLayout(aafFrameLayout_t FrameLayout) = 0;
    virtual HRESULT GetFrameLayout(aafFrameLayout_t* pFrameLayout) = 0;
    virtual HRESULT SetVideoLineMap(aafUInt32 numberElements, aafInt32* pVideoLineMap) = 0;
    virtual HRESULT GetVideoLineMap(aafUInt32 numberElements, aafInt32* pVideoLineMap) = 0;
    virtual HRESULT GetVideoLineMapSize(aafUInt32* pNumberElements) = 0;
    virtual HRESULT SetImageAspectRatio(aafRational_t ImageAspectRatio) = 0;
    virtual HRESULT GetImageAspectRatio(aafRational_t* pImageAspectRatio) = 0;
    virtual HRESULT SetGamma(aafUID_t Gamma) = 0;
    virtual HRESULT GetGamma(aafUID_t* pGamma) = 0;
    virtual HRESULT SetImageAlignmentFactor(aafUInt32 ImageAlignmentFactor) = 0;
    virtual HRESULT GetImageAlignmentFactor(aafUInt32* pImageAlignmentFactor) = 0;
};

class IAAFDigitalImageDescriptor2 : public IAAFDigitalImageDescriptor {
public:
    virtual HRESULT SetFieldDominance(aafUInt8 fieldDominance) = 0;
    virtual HRESULT GetFieldDominance(aafUInt8* pFieldDominance) = 0;
};

class IAAFCDCIDescriptor : public IUnknown {
public:
    virtual HRESULT Initialize() = 0;
    virtual HRESULT SetComponentWidth(aafInt32 ComponentWidth) = 0;
    virtual HRESULT GetComponentWidth(aafInt32* pComponentWidth) = 0;
    virtual HRESULT SetHorizontalSubsampling(aafUInt32 HorizontalSubsampling) = 0;
    virtual HRESULT GetHorizontalSubsampling(aafUInt32* pHorizontalSubsampling) = 0;
    virtual HRESULT SetVerticalSubsampling(aafUInt32 VerticalSubsampling) = 0;
    virtual HRESULT GetVerticalSubsampling(aafUInt32* pVerticalSubsampling) = 0;
    virtual HRESULT SetColorSiting(aafColorSiting_t ColorSiting) = 0;
    virtual HRESULT GetColorSiting(aafColorSiting_t* pColorSiting) = 0;
    virtual HRESULT SetBlackReferenceLevel(aafUInt32 BlackReferenceLevel) = 0;
    virtual HRESULT GetBlackReferenceLevel(aafUInt32* pBlackReferenceLevel) = 0;
    virtual HRESULT SetWhiteReferenceLevel(aafUInt32 WhiteReferenceLevel) = 0;
    virtual HRESULT GetWhiteReferenceLevel(aafUInt32* pWhiteReferenceLevel) = 0;
    virtual HRESULT SetColorRange(aafUInt32 ColorRange) = 0;
    virtual HRESULT GetColorRange(aafUInt32* pColorRange) = 0;
    virtual HRESULT SetPaddingBits(aafInt16 PaddingBits) = 0;
    virtual HRESULT GetPaddingBits(aafInt16* pPaddingBits) = 0;
};

class IAAFMPEGVideoDescriptor : public IUnknown {
public:
    virtual HRESULT Initialize() = 0;
    virtual HRESULT SetCodedContentScanning(aafContentScanningType_t codedContentScanning) = 0;
    virtual HRESULT GetCodedContentScanning(aafContentScanningType_t* pCodedContentScanning) = 0;
    virtual HRESULT SetClosedGOP(aafBoolean_t closedGOP) = 0;
    virtual HRESULT GetClosedGOP(aafBoolean_t* pClosedGOP) = 0;
    virtual HRESULT SetMaxGOP(aafUInt16 maxGOP) = 0;
    virtual HRESULT GetMaxGOP(aafUInt16* pMaxGOP) = 0;
    virtual HRESULT SetBitRate(aafUInt32 bitRate) = 0;
    virtual HRESULT GetBitRate(aafUInt32* pBitRate) = 0;
    virtual HRESULT SetProfileAndLevel(aafUInt8 profileAndLevel) = 0;
    virtual HRESULT GetProfileAndLevel(aafUInt8* pProfileAndLevel) = 0;
    virtual HRESULT SetLowDelay(aafBoolean_t lowDelay) = 0;
    virtual HRESULT GetLowDelay(aafBoolean_t* pLowDelay) = 0;
};

class IAAFRGBADescriptor : public IUnknown {
public:
    // At most eight entries; the rest of the layout is filled with null entries.
    virtual HRESULT SetPixelLayout(aafUInt32 numberElements, aafRGBAComponent_t* PixelLayoutArray) = 0;
    // The entries before the first null entry.
    virtual HRESULT CountPixelLayoutElements(aafUInt32* pResult) = 0;
    virtual HRESULT GetPixelLayout(aafUInt32 numberElements, aafRGBAComponent_t* PixelLayoutArray) = 0;
};

class IAAFRGBADescriptor2 : public IAAFRGBADescriptor {
public:
    virtual HRESULT SetComponentMaxRef(aafUInt32 componentMaxRef) = 0;
    virtual HRESULT GetComponentMaxRef(aafUInt32* pComponentMaxRef) = 0;
    virtual HRESULT SetComponentMinRef(aafUInt32 componentMinRef) = 0;
    virtual HRESULT GetComponentMinRef(aafUInt32* pComponentMinRef) = 0;
    virtual HRESULT SetAlphaMaxRef(aafUInt32 alphaMaxRef) = 0;
    virtual HRESULT GetAlphaMaxRef(aafUInt32* pAlphaMaxRef) = 0;
    virtual HRESULT SetAlphaMinRef(aafUInt32 alphaMinRef) = 0;
    virtual HRESULT GetAlphaMinRef(aafUInt32* pAlphaMinRef) = 0;
};

class IAAFSoundDescriptor : public IUnknown {
public:
    virtual HRESULT SetCompression(aafUID_constref compression) = 0;
    virtual HRESULT GetCompression(aafUID_t* pCompression) = 0;
    virtual HRESULT SetChannelCount(aafUInt32 channelCount) = 0;
    virtual HRESULT GetChannelCount(aafUInt32* pChannelCount) = 0;
    virtual HRESULT SetAudioSamplingRate(aafRational_t rate) = 0;
    virtual HRESULT GetAudioSamplingRate(aafRational_t* pRate) = 0;
    virtual HRESULT SetIsLocked(aafBoolean_t locked) = 0;
    virtual HRESULT IsLocked(aafBoolean_t* pLocked) = 0;
    virtual HRESULT SetQuantizationBits(aafUInt32 bitsCount) = 0;
    virtual HRESULT GetQuantizationBits(aafUInt32* pBitsCount) = 0;
};

class IAAFPCMDescriptor : public IUnknown {
public:
    virtual HRESULT Initialize() = 0;
    virtual HRESULT SetBlockAlign(aafUInt16 blockAlign) = 0;
    virtual HRESULT GetBlockAlign(aafUInt16* pBlockAlign) = 0;
    virtual HRESULT SetAverageBPS(aafUInt32 bps) = 0;
    virtual HRESULT GetAverageBPS(aafUInt32* pBps) = 0;
};

class IAAFMultipleDescriptor : public IUnknown {
public:
    virtual HRESULT Initialize() = 0;
    virtual HRESULT CountFileDescriptors(aafUInt32* pResult) = 0;
    virtual HRESULT AppendFileDescriptor(IAAFFileDescriptor* pFileDescriptor) = 0;
    virtual HRESULT PrependFileDescriptor(IAAFFileDescriptor* pFileDescriptor) = 0;
    virtual HRESULT InsertFileDescriptorAt(aafUInt32 index, IAAFFileDescriptor* pFileDescriptor) = 0;
    virtual HRESULT GetFileDescriptorAt(aafUInt32 index, IAAFFileDescriptor** ppFileDescriptor) = 0;
    virtual HRESULT RemoveFileDescriptorAt(aafUInt32 index) = 0;
};

class IAAFPhysicalDescriptor : public IUnknown {};

class IAAFImportDescriptor : public IUnknown {
public:
    virtual HRESULT Initialize() = 0;
};

class IAAFTapeDescriptor : public IUnknown {
public:
    virtual HRESULT Initialize() = 0;
    virtual HRESULT SetTapeManufacturer(aafCharacter_constptr pName) = 0;
    virtual HRESULT GetTapeManufacturer(aafCharacter* pName, aafUInt32 bufSize) = 0;
    virtual HRESULT GetTapeManufacturerBufLen(aafUInt32* bufSize) = 0;
    virtual HRESULT SetTapeModel(aafCharacter_constptr pModelName) = 0;
    virtual HRESULT GetTapeModel(aafCharacter* pModelName, aafUInt32 bufSize) = 0;
    virtual HRESULT GetTapeModelBufLen(aafUInt32* bufSize) = 0;
    virtual HRESULT SetTapeLength(aafUInt32 TapeLength) = 0;
    virtual HRESULT GetTapeLength(aafUInt32* pTapeLength) = 0;
};

class IAAFFilmDescriptor : public IUnknown {
public:
    virtual HRESULT SetFilmManufacturer(aafCharacter_constptr pFilmManufacturer) = 0;
    virtual HRESULT GetFilmManufacturer(aafCharacter* pFilmManufacturer, aafUInt32 bufSize) = 0;
    virtual HRESULT GetFilmManufacturerBufLen(aafUInt32* bufSize) = 0;
    virtual HRESULT SetFrameRate(aafUInt32 rate) = 0;
    virtual HRESULT GetFrameRate(aafUInt32* pRate) = 0;
};

class IAAFLocator : public IUnknown {
public:
    virtual HRESULT SetPath(aafCharacter_constptr pPath) = 0;
    virtual HRESULT GetPath(aafCharacter* pPath, aafUInt32 bufSize) = 0;
    virtual HRESULT GetPathBufLen(aafUInt32* pBufSize) = 0;
};

class IAAFNetworkLocator : public IUnknown {
public:
    virtual HRESULT Initialize() = 0;
};

class IAAFTaggedValue : public IUnknown {
public:
    // The value is valueSize bytes of the type given (for a string: characters with their zero).
    virtual HRESULT Initialize(aafCharacter_constptr pName, IAAFTypeDef* pTypeDef, aafUInt32 valueSize,
                               aafDataBuffer_t pValue) = 0;
    virtual HRESULT GetName(aafCharacter* pName, aafUInt32 bufSize) = 0;
    virtual HRESULT GetNameBufLen(aafUInt32* pLen) = 0;
    virtual HRESULT GetTypeDef(IAAFTypeDef** ppTypeDef) = 0;
    virtual HRESULT GetValueBufLen(aafUInt32* pLen) = 0;
    virtual HRESULT GetValue(aafUInt32 valueSize, aafDataBuffer_t pValue, aafUInt32* bytesRead) = 0;
    virtual HRESULT SetValue(aafUInt32 valueSize, aafDataBuffer_t pValue) = 0;
};

// ---------------------------------------------------------------------------------------------
// Raw storage: what a file can be opened on (the callers implement it).

class IAAFRawStorage : public IUnknown {
public:
    virtual HRESULT IsReadable(aafBoolean_t* pResult) = 0;
    virtual HRESULT Read(aafMemPtr_t buf, aafUInt32 bufSize, aafUInt32* pNumRead) = 0;
    virtual HRESULT IsWriteable(aafBoolean_t* pResult) = 0;
    virtual HRESULT Write(aafMemConstPtr_t buf, aafUInt32 bufSize, aafUInt32* pNumWritten) = 0;
    virtual HRESULT Synchronize() = 0;
};

class IAAFRandomRawStorage : public IUnknown {
public:
    virtual HRESULT ReadAt(aafUInt64 position, aafMemPtr_t buf, aafUInt32 bufSize, aafUInt32* pNumRead) = 0;
    virtual HRESULT WriteAt(aafUInt64 position, aafMemConstPtr_t buf, aafUInt32 bufSize, aafUInt32* pNumWritten) = 0;
    virtual HRESULT GetSize(aafUInt64* pSize) = 0;
    virtual HRESULT IsExtendable(aafBoolean_t* pResult) = 0;
    virtual HRESULT GetExtent(aafUInt64* pResult) = 0;
    virtual HRESULT SetExtent(aafUInt64 extent) = 0;
};

// ---------------------------------------------------------------------------------------------
// Enumerators. Each walks the items as they were when it was made; NextOne answers
// AAFRESULT_NO_MORE_OBJECTS after the last.

#define CRAVEL_DECLARE_ENUM(EnumName, Item)                                             \
    class EnumName : public IUnknown {                                                  \
    public:                                                                             \
        virtual HRESULT NextOne(Item** ppItem) = 0;                                     \
        virtual HRESULT Next(aafUInt32 count, Item** ppItems, aafUInt32* pFetched) = 0; \
        virtual HRESULT Skip(aafUInt32 count) = 0;                                      \
        virtual HRESULT Reset() = 0;                                                    \
        virtual HRESULT Clone(EnumName** ppEnum) = 0;                                   \
    };

CRAVEL_DECLARE_ENUM(IEnumAAFMobs, IAAFMob)
CRAVEL_DECLARE_ENUM(IEnumAAFMobSlots, IAAFMobSlot)
CRAVEL_DECLARE_ENUM(IEnumAAFComponents, IAAFComponent)
CRAVEL_DECLARE_ENUM(IEnumAAFTaggedValues, IAAFTaggedValue)
CRAVEL_DECLARE_ENUM(IEnumAAFLocators, IAAFLocator)
CRAVEL_DECLARE_ENUM(IEnumAAFIdentifications, IAAFIdentification)
CRAVEL_DECLARE_ENUM(IEnumAAFEssenceData, IAAFEssenceData)

#undef CRAVEL_DECLARE_ENUM

// ---------------------------------------------------------------------------------------------
// Interface identifiers

#define CRAVEL_IID(name, n) \
    inline constexpr IID IID_##name{0x41a0a000u + (n), 0x4143, 0x4146, {0x8a, 0xaf, 0x43, 0x72, 0x61, 0x76, 0x65, 0x6c}};

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
CRAVEL_IID(IAAFFile, 0x01)
CRAVEL_IID(IAAFHeader, 0x02)
CRAVEL_IID(IAAFHeader2, 0x03)
CRAVEL_IID(IAAFIdentification, 0x04)
CRAVEL_IID(IAAFEssenceData, 0x05)
CRAVEL_IID(IAAFDictionary, 0x06)
CRAVEL_IID(IAAFMetaDefinition, 0x07)
CRAVEL_IID(IAAFClassDef, 0x08)
CRAVEL_IID(IAAFPropertyDef, 0x09)
CRAVEL_IID(IAAFPropertyValue, 0x0a)
CRAVEL_IID(IAAFTypeDef, 0x0b)
CRAVEL_IID(IAAFTypeDefInt, 0x0c)
CRAVEL_IID(IAAFTypeDefString, 0x0d)
CRAVEL_IID(IAAFTypeDefRecord, 0x0e)
CRAVEL_IID(IAAFTypeDefVariableArray, 0x0f)
CRAVEL_IID(IAAFTypeDefObjectRef, 0x10)
CRAVEL_IID(IAAFTypeDefStrongObjRef, 0x11)
CRAVEL_IID(IAAFObject, 0x12)
CRAVEL_IID(IAAFDefObject, 0x13)
CRAVEL_IID(IAAFDataDef, 0x14)
CRAVEL_IID(IAAFDataDef2, 0x15)
CRAVEL_IID(IAAFDataDef3, 0x16)
CRAVEL_IID(IAAFContainerDef, 0x17)
CRAVEL_IID(IAAFCodecDef, 0x18)
CRAVEL_IID(IAAFMob, 0x19)
CRAVEL_IID(IAAFMob2, 0x1a)
CRAVEL_IID(IAAFMasterMob, 0x1b)
CRAVEL_IID(IAAFSourceMob, 0x1c)
CRAVEL_IID(IAAFCompositionMob, 0x1d)
CRAVEL_IID(IAAFSearchSource, 0x1e)
CRAVEL_IID(IAAFFindSourceInfo, 0x1f)
CRAVEL_IID(IAAFMobSlot, 0x20)
CRAVEL_IID(IAAFTimelineMobSlot, 0x21)
CRAVEL_IID(IAAFEventMobSlot, 0x22)
CRAVEL_IID(IAAFStaticMobSlot, 0x23)
CRAVEL_IID(IAAFComponent, 0x24)
CRAVEL_IID(IAAFComponent2, 0x25)
CRAVEL_IID(IAAFSegment, 0x26)
CRAVEL_IID(IAAFSequence, 0x27)
CRAVEL_IID(IAAFFiller, 0x28)
CRAVEL_IID(IAAFSourceReference, 0x29)
CRAVEL_IID(IAAFSourceClip, 0x2a)
CRAVEL_IID(IAAFTimecode, 0x2b)
CRAVEL_IID(IAAFEvent, 0x2c)
CRAVEL_IID(IAAFCommentMarker, 0x2d)
CRAVEL_IID(IAAFDescriptiveMarker, 0x2e)
CRAVEL_IID(IAAFEssenceDescriptor, 0x2f)
CRAVEL_IID(IAAFFileDescriptor, 0x30)
CRAVEL_IID(IAAFDigitalImageDescriptor, 0x31)
CRAVEL_IID(IAAFDigitalImageDescriptor2, 0x32)
CRAVEL_IID(IAAFCDCIDescriptor, 0x33)
CRAVEL_IID(IAAFMPEGVideoDescriptor, 0x34)
CRAVEL_IID(IAAFRGBADescriptor, 0x35)
CRAVEL_IID(IAAFRGBADescriptor2, 0x36)
CRAVEL_IID(IAAFSoundDescriptor, 0x37)
CRAVEL_IID(IAAFPCMDescriptor, 0x38)
CRAVEL_IID(IAAFMultipleDescriptor, 0x39)
CRAVEL_IID(IAAFPhysicalDescriptor, 0x3a)
CRAVEL_IID(IAAFImportDescriptor, 0x3b)
CRAVEL_IID(IAAFTapeDescriptor, 0x3c)
CRAVEL_IID(IAAFFilmDescriptor, 0x3d)
CRAVEL_IID(IAAFLocator, 0x3e)
CRAVEL_IID(IAAFNetworkLocator, 0x3f)
CRAVEL_IID(IAAFTaggedValue, 0x40)
CRAVEL_IID(IAAFRawStorage, 0x41)
CRAVEL_IID(IAAFRandomRawStorage, 0x42)
CRAVEL_IID(IEnumAAFMobs, 0x43)
CRAVEL_IID(IEnumAAFMobSlots, 0x44)
CRAVEL_IID(IEnumAAFComponents, 0x45)
CRAVEL_IID(IEnumAAFTaggedValues, 0x46)
CRAVEL_IID(IEnumAAFLocators, 0x47)
CRAVEL_IID(IEnumAAFIdentifications, 0x48)
CRAVEL_IID(IEnumAAFEssenceData, 0x49)

#undef CRAVEL_IID

// ---------------------------------------------------------------------------------------------
// Opening files

extern "C" {

// An in-memory file in modify mode, identified by pIdent; it is never written anywhere.
HRESULT AAFFileOpenTransient(aafProductIdentification_t* pIdent, IAAFFile** ppFile);

// A file on disk opened for reading (MXF header metadata as AAF objects).
HRESULT AAFFileOpenExistingRead(aafCharacter_constptr pFileName, aafUInt32 modeFlags, IAAFFile** ppFile);

// A new file on disk; this runtime writes no AAF files and answers AAFRESULT_NOT_IMPLEMENTED.
HRESULT AAFFileOpenNewModifyEx(aafCharacter_constptr pFileName, aafUID_constptr pFileKind, aafUInt32 modeFlags,
                               aafProductIdentification_t* pIdent, IAAFFile** ppFile);

// A page cache over a caller's raw storage; the cache keeps a reference to the storage.
HRESULT AAFCreateRawStorageCached(IAAFRawStorage* pRawStorage, aafUInt32 pageCount, aafUInt32 pageSize,
                                  IAAFRawStorage** ppNewRawStorage);

// A file over a raw storage, not yet open: Open reads the storage's MXF header metadata as AAF
// objects (read access to an existing file only; anything else is AAFRESULT_NOT_IMPLEMENTED).
HRESULT AAFCreateAAFFileOnRawStorage(IAAFRawStorage* pRawStorage, aafFileExistence_t existence,
                                     aafFileAccess_t access, aafUID_constptr pFileKind, aafUInt32 modeFlags,
                                     aafProductIdentification_constptr pIdent, IAAFFile** ppNewFile);
}
