// The memos of a clip as values, and the same memos made again on another clip with their IDs.
#pragma once

#include <hollin/creating_copy_clip.h>

#include <list>

namespace kivo_middle_clip_manager {

// Every text and voice memo of `clip`, sorted by memo ID.
long CollectMemos(IClip& clip, std::list<CMemoData>& memos);
// `memos` (sorted by ID) on `clip`, which holds no memo: each keeps its ID.
long CreateMemos(const std::list<CMemoData>& memos, IClip& clip);

}  // namespace kivo_middle_clip_manager
