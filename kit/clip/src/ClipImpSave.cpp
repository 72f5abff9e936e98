// Saving a loaded clip: the direct save through the temporary clip file and its rename, the save
// on two media with the thumbnail copy, and the two-phase protocol of media written directly.
// Every save ends with the location's commit, the memos' notice and, for the direct save, the
// spanned name of a shot's top clip.
#include "ClipImp.h"

#include <hollin/clip_status.h>
#include <hollin/location.h>
#include <hollin/location_manager.h>
#include <hollin/xml/clip_loader.h>
#include <hollin/xml/clip_writer.h>

#include <hollin/essence_factory.h>
#include <wendal/file_io.h>

#include "AudioImp.h"
#include "ClipImpCommon.h"
#include "ClipLog.h"
#include "HeldObject.h"
#include "MetadataItems.h"
#include "ProxyImp.h"
#include "VideoImp.h"

#include <fcntl.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace kivo_middle_clip_manager {

namespace {

// The answer to a call made out of turn in the two-phase protocol. Unlike internalFault there is
// no code from another component to record, so the log line carries none.
long contractBreach(const char* function) {
    HOLLIN_LOG_AT(function, kivo_middle_common::LOG_ERROR, "Hollin module error occurred.");
    return CLIP_ERR_INTERNAL;
}

constexpr unsigned long kSubCheckBytes = 1024;
// The UMID is compared as text of exactly this many characters; fewer in the file count as no
// UMID.
constexpr unsigned long kUmidTextLength = 64;
constexpr unsigned long kCopyBlock = 16384;

}  // namespace

// ---- the sequential reader of a sub medium's clip file

class CReadFile {
public:
    // Null when the file cannot be opened; `limit` 0 reads to the end.
    static CReadFile* GetInstance(const std::string& path, IFileIOFactory* factory,
                                  unsigned long limit) {
        // The caller owns the returned object, and the object owns the XML reader. Until the
        // object exists the reader belongs to this function, which is why a failed allocation
        // closes and deletes it here.
        if (!factory) return nullptr;
        IXmlReader* reader = CClipLoader(false, factory).GetXmlReader(path.c_str());
        if (!reader) return nullptr;
        CReadFile* file = new (std::nothrow) CReadFile(reader, limit);
        if (!file) {
            reader->Close();
            delete reader;
        }
        return file;
    }
    ~CReadFile() {
        mx_pReader->Close();
        delete mx_pReader;
    }
    // A copy would close and delete the same reader a second time.
    CReadFile(const CReadFile&) = delete;
    CReadFile& operator=(const CReadFile&) = delete;

    // The next byte, or -1 at the end.
    int GetChar() {
        if (mx_ulPos >= mx_ulFill && !fill()) return -1;
        // The cast keeps bytes from 0x80 up positive: 0xFF comes back as 255 and cannot be taken
        // for the -1 that marks the end.
        return static_cast<unsigned char>(mx_buffer[mx_ulPos++]);
    }

    // Reads on to just past the first occurrence of `marker`; false when the file ends first.
    bool Find(const char* marker) {
        const std::size_t length = std::strlen(marker);
        std::size_t matched = 0;
        while (matched < length) {
            const int c = GetChar();
            if (c < 0) return false;
            if (c == static_cast<unsigned char>(marker[matched])) {
                ++matched;
            } else {
                // After a mismatch only the current character is tried as a new start. That is
                // enough for markers like "<Duration>", whose '<' stands only at the front: in
                // "<<Duration>" the second '<' fails against 'D' but counts as the first match,
                // and the search goes on from there.
                matched = c == static_cast<unsigned char>(marker[0]) ? 1 : 0;
            }
        }
        return true;
    }

private:
    CReadFile(IXmlReader* reader, unsigned long limit)
        : mx_pReader(reader), mx_bLimited(limit != 0), mx_ulLeft(limit) {}

