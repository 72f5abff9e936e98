// SMPTE 12M timecode and the 32 user bits that travel with it.
//
// The kit's video-standard codes (top byte 0x01 interlaced, 0x02 progressive) map onto timecode bases
// in SetVideoStd: 0x0100007C, 0x0200005E, 0x0200007C -> 30 (drop frame possible); 0x010000B2,
// 0x02000099, 0x020000B2 -> 25; 0x02000058 -> 24.
//
// CTimecode holds a time address as separate BCD digits plus the SMPTE 12M flag bits, and knows its
// frame rate through a timecode base (24, 25 or 30 frames per timecode second, 0 when not set). It
// converts between the 4-byte packed form used by DV packs, SEI user data and MXF system items, a
// running frame count (with drop-frame counting at base 30) and text "hh:mm:ss:ff" / "hh:mm:ss.ff".
// Every failure is the plain value -1. Objects take no locks: one caller at a time.
#pragma once

#include <cstdint>
#include <string>

class CTimecode {
public:
    CTimecode();
    CTimecode(unsigned long base, bool drop);
    virtual ~CTimecode();
    CTimecode(const CTimecode&) = default;
    CTimecode& operator=(const CTimecode&) = default;

    // Timecode base and drop frame.
    long SetVideoStd(unsigned long code);
    void SetRoundedTimecodeBase(unsigned long base);
    long SetDropFlag(unsigned char flag, bool convert);
    unsigned char GetDropFlag() const;
    bool IsDrop() const;

    // The 4-byte SMPTE 12M form.
    long SetData(const unsigned char* four);
    long GetData(unsigned char* out) const;

    unsigned char GetHours() const;
    unsigned char GetMinutes() const;
    unsigned char GetSeconds() const;
    unsigned char GetFrames() const;
    bool IsValidValue() const;

    // Frame counts since 00:00:00:00.
    long GetTotalFrame(unsigned long* out) const;
    std::uint32_t GetTotalFrame() const;  // 0xFFFFFFFF on failure
    long SetTotalFrame(unsigned long frames);
    unsigned long GetPeriodFrame() const;  // frames in 24 hours, 0 without a usable base
    long RoundFrame(long frames, long* out) const;
    long Increment(long frames);

    // Text.
    bool IsWellFormed(const std::string& text) const;
    bool SetStringToTIMECODE(const std::string& text);
    long SetString(const std::string& text);
    long GetString(std::string& out, bool dropSeparator) const;
    long GetStringFromFrame(unsigned long frames, std::string& out) const;

    // Bit packing helpers.
    unsigned char Make4211(unsigned char units, unsigned char tens, unsigned char bit6, unsigned char bit7) const;
    unsigned char Make431(unsigned char units, unsigned char tens, unsigned char bit7) const;
    void Get4211(unsigned char byte, unsigned char* units, unsigned char* tens, unsigned char* bit6,
                 unsigned char* bit7) const;
    void Get431(unsigned char byte, unsigned char* units, unsigned char* tens, unsigned char* bit7) const;
    unsigned char Shift(unsigned char& byte, unsigned int n) const;

private:
    bool HasCountableBase() const;
    bool DigitsAreDecimal() const;
    void ClearFields();

    std::uint64_t mx_base = 0;
    unsigned char mx_frameUnits = 0;
    unsigned char mx_frameTens = 0;
    unsigned char mx_dropFrame = 0;
    unsigned char mx_colorFrame = 0;
    unsigned char mx_secondUnits = 0;
    unsigned char mx_secondTens = 0;
    unsigned char mx_flagByte1 = 0;
    unsigned char mx_minuteUnits = 0;
    unsigned char mx_minuteTens = 0;
    unsigned char mx_flagByte2 = 0;
    unsigned char mx_hourUnits = 0;
    unsigned char mx_hourTens = 0;
    unsigned char mx_flagByte3Bit6 = 0;
    unsigned char mx_flagByte3Bit7 = 0;
};

// The 32 user bits (binary groups), in the byte order of the binary-group pack.
class CUsersBit {
public:
    CUsersBit() = default;

    long SetData(const unsigned char* four);
    long GetData(unsigned char* out) const;
    long GetData(unsigned long* out) const;  // byte 0 least significant

private:
    unsigned char mx_bytes[4] = {0, 0, 0, 0};
};
