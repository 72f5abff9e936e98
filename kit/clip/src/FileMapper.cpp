// Paths, name tests and the contents scan of one card root and format; the format index of a
// clip, the preparation of an empty medium and clip names paired with their locations.
#include <hollin/clip.h>
#include <hollin/clip_status.h>
#include <hollin/config.h>
#include <hollin/file_mapper.h>
#include <hollin/location.h>
#include <hollin/location_manager.h>
#include <hollin/video.h>

#include "AsciiText.h"
#include "ClipLog.h"
#include "HeldObject.h"

#include <mostel/codec.h>
#include <wendal/directory.h>
#include <wendal/file_io.h>

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

namespace kivo_middle_clip_manager {

// Translates between clip names and file paths on a card, in both directions, with the Config of
// one format supplying folders, extensions and name rules. The Generate methods join root, folder,
// name and ending; the GetClipNameFrom methods take a file name apart again and write the name
// only when it passes. Scan runs these parsers over the folders and reports matches to an
// observer. FormatConfig picks format 0 or 1 for a path, codec or clip, CInitEnv makes the folders
// of both formats, and CClipName pairs a clip's name with the location for its format.
const std::string CFileMapper::mxs_strVoiceExtension = ".WAV";
const std::string CFileMapper::mxs_strProxyMP4Extension = ".MP4";
const std::string CFileMapper::mxs_strProxyMOVExtension = ".MOV";
const std::string CFileMapper::mxs_strProxyRTMExtension = ".BIN";
// FormatConfig tests for this same ending, so a temporary clip file counts as format 0.
const std::string CFileMapper::mxs_strTempClip = ".XM~";
const char* const CFileMapper::mxs_pcMemoIDFormat = "%.2lu";
// Has to agree with the two digits that mxs_pcMemoIDFormat prints, because GetClipNameFromVoice
// finds the extension by this width.
const unsigned long CFileMapper::mxs_ulMemoIDFigure = 2;

// An empty root becomes ".", the current directory. The folder getters add no separator between
// root and folder, so the Config's strings must bring their own.
CFileMapper::CFileMapper(const std::string& path, unsigned long format)
    : mx_strRootPath(path.empty() ? "." : path), mx_pConfig(GetConfiguration(format)) {}

std::string CFileMapper::GetMaxSequenceName(const std::string& name) const {
    return mx_pConfig->GetMaxSequenceName(name);
}
unsigned long CFileMapper::GetMaxClipNumber(bool left) const {
    return mx_pConfig->GetMaxClipNumber(left);
}
std::string CFileMapper::GetFormerPartOfName(unsigned long number) const {
    return mx_pConfig->GetFormerPartOfName(number);
}
std::string CFileMapper::GetFormerPartOfName(const std::string& name) const {
    return mx_pConfig->GetFormerPartOfName(name);
}
bool CFileMapper::CanRename() const {
    return mx_pConfig->CanRename();
}
bool CFileMapper::IsValidClipName(const std::string& name) const {
    return mx_pConfig->IsValidClipName(name);
}
bool CFileMapper::IsOneFile() const {
    return mx_pConfig->IsOneFile();
}

std::string CFileMapper::GetClipDirectory() const {
    return mx_strRootPath + mx_pConfig->GetClipDir();
}
// An empty result means that the format has no second clip folder. Without the test the bare card
// root would be returned and used as that folder.
std::string CFileMapper::GetClip2ndDirectory() const {
    const std::string folder = mx_pConfig->GetClip2ndDir();
    return folder.empty() ? std::string() : mx_strRootPath + folder;
}
std::string CFileMapper::GetVideoDirectory() const {
    return mx_strRootPath + mx_pConfig->GetVideoDir();
}
std::string CFileMapper::GetAudioDirectory() const {
    return mx_strRootPath + mx_pConfig->GetAudioDir();
}
std::string CFileMapper::GetVoiceDirectory() const {
    return mx_strRootPath + mx_pConfig->GetVoiceDir();
}
std::string CFileMapper::GetThumbnailDirectory() const {
    return mx_strRootPath + mx_pConfig->GetThumbnailDir();
}
std::string CFileMapper::GetProxyDirectory() const {
    return mx_strRootPath + mx_pConfig->GetProxyDir();
}

std::string CFileMapper::GenerateClipFileName(const std::string& name) const {
    return GetClipDirectory() + name + mx_pConfig->GetClipExtension();
}

std::string CFileMapper::GenerateClip2ndFileName(const std::string& name) const {
    const std::string folder = GetClip2ndDirectory();
    return folder.empty() ? std::string() : folder + name + mx_pConfig->GetClip2ndExtension();
}

// The temporary file goes to the second clip folder where the format has one, otherwise beside the
// clip files.
std::string CFileMapper::GenerateTempClipFileName(const std::string& name) const {
    std::string folder = GetClip2ndDirectory();
    if (folder.empty()) folder = GetClipDirectory();
    return folder + name + mxs_strTempClip;
}

std::string CFileMapper::GenerateVideoFileName(const std::string& name) const {
    return GetVideoDirectory() + name + mx_pConfig->GetVideoExtension();
}

// Channels run from 0 to 15; a higher one gives an empty path, which callers have to expect.
// GetClipNameFromAudio keeps the same limit.
std::string CFileMapper::GenerateAudioFileName(const std::string& name,
                                               unsigned long channel) const {
    if (channel >= 16) return "";
    return GetAudioDirectory() + name + mx_pConfig->GetAudioPostfix(channel);
}

std::string CFileMapper::GenerateVoiceFileName(const std::string& name, unsigned long memo) const {
    // Memo IDs have two digits: 7 is written as 07 and 99 is the last, while 100 gives an empty
    // path. The limit also keeps the text within the four bytes of id.
    if (memo >= 100) return "";
    char id[4];
    std::snprintf(id, sizeof id, mxs_pcMemoIDFormat, memo);
    return GetVoiceDirectory() + name + id + mxs_strVoiceExtension;
}

std::string CFileMapper::GenerateThumbnailFileName(const std::string& name) const {
    return GetThumbnailDirectory() + name + mx_pConfig->GetThumbnailExtension();
}

// Format 1 means MOV and every other value MP4, which matches the values GetClipNameFromProxyAV
// reports.
std::string CFileMapper::GenerateProxyAVFileName(const std::string& name,
                                                 unsigned long format) const {
    return GetProxyDirectory() + name +
           (format == 1 ? mxs_strProxyMOVExtension : mxs_strProxyMP4Extension);
}

std::string CFileMapper::GenerateProxyRTMFileName(const std::string& name) const {
    return GetProxyDirectory() + name + mxs_strProxyRTMExtension;
}

void CFileMapper::GetNewClipName(unsigned long number, const unsigned char* umid,
                                 std::string& name) const {
    name = mx_pConfig->GetNewClipName(number, umid);
}

// An empty answer from the Config counts as a refusal, and name then keeps its old value.
bool CFileMapper::RenewClipName(std::string& name, const std::string& umidText) const {
    const std::string spanned = mx_pConfig->GetNewSpannedName(name, umidText);
    if (spanned.empty()) return false;
    name = spanned;
    return true;
}

void CFileMapper::ConvertNextNumber(std::string& name) const {
    name = mx_pConfig->GetNextNumberName(name);
}

// Counts up the last two digits of the name that the Config returns as the previous one. A name
// ending in 07 gives one ending in 08, and one ending in 99 has no successor. next is written only
// on success.
bool CFileMapper::GetNextClipName(const std::string& name, const std::string& umidText,
                                  std::string& next) const {
    if (mx_pConfig->GetClipNameLength() < 7) return false;
    std::string previous = mx_pConfig->GetPreviousName(name, umidText);
    if (previous.size() < 2) return false;
    const std::string::size_type at = previous.size() - 2;
    if (!isAsciiDigit(previous[at]) || !isAsciiDigit(previous[at + 1])) return false;
    const unsigned long sequence =
        static_cast<unsigned long>((previous[at] - '0') * 10 + (previous[at + 1] - '0'));
    if (sequence + 1 >= 100) return false;
    // Two digits and the terminator fill this buffer exactly; the test above keeps the number at
    // 99 or less.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02lu", sequence + 1);
    previous.replace(at, 2, digits);
    next = previous;
    return true;
}

// The lenient reading: digits are taken up to the first other character, so a former part of 12A4
// gives 12 and one without a leading digit gives 0. GetClipNumberFromClipName is the strict
// counterpart that the file name parsers use.
unsigned long CFileMapper::GetClipNumber(const std::string& name) const {
    unsigned long number = 0;
    for (char c : GetFormerPartOfName(name)) {
        if (!isAsciiDigit(c)) break;
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    return number;
}

// The name must have exactly the format's length and its former part must be all digits. Zero is
// refused, so a former part of 0000 fails, although number has been set to 0 by then.
bool CFileMapper::GetClipNumberFromClipName(const std::string& name, unsigned long& number) const {
    if (name.size() != mx_pConfig->GetClipNameLength()) return false;
    unsigned long value = 0;
    for (char c : GetFormerPartOfName(name)) {
        if (!isAsciiDigit(c)) return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    number = value;
    return value != 0;
}

// Only a is folded, so b has to be given in upper case: a against A matches, A against a does not.
bool CFileMapper::EqualNoCase(char a, char b) {
    return b == toUpper(a);
}

bool CFileMapper::IsRightDirectory(const std::string& entry) const {
    const std::string contents = mx_pConfig->GetContentsDir();
    if (contents.size() < 2) return false;
    // The first and last characters are the separators, so /ABC/ leaves ABC to compare with the
    // entry. The size test above keeps the subtraction from wrapping and, for an empty string,
    // substr from throwing.
    const std::string folder = contents.substr(1, contents.size() - 2);
    if (entry.size() != folder.size()) return false;
    for (std::string::size_type i = 0; i < entry.size(); ++i) {
        if (!EqualNoCase(entry[i], folder[i])) return false;
    }
    return true;
}

// Voice and proxy folders are made only for formats that have them. The first failure ends the
// work, and folders made before it stay.
bool CFileMapper::MakeContentsDir(IFileIOFactory* factory) const {
    if (!factory) return false;
    std::vector<std::string> folders{GetAudioDirectory(), GetVideoDirectory()};
    if (mx_pConfig->HasVoiceAndProxy()) folders.push_back(GetProxyDirectory());
    folders.push_back(GetThumbnailDirectory());
    if (mx_pConfig->HasVoiceAndProxy()) folders.push_back(GetVoiceDirectory());
    folders.push_back(GetClipDirectory());
    Held<IDirectoryOp> op{factory->GetDirectoryOp()};
    if (!op.object) return false;
    for (const std::string& folder : folders) {
        if (!op.object->Mkdir_r(folder.c_str(), 0777)) return false;
    }
    return true;
}

// A format without voice and proxy needs no folder, so it succeeds even with a null factory. A
// folder that already exists is accepted before Mkdir is tried.
bool CFileMapper::MakeProxyDir(IFileIOFactory* factory) const {
    if (!mx_pConfig->HasVoiceAndProxy()) return true;
    if (!factory) return false;
    const std::string folder = GetProxyDirectory();
    {
        Held<IFileIO> file{factory->GetFileIO(true)};
        struct stat info {};
        if (file.object && file.object->Stat(folder.c_str(), &info) && S_ISDIR(info.st_mode)) {
            return true;
        }
    }
    Held<IDirectoryOp> op{factory->GetDirectoryOp()};
    return op.object && op.object->Mkdir(folder.c_str(), 0777);
}

// The loop shared by the scans. visit returns false to stop early. The result tells whether the
// folder could be opened, not whether something was found, so an empty folder gives true.
template <class Visit>
bool CFileMapper::forEachEntry(IFileIOFactory* factory, const std::string& folder,
                               Visit visit) const {
    Held<IDirectoryScan> scan{factory->GetDirectoryScan()};
    if (!scan.object || !scan.object->Open(folder.c_str())) return false;
    while (SDirectoryEntry* entry = scan.object->Read()) {
        if (!visit(std::string(entry->name))) break;
    }
    scan.object->Close();
    return true;
}

bool CFileMapper::ConfirmDirectory(IFileIOFactory* factory) const {
    bool found = false;
    const bool opened = forEachEntry(factory, mx_strRootPath, [&](const std::string& entry) {
        // found is overwritten for each entry, so the walk has to stop at the first match; a later
        // entry would set it back to false.
        found = IsRightDirectory(entry);
        return !found;
    });
    return opened && found;
}

bool CFileMapper::ScanClip(IFileIOFactory* factory, IScanObserver& observer) const {
    const bool oneFile = IsOneFile();
    return forEachEntry(factory, GetClipDirectory(), [&](const std::string& file) {
        std::string name;
        unsigned long number = 0;
        // A file whose name does not parse is passed over and the walk goes on, so foreign files
        // in the folder do not fail the scan.
        if (GetClipNameFromClip(file, name, number)) observer.NotifyClip(name, number, oneFile);
        return true;
    });
}

bool CFileMapper::ScanAudio(IFileIOFactory* factory, IScanObserver& observer) const {
    return forEachEntry(factory, GetAudioDirectory(), [&](const std::string& file) {
        std::string name;
        unsigned long number = 0;
        unsigned long channel = 0;
        if (GetClipNameFromAudio(file, name, number, channel)) {
            observer.NotifyAudio(name, number, channel);
        }
        return true;
    });
}

bool CFileMapper::ScanVoice(IFileIOFactory* factory, IScanObserver& observer) const {
    const bool opened = forEachEntry(factory, GetVoiceDirectory(), [&](const std::string& file) {
        std::string name;
        unsigned long number = 0;
        unsigned long memo = 0;
        if (GetClipNameFromVoice(file, name, number, memo)) {
            observer.NotifyVoiceMemo(name, number, memo);
        }
        return true;
    });
    // A format without voice memos may lack the folder; for the others a folder that cannot be
    // opened is a failure.
    return opened || !mx_pConfig->HasVoiceAndProxy();
}

bool CFileMapper::ScanThumbnail(IFileIOFactory* factory, IScanObserver& observer) const {
    return forEachEntry(factory, GetThumbnailDirectory(), [&](const std::string& file) {
        std::string name;
        unsigned long number = 0;
        if (GetClipNameFromThumbnail(file, name, number)) observer.NotifyThumbnail(name, number);
        return true;
    });
}

// Returns no status, so a proxy folder that cannot be opened does not fail Scan. A clip can be
// reported twice, once for its AV file with true and the format, and once for its RTM file with
// false and 0.
void CFileMapper::ScanProxy(IFileIOFactory* factory, IScanObserver& observer) const {
    forEachEntry(factory, GetProxyDirectory(), [&](const std::string& file) {
        std::string name;
        unsigned long number = 0;
        unsigned long format = 0;
        if (GetClipNameFromProxyAV(file, name, number, format)) {
            observer.NotifyProxy(name, number, true, format);
        } else if (GetClipNameFromProxyRTM(file, name, number)) {
            observer.NotifyProxy(name, number, false, 0);
        }
        return true;
    });
}

bool CFileMapper::ScanVideo(IFileIOFactory* factory, IScanObserver& observer) const {
    return forEachEntry(factory, GetVideoDirectory(), [&](const std::string& file) {
        std::string name;
        unsigned long number = 0;
        if (GetClipNameFromVideo(file, name, number)) observer.NotifyVideo(name, number);
        return true;
    });
}

// The contents folder is confirmed before anything is reported. A one-file format has only its
// clip and proxy folders read; the others add audio, voice, thumbnail and, last, video. A false
// result can follow after some files were reported, so the observer's findings are then
// incomplete.
bool CFileMapper::Scan(IFileIOFactory* factory, IScanObserver& observer) const {
    if (!factory) return false;
    if (!ConfirmDirectory(factory)) return false;
    if (!ScanClip(factory, observer)) return false;
    if (!IsOneFile()) {
        if (!ScanAudio(factory, observer) || !ScanVoice(factory, observer) ||
            !ScanThumbnail(factory, observer)) {
            return false;
        }
    }
    ScanProxy(factory, observer);
    return IsOneFile() || ScanVideo(factory, observer);
}

// Judges only as many leading characters as a clip name has, so the caller must check what follows
// them. The prefix needs a nonzero clip number and ASCII letters and digits throughout. Lower case
// is raised, so files that differ only in case give the same name.
bool CFileMapper::GetClipNameFromFileNameNormal(const std::string& file, std::string& name,
                                                unsigned long& number) const {
    const unsigned long length = mx_pConfig->GetClipNameLength();
    if (file.size() < length) return false;
    std::string candidate = file.substr(0, length);
    if (!GetClipNumberFromClipName(candidate, number)) return false;
    for (char& c : candidate) {
        if (isAsciiLower(c)) {
            c = toUpper(c);
        } else if (!isAsciiUpper(c) && !isAsciiDigit(c)) {
            return false;
        }
    }
    name = candidate;
    return true;
}

// Takes names of free length: the last four characters are cut off as the extension and the rest
// is raised, so Take.abc gives TAKE. No number is read from such a name, and number becomes
// 0xFFFFFFFF.
bool CFileMapper::GetClipNameFromFileNameOneFile(const std::string& file, std::string& name,
                                                 unsigned long& number) const {
    if (file.size() < 4) return false;
    std::string candidate = file.substr(0, file.size() - 4);
    for (char& c : candidate) {
        if (!isGraphic(c)) return false;
        c = toUpper(c);
    }
    name = candidate;
    number = 0xFFFFFFFF;
    return true;
}

// The numbered form is tried first, so a one-file clip keeps its real number when its name has
// one. A number left behind by the failed first attempt is overwritten by the second.
bool CFileMapper::GetClipNameFromFileName(const std::string& file, std::string& name,
                                          unsigned long& number) const {
    if (GetClipNameFromFileNameNormal(file, name, number)) return true;
    return IsOneFile() && GetClipNameFromFileNameOneFile(file, name, number);
}

bool CFileMapper::GetClipNameFromClip(const std::string& file, std::string& name,
                                      unsigned long& number) const {
    const std::string extension = mx_pConfig->GetClipExtension();
    if (!endsWithNoCase(file, extension)) return false;
    // A one-file format allows any length beyond the extension. The others need name plus
    // extension exactly, because the prefix test alone would let extra characters between the two
    // go unnoticed.
    const bool lengthFits = IsOneFile()
                                ? file.size() > extension.size()
                                : file.size() == mx_pConfig->GetClipNameLength() + extension.size();
    return lengthFits && GetClipNameFromFileName(file, name, number);
}

// The 4 is the extension with its dot. The fixed size leaves no room for characters between name
// and extension, which the name parser would not notice.
bool CFileMapper::GetClipNameFromVideo(const std::string& file, std::string& name,
                                       unsigned long& number) const {
    return file.size() == mx_pConfig->GetClipNameLength() + 4 &&
           endsWithNoCase(file, mx_pConfig->GetVideoExtension()) &&
           GetClipNameFromFileName(file, name, number);
}

bool CFileMapper::GetClipNameFromThumbnail(const std::string& file, std::string& name,
                                           unsigned long& number) const {
    return file.size() == mx_pConfig->GetClipNameLength() + 4 &&
           endsWithNoCase(file, mx_pConfig->GetThumbnailExtension()) &&
           GetClipNameFromFileName(file, name, number);
}

bool CFileMapper::GetClipNameFromAudio(const std::string& file, std::string& name,
                                       unsigned long& number, unsigned long& channel) const {
    if (!mx_pConfig->IsRightAudioFile(file)) return false;
    unsigned long value = 0;
    for (char c : mx_pConfig->GetAudioNumber(file)) {
        if (!isAsciiDigit(c)) return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Tested after each digit, so a long run of digits ends here before value can overflow: 15
        // passes and 16 is refused.
        if (value > 15) return false;
    }
    if (!GetClipNameFromFileName(file, name, number)) return false;
    channel = value;
    return true;
}

bool CFileMapper::GetClipNameFromVoice(const std::string& file, std::string& name,
                                       unsigned long& number, unsigned long& memo) const {
    const unsigned long length = mx_pConfig->GetClipNameLength();
    // The exact size comes first because it makes the digit and extension offsets below valid.
    if (file.size() != length + mxs_ulMemoIDFigure + 4) return false;
    if (strcasecmp(file.c_str() + length + mxs_ulMemoIDFigure, mxs_strVoiceExtension.c_str()) != 0)
        return false;
    if (!isAsciiDigit(file[length]) || !isAsciiDigit(file[length + 1])) return false;
    if (!GetClipNameFromFileName(file, name, number)) return false;
    // Reverses GenerateVoiceFileName: the digits 0 and 7 give 0 * 10 + 7 = 7.
    memo = static_cast<unsigned long>((file[length] - '0') * 10 + (file[length + 1] - '0'));
    return true;
}

bool CFileMapper::GetClipNameFromProxyAV(const std::string& file, std::string& name,
                                         unsigned long& number, unsigned long& format) const {
    if (file.size() != mx_pConfig->GetClipNameLength() + 4) return false;
    unsigned long kind = 0;
    if (endsWithNoCase(file, mxs_strProxyMP4Extension)) {
        kind = 0;
    } else if (endsWithNoCase(file, mxs_strProxyMOVExtension)) {
        kind = 1;
    } else {
        return false;
    }
    // kind is held back until the name has parsed, so format stays untouched when the file is
    // refused.
    if (!GetClipNameFromFileName(file, name, number)) return false;
    format = kind;
    return true;
}

bool CFileMapper::GetClipNameFromProxyRTM(const std::string& file, std::string& name,
                                          unsigned long& number) const {
    return file.size() == mx_pConfig->GetClipNameLength() + 4 &&
           endsWithNoCase(file, mxs_strProxyRTMExtension) &&
           GetClipNameFromFileName(file, name, number);
}

// Decides by the last four characters: .XML and .XM~ give 0, another ending gives 1. A path too
// short to hold an extension gives 0.
FormatConfig::FormatConfig(const std::string& clipPath) : mx_ulFormatType(1) {
    if (clipPath.size() < 4) {
        mx_ulFormatType = 0;
        return;
    }
    const std::string end = clipPath.substr(clipPath.size() - 4);
    if (end == ".XML" || end == ".XM~") mx_ulFormatType = 0;
}

// Type 1 needs a codec that was read successfully and is of KIND_AVC_LONGG. After a failed read
// the codec is not looked at and the type is 0.
unsigned long FormatConfig::typeOfCodec(long status, const CCodec& codec) {
    return status == CLIP_SUCCESS && codec.GetType() == CCodec::KIND_AVC_LONGG ? 1 : 0;
}

FormatConfig::FormatConfig(CVideoFormat& format) : mx_ulFormatType(0) {
    CCodec codec;  // family 4, none
    // codec is passed by reference, so typeOfCodec sees what GetCodec stored, whichever argument
    // is evaluated first.
    mx_ulFormatType = typeOfCodec(format.GetCodec(codec), codec);
}

// A clip whose video cannot be read keeps type 0, so there is a valid format index in that case
// too.
FormatConfig::FormatConfig(IClip& clip) : mx_ulFormatType(0) {
    CVideoGetting video;
    if (clip.GetVideoGetting(video) != CLIP_SUCCESS) return;
    CCodec codec;
    mx_ulFormatType = typeOfCodec(video.GetCodec(codec), codec);
}

Config* FormatConfig::GetConfiguration() const {
    // The namespace has to be spelled out: inside this method the plain name would find the member
    // itself, which takes no argument.
    return kivo_middle_clip_manager::GetConfiguration(static_cast<unsigned long>(mx_ulFormatType));
}

// Both formats are prepared, so the medium can take clips of either. When format 1 fails, the
// folders made for format 0 stay.
long CInitEnv::Execute(const std::string& rootPath) {
    HOLLIN_REFUSE_IF(rootPath.empty(), CLIP_ERR_INVALID_ARG, "Argument is null string.");
    HOLLIN_REFUSE_IF(!mx_pFactory, CLIP_ERR_INVALID_ARG, "Argument is NULL pointer.");
    for (unsigned long format : {0UL, 1UL}) {
        HOLLIN_REFUSE_IF(!CFileMapper(rootPath, format).MakeContentsDir(mx_pFactory),
                         CLIP_ERR_MAKE_DIR, "Fail to make directory(Path = %s).", rootPath.c_str());
    }
    return CLIP_SUCCESS;
}

// A name that cannot be read becomes empty instead of ending the construction. The location is the
// manager's entry for the clip's format type, 0 or 1.
CClipName::CClipName(IClip& clip, CLocationManager& manager) : mx_pLocation(nullptr) {
    if (clip.GetName(mx_strClipName) != CLIP_SUCCESS) mx_strClipName.clear();
    mx_pLocation = manager.GetLocation(FormatConfig(clip).GetFormatType());
}

// Gives null when the manager returned no location, so the caller has to test the result.
ILocation* CClipName::CloneLocation() const {
    return mx_pLocation ? mx_pLocation->Clone() : nullptr;
}

}  // namespace kivo_middle_clip_manager
