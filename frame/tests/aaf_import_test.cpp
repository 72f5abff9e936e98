// Importing clips between AAF files: merging, idempotence, edit-rate translation and refusals.
#include <string>
#include <vector>

#include "aaf_fixture.h"
#include "frame/aaf_utils.h"

using namespace aaffix;
using namespace Vesk::AAFUtils;

namespace {

constexpr aafRational_t kNTSC{30000, 1001};
constexpr aafRational_t kAudio{48000, 1};
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80000003u);
constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);

// Files built by EssenceFile share these ids, so two of them describe the same clip: mobs found in
// both carry equal ids, which is what a merge has to recognise.
const aafMobID_t kMaster = MobId(1);
const aafMobID_t kVideo = MobId(2);
const aafMobID_t kAudioMob = MobId(3);
const aafMobID_t kTape = MobId(4);

// One essence file's view of a clip: the master mob with the slots of that file, and the file
// source mob (whose clip reaches a tape mob in the same file).
LornPtr<IAAFFile> EssenceFile(bool video, bool audio, const aafMobID_t& master = kMaster) {
    // Both flags may be set or just one. Slot ids on the master are fixed per kind, 1 picture, 2
    // sound, 3 timecode, so a video-only and an audio-only file together give the same three slots
    // as one file made with both flags.
    LornPtr<IAAFFile> file = NewFile();
    LornPtr<IAAFHeader> header = HeaderOf(file.get());
    LornPtr<IAAFDictionary> dictionary = DictionaryOf(file.get());
    LornPtr<IAAFMob> masterMob = NewMasterMob(dictionary.get(), master, L"0001AB");
    LornPtr<IAAFMob> tape = NewSourceMob(dictionary.get(), kTape, AUID_AAFTapeDescriptor);
    // The empty source reference ends the chain at the tape. The tape mob goes into the file
    // whichever flags are set, but the master reaches it through the video mob, so in an
    // audio-only file nothing refers to it.
    AddSlot(tape.get(), 1, kNTSC, NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 9000, {}).get(), nullptr, 1);
    EXPECT_OK(header->AddMob(tape.get()));
    if (video) {
        LornPtr<IAAFMob> mob = NewSourceMob(dictionary.get(), kVideo, AUID_AAFCDCIDescriptor, {L"file:///V.MXF"});
        AddSlot(mob.get(), 1, kNTSC,
                NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 300, aafSourceRef_t{kTape, 1, 50}).get(),
                L"V1", 1);
        EXPECT_OK(header->AddMob(mob.get()));
        AddSlot(masterMob.get(), 1, kNTSC,
                NewSequence(dictionary.get(), kAAFDataDef_LegacyPicture,
                            {NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 300, {kVideo, 1, 0})})
                    .get(),
                L"V1", 1);
        AddSlot(masterMob.get(), 3, kNTSC,
                NewSequence(dictionary.get(), kAAFDataDef_LegacyTimecode,
                            {NewTimecode(dictionary.get(), 300, aafTimecode_t{107892, kAAFTcNonDrop, 30})})
                    .get(),
                L"TC1", 1);
    }
    if (audio) {
        LornPtr<IAAFMob> mob = NewSourceMob(dictionary.get(), kAudioMob, AUID_AAFPCMDescriptor, {L"file:///A.MXF"});
        // 480480 samples at 48000 per second last 10.01 seconds, the same as the 300 picture
        // frames: 300 * 1001 / 30000 = 10.01. The empty reference ends the audio chain here,
        // without a tape.
        AddSlot(mob.get(), 1, kAudio, NewSourceClip(dictionary.get(), kAAFDataDef_LegacySound, 480480, {}).get(), L"A1",
                1);
        EXPECT_OK(header->AddMob(mob.get()));
        AddSlot(masterMob.get(), 2, kAudio,
                NewSequence(dictionary.get(), kAAFDataDef_LegacySound,
                            {NewSourceClip(dictionary.get(), kAAFDataDef_LegacySound, 480480, {kAudioMob, 1, 0})})
                    .get(),
                L"A1", 2);
    }
    EXPECT_OK(header->AddMob(masterMob.get()));
    return file;
}

