// Taking the first timecode slot out of master mobs and of the source mobs they reach.
#include <string>
#include <vector>

#include "aaf_fixture.h"
#include "frame/aaf_utils.h"

using namespace aaffix;
using namespace Vesk::AAFUtils;

namespace {

constexpr aafRational_t kNTSC{30000, 1001};
// The result of RemoveTimeCodeFromFileMob when no source mob can be reached, as opposed to
// 0x80000003 for a null file.
constexpr int32_t kFailed = static_cast<int32_t>(0x80000008u);

class TimecodeRemovalTest : public AafTest {
protected:
    // The base class is set up first and torn down last, so the references to the file and its
    // dictionary are released before the base's own TearDown runs.
    void SetUp() override {
        AafTest::SetUp();
        file = NewFile();
        dictionary = DictionaryOf(file.get());
    }
    void TearDown() override {
        dictionary.Reset();
        file.Reset();
        AafTest::TearDown();
    }
    // Slots picture 1, timecode 2, sound 3, timecode 4; the picture clip refers to `source`.
    LornPtr<IAAFMob> MobWithTwoTimecodes(LornPtr<IAAFMob> mob, const aafMobID_t& source = {}) {
        // By default the reference is empty and the mob reaches nothing. Passing a source id makes
        // this clip the only link from a master to a source mob.
        AddSlot(mob.get(), 1, kNTSC,
                NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 300, aafSourceRef_t{source, 1, 0}).get());
        AddSlot(mob.get(), 2, kNTSC, Timecodes(107892).get());
        AddSlot(mob.get(), 3, kNTSC, NewSourceClip(dictionary.get(), kAAFDataDef_Sound, 300, {}).get());
        AddSlot(mob.get(), 4, kNTSC, Timecodes(0).get());
        EXPECT_OK(HeaderOf(file.get())->AddMob(mob.get()));
        return mob;
    }
    // The timecode sits inside a sequence, so the slot's segment is not itself a timecode.
    LornPtr<IAAFSequence> Timecodes(aafFrameOffset_t start) {
        return NewSequence(dictionary.get(), kAAFDataDef_LegacyTimecode,
                           {NewTimecode(dictionary.get(), 300, aafTimecode_t{start, kAAFTcNonDrop, 30})});
    }
    // Lists the ids in slot order. A slot keeps its id when one before it is removed, so the list
    // shows which slot went and not merely how many are left.
    static std::vector<aafSlotID_t> SlotIds(IAAFMob* mob) {
        std::vector<aafSlotID_t> ids;
        aafNumSlots_t count = 0;
        EXPECT_OK(mob->CountSlots(&count));
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFMobSlot> slot;
            EXPECT_OK(mob->GetSlotAt(i, &slot));
            aafSlotID_t id = 0;
            EXPECT_OK(slot->GetSlotID(&id));
            ids.push_back(id);
        }
        return ids;
    }
    LornPtr<IAAFFile> file;
    LornPtr<IAAFDictionary> dictionary;
};

TEST_F(TimecodeRemovalTest, EveryMasterMobLosesOnlyItsFirstTimecodeSlot) {
    LornPtr<IAAFMob> first = MobWithTwoTimecodes(NewMasterMob(dictionary.get(), MobId(1), nullptr));
    LornPtr<IAAFMob> second = MobWithTwoTimecodes(NewMasterMob(dictionary.get(), MobId(2), nullptr));
    LornPtr<IAAFMob> source = MobWithTwoTimecodes(NewSourceMob(dictionary.get(), MobId(3), AUID_AAFCDCIDescriptor));
    ASSERT_OK(RemoveTimeCodeFromMasterMob(file.get()));
    // Slot 2 is the first timecode slot and goes; slot 4 also holds a timecode but stays, as does
    // the sound slot between them.
    const std::vector<aafSlotID_t> kept = {1, 3, 4};
    EXPECT_EQ(kept, SlotIds(first.get()));
    EXPECT_EQ(kept, SlotIds(second.get()));
    EXPECT_EQ(4u, SlotIds(source.get()).size()) << "source mobs are not master mobs";
    EXPECT_EQ(static_cast<int32_t>(0x80000003u), RemoveTimeCodeFromMasterMob(nullptr));
}

TEST_F(TimecodeRemovalTest, SourceMobsReachedByTheMasterLoseTheirFirstTimecodeSlot) {
    LornPtr<IAAFMob> source = MobWithTwoTimecodes(NewSourceMob(dictionary.get(), MobId(3), AUID_AAFCDCIDescriptor));
    // The picture clip refers to MobId(3), the source mob made above, which is how the removal
    // gets from the master to it.
    LornPtr<IAAFMob> master = MobWithTwoTimecodes(NewMasterMob(dictionary.get(), MobId(1), nullptr), MobId(3));
    ASSERT_OK(RemoveTimeCodeFromFileMob(file.get()));
    EXPECT_EQ((std::vector<aafSlotID_t>{1, 3, 4}), SlotIds(source.get()));
    // The master is only the starting point here and keeps both its timecode slots.
    EXPECT_EQ(4u, SlotIds(master.get()).size());
}

TEST_F(TimecodeRemovalTest, AMasterReachingNoSourceMobIsAFailureThatChangesNothing) {
    // No source id is passed, so the picture clip refers to nothing. The timecode slots are there
    // to be removed, and the dump must show that they were not.
    MobWithTwoTimecodes(NewMasterMob(dictionary.get(), MobId(1), nullptr));
    const std::string before = Dump(file.get());
    EXPECT_EQ(kFailed, RemoveTimeCodeFromFileMob(file.get()));
    EXPECT_EQ(before, Dump(file.get()));
    LornPtr<IAAFFile> empty = NewFile();
    // The two functions treat an empty file differently: this one must reach a source mob and
    // fails, while the master mob version succeeds with nothing to do.
    EXPECT_EQ(kFailed, RemoveTimeCodeFromFileMob(empty.get()));
    EXPECT_OK(RemoveTimeCodeFromMasterMob(empty.get()));
    EXPECT_EQ(static_cast<int32_t>(0x80000003u), RemoveTimeCodeFromFileMob(nullptr));
}

}  // namespace
