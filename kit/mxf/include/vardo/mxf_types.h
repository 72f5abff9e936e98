// Value types and status codes of the Kivo MXF library (Vardo).
//
// Keys, labels and UMIDs are held as the bytes a file stores; time stamps and rationals as
// numbers (coded big-endian by the sets that write them). All are plain values, passed by value.
#pragma once

#include <cstdint>
#include <cstring>

// A 16-byte key, universal label or UUID.
struct MXFKEYTag {
    unsigned char data[16];
};

// A 32-byte basic UMID.
struct MXFUMIDTag {
    unsigned char data[32];
};

// An MXF time stamp: the year, then month 1-12, day, hour, minute, second and the fraction byte
// (quarter milliseconds). All zero means "never set".
struct MXFTIMESTAMPTag {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t quarterMilliSecond;
};

struct MXFRATIONALTag {
    int32_t numerator;
    int32_t denominator;
};

// One entry of the random index pack.
struct MXF_PARTITION_INFOTag {
    int64_t byteOffset;  // the partition's offset in the file
    uint32_t bodySID;
};

// One primer entry: a local tag and the universal label it stands for.
struct MXFLOCALTAGENTRYTag {
    uint16_t localTag;
    MXFKEYTag ul;
};

// One index entry of an index table segment: the entry's three bytes, the edit unit's byte
// offset in its essence stream and up to 16 slice offsets.
struct MXFINDEXENTRYTag {
    int8_t temporalOffset;
    int8_t keyFrameOffset;
    uint8_t flags;
    int64_t streamOffset;
    uint32_t sliceOffset[16];
};

// One delta entry of an index table segment.
struct MXFDELTAENTRYTag {
    int8_t posTableIndex;
    uint8_t slice;
    uint32_t elementDelta;
};

// Whole-value comparison: every one of the 16 bytes, the version byte included.
inline bool operator==(const MXFKEYTag& a, const MXFKEYTag& b) {
    return std::memcmp(a.data, b.data, sizeof a.data) == 0;
}
inline bool operator!=(const MXFKEYTag& a, const MXFKEYTag& b) { return !(a == b); }
inline bool operator==(const MXFUMIDTag& a, const MXFUMIDTag& b) {
    return std::memcmp(a.data, b.data, sizeof a.data) == 0;
}
inline bool operator!=(const MXFUMIDTag& a, const MXFUMIDTag& b) { return !(a == b); }

// Status codes of the library: 0 for success, otherwise one of these (32-bit values answered as
// positive `long` results).
namespace vardo {

constexpr long kMXFSuccess = 0;
constexpr long kMXFFormatError = 0xFFF8FFFF;       // format check, size mismatch, missing part
constexpr long kMXFInvalidArgument = 0xFFF8FFFE;   // null pointer, wrong key, index out of range
constexpr long kMXFAllocationFailed = 0xFFF8FFFD;  // an object or buffer cannot be made
constexpr long kMXFNotReady = 0xFFF8FFFC;          // not open, header not read, no layout
constexpr long kMXFIOError = 0xFFF8FFFB;           // open, read, seek or write failure
constexpr long kMXFUnsupported = 0xFFF8FFFA;       // unsupported clip type or thumbnail format
constexpr long kMXFNothing = 0xFFF8FFF9;           // nothing there: length 0, item absent, past end
constexpr long kMXFMismatch = 0xFFF8FFF8;          // picture and sound files of a clip disagree

}  // namespace vardo