LornPtr<IAAFMob> MobOf(IAAFFile* file, const aafMobID_t& id) {
    LornPtr<IAAFMob> mob;
    EXPECT_OK(HeaderOf(file)->LookupMob(id, &mob));
    return mob;
}

std::string DumpOfMob(IAAFFile* file, const aafMobID_t& id) {
    std::string text;
    EXPECT_OK(cravel::DumpObject(MobOf(file, id).get(), cravel::DumpOptions{}, &text));
    return text;
}

aafNumSlots_t MobCount(IAAFFile* file) {
    aafNumSlots_t count = 0;
    EXPECT_OK(HeaderOf(file)->CountMobs(kAAFAllMob, &count));
    return count;
}

struct Seen {
    aafLength_t length;
    aafSourceRef_t ref;
};

// One entry per component that GetAllComponents lists, fillers and timecodes included, so a size
// check also catches a stray filler. Components that are not source clips keep a zeroed reference.
std::vector<Seen> ClipsOf(IAAFMobSlot* slot) {
    std::vector<Seen> seen;
    LornPtrList<IAAFComponent> components;
    EXPECT_OK(GetAllComponents(slot, components));
    for (IAAFComponent* component : components) {
        Seen one{};
        EXPECT_OK(component->GetLength(&one.length));
        if (LornPtr<IAAFSourceClip> clip = As<IAAFSourceClip>(component, IID_IAAFSourceClip)) {
            EXPECT_OK(clip->GetSourceReference(&one.ref));
        }
        seen.push_back(one);
    }
    return seen;
}

LornPtr<IAAFMobSlot> SlotOf(IAAFMob* mob, aafSlotID_t id) {
    LornPtr<IAAFMobSlot> slot;
    EXPECT_OK(mob->LookupSlot(id, &slot));
    return slot;
}

class ImportTest : public AafTest {};

TEST_F(ImportTest, ImportCopiesTheClipAndEveryMobItReaches) {
    LornPtr<IAAFFile> source = EssenceFile(true, true);
    LornPtr<IAAFFile> destination = NewFile();
    // The destination starts empty and must end with four mobs: the master, its two file mobs, and
    // the tape, which is reached through the video mob's clip and not from the master directly.
    ASSERT_OK(AAFImportClip(destination.get(), source.get(), false));
    EXPECT_EQ(4u, MobCount(destination.get()));
    for (const aafMobID_t& id : {kMaster, kVideo, kAudioMob, kTape}) {
        EXPECT_EQ(DumpOfMob(source.get(), id), DumpOfMob(destination.get(), id));
    }
}

TEST_F(ImportTest, ImportingTwiceEqualsImportingOnce) {
    LornPtr<IAAFFile> video = EssenceFile(true, false);
    LornPtr<IAAFFile> audio = EssenceFile(false, true);
    LornPtr<IAAFFile> destination = NewFile();
    ASSERT_OK(AAFImportClip(destination.get(), video.get(), false));
    ASSERT_OK(AAFImportClip(destination.get(), audio.get(), false));
    // The snapshot is taken after both files went in, because the second pair of imports has to
    // find its slots, components and mobs already present and add nothing.
    const std::string once = Dump(destination.get());
    ASSERT_OK(AAFImportClip(destination.get(), video.get(), false));
    ASSERT_OK(AAFImportClip(destination.get(), audio.get(), false));
    EXPECT_EQ(once, Dump(destination.get()));

    // The files of one clip merge into one master mob; the audio slot was made for it.
    EXPECT_EQ(4u, MobCount(destination.get()));
    LornPtr<IAAFMob> master = MobOf(destination.get(), kMaster);
    aafNumSlots_t slots = 0;
    ASSERT_OK(master->CountSlots(&slots));
    EXPECT_EQ(3u, slots);
    // The video file's master has slots 1 and 3, so slot 2 had to be made while importing the
    // audio file. Name, physical number, kind and rate must come from the source slot.
    LornPtr<IAAFMobSlot> made = SlotOf(master.get(), 2);
    _AAFMobSlotInfo info;
    ASSERT_OK(GetMobSlotInfo(made.get(), &info));
    EXPECT_STREQ(L"A1", info.name.GetWCHARString());
    EXPECT_EQ(2u, info.physicalNum);
    EXPECT_EQ(kDataDefSound, info.dataDefType);
    EXPECT_EQ(48000, info.editRate.numerator);
    const std::vector<Seen> clips = ClipsOf(made.get());
    ASSERT_EQ(1u, clips.size());
    EXPECT_EQ(480480, clips[0].length);
    EXPECT_TRUE(SameId(kAudioMob, clips[0].ref.sourceID));
}

