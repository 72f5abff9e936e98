// The clip implementation while a clip is recorded.
#include "CreatingClipImp.h"

#include <hollin/clip_handle.h>
#include <hollin/clip_status.h>
#include <hollin/location.h>

#include <mostel/datetime.h>

#include "AudioImp.h"
#include "ClipImpCommon.h"
#include "MetadataItems.h"
#include "ProxyImp.h"
#include "VideoImp.h"

#include <cstdio>
#include <new>

namespace kivo_middle_clip_manager {

// Carries a clip from its reserved name to a registered clip, with a reduced twin (proxy, voice
// memos, thumbnail, clip XML) in an optional second location whose clone this object owns. Items
// are created while mx_bCreating holds. Register commits the main location, saves, seals the
// essence, commits the twin and tells the observers. The flags for committed, registered and
// cancelled record how far this got, and the destructor uses them to choose between cancelling and
// deleting. A registered clip keeps its second location while voice memos are still being
// recorded, as listed in mx_setKeptSubMemoID.
CCreatingClipImp::CCreatingClipImp(const std::string& name, ILocation& location, ILocation* sub,
                                   bool saveOnRegister, ICreatingClip* creating)
    : CClipImp(name, location, false),
      mx_pSubLocation(sub),
      mx_pCreatingClip(creating),
      mx_bSaveOnRegister(saveOnRegister) {
    // Nothing to load: the clip is made here.
    mx_bLoaded = true;
}

// The base destructor then cancels the name in the main location, which drops the reservation
// and every file made for a clip never registered. A Register that committed the clip and then
// failed (a save, an observer's refusal) left it a committed clip, which a cancel would keep:
// such a clip is deleted instead, its clip XML, essence and attachments with it.
CCreatingClipImp::~CCreatingClipImp() {
    // The writer was built on this object, so it goes before the items and locations are taken
    // apart.
    mx_pCreatingWriter.reset();
    // Register, Register3DRight and Unload clear this pointer, so observers are told here about a
    // recording that none of them brought to an end.
    if (mx_pCreatingClip) {
        for (IClipNotify* notify : mx_vecNotify) notify->FinishedCreating(mx_pCreatingClip);
        mx_pCreatingClip = nullptr;
    }
    // The base destructor sees only the base items: the twins go here.
    releaseSubItems();
    // A twin that was committed for a clip never registered has to be deleted. One that was not
    // committed is cancelled; mx_bCancelled is tested as well because Cancel clears mx_bCreating.
    // After a full registration neither applies, and the twin stays on its medium.
    if (mx_pSubLocation && mx_bSubCommitted && !mx_bRegistered) {
        mx_pSubLocation->ClipDeleted(clipName());
    } else if (mx_pSubLocation && (mx_bCreating || mx_bCancelled)) {
        mx_pSubLocation->Cancel(clipName());
    }
    mx_pSubLocation.reset();
    if (mx_bCommitted && !mx_bRegistered) location().ClipDeleted(clipName());
}

// A null mx_pSubLocation is how the other methods see that there is no second location, or that
// the work on it is over.
void CCreatingClipImp::dropSubLocation() { mx_pSubLocation.reset(); }

void CCreatingClipImp::getComponents(std::vector<CComponentImp*>& components) {
    // The twins are listed after the base items, so a walk over the components reaches them too.
    CClipImp::getComponents(components);
    for (const auto& entry : mx_mapSubVoiceMemo) components.push_back(entry.second);
    if (mx_pSubProxy) components.push_back(mx_pSubProxy);
}

namespace {

// The clip lets a twin go: handles still bound to it answer 0xFFFCFFFB.
void cutOff(CComponentImp* item) {
    // Access is forbidden first, because giving up the reference may destroy the item when no
    // handle holds it.
    item->ForbidAccess();
    item->ReleaseImp();
}

}  // namespace

void CCreatingClipImp::releaseSubVoiceMemo(unsigned long id) {
    const auto found = mx_mapSubVoiceMemo.find(id);
    if (found == mx_mapSubVoiceMemo.end()) return;
    CSubVoiceMemoImp* memo = found->second;
    // The entry leaves the map before the memo is cut off, so the map doesn't hold a pointer to an
    // item that may be gone. An unknown ID changes nothing.
    mx_mapSubVoiceMemo.erase(found);
    cutOff(memo);
}

long CCreatingClipImp::releaseSubProxy() {
    // DeleteProxy depends on this code to tell a missing twin from a real failure.
    if (!mx_pSubProxy) return CLIP_ERR_NOT_SET;
    CProxyImp* proxy = mx_pSubProxy;
    mx_pSubProxy = nullptr;
    cutOff(proxy);
    return CLIP_SUCCESS;
}

void CCreatingClipImp::releaseSubItems() {
    while (!mx_mapSubVoiceMemo.empty()) releaseSubVoiceMemo(mx_mapSubVoiceMemo.begin()->first);
    // The kept IDs stand for twins that have just been released, so they go together.
    mx_setKeptSubMemoID.clear();
    releaseSubProxy();
}

bool CCreatingClipImp::isBeingRecorded(unsigned long id) {
    // The main clip's memo decides, not the twin. A memo that has been deleted counts as no longer
    // recorded.
    const auto found = mx_mapVoiceMemo.find(id);
    return found != mx_mapVoiceMemo.end() && found->second->IsBeingCreated();
}

void CCreatingClipImp::dropFinishedKeptIDs() {
    // With IDs 2 and 5 kept and just 5 still recorded, 2 is removed and the second location stays.
    // Once 5 is finished too, the set is empty and the location is let go.
    for (auto at = mx_setKeptSubMemoID.begin(); at != mx_setKeptSubMemoID.end();)
        at = isBeingRecorded(*at) ? std::next(at) : mx_setKeptSubMemoID.erase(at);
    if (mx_setKeptSubMemoID.empty()) dropSubLocation();
}

long CCreatingClipImp::saveOnSub(bool asTemp, bool viaTempFile, bool changeFileTime) {
    // Each save to the second medium gets a writer of its own on that medium's file access.
    // Callers have to make sure that mx_pSubLocation is set. CommonSave takes viaTempFile before
    // asTemp, the reverse of this method's parameters.
    CClipWriter writer(CClipWriter::Plain, *this, mx_pSubLocation->GetFileIOFactory());
    return CommonSave(*mx_pSubLocation, writer, viaTempFile, asTemp, changeFileTime, false, false,
                      IsLongGop());
}

// ---- the second location's twins

long CCreatingClipImp::CreateProxy(IProxy& item) {
    long status = CClipImp::CreateProxy(item);
    // A twin is made just while recording and after the main proxy succeeded. If the twin fails,
    // its code is returned although the main proxy exists.
    if (status != CLIP_SUCCESS || !mx_pSubLocation || !mx_bCreating) return status;
    return createNewProxyImp(clipName(), *mx_pSubLocation, mx_pSubProxy);
}

long CCreatingClipImp::DeleteProxy() {
    // Noted before the base call, which may clear the pointer. Without a proxy to delete, the
    // second location is left alone.
    const bool had = mx_pProxy != nullptr;
    long status = CClipImp::DeleteProxy();
    if (!had || !mx_bCreating) return status;
    // Without a proxy the second location gets nothing.
    const long sub = DeleteSubProxy();
    // CLIP_ERR_NOT_SET means there was no twin proxy, which is normal for a recording in one
    // location.
    if (status == CLIP_SUCCESS && sub != CLIP_ERR_NOT_SET) status = sub;
    return status;
}

long CCreatingClipImp::DeleteSubProxy() {
    CLIP_ACCESS();
    // More than the proxy goes: the memo twins, the reserved name and the clone follow, since the
    // second medium takes no clip without a proxy. The items are released before the name is
    // cancelled, and the status tells just whether there was a twin proxy.
    const long status = releaseSubProxy();
    releaseSubItems();
    if (mx_pSubLocation) mx_pSubLocation->Cancel(clipName());
    dropSubLocation();
    return status;
}

long CCreatingClipImp::CreateVoiceMemo(IVoiceMemo& item) {
    // The base class doesn't report the ID it gave the new memo, so it is found by comparison:
    // with 1 and 3 in use before and 2 in the map afterwards, 2 gets the twin. A failure of the
    // main memo takes precedence over one of the twin.
    const std::set<unsigned long> before = mx_setMemoID;
    const long status = CClipImp::CreateVoiceMemo(item);
    if (!mx_pSubLocation || !mx_bCreating) return status;
    for (const auto& entry : mx_mapVoiceMemo) {
        if (before.count(entry.first) != 0) continue;
        const long sub = createSubVoiceMemo(entry.first);
        return status != CLIP_SUCCESS ? status : sub;
    }
    return status;
}

long CCreatingClipImp::createSubVoiceMemo(unsigned long id) {
    // The twin has the same ID as its main memo. Once the file name exists, a later failure
    // deletes it again so that no voice entry is left without an item.
    long status = mx_pSubLocation->CreateVoiceFileName(clipName(), id);
    if (status != CLIP_SUCCESS) return locationFault(status, __func__);
    std::string path;
    status = mx_pSubLocation->GetVoiceFileName(clipName(), id, path);
    if (status != CLIP_SUCCESS) {
        mx_pSubLocation->DeleteVoice(clipName(), id);
        return locationFault(status, __func__);
    }
    // The ID has to be in mx_mapVoiceMemo, because a missing one would be inserted as a null
    // pointer and dereferenced here. CreateVoiceMemo takes it from that same map.
    auto* memo = new (std::nothrow) CSubVoiceMemoImp(path, *this, *mx_mapVoiceMemo[id]);
    if (!memo) {
        mx_pSubLocation->DeleteVoice(clipName(), id);
        HOLLIN_LOG_ERROR("Can't allocate memory.");
        return CLIP_ERR_NO_MEMORY;
    }
    mx_mapSubVoiceMemo[id] = memo;
    return CLIP_SUCCESS;
}

long CCreatingClipImp::DeleteMemo(unsigned long id) {
    const long status = CClipImp::DeleteMemo(id);
    // A twin can still be removed while recording, or after registration as long as some kept ID
    // holds the second location open.
    if (mx_mapSubVoiceMemo.count(id) == 0 || !mx_pSubLocation ||
        !(mx_bCreating || !mx_setKeptSubMemoID.empty())) {
        return status;
    }
    releaseSubVoiceMemo(id);
    mx_setKeptSubMemoID.erase(id);
    long sub = mx_pSubLocation->DeleteVoice(clipName(), id);
    // A voice that the second location doesn't have is as good as deleted.
    if (sub == CLIP_ERR_NOT_SET) sub = CLIP_SUCCESS;
    if (sub == CLIP_SUCCESS && !mx_bCreating) {
        // The twin was committed with the clip: its removal is final at once.
        sub = mx_pSubLocation->Commit(clipName());
        if (mx_setKeptSubMemoID.empty()) dropSubLocation();
    }
    // CLIP_ERR_DELETE_FILE reaches the caller as it is, other failures go through locationFault,
    // and a failure of the main memo is returned ahead of both.
    if (sub != CLIP_SUCCESS && sub != CLIP_ERR_DELETE_FILE) sub = locationFault(sub, __func__);
    return status != CLIP_SUCCESS ? status : sub;
}

long CCreatingClipImp::GetSubVoiceMemo(unsigned long id, IVoiceMemo& item) {
    CLIP_ACCESS();
    const auto found = mx_mapSubVoiceMemo.find(id);
    if (found == mx_mapSubVoiceMemo.end()) return CLIP_ERR_NOT_SET;
    HOLLIN_REFUSE_IF(!item.SetVoiceImp(found->second, found->second), CLIP_ERR_INVALID_ARG,
                     "Invalid argument.");
    return CLIP_SUCCESS;
}

long CCreatingClipImp::GetSubProxy(IProxy& item) {
    CLIP_ACCESS();
    if (!mx_pSubProxy) return CLIP_ERR_NOT_SET;
    HOLLIN_REFUSE_IF(!item.SetImp(mx_pSubProxy, mx_pSubProxy), CLIP_ERR_INVALID_ARG,
                     "Invalid argument.");
    return CLIP_SUCCESS;
}

long CCreatingClipImp::DeleteCreatingSubVoiceMemo() {
    CLIP_ACCESS();
    // This concerns registered clips whose memos are still being recorded. In any other state
    // there is nothing to do, and the call succeeds.
    if (mx_bCreating || mx_setKeptSubMemoID.empty() || !mx_pSubLocation) return CLIP_SUCCESS;
    // The IDs are needed after the member has been emptied, hence the local set. A moved-from set
    // has no guaranteed content, so it is cleared explicitly.
    const std::set<unsigned long> kept = std::move(mx_setKeptSubMemoID);
    mx_setKeptSubMemoID.clear();
    // All twins are cut off before the first file is deleted, so an early return below leaves no
    // handle with access to one of them.
    for (unsigned long id : kept) releaseSubVoiceMemo(id);
    for (unsigned long id : kept) {
        const long status = mx_pSubLocation->DeleteVoice(clipName(), id);
        if (status == CLIP_SUCCESS || status == CLIP_ERR_NOT_SET) continue;
        if (status == CLIP_ERR_ACCESS) return status;
        return internalFault(status, __func__);
    }
    const long status = mx_pSubLocation->Commit(clipName());
    // The clone goes after a successful commit; on a failure it stays until the destructor frees
    // it.
    if (status == CLIP_SUCCESS) {
        dropSubLocation();
        return status;
    }
    if (status == CLIP_ERR_DELETE_FILE || status == CLIP_ERR_ACCESS) return status;
    return internalFault(status, __func__);
}

bool CCreatingClipImp::copyThumbnail2SubMedia() {
    std::string from;
    std::string to;
    if (!mx_pThumbnail || mx_pThumbnail->GetFileName(from) != CLIP_SUCCESS) return false;
    // The name has to be created before its path can be asked for. If any of the three steps
    // fails, the entry is deleted again, which also covers a partly written copy.
    if (mx_pSubLocation->CreateThumbnailFileName(clipName()) == CLIP_SUCCESS &&
        mx_pSubLocation->GetThumbnailFileName(clipName(), to) == CLIP_SUCCESS &&
        CopyFile(from, to)) {
        return true;
    }
    mx_pSubLocation->DeleteThumbnail(clipName());
    return false;
}

bool CCreatingClipImp::CopyFile(const std::string& source, const std::string& target) {
    constexpr std::size_t kBlock = 1024;
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) return false;
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char block[kBlock];
    bool copied = true;
    for (;;) {
        // A read shorter than a block ends the copy: 2500 bytes arrive as 1024, 1024 and 452,
        // while 2048 bytes need a third read that returns 0. ferror then tells the end of the file
        // from a read error.
        const std::size_t got = std::fread(block, 1, kBlock, in);
        if (got > 0 && std::fwrite(block, 1, got, out) != got) {
            copied = false;
            break;
        }
        if (got < kBlock) {
            copied = std::ferror(in) == 0;
            break;
        }
    }
    // Closing the target writes out what is still buffered, so a failed close means a failed copy.
    // Both results are taken first, so that the second file is closed even if the first close
    // fails.
    const bool outClosed = std::fclose(out) == 0;
    const bool inClosed = std::fclose(in) == 0;
    return copied && outClosed && inClosed;
}

