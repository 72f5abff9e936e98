// Handles of the single-value items: each forwards to its bound item and answers 0xFFFCFFF6
// while bound to none.
#include <hollin/clip_status.h>
#include <hollin/items.h>

namespace kivo_middle_clip_manager {

namespace {

// Holds the one null test that the status methods below share. The caller reads getImp() once and
// passes the pointer in, and the lambda runs only with a real item, which is why it can take a
// reference. It also runs before this call returns, so capturing the caller's arguments by
// reference is enough. The item's own status comes back unchanged. While the handle is unbound the
// lambda is skipped, so an output argument keeps whatever the caller had put in it.
template <class I, class Call>
long forward(I* imp, Call call) {
    // Both arms become the long status, so this helper suits calls that answer with a status.
    // GetDataSize, which answers with a size, makes its own test instead.
    return imp ? call(*imp) : CLIP_ERR_UNBOUND;
}

}  // namespace

// The offset has a getter here and no matching setter, unlike the clip names and UMIDs that
// follow.
long CRelation::GetOffsetInShot(unsigned long& offset) {
    return forward(getImp(), [&](IRelation& i) { return i.GetOffsetInShot(offset); });
}
long CRelation::GetShotUMID(std::string& umid) {
    return forward(getImp(), [&](IRelation& i) { return i.GetShotUMID(umid); });
}
// The text goes to the item as it stands. Nothing is checked on the way, so a refusal of a bad
// value can come only from the bound item, and the status matters even when the handle is known to
// be bound.
long CRelation::SetShotUMID(const std::string& umid) {
    return forward(getImp(), [&](IRelation& i) { return i.SetShotUMID(umid); });
}
long CRelation::GetTopClipName(std::string& name) {
    return forward(getImp(), [&](IRelation& i) { return i.GetTopClipName(name); });
}
long CRelation::SetTopClipName(const std::string& name) {
    return forward(getImp(), [&](IRelation& i) { return i.SetTopClipName(name); });
}
long CRelation::GetTopUMID(std::string& umid) {
    return forward(getImp(), [&](IRelation& i) { return i.GetTopUMID(umid); });
}
long CRelation::SetTopUMID(const std::string& umid) {
    return forward(getImp(), [&](IRelation& i) { return i.SetTopUMID(umid); });
}
long CRelation::GetTopKivoSerialNo(std::string& serial) {
    return forward(getImp(), [&](IRelation& i) { return i.GetTopKivoSerialNo(serial); });
}
long CRelation::SetTopKivoSerialNo(const std::string& serial) {
    return forward(getImp(), [&](IRelation& i) { return i.SetTopKivoSerialNo(serial); });
}
long CRelation::GetPrevClipName(std::string& name) {
    return forward(getImp(), [&](IRelation& i) { return i.GetPrevClipName(name); });
}
long CRelation::SetPrevClipName(const std::string& name) {
    return forward(getImp(), [&](IRelation& i) { return i.SetPrevClipName(name); });
}
long CRelation::GetPrevUMID(std::string& umid) {
    return forward(getImp(), [&](IRelation& i) { return i.GetPrevUMID(umid); });
}
long CRelation::SetPrevUMID(const std::string& umid) {
    return forward(getImp(), [&](IRelation& i) { return i.SetPrevUMID(umid); });
}
long CRelation::GetPrevKivoSerialNo(std::string& serial) {
    return forward(getImp(), [&](IRelation& i) { return i.GetPrevKivoSerialNo(serial); });
}
long CRelation::SetPrevKivoSerialNo(const std::string& serial) {
    return forward(getImp(), [&](IRelation& i) { return i.SetPrevKivoSerialNo(serial); });
}
// The flag comes back through the reference, while the returned long is the status. Testing the
// return value as if it were the flag would mix the two up.
long CRelation::GetPrevContinuousFlag(bool& flag) {
    return forward(getImp(), [&](IRelation& i) { return i.GetPrevContinuousFlag(flag); });
}
long CRelation::SetPrevContinuousFlag(bool flag) {
    return forward(getImp(), [&](IRelation& i) { return i.SetPrevContinuousFlag(flag); });
}
// The previous and the next clip are cleared by separate calls on the same bound item. The handle
// keeps no copy of the fields, so a later GetPrevClipName asks the item again and sees the cleared
// state.
long CRelation::ClearPrev() {
    return forward(getImp(), [&](IRelation& i) { return i.ClearPrev(); });
}
long CRelation::GetNextClipName(std::string& name) {
    return forward(getImp(), [&](IRelation& i) { return i.GetNextClipName(name); });
}
long CRelation::SetNextClipName(const std::string& name) {
    return forward(getImp(), [&](IRelation& i) { return i.SetNextClipName(name); });
}
long CRelation::GetNextUMID(std::string& umid) {
    return forward(getImp(), [&](IRelation& i) { return i.GetNextUMID(umid); });
}
long CRelation::SetNextUMID(const std::string& umid) {
    return forward(getImp(), [&](IRelation& i) { return i.SetNextUMID(umid); });
}
long CRelation::GetNextKivoSerialNo(std::string& serial) {
    return forward(getImp(), [&](IRelation& i) { return i.GetNextKivoSerialNo(serial); });
}
long CRelation::SetNextKivoSerialNo(const std::string& serial) {
    return forward(getImp(), [&](IRelation& i) { return i.SetNextKivoSerialNo(serial); });
}
long CRelation::ClearNext() {
    return forward(getImp(), [&](IRelation& i) { return i.ClearNext(); });
}
// The lambda's parameter type has to match the item type that this class's getImp() returns, here
// IDevice. A method copied from another handle class without changing it does not compile.
long CDevice::GetManufacturer(std::string& value) {
    return forward(getImp(), [&](IDevice& i) { return i.GetManufacturer(value); });
}
long CDevice::SetManufacturer(const std::string& value) {
    return forward(getImp(), [&](IDevice& i) { return i.SetManufacturer(value); });
}
long CDevice::GetSerialNo(std::string& value) {
    return forward(getImp(), [&](IDevice& i) { return i.GetSerialNo(value); });
}
long CDevice::SetSerialNo(const std::string& value) {
    return forward(getImp(), [&](IDevice& i) { return i.SetSerialNo(value); });
}
long CDevice::GetModelName(std::string& value) {
    return forward(getImp(), [&](IDevice& i) { return i.GetModelName(value); });
}
long CDevice::SetModelName(const std::string& value) {
    return forward(getImp(), [&](IDevice& i) { return i.SetModelName(value); });
}
long CThumbnail::GetFileName(std::string& name) {
    return forward(getImp(), [&](IThumbnail& i) { return i.GetFileName(name); });
}
long CThumbnail::GetFrameOffset(unsigned long& offset) {
    return forward(getImp(), [&](IThumbnail& i) { return i.GetFrameOffset(offset); });
}
long CThumbnail::SetFrameOffset(unsigned long offset) {
    return forward(getImp(), [&](IThumbnail& i) { return i.SetFrameOffset(offset); });
}
// Width and height travel in separate calls with separate statuses. After SetWidth and before
// SetHeight the item can hold a new width beside the old height.
long CThumbnail::GetWidth(unsigned long& width) {
    return forward(getImp(), [&](IThumbnail& i) { return i.GetWidth(width); });
}
long CThumbnail::SetWidth(unsigned long width) {
    return forward(getImp(), [&](IThumbnail& i) { return i.SetWidth(width); });
}
long CThumbnail::GetHeight(unsigned long& height) {
    return forward(getImp(), [&](IThumbnail& i) { return i.GetHeight(height); });
}
long CThumbnail::SetHeight(unsigned long height) {
    return forward(getImp(), [&](IThumbnail& i) { return i.SetHeight(height); });
}
// Answers with a size and no status, so an unbound handle gives 0. CLIP_ERR_UNBOUND would be taken
// here for a huge byte count. A result of 0 therefore does not tell an unbound handle from an item
// that reports no data.
unsigned long CThumbnail::GetDataSize() {
    IThumbnail* imp = getImp();
    return imp ? imp->GetDataSize() : 0;
}
// No length goes with the pointer, so the callee cannot tell how much room there is. Ask
// GetDataSize() first and bring a buffer of at least that many bytes.
long CThumbnail::GetData(unsigned char* buffer) {
    return forward(getImp(), [&](IThumbnail& i) { return i.GetData(buffer); });
}
// Takes no length either: how many bytes are read is settled by the item, and `bytes` must point
// at that many.
long CThumbnail::SetData(const unsigned char* bytes) {
    return forward(getImp(), [&](IThumbnail& i) { return i.SetData(bytes); });
}
long CNews::GetReporter(std::string& value) {
    return forward(getImp(), [&](INews& i) { return i.GetReporter(value); });
}
long CNews::SetReporter(const std::string& value) {
    return forward(getImp(), [&](INews& i) { return i.SetReporter(value); });
}
// Clearing is a call of its own, apart from setting an empty text, so the item is able to tell the
// two requests apart.
long CNews::ClearReporter() {
    return forward(getImp(), [&](INews& i) { return i.ClearReporter(); });
}
long CNews::GetPurpose(std::string& value) {
    return forward(getImp(), [&](INews& i) { return i.GetPurpose(value); });
}
long CNews::SetPurpose(const std::string& value) {
    return forward(getImp(), [&](INews& i) { return i.SetPurpose(value); });
}
long CNews::ClearPurpose() {
    return forward(getImp(), [&](INews& i) { return i.ClearPurpose(); });
}
long CNews::GetObject(std::string& value) {
    return forward(getImp(), [&](INews& i) { return i.GetObject(value); });
}
long CNews::SetObject(const std::string& value) {
    return forward(getImp(), [&](INews& i) { return i.SetObject(value); });
}
long CNews::ClearObject() {
    return forward(getImp(), [&](INews& i) { return i.ClearObject(); });
}
long CScenario::GetProgramName(std::string& value) {
    return forward(getImp(), [&](IScenario& i) { return i.GetProgramName(value); });
}
long CScenario::SetProgramName(const std::string& value) {
    return forward(getImp(), [&](IScenario& i) { return i.SetProgramName(value); });
}
// The scene number and the status are both integers: the number arrives in `value`, the status is
// the return value. Use `value` only after the status says success.
long CScenario::GetSceneNo(unsigned long& value) {
    return forward(getImp(), [&](IScenario& i) { return i.GetSceneNo(value); });
}
long CScenario::SetSceneNo(unsigned long value) {
    return forward(getImp(), [&](IScenario& i) { return i.SetSceneNo(value); });
}
long CScenario::ClearSceneNo() {
    return forward(getImp(), [&](IScenario& i) { return i.ClearSceneNo(); });
}
long CScenario::GetTakeNo(unsigned long& value) {
    return forward(getImp(), [&](IScenario& i) { return i.GetTakeNo(value); });
}
long CScenario::SetTakeNo(unsigned long value) {
    return forward(getImp(), [&](IScenario& i) { return i.SetTakeNo(value); });
}
long CScenario::ClearTakeNo() {
    return forward(getImp(), [&](IScenario& i) { return i.ClearTakeNo(); });
}
// Altitude is a signed long, so a height below zero, such as -30, reaches the caller or the item
// unchanged.
long CShootingLocation::GetAltitude(long& value) {
    return forward(getImp(), [&](IShootingLocation& i) { return i.GetAltitude(value); });
}
long CShootingLocation::SetAltitude(long value) {
    return forward(getImp(), [&](IShootingLocation& i) { return i.SetAltitude(value); });
}
long CShootingLocation::GetLongitude(double& value) {
    return forward(getImp(), [&](IShootingLocation& i) { return i.GetLongitude(value); });
}
// There is no range test or rounding here, for longitude or for latitude. A double outside the
// usual degrees, or a NaN, reaches the item as given, and the item's status is the answer.
long CShootingLocation::SetLongitude(double value) {
    return forward(getImp(), [&](IShootingLocation& i) { return i.SetLongitude(value); });
}
long CShootingLocation::GetLatitude(double& value) {
    return forward(getImp(), [&](IShootingLocation& i) { return i.GetLatitude(value); });
}
long CShootingLocation::SetLatitude(double value) {
    return forward(getImp(), [&](IShootingLocation& i) { return i.SetLatitude(value); });
}
long CShootingLocation::GetSource(unsigned long& value) {
    return forward(getImp(), [&](IShootingLocation& i) { return i.GetSource(value); });
}
long CShootingLocation::SetSource(unsigned long value) {
    return forward(getImp(), [&](IShootingLocation& i) { return i.SetSource(value); });
}
// On an unbound handle `value` keeps its old text. A string reused over several handles would
// still show the previous place name unless the status is checked.
long CShootingLocation::GetPlaceName(std::string& value) {
    return forward(getImp(), [&](IShootingLocation& i) { return i.GetPlaceName(value); });
}
long CShootingLocation::SetPlaceName(const std::string& value) {
    return forward(getImp(), [&](IShootingLocation& i) { return i.SetPlaceName(value); });
}

}  // namespace kivo_middle_clip_manager
