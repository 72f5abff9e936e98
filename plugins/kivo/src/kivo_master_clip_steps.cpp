// The first assembly steps of a high-resolution master clip: the essence files' mobs gathered in
// the transient file, their sound tracks straightened to the video track, and the source-file
// mob that stands for all of the clip's essence files beneath the file mobs.
#include <map>
#include <numeric>

#include "drusk/vesk_time.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/lorn_guard.h"
#include "kivo_aaf_steps.h"
#include "kivo_master_clips.h"

namespace Vesk::Impl {

using namespace kivo_aaf;

namespace {

// The private compression label of AVC-Intra class 200 pictures.
constexpr aafUID_t kAVCIntraClass200Compression{0x0E040201, 0x027F, 0x0000,
                                                {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};

// The high bit is set, so the cast gives a negative number, like the other failure codes, which
// callers tell from success by the sign.
constexpr int32_t kNoTimecodeRate = static_cast<int32_t>(0xA000006Au);

// Copies one mob without the mobs it refers to and without essence data. Whatever the copy points
// at therefore has to be cloned into the destination by a call of its own.
void CloneInto(IAAFMob* mob, IAAFFile* destination) {
    LornPtr<IAAFMob> copy;
    lorncheck(mob->CloneExternal(kAAFNoFollowDepend, kAAFNoIncludeMedia, destination, &copy));
}

// Both flags stay false for tracks such as timecode, which the correction passes treat apart from
// picture and sound.
struct SlotKind {
    bool picture = false;
    bool sound = false;
};

SlotKind KindOf(IAAFMobSlot* slot) {
    LornPtr<IAAFDataDef> dataDef = DataDefOf(slot);
    SlotKind kind;
    aafBoolean_t answer = kAAFFalse;
    lorncheck(dataDef->IsPictureKind(&answer));
    kind.picture = answer != kAAFFalse;
    lorncheck(dataDef->IsSoundKind(&answer));
    kind.sound = answer != kAAFFalse;
    return kind;
}

// The correction and linking steps work on numbered pieces, so a slot's segment is required to be
// a sequence, even when it holds a single clip.
LornPtr<IAAFSequence> SequenceOf(IAAFMobSlot* slot) {
    LornPtr<IAAFSegment> segment;
    lorncheck(slot->GetSegment(&segment));
    return Require<IAAFSequence>(segment.get(), IID_IAAFSequence);
}

LornPtr<IAAFComponent> ComponentAt(IAAFSequence* sequence, aafUInt32 index) {
    LornPtr<IAAFComponent> component;
    lorncheck(sequence->GetComponentAt(index, &component));
    return component;
}

aafUInt32 CountOf(IAAFSequence* sequence) {
    aafUInt32 count = 0;
    lorncheck(sequence->CountComponents(&count));
    return count;
}

// Length belongs to the component interface, so the sequence is asked for that view of itself.
// Callers use this after changing piece lengths, so that the track's own length follows them.
void SetSequenceLength(IAAFSequence* sequence, aafLength_t length) {
    lorncheck(Require<IAAFComponent>(sequence, IID_IAAFComponent)->SetLength(length));
}

// The master mobs' pass: picture pieces recorded, sound pieces given their lengths, timecode
// tracks given the video rate.
struct VideoTrack {
    // Stays 0/0 until a picture track has been read; a later picture track replaces it.
    aafRational_t editRate{0, 0};
    // One entry per picture piece, in the order met. It is not cleared between tracks or between
    // master mobs, so the entries of several masters follow each other.
    std::vector<aafLength_t> lengths;
    std::wstring masterName;
    // Tells "no master mob was found" from "the master has an empty name"; file mobs are renamed
    // only when this is set.
    bool named = false;
};

// Works in two passes over the slots. The first records picture tracks and fits sound tracks to
// what is recorded so far, so the picture track has to come before the sound tracks in slot order.
// The second pass handles timecode, when the rate is known wherever the picture track stood.
void CorrectMasterMob(IAAFMob* mob, VideoTrack& video) {
    video.masterName = NameOf(mob);
    video.named = true;
    LornPtr<IEnumAAFMobSlots> slots;
    lorncheck(mob->GetSlots(&slots));
    for (LornPtr<IAAFMobSlot> slot; Next(slots.get(), slot);) {
        const SlotKind kind = KindOf(slot.get());
        // Queried rather than required: slots without a timeline, or of another kind, are passed
        // over instead of failing the whole correction.
        LornPtr<IAAFTimelineMobSlot> timeline = Query<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot);
        if (!timeline || !(kind.picture || kind.sound)) {
            continue;
        }
        if (kind.picture) {
            lorncheck(timeline->GetEditRate(&video.editRate));
        } else {
            lorncheck(timeline->SetEditRate(video.editRate));
        }
        LornPtr<IAAFSequence> sequence = SequenceOf(slot.get());
        const aafUInt32 count = CountOf(sequence.get());
        aafLength_t unrecorded = 0;  // sound pieces past the recorded lengths keep theirs
        // Picture pieces add to the record and sound pieces read from it by index. With recorded
        // lengths 10 and 100 and three sound pieces, the first two become 10 and 100, and the
        // third keeps its own, say 5.
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFComponent> component = ComponentAt(sequence.get(), i);
            if (kind.picture) {
                aafLength_t length = 0;
                lorncheck(component->GetLength(&length));
                video.lengths.push_back(length);
            } else if (i < video.lengths.size()) {
                lorncheck(component->SetLength(video.lengths[i]));
            } else {
                aafLength_t length = 0;
                lorncheck(component->GetLength(&length));
                unrecorded += length;
            }
        }
        if (!kind.picture) {
            // The sum of the recorded lengths plus the pieces that kept their own: in the example
            // above 10 + 100 + 5 = 115.
            SetSequenceLength(sequence.get(),
                              std::accumulate(video.lengths.begin(), video.lengths.end(), aafLength_t{0}) + unrecorded);
        }
    }
    // Timecode tracks anywhere in the mob, also before the picture track.
    lorncheck(slots->Reset());
    // The first loop ran the enumerator to its end, so without the reset this loop would see no
    // slots. The rate used here is the one the mob's picture track left behind, or an earlier
    // master's if this mob has none.
    for (LornPtr<IAAFMobSlot> slot; Next(slots.get(), slot);) {
        aafBoolean_t timecode = kAAFFalse;
        lorncheck(Require<IAAFDataDef2>(DataDefOf(slot.get()).get(), IID_IAAFDataDef2)->IsTimecodeKind(&timecode));
        LornPtr<IAAFTimelineMobSlot> timeline = Query<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot);
        if (timecode != kAAFFalse && timeline) {
            lorncheck(timeline->SetEditRate(video.editRate));
        }
    }
}

