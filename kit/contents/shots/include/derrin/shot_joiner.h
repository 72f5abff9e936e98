// Joining shots: a recording that spans cards can end up as several shots (each card's clips
// are sorted when that card loads, a card may be missing for a while, a cut-off recording leaves
// its chain open). The joiner makes one shot of the clips of shots that belong together,
// rewriting the clips' relations and saving the clips.
//
// One joiner per join; it works on the thread that drives the shot manager.
#pragma once

#include <derrin/shot.h>
#include <derrin/shot_manager.h>

#include <vector>

namespace kivo_middle_shot_manager {

class CShotJoiner {
public:
    // `shots` must not be empty.
    CShotJoiner(std::vector<CShot>& shots, IShotHolder& holder);
    ~CShotJoiner();
    CShotJoiner(const CShotJoiner&) = delete;
    CShotJoiner& operator=(const CShotJoiner&) = delete;

    // Shots of one shot UMID whose clips already carry consistent offsets become one new shot;
    // the clips are linked and saved. True at once for one concluded shot.
    bool Execute();
    // Follows the clips' next connections from the top clip and rebuilds the chain: new relations
    // at recomputed offsets under the first shot's UMID, all clips in the first clip's shot, each
    // saved. False when the clips do not make one complete chain (a clip left over, a clip met
    // twice, an open end), when a clip is in error (with `salvage`: one that cannot be
    // salvaged, the last clip excepted, which is then left out) or when the first clip is in no
    // shot of the holder. Throws CJoinException for a clip of an invalid version.
    bool ExecuteLoop(bool salvage);

private:
    bool doNotNeed();
    bool gather();
    IClip* getFirstClip() const;
    // Null at the end of the chain (no next connection, or one naming no gathered clip).
    IClip* getNextClip(IClip* clip) const;
    bool isLastClip(IClip* clip) const;
    bool salvageClip(std::vector<IClip*>& chain) const;
    bool construct();

    std::vector<IClip*> mx_vecClip;
    std::vector<CShot>& mx_vecShot;
    IShotHolder& mx_holder;
};

}  // namespace kivo_middle_shot_manager
