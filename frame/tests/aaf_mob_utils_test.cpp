// Mob lookups, kinds, slot information, slot walks and lengths, source mob search and slot ids.
#include <cstring>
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

class MobUtilsTest : public AafTest {
protected:
    void SetUp() override {
        AafTest::SetUp();
        file = NewFile();
        header = HeaderOf(file.get());
        dictionary = DictionaryOf(file.get());
    }
    void TearDown() override {
        // The fixture's members are destroyed after TearDown has returned, so the three holders
        // must be emptied here, before the base class checks for live objects. References held by
        // a test body's locals are gone by then.
        dictionary.Reset();
        header.Reset();
        file.Reset();
        AafTest::TearDown();
    }
    // With the defaults the clip has a nil reference, pointing at no mob; the source mob search
    // below has to tell that from a real target. The start time is 0 throughout.
    LornPtr<IAAFComponent> Clip(const aafUID_t& dataDef, aafLength_t length, const aafMobID_t& target = {},
                                aafSlotID_t slot = 0) {
        return NewSourceClip(dictionary.get(), dataDef, length, aafSourceRef_t{target, slot, 0});
    }
    LornPtr<IAAFFile> file;
    LornPtr<IAAFHeader> header;
    LornPtr<IAAFDictionary> dictionary;
};

// Some helpers return a kind, a length or an id and throw their error code as an int instead of
// returning it. This turns such a throw into a value to compare, with 0 for no throw. The function
// pointer parameter takes lambdas without captures.
int ThrownBy(void (*action)()) {
    try {
        action();
    } catch (int result) {
        return result;
    }
    return 0;
}

TEST(AAFIds, CompareEveryByte) {
    const aafUID_t a{0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
    aafUID_t b = a;
    EXPECT_TRUE(IsEqualUID(a, b));
    // This is the last byte, so a comparison that stops early is caught.
    b.Data4[7] = 9;
    EXPECT_FALSE(IsEqualUID(a, b));
    aafMobID_t x = MobId(1);
    aafMobID_t y = MobId(1);
    EXPECT_TRUE(IsEqualMobID(x, y));
    for (size_t i = 0; i < sizeof y; ++i) {
        aafMobID_t changed = y;
        // XOR with a set bit changes the byte whatever it held, and each round starts from a fresh
        // copy, so exactly one byte differs. A comparison that skips that byte fails with its
        // index.
        reinterpret_cast<uint8_t*>(&changed)[i] ^= 0x40;
        EXPECT_FALSE(IsEqualMobID(x, changed)) << "byte " << i;
    }
}

TEST_F(MobUtilsTest, DataDefinitionKinds) {
    // Legacy and current definitions of picture, sound and timecode must give the same kind, so
    // callers can compare against one value for both.
    const struct {
        aafUID_t id;
        int32_t kind;
    } cases[] = {
        {kAAFDataDef_Matte, kDataDefMatte},
        {kAAFDataDef_Picture, kDataDefPicture},
        {kAAFDataDef_LegacyPicture, kDataDefPicture},
        {kAAFDataDef_PictureWithMatte, kDataDefPictureWithMatte},
        {kAAFDataDef_Sound, kDataDefSound},
        {kAAFDataDef_LegacySound, kDataDefSound},
        {kAAFDataDef_Edgecode, kDataDefEdgecode},
        {kAAFDataDef_Timecode, kDataDefTimecode},
        {kAAFDataDef_LegacyTimecode, kDataDefTimecode},
        {kAAFDataDef_Auxiliary, kDataDefAuxiliary},
        {kAAFDataDef_DescriptiveMetadata, kDataDefDescriptiveMetadata},
        {kAAFDataDef_Unknown, kDataDefOther},
        {kAAFDataDef_DataEssence, kDataDefDataEssence},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.kind, GetDataDefType(DataDef(dictionary.get(), c.id).get()));
    }
    EXPECT_EQ(kInvalidArg, ThrownBy([] { GetDataDefType(nullptr); }));
}

