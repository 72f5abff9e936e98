/*
 * Offers a single clip as an AAF file whose mobs are rewritten when the file is first asked for.
 * GetMetadata runs NormalizeAAF, which sets the file descriptor's length and then calls
 * NormalizeSoundTracks to name and number the slots and split each sound slot in two, with
 * CreateMobSlot building the second half. All of them change the one file held in m_File, and
 * m_Normalized keeps a finished rewrite from being repeated. A failed AAF call is logged by the
 * nearest Step and travels up as false, while refusals thrown as int pass through Step to Guarded.
 */
#include "pemmit_clips.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "aaf/AAFClassDefUIDs.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_data_defs.h"
#include "frame/aaf_utils.h"
#include "frame/lorn_bundle.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "pemmit_build.h"
#include "pemmit_clip_values.h"
#include "pemmit_component.h"
#include "pemmit_handler_check.h"
#include "pemmit_mxf_header.h"

namespace Vesk::Impl {

namespace {

const char kSource[] = "PemmitClips";

// Runs the body and turns an AAFFailure into one log record and false. The record text must take a
// hexadecimal number, a string and a decimal number, in that order. Since the inner step has
// already caught its failure, nested steps do not log it twice; other exception types are not
// caught here.
template <class Body>
bool Step(const char* record, Body body) {
    try {
        return body();
    } catch (const AAFFailure& failure) {
        g_logger.Write(kLornLogError, record, static_cast<unsigned>(failure.result), kSource, failure.line);
        return false;
    }
}

// A file without a mob of this kind makes NextOne fail, so callers get a mob or an AAFFailure and
// need no null test.
LornPtr<IAAFMob> FirstMob(IAAFHeader* header, aafMobKind_t kind) {
    aafSearchCrit_t criterion{};
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = kind;
    LornPtr<IEnumAAFMobs> mobs;
    PEMMIT_AAF(header->GetMobs(&criterion, &mobs));
    LornPtr<IAAFMob> mob;
    PEMMIT_AAF(mobs->NextOne(&mob));
    return mob;
}

// The slot must hold a sequence; a segment of another kind, such as a bare source clip, fails at
// the QueryInterface.
LornPtr<IAAFSequence> SequenceOf(IAAFMobSlot* slot) {
    LornPtr<IAAFSegment> segment;
    PEMMIT_AAF(slot->GetSegment(&segment));
    LornPtr<IAAFSequence> sequence;
    PEMMIT_AAF(segment->QueryInterface(IID_IAAFSequence, sequence.OutArg()));
    return sequence;
}

// Whether another slot of the mob has the slot's id.
bool SlotIdShared(IAAFMob* mob, IAAFMobSlot* slot) {
    aafSlotID_t id = 0;
    PEMMIT_AAF(slot->GetSlotID(&id));
    LornPtr<IEnumAAFMobSlots> walk;
    PEMMIT_AAF(mob->GetSlots(&walk));
    // The walk meets the slot itself as well, so one holder is the normal case and two or more
    // mean a clash.
    int holders = 0;
    LornPtr<IAAFMobSlot> other;
    while (walk->NextOne(&other) == AAFRESULT_SUCCESS) {
        aafSlotID_t otherId = 0;
        PEMMIT_AAF(other->GetSlotID(&otherId));
        holders += otherId == id;
    }
    return holders > 1;
}

// Only timeline slots carry an edit rate, so any other kind of slot fails here.
aafRational_t EditRateOf(IAAFMobSlot* slot) {
    LornPtr<IAAFTimelineMobSlot> timeline;
    PEMMIT_AAF(slot->QueryInterface(IID_IAAFTimelineMobSlot, timeline.OutArg()));
    aafRational_t rate{0, 0};
    PEMMIT_AAF(timeline->GetEditRate(&rate));
    return rate;
}

std::wstring SoundName(uint32_t number) {
    // Sixteen characters are enough: "A", at most ten digits and the terminator take twelve.
    wchar_t name[16];
    swprintf(name, sizeof name / sizeof name[0], L"A%u", number);
    return name;
}

// Moves the clip of a sound slot from source slot `from` to `to`; a clip of another slot is refused.
void RepointClip(IAAFComponent* component, aafSlotID_t from, aafSlotID_t to) {
    LornPtr<IAAFSourceClip> clip;
    PEMMIT_AAF(component->QueryInterface(IID_IAAFSourceClip, clip.OutArg()));
    aafSourceRef_t reference{};
    PEMMIT_AAF(clip->GetSourceReference(&reference));
    if (reference.sourceSlotID != from) {
        g_logger.Write(kLornLogError, "PemmitClips::NormalizeSoundTracks: unexpected slotid: %d",
                       static_cast<int>(from));
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    // Only the slot id changes; the mob and the start position go back as they were read.
    reference.sourceSlotID = to;
    PEMMIT_AAF(clip->SetSourceReference(reference));
}

}  // namespace

PemmitClips::~PemmitClips() {
    // m_File is a raw pointer that holds one reference of its own, given back here.
    if (m_File != nullptr) {
        m_File->Release();
    }
}

int32_t PemmitClips::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<PemmitClips>(host, outer, iid, out);
}

int32_t PemmitClips::InitializeInstance(ILornUnknown* host) { return host == nullptr ? LORN_E_POINTER : LORN_OK; }

int32_t PemmitClips::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (IsEqualUID(iid, IID_IClips)) {
        *out = static_cast<IClips*>(this);
    } else if (IsEqualUID(iid, IID_IAAFClips)) {
        *out = static_cast<IAAFClips*>(this);
    } else {
        return CLornUnknown::InternalQueryInterface(iid, out);
    }
    // The caller gets its own reference with the pointer and has to release it.
    AddRef();
    return LORN_OK;
}

