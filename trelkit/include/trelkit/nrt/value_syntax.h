// Generic value texts of the non-real-time metadata document: numbers, keywords, labels, UMIDs and
// date-times, each with one writer and one reader. Every number goes through a string stream bound
// to the classic locale, so no user locale changes a text. Readers throw util::assertion_failure
// with a fixed condition text ("valid UInt16") for text outside their syntax and change nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "trelkit/klv/types.h"
#include "trelkit/metadata/values.h"
#include "trelkit/nrt/document.h"

namespace Durnwell {

// Input string stream over a copy of the text, in the classic locale.
class istringstream_classic : public std::istringstream {
public:
    explicit istringstream_classic(const std::string& text);
    ~istringstream_classic() override;
};

// Output string stream in the classic locale.
class ostringstream_classic : public std::ostringstream {
public:
    ostringstream_classic();
    ~ostringstream_classic() override;
};

}  // namespace Durnwell

// Numbers: one number at the start of the text (after white space); what follows it is not read.
uint8_t parseUInt8(const std::string& text);        // "valid UInt8"
uint16_t parseUInt16(const std::string& text);      // "valid UInt16"
uint16_t parseUInt16Hex(const std::string& text);   // "valid UInt16 (hex)", either case
uint64_t parseUInt64(const std::string& text);      // "valid UInt64"

// Keywords: the whole text, byte for byte.
bool parseBoolean(const std::string& text);            // "true", "false"; "valid Boolean"
bool parseRotaryShutterMode(const std::string& text);  // "ON", "OFF"; "valid RotaryShutterMode"
// 0 "OK", 1 "NG", 2 "KEEP", 3 "none" (only with allowNone); "valid TargetMaterialStatus".
uint32_t parseTargetMaterialStatus(const std::string& text, bool allowNone);
std::string formatTargetMaterialStatus(uint32_t code, bool allowNone);
// Curve names (0 "ContentVideo" ... 6 "ACESProxy", 255 "Undefined"), other codes in decimal.
uint8_t parseGammaForCDL(const std::string& text);  // "valid UInt8"
std::string formatGammaForCDL(uint8_t code);

// Labels: a name of captureGammaNames, else 32 hexadecimal digits (upper case when written).
KLVKey parseLabel(const std::string& text);  // "valid label"; digits after the 32nd are not read
std::optional<KLVKey> findLabelByName(const std::string& text);
std::string formatLabelHex(const KLVKey& label);
std::string formatLabel(const KLVKey& label);

// Basic UMIDs as 64 hexadecimal digits.
UMID parseBasicUMID(const std::string& text);  // "valid basic UMID"
std::string formatUMID(const UMID& umid);      // "basic UMID" for an extended one

// Date-times: YYYY-MM-DDThh:mm:ss[.f][Z|+hh:mm|-hh:mm]; a date with an offset is held in UTC.
MXFTimestamp parseDateTime(const std::string& text);  // "valid dateTimeType"
// The zone designator after the seconds ("Z", "+09:00", "-05:00"), or empty.
std::string zoneDesignator(const std::string& text);
// Whole seconds followed by `zone`, the clock time unconverted.
std::string formatDateTime(const MXFTimestamp& timestamp, const std::string& zone);
// The clock time in `zone` of a time held in UTC: shifted by a numeric offset ("+09:00"), unchanged
// for any other zone ("Z", empty); "valid dateTimeType" when the year leaves 0 to 65535.
MXFTimestamp zoneClockTime(const MXFTimestamp& utc, const std::string& zone);

// Stream forms; each leaves the stream's base, white-space skipping, fill and locale as it found
// them and reports failure only through the stream's state. Dotted hexadecimal bytes
// (06.0E.2B.34...) for labels and UMIDs (32 bytes basic, 64 extended).
std::istream& readLabel(std::istream& in, KLVKey& label);
std::istream& readUMID(std::istream& in, UMID& umid);
// Refuses (fails the stream for) fields out of range, an offset beyond 23:59 and a year that
// leaves 0 to 65535 after conversion to UTC.
std::istream& readTimestamp(std::istream& in, MXFTimestamp& timestamp);
// YYYY-MM-DDThh:mm:ss.fff
std::ostream& writeTimestamp(std::ostream& out, const MXFTimestamp& timestamp);

std::string formatUnsigned(uint64_t value);
std::string formatInt64(int64_t value);
std::string formatHex16(uint16_t value);  // 00AB
std::string formatHexBytes(const unsigned char* bytes, size_t count);
std::string formatOnOff(bool value);
std::string formatRational(const MXFRational& value, char separator);  // 16/9, 16:9

// The attribute of that qualified name; four empty texts when the element has none.
XMLAttribute findAttribute(const XMLAttributes& attributes, const std::string& name);