TEST_F(MobUtilsTest, SlotInformation) {
    LornPtr<IAAFMob> mob = NewMasterMob(dictionary.get(), MobId(1), L"Clip");
    LornPtr<IAAFMobSlot> video = AddSlot(mob.get(), 7, kNTSC, Clip(kAAFDataDef_LegacyPicture, 300).get(), L"V1", 3);
    // The origin belongs to the timeline interface, not to the general slot interface that AddSlot
    // answers.
    ASSERT_OK(As<IAAFTimelineMobSlot>(video.get(), IID_IAAFTimelineMobSlot)->SetOrigin(12));
    _AAFMobSlotInfo info;
    ASSERT_OK(GetMobSlotInfo(video.get(), &info));
    EXPECT_EQ(7u, info.slotID);
    EXPECT_EQ(kDataDefPicture, info.dataDefType);
    EXPECT_STREQ(L"V1", info.name.GetWCHARString());
    EXPECT_EQ(3u, info.physicalNum);
    EXPECT_EQ(12, info.origin);
    EXPECT_EQ(30000, info.editRate.numerator);
    EXPECT_EQ(1001, info.editRate.denominator);

    // An event slot has no origin or rate here; a slot without physical number still answers.
    LornPtr<IAAFSequence> marks = NewSequence(dictionary.get(), kAAFDataDef_DescriptiveMetadata, {});
    LornPtr<IAAFEventMobSlot> event;
    ASSERT_OK(mob->AppendNewEventSlot(kNTSC, As<IAAFSegment>(marks.get(), IID_IAAFSegment).get(), 1001, nullptr,
                                      &event));
    _AAFMobSlotInfo eventInfo;
    // Nonzero values are put in first, so the zeros expected below prove that GetMobSlotInfo
    // clears both fields for an event slot, even though the slot was appended with a rate of
    // 30000/1001.
    eventInfo.origin = 5;
    eventInfo.editRate = aafRational_t{1, 1};
    ASSERT_OK(GetMobSlotInfo(As<IAAFMobSlot>(event.get(), IID_IAAFMobSlot).get(), &eventInfo));
    EXPECT_EQ(kDataDefDescriptiveMetadata, eventInfo.dataDefType);
    EXPECT_EQ(1001u, eventInfo.slotID);
    EXPECT_EQ(0, eventInfo.origin);
    EXPECT_EQ(0, eventInfo.editRate.numerator);
    EXPECT_EQ(0, eventInfo.editRate.denominator);
    EXPECT_EQ(0u, eventInfo.physicalNum);
    EXPECT_TRUE(eventInfo.name.IsEmpty());
    EXPECT_EQ(kInvalidArg, GetMobSlotInfo(nullptr, &info));
    EXPECT_EQ(kInvalidArg, GetMobSlotInfo(video.get(), nullptr));
}

TEST_F(MobUtilsTest, MasterMobAndMobLookups) {
    LornPtr<IAAFMob> none;
    EXPECT_EQ(AAFRESULT_NO_MORE_OBJECTS, GetMasterMob(file.get(), &none));
    EXPECT_FALSE(none);
    LornPtr<IAAFMob> source = NewSourceMob(dictionary.get(), MobId(9), AUID_AAFCDCIDescriptor);
    LornPtr<IAAFMob> first = NewMasterMob(dictionary.get(), MobId(1), L"First");
    LornPtr<IAAFMob> second = NewMasterMob(dictionary.get(), MobId(2), L"Second");
    // The source mob is added ahead of the masters, so taking the file's first mob regardless of
    // kind would fail below. Of the two masters, the one added first is the expected answer.
    for (IAAFMob* mob : {source.get(), first.get(), second.get()}) {
        ASSERT_OK(header->AddMob(mob));
    }
    LornPtr<IAAFMob> found;
    ASSERT_OK(GetMasterMob(file.get(), &found));
    EXPECT_EQ(first.get(), found.get());
    EXPECT_EQ(kInvalidArg, GetMasterMob(nullptr, &found));
    EXPECT_EQ(kInvalidArg, GetMasterMob(file.get(), nullptr));

    LornPtr<IAAFSourceMob> asSource;
    ASSERT_OK(GetMob(file.get(), MobId(9), IID_IAAFSourceMob, asSource.OutArg()));
    EXPECT_TRUE(asSource);
    LornPtr<IAAFSourceMob> missing;
    EXPECT_EQ(AAFRESULT_MOB_NOT_FOUND, GetMob(file.get(), MobId(3), IID_IAAFSourceMob, missing.OutArg()));
    // MobId(1) is in the file but is a master mob, so the failure is about the interface asked
    // for, while MobId(3) above is not in the file at all. The two results let a caller tell these
    // apart.
    EXPECT_EQ(AAFRESULT_NOINTERFACE, GetMob(file.get(), MobId(1), IID_IAAFSourceMob, missing.OutArg()));
    EXPECT_EQ(kInvalidArg, GetMob(file.get(), MobId(9), IID_IAAFMob, nullptr));
}