    // Refills the buffer once it is used up. With a limit of 1024 two reads of 512 bytes bring
    // mx_ulLeft to 0, and the third call reports the end without reading. A read error also
    // answers false, so GetChar returns -1 for it as at the end.
    bool fill() {
        mx_ulPos = mx_ulFill = 0;
        if (mx_bEnd) return false;
        unsigned long want = sizeof mx_buffer;
        if (mx_bLimited) {
            if (mx_ulLeft == 0) {
                mx_bEnd = true;
                return false;
            }
            want = std::min<unsigned long>(want, mx_ulLeft);
        }
        const long got = mx_pReader->Read(mx_buffer, want);
        if (got < 0) return false;
        // Compared with the whole buffer and not with `want`, which also catches the last piece of
        // a limited read: with a limit of 700 the second read asks for 188 bytes, and anything
        // under 512 is the end.
        if (static_cast<unsigned long>(got) < sizeof mx_buffer) mx_bEnd = true;
        if (got == 0) return false;
        mx_ulFill = static_cast<unsigned long>(got);
        if (mx_bLimited) mx_ulLeft -= mx_ulFill;
        return true;
    }

    // Owned; closed and deleted by the destructor.
    IXmlReader* mx_pReader;
    char mx_buffer[512];
    unsigned long mx_ulFill = 0;
    // The unread bytes are those from mx_ulPos up to, but not including, mx_ulFill.
    unsigned long mx_ulPos = 0;
    bool mx_bEnd = false;
    bool mx_bLimited;
    // Bytes that may still be read; counts only when mx_bLimited is set, since a limit of 0 means
    // no limit.
    unsigned long mx_ulLeft;
};

namespace {

// The decimal duration after "<Duration>", closed by "<".
bool GetDurationFromFile(CReadFile& reader, unsigned long& duration) {
    // The search starts where the reader stands and cannot go back, so a duration before that
    // point is not found.
    HOLLIN_REFUSE_IF(!reader.Find("<Duration>"), false, "%s doesn't exist in XML file.",
                     "Duration");
    unsigned long long value = 0;
    int digits = 0;
    bool overflow = false;
    int c = reader.GetChar();
    for (; c >= '0' && c <= '9'; c = reader.GetChar(), ++digits) {
        const unsigned long long digit = static_cast<unsigned long long>(c - '0');
        // Tests whether value * 10 + digit would still fit, before computing it. With 64 bits and
        // value 1844674407370955161 the digit 5 just fits, while 6 lowers the bound to
        // 1844674407370955160 and sets the flag. The flag stays set, so later digits cannot hide
        // an overflow.
        if (value > (~0ULL - digit) / 10) overflow = true;
        value = value * 10 + digit;
    }
    // The '<' must follow the digits at once: "120<" gives 120, while "<", "12 <" and digits cut
    // off by the read limit are refused. `duration` is left alone on refusal.
    HOLLIN_REFUSE_IF(digits == 0 || c != '<' || overflow, false, "%s in XML file is invalid.",
                     "Duration");
    duration = static_cast<unsigned long>(value);
    return true;
}

}  // namespace

// ---- shared steps

CClipImp::UserAreaState CClipImp::keepUserArea() const {
    // Taken before each write and put back when the write or the rename fails, so that memory goes
    // on describing the user area of the file that is still in place.
    return UserAreaState{mx_eUserAreaState, mx_ulUserAreaPos, mx_strUserArea};
}

void CClipImp::restoreUserArea(const UserAreaState& kept) {
    mx_eUserAreaState = kept.state;
    mx_ulUserAreaPos = kept.position;
    mx_strUserArea = kept.area;
}

// `function` is the name of the calling operation, so the log shows that one and not this helper.
long CClipImp::checkSavable(const char* function) {
    HOLLIN_REFUSE_AT(function, !mx_bAccessible, CLIP_ERR_ACCESS, "Can't access object.");
    HOLLIN_REFUSE_AT(function, !mx_bLoaded || mx_bError || mx_pClipError, CLIP_ERR_SAVE,
                     "Can't save because clip isn't loaded or is error.");
    return CLIP_SUCCESS;
}

long CClipImp::stampUpdateDate() {
    CDateTime now;
    const long status = now.SetCurrentTime();
    if (status != CLIP_SUCCESS) return status;
    return SetUpdateDate(now);
}

