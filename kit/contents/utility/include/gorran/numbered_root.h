// Walking aids over the clips of card roots and shots for callers outside the kit.
//
// NumberedRoot keeps the queue of one root's clips that a caller's filter accepts, hands them
// out front first, remembers what it handed out, can put one back and start a new pass. It also
// keeps the start timecode of the first queued clip and lists the shots that begin at its clips.
//
// ClipOrder walks the clips of one shot in order, starting behind a given clip, and tells for
// each step whether the picture continues seamlessly or needs a fade.
//
// Neither logs or throws; one caller at a time per object.
#pragma once

#include <derrin/shot.h>
#include <hollin/clip_handle.h>
#include <tarnel/root.h>

#include <list>
#include <string>
#include <vector>

class CTimecode;

// The caller's filter.
class IPlayable {
public:
    // True when the clip is to be queued.
    virtual bool IsPlayable(kivo_middle_clip_manager::IClip& clip) = 0;
    virtual ~IPlayable() = default;
};

class NumberedRoot {
public:
    using CClip = kivo_middle_clip_manager::CClip;
    using IClip = kivo_middle_clip_manager::IClip;
    using CShot = kivo_middle_shot_manager::CShot;

    // `playable` is not owned and must outlive this object.
    NumberedRoot(unsigned char number, kivo_middle_clip_manager::IRoot& root, IPlayable* playable);
    ~NumberedRoot();
    NumberedRoot(const NumberedRoot&) = delete;
    NumberedRoot& operator=(const NumberedRoot&) = delete;

    // The first queued clip's start timecode at the last rebuild; false when none is held.
    bool GetTimecode(CTimecode& timecode) const;
    // True when neither a clip to hand out nor a handed-out one is left.
    bool IsEmpty() const;
    // Starts a new pass over the handed-out clips, in the order they were handed out; false
    // while clips are still to be handed out.
    bool Rotate();
    // Hands out the front clip (precondition: one is queued).
    bool GetFront(IClip& clip);
    // Puts a clip of the root at the front; true when it had been handed out.
    bool PushFront(IClip& clip);
    // True when a clip of the root with the same name is still to be handed out.
    bool Exist(IClip& clip);
    // Drops the clip of the same name, handed out or not; true when one was dropped.
    bool Remove(IClip& clip);
    // The clips still to be handed out, front first.
    void GetClips(std::vector<CClip>& clips);
    // Queues the root's accepted clips anew; with `shots`, appends the shots that begin at them.
    void Rebuild(std::vector<CShot>* shots);

private:
    // Clip handles are not assignable: a list keeps them in place.
    using Queue = std::list<CClip>;

    void rebuild();
    void getShots(std::vector<CShot>& shots);
    bool getShot(IClip& clip, CShot& shot);
    Queue::iterator findClip(IClip& clip, Queue& queue);
    bool remove(IClip& clip, Queue& queue);

    unsigned char mx_number;
    kivo_middle_clip_manager::CRoot mx_root;
    Queue mx_clips;
    Queue mx_used;
    CTimecode* mx_timecode;
    IPlayable* mx_playable;
};

class ClipOrder {
public:
    using CClip = kivo_middle_clip_manager::CClip;
    using IClip = kivo_middle_clip_manager::IClip;

    // Starts just behind `clip` in `shot`.
    ClipOrder(IClip& clip, kivo_middle_shot_manager::IShot& shot);

    // The next clip of the shot; `fade` tells whether a fade leads into it. False at the end.
    bool GetClip(IClip& clip, bool& fade);
    // Appends every clip from the current position on, in the shot's order, without moving;
    // true when `clips` is not empty afterwards.
    bool GetClips(std::vector<CClip>& clips);

private:
    unsigned long getOffsetInShot(IClip& clip);
    unsigned long getNextOffset(IClip& clip);
    bool getFade(IClip& clip);

    kivo_middle_shot_manager::CShot mx_shot;
    unsigned long mx_offset;
};
