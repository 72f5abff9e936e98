// AAF mob helpers every bundle builds its master clips with: lookups, slot walks and lengths,
// free slot ids, translation between edit rates, the source-file mob of a master mob, import of
// a clip between AAF files and removal of timecode slots.
//
// Functions answering a result catch inside: a thrown int (a failed AAF call through lorncheck)
// becomes the result, anything else 0x8000FFFF. Functions marked "throws" let the int escape.
#pragma once

#include <cstdint>
#include <vector>

#include "aaf/AAFTypes.h"
#include "drusk/vesk_string.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"

class IAAFComponent;
class IAAFDataDef;
class IAAFFile;
class IAAFMob;
class IAAFMobSlot;
class IAAFObject;
class IAAFSequence;

namespace Vesk {
namespace AAFUtils {

// Results of these helpers beyond the framework's own codes.
inline constexpr int32_t kResultWalkStopped = static_cast<int32_t>(0x80000007u);   // a callback said stop
inline constexpr int32_t kResultNotFound = static_cast<int32_t>(0xA000006Fu);      // no such slot or mob
inline constexpr int32_t kResultNoEditRate = static_cast<int32_t>(0xA000006Au);    // no valid rate for TC1
inline constexpr int32_t kResultMasterMobMismatch = static_cast<int32_t>(0x80120108u);

// Data-definition kinds (GetDataDefType), first matching test wins.
enum : int32_t {
    kDataDefMatte = 0,
    kDataDefPicture = 1,
    kDataDefPictureWithMatte = 2,
    kDataDefSound = 3,
    kDataDefEdgecode = 4,
    kDataDefTimecode = 5,
    kDataDefAuxiliary = 6,
    kDataDefDescriptiveMetadata = 7,
    kDataDefOther = 8,
    kDataDefDataEssence = 9,  // none of the above, and the data-essence track definition
};

struct _AAFMobSlotInfo {
    uint32_t slotID = 0;
    int32_t dataDefType = kDataDefOther;
    VeskString name;
    uint32_t physicalNum = 0;
    int64_t origin = 0;             // timeline slots only
    aafRational_t editRate{0, 0};   // timeline slots only
};

struct _AAFMobInfo {
    aafMobID_t mobID{};
    int32_t kind = 0;  // AAF mob kind: 0 composition, 1 master, 2 file, 3 tape, 4 film, 7 physical
    uint32_t slotCount = 0;
    aafTimeStamp_t createTime{};
    aafTimeStamp_t modTime{};
    VeskString className;
    VeskString name;
};

// Contexts of the slot-walk callbacks; the first field is the record's own size.
struct SlotLengthContext {
    uint32_t size = sizeof(SlotLengthContext);
    int64_t length = 0;
};
struct SourceMobsContext {
    uint32_t size = sizeof(SourceMobsContext);
    bool collectMobs = false;
    bool collectMobIDs = false;
    LornPtrList<IAAFMob>* mobs = nullptr;
    std::vector<aafMobID_t>* mobIDs = nullptr;
};
static_assert(sizeof(SlotLengthContext) == 16 && sizeof(SourceMobsContext) == 24);

// Sees each leaf component of a slot; false stops the walk.
typedef bool (*SlotCallback)(IAAFMobSlot* slot, IAAFComponent* component, void* context);

// The framework's identifier comparison serves AAF UIDs too (aafUID_t is lornUID).
using ::IsEqualUID;
bool IsEqualMobID(const aafMobID_t& a, const aafMobID_t& b);
// The id of a mob derived from `master`: byte 13 (the instance number's first byte) set to
// `instance`, or to the value after it when the master's byte 13 already holds it. Files of other
// writers carry any instance number, and a derived mob that kept the master's id could not be
// added beside it.
aafMobID_t DerivedMobID(aafMobID_t master, aafUInt8 instance = 0xA1);

// `position` counted at `from` as edit units of `to`: the nearest unit, halves rounded up
// (floor(x + 1/2)) for negative values as for positive ones, computed exactly and clamped to the
// 64-bit range. Equal rates give the value back unchanged; so does a rate that cannot be divided
// by (zero numerator of `from`, zero denominator of `to`).
long long TranslatePosition(long long position, const aafRational_t& from, const aafRational_t& to);
long long TranslateLength(long long length, const aafRational_t& from, const aafRational_t& to);

// The kind of a data definition (kDataDef...). Throws.
int32_t GetDataDefType(IAAFDataDef* dataDef);
int32_t GetMobSlotInfo(IAAFMobSlot* slot, _AAFMobSlotInfo* info);
// The first master mob of the file.
int32_t GetMasterMob(IAAFFile* file, IAAFMob** mob);
// The file's mob with `mobID`, answering `iid`.
int32_t GetMob(IAAFFile* file, const aafMobID_t& mobID, const IID& iid, void** out);
// The AAF mob kind. Throws (0x80000001 for a mob of no known kind).
int32_t GetMobKind(IAAFMob* mob);
// The name of the object's AAF class; empty when it cannot be had.
VeskString GetAAFClassName(IAAFObject* object);

// Hands every leaf component of the slot (or of `component` when given) to `callback`, depth
// first, in sequence order.
int32_t EnumerateMobSlot(IAAFMobSlot* slot, IAAFComponent* component, SlotCallback callback, void* context);
// Adds the component's length to a SlotLengthContext. Throws.
bool CalculateSlotLengthCallback(IAAFMobSlot* slot, IAAFComponent* component, void* context);
// The sum of the lengths of the slot's leaf components. Throws.
long long CalculateSlotLength(IAAFMobSlot* slot);
// The slot's segment, or the first-level components of its sequence.
int32_t GetAllComponents(IAAFMobSlot* slot, LornPtrList<IAAFComponent>& list);
// Collects the mobs (once each) and mob ids a source clip refers to into a SourceMobsContext.
bool EnumSrcMobsCallback(IAAFMobSlot* slot, IAAFComponent* component, void* context);
// Appends the mobs of the file that the mob's source clips reach, each once. kResultNotFound
// when the list is empty afterwards.
int32_t FindSourceMobs(IAAFMob* mob, LornPtrList<IAAFMob>& mobs);
// The first slot with the id (`slot` may be null to test only).
int32_t FindSlot(IAAFMob* mob, const unsigned int& slotID, IAAFMobSlot** slot);
// The first id from `first` upward that no slot uses; 1 for a mob without slots. Throws.
unsigned int FindUsableSlotID(IAAFMob* mob, unsigned int first);
int32_t GetMobInfo(IAAFMob* mob, _AAFMobInfo* info);

// Adds the source-file mob beneath the source mobs of a master mob (null: the file's first):
// id derived with 0xA1 (DerivedMobID), an import descriptor locating the source mobs' essence, a slot
// per picture and sound slot, and "TC1"; the source mobs' clips are re-pointed at it. On failure
// the file is left as it was.
int32_t GenerateSFILEMobForMasterMob(IAAFFile* file, IAAFMob* masterMob, IAAFMob** newMob);

// Mob import: destination first, then source.
int32_t EnsureGetMob(IAAFFile* destFile, IAAFFile* srcFile, IAAFMob* srcMob, IAAFMob** destMob);
int32_t AppendComponent(IAAFFile* file, IAAFMob* mob, IAAFMobSlot* slot, IAAFComponent* component);
int32_t CreateNewSlot(IAAFFile* destFile, IAAFMob* destMob, IAAFFile* srcFile, IAAFMob* srcMob,
                      IAAFMobSlot* srcSlot, IAAFMobSlot** newSlot, unsigned int slotID);
int32_t RefreshSequenceLength(IAAFFile* file, IAAFMob* mob, IAAFMobSlot* slot);
int32_t CalculateLeadingSpaceOfComponent(IAAFFile* file, IAAFMob* mob, IAAFMobSlot* slot, unsigned int index,
                                         aafRational_t editRate, long long* position);
int32_t LocateComponent(IAAFFile* file, IAAFMob* mob, IAAFMobSlot* slot, long long position,
                        aafRational_t editRate, IAAFComponent** component, unsigned int* index);
int32_t AAFImportComponent(IAAFFile* destFile, IAAFMob* destMob, IAAFMobSlot* destSlot, IAAFFile* srcFile,
                           IAAFMob* srcMob, IAAFMobSlot* srcSlot, IAAFComponent* srcComponent, unsigned int index);
int32_t AAFImportSequence(IAAFFile* destFile, IAAFMob* destMob, IAAFMobSlot* destSlot, IAAFFile* srcFile,
                          IAAFMob* srcMob, IAAFMobSlot* srcSlot, IAAFSequence* srcSequence);
int32_t AAFImportSlot(IAAFFile* destFile, IAAFMob* destMob, IAAFFile* srcFile, IAAFMob* srcMob,
                      IAAFMobSlot* srcSlot, unsigned int slotID);
int32_t AAFImportMob(IAAFFile* destFile, IAAFMob* destMob, IAAFFile* srcFile, IAAFMob* srcMob);
// Merges the source file's master mob, and what it references, into the destination. Unless
// `skipMasterMobCheck`, a destination whose master mob has another id is refused with
// kResultMasterMobMismatch (callers pass false).
int32_t AAFImportClip(IAAFFile* destFile, IAAFFile* srcFile, bool skipMasterMobCheck);

// Take the first timecode slot out of every master mob, or out of every source mob the file's
// master mob reaches. 0x80000008 when any step fails (removals made stay).
int32_t RemoveTimeCodeFromMasterMob(IAAFFile* file);
int32_t RemoveTimeCodeFromFileMob(IAAFFile* file);

}  // namespace AAFUtils
}  // namespace Vesk