// A last update person read from the file and never given again is not written back, so the
// memory drops it too.
void CClipImp::applyUpdatePersonRule() {
    std::string person;
    if (GetUpdatePersonImp(person) != CLIP_SUCCESS) ClearUpdatePerson();
}

// Memos hear of the save only after a successful commit. A file that could not be deleted and a
// lost medium are answers the caller may expect and pass through; anything else is recorded as a
// fault first.
long CClipImp::commitSave(const char* function) {
    const long status = mx_pLocation->Commit(mx_strClipName);
    if (status == CLIP_SUCCESS) {
        NotifySavingToMemo();
        return status;
    }
    if (status == CLIP_ERR_DELETE_FILE || status == CLIP_ERR_ACCESS) return status;
    return internalFault(status, function);
}

long CClipImp::tempPath(ILocation& location, std::string& path, const char* function) {
    return locationFault(location.GetTempClipFileName(mx_strClipName, path), function);
}

// Writes one clip file. With `viaTempFile` the writer fills the temporary file and a rename then
// puts it in place, so a failed write does not touch the clip file. Without it the clip file, or
// with `secondFile` the second one, is written directly. `viaTempFile` decides the path first;
// `secondFile` then still reaches the writer and the rename. `asTemp` selects only the writer's
// call, not the path.
long CClipImp::CommonSave(ILocation& location, CClipWriter& writer, bool viaTempFile,
                          bool asTemp, bool changeFileTime, bool, bool, bool secondFile) {
    std::string path;
    const long named = viaTempFile ? location.GetTempClipFileName(mx_strClipName, path)
                       : secondFile ? location.GetClip2ndFileName(mx_strClipName, path)
                                    : location.GetClipFileName(mx_strClipName, path);
    if (named != CLIP_SUCCESS) return locationFault(named, __func__);
    const UserAreaState kept = keepUserArea();
    long status = asTemp ? writer.SaveTemp(path, secondFile)
                         : writer.Save(path, changeFileTime, secondFile);
    if (status != CLIP_SUCCESS) {
        // Only a temporary file is removed; after a failed direct write the path is that of the
        // clip's own file.
        if (viaTempFile) location.DeleteTempClipFile(mx_strClipName);
        restoreUserArea(kept);
        return status;
    }
    if (!viaTempFile) return CLIP_SUCCESS;
    status = location.RenameTempClipFile(mx_strClipName, secondFile);
    if (status == CLIP_SUCCESS) return status;
    restoreUserArea(kept);
    if (status == CLIP_ERR_RENAME_FILE || status == CLIP_ERR_ACCESS) return status;
    return internalFault(status, __func__);
}

// Persons and texts that exist only in the file are brought into memory before a save, because the
// writer works from this object. They come from a second, fully loaded instance of the same clip,
// and each one is set on the memo with the same id.
long CClipImp::LoadPersonAndText() {
    std::vector<unsigned long> persons;
    std::vector<unsigned long> texts;
    for (unsigned long id : mx_setMemoID) {
        // Each id is tried as a memo and as a text memo. It can land in both lists, and an id that
        // is not a text memo simply fails the second lookup.
        CMemoImp* memo = nullptr;
        if (GetMemoImp(id, memo) == CLIP_SUCCESS && memo->IsPersonFileOnly())
            persons.push_back(id);
        CTextMemoImp* text = nullptr;
        if (GetTextMemoImp(id, text) == CLIP_SUCCESS && text->IsTextFileOnly())
            texts.push_back(id);
    }
    // Saves the cost of loading the clip a second time when nothing is missing.
    if (persons.empty() && texts.empty()) return CLIP_SUCCESS;
    std::unique_ptr<CClipImp> copy(GetClipLoadedAll());
    HOLLIN_REFUSE_IF(!copy, CLIP_ERR_RELOAD_TEXT, "Fail to load %s.", "Person or Text");
    for (unsigned long id : persons) {
        CMemoImp* from = nullptr;
        CMemoImp* to = nullptr;
        std::string person;
        HOLLIN_REFUSE_IF(copy->GetMemoImp(id, from) != CLIP_SUCCESS ||
                             from->GetPerson(person) != CLIP_SUCCESS,
                         CLIP_ERR_RELOAD_TEXT, "Fail to load %s.", "Person");
        // The result needs no test: this id got into the list because the same lookup succeeded in
        // the first loop.
        GetMemoImp(id, to);
        const long status = to->SetPerson(person);
        if (status != CLIP_SUCCESS) return status;
    }
    for (unsigned long id : texts) {
        CTextMemoImp* from = nullptr;
        CTextMemoImp* to = nullptr;
        std::string text;
        HOLLIN_REFUSE_IF(copy->GetTextMemoImp(id, from) != CLIP_SUCCESS ||
                             from->GetText(text) != CLIP_SUCCESS,
                         CLIP_ERR_RELOAD_TEXT, "Fail to load %s.", "Text");
        GetTextMemoImp(id, to);
        const long status = to->SetText(text);
        if (status != CLIP_SUCCESS) return status;
    }
    return CLIP_SUCCESS;
}