// A file mob's sound tracks take the last recorded picture lengths, as many as they have pieces.
void CorrectFileMob(IAAFMob* mob, const VideoTrack& video) {
    if (video.named) {
        lorncheck(mob->SetName(video.masterName.c_str()));
    }
    LornPtr<IEnumAAFMobSlots> slots;
    lorncheck(mob->GetSlots(&slots));
    for (LornPtr<IAAFMobSlot> slot; Next(slots.get(), slot);) {
        const SlotKind kind = KindOf(slot.get());
        // Picture tracks are the reference the others are fitted to, so they keep their rate and
        // lengths.
        if (kind.picture) {
            continue;
        }
        LornPtr<IAAFTimelineMobSlot> timeline = Require<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot);
        if (!kind.sound) {
            continue;
        }
        lorncheck(timeline->SetEditRate(video.editRate));
        LornPtr<IAAFSequence> sequence = SequenceOf(slot.get());
        const aafUInt32 count = CountOf(sequence.get());
        const size_t recorded = video.lengths.size();
        aafLength_t total = 0;
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFComponent> component = ComponentAt(sequence.get(), i);
            aafLength_t length = 0;
            // Position recorded - count + i; pieces before the list's start keep their length.
            if (recorded + i >= count) {
                // Aligns the ends of the two lists. With recorded lengths 10, 100 and 50 and two
                // pieces, i = 0 takes index 3 + 0 - 2 = 1 (100) and i = 1 takes index 2 (50),
                // which leaves out the leading 10. Adding before subtracting keeps the unsigned
                // index from wrapping.
                length = video.lengths[recorded + i - count];
                lorncheck(component->SetLength(length));
            } else {
                lorncheck(component->GetLength(&length));
            }
            total += length;
        }
        // The total includes the pieces that kept their length, so the sequence is as long as the
        // sum of its pieces.
        SetSequenceLength(sequence.get(), total);
    }
}

}  // namespace