TEST_F(MobUtilsTest, MobKindsAndInformation) {
    struct Case {
        LornPtr<IAAFMob> mob;
        int32_t kind;
        const char* className;
    };
    std::vector<Case> cases;
    cases.push_back({Create<IAAFMob>(dictionary.get(), AUID_AAFCompositionMob, IID_IAAFMob), 0, "CompositionMob"});
    cases.push_back({NewMasterMob(dictionary.get(), MobId(1), L"Master"), 1, "MasterMob"});
    // A source mob without a descriptor has the same kind 2 as one with a CDCI descriptor. The
    // class name is SourceMob for kinds 2, 3, 4 and 7 alike, so the descriptor is what sets them
    // apart.
    cases.push_back({NewSourceMob(dictionary.get(), MobId(2), aafUID_t{}), 2, "SourceMob"});
    cases.push_back({NewSourceMob(dictionary.get(), MobId(3), AUID_AAFCDCIDescriptor), 2, "SourceMob"});
    cases.push_back({NewSourceMob(dictionary.get(), MobId(4), AUID_AAFTapeDescriptor), 3, "SourceMob"});
    cases.push_back({NewSourceMob(dictionary.get(), MobId(5), AUID_AAFFilmDescriptor), 4, "SourceMob"});
    cases.push_back({NewSourceMob(dictionary.get(), MobId(6), AUID_AAFImportDescriptor), 7, "SourceMob"});
    for (const Case& c : cases) {
        EXPECT_EQ(c.kind, GetMobKind(c.mob.get())) << c.kind;
        EXPECT_STREQ(c.className, GetAAFClassName(As<IAAFObject>(c.mob.get(), IID_IAAFObject).get()).GetUTF8String());
    }
    EXPECT_STREQ("Dictionary", GetAAFClassName(As<IAAFObject>(dictionary.get(), IID_IAAFObject).get()).GetUTF8String());
    EXPECT_TRUE(GetAAFClassName(nullptr).IsEmpty());
    EXPECT_EQ(kInvalidArg, ThrownBy([] { GetMobKind(nullptr); }));

    IAAFMob* master = cases[1].mob.get();
    AddSlot(master, 1, kNTSC, Clip(kAAFDataDef_LegacyPicture, 10).get());
    AddSlot(master, 2, kAudio, Clip(kAAFDataDef_LegacySound, 16016).get());
    const aafTimeStamp_t shot{{2011, 3, 14}, {9, 26, 53, 0}};
    // The creation time is set to 2011 by hand, so the 2024 expected as modification year shows
    // that the two stamps are reported separately.
    ASSERT_OK(master->SetCreateTime(shot));
    _AAFMobInfo info;
    ASSERT_OK(GetMobInfo(master, &info));
    EXPECT_TRUE(SameId(MobId(1), info.mobID));
    EXPECT_EQ(1, info.kind);
    EXPECT_EQ(2u, info.slotCount);
    EXPECT_EQ(2011, info.createTime.date.year);
    EXPECT_EQ(2024, info.modTime.date.year);
    EXPECT_STREQ("Master", info.name.GetUTF8String());
    EXPECT_STREQ("MasterMob", info.className.GetUTF8String());
    _AAFMobInfo unnamed;
    ASSERT_OK(GetMobInfo(cases[2].mob.get(), &unnamed));
    EXPECT_TRUE(unnamed.name.IsEmpty());
    EXPECT_EQ(kInvalidArg, GetMobInfo(nullptr, &info));
}

// Walk callback that notes the length before deciding, so the component that stops the walk is
// still recorded. `context` must point to a vector of aafLength_t.
bool Record(IAAFMobSlot*, IAAFComponent* component, void* context) {
    aafLength_t length = 0;
    component->GetLength(&length);
    static_cast<std::vector<aafLength_t>*>(context)->push_back(length);
    return length != 99;  // a component of length 99 stops the walk
}

