// The clip's tracks as the handler meets them: timecode slots at the frame rate, master and file
// source mob slots with their locators at each essence file, the essence-mark event slot, and the
// physical track numbers at the end.
//
// Slot ids: the master mob's timecode is slot 0, its essence slots count up from 1 and its marks
// sit in slot 1001; the file source mob's timecode is slot 2 and its essence slots take the ids
// the file-mob slot count gives them (every video file uses one, so one video file leaves 2 free).
#include <algorithm>

#include "aaf/AAFClassDefUIDs.h"
#include "drusk/vesk_path.h"
#include "drusk/vesk_string.h"
#include "drusk/vesk_time.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_data_defs.h"
#include "frame/lorncheck.h"
#include "pemmit_component.h"
#include "pemmit_handler_check.h"
#include "pemmit_metadata_handler.h"
#include "pemmit_vocabulary.h"

namespace Vesk::Impl {

using handler::kSource;
using handler::Out;

// The value starts at frame 0 and goes to the master mob first; only then does the parsed start
// timecode enter it for the file source mob. Swapping those steps would shift the master's
// timecode too. The master's slot runs for the clip's length, the file source mob's for the
// longest duration the timecode base allows. Nothing is returned, so a failure shows only through
// ReportFailure.
void PemmitMetadataHandler::AddStartTC() noexcept {
    const int32_t result = Guarded([&] {
        // A timecode text the host cannot read leaves the file source mob's timecode at 0.
        int64_t frames = 0;
        ConvertTCStringToFrames(m_StartTC.c_str(), m_TimecodeBase, m_DropFrame == 1, frames);
        aafTimecode_t value{0, m_DropFrame == 1 ? kAAFTcDrop : kAAFTcNonDrop, m_TimecodeBase};
        AddTimecode(m_MasterMob.get(), 0, m_ClipDuration, value);
        value.startFrame = frames;
        AddTimecode(m_FileMob.get(), 2, GetMaxDuration(m_TimecodeBase), value);
        return static_cast<int32_t>(LORN_OK);
    });
    ReportFailure(result, __LINE__, kSource);
}

// Builds from the inside out: a timecode component goes into a sequence, and the sequence, taken
// as a segment, into a new timeline slot of `mob`. A null mob throws, so callers must run this
// inside Guarded, as AddStartTC does; an exception escaping that noexcept method would end the
// program.
void PemmitMetadataHandler::AddTimecode(IAAFMob* mob, aafSlotID_t slotId, aafLength_t length,
                                        aafTimecode_t value) {
    if (mob == nullptr) {
        throw static_cast<int>(LORN_E_POINTER);
    }
    CAAFBuiltinDefs defs(m_Dictionary.get());
    LornPtr<IAAFSequence> sequence;
    PEMMIT_CHECK(defs.cdSequence()->CreateInstance(IID_IAAFSequence, Out(sequence)), handler::kNotCreated,
                 "Unable to create a new sequence, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(sequence->Initialize(defs.ddTimecode()), handler::kInitializeFailed,
                 "Unable to initialize the sequence, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFComponent> component;
    PEMMIT_CHECK(defs.cdTimecode()->CreateInstance(IID_IAAFComponent, Out(component)), handler::kNotCreated,
                 "Unable to create a new component, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFTimecode> timecode;
    PEMMIT_CHECK(component->QueryInterface(IID_IAAFTimecode, timecode.OutArg()), handler::kQueryFailed,
                 "Unable to query timecode, AAFResult = 0x%x, %s(%d)");
    // Initialised with length 0; SetLength below gives the real length through the IAAFComponent
    // face of the same object.
    PEMMIT_CHECK(timecode->Initialize(0, &value), handler::kInitializeFailed,
                 "Unable to initialize the timecode component, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(component->SetDataDef(defs.ddTimecode()), handler::kValueNotSet,
                 "Unable to set the component type, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(component->SetLength(length), handler::kValueNotSet,
                 "Unable to set the timecode length, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(sequence->AppendComponent(component.get()), handler::kValueNotSet,
                 "Unable to add the component, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFSegment> segment;
    PEMMIT_CHECK(sequence->QueryInterface(IID_IAAFSegment, segment.OutArg()), handler::kQueryFailed,
                 "Unable to query the sequence, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFTimelineMobSlot> slot;
    PEMMIT_CHECK(mob->AppendNewTimelineSlot(EditRate(), segment.get(), slotId, L"TC1", 0, &slot),
                 handler::kValueNotSet, "Unable to add the timecode, AAFResult = 0x%x, %s(%d)");
}

// Runs once per finished essence file and uses the files-left counters to find the track's last
// one. Every file adds a locator to the essence descriptor, but slots are made only at the last,
// so a track split over several files still gets one set of slots. Once a counter reaches 0 the
// track type becomes none, and a further call does nothing and returns LORN_OK.
int32_t PemmitMetadataHandler::CompleteTrack() noexcept {
    const int32_t result = Guarded([&] {
        if (m_TrackType == kPemmitTrackVideo) {
            LornPtr<IAAFDataDef> picture;
            PEMMIT_CHECK(m_Dictionary->LookupDataDef(DDEF_Picture, &picture), handler::kNotFound,
                         "Unable to lookup definition, AAFResult = 0x%x, %s(%d)");
            if (m_VideoFilesLeft == 1) {
                // The length is in frames, to match EditRate(). The name number is one above the
                // master slot count, so with no essence slots yet the picture is called V1 and
                // takes slot 1.
                AddTrackSlot(picture.get(), EditRate(), m_ClipDuration, true, L"V", m_MasterSlotCount + 1);
            }
            AddLocator(GetMediaPath(kPemmitTrackVideo));
            // Comes on top of the increment in AddNewTimeSlot. Counting from 0, a single video
            // file puts its slot at id 1 and leaves the count at 2, so the first sound slot gets
            // id 3 and stays clear of the timecode in slot 2.
            m_FileMobSlotCount += 1;
            // The counter falls only after the slot and locator are in place; a failure above
            // leaves it as it was.
            if (--m_VideoFilesLeft == 0) {
                m_TrackType = kPemmitTrackNone;
            }
        } else if (m_TrackType == kPemmitTrackAudio) {
            // Every audio file is two channels.
            for (int pass = 0; pass < 2; ++pass) {
                LornPtr<IAAFDataDef> sound;
                PEMMIT_CHECK(m_Dictionary->LookupDataDef(DDEF_Sound, &sound), handler::kNotFound,
                             "Unable to lookup definition, AAFResult = 0x%x, %s(%d)");
                if (m_AudioFilesLeft == 1) {
                    const aafRational_t rate{m_SampleRate.numerator, m_SampleRate.denominator};
                    // Rate and length are both in audio samples here: at 48000/1, ten seconds are
                    // 480000 units, not a frame count. The name number is the slot count itself,
                    // so after one picture slot the two channels become A1 in slot 2 and A2 in
                    // slot 3.
                    AddTrackSlot(sound.get(), rate, m_AudioSampleCount, false, L"A", m_MasterSlotCount);
                }
                AddLocator(GetMediaPath(kPemmitTrackAudio));
            }
            // The track source mob is released only after both passes, because the second channel
            // is appended to the same mob as the first. AddTrackSlot therefore keeps it when
            // `replace` is false.
            if (m_AudioFilesLeft == 1) {
                m_TrackMob.Reset();
            }
            if (--m_AudioFilesLeft == 0) {
                m_TrackType = kPemmitTrackNone;
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
    return ReportFailure(result, __LINE__, kSource);
}

// One essence slot of the track's last file: the track source mob's physical reference, the master
// slot over it and the file source mob's slot. `replace` makes the physical reference the slot's
// only segment (video); otherwise it is appended to the slot's sequence (each audio channel).
void PemmitMetadataHandler::AddTrackSlot(IAAFDataDef* dataDef, const aafRational_t& rate, aafLength_t length,
                                         bool replace, const wchar_t* prefix, uint32_t nameNumber) {
    // One id serves both the track source mob's slot and the master slot over it, while the
    // physical reference names the slot number one below. With two master slots already made,
    // slotId is 3 and the reference names slot 2.
    const aafSlotID_t slotId = m_MasterSlotCount + 1;
    const aafSourceRef_t physical{aafMobID_t{}, static_cast<aafSlotID_t>(m_MasterSlotCount), 0};
    const int32_t made = replace ? m_TrackMob->NewPhysSourceRef(rate, slotId, dataDef, physical, length)
                                 : m_TrackMob->AppendPhysSourceRef(rate, slotId, dataDef, physical, length);
    PEMMIT_CHECK(made, handler::kSlotNotMade, "Unable to create physical source ref, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFMob> trackMob;
    PEMMIT_CHECK(m_TrackMob->QueryInterface(IID_IAAFMob, trackMob.OutArg()), handler::kQueryFailed,
                 "Unable to query Source Mob, AAFResult = 0x%x, %s(%d)");
    // Must come before AddMasterSlot, since a master slot refers to its source mob by mob ID. For
    // sound this runs once per channel and sets the same ID again.
    PEMMIT_CHECK(trackMob->SetMobID(m_MobID), handler::kValueNotSet, "Unable to set Mob ID, AAFResult = 0x%x, %s(%d)");
    // Twelve wide characters are just enough: a one-letter prefix, up to ten digits of a 32-bit
    // number and the terminator. A longer prefix needs a larger buffer. swprintf takes the size in
    // characters, not bytes.
    wchar_t name[12];
    swprintf(name, sizeof name / sizeof name[0], L"%ls%u", prefix, nameNumber);
    PEMMIT_CHECK(m_MasterMobFace->AddMasterSlot(dataDef, slotId, m_TrackMob.get(), slotId, name),
                 handler::kSlotNotMade, "Unable to add new slot, AAFResult = 0x%x, %s(%d)");
    // Counted only once the master slot exists. slotId and the name were worked out from the old
    // count, so moving this up would not change them, but a failed AddMasterSlot would then use up
    // an id.
    m_MasterSlotCount += 1;
    // A picture has a single slot, so its track source mob is finished here. Resetting it earlier
    // would take it away from AddMasterSlot above.
    if (replace) {
        m_TrackMob.Reset();
    }
    AddNewTimeSlot(name, aafSourceRef_t{aafMobID_t{}, 0, 0}, dataDef);
}

// Adds the file source mob's counterpart of a master slot: a source clip in a sequence, under the
// same name. Its id comes from m_FileMobSlotCount, not from the master's count, so the two mobs
// number their slots independently.
void PemmitMetadataHandler::AddNewTimeSlot(const std::wstring& name, const aafSourceRef_t& reference,
                                           IAAFDataDef* dataDef) {
    CAAFBuiltinDefs defs(m_Dictionary.get());
    LornPtr<IAAFSequence> sequence;
    PEMMIT_CHECK(defs.cdSequence()->CreateInstance(IID_IAAFSequence, Out(sequence)), handler::kNotCreated,
                 "Unable to create a new sequence, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(sequence->Initialize(dataDef), handler::kInitializeFailed,
                 "Unable to initialize the sequence, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFComponent> component;
    PEMMIT_CHECK(defs.cdSourceClip()->CreateInstance(IID_IAAFComponent, Out(component)), handler::kNotCreated,
                 "Unable to create a new source clip, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(component->SetDataDef(dataDef), handler::kValueNotSet,
                 "Unable to set the component type, AAFResult = 0x%x, %s(%d)");
    // The slot appended below runs at EditRate() for sound as well, so this length is taken from
    // the timecode base, unlike the sample-based length of a sound track's master slot.
    PEMMIT_CHECK(component->SetLength(GetMaxDuration(m_TimecodeBase)), handler::kValueNotSet,
                 "Unable to set the component length, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(sequence->AppendComponent(component.get()), handler::kValueNotSet,
                 "Unable to add the component, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFSourceClip> clip;
    PEMMIT_CHECK(component->QueryInterface(IID_IAAFSourceClip, clip.OutArg()), handler::kQueryFailed,
                 "Unable to query the source clip, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(clip->SetSourceReference(reference), handler::kValueNotSet,
                 "Unable to set the source reference, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFSegment> segment;
    PEMMIT_CHECK(sequence->QueryInterface(IID_IAAFSegment, segment.OutArg()), handler::kQueryFailed,
                 "Unable to query the source clip, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFTimelineMobSlot> slot;
    PEMMIT_CHECK(m_FileMob->AppendNewTimelineSlot(EditRate(), segment.get(), m_FileMobSlotCount + 1, name.c_str(), 0,
                                                  &slot),
                 handler::kValueNotSet, "Unable to add the source clip, AAFResult = 0x%x, %s(%d)");
    // Advanced only after the append succeeds, so a failed call does not use up the id.
    m_FileMobSlotCount += 1;
}

// Turns the essence file's path into a URL for a locator. Any kind other than video is taken as
// audio. Being noexcept, it reports a failure itself instead of passing it on to CompleteTrack.
std::wstring PemmitMetadataHandler::GetMediaPath(_PemmitTrackType kind) noexcept {
    std::wstring url;
    const int32_t result = Guarded([&] {
        const VeskString path(EssencePath(kind == kPemmitTrackVideo ? BIN_VIDEO : BIN_AUDIO).c_str());
        VeskString made;
        lorncheck(MakeURLPathFromFilePath(path.InArg(), made.OutArg()));
        // A null result must be caught here, because building a std::wstring from a null pointer
        // is undefined. The text is copied into `url`, which outlives `made`.
        const wchar_t* wide = made.GetWCHARString();
        url = wide == nullptr ? std::wstring() : std::wstring(wide);
        return static_cast<int32_t>(LORN_OK);
    });
    // The locator then has an empty path.
    ReportFailure(result, __LINE__, kSource);
    return url;
}

// Needs m_EssenceDescriptor to be set beforehand. The path is set through the IAAFLocator face of
// the new network locator, and an empty `url` is still appended as a locator.
void PemmitMetadataHandler::AddLocator(const std::wstring& url) {
    CAAFBuiltinDefs defs(m_Dictionary.get());
    LornPtr<IAAFNetworkLocator> network;
    PEMMIT_CHECK(defs.cdNetworkLocator()->CreateInstance(IID_IAAFNetworkLocator, Out(network)),
                 handler::kNotCreated, "Unable to create a new network locator, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFLocator> locator;
    PEMMIT_CHECK(network->QueryInterface(IID_IAAFLocator, locator.OutArg()), handler::kQueryFailed,
                 "Unable to query the locator, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(locator->SetPath(url.c_str()), handler::kValueNotSet,
                 "Unable to set the locator path, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(m_EssenceDescriptor->AppendLocator(locator.get()), handler::kValueNotSet,
                 "Unable to add the new locator, AAFResult = 0x%x, %s(%d)");
}

// Each call makes one marker at m_ShotMarkFrame and appends it to a shared sequence. The first
// call also builds the event slot around that sequence; later calls only append. The slot belongs
// to no mob until AppendEventMob inserts it.
int32_t PemmitMetadataHandler::AddEventMobSlotForEssenceMarks() noexcept {
    constexpr int32_t kFailed = handler::kNotFound;
    const int32_t result = Guarded([&] {
        LornPtr<IAAFDescriptiveMarker> marker;
        PEMMIT_CHECK(m_Dictionary->CreateInstance(AUID_AAFDescriptiveMarker, IID_IAAFDescriptiveMarker, Out(marker)),
                     kFailed, "Unable to Create Instance for Descriptive Marker, AAFResult = 0x%x, %s(%d)");
        PEMMIT_CHECK(marker->Initialize(), kFailed, "Unable to Initialize Descriptive Marker, AAFResult = 0x%x, %s(%d)");
        // Slot 1 is the master mob's first essence slot, as AddTrackSlot numbers from 1.
        aafUInt32 described = 1;
        PEMMIT_CHECK(marker->SetDescribedSlotIDs(1, &described), kFailed,
                     "Unable to Set Described Slot Ids for Descriptive Marker, AAFResult = 0x%x, %s(%d)");
        LornPtr<IAAFCommentMarker> comment;
        PEMMIT_CHECK(marker->QueryInterface(IID_IAAFCommentMarker, comment.OutArg()), kFailed,
                     "Unable to Query Interface for Comment Marker, AAFResult = 0x%x, %s(%d)");
        LornPtr<IAAFEvent> event;
        PEMMIT_CHECK(comment->QueryInterface(IID_IAAFEvent, event.OutArg()), kFailed,
                     "Unable to Query Interface for Event, AAFResult = 0x%x, %s(%d)");
        PEMMIT_CHECK(event->SetPosition(m_ShotMarkFrame), kFailed,
                     "Unable to Set Position for Event, AAFResult = 0x%x, %s(%d)");
        LornPtr<IAAFComponent2> component2;
        PEMMIT_CHECK(marker->QueryInterface(IID_IAAFComponent2, component2.OutArg()), kFailed,
                     "Unable to Query Interface for Component, AAFResult = 0x%x, %s(%d)");
        LornPtr<IAAFDataDef> marks;
        PEMMIT_CHECK(m_Dictionary->LookupDataDef(kAAFDataDef_DescriptiveMetadata, &marks), kFailed,
                     "Unable to lookup definition, AAFResult = 0x%x, %s(%d)");
        PEMMIT_CHECK(component2->SetDataDef(marks.get()), kFailed,
                     "Unable to set DataDef for Component, AAFResult = 0x%x, %s(%d)");
        LornPtr<IAAFComponent> component;
        PEMMIT_CHECK(marker->QueryInterface(IID_IAAFComponent, component.OutArg()), kFailed,
                     "Unable to Query Interface for Component, AAFResult = 0x%x, %s(%d)");
        // The slot and sequence are kept in members so that later marks can join them. The
        // sequence gets the same data definition as the marker, and gets it before the marker is
        // appended, because an AAF sequence holds components of its own kind.
        if (!m_EventSlotMade) {
            LornPtr<IAAFClassDef> slotClass;
            PEMMIT_CHECK(m_Dictionary->LookupClassDef(AUID_AAFEventMobSlot, &slotClass), kFailed,
                         "Unable to Lookup Class Def for EventMobSlot, AAFResult = 0x%x, %s(%d)");
            PEMMIT_CHECK(slotClass->CreateInstance(IID_IAAFEventMobSlot, Out(m_EventSlot)), kFailed,
                         "Unable to Create Instance for EvenMobSlot, AAFResult = 0x%x, %s(%d)");
            PEMMIT_CHECK(m_EventSlot->SetEditRate(EditRate()), kFailed,
                         "Unable to set edit rate on EventMobSlot, AAFResult = 0x%x, %s(%d)");
            PEMMIT_CHECK(m_EventSlot->QueryInterface(IID_IAAFMobSlot, m_EventMobSlot.OutArg()), kFailed,
                         "Unable to Query Interface for Mob Slot, AAFResult = 0x%x, %s(%d)");
            PEMMIT_CHECK(m_EventMobSlot->SetPhysicalNum(1), kFailed,
                         "Unable to Set Physical Num for Component, Mob Slot = 0x%x, %s(%d)");
            LornPtr<IAAFClassDef> sequenceClass;
            PEMMIT_CHECK(m_Dictionary->LookupClassDef(AUID_AAFSequence, &sequenceClass), kFailed,
                         "Unable to Lookup Class Def for Sequence, AAFResult = 0x%x, %s(%d)");
            PEMMIT_CHECK(sequenceClass->CreateInstance(IID_IAAFSequence, Out(m_EventSequence)), kFailed,
                         "Unable to Create Instance for Sequence, AAFResult = 0x%x, %s(%d)");
            LornPtr<IAAFComponent> sequenceComponent;
            PEMMIT_CHECK(m_EventSequence->QueryInterface(IID_IAAFComponent, sequenceComponent.OutArg()), kFailed,
                         "Unable to Query Interface for Component on Sequence, AAFResult = 0x%x, %s(%d)");
            PEMMIT_CHECK(sequenceComponent->SetDataDef(marks.get()), kFailed,
                         "Unable to Set Data Def for Sequence Component, AAFResult = 0x%x, %s(%d)");
        }
        PEMMIT_CHECK(m_EventSequence->AppendComponent(component.get()), kFailed,
                     "Unable to Append Component in Sequence, AAFResult = 0x%x, %s(%d)");
        // For a later mark the sequence already sits in the slot, so appending the marker was all
        // that remained.
        if (m_EventSlotMade) {
            return static_cast<int32_t>(LORN_OK);
        }
        LornPtr<IAAFSegment> segment;
        PEMMIT_CHECK(m_EventSequence->QueryInterface(IID_IAAFSegment, segment.OutArg()), kFailed,
                     "Unable to Query Interface for Segment on Sequence, AAFResult = 0x%x, %s(%d)");
        PEMMIT_CHECK(m_EventMobSlot->SetSegment(segment.get()), kFailed,
                     "Unable to Set Segment on Mob Slot, AAFResult = 0x%x, %s(%d)");
        PEMMIT_CHECK(m_EventMobSlot->SetSlotID(1001), kFailed, "Unable to Set Slot ID, AAFResult = 0x%x, %s(%d)");
        // Set last, so if any step of the first build fails, the next call builds the slot and
        // sequence afresh.
        m_EventSlotMade = true;
        return static_cast<int32_t>(LORN_OK);
    });
    return ReportFailure(result, __LINE__, kSource);
}

// Needs the slot made by AddEventMobSlotForEssenceMarks, and the master mob's timecode and essence
// slots already in place, since the position is an index and not a slot id. With timecode, V1, A1
// and A2, the marks land at index 2, between V1 and A1. With the timecode alone the index is 1,
// the end of the list.
void PemmitMetadataHandler::AppendEventMob() {
    aafNumSlots_t count = 0;
    PEMMIT_CHECK(m_MasterMob->CountSlots(&count), handler::kNotFound,
                 "Unable to Append Slot on Master Mob, AAFResult = 0x%x, %s(%d)");
    // After the timecode and the video slot; a clip without video has fewer slots to follow.
    PEMMIT_CHECK(m_MasterMob->InsertSlotAt(std::min<aafUInt32>(2, count), m_EventMobSlot.get()), handler::kNotFound,
                 "Unable to Append Slot on Master Mob, AAFResult = 0x%x, %s(%d)");
}

// Numbers slots by their position in the mob, so it must follow AppendEventMob. Call it for the
// master mob first: it reads m_EventSlotMade and clears it at the end, and the file source mob
// needs it cleared.
void PemmitMetadataHandler::SetPhysicalTrack(IAAFMob* mob) {
    if (mob == nullptr) {
        throw static_cast<int>(LORN_E_POINTER);
    }
    aafNumSlots_t count = 0;
    PEMMIT_CHECK(mob->CountSlots(&count), handler::kNotFound, "Unable to get slot count, AAFResult = 0x%x, %s(%d)");
    // The timecode, the first essence slot and (when made) the event slot all count as track 1.
    const aafUInt32 shared = m_EventSlotMade ? 3 : 2;
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFMobSlot> slot;
        PEMMIT_CHECK(mob->GetSlotAt(i, &slot), handler::kValueNotSet, "Unable to get slot, AAFResult = 0x%x, %s(%d)");
        // With marks, the order timecode, V1, marks, A1, A2 has `shared` at 3 and gives 1, 1, 1,
        // 1, 2. Without them, timecode, V1, A1, A2 has `shared` at 2 and gives 1, 1, 1, 2. The
        // comparison includes `shared` itself, so the first sound slot is also 1 and the second is
        // 2 either way.
        const aafUInt32 number = i <= shared ? 1 : i - (shared - 1);
        PEMMIT_CHECK(slot->SetPhysicalNum(number), handler::kValueNotSet,
                     "Unable to get slot, AAFResult = 0x%x, %s(%d)");
    }
    // The file source mob, numbered next, holds no event slot.
    m_EventSlotMade = false;
}

}  // namespace Vesk::Impl
