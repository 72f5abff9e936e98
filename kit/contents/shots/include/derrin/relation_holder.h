// CRelationHolder: one snapshot of a clip's relation (whether it has one, its offset in the
// shot, the clip's duration and UMID), and the order tests between two snapshots. Offsets and
// durations are frames. The snapshot does not follow later changes of the clip: make one per
// question. Recreate is the only operation that writes (a new relation at an offset with a shot
// UMID, every connection empty); it saves nothing.
#pragma once

#include <hollin/items.h>

#include <string>

namespace kivo_middle_clip_manager {
class IClip;
}

namespace kivo_middle_shot_manager {

using kivo_middle_clip_manager::CRelation;
using kivo_middle_clip_manager::IClip;

class CRelationHolder {
public:
    CRelationHolder() = default;
    // Loads a clip whose UMID cannot be read and which shows no relation (not loaded yet).
    explicit CRelationHolder(IClip& clip);
    CRelationHolder(const CRelationHolder&) = delete;
    CRelationHolder& operator=(const CRelationHolder&) = delete;

    bool IsValid() const { return mx_bValid; }
    CRelation& GetRelation() { return mx_relation; }
    bool IsLongGop() const { return mx_bLongGop; }
    unsigned long GetDuration() const { return mx_ulDuration; }
    const std::string& GetClipUMID() const { return mx_strClipUMID; }

    // Requires a valid snapshot whose offset reads (stops otherwise).
    unsigned long getOffset();
    // The offset, 0 without relation.
    unsigned long GetOffset();
    // The first frame after the clip: offset + duration, the duration alone without relation.
    unsigned long GetNextOffset();
    // A non-long-GOP clip with a relation at an offset other than 0 is never first; otherwise
    // first exactly when it has no previous connection.
    bool IsFirst();
    // True without relation or without next connection.
    bool IsLast();
    // Both require the connection to read (stop otherwise).
    std::string getTopUmid();
    std::string getPrevUmid();

    // Both valid and this offset <= other offset < this next offset.
    bool Include(CRelationHolder& other);
    bool operator==(CRelationHolder& other);
    bool operator<(CRelationHolder& other);

    // Replaces the clip's relation by a new one at `offset` holding `shotUMID`; false when the
    // old one cannot be deleted (nothing changed), or the new one cannot be made or take the UMID.
    bool Recreate(IClip& clip, unsigned long offset, const std::string& shotUMID);

private:
    CRelation mx_relation;
    bool mx_bValid = false;
    bool mx_bLongGop = false;
    unsigned long mx_ulDuration = 0;
    std::string mx_strClipUMID;
};

// Both valid and b starts where a ends.
bool IsRelationConnected(CRelationHolder& a, CRelationHolder& b);
// Both valid and b starts at or after the end of a.
bool InOrder(CRelationHolder& a, CRelationHolder& b);
// Whether b may follow a in one chain: the same top clip, a gap but no overlap, and where they
// abut b names a as its previous clip. A snapshot whose top or previous UMID cannot be read
// (card data) answers false.
bool IsRightOrder(CRelationHolder& a, CRelationHolder& b);

}  // namespace kivo_middle_shot_manager
