// Copies, conversions and trims of a clip: a new clip being recorded that takes the source's
// values item by item through the public clip interfaces.
#include <hollin/audio.h>
#include <hollin/clip_status.h>
#include <hollin/creating_copy_clip.h>
#include <hollin/file_mapper.h>
#include <hollin/location.h>
#include <hollin/location_manager.h>
#include <hollin/video.h>

#include <mostel/datetime.h>

#include "ClipImpCommon.h"
#include "CopyMemos.h"
#include "CreatingClipImp.h"

#include <algorithm>
#include <new>
#include <vector>

namespace kivo_middle_clip_manager {

namespace {

constexpr unsigned long kLongGop = 1;
constexpr unsigned long kFormatNotGiven = 0xFFFFFFFF;
// Both are compared with what GetDataSource answers, and other values can occur: copyDataSource
// then treats the dates as optional, and copyShoot copies the shooter and the shooting location.
constexpr unsigned long kShooting = 0;
constexpr unsigned long kRendering = 1;

// One value from a getter to a setter: the getter's failure or the setter's answer.
template <class From, class To, class T, class Arg>
long copyData(From& from, long (From::*get)(T&), To& to, long (To::*set)(Arg)) {
    // T is deduced from the getter alone and the setter's parameter separately as Arg, so a getter
    // that fills a std::string can be paired with a setter that takes a const reference to one.
    T value{};
    const long status = (from.*get)(value);
    if (status != CLIP_SUCCESS) return status;
    return (to.*set)(value);
}

// The same for a value the source may lack: nothing is written then.
template <class From, class To, class T, class Arg>
long copyDataIfExist(From& from, long (From::*get)(T&), To& to, long (To::*set)(Arg)) {
    T value{};
    // Any failure of the getter counts as absence, not just a missing value, so a caller only ever
    // sees the setter's failures.
    if ((from.*get)(value) != CLIP_SUCCESS) return CLIP_SUCCESS;
    return (to.*set)(value);
}

// The same as a step on the two items it is given.
template <class From, class T, class To, class Arg>
auto ifExist(long (From::*get)(T&), long (To::*set)(Arg)) {
    // The two member pointers are captured by value, so the step stays valid after this call
    // returns and can be handed on to copyItem. The item types come from the member pointers, so a
    // member inherited from a base gives a step on that base, to which the derived item still
    // binds.
    return [get, set](From& from, To& to) { return copyDataIfExist(from, get, to, set); };
}

// Runs the steps in order and answers the first failure.
template <class... Steps>
long firstFailure(Steps&&... steps) {
    // The comma fold runs from left to right and tests status before each call. With three steps
    // of which the second fails, the third is never called and the second's status is returned.
    // Callers rely on this when a later step needs what an earlier one set up. With no steps the
    // answer is CLIP_SUCCESS.
    long status = CLIP_SUCCESS;
    ((status == CLIP_SUCCESS ? (status = steps(), 0) : 0), ...);
    return status;
}

// An item the source has, made on the target and given the values the source has of it.
template <class Handle, class Face, class... Values>
long copyItem(IClip& from, long (IClip::*get)(Face&), IClip& to, long (IClip::*create)(Face&),
              Values... values) {
    Handle source, target;
    // An item the source can't give is not an error: the target is left without one, rather than
    // with an empty one.
    if ((from.*get)(source) != CLIP_SUCCESS) return CLIP_SUCCESS;
    const long status = (to.*create)(target);
    if (status != CLIP_SUCCESS) return status;
    // The pack expands around the lambda, so each value becomes a step of its own. A setter's
    // failure stops the remaining values, and the item already created on the target is not
    // removed here.
    return firstFailure([&] { return values(source, target); }...);
}

// Gives 0 to 15 for a digit in either letter case and -1 for any other character, which umidBytes
// uses to detect bad text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// 64 hexadecimal characters, two to a byte.
bool umidBytes(const std::string& text, unsigned char (&bytes)[32]) {
    // The length is checked first because the loop reads up to index 63 without a further test.
    if (text.size() != 64) return false;
    for (std::size_t i = 0; i < 32; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The first character of a pair is the high half: "4B" gives 4 and 11, and 4 * 16 + 11 =
        // 75. When a later pair is bad the bytes before it have already been written, so the array
        // is meaningful only if the answer is true.
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Access and memory errors reach the caller unchanged, so it can tell them apart. Any other status
// goes through internalFault with the name of the function where it arose.
long essenceFault(long status, const char* function) {
    if (status == CLIP_ERR_ACCESS || status == CLIP_ERR_NO_MEMORY) return status;
    return internalFault(status, function);
}

}  // namespace

// ---- memos shared with the overwrite

long CollectMemos(IClip& clip, std::list<CMemoData>& memos) {
    // Old contents are dropped, so the list describes this clip alone. The loops stop at the first
    // failure and leave what was gathered so far in the list, so a caller may use it only on
    // CLIP_SUCCESS, as copyMemo does.
    memos.clear();
    std::list<unsigned long> texts, voices;
    long status = clip.GetTextMemoIDList(texts);
    if (status == CLIP_SUCCESS) status = clip.GetVoiceMemoIDList(voices);
    for (unsigned long id : texts) {
        if (status != CLIP_SUCCESS) break;
        CTextMemo memo;
        CMemoData data;
        status = clip.GetTextMemo(id, memo);
        if (status == CLIP_SUCCESS) status = data.Set(id, memo);
        memos.push_back(data);
    }
    for (unsigned long id : voices) {
        if (status != CLIP_SUCCESS) break;
        CVoiceMemo memo;
        CMemoData data;
        status = clip.GetVoiceMemo(id, memo);
        if (status == CLIP_SUCCESS) status = data.Set(id, memo);
        memos.push_back(data);
    }
    // Text and voice memos were gathered as two separate runs but share one range of IDs. Texts 0
    // and 3 with voice 1 become 0, 1, 3. CreateMemos depends on this order, since it takes the
    // last entry's ID as the largest.
    memos.sort([](const CMemoData& a, const CMemoData& b) { return a.GetID() < b.GetID(); });
    return status;
}

// A clip without memos hands out IDs 0, 1, 2 ... in creation order, so each memo is made in ID
// order with placeholder text memos for the unused IDs below it, which go afterwards.
long CreateMemos(const std::list<CMemoData>& memos, IClip& clip) {
    if (memos.empty()) return CLIP_SUCCESS;
    // One slot for each ID from 0 to the largest, null where no memo has that ID. Memos 1 and 3
    // give four slots with 0 and 2 null, so two placeholders are made around them. The slots point
    // into the caller's list, which must stay unchanged during the call.
    std::vector<const CMemoData*> slots(memos.back().GetID() + 1, nullptr);
    for (const CMemoData& memo : memos) slots[memo.GetID()] = &memo;
    std::vector<unsigned long> placeholders;
    long status = CLIP_SUCCESS;
    for (const CMemoData* memo : slots) {
        if (memo) {
            // The memo gets its old ID only because every slot before it has already created
            // something on the clip. Skipping an empty slot would shift all later memos down by
            // one.
            status = memo->Create(clip);
        } else {
            CTextMemo placeholder;
            unsigned long id = 0;
            status = clip.CreateTextMemo(placeholder);
            // The ID is read back from the clip rather than taken from the slot's position, so the
            // clean-up below deletes exactly the memos made here.
            if (status == CLIP_SUCCESS) status = placeholder.GetMemoID(id);
            if (status == CLIP_SUCCESS) placeholders.push_back(id);
        }
        if (status != CLIP_SUCCESS) break;
    }
    // Placeholders go only after the last memo has been made, so they hold their IDs until then.
    // The loop also runs after a failure, to leave none behind, and a failed deletion is reported
    // only when nothing failed earlier.
    for (unsigned long id : placeholders) {
        const long deleted = clip.DeleteMemo(id);
        if (status == CLIP_SUCCESS) status = deleted;
    }
    return status;
}

// ---- the handle

CCreatingCopyClip::~CCreatingCopyClip() {
    rollback();
    release();
}

// Null when the handle has no implementation or one of another type, so the result has to be
// tested before use.
CCreatingClipImp* CCreatingCopyClip::creatingImp() {
    return dynamic_cast<CCreatingClipImp*>(getImp());
}

long CCreatingCopyClip::Register(IClip& clip) {
    if (isOverwriteMode()) return registerOverwrite(clip);
    return CCreatingClip::Register(clip);
}

// In overwrite mode there is no interim save: the call succeeds without doing anything, and the
// work is left to Register.
long CCreatingCopyClip::RegisterTemp() {
    if (isOverwriteMode()) return CLIP_SUCCESS;
    return CCreatingClip::RegisterTemp();
}

void CCreatingCopyClip::createSrcClip(IClip& source) {
    mx_pSourceClip.reset(new (std::nothrow) CClip);
    // Failure is not returned to the caller. It shows only as an empty mx_pSourceClip, which has
    // to be tested before the source clip is used. The null test comes first so that Clone is
    // never given a missing target.
    if (!mx_pSourceClip || source.Clone(*mx_pSourceClip) != CLIP_SUCCESS) {
        HOLLIN_LOG_ERROR("Clone Error");
        mx_pSourceClip.reset();
    }
}

// ---- exact copy

void CCreatingCopyClip::restart() {
    // Both ways of initializing, the exact copy and initializeNormal, start here, so a handle that
    // already holds a clip can be initialized again.
    rollback();
    endOverwrite();
    release();
}

// The exact copy asks the destination for the source's own name and UMID, where convert and trim
// get new ones. The clip is first created in the location, then an implementation that owns the
// location is attached to this handle, and last the source's items and values are copied in.
long CCreatingCopyClip::Initialize(IClip& source, CLocationManager& destination) {
    restart();
    const bool longGop = source.IsLongGop();
    mx_ulFormatType = longGop ? kLongGop : 0;
    std::string name, umid;
    long status = source.GetName(name);
    if (status == CLIP_SUCCESS) status = source.GetUMID(umid);
    if (status != CLIP_SUCCESS) return status;
    unsigned char bytes[32];
    HOLLIN_REFUSE_IF(!umidBytes(umid, bytes), CLIP_ERR_UMID, "Fail to create UMID.");
    std::unique_ptr<ILocation> location(CClipName(source, destination).CloneLocation());
    HOLLIN_REFUSE_IF(!location, CLIP_ERR_NO_LOCATION, "Fail to create clone of Location object.");
    // The location keeps the name unless another clip has it.
    status = location->CreateClip(bytes, name);
    if (status != CLIP_SUCCESS) return status;
    // A long-GOP copy's clip XML is written with its essence, not at Register.
    auto* imp = new (std::nothrow) CCreatingClipImp(name, *location, nullptr, !longGop,
                                                    static_cast<ICreatingClip*>(this));
    if (!imp) {
        // With no memory the constructor never ran, so the location still belongs to the
        // unique_ptr. The clip just created in it has to be cancelled before the location is
        // destroyed on return.
        location->Cancel(name);
        HOLLIN_LOG_ERROR("Can't allocate memory.");
        return CLIP_ERR_NO_MEMORY;
    }
    // The implementation owns the location from its construction on. The unique_ptr has to let go
    // before the next branch, where deleting the implementation destroys the location too;
    // otherwise it would be destroyed twice.
    location.release();
    if (!SetImp(imp, imp)) {
        delete imp;
        return CLIP_ERR_INTERNAL;
    }
    // Gives up the reference held since creation. The code goes on using imp below, so it relies
    // on SetImp having taken a reference for the handle.
    imp->CRefer::Release();
    setCreatingFace(imp);
    status = copyMetadata(source, *imp);
    // A copy that failed halfway is not left attached to the handle.
    if (status != CLIP_SUCCESS) release();
    return status;
}

// Works in two halves: first the video and audio items are made on the implementation, then their
// values are filled in through this handle. It therefore needs SetImp and setCreatingFace to have
// been called.
long CCreatingCopyClip::copyMetadata(IClip& source, CCreatingClipImp& clip) {
    CVideoGetting video;
    long status = source.GetVideoGetting(video);
    // Three cases: real video gives a video item, empty video gives an empty one, and any other
    // answer means the copy is made without video and is not an error.
    if (status == CLIP_SUCCESS) {
        status = clip.CreateVideo(kFormatNotGiven);
    } else if (status == CLIP_ERR_EMPTY_VIDEO) {
        status = clip.CreateEmptyVideo();
    } else {
        status = CLIP_SUCCESS;
    }
    const unsigned long channels = source.GetAudioChannel();
    // An empty channel gets an empty item instead of being skipped, so that later channels keep
    // their numbers. If channel 1 of three is empty, channel 2 must still be channel 2, because
    // copyAudioMetadata uses the same index on source and target. Unlike with video, any other
    // failure ends the copy.
    for (unsigned long channel = 0; status == CLIP_SUCCESS && channel < channels; ++channel) {
        CAudioGetting audio;
        status = source.GetAudioGetting(channel, audio);
        if (status == CLIP_SUCCESS) {
            status = clip.CreateAudio(kFormatNotGiven);
        } else if (status == CLIP_ERR_NO_AUDIO) {
            status = clip.CreateEmptyAudio();
        }
    }
    if (status != CLIP_SUCCESS) return essenceFault(status, __func__);

    std::string umid;
    CDateTime created, updated;
    status = source.GetUMID(umid);
    if (status == CLIP_SUCCESS) status = clip.SetUMID(umid);
    if (status == CLIP_SUCCESS) status = source.GetCreationDate(created);
    if (status == CLIP_SUCCESS) status = clip.SetCreationDate(created);
    if (status == CLIP_SUCCESS) status = source.GetUpdateDate(updated);
    if (status == CLIP_SUCCESS) status = clip.SetUpdateDate(updated);
    if (status != CLIP_SUCCESS) return status;
    // The order matters. The video and audio steps need the items created above, and
    // copyDescriptiveMetadata must follow copyDataSource because copyShoot reads the data source
    // back from the target.
    return firstFailure([&] { return copyRelation(source); },
                        [&] { return copyDataSource(source); },
                        [&] { return copyDuration(source); },
                        [&] { return copyVideoMetadata(source); },
                        [&] { return copyAudioMetadata(source); },
                        [&] { return copyDescriptiveMetadata(source, *this); });
}

// ---- building blocks

long CCreatingCopyClip::copyRelation(IClip& source) {
    CRelation from;
    // Only long-GOP clips carry a relation here. Another clip, or a long-GOP clip without one,
    // succeeds and the target gets none.
    if (!source.IsLongGop() || source.GetRelation(from) != CLIP_SUCCESS) return CLIP_SUCCESS;
    unsigned long offset = 0;
    long status = from.GetOffsetInShot(offset);
    CRelation to;
    // The offset is an argument of the creation, so it has to be known before the relation exists.
    // Of the values set afterwards, the shot and top UMIDs are required, while the previous and
    // next ones may be missing.
    if (status == CLIP_SUCCESS) status = CreateRelation(offset, to);
    if (status != CLIP_SUCCESS) return status;
    return firstFailure(
        [&] { return copyData(from, &CRelation::GetShotUMID, to, &CRelation::SetShotUMID); },
        [&] { return copyData(from, &CRelation::GetTopUMID, to, &CRelation::SetTopUMID); },
        [&] { return copyDataIfExist(from, &CRelation::GetPrevUMID, to, &CRelation::SetPrevUMID); },
        [&] { return copyDataIfExist(from, &CRelation::GetNextUMID, to, &CRelation::SetNextUMID); });
}

long CCreatingCopyClip::copyDataSource(IClip& source) {
    unsigned long dataSource = 0;
    long status = source.GetDataSource(dataSource);
    if (status == CLIP_SUCCESS) status = SetDataSource(dataSource);
    if (status != CLIP_SUCCESS) return status;
    // The copy templates deduce the target's class from both the object and the setter. Passing
    // *this would give this class for one and ICreatingClip for the other, and the call would not
    // compile.
    ICreatingClip& to = *this;
    // A shot clip has both dates; other clips may lack them.
    if (dataSource == kShooting) {
        return firstFailure(
            [&] { return copyData(source, &IClip::GetStartDate, to, &ICreatingClip::SetStartDate); },
            [&] { return copyData(source, &IClip::GetEndDate, to, &ICreatingClip::SetEndDate); });
    }
    return firstFailure(
        [&] {
            return copyDataIfExist(source, &IClip::GetStartDate, to, &ICreatingClip::SetStartDate);
        },
        [&] { return copyDataIfExist(source, &IClip::GetEndDate, to, &ICreatingClip::SetEndDate); });
}

long CCreatingCopyClip::copyDuration(IClip& source) {
    ICreatingClip& to = *this;
    return copyData(source, &IClip::GetDuration, to, &ICreatingClip::SetDuration);
}

long CCreatingCopyClip::copyVideoMetadata(IClip& source) {
    CVideoGetting from;
    long status = source.GetVideoGetting(from);
    // A source without video leaves nothing to copy. One with empty video goes on, since its frame
    // rate and start timecode are still wanted.
    if (status != CLIP_SUCCESS && status != CLIP_ERR_EMPTY_VIDEO) return CLIP_SUCCESS;
    CVideoSetting to;
    status = GetVideoSetting(to);
    const bool emptyTarget = status == CLIP_ERR_EMPTY_VIDEO;
    if (status != CLIP_SUCCESS && !emptyTarget) return status;
    using G = CVideoGetting;
    using S = CVideoSetting;
    // These are all that an empty video item receives; codec, aspect ratio and the rest are set
    // only on a target with real video.
    status = firstFailure(
        [&] { return copyData(from, &G::GetFrameRate, to, &S::SetFrameRate); },
        [&] { return copyData(from, &G::GetStartTimecode, to, &S::SetStartTimecode); },
        [&] { return copyDataIfExist(from, &G::GetStartBinaryGroup, to, &S::SetStartBinaryGroup); });
    if (status != CLIP_SUCCESS || emptyTarget) return status;
    status = firstFailure(
        [&] { return copyDataIfExist(from, &G::GetCodec, to, &S::SetCodec); },
        [&] { return copyDataIfExist(from, &G::GetPulldown, to, &S::SetPulldown); },
        [&] { return copyDataIfExist(from, &G::GetAspectRatio, to, &S::SetAspectRatio); },
        [&] { return copyDataIfExist(from, &G::GetUnusedOffset, to, &S::SetUnusedOffset); });
    // Byte offset, data size and the valid audio flag are copied only for clips that are not long
    // GOP, and there a missing one is an error.
    if (status == CLIP_SUCCESS && !source.IsLongGop()) {
        status = firstFailure(
            [&] { return copyData(from, &G::GetStartByteOffset, to, &S::SetStartByteOffset); },
            [&] { return copyData(from, &G::GetDataSize, to, &S::SetDataSize); },
            [&] { return copyData(from, &G::GetValidAudioFlag, to, &S::SetValidAudioFlag); });
    }
    if (status != CLIP_SUCCESS) return status;
    unsigned long first = 0, second = 0, state = 0;
    // The ratio is read and written as three values at once, which the one-value copy templates
    // can't carry. A source without it is a success.
    if (from.GetVFRRatio(first, second, state) != CLIP_SUCCESS) return CLIP_SUCCESS;
    return to.SetVFRRatio(first, second, state);
}

long CCreatingCopyClip::copyAudioMetadata(IClip& source) {
    const unsigned long channels = source.GetAudioChannel();
    const bool longGop = source.IsLongGop();
    using G = CAudioGetting;
    using S = CAudioSetting;
    for (unsigned long channel = 0; channel < channels; ++channel) {
        CAudioGetting from;
        long status = source.GetAudioGetting(channel, from);
        // The target's channel stays as it was created, and the index moves on so that both sides
        // remain in step.
        if (status == CLIP_ERR_NO_AUDIO) continue;
        CAudioSetting to;
        if (status == CLIP_SUCCESS) status = GetAudioSetting(channel, to);
        if (status == CLIP_SUCCESS) {
            status = firstFailure(
                [&] { return copyData(from, &G::GetSamplingRate, to, &S::SetSamplingRate); },
                [&] { return copyData(from, &G::GetBitsPerSample, to, &S::SetBitsPerSample); });
        }
        // As with video, positions and sizes in the essence are copied only when the source is not
        // long GOP.
        if (status == CLIP_SUCCESS && !longGop) {
            status = firstFailure(
                [&] { return copyData(from, &G::GetStartByteOffset, to, &S::SetStartByteOffset); },
                [&] { return copyData(from, &G::GetDataSize, to, &S::SetDataSize); });
        }
        if (status != CLIP_SUCCESS) return status;
    }
    return CLIP_SUCCESS;
}

// Used whole by the exact copy and by convert. Trim calls only some of the steps, because the
// thumbnail and the proxy are not carried over there.
long CCreatingCopyClip::copyDescriptiveMetadata(IClip& from, IClip& to) {
    return firstFailure([&] { return copyNoAttach(from, to); },
                        [&] { return copyMemo(from, to); },
                        [&] { return copyThumbnail(from, to); },
                        [&] { return copyProxy(from, to); },
                        [&] { return CopyUserArea(from, to); });
}

long CCreatingCopyClip::copyNoAttach(IClip& from, IClip& to) {
    return firstFailure(
        [&] { return copyDataIfExist(from, &IClip::GetShotMark, to, &IClip::SetShotMark); },
        [&] { return copyDataIfExist(from, &IClip::GetUserClipName, to, &IClip::SetUserClipName); },
        [&] { return copyAccess(from, to); }, [&] { return copyDevice(from, to); },
        [&] { return copyShoot(from, to); }, [&] { return copyScenario(from, to); },
        [&] { return copyNews(from, to); });
}

long CCreatingCopyClip::copyAccess(IClip& from, IClip& to) {
    return firstFailure(
        [&] { return copyDataIfExist(from, &IClip::GetCreator, to, &IClip::SetCreator); },
        [&] { return copyDataIfExist(from, &IClip::GetUpdatePerson, to, &IClip::SetUpdatePerson); });
}

long CCreatingCopyClip::copyDevice(IClip& from, IClip& to) {
    using D = CDevice;
    // Only the handle type is named; the interface type is deduced from the getter and creator of
    // IClip. Each value is optional, so a device with nothing but a model name is copied with just
    // that.
    return copyItem<D>(from, &IClip::GetDevice, to, &IClip::CreateDevice,
                       ifExist(&D::GetManufacturer, &D::SetManufacturer),
                       ifExist(&D::GetSerialNo, &D::SetSerialNo),
                       ifExist(&D::GetModelName, &D::SetModelName));
}

long CCreatingCopyClip::copyScenario(IClip& from, IClip& to) {
    using S = CScenario;
    return copyItem<S>(from, &IClip::GetScenario, to, &IClip::CreateScenario,
                       ifExist(&S::GetProgramName, &S::SetProgramName),
                       ifExist(&S::GetSceneNo, &S::SetSceneNo),
                       ifExist(&S::GetTakeNo, &S::SetTakeNo));
}

long CCreatingCopyClip::copyNews(IClip& from, IClip& to) {
    using N = CNews;
    return copyItem<N>(from, &IClip::GetNews, to, &IClip::CreateNews,
                       ifExist(&N::GetReporter, &N::SetReporter),
                       ifExist(&N::GetPurpose, &N::SetPurpose),
                       ifExist(&N::GetObject, &N::SetObject));
}

long CCreatingCopyClip::copyShoot(IClip& from, IClip& to) {
    unsigned long dataSource = 0;
    // The target is asked, not the source, so copyDataSource must have run before. The exact copy,
    // convert and trim all call it first.
    long status = to.GetDataSource(dataSource);
    if (status != CLIP_SUCCESS) return status;
    // A rendered clip has no shooter and no shooting location.
    if (dataSource == kRendering) return CLIP_SUCCESS;
    status = copyDataIfExist(from, &IClip::GetShooter, to, &IClip::SetShooter);
    if (status != CLIP_SUCCESS) return status;
    using L = CShootingLocation;
    return copyItem<L>(from, &IClip::GetShootingLocation, to, &IClip::CreateShootingLocation,
                       ifExist(&L::GetAltitude, &L::SetAltitude),
                       ifExist(&L::GetLongitude, &L::SetLongitude),
                       ifExist(&L::GetLatitude, &L::SetLatitude),
                       ifExist(&L::GetSource, &L::SetSource),
                       ifExist(&L::GetPlaceName, &L::SetPlaceName));
}

long CCreatingCopyClip::copyMemo(IClip& from, IClip& to) {
    std::list<CMemoData> memos;
    // The memos pass through a list so that CreateMemos can see the largest ID and the gaps before
    // it makes the first one. The IDs are kept only if the target has no memos yet.
    const long status = CollectMemos(from, memos);
    if (status != CLIP_SUCCESS) return status;
    return CreateMemos(memos, to);
}

long CCreatingCopyClip::copyThumbnail(IClip& from, IClip& to) {
    CThumbnail thumbnail;
    // No thumbnail is a success. Once the source has one, a failure to read or create it ends the
    // copy.
    if (from.GetThumbnail(thumbnail) != CLIP_SUCCESS) return CLIP_SUCCESS;
    CThumbnailData data;
    const long status = data.Set(thumbnail);
    if (status != CLIP_SUCCESS) return status;
    return data.Create(to);
}

long CCreatingCopyClip::copyProxy(IClip& from, IClip& to) {
    CProxy proxy;
    if (from.GetProxy(proxy) != CLIP_SUCCESS) return CLIP_SUCCESS;
    CProxyData data;
    const long status = data.Set(proxy);
    if (status != CLIP_SUCCESS) return status;
    return data.Create(to);
}

// ---- convert and trim

long CCreatingCopyClip::initializeNormal(IClip& source, CLocationManager& destination) {
    restart();
    CVideoGetting video;
    // Stricter than the exact copy: empty video is refused here as well as missing video, and the
    // loop below does the same for each audio channel.
    HOLLIN_REFUSE_IF(source.GetVideoGetting(video) != CLIP_SUCCESS, CLIP_ERR_INVALID_ARG,
                     "No Video");
    const unsigned long channels = source.GetAudioChannel();
    for (unsigned long channel = 0; channel < channels; ++channel) {
        CAudioGetting audio;
        HOLLIN_REFUSE_IF(source.GetAudioGetting(channel, audio) != CLIP_SUCCESS,
                         CLIP_ERR_INVALID_ARG, "Unsupported Audio");
    }
    // The counts and the format are set before CommonInitialize, which is not given them as
    // arguments.
    mx_ulVideoCount = 1;
    mx_ulAudioCount = channels;
    mx_ulFormatType = source.IsLongGop() ? kLongGop : 0;
    ILocation* location = CClipName(source, destination).GetLocation();
    HOLLIN_REFUSE_IF(!location, CLIP_ERR_NO_LOCATION, "Fail to create clone of Location object.");
    // A new UMID and the name the destination chooses.
    return CommonInitialize(*location, nullptr, nullptr, nullptr);
}

// initializeNormal has to come first, since the other steps fill the clip it sets up. No relation
// is copied.
long CCreatingConvertClip::Initialize(IClip& source, CLocationManager& destination) {
    const long status = firstFailure([&] { return initializeNormal(source, destination); },
                                     [&] { return copyDuration(source); },
                                     [&] { return copyDataSource(source); },
                                     [&] { return copyVideoMetadata(source); },
                                     [&] { return copyAudioMetadata(source); },
                                     [&] { return copyDescriptiveMetadata(source, *this); });
    if (status != CLIP_SUCCESS) release();
    return status;
}

// The duration, thumbnail and proxy are not taken over from the source. The memos arrive with the
// source's offsets and need PruneMemo to fit them to the trimmed range.
long CCreatingTrimClip::Initialize(IClip& source, CLocationManager& destination) {
    const long status = firstFailure([&] { return initializeNormal(source, destination); },
                                     [&] { return copyDataSource(source); },
                                     [&] { return copyVideoMetadata(source); },
                                     [&] { return copyAudioMetadata(source); },
                                     [&] { return copyNoAttach(source, *this); },
                                     [&] { return copyMemo(source, *this); },
                                     [&] { return CopyUserArea(source, *this); });
    if (status != CLIP_SUCCESS) release();
    return status;
}

// Both bounds are offsets in the source and both are inclusive. With start 100 and end 200, text
// memos at 99 and 201 are deleted, the one at 100 moves to 0 and the one at 200 to 100. Voice
// memos are all deleted, whatever their position. Call it once per trim, because a second call
// would shift the remaining offsets again.
long CCreatingTrimClip::PruneMemo(unsigned long start, unsigned long end) {
    std::list<unsigned long> voices, texts;
    // Both ID lists are fetched before anything is deleted, so the deletions don't disturb the
    // loops.
    long status = GetVoiceMemoIDList(voices);
    if (status == CLIP_SUCCESS) status = GetTextMemoIDList(texts);
    for (unsigned long id : voices) {
        if (status != CLIP_SUCCESS) break;
        status = DeleteMemo(id);
    }
    for (unsigned long id : texts) {
        if (status != CLIP_SUCCESS) break;
        CTextMemo memo;
        unsigned long offset = 0;
        status = GetTextMemo(id, memo);
        // A memo without an offset belongs to the whole clip and stays.
        if (status != CLIP_SUCCESS || memo.GetOffset(offset) != CLIP_SUCCESS) continue;
        // The subtraction can't wrap below zero, because an offset smaller than start takes the
        // deleting branch.
        status = offset < start || offset > end ? DeleteMemo(id) : memo.SetOffset(offset - start);
    }
    return status;
}

}  // namespace kivo_middle_clip_manager