bool CCreatingClipImp::getSubProxyMovFileName(std::string& path) {
    constexpr unsigned long kMov = 1;
    unsigned long format = 0;
    // The answer is false without a twin proxy or with a proxy of another file format; path is
    // meant to be used after true.
    if (!mx_pSubProxy || mx_pSubProxy->GetFileFormat(format) != CLIP_SUCCESS || format != kMov)
        return false;
    if (mx_pSubProxy->GetAVFileName(path) != CLIP_SUCCESS) {
        HOLLIN_LOG(kivo_middle_common::LOG_NOTICE, "can't get sub proxy file name");
        return false;
    }
    return true;
}

// ---- essence items

long CCreatingClipImp::CreateVideo(unsigned long formatType) {
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(mx_pVideo != nullptr, CLIP_ERR_EXISTS, "Video already exists(ClipName = %s).",
                     clipName().c_str());
    // The location gets the file name before the item is made. If a later step fails,
    // CCreatingClip deletes this object, and cancelling the clip drops the name.
    const long status = location().CreateVideoFileName(clipName());
    if (status != CLIP_SUCCESS) return locationFault(status, __func__);
    mx_pVideo = getNewVideoImp(formatType);
    if (!mx_pVideo) {
        HOLLIN_LOG_ERROR("Can't allocate memory.");
        return internalFault(CLIP_ERR_NO_MEMORY, __func__);
    }
    return CLIP_SUCCESS;
}

