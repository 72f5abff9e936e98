// Copies between files (CloneExternal, SaveCopyAs) and the search down a derivation chain.
#include <vector>

#include "aaf_test_support.h"

using namespace aaftest;

namespace {

// Most slots below count in this rate. One unit lasts 1001/30000 s, so positions in a video slot
// are frames, not seconds.
constexpr aafRational_t kVideoRate{30000, 1001};
constexpr aafRational_t kAudioRate{48000, 1};
// This ID is the property's identity on both sides: BuildChain registers it in the source file,
// and the first test looks it up in the destination's dictionary after the clone.
const aafUID_t kMobAttributeList{0x60958183, 0x47B1, 0x11D4, {0xA0, 0x1C, 0x00, 0x04, 0xAC, 0x96, 0x9F, 0x50}};
const aafUID_t kPrivateContainer{0x0E040401, 0x0202, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
const aafUID_t kPrivateTrack{0x0d0d0d0d, 0x0001, 0x0002, {9, 9, 9, 9, 9, 9, 9, 9}};

// Master M: slot 1 over file mob V, slot 2 over file mob A; V and A both over physical mob I.
struct Chain {
    // The struct keeps the file and the IDs but no mob pointers. Tests fetch the mobs again
    // through MobIn, which also lets them use the same ID in a second file.
    Com<IAAFFile> file;
    aafMobID_t master = MobIdNumber(1);
    aafMobID_t video = MobIdNumber(2);
    aafMobID_t audio = MobIdNumber(3);
    // The import ID starts from the same number as the master's and differs from it through the
    // byte set to 0xA1, so the two must not be mixed up when reading a dump.
    aafMobID_t import = WithByte13(MobIdNumber(1), 0xA1);
};

// Builds the mobs from the far end of the chain towards the master, because AddMasterSlot needs
// finished source mobs with their slots in place. The checks are EXPECT_OK because the function
// returns a value, which a fatal check that leaves with a bare return would not allow.
Chain BuildChain() {
    Chain chain;
    chain.file = NewFile();
    Com<IAAFHeader> header = HeaderOf(chain.file);
    Com<IAAFDictionary> dictionary = DictionaryOf(chain.file);

    Com<IAAFMob> import = NewSourceMob(dictionary, chain.import, L"import", AUID_AAFImportDescriptor);
    Com<IAAFSourceMob> importSource = import.As<IAAFSourceMob>(IID_IAAFSourceMob);
    // The length is 24 hours of frames: 86400 * 30000 / 1001 = 2589410.6, rounded up to 2589411. A
    // nil reference has no further source, so the chain ends in this mob.
    EXPECT_OK(importSource->AddNilReference(1, 2589411, DataDef(dictionary, kAAFDataDef_Picture).get(), kVideoRate));
    // The sound slot counts in video frames, not samples. That makes a search from the audio side
    // convert between edit rates on its last step.
    EXPECT_OK(importSource->AddNilReference(3, 2589411, DataDef(dictionary, kAAFDataDef_Sound).get(), kVideoRate));
    EXPECT_OK(importSource->AppendTimecodeSlot(kVideoRate, 2, aafTimecode_t{0, kAAFTcNonDrop, 30}, 2589411));

    // A data definition and a container definition of this file's own travel with the mobs.
    Com<IAAFDataDef> privateTrack = Create<IAAFDataDef>(dictionary, AUID_AAFDataDefinition, IID_IAAFDataDef);
    EXPECT_OK(privateTrack->Initialize(kPrivateTrack, L"PrivateTrack", L"made at run time"));
    EXPECT_OK(dictionary->RegisterDataDef(privateTrack.get()));
    // The slot gives the import mob a use of the private definition. Cloning the master can then
    // bring the definition along only by following the chain to its end.
    EXPECT_OK(importSource->AddNilReference(9, 10, privateTrack.get(), kVideoRate));

    Com<IAAFMob> video = NewSourceMob(dictionary, chain.video, L"video", AUID_AAFCDCIDescriptor);
    Com<IAAFSourceMob> videoSource = video.As<IAAFSourceMob>(IID_IAAFSourceMob);
    // The clip enters import slot 1 at frame 90, so frame n of the video mob is frame 90 + n of
    // the import mob.
    EXPECT_OK(videoSource->NewPhysSourceRef(kVideoRate, 1, DataDef(dictionary, kAAFDataDef_Picture).get(),
                                            aafSourceRef_t{chain.import, 1, 90}, 300));
    Com<IAAFEssenceDescriptor> descriptor;
    EXPECT_OK(videoSource->GetEssenceDescriptor(&descriptor));
    Com<IAAFContainerDef> container = Create<IAAFContainerDef>(dictionary, AUID_AAFContainerDefinition, IID_IAAFContainerDef);
    EXPECT_OK(container->Initialize(kPrivateContainer, L"", L""));
    EXPECT_OK(dictionary->RegisterContainerDef(container.get()));
    // The descriptor points at the private container, which ties that definition to the video mob
    // when the mob is cloned.
    EXPECT_OK(descriptor.As<IAAFFileDescriptor>(IID_IAAFFileDescriptor)->SetContainerFormat(container.get()));

    Com<IAAFMob> audio = NewSourceMob(dictionary, chain.audio, L"audio", AUID_AAFPCMDescriptor);
    // 300 frames last 300 * 1001 / 30000 = 10.01 s, which is 480480 samples. The start of 90
    // counts in the units of import slot 3, so it means frames although this slot counts samples.
    EXPECT_OK(audio.As<IAAFSourceMob>(IID_IAAFSourceMob)
                  ->AppendPhysSourceRef(kAudioRate, 1, DataDef(dictionary, kAAFDataDef_Sound).get(),
                                        aafSourceRef_t{chain.import, 3, 90}, 480480));

    Com<IAAFMob> master = NewMasterMob(dictionary, chain.master, L"clip");
    Com<IAAFMasterMob> masterMob = master.As<IAAFMasterMob>(IID_IAAFMasterMob);
    // The first number is the slot in the source mob and the second the new slot in the master.
    // The sound call below therefore maps slot 1 of the audio mob to slot 2 of the master.
    EXPECT_OK(masterMob->AddMasterSlot(DataDef(dictionary, kAAFDataDef_Picture).get(), 1, videoSource.get(), 1, L"V1"));
    EXPECT_OK(masterMob->AddMasterSlot(DataDef(dictionary, kAAFDataDef_Sound).get(), 1,
                                       audio.As<IAAFSourceMob>(IID_IAAFSourceMob).get(), 2, L"A1"));
    // An optional property registered at run time, holding a tagged value.
    Com<IAAFClassDef> mobClass;
    EXPECT_OK(dictionary->LookupClassDef(AUID_AAFMob, &mobClass));
    Com<IAAFTypeDef> vector;
    EXPECT_OK(dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReferenceVector, &vector));
    Com<IAAFPropertyDef> property;
    EXPECT_OK(mobClass->RegisterOptionalPropertyDef(kMobAttributeList, L"MobAttributeList", vector.get(), &property));
    Com<IAAFPropertyValue> list;
    // The list returned here is filled in place by AppendElement further down; it is not set on
    // the mob a second time.
    EXPECT_OK(master.As<IAAFObject>(IID_IAAFObject)->CreateOptionalPropertyValue(property.get(), &list));
    Com<IAAFTaggedValue> tagged = Create<IAAFTaggedValue>(dictionary, AUID_AAFTaggedValue, IID_IAAFTaggedValue);
    Com<IAAFTypeDef> stringType;
    EXPECT_OK(dictionary->LookupTypeDef(kAAFTypeID_String, &stringType));
    const wchar_t value[] = L"MONOCULAR_LEFT";
    // The size is in bytes and counts the closing zero: 15 characters, or 60 bytes where wchar_t
    // takes four. The cast is needed because the buffer type is not const.
    EXPECT_OK(tagged->Initialize(L"_S3D_CHANNEL", stringType.get(), sizeof value,
                                 reinterpret_cast<aafDataBuffer_t>(const_cast<wchar_t*>(value))));
    Com<IAAFTypeDef> reference;
    EXPECT_OK(dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReference, &reference));
    Com<IAAFPropertyValue> element;
    // The array holds references, so the tagged value is first wrapped in a property value of the
    // strong reference type and that wrapper is appended.
    EXPECT_OK(reference.As<IAAFTypeDefObjectRef>(IID_IAAFTypeDefObjectRef)->CreateValue(tagged.get(), &element));
    EXPECT_OK(vector.As<IAAFTypeDefVariableArray>(IID_IAAFTypeDefVariableArray)->AppendElement(list.get(), element.get()));

