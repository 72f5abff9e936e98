// 3D shot groups: the clips of left-eye and right-eye roots meet in one group per recording,
// swapped cards make a pair that cannot play, unloading empties and ends the groups, recording
// shots are filed under their first clip, and the salvage-fail list is bounded by stale keys.
#include "shots_test_support.h"

#include "../../../clip/tests/fake_clip.h"

#include <derrin/shot_group.h>

#include <nollan/umid.h>

#include <cstdio>

namespace kivo_middle_shot_manager::testing {
namespace {

using kivo_middle_clip_manager::testing_support::FakeClip;

class ShotGroupTest : public ::testing::Test {
protected:
    void SetUp() override { CDateTime::OverrideTimezone(540); }
    void TearDown() override { CDateTime::ResetOverrides(); }
};

std::string RightUmidOf(const std::string& left32) {
    unsigned char right[32] = {};
    EXPECT_TRUE(CUmid::Get3DRightUmid(reinterpret_cast<const unsigned char*>(left32.data()), right));
    return std::string(reinterpret_cast<const char*>(right), sizeof right);
}

TEST_F(ShotGroupTest, EyesOfOneRecordingMeetInOneGroup) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::string leftFolder = MakeRootFolder(scratch + "/left");
    const std::string rightFolder = MakeRootFolder(scratch + "/right");
    const std::string normal = NewUmid(UMID_LR_LEFT), crossed = NewUmid(UMID_LR_LEFT);
    const std::string normalLeft = RecordEye(leftFolder, normal, kBase);
    const std::string normalRight = RecordEye(rightFolder, RightUmidOf(normal), kBase);
    // Swapped cards: this recording's left eye lies on the right card.
    const std::string crossedLeft = RecordEye(rightFolder, crossed, kBase + 60);
    const std::string crossedRight = RecordEye(leftFolder, RightUmidOf(crossed), kBase + 60);
    CRoot left, right;
    ASSERT_EQ(left.Initialize(CKivoRootAttribute(leftFolder, "SNL", 1, ROOT_3D_LEFT, 32768)), 0);
    ASSERT_EQ(right.Initialize(CKivoRootAttribute(rightFolder, "SNR", 2, ROOT_3D_RIGHT, 32768)), 0);
    auto holder = std::make_unique<CShotGroupHolder>();
    for (CRoot* root : {&right, &left}) {
        ASSERT_EQ(root->Load(CState()), 0);
        CClipIterator clips;
        ASSERT_EQ(root->GetClipList(clips), 0);
        EXPECT_TRUE(holder->Loaded(clips));
    }
    std::list<CShotImp*> shots;
    holder->GetShotList(shots);
    ASSERT_EQ(shots.size(), 2u);
    std::map<std::string, std::pair<std::string, bool>> pairs;  // left clip: right clip, playable
    for (CShotImp* shot : shots) {
        auto* pair = static_cast<C3DShotImp*>(shot);
        CClipIterator lefts, rights;
        ASSERT_EQ(pair->GetClipList(lefts), 0);
        ASSERT_EQ(pair->GetRightClipList(rights), 0);
        ASSERT_TRUE(lefts.IsValid() && rights.IsValid());
        EXPECT_TRUE(pair->IsPairComplete());
        pairs[NameOf(*lefts.Get())] = {NameOf(*rights.Get()), pair->CanPlay()};
        // Both eyes' clips find the pair's group.
        EXPECT_EQ(holder->GetShotGroup(*lefts.Get()), holder->GetShotGroup(*rights.Get()));
        EXPECT_NE(holder->GetShotGroup(*lefts.Get()), nullptr);
        EXPECT_TRUE(holder->Is3DClip(*lefts.Get()));
        EXPECT_EQ(holder->GetShot(*lefts.Get()), nullptr);
    }
    EXPECT_EQ(pairs.at(normalLeft), std::make_pair(normalRight, true));
    EXPECT_EQ(pairs.at(crossedLeft), std::make_pair(crossedRight, false));