TEST_F(MobUtilsTest, SlotWalksAndLengthsOverNestedSequences) {
    LornPtr<IAAFMob> mob = NewMasterMob(dictionary.get(), MobId(1), nullptr);
    // The inner sequence is 5 + 7 = 12 long, so the slot measures 10 + 12 + 3 = 25. Counting the
    // inner sequence and its parts as well would give 37.
    LornPtr<IAAFSequence> inner = NewSequence(
        dictionary.get(), kAAFDataDef_Picture,
        {Clip(kAAFDataDef_Picture, 5), NewFiller(dictionary.get(), kAAFDataDef_Picture, 7)});
    LornPtr<IAAFSequence> outer =
        NewSequence(dictionary.get(), kAAFDataDef_Picture,
                    {Clip(kAAFDataDef_Picture, 10), As<IAAFComponent>(inner.get(), IID_IAAFComponent),
                     Clip(kAAFDataDef_Picture, 3)});
    LornPtr<IAAFMobSlot> nested = AddSlot(mob.get(), 1, kNTSC, outer.get());
    LornPtr<IAAFMobSlot> single = AddSlot(mob.get(), 2, kNTSC, Clip(kAAFDataDef_Picture, 300).get());

    EXPECT_EQ(25, CalculateSlotLength(nested.get()));
    EXPECT_EQ(300, CalculateSlotLength(single.get()));
    std::vector<aafLength_t> seen;
    // The walk opens the inner sequence and hands its parts to the callback, so 12 does not
    // appear. GetAllComponents below does not descend and gives three entries.
    ASSERT_OK(EnumerateMobSlot(nested.get(), nullptr, Record, &seen));
    EXPECT_EQ((std::vector<aafLength_t>{10, 5, 7, 3}), seen);  // leaves, depth first

    LornPtrList<IAAFComponent> components;
    ASSERT_OK(GetAllComponents(nested.get(), components));
    ASSERT_EQ(3u, components.size());
    EXPECT_TRUE(As<IAAFSequence>(components[1], IID_IAAFSequence)) << "the inner sequence is listed as one";
    LornPtrList<IAAFComponent> one;
    ASSERT_OK(GetAllComponents(single.get(), one));
    EXPECT_EQ(1u, one.size());

    // A callback that says stop, and a length context of the wrong size.
    LornPtr<IAAFMobSlot> stopping = AddSlot(
        mob.get(), 3, kNTSC,
        NewSequence(dictionary.get(), kAAFDataDef_Picture, {Clip(kAAFDataDef_Picture, 99), Clip(kAAFDataDef_Picture, 1)})
            .get());
    seen.clear();
    EXPECT_EQ(kResultWalkStopped, EnumerateMobSlot(stopping.get(), nullptr, Record, &seen));
    EXPECT_EQ(1u, seen.size());
    SlotLengthContext wrong;
    // The walk passes the context as an untyped pointer, and the size field lets the callback
    // recognise one that does not fit. Its refusal comes back through the walk as kInvalidArg, not
    // as kResultWalkStopped.
    wrong.size = 12;
    EXPECT_EQ(kInvalidArg, EnumerateMobSlot(nested.get(), nullptr, CalculateSlotLengthCallback, &wrong));
    EXPECT_EQ(kInvalidArg, EnumerateMobSlot(nested.get(), nullptr, nullptr, &seen));
    EXPECT_EQ(kInvalidArg, ThrownBy([] { CalculateSlotLength(nullptr); }));
}