    // Clips name their source by mob ID, and only from here on can the header find those IDs.
    // MobIn depends on this step.
    for (IAAFMob* mob : {master.get(), video.get(), audio.get(), import.get()}) {
        EXPECT_OK(header->AddMob(mob));
    }
    return chain;
}

// A failed lookup is reported here but does not stop the calling test. A test that goes on to use
// the result needs its own check, as ASSERT_TRUE(cloned) does below.
Com<IAAFMob> MobIn(const Com<IAAFFile>& file, const aafMobID_t& id) {
    Com<IAAFMob> mob;
    EXPECT_OK(HeaderOf(file)->LookupMob(id, &mob));
    return mob;
}

aafNumSlots_t MobCount(const Com<IAAFFile>& file) {
    aafNumSlots_t count = 0;
    EXPECT_OK(HeaderOf(file)->CountMobs(kAAFAllMob, &count));
    return count;
}

class CloneSearchTest : public AafTest {};

// Cloning the master with dependencies followed reaches the import mob by two paths, through video
// and through audio. The test checks contents, identity, the definitions that travel along and the
// refusal of a repeat.
TEST_F(CloneSearchTest, CloneExternalCopiesAMobAndWhatItReachesOnceKeepingIds) {
    Chain chain = BuildChain();
    // Taken before the clone so that the comparison further down can show that reading from the
    // source did not alter it.
    const std::string sourceDump = Dump(chain.file);
    Com<IAAFFile> destination = NewFile();

    Com<IAAFMob> copy;
    ASSERT_OK(MobIn(chain.file, chain.master)->CloneExternal(kAAFFollowDepend, kAAFNoIncludeMedia, destination.get(),
                                                            &copy));
    EXPECT_EQ(4u, MobCount(destination)) << "the import mob reached twice is copied once";
    for (const aafMobID_t& id : {chain.master, chain.video, chain.audio, chain.import}) {
        Com<IAAFMob> original = MobIn(chain.file, id);
        Com<IAAFMob> cloned = MobIn(destination, id);
        ASSERT_TRUE(cloned);
        // Different pointers with equal dumps show a real copy: the destination has its own object
        // with the same ID and contents.
        EXPECT_NE(original.get(), cloned.get());
        EXPECT_EQ(DumpOf(original.get()), DumpOf(cloned.get()));
    }
    // The mob handed back is the one stored in the destination, not a further copy of it.
    EXPECT_EQ(MobIn(destination, chain.master).get(), copy.get());
    EXPECT_EQ(sourceDump, Dump(chain.file)) << "the source file is unchanged";

    // What the source registered at run time is now known to the destination's dictionary.
    Com<IAAFDictionary> dictionary = DictionaryOf(destination);
    Com<IAAFClassDef> mobClass;
    ASSERT_OK(dictionary->LookupClassDef(AUID_AAFMob, &mobClass));
    Com<IAAFPropertyDef> property;
    EXPECT_OK(mobClass->LookupPropertyDef(kMobAttributeList, &property));
    Com<IAAFContainerDef> container;
    EXPECT_OK(dictionary->LookupContainerDef(kPrivateContainer, &container));
    Com<IAAFDataDef> track;
    EXPECT_OK(dictionary->LookupDataDef(kPrivateTrack, &track));
    // The second argument adds the run-time registrations to the text; the plain dump leaves them
    // out. The searches below match whole lines with indent and line end, so a change in the
    // dump's layout fails them too.
    const std::string registrations = Dump(destination, true);
    EXPECT_NE(std::string::npos,
              registrations.find("  Property MobAttributeList {60958183-47b1-11d4-a01c-0004ac969f50} of Mob type "
                                 "TaggedValueStrongReferenceVector optional\n"))
        << registrations;
    EXPECT_NE(std::string::npos,
              registrations.find("  DataDefinition \"PrivateTrack\" {0d0d0d0d-0001-0002-0909-090909090909}\n"));
    EXPECT_NE(std::string::npos,
              registrations.find("  ContainerDefinition \"\" {0e040401-0202-0000-060e-2b3404010101}\n"));

    // A second clone of the same mob is refused and changes nothing.
    const std::string cloned = Dump(destination);
    Com<IAAFMob> again;
    // The mob asked for by name may not exist in the destination yet. This differs from mobs
    // reached by following references, which are kept when already there, as the next test shows.
    EXPECT_EQ(AAFRESULT_DUPLICATE_MOBID, MobIn(chain.file, chain.master)
                                             ->CloneExternal(kAAFFollowDepend, kAAFNoIncludeMedia, destination.get(),
                                                             &again));
    EXPECT_FALSE(again);
    EXPECT_EQ(cloned, Dump(destination));
}

