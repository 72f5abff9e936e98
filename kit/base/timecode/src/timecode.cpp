/*
 * Converts a time address among separate digits, four packed bytes, text and a running frame count
 * that wraps at 24 hours. The digits are the stored value: Increment and a converting SetDropFlag
 * turn them into a count with GetTotalFrame, then rebuild them with SetTotalFrame, which reduces
 * the count through RoundFrame. Neither bytes nor text carry the base, so it has to be set before
 * counting or validating. Flag bits sit beside the digits and survive counting, while a failed
 * SetString clears them. CUsersBit is independent and stores four bytes as given.
 */
#include "yorrin/timecode.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned long kPeriod24 = 2073600;    // 24 h at base 24
constexpr unsigned long kPeriod25 = 2160000;    // 24 h at base 25
constexpr unsigned long kPeriod30 = 2592000;    // 24 h at base 30
// Twenty-four hours of 107892 frames, 2592 fewer than the non-drop day: 2 numbers * 54 minutes *
// 24 hours.
constexpr unsigned long kPeriod30Drop = 2589408;

// Drop-frame counting at base 30: two frame numbers vanish every minute except each tenth.
constexpr long kDropFramesPerHour = 107892;
// One full minute and nine short ones: 1800 + 9 * 1798 = 17982. Six such blocks make the 107892
// frames of an hour.
constexpr long kDropFramesPerTenMinutes = 17982;
constexpr long kDropFramesPerMinute = 1798;  // every minute but the first of a ten-minute block

bool IsUsableBase(std::uint64_t base) { return base == 24 || base == 25 || base == 30; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Not limited to one digit: Tens(239) is 23, which GetStringFromFrame relies on for three-digit
// hours.
unsigned char Tens(unsigned long value) { return static_cast<unsigned char>(value / 10); }
unsigned char Units(unsigned long value) { return static_cast<unsigned char>(value % 10); }

}  // namespace

CTimecode::CTimecode() = default;

// An unlisted base leaves mx_base at 0, where counting and validation fail. The drop request is
// kept at base 30 and discarded otherwise.
CTimecode::CTimecode(unsigned long base, bool drop) {
    if (IsUsableBase(base)) mx_base = base;
    mx_dropFrame = (mx_base == 30 && drop) ? 1 : 0;
}

CTimecode::~CTimecode() = default;

// The digits are not converted when the base changes: 00:00:01:00 counts as 30 at base 30 and as
// 25 at base 25. An unlisted code changes nothing.
long CTimecode::SetVideoStd(unsigned long code) {
    switch (code) {
    case 0x0100007C:
    case 0x0200005E:
    case 0x0200007C:
        mx_base = 30;  // the drop-frame flag stays as the caller set it
        return 0;
    case 0x010000B2:
    case 0x02000099:
    case 0x020000B2:
        mx_base = 25;
        mx_dropFrame = 0;
        return 0;
    case 0x02000058:
        mx_base = 24;
        mx_dropFrame = 0;
        return 0;
    default:
        return -1;
    }
}

// Stores the value unchecked and leaves the drop flag alone. A base such as 60 lets GetTotalFrame
// count, but SetTotalFrame, RoundFrame and Increment accept just 24, 25 and 30.
void CTimecode::SetRoundedTimecodeBase(unsigned long base) { mx_base = base; }

long CTimecode::SetDropFlag(unsigned char flag, bool convert) {
    const unsigned char wanted = flag != 0 ? 1 : 0;
    if (mx_base == 30) {
        if (wanted == mx_dropFrame) return 0;
        if (!convert) {
            mx_dropFrame = wanted;
            return 0;
        }
        // Keep denoting the same frame: count under the old flag, rebuild the digits under the new one.
        unsigned long count = 0;
        if (GetTotalFrame(&count) != 0) return -1;
        const unsigned char previous = mx_dropFrame;
        // The flag has to change before SetTotalFrame, which reads it to pick the day length and
        // digit layout. 00:01:00:00 counts as 1800 and becomes 00:01:00.02.
        mx_dropFrame = wanted;
        if (SetTotalFrame(count) != 0) {
            mx_dropFrame = previous;
            return -1;
        }
        return 0;
    }
    if (mx_base == 24 || mx_base == 25) {
        if (wanted != 0) return -1;
        // Clears a flag that SetData may have loaded from the bytes; GetTotalFrame refuses to
        // count at these bases while it is set.
        mx_dropFrame = 0;
        return 0;
    }
    return -1;
}