void CClipImp::NotifySavingToMemo() {
    for (const auto& entry : mx_mapTextMemo) entry.second->NotifySaving();
    // A voice memo still being created is not part of this save, so it gets no notice.
    for (const auto& entry : mx_mapVoiceMemo)
        if (!entry.second->IsBeingCreated()) entry.second->NotifySaving();
}

// ---- the direct save

long CClipImp::Save(CDateTime* creationDate, CDateTime* updateDate, bool) {
    CLIP_ACCESS();
    bool right = false;
    // On a 3D right location nothing is written, and the call reports success before it looks at
    // whether the clip could be saved.
    if (Is3DRightLocation(right) == CLIP_SUCCESS && right) return CLIP_SUCCESS;
    long status = checkSavable(__func__);
    if (status != CLIP_SUCCESS) return status;
    // The dates come as a pair or not at all; one without the other is refused before anything
    // changes.
    HOLLIN_REFUSE_IF((creationDate == nullptr) != (updateDate == nullptr), CLIP_ERR_INVALID_ARG,
                     "Invalid argument.");
    status = LoadPersonAndText();
    if (status != CLIP_SUCCESS) return status;
    // Taken before either date is changed, so a failed write can go back to them.
    const KeptDate keptUpdate{mx_dateUpdate, mx_bUpdateDateSet};
    const KeptDate keptCreation{mx_dateCreation, mx_bCreationDateSet};
    if (creationDate) SetCreationDate(*creationDate);
    if (updateDate) {
        SetUpdateDate(*updateDate);
    } else {
        // Without given dates only the update date moves to the current time; the creation date
        // stays.
        status = stampUpdateDate();
        if (status != CLIP_SUCCESS) return status;
    }
    CClipWriter writer(CClipWriter::Normal, *this, nullptr);
    const bool longGop = IsLongGop();
    // Other clips go through the temporary file. A long GOP clip is written directly, in two
    // steps: the clip file, then the second file. The file time is changed only when the caller
    // gave the dates.
    status = CommonSave(*mx_pLocation, writer, !longGop, false, updateDate != nullptr, false,
                        false, false);
    if (status == CLIP_SUCCESS && longGop)
        status = CommonSave(*mx_pLocation, writer, false, false, updateDate != nullptr, false,
                            false, true);
    if (status != CLIP_SUCCESS) {
        SetUpdateDate(keptUpdate.date);
        SetCreationDate(keptCreation.date);
        return status;
    }
    applyUpdatePersonRule();
    status = commitSave(__func__);
    // Comes after the commit because the commit is made under the old name. If it fails, the clip
    // keeps that name.
    if (status == CLIP_SUCCESS) renewClipName();
    return status;
}

long CClipImp::SaveNormalFile() { return Save(nullptr, nullptr, false); }

// ---- the spanned name of a shot's top clip

bool CClipImp::isSpannedTop() {
    // The top clip of a shot has no previous clip, and the top UMID in its relation is its own. A
    // clip without relation data or without a UMID is no top clip.
    if (!mx_pRelation || !mx_vUMID.IsSet()) return false;
    std::string previous;
    std::string top;
    if (mx_pRelation->GetPrevUMID(previous) == CLIP_SUCCESS) return false;
    if (mx_pRelation->GetTopUMID(top) != CLIP_SUCCESS) return false;
    return top == mx_vUMID.Get();
}

