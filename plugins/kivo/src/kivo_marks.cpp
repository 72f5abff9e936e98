/*
 * Converts clip-XML values into AAF comments, comment markers and timecode frame counts. The
 * timecode functions and the comment functions keep no state, while EssenceMarks holds one event
 * slot and its sequence across calls, so that successive memos land in the same sequence. The
 * first mark builds both and attaches the sequence to the slot; later marks are only appended.
 * Failures inside mark creation travel as a thrown code out of the step that failed, whereas the
 * comment functions return theirs.
 */
#include "kivo_marks.h"

#include <string>

#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFDataDefs.h"
#include "drusk/vesk_time.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "kivo_handler_check.h"

namespace Vesk {

namespace {

using Impl::kivo_handler::kSource;
using Impl::kivo_handler::kValueNotSet;
using Impl::kivo_handler::Out;
using Impl::kivo_handler::WideOf;
constexpr int32_t kMarkFailed = static_cast<int32_t>(0x8AEA0009u);

// A failed mark step: its record, then the mark's one failure code.
void Step(HRESULT result, int line, const char* format) {
    if (result < 0) {
        g_logger.Write(kLornLogError, format, static_cast<unsigned>(result), kSource, line);
        throw static_cast<int>(kMarkFailed);
    }
}

}  // namespace

// Only the numerator is examined, so 24000 gives 24 whatever the denominator is. 30000 has no case
// of its own and reaches 30 through the default, as does any unlisted value.
uint16_t TimecodeFPSOf(int32_t numerator) {
    switch (numerator) {
        case 25:
            return 25;
        case 50:
            return 50;
        case 24000:
            return 24;
        case 60000:
            return 60;
        default:
            return 30;
    }
}

int64_t StartTimecodeFrames(const char* text, uint16_t fps, bool drop) {
    const bool high = TCFPSIsHighFPS(fps);
    int64_t frames = 0;
    // The conversion's result is not examined here; frames starts at 0, which is what comes back
    // if the conversion writes nothing.
    ConvertTCStringToFrames(text, high ? TCGetCorrespondingLowFPS(fps) : fps, drop, frames);
    return high ? frames * 2 : frames;
}

// For a high rate, a text worth 100 low-rate frames with an offset of 51 gives 100 - 25 = 75,
// returned as 150. The odd frame is dropped by the integer division, so the result stays even, on
// a frame-pair boundary.
int64_t ShotStartFrames(const char* text, uint16_t fps, bool drop, uint32_t offsetInShot) {
    const bool high = TCFPSIsHighFPS(fps);
    const uint16_t counted = high ? TCGetCorrespondingLowFPS(fps) : fps;
    int64_t frames = 0;
    if (ConvertTCStringToFrames(text, counted, drop, frames) != 0) {
        return 0;  // no timecode to count back from
    }
    int64_t start = frames - (high ? offsetInShot / 2 : offsetInShot);
    if (start < 0) {
        const int64_t day = GetMaxDuration(counted, drop);
        // The remainder of a negative number is negative or zero in C++, so a day is added and the
        // remainder taken again, which also maps an exact multiple of a day to 0. With a day of
        // 2160000 frames, a start of -15 becomes 2159985.
        start = (start % day + day) % day;
    }
    return high ? start * 2 : start;
}

int32_t AddDescriptiveMetadataEx(const VeskString& name, const VeskString& value, IAAFMob* mob) {
    static const char* const kNotStored[] = {"Width",  "Height", "Offset",          "Person",     "Text",
                                             "Voice",  "ThumbnailFormat", "FrameOffset", "Thumbnail"};
    for (const char* skipped : kNotStored) {
        // The names are checked before the mob, so a skipped name gives kCommentNotStored even
        // when the mob is null.
        if (name == VeskString(skipped)) {
            return kCommentNotStored;
        }
    }
    // A null mob is given an AAF failure code so that it takes the same logged path as a refused
    // comment.
    const HRESULT added = mob == nullptr ? AAFRESULT_NULL_PARAM
                                         : mob->AppendComment(WideOf(name).c_str(), WideOf(value).c_str());
    if (added < 0) {
        g_logger.Write(kLornLogError, "Unable to add comment, AAFResult = 0x%x, %s(%d)", static_cast<unsigned>(added),
                       kSource, __LINE__);
        return kValueNotSet;
    }
    return LORN_OK;
}

int32_t AddDescriptiveMetadataEx(const VeskString& name, ILornString* value, IAAFMob* mob) {
    // A null value is stored as an empty comment. Both branches produce a VeskString, which
    // selects the other overload, where the filtering and logging are done.
    return AddDescriptiveMetadataEx(name, value == nullptr ? VeskString() : VeskString(kLornUTF8, value), mob);
}

// Requires `created` to match this object's state: when it is true, m_Sequence is used without a
// check, so a caller that calls Reset must also set the flag back to false. A null dictionary
// returns the failure code without a record; every later failure goes through Step.
int32_t EssenceMarks::CreateEssenceMarks(IAAFDictionary* dictionary, uint32_t position, aafRational_t editRate,
                                         ILornString* text, VeskString& person, bool& created) {
    return Impl::Guarded([&] {
        if (dictionary == nullptr) {
            return kMarkFailed;
        }
        LornPtr<IAAFDescriptiveMarker> marker;
        Step(dictionary->CreateInstance(AUID_AAFDescriptiveMarker, IID_IAAFDescriptiveMarker, Out(marker)), __LINE__,
             "Unable to Create Instance for Descriptive Marker, AAFResult = 0x%x, %s(%d)");
        Step(marker->Initialize(), __LINE__, "Unable to Initialize Descriptive Marker, AAFResult = 0x%x, %s(%d)");
        aafUInt32 described = 1;
        // The first argument is the number of ids in the array; the single id says that the marker
        // describes slot 1.
        Step(marker->SetDescribedSlotIDs(1, &described), __LINE__,
             "Unable to Set Described Slot Ids for Descriptive Marker, AAFResult = 0x%x, %s(%d)");
        // The comment, event and component pointers below are further interfaces of the one
        // marker, so what is set through any of them applies to the same object.
        LornPtr<IAAFCommentMarker> comment;
        Step(marker->QueryInterface(IID_IAAFCommentMarker, comment.OutArg()), __LINE__,
             "Unable to Query Interface for Comment Marker, AAFResult = 0x%x, %s(%d)");
        LornPtr<IAAFEvent> event;
        Step(comment->QueryInterface(IID_IAAFEvent, event.OutArg()), __LINE__,
             "Unable to Query Interface for Event, AAFResult = 0x%x, %s(%d)");
        Step(event->SetPosition(static_cast<aafPosition_t>(position)), __LINE__,
             "Unable to Set Position for Event, AAFResult = 0x%x, %s(%d)");
        LornPtr<IAAFComponent2> component2;
        Step(marker->QueryInterface(IID_IAAFComponent2, component2.OutArg()), __LINE__,
             "Unable to Query Interface for Component, AAFResult = 0x%x, %s(%d)");
        std::wstring value = text == nullptr ? std::wstring() : WideOf(VeskString(kLornUTF8, text));
        const bool personUsed = !person.IsEmpty();
        if (personUsed) {
            // The person follows the text with no space: "good take" and "cam1" are stored as
            // "good take(cam1)".
            value += L"(" + WideOf(person) + L")";
        }
        Step(component2->AppendComment(L"Comment", value.c_str()), __LINE__,
             "Unable to Append Comment for Component, AAFResult = 0x%x, %s(%d)");
        // Emptied only after the comment was accepted, so that the next mark does not inherit this
        // person. A failure in a later step still leaves it empty.
        if (personUsed) {
            person.Clear();
        }
        // The marker and, on the first mark, the sequence receive this same data definition, since
        // AAF expects a sequence's components to match its own.
        LornPtr<IAAFDataDef> marks;
        Step(dictionary->LookupDataDef(kAAFDataDef_DescriptiveMetadata, &marks), __LINE__,
             "Unable to lookup definition, AAFResult = 0x%x, %s(%d)");
        Step(component2->SetDataDef(marks.get()), __LINE__,
             "Unable to set DataDef for Component, AAFResult = 0x%x, %s(%d)");
        LornPtr<IAAFComponent> component;
        Step(marker->QueryInterface(IID_IAAFComponent, component.OutArg()), __LINE__,
             "Unable to Query Interface for Component, AAFResult = 0x%x, %s(%d)");
        // Runs for the first mark only. The slot and sequence are kept in members because later
        // calls append to them.
        if (!created) {
            LornPtr<IAAFClassDef> slotClass;
            Step(dictionary->LookupClassDef(AUID_AAFEventMobSlot, &slotClass), __LINE__,
                 "Unable to Lookup Class Def for EventMobSlot, AAFResult = 0x%x, %s(%d)");
            LornPtr<IAAFEventMobSlot> eventSlot;
            Step(slotClass->CreateInstance(IID_IAAFEventMobSlot, Out(eventSlot)), __LINE__,
                 "Unable to Create Instance for EvenMobSlot, AAFResult = 0x%x, %s(%d)");
            // The rate is fixed by the first mark; later calls ignore their `editRate`, so their
            // positions must be in the same units.
            Step(eventSlot->SetEditRate(editRate), __LINE__,
                 "Unable to set edit rate on EventMobSlot, AAFResult = 0x%x, %s(%d)");
            Step(eventSlot->QueryInterface(IID_IAAFMobSlot, m_Slot.OutArg()), __LINE__,
                 "Unable to Query Interface for Mob Slot, AAFResult = 0x%x, %s(%d)");
            Step(m_Slot->SetPhysicalNum(1), __LINE__,
                 "Unable to Set Physical Num for Component, Mob Slot = 0x%x, %s(%d)");
            LornPtr<IAAFClassDef> sequenceClass;
            Step(dictionary->LookupClassDef(AUID_AAFSequence, &sequenceClass), __LINE__,
                 "Unable to Lookup Class Def for Sequence, AAFResult = 0x%x, %s(%d)");
            // Lets go of a sequence left by an earlier attempt that failed before `created` was
            // set.
            m_Sequence.Reset();
            Step(sequenceClass->CreateInstance(IID_IAAFSequence, Out(m_Sequence)), __LINE__,
                 "Unable to Create Instance for Sequence, AAFResult = 0x%x, %s(%d)");
            LornPtr<IAAFComponent> sequenceComponent;
            Step(m_Sequence->QueryInterface(IID_IAAFComponent, sequenceComponent.OutArg()), __LINE__,
                 "Unable to Query Interface for Component on Sequence, AAFResult = 0x%x, %s(%d)");
            Step(sequenceComponent->SetDataDef(marks.get()), __LINE__,
                 "Unable to Set Data Def for Sequence Component, AAFResult = 0x%x, %s(%d)");
        }
        Step(m_Sequence->AppendComponent(component.get()), __LINE__,
             "Unable to Append Component in Sequence, AAFResult = 0x%x, %s(%d)");
        // The sequence is already attached to the slot, so appending was all a later mark needed.
        if (created) {
            return static_cast<int32_t>(LORN_OK);
        }
        LornPtr<IAAFSegment> segment;
        Step(m_Sequence->QueryInterface(IID_IAAFSegment, segment.OutArg()), __LINE__,
             "Unable to Query Interface for Segment on Sequence, AAFResult = 0x%x, %s(%d)");
        Step(m_Slot->SetSegment(segment.get()), __LINE__,
             "Unable to Set Segment on Mob Slot, AAFResult = 0x%x, %s(%d)");
        Step(m_Slot->SetSlotID(1001), __LINE__, "Unable to Set Slot ID, AAFResult = 0x%x, %s(%d)");
        // Set last, after every step has succeeded, so a failure on the first mark leaves the flag
        // false and the next call builds a new slot and sequence.
        created = true;
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk
