// Values the clip-information reader derives from its texts: the bin a clip path leads to, edit
// and sample rates, audio lengths and the bin's title from the bin list.
#pragma once

#include <cstdint>
#include <string>

#include "lorn/lorn_factory.h"
#include "lorn/lorn_xml.h"

namespace Vesk::Impl {

struct BinLocation {
    std::string root;       // up to and including the separator before the bin folder
    std::string binFolder;  // "BIN" and the three characters after it
    std::string relative;   // "./BINnnn/", as the bin list writes it; "." without a bin
};

// Drops "./" dots and doubled separators, then finds the first "/BIN".
BinLocation NormaliseBinPath(const std::string& path);

struct EditRate {
    int32_t numerator = 0;
    int32_t denominator = 1;
};

struct FrameRate {
    EditRate editRate;
    uint16_t timecodeBase = 30;
};

// The edit rate and timecode base of a "FrameRate" text; unknown texts are 29.97.
FrameRate ConvertFrameRateToEditRate(const std::string& text);

// "48000" is 48000/1; "1001/30000" is the length of one unit, so 30000/1001.
EditRate ConvertEditRate(const std::string& text);

// Samples of one audio channel over `duration` frames, exactly and truncated; 0 when either rate
// has a zero part, clamped to the 32-bit range.
uint32_t AudioSampleCount(const EditRate& sampleRate, uint32_t duration, const EditRate& editRate);

// The title of the bin whose "BinPath" equals `relative`, from the bin list's document element:
// the last "BinTitle" text before that path. Empty when the bin is not listed.
std::string FindBinTitle(UTIL::ILornXmlDomElement* element, const std::string& relative);

// Frames of video at an edit rate with this numerator as 48 kHz samples (the 29.97 and 59.94
// rates by their five-frame patterns); false for a rate it does not know.
bool AudioSamplesOfFrames(uint64_t frames, int32_t rateNumerator, uint64_t& samples);

// Reads "BINLIST.XML" under `location.root` through the host DOM parser and answers the bin's
// title followed by one blank (a single blank for an unlisted bin). 0 or the failing call's result.
int32_t GetBinTitle(ILornComponentFactory* factory, const BinLocation& location, std::string& title);

}  // namespace Vesk::Impl