bool CClipImp::getRenewClipName(std::string& name) {
    if (!isSpannedTop()) return false;
    std::string shot;
    HOLLIN_REFUSE_IF(mx_pRelation->GetShotUMID(shot) != CLIP_SUCCESS, false,
                     "You don't call Getting Function yet.");
    // Works on a copy, so a failed rename changes neither the clip's name nor the caller's string.
    std::string renewed = mx_strClipName;
    if (mx_pLocation->RenameSpannedName(renewed, shot) != CLIP_SUCCESS) return false;
    name = renewed;
    return true;
}

void CClipImp::renewClipName() {
    std::string renewed;
    if (!getRenewClipName(renewed)) return;
    const std::string old = mx_strClipName;
    // The new name must be set before updateFileName, which asks the location for paths under
    // mx_strClipName. Observers come last, when name and paths already agree, and get both names.
    mx_strClipName = renewed;
    updateFileName();
    for (IClipNotify* notify : mx_vecNotify) notify->ClipRenamed(old, renewed);
}

void CClipImp::updateFileName() {
    std::string path;
    // A part whose new path the location cannot give keeps its old file name; the others are still
    // updated.
    if (mx_pVideo && mx_pLocation->GetVideoFileName(mx_strClipName, path) == CLIP_SUCCESS)
        mx_pVideo->SetFileName(path);
    for (unsigned long channel = 0; channel < mx_vecAudio.size(); ++channel) {
        if (mx_vecAudio[channel] &&
            mx_pLocation->GetAudioFileName(mx_strClipName, channel, path) == CLIP_SUCCESS)
            mx_vecAudio[channel]->SetFileName(path);
    }
    if (mx_pProxy) {
        UpdateProxyFileName();
        std::string av;
        // The AV name is read back after UpdateProxyFileName and passed in again, because
        // SetFileNames takes both names and only the second one is replaced here.
        if (mx_pProxy->GetAVFileName(av) == CLIP_SUCCESS &&
            mx_pLocation->GetProxyRTMFileName(mx_strClipName, path) == CLIP_SUCCESS)
            mx_pProxy->SetFileNames(av, path);
    }
    if (mx_pThumbnail && mx_pLocation->GetThumbnailFileName(mx_strClipName, path) == CLIP_SUCCESS)
        mx_pThumbnail->SetFileName(path);
}

// The name a recording ends with: the spanned name of a shot's top clip.
long CClipImp::GetRenewName(std::string& name) {
    // Only tells the name; the clip itself is not renamed. Clips that are not the top of a shot
    // keep their present name.
    if (!getRenewClipName(name)) name = mx_strClipName;
    return CLIP_SUCCESS;
}

// ---- the save on two media

long CClipImp::SaveInTwoLocation(CLocationManager& subMedium) {
    // The clip on the main medium comes first. CLIP_ERR_SUB_ACCESS from the steps that write the
    // clip means that the main clip was saved and only the sub medium was not, so that case still
    // goes through the commit.
    CLIP_ACCESS();
    CLocation* sub = subMedium.GetLocation(0);
    HOLLIN_REFUSE_IF(!sub, CLIP_ERR_SUB_ACCESS, "Fail to access sub media.");
    long status;
    if (!CheckSubMetadata(*sub)) {
        HOLLIN_LOG_ERROR("Fail to access sub media.");
        // The sub medium does not hold this clip, so only the main one is saved. A success there
        // is still answered with CLIP_ERR_SUB_ACCESS, to tell the caller that the second copy was
        // not written.
        status = Save(nullptr, nullptr, false);
        return status == CLIP_SUCCESS ? CLIP_ERR_SUB_ACCESS : status;
    }
    status = checkSavable(__func__);
    if (status != CLIP_SUCCESS) return status;
    status = LoadPersonAndText();
    if (status != CLIP_SUCCESS) return status;
    const KeptDate keptUpdate{mx_dateUpdate, mx_bUpdateDateSet};
    const KeptDate keptCreation{mx_dateCreation, mx_bCreationDateSet};
    status = stampUpdateDate();
    if (status != CLIP_SUCCESS) return status;

    long result = saveInTwoLocation(*sub);
    if (result == CLIP_SUCCESS) {
        // The thumbnail is copied only once both clip files are in place. A failed copy turns the
        // result into a sub medium error but does not undo the save.
        if (!OverwriteThumbnail(*sub)) {
            HOLLIN_LOG_ERROR("Fail to access sub media.");
            result = CLIP_ERR_SUB_ACCESS;
        }
    } else if (result == CLIP_ERR_SUB_ACCESS) {
        HOLLIN_LOG_ERROR("Fail to access sub media.");
    } else {
        SetUpdateDate(keptUpdate.date);
        SetCreationDate(keptCreation.date);
        return result;
    }
    applyUpdatePersonRule();
    status = commitSave(__func__);
    // A failed commit on the main medium outranks an error of the sub medium.
    return status == CLIP_SUCCESS ? result : status;
}

