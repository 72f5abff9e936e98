// Basic UMIDs: creation, label checks, text forms and the date arithmetic both UMID kinds use.
#include "nollan/umid.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "macos/hwaddr.h"
#include "mostel/datetime.h"
#include "umid_hex.h"
#include "umid_log.h"

namespace {

using nollan_detail::HexValue;

// Builds, checks, compares and prints a 32-byte basic UMID held in mx_basic. Creation writes
// label, instance number, time of day, date, a random byte and an 8-byte node in turn, and puts
// the earlier bytes back if a step fails. SetBasicUmid takes bytes from outside once their label
// passes the check. The node comes from a static EUI-64 shared by all objects if one is set,
// otherwise from the "en0" address, so SetEUI64 has to run before creation to count. The date
// helpers turn calendar dates into day numbers (MJD) and back.
const unsigned char kLabel[10] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01};
const char kHexDigits[] = "0123456789ABCDEF";

bool IsCreatableMaterialType(unsigned type) {
    switch (type) {
    case 5: case 6: case 8: case 9: case 11: case 12: case 13: case 15:
        return true;
    default:
        return false;
    }
}

// A value outside the enumerators, such as a cast 7, counts as no eye.
bool IsEye(UMID_LR_TYPE eye) { return eye == UMID_LR_LEFT || eye == UMID_LR_RIGHT; }

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table; GetMJD checks that before calling.
unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 of a proleptic Gregorian date (era arithmetic, exact for any year).
long DaysFromCivil(long year, unsigned month, unsigned day) {
    // January and February count as the end of the previous year, which puts the leap day last in
    // the shifted year.
    year -= month <= 2;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    // March becomes month 0, so 1 March gives 0 and 29 February gives (153 * 11 + 2) / 5 + 28 =
    // 365. Adding -3 to an unsigned month wraps round to the right small value.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<long>(doe) - 719468;
}

const long kMjdOfUnixEpoch = 40587;
// The largest day number that fits the six decimal digits stored in bytes 20 to 22.
const long kMaxMjd = 999999;

}  // namespace

unsigned char CUmidBasic::mxs_eui64[8] = {};
bool CUmidBasic::mxs_eui64Set = false;

// Writes out6 only on success, so a failed lookup leaves the caller's buffer as it was.
bool GetMacAddress(char* out6) {
    if (!out6) return false;
    unsigned char address[6];
    if (!macos::GetInterfaceHardwareAddress("en0", address)) return false;
    std::memcpy(out6, address, 6);
    return true;
}

CUmidBasic::CUmidBasic() { std::memset(mx_basic, 0, sizeof mx_basic); }

CUmidBasic::~CUmidBasic() = default;

// Writes 2 * bytes characters and no terminator; the caller adds one where it needs it.
bool CUmidBasic::BinaryToText(const unsigned char* bin, unsigned char* text, unsigned bytes) const {
    NOLLAN_REQUIRE_POINTERS(bin && text, false);
    for (unsigned i = 0; i < bytes; ++i) {
        text[2 * i] = static_cast<unsigned char>(kHexDigits[bin[i] >> 4]);
        text[2 * i + 1] = static_cast<unsigned char>(kHexDigits[bin[i] & 0x0F]);
    }
    return true;
}

