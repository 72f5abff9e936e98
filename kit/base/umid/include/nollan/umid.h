// SMPTE 330M unique material identifiers of the card kit: the 32-byte basic UMID (CUmidBasic)
// and the 64-byte extended UMID with time/date, spatial coordinates and country, organisation
// and user codes (CUmid).
//
// Failures write one error record through the kit's log and answer false or a null object;
// nothing throws. Objects expect one caller at a time; the EUI-64 and the random generator are
// process-wide and unguarded.
//
// Creation reads the clock through CDateTime (tests freeze it there), draws the random byte
// from rand() (seeded by SetRandomSeed) and takes the node from the EUI-64 set by SetEUI64, or
// else from the hardware address of "en0" (see GetMacAddress).
#pragma once

#include <cstdint>

// The eye of a 3D pair; any other value means "not an eye of a 3D pair".
enum UMID_LR_TYPE : int { UMID_LR_NONE = 0, UMID_LR_LEFT = 1, UMID_LR_RIGHT = 2 };

// Time/date of an extended UMID.
struct SUmidTimeDate {
    unsigned int uiCountRate;  // 2 = 24, 4 = 25, 6 = 30, 7 = 29.97 (drop frame); 255 when not recognised
    unsigned int uiHour;
    unsigned int uiMinute;
    unsigned int uiSecond;  // 60 only as 23:59:60
    unsigned int uiFrame;
    unsigned int uiYear;
    unsigned int uiMonth;
    unsigned int uiDay;
    unsigned int uiTimeZone;  // code 0-63
};

// Spatial coordinates of an extended UMID.
struct SUmidSpatialCoordinates {
    unsigned int ulAltitudeBase;  // 0, 1 or 2
    unsigned int uiKindofObject;  // 0, 1 or 2
    unsigned int uiAltInfo;       // altitude-information code
    unsigned int uiPDOP;          // 0-15
    uint64_t ulAltitude;
    bool bLongitudinalFlag;  // true when the longitude has no hemisphere marker
    double dLongitudinal;    // degrees, 0-180
    bool bLatitudeFlag;      // true when the latitude has no hemisphere marker
    double dLatitude;        // degrees, 0-90
};

// Copies the six-byte hardware address of the interface "en0" into `out6`. Where the machine
// has no "en0" the platform's fallback address is used (see macos/hwaddr.h); false when no
// address can be had at all or `out6` is null.
bool GetMacAddress(char* out6);

class CUmidBasic {
public:
    CUmidBasic();

    // Every byte as two upper-case hexadecimal characters, high nibble first (no NUL).
    virtual bool BinaryToText(const unsigned char* bin, unsigned char* text, unsigned bytes) const;
    // Reads 2 x bytes hexadecimal characters (either case); stops at the first other character.
    virtual bool TextToBinary(const unsigned char* text, unsigned char* bin, unsigned bytes) const;
    // BCD byte of value mod 100.
    virtual unsigned char Last2digitsToByte(unsigned long value) const;
    // 0-99 from a BCD byte, 255 when a nibble is above 9.
    virtual unsigned char ByteTo2digits(unsigned char bcd) const;
    // Modified Julian Date of a Gregorian date, -1 when the date is invalid or out of range
    // (before 1858-11-17, after year 5000, or an MJD above 999,999).
    virtual long GetMJD(unsigned year, unsigned month, unsigned day) const;
    // Gregorian date of an MJD below 1,000,000.
    virtual bool GetYMD(unsigned long mjd, unsigned* year, unsigned* month, unsigned* day) const;
    virtual bool IsValidUniversalLabel(const unsigned char* umid) const;
    // A new basic UMID of the material type (5, 6, 8, 9, 11, 12, 13 or 15) for the eye.
    virtual bool CreateBasicUmid(unsigned materialType, UMID_LR_TYPE eye);
    virtual bool SetBasicUmid(const unsigned char* umid32);
    // The 32 stored bytes (length byte included) equal the given ones.
    virtual bool EqualBasicUmid(const unsigned char* umid32) const;
    virtual ~CUmidBasic();
    // The stored bytes with the length byte set to 0x13.
    virtual bool GetBasicUmid(unsigned char* out32) const;
    // 64 characters and a NUL (65 bytes).
    virtual bool GetBasicUmidText(unsigned char* out) const;
    virtual unsigned char GetMaterialType() const;
    virtual unsigned long GetInstNum() const;
    virtual bool Is3D() const;
    virtual bool Is3DRight() const;
    virtual bool Is3DLeft() const;

