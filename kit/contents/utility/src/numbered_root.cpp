/*
 * Keeps the playable clips of one root in play order, and works out which clip of a shot comes
 * next. NumberedRoot holds two queues, clips still to play and clips handed out: GetFront moves a
 * clip from the first to the second, PushFront brings it back, and Rotate starts the used ones
 * over once the first queue is empty. Its rebuild refills the first queue from the root's clip
 * list and takes the start timecode from the first playable clip. ClipOrder walks one shot by
 * offset, each GetClip going on where the last clip ended and telling whether a fade is due.
 */
#include "gorran/numbered_root.h"

#include <algorithm>
#include <cassert>

#include <derrin/shot_manager.h>
#include <hollin/items.h>
#include <hollin/video.h>
#include <yorrin/timecode.h>

using kivo_middle_clip_manager::CClip;
using kivo_middle_clip_manager::CClipIterator;
using kivo_middle_clip_manager::CRelation;
using kivo_middle_clip_manager::CVideoGetting;
using kivo_middle_clip_manager::IClip;
using kivo_middle_clip_manager::IRoot;
using kivo_middle_shot_manager::CShot;
using kivo_middle_shot_manager::CShotManager;
using kivo_middle_shot_manager::IShot;

namespace {

constexpr unsigned long kShooting = 0;  // data source "SHOOTING"

// Finds a clip by name: clips of one name are one clip, whichever handle holds them.
class F_Name {
public:
    explicit F_Name(IClip& clip)
    {
        if (clip.GetName(mx_name) != 0) {
            mx_name.clear();
        }
    }
    bool operator()(CClip& clip) const
    {
        std::string name;
        // A queued clip whose name can't be read never matches, so the search passes over it.
        return clip.GetName(name) == 0 && name == mx_name;
    }

private:
    std::string mx_name;
};

}  // namespace

// mx_timecode has to be null before rebuild runs, because rebuild deletes whatever it holds. The
// playable filter is kept as a bare pointer and not deleted here, so it must outlive this object:
// each Rebuild calls it again.
NumberedRoot::NumberedRoot(unsigned char number, IRoot& root, IPlayable* playable)
    : mx_number(number), mx_timecode(nullptr), mx_playable(playable)
{
    assert(mx_playable != nullptr);
    root.Clone(mx_root);
    rebuild();
}

NumberedRoot::~NumberedRoot() { delete mx_timecode; }

// The value is copied out, so the caller keeps it when a rebuild deletes the held object. On false
// the argument is left untouched.
bool NumberedRoot::GetTimecode(CTimecode& timecode) const
{
    if (mx_timecode == nullptr) {
        return false;
    }
    timecode = *mx_timecode;
    return true;
}

bool NumberedRoot::IsEmpty() const { return mx_clips.empty() && mx_used.empty(); }

bool NumberedRoot::Rotate()
{
    // Clips still waiting block the rotation, so two rounds never mix. With both queues empty the
    // answer is still true and nothing is left to play; IsEmpty tells that case apart.
    if (!mx_clips.empty()) {
        return false;
    }
    mx_clips.swap(mx_used);
    return true;
}

bool NumberedRoot::GetFront(IClip& clip)
{
    assert(!mx_clips.empty());
    // The caller must make sure that a clip is waiting, as front() on an empty queue is undefined.
    // The clip is copied to the back of mx_used before pop_front destroys it, which keeps the play
    // order for the next Rotate.
    mx_clips.front().Clone(clip);
    mx_used.push_back(mx_clips.front());
    mx_clips.pop_front();
    return true;
}

bool NumberedRoot::PushFront(IClip& clip)
{
    if (!mx_root.Include(clip)) {
        return false;
    }
    CClip copy;
    if (clip.Clone(copy) == 0) {
        mx_clips.push_front(copy);
    }
    // The answer tells whether the clip was among the used ones, not whether it was queued.
    return remove(clip, mx_used);
}

bool NumberedRoot::Exist(IClip& clip)
{
    // Only clips still to play count. One handed out by GetFront is found again after PushFront or
    // Rotate.
    return mx_root.Include(clip) && findClip(clip, mx_clips) != mx_clips.end();
}

bool NumberedRoot::Remove(IClip& clip)
{
    if (!mx_root.Include(clip)) {
        return false;
    }
    // The used queue is searched first, and the short circuit takes the clip out of one queue at
    // most.
    return remove(clip, mx_used) || remove(clip, mx_clips);
}

void NumberedRoot::GetClips(std::vector<CClip>& clips)
{
    clips.clear();
    for (const CClip& clip : mx_clips) {
        clips.push_back(clip);
    }
}

void NumberedRoot::Rebuild(std::vector<CShot>* shots)
{
    rebuild();
    // The shots are appended to the caller's list, which is not cleared here. A null pointer just
    // rebuilds the queues.
    if (shots != nullptr) {
        getShots(*shots);
    }
}