long CCreatingClipImp::CreateAudio(unsigned long count, unsigned long formatType) {
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(!mx_vecAudio.empty(), CLIP_ERR_EXISTS, "Audio already exists(ClipName = %s).",
                     clipName().c_str());
    // The total is checked before the first channel is made. A failure partway leaves the earlier
    // channels in the vector, to go with the object.
    HOLLIN_REFUSE_IF(count > MAX_AUDIO, CLIP_ERR_INVALID_ARG,
                     "Audio Channel is too large(ClipName = %s, Channel = %lu).",
                     clipName().c_str(), count);
    for (unsigned long channel = 0; channel < count; ++channel) {
        const long status = CreateAudio(formatType);
        if (status != CLIP_SUCCESS) return status;
    }
    return CLIP_SUCCESS;
}

long CCreatingClipImp::CreateAudio(unsigned long formatType) {
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(mx_vecAudio.size() >= MAX_AUDIO, CLIP_ERR_MAX_COUNT,
                     "Can't create exceeding max.");
    // The next channel number is the number of items present, so four calls on an empty clip make
    // channels 0 to 3. The item is appended last, and a failed call doesn't use up its number.
    const unsigned long channel = mx_vecAudio.size();
    const long status = location().CreateAudioFileName(clipName(), channel);
    if (status != CLIP_SUCCESS) return locationFault(status, __func__);
    CAudioImp* audio = getNewAudioImp(channel, formatType);
    if (!audio) {
        HOLLIN_LOG_ERROR("Can't allocate memory.");
        return internalFault(CLIP_ERR_NO_MEMORY, __func__);
    }
    mx_vecAudio.push_back(audio);
    return CLIP_SUCCESS;
}