// Fills the destination step by step to separate two rules: references are followed only on
// request, and a followed mob that is already present stays as it is.
TEST_F(CloneSearchTest, CloneExternalKeepsMobsTheDestinationHoldsAndFollowsOnlyWhenAsked) {
    Chain chain = BuildChain();
    Com<IAAFFile> destination = NewFile();
    ASSERT_OK(MobIn(chain.file, chain.import)->CloneExternal(kAAFNoFollowDepend, kAAFNoIncludeMedia, destination.get(),
                                                            nullptr));
    // The video mob refers to the import mob, yet with kAAFNoFollowDepend each call adds just the
    // mob it is called on, hence the count of 2. Passing null for the result is allowed.
    ASSERT_OK(MobIn(chain.file, chain.video)->CloneExternal(kAAFNoFollowDepend, kAAFNoIncludeMedia, destination.get(),
                                                           nullptr));
    EXPECT_EQ(2u, MobCount(destination));
    Com<IAAFMob> importBefore = MobIn(destination, chain.import);

    // Only the master and the audio mob are new here, so the count goes from 2 to 4.
    ASSERT_OK(MobIn(chain.file, chain.master)->CloneExternal(kAAFFollowDepend, kAAFNoIncludeMedia, destination.get(),
                                                            nullptr));
    EXPECT_EQ(4u, MobCount(destination));
    // Comparing pointers, not dumps, would reveal a replacement by an equal copy.
    EXPECT_EQ(importBefore.get(), MobIn(destination, chain.import).get()) << "a mob already there is kept";

    Com<IAAFFile> closed = NewFile();
    ASSERT_OK(closed->Close());
    Com<IAAFMob> source = MobIn(chain.file, chain.audio);
    EXPECT_EQ(AAFRESULT_NOT_OPEN, source->CloneExternal(kAAFNoFollowDepend, kAAFNoIncludeMedia, closed.get(), nullptr));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, source->CloneExternal(kAAFNoFollowDepend, kAAFNoIncludeMedia, nullptr, nullptr));
    // 7 is not one of the follow choices. The audio mob is already in this destination, so getting
    // ILLEGAL_VALUE and not DUPLICATE_MOBID shows that the argument is judged first.
    EXPECT_EQ(AAFRESULT_ILLEGAL_VALUE, source->CloneExternal(7, kAAFNoIncludeMedia, destination.get(), nullptr));
}

