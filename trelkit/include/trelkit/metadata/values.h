// Value types of header-metadata properties: UMIDs, timestamps, product versions and RGBA layouts,
// with the kit's UTC clock and UMID making.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "trelkit/klv/types.h"

// A basic (32-byte) or extended (64-byte) UMID. A default one is a new basic UMID of material
// type 0x0F (makeUMID).
struct UMID {
    bool extended = false;
    unsigned char bytes[64] = {};

    UMID();
    size_t size() const { return extended ? 64 : 32; }
};
bool operator==(const UMID& a, const UMID& b);

// Year, month, day, hour, minute, second and quarter-milliseconds, in UTC. A default one is the
// time of the kit's clock, in whole seconds.
struct MXFTimestamp {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0, quarterMilliseconds = 0;

    MXFTimestamp();
    MXFTimestamp(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second,
                 uint8_t quarterMilliseconds);
};
bool operator==(const MXFTimestamp& a, const MXFTimestamp& b);

struct MXFProductVersion {
    uint16_t major = 0, minor = 0, patch = 0, build = 0, release = 0;
};
bool operator==(const MXFProductVersion& a, const MXFProductVersion& b);

// Eight (component code, depth) pairs; unused pairs are zero.
struct RGBALayout {
    struct Component {
        uint8_t code = 0;
        uint8_t depth = 0;
    };
    Component components[8];
};
bool operator==(const RGBALayout& a, const RGBALayout& b);

// The AES3 channel-status block of one audio channel, byte 0 first. A default one has byte 0
// 0x01 and the rest 0.
struct AES3ChannelStatusData {
    unsigned char bytes[24] = {0x01};
};
bool operator==(const AES3ChannelStatusData& a, const AES3ChannelStatusData& b);

// Fills `umid` (keeping its form) with the UMID label, `materialType`, the length byte of its
// form, instance number 0 and a new UUID as material number.
void makeUMID(UMID& umid, uint8_t materialType);

namespace util {

// The kit's clock: the current UTC time as a timestamp, in whole seconds (quarter-milliseconds 0).
MXFTimestamp utc_now();

// Tests: the time the kit's clock answers from now on; an empty function restores the system clock.
void SetUTCClockForTesting(std::function<std::chrono::system_clock::time_point()> clock);

}  // namespace util