// Accepts both cases of hex digit. On failure the bytes decoded before the bad digit have already
// been written to bin.
bool CUmidBasic::TextToBinary(const unsigned char* text, unsigned char* bin, unsigned bytes) const {
    NOLLAN_REQUIRE_POINTERS(text && bin, false);
    // Character by character, so a short (NUL-terminated) text stops at its end.
    for (unsigned i = 0; i < bytes; ++i) {
        const int high = HexValue(text[2 * i]);
        if (high < 0) {
            NOLLAN_ERROR("Invalid text!");
            return false;
        }
        const int low = HexValue(text[2 * i + 1]);
        if (low < 0) {
            NOLLAN_ERROR("Invalid text!");
            return false;
        }
        bin[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Packs the last two decimal digits into one byte, one per nibble: 60369 gives 69, stored as 0x69.
unsigned char CUmidBasic::Last2digitsToByte(unsigned long value) const {
    const unsigned v = static_cast<unsigned>(value % 100);
    return static_cast<unsigned char>((v / 10) << 4 | (v % 10));
}

// The inverse for one byte: 0x69 gives 69, while a nibble above 9, as in 0x1A, gives 255, which no
// valid pair can produce.
unsigned char CUmidBasic::ByteTo2digits(unsigned char bcd) const {
    if ((bcd >> 4) > 9 || (bcd & 0x0F) > 9) return 255;
    return static_cast<unsigned char>((bcd >> 4) * 10 + (bcd & 0x0F));
}

// Returns -1 for a date that doesn't exist or can't be stored. Dates in 1858 before 17 November
// pass the year test but give a negative number, and late years up to 5000 can exceed kMaxMjd.
long CUmidBasic::GetMJD(unsigned year, unsigned month, unsigned day) const {
    if (year < 1858 || year > 5000 || month < 1 || month > 12) return -1;
    if (day == 0 || day > DaysInMonth(year, month)) return -1;
    const long mjd = DaysFromCivil(year, month, day) + kMjdOfUnixEpoch;
    if (mjd < 0 || mjd > kMaxMjd) return -1;
    return mjd;
}

bool CUmidBasic::GetYMD(unsigned long mjd, unsigned* year, unsigned* month, unsigned* day) const {
    NOLLAN_REQUIRE_POINTERS(year && month && day, false);
    if (mjd > static_cast<unsigned long>(kMaxMjd)) {
        NOLLAN_ERROR("Invalid argument(ulMJD)!");
        return false;
    }
    // The classic Julian-day conversion with the Gregorian correction.
    const long z = static_cast<long>(mjd) + 2400001;
    // For MJD 60369, z is 2460370 and alpha 16, so a = 2460383, b = 2461907, c = 6739, d = 2461419
    // and e = 15. That leaves day 488 - 459 = 29, month 2 and year 6739 - 4715 = 2024. The
    // correction needs no date test because MJD 0 already lies in the Gregorian calendar.
    const long alpha = static_cast<long>(std::floor((z - 1867216.25) / 36524.25));
    const long a = z + 1 + alpha - alpha / 4;
    const long b = a + 1524;
    const long c = static_cast<long>(std::floor((b - 122.1) / 365.25));
    const long d = static_cast<long>(std::floor(365.25 * c));
    const long e = static_cast<long>(std::floor((b - d) / 30.6001));
    *day = static_cast<unsigned>(b - d - static_cast<long>(std::floor(30.6001 * e)));
    *month = static_cast<unsigned>(e < 14 ? e - 1 : e - 13);
    *year = static_cast<unsigned>(*month > 2 ? c - 4716 : c - 4715);
    return true;
}

// Reads bytes 0 to 11 and needs a non-null pointer; the callers here check that first. Byte 12 is
// not examined.
bool CUmidBasic::isValidUniversalLabel(const unsigned char* umid) {
    if (std::memcmp(umid, kLabel, 7) != 0 || umid[8] != 0x01 || umid[9] != 0x01) return false;
    const unsigned char type = umid[10];
    // Byte 7 decides which material types are allowed: 0x05 goes with the types CreateBasicUmid
    // accepts, 0x01 with types 1 to 4.
    const bool typeMatches = (umid[7] == 0x05 && IsCreatableMaterialType(type)) ||
                             (umid[7] == 0x01 && type >= 1 && type <= 4);
    if (!typeMatches) return false;
    const unsigned char method = umid[11];
    const unsigned char low = method & 0x0F;
    // The high nibble may be 0 to 4 and the low one 0 to 3 or 15, so the 0x41 and 0x43 written at
    // creation both pass.
    return method < 0x50 && (low <= 3 || low == 15);
}

bool CUmidBasic::IsValidUniversalLabel(const unsigned char* umid) const {
    NOLLAN_REQUIRE_POINTERS(umid, false);
    if (!isValidUniversalLabel(umid)) {
        NOLLAN_ERROR("IsValidUniversalLabel() error: Invalid unversal label!");
        return false;
    }
    return true;
}

unsigned char CUmidBasic::getInsNumType(UMID_LR_TYPE eye) const { return IsEye(eye) ? 1 : 3; }

void CUmidBasic::setInstanceNumber(UMID_LR_TYPE eye) {
    mx_basic[13] = mx_basic[14] = mx_basic[15] = 0;
    if (eye == UMID_LR_LEFT) mx_basic[15] = 1;
    if (eye == UMID_LR_RIGHT) mx_basic[15] = 2;
}

bool CUmidBasic::CreateBasicUmid(unsigned materialType, UMID_LR_TYPE eye) {
    if (!IsCreatableMaterialType(materialType)) {
        NOLLAN_ERROR("CreateBasicUmid() error: Invalid Material Type!");
        return false;
    }
    // Built in place; the previous UMID comes back when creation fails.
    unsigned char previous[32];
    std::memcpy(previous, mx_basic, sizeof previous);
    // Taken outside the lambda, where __func__ would name the lambda's own call operator in the
    // log.
    const char* function = __func__;
    auto fail = [&](const char* message, long line) {
        nollan_detail::LogError(function, __FILE_NAME__, line, message);
        std::memcpy(mx_basic, previous, sizeof previous);
        return false;
    };

    std::memcpy(mx_basic, kLabel, sizeof kLabel);
    mx_basic[10] = static_cast<unsigned char>(materialType);
    mx_basic[11] = static_cast<unsigned char>(0x40 | getInsNumType(eye));
    mx_basic[12] = 0x13;
    setInstanceNumber(eye);

    CDateTime now;
    tm utc{};
    long micro = 0;
    // Each call reports success as 0, and the first failure skips the rest.
    if (now.SetCurrentTime() != 0 || now.GetUtc(utc) != 0 || now.GetMicroSecond(micro) != 0) {
        return fail("Fail to set current time!", __LINE__);
    }
    // Time of day in units of 1/48000 second.
    const uint64_t secondOfDay = 3600ull * utc.tm_hour + 60ull * utc.tm_min + utc.tm_sec;
    // Rounds to the nearest tick: 123456 microseconds give 5926. The largest sum, 86400 * 48000 =
    // 4147200000, still fits the four bytes written below.
    const uint64_t ticks = (static_cast<uint64_t>(micro) * 48 + 500) / 1000 + secondOfDay * 48000;
    for (int i = 0; i < 4; ++i) mx_basic[16 + i] = static_cast<unsigned char>(ticks >> (8 * i));

    const long mjd = GetMJD(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    if (mjd < 0) return fail("Invalid timer!", __LINE__);
    // Lowest digit pair first: MJD 60369 is stored as 69 03 06.
    mx_basic[20] = Last2digitsToByte(mjd);
    mx_basic[21] = Last2digitsToByte(mjd / 100);
    mx_basic[22] = Last2digitsToByte(mjd / 10000);

    // With a 31-bit rand() the shift leaves 0 to 63, so the two top bits stay set and the byte
    // runs from 0xC0 to 0xFF.
    mx_basic[23] = static_cast<unsigned char>(0xC0 + (std::rand() >> 25));

    if (mxs_eui64Set) {
        std::memcpy(mx_basic + 24, mxs_eui64, 8);
    } else {
        char address[6];
        if (!GetMacAddress(address)) return fail("can't get if address", __LINE__);
        // Widens the six address bytes to eight by putting FF FF in the middle: 02 11 22 33 44 55
        // becomes 02 11 22 FF FF 33 44 55.
        const unsigned char node[8] = {static_cast<unsigned char>(address[0]), static_cast<unsigned char>(address[1]),
                                       static_cast<unsigned char>(address[2]), 0xFF, 0xFF,
                                       static_cast<unsigned char>(address[3]), static_cast<unsigned char>(address[4]),
                                       static_cast<unsigned char>(address[5])};
        std::memcpy(mx_basic + 24, node, 8);
    }
    return true;
}

// The label is checked before the copy, so a rejected input leaves the current UMID unchanged.
bool CUmidBasic::SetBasicUmid(const unsigned char* umid32) {
    NOLLAN_REQUIRE_POINTERS(umid32, false);
    if (!isValidUniversalLabel(umid32)) {
        NOLLAN_ERROR("Invalid Universal Label!");
        return false;
    }
    std::memcpy(mx_basic, umid32, sizeof mx_basic);
    return true;
}

bool CUmidBasic::EqualBasicUmid(const unsigned char* umid32) const {
    NOLLAN_REQUIRE_POINTERS(umid32, false);
    return std::memcmp(mx_basic, umid32, sizeof mx_basic) == 0;
}

bool CUmidBasic::GetBasicUmid(unsigned char* out32) const {
    NOLLAN_REQUIRE_POINTERS(out32, false);
    std::memcpy(out32, mx_basic, sizeof mx_basic);
    // Byte 12 is forced to the value IsBasicUmid looks for, whatever is stored; EqualBasicUmid
    // compares the stored byte instead.
    out32[12] = 0x13;
    return true;
}

bool CUmidBasic::GetBasicUmidText(unsigned char* out) const {
    NOLLAN_REQUIRE_POINTERS(out, false);
    unsigned char bytes[32];
    GetBasicUmid(bytes);
    BinaryToText(bytes, out, sizeof bytes);
    // The caller's buffer needs 65 bytes: 64 digits and this terminator.
    out[64] = 0;
    return true;
}

unsigned char CUmidBasic::GetMaterialType() const { return mx_basic[10]; }

// Byte 13 is the lowest, so the left eye, stored as 1 in byte 15, reads as 65536 and the right eye
// as 131072.
unsigned long CUmidBasic::GetInstNum() const {
    return mx_basic[13] + mx_basic[14] * 256ul + mx_basic[15] * 65536ul;
}

bool CUmidBasic::Is3D() const { return Is3DRight() || Is3DLeft(); }

bool CUmidBasic::Is3DRight() const {
    return (mx_basic[11] & 0x0F) == 1 && mx_basic[13] == 0 && mx_basic[14] == 0 && mx_basic[15] == 2;
}

bool CUmidBasic::Is3DLeft() const {
    return (mx_basic[11] & 0x0F) == 1 && mx_basic[13] == 0 && mx_basic[14] == 0 && mx_basic[15] == 1;
}

bool CUmidBasic::IsBasicUmid(const unsigned char* umid) {
    NOLLAN_REQUIRE_POINTERS(umid, false);
    return umid[12] == 0x13;
}

// A null pointer switches back to the interface address; the old bytes stay but are no longer
// used.
void CUmidBasic::SetEUI64(const unsigned char* eui64) {
    mxs_eui64Set = eui64 != nullptr;
    if (eui64) std::memcpy(mxs_eui64, eui64, sizeof mxs_eui64);
}

// Reseeds the C library's generator for the whole process, so other users of rand() are affected
// too.
void CUmidBasic::SetRandomSeed(unsigned seed) { std::srand(seed); }