    // Unloading the right card leaves each pair its left eye; unloading the left ends the groups.
    CClipIterator rightClips;
    ASSERT_EQ(right.GetClipList(rightClips), 0);
    EXPECT_TRUE(holder->RemoveClipInShot(rightClips));
    shots.clear();
    holder->GetShotList(shots);
    ASSERT_EQ(shots.size(), 2u);
    for (CShotImp* shot : shots) EXPECT_FALSE(static_cast<C3DShotImp*>(shot)->IsPairComplete());
    CClipIterator leftClips;
    ASSERT_EQ(left.GetClipList(leftClips), 0);
    ASSERT_TRUE(leftClips.IsValid());
    CClip kept;
    ASSERT_EQ(leftClips.Get()->Clone(kept), 0);
    EXPECT_TRUE(holder->RemoveClipInShot(leftClips));
    shots.clear();
    holder->GetShotList(shots);
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(holder->GetShotGroup(kept), nullptr);
    holder.reset();
}

// A shot made for recording: the group files itself with the first clip; a handle let go
// before any clip ends pair and group unfiled. Bad shot UMIDs are refused.
TEST_F(ShotGroupTest, RecordingShotsAndTheirGroups) {
    const std::string scratch = vesk_test::ScratchDir();
    CRoot left, right;
    ASSERT_EQ(left.Initialize(CKivoRootAttribute(MakeRootFolder(scratch + "/l"), "SNL", 1,
                                                 ROOT_3D_LEFT, 32768)),
              0);
    ASSERT_EQ(right.Initialize(CKivoRootAttribute(MakeRootFolder(scratch + "/r"), "SNR", 2,
                                                  ROOT_3D_RIGHT, 32768)),
              0);
    CShotGroupHolder holder;
    {
        CShot idle;
        ASSERT_EQ(holder.CreateShot(idle, ""), 0);
        ASSERT_NE(idle.Get3DInformation(), nullptr);
    }
    auto shot = std::make_unique<CShot>();
    EXPECT_EQ(holder.CreateShot(*shot, "short"), static_cast<long>(SHOT_ERR_INVALID_ARG));
    ASSERT_EQ(holder.CreateShot(*shot, ""), 0);
    CCreatingClip recording(1, 0, 0);
    CDateTime::OverrideClock(kBase, 0);
    ASSERT_EQ(left.CreateClip(recording, right, nullptr), 0);
    Fill(recording, 3, 0x8100007C);
    ASSERT_EQ(shot->AddClip(recording, &right), 0);
    CShotGroup* group = holder.GetShotGroup(recording);
    ASSERT_NE(group, nullptr);
    std::string umid;
    ASSERT_EQ(recording.GetUMID(umid), 0);
    EXPECT_EQ(*group->GetKey(), CShotGroupKey(umid));
    EXPECT_EQ(group->GetKey()->size(), 58u);
    std::list<CShotImp*> shots;
    holder.GetShotList(shots);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(shots.front()->IsCreating());
    // The group is no shot of its own.
    EXPECT_EQ(group->Delete(), -1);
    EXPECT_EQ(group->GetLoopRec()->Finish(), -1);
    EXPECT_EQ(group->Get3DInformation(), nullptr);
    // The recording ends without a clip: the pair and its group go.
    shot.reset();
    recording.release();
    EXPECT_EQ(holder.Get(CShotGroupKey(umid)), nullptr);
    shots.clear();
    holder.GetShotList(shots);
    EXPECT_TRUE(shots.empty());
}

// 64-character UMID texts that differ in the characters a group key keeps.
std::string KeyedUmid(int index) {
    char tail[33];
    std::snprintf(tail, sizeof tail, "%032X", index + 1);
    return "060A2B340101010501010D4313000000" + std::string(tail);
}

TEST_F(ShotGroupTest, SalvageFailListIsBoundedByStaleKeys) {
    CShotGroupHolder holder;
    std::vector<CShotGroup*> groups;
    std::vector<FakeClip> clips(103);
    for (int i = 0; i < 103; ++i) {
        clips[i].umid = KeyedUmid(i);
        groups.push_back(new CShotGroup(holder));
        ASSERT_TRUE(groups.back()->addShot(clips[i]));
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
        holder.SetSalvageFailed(*groups[i]);
        expected.push_back(*groups[i]->GetKey());
    }
    holder.SetSalvageFailed(*groups[0]);  // listed already
    EXPECT_EQ(holder.GetSalvageFailList(), expected);
    // Every listed key is filed: the list grows past 100.
    holder.SetSalvageFailed(*groups[100]);
    expected.push_back(*groups[100]->GetKey());
    EXPECT_EQ(holder.GetSalvageFailList(), expected);
    EXPECT_TRUE(groups[100]->NotifyInSalvageFailList());
    EXPECT_FALSE(groups[101]->NotifyInSalvageFailList());
    // A stale key makes room: it alone goes.
    groups[5]->Release();
    expected.erase(expected.begin() + 5);
    groups[101]->NotifySetSalvageFailed();
    expected.push_back(*groups[101]->GetKey());
    EXPECT_EQ(holder.GetSalvageFailList(), expected);
    // Update drops the stale keys and keeps the order of the rest.
    for (int i : {7, 50, 100}) {
        expected.erase(std::find(expected.begin(), expected.end(), *groups[i]->GetKey()));
        groups[i]->Release();
    }
    holder.UpdateSalvageErrInfo();
    EXPECT_EQ(holder.GetSalvageFailList(), expected);
    EXPECT_EQ(expected.size(), 98u);
    // A key filed twice: the later group replaces the earlier, whose Remove changes nothing.
    auto* twin = new CShotGroup(holder);
    ASSERT_TRUE(twin->addShot(clips[0]));
    EXPECT_EQ(holder.Get(*groups[0]->GetKey()), twin);
    holder.Remove(groups[0]);
    EXPECT_EQ(holder.Get(*groups[0]->GetKey()), twin);
    // A UMID shorter than 64 characters gives no key and is not filed.
    FakeClip damaged;
    damaged.umid = KeyedUmid(0).substr(0, 20);
    auto* unkeyed = new CShotGroup(holder);
    EXPECT_FALSE(unkeyed->addShot(damaged));
    EXPECT_TRUE(unkeyed->GetKey()->empty());
    unkeyed->Release();
    twin->Release();
    for (int i = 0; i < 103; ++i)
        if (i != 5 && i != 7 && i != 50 && i != 100) groups[i]->Release();
}

}  // namespace
}  // namespace kivo_middle_shot_manager::testing