// The essence values are final: the items refuse setters from now on.
void CCreatingClipImp::FinishCreatingToEssence() {
    if (mx_pVideo) mx_pVideo->Seal();
    for (CAudioImp* audio : mx_vecAudio)
        if (audio) audio->Seal();
}

// ---- saves

long CCreatingClipImp::saveOnRegisterCommon(bool temporary, bool keepFileTime) {
    // Direct writing doesn't go through a temporary file. Otherwise the file is replaced that way
    // once a temporary registration has left a saved one.
    const bool direct = IsDirectWrite(GetFileIOFactory());
    const bool throughTemp = !direct && mx_bSavedTemp;
    if (!mx_pCreatingWriter) {
        mx_pCreatingWriter = std::make_unique<CClipWriter>(
            direct ? CClipWriter::Direct : CClipWriter::Normal, *this, nullptr);
    }
    const bool longGop = IsLongGop();
    // A long GOP clip is saved in two passes with the same writer. The first doesn't go through a
    // temporary file, and the second runs if the first succeeded.
    long status = CommonSave(location(), *mx_pCreatingWriter, throughTemp && !longGop, temporary,
                             keepFileTime, false, false, false);
    if (status == CLIP_SUCCESS && longGop)
        status = CommonSave(location(), *mx_pCreatingWriter, throughTemp, temporary, keepFileTime,
                            false, false, true);
    // The writer survives a successful temporary save in direct or long GOP mode, so the next save
    // continues with it. After the final save, a failure or an ordinary temporary save it is
    // dropped and made anew when needed.
    if (!(status == CLIP_SUCCESS && temporary && (direct || longGop))) mx_pCreatingWriter.reset();
    // With the flag cleared, a later Register takes the current time again instead of treating
    // this attempt's date as one to keep.
    if (status != CLIP_SUCCESS && !temporary) mx_bUpdateDateSet = false;
    return status;
}