TEST_F(CloneSearchTest, SaveCopyAsCopiesEveryMobTheDestinationLacks) {
    Chain chain = BuildChain();
    Com<IAAFFile> destination = NewFile();
    ASSERT_OK(chain.file->SaveCopyAs(destination.get()));
    EXPECT_EQ(4u, MobCount(destination));
    for (const aafMobID_t& id : {chain.master, chain.video, chain.audio, chain.import}) {
        EXPECT_EQ(DumpOf(MobIn(chain.file, id).get()), DumpOf(MobIn(destination, id).get()));
    }
    // A repeat succeeds and adds nothing, unlike a repeated CloneExternal. Copying a file onto
    // itself is refused below.
    ASSERT_OK(chain.file->SaveCopyAs(destination.get()));
    EXPECT_EQ(4u, MobCount(destination));
    EXPECT_EQ(AAFRESULT_INVALID_PARAM, chain.file->SaveCopyAs(chain.file.get()));
}

// Starts each search at the master mob and asks for the first mob of a given kind along the chain,
// then checks the place found in that mob's own units.
TEST_F(CloneSearchTest, SearchSourceFollowsTheChainAcrossEditRates) {
    Chain chain = BuildChain();
    Com<IAAFSearchSource> search = MobIn(chain.file, chain.master).As<IAAFSearchSource>(IID_IAAFSearchSource);
    ASSERT_TRUE(search);
    // The mob field points into the local chain, which outlives the table. The length field is
    // what remains of the found slot from the found position on.
    struct Case {
        aafSlotID_t slot;
        aafPosition_t offset;
        aafMobKind_t kind;
        const aafMobID_t* mob;
        aafSlotID_t foundSlot;
        aafPosition_t foundPosition;
        aafLength_t length;
        aafRational_t rate;
    };
    // For frame 10 of slot 1 the master and video mobs have 300 - 10 = 290 frames left. In the
    // import mob the position is 90 + 10 = 100, with 2589411 - 100 = 2589311 left.
    const Case cases[] = {
        {1, 10, kAAFMasterMob, &chain.master, 1, 10, 290, kVideoRate},
        {1, 10, kAAFFileMob, &chain.video, 1, 10, 290, kVideoRate},
        {1, 10, kAAFPhysicalMob, &chain.import, 1, 100, 2589311, kVideoRate},
        // 16016 samples at 48 kHz are 10 frames at 30000/1001.
        {2, 16016, kAAFFileMob, &chain.audio, 1, 16016, 480480 - 16016, kAudioRate},
        {2, 16016, kAAFPhysicalMob, &chain.import, 3, 100, 2589311, kVideoRate},
    };
    for (const Case& c : cases) {
        Com<IAAFFindSourceInfo> info;
        ASSERT_OK(search->SearchSource(c.slot, c.offset, c.kind, nullptr, nullptr, &info)) << "kind " << c.kind;
        Com<IAAFMob> mob;
        ASSERT_OK(info->GetMob(&mob));
        aafSourceRef_t ref{};
        ASSERT_OK(info->GetSourceReference(&ref));
        EXPECT_EQ(0, std::memcmp(&ref.sourceID, c.mob, sizeof ref.sourceID)) << "kind " << c.kind;
        EXPECT_EQ(c.foundSlot, ref.sourceSlotID) << "kind " << c.kind;
        // For the audio row that ends in the import mob, 16016 samples become 10 frames and the
        // clip's start of 90 is added, giving 100.
        EXPECT_EQ(c.foundPosition, ref.startTime) << "kind " << c.kind;
        aafLength_t length = 0;
        ASSERT_OK(info->GetLength(&length));
        EXPECT_EQ(c.length, length) << "kind " << c.kind;
        aafRational_t rate{};
        ASSERT_OK(info->GetEditRate(&rate));
        // The numerator alone tells the two rates of the table apart, 30000 from 48000.
        EXPECT_EQ(c.rate.numerator, rate.numerator) << "kind " << c.kind;
    }
    Com<IAAFFindSourceInfo> none;
    // The chain has no tape mob, so the search runs out of mobs.
    EXPECT_EQ(AAFRESULT_TRAVERSAL_NOT_POSS, search->SearchSource(1, 10, kAAFTapeMob, nullptr, nullptr, &none));
    // The slot holds 300 frames, 0 to 299, so offset 300 is the first one past its end.
    EXPECT_EQ(AAFRESULT_TRAVERSAL_NOT_POSS, search->SearchSource(1, 300, kAAFFileMob, nullptr, nullptr, &none));
    EXPECT_EQ(AAFRESULT_SLOT_NOT_FOUND, search->SearchSource(7, 0, kAAFFileMob, nullptr, nullptr, &none));
    EXPECT_FALSE(none);

    // Without the file mob in the file the chain ends at the master mob.
    ASSERT_OK(HeaderOf(chain.file)->RemoveMob(MobIn(chain.file, chain.video).get()));
    EXPECT_EQ(AAFRESULT_TRAVERSAL_NOT_POSS, search->SearchSource(1, 10, kAAFPhysicalMob, nullptr, nullptr, &none));
}

