/*
 * Gives the metadata value types their defaults and comparisons, and supplies current UTC time and
 * new UMIDs. Default-constructed timestamps take their value from utc_now, so the replaceable
 * clock reaches them as well.
 */
#include "trelkit/metadata/values.h"

#include <cstring>
#include <ctime>

#include "trelkit/klv/util.h"

namespace {

// An empty function means the system clock. The local static is built on first use, so static
// initializers elsewhere can call in early.
std::function<std::chrono::system_clock::time_point()>& clockOverride() {
    static std::function<std::chrono::system_clock::time_point()> clock;
    return clock;
}

}  // namespace

// makeUMID reads extended, so that member needs its value before this body runs. Two default UMIDs
// differ, as each draws a new UUID.
UMID::UMID() { makeUMID(*this, 0x0F); }

bool operator==(const UMID& a, const UMID& b) {
    // Comparing the flag first means a.size() is used only when both sides have the same form.
    return a.extended == b.extended && std::memcmp(a.bytes, b.bytes, a.size()) == 0;
}

MXFTimestamp::MXFTimestamp() { *this = util::utc_now(); }

MXFTimestamp::MXFTimestamp(uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s, uint8_t q)
    : year(y), month(mo), day(d), hour(h), minute(mi), second(s), quarterMilliseconds(q) {}

bool operator==(const MXFTimestamp& a, const MXFTimestamp& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.quarterMilliseconds == b.quarterMilliseconds;
}

bool operator==(const MXFProductVersion& a, const MXFProductVersion& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.build == b.build &&
           a.release == b.release;
}

bool operator==(const AES3ChannelStatusData& a, const AES3ChannelStatusData& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool operator==(const RGBALayout& a, const RGBALayout& b) {
    for (int i = 0; i < 8; ++i) {
        if (a.components[i].code != b.components[i].code || a.components[i].depth != b.components[i].depth) {
            return false;
        }
    }
    return true;
}

// Fills the first 32 bytes: 10 of label, type, 0x23, length, three zeros and 16 of UUID. The
// length counts the bytes after itself: 32 - 13 = 19 = 0x13, or 64 - 13 = 51 = 0x33. Bytes from 32
// on are left alone.
void makeUMID(UMID& umid, uint8_t materialType) {
    static const unsigned char kLabel[10] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01};
    std::memcpy(umid.bytes, kLabel, 10);
    umid.bytes[10] = materialType;
    umid.bytes[11] = 0x23;
    umid.bytes[12] = umid.extended ? 0x33 : 0x13;
    umid.bytes[13] = umid.bytes[14] = umid.bytes[15] = 0;
    const MXFUID material = util::create_uuid();
    std::memcpy(umid.bytes + 16, material.bytes, 16);
}

namespace util {

MXFTimestamp utc_now() {
    using namespace std::chrono;
    const system_clock::time_point now = clockOverride() ? clockOverride()() : system_clock::now();
    // Whole seconds: the fraction is not kept (quarter-milliseconds 0).
    const std::time_t seconds = static_cast<std::time_t>(floor<std::chrono::seconds>(now).time_since_epoch().count());
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    // The seven-argument constructor is required: the default one calls utc_now and would recurse.
    // gmtime_r counts years from 1900 and months from 0.
    return MXFTimestamp(static_cast<uint16_t>(fields.tm_year + 1900), static_cast<uint8_t>(fields.tm_mon + 1),
                        static_cast<uint8_t>(fields.tm_mday), static_cast<uint8_t>(fields.tm_hour),
                        static_cast<uint8_t>(fields.tm_min), static_cast<uint8_t>(fields.tm_sec), 0);
}

// Passing an empty function brings the system clock back.
void SetUTCClockForTesting(std::function<std::chrono::system_clock::time_point()> clock) {
    clockOverride() = std::move(clock);
}

}  // namespace util