    static bool IsBasicUmid(const unsigned char* umid);
    // Keeps 8 bytes as the node of later UMIDs; null clears it.
    static void SetEUI64(const unsigned char* eui64);
    // Seeds rand(), which gives the random bits of byte 23.
    static void SetRandomSeed(unsigned seed);

protected:
    unsigned char getInsNumType(UMID_LR_TYPE eye) const;
    void setInstanceNumber(UMID_LR_TYPE eye);
    static bool isValidUniversalLabel(const unsigned char* umid);

    unsigned char mx_basic[32];

private:
    static unsigned char mxs_eui64[8];
    static bool mxs_eui64Set;
};

class CUmid : public CUmidBasic {
public:
    CUmid();
    // Creates a new extended UMID of the material type, count rate (2, 4, 6, 7) and eye;
    // `ok` receives the success.
    CUmid(unsigned materialType, unsigned countRate, UMID_LR_TYPE eye, bool* ok);
    ~CUmid() override;

    // The time-zone code of an offset in minutes east of UTC (57 when not in the table).
    virtual unsigned char ConvertToTimeZone(long minutes) const;
    virtual bool IsValidTimeDate(const unsigned char* timeDate8, unsigned char materialType) const;
    virtual bool IsValidSptlCoord(const unsigned char* coordinates12) const;
    virtual bool GetExtendedUmid(unsigned char* out64) const;
    // 128 characters and a NUL (129 bytes).
    virtual bool GetExtendedUmidText(unsigned char* out) const;
    // False when the UMID has no time/date.
    virtual bool GetTimeDate(SUmidTimeDate* out) const;
    virtual bool GetTimeDate(unsigned char* out8) const;
    // False when the UMID has no spatial coordinates.
    virtual bool GetSptlCoord(SUmidSpatialCoordinates* out) const;
    virtual bool GetSptlCoord(unsigned char* out12) const;
    // Four characters and a NUL.
    virtual bool GetCountryCode(unsigned char* out) const;
    virtual bool GetOrgCode(unsigned char* out) const;
    virtual bool GetUserCode(unsigned char* out) const;
    // A null argument clears the field; a refused value clears it and answers false.
    virtual bool SetTimeDate(const SUmidTimeDate* timeDate);
    virtual bool SetTimeDate(const unsigned char* timeDate8);
    virtual bool SetSptlCoord(const SUmidSpatialCoordinates* coordinates);
    virtual bool SetSptlCoord(const unsigned char* coordinates12);
    // Up to four characters, space padded; null or empty stores four zero bytes.
    virtual bool SetCountryCode(const unsigned char* text);
    virtual bool SetOrgCode(const unsigned char* text);
    virtual bool SetUserCode(const unsigned char* text);
    virtual bool Equal(const CUmid* other) const;

    // Factories: a new object the caller deletes, or null.
    static CUmid* CreateUmid(unsigned materialType, unsigned countRate, UMID_LR_TYPE eye);
    static CUmid* GetInstanceBasic(const unsigned char* umid32);
    static CUmid* GetInstanceBasicText(const unsigned char* text64);
    static CUmid* GetInstanceExtended(const unsigned char* umid64);
    static CUmid* GetInstanceExtendedText(const unsigned char* text128);

    // The right-eye UMID of a 3D pair from the left one (32 bytes, or 64 characters + NUL).
    static bool Get3DRightUmid(const unsigned char* left32, unsigned char* right32);
    static bool Get3DRightUmidText(const unsigned char* leftText, unsigned char* rightText);

private:
    bool createExtended(unsigned materialType, unsigned countRate, UMID_LR_TYPE eye);

    unsigned char mx_extended[32];  // bytes 32-63
};
