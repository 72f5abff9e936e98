// Value types of the host's AAF runtime (Cravel), under the published AAF type names.
//
// Identifiers share the component framework's 16-byte layout: aafUID_t and IID are lornUID, and
// the AAF interfaces rest on the framework's root interface, so one owning pointer type serves
// both. Characters are wchar_t (four bytes here); every buffer size the AAF calls take or report
// is a count of bytes that includes the terminating zero.
#pragma once

#include <cstdint>

#include "lorn/lorn_types.h"
#include "lorn/lorn_unknown.h"

// Gives callers and the runtime one set of plain data types, so that a value can pass as raw bytes
// between host structs and stored properties. The record types laid out in builtin.cpp mirror
// several structs here member by member, so changing a field's width, order or padding here means
// changing the matching record there. Enumerated kinds are integer typedefs with unnamed or tagged
// enums beside them, which fixes their width and lets a variable hold a value outside the listed
// ones.
typedef int8_t aafInt8;
typedef int16_t aafInt16;
typedef int32_t aafInt32;
typedef int64_t aafInt64;
typedef uint8_t aafUInt8;
typedef uint16_t aafUInt16;
typedef uint32_t aafUInt32;
typedef uint64_t aafUInt64;

// Signed, so a code with its top bit set compares below zero; by the usual HRESULT convention that
// is a failure.
typedef int32_t HRESULT;
typedef HRESULT AAFRESULT;

// Four bytes wide, while the stored Boolean type in builtin.cpp is an enum over a one-byte
// integer. The two must be converted by value, not copied as bytes.
typedef aafInt32 aafBoolean_t;
inline constexpr aafBoolean_t kAAFFalse = 0;
inline constexpr aafBoolean_t kAAFTrue = 1;

typedef wchar_t aafCharacter;
typedef const aafCharacter* aafCharacter_constptr;
typedef aafCharacter* aafString_t;

typedef aafUInt8* aafMemPtr_t;
typedef const aafUInt8* aafMemConstPtr_t;
typedef aafUInt8* aafDataBuffer_t;

typedef aafInt64 aafPosition_t;
typedef aafInt64 aafLength_t;
typedef const aafLength_t& aafLength_constref;
typedef aafInt64 aafFrameOffset_t;
typedef aafInt64 aafFrameLength_t;
typedef aafUInt32 aafSlotID_t;
typedef aafUInt32 aafNumSlots_t;

// The root interface and the identifier type are the component framework's.
typedef ILornUnknown IUnknown;
typedef lornUID aafUID_t;
typedef lornUID IID;
typedef const IID& REFIID;
typedef const aafUID_t& aafUID_constref;
typedef const aafUID_t* aafUID_constptr;
typedef aafUID_t aafClassID_t;

struct aafRational_t {
    aafInt32 numerator;
    aafInt32 denominator;
};
typedef const aafRational_t& aafRational_constref;

// A SMPTE basic UMID as AAF holds it: label, length, instance number, material number (a UID).
struct aafMobID_t {
    aafUInt8 SMPTELabel[12];
    aafUInt8 length;
    aafUInt8 instanceHigh;
    aafUInt8 instanceMid;
    aafUInt8 instanceLow;
    // Starts at offset 16 (12 + 1 + 3 single bytes), already aligned for its 32-bit first field,
    // so the struct is 32 bytes without padding. Its integer fields are in host order, which is
    // why UMIDBytesToMobID assembles them byte by byte instead of copying all 32 bytes.
    aafUID_t material;
};
typedef const aafMobID_t& aafMobID_constref;

struct aafDateStruct_t {
    aafInt16 year;
    aafUInt8 month;
    aafUInt8 day;
};
struct aafTimeStruct_t {
    aafUInt8 hour;
    aafUInt8 minute;
    aafUInt8 second;
    aafUInt8 fraction;  // hundredths of a second
};
struct aafTimeStamp_t {
    aafDateStruct_t date;
    aafTimeStruct_t time;
};
typedef const aafTimeStamp_t& aafTimeStamp_constref;