unsigned char CTimecode::GetDropFlag() const { return mx_dropFrame; }

bool CTimecode::IsDrop() const { return mx_dropFrame != 0; }

// Loads digits and flags without range checks; IsValidValue does those. The drop flag comes from
// bit 6 of byte 0: 0x45 is frame 5 with drop set.
long CTimecode::SetData(const unsigned char* four) {
    if (four == nullptr) return -1;
    Get4211(four[0], &mx_frameUnits, &mx_frameTens, &mx_dropFrame, &mx_colorFrame);
    Get431(four[1], &mx_secondUnits, &mx_secondTens, &mx_flagByte1);
    Get431(four[2], &mx_minuteUnits, &mx_minuteTens, &mx_flagByte2);
    Get4211(four[3], &mx_hourUnits, &mx_hourTens, &mx_flagByte3Bit6, &mx_flagByte3Bit7);
    return 0;
}

long CTimecode::GetData(unsigned char* out) const {
    if (out == nullptr) return -1;
    out[0] = Make4211(mx_frameUnits, mx_frameTens, mx_dropFrame, mx_colorFrame);
    out[1] = Make431(mx_secondUnits, mx_secondTens, mx_flagByte1);
    out[2] = Make431(mx_minuteUnits, mx_minuteTens, mx_flagByte2);
    out[3] = Make4211(mx_hourUnits, mx_hourTens, mx_flagByte3Bit6, mx_flagByte3Bit7);
    return 0;
}

unsigned char CTimecode::GetHours() const { return static_cast<unsigned char>(mx_hourTens * 10 + mx_hourUnits); }
unsigned char CTimecode::GetMinutes() const {
    return static_cast<unsigned char>(mx_minuteTens * 10 + mx_minuteUnits);
}
unsigned char CTimecode::GetSeconds() const {
    return static_cast<unsigned char>(mx_secondTens * 10 + mx_secondUnits);
}
unsigned char CTimecode::GetFrames() const { return static_cast<unsigned char>(mx_frameTens * 10 + mx_frameUnits); }

// Tens need no check here: the packed form gives them two or three bits, so at most 7, and text
// gives them a decimal digit.
bool CTimecode::DigitsAreDecimal() const {
    // A units nibble of 0xA-0xF (possible from the 4-byte form) is not a BCD digit.
    return mx_frameUnits <= 9 && mx_secondUnits <= 9 && mx_minuteUnits <= 9 && mx_hourUnits <= 9;
}

// With base 0 this is false for any digits, because no frame number is below 0.
bool CTimecode::IsValidValue() const {
    return DigitsAreDecimal() && GetHours() <= 23 && GetMinutes() <= 59 && GetSeconds() <= 59 &&
           GetFrames() < mx_base;
}

long CTimecode::GetTotalFrame(unsigned long* out) const {
    if (out == nullptr || mx_base == 0) return -1;
    if (mx_dropFrame != 0 && mx_base != 30) return -1;
    if (!DigitsAreDecimal()) return -1;
    const unsigned long h = GetHours();
    const unsigned long m = GetMinutes();
    const unsigned long s = GetSeconds();
    const unsigned long f = GetFrames();
    unsigned long count = mx_base * (3600 * h + 60 * m + s) + f;
    // Nine minutes in ten skip two numbers, which makes 54 minutes an hour. For 01:01:00.02 the
    // plain count 109802 loses 2 * (54 + 1 - 0) = 110, giving 109692.
    if (mx_dropFrame != 0) count -= 2 * (54 * h + m - m / 10);
    *out = count;
    return 0;
}

std::uint32_t CTimecode::GetTotalFrame() const {
    unsigned long count = 0;
    // 0xFFFFFFFF is reserved for failure, so the largest count returned is 0xFFFFFFFE.
    if (GetTotalFrame(&count) != 0 || count > 0xFFFFFFFEul) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(count);
}

bool CTimecode::HasCountableBase() const {
    return IsUsableBase(mx_base) && !(mx_dropFrame != 0 && mx_base != 30);
}

