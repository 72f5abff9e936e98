// The container's AAF master clip: the clip file's header metadata as the AAF runtime presents it,
// edited with the clip engine's facts (names, comments, rates, lengths, descriptors, locator,
// source references, a tape source mob or a generated file source mob), with no essence data and
// no timecode slots, copied into a transient file handed out in a set of one clip.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "drusk/vesk_path.h"
#include "drusk/vesk_umid.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_smart_pointer.h"
#include "frame/aaf_utils.h"
#include "frame/ids_tolvane.h"
#include "frame/lorn_bundle.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "aaf_build_helpers.h"
#include "repeatable_ids.h"
#include "tolvane_container.h"
#include "tolvane_sample_provider.h"

namespace Vesk::Impl {

namespace {

// These failure results have the top bit set, so as int32_t they are negative, like AAF's own
// failures, and one test for < 0 catches both. HeaderRefused also recognises kNoPath and
// kNoClipFile and stays silent for them, since neither says anything about the file's metadata.
// AddTimecodeSlot returns the other three in place of the AAF result, which goes to the log.
constexpr int32_t kNoPath = static_cast<int32_t>(0xA0000068u);
constexpr int32_t kNoClipFile = static_cast<int32_t>(0x8AEA0003u);
constexpr int32_t kCreateFailed = static_cast<int32_t>(0x8AEA000Au);
constexpr int32_t kQueryFailed = static_cast<int32_t>(0x8AEA0006u);
constexpr int32_t kSetFailed = static_cast<int32_t>(0x8AEA0005u);
const char kSource[] = "TolvaneContainer";

// The tape mob's slots need data definition objects, and these two IDs are looked up for them in
// the source file's own dictionary. Existing slots are not compared with them: KindOf asks the
// slot's definition instead.
const aafUID_t kDataDefPicture = {0x6F3C8CE1, 0x6CEF, 0x11D2, {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};
const aafUID_t kDataDefSound = {0x78E1EBE1, 0x6CEF, 0x11D2, {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};

// A failure the operation ends with, past any exception handling of the steps: the sample
// provider stays.
struct Quiet {
    // GetAAFMasterClips returns this value unchanged. Because the struct is a type of its own, it
    // has its own handler there, which keeps the sample provider, while an int from Check ends in
    // the handler that releases it.
    int32_t result;
};

// Turns a failed AAF call into a thrown int, which GetAAFMasterClips and AddTimecodeSlot catch and
// return. The cast matters: their handlers take int, and exception matching converts no integers,
// so where HRESULT is a long it would miss them and lose its value.
void Check(HRESULT hr) {
    if (hr < 0) throw static_cast<int>(hr);
}

#define Query VESK_QUERY

// The one component of a sequence; other sequences are outside what this clip building handles.
IAAFSmartPointer<IAAFComponent> OnlyComponent(IAAFSegment* segment) {
    // A null segment, one that is no sequence, and a sequence of zero or several components all
    // end the listing with Quiet. Callers depend on the single component standing for the whole
    // slot, because they read the timecode or set the source reference on it alone.
    IAAFSmartPointer<IAAFSequence> sequence;
    if (segment == nullptr || segment->QueryInterface(IID_IAAFSequence, reinterpret_cast<void**>(&sequence)) < 0) {
        throw Quiet{LORN_E_UNEXPECTED};
    }
    aafUInt32 count = 0;
    Check(sequence->CountComponents(&count));
    if (count != 1) throw Quiet{LORN_E_UNEXPECTED};
    IAAFSmartPointer<IAAFComponent> component;
    Check(sequence->GetComponentAt(0, &component));
    return component;
}

std::vector<IAAFSmartPointer<IAAFMob>> MobsOfKind(IAAFHeader* header, aafMobKind_t kind) {
    // The mobs are gathered before any is returned, so callers edit them with no enumerator open.
    // A file without mobs of this kind gives an empty vector, and the loops over it do nothing.
    aafSearchCrit_t criteria{};
    criteria.searchTag = kAAFByMobKind;
    criteria.tags.mobKind = kind;
    IAAFSmartPointer<IEnumAAFMobs> mobs;
    if (header->GetMobs(&criteria, &mobs) < 0) throw Quiet{LORN_E_UNEXPECTED};
    std::vector<IAAFSmartPointer<IAAFMob>> found;
    for (;;) {
        IAAFSmartPointer<IAAFMob> mob;
        // The enumerator signals its end by a failure result, so a failure here ends the list and
        // is not raised.
        if (mobs->NextOne(&mob) < 0 || mob == nullptr) break;
        found.push_back(mob);
    }
    return found;
}

struct SlotKind {
    // All three can stay false. The master mob loop treats such a slot as one to remove, and the
    // file mob loop leaves it alone.
    bool sound = false, picture = false, timecode = false;
};

SlotKind KindOf(IAAFMobSlot* slot) {
    IAAFSmartPointer<IAAFDataDef> def;
    Check(slot->GetDataDef(&def));
    IAAFSmartPointer<IAAFDataDef2> def2 = Query(IAAFDataDef2, def);
    // The results of the three questions below are not checked, so the answers start at 0: a
    // question that fails without answering counts as no.
    aafBoolean_t sound = 0, picture = 0, timecode = 0;
    def->IsSoundKind(&sound);
    def->IsPictureKind(&picture);
    def2->IsTimecodeKind(&timecode);
    return {sound != 0, picture != 0, timecode != 0};
}

IAAFSmartPointer<IAAFSegment> SegmentOf(IAAFMobSlot* slot) {
    IAAFSmartPointer<IAAFSegment> segment;
    Check(slot->GetSegment(&segment));
    return segment;
}

// An IEEE half held as sign, mantissa and exponent, exactly as a float.
float Half(const std::array<uint16_t, 3>& half) {
    // The parts arrive in the order sign, mantissa, exponent. The masks keep 1, 10 and 5 bits, so
    // stray higher bits cannot reach the arithmetic.
    const int sign = half[0] & 1, mantissa = half[1] & 0x3FF, exponent = half[2] & 0x1F;
    float value;
    if (exponent == 0) {
        // Exponent 0 covers zero and the subnormals, which have no hidden leading bit and go in
        // steps of 2^-24: mantissa 1 gives about 0.00000006.
        value = std::ldexp(float(mantissa), -24);
    } else if (exponent == 31) {
        value = mantissa == 0 ? INFINITY : NAN;
    } else {
        // Adding 1024 restores the hidden bit, and 25 is the exponent bias of 15 plus the 10
        // mantissa bits. Mantissa 512 with exponent 15 gives 1536 * 2^-10 = 1.5.
        value = std::ldexp(float(mantissa + 1024), exponent - 25);
    }
    return sign ? -value : value;
}

// Callers pass one or three values. swprintf ignores arguments the format does not use, so the
// zero defaults never show in the text.
std::wstring Format(const wchar_t* format, double a, double b = 0, double c = 0) {
    // The longest text built here is three floats with five decimals. The largest float takes 39
    // digits, a point, 5 decimals and perhaps a sign, so three of them with two spaces need at
    // most 140 characters.
    wchar_t text[256];
    std::swprintf(text, 256, format, a, b, c);
    return text;
}

void Comment(IAAFMob* mob, const wchar_t* category, const std::wstring& text) {
    Check(mob->AppendComment(category, text.c_str()));
}

}  // namespace

std::wstring CdlGammaName(uint8_t value, bool raw) {
    static const wchar_t* const names[] = {L"ContentVideo", L"SceneLinear", L"Tarnic",    L"CineLog",
                                           L"Tarnic2",      L"R709Video",   L"ACESProxy"};
    // Raw material may use the seventh name, so value 6 gives ACESProxy with raw set and an empty
    // string without it. Values past the limit also give an empty string and never index the
    // table.
    return value < (raw ? 7 : 6) ? names[value] : L"";
}

// A field at its unset mark, -1 for the numbers and 255 for the codes, adds no comment. The
// marker, shutter and raw code value fields have no such test and are written each time.
// camera.Valid is not looked at here, so the caller must test it first. GetAAFMasterClips passes
// raw as false, which leaves out the white balance mode and the names reserved for raw.
void AppendCameraComments(IAAFMob* mob, const CAMERA_METADATA& camera, bool raw) {
    // The unset mark is tested before the cast, because as a uint16_t -1 would become 65535 and be
    // written as a real value. The next two fields follow the same order.
    if (camera.IsoSensitivity != -1) Comment(mob, L"ISO", getUInt(uint16_t(camera.IsoSensitivity)));
    if (camera.ExposureIndex != -1) Comment(mob, L"EI", getUInt(uint16_t(camera.ExposureIndex)));
    if (camera.WhiteBalance != -1) Comment(mob, L"White Balance", getUInt(uint16_t(camera.WhiteBalance)));
    if (camera.CdlGamma != 255) Comment(mob, L"GammaForCDL", CdlGammaName(camera.CdlGamma, raw));
    // The four colour-correction comments need ten values.
    if (camera.AscCdl.size() >= 10) {
        // The ten values lie as three slopes, three offsets, three powers and one saturation. A
        // shorter list writes none of the four comments, and of a longer one only the first ten
        // values are used.
        float v[10];
        for (int i = 0; i < 10; ++i) v[i] = Half(camera.AscCdl[size_t(i)]);
        Comment(mob, L"CC:Slope", Format(L"%.5f %.5f %.5f", v[0], v[1], v[2]));
        Comment(mob, L"CC:Offset", Format(L"%.5f %.5f %.5f", v[3], v[4], v[5]));
        Comment(mob, L"CC:Power", Format(L"%.5f %.5f %.5f", v[6], v[7], v[8]));
        Comment(mob, L"Saturation", Format(L"%.5f", v[9]));
    }
    if (camera.CaptureFrameRate[0] != -1) {
        // The rate is a fraction, so 24000 over 1001 is written as 23.98. Converting to float
        // before dividing keeps the decimals that an integer division would drop.
        const float rate = float(camera.CaptureFrameRate[0]) / float(camera.CaptureFrameRate[1]);
        Comment(mob, L"VantorRaw CFPS", Format(L"%.2f", rate));
    }
    Comment(mob, L"Effective Marker Coverage",
            getRational(camera.MarkerCoverage[0], camera.MarkerCoverage[1], '/'));
    // A ratio of 0 to 0 means none was given. The comment is still written, with empty text, so
    // the category is present either way.
    Comment(mob, L"Effective Marker Aspect Ratio",
            camera.MarkerAspectRatio[0] == 0 && camera.MarkerAspectRatio[1] == 0
                ? std::wstring()
                : getRational(camera.MarkerAspectRatio[0], camera.MarkerAspectRatio[1], ':'));
    Comment(mob, L"Rotary Shutter Mode", camera.RotaryShutterMode != 0 ? L"ON" : L"OFF");
    Comment(mob, L"Raw Black Code Value", getUInt(camera.RawBlackCodeValue));
    Comment(mob, L"Raw Gray Code Value", getUInt(camera.RawGrayCodeValue));
    Comment(mob, L"Raw White Code Value", getUInt(camera.RawWhiteCodeValue));
    if (raw && camera.AutoWhiteBalanceMode != 255) {
        static const wchar_t* const modes[] = {L"PRESET", L"AUTO", L"HOLD", L"ONEPUSH"};
        // Codes from 4 to 254 have no name here. They still add the comment, with empty text, and
        // do not read past the table.
        Comment(mob, L"AutoWhiteBalanceMode", camera.AutoWhiteBalanceMode < 4 ? modes[camera.AutoWhiteBalanceMode] : L"");
    }
    if (camera.GammaCode[0] != 255) {
        Comment(mob, L"CaptureGammaEquation",
                TolvaneContainer::GammaName(camera.GammaCode[0], camera.GammaCode[1], raw));
    }
}

// The two halves of the 16-byte label change places: bytes 8 to 15 fill Data1 to Data3, and bytes
// 0 to 7 go to Data4. Building the integers by shifts, high byte first, gives the same ID on any
// host byte order. Label bytes 8 to 11 of 04 01 01 01, for instance, give Data1 = 0x04010101.
aafUID_t LabelToAUID(const uint8_t label[16]) {
    aafUID_t id{};
    id.Data1 = uint32_t(label[8]) << 24 | uint32_t(label[9]) << 16 | uint32_t(label[10]) << 8 | label[11];
    id.Data2 = uint16_t(label[12] << 8 | label[13]);
    id.Data3 = uint16_t(label[14] << 8 | label[15]);
    for (int i = 0; i < 8; ++i) id.Data4[i] = label[i];
    return id;
}

// Picks the name from the bit rate by thresholds that depend on the colour format, the scan, the
// frame rate and, outside RGB, the height. An empty string comes back only for interlaced RGB
// below 226000000; the caller writes it as the Video comment all the same.
std::wstring TolvaneContainer::CodecName(bool rgb, bool progressive, uint32_t rateNumerator, uint32_t storedHeight,
                                         int64_t bitRate) {
    // Only the numerator is known here, so whole rates and rates over 1001 are both covered: 60
    // and 60000 count as high, while 25, 30, 24000 and 30000 do not.
    const bool highRate = rateNumerator == 50 || rateNumerator == 60 || rateNumerator >= 30001;
    if (rgb) {
        if (!progressive) {
            if (bitRate >= 451000000) return L"Orvane Brenn-HQ";
            return bitRate >= 226000000 ? L"Orvane Brenn-SQ" : L"";
        }
        return bitRate >= (highRate ? 751000000 : 451000000) ? L"Orvane Brenn-HQ" : L"Orvane Brenn-SQ";
    }
    int64_t threshold = 375000000;
    // The default threshold serves interlaced pictures and heights below 1080. At 440000000 bits
    // per second, a progressive 1080-line clip is Brenn-SQ with numerator 30000, being over
    // 360000000, but Brenn-Lite with 60000, being under 750000000.
    if (storedHeight >= 1080 && progressive) threshold = highRate ? 750000000 : 360000000;
    return bitRate >= threshold ? L"Orvane Brenn-SQ" : L"Orvane Brenn-Lite";
}

// The family picks a table and the index a name in it. Indexes count from 1, so the tables start
// with an unused empty entry, and a pair without a name gives an empty string.
// AppendCameraComments still writes the comment then, and leaves it out only for family 255.
std::wstring TolvaneContainer::GammaName(uint8_t family, uint8_t index, bool raw) {
    switch (family) {
        case 1: {
            static const wchar_t* const names[] = {L"",           L"Studio curve 1",    L"Studio curve 2",
                                                   L"Studio curve 3", L"SMPTE 240M type", L"ITU-R BT.709 type",
                                                   L"BBC Initial50",  L"Studio curve 7",  L"Studio curve 8",
                                                   L"Sandrel"};
            // Index 127 lies outside the table but has a meaning, so it is tested before the range
            // check, which would turn it into an empty string.
            if (index == 127) return L"unknown standard";
            return index >= 1 && index <= 9 ? names[index] : L"";
        }
        case 2:
            return index >= 1 && index <= 8 ? L"Wide-range curve " + std::to_wstring(index) : L"";
        case 3: {
            static const wchar_t* const names[] = {L"",
                                                   L"Film-range curve 1",
                                                   L"Film-range curve 2",
                                                   L"Film-range curve 3",
                                                   L"Film-range curve 4",
                                                   L"Kodak 5248 film like",
                                                   L"Kodak 5245 film like",
                                                   L"Kodak 5293 film like",
                                                   L"Kodak 5296 film like",
                                                   L"Average of film gamma"};
            return index >= 1 && index <= 9 ? names[index] : L"";
        }
        case 4:
        case 5: {
            static const wchar_t* const names[] = {L"",           L"Tarnic",      L"Log curve",
                                                   L"R709-based 180%", L"R709-based 800%", L"SceneLinear",
                                                   L"Cine-Log",    L"ASC CDL",     L"Tarnic2",
                                                   L"ACES Proxy"};
            // Families 4 and 5 share one table, whose last entry, ACES Proxy, is reserved for raw.
            // Family 5 with index 8 gives Tarnic2, the pair for which GetAAFMasterClips sets other
            // black and white levels.
            return index >= 1 && index <= (raw ? 9 : 8) ? names[index] : L"";
        }
        case 6:
            if (!raw) return L"";
            return index == 1 ? L"Mardle Standard" : index == 2 ? L"Mardle Still" : L"";
        default:
            return L"";
    }
}

int32_t TolvaneContainer::AddTimecode(IAAFMob* mob, uint32_t slotId, int64_t length, const aafTimecode_t& timecode,
                                      const aafRational_t& editRate) {
    // The new objects are created from the dictionary of m_SourceHeader, so the source file must
    // be open before this is called. The mob itself need not have been added to that header yet.
    return AddTimecodeSlot(m_SourceHeader, kSource, mob, slotId, length, timecode, editRate);
}

// Builds a timecode component inside a sequence and appends it to the mob as a timeline slot named
// TC1. No exception leaves it: a failed creation step is logged and returned as a code, a failed
// Check returns the AAF result without a log line, and anything else becomes LORN_E_FAIL. The mob
// is touched only by the last call, so an earlier failure leaves it unchanged.
int32_t AddTimecodeSlot(IAAFHeader* header, const char* source, IAAFMob* mob, uint32_t slotId, int64_t length,
                        const aafTimecode_t& timecode, const aafRational_t& editRate) {
    HRESULT hr = 0;
    // hr is captured by reference, so the log shows the AAF result of the step that just failed,
    // while the caller gets the broader code passed as result.
    const auto fail = [&](const char* text, int32_t result) {
        g_logger.Write(kLornLogError, text, unsigned(hr), source, __LINE__);
        return result;
    };
    try {
        IAAFSmartPointer<IAAFDictionary> dictionary;
        Check(header->GetDictionary(&dictionary));
        CAAFBuiltinDefs defs(dictionary);
        IAAFSmartPointer<IAAFSequence> sequence;
        if ((hr = defs.cdSequence()->CreateInstance(IID_IAAFSequence, reinterpret_cast<IUnknown**>(&sequence))) < 0)
            return fail("Unable to create a new sequence, AAFResult = 0x%x, %s(%d)", kCreateFailed);
        if ((hr = sequence->Initialize(defs.ddTimecode())) < 0)
            return fail("Unable to initialize the sequence, AAFResult = 0x%x, %s(%d)", LORN_E_FAIL);
        IAAFSmartPointer<IAAFComponent> component;
        if ((hr = defs.cdTimecode()->CreateInstance(IID_IAAFComponent, reinterpret_cast<IUnknown**>(&component))) < 0)
            return fail("Unable to create a new component, AAFResult = 0x%x, %s(%d)", kCreateFailed);
        IAAFSmartPointer<IAAFTimecode> code;
        if ((hr = component->QueryInterface(IID_IAAFTimecode, reinterpret_cast<void**>(&code))) < 0)
            return fail("Unable to query timecode, AAFResult = 0x%x, %s(%d)", kQueryFailed);
        // Initialize takes a pointer to a non-const timecode, and the parameter is a const
        // reference, so a local copy is handed over. The length given here is 0; the real one is
        // set through the component interface below.
        aafTimecode_t start = timecode;
        if ((hr = code->Initialize(0, &start)) < 0)
            return fail("Unable to initialize the timecode component, AAFResult = 0x%x, %s(%d)", LORN_E_FAIL);
        if ((hr = component->SetDataDef(defs.ddTimecode())) < 0)
            return fail("Unable to set the component type, AAFResult = 0x%x, %s(%d)", kSetFailed);
        if ((hr = component->SetLength(length)) < 0)
            return fail("Unable to set the timecode length, AAFResult = 0x%x, %s(%d)", kSetFailed);
        // The component already has its data definition and length at this point, so the sequence
        // takes in a finished part of the timecode kind it was initialised with.
        if ((hr = sequence->AppendComponent(component)) < 0)
            return fail("Unable to add the component, AAFResult = 0x%x, %s(%d)", kSetFailed);
        IAAFSmartPointer<IAAFSegment> segment;
        if ((hr = sequence->QueryInterface(IID_IAAFSegment, reinterpret_cast<void**>(&segment))) < 0)
            return fail("Unable to query the sequence, AAFResult = 0x%x, %s(%d)", kQueryFailed);
        IAAFSmartPointer<IAAFTimelineMobSlot> slot;
        if ((hr = mob->AppendNewTimelineSlot(editRate, segment, slotId, L"TC1", 0, &slot)) < 0)
            return fail("Unable to add the timecode, AAFResult = 0x%x, %s(%d)", kSetFailed);
        return LORN_OK;
    } catch (int result) {
        return result;
    } catch (...) {
        g_logger.Write(kLornLogError, "Received an unknown exception, %s(%d)", source, __LINE__);
        return LORN_E_FAIL;
    }
}

void TolvaneContainer::HeaderRefused(int32_t result) {
    // The engine's refusals are said where they are found; an AAF view of the header metadata
    // that holds no clip's mobs and slots (a damaged set) is said here.
    TolvaneSampleProvider* provider = m_SampleProvider != nullptr ? KeptProvider() : nullptr;
    // A missing path or out pointer, or no transient file to carry the clip, is no fault of the file.
    if (provider == nullptr || provider->ParseResult() != 0 || result == kNoPath || result == kNoClipFile ||
        result == LORN_E_POINTER) {
        return;
    }
    // The log wants UTF-8, while m_FilePath keeps whatever form it has, so a copy is converted.
    VeskString utf8(m_FilePath);
    utf8.ConvertTo(kLornUTF8);
    g_logger.Write(kLornLogError,
                   "%s: %s cannot be listed: its header metadata, from byte %llu on, does not read as the mobs and "
                   "slots of a clip (0x%08X)",
                   kSource, utf8.GetUTF8String() != nullptr ? utf8.GetUTF8String() : "",
                   static_cast<unsigned long long>(provider->HeaderMetadataAt()), static_cast<unsigned>(result));
}

// Edits the source file's header objects in memory, then saves a copy of them into the transient
// file that the clip set carries. The order of the steps matters: the file mobs give the timecode
// and tape name first, the tape mob is built from these, its ID goes into the file mobs' source
// references, and timecode slots are removed only when nothing reads them any more. Failures
// arrive as exceptions, and the two handlers at the end turn them into results.
int32_t TolvaneContainer::GetAAFMasterClips(IAAFClips** out) {
    try {
        // 1. The source view.
        VeskString wide(m_FilePath);
        wide.ConvertTo(kLornWideChar);
        // Without a path there is no file to judge, so this leaves before the sample provider is
        // asked for. HeaderRefused knows the code and logs nothing.
        if (wide.IsEmpty() || wide.GetWCHARString() == nullptr || *wide.GetWCHARString() == 0) throw int(kNoPath);
        const std::wstring path = wide.GetWCHARString();
        VeskString utf8(m_FilePath);
        utf8.ConvertTo(kLornUTF8);
        const char* file = utf8.GetUTF8String() != nullptr ? utf8.GetUTF8String() : "";
        // A file the engine cannot serve is no clip: the header's facts alone would list what
        // nothing delivers. Said before the header is opened as AAF objects, which may fail for
        // the same damage without words.
        TolvaneSampleProvider* provider = KeptProvider();
        // The text and the result are separate facts. A result other than 0 refuses the file here;
        // a problem text with result 0 lets the listing go on, with a warning in step 3.
        const std::string problem = provider->ParseProblem();
        if (provider->ParseResult() != 0) {
            g_logger.Write(kLornLogError, "%s: %s cannot be listed: %s", kSource, file,
                           problem.empty() ? "its clip engine does not read its layout" : problem.c_str());
            throw int(LORN_E_FAIL);
        }
        // The file is opened for reading, and both pointers are members that are fetched only
        // while null. The edits below change the objects in memory and reach the clip through
        // SaveCopyAs.
        if (m_SourceFile == nullptr) {
            const int32_t opened = AAFFileOpenExistingRead(path.c_str(), 0, &m_SourceFile);
            if (opened < 0) throw int(opened);
        }
        if (m_SourceHeader == nullptr) Check(m_SourceFile->GetHeader(&m_SourceHeader));

        // 2. The transient file that will carry the clip.
        if (m_ClipFile == nullptr) {
            aafProductIdentification_t identification{};
            aafProductVersion_t version{2, 2013, 0, 0, 0};
            identification.companyName = const_cast<aafCharacter*>(L"Orvane Corporation");
            identification.productName = const_cast<aafCharacter*>(L"MVP_MSP_OrvaneTolvane_64bit");
            identification.productVersionString = const_cast<aafCharacter*>(L"");
            identification.productID = reinterpret_cast<const aafUID_t&>(PluginID_TolvaneMediaVolumePlugin);
            identification.platform = const_cast<aafCharacter*>(L"MacOS X");
            // The structure stores only the address of version, so that local has to live until
            // the open call has returned.
            identification.productVersion = &version;
            // Without it the clip set would carry no file.
            if (AAFFileOpenTransient(&identification, &m_ClipFile) < 0 || m_ClipFile == nullptr) throw int(kNoClipFile);
        }

        // 3. What the listing must say of units left out or counted from the index, and the
        // picture's edit rate.
        {
            if (!problem.empty()) {
                // The count starts at 0 because the result of the call is not checked, and a
                // failure should not put an undefined number in the warning.
                uint64_t frames = 0;
                provider->GetNumberOfSamples(0, &frames);
                g_logger.Write(kLornLogWarning, "%s: %s is listed with its first %llu edit units, the whole ones: %s",
                               kSource, file, static_cast<unsigned long long>(frames), problem.c_str());
            } else if (const std::string note = provider->ParseNote(); !note.empty()) {
                g_logger.Write(kLornLogWarning, "%s: %s: %s", kSource, file, note.c_str());
            }
        }
        const TrackVideoFormat* video = provider->GetVideoFormat(0);
        // The denominator is tested before it is used to compute the rate, by which the sound
        // offsets on the tape are later divided.
        if (video == nullptr || video->EditRateDenominator == 0) throw int(LORN_E_FAIL);
        const aafRational_t editRate{int32_t(video->EditRateNumerator), int32_t(video->EditRateDenominator)};
        const double rate = double(editRate.numerator) / double(editRate.denominator);

        IAAFSmartPointer<IAAFDictionary> dictionary;
        Check(m_SourceHeader->GetDictionary(&dictionary));
        CAAFBuiltinDefs defs(dictionary);

        // 4. File mobs: names and the clip timecode.
        std::wstring tapeId, tape, fullName = L"123456789/Test BrennTape";
        // Once a file mob marks the clip as a memory recording, no later one clears this. It
        // decides whether a tape mob or a generated file source mob is added, and whether a TapeID
        // comment is written.
        bool memory = false;
        // A clip whose file mobs carry no timecode counts from 0 at the picture's whole rate.
        aafTimecode_t clipTimecode{0, 0, static_cast<aafUInt16>(std::lround(rate))};
        for (const auto& mob : MobsOfKind(m_SourceHeader, kAAFFileMob)) {
            IAAFSmartPointer<IAAFSourceMob> source;
            if (mob->QueryInterface(IID_IAAFSourceMob, reinterpret_cast<void**>(&source)) < 0) {
                throw Quiet{LORN_E_UNEXPECTED};
            }
            aafUInt32 bytes = 0;
            if (mob->GetNameBufLen(&bytes) >= 0 && bytes >= sizeof(aafCharacter)) {
                // The AAF length is in bytes, hence the division. The extra zeroed element ends
                // the text even if the name fills the whole buffer.
                std::vector<aafCharacter> name(bytes / sizeof(aafCharacter) + 1, 0);
                if (mob->GetName(name.data(), bytes) >= 0) {
                    fullName = name.data();
                    const size_t slash = fullName.find(L'/');
                    // The name reads as ID, slash, tape. "A17/Reel 2" gives tapeId "A17" and tape
                    // "Reel 2". Without a slash, the whole name becomes the ID and the tape stays
                    // empty, which the test below takes as a memory recording.
                    tapeId = fullName.substr(0, slash);
                    tape = slash == std::wstring::npos ? L"" : fullName.substr(slash + 1);
                    std::wstring lower = tape;
                    for (wchar_t& c : lower) c = wchar_t(std::towlower(c));
                    if (tape.empty() || lower == L"brennmemory") memory = true;
                }
            }
            aafNumSlots_t slots = 0;
            Check(mob->CountSlots(&slots));
            for (aafUInt32 i = 0; i < slots; ++i) {
                IAAFSmartPointer<IAAFMobSlot> slot;
                Check(mob->GetSlotAt(i, &slot));
                // Only the first timecode slot of a file mob counts, because the loop stops after
                // reading it. If several file mobs have one, the last mob's timecode remains.
                if (!KindOf(slot).timecode) continue;
                IAAFSmartPointer<IAAFComponent> component = OnlyComponent(SegmentOf(slot));
                Check(Query(IAAFTimecode, component)->GetTimecode(&clipTimecode));
                break;
            }
        }

        // 5. The tape's length: 24 hours of the clip timecode, twice.
        uint32_t day = 0;
        // At 25 frames per second without drop, a day is 24 * 3600 * 25 = 2160000 frames, so the
        // tape gets 4320000. A clip that starts shortly before midnight therefore still has a full
        // further day of tape to refer to.
        ConvertTC(24, 0, 0, 0, clipTimecode.drop == kAAFTcDrop, clipTimecode.fps, day);
        const uint32_t tapeLength = 2 * day;

        // 6. The tape source mob of a tape recording.
        IAAFSmartPointer<IAAFMob> tapeMob;
        aafMobID_t tapeMobId{};
        // The tape mob is only prepared here. It gains its timecode slot in step 8 and joins the
        // header in step 10, but its ID has to exist before the file mobs' references are set.
        if (!memory) {
            Check(defs.cdSourceMob()->CreateInstance(IID_IAAFMob, reinterpret_cast<IUnknown**>(&tapeMob)));
            IAAFSmartPointer<IAAFSourceMob> tapeSource = Query(IAAFSourceMob, tapeMob);
            Check(tapeSource->Initialize());
            IAAFSmartPointer<IAAFTapeDescriptor> tapeDescriptor;
            Check(defs.cdTapeDescriptor()->CreateInstance(IID_IAAFTapeDescriptor,
                                                          reinterpret_cast<IUnknown**>(&tapeDescriptor)));
            Check(tapeDescriptor->Initialize());
            Check(tapeDescriptor->SetTapeLength(tapeLength));
            Check(tapeSource->SetEssenceDescriptor(Query(IAAFEssenceDescriptor, tapeDescriptor)));
            IAAFSmartPointer<IAAFDataDef> picture, sound;
            Check(dictionary->LookupDataDef(kDataDefPicture, &picture));
            Check(dictionary->LookupDataDef(kDataDefSound, &sound));
            for (aafSlotID_t id = 1; id <= 13; ++id) {
                // Slot 1 is picture, and slots 2 to 13 give twelve sound slots. The source
                // references in step 8 count on this numbering.
                Check(tapeSource->AddNilReference(id, tapeLength, id == 1 ? picture : sound, editRate));
            }
            Check(tapeMob->SetName(tape.c_str()));
            // The ID is made from the full name, both parts of it, so tapes with the same name but
            // a different ID in front of the slash are told apart. The number arguments are fixed
            // at 0 and bring in nothing from the clip.
            const UMID umid = createFERROWBRENNUMID(0, 0, createFERROWBRENNTapeSourceUUID(fullName));
            drusk::UMIDToMobID(umid.bytes, tapeMobId);
            Check(tapeMob->SetMobID(tapeMobId));
        }

        // 7. Master mobs.
        const CAMERA_METADATA camera = provider->GetAllCameraMetadata(0);
        const std::wstring codec = CodecName(provider->IsVidFormat444RGB(), provider->IsProgressive(),
                                             uint32_t(editRate.numerator), video->StoredHeight,
                                             provider->GetVideoBitRate());
        // Sets the slot of one sound track to the samples the engine counts. The component, the
        // sequence around it and the slot's edit rate change together, since a length in samples
        // is only right at the sampling rate. Tracks count from 0 here.
        const auto soundLengths = [&](IAAFMobSlot* slot, uint32_t track, bool masterMob) {
            IAAFSmartPointer<IAAFSequence> sequence = Query(IAAFSequence, SegmentOf(slot));
            IAAFSmartPointer<IAAFComponent> component;
            Check(sequence->GetComponentAt(0, &component));
            const TrackAudioFormat* audio = provider->GetAudioFormat(track);
            if (audio == nullptr) throw int(LORN_E_FAIL);
            Check(component->SetLength(aafLength_t(audio->AudioSampleCount)));
            Check(Query(IAAFComponent, sequence)->SetLength(aafLength_t(audio->AudioSampleCount)));
            Check(Query(IAAFTimelineMobSlot, slot)->SetEditRate(aafRational_t{int32_t(audio->SamplingRate), 1}));
            // A muted track has its component emptied on the master mob only; the file mob keeps
            // the full length. This has to come after the lengths above, which would otherwise
            // undo it.
            if (masterMob && provider->IsAudioTrackMute(track)) Check(component->SetLength(0));
            return component;
        };
        // The picture the file serves: its frames from the track's origin on. A slot announcing
        // more (a cut file) is shortened to that; one announcing none, where the index places
        // units, is given them (its last component takes them).
        const auto pictureLength = [&](IAAFMobSlot* slot) {
            uint64_t frames = 0;
            Check(provider->GetNumberOfSamples(0, &frames));
            // Both numbers are signed when subtracted, so an origin beyond the last frame gives a
            // negative value, which becomes 0 instead of wrapping to a huge length. With 100
            // frames and an origin of 4, 96 are served.
            const aafLength_t served = std::max<aafLength_t>(0, aafLength_t(frames) - video->Origin);
            IAAFSmartPointer<IAAFSegment> segment = SegmentOf(slot);
            IAAFSmartPointer<IAAFComponent> whole = Query(IAAFComponent, segment);
            aafLength_t length = 0;
            // A slot that is shorter than the served picture but not empty is left as it is. Past
            // this line the length is either greater than served, or 0 or less, the form of a slot
            // announcing none.
            if (whole->GetLength(&length) < 0 || length == served || (length > 0 && length < served)) return;
            Check(whole->SetLength(served));
            IAAFSmartPointer<IAAFSequence> sequence;
            if (segment->QueryInterface(IID_IAAFSequence, reinterpret_cast<void**>(&sequence)) < 0) return;
            aafUInt32 count = 0;
            Check(sequence->CountComponents(&count));
            aafLength_t left = served;
            for (aafUInt32 c = 0; c < count; ++c) {
                IAAFSmartPointer<IAAFComponent> component;
                Check(sequence->GetComponentAt(c, &component));
                aafLength_t part = 0;
                if (component->GetLength(&part) < 0) continue;
                // Walks the components with the frames still to be placed. With 80 served and
                // parts of 50 and 50, the first stays and leaves 30, and the second is cut to 30.
                // With 80 served and one part of 0, the last-component case sets it to 80.
                if (part > left || (c + 1 == count && part < left)) Check(component->SetLength(left));
                left -= std::min(part, left);
            }
        };
        for (const auto& mob : MobsOfKind(m_SourceHeader, kAAFMasterMob)) {
            // The mob is named after the file, with folders removed and any extension kept; a path
            // without a slash is used whole.
            const std::wstring name = path.substr(path.rfind(L'/') == std::wstring::npos ? 0 : path.rfind(L'/') + 1);
            mob->SetName(name.c_str());
            Comment(mob, L"Video", codec);
            if (camera.Valid) AppendCameraComments(mob, camera, false);
            if (!memory) Comment(mob, L"TapeID", tapeId);
            aafNumSlots_t slots = 0;
            Check(mob->CountSlots(&slots));
            // Holds the index of the last slot that is neither sound, picture nor timecode, or -1
            // for none. Removal waits until the loop is over, because taking a slot out earlier
            // would shift the later ones, and the sound track number comes from the slot index.
            int64_t other = -1;
            for (aafUInt32 i = 0; i < slots; ++i) {
                IAAFSmartPointer<IAAFMobSlot> slot;
                Check(mob->GetSlotAt(i, &slot));
                const SlotKind kind = KindOf(slot);
                if (kind.sound) {
                    // Slot 0 is expected to be the picture, so sound track numbers are the slot
                    // index less 1. Sound in slot 0 would make the unsigned i - 1 wrap to
                    // 4294967295.
                    if (i == 0) throw Quiet{LORN_E_UNEXPECTED};
                    soundLengths(slot, i - 1, true);
                } else if (kind.picture) {
                    pictureLength(slot);
                } else if (!kind.timecode) {
                    other = i;
                }
            }
            if (other >= 0) Check(mob->RemoveSlotAt(aafUInt32(other)));
            Check(SetPhysicalTrack(mob));
        }

        // 8. File mobs: descriptors, locator, source references.
        VeskString url;
        {
            VeskString source(m_FilePath);
            ILornString* made = nullptr;
            lorncheck(MakeURLPathFromFilePath(source.InArg(), &made));
            url = VeskString(made, 1);
            // The locator takes its path as wide characters, and url must outlive the loop below
            // because each file mob's locator reads it.
            url.ConvertTo(kLornWideChar);
        }
        for (const auto& mob : MobsOfKind(m_SourceHeader, kAAFFileMob)) {
            IAAFSmartPointer<IAAFSourceMob> source;
            if (mob->QueryInterface(IID_IAAFSourceMob, reinterpret_cast<void**>(&source)) < 0) {
                throw Quiet{LORN_E_UNEXPECTED};
            }
            IAAFSmartPointer<IAAFEssenceDescriptor> descriptor;
            // A file mob without a descriptor is passed over entirely: it gets no locator, no new
            // lengths and no source references.
            if (source->GetEssenceDescriptor(&descriptor) < 0 || descriptor == nullptr) continue;
            IAAFSmartPointer<IAAFMultipleDescriptor> multiple;
            // A file mob with a single picture descriptor is brought into the form of a multiple
            // descriptor, so the code below has one form to handle. Any other single descriptor
            // ends the listing with the result of this query.
            if (const HRESULT hr = descriptor->QueryInterface(IID_IAAFMultipleDescriptor,
                                                              reinterpret_cast<void**>(&multiple));
                hr < 0) {
                IAAFSmartPointer<IAAFDigitalImageDescriptor> image;
                if (descriptor->QueryInterface(IID_IAAFDigitalImageDescriptor, reinterpret_cast<void**>(&image)) < 0) {
                    throw Quiet{hr};
                }
                IAAFSmartPointer<IAAFFileDescriptor> old = Query(IAAFFileDescriptor, descriptor);
                Check(defs.cdMultipleDescriptor()->CreateInstance(IID_IAAFMultipleDescriptor,
                                                                  reinterpret_cast<IUnknown**>(&multiple)));
                Check(multiple->Initialize());
                aafLength_t length = 0;
                aafRational_t sampleRate{};
                Check(old->GetLength(&length));
                Check(old->GetSampleRate(&sampleRate));
                // The wrapper is new and knows nothing of the file, so it takes over the length
                // and sample rate read from the old descriptor. The smart pointer in old keeps
                // that descriptor alive between leaving the mob and entering the wrapper.
                IAAFSmartPointer<IAAFFileDescriptor> wrapper = Query(IAAFFileDescriptor, multiple);
                Check(wrapper->SetLength(length));
                Check(wrapper->SetSampleRate(sampleRate));
                // The old descriptor leaves the mob before the new one takes it in.
                descriptor = Query(IAAFEssenceDescriptor, multiple);
                Check(source->SetEssenceDescriptor(descriptor));
                Check(multiple->AppendFileDescriptor(old));
            }
            aafUInt32 count = 0;
            Check(multiple->CountFileDescriptors(&count));
            // Counts the sound descriptors in their order. Track 0 of GetNumberOfSamples is the
            // picture, so k is raised before use and the first sound descriptor asks for track 1.
            // GetAudioFormat counts sound tracks from 0 instead.
            uint32_t k = 0;
            for (aafUInt32 d = 0; d < count; ++d) {
                IAAFSmartPointer<IAAFFileDescriptor> sub;
                Check(multiple->GetFileDescriptorAt(d, &sub));
                IAAFSmartPointer<IAAFDigitalImageDescriptor> image;
                IAAFSmartPointer<IAAFPCMDescriptor> pcm;
                if (sub->QueryInterface(IID_IAAFDigitalImageDescriptor, reinterpret_cast<void**>(&image)) >= 0) {
                    uint64_t frames = 0;
                    Check(provider->GetNumberOfSamples(0, &frames));
                    // The descriptor gets all the frames in the file. The slots, set by
                    // pictureLength, count only those from the origin on.
                    Check(sub->SetLength(aafLength_t(frames)));
                    if (camera.Valid && camera.GammaCode[0] != 255) {
                        Check(image->SetGamma(LabelToAUID(camera.CaptureGammaEquation)));
                    }
                    // Family 5 with index 8 is Tarnic2 in GammaName. It takes the levels 90 and
                    // 582; other gammas, and clips without valid camera data, take 64 and 940.
                    const bool narrow = camera.Valid && camera.GammaCode[0] == 5 && camera.GammaCode[1] == 8;
                    const aafUInt32 black = narrow ? 90 : 64, white = narrow ? 582 : 940;
                    IAAFSmartPointer<IAAFRGBADescriptor> rgba;
                    IAAFSmartPointer<IAAFCDCIDescriptor> cdci;
                    if (sub->QueryInterface(IID_IAAFRGBADescriptor, reinterpret_cast<void**>(&rgba)) >= 0) {
                        // The initialiser names green, blue and red at 10 bits and zeroes the
                        // other five entries. All eight are passed, so the array size and the
                        // count have to change together.
                        aafRGBAComponent_t layout[8] = {{kAAFCompGreen, 10}, {kAAFCompBlue, 10}, {kAAFCompRed, 10}};
                        Check(rgba->SetPixelLayout(8, layout));
                        IAAFSmartPointer<IAAFRGBADescriptor2> rgba2 = Query(IAAFRGBADescriptor2, rgba);
                        Check(rgba2->SetComponentMinRef(black));
                        Check(rgba2->SetComponentMaxRef(white));
                    } else if (sub->QueryInterface(IID_IAAFCDCIDescriptor, reinterpret_cast<void**>(&cdci)) >= 0) {
                        Check(cdci->SetBlackReferenceLevel(black));
                        Check(cdci->SetWhiteReferenceLevel(white));
                    }
                } else if (sub->QueryInterface(IID_IAAFPCMDescriptor, reinterpret_cast<void**>(&pcm)) >= 0) {
                    ++k;
                    uint64_t samples = 0;
                    Check(provider->GetNumberOfSamples(k, &samples));
                    Check(sub->SetLength(aafLength_t(samples)));
                    aafRational_t sampling{};
                    Check(Query(IAAFSoundDescriptor, sub)->GetAudioSamplingRate(&sampling));
                    // The length just set is in samples, so the sample rate must be the audio
                    // sampling rate for the two to describe the right duration.
                    Check(sub->SetSampleRate(sampling));
                }
            }
            {
                // Each file mob gets a locator object of its own, appended to descriptor, which is
                // the multiple descriptor whether it was there before or was made above.
                IAAFSmartPointer<IAAFLocator> locator;
                if (defs.cdNetworkLocator()->CreateInstance(IID_IAAFLocator, reinterpret_cast<IUnknown**>(&locator)) < 0 ||
                    locator->SetPath(url.GetWCHARString()) < 0 || descriptor->AppendLocator(locator) < 0) {
                    throw Quiet{LORN_E_UNEXPECTED};
                }
            }
            aafNumSlots_t slots = 0;
            Check(mob->CountSlots(&slots));
            // Raised before each use, so the first sound slot refers to tape slot 2, the next to
            // 3, matching the tape mob of step 6, where slot 1 is the picture.
            aafSlotID_t soundSlot = 1;
            for (aafUInt32 i = 0; i < slots; ++i) {
                IAAFSmartPointer<IAAFMobSlot> slot;
                Check(mob->GetSlotAt(i, &slot));
                const SlotKind kind = KindOf(slot);
                if (kind.picture || kind.sound) {
                    IAAFSmartPointer<IAAFComponent> component = OnlyComponent(SegmentOf(slot));
                    aafSourceRef_t reference{};
                    // A memory recording has no tape mob: its references stay null until the
                    // generated file source mob takes them over.
                    reference.sourceID = memory ? aafMobID_t{} : tapeMobId;
                    if (kind.sound) {
                        if (i == 0) throw Quiet{LORN_E_UNEXPECTED};
                        // This call also guards the next lines: it throws for a track without an
                        // audio format, so the pointer fetched after it needs no test.
                        soundLengths(slot, i - 1, false);
                        const TrackAudioFormat* audio = provider->GetAudioFormat(i - 1);
                        reference.sourceSlotID = ++soundSlot;
                        // Converts the start from frames to samples, rounded to the nearest. At
                        // 30000/1001, frame 108000 with 48000 Hz sound gives sample 172972800. The
                        // timecode's whole rate of 30 would give 172800000, which is 3.6 seconds
                        // off, so the true edit rate is used.
                        reference.startTime =
                            aafPosition_t(std::floor(double(audio->SamplingRate) * double(clipTimecode.startFrame) / rate + 0.5));
                    } else {
                        pictureLength(slot);
                        reference.sourceSlotID = 1;
                        // The tape's timecode starts at 0, so the clip's start frame is also its
                        // position on the tape: at 25 frames per second, frame 90000 is
                        // 01:00:00:00.
                        reference.startTime = clipTimecode.startFrame;
                    }
                    Check(Query(IAAFSourceClip, component)->SetSourceReference(reference));
                } else if (kind.timecode) {
                    IAAFSmartPointer<IAAFComponent> component = OnlyComponent(SegmentOf(slot));
                    Query(IAAFTimecode, component);
                    if (!memory) {
                        // Drop mode and whole rate are those of the clip, so that a position on
                        // the tape reads as the same timecode in both. Only the start differs: the
                        // tape begins at 0.
                        const aafTimecode_t tapeStart{0, clipTimecode.drop, clipTimecode.fps};
                        AddTimecode(tapeMob, 0, tapeLength, tapeStart, editRate);
                    }
                }
            }
            Check(SetPhysicalTrack(mob));
        }

        // 9. No essence data travels with the clip.
        aafUInt32 essence = 0;
        if (m_SourceHeader->CountEssenceData(&essence) < 0) throw Quiet{LORN_E_UNEXPECTED};
        // The count is taken once, and each pass removes the first entry it finds. A new
        // enumerator is opened each time because removal changes the set that the previous one was
        // walking.
        for (aafUInt32 e = 0; e < essence; ++e) {
            IAAFSmartPointer<IEnumAAFEssenceData> all;
            IAAFSmartPointer<IAAFEssenceData> first;
            if (m_SourceHeader->EnumEssenceData(&all) < 0 || all->NextOne(&first) < 0 ||
                m_SourceHeader->RemoveEssenceData(first) < 0) {
                throw Quiet{LORN_E_UNEXPECTED};
            }
        }

        // 10, 11. The tape mob, or a generated file source mob; no timecode slots.
        if (!memory) {
            // The tape mob is added only now that it is complete, with its slots, ID and timecode.
            Check(m_SourceHeader->AddMob(tapeMob));
        } else {
            lorncheck(AAFUtils::GenerateSFILEMobForMasterMob(m_SourceFile, nullptr, nullptr));
        }
        // The timecode slots go only here, after step 4 has read the clip's start from them and
        // step 8 has used them to give the tape its own.
        lorncheck(AAFUtils::RemoveTimeCodeFromMasterMob(m_SourceFile));
        lorncheck(AAFUtils::RemoveTimeCodeFromFileMob(m_SourceFile));

        // 12. The copy, in a clip set of one clip.
        Check(m_SourceFile->SaveCopyAs(m_ClipFile));
        if (out == nullptr) throw int(LORN_E_POINTER);
        lorncheck(m_ComponentFactory->CreateInstance(CompID_TolvaneClips, nullptr, IID_IAAFClips,
                                                     reinterpret_cast<void**>(out)));
        // The factory hands out the interface, but the clip file is set through the concrete
        // class. A null pointer or an object of another class ends in LORN_E_UNEXPECTED.
        auto* clips = *out != nullptr ? dynamic_cast<TolvaneClips*>(*out) : nullptr;
        if (clips == nullptr) throw int(LORN_E_UNEXPECTED);
        // The clip set gets a reference of its own, while the container goes on holding
        // m_ClipFile.
        m_ClipFile->AddRef();
        clips->SetClipFile(m_ClipFile);
        return LORN_OK;
    } catch (const Quiet& quiet) {
        HeaderRefused(quiet.result);
        return quiet.result;
    } catch (...) {
        int32_t result = LORN_E_UNEXPECTED;
        try {
            // Rethrowing lets one handler sort the exception: a thrown int is the result itself,
            // and anything else leaves LORN_E_UNEXPECTED in place.
            throw;
        } catch (int thrown) {
            result = thrown;
        } catch (...) {
        }
        // This must come before the release below, because HeaderRefused asks the provider for its
        // parse result and the header's position and says nothing once m_SampleProvider is null.
        HeaderRefused(result);
        if (m_SampleProvider != nullptr) {
            m_SampleProvider->Release();
            m_SampleProvider = nullptr;
        }
        return result;
    }
}

}  // namespace Vesk::Impl
