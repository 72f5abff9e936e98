// A small reader of the two MXF structures the sample side needs without the AAF runtime: the
// partition pack and the index table segment. It works on buffers the caller has read, hands out
// records allocated through two replaceable hooks, and answers NLEMXF_ReturnCode values.
//
// Numbers in the file are big-endian and stored here in host order; labels are kept byte for byte.
// The end of the buffer inside a partition pack, or inside an index segment outside its entry
// array, is thrown as NLEMXF_EOFError for the caller to catch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pemmit_build.h"

namespace Vesk::Impl {

struct NLEMXF_UL {
    uint8_t bytes[16];
};

struct NLEMXFPartition {
    NLEMXF_UL key;
    uint32_t length;  // the low 32 bits of the pack's BER length
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint32_t kagSize;
    uint64_t thisPartition;
    uint64_t previousPartition;
    uint64_t footerPartition;
    uint64_t headerByteCount;
    uint64_t indexByteCount;
    uint32_t indexSID;
    uint64_t bodyOffset;
    uint32_t bodySID;
    NLEMXF_UL operationalPattern;
    uint32_t essenceContainerCount;
    uint32_t essenceContainerItemSize;  // 16 in a record that parsed
    NLEMXF_UL* essenceContainers;       // null when the count is 0
    // Where the partition's index table starts: this partition + header bytes + the pack and its
    // fill. Set by the four-byte reading when the index byte count is not 0, else 0.
    uint64_t indexTableOffset;
};

struct NLEMXF_DeltaEntry {
    int8_t posTableIndex;
    uint8_t slice;
    uint32_t elementDelta;
};

struct NLEMXF_Rational {
    int32_t numerator;
    int32_t denominator;
};

struct NLEMXF_IndexEntry {
    int8_t temporalOffset;
    int8_t keyFrameOffset;
    uint8_t flags;
    uint64_t streamOffset;        // as stored: from the first byte of the essence element's value
    uint32_t* sliceOffsets;       // slice-count values, or null
    NLEMXF_Rational* posTable;    // pos-table-count pairs, or null
};

struct NLEMXF_IndexTable {
    NLEMXF_UL key;
    uint8_t length[9];  // the segment's value length as a 9-byte BER long form
    uint8_t instanceUID[16];
    uint32_t indexEditRateNumerator;
    uint32_t indexEditRateDenominator;
    int64_t indexStartPosition;
    int64_t indexDuration;
    uint32_t editUnitByteCount;
    uint32_t indexSID;
    uint32_t bodySID;
    uint8_t sliceCount;
    uint8_t posTableCount;
    uint32_t deltaEntryCount;
    uint32_t deltaEntryItemSize;
    NLEMXF_DeltaEntry* deltaEntries;
    uint32_t indexEntryCount;
    uint32_t indexEntryItemSize;
    NLEMXF_IndexEntry* indexEntries;
};

typedef int32_t NLEMXF_ReturnCode;
inline constexpr NLEMXF_ReturnCode NLEMXF_Success = 0;
inline constexpr NLEMXF_ReturnCode NLEMXF_ShortBuffer = 1;
inline constexpr NLEMXF_ReturnCode NLEMXF_NullPointer = 5;
inline constexpr NLEMXF_ReturnCode NLEMXF_AlreadyParsed = 6;
inline constexpr NLEMXF_ReturnCode NLEMXF_IndefiniteLength = 8;
inline constexpr NLEMXF_ReturnCode NLEMXF_OutputTooSmall = 9;
inline constexpr NLEMXF_ReturnCode NLEMXF_BadLengthSize = 10;
inline constexpr NLEMXF_ReturnCode NLEMXF_Unsupported = 11;
inline constexpr NLEMXF_ReturnCode NLEMXF_OutOfMemory = 18;
inline constexpr NLEMXF_ReturnCode NLEMXF_NotIndexSegment = 20;

inline bool Succeeded(NLEMXF_ReturnCode code) { return code == NLEMXF_Success; }

// The end-of-data signal, thrown as this text.
inline constexpr const char* NLEMXF_EOFError = "EOF";

// Where every record and array comes from and goes back to; the system's by default.
extern void* (*fAlloc)(size_t size);
extern void (*fFree)(void* block);

// What PeekUL recognises; 4, 8, 9, 10, 12, 14 and 19 are not produced.
enum NLEMXF_KeyKind : int32_t {
    kNLEMXFHeaderPartition = 0,
    kNLEMXFPrimerPack = 1,
    kNLEMXFPreface = 2,
    kNLEMXFContentStorage = 3,
    kNLEMXFFilePackage = 5,
    kNLEMXFTrack = 6,
    kNLEMXFSequence = 7,
    kNLEMXFSourceClip = 11,
    kNLEMXFTimecode12M = 13,
    kNLEMXFRGBADescriptor = 15,
    kNLEMXFCDCIDescriptor = 16,
    kNLEMXFSoundDescriptor = 17,
    kNLEMXFMaterialPackage = 18,
    kNLEMXFIdentification = 20,
    kNLEMXFBodyPartition = 21,
    kNLEMXFFooterPartition = 22,
    kNLEMXFFill = 23,
    kNLEMXFIndexTableSegment = 24,
    kNLEMXFRandomIndexPack = 25,
    kNLEMXFOther = 26,
};

// Copies `count` bytes and advances the cursor; fewer than `count` bytes before `end` throws
// NLEMXF_EOFError and copies nothing. With `swap`, 2-, 4- and 8-byte values are reversed.
void memRead(const uint8_t*& cursor, void* destination, size_t count, bool swap, const uint8_t* end);
void SwapInPlace(void* value, size_t size);

// One BER length at the cursor; `bufferSize` counts the bytes available there, the first
// included. The first byte is consumed whenever there is one.
NLEMXF_ReturnCode ReadBERLength(const uint8_t** cursor, uint64_t bufferSize, uint64_t* value, uint32_t* size);
// The value as a BER length of exactly `berSize` bytes.
NLEMXF_ReturnCode MakeBERLength(uint8_t* output, uint32_t outputSize, uint32_t berSize, uint64_t value);

// The kind of the 16 bytes at the cursor; the caller makes sure 16 bytes are there.
NLEMXF_KeyKind PeekUL(const uint8_t* cursor);

// The partition pack at the buffer's start, its and a following fill item's lengths read in the
// given form. The record is stored as soon as it exists: free it whatever the result.
NLEMXF_ReturnCode ParseNLEMXFPartition(const uint8_t* buffer, uint64_t size, NLEMXFPartition** partition,
                                       PartitionLengthForm lengths = PartitionLengthForm::BER);
// The index table segment at the buffer's start; `*table` must be null. A segment cut short is a
// success with the entries read completely. `*consumed`, when given, gains the bytes read, unless
// the parse ends before reading (6, 18, 20).
NLEMXF_ReturnCode ParseNLEMXFIndexTable(const uint8_t* buffer, uint64_t size, NLEMXF_IndexTable** table,
                                        uint32_t* consumed = nullptr);
void FreeNLEMXFPartition(NLEMXFPartition* partition);
void FreeNLEMXFIndexTable(NLEMXF_IndexTable* table);

}  // namespace Vesk::Impl
