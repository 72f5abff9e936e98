// The clip vocabulary: code tables in their fixed order (look-ups depend on it) and the conversions
// that need more than one table look-up.
#include "hollin/xml/xml_convert.h"

#include <iterator>

namespace {

using Pair = CXMLConvert::Pair;

// Frame-rate codes: bits 31-30 the drop-frame state (2 drop, 1 non-drop), bits 27-24 the scan
// (1 interlaced, 2 progressive), the low byte the rate family.
constexpr unsigned long kDropMask = 0xC0000000;
constexpr unsigned long kDrop = 0x80000000;
constexpr unsigned long kNonDrop = 0x40000000;
// The low byte alone does not identify a frame rate; scan and drop-frame state are joined to it.
// 0x8200005E is drop, progressive and 0x5E, hence "29.97p".
constexpr unsigned long kRate5994 = 0x7C, kRate2997 = 0x5E, kRate50 = 0xB2, kRate25 = 0x99,
                        kRate2398 = 0x58;

constexpr unsigned long kPulldown22 = 0x40000, kPulldown23 = 0x80000, kPulldown2332 = 0xC0000,
                        kPulldownOther = 0x140000;

// Gives the number of leading table entries a version may use. It works only while entries
// admitted from 3.0 on stand behind the older ones.
unsigned long EntriesFor(XML_VERSION version, unsigned long before30, unsigned long from30) {
    return version >= XML_VERSION_3_0 ? from30 : before30;
}

// 3 or 4 digits, the first not "0".
bool IsResolutionSide(const std::string& side) {
    if (side.size() < 3 || side.size() > 4 || side[0] == '0') return false;
    for (char c : side) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

// Not sorted by code: the first three entries are the ones StrToCodeEditUnit accepts before
// version 3.0, which is why code 5 stands ahead of 2. A new entry must not be put among them.
const Pair CXMLConvertClip::mx_pEditUnit[6] = {
    {0, "1001/30000"}, {1, "1/25"}, {5, "1/48000"},
    {2, "1001/24000"}, {3, "1/50"}, {4, "1001/60000"},
};
// A code holds the width in its upper and the height in its lower 16 bits: 0x016000F0 is 352 by
// 240.
const Pair CXMLConvertClip::mx_pProxyResolution[3] = {
    {0x016000F0, "SIF_NTSC"}, {0x01600120, "SIF_PAL"}, {0x014000F0, "QVGA"},
};
// Rates with a drop-frame state appear twice under one text, so the text alone does not lead back
// to a code; StrToCodeFrameRate uses its own list for that. The last entry is also what CodeToStr
// returns for an unlisted code.
const Pair CXMLConvertClip::mx_pFrameRate[10] = {
    {0x010000B2, "50i"},    {0x8100007C, "59.94i"}, {0x4100007C, "59.94i"}, {0x02000058, "23.98p"},
    {0x02000099, "25p"},    {0x8200005E, "29.97p"}, {0x4200005E, "29.97p"}, {0x020000B2, "50p"},
    {0x8200007C, "59.94p"}, {0x4200007C, "59.94p"},
};
const Pair CXMLConvertClip::mx_pVRFRState[2] = {{0, "constant"}, {1, "variable"}};
// "OTHER" has to stay last: StrToCodePulldown cuts it off before version 3.0 by passing a count of
// 3, and CodeToStr falls back to it.
const Pair CXMLConvertClip::mx_pPulldown[4] = {
    {kPulldown22, "2:2"},
    {kPulldown23, "2:3"},
    {kPulldown2332, "2:3:3:2"},
    {kPulldownOther, "OTHER"},
};
const Pair CXMLConvertClip::mx_pAspectRatio[2] = {{0x10000, "4:3"}, {0x20000, "16:9"}};
const Pair CXMLConvertClip::mx_pData[2] = {{0, "Empty"}, {1, "ANC"}};
const Pair CXMLConvertClip::mx_pSamplingRate[1] = {{48000, "48000"}};
const Pair CXMLConvertClip::mx_pBitsPerSample[2] = {{16, "16"}, {24, "24"}};
const Pair CXMLConvertClip::mx_pDataSource[2] = {{0, "SHOOTING"}, {1, "RENDERING"}};
const Pair CXMLConvertClip::mx_pSource[3] = {{0, "CAPTURED"}, {1, "CREATED"}, {2, "DIVERSED"}};
const Pair CXMLConvertClip::mx_pVoiceSamplingRate[1] = {{12000, "12000"}};
const Pair CXMLConvertClip::mx_pVoiceBitsPerSample[1] = {{16, "16"}};
const Pair CXMLConvertClip::mx_pRecCondition[2] = {{0, "PLAY"}, {1, "STILL"}};
const Pair CXMLConvertClip::mx_pProxyFileFormat[2] = {{0, "MP4"}, {1, "MOV"}};
const Pair CXMLConvertClip::mx_pProxyVideoCodec[2] = {{0, "MPEG-4"}, {1, "AVC"}};
const Pair CXMLConvertClip::mx_pProxyAudioCodec[2] = {{0, "AAC"}, {1, "LPCM"}};
const Pair CXMLConvertClip::mx_pProxyFrameRate[8] = {
    {0, "29.97"},   {1, "25"},      {2, "23.98"}, {3, "29.97/2"},
    {4, "25/2"},    {5, "23.98/2"}, {6, "50"},    {7, "59.94"},
};
const Pair CXMLConvertClip::mx_pProxyAspectRatio[2] = {{0, "4:3"}, {1, "16:9"}};
const Pair CXMLConvertClip::mx_pOnScreenTimecode[2] = {{1, "ON"}, {0, "OFF"}};
const Pair CXMLConvertClip::mx_pProxyAudioSamplingRate[3] = {
    {16000, "16000"}, {24000, "24000"}, {48000, "48000"},
};

// Takes the flag from the top two bits and the text from the whole code, independently of each
// other. 0x4100007C gives "false" and "59.94i"; 0x02000099 has neither state bit, so the flag
// comes back empty, meaning there is none to write. An unlisted code reads "59.94p".
const char* CXMLConvertClip::CodeToStrFrameRate(unsigned long code, std::string& dropFlag) {
    switch (code & kDropMask) {
    case kNonDrop: dropFlag = "false"; break;
    case kDrop: dropFlag = "true"; break;
    default: dropFlag.clear(); break;
    }
    return CXMLConvert::CodeToStr(mx_pFrameRate, std::size(mx_pFrameRate), code);
}

long CXMLConvertClip::StrToCodeFrameRate(XML_VERSION version, const std::string& text,
                                         DropFrameType dropFrame, unsigned long& code) {
    // An absent flag counts as non-drop, so a usable code is still delivered along with
    // FRAME_RATE_FLAG_MISSING.
    const unsigned long dropState = dropFrame == DROP_FRAME_TRUE ? kDrop : kNonDrop;
    const struct {
        const char* text;
        unsigned long code;  // without the drop-frame state
        bool hasDropFrame;
        bool from30;
    } rates[] = {
        {"50i", 0x01000000 | kRate50, false, false},
        {"59.94i", 0x01000000 | kRate5994, true, false},
        {"23.98p", 0x02000000 | kRate2398, false, true},
        {"25p", 0x02000000 | kRate25, false, true},
        {"50p", 0x02000000 | kRate50, false, true},
        {"29.97p", 0x02000000 | kRate2997, true, true},
        {"59.94p", 0x02000000 | kRate5994, true, true},
    };
    for (const auto& rate : rates) {
        if (text != rate.text) continue;
        // Before version 3.0 just "50i" and "59.94i" are known; the other texts are refused with
        // code left unset.
        if (rate.from30 && version < XML_VERSION_3_0) return FRAME_RATE_UNKNOWN;
        if (rate.hasDropFrame) {
            // "29.97p" with a true flag gives 0x02000000 | 0x5E | 0x80000000 = 0x8200005E, the
            // table's drop-frame entry.
            code = rate.code | dropState;
            return dropFrame == DROP_FRAME_ABSENT ? FRAME_RATE_FLAG_MISSING : FRAME_RATE_OK;
        }
        code = rate.code;
        const bool flagGiven = dropFrame == DROP_FRAME_TRUE || dropFrame == DROP_FRAME_FALSE;
        // The code is already set here, so the caller can choose to accept a superfluous flag:
        // "25p" with a false flag yields 0x02000099 and FRAME_RATE_FLAG_UNWANTED.
        return flagGiven ? FRAME_RATE_FLAG_UNWANTED : FRAME_RATE_OK;
    }
    return FRAME_RATE_UNKNOWN;
}

// Looks at the low byte of the code only, so scan and drop-frame state play no part. A null
// pPulldown means no pulldown and gives the rate rounded to a whole number. With a pulldown, only
// the combinations listed below have a play rate; others return false and leave text alone.
bool CXMLConvertClip::CodeToStrVFRPlayFrameRate(unsigned long code, const unsigned long* pPulldown,
                                                std::string& text) {
    const unsigned long rate = code & 0xFF;
    if (pPulldown == nullptr) {
        switch (rate) {
        case kRate2398: text = "24"; break;
        case kRate2997: text = "30"; break;
        case kRate25: text = "25"; break;
        case kRate50: text = "50"; break;
        // Takes in 0x7C as well as any rate byte not named above.
        default: text = "60"; break;
        }
        return true;
    }
    const unsigned long pulldown = *pPulldown;
    if (pulldown == kPulldownOther) {
        // Success with an empty text: the caller has to tell this apart from false, which marks a
        // combination without a play rate.
        text.clear();
        return true;
    }
    if (rate == kRate5994) {
        // Pulldown spreads fewer pictures over the recorded rate: at 59.94, 2:2 shows each picture
        // twice and leaves 30, while 2:3 averages two and a half and leaves 24.
        if (pulldown == kPulldown22) {
            text = "30";
            return true;
        }
        if (pulldown == kPulldown23 || pulldown == kPulldown2332) {
            text = "24";
            return true;
        }
        return false;
    }
    if (rate == kRate50 && pulldown == kPulldown22) {
        text = "25";
        return true;
    }
    return false;
}

std::string CXMLConvertClip::CodeToStrProxyResolution(unsigned long width, unsigned long height) {
    // Only sizes that fit the 16-bit halves of a code can be one of the named resolutions.
    if (width <= 0xFFFF && height <= 0xFFFF) {
        const unsigned long code = width << 16 | height;
        const unsigned long count = std::size(mx_pProxyResolution);
        // IsValid has to come first, because CodeToStr would name any unknown size "QVGA". 640 by
        // 360 makes 0x02800168, which is not in the table, and is written "640x360".
        if (CXMLConvert::IsValid(mx_pProxyResolution, count, code))
            return CXMLConvert::CodeToStr(mx_pProxyResolution, count, code);
    }
    return CXMLConvert::ToStr(width) + "x" + CXMLConvert::ToStr(height);
}

bool CXMLConvertClip::StrToCodeProxyResolution(XML_VERSION version, const std::string& text,
                                               unsigned long& width, unsigned long& height) {
    unsigned long code = 0;
    if (CXMLConvert::StrToCode(mx_pProxyResolution, std::size(mx_pProxyResolution), text, code)) {
        width = code >> 16;
        height = code & 0xFFFF;
        return true;
    }
    if (version < XML_VERSION_3_2) return false;
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    // Splits at the first "x"; a second one lands in the height and fails its digit test.
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    // Limits each side to 100 through 9999 and rules out signs, blanks and leading zeros before
    // the numbers are read.
    if (!IsResolutionSide(w) || !IsResolutionSide(h)) return false;
    unsigned long readW = 0, readH = 0;
    if (!CXMLConvert::StrTo(w, readW) || !CXMLConvert::StrTo(h, readH)) return false;
    width = readW;
    height = readH;
    return true;
}

bool CXMLConvertClip::StrToCodeEditUnit(XML_VERSION version, const std::string& text,
                                        unsigned long& code) {
    // The counts must follow the table: 6 is its full length, 3 the part known before version 3.0.
    return CXMLConvert::StrToCode(mx_pEditUnit, EntriesFor(version, 3, 6), text, code);
}

bool CXMLConvertClip::StrToCodePulldown(XML_VERSION version, const std::string& text,
                                        unsigned long& code) {
    return CXMLConvert::StrToCode(mx_pPulldown, EntriesFor(version, 3, 4), text, code);
}