long CTimecode::SetTotalFrame(unsigned long frames) {
    // Both checks come before the first digit is written, so a failure leaves the old time in
    // place.
    if (!HasCountableBase()) return -1;
    long n = 0;
    // Read as signed so the largest unsigned counts count back from the end of the day.
    if (RoundFrame(static_cast<long>(frames), &n) != 0) return -1;

    if (mx_dropFrame == 0) {
        const unsigned long count = static_cast<unsigned long>(n);
        const unsigned long frame = count % mx_base;
        const unsigned long s = count / mx_base;
        const unsigned long seconds = s % 60;
        const unsigned long minutes = (s / 60) % 60;
        mx_frameTens = Tens(frame);
        mx_frameUnits = Units(frame);
        mx_secondTens = Tens(seconds);
        mx_secondUnits = Units(seconds);
        mx_minuteTens = Tens(minutes);
        mx_minuteUnits = Units(minutes);
        mx_hourTens = static_cast<unsigned char>(s / 36000);
        mx_hourUnits = static_cast<unsigned char>((s / 3600) % 10);
        return 0;
    }

    mx_hourTens = static_cast<unsigned char>(n / (10 * kDropFramesPerHour));
    mx_hourUnits = static_cast<unsigned char>((n / kDropFramesPerHour) % 10);
    long r = n % kDropFramesPerHour;
    mx_minuteTens = static_cast<unsigned char>(r / kDropFramesPerTenMinutes);
    r %= kDropFramesPerTenMinutes;
    // The first minute of a block holds 1800 frames, the others 1798 (numbers 0 and 1 skipped).
    const long minuteUnits = (r - 2) / kDropFramesPerMinute;  // truncates toward zero: r = 0, 1 give 0
    mx_minuteUnits = static_cast<unsigned char>(minuteUnits);
    // Taking off 1798 per minute makes the short minutes start at r = 2: count 1800 gives minute 1
    // and r = 2, hence 00:01:00.02, while 1799 stays in minute 0 as 59.29.
    r -= minuteUnits * kDropFramesPerMinute;
    mx_secondTens = static_cast<unsigned char>(r / 300);
    mx_secondUnits = static_cast<unsigned char>((r / 30) % 10);
    r -= (r / 30) * 30;
    mx_frameTens = static_cast<unsigned char>(r / 10);
    mx_frameUnits = static_cast<unsigned char>(r % 10);
    return 0;
}

unsigned long CTimecode::GetPeriodFrame() const {
    switch (mx_base) {
    case 24:
        return kPeriod24;
    case 25:
        return kPeriod25;
    case 30:
        return mx_dropFrame != 0 ? kPeriod30Drop : kPeriod30;
    default:
        return 0;
    }
}

long CTimecode::RoundFrame(long frames, long* out) const {
    if (out == nullptr || !IsUsableBase(mx_base)) return -1;
    const long period = static_cast<long>(GetPeriodFrame());
    long r = frames % period;
    // The % operator keeps the sign of its left operand, so -1 at base 25 stays -1 until the
    // period is added, giving 2159999, the day's last frame.
    if (r < 0) r += period;
    *out = r;
    return 0;
}

long CTimecode::Increment(long frames) {
    if (mx_base == 0) return -1;
    unsigned long current = 0;
    long step = 0;
    if (GetTotalFrame(&current) != 0) return -1;
    // Reduce the step first so a huge signed step cannot overflow the sum.
    if (RoundFrame(frames, &step) != 0) return -1;
    // The step is now zero or positive: going back one frame at base 25 means adding 2159999 and
    // letting SetTotalFrame wrap the sum.
    return SetTotalFrame(current + static_cast<unsigned long>(step));
}

bool CTimecode::IsWellFormed(const std::string& text) const {
    if (text.size() != 11) return false;
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 9u, 10u}) {
        if (!IsDigit(text[i])) return false;
    }
    return text[2] == ':' && text[5] == ':' && (text[8] == ':' || text[8] == '.');
}

bool CTimecode::SetStringToTIMECODE(const std::string& text) {
    if (!IsWellFormed(text)) return false;
    auto digit = [&text](std::size_t i) { return static_cast<unsigned char>(text[i] - '0'); };
    // Digits are stored before the range check, so 24:61:00:31 stays in the object although the
    // result is false. Malformed text has already returned. The separator does not affect the drop
    // flag.
    mx_hourTens = digit(0);
    mx_hourUnits = digit(1);
    mx_minuteTens = digit(3);
    mx_minuteUnits = digit(4);
    mx_secondTens = digit(6);
    mx_secondUnits = digit(7);
    mx_frameTens = digit(9);
    mx_frameUnits = digit(10);
    return IsValidValue();
}

void CTimecode::ClearFields() {
    // Assigning a fresh object resets the drop flag and the other flag bits along with the digits;
    // the base alone is carried over.
    const std::uint64_t base = mx_base;
    *this = CTimecode();
    mx_base = base;
}

