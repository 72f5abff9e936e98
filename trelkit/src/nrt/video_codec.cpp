/*
 * Converts between a video codec name and the numbers that describe a picture track: bit rate,
 * picture size, scan, chroma and profile. formatVideoCodec picks a formatter by essence format
 * number, and parseVideoCodec goes the other way, filling the metadata from the marks in the name.
 * The size written in a name is not read back, so displaySize, progressive and editRate must
 * already be in the metadata before an AVC intra name is parsed. deriveVideoLayoutParameters runs
 * after parsing, since it builds on essenceFormat, bitRate and profileAndLevel. A name with no
 * known prefix ends in a thrown util::assertion_failure.
 */
#include "trelkit/nrt/video_codec.h"

#include "trelkit/klv/util.h"
#include "trelkit/nrt/rates.h"
#include "trelkit/nrt/value_syntax.h"

namespace {

// Being [[noreturn]] lets the switch defaults below end here without a return value or an
// assignment to the variable being chosen.
[[noreturn]] void Refuse(const char* condition) { throw util::assertion_failure(condition); }

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
bool endsWith(const std::string& text, const std::string& suffix) {
    // The length test must come first: with a shorter text the subtraction would wrap around and
    // compare would throw std::out_of_range.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// For interlaced pictures displaySize holds the height of one field, so it is doubled for the
// name: 540 becomes 1080, while a progressive 1080 stays as it is.
uint32_t frameHeight(const PictureSize& displaySize, bool progressive) {
    return displaySize.second * (progressive ? 1 : 2);
}

std::string sizeText(uint32_t width, uint32_t height) {
    return "_" + formatUnsigned(width) + "_" + formatUnsigned(height);
}

}  // namespace

// The match is exact, so a measured rate such as 49999840 is refused instead of being rounded to
// Dravel50.
std::string formatD10VideoCodec(uint32_t bitRate) {
    switch (bitRate) {
    case 50000000: return "Dravel50";
    case 40000000: return "Dravel40";
    case 30000000: return "Dravel30";
    default: Refuse("valid D-10 bitRate");
    }
}

// The suffix follows the chroma alone, since 25000000 is the one rate accepted.
std::string formatDVVideoCodec(uint32_t bitRate, const Subsampling& subsampling) {
    util::assertion_check(bitRate == 25000000, "valid DV bitRate");
    if (subsampling == Subsampling(4, 1)) return "DV25DATA_411";
    if (subsampling == Subsampling(2, 2)) return "DV25DATA_420";
    Refuse("valid DV subsampling");
}

std::string formatMPEGHDVideoCodec(uint32_t bitRate, const PictureSize& displaySize, bool progressive,
                                   uint16_t profileAndLevel) {
    const char* rate;
    // The CBR marks are not needed on the way back, as parseMPEGHDBitRate matches only up to the
    // number. A rate of 50000000 with 1920x540 interlaced and profile 130 gives
    // "MPEG2HD50CBR_1920_1080_422P@HL".
    switch (bitRate) {
    case 8750000: rate = "8.75"; break;
    case 12500000: rate = "12.5CBR"; break;
    case 17500000: rate = "17.5"; break;
    case 18300000: rate = "18.3CBR"; break;
    case 25000000: rate = "25CBR"; break;
    case 35000000: rate = "35"; break;
    case 50000000: rate = "50CBR"; break;
    default: Refuse("supported MPEG HD bitRate");
    }
    const char* profile;
    switch (profileAndLevel) {
    case 68: profile = "MP@HL"; break;
    case 70: profile = "MP@H-14"; break;
    case 130: profile = "422P@HL"; break;
    default: Refuse("supported profileAndLevel");
    }
    return std::string("MPEG2HD") + rate + sizeText(displaySize.first, frameHeight(displaySize, progressive)) + "_" +
           profile;
}

std::string formatMPEG4SStPVideoCodec(const MXFRational& editRate, uint32_t bitRate, const PictureSize& displaySize,
                                      bool progressive, const Subsampling& subsampling, uint32_t componentDepth,
                                      bool isRGB, bool isXYZ) {
    util::assertion_check(bitRate != 0, "valid bit rate");
    const MXFRational rounded = checkedRoundedFrameRate(editRate);
    // Quality is chosen by bytes per frame, which makes it independent of the frame rate. At 30/1,
    // 450000000 bits per second is 15000000 bits or 1875000 bytes per frame, which is SQ at 1080
    // lines. The product is taken in 64 bits because 450000000 times a denominator of 1001 does
    // not fit in 32.
    const uint32_t bytesPerFrame =
        uint32_t((int64_t(bitRate) * rounded.denominator) / rounded.numerator) >> 3;
    const uint32_t height = frameHeight(displaySize, progressive);
    const char* quality = nullptr;
    // The height has to be tested first, because the same byte count means different qualities:
    // 937500 is SQ at 720 lines but Lite at 1080.
    if (height == 720) {
        if (bytesPerFrame == 468750) quality = "Lite";
        else if (bytesPerFrame == 937500) quality = "SQ";
    } else if (height == 1080) {
        if (bytesPerFrame == 937500) quality = "Lite";
        else if (bytesPerFrame == 1875000) quality = "SQ";
        else if (bytesPerFrame == 3750000) quality = "HQ";
    } else {
        Refuse("supported MPEG-4 SStP displaySize");
    }
    // Still null when the height is supported but the bytes per frame equal none of its entries.
    if (!quality) Refuse("supported MPEG-4 SStP bitRate/editRate");
    std::string text = std::string("MPEG4SStP_") + quality + sizeText(displaySize.first, height) + "_";
    // The 4:2:2 name states no depth, and parseMPEG4SStPChroma reads it as 10.
    if (subsampling == Subsampling(2, 1) && !isRGB) return text + "422";
    // Depth is written only when it differs from the default, 10 for RGB and 12 for XYZ, and the
    // parser fills in the same defaults. RGB at depth 12 ends in "444RGB12", at depth 10 in
    // "444RGB". RGB is tested first and wins if both flags are set.
    if (subsampling == Subsampling(1, 1) && isRGB)
        return text + "444RGB" + (componentDepth == 10 ? "" : formatUnsigned(componentDepth));
    if (subsampling == Subsampling(1, 1) && isXYZ)
        return text + "444XYZ" + (componentDepth == 12 ? "" : formatUnsigned(componentDepth));
    Refuse("valid subsampling/chroma");
}

std::string formatOrvaneRawVideoCodec(const PictureSize& displaySize, uint16_t profileAndLevel) {
    // The value is read in four-bit fields: bits 8 to 11 select the camera name, bits 4 to 7 the
    // quality, and bits 0 to 3 the HFR mark. For example 0x312 gives "VantorRAWHFRHQ" before the
    // size.
    const unsigned camera = (profileAndLevel >> 8) & 0xF;
    std::string text;
    if (camera == 0 || camera == 3) text = "VantorRAW";
    else if (camera == 4) text = "SaltorRAW";
    else Refuse("valid OrvaneRawProfileAndLevel");
    if ((profileAndLevel & 0xF) == 2) text += "HFR";
    // Indexes 0 and 2 share the name SQ, so the text cannot tell them apart;
    // parseOrvaneRawProfileAndLevel returns index 2 for it.
    static const char* const kQualities[] = {"SQ", "HQ", "SQ", "Lite", "NC"};
    const unsigned quality = (profileAndLevel >> 4) & 0xF;
    // This bound must hold before the table lookup, since the four-bit field can reach 15 and the
    // table ends at 4.
    if (quality > 4) Refuse("valid OrvaneRawProfileAndLevel");
    return text + kQualities[quality] + sizeText(displaySize.first, displaySize.second);
}

std::string formatAVCVideoCodec(const PictureSize& displaySize, bool progressive, uint16_t profileAndLevel,
                                uint8_t profileConstraint, const MXFRational& editRate, uint32_t bitRate,
                                bool constantBytes) {
    // The class is used only for intra pictures of an HD size, but it is computed on each call, so
    // whatever classifyMPEGHDBitRate demands of its input applies to other AVC pictures too.
    const uint8_t avcIntraClass = classifyMPEGHDBitRate(editRate, bitRate, displaySize, progressive);
    const unsigned profile = profileAndLevel >> 8;
    const bool intra = (profileConstraint & 0x10) != 0;
    std::string text = "AVC";
    // Interlaced sizes are compared as field heights, 540 for a 1080-line picture. The two
    // 720-line sizes match whatever the scan flag says.
    const bool hdSize = (progressive ? (displaySize == PictureSize(1920, 1080) || displaySize == PictureSize(1440, 1080))
                                     : (displaySize == PictureSize(1920, 540) || displaySize == PictureSize(1440, 540))) ||
                        displaySize == PictureSize(1280, 720) || displaySize == PictureSize(960, 720);
    if (intra && hdSize) {
        // The number appears only when profile and class agree: 110 with 50, or 122 with 100 or
        // 200. Another pairing is not an error; the name simply goes without a class number.
        if (profile == 110 && avcIntraClass == 50) text += "50";
        else if (profile == 122 && avcIntraClass == 200) text += "200";
        else if (profile == 122 && avcIntraClass == 100) text += "100";
    } else if (intra && displaySize.second == 2160) {
        util::assertion_check(bitRate != 0, "valid bit rate");
        const MXFRational rounded = checkedRoundedFrameRate(editRate);
        const int64_t bitsPerFrame = (int64_t(bitRate) * rounded.denominator) / rounded.numerator;
        // Clearing the low three bits rounds down to whole bytes, so anything from 15998976 to
        // 15998983 bits per frame counts as the 480 class.
        if ((bitsPerFrame & ~int64_t(7)) == 15998976) text += "480";
    }
    // CBG must directly follow the class number, because parseAVCVideoCodec looks for prefixes
    // such as "AVC100CBG".
    if (constantBytes) text += "CBG";
    text += sizeText(displaySize.first, frameHeight(displaySize, progressive)) + "_";
    if (profile == 100) text += "H";
    else if (profile == 122) text += "H422";
    else if (profile == 110) text += "H10";
    else Refuse("valid AVC profile");
    if (intra) text += "I";
    const unsigned level = profileAndLevel & 0xFF;
    // A level that is a multiple of ten is shortened: 40 becomes "4", while 41 stays "41". The
    // parser undoes this by counting digits.
    return text + "P@L" + formatUnsigned(level % 10 == 0 ? level / 10 : level);
}

// constantBytes affects only the AVC name. Format 2 covers two codecs, and the studio profile flag
// decides which of them is named.
std::string formatVideoCodec(const std::shared_ptr<TrelkitMasterMetadata>& master, bool constantBytes) {
    switch (master->getEssenceFormat()) {
    case 0: return formatD10VideoCodec(master->getBitRate());
    case 1: return formatDVVideoCodec(master->getBitRate(), master->getSubsampling());
    case 2:
        if (master->isMPEG4StudioProfile())
            return formatMPEG4SStPVideoCodec(master->getEditRate(), master->getBitRate(), master->getDisplaySize(),
                                             master->isProgressive(), master->getSubsampling(),
                                             master->getComponentDepth(), master->isRGBPictureEssence(),
                                             master->isXYZPictureEssence());
        return formatMPEGHDVideoCodec(master->getBitRate(), master->getDisplaySize(), master->isProgressive(),
                                      master->getProfileAndLevel());
    case 3: return "PD-SubStream";
    case 4: return formatOrvaneRawVideoCodec(master->getDisplaySize(), master->getProfileAndLevel());
    case 5:
        return formatAVCVideoCodec(master->getDisplaySize(), master->isProgressive(), master->getProfileAndLevel(),
                                   master->getProfileConstraint(), master->getEditRate(), master->getBitRate(),
                                   constantBytes);
    default: Refuse("valid essence format");
    }
}

// Only the family is settled here, and except for "PD-SubStream" only a prefix is compared.
// "Dravel99" therefore returns 0 and is refused later, in parseVideoCodecBitRate.
int32_t parseEssenceFormat(const std::string& text) {
    if (startsWith(text, "Dravel")) return 0;
    if (startsWith(text, "DV25DATA")) return 1;
    if (startsWith(text, "MPEG2HD") || startsWith(text, "MPEG4SStP")) return 2;
    if (text == "PD-SubStream") return 3;
    if (startsWith(text, "VantorRAW") || startsWith(text, "SaltorRAW")) return 4;
    if (startsWith(text, "AVC")) return 5;
    Refuse("valid videoCodec");
}

// AVC names have no branch here and would be refused. parseVideoCodec returns before this call for
// them, because parseAVCVideoCodec handles the bit rate itself.
uint32_t parseVideoCodecBitRate(const std::string& text) {
    if (text == "Dravel30") return 30000000;
    if (text == "Dravel40") return 40000000;
    if (text == "Dravel50") return 50000000;
    if (startsWith(text, "DV25DATA")) return 25000000;
    if (startsWith(text, "MPEG2HD")) return parseMPEGHDBitRate(text);
    if (startsWith(text, "MPEG4SStP")) return parseMPEG4SStPBitRate(text);
    if (text == "PD-SubStream") return 1536000;
    // The raw names carry a quality but no bit rate, so the result is 0 rather than a refusal.
    if (startsWith(text, "VantorRAW") || startsWith(text, "SaltorRAW")) return 0;
    Refuse("valid videoCodec");
}

uint32_t parseMPEGHDBitRate(const std::string& text) {
    // Matching by prefix skips the CBR mark and all that follows, so
    // "MPEG2HD25CBR_1440_1080_MP@HL" yields 25000000. No entry is a prefix of another, which makes
    // their order free; keep that true when adding one.
    static const std::pair<const char*, uint32_t> kRates[] = {
        {"MPEG2HD8.75", 8750000},   {"MPEG2HD12.5", 12500000}, {"MPEG2HD17.5", 17500000}, {"MPEG2HD18.3", 18300000},
        {"MPEG2HD25", 25000000},    {"MPEG2HD35", 35000000},   {"MPEG2HD50", 50000000},
    };
    for (const auto& rate : kRates)
        if (startsWith(text, rate.first)) return rate.second;
    Refuse("supported MPEG HD bitRate");
}

// These are the rates of 1080-line pictures at 30 frames per second: 900000000 / 30 / 8 is the
// 3750000 bytes per frame that the formatter calls HQ. They are not final until
// deriveVideoLayoutParameters has scaled them to the real frame rate and height.
uint32_t parseMPEG4SStPBitRate(const std::string& text) {
    if (startsWith(text, "MPEG4SStP_HQ")) return 900000000;
    if (startsWith(text, "MPEG4SStP_SQ")) return 450000000;
    if (startsWith(text, "MPEG4SStP_Lite")) return 225000000;
    Refuse("supported MPEG-4 SStP quality");
}

uint16_t parseMPEG2ProfileAndLevel(const std::string& text) {
    if (endsWith(text, "MP@HL")) return 68;
    if (endsWith(text, "MP@H-14")) return 70;
    if (endsWith(text, "422P@HL")) return 130;
    Refuse("supported MPEG2ProfileAndLevel");
}

uint16_t parseOrvaneRawProfileAndLevel(const std::string& text) {
    uint16_t camera;
    if (startsWith(text, "VantorRAW")) camera = 0x300;
    else if (startsWith(text, "SaltorRAW")) camera = 0x400;
    else Refuse("valid OrvaneRawProfileAndLevel");
    // Both camera names are nine characters long, so one offset serves; a name of another length
    // would need its own.
    std::string rest = text.substr(9);
    uint16_t value = camera | 1;
    // HFR stands between camera and quality and must be removed before the quality can be matched.
    // "SaltorRAWHFRLite" gives 0x400 | 2 | 0x30, which is 0x432; without HFR the last digit is 1.
    if (startsWith(rest, "HFR")) {
        rest.erase(0, 3);
        value = camera | 2;
    }
    if (startsWith(rest, "HQ")) return value | 0x10;
    if (startsWith(rest, "SQ")) return value | 0x20;
    if (startsWith(rest, "Lite")) return value | 0x30;
    if (startsWith(rest, "NC")) return value | 0x40;
    Refuse("valid OrvaneRawProfileAndLevel");
}

void parseMPEG4SStPChroma(const std::string& text, const std::shared_ptr<TrelkitDefaultMetadata>& metadata) {
    if (endsWith(text, "422")) {
        metadata->subsampling = {2, 1};
        metadata->rgbPictureEssence = false;
        metadata->xyzPictureEssence = false;
        metadata->componentDepth = 10;
        return;
    }
    for (const bool rgb : {true, false}) {
        const std::string mark = rgb ? "444RGB" : "444XYZ";
        const size_t at = text.rfind(mark);
        if (at == std::string::npos) continue;
        metadata->subsampling = {1, 1};
        metadata->rgbPictureEssence = rgb;
        metadata->xyzPictureEssence = !rgb;
        const size_t end = at + mark.size();
        // Nothing after the mark means the default depth; otherwise the rest is parsed as the
        // depth, so "444XYZ10" gives 10.
        metadata->componentDepth = end == text.size() ? (rgb ? 10 : 12) : parseUInt32(text.substr(end));
        return;
    }
    Refuse("supported MPEG-4 SStP subsampling/chroma");
}

void parseAVCVideoCodec(const std::string& text, const std::shared_ptr<TrelkitDefaultMetadata>& metadata,
                        bool& constantBytes) {
    const size_t underscore = text.rfind('_');
    const size_t at = text.rfind('@');
    // An "@" at the very end leaves no "L" before the level.
    util::assertion_check(underscore != std::string::npos && at != std::string::npos && underscore < at &&
                              at + 2 <= text.size(),
                          "valid AVCProfileAndLevel");
    // The length leaves out the "P" before the "@", so "_H422IP@L41" yields "H422I" and the level
    // text "41". With nothing between underscore and "@" the subtraction would wrap around, so the
    // length is set to 0 and the empty profile is refused below.
    std::string profileText = text.substr(underscore + 1, at > underscore + 1 ? at - underscore - 2 : 0);
    const std::string levelText = text.substr(at + 2);
    bool intra = false;
    // The intra mark is taken off first so that one comparison per profile serves names with and
    // without it.
    if (endsWith(profileText, "I")) {
        profileText.pop_back();
        metadata->profileConstraint = 0x10;
        intra = true;
    }
    uint16_t profileAndLevel;
    if (profileText == "H10") profileAndLevel = 110 << 8;
    else if (profileText == "H") profileAndLevel = 100 << 8;
    else if (profileText == "H422") profileAndLevel = 122 << 8;
    else Refuse("supported AVC profile");
    // Two digits are the level as stored, and a single digit counts in tens: "41" gives 41 and "4"
    // gives 40.
    const unsigned level = parseUInt8(levelText) * (levelText.size() == 2 ? 1u : 10u);
    // Kept to its low byte, level "100" would read as 232.
    util::assertion_check(level <= 0xFF, "valid AVCProfileAndLevel");
    metadata->profileAndLevel = uint16_t(profileAndLevel | level);
    constantBytes = text.find("CBG") != std::string::npos;
    // Without the intra mark the name fixes no bit rate, so metadata->bitRate keeps the value it
    // had.
    if (!intra) return;

    for (const uint8_t avcIntraClass : {50, 100, 200}) {
        if (startsWith(text, "AVC" + formatUnsigned(avcIntraClass) + "CBG")) {
            metadata->bitRate = computeAVCIntraBitRate(avcIntraClass, metadata->progressive, metadata->displaySize,
                                                       metadata->editRate);
            return;
        }
    }
    const bool is480 = startsWith(text, "AVC480");
    // Larger intra pictures go by a fixed number of bits per frame. At 24/1, 15998976 bits give
    // 383975424 bits per second, which formatAVCVideoCodec divides back to 15998976 and names 480.
    // For sizes not listed this stays 0, and so does the resulting bit rate.
    uint32_t bitsPerFrame = 0;
    if (metadata->displaySize == PictureSize(4096, 2160) || metadata->displaySize == PictureSize(3840, 2160))
        bitsPerFrame = is480 ? 15998976 : 10002432;
    else if (metadata->displaySize == PictureSize(2048, 1080) && !is480)
        bitsPerFrame = 3702784;
    const MXFRational rounded = checkedRoundedFrameRate(metadata->editRate);
    metadata->bitRate = uint32_t(bitsPerFrame * uint32_t(rounded.numerator)) / uint32_t(rounded.denominator);
}

void parseVideoCodec(const std::string& text, const std::shared_ptr<TrelkitDefaultMetadata>& metadata,
                     bool& constantBytes) {
    metadata->essenceFormat = parseEssenceFormat(text);
    switch (metadata->essenceFormat) {
    case 5: parseAVCVideoCodec(text, metadata, constantBytes); return;
    case 4:
        metadata->profileAndLevel = parseOrvaneRawProfileAndLevel(text);
        constantBytes = true;
        break;
    case 2: {
        const bool studio = startsWith(text, "MPEG4SStP");
        metadata->mpeg4StudioProfile = studio;
        constantBytes = studio;
        if (studio) {
            parseMPEG4SStPChroma(text, metadata);
            // Each picture forms a GOP of its own, so the length is 1 and there are no B pictures.
            metadata->constantBFrames = true;
            metadata->lowDelay = true;
            metadata->closedGOP = true;
            metadata->identicalGOP = true;
            metadata->maxGOP = 1;
            metadata->bPictureCount = 0;
        } else {
            metadata->profileAndLevel = parseMPEG2ProfileAndLevel(text);
        }
        break;
    }
    default: constantBytes = true; break;
    }
    metadata->bitRate = parseVideoCodecBitRate(text);
}

void deriveVideoLayoutParameters(const std::shared_ptr<TrelkitDefaultMetadata>& metadata) {
    const PictureSize size = metadata->displaySize;
    switch (metadata->essenceFormat) {
    case 0:
        metadata->componentDepth = 8;
        // These are field heights. Sizes other than the two listed keep their subsampling and line
        // map, and only the depth is set.
        if (size == PictureSize(720, 288)) {
            metadata->subsampling = {2, 1};
            metadata->videoLineMap = {7, 320};
        } else if (size == PictureSize(720, 243)) {
            metadata->subsampling = {2, 1};
            metadata->videoLineMap = {7, 270};
        }
        break;
    case 1:
        metadata->componentDepth = 8;
        // The chroma comes from the picture size; the 411 or 420 at the end of the name is not
        // looked at while parsing.
        if (size == PictureSize(720, 288)) {
            metadata->subsampling = {2, 2};
            metadata->videoLineMap = {23, 335};
        } else if (size == PictureSize(720, 240)) {
            metadata->subsampling = {4, 1};
            metadata->videoLineMap = {7, 285};
        }
        break;
    case 2:
        if (metadata->mpeg4StudioProfile) {
            metadata->componentDepth = 10;
            // The parsed rate belongs to 1080 lines, and a 720-line frame of the same quality
            // takes half the bytes. SQ at 60/1 gives 450000000 / 2 * 60 / 30 = 450000000, or
            // 937500 bytes per frame, which the formatter again calls SQ.
            const uint32_t rate = metadata->bitRate >> (size.second == 720 && metadata->progressive ? 1 : 0);
            const MXFRational rounded = checkedRoundedFrameRate(metadata->editRate);
            metadata->bitRate =
                uint32_t((int64_t(rounded.numerator) * rate) / (int64_t(rounded.denominator) * 30));
            // This must follow the rescaling, since it takes the final bit rate.
            metadata->profileAndLevel = estimateEditUnitSize(size, metadata->progressive, metadata->subsampling, 10,
                                                             metadata->editRate, metadata->bitRate);
        } else if (metadata->profileAndLevel == 68 || metadata->profileAndLevel == 70) {
            metadata->componentDepth = 8;
            metadata->subsampling = {2, 2};
        } else if (metadata->profileAndLevel == 130) {
            metadata->componentDepth = 8;
            metadata->subsampling = {2, 1};
        }
        // Interlaced display heights are field heights: 540 is a 1080-line picture.
        if (metadata->progressive && size.second == 720) metadata->videoLineMap = {26, 0};
        else if (metadata->progressive && size.second == 1080) metadata->videoLineMap = {42, 0};
        else if (!metadata->progressive && size.second == 540) metadata->videoLineMap = {21, 584};
        break;
    case 4:
        metadata->componentDepth = 0;
        metadata->subsampling = {0, 0};
        if (size == PictureSize(4096, 2160) || size == PictureSize(3840, 2160)) metadata->videoLineMap = {42, 0};
        break;
    // Formats 3 and 5 keep the depth, chroma and line map they came with.
    default: break;
    }
}