TEST_F(ImportTest, SourceAt25IntoDestinationAt50DoublesLengths) {
    LornPtr<IAAFFile> source = NewFile();
    {
        LornPtr<IAAFDictionary> dictionary = DictionaryOf(source.get());
        LornPtr<IAAFMob> file = NewSourceMob(dictionary.get(), kVideo, AUID_AAFCDCIDescriptor);
        AddSlot(file.get(), 1, {25, 1}, NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 150, {}).get(),
                nullptr, 1);
        LornPtr<IAAFMob> master = NewMasterMob(dictionary.get(), kMaster, nullptr);
        // Source positions are 0 and 100 at rate 25. In the destination at rate 50 the clips
        // become 100 * 50 / 25 = 200 and 50 * 50 / 25 = 100 long, so the second starts at 200
        // there and the slot totals 300.
        AddSlot(master.get(), 1, {25, 1},
                NewSequence(dictionary.get(), kAAFDataDef_LegacyPicture,
                            {NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 100, {kVideo, 1, 0}),
                             NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 50, {kVideo, 1, 100})})
                    .get(),
                L"V1", 1);
        EXPECT_OK(HeaderOf(source.get())->AddMob(file.get()));
        EXPECT_OK(HeaderOf(source.get())->AddMob(master.get()));
    }
    LornPtr<IAAFFile> destination = NewFile();
    LornPtr<IAAFMob> master;
    {
        LornPtr<IAAFDictionary> dictionary = DictionaryOf(destination.get());
        master = NewMasterMob(dictionary.get(), kMaster, nullptr);
        // A slot with the same id and kind but rate 50 is already there, holding an empty
        // sequence. That makes the import append to it and convert, instead of creating a slot at
        // the source's rate.
        AddSlot(master.get(), 1, {50, 1}, NewSequence(dictionary.get(), kAAFDataDef_LegacyPicture, {}).get(), L"V1", 1);
        EXPECT_OK(HeaderOf(destination.get())->AddMob(master.get()));
    }
    ASSERT_OK(AAFImportClip(destination.get(), source.get(), false));
    LornPtr<IAAFMobSlot> slot = SlotOf(master.get(), 1);
    std::vector<Seen> clips = ClipsOf(slot.get());
    ASSERT_EQ(2u, clips.size());
    EXPECT_EQ(200, clips[0].length);
    EXPECT_EQ(100, clips[1].length);
    // The start time counts in the units of the slot referred to, the file mob's at 25, so it
    // stays 100 although the clip's own length was doubled.
    EXPECT_EQ(100, clips[1].ref.startTime) << "references are copied as they are";
    EXPECT_EQ(300, CalculateSlotLength(slot.get()));
    const std::string once = Dump(destination.get());
    // The second clip's source position is 100 at rate 25. The first destination clip, 200 long at
    // rate 50, also ends at 100 once converted, so the repeat finds the second clip there. An
    // unconverted 100 would land inside the first clip.
    ASSERT_OK(AAFImportClip(destination.get(), source.get(), false));
    EXPECT_EQ(once, Dump(destination.get())) << "positions compare in source units";
}