long CTimecode::SetString(const std::string& text) {
    if (SetStringToTIMECODE(text)) return 0;
    ClearFields();
    return -1;
}

long CTimecode::GetString(std::string& out, bool dropSeparator) const {
    const char separator = (dropSeparator && mx_dropFrame != 0) ? '.' : ':';
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", unsigned{GetHours()}, unsigned{GetMinutes()},
                  unsigned{GetSeconds()}, separator, unsigned{GetFrames()});
    out = text;
    return 0;
}

long CTimecode::GetStringFromFrame(unsigned long frames, std::string& out) const {
    CTimecode copy(*this);
    if (copy.SetTotalFrame(frames) != 0) return -1;
    const unsigned long period = GetPeriodFrame();
    if (period == 0) return -1;
    // Past 24 hours the hours keep counting (24 to 239) instead of wrapping.
    const unsigned long days = frames / period;
    // Nine extra days give at most 9 * 24 + 23 = 239 hours, which still fits the unsigned char of
    // GetHours. This also rejects ULONG_MAX, which SetTotalFrame accepted as -1.
    if (days > 9) return -1;
    const unsigned long hours = copy.GetHours() + 24 * days;
    if (hours > 239) return -1;
    copy.mx_hourTens = Tens(hours);
    copy.mx_hourUnits = Units(hours);
    return copy.GetString(out, true);
}

unsigned char CTimecode::Make4211(unsigned char units, unsigned char tens, unsigned char bit6,
                                  unsigned char bit7) const {
    // Nothing is masked: units must be below 16, tens below 4 and the bits 0 or 1, or they run
    // into neighbouring fields.
    return static_cast<unsigned char>(units | tens << 4 | bit6 << 6 | bit7 << 7);
}

unsigned char CTimecode::Make431(unsigned char units, unsigned char tens, unsigned char bit7) const {
    return static_cast<unsigned char>(units | tens << 4 | bit7 << 7);
}

void CTimecode::Get4211(unsigned char byte, unsigned char* units, unsigned char* tens, unsigned char* bit6,
                        unsigned char* bit7) const {
    // Shift removes the low bits from the local byte, so these calls must run from bit 0 upwards.
    // 0xB7 gives units 7, tens 3, bit6 0, bit7 1. A null output is skipped, but its bits are still
    // consumed.
    const unsigned char u = Shift(byte, 4);
    const unsigned char t = Shift(byte, 2);
    const unsigned char b6 = Shift(byte, 1);
    const unsigned char b7 = Shift(byte, 1);
    if (units) *units = u;
    if (tens) *tens = t;
    if (bit6) *bit6 = b6;
    if (bit7) *bit7 = b7;
}

void CTimecode::Get431(unsigned char byte, unsigned char* units, unsigned char* tens, unsigned char* bit7) const {
    const unsigned char u = Shift(byte, 4);
    const unsigned char t = Shift(byte, 3);
    const unsigned char b7 = Shift(byte, 1);
    if (units) *units = u;
    if (tens) *tens = t;
    if (bit7) *bit7 = b7;
}

unsigned char CTimecode::Shift(unsigned char& byte, unsigned int n) const {
    // Handled apart so that the shifts below stay within the width of their operands.
    if (n >= 8) {
        const unsigned char all = byte;
        byte = 0;
        return all;
    }
    const unsigned char low = static_cast<unsigned char>(byte & ((1u << n) - 1));
    byte = static_cast<unsigned char>(byte >> n);
    return low;
}

long CUsersBit::SetData(const unsigned char* four) {
    if (four == nullptr) return -1;
    std::memcpy(mx_bytes, four, sizeof mx_bytes);
    return 0;
}

long CUsersBit::GetData(unsigned char* out) const {
    if (out == nullptr) return -1;
    std::memcpy(out, mx_bytes, sizeof mx_bytes);
    return 0;
}

// Builds the value by shifts, so it does not depend on the host's byte order: bytes 01 02 03 04
// give 0x04030201. Widening before the shift keeps a top byte of 0x80 out of the sign bit of int.
long CUsersBit::GetData(unsigned long* out) const {
    if (out == nullptr) return -1;
    *out = static_cast<unsigned long>(mx_bytes[0]) | static_cast<unsigned long>(mx_bytes[1]) << 8 |
           static_cast<unsigned long>(mx_bytes[2]) << 16 | static_cast<unsigned long>(mx_bytes[3]) << 24;
    return 0;
}