// Called once per essence file. Master mobs are taken from the video file only, while file mobs
// are taken from every file given, so the transient file ends up with the video file's masters and
// the file mobs of all the files.
int32_t KivoMasterClips::CloneSourceMob2BasicAAF(int isVideoFile, IAAFFile* transient, IAAFFile* essence,
                                                 int isAVCIntraClass200) {
    return Guarded([&] {
        LornPtr<IAAFHeader> transientHeader = HeaderOf(transient);
        LornPtr<IAAFHeader> essenceHeader = HeaderOf(essence);
        if (isVideoFile != 0) {
            LornPtr<IEnumAAFMobs> masters = MobsOfKind(essenceHeader.get(), kAAFMasterMob);
            for (LornPtr<IAAFMob> mob; Next(masters.get(), mob);) {
                CloneInto(mob.get(), transient);
            }
        }
        LornPtr<IEnumAAFMobs> fileMobs = MobsOfKind(essenceHeader.get(), kAAFFileMob);
        for (LornPtr<IAAFMob> mob; Next(fileMobs.get(), mob);) {
            // The result is dropped on purpose: this only checks that the mob is a source mob
            // before it is copied.
            Require<IAAFSourceMob>(mob.get(), IID_IAAFSourceMob);
            CloneInto(mob.get(), transient);
        }
        if (isAVCIntraClass200 != 0) {
            // The caller copies the video file first, so only its file mobs are labelled.
            LornPtr<IEnumAAFMobs> copied = MobsOfKind(transientHeader.get(), kAAFFileMob);
            for (LornPtr<IAAFMob> mob; Next(copied.get(), mob);) {
                LornPtr<IAAFEssenceDescriptor> descriptor;
                lorncheck(Require<IAAFSourceMob>(mob.get(), IID_IAAFSourceMob)->GetEssenceDescriptor(&descriptor));
                // Changes the copies in the transient file; the descriptors in the essence file
                // keep their own compression label. The descriptor has to be a digital image
                // descriptor.
                lorncheck(Require<IAAFDigitalImageDescriptor2>(descriptor.get(), IID_IAAFDigitalImageDescriptor2)
                              ->SetCompression(kAVCIntraClass200Compression));
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Runs on the transient file after the mobs have been cloned into it. All master mobs go first,
// because the file mobs are corrected from the name, rate and lengths gathered there.
int32_t KivoMasterClips::CorrectMetaDataInfo(IAAFFile* transient) {
    return Guarded([&] {
        LornPtr<IAAFHeader> header = HeaderOf(transient);
        VideoTrack video;
        LornPtr<IEnumAAFMobs> masters = MobsOfKind(header.get(), kAAFMasterMob);
        for (LornPtr<IAAFMob> mob; Next(masters.get(), mob);) {
            CorrectMasterMob(mob.get(), video);
        }
        LornPtr<IEnumAAFMobs> fileMobs = MobsOfKind(header.get(), kAAFFileMob);
        for (LornPtr<IAAFMob> mob; Next(fileMobs.get(), mob);) {
            CorrectFileMob(mob.get(), video);
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

namespace {

// What the master mobs give the source-file mob.
struct MasterFacts {
    // Serves both as the new mob's own ID and as the source ID written into the file mobs' clips;
    // the link holds only while the two are equal.
    aafMobID_t derivedID{};
    std::wstring name;
    // Stays 0 when no picture track has a piece before its essence, so clips then start at the
    // beginning of the source track.
    aafLength_t headOffset = 0;
    bool timecodeSeen = false;
    // Meaningful only once timecodeSeen is true; track lengths are worked out from it together
    // with the drop flag.
    aafUInt16 timecodeRate = 0;
    bool drop = false;
};

// A timeline slot of `mob` holding a sequence of `component`.
void AppendTrack(CAAFBuiltinDefs& defs, IAAFMob* mob, const aafRational_t& editRate, aafSlotID_t slotID,
                 IAAFDataDef* dataDef, IAAFComponent* component) {
    LornPtr<IAAFSequence> sequence;
    lorncheck(defs.cdSequence()->CreateInstance(IID_IAAFSequence, Out(sequence)));
    lorncheck(sequence->Initialize(dataDef));
    lorncheck(sequence->AppendComponent(component));
    LornPtr<IAAFTimelineMobSlot> added;
    lorncheck(mob->AppendNewTimelineSlot(editRate, Require<IAAFSegment>(sequence.get(), IID_IAAFSegment).get(),
                                         slotID, L"", 0, &added));
}

aafRational_t EditRateOf(IAAFMobSlot* slot) {
    aafRational_t rate{0, 0};
    lorncheck(Require<IAAFTimelineMobSlot>(slot, IID_IAAFTimelineMobSlot)->GetEditRate(&rate));
    return rate;
}

// The source-file mob's timecode track for one master timecode track.
void AddTimecodeTrack(CAAFBuiltinDefs& defs, IAAFMob* sfile, IAAFMobSlot* slot, IAAFDataDef* dataDef,
                      aafTimecode_t& timecode, MasterFacts& facts) {
    // The new track takes over the master track's slot number.
    aafSlotID_t slotID = 0;
    lorncheck(slot->GetSlotID(&slotID));
    Require<IAAFTimelineMobSlot>(slot, IID_IAAFTimelineMobSlot);
    LornPtr<IAAFTimecode> made;
    lorncheck(defs.cdTimecode()->CreateInstance(IID_IAAFTimecode, Out(made)));
    LornPtr<IAAFSequence> sequence = SequenceOf(slot);
    // Checks that the track really begins with a timecode. Its value is not read, since the start
    // and rate come from the caller's timecode.
    Require<IAAFTimecode>(ComponentAt(sequence.get(), 0).get(), IID_IAAFTimecode);
    const aafRational_t rate = EditRateOf(slot);
    // A clip timecode counted at the low rate on a track at twice that rate.
    if ((timecode.fps == 25 && rate.numerator == 50) || (timecode.fps == 30 && rate.numerator == 60000)) {
        // Rate and start frame are doubled together so the clock time stays the same: 25 fps from
        // frame 90000 is one hour, and so is 50 fps from frame 180000. The caller's variable is
        // changed too, and since 50 or 60 no longer matches the test, another timecode track does
        // not double it again.
        timecode.fps = static_cast<aafUInt16>(timecode.fps * 2);
        timecode.startFrame *= 2;
    }
    // Taken after the doubling, because the essence tracks' lengths must be computed at the rate
    // this track really has.
    facts.timecodeRate = timecode.fps;
    facts.drop = timecode.drop == kAAFTcDrop;
    facts.timecodeSeen = true;
    aafTimecode_t value = timecode;
    lorncheck(made->Initialize(0, &value));
    LornPtr<IAAFComponent> component = Require<IAAFComponent>(made.get(), IID_IAAFComponent);
    lorncheck(component->SetLength(GetMaxDuration(facts.timecodeRate, facts.drop)));
    lorncheck(component->SetDataDef(dataDef));
    AppendTrack(defs, sfile, rate, slotID, dataDef, component.get());
}

void ReadMasterMob(CAAFBuiltinDefs& defs, IAAFMob* master, IAAFMob* sfile, aafTimecode_t& timecode,
                   MasterFacts& facts) {
    aafMobID_t id{};
    lorncheck(master->GetMobID(&id));
    // With several master mobs the last one read decides both the ID and the name.
    facts.derivedID = DerivedMobID(id);
    facts.name = NameOf(master);
    const aafNumSlots_t count = SlotCount(master);
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFMobSlot> slot = SlotAt(master, i);
        LornPtr<IAAFDataDef> dataDef = DataDefOf(slot.get());
        LornPtr<IAAFDataDef3> kind = Require<IAAFDataDef3>(dataDef.get(), IID_IAAFDataDef3);
        aafBoolean_t isTimecode = kAAFFalse;
        aafBoolean_t isPicture = kAAFFalse;
        lorncheck(kind->IsTimecodeKind(&isTimecode));
        lorncheck(kind->IsPictureKind(&isPicture));
        if (isPicture != kAAFFalse) {
            Require<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot);
            LornPtr<IAAFSequence> sequence = SequenceOf(slot.get());
            // A leading piece (a filler before the essence) is the clip's head offset.
            if (CountOf(sequence.get()) >= 2) {
                // For a picture track of a 10-frame filler and then the clip, this gives 10, which
                // later becomes the start time of the file mobs' references.
                lorncheck(ComponentAt(sequence.get(), 0)->GetLength(&facts.headOffset));
            }
        } else if (isTimecode != kAAFFalse) {
            AddTimecodeTrack(defs, sfile, slot.get(), dataDef.get(), timecode, facts);
        }
    }
}

// Every locator of the file mob's descriptor, as a network locator of the import descriptor.
void CopyLocators(CAAFBuiltinDefs& defs, IAAFMob* fileMob, IAAFEssenceDescriptor* import) {
    LornPtr<IAAFEssenceDescriptor> descriptor;
    lorncheck(Require<IAAFSourceMob>(fileMob, IID_IAAFSourceMob)->GetEssenceDescriptor(&descriptor));
    aafUInt32 count = 0;
    lorncheck(descriptor->CountLocators(&count));
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFLocator> locator;
        lorncheck(descriptor->GetLocatorAt(i, &locator));
        aafUInt32 bytes = 0;
        lorncheck(locator->GetPathBufLen(&bytes));
        // The length is in bytes, the vector in characters. For 20 bytes of two-byte characters it
        // holds 11; GetPath may fill only the first 10, so a terminating zero remains in any case.
        std::vector<aafCharacter> path(bytes / sizeof(aafCharacter) + 1, 0);
        lorncheck(locator->GetPath(path.data(), bytes));
        LornPtr<IAAFLocator> copy;
        lorncheck(defs.cdNetworkLocator()->CreateInstance(IID_IAAFLocator, Out(copy)));
        lorncheck(copy->SetPath(path.data()));
        lorncheck(import->AppendLocator(copy.get()));
    }
}

// Points the file-mob track's last piece at the source-file mob and gives that mob the track's
// counterpart, a source clip that ends the derivation chain.
void LinkFileTrack(CAAFBuiltinDefs& defs, IAAFMobSlot* slot, IAAFMob* sfile, const MasterFacts& facts) {
    aafSlotID_t slotID = 0;
    lorncheck(slot->GetSlotID(&slotID));
    LornPtr<IAAFDataDef> dataDef = DataDefOf(slot);
    const aafRational_t rate = EditRateOf(slot);
    LornPtr<IAAFSequence> sequence = SequenceOf(slot);
    // Only the last piece is redirected; a filler or other piece before it is left as it is.
    LornPtr<IAAFSourceClip> last =
        Require<IAAFSourceClip>(ComponentAt(sequence.get(), CountOf(sequence.get()) - 1).get(), IID_IAAFSourceClip);
    aafSourceRef_t reference{};
    lorncheck(last->GetSourceReference(&reference));
    reference.sourceID = facts.derivedID;
    reference.sourceSlotID = slotID;
    reference.startTime = facts.headOffset;
    lorncheck(last->SetSourceReference(reference));

    LornPtr<IAAFSourceClip> end;
    lorncheck(defs.cdSourceClip()->CreateInstance(IID_IAAFSourceClip, Out(end)));
    // The length is the longest the timecode track allows, at the same rate and drop setting, so
    // this track ends where the timecode track does.
    lorncheck(end->Initialize(dataDef.get(), GetMaxDuration(facts.timecodeRate, facts.drop), aafSourceRef_t{}));
    AppendTrack(defs, sfile, rate, slotID, dataDef.get(),
                Require<IAAFComponent>(end.get(), IID_IAAFComponent).get());
    // Repeated with the same value for each track; it has to be in place before the mob is added
    // to the header.
    lorncheck(sfile->SetMobID(facts.derivedID));
}

}  // namespace

// Expects a transient file that already holds the cloned mobs. The masters are read first for the
// facts, then the file mobs' tracks are linked, and the new mob joins the file last.
int32_t KivoMasterClips::AddSFileMobAndDescInOneMob(aafTimecode_t& timecode, IAAFFile* transient) {
    return Guarded([&] {
        LornPtr<IAAFHeader> header = HeaderOf(transient);
        LornPtr<IAAFDictionary> dictionary = DictionaryOf(header.get());
        // Built from the transient file's own dictionary, since the objects made here go into that
        // file.
        CAAFBuiltinDefs defs(dictionary.get());
        LornPtr<IAAFMob> sfile;
        lorncheck(defs.cdSourceMob()->CreateInstance(IID_IAAFMob, Out(sfile)));

        MasterFacts facts;
        LornPtr<IEnumAAFMobs> masters = MobsOfKind(header.get(), kAAFMasterMob);
        for (LornPtr<IAAFMob> master; Next(masters.get(), master);) {
            ReadMasterMob(defs, master.get(), sfile.get(), timecode, facts);
        }
        // The essence tracks are as long as the timecode track says: without one there is no
        // length to give them, and nothing in the file has been changed yet.
        if (!facts.timecodeSeen) {
            throw static_cast<int>(kNoTimecodeRate);
        }
        lorncheck(Require<IAAFSourceMob>(sfile.get(), IID_IAAFSourceMob)->Initialize());
        LornPtr<IAAFEssenceDescriptor> import;
        lorncheck(defs.cdImportDescriptor()->CreateInstance(IID_IAAFEssenceDescriptor, Out(import)));

        // Tracks in ascending slot id; equal ids (each file numbers its own) in file-mob order.
        std::multimap<aafSlotID_t, LornPtr<IAAFMobSlot>> slots;
        LornPtr<IEnumAAFMobs> fileMobs = MobsOfKind(header.get(), kAAFFileMob);
        for (LornPtr<IAAFMob> fileMob; Next(fileMobs.get(), fileMob);) {
            LornPtr<IEnumAAFMobSlots> fileSlots;
            lorncheck(fileMob->GetSlots(&fileSlots));
            for (LornPtr<IAAFMobSlot> slot; Next(fileSlots.get(), slot);) {
                aafSlotID_t slotID = 0;
                lorncheck(slot->GetSlotID(&slotID));
                // Tracks are only collected here and linked after every file mob has been read,
                // because the order by slot id runs across all the files.
                slots.emplace(slotID, slot);
            }
            CopyLocators(defs, fileMob.get(), import.get());
        }
        while (!slots.empty()) {
            // The first entry has the lowest slot id left, so the new mob's tracks are appended in
            // ascending order.
            LinkFileTrack(defs, slots.begin()->second.get(), sfile.get(), facts);
            slots.erase(slots.begin());
        }
        lorncheck(Require<IAAFSourceMob>(sfile.get(), IID_IAAFSourceMob)->SetEssenceDescriptor(import.get()));
        lorncheck(sfile->SetName(facts.name.c_str()));
        // Until this call the new mob is not part of the file, so it enters complete with its
        // tracks, descriptor, name and ID.
        lorncheck(header->AddMob(sfile.get()));
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
