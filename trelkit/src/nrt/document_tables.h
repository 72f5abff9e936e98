// Names and identifiers that the coder and the parser of the non-real-time metadata document share:
// the acquisition groups, the user-defined set identifiers and the tags of their dark items.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "trelkit/klv/types.h"
#include "trelkit/metadata/keys.h"

namespace nrt_document {

inline const char* const kCameraGroup = "CameraUnitMetadataSet";
inline const char* const kLensGroup = "LensUnitMetadataSet";
inline const char* const kRawCameraGroup = "OrvaneVantorCameraMetadataSet";
inline const char* const kCookeLensGroup = "CookeProtocolLensMetadataSet";

// The identifiers the parser gives new user-defined sets; the coder compares all bytes but 10 and 11.
inline constexpr KLVKey kRawCameraIdentifier =
    makeKLVKey({0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C, 0x20, 0x50, 0x00, 0x00, 0xF0, 0xC0, 0x11, 0x81});
inline constexpr KLVKey kCookeLensIdentifier =
    makeKLVKey({0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C, 0x20, 0x4F, 0x00, 0x01, 0xF0, 0xC0, 0x11, 0x81});

inline bool matchesIdentifierPattern(const KLVKey& identifier, const KLVKey& pattern) {
    for (size_t i = 0; i < 16; ++i)
        if (i != 10 && i != 11 && identifier[i] != pattern[i]) return false;
    return true;
}

namespace tag {
inline constexpr uint16_t EffectiveMarkerCoverage = 0xE101;
inline constexpr uint16_t EffectiveMarkerAspectRatio = 0xE102;
inline constexpr uint16_t CameraProcessDiscriminationCode = 0xE103;
inline constexpr uint16_t RotaryShutterMode = 0xE104;
inline constexpr uint16_t RawBlackCodeValue = 0xE105;
inline constexpr uint16_t RawGrayCodeValue = 0xE106;
inline constexpr uint16_t RawWhiteCodeValue = 0xE107;
inline constexpr uint16_t MonitoringCharacteristics = 0xE108;
inline constexpr uint16_t MonitoringDescriptions = 0xE109;
inline constexpr uint16_t MonitoringBaseCurve = 0xE10B;
inline constexpr uint16_t CookeLensAttributes = 0x8007;
}  // namespace tag

// ImageSensorReadoutMode names by code; other codes are written as numbers.
struct ReadoutModeName {
    uint8_t code;
    const char* name;
};
inline constexpr ReadoutModeName kReadoutModeNames[] = {
    {0, "InterlacedField"}, {1, "InterlacedFrame"}, {2, "ProgressiveFrame"}, {255, "UndefinedMethod"}};

// The master metadata under the standard pointer the essence-format functions take; it keeps the
// record's own pointer alive.
template <typename To, typename From>
std::shared_ptr<To> shareAsStd(const boost::shared_ptr<From>& pointer) {
    return std::shared_ptr<To>(pointer.get(), [keep = pointer](To*) {});
}

}  // namespace nrt_document
