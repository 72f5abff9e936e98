// Free functions on a clip shared by the clip model and the card-contents libraries: playable
// duration, the UMID both eyes of a 3D pair share, the right eye's name and UMID, a new left-eye
// UMID, and the clip-name check. None of them logs.
#pragma once

#include <string>

namespace kivo_middle_clip_manager {

class IClip;

// The clip's duration, one frame shorter when it is odd at 50p or 59.94p.
long GetClipPlayableDuration(IClip& clip, unsigned long& duration);
// The clip's UMID text without the instance number (characters 26 to 31): 58 characters.
long GetCommonUMID(IClip& clip, std::string& umid);
// The left clip's name with its first character one higher (a non-digit counts as 0, 9 gives 1).
bool GetNameTo3DRight(IClip& left, std::string& name);
bool GetUmidTo3DRight(IClip& left, std::string& umid);
// A new left-eye UMID text; the material type follows from which arguments are non-zero. 0 or -1.
long Create3DLeftUMID(unsigned long first, unsigned long second, std::string& umid);
bool IsValidClipName(const std::string& name);

}  // namespace kivo_middle_clip_manager
