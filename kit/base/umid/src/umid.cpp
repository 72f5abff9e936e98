// Extended UMIDs: time/date, spatial coordinates, codes, factories and the 3D right eye.
#include "nollan/umid.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

#include "mostel/datetime.h"
#include "umid_hex.h"
#include "umid_log.h"

namespace {

// Offsets into the 32 bytes that follow the basic part.
const int kTimeDate = 0;      // bytes 32-39
// The offsets split the 32 bytes without gaps as 8 + 12 + 4 + 4 + 4, so resizing one field moves
// those after it and also affects the lengths written as plain numbers in the getters and setters.
const int kSpatial = 8;       // bytes 40-51
const int kCountry = 20;      // bytes 52-55
const int kOrganisation = 24; // bytes 56-59
const int kUser = 28;         // bytes 60-63

const unsigned char kRateUnknown = 255;

bool IsDigitNibble(unsigned v) { return v <= 9; }
bool IsBcd(unsigned char b) { return IsDigitNibble(b >> 4) && IsDigitNibble(b & 0x0F); }
// Holds only for a byte that IsBcd accepts: 0x59 gives 59, but a nibble above 9 would carry into
// the tens, so 0x1A would read as 20.
unsigned Bcd(unsigned char b) { return (b >> 4) * 10u + (b & 0x0F); }
// Hundreds and above drop out, so 12345 gives 0x45; PutBcdPairs relies on this when it passes its
// whole remaining value.
unsigned char ToBcd(uint64_t v) { return static_cast<unsigned char>(((v / 10) % 10) << 4 | (v % 10)); }

bool AllZero(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// The count has 26 bits: its two lowest sit in the top bits of td[0], above the six-bit rate code,
// and the other 24 follow in td[1] to td[3], lowest byte first. A count of 5 is therefore 01 in
// the top of td[0] and 1 in td[1].
uint32_t FrameCount(const unsigned char* td) {
    return (td[1] + 256u * td[2] + 65536u * td[3]) * 4 + (td[0] >> 6);
}

// Inverse of FrameCount. The rate must be below 64 or it would spill into the count bits; the
// casts cut each shifted count down to its own byte.
void PutFrameCount(unsigned char* td, uint32_t count, unsigned rate) {
    td[0] = static_cast<unsigned char>(count << 6 | rate);
    td[1] = static_cast<unsigned char>(count >> 2);
    td[2] = static_cast<unsigned char>(count >> 10);
    td[3] = static_cast<unsigned char>(count >> 18);
}

// The low 2 * `pairs` decimal digits of `value` as BCD bytes, the lowest pair first.
void PutBcdPairs(unsigned char* out, uint64_t value, unsigned pairs) {
    // Digits beyond the requested pairs are dropped without notice, so callers check the range
    // first.
    for (unsigned i = 0; i < pairs; ++i, value /= 100) out[i] = ToBcd(value);
}

// Six digits, lowest pair first: 59123 is stored as 23 91 05. GetMJD stays at or below 999,999,
// which is what fits here.
void PutMjd(unsigned char* three, long mjd) { PutBcdPairs(three, static_cast<uint64_t>(mjd), 3); }

// Frames per second of a count-rate code as a fraction; false for an unknown code.
bool RateFraction(unsigned rate, uint64_t& numerator, uint64_t& denominator) {
    switch (rate) {
    case 2: numerator = 24; denominator = 1; return true;
    case 4: numerator = 25; denominator = 1; return true;
    case 6: numerator = 30; denominator = 1; return true;
    // 30000/1001 is the exact form of 29.97, so createExtended can count frames without floating
    // point.
    case 7: numerator = 30000; denominator = 1001; return true;
    default: return false;
    }
}

// The largest count of a rate: one day plus one second, less one frame.
bool MaxCount(unsigned rate, uint32_t& max) {
    switch (rate) {
    // 24 * 86401 - 1 = 2073623. The extra second leaves room for 23:59:60, which SetTimeDate
    // stores as second 86400.
    case 2: max = 2073623; return true;
    case 4: max = 2160024; return true;
    case 6: max = 2592029; return true;
    // Drop-frame skips 2 * 54 * 24 = 2592 numbers a day, so the limit is 2592000 - 2592 + 30 - 1 =
    // 2589437.
    case 7: max = 2589437; return true;
    default: return false;
    }
}

// Why eight time/date bytes are refused, or null when they are acceptable.
const char* TimeDateProblem(const unsigned char* td, unsigned char materialType) {
    // Eight zero bytes mean that no time/date is present, which is valid; without this test the
    // check of the eighth byte would refuse them.
    if (AllZero(td, 8)) return nullptr;
    if (!IsBcd(td[4]) || !IsBcd(td[5]) || !IsBcd(td[6])) return "Invalid Modified Julian Date!";
    // The top two bits must be 10; the six below them hold the time-zone code, so all 64 codes
    // pass.
    if (td[7] < 0x80 || td[7] > 0xBF) return "Invalid 8th byte!";
    // For material types below 5 the first four bytes are not judged as a frame count; GetTimeDate
    // likewise does not decode them.
    if (materialType < 5) return nullptr;
    uint32_t max;
    // An unknown rate code has no maximum and is accepted here; GetTimeDate then reports the rate
    // as 255.
    if (MaxCount(td[0] & 0x3F, max) && FrameCount(td) > max) return "Invalid count value!";
    return nullptr;
}

// Longitude in units of 0.00001 degree, lowest pair in c[4]. The mask 0x1F strips the hemisphere
// marker but keeps bit 4, the hundreds digit: 0xF8 and 0x18 both give 18, and with three zero
// bytes 18000000, or 180 degrees.
uint64_t LongitudeDigits(const unsigned char* c) {
    return ((((c[7] & 0x1F) >> 4) * 10u + (c[7] & 0x0F)) * 1000000ull) + Bcd(c[6]) * 10000ull + Bcd(c[5]) * 100ull +
           Bcd(c[4]);
}

// Latitude in the same unit needs only seven digits, so the whole high nibble of c[11] is free for
// the marker and is masked off.
uint64_t LatitudeDigits(const unsigned char* c) {
    return (c[11] & 0x0F) * 1000000ull + Bcd(c[10]) * 10000ull + Bcd(c[9]) * 100ull + Bcd(c[8]);
}

// With these altitude-information codes the high nibble of c[2] holds the PDOP, which leaves five
// altitude digits instead of six.
bool IsPdopCode(unsigned info) { return info == 9 || info == 11 || info == 13 || info == 15; }

// Why twelve spatial-coordinate bytes are refused, or null when they are acceptable.
const char* SpatialProblem(const unsigned char* c) {
    // The top nibble of c[3] selects the layout: a decimal digit means eight plain altitude
    // digits, while A to F encode the altitude base and the kind of object.
    const unsigned top = c[3] >> 4;
    if (top <= 9) {
        if (!IsBcd(c[0]) || !IsBcd(c[1]) || !IsBcd(c[2]) || !IsBcd(c[3])) return "Invalid altitude!";
    } else {
        const unsigned info = c[3] & 0x0F;
        if (info == 3 || info == 5 || info == 7) return "Invalid altitude!";
        if (IsPdopCode(info)) {
            // Only the low nibble of c[2] must be decimal, because the PDOP above it may be
            // anything from 0 to 15.
            if (!IsBcd(c[0]) || !IsBcd(c[1]) || !IsDigitNibble(c[2] & 0x0F)) return "Invalid altitude!";
        } else if (!IsBcd(c[0]) || !IsBcd(c[1]) || !IsBcd(c[2])) {
            return "Invalid altitude!";
        }
    }
    // The top three bits of c[7] must be all clear (no marker) or all set (marker). The BCD tests
    // come before LongitudeDigits, so the 180-degree limit is applied to real decimal digits only.
    if (!(c[7] < 0x20 || c[7] > 0xDF) || !IsDigitNibble(c[7] & 0x0F) || !IsBcd(c[6]) || !IsBcd(c[5]) ||
        !IsBcd(c[4]) || LongitudeDigits(c) > 18000000) {
        return "Invalid longitudinal!";
    }
    // Here the marker is a full nibble, 0 or F, and the limit of 9000000 is 90 degrees.
    if (!(c[11] < 0x10 || c[11] > 0xEF) || !IsDigitNibble(c[11] & 0x0F) || !IsBcd(c[10]) || !IsBcd(c[9]) ||
        !IsBcd(c[8]) || LatitudeDigits(c) > 9000000) {
        return "Invalid latitude!";
    }
    return nullptr;
}

// Each character is checked before the next is read, so parsing goes no further than the first one
// refused. On failure `bin` holds the bytes converted so far, and the callers discard it.
bool ParseHex(const unsigned char* text, unsigned char* bin, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) {
        const int high = nollan_detail::HexValue(text[2 * i]);
        if (high < 0) return false;
        const int low = nollan_detail::HexValue(text[2 * i + 1]);
        if (low < 0) return false;
        bin[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

void PutCode(unsigned char* four, const unsigned char* text) {
    std::memset(four, 0, 4);
    if (!text || text[0] == 0) return;
    size_t i = 0;
    // Text longer than four characters is cut without an error, and four full characters are
    // stored with no terminator.
    for (; i < 4 && text[i] != 0; ++i) four[i] = text[i];
    for (; i < 4; ++i) four[i] = ' ';
}

// Raw bytes of a field: null clears it; refused bytes clear it too, with an "Invalid argument!"
// record for the calling function.
bool StoreField(unsigned char* field, size_t size, const unsigned char* bytes, bool refused,
                const char* function, long line) {
    if (!bytes || refused) {
        std::memset(field, 0, size);
        if (refused) nollan_detail::LogError(function, __FILE_NAME__, line, "Invalid argument!");
        // Null with no refusal is a plain request to clear the field and so counts as success.
        return !refused;
    }
    std::memcpy(field, bytes, size);
    return true;
}

// The field stores no terminator, so one is added; `out` needs five bytes.
void GetCode(const unsigned char* four, unsigned char* out) {
    std::memcpy(out, four, 4);
    out[4] = 0;
}

}  // namespace

CUmid::CUmid() { std::memset(mx_extended, 0, sizeof mx_extended); }

CUmid::CUmid(unsigned materialType, unsigned countRate, UMID_LR_TYPE eye, bool* ok) {
    std::memset(mx_extended, 0, sizeof mx_extended);
    if (!ok) {
        NOLLAN_ERROR("Argument is NULL pointer!");
        return;
    }
    *ok = createExtended(materialType, countRate, eye);
    // createExtended can fail after the basic part has been filled, for example on an unknown
    // count rate, so both parts are wiped to leave no half-made UMID.
    if (!*ok) {
        std::memset(mx_basic, 0, sizeof mx_basic);
        std::memset(mx_extended, 0, sizeof mx_extended);
    }
}

CUmid::~CUmid() = default;

bool CUmid::createExtended(unsigned materialType, unsigned countRate, UMID_LR_TYPE eye) {
    const char* function = "CUmid";
    if (!CreateBasicUmid(materialType, eye)) {
        nollan_detail::LogError(function, __FILE_NAME__, __LINE__, "Fail to create Basic UMID part!");
        return false;
    }
    // The length byte counts the bytes after itself: 64 - 13 = 51 = 0x33, against 32 - 13 = 19 =
    // 0x13 for a basic UMID.
    mx_basic[12] = 0x33;

    CDateTime now;
    tm utc{};
    long micro = 0;
    // The clock is set once and then read twice, so that seconds and microseconds belong to the
    // same moment; the tests run left to right and stop at the first failure.
    if (now.SetCurrentTime() != 0 || now.GetUtc(utc) != 0 || now.GetMicroSecond(micro) != 0) {
        nollan_detail::LogError(function, __FILE_NAME__, __LINE__, "Fail to set current time!");
        return false;
    }
    uint64_t numerator, denominator;
    if (!RateFraction(countRate, numerator, denominator)) {
        nollan_detail::LogError(function, __FILE_NAME__, __LINE__, "Invalid argument(uiCountRate)!");
        return false;
    }
    // Frames since UTC midnight, rounded to the nearest frame, in exact integer arithmetic.
    const uint64_t microOfDay = (3600ull * utc.tm_hour + 60ull * utc.tm_min + utc.tm_sec) * 1000000ull +
                                static_cast<uint64_t>(micro);
    const uint64_t scale = 1000000ull * denominator;
    // Adding half the divisor before dividing rounds to nearest. One second at rate 7 gives
    // (60000000000 + 1001000000) / 2002000000 = 30. A full day stays near 5.2e15, well within 64
    // bits.
    const uint64_t count = (2 * microOfDay * numerator + scale) / (2 * scale);

    unsigned char* td = mx_extended + kTimeDate;
    PutFrameCount(td, static_cast<uint32_t>(count), countRate);
    // tm counts years from 1900 and months from 0, hence the two corrections.
    const long mjd = GetMJD(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    if (mjd < 0) {
        nollan_detail::LogError(function, __FILE_NAME__, __LINE__, "Invalid timer!");
        return false;
    }
    PutMjd(td + 4, mjd);
    // Count and date are in UTC; this byte only records the local offset. The 0x80 gives the bit
    // pattern TimeDateProblem demands.
    td[7] = static_cast<unsigned char>(0x80 | ConvertToTimeZone(CDateTime::GetTimezone()));
    std::memset(mx_extended + kSpatial, 0, sizeof mx_extended - kSpatial);
    return true;
}

unsigned char CUmid::ConvertToTimeZone(long minutes) const { return CDateTime::TimezoneToCode(minutes); }

bool CUmid::IsValidTimeDate(const unsigned char* timeDate8, unsigned char materialType) const {
    NOLLAN_REQUIRE_POINTERS(timeDate8, false);
    if (const char* problem = TimeDateProblem(timeDate8, materialType)) {
        NOLLAN_ERROR(problem);
        return false;
    }
    return true;
}

bool CUmid::IsValidSptlCoord(const unsigned char* coordinates12) const {
    NOLLAN_REQUIRE_POINTERS(coordinates12, false);
    if (const char* problem = SpatialProblem(coordinates12)) {
        NOLLAN_ERROR(problem);
        return false;
    }
    return true;
}

bool CUmid::GetExtendedUmid(unsigned char* out64) const {
    NOLLAN_REQUIRE_POINTERS(out64, false);
    std::memcpy(out64, mx_basic, sizeof mx_basic);
    // An object made by GetInstanceBasic stores 0x13 here, so the copy is corrected while the
    // object stays unchanged.
    out64[12] = 0x33;
    std::memcpy(out64 + 32, mx_extended, sizeof mx_extended);
    return true;
}

bool CUmid::GetExtendedUmidText(unsigned char* out) const {
    NOLLAN_REQUIRE_POINTERS(out, false);
    unsigned char bytes[64];
    GetExtendedUmid(bytes);
    BinaryToText(bytes, out, sizeof bytes);
    out[128] = 0;
    return true;
}

bool CUmid::GetTimeDate(SUmidTimeDate* out) const {
    NOLLAN_REQUIRE_POINTERS(out, false);
    const unsigned char* td = mx_extended + kTimeDate;
    // An absent time/date is an ordinary answer, so no error record is written.
    if (AllZero(td, 8)) return false;
    if (!IsBcd(td[4]) || !IsBcd(td[5]) || !IsBcd(td[6])) {
        NOLLAN_ERROR("Invalid Modified Julian Date!");
        return false;
    }
    unsigned year, month, day;
    // The pairs are weighted lowest first: 23 91 05 gives 23 + 9100 + 50000 = 59123.
    if (!GetYMD(Bcd(td[4]) + 100ul * Bcd(td[5]) + 10000ul * Bcd(td[6]), &year, &month, &day)) return false;
    out->uiYear = year;
    out->uiMonth = month;
    out->uiDay = day;
    out->uiTimeZone = td[7] & 0x3F;
    // From here only the date, time zone and rate are filled in. The hour, minute, second and
    // frame keep whatever the caller had in them, so check uiCountRate for 255 before using them.
    if (GetMaterialType() <= 4) {
        out->uiCountRate = kRateUnknown;
        return true;
    }
    const uint32_t count = FrameCount(td);
    const unsigned rate = td[0] & 0x3F;
    unsigned hour, minute, second, frame;
    if (rate == 2 || rate == 4 || rate == 6) {
        const uint32_t fps = rate == 2 ? 24 : rate == 4 ? 25 : 30;
        // At rate 4 a count of 91532 gives frame 7, then 3661 whole seconds, which is 01:01:01.
        // The hour is not wrapped, so 24 can come out and is handled below.
        frame = count % fps;
        second = count / fps % 60;
        minute = count / (60 * fps) % 60;
        hour = count / (3600 * fps);
    } else if (rate == 7) {
        // Drop-frame numbering: 17,982 frames per ten minutes, 1,798 in each minute after the first.
        hour = count / 107892;
        // Full ten-minute blocks within the hour; an hour is 6 * 17982 = 107892 frames.
        minute = 10 * (count / 17982 % 6);
        const uint32_t r = count % 17982;
        // Numbers 0 and 1 exist only in the first minute of a block; they are handled apart
        // because r - 2 would wrap around in unsigned arithmetic.
        if (r > 1) {
            // Taking off those two frames makes all ten minutes 1798 long. For r = 1799 this adds
            // 0 minutes and gives 59:29; for r = 1800 it adds 1 and m becomes 2, so the next
            // minute starts at 00:02.
            minute += (r - 2) / 1798;
            const uint32_t m = (r - 2) % 1798 + 2;
            second = m / 30;
            frame = m % 30;
        } else {
            second = 0;
            frame = r;
        }
    } else {
        out->uiCountRate = kRateUnknown;
        return true;
    }
    // Hour 24 means the count lies in the extra second after a full day: 2160005 at rate 4 becomes
    // 23:59:60, frame 5, matching what SetTimeDate stores.
    if (hour == 24) {
        hour = 23;
        minute = 59;
        second = 60;
    }
    out->uiCountRate = rate;
    out->uiHour = hour;
    out->uiMinute = minute;
    out->uiSecond = second;
    out->uiFrame = frame;
    return true;
}

// Unlike the other overload this succeeds for an absent time/date too, giving eight zero bytes.
bool CUmid::GetTimeDate(unsigned char* out8) const {
    NOLLAN_REQUIRE_POINTERS(out8, false);
    std::memcpy(out8, mx_extended + kTimeDate, 8);
    return true;
}

bool CUmid::GetSptlCoord(SUmidSpatialCoordinates* out) const {
    NOLLAN_REQUIRE_POINTERS(out, false);
    const unsigned char* c = mx_extended + kSpatial;
    if (AllZero(c, 12)) return false;
    const unsigned top = c[3] >> 4;
    if (top < 0xA) {
        out->ulAltitudeBase = 0;
        out->uiKindofObject = 0;
        out->uiAltInfo = 0;
        out->uiPDOP = 0;
        out->ulAltitude = Bcd(c[3]) * 1000000ull + Bcd(c[2]) * 10000ull + Bcd(c[1]) * 100ull + Bcd(c[0]);
    } else {
        // A to C stand for base 1 and D to F for base 2, each with objects 0 to 2 in order; 0xE is
        // base 2, object 1.
        out->ulAltitudeBase = top < 0xD ? 1 : 2;
        out->uiKindofObject = (top - 0xA) % 3;
        out->uiAltInfo = c[3] & 0x0F;
        if (IsPdopCode(out->uiAltInfo)) {
            out->uiPDOP = c[2] >> 4;
            // With code 9, the bytes 45 23 71 give PDOP 7 and altitude 12345.
            out->ulAltitude = (c[2] & 0x0F) * 10000ull + Bcd(c[1]) * 100ull + Bcd(c[0]);
        } else {
            out->uiPDOP = 0;
            out->ulAltitude = Bcd(c[2]) * 10000ull + Bcd(c[1]) * 100ull + Bcd(c[0]);
        }
    }
    out->bLongitudinalFlag = c[7] < 0x20;
    out->dLongitudinal = static_cast<double>(LongitudeDigits(c)) / 100000.0;
    out->bLatitudeFlag = c[11] < 0x10;
    out->dLatitude = static_cast<double>(LatitudeDigits(c)) / 100000.0;
    return true;
}

bool CUmid::GetSptlCoord(unsigned char* out12) const {
    NOLLAN_REQUIRE_POINTERS(out12, false);
    std::memcpy(out12, mx_extended + kSpatial, 12);
    return true;
}

bool CUmid::GetCountryCode(unsigned char* out) const {
    NOLLAN_REQUIRE_POINTERS(out, false);
    GetCode(mx_extended + kCountry, out);
    return true;
}

bool CUmid::GetOrgCode(unsigned char* out) const {
    NOLLAN_REQUIRE_POINTERS(out, false);
    GetCode(mx_extended + kOrganisation, out);
    return true;
}

bool CUmid::GetUserCode(unsigned char* out) const {
    NOLLAN_REQUIRE_POINTERS(out, false);
    GetCode(mx_extended + kUser, out);
    return true;
}

bool CUmid::SetTimeDate(const SUmidTimeDate* timeDate) {
    unsigned char* td = mx_extended + kTimeDate;
    // Cleared before any check, so every refusal below leaves the field empty; the new bytes are
    // written only once all values have passed.
    std::memset(td, 0, 8);
    if (!timeDate) return true;
    const unsigned h = timeDate->uiHour, m = timeDate->uiMinute, s = timeDate->uiSecond, f = timeDate->uiFrame;
    const bool leapSecond = h == 23 && m == 59 && s == 60;
    if (!leapSecond && (h > 23 || m > 59 || s > 59)) {
        NOLLAN_ERROR("Invalid argument(uiHour, uiMinute, uiSecond)!");
        return false;
    }
    // 23:59:60 comes to 86400, one past the last ordinary second, and needs no special case from
    // here on.
    const uint32_t seconds = 3600 * h + 60 * m + s;
    uint32_t count;
    switch (timeDate->uiCountRate) {
    case 2:
    case 4:
    case 6: {
        const uint32_t fps = timeDate->uiCountRate == 2 ? 24 : timeDate->uiCountRate == 4 ? 25 : 30;
        if (f >= fps) {
            NOLLAN_ERROR("Invalid argument(uiFrame)!");
            return false;
        }
        count = fps * seconds + f;
        break;
    }
    case 7:
        // Frames 0 and 1 do not exist at the start of minutes that are not a multiple of ten.
        if (f >= 30 || (s == 0 && m % 10 != 0 && f < 2)) {
            NOLLAN_ERROR("Invalid argument(uiFrame)!");
            return false;
        }
        // Two numbers are skipped in each minute except every tenth, 54 minutes an hour. 00:01:00
        // frame 2 gives 1800 + 2 - 2 = 1800, directly after 1799 for 00:00:59 frame 29.
        count = 30 * seconds + f - 2 * (54 * h + m - m / 10);
        break;
    default:
        NOLLAN_ERROR("Invalid argument(uiCountRate)!");
        return false;
    }
    const long mjd = GetMJD(timeDate->uiYear, timeDate->uiMonth, timeDate->uiDay);
    if (mjd < 0) {
        NOLLAN_ERROR("Invalid argument(uiYear, uiMonth, uiDay)!");
        return false;
    }
    // A larger code would run into the two marker bits of the eighth byte.
    if (timeDate->uiTimeZone >= 64) {
        NOLLAN_ERROR("Invalid argument(uiTimeZone)!");
        return false;
    }
    PutFrameCount(td, count, timeDate->uiCountRate);
    PutMjd(td + 4, mjd);
    td[7] = static_cast<unsigned char>(0x80 | timeDate->uiTimeZone);
    return true;
}

bool CUmid::SetTimeDate(const unsigned char* timeDate8) {
    // The check uses the material type the object has now, so the basic part should be in place
    // before raw time/date bytes are set.
    const bool refused = timeDate8 && TimeDateProblem(timeDate8, GetMaterialType());
    return StoreField(mx_extended + kTimeDate, 8, timeDate8, refused, __func__, __LINE__);
}

bool CUmid::SetSptlCoord(const SUmidSpatialCoordinates* coordinates) {
    unsigned char* c = mx_extended + kSpatial;
    // As in SetTimeDate, the field is emptied first. The new value is built in `bytes` and copied
    // at the end, so a refusal half way leaves zeros rather than a partial field.
    std::memset(c, 0, 12);
    if (!coordinates) return true;
    unsigned char bytes[12] = {};
    const uint64_t altitude = coordinates->ulAltitude;
    if (coordinates->ulAltitudeBase == 0) {
        if (altitude >= 100000000ull) {
            NOLLAN_ERROR("Invalid argument(ulAltitude)!");
            return false;
        }
        // Eight digits fill all four bytes, so the top nibble of bytes[3] is 0 to 9, which is how
        // the readers recognise base 0.
        PutBcdPairs(bytes, altitude, 4);
    } else if (coordinates->ulAltitudeBase == 1 || coordinates->ulAltitudeBase == 2) {
        if (coordinates->uiKindofObject > 2) {
            NOLLAN_ERROR("Invalid argument(uiKindofObject)!");
            return false;
        }
        const unsigned info = coordinates->uiAltInfo;
        if (info > 15 || info == 3 || info == 5 || info == 7) {
            NOLLAN_ERROR("Invalid argument(uiAltInfo)!");
            return false;
        }
        const unsigned nibble = (coordinates->ulAltitudeBase == 1 ? 0xA : 0xD) + coordinates->uiKindofObject;
        bytes[3] = static_cast<unsigned char>(nibble << 4 | info);
        if (IsPdopCode(info)) {
            // The PDOP takes one digit's place, so the altitude must fit in five digits; altitude
            // / 10000 is then a single digit for the low nibble.
            if (altitude >= 100000) {
                NOLLAN_ERROR("Invalid argument(ulAltitude)!");
                return false;
            }
            if (coordinates->uiPDOP >= 16) {
                NOLLAN_ERROR("Invalid argument(uiPDOP)!");
                return false;
            }
            bytes[2] = static_cast<unsigned char>(coordinates->uiPDOP << 4 | (altitude / 10000));
        } else {
            if (altitude >= 1000000) {
                NOLLAN_ERROR("Invalid argument(ulAltitude)!");
                return false;
            }
            bytes[2] = ToBcd(altitude / 10000);
        }
        // Only the four lowest digits go here; a third pair would overwrite the byte just built.
        PutBcdPairs(bytes, altitude, 2);
    } else {
        NOLLAN_ERROR("Invalid argument(ulAltitudeBase)!");
        return false;
    }

    const double longitude = coordinates->dLongitudinal;
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!(longitude >= 0.0 && longitude <= 180.0)) {
        NOLLAN_ERROR("Invalid argument(dLongitudinal)!");
        return false;
    }
    // Rounding matters because a product such as 139.76712 * 100000 may land just below the whole
    // number, and a plain cast would lose a unit.
    const uint64_t lon = static_cast<uint64_t>(std::llround(longitude * 100000.0));
    PutBcdPairs(bytes + 4, lon, 4);
    // Sets the top three bits and leaves the hundreds digit alone: 139 degrees turns 0x13 into
    // 0xF3.
    if (!coordinates->bLongitudinalFlag) bytes[7] |= 0xE0;

    const double latitude = coordinates->dLatitude;
    if (!(latitude >= 0.0 && latitude <= 90.0)) {
        NOLLAN_ERROR("Invalid argument(dLatitude)!");
        return false;
    }
    const uint64_t lat = static_cast<uint64_t>(std::llround(latitude * 100000.0));
    PutBcdPairs(bytes + 8, lat, 4);
    // At most 90 degrees leaves this high nibble zero, so all four bits can carry the marker.
    if (!coordinates->bLatitudeFlag) bytes[11] |= 0xF0;

    std::memcpy(c, bytes, sizeof bytes);
    return true;
}

bool CUmid::SetSptlCoord(const unsigned char* coordinates12) {
    const bool refused = coordinates12 && SpatialProblem(coordinates12);
    return StoreField(mx_extended + kSpatial, 12, coordinates12, refused, __func__, __LINE__);
}

bool CUmid::SetCountryCode(const unsigned char* text) {
    PutCode(mx_extended + kCountry, text);
    return true;
}

bool CUmid::SetOrgCode(const unsigned char* text) {
    PutCode(mx_extended + kOrganisation, text);
    return true;
}

bool CUmid::SetUserCode(const unsigned char* text) {
    PutCode(mx_extended + kUser, text);
    return true;
}

// Only the basic part is compared; time/date, coordinates and codes may differ. The stored length
// byte counts, so an object from GetInstanceBasic and one from GetInstanceExtended are unequal.
bool CUmid::Equal(const CUmid* other) const {
    NOLLAN_REQUIRE_POINTERS(other, false);
    return EqualBasicUmid(other->mx_basic);
}

CUmid* CUmid::CreateUmid(unsigned materialType, unsigned countRate, UMID_LR_TYPE eye) {
    bool ok = false;
    CUmid* umid = new (std::nothrow) CUmid(materialType, countRate, eye, &ok);
    if (!umid) {
        NOLLAN_ERROR("Fail to create CUmid instance!");
        return nullptr;
    }
    // The constructor cannot return a failure, so it comes back through `ok`. This record follows
    // the more specific one from createExtended.
    if (!ok) {
        delete umid;
        NOLLAN_ERROR("Fail to create UMID!");
        return nullptr;
    }
    return umid;
}

CUmid* CUmid::GetInstanceBasic(const unsigned char* umid32) {
    NOLLAN_REQUIRE_POINTERS(umid32, nullptr);
    CUmid* umid = new (std::nothrow) CUmid();
    if (!umid) {
        NOLLAN_ERROR("Fail to create CUmid instance!");
        return nullptr;
    }
    // Exactly 0x13 is required, so the first half of an extended UMID is refused here.
    if (umid32[12] != 0x13 || !isValidUniversalLabel(umid32)) {
        delete umid;
        NOLLAN_ERROR("Invalid Basic UMID!");
        return nullptr;
    }
    std::memcpy(umid->mx_basic, umid32, sizeof umid->mx_basic);
    return umid;
}

CUmid* CUmid::GetInstanceBasicText(const unsigned char* text64) {
    NOLLAN_REQUIRE_POINTERS(text64, nullptr);
    unsigned char bytes[32];
    if (!ParseHex(text64, bytes, sizeof bytes)) {
        NOLLAN_ERROR("Invalid text format!");
        return nullptr;
    }
    return GetInstanceBasic(bytes);
}

CUmid* CUmid::GetInstanceExtended(const unsigned char* umid64) {
    NOLLAN_REQUIRE_POINTERS(umid64, nullptr);
    CUmid* umid = new (std::nothrow) CUmid();
    if (!umid) {
        NOLLAN_ERROR("Fail to create CUmid instance!");
        return nullptr;
    }
    const char* problem = nullptr;
    // The first failing part decides the message. Time/date is checked against byte 10 of the
    // input, since the new object has no material type yet.
    if (umid64[12] != 0x33 || !isValidUniversalLabel(umid64)) {
        problem = "Invalid Extended UMID(Basic UMID part)!";
    } else if (TimeDateProblem(umid64 + 32, umid64[10])) {
        problem = "Invalid Extended UMID(Time/Date)!";
    } else if (SpatialProblem(umid64 + 40)) {
        problem = "Invalid Extended UMID(Spatial Coordinates)!";
    }
    if (problem) {
        delete umid;
        NOLLAN_ERROR(problem);
        return nullptr;
    }
    // Copied only after all checks; the codes in bytes 52-63 are stored as given.
    std::memcpy(umid->mx_basic, umid64, sizeof umid->mx_basic);
    std::memcpy(umid->mx_extended, umid64 + 32, sizeof umid->mx_extended);
    return umid;
}

CUmid* CUmid::GetInstanceExtendedText(const unsigned char* text128) {
    NOLLAN_REQUIRE_POINTERS(text128, nullptr);
    unsigned char bytes[64];
    if (!ParseHex(text128, bytes, sizeof bytes)) {
        NOLLAN_ERROR("Invalid text format!");
        return nullptr;
    }
    return GetInstanceExtended(bytes);
}

bool CUmid::Get3DRightUmid(const unsigned char* left32, unsigned char* right32) {
    NOLLAN_REQUIRE_POINTERS(left32 && right32, false);
    // memmove allows both pointers to name the same buffer.
    std::memmove(right32, left32, 32);
    // Only the low nibble changes, so 0x23 becomes 0x21; bytes 13-15 then hold the instance number
    // 2.
    right32[11] = static_cast<unsigned char>((right32[11] & 0xF0) | 0x01);
    right32[13] = 0;
    right32[14] = 0;
    right32[15] = 2;
    return true;
}

bool CUmid::Get3DRightUmidText(const unsigned char* leftText, unsigned char* rightText) {
    NOLLAN_REQUIRE_POINTERS(leftText && rightText, false);
    // A text shorter than a basic UMID would be read past its end.
    if (strnlen(reinterpret_cast<const char*>(leftText), 64) < 64) {
        NOLLAN_ERROR("Invalid text format!");
        return false;
    }
    std::memmove(rightText, leftText, 64);
    // The same edits as in Get3DRightUmid, made on characters: byte n is at 2n and 2n + 1, so 23
    // is the low nibble of byte 11 and 26-31 are bytes 13-15, giving "000002".
    rightText[23] = '1';
    std::memset(rightText + 26, '0', 5);
    rightText[31] = '2';
    rightText[64] = 0;
    return true;
}
