// The connection views of a clip's relation and the relation end points of a recording.
#include <derrin/item_in_shot.h>

#include <hollin/clip.h>
#include <hollin/creating_clip_handle.h>

namespace kivo_middle_shot_manager {

// Fills the end point with the clip's identity. The reads stop at the first failure, so an earlier
// field may already be overwritten while mx_bValid keeps its old value; the flag is set only after
// all three reads have succeeded.
long CRelationInfo::Set(IClip& clip, unsigned long offset) {
    long status = clip.GetUMID(mx_strClipUMID);
    if (status == 0) status = clip.GetName(mx_strClipName);
    if (status == 0) status = clip.GetKivoSerialNo(mx_strKivoSerialNo);
    if (status != 0) return status;
    mx_bValid = true;
    // Zero means "no offset given" and keeps the stored one: after a call with 300, a second call
    // with 0 still leaves 300.
    if (offset != 0) mx_ulOffset = offset;
    return 0;
}

// Takes the right eye's UMID and name from the clip being recorded, but the serial number from the
// caller. The offset is not touched, so one set earlier stays in force.
long CRelationInfo::Set(CCreatingClip& clip, const std::string& serialNo) {
    long status = clip.Get3DRightUMID(mx_strClipUMID);
    if (status == 0) status = clip.Get3DRightName(mx_strClipName);
    if (status != 0) return status;
    mx_strKivoSerialNo = serialNo;
    mx_bValid = true;
    return 0;
}

// The clip's kind and the lack of a serial number are read once here and steer every later name
// and serial access of this view.
CConnection::CConnection(IClip& clip) : mx_pRelation(std::make_unique<CRelationHolder>(clip)) {
    mx_bLongGop = clip.IsLongGop();
    std::string serialNo;
    // The status is not looked at; the flag depends only on whether the string is empty
    // afterwards.
    clip.GetKivoSerialNo(serialNo);
    mx_bNoSerial = serialNo.empty();
}

CConnection::~CConnection() = default;

// Long-GOP relations are linked by UMID alone. The write is skipped yet reported as success, so
// SetFrom can run the same steps for both kinds.
long CConnection::SetName(const std::string& name) { return mx_bLongGop ? 0 : setName(name); }

// For a long-GOP clip an empty name comes with status 0, so callers must not take success as proof
// that there is a name.
long CConnection::GetName(std::string& name) {
    if (!mx_bLongGop) return getName(name);
    name.clear();
    return 0;
}

long CConnection::GetKivoSerialNo(std::string& serialNo) {
    if (!mx_bNoSerial && !mx_bLongGop) return getKivoSerialNo(serialNo);
    serialNo.clear();
    return 0;
}

// A clip without a serial number of its own stores an empty one whatever the caller passes;
// IsConnected fills that gap when it compares.
long CConnection::SetKivoSerialNo(const std::string& serialNo) {
    if (mx_bLongGop) return 0;
    return setKivoSerialNo(mx_bNoSerial ? std::string() : serialNo);
}

// The kind of the clip passed in decides how much is compared: a long-GOP clip needs only an equal
// UMID, another one needs equal name, serial number and UMID. A failed read counts as not
// connected.
bool CConnection::IsConnected(IClip& clip, const std::string& serialNo) {
    if (!IsValid()) return false;
    if (!clip.IsLongGop()) {
        std::string name, clipName;
        if (GetName(name) != 0 || clip.GetName(clipName) != 0 || name != clipName) return false;
        std::string serial, clipSerial;
        if (GetKivoSerialNo(serial) != 0) return false;
        // An empty stored serial stands for the one the caller supplies, which
        // CIteminShot::IsConnected takes from the clip holding this connection. Stored "" with
        // "A1" passed in therefore matches a clip whose serial is "A1".
        if (serial.empty()) serial = serialNo;
        if (clip.GetKivoSerialNo(clipSerial) != 0 || serial != clipSerial) return false;
    }
    std::string umid, clipUMID;
    return GetUMID(umid) == 0 && clip.GetUMID(clipUMID) == 0 && umid == clipUMID;
}

namespace {

// The info's fields read as a clip's would be, never failing.
struct InfoSource {
    CRelationInfo& info;
    long GetUMID(std::string& s) { return s = info.mx_strClipUMID, 0; }
    long GetName(std::string& s) { return s = info.mx_strClipName, 0; }
    long GetKivoSerialNo(std::string& s) { return s = info.mx_strKivoSerialNo, 0; }
};

// The UMID first (a connection that names another UMID stays as it is), then name and serial
// number; read failures are answered at once, write failures after both writes.
template <class Source>
long SetFrom(CConnection& connection, Source& source) {
    std::string umid, current;
    long status = source.GetUMID(umid);
    if (status != 0) return status;
    // A UMID that cannot be read is taken as a connection not yet set, and only then is the UMID
    // written.
    if (connection.GetUMID(current) != 0) {
        if ((status = connection.SetUMID(umid)) != 0) return status;
    } else if (current != umid) {
        // Nothing has been written at this point, so a refused connection keeps its old name and
        // serial number too.
        return -1;
    }
    std::string name, serialNo;
    if ((status = source.GetName(name)) != 0) return status;
    // The status is held back so that a failed name write does not stop the serial number from
    // being written; if both fail, the name's code is returned.
    const long named = connection.SetName(name);
    if ((status = source.GetKivoSerialNo(serialNo)) != 0) return status;
    const long serial = connection.SetKivoSerialNo(serialNo);
    return named != 0 ? named : serial;
}

}  // namespace

long CConnection::Set(IClip& clip) { return SetFrom(*this, clip); }

long CConnection::Set(CRelationInfo& info) {
    InfoSource source{info};
    return SetFrom(*this, source);
}

// Copies what the other view points at, not the clip that owns the view, so a top can be handed
// from clip to clip. A top view of a long-GOP clip supplies an empty name and serial number.
long CConnection::Set(CTopConnection& top) { return SetFrom(*this, top); }

long CTopConnection::SetUMID(const std::string& umid) { return getRelation().SetTopUMID(umid); }
long CTopConnection::GetUMID(std::string& umid) { return getRelation().GetTopUMID(umid); }
// The top cannot be cleared through this view: it refuses and leaves the relation alone, unlike
// the previous and next views.
long CTopConnection::Clear() { return -1; }
long CTopConnection::setName(const std::string& name) { return getRelation().SetTopClipName(name); }
long CTopConnection::getName(std::string& name) { return getRelation().GetTopClipName(name); }
long CTopConnection::setKivoSerialNo(const std::string& serialNo) {
    return getRelation().SetTopKivoSerialNo(serialNo);
}
long CTopConnection::getKivoSerialNo(std::string& serialNo) {
    return getRelation().GetTopKivoSerialNo(serialNo);
}

long CPrevConnection::SetUMID(const std::string& umid) { return getRelation().SetPrevUMID(umid); }
long CPrevConnection::GetUMID(std::string& umid) { return getRelation().GetPrevUMID(umid); }
long CPrevConnection::Clear() { return getRelation().ClearPrev(); }
long CPrevConnection::setName(const std::string& name) {
    return getRelation().SetPrevClipName(name);
}
long CPrevConnection::getName(std::string& name) { return getRelation().GetPrevClipName(name); }
long CPrevConnection::setKivoSerialNo(const std::string& serialNo) {
    return getRelation().SetPrevKivoSerialNo(serialNo);
}
long CPrevConnection::getKivoSerialNo(std::string& serialNo) {
    return getRelation().GetPrevKivoSerialNo(serialNo);
}

long CNextConnection::SetUMID(const std::string& umid) { return getRelation().SetNextUMID(umid); }
long CNextConnection::GetUMID(std::string& umid) { return getRelation().GetNextUMID(umid); }
long CNextConnection::Clear() { return getRelation().ClearNext(); }
long CNextConnection::setName(const std::string& name) {
    return getRelation().SetNextClipName(name);
}
long CNextConnection::getName(std::string& name) { return getRelation().GetNextClipName(name); }
long CNextConnection::setKivoSerialNo(const std::string& serialNo) {
    return getRelation().SetNextKivoSerialNo(serialNo);
}
long CNextConnection::getKivoSerialNo(std::string& serialNo) {
    return getRelation().GetNextKivoSerialNo(serialNo);
}

}  // namespace kivo_middle_shot_manager