TEST_F(ImportTest, AShorterComponentAtThePositionIsLengthened) {
    LornPtr<IAAFFile> source = EssenceFile(true, false);
    LornPtr<IAAFFile> destination = NewFile();
    LornPtr<IAAFMob> master;
    {
        LornPtr<IAAFDictionary> dictionary = DictionaryOf(destination.get());
        master = NewMasterMob(dictionary.get(), kMaster, nullptr);
        // Position 0 already holds a clip, 100 frames too short and pointing at a mob the source
        // does not have. Both the length and the reference must be taken over from the source.
        AddSlot(master.get(), 1, kNTSC,
                NewSequence(dictionary.get(), kAAFDataDef_LegacyPicture,
                            {NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 200, {MobId(9), 7, 3})})
                    .get(),
                L"V1", 1);
        EXPECT_OK(HeaderOf(destination.get())->AddMob(master.get()));
    }
    ASSERT_OK(AAFImportClip(destination.get(), source.get(), false));
    LornPtr<IAAFMobSlot> slot = SlotOf(master.get(), 1);
    const std::vector<Seen> clips = ClipsOf(slot.get());
    ASSERT_EQ(1u, clips.size());
    EXPECT_EQ(300, clips[0].length);
    EXPECT_TRUE(SameId(kVideo, clips[0].ref.sourceID));
    EXPECT_EQ(1u, clips[0].ref.sourceSlotID);
    LornPtr<IAAFSegment> segment;
    ASSERT_OK(slot->GetSegment(&segment));
    aafLength_t length = 0;
    // A sequence stores a length of its own besides those of its components, so lengthening the
    // clip is not enough. This reads the sequence's own value, which would still be 200 if it had
    // been left alone.
    ASSERT_OK(As<IAAFComponent>(segment.get(), IID_IAAFComponent)->GetLength(&length));
    EXPECT_EQ(300, length) << "the sequence was rebuilt around the longer component";
}

TEST_F(ImportTest, ReferenceChainsAreFollowedOnceEvenInACycle) {
    LornPtr<IAAFFile> source = EssenceFile(true, false);
    {
        // A second master slot into the same file mob, and a tape mob that refers back to the master.
        LornPtr<IAAFDictionary> dictionary = DictionaryOf(source.get());
        LornPtr<IAAFMob> master = MobOf(source.get(), kMaster);
        AddSlot(master.get(), 4, kNTSC,
                NewSequence(dictionary.get(), kAAFDataDef_LegacyPicture,
                            {NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 300, {kVideo, 1, 0})})
                    .get(),
                L"V2", 1);
        LornPtr<IAAFMobSlot> tapeSlot = SlotOf(MobOf(source.get(), kTape).get(), 1);
        LornPtr<IAAFSegment> segment;
        ASSERT_OK(tapeSlot->GetSegment(&segment));
        // Redirecting the tape's clip closes the loop master, video mob, tape, master. An import
        // that did not notice mobs it had already dealt with would go round without end.
        ASSERT_OK(As<IAAFSourceClip>(segment.get(), IID_IAAFSourceClip)->SetSourceReference({kMaster, 1, 0}));
    }
    LornPtr<IAAFFile> destination = NewFile();
    ASSERT_OK(AAFImportClip(destination.get(), source.get(), false));
    // Three and not four, as the source was built without audio. The equal dumps also require the
    // copied tape to keep its reference back to the master.
    EXPECT_EQ(3u, MobCount(destination.get()));
    for (const aafMobID_t& id : {kMaster, kVideo, kTape}) {
        EXPECT_EQ(DumpOfMob(source.get(), id), DumpOfMob(destination.get(), id));
    }
}