long CClipImp::saveInTwoLocation(ILocation& sub) {
    std::string mainPath;
    std::string subPath;
    long status = tempPath(*mx_pLocation, mainPath, __func__);
    if (status != CLIP_SUCCESS) return status;
    status = sub.GetTempClipFileName(mx_strClipName, subPath);
    if (status != CLIP_SUCCESS) return internalFault(status, __func__);
    const UserAreaState kept = keepUserArea();
    CClipDualWriter writer(*this, sub.GetFileIOFactory());
    // One writer fills both temporary files, and neither clip file is replaced until the renames
    // below.
    status = writer.SaveDual(mainPath, subPath, *this);
    const bool subFailed = status == CLIP_ERR_SUB_ACCESS;
    // When only the sub medium failed, the main temporary file is kept and still renamed; just the
    // file on the sub medium is thrown away.
    if (subFailed) {
        sub.DeleteTempClipFile(mx_strClipName);
    } else if (status != CLIP_SUCCESS) {
        mx_pLocation->DeleteTempClipFile(mx_strClipName);
        restoreUserArea(kept);
        return status;
    }
    // The main rename goes first, so trouble on the sub medium cannot keep the main clip from
    // being replaced.
    status = mx_pLocation->RenameTempClipFile(mx_strClipName, false);
    if (status != CLIP_SUCCESS) {
        restoreUserArea(kept);
        return status;
    }
    if (subFailed) return CLIP_ERR_SUB_ACCESS;
    return sub.RenameTempClipFile(mx_strClipName, false) == CLIP_SUCCESS ? CLIP_SUCCESS
                                                                         : CLIP_ERR_SUB_ACCESS;
}

// The clip of the same name on the sub medium must be this clip: same UMID, same duration,
// both found in the first 1024 bytes of its file.
bool CClipImp::CheckSubMetadata(ILocation& sub) {
    std::string path;
    if (sub.GetClipFileName(mx_strClipName, path) != CLIP_SUCCESS) return false;
    IFileIOFactory* factory = sub.GetFileIOFactory();
    HOLLIN_REFUSE_IF(!factory, false, "Fail to get FileIOFactory.");
    // The limit makes tags beyond the first 1024 bytes count as missing, and the check then fails.
    std::unique_ptr<CReadFile> reader(CReadFile::GetInstance(path, factory, kSubCheckBytes));
    HOLLIN_REFUSE_IF(!reader, false, "Can't open file in read mode(file path = %s).",
                     path.c_str());
    std::string umid;
    if (reader->Find("<GlobalClipID>")) {
        // The length is tested before the next character is read, so exactly 64 are taken and the
        // search for the duration goes on right behind them. The reader only moves forward, so
        // <Duration> has to come after the UMID.
        for (int c; umid.size() < kUmidTextLength && (c = reader->GetChar()) >= 0;)
            umid.push_back(static_cast<char>(c));
    }
    HOLLIN_REFUSE_IF(umid.size() < kUmidTextLength, false, "%s doesn't exist in XML file.",
                     "UMID");
    std::string own;
    HOLLIN_REFUSE_IF(GetUMID(own) != CLIP_SUCCESS, false, "Fail to get UMID.");
    HOLLIN_REFUSE_IF(own != umid, false, "UMID is different from one in sub media.");
    unsigned long subDuration = 0;
    if (!GetDurationFromFile(*reader, subDuration)) return false;
    unsigned long duration = 0;
    HOLLIN_REFUSE_IF(GetDuration(duration) != CLIP_SUCCESS, false, "Fail to get duration.");
    HOLLIN_REFUSE_IF(duration != subDuration, false, "Duration is different from one in sub media.");
    return true;
}