struct aafVersionType_t {
    aafInt8 major;
    aafInt8 minor;
};

typedef aafInt32 aafDropType_t;
inline constexpr aafDropType_t kAAFTcNonDrop = 0;
inline constexpr aafDropType_t kAAFTcDrop = 1;

// The Timecode class stores these as three separate properties, not as one record, with the start
// in 64 bits and the rate in 16. The drop flag is four bytes here and a one-byte Boolean there.
struct aafTimecode_t {
    aafFrameOffset_t startFrame;
    aafDropType_t drop;
    aafUInt16 fps;
};

// The same three parts appear in builtin.cpp as SourceID and SourceMobSlotID on SourceReference
// and StartTime on SourceClip. Four bytes of alignment padding normally follow the slot id, so
// compare field by field, not with memcmp.
struct aafSourceRef_t {
    aafMobID_t sourceID;
    aafSlotID_t sourceSlotID;
    aafPosition_t startTime;
};

typedef aafUInt8 aafProductReleaseType_t;
enum : aafProductReleaseType_t {
    kAAFVersionUnknown = 0,
    kAAFVersionReleased = 1,
    kAAFVersionDebug = 2,
    kAAFVersionPatched = 3,
    kAAFVersionBeta = 4,
    kAAFVersionPrivateBuild = 5,
};

struct aafProductVersion_t {
    aafUInt16 major;
    aafUInt16 minor;
    aafUInt16 tertiary;
    aafUInt16 patchLevel;
    // Ends at byte 9, and two-byte alignment rounds the struct up to 10. builtin.cpp sets the
    // record's size from sizeof for this reason.
    aafProductReleaseType_t type;
};

typedef const aafProductVersion_t& aafProductVersion_constref;

// The strings and the version are held by pointer, so copying the struct shares them with the
// original.
struct aafProductIdentification_t {
    aafCharacter* companyName;
    aafCharacter* productName;
    aafCharacter* productVersionString;
    aafUID_t productID;
    aafCharacter* platform;
    aafProductVersion_t* productVersion;
};
typedef const aafProductIdentification_t* aafProductIdentification_constptr;

typedef aafInt32 aafMobKind_t;
enum : aafMobKind_t {
    kAAFCompMob = 0,
    kAAFMasterMob = 1,
    kAAFFileMob = 2,
    kAAFTapeMob = 3,
    kAAFFilmMob = 4,
    kAAFPrimaryMob = 5,
    kAAFAllMob = 6,
    kAAFPhysicalMob = 7,
};

typedef aafInt32 aafSearchTag_t;
enum : aafSearchTag_t {
    kAAFNoSearch = 0,
    kAAFByMobID = 1,
    kAAFByMobKind = 2,
    kAAFByName = 3,
    kAAFByClass = 4,
    kAAFByDataDef = 5,
    kAAFByMediaCrit = 6,
    kAAFByUsageCode = 7,
};

typedef aafInt32 aafCriteriaType_t;
enum : aafCriteriaType_t {
    kAAFAnyRepresentation = 0,
    kAAFFastestRepresentation = 1,
    kAAFBestFidelityRepresentation = 2,
    kAAFSmallestRepresentation = 3,
    kAAFUseRepresentationProc = 4,
};

// The tag tells which union member is in use, in the same order: 1 goes with mobID, 2 with
// mobKind, and so on to 7 with usageCode. Reading another member gives meaningless bytes, and
// kAAFNoSearch goes with none.
struct aafSearchCrit_t {
    aafSearchTag_t searchTag;
    union {
        aafMobID_t mobID;
        aafMobKind_t mobKind;
        aafString_t name;
        aafClassID_t objClass;
        aafUID_t datadef;
        aafCriteriaType_t mediaCrit;
        aafUID_t usageCode;
    } tags;
};

struct aafMediaCriteria_t {
    aafCriteriaType_t type;
    void* proc;
};

typedef aafInt32 aafOperationChoice_t;
enum : aafOperationChoice_t {
    kAAFFindNull = 0,
    kAAFFindIncoming = 1,
    kAAFFindOutgoing = 2,
    kAAFFindRender = 3,
};