TEST_F(ImportTest, AnotherMasterMobIsRefusedUnlessTheCheckIsSkipped) {
    LornPtr<IAAFFile> source = EssenceFile(true, false);
    // The destination's master has another id than the source's. The refusal must come before
    // anything is written, which the dumps on either side of the first call check.
    LornPtr<IAAFFile> destination = EssenceFile(false, true, MobId(7));
    const std::string before = Dump(destination.get());
    EXPECT_EQ(kResultMasterMobMismatch, AAFImportClip(destination.get(), source.get(), false));
    EXPECT_EQ(before, Dump(destination.get()));
    // With the last argument true, the source master is added next to the existing one instead of
    // being merged into it, which gives two masters.
    ASSERT_OK(AAFImportClip(destination.get(), source.get(), true));
    aafNumSlots_t masters = 0;
    ASSERT_OK(HeaderOf(destination.get())->CountMobs(kAAFMasterMob, &masters));
    EXPECT_EQ(2u, masters);

    LornPtr<IAAFFile> empty = NewFile();
    EXPECT_EQ(AAFRESULT_NO_MORE_OBJECTS, AAFImportClip(destination.get(), empty.get(), false));
    EXPECT_EQ(kInvalidArg, AAFImportClip(nullptr, source.get(), false));
    EXPECT_EQ(kInvalidArg, AAFImportClip(destination.get(), nullptr, false));
}

// A destination master mob with an empty picture slot, to import single pieces into.
struct Target {
    LornPtr<IAAFFile> file;
    LornPtr<IAAFMob> master;
    LornPtr<IAAFMobSlot> slot;
};

// The master has the shared id kMaster and the slot has id 1, so a source slot numbered 1 meets an
// existing slot. Passing another data definition sets up a clash of kinds. The empty sequence
// makes the slot 0 long.
Target EmptyTarget(const aafUID_t& dataDef = kAAFDataDef_LegacyPicture) {
    Target target;
    target.file = NewFile();
    LornPtr<IAAFDictionary> dictionary = DictionaryOf(target.file.get());
    target.master = NewMasterMob(dictionary.get(), kMaster, nullptr);
    target.slot = AddSlot(target.master.get(), 1, kNTSC, NewSequence(dictionary.get(), dataDef, {}).get(), nullptr, 1);
    EXPECT_OK(HeaderOf(target.file.get())->AddMob(target.master.get()));
    return target;
}