// GetMetadata accepts index 0 alone, so the two must change together.
uint32_t PemmitClips::Count() { return 1; }

int32_t PemmitClips::GetMetadata(uint32_t, UTIL::ILornXmlParser**) { return LORN_E_NOTIMPL; }

int32_t PemmitClips::GetMetadata(uint32_t index, IAAFFile** out) {
    if (index != 0) {
        return LORN_E_BOUNDS;
    }
    if (out == nullptr || m_File == nullptr) {
        return LORN_E_POINTER;
    }
    return Guarded([&] {
        if (!m_Normalized) {
            // The rewrite must not run over a finished file: a slot already moved from 3 to 4
            // would be taken for an old slot 4 and moved on to 6.
            if (!NormalizeAAF()) {
                // The tracks the header metadata gives do not make a clip: the file and where they
                // stand are named.
                VeskString path(m_Path);
                // A failed conversion or a null text becomes an empty string, because building a
                // std::string from null is undefined.
                const std::string utf8 =
                    path.ConvertTo(kLornUTF8) >= 0 && path.GetUTF8String() != nullptr ? path.GetUTF8String() : "";
                g_logger.Write(kLornLogError,
                               "PemmitClips: %s cannot be listed: the tracks that %s, gives make no clip (a damaged "
                               "copy?) %s(%d)",
                               utf8.c_str(), HeaderMetadataPlace(utf8).c_str(), kSource, __LINE__);
                return static_cast<int32_t>(LORN_E_UNEXPECTED);
            }
            m_Normalized = true;
        }
        // Every successful call hands out the same file object. The added reference belongs to the
        // caller, and the one in m_File stays for the destructor.
        m_File->AddRef();
        *out = m_File;
        return static_cast<int32_t>(LORN_OK);
    });
}

