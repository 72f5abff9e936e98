// The clip implementation while a clip is recorded.
#include "CreatingClipImp.h"

#include <hollin/clip_handle.h>
#include <hollin/clip_status.h>
#include <hollin/location.h>

#include <mostel/datetime.h>

#include "AudioImp.h"
#include "ClipImpCommon.h"
#include "VideoImp.h"

namespace kivo_middle_clip_manager {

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
// and every file made for a clip never registered.
CCreatingClipImp::~CCreatingClipImp() {
    mx_pCreatingWriter.reset();
    if (mx_pCreatingClip) {
        for (IClipNotify* notify : mx_vecNotify) notify->FinishedCreating(mx_pCreatingClip);
        mx_pCreatingClip = nullptr;
    }
    if (mx_pSubLocation && (mx_bCreating || mx_bCancelled)) mx_pSubLocation->Cancel(clipName());
    mx_pSubLocation.reset();
}

void CCreatingClipImp::dropSubLocation() { mx_pSubLocation.reset(); }

// ---- essence items

long CCreatingClipImp::CreateVideo(unsigned long formatType) {
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(mx_pVideo != nullptr, CLIP_ERR_EXISTS, "Video already exists(ClipName = %s).",
                     clipName().c_str());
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
    const bool direct = IsDirectWrite(GetFileIOFactory());
    const bool throughTemp = !direct && mx_bSavedTemp;
    if (!mx_pCreatingWriter) {
        mx_pCreatingWriter = std::make_unique<CClipWriter>(
            direct ? CClipWriter::Direct : CClipWriter::Normal, *this, nullptr);
    }
    const bool longGop = IsLongGop();
    long status = CommonSave(location(), *mx_pCreatingWriter, throughTemp && !longGop, temporary,
                             keepFileTime, false, false, false);
    if (status == CLIP_SUCCESS && longGop)
        status = CommonSave(location(), *mx_pCreatingWriter, throughTemp, temporary, keepFileTime,
                            false, false, true);
    if (!(status == CLIP_SUCCESS && temporary && (direct || longGop))) mx_pCreatingWriter.reset();
    if (status != CLIP_SUCCESS && !temporary) mx_bUpdateDateSet = false;
    return status;
}

long CCreatingClipImp::RegisterTemp() {
    CLIP_ACCESS();
    if (!mx_bSaveOnRegister) return CLIP_SUCCESS;
    const long status = saveOnRegisterCommon(true, false);
    if (status != CLIP_SUCCESS) return status;
    long sub = CLIP_SUCCESS;
    if (mx_pSubLocation) {
        CClipWriter writer(CClipWriter::Plain, *this, mx_pSubLocation->GetFileIOFactory());
        const bool longGop = IsLongGop();
        sub = CommonSave(*mx_pSubLocation, writer, mx_bSavedTemp && !longGop, true, false, false,
                         false, longGop);
    }
    mx_bSavedTemp = true;
    HOLLIN_REFUSE_IF(sub != CLIP_SUCCESS, CLIP_ERR_SUB_ACCESS, "Fail to access sub media.");
    return CLIP_SUCCESS;
}

// ---- finishing

long CCreatingClipImp::registerSubLocation() {
    if (!mx_pSubLocation) return CLIP_SUCCESS;
    // The copies for the second medium (proxy, voice memos, thumbnail) are not made by this
    // recording, so its reservation there is given up.
    mx_pSubLocation->Cancel(clipName());
    dropSubLocation();
    return CLIP_SUCCESS;
}

long CCreatingClipImp::notifyClipAdded() {
    for (IClipNotify* notify : mx_vecNotify) {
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
    const long sub = registerSubLocation();
    status = notifyClipAdded();
    if (status != CLIP_SUCCESS) return status;
    mx_pCreatingClip = nullptr;
    mx_bCreating = false;
    return sub;
}

long CCreatingClipImp::Register3DRight(IClip& clip) {
    CLIP_ACCESS();
    const long status = location().Commit(clipName());
    if (status != CLIP_SUCCESS) return locationFault(status, __func__);
    FinishCreatingToEssence();
    mx_bCanPlay = true;
    HOLLIN_REFUSE_IF(!clip.SetImp(this, this), CLIP_ERR_INVALID_ARG, "Invalid argument.");
    mx_pCreatingClip = nullptr;
    mx_bCreating = false;
    return CLIP_SUCCESS;
}

long CCreatingClipImp::Cancel() {
    CLIP_ACCESS();
    mx_pCreatingWriter.reset();
    FinishCreatingToEssence();
    mx_bCreating = false;
    mx_bCancelled = true;
    return CLIP_SUCCESS;
}

long CCreatingClipImp::Unload() {
    CLIP_ACCESS();
    if (mx_pCreatingClip) {
        for (IClipNotify* notify : mx_vecNotify) notify->FinishedCreating(mx_pCreatingClip);
        mx_pCreatingClip = nullptr;
    }
    return CClipImp::Unload();
}

long CCreatingClipImp::Delete() {
    const long status = CClipImp::Delete();
    if (mx_pSubLocation && mx_bCreating) {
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
    std::string name = clipName();
    const long status = location().Rename(name, other, shot);
    if (status == CLIP_ERR_NO_RENAME) return CLIP_SUCCESS;
    if (status != CLIP_SUCCESS) return locationFault(status, __func__);
    mx_strClipName = name;
    updateFileName();
    return CLIP_SUCCESS;
}

ICompoundWriter* CCreatingClipImp::GetCompoundWriter() {
    return mx_pCreatingWriter ? mx_pCreatingWriter->GetCompoundWriter() : nullptr;
}

}  // namespace kivo_middle_clip_manager
