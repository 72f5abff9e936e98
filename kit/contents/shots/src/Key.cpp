// Keys of shots: every clip of one chain on Kivo cards gives its top clip's name and card serial
// number; a clip without relation its own name under "@"; a long-GOP chain its top UMID.
#include <derrin/item_in_shot.h>

#include <hollin/clip.h>
#include <hollin/location_id.h>

#include "ShotLog.h"

namespace kivo_middle_shot_manager {

using kivo_middle_clip_manager::CLocationID;

// Builds the strings that group clips into shots: two text parts joined by a mark character, so
// name A1 and serial S9 with TOP_CARD give A1_=_S9. GetKey tries the chain's top first and falls
// back to the clip itself. An empty key is the sign of failure in all the Get methods, so callers
// must test for it.
CKey::CKey(const std::string& first, const std::string& second, Type type)
    : std::string(first + "_" + getMarkString(type) + "_" + second) {}

char CKey::getMarkString(Type type) {
    switch (type) {
        case TOP_CARD: return '=';
        case TOP_OTHER: return '*';
        case SELF_NO_RELATION: return '@';
        case SELF_RELATION: return '+';
    }
    return '&';
}

// Bounds for a search in an ordered container: prefix A1 gives A1 and A1z, and the key A1_=_S9
// lies between them because '_' sorts below 'z'.
std::pair<std::string, std::string> CKey::EqualRange(const std::string& prefix) {
    return {prefix, prefix + "z"};
}

CKey CKey::GetTopKey(IClip& clip) {
    CTopConnection top(clip);
    if (!top.IsValid()) return CKey();
    const CLocationID* pid = clip.GetLocationID();
    if (!pid) {
        DERRIN_LOG_NULL("pid");
        return CKey();
    }
    const Type type = pid->GetType() == CLocationID::KIVO ? TOP_CARD : TOP_OTHER;
    if (clip.IsLongGop()) {
        std::string umid;
        if (top.GetUMID(umid) != 0) return CKey();
        return CKey(umid, "", type);
    }
    std::string name, serialNo;
    if (top.GetName(name) != 0 || top.GetKivoSerialNo(serialNo) != 0) return CKey();
    // A top without a card serial borrows from the clip's own location: first its serial number,
    // then its directory.
    if (serialNo.empty()) serialNo = pid->GetSerialNo();
    if (serialNo.empty()) serialNo = pid->GetDirectory();
    return CKey(name, serialNo, type);
}

CKey CKey::GetSelfKey(IClip& clip) {
    std::string name;
    if (clip.GetName(name) != 0) return CKey();
    const CLocationID* pid = clip.GetLocationID();
    if (!pid) {
        DERRIN_LOG_NULL("pid");
        return CKey();
    }
    const std::string& second =
        pid->GetType() != CLocationID::KIVO ? pid->GetDirectory() : pid->GetSerialNo();
    CRelation relation;
    // Whether a relation can be read picks the mark; its content is not used.
    return CKey(name, second, clip.GetRelation(relation) == 0 ? SELF_RELATION : SELF_NO_RELATION);
}

CKey CKey::GetKey(IClip& clip) {
    CKey key = GetTopKey(clip);
    return key.empty() ? GetSelfKey(clip) : key;
}

}  // namespace kivo_middle_shot_manager