void NumberedRoot::rebuild()
{
    // The former state goes first, so no early return below leaves stale clips or a stale timecode
    // behind.
    mx_clips.clear();
    mx_used.clear();
    delete mx_timecode;
    mx_timecode = nullptr;

    CClipIterator list;
    if (mx_root.GetClipList(list) != 0) {
        return;
    }
    for (; list.IsValid(); list.Next()) {
        CClip clip;
        if (list.Get()->Clone(clip) != 0) {
            continue;
        }
        if (mx_playable->IsPlayable(clip)) {
            mx_clips.push_back(clip);
        }
    }
    if (mx_clips.empty()) {
        return;
    }
    CClip& front = mx_clips.front();
    CVideoGetting video;
    if (front.GetVideoGetting(video) != 0) {
        return;
    }
    front.Load();
    // A clip without a readable start timecode leaves none held.
    auto* timecode = new CTimecode();
    if (video.GetStartTimecode(*timecode) != 0) {
        delete timecode;
        return;
    }
    mx_timecode = timecode;
}

void NumberedRoot::getShots(std::vector<CShot>& shots)
{
    for (CClip& clip : mx_clips) {
        CShot shot;
        if (getShot(clip, shot)) {
            shots.push_back(shot);
        }
    }
}

// Keeps a spanned shot from being listed once per clip: only its first clip answers true. For a
// spanned shot of clips A, B and C, A's UMID equals the first one's, while B and C give false. If
// the first clip is not among the clips asked, the shot is not listed at all.
bool NumberedRoot::getShot(IClip& clip, CShot& shot)
{
    if (CShotManager::getImp()->GetShotFromClip(shot, clip) != 0) {
        return false;
    }
    if (!shot.IsSpanned()) {
        return true;
    }
    CClipIterator list;
    if (shot.GetClipList(list) != 0 || !list.IsValid()) {
        return false;
    }
    CClip first;
    if (list.Get()->Clone(first) != 0) {
        return false;
    }
    std::string firstUMID, clipUMID;
    if (first.GetUMID(firstUMID) != 0 || clip.GetUMID(clipUMID) != 0) {
        return false;
    }
    return firstUMID == clipUMID;
}

NumberedRoot::Queue::iterator NumberedRoot::findClip(IClip& clip, Queue& queue)
{
    return std::find_if(queue.begin(), queue.end(), F_Name(clip));
}

bool NumberedRoot::remove(IClip& clip, Queue& queue)
{
    const auto found = findClip(clip, queue);
    if (found == queue.end()) {
        return false;
    }
    queue.erase(found);
    return true;
}

ClipOrder::ClipOrder(IClip& clip, IShot& shot) : mx_offset(0)
{
    shot.Clone(mx_shot);
    // The next clip is expected where this one ends: an offset of 300 with a duration of 200 gives
    // 500.
    mx_offset = getNextOffset(clip);
}

bool ClipOrder::GetClip(IClip& clip, bool& fade)
{
    if (mx_shot.GetClipCount() == 0) {
        return false;
    }
    CClipIterator list;
    if (mx_shot.GetClipList(list) != 0) {
        return false;
    }
    fade = true;
    for (; list.IsValid(); list.Next()) {
        CClip next;
        if (list.Get()->Clone(next) != 0) {
            continue;
        }
        // The first clip in list order that is not behind mx_offset is taken. With 500 expected,
        // clips at 0 and 300 are skipped; one at 500 gets getFade's answer, and one at 600 keeps
        // the fade.
        const unsigned long offset = getOffsetInShot(next);
        if (offset < mx_offset) {
            continue;
        }
        // A clip that starts later than expected follows a gap: it keeps the fade.
        if (offset == mx_offset) {
            fade = getFade(next);
        }
        unsigned long duration = 0;
        if (next.GetDuration(duration) != 0) {
            return false;
        }
        // Counted from the clip's real start, so a gap moves the expectation along: a clip at 600
        // lasting 200 makes it 800.
        mx_offset = offset + duration;
        next.Clone(clip);
        return true;
    }
    return false;
}

bool ClipOrder::GetClips(std::vector<CClip>& clips)
{
    CClipIterator list;
    if (mx_shot.GetClipList(list) != 0) {
        return false;
    }
    for (; list.IsValid(); list.Next()) {
        CClip clip;
        // Lists what GetClip has yet to reach, without moving mx_offset.
        if (list.Get()->Clone(clip) == 0 && getOffsetInShot(clip) >= mx_offset) {
            clips.push_back(clip);
        }
    }
    return !clips.empty();
}

unsigned long ClipOrder::getOffsetInShot(IClip& clip)
{
    CRelation relation;
    unsigned long offset = 0;
    // A clip without a readable offset counts as starting at 0, so GetClip takes it only while
    // mx_offset is 0.
    if (clip.GetRelation(relation) != 0 || relation.GetOffsetInShot(offset) != 0) {
        return 0;
    }
    return offset;
}

unsigned long ClipOrder::getNextOffset(IClip& clip)
{
    unsigned long duration = 0;
    // An answer of 0 makes GetClip start from the beginning of the shot.
    if (clip.GetDuration(duration) != 0) {
        return 0;
    }
    return getOffsetInShot(clip) + duration;
}

bool ClipOrder::getFade(IClip& clip)
{
    unsigned long source = 0;
    // Material from this source never fades, whatever its relation says. For the rest, only a
    // readable flag marking the clip as continuous with the previous one prevents the fade;
    // anything unreadable keeps it.
    if (clip.GetDataSource(source) == 0 && source == kShooting) {
        return false;
    }
    CRelation relation;
    if (clip.GetRelation(relation) != 0) {
        return true;
    }
    bool continuous = false;
    if (relation.GetPrevContinuousFlag(continuous) != 0) {
        return true;
    }
    return !continuous;
}