long CCreatingClipImp::RegisterTemp() {
    CLIP_ACCESS();
    if (!mx_bSaveOnRegister) return CLIP_SUCCESS;
    const long status = saveOnRegisterCommon(true, false);
    if (status != CLIP_SUCCESS) return status;
    // mx_bSavedTemp still tells about earlier calls here: the first RegisterTemp writes the second
    // medium without a temporary file and later calls use one. It is set even if the second medium
    // fails, because the main save succeeded.
    const long sub = mx_pSubLocation ? saveOnSub(true, mx_bSavedTemp, false) : CLIP_SUCCESS;
    mx_bSavedTemp = true;
    HOLLIN_REFUSE_IF(sub != CLIP_SUCCESS, CLIP_ERR_SUB_ACCESS, "Fail to access sub media.");
    return CLIP_SUCCESS;
}

// ---- finishing

long CCreatingClipImp::registerSubLocation(bool keepFileTime) {
    // A Register whose observers refused the clip has committed its twin already.
    if (!mx_pSubLocation || mx_bSubCommitted) return CLIP_SUCCESS;
    if (!mx_pSubProxy) {
        // The second medium takes a clip only with its proxy.
        mx_pSubLocation->Cancel(clipName());
        dropSubLocation();
        return CLIP_SUCCESS;
    }
    // Thumbnail and XML have to be in place before the commit. If either fails, the whole twin is
    // given up, while Register carries on with the main clip.
    if ((mx_pThumbnail && !copyThumbnail2SubMedia()) ||
        saveOnSub(false, mx_bSavedTemp, keepFileTime) != CLIP_SUCCESS) {
        DeleteSubProxy();
        HOLLIN_LOG_ERROR("Fail to access sub media.");
        return CLIP_ERR_SUB_ACCESS;
    }
    const long status = mx_pSubLocation->Commit(clipName());
    if (status != CLIP_SUCCESS) {
        dropSubLocation();
        return locationFault(status, __func__);
    }
    mx_bSubCommitted = true;
    // Memos still being recorded outlast the registration, so their IDs are kept for Save,
    // DeleteMemo and DeleteCreatingSubVoiceMemo to finish the twins later.
    for (const auto& entry : mx_mapSubVoiceMemo)
        if (isBeingRecorded(entry.first)) mx_setKeptSubMemoID.insert(entry.first);
    // The clone stays until the observers have taken the clip (Register), so a refused clip's
    // twin can be deleted again.
    return CLIP_SUCCESS;
}

