// The relation snapshot and the order tests between two clips.
#include <derrin/relation_holder.h>

#include <hollin/clip.h>

#include "ShotLog.h"

namespace kivo_middle_shot_manager {

// Copies a clip's relation, duration and UMID so that order tests can run on offsets without
// asking the clip again. A holder without a readable relation is invalid, and the comparisons
// either refuse it or treat it as starting at 0. The free functions compare the end of one holder
// with the start of the next. The snapshot does not follow later changes to the clip.
CRelationHolder::CRelationHolder(IClip& clip) {
    mx_bLongGop = clip.IsLongGop();
    mx_bValid = clip.GetRelation(mx_relation) == 0;
    if (clip.GetDuration(mx_ulDuration) != 0) mx_ulDuration = 0;
    if (clip.GetUMID(mx_strClipUMID) != 0 && !mx_bValid) {
        // Neither UMID nor relation: the clip has not been loaded yet.
        mx_strClipUMID.clear();
        if (clip.Load() == 0) mx_bValid = clip.GetRelation(mx_relation) == 0;
    }
}

unsigned long CRelationHolder::getOffset() {
    DERRIN_ASSERT(IsValid());
    unsigned long ul = 0;
    DERRIN_ASSERT(GetRelation().GetOffsetInShot(ul) == 0);
    return ul;
}

unsigned long CRelationHolder::GetOffset() { return mx_bValid ? getOffset() : 0; }

unsigned long CRelationHolder::GetNextOffset() {
    // One past the clip's end: offset 100 with duration 50 gives 150. Without a relation the clip
    // counts as starting at 0.
    return mx_bValid ? getOffset() + mx_ulDuration : mx_ulDuration;
}

bool CRelationHolder::IsFirst() {
    // For long-GOP clips the offset does not count; the absence of a previous UMID decides.
    if (!mx_bLongGop && mx_bValid && getOffset() != 0) return false;
    std::string umid;
    return mx_relation.GetPrevUMID(umid) != 0;
}

bool CRelationHolder::IsLast() {
    if (!mx_bValid) return true;
    std::string umid;
    return mx_relation.GetNextUMID(umid) != 0;
}

std::string CRelationHolder::getTopUmid() {
    std::string s;
    DERRIN_ASSERT(mx_relation.GetTopUMID(s) == 0);
    return s;
}

std::string CRelationHolder::getPrevUmid() {
    std::string s;
    DERRIN_ASSERT(mx_relation.GetPrevUMID(s) == 0);
    return s;
}

bool CRelationHolder::Include(CRelationHolder& other) {
    if (!mx_bValid || !other.mx_bValid) return false;
    const unsigned long position = other.getOffset();
    // The range is half open: offset 100 and duration 50 cover 100 to 149, and a duration of 0
    // covers nothing.
    return getOffset() <= position && position < GetNextOffset();
}

// Equal means the same start offset; UMIDs and durations are not compared, and two invalid holders
// are unequal.
bool CRelationHolder::operator==(CRelationHolder& other) {
    return mx_bValid && other.mx_bValid && getOffset() == other.getOffset();
}

bool CRelationHolder::operator<(CRelationHolder& other) {
    // Nothing sorts before an invalid right side, while an invalid left side counts as offset 0.
    if (!other.mx_bValid) return false;
    return GetOffset() < other.getOffset();
}

bool CRelationHolder::Recreate(IClip& clip, unsigned long offset, const std::string& shotUMID) {
    CRelation old;
    // An existing relation has to go before a new one is created; if its deletion fails, the
    // holder stays as it was.
    if (clip.GetRelation(old) == 0 && clip.DeleteRelation() != 0) return false;
    mx_bValid = clip.CreateRelation(offset, mx_relation) == 0;
    mx_bLongGop = clip.IsLongGop();
    if (mx_relation.SetShotUMID(shotUMID) != 0) return false;
    if (clip.GetDuration(mx_ulDuration) != 0) mx_ulDuration = 0;
    return true;
}

bool IsRelationConnected(CRelationHolder& a, CRelationHolder& b) {
    return a.IsValid() && b.IsValid() && a.GetNextOffset() == b.getOffset();
}

// Unlike IsRelationConnected this permits a gap: an end of 100 accepts a start of 120.
bool InOrder(CRelationHolder& a, CRelationHolder& b) {
    return a.IsValid() && b.IsValid() && a.GetNextOffset() <= b.getOffset();
}

bool IsRightOrder(CRelationHolder& a, CRelationHolder& b) {
    if (!a.IsValid() || !b.IsValid()) return false;
    // Card data decides whether the connections exist: an absent one is an answer, not a fault.
    std::string topA, topB;
    if (a.GetRelation().GetTopUMID(topA) != 0 || b.GetRelation().GetTopUMID(topB) != 0)
        return false;
    if (topA != topB) return false;
    const unsigned long end = a.GetNextOffset();
    const unsigned long start = b.getOffset();
    // Unequal borders settle it: end 100 with start 120 is right, with start 90 wrong. When they
    // touch, b must name a as its predecessor.
    if (end != start) return end < start;
    std::string prev;
    if (b.GetRelation().GetPrevUMID(prev) != 0) return false;
    return a.GetClipUMID() == prev;
}

}  // namespace kivo_middle_shot_manager