TEST_F(ImportTest, PiecesThatCannotBeImportedAreRefused) {
    LornPtr<IAAFFile> source = NewFile();
    LornPtr<IAAFDictionary> dictionary = DictionaryOf(source.get());
    LornPtr<IAAFMob> sourceMaster = NewMasterMob(dictionary.get(), kMaster, nullptr);
    // Component starts are 0, 100 and 120, as the filler takes 20 frames. Indexes count from 0, so
    // the last clip, fetched below as `second`, is component 2.
    LornPtr<IAAFMobSlot> withFiller = AddSlot(
        sourceMaster.get(), 1, kNTSC,
        NewSequence(dictionary.get(), kAAFDataDef_LegacyPicture,
                    {NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 100, {}),
                     NewFiller(dictionary.get(), kAAFDataDef_LegacyPicture, 20),
                     NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 50, {})})
            .get(),
        nullptr, 1);
    LornPtr<IAAFMobSlot> sound =
        AddSlot(sourceMaster.get(), 2, kNTSC,
                NewSequence(dictionary.get(), kAAFDataDef_LegacySound,
                            {NewSourceClip(dictionary.get(), kAAFDataDef_LegacySound, 10, {})})
                    .get(),
                nullptr, 1);
    LornPtr<IAAFMobSlot> data =
        AddSlot(sourceMaster.get(), 3, kNTSC, NewSourceClip(dictionary.get(), kAAFDataDef_DataEssence, 10, {}).get(),
                nullptr, 1);
    ASSERT_OK(HeaderOf(source.get())->AddMob(sourceMaster.get()));
    LornPtr<IAAFSegment> segment;
    ASSERT_OK(withFiller->GetSegment(&segment));
    LornPtr<IAAFSequence> sequence = As<IAAFSequence>(segment.get(), IID_IAAFSequence);
    LornPtr<IAAFComponent> second;
    ASSERT_OK(sequence->GetComponentAt(2, &second));

    {  // A component that would start after the end of the destination slot: no gap is filled.
        Target target = EmptyTarget();
        // The clip would have to begin at 120, but the target is 0 long. Appending it anyway would
        // move it to 0 and shift it against the source, so it is refused and the slot stays empty.
        EXPECT_EQ(kUnexpected, AAFImportComponent(target.file.get(), target.master.get(), target.slot.get(),
                                                  source.get(), sourceMaster.get(), withFiller.get(), second.get(), 2));
        EXPECT_TRUE(ClipsOf(target.slot.get()).empty());
    }
    {  // A filler between two clips stops the import there; what came before stays.
        Target target = EmptyTarget();
        // The import goes component by component: the first clip is in place when the filler at
        // index 1 is refused, and the last clip is not attempted. A caller that gets an error here
        // may therefore be left with a partly changed destination.
        EXPECT_EQ(kInvalidArg, AAFImportSlot(target.file.get(), target.master.get(), source.get(), sourceMaster.get(),
                                             withFiller.get(), 0));
        const std::vector<Seen> clips = ClipsOf(target.slot.get());
        ASSERT_EQ(1u, clips.size());
        EXPECT_EQ(100, clips[0].length);
    }
    {  // A slot of the same id with another kind of data.
        Target target = EmptyTarget(kAAFDataDef_LegacySound);
        const std::string before = Dump(target.file.get());
        EXPECT_EQ(kUnexpected, AAFImportSlot(target.file.get(), target.master.get(), source.get(), sourceMaster.get(),
                                             withFiller.get(), 0));
        // The sound slot has id 2 in the source, yet its clip turns up in target slot 1, with
        // which it shares kind, rate and physical number. Equal ids are thus not required for
        // slots to be matched, while the call before shows that an equal id with another kind is
        // refused.
        EXPECT_OK(AAFImportSlot(target.file.get(), target.master.get(), source.get(), sourceMaster.get(), sound.get(), 1));
        EXPECT_EQ(1u, ClipsOf(target.slot.get()).size());
        EXPECT_NE(before, Dump(target.file.get()));
    }
    {  // A component whose data kind has no definition to copy it with.
        Target target = EmptyTarget();
        LornPtr<IAAFSegment> dataSegment;
        ASSERT_OK(data->GetSegment(&dataSegment));
        EXPECT_EQ(static_cast<int32_t>(0x80000001u),
                  AAFImportComponent(target.file.get(), target.master.get(), target.slot.get(), source.get(),
                                     sourceMaster.get(), data.get(),
                                     As<IAAFComponent>(dataSegment.get(), IID_IAAFComponent).get(), 0));
    }
    {  // The same mob on both sides changes nothing; null arguments are refused.
        const std::string before = Dump(source.get());
        // Source and destination are the same object here, so copying would add to the very slots
        // being read. The call must succeed without touching them.
        EXPECT_OK(AAFImportMob(source.get(), sourceMaster.get(), source.get(), sourceMaster.get()));
        EXPECT_EQ(before, Dump(source.get()));
        EXPECT_EQ(kInvalidArg, AAFImportMob(source.get(), nullptr, source.get(), sourceMaster.get()));
        EXPECT_EQ(kInvalidArg, AAFImportSlot(source.get(), sourceMaster.get(), source.get(), sourceMaster.get(), nullptr, 0));
        EXPECT_EQ(kInvalidArg, EnsureGetMob(source.get(), source.get(), nullptr, nullptr));
        EXPECT_EQ(kInvalidArg, AppendComponent(nullptr, nullptr, nullptr, nullptr));
    }
}

