// The handle of a clip being recorded and the recording's start: UMID, reservation in the
// locations, the implementation and its essence items.
#include <hollin/creating_clip_handle.h>

#include <hollin/clip_status.h>
#include <hollin/location.h>
#include <hollin/location_manager.h>

#include <mostel/datetime.h>
#include <nollan/umid.h>

#include "ClipImpCommon.h"
#include "CreatingClipImp.h"

#include <memory>
#include <new>

namespace kivo_middle_clip_manager {

namespace {

constexpr unsigned long kMaxVideo = 1;
constexpr unsigned long kLongGop = 1;
constexpr unsigned kCountRate = 6;

// Answers one code to every operation of a recording.
class CNullCreatingClip : public ICreatingClip {
public:
    explicit CNullCreatingClip(long code) : mx_code(code) {}
    long SetDuration(unsigned long) override { return mx_code; }
    long SetDataSource(unsigned long) override { return mx_code; }
    long SetStartDate(const CDateTime&) override { return mx_code; }
    long SetEndDate(const CDateTime&) override { return mx_code; }
    long GetVideoSetting(IVideoSetting&) override { return mx_code; }
    long GetAudioSetting(unsigned long, IAudioSetting&) override { return mx_code; }
    long SetRealTimeData(unsigned long) override { return mx_code; }
    long GetSubVoiceMemo(unsigned long, IVoiceMemo&) override { return mx_code; }
    long DeleteCreatingSubVoiceMemo() override { return mx_code; }
    long GetSubProxy(IProxy&) override { return mx_code; }
    long DeleteSubProxy() override { return mx_code; }
    long Register(IClip&) override { return mx_code; }
    long RegisterTemp() override { return mx_code; }
    long Register3DRight(IClip&) override { return mx_code; }
    long Cancel() override { return mx_code; }
    // The pointer getters have no way to carry mx_code, so a caller sees null both for an unbound
    // handle and for a finished recording.
    IFileIOFactory* GetSubFileIOFactory() override { return nullptr; }
    long Reinitialize(IClip&) override { return mx_code; }
    long Get3DRightUMID(std::string&) override { return mx_code; }
    long Get3DRightName(std::string&) override { return mx_code; }
    long GetRenewName(std::string&) override { return mx_code; }
    ICompoundWriter* GetCompoundWriter() override { return nullptr; }
    unsigned long GetSplitSize() override { return 0; }
    void SetSplitSize(unsigned long) override {}

private:
    long mx_code;
};

// One pair serves all handles, which works because the objects hold nothing but their code.
// CCreatingAVClip::fillItems depends on CLIP_ERR_UNBOUND to recognise a handle that was not bound.
CNullCreatingClip nullGet(CLIP_ERR_UNBOUND);
CNullCreatingClip nullAccess(CLIP_ERR_ACCESS);

long umidFailure() {
    HOLLIN_LOG_AT("createUmid", kivo_middle_common::LOG_ERROR, "Fail to create UMID.");
    return CLIP_ERR_UMID;
}

// The 32 bytes and 64-character text of the clip's UMID: the given one, or a new one whose
// material type tells the essence layout.
long createUmid(const unsigned char* given, unsigned long video, unsigned long audio,
                ILocation& location, unsigned char (&bytes)[32], std::string& text) {
    // A given UMID is copied byte by byte and spelled in upper-case hex, high half first: 0x3A
    // adds "3" and then "A", so 32 bytes make 64 characters.
    if (given) {
        static const char kDigits[] = "0123456789ABCDEF";
        text.clear();
        for (int i = 0; i < 32; ++i) {
            bytes[i] = given[i];
            text += kDigits[given[i] >> 4];
            text += kDigits[given[i] & 0xF];
        }
        return CLIP_SUCCESS;
    }
    // One video with four audio channels gives 13, video alone 6, a single audio channel 8, and
    // two or more audio channels without video 9.
    const unsigned material = video ? (audio ? 13 : 6) : (audio == 1 ? 8 : 9);
    ILocation::RightLeft side = ILocation::NONE;
    // A location that can't tell its side counts as neither left nor right.
    if (location.GetRightLeft(side) != CLIP_SUCCESS) side = ILocation::NONE;
    const UMID_LR_TYPE eye = side == ILocation::LEFT    ? UMID_LR_LEFT
                             : side == ILocation::RIGHT ? UMID_LR_RIGHT
                                                        : UMID_LR_NONE;
    std::unique_ptr<CUmid> umid(CUmid::CreateUmid(material, kCountRate, eye));
    // Room for 64 characters and the end mark; the zero fill supplies that mark for the conversion
    // to a string below.
    unsigned char chars[65] = {};
    if (!umid || !umid->GetBasicUmid(bytes) || !umid->GetBasicUmidText(chars)) return umidFailure();
    text = reinterpret_cast<const char*>(chars);
    return CLIP_SUCCESS;
}

}  // namespace

// The counts are stored unchecked; CommonInitialize refuses bad ones before it reserves anything.
CCreatingClip::CCreatingClip(unsigned long videoCount, unsigned long audioCount,
                             unsigned long formatType)
    : mx_ulVideoCount(videoCount), mx_ulAudioCount(audioCount), mx_ulFormatType(formatType) {}

CCreatingClip::~CCreatingClip() { release(); }

void CCreatingClip::release() {
    // This pointer is a plain second view of the implementation that the base class holds. It is
    // cleared first so that it can't outlive the binding; from here on getImpCreating answers with
    // nullGet.
    mx_pCreatingImp = nullptr;
    CClip::release();
}

IClip* CCreatingClip::getImp() {
    // Once the recording is finished or cancelled, the ordinary clip operations stop reaching the
    // implementation through this handle; a registered clip is used through the handle that was
    // given to Register.
    return mx_bFinished ? nullClip() : CClip::getImp();
}

ICreatingClip* CCreatingClip::getImpCreating() {
    // The binding is tested before the finished flag, so a handle that was cancelled without ever
    // being bound still answers CLIP_ERR_UNBOUND and not CLIP_ERR_ACCESS.
    if (!mx_pCreatingImp) return &nullGet;
    if (mx_bFinished) return &nullAccess;
    return mx_pCreatingImp;
}

// These operations are refused in every state of the handle, bound or not.
long CCreatingClip::Delete() { return CLIP_ERR_NOT_AVAILABLE; }
long CCreatingClip::Load() { return CLIP_ERR_NOT_AVAILABLE; }
long CCreatingClip::SaveInTwoLocation(CLocationManager&) { return CLIP_ERR_NOT_AVAILABLE; }
long CCreatingClip::Clone(IClip&) { return CLIP_ERR_NOT_AVAILABLE; }
long CCreatingClip::Save(CDateTime*, CDateTime*) { return CLIP_ERR_NOT_AVAILABLE; }
bool CCreatingClip::IsLongGop() { return mx_ulFormatType == kLongGop; }
unsigned long CCreatingClip::getFormatType() { return mx_ulFormatType; }

long CCreatingClip::Initialize(CLocationManager& main, CLocationManager& second,
                               const unsigned char* umid) {
    // Both locations have to exist for this form. No name is given, so CommonInitialize starts
    // from an empty one.
    CLocation* location = main.GetLocation(getFormatType());
    CLocation* other = second.GetLocation(getFormatType());
    HOLLIN_REFUSE_IF(!location || !other, CLIP_ERR_NO_LOCATION,
                     "Fail to create clone of Location object.");
    return CommonInitialize(*location, other, umid, nullptr);
}

long CCreatingClip::Initialize(CLocationManager& main, const unsigned char* umid,
                               const std::string* name) {
    CLocation* location = main.GetLocation(getFormatType());
    HOLLIN_REFUSE_IF(!location, CLIP_ERR_NO_LOCATION, "Fail to create clone of Location object.");
    return CommonInitialize(*location, nullptr, umid, name);
}

long CCreatingClip::CommonInitialize(ILocation& location, ILocation* second,
                                     const unsigned char* umid, const std::string* name) {
    // The old binding goes before any check, so a failed initialisation leaves the handle unbound,
    // not on its former clip. Clearing mx_bFinished is what lets a used handle record again.
    release();
    mx_bFinished = false;
    HOLLIN_REFUSE_IF(mx_ulVideoCount > kMaxVideo || mx_ulAudioCount > CClipImp::MAX_AUDIO ||
                         (mx_ulVideoCount == 0 && mx_ulAudioCount == 0),
                     CLIP_ERR_INVALID_ARG,
                     "Invalid number of video and audio(video = %lu, audio = %lu).",
                     mx_ulVideoCount, mx_ulAudioCount);
    unsigned char bytes[32];
    std::string umidText;
    // The UMID is settled before the reservation, so a failure here leaves no name to cancel.
    long status = createUmid(umid, mx_ulVideoCount, mx_ulAudioCount, location, bytes, umidText);
    if (status != CLIP_SUCCESS) return status;
    std::unique_ptr<ILocation> main(location.Clone());
    HOLLIN_REFUSE_IF(!main, CLIP_ERR_NO_LOCATION, "Fail to create clone of Location object.");

    // Without a given name this starts empty. Whatever the location leaves in it is the name used
    // for the implementation and for each later cancel.
    std::string clipName = name ? *name : std::string();
    ILocation::RightLeft side = ILocation::NONE;
    if (location.GetRightLeft(side) != CLIP_SUCCESS) side = ILocation::NONE;
    std::unique_ptr<ILocation> sub;
    if (!second) {
        status = main->CreateClip(bytes, clipName);
    } else if (side == ILocation::LEFT) {
        // A left clip hands the second location to the main one and keeps no clone of it, so the
        // implementation gets no second location and makes no twins.
        status = main->Create3DLeftClip(bytes, *second, clipName);
    } else {
        status = main->CreateClip(bytes, *second, clipName);
        if (status == CLIP_SUCCESS) {
            sub.reset(second->Clone());
            // Without a clone the second reservation could not be followed up, so it is cancelled
            // and the recording goes on in the main location alone. The caller learns of it at the
            // end of this method.
            if (!sub) second->Cancel(clipName);
        } else if (status == CLIP_ERR_SUB_MEDIA) {
            // The main location reserved the name before the second refused: nothing is bound
            // to it, so the reservation would stay until the location reloads.
            main->Cancel(clipName);
        }
    }
    if (status != CLIP_SUCCESS) return status;

    const bool hasSub = sub != nullptr;
    // The implementation takes over both clones, saves its clip XML on Register, and keeps this
    // handle to pass to the observers.
    auto* imp = new (std::nothrow)
        CCreatingClipImp(clipName, *main, sub.get(), true, static_cast<ICreatingClip*>(this));
    if (!imp) {
        // No implementation exists to cancel the names, so it is done by hand. The clones still
        // belong to the smart pointers, which free them on return.
        main->Cancel(clipName);
        if (sub) sub->Cancel(clipName);
        HOLLIN_LOG_ERROR("Can't allocate memory.");
        return internalFault(CLIP_ERR_NO_MEMORY, __func__);
    }
    main.release();
    sub.release();
    // From here the implementation owns the reservation: deleting it cancels the name.
    const auto fail = [imp](long code) {
        delete imp;
        return code;
    };
    if (imp->SetUMID(umidText) != CLIP_SUCCESS) return fail(umidFailure());
    CDateTime now;
    status = now.SetCurrentTime();
    if (status != CLIP_SUCCESS) return fail(status);
    imp->SetCreationDate(now);
    if (mx_ulVideoCount == 1) status = imp->CreateVideo(getFormatType());
    if (status == CLIP_SUCCESS && mx_ulAudioCount)
        status = imp->CreateAudio(mx_ulAudioCount, getFormatType());
    if (status != CLIP_SUCCESS) {
        // These two codes are returned without a further internalFault call. Any other failure is
        // reported as an internal fault, but the caller still gets the original code.
        if (status != CLIP_ERR_ACCESS && status != CLIP_ERR_NO_MEMORY)
            internalFault(status, __func__);
        return fail(status);
    }
    // The handle takes its own reference first, and then the one from construction is given up,
    // which leaves the handle as owner. In the other order the count could reach zero before
    // anything held the object. Until the handle is bound, fail may delete the object directly.
    if (!SetImp(imp, imp)) return fail(CLIP_ERR_INTERNAL);
    imp->CRefer::Release();
    mx_pCreatingImp = imp;
    // The second location accepted the clip but its clone failed. The handle stays bound, so the
    // caller can record to the main location in spite of this code. A left clip has no clone by
    // design and is left out.
    if (second && !hasSub && side != ILocation::LEFT) return CLIP_ERR_SUB_MEDIA;
    if (IsLongGop()) imp->SetRealTimeData(0);
    return CLIP_SUCCESS;
}

// ---- the recording's operations, on the bound clip while it records

long CCreatingClip::SetDuration(unsigned long d) { return getImpCreating()->SetDuration(d); }
long CCreatingClip::SetDataSource(unsigned long s) { return getImpCreating()->SetDataSource(s); }
long CCreatingClip::SetStartDate(const CDateTime& d) { return getImpCreating()->SetStartDate(d); }
long CCreatingClip::SetEndDate(const CDateTime& d) { return getImpCreating()->SetEndDate(d); }
long CCreatingClip::GetVideoSetting(IVideoSetting& item) {
    return getImpCreating()->GetVideoSetting(item);
}
long CCreatingClip::GetAudioSetting(unsigned long channel, IAudioSetting& item) {
    return getImpCreating()->GetAudioSetting(channel, item);
}
long CCreatingClip::SetRealTimeData(unsigned long d) {
    return getImpCreating()->SetRealTimeData(d);
}
long CCreatingClip::GetSubVoiceMemo(unsigned long id, IVoiceMemo& item) {
    return getImpCreating()->GetSubVoiceMemo(id, item);
}
long CCreatingClip::DeleteCreatingSubVoiceMemo() {
    return getImpCreating()->DeleteCreatingSubVoiceMemo();
}
long CCreatingClip::GetSubProxy(IProxy& item) { return getImpCreating()->GetSubProxy(item); }
long CCreatingClip::DeleteSubProxy() { return getImpCreating()->DeleteSubProxy(); }

long CCreatingClip::Register(IClip& clip) {
    // The flag is set after the call, since getImpCreating would otherwise pick nullAccess and the
    // registration would not reach the implementation. CLIP_ERR_SUB_ACCESS also finishes the
    // recording: the clip is registered on the main location and just the second one failed.
    const long status = getImpCreating()->Register(clip);
    if (status == CLIP_SUCCESS || status == CLIP_ERR_SUB_ACCESS) mx_bFinished = true;
    return status;
}

// A temporary registration leaves mx_bFinished alone, so the recording goes on.
long CCreatingClip::RegisterTemp() { return getImpCreating()->RegisterTemp(); }
long CCreatingClip::Register3DRight(IClip& clip) {
    return getImpCreating()->Register3DRight(clip);
}

long CCreatingClip::Cancel() {
    const long status = getImpCreating()->Cancel();
    // The handle is finished whatever the status. The reserved names are given back later, when
    // the implementation is destroyed.
    mx_bFinished = true;
    return status;
}

IFileIOFactory* CCreatingClip::GetSubFileIOFactory() {
    return getImpCreating()->GetSubFileIOFactory();
}
long CCreatingClip::Reinitialize(IClip& clip) { return getImpCreating()->Reinitialize(clip); }
long CCreatingClip::Get3DRightUMID(std::string& u) { return getImpCreating()->Get3DRightUMID(u); }
long CCreatingClip::Get3DRightName(std::string& n) { return getImpCreating()->Get3DRightName(n); }
long CCreatingClip::GetRenewName(std::string& n) { return getImpCreating()->GetRenewName(n); }
ICompoundWriter* CCreatingClip::GetCompoundWriter() {
    return getImpCreating()->GetCompoundWriter();
}
// The split size lives in the handle itself, so it can be set before the clip is bound and is not
// touched by release.
unsigned long CCreatingClip::GetSplitSize() { return mx_ulSplitSize; }
void CCreatingClip::SetSplitSize(unsigned long size) { mx_ulSplitSize = size; }

}  // namespace kivo_middle_clip_manager