long CCreatingClipImp::Save(CDateTime* creationDate, CDateTime* updateDate, bool flag) {
    const long status = CClipImp::Save(creationDate, updateDate, flag);
    // After registration, the second medium needs a new XML just while kept memo twins exist.
    // During the recording the set is empty and the base save is all.
    if (status != CLIP_SUCCESS || mx_setKeptSubMemoID.empty() || !mx_pSubLocation) return status;
    if (saveOnSub(false, true, updateDate != nullptr) != CLIP_SUCCESS) {
        // The main clip is already saved at this point. The unfinished twins are given up, and
        // CLIP_ERR_SUB_ACCESS reports the second medium alone.
        DeleteCreatingSubVoiceMemo();
        HOLLIN_LOG_ERROR("Fail to access sub media.");
        return CLIP_ERR_SUB_ACCESS;
    }
    dropFinishedKeptIDs();
    return CLIP_SUCCESS;
}

long CCreatingClipImp::notifyClipAdded() {
    for (IClipNotify* notify : mx_vecNotify) {
        // Each observer gets a handle of its own that lives for this one round, so an observer
        // that wants to keep the clip has to take its own binding during the call. The first
        // refusal ends the loop.
        CClip handle;
        if (Clone(handle) != CLIP_SUCCESS) {
            HOLLIN_LOG_ERROR("Fail to set implementation object.");
            return internalFault(CLIP_ERR_INTERNAL, __func__);
        }
        HOLLIN_REFUSE_IF(!notify->ClipAdded(&handle) || !notify->FinishedCreating(mx_pCreatingClip),
                         CLIP_ERR_NOTIFY, "Fail to notify for IClipNotify.");
    }
    return CLIP_SUCCESS;
}

long CCreatingClipImp::Register(IClip& clip) {
    CLIP_ACCESS();
    long status = location().Commit(clipName());
    if (status != CLIP_SUCCESS) return locationFault(status, __func__);
    // Set right after the commit: if a later step fails, the destructor sees a committed clip that
    // was not registered and deletes it.
    mx_bCommitted = true;
    // Read before SetUpdateDate below, so that it tells whether a date was already there; just
    // such a date is passed on to the saves as one to keep.
    const bool keepFileTime = mx_bUpdateDateSet;
    if (!mx_bUpdateDateSet) {
        CDateTime now;
        status = now.SetCurrentTime();
        if (status != CLIP_SUCCESS) return status;
        SetUpdateDate(now);
    }
    if (mx_bSaveOnRegister) {
        status = saveOnRegisterCommon(false, keepFileTime);
        if (status != CLIP_SUCCESS) return status;
    }
    renewClipName();
    NotifySavingToMemo();
    FinishCreatingToEssence();
    mx_bCanPlay = true;
    CheckAVMetadata();
    HOLLIN_REFUSE_IF(!clip.SetImp(this, this), CLIP_ERR_INVALID_ARG, "Invalid argument.");
    // The result is held back until the end, so trouble on the second medium doesn't stop the main
    // clip from being registered.
    const long sub = registerSubLocation(keepFileTime);
    status = notifyClipAdded();
    if (status != CLIP_SUCCESS) return status;
    // Reached after every observer has accepted the clip. From here on the destructor no longer
    // deletes it from either location.
    mx_bRegistered = true;
    // The second clone was held for a possible refusal. It can go now, unless memo twins are still
    // being recorded.
    if (mx_bSubCommitted && mx_setKeptSubMemoID.empty()) dropSubLocation();
    mx_pCreatingClip = nullptr;
    mx_bCreating = false;
    return sub;
}