// Converts frames to 48 kHz samples, for instance 250 frames at 25000/1000 to 480000. An unknown
// rate is thrown as an int, which Step does not catch, so it ends the whole request instead of
// returning false.
uint64_t PemmitClips::CalculateAudioSampleLength(uint64_t length, const aafRational_t& editRate) {
    uint64_t samples = 0;
    if (!AudioSamplesOfFrames(length, editRate.numerator, samples)) {
        g_logger.Write(kLornLogError, "Unexpected video EditRate. %s(%d)", kSource, __LINE__);
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    return samples;
}

bool PemmitClips::NormalizeAAF() {
    return Step("PemmitClips::NormalizeAAF error. AAFResult = 0x%x, %s(%d)", [&] {
        LornPtr<IAAFHeader> header;
        PEMMIT_AAF(m_File->GetHeader(&header));
        LornPtr<IAAFMob> fileMob = FirstMob(header.get(), kAAFFileMob);
        LornPtr<IAAFMobSlot> slot;
        PEMMIT_AAF(fileMob->GetSlotAt(0, &slot));
        LornPtr<IAAFComponent> component;
        // The length is that of the first component in the first slot, not the sum over the
        // sequence.
        PEMMIT_AAF(SequenceOf(slot.get())->GetComponentAt(0, &component));
        aafLength_t length = 0;
        PEMMIT_AAF(component->GetLength(&length));
        LornPtr<IAAFSourceMob> source;
        PEMMIT_AAF(fileMob->QueryInterface(IID_IAAFSourceMob, source.OutArg()));
        LornPtr<IAAFEssenceDescriptor> essence;
        PEMMIT_AAF(source->GetEssenceDescriptor(&essence));
        LornPtr<IAAFFileDescriptor> descriptor;
        PEMMIT_AAF(essence->QueryInterface(IID_IAAFFileDescriptor, descriptor.OutArg()));
        // Worked out before the kind of descriptor is known, so an unknown edit rate refuses a
        // picture clip as well. A negative length counts as 0 frames.
        const uint64_t samples =
            CalculateAudioSampleLength(length < 0 ? 0 : static_cast<uint64_t>(length), EditRateOf(slot.get()));

        LornPtr<IAAFSoundDescriptor> sound;
        LornPtr<IAAFDigitalImageDescriptor> picture;
        if (essence->QueryInterface(IID_IAAFSoundDescriptor, sound.OutArg()) >= 0 && sound) {
            aafUInt32 channels = 0;
            PEMMIT_AAF(sound->GetChannelCount(&channels));
            // Each sound slot is later split into exactly two, one for each channel, so any other
            // count is refused.
            if (channels != 2) {
                g_logger.Write(kLornLogError, "PemmitClips::NormalizeAAF: unexpected numAudioChannels: %d",
                               static_cast<int>(channels));
                throw static_cast<int>(LORN_E_UNEXPECTED);
            }
            // Sound descriptors get their length in samples; picture descriptors below keep the
            // slot's frame count.
            PEMMIT_AAF(descriptor->SetLength(static_cast<aafLength_t>(samples)));
        } else if (essence->QueryInterface(IID_IAAFDigitalImageDescriptor, picture.OutArg()) >= 0 && picture) {
            PEMMIT_AAF(descriptor->SetLength(length));
        } else {
            g_logger.Write(kLornLogError, "Unexpected desc.  %s(%d)", kSource, __LINE__);
            return false;
        }
        // Reached only after the descriptor is updated; the file counts as normalised only when
        // the tracks succeed too.
        return NormalizeSoundTracks();
    });
}

// Renumbers the master mob first and the file mob second, by the same formula. A sound slot n from
// 2 to 5 becomes slot 2n-2 with physical number 2n-3, and its companion becomes slot 2n-1 with
// physical number 2n-2. So 2 gives slots 2 and 3 (A1, A2), 3 gives 4 and 5 (A3, A4), and 5 gives 8
// and 9 (A7, A8). Both mobs must keep to this formula, because the master's clips refer to the
// file mob's slots by id.
bool PemmitClips::NormalizeSoundTracks() {
    return Step("PemmitClips::NormalizeSoundTracks error. AAFResult = 0x%x, %s(%d)", [&] {
        LornPtr<IAAFHeader> header;
        PEMMIT_AAF(m_File->GetHeader(&header));
        LornPtr<IAAFDictionary> dictionary;
        PEMMIT_AAF(header->GetDictionary(&dictionary));
        CAAFBuiltinDefs defs(dictionary.get());
        LornPtr<IAAFMob> master = FirstMob(header.get(), kAAFMasterMob);

        // The slots as they are before any change: companions inserted below are not walked.
        std::vector<LornPtr<IAAFMobSlot>> slots;
        {
            LornPtr<IEnumAAFMobSlots> walk;
            PEMMIT_AAF(master->GetSlots(&walk));
            LornPtr<IAAFMobSlot> slot;
            while (walk->NextOne(&slot) == AAFRESULT_SUCCESS) {
                slots.push_back(slot);
            }
        }
        aafRational_t soundRate{0, 0};
        bool soundSeen = false;
        // Borrowed pointers: the slots vector holds the references and must outlive this list.
        std::vector<IAAFMobSlot*> others;
        for (const LornPtr<IAAFMobSlot>& slot : slots) {
            // Slots are reached by pointer and not looked up by id, because ids overlap for a
            // while: old slot 3 becomes 4 before old slot 4 has become 6.
            aafSlotID_t id = 0;
            PEMMIT_AAF(slot->GetSlotID(&id));
            if (id == 0) {
                PEMMIT_AAF(slot->SetName(L"TC1"));
                PEMMIT_AAF(slot->SetPhysicalNum(1));
                LornPtr<IAAFSequence> sequence = SequenceOf(slot.get());
                LornPtr<IAAFComponent> whole;
                PEMMIT_AAF(sequence->QueryInterface(IID_IAAFComponent, whole.OutArg()));
                // The sequence and its components must agree on the data definition, so the whole
                // is changed here and each part in the loop below.
                PEMMIT_AAF(whole->SetDataDef(defs.ddTimecode()));
                aafUInt32 count = 0;
                PEMMIT_AAF(sequence->CountComponents(&count));
                for (aafUInt32 i = 0; i < count; ++i) {
                    LornPtr<IAAFComponent> component;
                    PEMMIT_AAF(sequence->GetComponentAt(i, &component));
                    PEMMIT_AAF(component->SetDataDef(defs.ddTimecode()));
                }
            } else if (id == 1) {
                PEMMIT_AAF(slot->SetName(L"V1"));
                PEMMIT_AAF(slot->SetPhysicalNum(1));
            } else if (id <= 5) {
                LornPtr<IAAFSequence> sequence = SequenceOf(slot.get());
                aafUInt32 count = 0;
                PEMMIT_AAF(sequence->CountComponents(&count));
                for (aafUInt32 i = 0; i < count; ++i) {
                    // Slot 2 already has the id the formula gives (2 * 2 - 2), so neither it nor
                    // its clips need to move.
                    if (id == 2) {
                        PEMMIT_AAF(slot->SetPhysicalNum(1));
                        continue;
                    }
                    LornPtr<IAAFComponent> component;
                    PEMMIT_AAF(sequence->GetComponentAt(i, &component));
                    // The id variable keeps the number read before the loop, so repeating this for
                    // each component sets the same value, and RepointClip still compares with the
                    // old one.
                    PEMMIT_AAF(slot->SetSlotID(2 * id - 2));
                    PEMMIT_AAF(slot->SetPhysicalNum(2 * id - 3));
                    RepointClip(component.get(), id, 2 * id - 2);
                }
                PEMMIT_AAF(slot->SetName(SoundName(2 * id - 3).c_str()));
                // The last sound slot walked decides the rate that the file mob's companion gets
                // further down.
                soundRate = EditRateOf(slot.get());
                soundSeen = true;
                LornPtr<IAAFMobSlot> companion;
                if (!CreateMobSlot(2 * id - 1, slot.get(), soundRate, &companion)) {
                    return false;
                }
                // Beside its slot; a mob without every lower track has fewer slots before it.
                aafNumSlots_t slotCount = 0;
                PEMMIT_AAF(master->CountSlots(&slotCount));
                // In a mob with slots 0 to 3, the companion of slot 2 goes in at index 3 and
                // pushes old slot 3 to index 4; that slot's own companion then goes in at index 5,
                // the end.
                PEMMIT_AAF(master->InsertSlotAt(std::min<aafUInt32>(2 * id - 1, slotCount), companion.get()));
            } else {
                others.push_back(slot.get());
            }
        }
        // Only now are the ids of the split sound slots taken.
        for (IAAFMobSlot* slot : others) {
            // Splitting slot 4 takes the ids 6 and 7, so an older slot 6 is now shared and has to
            // move, while a slot 12 that nobody else uses stays under this rule.
            if (ThisBuild().highSlots == HighSlotRule::KeepUnlessTaken && !SlotIdShared(master.get(), slot)) {
                continue;
            }
            // The free id is asked for again for each slot, so the ids given out in earlier rounds
            // are taken into account. Name and physical number stay as they are.
            PEMMIT_AAF(slot->SetSlotID(Vesk::AAFUtils::FindUsableSlotID(master.get(), 1)));
        }

        LornPtr<IAAFMob> fileMob = FirstMob(header.get(), kAAFFileMob);
        LornPtr<IAAFMobSlot> slot;
        // Only the file mob's first slot is brought into line, and its id tells whether the clip
        // is picture or sound.
        PEMMIT_AAF(fileMob->GetSlotAt(0, &slot));
        aafSlotID_t id = 0;
        PEMMIT_AAF(slot->GetSlotID(&id));
        if (id == 1) {
            PEMMIT_AAF(slot->SetPhysicalNum(1));
            PEMMIT_AAF(slot->SetName(L"V1"));
            return true;
        }
        // Slot 0 and slots above 5 lie outside the sound range and are left alone, which counts as
        // success.
        if (id == 0 || id > 5) {
            return true;
        }
        if (id == 2) {
            PEMMIT_AAF(slot->SetPhysicalNum(1));
        } else {
            LornPtr<IAAFComponent> component;
            PEMMIT_AAF(SequenceOf(slot.get())->GetComponentAt(0, &component));
            PEMMIT_AAF(slot->SetSlotID(2 * id - 2));
            PEMMIT_AAF(slot->SetPhysicalNum(2 * id - 3));
            // The clip must still name the old slot id; otherwise RepointClip throws and the clip
            // is refused.
            RepointClip(component.get(), id, 2 * id - 2);
        }
        PEMMIT_AAF(slot->SetName(SoundName(2 * id - 3).c_str()));
        // Without a master sound slot the companion keeps its own slot's rate.
        const aafRational_t rate = soundSeen ? soundRate : EditRateOf(slot.get());
        LornPtr<IAAFMobSlot> companion;
        if (!CreateMobSlot(2 * id - 1, slot.get(), rate, &companion)) {
            return false;
        }
        // Its id, 2n-1, is the one that the clips of the master's companion slot refer to.
        PEMMIT_AAF(fileMob->AppendSlot(companion.get()));
        return true;
    });
}

// Builds a sound slot that mirrors the source slot's sequence, clip for clip, without changing the
// source. The result belongs to no mob yet, and the caller has to insert or append it. The out
// pointer is written last, so a failure leaves it as it was.
bool PemmitClips::CreateMobSlot(aafSlotID_t id, IAAFMobSlot* source, const aafRational_t& editRate,
                                IAAFMobSlot** out) {
    return Step("PemmitClips::CreateMobSlot error. AAFResult = 0x%x, %s(%d)", [&] {
        LornPtr<IAAFHeader> header;
        PEMMIT_AAF(m_File->GetHeader(&header));
        LornPtr<IAAFDictionary> dictionary;
        PEMMIT_AAF(header->GetDictionary(&dictionary));
        CAAFBuiltinDefs defs(dictionary.get());
        LornPtr<IAAFDataDef> sound;
        // The same sound definition serves the sequence and each clip in it, whatever definition
        // the source slot carries.
        PEMMIT_AAF(dictionary->LookupDataDef(kAAFDataDef_Sound, &sound));
        LornPtr<IAAFSequence> sequence;
        PEMMIT_AAF(defs.cdSequence()->CreateInstance(IID_IAAFSequence, handler::Out(sequence)));
        PEMMIT_AAF(sequence->Initialize(sound.get()));

        LornPtr<IAAFSequence> original = SequenceOf(source);
        aafUInt32 count = 0;
        PEMMIT_AAF(original->CountComponents(&count));
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFComponent> component;
            PEMMIT_AAF(original->GetComponentAt(i, &component));
            LornPtr<IAAFSourceClip> clip;
            // Each component has to be a source clip; a filler or an effect fails here and with it
            // the whole slot.
            PEMMIT_AAF(component->QueryInterface(IID_IAAFSourceClip, clip.OutArg()));
            aafSourceRef_t reference{};
            PEMMIT_AAF(clip->GetSourceReference(&reference));
            aafLength_t length = 0;
            PEMMIT_AAF(component->GetLength(&length));
            LornPtr<IAAFComponent> made;
            PEMMIT_AAF(defs.cdSourceClip()->CreateInstance(IID_IAAFComponent, handler::Out(made)));
            PEMMIT_AAF(made->SetDataDef(sound.get()));
            PEMMIT_AAF(made->SetLength(length));
            LornPtr<IAAFSourceClip> madeClip;
            PEMMIT_AAF(made->QueryInterface(IID_IAAFSourceClip, madeClip.OutArg()));
            // The new clip points at the same mob and has the same length as the original, but
            // refers to slot id and starts at 0.
            PEMMIT_AAF(madeClip->SetSourceReference(aafSourceRef_t{reference.sourceID, id, 0}));
            PEMMIT_AAF(sequence->AppendComponent(made.get()));
        }
        LornPtr<IAAFTimelineMobSlot> timeline;
        PEMMIT_AAF(dictionary->CreateInstance(AUID_AAFTimelineMobSlot, IID_IAAFTimelineMobSlot,
                                              handler::Out(timeline)));
        PEMMIT_AAF(timeline->Initialize());
        PEMMIT_AAF(timeline->SetEditRate(editRate));
        PEMMIT_AAF(timeline->SetOrigin(0));
        LornPtr<IAAFMobSlot> slot;
        PEMMIT_AAF(timeline->QueryInterface(IID_IAAFMobSlot, slot.OutArg()));
        LornPtr<IAAFSegment> segment;
        PEMMIT_AAF(sequence->QueryInterface(IID_IAAFSegment, segment.OutArg()));
        PEMMIT_AAF(slot->SetSegment(segment.get()));
        // The number is one below the id, as the formula in NormalizeSoundTracks requires: id 5 is
        // named A4 with physical number 4, next to slot 4, which is A3.
        PEMMIT_AAF(slot->SetName(SoundName(id - 1).c_str()));
        PEMMIT_AAF(slot->SetPhysicalNum(id - 1));
        PEMMIT_AAF(slot->SetSlotID(id));
        *out = slot.detach();
        return true;
    });
}

}  // namespace Vesk::Impl