// Copies the thumbnail file to the clip of the same name on `sub`. The target is truncated, so
// an older, longer thumbnail there keeps no tail.
bool CClipImp::OverwriteThumbnail(ILocation& sub) {
    CThumbnail thumbnail;
    // A clip without a thumbnail has nothing to copy, which counts as success.
    if (GetThumbnail(thumbnail) != CLIP_SUCCESS) return true;
    IFileIOFactory* ownFactory = GetFileIOFactory();
    IFileIOFactory* subFactory = sub.GetFileIOFactory();
    HOLLIN_REFUSE_IF(!ownFactory || !subFactory, false, "Fail to get FileIOFactory.");
    Held<IFileIO> source(ownFactory->GetFileIO(true));
    Held<IFileIO> target(subFactory->GetFileIO(true));
    // Set once this call has created the thumbnail's name on the sub medium. Only then do the
    // error paths delete it again, so an entry that was there before is not removed.
    bool registered = false;
    const auto fail = [&](const char* message) {
        HOLLIN_LOG(kivo_middle_common::LOG_ERROR, "%s", message);
        if (target.object) target.object->Close();
        if (source.object) source.object->Close();
        if (registered) sub.DeleteThumbnail(mx_strClipName);
        return false;
    };
    // For failures before either file is opened: there is nothing to close, and the record is a
    // notice instead of an error.
    const auto notice = [&](const char* message) {
        HOLLIN_LOG(kivo_middle_common::LOG_NOTICE, "%s", message);
        if (registered) sub.DeleteThumbnail(mx_strClipName);
        return false;
    };
    HOLLIN_REFUSE_IF(!source.object || !target.object, false, "Can't allocate memory.");
    std::string from;
    if (thumbnail.GetFileName(from) != CLIP_SUCCESS) return notice("Fail to get file name(src).");
    std::string to;
    if (sub.GetThumbnailFileName(mx_strClipName, to) != CLIP_SUCCESS) {
        if (sub.CreateThumbnailFileName(mx_strClipName) != CLIP_SUCCESS)
            return notice("Fail to create thumbnail.");
        registered = true;
        if (sub.GetThumbnailFileName(mx_strClipName, to) != CLIP_SUCCESS)
            return notice("Fail to get file name(dst).");
    }
    if (!source.object->Open(from.c_str(), O_RDONLY)) return fail("Fail to open file(src).");
    if (!target.object->Open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC))
        return fail("Fail to open file(dst).");
    std::vector<char> block(kCopyBlock);
    for (;;) {
        const long got = source.object->Read(block.data(), kCopyBlock);
        if (got < 0) return fail("Fail to read file(src).");
        // Writing less than was read counts as a failure, so a full medium does not leave a
        // shortened thumbnail reported as good.
        if (got > 0 && target.object->Write(block.data(), static_cast<unsigned long>(got)) != got)
            return fail("Fail to write file(dst).");
        // A short block ends the copy: 40000 bytes come as 16384, 16384 and 7232. For 32768 bytes
        // a third read returns 0, writes nothing and ends the loop. Negative results have already
        // left above, so the cast is sound.
        if (static_cast<unsigned long>(got) < kCopyBlock) break;
    }
    // The target's close is tested as well, since a write error may show only then.
    if (!target.object->Close()) return fail("Fail to close file(dst).");
    if (!source.object->Close()) return fail("Fail to close file(src).");
    // Needed only for a name created by this call; overwriting a file under an existing name adds
    // no entry.
    if (registered && sub.Commit(mx_strClipName) != CLIP_SUCCESS) return fail("Fail to commit.");
    return true;
}

