// Taking the first timecode slot out of master mobs and the source mobs they reach: the last
// edit of a master clip whose timecode already lives in its source-file mob.
#include "aaf_util_internal.h"
#include "frame/aaf_utils.h"

namespace Vesk::AAFUtils {

using namespace detail;

namespace {

constexpr int32_t kFailed = static_cast<int32_t>(0x80000008u);

// Removes the mob's first slot whose data definition is of timecode kind; later ones stay.
void RemoveFirstTimecodeSlot(IAAFMob* mob) {
    aafNumSlots_t count = 0;
    lorncheck(mob->CountSlots(&count));
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFMobSlot> slot;
        lorncheck(mob->GetSlotAt(i, &slot));
        LornPtr<IAAFDataDef> dataDef;
        lorncheck(slot->GetDataDef(&dataDef));
        aafBoolean_t timecode = kAAFFalse;
        lorncheck(Require<IAAFDataDef3>(dataDef.get(), IID_IAAFDataDef3)->IsTimecodeKind(&timecode));
        if (timecode != kAAFFalse) {
            lorncheck(mob->RemoveSlotAt(i));
            return;
        }
    }
}

// Any failure is reported as one code; what was removed before it stays removed.
template <class Body>
int32_t FailureAsOne(Body body) noexcept {
    const int32_t result = Answer([&] {
        body();
        return 0;
    });
    return result < 0 ? kFailed : 0;
}

}  // namespace

int32_t RemoveTimeCodeFromMasterMob(IAAFFile* file) {
    if (file == nullptr) {
        return kInvalidArg;
    }
    return FailureAsOne([&] {
        LornPtr<IAAFHeader> header;
        lorncheck(file->GetHeader(&header));
        aafSearchCrit_t criteria{};
        criteria.searchTag = kAAFByMobKind;
        criteria.tags.mobKind = kAAFMasterMob;
        LornPtr<IEnumAAFMobs> mobs;
        lorncheck(header->GetMobs(&criteria, &mobs));
        for (;;) {
            LornPtr<IAAFMob> mob;
            if (mobs->NextOne(&mob) != 0) {
                break;
            }
            RemoveFirstTimecodeSlot(mob.get());
        }
    });
}

int32_t RemoveTimeCodeFromFileMob(IAAFFile* file) {
    if (file == nullptr) {
        return kInvalidArg;
    }
    return FailureAsOne([&] {
        LornPtr<IAAFMob> master;
        lorncheck(GetMasterMob(file, &master));
        LornPtrList<IAAFMob> sources;
        lorncheck(FindSourceMobs(master.get(), sources));
        for (IAAFMob* source : sources) {
            RemoveFirstTimecodeSlot(source);
        }
    });
}

}  // namespace Vesk::AAFUtils
