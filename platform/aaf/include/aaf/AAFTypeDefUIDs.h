// Type identifiers of the types built into every dictionary.
#pragma once

#include "aaf/AAFTypes.h"

// Builds the table of type identifiers as compile-time constants, one per macro use. Each entry
// supplies the first 32-bit field and the final byte; the fields between are the same for all.
// kAAFTypeID_UInt16, for example, becomes {0x01010200, 0, 0, {0x06, ..., 0x01}}. The final byte is
// 0x01 for value types and 0x02 for strong and weak references and their vectors and sets. No
// first field is repeated, so a new entry needs an unused one to stay distinct. The macro supplies
// the semicolon and is undefined after the last entry, so additions must go above that point.
#define CRAVEL_TYPE_UID(name, d1, last) \
    inline constexpr aafUID_t name{d1, 0x0000, 0x0000, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x04, 0x01, last}};

// Integers, characters and strings
CRAVEL_TYPE_UID(kAAFTypeID_UInt8, 0x01010100, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_UInt16, 0x01010200, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_UInt32, 0x01010300, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_UInt64, 0x01010400, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_Int8, 0x01010500, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_Int16, 0x01010600, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_Int32, 0x01010700, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_Int64, 0x01010800, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_PositionType, 0x01012001, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_LengthType, 0x01012002, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_Character, 0x01100100, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_String, 0x01100200, 0x01)

// Enumerations
CRAVEL_TYPE_UID(kAAFTypeID_Boolean, 0x01040100, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_FrameLayout, 0x02010100, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_ColorSitingType, 0x02010500, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_ProductReleaseType, 0x02010300, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_ContentScanningType, 0x02010a00, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_RGBAComponentKind, 0x02010e00, 0x01)

// Records
CRAVEL_TYPE_UID(kAAFTypeID_AUID, 0x01030100, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_MobIDType, 0x01030200, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_Rational, 0x03010100, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_ProductVersion, 0x03010200, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_VersionType, 0x03010300, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_RGBAComponent, 0x03010400, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_DateStruct, 0x03010500, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_TimeStruct, 0x03010600, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_TimeStamp, 0x03010700, 0x01)

// Arrays and sets of values
CRAVEL_TYPE_UID(kAAFTypeID_UInt8Array, 0x04010100, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_Int32Array, 0x04010300, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_UInt32Array, 0x04010900, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_AUIDArray, 0x04010600, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_RGBALayout, 0x04020100, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_UInt32Set, 0x04030100, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_AUIDSet, 0x04030200, 0x01)
CRAVEL_TYPE_UID(kAAFTypeID_Indirect, 0x04100300, 0x01)

// Strong references
CRAVEL_TYPE_UID(kAAFTypeID_ContentStorageStrongReference, 0x05020100, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_DictionaryStrongReference, 0x05020200, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_EssenceDescriptorStrongReference, 0x05020300, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_SegmentStrongReference, 0x05020600, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_SourceReferenceStrongReference, 0x05020700, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_ComponentStrongReference, 0x05020800, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_TaggedValueStrongReference, 0x05020d00, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_MobStrongReference, 0x05020e00, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_MobSlotStrongReference, 0x05020f00, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_LocatorStrongReference, 0x05021000, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_FileDescriptorStrongReference, 0x05021100, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_IdentificationStrongReference, 0x05021200, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_EssenceDataStrongReference, 0x05021300, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_DataDefinitionStrongReference, 0x05021400, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_ContainerDefinitionStrongReference, 0x05021500, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_CodecDefinitionStrongReference, 0x05021600, 0x02)

// Vectors and sets of strong references
CRAVEL_TYPE_UID(kAAFTypeID_ComponentStrongReferenceVector, 0x05060100, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_MobSlotStrongReferenceVector, 0x05060200, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_IdentificationStrongReferenceVector, 0x05060300, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_LocatorStrongReferenceVector, 0x05060400, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_TaggedValueStrongReferenceVector, 0x05060500, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_FileDescriptorStrongReferenceVector, 0x05060b00, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_MobStrongReferenceSet, 0x05050100, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_EssenceDataStrongReferenceSet, 0x05050200, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_DataDefinitionStrongReferenceSet, 0x05050300, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_ContainerDefinitionStrongReferenceSet, 0x05050400, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_CodecDefinitionStrongReferenceSet, 0x05050500, 0x02)

// Weak references
CRAVEL_TYPE_UID(kAAFTypeID_DataDefinitionWeakReference, 0x05010300, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_ContainerDefinitionWeakReference, 0x05010400, 0x02)
CRAVEL_TYPE_UID(kAAFTypeID_CodecDefinitionWeakReference, 0x05010500, 0x02)

#undef CRAVEL_TYPE_UID
