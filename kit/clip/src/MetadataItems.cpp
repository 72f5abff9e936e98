// The single-value metadata items of a clip: their value rules and refusals.
#include "MetadataItems.h"

#include <hollin/clip_status.h>
#include <hollin/essence_factory.h>

#include <wendal/file_io.h>

#include "ClipLog.h"
#include "ItemText.h"

// Every item operation first asks whether the clip still lets the item be used.
#define HOLLIN_ITEM_ACCESS() \
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.")

namespace kivo_middle_clip_manager {

namespace {

// A text setter's common path: access, then the text rule, then store.
long setText(CComponentImp& item, CValue<std::string>& field, const std::string& value,
             unsigned long max, const char* function) {
    // Access is tested before the value, so a bad text on an inaccessible item reports
    // CLIP_ERR_ACCESS. The caller passes its own __func__, which makes the log name the public
    // setter.
    HOLLIN_REFUSE_AT(function, !item.CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    HOLLIN_REFUSE_AT(function, !IsValidItemText(value, max), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = \"%s\").", value.c_str());
    // Reached after both checks, so a refused text leaves the earlier value in place.
    field.Set(value);
    return CLIP_SUCCESS;
}

long getField(CComponentImp& item, CValue<std::string>& field, std::string& out,
              const char* function) {
    // An inaccessible item is refused before the field is looked at, so the caller can tell "no
    // access" from whatever get() reports for an unset field.
    HOLLIN_REFUSE_AT(function, !item.CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    return item.get(field, out);
}

// Clearing a field that is already unset succeeds as well.
long clearField(CComponentImp& item, CValue<std::string>& field, const char* function) {
    HOLLIN_REFUSE_AT(function, !item.CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    field.Clear();
    return CLIP_SUCCESS;
}

// An exact length in bytes for UMIDs, while the serial number length below is an upper limit.
constexpr unsigned long kUMIDLength = 64;
constexpr unsigned long kSerialNoLength = 20;
constexpr unsigned long kThumbnailWidth = 80;
constexpr unsigned long kThumbnailHeight = 60;
// Height used when the constructor is given a one-file path; the width is the same for both kinds
// of clip.
constexpr unsigned long kOneFileThumbnailHeight = 45;
// The media type for which a one-file clip's bitmap is read from the thumbnail's own file name.
constexpr unsigned long kMediaTypeOwnThumbnail = 3;

}  // namespace

// ---- relation

CRelationImp::CRelationImp(unsigned long offsetInShot, CRefer& clip, unsigned long clipNameLength)
    : CComponentImp(clip), mx_ulOffsetInShot(offsetInShot), mx_ulClipNameLength(clipNameLength) {}

CRelationImp::~CRelationImp() = default;

// An implementation can't be bound to another one, so this refuses. The other items here answer
// the same way.
bool CRelationImp::SetImp(IRelation*, CRefer*) { return false; }

// The offset is given at construction, so there is no "not set" answer for it.
long CRelationImp::GetOffsetInShot(unsigned long& offset) {
    HOLLIN_ITEM_ACCESS();
    offset = mx_ulOffsetInShot;
    return CLIP_SUCCESS;
}

long CRelationImp::setUMID(CValue<std::string>& field, const std::string& umid,
                           const char* function) {
    HOLLIN_REFUSE_AT(function, !CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    // The length must match exactly: 63 or 65 bytes are refused, and so is an empty string, which
    // means that a UMID can't be cleared by setting it to nothing.
    HOLLIN_REFUSE_AT(function, umid.size() != kUMIDLength || !CXMLConvert::IsXMLText(umid),
                     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = \"%s\").", umid.c_str());
    field.Set(umid);
    return CLIP_SUCCESS;
}

long CRelationImp::setClipName(CValue<std::string>& field, const std::string& name,
                               const char* function) {
    // A length of 0 marks a clip for which linking by clip name isn't available. This is tested
    // before access, so such a clip answers CLIP_ERR_NOT_AVAILABLE even when the item can't be
    // accessed.
    HOLLIN_REFUSE_AT(function, mx_ulClipNameLength == 0, CLIP_ERR_NOT_AVAILABLE,
                     "Cannot call this function.");
    HOLLIN_REFUSE_AT(function, !CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    // The name must have exactly the length given at construction: if that is 8, names of 7 or 9
    // bytes are refused.
    HOLLIN_REFUSE_AT(function,
                     name.size() != mx_ulClipNameLength || !CXMLConvert::IsXMLText(name),
                     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = \"%s\").", name.c_str());
    field.Set(name);
    return CLIP_SUCCESS;
}

long CRelationImp::setSerialNo(CValue<std::string>& field, const std::string& serial,
                               const char* function) {
    // Serial numbers depend on the same switch as clip names: a clip name length of 0 turns off
    // both. UMIDs have no such condition.
    HOLLIN_REFUSE_AT(function, mx_ulClipNameLength == 0, CLIP_ERR_NOT_AVAILABLE,
                     "Cannot call this function.");
    HOLLIN_REFUSE_AT(function, !CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    // Here the length is a maximum: 20 bytes pass and 21 don't. It is counted in bytes by size(),
    // not by the rule of IsValidItemText.
    HOLLIN_REFUSE_AT(function,
                     serial.size() > kSerialNoLength || !CXMLConvert::IsXMLText(serial),
                     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = \"%s\").", serial.c_str());
    field.Set(serial);
    return CLIP_SUCCESS;
}

// The accessors below differ just in the field they name. The rule comes from the helper chosen:
// setUMID, setClipName or setSerialNo.
long CRelationImp::GetShotUMID(std::string& umid) {
    return getField(*this, mx_shotUMID, umid, __func__);
}
long CRelationImp::SetShotUMID(const std::string& umid) {
    return setUMID(mx_shotUMID, umid, __func__);
}
// The getter doesn't test the clip name length. Where names aren't available the setter can't
// store one, so the field is simply read as it stands.
long CRelationImp::GetTopClipName(std::string& name) {
    return getField(*this, mx_topClipName, name, __func__);
}
long CRelationImp::SetTopClipName(const std::string& name) {
    return setClipName(mx_topClipName, name, __func__);
}
long CRelationImp::GetTopUMID(std::string& umid) {
    return getField(*this, mx_topUMID, umid, __func__);
}
long CRelationImp::SetTopUMID(const std::string& umid) {
    return setUMID(mx_topUMID, umid, __func__);
}
long CRelationImp::GetTopKivoSerialNo(std::string& serial) {
    return getField(*this, mx_topSerialNo, serial, __func__);
}
long CRelationImp::SetTopKivoSerialNo(const std::string& serial) {
    return setSerialNo(mx_topSerialNo, serial, __func__);
}
long CRelationImp::GetPrevClipName(std::string& name) {
    return getField(*this, mx_prevClipName, name, __func__);
}
long CRelationImp::SetPrevClipName(const std::string& name) {
    return setClipName(mx_prevClipName, name, __func__);
}
long CRelationImp::GetPrevUMID(std::string& umid) {
    return getField(*this, mx_prevUMID, umid, __func__);
}
long CRelationImp::SetPrevUMID(const std::string& umid) {
    return setUMID(mx_prevUMID, umid, __func__);
}
long CRelationImp::GetPrevKivoSerialNo(std::string& serial) {
    return getField(*this, mx_prevSerialNo, serial, __func__);
}
long CRelationImp::SetPrevKivoSerialNo(const std::string& serial) {
    return setSerialNo(mx_prevSerialNo, serial, __func__);
}
// The flag has three states: unset, false and true. The status tells unset apart from false, so
// check it before using the flag.
long CRelationImp::GetPrevContinuousFlag(bool& flag) {
    HOLLIN_ITEM_ACCESS();
    return get(mx_prevContinuous, flag);
}
long CRelationImp::SetPrevContinuousFlag(bool flag) {
    HOLLIN_ITEM_ACCESS();
    mx_prevContinuous.Set(flag);
    return CLIP_SUCCESS;
}
// Clears the whole link to the previous clip in one call, so that no name, UMID, serial number or
// flag of a former neighbour stays behind. The shot, top and next fields are kept.
long CRelationImp::ClearPrev() {
    HOLLIN_ITEM_ACCESS();
    mx_prevClipName.Clear();
    mx_prevUMID.Clear();
    mx_prevSerialNo.Clear();
    mx_prevContinuous.Clear();
    return CLIP_SUCCESS;
}
long CRelationImp::GetNextClipName(std::string& name) {
    return getField(*this, mx_nextClipName, name, __func__);
}
long CRelationImp::SetNextClipName(const std::string& name) {
    return setClipName(mx_nextClipName, name, __func__);
}
long CRelationImp::GetNextUMID(std::string& umid) {
    return getField(*this, mx_nextUMID, umid, __func__);
}
long CRelationImp::SetNextUMID(const std::string& umid) {
    return setUMID(mx_nextUMID, umid, __func__);
}
long CRelationImp::GetNextKivoSerialNo(std::string& serial) {
    return getField(*this, mx_nextSerialNo, serial, __func__);
}
long CRelationImp::SetNextKivoSerialNo(const std::string& serial) {
    return setSerialNo(mx_nextSerialNo, serial, __func__);
}
// The counterpart of ClearPrev, with three fields: the continuous flag is stored for the previous
// side alone.
long CRelationImp::ClearNext() {
    HOLLIN_ITEM_ACCESS();
    mx_nextClipName.Clear();
    mx_nextUMID.Clear();
    mx_nextSerialNo.Clear();
    return CLIP_SUCCESS;
}

// ---- device

CDeviceImp::CDeviceImp(CRefer& clip) : CComponentImp(clip) {}
CDeviceImp::~CDeviceImp() = default;
bool CDeviceImp::SetImp(IDevice*, CRefer*) { return false; }

long CDeviceImp::GetManufacturer(std::string& value) {
    return getField(*this, mx_manufacturer, value, __func__);
}
long CDeviceImp::SetManufacturer(const std::string& value) {
    // The limit is judged by IsValidItemText, as with the other device texts; the manufacturer and
    // model name allow 30 and the serial number 20.
    return setText(*this, mx_manufacturer, value, 30, __func__);
}
long CDeviceImp::GetSerialNo(std::string& value) {
    return getField(*this, mx_serialNo, value, __func__);
}
// The device's own serial number isn't tied to the clip name length, unlike the serial numbers in
// a relation.
long CDeviceImp::SetSerialNo(const std::string& value) {
    return setText(*this, mx_serialNo, value, 20, __func__);
}
long CDeviceImp::GetModelName(std::string& value) {
    return getField(*this, mx_modelName, value, __func__);
}
long CDeviceImp::SetModelName(const std::string& value) {
    return setText(*this, mx_modelName, value, 30, __func__);
}

// ---- thumbnail

CThumbnailImp::CThumbnailImp(const std::string& fileName, const std::string& oneFilePath,
                             CRefer& clip, IFileIOFactory* factory)
    : CComponentImp(clip),
      mx_ulWidth(kThumbnailWidth),
      mx_ulHeight(oneFilePath.empty() ? kThumbnailHeight : kOneFileThumbnailHeight),
      mx_strFileName(fileName) {
    // A one-file clip carries its bitmap inside the clip file, unless its medium keeps
    // thumbnails apart.
    const bool inClipFile = !oneFilePath.empty() &&
                            (!factory || factory->GetMediaType() != kMediaTypeOwnThumbnail);
    // Three cases: without a one-file path the data comes from fileName; with one it comes from
    // the clip file; with one on a medium of type 3 it comes from fileName again. A null factory
    // counts as the second case. The height follows the path alone, so the third case still has 45
    // and not 60. mx_pData owns the object returned, and the methods below allow for it being
    // null.
    mx_pData.reset(
        CEssenceFactory::CreateThumbnailData(inClipFile ? oneFilePath : fileName, factory,
                                             inClipFile));
}

CThumbnailImp::~CThumbnailImp() = default;
bool CThumbnailImp::SetImp(IThumbnail*, CRefer*) { return false; }

// Returns the name given at construction, even when the bitmap itself is inside the clip file.
long CThumbnailImp::GetFileName(std::string& name) {
    HOLLIN_ITEM_ACCESS();
    if (mx_strFileName.empty()) return CLIP_ERR_NOT_SET;
    name = mx_strFileName;
    return CLIP_SUCCESS;
}

long CThumbnailImp::GetFrameOffset(unsigned long& offset) {
    HOLLIN_ITEM_ACCESS();
    return get(mx_frameOffset, offset);
}

// Set this before SetData, which passes the offset stored at that moment; a later change here
// doesn't touch a bitmap already handed over.
long CThumbnailImp::SetFrameOffset(unsigned long offset) {
    HOLLIN_ITEM_ACCESS();
    mx_frameOffset.Set(offset);
    return CLIP_SUCCESS;
}

long CThumbnailImp::GetWidth(unsigned long& width) {
    HOLLIN_ITEM_ACCESS();
    width = mx_ulWidth;
    return CLIP_SUCCESS;
}

long CThumbnailImp::SetWidth(unsigned long width) {
    HOLLIN_ITEM_ACCESS();
    // 80 is the one width accepted, so the assignment below can't change the value.
    HOLLIN_REFUSE_IF(width != kThumbnailWidth, CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", width);
    mx_ulWidth = width;
    return CLIP_SUCCESS;
}

long CThumbnailImp::GetHeight(unsigned long& height) {
    HOLLIN_ITEM_ACCESS();
    height = mx_ulHeight;
    return CLIP_SUCCESS;
}

long CThumbnailImp::SetHeight(unsigned long height) {
    HOLLIN_ITEM_ACCESS();
    // Compared with the current height, not with a constant, because it is 60 or 45 depending on
    // the clip. On success there is nothing to store: a clip with 45 accepts 45 and refuses 60.
    HOLLIN_REFUSE_IF(height != mx_ulHeight, CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", height);
    return CLIP_SUCCESS;
}

// Without a data object the size is 0, while GetData and SetData answer CLIP_ERR_NULL_POINTER.
unsigned long CThumbnailImp::GetDataSize() { return mx_pData ? mx_pData->GetSize() : 0; }

// The buffer comes without a length, so the caller has to make it large enough beforehand;
// GetDataSize gives the size.
long CThumbnailImp::GetData(unsigned char* buffer) {
    if (!mx_pData) return CLIP_ERR_NULL_POINTER;
    return mx_pData->GetData(buffer);
}

long CThumbnailImp::SetData(const unsigned char* bytes) {
    if (!mx_pData) return CLIP_ERR_NULL_POINTER;
    // An unset frame offset is still 0: the bitmap is then written for the first frame.
    return mx_pData->SetData(mx_frameOffset.Get(), bytes);
}

// ---- news

CNewsImp::CNewsImp(CRefer& clip) : CComponentImp(clip) {}
CNewsImp::~CNewsImp() = default;
bool CNewsImp::SetImp(INews*, CRefer*) { return false; }

long CNewsImp::GetReporter(std::string& value) {
    return getField(*this, mx_reporter, value, __func__);
}
long CNewsImp::SetReporter(const std::string& value) {
    // The reporter is limited to 30, the purpose and object below to 100 each.
    return setText(*this, mx_reporter, value, 30, __func__);
}
// Removes the value altogether, which differs from storing another text: the field becomes unset.
long CNewsImp::ClearReporter() { return clearField(*this, mx_reporter, __func__); }
long CNewsImp::GetPurpose(std::string& value) {
    return getField(*this, mx_purpose, value, __func__);
}
long CNewsImp::SetPurpose(const std::string& value) {
    return setText(*this, mx_purpose, value, 100, __func__);
}
long CNewsImp::ClearPurpose() { return clearField(*this, mx_purpose, __func__); }
long CNewsImp::GetObject(std::string& value) {
    return getField(*this, mx_object, value, __func__);
}
long CNewsImp::SetObject(const std::string& value) {
    return setText(*this, mx_object, value, 100, __func__);
}
long CNewsImp::ClearObject() { return clearField(*this, mx_object, __func__); }

// ---- scenario

CScenarioImp::CScenarioImp(CRefer& clip) : CComponentImp(clip) {}
CScenarioImp::~CScenarioImp() = default;
bool CScenarioImp::SetImp(IScenario*, CRefer*) { return false; }

long CScenarioImp::GetProgramName(std::string& value) {
    return getField(*this, mx_programName, value, __func__);
}
long CScenarioImp::SetProgramName(const std::string& value) {
    return setText(*this, mx_programName, value, 100, __func__);
}
long CScenarioImp::GetSceneNo(unsigned long& value) {
    HOLLIN_ITEM_ACCESS();
    return get(mx_sceneNo, value);
}
long CScenarioImp::SetSceneNo(unsigned long value) {
    HOLLIN_ITEM_ACCESS();
    // Scene numbers start at 1. Zero isn't a way to say "none"; ClearSceneNo does that.
    HOLLIN_REFUSE_IF(value == 0, CLIP_ERR_INVALID_ARG, "Invalid argument(arg = %lu).", value);
    return set(mx_sceneNo, value);
}
long CScenarioImp::ClearSceneNo() {
    HOLLIN_ITEM_ACCESS();
    mx_sceneNo.Clear();
    return CLIP_SUCCESS;
}
long CScenarioImp::GetTakeNo(unsigned long& value) {
    HOLLIN_ITEM_ACCESS();
    return get(mx_takeNo, value);
}
long CScenarioImp::SetTakeNo(unsigned long value) {
    HOLLIN_ITEM_ACCESS();
    // The same rule as for scenes: 0 is refused and ClearTakeNo removes the number. Scene and take
    // are independent, so clearing one keeps the other.
    HOLLIN_REFUSE_IF(value == 0, CLIP_ERR_INVALID_ARG, "Invalid argument(arg = %lu).", value);
    return set(mx_takeNo, value);
}
long CScenarioImp::ClearTakeNo() {
    HOLLIN_ITEM_ACCESS();
    mx_takeNo.Clear();
    return CLIP_SUCCESS;
}

// ---- shooting location

CShootingLocationImp::CShootingLocationImp(CRefer& clip) : CComponentImp(clip) {}
CShootingLocationImp::~CShootingLocationImp() = default;
bool CShootingLocationImp::SetImp(IShootingLocation*, CRefer*) { return false; }

long CShootingLocationImp::GetAltitude(long& value) {
    HOLLIN_ITEM_ACCESS();
    // The altitude is stored as unsigned long, so it is read into a local of that type and cast
    // back. The caller's value is written on success only.
    unsigned long bits = 0;
    const long status = get(mx_altitude, bits);
    if (status == CLIP_SUCCESS) value = static_cast<long>(bits);
    return status;
}
long CShootingLocationImp::SetAltitude(long value) {
    HOLLIN_ITEM_ACCESS();
    // Both limits are included. The check is made on the signed value, before the cast, since a
    // negative altitude becomes a huge number once it is unsigned.
    HOLLIN_REFUSE_IF(value < -999999 || value > 999999, CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %ld).", value);
    // The cast keeps the bits: -1 is stored as the largest unsigned long, and GetAltitude's cast
    // turns it back into -1.
    return set(mx_altitude, static_cast<unsigned long>(value));
}
long CShootingLocationImp::GetLongitude(double& value) {
    HOLLIN_ITEM_ACCESS();
    return get(mx_longitude, value);
}
// The limits lie 0.000001 beyond 180 to let rounding through: 180.0000005 is accepted and stored
// as given, 180.00001 is refused. The log prints five decimals, so a refused 180.000002 appears
// there as 180.00000.
long CShootingLocationImp::SetLongitude(double value) {
    HOLLIN_ITEM_ACCESS();
    // Written so that NaN fails too.
    HOLLIN_REFUSE_IF(!(value >= -180.000001 && value <= 180.000001), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %.5f).", value);
    return set(mx_longitude, value);
}
long CShootingLocationImp::GetLatitude(double& value) {
    HOLLIN_ITEM_ACCESS();
    return get(mx_latitude, value);
}
long CShootingLocationImp::SetLatitude(double value) {
    HOLLIN_ITEM_ACCESS();
    // Negated for the same reason as in SetLongitude, with the same margin around 90.
    HOLLIN_REFUSE_IF(!(value >= -90.000001 && value <= 90.000001), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %.5f).", value);
    return set(mx_latitude, value);
}
long CShootingLocationImp::GetSource(unsigned long& value) {
    HOLLIN_ITEM_ACCESS();
    return get(mx_source, value);
}
long CShootingLocationImp::SetSource(unsigned long value) {
    HOLLIN_ITEM_ACCESS();
    // Accepts 0, 1 and 2. Since 0 is a real value, an unset source is told apart by the status of
    // GetSource.
    HOLLIN_REFUSE_IF(value > 2, CLIP_ERR_INVALID_ARG, "Invalid argument(arg = %lu).", value);
    return set(mx_source, value);
}
long CShootingLocationImp::GetPlaceName(std::string& value) {
    return getField(*this, mx_placeName, value, __func__);
}
long CShootingLocationImp::SetPlaceName(const std::string& value) {
    return setText(*this, mx_placeName, value, 100, __func__);
}

}  // namespace kivo_middle_clip_manager