long CCreatingClipImp::Register3DRight(IClip& clip) {
    CLIP_ACCESS();
    // Commits and seals like Register, but this method saves no XML, handles no second location
    // and calls no observer. With mx_pCreatingClip cleared, the destructor doesn't send
    // FinishedCreating either.
    const long status = location().Commit(clipName());
    if (status != CLIP_SUCCESS) return locationFault(status, __func__);
    mx_bCommitted = true;
    FinishCreatingToEssence();
    mx_bCanPlay = true;
    HOLLIN_REFUSE_IF(!clip.SetImp(this, this), CLIP_ERR_INVALID_ARG, "Invalid argument.");
    mx_bRegistered = true;
    mx_pCreatingClip = nullptr;
    mx_bCreating = false;
    return CLIP_SUCCESS;
}

long CCreatingClipImp::Cancel() {
    CLIP_ACCESS();
    mx_pCreatingWriter.reset();
    FinishCreatingToEssence();
    // The names are not given back here: the destructor does that, and mx_bCancelled tells it to
    // cancel the second location although mx_bCreating is now false.
    mx_bCreating = false;
    mx_bCancelled = true;
    return CLIP_SUCCESS;
}

long CCreatingClipImp::Unload() {
    CLIP_ACCESS();
    // Observers hear of the end before the base class unloads the clip, and the cleared pointer
    // keeps the destructor from telling them again.
    if (mx_pCreatingClip) {
        for (IClipNotify* notify : mx_vecNotify) notify->FinishedCreating(mx_pCreatingClip);
        mx_pCreatingClip = nullptr;
    }
    return CClipImp::Unload();
}

long CCreatingClipImp::Delete() {
    const long status = CClipImp::Delete();
    // The twin goes along while recording or while memo twins are kept. After an ordinary
    // registration the clone has been let go, and the copy on the second medium stays.
    if (mx_pSubLocation && (mx_bCreating || !mx_setKeptSubMemoID.empty())) {
        mx_pSubLocation->ClipDeleted(clipName());
        dropSubLocation();
    }
    return status;
}

IFileIOFactory* CCreatingClipImp::GetSubFileIOFactory() {
    return mx_pSubLocation ? mx_pSubLocation->GetFileIOFactory() : nullptr;
}

long CCreatingClipImp::Reinitialize(IClip& clip) {
    CLIP_ACCESS();
    std::string other;
    HOLLIN_REFUSE_IF(clip.GetName(other) != CLIP_SUCCESS, CLIP_ERR_INVALID_ARG,
                     "Invalid argument.");
    std::string shot;
    getShotUMID(shot);
    // Rename gets the present name in this variable and leaves the new one in it.
    // CLIP_ERR_NO_RENAME means that the name stays, which counts as success.
    std::string name = clipName();
    const long status = location().Rename(name, other, shot);
    if (status == CLIP_ERR_NO_RENAME) return CLIP_SUCCESS;
    if (status != CLIP_SUCCESS) return locationFault(status, __func__);
    // The new name is stored before updateFileName, which takes no argument and has to work from
    // the members.
    mx_strClipName = name;
    updateFileName();
    return CLIP_SUCCESS;
}

ICompoundWriter* CCreatingClipImp::GetCompoundWriter() {
    // There is a writer to ask just between a temporary save that kept it and the save that drops
    // it; otherwise the answer is null.
    return mx_pCreatingWriter ? mx_pCreatingWriter->GetCompoundWriter() : nullptr;
}

}  // namespace kivo_middle_clip_manager
