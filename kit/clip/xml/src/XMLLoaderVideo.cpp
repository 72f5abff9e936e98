/*
 * Reads the video part of a clip's XML into a CVideoSetting, checking each value against the XML
 * version and the codec family. The constructor links the elements in one of two layouts, long-GOP
 * or not, and the set methods convert the text in mx_strText, pass it to mx_video and record
 * failures in mx_error.videoError. Order matters: the codec class and flags are read before the
 * values that use them, and the frame rate before the timecodes. CXMLLoaderVideoNoAV applies saved
 * texts in EndLoader, once it can tell whether the clip's video is empty, and reuses the same set
 * methods.
 */
#include "XMLLoaderVideo.h"

#include "ClipImp.h"
#include "hollin/clip_error.h"
#include "hollin/config.h"
#include "yorrin/timecode.h"

namespace kivo_middle_clip_manager {

namespace {

// A setter's answer that the value itself is unacceptable. Several callers below treat it as bad
// XML content and carry on, while other non-zero results end the load through XML_FATAL.
constexpr long kInvalidArg = 0xFFFCFFFE;
// GetVideoSetting's answer that init() meets by creating an empty video instead of giving up.
constexpr long kNotSet = 0xFFFCFFFA;
constexpr long kNotAvailable = 0xFFFCFFEA;
constexpr unsigned long kDropMark = 0x80000000;
constexpr unsigned long kNonDropMark = 0x40000000;
// Both mark bits together, 0x80000000 | 0x40000000. Clearing them with ~kMarks leaves the bare
// rate code; masking with them shows which mark is set.
constexpr unsigned long kMarks = 0xC0000000;

}  // namespace

// The base class is built before the members, so it gets the address of an mx_elVideo that does
// not exist yet and must not read through it during construction. With initNow false the video
// setting is not fetched here, and a subclass has to do that before any set method runs.
CXMLLoaderVideo::CXMLLoaderVideo(Argument& argument, bool initNow)
    : CXMLLoader(argument, &mx_elVideo) {
    RelationBuilder builder(mx_elVideo);
    const bool vfr = mx_iVersion > XML_VERSION_2_0;
    if (isLongGop()) {
        // In this layout the drop-frame choice comes from TimecodeType, which therefore stands
        // after FrameRate and before the timecodes that depend on it.
        builder.SetChild(mx_elCodec).SetNext(mx_elActiveLine).SetNext(mx_elFrameRate);
        if (vfr) builder.SetNext(mx_elVFRRatio);
        builder.SetNext(mx_elTimecodeType).SetNext(mx_elStartTimecode).SetNext(mx_elEndTimecode)
            .SetNext(mx_elStartBinaryGroup).SetNext(mx_elPulldown);
    } else {
        // Here the drop-frame choice is an attribute of FrameRate. StartByteOffset and DataSize
        // are children of VideoIndex, not its siblings: SetChild goes one level down.
        builder.SetChild(mx_elVideoFormat).SetNext(mx_elCodec).SetNext(mx_elFrameRate);
        if (vfr) builder.SetNext(mx_elVFRRatio);
        builder.SetNext(mx_elStartTimecode).SetNext(mx_elStartBinaryGroup).SetNext(mx_elPulldown)
            .SetNext(mx_elAspectRatio).SetNext(mx_elUnusedOffset).SetNext(mx_elVideoIndex)
            .SetChild(mx_elStartByteOffset).SetNext(mx_elDataSize);
        mx_elVideo.attributes = true;
        mx_elFrameRate.attributes = true;
    }
    // One list serves both layouts, although VideoFormat is linked only in the second and
    // ActiveLine only in the first.
    for (Element* e : {&mx_elVideoFormat, &mx_elCodec, &mx_elActiveLine, &mx_elFrameRate,
                       &mx_elStartTimecode, &mx_elVideoIndex, &mx_elStartByteOffset,
                       &mx_elDataSize}) {
        e->required = true;
    }
    // The codec's Class attribute is read only for versions above 3.0, the same limit at which
    // IsValidVersion begins to accept AVC-Intra.
    mx_elCodec.attributes = mx_iVersion > XML_VERSION_3_0;
    mx_elVFRRatio.attributes = true;
    if (initNow) init();
}

// Binds mx_video to the clip's video. If the clip has none, an empty one is created and fetched
// again, and that second fetch must answer XML_LOAD_EMPTY_VIDEO; even 0 is treated as fatal there.
// Only after this is the element chain shortened.
void CXMLLoaderVideo::init() {
    long result = mx_clip.GetVideoSetting(mx_video);
    if (result == 0) return;
    if (result != kNotSet) {
        XML_FATAL(result);
        return;
    }
    result = mx_clip.CreateEmptyVideo();
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    result = mx_clip.GetVideoSetting(mx_video);
    if (result != XML_LOAD_EMPTY_VIDEO) {
        XML_FATAL(result);
        return;
    }
    cutToEmptyVideo();
}

// Relinks the chain so that an empty video accepts just the frame rate, the timecodes and the
// binary group. FrameRate now skips VFRRatio and TimecodeType, and cutting after StartBinaryGroup
// drops Pulldown and whatever followed it. EndTimecode survives in the long-GOP layout, because
// the link out of StartTimecode is untouched.
void CXMLLoaderVideo::cutToEmptyVideo() {
    mx_elVideo.attributes = false;
    mx_elVideo.child = &mx_elFrameRate;
    mx_elFrameRate.next = &mx_elStartTimecode;
    mx_elStartBinaryGroup.next = nullptr;
}

void CXMLLoaderVideo::ProcValue(int id) {
    switch (id) {
        case 1:
            // The format text is only compared with the configured one; nothing is stored in the
            // video setting.
            if (mx_strText != Configuration::GetVideoFile()) {
                mx_error.videoError.videoFormat = 1;
                XML_INVALID("VideoFormat", mx_strText);
            }
            break;
        case 2: ProcCodec(); break;
        case 3: ProcActiveLine(); break;
        case 4: ProcFrameRate(); break;
        case 5: ProcVFRRatio(); break;
        case 6: ProcStartTimecode(); break;
        case 7: ProcEndTimecode(); break;
        case 8: ProcTimecodeType(); break;
        case 9: ProcStartBinaryGroup(); break;
        case 10: ProcPulldown(); break;
        case 11: ProcAspectRatio(); break;
        case 12: ProcUnusedOffset(); break;
        case 14: ProcStartByteOffset(); break;
        case 15: ProcDataSize(); break;
        default: break;
    }
}

void CXMLLoaderVideo::ProcAttrValue(int id, const char** ppAtts) {
    std::string text;
    switch (id) {
        case 0: ProcAttrVideo(ppAtts); break;
        case 2: {
            unsigned long value = 0;
            // Reset first, so that an absent or unreadable Class leaves 0, which setCodec takes to
            // mean that no class was given.
            mx_ucCodecClass = 0;
            if (GetAttrValue(ppAtts, "Class", text) && CXMLConvert::StrTo(text, value)) {
                mx_ucCodecClass = static_cast<unsigned char>(value & 0xFF);
            }
            break;
        }
        case 4: {
            bool flag = false;
            // An unreadable flag leaves mx_bDropFrameSeen as it was, so setFrameRate then treats
            // it like an absent one.
            if (GetAttrValue(ppAtts, "DropFrameFlag", text) && CXMLConvert::StrToBool(text, flag)) {
                mx_bDropFrameSeen = true;
                mx_bDropFrame = flag;
            }
            break;
        }
        case 5: {
            // A missing VRFRState is legal and counts as code 0. An unknown text is not:
            // mx_bVRFRStateRead stays unset, which later makes setVFRRatio stop before it uses the
            // state.
            if (!GetAttrValue(ppAtts, "VRFRState", text)) {
                mx_ulVRFRState = 0;
                mx_bVRFRStateRead = true;
            } else if (CXMLConvert::StrToCode(CXMLConvertClip::mx_pVRFRState, 2, text,
                                              mx_ulVRFRState)) {
                mx_bVRFRStateRead = true;
            } else {
                mx_error.videoError.vfrRatio = 1;
                XML_INVALID("VRFRState", text);
            }
            break;
        }
        default: break;
    }
}

void CXMLLoaderVideo::ProcAttrVideo(const char** ppAtts) {
    std::string text;
    if (GetAttrValue(ppAtts, "ValidAudioFlag", text)) setValidAudioFlag(text);
}

void CXMLLoaderVideo::setValidAudioFlag(const std::string& text) {
    bool flag = false;
    if (!CXMLConvert::StrToBool(text, flag)) {
        mx_error.videoError.validAudioFlag = 1;
        XML_INVALID("ValidAudioFlag", text);
        return;
    }
    const long result = mx_video.SetValidAudioFlag(flag);
    if (result != 0) XML_FATAL(result);
}

// Matches the whole text exactly. Several names share one codec, for example "AVC-I_1080/25p" and
// "AVC-I_1080/50i" both give AVCI_1080, so the rate in the name is not kept and has to come from
// FrameRate. An unknown name returns a default CCodec; setCodec has no other test for it, so it
// relies on IsValidVersion refusing KIND_NONE.
CCodec CXMLLoaderVideo::ConvertCodec(const std::string& text) {
    struct Name {
        const char* text;
        const CCodec* codec;
    };
    static const Name names[] = {
        {"DV25_420", &CCodec::CONSUMER_DV},          {"DV25_411", &CCodec::DVCPRO25},
        {"DV50_422", &CCodec::DVCPRO50},             {"DV100_1080/59.94i", &CCodec::DVCPROHD},
        {"DV100_1080/50i", &CCodec::DVCPROHD},       {"DV100_720/59.94p", &CCodec::DVCPROHD},
        {"DV100_720/50p", &CCodec::DVCPROHD},        {"AVC-I_1080/29.97p", &CCodec::AVCI_1080},
        {"AVC-I_1080/25p", &CCodec::AVCI_1080},      {"AVC-I_1080/59.94i", &CCodec::AVCI_1080},
        {"AVC-I_1080/50i", &CCodec::AVCI_1080},      {"AVC-I_720/59.94p", &CCodec::AVCI_720},
        {"AVC-I_720/50p", &CCodec::AVCI_720},
    };
    for (const Name& name : names) {
        if (text == name.text) return *name.codec;
    }
    return CCodec();
}

bool CXMLLoaderVideo::IsValidVersion(const CCodec& codec) const {
    if (codec.GetType() == CCodec::KIND_NONE) return false;
    if (codec.IsAvcIntra()) return mx_iVersion > XML_VERSION_3_0;
    // DVCPROHD is recognised by type, class and subtype together, so that a codec sharing only
    // some of these is not held to the 2.0 limit.
    if (codec.GetType() == CCodec::DVCPROHD.GetType() &&
        codec.GetClass() == CCodec::DVCPROHD.GetClass() &&
        codec.GetSubType() == CCodec::DVCPROHD.GetSubType()) {
        return mx_iVersion > XML_VERSION_2_0;
    }
    return true;
}

void CXMLLoaderVideo::setCodec() {
    if (isLongGop()) return;  // the codec comes from "ActiveLine"
    CCodec codec = ConvertCodec(mx_strText);
    if (!IsValidVersion(codec)) {
        mx_error.videoError.codec = 1;
        XML_INVALID("Codec", mx_strText);
        return;
    }
    // AVC-Intra must have a class and other codecs must not. "AVC-I_1080/50i" with Class 100
    // becomes AVCI_1080 with class 100; without Class it is reported as missing; "DV50_422" with
    // Class 50 is refused. The class is set on the local copy, so the shared codec constants stay
    // unchanged.
    if (codec.IsAvcIntra()) {
        if (mx_ucCodecClass == 0) {
            mx_error.videoError.codec = 1;
            XML_MISSING("Class");
            return;
        }
        codec.SetClass(mx_ucCodecClass);
    } else if (mx_ucCodecClass != 0) {
        mx_error.videoError.codec = 1;
        XML_INVALID_NUMBER("Class", mx_ucCodecClass);
        return;
    }
    const long result = mx_video.SetCodec(codec);
    if (result != 0) XML_FATAL(result);
}

void CXMLLoaderVideo::setActiveLine() {
    unsigned long lines = 0;
    // The limit keeps the cast to unsigned short below lossless; 65535 itself is refused too.
    if (!CXMLConvert::StrTo(mx_strText, lines) || lines >= 65535) {
        mx_error.videoError.codec = 1;
        XML_INVALID("ActiveLine", mx_strText);
        return;
    }
    const CCodec codec = CCodec::AvcLongG(mx_ucCodecClass, static_cast<unsigned short>(lines));
    // The class comes from the Codec attribute read earlier. Unlike in setCodec, a refusal by
    // SetCodec counts as a bad ActiveLine, not as a fatal error, so loading goes on without a
    // long-GOP codec.
    if (mx_video.SetCodec(codec) != 0) {
        mx_error.videoError.codec = 1;
        XML_INVALID("ActiveLine", mx_strText);
    }
}

void CXMLLoaderVideo::setFrameRate() {
    CXMLConvertClip::DropFrameType mode = CXMLConvertClip::DROP_FRAME_NONE;
    // Long-GOP clips pass DROP_FRAME_NONE because TimecodeType settles the matter later. Otherwise
    // an absent flag and a false flag must stay distinct, since the converter can answer that the
    // flag is missing.
    if (!isLongGop()) {
        mode = !mx_bDropFrameSeen ? CXMLConvertClip::DROP_FRAME_ABSENT
               : mx_bDropFrame    ? CXMLConvertClip::DROP_FRAME_TRUE
                                  : CXMLConvertClip::DROP_FRAME_FALSE;
    }
    unsigned long code = 0;
    switch (CXMLConvertClip::StrToCodeFrameRate(static_cast<XML_VERSION>(mx_iVersion), mx_strText,
                                                mode, code)) {
        case CXMLConvertClip::FRAME_RATE_UNKNOWN:
            mx_error.videoError.frameRate = 1;
            XML_INVALID("FrameRate", mx_strText);
            return;
        case CXMLConvertClip::FRAME_RATE_FLAG_MISSING:
            mx_error.videoError.timecodeType = 1;
            XML_MISSING("DropFrameFlag");
            return;
        // A superfluous flag is only noted: the break leads on to SetFrameRate with the converted
        // code, whereas the two cases above return.
        case CXMLConvertClip::FRAME_RATE_FLAG_UNWANTED:
            mx_error.unknownItem = 1;
            if (!mx_error.invalidVersion) XML_CONTENT_ERROR("Found DropFrameFlag.");
            break;
        default: break;
    }
    const long result = mx_video.SetFrameRate(code);
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    // Remembered only after the setting has accepted the code. The timecodes, TimecodeType and the
    // closing ratio check all test mx_bFrameRateStored before they use it.
    mx_ulFrameRate = code;
    mx_bFrameRateStored = true;
}

void CXMLLoaderVideo::setVFRRatio() {
    const std::size_t slash = mx_strText.find('/');
    unsigned long first = 0, second = 0;
    // The part before the slash is kept as text, because EndLoader compares it with a string. For
    // "30/60" the head is "30", first is 30 and second is 60.
    const std::string head = slash == std::string::npos ? mx_strText : mx_strText.substr(0, slash);
    if (slash == std::string::npos || !CXMLConvert::StrTo(head, first) ||
        !CXMLConvert::StrTo(mx_strText.substr(slash + 1), second)) {
        mx_error.videoError.vfrRatio = 1;
        XML_INVALID("VFRRatio", mx_strText);
        return;
    }
    // An unknown VRFRState has already been reported in ProcAttrValue, so nothing more is logged
    // here.
    if (!mx_bVRFRStateRead) return;
    // The arguments are in the reverse order of the text: "30/60" calls SetVFRRatio(60, 30,
    // state).
    const long result = mx_video.SetVFRRatio(second, first, mx_ulVRFRState);
    if (result == kInvalidArg) {
        mx_error.videoError.vfrRatio = 1;
        XML_INVALID("VFRRatio", mx_strText);
    } else if (result != 0) {
        XML_FATAL(result);
    } else {
        mx_bRatioStored = true;
        mx_strRatioHead = head;
    }
}

// Returns true only when the value was unusable, so that the caller can set its own error flag.
// False covers both success and a fatal error, so it must not be read as success. The setter is a
// member pointer, which lets start and end timecode share this code.
bool CXMLLoaderVideo::ProcTimecode(long (CVideoSetting::*setter)(const CTimecode&),
                                   const char* name) {
    CTimecode timecode;
    if (!CXMLConvert::StrToTC(mx_strText, timecode)) {
        XML_INVALID(name, mx_strText);
        return true;
    }
    if (mx_bFrameRateStored) {
        // The mask removes the drop marks from the code, since 0xC0000000 & 0x030000FF is 0. The
        // drop choice is passed on separately by SetDropFlag, and only when the drop mark alone is
        // set.
        if (timecode.SetVideoStd(mx_ulFrameRate & 0x030000FF) != 0) {
            mx_lStatus = 0xFFFCFFFF;
            logError(__func__, "Hollin module error occurred.");
            TerminateForFatalError();
            return false;
        }
        if ((mx_ulFrameRate & kMarks) == kDropMark) timecode.SetDropFlag(1, false);
    }
    const long result = (mx_video.*setter)(timecode);
    // A video without a long-GOP codec (its "ActiveLine" was refused) takes no end timecode:
    // the value is then as unusable as a refused one, not a fault that loses the clip.
    if (result == kInvalidArg || result == kNotAvailable) {
        XML_INVALID(name, mx_strText);
        return true;
    }
    if (result != 0) XML_FATAL(result);
    return false;
}

void CXMLLoaderVideo::setStartTimecode() {
    if (ProcTimecode(&CVideoSetting::SetStartTimecode, "StartTimecode")) {
        mx_error.videoError.startTimecode = 1;
    }
}

void CXMLLoaderVideo::setEndTimecode() {
    if (ProcTimecode(&CVideoSetting::SetEndTimecode, "EndTimecode")) {
        mx_error.videoError.endTimecode = 1;
    }
}

void CXMLLoaderVideo::setTimecodeType() {
    if (!mx_bFrameRateStored) {
        // No rate to mark: never act on an unset code.
        mx_error.videoError.timecodeType = 1;
        XML_INVALID("TimecodeType", mx_strText);
        return;
    }
    // Marks left by an earlier conversion are cleared first, so the new mark replaces the old one
    // and the two are never combined.
    const unsigned long bare = mx_ulFrameRate & ~kMarks;
    const unsigned rate = CFrameRate(bare).GetRate();
    // Drop-frame counting does not exist at these rates, so the code gets no mark and SetFrameRate
    // is not called again.
    if (rate == 24 || rate == 25 || rate == 50) {
        if (mx_strText != "NonDrop") XML_INVALID("TimecodeType", mx_strText);
        return;
    }
    unsigned long code = bare;
    if (mx_strText == "Drop") {
        code |= kDropMark;
    } else if (mx_strText == "NonDrop") {
        code |= kNonDropMark;
    } else {
        mx_error.videoError.timecodeType = 1;
        XML_INVALID("TimecodeType", mx_strText);
        return;
    }
    // The rate is set a second time, now with its mark. A bare code c becomes c | 0x80000000 for
    // "Drop", which is what ProcTimecode tests for, so this must run before the timecodes are set.
    const long result = mx_video.SetFrameRate(code);
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    mx_ulFrameRate = code;
}

void CXMLLoaderVideo::setStartBinaryGroup() {
    // Exactly eight digits, 0-9 or capital A-F, are accepted; lower case is refused. Eight hex
    // digits fill 32 bits, so the sum cannot overflow. "0000001F" gives 1 * 16 + 15 = 31.
    bool valid = mx_strText.size() == 8;
    unsigned long bits = 0;
    for (char c : mx_strText) {
        if (!valid) break;
        if (c >= '0' && c <= '9') {
            bits = bits * 16 + static_cast<unsigned long>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            bits = bits * 16 + static_cast<unsigned long>(c - 'A' + 10);
        } else {
            valid = false;
        }
    }
    if (!valid) {
        mx_error.videoError.startBinaryGroup = 1;
        XML_INVALID("StartBinaryGroup", mx_strText);
        return;
    }
    const long result = mx_video.SetStartBinaryGroup(bits);
    if (result != 0) XML_FATAL(result);
}

void CXMLLoaderVideo::setPulldown() {
    unsigned long code = 0;
    if (!CXMLConvertClip::StrToCodePulldown(static_cast<XML_VERSION>(mx_iVersion), mx_strText,
                                            code)) {
        mx_error.videoError.pulldown = 1;
        XML_INVALID("Pulldown", mx_strText);
        return;
    }
    const long result = mx_video.SetPulldown(code);
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    // Kept for EndLoader, where the pulldown helps to decide which playback rate is expected.
    mx_bPulldownStored = true;
    mx_ulPulldown = code;
}

void CXMLLoaderVideo::setAspectRatio() {
    unsigned long code = 0;
    if (!CXMLConvert::StrToCode(CXMLConvertClip::mx_pAspectRatio, 2, mx_strText, code)) {
        mx_error.videoError.aspectRatio = 1;
        XML_INVALID("AspectRatio", mx_strText);
        return;
    }
    const long result = mx_video.SetAspectRatio(code);
    if (result != 0) XML_FATAL(result);
}

void CXMLLoaderVideo::setUnusedOffset() {
    unsigned long value = 0;
    if (!CXMLConvert::StrTo(mx_strText, value)) {
        mx_error.videoError.unusedOffset = 1;
        XML_INVALID("UnusedOffset", mx_strText);
        return;
    }
    const long result = mx_video.SetUnusedOffset(value);
    // The text was a number but the setting refused it, so the number is reported as bad content.
    // Other results are fatal. The byte offset and data size below follow the same pattern.
    if (result == kInvalidArg) {
        mx_error.videoError.unusedOffset = 1;
        XML_INVALID_NUMBER("UnusedOffset", value);
    } else if (result != 0) {
        XML_FATAL(result);
    }
}

void CXMLLoaderVideo::setStartByteOffset() {
    unsigned long value = 0;
    if (!CXMLConvert::StrTo(mx_strText, value)) {
        mx_error.videoError.startByteOffset = 1;
        XML_INVALID("StartByteOffset", mx_strText);
        return;
    }
    const long result = mx_video.SetStartByteOffset(value);
    if (result == kInvalidArg) {
        mx_error.videoError.startByteOffset = 1;
        XML_INVALID_NUMBER("StartByteOffset", value);
    } else if (result != 0) {
        XML_FATAL(result);
    }
}

void CXMLLoaderVideo::setDataSize() {
    // The size is read as 64 bits, unlike the offsets, and needs the 64-bit variant of the report
    // macro.
    unsigned long long value = 0;
    if (!CXMLConvert::StrTo(mx_strText, value)) {
        mx_error.videoError.dataSize = 1;
        XML_INVALID("DataSize", mx_strText);
        return;
    }
    const long result = mx_video.SetDataSize(value);
    if (result == kInvalidArg) {
        mx_error.videoError.dataSize = 1;
        XML_INVALID_NUMBER64("DataSize", value);
    } else if (result != 0) {
        XML_FATAL(result);
    }
}

// Ids without a case pass silently. CXMLLoaderVideoNoAV::apply also calls this directly, with the
// id of the element it found absent.
void CXMLLoaderVideo::ErrorNoElement(int id) {
    auto& video = mx_error.videoError;
    switch (id) {
        case 1: video.videoFormat = 1; XML_MISSING("VideoFormat"); break;
        case 2: video.codec = 1; XML_MISSING("Codec"); break;
        case 3: video.activeLine = 1; XML_MISSING("ActiveLine"); break;
        case 4: video.frameRate = 1; XML_MISSING("FrameRate"); break;
        case 6: video.startTimecode = 1; XML_MISSING("StartTimecode"); break;
        case 14: video.startByteOffset = 1; XML_MISSING("StartByteOffset"); break;
        case 15: video.dataSize = 1; XML_MISSING("DataSize"); break;
        default: break;
    }
}

void CXMLLoaderVideo::EndLoader() {
    if (isLongGop()) {
        // The long-GOP layout has no AspectRatio element, so a fixed code is set here instead.
        const long result = mx_video.SetAspectRatio(0x20000);
        if (result != 0) {
            XML_FATAL(result);
            return;
        }
    }
    // This check has to wait until the end because Pulldown comes after VFRRatio. It is skipped
    // after a pulldown error: the code would then be passed as absent, and the ratio could be
    // blamed for a mismatch it did not cause.
    if (!mx_bRatioStored || !mx_bFrameRateStored || mx_error.videoError.pulldown) return;
    std::string expected;
    const bool known = CXMLConvertClip::CodeToStrVFRPlayFrameRate(
        mx_ulFrameRate, mx_bPulldownStored ? &mx_ulPulldown : nullptr, expected);
    // An empty expected string means that any head is accepted. If "24" is expected and the ratio
    // was "30/60", the head "30" does not match and the ratio is flagged.
    if (!known || (!expected.empty() && expected != mx_strRatioHead)) {
        mx_error.videoError.vfrRatio = 1;
        XML_INVALID("VFRPlayFrameRate", mx_strRatioHead);
    }
}

// ---------------------------------------------------------------------------------------------
// Without essence files

CXMLLoaderVideoNoAV::CXMLLoaderVideoNoAV(Argument& argument) : CXMLLoaderVideo(argument, false) {}

// Only stores the text, because mx_video is not bound to a video until EndLoader.
void CXMLLoaderVideoNoAV::ProcAttrVideo(const char** ppAtts) {
    std::string text;
    if (GetAttrValue(ppAtts, "ValidAudioFlag", text)) {
        mx_bValidAudioFlagSeen = true;
        mx_strValidAudioFlag = text;
    }
}

// The video counts as empty if none of these elements was met and no ValidAudioFlag was seen.
// Frame rate, timecodes and binary group are not in the list, since an empty video may have them
// too.
bool CXMLLoaderVideoNoAV::isEmptyVideo() const {
    for (const Element* e : {&mx_elVideoFormat, &mx_elCodec, &mx_elVFRRatio, &mx_elPulldown,
                             &mx_elAspectRatio, &mx_elUnusedOffset, &mx_elVideoIndex}) {
        if (e->open) return false;
    }
    return !mx_bValidAudioFlagSeen;
}

// Replays one saved value: the text is put back into mx_strText, where the handlers expect it, and
// the handler runs as it would during parsing. An absent element is reported only if missingId is
// not negative, so -1 marks an optional one. The result is false once the loader has failed, and
// the caller must then stop.
bool CXMLLoaderVideoNoAV::apply(const Element& element, void (CXMLLoaderVideo::*handler)(),
                                const std::string& text, int missingId) {
    if (element.open) {
        mx_strText = text;
        (this->*handler)();
    } else if (missingId >= 0) {
        CXMLLoaderVideo::ErrorNoElement(missingId);
    }
    return !failed();
}

void CXMLLoaderVideoNoAV::EndLoader() {
    const bool empty = isEmptyVideo();
    long result = empty ? mx_clip.CreateEmptyVideo() : mx_clip.CreateVideoImp();
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    result = mx_clip.GetVideoSetting(mx_video);
    // The two kinds of video answer differently when fetched: an empty one with
    // XML_LOAD_EMPTY_VIDEO, a full one with 0. Anything else means that the clip did not get the
    // video just asked for.
    if (result != (empty ? static_cast<long>(XML_LOAD_EMPTY_VIDEO) : 0L)) {
        XML_FATAL(result);
        return;
    }
    if (!empty && mx_bValidAudioFlagSeen) {
        bool flag = false;
        // Tested here first because setValidAudioFlag returns nothing, so its caller could not see
        // that the text was bad. A bad flag ends the loader before any other value is applied.
        if (!CXMLConvert::StrToBool(mx_strValidAudioFlag, flag)) {
            mx_error.videoError.validAudioFlag = 1;
            XML_INVALID("ValidAudioFlag", mx_strValidAudioFlag);
            return;
        }
        setValidAudioFlag(mx_strValidAudioFlag);
        if (failed()) return;
    }
    const bool longGop = isLongGop();
    using V = CXMLLoaderVideoNoAV;
    // A long-GOP codec first: the end timecode is only taken by a long-GOP video.
    if (!empty && longGop && !apply(mx_elActiveLine, &V::setActiveLine, mx_strActiveLine, 3)) {
        return;
    }
    // The rate goes first, then the timecode type that marks it, then the timecodes that use the
    // marked rate. Changing this order would set timecodes without a video standard or with the
    // wrong drop flag.
    if (!apply(mx_elFrameRate, &V::setFrameRate, mx_strFrameRate, 4)) return;
    if (longGop && !apply(mx_elTimecodeType, &V::setTimecodeType, mx_strTimecodeType, -1)) return;
    if (!apply(mx_elStartTimecode, &V::setStartTimecode, mx_strStartTimecode, 6)) return;
    if (longGop && !apply(mx_elEndTimecode, &V::setEndTimecode, mx_strEndTimecode, -1)) return;
    if (!apply(mx_elStartBinaryGroup, &V::setStartBinaryGroup, mx_strStartBinaryGroup, -1)) return;
    if (!empty) {
        if (!longGop) {
            // Only the presence of VideoFormat is checked at this point; there is no value to
            // apply.
            if (!mx_elVideoFormat.open) CXMLLoaderVideo::ErrorNoElement(1);
            if (!apply(mx_elCodec, &V::setCodec, mx_strCodec, 2)) return;
        }
        // From here on the values belong to a full video only. An empty one goes straight to the
        // closing step.
        if (!apply(mx_elVFRRatio, &V::setVFRRatio, mx_strVFRRatio, -1)) return;
        if (!apply(mx_elPulldown, &V::setPulldown, mx_strPulldown, -1)) return;
        if (!longGop) {
            if (!apply(mx_elAspectRatio, &V::setAspectRatio, mx_strAspectRatio, -1)) return;
            if (!apply(mx_elUnusedOffset, &V::setUnusedOffset, mx_strUnusedOffset, -1)) return;
            if (!apply(mx_elStartByteOffset, &V::setStartByteOffset, mx_strStartByteOffset, 14)) {
                return;
            }
            if (!apply(mx_elDataSize, &V::setDataSize, mx_strDataSize, 15)) return;
        }
    }
    // Runs last because it compares the ratio, frame rate and pulldown stored by the steps above.
    // An empty video has no stored ratio, so for it only the fixed long-GOP aspect ratio can take
    // effect.
    CXMLLoaderVideo::EndLoader();
}

}  // namespace kivo_middle_clip_manager
