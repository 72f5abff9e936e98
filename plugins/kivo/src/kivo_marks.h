// The clip-XML utilities both Kivo metadata handlers share: a name/value pair of the XML kept as a
// comment of a mob, and the clip's text memos kept as comment markers on an event slot.
#pragma once

#include <cstdint>

#include "aaf/AAF.h"
#include "drusk/vesk_string.h"
#include "frame/lornptr.h"

namespace Vesk {

// The optional mob property ("MobAttributeList") carrying the stereoscopic attributes.
extern const aafUID_t kAAFPropID_MobAttributeList;

// Returned for the names that are never stored as comments (memo and thumbnail details): no
// failure.
inline constexpr int32_t kCommentNotStored = 0x0AEA0070;

// Appends the pair as a comment of `mob`; kCommentNotStored for "Width", "Height", "Offset",
// "Person", "Text", "Voice", "ThumbnailFormat", "FrameOffset" and "Thumbnail". A refused comment is
// logged and gives 0x8AEA0005.
int32_t AddDescriptiveMetadataEx(const VeskString& name, ILornString* value, IAAFMob* mob);
int32_t AddDescriptiveMetadataEx(const VeskString& name, const VeskString& value, IAAFMob* mob);

// The timecode rate of an edit rate's numerator: 25, 50, 24 (24000), 60 (60000), otherwise 30.
uint16_t TimecodeFPSOf(int32_t numerator);
// A "StartTimecode" text as a frame count at `fps`: the high rates are counted at their low rate
// and doubled.
int64_t StartTimecodeFrames(const char* text, uint16_t fps, bool drop);
// The first frame of the shot a spanned clip continues, from the clip's "StartTimecode" text and
// its offset in the shot (frames at `fps`), as a frame count at `fps`. The high rates' timecode
// counts frame pairs, so the offset is taken off in whole pairs at the low rate; a shot begun
// before midnight starts on the previous day.
int64_t ShotStartFrames(const char* text, uint16_t fps, bool drop, uint32_t offsetInShot);

class EssenceMarks {
public:
    EssenceMarks() = default;
    ~EssenceMarks() = default;
    EssenceMarks(const EssenceMarks&) = delete;
    EssenceMarks& operator=(const EssenceMarks&) = delete;

    // One mark at `position` (edit units at `editRate`) whose "Comment" is the text (empty when
    // null) followed by "(person)" when a person is known; the person is emptied once used.
    // `created` tells whether the event slot exists and is set when this call made it. 0, or
    // 0x8AEA0009 (logged) with the marks as they were.
    int32_t CreateEssenceMarks(IAAFDictionary* dictionary, uint32_t position, aafRational_t editRate,
                               ILornString* text, VeskString& person, bool& created);

    // The event slot (slot id 1001) holding the marks in the order they were made; null before
    // the first mark.
    IAAFMobSlot* Slot() const { return m_Slot.get(); }
    // Drops the slot and sequence, so the next document's first mark makes new ones.
    void Reset() {
        m_Slot.Reset();
        m_Sequence.Reset();
    }

private:
    LornPtr<IAAFMobSlot> m_Slot;
    LornPtr<IAAFSequence> m_Sequence;
};

}  // namespace Vesk
