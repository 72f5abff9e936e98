// Clip utilities: playable duration, 3D pair names and UMIDs, new left-eye UMIDs.
#include <hollin/clip.h>
#include <hollin/clip_status.h>
#include <hollin/clip_utility.h>
#include <hollin/config.h>
#include <hollin/video.h>

#include <nollan/umid.h>

#include <cctype>
#include <memory>

namespace kivo_middle_clip_manager {

namespace {

// Answers questions about a clip through its IClip interface and derives the values that tie the
// two eyes of a 3D pair together. Each getter first asks the clip and passes on or reports its
// failure, and writes a name or UMID to the caller's string only when it succeeds. UMID work goes
// to CUmid through text buffers one byte longer than the 64 characters.
constexpr size_t kUMIDTextLength = 64;

bool isOddFrameRate(unsigned long frameRate) {
    return frameRate == 0x020000B2 || frameRate == 0x4200007C || frameRate == 0x8200007C;
}

}  // namespace

long GetClipPlayableDuration(IClip& clip, unsigned long& duration) {
    const long status = clip.GetDuration(duration);
    if (status != CLIP_SUCCESS) return status;
    CVideoGetting video;
    const long bound = clip.GetVideoGetting(video);
    unsigned long frameRate = 0;
    // An empty video is accepted as well, since the frame rate may still be readable. If it is
    // not, the duration stays as the clip gave it and the call succeeds. At the listed rates an
    // odd duration loses one: 301 becomes 300.
    if ((bound == CLIP_SUCCESS || bound == CLIP_ERR_EMPTY_VIDEO) &&
        video.GetFrameRate(frameRate) == CLIP_SUCCESS && isOddFrameRate(frameRate) &&
        duration % 2 == 1) {
        --duration;
    }
    return CLIP_SUCCESS;
}

long GetCommonUMID(IClip& clip, std::string& umid) {
    std::string text;
    const long status = clip.GetUMID(text);
    if (status != CLIP_SUCCESS) return status;
    // A text too short to hold an instance number has nothing to leave out beyond its end.
    umid = text.substr(0, 26) + (text.size() > 32 ? text.substr(32, 32) : std::string());
    return CLIP_SUCCESS;
}

bool GetNameTo3DRight(IClip& left, std::string& name) {
    std::string text;
    if (left.GetName(text) != CLIP_SUCCESS || text.empty()) return false;
    const unsigned char first = static_cast<unsigned char>(text[0]);
    // Adds one to the leading digit: "0012AB" becomes "1012AB". A first character that is no digit
    // counts as 0 and becomes '1'. The division keeps the result to one character, so 9 + 1 = 10
    // also gives '1'.
    const unsigned value = (std::isdigit(first) ? first - '0' : 0) + 1;
    text[0] = static_cast<char>('0' + (value >= 10 ? value / 10 : value));
    name = text;
    return true;
}

bool GetUmidTo3DRight(IClip& left, std::string& umid) {
    std::string text;
    if (left.GetUMID(text) != CLIP_SUCCESS || text.size() != kUMIDTextLength) return false;
    unsigned char right[kUMIDTextLength + 1] = {};
    if (!CUmid::Get3DRightUmidText(reinterpret_cast<const unsigned char*>(text.c_str()), right)) {
        return false;
    }
    umid.assign(reinterpret_cast<const char*>(right), kUMIDTextLength);
    return true;
}

long Create3DLeftUMID(unsigned long first, unsigned long second, std::string& umid) {
    unsigned materialType;
    // The type depends on which arguments are nonzero: (0, 0) gives 15, (2, 3) gives 13, (2, 0)
    // gives 6. With only the second set, exactly 1 gives 8 and other values give 9.
    if (first == 0 && second == 0) {
        materialType = 15;
    } else if (first != 0 && second != 0) {
        materialType = 13;
    } else if (first != 0) {
        materialType = 6;
    } else {
        materialType = second == 1 ? 8 : 9;
    }
    std::unique_ptr<CUmid> made(CUmid::CreateUmid(materialType, 7, UMID_LR_LEFT));
    if (!made) return -1;
    unsigned char text[kUMIDTextLength + 1] = {};
    if (!made->GetBasicUmidText(text)) return -1;
    umid.assign(reinterpret_cast<const char*>(text), kUMIDTextLength);
    return 0;
}

// Applies the rules of configuration 0, so an 8-character long-GOP name is refused.
bool IsValidClipName(const std::string& name) { return Configuration::IsValidClipName(name); }

}  // namespace kivo_middle_clip_manager