TEST_F(CloneSearchTest, SourceClipsResolveAndChangeTheirReferences) {
    Chain chain = BuildChain();
    Com<IAAFMob> master = MobIn(chain.file, chain.master);
    Com<IAAFMobSlot> slot;
    ASSERT_OK(master->LookupSlot(1, &slot));
    Com<IAAFSegment> segment;
    ASSERT_OK(slot->GetSegment(&segment));
    Com<IAAFComponent> component;
    // AddMasterSlot wraps its clip in a sequence, so the clip is the first component and not the
    // segment itself.
    ASSERT_OK(segment.As<IAAFSequence>(IID_IAAFSequence)->GetComponentAt(0, &component));
    Com<IAAFSourceClip> clip = component.As<IAAFSourceClip>(IID_IAAFSourceClip);
    Com<IAAFMob> resolved;
    ASSERT_OK(clip->ResolveRef(&resolved));
    EXPECT_EQ(MobIn(chain.file, chain.video).get(), resolved.get());

    const aafMobID_t elsewhere = MobIdNumber(42);
    // The clip fetched earlier shows the new ID below, so ChangeRef edits the clip in place. Code
    // that holds a clip sees the change without fetching it again.
    ASSERT_OK(master->ChangeRef(chain.video, elsewhere));
    aafSourceRef_t ref{};
    ASSERT_OK(clip->GetSourceReference(&ref));
    EXPECT_EQ(0, std::memcmp(&ref.sourceID, &elsewhere, sizeof elsewhere));
    // No mob 42 exists in the file. The pointer held the video mob before this call and must be
    // empty afterwards, so a stale result cannot pass for an answer.
    EXPECT_EQ(AAFRESULT_MOB_NOT_FOUND, clip->ResolveRef(&resolved));
    EXPECT_FALSE(resolved);
}

}  // namespace
