// Half-precision numbers of the camera's colour decision (ASC CDL) and the texts of its four number
// lists. A CDL vector holds slope red, green, blue (0-2), offset (3-5), power (6-8) and saturation
// (9); it may be shorter, missing positions taking 1, 1, 1, 0, 0, 0, 1, 1, 1, 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trelkit/klv/types.h"

// Round to nearest, ties to even; magnitudes below 2^-24 become a signed zero and finite values
// from 65504 up to 65536 saturate at 65504; a not-a-number keeps a non-zero payload.
Binary16 toBinary16(float value);  // "valid value" for finite values of magnitude 65536 or more

// Decimal text with `precision` significant digits (1 to 6), from the value truncated to 14
// decimal places: 1.0000, 0.50000, 65504, 5.9605e-8 at precision 5.
std::string formatBinary16(const Binary16& value, int precision);  // "valid precision", "Binary16 is finite"

std::string formatSlope(const std::vector<Binary16>& cdl);
std::string formatOffset(const std::vector<Binary16>& cdl);
std::string formatPower(const std::vector<Binary16>& cdl);
std::string formatSaturation(const std::vector<Binary16>& cdl);

// Reads the list's numbers (white-space separated, classic notation) into their positions,
// extending a shorter vector with defaults first. Text after the last number is not read.
void parseSlope(const std::string& text, std::vector<Binary16>& cdl);       // "valid ASCCDLSlope"
void parseOffset(const std::string& text, std::vector<Binary16>& cdl);      // "valid ASCCDLOffset"
void parsePower(const std::string& text, std::vector<Binary16>& cdl);       // "valid ASCCDLPower"
void parseSaturation(const std::string& text, std::vector<Binary16>& cdl);  // "valid ASCCDLSaturation"

std::vector<Binary16> makeZeroASCCDL();