typedef aafInt32 aafDepend_t;
enum : aafDepend_t {
    kAAFNoFollowDepend = 0,
    kAAFFollowDepend = 1,
};

typedef aafInt32 aafIncMedia_t;
enum : aafIncMedia_t {
    kAAFNoIncludeMedia = 0,
    kAAFIncludeMedia = 1,
};

typedef aafInt32 aafFileAccess_t;
enum _aafFileAccess_e : aafFileAccess_t {
    kAAFFileAccess_none = 0,
    kAAFFileAccess_read = 1,
    kAAFFileAccess_write = 2,
    // Equals read | write (1 | 2 = 3), so the values also work as bit flags.
    kAAFFileAccess_modify = 3,
};

typedef aafInt32 aafFileExistence_t;
// Starts at 1, so a zeroed variable names neither choice.
enum _aafFileExistence_e : aafFileExistence_t {
    kAAFFileExistence_new = 1,
    kAAFFileExistence_existing = 2,
};

typedef aafInt32 aafFileFormat_t;
enum : aafFileFormat_t {
    kAAFEssence = 0,
    kAAFForeignMedia = 1,
};

typedef aafInt32 aafFileRev_t;
enum : aafFileRev_t {
    kAAFRev1 = 0,
    kAAFRev2 = 1,
};

typedef aafUInt8 aafFrameLayout_t;
enum : aafFrameLayout_t {
    kAAFFullFrame = 0,
    kAAFSeparateFields = 1,
    kAAFOneField = 2,
    kAAFMixedFields = 3,
    kAAFSegmentedFrame = 4,
};

typedef aafUInt8 aafColorSiting_t;
enum : aafColorSiting_t {
    kAAFCoSiting = 0,
    kAAFAveraging = 1,
    kAAFThreeTap = 2,
    kAAFQuincunx = 3,
    kAAFRec601 = 4,
    // Needs the whole unsigned byte; in a signed 8-bit type it would turn into -1 and no longer
    // match the stored value.
    kAAFUnknownSiting = 255,
};

typedef aafUInt8 aafContentScanningType_t;
enum : aafContentScanningType_t {
    kAAFContentScanning_NotKnown = 0,
    kAAFContentScanning_Progressive = 1,
    kAAFContentScanning_Interlace = 2,
    kAAFContentScanning_Mixed = 3,
};

typedef aafUInt8 aafRGBAComponentKind_t;
enum : aafRGBAComponentKind_t {
    kAAFCompNull = 0x00,
    kAAFCompNone = 0x30,
    kAAFCompAlpha = 0x41,
    kAAFCompBlue = 0x42,
    kAAFCompFill = 0x46,
    kAAFCompGreen = 0x47,
    kAAFCompPalette = 0x50,
    kAAFCompRed = 0x52,
};

struct aafRGBAComponent_t {
    aafRGBAComponentKind_t Code;
    aafUInt8 Size;
};

typedef aafInt32 eAAFTypeCategory_t;
// The category tells which fields of a type definition carry meaning. In builtin.cpp, renames and
// enums fill a base, arrays, sets and strings an element, references a target class, and records
// their members and offsets.
enum : eAAFTypeCategory_t {
    kAAFTypeCatUnknown = 0,
    kAAFTypeCatInt = 1,
    kAAFTypeCatCharacter = 2,
    kAAFTypeCatStrongObjRef = 3,
    kAAFTypeCatWeakObjRef = 4,
    kAAFTypeCatRename = 5,
    kAAFTypeCatEnum = 6,
    kAAFTypeCatFixedArray = 7,
    kAAFTypeCatVariableArray = 8,
    kAAFTypeCatSet = 9,
    kAAFTypeCatRecord = 10,
    kAAFTypeCatStream = 11,
    kAAFTypeCatString = 12,
    kAAFTypeCatExtEnum = 13,
    kAAFTypeCatIndirect = 14,
    kAAFTypeCatOpaque = 15,
    kAAFTypeCatEncoded = 16,
};
