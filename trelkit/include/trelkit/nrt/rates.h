// Audio-visual vocabulary of the non-real-time metadata: recording ports, audio codec and sampling
// rate, frame-rate texts, the timecode base and LTC timecode word, ratios; and the kit's standard
// edit rates with the rate functions its writers and validation share. Failures are
// util::assertion_failure with a fixed condition text ("valid VideoPort").
#pragma once

#include <cstdint>
#include <string>

#include "trelkit/klv/types.h"
#include "trelkit/metadata/values.h"

struct StandardEditRate {
    MXFRational rate;
    const char* progressiveText;  // formatFps texts read
    const char* interlacedText;   // null when the rate has no interlaced text
    bool high;                    // two edit units per timecode frame
    MXFRational rounded;          // 0/0 where checkedRoundedFrameRate fails
    uint8_t timecodeBase;
};

// 24000/1001, 24, 25, 30000/1001, 30, 48000/1001, 48, 50, 60000/1001, 60.
extern const StandardEditRate standardEditRates[10];
extern const MXFRational kNoAudioSamplingRate;  // 0/1
extern const MXFRational kUnsetRatio;           // 0/0

// Both denominators zero, or both non-zero with equal cross products (48000/2002 = 24000/1001).
bool equalRationals(const MXFRational& a, const MXFRational& b);

bool lookupEditRate(const MXFRational& editRate);  // a high rate
MXFRational checkedRoundedFrameRate(const MXFRational& editRate);  // "valid edit rate"
uint8_t checkRoundedTimecodeBase(uint8_t base);  // 30 -> 0, 25 -> 1, 24 -> 2; "valid rounded timecode base"
// The nearest whole rate, halved for a high rate, as the timecode counts it; the denominator must
// not be 0.
uint8_t timecodeBaseOf(const MXFRational& editRate);

std::string formatVideoPort(int32_t code);  // "valid VideoPort"
std::string formatAudioPort(int32_t code);  // "valid AudioPort"
int32_t parseVideoPort(const std::string& text);
int32_t parseAudioPort(const std::string& text);

// "LPCM16"/"LPCM24", "Non" first when byte 0 of the channel status has the non-audio bit.
std::string formatAudioCodec(uint32_t quantizationBits, const AES3ChannelStatusData& channelStatus);
uint32_t parseAudioCodec(const std::string& text);  // the bits from the last two characters
std::string formatAudioSamplingRate(const MXFRational& rate);  // whole rates; empty for none

// 23.98p, 59.94i: 2 to 5 significant digits by magnitude; "variable" for a zero denominator.
std::string formatFrameRate(const MXFRational& rate, bool progressive);
MXFRational parseFormatFps(const std::string& text);  // the texts of standardEditRates only
bool parseFpsScan(const std::string& text);           // "p" true, "i" false
// Any rate; near-1001 rates above 10 back to their 1001 fractions; "variable" 0/0.
MXFRational parseCaptureFps(const std::string& text);

std::string formatTcFps(const MXFRational& editRate);
// Eight hexadecimal digits: frames, seconds, minutes, hours in BCD, drop-frame and field flags.
std::string formatLtcValue(const MXFRational& editRate, bool dropFrame, uint32_t frameCount);
// The frame count of a timecode word at a rounded timecode base; the word's drop-frame flag to
// `dropFrame`. The calculator's own failures (std::runtime_error) pass through.
uint32_t parseLtcValue(uint8_t roundedTimecodeBase, bool halfStep, const std::string& text, bool& dropFrame);

std::string formatAspectRatio(const MXFRational& ratio);  // empty for a zero denominator
MXFRational parseRatio(const std::string& text, char separator);

uint32_t parseUInt32(const std::string& text);     // "valid UInt32"
uint32_t parseHexUInt32(const std::string& text);  // "valid UInt32 (hex)"
