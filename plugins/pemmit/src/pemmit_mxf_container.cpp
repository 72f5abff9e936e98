/*
 * Recognises an MXF file by its header metadata, then hands it out as a set of AAF clips and as a
 * sample mapping. The path is set first and stays for the object's life; recognition and clip
 * listing both open the header on first need and share it through m_View. Listing first lets the
 * sample mapping judge the file, then fills gaps in the first file mob, names the master mobs,
 * adds locators, and passes the altered AAF file to the clip set. Inner steps report failure by
 * throwing, and the interface methods turn that into a result code or a plain "not supported".
 */
#include "pemmit_mxf_container.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "aaf/AAFClassDefUIDs.h"
#include "drusk/vesk_path.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/ids_selvik.h"
#include "frame/lorn_bundle.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "pemmit_build.h"
#include "pemmit_clips.h"
#include "pemmit_component.h"
#include "pemmit_handler_check.h"
#include "pemmit_sample_mapping.h"

namespace Vesk::Impl {

namespace {

const char kSource[] = "PemmitMXFContainer";
// The top bit is set, so the cast value is negative and counts as a failure wherever a result is
// tested with "< 0".
constexpr int32_t kPathAlreadySet = static_cast<int32_t>(0xA0000066u);

// The arguments fill bytes 4 to 7 and 12 to 15 of the label. Bytes 0 to 3 and 8 to 11 are the same
// in each label built here, so those labels share one Data1 after MakeAAFUIDfromMXFUL.
#define PEMMIT_UL(a, b, c, d, e, f, g, h) {0x06, 0x0e, 0x2b, 0x34, a, b, c, d, 0x04, 0x01, 0x02, 0x02, e, f, g, h}

// This label and the next differ in byte 13 alone (0x02 against 0x03). Recognition compares all 16
// bytes, so a file whose label differs in any other byte is not accepted.
const uint8_t OP_Atom[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x02,
                             0x0d, 0x01, 0x02, 0x01, 0x10, 0x02, 0x00, 0x00};
const uint8_t Op_Atom_Continuous[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x02,
                                        0x0d, 0x01, 0x02, 0x01, 0x10, 0x03, 0x00, 0x00};
// In these six labels the last byte carries both choices: it is odd for 625x50 and even for
// 525x59.94, and each pair steps down from 50 to 40 to 30 Mbps.
const uint8_t SMPTE_D_10_50Mbps_625x50I[16] = PEMMIT_UL(0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01);
const uint8_t SMPTE_D_10_50Mbps_525x59_94I[16] = PEMMIT_UL(0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x02);
const uint8_t SMPTE_D_10_40Mbps_625x50I[16] = PEMMIT_UL(0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x03);
const uint8_t SMPTE_D_10_40Mbps_525x59_94I[16] = PEMMIT_UL(0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x04);
const uint8_t SMPTE_D_10_30Mbps_625x50I[16] = PEMMIT_UL(0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x05);
const uint8_t SMPTE_D_10_30Mbps_525x59_94I[16] = PEMMIT_UL(0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x06);
const uint8_t comp_MPEG2_422P_HL_I_Frame[16] = PEMMIT_UL(0x04, 0x01, 0x01, 0x03, 0x01, 0x04, 0x02, 0x00);
const uint8_t comp_MPEG2_422PHL_Long_GOP[16] = PEMMIT_UL(0x04, 0x01, 0x01, 0x03, 0x01, 0x04, 0x03, 0x00);
const uint8_t comp_DV_IEC_25Mbps_525x60I[16] = PEMMIT_UL(0x04, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x00);
const uint8_t comp_DV_IEC_25Mbps_625x50I[16] = PEMMIT_UL(0x04, 0x01, 0x01, 0x01, 0x02, 0x01, 0x02, 0x00);

#undef PEMMIT_UL

// Recognise accepts this id before it reads any name. RecogniseOlder reads the company and product
// names first, so there a name that cannot be read rejects even this id.
const aafUID_t PEMMIT_102Mbps_ProductID{0x9c18ad6d, 0x1e58, 0x2daf, {0xb5, 0x19, 0x08, 0xe6, 0xea, 0x1c, 0x49, 0x13}};
// The other recorders the older build accepts by product id alone.
const aafUID_t StudioRecorder_ProductID{0x8cec3473, 0xb3a6, 0x41cc, {0xdc, 0xa3, 0x80, 0x1c, 0x30, 0x9b, 0x42, 0x88}};
const aafUID_t AnotherWexmoor_ProductID{0xadfdca3b, 0x01ba, 0x49f6, {0xad, 0x70, 0x39, 0xe4, 0x11, 0x29, 0x4c, 0x17}};
// Fallback container format for a file mob that has none, used when the partition read at 0 lists
// no essence container.
const aafUID_t QuorrelGeneralPemmitContainerFormat{
    0x2d5a2691, 0xc8e7, 0x473e, {0xa6, 0x43, 0xe8, 0x80, 0x1f, 0xd7, 0x4f, 0x14}};

// The byte of the sequence header's bit rate: an MPEG-2 sequence header at 0x10000.
constexpr uint64_t kBitRateOffset = 0x10008;

// aafUID_t is 4 + 2 + 2 + 8 bytes without padding, so comparing the raw memory compares exactly
// the fields.
bool SameUID(const aafUID_t& a, const aafUID_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Narrow(const wchar_t* wide) {
    // The local VeskString owns the converted text, so the result has to be copied into a
    // std::string before it goes out of scope. A null conversion becomes an empty string, because
    // std::string must not be built from null.
    const VeskString text(wide);
    const char* utf8 = text.GetUTF8String();
    return utf8 == nullptr ? std::string() : std::string(utf8);
}

std::wstring WideOf(const VeskString& text) {
    const wchar_t* wide = text.GetWCHARString();
    return wide == nullptr ? std::wstring() : std::wstring(wide);
}

// Every mob of the kind, in header order.
std::vector<LornPtr<IAAFMob>> MobsOfKind(IAAFHeader* header, aafMobKind_t kind) {
    aafSearchCrit_t criterion{};
    // The tag tells GetMobs which member of the criterion's union to read, so the tag and mobKind
    // must be set together.
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = kind;
    LornPtr<IEnumAAFMobs> walk;
    PEMMIT_AAF(header->GetMobs(&criterion, &walk));
    std::vector<LornPtr<IAAFMob>> mobs;
    LornPtr<IAAFMob> mob;
    while (walk->NextOne(&mob) == AAFRESULT_SUCCESS) {
        // The vector entry holds its own reference, so the mob outlives both the loop variable and
        // the enumerator.
        mobs.push_back(mob);
    }
    return mobs;
}

}  // namespace

// Swaps the label's halves: bytes 8 to 15 become Data1 to Data3, read big-endian, and bytes 0 to 7
// become Data4. The 525x60 DV label ends in 04 01 02 02 02 01 01 00, which gives Data1 0x04010202,
// Data2 0x0201 and Data3 0x0100, with Data4 starting 06 0e 2b 34. Labels must pass through here
// before they are compared with ids the AAF interfaces return.
aafUID_t MakeAAFUIDfromMXFUL(const uint8_t label[16]) {
    aafUID_t id{};
    id.Data1 = uint32_t(label[8]) << 24 | uint32_t(label[9]) << 16 | uint32_t(label[10]) << 8 | label[11];
    id.Data2 = static_cast<uint16_t>(label[12] << 8 | label[13]);
    id.Data3 = static_cast<uint16_t>(label[14] << 8 | label[15]);
    std::memcpy(id.Data4, label, 8);
    return id;
}

// Picks the compression id from whole megabits and the edit rate. The rate is matched as written
// and not reduced: 25000/1000 counts as pal, while 25/1 is neither pal nor ntsc. Where the label
// depends on the rate, such a rate yields the all-zero id.
aafUID_t PictureCompression(uint32_t megabits, const aafRational_t& rate) {
    const bool ntsc = rate.denominator == 1001 && (rate.numerator == 30000 || rate.numerator == 60000);
    const bool pal = rate.denominator == 1000 && (rate.numerator == 25000 || rate.numerator == 50000);
    const uint8_t* label = nullptr;
    switch (megabits) {
        case 30:
            label = ntsc ? SMPTE_D_10_30Mbps_525x59_94I : pal ? SMPTE_D_10_30Mbps_625x50I : nullptr;
            break;
        case 40:
            label = ntsc ? SMPTE_D_10_40Mbps_525x59_94I : pal ? SMPTE_D_10_40Mbps_625x50I : nullptr;
            break;
        case 100:
        case 102:
            // The same label serves both standards here, so the edit rate plays no part.
            label = comp_MPEG2_422P_HL_I_Frame;
            break;
        // CompleteDescription cannot produce more than 104, since its 18-bit field tops out at
        // 262143 * 400 = 104857200 bits per second.
        case 104:
            // Narrower than the other cases: the doubled rates 60000/1001 and 50000/1000 also
            // count as ntsc and pal, but find no label here.
            label = ntsc && rate.numerator == 30000  ? comp_DV_IEC_25Mbps_525x60I
                    : pal && rate.numerator == 25000 ? comp_DV_IEC_25Mbps_625x50I
                                                     : nullptr;
            break;
        // Takes 50 and every value without a case of its own, such as 0 or 25.
        default:
            label = ntsc ? SMPTE_D_10_50Mbps_525x59_94I : pal ? SMPTE_D_10_50Mbps_625x50I : nullptr;
            break;
    }
    return label == nullptr ? aafUID_t{} : MakeAAFUIDfromMXFUL(label);
}

int32_t PemmitMXFContainer::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<PemmitMXFContainer>(host, outer, iid, out);
}

int32_t PemmitMXFContainer::InitializeInstance(ILornUnknown* host) {
    return ReportFailure(Guarded([&] {
                             lorncheck(KeepHostFactory(host, m_Factory));
                             // Only these builds need a host with a console; a failing query then
                             // fails the whole initialization. In other builds m_Console stays
                             // null, which is why its users test it first.
                             if (ThisBuild().laterContainerFaces) {
                                 lorncheck(host->QueryInterface(IID_ILornConsole, m_Console.OutArg()));
                             }
                             return static_cast<int32_t>(LORN_OK);
                         }),
                         __LINE__, kSource);
}

int32_t PemmitMXFContainer::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    // One pointer answers all three ids, which relies on IMediaContainer3 extending the two
    // earlier interfaces. Builds without the later faces must not admit to the newer ids, so those
    // fall through to the base class.
    if (IsEqualUID(iid, IID_IMediaContainer) ||
        (ThisBuild().laterContainerFaces &&
         (IsEqualUID(iid, IID_IMediaContainer2) || IsEqualUID(iid, IID_IMediaContainer3)))) {
        *out = static_cast<IMediaContainer3*>(this);
        // The pointer handed out carries a reference that the caller must release.
        AddRef();
        return LORN_OK;
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

std::string PemmitMXFContainer::PathUTF8() const {
    // m_Path is kept in wide form and this method is const, so the conversion runs on a local
    // string. A failed conversion gives an empty result instead of an error.
    VeskString path(m_Path);
    return path.ConvertTo(kLornUTF8) >= 0 && path.GetUTF8String() != nullptr ? path.GetUTF8String() : std::string();
}

// Accepts one non-empty path per object. A second is refused because m_View may already hold the
// header opened from the first, and both must describe the same file.
int32_t PemmitMXFContainer::SetFilePath(ILornString* path) {
    if (path == nullptr) {
        return LORN_E_POINTER;
    }
    if (!m_Path.IsEmpty()) {
        return kPathAlreadySet;
    }
    std::string text = VeskString(kLornUTF8, path).GetUTF8String();
    // An old-style "Volume:Folder:File" path; a POSIX path keeps any ':' in its names.
    if (!text.empty() && text[0] != '/' && text.find(':') != std::string::npos) {
        // "Disk:Clips:A.mxf" becomes "/Volumes/Disk/Clips/A.mxf".
        std::replace(text.begin(), text.end(), ':', '/');
        text = "/Volumes/" + text;
    }
    m_Path = VeskString(text.c_str());
    m_Path.ConvertTo(kLornWideChar);
    return LORN_OK;
}

// Only reports: the caller must still throw or return false afterwards. `line` is the caller's own
// line, so the log points at the check that failed. The message goes through "%s", so a percent
// sign in a path inside it is not read as a format.
void PemmitMXFContainer::Refuse(const char* message, int32_t code, int line) {
    g_logger.Write(kLornLogError, "%s 0x%08X %s(%d)\n", message, static_cast<unsigned>(code), kSource, line);
    if (m_Console) {
        m_Console->Message(1, "%s", message);
    }
}

int32_t PemmitMXFContainer::IsContainerSupported() {
    if (ThisBuild().recognition == ContainerRecognition::Older) {
        // A throw inside comes back as a result other than 1, so a file that cannot be opened is
        // answered with 0, the same as an unrecognised one.
        const int32_t result = Guarded([&] { return static_cast<int32_t>(RecogniseOlder() ? 1 : 0); });
        return result == 1 ? 1 : 0;
    }
    bool supported = false;
    // Recognise says no in two ways, by returning false and by throwing a code. Both end as 0; a
    // throw also logs the general message on top of the specific one.
    try {
        supported = Recognise();
    } catch (...) {
        Refuse("Unknown exception\n", LORN_E_UNEXPECTED, __LINE__);
        supported = false;
    }
    // Placed after the try block so that the cached storage is let go on both outcomes, while the
    // opened header stays in m_View for GetAAFMasterClips.
    m_View.cachedStorage.Reset();
    return supported ? 1 : 0;
}

// The checks run from path to header, operational pattern, product id, company and product name,
// and the first that fails decides. A missing path, header or pattern throws; later failures
// return false.
bool PemmitMXFContainer::Recognise() {
    if (m_Path.IsEmpty()) {
        Refuse("The file path is not exist.\n", handler::kNoEssencePath, __LINE__);
        throw static_cast<int>(handler::kNoEssencePath);
    }
    // An earlier GetAAFMasterClips may already have opened the header, in which case it is reused.
    if (!m_View.header) {
        const int32_t opened = OpenMXFHeader(PathUTF8(), kSource, m_View);
        if (opened != LORN_OK) {
            const std::string why = std::string(opened == handler::kNotFound
                                                    ? "Unable to retrieve AAF file object header. "
                                                    : "Can not open AAF file object. ") +
                                    PathUTF8() + " cannot be read: " + MXFHeaderProblem(PathUTF8()) + ".\n";
            Refuse(why.c_str(), opened, __LINE__);
            throw static_cast<int>(opened);
        }
    }
    LornPtr<IAAFHeader2> header2;
    if (m_View.header->QueryInterface(IID_IAAFHeader2, header2.OutArg()) < 0 || !header2) {
        Refuse("Unable to retrieve AAF file object header2.\n", handler::kNotFound, __LINE__);
        throw static_cast<int>(handler::kNotFound);
    }
    aafUID_t pattern{};
    const int32_t patternRead = header2->GetOperationalPattern(&pattern);
    if (patternRead < 0) {
        Refuse("Unable to retrieve operational pattern.\n", patternRead, __LINE__);
        throw static_cast<int>(handler::kNotFound);
    }
    if (!SameUID(pattern, MakeAAFUIDfromMXFUL(Op_Atom_Continuous)) && !SameUID(pattern, MakeAAFUIDfromMXFUL(OP_Atom))) {
        Refuse("That isn't OP1a or OP_Atom.\n", LORN_E_UNEXPECTED, __LINE__);
        return false;
    }
    LornPtr<IAAFIdentification> identification;
    int32_t result = m_View.header->GetIdentificationAt(0, &identification);
    if (result < 0 || !identification) {
        Refuse("Cannot get identification.\n", result, __LINE__);
        return false;
    }
    aafUID_t product{};
    result = identification->GetProductID(&product);
    if (result < 0) {
        Refuse("Cannot get product id.\n", result, __LINE__);
        return false;
    }
    // A known product id settles the matter, so the names of such a file may be anything, even
    // missing.
    if (SameUID(product, PEMMIT_102Mbps_ProductID)) {
        return true;
    }
    aafCharacter name[512] = {};
    // The AAF interface takes the buffer size in bytes, hence sizeof and not the number of
    // characters.
    result = identification->GetCompanyName(name, sizeof name);
    if (result < 0) {
        Refuse("Get company name failed.\n", result, __LINE__);
        return false;
    }
    const std::string path = PathUTF8();
    if (std::wstring(name) != L"Sandrel" && std::wstring(name) != L"Dunmoor") {
        const std::string company = Narrow(name);
        g_logger.Write(kLornLogError,
                       "Unsupported Company Name found in MXF file header. Expected: 'Sandrel' or 'Dunmoor', "
                       "Found: '%s' in file %s\n",
                       company.c_str(), path.c_str());
        if (m_Console) {
            m_Console->Message(1,
                               "Unsupported Company Name found in MXF file header. Expected: 'Sandrel' or "
                               "'Dunmoor', Found: '%s' in file %s\n",
                               company.c_str(), path.c_str());
        }
        return false;
    }
    // The buffer is used again, so the company name is wiped before the product name is read into
    // it.
    std::fill(std::begin(name), std::end(name), 0);
    result = identification->GetProductName(name, sizeof name);
    if (result < 0) {
        Refuse("Get product name failed.\n", result, __LINE__);
        return false;
    }
    if (std::wstring(name) != L"Pemmix") {
        const std::string productName = Narrow(name);
        g_logger.Write(kLornLogError,
                       "Unsupported Product Name found in MXF file header.Expected: 'Pemmix' , Found:'%s' in file %s\n",
                       productName.c_str(), path.c_str());
        if (m_Console) {
            m_Console->Message(
                1, "Unsupported Product Name found in MXF file header.Expected: 'Pemmix' , Found:'%s' in file %s\n",
                productName.c_str(), path.c_str());
        }
        return false;
    }
    return true;
}

// Differs from Recognise in three ways: it knows more product ids, it reads all identification
// fields before judging any of them, and it writes to the log but not to the console.
bool PemmitMXFContainer::RecogniseOlder() {
    if (m_Path.IsEmpty()) {
        return false;
    }
    if (!m_View.header) {
        // A failure here leaves by a throw, which Guarded in IsContainerSupported catches.
        lorncheck(OpenMXFHeader(PathUTF8(), kSource, m_View));
    }
    LornPtr<IAAFHeader2> header2;
    int32_t result = m_View.header->QueryInterface(IID_IAAFHeader2, header2.OutArg());
    if (result < 0 || !header2) {
        g_logger.Write(kLornLogError, "Unable to retrieve MXF file object header2, AAFResult = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), kSource, __LINE__);
        return false;
    }
    aafUID_t pattern{};
    result = header2->GetOperationalPattern(&pattern);
    if (result < 0) {
        g_logger.Write(kLornLogError, "Unable to retrieve operational pattern, AAFResult = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), kSource, __LINE__);
        return false;
    }
    if (!SameUID(pattern, MakeAAFUIDfromMXFUL(Op_Atom_Continuous)) && !SameUID(pattern, MakeAAFUIDfromMXFUL(OP_Atom))) {
        return false;
    }
    LornPtr<IAAFIdentification> identification;
    aafUID_t product{};
    aafCharacter company[1024] = {};
    aafCharacter productName[1024] = {};
    if (m_View.header->GetIdentificationAt(0, &identification) < 0 || !identification ||
        identification->GetProductID(&product) < 0 || identification->GetCompanyName(company, sizeof company) < 0 ||
        identification->GetProductName(productName, sizeof productName) < 0) {
        return false;
    }
    m_View.cachedStorage.Reset();
    for (const aafUID_t& accepted : {PEMMIT_102Mbps_ProductID, StudioRecorder_ProductID, AnotherWexmoor_ProductID}) {
        if (SameUID(product, accepted)) {
            return true;
        }
    }
    // Without a known id both names must fit: either company, together with the one product name.
    if ((std::wstring(company) == L"Sandrel" || std::wstring(company) == L"Dunmoor") &&
        std::wstring(productName) == L"Pemmix") {
        return true;
    }
    g_logger.Write(kLornLogError,
                   "Vesk PEMMAT Plug-in did not recognize the ProductID/CompanyName/ProductName in the MXF file %s(%d)",
                   kSource, __LINE__);
    return false;
}

// Goes with the next method: clips are offered as AAF through GetAAFMasterClips, and the plain
// form is declined.
int32_t PemmitMXFContainer::IsAAFSupported() { return 1; }

int32_t PemmitMXFContainer::GetMasterClips(ILornString*, IClips**) { return LORN_E_NOTIMPL; }

int32_t PemmitMXFContainer::GetAAFMasterClips(IAAFClips** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        if (m_Path.IsEmpty()) {
            return handler::kNoEssencePath;
        }
        if (!m_View.header) {
            lorncheck(OpenMXFHeader(PathUTF8(), kSource, m_View));
        }
        m_View.cachedStorage.Reset();
        LornPtr<IStorageCallback> callback;
        // Reads the file's raw bytes, which CompleteDescription needs for the partition and for
        // the bit rate inside the essence.
        callback = new PEMMITSampleMapping_StorageCallback(m_Path);
        // Comes before the first change to a mob, so a refused file leaves the header as it was
        // read.
        RefuseCutFile();
        std::vector<LornPtr<IAAFMob>> fileMobs;
        try {
            fileMobs = MobsOfKind(m_View.header.get(), kAAFFileMob);
            if (fileMobs.empty()) {
                // Thrown as an AAFFailure so that the handler below logs it like a failed AAF
                // call.
                throw AAFFailure{AAFRESULT_NO_MORE_OBJECTS, __LINE__};
            }
            // Only the first file mob is completed here, whereas NameAndLocate goes through all of
            // them.
            IAAFMob* fileMob = fileMobs.front().get();
            aafUInt32 nameLength = 0;
            // An existing name is kept; the file's caption is used only when the length cannot be
            // read or is 0.
            if (ThisBuild().completesFileMob && (fileMob->GetNameBufLen(&nameLength) < 0 || nameLength == 0)) {
                const VeskString caption = VeskStringUtils::GetFileCaption(m_Path);
                lorncheck(fileMob->SetName(caption.GetWCHARString()));
            }
            CompleteDescription(fileMob, callback.get());
        } catch (const AAFFailure& failure) {
            // Only AAF failures are logged and replaced here. Other throws, such as a read error
            // from CompleteDescription, pass on to Guarded with their own code.
            g_logger.Write(kLornLogError, "PemmitMXFContainer::GetAAFMasterClips error. AAFResult = 0x%x, %s(%d)",
                           static_cast<unsigned>(failure.result), kSource, failure.line);
            throw static_cast<int>(LORN_E_UNEXPECTED);
        }
        NameAndLocate();

        // The smart pointer owns the set until detach, so a failure on the way releases it and
        // leaves the caller's pointer untouched.
        LornPtr<IAAFClips> clips;
        lorncheck(m_Factory->CreateInstance(CompID_PemmitClips, nullptr, IID_IAAFClips, clips.OutArg()));
        // The two setters below are called on the concrete class, so an object of another class
        // from the factory cannot be used.
        auto* set = dynamic_cast<PemmitClips*>(clips.get());
        if (set == nullptr) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        // This extra reference goes along with the raw pointer given to the set; m_View keeps its
        // own.
        m_View.file->AddRef();
        set->SetAAFFile(m_View.file.get());
        set->SetFilePath(m_Path);
        *out = clips.detach();
        return static_cast<int32_t>(LORN_OK);
    });
}

void PemmitMXFContainer::RefuseCutFile() {
    // The header metadata announces the whole clip: a file the mapping cannot read as it says (cut,
    // zero-filled, announcing more than it holds) would be listed with units no query delivers, so
    // no clip is made of it. The mapping says why, by the same reckoning as it refuses every query.
    LornPtr<ISampleMapping> mapping;
    lorncheck(GetSampleMapping(&mapping));
    auto* pemmit = dynamic_cast<PemmitSampleMapping*>(mapping.get());
    uint64_t count = 0;
    // Only the result matters: the query makes the mapping examine the file, and the count is
    // dropped.
    if (pemmit != nullptr && mapping->GetNumberOfSamples(0, &count) < 0) {
        g_logger.Write(kLornLogError, "PemmitMXFContainer: %s cannot be listed: %s", PathUTF8().c_str(),
                       pemmit->Cause().c_str());
        throw static_cast<int>(LORN_E_FAIL);
    }
}

// Works in two steps: the container format, for any kind of essence, then the compression, for
// pictures only. The changes go to the AAF objects in memory; the callback is only read from.
void PemmitMXFContainer::CompleteDescription(IAAFMob* fileMob, IStorageCallback* callback) {
    LornPtr<IAAFSourceMob> source;
    PEMMIT_AAF(fileMob->QueryInterface(IID_IAAFSourceMob, source.OutArg()));
    LornPtr<IAAFEssenceDescriptor> essence;
    PEMMIT_AAF(source->GetEssenceDescriptor(&essence));
    LornPtr<IAAFFileDescriptor> descriptor;
    PEMMIT_AAF(essence->QueryInterface(IID_IAAFFileDescriptor, descriptor.OutArg()));

    LornPtr<IAAFContainerDef> format;
    // A format the file already states is kept.
    if (ThisBuild().completesFileMob && (descriptor->GetContainerFormat(&format) < 0 || !format)) {
        NLEMXFPartition* partition = nullptr;
        aafUID_t id = QuorrelGeneralPemmitContainerFormat;
        try {
            readPartition(callback, 0, &partition);
            if (partition->essenceContainerCount > 0) {
                id = MakeAAFUIDfromMXFUL(partition->essenceContainers[0].bytes);
            }
        } catch (...) {
            // The partition is a raw pointer, so the failing path has to free it before the
            // exception moves on.
            FreeNLEMXFPartition(partition);
            throw;
        }
        // The id was built by value, so nothing refers to the partition any more.
        FreeNLEMXFPartition(partition);
        LornPtr<IAAFDictionary> dictionary;
        PEMMIT_AAF(m_View.header->GetDictionary(&dictionary));
        LornPtr<IAAFContainerDef> definition;
        PEMMIT_AAF(dictionary->CreateInstance(AUID_AAFContainerDefinition, IID_IAAFContainerDef,
                                              handler::Out(definition)));
        PEMMIT_AAF(definition->Initialize(id, L"", L""));
        // The dictionary must own the definition before the descriptor can refer to it, so
        // registering comes before SetContainerFormat.
        PEMMIT_AAF(dictionary->RegisterContainerDef(definition.get()));
        PEMMIT_AAF(descriptor->SetContainerFormat(definition.get()));
    }

    LornPtr<IAAFDigitalImageDescriptor> picture;
    // Not an error: essence without an image descriptor, such as sound, is finished once its
    // container format is set.
    if (essence->QueryInterface(IID_IAAFDigitalImageDescriptor, picture.OutArg()) < 0 || !picture) {
        return;
    }
    LornPtr<IAAFMobSlot> slot;
    // The first slot supplies the edit rate for PictureCompression, so it must be a timeline slot;
    // otherwise the whole listing fails.
    PEMMIT_AAF(fileMob->GetSlotAt(0, &slot));
    LornPtr<IAAFTimelineMobSlot> timeline;
    PEMMIT_AAF(slot->QueryInterface(IID_IAAFTimelineMobSlot, timeline.OutArg()));
    aafRational_t rate{0, 0};
    PEMMIT_AAF(timeline->GetEditRate(&rate));
    uint64_t length = 0;
    lorncheck(callback->GetLength(&length));
    // Four bytes are needed from 0x10008, so the file must hold at least 0x1000C, or 65548, bytes.
    if (length < kBitRateOffset + 4) {
        // No sequence header where the bit rate would be: the compression stays as read. A small
        // whole file is no fault, so this is only traced.
        g_logger.Write(kLornLogTrace, "File too short for its bit rate, compression kept. %s(%d)", kSource,
                       __LINE__);
        return;
    }
    uint8_t bytes[4] = {};
    const int32_t read = callback->Read(kBitRateOffset, bytes, sizeof bytes);
    if (read < 0) {
        g_logger.Write(kLornLogError, "File read error. LORNRESULT = 0x%x, %s(%d)", static_cast<unsigned>(read),
                       kSource, __LINE__);
        throw static_cast<int>(read);
    }
    const uint32_t value = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    // The bit rate is the top 18 bits, in units of 400 bits per second. Bytes 7A 12 00 00 give
    // 125000 after the shift, then 50000000, then 50. The largest product, 104857200, still fits
    // 32 bits. The division drops any fraction of a megabit.
    const uint32_t megabits = ((value >> 14) * 400u) / 1000000u;
    aafUID_t current{};
    PEMMIT_AAF(picture->GetCompression(&current));
    // Long GOP material keeps its compression label and has its MPEG details filled in instead.
    // The return at the end of this branch matters, because PictureCompression has no Long GOP
    // case and would replace the label.
    if (SameUID(current, MakeAAFUIDfromMXFUL(comp_MPEG2_422PHL_Long_GOP))) {
        LornPtr<IAAFMPEGVideoDescriptor> mpeg;
        PEMMIT_AAF(essence->QueryInterface(IID_IAAFMPEGVideoDescriptor, mpeg.OutArg()));
        PEMMIT_AAF(mpeg->SetMaxGOP(15));
        aafFrameLayout_t layout = kAAFFullFrame;
        PEMMIT_AAF(picture->GetFrameLayout(&layout));
        // Other frame layouts leave the scanning as it was read.
        if (layout == kAAFFullFrame) {
            PEMMIT_AAF(mpeg->SetCodedContentScanning(kAAFContentScanning_Progressive));
        } else if (layout == kAAFSeparateFields) {
            PEMMIT_AAF(mpeg->SetCodedContentScanning(kAAFContentScanning_Interlace));
        }
        // Stored in bits per second, from the whole megabits: 35 becomes 35000000.
        PEMMIT_AAF(mpeg->SetBitRate(megabits * 1000000u));
        PEMMIT_AAF(mpeg->SetClosedGOP(kAAFTrue));
        return;
    }
    PEMMIT_AAF(picture->SetCompression(PictureCompression(megabits, rate)));
}

void PemmitMXFContainer::NameAndLocate() {
    try {
        LornPtr<ILornString> name;
        lorncheck(VeskSplitPath(m_Path.InArg(), &name));
        const std::wstring masterName = WideOf(VeskString(kLornWideChar, name.get()));
        // All master mobs get the same name, the one VeskSplitPath takes from the path.
        for (const LornPtr<IAAFMob>& master : MobsOfKind(m_View.header.get(), kAAFMasterMob)) {
            PEMMIT_AAF(master->SetName(masterName.c_str()));
        }
        VeskString utf8Path(PathUTF8().c_str());
        LornPtr<ILornString> url;
        lorncheck(MakeURLPathFromFilePath(utf8Path.InArg(), &url));
        const std::wstring locatorPath = WideOf(VeskString(kLornWideChar, url.get()));
        LornPtr<IAAFDictionary> dictionary;
        PEMMIT_AAF(m_View.header->GetDictionary(&dictionary));
        CAAFBuiltinDefs defs(dictionary.get());
        for (const LornPtr<IAAFMob>& fileMob : MobsOfKind(m_View.header.get(), kAAFFileMob)) {
            LornPtr<IAAFSourceMob> source;
            PEMMIT_AAF(fileMob->QueryInterface(IID_IAAFSourceMob, source.OutArg()));
            LornPtr<IAAFEssenceDescriptor> essence;
            // A file mob without a descriptor has nowhere to put a locator, so it is passed over
            // and the rest still get theirs.
            if (source->GetEssenceDescriptor(&essence) < 0 || !essence) {
                continue;
            }
            LornPtr<IAAFLocator> locator;
            // Made anew for each descriptor, because an AAF object can belong to only one owner.
            PEMMIT_AAF(defs.cdNetworkLocator()->CreateInstance(IID_IAAFLocator, handler::Out(locator)));
            PEMMIT_AAF(locator->SetPath(locatorPath.c_str()));
            PEMMIT_AAF(essence->AppendLocator(locator.get()));
        }
    } catch (...) {
        // Callers see one code whatever failed, be it an AAF call or a string conversion.
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
}

// Makes a new mapping on each call and gives it the path, without opening the file here.
// RefuseCutFile uses the same route, so listing and later queries judge the file alike.
int32_t PemmitMXFContainer::GetSampleMapping(ISampleMapping** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        LornPtr<ISampleMapping> created;
        lorncheck(m_Factory->CreateInstance(CompID_PemmitMXFSampleMapping, nullptr, IID_ISampleMapping,
                                            created.OutArg()));
        auto* mapping = dynamic_cast<PemmitSampleMapping*>(created.get());
        if (mapping == nullptr) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        mapping->SetFilePath(m_Path);
        *out = created.detach();
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitMXFContainer::SetAttributeCallback(IAttributeCallback* callback) {
    m_AttributeCallback = callback;
    return LORN_OK;
}

int32_t PemmitMXFContainer::GetCapabilities(uint32_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = 1;
    return LORN_OK;
}

uint32_t PemmitMXFContainer::GetFileExtensionCount() { return 1; }

int32_t PemmitMXFContainer::GetFileExtension(uint32_t index, ILornString** extension, ILornString** shortName,
                                             ILornString** description) {
    // Must agree with GetFileExtensionCount: one extension, so 0 is the only valid index.
    if (index != 0) {
        return LORN_E_BOUNDS;
    }
    if (extension == nullptr || shortName == nullptr || description == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        const std::pair<ILornString**, const char*> texts[] = {
            {extension, "MXF"}, {shortName, "MXF"}, {description, "Material eXchange Format"}};
        for (const auto& [out, text] : texts) {
            LornPtr<ILornString> copy;
            lorncheck(VeskString::CreateString(&copy));
            // The length leaves out the terminating zero: 3 for "MXF".
            lorncheck(copy->SetText(kLornUTF8, text, static_cast<int32_t>(std::strlen(text))));
            *out = copy.detach();
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
