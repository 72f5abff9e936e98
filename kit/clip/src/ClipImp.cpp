// The clip implementation: values, items, observers, queries and loading. Saving lies in
// ClipImpSave.cpp, salvage, duration reset and deletion in ClipImpRepair.cpp.
#include "ClipImp.h"

#include <hollin/clip_group.h>
#include <hollin/clip_play_info.h>
#include <hollin/clip_status.h>
#include <hollin/clip_utility.h>
#include <hollin/config.h>
#include <hollin/location.h>
#include <hollin/location_id.h>
#include <hollin/proxy.h>
#include <hollin/xml/clip_loader.h>
#include <hollin/xml/clip_writer.h>
#include <hollin/xml/xml_convert.h>

#include <mostel/codec.h>
#include <nollan/umid.h>
#include <wendal/file_io.h>

#include "AudioImp.h"
#include "ClipImpCommon.h"
#include "ClipLog.h"
#include "ItemText.h"
#include "MetadataItems.h"
#include "ProxyImp.h"
#include "Salvage.h"
#include "VideoImp.h"

#include <algorithm>
#include <new>

namespace kivo_middle_clip_manager {

namespace {

// SetUMID takes a text of exactly this many characters: 63 or 65 are refused alike. A basic UMID
// is 32 bytes, so its hexadecimal text comes to 64.
constexpr unsigned long kUMIDLength = 64;
constexpr unsigned long kMaxUserClipName = 100;
constexpr unsigned long kMaxPerson = 30;
// Passed by the creators used while loading, which build the items before the clip XML is read and
// so have no format to give. The audio hook hands it to GetConfiguration to choose an index type.
constexpr unsigned long kFormatUndetermined = 0xFFFFFFFF;

// N is deduced from the array, so the length handed to IsValid follows the table when a code is
// added or dropped. The argument must therefore be the array itself, not a pointer to its first
// entry.
template <std::size_t N>
bool isCode(const CXMLConvert::Pair (&table)[N], unsigned long code) {
    return CXMLConvert::IsValid(table, N, code);
}

}  // namespace

// ---- construction

CClipImp::CClipImp(const std::string& name, ILocation& location, bool keepAllTexts)
    : mx_strClipName(name), mx_pLocation(&location), mx_bKeepAllTexts(keepAllTexts) {}

// Items are let go through ReleaseImp, not deleted here, and before the location goes. The
// constructor takes the location by reference, yet the clip owns it: it must come from new and
// belong to this clip alone.
CClipImp::~CClipImp() {
    std::vector<CComponentImp*> components;
    getComponents(components);
    for (CComponentImp* component : components) component->ReleaseImp();
    // Copies made by getNewClipImp set mx_bKeepAllTexts and skip this call. They bear the same
    // clip name as the original, so ending a short-lived copy must not cancel that name in the
    // location.
    if (!mx_bKeepAllTexts) mx_pLocation->Cancel(mx_strClipName);
    delete mx_pLocation;
}

// An implementation is not a handle and can't be bound to another one. Clone given such an object
// therefore ends in CLIP_ERR_INVALID_ARG.
bool CClipImp::SetImp(IClip*, CRefer*) { return false; }

bool CClipImp::isPermitted() { return mx_bAccessible; }

// The destructor and ForbidAccess both work from this list, so a new kind of item must be added
// here or it would be neither closed nor released. Null entries are skipped, which covers unset
// slots as well as the null channels that CreateEmptyAudio puts in mx_vecAudio.
void CClipImp::getComponents(std::vector<CComponentImp*>& components) {
    const auto add = [&components](CComponentImp* item) {
        if (item) components.push_back(item);
    };
    add(mx_pShootingLocation);
    add(mx_pRelation);
    add(mx_pVideo);
    for (CAudioImp* audio : mx_vecAudio) add(audio);
    add(mx_pDevice);
    add(mx_pScenario);
    add(mx_pNews);
    for (const auto& entry : mx_mapTextMemo) add(entry.second);
    for (const auto& entry : mx_mapVoiceMemo) add(entry.second);
    add(mx_pThumbnail);
    add(mx_pProxy);
}

void CClipImp::ForbidAccess() {
    std::vector<CComponentImp*> components;
    getComponents(components);
    for (CComponentImp* component : components) component->ForbidAccess();
}

// Closes the clip without freeing it: the items and the location stay allocated until the
// destructor runs. The items are closed as well because handles bound to them reach them without
// passing through the clip.
long CClipImp::Unload() {
    CLIP_ACCESS();
    ForbidAccess();
    mx_bAccessible = false;
    return CLIP_SUCCESS;
}

// ---- identity and values

long CClipImp::GetName(std::string& name) {
    CLIP_ACCESS();
    name = mx_strClipName;
    return CLIP_SUCCESS;
}

long CClipImp::GetFormerPartOfName(std::string& part) {
    CLIP_ACCESS();
    const long status = mx_pLocation->GetFormerPartOfName(mx_strClipName, part);
    // An access error is an answer the caller may get as it stands. Other failures of the location
    // go through internalFault together with the method's name. The same split recurs in most
    // calls to the location below.
    if (status != CLIP_SUCCESS && status != CLIP_ERR_ACCESS) return internalFault(status, __func__);
    return status;
}

long CClipImp::GetUMID(std::string& umid) { return readValue(mx_vUMID, umid, __func__); }

long CClipImp::SetUMID(const std::string& umid) {
    HOLLIN_REFUSE_IF(umid.size() != kUMIDLength || !CXMLConvert::IsXMLText(umid),
                     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = \"%s\").", umid.c_str());
    mx_vUMID.Set(umid);
    return CLIP_SUCCESS;
}

// Answers 0 for video alone, 1 for audio alone and 2 for both. Audio is judged by the channel
// list, not by its entries, so a clip whose channels are all null still counts as having audio.
long CClipImp::GetType(unsigned long& type) {
    CLIP_ACCESS();
    const bool audio = !mx_vecAudio.empty();
    HOLLIN_REFUSE_IF(!mx_pVideo && !audio, CLIP_ERR_NO_ESSENCE, "Neither video nor audio exist.");
    type = !mx_pVideo ? 1 : audio ? 2 : 0;
    return CLIP_SUCCESS;
}

long CClipImp::GetDuration(unsigned long& duration) {
    return readValue(mx_vDuration, duration, __func__);
}

long CClipImp::SetDuration(unsigned long duration) {
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(duration == 0, CLIP_ERR_INVALID_ARG, "Invalid argument(arg = %lu).", duration);
    mx_vDuration.Set(duration);
    return CLIP_SUCCESS;
}

// Maps the video's frame rate code to an edit unit code, or gives the audio unit when there is no
// video. 50i and 25p share a code since both carry 25 frames a second. A rate not listed falls to
// 0 without an error, while a rate that can't be read gives CLIP_ERR_NOT_SET and leaves editUnit
// untouched.
long CClipImp::GetEditUnit(unsigned long& editUnit) {
    CLIP_ACCESS();
    if (!mx_pVideo) {
        if (mx_vecAudio.empty()) return CLIP_ERR_NOT_SET;
        editUnit = 5;  // "1/48000"
        return CLIP_SUCCESS;
    }
    unsigned long frameRate = 0;
    if (mx_pVideo->GetFrameRate(frameRate) != CLIP_SUCCESS) return CLIP_ERR_NOT_SET;
    switch (frameRate) {
    case 0x010000B2:  // 50i
    case 0x02000099:  // 25p
        editUnit = 1;
        break;
    case 0x02000058:  // 23.98p
        editUnit = 2;
        break;
    case 0x020000B2:  // 50p
        editUnit = 3;
        break;
    case 0x4200007C:  // 59.94p
    case 0x8200007C:
        editUnit = 4;
        break;
    default:  // "1001/30000"
        editUnit = 0;
        break;
    }
    return CLIP_SUCCESS;
}

// The public getters pass their own __func__, so a refusal is logged under the method the caller
// used and not under this helper. clearValue and checkedText do the same.
template <class T>
long CClipImp::readValue(CValue<T>& value, T& out, const char* function) {
    HOLLIN_REFUSE_AT(function, !mx_bAccessible, CLIP_ERR_ACCESS, "Can't access object.");
    return get(value, out);
}

long CClipImp::clearValue(CValue<std::string>& value, const char* function) {
    HOLLIN_REFUSE_AT(function, !mx_bAccessible, CLIP_ERR_ACCESS, "Can't access object.");
    value.Clear();
    return CLIP_SUCCESS;
}

// Tests access first, then the text, and stores last, so a refused text leaves the earlier value
// in place. The callers bring the limit: 100 for the user clip name, 30 for creator, shooter and
// update person.
long CClipImp::checkedText(CValue<std::string>& value, const std::string& text,
                           unsigned long max, const char* function) {
    HOLLIN_REFUSE_AT(function, !mx_bAccessible, CLIP_ERR_ACCESS, "Can't access object.");
    HOLLIN_REFUSE_AT(function, !IsValidItemText(text, max), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = \"%s\").", text.c_str());
    value.Set(text);
    return CLIP_SUCCESS;
}

long CClipImp::GetUserClipName(std::string& name) {
    return readValue(mx_vUserClipName, name, __func__);
}

long CClipImp::SetUserClipName(const std::string& name) {
    return checkedText(mx_vUserClipName, name, kMaxUserClipName, __func__);
}

long CClipImp::ClearUserClipName() { return clearValue(mx_vUserClipName, __func__); }

long CClipImp::GetDataSource(unsigned long& source) {
    return readValue(mx_vDataSource, source, __func__);
}

long CClipImp::SetDataSource(unsigned long source) {
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(!isCode(CXMLConvertClip::mx_pDataSource, source), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", source);
    mx_vDataSource.Set(source);
    return CLIP_SUCCESS;
}

// The mark needs a flag of its own beside the value, since false is a real setting: after
// SetShotMark(false) this succeeds with false, after ClearShotMark it answers CLIP_ERR_NOT_SET.
long CClipImp::GetShotMark(bool& mark) {
    CLIP_ACCESS();
    if (!mx_bShotMarkSet) return CLIP_ERR_NOT_SET;
    mark = mx_bShotMark;
    return CLIP_SUCCESS;
}

long CClipImp::SetShotMark(bool mark) {
    CLIP_ACCESS();
    mx_bShotMark = mark;
    mx_bShotMarkSet = true;
    return CLIP_SUCCESS;
}

long CClipImp::ClearShotMark() {
    CLIP_ACCESS();
    mx_bShotMarkSet = false;
    return CLIP_SUCCESS;
}

long CClipImp::GetCreator(std::string& creator) {
    return readValue(mx_vCreator, creator, __func__);
}

long CClipImp::SetCreator(const std::string& creator) {
    return checkedText(mx_vCreator, creator, kMaxPerson, __func__);
}

long CClipImp::ClearCreator() { return clearValue(mx_vCreator, __func__); }

long CClipImp::GetShooter(std::string& shooter) {
    return readValue(mx_vShooter, shooter, __func__);
}

long CClipImp::SetShooter(const std::string& shooter) {
    return checkedText(mx_vShooter, shooter, kMaxPerson, __func__);
}

long CClipImp::ClearShooter() { return clearValue(mx_vShooter, __func__); }

long CClipImp::GetUpdatePerson(std::string& person) {
    return readValue(mx_vUpdatePerson, person, __func__);
}

// Besides storing the name, notes that a caller gave it, which SetUpdatePersonForLoad doesn't do.
// After a load that brought "A", GetUpdatePerson gives "A" but GetUpdatePersonImp answers
// CLIP_ERR_NOT_SET; after SetUpdatePerson("B") both give "B". The flag moves only if the text was
// accepted.
long CClipImp::SetUpdatePerson(const std::string& person) {
    const long status = checkedText(mx_vUpdatePerson, person, kMaxPerson, __func__);
    if (status == CLIP_SUCCESS) mx_bUpdatePersonGiven = true;
    return status;
}

long CClipImp::ClearUpdatePerson() {
    const long status = clearValue(mx_vUpdatePerson, __func__);
    if (status == CLIP_SUCCESS) mx_bUpdatePersonGiven = false;
    return status;
}

long CClipImp::SetUpdatePersonForLoad(const std::string& person) {
    return checkedText(mx_vUpdatePerson, person, kMaxPerson, __func__);
}

// Answers only with a name given through SetUpdatePerson, so code that calls it can tell a fresh
// name from one that merely came with the file.
long CClipImp::GetUpdatePersonImp(std::string& person) {
    if (!mx_bUpdatePersonGiven || !mx_vUpdatePerson.IsSet()) return CLIP_ERR_NOT_SET;
    person = mx_vUpdatePerson.Get();
    return CLIP_SUCCESS;
}

namespace {

// The four date getters share this. An unset date leaves the caller's object as it was, so the
// status must be looked at before the date is used.
long readDate(bool set, const CDateTime& value, CDateTime& out) {
    if (!set) return CLIP_ERR_NOT_SET;
    out = value;
    return CLIP_SUCCESS;
}

}  // namespace

long CClipImp::GetCreationDate(CDateTime& date) {
    CLIP_ACCESS();
    return readDate(mx_bCreationDateSet, mx_dateCreation, date);
}

long CClipImp::GetUpdateDate(CDateTime& date) {
    CLIP_ACCESS();
    return readDate(mx_bUpdateDateSet, mx_dateUpdate, date);
}

long CClipImp::GetStartDate(CDateTime& date) {
    CLIP_ACCESS();
    return readDate(mx_bStartDateSet, mx_dateStart, date);
}

long CClipImp::GetEndDate(CDateTime& date) {
    CLIP_ACCESS();
    return readDate(mx_bEndDateSet, mx_dateEnd, date);
}

long CClipImp::SetStartDate(const CDateTime& date) {
    CLIP_ACCESS();
    mx_dateStart = date;
    mx_bStartDateSet = true;
    return CLIP_SUCCESS;
}

long CClipImp::SetEndDate(const CDateTime& date) {
    CLIP_ACCESS();
    mx_dateEnd = date;
    mx_bEndDateSet = true;
    return CLIP_SUCCESS;
}

long CClipImp::SetCreationDate(const CDateTime& date) {
    mx_dateCreation = date;
    mx_bCreationDateSet = true;
    return CLIP_SUCCESS;
}

long CClipImp::SetUpdateDate(const CDateTime& date) {
    mx_dateUpdate = date;
    mx_bUpdateDateSet = true;
    return CLIP_SUCCESS;
}

long CClipImp::GetRealTimeData(unsigned long& data) {
    return readValue(mx_vRealTimeData, data, __func__);
}

// Refused unless the video is long-GOP, so a clip without video can't take this value either. The
// format is tested before the code: a wrong code on another format answers CLIP_ERR_NOT_AVAILABLE,
// not CLIP_ERR_INVALID_ARG.
long CClipImp::SetRealTimeData(unsigned long data) {
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(!IsLongGop(), CLIP_ERR_NOT_AVAILABLE, "Cannot call this function.");
    HOLLIN_REFUSE_IF(!isCode(CXMLConvertClip::mx_pData, data), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", data);
    mx_vRealTimeData.Set(data);
    return CLIP_SUCCESS;
}

// Keeps the code check but leaves out the long-GOP test of SetRealTimeData, so its answer doesn't
// depend on what the video item knows at that moment.
long CClipImp::SetRealTimeDataForLoad(unsigned long data) {
    HOLLIN_REFUSE_IF(!isCode(CXMLConvertClip::mx_pData, data), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", data);
    mx_vRealTimeData.Set(data);
    return CLIP_SUCCESS;
}

long CClipImp::GetKivoSerialNo(std::string& serial) {
    CLIP_ACCESS();
    if (!mx_pLocationID) return CLIP_ERR_NOT_SET;
    serial = mx_pLocationID->GetSerialNo();
    return CLIP_SUCCESS;
}

// The card's serial number comes from the location's identity; the clip keeps no copy.
long CClipImp::SetKivoSerialNo(const std::string&) {
    CLIP_ACCESS();
    return CLIP_SUCCESS;
}

// Other formats answer CLIP_ERR_NOT_SET without asking the location. For long-GOP clips the
// location may itself say that there is no such file, and that answer is passed on rather than
// treated as a fault.
long CClipImp::GetAttachedXmlFile(std::string& name) {
    CLIP_ACCESS();
    if (!IsLongGop()) return CLIP_ERR_NOT_SET;
    const long status = mx_pLocation->GetClip2ndFileName(mx_strClipName, name);
    if (status != CLIP_SUCCESS && status != CLIP_ERR_ACCESS && status != CLIP_ERR_NOT_SET) {
        return internalFault(status, __func__);
    }
    return status;
}

// ---- item binding, creation and deletion

template <class Item, class Handle>
long CClipImp::bindItem(Item* item, Handle& handle, const char* function) {
    // SetImp takes a face and the component behind it. The items bound here are given for both;
    // the essence items, which have a getting and a setting face, go through bindFace instead.
    HOLLIN_REFUSE_AT(function, !handle.SetImp(item, item), CLIP_ERR_INVALID_ARG,
                     "Invalid argument.");
    return CLIP_SUCCESS;
}

// The essence items have two faces; the handle binds the one it stands for.
template <class Face, class Handle>
long CClipImp::bindFace(Face* face, CComponentImp* item, Handle& handle, const char* function) {
    HOLLIN_REFUSE_AT(function, !handle.SetImp(face, item), CLIP_ERR_INVALID_ARG,
                     "Invalid argument.");
    return CLIP_SUCCESS;
}

// Refuses to replace an item that is already there; the caller has to delete it first. The slot is
// filled before the handle is bound, so a refused handle still leaves the new item in the clip,
// where the matching getter finds it.
template <class Item, class Handle>
long CClipImp::createItem(Item*& slot, Handle& handle, const char* what, const char* function) {
    HOLLIN_REFUSE_AT(function, !mx_bAccessible, CLIP_ERR_ACCESS, "Can't access object.");
    HOLLIN_REFUSE_AT(function, slot != nullptr, CLIP_ERR_EXISTS,
                     "%s already exists(ClipName = %s).", what, mx_strClipName.c_str());
    Item* item = new (std::nothrow) Item(*this);
    HOLLIN_REFUSE_AT(function, !item, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
    slot = item;
    return bindItem(item, handle, function);
}

// The slot is emptied first, so the clip no longer offers the item. ForbidAccess must come before
// ReleaseImp: it closes the item for handles still bound to it, and after the release this code
// may not touch the item again.
template <class Item>
long CClipImp::deleteComponent(Item*& slot) {
    if (!slot) return CLIP_ERR_NOT_SET;
    Item* item = slot;
    slot = nullptr;
    item->ForbidAccess();
    item->ReleaseImp();
    return CLIP_SUCCESS;
}

// The location's answer on removing an item's files: the item is gone either way.
long CClipImp::fileDeletion(long status, const char* function) {
    // CLIP_ERR_NOT_SET means that there was no file to remove, which is as good as having removed
    // it. A file that could not be deleted is reported, though the item has already left the clip.
    if (status == CLIP_SUCCESS || status == CLIP_ERR_NOT_SET) return CLIP_SUCCESS;
    if (status == CLIP_ERR_DELETE_FILE || status == CLIP_ERR_ACCESS) return status;
    return internalFault(status, function);
}

// Stands as the whole body of a getter, since each way through it returns from the method. As a
// macro it lets __func__ name that method, which a shared function could not do without being
// handed the name.
#define CLIP_GET_ITEM(slot, handle)                          \
    do {                                                     \
        CLIP_ACCESS();                                       \
        if (!(slot)) return CLIP_ERR_NOT_SET;                \
        return bindItem((slot), (handle), __func__);         \
    } while (0)

#define CLIP_DELETE_ITEM(slot)             \
    do {                                   \
        CLIP_ACCESS();                     \
        return deleteComponent(slot);      \
    } while (0)

long CClipImp::GetShootingLocation(IShootingLocation& item) {
    CLIP_GET_ITEM(mx_pShootingLocation, item);
}
long CClipImp::CreateShootingLocation(IShootingLocation& item) {
    return createItem(mx_pShootingLocation, item, "ShootingLocation", __func__);
}
long CClipImp::DeleteShootingLocation() { CLIP_DELETE_ITEM(mx_pShootingLocation); }

long CClipImp::GetRelation(IRelation& item) { CLIP_GET_ITEM(mx_pRelation, item); }

// Does the work of createItem by hand because a relation's constructor needs the offset and a name
// length besides the clip. For a clip name of six characters the length passed is 6, in a one-file
// location 0.
long CClipImp::CreateRelation(unsigned long offsetInShot, IRelation& item) {
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(mx_pRelation != nullptr, CLIP_ERR_EXISTS,
                     "Relation already exists(ClipName = %s).", mx_strClipName.c_str());
    // Relations of the one-file (long-GOP) format hold no clip names.
    const unsigned long nameLength = mx_pLocation->IsOneFile() ? 0 : mx_strClipName.size();
    CRelationImp* relation = new (std::nothrow) CRelationImp(offsetInShot, *this, nameLength);
    HOLLIN_REFUSE_IF(!relation, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
    mx_pRelation = relation;
    return bindItem(relation, item, __func__);
}

long CClipImp::DeleteRelation() { CLIP_DELETE_ITEM(mx_pRelation); }

long CClipImp::GetDevice(IDevice& item) { CLIP_GET_ITEM(mx_pDevice, item); }
long CClipImp::CreateDevice(IDevice& item) {
    return createItem(mx_pDevice, item, "Device", __func__);
}
long CClipImp::DeleteDevice() { CLIP_DELETE_ITEM(mx_pDevice); }

long CClipImp::GetScenario(IScenario& item) { CLIP_GET_ITEM(mx_pScenario, item); }
long CClipImp::CreateScenario(IScenario& item) {
    return createItem(mx_pScenario, item, "Scenario", __func__);
}
long CClipImp::DeleteScenario() { CLIP_DELETE_ITEM(mx_pScenario); }

long CClipImp::GetNews(INews& item) { CLIP_GET_ITEM(mx_pNews, item); }
long CClipImp::CreateNews(INews& item) { return createItem(mx_pNews, item, "News", __func__); }
long CClipImp::DeleteNews() { CLIP_DELETE_ITEM(mx_pNews); }

long CClipImp::GetProxy(IProxy& item) { CLIP_GET_ITEM(mx_pProxy, item); }

long CClipImp::GetVideoGetting(IVideoGetting& item) {
    CLIP_ACCESS();
    if (!mx_pVideo) return CLIP_ERR_NOT_SET;
    const long status = bindFace(static_cast<IVideoGetting*>(mx_pVideo), mx_pVideo, item, __func__);
    // The handle is already bound when CLIP_ERR_EMPTY_VIDEO is returned, so a caller may go on
    // using it after that answer. A caller that accepts nothing but CLIP_SUCCESS, as
    // CheckAVMetadata does, treats an empty video like a missing one.
    return status == CLIP_SUCCESS && mx_bEmptyVideo ? CLIP_ERR_EMPTY_VIDEO : status;
}

long CClipImp::GetVideoSetting(IVideoSetting& item) {
    CLIP_ACCESS();
    if (!mx_pVideo) return CLIP_ERR_NOT_SET;
    const long status = bindFace(static_cast<IVideoSetting*>(mx_pVideo), mx_pVideo, item, __func__);
    return status == CLIP_SUCCESS && mx_bEmptyVideo ? CLIP_ERR_EMPTY_VIDEO : status;
}

// Counts the empty channels too, so the result is the upper bound for channel numbers and not the
// number of audio files.
unsigned long CClipImp::GetAudioChannel() {
    CLIP_ACCESS_OR(0);
    return mx_vecAudio.size();
}

// Tells a channel outside the list from one that is empty. With four channels of which number 2
// has no file, channel 2 answers CLIP_ERR_NO_AUDIO and channel 4 answers CLIP_ERR_NOT_SET; the
// latter is also logged.
long CClipImp::GetAudioGetting(unsigned long channel, IAudioGetting& item) {
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(channel >= mx_vecAudio.size(), CLIP_ERR_NOT_SET,
                     "Audio doesn't exist(ClipName = %s, ChannelNo = %lu).",
                     mx_strClipName.c_str(), channel);
    CAudioImp* audio = mx_vecAudio[channel];
    if (!audio) return CLIP_ERR_NO_AUDIO;
    return bindFace(static_cast<IAudioGetting*>(audio), audio, item, __func__);
}

long CClipImp::GetAudioSetting(unsigned long channel, IAudioSetting& item) {
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(channel >= mx_vecAudio.size(), CLIP_ERR_NOT_SET,
                     "Audio doesn't exist(ClipName = %s, ChannelNo = %lu).",
                     mx_strClipName.c_str(), channel);
    CAudioImp* audio = mx_vecAudio[channel];
    if (!audio) return CLIP_ERR_NO_AUDIO;
    return bindFace(static_cast<IAudioSetting*>(audio), audio, item, __func__);
}

// If mx_bError is set but no error record was kept, nothing is known about the thumbnail and it is
// hidden as well. With a record, just the three thumbnail flags count, so a clip with some other
// error still shows it. GetThumbnailImp gives the item without this test.
long CClipImp::GetThumbnail(IThumbnail& item) {
    CLIP_ACCESS();
    if (!mx_pThumbnail) return CLIP_ERR_NOT_SET;
    // A load that found the thumbnail wanting hides it.
    if (mx_bError && (!mx_pClipError || mx_pClipError->thumbnail ||
                      mx_pClipError->thumbnailFile || mx_pClipError->thumbnailValue)) {
        return CLIP_ERR_NOT_SET;
    }
    return bindItem(mx_pThumbnail, item, __func__);
}

long CClipImp::CreateThumbnail(IThumbnail& item) {
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(mx_pThumbnail != nullptr, CLIP_ERR_EXISTS,
                     "Thumbnail already exists(ClipName = %s).", mx_strClipName.c_str());
    // The location has to make the file name before the item is built, because getNewThumbnailImp
    // asks the location for that name.
    const long status = mx_pLocation->CreateThumbnailFileName(mx_strClipName);
    if (status == CLIP_ERR_ACCESS) return status;
    if (status != CLIP_SUCCESS) return internalFault(status, __func__);
    mx_pThumbnail = getNewThumbnailImp();
    HOLLIN_REFUSE_IF(!mx_pThumbnail, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
    return bindItem(mx_pThumbnail, item, __func__);
}

// The item goes first and the file after it. If there was no item, the location is not asked to
// delete anything.
long CClipImp::DeleteThumbnail() {
    CLIP_ACCESS();
    const long status = deleteComponent(mx_pThumbnail);
    if (status != CLIP_SUCCESS) return status;
    return fileDeletion(mx_pLocation->DeleteThumbnail(mx_strClipName), __func__);
}

long CClipImp::CreateProxy(IProxy& item) {
    CLIP_ACCESS();
    const long status = createNewProxyImp(mx_strClipName, *mx_pLocation, mx_pProxy);
    if (status != CLIP_SUCCESS) return status;
    return bindItem(mx_pProxy, item, __func__);
}

// Takes name, location and slot as arguments, so it can fill a proxy slot other than the clip's
// own. The format comes from the setting shared through CProxy::GetFormat and must have been set
// beforehand. The slot is written last, so on failure it stays null.
long CClipImp::createNewProxyImp(const std::string& name, ILocation& location,
                                 CProxyImp*& slot) {
    HOLLIN_REFUSE_IF(slot != nullptr, CLIP_ERR_EXISTS, "Proxy already exists.");
    CProxyFormat format;
    HOLLIN_REFUSE_IF(CProxy::GetFormat(format) != CLIP_SUCCESS, CLIP_ERR_NOT_SET,
                     "Proxy format isn't set.");
    // From here on the location holds file names for the proxy, so each later way out with a
    // failure calls DeleteProxy to take them back. Otherwise a failed attempt would leave names
    // without an item.
    long status = location.CreateProxyFileName(name, format.GetFileFormat());
    if (status == CLIP_ERR_ACCESS) return status;
    if (status != CLIP_SUCCESS) return internalFault(status, __func__);
    std::string avFile, rtmFile;
    status = location.GetProxyAVFileName(name, avFile);
    if (status == CLIP_SUCCESS) status = location.GetProxyRTMFileName(name, rtmFile);
    if (status != CLIP_SUCCESS) {
        location.DeleteProxy(name);
        return status == CLIP_ERR_ACCESS ? status : internalFault(status, __func__);
    }
    CProxyImp* proxy =
        new (std::nothrow) CProxyImp(avFile, rtmFile, format.GetFileFormat(), *this);
    if (!proxy) {
        location.DeleteProxy(name);
        HOLLIN_LOG_ERROR("Can't allocate memory.");
        return CLIP_ERR_NO_MEMORY;
    }
    status = proxy->ApplyFormat(format);
    if (status != CLIP_SUCCESS) {
        location.DeleteProxy(name);
        HOLLIN_LOG_ERROR("Fail to set audio proxy.");
        // The item exists by now but no slot holds it yet, so it must be released here or nobody
        // would.
        proxy->ReleaseImp();
        return status;
    }
    slot = proxy;
    return CLIP_SUCCESS;
}

long CClipImp::DeleteProxy() {
    CLIP_ACCESS();
    const long status = deleteComponent(mx_pProxy);
    if (status != CLIP_SUCCESS) return status;
    return fileDeletion(mx_pLocation->DeleteProxy(mx_strClipName), __func__);
}

// ---- memos

long CClipImp::newMemoID(unsigned long& id, const char* function) {
    HOLLIN_REFUSE_AT(function, mx_setMemoID.size() >= MAX_MEMO, CLIP_ERR_MAX_COUNT,
                     "Can't create exceeding max.");
    HOLLIN_REFUSE_AT(function, !ChooseMemoID(mx_setMemoID, id), CLIP_ERR_INTERNAL,
                     "Can't find new memo ID.");
    return CLIP_SUCCESS;
}

unsigned long CClipImp::GetTextMemoCount() {
    CLIP_ACCESS_OR(0);
    return mx_mapTextMemo.size();
}

unsigned long CClipImp::GetVoiceMemoCount() {
    CLIP_ACCESS_OR(0);
    return mx_mapVoiceMemo.size();
}

namespace {

template <class Map>
void listIDs(const Map& map, std::list<unsigned long>& ids) {
    // Drops what the caller's list held, so the result is exactly the IDs of this map.
    ids.clear();
    for (const auto& entry : map) ids.push_back(entry.first);
}

}  // namespace

long CClipImp::GetTextMemoIDList(std::list<unsigned long>& ids) {
    CLIP_ACCESS();
    listIDs(mx_mapTextMemo, ids);
    return CLIP_SUCCESS;
}

long CClipImp::GetVoiceMemoIDList(std::list<unsigned long>& ids) {
    CLIP_ACCESS();
    listIDs(mx_mapVoiceMemo, ids);
    return CLIP_SUCCESS;
}

long CClipImp::GetTextMemo(unsigned long id, ITextMemo& item) {
    CLIP_ACCESS();
    const auto found = mx_mapTextMemo.find(id);
    HOLLIN_REFUSE_IF(found == mx_mapTextMemo.end(), CLIP_ERR_NOT_SET,
                     "Text memo doesn't exist(ClipName = %s, MemoID = %lu).",
                     mx_strClipName.c_str(), id);
    HOLLIN_REFUSE_IF(!item.SetTextImp(found->second, found->second), CLIP_ERR_INVALID_ARG,
                     "Invalid argument.");
    return CLIP_SUCCESS;
}

long CClipImp::GetVoiceMemo(unsigned long id, IVoiceMemo& item) {
    CLIP_ACCESS();
    const auto found = mx_mapVoiceMemo.find(id);
    HOLLIN_REFUSE_IF(found == mx_mapVoiceMemo.end(), CLIP_ERR_NOT_SET,
                     "Voice memo doesn't exist(ClipName = %s, MemoID = %lu).",
                     mx_strClipName.c_str(), id);
    HOLLIN_REFUSE_IF(!item.SetVoiceImp(found->second, found->second), CLIP_ERR_INVALID_ARG,
                     "Invalid argument.");
    return CLIP_SUCCESS;
}

long CClipImp::CreateTextMemo(ITextMemo& item) {
    CLIP_ACCESS();
    unsigned long id = 0;
    const long status = newMemoID(id, __func__);
    if (status != CLIP_SUCCESS) return status;
    CTextMemoImp* memo = new (std::nothrow) CTextMemoImp(id, *this, *this);
    HOLLIN_REFUSE_IF(!memo, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
    mx_mapTextMemo[id] = memo;
    // mx_setMemoID must hold just the IDs found in the two memo maps. An ID missing here could be
    // handed out a second time, and one left over would count against MAX_MEMO for a memo that is
    // gone.
    mx_setMemoID.insert(id);
    HOLLIN_REFUSE_IF(!item.SetTextImp(memo, memo), CLIP_ERR_INVALID_ARG, "Invalid argument.");
    return CLIP_SUCCESS;
}

// Unlike a text memo, a voice memo has a file. Its name is made in the location before the item,
// which looks the path up by the same ID, and it is taken back with DeleteVoice if the item can't
// be allocated.
long CClipImp::CreateVoiceMemo(IVoiceMemo& item) {
    CLIP_ACCESS();
    unsigned long id = 0;
    long status = newMemoID(id, __func__);
    if (status != CLIP_SUCCESS) return status;
    status = mx_pLocation->CreateVoiceFileName(mx_strClipName, id);
    if (status == CLIP_ERR_ACCESS) return status;
    if (status != CLIP_SUCCESS) return internalFault(status, __func__);
    CVoiceMemoImp* memo = getNewVoiceMemoImp(id);
    if (!memo) {
        mx_pLocation->DeleteVoice(mx_strClipName, id);
        HOLLIN_LOG_ERROR("Can't allocate memory.");
        return CLIP_ERR_NO_MEMORY;
    }
    mx_mapVoiceMemo[id] = memo;
    mx_setMemoID.insert(id);
    HOLLIN_REFUSE_IF(!item.SetVoiceImp(memo, memo), CLIP_ERR_INVALID_ARG, "Invalid argument.");
    return CLIP_SUCCESS;
}

// The ID alone is enough to find the memo, since text and voice never share one. A text memo has
// no file of its own and is finished once released; for a voice memo the location must also delete
// the file, and that result decides the answer.
long CClipImp::DeleteMemo(unsigned long id) {
    CLIP_ACCESS();
    if (const auto text = mx_mapTextMemo.find(id); text != mx_mapTextMemo.end()) {
        CTextMemoImp* memo = text->second;
        mx_mapTextMemo.erase(text);
        mx_setMemoID.erase(id);
        memo->ForbidAccess();
        memo->ReleaseImp();
        return CLIP_SUCCESS;
    }
    const auto voice = mx_mapVoiceMemo.find(id);
    HOLLIN_REFUSE_IF(voice == mx_mapVoiceMemo.end(), CLIP_ERR_NOT_SET,
                     "Memo doesn't exist(ClipName = %s, MemoID = %lu).", mx_strClipName.c_str(),
                     id);
    // The pointer is taken out before the erase, because erasing makes the iterator invalid.
    CVoiceMemoImp* memo = voice->second;
    mx_mapVoiceMemo.erase(voice);
    mx_setMemoID.erase(id);
    memo->ForbidAccess();
    memo->ReleaseImp();
    return fileDeletion(mx_pLocation->DeleteVoice(mx_strClipName, id), __func__);
}

// For memos whose ID is already fixed, so unlike CreateTextMemo it must check for a duplicate
// itself. The bare pointer it hands out still belongs to the clip and must not be released by the
// caller.
long CClipImp::CreateTextMemoImp(unsigned long id, CTextMemoImp*& memo) {
    HOLLIN_REFUSE_IF(mx_setMemoID.size() >= MAX_MEMO, CLIP_ERR_MAX_COUNT,
                     "Can't create exceeding max.");
    HOLLIN_REFUSE_IF(mx_setMemoID.count(id) != 0, CLIP_ERR_EXISTS,
                     "Memo already exists(ClipName = %s, MemoID = %lu).", mx_strClipName.c_str(),
                     id);
    CTextMemoImp* created = new (std::nothrow) CTextMemoImp(id, *this, *this);
    HOLLIN_REFUSE_IF(!created, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
    mx_mapTextMemo[id] = created;
    mx_setMemoID.insert(id);
    memo = created;
    return CLIP_SUCCESS;
}

// The ID names a voice file that the location already knows, so no file name is created here and
// none is taken back on failure. That is the difference from CreateVoiceMemo.
long CClipImp::CreateVoiceMemoImp(unsigned long id) {
    HOLLIN_REFUSE_IF(mx_setMemoID.size() >= MAX_MEMO, CLIP_ERR_MAX_COUNT,
                     "Can't create exceeding max.");
    HOLLIN_REFUSE_IF(mx_setMemoID.count(id) != 0, CLIP_ERR_EXISTS,
                     "Memo already exists(ClipName = %s, MemoID = %lu).", mx_strClipName.c_str(),
                     id);
    CVoiceMemoImp* created = getNewVoiceMemoImp(id);
    HOLLIN_REFUSE_IF(!created, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
    mx_mapVoiceMemo[id] = created;
    mx_setMemoID.insert(id);
    return CLIP_SUCCESS;
}

long CClipImp::GetTextMemoImp(unsigned long id, CTextMemoImp*& memo) {
    const auto found = mx_mapTextMemo.find(id);
    if (found == mx_mapTextMemo.end()) return CLIP_ERR_NOT_SET;
    memo = found->second;
    return CLIP_SUCCESS;
}

long CClipImp::GetVoiceMemoImp(unsigned long id, CVoiceMemoImp*& memo) {
    const auto found = mx_mapVoiceMemo.find(id);
    if (found == mx_mapVoiceMemo.end()) return CLIP_ERR_NOT_SET;
    memo = found->second;
    return CLIP_SUCCESS;
}

// Searches the text memos first, but the order has no effect on the result, because an ID stands
// in at most one of the two maps.
long CClipImp::GetMemoImp(unsigned long id, CMemoImp*& memo) {
    CTextMemoImp* text = nullptr;
    if (GetTextMemoImp(id, text) == CLIP_SUCCESS) {
        memo = text;
        return CLIP_SUCCESS;
    }
    CVoiceMemoImp* voice = nullptr;
    if (GetVoiceMemoImp(id, voice) != CLIP_SUCCESS) return CLIP_ERR_NOT_SET;
    memo = voice;
    return CLIP_SUCCESS;
}

// A value that this clip keeps only in its file, read from a full copy of the clip.
long CClipImp::readFileOnly(unsigned long id, bool text, std::string& value) {
    // The copy and its memos die when this method returns, so the value has to go out through the
    // caller's string and no pointer into the copy may be kept. Each call loads the clip anew,
    // which makes it costly in a loop.
    std::unique_ptr<CClipImp> copy(GetClipLoadedAll());
    if (!copy) return CLIP_ERR_NOT_SET;
    // Text exists in text memos alone, while the person may be asked of either kind, hence the two
    // different lookups.
    if (text) {
        CTextMemoImp* memo = nullptr;
        if (copy->GetTextMemoImp(id, memo) != CLIP_SUCCESS) return CLIP_ERR_NOT_SET;
        return memo->GetText(value);
    }
    CMemoImp* memo = nullptr;
    if (copy->GetMemoImp(id, memo) != CLIP_SUCCESS) return CLIP_ERR_NOT_SET;
    return memo->GetPerson(value);
}

long CClipImp::ReadFileOnlyPerson(unsigned long id, std::string& person) {
    return readFileOnly(id, false, person);
}

long CClipImp::ReadFileOnlyText(unsigned long id, std::string& text) {
    return readFileOnly(id, true, text);
}

// The caller owns the result and must delete it. The copy gets a location of its own, since a clip
// deletes its location when it ends. The virtual getNewClipImp keeps the kind of clip, so a
// CClipImpNoAV is copied as one.
CClipImp* CClipImp::GetClipLoadedAll() {
    ILocation* clone = mx_pLocation->Clone();
    if (!clone) return nullptr;
    CClipImp* copy = getNewClipImp(*clone);
    if (!copy) {
        // No copy was made that could take over the clone, so it is deleted here. Further down
        // deleting the copy is enough, as its destructor deletes the clone.
        delete clone;
        return nullptr;
    }
    const long status = copy->Load();
    // A copy that loaded with errors is still of use: the memo asked for may be readable although
    // something else in the clip is wrong.
    if (status == CLIP_SUCCESS || status == CLIP_ERR_LOADED_WITH_ERRORS) return copy;
    delete copy;
    return nullptr;
}

// ---- creators used while loading

long CClipImp::CreateVideoImp() {
    HOLLIN_REFUSE_IF(mx_pVideo != nullptr, CLIP_ERR_EXISTS,
                     "Video already exists(ClipName = %s).", mx_strClipName.c_str());
    mx_pVideo = getNewVideoImp(kFormatUndetermined);
    HOLLIN_REFUSE_IF(!mx_pVideo, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
    return CLIP_SUCCESS;
}

// Makes an ordinary video item and just marks it empty, so metadata can be stored in it while
// GetVideoGetting and GetVideoSetting tell their callers that there is no video behind it.
long CClipImp::CreateEmptyVideo() {
    const long status = CreateVideoImp();
    if (status == CLIP_SUCCESS) mx_bEmptyVideo = true;
    return status;
}

// The new channel's number is the present length of the list, so channels must be created in
// order, with CreateEmptyAudio for each gap. With files for channels 0 and 2 the calls are audio,
// empty, audio; without the middle one, channel 2 would become channel 1.
long CClipImp::CreateAudioImp() {
    HOLLIN_REFUSE_IF(mx_vecAudio.size() >= MAX_AUDIO, CLIP_ERR_MAX_COUNT,
                     "Can't create exceeding max.");
    CAudioImp* audio = getNewAudioImp(mx_vecAudio.size(), kFormatUndetermined);
    // No file name for the channel: the location broke its own list, nothing more to tell.
    HOLLIN_REFUSE_IF(!audio, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
    mx_vecAudio.push_back(audio);
    return CLIP_SUCCESS;
}

long CClipImp::CreateEmptyAudio() {
    HOLLIN_REFUSE_IF(mx_vecAudio.size() >= MAX_AUDIO, CLIP_ERR_MAX_COUNT,
                     "Can't create exceeding max.");
    mx_vecAudio.push_back(nullptr);
    return CLIP_SUCCESS;
}

// In the one-file format all channels lie in the video file, so each item gets that same path and
// they differ by channel number. It starts from an empty list, because it numbers the channels
// from 0 itself.
long CClipImp::CreateAudioImpOneFile(unsigned long count) {
    if (!mx_vecAudio.empty()) return internalFault(CLIP_ERR_INTERNAL, __func__);
    HOLLIN_REFUSE_IF(count > MAX_AUDIO_ONE_FILE, CLIP_ERR_MAX_COUNT,
                     "Can't create exceeding max.");
    std::string path;
    const long status = mx_pLocation->GetVideoFileName(mx_strClipName, path);
    if (status == CLIP_ERR_ACCESS) return status;
    if (status != CLIP_SUCCESS) return internalFault(status, __func__);
    for (unsigned long channel = 0; channel < count; ++channel) {
        CAudioImp* audio =
            new (std::nothrow) CAudioImp(channel, path, *this, CAudioImp::INDEX_ONE_FILE);
        HOLLIN_REFUSE_IF(!audio, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
        mx_vecAudio.push_back(audio);
    }
    return CLIP_SUCCESS;
}

long CClipImp::CreateThumbnailImp() {
    HOLLIN_REFUSE_IF(mx_pThumbnail != nullptr, CLIP_ERR_EXISTS,
                     "Thumbnail already exists(ClipName = %s).", mx_strClipName.c_str());
    mx_pThumbnail = getNewThumbnailImp();
    HOLLIN_REFUSE_IF(!mx_pThumbnail, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
    return CLIP_SUCCESS;
}

void CClipImp::CheckConsumerDV() {
    if (mx_pVideo) mx_pVideo->CheckConsumerDV();
}

long CClipImp::GetProxyImp(CProxyImp*& proxy) {
    if (!mx_pProxy) return CLIP_ERR_NOT_SET;
    proxy = mx_pProxy;
    return CLIP_SUCCESS;
}

long CClipImp::GetThumbnailImp(IThumbnail& item) {
    if (!mx_pThumbnail) return CLIP_ERR_NOT_SET;
    return bindItem(mx_pThumbnail, item, __func__);
}

bool CClipImp::getShotUMID(std::string& umid) {
    return mx_pRelation && mx_pRelation->GetShotUMID(umid) == CLIP_SUCCESS;
}

// ---- factory hooks

CVideoImp* CClipImp::getNewVideoImp(unsigned long formatType) {
    std::string path;
    if (mx_pLocation->GetVideoFileName(mx_strClipName, path) != CLIP_SUCCESS) path.clear();
    return new (std::nothrow) CVideoImp(formatType, path, *this, GetFileIOFactory());
}

CAudioImp* CClipImp::getNewAudioImp(unsigned long channel, unsigned long formatType) {
    std::string path;
    if (mx_pLocation->GetAudioFileName(mx_strClipName, channel, path) != CLIP_SUCCESS) {
        return nullptr;
    }
    return getNewNamedAudioImp(channel, path, formatType);
}

CAudioImp* CClipImp::getNewNamedAudioImp(unsigned long channel, const std::string& path,
                                         unsigned long formatType) {
    // Without a configuration for the format, the index type falls back to INDEX_ZERO_FORBIDDEN.
    // The one-file test comes before the zero test, so a one-file format gets INDEX_ONE_FILE
    // whatever it says about zero.
    const Config* config = GetConfiguration(formatType);
    const CAudioImp::IndexType type = !config               ? CAudioImp::INDEX_ZERO_FORBIDDEN
                                      : config->IsOneFile() ? CAudioImp::INDEX_ONE_FILE
                                      : config->IsZeroForbidden()
                                          ? CAudioImp::INDEX_ZERO_FORBIDDEN
                                          : CAudioImp::INDEX_DEFAULT;
    return new (std::nothrow) CAudioImp(channel, path, *this, type);
}

CVoiceMemoImp* CClipImp::getNewVoiceMemoImp(unsigned long id) {
    std::string path;
    if (mx_pLocation->GetVoiceFileName(mx_strClipName, id, path) != CLIP_SUCCESS) path.clear();
    return new (std::nothrow) CVoiceMemoImp(id, path, IsCreating(), *this, *this);
}

CThumbnailImp* CClipImp::getNewThumbnailImp() {
    // Outside a one-file location GetVideoFileName isn't even called, so videoPath stays empty and
    // the item receives the thumbnail path alone.
    std::string path, videoPath;
    if (mx_pLocation->GetThumbnailFileName(mx_strClipName, path) != CLIP_SUCCESS) path.clear();
    // In a one-file location the thumbnail lies inside the clip's MXF file.
    if (mx_pLocation->IsOneFile() &&
        mx_pLocation->GetVideoFileName(mx_strClipName, videoPath) != CLIP_SUCCESS) {
        videoPath.clear();
    }
    return new (std::nothrow) CThumbnailImp(path, videoPath, *this, GetFileIOFactory());
}

CClipImp* CClipImp::getNewClipImp(ILocation& location) {
    return new (std::nothrow) CClipImp(mx_strClipName, location, true);
}

// Gives the item an empty path without asking the location, so it is tied to no file. The audio
// hook below does the same, and therefore can't fail for want of a file name.
CVideoImp* CClipImpNoAV::getNewVideoImp(unsigned long formatType) {
    return new (std::nothrow) CVideoImp(formatType, "", *this, GetFileIOFactory());
}

CAudioImp* CClipImpNoAV::getNewAudioImp(unsigned long channel, unsigned long formatType) {
    return getNewNamedAudioImp(channel, "", formatType);
}

CClipImp* CClipImpNoAV::getNewClipImp(ILocation& location) {
    return new (std::nothrow) CClipImpNoAV(clipName(), location, true);
}

// ---- observers

long CClipImp::RegisterNotify(IClipNotify* notify) {
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(!notify, CLIP_ERR_NULL_POINTER, "Argument is NULL pointer.");
    // The clip keeps the bare pointer and doesn't own the observer, so the observer must be
    // unregistered before it is destroyed. The same pointer may be registered more than once.
    mx_vecNotify.push_back(notify);
    return CLIP_SUCCESS;
}

long CClipImp::UnregisterNotify(IClipNotify* notify) {
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(!notify, CLIP_ERR_NULL_POINTER, "Argument is NULL pointer.");
    const auto found = std::find(mx_vecNotify.begin(), mx_vecNotify.end(), notify);
    HOLLIN_REFUSE_IF(found == mx_vecNotify.end(), CLIP_ERR_NOT_SET,
                     "Argument is not registered.");
    // Removes one entry, the first that matches. An observer registered twice stays registered
    // until it is unregistered a second time.
    mx_vecNotify.erase(found);
    return CLIP_SUCCESS;
}

// ---- queries

long CClipImp::Clone(IClip& other) {
    CLIP_ACCESS();
    // No clip is copied: the other handle is bound to this same object, so what is set through one
    // is seen through the other.
    HOLLIN_REFUSE_IF(!other.SetImp(this, this), CLIP_ERR_INVALID_ARG, "Invalid argument.");
    return CLIP_SUCCESS;
}

long CClipImp::GetSize(unsigned long long& bytes) {
    CLIP_ACCESS();
    const long status = mx_pLocation->GetSize(mx_strClipName, bytes);
    if (status != CLIP_SUCCESS && status != CLIP_ERR_ACCESS) return internalFault(status, __func__);
    return status;
}

bool CClipImp::IsLongGop() { return mx_pVideo && mx_pVideo->IsLongGop(); }

// Reads the 3D side from the UMID: 1 for left, 2 for right, 0 for neither. -1 stands for any
// failure to read the UMID, be it unset or the clip closed.
long CClipImp::GetDimensionType(unsigned long& type) {
    std::string umid;
    if (GetUMID(umid) != CLIP_SUCCESS) return -1;
    std::unique_ptr<CUmid> parsed(
        CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(umid.c_str())));
    if (!parsed) return CLIP_ERR_NO_MEMORY;
    type = parsed->Is3DLeft() ? 1 : parsed->Is3DRight() ? 2 : 0;
    return CLIP_SUCCESS;
}

IFileIOFactory* CClipImp::GetFileIOFactory() {
    return mx_pLocation ? mx_pLocation->GetFileIOFactory() : nullptr;
}

ITempFile* CClipImp::GetTempFile() { return this; }

bool CClipImp::IsDirectWrite(IFileIOFactory* factory) {
    // The namespace must be spelled out. Without it the name would find this member first and the
    // method would call itself without end.
    return kivo_middle_clip_manager::IsDirectWrite(factory);
}

long CClipImp::SetLocationID(const CLocationID* id) {
    CLIP_ACCESS();
    // Just the pointer is kept and the destructor doesn't delete it, so the identity must outlive
    // the clip or be replaced here. Until it is set, the serial number, the slot number and the 3D
    // questions have no answer.
    mx_pLocationID = id;
    return CLIP_SUCCESS;
}

const CLocationID* CClipImp::GetLocationID() {
    CLIP_ACCESS_OR(nullptr);
    return mx_pLocationID;
}

long CClipImp::GetSlotNumber(unsigned long& slot) {
    CLIP_ACCESS();
    if (!mx_pLocationID) return CLIP_ERR_NOT_SET;
    slot = mx_pLocationID->GetSlotNumber();
    return CLIP_SUCCESS;
}

long CClipImp::Is3DRightLocation(bool& right) {
    CLIP_ACCESS();
    if (!mx_pLocationID) return CLIP_ERR_NOT_SET;
    // A location with no side is refused, so a false in right can't be mistaken for it.
    if (mx_pLocationID->GetRightLeft() == CLocationID::NONE) return CLIP_ERR_INVALID_ARG;
    right = mx_pLocationID->GetRightLeft() == CLocationID::RIGHT;
    return CLIP_SUCCESS;
}

// Only a clip on a left location can work out its right-hand partner, so right, sideless and unset
// locations are all refused. Get3DRightUMID keeps the same rule.
long CClipImp::Get3DRightName(std::string& name) {
    HOLLIN_REFUSE_IF(!mx_pLocationID || mx_pLocationID->GetRightLeft() != CLocationID::LEFT,
                     CLIP_ERR_INVALID_ARG, "RootAttribute is not Left.");
    return GetNameTo3DRight(*this, name) ? CLIP_SUCCESS : CLIP_ERR_INVALID_ARG;
}

long CClipImp::Get3DRightUMID(std::string& umid) {
    HOLLIN_REFUSE_IF(!mx_pLocationID || mx_pLocationID->GetRightLeft() != CLocationID::LEFT,
                     CLIP_ERR_INVALID_ARG, "RootAttribute is not Left.");
    return GetUmidTo3DRight(*this, umid) ? CLIP_SUCCESS : CLIP_ERR_INVALID_ARG;
}

bool CClipImp::IsError() {
    CLIP_ACCESS_OR(false);
    return mx_bError;
}

bool CClipImp::CanPlay() {
    CLIP_ACCESS_OR(false);
    return mx_bCanPlay;
}

bool CClipImp::IsValidVersion() {
    CLIP_ACCESS_OR(false);
    // Loads on demand, since the version is known only from the file. This can't run in circles:
    // load() sets mx_bLoaded before it does any work, and it asks IsValidVersion only when that
    // flag was set already.
    if (!mx_bLoaded) Load();
    return !(mx_pClipError && mx_pClipError->invalidVersion);
}

// ---- user area

long CClipImp::GetUserArea(std::string& area) {
    CLIP_ACCESS();
    // State 0 is no user area, 1 is text still in the file at mx_ulUserAreaPos, and 2 is text held
    // in memory. SetUserArea leads to 2, SetUserAreaPos to 1 and ClearUserArea to 0.
    switch (mx_eUserAreaState) {
    case 2:
        area = mx_strUserArea;
        return CLIP_SUCCESS;
    case 1: {
        // Still in the file the clip was loaded from.
        std::string path;
        // The stored position is valid only in the file it was taken from. If the loader fell back
        // to the temp clip file, the text must be read from there as well.
        const bool fromTemp = mx_pClipError && mx_pClipError->loadedFromTemp;
        const long status = fromTemp ? mx_pLocation->GetTempClipFileName(mx_strClipName, path)
                                     : mx_pLocation->GetClipFileName(mx_strClipName, path);
        if (status == CLIP_ERR_ACCESS) return status;
        if (status != CLIP_SUCCESS) return internalFault(status, __func__);
        return CClipLoader(false, GetFileIOFactory())
            .LoadUserArea(path, static_cast<long>(mx_ulUserAreaPos), area);
    }
    default:
        return CLIP_ERR_NOT_SET;
    }
}

long CClipImp::SetUserArea(const std::string& area) {
    CLIP_ACCESS();
    mx_strUserArea = area;
    // An empty text is a user area too: GetUserArea then succeeds with an empty string, whereas
    // after ClearUserArea it answers CLIP_ERR_NOT_SET.
    mx_eUserAreaState = 2;
    return CLIP_SUCCESS;
}

long CClipImp::ClearUserArea() {
    CLIP_ACCESS();
    mx_strUserArea.clear();
    mx_eUserAreaState = 0;
    return CLIP_SUCCESS;
}

// Leaves the text in the file and remembers where it lies. Any text held in memory is dropped, as
// it no longer counts in state 1.
void CClipImp::SetUserAreaPos(unsigned long position) {
    mx_ulUserAreaPos = position;
    mx_strUserArea.clear();
    mx_eUserAreaState = 1;
}

long CClipImp::GetUserAreaPos(long& position) {
    if (mx_eUserAreaState != 1) return CLIP_ERR_NOT_SET;
    position = static_cast<long>(mx_ulUserAreaPos);
    return CLIP_SUCCESS;
}

// ---- loading

namespace {

// Answers of the clip XML loader.
constexpr long kLoadContentError = 0xFFFCFFF3;
constexpr long kLoadBroken = 0xFFFCFFF4;
constexpr long kLoadNoFile = 0xFFFCFFF5;

// After these answers there is nothing to go on with. The other loader failures let executeLoader
// continue from the flags in the error record, perhaps with the temp clip file.
bool isFatalLoad(long status) {
    return status == kLoadNoFile || status == CLIP_ERR_NO_MEMORY || status == CLIP_ERR_INTERNAL;
}

}  // namespace

long CClipImp::Load() {
    CLIP_ACCESS();
    CClipLoader loader(loadsWithoutEssence(), GetFileIOFactory());
    return load(loader);
}

// Runs in fixed steps: ask the location which files exist, build the items for them, look for a
// temp clip file, let the loader fill the items from XML, then judge whether the clip can be
// played. The items come first because they are made from the files found, not from the XML.
long CClipImp::load(CClipLoader& loader) {
    CLIP_ACCESS();
    if (mx_bLoaded) {
        if (!IsError() && IsValidVersion()) return CLIP_ERR_RELOAD;
        HOLLIN_REFUSE_IF(true, CLIP_ERR_RELOAD_BROKEN,
                         "Load() is already called and clip is error.");
    }
    // Set before any work, so a load that fails can't be tried again on this object either. A
    // second call answers CLIP_ERR_RELOAD for a good clip and CLIP_ERR_RELOAD_BROKEN for a faulty
    // one.
    mx_bLoaded = true;
    mx_bError = false;
    mx_bCanPlay = false;
    // The record lives in this method and reaches mx_pClipError only through executeOnError. A
    // clip that loads without errors therefore has none, which IsValidVersion and GetUserArea
    // allow for.
    auto record = std::make_unique<CClipError>();
    ClipPlayInfo info;

    long status = mx_pLocation->GetPlayInfo(mx_strClipName, info);
    if (status != CLIP_SUCCESS) {
        mx_bError = true;
        return locationFault(status, __func__);
    }
    status = createImp(info, *record);
    if (status != CLIP_SUCCESS) return status;

    bool temp = false;
    status = mx_pLocation->IsTempClipFile(mx_strClipName, temp);
    if (status != CLIP_SUCCESS) {
        mx_bError = true;
        return locationFault(status, __func__);
    }
    // A temp clip file marks the clip as faulty even if its regular XML turns out fine, because
    // mx_bError leads to executeOnError below. The loading itself goes on, and the flag lets
    // executeLoader use the temp file if the regular one is broken.
    if (temp) {
        mx_bError = true;
        record->tempFileFound = 1;
        HOLLIN_LOG(kivo_middle_common::LOG_NOTICE, "Find temp clip file(ClipName = %s).",
                   mx_strClipName.c_str());
    }

    status = executeLoader(loader, info, record);
    if (status != CLIP_SUCCESS) return status;
    // Must come before CheckAVMetadata, which can withdraw mx_bCanPlay but never grants it. The
    // other way round, this line would overwrite its verdict.
    mx_bCanPlay = CanPlayImp(*record);
    if (record->invalidVersion || mx_bError) return executeOnError(record);

    CheckAVMetadata();
    if (mx_bError) {
        if (!mx_bKeepAllTexts)
            HOLLIN_LOG(kivo_middle_common::LOG_NOTICE, "Invalid clip(ClipName = %s).",
                       mx_strClipName.c_str());
        return CLIP_ERR_LOADED_WITH_ERRORS;
    }
    // A clean clip is sealed: its essence values come from the files from now on.
    if (mx_pVideo) mx_pVideo->Seal();
    for (CAudioImp* audio : mx_vecAudio)
        if (audio) audio->Seal();
    return UpdateProxyFileName();
}

long CClipImp::createImp(ClipPlayInfo& info, CClipError& record) {
    long status;
    // Builds essence items only if there are none yet; items made before the load are kept.
    if (!mx_pVideo && mx_vecAudio.empty()) {
        status = CreateEssenceImp(info);
        if (status != CLIP_SUCCESS) {
            mx_bError = true;
            // CLIP_ERR_NOT_SET means that no essence file exists. This is recorded and the load
            // goes on, so the metadata can still be read; any other failure ends the load.
            if (status != CLIP_ERR_NOT_SET) return status;
            record.essenceMissing = 1;
        }
    }
    status = CreateMetadataImp();
    if (status != CLIP_SUCCESS) {
        mx_bError = true;
        return status;
    }
    bool incomplete = false;
    status = CreateProxyImp(incomplete);
    if (status != CLIP_SUCCESS) {
        mx_bError = true;
        return status;
    }
    if (incomplete) {
        mx_bError = true;
        record.proxy = 1;
    }
    return CLIP_SUCCESS;
}

// Takes back a half-built set, so a failed CreateEssenceImp doesn't leave, say, a video with two
// of its four channels. The empty-video mark goes too, since it describes the item just released.
void CClipImp::freeEssenceItems() {
    if (mx_pVideo) mx_pVideo->ReleaseImp();
    mx_pVideo = nullptr;
    mx_bEmptyVideo = false;
    for (CAudioImp* audio : mx_vecAudio)
        if (audio) audio->ReleaseImp();
    mx_vecAudio.clear();
}

long CClipImp::CreateEssenceImp(const ClipPlayInfo& info) {
    HOLLIN_REFUSE_IF(!info.IsValid(), CLIP_ERR_NOT_SET,
                     "Neither Video file nor Audio file exists(ClipName = %s).",
                     mx_strClipName.c_str());
    long status = info.HasVideo() ? CreateVideoImp() : CLIP_SUCCESS;
    // Walks all channels up to the count and puts in an empty one wherever the file is missing, so
    // that list index and channel number agree. The first failure ends the loop, and everything
    // made so far is freed.
    for (unsigned char channel = 0; status == CLIP_SUCCESS && channel < info.GetChannel();
         ++channel)
        status = info.HasAudio(channel) ? CreateAudioImp() : CreateEmptyAudio();
    if (status == CLIP_SUCCESS) return status;
    freeEssenceItems();
    return status == CLIP_ERR_NO_MEMORY ? status : internalFault(status, __func__);
}

long CClipImp::CreateMetadataImp() {
    std::list<unsigned long> ids;
    long status = mx_pLocation->GetVoiceMemoIDList(mx_strClipName, ids);
    if (status != CLIP_SUCCESS) return locationFault(status, __func__);
    std::string thumbnail;
    status = mx_pLocation->GetThumbnailFileName(mx_strClipName, thumbnail);
    // Kept in a variable because status is used again for the voice memos. Both questions to the
    // location are settled before the first item is made, so a failing location leaves no items
    // from this method.
    const bool hasThumbnail = status == CLIP_SUCCESS;
    if (status != CLIP_SUCCESS && status != CLIP_ERR_NOT_SET)
        return locationFault(status, __func__);
    for (unsigned long id : ids) {
        status = CreateVoiceMemoImp(id);
        if (status != CLIP_SUCCESS)
            return status == CLIP_ERR_NO_MEMORY ? status : internalFault(status, __func__);
    }
    if (!hasThumbnail) return CLIP_SUCCESS;
    status = CreateThumbnailImp();
    if (status == CLIP_SUCCESS || status == CLIP_ERR_NO_MEMORY) return status;
    return internalFault(status, __func__);
}

// With neither file there is no proxy and that is no error. With one of the two, the proxy is
// still made, with an empty name for the missing file, and incomplete tells createImp to mark the
// clip as faulty.
long CClipImp::CreateProxyImp(bool& incomplete) {
    incomplete = false;
    std::string av, rtm;
    long status = mx_pLocation->GetProxyAVFileName(mx_strClipName, av);
    if (status == CLIP_ERR_NOT_SET) av.clear();
    else if (status != CLIP_SUCCESS) return locationFault(status, __func__);
    status = mx_pLocation->GetProxyRTMFileName(mx_strClipName, rtm);
    if (status == CLIP_ERR_NOT_SET) rtm.clear();
    else if (status != CLIP_SUCCESS) return locationFault(status, __func__);
    if (av.empty() && rtm.empty()) return CLIP_SUCCESS;
    if (mx_pProxy) return internalFault(CLIP_ERR_EXISTS, __func__);
    // The file format isn't known before the XML is read, so 0 is passed for now.
    // UpdateProxyFileName later brings the location and the names into line.
    mx_pProxy = new (std::nothrow) CProxyImp(av, rtm, 0, *this);
    HOLLIN_REFUSE_IF(!mx_pProxy, CLIP_ERR_NO_MEMORY, "Can't allocate memory.");
    if (av.empty() || rtm.empty()) {
        incomplete = true;
        HOLLIN_LOG(kivo_middle_common::LOG_NOTICE,
                   "Proxy AV file or proxy RTM file doesn't exist.");
    }
    return CLIP_SUCCESS;
}

long CClipImp::executeLoader(CClipLoader& loader, ClipPlayInfo& info,
                             std::unique_ptr<CClipError>& record) {
    const unsigned long another = info.HasAnotherXml() ? 1 : 0;
    long status = loader.Load(info.GetClipFileName(), *this, another, *record);
    if (status == CLIP_SUCCESS) return status;
    // load() returns early when this method fails and so doesn't reach its own call, which is why
    // the proxy names are updated here. A failure is just logged, because the clip is about to be
    // marked faulty anyway.
    if (UpdateProxyFileName() != CLIP_SUCCESS) HOLLIN_LOG_ERROR("fail to UpdateProxyFileName");
    mx_bError = true;
    if (isFatalLoad(status)) return status;
    if (record->xmlBroken && record->tempFileFound) {
        std::string path;
        status = mx_pLocation->GetTempClipFileName(mx_strClipName, path);
        if (status != CLIP_SUCCESS) return locationFault(status, __func__);
        // Cleared so that the flag afterwards speaks of the temp file alone. If that file is
        // broken too, the loader has to set it again, and CanPlayImp and CanSalvageImp judge by
        // that.
        record->xmlBroken = 0;
        status = loader.Load(path, *this, another, *record);
        if (isFatalLoad(status)) return status;
        record->loadedFromTemp = 1;
    }
    mx_bCanPlay = CanPlayImp(*record);
    return executeOnError(record);
}

long CClipImp::executeOnError(std::unique_ptr<CClipError>& record) {
    // Order matters here. The salvage verdict is taken first, because CheckAVMetadata may withdraw
    // it through refuseEssence. It and badVersion must both be read before the move, which leaves
    // record null.
    mx_bCanSalvage = CanSalvageImp(*record);
    const bool badVersion = record->invalidVersion;
    mx_pClipError = std::move(record);
    CheckAVMetadata();
    if (!mx_bKeepAllTexts)
        HOLLIN_LOG(kivo_middle_common::LOG_NOTICE,
                   badVersion ? "Invalid clip version(ClipName = %s)."
                              : "Invalid clip(ClipName = %s).",
                   mx_strClipName.c_str());
    return CLIP_ERR_LOADED_WITH_ERRORS;
}

// Looks at faults in the essence and its timing alone. Wrong text such as a creator or a memo, or
// a bad thumbnail, leaves the clip playable even though it loaded with errors.
bool CClipImp::CanPlayImp(CClipError& record) {
    if (record.essenceMissing || record.xmlBroken || record.recError || record.duration ||
        record.editUnit || record.data)
        return false;
    return !record.videoError.IsError() && record.audioErrors.empty();
}

// Starts with faults that rule out salvage in any case, then splits by recError. With recError,
// damage to dates, proxy or data source is mostly tolerated, but the basic video and audio format
// must be intact. Without it the essence must be free of errors, and little more than missing memo
// entries or a missing thumbnail may be wrong.
bool CClipImp::CanSalvageImp(CClipError& record) {
    const CClipError& r = record;
    if (r.essenceMissing || r.xmlBroken || r.invalidVersion || r.unknownItem || r.clipName ||
        r.globalClipID || r.duration || r.editUnit || r.relation || r.data || r.userArea)
        return false;
    if (r.userClipName || r.shotMark) return false;
    if (r.creator || r.creationDate || r.lastUpdatePerson) return false;
    if (r.shooter || r.location || r.device || r.scenario || r.news || r.memo) return false;
    for (const auto& memo : r.memoErrors) {
        // Works on a copy so that the record keeps its flag. A memo that is merely absent from the
        // XML doesn't stop the salvage; one that also has any other error does.
        CMemoError others = memo.second;
        others.notInXml = 0;
        if (others.IsError()) return false;
    }
    if (r.thumbnailFile || r.thumbnailValue) return false;
    if (r.recError) {
        const CClipError::CVideoError& v = r.videoError;
        if (v.noElement || v.videoFormat || v.codec || v.activeLine || v.frameRate ||
            v.timecodeType || v.vfrRatio || v.reserved || v.startBinaryGroup || v.pulldown ||
            v.aspectRatio || v.unusedOffset || v.validAudioFlag)
            return false;
        for (const auto& audio : r.audioErrors) {
            const CAudioError& a = audio.second;
            if (a.noElement || a.reserved || a.noEmptyElement || a.audioFormat ||
                a.samplingRate || a.bitsPerSample)
                return false;
        }
        // The list length includes empty channels, so three files and one gap count as 4 and pass,
        // while three channels in all are refused.
        const std::size_t channels = mx_vecAudio.size();
        if (channels != 0 && channels != 1 && channels != 2 && channels != 4 && channels != 8)
            return false;
        // A recording too short to keep a frame past the tail the salvage drops can only be
        // answered "No Data." by the salvage: it cannot be salvaged.
        if (!IsLongGop()) {
            IFileIOFactory* factory = GetFileIOFactory();
            if (factory && !CSalvage(factory).KeepsAFrame(*this)) return false;
        }
        // The dates matter only if the data source is set and equals 1; then an error in either
        // the start or the end date rules the salvage out.
        if (!mx_vDataSource.IsSet() || mx_vDataSource.Get() != 1) return true;
        if (r.startDate) return false;
        return !r.endDate;
    }
    if (r.videoError.IsError() || !r.audioErrors.empty()) return false;
    if (r.dataSource || r.lastUpdateDate) return false;
    if (r.startDate || r.endDate || r.proxy) return false;
    if (!r.thumbnail) return true;
    // A thumbnail fault is accepted only if the clip has a video item that isn't marked empty; an
    // audio-only clip with this fault can't be salvaged.
    return mx_pVideo != nullptr && !mx_bEmptyVideo;
}

void CClipImp::refuseEssence() {
    mx_bCanPlay = false;
    mx_bCanSalvage = false;
}

// Tests the loaded values against each other and against the data sizes. It can take playing and
// salvage away but grants neither. Without usable video it only forbids playing; if the codec or
// frame rate can't be read, or the codec is AVC LongG, it returns and leaves the earlier verdict
// standing.
void CClipImp::CheckAVMetadata() {
    CVideoGetting video;
    if (GetVideoGetting(video) != CLIP_SUCCESS) {
        mx_bCanPlay = false;
        return;
    }
    CCodec codec;
    unsigned long code = 0;
    if (video.GetCodec(codec) != CLIP_SUCCESS || video.GetFrameRate(code) != CLIP_SUCCESS ||
        codec.IsAvcLongG())
        return;
    const CFrameRate rate(code);
    if (!IsValidCodec(codec, rate)) {
        if (!mx_bKeepAllTexts) HOLLIN_LOG_ERROR("%s in XML file is invalid.", "Codec or FrameRate");
        mx_bError = true;
        refuseEssence();
        return;
    }
    // A codec that is valid but can't be played isn't an error in the file: mx_bError stays as it
    // was, unlike in the branch above, and the clip can still load successfully.
    if (!CanPlayCodec(codec)) {
        refuseEssence();
        return;
    }
    confirmBitsPerSample(codec);
    confirmDataSize(rate, codec);
}

// Checks which codecs go with which scanning. The DV family must be interlaced and 720-line
// AVC-Intra progressive. 1080-line AVC-Intra may be either, except progressive at 50 or 60: a rate
// of 25 progressive passes, 50 progressive fails. Codecs not named here are accepted.
bool CClipImp::IsValidCodec(const CCodec& codec, const CFrameRate& rate) {
    if (codec == CCodec::CONSUMER_DV || codec == CCodec::DVCPRO25 || codec == CCodec::DVCPRO50)
        return !rate.IsProgressive();
    if (codec.IsSubType(CCodec::AVCI_1080))
        return !rate.IsProgressive() || (rate.GetRate() != 60 && rate.GetRate() != 50);
    if (codec.IsSubType(CCodec::AVCI_720)) return rate.IsProgressive();
    return true;
}

// The class matters for AVC-Intra alone, where 50 and 100 are playable; other codecs pass without
// being asked for one.
bool CClipImp::CanPlayCodec(const CCodec& codec) {
    return !codec.IsAvcIntra() || codec.GetClass() == 50 || codec.GetClass() == 100;
}

void CClipImp::confirmBitsPerSample(const CCodec& codec) {
    // All channels must agree on one sample size. It is 16 bits except for AVC-Intra, where the
    // first channel that can tell its size sets the measure: with 24, 24 and 16 the third channel
    // fails. If no channel can tell, 16 stays.
    unsigned long expected = 16;
    if (codec.IsAvcIntra()) {
        for (unsigned long channel = 0; channel < mx_vecAudio.size(); ++channel) {
            CAudioGetting audio;
            unsigned long bits = 0;
            if (GetAudioGetting(channel, audio) == CLIP_SUCCESS &&
                audio.GetBitsPerSample(bits) == CLIP_SUCCESS) {
                expected = bits;
                break;
            }
        }
    }
    for (unsigned long channel = 0; channel < mx_vecAudio.size(); ++channel) {
        CAudioGetting audio;
        // An empty channel also lands here, because GetAudioGetting answers CLIP_ERR_NO_AUDIO, so
        // a clip with a gap in its channels is neither played nor salvaged. A channel that just
        // lacks the value is passed over.
        if (GetAudioGetting(channel, audio) != CLIP_SUCCESS) {
            refuseEssence();
            return;
        }
        unsigned long bits = 0;
        if (audio.GetBitsPerSample(bits) == CLIP_SUCCESS && bits != expected) {
            refuseEssence();
            return;
        }
    }
}

void CClipImp::confirmDataSize(const CFrameRate& rate, const CCodec& codec) {
    CVideoGetting video;
    if (GetVideoGetting(video) != CLIP_SUCCESS || !mx_vDuration.IsSet()) return;
    const unsigned long duration = mx_vDuration.Get();
    const CCalcSize calc(codec, rate);
    const unsigned long long frameSize = calc.GetFrameDataSize();
    // A frame size of 0 gives nothing to compare with, so the video check is left out and the
    // audio check still runs.
    if (frameSize != 0) {
        // For ten frames of 144,000 bytes at least 1,440,000 bytes are expected, or 1,440,512 with
        // AVC-Intra. More is accepted, less is an error. The frame size is held as unsigned long
        // long, so the product is worked out in 64 bits even where long has 32.
        const unsigned long long expected =
            frameSize * duration + (codec.IsAvcIntra() ? 512 : 0);
        unsigned long long size = 0;
        if (video.GetDataSize(size) == CLIP_SUCCESS && size < expected) {
            if (!mx_bKeepAllTexts)
                HOLLIN_LOG(kivo_middle_common::LOG_NOTICE, "%s in XML file is invalid.",
                           "DataSize(Video)");
            mx_bError = true;
            refuseEssence();
            return;
        }
    }
    const unsigned long long samples = calc.DurationToAudioSample(duration);
    for (unsigned long channel = 0; channel < mx_vecAudio.size(); ++channel) {
        CAudioGetting audio;
        unsigned long bits = 0;
        unsigned long long size = 0;
        if (GetAudioGetting(channel, audio) != CLIP_SUCCESS ||
            audio.GetBitsPerSample(bits) != CLIP_SUCCESS ||
            audio.GetDataSize(size) != CLIP_SUCCESS)
            continue;
        const unsigned long long bytes = bits == 16 ? 2 : 3;
        // Allows the audio to fall up to 16 samples short. With 48,000 samples wanted at 16 bits,
        // 95,968 bytes make 47,984 samples and just pass; 95,966 bytes make 47,983 and fail. Any
        // size other than 16 bits is counted as three bytes a sample.
        if (size / bytes + 16 < samples) {
            if (!mx_bKeepAllTexts)
                HOLLIN_LOG(kivo_middle_common::LOG_NOTICE, "%s in XML file is invalid.",
                           "DataSize(Audio)");
            mx_bError = true;
            refuseEssence();
            return;
        }
    }
}

// Tells the location the proxy's format before asking it for the AV file name, so the name is read
// after the format has taken effect. The RTM name comes from the proxy item itself. If the format
// can't be read, 0 is used, as in CreateProxyImp.
long CClipImp::UpdateProxyFileName() {
    if (!mx_pProxy) return CLIP_SUCCESS;
    unsigned long format = 0;
    if (mx_pProxy->GetFileFormat(format) != CLIP_SUCCESS) {
        format = 0;
        HOLLIN_LOG(kivo_middle_common::LOG_NOTICE, "Invalid clip(ClipName = %s).",
                   mx_strClipName.c_str());
    }
    const long status = mx_pLocation->SetProxyFileFormat(mx_strClipName, format);
    std::string av;
    std::string rtm;
    if (mx_pLocation->GetProxyAVFileName(mx_strClipName, av) == CLIP_SUCCESS &&
        mx_pProxy->GetRTMFileName(rtm) == CLIP_SUCCESS)
        mx_pProxy->SetFileNames(av, rtm);
    // Checked only after the names were refreshed, so the proxy gets its names even when the
    // location refuses the format. The clip is then marked faulty, which can turn an otherwise
    // good load into CLIP_ERR_LOADED_WITH_ERRORS.
    if (status != CLIP_SUCCESS) {
        mx_bError = true;
        HOLLIN_LOG_ERROR("Invalid clip(ClipName = %s).", mx_strClipName.c_str());
        return CLIP_ERR_LOADED_WITH_ERRORS;
    }
    return CLIP_SUCCESS;
}

// ---- operations that need the clip XML, and those of a clip being recorded

// Only a clip that loaded with errors can be salvageable (a clip never loaded has none).
bool CClipImp::CanSalvage() {
    CLIP_ACCESS_OR(false);
    return mx_bError && mx_bCanSalvage;
}

// The answers from here on are those of a clip that isn't being recorded: no split size, no sub
// items, no registering or cancelling. getNewVoiceMemoImp passes the IsCreating answer on to each
// new voice memo, so a class that overrides it changes its memos too.
bool CClipImp::IsCreating() { return false; }
unsigned long CClipImp::GetSplitSize() { return 0; }
void CClipImp::SetSplitSize(unsigned long) {}
long CClipImp::GetSubVoiceMemo(unsigned long, IVoiceMemo&) { return CLIP_ERR_NOT_AVAILABLE; }
long CClipImp::DeleteCreatingSubVoiceMemo() { return CLIP_ERR_NOT_AVAILABLE; }
long CClipImp::Register(IClip&) { return CLIP_ERR_NOT_AVAILABLE; }
long CClipImp::RegisterTemp() { return CLIP_ERR_NOT_AVAILABLE; }
long CClipImp::Register3DRight(IClip&) { return CLIP_ERR_NOT_AVAILABLE; }
long CClipImp::Cancel() { return CLIP_ERR_NOT_AVAILABLE; }
long CClipImp::GetSubProxy(IProxy&) { return CLIP_ERR_NOT_AVAILABLE; }
long CClipImp::DeleteSubProxy() { return CLIP_ERR_NOT_AVAILABLE; }
long CClipImp::Reinitialize(IClip&) { return CLIP_ERR_NOT_AVAILABLE; }
IFileIOFactory* CClipImp::GetSubFileIOFactory() { return nullptr; }
ICompoundWriter* CClipImp::GetCompoundWriter() { return nullptr; }

}  // namespace kivo_middle_clip_manager