TEST_F(MobUtilsTest, SourceMobSearchListsEachMobOnce) {
    LornPtr<IAAFMob> video = NewSourceMob(dictionary.get(), MobId(2), AUID_AAFCDCIDescriptor);
    LornPtr<IAAFMob> audio = NewSourceMob(dictionary.get(), MobId(3), AUID_AAFPCMDescriptor);
    LornPtr<IAAFMob> master = NewMasterMob(dictionary.get(), MobId(1), nullptr);
    AddSlot(master.get(), 1, kNTSC, Clip(kAAFDataDef_Picture, 10, MobId(2), 1).get());
    // MobId(3) is referred to three times, twice within this slot and once from slot 3, by way of
    // two of its own slots. Duplicates must therefore be dropped by mob id, across slots as well
    // as inside one.
    AddSlot(master.get(), 2, kAudio,
            NewSequence(dictionary.get(), kAAFDataDef_Sound,
                        {Clip(kAAFDataDef_Sound, 10, MobId(3), 1), Clip(kAAFDataDef_Sound, 10, MobId(3), 2),
                         Clip(kAAFDataDef_Sound, 10, MobId(7), 1)})  // MobId(7) is not in the file
                .get());
    AddSlot(master.get(), 3, kAudio, Clip(kAAFDataDef_Sound, 10, MobId(3), 1).get());
    for (IAAFMob* mob : {video.get(), audio.get(), master.get()}) {
        ASSERT_OK(header->AddMob(mob));
    }
    LornPtrList<IAAFMob> mobs;
    ASSERT_OK(FindSourceMobs(master.get(), mobs));
    ASSERT_EQ(2u, mobs.size());
    EXPECT_EQ(video.get(), mobs[0]);
    EXPECT_EQ(audio.get(), mobs[1]);

    // Mob ids are collected once each too, the unresolved one included.
    std::vector<aafMobID_t> ids;
    // One context serves the three walks, so an id found in slot 2 is still known in slot 3. The
    // ids expected are MobId(2), MobId(3) and MobId(7), in order of first mention.
    SourceMobsContext context;
    context.collectMobIDs = true;
    context.mobIDs = &ids;
    for (aafUInt32 i = 0; i < 3; ++i) {
        LornPtr<IAAFMobSlot> slot;
        ASSERT_OK(master->GetSlotAt(i, &slot));
        ASSERT_OK(EnumerateMobSlot(slot.get(), nullptr, EnumSrcMobsCallback, &context));
    }
    ASSERT_EQ(3u, ids.size());
    EXPECT_TRUE(SameId(MobId(7), ids[2]));

    // Nothing to find: nil references, or no slots.
    LornPtr<IAAFMob> alone = NewMasterMob(dictionary.get(), MobId(4), nullptr);
    LornPtrList<IAAFMob> nothing;
    // This mob has no slots; the second call below finds one slot with a nil reference. Both must
    // give kResultNotFound and not success with an empty list.
    EXPECT_EQ(kResultNotFound, FindSourceMobs(alone.get(), nothing));
    AddSlot(alone.get(), 1, kNTSC, Clip(kAAFDataDef_Picture, 10).get());
    ASSERT_OK(header->AddMob(alone.get()));
    EXPECT_EQ(kResultNotFound, FindSourceMobs(alone.get(), nothing));
    EXPECT_EQ(kInvalidArg, FindSourceMobs(nullptr, nothing));
}

TEST_F(MobUtilsTest, SlotsByIdAndFreeIds) {
    LornPtr<IAAFMob> mob = NewMasterMob(dictionary.get(), MobId(1), nullptr);
    // A mob without slots answers 1, although 5 was passed.
    EXPECT_EQ(1u, FindUsableSlotID(mob.get(), 5));
    // Each clip's length equals its slot id, so CalculateSlotLength below can tell which slot
    // FindSlot gave back.
    for (aafSlotID_t id : {1u, 2u, 5u, 6u}) {
        AddSlot(mob.get(), id, kNTSC, Clip(kAAFDataDef_Picture, id).get());
    }
    // The answer is the first free id from the number given upwards: from 5, past 5 and 6, to 7;
    // from 1, past 1 and 2, to 3; 3 is free itself. An argument of 0 gives 0.
    EXPECT_EQ(7u, FindUsableSlotID(mob.get(), 5));
    EXPECT_EQ(3u, FindUsableSlotID(mob.get(), 1));
    EXPECT_EQ(3u, FindUsableSlotID(mob.get(), 3));
    EXPECT_EQ(0u, FindUsableSlotID(mob.get(), 0));

    LornPtr<IAAFMobSlot> slot;
    ASSERT_OK(FindSlot(mob.get(), 5, &slot));
    EXPECT_EQ(5, CalculateSlotLength(slot.get()));
    // A null output turns the call into a plain test for existence.
    EXPECT_OK(FindSlot(mob.get(), 6, nullptr));
    EXPECT_EQ(kResultNotFound, FindSlot(mob.get(), 3, &slot));
    EXPECT_EQ(kInvalidArg, FindSlot(nullptr, 1, &slot));
    EXPECT_EQ(kInvalidArg, ThrownBy([] { FindUsableSlotID(nullptr, 1); }));
}

}  // namespace