// ---- the two-phase protocol of media written directly

long CClipImp::SaveTempFile() {
    CLIP_ACCESS();
    // Starts the two-phase save, for direct write media only. The writer lives on in
    // mx_pTempWriter between calls: CloseTempFile, ReleaseFileIO and RenameTempFile need it, and a
    // second SaveTempFile is refused while it exists. RenameTempFile ends the save and Reset
    // abandons it.
    if (!IsDirectWrite(GetFileIOFactory()) || mx_pTempWriter) return contractBreach(__func__);
    mx_pTempWriter.reset(new (std::nothrow) CClipWriter(CClipWriter::Direct, *this, nullptr));
    HOLLIN_REFUSE_IF(!mx_pTempWriter, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
    long status = checkSavable(__func__);
    if (status != CLIP_SUCCESS) return status;
    status = LoadPersonAndText();
    if (status != CLIP_SUCCESS) return status;
    // Kept in members and not in locals, because the undo comes in a later call to Reset. A null
    // pointer means there is nothing to put back.
    mx_pSavedUpdateDate.reset(new (std::nothrow) KeptDate{mx_dateUpdate, mx_bUpdateDateSet});
    HOLLIN_REFUSE_IF(!mx_pSavedUpdateDate, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
    status = stampUpdateDate();
    if (status != CLIP_SUCCESS) return status;
    std::string path;
    status = tempPath(*mx_pLocation, path, __func__);
    if (status != CLIP_SUCCESS) return status;
    // Taken just before the write, the step that a later Reset has to undo for the user area.
    mx_pSavedUserArea.reset(new (std::nothrow) UserAreaState(keepUserArea()));
    HOLLIN_REFUSE_IF(!mx_pSavedUserArea, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
    // The file stays open after this; CloseTempFile closes it through the same writer.
    return mx_pTempWriter->SaveNotClose(path, false);
}

long CClipImp::CloseTempFile() {
    CLIP_ACCESS();
    if (!mx_pTempWriter) return contractBreach(__func__);
    return mx_pTempWriter->Close();
}

long CClipImp::ReleaseFileIO() {
    CLIP_ACCESS();
    if (!mx_pTempWriter) return contractBreach(__func__);
    return mx_pTempWriter->ReleaseFileIO();
}

long CClipImp::RenameTempFile() {
    CLIP_ACCESS();
    if (!mx_pTempWriter) return contractBreach(__func__);
    const long status = mx_pLocation->RenameTempClipFile(mx_strClipName, false);
    // On a failed rename the writer and the kept values stay, so Reset can still delete the
    // temporary file and restore the old state.
    if (status == CLIP_ERR_RENAME_FILE || status == CLIP_ERR_ACCESS) return status;
    if (status != CLIP_SUCCESS) return internalFault(status, __func__);
    // Once the rename is done the new file is the clip, so the kept values are dropped before the
    // commit. A Reset after a failed commit then no longer rolls memory back behind the file.
    mx_pSavedUpdateDate.reset();
    mx_pSavedUserArea.reset();
    mx_pTempWriter.reset();
    applyUpdatePersonRule();
    return commitSave(__func__);
}

void CClipImp::Reset() {
    if (!mx_bAccessible) return;
    // A writer means that a two-phase save was begun and not finished. Without one no file is
    // touched, so calling Reset with nothing pending changes nothing.
    if (mx_pTempWriter) mx_pLocation->DeleteTempClipFile(mx_strClipName);
    if (mx_pSavedUpdateDate) {
        mx_dateUpdate = mx_pSavedUpdateDate->date;
        // The flag is restored along with the date, so an update date that was not set before the
        // save is unset again.
        mx_bUpdateDateSet = mx_pSavedUpdateDate->set;
        mx_pSavedUpdateDate.reset();
    }
    if (mx_pSavedUserArea) {
        restoreUserArea(*mx_pSavedUserArea);
        mx_pSavedUserArea.reset();
    }
    mx_pTempWriter.reset();
}

}  // namespace kivo_middle_clip_manager