TEST_F(ImportTest, LeadingSpaceLocationAndSequenceRefresh) {
    Target target = EmptyTarget();
    LornPtr<IAAFDictionary> dictionary = DictionaryOf(target.file.get());
    // Lengths 10, 20 and 30 put the components at 0, 10 and 30, with the end at 60. The two tables
    // below take their expected numbers from this.
    LornPtr<IAAFMobSlot> slot = AddSlot(
        target.master.get(), 2, {50, 1},
        NewSequence(dictionary.get(), kAAFDataDef_LegacyPicture,
                    {NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 10, {}),
                     NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 20, {}),
                     NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 30, {})})
            .get(),
        nullptr, 1);
    IAAFFile* file = target.file.get();
    IAAFMob* mob = target.master.get();
    // No sum of lengths can be negative, so an output left untouched can be told from a computed
    // 0.
    long long position = -5;
    ASSERT_OK(CalculateLeadingSpaceOfComponent(file, mob, slot.get(), 0, {50, 1}, &position));
    EXPECT_EQ(-5, position) << "index 0 leaves the caller's value";
    // Index 2 sums what lies before it, 10 + 20 = 30. An index past the last component, 0xFFFFFFFF
    // or 7, gives the whole 60. The result is in units of the rate passed: 60 at 50 becomes 60 *
    // 25 / 50 = 30 at 25, and a rate of {0, 0} means no conversion.
    const struct {
        unsigned int index;
        aafRational_t rate;
        long long expected;
    } spaces[] = {{2, {50, 1}, 30}, {0xFFFFFFFFu, {50, 1}, 60}, {0xFFFFFFFFu, {25, 1}, 30}, {7, {0, 0}, 60}};
    for (const auto& s : spaces) {
        ASSERT_OK(CalculateLeadingSpaceOfComponent(file, mob, slot.get(), s.index, s.rate, &position));
        EXPECT_EQ(s.expected, position) << s.index;
    }
    // A component covers its start but not its end: 9 is in the first, 10 already in the second,
    // and 60 is past the last. Position 15 at rate 25 is 30 at the slot's 50, the start of the
    // third. A rate with a zero numerator leaves 29 unconverted, in the second.
    const struct {
        long long position;
        aafRational_t rate;
        int32_t result;
        unsigned int index;
    } locations[] = {{0, {50, 1}, 0, 0},  {9, {50, 1}, 0, 0},  {10, {50, 1}, 0, 1}, {29, {0, 1}, 0, 1},
                     {15, {25, 1}, 0, 2}, {59, {50, 1}, 0, 2}, {60, {50, 1}, kResultNotFound, 0}};
    for (const auto& l : locations) {
        LornPtr<IAAFComponent> found;
        // 99 is no valid index in this slot, so a call that succeeds without setting the index
        // fails the comparison below.
        unsigned int index = 99;
        EXPECT_EQ(l.result, LocateComponent(file, mob, slot.get(), l.position, l.rate, &found, &index)) << l.position;
        if (l.result == 0) {
            EXPECT_EQ(l.index, index) << l.position;
        }
    }

    // A component made longer: the rebuilt sequence sums the new length, order kept.
    LornPtr<IAAFComponent> first;
    ASSERT_OK(LocateComponent(file, mob, slot.get(), 0, {0, 0}, &first, nullptr));
    ASSERT_OK(first->SetLength(15));
    // SetLength changed one component, not the sequence around it, whose stored length was still
    // 60. The refresh sums 15 + 20 + 30 = 65.
    ASSERT_OK(RefreshSequenceLength(file, mob, slot.get()));
    LornPtr<IAAFSegment> segment;
    ASSERT_OK(slot->GetSegment(&segment));
    aafLength_t length = 0;
    ASSERT_OK(As<IAAFComponent>(segment.get(), IID_IAAFComponent)->GetLength(&length));
    EXPECT_EQ(65, length);
    const std::vector<Seen> clips = ClipsOf(slot.get());
    ASSERT_EQ(3u, clips.size());
    EXPECT_EQ(15, clips[0].length);
    EXPECT_EQ(30, clips[2].length);
    EXPECT_OK(RefreshSequenceLength(file, mob, target.slot.get()));  // an empty sequence stays as it is
    EXPECT_EQ(kInvalidArg, RefreshSequenceLength(file, mob, nullptr));
}

}  // namespace
